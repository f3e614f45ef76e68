/*
 * Draws into a `Draw_List` in memory, without a window, and checks the bytes and words left in its
 * buffers. A drawn primitive leaves a record in `primitive_buffer` and six words in
 * `vertex_buffer` that carry the record's offset, and the last entry of `commands` counts those
 * words. A clip is a record in the same primitive buffer, and primitives store its offset as a
 * word of their own record. Sorting comes after all drawing of a frame: it fills
 * `sorted_vertex_buffer` and rewrites `commands`, and the search for hidden background rectangles
 * then works on the sorted list. Tests set `vertex_len` and `primitive_size` by hand to reach the
 * ends of the buffers without drawing millions of primitives.
 */
#include "kui/renderer/kui_renderer.h"
#include "kui/renderer/kui_renderer_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace kr = kui_renderer;
using core::u32;

namespace {

// Records are compared as raw words, so a float is turned into its bit pattern; the match is
// exact, with no tolerance.
u32 F(float v) { return std::bit_cast<u32>(v); }
constexpr kr::Color red{255, 0, 0, 255};
// Red sits in the lowest byte and alpha in the highest, so {255, 0, 0, 255} reads as 0xFF0000FF.
constexpr u32 red_word = 0xFF0000FFu;

struct List_Guard {
    kr::Draw_List *list = kr::create_draw_list();
    ~List_Guard() { kr::destroy_draw_list(list); }
};

// Takes a byte offset but a count of words. It copies instead of casting, because the buffer is
// bytes. Nothing is checked here: the caller keeps `byte_offset + count * 4` inside the buffer.
std::vector<u32> words_at(const kr::Draw_List *list, core::i64 byte_offset, core::usize count) {
    std::vector<u32> w(count);
    std::memcpy(w.data(), list->primitive_buffer.data() + byte_offset, count * 4);
    return w;
}

// The buffer has its full capacity from the start, so its size says nothing about what was drawn;
// only the first `vertex_len` words count.
std::vector<u32> vertex_words(const kr::Draw_List *list) {
    return {list->vertex_buffer.begin(), list->vertex_buffer.begin() + list->vertex_len};
}

// The six words of one quad: corners 0, 1, 2 and 2, 3, 0 make two triangles that share the
// diagonal from 0 to 2. All six carry the same kind and record offset and differ in the corner
// alone.
std::vector<u32> quad_words(kr::Prim_Kind kind, u32 byte_offset) {
    std::vector<u32> v;
    for (u32 c : {0u, 1u, 2u, 2u, 3u, 0u}) v.push_back(kr::make_vertex(kind, c, byte_offset));
    return v;
}

// A byte of a rounded kind that the emitter does not write keeps what was there before.
constexpr u32 untouched = 0xABAB0000u;

// One draw call and what it must leave on a fresh list. `masked_word` defaults to an index beyond
// any record, which means that every word is compared in full.
struct Emit_Case {
    const char *name;
    std::function<void(kr::Draw_List *)> emit;
    kr::Prim_Kind kind;         // Invalid: nothing is drawn
    std::vector<u32> record;    // the record's words; bytes 2..3 of a byte-pair word masked
    u32 masked_word = ~0u;      // index of the word whose two high bytes are not written
    kr::Texture_Id texture = 0;
};



// Each case draws once on its own list, so the record starts at byte 16, where a new list's
// `primitive_size` stands. The cases also cover the guards that swap, clamp or replace a shape, or
// draw nothing.
TEST(Draw_Primitives, record_bytes_and_vertex_words_per_kind_and_guard) {
    using K = kr::Prim_Kind;
    // The clip word is 0 in these records because no clip is pushed. Rounding is stored as a byte
    // cut down to a whole number: 0.5 * 255 = 127.5 gives 127, 0.2 gives 51, and 7.0 is clamped to
    // 255. The corner bits go in the next byte, so top left and bottom right give 5 << 8. A circle
    // stores its smaller radius first, an outline 99 thick on a 30 x 40 rectangle is stored as 40,
    // and a line needs a length of at least 0.5.
    std::vector<Emit_Case> cases = {
        {"rect", [](auto l) { EXPECT_TRUE(kr::draw_rect(l, {1, 2}, {30, 40}, red)); }, K::Rect,
         {F(1), F(2), F(30), F(40), red_word, 0}},
        {"rect textured", [](auto l) { kr::draw_rect_textured(l, 5, {1, 2}, {3, 4}, {0.25f, 0.5f}, {1, 0.75f}, red); },
         K::Rect_Textured, {F(1), F(2), F(3), F(4), F(0.25f), F(0.5f), F(1), F(0.75f), red_word, 5, 0}, ~0u, 5},
        {"rounded", [](auto l) { kr::draw_rect_rounded(l, {1, 2}, {30, 40}, red, 0.5f, kr::Top_Left | kr::Bottom_Right); },
         K::Rect_Rounded, {F(1), F(2), F(30), F(40), red_word, 127u | (5u << 8), 0}, 5},
        {"rounded above 1 clamps to 255",
         [](auto l) { kr::draw_rect_rounded(l, {0, 0}, {8, 8}, red, 7.0f, kr::all_corners); }, K::Rect_Rounded,
         {F(0), F(0), F(8), F(8), red_word, 255u | (15u << 8), 0}, 5},
        {"rounded without corners is a rect", [](auto l) { kr::draw_rect_rounded(l, {1, 2}, {3, 4}, red, 0.5f, 0); },
         K::Rect, {F(1), F(2), F(3), F(4), red_word, 0}},
        {"rounded with rounding 0 is a rect",
         [](auto l) { kr::draw_rect_rounded(l, {1, 2}, {3, 4}, red, 0.0f, kr::all_corners); }, K::Rect,
         {F(1), F(2), F(3), F(4), red_word, 0}},
        {"outline", [](auto l) { kr::draw_rect_rounded_outline(l, {1, 2}, {30, 40}, red, 1.0f, 2.5f, kr::Top_Right); },
         K::Rect_Rounded_Outline, {F(1), F(2), F(30), F(40), red_word, F(2.5f), 255u | (2u << 8), 0}, 6},
        {"outline thickness above the larger side is that side",
         [](auto l) { kr::draw_rect_rounded_outline(l, {0, 0}, {30, 40}, red, 0.2f, 99, kr::all_corners); },
         K::Rect_Rounded_Outline, {F(0), F(0), F(30), F(40), red_word, F(40), 51u | (15u << 8), 0}, 6},
        {"outline thickness 0 draws nothing",
         [](auto l) { kr::draw_rect_rounded_outline(l, {0, 0}, {3, 4}, red, 0.5f, 0, kr::all_corners); }, K::Invalid, {}},
        {"outline rounding 0 is a filled rect",
         [](auto l) { kr::draw_rect_rounded_outline(l, {1, 2}, {3, 4}, red, 0, 2, kr::all_corners); }, K::Rect,
         {F(1), F(2), F(3), F(4), red_word, 0}},
        {"circle", [](auto l) { kr::draw_circle(l, {5, 6}, 4, 10, red); }, K::Circle,
         {F(5), F(6), F(4), F(10), red_word, 0}},
        {"circle radii swapped", [](auto l) { kr::draw_circle(l, {5, 6}, 10, 4, red); }, K::Circle,
         {F(5), F(6), F(4), F(10), red_word, 0}},
        {"circle of radius 0 draws nothing", [](auto l) { kr::draw_circle(l, {5, 6}, 0, 0, red); }, K::Invalid, {}},
        {"line 0.5 px", [](auto l) { kr::draw_line(l, {1, 1}, {1.5f, 1}, 2, red); }, K::Line_AA,
         {F(1), F(1), F(1.5f), F(1), F(2), red_word, 0}},
        {"line 0.4 px draws nothing", [](auto l) { kr::draw_line(l, {1, 1}, {1.4f, 1}, 2, red); }, K::Invalid, {}},
        {"line thickness 0 draws nothing", [](auto l) { kr::draw_line(l, {1, 1}, {9, 1}, 0, red); }, K::Invalid, {}},
        {"dashed", [](auto l) { kr::draw_dashed_line(l, {1, 2}, {3, 4}, 1.5f, 4, 2, red); }, K::Dashed_Line,
         {F(1), F(2), F(3), F(4), F(1.5f), F(4), F(2), red_word, 0}},
    };
    for (const Emit_Case &c : cases) {
        SCOPED_TRACE(c.name);
        List_Guard g;
        // Must come before the draw: the pattern shows afterwards which bytes the emitter left
        // alone. 256 bytes cover the longest record here, 44 bytes from offset 16.
        std::memset(g.list->primitive_buffer.data(), 0xAB, 256);
        c.emit(g.list);
        // A refused primitive must leave both counters at a new list's values, so neither a record
        // nor a vertex word is left behind.
        if (c.kind == K::Invalid) {
            EXPECT_EQ(g.list->vertex_len, 0);
            EXPECT_EQ(g.list->primitive_size, 16);
            continue;
        }
        EXPECT_EQ(g.list->primitive_size, 16 + core::i64(kr::prim_record_bytes(c.kind)));
        EXPECT_EQ(vertex_words(g.list), quad_words(c.kind, 16));
        std::vector<u32> got = words_at(g.list, 16, c.record.size());
        // The two high bytes must still hold the fill pattern. They are then cleared so that the
        // whole record can be compared at once with the expected words.
        if (c.masked_word < got.size()) {
            EXPECT_EQ(got[c.masked_word] & 0xFFFF0000u, untouched);
            got[c.masked_word] &= 0xFFFFu;
        }
        EXPECT_EQ(got, c.record);
        ASSERT_FALSE(g.list->commands.empty());
        // Just the textured case expects a texture other than 0; the other kinds go into a command
        // with texture 0.
        EXPECT_EQ(g.list->commands.back().texture, c.texture);
        EXPECT_EQ(g.list->commands.back().vertex_count, 6u);
    }
}

// A line of n points makes n - 1 segments, each with its own 32-byte record and six vertex words.
// The marker tells where a segment lies: -1 for the first, 0 for a middle one, 1 for the last, and
// `Both_Ends` when there is just one. A single point draws nothing.
TEST(Draw_Primitives, poly_line_records_markers_and_words) {
    struct Case {
        std::vector<kr::Vec2> points;
        std::vector<core::i32> markers;
    };
    std::vector<Case> cases = {
        {{{0, 0}}, {}},
        {{{0, 0}, {10, 0}}, {kr::Both_Ends}},
        {{{0, 0}, {10, 0}, {10, 10}}, {-1, 1}},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {-1, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.points.size());
        List_Guard g;
        // A textured command stays last: poly-line vertices join it.
        kr::draw_rect_textured(g.list, 7, {0, 0}, {1, 1}, {}, {}, red);
        // The textured quad took 44 bytes after the first 16, so the base is 60; with three points
        // the segments lie at bytes 60 and 92.
        core::i64 base = g.list->primitive_size;
        kr::draw_poly_line(g.list, c.points, red, 3);
        ASSERT_EQ(g.list->vertex_len, 6 + 6 * core::i64(c.markers.size()));
        // A new list already has one command, and the textured quad added the second. The line
        // adds none, although it has no texture itself.
        EXPECT_EQ(g.list->commands.size(), 2u);
        EXPECT_EQ(g.list->commands.back().vertex_count, u32(g.list->vertex_len));
        for (core::usize s = 0; s < c.markers.size(); ++s) {
            u32 at = u32(base + 32 * core::i64(s));
            // The clip word comes before the marker here, so the marker is the eighth word of the
            // record.
            std::vector<u32> expect = {F(c.points[s].x), F(c.points[s].y), F(c.points[s + 1].x), F(c.points[s + 1].y),
                                       F(3), red_word, 0, u32(c.markers[s])};
            EXPECT_EQ(words_at(g.list, at, 8), expect);
            std::vector<u32> words(g.list->vertex_buffer.begin() + 6 + 6 * s, g.list->vertex_buffer.begin() + 12 + 6 * s);
            EXPECT_EQ(words, quad_words(kr::Prim_Kind::Poly_Line_AA, at));
        }
    }
}

// A quad needs six vertex words: with five left it is refused, with six it fills the buffer to the
// last word.
TEST(Draw_List, vertex_limit_drops_at_the_exact_boundary) {
    List_Guard g;
    core::i64 cap = core::i64(g.list->vertex_buffer.size());
    ASSERT_EQ(cap, kr::vertex_capacity);
    g.list->vertex_len = cap - 5;
    // The command's count is moved along with `vertex_len`, so that the list looks as if those
    // words had been drawn.
    g.list->commands.back().vertex_count = u32(cap - 5);
    EXPECT_FALSE(kr::draw_rect(g.list, {0, 0}, {1, 1}, red));
    EXPECT_EQ(g.list->vertex_len, cap - 5);
    // The refused quad must not leave its record behind either; the primitive buffer stays at its
    // starting size.
    EXPECT_EQ(g.list->primitive_size, 16);
    g.list->vertex_len = cap - 6;
    g.list->commands.back().vertex_count = u32(cap - 6);
    EXPECT_TRUE(kr::draw_rect(g.list, {0, 0}, {1, 1}, red));
    EXPECT_EQ(g.list->vertex_len, cap);
    // A poly-line that does not fit whole draws nothing.
    g.list->vertex_len = cap - 11;
    // Three points make two segments, so 12 words are needed and 11 are left. The first segment
    // alone would fit, but half a line must not appear.
    std::vector<kr::Vec2> pts = {{0, 0}, {1, 0}, {2, 0}};
    kr::draw_poly_line(g.list, pts, red, 1);
    EXPECT_EQ(g.list->vertex_len, cap - 11);
}

// The other limit: here the records run out while there is plenty of room for vertex words. A
// vertex word without its record would point at bytes that were never written for it.
TEST(Draw_List, full_primitive_buffer_drops_the_record_before_any_vertex_word) {
    List_Guard g;
    core::i64 cap = core::i64(g.list->primitive_buffer.size());
    ASSERT_EQ(cap, kr::primitive_capacity);
    // Zeroed first, so that a word written by the refused draw would show at index 0.
    std::memset(g.list->vertex_buffer.data(), 0, 64);
    g.list->primitive_size = cap - 23;  // a Rect needs 24
    EXPECT_FALSE(kr::draw_rect(g.list, {0, 0}, {1, 1}, red));
    EXPECT_EQ(g.list->vertex_len, 0);
    EXPECT_EQ(g.list->commands.back().vertex_count, 0u);
    EXPECT_EQ(g.list->vertex_buffer[0], 0u);
    EXPECT_EQ(g.list->primitive_size, cap - 23);
    g.list->primitive_size = cap - 24;
    EXPECT_TRUE(kr::draw_rect(g.list, {0, 0}, {1, 1}, red));
    EXPECT_EQ(g.list->primitive_size, cap);
    // Poly-line of 3 points needs 64 bytes.
    g.list->primitive_size = cap - 63;
    // Two segments of 32 bytes each, with 63 bytes left. `vertex_len` stays at the 6 words of the
    // rectangle drawn just before.
    std::vector<kr::Vec2> pts = {{0, 0}, {1, 0}, {2, 0}};
    kr::draw_poly_line(g.list, pts, red, 1);
    EXPECT_EQ(g.list->vertex_len, 6);
    // A clip record that does not fit closes the buffer, so nothing under it draws unclipped.
    g.list->primitive_size = cap - 15;
    // The record needs 16 bytes and 15 are left. The clip offset then reads 0, the same as with no
    // clip at all, so moving `primitive_size` to the end is what stops later primitives from being
    // drawn unclipped.
    kr::add_clip_rect(g.list, {0, 0, 10, 10}, false);
    EXPECT_EQ(kr::current_clip_offset(g.list), 0u);
    EXPECT_EQ(g.list->primitive_size, cap);
    EXPECT_FALSE(kr::draw_rect(g.list, {0, 0}, {1, 1}, red));
}

// Clip offsets are counted in 4-byte words, with `clip_rounded_bit` set on top for a rounded clip.
// Offset 0 stands for no clip. The steps build on each other: the two clips pushed first stay on
// the stack as parents for the later ones.
TEST(Draw_List, clip_records_intersection_and_stored_offset) {
    List_Guard g;
    kr::Draw_List *l = g.list;
    // Empty stack: primitives store 0.
    kr::draw_rect(l, {0, 0}, {1, 1}, red);
    EXPECT_EQ(words_at(l, 16, 6)[5], 0u);

    kr::add_clip_rect(l, {10, 20, 100, 50}, false);
    // The rectangle above took bytes 16 to 39, so the clip record starts at 40 and its stored
    // offset is 10.
    core::i64 outer_at = 40;
    EXPECT_EQ(l->clip_rect_stack.back().offset, u32(outer_at / 4));
    EXPECT_EQ(words_at(l, outer_at, 4), (std::vector<u32>{F(10), F(20), F(100), F(50)}));

    // Rounded, intersected with the parent.
    kr::add_clip_rect_rounded(l, {50, 0, 100, 40}, 0.5f, kr::Top_Left | kr::Top_Right, true);
    const kr::Clip_Rect_Info &top = l->clip_rect_stack.back();
    EXPECT_EQ(top.offset, u32(56 / 4) | kr::clip_rounded_bit);
    EXPECT_EQ(top.rounding, 127);
    EXPECT_EQ(top.corners, 3);
    std::vector<u32> rounded = words_at(l, 56, 5);
    // The parent spans x 10 to 110 and y 20 to 70, the new clip x 50 to 150 and y 0 to 40. What
    // they share is x 50 to 110 and y 20 to 40, stored as position and size: 50, 20, 60, 20.
    EXPECT_EQ(std::vector<u32>(rounded.begin(), rounded.begin() + 4), (std::vector<u32>{F(50), F(20), F(60), F(20)}));
    // Rounding and corners fill the two low bytes; the two high bytes are left out of the
    // comparison.
    EXPECT_EQ(rounded[4] & 0xFFFFu, 127u | (3u << 8));
    kr::draw_rect(l, {0, 0}, {1, 1}, red);
    // The rounded clip record is 20 bytes long, 56 to 75, so the next rectangle starts at 76. Its
    // clip word must carry the rounded bit as well as the offset.
    EXPECT_EQ(words_at(l, 76, 6)[5], u32(56 / 4) | kr::clip_rounded_bit);

    // Rounding 0 or no corners: a plain 16-byte record; rounding is not inherited.
    for (auto [rounding, corners] : {std::pair{0.0f, kr::all_corners}, std::pair{0.5f, kr::Rounded_Corners(0)}}) {
        core::i64 before = l->primitive_size;
        kr::add_clip_rect_rounded(l, {0, 0, 500, 500}, rounding, corners, true);
        EXPECT_EQ(l->primitive_size, before + 16);
        EXPECT_EQ(l->clip_rect_stack.back().offset & kr::clip_rounded_bit, 0u);
        // The 500 x 500 rectangle contains the parent's, so the result is the parent's rectangle
        // unchanged.
        EXPECT_EQ(words_at(l, before, 4), (std::vector<u32>{F(50), F(20), F(60), F(20)}));
        kr::pop_clip_rect(l);
    }

    // Outside the parent: negative size, not clamped.
    kr::add_clip_rect(l, {200, 100, 10, 10}, true);
    // The parent ends at x 110 and y 40, before this clip starts at 200 and 100, so the shared
    // width and height come out below zero. Code that reads clip rectangles has to expect that.
    const kr::Clip_Rect *r = l->clip_rect_stack.back().rect;
    EXPECT_EQ(r->x, 200);
    EXPECT_EQ(r->y, 100);
    EXPECT_LT(r->w, 0);
    EXPECT_LT(r->h, 0);
    kr::pop_clip_rect(l);

    // A component that is not a number takes the parent's value.
    float nan = std::numeric_limits<float>::quiet_NaN();
    kr::add_clip_rect(l, {nan, 30, nan, 5}, true);
    r = l->clip_rect_stack.back().rect;
    // The missing x and width become the parent's 50 and 60, while the given y 30 and height 5 lie
    // inside the parent and are kept.
    EXPECT_EQ(r->x, 50);
    EXPECT_EQ(r->y, 30);
    EXPECT_EQ(r->w, 60);
    EXPECT_EQ(r->h, 5);
    kr::pop_clip_rect(l);

    // Without intersect the rectangle is kept as given.
    kr::add_clip_rect(l, {-5, -5, 1000, 1000}, false);
    // An intersection would have moved the left edge to the parent's 50.
    EXPECT_EQ(l->clip_rect_stack.back().rect->x, -5);
}

// Lower layers come first, and quads of one layer keep the order they were drawn in. Neighbours in
// the sorted order share a command when their textures match, even across layers.
TEST(Draw_List, sort_orders_layers_and_merges_same_texture_neighbours) {
    struct Emit {
        core::i32 z;
        kr::Texture_Id texture;
    };
    // The expected commands are given as layer, vertex offset, vertex count and texture; the layer
    // is not compared, since a merged command can span several.
    struct Case {
        const char *name;
        std::vector<Emit> emits;  // one quad each
        std::vector<kr::Draw_Command> expect;
    };
    // In the last case the quads sort to 4, 1, 3, 0, 2 with textures 3, 0, 3, 3, 0. Quads 3 and 0
    // come from layers 1 and 2 but join into one command of 12 words. In the empty frame even the
    // command that a new list starts with must go.
    std::vector<Case> cases = {
        {"empty frame", {}, {}},
        {"high layer first is drawn last", {{5, 0}, {5, 0}, {1, 0}},
         {{0, 0, 18, 0}}},
        {"alternating textures stay apart", {{0, 0}, {0, 3}, {0, 0}, {0, 3}},
         {{0, 0, 6, 0}, {0, 6, 6, 3}, {0, 12, 6, 0}, {0, 18, 6, 3}}},
        {"layers interleave textures", {{2, 3}, {1, 0}, {2, 0}, {1, 3}, {0, 3}},
         {{0, 0, 6, 3}, {0, 6, 6, 0}, {0, 12, 12, 3}, {0, 24, 6, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        List_Guard g;
        kr::Draw_List *l = g.list;
        std::vector<float> order;  // x of each quad in emission order
        for (core::usize i = 0; i < c.emits.size(); ++i) {
            kr::add_draw_command_on_change(l, c.emits[i].z);
            // The x position is the quad's index, which lets the check below recognise each quad
            // after sorting.
            kr::draw_rect_textured(l, c.emits[i].texture, {float(i), 0}, {1, 1}, {}, {}, red);
        }
        std::vector<std::pair<core::i32, core::usize>> by_layer;
        for (core::usize i = 0; i < c.emits.size(); ++i) by_layer.push_back({c.emits[i].z, i});
        // Compares the layer alone; the stable sort supplies the order within a layer that the
        // list must match.
        std::stable_sort(by_layer.begin(), by_layer.end(), [](auto a, auto b) { return a.first < b.first; });

        kr::sort_draw_commands(l);
        ASSERT_EQ(l->commands.size(), c.expect.size());
        for (core::usize i = 0; i < c.expect.size(); ++i) {
            EXPECT_EQ(l->commands[i].vertex_offset, c.expect[i].vertex_offset) << i;
            EXPECT_EQ(l->commands[i].vertex_count, c.expect[i].vertex_count) << i;
            EXPECT_EQ(l->commands[i].texture, c.expect[i].texture) << i;
        }
        // The sorted buffer holds the quads layer by layer, emission order within a layer.
        for (core::usize q = 0; q < by_layer.size(); ++q) {
            // The first of a quad's six words. Shifting out the low 8 bits leaves the record's
            // offset in words, times 4 in bytes, and the record begins with x.
            u32 word = l->sorted_vertex_buffer[q * 6];
            float x;
            std::memcpy(&x, l->primitive_buffer.data() + (word >> 8) * 4, 4);
            EXPECT_EQ(x, float(by_layer[q].second)) << q;
        }
        // Sorting reorders words without dropping or adding any.
        EXPECT_EQ(l->vertex_len, core::i64(6 * c.emits.size()));
    }
}

TEST(Draw_List, sort_of_many_commands_is_stable_by_layer) {
    List_Guard g;
    kr::Draw_List *l = g.list;
    std::vector<core::i32> zs;
    // Gives 13 layers from -6 to 6 in a scattered but repeatable order. Neighbours never share a
    // layer, so each quad is drawn after a change of layer, and each layer gets dozens of quads
    // whose order must hold.
    for (int i = 0; i < 500; ++i) zs.push_back((i * 7919) % 13 - 6);
    for (core::usize i = 0; i < zs.size(); ++i) {
        kr::add_draw_command_on_change(l, zs[i]);
        kr::draw_rect_textured(l, kr::Texture_Id(i % 2 + 2), {float(i), 0}, {1, 1}, {}, {}, red);
    }
    kr::sort_draw_commands(l);
    std::vector<core::usize> idx(zs.size());
    for (core::usize i = 0; i < idx.size(); ++i) idx[i] = i;
    std::stable_sort(idx.begin(), idx.end(), [&](auto a, auto b) { return zs[a] < zs[b]; });
    for (core::usize q = 0; q < idx.size(); ++q) {
        u32 word = l->sorted_vertex_buffer[q * 6];
        float x;
        std::memcpy(&x, l->primitive_buffer.data() + (word >> 8) * 4, 4);
        ASSERT_EQ(x, float(idx[q])) << q;
    }
}

// A run of textured quads (a text's glyphs) writes what the quads drawn one by one write: the
// same commands, vertex words and records, also when a buffer fills up part-way through a run.
TEST(Draw_List, textured_quad_runs_write_what_single_quads_write) {
    // Both rooms are set one unit short of the next quad. A textured record takes 44 bytes, so 2 *
    // 44 + 43 holds two records, and 4 * 6 + 5 words hold four quads.
    struct Case {
        const char *name;
        core::i64 primitive_room;  // bytes left in the primitive buffer; 0: an empty list
        core::i64 vertex_room;     // vertex words left; 0: an empty list
    };
    const Case cases[] = {
        {"room for everything", 0, 0},
        {"records for 2 of 7", 2 * 44 + 43, 0},
        {"vertex words for 4 of 7", 0, 4 * 6 + 5},
        {"no room at all", 43, 0},
    };
    std::vector<kr::Textured_Quad> quads;
    for (int i = 0; i < 7; ++i) {
        // Textures run 5, 5, 5, 7, 7, 5, 5: the run must open a new command part-way through, and
        // again on returning to the first texture.
        const kr::Texture_Id t = i < 3 ? 5 : i < 5 ? 7 : 5;
        quads.push_back({t, {float(i), 2}, {3, 4 + float(i)}, {0.25f, 0.5f}, {1, 0.75f * float(i)}});
    }
    const kr::Color blue{0, 0, 255, 200};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        List_Guard run, single;
        for (kr::Draw_List *l : {run.list, single.list}) {
            // Pushed before the room is cut down, so the clip record fits and the quads carry a
            // clip offset other than 0.
            kr::add_clip_rect(l, {0, 0, 100, 100}, false);
            if (c.primitive_room) l->primitive_size = core::i64(l->primitive_buffer.size()) - c.primitive_room;
            if (c.vertex_room) {
                l->vertex_len = core::i64(l->vertex_buffer.size()) - c.vertex_room;
                l->commands.back().vertex_count = u32(l->vertex_len);
            }
        }
        // Both lists were prepared alike, so the start points of one serve for both.
        const core::i64 first_record = run.list->primitive_size, first_vertex = run.list->vertex_len;
        kr::draw_rects_textured(run.list, quads, blue);
        for (const kr::Textured_Quad &q : quads)
            kr::draw_rect_textured(single.list, q.texture, q.pos, q.size, q.uv0, q.uv1, blue);
        ASSERT_EQ(run.list->vertex_len, single.list->vertex_len);
        ASSERT_EQ(run.list->primitive_size, single.list->primitive_size);
        ASSERT_EQ(run.list->commands.size(), single.list->commands.size());
        for (core::usize i = 0; i < run.list->commands.size(); ++i) {
            EXPECT_EQ(run.list->commands[i].vertex_offset, single.list->commands[i].vertex_offset) << i;
            EXPECT_EQ(run.list->commands[i].vertex_count, single.list->commands[i].vertex_count) << i;
            EXPECT_EQ(run.list->commands[i].texture, single.list->commands[i].texture) << i;
        }
        EXPECT_TRUE(std::equal(run.list->vertex_buffer.begin() + first_vertex,
                               run.list->vertex_buffer.begin() + run.list->vertex_len,
                               single.list->vertex_buffer.begin() + first_vertex));
        // Starts at the first record of the run, because the bytes skipped by setting
        // `primitive_size` by hand were not written by any draw.
        EXPECT_EQ(0, std::memcmp(run.list->primitive_buffer.data() + first_record,
                                 single.list->primitive_buffer.data() + first_record,
                                 core::usize(run.list->primitive_size - first_record)));
    }
}

// Which rectangles of the clear colour the GL back end leaves out of a frame: those that
// nothing drawn before them may have touched, opaque, of exactly that colour, on a window
// cleared to whole steps of 1/255 with alpha 1. Each case records a frame and names the
// primitives (by the order they are drawn in) that must be left out.
TEST(Draw_List, hidden_background_rectangles) {
    constexpr kr::Color bg{37, 40, 41, 255};
    const float clear[4] = {37 / 255.0f, 40 / 255.0f, 41 / 255.0f, 1};
    // Each differs from the background by a single step in one channel, the smallest difference
    // that must keep a rectangle in the frame.
    const kr::Color other{38, 40, 41, 255}, translucent{37, 40, 41, 254}, white{255, 255, 255, 255};
    using Draw = std::function<void(kr::Draw_List *)>;
    const Draw window = [&](kr::Draw_List *l) { kr::draw_rect(l, {0, 0}, {200, 100}, bg); };
    const Draw panel = [&](kr::Draw_List *l) { kr::draw_rect(l, {100, 20}, {100, 80}, bg); };
    // Ends at y 20, exactly where the panel begins: the two share an edge but no pixel.
    const Draw header = [&](kr::Draw_List *l) { kr::draw_rect(l, {100, 0}, {100, 20}, other); };
    // A null `clear` means the default clear colour above, which equals the background colour.
    struct Case {
        const char *what;
        std::vector<Draw> draws;
        std::vector<int> hidden;  // indices into draws
        const float *clear = nullptr;
    };
    const float half_step[4] = {37.5f / 255.0f, 40 / 255.0f, 41 / 255.0f, 1};
    const float see_through[4] = {37 / 255.0f, 40 / 255.0f, 41 / 255.0f, 0.5f};
    // A header 21 high covers the panel's first row, so the panel must be drawn while the window
    // below stays hidden. A second identical panel is hidden too, because what lies under it was
    // itself left out. A line without a clip counts as possibly touching anything, even at -50,
    // whereas a clipped one reaches no further than its clip.
    std::vector<Case> cases = {
        {"the window's background", {window}, {0}},
        {"a panel beside a header it only touches", {window, header, panel}, {0, 2}},
        {"a panel under the header", {window, [&](kr::Draw_List *l) { kr::draw_rect(l, {100, 0}, {100, 21}, other); }, panel}, {0}},
        {"a header half a pixel short of the panel", {[&](kr::Draw_List *l) { kr::draw_rect(l, {100, 0}, {100, 19.5f}, other); }, panel}, {1}},
        {"another colour", {[&](kr::Draw_List *l) { kr::draw_rect(l, {0, 0}, {200, 100}, other); }}, {}},
        {"not opaque", {[&](kr::Draw_List *l) { kr::draw_rect(l, {0, 0}, {200, 100}, translucent); }}, {}},
        {"rounded, and under a rounded clip",
         {[&](kr::Draw_List *l) { kr::draw_rect_rounded(l, {0, 0}, {200, 100}, bg, 0.5f, kr::all_corners); },
          [&](kr::Draw_List *l) {
              kr::add_clip_rect_rounded(l, {100, 0, 100, 100}, 0.3f, kr::all_corners, false);
              kr::draw_rect(l, {100, 0}, {100, 100}, bg);
              kr::pop_clip_rect(l);
          }},
         {0, 1}},
        {"a panel drawn twice: the first hides, the second lies on nothing new", {panel, panel}, {0, 1}},
        {"a panel after a text quad inside it", {[&](kr::Draw_List *l) { kr::draw_rect_textured(l, 0, {120, 30}, {8, 8}, {0, 0}, {1, 1}, white); }, panel}, {}},
        {"a panel after a quad clipped away from it",
         {[&](kr::Draw_List *l) {
              // The white quad would cover the panel, but the clip ends at x 50 and the panel
              // starts at 100.
              kr::add_clip_rect(l, {0, 0, 50, 50}, false);
              kr::draw_rect(l, {0, 0}, {200, 100}, white);
              kr::pop_clip_rect(l);
          },
          panel},
         {1}},
        {"a line without a clip ends the search", {[&](kr::Draw_List *l) { kr::draw_line(l, {-50, -50}, {-40, -50}, 1, white); }, panel}, {}},
        {"a clipped line elsewhere does not",
         {[&](kr::Draw_List *l) {
              kr::add_clip_rect(l, {0, 0, 50, 50}, false);
              kr::draw_line(l, {0, 0}, {200, 100}, 2, white);
              kr::pop_clip_rect(l);
          },
          panel},
         {1}},
        {"a clear colour between steps", {window}, {}, half_step},
        {"a clear colour that is not opaque", {window}, {}, see_through},
    };
    // Each candidate is weighed against everything drawn before it, so only the first 64 are.
    Case many{"only the first 64 candidates are weighed", {}, {}};
    // The one-pixel rectangles stand two apart and cannot touch, so only the limit keeps the last
    // six in the frame. `i` is captured by value because the draws run after this loop has ended.
    for (int i = 0; i < 70; ++i) {
        many.draws.push_back([&, i](kr::Draw_List *l) { kr::draw_rect(l, {float(2 * i), 0}, {1, 1}, bg); });
        if (i < 64) many.hidden.push_back(i);
    }
    cases.push_back(many);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        List_Guard g;
        std::vector<std::pair<core::i64, core::i64>> spans;  // each draw's sorted words
        for (const Draw &d : c.draws) {
            // These draws share one layer, so sorting leaves the words where they were drawn and
            // the spans hold for the sorted buffer too.
            const core::i64 before = g.list->vertex_len;
            d(g.list);
            spans.push_back({before, g.list->vertex_len - before});
        }
        kr::sort_draw_commands(g.list);
        std::vector<kr::Word_Run> want;
        for (int i : c.hidden) {
            // Hidden rectangles whose words follow each other are expected as one run: the 64
            // small ones make a single run of 384 words. Hidden draws 0 and 2 with a visible one
            // between them stay two runs, at 0 and 12.
            if (!want.empty() && want.back().first + want.back().count == spans[core::usize(i)].first)
                want.back().count += spans[core::usize(i)].second;
            else
                want.push_back({spans[core::usize(i)].first, spans[core::usize(i)].second});
        }
        const std::vector<kr::Word_Run> got =
            kr::hidden_background_runs(g.list, g.list->vertex_len, g.list->primitive_size, c.clear ? c.clear : clear);
        ASSERT_EQ(got.size(), want.size());
        for (core::usize i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, want[i].first);
            EXPECT_EQ(got[i].count, want[i].count);
        }
    }
}

}  // namespace
