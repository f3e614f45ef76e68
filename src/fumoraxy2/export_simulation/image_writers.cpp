// The image files of a consumed readback slot: PNG, TGA and single-layer EXR per image, one
// multi-layer or multi-part EXR per node, or JPG memory files for the project thumbnail. Every
// write goes to the asset package as a request that clones (copies) the pixels, so the export
// images can be refilled while earlier writes still run.
#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/log.h"
#include "fumoraxy2/simulator/simulator.h"
#include "kam/kam.h"
#include "kio/kio.h"

#include <algorithm>
#include <cmath>

namespace main {

namespace {

namespace fs = fumoraxy_simulator;
using kam::Image_Format;
using nodes::Exported_Image_File_Type;

constexpr Image_Format unorm8_formats[] = {Image_Format::R_UNORM8, Image_Format::RG_UNORM8, Image_Format::RGB_UNORM8,
                                           Image_Format::RGBA_UNORM8};
constexpr Image_Format f16_formats[] = {Image_Format::R_F16, Image_Format::RG_F16, Image_Format::RGB_F16,
                                        Image_Format::RGBA_F16};
constexpr std::string_view writer_names[] = {"PNG", "TGA", "EXR"};

u32 channel_count(const Export_Image &image) { return u32(std::clamp<i64>(image.destination->channel_count, 1, 4)); }

std::string_view writer_name(Exported_Image_File_Type type) {
    const usize t = usize(type);
    return t < std::size(writer_names) ? writer_names[t] : writer_names[0];
}

// The image's pixels as a layer of `format`: exactly the bytes the format takes, lent.
bool add_layer(kam::Image *image, std::string_view name, Image_Format format, const Export_Image &src,
               std::span<u8> pixels) {
    if (kam::image_add_layer(image, name, format, src.width, src.height, pixels, kam::Pixel_Mode::BORROW)) return true;
    core::log_error("Export: the image \"%v\" (%v x %v, %v) cannot be written as a layer \"%v\"", src.destination->name,
                    src.width, src.height, kam::image_format_info(format).name, name);
    return false;
}

std::span<u8> exact_pixels(const Export_Image &image, Image_Format format) {
    return {image.pixels.get(), usize(kam::image_format_byte_size(format, image.width, image.height))};
}

// Queues the write of `image` (the request clones it) and keeps the request in the pending
// writes. A write to a path queued earlier in this batch waits for that one first; beyond the
// limit of pending writes the oldest are waited for first.
bool queue_write(Image_Write_Context *wc, const std::string &path, std::string_view writer, kam::Image *image,
                 u64 flags) {
    Readback_Queue &queue = wc->state->readback;
    std::vector<Pending_Write> &pending = queue.pending_writes;
    if (const auto it = wc->queued.find(path); it != wc->queued.end()) (void)kam::resource_wait_status(it->second);
    while (u64(pending.size()) >= pending_write_limit()) {
        kam::Resource *oldest = pending.front().request;
        // A failed write stays queued for the export update, which reports it.
        if (kam::resource_wait_status(oldest) != kam::Status::COMPLETED) break;
        std::erase_if(wc->queued, [oldest](const auto &entry) { return entry.second == oldest; });
        (void)end_pending_write(&queue, 0);
    }
    kam::Resource *request = kam::write_file(wc->kam_ctx, path, writer, image, flags);
    if (!request) {
        core::log_error("Export: the write of \"%v\" could not be queued", path);
        return false;
    }
    pending.push_back({request, wc->frame_files_index, path});
    frame_write_queued(&queue, wc->frame_files_index);
    wc->queued[path] = request;
    return true;
}

// One image in one layer "main" of `format` (pixels lent), queued and freed.
bool write_one_layer(Image_Write_Context *wc, const Export_Image &src, Image_Format format, std::span<u8> pixels,
                     const std::string &path, std::string_view writer) {
    kam::Image *image = kam::image_new("");
    if (!image) return false;
    bool ok = add_layer(image, "main", format, src, pixels) && queue_write(wc, path, writer, image, 0);
    kam::image_free(image);
    return ok;
}

// Two channels as three (blue 0): what a TGA file can hold.
std::vector<u8> expand_rg_to_rgb(const Export_Image &image) {
    const usize pixels = usize(image.width) * image.height;
    std::vector<u8> rgb(pixels * 3, 0);
    const u8 *src = image.pixels.get();
    for (usize i = 0; i < pixels; ++i) {
        rgb[i * 3] = src[i * 2];
        rgb[i * 3 + 1] = src[i * 2 + 1];
    }
    return rgb;
}

Export_Group *find_group(Export_State *state, u64 id) {
    const auto it = state->groups.find(id);
    return it == state->groups.end() ? nullptr : it->second.get();
}

}  // namespace

u64 pending_write_limit() { return 2 * u64(core::processor_count()); }

bool write_singlelayer_image(Image_Write_Context *wc, Export_Group *group, i64 frame) {
    nodes::Node_Render *node = group->node;
    const bool exr = node->file_type == Exported_Image_File_Type::Exr;
    const bool tga = node->file_type == Exported_Image_File_Type::Tga;
    for (const Export_Image &image : group->images) {
        const std::string path = nodes::node_render_get_filename(&node->node, image.destination->name, frame, wc->variables);
        const u32 c = channel_count(image);
        bool ok = false;
        if (tga && c == 2) {
            std::vector<u8> rgb = expand_rg_to_rgb(image);
            ok = write_one_layer(wc, image, Image_Format::RGB_UNORM8, rgb, path, writer_name(node->file_type));
        } else {
            const Image_Format format = exr ? f16_formats[c - 1] : unorm8_formats[c - 1];
            ok = write_one_layer(wc, image, format, exact_pixels(image, format), path, writer_name(node->file_type));
        }
        if (!ok) return false;
    }
    return true;
}

bool write_multilayer_image(Image_Write_Context *wc, Export_Group *group, i64 frame) {
    nodes::Node_Render *node = group->node;
    kam::Image *image = kam::image_new("");
    if (!image) return false;
    bool ok = true;
    for (const Export_Image &src : group->images) {
        const Image_Format format = f16_formats[channel_count(src) - 1];
        if (!add_layer(image, src.destination->name, format, src, exact_pixels(src, format))) {
            ok = false;
            break;
        }
    }
    if (ok) {
        const std::string path = nodes::node_render_get_filename(&node->node, std::nullopt, frame, wc->variables);
        const u64 flags = node->exr_type == nodes::EXR_Type::Multi_Part ? kam::EXR_WRITE_MULTIPART : 0;
        ok = queue_write(wc, path, "EXR", image, flags);
    }
    kam::image_free(image);
    return ok;
}

bool write_in_memory_image(Image_Write_Context *wc, Export_Group *group) {
    for (const Export_Image &image : group->images) {
        std::string path;
        if (!kio::link_memory_file(wc->kio_ctx, {}, false, &path)) {
            core::log_error("Export: no memory file for the thumbnail");
            return false;
        }
        const Image_Format format = unorm8_formats[channel_count(image) - 1];
        if (!write_one_layer(wc, image, format, exact_pixels(image, format), path, "JPG")) return false;
        // Kept from the moment of queueing, so that a cancelled export removes the file too;
        // the export ends only after every queued write has finished.
        wc->state->readback.written_paths.push_back(path);
    }
    return true;
}

bool write_slot_images(Export_State *state, fs::Context *sim, const Readback_Slot &slot,
                       const Export_Name_Sources &sources) {
    Image_Write_Context wc;
    wc.state = state;
    wc.kam_ctx = sim->kam_ctx;
    wc.kio_ctx = sim->kio_ctx;
    wc.variables = get_global_and_user_variables(sources);
    for (usize i = 0; i < slot.nodes.size(); ++i) {
        nodes::Node_Render *node = slot.nodes[i];
        const i64 frame = i < slot.frames.size() ? slot.frames[i] : 0;
        // 1. A flipbook sheet is written once, with its last cell, and holds every cell.
        const i64 n = i64(nodes::node_render_get_num_frames(&node->node, false));
        const bool flipbook = node->export_mode == nodes::Export_Image_Mode::Flipbook;
        if (flipbook && frame < n - 1) continue;
        Export_Group *group = find_group(state, node->node.id);
        if (!group || group->images.empty()) continue;
        wc.frame_files_index = begin_frame_files(&state->readback, node, flipbook ? frame + 1 : 1);
        // 2. The thumbnail.
        if (state->is_thumbnail) {
            const bool queued = write_in_memory_image(&wc, group);
            seal_frame_files(&state->readback, wc.frame_files_index, queued);
            if (!queued) return false;
            continue;
        }
        // 3. The files, their folders first.
        for (const Export_Image &image : group->images) {
            const std::string first = nodes::node_render_get_filename(&node->node, image.destination->name, 0, wc.variables);
            const std::string folder = kio::path_dirname(wc.kio_ctx, first);
            if (!folder.empty()) (void)kio::mkdir_all(wc.kio_ctx, folder);
        }
        const bool single = node->file_type != Exported_Image_File_Type::Exr || node->exr_type == nodes::EXR_Type::Single_Layer;
        const bool queued =
            single ? write_singlelayer_image(&wc, group, frame) : write_multilayer_image(&wc, group, frame);
        seal_frame_files(&state->readback, wc.frame_files_index, queued);
        if (!queued) return false;
    }
    return true;
}

}  // namespace main
