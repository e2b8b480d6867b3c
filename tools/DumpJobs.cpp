#include "DumpJobs.h"

#include <malloc.h>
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
#include <string>
#include <thread>
#include <vector>

#include "CpuQuota.h"
#include "Dump.h"
#include "DumpHeap.h"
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
// The heap the jobs may hold together: the lists and output of the files being
// dumped and the records waiting for their turn. Past it, a job that is not at the
// front waits until there is room again or its turn has come; the front one never
// waits, so that a run always moves. Behind a slow file the cores go on with many
// small ones, whose records wait: 64 MB keeps 15 cores busy on real collections.
constexpr int64_t kHeldBytes = int64_t(64) << 20;
// A job that holds more than kLargeJob (a crafted image of a few hundred KB can
// fill lists of tens of MB) waits as soon as the jobs hold kLargeHeld, so that
// such files are dumped one after another, each printed as it is formed, and the
// jobs behind the front hold little more than the front one alone.
constexpr int64_t kLargeJob = int64_t(1) << 20;
constexpr int64_t kLargeHeld = int64_t(16) << 20;
// Past a job of this size, the heap is given back as it is freed.
constexpr int64_t kGiveBackAfter = int64_t(4) << 20;
// A glibc arena reserves 64 MB of address space, and each thread that dumps takes
// one of its own: -j 15 reserved 1.1 GB, and failed under "ulimit -v 400000".
// Under an address-space limit the threads share as many as fit in a third of it;
// without one they keep their own, which is faster (fewer arenas made a run over
// 3,000 PE files on 15 cores up to twice as slow).
constexpr rlim_t kArenaBytes = rlim_t(64) << 20;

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
    // The output formed before the job's turn came, in the pieces the record
    // handed on, printed before the record's own out.
    std::vector<std::string> parts;
    bool done = false;
    bool large = false;    // it held kLargeJob or more while the jobs held kLargeHeld
    bool streamed = false; // part of its output was printed while it was formed
    bool endsLine = true;  // the part printed last ended a line
};

class Run;

// Counts what a job's thread takes while it dumps the job's file.
struct JobMeter : HeapMeter {
    Run* run = nullptr;
    Job* job = nullptr;
    bool printing = false; // the meter of the printing thread, which prints while it waits
};

// The run: the calling thread gathers the inputs, prints the records in input
// order, and dumps files itself whenever it would otherwise wait; the workers, up
// to one fewer than the jobs, dump files. A single file is thus dumped on the
// calling thread, and -j 1 starts no thread at all. Jobs wait in one queue in input order, taken by
// the workers from the front, printed and dropped once the front one is done.
// The front job's output is printed while it is formed, by whichever thread forms
// it. While a slow file is at the front, the workers go on with the files behind
// it, so the queue is long enough for many files per worker; it takes no new job
// while it holds kQueuedPerJob jobs per worker. With more than one job, the heap
// each job takes is counted as it is taken, and the jobs behind the front hold
// their lists and records within kHeldBytes together, so that memory is bounded
// by the largest file's needs, not by the job count or the size of the collection.
class Run {
public:
    Run(const DumpOptions& options, std::ostream& out, std::ostream& err, const DumpProcess& process, unsigned jobs)
        : options_(options), out_(out), err_(err), process_(process), jobs_(jobs), metered_(jobs > 1),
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
        queue_.push_back(std::make_unique<Job>(Job{std::move(input), {}, {}}));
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
            UpdateProgress(true);
        return true;
    }

    void StopWorkers() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        workReady_.notify_all();
        roomFreed_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
        workers_.clear();
        std::lock_guard out(outMutex_);
        progress_.Clear();
    }

    bool AnyRefused() const { return counts_.refused != 0; }
    bool AnyLost() const { return anyLost_; }
    bool OutputFailed() const { return outputFailed_; }

private:
    bool Full() const { return queue_.size() >= window_; }

    // Whether the next job waiting may be taken now: there is room for what it
    // will hold, or it is the front one, which is taken whatever the jobs hold.
    bool MayTakeNext() const {
        return taken_ < queue_.size() && (taken_ == 0 || (held_ < kHeldBytes && largeWaiting_ == 0));
    }

    void Wait(std::unique_lock<std::mutex>& lock) {
        if (MayTakeNext()) {
            DumpNext(lock, true);
        } else {
            // Woken when the front job is done, and now and then to look at signals
            // and progress.
            jobDone_.wait_for(lock, std::chrono::milliseconds(20));
        }
        UpdateProgress();
    }

    // Takes the next job waiting and dumps it; the lock is let go meanwhile.
    void DumpNext(std::unique_lock<std::mutex>& lock, bool printing = false) {
        Job& job = *queue_[taken_++];
        lock.unlock();
        const Clock::time_point start = Clock::now();
        JobMeter meter;
        meter.tell = &Run::Tell;
        meter.run = this;
        meter.job = &job;
        meter.printing = printing;
        HeapMeter* before = metered_ ? SetHeapMeter(&meter) : nullptr;
        job.record =
            DumpFileRecord(job.input, options_.form, [this, &job](DumpRecord& record) { TakePart(job, record); });
        if (metered_)
            SetHeapMeter(before);
        const Clock::duration cost = Clock::now() - start;
        lock.lock();
        // A moving mean over some eight jobs: one slow file among cheap ones (a
        // large folder's first read, a page fault) does not start the workers.
        typicalCost_ += (cost - typicalCost_) / 8;
        job.done = true;
        // What the file took is now its record, until it is printed.
        ChangeHeld(Size(job) - meter.told);
        // Only the front job lets the printing go on; the printing thread may be
        // waiting for room in a job of its own.
        if (queue_.front().get() == &job) {
            jobDone_.notify_one();
            if (waitingForRoom_ != 0)
                roomFreed_.notify_all();
        }
    }

    // The output formed so far of a job being dumped: printed when the job is at the
    // front, since every record before it is printed; else kept with the job, so
    // that the record goes on from an empty buffer.
    void TakePart(Job& job, DumpRecord& record) {
        {
            std::lock_guard lock(mutex_);
            // The front job stays at the front until it is done and printed.
            if (queue_.front().get() != &job) {
                job.parts.push_back(std::move(record.out));
                record.out.clear();
                return;
            }
        }
        // Printing takes and frees nothing of the file's.
        HeapMeter* meter = SetHeapMeter(nullptr);
        {
            std::lock_guard out(outMutex_);
            PrintPart(job, record);
        }
        SetHeapMeter(meter);
    }

    static void Tell(HeapMeter& meter, int64_t change) {
        auto& jobMeter = static_cast<JobMeter&>(meter);
        // Large while the jobs together are near the budget: a large file among
        // small ones, with room to spare, is no reason to dump the next ones alone.
        jobMeter.job->large =
            jobMeter.job->large ||
            (meter.told >= kLargeJob && jobMeter.run->held_.load(std::memory_order_relaxed) >= kLargeHeld);
        if (meter.told >= kGiveBackAfter)
            GiveBackFreedHeap();
        jobMeter.run->Held(jobMeter, change);
    }

    // Whether a job that holds own bytes, not at the front, must wait: the jobs hold
    // kHeldBytes, or it is a large one and they hold kLargeHeld.
    bool MustWait(int64_t own) const { return held_ >= kHeldBytes || (own >= kLargeJob && held_ >= kLargeHeld); }

    // A job's thread took or gave back change bytes. Past the budget, a job that is
    // not at the front waits for room or for its turn; the printing thread prints
    // the finished records meanwhile, which is what makes room.
    void Held(const JobMeter& meter, int64_t change) {
        // No lock while there is room: each thread tells of every 256 KB it takes or
        // frees, and a lock taken as often slowed a run on 15 cores by half.
        const int64_t before = held_.fetch_add(change, std::memory_order_relaxed);
        if (change < 0) {
            if (Freed(before, before + change)) {
                std::lock_guard lock(mutex_);
                Wake(before, before + change);
            }
            return;
        }
        if (!MustWait(meter.told))
            return;
        std::unique_lock lock(mutex_);
        const bool large = meter.told >= kLargeJob;
        while (MustWait(meter.told) && queue_.front().get() != meter.job && !closing_ && Stopped(process_) == 0) {
            if (meter.printing && (!PrintFinished(lock) || !MustWait(meter.told) || queue_.front().get() == meter.job))
                return;
            ++waitingForRoom_;
            largeWaiting_ += large ? 1 : 0;
            roomFreed_.wait_for(lock, std::chrono::milliseconds(20));
            --waitingForRoom_;
            largeWaiting_ -= large ? 1 : 0;
            if (large && largeWaiting_ == 0)
                workReady_.notify_all();
        }
    }

    static bool Freed(int64_t before, int64_t now) {
        return (before >= kHeldBytes && now < kHeldBytes) || (before >= kLargeHeld && now < kLargeHeld);
    }

    // Wakes whoever waits for room once there is some again; with the lock held.
    void Wake(int64_t before, int64_t now) {
        if (before >= kHeldBytes && now < kHeldBytes)
            workReady_.notify_all();
        if (Freed(before, now) && waitingForRoom_ != 0)
            roomFreed_.notify_all();
    }

    // With the lock held.
    void ChangeHeld(int64_t change) {
        const int64_t before = held_.fetch_add(change, std::memory_order_relaxed);
        Wake(before, before + change);
    }

    void UpdateProgress(bool force = false) {
        std::lock_guard out(outMutex_);
        progress_.Update(counts_, force);
    }

    // Prints the finished jobs at the front. The lock is let go while printing.
    bool PrintFinished(std::unique_lock<std::mutex>& lock) {
        for (;;) {
            if (Stopped(process_) != 0)
                return false;
            if (queue_.empty() || !queue_.front()->done)
                return true;
            // Taken before the next job is the front one, which its thread may begin
            // to print at once: this record goes out first.
            std::unique_lock out(outMutex_);
            std::unique_ptr<Job> job = std::move(queue_.front());
            queue_.pop_front();
            --taken_;
            ChangeHeld(-Size(*job));
            // The next job is now the front one, which goes on whatever the jobs hold.
            if (waitingForRoom_ != 0)
                roomFreed_.notify_all();
            // A worker the budget kept from the jobs may take this one; otherwise
            // nothing changed for the workers (waking one for every record handed
            // the cheap files the calling thread dumps to the workers).
            if (taken_ == 0 && !queue_.empty() && held_ >= kHeldBytes)
                workReady_.notify_one();
            lock.unlock();
            // A record refused after part of its output was formed (its file ran out
            // of memory or failed to read) is the refusal alone; when some of it was
            // printed already, the refusal begins on a line of its own.
            if (job->record.refused) {
                job->parts.clear();
                if (job->streamed && !job->endsLine)
                    job->record.out.insert(0, 1, '\n');
            }
            const bool printed = Print(*job);
            out.unlock();
            const bool refused = job->record.refused;
            const bool skipped = job->record.skipped;
            anyLost_ = anyLost_ || job->record.lost;
            const bool large = job->large;
            job.reset();
            lock.lock();
            // After a large file, the next ones are dumped by this thread alone, one
            // after another as -j 1 dumps them, until a small one is met: each large
            // one would wait for its turn anyway, holding its lists.
            if (largeLast_ && !large)
                workReady_.notify_all();
            largeLast_ = large;
            if (!printed)
                return false;
            (refused ? counts_.refused : skipped ? counts_.skipped : counts_.dumped) += 1;
            UpdateProgress();
        }
    }

    // The warning and the output formed so far, emptied once printed.
    void PrintPart(Job& job, DumpRecord& record) {
        // On the same terminal, the records scroll past and the line follows them.
        if (process_.outIsTerminal)
            progress_.Clear();
        if (!record.warning.empty())
            Message(record.warning);
        for (const std::string& part : job.parts)
            Write(job, part);
        Write(job, record.out);
        record.warning.clear();
        job.parts.clear();
        record.out.clear();
    }

    void Write(Job& job, const std::string& part) {
        if (part.empty())
            return;
        out_.write(part.data(), std::streamsize(part.size()));
        job.streamed = true;
        job.endsLine = part.back() == '\n';
    }

    bool Print(Job& job) {
        DumpRecord& record = job.record;
        const bool anyOut = !record.out.empty() || !job.parts.empty();
        PrintPart(job, record);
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

    static int64_t Size(const Job& job) {
        const DumpRecord& record = job.record;
        size_t size = record.warning.capacity() + record.out.capacity() + record.message.capacity();
        for (const std::string& part : job.parts)
            size += part.capacity();
        return int64_t(size);
    }

    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            workReady_.wait(lock, [this] { return closing_ || (!largeLast_ && MayTakeNext()); });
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
    const bool metered_; // the heap of each job is counted
    const size_t window_;
    // out, err and the progress line: written by the printing thread, and by the
    // thread that dumps the front job while it forms its output.
    std::mutex outMutex_;
    Progress progress_;

    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable jobDone_;
    std::condition_variable roomFreed_; // a job waits there for room or its turn
    std::deque<std::unique_ptr<Job>> queue_;
    size_t taken_ = 0;          // the jobs at the queue's front that a worker has taken
    size_t idle_ = 0;           // workers waiting for a job
    size_t waitingForRoom_ = 0; // jobs waiting in Held
    size_t largeWaiting_ = 0;   // of those, the large ones
    bool largeLast_ = false;    // the record printed last was a large file's
    // The heap of the jobs being dumped and the records not yet printed; changed
    // without the lock by the jobs' threads.
    std::atomic<int64_t> held_{0};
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
    process.cores = WithinCpuQuota(count > 0 ? unsigned(count) : 1);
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
    rlimit space = {};
    if (jobs > 1 && getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        mallopt(M_ARENA_MAX, int(std::clamp<rlim_t>(space.rlim_cur / 3 / kArenaBytes, 1, jobs)));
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
