// Image export: the groups of the Render nodes (images, shared captures, channel maps, readback
// buffers), the cell geometry of sequences and flipbooks, and the captures of one frame.
#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/log.h"
#include "fumoraxy2/nodes/node_traversal.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/simulator/simulator.h"
#include "gl/gl.h"
#include "kam/kam.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace main {

namespace {

namespace fs = fumoraxy_simulator;
using nodes::Node_Render;

i64 rounded(f64 v) { return i64(std::round(v)); }

u32 rounded_extent(graph::Integer v) { return u32(std::clamp<i64>(rounded(v.value), 0, i64(UINT32_MAX))); }

// The size of the node's output images: the sprite for a sequence, the whole sheet for a
// flipbook.
std::array<u32, 2> image_size(const Node_Render &node) {
    const graph::Image_Dimensions &d =
        node.export_mode == nodes::Export_Image_Mode::Sequence ? node.sizes.sprite_size : node.sizes.flipbook_size;
    return {rounded_extent(d[0]), rounded_extent(d[1])};
}

std::array<i64, 2> flipbook_grid(const Node_Render &node) {
    return {rounded(node.sizes.flipbook_col_row[0].value), rounded(node.sizes.flipbook_col_row[1].value)};
}

bool destination_has_link(const nodes::Node_Render_Destination &d) {
    const i64 count = std::clamp<i64>(d.channel_count, 0, 4);
    for (i64 k = 0; k < count; ++k)
        if (!d.channels[k].links.empty()) return true;
    return false;
}

// Zeroed pixels on a 16-byte boundary; null when the size overflows or memory runs out.
Aligned_Bytes allocate_pixels(u64 width, u64 height, u64 bytes_per_pixel) {
    if (width != 0 && height > UINT64_MAX / width) return nullptr;
    const u64 pixels = width * height;
    if (bytes_per_pixel != 0 && pixels > (UINT64_MAX - 15) / bytes_per_pixel) return nullptr;
    const u64 size = std::max<u64>((pixels * bytes_per_pixel + 15) / 16 * 16, 16);
    u8 *p = static_cast<u8 *>(std::aligned_alloc(16, size));
    if (!p) return nullptr;
    std::memset(p, 0, size);
    return Aligned_Bytes(p);
}

bool same_capture(const Capture &c, fs::Capture_Type type, fs::Blend_Mode blend, const std::array<f32, 3> &background,
                  bool hdr) {
    return c.type == type && c.blend_mode == blend && c.background == background && c.hdr == hdr;
}

bool is_six_point(fs::Capture_Type t) {
    return t == fs::Capture_Type::Sixpoint_TLR || t == fs::Capture_Type::Sixpoint_BBF ||
           t == fs::Capture_Type::Sixpoint_Normal_Map;
}

Export_Group *find_group(Export_State *state, u64 id) {
    const auto it = state->groups.find(id);
    return it == state->groups.end() ? nullptr : it->second.get();
}

// A chain of `slots` RGBA 16-bit float textures of w x h, made anew unless it is one already.
void ensure_chain(std::unique_ptr<fs::Texture_Swap_Chain> *chain, u32 slots, u32 w, u32 h) {
    if (!*chain) *chain = std::make_unique<fs::Texture_Swap_Chain>();
    fs::Texture_Swap_Chain &c = **chain;
    if (c.current_handle != 0 && c.handle_storage_variant.tag == slots && c.size.w == w && c.size.h == h) return;
    fs::delete_texture_chain(&c);
    c = fs::make_texture_chain(fs::Texture_Name::External, fs::Internal_Texture_Format::RGBA16F, i32(w), i32(h), 0, true,
                               fs::Texture_Addressing_Mode::Clamp, false, slots);
}

// The capture types whose preview shows colour without coverage.
bool preview_is_opaque(fs::Capture_Type t) {
    using C = fs::Capture_Type;
    switch (t) {
    case C::Render_Viewport: case C::Emissive: case C::Alpha: case C::Depth: case C::Motion_Vector:
    case C::Sixpoint_TLR: case C::Sixpoint_BBF: case C::Sixpoint_Normal_Map: case C::Gradient_Normal_Map:
    case C::Albedo: case C::Smoke_Mask: case C::Flames_Mask: case C::Temperature: case C::Shapes_Shadow_RGB:
    case C::Shapes_Alpha:
        return true;
    default:
        return false;
    }
}

// The live preview of the export: the render texture's capture over black, opaque.
void render_export_preview(fs::Context *sim, const fs::Texture_Swap_Chain &render, const fs::Texture_Swap_Chain &preview,
                           const Capture &capture) {
    const fs::Gpu_Section section("Export: Preview Texture");
    const fs::Program_Type p = fs::Program_Type::Export_Preview;
    fs::clear_texture_chain(preview, 0);
    if (fs::program_handle(*sim, p) == 0) return;
    fs::bind_texture_chain(sim, render, 0, 0);
    fs::bind_image_texture_chain(sim, preview, 0, 0, fs::Image_Access::Write_Only);
    fs::set_uniform_ivec2(sim, p, "size", i32(preview.size.w), i32(preview.size.h));
    fs::set_uniform_ivec4(sim, p, "channels", 0, 1, 2, preview_is_opaque(capture.type) ? -1 : 3);
    fs::set_uniform_vec3(sim, p, "bg_color", 0, 0, 0);
    fs::set_uniform_bool(sim, p, "is_gamma_compressed", !capture.hdr);
    fs::set_uniform_bool(sim, p, "straight_alpha", capture.blend_mode == fs::Blend_Mode::Straight_Alpha);
    fs::dispatch_compute(sim, p, std::max<u32>(preview.size.w, 1), std::max<u32>(preview.size.h, 1), 0);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

// One capture of a node's frame into the render texture, at the cell's size.
void render_capture(Export_State *state, fs::Context *sim, const nodes::Node_Camera &camera, Node_Render *node,
                    const Capture &capture, const Export_Cell &cell) {
    fs::Simulation_Context &sc = sim->sim_ctx;
    const u32 w = cell.width, h = cell.height;
    ensure_chain(&state->render_texture, is_six_point(capture.type) ? 7 : 3, w, h);

    // The camera's aspect and the render-sized textures.
    const f64 dw = std::round(camera.display_resolution[0].value), dh = std::round(camera.display_resolution[1].value);
    const f32 aspect = dh == 0 ? 1.0f : f32(dw / dh);
    sc.cam_aspect = aspect;
    sc.viewport_aspect = aspect;
    sc.render_size = {i64(w), i64(h)};
    // Held to the machine before the export started (export_group_init); what the driver could
    // not make all the same ends the export before this frame is written (export_update).
    fs::resize_bloom_textures(sim);
    fs::resize_render_opaque_texture(sim);
    (void)fs::storage_made(sim, core::format("the render textures of its %v x %v pictures", w, h));
    fs::resize_SOIT_textures(sim, i64(w), i64(h));

    setup_render_camera(sim, camera, cell.exact_size, cell.pixel_offset);
    copy_render_node_settings(&sc, node);

    fs::Texture_Swap_Chain *target = state->render_texture.get();
    const std::array<i32, 2> size = {i32(w), i32(h)};
    using C = fs::Capture_Type;
    if (is_six_point(capture.type)) {
        fs::render_six_point_lighting(sim, target, size, size, cell.pixel_offset,
                                      capture.type == C::Sixpoint_Normal_Map, capture.type == C::Sixpoint_BBF);
    } else {
        fs::render_image(sim, target, capture.type, capture.blend_mode, capture.background, capture.hdr,
                         capture.emissive_alpha_mode, size, cell.exact_size, cell.pixel_offset);
    }
}

}  // namespace

bool render_node_captures(const Node_Render *node, fs::Simulation_Looping_Mode looping, i64 steps) {
    if (!node->ready_for_export) return false;
    const Export_Frames frames = export_frames_from(
        node->first_frame.value, nodes::node_render_get_num_frames(const_cast<graph::Node *>(&node->node), false),
        node->stride_frames.value);
    return export_captures_at(frames, get_export_ready_step(looping, node), steps);
}

void export_group_destroy(Export_Group *group) {
    group->images.clear();
    for (Capture &capture : group->captures) {
        for (Readback_Buffer &b : capture.buffers) {
            if (b.buffer == 0) continue;
            if (b.mapped) gl::api.UnmapNamedBuffer(b.buffer);
            gl::api.DeleteBuffers(1, &b.buffer);
            b = {};
        }
    }
    group->captures.clear();
}

Export_Group *export_group_get_by_node_id(Export_State *state, u64 node_id) {
    std::unique_ptr<Export_Group> &slot = state->groups[node_id];
    if (!slot) slot = std::make_unique<Export_Group>();
    return slot.get();
}

std::array<u32, 2> export_readback_size(const Node_Render &node) {
    if (node.export_mode == nodes::Export_Image_Mode::Sequence) return image_size(node);
    const std::array<i64, 2> grid = flipbook_grid(node);
    if (grid[0] < 1 || grid[1] < 1) return {0, 0};
    const std::array<u32, 2> sheet = image_size(node);
    return {u32((u64(sheet[0]) + u64(grid[0]) - 1) / u64(grid[0])),
            u32((u64(sheet[1]) + u64(grid[1]) - 1) / u64(grid[1]))};
}

Export_Cell export_cell_geometry(const Node_Render &node, i64 index) {
    Export_Cell cell;
    const std::array<u32, 2> sheet = image_size(node);
    if (node.export_mode == nodes::Export_Image_Mode::Sequence) {
        cell.width = sheet[0];
        cell.height = sheet[1];
        cell.exact_size = {f32(sheet[0]), f32(sheet[1])};
        cell.pixel_offset = {0, 0};
        return cell;
    }
    const std::array<i64, 2> grid = flipbook_grid(node);
    if (grid[0] < 1 || grid[1] < 1 || index < 0 || index >= grid[0] * grid[1]) return {};
    const i64 c = index % grid[0], r = index / grid[0];
    const i64 r_up = grid[1] - 1 - r;  // counted from the bottom, as GL counts rows
    const f32 cw = f32(sheet[0]) / f32(grid[0]);
    const f32 ch = f32(sheet[1]) / f32(grid[1]);
    const f32 x0 = std::ceil(f32(c) * cw), x1 = std::floor(f32(c + 1) * cw);
    const f32 y0 = std::ceil(f32(r) * ch), y1 = std::floor(f32(r + 1) * ch);
    cell.x = u32(x0);
    cell.y = u32(y0);
    cell.width = u32(std::max(x1 - x0, 0.0f));
    cell.height = u32(std::max(y1 - y0, 0.0f));
    cell.exact_size = {cw, ch};
    cell.pixel_offset = {std::ceil(f32(c) * cw) - f32(c) * cw + 0.5f, std::ceil(f32(r_up) * ch) - f32(r_up) * ch + 0.5f};
    return cell;
}

bool export_group_init(Export_State *state, Node_Render *node, i64 row, std::string *refusal) {
    const auto refuse = [&](std::string words) {
        if (refusal) *refusal = std::move(words);
        return false;
    };
    // 1, 2. Sizes and bytes per channel.
    const std::array<u32, 2> size = image_size(*node);
    const bool half = row == -1 && node->file_type == nodes::Exported_Image_File_Type::Exr;
    const i64 bytes_per_channel = half ? 2 : 1;

    // 3. The group, emptied.
    Export_Group *group = export_group_get_by_node_id(state, node->node.id);
    if (!group) return false;
    export_group_destroy(group);
    group->node = node;

    // 4. Images. They are all made before any channel map points into them.
    std::vector<nodes::Node_Render_Row *> rows;
    if (row == -1) {
        for (const std::unique_ptr<nodes::Node_Render_Row> &r : node->rows)
            if (r && destination_has_link(r->dst)) rows.push_back(r.get());
    } else if (!node->rows.empty()) {
        rows.push_back(node->rows[usize(std::clamp<i64>(row, 0, i64(node->rows.size()) - 1))].get());
    }
    group->images.reserve(rows.size());
    for (nodes::Node_Render_Row *r : rows) {
        const i64 channels = std::clamp<i64>(r->dst.channel_count, 0, 4);
        if (channels == 0) continue;
        Export_Image image;
        image.width = size[0];
        image.height = size[1];
        image.bytes_per_pixel = channels * bytes_per_channel;
        image.pixels = allocate_pixels(size[0], size[1], u64(image.bytes_per_pixel));
        image.destination = &r->dst;
        if (!image.pixels) {
            core::log_error("Export: no memory for a %v x %v image of \"%v\"", size[0], size[1], r->dst.name);
            export_group_destroy(group);
            return refuse(core::format("its %v x %v image \"%v\" needs %v", size[0], size[1], r->dst.name,
                                       kam::budget_out_of_memory_text(u64(size[0]) * size[1] * u64(image.bytes_per_pixel))));
        }
        group->images.push_back(std::move(image));
    }

    // 5. Channel maps and the captures they share.
    const nodes::Render_Common_Settings &common = node->render.common;
    for (Export_Image &image : group->images) {
        const nodes::Node_Render_Destination &dst = *image.destination;
        const i64 channels = std::clamp<i64>(dst.channel_count, 0, 4);
        for (const std::unique_ptr<nodes::Node_Render_Row> &r : node->rows) {
            if (!r) continue;
            Channel_Map map;
            map.image = &image;
            bool matched = false;
            for (i32 s = 0; s < 4; ++s)
                for (const nodes::Node_Render_Channel *link : r->src.channels[s].links)
                    for (i64 d = 0; d < channels; ++d)
                        if (link == &dst.channels[d]) {
                            map.source[usize(d)] = s;
                            matched = true;
                        }
            if (!matched) continue;
            const std::array<f32, 3> background = {f32(r->src.background_color[0]), f32(r->src.background_color[1]),
                                                    f32(r->src.background_color[2])};
            auto it = std::find_if(group->captures.begin(), group->captures.end(), [&](const Capture &c) {
                return same_capture(c, r->src.type, common.blend_mode, background, r->src.hdr);
            });
            if (it == group->captures.end()) {
                Capture capture;
                capture.type = r->src.type;
                capture.blend_mode = common.blend_mode;
                capture.background = background;
                capture.hdr = r->src.hdr;
                capture.emissive_alpha_mode = common.emissive_alpha_mode;
                group->captures.push_back(std::move(capture));
                it = group->captures.end() - 1;
            }
            it->channel_maps.push_back(map);
        }
    }

    // 6, 7. Three pixel-pack buffers per capture, of the readback size in RGBA; the texture
    // chain the captures render into and the render-sized chains, at the same size; the live
    // preview, one RGBA16F image of the cell, made at the first frame. What the driver keeps in
    // the process's memory is held to what the machine can still give before any of it is made
    // (a chain in use is given back as the new one is made).
    const std::array<u32, 2> cell = export_readback_size(*node);
    const i64 buffer_size = bytes_per_channel * i64(cell[0]) * i64(cell[1]) * 4;
    const bool six_point = std::any_of(group->captures.begin(), group->captures.end(),
                                       [](const Capture &c) { return is_six_point(c.type); });
    const bool post = std::any_of(group->captures.begin(), group->captures.end(), [](const Capture &c) {
        return !is_six_point(c.type) && fs::capture_post_processes(c.type, c.hdr);
    });
    const u32 slots = six_point ? 7 : 3;
    if (state->read_machine && !group->captures.empty()) {
        const fs::Internal_Format_Info &rgba16f = fs::internal_format_info(fs::Internal_Texture_Format::RGBA16F);
        const i64 held = state->render_texture ? state->render_texture->data_size : 0;
        const i64 chain = fs::texture_data_size({cell[0], cell[1], 0}, slots, rgba16f.texel_bytes);
        const i64 preview_held = state->preview_texture ? state->preview_texture->data_size : 0;
        const i64 preview = fs::texture_data_size({cell[0], cell[1], 0}, 1, rgba16f.texel_bytes);
        const i64 bytes = i64(group->captures.size() * group->captures[0].buffers.size()) * std::max<i64>(buffer_size, 1) +
                          std::max<i64>(chain - held, 0) + std::max<i64>(preview - preview_held, 0) +
                          fs::render_texture_bytes(cell[0], cell[1], post);
        const std::string why = fs::graphics_memory_refusal(state->read_machine, bytes);
        if (!why.empty()) {
            export_group_destroy(group);
            return refuse(core::format("its %v x %v pictures need %v", cell[0], cell[1], why));
        }
    }
    (void)gl::take_out_of_memory();  // what earlier calls left, so that it cannot hide a refusal below
    for (Capture &capture : group->captures) {
        for (Readback_Buffer &b : capture.buffers) {
            b.size = buffer_size;
            b.half = half;
            gl::api.GenBuffers(1, &b.buffer);
            gl::api.BindBuffer(GL_PIXEL_PACK_BUFFER, b.buffer);
            gl::api.BufferStorage(GL_PIXEL_PACK_BUFFER, GLsizeiptr(std::max<i64>(buffer_size, 1)), nullptr,
                                  GL_MAP_READ_BIT);
            gl::api.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        }
    }
    if (!group->captures.empty()) ensure_chain(&state->render_texture, slots, cell[0], cell[1]);
    // A storage the driver could not make is never used: the export does not start.
    if (gl::take_out_of_memory()) {
        export_group_destroy(group);
        if (state->render_texture) fs::delete_texture_chain(state->render_texture.get());
        return refuse(core::format("the graphics driver could not make the storage of its %v x %v pictures "
                                   "(GL_OUT_OF_MEMORY)",
                                   cell[0], cell[1]));
    }
    return true;
}

void dump_images(Export_State *state, fs::Context *sim) {
    fs::Simulation_Context &sc = sim->sim_ctx;
    const auto captures_now = [&](const Node_Render *node) {
        return render_node_captures(node, sc.looping_mode, sc.steps);
    };

    // The capture test: without a node that has something to render, only the counts move.
    bool any = false;
    for (Node_Render *node : state->render_nodes) {
        if (!captures_now(node)) continue;
        const Export_Group *group = find_group(state, node->node.id);
        if (group && !group->captures.empty()) any = true;
    }
    if (!any) {
        for (Node_Render *node : state->render_nodes)
            if (captures_now(node)) node->num_exported_frames += 1;
        return;
    }

    // The slot of this frame.
    Readback_Queue &queue = state->readback;
    const usize slot_index = usize(queue.write_count % i64(READBACK_SLOT_COUNT));
    queue.write_count += 1;
    Readback_Slot &slot = queue.slots[slot_index];
    slot.buffers.clear();
    slot.nodes.clear();
    slot.copies.clear();
    slot.frames.clear();

    for (Node_Render *node : state->render_nodes) {
        if (!captures_now(node)) continue;
        // A flipbook's file name has no frame number: its slot keeps the cell index, by which the
        // writer knows the sheet is complete (also with absolute frame numbers).
        const bool flipbook = node->export_mode == nodes::Export_Image_Mode::Flipbook;
        const i64 frame = node->absolute_frames && !flipbook ? sc.steps : node->num_exported_frames;

        // 1. The camera.
        nodes::Node_Camera *camera = nodes::find_connected_node<nodes::Node_Camera>(&node->node, nodes::Direction::Inputs);
        if (camera && camera->node.vtable && camera->node.vtable->update) camera->node.vtable->update(&camera->node);

        // 2, 3. The cell and the group.
        const Export_Cell cell = export_cell_geometry(*node, node->num_exported_frames);
        Export_Group *group = export_group_get_by_node_id(state, node->node.id);
        if (!camera) core::log_error("Export: the Render node \"%v\" has no camera; its frame is not rendered", node->node.label);

        if (camera && group && cell.width > 0 && cell.height > 0) {
            // 4. The preview texture.
            ensure_chain(&state->preview_texture, 1, cell.width, cell.height);
            fs::clear_texture_chain(*state->preview_texture, 0);

            // 5. Each capture: render, read back, preview.
            for (usize k = 0; k < group->captures.size(); ++k) {
                Capture &capture = group->captures[k];
                render_capture(state, sim, *camera, node, capture, cell);
                readback_capture(&slot, &capture.buffers[slot_index], *state->render_texture, cell.width, cell.height,
                                 cell.x, cell.y, capture.channel_maps);
                if (k == 0 && state->render_nodes.size() == 1)
                    render_export_preview(sim, *state->render_texture, *state->preview_texture, capture);
            }
        }

        // 6. The frame counts, and the node's own frame number for its files.
        node->num_exported_frames += 1;
        slot.nodes.push_back(node);
        slot.frames.push_back(frame);
    }
}

}  // namespace main
