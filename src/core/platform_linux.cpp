#include "core/core.h"
#include "core/format.h"
#include "core/panic.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace core {

i64 now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return i64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

i64 wall_clock_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return i64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

f64 wall_clock_seconds() { return f64(wall_clock_ns()) * 1e-9; }

bool random_bytes(std::span<u8> out) {
    usize done = 0;
    while (done < out.size()) {
        ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += usize(n);
    }
    return true;
}

u64 random_u64() {
    u64 value = 0;
    if (!random_bytes({reinterpret_cast<u8 *>(&value), sizeof value}))
        panic("Random", "the operating system's random source failed");
    return value;
}

namespace {

std::string read_text_file(const std::string &path) {
    std::ifstream f(path);
    if (!f) return {};
    std::ostringstream text;
    text << f.rdbuf();
    return text.str();
}

// Whether the comma-separated list names the item.
bool list_has(std::string_view list, std::string_view item) {
    while (!list.empty()) {
        const usize comma = list.find(',');
        if (list.substr(0, comma) == item) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

std::vector<std::string_view> split_fields(std::string_view line, char sep) {
    std::vector<std::string_view> out;
    while (true) {
        const usize at = line.find(sep);
        out.push_back(line.substr(0, at));
        if (at == std::string_view::npos) return out;
        line.remove_prefix(at + 1);
    }
}

// A cgroup hierarchy's folder for this process: the mount point of the hierarchy (cgroup2, or a
// cgroup v1 one carrying `controller`) joined with the process's path in it (from
// /proc/self/cgroup) taken relative to the mount's root. Empty when there is none.
struct Cgroup_Folder {
    std::string mount_point;
    std::string path;  // mount_point plus the process's part, no trailing '/'
};

Cgroup_Folder find_cgroup_folder(const std::string &root, std::string_view controller) {
    const bool v2 = controller.empty();
    // "0::/path" (v2) or "N:cpu,cpuacct:/path" (v1).
    std::string own_path;
    bool found = false;
    const std::string cgroups = read_text_file(root + "/proc/self/cgroup");
    for (std::string_view line : split_fields(cgroups, '\n')) {
        const std::vector<std::string_view> f = split_fields(line, ':');
        if (f.size() < 3) continue;
        const std::string_view controllers = f[1];
        if (v2 ? f[0] == "0" && controllers.empty() : list_has(controllers, controller)) {
            // The path may itself hold ':'.
            own_path = std::string(line.substr(f[0].size() + f[1].size() + 2));
            found = true;
            break;
        }
    }
    if (!found) return {};
    // mountinfo: "id parent major:minor root mount-point options [optional...] - type source super-options".
    const std::string mounts = read_text_file(root + "/proc/self/mountinfo");
    for (std::string_view line : split_fields(mounts, '\n')) {
        const usize dash = line.find(" - ");
        if (dash == std::string_view::npos) continue;
        const std::vector<std::string_view> f = split_fields(line.substr(0, dash), ' ');
        const std::vector<std::string_view> tail = split_fields(line.substr(dash + 3), ' ');
        if (f.size() < 5 || tail.size() < 3) continue;
        if (v2 ? tail[0] != "cgroup2" : tail[0] != "cgroup" || !list_has(tail[2], controller)) continue;
        std::string_view mount_root = f[3], rel = own_path;
        // Inside a cgroup namespace the mount's root and the process's path agree on their part.
        if (mount_root != "/" && rel.substr(0, mount_root.size()) == mount_root) rel.remove_prefix(mount_root.size());
        Cgroup_Folder out;
        out.mount_point = root + std::string(f[4]);
        out.path = out.mount_point + std::string(rel);
        while (out.path.size() > out.mount_point.size() && out.path.back() == '/') out.path.pop_back();
        return out;
    }
    return {};
}

// The smallest quota (in CPUs) from `folder` up to its hierarchy's root; 0 when none is set.
// `read_quota` gives one folder's quota, 0 for none.
template <typename Read>
f64 smallest_quota_upwards(const Cgroup_Folder &folder, Read read_quota) {
    if (folder.mount_point.empty()) return 0;
    f64 smallest = 0;
    std::string dir = folder.path;
    while (true) {
        const f64 q = read_quota(dir);
        if (q > 0 && (smallest == 0 || q < smallest)) smallest = q;
        if (dir.size() <= folder.mount_point.size()) break;
        dir.resize(dir.rfind('/'));
        if (dir.size() < folder.mount_point.size()) break;
    }
    return smallest;
}

f64 cgroup_quota(const std::string &root) {
    // v2: cpu.max holds "max PERIOD" or "QUOTA PERIOD" in microseconds.
    const f64 v2 = smallest_quota_upwards(find_cgroup_folder(root, ""), [](const std::string &dir) {
        const std::string text = read_text_file(dir + "/cpu.max");
        double quota = 0, period = 0;
        if (std::sscanf(text.c_str(), "%lf %lf", &quota, &period) != 2 || quota <= 0 || period <= 0) return 0.0;
        return quota / period;
    });
    // v1: cpu.cfs_quota_us is -1 without a quota.
    const f64 v1 = smallest_quota_upwards(find_cgroup_folder(root, "cpu"), [](const std::string &dir) {
        double quota = 0, period = 0;
        if (std::sscanf(read_text_file(dir + "/cpu.cfs_quota_us").c_str(), "%lf", &quota) != 1 ||
            std::sscanf(read_text_file(dir + "/cpu.cfs_period_us").c_str(), "%lf", &period) != 1 || quota <= 0 ||
            period <= 0)
            return 0.0;
        return quota / period;
    });
    return v2 > 0 && (v1 <= 0 || v2 < v1) ? v2 : v1;
}

u32 affinity_cpu_count() {
    // The mask grows until the kernel's fits (machines with more than CPU_SETSIZE processors).
    for (int cpus = 1024; cpus <= 1 << 20; cpus *= 2) {
        cpu_set_t *set = CPU_ALLOC(cpus);
        if (!set) return 0;
        const usize size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int r = sched_getaffinity(0, size, set);
        const int count = r == 0 ? CPU_COUNT_S(size, set) : 0;
        const int err = errno;
        CPU_FREE(set);
        if (r == 0) return u32(count);
        if (err != EINVAL) return 0;
    }
    return 0;
}

}  // namespace

Processor_Budget read_processor_budget(const std::string &root) {
    Processor_Budget b;
    if (root.empty()) {
        const long n = sysconf(_SC_NPROCESSORS_ONLN);
        b.online = n > 0 ? u32(n) : 0;
        b.affinity = affinity_cpu_count();
    }
    b.quota = cgroup_quota(root);
    u32 count = b.online;
    if (b.affinity > 0 && (count == 0 || b.affinity < count)) count = b.affinity;
    if (b.quota > 0) {
        const u32 by_quota = u32(std::ceil(b.quota - 1e-9));
        if (count == 0 || by_quota < count) count = by_quota;
    }
    b.count = count > 0 ? count : 1;
    return b;
}

std::string processor_budget_text(const Processor_Budget &b) {
    std::string quota = b.quota > 0 ? format("a cgroup CPU quota of %v", b.quota) : std::string("no cgroup CPU quota");
    return format("%d (%d online processors, %d in the CPU affinity mask, %v)", b.count, b.online, b.affinity, quota);
}

u32 processor_count() {
    static const u32 count = read_processor_budget().count;
    return count;
}

u64 physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0 ? u64(pages) * u64(page_size) : 0;
}

namespace {

// A figure of a memory file: "max" or a number of bytes, the v1 "unlimited" (a page-rounded
// 2^63) counted as none. 0 for none or unreadable.
u64 memory_figure(const std::string &path) {
    const std::string text = read_text_file(path);
    unsigned long long value = 0;
    if (std::sscanf(text.c_str(), "%llu", &value) != 1) return 0;
    return value >= (u64(1) << 62) ? 0 : u64(value);
}

// The smallest limit from `folder` up to its hierarchy's root, with the use of the group that
// sets it.
void smallest_memory_limit(const Cgroup_Folder &folder, const char *limit_file, const char *used_file,
                           Memory_Limits *out) {
    if (folder.mount_point.empty()) return;
    std::string dir = folder.path;
    while (true) {
        const u64 limit = memory_figure(dir + "/" + limit_file);
        if (limit > 0 && (out->cgroup_limit == 0 || limit < out->cgroup_limit)) {
            out->cgroup_limit = limit;
            out->cgroup_used = memory_figure(dir + "/" + used_file);
        }
        if (dir.size() <= folder.mount_point.size()) break;
        dir.resize(dir.rfind('/'));
        if (dir.size() < folder.mount_point.size()) break;
    }
}

}  // namespace

u32 malloc_arenas_for_address_limit(u64 address_space_limit) {
    if (address_space_limit == 0) return 0;
    constexpr u64 arena_reservation = u64(64) << 20;
    return u32(std::clamp<u64>(address_space_limit / 8 / arena_reservation, 1, 8 * u64(processor_count())));
}

u32 fit_allocator_to_address_limit() {
    if (std::getenv("MALLOC_ARENA_MAX")) return 0;
    const u32 arenas = malloc_arenas_for_address_limit(read_memory_limits().address_space_limit);
    if (arenas == 0 || mallopt(M_ARENA_MAX, int(arenas)) != 1) return 0;
    return arenas;
}

Memory_Limits read_memory_limits(const std::string &root) {
    Memory_Limits m;
    const long page_size = sysconf(_SC_PAGESIZE);
    const u64 page = page_size > 0 ? u64(page_size) : 4096;
    if (root.empty()) {
        m.physical = physical_memory_bytes();
        rlimit as{};
        if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) m.address_space_limit = u64(as.rlim_cur);
    }
    const std::string meminfo = read_text_file(root + "/proc/meminfo");
    if (const usize at = meminfo.find("MemAvailable:"); at != std::string::npos) {
        unsigned long long kib = 0;
        if (std::sscanf(meminfo.c_str() + at + 13, "%llu", &kib) == 1) m.available = u64(kib) * 1024;
    }
    unsigned long long pages = 0;
    if (std::sscanf(read_text_file(root + "/proc/self/statm").c_str(), "%llu", &pages) == 1)
        m.address_space_used = u64(pages) * page;
    smallest_memory_limit(find_cgroup_folder(root, ""), "memory.max", "memory.current", &m);
    smallest_memory_limit(find_cgroup_folder(root, "memory"), "memory.limit_in_bytes", "memory.usage_in_bytes", &m);
    return m;
}

u32 current_thread_id() {
    thread_local u32 id = u32(syscall(SYS_gettid));
    return id;
}

void sleep_ns(i64 ns) {
    if (ns <= 0) return;
    timespec ts{time_t(ns / 1000000000LL), long(ns % 1000000000LL)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

namespace {

// The values stood up in place of the environment's. A slot is written once, before it stands,
// and never again (a reader may still be comparing its name after it is taken down), so a
// process stands up at most this many values in all.
struct Environment_Stand_In {
    enum State : int { FREE, WRITING, STANDING, TAKEN_DOWN };
    std::atomic<int> state{FREE};
    char name[64] = {};
    char value[64] = {};
};
constexpr usize environment_stand_ins_max = 8;
Environment_Stand_In environment_stand_ins[environment_stand_ins_max];

Environment_Stand_In *standing_environment_value(const char *name) {
    for (Environment_Stand_In &in : environment_stand_ins)
        if (in.state.load(std::memory_order_acquire) == Environment_Stand_In::STANDING &&
            std::strcmp(in.name, name) == 0)
            return &in;
    return nullptr;
}

}  // namespace

bool stand_in_environment_value(const char *name, std::string_view value) {
    const usize name_length = std::strlen(name);
    if (name_length == 0 || name_length >= sizeof Environment_Stand_In::name ||
        value.size() >= sizeof Environment_Stand_In::value || standing_environment_value(name))
        return false;
    for (Environment_Stand_In &in : environment_stand_ins) {
        int free = Environment_Stand_In::FREE;
        if (!in.state.compare_exchange_strong(free, Environment_Stand_In::WRITING)) continue;
        std::memcpy(in.name, name, name_length + 1);
        std::memcpy(in.value, value.data(), value.size());
        in.value[value.size()] = '\0';
        in.state.store(Environment_Stand_In::STANDING, std::memory_order_release);
        return true;
    }
    return false;
}

void take_down_environment_value(const char *name) {
    if (Environment_Stand_In *in = standing_environment_value(name))
        in->state.store(Environment_Stand_In::TAKEN_DOWN, std::memory_order_release);
}

namespace {
std::atomic<Panic_Proc> panic_proc{nullptr};
}

void set_panic_proc(Panic_Proc proc) { panic_proc.store(proc); }

[[noreturn]] void panic(std::string_view prefix, std::string_view message, Source_Location loc) {
    if (Panic_Proc proc = panic_proc.load()) proc(prefix, message, loc);
    std::string text = format("A fatal error occurred:\n%v: %v\nat %v", prefix, message, location_text(loc));
    std::fprintf(stderr, "Fatal Error\n%s\n", text.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace core

// This process's getenv, in place of the C library's for the program and every library it loads:
// a value stood up answers for its name, anything else is the C library's answer. It may be
// asked before the program's own start (by a library as it loads), so it needs nothing made.
extern "C" char *getenv(const char *name) noexcept {
    if (core::Environment_Stand_In *in = core::standing_environment_value(name)) return in->value;
    using Getenv_Proc = char *(*)(const char *);
    static std::atomic<Getenv_Proc> next{nullptr};
    Getenv_Proc proc = next.load(std::memory_order_acquire);
    if (!proc) {
        proc = reinterpret_cast<Getenv_Proc>(dlsym(RTLD_NEXT, "getenv"));
        next.store(proc, std::memory_order_release);
    }
    return proc ? proc(name) : nullptr;
}
