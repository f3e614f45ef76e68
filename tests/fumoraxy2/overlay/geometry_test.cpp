#include "fumoraxy2/overlay/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

namespace overlay {
bool operator==(const Line_Vertex &a, const Line_Vertex &b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.color == b.color;
}
}  // namespace overlay

namespace overlay {
namespace {

bool is_stripe(const Vertex &v, u32 line_bit) { return (v.mode & line_bit) != 0; }

struct Built {
    Context ctx;
    std::vector<Line_Vertex> lines;
    Built() { EXPECT_EQ(build_shape_vertices(&ctx, &lines), Error::None); }
    std::span<const Vertex> slot(Shape_Slot s) const {
        const Slot_Range &r = ctx.slots[(size_t)s];
        return std::span<const Vertex>(ctx.vertices).subspan((size_t)r.first, (size_t)r.count);
    }
};

const Built &built() {
    static Built b;
    return b;
}

// Per slot: first vertex, vertex count, first line point and the points it adds (-1: none).
struct Slot_Case {
    Shape_Slot slot;
    i64 first, count, first_point, points;
};

const Slot_Case slot_cases[] = {
    {Shape_Slot::Arrow, 0, 456, -1, 0},
    {Shape_Slot::Move, 456, 1368, 0, 12},
    {Shape_Slot::Rotate, 1824, 4488, 12, 700},
    {Shape_Slot::Scale, 6312, 1098, 712, 12},
    {Shape_Slot::Point_Light, 7410, 2394, 724, 406},
    {Shape_Slot::Dir_Light, 9804, 624, 1130, 110},
    {Shape_Slot::Ambient_Light, 10428, 1818, 1240, 300},
    {Shape_Slot::Spot_Light, 12246, 624, 1540, 110},
    {Shape_Slot::Point_Force, 12870, 1818, 1650, 300},
    {Shape_Slot::Line_Force, 14688, 2010, 1950, 304},
    {Shape_Slot::Torus_Force, 16698, 5586, 2254, 632},
    {Shape_Slot::Vector_Force, 22284, 102, 2886, 30},
    {Shape_Slot::Vector_Force_Line, 22386, 18, 2916, 5},
    {Shape_Slot::Bbox, 22404, 216, 2921, 72},
    {Shape_Slot::Shape, 22620, 5016, 2993, 843},
    {Shape_Slot::Dot, 27636, 6, -1, 0},
};

TEST(Shape_Buffer, slots_sit_in_build_order_with_their_counts_and_points) {
    const Built &b = built();
    EXPECT_EQ((i64)b.ctx.vertices.size(), shape_vertex_capacity);
    EXPECT_EQ(b.lines.size(), 3836u);
    for (const Slot_Case &c : slot_cases) {
        SCOPED_TRACE((int)c.slot);
        const Slot_Range &r = b.ctx.slots[(size_t)c.slot];
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.count, c.count);
    }
}

TEST(Shape_Buffer, each_builder_adds_its_points_where_the_order_puts_them) {
    using Builder = std::vector<Vertex> (*)(std::vector<Line_Vertex> *);
    const Builder builders[] = {
        generate_move_manip_vertices,        generate_rotate_manip_vertices,      generate_scale_manip_vertices,
        generate_point_light_manip_vertices, generate_dir_light_manip_vertices,   generate_ambient_light_manip_vertices,
        generate_spot_light_manip_vertices,  generate_point_force_manip_vertices, generate_line_force_manip_vertices,
        generate_torus_force_manip_vertices, generate_vector_force_manip_vertices, generate_vector_force_line_vertices,
        generate_bbox_vertices,              generate_shape_outline_vertices,
    };
    std::vector<Line_Vertex> lines;
    size_t k = 1;  // slot_cases[0] is the arrow, which has no points
    for (Builder build : builders) {
        const Slot_Case &c = slot_cases[k++];
        SCOPED_TRACE((int)c.slot);
        EXPECT_EQ((i64)lines.size(), c.first_point);
        const std::vector<Vertex> shape = build(&lines);
        EXPECT_EQ((i64)shape.size(), c.count);
        EXPECT_EQ((i64)lines.size() - c.first_point, c.points);
    }
    // The whole build lays the points down in the same order, and every stripe names a point
    // that starts a segment of its own polyline.
    const Built &b = built();
    EXPECT_EQ(b.lines, lines);
    for (size_t i = 0; i < b.ctx.vertices.size(); ++i) {
        const Vertex &v = b.ctx.vertices[i];
        const bool stripe_slot = i >= 456 && i < 27636;
        if (!stripe_slot || std::abs(v.x) != 1 || std::abs(v.y) != 1) continue;
        if (v.ids >= 0 && v.ids < (i32)lines.size()) {
            EXPECT_LT(v.ids + 1, (i32)lines.size());
        }
    }
}

TEST(Shape_Buffer, slots_are_aligned_disjoint_and_unused_ones_empty) {
    const Built &b = built();
    std::vector<Slot_Range> used;
    for (size_t s = 0; s < b.ctx.slots.size(); ++s) {
        const Slot_Range &r = b.ctx.slots[s];
        const bool is_used = std::any_of(std::begin(slot_cases), std::end(slot_cases),
                                         [&](const Slot_Case &c) { return (size_t)c.slot == s; });
        if (!is_used) {
            EXPECT_EQ(r.first, 0) << s;
            EXPECT_EQ(r.count, 0) << s;
            continue;
        }
        EXPECT_EQ(r.first % 6, 0) << s;
        EXPECT_EQ(r.count % 6, 0) << s;
        used.push_back(r);
    }
    std::sort(used.begin(), used.end(), [](auto &a, auto &c) { return a.first < c.first; });
    for (size_t i = 1; i < used.size(); ++i) EXPECT_EQ(used[i - 1].first + used[i - 1].count, used[i].first);
}

TEST(Shape_Buffer, stripes_name_the_first_point_of_each_segment) {
    const Built &b = built();
    // Move and Scale: six two-point lines each, so every other point starts a segment.
    struct Case {
        Shape_Slot slot;
        u32 line_bit;
        i32 first;
    };
    for (const Case &c : {Case{Shape_Slot::Move, MANIP_MASK_LINE, 0}, Case{Shape_Slot::Scale, MANIP_SCALE_MASK_LINE, 712}}) {
        std::vector<i32> ids;
        for (const Vertex &v : b.slot(c.slot))
            if (is_stripe(v, c.line_bit)) ids.push_back(v.ids);
        ASSERT_EQ(ids.size(), 36u);
        for (size_t k = 0; k < ids.size(); ++k) EXPECT_EQ(ids[k], c.first + 2 * (i32)(k / 6));
    }
    // Rotate: seven closed rings of 100 points, 99 segments each; no stripe names a ring's
    // last point.
    std::map<i32, int> uses;
    for (const Vertex &v : b.slot(Shape_Slot::Rotate))
        if (is_stripe(v, MANIP_ROTATE_MASK_LINE)) ++uses[v.ids];
    EXPECT_EQ(uses.size(), 7u * 99u);
    for (int ring = 0; ring < 7; ++ring) {
        EXPECT_EQ(uses.count(12 + ring * 100 + 98), 1u);
        EXPECT_EQ(uses.count(12 + ring * 100 + 99), 0u);
    }
    for (auto &[id, n] : uses) EXPECT_EQ(n, 6);
    // Stripe corners follow the unit plane in buffer order.
    const Points plane = generate_plane_vertices();
    const Slot_Range r = b.ctx.slots[(size_t)Shape_Slot::Rotate];
    for (i64 i = r.first + 330; i < r.first + 330 + 12; ++i) {
        EXPECT_EQ(b.ctx.vertices[(size_t)i].x, plane[(size_t)(i % 6)][0]);
        EXPECT_EQ(b.ctx.vertices[(size_t)i].y, plane[(size_t)(i % 6)][1]);
    }
}

TEST(Shape_Buffer, polylines_carry_colours_not_w) {
    const Built &b = built();
    EXPECT_EQ(b.lines[0].color, color_axis_x);
    EXPECT_EQ(b.lines[2].color, color_white);
    EXPECT_EQ(b.lines[12].color, color_look_at_circle);
    for (const Line_Vertex &lv : b.lines) EXPECT_NE(lv.color, std::bit_cast<u32>(1.0f));
}

// The primitive lists.

F32x4 cross_of_triangle(const Points &p, size_t i) {
    const F32x4 &a = p[i], &b = p[i + 1], &c = p[i + 2];
    const f32 u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0], 0};
}

TEST(Primitives, plane_windings_and_cube_faces) {
    const Points plane = generate_plane_vertices(), flipped = generate_plane_flipped_vertices();
    ASSERT_EQ(plane.size(), 6u);
    ASSERT_EQ(flipped.size(), 6u);
    for (size_t t = 0; t < 6; t += 3) {
        // Seen from +z: clockwise (normal towards -z) and counter-clockwise.
        EXPECT_LT(cross_of_triangle(plane, t)[2], 0);
        EXPECT_GT(cross_of_triangle(flipped, t)[2], 0);
    }
    for (const Points *p : {&plane, &flipped})
        for (const F32x4 &v : *p) {
            EXPECT_EQ(v[2], -1);
            EXPECT_EQ(v[3], 1);
        }
    const Cube_Lists cube = generate_cube_vertices();
    ASSERT_EQ(cube.triangles.size(), 36u);
    ASSERT_EQ(cube.edges.size(), 24u);
    std::map<std::pair<int, int>, int> faces;  // (axis, sign) -> triangles
    for (size_t t = 0; t < 36; t += 3) {
        int axis = -1;
        for (int k = 0; k < 3; ++k)
            if (cube.triangles[t][k] == cube.triangles[t + 1][k] && cube.triangles[t][k] == cube.triangles[t + 2][k]) axis = k;
        ASSERT_GE(axis, 0) << t;
        const f32 side = cube.triangles[t][axis];
        ++faces[{axis, (int)side}];
        // The right-hand normal points away from the centre.
        EXPECT_GT(cross_of_triangle(cube.triangles, t)[axis] * side, 0) << t;
    }
    EXPECT_EQ(faces.size(), 6u);
    for (auto &[face, n] : faces) EXPECT_EQ(n, 2);
    // Every edge runs along one axis between two corners.
    for (size_t e = 0; e < 24; e += 2) {
        int differ = 0;
        for (int k = 0; k < 3; ++k) differ += cube.edges[e][k] != cube.edges[e + 1][k];
        EXPECT_EQ(differ, 1) << e;
    }
}

TEST(Primitives, corner_gadget_shares_its_bars_and_corner) {
    const Corner_Lists c = generate_corner_vertices();
    ASSERT_EQ(c.short_bars.size(), 108u);
    ASSERT_EQ(c.long_bars.size(), 108u);
    EXPECT_TRUE(std::equal(c.short_bars.begin(), c.short_bars.begin() + 72, c.long_bars.begin()));
    EXPECT_FALSE(std::equal(c.short_bars.begin() + 72, c.short_bars.end(), c.long_bars.begin() + 72));
    for (const Points *t : {&c.short_triangle, &c.long_triangle}) {
        ASSERT_EQ(t->size(), 6u);
        EXPECT_FLOAT_EQ((*t)[0][0], 0.9618f);
        EXPECT_FLOAT_EQ((*t)[0][1], 0.98f);
        for (int k = 0; k < 3; ++k) EXPECT_EQ((*t)[(size_t)k], (*t)[(size_t)(5 - k)]);
    }
    EXPECT_NEAR(c.short_triangle[1][0], 0.6135653f, 1e-6);
    EXPECT_NEAR(c.short_triangle[2][1], 0.6250541f, 1e-6);
    EXPECT_NEAR(c.long_triangle[1][0], 0.4935653f, 1e-6);
    EXPECT_NEAR(c.long_triangle[2][0], 0.9735653f, 1e-6);
    EXPECT_NEAR(c.long_triangle[2][1], 0.4844653f, 1e-6);
    // All bars are 0.0182 thick in z and stay inside the corner region.
    for (const F32x4 &v : c.short_bars) {
        EXPECT_NEAR(std::abs(v[2]), 0.0091f, 1e-7);
        EXPECT_LE(v[0], 0.98f + 1e-6f);
        EXPECT_LE(v[1], 0.98f + 1e-6f);
    }
}

TEST(Primitives, arrow_head_apex_and_fan) {
    const Points h = generate_arrow_head_vertices();
    ASSERT_EQ(h.size(), 90u);
    EXPECT_EQ(h[0], (F32x4{0, 0, 0.24f, 1}));
    EXPECT_EQ(h[48], (F32x4{0.072f, 0, 0, 1}));
    // The side's last base point comes from the angle formula, not a copy of the first.
    EXPECT_NE(h[47][1], 0.0f);
    EXPECT_NEAR(h[47][1], 0.0f, 5e-8);
    for (size_t i = 48; i < 90; ++i) EXPECT_EQ(h[i][2], 0.0f);
}

TEST(Primitives, add_line_emphasises_the_ends) {
    std::vector<Vertex> shape;
    std::vector<Line_Vertex> lines;
    add_line({-1, -1, -1}, {1, -1, -1}, &shape, &lines);
    ASSERT_EQ(lines.size(), 6u);
    ASSERT_EQ(shape.size(), 18u);
    const f32 xs[6] = {-1, -0.5f, -0.5f, 0.5f, 0.5f, 1};
    const u32 colors[6] = {color_box_corner, color_box_corner, color_box_middle, color_box_middle, color_box_corner,
                           color_box_corner};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(lines[i].x, xs[i]);
        EXPECT_EQ(lines[i].y, -1);
        EXPECT_EQ(lines[i].color, colors[i]);
    }
    for (size_t i = 0; i < 18; ++i) EXPECT_EQ(shape[i].ids, (i32)(i / 6) * 2);
}

TEST(Vertex_Store, append_data_divides_points_but_not_directions) {
    Mat4f m = identity_matrix();
    m[12] = 1;  // translate x by 1
    m[15] = 2;  // and halve everything
    const Points pts = {{1, 2, 3, 1}, {1, 2, 3, 0}, {1, 2, 3, -1}};
    std::vector<Vertex> out;
    append_data(&out, pts, m, 7);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].x, 1.0f);  // (1 + 1) / 2
    EXPECT_EQ(out[0].y, 1.0f);
    EXPECT_EQ(out[0].z, 1.5f);
    EXPECT_EQ(out[1].x, 1.0f);  // w = 0: no translation, no division
    EXPECT_EQ(out[1].y, 2.0f);
    EXPECT_EQ(out[2].mode, 7u);
    EXPECT_EQ(out[2].x, 0.0f);  // (1 + 1 * -1) / (2 * -1)
    EXPECT_EQ(out[2].y, -1.0f);
}

TEST(Vertex_Store, place_vertex_data_refuses_what_does_not_fit) {
    Context ctx;
    ctx.vertices.reserve((size_t)shape_vertex_capacity);
    const std::vector<Vertex> big((size_t)shape_vertex_capacity - 6);
    ASSERT_EQ(place_vertex_data(&ctx, big, Shape_Slot::Shape), Error::None);
    const std::vector<Vertex> twelve(12);
    EXPECT_EQ(place_vertex_data(&ctx, twelve, Shape_Slot::Dot), Error::Geometry_Too_Large);
    EXPECT_EQ(ctx.slots[(size_t)Shape_Slot::Dot].count, 0);
    EXPECT_EQ(place_vertex_data(&ctx, {}, Shape_Slot::Arrow), Error::None);
    EXPECT_EQ(ctx.slots[(size_t)Shape_Slot::Arrow].first, shape_vertex_capacity - 6);
    EXPECT_EQ(ctx.slots[(size_t)Shape_Slot::Arrow].count, 0);
}

// Shapes: worked values of the builders.

const Vertex &at(Shape_Slot s, i64 i) { return built().slot(s)[(size_t)i]; }

TEST(Shapes, arrow_records) {
    auto arrow = built().slot(Shape_Slot::Arrow);
    for (size_t i = 0; i < 456; ++i) EXPECT_EQ(arrow[i].mode, i < 180 ? 2u : 4u) << i;
    for (size_t i = 0; i <= 90; i += 6) {
        EXPECT_EQ(arrow[i].z, 0.345f) << i;
        EXPECT_EQ(arrow[i + 1].x, 0.0f);
        EXPECT_EQ(arrow[i + 1].z, 0.0f);
    }
    // Base and bottom fans: every normal exactly (0, 0, -1).
    auto is_down = [](const Vertex &v) { return v.x == 0 && v.y == 0 && v.z == -1; };
    for (size_t i = 97; i < 180; i += 2) EXPECT_TRUE(is_down(arrow[i])) << i;
    for (size_t i = 180 + 192 + 1; i < 456; i += 2) EXPECT_TRUE(is_down(arrow[i])) << i;
    // The shaft runs from -0.345 to 0.105 at radius 0.03; its normals lean down slightly.
    for (size_t i = 180; i < 180 + 192; i += 2) {
        EXPECT_NEAR(std::hypot(arrow[i].x, arrow[i].y), 0.03f, 1e-7);
        EXPECT_TRUE(arrow[i].z == 0.105f || arrow[i].z == -0.345f);
        EXPECT_EQ(arrow[i + 1].z, -0.0167011f);
        EXPECT_NEAR(std::hypot(std::hypot(arrow[i + 1].x, arrow[i + 1].y), arrow[i + 1].z), 1.0, 1e-6);
    }
}

TEST(Shapes, move_manipulator) {
    // x arrow head: tip at (1.24, 0, 0), base circle of radius 0.072 in x = 1.
    const Vertex &tip = at(Shape_Slot::Move, 756);
    EXPECT_NEAR(tip.x, 1.24f, 1e-6);
    EXPECT_NEAR(tip.y, 0, 1e-7);
    EXPECT_NEAR(tip.z, 0, 1e-7);
    for (i64 i = 756 + 48; i < 846; ++i) {
        EXPECT_NEAR(at(Shape_Slot::Move, i).x, 1.0f, 1e-6);
        EXPECT_EQ(at(Shape_Slot::Move, i).mode, 0x1f4u);
    }
    EXPECT_NEAR(at(Shape_Slot::Move, 846).y, 1.24f, 1e-6);
    EXPECT_NEAR(at(Shape_Slot::Move, 936).z, 1.24f, 1e-6);
    // The hovered and plain fills of the z = 0 handle share their outer corner.
    const Vertex &plain = at(Shape_Slot::Move, 1308), &hovered = at(Shape_Slot::Move, 1326);
    EXPECT_NEAR(plain.x, 0.4809f, 1e-6);
    EXPECT_NEAR(plain.y, 0.49f, 1e-6);
    EXPECT_EQ(plain.x, hovered.x);
    EXPECT_EQ(plain.y, hovered.y);
    // The x = 0 handle lies in x = 0 (up to the f32 cosine of a quarter turn).
    for (i64 i = 1296; i < 1302; ++i) EXPECT_NEAR(at(Shape_Slot::Move, i).x, 0, 1e-7);
    // Modes of each part group.
    struct Range {
        i64 from, to;
        u32 mode;
    };
    for (const Range &r : {Range{0, 108, 0x200}, Range{540, 648, 0x103}, Range{648, 684, 0x3c000}, Range{1026, 1116, 0x20000b},
                           Range{1326, 1332, 0x2102}, Range{1332, 1338, 0x1001f4}, Range{1362, 1368, 0x300022}})
        for (i64 i = r.from; i < r.to; ++i) EXPECT_EQ(at(Shape_Slot::Move, i).mode, r.mode) << i;
}

TEST(Shapes, rotate_and_scale_manipulators) {
    const Built &b = built();
    // Ring ends and the camera-facing circle's first point.
    EXPECT_EQ(b.lines[12].x, 1.0f);
    EXPECT_EQ(b.lines[12].y, 0.0f);
    EXPECT_EQ(b.lines[111].x, 1.0f);
    EXPECT_NEAR(b.lines[111].y, 1.7484555e-7f, 1e-12);
    // The x ring lies in the yz plane.
    for (int i = 512; i < 612; ++i) EXPECT_EQ(b.lines[(size_t)i].x, 0.0f);
    // The rod: radius 0.06 from z = 0 down to -1.
    for (i64 i = 0; i < 96; ++i) {
        const Vertex &v = at(Shape_Slot::Rotate, i);
        EXPECT_NEAR(std::hypot(v.x, v.y), 0.06f, 1e-7);
        EXPECT_TRUE(v.z == 0 || v.z == -1);
    }
    EXPECT_EQ(at(Shape_Slot::Rotate, 282).z, 0.0f);  // the plane moved onto the origin
    EXPECT_EQ(at(Shape_Slot::Rotate, 294).mode, 0x1001fcu);

    // Scale: the x tip cube and the centre box extents; axis quads are the unit plane.
    f32 lo[3] = {9, 9, 9}, hi[3] = {-9, -9, -9};
    for (i64 i = 0; i < 36; ++i) {
        const Vertex &v = at(Shape_Slot::Scale, i);
        const f32 p[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    }
    EXPECT_FLOAT_EQ(lo[0], 0.93f);
    EXPECT_FLOAT_EQ(hi[0], 1.07f);
    EXPECT_FLOAT_EQ(lo[1], -0.07f);
    EXPECT_FLOAT_EQ(hi[2], 0.07f);
    for (i64 i = 324; i < 360; ++i) EXPECT_FLOAT_EQ(std::abs(at(Shape_Slot::Scale, i).x), 0.13f);
    for (i64 i = 360; i < 378; ++i) EXPECT_EQ(at(Shape_Slot::Scale, i).z, -1.0f);
    // Plane handles and axis bars: the move manipulator's positions with other codes.
    for (i64 i = 0; i < 648; ++i) {
        const Vertex &m = at(Shape_Slot::Move, i), &s = at(Shape_Slot::Scale, 378 + i);
        EXPECT_EQ(m.x, s.x);
        EXPECT_EQ(m.y, s.y);
        EXPECT_EQ(m.z, s.z);
    }
    for (i64 i = 0; i < 108; ++i) EXPECT_EQ(at(Shape_Slot::Move, 648 + i).x, at(Shape_Slot::Scale, 216 + i).x);
}

TEST(Shapes, lights_and_forces) {
    const Built &b = built();
    // Ambient half circle in xz ends at (-1, 0, -8.742278e-8).
    const size_t half = 1240 + 100 + 99;
    EXPECT_EQ(b.lines[half].x, -1.0f);
    EXPECT_NEAR(b.lines[half].z, -8.742278e-8f, 1e-13);
    // Directional rays at 90, 180 and 270 degrees.
    const size_t rays = 1130 + 100;
    EXPECT_NEAR(b.lines[rays + 2].x, -3.4969e-8f, 1e-12);
    EXPECT_NEAR(b.lines[rays + 4].y, -6.99382e-8f, 1e-12);
    EXPECT_NEAR(b.lines[rays + 6].x, 9.5399e-9f, 1e-12);
    EXPECT_EQ(b.lines[rays + 1].z, -3.0f);
    // Spot light rays start at the apex and end on the circle at z = -3.
    EXPECT_EQ(b.lines[1540 + 100].z, 0.0f);
    EXPECT_EQ(b.lines[1540 + 101].z, -3.0f);
    EXPECT_EQ(b.lines[1540].z, -3.0f);
    // The line force's twist arc, open over -x.
    EXPECT_NEAR(b.lines[2154].x, -0.6025194f, 1e-6);
    EXPECT_NEAR(b.lines[2154].y, -0.356329f, 1e-6);
    EXPECT_NEAR(b.lines[2253].x, -0.6025197f, 1e-6);
    EXPECT_NEAR(b.lines[2253].y, 0.3563285f, 1e-6);
    // Line force: the two end circles and the two arrow heads differ only in mode.
    for (i64 i = 0; i < 90; ++i) {
        const Vertex &p = at(Shape_Slot::Line_Force, 36 + i), &t = at(Shape_Slot::Line_Force, 126 + i);
        EXPECT_EQ(p.x, t.x);
        EXPECT_EQ(p.z, t.z);
        EXPECT_EQ(p.mode, 0x80u);
        EXPECT_EQ(t.mode, 0x200u);
    }
    // Torus: the repel heads turned and moved, tip at (0, -1.24, -1.05e-8).
    const Vertex &repel_tip = at(Shape_Slot::Torus_Force, 36 + 360);
    EXPECT_NEAR(repel_tip.y, -1.24f, 1e-6);
    EXPECT_NEAR(repel_tip.z, -1.0490733e-8f, 1e-14);
    const Vertex &repel_base = at(Shape_Slot::Torus_Force, 36 + 360 + 48);
    EXPECT_FLOAT_EQ(repel_base.x, 0.07199999f);
    EXPECT_EQ(repel_base.y, -1.0f);
    EXPECT_EQ(at(Shape_Slot::Torus_Force, 36 + 360).mode, 0x200u);
    EXPECT_EQ(at(Shape_Slot::Torus_Force, 36 + 360 + 15 * 90).mode, 0x32c0u);
    EXPECT_EQ(at(Shape_Slot::Torus_Force, 1926 - 1).mode, 0x800u);
    // Torus line parts: twist circles from 2354 on, spokes 2754..2785, push circle 2786.
    auto first_ids_of = [&](Shape_Slot s, u32 mode) {
        for (const Vertex &v : b.slot(s))
            if (v.mode == mode) return v.ids;
        return -1;
    };
    EXPECT_EQ(first_ids_of(Shape_Slot::Torus_Force, 0x14), 2354);
    EXPECT_EQ(first_ids_of(Shape_Slot::Torus_Force, 0xd4), 2654);
    EXPECT_EQ(first_ids_of(Shape_Slot::Torus_Force, 0x104), 2754);
    EXPECT_EQ(first_ids_of(Shape_Slot::Torus_Force, 0x404), 2786);
}

TEST(Shapes, vector_force_box_and_outlines) {
    const Built &b = built();
    auto vf = b.slot(Shape_Slot::Vector_Force);
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(vf[i].mode, MANIP_VECTOR_FORCE_PLANE);
    EXPECT_EQ(vf[102 - 1].mode, 0x84u);
    EXPECT_EQ(vf[102 - 18].mode, 0x24u);
    // The arrow line: shaft start, shaft end, barb, tip, barb; its head stripes name the first
    // barb and the tip.
    EXPECT_EQ(b.lines[2918].x, -0.4f);
    EXPECT_EQ(b.lines[2919].x, -1.0f);
    auto arrow = b.slot(Shape_Slot::Vector_Force_Line);
    EXPECT_EQ(arrow[0].ids, 2916);
    EXPECT_EQ(arrow[6].ids, 2918);
    EXPECT_EQ(arrow[12].ids, 2919);
    // Bbox: corners at +-1, inner points at exactly +-0.5 along the edge.
    for (size_t i = 2921; i < 2921 + 72; ++i) {
        const Line_Vertex &lv = b.lines[i];
        int halves = 0;
        for (f32 c : {lv.x, lv.y, lv.z}) {
            EXPECT_TRUE(std::abs(c) == 1 || std::abs(c) == 0.5f);
            halves += std::abs(c) == 0.5f;
        }
        EXPECT_EQ(halves, (i - 2921) % 6 == 0 || (i - 2921) % 6 == 5 ? 0 : 1) << i;
    }
    // Shape outlines: the sphere's second point and the spiral's ends.
    EXPECT_NEAR(b.lines[2993 + 1].x, 0.987688f, 1e-6);
    EXPECT_NEAR(b.lines[2993 + 1].y, 0.156434f, 1e-6);
    EXPECT_EQ(b.lines.back().x, 1.0f);
    EXPECT_NEAR(b.lines[b.lines.size() - 332].x, 0.0030120f, 1e-7);
    // The box family: 18 points but 12 segments.
    int box_stripes = 0;
    for (const Vertex &v : b.slot(Shape_Slot::Shape)) box_stripes += v.mode == MANIP_SHAPE_BOX;
    EXPECT_EQ(box_stripes, 72);
}

}  // namespace
}  // namespace overlay
