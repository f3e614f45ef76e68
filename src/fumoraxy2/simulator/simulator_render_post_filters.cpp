// The stylisation filters: edge detection, chromatic aberration, Kuwahara and the filters that
// follow the image's flow field (anisotropic Kuwahara, line integral convolution and the
// flow-guided differences of Gaussians).
#include "fumoraxy2/simulator/simulator_render_post.h"

#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/enums/enums.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fumoraxy_simulator {

namespace {

using N = Texture_Name;
using P = Program_Type;

// The centre 15.5 and the radius 16 in `make_sector_masks` are derived from this size (31 / 2 and
// 32 / 2) but written out there, so they have to change with it.
constexpr i32 sector_kernel_size = 32;

// The sector kernel's state for the process: whether the masks are in `K0_Texture` (and in
// which texture, so a context made anew gets them again), and the sharpness the blurred
// kernels were made for.
struct Sector_Kernel_State {
    bool uploaded = false;
    Handle texture = 0;
    // -1 marks that no blur has been made from the current masks.
    f32 sharpness = -1;
};
// Shared by every context in the process: a call with a different `K0_Texture` handle uploads and
// blurs again.
Sector_Kernel_State sector_kernel_state;

// Holds references only, so it must not outlive the call that builds it. The filters share one
// slot plan: image[1] is the input and final output, scratch[0] takes intermediate images,
// scratch[1] keeps the flow map and scratch[2] receives the line drawings.
struct Filter_Pass {
    Context *ctx;
    const Texture_Swap_Chain &image;
    const Texture_Swap_Chain &scratch;
    const Uniforms_Postprocess_Secondary &b;
    u32 w;
    u32 h;
};

void barrier() { gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT); }

void set_canvas(Context *ctx, P program, u32 w, u32 h) {
    set_uniform_float(ctx, program, "cvsWidth", f32(w));
    set_uniform_float(ctx, program, "cvsHeight", f32(h));
}

// Runs `program` from `source` at `source_offset` (unit 0) into `destination` at
// `destination_offset` (image 0) over w × h; the filters get the canvas size, the plain copy
// has no use for it.
void run(Context *ctx, P program, const Texture_Swap_Chain &source, u32 source_offset,
         const Texture_Swap_Chain &destination, u32 destination_offset, u32 w, u32 h) {
    if (program != P::Copy) set_canvas(ctx, program, w, h);
    // Source and destination may be the same chain, as in the blurs, but then with different
    // offsets, so that no pass samples what it writes. Only unit 0 and image 0 are bound here; a
    // filter with more inputs binds units 1 and 2 before calling.
    bind_texture_chain(ctx, source, 0, source_offset);
    bind_image_texture_chain(ctx, destination, 0, destination_offset, Image_Access::Write_Only);
    dispatch_compute(ctx, program, w, h, 0);
    barrier();
}

void run_pass(const Filter_Pass &f, P program, const Texture_Swap_Chain &source, u32 source_offset,
              const Texture_Swap_Chain &destination, u32 destination_offset) {
    run(f.ctx, program, source, source_offset, destination, destination_offset, f.w, f.h);
}

// Copies scratch[k] into image[1].
void copy_to_image(const Filter_Pass &f, u32 scratch_offset) {
    run_pass(f, P::Copy, f.scratch, scratch_offset, f.image, 1);
}

void run_gaussian(Context *ctx, P program, f32 sigma, bool force_alpha_one, const Texture_Swap_Chain &source,
                  u32 source_offset, const Texture_Swap_Chain &destination, u32 destination_offset, u32 w, u32 h) {
    set_uniform_float(ctx, program, "sigma", sigma);
    set_uniform_bool(ctx, program, "force_alpha_one", force_alpha_one);
    run(ctx, program, source, source_offset, destination, destination_offset, w, h);
}

// The sector masks uploaded once, and blurred again whenever the sharpness changes.
void prepare_sector_kernel(Context *ctx, f32 sharpness) {
    const Texture_Swap_Chain &k0 = ctx->textures[usize(N::K0_Texture)];
    const Handle slot0 = get_texture_chain_handle(k0, 0);
    Sector_Kernel_State &state = sector_kernel_state;
    // The handle test catches a context whose textures were made anew under another name.
    if (!state.uploaded || state.texture != slot0) {
        const std::vector<f32> masks = make_sector_masks();
        upload_texture_data(ctx, k0, 0, sector_kernel_size, sector_kernel_size, 0, masks.data());
        state.uploaded = true;
        state.texture = slot0;
        // Fresh masks make the blurred copies in slots 1 and 2 outdated, so the test below must
        // not match even if the sharpness is the same.
        state.sharpness = -1;
    }
    if (state.sharpness == sharpness) return;
    state.sharpness = sharpness;
    // Sharper settings blur less: sharpness 0 gives sigma 7.75, 0.5 gives 3.875 and 1 gives 0.
    const f32 sigma = 7.75f * (1 - sharpness);
    const u32 n = u32(sector_kernel_size);
    // Slot 0 is only read, so every new blur starts from the hard masks and not from an earlier
    // blur. Alpha must not be forced to one here, because it carries the fourth sector mask. The
    // result ends in slot 2.
    run_gaussian(ctx, P::Raytrace_Postprocess_Filter_GAU_H, sigma, false, k0, 0, k0, 1, n, n);
    run_gaussian(ctx, P::Raytrace_Postprocess_Filter_GAU_V, sigma, false, k0, 1, k0, 2, n, n);
}

// The tangent flow map of image[1] into scratch[1] (scratch[0] is used on the way).
void make_flow_field(const Filter_Pass &f) {
    // Four passes alternate between two slots: image[1] to scratch[0], blurred to scratch[1] and
    // back to scratch[0], then the flow map to scratch[1]. From then on scratch[1] has to stay
    // untouched until the style's last pass that calls `bind_flow`.
    run_pass(f, P::Raytrace_Postprocess_Filter_SST, f.image, 1, f.scratch, 0);
    const f32 sigma = f.b.post_proc_extra_GAU_sigma;
    run_gaussian(f.ctx, P::Raytrace_Postprocess_Filter_GAU_H, sigma, true, f.scratch, 0, f.scratch, 1, f.w, f.h);
    run_gaussian(f.ctx, P::Raytrace_Postprocess_Filter_GAU_V, sigma, true, f.scratch, 1, f.scratch, 0, f.w, f.h);
    run_pass(f, P::Raytrace_Postprocess_Filter_TFM, f.scratch, 0, f.scratch, 1);
}

// Binds the flow map scratch[1] as `tfm` on unit 1.
void bind_flow(const Filter_Pass &f) { bind_texture_chain(f.ctx, f.scratch, 1, 1); }

void run_akf(const Filter_Pass &f, u32 k0_slot, u32 destination_offset) {
    const P p = P::Raytrace_Postprocess_Filter_AKF;
    set_uniform_float(f.ctx, p, "radius", f.b.post_proc_extra_AKF_radius);
    set_uniform_float(f.ctx, p, "q", f.b.post_proc_extra_AKF_radius);
    // The shader gets the complement of the setting: an anisotropy of 0.25 is sent as 0.75.
    set_uniform_float(f.ctx, p, "alpha", 1 - f.b.post_proc_extra_AKF_anisotropy);
    bind_flow(f);
    // Slot 2 holds the blurred sector kernel and slot 0 the hard masks; with slot 0 the sharpness
    // setting has no effect on the result.
    bind_texture(f.ctx, N::K0_Texture, 2, k0_slot);
    run_pass(f, p, f.image, 1, f.scratch, destination_offset);
}

// P_FXDoG image[1] → scratch[0], FXDoG scratch[0] → scratch[2].
void run_fxdog(const Filter_Pass &f) {
    const P across = P::Raytrace_Postprocess_Filter_P_FXDoG;
    set_uniform_float(f.ctx, across, "sigma", f.b.post_proc_extra_P_FXDOG_sigma);
    set_uniform_float(f.ctx, across, "k", f.b.post_proc_extra_P_FXDOG_k);
    set_uniform_float(f.ctx, across, "p", f.b.post_proc_extra_P_FXDOG_p);
    bind_flow(f);
    run_pass(f, across, f.image, 1, f.scratch, 0);
    const P along = P::Raytrace_Postprocess_Filter_FXDoG;
    set_uniform_float(f.ctx, along, "sigma_m", f.b.post_proc_extra_FXDOG_sigma_m);
    set_uniform_float(f.ctx, along, "phi", f.b.post_proc_extra_FXDOG_contrast);
    // The luminosity setting runs against the threshold sent: 0 gives 150, 0.5 gives 75 and 1
    // gives 0.
    set_uniform_float(f.ctx, along, "epsilon", 150 * (1 - f.b.post_proc_extra_FXDOG_luminosity));
    bind_flow(f);
    // Ending in scratch[2] leaves scratch[0] free for `run_akf`, which the coloured thick strokes
    // need afterwards.
    run_pass(f, along, f.scratch, 0, f.scratch, 2);
}

// Uses the same two steps and slots as `run_fxdog`, with its own programs and settings, so the
// caller again finds the lines in scratch[2].
void run_fdog(const Filter_Pass &f) {
    const P across = P::Raytrace_Postprocess_Filter_P_FDoG;
    set_uniform_float(f.ctx, across, "sigma_e", f.b.post_proc_extra_P_FDOG_sigma_e);
    set_uniform_float(f.ctx, across, "sigma_r", f.b.post_proc_extra_P_FDOG_sigma_r);
    set_uniform_float(f.ctx, across, "tau", f.b.post_proc_extra_P_FDOG_tau);
    bind_flow(f);
    run_pass(f, across, f.image, 1, f.scratch, 0);
    const P along = P::Raytrace_Postprocess_Filter_FDoG;
    set_uniform_float(f.ctx, along, "sigma_m", f.b.post_proc_extra_FDOG_sigma_m);
    set_uniform_float(f.ctx, along, "phi", f.b.post_proc_extra_FDOG_phi);
    bind_flow(f);
    run_pass(f, along, f.scratch, 0, f.scratch, 2);
}

}  // namespace

std::vector<f32> make_sector_masks() {
    const usize n = usize(sector_kernel_size);
    std::vector<f32> texels(n * n * 4, 0.0f);
    for (usize y = 0; y < n; ++y) {
        for (usize x = 0; x < n; ++x) {
            // The centre lies halfway between texels 15 and 16, which keeps the disc symmetric on
            // an even-sized grid.
            const f64 dx = f64(x) - 15.5;
            const f64 dy = f64(y) - 15.5;
            // Corner texel (0, 0) is about 21.9 away and stays 0 in all channels; edge texel (0,
            // 15) is about 15.5 away and is kept.
            if (std::sqrt(dx * dx + dy * dy) >= 16) continue;
            for (usize c = 0; c < 4; ++c) {
                // Angles are counted in turns, and each channel adds an eighth. Texel (20, 10) has
                // dx 4.5 and dy -5.5, about -0.141 turns: channel 0 rejects it, while channel 1
                // gets about -0.016 and accepts it.
                f64 a = std::atan2(dy, dx) / (2 * std::numbers::pi) + f64(c) / 8;
                while (a > 0.5) a -= 1;
                while (a < -0.5) a += 1;
                // A sixteenth of a turn to either side is ±22.5°, so the four sectors together
                // cover half of the disc and the other half stays 0 in every channel.
                if (std::abs(a) <= 1.0 / 16) texels[(y * n + x) * 4 + c] = 1.0f;
            }
        }
    }
    return texels;
}

// The handle test in `prepare_sector_kernel` is not enough after a context is remade, since GL may
// hand out a deleted texture's name again.
void forget_post_filter_kernel() { sector_kernel_state = Sector_Kernel_State{}; }

void do_raymarch_postprocess_extra(Context *ctx, const Texture_Swap_Chain &image, const Texture_Swap_Chain &scratch) {
    const Uniforms_Postprocess_Secondary &b = ctx->sim_ctx.uniforms_postprocess_secondary;
    // The range test below uses the raw integer and treats `Colored_thick_strokes` as the last
    // style; an enumerator added after it would return there unfiltered.
    const auto style = Rendering_Style(b.rendering_style);
    // Realistic needs no filter; values past the last style select none.
    if (style == Rendering_Style::Realistic || b.rendering_style < 0 ||
        b.rendering_style > i32(Rendering_Style::Colored_thick_strokes))
        return;
    const Gpu_Section section("Render: Raymarch Extra Postprocess");
    const Filter_Pass f{ctx, image, scratch, b, u32(std::max<i64>(ctx->sim_ctx.render_size[0], 1)),
                        u32(std::max<i64>(ctx->sim_ctx.render_size[1], 1))};
    // These three styles need neither the sector kernel nor the flow field, so they return before
    // either is made. Each filters image[1] into scratch[0] and copies back, since a pass cannot
    // write the slot it samples.
    switch (style) {
    case Rendering_Style::Edge_detect_filter: {
        const P p = P::Raytrace_Postprocess_Filter_EdgeDetect;
        set_uniform_vec3(ctx, p, "edge_detect_color", b.edge_detect_color[0], b.edge_detect_color[1],
                         b.edge_detect_color[2]);
        set_uniform_float(ctx, p, "edge_detect_ramp", b.edge_detect_ramp);
        set_uniform_int(ctx, p, "edge_detect_style", b.edge_detect_style);
        set_uniform_float(ctx, p, "edge_detect_base", b.edge_detect_base);
        run_pass(f, p, image, 1, scratch, 0);
        copy_to_image(f, 0);
        return;
    }
    case Rendering_Style::Chromatic_abberation: {
        const P p = P::Raytrace_Postprocess_Filter_ChromaticAbberations;
        set_uniform_float(ctx, p, "chromatic_abb_distort", b.chromatic_abb_distort);
        set_uniform_int(ctx, p, "chromatic_abb_iterations", b.chromatic_abb_iterations);
        run_pass(f, p, image, 1, scratch, 0);
        copy_to_image(f, 0);
        return;
    }
    case Rendering_Style::Kuwahara: {
        const P p = P::Raytrace_Postprocess_Filter_Kuwahara;
        set_uniform_float(ctx, p, "kuwahara_intensity", b.kuwahara_intensity);
        // The plain Kuwahara filter shares its radius setting with the anisotropic one.
        set_uniform_float(ctx, p, "kuwahara_radius", b.post_proc_extra_AKF_radius);
        run_pass(f, p, image, 1, scratch, 0);
        copy_to_image(f, 0);
        return;
    }
    default: break;
    }

    // The flow-based styles (and the pixelised one, whose pixelisation is done later).
    prepare_sector_kernel(ctx, b.post_proc_extra_AKF_sharpness);
    // Has to come before the switch, as the cases that filter sample scratch[1] through
    // `bind_flow`.
    make_flow_field(f);
    switch (style) {
    case Rendering_Style::Anisotropic_Kuwahara:
        run_akf(f, 2, 0);
        copy_to_image(f, 0);
        break;
    case Rendering_Style::Colored_thin_strokes: {
        const P p = P::Raytrace_Postprocess_Filter_LIC;
        set_uniform_float(ctx, p, "sigma", b.post_proc_extra_LIC_sigma);
        bind_flow(f);
        run_pass(f, p, image, 1, scratch, 0);
        copy_to_image(f, 0);
        break;
    }
    case Rendering_Style::Thick_strokes:
        run_fxdog(f);
        copy_to_image(f, 2);
        break;
    case Rendering_Style::High_contrast_strokes:
        run_fdog(f);
        copy_to_image(f, 2);
        break;
    case Rendering_Style::Colored_thick_strokes: {
        // The order matters: `run_fxdog` uses scratch[0] on its way to scratch[2], so running it
        // after `run_akf` would destroy the smoothed colours that the last pass needs from
        // scratch[0].
        run_fxdog(f);
        run_akf(f, 0, 0);
        const P p = P::Raytrace_Postprocess_Filter_Abstraction;
        // Replaces the flow map on unit 1 with the lines from scratch[2].
        bind_texture_chain(ctx, scratch, 1, 2);
        // Both inputs are scratch slots here, so the pass can write image[1] directly and no copy
        // follows.
        run_pass(f, p, scratch, 0, image, 1);
        break;
    }
    // `Pixelized` ends here with image[1] unchanged.
    default: break;
    }
}

}  // namespace fumoraxy_simulator
