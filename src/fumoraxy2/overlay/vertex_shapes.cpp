// Every gizmo shape, built once at start-up into its slot, and the order they are built in.
// Coordinates are model space with the gizmo's origin at (0, 0, 0); the drawing programs
// place, scale and orient them. Angles are computed in f32 exactly as written, so the closing
// point of a circle differs from its first point by f32 rounding.
#include "fumoraxy2/overlay/overlay_internal.h"

#include <cmath>

namespace overlay {

namespace {

// Turns fixed dimensions into gizmo meshes. Each generator returns one shape's vertices, built
// from solid meshes passed through append_data with a matrix and a mode word. Generators that draw
// lines also push points onto a single list shared by all shapes, and append_data_line gets the
// index where each polyline starts. build_shape_vertices empties that list and the context, runs
// the generators in table order and hands each result to place_vertex_data. The mode words travel
// with the vertices, so they have to agree with what the drawing programs test for.
constexpr f32 pi_f = 3.1415927f;

// The right-hand matrix acts on a point first. With translation(1, 0, 0) on the left and
// rotation_y(quarter) on the right, (0, 0, 0.2) turns to (0.2, 0, 0) and then moves to (1.2, 0,
// 0). Swapped, the shift would be turned as well and the point would land at (0.2, 0, -1).
Mat4f multiply(const Mat4f &a, const Mat4f &b) { return detail::mat_multiply(a, b); }

Mat4f scaling(f32 x, f32 y, f32 z) {
    Mat4f m{};
    m[0] = x;
    m[5] = y;
    m[10] = z;
    // Keeps w at 1 for positions, so a translation multiplied on the left still takes full effect.
    m[15] = 1;
    return m;
}

Mat4f translation(f32 x, f32 y, f32 z) {
    Mat4f m = identity_matrix();
    // The offset sits in elements 12 to 14, the fourth column of a column-major matrix. The other
    // builders here use the same layout, and mixing in a row-major one would transpose every turn.
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Quarter turns with the cosine taken in f32, so the zero entries come out near 1e-8.
Mat4f rotation_x(f32 angle) {
    // Maps (x, y, z) to (x, c y - s z, s y + c z), so a positive quarter turn takes +y to +z and a
    // negative one takes +z to +y.
    const f32 c = std::cos(angle), s = std::sin(angle);
    Mat4f m = identity_matrix();
    m[5] = c;
    m[6] = s;
    m[9] = -s;
    m[10] = c;
    return m;
}

Mat4f rotation_y(f32 angle) {
    // Maps (x, y, z) to (c x + s z, y, -s x + c z). The minus sign sits at element 2 here, not at
    // 8, which makes a positive quarter turn take +z to +x.
    const f32 c = std::cos(angle), s = std::sin(angle);
    Mat4f m = identity_matrix();
    m[0] = c;
    m[2] = -s;
    m[8] = s;
    m[10] = c;
    return m;
}

constexpr f32 quarter = 1.5707964f;

// The three plane handles' frames: the handle drawn in z = 0 turned into x = 0 and y = 0.
Mat4f handle_x() { return multiply(scaling(0.5f, 0.5f, 0.5f), rotation_y(-quarter)); }  // (-z, y, x) / 2
Mat4f handle_y() { return multiply(scaling(0.5f, 0.5f, 0.5f), rotation_x(quarter)); }   // (x, -z, y) / 2
Mat4f handle_z() { return scaling(0.5f, 0.5f, 0.5f); }

// The thin bars along each axis, from 0 to 0.66.
Mat4f axis_bar(int axis) {
    f32 s[3] = {0.006f, 0.006f, 0.006f}, t[3] = {0, 0, 0};
    // Half the bar's length serves as both scale and offset, so one end stays at the origin: the
    // cube reaches from -0.33 to 0.33 after scaling and from 0 to 0.66 after the shift. Changing
    // only one of the two numbers would detach the bar or push it through the origin. The other
    // two axes keep 0.006.
    s[axis] = 0.33f;
    t[axis] = 0.33f;
    return multiply(translation(t[0], t[1], t[2]), scaling(s[0], s[1], s[2]));
}

// The arrow head (along +z) turned onto each axis with its base at 1.
Mat4f head_on_axis(int axis) {
    if (axis == 0) return multiply(translation(1, 0, 0), rotation_y(quarter));   // (z + 1, y, -x)
    if (axis == 1) return multiply(translation(0, 1, 0), rotation_x(-quarter));  // (x, z + 1, -y)
    return translation(0, 0, 1);
}

// Angle k of the 100-point circles: t = 2 (k / 99 pi), the doubling as an addition.
f32 circle_angle(int k) {
    // Dividing by 99 and not 100 makes the last of the 100 points, k = 99, come round to a full
    // turn. The polyline then closes without a separate closing point: 100 points give 99 pieces
    // of about 3.64 degrees each.
    const f32 t = ((f32)k / 99.0f) * pi_f;
    return t + t;
}

// Same spacing by index without the doubling, so k = 0 to 99 sweeps 0 to pi and the curve stays
// open.
f32 half_circle_angle(int k) { return ((f32)k / 99.0f) * pi_f; }

// 16-step angle of the arrows and the rotate rod.
f32 segment_angle(int k) { return (f32)k * 6.2831855f * 0.0625f; }

enum class Circle_Plane { XY, XZ, YZ };

// Appends 100 points of the circle of radius r about the origin in one plane, offset by z0
// along its normal (xy plane only), then the polyline.
void add_circle(std::vector<Line_Vertex> *lines, std::vector<Vertex> *shape, const Points &corners, Circle_Plane plane,
                f32 r, f32 (*angle)(int), u32 color, u32 mode, f32 z0 = 0) {
    // The start is kept as an index and taken before the first push. The list already holds the
    // polylines of earlier shapes, and growing it may move its storage, which would invalidate a
    // pointer.
    const i64 first = (i64)lines->size();
    for (int k = 0; k < 100; ++k) {
        // The angle function decides how much of the circle is drawn: circle_angle gives a closed
        // circle, half_circle_angle an open half, and the line force passes its own function for
        // an arc.
        const f32 t = angle(k);
        const f32 c = r * std::cos(t), s = r * std::sin(t);
        // Cosine goes to the plane's first axis and sine to its second, so the half circles in XZ
        // and YZ stay on the side where z is not negative. z0 has no effect in those two planes.
        if (plane == Circle_Plane::XY) push_line_point(lines, c, s, z0);
        if (plane == Circle_Plane::XZ) push_line_point(lines, c, 0, s);
        if (plane == Circle_Plane::YZ) push_line_point(lines, 0, c, s);
    }
    append_data_line(lines, first, shape, corners, identity_matrix(), color, mode);
}

void add_segment(std::vector<Line_Vertex> *lines, std::vector<Vertex> *shape, const Points &corners,
                 const std::array<f32, 3> &a, const std::array<f32, 3> &b, u32 color, u32 mode) {
    // A segment is a polyline of two points, recorded the same way as a circle: note the start,
    // push the points, then append.
    const i64 first = (i64)lines->size();
    push_line_point(lines, a[0], a[1], a[2]);
    push_line_point(lines, b[0], b[1], b[2]);
    append_data_line(lines, first, shape, corners, identity_matrix(), color, mode);
}

// The three axis lines of the move and scale manipulators: per axis a coloured and a white
// copy from the origin to the unit point.
void add_axis_lines(std::vector<Line_Vertex> *lines, std::vector<Vertex> *shape, const Points &corners,
                    const std::array<u32, 6> &modes) {
    // Indexed by axis in step with modes, which holds a coloured and white pair per axis: axis 1
    // reads modes[2] and modes[3]. The two copies share the same end points, so only colour and
    // mode tell them apart.
    static constexpr u32 colors[3] = {color_axis_x, color_axis_y, color_axis_z};
    for (int axis = 0; axis < 3; ++axis) {
        std::array<f32, 3> end = {0, 0, 0};
        end[axis] = 1;
        add_segment(lines, shape, corners, {0, 0, 0}, end, colors[axis], modes[axis * 2]);
        add_segment(lines, shape, corners, {0, 0, 0}, end, color_white, modes[axis * 2 + 1]);
    }
}

// The plane handles shared by the move and scale manipulators: per plane x = 0, y = 0, z = 0 a
// short-diagonal form, a long-diagonal (hovered) form and their translucent fills.
struct Handle_Modes {
    std::array<u32, 3> bars, hovered_bars, fills, hovered_fills;
};

void add_plane_handle_bars(std::vector<Vertex> *shape, const Corner_Lists &corner, const std::array<u32, 3> &bars,
                           const std::array<u32, 3> &hovered) {
    // Frames and mode arrays share the index p, in the order x = 0, y = 0, z = 0. All three normal
    // forms are appended before the three hovered ones, so reordering the frames means reordering
    // both mode arrays in the callers.
    const Mat4f frames[3] = {handle_x(), handle_y(), handle_z()};
    for (int p = 0; p < 3; ++p) append_data(shape, corner.short_bars, frames[p], bars[p]);
    for (int p = 0; p < 3; ++p) append_data(shape, corner.long_bars, frames[p], hovered[p]);
}

void add_plane_handle_fills(std::vector<Vertex> *shape, const Corner_Lists &corner, const std::array<u32, 3> &fills,
                            const std::array<u32, 3> &hovered) {
    // Uses the same frames as add_plane_handle_bars, which keeps each fill inside its own outline.
    // The fills have a separate function so that a caller can append other parts in between, as
    // the move manipulator does with its bars and arrow heads.
    const Mat4f frames[3] = {handle_x(), handle_y(), handle_z()};
    for (int p = 0; p < 3; ++p) append_data(shape, corner.short_triangle, frames[p], fills[p]);
    for (int p = 0; p < 3; ++p) append_data(shape, corner.long_triangle, frames[p], hovered[p]);
}

// A cylinder of radius r along z from z = 0 down to z = bottom, open at the top: per side
// quad (T(k), B(k), T(k+1)), (T(k+1), B(k), B(k+1)), then a fan over the bottom.
Points rod(f32 r, f32 bottom) {
    Points out;
    auto ring = [&](int k, f32 z) {
        const f32 phi = segment_angle(k);
        return F32x4{r * std::cos(phi), r * std::sin(phi), z, 1.0f};
    };
    for (int k = 0; k < 16; ++k) {
        // k + 1 reaches 16 on the last side, which is a full turn and meets the first edge again
        // up to rounding. The corner order makes each side counter-clockwise seen from outside.
        const F32x4 t0 = ring(k, 0), b0 = ring(k, bottom), t1 = ring(k + 1, 0), b1 = ring(k + 1, bottom);
        out.insert(out.end(), {t0, b0, t1, t1, b0, b1});
    }
    // Fourteen triangles from point 0 cover the 16-sided bottom. Taking k + 2 before k + 1
    // reverses the direction of travel, so the face looks down along -z, away from the rod's body.
    // The rod has 16 * 6 + 14 * 3 = 138 points in all.
    for (int k = 0; k < 14; ++k) out.insert(out.end(), {ring(0, bottom), ring(k + 2, bottom), ring(k + 1, bottom)});
    return out;
}

}  // namespace

std::vector<Vertex> generate_arrow_vertices() {
    // Position and normal records alternate; normals carry w = 0 so they are stored as they are.
    Points head, shaft;
    // The rim of the cone's base. The cone rises from here, z = 0.105, to its tip at z = 0.345, a
    // height of 0.24.
    auto h = [](int k) {
        const f32 phi = segment_angle(k);
        return F32x4{0.072f * std::cos(phi), 0.072f * std::sin(phi), 0.105f, 1.0f};
    };
    auto cone_normal = [](int k) {
        const f32 phi = segment_angle(k);
        // The z part follows from the slope of the cone: base radius over height is 0.072 / 0.24 =
        // 0.3. Changing the head's proportions means changing this number too, or the shading will
        // no longer fit the surface.
        F32x4 n = {std::cos(phi), std::sin(phi), 0.3f, 0.0f};
        const f32 len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        return F32x4{n[0] / len, n[1] / len, n[2] / len, 0.0f};
    };
    // Shared by the two flat caps, which both look along -z. Reusing the rim's cone normals there
    // would shade the caps as if they were rounded.
    const F32x4 down = {0, 0, -1, 0};
    for (int k = 0; k < 16; ++k)
        head.insert(head.end(), {{0, 0, 0.345f, 1}, {0, 0, 0, 0}, h(k), cone_normal(k), h(k + 1), cone_normal(k + 1)});
    // Closes the base with a fan from rim point 0. It also covers the open top of the shaft, which
    // ends at the same z = 0.105 with radius 0.03, well inside the base's 0.072.
    for (int k = 0; k < 14; ++k) head.insert(head.end(), {h(0), down, h(k + 2), down, h(k + 1), down});

    auto ring = [](int k, f32 z) {
        const f32 phi = segment_angle(k);
        return F32x4{0.03f * std::cos(phi), 0.03f * std::sin(phi), z, 1.0f};
    };
    // Side normals lean slightly down and are turned 0.7109 degrees towards the quad's other
    // edge, which rounds the shading across the 16 facets.
    auto side_normal = [](f32 phi) {
        constexpr f32 nz = -0.0167011f;
        // Takes the horizontal length from what nz leaves, so the normal has unit length for every
        // angle.
        const f32 xy = std::sqrt(1.0f - nz * nz);
        return F32x4{xy * std::cos(phi), xy * std::sin(phi), nz, 0.0f};
    };
    constexpr f32 turn = 0.7109f * pi_f / 180.0f;
    for (int k = 0; k < 16; ++k) {
        const F32x4 t0 = ring(k, 0.105f), b0 = ring(k, -0.345f), t1 = ring(k + 1, 0.105f), b1 = ring(k + 1, -0.345f);
        // The turn pulls both normals towards the middle of the facet. The first facet spans 0 to
        // 22.5 degrees but gets normals at 0.7109 and 21.7891, and the next one starts at 23.2109,
        // so neighbouring facets do not share a normal along their common edge.
        const F32x4 n0 = side_normal(segment_angle(k) + turn), n1 = side_normal(segment_angle(k + 1) - turn);
        shaft.insert(shaft.end(), {t0, n0, b0, n0, t1, n1, t1, n1, b0, n0, b1, n1});
    }
    for (int k = 0; k < 14; ++k)
        shaft.insert(shaft.end(), {ring(0, -0.345f), down, ring(k + 2, -0.345f), down, ring(k + 1, -0.345f), down});

    std::vector<Vertex> out;
    // Head and shaft go in as separate parts with their own mode, which lets a program tell them
    // apart although they share one slot.
    append_data(&out, head, identity_matrix(), MANIP_ARROW_HEAD);
    append_data(&out, shaft, identity_matrix(), MANIP_ARROW_SHAFT);
    return out;
}

// Appends to the list without clearing it, as the other generators that take a list do. Passing a
// list that was emptied between shapes would make the start indices of earlier polylines point at
// the wrong points.
std::vector<Vertex> generate_move_manip_vertices(std::vector<Line_Vertex> *lines) {
    const Points head = generate_arrow_head_vertices();
    const Corner_Lists corner = generate_corner_vertices();
    const Points cube = generate_cube_vertices().triangles;
    const Points corners = generate_plane_vertices();
    std::vector<Vertex> out;
    add_plane_handle_bars(&out, corner, {0x200, 0x401, 0x802}, {0x43, 0x83, 0x103});
    // The axis number is added in the low bits, giving 0x3c000, 0x3c001 and 0x3c002 for x, y and
    // z.
    for (int axis = 0; axis < 3; ++axis) append_data(&out, cube, axis_bar(axis), 0x3c000u | (u32)axis);
    static constexpr u32 heads[3] = {0x1f4, 0x1ed, 0x1de};
    static constexpr u32 hovered_heads[3] = {0x20000b, 0x200013, 0x200023};
    // The heads appear twice in identical places, first with the normal modes and then with the
    // hovered ones. Any change of position has to reach both loops.
    for (int axis = 0; axis < 3; ++axis) append_data(&out, head, head_on_axis(axis), heads[axis]);
    for (int axis = 0; axis < 3; ++axis) append_data(&out, head, head_on_axis(axis), hovered_heads[axis]);
    add_plane_handle_fills(&out, corner, {0x2200, 0x2401, 0x2802}, {0x2040, 0x2081, 0x2102});
    add_axis_lines(lines, &out, corners, {0x1001f4, 0x300008, 0x1001ed, 0x300011, 0x1001de, 0x300022});
    return out;
}

std::vector<Vertex> generate_rotate_manip_vertices(std::vector<Line_Vertex> *lines) {
    // The rod runs from z = 0 to z = -1 and is appended twice below with identical geometry, so
    // the mode is all that separates the two copies.
    const Points the_rod = rod(0.06f, -1.0f);
    const Points plane = generate_plane_vertices();
    const Points flipped = generate_plane_flipped_vertices();
    const Points cube = generate_cube_vertices().triangles;
    std::vector<Vertex> out;
    append_data(&out, the_rod, identity_matrix(), 0xdc00);
    append_data(&out, the_rod, identity_matrix(), 0x15c00);
    append_data(&out, plane, identity_matrix(), 0x25c00);
    // The plane and its flipped form share one matrix and one mode; they are two halves of one
    // part and have to move together.
    append_data(&out, plane, translation(0, 0, 1), 0x7c00);
    append_data(&out, flipped, translation(0, 0, 1), 0x7c00);
    append_data(&out, cube, identity_matrix(), 0x1001fc);
    // Three circles coincide in the xy plane, while the xz and yz planes get two each. All have
    // radius 1 and differ only in colour and mode.
    add_circle(lines, &out, plane, Circle_Plane::XY, 1, circle_angle, color_look_at_circle, 0xc01fc);
    add_circle(lines, &out, plane, Circle_Plane::XY, 1, circle_angle, color_axis_z, 0x4101c);
    add_circle(lines, &out, plane, Circle_Plane::XY, 1, circle_angle, color_white, 0x40020);
    add_circle(lines, &out, plane, Circle_Plane::XZ, 1, circle_angle, color_axis_y, 0x24082d);
    add_circle(lines, &out, plane, Circle_Plane::XZ, 1, circle_angle, color_white, 0x240011);
    add_circle(lines, &out, plane, Circle_Plane::YZ, 1, circle_angle, color_axis_x, 0x440436);
    add_circle(lines, &out, plane, Circle_Plane::YZ, 1, circle_angle, color_white, 0x44000a);
    return out;
}

std::vector<Vertex> generate_scale_manip_vertices(std::vector<Line_Vertex> *lines) {
    const Points cube = generate_cube_vertices().triangles;
    const Corner_Lists corner = generate_corner_vertices();
    const Points plane = generate_plane_vertices();
    std::vector<Vertex> out;
    // Puts the cube's centre exactly on the unit point, where the axis line ends. Scaling acts
    // first, so the offset stays 1 and is not shrunk to 0.07.
    auto tip = [](int axis) {
        f32 t[3] = {0, 0, 0};
        t[axis] = 1;
        return multiply(translation(t[0], t[1], t[2]), scaling(0.07f, 0.07f, 0.07f));
    };
    static constexpr u32 tips[3] = {0x38034, 0x3802d, 0x3801e};
    static constexpr u32 hovered_tips[3] = {0x80000b, 0x800013, 0x800023};
    for (int axis = 0; axis < 3; ++axis) append_data(&out, cube, tip(axis), tips[axis]);
    for (int axis = 0; axis < 3; ++axis) append_data(&out, cube, tip(axis), hovered_tips[axis]);
    for (int axis = 0; axis < 3; ++axis) append_data(&out, cube, axis_bar(axis), 0x2780u | (u32)axis);
    append_data(&out, cube, scaling(0.13f, 0.13f, 0.13f), 0x11f803f);
    static constexpr u32 axis_quads[3] = {0x200480, 0x200501, 0x200602};
    // The three quads are the same geometry at the same place; nothing but the mode word says
    // which axis each belongs to.
    for (u32 mode : axis_quads) append_data(&out, plane, identity_matrix(), mode);
    add_plane_handle_bars(&out, corner, {0x40000, 0x80001, 0x100002}, {0x8003, 0x10003, 0x20003});
    add_plane_handle_fills(&out, corner, {0x44000, 0x84001, 0x104002}, {0xc000, 0x14001, 0x24002});
    add_axis_lines(lines, &out, plane, {0x438034, 0xc00008, 0x43802d, 0xc00011, 0x43801e, 0xc00022});
    return out;
}

std::vector<Vertex> generate_point_light_manip_vertices(std::vector<Line_Vertex> *lines) {
    const Points plane = generate_plane_vertices();
    std::vector<Vertex> out;
    const u32 line = MANIP_LIGHT_USE_LINE;
    // The first four circles carry plain data of radius 1. The xy circle is appended again with
    // the look-at flag, so a program can treat that copy differently from the fixed one.
    add_circle(lines, &out, plane, Circle_Plane::XY, 1, circle_angle, color_light, line);
    add_circle(lines, &out, plane, Circle_Plane::XZ, 1, circle_angle, color_light, line);
    add_circle(lines, &out, plane, Circle_Plane::YZ, 1, circle_angle, color_light, line);
    add_circle(lines, &out, plane, Circle_Plane::XY, 1, circle_angle, color_light, line | MANIP_LIGHT_LOOK_AT_CIRCLE);
    // Stored as a unit segment along +x whatever its use, so its real direction and length have to
    // come from the program that draws it. The look-at segment of the directional and spot lights
    // is stored the same way.
    add_segment(lines, &out, plane, {0, 0, 0}, {1, 0, 0}, color_light_grey, line | MANIP_POINT_LIGHT_DOWN_TO_GROUND);
    add_segment(lines, &out, plane, {0.24f, 0.24f, 0}, {-0.24f, -0.24f, 0}, color_light_grey,
                line | MANIP_POINT_LIGHT_GROUND_CROSS);
    add_segment(lines, &out, plane, {-0.24f, 0.24f, 0}, {0.24f, -0.24f, 0}, color_light_grey,
                line | MANIP_POINT_LIGHT_GROUND_CROSS);
    return out;
}

namespace {

// The directional and spot lights: a circle of radius 0.8 with four rays of length 3 along -z,
// parallel (directional) or from the apex (spot), and the unit look-at segment.
std::vector<Vertex> light_with_rays(std::vector<Line_Vertex> *lines, bool from_apex) {
    const Points plane = generate_plane_vertices();
    std::vector<Vertex> out;
    const u32 line = MANIP_LIGHT_USE_LINE;
    // The circle lies where the rays spread to full width: at z = -3 for the spot light, whose
    // rays start together at the origin, and at z = 0 for the directional light, where each ray
    // starts on the circle.
    add_circle(lines, &out, plane, Circle_Plane::XY, 0.8f, circle_angle, color_light, line, from_apex ? -3.0f : 0.0f);
    for (int k = 0; k < 4; ++k) {
        // Four rays give angles of 0, 90, 180 and 270 degrees. For k = 1 this is 0.25 * pi * 2, a
        // quarter turn, so that ray passes through (0, 0.8, -3) up to rounding.
        const f32 a = (((f32)k * 0.25f) * pi_f) * 2.0f;
        const f32 x = 0.8f * std::cos(a), y = 0.8f * std::sin(a);
        const std::array<f32, 3> start = from_apex ? std::array<f32, 3>{0, 0, 0} : std::array<f32, 3>{x, y, 0};
        add_segment(lines, &out, plane, start, {x, y, -3}, color_light, line);
    }
    add_segment(lines, &out, plane, {0, 0, 0}, {1, 0, 0}, color_light, line | MANIP_LIGHT_LOOK_AT_CIRCLE);
    return out;
}

}  // namespace

std::vector<Vertex> generate_dir_light_manip_vertices(std::vector<Line_Vertex> *lines) { return light_with_rays(lines, false); }

std::vector<Vertex> generate_ambient_light_manip_vertices(std::vector<Line_Vertex> *lines) {
    const Points plane = generate_plane_vertices();
    std::vector<Vertex> out;
    append_data(&out, generate_cube_vertices().triangles, identity_matrix(), MANIP_AMBIENT_LIGHT_SPHERE);
    add_circle(lines, &out, plane, Circle_Plane::XY, 1, circle_angle, color_light, 0);
    // Only the upper halves are drawn: the xz arc runs from (1, 0, 0) over (0, 0, 1) to (-1, 0,
    // 0), and the yz arc does the same from +y to -y. With the full xy circle they outline a dome.
    add_circle(lines, &out, plane, Circle_Plane::XZ, 1, half_circle_angle, color_light, 0);
    add_circle(lines, &out, plane, Circle_Plane::YZ, 1, half_circle_angle, color_light, 0);
    return out;
}

std::vector<Vertex> generate_spot_light_manip_vertices(std::vector<Line_Vertex> *lines) { return light_with_rays(lines, true); }

std::vector<Vertex> generate_point_force_manip_vertices(std::vector<Line_Vertex> *lines) {
    const Points plane = generate_plane_vertices();
    std::vector<Vertex> out;
    append_data(&out, generate_cube_vertices().triangles, identity_matrix(), MANIP_FORCE_SPHERE);
    add_circle(lines, &out, plane, Circle_Plane::XY, 1, circle_angle, color_force, MANIP_FORCE_USE_LINE);
    add_circle(lines, &out, plane, Circle_Plane::XZ, 1, circle_angle, color_force, MANIP_FORCE_USE_LINE);
    add_circle(lines, &out, plane, Circle_Plane::YZ, 1, circle_angle, color_force, MANIP_FORCE_USE_LINE);
    return out;
}

std::vector<Vertex> generate_line_force_manip_vertices(std::vector<Line_Vertex> *lines) {
    const Points plane = generate_plane_vertices();
    const Points head = generate_arrow_head_vertices();
    std::vector<Vertex> out;
    const u32 line = MANIP_FORCE_USE_LINE;
    append_data(&out, generate_cube_vertices().triangles, identity_matrix(), MANIP_FORCE_SPHERE);
    // Both heads are stored untransformed and coincide in the data. Their modes have to lead the
    // program to the place and direction of each.
    append_data(&out, head, identity_matrix(), MANIP_LINE_FORCE_PUSH_ARROW_HEAD);
    append_data(&out, head, identity_matrix(), MANIP_LINE_FORCE_TWIST_ARROW_HEAD);
    add_circle(lines, &out, plane, Circle_Plane::XY, 1, circle_angle, color_force, line | MANIP_LINE_FORCE_CIRCLE_FROM);
    add_circle(lines, &out, plane, Circle_Plane::XY, 1, circle_angle, color_force, line | MANIP_LINE_FORCE_CIRCLE_TO);
    add_segment(lines, &out, plane, {0, 0, 1}, {0, 0, 0}, color_force, line | MANIP_LINE_FORCE_PUSH_ARROW);
    add_segment(lines, &out, plane, {0, 0, 1}, {0, 0, -1}, color_force, line | MANIP_LINE_FORCE_AXIS);
    // The twist arc: 83 % of a turn from 1.17 pi, leaving its gap on the -x axis.
    add_circle(lines, &out, plane, Circle_Plane::XY, 0.7f,
               [](int k) { return ((circle_angle(k) * 0.83f) + 0.5340707f) + pi_f; }, color_force,
               line | MANIP_LINE_FORCE_TWIST_ARROW);
    return out;
}

std::vector<Vertex> generate_torus_force_manip_vertices(std::vector<Line_Vertex> *lines) {
    const Points plane = generate_plane_vertices();
    const Points head = generate_arrow_head_vertices();
    std::vector<Vertex> out;
    const u32 line = MANIP_FORCE_USE_LINE;
    append_data(&out, generate_cube_vertices().triangles, identity_matrix(), MANIP_FORCE_SPHERE);
    // p is added in steps of 64, so the four copies get offsets 0, 64, 128 and 192 and can be told
    // apart although their geometry is identical. The twist circles and repel segments below
    // number their copies in the same way.
    for (u32 p = 0; p < 4; ++p) append_data(&out, head, identity_matrix(), MANIP_TORUS_FORCE_TWIST_ARROW_HEAD + 64 * p);
    // The repel head: a quarter turn about x, then -1 along y, as one constant f32 matrix.
    const Mat4f repel = {0.99999994f, 0, 0, 0, 0, -4.371139e-8f, 1, 0, 0, -1, -4.371139e-8f, 0, 0, -1, 0, 1};
    // Two numbers are packed into one mode: p in steps of 64 and q in steps of 4096. For p = 3 and
    // q = 2 the offset is 192 + 8192 = 8384. Neither count may exceed 4 without p or q spilling
    // into the next bits.
    for (u32 p = 0; p < 4; ++p)
        for (u32 q = 0; q < 4; ++q) append_data(&out, head, repel, MANIP_TORUS_FORCE_REPEL_ARROW_HEAD + 64 * p + 4096 * q);
    append_data(&out, head, identity_matrix(), MANIP_TORUS_FORCE_PUSH_ARROW_HEAD);
    add_circle(lines, &out, plane, Circle_Plane::XY, 1, circle_angle, color_force, line);
    for (u32 p = 0; p < 4; ++p)
        add_circle(lines, &out, plane, Circle_Plane::XY, 0.7f, circle_angle, color_force,
                   line | MANIP_TORUS_FORCE_TWIST_ARROW | (64 * p));
    for (u32 p = 0; p < 4; ++p) {
        const u32 mode = line | MANIP_TORUS_FORCE_REPEL_ARROW | (64 * p);
        // The four arms of a cross, each running from 0.5 out towards the centre. All four have
        // the same mode within one p, while the heads above also carry q.
        add_segment(lines, &out, plane, {0, 0.5f, 0}, {0, 0, 0}, color_force, mode);
        add_segment(lines, &out, plane, {0, -0.5f, 0}, {0, 0, 0}, color_force, mode);
        add_segment(lines, &out, plane, {0.5f, 0, 0}, {0, 0, 0}, color_force, mode);
        add_segment(lines, &out, plane, {-0.5f, 0, 0}, {0, 0, 0}, color_force, mode);
    }
    add_circle(lines, &out, plane, Circle_Plane::XY, 1, circle_angle, color_force, line | MANIP_TORUS_FORCE_PUSH_ARROW);
    return out;
}

std::vector<Vertex> generate_vector_force_manip_vertices(std::vector<Line_Vertex> *lines) {
    const Points plane = generate_plane_vertices();
    std::vector<Vertex> out;
    append_data(&out, plane, identity_matrix(), MANIP_VECTOR_FORCE_PLANE);
    append_data(&out, generate_plane_flipped_vertices(), identity_matrix(), MANIP_VECTOR_FORCE_PLANE);
    struct Edge {
        std::array<f32, 3> a, b;
        u32 mode;
    };
    // Each box edge lights up for the two axes across it; the axis lines sit 0.001 off the axes.
    static const Edge edges[15] = {
        {{-1, -1, -1}, {1, -1, -1}, 0x604},  {{1, -1, -1}, {1, 1, -1}, 0x504},  {{1, 1, -1}, {-1, 1, -1}, 0x604},
        {{-1, 1, -1}, {-1, -1, -1}, 0x504},  {{-1, -1, 1}, {1, -1, 1}, 0x604},   {{1, -1, 1}, {1, 1, 1}, 0x504},
        {{1, 1, 1}, {-1, 1, 1}, 0x604},      {{-1, 1, 1}, {-1, -1, 1}, 0x504},   {{-1, -1, -1}, {-1, -1, 1}, 0x304},
        {{1, -1, -1}, {1, -1, 1}, 0x304},    {{1, 1, -1}, {1, 1, 1}, 0x304},     {{-1, 1, -1}, {-1, 1, 1}, 0x304},
        {{1, 0.001f, 0.001f}, {-1, 0.001f, 0.001f}, 0x24}, {{0.001f, 1, 0.001f}, {0.001f, -1, 0.001f}, 0x44},
        {{0.001f, 0.001f, 1}, {0.001f, 0.001f, -1}, 0x84},
    };
    for (const Edge &e : edges) add_segment(lines, &out, plane, e.a, e.b, color_force, e.mode);
    return out;
}

std::vector<Vertex> generate_vector_force_line_vertices(std::vector<Line_Vertex> *lines) {
    const Points plane = generate_plane_vertices();
    std::vector<Vertex> out;
    add_segment(lines, &out, plane, {-1, 0, 0}, {1, 0, 0}, color_force, MANIP_VECTOR_FORCE_USE_LINE);
    // The head is one polyline of three points with its tip in the middle, so both strokes belong
    // to the same line and meet at (-1, 0, 0), the start of the shaft above.
    const i64 first = (i64)lines->size();
    push_line_point(lines, -0.4f, 0.3f, 0);
    push_line_point(lines, -1, 0, 0);
    push_line_point(lines, -0.4f, -0.3f, 0);
    append_data_line(lines, first, &out, plane, identity_matrix(), color_force, MANIP_VECTOR_FORCE_USE_LINE);
    return out;
}

std::vector<Vertex> generate_bbox_vertices(std::vector<Line_Vertex> *lines) {
    std::vector<Vertex> out;
    static constexpr std::array<f32, 2> square[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (f32 z : {-1.0f, 1.0f})
        for (int k = 0; k < 4; ++k) {
            // The remainder wraps k = 3 back to corner 0, which closes each square. Two squares of
            // four edges and the four uprights below make the 12 edges of the box.
            const auto &a = square[k], &b = square[(k + 1) % 4];
            add_line({a[0], a[1], z}, {b[0], b[1], z}, &out, lines);
        }
    for (const auto &c : square) add_line({c[0], c[1], -1}, {c[0], c[1], 1}, &out, lines);
    return out;
}

std::vector<Vertex> generate_shape_outline_vertices(std::vector<Line_Vertex> *lines) {
    const Points plane = generate_plane_vertices();
    const Points cube = generate_cube_vertices().triangles;
    std::vector<Vertex> out;
    append_data(&out, cube, identity_matrix(), MANIP_SHAPE_TRIANGLE_CUBE | MANIP_SHAPE_SPHERE);
    append_data(&out, cube, identity_matrix(), MANIP_SHAPE_TRIANGLE_CUBE2 | MANIP_SHAPE_SPHERE);

    // 41-point circles; `place` puts (cos, sin) of each angle into 3D.
    auto circle = [&](u32 mode, auto place) {
        const i64 first = (i64)lines->size();
        for (int i = 0; i <= 40; ++i) {
            // i runs to 40 inclusive, so the last angle is a full turn and the circle closes on
            // its first point. That takes 41 points for 40 pieces of 9 degrees.
            const f32 t = (f32)i * 6.2831855f / 40.0f;
            const std::array<f32, 3> p = place(std::cos(t), std::sin(t));
            push_line_point(lines, p[0], p[1], p[2]);
        }
        append_data_line(lines, first, &out, plane, identity_matrix(), color_force, mode);
    };
    auto polyline = [&](u32 mode, std::initializer_list<std::array<f32, 3>> points) {
        const i64 first = (i64)lines->size();
        for (const auto &p : points) push_line_point(lines, p[0], p[1], p[2]);
        append_data_line(lines, first, &out, plane, identity_matrix(), color_force, mode);
    };
    using P3 = std::array<f32, 3>;
    circle(MANIP_SHAPE_SPHERE, [](f32 c, f32 s) { return P3{c, s, 0}; });
    circle(MANIP_SHAPE_SPHERE, [](f32 c, f32 s) { return P3{0, s, c}; });
    circle(MANIP_SHAPE_SPHERE, [](f32 c, f32 s) { return P3{s, 0, c}; });
    // The first corner is repeated at the end because a polyline does not close itself. The
    // uprights follow as four separate lines, since the box cannot be traced in one stroke without
    // repeating an edge.
    for (f32 z : {-1.0f, 1.0f}) polyline(MANIP_SHAPE_BOX, {{-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, 1, z}, {-1, -1, z}});
    for (const auto &c : {P3{-1, -1, 0}, P3{-1, 1, 0}, P3{1, 1, 0}, P3{1, -1, 0}})
        polyline(MANIP_SHAPE_BOX, {{c[0], c[1], -1}, {c[0], c[1], 1}});
    for (u32 mode : {MANIP_SHAPE_CYLINDER, MANIP_SHAPE_TUBE}) {
        circle(mode, [](f32 c, f32 s) { return P3{c, s, 1}; });
        circle(mode, [](f32 c, f32 s) { return P3{c, s, -1}; });
    }
    circle(MANIP_SHAPE_TORUS, [](f32 c, f32 s) { return P3{c, s, 0}; });
    // The copy number is added from bit 8 upwards, giving offsets 0x100 to 0x400. The plain
    // MANIP_SHAPE_TORUS mode is left to the xy circle above, so k starts at 1.
    for (u32 k = 1; k <= 4; ++k) circle(MANIP_SHAPE_TORUS + (k << 8), [](f32 c, f32 s) { return P3{c, 0, s}; });
    const i64 first = (i64)lines->size();
    // The 333 points lie straight along the x axis, from 0 to 1 in steps of 1/332. The data holds
    // only a fraction along the line and no curve, so the bending is up to the drawing program.
    for (int i = 0; i <= 332; ++i) push_line_point(lines, (f32)i / 332.0f, 0, 0);
    append_data_line(lines, first, &out, plane, identity_matrix(), color_force, MANIP_SHAPE_SPIRAL);
    return out;
}

std::vector<Vertex> generate_dot_vertices() {
    // Counter-clockwise on screen, so back-face culling keeps it.
    std::vector<Vertex> out;
    append_data(&out, generate_plane_flipped_vertices(), identity_matrix(), 0);
    return out;
}

Error build_shape_vertices(Context *ctx, std::vector<Line_Vertex> *lines) {
    // Everything from an earlier run is dropped first, the line list included, because start
    // indices are positions in that list and are counted from its beginning.
    ctx->vertices.clear();
    ctx->vertices.reserve((size_t)shape_vertex_capacity);
    ctx->slots = {};
    lines->clear();
    // The order fixes every slot's first vertex and every polyline's first point.
    struct Step {
        Shape_Slot slot;
        std::vector<Vertex> (*build)(std::vector<Line_Vertex> *);
    };
    // Two entries wrap their generator in a lambda that ignores the line list, because the arrow
    // and the dot have no polylines and the table needs one signature for all.
    static const Step steps[] = {
        {Shape_Slot::Arrow, [](std::vector<Line_Vertex> *) { return generate_arrow_vertices(); }},
        {Shape_Slot::Move, generate_move_manip_vertices},
        {Shape_Slot::Rotate, generate_rotate_manip_vertices},
        {Shape_Slot::Scale, generate_scale_manip_vertices},
        {Shape_Slot::Point_Light, generate_point_light_manip_vertices},
        {Shape_Slot::Dir_Light, generate_dir_light_manip_vertices},
        {Shape_Slot::Ambient_Light, generate_ambient_light_manip_vertices},
        {Shape_Slot::Spot_Light, generate_spot_light_manip_vertices},
        {Shape_Slot::Point_Force, generate_point_force_manip_vertices},
        {Shape_Slot::Line_Force, generate_line_force_manip_vertices},
        {Shape_Slot::Torus_Force, generate_torus_force_manip_vertices},
        {Shape_Slot::Vector_Force, generate_vector_force_manip_vertices},
        {Shape_Slot::Vector_Force_Line, generate_vector_force_line_vertices},
        {Shape_Slot::Bbox, generate_bbox_vertices},
        {Shape_Slot::Shape, generate_shape_outline_vertices},
        {Shape_Slot::Dot, [](std::vector<Line_Vertex> *) { return generate_dot_vertices(); }},
    };
    for (const Step &step : steps) {
        const std::vector<Vertex> shape = step.build(lines);
        // Stops at the first shape that cannot be placed. The context and the line list then still
        // hold what the earlier steps produced, so a caller must not draw from them after an
        // error.
        if (Error e = place_vertex_data(ctx, shape, step.slot); e != Error::None) return e;
    }
    // The programs keep only the low 16 bits of a stripe's point index.
    if (lines->size() > 65536) return Error::Line_Index_Too_Large;
    return Error::None;
}

}  // namespace overlay
