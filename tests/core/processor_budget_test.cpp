/*
 * Checks how the processor budget is derived from cgroup quotas, online processors and the
 * affinity mask. The first test writes a small tree of proc and cgroup files into a temporary
 * directory and passes that directory as the root to read from; the second reads the running
 * system and checks the budget's one-line description.
 */
#include "core/core.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

namespace {

// A stand-in system: /proc/self/cgroup, /proc/self/mountinfo and the cgroup files, as in a
// container (v2 only), a hybrid host (v1 cpu controller beside an empty unified hierarchy) and a
// cgroup namespace whose mount root is the process's own group.
struct Budget_Case {
    const char *name;
    // Keys have no leading slash: joining an absolute path onto the temporary directory would
    // discard the directory and name the real system file.
    std::map<std::string, std::string> files;
    // In CPUs, that is quota time divided by period; 0 means no limit.
    core::f64 quota;
};

const char *const v2_mounts = "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
const char *const v1_mounts =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "39 36 0:35 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

TEST(Processor_Budget, CgroupQuotaIsTheSmallestAlongThePathRoundedUp) {
    // The v2 file holds quota and period together, so 250000 100000 gives 2.5, while v1 splits
    // them over two files and writes -1 for no quota. With a parent at 1.5 and its child at 4, the
    // smaller 1.5 wins. In the namespace case the group path is /, so cpu.max is read directly at
    // the mount point.
    const Budget_Case cases[] = {
        {"v2 without a limit",
         {{"proc/self/cgroup", "0::/user.slice/app\n"}, {"proc/self/mountinfo", v2_mounts},
          {"sys/fs/cgroup/user.slice/app/cpu.max", "max 100000\n"}},
         0},
        {"v2 quota on the own group",
         {{"proc/self/cgroup", "0::/box\n"}, {"proc/self/mountinfo", v2_mounts},
          {"sys/fs/cgroup/box/cpu.max", "250000 100000\n"}},
         2.5},
        {"v2 parent's quota narrower",
         {{"proc/self/cgroup", "0::/a/b\n"}, {"proc/self/mountinfo", v2_mounts},
          {"sys/fs/cgroup/a/cpu.max", "150000 100000\n"}, {"sys/fs/cgroup/a/b/cpu.max", "400000 100000\n"}},
         1.5},
        {"v2 namespace root",
         {{"proc/self/cgroup", "0::/\n"},
          {"proc/self/mountinfo", "30 25 0:26 /kubepods/pod1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/cpu.max", "300000 100000\n"}},
         3},
        {"v1 without a quota",
         {{"proc/self/cgroup", "4:memory:/x\n3:cpuset:/\n2:cpu,cpuacct:/\n0::/\n"}, {"proc/self/mountinfo", v1_mounts},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         0},
        {"v1 quota below one CPU",
         {{"proc/self/cgroup", "2:cpu,cpuacct:/docker/c1\n0::/\n"}, {"proc/self/mountinfo", v1_mounts},
          {"sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_quota_us", "50000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_period_us", "100000\n"}},
         0.5},
        {"no cgroup files", {{"proc/self/cgroup", "0::/\n"}}, 0},
        {"nothing readable", {}, 0},
    };
    for (const Budget_Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case keeps one case's files from being read by the next.
        fumo_test::Temp_Dir dir;
        for (const auto &[path, text] : c.files) {
            std::filesystem::create_directories((dir.path / path).parent_path());
            ASSERT_TRUE(fumo_test::write_native_file(dir.path / path, text));
        }
        const core::Processor_Budget b = core::read_processor_budget(dir.path.string());
        EXPECT_DOUBLE_EQ(b.quota, c.quota);
        // Online and affinity counts are the running system's; a stand-in root has neither.
        const core::u32 expected = c.quota > 0 ? core::u32(std::ceil(c.quota)) : 1;
        // Part of a CPU counts as a whole one: 2.5 gives 3 and 0.5 gives 1. With neither quota nor
        // processor counts to go by, the result is still 1, not 0.
        EXPECT_EQ(b.count, expected);
    }
}

TEST(Processor_Budget, TheRunningSystemCountsTheAffinityMask) {
    const core::Processor_Budget b = core::read_processor_budget();
    ASSERT_GT(b.online, 0u);
    ASSERT_GT(b.affinity, 0u);
    // Not an equality, since a cgroup quota on the machine running the test may lower the count
    // further.
    EXPECT_LE(b.count, b.affinity);
    EXPECT_EQ(core::processor_count(), b.count);
    EXPECT_EQ(core::processor_budget_text({.count = 4, .online = 15, .affinity = 4, .quota = 0}),
              "4 (15 online processors, 4 in the CPU affinity mask, no cgroup CPU quota)");
    EXPECT_EQ(core::processor_budget_text({.count = 2, .online = 15, .affinity = 15, .quota = 1.5}),
              "2 (15 online processors, 15 in the CPU affinity mask, a cgroup CPU quota of 1.5)");
}

}  // namespace
