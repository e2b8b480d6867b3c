// The CPUs a cgroup v2 quota gives the process: the cpu.max that containers,
// systemd's CPUQuota= and Kubernetes' CPU limits set, read from the process's
// own cgroup and each cgroup above it.
#pragma once

#include <string>

// The CPUs the tightest cpu.max allows on the way from the process's cgroup (the
// "0::" line of cgroupFile, as /proc/self/cgroup holds it) up to the root of the
// hierarchy mounted at cgroupRoot: the quota over the period, rounded up. 0 when
// no level sets a quota, or when there is no cgroup v2 line or no such files.
unsigned CpuQuotaCpus(const std::string& cgroupFile, const std::string& cgroupRoot);

// cores, or what the process's cpu.max quota allows where that is fewer.
unsigned WithinCpuQuota(unsigned cores, const std::string& cgroupFile = "/proc/self/cgroup",
                        const std::string& cgroupRoot = "/sys/fs/cgroup");
