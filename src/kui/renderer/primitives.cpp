/*
 * Each emitter turns a shape into one record of 32-bit fields in the list's primitive buffer and
 * six vertex words that hold only the record's byte offset, its kind and a corner number. Single
 * quads go through begin_quad, which tests the room, counts the vertices and hands back a writer;
 * the emitter then fills the record in its fixed field order. Batches of textured quads use
 * Textured_Quad_Writer instead, and poly lines reserve all their segments at once. A shape that
 * does not fit is dropped without a partial write.
 */
#include "kui/renderer/kui_renderer_internal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace kui_renderer {

namespace {

// Two triangles, 0-1-2 and 2-3-0, sharing the diagonal between corners 0 and 2.
constexpr u32 quad_corners[6] = {0, 1, 2, 2, 3, 0};

// Red lands in the lowest byte: r 255, g 128, b 0, a 255 gives 0xFF0080FF. Textured_Quad_Writer
// packs its colour the same way, and the two must agree.
u32 color_word(Color c) { return u32(c.r) | u32(c.g) << 8 | u32(c.b) << 16 | u32(c.a) << 24; }

// Writes 32-bit fields into a record in order.
struct Record_Writer {
    u8 *at;
    void f(f32 v) { std::memcpy(at, &v, 4); at += 4; }
    void u(u32 v) { std::memcpy(at, &v, 4); at += 4; }
    void i(i32 v) { std::memcpy(at, &v, 4); at += 4; }
    // The cursor still moves a whole word, so the field after it keeps its place.
    void bytes(u8 a, u8 b) { at[0] = a; at[1] = b; at += 4; }  // the other two bytes are not written
};

// Steps shared by every quad emitter: the texture's command, both capacity tests (vertex words
// and record bytes) before anything is written, the command's count, the record, six words.
// Returns a writer on the record, or at == nullptr when the quad is dropped.
[[gnu::always_inline]] inline Record_Writer begin_quad(Draw_List *list, Prim_Kind kind, Texture_Id texture) {
    // This comes first because the count below is added to commands.back().
    add_draw_command_on_texture_change(list, texture);
    u32 bytes = prim_record_bytes(kind);
    // Testing both buffers before touching either keeps words and records in step: with 100 vertex
    // words and 96 used, 96 + 6 exceeds 100 and no record is taken either.
    if (list->vertex_len + 6 > i64(list->vertex_buffer.size()) || !prim_fits(list, bytes)) return {nullptr};
    i64 first = list->vertex_len;
    list->commands.back().vertex_count += 6;
    list->vertex_len += 6;
    i64 at = new_prim(list, bytes);
    Vertex base = make_vertex(kind, 0, u32(at));
    Vertex *v = list->vertex_buffer.data() + first;
    // The base is made with corner 0, so or-ing the corner in from bit 6 up is enough; corner 3
    // adds 192.
    for (int k = 0; k < 6; ++k) v[k] = base | quad_corners[k] << 6;
    return {list->primitive_buffer.data() + at};
}

// Maps 0..1 to 0..255: 0.5 gives 127 and 1.5 is cut to 255. Negative values and NaN fail the
// comparison and give 0.
u8 rounding_byte(f32 rounding) {
    f32 r = rounding > 0 ? std::min(rounding, 1.0f) : 0.0f;
    return u8(r * 255.0f);  // r is in [0, 1]: truncation is the floor
}

}  // namespace

// Returns the record's byte offset, or -1 when dropped. The six vertices are already counted by
// then, so the caller has to fill the record.
i64 reserve_quad(Draw_List *list, Prim_Kind kind, Texture_Id texture) {
    Record_Writer w = begin_quad(list, kind, texture);
    return w.at ? i64(w.at - list->primitive_buffer.data()) : -1;
}

// Unlike a quad, whose six words share a record, each vertex here gets its own: three vertices
// with 20-byte records starting at 100 point to 100, 120 and 140. The caller fills the records
// from the returned offset.
i64 reserve_vertex_records(Draw_List *list, Prim_Kind kind, u32 vertices, u32 record_bytes, Texture_Id texture) {
    add_draw_command_on_texture_change(list, texture);
    // Multiplied in 64 bits, so a huge request fails the room test instead of wrapping to a small
    // size.
    i64 bytes = i64(vertices) * record_bytes;
    if (list->vertex_len + vertices > i64(list->vertex_buffer.size()) || !prim_fits(list, bytes)) return -1;
    i64 first = list->vertex_len;
    list->commands.back().vertex_count += vertices;
    list->vertex_len += vertices;
    i64 at = new_prim(list, bytes);
    for (u32 k = 0; k < vertices; ++k)
        list->vertex_buffer[core::usize(first + k)] = make_vertex(kind, 0, u32(at + i64(k) * record_bytes));
    return at;
}

bool draw_rect(Draw_List *list, Vec2 pos, Vec2 size, Color color) {
    Record_Writer w = begin_quad(list, Prim_Kind::Rect, 0);
    if (!w.at) return false;
    w.f(pos.x), w.f(pos.y), w.f(size.x), w.f(size.y), w.u(color_word(color)), w.u(current_clip_offset(list));
    return true;
}

void draw_rect_textured(Draw_List *list, Texture_Id texture, Vec2 pos, Vec2 size, Vec2 uv0, Vec2 uv1, Color color) {
    Record_Writer w = begin_quad(list, Prim_Kind::Rect_Textured, texture);
    if (!w.at) return;
    // These eleven words must match the layout in Textured_Quad_Writer::write_packed: position at
    // byte 0, size and atlas corners at 8, colour at 32, texture at 36, clip at 40.
    w.f(pos.x), w.f(pos.y), w.f(size.x), w.f(size.y);
    w.f(uv0.x), w.f(uv0.y), w.f(uv1.x), w.f(uv1.y);
    w.u(color_word(color)), w.u(texture), w.u(current_clip_offset(list));
}

void draw_rects_textured(Draw_List *list, std::span<const Textured_Quad> quads, Color color) {
    Textured_Quad_Writer w(list, color);
    for (const Textured_Quad &q : quads) w.push(q.texture, q.pos, q.size, q.uv0, q.uv1);
    // The writer keeps its counters to itself, so without this the quads since the last texture
    // change would never be counted in the list.
    w.commit();
}

void draw_rect_rounded(Draw_List *list, Vec2 pos, Vec2 size, Color color, f32 rounding, Rounded_Corners corners) {
    // Written as a negated test so that a NaN rounding also takes the plain rectangle.
    if (corners == 0 || !(rounding > 0)) {
        draw_rect(list, pos, size, color);
        return;
    }
    Record_Writer w = begin_quad(list, Prim_Kind::Rect_Rounded, 0);
    if (!w.at) return;
    w.f(pos.x), w.f(pos.y), w.f(size.x), w.f(size.y), w.u(color_word(color));
    w.bytes(rounding_byte(rounding), corners);
    w.u(current_clip_offset(list));
}

void draw_rect_rounded_outline(Draw_List *list, Vec2 pos, Vec2 size, Color color, f32 rounding, f32 thickness,
                               Rounded_Corners corners) {
    if (!(thickness > 0)) return;
    if (corners == 0 || !(rounding > 0)) {
        draw_rect(list, pos, size, color);
        return;
    }
    Record_Writer w = begin_quad(list, Prim_Kind::Rect_Rounded_Outline, 0);
    if (!w.at) return;
    w.f(pos.x), w.f(pos.y), w.f(size.x), w.f(size.y), w.u(color_word(color));
    // The thickness is capped at the longer side: 60 on a 40 by 20 rectangle is stored as 40.
    w.f(std::min(std::max(size.x, size.y), std::max(thickness, 0.0f)));
    w.bytes(rounding_byte(rounding), corners);
    w.u(current_clip_offset(list));
}

void draw_circle(Draw_List *list, Vec2 centre, f32 radius_a, f32 radius_b, Color color) {
    // The radii may come in either order; the record holds the smaller first.
    f32 inner = std::min(radius_a, radius_b), outer = std::max(radius_a, radius_b);
    if (!(outer > 0)) return;
    Record_Writer w = begin_quad(list, Prim_Kind::Circle, 0);
    if (!w.at) return;
    w.f(centre.x), w.f(centre.y), w.f(inner), w.f(outer), w.u(color_word(color)), w.u(current_clip_offset(list));
}

void draw_line(Draw_List *list, Vec2 p0, Vec2 p1, f32 thickness, Color color) {
    f32 dx = p1.x - p0.x, dy = p1.y - p0.y;
    // Compares squared length, so lines shorter than 0.5 are dropped without a square root: a step
    // of (0.3, 0.3) gives 0.18 and is not drawn.
    if (!(thickness > 0) || dx * dx + dy * dy < 0.25f) return;
    Record_Writer w = begin_quad(list, Prim_Kind::Line_AA, 0);
    if (!w.at) return;
    w.f(p0.x), w.f(p0.y), w.f(p1.x), w.f(p1.y), w.f(thickness), w.u(color_word(color)), w.u(current_clip_offset(list));
}

void draw_dashed_line(Draw_List *list, Vec2 p0, Vec2 p1, f32 thickness, f32 dash_length, f32 gap_length, Color color) {
    Record_Writer w = begin_quad(list, Prim_Kind::Dashed_Line, 0);
    if (!w.at) return;
    w.f(p0.x), w.f(p0.y), w.f(p1.x), w.f(p1.y), w.f(thickness), w.f(dash_length), w.f(gap_length);
    w.u(color_word(color)), w.u(current_clip_offset(list));
}

void draw_poly_line(Draw_List *list, std::span<const Vec2> points, Color color, f32 thickness) {
    core::usize n = points.size();
    if (n < 2) return;
    // The vertices join the last command whatever its texture (the shader ignores it).
    i64 segments = i64(n - 1);
    i64 vertices = segments * 6;
    i64 bytes = segments * prim_record_bytes(Prim_Kind::Poly_Line_AA);
    // With no command yet there is nothing to join, so the line is dropped. The room is tested for
    // the whole line, so it is never cut off midway.
    if (list->commands.empty() || list->vertex_len + vertices > i64(list->vertex_buffer.size()) ||
        !prim_fits(list, bytes))
        return;
    i64 first = list->vertex_len;
    list->commands.back().vertex_count += u32(vertices);
    list->vertex_len += vertices;
    u32 clip = current_clip_offset(list);
    for (i64 s = 0; s < segments; ++s) {
        i64 at = new_prim(list, prim_record_bytes(Prim_Kind::Poly_Line_AA));
        // Tells each segment which ends are the line's own: four points make three segments,
        // marked First, Inner and Last, while two points make one marked Both_Ends.
        i32 marker = Inner_Segment;
        if (segments == 1) marker = Both_Ends;
        else if (s == 0) marker = First_Segment;
        else if (s == segments - 1) marker = Last_Segment;
        Record_Writer w{list->primitive_buffer.data() + at};
        w.f(points[core::usize(s)].x), w.f(points[core::usize(s)].y);
        w.f(points[core::usize(s) + 1].x), w.f(points[core::usize(s) + 1].y);
        w.f(thickness), w.u(color_word(color)), w.u(clip), w.i(marker);
        for (int k = 0; k < 6; ++k)
            list->vertex_buffer[core::usize(first + s * 6 + k)] = make_vertex(Prim_Kind::Poly_Line_AA, quad_corners[k], u32(at));
    }
}

}  // namespace kui_renderer
