#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/project_commands/project_commands_internal.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/serialize/serialize.h"
#include "graph/graph.h"
#include "kio/kio.h"
#include "kio/process.h"
#include "kui/kui.h"

#include <array>
#include <charconv>
#include <cstring>
#include <system_error>
#include <utility>

namespace main {

Project *current_project = nullptr;

namespace {

// What runs once the unsaved-changes question was answered with "Save" (and the save
// worked) or "Don't Save".
bool (*unsaved_changes_follow_up)(Project_Runtime *rt) = nullptr;
std::string pending_open_path;
// The project at pending_open_path opens without its path (see open_project_untitled).
bool pending_open_untitled = false;
bool old_version_executable_found = false;
std::string old_version_project_path;

void perform(Project_Runtime *rt, std::string_view command) {
    if (rt->ui) kui::perform_shortcut(rt->ui, command);
    else rt->performed_commands.emplace_back(command);
}

void show(Project_Runtime *rt, std::string title, std::string heading, std::string message, std::string icon,
          std::vector<std::string> buttons, void (*callback)(void *, i64) = nullptr, std::string console_message = {}) {
    Dialog d;
    d.title = std::move(title);
    d.heading = std::move(heading);
    d.message = std::move(message);
    d.console_message = std::move(console_message);
    d.icon = std::move(icon);
    d.buttons = std::move(buttons);
    d.callback = callback;
    d.user = rt;
    show_dialog(d);
}


void show_read_only_dialog(Project_Runtime *rt) {
    show(rt, "Save Project", "This project was set to read-only to prevent accidental overwrite",
         "Click \"Save Copy\" below to make a copy of the project which can be saved to normally",
         "popup_file_warning", {"Save Copy", "Dismiss"}, on_read_only_dialog);
}

bool exists(kio::Context *fs, std::string_view path, kio::Ent_Kind *kind) {
    kio::Mount *mount = nullptr;
    std::string inner;
    if (!kio::find_mount_for_path(fs, path, &mount, &inner)) return false;
    return kio::query_on(mount, inner, kind);
}

// The project file dialogs: the shell's when it installed them, else the file system's own.
const kio::File_Filter project_filters[] = {{"Project Files", {"fumo"}}};

std::string ask_open_path(Project_Runtime *rt) {
    if (rt->choose_open_path) return rt->choose_open_path(rt);
    std::string path;
    return open_project_file_dialog(rt, &path) ? path : std::string();
}

std::string ask_save_path(Project_Runtime *rt) {
    if (rt->choose_save_path) return rt->choose_save_path(rt);
    const Project_Dialog_Start start = project_dialog_start();
    std::string path;
    if (!kio::save_file_dialog(rt->fs, "Save Project File", start.folder, start.file_name, project_filters, &path))
        return {};
    return path;
}

Project *open_pending_path(Project_Runtime *rt) {
    Project *project = open_project_internal(rt, pending_open_path);
    if (project && pending_open_untitled) project->path.clear();
    return project;
}

bool open_pending_project(Project_Runtime *rt) { return open_pending_path(rt) != nullptr; }

// The file at the path, after the unsaved-changes question when there are any.
Project *open_named_project(Project_Runtime *rt, std::string_view path, bool untitled) {
    pending_open_path = std::string(path);
    pending_open_untitled = untitled;
    if (!(current_project && check_unsaved_changes(current_project))) return open_pending_path(rt);
    show_unsaved_changes_prompt(rt, open_pending_project);
    return nullptr;
}

Project *open_chosen_project(Project_Runtime *rt) {
    const std::string path = ask_open_path(rt);
    return path.empty() ? nullptr : open_project_internal(rt, path);
}

bool open_project_from_dialog(Project_Runtime *rt) { return open_chosen_project(rt) != nullptr; }

bool new_default_project(Project_Runtime *rt) {
    new_project(rt, true);
    return true;
}

Project *new_empty_project(Project_Runtime *rt) {
    graph::Context *graph = graph::new_context(rt->load.registry);
    std::array<u8, 8> id{};
    if (!core::random_bytes(id)) core::log_error("new project: no random id from the system");
    std::memcpy(&graph->id, id.data(), sizeof graph->id);
    return new_project_with_graph(graph, rt->load.play_on_load, rt->load.max_undo_history);
}

// The project made current while the frame's views held the old one, and the graph that
// replaces the current project's; both wait for apply_project_replacement.
Project *waiting_project = nullptr;
graph::Context *waiting_graph = nullptr;

void set_current_graph(graph::Context *graph) {
    if (!current_project) {
        graph::delete_context(graph, true);
        return;
    }
    graph::delete_context(current_project->graph, true);
    current_project->graph = graph;
    // The graph is the project's own again: its history takes snapshots of it.
    current_project->undo.held = false;
}

void become_current(Project_Runtime *rt, Project *project) {
    delete_project(current_project);
    current_project = project;
    on_project_opened(rt);
}

// When what holds the project lets it go, for the log.
std::string_view held_until(const Project_Runtime *rt) {
    return project_hold(rt) == Project_Hold::Step ? "once the simulation step has ended" : "when the export has ended";
}

void make_current(Project_Runtime *rt, Project *project) {
    const bool held = project_hold(rt) != Project_Hold::None;
    if (!rt->views_hold_project && !held) {
        become_current(rt, project);
        return;
    }
    if (held)
        core::log_info("%v becomes current %v",
                       project->path.empty() ? std::string("A new project") : core::format("The project '%s'", project->path),
                       held_until(rt));
    // A second replacement in the same frame (or export) stands instead of the first.
    delete_project(waiting_project);
    waiting_project = project;
}

// Keeps what the user asked for until make_held_request: the latest request stands instead of
// an earlier one. The log says what waits.
void hold_request(Project_Runtime *rt, Held_Request_Kind kind, std::string_view path) {
    rt->held_request = {kind, std::string(path)};
    const std::string_view when = held_until(rt);
    if (kind == Held_Request_Kind::New)
        core::log_info("A new project is made %v", when);
    else if (kind == Held_Request_Kind::Open_Chosen)
        core::log_info("The project to open is asked for %v", when);
    else
        core::log_info("'%s' opens %v", path, when);
}

void run_new_project_command(Project_Runtime *rt) {
    if (current_project && check_unsaved_changes(current_project)) show_unsaved_changes_prompt(rt, new_default_project);
    else new_project(rt, true);
}

// A load the process's stop cut short: the file is not at fault, so nobody is told it failed
// (the run is ending); the log says so. False for any other result.
bool load_stopped(serialize::Reader_Error error, std::string_view path) {
    if (error != serialize::Reader_Error::Stopped) return false;
    core::log_info("The load of %v was stopped: the program is ending", path);
    return true;
}

}  // namespace

Project_Hold project_hold(const Project_Runtime *rt) {
    if (rt->export_state && rt->export_state->exporting) return Project_Hold::Export;
    if (rt->step_holds_project) return Project_Hold::Step;
    // Between two variations no export runs, but the run goes on with the nodes it listed.
    if (variation_exporter::state.running) return Project_Hold::Variation_Run;
    return Project_Hold::None;
}

bool make_held_request(Project_Runtime *rt) {
    if (rt->held_request.kind == Held_Request_Kind::None || project_hold(rt) != Project_Hold::None) return false;
    // A project or graph on its way in (it becomes current at the frame's end) is the one the
    // request replaces, and asks about: made now, the request would stand in its place unasked.
    if (waiting_project || waiting_graph) return false;
    const Held_Request request = std::exchange(rt->held_request, {});
    switch (request.kind) {
    case Held_Request_Kind::None: return false;
    case Held_Request_Kind::New: run_new_project_command(rt); break;
    case Held_Request_Kind::Open_Chosen: (void)open_project(rt, ""); break;
    case Held_Request_Kind::Open_Path: (void)open_project(rt, request.path); break;
    case Held_Request_Kind::Open_Untitled: (void)open_project_untitled(rt, request.path); break;
    }
    return true;
}

void discard_waiting_replacements(Project_Runtime *rt) {
    rt->held_request = {};
    delete_project(std::exchange(waiting_project, nullptr));
    graph::delete_context(std::exchange(waiting_graph, nullptr), true);
}

void show_unsaved_changes_prompt(Project_Runtime *rt, bool (*follow_up)(Project_Runtime *)) {
    unsaved_changes_follow_up = follow_up;
    show(rt, "Save Project", "The current project has unsaved changes.", "", "popup_warning",
         {"Save", "Cancel", "Don't Save"}, on_unsaved_changes_dialog);
}

Project *new_project(Project_Runtime *rt, bool use_default_graph) {
    variation_exporter::reset_config(&variation_exporter::state.config);
    Project *project = nullptr;
    rt->template_used = false;
    if (!rt->template_project.empty()) {
        std::string message;
        const serialize::Reader_Error e = load_project_from_file(rt->fs, rt->template_project, rt->load, &message, &project);
        if (e == serialize::Reader_Error::None) {
            rt->template_used = true;
        } else if (load_stopped(e, rt->template_project)) {
            project = nullptr;
        } else {
            project = nullptr;
            show(rt, "Template Project", "The template project could not be loaded.",
                 "The template project path can be changed in the preferences.", "popup_error", {"Okay"}, nullptr,
                 core::format("'%s' (the template_project entry of config.ini): %s", rt->template_project,
                              describe_load_failure(rt->fs, rt->template_project, e, message)));
        }
    }
    if (!project && use_default_graph) {
        const serialize::Reader_Error e = load_project_from_bytes(builtin_default_project(), rt->load, nullptr, &project);
        if (e != serialize::Reader_Error::None) {
            core::log_error("new project: the built-in default project did not load: %s",
                            serialize::reader_error_message(e));
            project = nullptr;
        }
    }
    if (!project) project = new_empty_project(rt);
    project->fit_graph_view = true;
    make_current(rt, project);
    return project;
}

std::string describe_load_failure(kio::Context *fs, std::string_view path, serialize::Reader_Error error,
                                  std::string_view message) {
    // The loader's own sentence when it has one (a damaged header names the damaged part).
    if (!message.empty()) return std::string(message);
    kio::Ent_Kind kind = kio::Ent_Kind::FILE;
    // A mount that gives no reason for a failed open still tells whether the file is there.
    if (error == serialize::Reader_Error::Invalid_Path && !exists(fs, path, &kind))
        return kio::read_refusal_text(path, int(std::errc::no_such_file_or_directory));
    return std::string(serialize::reader_error_message(error));
}

void on_project_opened(Project_Runtime *rt) {
    rt->recovery_last_save_time = core::wall_clock_seconds();
    rt->show_home_screen = false;
    if (current_project && current_project->settings.show_notes_on_open) rt->window_open_request = "Project Notes";
    // A new project's view is fitted by the graph panel instead (it may first show the project
    // many frames later, after the home screen, when a command would have lapsed).
    if (!current_project || !current_project->fit_graph_view) perform(rt, "center-graph");
    perform(rt, "hard-reset");
}

Project *open_project_internal(Project_Runtime *rt, std::string_view path_in) {
    // A file of a mount (the recovery file, "exe://...") is read, and named in what is said of
    // it, by the path the user finds it at.
    std::string path(path_in);
    const std::string failure_note = std::exchange(rt->load_failure_note, {});
    if (std::string absolute; path.find("://") != std::string::npos && kio::path_absname(path, &absolute))
        path = std::move(absolute);
    Project *project = nullptr;
    std::string issues;
    const serialize::Reader_Error e = load_project_from_file(rt->fs, path, rt->load, &issues, &project);
    if (load_stopped(e, path)) return nullptr;
    if (e != serialize::Reader_Error::None) {
        const std::string reason = describe_load_failure(rt->fs, path, e, issues);
        core::log_info("Failed to load project %s -- %s", path, reason);
        if (e == serialize::Reader_Error::Old_Format) {
            kio::Ent_Kind kind = kio::Ent_Kind::FILE;
            old_version_executable_found =
                !rt->old_fumoraxy_path.empty() && exists(rt->fs, rt->old_fumoraxy_path, &kind) && kind == kio::Ent_Kind::FILE;
            old_version_project_path = std::string(path);
            const bool found = old_version_executable_found;
            show(rt, "Project Load Error",
                 "The project was made with an earlier version of Fumoraxy and is incompatible with the current version.",
                 found ? "Click the Launch button below to open the project in the old version of Fumoraxy."
                       : "Click the Browse button below to find the executable for the old version of Fumoraxy to "
                         "open the project with.",
                 "popup_error", {"Dismiss", found ? "Launch" : "Browse"}, on_old_version_dialog,
                 found ? core::format("Open '%s' in the old version of Fumoraxy, '%s' (the old_fumoraxy_path entry "
                                      "of config.ini).",
                                      path, rt->old_fumoraxy_path)
                       : core::format("Open '%s' in the old version of Fumoraxy (the old_fumoraxy_path entry of "
                                      "config.ini can name its program).",
                                      path));
        } else {
            show(rt, "Project Load Error", "Unable to load the project",
                 core::format("The project \"%s\" was unable to load.\n\nError: %s%s", path, reason, failure_note),
                 "popup_error",
                 {"Okay"});
        }
        return nullptr;
    }
    if (!issues.empty())
        show(rt, "Issues when loading project", "The project was loaded but some issues were encountered", issues,
             "popup_warning", {"Continue"});
    set_last_directory(Last_Directory_Type::Project, path);
    std::string absolute;
    project->path = kio::path_absname(path, &absolute) ? absolute : std::string(path);
    update_recent_projects(project->path);
    make_current(rt, project);
    return project;
}

Project *open_project(Project_Runtime *rt, std::string_view path) {
    if (project_hold(rt) != Project_Hold::None) {
        hold_request(rt, path.empty() ? Held_Request_Kind::Open_Chosen : Held_Request_Kind::Open_Path, path);
        return nullptr;
    }
    if (!path.empty()) return open_named_project(rt, path, false);
    if (!(current_project && check_unsaved_changes(current_project))) return open_chosen_project(rt);
    show_unsaved_changes_prompt(rt, open_project_from_dialog);
    return nullptr;
}

Project *open_project_untitled(Project_Runtime *rt, std::string_view path) {
    if (project_hold(rt) != Project_Hold::None) {
        hold_request(rt, Held_Request_Kind::Open_Untitled, path);
        return nullptr;
    }
    return open_named_project(rt, path, true);
}

void apply_project_replacement(Project_Runtime *rt) {
    rt->views_hold_project = false;
    if (project_hold(rt) != Project_Hold::None) return;
    graph::Context *graph = std::exchange(waiting_graph, nullptr);
    if (Project *project = std::exchange(waiting_project, nullptr)) {
        // A graph put back into the project being replaced goes with that project.
        graph::delete_context(graph, true);
        become_current(rt, project);
    } else if (graph) {
        set_current_graph(graph);
    }
}

void replace_project_graph(Project_Runtime *rt, graph::Context *graph) {
    const bool held = project_hold(rt) != Project_Hold::None;
    if (!rt->views_hold_project && !held) {
        set_current_graph(graph);
        return;
    }
    if (held) core::log_info("The project's new graph becomes current %v", held_until(rt));
    graph::delete_context(waiting_graph, true);
    waiting_graph = graph;
    // No snapshot of the graph on its way out until the new one is current.
    if (current_project) current_project->undo.held = true;
}

bool save_project_internal(Project_Runtime *rt, std::string_view path_in, bool update_project) {
    // A copy: callers pass the project's own path, which this replaces.
    const std::string path(path_in);
    Project *project = current_project;
    if (!project) return false;
    if (rt->before_save) rt->before_save(rt);
    std::string failure;
    const bool ok = dump_project(rt->fs, project, path, &failure);
    if (!update_project) return ok;
    // A stop gives the save up, the file left as it was and the work unsaved: the end of the
    // run writes it to the recovery file, and nobody is left to read a box.
    if (!ok && kio::stop_requested(rt->fs)) return false;
    if (!ok) {
        show(rt, "Could not save project", "Could not save project",
             core::format("The project was unable to save to '%s'.\n\nError: %s", path, failure),
             "popup_error", {"Okay"});
        return false;
    }
    project->saved_change_count = project->undo.change_count;
    update_recent_projects(path);
    project->path = std::string(path);
    set_last_directory(Last_Directory_Type::Project, path);
    return true;
}

Project_Dialog_Start project_dialog_start() {
    Project_Dialog_Start start;
    if (current_project && !current_project->path.empty()) {
        const std::string &path = current_project->path;
        const usize slash = path.rfind('/');
        if (slash == std::string::npos) {
            start.file_name = path;
        } else {
            start.folder = path.substr(0, slash + 1);
            start.file_name = path.substr(slash + 1);
        }
        return start;
    }
    const std::string &last = last_directories[usize(Last_Directory_Type::Project)];
    start.folder = last.empty() ? std::string("exe://") : last;
    return start;
}

bool open_project_file_dialog(Project_Runtime *rt, std::string *path) {
    const Project_Dialog_Start start = project_dialog_start();
    return kio::open_file_dialog(rt->fs, "Open Fumoraxy Project", start.folder, start.file_name, project_filters, path);
}

bool save_project_as(Project_Runtime *rt, bool read_only, bool adopt) {
    Project *project = current_project;
    if (!project) return false;
    // The file gets the asked flag; the open project keeps its own either way, also when the
    // dialog is cancelled.
    const bool was_read_only = project->settings.read_only;
    project->settings.read_only = read_only;
    const std::string path = ask_save_path(rt);
    const bool ok = !path.empty() && save_project_internal(rt, path, adopt);
    project->settings.read_only = was_read_only;
    return ok;
}

bool save_project_as(Project_Runtime *rt) { return save_project_as(rt, false, true); }

std::string next_incremented_path(kio::Context *fs, std::string_view path) {
    // The number is searched for in the file name, after the last "/".
    const usize name_start = path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1;
    const usize dot = path.rfind('.');
    const usize split = dot != std::string_view::npos && dot >= name_start ? dot : path.size();
    const std::string_view stem = path.substr(0, split);
    const std::string_view extension = path.substr(split);
    usize digits_start = stem.size();
    while (digits_start > name_start && stem[digits_start - 1] >= '0' && stem[digits_start - 1] <= '9') digits_start--;
    const std::string_view digits = stem.substr(digits_start);
    auto free = [&](const std::string &candidate) {
        kio::Ent_Kind kind = kio::Ent_Kind::FILE;
        return !exists(fs, candidate, &kind);
    };
    if (digits.empty()) {
        for (i64 n = 2;; n++) {
            std::string candidate = core::format("%s_%d%s", stem, n, extension);
            if (free(candidate)) return candidate;
        }
    }
    u64 value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{}) value = 0;  // a run too long for 64 bits counts from 0
    const std::string_view base = stem.substr(0, digits_start);
    for (u64 n = value + 1;; n++) {
        std::string number = std::to_string(n);
        if (number.size() < digits.size()) number.insert(0, digits.size() - number.size(), '0');
        std::string candidate = core::format("%s%s%s", base, number, extension);
        if (free(candidate)) return candidate;
    }
}

bool increment_and_save(Project_Runtime *rt) {
    if (!current_project) return false;
    if (current_project->path.empty()) return save_project_as(rt);
    return save_project_internal(rt, next_incremented_path(rt->fs, current_project->path), true);
}

bool run_project_command(Project_Runtime *rt, std::string_view command) {
    if (command == "project-new") {
        if (project_hold(rt) != Project_Hold::None) hold_request(rt, Held_Request_Kind::New, "");
        else run_new_project_command(rt);
    } else if (command == "project-save") {
        if (!current_project) return true;
        if (current_project->settings.read_only) show_read_only_dialog(rt);
        else if (!current_project->path.empty()) (void)save_project_internal(rt, current_project->path, true);
        else (void)save_project_as(rt);
    } else if (command == "project-save-as") {
        (void)save_project_as(rt);
    } else if (command == "project-increment-and-save") {
        (void)increment_and_save(rt);
    } else if (command == "project-open") {
        (void)open_project(rt, "");
    } else {
        return false;
    }
    return true;
}

graph::Context_Copier graph_copier(graph::Registry *registry) {
    // The comparison evaluates throwaway copies: the graph's image, read back.
    return [registry](graph::Context *g) -> graph::Context * {
        std::vector<u8> image;
        serialize::Reader reader;
        graph::Context *result = nullptr;
        if (!serialize::graph_context_to_bytes(g, true, &image) ||
            serialize::reader_init_from_bytes(&reader, image) != serialize::Reader_Error::None ||
            serialize::reader_to_graph_context(&reader, registry, {0, 0}, nullptr, &result) !=
                serialize::Reader_Error::None)
            return nullptr;
        return result;
    };
}

void favorite_parameters_changed_in_file(Project_Runtime *rt, std::string_view path) {
    // Loading a file resets the variation configuration and fills it from that file: the one
    // of the open project must survive the comparison.
    variation_exporter::Config kept = variation_exporter::state.config;
    Project *other = nullptr;
    std::string issues;
    const serialize::Reader_Error e = load_project_from_file(rt->fs, path, rt->load, &issues, &other);
    variation_exporter::state.config = std::move(kept);
    if (load_stopped(e, path)) return;
    if (e != serialize::Reader_Error::None) {
        show(rt, "Project Error", "Failed to load the project", describe_load_failure(rt->fs, path, e, issues),
             "popup_error", {"Okay"});
        return;
    }
    graph::Registry *registry = rt->load.registry;
    const graph::Context_Copier copy = graph_copier(registry);
    if (current_project && current_project->graph)
        (void)graph::favorite_all_changed_parameters(current_project->graph, other->graph, copy);
    delete_project(other);
}

void on_unsaved_changes_dialog(void *user, i64 button) {
    auto *rt = static_cast<Project_Runtime *>(user);
    if (button == 2) {
        if (unsaved_changes_follow_up) unsaved_changes_follow_up(rt);
        return;
    }
    if (button != 0 || !current_project) return;
    if (current_project->settings.read_only) {
        show_read_only_dialog(rt);
        return;
    }
    const bool saved = current_project->path.empty() ? save_project_as(rt)
                                                     : save_project_internal(rt, current_project->path, true);
    if (saved && unsaved_changes_follow_up) unsaved_changes_follow_up(rt);
}

void on_read_only_dialog(void *user, i64 button) {
    if (button == 0) perform(static_cast<Project_Runtime *>(user), "project-save-as");
}

void on_old_version_dialog(void *user, i64 button) {
    auto *rt = static_cast<Project_Runtime *>(user);
    if (button != 1) return;
    if (!old_version_executable_found) {
        const std::string &old = rt->old_fumoraxy_path;
        const usize slash = old.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : old.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? old : old.substr(slash + 1);
        const kio::File_Filter filters[] = {{"Executable", {"exe"}}};
        std::string chosen;
        if (!kio::open_file_dialog(rt->fs, "Open Fumoraxy", folder, name, filters, &chosen)) return;
        rt->old_fumoraxy_path = chosen;
    }
    // Started directly with the project as its one argument (no shell), and only a program
    // that is there; the application quits only once it started.
    kio::Ent_Kind kind = kio::Ent_Kind::FILE;
    std::string native;
    if (!exists(rt->fs, rt->old_fumoraxy_path, &kind) || kind != kio::Ent_Kind::FILE ||
        !kio::path_absname(rt->old_fumoraxy_path, &native) || !is_executable_file(native)) {
        show(rt, "Project Load Error", "The earlier version of Fumoraxy could not be started.",
             core::format("'%s' is not an executable file.", rt->old_fumoraxy_path), "popup_error", {"Okay"});
        return;
    }
    const std::string command[] = {native, old_version_project_path};
    kio::Process *process = nullptr;
    if (!kio::process_spawn(rt->fs, command, {}, kio::Process_Flag::DETACHED | kio::Process_Flag::INHERIT_ENVIRONMENT,
                            "", &process)) {
        show(rt, "Project Load Error", "The earlier version of Fumoraxy could not be started.",
             core::format("Starting '%s' failed.", native), "popup_error", {"Okay"});
        return;
    }
    rt->quit = true;
}

}  // namespace main
