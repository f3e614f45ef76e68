/*
 * Makes, binds, rotates, copies, resizes and deletes texture chains, which are groups of GL
 * textures sharing one size, format and target, with one slot current at a time.
 * `make_texture_chain` creates the slots, and later calls reach them through
 * `get_texture_chain_storage`, mostly by an offset counted from the current slot. `current_handle`
 * repeats the handle at `current_index`, so code that moves the index or exchanges slots has to
 * refresh it. Resizing keeps the texture names and gives them new storage, which discards their
 * contents. The functions taking a `Texture_Name` look the chain up in `ctx->textures` and forward
 * to the chain versions.
 */
#include "fumoraxy2/simulator/texture_chain.h"

#include "core/log.h"
#include "fumoraxy2/gl_debug/gl_debug.h"
#include "fumoraxy2/simulator/context.h"
#include "gl/gl.h"

#include <array>
#include <vector>

namespace fumoraxy_simulator {

namespace {

// The lookup reports an unknown format through an `Invalid` record; stopping here keeps a zero
// format from reaching GL.
const Internal_Format_Info &checked_format_info(Internal_Texture_Format internal) {
    const Internal_Format_Info &info = internal_format_info(internal);
    if (info.internal == Internal_Texture_Format::Invalid) core::panic("Texture", "Unknown texture format.");
    return info;
}

// Allocates level 0 of the texture bound to the chain's target, without data.
void allocate_level0(const Texture_Swap_Chain &chain) {
    // The caller has to bind the texture first. No buffer may be bound to GL_PIXEL_UNPACK_BUFFER,
    // or the null pointers below would mean offset 0 in that buffer instead of "no data".
    const GLenum target = gl_texture_target(chain.target);
    const GLint internal = GLint(gl_internal_format(chain.internal));
    // GL checks format and type against the internal format even when no data is passed, so an
    // integer texture needs an integer format here too.
    const GLenum format = gl_texture_format(chain.format);
    const GLenum type = gl_texture_type(chain.type);
    const GLsizei w = GLsizei(chain.size.w), h = GLsizei(chain.size.h), d = GLsizei(chain.size.d);
    // An array's layer count travels in the next free extent: h for a 1D array, d for a 2D array.
    // That is why each array shares its call with the target one dimension higher.
    switch (chain.target) {
    case Texture_Target::Texture_1D:
        gl::api.TexImage1D(target, 0, internal, w, 0, format, type, nullptr);
        break;
    case Texture_Target::Texture_1D_Array:
    case Texture_Target::Texture_2D:
        gl::api.TexImage2D(target, 0, internal, w, h, 0, format, type, nullptr);
        break;
    case Texture_Target::Texture_2D_Array:
    case Texture_Target::Texture_3D:
        gl::api.TexImage3D(target, 0, internal, w, h, d, 0, format, type, nullptr);
        break;
    }
}

// The wrap parameters a target has, in the order they are set.
std::span<const GLenum> wrap_parameters(Texture_Target target) {
    // Static storage keeps the returned span valid after the function returns.
    static constexpr GLenum s[] = {GL_TEXTURE_WRAP_S};
    static constexpr GLenum ts[] = {GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_S};
    static constexpr GLenum rts[] = {GL_TEXTURE_WRAP_R, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_S};
    // The layer coordinate of an array does not wrap, so a 1D array has only S, and a 2D array
    // only S and T.
    switch (target) {
    case Texture_Target::Texture_1D:
    case Texture_Target::Texture_1D_Array: return s;
    case Texture_Target::Texture_2D:
    case Texture_Target::Texture_2D_Array: return ts;
    case Texture_Target::Texture_3D: return rts;
    }
    return s;
}

// Counts `offset` slots on from the current one and wraps around: with 3 slots and current index
// 2, offset 2 gives (2 + 2) % 3 = 1. `slot_count` must not be 0; the sum is 64-bit so that it does
// not wrap before the modulo.
u32 slot_index(const Texture_Swap_Chain &chain, usize slot_count, u32 offset) {
    return u32((u64(chain.current_index) + offset) % slot_count);
}

// Text for the debug log: handles 5 and 6 give "[5, 6]", an empty span gives "[]".
std::string handle_list(std::span<const Handle> slots) {
    std::string out = "[";
    for (usize i = 0; i < slots.size(); ++i) core::format_to(out, i ? ", %d" : "%d", slots[i]);
    out += "]";
    return out;
}

// Used after a resize, when only the chain's format and type are at hand: RGBA with a two-byte
// component counts 4 * 2 = 8 bytes per texel. `make_texture_chain` takes its figure from the
// format table, so the two have to agree.
i64 chain_data_size(const Texture_Swap_Chain &chain, usize slot_count) {
    const u32 components = format_to_components(chain.format);
    if (components == 0) core::panic("Texture", "Unknown texture format.");
    const u32 component_bytes = type_to_size(chain.type);
    if (component_bytes == 0) core::panic("Texture", "Unknown texture type.");
    return texture_data_size(chain.size, u32(slot_count), components * component_bytes);
}

GLenum gl_image_access(Image_Access access) {
    switch (access) {
    case Image_Access::Read_Only: return GL_READ_ONLY;
    case Image_Access::Write_Only: return GL_WRITE_ONLY;
    case Image_Access::Read_Write: return GL_READ_WRITE;
    }
    // Reached only by a value outside the enumerators; it gets the least restrictive access.
    return GL_READ_WRITE;
}

}  // namespace

u32 gl_texture_target(Texture_Target target) {
    switch (target) {
    case Texture_Target::Texture_1D: return GL_TEXTURE_1D;
    case Texture_Target::Texture_1D_Array: return GL_TEXTURE_1D_ARRAY;
    case Texture_Target::Texture_2D: return GL_TEXTURE_2D;
    case Texture_Target::Texture_2D_Array: return GL_TEXTURE_2D_ARRAY;
    case Texture_Target::Texture_3D: return GL_TEXTURE_3D;
    }
    return GL_TEXTURE_3D;
}

// Returns 0, which is no GL format, for `Invalid` and for values outside the enumerators;
// `checked_format_info` stops `Invalid` before a chain is made.
u32 gl_internal_format(Internal_Texture_Format internal) {
    using F = Internal_Texture_Format;
    switch (internal) {
    case F::Invalid: return 0;
    case F::R8: return GL_R8;
    case F::RG8: return GL_RG8;
    case F::RGB8: return GL_RGB8;
    case F::RGBA8: return GL_RGBA8;
    case F::R8_SNORM: return GL_R8_SNORM;
    case F::RG8_SNORM: return GL_RG8_SNORM;
    case F::RGB8_SNORM: return GL_RGB8_SNORM;
    case F::RGBA8_SNORM: return GL_RGBA8_SNORM;
    case F::R16F: return GL_R16F;
    case F::RG16F: return GL_RG16F;
    case F::RGB16F: return GL_RGB16F;
    case F::RGBA16F: return GL_RGBA16F;
    case F::R16_SNORM: return GL_R16_SNORM;
    case F::RG16_SNORM: return GL_RG16_SNORM;
    case F::RGB16_SNORM: return GL_RGB16_SNORM;
    case F::RGBA16_SNORM: return GL_RGBA16_SNORM;
    case F::R32F: return GL_R32F;
    case F::RG32F: return GL_RG32F;
    case F::RGB32F: return GL_RGB32F;
    case F::RGBA32F: return GL_RGBA32F;
    case F::R8UI: return GL_R8UI;
    case F::R16UI: return GL_R16UI;
    case F::R32UI: return GL_R32UI;
    }
    return 0;
}

u32 gl_texture_format(Texture_Format format) {
    switch (format) {
    case Texture_Format::Invalid: return 0;
    // Unnormalized integer textures need the _INTEGER transfer format; GL rejects plain GL_RED for
    // them.
    case Texture_Format::RI: return GL_RED_INTEGER;
    case Texture_Format::R: return GL_RED;
    case Texture_Format::RG: return GL_RG;
    case Texture_Format::RGB: return GL_RGB;
    case Texture_Format::RGBA: return GL_RGBA;
    }
    return 0;
}

u32 gl_texture_type(Texture_Type type) {
    switch (type) {
    case Texture_Type::Unsigned_Byte: return GL_UNSIGNED_BYTE;
    case Texture_Type::Byte: return GL_BYTE;
    case Texture_Type::Unsigned_Short: return GL_UNSIGNED_SHORT;
    case Texture_Type::Unsigned_Int: return GL_UNSIGNED_INT;
    case Texture_Type::Int: return GL_INT;
    case Texture_Type::Short: return GL_SHORT;
    case Texture_Type::Half_Float: return GL_HALF_FLOAT;
    case Texture_Type::Float: return GL_FLOAT;
    }
    return 0;
}

u32 gl_wrap_mode(Texture_Addressing_Mode addressing) {
    switch (addressing) {
    case Texture_Addressing_Mode::Wrap: return GL_REPEAT;
    case Texture_Addressing_Mode::Mirrored: return GL_MIRRORED_REPEAT;
    case Texture_Addressing_Mode::Clamp: return GL_CLAMP_TO_EDGE;
    case Texture_Addressing_Mode::Border: return GL_CLAMP_TO_BORDER;
    }
    return GL_CLAMP_TO_EDGE;
}

// The slots differ only in their name and label; size, format, filter and wrap mode are the same
// for all of them.
Texture_Swap_Chain make_texture_chain(Texture_Name name, Internal_Texture_Format internal, i32 w,
                                      i32 h, i32 d, bool linear,
                                      Texture_Addressing_Mode addressing, bool is_array,
                                      u32 slot_count) {
    // Seven is the capacity of the inline slot array and the highest tag that
    // `get_texture_chain_storage` reads as a slot count.
    CORE_ASSERT(slot_count >= 1 && slot_count <= 7, "a texture chain has 1 to 7 slots");
    CORE_ASSERT(w >= 0 && h >= 0 && d >= 0, "texture extents are not negative");
    const Internal_Format_Info &info = checked_format_info(internal);
    // Rows of uploaded pixels are read without padding: a one-byte format 5 texels wide takes 5
    // bytes per row, where GL's default alignment of 4 would read 8. This is context state and
    // stays set for later uploads.
    gl::api.PixelStorei(GL_UNPACK_ALIGNMENT, 1);

    Texture_Swap_Chain chain;
    chain.name = name;
    chain.size = {u32(w), u32(h), u32(d)};
    // Decided once. `texture_chain_change_size` keeps this target, so a later size has to suit the
    // same kind of texture.
    chain.target = choose_texture_target(chain.size, is_array);
    chain.internal = internal;
    chain.format = info.format;
    chain.type = info.type;

    std::array<GLuint, 7> names{};
    gl::api.GenTextures(GLsizei(slot_count), names.data());
    const GLenum target = gl_texture_target(chain.target);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    const GLint wrap = GLint(gl_wrap_mode(addressing));
    for (u32 i = 0; i < slot_count; ++i) {
        // A generated name becomes a texture object only when it is first bound, so the bind comes
        // before the label, the parameters and the storage.
        gl::api.BindTexture(target, names[i]);
        gl_debug::set_object_label(names[i], "FMS Texture: %q %d", texture_name_text(name), i);
        gl::api.TexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
        // GL's default minifying filter expects mipmaps; with only level 0 allocated, the texture
        // would be incomplete without this.
        gl::api.TexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
        for (GLenum parameter : wrap_parameters(chain.target)) gl::api.TexParameteri(target, parameter, wrap);
        allocate_level0(chain);
    }
    gl::api.BindTexture(target, 0);

    // The tag doubles as the slot count: a chain with tag 2 uses slots 0 and 1.
    chain.handle_storage_variant.tag = u8(slot_count);
    for (u32 i = 0; i < slot_count; ++i) chain.handle_storage_variant.slots[i] = names[i];
    chain.current_index = 0;
    chain.current_handle = names[0];
    chain.data_size = texture_data_size(chain.size, slot_count, info.texel_bytes);

    core::log_debug("%v %d %d %d %v %v %v %v %v %v", name, w, h, d, Swap_Chain_Size(slot_count),
                    internal, linear, addressing, is_array,
                    handle_list(get_texture_chain_storage(chain)));
    return chain;
}

// A single-slot chain for pictures. One- and two-channel formats get a swizzle, so shaders can
// sample them like RGBA: a stored (0.5, 0.8) reads as (0.5, 0.5, 0.5, 0.8), and a stored 0.5 as
// opaque grey (0.5, 0.5, 0.5, 1).
Texture_Swap_Chain make_image_texture_chain(Texture_Name name, Internal_Texture_Format internal, i32 w, i32 h,
                                            bool linear, Texture_Addressing_Mode addressing) {
    Texture_Swap_Chain chain = make_texture_chain(name, internal, w, h, 0, linear, addressing, false, 1);
    static constexpr GLint grey[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    static constexpr GLint grey_alpha[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
    // Other formats, including the integer `RI`, get a null pointer here and keep GL's default
    // channel order.
    const GLint *swizzle = chain.format == Texture_Format::R ? grey : chain.format == Texture_Format::RG ? grey_alpha : nullptr;
    if (swizzle != nullptr) {
        const GLenum target = gl_texture_target(chain.target);
        gl::api.BindTexture(target, GLuint(chain.current_handle));
        gl::api.TexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        gl::api.BindTexture(target, 0);
    }
    return chain;
}

// Tags 1 to 7 mean inline slots, the slice tag means handles kept elsewhere, and another tag is a
// panic that reports the caller's location. An inline span points into the chain itself, so it
// must not outlive the chain, and writing through it changes the chain.
std::span<Handle> get_texture_chain_storage(Texture_Swap_Chain *chain, core::Source_Location loc) {
    Texture_Handle_Storage &storage = chain->handle_storage_variant;
    if (storage.tag >= 1 && storage.tag <= 7) return std::span<Handle>(storage.slots.data(), storage.tag);
    if (storage.tag == texture_storage_slice_tag) return storage.slice;
    core::panic("Texture",
                core::format("Incorrect type! Texture_Swap_Chain.handle_storage_variant must be a "
                             ".Single, .Double, .Triple, .Quadruple, .Quintuple, .Sextuple or "
                             ".Septuple array, or a slice. Got %d %p %v",
                             storage.tag, static_cast<const void *>(chain), loc),
                loc);
}

std::span<const Handle> get_texture_chain_storage(const Texture_Swap_Chain &chain,
                                                  core::Source_Location loc) {
    // Casting const away is sound here: the other overload only reads the chain, and the result is
    // narrowed to const handles again.
    return get_texture_chain_storage(const_cast<Texture_Swap_Chain *>(&chain), loc);
}

Handle get_texture_chain_handle(const Texture_Swap_Chain &chain, u32 offset) {
    const std::span<const Handle> slots = get_texture_chain_storage(chain);
    // Only a slice can be empty; returning early also avoids a modulo by zero in `slot_index`. The
    // 0 returned is GL's name for no texture.
    if (slots.empty()) return 0;
    return slots[slot_index(chain, slots.size(), offset)];
}

void bind_texture(Context *ctx, Texture_Name name, u32 unit, u32 offset) {
    if (name == Texture_Name::Invalid) return;
    bind_texture_chain(ctx, ctx->textures[usize(name)], unit, offset);
}

void bind_texture_chain(Context *ctx, const Texture_Swap_Chain &chain, u32 unit, u32 offset) {
    CORE_ASSERT(unit < texture_unit_count, "texture units are 0 to 31");
    const Handle handle = get_texture_chain_handle(chain, offset);
    // Skips the GL calls when the context's record already shows this handle on the unit.
    if (handle == ctx->current_texture_unit_handle[unit]) return;
    gl::api.ActiveTexture(GL_TEXTURE0 + unit);
    gl::api.BindTexture(gl_texture_target(chain.target), GLuint(handle));
}

void bind_image_texture(Context *ctx, Texture_Name name, u32 unit, u32 offset, Image_Access access) {
    bind_image_texture_chain(ctx, ctx->textures[usize(name)], unit, offset, access);
}

void bind_image_texture_chain(Context *ctx, const Texture_Swap_Chain &chain, u32 unit, u32 offset,
                              Image_Access access) {
    CORE_ASSERT(unit < image_unit_count, "image units are 0 to 31");
    const Handle handle = get_texture_chain_handle(chain, offset);
    if (handle == ctx->current_image_unit_handle[unit]) return;
    // Binds level 0 with all its layers, so the layer argument of 0 has no effect. GL accepts only
    // some formats for image units, and three-component ones such as RGB8 are not among them.
    gl::api.BindImageTexture(unit, GLuint(handle), 0, GL_TRUE, 0, gl_image_access(access),
                             gl_internal_format(chain.internal));
}

// Moves on which slot is current without copying texels: with 3 slots, index 2 goes to 0. What was
// offset 1 becomes offset 0, and the old current slot is now found at the highest offset.
void rotate_texture_chain(Texture_Swap_Chain *chain) {
    const std::span<Handle> slots = get_texture_chain_storage(chain);
    if (slots.empty()) return;
    chain->current_index = i64((u64(chain->current_index) + 1) % slots.size());
    chain->current_handle = slots[usize(chain->current_index)];
}

// Exchanges slot 0 of `a` with slot `i` of `b`, both counted from the start of the storage and not
// from the current slot. Only the handles move; size, format and `data_size` stay with each chain,
// so the textures exchanged should have matching storage.
void swap_texture_chain_handles(Texture_Swap_Chain *a, Texture_Swap_Chain *b, u32 i) {
    const std::span<Handle> slots_a = get_texture_chain_storage(a);
    const std::span<Handle> slots_b = get_texture_chain_storage(b);
    CORE_ASSERT(!slots_a.empty() && i < slots_b.size(), "swap_texture_chain_handles: no such slot");
    std::swap(slots_a[0], slots_b[i]);
    // The exchanged slot may or may not be the current one, so both current handles are read again
    // from their index.
    a->current_handle = slots_a[usize(a->current_index)];
    b->current_handle = slots_b[usize(b->current_index)];
}

void clear_texture_chain(const Texture_Swap_Chain &chain, u32 offset) {
    // ClearTexImage reads one texel from here, at most 16 bytes for four 32-bit components, so the
    // array covers every format.
    static constexpr std::array<u8, 128> zeros{};
    gl::api.ClearTexImage(GLuint(get_texture_chain_handle(chain, offset)), 0,
                          gl_texture_format(chain.format), gl_texture_type(chain.type), zeros.data());
}

void copy_texture_chain(const Texture_Swap_Chain &src, u32 src_offset, const Texture_Swap_Chain &dst,
                        u32 dst_offset) {
    // A chain may record 0 for an extent it does not use, and a copy with a zero extent would
    // transfer nothing. A 256 x 256 x 0 source is copied as 256 x 256 x 1.
    const auto at_least_1 = [](u32 v) { return GLsizei(v == 0 ? 1 : v); };
    // The region is the full size of the source, starting at the origin, so the destination has to
    // be at least that large.
    gl::api.CopyImageSubData(GLuint(get_texture_chain_handle(src, src_offset)),
                             gl_texture_target(src.target), 0, 0, 0, 0,
                             GLuint(get_texture_chain_handle(dst, dst_offset)),
                             gl_texture_target(dst.target), 0, 0, 0, 0, at_least_1(src.size.w),
                             at_least_1(src.size.h), at_least_1(src.size.d));
}

void copy_texture(Context *ctx, Texture_Name src, u32 src_offset, Texture_Name dst, u32 dst_offset) {
    copy_texture_chain(ctx->textures[usize(src)], src_offset, ctx->textures[usize(dst)], dst_offset);
}

// Writes into the current slot, starting at row `y`: for a 2D texture, y = 256 and h = 64 replace
// rows 256 to 319. `pixels` has to match the chain's format and type. For a 1D array `y` is the
// first layer, and a plain 1D texture uses only `w`.
void upload_texture_data(Context *ctx, const Texture_Swap_Chain &chain, i32 y, i32 w, i32 h, i32 d,
                         const void *pixels) {
    bind_texture_chain(ctx, chain, 0, 0);
    // With an unpack buffer bound, GL would take `pixels` as an offset into that buffer instead of
    // a memory address.
    gl::api.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    const GLenum target = gl_texture_target(chain.target);
    const GLenum format = gl_texture_format(chain.format);
    const GLenum type = gl_texture_type(chain.type);
    switch (chain.target) {
    case Texture_Target::Texture_1D:
        gl::api.TexSubImage1D(target, 0, 0, w, format, type, pixels);
        break;
    case Texture_Target::Texture_1D_Array:
    case Texture_Target::Texture_2D:
        gl::api.TexSubImage2D(target, 0, 0, y, w, h, format, type, pixels);
        break;
    case Texture_Target::Texture_2D_Array:
    case Texture_Target::Texture_3D:
        gl::api.TexSubImage3D(target, 0, 0, y, 0, w, h, d, format, type, pixels);
        break;
    }
}

bool texture_change_size(Context *ctx, Texture_Name name, i32 w, i32 h, i32 d, core::Source_Location loc) {
    return texture_chain_change_size(ctx, &ctx->textures[usize(name)], w, h, d, loc);
}

// Returns false without touching GL when the size is unchanged, so callers can ask for the same
// size repeatedly and keep the contents. Otherwise it returns true and the old contents are gone,
// but the handles stay the same, so copies of them held elsewhere remain valid.
bool texture_chain_change_size(Context *ctx, Texture_Swap_Chain *chain, i32 w, i32 h, i32 d,
                               core::Source_Location loc) {
    CORE_ASSERT(w >= 0 && h >= 0 && d >= 0, "texture extents are not negative");
    const Texture_Size size{u32(w), u32(h), u32(d)};
    if (size == chain->size) return false;
    const std::span<const Handle> slots = get_texture_chain_storage(*chain, loc);
    core::log_debug("Changing %v from %d %d %d to %d %d %d from %v line %d %v", chain->name,
                    chain->size.w, chain->size.h, chain->size.d, w, h, d,
                    std::string_view(loc.function_name()), loc.line(), handle_list(slots));
    // Set before the loop, because `allocate_level0` reads the extents from the chain.
    chain->size = size;
    // The offsets count from the current slot and wrap, so each slot comes up once: with 3 slots
    // and current index 1 the order is 1, 2, 0.
    for (u32 i = 0; i < slots.size(); ++i) {
        bind_texture_chain(ctx, *chain, 0, i);
        allocate_level0(*chain);
    }
    chain->data_size = chain_data_size(*chain, slots.size());
    return true;
}

void delete_texture_chain(Texture_Swap_Chain *chain) {
    // A handle of 0 marks a chain that was not made or is already deleted, so a second call does
    // nothing.
    if (chain->current_handle == 0) return;
    const std::span<const Handle> slots = get_texture_chain_storage(*chain);
    std::array<GLuint, 7> small{};
    std::vector<GLuint> large;
    GLuint *names = small.data();
    // Inline chains fit the array on the stack; only a slice with more than seven handles needs
    // the heap. GL wants a contiguous run of GLuint, hence the copy.
    if (slots.size() > small.size()) {
        large.resize(slots.size());
        names = large.data();
    }
    for (usize i = 0; i < slots.size(); ++i) names[i] = GLuint(slots[i]);
    gl::api.DeleteTextures(GLsizei(slots.size()), names);
    chain->size = {};
    // The storage slots keep their old values, so this field, not the slots, tells that the
    // textures are gone.
    chain->current_handle = 0;
}

}  // namespace fumoraxy_simulator
