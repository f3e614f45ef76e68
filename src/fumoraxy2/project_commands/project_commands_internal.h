#pragma once

#include <string_view>

namespace main {

// Per platform (project_commands_linux.cpp): a regular file the user may execute.
bool is_executable_file(std::string_view native_path);

}  // namespace main
