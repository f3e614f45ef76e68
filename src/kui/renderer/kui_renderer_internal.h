// What only the renderer package (and its tests) needs.
#pragma once

#include "kui/renderer/kui_renderer.h"

#include <string>

namespace kui_renderer {

// The UI program's sources with the kind constants prepended.
std::string ui_vertex_source();
std::string ui_fragment_source();

// Bytes of the GL back end's index buffer: one 32-bit index per vertex of the draw list.
constexpr i64 gl_index_buffer_bytes = vertex_capacity * 4;
constexpr int gl_texture_slots = 128;
constexpr int gl_texture_units = 16;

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

// --- per platform (window_linux.cpp) ---
// The OpenGL context of a window through SDL; null on failure with SDL's reason in *error.
void *create_window_gl_context(void *window, std::string *error);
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
