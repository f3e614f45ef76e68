#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/format.h"
#include "fumoraxy2/nodes/node_render.h"
#include "kio/kio.h"

#include <algorithm>
#include <ctime>
#include <string_view>
#include <unordered_set>

namespace main {

std::string get_project_short_name(std::string_view path) {
    if (path.empty()) return "Untitled";
    std::string forward = kio::path_to_forward_slashes(path);
    std::string_view name = kio::path_split(forward).name;
    usize dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

namespace {
// The project's folder without its trailing "/"; "." without one.
std::string project_directory(std::string_view path) {
    std::string forward = kio::path_to_forward_slashes(path);
    std::string_view dir = kio::path_split(forward).dir;
    if (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    return dir.empty() ? std::string(".") : std::string(dir);
}
}  // namespace

std::string format_current_date(std::string_view separator) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return core::format("%04d%s%02d%s%02d", utc.tm_year + 1900, separator, utc.tm_mon + 1, separator, utc.tm_mday);
}

nodes::Variables_Map get_global_and_user_variables(const Export_Name_Sources &sources) {
    nodes::Variables_Map vars;
    for (const User_Variable &v : sources.user_variables) vars.insert_or_assign(core::format("$(%v)", v.name), v.value);
    vars.insert_or_assign("$(project)", get_project_short_name(sources.project_path));
    vars.insert_or_assign("$(projectdir)", project_directory(sources.project_path));
    vars.insert_or_assign("$(date)", format_current_date("-"));
    vars.insert_or_assign("$(appversion)", app_version_variable());
    i64 variation = sources.variation_index + 1;
    vars.insert_or_assign("$(variation)", core::format("%d", variation));
    vars.insert_or_assign("$(variation#)", core::format("%d", variation));
    vars.insert_or_assign("$(variation##)", core::format("%02d", variation));
    vars.insert_or_assign("$(variation###)", core::format("%03d", variation));
    vars.insert_or_assign("$(variation####)", core::format("%04d", variation));
    return vars;
}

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

std::vector<std::string> export_output_paths(graph::Node *node, fumoraxy_simulator::Simulation_Looping_Mode looping,
                                             const Export_Name_Sources &sources, kio::Context *stop, bool *stopped) {
    std::vector<std::string> paths;
    if (stopped) *stopped = false;
    const nodes::Variables_Map vars = get_global_and_user_variables(sources);
    // The names made so far, as views of the list's strings: the list is reserved for every
    // name the node can make before the first, so it never moves them.
    std::unordered_set<std::string_view> made;
    const auto reserve = [&](i64 frames, usize per_frame) {
        const usize n = usize(frames) * per_frame;
        paths.reserve(n);
        made.reserve(n);
    };
    // A count past what one export names is refused before its start lists them
    // (export_frames_refusal); a caller that asks first gets the names up to there.
    const auto listed = [](const Export_Frames &f) { return std::clamp<i64>(f.num, 0, EXPORT_MOST_FRAMES); };
    // The frame number of the k-th exported frame: the simulation step it is captured at with
    // absolute frames, else its index (as the frame writers name them).
    const auto frame_of = [](bool absolute, i64 ready, const Export_Frames &f, i64 k) {
        return absolute ? ready + k * std::max<i64>(f.stride, 1) : k;
    };
    bool halted = false;
    i64 names = 0;
    // False once the stop check said yes: the caller's loop ends.
    const auto add = [&](std::string path) {
        if (stop && names++ % EXPORT_NAMES_PER_STOP_CHECK == 0 && kio::stop_requested(stop)) halted = true;
        if (halted) return false;
        if (path.empty() || made.contains(path)) return true;
        CORE_ASSERT(paths.size() < paths.capacity(), "export names beyond those reserved");
        paths.push_back(std::move(path));
        made.insert(paths.back());
        return true;
    };
    if (auto *v = graph::node_as<nodes::Node_Export_VDB>(node)) {
        const Export_Frames f = export_frames_from(v->first_frame.value, v->num_frames.value, v->stride_frames.value);
        const i64 ready = get_export_ready_step(looping, v);
        reserve(listed(f), 1);
        for (i64 k = 0; k < listed(f); ++k)
            if (!add(nodes::node_export_vdb_get_filename(node, frame_of(v->absolute_frames, ready, f, k), vars))) break;
    } else if (auto *p = graph::node_as<nodes::Node_Export_Particles>(node)) {
        const Export_Frames f = export_frames_from(p->first_frame.value, p->num_frames.value, p->stride_frames.value);
        const i64 ready = get_export_ready_step(looping, p);
        if (p->single_file) {
            reserve(std::min<i64>(listed(f), 1), 1);
            if (f.num > 0) (void)add(nodes::node_export_particles_get_filename(node, -1, vars));
        } else {
            reserve(listed(f), 1);
            for (i64 k = 0; k < listed(f); ++k)
                if (!add(nodes::node_export_particles_get_filename(node, frame_of(p->absolute_frames, ready, f, k), vars)))
                    break;
        }
    } else if (auto *r = graph::node_as<nodes::Node_Render>(node)) {
        const Export_Frames f = export_frames_from(r->first_frame.value, nodes::node_render_get_num_frames(node, false),
                                                   r->stride_frames.value);
        const i64 ready = get_export_ready_step(looping, r);
        // A flipbook is one sheet per destination, its name without a frame number.
        const bool flipbook = r->export_mode == nodes::Export_Image_Mode::Flipbook;
        const i64 frames = flipbook ? std::min<i64>(listed(f), 1) : listed(f);
        const bool one_file = r->file_type == nodes::Exported_Image_File_Type::Exr && r->exr_type != nodes::EXR_Type::Single_Layer;
        reserve(frames, one_file ? 1 : r->rows.size());
        for (i64 k = 0; k < frames && !halted; ++k) {
            const i64 frame = frame_of(r->absolute_frames && !flipbook, ready, f, k);
            if (one_file) {
                (void)add(nodes::node_render_get_filename(node, std::nullopt, frame, vars));
                continue;
            }
            for (const auto &row : r->rows)
                if (nodes::node_render_row_is_written(*row) &&
                    !add(nodes::node_render_get_filename(node, std::string_view(row->dst.name), frame, vars)))
                    break;
        }
    }
    if (stopped) *stopped = halted;
    return paths;
}

}  // namespace main
