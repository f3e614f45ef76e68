// fumoraxy_headless_plume OUTPUT_DIR
//
// Builds a plume in a node graph (Shape: Primitive sphere → Emitter: Volume → Simulation →
// Volume → Scene, with Shading and its lights, a Camera and a Render node), sets up and
// simulates 30 frames on a hidden OpenGL 4.5 window, renders frame 30 through the viewport and
// through the final image (all layers combined, straight alpha), and writes each as an 8-bit
// PNG through the asset package. Three scenes: "plain" (cleared background), "skybox" and
// "ground"; files OUTPUT_DIR/<scene>_viewport.png and OUTPUT_DIR/<scene>_image.png. Exits with
// 1 on any failure (no context, a GL error, a file not written), else 0.
#include "core/core.h"
#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_emitter.h"
#include "fumoraxy2/nodes/node_light.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/nodes/node_scene.h"
#include "fumoraxy2/nodes/node_shape.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/simulator/simulator.h"
#include "gl/gl.h"
#include "graph/graph.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace fs = fumoraxy_simulator;
using core::f32;
using core::f64;
using core::i32;
using core::u8;
using core::usize;

// The viewport rectangle, the final image and the readback buffers all take their size from these
// two values, so they must change together.
constexpr i32 image_width = 320;
constexpr i32 image_height = 240;
constexpr int frames = 30;

// Counted over the whole run, across the three scenes. A nonzero count makes the program exit with
// 1 even when all the pictures were written.
int gl_errors = 0;

void APIENTRY on_gl_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar *text, const void *) {
    // Either condition is enough: an error of low severity counts, and so does a high severity
    // message of another type. Other driver messages are dropped.
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) {
        ++gl_errors;
        std::fprintf(stderr, "GL error: %s\n", text);
    }
}

// A hidden window with an OpenGL 4.5 core debug context, current on this thread.
bool open_gl(SDL_Window **window, SDL_GLContext *context) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    // SDL reads these attributes when it creates the window and the context, so they have to be
    // set before both. The debug flag matters because a driver may report few or no messages in a
    // context without it.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG | SDL_GL_CONTEXT_DEBUG_FLAG);
    *window = SDL_CreateWindow("fumoraxy headless plume", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!*window) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    *context = SDL_GL_CreateContext(*window);
    if (!*context || SDL_GL_MakeCurrent(*window, *context) != 0) {
        std::fprintf(stderr, "no OpenGL 4.5 core context: %s\n", SDL_GetError());
        return false;
    }
    gl::Load_Report report;
    // Function pointers are looked up only after the context is current, and the gl::api calls
    // below depend on them.
    if (!gl::load(gl::sdl_get_proc_address, &report)) {
        std::fprintf(stderr, "%s\n", core::format("gl::load failed: %v", report).c_str());
        return false;
    }
    gl::api.Enable(GL_DEBUG_OUTPUT);
    // With synchronous output the driver calls on_gl_message on the calling thread, before the
    // offending GL call returns. That is why a plain int is enough for the counter, and why a
    // breakpoint in the callback shows the call at fault.
    gl::api.Enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    gl::api.DebugMessageCallback(on_gl_message, nullptr);
    return true;
}

enum class Background { Plain, Skybox, Ground };

// The project of one scene, on its own registry.
struct Scene {
    graph::Registry registry;
    main::Project project;
    nodes::Node_Render *render = nullptr;

    template <class T>
    T *add() {
        T *n = graph::new_node<T>(&registry);
        if (n) graph::add_node(project.graph, &n->node);
        return n;
    }
    // For nodes that keep their default settings: the caller gets the plain graph node, which is
    // all that linking needs. The template above returns the concrete type, so that its fields can
    // be set.
    graph::Node *add_of(graph::Type_Id type) {
        graph::Node *n = graph::new_node(&registry, type);
        if (n) graph::add_node(project.graph, n);
        return n;
    }
    bool link(graph::Node *from, std::string_view out, graph::Node *to, std::string_view in) {
        if (nodes::link_pins_by_label(from, out, to, in)) return true;
        std::fprintf(stderr, "no link from %s to %s\n", std::string(out).c_str(), std::string(in).c_str());
        return false;
    }

    bool build(Background background) {
        graph::registry_init(&registry);
        std::string message;
        if (nodes::register_node_types(&registry, &message) != nodes::Error::None) {
            std::fprintf(stderr, "node types: %s\n", message.c_str());
            return false;
        }
        project.graph = graph::new_context(&registry);
        graph::Node *scene = add_of(graph::type_id<nodes::Node_Scene>());
        graph::Node *shading = add_of(graph::type_id<nodes::Node_Shading>());
        graph::Node *volume = add_of(graph::type_id<nodes::Node_Volume>());
        auto *sim = add<nodes::Node_Simulation>();
        // The links are chained with &&, so after a failed one the later links in such a chain are
        // skipped and stderr names the first failure rather than its consequences.
        bool ok = link(&sim->node, "Volume", volume, "Volume") && link(volume, "Volume", scene, "Volume") &&
                  link(shading, "Shading", scene, "Shading");

        // A 64³ grid of unit voxels standing on z = 0, buoyant smoke losing 1 % per step.
        sim->requested_num_voxels = {64, 64, 64};
        // At this size the grid is 64 units on a side: x and y run from -32 to 32 around the
        // origin, and z from 0 to 64.
        sim->requested_voxel_size = 1;
        sim->requested_upscaling = fs::Upscaler_Setting::None;
        sim->should_apply_new_resolution = true;
        sim->zero_position_x = sim->zero_position_y = fs::Zero_Positioning::Center;
        sim->zero_position_z = fs::Zero_Positioning::Min;
        sim->timestep = 30;
        sim->simulation_mode = fs::Simulation_Mode::Combustion;
        sim->looping_mode = fs::Simulation_Looping_Mode::No_Looping;
        sim->buoyancy = 6;
        sim->overall_gravity = 1000;
        sim->adv_mode = true;
        nodes::Node_Simulation_adv_parameters &a = sim->adv_parameters;
        // Thirty steps that each keep 99 % leave 0.99^30, about 0.74, so the rate is about 26: the
        // percentage lost over 30 steps, not in one.
        a.smoke_dissipation_rate = a.force_dissipation_rate = 100 * (1 - std::pow(0.99, 30));
        a.temperature_cooling = a.flames_dissipation_rate = a.fuel_dissipation_rate = 0;
        a.smoke_dissipation = a.flames_dissipation = a.fuel_dissipation = 0;
        // Far above the 600 that the emitter sets, and above its maximum of 1e6. Together with the
        // emitter's No_Emission for fuel, this keeps the combustion mode to smoke alone.
        a.combustion_ignition_temperature = 1e9;

        // A hot sphere of radius 4 at the world origin, 12 units up, filling itself with smoke.
        auto *emitter = add<nodes::Node_Emitter>();
        emitter->active = true;
        emitter->smoke_emission_type = fs::Component_Emission_Type::Add_Clamped;
        emitter->simple_smoke_rate = 3000;
        emitter->smoke_max = 100;
        emitter->temperature_emission_type = fs::Component_Emission_Type::Replace;
        emitter->simple_temperature = 600;
        emitter->temperature_max = 1e6;
        emitter->fuel_emission_type = fs::Component_Emission_Type::No_Emission;
        emitter->burst_duration = 1;
        emitter->burst_interval = 0;
        auto *sphere = add<nodes::Node_Shape_Primitive>();
        sphere->type = fs::Primitive_Emit_Type::Sphere;
        sphere->sphere_radius = 4;
        sphere->shape_active = true;
        // Current and previous transform are set alike, so the sphere has no displacement between
        // them. It spans z from 8 to 16, well inside the grid.
        sphere->transform.position = sphere->previous_transform.position = {0, 0, 12};
        ok = ok && link(&sphere->node, "Shape", &emitter->node, "Shapes") &&
             link(&emitter->node, "Emitter", &sim->node, "Emitters");

        // An ambient and a directional light.
        auto *ambient = add<nodes::Node_Light_Ambient>();
        auto *sun = add<nodes::Node_Light_Directional>();
        sun->active = true;
        sun->light_azimuth = 45;
        sun->light_elevation = 60;
        ok = ok && link(&ambient->node, "Light", shading, "Lights") && link(&sun->node, "Light", shading, "Lights");

        // The camera 100 units in front of the grid, looking along +y, drives the Render node.
        auto *camera = add<nodes::Node_Camera>();
        // A height of 32 aims the view at the middle of the 64 unit grid. At distance 100 a field
        // of 60 degrees spans 2 * 100 * tan(30°), about 115 units, so the grid fits with a margin.
        camera->position = {0, -100, 32};
        camera->forward = {0, 1, 0};
        camera->right = {1, 0, 0};
        camera->up = {0, 0, 1};
        camera->field_of_view = 60;
        camera->near_plane = 0.05;
        camera->far_plane = 1000;
        camera->projection = fs::Camera_Projection::Perspective;
        project.default_camera = &camera->node;
        render = add<nodes::Node_Render>();
        ok = ok && render && link(&camera->node, "Camera", &render->node, "Camera");
        // The project refers to its render node by id, while the render member keeps the pointer
        // that render_scene needs later for the final image's settings.
        if (render) project.current_render_node_id = render->node.id;

        if (background == Background::Skybox) {
            // A plain sky blue, at full intensity.
            auto *sky = add<nodes::Node_Skybox>();
            ok = ok && sky;
            if (sky) {
                sky->background_style = fs::Background_Style::Uniform_Color;
                sky->background_color = {0.3, 0.5, 0.9};
                sky->background_intensity = 100;
                ok = link(&sky->node, "Skybox", scene, "Skybox") && ok;
            }
        }
        if (background == Background::Ground)
            ok = ok && link(add_of(graph::type_id<nodes::Node_Ground>()), "Ground", scene, "Ground");
        project.playing = true;
        return ok;
    }

    ~Scene() {
        // The graph goes before the registry, because its nodes were created from that registry.
        // The null check covers a build that stopped at the node types, before there was a graph.
        if (project.graph) graph::delete_context(project.graph, true);
        graph::registry_fini(&registry);
    }
};

// The RGBA float texels of a 2D texture as 8-bit values, rows from the top; `opaque` for the
// viewport's image, whose alpha is not a coverage.
std::vector<u8> to_rgba8(GLuint texture, i32 w, i32 h, bool opaque) {
    std::vector<f32> texels(usize(w) * usize(h) * 4);
    // GL does not order shader image writes against a later texture readback by itself. Without
    // this barrier the call below could return texels from before the last pass.
    gl::api.MemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
    gl::api.GetTextureImage(texture, 0, GL_RGBA, GL_FLOAT, GLsizei(texels.size() * sizeof(f32)), texels.data());
    std::vector<u8> out(texels.size());
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w * 4; ++x) {
            // GL stores the bottom row first and PNG the top row, so rows are read in reverse: at
            // height 240, output row 0 comes from texel row 239.
            const f32 v = texels[usize(h - 1 - y) * usize(w) * 4 + usize(x)];
            const bool alpha = x % 4 == 3;
            // Non-finite values are replaced before the clamp, since a NaN would pass through it
            // and has no defined rounding. Infinity therefore becomes 0, not 255. Finite values
            // round to the nearest step: 0.5 gives 127.5 and is stored as 128.
            out[usize(y) * usize(w) * 4 + usize(x)] =
                alpha && opaque ? 255 : u8(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255));
        }
    return out;
}

bool write_png(kam::Context *kam_ctx, const std::string &path, i32 w, i32 h, std::vector<u8> pixels) {
    kam::Image *image = kam::image_new("");
    if (!image) return false;
    bool ok = kam::image_add_layer(image, "main", kam::Image_Format::RGBA_UNORM8, core::u32(w), core::u32(h), pixels,
                                   kam::Pixel_Mode::COPY) != nullptr;
    if (ok) {
        kam::Resource *r = kam::write_file(kam_ctx, path, "PNG", image, 0);
        // Waiting here makes the write synchronous, so the result tells whether the file was
        // completed, and the image is not freed while the write may still be using it.
        ok = r && kam::resource_wait_status(r) == kam::Status::COMPLETED;
        if (r) kam::dispose(r);
    }
    kam::image_free(image);
    if (!ok) std::fprintf(stderr, "could not write %s\n", path.c_str());
    return ok;
}

// One scene from its graph to its two pictures.
bool render_scene(fs::Context *ctx, kam::Context *kam_ctx, const std::string &dir, const char *name,
                  Background background) {
    Scene scene;
    if (!scene.build(background)) return false;
    // The scenes share one simulator context, so the setup state is reset before each of them;
    // otherwise a scene would start from the setup of the one before.
    main::reset_simulation_setup_has_run();
    main::simulation_reset_request = 0;
    main::app.viewport_marker.rect = {0, 0, image_width, image_height};
    main::Project &project = scene.project;
    for (int f = 0; f < frames; ++f) {
        // Only the last pass, f == 29, raytraces; the 29 before it just advance the simulation.
        // Setup and simulation get the same mode and time, and setup runs first because it carries
        // the project's graph into the context.
        const fs::Draw_Mode mode = f == frames - 1 ? fs::Draw_Mode::Raytracer : fs::Draw_Mode::No_Render;
        main::do_simulation_setup(&project, ctx, mode, project.time);
        fs::do_simulation(ctx, mode, project.time);
    }
    const fs::Simulation_Context &sim = ctx->sim_ctx;
    // The readback below assumes exactly this size. With another one the rows would no longer line
    // up with the buffer, so the scene fails here instead of giving a skewed picture.
    if (sim.render_size[0] != image_width || sim.render_size[1] != image_height) {
        std::fprintf(stderr, "%s: render size %lld × %lld\n", name, (long long)sim.render_size[0],
                     (long long)sim.render_size[1]);
        return false;
    }
    const GLuint viewport = GLuint(fs::get_texture_chain_handle(ctx->textures[usize(fs::Texture_Name::Render_Final)], 0));
    bool ok = write_png(kam_ctx, core::format("%v/%v_viewport.png", dir, name), image_width, image_height,
                        to_rgba8(viewport, image_width, image_height, true));

    // The final image of the same frame, with the Render node's settings as an export takes
    // them: every layer combined, straight alpha.
    main::copy_render_node_settings(&ctx->sim_ctx, scene.render);
    // A separate float target, so the final image does not overwrite the viewport's texture. This
    // function owns it and deletes it once the texels have been read back.
    fs::Texture_Swap_Chain target =
        fs::make_texture_chain(fs::Texture_Name::External, fs::Internal_Texture_Format::RGBA32F, image_width, image_height,
                               0, false, fs::Texture_Addressing_Mode::Clamp, false, 3);
    fs::render_image(ctx, &target, fs::Capture_Type::Render_All, fs::Blend_Mode::Straight_Alpha, {0, 0, 0}, false,
                     fs::Emissive_Alpha_Mode::None, {image_width, image_height},
                     {f32(image_width), f32(image_height)}, {0.5f, 0.5f});
    // The write stands before && ok, so the final image is attempted even when the viewport
    // picture could not be written.
    ok = write_png(kam_ctx, core::format("%v/%v_image.png", dir, name), image_width, image_height,
                   to_rgba8(GLuint(fs::get_texture_chain_handle(target, 0)), image_width, image_height, false)) &&
         ok;
    fs::delete_texture_chain(&target);
    gl::api.Finish();
    return ok;
}

}  // namespace

// Returns 2 for wrong usage, 1 for a failure and 0 for success, so a calling script can tell a bad
// command line from a failed render.
extern "C" int fumoraxy_headless_plume_run(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    if (!open_gl(&window, &context)) return 1;
    if (!kts::init(4)) return 1;
    kio::Context kio_ctx{};
    kam::Context kam_ctx{};
    // The services start in order of dependency: kio needs the kts context, and kam needs both.
    // The teardown at the end goes the opposite way.
    if (!kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::DEV | kio::Init_Flag::CWD) ||
        !kam::init(&kam_ctx, kts::context(), &kio_ctx)) {
        std::fprintf(stderr, "the file and asset services did not start\n");
        return 1;
    }
    auto *ctx = new fs::Context;
    fs::init_context(ctx, nullptr);
    // The simulator context only borrows these two, which live on this function's stack. They are
    // detached again before it is torn down.
    ctx->kio_ctx = &kio_ctx;
    ctx->kam_ctx = &kam_ctx;

    bool ok = true;
    // Each scene is rendered before the earlier result is combined with &&, so one failing scene
    // does not keep the others from running.
    ok = render_scene(ctx, &kam_ctx, dir, "plain", Background::Plain) && ok;
    ok = render_scene(ctx, &kam_ctx, dir, "skybox", Background::Skybox) && ok;
    ok = render_scene(ctx, &kam_ctx, dir, "ground", Background::Ground) && ok;

    ctx->kio_ctx = nullptr;
    ctx->kam_ctx = nullptr;
    fs::fini_context(ctx);
    delete ctx;
    kam::fini(&kam_ctx);
    kio::fini(&kio_ctx);
    kts::fini();
    // Unhooked before the context is deleted, so messages from the deletion itself no longer reach
    // the callback or change the error count.
    gl::api.DebugMessageCallback(nullptr, nullptr);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    // No SDL_Quit: it unloads the GL driver, whose last caches the leak check could then no
    // longer tell from the program's own allocations.
    if (gl_errors != 0) std::fprintf(stderr, "%d GL errors\n", gl_errors);
    // Both conditions matter: a scene can write its two files and still have raised GL errors on
    // the way.
    return ok && gl_errors == 0 ? 0 : 1;
}
