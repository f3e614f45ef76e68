// The gradient texture cache: one 512 x 512 RGBA8 texture per toolkit context whose rows hold
// the samples of the gradients drawn, found again by a hash of their contents; rows are reused
// least recently drawn first. Rows filled in a frame reach the texture in one upload at the
// frame's end.
#include "kui_color_gradient.h"

#include <cmath>
#include <cstring>

namespace kui_color_gradient {

namespace kr = kui_renderer;

namespace {

// FNV-1, multiplying before the xor. The running hash comes in as h, so calls can be chained over
// several pieces of data.
u64 fnv1(u64 h, const void *data, usize size) {
    const auto *p = static_cast<const u8 *>(data);
    for (usize i = 0; i < size; i++) h = (h * 0x100000001b3ull) ^ p[i];
    return h;
}

// Bytes are taken by shifts, so the hash does not depend on the host's byte order. The exact bits
// count: 0.0 and -0.0 give different bytes.
void put_f64_le(u8 *out, f64 v) {
    u64 bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; i++) out[i] = u8(bits >> (8 * i));
}

// What the cache holds besides the rows' bookkeeping: the texture and its texels.
struct Cache_Storage {
    Gradient_Rows rows;
    kr::Image image = kr::create_image_blank(i32(GRADIENT_CACHE_SIZE), i32(GRADIENT_CACHE_SIZE), kr::Channel_Kind::RGBA);
    kr::Texture *texture = nullptr;
    bool dirty = false;  // rows changed since the last upload
};

// The toolkit's state object: zeroed memory pointing at the storage.
struct Gradient_Texture_Cache {
    // A pointer, because zeroed memory runs no constructors and Cache_Storage needs them for its
    // image; null marks a cache not yet built.
    Cache_Storage *storage;
};

const kr::Backend *backend_of(kui::Context *ctx) { return ctx->renderer.backend; }

// Without a back end the texture stays null, and upload_at_frame_end tries again when rows have
// changed.
void create_texture(kui::Context *ctx, Cache_Storage *s) {
    const kr::Backend *b = backend_of(ctx);
    if (!b || !b->texture_create) return;
    s->texture = b->texture_create(ctx->renderer.ctx, s->image, kr::Texture_Filter::LINEAR, kr::Texture_Wrap::CLAMP,
                                   "Gradient Cache", core::Source_Location::current());
}

void upload_at_frame_end(kui::Context *ctx, void *udata) {
    auto *s = static_cast<Cache_Storage *>(udata);
    if (!s->dirty) return;
    s->dirty = false;
    const kr::Backend *b = backend_of(ctx);
    if (!b) return;
    // Creating the texture passes the whole image, so a new texture needs no update after it.
    if (!s->texture)
        create_texture(ctx, s);
    else if (b->texture_update)
        b->texture_update(ctx->renderer.ctx, s->texture, s->image);
}

void release_gradient_texture(kui::Context *ctx, void *udata) {
    auto *cache = static_cast<Gradient_Texture_Cache *>(udata);
    Cache_Storage *s = cache->storage;
    if (!s) return;
    const kr::Backend *b = backend_of(ctx);
    if (s->texture && b && b->texture_destroy) b->texture_destroy(ctx->renderer.ctx, s->texture);
    // The texture goes first, since its handle lives in the storage deleted here.
    delete s;
    cache->storage = nullptr;
}

Cache_Storage *cache_storage(kui::Context *ctx) {
    const u64 id = kui::hash_label(kui::id_seed, "#color_gradient_tex_cache");
    auto *cache = kui::get_state_object<Gradient_Texture_Cache>(ctx, id, release_gradient_texture);
    // True on the first use in a context, so the storage is built and the frame-end hook added
    // once for it.
    if (!cache->storage) {
        cache->storage = new Cache_Storage;
        create_texture(ctx, cache->storage);
        kui::add_frame_end_hook(ctx, upload_at_frame_end, cache->storage);
    }
    return cache->storage;
}

}  // namespace

// Covers the colour space and then 40 bytes per key: four channels at 0, 8, 16 and 24, the
// position at 32. Keys are hashed in stored order, so the same keys in another order take another
// row.
u64 hash_gradient(const color_gradient::Color_Gradient &gradient) {
    const u8 space = u8(gradient.color_space);
    u64 h = fnv1(0xcbf29ce484222325ull, &space, 1);
    u8 key[40];
    for (const color_gradient::Key &k : gradient.keys) {
        for (int c = 0; c < 4; c++) put_f64_le(key + 8 * c, k.color[c]);
        put_f64_le(key + 32, k.position);
        h = fnv1(h, key, sizeof key);
    }
    return h;
}

i64 find_gradient_row(Gradient_Rows *rows, u64 hash, i64 frame, bool *miss) {
    for (usize r = 0; r < GRADIENT_CACHE_SIZE; r++)
        if (rows->entries[r].hash == hash) {
            // A hit refreshes the age, which keeps a gradient drawn every frame from being picked
            // as the victim.
            rows->entries[r].last_used_frame = frame;
            *miss = false;
            return i64(r);
        }
    // The strict comparison gives ties to the lowest row: ages 5, 3, 3 choose row 1.
    usize victim = 0;
    for (usize r = 1; r < GRADIENT_CACHE_SIZE; r++)
        if (rows->entries[r].last_used_frame < rows->entries[victim].last_used_frame) victim = r;
    // The row is claimed for the new hash at once, so on a miss the caller must write its texels;
    // otherwise later hits would show the old gradient.
    rows->entries[victim] = {hash, frame};
    *miss = true;
    return i64(victim);
}

void write_gradient_u8(std::span<u8, GRADIENT_CACHE_SIZE * 4> row, std::span<const color_gradient::Color> colors) {
    // Fewer colours than texels leave the rest of the row as it was.
    for (usize k = 0; k < GRADIENT_CACHE_SIZE && k < colors.size(); k++)
        for (usize c = 0; c < 4; c++) row[k * 4 + c] = gradient_channel_byte(colors[k][c]);
}

i64 update_texture(kui::Context *ctx, const color_gradient::Color_Gradient &gradient, kr::Texture_Id *texture) {
    Cache_Storage *s = cache_storage(ctx);
    bool miss = false;
    const i64 row = find_gradient_row(&s->rows, hash_gradient(gradient), ctx->current_frame, &miss);
    if (miss) {
        std::vector<color_gradient::Color> colors(GRADIENT_CACHE_SIZE);
        color_gradient::sample_to_array(gradient, colors);
        // Rows lie one after another at four bytes a texel, so row 3 starts at byte 3 * 512 * 4 =
        // 6144.
        write_gradient_u8(std::span<u8, GRADIENT_CACHE_SIZE * 4>(s->image.data.data() + usize(row) * GRADIENT_CACHE_SIZE * 4,
                                                                 GRADIENT_CACHE_SIZE * 4),
                          colors);
        // So far the samples are only in memory; the flag makes the frame-end hook send them.
        s->dirty = true;
    }
    *texture = 0;
    const kr::Backend *b = backend_of(ctx);
    if (s->texture && b && b->texture_reference) {
        bool ok = false;
        *texture = b->texture_reference(ctx->renderer.ctx, s->texture, &ok);
        // An id of 0 tells draw_gradient_row to leave just the checkerboard.
        if (!ok) *texture = 0;
    }
    return row;
}

void draw_gradient_row(kui::Context *ctx, kui::Rect rect, kr::Texture_Id texture, i64 row) {
    kui::draw_checkerboard(ctx, rect);
    if (texture == 0) return;
    // Samples the middle of the row, 3.5 / 512 for row 3, because the linear filter would blend in
    // a neighbouring row anywhere else.
    const f64 v = (f64(row) + 0.5) / f64(GRADIENT_CACHE_SIZE);
    const f64 uv0[2] = {0, v}, uv1[2] = {1, v};
    kui::draw_image(ctx, rect, texture, uv0, uv1, {255, 255, 255, 255});
}

u32 gradient_preview(kui::Context *ctx, const color_gradient::Color_Gradient *gradient) {
    // The gradient's address scopes the id, so equal gradients at different addresses react
    // separately.
    kui::push_id_ptr(ctx, gradient);
    const kui::Rect cell = kui::layout_take_rect(ctx);
    const u64 id = kui::get_id(ctx, "#gradient_preview");
    const u32 flags = kui::update_interaction(ctx, id, cell, kui::Widget_Flags::Hand_Cursor);
    kr::Texture_Id texture = 0;
    const i64 row = update_texture(ctx, *gradient, &texture);
    draw_gradient_row(ctx, cell, texture, row);
    kui::pop_id(ctx);
    return flags;
}

}  // namespace kui_color_gradient
