// bench-deps: fumoraxy2_main SDL2::SDL2 benchmark::benchmark_main
// The viewport's manipulator frame on the running driver at 640 x 360: a scene of 200 nodes
// (lights, forces, emitters, cameras, colliders and a shape feeding 50 emitters as the selected
// node), per frame the target choice, the placements, both manipulator lists, the hover test and
// write-back, the icon entries with their projections, and the four overlay passes. The floor
// replays the GL calls one such frame made (the same state, programs, uniforms and draws, in
// order) straight through the driver, with nothing computed. CPU time of the calling thread;
// heap allocations per frame counted after the first frame.
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/viewport/viewport_internal.h"
#include "fumoraxy2/viewport/viewport_manip.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/overlay/overlay.h"
#include "fumoraxy2/overlay_passes/overlay_passes.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/simulation_context.h"
#include "fumoraxy2/shell/volume_viewer.h"
#include "gl/gl.h"
#include "graph/graph.h"
#include "kui/kui.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include "alloc_counter.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

namespace n = nodes;
namespace fs = fumoraxy_simulator;
using core::f64;

// Builds one scene on first use and measures its frame() against a replay of the GL calls that
// frame issued. scene() wraps entries of the gl::api table, runs one frame to warm up, records the
// next into frame_calls, then puts the plain table back before any timing. Scene::frame()
// generates the manipulators into main::overlay_context, projects the icons, and then renders the
// overlay passes from that same global context. The recorder reaches its state through the globals
// `recording` and `real`.
constexpr int W = 640, H = 360;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "%s failed: %s\n", what, SDL_GetError());
    std::exit(1);
}

// --- a recording layer over the GL entry points the overlay passes use ---

enum class Op : core::u8 {
    Use_Program, Uniform1i, Uniform1f, Uniform2f, Uniform3f, Uniform4f, Uniform4fv, Uniform3i, Uniform_Matrix4fv,
    Enable, Disable, Depth_Func, Blend_Func, Blend_Equation, Cull_Face, Draw_Arrays, Bind_Framebuffer,
    Framebuffer_Texture2D, Viewport, Clear, Clear_Color, Bind_Buffer_Base, Bind_Vertex_Array, Active_Texture,
    Bind_Texture,
};

// One GL call as plain data. Object names and enums are stored as GLint and cast back in replay();
// 16 floats hold the largest argument, a 4 x 4 matrix. Values are copied rather than pointed to,
// so a recorded call stays valid after its caller's arrays are gone.
struct Call {
    Op op;
    GLint i[4];
    GLfloat f[16];
};

// Null means recording is off; the wrappers then only forward.
std::vector<Call> *recording = nullptr;
// The table as it was before wrapping. The wrappers are lambdas without captures, since they must
// convert to GL function pointers, so they need a global to find the real entry points.
gl::Api real;

// Callers must pass at most 4 integers and 16 floats, the sizes of the arrays in Call; nothing
// here checks it. Unused slots stay zero.
void record(Op op, std::initializer_list<GLint> ints, const GLfloat *floats = nullptr, int nf = 0) {
    if (!recording) return;
    Call c{op, {}, {}};
    int k = 0;
    for (GLint v : ints) c.i[k++] = v;
    if (floats) std::memcpy(c.f, floats, sizeof(GLfloat) * (size_t)nf);
    recording->push_back(c);
}

void install_recorder() {
    // Must come before the first replacement and run once: a second run would copy the wrappers
    // into `real`, and each would then call itself without end. Entry points that are not replaced
    // below still work but leave no trace in the recording.
    real = gl::api;
    // The comma runs record() first and the driver call second, so the list keeps the order in
    // which calls were issued.
    gl::api.UseProgram = [](GLuint p) { record(Op::Use_Program, {(GLint)p}), real.UseProgram(p); };
    gl::api.Uniform1i = [](GLint l, GLint v) { record(Op::Uniform1i, {l, v}), real.Uniform1i(l, v); };
    gl::api.Uniform1f = [](GLint l, GLfloat v) { record(Op::Uniform1f, {l}, &v, 1), real.Uniform1f(l, v); };
    gl::api.Uniform2f = [](GLint l, GLfloat a, GLfloat b) {
        const GLfloat v[] = {a, b};
        record(Op::Uniform2f, {l}, v, 2), real.Uniform2f(l, a, b);
    };
    gl::api.Uniform3f = [](GLint l, GLfloat a, GLfloat b, GLfloat c) {
        const GLfloat v[] = {a, b, c};
        record(Op::Uniform3f, {l}, v, 3), real.Uniform3f(l, a, b, c);
    };
    gl::api.Uniform4f = [](GLint l, GLfloat a, GLfloat b, GLfloat c, GLfloat d) {
        const GLfloat v[] = {a, b, c, d};
        record(Op::Uniform4f, {l}, v, 4), real.Uniform4f(l, a, b, c, d);
    };
    gl::api.Uniform4fv = [](GLint l, GLsizei count, const GLfloat *v) {
        // Keeps a single vec4, and replay() issues a count of 1, so a recorded call stands for one
        // vector; the live call still passes the full count.
        record(Op::Uniform4fv, {l, 1}, v, 4), real.Uniform4fv(l, count, v);
    };
    gl::api.Uniform3i = [](GLint l, GLint a, GLint b, GLint c) { record(Op::Uniform3i, {l, a, b, c}), real.Uniform3i(l, a, b, c); };
    gl::api.UniformMatrix4fv = [](GLint l, GLsizei count, GLboolean t, const GLfloat *v) {
        // The transpose flag goes into the second integer slot and one matrix into the floats. As
        // with Uniform4fv, the count is not recorded.
        record(Op::Uniform_Matrix4fv, {l, t}, v, 16), real.UniformMatrix4fv(l, count, t, v);
    };
    gl::api.Enable = [](GLenum c) { record(Op::Enable, {(GLint)c}), real.Enable(c); };
    gl::api.Disable = [](GLenum c) { record(Op::Disable, {(GLint)c}), real.Disable(c); };
    gl::api.DepthFunc = [](GLenum c) { record(Op::Depth_Func, {(GLint)c}), real.DepthFunc(c); };
    gl::api.BlendFunc = [](GLenum a, GLenum b) { record(Op::Blend_Func, {(GLint)a, (GLint)b}), real.BlendFunc(a, b); };
    gl::api.BlendEquation = [](GLenum a) { record(Op::Blend_Equation, {(GLint)a}), real.BlendEquation(a); };
    gl::api.CullFace = [](GLenum a) { record(Op::Cull_Face, {(GLint)a}), real.CullFace(a); };
    gl::api.DrawArrays = [](GLenum m, GLint first, GLsizei count) {
        record(Op::Draw_Arrays, {(GLint)m, first, count}), real.DrawArrays(m, first, count);
    };
    gl::api.BindFramebuffer = [](GLenum t, GLuint f) { record(Op::Bind_Framebuffer, {(GLint)t, (GLint)f}), real.BindFramebuffer(t, f); };
    gl::api.FramebufferTexture2D = [](GLenum t, GLenum a, GLenum tt, GLuint tex, GLint level) {
        // Leaves out the target `t`, because its five integer arguments would not fit the four
        // slots; replay() supplies GL_FRAMEBUFFER instead.
        record(Op::Framebuffer_Texture2D, {(GLint)a, (GLint)tt, (GLint)tex, level}), real.FramebufferTexture2D(t, a, tt, tex, level);
    };
    gl::api.Viewport = [](GLint x, GLint y, GLsizei w, GLsizei h) { record(Op::Viewport, {x, y, w, h}), real.Viewport(x, y, w, h); };
    gl::api.Clear = [](GLbitfield m) { record(Op::Clear, {(GLint)m}), real.Clear(m); };
    gl::api.ClearColor = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
        const GLfloat v[] = {r, g, b, a};
        record(Op::Clear_Color, {}, v, 4), real.ClearColor(r, g, b, a);
    };
    gl::api.BindBufferBase = [](GLenum t, GLuint i, GLuint b) {
        record(Op::Bind_Buffer_Base, {(GLint)t, (GLint)i, (GLint)b}), real.BindBufferBase(t, i, b);
    };
    gl::api.BindVertexArray = [](GLuint a) { record(Op::Bind_Vertex_Array, {(GLint)a}), real.BindVertexArray(a); };
    gl::api.ActiveTexture = [](GLenum t) { record(Op::Active_Texture, {(GLint)t}), real.ActiveTexture(t); };
    gl::api.BindTexture = [](GLenum t, GLuint x) { record(Op::Bind_Texture, {(GLint)t, (GLint)x}), real.BindTexture(t, x); };
}

// The floor: the recorded frame issued directly.
void replay(const std::vector<Call> &calls) {
    // Each case reads the slots its wrapper filled, in the same order, so a new Op needs a
    // matching change in install_recorder() and here. Calls go through `real`, so a replay is
    // never recorded itself.
    for (const Call &c : calls) {
        switch (c.op) {
        case Op::Use_Program: real.UseProgram((GLuint)c.i[0]); break;
        case Op::Uniform1i: real.Uniform1i(c.i[0], c.i[1]); break;
        case Op::Uniform1f: real.Uniform1f(c.i[0], c.f[0]); break;
        case Op::Uniform2f: real.Uniform2f(c.i[0], c.f[0], c.f[1]); break;
        case Op::Uniform3f: real.Uniform3f(c.i[0], c.f[0], c.f[1], c.f[2]); break;
        case Op::Uniform4f: real.Uniform4f(c.i[0], c.f[0], c.f[1], c.f[2], c.f[3]); break;
        case Op::Uniform4fv: real.Uniform4fv(c.i[0], 1, c.f); break;
        case Op::Uniform3i: real.Uniform3i(c.i[0], c.i[1], c.i[2], c.i[3]); break;
        case Op::Uniform_Matrix4fv: real.UniformMatrix4fv(c.i[0], 1, (GLboolean)c.i[1], c.f); break;
        case Op::Enable: real.Enable((GLenum)c.i[0]); break;
        case Op::Disable: real.Disable((GLenum)c.i[0]); break;
        case Op::Depth_Func: real.DepthFunc((GLenum)c.i[0]); break;
        case Op::Blend_Func: real.BlendFunc((GLenum)c.i[0], (GLenum)c.i[1]); break;
        case Op::Blend_Equation: real.BlendEquation((GLenum)c.i[0]); break;
        case Op::Cull_Face: real.CullFace((GLenum)c.i[0]); break;
        case Op::Draw_Arrays: real.DrawArrays((GLenum)c.i[0], c.i[1], c.i[2]); break;
        case Op::Bind_Framebuffer: real.BindFramebuffer((GLenum)c.i[0], (GLuint)c.i[1]); break;
        case Op::Framebuffer_Texture2D:
            real.FramebufferTexture2D(GL_FRAMEBUFFER, (GLenum)c.i[0], (GLenum)c.i[1], (GLuint)c.i[2], c.i[3]);
            break;
        case Op::Viewport: real.Viewport(c.i[0], c.i[1], c.i[2], c.i[3]); break;
        case Op::Clear: real.Clear((GLbitfield)c.i[0]); break;
        case Op::Clear_Color: real.ClearColor(c.f[0], c.f[1], c.f[2], c.f[3]); break;
        case Op::Bind_Buffer_Base: real.BindBufferBase((GLenum)c.i[0], (GLuint)c.i[1], (GLuint)c.i[2]); break;
        case Op::Bind_Vertex_Array: real.BindVertexArray((GLuint)c.i[0]); break;
        case Op::Active_Texture: real.ActiveTexture((GLenum)c.i[0]); break;
        case Op::Bind_Texture: real.BindTexture((GLenum)c.i[0], (GLuint)c.i[1]); break;
        }
    }
}

// --- the scene ---

struct Scene {
    SDL_Window *window = nullptr;
    graph::Registry registry;
    graph::Context *graph = nullptr;
    n::Node_Camera *camera = nullptr;
    main::Project project;
    main::Volume_Viewer_State viewer;
    overlay_passes::Context rc;
    fs::Context simulator;
    // A shortcut into `simulator`, so it has to be declared after it. A copied Scene would not be
    // sound to use through this reference, and scene() keeps a single instance behind a pointer.
    fs::Simulation_Context &sim = simulator.sim_ctx;
    kui::Context ui;
    std::vector<Call> frame_calls;
    f64 geometry_ms = 0;

    // Creates a node of type T from the registry and puts its embedded graph::Node in the graph.
    // Returns the typed pointer so the caller can set its fields.
    template <class T>
    T *add() {
        T *t = graph::new_node<T>(&registry);
        graph::add_node(graph, &t->node);
        return t;
    }
    // Finds both pins by their label, the last match winning, and ends the program if either is
    // absent. A misspelt label therefore stops the benchmark instead of leaving a smaller scene to
    // be measured.
    static void link(graph::Node *from, std::string_view out, graph::Node *to, std::string_view in) {
        graph::Output_Pin *o = nullptr;
        graph::Input_Pin *i = nullptr;
        for (graph::Output_Pin *p : from->outputs)
            if (p->info->label == out) o = p;
        for (graph::Input_Pin *p : to->inputs)
            if (p->info->label == in) i = p;
        if (!o || !i) fail("link");
        graph::link_pin(o, i);
    }

    // The order matters: the GL context comes first, then gl::load, then the viewer, whose
    // textures the overlay passes use, then the overlay programs and buffers. The registry must
    // hold its node types before build_graph() creates nodes from it.
    Scene() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) fail("SDL_Init");
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("viewport manipulators bench", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window || !SDL_GL_CreateContext(window)) fail("window");
        gl::Load_Report report;
        if (!gl::load(gl::sdl_get_proc_address, &report)) fail("gl::load");
        std::string error;
        if (!main::create_volume_viewer(&viewer, {W, H}, &error)) fail("create_volume_viewer");
        // The framebuffer is passed by value but the three textures by address, so `viewer` must
        // stay at its place in memory.
        viewer.overlay_accum_program = overlay_passes::create_overlay_passes(
            &rc, {viewer.framebuffer, &viewer.viewport_texture, &viewer.overlay_texture, &viewer.depth_texture});
        overlay::Context &ov = main::overlay_context;
        std::vector<overlay::Line_Vertex> lines;
        // Times only the building of the line vertices on the CPU; creating programs and uploading
        // buffers come after the second clock reading.
        const auto t0 = std::chrono::steady_clock::now();
        if (overlay::build_shape_vertices(&ov, &lines) != overlay::Error::None) fail("geometry");
        geometry_ms = std::chrono::duration<f64, std::milli>(std::chrono::steady_clock::now() - t0).count();
        overlay::create_overlay_programs(&ov);
        if (overlay::upload_shape_buffers(&ov, lines) != overlay::Error::None) fail("upload");

        graph::registry_init(&registry);
        if (n::register_node_types(&registry) != n::Error::None) fail("registry");
        graph = graph::new_context(&registry);
        build_graph();
        project.graph = graph;
        // Global application state now points into this Scene, another reason it must live as long
        // as frames are drawn.
        main::app.project = &project;
        main::app.viewport_marker.rect = {0, 0, W, H};
        sim.voxel_size = 0.1f;
        sim.num_voxels = {128, 128, 128};
        sim.vector_grid_density = 1;
        // The same 7 that frame() passes to generate_manip().
        ui.hover_id = 7;
        // The last position equals the current one, so the mouse does not move between frames. It
        // rests 10 pixels right of and 10 above the centre of the 640 x 360 view.
        ui.io.mouse_pos[0] = ui.io.last_mouse_pos[0] = 330;
        ui.io.mouse_pos[1] = ui.io.last_mouse_pos[1] = 170;
    }

    // 200 nodes: a sphere feeding 50 emitters (the selected node), 40 forces, 20 lights, 10
    // cameras, 78 colliders and the simulation.
    void build_graph() {
        // Must be added first, because frame() takes graph->nodes[0] as the simulation.
        auto *simulation = add<n::Node_Simulation>();
        auto *shape = add<n::Node_Shape_Primitive>();
        for (int i = 0; i < 50; ++i) {
            auto *e = add<n::Node_Emitter>();
            // A 10 by 5 grid with spacing 3, centred on the origin: i = 0 gives (-13.5, 0, -6) and
            // i = 49 gives (13.5, 0, 6). The integer division i / 10 picks the row.
            e->position = {(i % 10) * 3.0 - 13.5, 0, (i / 10) * 3.0 - 6};
            link(&shape->node, "Shape", &e->node, "Shapes");
            link(&e->node, "Emitter", &simulation->node, "Emitters");
        }
        // Cycles through four node types, so 40 rounds make ten of each, all linked to the
        // simulation.
        for (int i = 0; i < 40; ++i) {
            graph::Node *f = nullptr;
            switch (i % 4) {
            case 0: f = &add<n::Node_Force_Point>()->node; break;
            case 1: f = &add<n::Node_Force_Line>()->node; break;
            case 2: f = &add<n::Node_Force_Toroidal>()->node; break;
            default: f = &add<n::Node_Force_Noise>()->node; break;
            }
            link(f, "Force", &simulation->node, "Forces");
        }
        // Each round adds one light of each of the four kinds, so five rounds make 20.
        for (int i = 0; i < 5; ++i) {
            add<n::Node_Light_Point>()->light_position = {i * 2.0, 5, 5};
            add<n::Node_Light_Spot>()->light_position = {i * 2.0, 5, 6};
            add<n::Node_Light_Directional>()->light_source_position = {i * 2.0, 5, 7};
            add<n::Node_Light_Ambient>()->ambient_position = {i * 2.0, 5, 8};
        }
        for (int i = 0; i < 10; ++i) add<n::Node_Camera>()->exposed.position = {i * 1.0, -10, 2};
        for (int i = 0; i < 78; ++i) add<n::Node_Collider>()->position = {i * 0.5, 3, 0};
        // The viewing camera is made but not added to the graph, so it is not among the 200 nodes
        // and gets no icon entries.
        camera = graph::new_node<n::Node_Camera>(&registry);
        camera->exposed.position = {0, -40, 0};
        camera->exposed.pitch = camera->exposed.yaw = camera->exposed.roll = 0;
        // Runs after the links and positions are set, so each update sees the finished graph.
        for (graph::Node *node : graph->nodes) node->vtable->update(node);
        // Selecting the shape matters for the load: it is the node linked to all 50 emitters.
        graph->active_node_id = shape->node.id;
        // 1 + 1 + 50 + 40 + 20 + 10 + 78 = 200; a changed loop count above stops here rather than
        // shifting the results.
        if (graph->nodes.size() != 200) fail("scene size");
    }

    void frame() {
        // Comes before the overlay passes, which draw from the context this call is given.
        main::generate_manip(&main::overlay_context, &simulator, graph, 7, &ui, camera, 100);
        const kui::Rect r = main::app.viewport_marker.rect;
        auto *simulation = graph::node_cast<n::Node_Simulation>(graph->nodes[0]);
        f64 sum = 0;
        // Static, so the one object serves all nodes and frames rather than being built again each
        // time.
        static main::Node_Icons icons;
        for (graph::Node *node : graph->nodes) {
            main::node_icon_entries(node, node->id == graph->active_node_id, &sim, &icons);
            for (const main::Icon_Entry &e : icons.entries)
                if (e.position.present) sum += main::project_to_viewport(simulation, e.position.value, camera, r)[0];
        }
        // Makes the sum count as used; otherwise the compiler could drop the projections, whose
        // results go nowhere else.
        benchmark::DoNotOptimize(sum);
        overlay_passes::render_overlay_passes(&rc, &main::overlay_context, {0, 0, (f64)W, (f64)H}, 1);
    }
};

Scene &scene() {
    // The initialiser runs once, whichever benchmark asks first, and the Scene is never deleted,
    // so no GL clean-up runs at exit.
    static Scene *s = [] {
        auto *sc = new Scene;
        // After the constructor, because gl::load has to fill the table first and the set-up calls
        // do not belong to a frame.
        install_recorder();
        sc->frame();  // the first frame sizes the lists and programs
        recording = &sc->frame_calls;
        sc->frame();
        recording = nullptr;
        gl::api = real;  // the measured frame goes through the plain entry points too
        // Waits for the set-up and warm-up work, so it does not run on into the first measured
        // iterations.
        gl::api.Finish();
        std::fprintf(stderr, "start-up geometry: %.3f ms; one frame issues %zu GL calls, %zu transform gizmos\n",
                     sc->geometry_ms, sc->frame_calls.size(), main::overlay_context.manips.size());
        return sc;
    }();
    return *s;
}

void BM_manipulator_frame(benchmark::State &state) {
    Scene &s = scene();
    // Read after scene(), so building the scene and recording do not count as allocations of the
    // frame.
    const long before = alloc_counter::allocations.load();
    for (auto _ : state) s.frame();
    // Sits after the loop, so waiting for the GPU is not part of the time per frame.
    gl::api.Finish();
    // An average over the run: 300 allocations in 100 iterations would show as 3.
    state.counters["allocs_per_frame"] = (f64)(alloc_counter::allocations.load() - before) / (f64)state.iterations();
}
BENCHMARK(BM_manipulator_frame)->Unit(benchmark::kMicrosecond);

void BM_floor_replay(benchmark::State &state) {
    // Uses the scene and GL objects of the other benchmark, so the recorded program, texture and
    // buffer names are still valid. Either benchmark can run alone, as scene() does the recording
    // itself.
    Scene &s = scene();
    for (auto _ : state) replay(s.frame_calls);
    gl::api.Finish();
    state.counters["gl_calls"] = (f64)s.frame_calls.size();
}
BENCHMARK(BM_floor_replay)->Unit(benchmark::kMicrosecond);

}  // namespace

// The entry point comes from the benchmark library: this file sees namespace main.
