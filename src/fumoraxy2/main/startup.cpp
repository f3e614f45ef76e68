// The program's start-up: every service in its order, then the loop and the shutdown.
#include "fumoraxy2/main/main.h"
#include "fumoraxy2/main/commandline_export.h"
#include "fumoraxy2/main/commandline_progress.h"
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/shell_windows.h"
#include "fumoraxy2/main/step_internal.h"
#include "fumoraxy2/main/stop_deadline.h"
#include "fumoraxy2/viewport/viewport.h"
#include "fumoraxy2/viewport/viewport_manip.h"

#include "core/format.h"
#include "core/leave_point.h"
#include "core/log.h"
#include "core/panic.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/param_tags/param_tags.h"
#include "fumoraxy2/nodes/registry.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/shader/shader.h"
#include "fumoraxy2/shell/shell_services.h"
#include "fumoraxy2/simulator/simulator.h"
#include "fumoraxy2/splashscreen/splashscreen.h"
#include "fumoraxy2/ui_export/ui_export.h"
#include "fumoraxy2/ui_preferences/ui_preferences.h"
#include "fumoraxy2/ui_profiler/ui_profiler.h"
#include "fumoraxy2/ui_project_settings/ui_project_settings.h"
#include "fumoraxy2/ui_timeline/ui_timeline.h"
#include "graph/graph.h"
#include "http/http.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "klf/klf.h"
#include "kts/kts.h"
#include "gl/gl.h"
#include "kui/icon_art/kui_icon_art.h"
#include "kui/kprofiler/kprofiler.h"
#include "kui/sdl/kui_sdl.h"
#include "plat/plat.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace main {

std::vector<std::string> process_arguments;
Project_Runtime project_runtime;

namespace {

graph::Registry the_node_registry;

// Never destroyed: its thread may still wait when the process ends.
Stop_Deadline &stop_deadline = *new Stop_Deadline;

// The service whose start the main thread is in (start_service), by its name in the end's
// words; empty between the starts and once they have all run. Written by the main thread outside
// every leave point.
std::string_view service_starting;

// What the end needs of the main thread now: the shutdown's account and the service under way.
Run_End run_end_now() {
    Run_End end = current_run_end();
    end.service_starting = service_starting;
    return end;
}

// The log's stand-in at an end that comes before the log runs: each line on the standard error
// at once, whatever its level, as an early exit says its words.
void say_on_standard_error(void *, const core::Log_Message &message) {
    std::fprintf(stderr, "fumoraxy: %s\n", message.text.c_str());
    std::fflush(stderr);
}

// The stop's end while the file system or the log starts (a drive holds their first opens: the
// user's data folder, the caches, the log's folder). The main thread may be anywhere in that
// start, under its locks, so the end touches no service: the half-made ones and the pool go with
// the process. Nothing this run makes for a later one (the configuration, a recovery file, an
// output folder) comes before the services, so nothing is left half-written. With no log to
// say them, the words go to the standard error, and the exit code is the one a stop a moment
// later gives (a conversion and a command-line export fail, saying so).
[[noreturn]] void end_start_up_without_services(const Run_End &end) {
    // From here every line logged, by any thread, goes there; the warnings that waited for the
    // log are said first, as its console would have said them.
    for (const core::Log_Message &waiting : core::set_log_sink(say_on_standard_error, nullptr))
        if (waiting.level >= core::Log_Level::Warning) say_on_standard_error(nullptr, waiting);
    core::log_info("A stop waited %v s for %v's start: the run ends without it", stop_deadline.seconds,
                   end.service_starting);
    core::log_info("Start-up ended by a termination signal");
    const bool failed = say_conversion_stopped() || say_export_cut_short();
    core::log_info("Exiting ...");
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(failed ? 1 : 0);
}

// The stop's end on the deadline's thread (stop_deadline.h), saying what held the main thread.
// Before the log runs it stands on no service.
[[noreturn]] void end_run_held_in_call(const Run_End &end) {
    if (!end.service_starting.empty() && !services.logger_running) end_start_up_without_services(end);
    const std::string held = end.service_starting.empty() ? std::string(core::leave_kind_words(end.held_in))
                                                          : core::format("%v's start", end.service_starting);
    core::log_info("A stop waited %v s for %v: the run ends without it", stop_deadline.seconds, held);
    if (!end.service_starting.empty()) core::log_info("Start-up ended by a termination signal");
    end_run_at_stop_deadline(end);
}

core::Leave_Kind mark_main_leave_point(core::Leave_Kind kind) { return note_leave_point(&stop_deadline, kind); }

// A test's seam: FUMORAXY_TEST_HOLD_GPU_WORK in the environment.
bool gpu_work_hold_asked() {
    static const bool asked = std::getenv("FUMORAXY_TEST_HOLD_GPU_WORK") != nullptr;
    return asked;
}
std::atomic<bool> services_ended_at_deadline{false};
std::atomic<bool> main_thread_parked{false};

[[noreturn]] void park_main_thread() {
    main_thread_parked.store(true);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Our own block letters of the product's name, after a line break.
constexpr std::string_view banner =
    "\n"
    " _____ _   _ __  __  ___  ____      _    __  ____   __\n"
    "|  ___| | | |  \\/  |/ _ \\|  _ \\    / \\   \\ \\/ /\\ \\ / /\n"
    "| |_  | | | | |\\/| | | | | |_) |  / _ \\   \\  /  \\ V /\n"
    "|  _| | |_| | |  | | |_| |  _ <  / ___ \\  /  \\   | |\n"
    "|_|    \\___/|_|  |_|\\___/|_| \\_\\/_/   \\_\\/_/\\_\\  |_|\n"
    "=====================================================";

// Intel's integrated graphics are known to crash or stall the program; the user may go on.
void ask_about_integrated_graphics() {
    if (!gl::api.GetString) return;
    const auto text = [](GLenum name) {
        const auto *s = reinterpret_cast<const char *>(gl::api.GetString(name));
        return std::string(s ? s : "");
    };
    if (!is_intel_graphics(text(GL_VENDOR), text(GL_RENDERER))) return;
    const kui_sdl::Message_Box_Button answer = kui_sdl::message_box(
        "Fumoraxy - Integrated Graphics Card Detected",
        "We have detected that you are using Intel integrated graphics.\nThis may cause the program to crash, be "
        "unresponsive or not work at all.\nDo you want to continue?",
        false, false);
    if (answer == kui_sdl::Message_Box_Button::No) early_exit(1);
}

void panic_proc(std::string_view prefix, std::string_view message, const core::Source_Location &loc) {
    show_panic(prefix, message, loc);
}

}  // namespace

// GCC 12's optimiser warns that the strings of the records' default initialisers "may be used
// uninitialized" in this global's start-up and end code it writes itself (a false alarm of its
// own, inside std::string); no code of ours reads them there. Clang has no such warning, and
// with -Werror refuses the pragma that names it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
Services services;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

graph::Registry *node_registry() { return &the_node_registry; }

Config_Io shell_config_io() {
    Config_Io io;
    io.fs = &services.kio;
    if (app.ui) {
        io.ui = app.ui->ui;
        io.platform = plat::sdl_platform(app.ui->window);
        io.debug_sleep = &app.ui->debug_sleep;
        if (app.ui->ui) {
            kui::Style &style = app.ui->ui->style;
            io.style = {&style.scale, style.sizes, style.font_sizes};
        }
    }
    io.store_layout = store_layout;
    io.removed_shortcuts = removed_default_shortcuts;
    return io;
}

bool is_intel_graphics(std::string_view vendor, std::string_view renderer) {
    const auto mentions_intel = [](std::string_view text) {
        std::string lower(text);
        for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        return lower.find("intel") != std::string::npos;
    };
    return mentions_intel(vendor) || mentions_intel(renderer);
}

core::i64 writes_wait_until() { return stop_writes_until(&stop_deadline); }

std::string version_text() { return core::format("%d.%d.%d", version_major, version_minor, version_patch); }

void hold_call_for_test(std::string_view phase, core::Leave_Kind kind) {
    static bool held = false;
    if (!gpu_work_hold_asked() || held) return;
    const std::string_view asked = std::getenv("FUMORAXY_TEST_HOLD_GPU_WORK");
    if (asked != phase && !(phase == "step" && asked == "1")) return;
    held = true;
    std::fprintf(stderr, "fumoraxy: %s held\n", std::string(core::leave_kind_words(kind)).c_str());
    std::fflush(stderr);
    {
        // Held as in a driver call that does not return, until the services have ended.
        core::Leave_Point point(kind);
        for (int i = 0; i < 60000 && !services_ended_at_deadline.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // What the thread does next touches the services: the log, the simulator's files.
    core::log_info("Held GPU work goes on");
}

void after_services_end_at_deadline() {
    if (!gpu_work_hold_asked()) return;
    services_ended_at_deadline.store(true);
    // The main thread is given the time to go on, if it could.
    for (int i = 0; i < 2000 && !main_thread_parked.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void store_process_arguments(int argc, char **argv) {
    // Linux hands the arguments over as bytes; the program treats them as UTF-8 text.
    process_arguments.clear();
    for (int i = 0; i < argc; ++i) process_arguments.emplace_back(argv[i] ? argv[i] : "");
    if (process_arguments.empty()) process_arguments.emplace_back();
}

bool register_all_node_types(graph::Registry *registry, std::string *message) {
    graph::registry_init(registry);
    return nodes::register_node_types(registry, message) == nodes::Error::None;
}

namespace {

// The HTTP client of the shell, trusting the CA file's authorities (empty: the system's).
void start_http_client(kts::Context *pool, const std::string &ca_file) {
    http::init(&services.http, "Mozilla/5.0", pool, http::Settings{.ca_file = ca_file});
}

// Starts one service (`name`, in the end's words) as one leave point (Leave_Kind::Service_Start):
// a drive that holds a call of the start, under the service's own locks or not, holds no stop
// past the deadline, whose end then leaves the service alone (end_run_held_in_call). Returns
// what the start returns; the main thread records it after the leave point, where it parks once
// the deadline has taken the end.
template <class Start> auto start_service(std::string_view name, Start start) {
    service_starting = name;
    const auto started = [&start] {
        const core::Leave_Point point(core::Leave_Kind::Service_Start);
        return start();
    }();
    service_starting = {};
    return started;
}

// The configuration's CA file, for the shell's client and the file system's web paths. Both
// started before the configuration could be read and have made no request yet.
void apply_network_ca_file(kts::Context *pool) {
    if (app.network_ca_file.empty()) return;
    kio::Ent_Kind kind{};
    if (!kio::query(&services.kio, app.network_ca_file, &kind) || kind != kio::Ent_Kind::FILE)
        core::log_warning("network_ca_file %s is not a file: HTTPS requests will fail", app.network_ca_file);
    kio::set_net_ca_file(&services.kio, app.network_ca_file);
    if (services.http_running) http::fini(&services.http);
    start_http_client(pool, app.network_ca_file);
    services.http_running = true;
}

// A run refused at start-up for what the system does not give it: the words go to the log (to
// the standard error themselves before the logger runs), and a window run, which may have been
// started where nobody reads either (from a file manager), shows them in a box too, then ends
// with exit 1 before it begins its work.
[[noreturn]] void refuse_start(std::string_view title, const std::string &words) {
    if (core::log_sink_installed())
        core::log_error("%v", words);
    else
        std::fprintf(stderr, "fumoraxy: %s\n", words.c_str());
    if (!batch_run()) (void)kui_sdl::message_box(title, words, true, true);
    early_exit(1);
}

// A thread the run cannot go on without that the system does not give (a process or an
// address-space limit).
[[noreturn]] void refuse_without_thread(std::string_view what) {
    refuse_start("Fumoraxy - Too Few Threads",
                 core::format("%v could not start: the system gives this process no more threads (a limit on its "
                              "processes or its memory); the run is refused",
                              what));
}

// Below this address space the graphics driver cannot make its context (at 0.5 GiB it crashes in
// glXCreateContext) or build the simulator's programs (at 1 GiB its compiler aborts: "Unable to
// allocate section memory"; at 1.375 GiB it still crashes when its disk cache is cold, and at
// 1.5 GiB it aborts so in one cold start of eight, compiling the first frame's programs); from
// 2 GiB both work, with a cold cache too, and a 128³ export runs.
constexpr core::u64 driver_address_space_min = core::u64(2) << 30;

// A run whose address-space limit leaves the driver too little is refused in words before the
// driver loads, instead of its crash or abort.
void refuse_below_driver_address_space() {
    const core::u64 limit = core::read_memory_limits().address_space_limit;
    if (limit == 0 || limit >= driver_address_space_min) return;
    const auto gib = [](core::u64 bytes) { return core::format("%.2f GiB", f64(bytes) / f64(core::u64(1) << 30)); };
    refuse_start("Fumoraxy - Too Little Memory",
                 core::format("The graphics driver needs an address space of %v to make its context and build the "
                              "programs; this process may have %v (a limit on its memory): the run is refused",
                              gib(driver_address_space_min), gib(limit)));
}

// The software driver (llvmpipe) starts, as it loads (with the window), a rasteriser thread and
// a compute thread per processor (at most 16 of each) and one for its disk cache; when one of the
// rasteriser's cannot start it waits for ever in the first draw or dispatch. Its further contexts
// start none. It reads how many from LP_NUM_THREADS once, when it loads; with 0 it draws and
// dispatches on the calling thread.
constexpr i64 driver_threads_per_set_max = 16;

// Whether the driver's LP_NUM_THREADS stands in for the environment's while the driver loads.
bool driver_threads_stand_in = false;

// The threads a run starts after the task pool and before the driver's: the log's writer and
// its syncer, the stop's deadline and SDL's timer (with none more the driver draws on the main
// thread). A pool that took the last of them gives some back.
constexpr i64 threads_after_pool_min = 4;

// Where the system gives this process fewer threads than SDL and the driver would start (a
// process limit), the driver is given as many as there are, before it loads: what is left, less
// SDL's timer thread and the driver's disk cache thread, shared between its two sets. An
// LP_NUM_THREADS the environment asks for stands where it fits.
void fit_driver_threads_to_process() {
    const char *asked = std::getenv("LP_NUM_THREADS");
    i64 per_set = std::min<i64>(i64(std::thread::hardware_concurrency()), driver_threads_per_set_max);
    if (asked && *asked) per_set = std::clamp<i64>(std::atoll(asked), 0, driver_threads_per_set_max);
    const i64 wanted = 1 + 2 * per_set + 1;
    const i64 startable = kts::count_startable_threads(wanted);
    if (startable >= wanted) return;
    const i64 given = std::max<i64>(startable - 2, 0) / 2;
    // The pool's workers, the log's writer and the stop's deadline run by now: the environment
    // stays as it is, and only what the driver reads of it changes.
    driver_threads_stand_in = core::stand_in_environment_value("LP_NUM_THREADS", std::to_string(given));
    if (!driver_threads_stand_in) return;
    core::log_warning("The system gives this process %d more threads (a limit on its processes): the graphics "
                      "driver starts %d of its %d threads of each kind%v",
                      startable, given, per_set, given == 0 ? " and draws on the main thread" : "");
}

// Once the driver has loaded (it reads the count only then), the count is the environment's
// again for whatever reads it later; the programs the process starts never saw another: a
// post-export command, the program that shows a message box, size their own driver from what
// they can start, not from what this one could.
void take_down_driver_threads() {
    if (!driver_threads_stand_in) return;
    core::take_down_environment_value("LP_NUM_THREADS");
    driver_threads_stand_in = false;
}

// Why the viewport's textures were not made at the largest display's size (empty: they were),
// for the window's box once its dialogs show.
std::string viewport_refusal;

// A stop asked before or while the services started that the deadline's thread did not end (the
// signals are taken from the first instant of the run, fumoraxy_run; no call held the main
// thread past the deadline): the start-up ends here as one that the program build sees ends, in
// the same words and with the same exit code (a conversion and a command-line export fail,
// saying so), "Exiting ..." last.
void end_start_up_if_stopped() {
    if (!kui_sdl::termination_requested()) return;
    claim_stop(&stop_deadline);
    core::set_leave_point_mark(nullptr, 0);
    core::log_info("Start-up ended by a termination signal");
    const bool failed = say_conversion_stopped() || say_export_cut_short();
    (void)stop_core_services(Services_Stop::Early_Exit, true);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(failed ? 1 : 0);
}

}  // namespace

void start_up() {
    // 0. A command line the program cannot use, or one that asks for the usage, is answered
    // before anything starts: no window, no simulator, nothing written.
    const Commandline_Export_Arguments cl = read_commandline_export_arguments(process_arguments);
    if (cl.help) {
        const std::string usage = usage_text();
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        early_exit(0);
    }
    if (!cl.error.empty()) {
        // The reason last, where a terminal leaves it in sight.
        const std::string usage = usage_text();
        std::fwrite(usage.data(), 1, usage.size(), stderr);
        std::fprintf(stderr, "\nfumoraxy: %s\n", cl.error.c_str());
        early_exit(usage_exit_code);
    }
    // 1. Messages logged before the logger starts wait in core's early buffer.
    // 2. Banner.
    core::log_info("%v", banner);
    set_batch_run(is_batch_command_line(process_arguments) || !kui_sdl::display_available());
    note_conversion_run();

    // 3.-4. Task pool: one worker per processor the process may use (the affinity mask and a
    // container's CPU quota narrow the online count), with the reason logged.
    // Under an address-space limit the allocator's reservations are bounded before any thread
    // starts, so that the limit is left to the threads and the driver.
    if (const core::u32 arenas = core::fit_allocator_to_address_limit(); arenas > 0)
        core::log_info("Address-space limit: the allocator keeps at most %d arenas", arenas);
    core::log_info("Task pool workers: %v", core::processor_budget_text(core::read_processor_budget()));
    if (!kts::init(i64(core::processor_count()), threads_after_pool_min))
        refuse_without_thread("The task pool's workers");
    kts::Context *pool = kts::context();
    // From here, before the first call a drive may hold, a stop that a call holds up past its
    // deadline is ended by the deadline's thread (stop_deadline.h): the driver calls, the file
    // system's calls, program builds and waits of this thread are where it may end the run, and
    // each service's start as a whole (start_service).
    stop_deadline.stop_requested = kui_sdl::termination_requested;
    stop_deadline.end_run = end_run_held_in_call;
    stop_deadline.park = park_main_thread;
    stop_deadline.run_end_now = run_end_now;
    core::set_leave_point_mark(mark_main_leave_point, core::current_thread_id());
    if (!start_stop_deadline(&stop_deadline)) refuse_without_thread("The thread that keeps the stop's deadline");
    // 3. File system with every mount and provider.
    (void)start_service("the file system",
                        [pool] { return kio::init(&services.kio, pool, "fumoraxy", kio::INIT_ALL); });
    // 4. Logger (replays the early messages).
    services.logger_running = start_service("the log", [pool] { return klf::init(&services.kio, pool); });
    // 5. Asset package.
    services.kam_running =
        start_service("the asset package", [pool] { return kam::init(&services.kam, pool, &services.kio); });
    // 6. HTTP client.
    services.http_running = start_service("the HTTP client", [pool] {
        start_http_client(pool, {});
        return true;
    });
    // 7. From here on a panic shows the fatal-error box.
    core::set_panic_proc(panic_proc);
    // A stop asked while the services started, that no call of theirs held past the deadline,
    // ends the run now that the log can say so.
    end_start_up_if_stopped();
    // 8. Version.
    core::log_info("Version: %s", version_text());
    for (const std::string &warning : cl.warnings) core::log_warning("Command line: %v", warning);

    // 9. Node registry.
    std::string message;
    if (!register_all_node_types(&the_node_registry, &message))
        show_fatal_error("Node registration", message, core::Source_Location::current());
    init_ui_node_registry();

    // 10. Window, toolkit and renderer.
    kprofiler::init(kprofiler::flag_debug_groups | kprofiler::flag_recording);
    kprofiler::install_simulator_hooks();
    refuse_below_driver_address_space();
    fit_driver_threads_to_process();
    kui_sdl::Init_Options options;
    options.task_pool = pool;
    options.file_system = &services.kio;
    options.assets = &services.kam;
    options.ui = kui::create_context();
    options.title = "Fumoraxy";
    options.width = 1700;
    options.height = 900;
    options.vsync = true;
    options.backend = "gl";
    options.frame_update = frame_update;
    options.step = the_step;
    options.keep_running = needs_continuous_frames;
    // A test that drives the window asks for the frame report through the environment.
    if (const char *report = std::getenv("FUMORAXY_FRAME_REPORT")) options.frame_report_path = report;
    // A command-line run draws into a window nobody sees: it never takes the screen, the
    // keyboard focus or the input from the user's own windows.
    options.hidden = batch_run();
    // The driver cannot live with fewer threads than it asked for: with one of its rasteriser's
    // refused it waits for ever in the first draw. A start refused while the window and the
    // driver start (another process took the threads counted above, or the system refused one
    // for another reason) refuses the run before that draw.
    const core::u64 refused_before_window = kts::refused_thread_starts();
    std::string window_failure;
    options.failure = &window_failure;
    app.ui = kui_sdl::init(options);
    take_down_driver_threads();
    if (kts::refused_thread_starts() != refused_before_window)
        refuse_without_thread("Some of the window's and the graphics driver's threads");
    if (!app.ui)
        show_fatal_error("Start-up",
                         core::format("Fumoraxy draws with OpenGL 4.5 and needs a graphics driver that provides it; "
                                      "the main window could not get an OpenGL 4.5 context: %v. Install or update the "
                                      "graphics driver.",
                                      window_failure.empty() ? std::string("no reason was given") : window_failure),
                         core::Source_Location::current());
    // A file dialog open when the program is asked to end is closed, and the network cache's end
    // waits no longer for another program's lock, so that the end comes.
    kio::set_stop_check(&services.kio, kui_sdl::termination_requested);
    core::log_info("Content scale: %v", kui_sdl::display_content_scale());
    kui::init_icons(app.ui->ui);
    // A window without its icon keeps the system's; nothing to report.
    (void)kui_sdl::set_window_icon(app.ui, kui_icon_art::window_icon_png());
    ask_about_integrated_graphics();

    // 11. GPU usage monitor, configuration.
    init_gpu_monitor();
    config.graph_tree_split = GRAPH_TREE_SPLIT_BEFORE_LOADING;
    (void)set_default_layout();
    project_commands_runtime = &project_runtime;
    install_variation_host();
    // A program folder that cannot be written (a system-wide install) keeps neither the
    // settings nor the recovery files: the user's own data folder does.
    app.settings_folder = choose_settings_folder(&services.kio, &app.settings_native_folder);
    load_config(shell_config_io());
    // Nobody would read a window the configuration asks for (the release notes of a new
    // version) in a command-line run.
    if (batch_run()) app.window_open_request.clear();
    apply_network_ca_file(pool);
    apply_config_layout();
    add_default_shortcuts(app.ui->ui);
    // The update check: skipped in a batch run, bounded otherwise.
    {
        Update_Check check;
        check.updater = updater_path(&services.kio);
        check.batch_mode = batch_run();
        check.last_update_available_version = &config.last_update_available_version;
        check.quit = &app.ui->quit;
        (void)check_for_update(&services.kio, check);
    }
    config.recovery_autosave_last_time = core::wall_clock_seconds();
    // A command-line export writes no recovery file.
    if (find_export_mode_argument(process_arguments)) config.recovery_autosave_interval = 0;

    // 12. Simulator: its GPU programs compile here.
    app.simulator = new (std::nothrow) fumoraxy_simulator::Context{};
    if (!app.simulator)
        show_fatal_error("Start-up", "the simulator context could not be allocated", core::Source_Location::current());
    app.simulator->kio_ctx = &services.kio;
    app.simulator->kam_ctx = &services.kam;
    // A termination signal stops the build after the programs in hand: a run that is ended
    // while it compiles (the build takes many seconds on a cold driver cache) ends soon after.
    app.simulator->stop_requested = kui_sdl::termination_requested;
    {
        // The splash shows while the programs compile, unless the arguments ask for none or the
        // run is a command-line one.
        std::vector<std::string_view> arguments(process_arguments.begin(), process_arguments.end());
        splashscreen::Context splash;
        if (!splashscreen::splash_disabled(arguments) && !batch_run())
            (void)splashscreen::init(&splash, &services.kio, &services.kam);
        hold_call_for_test("start-up", core::Leave_Kind::Program_Build);
        fumoraxy_simulator::init_context(app.simulator, &splash.progress);
        splashscreen::fini(&splash);
    }
    // Nothing further is made: the loop sees the signal at once and the shutdown releases
    // what start-up made so far.
    if (app.simulator->start_up_stopped || kui_sdl::termination_requested()) {
        core::log_info("Start-up ended by a termination signal");
        // A conversion has done nothing yet: it says so and fails, as one stopped later does.
        if (say_conversion_stopped()) early_exit(1);
        return;
    }

    // 13. Viewport and volume-viewer textures at the size of the largest display, or at the
    // largest image the viewport renders when the machine cannot give that (a box says so). The render
    // programs' shader files are looked for beside the executable, where the build and
    // scripts/run put them, then in the current folder.
    shader::set_shader_file_folders({services.kio.platform_paths[usize(kio::Platform_Path::EXE)], ""});
    // Their programs build in driver calls of seconds on a cold driver cache, which a stop's
    // deadline does not wait for.
    {
        const std::vector<std::array<i32, 2>> displays = kui_sdl::display_sizes();
        const std::array<i32, 2> size = volume_viewer_display_size(displays);
        // The largest image the viewport renders (setup_render_sizes) still fits the least.
        const std::array<i32, 2> least = {1920, 1080};
        std::string error;
        if (!create_volume_viewer_within(&volume_viewer, size, least, fumoraxy_simulator::graphics_memory_reader(),
                                         &viewport_refusal, &error))
            show_fatal_error("Start-up", core::format("the viewport program could not be built: %s", error),
                             core::Source_Location::current());
        if (!viewport_refusal.empty())
            core::log_warning("Viewport: %v; it is drawn at %v x %v", viewport_refusal, least[0], least[1]);
    }
    // The overlay: gizmo geometry, overlay programs, then the upload and the vertex array.
    create_overlay();
    if (kui_sdl::termination_requested()) {
        core::log_info("Start-up ended by a termination signal");
        if (say_conversion_stopped()) early_exit(1);
        return;
    }
    viewport_panel_contents = ui_viewport;
    floating_viewport_contents = [](kui::Context *ui) {
        const kui::Unit widths[] = {kui::Unit()}, heights[] = {kui::Unit(24), kui::Unit()};
        kui::layout_set_row(ui, widths, heights, true);
        camera_menu(ui);
        ui_viewport_manipulators(ui, "viewport");
    };
    debug_tab_contents = ui_debug_volume_viewer;
    export_tab_contents = [](kui::Context *ui, kui::Rect strip, Export_Preview_State *state) {
        Export_Name_Sources names;
        if (app.project) names.project_path = app.project->path;
        names.user_variables = config.user_variables;
        names.variation_index = variation_exporter::state.index;
        ui_export(ui, strip, state,
                  {&services.kio, &services.kam, app.simulator, &export_state, names,
                   fumoraxy_simulator::graphics_memory_reader()});
    };
    export_preview_release = release_export_preview;
    render_tab_contents = ui_capture_preview;
    start_thumbnail_capture = [](kui::Context *ui, nodes::Node_Render *render, i64 row) {
        if (export_state.exporting) return;
        prepare_export_app();
        export_init_thumbnail(&export_state, ui->current_time, render, row, false);
    };
    graph_panel_contents = ui_graph_panel;
    timeline_panel_contents = ui_timeline;
    preferences_window = ui_preferences;
    project_settings_window = ui_project_settings;
    profiler_window = ui_profiler;
    param_tag_export_state = &export_state;

    // 14. Thumbnail cache.
    init_thumbnails();
    init_home_screen();

    // 15. Start-up project; the window's dialogs from here on, among them the viewport's size.
    start_up_project();
    if (!viewport_refusal.empty() && !batch_run()) {
        Dialog d;
        d.title = "Viewport Size Reduced";
        d.icon = "popup_warning";
        d.buttons = {"OK"};
        d.heading = core::format("The viewport is drawn at %v x %v", volume_viewer.viewport_texture.width,
                                 volume_viewer.viewport_texture.height);
        d.message = core::format("%v. Where the viewport is larger, its image is stretched.",
                                 core::sentence_start(viewport_refusal));
        show_dialog(d);
    }

    // 16. The simulator yields to the UI during long work.
    app.simulator->yield = smooth_ui_yield;

    // 17. Read-only conversion.
    if (process_arguments.size() >= 2 && process_arguments[1] == "--convert-to-read-only")
        handle_commandline_readonly_project_conversion(process_arguments);

}

int main() {
    start_up();
    // 18. Loop, then shutdown.
    kui_sdl::run(app.ui);
    // From here this thread ends the run itself.
    claim_stop(&stop_deadline);
    core::set_leave_point_mark(nullptr, 0);
    const bool export_cut_short = say_export_cut_short();
    const int code = export_cut_short ? 1 : 0;
    if (!shutdown(export_cut_short)) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace main

// The C entry point (entry.cpp) cannot see namespace main.
extern "C" int fumoraxy_run(int argc, char **argv) {
    // A termination signal is a stop from the first instant: one that comes while the services
    // start ends the start-up in words (end_start_up_if_stopped), never by the signal's default.
    kui_sdl::take_termination_signals();
    // A peer that closes its end (an X server that resets a connection, a reader that quits)
    // fails the write with EPIPE, and a file grown past a scheduler's size limit with "File too
    // large", instead of ending the process: the export reports it and cleans up.
    kio::ignore_write_signals();
    // No exception ends the run by an abort: one that escapes a thread, this one included, ends
    // it in words.
    main::install_escape_ends();
    try {
        main::store_process_arguments(argc, argv);
        return main::main();
    } catch (...) {
        bool out_of_memory = false;
        const std::string_view words = kts::escaped_exception_words(&out_of_memory);
        main::end_run_on_escape("The main thread", words, out_of_memory);
    }
}
