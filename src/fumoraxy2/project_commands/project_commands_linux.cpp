// Per platform: whether a native path names a program this user may run.
#include "fumoraxy2/project_commands/project_commands_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace main {

bool is_executable_file(std::string_view native_path) {
    const std::string path(native_path);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace main
