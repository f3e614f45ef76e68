// What only the renderer package (and its tests) needs.
#pragma once

#include "kui/renderer/kui_renderer.h"

#include <bitset>
#include <cstring>
#include <string>
#include <vector>

namespace kui_renderer {

// Writes textured quads into a draw list one after another, with the list's counters kept in
// locals until `commit`. What it writes is what draw_rect_textured writes quad by quad: a new
// command when the texture changes, and every quad past either buffer's end dropped.
struct Textured_Quad_Writer {
    static constexpr u32 record_bytes = prim_record_bytes(Prim_Kind::Rect_Textured);

    Draw_List *list;
    Vertex *vertices;  // the buffers never move while a list records
    u8 *records;
    u32 colour, clip;
    i64 vertex_len, vertex_end, record_at, record_end;
    u32 pending = 0;  // vertices of the list's last command not yet counted in it
    bool has_texture = false;
    Texture_Id texture = 0;

    Textured_Quad_Writer(Draw_List *l, Color color)
        : list(l), vertices(l->vertex_buffer.data()), records(l->primitive_buffer.data()), colour(u32(color.r) | u32(color.g) << 8 | u32(color.b) << 16 | u32(color.a) << 24),
          clip(current_clip_offset(l)), vertex_len(l->vertex_len), vertex_end(i64(l->vertex_buffer.size())),
          record_at(l->primitive_size), record_end(i64(l->primitive_buffer.size())) {}

    void commit() {
        list->vertex_len = vertex_len;
        list->primitive_size = record_at;
        if (pending) list->commands.back().vertex_count += pending;
        pending = 0;
    }

    // The texture of the quads that follow: a new command when it changes.
    void set_texture(Texture_Id quad_texture) {
        if (has_texture && quad_texture == texture) return;
        commit();
        add_draw_command_on_texture_change(list, quad_texture);
        has_texture = true;
        texture = quad_texture;
    }

    // True when `count` more quads surely fit in both buffers (a record start is rounded up to
    // 4 bytes), so that they may be written unchecked.
    bool room_for(i64 count) const {
        return vertex_len + 6 * count <= vertex_end && record_at + i64(record_bytes) * count + 3 <= record_end;
    }

    // One quad on the current texture, dropped past either buffer's end; `room` says that the
    // caller has made sure with `room_for`.
    void write(Vec2 pos, Vec2 size, Vec2 uv0, Vec2 uv1, bool room = false) {
        const f32 size_uv[6] = {size.x, size.y, uv0.x, uv0.y, uv1.x, uv1.y};
        write_packed(pos, size_uv, room);
    }

    // The same quad with its size and atlas corners as six floats in a row (a glyph record
    // holds them so), copied as they are.
    void write_packed(Vec2 pos, const f32 *size_uv, bool room) {
        if (!room && (vertex_len + 6 > vertex_end || record_at + record_bytes > record_end)) return;
        constexpr u32 corners[6] = {0u << 6, 1u << 6, 2u << 6, 2u << 6, 3u << 6, 0u << 6};
        const Vertex base = make_vertex(Prim_Kind::Rect_Textured, 0, u32(record_at));
        Vertex *v = vertices + vertex_len;
        for (int k = 0; k < 6; ++k) v[k] = base | corners[k];
        u8 *record = records + record_at;
        std::memcpy(record, &pos.x, 4);
        std::memcpy(record + 4, &pos.y, 4);
        std::memcpy(record + 8, size_uv, 24);
        // The tail word by word: gathered in a local array first, it was stored in 4-byte
        // pieces and read back in 8-byte ones, which the processor cannot forward.
        std::memcpy(record + 32, &colour, 4);
        std::memcpy(record + 36, &texture, 4);
        std::memcpy(record + 40, &clip, 4);
        vertex_len += 6;
        record_at = (record_at + record_bytes + 3) & ~i64(3);  // as new_prim leaves it
        pending += 6;
    }

    void push(Texture_Id quad_texture, Vec2 pos, Vec2 size, Vec2 uv0, Vec2 uv1) {
        set_texture(quad_texture);
        write(pos, size, uv0, uv1);
    }
};

// The UI program's sources with the kind constants prepended.
std::string ui_vertex_source();
std::string ui_fragment_source();

// Bytes of the GL back end's index buffer: one 32-bit index per vertex of the draw list.
constexpr i64 gl_index_buffer_bytes = vertex_capacity * 4;
constexpr int gl_texture_slots = 128;
constexpr int gl_texture_units = 16;

// The texture slots of a back end and the frame's texture units. A slot is owned (created by
// the back end, lives until destroyed) or linked (made from a native texture for one frame);
// Slot is the back end's own record with an `owned` byte and a default state that means empty.
template <class Slot, int Slot_Count, int Unit_Count>
struct Texture_Slots {
    Slot slots[Slot_Count];
    std::bitset<Slot_Count> occupied;
    Slot *bound[Unit_Count] = {};
    int bound_count = 0;
};

// The first free slot, now occupied and holding `value`; null when every slot is taken.
template <class Slot, int N, int U>
Slot *take_slot(Texture_Slots<Slot, N, U> *t, const Slot &value) {
    int i = 0;
    while (i < N && t->occupied[core::usize(i)]) ++i;
    if (i == N) return nullptr;
    t->occupied[core::usize(i)] = true;
    t->slots[i] = value;
    return &t->slots[i];
}

template <class Slot, int N, int U>
void free_slot(Texture_Slots<Slot, N, U> *t, Slot *slot) {
    t->occupied[core::usize(slot - t->slots)] = false;
    *slot = {};
}

// Forgets every linked slot and the frame's unit bindings.
template <class Slot, int N, int U>
void release_linked_slots(Texture_Slots<Slot, N, U> *t) {
    for (int i = 0; i < N; ++i)
        if (t->occupied[core::usize(i)] && !t->slots[i].owned) free_slot(t, &t->slots[i]);
    t->bound_count = 0;
}

// The slot's texture number for this frame (2 + its unit), binding it to the next unit first;
// 0, not ok, when every unit is taken.
template <class Slot, int N, int U>
Texture_Id reference_slot(Texture_Slots<Slot, N, U> *t, Slot *slot, bool *ok) {
    for (int k = 0; k < t->bound_count; ++k)
        if (t->bound[k] == slot) {
            *ok = true;
            return Texture_Id(k + 2);
        }
    if (t->bound_count == U) {
        *ok = false;
        return 0;
    }
    t->bound[t->bound_count] = slot;
    *ok = true;
    return Texture_Id(2 + t->bound_count++);
}

// The texture number of the occupied slot that `matches`, or of a new linked slot holding
// `value`, which is given back when no slot or unit is free.
template <class Slot, int N, int U, class Match>
Texture_Id link_slot(Texture_Slots<Slot, N, U> *t, Match matches, const Slot &value, bool *ok) {
    for (int i = 0; i < N; ++i)
        if (t->occupied[core::usize(i)] && matches(t->slots[i])) return reference_slot(t, &t->slots[i], ok);
    Slot *slot = take_slot(t, value);
    if (!slot) {
        *ok = false;
        return 0;
    }
    Texture_Id id = reference_slot(t, slot, ok);
    if (!*ok) free_slot(t, slot);
    return id;
}

// The render-interface back end: 128 texture slots, 8 units (texture numbers 2 to 9), and a
// stream of 1 MiB of CPU staging over an 8 MiB buffer that holds a frame's vertex words and
// records.
constexpr int kri_texture_slots = 128;
constexpr int kri_texture_units = 8;
constexpr core::u64 kri_stream_staging_bytes = 1048576;
constexpr core::u64 kri_stream_buffer_bytes = 8388608;
extern const Backend kri_backend;

// The GL back end's program, for tests that read its uniforms.
u32 gl_backend_program(void *state);
// Whether a texture slot of the GL back end is occupied.
bool gl_backend_slot_occupied(void *state, int slot);

// A run of a frame's sorted vertex words: `count` words from `first`.
struct Word_Run {
    i64 first = 0;
    i64 count = 0;
};
// The runs of the first `vertices` sorted words that would draw nothing: a rectangle, plain
// or rounded, of exactly the colour the window is cleared to (`clear`, RGBA in 0..1) and
// opaque, that nothing drawn before it may have touched. Such a rectangle writes the colour
// each of its pixels already holds, and at a rounded corner or clip blends that colour over
// itself; the window's background and the panels laid on it are such rectangles, and on a
// software driver each costs as much as any other fill.
// Only a clear colour of whole steps of 1/255 with alpha 1 matches; every footprint it weighs
// is bounded conservatively (a primitive it cannot bound ends the search).
std::vector<Word_Run> hidden_background_runs(const Draw_List *list, i64 vertices, i64 prim_bytes, const f32 clear[4]);

// --- per platform (window_linux.cpp) ---
// The OpenGL context of a window through SDL; null on failure with SDL's reason in *error.
void *create_window_gl_context(void *window, std::string *error);
// The OpenGL version and renderer a context of the driver's own choosing reports on the window
// ("3.3 (Core Profile) Mesa 22.3.6, llvmpipe (LLVM 15.0.6, 256 bits)"), empty when none can be
// made. For saying what was found when the context asked for was refused.
std::string probe_window_gl_version(void *window);
void delete_window_gl_context(void *context);
void swap_window(void *window);

}  // namespace kui_renderer

namespace kui_renderer {

// Kerning of a glyph pair in pixels (x); 0 without kerning or when the query fails.
f32 pair_kerning(const Font *font, const Glyph_Data *a, const Glyph_Data *b);
// False when pair_kerning answers 0 for every pair (no face, or a face without kerning).
bool font_has_kerning(const Font *font);
void set_font_pixel_size(const Font *font);

// Decodes one code point at text[at]: U+FFFD and length 1 for a byte that starts no valid
// sequence.
u32 decode_utf8(std::string_view text, core::usize at, core::usize *length);

}  // namespace kui_renderer
