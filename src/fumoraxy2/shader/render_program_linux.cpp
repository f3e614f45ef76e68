// Last-write times of shader files on Linux, from the file's nanosecond modification time.
#include "fumoraxy2/shader/shader.h"

#include "kio/kio.h"

namespace shader {

bool file_write_time(const std::string &path, i64 *ticks) {
    kio::Native_Status status;
    if (!kio::native_status(path, &status)) return false;
    *ticks = status.mtime / 100;
    return true;
}

}  // namespace shader
