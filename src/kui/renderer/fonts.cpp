// Fonts on FreeType: the library, faces shared between heights, glyphs rendered once into
// shelf-packed RGBA atlases.
#include "kui/renderer/kui_renderer_internal.h"

#include "core/format.h"
#include "core/log.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kui_renderer {

namespace {

FT_Face face_of(const Font *font) { return static_cast<FT_Face>(font->face); }

// Fonts of one file share a face, so the size is set before every sized query. Setting it
// again to what the face already holds is skipped: FreeType recomputes every metric on each call.
void set_size(const Font *font) {
    FT_Face face = face_of(font);
    if (!face) return;
    // The fraction of the height is dropped, matching the font cache, which compares truncated
    // heights.
    const FT_UInt h = FT_UInt(i32(font->character_height));
    if (face->size && FT_IS_SCALABLE(face) && h >= 1 && h <= 0xFFFF && face->size->metrics.x_ppem == h &&
        face->size->metrics.y_ppem == h)
        return;
    // A width of 0 tells FreeType to use the height for both.
    FT_Set_Pixel_Sizes(face, 0, h);
}

// FreeType's 26.6 numbers hold 64 units per pixel, so 96 is 1.5 pixels.
f32 from_26_6(FT_Pos v) { return f32(v) / 64.0f; }

}  // namespace

bool init_font_library(Renderer *renderer) {
    Font_Library *lib = &renderer->font_library;
    // get_font_line reaches the back end through this pointer, so the renderer must stay at its
    // address while the library is in use.
    lib->renderer = renderer;
    lib->atlas_width = font_atlas_size;
    lib->atlas_height = font_atlas_size;
    FT_Library ft = nullptr;
    if (FT_Error e = FT_Init_FreeType(&ft)) {
        core::log_error("FreeType could not start (error %d)", int(e));
        return false;
    }
    lib->library = ft;
    lib->face_cache.reserve(32);
    lib->initialized = true;
    lib->fonts.reserve(4);
    lib->atlases.reserve(16);
    return true;
}

void fini_font_library(Renderer *renderer) {
    Font_Library *lib = &renderer->font_library;
    if (!lib->initialized) return;
    // Faces are closed before the library, because FT_Done_FreeType also destroys the faces it
    // still owns. Fonts only borrow them: closing a face per font would release a shared one
    // twice.
    for (auto &[key, face] : lib->face_cache) FT_Done_Face(static_cast<FT_Face>(face));
    for (Font *font : lib->fonts) {
        // The glyphs list is the owner; the lookup tables hold further pointers to the same
        // glyphs.
        for (Glyph_Data *g : font->glyphs) delete g;
        delete font;
    }
    for (Font_Atlas *atlas : lib->atlases) {
        for (Font_Line *line : atlas->lines) delete line;
        // Atlas textures are returned through the back end, so it must still be running here.
        if (atlas->texture && renderer->backend) renderer->backend->texture_destroy(renderer->ctx, atlas->texture);
        delete atlas;
    }
    FT_Done_FreeType(static_cast<FT_Library>(lib->library));
    *lib = Font_Library{};
}

Font *internal_load_font(Renderer *renderer, std::string_view path, std::string_view name, i32 height,
                         std::span<const u8> file_memory) {
    // A font comes back even when its file cannot be opened. Its face then stays null, glyph
    // requests return null, and later loads of the same name and height find this entry instead of
    // trying the file again.
    Font_Library *lib = &renderer->font_library;
    // 1. Cache by name and truncated height; the path is not part of the key.
    for (Font *f : lib->fonts)
        if (f->name == name && i32(f->character_height) == height) return f;
    // 2. A new font.
    auto *font = new Font{};
    font->glyph_lookup_by_rune.reserve(256);
    font->glyph_lookup_by_id.reserve(256);
    font->fallback_ranges.reserve(8);
    font->library = lib;
    font->path = path;
    font->name = name;
    font->file_memory = file_memory;
    // 3. One face per file, shared between heights.
    std::string key = core::format("%s/%s", path, name);
    // Loading one file at 18 and then at 24 pixels makes two fonts with separate glyphs but a
    // single face.
    auto it = lib->face_cache.find(key);
    if (it != lib->face_cache.end()) {
        font->face = it->second;
    } else {
        FT_Face face = nullptr;
        // FreeType does not copy memory passed to FT_New_Memory_Face, so file_memory must outlive
        // the face, which is closed in fini_font_library.
        FT_Error e = file_memory.empty()
                         ? FT_New_Face(static_cast<FT_Library>(lib->library), key.c_str(), 0, &face)
                         : FT_New_Memory_Face(static_cast<FT_Library>(lib->library), file_memory.data(),
                                              FT_Long(file_memory.size()), 0, &face);
        if (e == 0) {
            lib->face_cache.emplace(key, face);
            font->face = face;
        } else if (lib->failed_faces.insert(key).second) {
            // FT_Error_String returns null when FreeType is built without its error texts.
            const char *text = FT_Error_String(e);
            core::log_error("Could not open font face %v: FreeType error %d (%v)", key, int(e), text ? text : "");
        }
    }
    // 4. Height, 5. Unicode map.
    font->character_height = f32(height);
    if (font->face) {
        FT_Face face = face_of(font);
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        // The size comes before the line spacing, since the face's metrics belong to whichever
        // height was set last.
        set_size(font);
        font->default_line_spacing = from_26_6(face->size->metrics.height);
        // 6. Substitution features, then the ASCII glyphs so drawing plain text renders nothing.
        FT_ULong length = 0;
        // With a null buffer this call only reports the table's length; the second one reads it. A
        // font without the table skips this block and renders each glyph on first use.
        if (FT_Load_Sfnt_Table(face, FT_MAKE_TAG('G', 'S', 'U', 'B'), 0, nullptr, &length) == 0 && length > 0) {
            std::vector<u8> gsub(length);
            if (FT_Load_Sfnt_Table(face, FT_MAKE_TAG('G', 'S', 'U', 'B'), 0, gsub.data(), &length) == 0) {
                read_gsub_table(font, gsub);
                for (u32 c = 32; c <= 126; ++c) find_or_create_glyph(font, c);
            }
        }
    }
    // 7.
    lib->fonts.push_back(font);
    return font;
}

Font_Line *find_line_in_atlas(Font_Atlas *atlas, i32 w, i32 h) {
    i32 W = atlas->bitmap.width, H = atlas->bitmap.height;
    // A shelf takes glyphs from 70% of its height up to its full height, so small glyphs do not
    // waste tall shelves. A 20-pixel glyph opens a shelf of 22, which later accepts heights from
    // 15 to 22.
    for (Font_Line *line : atlas->lines)
        if (line->height >= h && h >= line->height * 7 / 10 && W - line->x >= w) return line;
    // Only the height is checked for a new shelf; get_font_line has already refused widths beyond
    // the atlas. The cell is not reserved here: the caller advances the shelf's x after filling
    // it.
    if (H - atlas->line_cursor_y < h) return nullptr;
    auto *line = new Font_Line{atlas, 0, atlas->line_cursor_y, std::min(h * 11 / 10, H - atlas->line_cursor_y)};
    atlas->lines.push_back(line);
    // The extra row separates shelves, so linear filtering at a glyph's edge does not pick up the
    // shelf below.
    atlas->line_cursor_y = core::i16(atlas->line_cursor_y + line->height + 1);
    return line;
}

Font_Line *get_font_line(Font_Library *lib, i32 w, i32 h) {
    // A glyph larger than a whole atlas has no cell; it would otherwise open atlases forever.
    if (w > lib->atlas_width || h > lib->atlas_height) return nullptr;
    // Older atlases are tried first, so gaps left on their shelves still get filled.
    for (Font_Atlas *atlas : lib->atlases)
        if (Font_Line *line = find_line_in_atlas(atlas, w, h)) return line;
    auto *atlas = new Font_Atlas{};
    atlas->library = lib;
    // Glyphs are drawn into this bitmap in main memory. The texture is created without pixels, and
    // without a back end the atlas has only the bitmap.
    atlas->bitmap = create_image_blank(i32(lib->atlas_width), i32(lib->atlas_height), Channel_Kind::RGBA);
    Renderer *r = lib->renderer;
    if (r && r->backend)
        atlas->texture = r->backend->texture_create(r->ctx, Image{atlas->bitmap.width, atlas->bitmap.height,
                                                                  Channel_Kind::RGBA, {}},
                                                    Texture_Filter::LINEAR, Texture_Wrap::CLAMP, "Font Atlas",
                                                    core::Source_Location::current());
    lib->atlases.push_back(atlas);
    return find_line_in_atlas(atlas, w, h);
}

namespace {

// Coverage of one source pixel, 0..255, for every pixel mode FreeType can hand back.
u8 coverage_at(const FT_Bitmap &bm, const u8 *row, u32 x) {
    switch (bm.pixel_mode) {
    // Pixels are packed from the highest bit down: x = 10 reads byte 1 with mask 0x20.
    case FT_PIXEL_MODE_MONO: return (row[x >> 3] & (0x80u >> (x & 7))) ? 255 : 0;
    // The factors stretch the largest value to full coverage: 3 * 85 and, for four bits, 15 * 17
    // are both 255.
    case FT_PIXEL_MODE_GRAY2: return u8(((row[x >> 2] >> (6 - 2 * (x & 3))) & 3u) * 85);
    case FT_PIXEL_MODE_GRAY4: return u8(((row[x >> 1] >> (4 - 4 * (x & 1))) & 15u) * 17);
    case FT_PIXEL_MODE_BGRA: return row[x * 4 + 3];
    case FT_PIXEL_MODE_LCD: return row[x];  // one subpixel per column
    case FT_PIXEL_MODE_LCD_V:
    case FT_PIXEL_MODE_GRAY:
    default:
        // With 17 grey levels the largest value is 16, so 8 becomes 127. The test for more than
        // one level also prevents a division by zero.
        if (bm.num_grays > 1 && bm.num_grays != 256) return u8(row[x] * 255u / (bm.num_grays - 1));
        return row[x];
    }
}

void copy_glyph_to_bitmap(const FT_Bitmap &bm, Image *dst, i32 x0, i32 y0) {
    u32 pitch = u32(std::abs(bm.pitch));
    for (u32 y = 0; y < bm.rows; ++y) {
        const u8 *row = bm.buffer + core::usize(y) * pitch;
        // Nothing is clipped here, so the bitmap's columns and rows must fit in the atlas from x0,
        // y0; the cell from get_font_line ensures that.
        u8 *out = dst->data.data() + (core::usize(y0 + i32(y)) * core::usize(dst->width) + core::usize(x0)) * 4;
        for (u32 x = 0; x < bm.width; ++x) {
            // The colour is always white and the shape lives in alpha alone, so a colour glyph
            // keeps only its outline of opacity.
            out[x * 4 + 0] = 255;
            out[x * 4 + 1] = 255;
            out[x * 4 + 2] = 255;
            out[x * 4 + 3] = coverage_at(bm, row, x);
        }
    }
}

}  // namespace

Glyph_Data *find_or_create_glyph_from_index(Font *font, core::u16 g, u32 c) {
    if (!font->face) return nullptr;
    // 1. Cached.
    if (auto it = font->glyph_lookup_by_id.find(g); it != font->glyph_lookup_by_id.end()) return it->second;
    FT_Face face = face_of(font);
    set_size(font);
    // 2. A code point for a glyph made by index.
    if (c == 0) {
        FT_UInt index = 0;
        for (FT_ULong cp = FT_Get_First_Char(face, &index); index != 0; cp = FT_Get_Next_Char(face, cp, &index))
            if (index == g) {
                c = u32(cp);
                break;
            }
    }
    // 3..5. Metrics, then the rendered bitmap.
    auto *glyph = new Glyph_Data{};
    glyph->codepoint = c;
    glyph->glyph_id = g;
    // Each load overwrites the face's single glyph slot, so the values are copied out at once.
    // Advance and bearing come from the load without rendering, so they are kept even if rendering
    // fails.
    if (FT_Load_Glyph(face, g, 0) == 0) {
        glyph->horizontal_advance = from_26_6(face->glyph->metrics.horiAdvance);
        glyph->horizontal_bearing = from_26_6(face->glyph->metrics.horiBearingX);
    }
    bool rendered = FT_Load_Glyph(face, g, FT_LOAD_RENDER | FT_LOAD_COLOR) == 0;
    if (rendered) {
        glyph->width = from_26_6(face->glyph->metrics.width);
        glyph->height = from_26_6(face->glyph->metrics.height);
        glyph->horizontal_ascent = from_26_6(face->glyph->metrics.horiBearingY);
        const FT_Bitmap &bm = face->glyph->bitmap;
        // 6. A cell; none for a glyph larger than an atlas, which then draws nothing.
        if (Font_Line *line = get_font_line(font->library, i32(bm.width), i32(bm.rows))) {
            // 7. Placement.
            Font_Atlas *atlas = line->atlas;
            f32 W = f32(atlas->bitmap.width), H = f32(atlas->bitmap.height);
            glyph->x0 = line->x;
            glyph->y0 = line->y;
            glyph->atlas = atlas;
            // Texture coordinates are fractions of the atlas: in one 1024 pixels wide, x0 = 256
            // gives 0.25.
            glyph->uv0 = {glyph->x0 / W, glyph->y0 / H};
            glyph->uv1 = {(glyph->x0 + glyph->width) / W, (glyph->y0 + glyph->height) / H};
            // 8. Coverage, 9. the column after it.
            copy_glyph_to_bitmap(bm, &atlas->bitmap, line->x, line->y);
            // One empty column follows each glyph to keep filtering off its neighbour: a glyph 9
            // wide at x = 40 puts the next at 50.
            line->x = core::i16(line->x + i32(bm.width) + 1);
            // Marks that the bitmap now holds pixels its texture has not received.
            atlas->dirty = true;
        }
    }
    // 10. Cached both ways.
    font->glyph_lookup_by_rune[c] = glyph;
    if (c > 0 && c < 128) font->ascii_glyphs[c] = glyph;
    font->glyph_lookup_by_id[g] = glyph;
    font->glyphs.push_back(glyph);
    return glyph;
}

Glyph_Data *find_or_create_glyph(Font *font, u32 c) {
    // The array answers plain ASCII without hashing; other characters go to the map, and only a
    // miss there reaches FreeType.
    if (c > 0 && c < 128 && font->ascii_glyphs[c]) return font->ascii_glyphs[c];
    if (c > 0)
        if (auto it = font->glyph_lookup_by_rune.find(c); it != font->glyph_lookup_by_rune.end()) return it->second;
    if (!font->face) return nullptr;
    set_size(font);
    auto index = core::u16(FT_Get_Char_Index(face_of(font), c));
    // The font's own glyph wins; fallbacks are asked only when the face maps the character to
    // index 0.
    if (index != 0) return find_or_create_glyph_from_index(font, index, c);
    for (const Font_Fallback_Ranges &fb : font->fallback_ranges) {
        if (!fb.font || fb.font == font || fb.ranges.empty() || !fb.font->face) continue;
        for (auto [first, last] : fb.ranges) {
            // Both ends of a range are included.
            if (c < first || c > last) continue;
            set_size(fb.font);
            auto other = core::u16(FT_Get_Char_Index(face_of(fb.font), c));
            // The glyph is made and cached in the fallback font, at that font's height. It is not
            // entered in this font's tables, so the next request walks the fallbacks again.
            if (other != 0) return find_or_create_glyph_from_index(fb.font, other, c);
        }
    }
    // Index 0 is the font's missing-glyph shape, so unknown characters share one cached glyph.
    return find_or_create_glyph_from_index(font, 0, c);
}

// Kerning of a pair in pixels (x); 0 without kerning or when the query fails.
f32 pair_kerning(const Font *font, const Glyph_Data *a, const Glyph_Data *b) {
    FT_Face face = face_of(font);
    if (!face || !FT_HAS_KERNING(face)) return 0;
    FT_Vector k{};
    // The indices have meaning only within this face, and the result is scaled to the size the
    // face holds now. This function does not set that size.
    if (FT_Get_Kerning(face, a->glyph_id, b->glyph_id, FT_KERNING_DEFAULT, &k) != 0) return 0;
    return from_26_6(k.x);
}

bool font_has_kerning(const Font *font) {
    FT_Face face = face_of(font);
    return face && FT_HAS_KERNING(face);
}

// Call this before a run of pair_kerning, since another font sharing the face may have left it at
// a different height.
void set_font_pixel_size(const Font *font) { set_size(font); }

}  // namespace kui_renderer
