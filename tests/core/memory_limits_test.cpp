#include "core/core.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace {

// A stand-in system for the memory a process may take: /proc/meminfo, /proc/self/statm and the
// cgroup files, as in a container (v2), a hybrid host (v1 memory controller, whose "no limit"
// is a page-rounded 2^63) and a parent group whose limit is narrower than the process's own.
struct Limits_Case {
    const char *name;
    std::map<std::string, std::string> files;
    core::u64 available, used, cgroup_limit, cgroup_used;
};

const char *const v2_mounts = "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
const char *const v1_mounts =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "38 36 0:34 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
const char *const meminfo = "MemTotal:       24000000 kB\nMemFree:         1000000 kB\nMemAvailable:   12000000 kB\n";

TEST(Memory_Limits, FromMeminfoStatmAndTheSmallestCgroupLimitUpwards) {
    const core::u64 page = core::u64(sysconf(_SC_PAGESIZE));
    const Limits_Case cases[] = {
        {"v2 without a limit",
         {{"proc/meminfo", meminfo}, {"proc/self/statm", "1000 20 3 4 0 5 0\n"}, {"proc/self/cgroup", "0::/app\n"},
          {"proc/self/mountinfo", v2_mounts}, {"sys/fs/cgroup/app/memory.max", "max\n"},
          {"sys/fs/cgroup/app/memory.current", "5000\n"}},
         12000000ull * 1024, 1000 * page, 0, 0},
        {"v2 limit on the own group",
         {{"proc/self/cgroup", "0::/box\n"}, {"proc/self/mountinfo", v2_mounts},
          {"sys/fs/cgroup/box/memory.max", "8589934592\n"}, {"sys/fs/cgroup/box/memory.current", "1073741824\n"}},
         0, 0, 8589934592ull, 1073741824ull},
        {"v2 parent's limit narrower",
         {{"proc/self/cgroup", "0::/a/b\n"}, {"proc/self/mountinfo", v2_mounts},
          {"sys/fs/cgroup/a/memory.max", "4294967296\n"}, {"sys/fs/cgroup/a/memory.current", "100\n"},
          {"sys/fs/cgroup/a/b/memory.max", "8589934592\n"}, {"sys/fs/cgroup/a/b/memory.current", "50\n"}},
         0, 0, 4294967296ull, 100},
        {"v1 unlimited",
         {{"proc/self/cgroup", "5:memory:/x\n0::/\n"}, {"proc/self/mountinfo", v1_mounts},
          {"sys/fs/cgroup/memory/x/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/x/memory.usage_in_bytes", "777\n"}},
         0, 0, 0, 0},
        {"v1 limit",
         {{"proc/self/cgroup", "5:memory:/x\n0::/\n"}, {"proc/self/mountinfo", v1_mounts},
          {"sys/fs/cgroup/memory/x/memory.limit_in_bytes", "2147483648\n"},
          {"sys/fs/cgroup/memory/x/memory.usage_in_bytes", "777\n"}},
         0, 0, 2147483648ull, 777},
        {"nothing readable", {}, 0, 0, 0, 0},
    };
    for (const Limits_Case &c : cases) {
        SCOPED_TRACE(c.name);
        fumo_test::Temp_Dir dir;
        for (const auto &[path, text] : c.files) {
            std::filesystem::create_directories((dir.path / path).parent_path());
            ASSERT_TRUE(fumo_test::write_native_file(dir.path / path, text));
        }
        const core::Memory_Limits m = core::read_memory_limits(dir.path.string());
        EXPECT_EQ(m.available, c.available);
        EXPECT_EQ(m.address_space_used, c.used);
        EXPECT_EQ(m.cgroup_limit, c.cgroup_limit);
        EXPECT_EQ(m.cgroup_used, c.cgroup_used);
        // Physical memory and the address-space limit are the running system's alone.
        EXPECT_EQ(m.physical, 0u);
        EXPECT_EQ(m.address_space_limit, 0u);
    }
}

TEST(Memory_Limits, TheRunningSystemGivesItsMemoryAndItsAddressSpaceLimit) {
    const core::Memory_Limits m = core::read_memory_limits();
    EXPECT_EQ(m.physical, core::physical_memory_bytes());
    EXPECT_GT(m.available, 0u);
    EXPECT_GT(m.address_space_used, 0u);
    rlimit as{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &as), 0);
    EXPECT_EQ(m.address_space_limit, as.rlim_cur == RLIM_INFINITY ? 0 : core::u64(as.rlim_cur));
}

}  // namespace

namespace {

// The allocator's arenas under an address-space limit: an eighth of the limit at most in 64 MiB
// reservations, at least one, never more than the library's own eight per processor; nothing
// without a limit.
TEST(Memory_Limits, AnAddressSpaceLimitBoundsTheAllocatorsArenas) {
    constexpr core::u64 MiB = core::u64(1) << 20, GiB = core::u64(1) << 30;
    const core::u64 most = 8 * core::u64(core::processor_count());
    const struct {
        core::u64 limit;
        core::u64 arenas;
    } cases[] = {
        {0, 0}, {3 * GiB, 6}, {8 * GiB, std::min<core::u64>(16, most)}, {256 * MiB, 1}, {1, 1}, {~core::u64(0), most},
    };
    for (const auto &c : cases) EXPECT_EQ(core::malloc_arenas_for_address_limit(c.limit), c.arenas) << c.limit;
}

}  // namespace
