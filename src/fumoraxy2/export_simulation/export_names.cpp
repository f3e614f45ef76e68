/*
 * Builds the file names of an export and maps them back to frames. The project, date, variation
 * and user variables are gathered into one map, which the node-specific name functions substitute
 * into their path templates. From a list of export nodes, export_outputs makes one record per file
 * name pattern, holding its frame range, first captured step and numbering; export_output_path
 * turns such a record and a frame index into a path, and export_output_file_index does the reverse
 * for a file name. Both directions must number frames alike, or existing files would be matched to
 * the wrong frames.
 */
#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/format.h"
#include "fumoraxy2/nodes/node_render.h"
#include "kio/kio.h"

#include <algorithm>
#include <ctime>
#include <string_view>

namespace main {

std::string get_project_short_name(std::string_view path) {
    if (path.empty()) return "Untitled";
    std::string forward = kio::path_to_forward_slashes(path);
    std::string_view name = kio::path_split(forward).name;
    usize dot = name.find_last_of('.');
    // Only the last extension goes, so "a.b.sim" gives "a.b"; a dot at position 0 is kept, or
    // ".sim" would give an empty name.
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

namespace {
// The project's folder without its trailing "/"; "." without one.
std::string project_directory(std::string_view path) {
    std::string forward = kio::path_to_forward_slashes(path);
    std::string_view dir = kio::path_split(forward).dir;
    // The size test keeps the root "/" from becoming empty, which the next line would turn into
    // ".".
    if (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    return dir.empty() ? std::string(".") : std::string(dir);
}
}  // namespace

// The date is in UTC, so near midnight it can differ from the local one. tm_year counts from 1900
// and tm_mon from 0, hence the additions.
std::string format_current_date(std::string_view separator) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return core::format("%04d%s%02d%s%02d", utc.tm_year + 1900, separator, utc.tm_mon + 1, separator, utc.tm_mday);
}

nodes::Variables_Map get_global_and_user_variables(const Export_Name_Sources &sources) {
    nodes::Variables_Map vars;
    // User variables go in first: insert_or_assign lets a built-in of the same name below replace
    // them, and of two user variables with one name the later wins.
    for (const User_Variable &v : sources.user_variables) vars.insert_or_assign(core::format("$(%v)", v.name), v.value);
    vars.insert_or_assign("$(project)", get_project_short_name(sources.project_path));
    vars.insert_or_assign("$(projectdir)", project_directory(sources.project_path));
    vars.insert_or_assign("$(date)", format_current_date("-"));
    vars.insert_or_assign("$(appversion)", app_version_variable());
    // The index counts from 0 and the names from 1: index 4 gives "5", and "05", "005" and "0005"
    // for the padded forms.
    i64 variation = sources.variation_index + 1;
    vars.insert_or_assign("$(variation)", core::format("%d", variation));
    vars.insert_or_assign("$(variation#)", core::format("%d", variation));
    vars.insert_or_assign("$(variation##)", core::format("%02d", variation));
    vars.insert_or_assign("$(variation###)", core::format("%03d", variation));
    vars.insert_or_assign("$(variation####)", core::format("%04d", variation));
    return vars;
}

// The row matters only for a Render node, where it picks the destination whose name goes into the
// file name; a Render node without rows gives an empty name before the row is checked.
std::string get_export_node_filename(graph::Node *node, i64 frame, i64 row, const Export_Name_Sources &sources) {
    nodes::Variables_Map vars = get_global_and_user_variables(sources);
    if (graph::node_is<nodes::Node_Export_VDB>(node)) return nodes::node_export_vdb_get_filename(node, frame, vars);
    if (graph::node_is<nodes::Node_Export_Particles>(node)) {
        // A single-file cache has one name for all frames.
        const bool single = graph::node_cast<nodes::Node_Export_Particles>(node)->single_file;
        return nodes::node_export_particles_get_filename(node, single ? -1 : frame, vars);
    }
    CORE_ASSERT(graph::node_is<nodes::Node_Render>(node), "Expected export node");
    auto *render = graph::node_cast<nodes::Node_Render>(node);
    if (render->rows.empty()) return {};
    CORE_ASSERT(row >= 0 && usize(row) < render->rows.size(), "row beyond the Render node's rows");
    return nodes::node_render_get_filename(node, std::string_view(render->rows[usize(row)]->dst.name), frame, vars);
}

namespace {

// The frame number of the k-th exported frame: the simulation step it is captured at with
// absolute frames, else its index (as the frame writers name them).
i64 output_frame(const Export_Output &output, i64 k) {
    // With first_step 10 and stride 4, k = 3 is frame 22 when absolute and frame 3 otherwise. The
    // stride is held to at least 1, as in export_captures_at.
    return output.absolute ? output.first_step + k * std::max<i64>(output.frames.stride, 1) : k;
}

// A count past what one export writes is refused before its start (export_frames_refusal).
Export_Frames held_frames(Export_Frames f) {
    f.num = std::clamp<i64>(f.num, 0, EXPORT_MOST_FRAMES);
    return f;
}

std::string folder_of(std::string_view path) {
    std::string folder(kio::path_split(path).dir);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// The folder is derived from the path, so the path must be set before this call.
void add_output(std::vector<Export_Output> *outputs, Export_Output output) {
    output.folder = folder_of(output.path);
    outputs->push_back(std::move(output));
}

}  // namespace

// Nodes of other types, and nodes whose frame count is 0 or less, add no output; node_index still
// refers to the position in the given list.
std::vector<Export_Output> export_outputs(std::span<graph::Node *const> list,
                                          fumoraxy_simulator::Simulation_Looping_Mode looping,
                                          const Export_Name_Sources &sources) {
    std::vector<Export_Output> outputs;
    // One map serves the whole list, so that all its names carry the same date.
    const nodes::Variables_Map vars = get_global_and_user_variables(sources);
    for (usize index = 0; index < list.size(); ++index) {
        graph::Node *node = list[index];
        Export_Output o;
        o.node_index = index;
        if (auto *v = graph::node_as<nodes::Node_Export_VDB>(node)) {
            o.frames = held_frames(export_frames_from(v->first_frame.value, v->num_frames.value, v->stride_frames.value));
            if (o.frames.num == 0) continue;
            // Steps below 0 are passed over: a ready step of -5 with stride 3 gives -5 + 6 = 1 as
            // the first step.
            o.first_step = export_first_capture_step(o.frames, get_export_ready_step(looping, v));
            o.absolute = v->absolute_frames;
            o.numbering_offset = v->numbering_offset;
            o.numbered = true;
            o.path = nodes::node_export_vdb_get_path_template(node, vars);
            add_output(&outputs, std::move(o));
        } else if (auto *p = graph::node_as<nodes::Node_Export_Particles>(node)) {
            o.frames = held_frames(export_frames_from(p->first_frame.value, p->num_frames.value, p->stride_frames.value));
            if (o.frames.num == 0) continue;
            o.first_step = export_first_capture_step(o.frames, get_export_ready_step(looping, p));
            o.absolute = p->absolute_frames;
            o.numbering_offset = p->numbering_offset;
            o.numbered = !p->single_file;
            // A single-file cache gets its finished name here, with the same frame -1 as in
            // get_export_node_filename, since no number is applied to it later.
            o.path = o.numbered ? nodes::node_export_particles_get_path_template(node, vars)
                                : nodes::node_export_particles_get_filename(node, -1, vars);
            add_output(&outputs, std::move(o));
        } else if (auto *r = graph::node_as<nodes::Node_Render>(node)) {
            o.frames = held_frames(export_frames_from(r->first_frame.value, nodes::node_render_get_num_frames(node, false),
                                                      r->stride_frames.value));
            if (o.frames.num == 0) continue;
            o.first_step = export_first_capture_step(o.frames, get_export_ready_step(looping, r));
            // A flipbook is one sheet per destination, its name without a frame number.
            const bool flipbook = r->export_mode == nodes::Export_Image_Mode::Flipbook;
            // A flipbook's frames stay cell indices even with absolute frames, matching the slot
            // frames dump_images records.
            o.absolute = r->absolute_frames && !flipbook;
            o.numbering_offset = r->numbering_offset;
            o.numbered = !flipbook;
            const bool one_file =
                r->file_type == nodes::Exported_Image_File_Type::Exr && r->exr_type != nodes::EXR_Type::Single_Layer;
            // Works on a copy, because o is the shared base for the node's further destinations.
            // row_index advances per output added, so a row that is not written leaves no gap in
            // it.
            const auto add_destination = [&](std::optional<std::string_view> destination) {
                Export_Output d = o;
                d.path = flipbook ? nodes::node_render_get_filename(node, destination, 0, vars)
                                  : nodes::node_render_get_path_template(node, destination, vars);
                add_output(&outputs, std::move(d));
                ++o.row_index;
            };
            if (one_file) {
                // One file holds all the rows, so it is named without a destination.
                add_destination(std::nullopt);
                continue;
            }
            for (const auto &row : r->rows)
                if (nodes::node_render_row_is_written(*row)) add_destination(std::string_view(row->dst.name));
        }
    }
    return outputs;
}

std::string export_output_path(const Export_Output &output, i64 k) {
    if (!output.numbered) return output.path;
    return nodes::apply_frame_number(output.path, nodes::export_frame_number(output_frame(output, k), output.numbering_offset));
}

// Gives the index k for which export_output_path would yield this name in the output's folder, or
// -1 when the name is not one of the export's files.
i64 export_output_file_index(const Export_Output &output, std::string_view name) {
    const usize slash = output.path.rfind('/');
    const std::string_view dir = std::string_view(output.path).substr(0, slash == std::string::npos ? 0 : slash + 1);
    // The name is put behind the template's own directory prefix, slash included, so that the
    // comparisons below see two paths of the same form.
    std::string candidate(dir);
    candidate += name;
    if (!output.numbered) return candidate == output.path ? 0 : -1;
    // The frames a number names: a negative frame is its own number, one from 0 has the offset.
    const i64 offset = nodes::export_frame_number(0, output.numbering_offset);
    // A name may be read as more than one number, so each is tried until one leads to a frame in
    // range.
    for (const i64 n : nodes::frame_numbers_in_path(output.path, candidate)) {
        // Far past any frame an export reaches (EXPORT_LAST_STEP, an offset of at most 10^15).
        if (n > (i64(1) << 60) || n < -(i64(1) << 60)) continue;
        // With an offset of 100, the number 103 is tried as frame 103 and as frame 3. The check
        // below numbers each candidate again and keeps only one that gives back 103, here frame 3.
        for (const i64 frame : {n, n - offset}) {
            if (frame < 0 ? frame != n : nodes::export_frame_number(frame, output.numbering_offset) != n) continue;
            const i64 stride = std::max<i64>(output.frames.stride, 1);
            // Must come before the division, which truncates toward zero: with first_step 10 and
            // stride 4, frame 9 would give -1 / 4 = 0 and pass for the first frame.
            if (output.absolute && (frame < output.first_step || (frame - output.first_step) % stride != 0)) continue;
            const i64 k = output.absolute ? (frame - output.first_step) / stride : frame;
            // With first_step 10, stride 4 and 5 frames, frame 18 is k = 2, while frame 30 would
            // be k = 5 and is past the end.
            if (k >= 0 && k < output.frames.num) return k;
        }
    }
    return -1;
}

}  // namespace main
