#include "fumoraxy2/preferences/app_state.h"
#include "kio/kio.h"

namespace main {

void update_recent_projects(std::string_view path) {
    std::string absolute;
    if (!kio::path_absname(path, &absolute)) return;
    // A window's recovery file (one per window that ran at once) is no project of the user's.
    if (absolute.ends_with(".fumo-recover")) return;
    std::erase(recent_projects, absolute);
    recent_projects.push_back(std::move(absolute));
    if (recent_projects.size() > MAX_RECENT_PROJECTS) recent_projects.erase(recent_projects.begin());
}

void set_last_directory(Last_Directory_Type type, std::string_view path) {
    last_directories[usize(type)] = kio::path_dirname(kio::global_context(), path);
}

}  // namespace main
