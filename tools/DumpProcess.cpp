// The process around a run: the descriptor limit raised, the cores counted, the
// output's pipe given room, and the stop signals taken on a thread of their own, which ends the process by the
// signal once the output being written has reached the end of a piece.
#include "DumpProcess.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <thread>

#include "CpuQuota.h"

namespace {

std::atomic<int> stopSignal{0};
std::atomic<bool> graceOver{false};
std::atomic<int> piecesBeingWritten{0};
std::atomic<bool> progressShown{false};

// Ends the process by signal, so that whoever waits for it (a shell's loop) sees
// death by that signal: its default action restored, unblocked, raised again.
[[noreturn]] void EndBySignal(int signal) {
    if (progressShown.load()) {
        static constexpr char kClear[] = "\r\033[K";
        (void)!write(STDERR_FILENO, kClear, sizeof kClear - 1);
    }
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal); // not reached: the default action of each stop signal ends the process
}

timespec Milliseconds(long count) {
    return {count / 1000, (count % 1000) * 1'000'000};
}

// Waits up to kStopWriteMilliseconds for the piece of output being written; a
// second stop signal meanwhile is taken by the caller's next wait.
void WaitForPieceWritten() {
    for (long waited = 0; waited < kStopWriteMilliseconds && piecesBeingWritten.load() != 0; ++waited) {
        const timespec step = Milliseconds(1);
        nanosleep(&step, nullptr);
    }
}

// Waits for the stop signals, which every other thread blocks. The first notes the
// stop, so that the run ends after the record being printed; a second one, or the
// grace running out, ends the process by the signal, at the end of a piece of output.
void WatchStopSignals(sigset_t signals) {
    int first = -1;
    while (first <= 0)
        first = sigwaitinfo(&signals, nullptr);
    stopSignal.store(first);
    const timespec grace = Milliseconds(kStopGraceMilliseconds);
    int second = -1;
    do
        second = sigtimedwait(&signals, nullptr, &grace);
    while (second < 0 && errno == EINTR);
    if (second > 0)
        EndBySignal(second);
    graceOver.store(true);
    WaitForPieceWritten();
    EndBySignal(first);
}

} // namespace

// A pipe's 64 KiB let the dump run only a few rows ahead of its reader: each
// piece of output waited until the reader had taken the one before. With room for
// 256 KiB the two run side by side (1 MiB ran no faster, and took four times as
// much of the user's pipe quota, past which every new pipe of the user gets one
// page). Only a pipe is grown, and never shrunk; a system that allows less
// (fs.pipe-max-size, the quota) keeps it as it is.
void GiveOutputPipeRoom(int fd) {
    constexpr int kPipeRoom = 256 << 10;
    // Anything but a pipe answers F_GETPIPE_SZ with an error.
    const int room = fcntl(fd, F_GETPIPE_SZ);
    if (room >= 0 && room < kPipeRoom)
        (void)fcntl(fd, F_SETPIPE_SZ, kPipeRoom);
}

unsigned CoresOfProcess() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    return WithinCpuQuota(count > 0 ? unsigned(count) : 1);
}

DumpProcess ProcessOfMain() {
    // A walk holds a descriptor for each folder whose files wait in the queue, and
    // a record that waits on disk holds one for its file. Take every descriptor
    // the system allows, as Go's runtime does: the soft limit of 1024 is kept for
    // programs that use select().
    rlimit files = {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, rlim_t(1) << 20);
        (void)setrlimit(RLIMIT_NOFILE, &files);
    }
    DumpProcess process;
    process.standardInput = STDIN_FILENO;
    // A standard input closed by whoever started us stays closed for the run: the
    // first file a job opens would take descriptor 0 otherwise, and a list read
    // from "-" at the same time would read that file.
    if (fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF) {
        process.standardInput = -1;
        (void)open("/dev/null", O_RDONLY);
    }
    process.errIsTerminal = isatty(STDERR_FILENO) == 1;
    process.outIsTerminal = isatty(STDOUT_FILENO) == 1;
    process.cores = CoresOfProcess();
    GiveOutputPipeRoom(STDOUT_FILENO);
    process.stopOnSignals = true;
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM}) {
        // A stop signal ignored by whoever started us (a job run in the background
        // by a shell, nohup) stays ignored.
        struct sigaction before = {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaddset(&signals, signal);
    }
    // Blocked here, before any other thread starts, so that every thread inherits
    // the mask and only the watcher takes them.
    if (sigisemptyset(&signals) == 0 && pthread_sigmask(SIG_BLOCK, &signals, nullptr) == 0)
        std::thread(WatchStopSignals, signals).detach();
    // A closed output ends the run by SIGPIPE, as it ends every filter in a pipe,
    // even when the parent ignores SIGPIPE and we inherited that.
    (void)signal(SIGPIPE, SIG_DFL);
    return process;
}

int StopSignal(const DumpProcess& process) {
    return process.stopOnSignals ? stopSignal.load() : 0;
}

void EndByStopSignal() {
    if (const int signal = stopSignal.load(); signal != 0)
        EndBySignal(signal);
}

// The count is raised before the grace is looked at, and the watcher sets the
// grace over before it looks at the count: either the watcher waits for this
// piece, or the piece sees the grace over and is not written.
OutputPiece::OutputPiece() {
    piecesBeingWritten.fetch_add(1);
    begun_ = !graceOver.load();
}

OutputPiece::~OutputPiece() {
    piecesBeingWritten.fetch_sub(1);
}

void NoteProgressShown(bool shown) {
    progressShown.store(shown);
}
