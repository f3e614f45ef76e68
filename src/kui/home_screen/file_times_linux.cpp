// File times through statx, which reports the birth time where the file system keeps one.
#include "kui/home_screen/home_screen_internal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

namespace kui_home_screen {

bool file_times(std::string_view path, i64 *creation_time, i64 *modification_time) {
    *creation_time = 0;
    *modification_time = 0;
    const std::string p(path);
    struct statx st{};
    if (statx(AT_FDCWD, p.c_str(), 0, STATX_MTIME | STATX_BTIME, &st) != 0) return false;
    auto ns = [](const struct statx_timestamp &t) { return i64(t.tv_sec) * 1'000'000'000 + i64(t.tv_nsec); };
    if (st.stx_mask & STATX_MTIME) *modification_time = ns(st.stx_mtime);
    if (st.stx_mask & STATX_BTIME) *creation_time = ns(st.stx_btime);
    return true;
}

}  // namespace kui_home_screen
