// bench-deps: fumoraxy2_app fumoraxy_simulator fumo_test_gl benchmark::benchmark_main
// The per-frame simulation set-up on the GL driver at hand (llvmpipe under Xvfb here; run it
// with the environment of scripts/env.sh):
//   - `do_simulation_setup` of a synthetic scene (8 emitters of 10 spheres each, 20 point forces,
//     4 Shape: Particles nodes of 1,024 particles, a collider) against one 64³ simulation frame
//     of the same scene measured in the same run; `ratio` is set-up / frame;
//   - the particles' exchange with the GPU (upload, collision pass, read-back) at 1,024
//     particles against a bare upload, dispatch of a one-line compute shader and read-back of the
//     same bytes; `ratio` is exchange / bare.
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/setup/setup_internal.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "simulator_bench.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

namespace fs = fumoraxy_simulator;
using Clock = std::chrono::steady_clock;
using core::f32;
using core::f64;
using core::u8;
using core::usize;

f64 ms_since(Clock::time_point t) { return std::chrono::duration<f64, std::milli>(Clock::now() - t).count(); }

struct Scene {
    graph::Registry registry;
    main::Project project;
    std::vector<nodes::Node_Shape_Particles *> particles;

    template <class T>
    T *add() {
        T *n = graph::new_node<T>(&registry);
        graph::add_node(project.graph, &n->node);
        return n;
    }
    static void link(graph::Node *from, std::string_view out, graph::Node *to, std::string_view in) {
        for (graph::Output_Pin *o : from->outputs)
            if (o->info && o->info->label == out) return graph::link_pin(o, nodes::find_input_pin_by_label(to, in));
    }

    // `particles_in_collider`: the Shape: Particles nodes are shapes of the collider too.
    explicit Scene(bool particles_in_collider = true) {
        graph::registry_init(&registry);
        std::string message;
        if (nodes::register_node_types(&registry, &message) != nodes::Error::None) std::abort();
        project.graph = graph::new_context(&registry);
        auto *scene = add<nodes::Node_Scene>();
        auto *sim = add<nodes::Node_Simulation>();
        auto *shading = add<nodes::Node_Shading>();
        link(&sim->node, "Volume", &scene->node, "Volume");
        link(&shading->node, "Shading", &scene->node, "Shading");
        sim->requested_num_voxels = {64, 64, 64};
        sim->requested_voxel_size = 1;
        sim->requested_upscaling = fs::Upscaler_Setting::None;
        sim->should_apply_new_resolution = true;
        sim->zero_position_z = fs::Zero_Positioning::Min;
        sim->timestep = 30;
        sim->looping_mode = fs::Simulation_Looping_Mode::No_Looping;
        for (int e = 0; e < 8; e++) {
            auto *emitter = add<nodes::Node_Emitter>();
            emitter->active = true;
            emitter->smoke_emission_type = fs::Component_Emission_Type::Add;
            emitter->simple_smoke_rate = 100;
            link(&emitter->node, "Emitter", &sim->node, "Emitters");
            for (int s = 0; s < 10; s++) {
                auto *sphere = add<nodes::Node_Shape_Primitive>();
                sphere->shape_active = true;
                sphere->type = fs::Primitive_Emit_Type::Sphere;
                sphere->sphere_radius = 2;
                sphere->transform.position = sphere->previous_transform.position = {f64(4 * s - 20), f64(4 * e - 16), 10};
                link(&sphere->node, "Shape", &emitter->node, "Shapes");
            }
        }
        for (int f = 0; f < 20; f++) {
            auto *force = add<nodes::Node_Force_Point>();
            force->force_active = true;
            force->mode = nodes::Volume_Particle_Mode::Volume_And_Particles;
            force->transform.position = {f64(f - 10), 0, 30};
            link(&force->node, "Force", &sim->node, "Forces");
        }
        auto *collider = add<nodes::Node_Collider>();
        collider->collider_active = true;
        auto *box = add<nodes::Node_Shape_Primitive>();
        box->shape_active = true;
        box->type = fs::Primitive_Emit_Type::Box;
        box->box_size = {20, 20, 4};
        box->transform.position = box->previous_transform.position = {0, 0, 40};
        link(&box->node, "Shape", &collider->node, "Shapes");
        link(&collider->node, "Collider", &sim->node, "Colliders");
        for (int k = 0; k < 4; k++) {
            auto *n = add<nodes::Node_Shape_Particles>();
            n->shape_active = true;
            n->emission = false;
            if (particles_in_collider) link(&n->node, "Shape", &collider->node, "Shapes");
            particles.push_back(n);
        }
        project.playing = true;
    }
    ~Scene() {
        graph::delete_context(project.graph, true);
        graph::registry_fini(&registry);
    }
    // Fills every Shape: Particles node with live particles spread over the grid.
    void fill_particles(usize per_node) {
        for (nodes::Node_Shape_Particles *n : particles) {
            n->simulation_particles.assign(per_node, {});
            for (usize i = 0; i < per_node; i++) {
                nodes::Particle_CPU &p = n->simulation_particles[i];
                p.init_lifetime = 1e6f;
                p.init_size = p.size = 0.5f;
                p.position[0] = f32(i % 32) - 16, p.position[1] = f32(i / 32 % 32) - 16, p.position[2] = 20;
            }
        }
    }
};

void BM_SetupFrame(benchmark::State &state) {
    if (!simulator_bench::gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator_bench::simulator();
    Scene scene;
    main::reset_simulation_setup_has_run();
    f64 setup_ms = 0, frame_ms = 0, t = 0;
    const auto frame = [&](bool timed) {
        scene.fill_particles(1024);
        gl::api.Finish();
        const auto a = Clock::now();
        main::do_simulation_setup(&scene.project, ctx, fs::Draw_Mode::No_Render, t);
        gl::api.Finish();
        const f64 s = ms_since(a);
        const auto b = Clock::now();
        fs::do_simulation(ctx, fs::Draw_Mode::No_Render, t);
        gl::api.Finish();
        const f64 f = ms_since(b);
        if (timed) setup_ms += s, frame_ms += f;
        t += 1.0 / 30;
    };
    frame(false);  // the first frame hard-resets
    frame(false);
    for (auto _ : state) frame(true);
    const f64 n = f64(state.iterations());
    state.counters["setup_ms"] = setup_ms / n;
    state.counters["frame_ms"] = frame_ms / n;
    state.counters["ratio"] = setup_ms / frame_ms;
    state.SetLabel("8 emitters x 10 spheres, 20 forces, 4 x 1024 particles, 64^3 step");
}
BENCHMARK(BM_SetupFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ParticleExchange(benchmark::State &state) {
    if (!simulator_bench::gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator_bench::simulator();
    // The box is the only collider: the particles' own spheres would make the pass compare
    // every particle with every other one. The set-up of one frame fills the collider records,
    // so the run does not depend on what ran before it in the simulator.
    Scene scene(false);
    scene.fill_particles(0);
    main::reset_simulation_setup_has_run();
    main::do_simulation_setup(&scene.project, ctx, fs::Draw_Mode::No_Render, 0);
    fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0);
    // One node of 1,024 particles; the others empty.
    scene.fill_particles(0);
    scene.particles[0]->simulation_particles.clear();
    scene.fill_particles(0);
    scene.particles[0]->simulation_particles.resize(1024);
    for (nodes::Particle_CPU &p : scene.particles[0]->simulation_particles) p.init_lifetime = 1e6f, p.size = 0.5f;
    // The bare floor: the same bytes up, a one-line shader over them, the feedback down.
    std::string log;
    const GLuint bare = fumo_test::build_compute_program(
        "#version 450 core\nlayout(local_size_x = 32) in;\n"
        "layout(std430, binding = 1) readonly buffer P { vec4 p[]; };\n"
        "layout(std430, binding = 2) writeonly buffer F { vec4 f[]; };\n"
        "uniform int particles_count;\n"
        "void main() { uint i = gl_GlobalInvocationID.x; if (int(i) < particles_count) { f[3u * i] = p[4u * i]; "
        "f[3u * i + 1u] = vec4(0); f[3u * i + 2u] = p[4u * i + 1u]; } }\n",
        &log);
    if (!bare) {
        state.SkipWithError(log.c_str());
        return;
    }
    std::vector<fs::Particle_GPU> records(1024);
    std::vector<u8> feedback(49152);
    f64 exchange_ms = 0, bare_ms = 0;
    for (auto _ : state) {
        gl::api.Finish();
        auto a = Clock::now();
        main::exchange_particles_with_gpu(&scene.project, ctx);
        gl::api.Finish();
        exchange_ms += ms_since(a);
        a = Clock::now();
        fs::Simulation_Context &sc = ctx->sim_ctx;
        gl::api.NamedBufferSubData(sc.ssbo_particles, 0, GLsizeiptr(records.size() * sizeof(fs::Particle_GPU)),
                                   records.data());
        gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, sc.ssbo_particles);
        gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, sc.ssbo_particles_feedback);
        gl::api.UseProgram(bare);
        gl::api.Uniform1i(gl::api.GetUniformLocation(bare, "particles_count"), 1024);
        gl::api.DispatchCompute(1024 / 32, 1, 1);
        gl::api.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        gl::api.GetNamedBufferSubData(sc.ssbo_particles_feedback, 0, GLsizeiptr(feedback.size()), feedback.data());
        gl::api.Finish();
        bare_ms += ms_since(a);
        fs::invalidate_gl_state_cache(ctx);
    }
    gl::api.DeleteProgram(bare);
    const f64 n = f64(state.iterations());
    state.counters["exchange_ms"] = exchange_ms / n;
    state.counters["bare_ms"] = bare_ms / n;
    state.counters["ratio"] = exchange_ms / bare_ms;
    state.SetLabel("1024 particles, one box collider");
}
BENCHMARK(BM_ParticleExchange)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// The entry comes from the benchmark library: this file sees the application's namespace
// `main`, which the name of a function `main` here would clash with.
