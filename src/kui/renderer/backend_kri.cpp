// The render-interface back ends ("kri-gl" and the other "kri-" names): the frame is recorded
// as commands of a render-interface context that this back end starts and owns, and drawn by
// the technique "kui" in its configuration "FOR_MAIN". The sorted vertex words and the
// primitive records travel through one stream into the "KUI stream" buffer; one non-indexed
// draw reads vertex word k for vertex k.
#include "kui/renderer/kui_renderer_internal.h"

#include "core/format.h"
#include "core/log.h"
#include "kri/kri.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace kui_renderer {

using core::u64;
using core::usize;

namespace {

struct Kri_Slot {
    kri::Texture *texture = nullptr;
    kri::Sampler_Desc sampler;
    u8 owned = 0;  // 1 created here, 0 linked for one frame
};

struct Kri_State {
    kri::Context *context = nullptr;
    void *window = nullptr;
    kri::Technique_Program *program = nullptr;
    kri::Promise_Group pending;  // upload completion flags, with their own lock
    kri::Stream *stream = nullptr;
    Texture_Slots<Kri_Slot, kri_texture_slots, kri_texture_units> textures;
    i32 last_size[2] = {};
    bool started = false;  // kri::init succeeded
    f32 clear[4] = {};     // this frame's clear colour
    std::vector<Vertex> words;  // the frame's words with hidden rectangles blanked
};

Kri_Slot *slot_of(Texture *t) { return reinterpret_cast<Kri_Slot *>(t); }
Texture *handle_of(Kri_Slot *s) { return reinterpret_cast<Texture *>(s); }

kri::Location location_of(const core::Source_Location &loc) {
    kri::Location l;
    l.file = kri::Text(std::string_view(loc.file));
    l.line = i32(loc.line_number);
    l.procedure = kri::Text(std::string_view(loc.function));
    return l;
}

kri::Texture_Format kri_format(Channel_Kind kind) {
    switch (kind) {
    case Channel_Kind::R: return kri::Texture_Format::R_UNORM8;
    case Channel_Kind::RG: return kri::Texture_Format::RG_UNORM8;
    case Channel_Kind::NONE:
    case Channel_Kind::RGBA: return kri::Texture_Format::RGBA_UNORM8;
    case Channel_Kind::RF16: return kri::Texture_Format::R_F16;
    case Channel_Kind::RGF16: return kri::Texture_Format::RG_F16;
    case Channel_Kind::RGBAF16: return kri::Texture_Format::RGBA_F16;
    }
    return kri::Texture_Format::RGBA_UNORM8;
}

kri::Sampler_Desc sampler_for(Texture_Filter filter, Texture_Wrap wrap) {
    kri::Sampler_Desc d;
    const u8 linear = filter == Texture_Filter::LINEAR ? 1 : 0;
    d.min_filter = d.mag_filter = linear;
    d.mip_mode = 0;
    const u8 w = wrap == Texture_Wrap::REPEAT ? 0 : 2;  // repeat, clamp to edge
    d.wrap[0] = d.wrap[1] = d.wrap[2] = w;
    d.min_lod = 0;
    d.max_lod = 1000;
    return d;
}

// Drops the upload flags that the render interface has marked done or failed.
void consume_finished_uploads(Kri_State *s) {
    std::unique_lock guard(s->pending.lock);
    auto &flags = s->pending.promises;
    flags.erase(std::remove_if(flags.begin(), flags.end(), [](kri::Promise *p) { return kri::promise_release(p); }),
                flags.end());
}

void kri_fini(void *state) {
    auto *s = static_cast<Kri_State *>(state);
    if (!s) return;
    release_linked_slots(&s->textures);
    if (s->started) {
        for (int i = 0; i < kri_texture_slots; ++i)
            if (s->textures.occupied[core::usize(i)] && s->textures.slots[i].texture)
                kri::queue_destroy_texture(&s->context->queue, s->textures.slots[i].texture);
        if (s->stream) kri::stream_fini(s->stream);
        kri::fini(s->context);
    }
    delete s;
}

bool kri_init(const Backend_Options &options, void **out) {
    auto *s = new Kri_State{};
    s->context = static_cast<kri::Context *>(options.user);
    s->window = options.window;
    if (!s->context) {
        core::log_error("Renderer backend %s needs a render-interface context to start", options.backend);
        kri_fini(s);
        return false;
    }
    kri::Init_Descriptor desc;
    desc.window = static_cast<SDL_Window *>(options.window);
    desc.kts = options.kts_ctx;
    desc.kio = options.kio_ctx;
    if (!kri::init(s->context, options.backend, desc)) {
        kri_fini(s);
        return false;
    }
    s->started = true;
    const kri::Technique *technique = kri::technique(s->context, "kui");
    const kri::Technique_Configuration *configuration = nullptr;
    if (technique) {
        std::shared_lock guard(s->context->symbol_lock);
        configuration = kri::technique_find_configuration(*technique, "FOR_MAIN");
    }
    if (configuration) s->program = kri::technique_configuration_find_program(*configuration, {});
    if (!s->program || s->program->failed) {
        kri_fini(s);
        return false;
    }
    s->stream = kri::stream_create(s->context, kri_stream_staging_bytes, 0, kri_stream_buffer_bytes, "KUI stream");
    if (!s->stream) {
        core::log_error("Could not create the UI's stream of %d bytes", i64(kri_stream_buffer_bytes));
        kri_fini(s);
        return false;
    }
    *out = s;
    return true;
}

bool kri_begin(void *state, const f32 clear[4], i32 width, i32 height) {
    auto *s = static_cast<Kri_State *>(state);
    if (width != s->last_size[0] || height != s->last_size[1]) {
        kri::resize(s->context, u32(std::max(width, 0)), u32(std::max(height, 0)));
        s->last_size[0] = width;
        s->last_size[1] = height;
    }
    (void)kri::queue_clear_target(s->context, s->context->swapchain_target, clear);
    std::memcpy(s->clear, clear, sizeof s->clear);
    return true;
}

// Binds the "KUI stream" range [offset, offset + length) as a storage buffer.
kri::Storage_Binding stream_binding(const kri::Buffer *b, u64 suboffset, u64 length) {
    kri::Storage_Binding binding;
    binding.heap = b->heap;
    binding.offset = b->offset;
    binding.size = b->allocated;
    binding.suboffset = suboffset;
    binding.length = std::max<u64>(length, 4);
    binding.access = kri::ACCESS_READ;
    return binding;
}

void write_projection(kri::Program *program, i32 width, i32 height) {
    const kri::Uniform *u = kri::program_find_uniform(*program, "u_proj");
    if (!u || u->slot < 0) return;
    f32 m[16] = {};
    m[0] = 2.0f / f32(width);
    m[5] = -2.0f / f32(height);
    m[10] = -1;
    m[12] = -1;
    m[13] = 1;
    m[15] = 1;
    // The whole matrix is its slot: compare before writing so an unchanged one is not sent.
    const u8 *stored = program->instance.slots[usize(u->slot)].value;
    if (std::memcmp(stored, m, sizeof m) != 0) (void)kri::uniform_write(program, *u, m);
}

void set_sampler_units(kri::Program *program) {
    for (i32 unit = 0; unit < kri_texture_units; ++unit) {
        const kri::Uniform *u = kri::program_find_uniform(*program, core::format("u_texture%d", unit));
        if (!u || u->slot < 0) continue;
        if (std::memcmp(program->instance.slots[usize(u->slot)].value, &unit, sizeof unit) != 0)
            (void)kri::uniform_write(program, *u, &unit);
    }
}

bool kri_end(void *state, Draw_List *list) {
    auto *s = static_cast<Kri_State *>(state);
    kri::Context *ctx = s->context;
    // 1. Uploads that have arrived.
    consume_finished_uploads(s);
    // 2. The vertex words, then the records at the next multiple of 256 bytes.
    const u64 vertex_bytes =
        u64(std::min<i64>({list->vertex_len, vertex_capacity, i64(list->sorted_vertex_buffer.size())})) * 4;
    const u64 prim_bytes =
        u64(std::min<i64>({list->primitive_size, primitive_capacity, i64(list->primitive_buffer.size())}));
    const u64 prim_offset = (vertex_bytes + 255) & ~u64(255);
    kri::Stream *stream = s->stream;
    kri::stream_reset(stream);
    // Each flush rounds up to 256 bytes, so the frame needs at most that much more room.
    const bool fits = prim_offset + ((prim_bytes + 255) & ~u64(255)) <= stream->destination->requested;
    bool streamed = fits;
    if (!fits)
        core::log_error("A UI frame of %d vertex and %d record bytes does not fit the %d-byte stream; it is not drawn",
                        i64(vertex_bytes), i64(prim_bytes), i64(stream->destination->requested));
    // Rectangles of the clear colour on the cleared window become words of no kind, which draw
    // no area: the picture is the same without their fill.
    const Vertex *words = list->sorted_vertex_buffer.data();
    const std::vector<Word_Run> hidden = hidden_background_runs(list, i64(vertex_bytes / 4), i64(prim_bytes), s->clear);
    if (!hidden.empty()) {
        s->words.assign(words, words + vertex_bytes / 4);
        for (const Word_Run &run : hidden) std::fill_n(s->words.begin() + run.first, run.count, Vertex(0));
        words = s->words.data();
    }
    if (streamed) {
        streamed = kri::stream_write(stream, words, vertex_bytes) && kri::stream_align(stream) &&
                   stream->total + stream->length == prim_offset &&
                   kri::stream_write(stream, list->primitive_buffer.data(), prim_bytes) && kri::stream_flush(stream);
    }
    // 3. The program, once the render interface has built it; until then nothing is drawn.
    kri::Program *program = nullptr;
    {
        std::lock_guard guard(s->program->lock);
        program = kri::technique_program_evaluate_unlocked(s->program, &ctx->queue);
    }
    if (program && streamed && vertex_bytes > 0) {
        // 4. The projection, and the sampler units (a new program starts at zero).
        const i32 width = s->last_size[0], height = s->last_size[1];
        write_projection(program, width, height);
        set_sampler_units(program);
        // 5. One draw of every vertex into the back buffer.
        if (kri::Cmd_Draw *d = kri::queue_draw_program(ctx, program)) {
            kri::Draw_Head &h = d->head;
            h.state.viewports[0] = {0, 0, f32(width), f32(height)};
            kri::Blend_State &blend = h.state.blend[0];
            blend.enabled = 1;
            blend.color_src = blend.alpha_src = 6;  // source alpha
            blend.color_dst = blend.alpha_dst = 7;  // one minus source alpha
            blend.color_op = blend.alpha_op = 0;    // add
            h.target.target = ctx->swapchain_target;
            h.target.tag = 1;
            h.outputs.count = 1;
            h.bindings.storage[0] = stream_binding(stream->destination, 0, vertex_bytes);
            h.bindings.storage[1] = stream_binding(stream->destination, prim_offset, prim_bytes);
            h.bindings.storage_count = 2;
            for (int i = 0; i < s->textures.bound_count; ++i) {
                h.bindings.textures[i].texture = s->textures.bound[i]->texture;
                h.bindings.textures[i].sampler = s->textures.bound[i]->sampler;
            }
            h.bindings.texture_count = u64(s->textures.bound_count);
            d->count = u32(vertex_bytes / 4);
        }
    }
    // 6. Execute; linked slots and bound units last one frame.
    const bool ok = kri::execute(ctx);
    release_linked_slots(&s->textures);
    return ok;
}

void kri_texture_update(void *state, Texture *t, const Image &image) {
    auto *s = static_cast<Kri_State *>(state);
    Kri_Slot *slot = slot_of(t);
    if (!slot || !slot->texture || image.data.empty()) return;
    (void)kri::queue_upload_texture(s->context, slot->texture, image.data.data(), image.data.size(), &s->pending);
}

Texture *kri_texture_create(void *state, const Image &image, Texture_Filter filter, Texture_Wrap wrap,
                            std::string_view name, const core::Source_Location &loc) {
    auto *s = static_cast<Kri_State *>(state);
    if (image.width > i32(kri::MAX_TEXTURE_EXTENT) || image.height > i32(kri::MAX_TEXTURE_EXTENT)) return nullptr;
    kri::Texture *texture = kri::queue_create_texture(
        s->context, {u32(std::max(image.width, 1)), u32(std::max(image.height, 1)), 1}, kri_format(image.channels), name,
        location_of(loc));
    if (!texture) return nullptr;
    Kri_Slot *slot = take_slot(&s->textures, Kri_Slot{texture, sampler_for(filter, wrap), 1});
    if (!slot) {
        kri::queue_destroy_texture(&s->context->queue, texture);
        return nullptr;
    }
    kri_texture_update(s, handle_of(slot), image);
    return handle_of(slot);
}

void kri_texture_destroy(void *state, Texture *t) {
    auto *s = static_cast<Kri_State *>(state);
    Kri_Slot *slot = slot_of(t);
    if (!slot) return;
    if (slot->owned && slot->texture) kri::queue_destroy_texture(&s->context->queue, slot->texture);
    free_slot(&s->textures, slot);
}

Texture_Id kri_texture_reference(void *state, Texture *t, bool *ok) {
    return reference_slot(&static_cast<Kri_State *>(state)->textures, slot_of(t), ok);
}

// The render-interface texture as a number: its slot in the context's 2D-texture pool plus 1
// (0 for none), which texture_link turns back into the texture.
u32 kri_texture_handle(void *state, Texture *t) {
    auto *s = static_cast<Kri_State *>(state);
    Kri_Slot *slot = slot_of(t);
    if (!slot || !slot->texture) return 0;
    return u32(kri::pool_slot_index(kri::pool_of(s->context, kri::Pool_Kind::Texture_2D), slot->texture) + 1);
}

Texture_Id kri_texture_link(void *state, u32 handle, bool *ok) {
    auto *s = static_cast<Kri_State *>(state);
    kri::Pool *pool = kri::pool_of(s->context, kri::Pool_Kind::Texture_2D);
    kri::Texture *texture = nullptr;
    if (handle > 0 && handle <= pool->capacity) {
        void *at = pool->storage + u64(handle - 1) * pool->stride;
        if (kri::pool_is_allocated(pool, at)) texture = static_cast<kri::Texture *>(at);
    }
    if (!texture) {
        *ok = false;
        return 0;
    }
    return link_slot(&s->textures, [&](const Kri_Slot &slot) { return slot.texture == texture; },
                     Kri_Slot{texture, sampler_for(Texture_Filter::LINEAR, Texture_Wrap::CLAMP), 0}, ok);
}

}  // namespace

const Backend kri_backend{kri_init,           kri_fini,           kri_begin,           kri_end,           kri_texture_create,
                          kri_texture_destroy, kri_texture_update, kri_texture_reference, kri_texture_handle, kri_texture_link};

}  // namespace kui_renderer
