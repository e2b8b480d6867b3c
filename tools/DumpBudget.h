// The memory a run's jobs may hold together: the lists and output of the files
// being dumped and the records waiting for their turn in memory. Sized from the
// process's limits and the machine's memory the way GNU sort sizes its buffer, or
// set by --memory; a new job starts only while the jobs leave room in it, and a
// record that does not fit waits on disk instead.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "DumpHeap.h"
#include "DumpOptions.h"

// What bounds the memory of this process. A limit that is not set is UINT64_MAX.
struct MachineMemory {
    uint64_t addressSpace = UINT64_MAX; // RLIMIT_AS
    uint64_t data = UINT64_MAX;         // RLIMIT_DATA
    uint64_t cgroup = UINT64_MAX;       // the lowest memory.max of the process's cgroup and those above it
    uint64_t available = 0;             // MemAvailable: what the machine can give without swapping
    uint64_t total = 0;                 // the machine's memory
};

// Read from getrlimit, /proc/self/cgroup with /sys/fs/cgroup, and /proc/meminfo.
MachineMemory MemoryOfMachine();

// No budget is smaller: a run always has room for a few records of real files.
constexpr uint64_t kLeastBudget = uint64_t(8) << 20;

// Half of the lowest limit (the rest is for the files' mappings, the threads'
// stacks and what the allocator keeps), but no more than the available memory or
// an eighth of the machine's, whichever is more, nor three quarters of the
// machine's; at least kLeastBudget.
uint64_t BudgetOf(const MachineMemory& machine);

// The budget of a run: --memory's, else the machine's.
uint64_t BudgetOfRun(const DumpOptions& options);

// A --memory SIZE as GNU sort's --buffer-size reads one: a whole number and one
// suffix, b for bytes, K (or k, the default) for KiB, M (m), G (g), T (t), P, E
// for the larger binary units, % for that share of total. False when the text is
// no such size, is 0, or does not fit in 64 bits.
bool ParseMemorySize(const std::string& text, uint64_t total, uint64_t& bytes);

// The bytes the jobs and the waiting records hold, against the budget. Changed by
// many threads at once without a lock: each job's heap meter adds its steps here
// from inside the allocator, where no lock may be taken.
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t limit) : limit_(int64_t(std::min<uint64_t>(limit, INT64_MAX))) {}

    void Add(int64_t change) {
        const int64_t now = held_.fetch_add(change, std::memory_order_relaxed) + change;
        int64_t most = most_.load(std::memory_order_relaxed);
        while (now > most && !most_.compare_exchange_weak(most, now, std::memory_order_relaxed)) {
        }
    }
    int64_t Held() const { return held_.load(std::memory_order_relaxed); }
    // The most it held at once.
    int64_t MostHeld() const { return most_.load(std::memory_order_relaxed); }
    // There is room for one more job besides running ones, each counted as taking
    // perJob more than it holds now (what the jobs of late took at most), and at
    // least a meter's step, since a job tells of nothing before it took one.
    bool HasRoomForJob(size_t running, int64_t perJob) const {
        return Held() + int64_t(running + 1) * std::max(perJob, kHeapMeterStep) <= limit_;
    }
    int64_t Limit() const { return limit_; }

private:
    std::atomic<int64_t> held_{0};
    std::atomic<int64_t> most_{0};
    const int64_t limit_;
};

// A job's heap meter: what its thread takes and gives back is added to budget as
// it goes.
struct JobMeter : HeapMeter {
    explicit JobMeter(MemoryBudget& into);
    MemoryBudget& budget;
    int64_t most = 0; // the most the thread held at a step
};
