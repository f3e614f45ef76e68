/*
 * Renders one viewport or export capture into slot 0 of a three-slot texture chain, from lighting
 * through shapes, volume and particles to post-processing. A constant table holds a row per
 * capture type with its layer, light switches and shape shading; `capture_settings` reads it, and
 * the small predicates after it sort the types into groups that steer the branches of
 * `render_image`. The image moves between the slots as it grows: background into 1, shapes from 1
 * to 0, volume from 0 to 1, the closing passes back to 0, so a step that is moved changes what the
 * next one reads. The passes take much of their input from shared uniforms in the simulation
 * context, which `render_image` overwrites and partly puts back at its end.
 */
#include "fumoraxy2/simulator/simulator_render_image.h"

#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/render_backplate.h"
#include "fumoraxy2/simulator/simulator_render_particles.h"
#include "fumoraxy2/simulator/simulator_render_post.h"
#include "fumoraxy2/simulator/simulator_render_raymarch.h"
#include "fumoraxy2/simulator/simulator_render_viewport.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "fumoraxy2/simulator/utility_passes.h"
#include "gl/gl.h"

#include <algorithm>

namespace fumoraxy_simulator {

namespace {

using C = Capture_Type;
using N = Texture_Name;
using P = Program_Type;

// One row of the capture table. `family` -1 takes the family from the shape setting.
struct Capture_Row {
    Render_Layer layer;
    bool lw;
    // A 1 takes that contribution out of the `Lighting_Options` handed to
    // `do_lighting_and_scattering`. Direct_Light has 1, 0, 1, 1, 1, which leaves the key lights as
    // the one contribution not switched off here.
    bool skip_ambient, skip_key_lights, no_flames_scatter, no_shapes_emissive, no_particles_scatter;
    // `always` draws the shapes even when the shape setting is Ignore, and also sets
    // `composite_background` for the volume raymarch. `only` is set from Shapes_All onwards,
    // always together with `always`.
    bool always, only;
    // Values from 0 up are cast straight to `Shape_Shading`, so renumbering that enum changes
    // which shader family these rows pick.
    i32 family;
    // Weights of the shapes' own emission and scattering in the shape raymarch. A scattering of 0
    // also raises `geometry_flag_no_scattering` for the mesh geometry.
    f32 emissive, scattering;
};

using L = Render_Layer;
constexpr i32 setting = -1;
// Indexed by the numeric value of the capture type, so the row order must follow the enum. The
// empty rows keep the later ones at their index; `capture_settings` turns those types away before
// it reads a row.
constexpr Capture_Row capture_rows[] = {
    {L::Render_Combined, true, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1},             // Render_Viewport
    {L::Render_Combined, true, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},             // Render_All
    {L::Render_Combined, false, 0, 0, 0, 0, 1, 0, 0, setting, 0, 0},      // Smoke
    {L::Render_Emissive_Scattering, false, 1, 1, 0, 0, 0, 0, 0, setting, 1, 1},
    {L::Render_Emissive, false, 1, 1, 1, 1, 1, 0, 0, setting, 1, 0},
    {L::Render_Scattering, false, 1, 1, 0, 0, 0, 0, 0, setting, 0, 1},
    {L::Render_Key, false, 1, 0, 1, 1, 1, 0, 0, setting, 0, 0},           // Direct_Light
    {L::Render_Ambient, false, 0, 1, 1, 1, 1, 0, 0, setting, 0, 0},       // Ambient_Light
    {L::Render_Alpha, false, 0, 0, 0, 0, 0, 0, 0, setting, 0, 0},
    {L::Depth, false, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0},
    {L::Motion_Vector, false, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0},
    {}, {}, {},                                                           // the six-point types
    {L::Derivative_Normal, false, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0},          // Gradient_Normal_Map
    {L::Albedo, false, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {L::Smoke_mask, false, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0},
    {L::Flames_mask, false, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0},
    {L::Temperature, false, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0},
    {L::Shapes_Combined, true, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1},             // Shapes_All
    {L::Shapes_Key, true, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0},
    {L::Shapes_Ambient, true, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0},
    {L::Shapes_Emissive, true, 1, 1, 1, 0, 0, 1, 1, 0, 1, 1},
    {L::Shapes_Scattering, true, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1},
    {L::Shapes_Emissive_Scattering, true, 1, 1, 0, 0, 0, 1, 1, 0, 1, 1},
    {L::Shapes_Shadow_RGB, false, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0},
    {L::Shapes_Alpha, false, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0},
};
// Catches a missing or surplus row, but not two exchanged ones: it only ties the 27 rows to
// Shapes_Alpha having the value 26.
static_assert(std::size(capture_rows) == usize(C::Shapes_Alpha) + 1, "one row per capture type");

bool is_six_point(C type) { return type == C::Sixpoint_TLR || type == C::Sixpoint_BBF || type == C::Sixpoint_Normal_Map; }

// Both ends are included and the test is on the enum's numeric order, so a type inserted between
// two others joins each group whose range spans that place.
bool in_range(C type, C first, C last) { return u8(type) >= u8(first) && u8(type) <= u8(last); }

Texture_Swap_Chain &chain(Context *ctx, N name) { return ctx->textures[usize(name)]; }

// Image stores are not visible to later reads by themselves. Both bits are needed because the next
// pass may read the slot through a texture unit or through an image unit.
void image_barrier() { gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT); }

// One pass of the final chain over `size`: texture unit 0 reads slot `read`, image unit 0 writes
// slot `write` (the same slot for the passes in place).
void final_pass(Context *ctx, P program, const Texture_Swap_Chain &target, u32 read, u32 write,
                std::array<i32, 2> size) {
    // Without a program the written slot keeps its old contents, so a pass in place simply lets
    // the image through unchanged.
    if (program_handle(*ctx, program) == 0) return;
    // When `read` equals `write`, one texture is both source and destination. An invocation can
    // then rely only on its own texel, as others may already have been overwritten.
    bind_texture_chain(ctx, target, 0, read);
    bind_image_texture_chain(ctx, target, 0, write, Image_Access::Write_Only);
    set_uniform_ivec2(ctx, program, "size", size[0], size[1]);
    // The lower limit of 1 also matters for the conversion: a negative size cast to u32 would ask
    // for billions of pixels.
    dispatch_compute(ctx, program, u32(std::max(size[0], 1)), u32(std::max(size[1], 1)), 0);
    image_barrier();
}

// Four Defringe or 32 Solidify iterations: each reads slot 0 into slot 1, then slots 0 and 1
// exchange, so the result is back in slot 0.
void iterate_pass(Context *ctx, P program, Texture_Swap_Chain *target, std::array<i32, 2> size, u32 iterations) {
    // The exchange happens even when `final_pass` returned early for want of a program. The
    // callers pass 4 and 32, both even, so the untouched image still ends in slot 0; an odd count
    // would leave slot 1's contents there.
    for (u32 i = 0; i < iterations; ++i) {
        final_pass(ctx, program, *target, 0, 1, size);
        swap_texture_chain_handles(target, target, 1);
    }
}

// Premultiplied to straight alpha on slot 0: unmultiply, defringe, the background colour under
// the transparent pixels, the edge colours spread into them, gamma compression.
void straight_alpha_chain(Context *ctx, Texture_Swap_Chain *target, Emissive_Alpha_Mode emissive_alpha_mode,
                          std::array<f32, 3> background, std::array<i32, 2> size) {
    const Gpu_Section section("Render: Straight Alpha Postproc");
    {
        const Gpu_Section pass("Unmultiply Alpha");
        // Decompressing here puts the passes up to Gamma Compress on decompressed colours. The two
        // belong together: dropping one of them would leave the result with the wrong gamma.
        set_uniform_bool(ctx, P::Unmultiply_Alpha, "gamma_decompress", true);
        set_uniform_int(ctx, P::Unmultiply_Alpha, "emissive_alpha_mode", i32(emissive_alpha_mode));
        final_pass(ctx, P::Unmultiply_Alpha, *target, 0, 0, size);
    }
    {
        const Gpu_Section pass("Defringe");
        iterate_pass(ctx, P::Defringe, target, size, 4);
    }
    {
        const Gpu_Section pass("Fill Background");
        // Must come before Solidify, which then spreads the edge colours over this fill; in the
        // other order the fill would replace the spread colours.
        set_uniform_vec3(ctx, P::Render_Backcolor, "color", background[0], background[1], background[2]);
        final_pass(ctx, P::Render_Backcolor, *target, 0, 0, size);
    }
    {
        const Gpu_Section pass("Solidify");
        iterate_pass(ctx, P::Solidify, target, size, 32);
    }
    {
        const Gpu_Section pass("Gamma Compress");
        final_pass(ctx, P::Gamma_Compress, *target, 0, 0, size);
    }
}

// The shapes shadow image: the occlusion of the shapes (white shapes on a white ground under the
// lights' shadows) in slot 1, composed with the colour image in slot 0 into slot 0.
void shapes_shadow_pass(Context *ctx, Texture_Swap_Chain *target, const Capture_Settings &settings,
                        bool shapes_shown, std::array<i32, 2> size) {
    Simulation_Context &sim = ctx->sim_ctx;
    // A copy, so the settings of the capture stay as they were. The lighting is computed anew
    // here, which is why this pass runs only after the colour image in slot 0 has been lit and
    // finished.
    Lighting_Options lighting = settings.lighting;
    lighting.occlusion_cache = true;
    do_lighting_and_scattering(ctx, lighting);
    // Written to the shared raymarch block; `restore` in `render_image` takes it back.
    sim.uniforms_raymarch.show_shapes = shapes_shown;
    do_raymarch_ground(ctx, *target, 1, 1, false,
                       sim.capture_data.ground_receives_shadows ? Ground_Shadow_Pass::Shadow_Amount
                                                                : Ground_Shadow_Pass::Transparent);
    bool geometry_drawn = false;
    do_render_geometry(ctx, geometry_flag_volumetric_shading | geometry_flag_lighting | geometry_flag_occlusion_b,
                       &geometry_drawn);
    do_preraymarch_sdf(ctx);
    Raymarch_Sdf_Params sdf;
    // Reading and writing slot 1 puts the shapes over the ground just drawn there and keeps the
    // colour image in slot 0 intact until the composition.
    sdf.read_offset = 1;
    sdf.write_offset = 1;
    sdf.emissive_weight = settings.shape_emissive;
    sdf.scattering_weight = settings.shape_scattering;
    sdf.mix_geometry = true;
    do_raymarch_sdf(ctx, P::Raytrace_Raymarch_SDF_L0_16, *target, sdf);

    const Gpu_Section section("Render: Compose Shadow RGB");
    const P p = P::Compose_Shadow_RGB;
    if (program_handle(*ctx, p) == 0) return;
    // The units run opposite to the slots: unit 0 takes the occlusion from slot 1, unit 1 the
    // colour from slot 0. Slot 0 is also the output, so the colour is replaced in place.
    bind_texture_chain(ctx, *target, 0, 1);
    bind_texture_chain(ctx, *target, 1, 0);
    bind_image_texture_chain(ctx, *target, 0, 0, Image_Access::Write_Only);
    dispatch_compute(ctx, p, u32(std::max(size[0], 1)), u32(std::max(size[1], 1)), 0);
    image_barrier();
}

}  // namespace

// Returns false for the six-point types and for values past the table, checked before the row is
// indexed; `*out` is then left untouched. Emissive under Regular_lit, for example, yields the Lit
// family with emissive 1 and scattering 0.
bool capture_settings(Capture_Type type, Shape_Rendering_Mode shapes, Capture_Settings *out) {
    if (is_six_point(type) || u8(type) >= std::size(capture_rows)) return false;
    const Capture_Row &row = capture_rows[u8(type)];
    Capture_Settings s;
    s.render_layer = row.layer;
    s.lightweight = row.lw;
    s.lighting.skip_ambient = row.skip_ambient;
    s.lighting.skip_key_lights = row.skip_key_lights;
    s.lighting.no_flames_scatter = row.no_flames_scatter;
    s.lighting.no_shapes_emissive = row.no_shapes_emissive;
    s.lighting.no_particles_scatter = row.no_particles_scatter;
    s.shapes_always_drawn = row.always;
    s.shapes_only = row.only;
    // Modes other than the two named ones, such as Holdout and Ignore, fall through to Black.
    if (row.family == setting) {
        s.shape_family = shapes == Shape_Rendering_Mode::Regular_lit     ? Shape_Shading::Lit
                         : shapes == Shape_Rendering_Mode::Regular_unlit ? Shape_Shading::Unlit
                                                                          : Shape_Shading::Black;
    } else {
        s.shape_family = Shape_Shading(row.family);
    }
    s.shape_emissive = row.emissive;
    s.shape_scattering = row.scattering;
    *out = s;
    return true;
}

bool capture_is_volume(Capture_Type type) { return in_range(type, C::Render_Viewport, C::Temperature); }

// Alpha is not a data layer, and the six-point types are left out because the range starts only at
// Gradient_Normal_Map.
bool capture_is_data_layer(Capture_Type type) {
    return type == C::Depth || type == C::Motion_Vector || in_range(type, C::Gradient_Normal_Map, C::Temperature);
}

// Builds the flags by independent tests, so several can apply at once. Shapes_Direct_Light with
// Regular_lit, no holdout and scattering 0 gets lighting, dark_outside and no_scattering, but no
// volumetric shading because it is one of the lit exceptions.
u8 capture_geometry_flags(Capture_Type type, Shape_Rendering_Mode shapes, bool holdout, f32 shape_scattering) {
    const bool lit = shapes == Shape_Rendering_Mode::Regular_lit;
    const bool lit_exception =
        lit && (type == C::Render_All || type == C::Direct_Light || type == C::Shapes_All || type == C::Shapes_Direct_Light);
    u8 flags = 0;
    if (type != C::Render_Viewport && type != C::Smoke && !capture_is_data_layer(type) && !lit_exception)
        flags |= geometry_flag_volumetric_shading;
    // Black shapes and holdouts share the flat unlit path in the combined and light-component
    // captures. The two emissive captures take that path whatever the shape mode is.
    const bool darkened = shapes == Shape_Rendering_Mode::Regular_black || holdout;
    if (type == C::Emissive || type == C::Shapes_Emissive ||
        (darkened && (type == C::Render_All || in_range(type, C::Emissive_Scattering, C::Ambient_Light))))
        flags |= geometry_flag_flat_albedo_unlit;
    if (shapes != Shape_Rendering_Mode::Regular_unlit || type == C::Render_Viewport) flags |= geometry_flag_lighting;
    if (type == C::Shapes_Shadow_RGB) flags |= geometry_flag_occlusion_b;
    if (type == C::Shapes_Emissive) flags |= geometry_flag_flat_albedo;
    if (in_range(type, C::Shapes_Direct_Light, C::Shapes_Emissive_Scattering)) flags |= geometry_flag_dark_outside;
    // An exact comparison is enough because the weight comes from the table as a literal 0 or 1.
    if (shape_scattering == 0) flags |= geometry_flag_no_scattering;
    return flags;
}

// The two ranges leave out the data layers, whose values are measurements and not colours. Linear
// output turns post-processing off for every type.
bool capture_post_processes(Capture_Type type, bool linear_output) {
    using C = Capture_Type;
    return !linear_output &&
           (in_range(type, C::Render_Viewport, C::Alpha) || in_range(type, C::Shapes_All, C::Shapes_Alpha));
}

// `target` needs slots 0 to 2, since 1 and 2 serve as work space and the result ends in 0. `size`
// drives the dispatches over whole pixels, while `float_size` and `pixel_offset` go to the volume
// raymarch and the post-processing. On a camera that is not finite the function returns before it
// touches the target.
void render_image(Context *ctx, Texture_Swap_Chain *target, Capture_Type capture_type, Blend_Mode blend_mode,
                  std::array<f32, 3> background, bool linear_output, Emissive_Alpha_Mode emissive_alpha_mode,
                  std::array<i32, 2> size, std::array<f32, 2> float_size, std::array<f32, 2> pixel_offset) {
    Simulation_Context &sim = ctx->sim_ctx;
    // 1. A camera that is not finite renders nothing.
    if (!raymarch_camera_is_valid(sim.uniforms_raymarch)) return;

    // 2. The capture's settings.
    const Gpu_Section section("Export: Render Image");
    // A reference into the shared context, so each assignment through it is seen at once by the
    // passes called below.
    Uniforms_Raymarch &raymarch = sim.uniforms_raymarch;
    raymarch.show_bbox = false;
    Capture_Settings settings;
    if (!capture_settings(capture_type, sim.capture_data.shapes_rendering, &settings))
        core::panic("unreachable", "the six-point captures are rendered by render_six_point_lighting");
    raymarch.render_layer = settings.render_layer;
    const Capture_Data &capture = sim.capture_data;
    const Shape_Rendering_Mode shapes = capture.shapes_rendering;
    const GPU_Particles_Context &gpu_particles = ctx->gpu_particles_ctx;
    const bool has_particles = sim.particles_data.has_particles;
    // The volume test admits no shapes-only row, so `particles` is true whenever `hybrid` is.
    // Without compacted particles the ordinary path is used. In hybrid mode the background is not
    // drawn in step 6 but merged in at step 12.
    const bool hybrid = has_particles &&
                        sim.particles_data.main_rendering_mode == Main_Rendering_Mode::Hybrid_Experimental &&
                        capture_is_volume(capture_type) && gpu_particles.compact_particle_count != 0;
    // Where this is true, the shapes get a `shape_alpha` of 0 in the volume raymarch and the flat
    // unlit path for their geometry.
    const bool holdout =
        capture_type != C::Render_Viewport && capture_type != C::Shapes_Shadow_RGB && shapes == Shape_Rendering_Mode::Holdout;
    const bool particles = has_particles && !settings.shapes_only;
    const bool shapes_shown = settings.shapes_always_drawn || shapes != Shape_Rendering_Mode::Ignore;
    const bool alpha_only = capture_type == C::Alpha || capture_type == C::Shapes_Alpha;
    const bool post = capture_post_processes(capture_type, linear_output);
    // Stays 0 for captures other than the two alpha ones, so the user's inversion settings cannot
    // reach a colour image.
    const f32 invert = capture_type == C::Alpha          ? (capture.invert_render_alpha ? 1.0f : 0.0f)
                       : capture_type == C::Shapes_Alpha ? (capture.invert_shapes_alpha ? 1.0f : 0.0f)
                                                         : 0.0f;
    const bool fxaa = sim.export_SDF_aa == SDF_Aa_Mode::FXAA;
    const i64 backplate_frames = shown_backplate_frames(ctx);

    // 3. What the call changes and gives back: the raymarch block, the flames' scattering and
    // the bloom intensity of the post-processing (a later Render_Viewport layer keeps its bloom).
    const Uniforms_Raymarch saved_raymarch = raymarch;
    const f32 saved_flames = sim.flames_contribution_to_scattering;
    const f32 saved_bloom = sim.uniforms_postprocess.bloom_intensity;
    // Each return below this point has to call it first, as the one for a too deep shape stack
    // does.
    const auto restore = [&] {
        sim.uniforms_raymarch = saved_raymarch;
        sim.flames_contribution_to_scattering = saved_flames;
        sim.uniforms_postprocess.bloom_intensity = saved_bloom;
    };
    // Flames and fuel are taken out of the raymarch and of the scattering, so only smoke is left.
    // This has to precede the lighting, which would otherwise still carry the flames' light.
    if (capture_type == C::Smoke) {
        raymarch.element_flames_level = 0;
        raymarch.element_fuel_level = 0;
        sim.flames_contribution_to_scattering = 0;
    }
    raymarch.checkerboard_rendering = false;
    raymarch.raymarch_accelerator = false;
    raymarch.raymarch_accelerator_mip = sim.raymarch_accelerator_mip;
    // Off during lighting and background; step 8 sets it to `shapes_shown` before the shape
    // raymarch.
    raymarch.show_shapes = false;

    // 4. Lighting.
    if (has_particles) do_GPU_particles_lighting(ctx, capture_type);
    Lighting_Options lighting = settings.lighting;
    lighting.shapes_emissive_only = capture_type == C::Shapes_Emissive;
    do_lighting_and_scattering(ctx, lighting);
    if (has_particles) do_GPU_particles_lighting(ctx, capture_type);

    // 5. Cleared images.
    {
        const Gpu_Section clear("Render: Clear background");
        clear_texture_chain(chain(ctx, N::Render), 0);
        // Clears the work slots as well as the result, so nothing of an earlier capture shows
        // through where a later step writes nothing.
        for (u32 k = 0; k < 3; ++k) clear_texture_chain(*target, k);
    }

    // 6. The background into +1.
    if (!hybrid) render_capture_background(ctx, capture_type, *target, 1, backplate_frames);

    // 7. Geometry into Render_Opaque.
    bool geometry_drawn = false;
    if (shapes_shown)
        do_render_geometry(ctx, capture_geometry_flags(capture_type, shapes, holdout, settings.shape_scattering),
                           &geometry_drawn);

    // 8. The shapes from +1 into +0; no shape program fits a deeper stack.
    if (shapes_shown || particles) {
        raymarch.show_shapes = shapes_shown;
        do_preraymarch_sdf(ctx);
        u32 variant = 0;
        // On this return the shape raymarch has not run, so no image has been composed into slot 0
        // since it was cleared.
        if (!shape_stack_variant(sim, &variant)) {
            restore();
            return;
        }
        Raymarch_Sdf_Params sdf;
        sdf.read_offset = 1;
        sdf.write_offset = 0;
        sdf.emissive_weight = settings.shape_emissive;
        sdf.scattering_weight = settings.shape_scattering;
        // Only true when step 7 really drew geometry, so `Render_Opaque` is not mixed in
        // otherwise.
        sdf.mix_geometry = geometry_drawn;
        sdf.white_shapes = capture_type == C::Shapes_Shadow_RGB;
        do_raymarch_sdf(ctx, shape_raymarch_program(settings.shape_family, variant), *target, sdf);
    }

    // 9. The volume raymarch's per-layer values: from +0 into +1.
    Raymarch_Volume_Params volume;
    if (capture_is_volume(capture_type)) {
        volume.show_volumetric = 1;
        volume.shape_alpha = holdout ? 0.0f : 1.0f;
        volume.volumetric_mask_rgb = 1;
        volume.volumetric_mask_a = 0;
    } else {
        volume.show_volumetric = 0;
        volume.shape_alpha = 1;
        // Three cases for the shapes-only captures: No_masking gives 0 for colour and 0 for alpha,
        // Mask_RGBA gives 1 and 1, and any other mode gives 1 and 0, so the volume masks the
        // colour but not the alpha.
        volume.volumetric_mask_rgb = capture.shapes_masking == Shape_Masking_Mode::No_masking ? 0.0f : 1.0f;
        volume.volumetric_mask_a = capture.shapes_masking == Shape_Masking_Mode::Mask_RGBA ? 1.0f : 0.0f;
    }
    volume.composite_background = settings.shapes_always_drawn ? 1.0f : 0.0f;
    volume.invert_alpha = invert;
    volume.default_background = {0, 0, 0, 0};
    volume.show_masking = sim.debug_data.show_masking;
    volume.six_points_black_background = false;
    volume.image_size = float_size;
    volume.camera_pixel_offset = pixel_offset;
    volume.read_offset = 0;
    volume.write_offset = 1;
    const Program_Type volume_program = export_raymarch_program(sim.simulation_mode, hybrid, settings.lightweight);

    Particles_Render_Params particle_params;
    particle_params.capture_type = capture_type;
    particle_params.export_render = true;
    particle_params.force_high_quality = true;
    particle_params.show_shapes = settings.shapes_always_drawn;
    Texture_Swap_Chain &render_particles = chain(ctx, N::Render_Particles);

    // 10. Hybrid: the volume's opacity record, then the particles into Render_Particles.
    if (particles && hybrid) {
        ctx->gpu_particles_ctx.soit_cooldown = 10;
        // A copy, because step 11 still needs `volume` with the settings of a real render. This
        // run has rendering disabled and only prepares the opacity that the particle pass uses
        // next, so it must come first.
        Raymarch_Volume_Params exchange = volume;
        exchange.enable_rendering = false;
        exchange.lowres_soit = false;
        exchange.volume_and_particles = true;
        do_raymarch_volume(ctx, volume_program, *target, exchange);
        Particles_Render_Params p = particle_params;
        p.source_offset = 0;
        p.target_offset = 0;
        p.soit = true;
        p.soit_occluded = capture.volume_occludes_particles;
        p.render_volume = capture.volume_rendered;
        p.render_particles = capture.particles_rendered;
        do_render_translucent_particles(ctx, *target, render_particles, p);
    }

    // 11. The volume.
    if (capture.volume_rendered) {
        volume.enable_rendering = true;
        volume.lowres_soit = false;
        // Couples the volume to the particles only when they are to occlude it; hybrid mode alone
        // is not enough.
        volume.volume_and_particles = hybrid && capture.particles_occlude_volume;
        do_raymarch_volume(ctx, volume_program, *target, volume);
    }

    // 12. The particles with the volume.
    if (particles && hybrid) {
        do_GPU_particles_merge(ctx, true, *target, *target, 1, 1);
        // `Render_Particles` is used twice. The particles have been merged into slot 1 by now, so
        // it can be cleared and filled with the background, which the second merge then combines
        // with the same slot. Clearing it before the first merge would lose the particles.
        clear_texture_chain(render_particles, 0);
        render_capture_background(ctx, capture_type, render_particles, 0, backplate_frames);
        do_GPU_particles_merge(ctx, false, *target, *target, 1, 1);
    } else if (has_particles) {
        Particles_Render_Params p = particle_params;
        p.source_offset = 0;
        p.target_offset = 1;
        p.soit = false;
        do_render_translucent_particles(ctx, *target, *target, p);
    }

    // 13. Motion vectors: the border passes leave the image in +2.
    u32 result = 1;
    // `result` names the slot that holds the finished image: 1, or 2 for motion vectors. The
    // post-processing branch can use slot 1 directly because motion vectors never enter it.
    if (capture_type == C::Motion_Vector) {
        const u32 ks[] = {0, 1, 0, 1};
        for (u32 k : ks)
            do_expand_borders(ctx, *target, P::Expand_Borders, k, capture.outer_blur_radius, capture.inner_blur_radius,
                              size);
        do_expand_borders(ctx, *target, P::Expand_Borders2, 0, capture.outer_blur_radius, capture.inner_blur_radius,
                          size);
        result = 2;
    }

    if (!post) {
        // 14. Data layers and linear output: no post-processing.
        if (alpha_only) {
            do_raymarch_sdf_postprocess(ctx, *target, 1, 0, fxaa, false);
        } else if (program_handle(*ctx, P::Copy) != 0) {
            // For a Render_Viewport capture with linear output this copy is what brings the image
            // to slot 0, since the shape pass near the end skips that type.
            bind_texture_chain(ctx, *target, 0, result);
            bind_image_texture_chain(ctx, *target, 0, 0, Image_Access::Write_Only);
            dispatch_compute(ctx, P::Copy, u32(std::max(size[0], 1)), u32(std::max(size[1], 1)), 1);
            image_barrier();
        }
    } else {
        // 15.1 Bloom (the viewport layer only) and post-processing from +1 into +0.
        if (capture_type != C::Render_Viewport) sim.uniforms_postprocess.bloom_intensity = 0;
        // Follows the render size of the context, not `size`, and never falls below 4 per side: a
        // 2 × 900 render gets a 4 × 900 texture.
        const i32 extra_w = std::max<i32>(i32(sim.render_size[0]), 4);
        const i32 extra_h = std::max<i32>(i32(sim.render_size[1]), 4);
        (void)texture_change_size(ctx, N::Render_Extra, extra_w, extra_h, 0);
        do_bloom(ctx, *target, 1);
        sim.uniforms_postprocess.checkerboard_rendering = false;
        do_raymarch_postprocess(ctx, *target, 1, *target, float_size, pixel_offset, false);

        // 15.2 The shapes shadow image.
        if (capture_type == C::Shapes_Shadow_RGB) shapes_shadow_pass(ctx, target, settings, shapes_shown, size);

        // 15.3 Shape anti-aliasing, stylisation, secondary post-processing back into +0.
        do_raymarch_sdf_postprocess(ctx, *target, 0, 1, fxaa, capture_type == C::Shapes_Shadow_RGB);
        do_raymarch_postprocess_extra(ctx, *target, chain(ctx, N::Render_Extra));
        do_raymarch_postprocess_secondary(ctx, *target, false);

        // 15.4 Straight alpha.
        if (blend_mode == Blend_Mode::Straight_Alpha && capture_type != C::Render_Viewport)
            straight_alpha_chain(ctx, target, emissive_alpha_mode, background, size);
    }

    // 15. The alpha layers as grey; the backplate under the viewport layer.
    if (alpha_only) {
        const Gpu_Section pass("Render: Alpha Only");
        set_uniform_float(ctx, P::Alpha_Only, "invert_alpha", invert);
        // Runs after either branch, as both leave the alpha capture in slot 0, and converts it in
        // place.
        final_pass(ctx, P::Alpha_Only, *target, 0, 0, size);
    } else if (capture_type == C::Render_Viewport) {
        // Drawn last, so the backplate itself goes through neither bloom nor the other
        // post-processing passes.
        if (sim.backplate.active && backplate_frames >= 1) backplate_render(ctx, target);
    }
    // Gives the captures without post-processing their shape anti-aliasing. Alpha captures already
    // had this pass in step 14, and repeating it from `result` would overwrite the grey image in
    // slot 0.
    if (!post && !alpha_only && capture_type != C::Render_Viewport)
        do_raymarch_sdf_postprocess(ctx, *target, result, 0, fxaa, false);

    // 16. The entry values back.
    restore();
}

}  // namespace fumoraxy_simulator
