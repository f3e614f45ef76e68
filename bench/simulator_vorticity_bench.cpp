// bench-deps: fumoraxy2_app fumoraxy_simulator fumo_test_gl benchmark::benchmark_main
// The vorticity stage on the GL driver at hand (llvmpipe under Xvfb here; run it with the
// environment of scripts/env.sh): one `do_vorticity` on a turbulent velocity field at 64³ and
// 128³, with the confinement at both scales only (second argument 0), the vorticles only (1,
// all 512 injected, each of radius 6 to 12 voxels anywhere in the grid), both (2), or the
// confinement of the built-in default project (3: a new Simulation node's settings, taken from a
// new node through the set-up).
//
// Where the confinement runs, the iteration also times (counters, ms per stage) its passes
// "Sim: Calculate Vorticity" (the full-scale curl) and "Sim: Vorticity Confinement", as built
// (their taps read through images, the confinement a variant without the scale that is off), with
// the confinement's program holding both scales (`confinement_plain_ms`, the pass before it chose
// a variant) and in their earlier forms (`*_earlier`: the curl read with texelFetch, the
// confinement's curl staged in shared memory), and two floors read the way the passes read:
// - `floor_ms`, the curl's: a bare pass of the curl's stencil, eight corners read through an
//   image and one texel written;
// - `reads_floor_ms`, the confinement's: a bare pass that reads for each voxel what the
//   confinement must read at the settings' scales, and nothing else: the eight full-scale curl
//   samples through an image (full scale), the coarse curl's seven filtered samples (large
//   scale), the voxel data and the velocity through images and one filtered sample of the coarse
//   velocity (the speed weight), the velocity written back in place.
// The curl's floor was the wrong one for the confinement: it leaves out three reads of every
// voxel, one of them a filtered sample, which on llvmpipe costs about what four image loads do.
// Before timing, every form's stage output (without the vorticles) is checked equal.
// `curl_ratio` is the curl / its floor; `confinement_ratio` and `confinement_plain_ratio` are the
// confinement as built and with both scales / the reads floor; `load` the machine's load.
//
// llvmpipe runs the code behind a branch on a uniform with its lanes masked off even when no lane
// takes it, so a confinement with one scale off runs a variant without that scale's samples
// rather than the program with both. Figures measured with this benchmark, with their dates,
// commits and loads: RESULTS.md.
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/simulator/simulator.h"
#include "fumoraxy2/simulator/simulator_run_vorticity.h"
#include "new_simulation_node.h"
#include "simulator_bench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = fumoraxy_simulator;
using simulator_bench::gl_context;
using simulator_bench::Section_Timer;
using simulator_bench::simulator;

// A velocity of crossed waves and smoke everywhere, so every voxel gets a push.
void set_up(fs::Context *ctx, int n, bool confinement, bool vorticles, bool project) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.num_voxels = {n, n, n};
    sim.advection_uniforms.sim.num_voxels = {n, n, n};
    sim.advection_uniforms.sim.dt = 1.0f / 60;
    sim.upscaling = fs::Upscaler_Setting::None;
    fs::resize_volume_textures(ctx, {false, false, false, false});

    std::vector<float> velocity(std::size_t(n) * std::size_t(n) * std::size_t(n) * 4);
    std::vector<float> voxels(velocity.size());
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const std::size_t i = ((std::size_t(z) * std::size_t(n) + std::size_t(y)) * std::size_t(n) + std::size_t(x)) * 4;
                velocity[i + 0] = std::sin(0.3f * float(y)) + 0.5f * std::cos(0.17f * float(z));
                velocity[i + 1] = std::sin(0.23f * float(z)) - 0.4f * std::cos(0.31f * float(x));
                velocity[i + 2] = std::cos(0.27f * float(x)) + 0.3f * std::sin(0.19f * float(y));
                voxels[i + 0] = 0.5f;
                voxels[i + 1] = 600;
            }
    gl::api.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const auto &[name, texels] : {std::pair{fs::Texture_Name::Velocity, &velocity},
                                       std::pair{fs::Texture_Name::Advection, &voxels}}) {
        const GLuint texture = GLuint(fs::get_texture_chain_handle(ctx->textures[fs::usize(name)], 0));
        gl::api.TextureSubImage3D(texture, 0, 0, 0, 0, n, n, n, GL_RGBA, GL_FLOAT, texels->data());
    }

    sim.vorticity = confinement ? 40 : 0;
    sim.large_vorticity = confinement ? 20 : 0;
    sim.vorticity_velocity = 10;
    sim.vorticity_smoke = 50;
    sim.vorticity_constant = 10;
    sim.vorticity_ramp = 5;
    sim.vorticity_smoke_range = {0, 100};
    sim.vorticity_temperature_range = {0, 10000};
    sim.vorticity_temperature = 0;
    if (project)
        bench_nodes::with_new_simulation_node([&](const nodes::Node_Simulation &node) { main::setup_vorticity(&sim, node); });

    sim.vorticles_active = vorticles;
    sim.vorticles_count = 512;
    sim.vorticles_spawn_position_type = 0;  // anywhere in the grid
    sim.vorticles_spawn_rotation_type = 3;  // random axes
    sim.vorticles_min_size = 6;
    sim.vorticles_max_size = 12;
    sim.vorticles_min_velocity = sim.vorticles_max_velocity = 4;
    sim.vorticles_min_push_velocity = sim.vorticles_max_push_velocity = 1;
    sim.vorticles_min_life = sim.vorticles_max_life = 10;
    sim.vorticles_ramp = 1;
    sim.vorticles_rotation = {0, 0, 0, 1};
    fs::init_vorticles(ctx);
    fs::do_vorticles_update(ctx);  // spawn every slot, half-way into its life after a few steps
}

constexpr std::string_view curl_earlier = "#define VORTICITY_TAPS_THROUGH_SAMPLER 1\n";
constexpr std::string_view confinement_earlier = "#define VORTICITY_STAGED 1\n";

// The curl's stencil and nothing else: eight corners read through an image, one texel written.
constexpr const char *floor_source =
    "#version 440 core\n"
    "layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;\n"
    "layout(binding = 1, rgba16f) readonly uniform image3D source;\n"
    "layout(binding = 0, rgba16f) writeonly uniform image3D destination;\n"
    "void main() {\n"
    "    ivec3 i = ivec3(gl_GlobalInvocationID);\n"
    "    vec3 sum = vec3(0.0);\n"
    "    for (int k = 0; k < 8; ++k) sum += imageLoad(source, max(i - 1 + ivec3(k & 1, (k >> 1) & 1, k >> 2), 0)).xyz;\n"
    "    imageStore(destination, i, vec4(sum, 0.0));\n"
    "}\n";

// What the confinement must read for each voxel at the scales `fine` and `large`, read as the
// pass reads it and nothing else: the eight full-scale curl samples around it through an image
// (fine scale), the coarse curl's seven filtered samples (large scale), the voxel data and the
// velocity through images and one filtered sample of the coarse velocity (the speed weight);
// the velocity written back in place.
std::string reads_floor_source(bool fine, bool large) {
    std::string s =
        "#version 440 core\n"
        "layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;\n"
        "layout(binding = 1, rgba16f) readonly uniform image3D curl;\n"
        "layout(binding = 2, rgba16f) readonly uniform image3D velocity;\n"
        "layout(binding = 3, rgba16f) readonly uniform image3D voxel;\n"
        "layout(binding = 3) uniform sampler3D coarse_curl;\n"
        "layout(binding = 4) uniform sampler3D coarse_velocity;\n"
        "layout(binding = 0, rgba16f) writeonly uniform image3D destination;\n"
        "void main() {\n"
        "    ivec3 i = ivec3(gl_GlobalInvocationID);\n"
        "    vec3 uvw = (vec3(i) + 0.5) / vec3(imageSize(velocity));\n"
        "    vec4 sum = imageLoad(velocity, i) + imageLoad(voxel, i) + texture(coarse_velocity, uvw);\n";
    if (fine)
        s += "    for (int k = 0; k < 8; ++k) sum += imageLoad(curl, i + ivec3(k & 1, (k >> 1) & 1, k >> 2));\n";
    if (large)
        s += "    vec3 e = 1.0 / vec3(textureSize(coarse_curl, 0));\n"
             "    sum += texture(coarse_curl, uvw);\n"
             "    for (int a = 0; a < 3; ++a) {\n"
             "        vec3 d = vec3(0.0);\n"
             "        d[a] = e[a];\n"
             "        sum += texture(coarse_curl, uvw + d) + texture(coarse_curl, uvw - d);\n"
             "    }\n";
    s += "    imageStore(destination, i, sum);\n"
         "}\n";
    return s;
}

// Runs a floor program over the grid; its time in ms. `reads`: the confinement's floor, which
// writes the velocity (timed_stage uploads it again); otherwise the curl's, which writes the
// curl's slot.
double floor_ms(fs::Context *ctx, GLuint program, int n, bool reads = false) {
    const fs::Texture_Swap_Chain &v = ctx->textures[fs::usize(fs::Texture_Name::Velocity)];
    gl::api.UseProgram(program);
    if (reads) {
        const fs::Texture_Swap_Chain &a = ctx->textures[fs::usize(fs::Texture_Name::Advection)];
        fs::bind_texture(ctx, fs::Texture_Name::Velocity_Coarse, 3, 1);
        fs::bind_texture(ctx, fs::Texture_Name::Velocity_Coarse, 4, 0);
        gl::api.BindImageTexture(1, GLuint(fs::get_texture_chain_handle(v, 1)), 0, GL_TRUE, 0, GL_READ_ONLY, GL_RGBA16F);
        gl::api.BindImageTexture(2, GLuint(fs::get_texture_chain_handle(v, 0)), 0, GL_TRUE, 0, GL_READ_ONLY, GL_RGBA16F);
        gl::api.BindImageTexture(3, GLuint(fs::get_texture_chain_handle(a, 0)), 0, GL_TRUE, 0, GL_READ_ONLY, GL_RGBA16F);
        gl::api.BindImageTexture(0, GLuint(fs::get_texture_chain_handle(v, 0)), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
    } else {
        gl::api.BindImageTexture(1, GLuint(fs::get_texture_chain_handle(v, 0)), 0, GL_TRUE, 0, GL_READ_ONLY, GL_RGBA16F);
        gl::api.BindImageTexture(0, GLuint(fs::get_texture_chain_handle(v, 1)), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
    }
    gl::api.Finish();
    const auto start = std::chrono::steady_clock::now();
    const GLuint groups = GLuint((n + 7) / 8);
    gl::api.DispatchCompute(groups, groups, groups);
    gl::api.MemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT);
    gl::api.Finish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    fs::invalidate_gl_state_cache(ctx);
    return ms;
}

// One stage from the velocity `start`, the passes' times added to `ms`; the velocity after it.
std::vector<float> timed_stage(fs::Context *ctx, int n, const std::vector<float> &start, std::map<std::string, double> *ms) {
    const GLuint velocity = GLuint(fs::get_texture_chain_handle(ctx->textures[fs::usize(fs::Texture_Name::Velocity)], 0));
    gl::api.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl::api.TextureSubImage3D(velocity, 0, 0, 0, 0, n, n, n, GL_RGBA, GL_FLOAT, start.data());
    fs::invalidate_gl_state_cache(ctx);
    gl::api.Finish();
    Section_Timer timer;
    timer.only = {"Sim: Calculate Vorticity", "Sim: Vorticity Confinement"};
    timer.start();
    fs::do_vorticity(ctx);
    gl::api.Finish();
    timer.stop();
    timer.collect(ms);
    std::vector<float> out(start.size());
    gl::api.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl::api.GetTextureImage(velocity, 0, GL_RGBA, GL_FLOAT, GLsizei(out.size() * sizeof(float)), out.data());
    return out;
}

// The stage with the confinement's program holding both scales, as the pass ran before it
// chose a variant for the settings.
std::vector<float> timed_plain_stage(fs::Context *ctx, int n, const std::vector<float> &start,
                                     std::map<std::string, double> *ms) {
    ctx->plain_passes = true;
    std::vector<float> out = timed_stage(ctx, n, start, ms);
    ctx->plain_passes = false;
    return out;
}

std::vector<float> timed_earlier_stage(fs::Context *ctx, int n, const std::vector<float> &start,
                                       std::map<std::string, double> *ms) {
    const fs::Program_Variant_Scope curl(ctx, fs::Program_Type::Vorticity, curl_earlier);
    const fs::Program_Variant_Scope confinement(ctx, fs::Program_Type::Vorticity_Confinement, confinement_earlier);
    std::vector<float> out = timed_plain_stage(ctx, n, start, ms);
    fs::invalidate_gl_state_cache(ctx);
    return out;
}

void BM_VorticityStage(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator();
    const int n = int(state.range(0));
    const int mode = int(state.range(1));
    const bool confinement = mode != 1;
    set_up(ctx, n, confinement, mode == 1 || mode == 2, mode == 3);
    fs::invalidate_gl_state_cache(ctx);
    fs::do_vorticity(ctx);  // warm-up
    gl::api.Finish();

    std::vector<float> start;
    GLuint floor_program = 0, reads_floor_program = 0;
    if (confinement) {
        start.resize(fs::usize(n) * fs::usize(n) * fs::usize(n) * 4);
        gl::api.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl::api.GetTextureImage(GLuint(ctx->textures[fs::usize(fs::Texture_Name::Velocity)].current_handle), 0, GL_RGBA,
                                GL_FLOAT, GLsizei(start.size() * sizeof(float)), start.data());
        // Both earlier forms must build: a scope whose variant fails would time the new form.
        if (!fs::program_variant(ctx, fs::Program_Type::Vorticity, curl_earlier) ||
            !fs::program_variant(ctx, fs::Program_Type::Vorticity_Confinement, confinement_earlier)) {
            state.SkipWithError("the earlier forms do not build");
            return;
        }
        // The vorticles move on at every stage, so the forms are compared without them.
        std::map<std::string, double> unused;
        const bool vorticles = ctx->sim_ctx.vorticles_active;
        ctx->sim_ctx.vorticles_active = false;
        const std::vector<float> out = timed_stage(ctx, n, start, &unused);
        const bool same = out == timed_plain_stage(ctx, n, start, &unused) &&
                          out == timed_earlier_stage(ctx, n, start, &unused);
        ctx->sim_ctx.vorticles_active = vorticles;
        if (!same) {
            state.SkipWithError("the earlier forms give another velocity");
            return;
        }
        std::string log;
        floor_program = fumo_test::build_compute_program(floor_source, &log);
        if (floor_program == 0) {
            state.SkipWithError(log.c_str());
            return;
        }
        const fs::Vorticity_Confinement_Uniforms u = fs::vorticity_confinement_uniforms(ctx->sim_ctx);
        reads_floor_program =
            fumo_test::build_compute_program(reads_floor_source(u.vorticity > 0, u.large_vorticity > 0), &log);
        if (reads_floor_program == 0) {
            state.SkipWithError(log.c_str());
            return;
        }
        floor_ms(ctx, floor_program, n);  // compiled at their first dispatch
        floor_ms(ctx, reads_floor_program, n, true);
    }
    std::map<std::string, double> now, plain, earlier;
    double floor = 0, reads_floor = 0;
    for (auto _ : state) {
        if (!confinement) {
            const auto start_time = std::chrono::steady_clock::now();
            fs::do_vorticity(ctx);
            gl::api.Finish();
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count());
            continue;
        }
        const auto start_time = std::chrono::steady_clock::now();
        timed_stage(ctx, n, start, &now);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count());
        timed_plain_stage(ctx, n, start, &plain);
        timed_earlier_stage(ctx, n, start, &earlier);
        floor += floor_ms(ctx, floor_program, n);
        reads_floor += floor_ms(ctx, reads_floor_program, n, true);
    }
    if (confinement) {
        const double it = double(state.iterations());
        const double curl = now["Sim: Calculate Vorticity"] / it, confine = now["Sim: Vorticity Confinement"] / it;
        state.counters["curl_ms"] = curl;
        state.counters["confinement_ms"] = confine;
        const double confine_plain = plain["Sim: Vorticity Confinement"] / it;
        state.counters["confinement_plain_ms"] = confine_plain;
        state.counters["curl_earlier_ms"] = earlier["Sim: Calculate Vorticity"] / it;
        state.counters["confinement_earlier_ms"] = earlier["Sim: Vorticity Confinement"] / it;
        state.counters["floor_ms"] = floor / it;
        state.counters["reads_floor_ms"] = reads_floor / it;
        state.counters["curl_ratio"] = floor > 0 ? curl / (floor / it) : 0;
        state.counters["confinement_ratio"] = reads_floor > 0 ? confine / (reads_floor / it) : 0;
        state.counters["confinement_plain_ratio"] = reads_floor > 0 ? confine_plain / (reads_floor / it) : 0;
        gl::api.DeleteProgram(floor_program);
        gl::api.DeleteProgram(reads_floor_program);
    }
    state.counters["load"] = simulator_bench::load_average();
    state.SetLabel(mode == 0 ? "confinement" : mode == 1 ? "vorticles" : mode == 2 ? "both" : "default project");
}

BENCHMARK(BM_VorticityStage)
    ->ArgsProduct({{64, 128}, {0, 1, 2, 3}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

