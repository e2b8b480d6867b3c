// The budget's rule and its inputs: the process's resource limits, its cgroup's
// memory limit and the machine's memory.
#include "DumpBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace {

// A failed query counts as no limit, the same as RLIM_INFINITY: UINT64_MAX drops out of the
// minimum that BudgetOf takes.
uint64_t SoftLimit(int resource) {
    rlimit limit = {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return uint64_t(limit.rlim_cur);
}

// The number a cgroup file holds, or UINT64_MAX for "max", no file or no number.
uint64_t CgroupLimit(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text))
        return UINT64_MAX;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole word must be digits. "max" stops the parse at once and a number beyond 64 bits
    // fails it, so both end as no limit.
    return error == std::errc() && end == text.data() + text.size() ? value : UINT64_MAX;
}

// The lowest limit of the process's cgroup and of every cgroup above it: in the
// unified hierarchy memory.max, in the first one's memory controller
// memory.limit_in_bytes (where "no limit" is a number near 2^63).
uint64_t CgroupMemory() {
    std::ifstream groups("/proc/self/cgroup");
    uint64_t lowest = UINT64_MAX;
    for (std::string line; std::getline(groups, line);) {
        // "0::/path" in the unified hierarchy, "4:memory:/path" in the first one.
        const size_t first = line.find(':');
        // Only the first two colons separate fields, so a path that itself contains colons stays
        // whole.
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        std::string root;
        std::string file;
        if (controllers.empty()) {
            root = "/sys/fs/cgroup";
            file = "/memory.max";
        } else if (controllers == "memory") {
            root = "/sys/fs/cgroup/memory";
            file = "/memory.limit_in_bytes";
        } else {
            continue;
        }
        // Walks from the process's own cgroup up to the mount's root. For "/a/b" it reads the
        // limit under "/a/b", then "/a", then the empty path, which is the root, and stops. A
        // level without the file yields UINT64_MAX and leaves lowest as it was.
        for (;;) {
            std::string limit = root;
            limit += path;
            limit += file;
            lowest = std::min(lowest, CgroupLimit(limit));
            const size_t slash = path.find_last_of('/');
            if (path.empty() || slash == std::string::npos)
                break;
            path.resize(slash);
        }
    }
    return lowest;
}

// A /proc/meminfo line's value in bytes, or 0.
uint64_t MemInfo(const std::string& text, const std::string& key) {
    // The newline before the key and the colon after it make the match a whole field name, so the
    // text must begin with a newline for its first line to be found.
    const size_t at = text.find("\n" + key + ":");
    if (at == std::string::npos)
        return 0;
    std::istringstream line(text.substr(at + key.size() + 2));
    uint64_t kib = 0;
    line >> kib;
    return kib << 10;
}

} // namespace

MachineMemory MemoryOfMachine() {
    MachineMemory machine;
    machine.addressSpace = SoftLimit(RLIMIT_AS);
    machine.data = SoftLimit(RLIMIT_DATA);
    machine.cgroup = CgroupMemory();
    std::ifstream in("/proc/meminfo");
    std::stringstream text;
    text << '\n' << in.rdbuf();
    machine.available = MemInfo(text.str(), "MemAvailable");
    machine.total = MemInfo(text.str(), "MemTotal");
    // Without a usable MemTotal the page count stands in. sysconf gives -1 on failure, hence the
    // sign checks before the casts.
    if (machine.total == 0) {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        machine.total = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
    }
    return machine;
}

// With 16 GiB in total, 1 GiB available and no limits, the larger of 1 GiB and 2 GiB gives 2 GiB;
// a cgroup limit of 512 MiB lowers that to 256 MiB. A total of 0 means unknown and skips the
// machine's caps.
uint64_t BudgetOf(const MachineMemory& machine) {
    uint64_t budget = std::min({machine.addressSpace, machine.data, machine.cgroup}) / 2;
    if (machine.total != 0) {
        budget = std::min(budget, std::max(machine.available, machine.total / 8));
        budget = std::min(budget, machine.total / 4 * 3);
    }
    // The floor comes last and so outranks the limits: a 10 MiB cgroup halves to 5 MiB but still
    // yields 8 MiB.
    return std::max(budget, kLeastBudget);
}

// 0 can mark an absent option because ParseMemorySize accepts no size of 0.
uint64_t BudgetOfRun(const DumpOptions& options) {
    return options.memory != 0 ? options.memory : BudgetOf(MemoryOfMachine());
}

bool ParseMemorySize(const std::string& text, uint64_t total, uint64_t& bytes) {
    uint64_t number = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc() || at == text.data() || end - at > 1 || number == 0)
        return false;
    // A bare number is in KiB, so "64" means 65536 bytes.
    const char suffix = at == end ? 'K' : *at;
    if (suffix == '%') {
        if (number > 100)
            return false;
        // The product is taken in 128 bits since total times 100 may not fit in 64. A share that
        // rounds down to 0 is refused.
        bytes = uint64_t((unsigned __int128)total * number / 100);
        return bytes != 0;
    }
    unsigned shift = 0;
    switch (suffix) {
    case 'b': shift = 0; break;
    case 'k':
    case 'K': shift = 10; break;
    case 'm':
    case 'M': shift = 20; break;
    case 'g':
    case 'G': shift = 30; break;
    case 't':
    case 'T': shift = 40; break;
    case 'P': shift = 50; break;
    case 'E': shift = 60; break;
    default: return false;
    }
    // Checked before shifting, which would silently drop high bits: for E the bound is 15, so
    // "15E" passes and "16E" is refused.
    if (shift != 0 && number > (UINT64_MAX >> shift))
        return false;
    bytes = number << shift;
    return true;
}

namespace {

// The downcast holds because JobMeter's constructor installs this function on its own object. It
// runs inside the allocator, so it must neither allocate nor lock.
void AddStep(HeapMeter& meter, int64_t change) {
    auto& job = static_cast<JobMeter&>(meter);
    job.most = std::max(job.most, job.reported);
    job.budget.Add(change);
}

} // namespace

// The meter keeps a reference, so the budget must outlive it.
JobMeter::JobMeter(MemoryBudget& into) : budget(into) {
    onStep = &AddStep;
}
