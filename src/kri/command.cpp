/*
 * Turns rendering requests into records in the queue's command buffer, to be carried out later by
 * whatever executes the queue. The typed functions go through append, which sizes a record and has
 * command_append reserve it in the buffer's fixed storage. A full buffer yields null, which most
 * callers report as false or null. Transfers also tie a staging range and a promise to their
 * record, while resize and texture destruction change the object at once as well as recording the
 * command.
 */
#include "kri/kri_internal.h"

#include <cstring>

namespace kri {

namespace {

// Indexed by the numeric value of Command_Tag, so the order must follow the enum. The assertion
// below catches a wrong count but not two swapped names.
constexpr std::string_view COMMAND_NAMES[] = {
    "Initialize", "Destroy",           "Upload", "Download", "Debug",  "Analyze", "Profile",
    "Capture",    "Dispatch",          "Dispatch Indirect",  "Draw", "Draw Indirect", "Blit",
    "Clear",      "Record",            "Replay", "Belt",     "Resize", "Generate Mipmaps",
};
static_assert(std::size(COMMAND_NAMES) == usize(Command_Tag::Count));

// extra is room for bytes that trail the fixed part of the record, such as the values of a draw.
// The result points at T, just past the header, and is null when the buffer is full.
template <class T>
T *append(Queue *queue, Command_Tag tag, Location loc, u64 extra = 0) {
    return static_cast<T *>(command_append(&queue->commands, tag, record_size(sizeof(T) + extra), loc));
}

// Upload and Download: a staging range, a promise and the record, or nothing at all.
Transfer *record_transfer(Context *ctx, Command_Tag tag, Resource resource, Region region, u64 size, u8 **bytes,
                          Location loc) {
    // Resources are taken in the order staging range, promise, record. If a later one fails, the
    // earlier ones are given back here, so the caller sees null and has nothing to release.
    Transfer *transfer = staging_heap_allocate(ctx, size, bytes);
    if (!transfer) return nullptr;
    Promise *promise = promise_create(ctx);
    auto *c = promise ? append<Cmd_Transfer>(&ctx->queue, tag, loc) : nullptr;
    if (!c) {
        if (promise) pool_free(pool_of(ctx, Pool_Kind::Promise), promise);
        transfer_release(ctx, transfer);
        return nullptr;
    }
    // Linking comes last, once nothing can fail. The record holds the transfer and the transfer
    // holds the promise, so a caller can reach the promise through the returned pointer.
    transfer->promise = promise;
    c->transfer = transfer;
    c->resource = resource;
    c->region = region;
    return transfer;
}

}  // namespace

// The range check makes a tag outside the table, Count included, come back as "Unknown" instead of
// reading past the array.
std::string_view command_name(Command_Tag tag) {
    return u8(tag) < std::size(COMMAND_NAMES) ? COMMAND_NAMES[u8(tag)] : "Unknown";
}

// size covers header and payload, and must be at least the size of the header or the memset length
// would wrap. It is also the distance to the next record: with length 64 and size 96, this record
// starts at byte 64 and the next at byte 160. On a full buffer nothing is written and length stays
// as it was.
void *command_append(Command_Buffer *buffer, Command_Tag tag, u64 size, Location loc) {
    if (buffer->length + size > buffer->capacity) return nullptr;
    u8 *at = buffer->data + buffer->length;
    auto *h = new (at) Command_Header{};
    h->tag = tag;
    h->size = i64(size);
    h->file = loc.file;
    h->line = loc.line;
    h->column = loc.column;
    h->procedure = loc.procedure;
    // The buffer's storage is not cleared when it is allocated, so the payload is zeroed here.
    // Recorders rely on this and set only the fields they need.
    std::memset(at + sizeof(Command_Header), 0, size - sizeof(Command_Header));
    buffer->length += size;
    return at + sizeof(Command_Header);
}

bool command_buffer_init(Command_Buffer *buffer, u64 capacity) {
    // aligned_alloc wants a size that is a multiple of the alignment, so 100 becomes 112. The
    // capacity kept is the requested one, and it is 0 if the allocation fails, so that appends are
    // refused.
    buffer->data = static_cast<u8 *>(std::aligned_alloc(16, (capacity + 15) & ~u64(15)));
    buffer->capacity = buffer->data ? capacity : 0;
    buffer->length = 0;
    return buffer->data != nullptr;
}

void command_buffer_fini(Command_Buffer *buffer) {
    std::free(buffer->data);
    *buffer = {};
}

bool record_initialize(Queue *queue, Resource resource, Promise *completion, Location loc) {
    auto *c = append<Cmd_Initialize>(queue, Command_Tag::Initialize, loc);
    if (!c) return false;
    c->resource = resource;
    c->completion = completion;
    return true;
}

void record_destroy(Queue *queue, Resource resource, Location loc) {
    if (auto *c = append<Cmd_Destroy>(queue, Command_Tag::Destroy, loc)) c->resource = resource;
}

// The flag is stored as 1 or 0; offset and length are passed on unchecked.
void record_belt(Queue *queue, bool wait, u64 offset, u64 length, Location loc) {
    if (auto *c = append<Cmd_Belt>(queue, Command_Tag::Belt, loc)) {
        c->wait = wait ? 1 : 0;
        c->offset = offset;
        c->length = length;
    }
}

void queue_destroy_texture(Queue *queue, Texture *texture, Location loc) {
    record_destroy(queue, {texture, Resource_Tag::Texture}, loc);
    texture->header.destroyed = 1;
    // The texture is also put on the queue's own list, since the record alone does not free the
    // object's memory or pool slot.
    queue->destroy_textures.push_back(texture);
}

void queue_destroy_target(Queue *queue, Target *target, Location loc) {
    record_destroy(queue, {target, Resource_Tag::Target}, loc);
    queue->destroy_targets.push_back(target);
}

bool queue_upload_texture(Context *ctx, Texture *texture, const void *bytes, u64 size, Promise_Group *group,
                          Location loc) {
    // The caller must supply exactly total_size bytes; any other size is refused before staging
    // memory is taken.
    if (size != texture->total_size) return false;
    Region level0{};
    level0.tag = Region_Tag::Texture;
    u8 *staged = nullptr;
    Transfer *transfer =
        record_transfer(ctx, Command_Tag::Upload, {texture, Resource_Tag::Texture}, level0, size, &staged, loc);
    if (!transfer) return false;
    // The record refers to the staging range and not to the caller's bytes, so the range can be
    // filled after recording. The caller may reuse its buffer once this returns.
    std::memcpy(staged, bytes, size);
    if (group) promise_group_add(group, transfer->promise);
    return true;
}

bool queue_clear_target(Context *ctx, Target *target, const f32 color[4], Location loc) {
    auto *c = append<Cmd_Clear>(&ctx->queue, Command_Tag::Clear, loc);
    if (!c) return false;
    c->resource = {target, Resource_Tag::Target};
    c->region.tag = Region_Tag::Target;
    c->region.target.buffers[0] = 0;
    c->region.target.count = 1;
    // Tag 2 selects the target form of the clear data, with colors per attachment; queue_clear
    // uses tag 1 for a single value. Here only color buffer 0 is named, so count is 1.
    c->data.tag = 2;
    std::memcpy(c->data.target.colors[0], color, sizeof(f32) * 4);
    c->data.target.attachments = ATTACH_COLOR0;
    return true;
}

// values is the number of extra bytes behind the command. Placement new gives the fixed part its
// default member values, while the trailing bytes stay zero from command_append until the caller
// fills them. The two indirect variants and queue_dispatch work the same way.
Cmd_Draw *queue_draw(Context *ctx, u64 values, Location loc) {
    auto *c = append<Cmd_Draw>(&ctx->queue, Command_Tag::Draw, loc, values);
    return c ? new (c) Cmd_Draw{} : nullptr;
}

Cmd_Draw_Indirect *queue_draw_indirect(Context *ctx, u64 values, Location loc) {
    auto *c = append<Cmd_Draw_Indirect>(&ctx->queue, Command_Tag::Draw_Indirect, loc, values);
    return c ? new (c) Cmd_Draw_Indirect{} : nullptr;
}

Cmd_Dispatch_Indirect *queue_dispatch_indirect(Context *ctx, u64 values, Location loc) {
    auto *c = append<Cmd_Dispatch_Indirect>(&ctx->queue, Command_Tag::Dispatch_Indirect, loc, values);
    return c ? new (c) Cmd_Dispatch_Indirect{} : nullptr;
}

Cmd_Dispatch *queue_dispatch(Context *ctx, u64 values, Location loc) {
    auto *c = append<Cmd_Dispatch>(&ctx->queue, Command_Tag::Dispatch, loc, values);
    return c ? new (c) Cmd_Dispatch{} : nullptr;
}

void resize(Context *ctx, u32 width, u32 height, Location loc) {
    if (Texture *t = ctx->swapchain_texture) {
        // Level 0 follows, so a read of the window's image has the new size.
        t->extent[0] = width;
        t->extent[1] = height;
        t->levels[0].extent[0] = width;
        t->levels[0].extent[1] = height;
        // Widening to 64 bits first keeps large sizes from overflowing. At 1280 by 720 with 32
        // bits per texel, this gives 3686400 bytes.
        t->levels[0].size = u64(width) * height * texel_bits(t->format) / 8;
        t->total_size = t->levels[0].size;
    }
    if (Target *t = ctx->swapchain_target) {
        t->size[0] = width;
        t->size[1] = height;
    }
    if (auto *c = append<Cmd_Resize>(&ctx->queue, Command_Tag::Resize, loc)) {
        c->width = width;
        c->height = height;
    }
}

}  // namespace kri

namespace kri {

// The staging pointer is dropped because there is nothing to write yet; the caller follows the
// download through the returned transfer, or gets null if it could not be recorded.
Transfer *queue_download(Context *ctx, Resource resource, Region region, u64 size, Location loc) {
    u8 *bytes = nullptr;
    return record_transfer(ctx, Command_Tag::Download, resource, region, size, &bytes, loc);
}

bool queue_clear(Context *ctx, Resource resource, Region region, Clear_Value value, Location loc) {
    auto *c = append<Cmd_Clear>(&ctx->queue, Command_Tag::Clear, loc);
    if (!c) return false;
    c->resource = resource;
    c->region = region;
    c->data.tag = 1;
    c->data.value = value;
    return true;
}

bool queue_blit(Context *ctx, Resource source, Region source_region, Resource destination, Region destination_region,
                Location loc) {
    auto *c = append<Cmd_Blit>(&ctx->queue, Command_Tag::Blit, loc);
    if (!c) return false;
    c->source = source;
    c->source_region = source_region;
    c->destination = destination;
    c->destination_region = destination_region;
    return true;
}

bool queue_generate_mipmaps(Context *ctx, Texture *texture, Location loc) {
    auto *c = append<Cmd_Generate_Mipmaps>(&ctx->queue, Command_Tag::Generate_Mipmaps, loc);
    if (c) c->texture = texture;
    return c != nullptr;
}

bool queue_debug_group(Context *ctx, u32 group, std::string_view text, Location loc) {
    auto *c = append<Cmd_Debug>(&ctx->queue, Command_Tag::Debug, loc);
    if (c) {
        c->group = group;
        // The text is stored as a Text built from the view, inside the record's zeroed payload.
        c->text = Text(text);
    }
    return c != nullptr;
}

}  // namespace kri
