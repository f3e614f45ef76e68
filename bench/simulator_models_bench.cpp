// bench-deps: fumoraxy_simulator fumo_test_gl benchmark::benchmark_main
// An imported model of many groups on the GL driver at hand (llvmpipe under Xvfb here; run it
// with the environment of scripts/env.sh): what a step and a viewport frame cost follows the
// triangles, not the meshes they come in nor where each is placed.
//   - `BM_GroupsStepAndFrame/G`: G triangles over 1,024 points, each in a mesh of its own (the
//     OBJ reader's mesh per `g` line, three vertices each, one identity transform), the same
//     groups each placed apart (a transform of its own, as a scene's objects each have), and the
//     same triangles in one mesh (the floor), uploaded alike, in turn in the same iterations:
//     four steps of a 64³ plume with the model and a 640 × 360 viewport frame each that draws it
//     (`do_simulation` with the Raytracer mode, shapes rendered lit), after one untimed;
//   - `groups_ms`, `placed_ms` and `one_mesh_ms` are the mean wall times of one step and frame
//     of each form, `ratio` groups / one mesh and `placed_ratio` placed / one mesh, `cpu_ratio`
//     and `placed_cpu_ratio` the same of the CPU time of all the process's threads (the driver's
//     included; the steadiest figure on a shared machine), with the sections of the model's work
//     per step and frame (`transform_ms`, `voxelize_ms`, `geometry_ms`) of each form; `load` is
//     the 1-minute load when the run ended.
// Figures, with their dates, commits and loads: RESULTS.md.
#include "fumoraxy2/simulator/simulation_model.h"
#include "simulator_bench.h"
#include "support/fbx_scene_builder.h"
#include "support/simulator_defaults.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = fumoraxy_simulator;
using simulator_bench::gl_context;
using simulator_bench::process_cpu_ms;
using simulator_bench::Section_Timer;
using simulator_bench::simulator;
using Clock = std::chrono::steady_clock;

constexpr int grid = 64, width = 640, height = 360, points = 1024;
constexpr int frames = 4;  // timed per import, after one that is not

// Point k of the 1,024: a 32 × 32 sheet across the grid's lower half, in voxels.
std::array<float, 4> point(int k) { return {8 + float(k % 32) * 1.5f, 8 + float(k / 32) * 1.5f, 10, 1}; }

// Triangle t: three points of the sheet.
std::array<int, 3> corners(int t) { return {t % points, (t * 7 + 1) % points, (t * 13 + 33) % points}; }

fumo_test::Test_Mesh mesh_of(int first, int count, std::string name) {
    fumo_test::Test_Mesh mesh;
    mesh.name = std::move(name);
    mesh.global_transform.scale.v = {1, 1, 1, 0};
    for (int t = first; t < first + count; ++t)
        for (int k : corners(t)) {
            mesh.vertices.positions.push_back(point(k));
            mesh.vertices.normals.push_back({0, 0, 1, 0});
            mesh.vertices.colors.push_back({1, 1, 1, 1});
        }
    return mesh;
}

enum class Form_Kind { Groups, Placed, One_Mesh };

fumo_test::Test_Scene scene_of(int triangles, Form_Kind kind) {
    fumo_test::Test_Scene scene;
    scene.models.emplace_back();
    if (kind != Form_Kind::One_Mesh) {
        for (int t = 0; t < triangles; ++t) {
            fumo_test::Test_Mesh mesh = mesh_of(t, 1, "group" + std::to_string(t));
            // Each group a little apart from the one before: no two neighbours share a matrix.
            if (kind == Form_Kind::Placed)
                mesh.global_transform.translation.v = {0.01f * float(t % 16), 0.01f * float(t / 16 % 16), 0, 1};
            scene.models[0].meshes.push_back(std::move(mesh));
        }
    } else {
        scene.models[0].meshes.push_back(mesh_of(0, triangles, "group"));
    }
    return scene;
}

struct Form {
    fs::Asset *asset = nullptr;
    double ms = 0, cpu_ms = 0;
    std::map<std::string, double> sections;
};

fs::Asset *import(fs::Context *ctx, const fumo_test::Test_Scene &scene) {
    fs::Asset *asset = fs::asset_create(ctx);
    fumo_test::Scene_Publisher publisher;
    std::string why;
    if (!fs::asset_upload_scene(asset, publisher.publish(scene), &why)) {
        fs::asset_unimport(asset);
        return nullptr;
    }
    fs::Model *model = ctx->sim_ctx.models[core::usize(asset->model_index)];
    model->default_rendered_mask = true;
    return asset;
}

void BM_GroupsStepAndFrame(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator();
    fs::Simulation_Context &sim = ctx->sim_ctx;
    const int triangles = int(state.range(0));
    sim.num_voxels = {grid, grid, grid};
    sim.advection_uniforms.sim.num_voxels = {grid, grid, grid};
    fumo_test::set_default_plume(&sim, grid);
    fumo_test::set_lit_plume_render_settings(ctx, width, height);
    sim.capture_data.shapes_rendering = fs::Shape_Rendering_Mode::Regular_lit;
    sim.voxel_size = 1;

    Form forms[3];  // groups, placed groups, one mesh
    const char *const sections[] = {"Animation: Transform Vertices", "Mesh Voxelization", "Render: Geometry"};
    Section_Timer timer;
    timer.only = {sections[0], sections[1], sections[2]};
    double time = 0;
    for (auto _ : state) {
        for (int f = 0; f < 3; ++f) {
            state.PauseTiming();
            Form &form = forms[f];
            form.asset = import(ctx, scene_of(triangles, Form_Kind(f)));
            if (!form.asset) {
                state.SkipWithError("the model could not be uploaded");
                return;
            }
            sim.should_hard_reset = true;
            fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0);
            sim.should_hard_reset = false;
            sim.should_step = true;
            // One frame first: the programs it builds are not the model's cost.
            time += 1.0 / 60;
            sim.simulation_time = time;
            fs::do_simulation(ctx, fs::Draw_Mode::Raytracer, time);
            gl::api.Finish();
            state.ResumeTiming();

            for (int frame = 0; frame < frames; ++frame) {
                const Clock::time_point start = Clock::now();
                const double cpu = process_cpu_ms();
                timer.start();
                time += 1.0 / 60;
                sim.simulation_time = time;
                fs::do_simulation(ctx, fs::Draw_Mode::Raytracer, time);
                gl::api.Finish();
                timer.stop();
                form.ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                form.cpu_ms += process_cpu_ms() - cpu;
                timer.collect(&form.sections);
            }

            state.PauseTiming();
            sim.should_step = false;
            fs::asset_unimport(form.asset);
            form.asset = nullptr;
            state.ResumeTiming();
        }
    }
    const double n = double(state.iterations()) * frames;
    Form &groups = forms[0], &placed = forms[1], &one_mesh = forms[2];
    state.counters["groups_ms"] = groups.ms / n;
    state.counters["placed_ms"] = placed.ms / n;
    state.counters["one_mesh_ms"] = one_mesh.ms / n;
    state.counters["ratio"] = groups.ms / one_mesh.ms;
    state.counters["placed_ratio"] = placed.ms / one_mesh.ms;
    state.counters["cpu_ratio"] = groups.cpu_ms / one_mesh.cpu_ms;
    state.counters["placed_cpu_ratio"] = placed.cpu_ms / one_mesh.cpu_ms;
    const char *const names[] = {"transform_ms", "voxelize_ms", "geometry_ms"};
    for (int s = 0; s < 3; ++s) {
        state.counters[std::string("groups_") + names[s]] = groups.sections[sections[s]] / n;
        state.counters[std::string("placed_") + names[s]] = placed.sections[sections[s]] / n;
        state.counters[std::string("one_mesh_") + names[s]] = one_mesh.sections[sections[s]] / n;
    }
    state.counters["load"] = simulator_bench::load_average();
    state.SetLabel(std::to_string(triangles) + " triangles; ms per step and frame");
}
BENCHMARK(BM_GroupsStepAndFrame)->Arg(25000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
