// The command line of an export: which mode, folder and project it names, what it ignores and
// what makes it unusable; and the clean-up of output folders that a failed run made.
#include "fumoraxy2/main/commandline_export.h"

#include "core/format.h"

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace main {

Commandline_Export_Arguments read_commandline_export_arguments(std::span<const std::string> args) {
    Commandline_Export_Arguments result;
    result.mode = find_export_mode_argument(args);
    if (!result.mode) return result;
    const std::string &mode = *result.mode;
    if (result.mode == &args.back()) {
        result.error = core::format("%s needs an output folder after it", mode);
        return result;
    }
    result.folder = result.mode + 1;
    if (result.folder->starts_with("--")) {
        result.error = core::format("%s needs an output folder after it, not the option '%s'", mode, *result.folder);
        return result;
    }
    for (core::usize i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (&a == result.mode || &a == result.folder) continue;
        if (a.starts_with("--export")) {
            result.warnings.push_back(core::format("the second export mode '%s' is ignored: only %s runs", a, mode));
        } else if (a.starts_with("-")) {
            continue;
        } else if (a.ends_with(".fumo")) {
            if (!result.project)
                result.project = &a;
            else
                result.warnings.push_back(core::format("the project '%s' is ignored: '%s' is exported", a, *result.project));
        } else {
            result.error = core::format("'%s' is neither an option nor a project file ending in \".fumo\"", a);
            return result;
        }
    }
    return result;
}

void remove_empty_folders(std::string_view folder) {
    namespace stdfs = std::filesystem;
    std::error_code ec;
    const stdfs::path path{std::string(folder)};
    if (folder.empty() || !stdfs::is_directory(stdfs::symlink_status(path, ec))) return;
    for (const stdfs::directory_entry &entry : stdfs::directory_iterator(path, ec))
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) remove_empty_folders(entry.path().string());
    // Only an empty folder goes.
    (void)::rmdir(path.c_str());
}

}  // namespace main
