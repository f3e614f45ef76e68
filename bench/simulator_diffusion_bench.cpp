// bench-deps: fumoraxy_simulator fumo_test_gl
// The diffusion stage on the GL driver at hand (llvmpipe under Xvfb here; run it with the
// environment of scripts/env.sh): one `do_diffusion` at 64³ and 128³ on fields of pseudo-random
// values, for three requests (second argument):
//   0  the built-in default project's: a temperature diffusion of 0.77 m/s at 60 steps per
//      second and voxels of 0.1 m (0.988 squared voxels per step on the voxel chain, kernel
//      half-width 4), nothing on the other channels or the velocity;
//   9  9 squared voxels on the velocity and all four voxel channels (half-width 12);
//   110 the same at 110 (half-width 40, the widest).
// In the same iteration: the stage as built (its passes read every tap through an image, no
// shared memory, and leave the channels with nothing to spread as they are), the stage with the
// passes' staged form (DIFFUSE_STAGED: the values staged in shared memory, read with texelFetch,
// every channel summed; `staged_ms`), and two floors, the three passes of a bare Gaussian of all
// four channels over the chains the stage blurs that read every tap through an image as the
// passes do (`image_floor_ms`, the floor of `ratio`) or with texelFetch (`fetch_floor_ms`).
// Before timing, the staged form's output is checked equal to the stage's as values (a resting
// negative zero may come out positive in the staged form), and the two floors' to each other.
// `load` is the machine's load.
//
// On llvmpipe the staged form is slower than the image floor (its work-group barriers cost more
// than the repeated loads and the weights they save, and its taps go through the sampler), so
// the passes read every tap through an image; the figures, with their commits and loads, are in
// bench/RESULTS.md ("The diffusion stage against its floors").
#include "fumoraxy2/simulator/simulator.h"
#include "fumoraxy2/simulator/simulator_run_diffusion.h"
#include "simulator_bench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = fumoraxy_simulator;
using simulator_bench::gl_context;
using simulator_bench::simulator;
using core::usize;

constexpr fs::Texture_Name chains[] = {fs::Texture_Name::Velocity, fs::Texture_Name::Advection};

// The radii of the request `which` (see the top of the file).
void set_up(fs::Context *ctx, int n, int which) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.num_voxels = {n, n, n};
    sim.advection_uniforms.sim.num_voxels = {n, n, n};
    sim.upscaling = fs::Upscaler_Setting::None;
    sim.simulation_mode = fs::Simulation_Mode::Combustion;
    fs::resize_volume_textures(ctx, {false, false, false, false});
    fs::Uniforms_Advect_Simulation &b = sim.advection_uniforms.sim;
    if (which == 0) {
        sim.timestep = 60;
        sim.voxel_size = 0.1f;
        b.force_diffusion = b.smoke_diffusion = b.fuel_diffusion = b.flames_diffusion = 0;
        b.temperature_diffusion = 0.77f;
    } else {
        sim.timestep = 1;
        sim.voxel_size = 1;
        const float r = std::sqrt(float(which));
        b.force_diffusion = b.smoke_diffusion = b.temperature_diffusion = b.fuel_diffusion = b.flames_diffusion = r;
    }
}

// The values every run starts from, in both slots of both chains.
std::vector<float> field_values(int n) {
    std::vector<float> texels(usize(n) * usize(n) * usize(n) * 4);
    unsigned x = 777;
    for (float &t : texels) {
        x = x * 1664525u + 1013904223u;
        t = 4.0f * float(x >> 8) / 16777216.0f - 1.0f;
    }
    return texels;
}

void upload(fs::Context *ctx, int n, const std::vector<float> &texels) {
    gl::api.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (fs::Texture_Name name : chains)
        for (fs::u32 slot = 0; slot < 2; ++slot) {
            const GLuint texture = GLuint(fs::get_texture_chain_handle(ctx->textures[usize(name)], slot));
            gl::api.TextureSubImage3D(texture, 0, 0, 0, 0, n, n, n, GL_RGBA, GL_FLOAT, texels.data());
        }
    gl::api.Finish();
}

std::vector<float> read_current(const fs::Context &ctx, fs::Texture_Name name, int n) {
    std::vector<float> out(usize(n) * usize(n) * usize(n) * 4);
    gl::api.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl::api.GetTextureImage(GLuint(ctx.textures[usize(name)].current_handle), 0, GL_RGBA, GL_FLOAT,
                            GLsizei(out.size() * sizeof(float)), out.data());
    return out;
}

double stage_ms(fs::Context *ctx) {
    ctx->sim_ctx.diffusion_state = {};
    const auto start = std::chrono::steady_clock::now();
    fs::do_diffusion(ctx);
    gl::api.Finish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The stage with the passes of half-width k in one form (`defines`).
double form_ms(fs::Context *ctx, fs::i64 k, std::string_view defines) {
    fs::Diffusion_Programs p;
    if (!fs::diffusion_programs(k, &p)) return 0;
    const fs::Program_Variant_Scope x(ctx, p.x, defines), y(ctx, p.y, defines), z(ctx, p.z, defines);
    fs::invalidate_gl_state_cache(ctx);
    // No other variant (the one that skips resting channels) may stand for these meanwhile.
    fs::program_variants_enabled = false;
    const double ms = stage_ms(ctx);
    fs::program_variants_enabled = true;
    fs::invalidate_gl_state_cache(ctx);
    return ms;
}
constexpr std::string_view staged_form = "#define DIFFUSE_STAGED 1\n";

// Builds the staged form of the three passes of half-width k, false when one does not build (a
// scope whose variant fails would time the direct form in its place).
bool build_forms(fs::Context *ctx, fs::i64 k) {
    fs::Diffusion_Programs p;
    if (!fs::diffusion_programs(k, &p)) return false;
    for (fs::Program_Type t : {p.x, p.y, p.z})
        if (!fs::program_variant(ctx, t, staged_form)) return false;
    return true;
}

// A 1D Gaussian along axis AXIS with KERNEL taps each side, each read straight from the texture
// with texelFetch or through an image, in full precision.
std::string bare_source(int axis, fs::i64 k, bool image) {
    return "#version 440 core\n"
           "layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;\n"
           "#define AXIS " + std::to_string(axis) + "\n#define KERNEL " + std::to_string(k) + "\n"
           "layout(binding = 0) uniform sampler3D source;\n"
           "layout(binding = 1, rgba16f) readonly uniform image3D source_image;\n"
           "layout(binding = 0, rgba16f) writeonly uniform image3D destination;\n"
           "uniform vec4 weight_scale;\n"
           "uniform vec4 exponent;\n"
           "uniform int upper_bound;\n" +
           (image ? "vec4 tap(ivec3 p) { return imageLoad(source_image, p); }\n"
                  : "vec4 tap(ivec3 p) { return texelFetch(source, p, 0); }\n") +
           "void main() {\n"
           "    ivec3 idx = ivec3(gl_GlobalInvocationID);\n"
           "    vec4 sum = vec4(0.0);\n"
           "    for (int i = -KERNEL; i <= KERNEL; ++i) {\n"
           "        ivec3 p = idx;\n"
           "        p[AXIS] += i;\n"
           "        if (p[AXIS] < 0 || p[AXIS] >= upper_bound) continue;\n"
           "        sum += weight_scale * exp(float(i * i) * exponent) * tap(p);\n"
           "    }\n"
           "    imageStore(destination, idx, sum);\n"
           "}\n";
}

struct Floor {
    GLuint programs[3] = {};
    bool image = false;
};

// The three bare passes over each chain the stage blurs, ping-ponging between its two slots
// (the result ends in the other slot than the one read first).
double floor_ms(const fs::Context &ctx, const Floor &f, const fs::Diffusion_Iteration &it, int n,
                bool velocity_too) {
    const auto start = std::chrono::steady_clock::now();
    for (fs::Texture_Name name : chains) {
        if (name == fs::Texture_Name::Velocity && !velocity_too) continue;
        const fs::Texture_Swap_Chain &chain = ctx.textures[usize(name)];
        for (int a = 0; a < 3; ++a) {
            const GLuint program = f.programs[a];
            gl::api.UseProgram(program);
            const auto &w = it.reciprocal_total_weight;
            const auto &e = it.negative_reciprocal_half_sigma_squared;
            gl::api.Uniform4f(gl::api.GetUniformLocation(program, "weight_scale"), w[0], w[1], w[2], w[3]);
            gl::api.Uniform4f(gl::api.GetUniformLocation(program, "exponent"), e[0], e[1], e[2], e[3]);
            gl::api.Uniform1i(gl::api.GetUniformLocation(program, "upper_bound"), n);
            const GLuint from = GLuint(fs::get_texture_chain_handle(chain, fs::u32(a % 2)));
            const GLuint to = GLuint(fs::get_texture_chain_handle(chain, fs::u32((a + 1) % 2)));
            if (f.image) gl::api.BindImageTexture(1, from, 0, GL_TRUE, 0, GL_READ_ONLY, GL_RGBA16F);
            else gl::api.BindTextureUnit(0, from);
            gl::api.BindImageTexture(0, to, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
            const GLuint groups = GLuint((n + 7) / 8);
            gl::api.DispatchCompute(groups, groups, groups);
            gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        }
    }
    gl::api.Finish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// What the run left in the Advection chain's slot 1 (the floors' result) or current slot.
std::vector<float> floor_output(fs::Context *ctx, const Floor &f, const fs::Diffusion_Iteration &it, int n,
                                const std::vector<float> &start) {
    upload(ctx, n, start);
    floor_ms(*ctx, f, it, n, false);
    std::vector<float> out(usize(n) * usize(n) * usize(n) * 4);
    gl::api.GetTextureImage(GLuint(fs::get_texture_chain_handle(ctx->textures[usize(fs::Texture_Name::Advection)], 1)),
                            0, GL_RGBA, GL_FLOAT, GLsizei(out.size() * sizeof(float)), out.data());
    return out;
}

void BM_DiffusionStage(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator();
    const int n = int(state.range(0));
    const int which = int(state.range(1));
    set_up(ctx, n, which);
    const std::vector<float> start = field_values(n);
    // The request of one step, and what it plans (one iteration for each request here).
    fs::Diffusion_State probe;
    const fs::Diffusion_Amounts amounts = fs::take_diffusion_variances(ctx->sim_ctx, &probe);
    const bool velocity_too = amounts.velocity > 0;
    const std::vector<fs::Diffusion_Iteration> plan = fs::plan_diffusion(amounts.voxel);
    if (plan.size() != 1) {
        state.SkipWithError("the request does not plan one iteration");
        return;
    }
    const fs::Diffusion_Iteration &it = plan[0];

    Floor fetch_floor, image_floor;
    image_floor.image = true;
    for (Floor *f : {&fetch_floor, &image_floor})
        for (int a = 0; a < 3; ++a) {
            std::string log;
            f->programs[a] = fumo_test::build_compute_program(bare_source(a, it.kernel_half_width, f->image), &log);
            if (f->programs[a] == 0) {
                state.SkipWithError(log.c_str());
                return;
            }
        }

    if (!build_forms(ctx, it.kernel_half_width)) {
        state.SkipWithError("the staged form of the passes does not build");
        return;
    }
    // Every form computes the same result (which also compiles each program before timing).
    const auto output_of = [&](std::optional<std::string_view> form) {
        upload(ctx, n, start);
        if (form) form_ms(ctx, it.kernel_half_width, *form);
        else stage_ms(ctx);
        return std::make_pair(read_current(*ctx, fs::Texture_Name::Velocity, n),
                              read_current(*ctx, fs::Texture_Name::Advection, n));
    };
    const auto built = output_of(std::nullopt);
    if (output_of(staged_form) != built) {
        state.SkipWithError("the staged form of the passes differs");
        return;
    }
    if (floor_output(ctx, fetch_floor, it, n, start) != floor_output(ctx, image_floor, it, n, start)) {
        state.SkipWithError("the two floors differ");
        return;
    }
    upload(ctx, n, start);

    double stage = 0, staged = 0, fetch = 0, image = 0;
    for (auto _ : state) {
        const double s = stage_ms(ctx);
        const double st = form_ms(ctx, it.kernel_half_width, staged_form);
        const double f = floor_ms(*ctx, fetch_floor, it, n, velocity_too);
        const double i = floor_ms(*ctx, image_floor, it, n, velocity_too);
        state.SetIterationTime(s / 1000.0);
        stage += s;
        staged += st;
        fetch += f;
        image += i;
    }
    fs::invalidate_gl_state_cache(ctx);
    for (const Floor *f : {&fetch_floor, &image_floor})
        for (GLuint p : f->programs) gl::api.DeleteProgram(p);
    const double iterations = double(state.iterations());
    state.counters["stage_ms"] = stage / iterations;
    state.counters["staged_ms"] = staged / iterations;
    state.counters["fetch_floor_ms"] = fetch / iterations;
    state.counters["image_floor_ms"] = image / iterations;
    state.counters["ratio"] = image > 0 ? stage / image : 0;
    state.counters["stage_vs_staged"] = staged > 0 ? stage / staged : 0;
    state.counters["load"] = simulator_bench::load_average();
    state.SetLabel(std::string(which == 0 ? "default project" : "all channels") + ", K = " +
                   std::to_string(it.kernel_half_width) + (velocity_too ? "; velocity and voxels" : "; voxels"));
}
BENCHMARK(BM_DiffusionStage)
    ->ArgsProduct({{64, 128}, {0, 9, 110}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
