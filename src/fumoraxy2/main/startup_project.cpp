// The start-up project, the recovery offer, the hidden key sequences, the read-only conversion
// and the application's one modal dialog.
#include "fumoraxy2/main/commandline_export.h"
#include "fumoraxy2/main/main_internal.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/serialize/serialize.h"
#include "kio/dialog.h"
#include "kio/kio.h"
#include "kui/dialog_box/kui_dialog_box.h"
#include "kui/sdl/kui_sdl.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <unistd.h>

namespace main {

namespace {


// The dialog on screen and the texts it shows (the box keeps views of them).
kui_dialog_box::Dialog_Box main_dialog;
Dialog shown_dialog;
std::vector<std::string_view> shown_buttons;

void show_in_main_window(void *, const Dialog &dialog) {
    // The box opens in the next frame: that frame is work, with input or without (a dialog
    // asked for by a finished export or a timer).
    config.frame_requested = true;
    shown_dialog = dialog;
    shown_buttons.assign(shown_dialog.buttons.begin(), shown_dialog.buttons.end());
    kui_dialog_box::show_dialog(&main_dialog, shown_dialog.title, shown_dialog.heading, shown_dialog.message,
                                shown_dialog.icon, shown_buttons, shown_dialog.callback, shown_dialog.user);
}

// No file dialog can be shown: says which program to install (the platform's dialog
// providers are named after the programs they run, the usual one first).
void show_missing_dialog_program(void *) {
    const std::span<const kio::Dialog_Provider *const> tools = kio::native_dialog_providers();
    std::string names;
    for (usize i = 0; i < tools.size(); i++) names += core::format(i == 0 ? "%s" : " or %s", tools[i]->name);
    const std::string_view first = tools.empty() ? std::string_view("zenity") : tools[0]->name;
    Dialog d;
    d.title = "File Dialog";
    d.heading = "No file dialog program was found";
    d.message = core::format("Files are opened and saved through %s. Install %s (sudo apt install %s) and start "
                             "Fumoraxy again.",
                             names.empty() ? std::string(first) : names, first, first);
    d.icon = "popup_warning";
    d.buttons = {"Okay"};
    show_dialog(d);
}

// Neither the program folder nor the user's data folder can be written: said once, at the start.
void say_nothing_kept() {
    Dialog d;
    d.title = "Settings";
    d.heading = "Nothing can be kept";
    d.message = core::format("The preferences are not kept, and unsaved work has no recovery file if Fumoraxy "
                             "ends: neither the program folder nor your data folder can be written.\n\n%s\n%s",
                             native_folder(&services.kio, PROGRAM_FOLDER),
                             native_folder(&services.kio, USER_DATA_FOLDER));
    d.icon = "popup_warning";
    d.buttons = {"Okay"};
    show_dialog(d);
}

f64 saved_recovery_interval = 0;
bool recovery_question_open = false;
// The project the start would have opened had no recovery file been offered (the first project
// argument, else the configured one), opened once the offer is settled.
std::string project_after_offer;
// The project the command line named, which the offer says it opens after.
bool project_after_offer_named = false;

// Opens the project the offer held back, as a project opened from the menu: after Load its
// question about the unsaved recovered work comes first, once the box of the offer has gone.
void open_project_after_offer() {
    if (project_after_offer.empty()) return;
    core::log_info("'%s' opens now that the recovery offer is settled", project_after_offer);
    project_runtime.held_request = {Held_Request_Kind::Open_Path, std::exchange(project_after_offer, {})};
}

void on_recovery_dialog(void *, i64 button) {
    Recovery_Slot &slot = recovery_slot;
    kio::Context *fs = &services.kio;
    kio::Ent_Kind kind = kio::Ent_Kind::FILE;
    if (button == 0 && slot.holds_work && kio::query(fs, slot.path, &kind)) {
        // The recovered work is in no project file: it is unsaved, so a quit asks about it and
        // the recovery file stays until it is saved or thrown away. It keeps the name and
        // folder of the project it was written from, where Save As then starts; the work of
        // an untitled project (or a file that does not say) is untitled, and the file dialogs
        // start where they did, never in the recovery file's folder.
        const std::string last_folder = last_directories[usize(Last_Directory_Type::Project)];
        // A file that does not load is kept under another name, said with the reason.
        const std::string aside_name = set_aside_name(i64(core::wall_clock_seconds()));
        const std::string aside = "exe://" + aside_name;
        project_runtime.load_failure_note = core::format(
            "\n\nThe recovery file is kept as \"%s\"; it is not offered again.",
            kio::path_join(services.kio.platform_paths[usize(kio::Platform_Path::EXE)], aside_name));
        if (Project *recovered = open_project_internal(&project_runtime, slot.path)) {
            recovered->path = recovered->recovered_from;
            if (recovered->path.empty()) last_directories[usize(Last_Directory_Type::Project)] = last_folder;
            else set_last_directory(Last_Directory_Type::Project, recovered->path);
            mark_as_unsaved(recovered);
        } else if (kui_sdl::termination_requested()) {
            // The load was cut short by the end of the run: the offer was never settled, and the
            // file stays for the next start.
            return;
        } else {
            (void)set_unreadable_recovery_file_aside(&slot, fs, aside);
        }
    } else if (button == 0) {
        // The file went meanwhile (removed by hand): nothing is recovered, and the new project
        // stays untitled.
        slot.holds_work = false;
        if (current_project) current_project->path.clear();
    } else {
        // "Discard": the user chose not to load the work, which is settled with that.
        (void)remove_slot_file(&slot, fs);
    }
    // After Load only the project the command line named opens (the configured one would take
    // the recovered work's place unasked); after Discard the start goes on as without the offer.
    if (button == 0 && !project_after_offer_named) project_after_offer.clear();
    open_project_after_offer();
    slot.offer_open = false;
    config.recovery_autosave_interval = saved_recovery_interval;
    recovery_question_open = false;
}

// Sequences nobody types by chance: 10, 11, 5 and 11 keys.
using K = kui::Key;
constexpr K shake_keys[] = {K::S, K::H, K::A, K::K, K::E, K::S, K::H, K::A, K::K, K::E};
constexpr K green_keys[] = {K::G, K::R, K::E, K::E, K::N, K::S, K::C, K::R, K::E, K::E, K::N};
constexpr K feedback_keys[] = {K::I, K::N, K::P, K::U, K::T};
constexpr K cursor_keys[] = {K::S, K::O, K::F, K::T, K::C, K::U, K::R, K::S, K::O, K::R, K::S};

// The first line of an export's console output: which project runs, and where it came from when
// the command line named none. Also in the log.
void announce_exported_project(std::string_view text) {
    core::log_info("%v", text);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Ends an export whose project (`named`, the path and where it came from) cannot be opened.
// The load has said why on stderr; a file that is not there or not readable says it again in
// the system's words.
[[noreturn]] void refuse_project_to_export(std::string_view named, const std::string &path) {
    int error = 0;
    const std::string system_reason =
        !kio::native_access(path, R_OK, &error) ? core::format(": %s", std::strerror(error)) : "";
    core::log_error("%v cannot be opened%v; nothing is exported", named, system_reason);
    early_exit(1);
}

// A command-line export exports the project it names (else the configured one, else the new
// project) or nothing: a project that cannot be opened, the configured template's too, ends the
// run before anything is simulated or written. "--empty" wins over the configured project.
// Start-up has already refused arguments that are no options or projects.
void open_project_to_export(Project_Runtime *rt, std::span<const std::string> args, bool empty) {
    const Commandline_Export_Arguments cl = read_commandline_export_arguments(args);
    const std::string path = cl.project ? *cl.project : empty ? std::string() : config.autoload;
    // A load that a termination signal cut short is no refusal: the run ends as a stopped export
    // (the loop begins no frame once the signal is there).
    if (path.empty()) {
        if (kui_sdl::termination_requested()) return;
        // new_project went on with the built-in project; an export does not.
        if (!rt->template_project.empty() && !rt->template_used)
            refuse_project_to_export(core::format("the template project '%s' (the template_project entry of "
                                                  "config.ini)",
                                                  rt->template_project),
                                     rt->template_project);
        if (rt->template_used)
            announce_exported_project(core::format("Exporting the template project '%s' (the template_project entry "
                                                   "of config.ini)",
                                                   rt->template_project));
        else
            announce_exported_project(empty ? "Exporting an empty project (--empty)"
                                            : "Exporting the built-in default project");
        return;
    }
    if (open_project_internal(rt, path)) {
        const std::string &opened = current_project ? current_project->path : path;
        announce_exported_project(cl.project ? core::format("Exporting the project '%s'", opened)
                                             : core::format("Exporting the project '%s' (the autoload entry of "
                                                            "config.ini)",
                                                            opened));
        return;
    }
    if (kui_sdl::termination_requested()) return;
    refuse_project_to_export(cl.project ? core::format("the project '%s'", path)
                                        : core::format("the project '%s' (the autoload entry of config.ini)", path),
                             path);
}

void tint_theme_green() {
    if (!app.ui) return;
    for (kui::Color &c : app.ui->ui->style.colors) {
        const u8 m = std::max({c.r, c.g, c.b});
        c.r = 0;
        c.g = m;
        c.b = u8(m / 3);
    }
}

}  // namespace

void restore_recovery_interval() {
    if (!recovery_question_open) return;
    config.recovery_autosave_interval = saved_recovery_interval;
    recovery_question_open = false;
}

void use_main_window_dialogs() {
    set_dialog_provider({nullptr, show_in_main_window});
    kio::set_missing_dialog_notice(&services.kio, {nullptr, show_missing_dialog_program});
}

void draw_main_dialog(kui::Context *ui) { kui_dialog_box::dialog_box(ui, &main_dialog); }

bool main_dialog_showing(kui::Context *ui) { return kui_dialog_box::dialog_showing(ui, &main_dialog); }

void fini_main_dialog() { kui_dialog_box::fini(&main_dialog); }

void register_hidden_key_sequences(kui::Io &io) {
    kui::register_cheat_code(io, shake_keys, [] { config.input_shake = !config.input_shake; });
    kui::register_cheat_code(io, green_keys, tint_theme_green);
    kui::register_cheat_code(io, feedback_keys, [] { config.input_feedback = !config.input_feedback; });
    kui::register_cheat_code(io, cursor_keys, [] { config.software_cursor = !config.software_cursor; });
}

void start_up_project() {
    const std::vector<std::string> &args = process_arguments;
    Project_Runtime &rt = project_runtime;
    rt.fs = &services.kio;
    rt.export_state = &export_state;
    rt.load.registry = node_registry();
    rt.load.play_on_load = config.play_on_load;
    rt.load.max_undo_history = clamp_max_undo_history(config.max_undo_history);
    // A window's recovery file of a loaded project (a recovered one is unsaved) is made from its
    // first snapshot.
    rt.load.keep_continuation = !batch_run();
    rt.ui = app.ui ? app.ui->ui : nullptr;
    rt.template_project = config.template_project;
    rt.old_fumoraxy_path = config.old_fumoraxy_path;
    rt.before_save = take_pending_edit;
    if (!batch_run()) use_main_window_dialogs();

    // 1.-3. The start-up window, the new project, the home screen.
    if (config.show_startup && !batch_run()) app.window_open_request = "#startup";
    const bool empty = args.size() >= 2 && args[1] == "--empty";
    new_project(&rt, !empty);
    config.show_home_screen = true;
    rt.show_home_screen = true;

    // The window's recovery file, and the offer of the work it holds, unless a command-line
    // run (an export, a conversion) runs: it neither writes nor removes one.
    // They are kept where the settings are (the program folder unless it cannot be written); where
    // no folder can be written the window says so once, and keeps none.
    if (!is_batch_command_line(args) && !app.settings_folder.empty()) {
        const std::string &native = app.settings_native_folder.empty()
                                        ? services.kio.platform_paths[usize(kio::Platform_Path::EXE)]
                                        : app.settings_native_folder;
        // Where the program folder cannot be written, the recovery files it holds are offered
        // from copies in the user's folder, each once.
        recovery_slot = claim_recovery_slot(&services.kio, app.settings_folder, kio::path_join(native, "recovery.lock"),
                                            PROGRAM_FOLDER);
    } else if (!is_batch_command_line(args)) {
        say_nothing_kept();
    }
    // The first project argument, else the configured one.
    auto named = std::find_if(args.begin() + 1, args.end(),
                              [](const std::string &a) { return !a.starts_with("-") && a.ends_with(".fumo"); });
    const std::string start_path = named != args.end() ? *named : !empty ? config.autoload : std::string();
    if (recovery_slot.holds_work) {
        saved_recovery_interval = config.recovery_autosave_interval;
        config.recovery_autosave_interval = 0;
        recovery_question_open = true;
        recovery_slot.offer_open = true;
        core::log_info("The recovery file %s is offered", recovery_slot.path);
        Dialog d;
        d.title = "Recovery File";
        d.heading = "Load recovery file?";
        d.message = "A recovery file from a previous session exists; would you like to load it?";
        if (recovery_slot.others_waiting > 0)
            d.message += recovery_slot.others_waiting == 1
                             ? std::string(" Another recovery file, of a window that ran at the same time, is offered "
                                           "when Fumoraxy starts again.")
                             : core::format(" %v more recovery files, of windows that ran at the same time, are "
                                            "offered when Fumoraxy starts again.",
                                            recovery_slot.others_waiting);
        project_after_offer = start_path;
        project_after_offer_named = named != args.end();
        if (project_after_offer_named)
            d.message += core::format("\n\n\"%s\" opens after Discard; after Load it opens once the recovered work "
                                      "is saved or let go in the question that follows.",
                                      *named);
        d.icon = "popup_warning";
        d.buttons = {"Load", "Discard"};
        d.callback = on_recovery_dialog;
        show_dialog(d);
    } else if (find_export_mode_argument(args)) {
        open_project_to_export(&rt, args, empty);
    } else if (!start_path.empty()) {
        (void)open_project_internal(&rt, start_path);
    }
    config.show_home_screen = rt.show_home_screen;
    config.recovery_autosave_last_time = rt.recovery_last_save_time;
    if (app.ui) register_hidden_key_sequences(app.ui->ui->io);
    // An end of the run off the main thread before the first frame keeps the offered file too.
    publish_recovery_at_end();
}

namespace {

// Where a read-only conversion stands, for whichever thread ends the run at a stop: written by
// the main thread between its steps, read by the deadline's thread only once the main thread
// is held (stop_deadline.h).
enum class Conversion_Step : u8 { Between_Files, Reading, Saving };
struct Conversion_Progress {
    std::atomic<bool> running{false};
    std::atomic<usize> converted{0};
    std::atomic<usize> at{0};  // the file under way, or the next one between files
    std::atomic<Conversion_Step> step{Conversion_Step::Between_Files};
};
Conversion_Progress conversion;
// The paths of the conversion: its arguments after "--convert-to-read-only" that start with
// no "-" (start-up has refused every other such argument but the program's options).
std::vector<std::string_view> conversion_paths(std::span<const std::string> args) {
    std::vector<std::string_view> paths;
    if (args.size() < 2 || args[1] != "--convert-to-read-only") return paths;
    for (usize i = 2; i < args.size(); ++i)
        if (!args[i].starts_with("-")) paths.push_back(args[i]);
    return paths;
}

}  // namespace

void note_conversion_run() {
    if (process_arguments.size() < 2 || process_arguments[1] != "--convert-to-read-only") return;
    conversion.running.store(true);
}

bool say_conversion_stopped() {
    if (!conversion.running.load()) return false;
    const std::vector<std::string_view> paths = conversion_paths(process_arguments);
    const usize files = paths.size(), converted = conversion.converted.load(), at = conversion.at.load();
    const Conversion_Step step = at < files ? conversion.step.load() : Conversion_Step::Between_Files;
    // A file whose read or save was cut short is left as it was; so is every file not tried.
    if (step == Conversion_Step::Between_Files)
        core::log_error("The conversion was stopped by a termination signal: %v of %v project files were "
                        "converted, %v were not tried",
                        converted, files, files - std::min(at, files));
    else
        core::log_error("The conversion was stopped by a termination signal: %v of %v project files were "
                        "converted, the %v of %v was cut short and the file is left as it was, %v were not "
                        "tried",
                        converted, files, step == Conversion_Step::Reading ? "read" : "save", paths[at],
                        files - at - 1);
    return true;
}

void handle_commandline_readonly_project_conversion(std::span<const std::string> args) {
    Project_Load_Options load = project_runtime.load;
    const std::vector<std::string_view> paths = conversion_paths(args);
    // The exit code tells a script whether every file was converted.
    bool failed = false;
    // A termination signal starts no other file; one that cuts a file's read or save short
    // leaves that file as it was.
    const auto end_stopped = [](usize done, Conversion_Step step) {
        conversion.at.store(done);
        conversion.step.store(step);
        (void)say_conversion_stopped();
        early_exit(1);
    };
    for (usize done = 0; done < paths.size(); ++done) {
        conversion.at.store(done);
        conversion.step.store(Conversion_Step::Between_Files);
        if (kui_sdl::termination_requested()) end_stopped(done, Conversion_Step::Between_Files);
        const std::string path(paths[done]);
        core::log_info("Converting %v..", path);
        conversion.step.store(Conversion_Step::Reading);
        Project *project = nullptr;
        std::string message;
        serialize::Reader_Error e = load_project_from_file(&services.kio, path, load, &message, &project);
        if (e == serialize::Reader_Error::Stopped) end_stopped(done, Conversion_Step::Reading);
        std::string failure;
        if (e != serialize::Reader_Error::None || !project) {
            failure = core::format("the project cannot be loaded: %v",
                                   describe_load_failure(&services.kio, path, e, message));
        } else if (!message.empty()) {
            // A load that left a part of the project out (a node of an unknown type, a link, a
            // parameter) would save a project without it: the file stays as it was, and the words
            // name each part.
            std::string parts = message;
            while (!parts.empty() && parts.back() == '\n') parts.pop_back();
            for (usize at = 0; (at = parts.find('\n', at)) != std::string::npos;) parts.replace(at, 1, "; ");
            failure = core::format("its load leaves out parts of the project, so it is left as it was: %v", parts);
        } else {
            project->settings.read_only = true;
            conversion.step.store(Conversion_Step::Saving);
            // A stop gives the save up and leaves the file as it was.
            if (!dump_project(&services.kio, project, path, &failure) && kio::stop_requested(&services.kio))
                end_stopped(done, Conversion_Step::Saving);
        }
        delete_project(project);
        if (!failure.empty()) {
            // The logger writes it to the log file and to standard error: a script sees the file and
            // the reason either way.
            const std::string line = core::format("Could not convert %v: %v", path, failure);
            core::log_error("%v", line);
            failed = true;
        } else {
            core::log_info("Converted project (%v)", path);
            conversion.converted.fetch_add(1);
        }
    }
    // Every file was tried: a stop from here on cuts nothing short.
    conversion.running.store(false);
    core::log_info("Done. Exiting...");
    early_exit(failed ? 1 : 0);
}

}  // namespace main
