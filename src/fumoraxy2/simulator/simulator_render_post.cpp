/*
 * Runs the compute passes that take a rendered image to its displayed form: a bloom pyramid, the
 * main post-processing that samples this pyramid, and a secondary pass over the result. The passes
 * are linked through textures: each bloom level leaves its blurred image in slot 0 for the main
 * pass, and the secondary pass reads slot 1 of its target, which has to be filled beforehand.
 * Settings come from `sim_ctx` and are sent as uniforms by name. Each pass binds its inputs and
 * output, dispatches, then issues a barrier so that the next can sample what it wrote.
 */
#include "fumoraxy2/simulator/simulator_render_post.h"

#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"

#include <algorithm>

namespace fumoraxy_simulator {

namespace {

using N = Texture_Name;
using P = Program_Type;

const Texture_Swap_Chain &chain_of(const Context &ctx, Texture_Name name) { return ctx.textures[usize(name)]; }

// A size of 0 or less becomes 1 before the cast; without the clamp a width of -1 would turn into
// 4294967295 as a u32.
u32 render_width(const Context &ctx) { return u32(std::max<i64>(ctx.sim_ctx.render_size[0], 1)); }
u32 render_height(const Context &ctx) { return u32(std::max<i64>(ctx.sim_ctx.render_size[1], 1)); }

// GL does not order image stores against later texture fetches, so without this a pass could
// sample old texels from a slot that the pass before it has just written.
void barrier() { gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT); }

// Entry i is level i: `do_bloom` builds it from entry i - 1, and the post-processing binds it to
// unit 1 + i, so both depend on this order.
constexpr std::array<Texture_Name, bloom_level_count> bloom_levels = {
    N::Render_Bloom0, N::Render_Bloom1, N::Render_Bloom2, N::Render_Bloom3, N::Render_Bloom4, N::Render_Bloom5,
};

}  // namespace

// --- bloom ---

void do_bloom(Context *ctx, const Texture_Swap_Chain &source, u32 source_offset) {
    // The negated comparison also returns for a NaN intensity. The levels then keep what they held
    // before.
    if (!(ctx->sim_ctx.bloom_intensity > 0)) return;
    const Gpu_Section section("Render: Bloom");
    set_uniform_int(ctx, P::Bloom_Select_Color, "frame_count", i32(ctx->sim_ctx.frameID));
    set_uniform_int(ctx, P::Bloom_Select_Color, "frame_oddness", i32(ctx->sim_ctx.frame_oddness));
    // An earlier pass may have just written `source`, so its texels are made visible before level
    // 0 samples them.
    barrier();
    for (usize i = 0; i < bloom_level_count; ++i) {
        const Texture_Swap_Chain &level = chain_of(*ctx, bloom_levels[i]);
        const u32 w = std::max<u32>(level.size.w, 1);
        const u32 h = std::max<u32>(level.size.h, 1);
        set_uniform_int(ctx, P::Bloom_Select_Color, "level", i32(i));
        // Level 0 samples the rendered image, each later one slot 0 of the level before. That slot
        // already holds the finished blur, so the levels must run in ascending order.
        if (i == 0)
            bind_texture_chain(ctx, source, 0, source_offset);
        else
            bind_texture(ctx, bloom_levels[i - 1], 0, 0);
        bind_image_texture_chain(ctx, level, 0, 0, Image_Access::Write_Only);
        dispatch_compute(ctx, P::Bloom_Select_Color, w, h, 0);
        barrier();

        // The blur goes from slot 0 to slot 1 horizontally and back to slot 0 vertically, so
        // neither half samples the slot it writes and the result ends where the next level and the
        // post-processing look for it.
        bind_texture_chain(ctx, level, 0, 0);
        bind_image_texture_chain(ctx, level, 0, 1, Image_Access::Write_Only);
        dispatch_compute(ctx, P::Bloom_H_Blur, w, h, 0);
        barrier();

        bind_texture_chain(ctx, level, 0, 1);
        bind_image_texture_chain(ctx, level, 0, 0, Image_Access::Write_Only);
        dispatch_compute(ctx, P::Bloom_V_Blur, w, h, 0);
        barrier();
    }
}

// --- post-processing ---

void set_uniforms_postprocess(Context *ctx, Program_Type program, const Uniforms_Postprocess &block) {
    set_uniform_int(ctx, program, "frame_count", block.frame_count);
    set_uniform_int(ctx, program, "hdr_tonemapping_mode", block.hdr_tonemapping_mode);
    set_uniform_float(ctx, program, "exposure", block.exposure);
    set_uniform_float(ctx, program, "real_gamma", block.real_gamma);
    set_uniform_float(ctx, program, "color_vibrance", block.color_vibrance);
    set_uniform_bool(ctx, program, "checkerboard_rendering", block.checkerboard_rendering);
    // This is the block's own value, while `do_bloom` tests `sim_ctx.bloom_intensity`; a change to
    // one has to reach the other.
    set_uniform_float(ctx, program, "bloom_intensity", block.bloom_intensity);
    set_uniform_float(ctx, program, "bloom_radius", block.bloom_radius);
    set_uniform_float(ctx, program, "brightness", block.brightness);
    set_uniform_float(ctx, program, "contrast", block.contrast);
    set_uniform_float(ctx, program, "saturation", block.saturation);
    set_uniform_int(ctx, program, "frame_oddness", block.frame_oddness);
}

void do_raymarch_postprocess(Context *ctx, const Texture_Swap_Chain &source, u32 source_offset,
                             const Texture_Swap_Chain &destination, std::array<f32, 2> image_size,
                             std::array<f32, 2> camera_pixel_offset, bool volume_and_particles) {
    const Gpu_Section section("Render: Raymarch Postprocess");
    const P program = P::Raytrace_Postprocess;
    set_uniforms_postprocess(ctx, program, ctx->sim_ctx.uniforms_postprocess);
    bind_texture_chain(ctx, source, 0, source_offset);
    // Units 1 to 6 take the levels whether or not `do_bloom` ran this frame; unit 0 stays with the
    // source.
    for (usize i = 0; i < bloom_level_count; ++i) bind_texture(ctx, bloom_levels[i], u32(1 + i), 0);
    bind_image_texture_chain(ctx, destination, 0, 0, Image_Access::Write_Only);
    set_uniform_vec2(ctx, program, "image_size", image_size[0], image_size[1]);
    set_uniform_vec2(ctx, program, "camera_pixel_offset", camera_pixel_offset[0], camera_pixel_offset[1]);
    set_uniform_bool(ctx, program, "volume_and_particles", volume_and_particles);
    // The dispatch covers `render_size`; `image_size` reaches the shader only as a uniform and
    // does not change the area processed.
    dispatch_compute(ctx, program, render_width(*ctx), render_height(*ctx), 0);
    barrier();
}

void do_raymarch_postprocess_secondary(Context *ctx, const Texture_Swap_Chain &target, bool reset_alpha) {
    const Gpu_Section section("Render: Raymarch Secondary Postprocess");
    const P p = P::Raytrace_Postprocess_Sec;
    const Uniforms_Postprocess_Secondary &b = ctx->sim_ctx.uniforms_postprocess_secondary;
    set_uniform_float(ctx, p, "tonemap_dithering", b.tonemap_dithering);
    set_uniform_int(ctx, p, "rendering_style", b.rendering_style);
    set_uniform_int(ctx, p, "quantization_RGB", b.quantization_RGB);
    set_uniform_int(ctx, p, "pixel_size", b.pixel_size);
    set_uniform_int(ctx, p, "dither_type", b.dither_type);
    set_uniform_float(ctx, p, "quantization_dithering", b.quantization_dithering);
    set_uniform_int(ctx, p, "quantization_Hue", b.quantization_Hue);
    set_uniform_int(ctx, p, "quantization_Value", b.quantization_Value);
    set_uniform_int(ctx, p, "quantization_Saturation", b.quantization_Saturation);
    // The stylisation fields of the block (Kuwahara, chromatic aberration, edge detection) are
    // read by the filter programs, not by this pass.
    set_uniform_int(ctx, p, "vignette_width", b.vignette_width);
    set_uniform_int(ctx, p, "vignette_offset", b.vignette_offset);
    set_uniform_float(ctx, p, "vignette_roundness", b.vignette_roundness);
    set_uniform_float(ctx, p, "vignette_intensity", b.vignette_intensity);
    set_uniform_float(ctx, p, "remap_ramp", b.remap_ramp);
    set_uniform_float(ctx, p, "remap_dither_intensity", b.remap_dither_intensity);
    set_uniform_int(ctx, p, "remap_style", b.remap_style);
    set_uniform_int(ctx, p, "remap_dither_type", b.remap_dither_type);
    set_uniform_int(ctx, p, "remap_dither_size", b.remap_dither_size);
    set_uniform_bool(ctx, p, "remap_weight_channels", b.remap_weight_channels);
    // Input and output are two slots of one chain, so the pass does not sample the image it is
    // writing. Whatever the caller wants processed must be in slot 1 by now; slot 0 is
    // overwritten.
    bind_texture_chain(ctx, target, 0, 1);
    bind_texture(ctx, N::Gradient_Array_Texture, 1, 0);
    bind_image_texture_chain(ctx, target, 0, 0, Image_Access::Write_Only);
    set_uniform_bool(ctx, p, "reset_alpha", reset_alpha);
    dispatch_compute(ctx, p, render_width(*ctx), render_height(*ctx), 0);
    barrier();
}

}  // namespace fumoraxy_simulator
