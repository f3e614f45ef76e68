/*
 * Counts the NaNs and Infs in float textures on the GPU and logs them once the counts are back.
 * queue_debug_check picks a program by texture kind and format, takes a free slot in a shared
 * counter buffer, queues a dispatch and a download of that slot, and records a pending item.
 * debug_handle also advances the frame number; it polls the promises of the pending items, logs
 * non-zero counts and returns the slots. Checks are refused until debug_init has succeeded and set
 * active. debug_fini undoes the setup and also serves as the failure path of debug_init.
 */
#include "kri/kri_internal.h"

#include "core/log.h"

#include <cstring>

namespace kri {

namespace {

// The rows must keep the order of Texture_Kind, because queue_debug_check indexes the views by the
// texture's kind.
constexpr const char *VIEW_TECHNIQUES[4] = {"debug_texture_1d", "debug_texture_2d", "debug_texture_3d",
                                            "debug_texture_cm"};

// Looks the six programs up once, so a check only has to index them. FOR_F16 fills entries 0 to 2
// and FOR_F32 entries 3 to 5; c = 1 with key = 2 lands at 5. queue_debug_check computes the same
// index, so the two must change together. One missing configuration or program fails the whole
// view.
bool debug_view_init(Debug_View *view, const Technique &technique) {
    const char *names[2] = {"FOR_F16", "FOR_F32"};
    for (int c = 0; c < 2; ++c) {
        const Technique_Configuration *configuration = technique_find_configuration(technique, names[c]);
        if (!configuration) return false;
        for (u64 key = 0; key < 3; ++key) {
            Technique_Program *p = technique_configuration_find_program(*configuration, {{key, 0}});
            if (!p) return false;
            view->programs[c * 3 + key] = p;
        }
    }
    return true;
}

// Clearing the bit makes the slot available to take_slot again; slot 70 is bit 6 of word 1. The
// item lives in pool memory, so its destructor is run by hand before that memory goes back.
void debug_item_fini(Debug_Views *views, Debug_Item *item) {
    if (item->slot < views->slots.size() * 64) views->slots[item->slot / 64] &= ~(u64(1) << (item->slot % 64));
    item->~Debug_Item();
    pool_free(&views->items, item);
}

// The lowest free counter slot, now taken; DEBUG_SLOT_COUNT when none is free.
u64 take_slot(Debug_Views *views) {
    for (usize w = 0; w < views->slots.size(); ++w) {
        // A full word has to be passed over, since __builtin_ctzll is undefined for zero. With
        // word 0 full and the low three bits of word 1 taken, the lowest free bit is 3 and the
        // result is slot 67.
        if (views->slots[w] == ~u64(0)) continue;
        const int bit = __builtin_ctzll(~views->slots[w]);
        views->slots[w] |= u64(1) << bit;
        return w * 64 + u64(bit);
    }
    return DEBUG_SLOT_COUNT;
}

// Key of the program for the format's channels and whether it is a half-float format; false
// for a format that holds no floats.
bool float_format_key(Texture_Format format, u64 *key, bool *half) {
    switch (format) {
        case Texture_Format::R_F16: *key = 0, *half = true; return true;
        case Texture_Format::RG_F16: *key = 1, *half = true; return true;
        case Texture_Format::RGBA_F16: *key = 2, *half = true; return true;
        case Texture_Format::R_F32: *key = 0, *half = false; return true;
        case Texture_Format::RG_F32: *key = 1, *half = false; return true;
        case Texture_Format::RGBA_F32: *key = 2, *half = false; return true;
        default: return false;
    }
}

std::string_view kind_text(Texture_Kind kind) {
    switch (kind) {
        case Texture_Kind::Texture_1D: return "1D";
        case Texture_Kind::Texture_2D: return "2D";
        default: return "3D";
    }
}

// The result is a view into path and lives no longer than it does. A path without a separator
// comes back whole.
std::string_view file_name_of(std::string_view path) {
    usize slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A uniform the program does not have is passed over silently, and so is a failed write.
void set_uniform(Program *p, std::string_view name, const void *value) {
    if (const Uniform *u = program_find_uniform(*p, name)) (void)uniform_write(p, *u, value);
}

}  // namespace

bool debug_init(Debug_Views *views, Context *ctx) {
    views->context = ctx;
    const Technique *techniques[4] = {};
    for (int k = 0; k < 4; ++k) {
        techniques[k] = technique(ctx, VIEW_TECHNIQUES[k]);
        if (!techniques[k]) {
            debug_fini(views);
            return false;
        }
    }
    for (int k = 0; k < 4; ++k)
        if (!debug_view_init(&views->views[k], *techniques[k])) {
            debug_fini(views);
            return false;
        }
    // As many items as slots, because a pending check holds one of each.
    if (!pool_init(&views->items, sizeof(Debug_Item), u32(DEBUG_SLOT_COUNT), "Debug Items", sizeof(Debug_Item))) {
        debug_fini(views);
        return false;
    }
    // One bit per slot, 64 to a word, with a set bit meaning taken.
    views->slots.assign(DEBUG_SLOT_COUNT / 64, 0);
    views->buffer = queue_create_buffer(ctx, 2, DEBUG_SLOT_COUNT * DEBUG_SLOT_BYTES, "Debug");
    if (!views->buffer) {
        debug_fini(views);
        return false;
    }
    // The counters start at zero; a check adds to its slot and a finished one clears it again.
    Region all;
    all.tag = Region_Tag::Heap_Subregion;
    all.heap = {views->buffer->offset, 0, DEBUG_SLOT_COUNT * DEBUG_SLOT_BYTES};
    if (!queue_clear(ctx, {views->buffer->heap, Resource_Tag::Heap}, all, Clear_Value{})) {
        debug_fini(views);
        return false;
    }
    views->active = true;
    return true;
}

// Accepts a half-built state, which debug_init relies on: the pool and the buffer are released
// only if they are there. The pending items must go first, because they live in the pool and clear
// bits in slots.
void debug_fini(Debug_Views *views) {
    for (Debug_Item *item : views->pending) debug_item_fini(views, item);
    views->pending.clear();
    if (views->items.capacity) pool_fini(&views->items);
    views->slots.clear();
    if (views->buffer) destroy_buffer(views->buffer);
    views->buffer = nullptr;
    for (Debug_View &v : views->views) v = {};
    views->context = nullptr;
    views->active = false;
    views->frame = 0;
}

void debug_handle(Debug_Views *views) {
    // Advanced even when nothing is pending, so that the frame number stored with a check stays in
    // step with the calls.
    views->frame += 1;
    if (!views->context || views->pending.empty()) return;
    Context *ctx = views->context;
    for (usize i = 0; i < views->pending.size();) {
        Debug_Item *item = views->pending[i];
        // Each exchange needs its own expected value, since a failed compare_exchange_strong
        // overwrites it with the state it found. A successful one moves the promise to released,
        // so its result is taken once.
        u8 completed = PROMISE_COMPLETED, failed = PROMISE_FAILED;
        if (item->promise && item->promise->compare_exchange_strong(completed, PROMISE_RELEASED)) {
            // The shader's first counter is the number of NaNs and the second the number of Infs.
            u32 counts[2] = {};
            std::memcpy(counts, item->transfer->chunk->data + item->transfer->offset, sizeof counts);
            const std::string_view kind = kind_text(item->texture->kind);
            const std::string_view label = label_name(&item->texture->header);
            const std::string_view file = file_name_of(item->location.file.view());
            if (counts[0] != 0)
                core::log_warning("%s texture %q level %d written by %s at %s:%d (%s) on frame %d contains %d NaN(s)\n",
                                  kind, label, i64(item->level), item->writer, file, item->location.line, item->note,
                                  i64(item->frame), i64(counts[0]));
            if (counts[1] != 0)
                core::log_warning("%s texture %q level %d written by %s at %s:%d (%s) on frame %d contains %d Inf(s)\n",
                                  kind, label, i64(item->level), item->writer, file, item->location.line, item->note,
                                  i64(item->frame), i64(counts[1]));
            if (counts[0] != 0 || counts[1] != 0) {
                // Only a slot that counted something needs a reset; one that came back as zeros is
                // already fit for the next check.
                Region slot;
                slot.tag = Region_Tag::Heap_Subregion;
                slot.heap = {views->buffer->offset + DEBUG_SLOT_BYTES * item->slot, 0, DEBUG_SLOT_BYTES};
                (void)queue_clear(ctx, {views->buffer->heap, Resource_Tag::Heap}, slot, Clear_Value{});
            }
        } else if (!(item->promise && item->promise->compare_exchange_strong(failed, PROMISE_RELEASED))) {
            ++i;  // still on its way
            continue;
        }
        debug_item_fini(views, item);
        // The index stays put, because erasing moves the next item into this position.
        views->pending.erase(views->pending.begin() + i);
    }
}

bool queue_debug_check(Context *ctx, Texture *texture, u64 level, std::string_view writer, std::string_view note,
                       Location loc) {
    Debug_Views *views = &ctx->debug;
    u64 key = 0;
    bool half = false;
    // A level_count of 0 is treated as one level, so level 0 can still be checked.
    if (!views->active || !texture || level >= std::max<u64>(texture->level_count, 1) ||
        !float_format_key(texture->format, &key, &half))
        return false;
    // RG_F32 has key 1 and is not half-float, which gives program 3 + 1 = 4.
    Technique_Program *tp = views->views[usize(texture->kind)].programs[(half ? 0 : 3) + key];
    Program *program = nullptr;
    {
        // The unlocked evaluation expects its caller to hold the program's lock.
        std::lock_guard guard(tp->lock);
        program = technique_program_evaluate_unlocked(tp, &ctx->queue);
    }
    if (!program) return false;
    const u64 slot = take_slot(views);
    if (slot == DEBUG_SLOT_COUNT) return false;
    // For the failures below: until an item owns the slot, nothing else would return it.
    auto give_back = [&] { views->slots[slot / 64] &= ~(u64(1) << (slot % 64)); };

    const Texture_Level &l = texture->levels[level];
    const i32 unit = 0, mip = i32(level);
    const u32 slot32 = u32(slot);
    set_uniform(program, "u_texture", &unit);
    set_uniform(program, "u_level", &mip);
    set_uniform(program, "u_slot", &slot32);
    Cmd_Dispatch *d = queue_dispatch_program(ctx, program, loc);
    if (!d) {
        give_back();
        return false;
    }
    Storage_Binding &counters = d->head.bindings.storage[0];
    counters.heap = views->buffer->heap;
    counters.offset = views->buffer->offset;
    counters.size = views->buffer->allocated;
    // The whole counter buffer is bound; u_slot tells the shader which part to add to.
    counters.length = DEBUG_SLOT_COUNT * DEBUG_SLOT_BYTES;
    counters.access = ACCESS_READ | ACCESS_WRITE;
    d->head.bindings.storage_count = 1;
    d->head.bindings.textures[0].texture = texture;
    d->head.bindings.texture_count = 1;
    const u32 *size = program->local_size;
    // A cube map is dispatched with a depth of six, one layer per face. Missing dimensions count
    // as 1.
    const u32 extent[3] = {std::max(l.extent[0], 1u), std::max(l.extent[1], 1u),
                           texture->kind == Texture_Kind::Texture_CM ? 6u : std::max(l.extent[2], 1u)};
    // Rounds up so that the edge is covered too: 100 texels with a local size of 8 give (100 + 7)
    // / 8 = 13 groups.
    for (int i = 0; i < 3; ++i) d->groups[i] = (extent[i] + std::max(size[i], 1u) - 1) / std::max(size[i], 1u);

    // The download is queued after the dispatch whose counts it fetches, and it covers just this
    // check's slot.
    Region counter_slot;
    counter_slot.tag = Region_Tag::Heap_Subregion;
    counter_slot.heap = {views->buffer->offset + DEBUG_SLOT_BYTES * slot, 0, DEBUG_SLOT_BYTES};
    Transfer *transfer = queue_download(ctx, {views->buffer->heap, Resource_Tag::Heap}, counter_slot, DEBUG_SLOT_BYTES, loc);
    if (!transfer) {
        give_back();
        return false;
    }
    Debug_Item *item = pool_new<Debug_Item>(&views->items);
    if (!item) {
        give_back();
        // No item will poll this promise, so it is released here.
        promise_release(transfer->promise);
        return false;
    }
    item->texture = texture;
    item->level = level;
    item->frame = views->frame;
    item->writer = writer;
    item->note = std::string(note);
    item->location = loc;
    item->transfer = transfer;
    item->promise = transfer->promise;
    item->slot = slot;
    views->pending.push_back(item);
    return true;
}

}  // namespace kri
