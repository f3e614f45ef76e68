// The driver's glNamedBufferStorage as the back end loads it, through SDL: while a test arms
// `refused_storage_bytes`, a storage of exactly that size is asked of the driver at 5 GiB, past
// what llvmpipe makes, so that the driver itself answers GL_OUT_OF_MEMORY for it.
#include "refused_storage.h"

#include <SDL.h>
#include <dlfcn.h>

#include <GL/glcorearb.h>

#include <cstring>

namespace kri_test {

std::atomic<long long> refused_storage_bytes{0};

namespace {

PFNGLNAMEDBUFFERSTORAGEPROC driver_named_buffer_storage = nullptr;

void APIENTRY named_buffer_storage(GLuint buffer, GLsizeiptr size, const void *data, GLbitfield flags) {
    const long long refused = refused_storage_bytes.load();
    driver_named_buffer_storage(buffer, refused != 0 && size == refused ? GLsizeiptr(5) << 30 : size, data, flags);
}

}  // namespace

}  // namespace kri_test

// The test program's own definition comes before SDL's; it hands every other name on.
extern "C" void *SDL_GL_GetProcAddress(const char *proc) {
    using Lookup = void *(*)(const char *);
    static const Lookup next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "SDL_GL_GetProcAddress"));
    void *found = next(proc);
    if (found && std::strcmp(proc, "glNamedBufferStorage") == 0) {
        kri_test::driver_named_buffer_storage = reinterpret_cast<PFNGLNAMEDBUFFERSTORAGEPROC>(found);
        return reinterpret_cast<void *>(&kri_test::named_buffer_storage);
    }
    return found;
}
