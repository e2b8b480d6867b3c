// The queue of a run and its ordered printing: inputs wait in input order, worker
// threads take them from the front while the budget leaves room, and each record
// is printed at its turn. The record that is due is printed as it forms; the
// others wait in memory while the budget holds them, and on disk beyond it.
#include "DumpJobs.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Dump.h"
#include "DumpBudget.h"
#include "DumpInputs.h"
#include "DumpProgress.h"
#include "DumpRecord.h"
#include "DumpSpill.h"
#include "PathText.h"

namespace {

using Clock = std::chrono::steady_clock;

// How many inputs may wait in the queue per job: enough that the cores go on with
// many small files behind a slow one.
constexpr size_t kQueuedPerJob = 64;
// While jobs take less than this, they are cheap: the next is dumped where it is
// known. Opening and reading a small file that is no PE image takes some 10 us;
// handing it to a worker costs more than that.
constexpr auto kCheapJob = std::chrono::microseconds(50);
// Until this many jobs have shown what they cost, every one goes to a worker: a
// slow file first would otherwise hold back all the others.
constexpr size_t kMeasuredJobs = 8;
// What a worker thread reserves of the address space: its stack and the arena the
// allocator gives it. Under an address-space limit, the workers together reserve
// no more than half of it, so that a file dumped alone has what -j 1 has.
constexpr uint64_t kWorkerReserve = uint64_t(72) << 20;
// The heap is grown in large steps and kept (main.cpp): each worker's arena keeps
// up to this much it freed, for its next file. Where the workers could keep more
// than the budget together, freed heap beyond kGiveBackAbove goes back at once.
constexpr uint64_t kKeptPerArena = uint64_t(64) << 20;
constexpr int kGiveBackAbove = 4 << 20;

// A piece of a record's output formed before its turn: in memory, or the next
// onDisk bytes of the job's file on disk.
struct Piece {
    std::string bytes;
    uint64_t onDisk = 0;
    bool endsLine = false; // of one on disk: its last byte ends a line
};

struct Job {
    DumpInput input;
    DumpRecord record;
    std::vector<Piece> waiting; // in the order they formed, printed before record.out
    SpillFile disk;             // the pieces on disk, one after another
    uint64_t diskPrinted = 0;   // how much of disk was printed
    int64_t inMemory = 0;       // what the finished record holds of the budget
    uint64_t printed = 0;       // bytes of its output printed
    uint64_t formed = 0;        // bytes formed by the current dump (a retry skips those printed)
    bool endsLine = true;       // the byte printed last ends a line
    bool warned = false;        // its warning was printed
    bool done = false;
    bool retried = false; // refused for memory with other jobs running, and dumped again alone
};

// The bytes a record and its waiting pieces hold in memory.
int64_t SizeInMemory(const Job& job) {
    const DumpRecord& record = job.record;
    size_t size = record.warning.capacity() + record.out.capacity() + record.message.capacity();
    for (const Piece& piece : job.waiting)
        size += piece.bytes.capacity();
    return int64_t(size);
}

// How many workers may run: the jobs asked for, fewer under an address-space limit.
unsigned WorkersFor(unsigned jobs) {
    rlimit space = {};
    if (jobs <= 1 || getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY)
        return jobs;
    return unsigned(std::clamp<uint64_t>(uint64_t(space.rlim_cur) / 2 / kWorkerReserve, 1, jobs));
}

// The run. The calling thread gathers the inputs and prints the records in input
// order; with one job it dumps them too, and with more it dumps only a file that
// comes while the files are cheap and no other waits. Workers, started as inputs
// wait, take the next input while the jobs running and the records waiting leave
// room in the budget (or while no job runs: a run always moves) and dump it. A
// running job is never paused: its output is printed as it forms when it is due,
// else kept in memory while the budget holds it, else written to disk. A file
// refused for want of memory while other jobs ran is dumped again alone at its
// turn, as -j 1 dumps it.
class Run {
public:
    Run(const DumpOptions& options, std::ostream& out, std::ostream& err, const DumpProcess& process, unsigned jobs,
        uint64_t budget)
        : options_(options), out_(out), err_(err), process_(process), jobs_(jobs), maxWorkers_(WorkersFor(jobs)),
          window_(size_t(jobs) * kQueuedPerJob), budget_(budget), place_(SpillPlace::FolderOfEnvironment()),
          progress_(err, process.errIsTerminal && !options.quiet) {}

    ~Run() { StopWorkers(); }

    // Queues input, and prints the records that are due; false once the run must
    // end early: a signal, or the output failed.
    bool Submit(DumpInput input) {
        std::unique_lock lock(mutex_);
        while (queue_.size() >= window_) {
            if (!PrintDue(lock))
                return false;
            if (queue_.size() >= window_)
                WaitForFront(lock);
        }
        queue_.push_back(std::make_unique<Job>());
        queue_.back()->input = std::move(input);
        ++counts_.known;
        if (jobs_ == 1) {
            DumpNext(lock, false);
            return PrintDue(lock);
        }
        // Handing a file that takes microseconds (one that is no PE image) to a
        // worker costs more than dumping it, and made every core slower than one
        // on such a collection.
        if (queue_.size() - taken_ == 1 && measured_ >= kMeasuredJobs && typicalCost_ < kCheapJob && MayStartNext()) {
            DumpNext(lock, true);
            return PrintDue(lock);
        }
        if (workers_.size() < maxWorkers_ && queue_.size() - taken_ > idle_)
            StartWorker();
        workReady_.notify_one();
        return PrintDue(lock);
    }

    // Prints every record still to come; false when the run ended early. With
    // last, the progress line shows the final count, however soon after the one before.
    bool Finish(bool last = true) {
        std::unique_lock lock(mutex_);
        while (!queue_.empty()) {
            if (!PrintDue(lock))
                return false;
            if (!queue_.empty())
                WaitForFront(lock);
        }
        lock.unlock();
        TellSpillFault();
        if (last)
            DrawProgress(true);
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
        std::lock_guard out(outMutex_);
        progress_.Clear();
    }

    const MemoryBudget& Budget() const { return budget_; }
    bool AnyRefused() const { return counts_.refused != 0; }
    bool AnyLost() const { return anyLost_; }
    bool OutputFailed() const { return outputFailed_; }

private:
    // The next input may be dumped now: it waits, no file is being dumped alone,
    // and the budget has room or no job runs.
    bool MayStartNext() const {
        return !alone_ && taken_ < queue_.size() && (running_ == 0 || budget_.HasRoomForJob(running_, TypicalPeak()));
    }

    bool IsFront(const Job& job) {
        std::lock_guard lock(mutex_);
        return queue_.front().get() == &job;
    }

    void StartWorker() { workers_.emplace_back(&Run::Work, this); }

    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            // The budget's room comes back without a word from the jobs (their heap
            // is counted inside the allocator): look again now and then.
            while (!closing_ && !MayStartNext())
                workReady_.wait_for(lock, std::chrono::milliseconds(20));
            --idle_;
            if (closing_)
                return;
            DumpNext(lock, true);
        }
    }

    // Woken when the front job is done, and now and then to look at signals and progress.
    void WaitForFront(std::unique_lock<std::mutex>& lock) {
        jobDone_.wait_for(lock, std::chrono::milliseconds(20));
        DrawProgress();
    }

    // Takes the next input waiting and dumps it on this thread.
    void DumpNext(std::unique_lock<std::mutex>& lock, bool metered) {
        Job& job = *queue_[taken_++];
        Dump(lock, job, metered);
    }

    // Dumps job; the lock is let go meanwhile. metered: its heap is counted against
    // the budget as it is taken, since other jobs may run.
    void Dump(std::unique_lock<std::mutex>& lock, Job& job, bool metered) {
        ++running_;
        // Room for more than this one wakes the next worker, which wakes the one after.
        if (idle_ != 0 && MayStartNext())
            workReady_.notify_one();
        lock.unlock();
        const Clock::time_point start = Clock::now();
        JobMeter meter(budget_);
        HeapMeter* before = metered ? SetHeapMeter(&meter) : nullptr;
        job.record =
            DumpFileRecord(job.input, options_.form, [this, &job](DumpRecord& record) { TakeOutput(job, record); });
        if (metered)
            SetHeapMeter(before);
        const Clock::duration cost = Clock::now() - start;
        // What the file took is now its record, until it is printed; on disk when
        // it would keep the next job from starting.
        job.inMemory = SizeInMemory(job);
        budget_.Add(job.inMemory - meter.reported);
        if (MemoryShort() && !IsFront(job))
            MoveToDisk(job);
        lock.lock();
        --running_;
        // A moving mean over some eight jobs: one slow file among cheap ones (a
        // large folder's first read, a page fault) does not start the workers.
        typicalCost_ += (cost - typicalCost_) / 8;
        ++measured_;
        // The most of late: the next job like it counts as much at once, and a run
        // of smaller ones lowers it by an eighth each.
        if (metered) {
            const int64_t before = typicalPeak_.load(std::memory_order_relaxed);
            typicalPeak_.store(std::max(meter.most, before < 0 ? 0 : before - before / 8), std::memory_order_relaxed);
        }
        job.done = true;
        if (queue_.front().get() == &job)
            jobDone_.notify_one();
        if (idle_ != 0 && MayStartNext())
            workReady_.notify_one();
    }

    // The output formed so far of a job being dumped, on the job's thread: printed
    // when the job is due, since every record before it is printed; else kept, so
    // that the record goes on from an empty buffer.
    void TakeOutput(Job& job, DumpRecord& record) {
        // The front job stays at the front until it is done and printed.
        if (IsFront(job)) {
            // Printing takes and frees nothing of the file's.
            HeapMeter* meter = SetHeapMeter(nullptr);
            {
                std::lock_guard out(outMutex_);
                PrintFormed(job, record);
            }
            SetHeapMeter(meter);
            return;
        }
        KeepWaiting(job, record.out);
        record.out.clear();
    }

    // Keeps bytes of a job that is not due, on disk when the budget is spent and
    // the disk takes them, else in memory.
    void KeepWaiting(Job& job, std::string& bytes) {
        if (bytes.empty())
            return;
        if (MemoryShort() && place_.Usable() && job.disk.Append(place_, bytes)) {
            job.waiting.push_back({{}, bytes.size(), bytes.back() == '\n'});
            return;
        }
        job.waiting.push_back({std::move(bytes), 0});
    }

    // Memory is short for the next job: what a job that is not due holds goes to disk.
    bool MemoryShort() const { return !budget_.HasRoomForJob(running_.load(std::memory_order_relaxed), TypicalPeak()); }

    // Until a job has shown what it takes, a job counts as a quarter of the budget:
    // without it, every job started at once on files of tens of MB of lists each.
    int64_t TypicalPeak() const {
        const int64_t peak = typicalPeak_.load(std::memory_order_relaxed);
        return peak >= 0 ? peak : budget_.Limit() / 4;
    }

    // Moves the waiting output of a finished job from memory to disk, as far as the
    // disk takes it, and gives the budget back what it held; only on the thread
    // that owns the job (its own until it is done, the printing thread's after).
    void MoveToDisk(Job& job) {
        // The disk holds its pieces in their order: only those after the last one
        // on disk may go there.
        size_t first = job.waiting.size();
        while (first > 0 && !job.waiting[first - 1].bytes.empty())
            --first;
        for (size_t p = first; p < job.waiting.size() && place_.Usable(); ++p) {
            Piece& piece = job.waiting[p];
            if (!job.disk.Append(place_, piece.bytes))
                break;
            piece = {{}, piece.bytes.size(), piece.bytes.back() == '\n'};
        }
        const bool allOnDisk = job.waiting.empty() || job.waiting.back().bytes.empty();
        const std::string& out = job.record.out;
        if (allOnDisk && !job.record.refused && !out.empty() && place_.Usable() && job.disk.Append(place_, out)) {
            job.waiting.push_back({{}, out.size(), out.back() == '\n'});
            std::string().swap(job.record.out);
        }
        const int64_t now = SizeInMemory(job);
        budget_.Add(now - job.inMemory);
        job.inMemory = now;
    }

    // Before a file is dumped again alone, the records that wait behind it leave
    // memory for the disk, as far as it takes them, and the heap they held goes
    // back to the system: it then has what it would have had with -j 1.
    void MoveWaitingToDisk() {
        for (size_t i = 1; i < queue_.size(); ++i) {
            if (queue_[i]->done)
                MoveToDisk(*queue_[i]);
        }
        malloc_trim(0);
    }

    // The front job, refused for want of memory or of room for its mapping while
    // other jobs ran: dumped again on this thread once no other runs, with no
    // other taken meanwhile. Its output is printed as it forms again, past the
    // bytes printed already (the same file gives the same bytes).
    void DumpAlone(std::unique_lock<std::mutex>& lock) {
        Job& job = *queue_.front();
        job.retried = true;
        alone_ = true;
        while (running_ != 0) {
            WaitForFront(lock);
            if (StopSignal(process_) != 0) {
                alone_ = false;
                return;
            }
        }
        // The workers wait meanwhile, and only this thread touches jobs that are done.
        MoveWaitingToDisk();
        budget_.Add(-job.inMemory);
        job.inMemory = 0;
        job.record = {};
        job.waiting.clear();
        job.formed = 0;
        job.done = false;
        Dump(lock, job, false);
        alone_ = false;
        workReady_.notify_all();
    }

    // Draws the progress line, unless the output is being written: the front job
    // may be blocked in a write, and the line can wait for the next time.
    void DrawProgress(bool force = false) {
        std::unique_lock out(outMutex_, std::defer_lock);
        if (force)
            out.lock();
        else if (!out.try_lock())
            return;
        progress_.Draw(counts_, force);
    }

    // The first fault of the disk, named once, before the next record.
    void TellSpillFault() {
        if (place_.Usable())
            return;
        const std::string message = place_.TakeMessage();
        if (message.empty())
            return;
        std::lock_guard out(outMutex_);
        Message(message);
    }

    // Prints the finished jobs at the front. The lock is let go while printing.
    bool PrintDue(std::unique_lock<std::mutex>& lock) {
        for (;;) {
            if (StopSignal(process_) != 0)
                return false;
            // Not under the lock: the front job may be blocked in a write.
            if (!place_.Usable()) {
                lock.unlock();
                TellSpillFault();
                lock.lock();
            }
            if (queue_.empty() || !queue_.front()->done)
                return true;
            Job& front = *queue_.front();
            if (front.record.memory && jobs_ > 1 && !front.retried) {
                DumpAlone(lock);
                continue;
            }
            // Taken before the next job is the front one, which its thread may begin
            // to print at once: this record goes out first.
            std::unique_lock out(outMutex_);
            std::unique_ptr<Job> job = std::move(queue_.front());
            queue_.pop_front();
            --taken_;
            budget_.Add(-job->inMemory);
            if (idle_ != 0 && MayStartNext())
                workReady_.notify_one();
            lock.unlock();
            DumpRecord& record = job->record;
            // Alone, a file that memory cannot hold is lost to the run: the job count
            // or another file's needs are not the reason.
            record.lost = record.lost || record.memory;
            // A record refused after part of its output was formed (its file ran out
            // of memory, changed or failed to read) is the refusal alone; when some
            // of it was printed already, the refusal begins on a line of its own.
            if (record.refused) {
                job->waiting.clear();
                if (job->printed != 0 && !job->endsLine)
                    record.out.insert(0, 1, '\n');
            }
            const bool printed = Print(*job);
            out.unlock();
            const bool refused = record.refused;
            const bool skipped = record.skipped;
            anyLost_ = anyLost_ || record.lost;
            job.reset();
            lock.lock();
            if (!printed)
                return false;
            (refused ? counts_.refused : skipped ? counts_.skipped : counts_.dumped) += 1;
            DrawProgress();
        }
    }

    // The warning, the pieces that waited and the output formed since, emptied
    // once printed; with the output lock held.
    void PrintFormed(Job& job, DumpRecord& record) {
        // On the same terminal, the records scroll past and the line follows them.
        if (process_.outIsTerminal)
            progress_.Clear();
        // A file dumped again alone gave its warning the first time.
        if (!record.warning.empty() && !job.warned)
            Message(record.warning);
        job.warned = job.warned || !record.warning.empty();
        for (const Piece& piece : job.waiting) {
            if (piece.bytes.empty())
                CopyFromDisk(job, piece.onDisk, piece.endsLine);
            else
                Write(job, piece.bytes);
        }
        Write(job, record.out);
        record.warning.clear();
        job.waiting.clear();
        record.out.clear();
    }

    // The part of bytes a retry has not printed yet: past the first try's.
    static size_t Unprinted(Job& job, size_t size) {
        const uint64_t skip = job.printed > job.formed ? std::min<uint64_t>(job.printed - job.formed, size) : 0;
        job.formed += size;
        return size_t(skip);
    }

    void Write(Job& job, const std::string& bytes) {
        const size_t from = Unprinted(job, bytes.size());
        if (from == bytes.size())
            return;
        const OutputPiece piece;
        if (!piece.Begun())
            return;
        out_.write(bytes.data() + from, std::streamsize(bytes.size() - from));
        job.printed += bytes.size() - from;
        job.endsLine = bytes.back() == '\n';
    }

    void CopyFromDisk(Job& job, uint64_t count, bool endsLine) {
        const uint64_t at = job.diskPrinted;
        job.diskPrinted += count;
        const size_t from = Unprinted(job, size_t(count));
        if (from == count)
            return;
        const OutputPiece piece;
        if (!piece.Begun())
            return;
        int readError = 0;
        if (!job.disk.CopyTo(out_, at + from, count - from, readError) && readError != 0) {
            // The file was written and is ours: a read that fails loses the record.
            job.record.lost = true;
            job.record.message += "vorlin-dump: " + EscapedPath(place_.Folder()) +
                                  ": cannot read back a record that waited there: " + std::strerror(readError) + "\n";
        }
        job.printed += count - from;
        job.endsLine = endsLine;
    }

    bool Print(Job& job) {
        DumpRecord& record = job.record;
        const bool anyOut = !record.out.empty() || !job.waiting.empty();
        PrintFormed(job, record);
        // Each record leaves whole before the next is begun, so that a stop that
        // comes while one is written cuts that one only.
        if (anyOut) {
            const OutputPiece piece;
            if (piece.Begun())
                out_.flush();
        }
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
        {
            const OutputPiece piece;
            if (piece.Begun())
                out_.flush();
        }
        progress_.Clear();
        err_.write(text.data(), std::streamsize(text.size()));
        err_.flush();
    }

    const DumpOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    const DumpProcess& process_;
    const unsigned jobs_;
    const unsigned maxWorkers_;
    const size_t window_;
    MemoryBudget budget_;
    SpillPlace place_;

    // out, err and the progress line: written by the printing thread, and by the
    // thread that dumps the front job while it forms its output.
    std::mutex outMutex_;
    Progress progress_;

    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable jobDone_;
    std::deque<std::unique_ptr<Job>> queue_;
    size_t taken_ = 0;               // the jobs at the queue's front that were taken to be dumped
    std::atomic<size_t> running_{0}; // of those, the ones being dumped; read by the jobs without the lock
    size_t idle_ = 0;                // workers waiting for a job
    bool alone_ = false;             // the front job is dumped again alone: no other is taken
    Clock::duration typicalCost_{};  // how long a job takes to dump, of late
    size_t measured_ = 0;            // the jobs typicalCost_ was taken over
    // The most a job held, of late (-1: no job was measured yet): what admission
    // counts a running job as taking beyond what it holds. Read by the jobs
    // without the lock.
    std::atomic<int64_t> typicalPeak_{-1};
    bool closing_ = false;
    std::vector<std::thread> workers_;

    // The printing thread's own.
    Progress::Counts counts_;
    bool outputFailed_ = false;
    bool anyLost_ = false;
};

} // namespace

int RunDumpJobs(const DumpOptions& options, std::ostream& out, std::ostream& err, const DumpProcess& process,
                DumpRunMemory* memory) {
    std::string problem;
    const int list = OpenList(options, process.standardInput, problem);
    if (!problem.empty()) {
        err << "vorlin-dump: " << problem << '\n';
        return kDumpLost;
    }
    const unsigned jobs = options.jobs != 0 ? options.jobs : std::clamp(process.cores, 1u, kMaxJobs);
    DumpInputs inputs(options, list, process.standardInput);
    const uint64_t budget = BudgetOfRun(options);
    if (jobs > 1 && budget < jobs * kKeptPerArena) {
        mallopt(M_TOP_PAD, 0);
        mallopt(M_TRIM_THRESHOLD, kGiveBackAbove);
    }
    Run run(options, out, err, process, jobs, budget);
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
    if (memory != nullptr)
        *memory = {run.Budget().Held(), run.Budget().MostHeld(), run.Budget().Limit()};
    {
        const OutputPiece piece;
        if (piece.Begun())
            out.flush();
    }
    if (const int signal = StopSignal(process); signal != 0)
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
