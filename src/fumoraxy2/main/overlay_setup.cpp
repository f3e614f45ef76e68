// The viewport overlay of the program: its set-up after the viewport textures (the
// accumulation program, then the gizmo geometry, the gizmo programs, the upload and the vertex
// array), the four
// overlay passes of the step, and its release at shutdown.
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/step_internal.h"

#include "core/format.h"
#include "fumoraxy2/overlay/overlay.h"
#include "fumoraxy2/overlay_passes/overlay_passes.h"
#include "fumoraxy2/setup/simulation_setup.h"

namespace main {

overlay::Context overlay_context;
overlay_passes::Context overlay_passes_context;

void create_overlay() {
    // The passes' accumulation program comes with their targets, before the gizmos.
    volume_viewer.overlay_accum_program = overlay_passes::create_overlay_passes(
        &overlay_passes_context, {.framebuffer = volume_viewer.framebuffer,
                                  .pass_texture = &volume_viewer.viewport_texture,
                                  .accum_texture = &volume_viewer.overlay_texture,
                                  .depth_texture = &volume_viewer.depth_texture});
    std::vector<overlay::Line_Vertex> lines;
    overlay::Error e = overlay::build_shape_vertices(&overlay_context, &lines);
    if (e == overlay::Error::None) {
        overlay::create_overlay_programs(&overlay_context);
        e = overlay::upload_shape_buffers(&overlay_context, lines);
    }
    if (e != overlay::Error::None)
        show_fatal_error("Start-up", core::format("the viewport overlay could not be set up: %s", overlay::error_message(e)),
                         core::Source_Location::current());
    overlay_target_size = {volume_viewer.overlay_texture.width, volume_viewer.overlay_texture.height};
}

void render_overlay_step(f64 ui_scale) {
    const kui::Rect &r = app.viewport_marker.rect;
    overlay_passes::render_overlay_passes(&overlay_passes_context, &overlay_context, {(f64)r.x, (f64)r.y, (f64)r.w, (f64)r.h}, ui_scale);
}

void destroy_overlay() {
    overlay_passes::destroy_overlay_passes(&overlay_passes_context);
    overlay::destroy_overlay_programs(&overlay_context);
    overlay::destroy_shape_buffers(&overlay_context);
    volume_viewer.overlay_accum_program = 0;
}

}  // namespace main
