#include "kui/renderer/kui_renderer.h"

#include "kam/kam.h"
#include "kio/kio.h"

#include <cstring>

namespace kui_renderer {

Image create_image_blank(i32 width, i32 height, Channel_Kind kind) {
    Image image;
    image.width = width;
    image.height = height;
    image.channels = kind;
    if (width > 0 && height > 0) image.data.assign(core::usize(width) * core::usize(height) * bytes_per_pixel(kind), 0);
    return image;
}

void destroy_image(Image *image) { *image = Image{}; }

Image create_image_from_kam_image_layer(const kam::Image_Layer &layer) {
    // The layer's channels, the size of one, and the kind that holds them.
    u32 channels = 0, component = 1;
    Channel_Kind kind = Channel_Kind::NONE;
    switch (layer.format) {
    case kam::Image_Format::SRGBA:
    case kam::Image_Format::RGBA_UNORM8: channels = 4, kind = Channel_Kind::RGBA; break;
    case kam::Image_Format::R_UNORM8: channels = 1, kind = Channel_Kind::RGBA; break;
    case kam::Image_Format::RG_UNORM8: channels = 2, kind = Channel_Kind::RGBA; break;
    case kam::Image_Format::R_F16: channels = 1, component = 2, kind = Channel_Kind::RGBAF16; break;
    case kam::Image_Format::RG_F16: channels = 2, component = 2, kind = Channel_Kind::RGBAF16; break;
    case kam::Image_Format::RGBA_F16: channels = 4, component = 2, kind = Channel_Kind::RGBAF16; break;
    default: return Image{};
    }
    const core::usize pixels = core::usize(layer.width) * layer.height;
    // The layer's slice is exactly its format's size; never read past it.
    if (layer.pixels.size() < pixels * channels * component) return Image{};
    Image image;
    image.width = i32(layer.width);
    image.height = i32(layer.height);
    image.channels = kind;
    if (channels == 4) {
        image.data.assign(layer.pixels.begin(), layer.pixels.begin() + std::ptrdiff_t(pixels * 4 * component));
        return image;
    }
    // Grey into red, green and blue; alpha from the second channel, else opaque.
    static constexpr u8 opaque_unorm8[2] = {0xFF, 0};
    static constexpr u8 opaque_f16[2] = {0x00, 0x3C};  // 1.0 in binary16, little-endian
    const u8 *opaque = component == 1 ? opaque_unorm8 : opaque_f16;
    image.data.resize(pixels * 4 * component);
    const u8 *in = layer.pixels.data();
    u8 *out = image.data.data();
    for (core::usize i = 0; i < pixels; ++i, in += channels * component, out += 4 * component) {
        for (u32 c = 0; c < 3; ++c) std::memcpy(out + c * component, in, component);
        std::memcpy(out + 3 * component, channels == 2 ? in + component : opaque, component);
    }
    return image;
}

Texture *create_texture_from_memory(Renderer *renderer, std::span<const u8> encoded, std::string_view name,
                                    const core::Source_Location &loc) {
    // 1. The bytes as a file of the memory mount (none without the file and asset packages, or
    //    a backend to make textures).
    if (!renderer->kio_ctx || !renderer->kam_ctx || !renderer->backend || !renderer->backend->texture_create) return nullptr;
    std::string path;
    if (!kio::link_memory_file(renderer->kio_ctx, encoded, false, &path)) return nullptr;
    // 2. Decode through the asset package and wait for the read.
    kam::Resource *resource = kam::read_request(renderer->kam_ctx, kam::Read{path}, kam::Model_Kind::IMAGE, 3, "", kio::Cache_Policy{4096, 256});
    kam::Status status = kam::resource_wait_status(resource);
    // 3. Only a completed read has an image; anything else gives no texture.
    Image image;
    bool have = false;
    if (status == kam::Status::COMPLETED) {
        auto *decoded = kam::resource_image(resource);
        if (decoded && !decoded->layers.empty()) {
            image = create_image_from_kam_image_layer(*decoded->layers[0]);
            have = true;
        }
    }
    // 4. Release the resource.
    kam::dispose(resource);
    if (!have) return nullptr;
    // 5. The texture, 6. the image's bytes freed.
    Texture *texture = renderer->backend->texture_create(renderer->ctx, image, Texture_Filter::LINEAR,
                                                         Texture_Wrap::CLAMP, name, loc);
    destroy_image(&image);
    return texture;
}

}  // namespace kui_renderer
