/*
 * Describes textures and render targets and creates 2D textures for the queue. Creation takes an
 * object from the pool, checks and fills in its description, then records its initialisation, and
 * undoes the earlier steps if a later one fails. A target is assembled from existing textures,
 * with any depth attachment kept behind the colour ones.
 */
#include "kri/kri_internal.h"

namespace kri {

namespace {

// Indexed by Texture_Format, in the enumeration's order. The assertion below checks only the
// number of entries, so a new format needs its size at the matching position.
constexpr u32 TEXEL_BITS[] = {32, 64, 32, 64, 128, 64, 128, 16, 32, 16, 32, 64,
                              32, 64, 8,  16, 8,   16, 32, 16,  32, 32, 32, 40};
static_assert(std::size(TEXEL_BITS) == usize(Texture_Format::Count));

}  // namespace

u32 texel_bits(Texture_Format format) { return TEXEL_BITS[usize(format)]; }

bool is_integer_format(Texture_Format f) {
    using F = Texture_Format;
    return f == F::RGBA_U8 || f == F::RGBA_U16 || f == F::RGBA_U32 || f == F::RG_U8 || f == F::RG_U16 ||
           f == F::RG_U32 || f == F::R_U8 || f == F::R_U16 || f == F::R_U32;
}

bool is_depth_format(Texture_Format f) {
    return f == Texture_Format::D24_S8 || f == Texture_Format::D32F || f == Texture_Format::D32F_S8;
}

Pool *texture_pool(Context *ctx, Texture_Kind kind) {
    // Relies on the texture pools following Texture_1D in the same order as Texture_Kind.
    return pool_of(ctx, Pool_Kind(u8(Pool_Kind::Texture_1D) + u8(kind)));
}

bool texture_init(Texture *t, Context *ctx, Texture_Desc desc, Texture_Format format, bool allow_integer,
                  std::string_view name, Location loc) {
    if (desc.width > MAX_TEXTURE_EXTENT || desc.height > MAX_TEXTURE_EXTENT || desc.depth > MAX_TEXTURE_EXTENT)
        return false;
    // Integer formats are refused unless the caller asks for them, as queue_create_texture does.
    if (!allow_integer && is_integer_format(format)) return false;
    t->extent[0] = desc.width;
    t->extent[1] = desc.height;
    t->extent[2] = desc.depth;
    t->format = format;
    t->allow_integer = allow_integer;
    t->kind = Texture_Kind::Texture_2D;
    for (auto &level : t->levels) level = {};
    // The first factor is widened so the product is computed in 64 bits. 256 x 256 x 1 at 32 bits
    // gives 262144 bytes.
    t->levels[0].size = u64(desc.width) * desc.height * desc.depth * texel_bits(format) / 8;
    for (int i = 0; i < 3; ++i) t->levels[0].extent[i] = t->extent[i];
    t->level_count = 1;
    t->total_size = t->levels[0].size;
    return create_label(&t->header, ctx, Type_Id::Texture_2D, name, loc);
}

bool target_init(Target *target, Context *ctx, const Target_Attachment *attachments, u64 count, Location loc) {
    if (!create_label(&target->header, ctx, Type_Id::Target, "Swapchain", loc)) {
        destroy_label(&target->header);
        return false;
    }
    for (u64 i = 0; i < count; ++i) {
        const Target_Attachment &a = attachments[i];
        // The size is the largest extent on each axis, taken before the limit below, so
        // attachments past the eighth still count towards it.
        target->size[0] = std::max(target->size[0], a.texture->extent[0]);
        target->size[1] = std::max(target->size[1], a.texture->extent[1]);
        u64 &n = target->attachment_count;
        if (n == 8) continue;
        // Given depth, A, B in that order, the array goes from [depth] to [A, depth] to [A, B,
        // depth].
        bool last_is_depth = n > 0 && is_depth_format(target->attachments[n - 1].texture->format);
        if (!is_depth_format(a.texture->format) && last_is_depth) {
            // The depth or stencil attachment stays last.
            target->attachments[n] = target->attachments[n - 1];
            target->attachments[n - 1] = a;
        } else {
            target->attachments[n] = a;
        }
        ++n;
    }
    return true;
}

Texture *queue_create_texture(Context *ctx, Texture_Desc desc, Texture_Format format, std::string_view name,
                              Location loc) {
    Pool *pool = pool_of(ctx, Pool_Kind::Texture_2D);
    auto *t = pool_new<Texture>(pool);
    if (!t) return nullptr;
    if (!texture_init(t, ctx, desc, format, true, name, loc)) {
        destroy_label(&t->header);
        pool_free(pool, t);
        return nullptr;
    }
    // A texture whose initialisation was not recorded is of no use to the queue, so it is taken
    // apart again.
    if (!record_initialize(&ctx->queue, {t, Resource_Tag::Texture}, nullptr, loc)) {
        destroy_label(&t->header);
        pool_free(pool, t);
        return nullptr;
    }
    return t;
}

}  // namespace kri
