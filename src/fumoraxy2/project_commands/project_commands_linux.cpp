// Per platform: whether a native path names a program this user may run.
#include "fumoraxy2/project_commands/project_commands_internal.h"

#include "kio/kio.h"

#include <unistd.h>

namespace main {

bool is_executable_file(std::string_view native_path) {
    kio::Native_Status status;
    return kio::native_status(native_path, &status) && status.regular && kio::native_access(native_path, X_OK);
}

}  // namespace main
