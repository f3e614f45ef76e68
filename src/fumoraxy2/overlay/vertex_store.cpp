// How shape builders store their parts: solid triangles, polylines as screen-space stripes, and
// each finished shape into its slot of the one vertex list.
#include "fumoraxy2/overlay/overlay.h"

#include <bit>

namespace overlay {

namespace {

F32x4 transform_point(const Mat4f &m, const F32x4 &p) {
    F32x4 q;
    // Accumulated column by column, ((x c0 + y c1) + z c2) + w c3, as the programs' own
    // matrices would.
    for (int r = 0; r < 4; ++r) q[r] = ((p[0] * m[0 + r] + p[1] * m[4 + r]) + p[2] * m[8 + r]) + p[3] * m[12 + r];
    return q;
}

}  // namespace

Mat4f identity_matrix() {
    Mat4f m{};
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}

void append_data(std::vector<Vertex> *shape, std::span<const F32x4> points, const Mat4f &transform, u32 mode) {
    for (const F32x4 &p : points) {
        F32x4 q = transform_point(transform, p);
        // A direction (w = 0) keeps its length; a w that is no number counts as zero too.
        if (q[3] < 0.0f || q[3] > 0.0f) {
            q[0] /= q[3];
            q[1] /= q[3];
            q[2] /= q[3];
        }
        Vertex v;
        v.x = q[0];
        v.y = q[1];
        v.z = q[2];
        v.mode = mode;
        shape->push_back(v);
    }
}

void push_line_point(std::vector<Line_Vertex> *lines, f32 x, f32 y, f32 z) {
    lines->push_back({x, y, z, std::bit_cast<u32>(1.0f)});
}

void append_data_line(std::vector<Line_Vertex> *lines, i64 first, std::vector<Vertex> *shape,
                      std::span<const F32x4> corners, const Mat4f &transform, u32 color, u32 mode) {
    const i64 n = (i64)lines->size();
    for (i64 i = first; i < n; ++i) {
        Line_Vertex &lv = (*lines)[(size_t)i];
        F32x4 q = transform_point(transform, {lv.x, lv.y, lv.z, std::bit_cast<f32>(lv.color)});
        lv.x = q[0] / q[3];
        lv.y = q[1] / q[3];
        lv.z = q[2] / q[3];
        lv.color = color;
        if (i == n - 1) break;
        for (size_t k = 0; k < 6; ++k) {
            Vertex v;
            v.x = corners[k][0];
            v.y = corners[k][1];
            v.ids = (i32)i;
            v.mode = mode;
            shape->push_back(v);
        }
    }
}

Error place_vertex_data(Context *ctx, std::span<const Vertex> shape, Shape_Slot slot) {
    Slot_Range &range = ctx->slots[(size_t)slot];
    range.first = (i64)ctx->vertices.size();
    // The list was reserved once for every shape: a shape that does not fit means the builders
    // and the reservation disagree, which start-up reports instead of drawing a cut shape.
    if ((i64)(ctx->vertices.size() + shape.size()) > shape_vertex_capacity) {
        range.count = 0;
        return Error::Geometry_Too_Large;
    }
    ctx->vertices.insert(ctx->vertices.end(), shape.begin(), shape.end());
    range.count = (i64)ctx->vertices.size() - range.first;
    return Error::None;
}

std::string_view error_message(Error error) {
    static constexpr std::string_view messages[] = {
        "no error",
        "the gizmo shapes need more vertices than the vertex list holds",
        "a gizmo line names a point beyond the 65,536 the overlay programs can address",
        "the driver offers fewer than 3 shader storage blocks to a vertex shader",
    };
    static_assert(std::size(messages) == (size_t)Error::Count);
    return messages[(size_t)error];
}

}  // namespace overlay
