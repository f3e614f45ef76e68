#include "fumoraxy2/export_vdb/export_vdb.h"

#include "kio/kio.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace main {

i64 system_page_size() {
    long page = sysconf(_SC_PAGESIZE);
    return page < 4096 ? 4096 : i64(page);
}

u64 system_available_memory() {
    // MemAvailable counts the page cache the kernel can drop; free RAM alone would refuse
    // exports on any machine that has been running for a while.
    std::string meminfo;
    if (kio::read_native_file("/proc/meminfo", &meminfo)) {
        unsigned long long kib = 0;
        if (const usize at = meminfo.find("MemAvailable:");
            at != std::string::npos && std::sscanf(meminfo.c_str() + at, "MemAvailable: %llu kB", &kib) == 1)
            return u64(kib) * 1024;
    }
    struct sysinfo info;
    if (sysinfo(&info) == 0) return u64(info.freeram) * info.mem_unit;
    return 0;
}

void *reserve_committed_memory(usize size) {
    if (size == 0) return nullptr;
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void release_committed_memory(void *block, usize size) {
    if (block && size) munmap(block, size);
}

}  // namespace main
