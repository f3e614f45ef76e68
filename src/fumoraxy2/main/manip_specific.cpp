// The auxiliary gizmos of the target node in ctx->shape_manips: lights and camera, forces per
// placement, the visualisation grids with their arrow counts and buffer, and the simulation
// bounds. Elements keep their hover and drag state by index from frame to frame.
#include "fumoraxy2/main/viewport_manip.h"

#include "fumoraxy2/app_state.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project.h"
#include "fumoraxy2/simulator/simulation_context.h"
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

// Gives null both for a null node and for a node of another type, so the chain in build_for_target
// can test one type after another without checking the node first.
template <class T>
T *as(graph::Node *node) {
    return node && graph::node_is<T>(node) ? graph::node_cast<T>(node) : nullptr;
}

F64x4 quaternion_of_degrees(const F64x3 &e) { return euler_to_quaternion(e[0] * radians, e[1] * radians, e[2] * radians); }
// The half angle goes into the sine and cosine, as a unit quaternion needs; components are ordered
// x, y, z, w, so axis must be 0 to 2. For example, 90 degrees about axis 2 gives about {0, 0,
// 0.707, 0.707}.
F64x4 axis_quaternion(int axis, f64 degrees) {
    F64x4 q{0, 0, 0, std::cos(degrees * radians / 2)};
    q[(size_t)axis] = std::sin(degrees * radians / 2);
    return q;
}

// Column c of the result is the unit vector c turned by q, stored column by column (element c * 4
// + k). The translation part stays zero, because the gizmo's place is kept apart in
// Manip::position.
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

// One placement of a placed node: where its gizmo stands and how it is turned.
struct Placed {
    F64x3 position{};
    F64x4 rotation{0, 0, 0, 1};  // placement rotation times the node's own
};

// Combines each placement with the node's own position and rotation. capacity is just a
// reservation hint: callers pass the list's current length, usually close to the new count. The
// positions and rotations collected belong together by index.
std::vector<Placed> placed_copies(graph::Node *node, size_t capacity) {
    const F64x3 p = get_node_position(node).value;
    const Optional_F64x3 r = get_node_rotation(node);
    const F64x4 qn = r.present ? quaternion_of_degrees(r.value) : F64x4{0, 0, 0, 1};
    std::vector<Optional_F64x3> positions, rotations;
    positions.reserve(capacity);
    rotations.reserve(capacity);
    collect_node_placements(node, &positions, &rotations, nullptr, false);
    std::vector<Placed> out(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        const F64x4 qi = quaternion_of_degrees(rotations[i].value);
        // The node's own position is an offset within the placement, so it is turned before it is
        // added. With a placement at (10, 0, 0) turned 180 degrees about z and a node position of
        // (1, 0, 0), the gizmo stands at (9, 0, 0).
        const F64x3 t = overlay::quaternion_rotate(qi, p);
        out[i] = {{positions[i].value[0] + t[0], positions[i].value[1] + t[1], positions[i].value[2] + t[2]},
                  overlay::quaternion_multiply(qi, qn)};
    }
    return out;
}

template <class F>
void set_falloff(Manip *m, const F *f) {
    // Stores where the falloff starts in scale and where it ends in scale_factor, the same on all
    // three axes. A start of 2 with a distance of 3 gives 2 and 5; type None makes both zero,
    // whatever the node's fields still hold.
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
    // Taken before the next line can overwrite end_b, so a spot light's copy still holds the
    // target when the direction is given by angles.
    if constexpr (std::is_same_v<L, n::Node_Light_Spot>) m->end_b_copy = m->end_b;
    if ((i64)l->light_dir_definition == 0) m->end_b = m->position;  // Angles
    f64 azimuth = l->light_azimuth, elevation = l->light_elevation;
    // This tests light_dir_definition_prev, while the end point above follows
    // light_dir_definition, so the two can disagree while the setting changes. In this case the
    // node's angle fields are ignored and both angles come from the line between source and
    // target.
    if ((i64)l->light_dir_definition_prev == 1) {  // Positions
        const F64x3 d = {l->light_target_position[0] - source[0], l->light_target_position[1] - source[1],
                         l->light_target_position[2] - source[2]};
        // A source straight above its target, d = (0, 0, -10), gives azimuth -90 and elevation 90.
        // The next product then has no tilt, as elevation - 90 is 0.
        azimuth = -std::atan2(d[1], d[0]) * to_degrees - 90;
        elevation = -std::atan2(d[2], std::sqrt(d[0] * d[0] + d[1] * d[1])) * to_degrees;
    }
    // The tilt about x is applied first, then the turn about z; swapping the factors would tilt
    // about an axis that is already turned.
    m->orientation = overlay::quaternion_multiply(axis_quaternion(2, -azimuth), axis_quaternion(0, elevation - 90));
    m->attached_end = 1;
}

// The arrow count per axis of a box of extents e at `density` arrows per unit, in double from
// the single-precision inputs (zero stays zero); stored in the simulation context.
std::array<core::i32, 3> arrow_counts(const F64x3 &e, f64 density) {
    std::array<core::i32, 3> c{};
    for (int k = 0; k < 3; ++k) {
        // An extent of 2.6 at density 4 gives 10.4, rounded up to 11 arrows. A density of zero
        // makes the spacing infinite and the count 0.
        const f64 v = std::ceil(e[(size_t)k] / (1.0 / density));
        // NaN, infinite and negative results become 0, and the cap of 2e9 keeps the cast within 32
        // bits.
        c[(size_t)k] = std::isfinite(v) && v > 0 ? (core::i32)std::min(v, 2.0e9) : 0;
    }
    return c;
}

// A 2D grid leaves out the count along its slice axis. Counts of {10, 20, 5} make 1000 arrows in
// 3D, 100 for axis 0 and 200 for axis 2. The leading cast makes the products 64-bit; without it
// they would overflow in 32 bits.
i64 arrow_count(const std::array<core::i32, 3> &c, bool two_d, i64 axis) {
    if (!two_d) return (i64)c[0] * c[1] * c[2];
    switch (axis) {
    case 0: return (i64)c[1] * c[2];
    case 1: return (i64)c[0] * c[2];
    default: return (i64)c[0] * c[1];
    }
}

// count is in arrows of 32 bytes, while ssbo_vector_grid_size holds twice that number. An
// unchanged count returns early, which keeps the buffer's contents and also its old usage hint,
// even if usage differs.
void resize_vector_grid_buffer(fs::Simulation_Context *sim, i64 count, GLenum usage) {
    if (count * 2 == sim->ssbo_vector_grid_size) return;
    if (sim->ssbo_vector_grid) {
        gl::api.BindBuffer(GL_SHADER_STORAGE_BUFFER, sim->ssbo_vector_grid);
        gl::api.BufferData(GL_SHADER_STORAGE_BUFFER, (GLsizeiptr)(count * 32), nullptr, usage);
        const GLuint zero = 0;
        // BufferData with a null pointer leaves the new storage undefined, so it is filled with
        // zeros here. The buffer stays bound afterwards.
        gl::api.ClearBufferData(GL_SHADER_STORAGE_BUFFER, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    }
    sim->ssbo_vector_grid_size = count * 2;
}

// The grid fields of a visualisation element from the node's visual settings, for a box of
// extents e; sizes the arrow buffer.
template <class T>
void set_grid(Manip *m, T *t, fs::Simulation_Context *sim, const F64x3 &e, GLenum usage) {
    // Slices get a density 3.75 times higher than volumes, so a base density of 2 becomes 7.5. In
    // 3D, a box of {4, 4, 2} at density 2 gives counts of {8, 8, 4}: 256 arrows, or 8192 bytes.
    const bool two_d = t->visual_mode == fs::Vector_Grid_Vis_Mode::_2D_Grid;
    const f64 density = (f64)sim->vector_grid_density * (two_d ? 3.75 : 1.0);
    m->scale = e;
    // For grids scale_factor packs density, smallest size and size, unlike the falloff end that
    // set_falloff puts there.
    m->scale_factor = {density, t->visual_min_size, t->visual_size};
    m->two_d = two_d ? 1 : 0;
    m->line_arrows = t->visual_arrow_type == fs::Vector_Grid_Vis_Arrow_Type::Line ? 1 : 0;
    m->heatmap = t->visual_heatmap;
    m->values = {t->visual_offset_x, t->visual_offset_y, t->visual_offset_z};
    m->angle = t->visual_arrow_thiccness;
    // A value above 2 leaves the element's earlier axis in place. The axis must be settled before
    // the last line of this function, which uses it to count the arrows of a slice.
    if ((i64)t->visual_axis <= 2) m->slice_axis = (i64)t->visual_axis;
    if ((i64)t->visual_arrow_color <= 2) m->arrow_color = (i64)t->visual_arrow_color;
    m->grid_handle = sim->vector_grid_render_handle;
    // The counts and the buffer belong to the simulation context, not to the element, so the last
    // grid set up decides them.
    sim->vector_grid_size = arrow_counts(e, density);
    resize_vector_grid_buffer(sim, arrow_count(sim->vector_grid_size, two_d, m->slice_axis), usage);
}

// A grid over the simulation domain.
template <class T>
void add_domain_grid(overlay::Context *ctx, T *t, fs::Simulation_Context *sim, Manip_Kind kind, f64 arrow_length,
                     bool max_index) {
    // The grid follows the placement elements (none for the grid-only kinds).
    const size_t i = ctx->shape_manips.size();
    // Appends one element, and the reference is taken after the resize because growing the list
    // may move its elements. The caller must have set the list's length first: add_force_shapes
    // would cut this element off again if it ran later.
    resize_manips(&ctx->shape_manips, i + 1);
    Manip &m = ctx->shape_manips[i];
    m.kind = kind;
    if (!sim) return;
    F64x3 e{};
    for (int k = 0; k < 3; ++k) {
        e[(size_t)k] = (f64)sim->num_voxels[(size_t)k] * (f64)sim->voxel_size;
        // The box's low corner lies at minus the zero position, so its centre is half the extent
        // minus that. 128 voxels of 0.5 make an extent of 64; with a zero position of 32 the
        // centre is 0. add_bounds computes and rounds in the same way, so grid and bounds
        // coincide.
        m.position[(size_t)k] = (f64)(core::f32)(e[(size_t)k] / 2 - sim->zero_position_in_units[(size_t)k]);
    }
    m.model = identity();
    set_grid(&m, t, sim, e, GL_DYNAMIC_DRAW);
    m.arrow_length = arrow_length;
    m.grid_index = max_index ? sim->vector_grid_max_index : -1;
}

template <class F>
void add_force_shapes(overlay::Context *ctx, graph::Node *node, F *f, Manip_Kind kind) {
    // Reads the old list length before the next line changes it.
    const std::vector<Placed> placed = placed_copies(node, ctx->shape_manips.size());
    resize_manips(&ctx->shape_manips, placed.size());
    for (size_t i = 0; i < placed.size(); ++i) {
        Manip &m = ctx->shape_manips[i];
        m.kind = kind;
        m.position = placed[i].position;
        set_falloff(&m, f);
        // A point force looks the same from every side, so its placement's rotation is not used
        // and model is not written.
        if (kind == Manip_Kind::Point_Force) continue;
        m.model = rotation_matrix(placed[i].rotation);
        if constexpr (std::is_same_v<F, n::Node_Force_Line>) {
            // The line's scale is the unit scale of its type, so the model is the rotation.
            const f64 s = f->push_strength >= 0 ? 1 : -1;
            // The sign of the push is carried in the length: a segment of 2 with a push of -3
            // gives -2. Segments shorter than 0.01 are raised to it, a line without a segment gets
            // 50, and a push of zero counts as positive.
            m.arrow_length = (f->use_segment ? std::max(f->segment_length, 0.01) : 50.0) * s;
            const F64x3 along = overlay::quaternion_rotate(placed[i].rotation, {0, 0, s});
            // An absolute point one unit from the gizmo along the line's turned z axis, on the
            // side the push points to, and not an offset.
            m.drag_delta = {m.position[0] + along[0], m.position[1] + along[1], m.position[2] + along[2]};
            m.values[0] = f->twist_strength;
            // For line forces this field marks a line without a segment rather than a heatmap.
            m.heatmap = !f->use_segment;
        }
        if constexpr (std::is_same_v<F, n::Node_Force_Toroidal>) {
            // Replaces the middle component of the falloff end, so it has to come after
            // set_falloff.
            m.scale_factor[1] = f->radius;
            // Infinities and NaN become 0 instead of a limit; std::clamp alone would let NaN
            // through.
            auto clamp2 = [](f64 v) { return std::isfinite(v) ? std::clamp(v, -2.0, 2.0) : 0.0; };
            m.values = {clamp2(f->push_strength), clamp2(f->repel_strength), clamp2(-f->twist_strength)};
        }
    }
}

void add_vector_fields(overlay::Context *ctx, n::Node_Force_Vector_Field *f, fs::Simulation_Context *sim) {
    const std::vector<Placed> placed = placed_copies(&f->node, ctx->shape_manips.size());
    resize_manips(&ctx->shape_manips, placed.size());
    for (size_t i = 0; i < placed.size(); ++i) {
        Manip &m = ctx->shape_manips[i];
        m.kind = Manip_Kind::Vector_Field;
        m.position = placed[i].position;
        m.model = rotation_matrix(placed[i].rotation);
        const F64x3 box = {f->size[0] * f->scale, f->size[1] * f->scale, f->size[2] * f->scale};
        // Placements share the simulation's one buffer and have the same box, so a repeated count
        // does not reallocate it.
        if (sim) set_grid(&m, f, sim, box, GL_STATIC_DRAW);
        // set_grid already stores the box, but it is skipped without a simulation; this line gives
        // the element its extents in both cases.
        m.scale = box;
        m.arrow_length = f->max_magnitude;
        m.grid_index = -1;
    }
}

void add_bounds(overlay::Context *ctx, const fs::Simulation_Context *sim) {
    const size_t i = ctx->shape_manips.size();
    resize_manips(&ctx->shape_manips, i + 1);
    Manip &m = ctx->shape_manips[i];
    m.kind = Manip_Kind::Simulation_Bounds;
    if (!sim) return;
    for (int k = 0; k < 3; ++k) {
        m.scale[(size_t)k] = (f64)sim->num_voxels[(size_t)k] * (f64)sim->voxel_size;
        m.position[(size_t)k] = (f64)(core::f32)(m.scale[(size_t)k] / 2 - sim->zero_position_in_units[(size_t)k]);
    }
}

template <class F>
f64 strength_sum(const F *f) {
    // Absolute values keep strengths of opposite sign from cancelling: push 1, twist -2 and repel
    // 1 give 6. The result becomes the grid's arrow_length.
    return (std::abs(f->push_strength) + std::abs(f->twist_strength) + std::abs(f->repel_strength)) * 1.5;
}

void build_for_target(overlay::Context *ctx, graph::Node *node, fs::Simulation_Context *sim) {
    // Cuts or grows the list to a single element. The returned reference holds until the list is
    // next resized, so these cases must fill it in before anything is appended.
    auto one = [ctx](Manip_Kind kind) -> Manip & {
        resize_manips(&ctx->shape_manips, 1);
        ctx->shape_manips[0].kind = kind;
        return ctx->shape_manips[0];
    };
    if (auto *l = as<n::Node_Light_Point>(node)) {
        Manip &m = one(Manip_Kind::Point_Light);
        m.position = l->light_position;
        m.scale = {l->light_bulb_size, l->light_bulb_size, l->light_bulb_size};
    } else if (auto *l = as<n::Node_Light_Ambient>(node)) {
        one(Manip_Kind::Ambient_Light).position = l->ambient_position;
    } else if (auto *l = as<n::Node_Light_Directional>(node)) {
        set_light(&one(Manip_Kind::Directional_Light), l, l->light_source_position);
    } else if (auto *l = as<n::Node_Light_Spot>(node)) {
        Manip &m = one(Manip_Kind::Spot_Light);
        set_light(&m, l, l->light_position);
        m.values[0] = l->light_cone_angle * radians;
    } else if (auto *c = as<n::Node_Camera>(node)) {
        Manip &m = one(Manip_Kind::Camera);
        m.position = c->position;
        // The second end lies at the camera's distance along its forward vector: position (0, 0,
        // 5), forward (0, 1, 0) and distance 3 give (0, 3, 5).
        m.end_b = {c->position[0] + c->distance * c->forward[0], c->position[1] + c->distance * c->forward[1],
                   c->position[2] + c->distance * c->forward[2]};
        m.end_b_copy = m.end_b;
        m.values[0] = c->field_of_view * radians;
        m.orientation = overlay::quaternion_multiply(axis_quaternion(2, c->yaw), axis_quaternion(0, c->pitch));
    } else if (auto *f = as<n::Node_Force_Point>(node)) {
        add_force_shapes(ctx, node, f, Manip_Kind::Point_Force);
        if (f->visual_enable) add_domain_grid(ctx, f, sim, Manip_Kind::Point_Force_Grid, std::abs(f->repel_strength) * 1.5, false);
    } else if (auto *f = as<n::Node_Force_Line>(node)) {
        add_force_shapes(ctx, node, f, Manip_Kind::Line_Force);
        if (f->visual_enable) add_domain_grid(ctx, f, sim, Manip_Kind::Line_Force_Grid, strength_sum(f), false);
    } else if (auto *f = as<n::Node_Force_Toroidal>(node)) {
        add_force_shapes(ctx, node, f, Manip_Kind::Toroidal_Force);
        if (f->visual_enable) add_domain_grid(ctx, f, sim, Manip_Kind::Toroidal_Force_Grid, strength_sum(f), false);
    } else if (auto *f = as<n::Node_Force_Vector_Field>(node)) {
        // Leaves the list empty when the visualisation is off; otherwise add_vector_fields sets
        // the length again, to one element per placement.
        resize_manips(&ctx->shape_manips, 0);
        if (f->visual_enable) add_vector_fields(ctx, f, sim);
    } else if (auto *f = as<n::Node_Force_Noise>(node)) {
        resize_manips(&ctx->shape_manips, 0);
        // Takes the largest bias component by magnitude: bias (1, -2, 0) with amplitude 2 gives an
        // arrow_length of (2 + 2) * 1.5 = 6.
        const f64 bias = std::max({std::abs(f->bias[0]), std::abs(f->bias[1]), std::abs(f->bias[2])});
        if (f->visual_enable) add_domain_grid(ctx, f, sim, Manip_Kind::Noise_Grid, (bias + f->amplitude) * 1.5, false);
    } else if (auto *f = as<n::Node_Force_Vorticles>(node)) {
        resize_manips(&ctx->shape_manips, 0);
        if (f->visual_enable) add_domain_grid(ctx, f, sim, Manip_Kind::Vorticles_Grid, 10.0, true);
    } else if (auto *s = as<n::Node_Simulation>(node)) {
        resize_manips(&ctx->shape_manips, 0);
        if (s->visual_enable) add_domain_grid(ctx, s, sim, Manip_Kind::Simulation_Grid, 10.0, true);
    } else {
        // TODO: the outline gizmos of primitive shapes used by particle emitters (kind Shape)
        // come with the node-specific gizmo set-up, setup_shape_manip.
        resize_manips(&ctx->shape_manips, 0);
    }
}

}  // namespace

// Gives code outside this file the same resizing; count is in arrows, not in the doubled unit that
// the context stores.
void ensure_vector_grid_buffer(fs::Simulation_Context *sim, i64 count) { resize_vector_grid_buffer(sim, count, GL_DYNAMIC_DRAW); }

void generate_manip_specific(overlay::Context *ctx, fs::Simulation_Context *sim, graph::Context *graph, kui::Context *) {
    // Every case sets the list's length to what it needs; kept elements keep their state.
    if (graph::Node *node = get_manipulator_target_node(graph))
        build_for_target(ctx, node, sim);
    else
        resize_manips(&ctx->shape_manips, 0);
    // Has to come last: the bounds are appended behind the target's elements, and the calls above
    // would cut them off. They are shown even when there is no target node.
    if (app.project && app.project->settings.show_bbox) add_bounds(ctx, sim);
}

}  // namespace main
