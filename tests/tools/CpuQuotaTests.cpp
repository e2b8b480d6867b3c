// The default job count's cgroup v2 quota, on fake /proc/self/cgroup and
// cpu.max files: the quota rounded up, the tightest level on the way up, and the
// files a system without a quota (or without cgroup v2) holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "CpuQuota.h"
#include "TempDirTest.h"

namespace {

class CpuQuotaTest : public TempDirTest {
protected:
    // A hierarchy under root/ whose cpu.max files hold the texts given, by cgroup
    // path ("/" for the root's), and the process's cgroup file.
    std::string Hierarchy(const std::vector<std::pair<std::string, std::string>>& cpuMax,
                          const std::string& cgroupFile) {
        for (const auto& [path, text] : cpuMax) {
            const std::filesystem::path folder = dir_ / ("root" + path);
            std::filesystem::create_directories(folder);
            Write((folder / "cpu.max").lexically_relative(dir_).string(), {text.begin(), text.end()});
        }
        std::filesystem::create_directories(dir_ / "root");
        Write("cgroup", {cgroupFile.begin(), cgroupFile.end()});
        return Path("root");
    }
};

TEST_F(CpuQuotaTest, QuotaRoundedUpTightestLevelCounts) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> cpuMax;
        std::string cgroupFile;
        unsigned cpus;
    };
    const std::string own = "0::/box/job\n";
    const Case cases[] = {
        {"two CPUs exactly", {{"/box/job", "200000 100000\n"}}, own, 2},
        {"one and a half, rounded up", {{"/box/job", "150000 100000\n"}}, own, 2},
        {"a tenth of one CPU is one", {{"/box/job", "10000 100000\n"}}, own, 1},
        {"a period other than the default", {{"/box/job", "750000 250000\n"}}, own, 3},
        {"no quota", {{"/box/job", "max 100000\n"}}, own, 0},
        {"the parent's tighter quota holds", {{"/box/job", "800000 100000"}, {"/box", "300000 100000"}}, own, 3},
        {"the child's tighter quota holds", {{"/box/job", "100000 100000"}, {"/box", "300000 100000"}}, own, 1},
        {"a quota only above, levels without cpu.max between", {{"/", "400000 100000"}}, "0::/box/job\n", 4},
        {"a container's own root", {{"/", "250000 100000\n"}}, "0::/\n", 3},
        {"hybrid: v1 lines first",
         {{"/box/job", "200000 100000\n"}},
         "12:cpu,cpuacct:/box/job\n1:name=systemd:/box/job\n0::/box/job\n",
         2},
        {"v1 only: no 0:: line", {{"/box/job", "200000 100000\n"}}, "4:cpu,cpuacct:/box/job\n", 0},
        {"a quota that no CPU count holds", {{"/box/job", "18446744073709551615 1\n"}}, own, 4294967295u},
        {"a quota of 0 is no quota", {{"/box/job", "0 100000\n"}}, own, 0},
        {"a period of 0 is no quota", {{"/box/job", "100000 0\n"}}, own, 0},
        {"a quota that is no number", {{"/box/job", "lots 100000\n"}}, own, 0},
        {"a period cut short", {{"/box/job", "100000\n"}}, own, 0},
        {"no cpu.max anywhere", {}, own, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const std::string root = Hierarchy(c.cpuMax, c.cgroupFile);
        EXPECT_EQ(CpuQuotaCpus(Path("cgroup"), root), c.cpus);
    }
}

TEST_F(CpuQuotaTest, NoFilesNoQuota) {
    EXPECT_EQ(CpuQuotaCpus(Path("no-such-cgroup-file"), Path("no-such-root")), 0u);
    EXPECT_EQ(WithinCpuQuota(6, Path("no-such-cgroup-file"), Path("no-such-root")), 6u);
}

TEST_F(CpuQuotaTest, JobsAreTheCoresWithinTheQuota) {
    const std::string root = Hierarchy({{"/job", "250000 100000\n"}}, "0::/job\n");
    EXPECT_EQ(WithinCpuQuota(15, Path("cgroup"), root), 3u);
    // The affinity mask already allows fewer CPUs than the quota.
    EXPECT_EQ(WithinCpuQuota(2, Path("cgroup"), root), 2u);
    EXPECT_EQ(WithinCpuQuota(3, Path("cgroup"), root), 3u);
}

} // namespace
