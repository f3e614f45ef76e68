// The Export tab: the node it previews and the steps still missing, the menu bar (fit, zoom,
// pass, channels), the playback clock, reading the frame's image file and converting it for
// display, the sequence or flipbook view and the playback strip with its ruler.
#include "fumoraxy2/ui_export/ui_export.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/simulator/simulator.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "gl/gl.h"
#include "graph/graph.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "fumoraxy2/editors/graph/graph_editor.h"
#include "kui/string_conversion/kui_string_conversion.h"
#include "kui/widgets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace main {

namespace fs = fumoraxy_simulator;
namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
using kui::Unit;
using nodes::Node_Render;

namespace {

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
i64 round_frame(f64 v) { return i64(std::round(v)); }

// The toolkit's pixel rule for a length written in code.
i32 R(const kui::Context *ui, f64 k) { return kui::unit_to_pixels(ui, Unit(k)); }

// One linked channel is enough; a pass with some channels left open still counts as linked.
bool has_link(const nodes::Node_Render_Destination &d) {
    for (const nodes::Node_Render_Channel &c : d.channels)
        if (!c.links.empty()) return true;
    return false;
}

// The stored index can be out of range once rows have been removed. It is clamped for this lookup
// without being written back, and the node keeps ownership of the row returned.
const nodes::Node_Render_Row *previewed_row(const Node_Render *node) {
    if (node->rows.empty()) return nullptr;
    const i64 i = std::clamp<i64>(node->export_preview_idx, 0, i64(node->rows.size()) - 1);
    return node->rows[usize(i)].get();
}

}  // namespace

// --- the node and the steps ---

Node_Render *export_preview_node(graph::Context *graph) {
    if (!graph) return nullptr;
    graph::Node *active = graph->active_node_id ? graph::find_node_by_id(graph, graph->active_node_id) : nullptr;
    // A selected Render node wins. With something else or nothing selected, the choice falls to
    // `find_unique_node`, and a null result makes `ui_export` show the list of nodes.
    if (graph::node_is<Node_Render>(active)) return graph::node_cast<Node_Render>(active);
    return graph::find_unique_node<Node_Render>(graph);
}

// An empty result means the preview can be shown. Once the first file exists, the directory is the
// one thing still asked for. Before that, exactly one of the three steps on passes is added, the
// earliest not yet done: add a pass, link it, export.
std::vector<std::string> export_preview_steps(const Node_Render *node, bool first_file_exists) {
    std::vector<std::string> steps;
    if (node->directory.empty()) steps.emplace_back("Set a directory on the Render node");
    if (!first_file_exists) {
        const nodes::Node_Render_Row *row = previewed_row(node);
        if (!row) steps.emplace_back("Add render pass on Render node");
        else if (!has_link(row->dst))
            steps.push_back(core::format("Link source outputs to %v inputs on Render node's render passes", row->dst.name));
        else steps.emplace_back("Click the Export Now button on the Render node");
    }
    return steps;
}

i64 export_preview_frame_count(Node_Render *node) { return round_frame(nodes::node_render_get_num_frames(&node->node, true)); }

std::string export_preview_filename(Node_Render *node, i64 f, const Export_Name_Sources &names) {
    if (node->rows.empty()) return {};
    // `f` counts from 0 within the export. With absolute frames the node's first frame is added,
    // so f = 3 with a first frame of 100 names frame 103.
    const i64 frame = f + (node->absolute_frames ? round_frame(node->first_frame) : 0);
    const i64 row = std::clamp<i64>(node->export_preview_idx, 0, i64(node->rows.size()) - 1);
    return get_export_node_filename(&node->node, frame, row, names);
}

namespace {

// The mount of a path when it is one of this machine's file systems.
kio::Mount *local_mount(kio::Context *fs, std::string_view path, std::string *inner) {
    kio::Mount *mount = nullptr;
    if (path.empty() || !kio::find_mount_for_path(fs, path, &mount, inner)) return nullptr;
    const kio::Mount_Operations *ops = kio::mount_operations(mount);
    // The mount's table of operations tells its type: the path is local when the table is one of
    // these two, compared by address. A path inside another sort of mount, such as an archive,
    // gives null even if the file exists.
    return ops == &kio::mount_sys_operations || ops == &kio::mount_path_operations ? mount : nullptr;
}

}  // namespace

bool export_preview_path_is_local(kio::Context *fs, std::string_view path) {
    std::string inner;
    return local_mount(fs, path, &inner) != nullptr;
}

bool export_preview_file_exists(kio::Context *fs, std::string_view path) {
    std::string inner;
    kio::Mount *mount = local_mount(fs, path, &inner);
    kio::Ent_Kind kind{};
    // A directory of that name does not count as an exported file.
    return mount && kio::query_on(mount, inner, &kind) && kind == kio::Ent_Kind::FILE;
}

std::string export_preview_file_name(kio::Context *fs, std::string_view path) {
    kio::Mount *mount = nullptr;
    std::string inner;
    if (path.empty() || !kio::find_mount_for_path(fs, path, &mount, &inner)) return {};
    // Splits at either kind of slash, so a path written with backslashes is shortened as well.
    // Unlike the checks above, this accepts a path on a mount of another type, since the name is
    // just for the message.
    const usize slash = inner.find_last_of("/\\");
    return slash == std::string::npos ? inner : inner.substr(slash + 1);
}

// --- channels, clock, key and fit ---

u32 export_channel_click(u32 mask, u32 bit, bool ctrl_only) {
    // Ctrl toggles one channel: mask 15 with bit 2 becomes 13. A plain click shows that channel
    // alone (15 becomes 2), and a second one on it brings back all four (2 becomes 15).
    if (ctrl_only) return mask ^ bit;
    return mask == bit ? 15u : bit;
}

// Gives, for each output component, the source channel to read, or -1 for none. A single channel
// is spread over red, green and blue to appear as grey: mask 4 gives {2, 2, 2, -1}, and mask 8
// shows alpha the same way. Mask 5 gives {0, -1, 2, -1}.
std::array<i32, 4> export_preview_channels(u32 mask) {
    for (i32 c = 0; c < 4; ++c)
        if (mask == (1u << c)) return {c, c, c, -1};
    std::array<i32, 4> out{};
    for (i32 c = 0; c < 4; ++c) out[usize(c)] = mask & (1u << c) ? c : -1;
    return out;
}

// `timer` holds the seconds left until the next frame and is counted down by the time since the
// last call. The result says whether playback was running on entry, so it is still true for the
// call in which an unlooped run stops; the caller asks for another redraw on it.
bool advance_export_preview_clock(Export_Preview_State *s, bool exporting, f64 now, i64 n) {
    const bool ran = !exporting && s->playing;
    if (ran) {
        // A `last_time` of 0 means there was no earlier call, so no time is counted.
        s->timer -= s->last_time > 0 ? now - s->last_time : 0;
        // The rate is held to at least 1, which keeps the step finite and positive and so lets the
        // loop end.
        const f64 step = 1.0 / std::max(s->fps, 1.0);
        while (s->timer < 0) {
            s->frame += 1;
            if (s->frame >= n) {
                s->frame = 0;
                if (!s->loop) {
                    // Stopped at the start: a late clock must not step on past it.
                    s->playing = false;
                    s->timer = 0;
                    break;
                }
            }
            // Without skipping, a call moves on by one frame at most and forgets the rest of the
            // delay. Take 30 fps and a timer of -0.09: the frame advances once and the timer
            // becomes 0. With skipping, the loop goes through -0.057 and -0.023 to 0.01 and
            // advances three frames.
            if (!s->skip_frames) {
                s->timer = std::max(s->timer + step, 0.0);
                break;
            }
            s->timer += step;
        }
    }
    // Kept up to date while paused or exporting too, so the length of the pause is not counted as
    // playing time on resuming.
    s->last_time = now;
    return ran;
}

// An FNV-1 hash over the path and then the finish time. The time is part of the key because a new
// export can write to the same path, and the frame must then be read again.
u64 export_preview_reload_key(std::string_view path, f64 finish_time) {
    u64 h = 0xcbf29ce484222325ull;
    auto add = [&h](u8 byte) {
        h *= 0x100000001b3ull;
        h ^= byte;
    };
    for (char c : path) add(u8(c));
    u64 bits = 0;
    // The bit pattern is hashed instead of a rounded value, so two finish times differing by a
    // fraction of a second still give different keys.
    std::memcpy(&bits, &finish_time, sizeof bits);
    for (int i = 0; i < 8; ++i) add(u8(bits >> (8 * i)));
    return h;
}

kui::Rect fit_preview_rect(kui::Rect cell, i32 w, i32 h, bool scale_to_fit, f64 percent) {
    // Fitting uses a scale so large that the image exceeds the cell, and the limits below then
    // bring it down to the cell with its aspect kept. A 640 x 360 image in a 400 x 300 cell
    // becomes 400 x 225, placed 37 pixels down. At 50 percent it is 320 x 180, centred at (40,
    // 60).
    const f64 factor = scale_to_fit ? 10000.0 : percent * 0.01;
    const i64 dw = i64(f64(w) * factor), dh = i64(f64(h) * factor);
    // The lower bounds of 1 keep the ratio finite and above zero for an image without a size.
    const f64 a = f64(std::max<i64>(dw, 1)) / f64(std::max<i64>(dh, 1));
    // The width is limited first and the height follows from the ratio. If that height is still
    // too great for the cell, the next line works the width out from the cell's height instead.
    const i64 hp = cell.w < dw ? i64(f64(cell.w) / a) : dh;
    const i64 width = hp > cell.h ? i64(f64(cell.h) * a) : std::min<i64>(cell.w, dw);
    const i64 height = std::min<i64>(hp, cell.h);
    return {cell.x + i32((cell.w - width) / 2), cell.y + i32((cell.h - height) / 2), i32(width), i32(height)};
}

void apply_export_preview_command(Export_Preview_State *s, Export_Preview_Command command, i64 n) {
    using C = Export_Preview_Command;
    switch (command) {
    case C::None: return;
    case C::Pause: s->playing = !s->playing; return;
    case C::Previous:
        s->playing = false;
        // Stays at frame 0 when already there, but playback is paused all the same.
        s->frame = std::max<i64>(s->frame - 1, 0);
        return;
    case C::Next: {
        // With no frames the result is -1 and the command is ignored. On the last frame it stays
        // put and still pauses: frame 4 of 5 gives min(5, 4) = 4.
        const i64 v = std::min(s->frame + 1, n - 1);
        if (v >= 0) {
            s->playing = false;
            s->frame = v;
        }
        return;
    }
    // Unlike First, this leaves playback running or paused as it was.
    case C::Reset: s->frame = 0; return;
    case C::First:
        s->playing = false;
        s->frame = 0;
        return;
    case C::Last:
        if (n >= 1) {
            s->playing = false;
            s->frame = n - 1;
        }
        return;
    }
}

// `ppf` is pixels per frame before the interface's scale. The interval widens as frames crowd
// together so that labels stay apart: at 0.5 a label comes every 100 frames, 50 pixels apart, and
// at 3 every 10 frames, 30 pixels apart.
i64 export_ruler_label_interval(f64 ppf) {
    if (ppf < 0.1) return 500;
    if (ppf < 0.4) return 250;
    if (ppf < 0.7) return 100;
    if (ppf < 1) return 40;
    if (ppf < 2) return 20;
    return 10;
}

// `k` is the whole number of pixels per frame. Below 2 there are no ticks; at 2 one falls midway
// between the tens (5, 15, 25); from 3 to 6 two surround that middle; from 7 to 12 even frames get
// one; above that, every frame.
bool export_ruler_tick(i64 i, i64 k) {
    if (k < 2) return false;
    if (k == 2) return i % 10 == 5;
    if (k <= 6) return i % 10 == 4 || i % 10 == 6;
    if (k <= 12) return i % 2 == 0;
    return true;
}

i64 export_ruler_frame_at(i32 mouse_x, i32 x0, i32 width, i64 n) {
    if (n < 1) return 0;
    // Multiplies in 64 bits before dividing, which keeps the fraction. With x0 = 10, width 400 and
    // 100 frames, a mouse at 210 gives 200 * 100 / 400 = 50. The right edge gives 100, which the
    // clamp brings to 99; positions left of the ruler give 0.
    const i64 f = width > 0 ? i64(mouse_x - x0) * n / width : 0;
    return std::clamp<i64>(f, 0, n - 1);
}

void release_export_preview(Export_Preview_State *s) {
    if (s->request) kam::dispose(s->request);
    s->request = nullptr;
    // The cleared keys describe an image that is no longer held; a later frame has to be read and
    // converted anew.
    s->cache_key = 0;
    s->converted_key = 0;
    for (fs::Texture_Swap_Chain **chain : {&s->source_chain, &s->display_chain}) {
        if (!*chain) continue;
        // Gives back the chain's textures; the struct itself was allocated by `load_frame` and is
        // deleted separately.
        fs::delete_texture_chain(*chain);
        delete *chain;
        *chain = nullptr;
    }
}

namespace {

// --- drawing ---

void channel_toggle(kui::Context *ui, u32 *mask, std::string_view label, u32 bit) {
    // Taken before the button, which may change the mask. The pops below depend on this same
    // value, so pushes and pops balance on the frame of a click.
    const bool on = *mask & bit;
    if (on) kui::push_color(ui, kui::Color_Id::Widget, ui->style.color(kui::Color_Id::Accent));
    if (on) kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Bold));
    const u32 r = kui::button(ui, label, {}, F::Square | F::Align_Center | F::No_Truncate);
    if (on) kui::pop_font(ui), kui::pop_color(ui);
    // Compares the whole modifier set, so Ctrl together with Shift acts as a plain click.
    if (r & I::Clicked) *mask = export_channel_click(*mask, bit, ui->io.modifiers == kui::modifier_set({kui::Modifier_Key::Ctrl}));
}

void menu_bar(kui::Context *ui, kui::Rect bar, Node_Render *node, Export_Preview_State *s) {
    begin_preview_menu_bar(ui, bar);
    const Unit gap(kui::Size_Id::Spacing_X);
    // 1.-2. Scale to Fit, rightmost, and the zoom while not fitting.
    preview_scale_controls(ui, &node->scale_to_fit, &node->display_scale_multiplier);
    // 1. The pass.
    kui::layout_cut_side(ui, true, Unit(110), gap);
    if (node->rows.empty()) {
        (void)kui::layout_take_rect(ui, true);
    } else {
        // Here the clamped index is written back, because the dropdown edits the stored value
        // itself and must start from a valid row.
        node->export_preview_idx = std::clamp<i64>(node->export_preview_idx, 0, i64(node->rows.size()) - 1);
        std::vector<std::string_view> names;
        // Views of the rows' own names, good for this call as long as the rows are not changed.
        for (const auto &row : node->rows) names.push_back(row->dst.name);
        (void)kui::dropdown(ui, "#row_selector", &node->export_preview_idx, names);
    }
    // 2. The channels, left to right.
    kui::layout_cut_side(ui, true, Unit(90), gap);
    kui::layout_split_columns(ui, 4);
    channel_toggle(ui, &s->channel_mask, "R", 1);
    channel_toggle(ui, &s->channel_mask, "G", 2);
    channel_toggle(ui, &s->channel_mask, "B", 4);
    channel_toggle(ui, &s->channel_mask, "A", 8);
    kui::pop_clip_rect(ui);
    end_preview_menu_bar(ui);
}

// The icon box with the hints over the whole body.
void hint_box(kui::Context *ui, std::string_view heading, std::span<const std::string_view> hints) {
    ui_icon_message_box(ui, "empty_export_view");
    // A layout without inset over the same area, so the hints are drawn on top of the icon box.
    kui::push_layout_inset(ui, Unit(0), Unit(0));
    ui_hint_list(ui, heading, hints);
    kui::pop_layout(ui);
}

// No Render node to preview: how to make one, or the list of the graph's own Render nodes.
void node_list(kui::Context *ui, graph::Context *graph) {
    std::vector<graph::Node *> renders;
    for (graph::Node *n : graph->nodes)
        if (graph::node_is<Node_Render>(n)) renders.push_back(n);
    if (renders.empty()) {
        const std::string_view hint = "Create a \"Render\" node and attach a Camera and Scene";
        hint_box(ui, "To enable the export preview please do the following on the node graph:", {&hint, 1});
        return;
    }
    ui_icon_message_box(ui, "empty_export_view");
    kui::push_layout_inset(ui, Unit(0), Unit(0));
    kui::push_color(ui, kui::Color_Id::Text, ui->style.color(kui::Color_Id::Text_Dim));
    kui::label_wrapped(ui, "Select an Render node to show the preview of:", kui::Font_Id::Font);
    kui::pop_color(ui);
    const Unit one[] = {Unit()};
    kui::layout_set_row(ui, one, one, true);
    kui::begin_panel(ui, "#export_nodes", 0);
    for (graph::Node *n : renders) {
        // Nodes may share a label, so the node's address keeps their buttons apart.
        kui::push_id_ptr(ui, n);
        // A node without a label of its own is listed under the label of its type.
        const std::string_view own = n->label.empty() ? std::string_view(n->info->label) : std::string_view(n->label);
        // The graph panel's own icon of the node (without the table every node had the generic one).
        const std::string icon = graph_editor::get_node_icon_name(panel_node_styles, n);
        if (kui::button(ui, own, icon, F::No_Background | F::No_Feedback) & I::Clicked) {
            // Makes the node the active one, which `export_preview_node` prefers, so its preview
            // takes the place of this list at the next lookup.
            graph->active_node_id = n->id;
            // Raises the node above the others. One already on top is left alone, so repeated
            // clicks do not run the counter up.
            if (n->z_index != graph->top_z_index) n->z_index = ++graph->top_z_index;
        }
        kui::pop_id(ui);
    }
    kui::end_panel(ui);
    kui::pop_layout(ui);
}

// Gives the frame's read up, with why as the panel says it (kept whole, or cut at a character's
// start).
void give_up_read(Export_Preview_State *s, std::string_view why) {
    // One byte of the buffer is reserved for the terminating zero, so a text of exactly the
    // buffer's size is cut as well.
    if (why.size() >= sizeof s->read_failure) {
        // Steps back while the first byte to be dropped is a UTF-8 continuation byte (binary
        // 10xxxxxx). If a two-byte character starts at cut - 1, the cut moves there and the whole
        // character is left out instead of half of it.
        usize cut = sizeof s->read_failure - 1;
        while (cut > 0 && (u8(why[cut]) & 0xC0) == 0x80) --cut;
        why = why.substr(0, cut);
    }
    // Copied before the request is disposed of, because `why` may be text that belongs to the
    // request, as when `load_frame` passes its failure reason.
    std::memcpy(s->read_failure, why.data(), why.size());
    s->read_failure[why.size()] = '\0';
    kam::dispose(s->request);
    s->request = nullptr;
}

// A frame read whole whose textures the machine cannot give: a warning, not an error (the
// export that wrote it went well), and the read given up until the file or the pass changes.
void refuse_storage(Export_Preview_State *s, const std::string &why) {
    core::log_warning("Export preview: the frame is not shown: %v", why);
    give_up_read(s, why);
    s->storage_refused = true;
}

// Reads the frame's file when the key or the pass changed, waiting for the read in this frame.
void load_frame(kui::Context *ui, Node_Render *node, Export_Preview_State *s, const Export_Tab_Services &sv,
                const std::string &path) {
    (void)ui;
    const u64 key = export_preview_reload_key(path, last_export_end_time);
    // Nothing to do while the same file and pass are loaded, or were refused for lack of memory. A
    // read that failed leaves neither state behind, so it is tried again on the next call, and a
    // file that turns up late is still found.
    if ((s->request || s->storage_refused) && key == s->cache_key && node->export_preview_idx == s->cache_row) return;
    // 1. A new read of a local file; a path elsewhere is not read (no request: the message).
    s->cache_key = key;
    // Kept beside the key because the pass also decides which layer of a file is shown, even where
    // the path is the same for two passes.
    s->cache_row = node->export_preview_idx;
    if (s->request) kam::dispose(s->request);
    s->request = nullptr;
    s->read_failure[0] = '\0';
    s->storage_refused = false;
    if (path.empty() || !export_preview_path_is_local(sv.fs, path)) return;
    static constexpr std::string_view readers[] = {"PNG", "TGA", "EXR"};
    // A file type beyond the table's end falls back to its last reader.
    const std::string_view reader = readers[std::min<usize>(usize(node->file_type), 2)];
    s->request = kam::read_file(sv.assets, path, kam::Model_Kind::IMAGE, reader, 2, kio::Cache_Policy{4096, 256});
    // 2. Wait for it; a failed read leaves no request.
    auto *image = kam::resource_image(s->request);
    if (!image) {
        // The reason is fetched while the request still exists; `give_up_read` copies it and then
        // disposes of the request.
        give_up_read(s, kam::resource_failure_reason(s->request));
        return;
    }
    const kam::Image_Layer *layer = nullptr;
    // A file with one layer is taken whatever the layer is called. With several, the layer must
    // bear the name of the previewed pass, and the last match counts.
    if (image->layers.size() == 1) layer = image->layers[0];
    else if (const nodes::Node_Render_Row *row = previewed_row(node))
        for (const kam::Image_Layer *l : image->layers)
            if (l->name == row->dst.name) layer = l;
    if (!layer) return;
    // 3. Both textures made again at the layer's size, the display one not yet converted. The
    // old ones are given back first; the new ones, the layer's bytes and an RGBA8 copy, are held
    // to what the machine can still give before they are made, and the driver is asked once
    // whether it made them. A refusal gives the read up and says why on the panel.
    s->converted_key = 0;
    // The chain structs are kept from one load to the next and just their textures are given back;
    // a struct is allocated the first time.
    for (fs::Texture_Swap_Chain **chain : {&s->source_chain, &s->display_chain}) {
        if (*chain) fs::delete_texture_chain(*chain);
        else *chain = new fs::Texture_Swap_Chain{};
    }
    // What the two textures need together: a 1024 x 1024 layer at 8 bytes a pixel takes 8 MiB, and
    // the RGBA8 copy adds 4 MiB. Widening before the products keeps large images from overflowing
    // 32 bits.
    const u64 bytes = u64(layer->pixels.size()) + u64(layer->width) * layer->height * 4;
    // An empty text means the memory can be had; otherwise it says what is lacking and becomes
    // part of the message.
    if (const std::string why = fs::graphics_memory_refusal(sv.read_machine, i64(bytes)); !why.empty()) {
        refuse_storage(s, core::format("its %v x %v pixels need %v", layer->width, layer->height, why));
        return;
    }
    (void)gl::take_out_of_memory();  // what earlier calls left, so that it cannot hide a refusal below
    if (!fs::make_texture_chain_from_kam_image_layer(*layer, s->source_chain)) {
        fs::delete_texture_chain(s->display_chain);
        return;
    }
    // The source texture must have its storage before the pixels are uploaded into it.
    fs::upload_texture_data(sv.simulator, *s->source_chain, 0, i32(layer->width), i32(layer->height), 0, layer->pixels.data());
    *s->display_chain = fs::make_texture_chain(fs::Texture_Name::External, fs::Internal_Texture_Format::RGBA8, i32(layer->width),
                                               i32(layer->height), 0, true, fs::Texture_Addressing_Mode::Clamp, false, 1);
    if (gl::take_out_of_memory()) {
        // Both are given back, since the error does not tell which of the two allocations failed.
        fs::delete_texture_chain(s->source_chain);
        fs::delete_texture_chain(s->display_chain);
        refuse_storage(s, core::format("the graphics driver could not make the storage of its %v x %v pixels "
                                       "(GL_OUT_OF_MEMORY)",
                                       layer->width, layer->height));
    }
}

// Float formats are taken to hold linear light; a format that is not listed here is treated as
// gamma compressed by `convert_frame`.
bool is_float_format(fs::Internal_Texture_Format f) {
    using T = fs::Internal_Texture_Format;
    switch (f) {
    case T::R16F: case T::RG16F: case T::RGB16F: case T::RGBA16F: case T::R32F: case T::RG32F: case T::RGB32F: case T::RGBA32F:
        return true;
    default: return false;
    }
}

// The conversion of the loaded layer into the displayed texture, when the texture does not hold
// it already.
void convert_frame(kui::Context *ui, Node_Render *node, Export_Preview_State *s, fs::Context *sim) {
    const fs::Program_Type p = fs::Program_Type::Export_Preview;
    if (!sim || fs::program_handle(*sim, p) == 0) {
        // Static, so the message is logged once per run and not on each redraw.
        static bool warned = false;
        if (!warned) core::log_warning("The export preview's conversion program is not available");
        warned = true;
        return;
    }
    const fs::Texture_Swap_Chain &src = *s->source_chain, &dst = *s->display_chain;
    const std::array<i32, 4> ch = export_preview_channels(s->channel_mask);
    const bool gamma = !is_float_format(src.internal);
    const kui::Color bg = ui->style.color(kui::Color_Id::Background);
    const bool straight = node->render.common.blend_mode == fs::Blend_Mode::Straight_Alpha;
    // Every input but the two textures, which load_frame marks as new; never 0.
    const u64 key = u64(1) << 40 | u64(s->channel_mask & 15) << 32 | u64(bg.r) << 24 | u64(bg.g) << 16 | u64(bg.b) << 8 |
                    u64(gamma) << 1 | u64(straight);
    if (key == s->converted_key) return;
    s->converted_key = key;
    // The background is an 8-bit display colour. For a gamma compressed image it is raised to 2.2,
    // so 128 becomes about 0.22; otherwise it is just scaled, to about 0.50.
    auto component = [gamma](u8 v) { return gamma ? std::pow(v / 255.0, 2.2) : v / 255.0; };
    fs::bind_texture_chain(sim, src, 0, 0);
    fs::bind_image_texture_chain(sim, dst, 0, 0, fs::Image_Access::Write_Only);
    fs::set_uniform_ivec2(sim, p, "size", i32(dst.size.w), i32(dst.size.h));
    fs::set_uniform_ivec4(sim, p, "channels", ch[0], ch[1], ch[2], ch[3]);
    fs::set_uniform_vec3(sim, p, "bg_color", f32(component(bg.r)), f32(component(bg.g)), f32(component(bg.b)));
    fs::set_uniform_bool(sim, p, "is_gamma_compressed", gamma);
    fs::set_uniform_bool(sim, p, "straight_alpha", straight);
    fs::dispatch_compute(sim, p, std::max<u32>(u32(dst.size.w), 1), std::max<u32>(u32(dst.size.h), 1), 0);
    // The toolkit samples the display texture next, and without the barrier it could fetch texels
    // from before the dispatch.
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

void draw_chain(kui::Context *ui, kui::Rect rect, const fs::Texture_Swap_Chain *chain, const f64 uv0[2], const f64 uv1[2]) {
    kui_renderer::Renderer &rr = ui->renderer;
    bool ok = false;
    // The texture has to be made known to the renderer's backend first. Without a chain, a handle
    // or a backend that can link one, `ok` stays false and nothing is drawn.
    const kui_renderer::Texture_Id texture =
        chain && chain->current_handle && rr.backend && rr.backend->texture_link
            ? rr.backend->texture_link(rr.ctx, u32(chain->current_handle), &ok)
            : 0;
    // White at full alpha leaves the image's colours as they are.
    if (ok && rect.w > 0 && rect.h > 0) kui::draw_image(ui, rect, texture, uv0, uv1, {255, 255, 255, 255});
}

// The layout of an exported image in whole pixels. The counts are at least 1 so that they can be
// divided by.
struct Sheet {
    i64 columns = 1, rows = 1;
    i32 sheet_w = 0, sheet_h = 0;  // flipbook_size
    i32 cell_w = 0, cell_h = 0;    // one frame
};

// Before any export the node has no sizes of its last one: its own stand in.
void fill_cached_sizes(Node_Render *node) {
    nodes::Node_Export2_Image_Sizes &c = node->cached_sizes;
    // All six values must be zero for the node's own sizes to be copied in; a partly filled set
    // counts as real and is kept.
    const bool all_zero = c.flipbook_col_row[0].value == 0 && c.flipbook_col_row[1].value == 0 && c.sprite_size[0].value == 0 &&
                          c.sprite_size[1].value == 0 && c.flipbook_size[0].value == 0 && c.flipbook_size[1].value == 0;
    if (all_zero) c = node->sizes;
}

Sheet sheet_of(Node_Render *node) {
    const nodes::Node_Export2_Image_Sizes &c = node->cached_sizes;
    Sheet s;
    s.columns = std::max<i64>(round_frame(c.flipbook_col_row[0]), 1);
    s.rows = std::max<i64>(round_frame(c.flipbook_col_row[1]), 1);
    s.sheet_w = i32(round_frame(c.flipbook_size[0].value)), s.sheet_h = i32(round_frame(c.flipbook_size[1].value));
    // A flipbook's cell is the sheet divided by its grid: 2048 x 1024 with 8 x 4 cells gives 256 x
    // 256. In a sequence a file holds a single frame, so the sprite size is used directly.
    if (node->export_mode == nodes::Export_Image_Mode::Flipbook) {
        s.cell_w = i32(s.sheet_w / s.columns), s.cell_h = i32(s.sheet_h / s.rows);
    } else {
        s.cell_w = i32(round_frame(c.sprite_size[0].value)), s.cell_h = i32(round_frame(c.sprite_size[1].value));
    }
    return s;
}

// The sheet with its frame numbers, the current cell and the cell under the mouse; a press
// picks a frame.
void frame_selector(kui::Context *ui, kui::Rect rect, const Sheet &sh, Export_Preview_State *s, i64 f, i64 n) {
    const u64 id = kui::get_id(ui, "#frame_selector");
    const u32 r = kui::update_interaction(ui, id, rect, 0);
    const f64 uv0[2] = {0, 0}, uv1[2] = {1, 1};
    draw_chain(ui, rect, s->display_chain, uv0, uv1);
    // Fractional cell sizes, so rounding errors do not add up across a sheet whose width is not a
    // multiple of its columns.
    const f64 cw = f64(rect.w) / f64(sh.columns), chh = f64(rect.h) / f64(sh.rows);
    // In narrower cells the numbers would not fit, so they are left out altogether.
    if (rect.w / sh.columns > R(ui, 20)) {
        kui::push_size(ui, kui::Size_Id::Padding_X, Unit(4));
        // Numbers stop at the frame count or at the last cell, whichever comes first, so unused
        // cells stay blank.
        const i64 last = std::min(n, sh.columns * sh.rows);
        for (i64 i = 0; i < last; ++i) {
            // The row index plus one gives the cell's lower edge; the text box sits 16 units above
            // it.
            const i32 x = rect.x + i32(f64(i % sh.columns) * cw), y = rect.y + i32(f64(i / sh.columns + 1) * chh) - R(ui, 16);
            (void)kui::draw_text_in_rect(ui, {x, y, i32(cw), R(ui, 16)}, core::format("%v", i), ui->style.color(kui::Color_Id::Text),
                                         kui::Font_Id::Font_Small_Bold, F::Align_Right);
        }
        kui::pop_size(ui);
    }
    const bool hovered = ui->hover_id == id;
    kui::Color text = ui->style.color(kui::Color_Id::Text);
    kui::Color outline = text;
    // Without the mouse over the sheet the marker is dimmed to 30 percent, and its fill has a
    // fifth of the outline's alpha in either case.
    outline.a = u8(hovered ? text.a : text.a * 0.3);
    kui::Color fill = outline;
    fill.a = u8(outline.a * 0.2);
    // Frames run left to right, then down: with 8 columns, frame 10 lies in column 2 of row 1.
    const kui::Rect cur{rect.x + i32(f64(f % sh.columns) * cw), rect.y + i32(f64(f / sh.columns) * chh), i32(cw), i32(chh)};
    kui::draw_rect(ui, cur, fill);
    kui::draw_rect_outline(ui, cur, outline);
    if (hovered) {
        // At least one pixel, since the mouse position is divided by these below.
        const i32 icw = std::max(i32(cw), 1), ich = std::max(i32(chh), 1);
        const i64 col = std::clamp<i64>((ui->io.mouse_pos[0] - rect.x) / icw, 0, sh.columns - 1);
        const i64 row = std::clamp<i64>((ui->io.mouse_pos[1] - rect.y) / ich, 0, sh.rows - 1);
        kui::Color accent = ui->style.color(kui::Color_Id::Accent);
        const kui::Rect under{rect.x + i32(col) * icw, rect.y + i32(row) * ich, icw, ich};
        kui::Color a2 = accent;
        a2.a = u8(accent.a * 0.2);
        kui::draw_rect(ui, under, a2);
        kui::draw_rect_outline(ui, under, accent);
        // The sheet can reach beyond the visible part of the panel, so the mouse must also be
        // within the current clip rectangle.
        const bool inside = rect.contains(ui->io.mouse_pos[0], ui->io.mouse_pos[1]) &&
                            (ui->clip_stack.empty() || ui->clip_stack.back().contains(ui->io.mouse_pos[0], ui->io.mouse_pos[1]));
        // Tests for held instead of clicked, so dragging over the sheet goes on picking frames.
        if ((r & I::Held) && inside) s->frame = col + sh.columns * row;
    }
}

void preview_area(kui::Context *ui, Node_Render *node, Export_Preview_State *s, const Export_Tab_Services &sv, bool exporting,
                  i64 n) {
    kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Small));
    // The stored frame may lie past the end after the frame count has dropped. This local value is
    // clamped for drawing while `s->frame` stays as it is; with no frames it is 0.
    const i64 f = std::clamp<i64>(s->frame, 0, std::max<i64>(n - 1, 0));
    // The content padding is replaced just for the opening of the panel and restored right after
    // it.
    kui::push_size(ui, kui::Size_Id::Content_Padding_X, Unit(kui::Size_Id::Padding_X));
    kui::push_size(ui, kui::Size_Id::Content_Padding_Y, Unit(kui::Size_Id::Padding_Y));
    kui::begin_panel(ui, "#export_preview_panel", 0);
    kui::pop_size(ui);
    kui::pop_size(ui);
    const Unit height[] = {Unit(kui::Size_Id::Height)};
    const Unit whole[] = {Unit()};
    // While an export runs no file is read, since the files may be half written.
    if (exporting) {
        kui::layout_set_row(ui, whole, height, true);
        kui::label(ui, "Waiting for export to finish...", "attention_small");
    } else {
        // With no frames the path is empty; `load_frame` then makes no request and the message
        // below is shown.
        const std::string path = n >= 1 ? export_preview_filename(node, f, sv.names) : std::string();
        load_frame(ui, node, s, sv, path);
        // A request alone is not enough: the conversion writes into the display texture, which
        // must have its storage.
        const bool ready = s->request && s->source_chain && s->display_chain && s->display_chain->current_handle;
        if (ready) convert_frame(ui, node, s, sv.simulator);
        if (!s->request) {
            kui::layout_set_row(ui, whole, height, true);
            kui::label(ui, core::format(" Could not load image file '%v'", export_preview_file_name(sv.fs, path)), "attention_small");
            // Why, whole (memory the machine could not give reads as such, not as a damaged file).
            if (const std::string_view why = s->read_failure; !why.empty()) {
                kui::layout_set_row(ui, whole, height, true);
                kui::label_wrapped(ui, why, kui::Font_Id::Font);
            }
        } else {
            const Sheet sh = sheet_of(node);
            kui::layout_set_row(ui, whole, whole, true);
            if (node->export_mode == nodes::Export_Image_Mode::Sequence) {
                // The fitted rectangle becomes the layout, and taking it whole below yields the
                // place to draw.
                kui::layout_push_rect(ui, fit_preview_rect(kui::layout_take_rect(ui, true), sh.cell_w, sh.cell_h, node->scale_to_fit,
                                                           node->display_scale_multiplier));
                const f64 uv0[2] = {0, 0}, uv1[2] = {1, 1};
                draw_chain(ui, kui::layout_take_rect(ui, true), s->display_chain, uv0, uv1);
            } else {
                kui::splitter(ui, "#frame_preview_split", 0.5, false, nullptr, false);
                const i32 half = ui->style.size(kui::Size_Id::Padding_X) / 2;
                // Taken in this order, the left half of the split comes first; half the gap is
                // then removed from either side of the divider.
                kui::Rect left = kui::layout_take_rect(ui, true), right = kui::layout_take_rect(ui, true);
                left.w -= half;
                right.x += half, right.w -= half;
                const kui::Rect sheet = fit_preview_rect(left, sh.sheet_w, sh.sheet_h, node->scale_to_fit, node->display_scale_multiplier);
                frame_selector(ui, sheet, sh, s, f, n);
                const kui::Rect one = fit_preview_rect(right, sh.cell_w, sh.cell_h, node->scale_to_fit, node->display_scale_multiplier);
                const f64 col = f64(f % sh.columns), row = f64(f / sh.columns);
                // The part of the sheet that holds the frame, as fractions: frame 10 of an 8 x 4
                // sheet spans (0.25, 0.25) to (0.375, 0.5).
                const f64 uv0[2] = {col / f64(sh.columns), row / f64(sh.rows)};
                const f64 uv1[2] = {(col + 1) / f64(sh.columns), (row + 1) / f64(sh.rows)};
                draw_chain(ui, one, s->display_chain, uv0, uv1);
            }
        }
    }
    kui::end_panel(ui);
    kui::pop_font(ui);
}

void time_ruler(kui::Context *ui, kui::Rect cell, Export_Preview_State *s, i64 n) {
    kui::push_id(ui, "#export_preview_timeruler");
    const u64 main_id = kui::get_id(ui, "#main");
    const u32 r = kui::update_interaction(ui, main_id, cell, 0);
    kui::draw_rect_rounded(ui, cell, ui->style.color(kui::Color_Id::Widget), ui->style.size(kui::Size_Id::Corner_Radius),
                           kui_renderer::all_corners);
    const f64 scale = ui->style.scale;
    const i32 P = R(ui, 6);
    // Frame 0 and the last frame lie a margin inside the cell, so their labels and the playhead
    // have room at both ends.
    const i32 x0 = cell.x + 2 * P, W = cell.w - 4 * P;
    // Distance between frames in real pixels, with the last frame on the right end: 400 pixels and
    // 101 frames give 4.
    const f64 step = std::max(f64(W) / f64(n - 1), 0.001);
    // The same density with the interface's scale taken out, used to choose labels and ticks, so
    // the ruler is divided alike on screens of different scale.
    const f64 ppf = std::max(f64(W) / scale / f64(std::max<i64>(n, 1)), 0.001);
    const i64 interval = export_ruler_label_interval(ppf), k = i64(ppf);
    // Ends at the right edge or after the last frame, whichever is reached first.
    for (i64 i = 0; f64(x0) + f64(i) * step <= f64(x0 + W) && i < std::max<i64>(n, 1); ++i) {
        const i32 x = i32(f64(x0) + f64(i) * step);
        if (i % interval == 0) {
            (void)kui::draw_text_in_rect(ui, {x - R(ui, 1) / 2 - 200, cell.y, 400, cell.h}, core::format("%v", i),
                                         ui->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font_Small, F::Align_Center | F::No_Truncate);
        } else if (export_ruler_tick(i, k)) {
            kui::draw_rect(ui, {x, cell.y + (cell.h - R(ui, 4)) / 2, R(ui, 1), R(ui, 4)}, ui->style.color(kui::Color_Id::Dimmer));
        }
    }
    // Nine units wide and centred on the frame. It starts 4 units above the cell's lower edge and
    // reaches 8 below it.
    const kui::Rect head{x0 + i32(step * f64(s->frame)) - R(ui, 5), cell.y + cell.h - R(ui, 4), R(ui, 9), R(ui, 12)};
    // The playhead has an id of its own because it reaches out of the cell, where the ruler's own
    // area would not catch a press.
    const u64 head_id = kui::get_id(ui, "#playhead");
    (void)kui::update_interaction(ui, head_id, head, 0);
    kui::draw_icon_with_state(ui, head, "scrubber", kui::Icon_State::Normal);
    // Dragging either the ruler or the playhead sets the frame from the mouse.
    if (ui->active_id == main_id || ui->active_id == head_id || (r & I::Held)) {
        s->frame = export_ruler_frame_at(ui->io.mouse_pos[0], x0, W, n);
        // Playback pauses while the mouse drags, or the clock would pull the frame away from it.
        // The flag records that it had been running, and the branch below resumes it on release; a
        // preview that was paused before stays paused.
        if (s->playing) {
            s->playing = false;
            s->resume_after_scrub = true;
        }
    } else if (s->resume_after_scrub) {
        s->playing = true;
        s->resume_after_scrub = false;
    }
    kui::pop_id(ui);
}

void playback_strip(kui::Context *ui, kui::Rect strip, Export_Preview_State *s, i64 n) {
    const i32 c = ui->style.size(kui::Size_Id::Content_Padding_X), p = ui->style.size(kui::Size_Id::Padding_Y);
    kui::layout_push_rect(ui, strip);
    kui::push_layout_inset(ui, Unit(c), Unit(p));
    // Five columns in the order of the parts numbered below: buttons, toggles, frame box, ruler
    // and rate.
    const Unit widths[] = {Unit(126), Unit(51), Unit(46), Unit(0), Unit(56)};
    const Unit whole[] = {Unit()};
    kui::layout_set_row(ui, widths, whole, true);
    const u64 button_flags = F::Square | F::Hand_Cursor;
    // 1. The five buttons.
    kui::layout_split_columns(ui, 5);
    struct Button {
        std::string_view id, icon, command, tooltip;
    };
    // The entry without a command is the play button; the loop recognises it by that and toggles
    // `playing` directly. The others carry names that `take_export_command` looks for, so their
    // effect is defined in one place, `apply_export_preview_command`.
    const Button buttons[] = {
        {"##start", "timeline_start", "first-export-frame", "Go To Start"},
        {"##backward", "timeline_backward", "previous-export-frame", "Previous Frame"},
        {"##play/pause", s->playing ? "pause_timeline" : "play_timeline", {}, {}},
        {"##forward", "timeline_forward", "next-export-frame", "Next Frame"},
        {"##end", "timeline_end", "last-export-frame", "Go To End"},
    };
    for (const Button &b : buttons) {
        const bool play = b.command.empty();
        if (kui::button(ui, b.id, b.icon, button_flags | (play ? 0 : F::Align_Center)) & I::Clicked) {
            if (play) s->playing = !s->playing;
            else kui::perform_shortcut(ui, b.command);
        }
        // The tooltip names what a click does now, as the icon shows it.
        if (play) kui::command_tooltip(ui, "pause", s->playing ? "Pause" : "Play");
        else kui::tooltip(ui, b.tooltip);
    }
    kui::pop_clip_rect(ui);
    // 2. Loop and skip.
    kui::layout_split_columns(ui, 2);
    (void)kui::toggle_icon_button(ui, "##toggle_loop", &s->loop, "loop_timeline", "loop_timeline_active", button_flags);
    kui::tooltip(ui, "Toggle Loop");
    (void)kui::toggle_icon_button(ui, "##toggle_skip_frames", &s->skip_frames, "timeline_skip_frames", "timeline_skip_frames_active",
                                  button_flags);
    kui::tooltip(ui, "Frames will be skipped if they can't be loaded fast enough to maintain realtime playback");
    kui::pop_clip_rect(ui);
    // 3. The frame box.
    kui::i128 v = s->frame;
    // The upper limit is held at 0 when there are no frames, which keeps the range valid.
    const kui::i128 lo = 0, hi = std::max<i64>(n - 1, 0);
    // Shown as "12 f"; the unit may be left out when typing.
    static char frame_unit[] = "f";
    if (kui::number_textbox_raw_int(ui, "#current_frame", &v, &lo, &hi, format_integer_value, parse_integer_value, frame_unit, 0) &
        I::Changed)
        s->frame = i64(v);
    // 4. The ruler.
    time_ruler(ui, kui::layout_take_rect(ui, true), s, n);
    // 5. The rate.
    (void)kui::number_field(ui, "#fps", &s->fps, 1, 999, kui_string_conversion::runtime_format_converter("%.0f", "fps"));
    kui::pop_layout(ui);
}

Export_Preview_Command take_export_command(kui::Context *ui) {
    using C = Export_Preview_Command;
    static constexpr std::pair<std::string_view, C> commands[] = {
        {"pause", C::Pause}, {"previous-export-frame", C::Previous}, {"next-export-frame", C::Next},
        {"reset", C::Reset}, {"first-export-frame", C::First},       {"last-export-frame", C::Last},
    };
    // Returns at the first command found, so one call carries out one command at most; the table's
    // order decides between two.
    for (const auto &[name, command] : commands)
        if (kui::take_command(ui, name)) return command;
    return C::None;
}

}  // namespace

// Finds the node and then shows one of four things: the graph's errors, the list of nodes, the
// missing steps or the preview. For the preview the order matters: the sizes are filled and the
// clock is advanced first, the image is drawn, then commands are applied, and the strip comes last
// so that it shows the frame they chose.
void ui_export(kui::Context *ui, kui::Rect menu_bar_rect, Export_Preview_State *s, const Export_Tab_Services &sv) {
    kui::push_id(ui, "#export_preview");
    Project *project = app.project;
    graph::Context *graph = project ? project->graph : nullptr;
    Node_Render *node = export_preview_node(graph);
    const kui::Rect body = kui::layout_take_rect(ui, true);
    const i32 none[2] = {0, 0};
    kui::push_layout(ui, body, none);
    const Unit whole[] = {Unit()};
    kui::layout_set_row(ui, whole, whole, true);
    if (ui_graph_errors(ui)) {
        // A graph that cannot simulate shows its steps in place of the tab.
    } else if (!node) {
        if (graph) node_list(ui, graph);
    } else {
        // Drawn before the steps are checked, so the pass can be changed even while steps are
        // missing.
        menu_bar(ui, menu_bar_rect, node, s);
        // The file of frame 0 stands for the whole export; a later frame that is missing is
        // reported by the preview itself.
        const std::string first = export_preview_filename(node, 0, sv.names);
        const std::vector<std::string> steps = export_preview_steps(node, export_preview_file_exists(sv.fs, first));
        if (!steps.empty()) {
            // These views point into `steps`, which has to outlive the call below.
            std::vector<std::string_view> views(steps.begin(), steps.end());
            hint_box(ui, "To enable the export preview please do the following actions:", views);
        } else {
            // Without an export state nothing is taken to be exporting.
            const bool exporting = sv.export_state && sv.export_state->exporting;
            fill_cached_sizes(node);
            const i64 n = export_preview_frame_count(node);
            // While playing, each redraw asks for the next one; otherwise the clock would stand
            // still until some input arrived.
            if (advance_export_preview_clock(s, exporting, ui->current_time, n)) config.frame_requested = true;
            // The wheel zooms over the whole body, fitted or not.
            const i32 mx = ui->io.mouse_pos[0], my = ui->io.mouse_pos[1];
            // The wheel counts when this window is the one hovered and the mouse is in the visible
            // part of the body. A scroll value of 20 multiplies the zoom by 1.1, so 100 percent
            // becomes 110, held within 0.1 to 500.
            if (ui->hover_window && !ui->window_stack.empty() && ui->window_stack.back() == ui->hover_window && body.contains(mx, my) &&
                (ui->clip_stack.empty() || ui->clip_stack.back().contains(mx, my)) && ui->io.scroll_steps[1] != 0)
                node->display_scale_multiplier =
                    std::clamp(node->display_scale_multiplier * (ui->io.scroll_steps[1] * 0.005 + 1), 0.1, 500.0);
            // A transparent divider colour hides the line of the splitter between preview and
            // strip.
            kui::push_color(ui, kui::Color_Id::Divider, kui::Color{0, 0, 0, 0});
            kui::splitter(ui, "#main_line_timeline_split", 50, true, nullptr, true);
            kui::pop_color(ui);
            // The split hands out the preview's part first and the strip's second.
            const kui::Rect area = kui::layout_take_rect(ui, true), strip = kui::layout_take_rect(ui, true);
            kui::layout_push_rect(ui, area);
            preview_area(ui, node, s, sv, exporting, n);
            apply_export_preview_command(s, take_export_command(ui), n);
            playback_strip(ui, strip, s, n);
        }
    }
    kui::pop_layout(ui);
    kui::pop_id(ui);
}

}  // namespace main
