#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/format.h"
#include "kio/kio.h"

#include <ctime>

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

}  // namespace main
