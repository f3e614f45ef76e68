// bench-deps: fumoraxy_simulator fumo_test_gl
// The pressure projection stage on the GL driver at hand (llvmpipe under Xvfb here; run it with
// the environment of scripts/env.sh): one `do_projection` with the default solver settings (one
// projection of one V-cycle, 24 solve, 4 SOR and 2 correction iterations) and an hourglass
// strength of 150, so the filter runs before and after the solve, on a divergent velocity field
// at 64³ and 128³. The second argument 1 adds the time of every section of the stage (counters
// in ms per projection): "Projection Intro" (collider preparation and the first filter),
// "Projection Iterations" (divergence, multigrid, gradient) and "Projection Outro", with the
// passes inside them.
#include "fumoraxy2/simulator/simulator.h"
#include "fumoraxy2/simulator/simulator_run_projection.h"
#include "simulator_bench.h"
#include "support/simulator_defaults.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = fumoraxy_simulator;
using simulator_bench::gl_context;
using simulator_bench::Section_Timer;
using simulator_bench::simulator;
using core::usize;

// The grid at n³ from a hard reset (every cell fluid, open faces), the default solver settings,
// and a velocity field of a fixed pseudo-random sequence in [−1, 1).
std::vector<float> set_up(fs::Context *ctx, int n) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.num_voxels = {n, n, n};
    sim.advection_uniforms.sim.num_voxels = {n, n, n};
    sim.voxel_size = 1;
    fumo_test::set_default_projection(&sim);
    sim.hourglass_filter_strength = 150;
    sim.should_hard_reset = true;
    fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0);
    sim.should_hard_reset = false;
    std::vector<float> texels(usize(n) * usize(n) * usize(n) * 4);
    unsigned x = 12345;
    for (usize i = 0; i < texels.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        texels[i] = i % 4 == 3 ? 0.0f : -1.0f + 2.0f * float(x >> 8) / 16777216.0f;
    }
    return texels;
}

void upload_velocity(fs::Context *ctx, int n, const std::vector<float> &texels) {
    const GLuint texture = GLuint(ctx->textures[usize(fs::Texture_Name::Velocity)].current_handle);
    gl::api.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl::api.TextureSubImage3D(texture, 0, 0, 0, 0, n, n, n, GL_RGBA, GL_FLOAT, texels.data());
    gl::api.Finish();
}

void BM_Projection(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator();
    const int n = int(state.range(0));
    const std::vector<float> velocity = set_up(ctx, n);
    Section_Timer timer;
    std::map<std::string, double> ms;
    const bool timed = state.range(1) != 0;
    for (auto _ : state) {
        // Every projection starts from the same divergent field.
        state.PauseTiming();
        upload_velocity(ctx, n, velocity);
        fs::invalidate_gl_state_cache(ctx);
        state.ResumeTiming();
        if (timed) timer.start();
        fs::do_projection(ctx);
        gl::api.Finish();
        if (timed) {
            timer.stop();
            timer.collect(&ms);
        }
    }
    for (const auto &[label, total] : ms) state.counters[label] = total / double(state.iterations());
    state.SetLabel(timed ? "default solver, hourglass 150; counters: ms per projection" : "default solver, hourglass 150");
}
BENCHMARK(BM_Projection)
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// --- how the smoother's stencil reads and writes its fields ---
//
// One damped Jacobi sweep of the 7-point Laplacian over scalar fields at n³ (x and the
// right-hand side b, clamped at the faces), run 8 times in a row with a barrier after each as a
// smoother's iterations are, in four access forms timed in the same iteration:
//   fetch   x and b read with texelFetch from 3D textures, written with imageStore (the form of
//           the multigrid's passes and of the step benchmark's stencil floor);
//   image   x and b read with imageLoad from the same textures bound as images, written with
//           imageStore;
//   buffer  x and b read from shader storage buffers (std430 float arrays, the index computed
//           by hand), written with imageStore;
//   buffers read and written in shader storage buffers.
// The second argument is the textures' format: 0 R32F, 1 R16F (the multigrid's fields); the
// buffers hold 32-bit floats either way. Before timing, the image form's output is checked equal
// to the fetch form's, and at R32F the buffer forms' too. Counters: ms per sweep of each, and
// each form's time / the fetch form's, with the load of the machine.
//
// On llvmpipe the image form is the fastest of the four and storage buffers are slower than
// either texture form, whether or not they are also written (the figures, with their commit and
// loads, are in bench/RESULTS.md, "The smoother's stencil: textures, images and buffers"). Each
// fetch goes through the sampler code, each buffer load through a bounds-checked gather per lane,
// and an image load of one of these formats through a cheaper path of its own. So the
// projection's passes keep their fields in textures and read them through images; the fields
// stay where the other passes and the renderer read them, and no copy between forms is paid.
constexpr const char *access_prologue =
    "#version 440 core\n"
    "layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;\n"
    "uniform int n;\n";

constexpr const char *access_main =
    "void main() {\n"
    "    ivec3 i = ivec3(gl_GlobalInvocationID);\n"
    "    if (any(greaterThanEqual(i, ivec3(n)))) return;\n"
    "    ivec3 top = ivec3(n - 1);\n"
    "    float s = at(i + ivec3(1, 0, 0), top) + at(i - ivec3(1, 0, 0), top) + at(i + ivec3(0, 1, 0), top) +\n"
    "              at(i - ivec3(0, 1, 0), top) + at(i + ivec3(0, 0, 1), top) + at(i - ivec3(0, 0, 1), top);\n"
    "    put(i, mix(at(i, top), (s - rhs(i)) / 6.0, 1.2));\n"
    "}\n";

constexpr const char *access_fetch =
    "layout(binding = 0) uniform sampler3D x;\n"
    "layout(binding = 1) uniform sampler3D b;\n"
    "layout(binding = 0, FORMAT) writeonly uniform image3D out_image;\n"
    "float at(ivec3 i, ivec3 top) { return texelFetch(x, clamp(i, ivec3(0), top), 0).r; }\n"
    "float rhs(ivec3 i) { return texelFetch(b, i, 0).r; }\n"
    "void put(ivec3 i, float v) { imageStore(out_image, i, vec4(v)); }\n";

constexpr const char *access_image =
    "layout(binding = 1, FORMAT) readonly uniform image3D x;\n"
    "layout(binding = 2, FORMAT) readonly uniform image3D b;\n"
    "layout(binding = 0, FORMAT) writeonly uniform image3D out_image;\n"
    "float at(ivec3 i, ivec3 top) { return imageLoad(x, clamp(i, ivec3(0), top)).r; }\n"
    "float rhs(ivec3 i) { return imageLoad(b, i).r; }\n"
    "void put(ivec3 i, float v) { imageStore(out_image, i, vec4(v)); }\n";

#define FUMO_ACCESS_BUFFERS                                                           \
    "layout(std430, binding = 0) readonly buffer X { float x[]; };\n"                \
    "layout(std430, binding = 1) readonly buffer B { float b[]; };\n"                \
    "int index_of(ivec3 i) { return (i.z * n + i.y) * n + i.x; }\n"                 \
    "float at(ivec3 i, ivec3 top) { return x[index_of(clamp(i, ivec3(0), top))]; }\n" \
    "float rhs(ivec3 i) { return b[index_of(i)]; }\n"

constexpr const char *access_buffer =
    FUMO_ACCESS_BUFFERS
    "layout(binding = 0, FORMAT) writeonly uniform image3D out_image;\n"
    "void put(ivec3 i, float v) { imageStore(out_image, i, vec4(v)); }\n";

constexpr const char *access_buffers =
    FUMO_ACCESS_BUFFERS
    "layout(std430, binding = 2) writeonly buffer Out { float out_x[]; };\n"
    "void put(ivec3 i, float v) { out_x[index_of(i)] = v; }\n";
#undef FUMO_ACCESS_BUFFERS

enum class Access { Fetch, Image, Buffer, Buffers, Count };
constexpr const char *access_names[] = {"fetch", "image", "buffer", "buffers"};

struct Access_Fields {
    int n = 0;
    GLenum format = GL_R32F;
    GLuint programs[usize(Access::Count)] = {};
    GLuint textures[3] = {};  // x, b, the output
    GLuint buffers[3] = {};
};

// Runs `sweeps` sweeps of one form, each followed by a barrier; returns ms per sweep.
double run_access(const Access_Fields &f, Access which, int sweeps) {
    using Clock = std::chrono::steady_clock;
    const GLuint program = f.programs[usize(which)];
    gl::api.UseProgram(program);
    gl::api.Uniform1i(gl::api.GetUniformLocation(program, "n"), f.n);
    switch (which) {
    case Access::Fetch:
        gl::api.BindTextureUnit(0, f.textures[0]);
        gl::api.BindTextureUnit(1, f.textures[1]);
        break;
    case Access::Image:
        gl::api.BindImageTexture(1, f.textures[0], 0, GL_TRUE, 0, GL_READ_ONLY, f.format);
        gl::api.BindImageTexture(2, f.textures[1], 0, GL_TRUE, 0, GL_READ_ONLY, f.format);
        break;
    case Access::Buffer:
    case Access::Buffers:
        for (GLuint k = 0; k < 3; ++k) gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, k, f.buffers[k]);
        break;
    case Access::Count: break;
    }
    gl::api.BindImageTexture(0, f.textures[2], 0, GL_TRUE, 0, GL_WRITE_ONLY, f.format);
    const int groups = (f.n + 7) / 8;
    gl::api.Finish();
    const auto t0 = Clock::now();
    for (int s = 0; s < sweeps; ++s) {
        gl::api.DispatchCompute(groups, groups, groups);
        gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT |
                              GL_SHADER_STORAGE_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT |
                              GL_BUFFER_UPDATE_BARRIER_BIT);
    }
    gl::api.Finish();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / sweeps;
}

// The output of one sweep of the form, as 32-bit floats.
std::vector<float> access_output(const Access_Fields &f, Access which) {
    const usize cells = usize(f.n) * usize(f.n) * usize(f.n);
    std::vector<float> out(cells, -7.0f);
    run_access(f, which, 1);
    if (which == Access::Buffers)
        gl::api.GetNamedBufferSubData(f.buffers[2], 0, GLsizeiptr(cells * sizeof(float)), out.data());
    else
        gl::api.GetTextureImage(f.textures[2], 0, GL_RED, GL_FLOAT, GLsizei(cells * sizeof(float)), out.data());
    return out;
}

void BM_Stencil_Access(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    Access_Fields f;
    f.n = int(state.range(0));
    f.format = state.range(1) != 0 ? GL_R16F : GL_R32F;
    const std::string prologue =
        std::string(access_prologue) + "#define FORMAT " + (f.format == GL_R16F ? "r16f" : "r32f") + "\n";
    const usize cells = usize(f.n) * usize(f.n) * usize(f.n);
    std::string log;
    const char *bodies[] = {access_fetch, access_image, access_buffer, access_buffers};
    for (usize k = 0; k < usize(Access::Count); ++k) {
        f.programs[k] = fumo_test::build_compute_program(prologue + bodies[k] + access_main, &log);
        if (f.programs[k] == 0) {
            state.SkipWithError(("stencil program: " + log).c_str());
            return;
        }
    }
    // x, b and the output as textures and as buffers, of the same pseudo-random values.
    std::vector<float> values(cells);
    unsigned r = 12345;
    for (float &v : values) {
        r = r * 1664525u + 1013904223u;
        v = -1.0f + 2.0f * float(r >> 8) / 16777216.0f;
    }
    gl::api.CreateTextures(GL_TEXTURE_3D, 3, f.textures);
    gl::api.CreateBuffers(3, f.buffers);
    gl::api.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl::api.PixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int k = 0; k < 3; ++k) {
        gl::api.TextureStorage3D(f.textures[k], 1, f.format, f.n, f.n, f.n);
        gl::api.TextureSubImage3D(f.textures[k], 0, 0, 0, 0, f.n, f.n, f.n, GL_RED, GL_FLOAT, values.data());
        gl::api.NamedBufferStorage(f.buffers[k], GLsizeiptr(cells * sizeof(float)), values.data(),
                                   GL_DYNAMIC_STORAGE_BIT);
    }
    // Every form computes the same sweep: a form that read the wrong cells would time nothing.
    const std::vector<float> expected = access_output(f, Access::Fetch);
    for (usize k = 1; k < usize(Access::Count); ++k) {
        if (f.format != GL_R32F && k != usize(Access::Image)) continue;
        if (access_output(f, Access(k)) != expected) {
            state.SkipWithError((std::string(access_names[k]) + " sweep differs from the fetch sweep").c_str());
            return;
        }
    }
    constexpr int sweeps = 8;
    std::array<double, usize(Access::Count)> ms{};
    for (auto _ : state)
        for (usize k = 0; k < usize(Access::Count); ++k) ms[k] += run_access(f, Access(k), sweeps);
    const double it = double(state.iterations());
    for (usize k = 0; k < usize(Access::Count); ++k) {
        state.counters[std::string("ms_") + access_names[k]] = ms[k] / it;
        state.counters[std::string(access_names[k]) + "_vs_fetch"] = ms[k] / ms[0];
    }
    state.counters["load"] = simulator_bench::load_average();
    state.SetLabel(std::string("7-point Jacobi sweep, ") + (f.format == GL_R16F ? "R16F" : "R32F") +
                   "; counters: ms per sweep");
    gl::api.DeleteTextures(3, f.textures);
    gl::api.DeleteBuffers(3, f.buffers);
    for (GLuint p : f.programs) gl::api.DeleteProgram(p);
}
BENCHMARK(BM_Stencil_Access)
    ->Args({64, 0})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
