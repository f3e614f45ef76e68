/*
 * Translates the project, the quality settings and the Scene, Shading, Simulation and Volume nodes
 * into the uniform blocks of the simulation context before a frame is rendered. render_setup
 * drives the work: it finds the ground distance, fills the colour ramps, steps the frame counters,
 * then fills the post-processing, raymarch and masking blocks. The order matters in places: the
 * quality choice precedes the raymarch block, and masking reads curve row numbers before
 * setup_curve_rows renumbers them. Values that are not rewritten persist in the context from the
 * previous call.
 */
#include "fumoraxy2/nodes/node_scene.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/node_volume.h"
#include "fumoraxy2/setup/setup_internal.h"
#include "fumoraxy2/simulator/context.h"
#include "kui/kprofiler/kprofiler.h"
#include "graph/graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace main {

namespace {

// Nearest integer, halves away from zero.
i32 nearest(f64 x) { return i32(bounded_count(x, INT32_MIN, INT32_MAX)); }
// 1 / x, or 0 for x = 0: the shaders never receive an infinity.
f32 inverse_or_zero(f64 x) { return x == 0 ? 0.0f : f32(1 / x); }

// The hook is tested on each call, so without a profiler this does nothing. Begin_Block and
// End_Block have to stay paired, so an early return added to render_setup between them would leave
// the zone open.
void record_zone(kprofiler::Event_Kind kind) {
    if (!kprofiler::section_hooks.record_event) return;
    kprofiler::Event_Value *event = nullptr;
    (void)kprofiler::section_hooks.record_event(kind, "Render: Setup", core::Source_Location::current(), &event);
}

// Table of the post-processing blocks from the Scene node.
void setup_postprocess(fs::Simulation_Context &sc, const nodes::Node_Scene &n) {
    fs::Uniforms_Postprocess &pp = sc.uniforms_postprocess;
    pp.hdr_tonemapping_mode = i32(n.hdr_tonemapping_mode);
    pp.exposure = f32(n.exposure);
    pp.real_gamma = f32(n.real_gamma);
    pp.color_vibrance = f32(n.color_vibrance);
    // The raymarch block gets the same context flag, so both passes agree on whether the image is
    // a checkerboard.
    pp.checkerboard_rendering = sc.vp_checkerboard_rendering;
    pp.bloom_intensity = f32(n.bloom_intensity);
    pp.bloom_radius = f32(n.bloom_radius);
    pp.brightness = f32(n.brightness);
    pp.contrast = f32(n.contrast);
    pp.saturation = f32(n.saturation);

    fs::Uniforms_Postprocess_Secondary &ps = sc.uniforms_postprocess_secondary;
    ps.tonemap_dithering = pct(n.tonemap_dithering);
    ps.rendering_style = i32(n.rendering_style);
    ps.dither_type = i32(n.dither_type);
    ps.edge_detect_style = i32(n.edge_detect_style);
    ps.remap_style = i32(n.remap_style);
    ps.remap_dither_type = i32(n.remap_dither_type);
    ps.quantization_RGB = nearest(n.quantization_RGB);
    ps.quantization_Hue = nearest(n.quantization_Hue);
    ps.quantization_Value = nearest(n.quantization_Value);
    ps.quantization_Saturation = nearest(n.quantization_Saturation);
    ps.pixel_size = nearest(n.pixel_size);
    // A loop per pixel in the filter: bounded, so that no value stalls the GPU.
    ps.chromatic_abb_iterations = i32(bounded_count(n.chromatic_abb_iterations, 0, 256));
    ps.vignette_width = nearest(n.vignette_width);
    ps.vignette_offset = nearest(n.vignette_offset);
    ps.remap_dither_size = nearest(n.remap_dither_size);
    ps.quantization_dithering = f32(n.quantization_dithering);
    ps.remap_ramp = f32(n.remap_ramp);
    ps.remap_dither_intensity = f32(n.remap_dither_intensity);
    ps.kuwahara_intensity = pct(n.kuwahara_intensity);
    ps.chromatic_abb_distort = pct(n.chromatic_abb_distort);
    ps.edge_detect_base = pct(n.edge_detect_base);
    ps.vignette_roundness = pct(n.vignette_roundness);
    ps.vignette_intensity = pct(n.vignette_intensity);
    ps.post_proc_extra_AKF_sharpness = pct(n.post_proc_extra_AKF_sharpness);
    ps.post_proc_extra_AKF_anisotropy = pct(n.post_proc_extra_AKF_aniso);
    ps.edge_detect_color = to_f32x3(n.edge_detect_color);
    // Sent as a reciprocal: a ramp of 4 arrives as 0.25, and a ramp of 0 as 0.
    ps.edge_detect_ramp = inverse_or_zero(n.edge_detect_ramp);
    ps.post_proc_extra_AKF_radius = f32(n.post_proc_extra_AKF_radius);
    ps.post_proc_extra_FDOG_sigma_m = f32(n.post_proc_extra_FDOG_sigma_m);
    ps.post_proc_extra_FDOG_phi = f32(n.post_proc_extra_FDOG_phi);
    ps.post_proc_extra_FXDOG_sigma_m = f32(n.post_proc_extra_FXDOG_sigma_m);
    ps.post_proc_extra_FXDOG_contrast = f32(n.post_proc_extra_FXDOG_contrast);
    ps.post_proc_extra_FXDOG_luminosity = f32(n.post_proc_extra_FXDOG_luminosity);
    ps.post_proc_extra_GAU_sigma = f32(n.post_proc_extra_GAU_sigma);
    ps.post_proc_extra_LIC_sigma = f32(n.post_proc_extra_LIC_sigma);
    ps.post_proc_extra_P_FDOG_sigma_e = f32(n.post_proc_extra_P_FDOG_sigma_e);
    ps.post_proc_extra_P_FDOG_sigma_r = f32(n.post_proc_extra_P_FDOG_sigma_r);
    ps.post_proc_extra_P_FDOG_tau = f32(n.post_proc_extra_P_FDOG_tau);
    ps.post_proc_extra_P_FXDOG_sigma = f32(n.post_proc_extra_P_FXDOG_sigma);
    ps.post_proc_extra_P_FXDOG_k = f32(n.post_proc_extra_P_FXDOG_k);
    ps.post_proc_extra_P_FXDOG_p = f32(n.post_proc_extra_P_FXDOG_p);
    ps.remap_weight_channels = n.remap_weight_channels;
}

// The raymarch block from the Shading node, its parameter set, the Scene and Simulation nodes,
// the quality and the ground distance.
void setup_raymarch(fs::Simulation_Context &sc, const Project &project, const nodes::Node_Shading &s,
                    const nodes::Node_Scene &n, const nodes::Node_Simulation &m, const Render_Quality_Settings &q,
                    fs::Draw_Mode draw_mode, f64 ground_distance) {
    // Picks one of two parameter sets kept side by side in the node. It supplies only the
    // scattering and ambient occlusion values further down; the other shading values come from the
    // node itself whatever adv_mode says.
    const nodes::Node_Shading_adv_parameters &p = s.adv_mode ? s.adv_parameters : s.remap_parameters;
    const bool show = project.settings.show_simulation;
    fs::Uniforms_Raymarch &r = sc.uniforms_raymarch;
    r.smoke_R_ramp = f32(s.smoke_R_ramp);
    r.smoke_G_ramp = f32(s.smoke_G_ramp);
    r.smoke_B_ramp = f32(s.smoke_B_ramp);
    r.smoke_remap_ramp = f32(s.smoke_remap_ramp);
    r.flames_remap_ramp = f32(s.flames_remap_ramp);
    r.flames_R_ramp = f32(s.flames_R_ramp);
    r.flames_G_ramp = f32(s.flames_G_ramp);
    r.flames_B_ramp = f32(s.flames_B_ramp);
    r.masking_ramp = f32(s.masking_ramp);
    r.masking_reference = f32(s.masking_reference);
    r.masking_width = f32(s.masking_width);
    r.smoke_coloring_source = i32(s.smoke_coloring_source);
    r.flames_coloring_source = i32(s.flames_coloring_source);
    // Each range is converted once and supplies both its offset and its scale, so the two halves
    // of a pair cannot come from different ranges.
    const Range_Remap smoke = range_remap(s.smoke_remap_range), temp = range_remap(s.smoke_remap_range_temp),
                      flames = range_remap(s.flames_remap_range);
    r.smoke_remap_offset = smoke.offset;
    r.smoke_remap_scale = smoke.scale;
    r.smoke_remap_offset_temp = temp.offset;
    r.smoke_remap_scale_temp = temp.scale;
    r.flames_remap_offset = flames.offset;
    r.flames_remap_scale = flames.scale;
    r.smoke_remap_by_temp = s.smoke_remap_by_temp;
    r.flames_remap_clamp = s.flames_remap_clamp;
    r.raymarch_sharpening = s.raymarch_sharpening;
    r.masking_active = s.masking_active;
    r.color_thin_smoke = linear_rgb_alpha(s.color_thin_smoke);
    r.color_dense_smoke = shading_dense_smoke_color(s);
    r.color_fuel = to_f32x3(s.color_fuel);
    r.smoke_density_scale = pct(s.smoke_density_scale);
    r.flames_density_scale = pct(s.flames_density_scale);
    r.fuel_density_scale = pct(s.fuel_density_scale);
    r.fuel_density_min = pct(s.fuel_density_min);
    r.flames_density_min = pct(s.flames_density_min);
    r.smoke_density_min = pct(s.smoke_density_min);
    r.smoke_density_clamp = pct(s.smoke_density_clamp);
    r.masking_intensity = pct(s.masking_intensity);
    r.flames_alpha = pct(s.flames_alpha);
    r.flames_masking_by_flames = pct(s.flames_masking_by_flames);
    r.flames_masking_by_density = pct(s.flames_masking_by_density);
    r.blackbody_scale = pct(s.blackbody_scale);
    // The colour is copied as stored, unlike the fallback texels in the ramp rows, where
    // source_colors applies a 2.2 power to this same field.
    const auto &ramp = s.flames_Ramp_color;
    r.flames_Ramp_color = {f32(ramp[0]), f32(ramp[1]), f32(ramp[2]), f32(ramp[3])};
    r.raymarch_sharpening_intensityS = pctf(s.raymarch_sharpening_intensityS);
    r.raymarch_sharpening_intensityF = pctf(s.raymarch_sharpening_intensityF);
    r.raymarch_sharpening_intensityT = pctf(s.raymarch_sharpening_intensityT);
    // Levels are plain on/off factors. Hiding the simulation zeroes all three here, whatever the
    // node's own toggles say.
    r.element_smoke_level = s.element_smoke_level && show ? 1.0f : 0.0f;
    r.element_flames_level = s.element_flames_level && show ? 1.0f : 0.0f;
    r.element_fuel_level = s.element_fuel_level && show ? 1.0f : 0.0f;
    // The shader reads these two rows in exactly this pairing (active: a window start and a unit
    // scale; inactive: a start far out of range).
    if (s.flames_translucency_active) {
        // The level is the middle of the window and the shader gets its lower edge: level 5 with
        // width 2 gives 4.
        r.translucency_min = f32(s.flames_translucency_level - 0.5 * s.flames_translucency_width);
        r.translucency_scale = 1.0f;
    } else {
        r.translucency_min = 10000;
        r.translucency_scale = inverse_or_zero(s.flames_translucency_width);
    }
    // The exponential response is shifted by 1 so that an intensity of 0 gives exactly 0. A pct
    // result of 0.5 gives about 2.16 and a result of 1 gives 9.
    r.scattering_intensity = std::pow(10.0f, pct(p.scattering_intensity)) - 1;
    r.scattering_intensity_shapes = std::pow(10.0f, pct(p.scattering_intensity_shapes)) - 1;
    // The ground term fades with distance inside the exponent. At distance 10 the factor is
    // exp(-1), about 0.368, so a pct result of 1 gives about 1.33 instead of 9. The min caps the
    // factor at 1, so a negative distance cannot amplify the scattering.
    r.scattering_intensity_ground =
        std::pow(10.0f, pct(p.scattering_intensity_ground) * std::exp(std::min(-0.1f * f32(ground_distance), 0.0f))) - 1;
    // The factor 0.0001 is two percent conversions in one, since both intensities are multiplied:
    // 50 and 100 give 0.5. ao_intensity acts as a common master for the two terms.
    const f32 em = f32(p.ao_intensity_em * p.ao_intensity * 0.0001), dl = f32(p.ao_intensity_dl * p.ao_intensity * 0.0001);
    for (usize c = 0; c < 3; ++c) {
        // Extinction works against the intensity per channel: with em at 0.5, an extinction of
        // 0.25 leaves 0.375 and an extinction of 1 leaves 0.
        r.ao_intensity_em[c] = (1 - f32(p.ao_extinction[c])) * em;
        r.ao_intensity_dl[c] = (1 - f32(p.ao_extinction[c])) * dl;
    }
    r.ao_max_attenuation_em = pct(p.ao_max_attenuation_em);
    r.ao_max_attenuation_dl = pct(p.ao_max_attenuation_dl);
    r.ao_radius = f32(p.ao_radius);
    r.ao_active = p.ao_active;
    r.rendering_style = i32(n.rendering_style);
    r.channels_swizzling = i32(n.channels_swizzling);
    r.translucency_limit = f32(n.translucency_limit);
    r.translucency_sharpen = pct(n.translucency_sharpen);
    r.simulation_mode = i32(m.simulation_mode);
    r.render_layer = fs::Render_Layer::Render_Combined;
    r.checkerboard_rendering = sc.vp_checkerboard_rendering;
    // The accelerator state is taken from the context as it stands, so it has to be decided before
    // render_setup runs.
    r.raymarch_accelerator = sc.raymarch_accelerator;
    r.raymarch_accelerator_mip = sc.raymarch_accelerator_mip;
    // q is already the set chosen for this draw mode, so nothing here needs to tell viewport from
    // export.
    r.raymarch_tricubic = q.raymarch_tricubic;
    r.raymarch_tricubic_smoke = q.raymarch_tricubic_smoke;
    r.raymarch_tricubic_shadows = q.raymarch_tricubic_shadows;
    r.raymarch_tricubic_ambient = q.raymarch_tricubic_ambient;
    r.raymarch_HQgradients = q.raymarch_HQgradients;
    r.raymarch_dithering = q.raymarch_dithering;
    r.raymarch_tricubic_intensity = f32(q.raymarch_tricubic_intensity);
    r.raymarch_step_len = f32(q.raymarch_step_len);
    r.raymarch_dithering_intensity = f32(q.raymarch_dithering_intensity);
    // The bounding box needs the Raytracer draw mode as well as its setting, so it stays out of
    // images drawn in other modes. show_shapes has no such condition.
    r.show_bbox = draw_mode == fs::Draw_Mode::Raytracer && project.settings.show_bbox;
    r.show_shapes = project.settings.show_shapes;
    // Reset on each setup. Code that wants the precomputed direction has to set this after
    // render_setup.
    r.use_precomputed_light_dir = false;
}

// The masking block and the modulation slots from the Volume node.
void setup_masking(fs::Simulation_Context &sc, const Project &project, const nodes::Node_Volume &v,
                   const nodes::Node_Simulation &m, f64 ground_distance) {
    fs::Uniforms_Masking &k = sc.masking_uniforms;
    k.show_sim = project.settings.show_simulation;
    k.border_mask_ramp = f32(v.border_mask_ramp);
    k.toggle_sharpening_technique = v.toggle_sharpening_technique;
    k.x_minus_border = pct(v.x_minus_border);
    k.x_plus_border = pct(v.x_plus_border);
    k.y_minus_border = pct(v.y_minus_border);
    k.y_plus_border = pct(v.y_plus_border);
    k.z_plus_border = pct(v.z_plus_border);
    k.x_minus_width = pct(v.x_minus_width);
    k.x_plus_width = pct(v.x_plus_width);
    k.y_minus_width = pct(v.y_minus_width);
    k.y_plus_width = pct(v.y_plus_width);
    k.z_minus_width = pct(v.z_minus_width);
    k.z_plus_width = pct(v.z_plus_width);
    // A ground below the grid lowers the bottom cut by its distance in grid heights.
    const f64 grid_height = f64(m.voxel_size) * f64(sc.num_voxels[2]);
    const f64 ground_in_heights = grid_height != 0 ? ground_distance / grid_height : 0.0;
    // This border is set apart from the other five because it depends on the ground. With a border
    // of 5, a ground distance of -2 and a grid height of 10, the result is 0.05 + 0.2 = 0.25. A
    // ground distance of zero or more leaves 0.05.
    k.z_minus_border = f32(0.01 * v.z_minus_border - std::min(ground_in_heights, 0.0));
    k.motionblur_intensity = pct(v.motionblur_intensity);
    k.motionblur_min_intensity = pct(v.motionblur_min_intensity);
    k.smoke_mb_style = i32(v.smoke_mb_style);
    k.temperature_mb_style = i32(v.temperature_mb_style);
    k.fuel_mb_style = i32(v.fuel_mb_style);
    k.flames_mb_style = i32(v.flames_mb_style);
    k.colored_smoke_mb_style = i32(v.colored_smoke_mb_style);
    k.sharpen_smoke_intensity = pct(v.sharpen_smoke_intensity);
    k.sharpen_fuel_intensity = pct(v.sharpen_fuel_intensity);
    k.sharpen_flames_intensity = pct(v.sharpen_flames_intensity);
    k.sharpen_temperature_intensity = pct(v.sharpen_temperature_intensity);
    k.sharpen_colored_smoke_intensity = pct(v.sharpen_colored_smoke_intensity);
    k.dilate_smoke = pct(v.dilate_smoke);
    k.dilate_temperature = pct(v.dilate_temperature);
    k.dilate_flames = pct(v.dilate_flames);
    k.dilate_fuel = pct(v.dilate_fuel);
    k.dilate_colored_smoke = pct(v.dilate_colored_smoke);
    k.dilate_softness = pct(v.dilate_softness);

    // Active modulations fill slots 0, 1, ... in node order; later slots keep their values.
    i32 slot = 0;
    // j is the place in the node and i the packed slot. If only modulations 0 and 2 are active,
    // they land in slots 0 and 1 and the count becomes 2.
    for (usize j = 0; j < nodes::VOLUME_MODULATION_COUNT; ++j) {
        const nodes::Node_Volume_Modulation &mod = v.modulations[j];
        if (!mod.active) continue;
        const usize i = usize(slot++);
        // Positions have a stride of four floats per slot: slot 1 fills elements 4 to 6, and
        // element 7 is not written. They are divided by the voxel size, which turns world units
        // into voxels; a zero voxel size gives position 0.
        for (usize a = 0; a < 3; ++a)
            k.modulation_noise_position[i * 4 + a] = m.voxel_size != 0 ? f32(mod.noise_position[a] / m.voxel_size) : 0.0f;
        k.modulation_noise_adv[i] = 0;
        const f32 size = f32(mod.noise_size);
        // The zero test is made on the f32 value, so a size too small for a float also ends as 0
        // and not as an infinity.
        k.modulation_noise_size[i] = size != 0 ? 1 / size : 0.0f;
        k.modulation_noise_speed[i] = f32(mod.noise_speed);
        k.modulation_noise_lacunarity[i] = f32(mod.noise_lacunarity);
        k.modulation_noise_gain[i] = f32(mod.noise_gain);
        k.modulation_constant_amplitude[i] = f32(mod.constant_amplitude);
        k.modulation_noise_octaves[i] = nearest(mod.noise_octaves);
        k.modulation_noise_seed[i] = nearest(mod.noise_seed);
        k.modulation_source_combustion[i] = i32(mod.source_combustion);
        k.modulation_mask_source[i] = i32(mod.mask_source);
        // Two choices share one integer, the target in the units digit and the operator in the
        // tens: target 3 with operator 2 gives 23. This can be split again only while target
        // values stay below 10.
        k.modulation_target_combustion[i] = i32(mod.target_combustion) + 10 * i32(mod.operator_combustion);
        k.modulation_source_min[i] = pct(mod.source_range[0]);
        k.modulation_source_max[i] = pct(mod.source_range[1]);
        k.modulation_min_intensity[i] = pct(mod.target_range[0]);
        k.modulation_max_intensity[i] = pct(mod.target_range[1]);
        k.modulation_mask_min[i] = pct(mod.mask_source_range[0]);
        k.modulation_mask_max[i] = pct(mod.mask_source_range[1]);
        k.modulation_target_mask_min[i] = pct(mod.mask_target_range[0]);
        k.modulation_target_mask_max[i] = pct(mod.mask_target_range[1]);
        // The rows the curve pass numbered last frame: the curve pass runs after this one.
        const std::vector<graph::Curve_Data> &curves = v.node.curve_datas;
        // A missing curve falls back to row 0, so an index past the end is never read. The casts
        // keep the low 32 bits of the id.
        const auto row = [&](usize c) { return c < curves.size() ? i32(u32(u64(curves[c].unique_id))) : 0; };
        // Each modulation owns three consecutive curves, indexed by j and not by the slot:
        // modulation 2 uses curves 6, 7 and 8 even when it sits in slot 1. Inserting a curve in
        // the node would shift all the later ones.
        k.modulation_per_octave_ramp[i] = row(3 * j);
        k.modulation_source_ramp[i] = row(3 * j + 1);
        k.modulation_mask_ramp[i] = row(3 * j + 2);
    }
    // Slots at or past this count may hold data of modulations that have since been switched off,
    // so readers must stop at the count.
    k.modulation_count = slot;
}

// The mode is compared as an unsigned number, so a negative value turns into a huge one and fails
// the same single test. Only 0 and 1 pass; a new mode needs a higher limit here or it will be
// ignored.
bool is_known_sdf_aa(fs::SDF_Aa_Mode m) { return u32(m) <= 1; }
bool is_known_soit(fs::SOIT_Quality q) { return u32(q) <= 1; }

}  // namespace

// The scene, shading and sim nodes must be present, as they are dereferenced without a test; only
// the volume node may be null. The call is not idempotent: it steps the frame parity and extends
// the running hash each time.
void render_setup(fs::Context *ctx, const Project &project, const Config &config, const Render_Nodes &nodes_in,
                  std::span<graph::Node *const> connected, fs::Draw_Mode draw_mode) {
    fs::Simulation_Context &sc = ctx->sim_ctx;
    // 1.
    record_zone(kprofiler::Event_Kind::Begin_Block);
    const auto &scene = *graph::node_cast<nodes::Node_Scene>(nodes_in.scene);
    const auto &shading = *graph::node_cast<nodes::Node_Shading>(nodes_in.shading);

    // 1. Ground distance: the last Ground node linked to the scene, enabled or not.
    f64 ground_distance = 0;
    // There is no break, so a later Ground node overrides an earlier one. Without any, the
    // distance stays 0, which neither fades the ground scattering nor shifts the bottom cut.
    for (graph::Node *n : connected)
        if (graph::node_is<nodes::Node_Ground>(n)) ground_distance = graph::node_cast<nodes::Node_Ground>(n)->ground_distance;

    // 2. Colour-ramp rows.
    setup_color_ramp_rows(ctx, nodes_in.scene, nodes_in.shading);

    // 3. Frame counter and parity.
    sc.frameID = fs::frame_id_from_time(sc.simulation_time);
    // Parity is derived from its own previous value and not from the time, so it is stepped on
    // each call even while simulation_time stands still and frameID repeats.
    sc.frame_oddness = fs::next_frame_oddness(sc.frame_oddness);
    // Both blocks get the same counter and parity, so that the raymarch and post-processing passes
    // agree on which frame they work on.
    sc.uniforms_postprocess.frame_count = i32(sc.frameID);
    sc.uniforms_raymarch.frame_count = i32(sc.frameID);
    sc.uniforms_postprocess.frame_oddness = i32(sc.frame_oddness);
    sc.uniforms_raymarch.frame_oddness = i32(sc.frame_oddness);

    // 5.
    setup_postprocess(sc, scene);

    // 4. Quality (before the raymarch block, which reads it).
    if (is_known_sdf_aa(config.viewport_quality.SDF_aa)) sc.viewport_SDF_aa = config.viewport_quality.SDF_aa;
    // An unknown mode is not replaced by a default: the context keeps the last value it accepted.
    if (is_known_soit(config.viewport_quality.SOIT_quality)) sc.viewport_SOIT_quality = config.viewport_quality.SOIT_quality;
    // The Raytracer draw mode uses the viewport quality and any other mode the project's export
    // quality.
    const Render_Quality_Settings &q =
        draw_mode != fs::Draw_Mode::Raytracer ? project.settings.export_quality : config.viewport_quality;
    // The export fields follow q, so in Raytracer mode they receive the viewport's choice, while
    // the viewport fields above are filled from the viewport quality in any mode.
    if (is_known_sdf_aa(q.SDF_aa)) sc.export_SDF_aa = q.SDF_aa;
    if (is_known_soit(q.SOIT_quality)) sc.export_SOIT_quality = q.SOIT_quality;
    // Unlit is a viewport option and is forced off for other draw modes.
    sc.unlit_mode = draw_mode == fs::Draw_Mode::Raytracer && config.unlit;

    // 6.
    setup_raymarch(sc, project, shading, scene, *nodes_in.sim, q, draw_mode, ground_distance);

    // 5. Scattering contributions.
    const bool flames_scatter = (shading.flames_scattering_contribution || shading.element_flames_level) &&
                                project.settings.show_simulation && sc.vol_connect;
    // Flames contribute when either flame toggle is on, provided the simulation is shown and
    // vol_connect is set; otherwise the term is 0. The direct and particle terms below have no
    // such conditions.
    sc.flames_contribution_to_scattering = flames_scatter ? pct(shading.flames_scattering_contribution_intensity) : 0.0f;
    sc.direct_contribution_to_scattering = pct(shading.direct_scattering_contribution);
    sc.particles_contribution_to_scattering = pct(shading.particles_scattering_contribution);

    // 6. Masking.
    const nodes::Node_Volume *volume = nodes_in.volume ? graph::node_cast<nodes::Node_Volume>(nodes_in.volume) : nullptr;
    // Without a Volume node the whole masking block is left alone, including its modulation count
    // and show_sim flag.
    if (volume) setup_masking(sc, project, *volume, *nodes_in.sim, ground_distance);

    // 7. Curve rows (after the masking, which reads last frame's numbering).
    setup_curve_rows(ctx, connected);

    // 11.
    if (volume) sc.masking_uniforms.volume_post_process = i32(volume->volume_post_process);

    // 8. Display scaling of an upscaled grid, and the channel swizzle.
    if (!project.settings.view_upscale) {
        sc.uniforms_raymarch.scaling = 1;
    } else {
        // Indexed by the upscaling choice, 0 to 3, giving 1, 1/2, 1/3 and 1/4: the reciprocal of
        // index + 1.
        static constexpr f32 scalings[] = {1, 0.5f, 1 / 3.0f, 0.25f};
        const usize u = usize(nodes_in.sim->upscaling);
        // A value outside the table, including a negative one that wraps to a huge usize, leaves
        // the previous scaling in place.
        if (u < std::size(scalings)) sc.uniforms_raymarch.scaling = scalings[u];
    }
    sc.uniforms_raymarch.channels_swizzling = i32(scene.channels_swizzling);

    // 9. The current Render node's settings: with the render node copy.
    // 14.
    record_zone(kprofiler::Event_Kind::End_Block);
}

}  // namespace main
