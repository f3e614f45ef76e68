// Textures made from image layers of the asset package (backplates, skyboxes).
#include "fumoraxy2/simulator/texture_chain.h"

#include "core/log.h"
#include "kam/image.h"

namespace fumoraxy_simulator {

namespace {

// The texture format that holds a layer of an image format; Invalid for formats with no
// texture counterpart here (16-bit normalised and the unsigned-integer formats).
Internal_Texture_Format internal_format_of(kam::Image_Format format) {
    using F = kam::Image_Format;
    using I = Internal_Texture_Format;
    switch (format) {
    case F::SRGB: return I::RGB8;
    case F::SRGBA: return I::RGBA8;
    case F::R_UNORM8: return I::R8;
    case F::RG_UNORM8: return I::RG8;
    case F::RGB_UNORM8: return I::RGB8;
    case F::RGBA_UNORM8: return I::RGBA8;
    case F::R_F16: return I::R16F;
    case F::RG_F16: return I::RG16F;
    case F::RGB_F16: return I::RGB16F;
    case F::RGBA_F16: return I::RGBA16F;
    case F::R_F32: return I::R32F;
    case F::RG_F32: return I::RG32F;
    case F::RGB_F32: return I::RGB32F;
    case F::RGBA_F32: return I::RGBA32F;
    default: return I::Invalid;
    }
}

}  // namespace

bool make_texture_chain_from_kam_image_layer(const kam::Image_Layer &layer, Texture_Swap_Chain *chain) {
    Internal_Texture_Format internal = internal_format_of(layer.format);
    // The image comes from a file the user picked: an unusable format is an error for the
    // caller to report, not a reason to stop the program.
    if (internal == Internal_Texture_Format::Invalid) {
        core::log_error("Unhandled kam.Image_Layer format %v", layer.format);
        return false;
    }
    *chain = make_image_texture_chain(Texture_Name::External, internal, i32(layer.width), i32(layer.height), false,
                                      Texture_Addressing_Mode::Clamp);
    return true;
}

}  // namespace fumoraxy_simulator
