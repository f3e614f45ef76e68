// The primitive position lists the gizmo shapes start from: the unit plane and its mirror, the
// unit cube, the corner gadget of the move and scale handles, the arrow head, and box edges.
#include "fumoraxy2/overlay/overlay.h"

#include <cmath>

namespace overlay {

namespace {

template <size_t N>
Points to_points(const std::array<std::array<f64, 4>, N> &table) {
    Points out;
    out.reserve(N);
    for (const auto &row : table) out.push_back({(f32)row[0], (f32)row[1], (f32)row[2], (f32)row[3]});
    return out;
}

using Map = std::array<f64, 3> (*)(f64 x, f64 y, f64 z);

constexpr f64 c45 = 0.7071067811865476;

std::array<f64, 3> vertical_bar(f64 x, f64 y, f64 z) { return {0.9709 + 0.0091 * x, 0.74 + 0.24 * y, 0.0091 * z}; }
std::array<f64, 3> horizontal_bar(f64 x, f64 y, f64 z) { return {0.74 + 0.24 * x, 0.9709 + 0.0091 * y, 0.0091 * z}; }
// The bar scaled to half-length 0.24, its end moved to the origin, turned by -45 degrees about
// z and moved to (0.62, 0.9709).
std::array<f64, 3> short_diagonal(f64 x, f64 y, f64 z) {
    return {0.62 + 0.24 * c45 * (1 + x) + 0.0091 * c45 * y, 0.9709 - 0.24 * c45 * (1 + x) + 0.0091 * c45 * y, 0.0091 * z};
}
std::array<f64, 3> long_diagonal(f64 x, f64 y, f64 z) {
    return {0.74 + 0.24 * x + 0.0091 * c45 * y, 0.7309 - 0.24 * x + 0.0091 * c45 * y, 0.0091 * z};
}

F32x4 to_f32(const std::array<f64, 3> &p) { return {(f32)p[0], (f32)p[1], (f32)p[2], 1.0f}; }

void append_bar(Points *out, Map map) {
    for (const auto &v : cube_vertices) out->push_back(to_f32(map(v[0], v[1], v[2])));
}

// One triangle in both windings, so it shows from either side.
Points two_sided_triangle(const F32x4 &a, const F32x4 &b, const F32x4 &c) { return {a, b, c, c, b, a}; }

}  // namespace

Points generate_plane_vertices() { return to_points(plane_vertices); }
Points generate_plane_flipped_vertices() { return to_points(plane_flipped_vertices); }
Cube_Lists generate_cube_vertices() { return {to_points(cube_vertices), to_points(cube_line_vertices)}; }

Corner_Lists generate_corner_vertices() {
    Corner_Lists out;
    out.short_bars.reserve(108);
    out.long_bars.reserve(108);
    append_bar(&out.short_bars, vertical_bar);
    append_bar(&out.short_bars, horizontal_bar);
    append_bar(&out.short_bars, short_diagonal);
    append_bar(&out.long_bars, vertical_bar);
    append_bar(&out.long_bars, horizontal_bar);
    append_bar(&out.long_bars, long_diagonal);
    const F32x4 p1 = to_f32(vertical_bar(-1, 1, 0));
    out.short_triangle = two_sided_triangle(p1, to_f32(short_diagonal(-1, -1, 0)), to_f32(short_diagonal(1, -1, 0)));
    out.long_triangle = two_sided_triangle(p1, to_f32(long_diagonal(-1, -1, 0)), to_f32(long_diagonal(1, -1, 0)));
    return out;
}

Points generate_arrow_head_vertices() {
    auto base = [](int k) {
        // The angle of the last point comes from the formula, not from the first point, so it
        // closes the circle only up to f32 rounding.
        const f32 phi = (f32)k * 6.2831855f * 0.0625f;
        return F32x4{0.072f * std::cos(phi), 0.072f * std::sin(phi), 0.0f, 1.0f};
    };
    const F32x4 apex = {0.0f, 0.0f, 0.24f, 1.0f};
    Points out;
    out.reserve(90);
    for (int k = 0; k < 16; ++k) {
        out.push_back(apex);
        out.push_back(base(k));
        out.push_back(base(k + 1));
    }
    const F32x4 b0 = {0.072f, 0.0f, 0.0f, 1.0f};
    for (int k = 0; k < 14; ++k) {
        out.push_back(b0);
        out.push_back(base(k + 2));
        out.push_back(base(k + 1));
    }
    return out;
}

void add_line(const std::array<f32, 3> &p, const std::array<f32, 3> &q, std::vector<Vertex> *shape,
              std::vector<Line_Vertex> *lines) {
    const Points corners = generate_plane_vertices();
    std::array<f32, 3> a, b;
    for (int k = 0; k < 3; ++k) {
        a[k] = 0.75f * p[k] + 0.25f * q[k];
        b[k] = 0.25f * p[k] + 0.75f * q[k];
    }
    const std::array<const std::array<f32, 3> *, 4> ends = {&p, &a, &b, &q};
    const u32 colors[3] = {color_box_corner, color_box_middle, color_box_corner};
    for (int part = 0; part < 3; ++part) {
        const i64 first = (i64)lines->size();
        const auto &from = *ends[part];
        const auto &to = *ends[part + 1];
        push_line_point(lines, from[0], from[1], from[2]);
        push_line_point(lines, to[0], to[1], to[2]);
        append_data_line(lines, first, shape, corners, identity_matrix(), colors[part], 0);
    }
}

}  // namespace overlay
