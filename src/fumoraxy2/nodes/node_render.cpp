// The Render node type: its record and pins, its rows and channel links, frame counts,
// render-settings names, layout and metadata.
#include "fumoraxy2/nodes/nodes_internal.h"

#include "core/format.h"
#include "core/log.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>

namespace nodes {

namespace {

// Keeps the rows of an image export and the channel links between them, and derives frame counts,
// export checks, parameter lists and metadata from them. Links are raw pointers between channels
// inside heap-allocated rows and are held on both ends, so changes to them go through
// node_render_link_channels and node_render_unlink_channel. Init builds two default rows, update
// drops links that no longer fit the channel counts, and get_parameters lists what each tab shows.
// Write_metadata flattens rows and links into entries, and read_metadata rebuilds them, creating
// the rows before the links because a link may name a later row.
const graph::Type_Id render_camera_types[] = {graph::type_id<Node_Camera>()};
const graph::Type_Id render_scene_types[] = {graph::type_id<Node_Scene>()};

Pin_Info render_inputs[] = {
    {.label = "Camera", .description = "Represents camera data.", .singleton = true, .compatible_types = render_camera_types},
    {.label = "Scene", .description = "Represents scene data.", .singleton = true, .compatible_types = render_scene_types},
};

// node_render_get_parameters compares its tab argument with these same strings, so a label changed
// here must change there too, or the tab comes up empty.
constexpr std::string_view render_tabs[] = {"Render Passes", "Export", "Render Settings"};

}  // namespace

// The vtable connects the procedures below to the node type; tabs holds the names that
// get_parameters is written to answer.
Node_Info node_render_info = {
    .base = {.label = "Render",
             .vtable = {.init = node_render_init,
                        .update = node_render_update,
                        .get_parameters = node_render_get_parameters,
                        .read_metadata = node_render_read_metadata,
                        .write_metadata = node_render_write_metadata},
             .description = "Used to set render settings and export to image files",
             .tabs = render_tabs,
             .exporter = true},
    .parameters = node_render_parameters,
    .input_pins = render_inputs,
};

// --- rows and links ---

namespace {

// Removes the first occurrence of x, moving the last element into its place.
void remove_first(std::vector<Node_Render_Channel *> *links, Node_Render_Channel *x) {
    // Having no such link is no error. Filling the gap with the last element means that the order
    // of a channel's links carries no meaning and can change with a removal.
    auto it = std::find(links->begin(), links->end(), x);
    if (it == links->end()) return;
    *it = links->back();
    links->pop_back();
}

// These two types take their setting names from the fixed lists in
// node_render_render_parameter_names, not from the table of capture types.
bool is_six_point(fs::Capture_Type t) { return t == fs::Capture_Type::Sixpoint_TLR || t == fs::Capture_Type::Sixpoint_BBF; }

// The row index of a row of the node, or -1.
i64 row_index(const Node_Render *r, const Node_Render_Row *row) {
    for (usize i = 0; i < r->rows.size(); i++)
        if (r->rows[i].get() == row) return static_cast<i64>(i);
    return -1;
}

// Unlinks the channels at `from` and beyond.
void unlink_from(Node_Render_Channel (&channels)[4], i64 from) {
    // A negative start counts as 0 and a start of 4 or more does nothing. With from = 3 the fourth
    // channel alone loses its links.
    for (i64 k = std::max<i64>(from, 0); k < 4; k++) node_render_unlink_channel(&channels[k]);
}

}  // namespace

// Works for a source and a destination alike, since both ends hold a list. Each pass removes one
// entry here and its counterpart on the other channel, so the loop ends with an empty list and no
// pointer left behind to this channel.
void node_render_unlink_channel(Node_Render_Channel *channel) {
    while (!channel->links.empty()) {
        Node_Render_Channel *x = channel->links.back();
        remove_first(&channel->links, x);
        remove_first(&x->links, channel);
    }
}

// A source may feed many destinations, while a destination ends up with exactly one source.
void node_render_link_channels(Node_Render_Channel *source, Node_Render_Channel *destination) {
    source->links.push_back(destination);
    // Must run before the destination records its new source, or that source would be stripped as
    // well. Linking a pair that is already linked leaves one link: the source briefly lists the
    // destination twice, and this call takes one of the two away.
    node_render_unlink_channel(destination);
    destination->links.push_back(source);
}

Node_Render_Row *node_render_add_row(graph::Node *node, fs::Capture_Type type, bool at_front) {
    Node_Render *r = graph::node_cast<Node_Render>(node);
    const Capture_Type_Info *info = get_capture_type_info(type);
    // The table entry supplies the name and the channel count below, so a type outside the
    // enumeration cannot make a row.
    CORE_ASSERT(info, "node_render_add_row: no such capture type");
    auto row = std::make_unique<Node_Render_Row>();
    row->src.type = type;
    row->dst.name = std::string(info->destination_name);
    // A new row's output has no alpha channel, even for four-channel captures.
    row->dst.channel_count = std::min<i64>(info->channel_count, 3);
    // Channel i feeds channel i. A four-channel capture gets links for channels 0 to 2, and its
    // fourth source channel starts out unlinked.
    for (i64 i = 0; i < row->dst.channel_count; i++) node_render_link_channels(&row->src.channels[i], &row->dst.channels[i]);
    // The new row is not in the list yet, so the search sees just the earlier rows. With no colour
    // row among them hdr keeps its default of false.
    if (info->color)
        for (const auto &other : r->rows)
            if (const Capture_Type_Info *o = get_capture_type_info(other->src.type); o && o->color)
                row->src.hdr = other->src.hdr;  // the last colour row decides
    // Taken before the move, which leaves row null. The move hands over the pointer and not the
    // row itself, so the channel addresses stored in links stay valid, as does the returned
    // pointer until the row is removed.
    Node_Render_Row *out = row.get();
    if (at_front) r->rows.insert(r->rows.begin(), std::move(row));
    else r->rows.push_back(std::move(row));
    return out;
}

void node_render_remove_row(graph::Node *node, Node_Render_Row *row) {
    Node_Render *r = graph::node_cast<Node_Render>(node);
    const i64 i = row_index(r, row);
    CORE_ASSERT(i >= 0, "node_render_remove_row: the row is not one of the node's");
    // The row is kept alive past the erase because other rows may still point at its channels. It
    // is destroyed on return, after both sides have been unlinked.
    std::unique_ptr<Node_Render_Row> owned = std::move(r->rows[static_cast<usize>(i)]);
    r->rows.erase(r->rows.begin() + i);
    unlink_from(owned->src.channels, 0);
    unlink_from(owned->dst.channels, 0);
    // The preview index is reset whichever row went: with three rows left it becomes 2, with one
    // or none it becomes 0.
    r->export_preview_idx = std::max<i64>(static_cast<i64>(r->rows.size()) - 1, 0);
}

// Finds the channel by address: each row is tested for whether the pointer falls in its source
// array or its destination array. The result does not tell which of the two matched, so the caller
// has to know which side it passed.
void node_render_channel_to_indices(graph::Node *node, const Node_Render_Channel *channel, i64 *row, i64 *index) {
    Node_Render *r = graph::node_cast<Node_Render>(node);
    for (usize i = 0; i < r->rows.size(); i++) {
        for (const Node_Render_Channel *channels : {r->rows[i]->src.channels, r->rows[i]->dst.channels}) {
            if (channel >= channels && channel < channels + 4) {
                *row = static_cast<i64>(i);
                *index = channel - channels;
                return;
            }
        }
    }
    core::panic("Fatal error", core::format("channel (0x%x) is not contained in node (0x%x)",
                                            reinterpret_cast<uintptr_t>(channel), reinterpret_cast<uintptr_t>(node)));
}

// The mode decides whether the page size matters. In Sequence mode the rounded setting is returned
// as it is, even when it is not a number, and use_cached_sizes has no effect.
f64 node_render_get_num_frames(graph::Node *node, bool use_cached_sizes) {
    Node_Render *r = graph::node_cast<Node_Render>(node);
    f64 n = std::round(r->unbounded_num_frames.value);
    if (r->export_mode == Export_Image_Mode::Flipbook) {
        const Integer2 &cr = (use_cached_sizes ? r->cached_sizes : r->sizes).flipbook_col_row;
        const f64 cells = std::round(cr[0].value) * std::round(cr[1].value);
        // With 8 columns and 8 rows there are 64 cells: 100 frames become 64, and 10 stay 10. With
        // cached sizes the answer is 64 in both cases. An unset count (NaN) also fills the page,
        // and needs its own test because NaN > cells is false.
        if (use_cached_sizes || std::isnan(n) || n > cells) n = cells;
    }
    return std::round(n);
}

// Compares the limited count with the requested one. A NaN request makes the comparison false, so
// it is not reported as truncated.
bool node_render_flipbook_truncated(graph::Node *node) {
    const Node_Render *r = graph::node_cast<Node_Render>(node);
    return r->export_mode == Export_Image_Mode::Flipbook &&
           node_render_get_num_frames(node, false) < std::round(r->unbounded_num_frames.value);
}

// Looks at all four destination channels whatever channel_count says; links past that count go
// away in node_render_update.
bool node_render_row_is_written(const Node_Render_Row &row) {
    for (const Node_Render_Channel &c : row.dst.channels)
        if (!c.links.empty()) return true;
    return false;
}

// Stops at the first problem, in row order, and puts it in reason; on success reason is emptied.
// Rows whose destination has no links are skipped, so their names may be empty or repeated.
bool node_render_can_export_with_reason(const Node_Render *render, std::string *reason) {
    // exr_type counts only while the file type is EXR, so a multi-layer choice left over from
    // before a switch to another file type does not relax the name rules.
    const bool multi = render->file_type == Exported_Image_File_Type::Exr &&
                       (render->exr_type == EXR_Type::Multi_Layer || render->exr_type == EXR_Type::Multi_Part);
    std::set<std::string, std::less<>> names;
    i64 connected = 0;
    for (const auto &row : render->rows) {
        if (!node_render_row_is_written(*row)) continue;
        if (!multi) {
            if (names.contains(row->dst.name)) {
                *reason = core::format("Duplicate destination name: %v", row->dst.name);
                return false;
            }
            if (row->dst.name.empty()) {
                *reason = "Connected destination with no name set";
                return false;
            }
        }
        names.insert(row->dst.name);
        connected += 1;
    }
    if (connected == 0) {
        *reason = "No destination mappings";
        return false;
    }
    // Without a name placeholder, two destinations would resolve to the same file name. One
    // destination may use a fixed name, and a multi-layer or multi-part EXR keeps its destinations
    // in one file.
    if (connected >= 2 && !multi && render->filename.find("$(name)") == std::string::npos &&
        render->filename.find("$(safename)") == std::string::npos) {
        *reason = "Multiple destinations with no $(name) or $(safename) in filename";
        return false;
    }
    reason->clear();
    return true;
}

// The strings returned are views of literals or of the capture type table, not of the node, so
// changing the node does not invalidate them.
std::vector<std::string_view> node_render_render_parameter_names(graph::Node *node, fs::Capture_Type type,
                                                                 bool include_common) {
    Node_Render *r = graph::node_cast<Node_Render>(node);
    std::vector<std::string_view> out;
    if (!is_six_point(type)) {
        if (const Capture_Type_Info *info = get_capture_type_info(type))
            out.assign(info->render_settings.begin(), info->render_settings.end());
        return out;
    }
    // include_common lets a caller listing both six-point types name the shared settings once, by
    // passing true for the first type and false for the second.
    if (include_common)
        out = {"render.six_point.six_points_world_space", "render.six_point.six_points_black_background",
               "render.six_point.six_points_density_boost", "render.six_point.six_points_exposure",
               "render.six_point.six_points_gamma", "render.six_point.six_points_blacks",
               "render.six_point.six_points_whites", "render.six_point.six_points_per_direction_params"};
    // Per-direction mode replaces the single attenuation setting with three for each type: up, lt
    // and rg for Sixpoint_TLR, dn, bk and fr for Sixpoint_BBF. With the mode off and
    // include_common false the list stays empty.
    if (r->render.six_point.six_points_per_direction_params) {
        if (type == fs::Capture_Type::Sixpoint_TLR)
            out.insert(out.end(), {"render.six_point.six_points_global_att_pc_up", "render.six_point.six_points_global_att_pc_lt",
                                   "render.six_point.six_points_global_att_pc_rg"});
        else
            out.insert(out.end(), {"render.six_point.six_points_global_att_pc_dn", "render.six_point.six_points_global_att_pc_bk",
                                   "render.six_point.six_points_global_att_pc_fr"});
    } else if (include_common) {
        out.push_back("render.six_point.six_points_global_att_pc");
    }
    return out;
}

// --- procedures ---

void node_render_init(graph::Node *node) {
    Node_Render *r = graph::node_cast<Node_Render>(node);
    r->display_scale_multiplier = 100.0;
    Node_Render_Row *all = node_render_add_row(node, fs::Capture_Type::Render_All, false);
    // Adding the row gave it at most three channels. The count has to be 4 for the alpha link made
    // below to survive, since node_render_update unlinks destination channels at or past the
    // count.
    all->dst.channel_count = 4;
    Node_Render_Row *alpha = node_render_add_row(node, fs::Capture_Type::Alpha, false);
    // The full render's colour with the alpha capture's alpha.
    node_render_unlink_channel(&alpha->src.channels[0]);
    // The result crosses rows: source channel 0 of row 1 feeds destination channel 3 of row 0. The
    // capture's first channel no longer feeds its own row's destination.
    node_render_link_channels(&alpha->src.channels[0], &all->dst.channels[3]);
}

// Changing a row's capture type or channel count leaves its links as they were; this is where the
// ones that no longer fit are dropped, on both ends.
void node_render_update(graph::Node *node) {
    Node_Render *r = graph::node_cast<Node_Render>(node);
    for (const auto &row : r->rows) {
        const Capture_Type_Info *info = get_capture_type_info(row->src.type);
        // A type without a table entry counts as having no channels, so its source loses all its
        // links.
        const i64 count = info ? info->channel_count : 0;
        if (count < 4) unlink_from(row->src.channels, count);
        // A destination cut from four channels to three loses the link into channel 3, and the
        // source that fed it forgets it too.
        unlink_from(row->dst.channels, row->dst.channel_count);
    }
}

bool render_aspect_differs(const Node_Render &r, const graph::Image_Dimensions &camera_resolution) {
    const f64 camera = camera_resolution[0].value / camera_resolution[1].value;
    f64 aspect;
    if (r.export_mode == Export_Image_Mode::Sequence) {
        aspect = r.sizes.sprite_size[0].value / r.sizes.sprite_size[1].value;
    } else {
        // The page is divided into cells first: a 2048 by 1024 page with 8 columns and 8 rows has
        // cells of 256 by 128, an aspect of 2.0. Against a 1920 by 1080 camera (about 1.78) that
        // differs.
        const f64 w = r.sizes.flipbook_size[0].value / r.sizes.flipbook_col_row[0].value;
        const f64 h = r.sizes.flipbook_size[1].value / r.sizes.flipbook_col_row[1].value;
        aspect = w / h;
    }
    // Written as a negated "less than" so that a NaN aspect, as from sizes of 0 by 0, counts as
    // differing; a plain ">= 0.01" would let it pass as a match.
    return !(std::fabs(aspect - camera) < 0.01);
}

namespace {


}  // namespace

// Appends to res and leaves what is there; an unknown tab adds nothing. Entries are parameter
// names or start with "#"; an "#attention" entry carries the parameter name followed by a message,
// and takes the place of the plain name.
void node_render_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Render *r = graph::node_cast<Node_Render>(node);
    if (tab == "Render Passes") {
        res->emplace_back("#capture_types");
    } else if (tab == "Export") {
        res->emplace_back("export_mode");
        Node_Camera *camera = find_connected_node<Node_Camera>(node, Direction::Inputs);
        const bool flipbook = r->export_mode == Export_Image_Mode::Flipbook;
        const std::string_view size_row = flipbook ? "sizes.flipbook_size" : "sizes.sprite_size";
        // Without a connected camera there is nothing to compare with, so the size is listed
        // plainly.
        if (camera && render_aspect_differs(*r, camera->display_resolution))
            res->push_back(core::format("#attention %s %s's aspect ratio does not match Render node's aspect ratio",
                                        size_row, display_label(&camera->node)));
        else res->emplace_back(size_row);
        if (flipbook) append_all(res, {"sizes.flipbook_col_row", "#flipbook_col_row"});
        append_all(res, {"#space", "first_frame"});
        if (node_render_flipbook_truncated(node))
            res->emplace_back("#attention unbounded_num_frames The number of frames exceeds the maximum number of frames "
                              "and will be truncated -- increase the rows or columns to fix this instead of the number "
                              "of frames");
        else res->emplace_back("unbounded_num_frames");
        append_all(res, {"stride_frames", "numbering_offset", "absolute_frames", "#space", "#filepath", "#export_now"});
    } else if (tab == "Render Settings") {
        res->emplace_back("render.common.blend_mode");
        if (r->render.common.blend_mode == fs::Blend_Mode::Straight_Alpha) res->emplace_back("render.common.emissive_alpha_mode");
        append_all(res, {"render.common.invert_render_alpha", "render.common.shapes_rendering",
                         "render.common.shapes_masking", "render.common.invert_shapes_alpha",
                         "render.common.volume_occludes_particles", "render.common.particles_occlude_volume",
                         "render.common.render_volume", "render.common.render_particles"});
        // Marking types first lists each capture type once, however many rows use it, and in the
        // order of the enumeration, not of the rows.
        bool used[CAPTURE_TYPE_COUNT] = {};
        for (const auto &row : r->rows)
            if (static_cast<usize>(row->src.type) < CAPTURE_TYPE_COUNT) used[static_cast<usize>(row->src.type)] = true;
        bool six_point_seen = false;
        for (usize t = 0; t < CAPTURE_TYPE_COUNT; t++) {
            if (!used[t]) continue;
            const auto type = static_cast<fs::Capture_Type>(t);
            // The first six-point type found brings the shared settings; a second one adds just
            // its own directions.
            const std::vector<std::string_view> names = node_render_render_parameter_names(node, type, !six_point_seen);
            if (is_six_point(type)) six_point_seen = true;
            // Skipped before the spacer is added, so a type with no settings leaves no empty gap.
            // This happens for the second six-point type when per-direction mode is off.
            if (names.empty()) continue;
            res->emplace_back("#space");
            for (std::string_view n : names) res->emplace_back(n);
        }
    }
}

// --- metadata ---

namespace {

// The order must match the values array in node_render_write_metadata, which is paired with these
// keys by index. The reader looks fields up by these same names.
constexpr std::string_view ROW_FIELD_KEYS[] = {"active", "src.type", "src.hdr", "dst.name", "dst.channel_count",
                                               "src.background_color"};
constexpr std::string_view CHANNEL_LINKS_KEY = "channel_links";

// Records are copied as raw memory in both directions with no byte swapping, so the machine's byte
// order is the file's.
static_assert(std::endian::native == std::endian::little, "the link records are written as the machine's i64");

}  // namespace

// Entries point into the node: keys into metadata_keys, links into metadata_channel_links,
// destination names into the rows. Those must stay unchanged while the entries are in use, and the
// next call replaces the first two.
void node_render_write_metadata(graph::Node *node, graph::Metadata_Handler *handler) {
    Node_Render *r = graph::node_cast<Node_Render>(node);
    r->metadata_keys.clear();
    for (usize i = 0; i < r->rows.size(); i++) {
        const Node_Render_Row &row = *r->rows[i];
        // The leading true is the row's presence mark: the reader tests whether "active" exists,
        // not its value.
        const graph::Metadata_Entry_Value values[] = {
            true,
            static_cast<i64>(row.src.type),
            row.src.hdr,
            std::string_view(row.dst.name),
            row.dst.channel_count,
            row.src.background_color,
        };
        for (usize k = 0; k < std::size(ROW_FIELD_KEYS); k++) {
            // metadata_keys is a deque because adding at its end does not move the earlier
            // strings; in a vector, growth would leave the earlier entries with dangling keys.
            r->metadata_keys.push_back(core::format("row.%d.%s", i, ROW_FIELD_KEYS[k]));
            graph::add_metadata_entry(handler, r->metadata_keys.back(), values[k]);
        }
    }
    // One record per link, from its source side: rows in order, source channels R to A.
    r->metadata_channel_links.clear();
    // Destination sides are not walked, since the same links would then be written twice.
    for (usize i = 0; i < r->rows.size(); i++) {
        for (i64 c = 0; c < 4; c++) {
            for (const Node_Render_Channel *d : r->rows[i]->src.channels[c].links) {
                // Source row, source channel, destination row, destination channel. The link that
                // init makes from the alpha capture is written as 1, 0, 0, 3.
                i64 record[4] = {static_cast<i64>(i), c, 0, 0};
                node_render_channel_to_indices(node, d, &record[2], &record[3]);
                const usize at = r->metadata_channel_links.size();
                r->metadata_channel_links.resize(at + RENDER_CHANNEL_LINK_BYTES);
                std::memcpy(r->metadata_channel_links.data() + at, record, RENDER_CHANNEL_LINK_BYTES);
            }
        }
    }
    // The span is taken after the last resize, because growing the buffer may move it. With no
    // links the entry is still added, with an empty span.
    graph::add_metadata_entry(handler, CHANNEL_LINKS_KEY, std::span<const u8>(r->metadata_channel_links));
}

void node_render_read_metadata(graph::Node *node, graph::Metadata_Handler *handler) {
    Node_Render *r = graph::node_cast<Node_Render>(node);
    while (!r->rows.empty()) node_render_remove_row(node, r->rows.back().get());
    // The old rows are already gone by now, so a handler without entries leaves the node with no
    // rows, not with those from init.
    if (!handler->entries) return;
    std::unordered_map<std::string_view, const graph::Metadata_Entry_Value *> by_key;
    const std::span<const u8> *links = nullptr;
    for (const graph::Metadata_Entry &e : *handler->entries) {
        // When a key occurs twice the later entry wins. The map holds views and pointers into the
        // entries, so it is valid only while they are.
        by_key[e.key] = &e.value;
        if (e.key == CHANNEL_LINKS_KEY) links = std::get_if<std::span<const u8>>(&e.value);
    }
    // Gives null for a missing field. The callers below also check the stored type, so a field
    // that is missing or of the wrong type keeps the row's default and is not counted as an error.
    auto find = [&](i64 i, std::string_view field) -> const graph::Metadata_Entry_Value * {
        auto it = by_key.find(core::format("row.%d.%s", i, field));
        return it == by_key.end() ? nullptr : it->second;
    };
    // Values outside the model are counted and replaced, never followed.
    i64 bad_types = 0, bad_counts = 0, bad_links = 0;
    for (i64 i = 0; i < RENDER_MAX_ROWS; i++) {
        // Rows are numbered without gaps, so the first index without this mark ends the list;
        // entries with higher indices are not read.
        if (!find(i, "active")) break;
        auto row = std::make_unique<Node_Render_Row>();
        row->dst.name = "Render Viewport";
        row->dst.channel_count = 3;
        if (const auto *v = find(i, "src.type"); v && std::holds_alternative<i64>(*v)) {
            const i64 type = std::get<i64>(*v);
            // A type out of range leaves the default, Render_Viewport, in place. The check comes
            // before the cast because the value later selects a table entry.
            if (type >= 0 && type < static_cast<i64>(CAPTURE_TYPE_COUNT)) row->src.type = static_cast<fs::Capture_Type>(type);
            else bad_types++;
        }
        if (const auto *v = find(i, "src.hdr"); v && std::holds_alternative<bool>(*v)) row->src.hdr = std::get<bool>(*v);
        if (const auto *v = find(i, "dst.name"); v && std::holds_alternative<std::string_view>(*v))
            row->dst.name = std::string(std::get<std::string_view>(*v));
        if (const auto *v = find(i, "dst.channel_count"); v && std::holds_alternative<i64>(*v)) {
            const i64 count = std::get<i64>(*v);
            // A count of 0 becomes 1 and 7 becomes 4, which keeps later loops within the four
            // channels.
            row->dst.channel_count = std::clamp<i64>(count, 1, 4);
            if (row->dst.channel_count != count) bad_counts++;
        }
        if (const auto *v = find(i, "src.background_color"); v && std::holds_alternative<F64x3>(*v))
            row->src.background_color = std::get<F64x3>(*v);
        r->rows.push_back(std::move(row));
    }
    // Done once all rows exist: a record such as 1, 0, 0, 3 and its reverse both need the two rows
    // to be there already.
    if (links) {
        const i64 rows = static_cast<i64>(r->rows.size());
        // Leftover bytes shorter than a full record are ignored. The copy into rec avoids reading
        // i64 values from a possibly unaligned address.
        for (usize at = 0; at + RENDER_CHANNEL_LINK_BYTES <= links->size(); at += RENDER_CHANNEL_LINK_BYTES) {
            i64 rec[4];
            std::memcpy(rec, links->data() + at, RENDER_CHANNEL_LINK_BYTES);
            // The indices are used directly to reach rows and channels below, so each is checked
            // at both ends. Channels are checked against 4 and not against the row's count;
            // node_render_update drops links past that.
            const bool in_model = rec[0] >= 0 && rec[0] < rows && rec[1] >= 0 && rec[1] < 4 && rec[2] >= 0 &&
                                  rec[2] < rows && rec[3] >= 0 && rec[3] < 4;
            if (!in_model) {
                bad_links++;
                continue;
            }
            // If two records name the same destination channel, the later one replaces the
            // earlier.
            node_render_link_channels(&r->rows[static_cast<usize>(rec[0])]->src.channels[rec[1]],
                                      &r->rows[static_cast<usize>(rec[2])]->dst.channels[rec[3]]);
        }
    }
    // One line sums up the whole read, so a badly damaged file does not flood the log. The rows
    // that were read stay in place.
    if (bad_types || bad_counts || bad_links)
        core::log_error("node %q: render rows from the file refused: %d capture types outside the model (read as "
                        "Render Viewport), %d channel counts outside 1 to 4 (clamped), %d channel links naming no "
                        "row or channel (dropped)",
                        node->label, bad_types, bad_counts, bad_links);
}

}  // namespace nodes
