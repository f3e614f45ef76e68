// The final image: one capture layer of the current simulation frame rendered at an output size
// into a 2D chain the caller owns, for the export and the capture preview. Unlike the viewport it
// uses the full raymarch programs for the lighting components and the data layers, never the
// checkerboard or the raymarch accelerator, and can turn its result into straight alpha.
//
// Within one call the image moves between the target's slots +0, +1 and +2: the background into
// +1, the shapes from +1 into +0, the volume from +0 into +1, post-processing back into +0 (the
// straight-alpha passes exchange slots 0 and 1 by index). The six-point layers are rendered by
// `render_six_point_lighting`, never here.
//
// Main thread only, with the programs built, after `do_simulation` stepped the frame. The caller
// sets `render_size` to the image size and resizes the bloom, `Render_Opaque` and SOIT textures
// to it before the call. The raymarch block, the flames' scattering and the post-processing
// bloom intensity have their entry values again when the call returns.
#pragma once

#include "fumoraxy2/simulator/shader_programs.h"
#include "fumoraxy2/simulator/simulator_render_lighting.h"
#include "fumoraxy2/simulator/simulator_render_shapes.h"
#include "fumoraxy2/simulator/types_structs.h"

#include <array>

namespace fumoraxy_simulator {

struct Context;
struct Texture_Swap_Chain;

// What a capture type renders, given the capture's shape setting.
struct Capture_Settings {
    Render_Layer render_layer = Render_Layer::Render_Combined;
    bool lightweight = false;  // the LW volume programs (only the combined layers need no more)
    Lighting_Options lighting{};  // the five skip / no-scatter options
    bool shapes_always_drawn = false;
    bool shapes_only = false;  // no hybrid path, particles do not start the shape raymarch
    Shape_Shading shape_family = Shape_Shading::Lit;
    f32 shape_emissive = 0;
    f32 shape_scattering = 0;
};
// False for the six-point types, which have no row.
[[nodiscard]] bool capture_settings(Capture_Type type, Shape_Rendering_Mode shapes, Capture_Settings *out);

// Render_Viewport to Temperature: the types that may take the hybrid path.
bool capture_is_volume(Capture_Type type);
// Depth, Motion_Vector, Gradient_Normal_Map, Albedo, Smoke_Mask, Flames_Mask, Temperature: never
// post-processed nor made straight alpha.
bool capture_is_data_layer(Capture_Type type);

// The `do_render_geometry` flags of a capture type; `holdout`: the shapes are a holdout.
u8 capture_geometry_flags(Capture_Type type, Shape_Rendering_Mode shapes, bool holdout, f32 shape_scattering);

// Whether render_image post-processes a capture of that type (bloom and the display transform,
// through the extra render-sized chain): not for a linear output, only for the images of the
// volume and of the shapes.
bool capture_post_processes(Capture_Type type, bool linear_output);

// "Export: Render Image": the capture into the current slot (+0) of `target`, a 2D chain of at
// least three slots, at least `size`, whose current slot is slot 0. `straight alpha` blend mode
// unmultiplies, defringes, fills the transparent pixels with `background` and spreads the edge
// colours into them (except for Render_Viewport and the data layers); `linear_output` skips
// post-processing. `float_size` and `pixel_offset` go to the raymarch and the post-processing.
// Nothing is rendered, silently, when the camera is not finite; a shape stack too deep for any
// shape program stops after the geometry pass. A six-point type is a programming error.
void render_image(Context *ctx, Texture_Swap_Chain *target, Capture_Type capture_type, Blend_Mode blend_mode,
                  std::array<f32, 3> background, bool linear_output, Emissive_Alpha_Mode emissive_alpha_mode,
                  std::array<i32, 2> size, std::array<f32, 2> float_size, std::array<f32, 2> pixel_offset);

}  // namespace fumoraxy_simulator
