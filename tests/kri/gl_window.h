// A hidden SDL window that an OpenGL context can be made on.
#pragma once

#include <string>

struct SDL_Window;

namespace kri_test {

SDL_Window *open_gl_window(int width, int height, std::string *error);
void close_gl_window(SDL_Window *window);

}  // namespace kri_test
