// The hook of core::panic: the program installs its fatal-error procedure here once its
// services run. With a procedure installed, panic calls it first; when it returns, the default
// (the text on stderr, then abort) follows.
#pragma once

#include "core/core.h"

#include <string_view>

namespace core {

using Panic_Proc = void (*)(std::string_view prefix, std::string_view message, const Source_Location &loc);
void set_panic_proc(Panic_Proc proc);

}  // namespace core
