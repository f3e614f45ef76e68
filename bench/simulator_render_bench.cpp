// bench-deps: fumoraxy_simulator fumo_test_gl
// The renderer's two schedules on the GL driver at hand (llvmpipe under Xvfb here; run it with
// the environment of scripts/env.sh), on a 64³ plume of 30 steps seen at 1280 × 720 through the
// camera of a lit plume (40 voxels in front of the grid, one directional light), each at the
// render quality a new project gives it:
//   - `render_viewport` at the viewport's (steps of 1.5 voxels, checkerboard columns, dithering,
//     trilinear reads, half-resolution lighting, both empty-space accelerators), and
//     `render_image` of all layers with straight alpha at the export's (steps of 0.25 voxel,
//     tricubic reads of the voxels, lighting and scattering, full-resolution lighting, the
//     occupancy skip): each pass's time (counters in ms and `share_<pass>` in percent of the
//     frame);
//   - beside them, in the same iterations, a bare fixed-step raymarch of the same RGBA16F
//     grid into an RGBA16F image, with the same camera, the same rays (every other column when
//     the checkerboard is on), the same step length and so the same number of steps per ray;
//     `raymarch_ratio` is the volume raymarch / the bare one, `raymarch_min_ratio` the same of
//     the fastest iteration of each, `raymarch_cpu_ratio` the same of the CPU time of all the
//     driver's threads (the steadiest on a shared machine); `load` is the 1-minute load when
//     the run ended;
//   - at the export's quality, the same bare march with the tricubic read of the raymarch in
//     place of its one trilinear fetch (`cubic_floor_ms`, `raymarch_cubic_floor_ratio`): the
//     floor of a march at that quality, the one its goal (3×) is measured against. The bare one
//     cannot be: one tricubic read is eight trilinear fetches, and an occupied step of the
//     export reads the voxels twice and, where lit, the lighting twice and the scattering once,
//     all of them tricubic;
//   - (the volume raymarch runs its empty steps in a loop of their own: the software driver
//     runs a SIMD group's lanes together, so a step's reads ran for the whole group whenever one
//     of its lanes was at an occupied step; the profile that showed it and the figures since
//     are in bench/RESULTS.md, "The volume raymarch's empty steps");
//   - and two floors of the volume raymarch's own reads, in the same iterations: the same march
//     reading, per step, the voxels at its middle and end, the lighting at both and the
//     scattering at the end (`reads_floor_ms`, `reads_floor_ratio` against the bare one), and
//     reading only the two voxel samples (`voxel_floor_ms`, `voxel_floor_ratio`), filtered as
//     the quality filters them; `raymarch_floor_ratio` is the volume raymarch / the floor of its
//     reads. These read every step: they tell what the reads of a step cost, not what a frame
//     must;
//   - for the straight-alpha chain, the time of each of its steps ("Straight Alpha: <step>",
//     their shares are of the frame too, inside the chain's own), and a bare copy of the
//     RGBA32F image in the same iterations (`copy_floor_ms`, `straight_alpha_copy_ratio`).
#include "fumoraxy2/simulator/simulator.h"
#include "simulator_bench.h"
#include "support/simulator_defaults.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <tuple>

namespace {

namespace fs = fumoraxy_simulator;
using simulator_bench::gl_context;
using simulator_bench::Section_Timer;
using simulator_bench::simulator;
using core::u32;
using core::f32;
using core::i32;
using core::usize;
using Clock = std::chrono::steady_clock;

constexpr int grid = 64, width = 1280, height = 720;

// Front-to-back emission and absorption of the smoke channel along each camera ray, in fixed
// steps through the grid box; the camera of the raymarch block (perspective).
// The three kernels share the ray set-up and differ in the reads of a step: `STEP_READS` 0 reads
// the smoke at the step's point, 1 the voxels at the middle and end of the step, 2 also the
// lighting at both and the scattering one voxel beyond the end. `CUBIC` 1 makes every read the
// tricubic one of the raymarch (eight trilinear fetches, its own GLSL), as the export's quality
// has it; 0 one trilinear fetch.
const char *raymarch_floor_source = R"(
layout(local_size_x = 16, local_size_y = 16) in;
layout(binding = 0) uniform sampler3D volume;
layout(binding = 1) uniform sampler3D lighting;
layout(binding = 2) uniform sampler3D scattering;
layout(binding = 0, rgba16f) writeonly uniform image2D image;
uniform vec3 cam_pos, cam_f, cam_r, cam_u;
uniform float step_len;
uniform bool checkerboard;  // every other column, alternating by row, as the viewport marches them
void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (checkerboard) pixel.x = 2 * pixel.x + (pixel.y & 1);
    ivec2 size = imageSize(image);
    if (any(greaterThanEqual(pixel, size))) return;
    vec3 n = vec3(textureSize(volume, 0));
    vec2 ndc = 2.0 * (vec2(pixel) + 0.5) / vec2(size) - 1.0;
    vec3 dir = normalize(cam_f + cam_r * ndc.x + cam_u * ndc.y);
    vec3 origin = cam_pos + n / 2.0;
    vec3 inv = 1.0 / dir;
    vec3 a = (vec3(0.5) - origin) * inv, b = (n - 0.5 - origin) * inv;
    float t0 = max(max(min(a.x, b.x), min(a.y, b.y)), max(min(a.z, b.z), 0.0));
    float t1 = min(min(max(a.x, b.x), max(a.y, b.y)), max(a.z, b.z));
    vec4 sum = vec4(0.0);
    vec3 light_n = vec3(textureSize(lighting, 0)), scattering_n = vec3(textureSize(scattering, 0));
    for (float t = t0; t < t1; t += step_len) {
#if STEP_READS == 0
        float d = READ(volume, (origin + t * dir) / n, n).x;
        vec3 light = vec3(1.0);
#else
        vec3 mid = origin + (t + 0.5 * step_len) * dir, end = origin + (t + step_len) * dir;
        vec4 v_mid = READ(volume, mid / n, n), v_end = READ(volume, end / n, n);
        float d = 0.5 * (v_mid.x + v_end.x);
#if STEP_READS == 2
        vec3 light = READ(lighting, mid / n, light_n).rgb + READ(lighting, end / n, light_n).rgb +
                     READ(scattering, (end + 1.0) / n, scattering_n).yzw;
#else
        vec3 light = vec3(1.0);
#endif
#endif
        float alpha = 1.0 - exp(-d * step_len);
        sum += (1.0 - sum.a) * vec4(light * alpha, alpha);
    }
    imageStore(image, pixel, sum);
}
)";

struct Bare_Raymarch {
    GLuint program = 0;
    GLuint image = 0;
    std::string log;

    bool make(int step_reads, bool cubic) {
        std::string source = "#version 450 core\n#define STEP_READS " + std::to_string(step_reads) + "\n";
        if (cubic) {
            const fs::Shader_File *f = fs::find_shader_file(fs::embedded_shader_files(), "shaders/Common/sample_tricubic.glinc");
            if (!f) {
                log = "no tricubic sampling in the shader tree";
                return false;
            }
            source += std::string(f->text) + "\n#define READ(s, p, n) sample_tricubic(s, p, n)\n";
        } else {
            source += "#define READ(s, p, n) texture(s, p)\n";
        }
        source += raymarch_floor_source;
        program = fumo_test::build_compute_program(source, &log);
        if (!program) return false;
        gl::api.CreateTextures(GL_TEXTURE_2D, 1, &image);
        gl::api.TextureStorage2D(image, 1, GL_RGBA16F, width, height);
        return true;
    }
    ~Bare_Raymarch() {
        if (program) gl::api.DeleteProgram(program);
        if (image) gl::api.DeleteTextures(1, &image);
    }
    double cpu_ms = 0;  // CPU time of the last run

    // One frame of the bare raymarch over the displayed smoke, in milliseconds: the rays of
    // every other column when `checkerboard`.
    double run(fs::Context *ctx, bool checkerboard) {
        const fs::Uniforms_Raymarch &b = ctx->sim_ctx.uniforms_raymarch;
        gl::api.Finish();
        const auto start = Clock::now();
        const double cpu_start = simulator_bench::process_cpu_ms();
        gl::api.UseProgram(program);
        const auto vec3 = [&](const char *name, const std::array<float, 3> &v) {
            gl::api.Uniform3f(gl::api.GetUniformLocation(program, name), v[0], v[1], v[2]);
        };
        vec3("cam_pos", b.cam_pos);
        vec3("cam_f", b.cam_f);
        vec3("cam_r", b.cam_r);
        vec3("cam_u", b.cam_u);
        gl::api.Uniform1f(gl::api.GetUniformLocation(program, "step_len"), b.raymarch_step_len);
        gl::api.Uniform1i(gl::api.GetUniformLocation(program, "checkerboard"), checkerboard);
        const auto bind = [&](GLuint unit, fs::Texture_Name name, u32 slot) {
            gl::api.BindTextureUnit(unit, GLuint(fs::get_texture_chain_handle(ctx->textures[usize(name)], slot)));
        };
        bind(0, fs::Texture_Name::Advection, 1);
        bind(1, fs::Texture_Name::Shadow, 0);
        bind(2, fs::Texture_Name::Mip0, 0);
        gl::api.BindImageTexture(0, image, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA16F);
        gl::api.DispatchCompute(((checkerboard ? width / 2 : width) + 15) / 16, (height + 15) / 16, 1);
        gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
        gl::api.Finish();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        cpu_ms = simulator_bench::process_cpu_ms() - cpu_start;
        fs::invalidate_gl_state_cache(ctx);
        return ms;
    }
};

// A bare copy of an RGBA32F image of the frame's size, the floor of one full-image pass of the
// straight-alpha chain.
const char *copy_source = R"(#version 450 core
layout(local_size_x = 16, local_size_y = 16) in;
layout(binding = 0) uniform sampler2D source;
layout(binding = 0, rgba32f) writeonly uniform image2D image;
void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(pixel, imageSize(image)))) return;
    imageStore(image, pixel, texelFetch(source, pixel, 0));
}
)";

struct Bare_Copy {
    GLuint program = 0;
    GLuint images[2] = {};
    std::string log;

    bool make() {
        program = fumo_test::build_compute_program(copy_source, &log);
        if (!program) return false;
        gl::api.CreateTextures(GL_TEXTURE_2D, 2, images);
        for (GLuint image : images) gl::api.TextureStorage2D(image, 1, GL_RGBA32F, width, height);
        return true;
    }
    ~Bare_Copy() {
        if (program) gl::api.DeleteProgram(program);
        if (images[0]) gl::api.DeleteTextures(2, images);
    }
    // One copy, in milliseconds.
    double run(fs::Context *ctx) {
        gl::api.Finish();
        const auto start = Clock::now();
        gl::api.UseProgram(program);
        gl::api.BindTextureUnit(0, images[0]);
        gl::api.BindImageTexture(0, images[1], 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F);
        gl::api.DispatchCompute((width + 15) / 16, (height + 15) / 16, 1);
        gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
        gl::api.Finish();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        fs::invalidate_gl_state_cache(ctx);
        return ms;
    }
};

// The render quality a new project starts with, for the viewport (its preferences) and for the
// exports (its project settings), as far as the volume raymarch reads it.
struct Quality {
    bool checkerboard = false;
    bool tricubic = false;  // voxels, shadows and ambient scattering, at full intensity
    bool hq_gradients = false;
    f32 step_len = 1;
    f32 dithering_intensity = 1;
    i32 lighting_multiplier = 1;
};
constexpr Quality viewport_quality{true, false, false, 1.5f, 1.0f, 2};
constexpr Quality export_quality{false, true, true, 0.25f, 0.25f, 1};

void set_quality(fs::Context *ctx, const Quality &q) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    fs::Uniforms_Raymarch &b = sim.uniforms_raymarch;
    sim.vp_checkerboard_rendering = q.checkerboard;
    b.checkerboard_rendering = q.checkerboard;
    b.raymarch_tricubic = b.raymarch_tricubic_smoke = b.raymarch_tricubic_shadows = b.raymarch_tricubic_ambient =
        q.tricubic;
    b.raymarch_tricubic_intensity = 1;
    b.raymarch_HQgradients = q.hq_gradients;
    b.raymarch_step_len = q.step_len;
    b.raymarch_dithering = true;
    b.raymarch_dithering_intensity = q.dithering_intensity;
    sim.lighting_quality_multiplier = q.lighting_multiplier;
    // Both accelerators on, as a new project has them (the export turns off the first itself).
    sim.raymarch_accelerator = sim.raymarch_accelerator_mip = true;
    b.raymarch_accelerator = b.raymarch_accelerator_mip = true;
}

// The plume of 30 steps, its displayed copy, and the render settings of a lit plume.
void set_up(fs::Context *ctx, const Quality &quality) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.num_voxels = {grid, grid, grid};
    sim.advection_uniforms.sim.num_voxels = {grid, grid, grid};
    fs::resize_volume_textures(ctx, {false, false, false, false});
    fumo_test::set_default_plume(&sim, grid);
    fumo_test::set_lit_plume_render_settings(ctx, width, height);
    sim.should_step = false;
    sim.should_hard_reset = true;
    fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0.0);
    sim.should_hard_reset = false;
    sim.should_step = true;
    for (int step = 0; step < 30; ++step) {
        sim.simulation_time = step / 60.0;
        fs::do_simulation(ctx, fs::Draw_Mode::No_Render, sim.simulation_time);
    }
    sim.should_step = false;
    fs::copy_texture(ctx, fs::Texture_Name::Advection, 0, fs::Texture_Name::Advection, 1);
    set_quality(ctx, quality);
    // The render-sized chains at the image size, as a viewport frame and the export leave them.
    fs::do_simulation(ctx, fs::Draw_Mode::Raytracer, sim.simulation_time);
    gl::api.Finish();
}

// Runs `frame` per iteration under the section timer, with the bare raymarch after it, and
// reports the children of `parent` with their shares and the raymarch ratio.
constexpr const char *straight_alpha = "Render: Straight Alpha Postproc";

template <class Frame>
void measure(benchmark::State &state, const std::string &parent, const Quality &quality, Frame frame) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator();
    set_up(ctx, quality);
    Bare_Raymarch bare, cubic_floor, voxel_floor, reads_floor;
    const bool cubic = quality.tricubic;
    for (auto [kernel, reads, cubic_reads] : {std::tuple{&bare, 0, false}, {&cubic_floor, 0, true},
                                              {&voxel_floor, 1, cubic}, {&reads_floor, 2, cubic}}) {
        if (!kernel->make(reads, cubic_reads)) {
            state.SkipWithError(kernel->log.c_str());
            return;
        }
    }
    Bare_Copy copy;
    if (!copy.make()) {
        state.SkipWithError(copy.log.c_str());
        return;
    }
    double cubic_floor_ms = 0, voxel_floor_ms = 0, reads_floor_ms = 0, copy_ms = 0;
    std::map<std::string, double> ms;
    double bare_ms = 0, frame_ms = 0;
    // The fastest iteration of each, which a shared machine disturbs least.
    double raymarch_min = 1e30, bare_min = 1e30;
    double raymarch_cpu = 0, bare_cpu = 0;
    Section_Timer timer;
    for (auto _ : state) {
        timer.start();
        frame(ctx);
        gl::api.Finish();
        timer.stop();
        std::map<std::string, double> run;
        timer.collect(&run);
        frame_ms += run[parent];
        // The passes directly inside the frame's section.
        struct Open {
            std::string label;
            Clock::time_point at;
            double cpu_ms;
            bool pass;
        };
        std::vector<Open> open;
        double raymarch_run = 0;
        for (const Section_Timer::Mark &m : timer.marks) {
            if (m.begin) {
                // The passes of the frame, and the steps of the straight-alpha chain under their own
                // names ("Straight Alpha: <step>").
                const bool pass = !open.empty() && open.back().label == parent;
                const bool chain_step = !open.empty() && open.back().label == straight_alpha;
                open.push_back({chain_step ? "Straight Alpha: " + m.label : m.label, m.at, m.cpu_ms,
                                pass || chain_step});
            } else if (!open.empty()) {
                if (open.back().pass) {
                    const double t = std::chrono::duration<double, std::milli>(m.at - open.back().at).count();
                    ms[open.back().label] += t;
                    if (open.back().label == "Render: Raymarch Volume") {
                        raymarch_run += t;
                        raymarch_cpu += m.cpu_ms - open.back().cpu_ms;
                    }
                }
                open.pop_back();
            }
        }
        copy_ms += copy.run(ctx);
        if (cubic) cubic_floor_ms += cubic_floor.run(ctx, quality.checkerboard);
        voxel_floor_ms += voxel_floor.run(ctx, quality.checkerboard);
        reads_floor_ms += reads_floor.run(ctx, quality.checkerboard);
        const double bare_run = bare.run(ctx, quality.checkerboard);
        bare_ms += bare_run;
        bare_cpu += bare.cpu_ms;
        raymarch_min = std::min(raymarch_min, raymarch_run);
        bare_min = std::min(bare_min, bare_run);
    }
    const double n = double(state.iterations());
    double raymarch = 0;
    for (const auto &[label, t] : ms) {
        state.counters[label] = t / n;
        state.counters["share " + label] = 100.0 * t / frame_ms;
        if (label == "Render: Raymarch Volume") raymarch += t;
    }
    state.counters["frame_ms"] = frame_ms / n;
    state.counters["bare_raymarch_ms"] = bare_ms / n;
    state.counters["raymarch_ratio"] = raymarch / bare_ms;
    state.counters["raymarch_min_ms"] = raymarch_min;
    state.counters["bare_raymarch_min_ms"] = bare_min;
    state.counters["raymarch_min_ratio"] = raymarch_min / bare_min;
    state.counters["raymarch_cpu_ms"] = raymarch_cpu / n;
    state.counters["bare_raymarch_cpu_ms"] = bare_cpu / n;
    state.counters["raymarch_cpu_ratio"] = raymarch_cpu / bare_cpu;
    if (cubic) {
        state.counters["cubic_floor_ms"] = cubic_floor_ms / n;
        state.counters["raymarch_cubic_floor_ratio"] = raymarch / cubic_floor_ms;
    }
    state.counters["voxel_floor_ms"] = voxel_floor_ms / n;
    state.counters["voxel_floor_ratio"] = voxel_floor_ms / bare_ms;
    state.counters["reads_floor_ms"] = reads_floor_ms / n;
    state.counters["reads_floor_ratio"] = reads_floor_ms / bare_ms;
    state.counters["raymarch_floor_ratio"] = raymarch / reads_floor_ms;
    state.counters["copy_floor_ms"] = copy_ms / n;
    if (ms.count(straight_alpha)) state.counters["straight_alpha_copy_ratio"] = ms[straight_alpha] / copy_ms;
    state.counters["load"] = simulator_bench::load_average();
}

void BM_RenderViewport(benchmark::State &state) {
    measure(state, "Render: Viewport", viewport_quality, [](fs::Context *ctx) { fs::render_viewport(ctx); });
    state.SetLabel("64^3 plume, 1280x720, lit, viewport quality (step 1.5, checkerboard)");
}
BENCHMARK(BM_RenderViewport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(8.0);

void BM_RenderImageAllStraightAlpha(benchmark::State &state) {
    fs::Texture_Swap_Chain target{};
    measure(state, "Export: Render Image", export_quality, [&](fs::Context *ctx) {
        if (target.current_handle == 0)
            target = fs::make_texture_chain(fs::Texture_Name::External, fs::Internal_Texture_Format::RGBA32F, width,
                                            height, 0, false, fs::Texture_Addressing_Mode::Clamp, false, 3);
        fs::render_image(ctx, &target, fs::Capture_Type::Render_All, fs::Blend_Mode::Straight_Alpha, {0, 0, 0}, false,
                         fs::Emissive_Alpha_Mode::None, {width, height}, {float(width), float(height)}, {0.5f, 0.5f});
    });
    fs::delete_texture_chain(&target);
    state.SetLabel("64^3 plume, 1280x720, all layers, straight alpha, export quality (step 0.25, tricubic)");
}
BENCHMARK(BM_RenderImageAllStraightAlpha)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(8.0);

}  // namespace

BENCHMARK_MAIN();
