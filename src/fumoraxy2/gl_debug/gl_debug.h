// gl_debug: debug labels on the simulator's GL objects, so that GL debuggers and the driver's
// debug messages name a texture by what it holds ("FMS Texture: "Velocity" 1") rather than by
// its number.
//
// No state, no init or fini. Call on the thread that owns the GL context, with `gl` loaded.
#pragma once

#include "core/core.h"
#include "core/format.h"

#include <string_view>

namespace gl_debug {

// Gives a texture a debug label. Labels longer than the 255 bytes that every driver takes are
// cut there.
void set_object_label(core::u32 texture, std::string_view label);

// The same with the label formatted from a template ("FMS Texture: %q %d").
template <class... A>
void set_object_label(core::u32 texture, std::string_view format, const A &...args) {
    set_object_label(texture, std::string_view(core::format(format, args...)));
}

}  // namespace gl_debug
