/*
 * Runs a compute pass that reads the current `Advection` slot together with velocity, masking
 * shapes, particles and animation textures, and writes the result to the chain's next slot,
 * followed by a second pass for the upscaled grid when upscaling is on. `do_mask` drives both: it
 * uploads the shape lists, binds the inputs, picks a program by shape stack depth, optionally
 * swaps in a variant trimmed to the settings, uploads the uniforms and dispatches. The chains are
 * not rotated here, so slot 0 still holds the unmasked simulation state afterwards. A variant
 * scope has to be open before its uniforms are set, and the second pass may rely on uniforms the
 * first one left in the program.
 */
#include "fumoraxy2/simulator/simulator_run_masking.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulator_run.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "fumoraxy2/simulator/simulator_run_parts.h"
#include "gl/gl.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace fumoraxy_simulator {

namespace {

using N = Texture_Name;


// Binds slot 0 of every texture the masking programs sample: `input` on unit 0, velocity on 1, the
// curves on 2, then four animation velocity textures on 3 to 6 and four animation masks on 7 to
// 10. With k = 2 the pair lands on units 5 and 9. The arithmetic on the enumerators requires each
// group of four to stay consecutive in `Texture_Name`.
void bind_inputs(Context *ctx, Texture_Name input) {
    bind_texture(ctx, input, 0, 0);
    bind_texture(ctx, N::Velocity, 1, 0);
    bind_texture(ctx, N::Curve_Array_Texture, 2, 0);
    for (u32 k = 0; k < 4; ++k) {
        bind_texture(ctx, Texture_Name(usize(N::Animation_SDF_Velocity0) + k), 3 + k, 0);
        bind_texture(ctx, Texture_Name(usize(N::Animation_Mask0) + k), 7 + k, 0);
    }
}

void dispatch_over(Context *ctx, Program_Type program, Texture_Size size) {
    dispatch_compute(ctx, program, size.w, size.h, size.d);
}

// Gives a 0 or 1 weight, so that calling it for several styles yields a one-hot choice the shader
// can multiply by instead of branching.
f32 style_is(i32 style, MotionBlur_Style which) { return style == i32(which) ? 1.0f : 0.0f; }

// Whether a coloured-smoke slot would read or write a channel other than the smoke density.
bool colored_smoke_slot_off(i32 mask, i32 source, i32 target) {
    // These are the raw enumerator values, so renumbering either source enum means updating both
    // lists. Codes that are not listed pass.
    const bool bad_mask = mask == 2 || mask == 3 || mask == 4 || mask == 9 || mask == 10 || mask == 11;
    const bool bad_source = source == 1 || source == 2 || source == 3 || source == 8 || source == 9 || source == 10;
    // Targets up to 45 repeat in groups of ten, and the last digit decides: 23 gives 3 and is
    // turned off, 26 gives 6 and stays. A target of 51 stays as well, since the range check ends
    // at 45 before the digit counts.
    const bool not_smoke = target >= 0 && target <= 45 && target % 10 >= 1 && target % 10 <= 5;
    return bad_mask || bad_source || not_smoke;
}

}  // namespace

// Chooses one of four program families from the two flags, then lets `shape_stack_program` find
// the member for the depth. A false result means no program holds that depth, and `*out` must not
// be used then.
bool masking_program(i64 depth, bool full, bool upscaled, Program_Type *out) {
    Program_Type family = Program_Type::Masking_2;
    if (full && upscaled) family = Program_Type::Masking_Upscaled_2;
    if (!full && !upscaled) family = Program_Type::Masking_Minimal_2;
    if (!full && upscaled) family = Program_Type::Masking_Upscaled_Minimal_2;
    return shape_stack_program(family, depth, out);
}

// Uploads the whole masking block to the program currently standing for `p`, so any variant scope
// must already be open. `density_boost` is in percent, like the smoke scale it is added to.
// Besides uploading, it can modify the settings: in coloured-smoke mode, modulation targets that
// do not apply are overwritten in place.
void set_uniforms_masking(Context *ctx, Program_Type p, f32 time, f32 density_boost) {
    Simulation_Context &sim = ctx->sim_ctx;
    Uniforms_Masking &m = sim.masking_uniforms;
    const bool colored = sim.simulation_mode == Simulation_Mode::Colored_Smoke;
    const auto f = [&](std::string_view name, f32 v) { set_uniform_float(ctx, p, name, v); };
    const auto i = [&](std::string_view name, i32 v) { set_uniform_int(ctx, p, name, v); };
    const auto v4 = [&](std::string_view name, const std::array<f32, 4> &v) {
        set_uniform_vec4(ctx, p, name, v[0], v[1], v[2], v[3]);
    };
    const auto iv4 = [&](std::string_view name, const std::array<i32, 4> &v) {
        set_uniform_ivec4(ctx, p, name, v[0], v[1], v[2], v[3]);
    };

    // Time, shapes and borders.
    f("time_in_seconds", time);
    // Start and count select this pass's range of the shape records, which `do_mask` uploads and
    // binds beforehand.
    i("start_shapes", m.start_shapes);
    i("num_shapes", m.num_shapes);
    f("border_mask_ramp", m.border_mask_ramp);
    f("x_minus_border", m.x_minus_border);
    f("x_plus_border", m.x_plus_border);
    f("y_minus_border", m.y_minus_border);
    f("y_plus_border", m.y_plus_border);
    f("z_minus_border", m.z_minus_border);
    f("z_plus_border", m.z_plus_border);
    f("x_minus_width", m.x_minus_width);
    f("x_plus_width", m.x_plus_width);
    f("y_minus_width", m.y_minus_width);
    f("y_plus_width", m.y_plus_width);
    f("z_minus_width", m.z_minus_width);
    f("z_plus_width", m.z_plus_width);
    // Resets the factor for the pass on the simulation grid. The second pass may reuse this same
    // program and leave its own factor there, so the 1 has to be uploaded every time.
    f("upscale", 1.0f);
    // Without a step rate the blur has no length (rather than an infinite one).
    f("dt", sim.timestep != 0 ? 1.0f / sim.timestep : 0.0f);
    f("motionblur_intensity", m.motionblur_intensity);
    i("volume_post_process", m.volume_post_process);

    // Post-process weights per channel (x, y, z, w).
    std::array<f32, 4> box{}, gaussian{}, maximum{}, sharpen{}, dilate{};
    // Fills one channel's entry in the three blur arrays; at most one becomes 1, and a style
    // matching none of them leaves all three at 0.
    const auto styles = [&](usize c, i32 style) {
        box[c] = style_is(style, MotionBlur_Style::Box);
        gaussian[c] = style_is(style, MotionBlur_Style::Gaussian);
        maximum[c] = style_is(style, MotionBlur_Style::Maximum);
    };
    // Channel 0 is smoke in both simulation modes, so its style is set before the mode-dependent
    // channels.
    styles(0, m.smoke_mb_style);
    // Branches on the settings' own post-process choice, whereas the uniform above and
    // `masking_stage_defines` use the value in the masking block. The two must agree for the
    // weights to match the stage the shader runs. Weights of the modes not chosen stay 0.
    switch (sim.volume_post_process) {
    case Volume_Post_Process_Type::Motion_Blur:
        if (colored) {
            for (usize c = 1; c < 4; ++c) styles(c, m.colored_smoke_mb_style);
        } else {
            styles(1, m.temperature_mb_style);
            styles(2, m.fuel_mb_style);
            styles(3, m.flames_mb_style);
        }
        break;
    case Volume_Post_Process_Type::Sharpen:
        // Intensities are negated, so a setting of 0.5 is uploaded as a weight of -0.5.
        sharpen = colored ? std::array<f32, 4>{-m.sharpen_smoke_intensity, -m.sharpen_colored_smoke_intensity,
                                               -m.sharpen_colored_smoke_intensity, -m.sharpen_colored_smoke_intensity}
                          : std::array<f32, 4>{-m.sharpen_smoke_intensity, -m.sharpen_temperature_intensity,
                                               -m.sharpen_fuel_intensity, -m.sharpen_flames_intensity};
        break;
    case Volume_Post_Process_Type::Dilate:
        dilate = colored ? std::array<f32, 4>{m.dilate_smoke, m.dilate_colored_smoke, m.dilate_colored_smoke,
                                              m.dilate_colored_smoke}
                         : std::array<f32, 4>{m.dilate_smoke, m.dilate_temperature, m.dilate_fuel, m.dilate_flames};
        break;
    default: break;
    }
    v4("weight_box", box);
    v4("weight_gaussian", gaussian);
    v4("weight_max", maximum);
    v4("weight_sharpen", sharpen);
    v4("weight_dilate", dilate);
    f("dilate_softness", m.dilate_softness);

    // Display scales (percentages of the settings as factors).
    const bool show = m.show_sim != 0;
    // A scale of 100 with a boost of 20 becomes a factor of 1.2. With `show_sim` off the boost is
    // dropped too, and the smoke scale is 0.
    f("smoke_density_scale", show ? (density_boost + sim.smoke_density_scale) * 0.01f : 0.0f);
    f("smoke_density_min", sim.smoke_density_min * 0.01f);
    f("smoke_density_clamp", sim.smoke_density_clamp * 0.01f);
    // In this mode the fuel and flames channels carry colour, so they get the neutral scale 1 and
    // minimum 0 instead of the combustion settings.
    if (colored) {
        f("fuel_density_scale", 1.0f);
        f("fuel_density_min", 0.0f);
        f("flames_density_scale", 1.0f);
        f("flames_density_min", 0.0f);
    } else {
        // The comparison is exact: a fuel level other than 1 zeroes the fuel scale, while a flames
        // level other than 1 zeroes only the flames minimum.
        const bool fuel_shown = sim.uniforms_raymarch.element_fuel_level == 1.0f;
        const bool flames_shown = sim.uniforms_raymarch.element_flames_level == 1.0f;
        f("fuel_density_scale", show && fuel_shown ? sim.fuel_density_scale * 0.01f : 0.0f);
        f("fuel_density_min", sim.fuel_density_min * 0.01f);
        f("flames_density_min", flames_shown ? sim.flames_density_min * 0.01f : 0.0f);
        f("flames_density_scale", show ? sim.flames_density_scale * 0.01f : 0.0f);
    }

    // Modulations. Coloured smoke only modulates its density.
    i("modulation_count", m.modulation_count);
    if (colored) {
        // Checks all four slots, including those beyond `modulation_count`, and changes the
        // settings' block itself rather than a copy. This must run before the targets are uploaded
        // below.
        for (usize k = 0; k < 4; ++k) {
            if (colored_smoke_slot_off(m.modulation_mask_source[k], m.modulation_source_combustion[k],
                                       m.modulation_target_combustion[k]))
                m.modulation_target_combustion[k] = modulation_target_off;
        }
    }
    iv4("modulation_mask_source", m.modulation_mask_source);
    iv4("modulation_source_combustion", m.modulation_source_combustion);
    iv4("modulation_target_combustion", m.modulation_target_combustion);
    v4("modulation_source_min", m.modulation_source_min);
    v4("modulation_source_max", m.modulation_source_max);
    v4("modulation_mask_min", m.modulation_mask_min);
    v4("modulation_mask_max", m.modulation_mask_max);
    v4("modulation_target_mask_min", m.modulation_target_mask_min);
    v4("modulation_target_mask_max", m.modulation_target_mask_max);
    v4("modulation_min_intensity", m.modulation_min_intensity);
    v4("modulation_max_intensity", m.modulation_max_intensity);
    f("max_temperature", masking_max_temperature);
    iv4("modulation_per_octave_ramp", m.modulation_per_octave_ramp);
    iv4("modulation_source_ramp", m.modulation_source_ramp);
    iv4("modulation_mask_ramp", m.modulation_mask_ramp);
    set_uniform_mat4(ctx, p, "modulation_noise_position", m.modulation_noise_position);
    v4("modulation_noise_size", m.modulation_noise_size);
    v4("modulation_noise_adv", m.modulation_noise_adv);
    v4("modulation_noise_speed", m.modulation_noise_speed);
    iv4("modulation_noise_octaves", m.modulation_noise_octaves);
    iv4("modulation_noise_seed", m.modulation_noise_seed);
    v4("modulation_noise_lacunarity", m.modulation_noise_lacunarity);
    v4("modulation_noise_gain", m.modulation_noise_gain);
    v4("modulation_constant_amplitude", m.modulation_constant_amplitude);
    set_uniform_bool(ctx, p, "coloredSmokeMode", colored);
}

// Builds the preprocessor lines that select a program variant, from what the active modulation
// slots read. Equal settings give identical text, which lets a later scope find the same variant
// again. Targets are not considered, so a slot whose target is off still keeps its stages compiled
// in.
std::string masking_stage_defines(const Uniforms_Masking &m) {
    using Mask = Masking_Source_Elements_Combustion;
    using Source = Modulation_Source_Elements_Combustion;
    bool flow = false, shapes = false, noise = false;
    // The slot arrays hold four entries, so a count of 7 is read as 4 and a negative one as 0.
    // Slots past the count must not enable a stage.
    const i32 slots = std::clamp(m.modulation_count, 0, 4);
    for (i32 i = 0; i < slots; ++i) {
        const i32 mask = m.modulation_mask_source[usize(i)], source = m.modulation_source_combustion[usize(i)];
        // A stage is needed whether a slot uses the quantity as its mask or as its source. The two
        // enums are separate, hence a value from each.
        const auto reads = [&](Mask a, Source b) { return mask == i32(a) || source == i32(b); };
        flow |= reads(Mask::Velocity, Source::Velocity) || reads(Mask::Vorticity, Source::Vorticity);
        shapes |= reads(Mask::Masking_shapes_SDF, Source::Masking_shapes_SDF);
        noise |= reads(Mask::Noise, Source::Noise);
    }
    // A post-process code the shader does not know runs none, as the shader's switch does.
    const i32 post = m.volume_post_process;
    const bool known_post = post == i32(Volume_Post_Process_Type::Motion_Blur) ||
                            post == i32(Volume_Post_Process_Type::Sharpen) ||
                            post == i32(Volume_Post_Process_Type::Dilate);
    std::string out = "#define MASKING_STAGES_KNOWN\n";
    core::format_to(out, "#define MASKING_POST_PROCESS %d\n", known_post ? post : i32(Volume_Post_Process_Type::None));
    core::format_to(out, "#define MASKING_MODULATIONS %d\n", slots > 0 ? 1 : 0);
    core::format_to(out, "#define MASKING_FLOW %d\n", flow ? 1 : 0);
    core::format_to(out, "#define MASKING_SHAPES %d\n", shapes ? 1 : 0);
    core::format_to(out, "#define MASKING_NOISE %d\n", noise ? 1 : 0);
    return out;
}

// Masks the simulation grid, then the upscaled grid if there is one. `full` selects the complete
// programs over the minimal ones. If the shape stack is too deep for any program, it returns
// before either dispatch, leaving the output slots unwritten.
void do_mask(Context *ctx, f32 time, f32 density_boost, bool full) {
    const Simulation_Context &sim = ctx->sim_ctx;
    Program_Type program = Program_Type::Invalid;
    // Variants without what the settings cannot reach; the minimal programs have no such parts.
    // One scope at a time: the second pass may stand the same row for its variant again.
    const bool variants = full && !ctx->plain_passes;
    // Built once and kept for both passes, because the second pass must present the same lines to
    // get the first pass's variant back.
    const std::string stages = variants ? masking_stage_defines(sim.masking_uniforms) : std::string();
    std::optional<Program_Variant_Scope> variant;
    {
        const Gpu_Section section("Sim: Mask");
        upload_storage_list(sim.ssbo_distance_fields_masks, sim.uniforms_distance_ops_masks, distance_ops_capacity,
                            "Masking shapes");
        gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, sim.ssbo_distance_fields_masks);
        upload_storage_list(sim.ssbo_particles, sim.uniforms_particles, shape_particles_capacity, "Shape particles");
        gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, sim.ssbo_particles);
        bind_inputs(ctx, N::Advection);
        // Writes the slot after the one being sampled, so the pass never overwrites its own input.
        bind_image_texture(ctx, N::Advection, 0, 1, Image_Access::Write_Only);
        // No variant holds a deeper shape programme: nothing is masked this time.
        if (!masking_program(sim.uniforms_distance_ops_masks_max_depth, full, false, &program)) return;
        if (variants) variant.emplace(ctx, program, stages);
        set_uniforms_masking(ctx, program, time, density_boost);
        dispatch_over(ctx, program, ctx->textures[usize(N::Advection)].size);
        // Makes the image writes visible to later shaders that sample the result.
        gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    }

    if (sim.upscaling == Upscaler_Setting::None) return;
    const f32 U = f32(upscale_factor(sim.upscaling));
    const Gpu_Section section("Sim: Mask Upscaled");
    variant.reset();
    // Stays the first pass's program unless the fast upscaler looks up its own below.
    Program_Type upscaled = program;
    if (sim.fast_upscaler) {
        // Straight from the coarse simulation state, filtered onto the fine grid.
        bind_inputs(ctx, N::Advection);
        bind_image_texture(ctx, N::Advection_Upscaled, 0, 1, Image_Access::Write_Only);
        // The depth is the one the first pass already found a program for, so failure here would
        // mean the families cover different depths.
        const bool found = masking_program(sim.uniforms_distance_ops_masks_max_depth, full, true, &upscaled);
        CORE_ASSERT(found, "the upscaled masking variants cover the depths of the plain ones");
        if (variants) variant.emplace(ctx, upscaled, stages);
        // This is a different program from the first pass's, so it needs the complete set of
        // uniforms itself.
        set_uniforms_masking(ctx, upscaled, time, density_boost);
    } else {
        // The program of the first pass (its variant, found again from the same lines) still
        // holds its uniforms.
        if (variants) variant.emplace(ctx, program, stages);
        // Here the fine grid has its own simulation state, so input and output are both slots of
        // the upscaled chain.
        bind_inputs(ctx, N::Advection_Upscaled);
        bind_image_texture(ctx, N::Advection_Upscaled, 0, 1, Image_Access::Write_Only);
    }
    // Must follow `set_uniforms_masking`, which uploads 1 under this name. In the reused-program
    // case it is the only uniform that changes between the passes.
    set_uniform_float(ctx, upscaled, "upscale", U);
    dispatch_over(ctx, upscaled, ctx->textures[usize(N::Advection_Upscaled)].size);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

}  // namespace fumoraxy_simulator
