/*
 * Drives the compute passes that draw the sky, the ground plane and the smoke and fire volume into
 * a slot of a render chain. Each pass follows one pattern: return if its program has no handle,
 * bind the textures and the output image, send the uniforms, dispatch, then issue a texture-fetch
 * barrier so the next pass can sample the result. The block `sim.uniforms_raymarch` is the shared
 * input, and passes that need a different value change a copy of it or resend that uniform after
 * the block. The sky has to come before the ground, and both before the volume, because the later
 * passes read the background the earlier ones wrote. The volume pass also turns its switches into
 * `#define` lines for a program variant, so those lines and the uniforms it sends must agree.
 */
#include "fumoraxy2/simulator/simulator_render_raymarch.h"

#include "core/format.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulator_run.h"
#include "fumoraxy2/simulator/simulator_run_colliders.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace fumoraxy_simulator {

namespace {

using N = Texture_Name;

// The enumerator's integer value is the index into `ctx.textures`, so the two must stay in the
// same order. The result is a reference into the context and is only valid as long as that array
// is.
const Texture_Swap_Chain &chain_of(const Context &ctx, Texture_Name name) { return ctx.textures[usize(name)]; }

bool upscaled(const Simulation_Context &sim) { return sim.upscaling != Upscaler_Setting::None; }

// Work groups needed to cover `n` pixels, rounded up: 270 pixels with a local size of 16 give 285
// / 16 = 17 groups, which cover 272. The result is at least 1 even for `n` = 0, so a caller that
// wants no work for an empty image has to test for that itself.
u32 groups(u32 n, u32 local) { return std::max<u32>(1, (n + local - 1) / local); }

// Every rendering mode except `Particles_Experimental` counts as showing the volume. The result
// goes to the pre-raymarch and the volume raymarch alike, and to the variant's defines, so all of
// them follow this one test.
bool volume_is_rendered(const Simulation_Context &sim) {
    return sim.particles_data.main_rendering_mode != Main_Rendering_Mode::Particles_Experimental;
}

void set_vec3(Context *ctx, Program_Type p, std::string_view name, const std::array<f32, 3> &v) {
    set_uniform_vec3(ctx, p, name, v[0], v[1], v[2]);
}

std::array<f32, 3> scaled(const std::array<f32, 3> &v, f32 k) { return {v[0] * k, v[1] * k, v[2] * k}; }

std::array<f32, 3> times(const std::array<f32, 3> &a, const std::array<f32, 3> &b) {
    return {a[0] * b[0], a[1] * b[1], a[2] * b[2]};
}

// Light positions in grid voxels.
std::array<f32, 3> light_position_voxels(const Simulation_Context &sim, const std::array<f32, 3> &position) {
    return world_to_voxels(position, sim.zero_position_in_units, sim.voxel_size);
}

// The uniforms of one light for the ground, as the lighting volume sends them.
void set_ground_light_uniforms(Context *ctx, Program_Type p, const Light_Data &light) {
    // `light_mode` tells the shader which kind of light follows: 0 directional, 1 point, 2 spot, 3
    // ambient. Each branch sends only the uniforms of its own kind, plus `light_inherit_sun`,
    // which all four send.
    const Simulation_Context &sim = ctx->sim_ctx;
    const Skybox_Data &sky = ctx->shading_ctx.skybox_data;
    // Degrees of a full opening angle to radians of its half: a 60 degree cone times pi / 360 is
    // pi / 6, the 30 degrees between the axis and the edge.
    constexpr f32 half_degree = std::numbers::pi_v<f32> / 360.0f;
    if (const auto *d = std::get_if<Directional_Light_Data>(&light)) {
        set_uniform_int(ctx, p, "light_mode", 0);
        set_vec3(ctx, p, "light_color", scaled(d->color, d->intensity));
        set_vec3(ctx, p, "light_dir", light_direction(d->azimuth, d->elevation));
        // A light counts as the sun only when it equals the skybox's sun data byte for byte.
        // Changing a single field in one of the two copies turns it into an ordinary directional
        // light that inherits nothing.
        const bool is_sun = sky.has_sun && std::memcmp(d, &sky.sun_light_data, sizeof(Directional_Light_Data)) == 0;
        // `inherit_sun` is a percentage, so 50 is sent as 0.5.
        set_uniform_float(ctx, p, "light_inherit_sun", is_sun ? d->inherit_sun / 100.0f : 0.0f);
    } else if (const auto *a = std::get_if<Ambient_Light_Data>(&light)) {
        set_uniform_int(ctx, p, "light_mode", 3);
        // Colour times intensity is kept because the occlusion colour below is multiplied by it as
        // well; the intensity then scales the open and the occluded ambient light equally.
        const std::array<f32, 3> c = scaled(a->color, a->light_intensity);
        set_vec3(ctx, p, "ambient_color", c);
        set_uniform_float(ctx, p, "ambient_shadowing", a->shadowing / 100.0f);
        set_vec3(ctx, p, "ambient_occlusion_color", times(c, a->occlusion_color));
        // The ambient light takes its share of the sky colour only when the skybox has a sun and a
        // background style other than `None`; otherwise the share is 0 whatever the light's own
        // setting says.
        const bool inherit = sky.has_sun && sky.background_style != Background_Style::None;
        set_uniform_float(ctx, p, "ambient_inherit_sky", inherit ? a->inherit_sky / 100.0f : 0.0f);
        // Sent although this kind of light has no such setting: uniform values stay in the program
        // between dispatches, so a sun handled earlier in the light list would otherwise leave its
        // share behind for this light. The point and spot branches do the same.
        set_uniform_float(ctx, p, "light_inherit_sun", 0);
    } else if (const auto *pt = std::get_if<Point_Light_Data>(&light)) {
        set_uniform_int(ctx, p, "light_mode", 1);
        set_vec3(ctx, p, "light_position", light_position_voxels(sim, pt->position));
        set_vec3(ctx, p, "light_color", scaled(pt->color, pt->intensity));
        set_uniform_float(ctx, p, "light_bulb_size", pt->bulb_size);
        set_uniform_float(ctx, p, "light_inherit_sun", 0);
    } else if (const auto *s = std::get_if<Spot_Light_Data>(&light)) {
        set_uniform_int(ctx, p, "light_mode", 2);
        set_vec3(ctx, p, "light_position", light_position_voxels(sim, s->position));
        set_vec3(ctx, p, "light_color", scaled(s->color, s->intensity));
        set_uniform_float(ctx, p, "light_bulb_size", s->bulb_size);
        set_uniform_float(ctx, p, "light_cone_ramp", s->penumbra_ramp);
        // Both limits are cosines, so the shader can compare them with a dot product. With a cone
        // of 60 and a penumbra of 20 degrees the outer limit is cos 30 = 0.866 and the inner one
        // cos 20 = 0.940. The `max` keeps a penumbra wider than the cone at angle 0, cosine 1.
        set_uniform_float(ctx, p, "opening_angle", std::cos(s->cone_angle * half_degree));
        set_uniform_float(ctx, p, "opening_angle_pen",
                          std::cos(std::max(s->cone_angle - s->penumbra_angle, 0.0f) * half_degree));
        set_vec3(ctx, p, "light_dir", light_direction(s->azimuth, s->elevation));
        set_uniform_float(ctx, p, "light_inherit_sun", 0);
    }
}

// The "#define" lines of a volume program built for this pass: the switches that stay the same
// over the pass, with the values the pass sets (see types_raymarch.glinc).
std::string raymarch_switch_defines(const Simulation_Context &sim, const Uniforms_Raymarch &b, bool checkerboard,
                                    const Raymarch_Volume_Params &params) {
    // Everything written below repeats a value that `do_raymarch_volume` uses for the same pass. A
    // switch whose rule changes in one place has to change in the other too, or the variant's
    // constant and the uniform would disagree.
    std::string out = "#define RAYMARCH_FIXED_SWITCHES 1\n";
    const auto flag = [&](std::string_view name, bool v) {
        core::format_to(out, "#define FIXED_%s %s\n", name, v ? "true" : "false");
    };
    const auto number = [&](std::string_view name, i64 v) { core::format_to(out, "#define FIXED_%s %d\n", name, v); };
    number("render_layer", i64(b.render_layer));
    // Uses the caller's `checkerboard`, not the field of the block, because the first exchange
    // pass turns the checkerboard off without changing the block.
    flag("checkerboard_rendering", checkerboard);
    flag("raymarch_sharpening", b.raymarch_sharpening);
    flag("raymarch_tricubic", b.raymarch_tricubic);
    flag("raymarch_accelerator", b.raymarch_accelerator);
    flag("show_bbox", b.show_bbox);
    number("channels_swizzling", b.channels_swizzling);
    flag("raymarch_tricubic_smoke", b.raymarch_tricubic_smoke);
    flag("raymarch_tricubic_shadows", b.raymarch_tricubic_shadows);
    flag("raymarch_dithering", b.raymarch_dithering);
    flag("show_shapes", b.show_shapes);
    flag("raymarch_tricubic_ambient", b.raymarch_tricubic_ambient);
    flag("raymarch_accelerator_mip", b.raymarch_accelerator_mip);
    flag("masking_active", b.masking_active);
    flag("ao_active", b.ao_active);
    flag("use_orthographic", b.use_orthographic);
    // Here the switch is only whether sharpening is on at all; its strength still travels as the
    // float uniform `translucency_sharpen`.
    flag("translucency_sharpened", b.translucency_sharpen != 0);
    // Only the two lowest bits go into the define, so flags of 6 are written as `2u`. The
    // `gradient_flags` uniform of the volume pass still carries the whole value. The trailing `u`
    // makes the constant unsigned.
    core::format_to(out, "#define FIXED_gradient_flags %du\n", sim.uniforms_gradients.gradient_flags & 3u);
    number("flames_coloring_source", b.flames_coloring_source);
    number("smoke_coloring_source", b.smoke_coloring_source);
    flag("flames_remap_clamp", b.flames_remap_clamp);
    flag("smoke_remap_by_temp", b.smoke_remap_by_temp);
    flag("render_volume", volume_is_rendered(sim));
    flag("show_masking", params.show_masking);
    flag("enable_fxaa_export", sim.export_SDF_aa == SDF_Aa_Mode::FXAA);
    // Combines the same two settings as the uniform of this name in `do_raymarch_volume`; either
    // one is enough to turn the black background on.
    flag("six_points_black_background",
         params.six_points_black_background || sim.capture_data.six_points_black_background);
    flag("lowres_soit", params.lowres_soit);
    flag("enable_rendering", params.enable_rendering);
    flag("volume_and_particles", params.volume_and_particles);
    flag("read_soit", params.volume_and_particles);
    return out;
}

}  // namespace

// Sends the block exactly as given. A pass that needs another value for one of these names must
// either pass a changed copy, as the sky and ground do for the checkerboard, or set the uniform
// again after this call, as the ground does for `cam_pos`. Setting it before the call has no
// effect, since it is overwritten here.
void set_uniforms_raymarch(Context *ctx, Program_Type p, const Uniforms_Raymarch &b) {
    const auto vec3 = [&](std::string_view name, const std::array<f32, 3> &v) {
        set_uniform_vec3(ctx, p, name, v[0], v[1], v[2]);
    };
    set_uniform_float(ctx, p, "smoke_density_scale", b.smoke_density_scale);
    set_uniform_float(ctx, p, "flames_density_scale", b.flames_density_scale);
    set_uniform_float(ctx, p, "density_clamp", b.density_clamp);
    vec3("cam_f", b.cam_f);
    set_uniform_int(ctx, p, "rendering_style", b.rendering_style);
    vec3("cam_r", b.cam_r);
    set_uniform_int(ctx, p, "simulation_mode", b.simulation_mode);
    vec3("cam_u", b.cam_u);
    set_uniform_int(ctx, p, "render_layer", i32(b.render_layer));
    vec3("cam_pos", b.cam_pos);
    set_uniform_bool(ctx, p, "checkerboard_rendering", b.checkerboard_rendering);
    set_uniform_float(ctx, p, "translucency_limit", b.translucency_limit);
    set_uniform_float(ctx, p, "translucency_sharpen", b.translucency_sharpen);
    set_uniform_float(ctx, p, "element_smoke_level", b.element_smoke_level);
    set_uniform_float(ctx, p, "element_flames_level", b.element_flames_level);
    set_uniform_bool(ctx, p, "raymarch_sharpening", b.raymarch_sharpening);
    set_uniform_bool(ctx, p, "raymarch_tricubic", b.raymarch_tricubic);
    set_uniform_bool(ctx, p, "raymarch_accelerator", b.raymarch_accelerator);
    set_uniform_float(ctx, p, "scattering_intensity", b.scattering_intensity);
    set_uniform_float(ctx, p, "scattering_intensity_shapes", b.scattering_intensity_shapes);
    set_uniform_bool(ctx, p, "show_bbox", b.show_bbox);
    set_uniform_float(ctx, p, "scaling", b.scaling);
    set_uniform_float(ctx, p, "raymarch_tricubic_intensity", b.raymarch_tricubic_intensity);
    set_uniform_float(ctx, p, "raymarch_sharpening_intensityS", b.raymarch_sharpening_intensityS);
    set_uniform_float(ctx, p, "raymarch_sharpening_intensityF", b.raymarch_sharpening_intensityF);
    set_uniform_float(ctx, p, "raymarch_sharpening_intensityT", b.raymarch_sharpening_intensityT);
    set_uniform_float(ctx, p, "depth_min", b.depth_min);
    set_uniform_float(ctx, p, "depth_max", b.depth_max);
    set_uniform_float(ctx, p, "temperature_range_min", b.temperature_range_min);
    set_uniform_float(ctx, p, "temperature_range_max", b.temperature_range_max);
    set_uniform_float(ctx, p, "smoke_range_min", b.smoke_range_min);
    set_uniform_float(ctx, p, "smoke_range_max", b.smoke_range_max);
    set_uniform_int(ctx, p, "channels_swizzling", b.channels_swizzling);
    set_uniform_bool(ctx, p, "raymarch_tricubic_smoke", b.raymarch_tricubic_smoke);
    vec3("color_fuel", b.color_fuel);
    set_uniform_float(ctx, p, "fuel_density_scale", b.fuel_density_scale);
    set_uniform_float(ctx, p, "fuel_density_min", b.fuel_density_min);
    set_uniform_float(ctx, p, "flames_density_min", b.flames_density_min);
    set_uniform_float(ctx, p, "smoke_density_min", b.smoke_density_min);
    set_uniform_bool(ctx, p, "raymarch_tricubic_shadows", b.raymarch_tricubic_shadows);
    set_uniform_float(ctx, p, "raymarch_step_len", b.raymarch_step_len);
    set_uniform_bool(ctx, p, "raymarch_dithering", b.raymarch_dithering);
    set_uniform_float(ctx, p, "raymarch_dithering_intensity", b.raymarch_dithering_intensity);
    set_uniform_float(ctx, p, "element_fuel_level", b.element_fuel_level);
    set_uniform_float(ctx, p, "smoke_density_clamp", b.smoke_density_clamp);
    set_uniform_float(ctx, p, "derivative_normal_low", b.derivative_normal_low);
    set_uniform_float(ctx, p, "derivative_normal_med", b.derivative_normal_med);
    set_uniform_float(ctx, p, "derivative_normal_high", b.derivative_normal_high);
    set_uniform_float(ctx, p, "masking_intensity", b.masking_intensity);
    set_uniform_bool(ctx, p, "show_shapes", b.show_shapes);
    set_uniform_bool(ctx, p, "raymarch_tricubic_ambient", b.raymarch_tricubic_ambient);
    set_uniform_bool(ctx, p, "raymarch_accelerator_mip", b.raymarch_accelerator_mip);
    set_uniform_bool(ctx, p, "raymarch_HQgradients", b.raymarch_HQgradients);
    set_uniform_int(ctx, p, "frame_count", b.frame_count);
    set_uniform_float(ctx, p, "scattering_intensity_ground", b.scattering_intensity_ground);
    vec3("precomputed_light_dir", b.precomputed_light_dir);
    set_uniform_bool(ctx, p, "use_precomputed_light_dir", b.use_precomputed_light_dir);
    set_uniform_float(ctx, p, "flames_alpha", b.flames_alpha);
    set_uniform_bool(ctx, p, "masking_active", b.masking_active);
    set_uniform_float(ctx, p, "masking_ramp", b.masking_ramp);
    set_uniform_float(ctx, p, "masking_reference", b.masking_reference);
    set_uniform_float(ctx, p, "masking_width", b.masking_width);
    set_uniform_float(ctx, p, "powder_intensity", b.powder_intensity);
    set_uniform_int(ctx, p, "frame_oddness", b.frame_oddness);
    vec3("ao_intensity_em", b.ao_intensity_em);
    set_uniform_float(ctx, p, "ao_max_attenuation_em", b.ao_max_attenuation_em);
    vec3("ao_intensity_dl", b.ao_intensity_dl);
    set_uniform_bool(ctx, p, "ao_active", b.ao_active);
    set_uniform_float(ctx, p, "ao_radius", b.ao_radius);
    set_uniform_float(ctx, p, "ao_max_attenuation_dl", b.ao_max_attenuation_dl);
    set_uniform_float(ctx, p, "flames_range_min", b.flames_range_min);
    set_uniform_float(ctx, p, "flames_range_max", b.flames_range_max);
    set_uniform_bool(ctx, p, "use_orthographic", b.use_orthographic);
    set_uniform_float(ctx, p, "orthographic_width", b.orthographic_width);
}

// Goes together with `set_uniforms_raymarch` on the same program and block. The two colouring
// sources and the two remap booleans also appear among the variant's defines; both come from the
// same block, which keeps them equal.
void set_uniforms_raymarch_colors(Context *ctx, Program_Type p, const Uniforms_Raymarch &b) {
    const auto vec4 = [&](std::string_view name, const std::array<f32, 4> &v) {
        set_uniform_vec4(ctx, p, name, v[0], v[1], v[2], v[3]);
    };
    set_uniform_float(ctx, p, "smoke_R_ramp", b.smoke_R_ramp);
    set_uniform_float(ctx, p, "smoke_G_ramp", b.smoke_G_ramp);
    set_uniform_float(ctx, p, "smoke_B_ramp", b.smoke_B_ramp);
    set_uniform_int(ctx, p, "smoke_coloring_source", b.smoke_coloring_source);
    set_uniform_float(ctx, p, "smoke_remap_offset", b.smoke_remap_offset);
    set_uniform_float(ctx, p, "smoke_remap_scale", b.smoke_remap_scale);
    set_uniform_float(ctx, p, "smoke_remap_ramp", b.smoke_remap_ramp);
    set_uniform_bool(ctx, p, "smoke_remap_by_temp", b.smoke_remap_by_temp);
    set_uniform_float(ctx, p, "smoke_remap_offset_temp", b.smoke_remap_offset_temp);
    set_uniform_float(ctx, p, "smoke_remap_scale_temp", b.smoke_remap_scale_temp);
    vec4("color_thin_smoke", b.color_thin_smoke);
    vec4("color_dense_smoke", b.color_dense_smoke);
    set_uniform_float(ctx, p, "flames_remap_offset", b.flames_remap_offset);
    set_uniform_float(ctx, p, "flames_remap_scale", b.flames_remap_scale);
    set_uniform_float(ctx, p, "flames_remap_ramp", b.flames_remap_ramp);
    set_uniform_bool(ctx, p, "flames_remap_clamp", b.flames_remap_clamp);
    vec4("flames_Ramp_color", b.flames_Ramp_color);
    set_uniform_float(ctx, p, "flames_masking_by_flames", b.flames_masking_by_flames);
    set_uniform_float(ctx, p, "flames_masking_by_density", b.flames_masking_by_density);
    set_uniform_float(ctx, p, "flames_R_ramp", b.flames_R_ramp);
    set_uniform_float(ctx, p, "flames_G_ramp", b.flames_G_ramp);
    set_uniform_float(ctx, p, "flames_B_ramp", b.flames_B_ramp);
    set_uniform_float(ctx, p, "blackbody_scale", b.blackbody_scale);
    set_uniform_float(ctx, p, "translucency_min", b.translucency_min);
    set_uniform_float(ctx, p, "translucency_scale", b.translucency_scale);
    set_uniform_int(ctx, p, "flames_coloring_source", b.flames_coloring_source);
}

Program_Type viewport_raymarch_program(Simulation_Mode mode, bool soit, bool unlit_mode) {
    // The program is found by adding to an enumerator, so the enumerators must stay in this order:
    // combustion first, coloured smoke right after it, then the same pair for `soit`. Coloured
    // smoke with `soit` is base + 1 + 2 = base + 3. Any mode other than `Colored_Smoke` takes the
    // combustion program.
    const u16 m = u16(mode == Simulation_Mode::Colored_Smoke ? 1 : 0);
    // The unlit pair has no `soit` versions, so that argument is ignored here.
    if (unlit_mode) return Program_Type(u16(Program_Type::Raytrace_Raymarch_Unlit_LW_Combustion) + m);
    return Program_Type(u16(Program_Type::Raytrace_Raymarch_LW_Combustion) + m + 2 * u16(soit));
}

Program_Type export_raymarch_program(Simulation_Mode mode, bool soit, bool lightweight) {
    const u16 m = u16(mode == Simulation_Mode::Colored_Smoke ? 1 : 0);
    // Same scheme as the viewport's, with a second group 8 places further on for the lightweight
    // programs: coloured smoke, `soit` and lightweight give 1 + 2 + 8 = 11 past the base.
    // Inserting or moving an enumerator in this range would silently select a different program.
    return Program_Type(u16(Program_Type::Raytrace_Raymarch_Combustion) + m + 2 * u16(soit) + 8 * u16(lightweight));
}

void do_raymarch_skybox(Context *ctx, const Texture_Swap_Chain &target, u32 write_offset, bool checkerboard) {
    const Gpu_Section section("Render: Viewport Raymarch Skybox");
    const Program_Type p = Program_Type::Raytrace_Raymarch_Skybox;
    // Leaves the target slot as it was, so whatever it held before remains the background.
    if (program_handle(*ctx, p) == 0) return;
    const Simulation_Context &sim = ctx->sim_ctx;
    const Skybox_Data &sky = ctx->shading_ctx.skybox_data;
    // The palette is bound twice, here for reading and below as a write-only image, because the
    // shader moves the stored colours towards the current ones instead of replacing them. Its
    // content from the previous call is therefore an input to this one.
    bind_texture(ctx, N::Render_Sky_Palette, 0, 0);
    bind_image_texture_chain(ctx, target, 0, write_offset, Image_Access::Write_Only);
    bind_image_texture(ctx, N::Render_Sky_Palette, 1, 0, Image_Access::Write_Only);
    // Works on a copy so that the checkerboard choice of this call does not leak into the shared
    // block that the other passes send.
    Uniforms_Raymarch block = sim.uniforms_raymarch;
    block.checkerboard_rendering = checkerboard;
    set_uniforms_raymarch(ctx, p, block);
    set_uniform_bool(ctx, p, "hasSun", sky.has_sun);
    // Without a sun the two angles are not sent and keep whatever the program had last; `hasSun`
    // is what tells the shader to disregard them.
    if (sky.has_sun) {
        set_uniform_float(ctx, p, "light_azimuth", sky.sun_light_data.azimuth);
        set_uniform_float(ctx, p, "light_elevation", sky.sun_light_data.elevation);
    }
    set_uniform_int(ctx, p, "background_style", i32(sky.background_style));
    set_vec3(ctx, p, "background_color", sky.background_color);
    set_vec3(ctx, p, "background_atm_color", sky.background_atm_color);
    set_vec3(ctx, p, "background_secondary_color", sky.background_secondary_color);
    // The sky settings from here on are stored as percentages and sent as fractions: an intensity
    // of 150 becomes 1.5.
    set_uniform_float(ctx, p, "background_intensity", sky.background_intensity / 100.0f);
    set_uniform_float(ctx, p, "background_atm_RAYLEIGH", sky.background_atm_RAYLEIGH / 100.0f);
    set_uniform_float(ctx, p, "background_atm_MIE", sky.background_atm_MIE / 100.0f);
    set_uniform_float(ctx, p, "background_shade_min", sky.background_shade_min / 100.0f);
    set_uniform_float(ctx, p, "background_shade_max", sky.background_shade_max / 100.0f);
    set_uniform_ivec2(ctx, p, "pixel_offset", 0, 0);
    // The size is signed, and a negative value cast straight to `u32` would become a huge
    // dispatch; the clamp makes it 0, which skips the dispatch below.
    u32 w = u32(std::max<i64>(0, sim.render_size[0]));
    const u32 h = u32(std::max<i64>(0, sim.render_size[1]));
    // Under checkerboard only half the columns are computed, so 1920 pixels need 960 invocations
    // across; the shader spreads them over the image.
    if (checkerboard) w >>= 1;
    // Makes earlier image writes visible to the palette fetch of this dispatch. The barrier after
    // the dispatch does the same for the passes that sample the sky from `target`.
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    if (w > 0 && h > 0) dispatch_compute(ctx, p, w, h, 0);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

void do_raymarch_ground(Context *ctx, const Texture_Swap_Chain &target, u32 read_offset, u32 write_offset,
                        bool checkerboard, Ground_Shadow_Pass shadow_pass) {
    const Gpu_Section outer("Render: Raymarch Ground Pass");
    const Program_Type p = Program_Type::Raytrace_Raymarch_Ground;
    if (program_handle(*ctx, p) == 0) return;
    const Simulation_Context &sim = ctx->sim_ctx;
    const Shading_Context &shading = ctx->shading_ctx;
    const Ground_Data &g = shading.ground_data;
    // The voxel size is a divisor below, so a size of 0 is replaced by 1 to keep infinities out of
    // the uniforms.
    const f32 voxel = sim.voxel_size != 0 ? sim.voxel_size : 1.0f;
    u32 w = u32(std::max<i64>(0, sim.render_size[0]));
    const u32 h = u32(std::max<i64>(0, sim.render_size[1]));
    if (checkerboard) w >>= 1;

    // The state shared by the pattern pass and every light pass. It runs again before each
    // dispatch, so each pass starts from the same bindings and camera.
    const auto common = [&] {
        bind_texture(ctx, upscaled(sim) ? N::Advection_Upscaled : N::Advection, 0, 1);
        bind_texture(ctx, N::Mip0, 1, 0);
        bind_texture(ctx, N::Mip1, 2, 0);
        // Reads and writes go to the same chain. When `read_offset` equals `write_offset`, each
        // pass samples what the one before it stored and adds its light on top; that accumulation
        // depends on the barriers in `dispatch`.
        bind_texture_chain(ctx, target, 3, read_offset);
        bind_texture(ctx, N::Render_Sky_Palette, 4, 0);
        bind_image_texture_chain(ctx, target, 0, write_offset, Image_Access::Write_Only);
        Uniforms_Raymarch block = sim.uniforms_raymarch;
        block.checkerboard_rendering = checkerboard;
        set_uniforms_raymarch(ctx, p, block);
        // The ground uses a camera moved by the bounds offset, converted to voxels, and the lights
        // get the opposite shift. With an offset of 2 units and voxels of 0.5 the shift is 4: a
        // camera at x = 10 is sent as 14 and `light_counter_offset` as -4. `cam_pos` must be set
        // after the block, which has just sent the unshifted position.
        const std::array<f32, 3> offset = scaled(sim.bounds_offset, 1.0f / voxel);
        set_uniform_vec3(ctx, p, "cam_pos", block.cam_pos[0] + offset[0], block.cam_pos[1] + offset[1],
                         block.cam_pos[2] + offset[2]);
        set_vec3(ctx, p, "light_counter_offset", scaled(offset, -1.0f));
        set_uniform_ivec2(ctx, p, "pixel_offset", 0, 0);
    };
    const auto dispatch = [&] {
        // Orders this pass after the image writes of the previous one. The fetch barrier after the
        // dispatch then lets the next pass sample the pixels just written, without which a light
        // could be added to stale colours.
        gl::api.MemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        if (w > 0 && h > 0) dispatch_compute(ctx, p, w, h, 0);
        gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    };
    {
        const Gpu_Section section("Render: Raymarch Ground");
        common();
        // Marks the first pass, which draws the pattern and belongs to no light; the light passes
        // use 0 to 3.
        set_uniform_int(ctx, p, "light_mode", 99);
        // Lengths are divided by the voxel size while the pattern scale is multiplied by it. With
        // voxels of 0.5, a distance of 3 becomes 6 voxels and a scale of 2 becomes 1.
        set_uniform_float(ctx, p, "ground_distance", g.ground_distance / voxel);
        set_uniform_float(ctx, p, "ground_scale", g.ground_scale * voxel);
        set_vec3(ctx, p, "ground_grid_color", g.ground_grid_color);
        set_vec3(ctx, p, "ground_primary", g.ground_primary);
        set_vec3(ctx, p, "ground_secondary", g.ground_secondary);
        set_vec3(ctx, p, "ground_axis_x", g.ground_axis_x);
        set_vec3(ctx, p, "ground_axis_y", g.ground_axis_y);
        set_vec3(ctx, p, "ground_major_grid", g.ground_major_grid);
        set_vec3(ctx, p, "ground_minor_grid", g.ground_minor_grid);
        set_uniform_float(ctx, p, "ground_axis_thickness", g.ground_axis_thickness);
        set_uniform_float(ctx, p, "ground_major_thickness", g.ground_major_thickness);
        set_uniform_float(ctx, p, "ground_minor_thickness", g.ground_minor_thickness);
        set_uniform_float(ctx, p, "ground_grid_smoothing", g.ground_grid_smoothing);
        // Unlit mode forces the ground's shadow to 0 regardless of its percentage setting.
        set_uniform_float(ctx, p, "ground_shadow", sim.unlit_mode ? 0.0f : g.ground_shadow / 100.0f);
        set_uniform_int(ctx, p, "ground_style", i32(g.ground_style));
        set_uniform_float(ctx, p, "ground_lit_radius", g.ground_lit_radius / voxel);
        set_uniform_bool(ctx, p, "unlit", sim.unlit_mode);
        // Sent in the first pass only, like the other ground settings above. The light passes do
        // not resend them and run with the values left in the program, so this pass has to come
        // first.
        set_uniform_int(ctx, p, "shadow_pass", i32(shadow_pass));
        dispatch();
    }
    // One dispatch over the whole image per light, so the cost grows with the length of the list.
    // An empty list leaves just the pattern pass.
    for (usize i = 0; i < shading.lights_data.size(); ++i) {
        const Gpu_Section section(core::format("Render: Raymarch Ground Light %d", i));
        common();
        set_ground_light_uniforms(ctx, p, shading.lights_data[i]);
        dispatch();
    }
}

void render_capture_background(Context *ctx, Capture_Type capture_type, const Texture_Swap_Chain &target, u32 offset,
                               i64 backplate_frames) {
    const Simulation_Context &sim = ctx->sim_ctx;
    const Shading_Context &shading = ctx->shading_ctx;
    if (sim.debug_data.show_masking) return;
    // An active backplate for which no frames were found does not count as a background, so the
    // sky and ground are still drawn in that case.
    if (sim.backplate.active && backplate_frames > 0) return;
    const bool scattering =
        capture_type == Capture_Type::Shapes_Scattering || capture_type == Capture_Type::Shapes_Emissive_Scattering;
    const bool shadow = capture_type == Capture_Type::Shapes_Shadow_RGB;
    // Shadow and scattering captures skip the sky and get only the ground. Of the remaining
    // capture types only `Render_Viewport` goes on; all others leave the slot untouched.
    if (!scattering && !shadow) {
        if (capture_type != Capture_Type::Render_Viewport) return;
        // The checkerboard is off here and for the ground below, so every column of a final image
        // is drawn. The sky goes first because the ground reads the slot it is drawn over.
        if (shading.has_skybox) do_raymarch_skybox(ctx, target, offset, false);
    }
    if (!shading.has_ground) return;
    // The viewport capture keeps `Normal`. For the other two, a ground that does not receive the
    // effect is still run, as `Transparent`: a shadow capture with `ground_receives_shadows` off
    // writes transparent black instead of skipping the pass.
    Ground_Shadow_Pass pass = Ground_Shadow_Pass::Normal;
    if (scattering) {
        pass = sim.capture_data.ground_receives_scattering ? Ground_Shadow_Pass::Scattering_Only
                                                           : Ground_Shadow_Pass::Transparent;
    } else if (shadow) {
        pass = sim.capture_data.ground_receives_shadows ? Ground_Shadow_Pass::White : Ground_Shadow_Pass::Transparent;
    }
    do_raymarch_ground(ctx, target, offset, offset, false, pass);
}

void do_preraymarch_volume(Context *ctx) {
    const Gpu_Section section("Render: Viewport Pre Raymarch");
    const Program_Type p = Program_Type::Raytrace_Pre_Raymarch;
    if (program_handle(*ctx, p) == 0) return;
    const Simulation_Context &sim = ctx->sim_ctx;
    set_uniforms_raymarch(ctx, p, sim.uniforms_raymarch);
    // The mip volume has to match the volume that is marched, so it follows the upscaling setting
    // just as `volume_size` does below.
    bind_texture(ctx, upscaled(sim) ? N::Mip_Adv_Upscale : N::Mip0_Adv, 0, 0);
    bind_image_texture(ctx, N::Render_Accelerator, 0, 0, Image_Access::Write_Only);
    set_uniform_float(ctx, p, "time_in_seconds", f32(sim.simulation_time));
    set_uniform_bool(ctx, p, "render_volume", volume_is_rendered(sim));
    set_uniform_int(ctx, p, "upscale", i32(upscale_factor(sim.upscaling)));
    const Texture_Size acc = chain_of(*ctx, N::Render_Accelerator).size;
    // This is the size of the accelerator texture, not of the render target: the shader casts one
    // ray per accelerator texel, through its centre given the 0.5 offset below.
    set_uniform_vec2(ctx, p, "image_size", f32(acc.w), f32(acc.h));
    const Texture_Size vol = chain_of(*ctx, upscaled(sim) ? N::Advection_Upscaled : N::Advection).size;
    set_uniform_vec3(ctx, p, "volume_size", f32(vol.w), f32(vol.h), f32(vol.d));
    set_uniform_vec2(ctx, p, "camera_pixel_offset", 0.5f, 0.5f);
    use_program(ctx, p);
    // The groups are 16 × 16 texels, so an accelerator of 480 × 270 takes 30 × 17 groups. A depth
    // of 0 is raised to 1, since a dispatch with zero groups on any axis does nothing.
    if (may_run_pass(ctx)) gl::api.DispatchCompute(groups(acc.w, 16), groups(acc.h, 16), groups(std::max<u32>(acc.d, 1), 1));
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

void do_raymarch_volume(Context *ctx, Program_Type p, const Texture_Swap_Chain &target,
                        const Raymarch_Volume_Params &params) {
    const Gpu_Section section(params.lowres_soit ? "Render: Raymarch Volume Lowres" : "Render: Raymarch Volume");
    if (program_handle(*ctx, p) == 0) return;
    Simulation_Context &sim = ctx->sim_ctx;
    // The first exchange pass never renders a checkerboard.
    const bool checkerboard = sim.uniforms_raymarch.checkerboard_rendering &&
                              !(params.volume_and_particles && !params.enable_rendering);
    // Has to come before the uniforms, because uniform values belong to one program object and
    // must reach the one that is dispatched. It is a named local so that it lasts until the
    // function returns; as a temporary it would end at once, before the tiles run.
    const Program_Variant_Scope variant(ctx, p,
                                        raymarch_switch_defines(sim, sim.uniforms_raymarch, checkerboard, params));
    // Selects the upscaled or the plain volume once for the density texture, its mip volume and
    // the size used for the step limit. All three must describe the same grid.
    const bool up = upscaled(sim);
    bind_texture(ctx, up ? N::Advection_Upscaled : N::Advection, 0, 1);
    bind_texture(ctx, N::Shadow, 1, 0);
    bind_texture(ctx, N::Velocity, 2, 0);
    bind_texture(ctx, N::Mip0, 3, 0);
    bind_texture(ctx, N::Mip1, 4, 0);
    bind_texture(ctx, up ? N::Mip_Adv_Upscale : N::Mip0_Adv, 5, 0);
    bind_texture(ctx, N::Render_Accelerator, 6, 0);
    bind_texture(ctx, N::Gradient_Array_Texture, 7, 0);
    // By default the background is read from slot 0 and the result written to slot 1, so the rays
    // of all tiles see an unmodified background.
    bind_texture_chain(ctx, target, 8, params.read_offset);
    // The four slots of the occlusion chain take units 9 to 12, following the target on unit 8.
    for (u32 i = 0; i < 4; ++i) bind_texture(ctx, N::Render_Particles_Occl, 9 + i, i);
    bind_image_texture_chain(ctx, target, 0, params.write_offset, Image_Access::Write_Only);

    set_uniform_uint(ctx, p, "gradient_flags", sim.uniforms_gradients.gradient_flags);
    set_uniforms_raymarch(ctx, p, sim.uniforms_raymarch);
    set_uniforms_raymarch_colors(ctx, p, sim.uniforms_raymarch);
    // The volume programs have no collider block: the colliders' masks reach them through the
    // masking textures.
    set_uniform_bool(ctx, p, "checkerboard_rendering", checkerboard);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, sim.ssbo_soit_volume);

    set_uniform_float(ctx, p, "time_in_seconds", f32(sim.simulation_time));
    set_uniform_bool(ctx, p, "render_volume", volume_is_rendered(sim));
    set_uniform_float(ctx, p, "composite_background", params.composite_background);
    set_uniform_float(ctx, p, "invert_alpha", params.invert_alpha);
    const auto &bg = params.default_background;
    set_uniform_vec4(ctx, p, "default_background", bg[0], bg[1], bg[2], bg[3]);
    set_uniform_float(ctx, p, "sdf_alpha", params.shape_alpha);
    set_uniform_float(ctx, p, "show_volumetric", params.show_volumetric);
    set_uniform_float(ctx, p, "volumetric_mask_rgb", params.volumetric_mask_rgb);
    set_uniform_float(ctx, p, "volumetric_mask_a", params.volumetric_mask_a);
    set_uniform_bool(ctx, p, "show_masking", params.show_masking);
    set_uniform_bool(ctx, p, "enable_fxaa_export", sim.export_SDF_aa == SDF_Aa_Mode::FXAA);
    // Settings below 1 are raised to 1, so the shader never receives a zero or negative
    // multiplier.
    set_uniform_int(ctx, p, "lighting_quality_multiplier", std::max(1, sim.lighting_quality_multiplier));
    // The programs read one switch: the export's black background or the capture's own.
    set_uniform_bool(ctx, p, "six_points_black_background",
                     params.six_points_black_background || sim.capture_data.six_points_black_background);

    const i64 rw = std::max<i64>(0, sim.render_size[0]);
    const i64 rh = std::max<i64>(0, sim.render_size[1]);
    // The low-resolution pass casts one ray per 8 × 8 pixels: 1920 × 1080 becomes 240 × 135. For a
    // width that 8 does not divide, such as 1366, the float size keeps 170.75 while the integer
    // size is cut to 170, the same as the dispatch width `rw / 8` below. `image_size_full` remains
    // the render size in both cases.
    if (params.lowres_soit) {
        const f32 lw = params.image_size[0] * 0.125f;
        const f32 lh = params.image_size[1] * 0.125f;
        set_uniform_vec2(ctx, p, "image_size", lw, lh);
        set_uniform_ivec2(ctx, p, "image_size_soit", i32(lw), i32(lh));
    } else {
        set_uniform_vec2(ctx, p, "image_size", params.image_size[0], params.image_size[1]);
        set_uniform_ivec2(ctx, p, "image_size_soit", i32(rw), i32(rh));
    }
    set_uniform_ivec2(ctx, p, "image_size_full", i32(rw), i32(rh));
    set_uniform_vec2(ctx, p, "camera_pixel_offset", params.camera_pixel_offset[0], params.camera_pixel_offset[1]);
    set_uniform_bool(ctx, p, "lowres_soit", params.lowres_soit);
    set_uniform_bool(ctx, p, "enable_rendering", params.enable_rendering);
    set_uniform_bool(ctx, p, "volume_and_particles", params.volume_and_particles);
    set_uniform_bool(ctx, p, "read_soit", params.volume_and_particles);
    const Texture_Size vol = chain_of(*ctx, up ? N::Advection_Upscaled : N::Advection).size;
    // An upper bound on the steps of one ray, in proportion to the grid: 128 × 128 × 256 voxels
    // allow 100 × 512 = 51200. The sum is done in 64 bits before it is narrowed.
    set_uniform_int(ctx, p, "max_step_count", i32(100 * (i64(vol.w) + vol.h + vol.d)));

    // `column_shift` comes from the caller and is independent of `checkerboard`, so a caller that
    // renders a checkerboard must set it to 1 to dispatch half the columns. The low-resolution
    // pass ignores it.
    i64 W = rw >> params.column_shift;
    i64 H = rh;
    if (params.lowres_soit) {
        W = rw / 8;
        H = rh / 8;
    }
    // The image is split into tiles of 256 pixels, a multiple of the 16-pixel group, so a full
    // tile is exactly 16 groups wide and never runs into its neighbour. For 1920 × 1080 that makes
    // 8 × 5 tiles; those in the last row are 56 pixels high and take 4 groups, whose surplus rows
    // fall outside the image.
    constexpr i64 tile = 256;
    for (i64 j = 0; W > 0 && j < (H + tile - 1) / tile; ++j) {
        for (i64 i = 0; i < (W + tile - 1) / tile; ++i) {
            // Each tile's invocations start counting at 0, so this offset is what moves them to
            // the tile's place in the image. It has to be set again before every dispatch.
            set_uniform_ivec2(ctx, p, "pixel_offset", i32(tile * i), i32(tile * j));
            const u32 tw = u32(std::min(tile, W - tile * i));
            const u32 th = u32(std::min(tile, H - tile * j));
            use_program(ctx, p);
            if (may_run_pass(ctx)) gl::api.DispatchCompute(groups(tw, 16), groups(th, 16), 1);
        }
    }
    // One barrier after the last tile is enough, because the tiles write separate pixels and need
    // no ordering among themselves.
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

}  // namespace fumoraxy_simulator
