// Texture swap chains: one texture description (target, formats, size) with one to seven GL
// textures ("slots") that take turns as the current one, and every GL operation on them: make,
// bind as texture or image, rotate, swap, clear, copy, upload, change size and delete.
//
// Slots are named by their offset from the current slot: offset k addresses slot
// (current_index + k) mod N, so +0 is the current slot and, with two slots, +1 the other one.
// A pass that reads a field and writes its next value writes slot +1 and then rotates.
//
// Chains are plain values: copying one shares its GL textures. Main thread only, with the GL
// context current; nothing here queries GL errors.
#pragma once

#include "fumoraxy2/simulator/texture.h"
#include "fumoraxy2/simulator/types_structs.h"

#include <array>
#include <span>
#include <string>

namespace kam {
struct Image_Layer;
}

namespace fumoraxy_simulator {

struct Context;

// The slots of a chain: an inline array of 1 to 7 handles (tag = the slot count) or a slice of
// handles held elsewhere (tag 8); tag 0 holds nothing.
struct Texture_Handle_Storage {
    u8 tag = 0;
    std::array<Handle, 7> slots{};
    std::span<Handle> slice{};
};
inline constexpr u8 texture_storage_slice_tag = 8;

struct Texture_Swap_Chain {
    Texture_Name name = Texture_Name::Invalid;
    Texture_Target target = Texture_Target::Texture_1D;
    Internal_Texture_Format internal = Internal_Texture_Format::Invalid;
    Texture_Format format = Texture_Format::Invalid;
    Texture_Type type = Texture_Type::Unsigned_Byte;
    Texture_Size size{};
    i64 data_size = 0;       // bytes of GPU memory that all slots hold together
    Handle current_handle = 0;  // the slot at `current_index`; 0 after deletion
    i64 current_index = 0;
    Texture_Handle_Storage handle_storage_variant{};
};

// How a shader uses an image binding. Bind read-write wherever the program reads the image or
// updates it atomically; write-only only for pure stores.
enum class Image_Access : u8 {
    Read_Only,
    Write_Only,
    Read_Write,
};

// Makes a chain of `slot_count` (1 to 7) textures of one description. The target follows from
// the extent: 3D (2D array when is_array) when d is not 0, else 2D (1D array of h layers when
// is_array) when h is not 0, else 1D. Contents are undefined. Labels every slot
// `FMS Texture: "<name>" <slot>` and logs the chain at Debug level. Panics with "Unknown
// texture format." for an internal format outside the table.
Texture_Swap_Chain make_texture_chain(Texture_Name name, Internal_Texture_Format internal, i32 w,
                                      i32 h, i32 d, bool linear,
                                      Texture_Addressing_Mode addressing, bool is_array,
                                      u32 slot_count);

// A one-slot 2D chain for an image's pixels, made as make_texture_chain makes one. An image of
// one channel is grey and one of two is grey with alpha, so its texture is read as (R, R, R, 1)
// or (R, R, R, G), the colour the image has wherever else it is shown; other formats read as
// they are. Only sampling sees this: image loads and stores read the channels as stored.
Texture_Swap_Chain make_image_texture_chain(Texture_Name name, Internal_Texture_Format internal, i32 w, i32 h,
                                            bool linear, Texture_Addressing_Mode addressing);

// A one-slot `External` chain sized like an image layer, for the caller to upload the pixels
// into. False (and an Error logged) for a layer format no texture here can hold: 16-bit
// normalised and unsigned-integer layers.
[[nodiscard]] bool make_texture_chain_from_kam_image_layer(const kam::Image_Layer &layer, Texture_Swap_Chain *chain);

// The slots of a chain. Panics for a storage tag that is neither an array nor a slice.
std::span<Handle> get_texture_chain_storage(Texture_Swap_Chain *chain,
                                            core::Source_Location loc = core::Source_Location::current());
std::span<const Handle> get_texture_chain_storage(
    const Texture_Swap_Chain &chain, core::Source_Location loc = core::Source_Location::current());
// The handle of the slot at `offset` from the current one.
Handle get_texture_chain_handle(const Texture_Swap_Chain &chain, u32 offset);

// Binds the slot at `offset` to texture unit `unit` (0 to 31). The `Invalid` name binds nothing.
void bind_texture(Context *ctx, Texture_Name name, u32 unit, u32 offset);
void bind_texture_chain(Context *ctx, const Texture_Swap_Chain &chain, u32 unit, u32 offset);
// Binds the slot at `offset` to image unit `unit`, level 0, layered, in the chain's format.
void bind_image_texture(Context *ctx, Texture_Name name, u32 unit, u32 offset,
                        Image_Access access = Image_Access::Write_Only);
void bind_image_texture_chain(Context *ctx, const Texture_Swap_Chain &chain, u32 unit, u32 offset,
                              Image_Access access = Image_Access::Write_Only);

// Advances the chain by one slot.
void rotate_texture_chain(Texture_Swap_Chain *chain);
// Exchanges slot 0 of a with slot i of b (a and b may be one chain) and refreshes both current
// handles; neither current index changes.
void swap_texture_chain_handles(Texture_Swap_Chain *a, Texture_Swap_Chain *b, u32 i);
// Sets every texel of the slot at `offset` to zero.
void clear_texture_chain(const Texture_Swap_Chain &chain, u32 offset);
// Copies the whole source slot into the destination slot, which must be at least as large.
void copy_texture_chain(const Texture_Swap_Chain &src, u32 src_offset,
                        const Texture_Swap_Chain &dst, u32 dst_offset);
void copy_texture(Context *ctx, Texture_Name src, u32 src_offset, Texture_Name dst,
                  u32 dst_offset);
// Writes pixels into the current slot: w texels of a 1D texture; w × h at row y of a 2D texture
// or 1D array; w × h × d from row y of a 3D texture or 2D array. Rows are tightly packed.
void upload_texture_data(Context *ctx, const Texture_Swap_Chain &chain, i32 y, i32 w, i32 h,
                         i32 d, const void *pixels);
// Gives every slot of the named chain a new extent (contents undefined); filter, wrap and labels
// stay. Does nothing and returns false when the extent is already (w, h, d).
bool texture_change_size(Context *ctx, Texture_Name name, i32 w, i32 h, i32 d,
                         core::Source_Location loc = core::Source_Location::current());
// The same on a chain that is not in the context's table.
bool texture_chain_change_size(Context *ctx, Texture_Swap_Chain *chain, i32 w, i32 h, i32 d,
                               core::Source_Location loc = core::Source_Location::current());
// Deletes every slot's texture; the extent and current handle become 0. A second call does
// nothing.
void delete_texture_chain(Texture_Swap_Chain *chain);

// GL enumerants of the descriptions.
u32 gl_texture_target(Texture_Target target);
u32 gl_internal_format(Internal_Texture_Format internal);
u32 gl_texture_format(Texture_Format format);
u32 gl_texture_type(Texture_Type type);
u32 gl_wrap_mode(Texture_Addressing_Mode addressing);

}  // namespace fumoraxy_simulator
