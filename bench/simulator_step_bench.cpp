// bench-deps: fumoraxy2_app fumoraxy_simulator fumo_test_gl benchmark::benchmark_main
// The simulation step on the GL driver at hand (llvmpipe under Xvfb here; run it with the
// environment of scripts/env.sh):
//   - one whole step (`do_step`) of a smoke plume from one sphere emitter at 64³ and 128³; the
//     second argument 1 adds the time of every section of the step (counters in ms);
//   - the settings of a new Simulation node (its advection, vorticity confinement and diffusion,
//     read from a new node through the set-up, with one small sphere emitter) at 32³ (a quick
//     check), 64³, 96³ and 128³: every section of the step beside
//     the bare kernels measured in the same iteration (a copy, a triad, a 7-point stencil, one
//     and two semi-Lagrangian advections, a cubic gather of the channels the settings advect
//     cubically), with the goal ratios as counters, and the same with the plain passes (see
//     `BM_DefaultStep`); the same plume without the vorticity and the diffusion, the problem
//     the CPU peer bakes, at 64³, 96³ and 128³ (`BM_PlumeStep`);
//   - the advection stage at 64³ and 128³: both forms of the forward pass of each variant (shared memory
//     and textures only) against two bare semi-Lagrangian advections of RGBA16F textures (the
//     velocity and the voxel data) measured in the same run; `stage_ms` is the form the step
//     picked, `vs_two_bare` stage / the two bare advections, `vs_cubic_gather` stage / the bare
//     64-tap cubic gather of the same channels read through images as the step reads them
//     (below), `gather_vs_two_bare` that floor / the two bare advections, `gather_vs_fetch_gather`
//     that floor / the same gather read with texelFetch, and the texelFetch gather's alternatives
//     as ratios to it: from a copy of the fields in rows of four x taps with the pass that makes
//     the copy (`rows_vs_fetch_gather`, `rows_vs_two_bare`; the voxel data only in rows,
//     `data_rows_vs_fetch_gather`), and from a copy of the fields in storage buffers with the
//     pass that makes the copy (`half_buffers_vs_fetch_gather`, `float_buffers_vs_fetch_gather`);
//   - the forward advection of a new node's settings at 128³ in the form the step runs and in
//     the program's own form, in turn, beside the same floors (`BM_AdvectionForms`);
//   - the projection's passes that run variants built for the settings at hand, each with its
//     variant and with the general program in turn (`BM_ProjectionVariants`);
//   - the program's built-in default project (the step a user plays) at its own grid and at
//     128³, set up from its graph each frame as the program does, section by section
//     (`BM_ProjectStep`).
// bench/mantaflow_plume.py bakes the plume without vorticity or diffusion on the CPU with
// Blender's gas solver, one solver step per frame (the peer on a machine without a GPU);
// bench/step_peer_rounds.py runs it, BM_PlumeStep, BM_DefaultStep and the default project's
// step in alternating rounds on a quiet machine to compare the time per solver step. The plume
// runs the pressure projection of the default settings (one multigrid cycle) and has no
// particles, so the step's particle stages do not run (simulator_particles_bench times them).
// Figures measured with these benchmarks, with their dates, commits and loads: RESULTS.md.
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/serialize/serialize.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulator.h"
#include "new_simulation_node.h"
#include "simulator_bench.h"
#include "support/simulator_defaults.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = fumoraxy_simulator;
using simulator_bench::gl_context;
using simulator_bench::Section_Timer;
using simulator_bench::simulator;
using bench_nodes::with_new_simulation_node;
using core::f32;
using core::f64;
using core::u64;
using core::usize;

// How a plume advects: the modes of the voxel data and the velocity, the back-trace's order and
// whether both are limited.
struct Plume_Advection {
    fs::Advection_Mode voxel = fs::Advection_Mode::Linear;
    fs::Advection_Mode velocity = fs::Advection_Mode::Linear;
    fs::Advection_Accuracy accuracy = fs::Advection_Accuracy::First_Order;
    bool limiting = true;
};

// A new Simulation node's advection, through the set-up's own step.
Plume_Advection new_node_advection() {
    auto sc = std::make_unique<fs::Simulation_Context>();
    with_new_simulation_node([&](const nodes::Node_Simulation &node) { main::setup_advection_modes(sc.get(), node); });
    // The simulator limits each field by its own switch; the plume takes one for both.
    if (sc->voxel_limiting != sc->velocity_limiting) std::abort();
    return {sc->voxel_advection_mode, sc->velocity_advection_mode, sc->advection_accuracy, sc->voxel_limiting};
}

// What a new Simulation node turns on that the plume leaves off: its vorticity confinement and
// its diffusion, as the set-up's own steps hand them to the simulator, so that they follow the
// node's defaults. The plume's voxels are 1 unit wide where the node's are
// `requested_voxel_size` wide, so the diffusion speeds are given in the node's voxels per
// second: each step then spreads as many voxels as the node's own.
void add_new_node_vorticity_and_diffusion(fs::Simulation_Context *sim) {
    with_new_simulation_node([&](const nodes::Node_Simulation &node) {
        main::setup_vorticity(sim, node);
        fs::Uniforms_Advect_Simulation record{};
        main::fill_simulation_record(node, *sim, sim->advection_uniforms.sim.dt, &record);
        const f32 voxel = f32(node.requested_voxel_size);
        fs::Uniforms_Advect_Simulation &b = sim->advection_uniforms.sim;
        b.force_diffusion = record.force_diffusion / voxel;
        b.temperature_diffusion = record.temperature_diffusion / voxel;
        b.fuel_diffusion = record.fuel_diffusion / voxel;
        b.smoke_diffusion = record.smoke_diffusion / voxel;
        b.flames_diffusion = record.flames_diffusion / voxel;
        b.color_diffusion = record.color_diffusion / voxel;
        // The diffusion's request is per step of 1 / timestep seconds; the plume's dt is 1 / 60 s.
        sim->timestep = f32(node.timestep);
    });
}

// A buoyant plume from a sphere near the floor of an n³ grid (no particles), advected as given,
// with a new node's vorticity and diffusion or without either, after five steps.
void set_up_plume(fs::Context *ctx, int n, const Plume_Advection &advection, bool vorticity_and_diffusion = false) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    fumo_test::set_default_plume(&sim, n);
    if (vorticity_and_diffusion) {
        add_new_node_vorticity_and_diffusion(&sim);
    } else {
        // Off, whatever a benchmark before this one left.
        sim.vorticity = sim.large_vorticity = 0;
        sim.timestep = 0;
    }
    sim.voxel_advection_mode = advection.voxel;
    sim.velocity_advection_mode = advection.velocity;
    sim.advection_accuracy = advection.accuracy;
    sim.voxel_limiting = sim.velocity_limiting = advection.limiting;
    sim.should_hard_reset = true;
    fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0);
    sim.should_hard_reset = false;
    // A few steps so that the flow has some shape.
    for (int i = 0; i < 5; ++i) fs::do_step(ctx);
    gl::api.Finish();
}

// The forward advection program of the plume's settings.
fs::Program_Type plume_advection_program(const fs::Simulation_Context &sim) {
    return fs::advection_program(sim.voxel_advection_mode, sim.velocity_advection_mode, sim.advection_accuracy, false);
}

void BM_SimulationStep(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator();
    const int n = int(state.range(0));
    set_up_plume(ctx, n, Plume_Advection{});
    Section_Timer timer;
    std::map<std::string, double> ms;
    const bool timed = state.range(1) != 0;
    for (auto _ : state) {
        if (timed) timer.start();
        fs::do_step(ctx);
        gl::api.Finish();
        if (timed) {
            timer.stop();
            timer.collect(&ms);
        }
    }
    for (const auto &[label, total] : ms) state.counters[label] = total / double(state.iterations());
    state.SetLabel("linear, first order; counters: ms per step");
}
BENCHMARK(BM_SimulationStep)
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);


// --- the settings of a new Simulation node, section by section beside the bare kernels ---

// The bare kernels, one 8³ group per 8³ voxels. Every one reads the simulator's own textures.
constexpr const char *floor_prologue =
    "#version 440 core\n"
    "layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;\n";

// A copy of one RGBA16F texture.
constexpr const char *copy_body =
    "layout(binding = 0) uniform sampler3D a;\n"
    "layout(binding = 0, rgba16f) writeonly uniform image3D out_image;\n"
    "void main() {\n"
    "    ivec3 i = ivec3(gl_GlobalInvocationID);\n"
    "    imageStore(out_image, i, texelFetch(a, i, 0));\n"
    "}\n";

// a + s · b over RGBA16F texels.
constexpr const char *triad_body =
    "layout(binding = 0) uniform sampler3D a;\n"
    "layout(binding = 1) uniform sampler3D b;\n"
    "layout(binding = 0, rgba16f) writeonly uniform image3D out_image;\n"
    "void main() {\n"
    "    ivec3 i = ivec3(gl_GlobalInvocationID);\n"
    "    imageStore(out_image, i, texelFetch(a, i, 0) + 0.5 * texelFetch(b, i, 0));\n"
    "}\n";

// One Jacobi sweep of the 7-point Laplacian over R16F texels (x and the right-hand side b), read
// through images as the projection's passes read their fields: on the software driver an
// imageLoad costs about half a texelFetch (BM_Stencil_Access in simulator_projection_bench), so
// a stencil through texelFetch is no floor for passes that read through images.
constexpr const char *stencil_body =
    "layout(binding = 1, r16f) readonly uniform image3D x;\n"
    "layout(binding = 2, r16f) readonly uniform image3D b;\n"
    "layout(binding = 0, r16f) writeonly uniform image3D out_image;\n"
    "float at(ivec3 i, ivec3 top) { return imageLoad(x, clamp(i, ivec3(0), top)).r; }\n"
    "void main() {\n"
    "    ivec3 i = ivec3(gl_GlobalInvocationID);\n"
    "    ivec3 top = imageSize(x) - 1;\n"
    "    float s = at(i + ivec3(1, 0, 0), top) + at(i - ivec3(1, 0, 0), top) + at(i + ivec3(0, 1, 0), top) +\n"
    "              at(i - ivec3(0, 1, 0), top) + at(i + ivec3(0, 0, 1), top) + at(i - ivec3(0, 0, 1), top);\n"
    "    imageStore(out_image, i, vec4(mix(at(i, top), (s - imageLoad(b, i).r) / 6.0, 1.2)));\n"
    "}\n";

// The start of both cubic gathers below: the four-point cubic's weights, and main() up to the
// departure point of the voxel's centre (`f` its cell, `t` the fraction, `w*` the weights, `top`
// the last index along each axis). A macro, so that each gather stays one string literal.
#define CUBIC_DEPARTURE_POINT \
    "uniform vec3 dt_scaled;\n" \
    "vec4 weights(float t) {\n" \
    "    return vec4(-(t - 2.0) * (t - 1.0) * t / 6.0, (t - 2.0) * (t - 1.0) * (t + 1.0) / 2.0,\n" \
    "                -(t - 2.0) * t * (t + 1.0) / 2.0, (t - 1.0) * t * (t + 1.0) / 6.0);\n" \
    "}\n" \
    "void main() {\n" \
    "    ivec3 i = ivec3(gl_GlobalInvocationID);\n" \
    "    vec3 n = vec3(textureSize(velocity_sampler, 0));\n" \
    "    vec3 uvw = (vec3(i) + 0.5) / n;\n" \
    "    vec3 p = (uvw - texture(velocity_sampler, uvw).xyz * dt_scaled) * n - 0.5;\n" \
    "    vec3 f = floor(p), t = p - f;\n" \
    "    vec4 wx = weights(t.x), wy = weights(t.y), wz = weights(t.z);\n" \
    "    ivec3 top = ivec3(n) - 1;\n"

// The clamped indices of the 4 × 4 × 4 taps around the departure point and the sums (`v` the
// velocity, `d` smoke and flames), and the stores that end a gather.
#define CUBIC_TAP_INDICES \
    "    ivec4 xs = clamp(int(f.x) + ivec4(-1, 0, 1, 2), ivec4(0), ivec4(top.x));\n" \
    "    ivec4 ys = clamp(int(f.y) + ivec4(-1, 0, 1, 2), ivec4(0), ivec4(top.y));\n" \
    "    ivec4 zs = clamp(int(f.z) + ivec4(-1, 0, 1, 2), ivec4(0), ivec4(top.z));\n" \
    "    vec3 v = vec3(0.0);\n" \
    "    vec2 d = vec2(0.0);\n"
// The 64 taps with product weights, each field's tap at `c` read by the given expression.
#define CUBIC_PRODUCT_SUMS(velocity_tap, data_tap) \
    "    for (int z = 0; z < 4; ++z)\n" \
    "        for (int y = 0; y < 4; ++y)\n" \
    "            for (int x = 0; x < 4; ++x) {\n" \
    "                float w = wx[x] * wy[y] * wz[z];\n" \
    "                ivec3 c = ivec3(xs[x], ys[y], zs[z]);\n" \
    "                v += w * " velocity_tap ".xyz;\n" \
    "                d += w * " data_tap ".xw;\n" \
    "            }\n"
#define CUBIC_GATHER_STORES \
    "    imageStore(velocity_out, i, vec4(v, 0.0));\n" \
    "    imageStore(data_out, i, vec4(d.x, 0.0, 0.0, d.y));\n" \
    "}\n"

// One trilinear velocity sample, then 64 taps of a four-point cubic of the velocity (xyz) and
// of the voxel data's smoke and flames (x, w) at the departure point, read with texelFetch.
constexpr const char *fetch_gather_body =
    "layout(binding = 0) uniform sampler3D velocity_sampler;\n"
    "layout(binding = 1) uniform sampler3D data_sampler;\n"
    "layout(binding = 0, rgba16f) writeonly uniform image3D velocity_out;\n"
    "layout(binding = 1, rgba16f) writeonly uniform image3D data_out;\n"
    CUBIC_DEPARTURE_POINT
    CUBIC_TAP_INDICES
    CUBIC_PRODUCT_SUMS("texelFetch(velocity_sampler, c, 0)", "texelFetch(data_sampler, c, 0)")
    CUBIC_GATHER_STORES;

// The cubic stage's floor: the same 64-tap gather with its 128 taps read by imageLoad from the
// two fields' textures bound as read-only RGBA16F images (units 2 and 3), as the step's advection
// reads them, the departure point's trilinear velocity sample still through the sampler. The same
// taps, weights and sums, so its output equals `fetch_gather_body`'s (checked before timing;
// counters `gather_ms`, `fetch_gather_ms`, `gather_vs_fetch_gather`). On llvmpipe a texel fetch
// goes through the sampler code even without filtering, where an image load of RGBA16F takes a
// cheaper path of its own, so the step reads its cubic taps as images and this gather is the
// floor. The row and buffer forms below are compared with the texelFetch gather
// (`*_vs_fetch_gather`), the form they were first held against.
constexpr const char *cubic_gather_body =
    "layout(binding = 0) uniform sampler3D velocity_sampler;\n"
    "layout(binding = 2, rgba16f) readonly uniform image3D velocity_in;\n"
    "layout(binding = 3, rgba16f) readonly uniform image3D data_in;\n"
    "layout(binding = 0, rgba16f) writeonly uniform image3D velocity_out;\n"
    "layout(binding = 1, rgba16f) writeonly uniform image3D data_out;\n"
    CUBIC_DEPARTURE_POINT
    CUBIC_TAP_INDICES
    CUBIC_PRODUCT_SUMS("imageLoad(velocity_in, c)", "imageLoad(data_in, c)")
    CUBIC_GATHER_STORES;

// A copy of the same fields laid out so that one fetch returns a row of 4 x taps: texel x of
// `velocity_xy` holds the half-float (x, y) of the velocity at x - 1 .. x + 2, of `velocity_z` their
// z two to a word, of `data_xw` the smoke and flames of the voxel data likewise (0 outside the
// grid along x; the gather below clamps y and z). What such a layout costs to make, one read of
// each field's four row taps and three stores per voxel.
constexpr const char *pack_rows_body =
    "layout(binding = 0) uniform sampler3D velocity_sampler;\n"
    "layout(binding = 1) uniform sampler3D data_sampler;\n"
    "#if VELOCITY_ROWS\n"
    "layout(binding = 0, rgba32ui) writeonly uniform uimage3D velocity_xy;\n"
    "layout(binding = 1, rg32ui) writeonly uniform uimage3D velocity_z;\n"
    "#endif\n"
    "layout(binding = 2, rgba32ui) writeonly uniform uimage3D data_xw;\n"
    "void main() {\n"
    "    ivec3 i = ivec3(gl_GlobalInvocationID);\n"
    "    int top = textureSize(velocity_sampler, 0).x - 1;\n"
    "    uvec4 xy, xw;\n"
    "    vec4 z;\n"
    "    for (int k = 0; k < 4; ++k) {\n"
    "        int x = i.x - 1 + k;\n"
    "        ivec3 c = ivec3(clamp(x, 0, top), i.yz);\n"
    "#if VELOCITY_ROWS\n"
    "        vec3 v = texelFetch(velocity_sampler, c, 0).xyz;\n"
    "        xy[k] = packHalf2x16(v.xy);\n"
    "        z[k] = v.z;\n"
    "#endif\n"
    "        vec4 d = (x >= 0 && x <= top) ? texelFetch(data_sampler, c, 0) : vec4(0.0);\n"
    "        xw[k] = packHalf2x16(d.xw);\n"
    "    }\n"
    "#if VELOCITY_ROWS\n"
    "    imageStore(velocity_xy, i, xy);\n"
    "    imageStore(velocity_z, i, uvec4(packHalf2x16(z.xy), packHalf2x16(z.zw), 0u, 0u));\n"
    "#endif\n"
    "    imageStore(data_xw, i, xw);\n"
    "}\n";

// The cubic gather of `fetch_gather_body` from the rows above: 16 rows of 3 fetches (48 in all)
// instead of 128 single taps, the same weights and sums.
constexpr const char *packed_gather_body =
    "layout(binding = 0) uniform sampler3D velocity_sampler;\n"
    "#if VELOCITY_ROWS\n"
    "layout(binding = 2) uniform usampler3D velocity_xy;\n"
    "layout(binding = 3) uniform usampler3D velocity_z;\n"
    "#endif\n"
    "layout(binding = 4) uniform usampler3D data_xw;\n"
    "layout(binding = 0, rgba16f) writeonly uniform image3D velocity_out;\n"
    "layout(binding = 1, rgba16f) writeonly uniform image3D data_out;\n"
    CUBIC_DEPARTURE_POINT
    "    int x = clamp(int(f.x), 0, top.x);\n"
    "    ivec4 ys = clamp(int(f.y) + ivec4(-1, 0, 1, 2), ivec4(0), ivec4(top.y));\n"
    "    ivec4 zs = clamp(int(f.z) + ivec4(-1, 0, 1, 2), ivec4(0), ivec4(top.z));\n"
    "    vec3 v = vec3(0.0);\n"
    "    vec2 d = vec2(0.0);\n"
    "    for (int z = 0; z < 4; ++z)\n"
    "        for (int y = 0; y < 4; ++y) {\n"
    "            float w = wy[y] * wz[z];\n"
    "            ivec3 c = ivec3(x, ys[y], zs[z]);\n"
    "#if VELOCITY_ROWS\n"
    "            uvec4 xy = texelFetch(velocity_xy, c, 0);\n"
    "            uvec2 vz = texelFetch(velocity_z, c, 0).xy;\n"
    "            vec2 z01 = unpackHalf2x16(vz.x), z23 = unpackHalf2x16(vz.y);\n"
    "            vec3 row = wx.x * vec3(unpackHalf2x16(xy.x), z01.x) + wx.y * vec3(unpackHalf2x16(xy.y), z01.y) +\n"
    "                       wx.z * vec3(unpackHalf2x16(xy.z), z23.x) + wx.w * vec3(unpackHalf2x16(xy.w), z23.y);\n"
    "#else\n"
    "            vec3 row = vec3(0.0);\n"
    "            for (int k = 0; k < 4; ++k)\n"
    "                row += wx[k] * texelFetch(velocity_sampler, ivec3(clamp(int(f.x) - 1 + k, 0, top.x), c.yz), 0).xyz;\n"
    "#endif\n"
    "            uvec4 xw = texelFetch(data_xw, c, 0);\n"
    "            vec2 drow = wx.x * unpackHalf2x16(xw.x) + wx.y * unpackHalf2x16(xw.y) +\n"
    "                        wx.z * unpackHalf2x16(xw.z) + wx.w * unpackHalf2x16(xw.w);\n"
    "            v += w * row;\n"
    "            d += w * drow;\n"
    "        }\n"
    CUBIC_GATHER_STORES;

// The same fields copied into storage buffers, one element per voxel in x-fastest order: the
// RGBA16F texel as two words of half pairs (`HALF_WORDS 1`: the texture's own bytes), or as a
// vec4 of floats. One read of each texel and one store per voxel and field.
#define BUFFER_FIELDS \
    "#if HALF_WORDS\n" \
    "#define Element uvec2\n" \
    "#define to_element(v) uvec2(packHalf2x16((v).xy), packHalf2x16((v).zw))\n" \
    "#define from_element(e) vec4(unpackHalf2x16((e).x), unpackHalf2x16((e).y))\n" \
    "#else\n" \
    "#define Element vec4\n" \
    "#define to_element(v) (v)\n" \
    "#define from_element(e) (e)\n" \
    "#endif\n" \
    "layout(std430, binding = 0) BUFFER_QUALIFIER buffer Velocity_Buffer { Element velocity_buffer[]; };\n" \
    "layout(std430, binding = 1) BUFFER_QUALIFIER buffer Data_Buffer { Element data_buffer[]; };\n"

constexpr const char *copy_to_buffers_body =
    "#define BUFFER_QUALIFIER writeonly\n"
    BUFFER_FIELDS
    "layout(binding = 0) uniform sampler3D velocity_sampler;\n"
    "layout(binding = 1) uniform sampler3D data_sampler;\n"
    "void main() {\n"
    "    ivec3 i = ivec3(gl_GlobalInvocationID);\n"
    "    ivec3 n = textureSize(velocity_sampler, 0);\n"
    "    int e = (i.z * n.y + i.y) * n.x + i.x;\n"
    "    velocity_buffer[e] = to_element(texelFetch(velocity_sampler, i, 0));\n"
    "    data_buffer[e] = to_element(texelFetch(data_sampler, i, 0));\n"
    "}\n";

// The cubic gather of `fetch_gather_body` with its 128 taps loaded from the buffers above (the
// departure point's trilinear velocity sample from the texture, as in the step).
constexpr const char *buffer_gather_body =
    "#define BUFFER_QUALIFIER readonly\n"
    BUFFER_FIELDS
    "layout(binding = 0) uniform sampler3D velocity_sampler;\n"
    "layout(binding = 0, rgba16f) writeonly uniform image3D velocity_out;\n"
    "layout(binding = 1, rgba16f) writeonly uniform image3D data_out;\n"
    CUBIC_DEPARTURE_POINT
    CUBIC_TAP_INDICES
    "    for (int z = 0; z < 4; ++z)\n"
    "        for (int y = 0; y < 4; ++y) {\n"
    "            int row = (zs[z] * (top.y + 1) + ys[y]) * (top.x + 1);\n"
    "            for (int x = 0; x < 4; ++x) {\n"
    "                float w = wx[x] * wy[y] * wz[z];\n"
    "                int e = row + xs[x];\n"
    "                v += w * from_element(velocity_buffer[e]).xyz;\n"
    "                d += w * from_element(data_buffer[e]).xw;\n"
    "            }\n"
    "        }\n"
    CUBIC_GATHER_STORES;

// An empty work group: what a dispatch and its barrier cost whatever they compute.
constexpr const char *empty_body = "void main() {}\n";

enum class Floor { Copy, Triad, Stencil, Advection, Two_Advections, Cubic_Gather, Count };
constexpr const char *floor_names[] = {"copy", "triad", "stencil", "sl1", "sl2", "cubic_gather"};

// The cubic stage is held to the bare 64-tap gather of the channels it advects cubically
// (`cubic_gather_body`, counter `vs_cubic_gather`); `vs_two_bare` keeps the ratio to the data
// moved (two bare advections). Why that gather is the floor: RESULTS.md, "Which floor is right
// for the cubic stage". The other layouts of the taps (rows of four x taps, storage buffers) are
// measured beside the gather in the same iterations, so that a driver on which one of them is
// cheaper shows it: the step would then pick that form by timing, as it picks between its
// shared-memory and texture forms. What was measured on llvmpipe, and what was tried and not
// kept: RESULTS.md.

// A bare semi-Lagrangian advection of one RGBA16F texture by a velocity texture: one trilinear
// velocity sample, one trilinear data sample at the departure point, one store.
const char *bare_advection_source =
    "#version 440 core\n"
    "layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;\n"
    "layout(binding = 0) uniform sampler3D velocity_sampler;\n"
    "layout(binding = 1) uniform sampler3D data_sampler;\n"
    "layout(binding = 0, rgba16f) writeonly uniform image3D out_image;\n"
    "uniform vec3 dt_scaled;\n"
    "uniform vec3 uvw_scale;\n"
    "void main() {\n"
    "    ivec3 idx = ivec3(gl_GlobalInvocationID);\n"
    "    vec3 uvw = (vec3(idx) + 0.5) * uvw_scale;\n"
    "    vec3 v = texture(velocity_sampler, uvw).xyz;\n"
    "    imageStore(out_image, idx, texture(data_sampler, uvw - v * dt_scaled));\n"
    "}\n";

void BM_AdvectionStage(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    using M = fs::Advection_Mode;
    using A = fs::Advection_Accuracy;
    struct Variant {
        Plume_Advection advection;  // none limited
        const char *name;
    };
    static const Variant variants[] = {
        {{M::Linear, M::Linear, A::First_Order, false}, "linear, linear, first order"},
        {{M::Linear, M::Linear, A::Second_Order, false}, "linear, linear, second order"},
        {{M::Cubic, M::Linear, A::Second_Order, false}, "cubic data, linear velocity, second order"},
        {{M::Cubic, M::Cubic, A::Second_Order, false}, "cubic, cubic, second order"},
        {{M::Cubic, M::Cubic, A::Fourth_Order, false}, "cubic, cubic, fourth order"},
    };
    const Variant &variant = variants[state.range(0)];
    const Plume_Advection &va = variant.advection;
    const Plume_Advection node = new_node_advection();
    const bool new_nodes = va.voxel == node.voxel && va.velocity == node.velocity && va.accuracy == node.accuracy &&
                           va.limiting == node.limiting;
    const int n = int(state.range(1));
    fs::Context *ctx = simulator();
    // The plume's steps pick the form of each cubic pass.
    set_up_plume(ctx, n, va);

    std::string log;
    const GLuint bare = fumo_test::build_compute_program(bare_advection_source, &log);
    const GLuint gather = fumo_test::build_compute_program(std::string(floor_prologue) + cubic_gather_body, &log);
    const GLuint fetch_gather =
        fumo_test::build_compute_program(std::string(floor_prologue) + fetch_gather_body, &log);
    // Both fields in rows, and the voxel data only (the velocity's 64 taps as in the gather).
    const auto rows_program = [&](const char *body, bool velocity_rows) {
        return fumo_test::build_compute_program(
            std::string(floor_prologue) + (velocity_rows ? "#define VELOCITY_ROWS 1\n" : "#define VELOCITY_ROWS 0\n") +
                body,
            &log);
    };
    const GLuint pack[2] = {rows_program(pack_rows_body, true), rows_program(pack_rows_body, false)};
    const GLuint packed_gather[2] = {rows_program(packed_gather_body, true), rows_program(packed_gather_body, false)};
    // The storage-buffer copies: [0] half pairs, [1] floats.
    const auto buffer_program = [&](const char *body, bool half_words) {
        return fumo_test::build_compute_program(
            std::string(floor_prologue) + (half_words ? "#define HALF_WORDS 1\n" : "#define HALF_WORDS 0\n") + body,
            &log);
    };
    const GLuint to_buffers[2] = {buffer_program(copy_to_buffers_body, true), buffer_program(copy_to_buffers_body, false)};
    const GLuint buffer_gather[2] = {buffer_program(buffer_gather_body, true), buffer_program(buffer_gather_body, false)};
    if (bare == 0 || gather == 0 || fetch_gather == 0 || pack[0] == 0 || pack[1] == 0 || packed_gather[0] == 0 || packed_gather[1] == 0 ||
        to_buffers[0] == 0 || to_buffers[1] == 0 || buffer_gather[0] == 0 || buffer_gather[1] == 0) {
        state.SkipWithError(log.c_str());
        return;
    }
    GLuint out[2] = {};
    gl::api.CreateTextures(GL_TEXTURE_3D, 2, out);
    for (GLuint t : out) gl::api.TextureStorage3D(t, 1, GL_RGBA16F, n, n, n);
    // The rows: velocity (x, y), velocity z, voxel data (smoke, flames).
    GLuint rows[3] = {};
    gl::api.CreateTextures(GL_TEXTURE_3D, 3, rows);
    const GLenum row_formats[3] = {GL_RGBA32UI, GL_RG32UI, GL_RGBA32UI};
    for (int r = 0; r < 3; ++r) gl::api.TextureStorage3D(rows[r], 1, row_formats[r], n, n, n);
    // The buffers: velocity and voxel data, big enough for floats.
    GLuint buffers[2] = {};
    gl::api.CreateBuffers(2, buffers);
    for (GLuint b : buffers) gl::api.NamedBufferStorage(b, GLsizeiptr(n) * n * n * 16, nullptr, 0);
    const fs::Program_Type program = plume_advection_program(ctx->sim_ctx);
    const fs::Program_Type texture = fs::advection_texture_program(program);
    // The form the step chose on its first cubic pass (1 shared memory, 2 textures).
    const bool step_uses_texture = ctx->advection_form[usize(program)] == 2;

    // The 64-tap gather, through images (the floor) or with texelFetch, into out[0] and out[1].
    const GLuint velocity_field = GLuint(ctx->textures[usize(fs::Texture_Name::Velocity)].current_handle);
    const GLuint data_field = GLuint(ctx->textures[usize(fs::Texture_Name::Advection)].current_handle);
    const auto run_gather = [&](bool fetch) {
        const GLuint p = fetch ? fetch_gather : gather;
        gl::api.UseProgram(p);
        gl::api.BindTextureUnit(0, velocity_field);
        gl::api.BindTextureUnit(1, data_field);
        gl::api.BindImageTexture(2, velocity_field, 0, GL_TRUE, 0, GL_READ_ONLY, GL_RGBA16F);
        gl::api.BindImageTexture(3, data_field, 0, GL_TRUE, 0, GL_READ_ONLY, GL_RGBA16F);
        gl::api.BindImageTexture(0, out[0], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
        gl::api.BindImageTexture(1, out[1], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
        gl::api.Uniform3f(gl::api.GetUniformLocation(p, "dt_scaled"), 100.0f / 60 / n, 100.0f / 60 / n,
                          100.0f / 60 / n);
        gl::api.DispatchCompute(n / 8, n / 8, n / 8);
        gl::api.MemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
    };
    // Both gathers must give the same halves before their times mean anything.
    {
        const usize bytes = usize(n) * usize(n) * usize(n) * 8;
        std::vector<unsigned char> outputs[2][2];
        for (int fetch = 0; fetch < 2; ++fetch) {
            fs::invalidate_gl_state_cache(ctx);
            run_gather(fetch == 1);
            for (int k = 0; k < 2; ++k) {
                outputs[fetch][k].resize(bytes);
                gl::api.GetTextureImage(out[k], 0, GL_RGBA, GL_HALF_FLOAT, GLsizei(bytes), outputs[fetch][k].data());
            }
        }
        if (outputs[0][0] != outputs[1][0] || outputs[0][1] != outputs[1][1]) {
            state.SkipWithError("the gather through images differs from the gather through the sampler");
            return;
        }
        fs::invalidate_gl_state_cache(ctx);
    }

    using Clock = std::chrono::steady_clock;
    const auto timed = [&](auto &&run) {
        gl::api.Finish();
        const auto t0 = Clock::now();
        run();
        gl::api.Finish();
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    double shared_ms = 0, texture_ms = 0, bare_ms = 0, gather_ms = 0, fetch_gather_ms = 0, pack_ms[2] = {}, packed_gather_ms[2] = {},
           to_buffers_ms[2] = {}, buffer_gather_ms[2] = {};
    for (auto _ : state) {
        // Both forms of the forward pass into the next slots (nothing rotates, so every
        // iteration advects the same fields).
        shared_ms += timed([&] { fs::do_advect_forward(ctx, program); });
        if (texture != fs::Program_Type::Invalid) texture_ms += timed([&] { fs::do_advect_forward(ctx, texture); });
        // Two bare kernels on the same fields: the velocity and the voxel data.
        fs::invalidate_gl_state_cache(ctx);
        bare_ms += timed([&] {
            gl::api.UseProgram(bare);
            gl::api.BindTextureUnit(0, GLuint(ctx->textures[usize(fs::Texture_Name::Velocity)].current_handle));
            gl::api.BindImageTexture(0, out[0], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
            gl::api.Uniform3f(gl::api.GetUniformLocation(bare, "dt_scaled"), 100.0f / 60 / n, 100.0f / 60 / n,
                              100.0f / 60 / n);
            gl::api.Uniform3f(gl::api.GetUniformLocation(bare, "uvw_scale"), 1.0f / n, 1.0f / n, 1.0f / n);
            for (fs::Texture_Name source : {fs::Texture_Name::Velocity, fs::Texture_Name::Advection}) {
                gl::api.BindTextureUnit(1, GLuint(ctx->textures[usize(source)].current_handle));
                gl::api.DispatchCompute(n / 8, n / 8, n / 8);
            }
        });
        // The 64-tap gather of the same channels, through images and with texelFetch.
        fs::invalidate_gl_state_cache(ctx);
        gather_ms += timed([&] { run_gather(false); });
        fs::invalidate_gl_state_cache(ctx);
        fetch_gather_ms += timed([&] { run_gather(true); });
        // The row layout made, then the gather from it.
        for (int r = 0; r < 2; ++r) {
            fs::invalidate_gl_state_cache(ctx);
            pack_ms[r] += timed([&] {
                gl::api.UseProgram(pack[r]);
                gl::api.BindTextureUnit(0, GLuint(ctx->textures[usize(fs::Texture_Name::Velocity)].current_handle));
                gl::api.BindTextureUnit(1, GLuint(ctx->textures[usize(fs::Texture_Name::Advection)].current_handle));
                for (int k = 0; k < 3; ++k)
                    gl::api.BindImageTexture(GLuint(k), rows[k], 0, GL_TRUE, 0, GL_WRITE_ONLY, row_formats[k]);
                gl::api.DispatchCompute(n / 8, n / 8, n / 8);
                gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
            });
            packed_gather_ms[r] += timed([&] {
                gl::api.UseProgram(packed_gather[r]);
                gl::api.BindTextureUnit(0, GLuint(ctx->textures[usize(fs::Texture_Name::Velocity)].current_handle));
                for (int k = 0; k < 3; ++k) gl::api.BindTextureUnit(GLuint(2 + k), rows[k]);
                gl::api.BindImageTexture(0, out[0], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
                gl::api.BindImageTexture(1, out[1], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
                gl::api.Uniform3f(gl::api.GetUniformLocation(packed_gather[r], "dt_scaled"), 100.0f / 60 / n,
                                  100.0f / 60 / n, 100.0f / 60 / n);
                gl::api.DispatchCompute(n / 8, n / 8, n / 8);
            });
        }
        // The storage-buffer copies made, then the gather from them.
        for (int b = 0; b < 2; ++b) {
            fs::invalidate_gl_state_cache(ctx);
            to_buffers_ms[b] += timed([&] {
                gl::api.UseProgram(to_buffers[b]);
                gl::api.BindTextureUnit(0, GLuint(ctx->textures[usize(fs::Texture_Name::Velocity)].current_handle));
                gl::api.BindTextureUnit(1, GLuint(ctx->textures[usize(fs::Texture_Name::Advection)].current_handle));
                for (GLuint k = 0; k < 2; ++k) gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, k, buffers[k]);
                gl::api.DispatchCompute(n / 8, n / 8, n / 8);
                gl::api.MemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
            });
            buffer_gather_ms[b] += timed([&] {
                gl::api.UseProgram(buffer_gather[b]);
                gl::api.BindTextureUnit(0, GLuint(ctx->textures[usize(fs::Texture_Name::Velocity)].current_handle));
                for (GLuint k = 0; k < 2; ++k) gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, k, buffers[k]);
                gl::api.BindImageTexture(0, out[0], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
                gl::api.BindImageTexture(1, out[1], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
                gl::api.Uniform3f(gl::api.GetUniformLocation(buffer_gather[b], "dt_scaled"), 100.0f / 60 / n,
                                  100.0f / 60 / n, 100.0f / 60 / n);
                gl::api.DispatchCompute(n / 8, n / 8, n / 8);
            });
        }
        fs::invalidate_gl_state_cache(ctx);
    }
    const double it = double(state.iterations());
    const double step_form_ms = (step_uses_texture ? texture_ms : shared_ms) / it;
    state.counters["stage_ms"] = step_form_ms;
    state.counters["shared_ms"] = shared_ms / it;
    if (texture != fs::Program_Type::Invalid) state.counters["texture_ms"] = texture_ms / it;
    state.counters["bare2_ms"] = bare_ms / it;
    state.counters["vs_two_bare"] = step_form_ms / (bare_ms / it);
    state.counters["gather_ms"] = gather_ms / it;
    state.counters["vs_cubic_gather"] = step_form_ms / (gather_ms / it);
    state.counters["gather_vs_two_bare"] = gather_ms / bare_ms;
    state.counters["fetch_gather_ms"] = fetch_gather_ms / it;
    state.counters["gather_vs_fetch_gather"] = gather_ms / fetch_gather_ms;
    state.counters["pack_rows_ms"] = pack_ms[0] / it;
    state.counters["row_gather_ms"] = packed_gather_ms[0] / it;
    state.counters["rows_vs_fetch_gather"] = (pack_ms[0] + packed_gather_ms[0]) / fetch_gather_ms;
    state.counters["rows_vs_two_bare"] = (pack_ms[0] + packed_gather_ms[0]) / bare_ms;
    state.counters["pack_data_rows_ms"] = pack_ms[1] / it;
    state.counters["data_row_gather_ms"] = packed_gather_ms[1] / it;
    state.counters["data_rows_vs_fetch_gather"] = (pack_ms[1] + packed_gather_ms[1]) / fetch_gather_ms;
    state.counters["to_half_buffers_ms"] = to_buffers_ms[0] / it;
    state.counters["half_buffer_gather_ms"] = buffer_gather_ms[0] / it;
    state.counters["half_buffers_vs_fetch_gather"] = (to_buffers_ms[0] + buffer_gather_ms[0]) / fetch_gather_ms;
    state.counters["to_float_buffers_ms"] = to_buffers_ms[1] / it;
    state.counters["float_buffer_gather_ms"] = buffer_gather_ms[1] / it;
    state.counters["float_buffers_vs_fetch_gather"] = (to_buffers_ms[1] + buffer_gather_ms[1]) / fetch_gather_ms;
    state.counters["load_1min"] = simulator_bench::load_average();
    state.SetLabel(std::string(variant.name) + (new_nodes ? " (a new node's)" : "") +
                   (texture == fs::Program_Type::Invalid ? "" :
                                                step_uses_texture ? "; the step uses the textures form"
                                                                  : "; the step uses the shared-memory form"));
    gl::api.DeleteTextures(2, out);
    gl::api.DeleteTextures(3, rows);
    gl::api.DeleteBuffers(2, buffers);
    for (int b = 0; b < 2; ++b) {
        gl::api.DeleteProgram(to_buffers[b]);
        gl::api.DeleteProgram(buffer_gather[b]);
    }
    for (int r = 0; r < 2; ++r) {
        gl::api.DeleteProgram(pack[r]);
        gl::api.DeleteProgram(packed_gather[r]);
    }
    gl::api.DeleteProgram(bare);
    gl::api.DeleteProgram(gather);
    gl::api.DeleteProgram(fetch_gather);
}
BENCHMARK(BM_AdvectionStage)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 4, 1), {64, 128}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// The dispatches of a step, counted through the entry point.
u64 dispatch_count = 0;
PFNGLDISPATCHCOMPUTEPROC driver_dispatch = nullptr;
void APIENTRY counting_dispatch(GLuint x, GLuint y, GLuint z) {
    ++dispatch_count;
    driver_dispatch(x, y, z);
}
static_assert(std::size(floor_names) == usize(Floor::Count));

// The bare kernels on an n³ grid, with their own output textures.
struct Floors {
    int n = 0;
    GLuint copy = 0, triad = 0, stencil = 0, advection = 0, cubic = 0, empty = 0;
    GLuint out_a = 0, out_b = 0, out_scalar = 0;
};

bool create_floors(Floors *f, int n, std::string *log) {
    const auto build = [&](const char *body, GLuint *out) {
        *out = fumo_test::build_compute_program(std::string(floor_prologue) + body, log);
        return *out != 0;
    };
    if (!build(copy_body, &f->copy) || !build(triad_body, &f->triad) || !build(stencil_body, &f->stencil) ||
        !build(cubic_gather_body, &f->cubic) || !build(empty_body, &f->empty))
        return false;
    f->advection = fumo_test::build_compute_program(bare_advection_source, log);
    if (f->advection == 0) return false;
    f->n = n;
    gl::api.CreateTextures(GL_TEXTURE_3D, 1, &f->out_a);
    gl::api.TextureStorage3D(f->out_a, 1, GL_RGBA16F, n, n, n);
    gl::api.CreateTextures(GL_TEXTURE_3D, 1, &f->out_b);
    gl::api.TextureStorage3D(f->out_b, 1, GL_RGBA16F, n, n, n);
    gl::api.CreateTextures(GL_TEXTURE_3D, 1, &f->out_scalar);
    gl::api.TextureStorage3D(f->out_scalar, 1, GL_R16F, n, n, n);
    return true;
}

void destroy_floors(Floors *f) {
    for (GLuint p : {f->copy, f->triad, f->stencil, f->advection, f->cubic, f->empty}) gl::api.DeleteProgram(p);
    const GLuint textures[] = {f->out_a, f->out_b, f->out_scalar};
    gl::api.DeleteTextures(3, textures);
    *f = Floors{};
}

GLuint current_slot(fs::Context *ctx, fs::Texture_Name name) {
    return GLuint(ctx->textures[usize(name)].current_handle);
}

// Runs one bare kernel on the simulator's current fields and returns its time in ms; `size`,
// when given, runs it over the first size³ cells only (a coarse level's grid), and the stencil
// runs `repeat` times in a row with a barrier after each, as a smoother's iterations do (the
// mean of one is returned); `cpu_ms`, when given, receives its CPU time (`process_cpu_ms`) the
// same way.
double run_floor(fs::Context *ctx, const Floors &f, Floor which, int size = 0, int repeat = 1,
                 double *cpu_ms = nullptr) {
    using Clock = std::chrono::steady_clock;
    using N = fs::Texture_Name;
    const GLuint velocity = current_slot(ctx, N::Velocity), data = current_slot(ctx, N::Advection);
    const int groups = ((size > 0 ? size : f.n) + 7) / 8;
    const float dt_scaled = 100.0f / 60 / float(f.n);
    fs::invalidate_gl_state_cache(ctx);
    gl::api.Finish();
    const auto t0 = Clock::now();
    const double cpu0 = simulator_bench::process_cpu_ms();
    const auto advect = [&](GLuint source, GLuint out) {
        gl::api.UseProgram(f.advection);
        gl::api.BindTextureUnit(0, velocity);
        gl::api.BindTextureUnit(1, source);
        gl::api.BindImageTexture(0, out, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
        gl::api.Uniform3f(gl::api.GetUniformLocation(f.advection, "dt_scaled"), dt_scaled, dt_scaled, dt_scaled);
        gl::api.Uniform3f(gl::api.GetUniformLocation(f.advection, "uvw_scale"), 1.0f / f.n, 1.0f / f.n, 1.0f / f.n);
        gl::api.DispatchCompute(groups, groups, groups);
    };
    switch (which) {
    case Floor::Copy:
        gl::api.UseProgram(f.copy);
        gl::api.BindTextureUnit(0, velocity);
        gl::api.BindImageTexture(0, f.out_a, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
        gl::api.DispatchCompute(groups, groups, groups);
        break;
    case Floor::Triad:
        gl::api.UseProgram(f.triad);
        gl::api.BindTextureUnit(0, velocity);
        gl::api.BindTextureUnit(1, data);
        gl::api.BindImageTexture(0, f.out_a, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
        gl::api.DispatchCompute(groups, groups, groups);
        break;
    case Floor::Stencil:
        gl::api.UseProgram(f.stencil);
        gl::api.BindImageTexture(1, current_slot(ctx, N::Pressure), 0, GL_TRUE, 0, GL_READ_ONLY, GL_R16F);
        gl::api.BindImageTexture(2, current_slot(ctx, N::Divergence), 0, GL_TRUE, 0, GL_READ_ONLY, GL_R16F);
        gl::api.BindImageTexture(0, f.out_scalar, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16F);
        for (int r = 0; r < repeat; ++r) {
            gl::api.DispatchCompute(groups, groups, groups);
            gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        }
        break;
    case Floor::Advection: advect(data, f.out_b); break;
    case Floor::Two_Advections:
        advect(velocity, f.out_a);
        advect(data, f.out_b);
        break;
    case Floor::Cubic_Gather:
        gl::api.UseProgram(f.cubic);
        gl::api.BindTextureUnit(0, velocity);
        gl::api.BindTextureUnit(1, data);
        gl::api.BindImageTexture(2, velocity, 0, GL_TRUE, 0, GL_READ_ONLY, GL_RGBA16F);
        gl::api.BindImageTexture(3, data, 0, GL_TRUE, 0, GL_READ_ONLY, GL_RGBA16F);
        gl::api.BindImageTexture(0, f.out_a, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
        gl::api.BindImageTexture(1, f.out_b, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
        gl::api.Uniform3f(gl::api.GetUniformLocation(f.cubic, "dt_scaled"), dt_scaled, dt_scaled, dt_scaled);
        gl::api.DispatchCompute(groups, groups, groups);
        break;
    case Floor::Count: break;
    }
    gl::api.Finish();
    const auto t1 = Clock::now();
    const int runs = which == Floor::Stencil ? repeat : 1;
    if (cpu_ms) *cpu_ms = (simulator_bench::process_cpu_ms() - cpu0) / runs;
    fs::invalidate_gl_state_cache(ctx);
    return std::chrono::duration<double, std::milli>(t1 - t0).count() / runs;
}

// The time in ms of one dispatch of a single empty work group followed by a barrier, the mean
// of `count` in a row.
double run_empty_dispatches(fs::Context *ctx, const Floors &f, int count) {
    using Clock = std::chrono::steady_clock;
    fs::invalidate_gl_state_cache(ctx);
    gl::api.UseProgram(f.empty);
    gl::api.Finish();
    const auto t0 = Clock::now();
    for (int i = 0; i < count; ++i) {
        gl::api.DispatchCompute(1, 1, 1);
        gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    }
    gl::api.Finish();
    const auto t1 = Clock::now();
    fs::invalidate_gl_state_cache(ctx);
    return std::chrono::duration<double, std::milli>(t1 - t0).count() / count;
}

// The forward pass of a new node's advection (a cubic one: only those have a texture form) in its
// texture form as the step runs it (`texture`: without an offset on these grids, the variant
// whose trace starts from the voxel's own velocity texel) and as the program itself
// (`filtered_trace`: variants off, the trace's first velocity filtered at the centre), twice
// each in turn, beside two bare advections and the 64-tap image gather, on the plume after 5 +
// `age` steps (second argument). Each counter is the median over the rounds: `<form>_ms`,
// `<form>_vs_sl2` (form / two bare advections), `gather_vs_sl2`, and the same ratios in CPU time
// of the process (`cpu ...`), which the load of a shared machine disturbs less.
void BM_AdvectionForms(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator();
    const int n = int(state.range(0));
    set_up_plume(ctx, n, new_node_advection());
    const fs::Program_Type program = plume_advection_program(ctx->sim_ctx);
    const fs::Program_Type texture = fs::advection_texture_program(program);
    if (texture == fs::Program_Type::Invalid) {
        state.SkipWithError("a new node advects linearly: its pass has no texture form");
        return;
    }
    for (int i = 0; i < int(state.range(1)); ++i) fs::do_step(ctx);
    Floors floors;
    std::string log;
    if (!create_floors(&floors, n, &log)) {
        state.SkipWithError(log.c_str());
        return;
    }
    struct Form {
        const char *name;
        bool variants;  // false: every row runs its own program (the trace's filtered sample)
    };
    const Form forms[] = {{"texture", true}, {"filtered_trace", false}, {"texture_again", true}, {"filtered_trace_again", false}};
    constexpr usize form_count = std::size(forms);
    std::vector<std::array<double, form_count + 2>> rounds, cpu_rounds;
    double last_cpu = 0;
    using Clock = std::chrono::steady_clock;
    const auto run_form = [&](const Form &f) {
        fs::invalidate_gl_state_cache(ctx);
        fs::program_variants_enabled = f.variants;
        gl::api.Finish();
        const auto t0 = Clock::now();
        const double cpu0 = simulator_bench::process_cpu_ms();
        fs::do_advect_forward(ctx, texture);
        gl::api.Finish();
        last_cpu = simulator_bench::process_cpu_ms() - cpu0;
        fs::program_variants_enabled = true;
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    for (const Form &f : forms) run_form(f);  // the driver compiles on the first dispatch
    for (auto _ : state) {
        std::array<double, form_count + 2> r{}, c{};
        for (usize k = 0; k < form_count; ++k) {
            r[k] = run_form(forms[k]);
            c[k] = last_cpu;
        }
        r[form_count] = run_floor(ctx, floors, Floor::Two_Advections, 0, 1, &c[form_count]);
        r[form_count + 1] = run_floor(ctx, floors, Floor::Cubic_Gather, 0, 1, &c[form_count + 1]);
        rounds.push_back(r);
        cpu_rounds.push_back(c);
    }
    fs::invalidate_gl_state_cache(ctx);
    const auto median = [&](usize k, bool cpu = false) {
        std::vector<double> v;
        for (const auto &r : cpu ? cpu_rounds : rounds) v.push_back(r[k]);
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double sl2 = median(form_count), gather = median(form_count + 1);
    for (usize k = 0; k < form_count; ++k) {
        state.counters[std::string(forms[k].name) + "_ms"] = median(k);
        state.counters[std::string(forms[k].name) + "_vs_sl2"] = median(k) / sl2;
        state.counters["cpu " + std::string(forms[k].name) + "_vs_sl2"] = median(k, true) / median(form_count, true);
    }
    state.counters["cpu gather_vs_sl2"] = median(form_count + 1, true) / median(form_count, true);
    state.counters["sl2_ms"] = sl2;
    state.counters["gather_ms"] = gather;
    state.counters["gather_vs_sl2"] = gather / sl2;
    state.counters["load_1min"] = simulator_bench::load_average();
    destroy_floors(&floors);
}
BENCHMARK(BM_AdvectionForms)
    ->Args({128, 0})
    ->Args({128, 30})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(16);

bool starts_with(const std::string &s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The multigrid's work in sweeps of the finest level: every smoothing iteration, residual,
// restriction and prolongation, weighted by the share of the fine voxels its level holds, read
// from the labels of one step's sections. `iterate_ms` and `iterate_sweeps` receive, per level,
// the smoothing time and sweeps; `level_passes`, per level, the same passes unweighted.
double multigrid_sweeps(const Section_Timer &timer, std::array<double, 5> *iterate_ms,
                        std::array<double, 5> *iterate_sweeps, std::array<double, 5> *level_passes) {
    double sweeps = 0;
    std::vector<std::pair<const Section_Timer::Mark *, double>> open;
    for (const Section_Timer::Mark &m : timer.marks) {
        if (m.begin) {
            open.emplace_back(&m, 0.0);
            continue;
        }
        if (open.empty()) continue;
        const Section_Timer::Mark &b = *open.back().first;
        open.pop_back();
        const std::string &label = b.label;
        const double ms = std::chrono::duration<double, std::milli>(m.at - b.at).count();
        int level = 0, iterations = 0, to = 0;
        if (starts_with(label, "Iterate_") && std::sscanf(label.c_str() + label.find(" Level "), " Level %d x%d",
                                                          &level, &iterations) == 2) {
            const double s = iterations / std::pow(8.0, level);
            sweeps += s;
            (*iterate_ms)[usize(level) % 5] += ms;
            (*iterate_sweeps)[usize(level) % 5] += s;
            (*level_passes)[usize(level) % 5] += iterations;
        } else if (std::sscanf(label.c_str(), "Residual_Corner_Collision Level %d", &level) == 1) {
            sweeps += 1 / std::pow(8.0, level);
            (*level_passes)[usize(level) % 5] += 1;
        } else if (std::sscanf(label.c_str(), "Restrict Level %d -> %d", &level, &to) == 2) {
            sweeps += 1 / std::pow(8.0, level);
            (*level_passes)[usize(level) % 5] += 1;
        } else if (std::sscanf(label.c_str(), "Prolongate Level %d -> %d", &level, &to) == 2) {
            sweeps += 1 / std::pow(8.0, to);
            (*level_passes)[usize(to) % 5] += 1;
        }
    }
    return sweeps;
}

double sum_prefix(const std::map<std::string, double> &ms, std::string_view prefix) {
    double total = 0;
    for (const auto &[label, value] : ms)
        if (starts_with(label, prefix)) total += value;
    return total;
}

// A new Simulation node's settings; the second argument 1 runs the step's plain passes (every
// source over the whole grid, the collider masks prepared on every step), the form before the
// faster ones, in the same run. Counters: every section of the step and every floor in
// ms per step, and the ratios
//   step_vs_floors       whole step / (two advections + two copies for the sources + a copy
//                        for the collider voxels + a copy for the collider preparation + a
//                        stencil each for divergence and gradient + the multigrid's floor);
//   injection_vs_2copy   "Sim: Non Advection" / two copies;
//   advection_vs_cubic   "Sim: Only Advection" / the cubic gather (a floor of the 64-tap method);
//   advection_vs_sl2     "Sim: Only Advection" / two bare advections (a floor of the data moved;
//                        goal at most 3);
//   gather_vs_sl2        the cubic gather / two bare advections;
//   advection_again_ms, again_vs_sl2  the step's forward advection run once more after the
//                        floors, outside the step, on the same fields, and its ratio to two bare
//                        advections: what the pass costs without the step around it;
//   divergence_vs_stencil "Divergence" / the stencil (goal at most 2);
//   multigrid_vs_stencil "Multigrid" / (stencil × its sweeps of the fine level);
//   multigrid_vs_level_stencils "Multigrid" / (per level, the stencil over that level's grid,
//                        eight in a row, × the passes on that level): the multigrid's goal
//                        ratio (2×), see below;
//   mg_level_L           per level, smoothing time / (stencil × its sweeps);
//   colliders_vs_copy    the four collider-preparation sections / a copy;
//   dispatches           dispatches per step; floor_dispatch the ms of one empty dispatch and
//                        its barrier; dispatch_share dispatches × floor_dispatch / step: the
//                        part of the step that the driver's cost per dispatch sets, whatever
//                        the dispatches compute;
//   cpu <section>, cpu floor_<floor>, cpu_divergence_vs_stencil, cpu_gradient_vs_stencil,
//   cpu_injection_vs_2copy, cpu_multigrid_vs_level_stencils
//                        the same in CPU time of the process (llvmpipe's threads are the
//                        process's own): on a machine loaded by others a pass's wall time
//                        swings with the load, its CPU time much less;
//   load_1min            the machine's load when the run ended.
// The multigrid's floor is the bare stencil over each level's own grid, as many times as that
// level has passes; why, and not the fine grid's stencil scaled by the level's share of the
// voxels: RESULTS.md, "The multigrid against its level stencils".
// The step of BM_DefaultStep (with_new_node_extras: the vorticity and diffusion of a new node
// on) and of BM_PlumeStep (without them: the problem the CPU peer bakes).
void plume_step(benchmark::State &state, bool with_new_node_extras) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator();
    const int n = int(state.range(0));
    const bool plain = state.range(1) != 0;
    ctx->plain_passes = plain;
    set_up_plume(ctx, n, new_node_advection(), with_new_node_extras);
    Floors floors;
    std::string log;
    if (!create_floors(&floors, n, &log)) {
        state.SkipWithError(log.c_str());
        return;
    }
    using Clock = std::chrono::steady_clock;
    Section_Timer timer;
    std::map<std::string, double> ms, cpu_ms;
    std::array<double, usize(Floor::Count)> floor_ms{}, floor_cpu_ms{};
    std::array<double, 5> level_ms{}, level_sweeps{}, level_passes{}, level_stencil_ms{}, level_stencil_cpu_ms{};
    double step_ms = 0, sweeps = 0, empty_ms = 0, again_ms = 0;
    driver_dispatch = gl::api.DispatchCompute;
    dispatch_count = 0;
    for (auto _ : state) {
        timer.start();
        gl::api.DispatchCompute = counting_dispatch;
        const auto t0 = Clock::now();
        fs::do_step(ctx);
        gl::api.Finish();
        step_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        gl::api.DispatchCompute = driver_dispatch;
        empty_ms += run_empty_dispatches(ctx, floors, 64);
        timer.stop();
        timer.collect(&ms, &cpu_ms);
        sweeps += multigrid_sweeps(timer, &level_ms, &level_sweeps, &level_passes);
        for (usize k = 0; k < usize(Floor::Count); ++k) {
            double cpu = 0;
            floor_ms[k] += run_floor(ctx, floors, Floor(k), 0, 1, &cpu);
            floor_cpu_ms[k] += cpu;
        }
        for (usize l = 0; l < 5; ++l) {
            double cpu = 0;
            level_stencil_ms[l] += run_floor(ctx, floors, Floor::Stencil, std::max(1, n >> l), 8, &cpu);
            level_stencil_cpu_ms[l] += cpu;
        }
        // The step's forward advection once more on the fields the floors read, outside the
        // step: the same pass in the form the step picked, into the next slots (which the next
        // step writes before it reads them).
        {
            const fs::Program_Type program = plume_advection_program(ctx->sim_ctx);
            const fs::Program_Type texture = fs::advection_texture_program(program);
            const fs::Program_Type form =
                ctx->advection_form[usize(program)] == 2 && texture != fs::Program_Type::Invalid ? texture : program;
            fs::invalidate_gl_state_cache(ctx);
            gl::api.Finish();
            const auto a0 = Clock::now();
            fs::do_advect_forward(ctx, form);
            gl::api.Finish();
            again_ms += std::chrono::duration<double, std::milli>(Clock::now() - a0).count();
            fs::invalidate_gl_state_cache(ctx);
        }
    }
    const double it = double(state.iterations());
    for (const auto &[label, total] : ms) state.counters[label] = total / it;
    for (usize k = 0; k < usize(Floor::Count); ++k) state.counters[std::string("floor_") + floor_names[k]] = floor_ms[k] / it;
    const auto fl = [&](Floor f) { return floor_ms[usize(f)]; };
    const double colliders = sum_prefix(ms, "Clear Workgroup Collision Mask") +
                             sum_prefix(ms, "Mask Collider Workgroups") + sum_prefix(ms, "Prepare Collision");
    const double multigrid_floor = fl(Floor::Stencil) * sweeps / it;
    const double step_floor = fl(Floor::Two_Advections) + 2 * fl(Floor::Copy) + fl(Floor::Copy) + fl(Floor::Copy) +
                              2 * fl(Floor::Stencil) + multigrid_floor;
    state.counters["step_ms"] = step_ms / it;
    state.counters["floor_step"] = step_floor / it;
    state.counters["step_vs_floors"] = step_ms / step_floor;
    state.counters["injection_vs_2copy"] = sum_prefix(ms, "Sim: Non Advection") / (2 * fl(Floor::Copy));
    state.counters["advection_vs_cubic"] = sum_prefix(ms, "Sim: Only Advection") / fl(Floor::Cubic_Gather);
    state.counters["advection_vs_sl2"] = sum_prefix(ms, "Sim: Only Advection") / fl(Floor::Two_Advections);
    state.counters["gather_vs_sl2"] = fl(Floor::Cubic_Gather) / fl(Floor::Two_Advections);
    state.counters["advection_again_ms"] = again_ms / it;
    state.counters["again_vs_sl2"] = again_ms / fl(Floor::Two_Advections);
    state.counters["divergence_vs_stencil"] = ms["Divergence"] / fl(Floor::Stencil);
    state.counters["multigrid_vs_stencil"] = ms["Multigrid"] / multigrid_floor;
    double level_floor = 0;  // ms per step
    for (usize l = 0; l < 5; ++l) level_floor += level_stencil_ms[l] / it * level_passes[l] / it;
    // The same ratios in CPU time, which a loaded machine disturbs less than wall time.
    double level_floor_cpu = 0;
    for (usize l = 0; l < 5; ++l) level_floor_cpu += level_stencil_cpu_ms[l] / it * level_passes[l] / it;
    const auto cpu_fl = [&](Floor f) { return floor_cpu_ms[usize(f)]; };
    for (const auto &[label, total] : cpu_ms) state.counters["cpu " + label] = total / it;
    for (usize k = 0; k < usize(Floor::Count); ++k)
        state.counters[std::string("cpu floor_") + floor_names[k]] = floor_cpu_ms[k] / it;
    state.counters["cpu_divergence_vs_stencil"] = cpu_ms["Divergence"] / cpu_fl(Floor::Stencil);
    state.counters["cpu_gradient_vs_stencil"] = cpu_ms["Gradient"] / cpu_fl(Floor::Stencil);
    state.counters["cpu_injection_vs_2copy"] = sum_prefix(cpu_ms, "Sim: Non Advection") / (2 * cpu_fl(Floor::Copy));
    state.counters["cpu_multigrid_vs_level_stencils"] = cpu_ms["Multigrid"] / it / level_floor_cpu;
    state.counters["floor_multigrid_levels"] = level_floor;
    state.counters["multigrid_vs_level_stencils"] = ms["Multigrid"] / it / level_floor;
    for (usize l = 0; l < 5; ++l)
        if (level_sweeps[l] > 0)
            state.counters["mg_level_" + std::to_string(l)] =
                level_ms[l] / (fl(Floor::Stencil) / it * level_sweeps[l]);
    state.counters["colliders_vs_copy"] = colliders / fl(Floor::Copy);
    state.counters["dispatches"] = double(dispatch_count) / it;
    state.counters["floor_dispatch"] = empty_ms / it;
    state.counters["dispatch_share"] = double(dispatch_count) * (empty_ms / it) / step_ms;
    state.counters["load_1min"] = simulator_bench::load_average();
    const std::string what = with_new_node_extras ? "new node's settings (its vorticity and diffusion)"
                                                  : "plume without vorticity or diffusion";
    state.SetLabel(what + (plain ? ", plain passes" : "") + "; counters: ms per step and ratios");
    destroy_floors(&floors);
    ctx->plain_passes = false;
}

// The iteration counts are fixed: the library would size them from this thread's CPU time,
// which the driver's threads doing the work leave small, and run a 96³ figure for over a
// minute. Ten steps after the set-up's warm-up.
void BM_DefaultStep(benchmark::State &state) { plume_step(state, true); }
BENCHMARK(BM_DefaultStep)
    ->Args({32, 0})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({96, 0})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_PlumeStep(benchmark::State &state) { plume_step(state, false); }
BENCHMARK(BM_PlumeStep)->Args({64, 0})->Args({96, 0})->Args({128, 0})->Unit(benchmark::kMillisecond)->Iterations(10);

// --- the projection's variants for the settings at hand, beside the general programs ---
//
// On llvmpipe the code behind a test of a uniform runs whatever the test gives, loads included
// (see the vorticity confinement's and the advection's variants), so a pass pays for the side
// that its settings never take. The projection's passes that take much of a step therefore run
// variants built for the settings at hand: the level-0 corner SOR a variant of its parity for
// each half-sweep, and one without the block mask's tile test while the collider preparation
// marked no tile (SOR_PARITY, SOR_TILES_FREE); the divergence a variant of its two modes
// (DIVERGENCE_MODES_KNOWN); the gradient one that reads no mask while no 8³ block is marked
// (GRADIENT_BLOCKS_FREE). The survey of the step's passes that chose them, and the figures:
// RESULTS.md.

// The passes of the projection that run a variant built for the settings at hand (above), each
// timed with its variant and with the general program
// (`program_variants_enabled` false) in turn, on the fields of the plume of a new node's settings
// at n³ after five steps: one corner SOR iteration on level 0 (both half-sweeps), the divergence
// before the solve with the first guess, and the gradient. Which form runs first alternates
// between iterations. Counters in ms per pass: `<pass>` with the variant, `<pass>_general`
// without, `<pass>_ratio` the first over the second, and the same in CPU time of the process
// (`cpu <pass>`, `cpu_<pass>_ratio`); `load_1min` the machine's load when the run ended.
void BM_ProjectionVariants(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator();
    const int n = int(state.range(0));
    set_up_plume(ctx, n, new_node_advection());
    struct Pass {
        const char *name;
        void (*run)(fs::Context *);
    };
    const Pass passes[] = {
        {"sor_level_0",
         [](fs::Context *c) {
             fs::do_projection_iterate(c, fs::Program_Type::Iterate_Corner_Collision_SOR, fs::level_solution(0),
                                       fs::level_rhs(0), fs::level_mask(0), 0, 1, 1.6f);
         }},
        {"divergence", [](fs::Context *c) { fs::do_divergence(c, true, true); }},
        {"gradient", [](fs::Context *c) { fs::do_gradient(c); }},
    };
    constexpr usize pass_count = std::size(passes);
    using Clock = std::chrono::steady_clock;
    // [pass][0 variant, 1 general]
    std::array<std::array<double, 2>, pass_count> ms{}, cpu_ms{};
    const auto run = [&](usize p, bool general, bool timed) {
        fs::program_variants_enabled = !general;
        fs::invalidate_gl_state_cache(ctx);
        gl::api.Finish();
        const auto t0 = Clock::now();
        const double c0 = simulator_bench::process_cpu_ms();
        passes[p].run(ctx);
        gl::api.Finish();
        if (timed) {
            ms[p][general] += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            cpu_ms[p][general] += simulator_bench::process_cpu_ms() - c0;
        }
        fs::program_variants_enabled = true;
    };
    // Untimed once each: the variants are built on their first use, and the driver compiles a
    // program for its bindings on its first dispatch.
    for (usize p = 0; p < pass_count; ++p)
        for (const bool general : {false, true}) run(p, general, false);
    u64 iteration = 0;
    for (auto _ : state) {
        for (usize p = 0; p < pass_count; ++p) {
            const bool general_first = (iteration & 1) != 0;
            run(p, general_first, true);
            run(p, !general_first, true);
        }
        ++iteration;
    }
    fs::invalidate_gl_state_cache(ctx);
    const double it = double(state.iterations());
    for (usize p = 0; p < pass_count; ++p) {
        const std::string name = passes[p].name;
        state.counters[name] = ms[p][0] / it;
        state.counters[name + "_general"] = ms[p][1] / it;
        state.counters[name + "_ratio"] = ms[p][0] / ms[p][1];
        state.counters["cpu " + name] = cpu_ms[p][0] / it;
        state.counters["cpu " + name + "_general"] = cpu_ms[p][1] / it;
        state.counters["cpu_" + name + "_ratio"] = cpu_ms[p][0] / cpu_ms[p][1];
    }
    state.counters["load_1min"] = simulator_bench::load_average();
    state.SetLabel("new node's settings; counters: ms per pass, variant / general program");
}
BENCHMARK(BM_ProjectionVariants)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(30);

// --- the program's built-in default project ---

// The step a user plays: the built-in default project's document (written and loaded as the
// program writes and loads it, so that loading migrates it the same way), set up from its graph
// every frame and stepped without a render, at the project's own 128 × 128 × 256 grid (n = 0)
// or at n³ over the same 12.8-unit width. After a warm-up of frames (the first resets the
// simulation and builds the programs; the plume then grows) the frames are timed:
//   frame_ms   the set-up and the step of one frame
//   setup_ms   of it, `do_simulation_setup`
//   <section>  every section of the frame in ms, each between two waits for the GPU
//   cpu <section>  the same in CPU time of the process
//   load_1min  the machine's load when the run ended
// Run it beside BM_DefaultStep (the settings of a new Simulation node) in the same run, for
// the ratio of the two steps on the same machine at the same load.
// The project's step differs from the plume's in its forces (two noise forces, the divergence
// noise) and its mask's post-process, which run as variants built for the kinds at hand.
struct Project_Fixture {
    graph::Registry registry;
    main::Project *project = nullptr;
};

// The default project, loaded, with its grid set; null (with `error`) when it does not load.
main::Project *load_default_project(graph::Registry *registry, core::i64 n, std::string *error) {
    std::string message;
    if (nodes::register_node_types(registry, &message) != nodes::Error::None) {
        *error = "node types: " + message;
        return nullptr;
    }
    std::vector<core::u8> document;
    if (!main::write_default_project_document(registry, main::Default_Project_Options{}, &document)) {
        *error = "the default project's document was not written";
        return nullptr;
    }
    main::Project_Load_Options load;
    load.registry = registry;
    main::Project *project = nullptr;
    if (main::load_project_from_bytes(document, load, &message, &project) != serialize::Reader_Error::None || !project) {
        *error = "the default project did not load: " + message;
        return nullptr;
    }
    auto *sim = graph::find_unique_node<nodes::Node_Simulation>(project->graph);
    if (!sim) {
        *error = "no Simulation node";
        main::delete_project(project);
        return nullptr;
    }
    if (n == 0) sim->requested_num_voxels = {128, 128, 256};
    else sim->requested_num_voxels = {core::f64(n), core::f64(n), core::f64(n)};
    sim->requested_voxel_size = n == 0 ? 0.1 : 12.8 / core::f64(n);
    sim->should_apply_new_resolution = true;
    project->playing = true;
    return project;
}

void BM_ProjectStep(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator();
    Project_Fixture fixture;
    graph::registry_init(&fixture.registry);
    std::string error;
    main::config = {};
    main::reset_simulation_setup_has_run();
    main::simulation_reset_request = 0;
    fixture.project = load_default_project(&fixture.registry, state.range(0), &error);
    if (!fixture.project) {
        graph::registry_fini(&fixture.registry);
        state.SkipWithError(error.c_str());
        return;
    }
    main::Project *project = fixture.project;
    const auto frame = [&] {
        main::do_simulation_setup(project, ctx, fs::Draw_Mode::No_Render, project->time);
        fs::do_simulation(ctx, fs::Draw_Mode::No_Render, project->time);
    };
    for (int i = 0; i < 12; ++i) frame();
    gl::api.Finish();
    using Clock = std::chrono::steady_clock;
    Section_Timer timer;
    std::map<std::string, double> ms, cpu_ms;
    double frame_ms = 0, setup_ms = 0;
    const core::i64 steps_before = ctx->sim_ctx.steps;
    for (auto _ : state) {
        timer.start();
        const auto t0 = Clock::now();
        main::do_simulation_setup(project, ctx, fs::Draw_Mode::No_Render, project->time);
        gl::api.Finish();
        const auto t1 = Clock::now();
        fs::do_simulation(ctx, fs::Draw_Mode::No_Render, project->time);
        gl::api.Finish();
        const auto t2 = Clock::now();
        timer.stop();
        timer.collect(&ms, &cpu_ms);
        setup_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        frame_ms += std::chrono::duration<double, std::milli>(t2 - t0).count();
    }
    const double it = double(state.iterations());
    if (ctx->sim_ctx.steps - steps_before != core::i64(state.iterations())) {
        state.SkipWithError("a timed frame did not step once (a reset inside the timed frames?)");
    }
    for (const auto &[label, total] : ms) state.counters[label] = total / it;
    for (const auto &[label, total] : cpu_ms) state.counters["cpu " + label] = total / it;
    state.counters["frame_ms"] = frame_ms / it;
    state.counters["setup_ms"] = setup_ms / it;
    state.counters["load_1min"] = simulator_bench::load_average();
    const auto &nv = ctx->sim_ctx.num_voxels;
    state.SetLabel("default project, grid " + std::to_string(nv[0]) + "x" + std::to_string(nv[1]) + "x" +
                   std::to_string(nv[2]) + "; counters: ms per frame");
    main::delete_project(project);
    graph::registry_fini(&fixture.registry);
}
BENCHMARK(BM_ProjectStep)->Arg(0)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

