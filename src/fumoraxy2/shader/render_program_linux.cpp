// Last-write times of shader files on Linux, from stat's nanosecond modification time.
#include "fumoraxy2/shader/shader.h"

#include <sys/stat.h>

namespace shader {

bool file_write_time(const std::string &path, i64 *ticks) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    *ticks = (i64)st.st_mtim.tv_sec * 10'000'000 + (i64)st.st_mtim.tv_nsec / 100;
    return true;
}

}  // namespace shader
