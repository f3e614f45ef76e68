// overlay: the viewport's gizmo layer. It holds the gizmo geometry (every shape built once at
// start-up into one vertex list and one line-point list, each range of the vertex list a shape
// slot), the manipulator record the viewport builds every frame for the selected node, and the
// geometric tests that find which gizmo part lies under the pointer.
//
// Files, in the order data flows through them:
//   unit_tables.cpp    the unit cube and unit plane tables the shapes start from
//   vertex_store.cpp   append_data, append_data_line, place_vertex_data
//   primitives.cpp     plane, cube, corner gadget, arrow head, add_line
//   vertex_shapes.cpp  one builder per shape and build_shape_vertices (the build order)
//   geometry_gl.cpp    the upload of both lists into storage buffers
//   ray.cpp            ray against torus and capped cone
//   hit_tests.cpp      ray against arrows and plane handles, screen-space axis lines,
//                      the scale-drag ratio
//
// Start-up order: build_shape_vertices (no GL), then the overlay programs, then
// upload_shape_buffers and the vertex array, with the GL context current.
//
// Thread rules: everything here runs on the main thread; nothing takes a lock. The geometry is
// never rebuilt after start-up.
//
// Names. Two halves of the viewport code name some of the same things differently; this record
// uses one name for each, mapped here once:
//   Manip::size        the gizmo's world size s (the hit tests call it `scale`)
//   Manip::scale       the node's own scale (three values)
//   Manip::hover_axis  the X, Y, Z part under the cursor (the hit tests call it `hover`)
//   Context::camera_position / camera_right / camera_up   (`cam_pos` / `cam_r` / `cam_u`)
//   ray_capped_cone    the ray against a capped cone (`intersect_ray_capped_cone`)
//   shape_manips       the node-specific gizmos (also called the specific manipulators)
#pragma once

#include "core/core.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace shader {
struct Render_Program;
struct Shader_File_Text;
}  // namespace shader

namespace overlay {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u32;

using F32x4 = std::array<f32, 4>;
using F64x2 = std::array<f64, 2>;
using F64x3 = std::array<f64, 3>;
using F64x4 = std::array<f64, 4>;       // a quaternion x, y, z, w
using Mat4f = std::array<f32, 16>;      // column-major: element [c * 4 + r]
using Mat4d = std::array<f64, 16>;      // column-major

// Quaternions (x, y, z, w): the Hamilton product a * b (b acts first), and v turned by q.
inline F64x4 quaternion_multiply(const F64x4 &a, const F64x4 &b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] + a[2] * b[0] + a[1] * b[3] - a[0] * b[2],
            a[3] * b[2] + a[0] * b[1] + a[2] * b[3] - a[1] * b[0], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}
inline F64x3 quaternion_rotate(const F64x4 &q, const F64x3 &v) {
    // v' = v + w t + u x t with t = 2 u x v.
    const F64x3 t = {2 * (q[1] * v[2] - q[2] * v[1]), 2 * (q[2] * v[0] - q[0] * v[2]), 2 * (q[0] * v[1] - q[1] * v[0])};
    return {v[0] + q[3] * t[0] + (q[1] * t[2] - q[2] * t[1]), v[1] + q[3] * t[1] + (q[2] * t[0] - q[0] * t[2]),
            v[2] + q[3] * t[2] + (q[0] * t[1] - q[1] * t[0])};
}

// ---------------------------------------------------------------------------------------------
// Gizmo geometry

// One vertex of a shape, 16 bytes. A solid vertex holds its model-space position; a stripe
// vertex (one corner of the two triangles that draw one line segment) holds a unit-plane
// corner in x and y and, in place of z, `ids`: the index of the segment's first point in the
// line-point list. The programs take a stripe vertex's corner from its buffer index modulo 6.
struct Vertex {
    f32 x = 0;
    f32 y = 0;
    union {
        f32 z = 0;
        i32 ids;
    };
    u32 mode = 0;  // part code: bits 0-1 the axis colour, the rest the drawing program's bits
};
static_assert(sizeof(Vertex) == 16);

// One point of a polyline, 16 bytes: model-space position and a colour packed red in bits
// 0-7, green 8-15, blue 16-23, alpha 24-31. A segment takes its first point's colour.
struct Line_Vertex {
    f32 x = 0;
    f32 y = 0;
    f32 z = 0;
    u32 color = 0;
};
static_assert(sizeof(Line_Vertex) == 16);

// The index of a shape in Context::slots. Indices no shape uses keep (0, 0).
enum class Shape_Slot : i64 {
    Arrow = 5,
    Bbox = 26,
    Shape = 27,
    Move = 28,
    Rotate = 29,
    Scale = 30,
    Point_Light = 31,
    Dir_Light = 32,
    Ambient_Light = 33,
    Spot_Light = 34,
    Point_Force = 35,
    Line_Force = 36,
    Torus_Force = 37,
    Vector_Force = 38,
    Vector_Force_Line = 39,
    Dot = 40,  // the unit quad the manipulator centre dots are drawn with
    Count
};

struct Slot_Range {
    i64 first = 0;
    i64 count = 0;
};

// Every shape's vertex count together; the vertex list is reserved to exactly this once, and a
// shape that does not fit is a start-up error rather than a silently shortened shape.
inline constexpr i64 shape_vertex_capacity = 27642;

// Axis colours of the transform manipulators (bits 0-1 of `mode`).
inline constexpr u32 MANIP_MODE_MASK = 0x3;
inline constexpr u32 MANIP_MODE_X = 0;
inline constexpr u32 MANIP_MODE_Y = 1;
inline constexpr u32 MANIP_MODE_Z = 2;
inline constexpr u32 MANIP_MODE_W = 3;

// Packed colours, red in the low byte.
inline constexpr u32 color_axis_x = 0xff462dff;
inline constexpr u32 color_axis_y = 0xff02aa1c;
inline constexpr u32 color_axis_z = 0xffff8900;
inline constexpr u32 color_white = 0xffffffff;
inline constexpr u32 color_look_at_circle = 0x66000000;
inline constexpr u32 color_light = 0xff70d3ff;
inline constexpr u32 color_light_grey = 0xff787878;
inline constexpr u32 color_force = 0xfffec073;
inline constexpr u32 color_box_corner = 0xffc271e2;
inline constexpr u32 color_box_middle = 0x197d7d7d;

// Part codes of the move manipulator's program.
inline constexpr u32 MANIP_MASK_HOVER_NONE = 1u << 2;
inline constexpr u32 MANIP_MASK_HOVER_X = 1u << 3;
inline constexpr u32 MANIP_MASK_HOVER_Y = 1u << 4;
inline constexpr u32 MANIP_MASK_HOVER_Z = 1u << 5;
inline constexpr u32 MANIP_MASK_HOVER_XY = 1u << 6;
inline constexpr u32 MANIP_MASK_HOVER_YZ = 1u << 7;
inline constexpr u32 MANIP_MASK_HOVER_XZ = 1u << 8;
inline constexpr u32 MANIP_MASK_HOVER_NXY = 1u << 9;
inline constexpr u32 MANIP_MASK_HOVER_NYZ = 1u << 10;
inline constexpr u32 MANIP_MASK_HOVER_NXZ = 1u << 11;
inline constexpr u32 MANIP_MASK_HOVER_FOREGROUND = 1u << 12;
inline constexpr u32 MANIP_MASK_ALPHA = 1u << 13;
inline constexpr u32 MANIP_MASK_MOVING_X = 1u << 14;
inline constexpr u32 MANIP_MASK_MOVING_Y = 1u << 15;
inline constexpr u32 MANIP_MASK_MOVING_Z = 1u << 16;
inline constexpr u32 MANIP_MASK_MOVING_C = 1u << 17;
inline constexpr u32 MANIP_MASK_ALPHA_AXIS = 1u << 18;
inline constexpr u32 MANIP_MASK_MOVING_LINE = 1u << 19;
inline constexpr u32 MANIP_MASK_LINE = 1u << 20;
inline constexpr u32 MANIP_MASK_HIGHLIGHT = 1u << 21;  // the white copies, all axes at once

// Part codes of the rotate manipulator's program. For the rings the colour field names the
// plane the ring's points lie in: X the xy plane (z ring), Y xz (y ring), Z yz (x ring).
inline constexpr u32 MANIP_ROTATE_MASK_HOVER_NONE = 1u << 2;
inline constexpr u32 MANIP_ROTATE_MASK_HOVER_X = 1u << 3;
inline constexpr u32 MANIP_ROTATE_MASK_HOVER_Y = 1u << 4;
inline constexpr u32 MANIP_ROTATE_MASK_HOVER_Z = 1u << 5;
inline constexpr u32 MANIP_ROTATE_MASK_HOVER_XYZ = 0x38;
inline constexpr u32 MANIP_ROTATE_MASK_HOVER_NX = 1u << 6;
inline constexpr u32 MANIP_ROTATE_MASK_HOVER_NY = 1u << 7;
inline constexpr u32 MANIP_ROTATE_MASK_HOVER_NZ = 1u << 8;
inline constexpr u32 MANIP_ROTATE_MASK_HOVER_FOREGROUND = 1u << 9;
inline constexpr u32 MANIP_ROTATE_MASK_X = 1u << 10;
inline constexpr u32 MANIP_ROTATE_MASK_Y = 1u << 11;
inline constexpr u32 MANIP_ROTATE_MASK_Z = 1u << 12;
inline constexpr u32 MANIP_ROTATE_MASK_XYZ = 0x1c00;
inline constexpr u32 MANIP_ROTATE_MASK_PLANE = 1u << 13;
inline constexpr u32 MANIP_ROTATE_MASK_AXIS = 1u << 14;
inline constexpr u32 MANIP_ROTATE_MASK_ARROW_START = 1u << 15;
inline constexpr u32 MANIP_ROTATE_MASK_ARROW_END = 1u << 16;
inline constexpr u32 MANIP_ROTATE_MASK_AXIS_LINE = 1u << 17;
inline constexpr u32 MANIP_ROTATE_MASK_LINE = 1u << 18;
inline constexpr u32 MANIP_ROTATE_LOOK_AT_CIRCLE = 1u << 19;
inline constexpr u32 MANIP_ROTATE_SPHERE = 1u << 20;
inline constexpr u32 MANIP_ROTATE_DISABLE_ON_DIR = 1u << 21;
inline constexpr u32 MANIP_ROTATE_SPECIAL_DIR = 1u << 22;
inline constexpr u32 MANIP_ROTATE_SHOW_WHOLE_X = 1u << 23;  // hover-mask bits only
inline constexpr u32 MANIP_ROTATE_SHOW_WHOLE_Y = 1u << 24;
inline constexpr u32 MANIP_ROTATE_SHOW_WHOLE_Z = 1u << 25;

// Part codes of the scale manipulator's program.
inline constexpr u32 MANIP_SCALE_MASK_HOVER_NONE = 1u << 2;
inline constexpr u32 MANIP_SCALE_MASK_HOVER_X = 1u << 3;
inline constexpr u32 MANIP_SCALE_MASK_HOVER_Y = 1u << 4;
inline constexpr u32 MANIP_SCALE_MASK_HOVER_Z = 1u << 5;
inline constexpr u32 MANIP_SCALE_MASK_HOVER_FOREGROUND = 1u << 6;
inline constexpr u32 MANIP_SCALE_MASK_MOVING_X = 1u << 7;
inline constexpr u32 MANIP_SCALE_MASK_MOVING_Y = 1u << 8;
inline constexpr u32 MANIP_SCALE_MASK_MOVING_Z = 1u << 9;
inline constexpr u32 MANIP_SCALE_MASK_MOVING_C = 1u << 10;
inline constexpr u32 MANIP_SCALE_MASK_ALPHA_AXIS = 1u << 11;
inline constexpr u32 MANIP_SCALE_MASK_ALPHA = 1u << 12;
inline constexpr u32 MANIP_SCALE_MASK_GIZMO = 1u << 13;
inline constexpr u32 MANIP_SCALE_MASK_ALPHA_CORNER = 1u << 14;
inline constexpr u32 MANIP_SCALE_MASK_HOVER_XY = 1u << 15;
inline constexpr u32 MANIP_SCALE_MASK_HOVER_YZ = 1u << 16;
inline constexpr u32 MANIP_SCALE_MASK_HOVER_XZ = 1u << 17;
inline constexpr u32 MANIP_SCALE_MASK_HOVER_NXY = 1u << 18;
inline constexpr u32 MANIP_SCALE_MASK_HOVER_NYZ = 1u << 19;
inline constexpr u32 MANIP_SCALE_MASK_HOVER_NXZ = 1u << 20;
inline constexpr u32 MANIP_SCALE_MASK_ALPHA_AXIS_LINE = 1u << 21;
inline constexpr u32 MANIP_SCALE_MASK_LINE = 1u << 22;
inline constexpr u32 MANIP_SCALE_MASK_HIGHLIGHT = 1u << 23;
inline constexpr u32 MANIP_SCALE_MASK_CENTER_BOX = 1u << 24;

// Arrow records (slot Arrow).
inline constexpr u32 MANIP_ARROW_HEAD = 2;
inline constexpr u32 MANIP_ARROW_SHAFT = 4;

// Light gizmos; bit 2 of the ambient light marks its solid cube.
inline constexpr u32 MANIP_LIGHT_USE_LINE = 1u << 2;
inline constexpr u32 MANIP_LIGHT_LOOK_AT_CIRCLE = 1u << 3;
inline constexpr u32 MANIP_POINT_LIGHT_DOWN_TO_GROUND = 1u << 4;
inline constexpr u32 MANIP_POINT_LIGHT_GROUND_CROSS = 1u << 5;
inline constexpr u32 MANIP_AMBIENT_LIGHT_SPHERE = 1u << 2;

// Point and line forces.
inline constexpr u32 MANIP_FORCE_USE_LINE = 1u << 2;
inline constexpr u32 MANIP_FORCE_SPHERE = 1u << 3;
inline constexpr u32 MANIP_LINE_FORCE_CIRCLE_FROM = 1u << 4;
inline constexpr u32 MANIP_LINE_FORCE_CIRCLE_TO = 1u << 5;
inline constexpr u32 MANIP_LINE_FORCE_PUSH_ARROW = 1u << 6;
inline constexpr u32 MANIP_LINE_FORCE_PUSH_ARROW_HEAD = 1u << 7;
inline constexpr u32 MANIP_LINE_FORCE_TWIST_ARROW = 1u << 8;
inline constexpr u32 MANIP_LINE_FORCE_TWIST_ARROW_HEAD = 1u << 9;
inline constexpr u32 MANIP_LINE_FORCE_AXIS = 1u << 10;

// Torus force; p (bits 6-7) is the copy's position around the ring, q (bits 12-13) a repel
// head's direction.
inline constexpr u32 MANIP_TORUS_FORCE_TWIST_ARROW = 1u << 4;
inline constexpr u32 MANIP_TORUS_FORCE_TWIST_ARROW_HEAD = 1u << 5;
inline constexpr u32 MANIP_TORUS_ARROW_POSITIONS = 0xc0;
inline constexpr u32 MANIP_TORUS_FORCE_REPEL_ARROW = 1u << 8;
inline constexpr u32 MANIP_TORUS_FORCE_REPEL_ARROW_HEAD = 1u << 9;
inline constexpr u32 MANIP_TORUS_FORCE_PUSH_ARROW = 1u << 10;
inline constexpr u32 MANIP_TORUS_FORCE_PUSH_ARROW_HEAD = 1u << 11;
inline constexpr u32 MANIP_TORUS_ARROW_POSITIONS2 = 0x3000;

// Vector-field preview.
inline constexpr u32 MANIP_VECTOR_FORCE_USE_LINE = 1u << 2;
inline constexpr u32 MANIP_VECTOR_FORCE_PLANE = 1u << 4;
inline constexpr u32 MANIP_VECTOR_FORCE_AXIS_X = 1u << 5;
inline constexpr u32 MANIP_VECTOR_FORCE_AXIS_Y = 1u << 6;
inline constexpr u32 MANIP_VECTOR_FORCE_AXIS_Z = 1u << 7;
inline constexpr u32 MANIP_VECTOR_FORCE_HOVER_HIGHLIGHT_X = 1u << 8;
inline constexpr u32 MANIP_VECTOR_FORCE_HOVER_HIGHLIGHT_Y = 1u << 9;
inline constexpr u32 MANIP_VECTOR_FORCE_HOVER_HIGHLIGHT_Z = 1u << 10;

// Primitive shape outlines.
inline constexpr u32 MANIP_SHAPE_SPHERE = 1u << 1;
inline constexpr u32 MANIP_SHAPE_BOX = 1u << 2;
inline constexpr u32 MANIP_SHAPE_TRIANGLE_CUBE = 1u << 5;
inline constexpr u32 MANIP_SHAPE_CYLINDER = 1u << 6;
inline constexpr u32 MANIP_SHAPE_TORUS = 1u << 7;
inline constexpr u32 MANIP_SHAPE_MINICIRCLE = 0x700;
inline constexpr u32 MANIP_SHAPE_TUBE = 1u << 11;
inline constexpr u32 MANIP_SHAPE_TRIANGLE_CUBE2 = 1u << 12;
inline constexpr u32 MANIP_SHAPE_SPIRAL = 1u << 13;

// Unit-shape tables: vertices of [-1, 1]^3 with w = 1.
extern const std::array<std::array<f64, 4>, 36> cube_vertices;       // 12 triangles
extern const std::array<std::array<f64, 4>, 24> cube_line_vertices;  // 12 edges
extern const std::array<std::array<f64, 4>, 6> plane_vertices;       // face z = -1, facing -z
extern const std::array<std::array<f64, 4>, 6> plane_flipped_vertices;

using Points = std::vector<F32x4>;

// Primitive lists; every one has w = 1 and a length divisible by 6.
Points generate_plane_vertices();
Points generate_plane_flipped_vertices();
struct Cube_Lists {
    Points triangles;  // 36
    Points edges;      // 24
};
Cube_Lists generate_cube_vertices();
struct Corner_Lists {
    Points short_bars;      // 108: vertical, horizontal, short diagonal
    Points long_bars;       // 108: vertical, horizontal, long diagonal
    Points short_triangle;  // 6: one triangle in both windings
    Points long_triangle;   // 6
};
Corner_Lists generate_corner_vertices();
Points generate_arrow_head_vertices();  // 90: apex (0, 0, 0.24), base radius 0.072 at z = 0

Mat4f identity_matrix();

// Stores solid vertices: q = transform * p in f32, divided by q.w unless q.w is zero (or not
// a number), so a direction (w = 0) is stored as it is.
void append_data(std::vector<Vertex> *shape, std::span<const F32x4> points, const Mat4f &transform, u32 mode);

// Appends a point to the line list for a polyline that append_data_line turns into stripes;
// the fourth word holds w = 1 until the colour replaces it.
void push_line_point(std::vector<Line_Vertex> *lines, f32 x, f32 y, f32 z);

// Turns the points lines[first ..] into one polyline: each point is transformed and coloured in
// place, and every segment adds six stripe vertices naming its first point.
void append_data_line(std::vector<Line_Vertex> *lines, i64 first, std::vector<Vertex> *shape,
                      std::span<const F32x4> corners, const Mat4f &transform, u32 color, u32 mode);

// One box edge from p to q: pink quarters at both ends, a faint grey middle half.
void add_line(const std::array<f32, 3> &p, const std::array<f32, 3> &q, std::vector<Vertex> *shape,
              std::vector<Line_Vertex> *lines);

// Shape builders; each appends its points to `lines` and returns its vertices.
std::vector<Vertex> generate_arrow_vertices();
std::vector<Vertex> generate_move_manip_vertices(std::vector<Line_Vertex> *lines);
std::vector<Vertex> generate_rotate_manip_vertices(std::vector<Line_Vertex> *lines);
std::vector<Vertex> generate_scale_manip_vertices(std::vector<Line_Vertex> *lines);
std::vector<Vertex> generate_point_light_manip_vertices(std::vector<Line_Vertex> *lines);
std::vector<Vertex> generate_dir_light_manip_vertices(std::vector<Line_Vertex> *lines);
std::vector<Vertex> generate_ambient_light_manip_vertices(std::vector<Line_Vertex> *lines);
std::vector<Vertex> generate_spot_light_manip_vertices(std::vector<Line_Vertex> *lines);
std::vector<Vertex> generate_point_force_manip_vertices(std::vector<Line_Vertex> *lines);
std::vector<Vertex> generate_line_force_manip_vertices(std::vector<Line_Vertex> *lines);
std::vector<Vertex> generate_torus_force_manip_vertices(std::vector<Line_Vertex> *lines);
std::vector<Vertex> generate_vector_force_manip_vertices(std::vector<Line_Vertex> *lines);
std::vector<Vertex> generate_vector_force_line_vertices(std::vector<Line_Vertex> *lines);
std::vector<Vertex> generate_bbox_vertices(std::vector<Line_Vertex> *lines);
std::vector<Vertex> generate_shape_outline_vertices(std::vector<Line_Vertex> *lines);
std::vector<Vertex> generate_dot_vertices();

enum class Error : core::u8 {
    None,
    Geometry_Too_Large,    // the shapes need more vertices than the list was sized for
    Line_Index_Too_Large,  // a stripe names a line point the programs cannot address
    Too_Few_Storage_Blocks,
    Count
};
std::string_view error_message(Error error);

// ---------------------------------------------------------------------------------------------
// Manipulators

// The mode of the transform manipulators; Hidden builds none.
enum class Manip_Mode : i64 { Move = 0, Rotate = 1, Scale = 2, Hidden = 3 };

// What one Manip shows.
enum class Manip_Kind : i64 {
    Transform = 0,
    Point_Light = 1,
    Directional_Light = 2,
    Ambient_Light = 3,
    Spot_Light = 4,
    Point_Force = 5,
    Line_Force = 6,
    Toroidal_Force = 7,
    Vector_Field = 8,
    Noise_Grid = 9,
    Point_Force_Grid = 10,
    Line_Force_Grid = 11,
    Toroidal_Force_Grid = 12,
    Vorticles_Grid = 13,
    Simulation_Grid = 14,
    Camera = 15,
    Simulation_Bounds = 16,
    Shape = 17,
    Count
};

// One manipulator or handle; world units, f64. The lists keep their elements from frame to
// frame, so hover and drag state live in the element at the same index next frame.
struct Manip {
    F64x3 position{};       // origin of the gizmo; a move drag writes the new origin here
    f64 size = 0;           // world size of the gizmo this frame
    std::array<bool, 3> hover_axis{};  // X, Y, Z part under the cursor (a plane handle sets two)
    std::array<i64, 3> hover_handle{};
    bool hover_center = false;
    bool handle_drag = false;
    bool hovered = false;
    bool snap = false;      // the modifiers are exactly Shift
    bool active = false;    // being dragged
    F64x2 drag_start_mouse{};
    F64x2 drag_mouse_delta{};
    F64x3 drag_start_position{};
    F64x3 drag_delta{};
    F64x4 orientation{0, 0, 0, 1};
    F64x4 rotation{0, 0, 0, 1};
    F64x2 rotate_start_ndc{};
    F64x2 rotate_tangent{};
    F64x3 values{};         // rotate: values[0] the drag angle in radians
    F64x3 start_values{};   // rotate: start_values[0] the arc's start angle
    std::array<bool, 3> ring_face_on{};
    F64x3 scale{1, 1, 1};   // the node's own scale; boxes: their extents
    F64x3 scale_factor{1, 1, 1};
    Manip_Kind kind = Manip_Kind::Transform;
    i64 attached_end = 0;
    F64x3 end_a{};
    F64x3 end_b{};
    F64x3 end_b_copy{};
    Mat4d model{};
    f64 arrow_length = 0;
    bool heatmap = false;
    f64 angle = 0;
    i64 two_d = 0, line_arrows = 0, slice_axis = 0, arrow_color = 0, grid_index = 0;
    u32 grid_handle = 0;
    friend bool operator==(const Manip &, const Manip &) = default;
};

// The overlay's render programs, in the order the drawing reaches them.
enum class Overlay_Program {
    Move,
    Rotate,
    Scale,
    Manipdot,
    Point_Light,
    Dir_Light,
    Ambient_Light,
    Spot_Light,
    Point_Force,
    Line_Force,
    Torus_Force,
    Vector_Force,
    Vector_Force_Arrow,
    Vector_Force_2d,
    Vector_Force_3d,
    Bbox,
    Shape,
    Count
};
std::string_view overlay_program_name(Overlay_Program p);

// The primitive shape types of a shape record's `two_d`.
inline constexpr size_t shape_type_count = 13;

// The overlay state, one per process, made by the program at start-up.
struct Context {
    std::array<shader::Render_Program *, (size_t)Overlay_Program::Count> programs{};
    // The shape outline's fragment stage built for one shape type each, on the type's first
    // draw: the software driver runs every type's code where the type is a uniform. Used while
    // the shape program holds its built-in sources.
    mutable std::array<shader::Render_Program *, shape_type_count> shape_type_programs{};

    // Manipulators of the target node and the camera data they are tested against.
    std::vector<Manip> manips;
    std::vector<Manip> shape_manips;
    Manip_Mode mode = Manip_Mode::Move;
    Mat4d view_projection{};  // projection times view
    F64x3 camera_position{}, camera_forward{}, camera_right{}, camera_up{};
    f64 camera_fov = 0;
    bool camera_moving = false;
    bool orthographic = false;
    f64 orthographic_width = 0;
    f64 aspect = 1;
    F64x2 ndc_scale{1, 1};
    std::array<f32, 3> volume_offset{};
    f64 size_factor = 1;
    f32 voxel_size = 0;
    u32 vector_grid_buffer = 0;
    std::array<f32, 3> ground_position{};  // a point on the ground plane: its z is the ground height
    bool hover_latch = false;
    bool any_hovered = false;
    std::vector<f64> hit_distances;  // per element of `manips`: its priority for the nearest rule

    // Gizmo geometry.
    u32 vertex_array = 0;
    u32 vertex_buffer = 0;
    i64 vertex_buffer_size = 0;  // bytes last uploaded
    u32 line_buffer = 0;
    i64 line_buffer_size = 0;
    std::vector<Vertex> vertices;
    std::array<Slot_Range, (size_t)Shape_Slot::Count> slots{};
};

[[nodiscard]] Error place_vertex_data(Context *ctx, std::span<const Vertex> shape, Shape_Slot slot);

// Builds every shape into ctx->vertices and ctx->slots and the shared point list into `lines`
// (a start-up scratch list: only its GPU copy is kept). No GL.
[[nodiscard]] Error build_shape_vertices(Context *ctx, std::vector<Line_Vertex> *lines);

// With the GL context current: checks the storage-block limit, uploads the line points and the
// vertex list into storage buffers and creates the empty vertex array.
[[nodiscard]] Error upload_shape_buffers(Context *ctx, std::span<const Line_Vertex> lines);
void destroy_shape_buffers(Context *ctx);

// With the GL context current: builds every gizmo program (the transform gizmos, the centre dot
// and the node-specific gizmos) from its built-in texts or its files under "shaders/".
void create_overlay_programs(Context *ctx);
void destroy_overlay_programs(Context *ctx);
// The gizmo programs' shader files and their built-in texts, vertex then fragment per program.
std::vector<shader::Shader_File_Text> overlay_program_files();

// ---------------------------------------------------------------------------------------------
// Ray tests

// The no-hit distance of the hit tests.
inline constexpr f64 no_hit = 1.7976931348623157e308;

// Smallest positive ray parameter where the ray meets the torus about the z axis with major
// radius ra_major and minor radius ra_minor; -1 when the quartic has no usable root, 1e20 when
// every root lies behind the origin. `d` should be of unit length.
f64 ray_torus(const F64x3 &o, const F64x3 &d, f64 ra_major, f64 ra_minor);

// Ray parameter of the first hit on the solid cone frustum from a (radius ra) to b (radius rb),
// closed by discs at both ends; -1 on a miss. May be negative when the solid lies behind.
f64 ray_capped_cone(const F64x3 &o, const F64x3 &d, const F64x3 &a, const F64x3 &b, f64 ra, f64 rb);

// The origin of the pointer ray: the camera, or for an orthographic camera the point on its
// image plane under the pointer (`ndc` already multiplied by the context's ndc_scale).
F64x3 ray_origin(const Context *ctx, const F64x2 &ndc);

// The gizmo's axis k (length `size`), turned by its orientation when `local`.
F64x3 manip_axis(const Manip *m, int k, bool local);

// The pointer ray against the three arrows (shaft and head) of a move gizmo: per axis the ray
// parameter of the nearest hit in front (no_hit when none) and whether there is one; returns
// the nearest.
f64 ray_hit_axis_arrows(const Context *ctx, const Manip *m, const F64x3 &dir, const F64x2 &ndc, bool local,
                        std::array<f64, 3> *distances, std::array<bool, 3> *hits);

// The pointer ray against the XY, YZ and XZ plane handles. `nearest` marks the handles at the
// nearest distance; `distances` holds each handle's parameter (-1 for a miss), all no_hit
// when nothing lies in front.
struct Plane_Hits {
    std::array<bool, 3> nearest{};
    f64 distance = no_hit;
    bool any = false;
    std::array<f64, 3> distances{no_hit, no_hit, no_hit};
};
Plane_Hits ray_hit_plane_handles(const Context *ctx, const Manip *m, const F64x3 &dir, const F64x2 &ndc, bool local);

// Sets the gizmo's hover_axis to the axis whose projected segment passes within 30 pixels of
// the pointer (pixels y up), nearest first, X before Y before Z on ties.
void hover_axis_lines(const Context *ctx, Manip *m, const F64x3 &dir, const F64x2 &ndc, const F64x2 &pointer_px,
                      const F64x2 &viewport_px, bool local);

// Screen displacement along one projected axis: the first result is the ratio of the drag
// (q - a) to the grab (p - a) measured along the axis, the second the grab's own length. With
// the axis seen end-on (or grabbed level with the origin across it) the grab is zero and the
// ratio stays 1: such a drag leaves the scale as it is.
struct Scale_Ratio {
    f64 ratio = 1;
    f64 grab = 0;
};
Scale_Ratio axis_scale_ratio(const Manip *m, const Mat4d &mvp, const F64x3 &axis_offset, const F64x2 &p, const F64x2 &q,
                             const F64x2 &a, const F64x2 &k);

// ---------------------------------------------------------------------------------------------
// Line clipping

// The four side planes of the view frustum through the camera, normals pointing out of it, for
// a viewport of w x h pixels. An orthographic view has no such planes: all four are zero.
std::array<F64x3, 4> frustum_normals(const Context *ctx, f64 w, f64 h);

// The part of segment a-b inside the view, as two points in NDC and in world space; all zero
// when nothing is visible.
struct Clipped_Line {
    F64x2 ndc_a{}, ndc_b{};
    F64x3 world_a{}, world_b{};
};
Clipped_Line clip_line_to_view(const Context *ctx, const Mat4d &view_projection, const F64x3 &a, const F64x3 &b, f64 w,
                               f64 h);

// The part of segment a-b in front of the camera, cut by the plane (q, n): the first two of b,
// a and the plane crossing that lie in front; both zero when fewer do.
std::array<F64x3, 2> clip_line_in_front(const Context *ctx, const F64x3 &a, const F64x3 &b, const F64x3 &q, const F64x3 &n);

// ---------------------------------------------------------------------------------------------
// Drawing

// The sub-pixel offset in NDC of overlay pass 0 to 3 for a viewport of w x h pixels.
F64x2 pass_offset(u32 pass, f64 w, f64 h);
// view_projection shifted in clip space by the pass's offset.
Mat4d jittered_view_projection(const Context *ctx, u32 pass, f64 w, f64 h);

// view_projection * model with every depth pulled towards the camera as if the gizmo's origin
// were `size` world units closer.
Mat4d manip_depth_biased_pvm(const Context *ctx, const Manip *m, const Mat4d &model);
// The model matrix of the move gizmo's arrow head on axis a (a unit world axis).
Mat4d move_head_matrix(const Context *ctx, const Manip *m, const F64x3 &a);
// The centre dot's quad: `big` (scale mode, 77.777 px) or small (move mode, 35 px) around the
// projected position. Sets PVM, mode and color of the manipdot program, which must be in use.
Mat4d manipdot_matrix(const Context *ctx, const Manip *m, f64 w, f64 h, bool big);
void set_manipdot_uniforms(Context *ctx, const Manip *m, f64 w, f64 h, bool big);

// The part codes the drawing shows for one gizmo in each mode.
u32 move_hover_mask(const Manip &m);
u32 rotate_hover_mask(const Manip &m);
u32 scale_hover_mask(const Manip &m);

// Draws the transform gizmos of `manips` in the current mode into the bound overlay target;
// the shape buffers and the vertex array must be bound. Mode Hidden draws nothing.
void draw_manipulators(Context *ctx, f64 w, f64 h, u32 pass);

// ---------------------------------------------------------------------------------------------
// Node-specific gizmos
//
// The node-specific pass draws `shape_manips`. Its drawings name the record's fields by their own
// names; they are these fields of Manip:
//   scale -> size            size -> scale               size2 -> scale_factor
//   params -> values         aux -> drag_delta           target -> end_b
//   target2 -> end_b_copy    selected -> attached_end    transform -> model
//   length -> arrow_length   flag -> heatmap             thickness -> angle
//   mode -> two_d            arrow_type -> line_arrows   axis -> slice_axis
//   color_mode -> arrow_color  max_index -> grid_index   texture -> grid_handle
//   hover -> hover_axis      hover_index, hover_index2 -> hover_handle[0], hover_handle[1]
// and of the context: manips_specific -> shape_manips, fov -> camera_fov,
// ortho_ndc_multiplier -> ndc_scale, cam_pos / cam_f / cam_r / cam_u -> camera_*.

// The eye point the line programs use for position p in an orthographic view: the point at the
// view width from p on the line of sight through it (pv the matrix the pass draws with).
F64x3 orthographic_eye(const Context *ctx, const Mat4d &pv, const F64x3 &p);

// The debug-group names of the drawings that push one.
inline constexpr std::string_view debug_group_bbox = "UI: BBox";
inline constexpr std::string_view debug_group_shape = "UI: Shape";
inline constexpr std::string_view debug_group_vector_base = "UI: Render Manip Specific Vector Force Base";
inline constexpr std::string_view debug_group_vector_2d = "UI: Render Manip Specific Vector Force 2D";
inline constexpr std::string_view debug_group_vector_arrows = "UI: Render Manip Specific Vector Force Arrows";

// Draws every record of `shape_manips` in list order for overlay pass `sample` (0 to 3) of a
// w x h viewport into the bound overlay target; the shape buffers and the vertex array must be
// bound. Sets its own blend, depth and cull state first. Kind 15 and kinds outside 1 to 17 draw
// nothing; so does a record whose values are not finite or whose sizes are not positive. The
// arrows of a vector-field preview are skipped while there is no vector-grid buffer.
void render_manip_specific(const Context *ctx, i32 w, i32 h, u32 sample);

// ---------------------------------------------------------------------------------------------
// Hover and drag

// The viewport's interaction area in window pixels.
struct Viewport_Rect {
    f64 x = 0, y = 0, w = 0, h = 0;
};

// What the hover and drag read of the toolkit's input this frame.
struct Pointer_Input {
    F64x2 mouse_pos{};       // window pixels, y down
    F64x2 last_mouse_pos{};  // the previous frame's
    F64x2 mouse_delta{};
    bool left_pressed = false;  // the buttons that went down this frame are exactly {Left}
    bool left_held = false;     // the buttons held are exactly {Left}
    bool shift_only = false;    // the modifiers held are exactly {Shift}
    bool hot = false;           // the viewport's interaction area is the hot or active widget
    f64 ui_scale = 1;
};

// Sizes every gizmo of both lists so it keeps its size on screen.
void update_manip_sizes(Context *ctx, const Viewport_Rect &rect, f64 ui_scale);

// The pointer in viewport pixels (y up) and as NDC times `ndc_scale`.
F64x2 viewport_pixel(const Viewport_Rect &rect, const F64x2 &mouse_pos);
F64x2 pointer_ndc(const Context *ctx, const Viewport_Rect &rect, const F64x2 &px);
// The view ray through an NDC position (already times `ndc_scale`).
struct Ray {
    F64x3 origin{}, dir{};
};
Ray view_ray(const Context *ctx, const Viewport_Rect &rect, const F64x2 &ndc);

// Hit-tests the manipulators of the current mode against the pointer and, while the viewport is
// hot, runs the drag of the current mode, leaving every result in the records.
void get_manip_hoverinfo(Context *ctx, const Viewport_Rect &rect, const Pointer_Input &in);

// The drags alone (called by get_manip_hoverinfo when the viewport is hot).
void drag_manips(Context *ctx, const Viewport_Rect &rect, const Pointer_Input &in);

}  // namespace overlay
