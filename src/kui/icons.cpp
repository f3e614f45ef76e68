// The icon atlas: every registered icon PNG of both scales decoded and packed into one RGBA
// image 2049 pixels wide, rows of icons sorted by height; and the window-shadow picture.
#include "kui/kui.h"

#include "kui/icons_embedded.h"

#include "core/log.h"
#include "kam/kam.h"
#include "kio/kio.h"

#include <algorithm>
#include <cstring>

namespace kui {

namespace kr = kui_renderer;

namespace {

constexpr i32 atlas_width = 2049;

struct Entry {
    Icon icon;
    Icon_Scale scale{};
    std::string name;
    kam::Resource *resource = nullptr;
};

// Decodes PNG bytes through the asset package and waits for it; null on a failed read.
kam::Resource *decode(kio::Context *kio_ctx, kam::Context *kam_ctx, std::span<const core::u8> png, bool copy, u64 flags,
                      const kam::Image_Layer **layer) {
    *layer = nullptr;
    std::string path;
    if (!kio::link_memory_file(kio_ctx, png, copy, &path)) return nullptr;
    kam::Resource *r = kam::read_request(kam_ctx, kam::Read{path}, kam::Model_Kind::IMAGE, flags, "");
    if (kam::resource_wait_status(r) == kam::Status::COMPLETED) {
        auto *image = kam::resource_image(r);
        if (image && !image->layers.empty()) *layer = image->layers[0];
    }
    return r;
}

// One decoded pixel into the atlas's RGBA. Grey with alpha keeps its grey in the colour
// channels and its alpha as alpha, so tinting works as for RGBA icons.
bool copy_pixels(const kam::Image_Layer &layer, std::vector<core::u8> &atlas, i32 ox, i32 oy) {
    const core::u8 *src = layer.pixels.data();
    for (u32 y = 0; y < layer.height; ++y) {
        core::u8 *dst = atlas.data() + (core::usize(oy + i32(y)) * atlas_width + core::usize(ox)) * 4;
        for (u32 x = 0; x < layer.width; ++x, dst += 4) {
            switch (layer.format) {
            case kam::Image_Format::SRGBA:
            case kam::Image_Format::RGBA_UNORM8: std::memcpy(dst, src + (y * layer.width + x) * 4, 4); break;
            case kam::Image_Format::R_UNORM8: {
                core::u8 v = src[y * layer.width + x];
                dst[0] = dst[1] = dst[2] = v, dst[3] = 255;
                break;
            }
            case kam::Image_Format::RG_UNORM8: {
                const core::u8 *p = src + (y * layer.width + x) * 2;
                dst[0] = dst[1] = dst[2] = p[0], dst[3] = p[1];
                break;
            }
            default: return false;
            }
        }
    }
    return true;
}

}  // namespace

kr::Image bake_icons(Context *ctx, kio::Context *kio_ctx, kam::Context *kam_ctx) {
    std::vector<core::u8> placeholder(placeholder_png().begin(), placeholder_png().end());
    for (auto &map : ctx->icons.png_data) map["kui_placeholder"] = placeholder;

    // Decode every icon of both scales, one after the other. Once the asset package's reads are
    // stopped (the process is ending) no decode ends well, and none says so: the icons are not
    // damaged, and the atlas of a program that is ending is never drawn.
    std::vector<Entry> entries;
    bool stopped = false;
    for (u32 s = 0; s < u32(Icon_Scale::Count) && !stopped; ++s) {
        for (const auto &[name, png] : ctx->icons.png_data[s]) {
            const kam::Image_Layer *layer = nullptr;
            kam::Resource *r = decode(kio_ctx, kam_ctx, png, false, 3, &layer);
            if (!layer) {
                if (r) kam::dispose(r);
                if ((stopped = kam::read_stop_requested(kam_ctx))) break;
                core::log_warning("KUI: the icon \"%v\" could not be decoded", name);
                continue;
            }
            if (layer->width > 2047) {
                core::log_warning("KUI: the icon \"%v\" is %v pixels wide, wider than the icon atlas", name, layer->width);
                kam::dispose(r);
                continue;
            }
            Entry e;
            e.icon.id = name;
            e.icon.png_data = png;
            e.icon.size[0] = i32(layer->width);
            e.icon.size[1] = i32(layer->height);
            e.scale = Icon_Scale(s);
            e.name = name;
            e.resource = r;
            entries.push_back(std::move(e));
        }
    }
    core::log_debug("Total icons: %v", entries.size());

    // Shelf packing, tallest first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.icon.size[1] > b.icon.size[1]; });
    i32 x = 1, y = 1, h = 0;
    for (Entry &e : entries) {
        if (x + e.icon.size[0] >= 2048) {
            y += h + 1;
            h = 0;
            x = 0;
        }
        e.icon.offset[0] = x;
        e.icon.offset[1] = y;
        h = std::max(h, e.icon.size[1]);
        x += e.icon.size[0] + 1;
    }
    i32 height = entries.empty() ? 2 : y + h + 1;

    kr::Image atlas = kr::create_image_blank(atlas_width, height, kr::Channel_Kind::RGBA);
    for (Entry &e : entries) {
        const kam::Image_Layer *layer = nullptr;
        if (auto *image = kam::resource_image(e.resource); image && !image->layers.empty())
            layer = image->layers[0];
        if (layer && !copy_pixels(*layer, atlas.data, e.icon.offset[0], e.icon.offset[1]))
            core::log_warning("KUI: the icon \"%v\" has a pixel format the atlas does not take", e.name);
        kam::dispose(e.resource);
        Icon &icon = ctx->icons.texture_data[u32(e.scale)][e.name] = std::move(e.icon);
        icon.uv1[0] = f64(icon.offset[0]) / atlas_width;
        icon.uv1[1] = f64(icon.offset[1]) / height;
        icon.uv2[0] = f64(icon.offset[0] + icon.size[0]) / atlas_width;
        icon.uv2[1] = f64(icon.offset[1] + icon.size[1]) / height;
    }
    return atlas;
}

kr::Image bake_shadow(kio::Context *kio_ctx, kam::Context *kam_ctx) {
    const kam::Image_Layer *layer = nullptr;
    kam::Resource *r = decode(kio_ctx, kam_ctx, shadow_png(), true, 0, &layer);
    kr::Image image;
    if (layer && layer->format == kam::Image_Format::RG_UNORM8) {
        image = kr::create_image_blank(i32(layer->width), i32(layer->height), kr::Channel_Kind::RGBA);
        for (core::usize i = 0; i < core::usize(layer->width) * layer->height; ++i) {
            core::u8 *d = image.data.data() + i * 4;
            d[0] = d[1] = d[2] = layer->pixels[i * 2];
            d[3] = layer->pixels[i * 2 + 1];
        }
    } else if (!kam::read_stop_requested(kam_ctx)) {
        // A read the process's stop abandoned is no damage (see bake_icons).
        core::log_warning("KUI: the window shadow could not be decoded");
    }
    if (r) kam::dispose(r);
    return image;
}

}  // namespace kui
