/*
 * Builds the text variables used in paths and keeps the lists of recent projects and last used
 * folders. The variable map is filled with the user's own pairs first, then the project, date and
 * version values, and finally the number of the current export variation. replace_variables then
 * expands such a map in a text. The lists are process-wide state that is changed in place.
 */
#include "fumoraxy2/project.h"
#include "kio/kio.h"

#include <cstdio>

namespace variation_exporter {

// Counts from 0, while the variables show it from 1.
core::i64 current_index = 0;

void add_variables_to_map(main::Variable_Map *variables) {
    const long long number = current_index + 1;
    char text[32];
    std::snprintf(text, sizeof text, "%lld", number);
    (*variables)["$(variation)"] = text;
    (*variables)["$(variation#)"] = (*variables)["$(variation)"];
    static constexpr const char *padded[][2] = {
        {"$(variation##)", "%02lld"}, {"$(variation###)", "%03lld"}, {"$(variation####)", "%04lld"}};
    // The widths are minimums: variation 7 gives 07, 007 and 0007, and 12345 is written in full by
    // all three.
    for (const auto &[key, format] : padded) {
        std::snprintf(text, sizeof text, format, number);
        (*variables)[key] = text;
    }
}

}  // namespace variation_exporter

namespace main {

std::vector<std::string> recent_projects;
std::array<std::string, usize(Last_Directory_Type::COUNT)> last_directories;

std::string get_project_short_name(const Project *project) {
    if (!project || project->path.empty()) return "Untitled";
    std::string_view inner = project->path;
    if (usize sep = inner.find("://"); sep != std::string_view::npos) inner.remove_prefix(sep + 3);
    std::string_view name = kio::path_split(inner).name;
    if (usize dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}

std::string get_project_dir(const Project *project) {
    if (!project || project->path.empty()) return ".";
    return kio::path_dirname(kio::global_context(), project->path);
}

std::string format_date(std::chrono::sys_days day, std::string_view separator) {
    const std::chrono::year_month_day ymd{day};
    char text[64];
    const std::string sep(separator);
    std::snprintf(text, sizeof text, "%04d%s%02u%s%02u", int(ymd.year()), sep.c_str(), unsigned(ymd.month()),
                  sep.c_str(), unsigned(ymd.day()));
    return text;
}

Variable_Map get_global_and_user_variables(const Project *project, std::chrono::sys_days today) {
    Variable_Map variables;
    // User variables go in first, so a built-in name such as "project" replaces a user variable of
    // the same name.
    for (const User_Variable &v : config.user_variables) variables["$(" + v.name + ")"] = v.value;
    variables["$(project)"] = get_project_short_name(project);
    variables["$(projectdir)"] = get_project_dir(project);
    variables["$(date)"] = format_date(today, "-");
    variables["$(appversion)"] = std::to_string(PROGRAM_VERSION[0]) + "_" + std::to_string(PROGRAM_VERSION[1]) +
                                 "_" + std::to_string(PROGRAM_VERSION[2]);
    variation_exporter::add_variables_to_map(&variables);
    return variables;
}

// The day comes from the system clock without a time zone, so $(date) changes at midnight UTC.
Variable_Map get_global_and_user_variables(const Project *project) {
    return get_global_and_user_variables(project,
                                         std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
}

// Repeats the replacement because a value may itself contain variables. Eight passes bound the
// work when a value refers to itself: if $(a) stands for "x$(a)", the text ends as eight x's
// followed by "$(a)".
std::string replace_variables(std::string_view text, const Variable_Map &variables) {
    std::string s(text);
    for (int pass = 0; pass < 8; ++pass) {
        bool changed = false;
        for (const auto &[key, value] : variables) {
            // An empty key would match at every position without moving forward, so the loop below
            // would never end.
            if (key.empty() || s.find(key) == std::string::npos) continue;
            std::string out;
            usize from = 0;
            for (usize at; (at = s.find(key, from)) != std::string::npos; from = at + key.size()) {
                out.append(s, from, at - from);
                out += value;
            }
            out.append(s, from, std::string::npos);
            s = std::move(out);
            changed = true;
        }
        if (!changed) break;
    }
    return s;
}

void update_recent_projects(std::string_view path) {
    std::string absolute;
    if (!kio::path_absname(path, &absolute)) return;
    std::string recovery;
    if (kio::path_absname("exe://recovery.fumo-recover", &recovery) && recovery == absolute) return;
    // Removing an equal entry before the push keeps paths unique and moves a reopened project to
    // the newest end. The list grows by at most one per call, so dropping the first entry is
    // enough to hold the limit.
    std::erase(recent_projects, absolute);
    recent_projects.push_back(std::move(absolute));
    if (recent_projects.size() > MAX_RECENT_PROJECTS) recent_projects.erase(recent_projects.begin());
}

void set_last_directory(Last_Directory_Type type, std::string_view path) {
    last_directories[usize(type)] = kio::path_dirname(kio::global_context(), path);
}

}  // namespace main
