#include "CpuQuota.h"

#include <charconv>
#include <climits>
#include <fstream>
#include <string_view>

namespace {

// The cgroup v2 path of the process: the line "0::PATH". A hybrid system lists
// its v1 hierarchies on lines of their own before it; a v1-only one has none.
std::string CgroupPath(const std::string& cgroupFile) {
    std::ifstream in(cgroupFile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("0::/"))
            return line.substr(3);
    }
    return {};
}

bool ReadNumber(std::string_view text, unsigned long long& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

// The CPUs that one cpu.max allows: "QUOTA PERIOD" in microseconds, or "max
// PERIOD" for none (0).
unsigned long long CpusOf(const std::string& cpuMaxFile) {
    std::ifstream in(cpuMaxFile);
    std::string quotaText;
    std::string periodText;
    if (!(in >> quotaText >> periodText) || quotaText == "max")
        return 0;
    unsigned long long quota = 0;
    unsigned long long period = 0;
    // The kernel takes no quota or period of 0; a file that says so is not its own.
    if (!ReadNumber(quotaText, quota) || !ReadNumber(periodText, period) || quota == 0 || period == 0)
        return 0;
    // Rounded up, without the sum quota + period - 1 that could wrap.
    return quota / period + (quota % period != 0 ? 1 : 0);
}

} // namespace

unsigned CpuQuotaCpus(const std::string& cgroupFile, const std::string& cgroupRoot) {
    std::string path = CgroupPath(cgroupFile);
    if (path.empty())
        return 0;
    // A quota on a cgroup holds for every cgroup below it: the tightest one on the
    // way up counts. The root itself has no cpu.max, but the root a container sees
    // is its own cgroup, which has one.
    unsigned long long tightest = 0;
    for (;;) {
        const unsigned long long cpus = CpusOf(cgroupRoot + (path == "/" ? "" : path) + "/cpu.max");
        if (cpus != 0 && (tightest == 0 || cpus < tightest))
            tightest = cpus;
        if (path == "/")
            break;
        const size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return tightest > UINT_MAX ? UINT_MAX : unsigned(tightest);
}

unsigned WithinCpuQuota(unsigned cores, const std::string& cgroupFile, const std::string& cgroupRoot) {
    const unsigned quota = CpuQuotaCpus(cgroupFile, cgroupRoot);
    return quota != 0 && quota < cores ? quota : cores;
}
