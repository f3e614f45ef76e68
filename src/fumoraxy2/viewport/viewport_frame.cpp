// The viewport's frame procedure: the rectangle claimed as one widget, the camera driven by
// commands and the mouse, the manipulators of the active node, automation keys for what the
// user just changed, then the rendered image with the camera's letterbox, the frustum of a
// selected camera node, the node icons, the camera gizmo, the lock label and the recording
// outline.
#include "fumoraxy2/viewport/viewport.h"
#include "fumoraxy2/viewport/viewport_internal.h"
#include "fumoraxy2/viewport/viewport_manip.h"

#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/shell/volume_viewer.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/simulator/context.h"
#include "graph/graph.h"
#include "kui/kui.h"

#include <cmath>
#include <filesystem>
#include <numbers>

namespace main {

namespace n = nodes;

namespace {

// Null without an open project, and callers also test the result before using it. The frame
// procedure calls this again after steps that may change the current camera instead of keeping one
// pointer for the whole frame.
n::Node_Camera *current_camera_node() {
    if (!app.project) return nullptr;
    return node_as<n::Node_Camera>(get_current_camera(app.project));
}

// Compares node addresses, so `c` must not be null: callers test the camera first. Without a
// project the answer is false.
bool is_default_camera(const n::Node_Camera *c) { return app.project && &c->node == app.project->default_camera; }

// The names the automation keys of a manipulator drag look for, by mode.
std::span<const std::string_view> key_names(overlay::Manip_Mode mode) {
    // Static storage keeps the arrays alive after the return, which the returned span needs. A
    // mode outside these three gives an empty span, so nothing is keyed for it.
    static constexpr std::string_view move[] = {"position"}, rotate[] = {"rotation"}, scale[] = {"width", "height", "radius"};
    switch (mode) {
    case overlay::Manip_Mode::Move: return move;
    case overlay::Manip_Mode::Rotate: return rotate;
    case overlay::Manip_Mode::Scale: return scale;
    default: return {};
    }
}

void key_by_name(graph::Node *node, std::string_view name, f64 time) {
    const auto it = node->info->parameter_name_map.find(name);
    key_parameter_on_edit(node, it == node->info->parameter_name_map.end() ? 0 : it->second, time);
}

}  // namespace

// Writes a key only where the parameter already has an automation that is not disabled; it never
// creates one. Each component goes to its own lane at the same `time`, so a three-component
// position adds a key to lanes 0, 1 and 2.
void key_parameter_on_edit(graph::Node *node, i64 index, f64 time) {
    const auto it = node->parameter_automation.find(index);
    if (it == node->parameter_automation.end() || it->second.disabled) return;
    std::array<f64, 4> values{};
    // A failed read leaves both the lanes and the `ignored` mark as they were.
    if (graph::get_parameter_normalized_components(node, index, &values) != graph::Error::None) return;
    // The clamp keeps `k` inside the four-element `values` array.
    const i64 count = std::clamp<i64>(graph::get_parameter_component_count(node, index), 0, 4);
    for (i64 k = 0; k < count; ++k) curve::add_key_to_array(&it->second.lanes[k].keys, time, values[(size_t)k], false);
    // The automation would overwrite the edit at the next evaluation.
    it->second.ignored = true;
}

// Runs each frame after the camera and manipulator steps. It keys either the active node, while a
// manipulator is latched, or the viewport's camera, never both in one call.
void key_edited_parameters(kui::Context *ui, u64 viewport_id, n::Node_Camera *camera) {
    Project *project = app.project;
    if (!project || !project->graph) return;
    // A wheel zoom never makes the viewport the active widget, so scrolling over it has to count
    // as an edit separately.
    const bool editing = ui->active_id == viewport_id || (ui->hover_id == viewport_id && ui->io.scroll_delta[1] != 0);
    // Autokey works only while playback is stopped; recording keys edits during playback too.
    const bool keying = (!project->playing && app.config.timeline_autokey) || project->recording;
    if (!editing || !keying) return;
    if (overlay_context.hover_latch) {
        graph::Node *node = graph::find_node_by_id(project->graph, project->graph->active_node_id);
        if (!node || !node->info->registry || !node->info->registry->get_parameter_info) return;
        const std::span<const std::string_view> names = key_names(overlay_context.mode);
        for (i64 i = 0; i < node->info->parameter_count; ++i) {
            // An exposed parameter may belong to another node, so its name is read from the
            // target. The key is still stored on `node` under its own index `i`, where its
            // automation is looked up.
            const graph::Exposed_Parameter_Target t = graph::get_exposed_parameter_by_id(node, i);
            const graph::Parameter_Info *info = t.node ? t.node->info->registry->get_parameter_info(t.node->info, t.param_idx) : nullptr;
            // Parameters without a target or without info are passed over.
            if (!info) continue;
            for (std::string_view name : names)
                if (info->name.find(name) != std::string_view::npos) key_parameter_on_edit(node, i, project->time);
        }
        // Leaves even when nothing was keyed, so a manipulator drag never puts keys on the camera.
        return;
    }
    if (!camera) return;
    // The update comes first because the keys below take their values from the node's parameters.
    camera->node.vtable->update(&camera->node);
    for (std::string_view name : {"exposed.position", "exposed.yaw", "exposed.pitch", "exposed.roll"})
        key_by_name(&camera->node, name, project->time);
}

// Returns the two bars outside the camera's picture: left and right when the view is wider than
// the picture, else top and bottom. A 1000 x 500 view with a square picture gives j = 500 and k =
// 250, so the bars cover x 0 to 250 and 750 to 1000.
std::array<kui::Rect, 2> letterbox_bars(const kui::Rect &r, const n::Node_Camera *camera) {
    const f64 av = (f64)r.w / std::max(r.h, 1);
    const f64 dw = (f64)camera->display_resolution[0], dh = (f64)camera->display_resolution[1];
    const f64 ac = dw / std::max(dh, 1.0);
    if (av > ac) {
        const core::i32 j = (core::i32)std::trunc(r.h * ac), k = (r.w - j) / 2;
        // The second bar takes the remainder, so an odd leftover pixel is still covered: at width
        // 1001 the bars are 250 and 251 wide.
        return {kui::Rect{r.x, r.y, k, r.h}, kui::Rect{r.x + j + k, r.y, r.w - j - k, r.h}};
    }
    const core::i32 j = (core::i32)std::trunc(r.w / ac), k = (r.h - j) / 2;
    return {kui::Rect{r.x, r.y, r.w, k}, kui::Rect{r.x, r.y + j + k, r.w, r.h - j - k}};
}

// Point 0 is the camera's position; points 1 to 4 go round the far rectangle in order, starting at
// left and down. The line table in draw_frustum depends on this order.
std::array<F64x3, 5> camera_frustum_points(const n::Node_Camera *a) {
    const f64 t = std::tan(a->field_of_view * 0.5 * std::numbers::pi / 180);
    const f64 w = std::max(std::round((f64)a->display_resolution[0]), 1.0), h = std::max(std::round((f64)a->display_resolution[1]), 1.0);
    const f64 d = 4 / t, h2 = 8 * t, w2 = h2 * (w / h);
    auto at = [&](f64 sx, f64 sy) {
        F64x3 p;
        for (int k = 0; k < 3; ++k)
            p[(size_t)k] = a->position[(size_t)k] + d * a->forward[(size_t)k] + sx * w2 * a->right[(size_t)k] + sy * h2 * a->up[(size_t)k];
        return p;
    };
    return {a->position, at(-1, -1), at(1, -1), at(1, 1), at(-1, 1)};
}

namespace {

// Draws the active node's frustum when that node is a camera, as seen through `current`.
void draw_frustum(kui::Context *ui, n::Node_Camera *current, const kui::Rect &rect) {
    graph::Context *graph = app.project->graph;
    auto *a = node_as<n::Node_Camera>(graph::find_node_by_id(graph, graph->active_node_id));
    if (!a) return;
    current->node.vtable->update(&current->node);
    F64x3 d;
    for (int k = 0; k < 3; ++k) d[(size_t)k] = a->position[(size_t)k] - (current->position[(size_t)k] + 0.1 * current->forward[(size_t)k]);
    // The apex must lie more than 0.1 in front of the viewing camera. This also rules out a camera
    // viewing itself: there the product is -0.1 for a unit forward vector. The negated test
    // rejects NaN as well.
    if (!(d[0] * current->forward[0] + d[1] * current->forward[1] + d[2] * current->forward[2] > 0)) return;
    auto *simulation = node_as<n::Node_Simulation>(graph::find_unique_node(graph, graph::type_id<n::Node_Simulation>()));
    if (!simulation) return;
    const std::array<F64x3, 5> p = camera_frustum_points(a);
    core::i32 s[5][2];
    for (int i = 0; i < 5; ++i) {
        const F64x2 q = project_to_viewport(simulation, p[(size_t)i], current, rect);
        // Points near the camera plane can project extremely far out; the limit of 1e9 fits in 32
        // bits, so the conversion to integer does not overflow.
        s[i][0] = (core::i32)std::clamp(q[0], -1e9, 1e9);
        s[i][1] = (core::i32)std::clamp(q[1], -1e9, 1e9);
    }
    kui::push_clip_rect(ui, rect, true, 0);
    const kui::Color color = ui->style.color(kui::Color_Id::Node_Camera);
    // The first four pairs join the apex to the corners, the last four close the far rectangle.
    static constexpr int lines[8][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {2, 3}, {3, 4}, {4, 1}};
    for (const auto &l : lines) kui::draw_line(ui, s[l[0]], s[l[1]], color);
    kui::pop_clip_rect(ui);
}

}  // namespace

// Input comes before drawing: the camera moves first, then the manipulators and automation keys
// use its new state, and the image follows with the overlays painted over it. Without a project
// only the rectangle is claimed and its marker recorded.
void ui_viewport_manipulators(kui::Context *ui, std::string_view label) {
    // 1. The rectangle as one widget.
    const u64 id = kui::get_id(ui, label);
    ui->last_id = id;
    const kui::Rect rect = kui::layout_take_rect(ui, true);
    kui::update_interaction(ui, id, rect, 0);
    app.viewport_marker = {rect, id};
    Project *project = app.project;
    if (!project) return;
    // 2, 3. A file dropped on a camera node's view becomes its backplate.
    n::Node_Camera *camera = current_camera_node();
    if (camera && ui->hover_id == id && !is_default_camera(camera) && !ui->io.dropped_files.empty()) {
        // The file is loaded before its entry is removed, since `back()` refers to that entry.
        // Only the last dropped file is taken; the others stay in the list.
        load_camera_node_backplate(camera, ui->io.dropped_files.back());
        kui::take_dropped_file(ui->io, ui->io.dropped_files.size() - 1);
    }
    // 4-6. The camera.
    if (ui->active_id != id) camera_handle_shortcuts(ui, camera);
    // Drags move the camera only when they began on the viewport; merely hovered, it takes the
    // wheel alone, so a drag that began elsewhere (a panel header, a slider) and crosses the
    // viewport leaves the camera alone.
    const bool pressed_here = ui->active_id == id;
    if (pressed_here || (ui->hover_id == id && ui->active_id == 0)) {
        camera = current_camera_node();
        if (camera && !camera->locked) update_viewport_camera(ui, camera, id, pressed_here ? ui->io.mouse_down : kui::Button_Set{});
    }
    animate_camera_transition(ui, project, camera);
    // 7, 8.
    camera = current_camera_node();
    fumoraxy_simulator::Simulation_Context *sim = app.simulator ? &app.simulator->sim_ctx : nullptr;
    generate_manip(&overlay_context, app.simulator, project->graph, id, ui, camera, app.config.manip_scale);
    key_edited_parameters(ui, id, camera);
    // 7. The image: only its rendered part, flipped (the texture's rows run bottom-up).
    kui_renderer::Renderer &r = ui->renderer;
    bool ok = false;
    const kui_renderer::Texture_Id texture =
        kui_renderer::link_texture(&r, volume_viewer.viewport_texture.handle, volume_viewer.viewport_texture_version, &ok);
    if (ok && sim) {
        // The picture may fill only part of its texture: 960 pixels rendered in a 1920-wide
        // texture give u = 0.5. The lower bound of 1 avoids a division by zero.
        const f64 u = (f64)sim->render_size[0] / std::max(volume_viewer.viewport_texture.width, 1);
        const f64 v = (f64)sim->render_size[1] / std::max(volume_viewer.viewport_texture.height, 1);
        // The first corner takes `v` and the second 0, which is what turns the picture upright.
        const f64 uv0[2] = {0, v}, uv1[2] = {u, 0};
        kui::draw_image(ui, rect, texture, uv0, uv1, kui::Color{255, 255, 255, 255});
    }
    if (camera && !is_default_camera(camera))
        for (const kui::Rect &bar : letterbox_bars(rect, camera)) kui::draw_rect(ui, bar, kui::Color{0, 0, 0, 0x80});
    // 10-12.
    if (camera) draw_frustum(ui, camera, rect);
    ui_viewport_primitive_icons(ui, camera, rect);
    ui_camera_gizmo(ui, camera, rect);
    // 8. "Camera Locked" in the bottom-right corner.
    if (camera && camera->locked) {
        const f64 s = ui->style.scale;
        const core::i32 w = std::max((core::i32)std::round(105 * s), 1), h = std::max((core::i32)std::round(30 * s), 1);
        kui::layout_push_rect(ui, {rect.x + rect.w - w, rect.y + rect.h - h, w, h});
        const kui::Rect label_rect = kui::layout_take_rect(ui, true);
        kui::draw_text_in_rect(ui, label_rect, "Camera Locked", ui->style.color(kui::Color_Id::Text), kui::Font_Id::Font, 0);
    }
    // 9. The recording outline pulses between 60 % and 90 % of its colour's alpha every 0.6 s.
    if (project->recording) {
        kui::Color c = ui->style.color(kui::Color_Id::Record);
        // The cosine repeats every 0.6 s. At time 0 it is 1 and k = 0.9; at 0.3 s it is -1 and k =
        // 0.6.
        const f64 k = (std::cos(ui->current_time / 0.3 * std::numbers::pi) + 1) * 0.5 * 0.3 + 0.6;
        c.a = (core::u8)std::clamp(std::round(c.a * k), 0.0, 255.0);
        kui::draw_rect_rounded_outline(ui, rect, c, ui->style.size(kui::Size_Id::Corner_Radius), kui_renderer::all_corners);
    }
    // 15.
    ui->last_rect = rect;
    ui->last_id = id;
}

}  // namespace main
