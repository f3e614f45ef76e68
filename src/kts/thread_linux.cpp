// Thread starts on Linux: every start in the process, the graphics driver's and the libraries'
// own too, passes here on its way to the C library, so that a start the system refuses is
// counted wherever it was asked for.
#include "kts/kts_internal.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>

namespace {

std::atomic<kts::u64> refused_starts{0};

using Start = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

}  // namespace

// The program's definition comes first for every library, ahead of the C library's (and of a
// sanitizer's or a test library's, which come next and are called on).
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg) {
    static const Start next = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "pthread_create"));
    if (!next) return EAGAIN;
    const int error = next(thread, attr, start, arg);
    if (error != 0) refused_starts.fetch_add(1);
    return error;
}

namespace kts {

u64 refused_thread_starts() { return refused_starts.load(); }

}  // namespace kts
