// The auxiliary gizmos of the target node in ctx->shape_manips: lights and camera, forces per
// placement, the visualisation grids with their arrow counts and buffer, and the simulation
// bounds. Elements keep their hover and drag state by index from frame to frame.
#include "fumoraxy2/viewport/viewport_internal.h"
#include "fumoraxy2/viewport/viewport_manip.h"

#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/simulation_context.h"
#include "fumoraxy2/simulator/simulator_render_diagnostics.h"
#include "gl/gl.h"
#include "graph/graph.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace main {

namespace n = nodes;
namespace fs = fumoraxy_simulator;
using overlay::Manip;
using overlay::Manip_Kind;

namespace {

constexpr f64 radians = std::numbers::pi / 180;
constexpr f64 to_degrees = 57.29577951308232;

// Quaternions here are stored as x, y, z, w, and the half angle goes into both terms: 90 degrees
// about axis 2 gives {0, 0, 0.7071, 0.7071}.
F64x4 axis_quaternion(int axis, f64 degrees) {
    F64x4 q{0, 0, 0, std::cos(degrees * radians / 2)};
    q[(size_t)axis] = std::sin(degrees * radians / 2);
    return q;
}

// Rotates each unit axis by q and stores the result as a column, so row k of column c sits at c *
// 4 + k. Elements 12 to 14, the translation column, stay zero: the elements carry their place in
// position, not in model.
overlay::Mat4d rotation_matrix(const F64x4 &q) {
    overlay::Mat4d m{};
    for (int c = 0; c < 3; ++c) {
        F64x3 e{0, 0, 0};
        e[(size_t)c] = 1;
        const F64x3 r = overlay::quaternion_rotate(q, e);
        for (int k = 0; k < 3; ++k) m[(size_t)(c * 4 + k)] = r[(size_t)k];
    }
    m[15] = 1;
    return m;
}

overlay::Mat4d identity() { return rotation_matrix({0, 0, 0, 1}); }

// The placements in a list that keeps its capacity from frame to frame.
const std::vector<Placed_Copy> &placed_copies(graph::Node *node) {
    // The returned reference points at this one list per thread, so the next call on the same
    // thread overwrites it. Use the result up before asking for the placements of another node.
    thread_local std::vector<Placed_Copy> out;
    collect_placed_copies(node, &out);
    return out;
}

// Passes the falloff as two uniform vectors, the start distance in scale and the end distance in
// scale_factor. A start of 2 and a distance of 3 give 2 and 5. With the type None both are zero,
// whatever distances the node still stores.
template <class F>
void set_falloff(Manip *m, const F *f) {
    const bool none = f->falloff_type == fs::Falloff_Type::None;
    const f64 start = none ? 0 : f->falloff_start, end = none ? 0 : f->falloff_start + f->falloff_distance;
    m->scale = {start, start, start};
    m->scale_factor = {end, end, end};
}

// Directional and spot lights: the source, the target and the light's direction.
template <class L>
void set_light(Manip *m, L *l, const F64x3 &source) {
    m->position = source;
    m->end_b = l->light_target_position;
    // Spot lights keep the target in end_b_copy as well. It has to be taken here, because the next
    // line may replace end_b with the source position.
    if constexpr (std::is_same_v<L, n::Node_Light_Spot>) m->end_b_copy = m->end_b;
    if ((i64)l->light_dir_definition == 0) m->end_b = m->position;  // Angles
    // The stored angles are the starting values; they are replaced by angles derived from the
    // source-to-target vector when light_dir_definition_prev is 1. The choice of end_b above
    // depends on light_dir_definition instead, so the two fields are read separately.
    f64 azimuth = l->light_azimuth, elevation = l->light_elevation;
    if ((i64)l->light_dir_definition_prev == 1) {  // Positions
        const F64x3 d = {l->light_target_position[0] - source[0], l->light_target_position[1] - source[1],
                         l->light_target_position[2] - source[2]};
        // A target straight along negative y, d = (0, -1, 0), gives azimuth 90 - 90 = 0 and
        // elevation 0. For d = (0, 0, -1) the elevation is 90, and the turn of elevation - 90
        // about axis 0 below becomes 0, so an unturned light points down the negative z axis.
        azimuth = -std::atan2(d[1], d[0]) * to_degrees - 90;
        elevation = -std::atan2(d[2], std::sqrt(d[0] * d[0] + d[1] * d[1])) * to_degrees;
    }
    m->orientation = overlay::quaternion_multiply(axis_quaternion(2, -azimuth), axis_quaternion(0, elevation - 90));
    m->attached_end = 1;
}

// The arrow count per axis of a box of extents e at `density` arrows per unit, in double from
// the single-precision inputs (zero stays zero); stored in the simulation context.
std::array<core::i32, 3> arrow_counts(const F64x3 &e, f64 density) {
    std::array<core::i32, 3> c{};
    for (int k = 0; k < 3; ++k) {
        // An extent of 2.5 at density 3 is 7.5 arrows, rounded up to 8. A density of 0 makes the
        // spacing infinite and the quotient 0, so the axis gets no arrows.
        const f64 v = std::ceil(e[(size_t)k] / (1.0 / density));
        // Non-finite and negative results become 0. The cap of 2.0e9 keeps the value inside the
        // range of a 32-bit integer, since converting a larger double would be undefined
        // behaviour.
        c[(size_t)k] = std::isfinite(v) && v > 0 ? (core::i32)std::min(v, 2.0e9) : 0;
    }
    return c;
}

// Whether the arrow buffer holds `count` arrows, made so when it did not.
bool resize_vector_grid_buffer(fs::Context *simulator, i64 count, GLenum usage) {
    // The size is kept as two entries per arrow, so 500 arrows match a stored size of 1000. Any
    // other stored size, larger or smaller, goes through size_vector_grid_buffer, and its result
    // is the answer.
    return count * 2 == simulator->sim_ctx.ssbo_vector_grid_size || fs::size_vector_grid_buffer(simulator, count, usage);
}

// The grid fields of a visualisation element from the node's visual settings, for a box of
// extents e; sizes the arrow buffer. Where the buffer cannot hold the grid's arrows, the element
// draws none (a density of 0 is a grid of no cells).
template <class T>
void set_grid(Manip *m, T *t, fs::Context *simulator, const F64x3 &e, GLenum usage) {
    fs::Simulation_Context *sim = &simulator->sim_ctx;
    const bool two_d = t->visual_mode == fs::Vector_Grid_Vis_Mode::_2D_Grid;
    // Flat grids are packed more densely: a setting of 4 stays 4 in a volume and becomes 15 in a
    // 2D grid. The same density goes into the element and into arrow_counts, so that the drawn
    // cells and the buffer agree.
    const f64 density = (f64)sim->vector_grid_density * (two_d ? 3.75 : 1.0);
    m->scale = e;
    m->scale_factor = {density, t->visual_min_size, t->visual_size};
    m->two_d = two_d ? 1 : 0;
    m->line_arrows = t->visual_arrow_type == fs::Vector_Grid_Vis_Arrow_Type::Line ? 1 : 0;
    m->heatmap = t->visual_heatmap;
    m->values = {t->visual_offset_x, t->visual_offset_y, t->visual_offset_z};
    m->angle = t->visual_arrow_thiccness;
    // An axis or colour value above 2 is not copied, so the element keeps the one it already
    // holds.
    if ((i64)t->visual_axis <= 2) m->slice_axis = (i64)t->visual_axis;
    if ((i64)t->visual_arrow_color <= 2) m->arrow_color = (i64)t->visual_arrow_color;
    m->grid_handle = sim->vector_grid_render_handle;
    // This writes to the simulation context that all grids share, so the last grid set up in a
    // frame decides the stored size.
    sim->vector_grid_size = arrow_counts(e, density);
    // The count reads both vector_grid_size and m->slice_axis, so this call has to come after the
    // two assignments above.
    if (!resize_vector_grid_buffer(simulator, fs::vector_grid_arrow_count(sim->vector_grid_size, two_d, m->slice_axis),
                                   usage))
        m->scale_factor[0] = 0;
}

// A grid over the simulation domain.
template <class T>
void add_domain_grid(overlay::Context *ctx, T *t, fs::Context *simulator, Manip_Kind kind, f64 arrow_length,
                     bool max_index) {
    // The grid follows the placement elements (none for the grid-only kinds).
    const size_t i = ctx->shape_manips.size();
    // Appends exactly one element. The caller must have set the list's length for this frame
    // first; otherwise last frame's grid would still be counted in i and the list would grow by
    // one each frame.
    resize_manips(&ctx->shape_manips, i + 1);
    Manip &m = ctx->shape_manips[i];
    m.kind = kind;
    // Without a simulator the element exists with its kind alone; extents, position and grid
    // settings are not updated.
    if (!simulator) return;
    const fs::Simulation_Context *sim = &simulator->sim_ctx;
    F64x3 e{};
    for (int k = 0; k < 3; ++k) {
        // The extents are voxel count times voxel size, and the centre is half of that minus the
        // zero position. For 128 voxels of 0.25 the extent is 32; a zero position of 16 puts the
        // centre at 0, and one of 0 puts it at 16. The centre is rounded to single precision
        // before it is stored.
        e[(size_t)k] = (f64)sim->num_voxels[(size_t)k] * (f64)sim->voxel_size;
        m.position[(size_t)k] = (f64)(core::f32)(e[(size_t)k] / 2 - sim->zero_position_in_units[(size_t)k]);
    }
    m.model = identity();
    set_grid(&m, t, simulator, e, GL_DYNAMIC_DRAW);
    m.arrow_length = arrow_length;
    // A grid_index of -1 stands for no index; the kinds that pass max_index take it from the
    // simulation context instead.
    m.grid_index = max_index ? sim->vector_grid_max_index : -1;
}

template <class F>
void add_force_shapes(overlay::Context *ctx, graph::Node *node, F *f, Manip_Kind kind) {
    // One element per placement, so a force that feeds nothing leaves the list empty. This call
    // sets the list's length outright, which is why a domain grid may be added only after it.
    const std::vector<Placed_Copy> &placed = placed_copies(node);
    resize_manips(&ctx->shape_manips, placed.size());
    for (size_t i = 0; i < placed.size(); ++i) {
        Manip &m = ctx->shape_manips[i];
        m.kind = kind;
        m.position = placed[i].position;
        set_falloff(&m, f);
        // A point force is described by its position and falloff alone, so it skips the model
        // matrix and the type-specific fields below.
        if (kind == Manip_Kind::Point_Force) continue;
        m.model = rotation_matrix(placed[i].orientation);
        if constexpr (std::is_same_v<F, n::Node_Force_Line>) {
            // The line's scale is the unit scale of its type, so the model is the rotation.
            const f64 s = f->push_strength >= 0 ? 1 : -1;
            // The sign of the push strength is carried by the length: a segment of 3 with a push
            // of -2 is stored as -3. The floor of 0.01 keeps a zero-length segment from losing
            // that sign, and a line without a segment is drawn 50 units long.
            m.arrow_length = (f->use_segment ? std::max(f->segment_length, 0.01) : 50.0) * s;
            const F64x3 along = overlay::quaternion_rotate(placed[i].orientation, {0, 0, s});
            // For line forces drag_delta is not a drag distance but a point one unit from the
            // position along the turned z axis, on the side the push goes to.
            m.drag_delta = {m.position[0] + along[0], m.position[1] + along[1], m.position[2] + along[2]};
            m.values[0] = f->twist_strength;
            // The heatmap flag is reused here to mark a line that has no segment.
            m.heatmap = !f->use_segment;
        }
        if constexpr (std::is_same_v<F, n::Node_Force_Toroidal>) {
            // Replaces the middle component, which set_falloff filled with the falloff end, so it
            // must run after that call. Components 0 and 2 still hold the end distance.
            m.scale_factor[1] = f->radius;
            // Strengths are limited to the range -2 to 2 and non-finite ones become 0. Twist also
            // changes sign, so a twist of 3 arrives as -2.
            auto clamp2 = [](f64 v) { return std::isfinite(v) ? std::clamp(v, -2.0, 2.0) : 0.0; };
            m.values = {clamp2(f->push_strength), clamp2(f->repel_strength), clamp2(-f->twist_strength)};
        }
    }
}

void add_vector_fields(overlay::Context *ctx, n::Node_Force_Vector_Field *f, fs::Context *simulator) {
    const std::vector<Placed_Copy> &placed = placed_copies(&f->node);
    resize_manips(&ctx->shape_manips, placed.size());
    for (size_t i = 0; i < placed.size(); ++i) {
        Manip &m = ctx->shape_manips[i];
        m.kind = Manip_Kind::Vector_Field;
        m.position = placed[i].position;
        m.model = rotation_matrix(placed[i].orientation);
        // The box depends only on the node, so each placement computes the same grid size and they
        // can share the one arrow buffer.
        const F64x3 box = {f->size[0] * f->scale, f->size[1] * f->scale, f->size[2] * f->scale};
        if (simulator) set_grid(&m, f, simulator, box, GL_STATIC_DRAW);
        // set_grid stores the same box, but it is skipped when there is no simulator; this line
        // gives the element its size in that case too.
        m.scale = box;
        m.arrow_length = f->max_magnitude;
        m.grid_index = -1;
    }
}

void add_bounds(overlay::Context *ctx, const fs::Simulation_Context *sim) {
    // Like the domain grid, the bounds go behind whatever the list already holds, so this must run
    // after the target node's elements have been set up.
    const size_t i = ctx->shape_manips.size();
    resize_manips(&ctx->shape_manips, i + 1);
    Manip &m = ctx->shape_manips[i];
    m.kind = Manip_Kind::Simulation_Bounds;
    if (!sim) return;
    for (int k = 0; k < 3; ++k) {
        // scale holds the full extents, not half of them, and position is the centre of the box,
        // found the same way as in add_domain_grid.
        m.scale[(size_t)k] = (f64)sim->num_voxels[(size_t)k] * (f64)sim->voxel_size;
        m.position[(size_t)k] = (f64)(core::f32)(m.scale[(size_t)k] / 2 - sim->zero_position_in_units[(size_t)k]);
    }
}

// Sums magnitudes so that strengths of opposite sign do not cancel: 2, -1 and 0.5 give 3.5 * 1.5 =
// 5.25. The result serves as the arrow length of the line and toroidal force grids.
template <class F>
f64 strength_sum(const F *f) {
    return (std::abs(f->push_strength) + std::abs(f->twist_strength) + std::abs(f->repel_strength)) * 1.5;
}

bool usable(const graph::Node *node) { return node->on && !node->disabled; }

// Whether a pin that the first output's links resolve to belongs to a particle emitter that is on.
bool feeds_particles_emitter(graph::Node *node) {
    if (node->outputs.empty()) return false;
    thread_local std::vector<graph::Pin *> pins;
    // collect_resolved_pins appends to the list, so pins left from an earlier call have to go
    // before the loop.
    pins.clear();
    for (graph::Pin *linked : node->outputs[0]->links) graph::collect_resolved_pins(&pins, linked);
    return std::any_of(pins.begin(), pins.end(), [](graph::Pin *p) {
        return p && p->parent && p->parent->on && graph::node_is<n::Node_Particles_Emitter>(p->parent);
    });
}

// The outlines of the primitive shapes on the emitter's first input, where this emitter places them.
void add_emitter_shapes(overlay::Context *ctx, graph::Node *emitter) {
    // Emptying the list first means the early return below leaves no outlines from the previous
    // frame.
    resize_manips(&ctx->shape_manips, 0);
    if (!usable(emitter) || emitter->inputs.empty()) return;
    const std::vector<graph::Pin *> pins = n::collect_connected_pins(emitter->inputs[0]);
    size_t shapes = 0;
    // The first pass only counts the shapes, so that the list has its length before it is filled;
    // with a target given, setup_shape_manip grows the list but never shortens it.
    for (graph::Pin *p : pins)
        if (p && p->parent && p->parent->on && graph::node_is<n::Node_Shape_Primitive>(p->parent)) ++shapes;
    resize_manips(&ctx->shape_manips, shapes);
    i64 index = 0;
    for (graph::Pin *p : pins)
        if (p && p->parent && p->parent->on)
            if (auto *shape = node_as<n::Node_Shape_Primitive>(p->parent))
                index += setup_shape_manip(ctx, shape, emitter, index);
}

void build_for_target(overlay::Context *ctx, graph::Node *node, fs::Context *simulator) {
    // Cuts or grows the list to a single element and hands it out. Fields that a branch does not
    // assign keep what the element held before.
    auto one = [ctx](Manip_Kind kind) -> Manip & {
        resize_manips(&ctx->shape_manips, 1);
        ctx->shape_manips[0].kind = kind;
        return ctx->shape_manips[0];
    };
    if (auto *l = node_as<n::Node_Light_Point>(node)) {
        Manip &m = one(Manip_Kind::Point_Light);
        m.position = l->light_position;
        m.scale = {l->light_bulb_size, l->light_bulb_size, l->light_bulb_size};
    } else if (auto *l = node_as<n::Node_Light_Ambient>(node)) {
        one(Manip_Kind::Ambient_Light).position = l->ambient_position;
    } else if (auto *l = node_as<n::Node_Light_Directional>(node)) {
        set_light(&one(Manip_Kind::Directional_Light), l, l->light_source_position);
    } else if (auto *l = node_as<n::Node_Light_Spot>(node)) {
        Manip &m = one(Manip_Kind::Spot_Light);
        set_light(&m, l, l->light_position);
        m.values[0] = l->light_cone_angle * radians;
    } else if (auto *c = node_as<n::Node_Camera>(node)) {
        Manip &m = one(Manip_Kind::Camera);
        m.position = c->position;
        // The second end is the point at the camera's distance along its forward vector: position
        // (0, 0, 5), forward (0, 1, 0) and distance 10 give (0, 10, 5).
        m.end_b = {c->position[0] + c->distance * c->forward[0], c->position[1] + c->distance * c->forward[1],
                   c->position[2] + c->distance * c->forward[2]};
        m.end_b_copy = m.end_b;
        m.values[0] = c->field_of_view * radians;
        m.orientation = overlay::quaternion_multiply(axis_quaternion(2, c->yaw), axis_quaternion(0, c->pitch));
    } else if (auto *f = node_as<n::Node_Force_Point>(node)) {
        add_force_shapes(ctx, node, f, Manip_Kind::Point_Force);
        // The placements come first, since add_force_shapes sets the whole list's length and would
        // cut off a grid added before it. Arrow length here follows the repel strength alone.
        if (f->visual_enable) add_domain_grid(ctx, f, simulator, Manip_Kind::Point_Force_Grid, std::abs(f->repel_strength) * 1.5, false);
    } else if (auto *f = node_as<n::Node_Force_Line>(node)) {
        add_force_shapes(ctx, node, f, Manip_Kind::Line_Force);
        if (f->visual_enable) add_domain_grid(ctx, f, simulator, Manip_Kind::Line_Force_Grid, strength_sum(f), false);
    } else if (auto *f = node_as<n::Node_Force_Toroidal>(node)) {
        add_force_shapes(ctx, node, f, Manip_Kind::Toroidal_Force);
        if (f->visual_enable) add_domain_grid(ctx, f, simulator, Manip_Kind::Toroidal_Force_Grid, strength_sum(f), false);
    } else if (auto *f = node_as<n::Node_Force_Vector_Field>(node)) {
        // With the visualisation switched off nothing is added afterwards, so this is what clears
        // the elements of the previous frame.
        resize_manips(&ctx->shape_manips, 0);
        if (f->visual_enable) add_vector_fields(ctx, f, simulator);
    } else if (auto *f = node_as<n::Node_Force_Noise>(node)) {
        resize_manips(&ctx->shape_manips, 0);
        // Takes the largest bias component by magnitude: a bias of (0.5, -2, 1) with amplitude 1
        // gives an arrow length of (2 + 1) * 1.5 = 4.5.
        const f64 bias = std::max({std::abs(f->bias[0]), std::abs(f->bias[1]), std::abs(f->bias[2])});
        if (f->visual_enable) add_domain_grid(ctx, f, simulator, Manip_Kind::Noise_Grid, (bias + f->amplitude) * 1.5, false);
    } else if (auto *f = node_as<n::Node_Force_Vorticles>(node)) {
        resize_manips(&ctx->shape_manips, 0);
        if (f->visual_enable) add_domain_grid(ctx, f, simulator, Manip_Kind::Vorticles_Grid, 10.0, true);
    } else if (auto *s = node_as<n::Node_Simulation>(node)) {
        resize_manips(&ctx->shape_manips, 0);
        if (s->visual_enable) add_domain_grid(ctx, s, simulator, Manip_Kind::Simulation_Grid, 10.0, true);
    } else if (auto *shape = node_as<n::Node_Shape_Primitive>(node)) {
        // A null target asks for the outline at each place the shape reaches, and
        // setup_shape_manip then sizes the list itself.
        if (usable(node) && feeds_particles_emitter(node))
            setup_shape_manip(ctx, shape, nullptr, 0);
        else
            resize_manips(&ctx->shape_manips, 0);
    } else if (graph::node_is<n::Node_Particles_Emitter>(node)) {
        add_emitter_shapes(ctx, node);
    } else {
        resize_manips(&ctx->shape_manips, 0);
    }
}

}  // namespace

// Writes one outline record per path from the shape to where it is used, starting at index first,
// and returns how many it wrote. With a null target the list is cut to exactly that number, so
// first must be 0 in that case.
i64 setup_shape_manip(overlay::Context *ctx, n::Node_Shape_Primitive *shape, graph::Node *target, i64 first) {
    using P = fs::Primitive_Emit_Type;
    const F64x3 shape_position = shape->transform.position;
    const F64x4 shape_rotation = euler_degrees_to_quaternion_f64(shape->transform.rotation);
    thread_local std::vector<Optional_F64x3> positions, rotations;
    positions.clear();
    rotations.clear();
    // The collector appends to both lists in step, so entry i of one belongs to entry i of the
    // other. It leaves out the shape's own transform, which is applied in the loop below.
    collect_downstream_transforms(&shape->node, &positions, &rotations, target, true);
    const size_t n = positions.size();
    if (!target) resize_manips(&ctx->shape_manips, n);
    // The caller sizes the list by shapes; a shape reaching the emitter along several paths
    // needs one record per path.
    else if (ctx->shape_manips.size() < (size_t)first + n) resize_manips(&ctx->shape_manips, (size_t)first + n);

    // Outlines are drawn this much outside the shape so that they do not coincide with its
    // surface.
    constexpr f64 margin = 0.05;
    auto all = [](f64 v) { return F64x3{v, v, v}; };
    auto plus = [](const F64x3 &v, f64 k, f64 add) { return F64x3{v[0] * k + add, v[1] * k + add, v[2] * k + add}; };
    for (size_t i = 0; i < n; ++i) {
        Manip &m = ctx->shape_manips[(size_t)first + i];
        const F64x4 qi = euler_degrees_to_quaternion_f64(rotations[i].value);
        // The shape's own position is turned by the placement's rotation before it is added, and
        // its own rotation is multiplied in on the right below, so the shape sits inside the
        // placement's frame.
        const F64x3 t = overlay::quaternion_rotate(qi, shape_position);
        const F64x3 &pi = positions[i].value;
        m.kind = Manip_Kind::Shape;
        m.position = {pi[0] + t[0], pi[1] + t[1], pi[2] + t[2]};
        m.model = rotation_matrix(overlay::quaternion_multiply(qi, shape_rotation));
        // For shape elements two_d carries the number of the primitive type, not a flag. It tells
        // a reader how scale, scale_factor and drag_delta are to be understood.
        m.two_d = (i64)shape->type;
        // A case assigns only the fields its shape uses. The others keep older values, so they
        // mean nothing for that type.
        switch (shape->type) {
        case P::Sphere: m.scale = all(shape->sphere_radius + margin); break;
        // Boxes are stored as full edge lengths and passed as half extents: an edge of 2 becomes 2
        // * 0.5 + 0.05 = 1.05.
        case P::Box: m.scale = plus(shape->box_size, 0.5, margin); break;
        case P::Rounded_Box:
            m.scale = plus(shape->rounded_box_size, 0.5, margin);
            m.scale_factor = all(shape->rounded_box_bevel);
            break;
        case P::Capsule:
            // capsule_length holds the radius and capsule_radius the length of the segment.
            m.scale = {shape->capsule_length + margin, shape->capsule_length + margin, shape->capsule_radius * 0.5 + margin};
            break;
        case P::Torus:
            // The scale reaches the outermost edge of the ring, while scale_factor holds the two
            // radii apart. An outer radius of 2 and an inner one of 0.5 give a scale of 2.5 and
            // factors 2 and 0.525.
            m.scale = all(shape->torus_inner_radius + shape->torus_outer_radius);
            m.scale_factor[0] = shape->torus_outer_radius;
            m.scale_factor[1] = shape->torus_inner_radius + 0.025;
            break;
        case P::Cylinder:
            // The height goes in whole, unlike the box edges: a height of 1 becomes 1.05.
            m.scale = {shape->cylinder_radius + margin, shape->cylinder_radius + margin, shape->cylinder_height + margin};
            break;
        case P::Rounded_Cylinder:
            m.scale = {shape->rounded_cylinder_radius + margin, shape->rounded_cylinder_radius + margin,
                       shape->rounded_cylinder_height + margin};
            m.scale_factor = all(shape->rounded_cylinder_bevel);
            break;
        case P::Tube:
            m.scale = {shape->tube_radius + margin, shape->tube_radius + margin, shape->tube_height + margin};
            m.scale_factor = all(shape->tube_thickness + margin);
            break;
        case P::Cone:
            // The first radius goes into scale and the second into scale_factor, so the two ends
            // of the cone can differ.
            m.scale = {shape->cone_radius_one + margin, shape->cone_radius_one + margin, shape->cone_height + margin};
            m.scale_factor = all(shape->cone_radius_two + margin);
            break;
        case P::Rounded_Cone:
            m.scale = {shape->rounded_cone_radius_one + margin, shape->rounded_cone_radius_one + margin,
                       shape->rounded_cone_height + margin};
            m.scale_factor = all(shape->rounded_cone_radius_two + margin);
            break;
        case P::Ellipsoid: m.scale = plus(shape->ellipsoid_radius, 1, margin); break;
        case P::Hemisphere: m.scale = all(shape->hemisphere_radius + margin); break;
        case P::Spiral:
            m.scale = {1, 1, 1};
            m.scale_factor = all(shape->spiral_pinching);
            // The spiral needs more numbers than the other shapes, so its radius, revolutions and
            // height travel in drag_delta and scale stays at 1.
            m.drag_delta = {shape->spiral_radius + margin, shape->spiral_revolutions, shape->spiral_height + margin};
            break;
        default: break;
        }
    }
    return (i64)n;
}

// The usage hint matters only when the buffer is actually resized; a buffer that already fits is
// left alone.
bool ensure_vector_grid_buffer(fs::Context *simulator, i64 count) {
    return resize_vector_grid_buffer(simulator, count, GL_DYNAMIC_DRAW);
}

void generate_manip_specific(overlay::Context *ctx, fs::Context *simulator, graph::Context *graph, kui::Context *) {
    // Every case sets the list's length to what it needs; kept elements keep their state.
    if (graph::Node *node = get_manipulator_target_node(graph))
        build_for_target(ctx, node, simulator);
    else
        resize_manips(&ctx->shape_manips, 0);
    // Runs last because the bounds are appended. Both branches above have reset the list by then,
    // so the bounds do not pile up from frame to frame.
    if (app.project && app.project->settings.show_bbox) add_bounds(ctx, simulator ? &simulator->sim_ctx : nullptr);
}

}  // namespace main
