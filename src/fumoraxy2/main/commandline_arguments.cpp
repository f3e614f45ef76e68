// The command line of an export: which mode, folder and project it names, what it ignores and
// what makes it unusable; and the clean-up of output folders that a failed run made.
#include "fumoraxy2/main/commandline_export.h"

#include "core/format.h"
#include "kio/kio.h"

#include <unistd.h>

namespace main {

namespace {

constexpr Command_Line_Option options[] = {
    {"--nosplash", "no splash screen while the GPU programs compile"},
    {"--empty", "(first) start from an empty project instead of the built-in default project"},
    {"--convert-to-read-only", "(first, before project files) mark each read-only, save it, exit"},
    {"-h, --help", "print this text and exit"},
};

bool is_known_option(std::string_view a) {
    if (a == "-h" || a == "--help") return true;
    for (const Command_Line_Option &o : options)
        if (o.name == a) return true;
    return false;
}

// The first argument beginning "-" that is neither an option nor an export mode (nor the folder
// after a mode, which may look like anything but an option), or null. A mistyped mode
// ("--exporter") is an unknown option too.
const std::string *find_unknown_option(std::span<const std::string> args) {
    for (core::usize i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a.starts_with("--export")) {
            if (!export_mode_selection(a).known) return &a;
            if (i + 1 < args.size() && !args[i + 1].starts_with("-")) ++i;
            continue;
        }
        if (a.starts_with("-") && !is_known_option(a)) return &a;
    }
    return nullptr;
}

}  // namespace

std::span<const Command_Line_Option> command_line_options() { return options; }

std::string usage_text() {
    std::string text =
        "usage: fumoraxy [project.fumo] [options]                     open the window\n"
        "       fumoraxy [project.fumo] MODE OUTPUT_FOLDER [options]  export without a window\n"
        "       fumoraxy --convert-to-read-only project.fumo ...\n"
        "\n"
        "Without a project argument a run opens the autoload entry of config.ini when it is set (not\n"
        "with --empty), else a new project (the template_project entry of config.ini, else the built-in\n"
        "default project); an export exports that project or, when it cannot be opened, nothing, and\n"
        "names it on standard output first.\n"
        "\n"
        "Modes (one per run; each export node writes into its own folder in OUTPUT_FOLDER):\n"
        "  --export, --export-all  every linked export node: images, VDB volumes, particle caches\n"
        "  --export-image          the Render nodes' images\n"
        "  --export-vdb            the Export VDB nodes' volumes\n"
        "  --export-particles      the Export Particles nodes' caches\n"
        "\n"
        "Options:\n";
    for (const Command_Line_Option &o : options) core::format_to(text, "  %-22s  %s\n", o.name, o.meaning);
    text +=
        "\n"
        "Progress and summaries go to standard output, warnings and errors to standard error.\n"
        "\n"
        "Exit codes:\n"
        "  0   done\n"
        "  1   a project that cannot be opened, an output folder that cannot be used, a failed or\n"
        "      stopped export, a failed conversion\n"
        "  2   a command line the program cannot use (an unknown option or export mode, a mode\n"
        "      without its folder, a second mode, an argument that is neither an option nor a .fumo\n"
        "      project)\n"
        "  70  a fatal error in a run nobody watches\n";
    return text;
}

Commandline_Export_Arguments read_commandline_export_arguments(std::span<const std::string> args) {
    Commandline_Export_Arguments result;
    for (core::usize i = 1; i < args.size(); ++i)
        if (args[i] == "-h" || args[i] == "--help") result.help = true;
    // The mode and its folder first: what follows a mode is its folder unless it is an option.
    result.mode = find_export_mode_argument(args);
    if (result.mode && !export_mode_selection(*result.mode).known) {
        result.error = core::format("unknown option '%s'", *result.mode);
        return result;
    }
    if (result.mode) {
        const std::string &mode = *result.mode;
        if (args.size() >= 2 && args[1] == "--convert-to-read-only") {
            result.error = core::format("--convert-to-read-only converts project files and exports nothing: %s is "
                                        "refused",
                                        mode);
            return result;
        }
        if (result.mode == &args.back()) {
            result.error = core::format("%s needs an output folder after it", mode);
            return result;
        }
        result.folder = result.mode + 1;
        if (result.folder->starts_with("-")) {
            result.error = core::format("%s needs an output folder after it, not the option '%s'", mode, *result.folder);
            return result;
        }
    }
    if (const std::string *unknown = find_unknown_option(args)) {
        result.error = core::format("unknown option '%s'", *unknown);
        return result;
    }
    // These two are read as the first argument only; elsewhere they would do nothing.
    for (core::usize i = 2; i < args.size(); ++i)
        if (args[i] == "--convert-to-read-only" || args[i] == "--empty") {
            result.error = core::format("%s must be the first argument", args[i]);
            return result;
        }
    if (!result.mode) return result;
    const std::string &mode = *result.mode;
    for (core::usize i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (&a == result.mode || &a == result.folder) continue;
        if (a.starts_with("--export")) {
            result.error = core::format("a second export mode '%s' after %s: a run takes one mode (--export-all "
                                        "exports every kind)",
                                        a, mode);
            return result;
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
    kio::Native_Status status;
    // A link is never followed: the folder it names is not this run's.
    if (folder.empty() || !kio::native_status(folder, &status, nullptr, false) || !status.folder) return;
    kio::Context *fs = kio::global_context();
    std::vector<kio::Ent> entries;
    const std::string path(folder);
    if (kio::list(fs, path, &entries))
        for (const kio::Ent &entry : entries)
            if (entry.kind == kio::Ent_Kind::DIRECTORY) remove_empty_folders(kio::path_join(path, entry.name));
    // Only an empty folder goes, and not one another export holds: that run has just made it
    // (or found it) and is about to write there.
    (void)kio::remove_folder(fs, path);
}

}  // namespace main
