// The viewport's projection of world points into pixels, the GPU timing average of the
// viewport statistics, and the clickable icons of lights, forces, emitters, colliders, cameras
// and the simulation (with the extra handle icons of an active light target or 2D slice).
#include "fumoraxy2/viewport/viewport_internal.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/viewport/viewport_manip.h"

#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/simulation_context.h"
#include "graph/graph.h"
#include "kui/kprofiler/kprofiler.h"
#include "kui/kui.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>

namespace main {

namespace n = nodes;
namespace fs = fumoraxy_simulator;

namespace {

constexpr f64 radians = std::numbers::pi / 180;

// A zero-length vector comes back as zero instead of dividing by zero, so a degenerate camera axis
// gives a dot product of 0 rather than NaN here.
F64x3 unit(const F64x3 &v) {
    const f64 l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return l > 0 ? F64x3{v[0] / l, v[1] / l, v[2] / l} : F64x3{0, 0, 0};
}
f64 dot(const F64x3 &a, const F64x3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
F64x3 sub(const F64x3 &a, const F64x3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

}  // namespace

// Expresses the point in the camera's right, up and forward axes, scales that to -1..1 across the
// viewport and maps it to pixels. The result is not checked: a zero depth or a zero orthographic
// scale gives non-finite values, and a perspective point behind the camera comes out mirrored, so
// callers must test for both.
F64x2 project_to_viewport(n::Node_Simulation *simulation, const F64x3 &p, n::Node_Camera *camera, const kui::Rect &rect) {
    // The floor of 1 keeps the aspect ratio finite for a collapsed viewport.
    const f64 w = std::max(rect.w, 1), h = std::max(rect.h, 1);
    const f64 c = w / h;
    camera->node.vtable->update(&camera->node);
    // The letterbox: the ratio of the viewport's width to the letterboxed image's.
    f64 g = 1;
    // The project's own camera keeps g at 1 and fills the viewport whatever its display
    // resolution.
    const bool default_camera = app.project && app.project->default_camera == &camera->node;
    if (!default_camera) {
        const core::f32 e = (core::f32)std::trunc((f64)camera->display_resolution[0]);
        const core::f32 f = (core::f32)std::trunc((f64)camera->display_resolution[1]);
        // Taken when the camera's image is no wider in proportion than the viewport, which leaves
        // bars left and right. A 1000x1000 display in a 1600x800 viewport gives image = 800 and g
        // = 2. A wider image spans the full width, so g stays 1.
        if (e > 0 && f > 0 && !(e / f > rect.w / (f64)std::max(rect.h, 1))) {
            const f64 image = std::trunc(e / f * rect.h);
            if (image > 0) g = rect.w / image;
        }
    }
    // The field of view is horizontal, across the letterboxed image. Multiplying by g widens it to
    // the whole viewport and dividing by c turns it into the vertical half extent. With g = 2 and
    // c = 2 the two cancel out.
    const f64 tan_phi = std::tan(camera->field_of_view * 0.5 * radians) * g / c;
    const F64x3 d = sub(p, camera->position);
    const f64 vx = dot(d, unit(camera->right)), vy = dot(d, unit(camera->up)), depth = dot(d, unit(camera->forward));
    f64 nx, ny;
    if (camera->projection == fs::Camera_Projection::Orthographic) {
        // Half the visible width in world units. Without a simulation the voxel size counts as 0
        // and the divisions below are not finite.
        const f64 s = g * camera->orthographic_width * (simulation ? simulation->voxel_size : 0);
        nx = vx / s;
        ny = vy * c / s;
    } else {
        nx = vx / (depth * c * tan_phi);
        ny = vy / (depth * tan_phi);
    }
    // Pixel y grows downwards, hence 1 - ny: ny = 1 lands on the top edge, and nx = ny = 0 in the
    // middle of the rect.
    return {rect.x + (1 + nx) * 0.5 * rect.w, rect.y + (1 - ny) * 0.5 * rect.h};
}

i64 get_gpu_query_average(std::string_view zone) {
    const kprofiler::Delayed_Query_List *q = kprofiler::find_delayed_queries(zone);
    if (!q) return 0;
    // The fill count is capped at the history's length, so slots not yet written stay out of the
    // mean and the loop stays inside the array.
    const u32 count = std::min<u32>(q->fill, (u32)kprofiler::delayed_history);
    f64 sum = 0;
    for (u32 i = 0; i < count; ++i) sum += (f64)q->history[i];
    // The divisor of at least 1 turns an empty history into 0; the fraction is cut off.
    return (i64)(sum / std::max<u32>(count, 1));
}

// ---------------------------------------------------------------------------------------------

namespace {

// The small icon of the node as the graph editor shows it (the type's icon, or the one its
// mode gives). The names are kept for the views handed out.
std::string_view node_icon_name(const graph::Node *node) {
    // The entries hold string views, so the text must outlive this call. Set elements do not move
    // when others are inserted, and nothing is erased, so a view stays valid for the life of the
    // thread.
    thread_local std::set<std::string, std::less<>> names;
    static const graph_editor::Node_Type_Styles no_styles;
    const graph_editor::Node_Type_Styles *styles = panel_node_styles ? panel_node_styles : &no_styles;
    return *names.insert(graph_editor::get_node_icon_name(styles, node)).first;
}

// The icon of a light or handle, highlighted when `active`.
struct Icon_Pair {
    std::string_view normal, active;
    std::string_view operator()(bool a) const { return a ? active : normal; }
};
constexpr Icon_Pair point_icon{"light_point_viewport", "light_point_viewport_active"};
constexpr Icon_Pair ambient_icon{"light_ambient_viewport", "light_ambient_viewport_active"};
constexpr Icon_Pair dir_icon{"light_dir_viewport", "light_dir_viewport_active"};
constexpr Icon_Pair spot_icon{"light_spot_viewport", "light_spot_viewport_active"};
constexpr Icon_Pair target_icon{"light_dir_target_viewport", "light_dir_target_viewport_active"};

// The node's icons under each of its placements.
void placement_entries(graph::Node *node, std::vector<Icon_Entry> *entries, std::vector<F64x4> *rotations = nullptr) {
    thread_local std::vector<Placed_Copy> placed;
    collect_placed_copies(node, &placed);
    for (const Placed_Copy &p : placed) {
        entries->push_back({{p.position, true}, node_icon_name(node)});
        if (rotations) rotations->push_back(p.placement);
    }
}

// The three slice handles as entries, the one matching `active_part` highlighted.
void add_slice_handles(std::vector<Icon_Entry> *entries, const std::array<F64x3, 3> &points, i64 active_part) {
    // Parts count from 1 for the handles: active_part 2 highlights points[1], and 0 highlights
    // none.
    for (int k = 0; k < 3; ++k) entries->push_back({{points[(size_t)k], true}, target_icon(active_part == k + 1)});
}

template <class T>
bool shows_slice(const T *t, bool active) {
    return active && t->visual_mode == fs::Vector_Grid_Vis_Mode::_2D_Grid && t->visual_enable;
}

}  // namespace

// Keeps entries and primary the same length, because the drawing loop reads both with one index.
// The node's own icon comes first and its handles follow, so for a light entry 0 is the source and
// entry 1 the target, matching the values of active_part.
void node_icon_entries(graph::Node *node, bool active, const fs::Simulation_Context *sim, Node_Icons *icons) {
    Node_Icons &out = *icons;
    out.entries.clear();
    out.primary.clear();
    out.selected_part = 0;
    out.has_handles = false;
    auto own = [&](const F64x3 &p, std::string_view name) {
        out.entries.push_back({{p, true}, name});
        out.primary.push_back(true);
    };
    auto handles = [&](const std::array<F64x3, 3> &points, i64 part) {
        add_slice_handles(&out.entries, points, part);
        // Resizing fills just the new slots with false; flags already set for own icons are kept.
        out.primary.resize(out.entries.size(), false);
        out.has_handles = true;
    };
    // The grid's extent in world units, for example 200 voxels of 0.02 give 4. It stays zero
    // without a simulation context, which collapses the slice handles derived from it onto one
    // point.
    F64x3 domain{};
    if (sim)
        for (int k = 0; k < 3; ++k) domain[(size_t)k] = (f64)sim->num_voxels[(size_t)k] * (f64)sim->voxel_size;
    if (auto *l = node_as<n::Node_Light_Point>(node)) {
        own(l->light_position, point_icon(active));
    } else if (auto *l = node_as<n::Node_Light_Ambient>(node)) {
        own(l->ambient_position, ambient_icon(active));
    } else if (auto *l = node_as<n::Node_Light_Directional>(node)) {
        out.selected_part = l->active_part;
        own(l->light_source_position, dir_icon(active && l->active_part == 0));
        if (active && l->light_dir_definition == n::Dir_Light_Definition_Type::Positions) {
            out.entries.push_back({{l->light_target_position, true}, target_icon(l->active_part == 1)});
            out.primary.push_back(false);
        }
    } else if (auto *l = node_as<n::Node_Light_Spot>(node)) {
        out.selected_part = l->active_part;
        own(l->light_position, spot_icon(active && l->active_part == 0));
        if (active && l->light_dir_definition == n::Spot_Light_Definition_Type::Positions) {
            out.entries.push_back({{l->light_target_position, true}, target_icon(l->active_part == 1)});
            out.primary.push_back(false);
        }
    } else if (auto *c = node_as<n::Node_Camera>(node)) {
        node->vtable->update(node);
        own(c->position, node_icon_name(node));
    } else if (auto *e = node_as<n::Node_Emitter>(node)) {
        own(e->transform.position, node_icon_name(node));
    } else if (auto *e = node_as<n::Node_Collider>(node)) {
        own(e->transform.position, node_icon_name(node));
    } else if (auto *f = node_as<n::Node_Force_Vorticles>(node)) {
        own(f->transform.position, node_icon_name(node));
    } else if (node_as<n::Node_Force_Point>(node) || node_as<n::Node_Force_Line>(node) ||
               node_as<n::Node_Force_Toroidal>(node)) {
        // These forces have one icon per placement and no handles, so all entries are marked
        // primary.
        placement_entries(node, &out.entries);
        out.primary.resize(out.entries.size(), true);
    } else if (auto *f = node_as<n::Node_Force_Vector_Field>(node)) {
        out.selected_part = 0;
        thread_local std::vector<Icon_Entry> placed;
        thread_local std::vector<F64x4> rotations;
        placed.clear();
        rotations.clear();
        placement_entries(node, &placed, &rotations);
        const F64x3 &r = f->transform.rotation;
        const F64x4 qn = euler_to_quaternion(r[0] * radians, r[1] * radians, r[2] * radians);
        // A placement takes four entries, its icon and then three handle slots, so the second
        // placement's icon is entry 4 and its handles are 5 to 7.
        for (size_t k = 0; k < placed.size(); ++k) {
            out.entries.push_back(placed[k]);
            out.primary.push_back(true);
            if (!shows_slice(f, active)) {
                // Entries without a position hold the handle slots; the drawing loop skips them.
                for (int j = 0; j < 3; ++j) out.entries.push_back({});
                out.primary.resize(out.entries.size(), false);
                continue;
            }
            // Combines the node's own rotation, converted from degrees above, with that of the
            // placement, so the handles turn with the copy they belong to.
            const F64x4 rq = overlay::quaternion_multiply(qn, rotations[k]);
            const F64x3 c = placed[k].position.value;
            std::array<F64x3, 3> points;
            for (int j = 0; j < 3; ++j) {
                F64x3 v{0, 0, 0};
                // The centre of the box's negative face on axis j, before rotation: a size of 4
                // along x gives (-2, 0, 0).
                v[(size_t)j] = -f->size[(size_t)j] / 2;
                const F64x3 t = overlay::quaternion_rotate(rq, v);
                points[(size_t)j] = {c[0] + t[0], c[1] + t[1], c[2] + t[2]};
            }
            handles(points, f->active_part);
        }
    } else if (auto *f = node_as<n::Node_Force_Noise>(node)) {
        out.selected_part = f->active_part;
        own(f->transform.position, node_icon_name(node));
        // These handles follow the simulation domain, not the force's own position. The domain is
        // centred in x and y and starts at z = 0: for 4 x 4 x 6 they stand at (-2, 0, 3), (0, -2,
        // 3) and (0, 0, 6).
        if (shows_slice(f, active))
            handles({F64x3{-domain[0] / 2, 0, domain[2] / 2}, F64x3{0, -domain[1] / 2, domain[2] / 2}, F64x3{0, 0, domain[2]}},
                    f->active_part);
    } else if (auto *s = node_as<n::Node_Simulation>(node)) {
        out.selected_part = s->active_part;
        // The icon stands at the world origin, while the slice handles below are offset by the
        // node's position.
        own({0, 0, 0}, node_icon_name(node));
        if (shows_slice(s, active)) {
            const F64x3 &t = s->transform.position;
            handles({F64x3{t[0] - domain[0] / 2, t[1], t[2] + domain[2] / 2},
                     F64x3{t[0], t[1] - domain[1] / 2, t[2] + domain[2] / 2}, F64x3{t[0], t[1], t[2] + domain[2]}},
                    s->active_part);
        }
    }
}

void ui_viewport_primitive_icons(kui::Context *ui, n::Node_Camera *camera, const kui::Rect &rect) {
    if (!camera || !app.project || !app.project->graph) return;
    graph::Context *graph = app.project->graph;
    // Pushed before the simulation lookup, so the early return below has to pop it as well.
    kui::push_clip_rect(ui, rect, true, 0);
    auto *simulation = node_as<n::Node_Simulation>(graph::find_unique_node(graph, graph::type_id<n::Node_Simulation>()));
    if (!simulation) {
        kui::pop_clip_rect(ui);
        return;
    }
    const fs::Simulation_Context *sim = app.simulator ? &app.simulator->sim_ctx : nullptr;
    const bool show_icons = app.config.show_viewport_icons;
    const core::i32 height = ui->style.size(kui::Size_Id::Height);
    for (graph::Node *node : graph->nodes) {
        // The camera being looked through gets no icon in its own view.
        if (node == &camera->node) continue;
        // These types can have slice handles, which are shown even when the icons setting is off,
        // so they must get past the next test.
        const bool handle_types = graph::node_is<n::Node_Force_Noise>(node) || graph::node_is<n::Node_Force_Vector_Field>(node) ||
                                  graph::node_is<n::Node_Simulation>(node);
        if (!show_icons && !handle_types) continue;
        // All buttons share the label "##selector"; the node's pointer keeps those of different
        // nodes apart.
        kui::push_id_ptr(ui, node);
        const bool active = node->id == graph->active_node_id;
        // Reused from node to node to save allocations; node_icon_entries clears it first.
        thread_local Node_Icons icons;
        node_icon_entries(node, active, sim, &icons);
        for (size_t j = 0; j < icons.entries.size(); ++j) {
            const Icon_Entry &e = icons.entries[j];
            if (!e.position.present) continue;
            // Without the icons setting only the handles show.
            if (!show_icons && icons.primary[j]) continue;
            camera->node.vtable->update(&camera->node);
            // Points less than 0.1 in front of the camera are dropped before projection, which
            // keeps the perspective division away from zero and negative depths. Written as a
            // negated comparison, the test also drops NaN.
            const F64x3 near_plane = {camera->position[0] + 0.1 * camera->forward[0], camera->position[1] + 0.1 * camera->forward[1],
                                      camera->position[2] + 0.1 * camera->forward[2]};
            if (!(dot(sub(e.position.value, near_plane), camera->forward) > 0)) continue;
            const F64x2 s = project_to_viewport(simulation, e.position.value, camera, rect);
            if (!std::isfinite(s[0]) || !std::isfinite(s[1])) continue;
            // Clamped first, because converting a double outside the integer's range is undefined.
            // The icon is centred on the point: a height of 24 starts it 12 pixels to the left and
            // above.
            const core::i32 sx = (core::i32)std::clamp(s[0], -1e9, 1e9), sy = (core::i32)std::clamp(s[1], -1e9, 1e9), h = height / 2;
            kui::layout_push_rect(ui, {sx - h, sy - h, height, height});
            u64 flags = kui::Widget_Flags::No_Background | kui::Widget_Flags::Hand_Cursor;
            // The part already selected on the active node and the slice handles are drawn as
            // disabled buttons.
            if ((active && (i64)j == icons.selected_part) || (icons.has_handles && j >= 1)) flags |= kui::Widget_Flags::Disabled;
            if (kui::button(ui, "##selector", {}, flags) & kui::Interaction::Clicked) {
                // The icons of this node were built before the click, so its highlight changes on
                // the next call.
                graph->active_node_id = node->id;
                // Raises the node to the top of the graph's stacking order; one already there
                // leaves the counter alone.
                if (node->z_index != graph->top_z_index) node->z_index = ++graph->top_z_index;
            }
            // Reads the id and rect of the button just issued, so no other widget may come
            // between.
            kui::draw_widget_icon(ui, ui->last_id, ui->last_rect, e.name, 0);
        }
        kui::pop_id(ui);
    }
    kui::pop_clip_rect(ui);
}

}  // namespace main
