/*
 * Gives `gl::load` its entry point lookup by forwarding to SDL.
 */
#include "gl/gl.h"

#include <SDL.h>

namespace gl {

void *sdl_get_proc_address(const char *name) { return SDL_GL_GetProcAddress(name); }

}  // namespace gl
