// What only the home screen's own files share.
#pragma once

#include "kui/home_screen/kui_home_screen.h"

#include <string_view>

namespace kui_home_screen {

// Per platform: a native file's creation (birth) and last-write times in ns since 1970 UTC,
// following links. False when the file cannot be asked; a birth time the file system does not
// keep is 0.
[[nodiscard]] bool file_times(std::string_view path, i64 *creation_time, i64 *modification_time);
// file_times of a project path ("sys://" or native), the metadata cache's `read_times`.
bool project_file_times(std::string_view path, i64 *creation_time, i64 *modification_time);

}  // namespace kui_home_screen
