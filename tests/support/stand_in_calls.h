// What the tests' own definitions of the C library's calls share (the preloaded fault library,
// the file system's leave point test): the next definition of a call, and the mode of an open.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

namespace fumo_test {

// The definition of the call that comes after the caller's own (the C library's, or a
// sanitizer's that hands it on).
template <typename F>
F next_call(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The mode argument of an open that creates a file (O_CREAT, O_TMPFILE), else 0; `args` is
// started after the flags.
inline mode_t open_mode(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0;
}

}  // namespace fumo_test
