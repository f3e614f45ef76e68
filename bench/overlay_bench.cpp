// bench-deps: fumoraxy2_overlay
// The viewport overlay's CPU work: the start-up geometry, and per frame the hover test and drag
// of the target's transform gizmos (a shape feeding 50 emitters gives 50 gizmos), beside a
// floor that runs only the bare ray and screen tests of the same gizmos. Heap allocations per
// frame are counted.
#include "fumoraxy2/overlay/overlay.h"

#include <benchmark/benchmark.h>

#include "alloc_counter.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

using namespace overlay;

constexpr Viewport_Rect rect = {0, 0, 640, 360};

Context scene(Manip_Mode mode, int gizmos) {
    Context ctx;
    ctx.mode = mode;
    ctx.camera_position = {0, 0, 30};
    ctx.camera_forward = {0, 0, -1};
    ctx.camera_right = {1, 0, 0};
    ctx.camera_up = {0, 1, 0};
    ctx.camera_fov = 60;
    const f64 t = std::tan(30 * 0.017453292519943295), ty = t * 360 / 640;
    ctx.view_projection = {1 / t, 0, 0, 0, 0, 1 / ty, 0, 0, 0, 0, -1, -1, 0, 0, 29.8, 30};
    for (int i = 0; i < gizmos; ++i) {
        Manip m;
        m.position = m.drag_start_position = {(i % 10) * 3.0 - 13.5, (i / 10) * 3.0 - 6, 0};
        ctx.manips.push_back(m);
    }
    return ctx;
}

Pointer_Input pointer_over_first() {
    Pointer_Input in;
    in.mouse_pos = in.last_mouse_pos = {150, 250};
    in.hot = true;
    return in;
}

void BM_build_shape_vertices(benchmark::State &state) {
    for (auto _ : state) {
        Context ctx;
        std::vector<Line_Vertex> lines;
        benchmark::DoNotOptimize(build_shape_vertices(&ctx, &lines));
    }
}
BENCHMARK(BM_build_shape_vertices)->Unit(benchmark::kMicrosecond);

void run_frames(benchmark::State &state, Manip_Mode mode) {
    Context ctx = scene(mode, (int)state.range(0));
    const Pointer_Input in = pointer_over_first();
    get_manip_hoverinfo(&ctx, rect, in);  // the first frame may size its lists
    const long before = alloc_counter::allocations.load();
    for (auto _ : state) {
        get_manip_hoverinfo(&ctx, rect, in);
        benchmark::DoNotOptimize(ctx.any_hovered);
    }
    state.counters["allocs_per_frame"] = (f64)(alloc_counter::allocations.load() - before) / (f64)state.iterations();
}

void BM_hover_move(benchmark::State &state) { run_frames(state, Manip_Mode::Move); }
void BM_hover_rotate(benchmark::State &state) { run_frames(state, Manip_Mode::Rotate); }
void BM_hover_scale(benchmark::State &state) { run_frames(state, Manip_Mode::Scale); }
BENCHMARK(BM_hover_move)->Arg(50);
BENCHMARK(BM_hover_rotate)->Arg(50);
BENCHMARK(BM_hover_scale)->Arg(50);

// The floor: the same arrow, plane-handle and axis-line tests called directly for each gizmo
// with a fixed ray, no rules around them.
void BM_floor_ray_tests(benchmark::State &state) {
    Context ctx = scene(Manip_Mode::Move, (int)state.range(0));
    update_manip_sizes(&ctx, rect, 1);
    const Ray ray = view_ray(&ctx, rect, {-0.53, 0.39});
    for (auto _ : state) {
        f64 sum = 0;
        for (Manip &m : ctx.manips) {
            std::array<f64, 3> d;
            std::array<bool, 3> hits;
            sum += ray_hit_axis_arrows(&ctx, &m, ray.dir, {0, 0}, false, &d, &hits);
            sum += ray_hit_plane_handles(&ctx, &m, ray.dir, {0, 0}, false).distance;
            hover_axis_lines(&ctx, &m, ray.dir, {0, 0}, {150, 110}, {640, 360}, false);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_floor_ray_tests)->Arg(50);

}  // namespace

BENCHMARK_MAIN();
