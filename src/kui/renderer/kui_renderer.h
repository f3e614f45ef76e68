// kui_renderer: the user interface's draw list, its primitives and the renderer that draws them.
//
// Every shape of the user interface is recorded during a frame into one draw list: a small
// record of 32-bit words in the primitive buffer plus packed vertex words that name the record's
// kind, a quad corner and the record's word offset. The UI shader pulls the record through that
// offset and computes position, coverage and clipping itself, so a frame is two uploads and one
// indexed draw.
//
// Files, in the order data flows through them:
//   prim_kinds.def   the primitive kinds (shared by the C++ enum and the shaders)
//   draw_list.cpp    create/reset/destroy, draw commands, records, clip rectangles, sort
//   primitives.cpp   the emitters of every kind
//
// Frame order: reset_draw_list when the frame opens, emitters and clip pushes while it is
// built, sort_draw_commands when it ends, then the back end draws sorted_vertex_buffer.
//
// Threads: main thread only; there are no locks.
#pragma once

#include "core/core.h"

#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <string_view>
#include <vector>

namespace kts { struct Context; }
namespace kio { struct Context; }
namespace kam { struct Context; struct Image_Layer; }

namespace kui_renderer {

using core::f32;
using core::i32;
using core::i64;
using core::u32;
using core::u64;
using core::u8;

enum class Prim_Kind : u8 {
#define PRIM_KIND(name, value, bytes) name = value,
#include "kui/renderer/prim_kinds.def"
#undef PRIM_KIND
};

// Bytes of one record of a kind (per vertex for the Vertex kinds, per segment for poly-lines).
// The emitters below and their capacity tests are inline: every primitive of a frame passes
// through them, and a call per step would cost more than the stores they make.
constexpr u32 prim_record_bytes(Prim_Kind kind) {
    switch (kind) {
#define PRIM_KIND(name, value, bytes) \
    case Prim_Kind::name:             \
        return bytes;
#include "kui/renderer/prim_kinds.def"
#undef PRIM_KIND
    }
    return 0;
}

struct Vec2 {
    f32 x = 0;
    f32 y = 0;
};

// An RGBA colour, stored in records as one word with red in the lowest byte.
struct Color {
    u8 r = 0;
    u8 g = 0;
    u8 b = 0;
    u8 a = 0;
};

// The texture number primitives carry for one frame: 0 white, 1 the error colour (red),
// 2 and up a texture unit (unit + 2) bound for the frame through the back end.
using Texture_Id = u32;

// A packed vertex word: bits 0..5 kind, 6..7 corner, 8..31 record offset in 4-byte words.
using Vertex = u32;

constexpr Vertex make_vertex(Prim_Kind kind, u32 corner, u32 byte_offset) {
    return (((byte_offset / 4) & 0xFFFFFFu) << 8) | ((corner & 3u) << 6) | (u32(kind) & 63u);
}

struct Draw_Command {
    i32 z_index = 0;
    u32 vertex_offset = 0;  // in vertex_buffer while recording, in sorted_vertex_buffer after sorting
    u32 vertex_count = 0;
    Texture_Id texture = 0;
};
static_assert(sizeof(Draw_Command) == 16);

struct Clip_Rect {
    f32 x = 0;
    f32 y = 0;
    f32 w = 0;
    f32 h = 0;
};

// Corner bits of the rounded kinds and of rounded clip rectangles.
enum Rounded_Corner : u8 {
    Top_Left = 1u << 0,
    Top_Right = 1u << 1,
    Bottom_Right = 1u << 2,
    Bottom_Left = 1u << 3,
};
using Rounded_Corners = u8;
constexpr Rounded_Corners all_corners = Top_Left | Top_Right | Bottom_Right | Bottom_Left;

// Bit 31 of a stored clip offset marks a rounded clip record.
constexpr u32 clip_rounded_bit = 0x80000000u;

struct Clip_Rect_Info {
    Clip_Rect *rect = nullptr;  // the record in primitive_buffer; valid for the frame
    u32 offset = 0;             // word offset as primitives store it; bit 31 for rounded
    u8 rounding = 0;
    Rounded_Corners corners = 0;
};

constexpr i64 vertex_capacity = 4194304;     // entries of each vertex buffer (16 MiB)
constexpr i64 primitive_capacity = 4194304;  // bytes of the primitive buffer (4 MiB)
// The first bytes of the primitive buffer are never a record, so clip offset 0 means "none".
constexpr i64 primitive_reserved_bytes = 16;

struct Draw_List {
    std::span<Vertex> vertex_buffer;         // emission order; 16-byte aligned
    std::span<Vertex> sorted_vertex_buffer;  // drawing order after sort_draw_commands
    i64 vertex_len = 0;
    std::span<u8> primitive_buffer;  // 16-byte aligned
    i64 primitive_size = 0;          // next free byte
    std::vector<Draw_Command> commands;
    std::vector<Clip_Rect_Info> clip_rect_stack;
    std::vector<Draw_Command> sort_scratch;  // kept between frames so sorting does not allocate
    // The frame is drawn and presented even when it matches the one on screen (the window
    // system may have lost the picture: an expose, a resize, a newly shown window), or because
    // whoever records the list asks for it. Cleared by reset_draw_list.
    bool must_present = false;
};

// A buffer whose allocation fails gets length 0; every later emission then fails its capacity
// test. The list is ready to record (reset) when it returns.
Draw_List *create_draw_list();
void destroy_draw_list(Draw_List *list);
void reset_draw_list(Draw_List *list);

inline void add_draw_command_on_change(Draw_List *list, i32 z_index) {
    if (list->commands.empty() || list->commands.back().z_index != z_index)
        list->commands.push_back(Draw_Command{z_index, u32(list->vertex_len), 0, 0});
}

inline void add_draw_command_on_texture_change(Draw_List *list, Texture_Id texture) {
    if (!list->commands.empty() && list->commands.back().texture == texture) return;
    i32 z = list->commands.empty() ? 0 : list->commands.back().z_index;
    list->commands.push_back(Draw_Command{z, u32(list->vertex_len), 0, texture});
}

// Reserves `size` bytes at primitive_size and returns their byte offset; primitive_size
// advances to a multiple of 4. The caller has checked prim_fits first.
inline i64 new_prim(Draw_List *list, i64 size) {
    i64 at = list->primitive_size;
    list->primitive_size = (at + size + 3) & ~i64(3);
    return at;
}

inline bool prim_fits(const Draw_List *list, i64 size) {
    return list->primitive_size + size <= i64(list->primitive_buffer.size());
}

// The clip offset a primitive stores: the top entry's offset, or 0 with no clip.
inline u32 current_clip_offset(const Draw_List *list) {
    if (list->clip_rect_stack.empty() || !list->clip_rect_stack.back().rect) return 0;
    return list->clip_rect_stack.back().offset;
}

// Pushes a clip rectangle; with `intersect` it is cut to the current top rectangle. The
// rounding of a rounded one is a fraction 0..1 of half the shorter side.
void add_clip_rect(Draw_List *list, Clip_Rect rect, bool intersect);
void add_clip_rect_rounded(Draw_List *list, Clip_Rect rect, f32 rounding, Rounded_Corners corners,
                           bool intersect);
void pop_clip_rect(Draw_List *list);

// Orders the frame's commands by layer, copies their vertices into sorted_vertex_buffer and
// merges neighbouring runs of one texture.
void sort_draw_commands(Draw_List *list);

// --- primitives -----------------------------------------------------------------------------
// Each emitter writes one record and its vertex words, or nothing when the vertex buffer or the
// primitive buffer has no room for the whole primitive.

bool draw_rect(Draw_List *list, Vec2 pos, Vec2 size, Color color);
void draw_rect_textured(Draw_List *list, Texture_Id texture, Vec2 pos, Vec2 size, Vec2 uv0, Vec2 uv1,
                        Color color);
// One textured quad of a run (a line of glyphs).
struct Textured_Quad {
    Texture_Id texture = 0;
    Vec2 pos, size, uv0, uv1;
};
// The quads in order, each written exactly as draw_rect_textured would write it, with the
// colour and the clip taken once for the run.
void draw_rects_textured(Draw_List *list, std::span<const Textured_Quad> quads, Color color);
// rounding: fraction 0..1 of half the shorter side.
void draw_rect_rounded(Draw_List *list, Vec2 pos, Vec2 size, Color color, f32 rounding,
                       Rounded_Corners corners);
void draw_rect_rounded_outline(Draw_List *list, Vec2 pos, Vec2 size, Color color, f32 rounding,
                               f32 thickness, Rounded_Corners corners);
void draw_circle(Draw_List *list, Vec2 centre, f32 radius_a, f32 radius_b, Color color);
void draw_line(Draw_List *list, Vec2 p0, Vec2 p1, f32 thickness, Color color);
void draw_dashed_line(Draw_List *list, Vec2 p0, Vec2 p1, f32 thickness, f32 dash_length, f32 gap_length,
                      Color color);
void draw_poly_line(Draw_List *list, std::span<const Vec2> points, Color color, f32 thickness);

// Place markers of poly-line segments. A poly-line of one segment is marked Both_Ends so that
// neither of its ends is mitred against whatever record follows it.
enum Poly_Line_Marker : i32 {
    First_Segment = -1,
    Inner_Segment = 0,
    Last_Segment = 1,
    Both_Ends = 2,
};

// The kinds the toolkit writes itself (quads of Vertex records, triangles of Vertex_HSV
// records) go through this: it reserves `vertices` vertex words of `kind` with one record of
// record_bytes each, all in the last command. Returns the first record's byte offset, or -1
// when the whole run does not fit (nothing is written then).
i64 reserve_vertex_records(Draw_List *list, Prim_Kind kind, u32 vertices, u32 record_bytes,
                           Texture_Id texture);
// A quad kind the toolkit writes itself (Color_Ring): one record of the kind's size and six
// vertex words. Returns the record's byte offset, or -1 when it does not fit.
i64 reserve_quad(Draw_List *list, Prim_Kind kind, Texture_Id texture);

// --- images ---------------------------------------------------------------------------------

enum class Channel_Kind : u32 { NONE = 0, R = 1, RG = 2, RGBA = 3, RF16 = 4, RGF16 = 5, RGBAF16 = 6 };

// A CPU picture: rows top to bottom, each exactly width x bytes per pixel; data is empty for an
// image without pixels.
struct Image {
    i32 width = 0;
    i32 height = 0;
    Channel_Kind channels = Channel_Kind::NONE;
    std::vector<u8> data;
};

u32 bytes_per_pixel(Channel_Kind kind);

// Zero-filled pixels (an RGBA image starts transparent black).
Image create_image_blank(i32 width, i32 height, Channel_Kind kind);
void destroy_image(Image *image);
// Copies a decoded layer; a format without a channel kind gives an empty NONE image. Grey and
// grey with alpha become RGBA (RGBAF16 for half floats) with the grey in red, green and blue,
// so they are drawn grey by every back end.
Image create_image_from_kam_image_layer(const kam::Image_Layer &layer);

// --- renderer and back ends -----------------------------------------------------------------

enum class Texture_Filter : u32 { LINEAR = 0, NEAREST = 1 };
enum class Texture_Wrap : u32 { CLAMP = 0, REPEAT = 1 };

// A back end's own per-texture slot; only the back end looks inside.
struct Texture;

struct Backend_Options {
    void *window = nullptr;  // SDL_Window to draw into
    kts::Context *kts_ctx = nullptr;
    kio::Context *kio_ctx = nullptr;
    kam::Context *kam_ctx = nullptr;
    std::string_view backend;  // "gl", "null", or a name beginning "kri-"
    void *user = nullptr;      // for the render-interface back end: the context to record into
    // When given, where a failed init says why in the user's words (what the driver offers).
    std::string *failure = nullptr;
};

// The procedures of a back end. `state` is what init returned.
//
// A back end may leave out a frame's drawing and presentation when the frame is exactly the one
// on screen: the same draw list and window, the same textures on the same units, and none of
// them written since (a texture created, updated or destroyed; an owned texture's handle asked
// for, since its holder may draw into it; a native texture linked without a version). The GL
// back end does so; `frames_presented` counts the frames it did draw.
struct Backend {
    bool (*init)(const Backend_Options &options, void **state) = nullptr;
    void (*fini)(void *state) = nullptr;
    bool (*begin)(void *state, const f32 clear_color[4], i32 width, i32 height) = nullptr;
    bool (*end)(void *state, Draw_List *list) = nullptr;
    Texture *(*texture_create)(void *state, const Image &image, Texture_Filter filter, Texture_Wrap wrap,
                               std::string_view name, const core::Source_Location &loc) = nullptr;
    void (*texture_destroy)(void *state, Texture *texture) = nullptr;
    void (*texture_update)(void *state, Texture *texture, const Image &image) = nullptr;
    Texture_Id (*texture_reference)(void *state, Texture *texture, bool *ok) = nullptr;
    u32 (*texture_handle)(void *state, Texture *texture) = nullptr;
    Texture_Id (*texture_link)(void *state, u32 native_handle, bool *ok) = nullptr;
    // texture_link for a native texture whose holder counts its writes: `version` changes
    // whenever the texture's pixels do, so a frame that shows the same version again may be
    // left out. Null: the back end has no such frames (link_texture falls back to texture_link).
    Texture_Id (*texture_link_version)(void *state, u32 native_handle, u64 version, bool *ok) = nullptr;
    // Frames drawn and presented so far (null: every frame is).
    u64 (*frames_presented)(void *state) = nullptr;
};

extern const Backend gl_backend;
extern const Backend null_backend;


// --- fonts, glyphs and atlases ----------------------------------------------------------------

struct Font;
struct Font_Atlas;
struct Font_Library;

struct Glyph_Data {
    u32 codepoint = 0;  // the code point it was made for; 0 when made by index without one
    core::u16 glyph_id = 0;  // 0 is the missing-glyph glyph
    f32 x0 = 0, y0 = 0;  // top-left pixel in the atlas
    f32 width = 0, height = 0;
    Vec2 uv0, uv1;
    f32 horizontal_bearing = 0;
    f32 horizontal_advance = 0;
    f32 horizontal_ascent = 0;
    Font_Atlas *atlas = nullptr;  // null when the glyph has no cell (too large for an atlas)
};

struct Font_Line {
    Font_Atlas *atlas = nullptr;
    core::i16 x = 0;  // next free column
    core::i16 y = 0;  // top row
    i32 height = 0;
};

struct Font_Atlas {
    Font_Library *library = nullptr;
    Texture *texture = nullptr;  // "Font Atlas", linear, clamped
    Image bitmap;                // RGBA, atlas_width x atlas_height
    core::i16 line_cursor_y = 0;  // top of the free area below the last line
    std::vector<Font_Line *> lines;
    bool dirty = false;
};

struct Font_Coverage_Format1 {
    std::vector<core::u16> glyphs;
};
struct Font_Range {
    i32 start = 0, end = 0, start_coverage_index = 0;
};
struct Font_Coverage_Format2 {
    std::vector<Font_Range> range_records;
};
using Font_Coverage_Table = std::variant<Font_Coverage_Format1, Font_Coverage_Format2>;

struct Font_Single_Subst_Format_1 {
    core::u16 delta_glyph_id = 0;
};
struct Font_Single_Subst_Format_2 {
    std::vector<core::u16> glyphs;
};
struct Font_Sequence_Table_Entry {
    std::vector<core::u16> glyphs;
};
struct Font_Sequence_Table {
    std::vector<Font_Sequence_Table_Entry> entries;
};
struct Font_Ligature_Table {
    core::u16 glyph_id_to_substitute = 0;
    std::vector<core::u16> components;  // the second and later components
};
struct Font_Ligature_Set {
    core::u16 glyph_id = 0;  // the first component
    std::vector<Font_Ligature_Table> ligatures;
};
struct Font_Sequence_Ligature_Sets {
    std::vector<Font_Ligature_Set> sets;
};
using Font_Subtable_Variant = std::variant<std::monostate, Font_Single_Subst_Format_1, Font_Single_Subst_Format_2,
                                           Font_Sequence_Table, Font_Sequence_Ligature_Sets>;
struct Font_Lookup_Subtable {
    std::optional<Font_Coverage_Table> coverage_table;
    Font_Subtable_Variant variant;
};
struct Font_Lookup_Table {
    core::u16 lookup_type = 0;
    u32 lookup_flags = 0;
    std::vector<Font_Lookup_Subtable> subtables;
};
struct Font_Feature {
    u32 tag = 0;  // the four tag bytes as a big-endian number
    u32 table_offset = 0;  // of the feature table, from the FeatureList's first byte (inside it)
    bool expanded = false;
    std::vector<core::u16> lookup_lists;
    std::vector<Font_Lookup_Table> lookup_tables;  // only the first is read
};

struct Font_Fallback_Ranges {
    std::vector<std::pair<u32, u32>> ranges;  // inclusive
    Font *font = nullptr;
};

struct Font {
    Font_Library *library = nullptr;
    std::span<const u8> file_memory;  // empty: read from path/name
    std::string path;
    std::string name;
    Font *latin_font = nullptr;
    std::unordered_map<u32, Glyph_Data *> glyph_lookup_by_rune;
    // The same entries for code points 1..127, read without hashing (null: not looked up yet).
    Glyph_Data *ascii_glyphs[128] = {};
    std::unordered_map<core::u16, Glyph_Data *> glyph_lookup_by_id;
    std::vector<Glyph_Data *> glyphs;  // owns them
    void *face = nullptr;  // FT_Face shared with other fonts of the same file; null when it failed to open
    f32 character_height = 0;
    f32 default_line_spacing = 0;
    f32 y_offset_for_latin_characters = 0;
    bool is_big_endian = false;
    bool use_other_font_for_latin_always = false;
    bool glyph_conversion_failed = false;
    std::vector<Font_Fallback_Ranges> fallback_ranges;
    std::vector<Font_Feature> features;
    Font_Feature *feature_small_caps = nullptr;
    Font_Feature *feature_ligatures = nullptr;
    Font_Feature *feature_discretionary_ligatures = nullptr;
    Font_Feature *feature_swashes = nullptr;
    Font_Feature *feature_lining_numbers = nullptr;
    Font_Feature *feature_case_sensitive_forms = nullptr;
    Font_Feature *feature_small_caps_from_caps = nullptr;
    Font_Feature *feature_superscript = nullptr;
    Font_Feature *feature_subscript = nullptr;
    std::vector<Glyph_Data *> temp_glyphs;  // the run of the text last converted
    f32 temp_glyphs_width_in_pixels = 0;
};

constexpr i64 font_atlas_size = 4096;

struct Renderer;
struct Font_Library {
    Renderer *renderer = nullptr;
    void *library = nullptr;  // FT_Library
    bool initialized = false;
    std::unordered_map<std::string, void *> face_cache;  // "%s/%s" of path and name -> FT_Face
    std::set<std::string> failed_faces;  // keys whose open failed, logged once
    i64 atlas_width = 0;
    i64 atlas_height = 0;
    std::vector<Font_Atlas *> atlases;
    std::vector<Font *> fonts;
};

[[nodiscard]] bool init_font_library(Renderer *renderer);
void fini_font_library(Renderer *renderer);

// The font of that name and truncated height, loaded on first use. With file_memory the face
// is opened from those bytes (which must outlive the library), else from "path/name".
Font *internal_load_font(Renderer *renderer, std::string_view path, std::string_view name, i32 height,
                         std::span<const u8> file_memory = {});

// Null only for a font without a face.
Glyph_Data *find_or_create_glyph(Font *font, u32 codepoint);
Glyph_Data *find_or_create_glyph_from_index(Font *font, core::u16 glyph_index, u32 codepoint);
Font_Line *find_line_in_atlas(Font_Atlas *atlas, i32 width, i32 height);
// Null for a glyph larger than an atlas.
Font_Line *get_font_line(Font_Library *library, i32 width, i32 height);

// Reads the GSUB table bytes into the font's features (none when the bytes are malformed). The
// bytes are read during the call only; besides the nine named features below, a feature keeps
// its tag and where its table lies.
void read_gsub_table(Font *font, std::span<const u8> gsub);
// Expands the first feature of the tag from the GSUB table's FeatureList and LookupList bytes.
Font_Feature *create_font_feature(Font *font, std::string_view tag, std::span<const u8> feature_list,
                                  std::span<const u8> lookup_list);
std::optional<Font_Coverage_Table> read_coverage_table(std::span<const u8> bytes, bool big_endian);
// Applies the font's ligatures to its own run in place.
void apply_ligatures(Font *font);
// Applies the companion's ligatures to its run and hands the run to `font`.
void accumulate_glyphs_to_font(Font *font, Font *companion);

// --- text ---------------------------------------------------------------------------------------

void convert_to_temp_glyphs(Font *font, std::string_view text);
f32 measure_text(Font *font, std::string_view text);
// Pen at (x, y) rounded, y the baseline. Returns the final pen x minus x. The font's glyph
// run is left unspecified.
f32 draw_text(Renderer *renderer, Font *font, std::string_view text, Vec2 position, Color color);
// The byte offset of the caret nearest to x (relative to the text's start).
i64 string_positions_at_codepoints(Font *font, std::string_view text, f32 x);
// The text's width, as measure_text gives it, and the byte length of the longest prefix,
// ending at a code-point boundary before the text's end, whose width (truncated) plus `extra`
// is at most `limit` (0 when none does), both found in one pass over the text: the search
// stops at the first prefix that does not fit. Leaves no glyph run in the font.
struct Prefix_Fit {
    f32 width = 0;
    i64 prefix = 0;
};
Prefix_Fit measure_fitting_prefix(Font *font, std::string_view text, i32 limit, i32 extra);

struct Renderer {
    kts::Context *kts_ctx = nullptr;
    kio::Context *kio_ctx = nullptr;
    kam::Context *kam_ctx = nullptr;
    const Backend *backend = nullptr;
    Draw_List *draw_list = nullptr;
    void *ctx = nullptr;  // the back end's state
    void *options_user = nullptr;
    Font_Library font_library;
};

// Chooses the back end by name, creates the draw list and starts the back end. On failure the
// renderer is torn down again (fini) and false is returned; the reason is logged.
[[nodiscard]] bool init(Renderer *renderer, const Backend_Options &options);
// Safe on a renderer whose init failed; leaves it zeroed.
void fini(Renderer *renderer);

// Decodes a picture held in memory (PNG, JPG...) through the asset package and makes a linear,
// clamped texture of it. Null when the read does not complete or the back end has no slot.
// Blocks the calling thread until the decode ends.
Texture *create_texture_from_memory(Renderer *renderer, std::span<const u8> encoded, std::string_view name,
                                    const core::Source_Location &loc = core::Source_Location::current());

// A native texture for this frame, through texture_link_version where the back end has it,
// else texture_link; 0, not ok, without either.
Texture_Id link_texture(Renderer *renderer, u32 native_handle, u64 version, bool *ok);

// The back end a name selects, or null (logged as an Error).
const Backend *find_backend(std::string_view name);

}  // namespace kui_renderer
