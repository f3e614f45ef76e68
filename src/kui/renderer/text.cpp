// Text: UTF-8 to glyph runs, widths, glyph quads and caret positions.
#include "kui/renderer/kui_renderer_internal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace kui_renderer {

u32 decode_utf8(std::string_view text, core::usize at, core::usize *length) {
    auto b = [&](core::usize i) { return u8(text[at + i]); };
    core::usize left = text.size() - at;
    u8 lead = b(0);
    *length = 1;
    if (lead < 0x80) return lead;
    core::usize n = 0;
    u32 cp = 0, min = 0;
    if ((lead & 0xE0) == 0xC0) n = 2, cp = lead & 0x1Fu, min = 0x80;
    else if ((lead & 0xF0) == 0xE0) n = 3, cp = lead & 0x0Fu, min = 0x800;
    else if ((lead & 0xF8) == 0xF0) n = 4, cp = lead & 0x07u, min = 0x10000;
    else return 0xFFFD;
    if (left < n) return 0xFFFD;
    for (core::usize i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0xFFFD;
        cp = cp << 6 | (b(i) & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    *length = n;
    return cp;
}

void convert_to_temp_glyphs(Font *font, std::string_view text) {
    // A text has at most one glyph per byte: the run is sized for that, filled through a local
    // cursor and cut to what was filled, with the sums kept in locals until the end.
    auto &run = font->temp_glyphs;
    run.resize(text.size());
    Glyph_Data **out = run.data();
    core::usize count = 0;
    f32 width = 0;
    bool failed = false;
    for (core::usize at = 0, len = 0; at < text.size(); at += len) {
        // ASCII, most of every text, straight from the per-font array.
        const u8 lead = u8(text[at]);
        u32 cp = lead;
        Glyph_Data *g = nullptr;
        if (lead < 0x80) {
            len = 1;
            if (cp == 0) continue;
            g = font->ascii_glyphs[lead];
        } else {
            cp = decode_utf8(text, at, &len);
        }
        if (!g) g = find_or_create_glyph(font, cp);
        if (!g) continue;
        out[count++] = g;
        width += g->horizontal_advance;
        failed |= g->glyph_id == 0;
    }
    run.resize(count);
    font->temp_glyphs_width_in_pixels = width;
    font->glyph_conversion_failed = failed;
}

f32 measure_text(Font *font, std::string_view text) {
    const bool kerning = font_has_kerning(font);
    if (!kerning) {
        // Most texts: ASCII whose glyphs exist, summed straight from the per-font array in the
        // order the run would sum them. A zero byte or a glyph not made yet takes the run.
        f32 width = 0;
        core::usize at = 0;
        for (; at < text.size(); ++at) {
            const u8 lead = u8(text[at]);
            const Glyph_Data *g = lead - 1u < 127u ? font->ascii_glyphs[lead] : nullptr;
            if (!g) break;
            width += g->horizontal_advance;
        }
        if (at == text.size()) return width;
    }
    convert_to_temp_glyphs(font, text);
    const auto &run = font->temp_glyphs;
    f32 width = 0;
    if (!kerning) {
        for (const Glyph_Data *g : run) width += g->horizontal_advance;
        return width;
    }
    set_font_pixel_size(font);
    for (core::usize i = 0; i < run.size(); ++i) {
        width += run[i]->horizontal_advance;
        if (i + 1 < run.size()) width += pair_kerning(font, run[i], run[i + 1]);
    }
    return width;
}

namespace {

bool is_latin(u32 cp) { return cp < 592 || (cp >= 0x2000 && cp <= 0x218F); }

// True when every byte is ASCII and none is zero: such a text may be drawn straight from the
// per-font array while its glyphs exist. One pass without look-ups, which the compiler vectorises.
bool plain_ascii(std::string_view text) {
    u8 lowest = 0xFF, highest = 0;
    for (char c : text) lowest = std::min(lowest, u8(c)), highest = std::max(highest, u8(c));
    return lowest >= 1 && highest < 0x80;
}

// The quads of `count` glyphs, glyph i being glyph_at(i), written straight into the draw list.
// Stops with false at the first glyph that is null, having written the ones before it. Sets the
// final pen x.
// A glyph's size and atlas corners lie in a row, as a textured quad's record holds them.
static_assert(offsetof(Glyph_Data, height) == offsetof(Glyph_Data, width) + 4 &&
              offsetof(Glyph_Data, uv0) == offsetof(Glyph_Data, width) + 8 &&
              offsetof(Glyph_Data, uv1) == offsetof(Glyph_Data, width) + 16 && sizeof(Vec2) == 8);

// An atlas no glyph is in.
const Font_Atlas no_atlas_drawn{};

template <bool Kerning, class Glyph_At>
bool draw_glyphs(Renderer *renderer, Font *font, core::usize count, Glyph_At glyph_at, Vec2 pen, Color color,
                 f32 *end_x) {
    const Backend *b = renderer->backend;
    Texture *current = nullptr;
    Texture_Id id = 0;
    Textured_Quad_Writer out(renderer->draw_list, color);
    // The atlas tests are made when the atlas changes from one glyph to the next: nothing in
    // this loop makes an atlas dirty again or changes its texture. `drawn_from` is the atlas of
    // the last glyph drawn, which passed them, and none before the first: not null, which is
    // the atlas of a glyph without a cell. A glyph of an atlas that fails them is skipped.
    const Font_Atlas *drawn_from = &no_atlas_drawn;
    const f32 latin_offset = font->y_offset_for_latin_characters;
    bool complete = true;
    // With room for every quad the writes go unchecked, and without a Latin offset no glyph is
    // shifted: both known in the loop.
    auto loop = [&](auto room, auto may_shift) {
        for (core::usize i = 0; i < count; ++i) {
            const Glyph_Data *g = glyph_at(i);
            if (!g) {
                complete = false;
                break;
            }
            Font_Atlas *atlas = g->atlas;
            if (atlas != drawn_from) {
                if (!atlas || !atlas->texture) continue;
                if (atlas->dirty) {
                    b->texture_update(renderer->ctx, atlas->texture, atlas->bitmap);
                    atlas->dirty = false;
                }
                if (atlas->texture != current) {
                    bool ok = false;
                    id = b->texture_reference(renderer->ctx, atlas->texture, &ok);
                    current = atlas->texture;
                }
                if (atlas->bitmap.width < 2 || atlas->bitmap.height < 2) continue;
                drawn_from = atlas;
                out.set_texture(id);
            }
            const Vec2 top_left{pen.x + g->horizontal_bearing, pen.y - g->horizontal_ascent};
            const bool shifted = may_shift && is_latin(g->codepoint);
            pen.x += g->horizontal_advance;
            if constexpr (Kerning) {
                // A null glyph next stops the loop before it is drawn, so its kerning never counts.
                const Glyph_Data *next = i + 1 < count ? glyph_at(i + 1) : nullptr;
                if (next) pen.x += pair_kerning(font, g, next);
            }
            if (shifted) {
                out.write({top_left.x, top_left.y + latin_offset}, {g->width, g->height - latin_offset}, g->uv0, g->uv1,
                          room);
            } else {
                // The glyph record's size and atlas corners, as the quad's record holds them.
                out.write_packed(top_left, &g->width, room);
            }
        }
    };
    const bool room = out.room_for(i64(count));
    if (latin_offset > 0) loop(room, true);
    else if (room) loop(std::true_type{}, std::false_type{});
    else loop(std::false_type{}, std::false_type{});
    out.commit();
    *end_x = pen.x;
    return complete;
}

// What a draw list holds before a text is drawn, to take the text's quads back out.
struct List_Mark {
    i64 vertex_len, primitive_size;
    core::usize commands;
    u32 last_count;
};

List_Mark mark_list(const Draw_List *list) {
    return {list->vertex_len, list->primitive_size, list->commands.size(),
            list->commands.empty() ? 0u : list->commands.back().vertex_count};
}

void rewind_list(Draw_List *list, const List_Mark &m) {
    list->vertex_len = m.vertex_len;
    list->primitive_size = m.primitive_size;
    list->commands.resize(m.commands);
    if (!list->commands.empty()) list->commands.back().vertex_count = m.last_count;
}

}  // namespace

f32 draw_text(Renderer *renderer, Font *font, std::string_view text, Vec2 position, Color color) {
    // 1. Invisible text is only measured.
    if (color.a == 0) return measure_text(font, text);
    // 2.
    if (text.empty()) return 0;
    // 2. The pen starts on whole pixels.
    const Vec2 pen{std::round(position.x), std::round(position.y)};
    const bool kerning = font_has_kerning(font);
    if (kerning) set_font_pixel_size(font);
    f32 end = 0;
    auto draw = [&](core::usize count, auto glyph_at) {
        return kerning ? draw_glyphs<true>(renderer, font, count, glyph_at, pen, color, &end)
                       : draw_glyphs<false>(renderer, font, count, glyph_at, pen, color, &end);
    };
    // An ASCII text is drawn straight from the per-font array, which makes no glyph and dirties
    // no atlas. A byte whose glyph is not made yet takes back what was written, and the text
    // goes through the glyph run instead, which makes it.
    if (plain_ascii(text)) {
        Glyph_Data *const *ascii = font->ascii_glyphs;
        const List_Mark mark = mark_list(renderer->draw_list);
        if (draw(text.size(), [&](core::usize i) { return ascii[u8(text[i])]; })) return end - position.x;
        rewind_list(renderer->draw_list, mark);
    }
    convert_to_temp_glyphs(font, text);
    const Glyph_Data *const *run = font->temp_glyphs.data();
    draw(font->temp_glyphs.size(), [&](core::usize i) { return run[i]; });
    return end - position.x;
}

i64 string_positions_at_codepoints(Font *font, std::string_view text, f32 x) {
    convert_to_temp_glyphs(font, text);
    set_font_pixel_size(font);
    const auto &run = font->temp_glyphs;
    // Caret positions: 0, then after each glyph.
    core::usize best = 0;
    f32 best_distance = std::fabs(x);
    f32 sum = 0;
    for (core::usize i = 0; i < run.size(); ++i) {
        sum += run[i]->horizontal_advance;
        if (i > 0) sum += pair_kerning(font, run[i - 1], run[i]);
        f32 d = std::fabs(x - sum);
        if (d < best_distance) best_distance = d, best = i + 1;
    }
    // Byte offset of code point `best`, counted as the decoder counts.
    core::usize at = 0, k = 0;
    for (core::usize len = 0; at < text.size() && k < best; at += len, ++k) decode_utf8(text, at, &len);
    return k < best || at >= text.size() ? i64(text.size()) : i64(at);
}

namespace {

template <bool Kerning>
Prefix_Fit fit_prefix(Font *font, std::string_view text, i64 room) {
    // The widths of the prefixes grow glyph by glyph, in the order measure_text adds them, so
    // the sum at the end is the text's width.
    const char *bytes = text.data();
    const core::usize n = text.size();
    const Glyph_Data *previous = nullptr;
    f32 width = 0;
    // Adds the glyph at byte `at` and returns the offset after it.
    auto add_glyph = [&](core::usize at) {
        const u8 lead = u8(bytes[at]);
        if constexpr (!Kerning) {
            // Most of every text: an ASCII glyph that exists, with no pair to look up.
            if (const Glyph_Data *a = lead - 1u < 127u ? font->ascii_glyphs[lead] : nullptr) {
                width += a->horizontal_advance;
                return at + 1;
            }
        }
        Glyph_Data *g = nullptr;
        core::usize next = at + 1;
        if (lead < 0x80) {
            g = font->ascii_glyphs[lead];
            if (!g && lead != 0) g = find_or_create_glyph(font, lead);
        } else {
            core::usize len = 1;
            const u32 cp = decode_utf8(text, at, &len);
            next = at + len;
            g = find_or_create_glyph(font, cp);
        }
        if (g) {
            if (Kerning && previous) width += pair_kerning(font, previous, g);
            width += g->horizontal_advance;
            previous = g;
        }
        return next;
    };
    // The search runs until a prefix does not fit; the whole text is no candidate, for the
    // search is for a shortened one. The rest of the text is only summed.
    i64 best = 0;
    core::usize at = 0;
    while (at < n) {
        at = add_glyph(at);
        if (at >= n || i64(i32(width)) > room) break;
        best = i64(at);
    }
    while (at < n) at = add_glyph(at);
    return {width, best};
}

}  // namespace

Prefix_Fit measure_fitting_prefix(Font *font, std::string_view text, i32 limit, i32 extra) {
    const i64 room = i64(limit) - extra;
    if (!font_has_kerning(font)) return fit_prefix<false>(font, text, room);
    set_font_pixel_size(font);
    return fit_prefix<true>(font, text, room);
}

}  // namespace kui_renderer
