// The dialog providers "zenity" and "kdialog": the file dialogs of the desktop, shown by running
// one of those programs as a child process (an argument vector, no shell) and reading the chosen
// path from its standard output. Exit code 0 with a path is a choice; anything else, cancelling
// included, is no path. A stop request (see set_stop_check) ends the program and the wait.
//
// A provider is registered only when its program is on the context's PATH and the environment
// names a display (DISPLAY or WAYLAND_DISPLAY): without one a dialog could never be shown.
#include "core/log.h"
#include "kio/dialog.h"
#include "kio/kio_internal.h"
#include "kio/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kio {

namespace {

enum class Tool : u8 { Zenity, Kdialog };

struct Tool_Dialog {
    Context *ctx = nullptr;
    Tool tool = Tool::Zenity;
    std::string program;  // the program file found at init
};

enum class Kind : u8 { Open_File, Save_File, Open_Folder };

std::string_view environment_value(const Context *ctx, std::string_view name) {
    auto it = ctx->environment.find(name);
    return it == ctx->environment.end() ? std::string_view() : std::string_view(it->second);
}

bool is_executable_file(const std::string &path) {
    struct stat st {};
    return sys_stat_path(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && sys_can_access(path.c_str(), X_OK) == 0;
}

// The first executable file called `name` in the folders of `search` (a PATH value).
bool find_on_path(std::string_view search, std::string_view name, std::string *found) {
    while (!search.empty()) {
        usize colon = search.find(':');
        std::string_view dir = search.substr(0, colon);
        std::string candidate = path_join(dir.empty() ? std::string_view(".") : dir, name);
        if (is_executable_file(candidate)) {
            *found = std::move(candidate);
            return true;
        }
        if (colon == std::string_view::npos) break;
        search.remove_prefix(colon + 1);
    }
    return false;
}

bool tool_init(Context *ctx, Tool tool, std::string_view program_name, void **data) {
    *data = nullptr;
    if (environment_value(ctx, "DISPLAY").empty() && environment_value(ctx, "WAYLAND_DISPLAY").empty()) return false;
    std::string program;
    if (!find_on_path(environment_value(ctx, "PATH"), program_name, &program)) return false;
    *data = new Tool_Dialog{ctx, tool, std::move(program)};
    return true;
}

bool zenity_init(Context *ctx, void **data) { return tool_init(ctx, Tool::Zenity, "zenity", data); }
bool kdialog_init(Context *ctx, void **data) { return tool_init(ctx, Tool::Kdialog, "kdialog", data); }
void tool_fini(void *data) { delete static_cast<Tool_Dialog *>(data); }

// The start folder as an absolute path; empty when it is not given or is not an existing folder
// (the dialog then opens at its own default place).
std::string start_folder(std::string_view folder) {
    if (folder.empty()) return {};
    std::string path(folder);
    if (path[0] != '/') {
        std::string cwd = current_directory();
        if (cwd.empty()) return {};
        path = path_clean(path_join(cwd, path));
    }
    struct stat st {};
    if (sys_stat_path(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return path;
}

// What zenity's --filename starts with: the folder with a trailing "/" (which opens the dialog
// inside it rather than selecting it), followed by the file name; either may be empty.
std::string zenity_selection(const std::string &dir, std::string_view file_name) {
    if (dir.empty()) return std::string(file_name);
    if (file_name.empty()) return dir.back() == '/' ? dir : dir + "/";
    return path_join(dir, file_name);
}

// The patterns of one filter: "*." and each extension ("*" stays "*", any file). False for an
// empty extension.
bool filter_patterns(const File_Filter &filter, std::string *patterns) {
    patterns->clear();
    for (const std::string &ext : filter.spec) {
        if (ext.empty()) return false;
        if (!patterns->empty()) *patterns += ' ';
        *patterns += ext == "*" ? std::string("*") : "*." + ext;
    }
    return true;
}

// The first extension, in filter order, that is not "*".
std::string_view default_extension(std::span<const File_Filter> filters) {
    for (const File_Filter &filter : filters)
        for (const std::string &ext : filter.spec)
            if (ext != "*") return ext;
    return {};
}

bool zenity_arguments(const Tool_Dialog *d, Kind kind, std::string_view title, std::string_view folder,
                      std::string_view file_name, std::span<const File_Filter> filters,
                      std::vector<std::string> *argv) {
    argv->assign({d->program, "--file-selection"});
    if (kind == Kind::Save_File) {
        argv->push_back("--save");
        argv->push_back("--confirm-overwrite");
    }
    if (kind == Kind::Open_Folder) argv->push_back("--directory");
    if (kind != Kind::Open_Folder && !title.empty()) argv->push_back("--title=" + std::string(title));

    std::string selection = zenity_selection(start_folder(folder), kind == Kind::Open_Folder ? "" : file_name);
    if (!selection.empty()) argv->push_back("--filename=" + selection);

    for (const File_Filter &filter : filters) {
        std::string patterns;
        if (!filter_patterns(filter, &patterns)) return false;
        argv->push_back("--file-filter=" + (filter.name.empty() ? patterns : filter.name + " | " + patterns));
    }
    return true;
}

bool kdialog_arguments(const Tool_Dialog *d, Kind kind, std::string_view title, std::string_view folder,
                       std::string_view file_name, std::span<const File_Filter> filters,
                       std::vector<std::string> *argv) {
    argv->assign({d->program});
    if (kind != Kind::Open_Folder && !title.empty()) {
        argv->push_back("--title");
        argv->emplace_back(title);
    }
    argv->push_back(kind == Kind::Open_File   ? "--getopenfilename"
                    : kind == Kind::Save_File ? "--getsavefilename"
                                              : "--getexistingdirectory");

    // Filters in the form "*.png *.jpg|Images", one a line.
    std::string filter_text;
    for (const File_Filter &filter : filters) {
        std::string patterns;
        if (!filter_patterns(filter, &patterns)) return false;
        if (!filter_text.empty()) filter_text += '\n';
        filter_text += filter.name.empty() ? patterns : patterns + "|" + filter.name;
    }

    std::string dir = start_folder(folder);
    std::string start = kind == Kind::Open_Folder ? dir : path_join(dir, file_name);
    // The start place is the first argument after the option: it must be there when a filter
    // follows, and must not read as an option itself.
    if (start.empty() && !filter_text.empty()) start = current_directory();
    if (!start.empty() && start[0] == '-') start.insert(0, "./");
    if (!start.empty()) argv->push_back(start);
    if (!filter_text.empty()) argv->push_back(filter_text);
    return true;
}

bool run_tool(Tool_Dialog *d, Kind kind, std::string_view title, std::string_view folder, std::string_view file_name,
              std::span<const File_Filter> filters, std::string *path) {
    path->clear();
    std::vector<std::string> argv;
    bool built = d->tool == Tool::Zenity ? zenity_arguments(d, kind, title, folder, file_name, filters, &argv)
                                         : kdialog_arguments(d, kind, title, folder, file_name, filters, &argv);
    if (!built) return false;

    Process *process = nullptr;
    if (!process_spawn(d->ctx, argv, Environment_Map{}, Process_Flag::INHERIT_ENVIRONMENT | Process_Flag::CAPTURE_STDIO,
                       {}, &process))
        return false;
    // The answer and the toolkit's chatter (not shown) are read while the program runs, however
    // much it writes, and a stop request ends the wait and the program.
    const auto stop = [](void *ctx) { return stop_requested(static_cast<Context *>(ctx)); };
    Process_Output output;
    if (!process_wait(process, stop, d->ctx, &output)) {
        core::log_info("The file dialog was closed: the program is ending");
        (void)process_join(process);
        return false;
    }
    if (process_join(process) != 0) return false;
    std::string chosen = std::move(output.out);

    if (!chosen.empty() && chosen.back() == '\n') chosen.pop_back();
    if (chosen.empty()) return false;

    // A name typed without an extension gets the default one, as the desktop's own save dialogs
    // do when they know the file types.
    if (kind == Kind::Save_File) {
        std::string_view ext = default_extension(filters);
        std::string_view name = path_split(chosen).name;
        if (!ext.empty() && !name.empty() && name.find('.') == std::string_view::npos) {
            chosen += '.';
            chosen += ext;
        }
    }
    *path = std::move(chosen);
    return true;
}

bool tool_open_file(void *data, std::string_view title, std::string_view folder, std::string_view file_name,
                    std::span<const File_Filter> filters, std::string *path) {
    return run_tool(static_cast<Tool_Dialog *>(data), Kind::Open_File, title, folder, file_name, filters, path);
}

bool tool_save_file(void *data, std::string_view title, std::string_view folder, std::string_view file_name,
                    std::span<const File_Filter> filters, std::string *path) {
    return run_tool(static_cast<Tool_Dialog *>(data), Kind::Save_File, title, folder, file_name, filters, path);
}

bool tool_open_folder(void *data, std::string_view title, std::string_view folder, std::string *path) {
    return run_tool(static_cast<Tool_Dialog *>(data), Kind::Open_Folder, title, folder, {}, {}, path);
}

const Dialog_Provider zenity_provider = {
    .name = "zenity",
    .init = zenity_init,
    .fini = tool_fini,
    .open_file = tool_open_file,
    .save_file = tool_save_file,
    .open_folder = tool_open_folder,
};

const Dialog_Provider kdialog_provider = {
    .name = "kdialog",
    .init = kdialog_init,
    .fini = tool_fini,
    .open_file = tool_open_file,
    .save_file = tool_save_file,
    .open_folder = tool_open_folder,
};

const Dialog_Provider *const native_providers[] = {&zenity_provider, &kdialog_provider};

}  // namespace

std::span<const Dialog_Provider *const> native_dialog_providers() { return native_providers; }

}  // namespace kio
