// fumoraxy_viewport_harness: the shell with the viewport as its only panel, for driving it from
// outside under a virtual X server.
//
// Starts the program as usual (configuration from the program's folder, no splash), replaces
// the open project's graph with a plume built here (a sphere primitive feeding a volume emitter
// of a simulation, a scene with shading, a point and a spot light, a toroidal and a vector-field
// force with its preview on, a camera with a render node), makes the viewport the whole panel
// layout, places the window at (0, 0) at 960 x 540 and runs the loop. On SIGUSR1, and once more
// when the loop ends, it writes one line of JSON to stdout: the viewport camera's values, whether
// the project plays and its time, the active node with its position, the viewport's rectangle,
// the manipulator mode, in window pixels where the node icons and the move gizmo's arrow heads
// are, the rows of the viewport's statistics with the samples of the simulator's section timers
// and the profiler's times of the same sections, and the icon names drawn that the icon set
// lacks. SIGUSR2 pauses the profiler.
//
// Options of its own, taken out before the shell sees the arguments: "--own-project" keeps the
// project the shell opened (the one named on the command line, else its start-up project)
// instead of the plume; "--field-slice" shows the
// vector field's preview as a slice across y instead of arrows through its whole box;
// "--shapes" adds a particle emitter at the origin fed by one primitive shape of every type,
// laid out on a grid facing the camera, and makes that emitter the active node, so that every
// shape's outline shows; "--write-project FILE" writes the plume graph (with the options
// before it) as a project file through the project writer and ends without starting the shell,
// for opening it in the main window.
#include "core/core.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/export_vdb/export_vdb.h"
#include "fumoraxy2/main/main.h"
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/step_internal.h"
#include "fumoraxy2/viewport/manip_util.h"
#include "fumoraxy2/viewport/viewport.h"
#include "fumoraxy2/viewport/viewport_internal.h"
#include "fumoraxy2/viewport/viewport_manip.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_emitter.h"
#include "fumoraxy2/nodes/node_force.h"
#include "fumoraxy2/nodes/node_light.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/nodes/node_scene.h"
#include "fumoraxy2/nodes/node_shape.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/simulator/simulator.h"
#include "gl/gl.h"
#include "graph/graph.h"
#include "kui/kprofiler/kprofiler.h"
#include "kui/sdl/kui_sdl.h"

#include <SDL.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace n = nodes;
namespace fs = fumoraxy_simulator;
using core::f64;
using core::i32;
using core::i64;
using core::usize;
using core::u32;
using core::u64;
using core::u8;
using main::app;

constexpr i32 window_width = 960, window_height = 540;

volatile std::sig_atomic_t dump_requested = 0;
void on_usr1(int) { dump_requested = 1; }
// SIGUSR2 pauses the profiler, as its window's Pause button does, at the next frame.
volatile std::sig_atomic_t pause_requested = 0;
void on_usr2(int) { pause_requested = 1; }

kui_sdl::Keep_Running_Proc app_keep_running = nullptr;
// A requested dump ends the idle wait, so the answer never waits for input.
bool keep_running(kui_sdl::Context *ctx, void *user) {
    return dump_requested || pause_requested || (app_keep_running && app_keep_running(ctx, user));
}

graph::Node *add_node(graph::Context *graph, graph::Type_Id type) {
    graph::Node *node = graph::new_node(graph->registry, type);
    if (node) graph::add_node_without_selecting(graph, node);
    return node;
}
template <class T>
T *add(graph::Context *graph) {
    return main::node_as<T>(add_node(graph, graph::type_id<T>()));
}

bool link(graph::Node *from, std::string_view out, graph::Node *to, std::string_view in) {
    if (n::link_pins_by_label(from, out, to, in)) return true;
    std::fprintf(stderr, "viewport harness: no link from %s to %s\n", std::string(out).c_str(), std::string(in).c_str());
    return false;
}

struct Options {
    bool field_slice = false;
    bool shapes = false;
};

// One primitive shape of each type, about five units across, on a grid of five columns nine
// units apart at y = 0 (clear of the viewport's floating windows), rows at z = 28, 16 and 4, all
// feeding one particle emitter at the origin.
bool add_shape_row(graph::Context *g) {
    using P = fs::Primitive_Emit_Type;
    auto *emitter = add<n::Node_Particles_Emitter>(g);
    if (!emitter) return false;
    bool ok = true;
    for (int t = 0; t <= int(P::Spiral); ++t) {
        auto *s = add<n::Node_Shape_Primitive>(g);
        if (!s) return false;
        s->type = P(t);
        s->shape_active = true;
        s->position = {-22.0 + 9.0 * (t % 5), 0, 28.0 - 12.0 * (t / 5)};
        s->sphere_radius = 2.5;
        s->box_size = s->rounded_box_size = {5, 5, 5};
        s->rounded_box_bevel = 1;
        s->capsule_length = 1.5;  // the capsule's radius
        s->capsule_radius = 4;    // and its length
        s->torus_outer_radius = 2;
        s->torus_inner_radius = 0.7;
        s->cylinder_radius = s->rounded_cylinder_radius = s->tube_radius = 2.5;
        s->cylinder_height = s->rounded_cylinder_height = s->tube_height = 2.5;
        s->rounded_cylinder_bevel = 0.5;
        s->tube_thickness = 0.6;
        s->cone_radius_one = 2.5;
        s->cone_radius_two = 1;
        s->cone_height = 2.5;
        s->rounded_cone_radius_one = 2;
        s->rounded_cone_radius_two = 1;
        s->rounded_cone_height = 3;
        s->ellipsoid_radius = {3, 2, 2};
        s->hemisphere_radius = 3;
        s->spiral_radius = 2.5;
        s->spiral_revolutions = 2;
        s->spiral_height = 5;
        // The ring-like types lean towards the camera, which looks along +y.
        if (s->type == P::Torus || s->type == P::Tube || s->type == P::Cylinder || s->type == P::Rounded_Cylinder)
            s->rotation = {60, 0, 0};
        s->node.vtable->update(&s->node);
        ok = ok && link(&s->node, "Shape", &emitter->node, "Shape");
    }
    emitter->node.vtable->update(&emitter->node);
    g->active_node_id = emitter->node.id;
    return ok;
}

// The plume: a 32³ grid of unit voxels standing on z = 0, a hot sphere 8 units up, the lights
// and forces around it, the camera looking along +y from 60 units away.
bool build_plume(main::Project *project, const Options &options) {
    graph::Context *g = project->graph;
    auto *sim = add<n::Node_Simulation>(g);
    graph::Node *scene = add_node(g, graph::type_id<n::Node_Scene>());
    graph::Node *shading = add_node(g, graph::type_id<n::Node_Shading>());
    graph::Node *volume = add_node(g, graph::type_id<n::Node_Volume>());
    if (!sim) return false;
    sim->requested_num_voxels = {32, 32, 32};
    sim->requested_voxel_size = 1;
    sim->requested_upscaling = fs::Upscaler_Setting::None;
    sim->should_apply_new_resolution = true;
    // Applied already, as a saved project keeps it.
    sim->num_voxels = sim->requested_num_voxels;
    sim->voxel_size = sim->requested_voxel_size;
    sim->upscaling = sim->requested_upscaling;
    sim->zero_position_x = sim->zero_position_y = fs::Zero_Positioning::Center;
    sim->zero_position_z = fs::Zero_Positioning::Min;
    bool ok = link(&sim->node, "Volume", volume, "Volume") && link(volume, "Volume", scene, "Volume") &&
              link(shading, "Shading", scene, "Shading");

    auto *emitter = add<n::Node_Emitter>(g);
    auto *sphere = add<n::Node_Shape_Primitive>(g);
    if (!emitter || !sphere) return false;
    emitter->active = true;
    emitter->position = {-10, 0, 4};
    sphere->type = fs::Primitive_Emit_Type::Sphere;
    sphere->sphere_radius = 4;
    sphere->shape_active = true;
    // The parameter, which a saved project keeps, and the transform the first step reads.
    sphere->position = {0, 0, 8};
    sphere->transform.position = sphere->previous_transform.position = {0, 0, 8};
    ok = ok && link(&sphere->node, "Shape", &emitter->node, "Shapes") &&
         link(&emitter->node, "Emitter", &sim->node, "Emitters");

    auto *point = add<n::Node_Light_Point>(g);
    auto *spot = add<n::Node_Light_Spot>(g);
    if (!point || !spot) return false;
    point->active = spot->active = true;
    point->light_position = {-12, -6, 22};
    spot->light_position = {14, -10, 14};
    spot->light_dir_definition = spot->light_dir_definition_prev = n::Spot_Light_Definition_Type::Positions;
    spot->light_target_position = {0, 0, 10};
    ok = ok && link(&point->node, "Light", shading, "Lights") && link(&spot->node, "Light", shading, "Lights");

    auto *torus = add<n::Node_Force_Toroidal>(g);
    auto *field = add<n::Node_Force_Vector_Field>(g);
    if (!torus || !field) return false;
    torus->position = {0, 0, 20};
    field->force_active = true;
    field->position = {0, 0, 16};
    field->num = {4, 4, 4};
    field->size = {16, 16, 16};
    field->scale = 1;
    field->min_bounds = {-8, -8, -8};
    field->max_bounds = {8, 8, 8};
    field->vectors.assign(64, n::F32x4{0.0f, 0.0f, 1.0f, 0.0f});
    field->max_magnitude = 1;
    field->visual_enable = true;
    // One colour, the box's, for telling the arrows from the plume in screenshots; a force of
    // the same strength everywhere, not only where the plume's velocity is, so that every arrow
    // has its full size.
    field->visual_arrow_color = fs::Vector_Grid_Vis_Arrow_Color::Mono;
    field->weighting_velocity = field->weighting_temperature = field->weighting_smoke = 0;
    field->weighting_constant = 100;  // per cent
    field->node.on = true;  // its preview
    if (options.field_slice) {
        // A slice colours its arrows by the heat map or in the box's colour; the box's here.
        field->visual_heatmap = false;
        field->visual_mode = fs::Vector_Grid_Vis_Mode::_2D_Grid;
        field->visual_axis = fs::Vector_Grid_Vis_Axis::Y;
        field->visual_offset_y = 0.5;
    }
    ok = ok && link(&torus->node, "Force", &sim->node, "Forces") && link(&field->node, "Force", &sim->node, "Forces");

    auto *camera = add<n::Node_Camera>(g);
    auto *render = add<n::Node_Render>(g);
    if (!camera || !render) return false;
    ok = ok && link(&camera->node, "Camera", &render->node, "Camera");
    project->current_render_node_id = render->node.id;

    // The viewport looks through the project's free camera, placed like the headless plume's.
    if (auto *view = main::node_as<n::Node_Camera>(project->default_camera)) {
        view->exposed.position = {0, -60, 16};
        view->exposed.pitch = 0;
        view->exposed.yaw = 0;
        view->exposed.roll = 0;
        view->distance = 60;
        view->node.vtable->update(&view->node);
    }
    project->playing = true;
    return ok && (!options.shapes || add_shape_row(g));
}

nlohmann::json vec(const std::array<f64, 3> &v) { return {v[0], v[1], v[2]}; }
nlohmann::json vec2(const std::array<f64, 2> &v) { return {v[0], v[1]}; }

nlohmann::json snapshot() {
    nlohmann::json out;
    main::Project *project = main::current_project;
    if (!project || !project->graph) return out;
    graph::Context *g = project->graph;
    const kui::Rect rect = app.viewport_marker.rect;
    out["viewport"] = {rect.x, rect.y, rect.w, rect.h};
    out["manip_mode"] = i32(main::overlay_context.mode);
    // The steps run, and how often the volume was rendered and the viewport image drawn.
    out["frames"] = main::simulated_steps;
    out["image"] = {{"renders", main::viewport_image_history.renders}, {"draws", main::viewport_image_history.draws}};
    out["transition_active"] = project->camera_transition.active;
    // Whether the project plays, and its time: a playing project never settles, and how far it
    // has played decides what the plume looks like.
    out["playing"] = project->playing;
    out["time"] = project->time;
    auto *sim = main::node_as<n::Node_Simulation>(graph::find_unique_node(g, graph::type_id<n::Node_Simulation>()));
    n::Node_Camera *camera = main::current_camera(project);
    if (camera) {
        camera->node.vtable->update(&camera->node);
        out["camera"] = {{"pitch", camera->exposed.pitch},     {"yaw", camera->exposed.yaw},
                         {"roll", camera->exposed.roll},       {"distance", camera->distance},
                         {"exposed_position", vec(camera->exposed.position)},
                         {"position", vec(camera->position)},  {"forward", vec(camera->forward)}};
    }
    if (graph::Node *active = graph::find_node_by_id(g, g->active_node_id)) {
        const main::Optional_F64x3 p = main::get_node_position(active);
        out["active"] = {{"id", active->id},
                         {"type", std::string(active->info ? active->info->label : "")},
                         {"position", p.present ? vec(p.value) : nlohmann::json()}};
    } else {
        out["active"] = nullptr;
    }
    nlohmann::json icons = nlohmann::json::array();
    nlohmann::json manips = nlohmann::json::array();
    if (camera && sim) {
        const fs::Simulation_Context *sc = app.simulator ? &app.simulator->sim_ctx : nullptr;
        for (graph::Node *node : g->nodes) {
            if (node == &camera->node) continue;
            main::Node_Icons entries;
            main::node_icon_entries(node, node->id == g->active_node_id, sc, &entries);
            for (const main::Icon_Entry &e : entries.entries) {
                if (!e.position.present) continue;
                icons.push_back({{"type", std::string(node->info ? node->info->label : "")},
                                 {"id", node->id},
                                 {"screen", vec2(main::project_to_viewport(sim, e.position.value, camera, rect))}});
            }
        }
        // Where each axis arrow's head sits: between the shaft's end and the tip.
        for (const overlay::Manip &m : main::overlay_context.manips) {
            nlohmann::json heads = nlohmann::json::array();
            for (int k = 0; k < 3; ++k) {
                std::array<f64, 3> tip = m.position;
                tip[usize(k)] += 1.09 * m.size;
                heads.push_back(vec2(main::project_to_viewport(sim, tip, camera, rect)));
            }
            manips.push_back({{"position", vec(m.position)},
                              {"size", m.size},
                              {"screen", vec2(main::project_to_viewport(sim, m.position, camera, rect))},
                              {"heads", heads}});
        }
    }
    nlohmann::json gizmos = nlohmann::json::array();
    for (const overlay::Manip &m : main::overlay_context.shape_manips) {
        // The bounding box's corners, for probing the image where its corner pieces are.
        nlohmann::json corners = nlohmann::json::array();
        if (m.kind == overlay::Manip_Kind::Simulation_Bounds && camera && sim)
            for (int c = 0; c < 8; ++c) {
                std::array<f64, 3> p = m.position;
                for (int k = 0; k < 3; ++k) p[usize(k)] += (c >> k & 1 ? 0.5 : -0.5) * m.scale[usize(k)];
                corners.push_back(vec2(main::project_to_viewport(sim, p, camera, rect)));
            }
        gizmos.push_back({{"kind", i64(m.kind)}, {"type", m.two_d}, {"position", vec(m.position)},
                          {"scale", vec(m.scale)}, {"density", m.scale_factor[0]}, {"texture", m.grid_handle},
                          {"reference", m.arrow_length},
                          {"screen", camera && sim ? vec2(main::project_to_viewport(sim, m.position, camera, rect))
                                                   : nlohmann::json()},
                          {"corners", corners}});
    }
    out["gizmos"] = gizmos;
    // The arrows' vectors as the last fill left them: how many arrows (the slice's cells alone
    // for a slice), the buffer's entries, and the longest.
    if (app.simulator) {
        const fs::Simulation_Context &sc = app.simulator->sim_ctx;
        const i64 arrows = fs::vector_grid_arrow_count(sc);
        f64 longest = 0;
        // Arrows with a vector, per cell layer along z (a grid through the whole box).
        std::vector<i64> layers(usize(std::max(sc.vector_grid_size[2], 0)), 0);
        if (sc.ssbo_vector_grid && arrows > 0 && arrows * 2 <= sc.ssbo_vector_grid_size) {
            std::vector<float> v(usize(arrows) * 4);
            gl::api.GetNamedBufferSubData(sc.ssbo_vector_grid, 0, GLsizeiptr(v.size() * sizeof(float)), v.data());
            for (usize i = 0; i < v.size(); i += 4) {
                const f64 l = std::sqrt(f64(v[i]) * v[i] + f64(v[i + 1]) * v[i + 1] + f64(v[i + 2]) * v[i + 2]);
                longest = std::max(longest, l);
                if (l > 0 && sc.vector_grid_mode == 0) layers[(i / 4) % layers.size()] += 1;
            }
        }
        out["vector_grid"] = {{"fill", sc.vector_grid_do}, {"arrows", arrows}, {"entries", sc.ssbo_vector_grid_size},
                              {"longest", longest}, {"layers", layers}};
    }
    out["icons"] = icons;
    out["manips"] = manips;
    // The statistics window's rows as it would show them now.
    nlohmann::json stats = nlohmann::json::object();
    for (const main::Stats_Row &row : main::viewport_stats_rows(main::viewport_stats_values()))
        stats[std::string(row.label)] = row.value;
    out["stats"] = stats;
    // The statistics' own section timers (frame, ms), and the profiler's GPU times of the same
    // sections by frame number ("Simulator: Step" and "Simulator: Render", resolved ones only, in
    // the order they ran: a frame may run a section more than once), over the frames its ring
    // holds.
    if (app.simulator) {
        auto samples = [](const fs::Section_Timer &t) {
            nlohmann::json list = nlohmann::json::array();
            for (const fs::Section_Sample &x : fs::section_timer_samples(t)) list.push_back({x.frame, f64(x.duration) / 1e6});
            return list;
        };
        out["timers"] = {{"step", samples(app.simulator->step_timer)}, {"render", samples(app.simulator->render_timer)}};
    }
    nlohmann::json profile = {{"step", nlohmann::json::object()}, {"render", nlohmann::json::object()}};
    std::function<void(const kprofiler::Profile_Node *, u64)> walk = [&](const kprofiler::Profile_Node *node, u64 frame) {
        for (const kprofiler::Profile_Node *c = node->first_child; c; c = c->next_sibling) {
            const std::string_view name = c->event.name();
            const char *key = name == "Simulator: Step" ? "step" : name == "Simulator: Render" ? "render" : nullptr;
            if (key && c->kind == 1 && c->gpu_duration > 0) profile[key][std::to_string(frame)].push_back(f64(c->gpu_duration) / 1e6);
            walk(c, frame);
        }
    };
    for (u32 slot = kprofiler::oldest_slot(); slot != kprofiler::current_slot(); slot = (slot + 1) % kprofiler::frame_ring)
        for (const kprofiler::Thread_Root *r = kprofiler::frame_at(slot).roots; r; r = r->next)
            walk(&r->root, kprofiler::frame_at(slot).frame_number);
    out["profile"] = profile;
    out["profiler_paused"] = (kprofiler::flags() & kprofiler::flag_paused) != 0;
    // Icon names drawn so far that the icon set lacks.
    out["missing_icons"] = app.ui && app.ui->ui ? nlohmann::json(app.ui->ui->icons.missing) : nlohmann::json::array();
    return out;
}

void print_snapshot() {
    std::printf("viewport-harness %s\n", snapshot().dump().c_str());
    std::fflush(stdout);
}

// The plume in a project of its own on a registry of its own, written like a saved project.
int write_plume_project(const char *path, const Options &options) {
    graph::Registry registry;
    graph::registry_init(&registry);
    std::string message;
    if (n::register_node_types(&registry, &message) != n::Error::None) {
        std::fprintf(stderr, "viewport harness: %s\n", message.c_str());
        graph::registry_fini(&registry);
        return 1;
    }
    main::Project *project = main::new_project_with_graph(graph::new_context(&registry), false, 1);
    std::vector<core::u8> bytes;
    bool ok = build_plume(project, options) && main::project_to_bytes(project, main::app_version_text(), &bytes);
    main::delete_project(project);
    graph::registry_fini(&registry);
    if (ok) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        ok = bool(out);
    }
    if (!ok) std::fprintf(stderr, "viewport harness: the plume project could not be written to %s\n", path);
    return ok ? 0 : 1;
}

}  // namespace

extern "C" int fumoraxy_viewport_harness_run(int argc, char **argv) {
    // A request that arrives during start-up is answered by the loop's first iteration.
    std::signal(SIGUSR1, on_usr1);
    std::signal(SIGUSR2, on_usr2);
    // "--empty" first: the start-up project is an empty graph.
    std::vector<char *> args = {argv[0], const_cast<char *>("--nosplash")};
    Options options;
    bool own_project = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--own-project")
            own_project = true;
        else if (a == "--field-slice")
            options.field_slice = true;
        else if (a == "--shapes")
            options.shapes = true;
        else if (a == "--write-project" && i + 1 < argc)
            return write_plume_project(argv[i + 1], options);
        else
            args.push_back(argv[i]);
    }
    if (!own_project) args.insert(args.begin() + 1, const_cast<char *>("--empty"));
    main::store_process_arguments(int(args.size()), args.data());
    main::start_up();
    if (!app.ui || !main::current_project || (!own_project && !build_plume(main::current_project, options))) {
        std::fprintf(stderr, "viewport harness: the plume could not be built\n");
        main::shutdown(false);
        return 1;
    }
    // The viewport is the whole layout.
    kui_panel_tree::tree_from_bytes(&main::panel_tree, {});
    main::panel_tree.root = kui_panel_tree::allocate_node(&main::panel_tree);
    main::panel_tree.nodes[main::panel_tree.root] = kui_panel_tree::make_leaf(main::PANEL_VIEWPORT);
    main::config.show_home_screen = false;

    app_keep_running = app.ui->keep_running;
    app.ui->keep_running = keep_running;
    // The window is shown by the first iteration; placed after it, nothing moves it again.
    bool running = kui_sdl::run_once(app.ui);
    SDL_SetWindowMinimumSize(app.ui->window, 320, 240);
    SDL_SetWindowSize(app.ui->window, window_width, window_height);
    SDL_SetWindowPosition(app.ui->window, 0, 0);
    while (running && kui_sdl::run_once(app.ui)) {
        if (pause_requested) {
            pause_requested = 0;
            kprofiler::set_flags(u8(kprofiler::flags() | kprofiler::flag_paused));
        }
        if (!dump_requested) continue;
        dump_requested = 0;
        print_snapshot();
    }
    print_snapshot();
    main::shutdown(false);
    return 0;
}
