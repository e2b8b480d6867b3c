#include "DumpJobs.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "Dump.h"
#include "DumpInputs.h"
#include "DumpRecord.h"

namespace {

std::atomic<int> stopSignal{0};
std::atomic<bool> progressDrawn{false};

// How long a stopped run may take to end after the record being printed: past
// this, the process ends by the signal wherever it is, blocked on a list that does
// not come or a pipe that nobody reads, or forming a large record.
constexpr long kStopGraceNanoseconds = 50'000'000;

// Ends the process by signal, so that whoever waits for it (a shell's loop) sees
// death by that signal: its default action restored, unblocked, raised again.
[[noreturn]] void EndBySignal(int signal) {
    if (progressDrawn.load()) {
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

// Waits for the stop signals, which every other thread blocks. The first notes the
// stop, so that the run ends after the record being printed; a second one, or the
// grace running out, ends the process by the signal at once.
void WatchStopSignals(sigset_t signals) {
    int first = -1;
    while (first <= 0)
        first = sigwaitinfo(&signals, nullptr);
    stopSignal.store(first);
    const timespec grace{0, kStopGraceNanoseconds};
    const int second = sigtimedwait(&signals, nullptr, &grace);
    EndBySignal(second > 0 ? second : first);
}

int Stopped(const DumpProcess& process) {
    return process.stopOnSignals ? stopSignal.load() : 0;
}

using Clock = std::chrono::steady_clock;

constexpr size_t kQueuedPerJob = 64;
// While jobs take less than this, they are cheap: the next is dumped where it is known.
// Opening and reading a small file that is no PE image takes some 10 us; dumping
// the smallest PE image, a few hundred.
constexpr auto kCheapJob = std::chrono::microseconds(50);
constexpr size_t kWaitingBytes = size_t(64) << 20;

// One line on a terminal, rewritten in place: files done of files known, how many
// were dumped, refused and skipped, files per second. Cleared before the run ends.
class Progress {
public:
    Progress(std::ostream& err, bool shown) : err_(err), shown_(shown), start_(Clock::now()) {}

    struct Counts {
        size_t known = 0;
        size_t dumped = 0;
        size_t refused = 0;
        size_t skipped = 0;
    };

    void Update(const Counts& counts, bool force = false) {
        if (!shown_)
            return;
        const Clock::time_point now = Clock::now();
        // A few times a second at most: a terminal is slow, and no one reads faster.
        if (!force && everDrawn_ && now - last_ < std::chrono::milliseconds(250))
            return;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const size_t done = counts.dumped + counts.refused + counts.skipped;
        char line[200];
        std::snprintf(line, sizeof line,
                      "\rvorlin-dump: %zu of %zu files: %zu dumped, %zu refused, %zu skipped, %.0f files/s\033[K", done,
                      counts.known, counts.dumped, counts.refused, counts.skipped,
                      seconds > 0 ? double(done) / seconds : 0.0);
        err_ << line << std::flush;
        drawn_ = true;
        progressDrawn.store(true);
        everDrawn_ = true;
        last_ = now;
    }

    // Takes the line away, so that a message or the shell's prompt starts clean.
    void Clear() {
        if (!drawn_)
            return;
        err_ << "\r\033[K" << std::flush;
        drawn_ = false;
        progressDrawn.store(false);
    }

private:
    std::ostream& err_;
    const bool shown_;
    const Clock::time_point start_;
    Clock::time_point last_;
    bool drawn_ = false;     // the line is on the terminal now
    bool everDrawn_ = false; // last_ is when it was last drawn
};

struct Job {
    DumpInput input;
    DumpRecord record;
    bool done = false;
};

// The run: the calling thread gathers the inputs, prints the records in input
// order, and dumps files itself whenever it would otherwise wait; the workers, up
// to one fewer than the jobs, dump files. A single file is thus dumped on the
// calling thread, and -j 1 starts no thread at all. Jobs wait in one queue in input order, taken by
// the workers from the front, printed and dropped once the front one is done.
// While a slow file is at the front, the workers go on with the files behind it,
// so the queue is long enough for many files per worker; it takes no new job while
// it holds kQueuedPerJob jobs per worker or kWaitingBytes of finished records, so
// that memory stays bounded whatever the size of the collection.
class Run {
public:
    Run(const DumpOptions& options, std::ostream& out, std::ostream& err, const DumpProcess& process, unsigned jobs)
        : options_(options), out_(out), err_(err), process_(process), jobs_(jobs),
          window_(size_t(jobs) * kQueuedPerJob), progress_(err, process.errIsTerminal && !options.quiet) {}

    ~Run() { StopWorkers(); }

    // False once the run must end early: a signal, or the output failed.
    bool Submit(DumpInput input) {
        std::unique_lock lock(mutex_);
        while (Full()) {
            if (!PrintFinished(lock))
                return false;
            if (Full())
                Wait(lock);
        }
        queue_.push_back(std::make_unique<Job>(Job{std::move(input), {}, false}));
        ++counts_.known;
        // With one job, or while the files are cheap and nothing else waits, the
        // calling thread dumps each file as soon as it is known: handing a file that
        // takes microseconds (one that is no PE image) to a worker costs more than
        // dumping it, and made every core slower than one on such a collection.
        if (jobs_ == 1 || (queue_.size() - taken_ == 1 && typicalCost_ < kCheapJob)) {
            DumpNext(lock, true);
            return PrintFinished(lock);
        }
        // One job waiting is the calling thread's own.
        if (workers_.size() + 1 < jobs_ && queue_.size() - taken_ > idle_ + 1)
            workers_.emplace_back(&Run::Work, this);
        workReady_.notify_one();
        return PrintFinished(lock);
    }

    // Prints every record still to come; false when the run ended early. With
    // last, the progress line shows the final count, however soon after the one before.
    bool Finish(bool last = true) {
        std::unique_lock lock(mutex_);
        while (!queue_.empty()) {
            if (!PrintFinished(lock))
                return false;
            if (!queue_.empty())
                Wait(lock);
        }
        if (last)
            progress_.Update(counts_, true);
        return true;
    }

    void StopWorkers() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        workReady_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
        workers_.clear();
        progress_.Clear();
    }

    bool AnyRefused() const { return counts_.refused != 0; }
    bool AnyLost() const { return anyLost_; }
    bool OutputFailed() const { return outputFailed_; }

private:
    bool Full() const { return queue_.size() >= window_ || waitingBytes_ >= kWaitingBytes; }

    void Wait(std::unique_lock<std::mutex>& lock) {
        if (taken_ < queue_.size()) {
            DumpNext(lock, true);
        } else {
            // Woken when the front job is done, and now and then to look at signals
            // and progress.
            jobDone_.wait_for(lock, std::chrono::milliseconds(20));
        }
        progress_.Update(counts_);
    }

    // Takes the next job waiting and dumps it; the lock is let go meanwhile. On the
    // printing thread, a job at the front has every earlier record printed: its
    // output is printed while it is formed.
    void DumpNext(std::unique_lock<std::mutex>& lock, bool printing = false) {
        Job& job = *queue_[taken_++];
        const bool front = printing && queue_.front().get() == &job;
        lock.unlock();
        const Clock::time_point start = Clock::now();
        const RecordDrain drain =
            front ? RecordDrain([this](DumpRecord& record) { PrintPart(record); }) : RecordDrain();
        job.record = DumpFileRecord(job.input, options_.form, drain);
        const Clock::duration cost = Clock::now() - start;
        lock.lock();
        // A moving mean over some eight jobs: one slow file among cheap ones (a
        // large folder's first read, a page fault) does not start the workers.
        typicalCost_ += (cost - typicalCost_) / 8;
        job.done = true;
        waitingBytes_ += Size(job.record);
        // Only the front job lets the printing go on.
        if (queue_.front().get() == &job)
            jobDone_.notify_one();
    }

    // Prints the finished jobs at the front. The lock is let go while printing.
    bool PrintFinished(std::unique_lock<std::mutex>& lock) {
        for (;;) {
            if (Stopped(process_) != 0)
                return false;
            if (queue_.empty() || !queue_.front()->done)
                return true;
            std::unique_ptr<Job> job = std::move(queue_.front());
            queue_.pop_front();
            --taken_;
            waitingBytes_ -= Size(job->record);
            lock.unlock();
            const bool printed = Print(job->record);
            const bool refused = job->record.refused;
            const bool skipped = job->record.skipped;
            anyLost_ = anyLost_ || job->record.lost;
            job.reset();
            lock.lock();
            if (!printed)
                return false;
            (refused ? counts_.refused : skipped ? counts_.skipped : counts_.dumped) += 1;
            progress_.Update(counts_);
        }
    }

    // The warning and the output formed so far, emptied once printed.
    void PrintPart(DumpRecord& record) {
        // On the same terminal, the records scroll past and the line follows them.
        if (process_.outIsTerminal)
            progress_.Clear();
        if (!record.warning.empty())
            Message(record.warning);
        out_.write(record.out.data(), std::streamsize(record.out.size()));
        record.warning.clear();
        record.out.clear();
    }

    bool Print(DumpRecord& record) {
        const bool anyOut = !record.out.empty();
        PrintPart(record);
        // Each record leaves whole before the next is begun, so that a stop that
        // comes while one is written cuts that one only.
        if (anyOut)
            out_.flush();
        if (!record.message.empty())
            Message(record.message);
        if (!out_) {
            outputFailed_ = true;
            return false;
        }
        return true;
    }

    void Message(const std::string& text) {
        // What went to out before stays before the message, also in a terminal.
        out_.flush();
        progress_.Clear();
        err_.write(text.data(), std::streamsize(text.size()));
        err_.flush();
    }

    static size_t Size(const DumpRecord& record) {
        return record.warning.size() + record.out.size() + record.message.size();
    }

    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            workReady_.wait(lock, [this] { return closing_ || taken_ < queue_.size(); });
            --idle_;
            if (closing_)
                return;
            DumpNext(lock);
        }
    }

    const DumpOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    const DumpProcess& process_;
    const unsigned jobs_;
    const size_t window_;
    Progress progress_;

    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable jobDone_;
    std::deque<std::unique_ptr<Job>> queue_;
    size_t taken_ = 0;              // the jobs at the queue's front that a worker has taken
    size_t idle_ = 0;               // workers waiting for a job
    size_t waitingBytes_ = 0;       // held by finished records not yet printed
    Clock::duration typicalCost_{}; // how long a job takes to dump, of late
    bool closing_ = false;
    std::vector<std::thread> workers_;

    // The printing thread's own.
    Progress::Counts counts_;
    bool outputFailed_ = false;
    bool anyLost_ = false;
};

} // namespace

DumpProcess ProcessOfMain() {
    // A walk holds a descriptor for each folder whose files wait in the queue, up to
    // as many as it holds jobs. Take every descriptor the system allows, as Go's
    // runtime does: the soft limit of 1024 is kept for programs that use select().
    rlimit files = {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, rlim_t(1) << 20);
        (void)setrlimit(RLIMIT_NOFILE, &files);
    }
    DumpProcess process;
    process.standardInput = STDIN_FILENO;
    process.errIsTerminal = isatty(STDERR_FILENO) == 1;
    process.outIsTerminal = isatty(STDOUT_FILENO) == 1;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    process.cores = count > 0 ? unsigned(count) : 1;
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

void EndByStopSignal() {
    if (const int signal = stopSignal.load(); signal != 0)
        EndBySignal(signal);
}

int RunDumpJobs(const DumpOptions& options, std::ostream& out, std::ostream& err, const DumpProcess& process) {
    std::string problem;
    const int list = OpenList(options, process.standardInput, problem);
    if (!problem.empty()) {
        err << "vorlin-dump: " << problem << '\n';
        return kDumpLost;
    }
    const unsigned jobs = options.jobs != 0 ? options.jobs : std::clamp(process.cores, 1u, kMaxJobs);
    DumpInputs inputs(options, list, process.standardInput);
    Run run(options, out, err, process, jobs);
    bool whole = true;
    DumpInput input;
    for (;;) {
        // A list that comes slowly (a FIFO, a pipe from a slow writer) does not hold
        // back the records of the paths already read.
        if (inputs.MayWait())
            whole = run.Finish(false);
        if (!whole || !inputs.Next(input))
            break;
        whole = run.Submit(std::move(input));
    }
    // Whether the run ended early shows below, in the signal noted or the output that failed.
    if (whole)
        run.Finish();
    run.StopWorkers();
    out.flush();
    if (const int signal = Stopped(process); signal != 0)
        return 128 + signal;
    if (run.OutputFailed() || !out) {
        ReportWriteError(out, err);
        return kDumpLost;
    }
    // The list's read failed after the records of the paths read before it.
    if (!inputs.Problem().empty()) {
        err << "vorlin-dump: " << inputs.Problem() << '\n';
        return kDumpLost;
    }
    return run.AnyLost() ? kDumpLost : run.AnyRefused() ? kDumpRefused : kDumpOk;
}
