// ui_shader_view: a widget that runs one of the simulator's compute programs every frame into
// an RGBA8 texture of its own and shows it, flipped to screen orientation, over a transparency
// checkerboard. The noise previews of the parameter panel use it.
//
// The texture lives in the widget's toolkit state (one per widget identity) and is made again
// only when the requested size changes; the state's finalizer frees it when the toolkit context
// is destroyed. The picture is queued before the dispatch, but the draw list is rendered at the
// end of the frame, so the frame shows what its own dispatch wrote.
//
// Main thread, inside the UI frame, with the GL context current.
#pragma once

#include "fumoraxy2/simulator/simulator.h"
#include "kui/kui.h"

#include <string_view>

namespace main {

using core::f64;
using core::i32;

// Toolkit state: zero-filled on first use, never constructed or destructed.
struct Shader_View_State {
    i32 width;   // the texture's size in pixels, as the caller gave it (not scaled, magnitude)
    i32 height;
    kui_renderer::Texture *texture;  // null until first made
};

// Frees the state's texture through the renderer's back end.
void shader_view_finalizer(kui::Context *ctx, void *state);

// Runs `program` (a compute program writing image unit 0, RGBA8, and reading the curve array
// on texture unit 0) over a width × height texture and draws it in the next layout cell, sized
// by the unit rule. `width` and `height` must be pixel units. `parameters`: ten values for the
// uniforms "p0" to "p9"; `time` goes to "time_in_seconds".
void shader_view_widget(kui::Context *ctx, std::string_view label, kui::Unit width, kui::Unit height,
                        fumoraxy_simulator::Program_Type program, fumoraxy_simulator::Context *simulator, f64 time,
                        const f64 *parameters);

}  // namespace main
