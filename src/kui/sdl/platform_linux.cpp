// The window, its loop and the UI frame step over SDL2.
#include "kui/sdl/kui_sdl.h"

#include "core/format.h"
#include "core/log.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "kui/kprofiler/kprofiler.h"
#include "kui/session/kui_session.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kui_sdl {

namespace {

Context *the_context = nullptr;

constexpr i32 min_window_width = 800;
constexpr i32 min_window_height = 600;
constexpr f64 idle_after_seconds = 5.0;
// Frames drawn after the last one with input before the loop may idle, however long they took:
// what an input starts shows a frame or two later (a popup a click opened, what the step after
// that frame made), and on a slow machine one frame and the step after it can outlast the five
// seconds on their own.
constexpr u32 idle_after_frames = 3;
constexpr i64 idle_poll_ns = 10'000'000;

// The signal that asked the process to end, 0 while none did.
volatile std::sig_atomic_t termination_signal = 0;

void on_termination_signal(int signal) { termination_signal = signal; }

// Set by SIGUSR1 while the frame report is on: a settle request (see Context::settled_done).
volatile std::sig_atomic_t settle_signal = 0;
// A handler the application had for SIGUSR1 before (a test harness's own request): it still
// runs, after the flag is set.
void (*earlier_usr1_handler)(int) = nullptr;
void on_settle_signal(int signal) {
    settle_signal = 1;
    if (earlier_usr1_handler) earlier_usr1_handler(signal);
}

void take_settle_requests() {
    struct sigaction action {}, earlier {};
    action.sa_handler = on_settle_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGUSR1, &action, &earlier) != 0) return;
    if (!(earlier.sa_flags & SA_SIGINFO) && earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN &&
        earlier.sa_handler != on_settle_signal)
        earlier_usr1_handler = earlier.sa_handler;
}

bool never_keep_running(Context *, void *) { return false; }

// With no session bus in sight (no DBUS_SESSION_BUS_ADDRESS, no socket at $XDG_RUNTIME_DIR/bus),
// libdbus "autolaunches" one from inside SDL_Init: it forks and runs dbus-launch. The task pool and
// the logger already run by then, and the fork's child runs library code that is unsafe in the
// child of a threaded process: a lock another thread held at the fork stays held there, so the
// child can wait forever, holding the standard output and error it inherited, and the parent
// with it for the child's answer. Where dbus-launch is installed, every run would also leave a
// bus daemon behind. What SDL asks of the bus (the screen saver, input methods) lives on a
// session bus that already runs, so with none there SDL is given an address that fails at once
// instead, standing in for the environment's only while SDL starts: the programs this process
// starts inherit the environment it was given.
bool session_bus_in_sight() {
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    kio::Native_Status status;
    return kio::native_status(std::string(runtime) + "/bus", &status) && status.socket;
}

// Returns whether the address was set, so that the caller takes it away again.
bool keep_the_bus_from_autolaunching() {
    if (session_bus_in_sight()) return false;
    // An address of no known kind: libdbus reports it and never starts a bus for it. Other
    // threads run by now (the task pool's, the log's writer): the environment stays as it is.
    return core::stand_in_environment_value("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}


// In a build with AddressSanitizer: every shared library loaded now stays loaded until the
// process ends. SDL_Quit unloads the GL driver, and the caches the driver keeps past that are
// reported by the leak check at exit; with the driver gone their frames name no library, so no
// suppression of the driver's could match them.
void keep_libraries_for_the_leak_check() {
#if defined(__SANITIZE_ADDRESS__)
    // The names first: the loader's list is locked while it is walked.
    std::vector<std::string> names;
    (void)dl_iterate_phdr(
        [](dl_phdr_info *info, usize, void *out) {
            if (info->dlpi_name && info->dlpi_name[0] == '/')
                static_cast<std::vector<std::string> *>(out)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    for (const std::string &name : names) (void)dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

// Replaces the frame report: written beside it and renamed over it, so a reader sees the old
// count or the new one, never a mix. A report that cannot be written stops, with a warning.
void write_frame_report(Context *ctx) {
    if (ctx->frame_report_path.empty()) return;
    const std::string next = ctx->frame_report_path + ".next";
    char line[48];
    const int n = std::snprintf(line, sizeof line, "%llu %llu\n", (unsigned long long)ctx->frames_done,
                                (unsigned long long)ctx->settled_done);
    const int fd = open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && write(fd, line, usize(n)) == n;
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (ok && rename(next.c_str(), ctx->frame_report_path.c_str()) != 0) ok = false;
    if (!ok) {
        core::log_warning("The frame report %v could not be written (%v); it stops", ctx->frame_report_path,
                          std::strerror(errno));
        ctx->frame_report_path.clear();
    }
}

bool keep_running(Context *ctx) { return ctx->keep_running && ctx->keep_running(ctx, ctx->user_data); }

// The toolkit's own motion that goes on without input: a scroll on its way to its target, a
// window's opening fade. Until it ends, the frames that follow change the picture.
bool ui_moving(const kui::Context *ui) { return ui->scrolling || ui->fading; }

// The application's timed work has come (see Context::wake_time).
bool wake_due(const Context *ctx) { return ctx->wake_time > 0 && wall_clock_seconds() >= ctx->wake_time; }

// A hint SDL refuses is not fatal, but worth a line in the log.
void set_hint(const char *name, const char *value) {
    if (!SDL_SetHintWithPriority(name, value, SDL_HINT_OVERRIDE))
        core::log_warning("SDL refused the hint %v = %v", name, value);
}

// SDL with timer, video and events (SDL_Init's result). Where an X display is named and no video
// driver is asked for, the first tries hold SDL to X11: a busy X server can reset a connection
// made just after another client's ended, and SDL would then take its windowless driver, the
// program running with a window nobody sees. Only the last try lets SDL fall back, as a run on
// a display nobody serves does. SDL_Quit clears the hints: each try sets its own.
int init_sdl() {
    constexpr Uint32 systems = SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_EVENTS;
    const auto set_init_hints = [] {
        set_hint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    };
    set_init_hints();
    const char *display = std::getenv("DISPLAY");
    const char *asked = std::getenv("SDL_VIDEODRIVER");
    if (!display || !*display || (asked && *asked)) return SDL_Init(systems);
    for (int i = 1;; ++i) {
        set_hint(SDL_HINT_VIDEODRIVER, "x11");
        const int status = SDL_Init(systems);
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        if (status == 0) return 0;
        const std::string reason = SDL_GetError();
        SDL_Quit();
        set_init_hints();
        if (!kui_session::wait_to_retry_display(i, reason)) break;
    }
    const int status = SDL_Init(systems);
    const char *driver = status == 0 ? SDL_GetCurrentVideoDriver() : nullptr;
    if (driver && std::string_view(driver) != "x11")
        core::log_warning("Without the X display %v: SDL's %v driver", display, driver);
    return status;
}

void update_cursor(Context *ctx) {
    kui::Mouse_Cursor wanted = ctx->ui->io.mouse_cursor;
    if (wanted == ctx->current_cursor) return;
    ctx->current_cursor = wanted;
    set_cursor(ctx->cursors, wanted);
}

// The fonts at the style's sizes, the icon atlas and the window shadow.
void rebuild_assets(Context *ctx) {
    kui::Context *ui = ctx->ui;
    kui_renderer::Renderer &r = ui->renderer;
    kui::load_style_fonts(ui);
    auto replace = [&](kui_renderer::Texture **slot, kui_renderer::Image image, std::string_view name) {
        if (*slot) r.backend->texture_destroy(r.ctx, *slot);
        *slot = nullptr;
        if (image.width > 0 && image.height > 0)
            *slot = r.backend->texture_create(r.ctx, image, kui_renderer::Texture_Filter::LINEAR,
                                              kui_renderer::Texture_Wrap::CLAMP, name, core::Source_Location::current());
        kui_renderer::destroy_image(&image);
    };
    replace(&ctx->icons_texture, kui::bake_icons(ui, ctx->file_system, ctx->assets), "KUI: Icons");
    replace(&ctx->shadow_texture, kui::bake_shadow(ctx->file_system, ctx->assets), "KUI: Shadow");
}

bool window_minimized(Context *ctx) { return (SDL_GetWindowFlags(ctx->window) & SDL_WINDOW_MINIMIZED) != 0; }

}  // namespace

Context *current() { return the_context; }

std::vector<std::array<i32, 2>> display_sizes() {
    std::vector<std::array<i32, 2>> sizes;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDesktopDisplayMode(i, &mode) == 0) sizes.push_back({mode.w, mode.h});
    }
    return sizes;
}

f64 wall_clock_seconds() { return core::wall_clock_seconds(); }

f64 display_content_scale() {
    float hdpi = 0;
    if (SDL_GetDisplayDPI(0, nullptr, &hdpi, nullptr) != 0 || !(hdpi > 0)) hdpi = 96;
    return f64(hdpi) / 96.0;
}

bool set_window_icon(Context *ctx, std::span<const core::u8> png) {
    if (!ctx->window || !ctx->file_system || !ctx->assets) return false;
    std::string path;
    if (!kio::link_memory_file(ctx->file_system, png, false, &path)) return false;
    kam::Resource *r = kam::read_request(ctx->assets, kam::Read{path}, kam::Model_Kind::IMAGE, 0, "");
    bool done = false;
    if (r && kam::resource_wait_status(r) == kam::Status::COMPLETED) {
        const auto *image = kam::resource_image(r);
        const kam::Image_Layer *layer = image && !image->layers.empty() ? image->layers[0] : nullptr;
        if (layer && (layer->format == kam::Image_Format::RGBA_UNORM8 || layer->format == kam::Image_Format::SRGBA)) {
            SDL_Surface *surface = SDL_CreateRGBSurfaceFrom(const_cast<core::u8 *>(layer->pixels.data()), int(layer->width),
                                                            int(layer->height), 32, int(layer->width) * 4, 0x000000FF,
                                                            0x0000FF00, 0x00FF0000, 0xFF000000);
            if (surface) {
                SDL_SetWindowIcon(ctx->window, surface);
                SDL_FreeSurface(surface);
                done = true;
            }
        }
    }
    if (r) kam::dispose(r);
    return done;
}

Context *init(const Init_Options &options) {
    auto *ctx = new Context{};
    // 1. Fields; a step asked for while init runs is refused.
    ctx->in_frame = true;
    ctx->rebuild_assets = true;
    ctx->ui = options.ui;
    ctx->task_pool = options.task_pool;
    ctx->file_system = options.file_system;
    ctx->assets = options.assets;
    ctx->frame_update = options.frame_update;
    ctx->step = options.step;
    ctx->keep_running = options.keep_running ? options.keep_running : never_keep_running;
    ctx->user_data = options.user_data;
    ctx->hidden = options.hidden;
    ctx->frame_report_path = std::string(options.frame_report_path);
    write_frame_report(ctx);
    if (!ctx->frame_report_path.empty()) take_settle_requests();
    // The desktop session: the X server's, or "null" when it cannot start.
    kui_session::init(&ctx->ui->session_ctx, options.file_system, options.assets);
    auto give_up = [&]() -> Context * {
        ctx->in_frame = false;
        fini(ctx);
        return nullptr;
    };

    // 2. SDL with timer, video and events.
    take_termination_signals();
    const bool bus_address_set = keep_the_bus_from_autolaunching();
    const int sdl_status = init_sdl();
    if (bus_address_set) core::take_down_environment_value("DBUS_SESSION_BUS_ADDRESS");
    if (sdl_status != 0) {
        core::log_error("Failed to initialize SDL: %s", SDL_GetError());
        if (options.failure) *options.failure = core::format("SDL did not start: %v", SDL_GetError());
        return give_up();
    }
    set_hint("SDL_BORDERLESS_WINDOWED_STYLE", "1");
    set_hint("SDL_BORDERLESS_RESIZABLE_STYLE", "1");
    set_hint(SDL_HINT_MOUSE_TOUCH_EVENTS, "1");
    set_hint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    set_hint("SDL_VIDEO_EGL_ALLOW_TRANSPARENCY", "1");

    // 3. Size, scaled by the display's DPI when asked (96 when SDL cannot tell).
    f32 dpi_scale = 1.0f;
    if (options.dpi_scaling) {
        float hdpi = 0;
        if (SDL_GetDisplayDPI(0, nullptr, &hdpi, nullptr) == 0 && hdpi > 0) dpi_scale = hdpi / 96.0f;
    }
    i32 width = i32(std::lround(f32(options.width) * dpi_scale));
    i32 height = i32(std::lround(f32(options.height) * dpi_scale));

    // 4. Flags and the OpenGL attributes the back end's name asks for.
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.backend.find("gl") != std::string_view::npos) {
        flags |= SDL_WINDOW_OPENGL;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_NO_ERROR, 1);
    } else if (options.backend == "kri-vk") {
        flags |= SDL_WINDOW_VULKAN;
    }

    // 5. The window.
    std::string title(options.title);
    ctx->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   std::max(width, min_window_width), std::max(height, min_window_height), flags);
    if (!ctx->window) {
        core::log_error("Failed to create the window: %s", SDL_GetError());
        if (options.failure) *options.failure = core::format("the window could not be made: %v", SDL_GetError());
        return give_up();
    }
    SDL_SetWindowMinimumSize(ctx->window, min_window_width, min_window_height);
    watch_drop_position();
    the_context = ctx;
    // The borderless window moves by its caption and resizes by its edges through the window
    // system's hit test.
    ctx->hit_test.ctx = ctx->ui;
    if (!install_hit_test(ctx->window, &ctx->hit_test))
        core::log_warning("The window system cannot move or resize the window by its caption: %v", SDL_GetError());

    // 6. The toolkit's input procedures.
    kui::Io &io = ctx->ui->io;
    io.udata = ctx;
    io.set_clipboard = set_clipboard_text;
    io.get_clipboard = get_clipboard_text;
    io.set_mouse_pos = set_mouse_pos;
    io.open_url = open_url;
    // The eyedropper reads the X server's screen; on any other video driver it stays off.
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver && std::string_view(driver) == "x11") {
        io.read_screen_pixel = read_screen_pixel;
        io.capture_global_click = capture_global_click;
    }

    // 7. Cursors, then the renderer on the window (it makes the OpenGL context current).
    (void)create_cursors(&ctx->cursors);
    kui_renderer::Backend_Options backend{};
    backend.window = ctx->window;
    backend.kts_ctx = options.task_pool;
    backend.kio_ctx = options.file_system;
    backend.kam_ctx = options.assets;
    backend.backend = options.backend;
    backend.user = options.backend_user;
    backend.failure = options.failure;
    if (!kui_renderer::init(&ctx->ui->renderer, backend)) return give_up();

    // 8. Window size and presentation.
    i32 w = 0, h = 0;
    SDL_GetWindowSize(ctx->window, &w, &h);
    io.window_size[0] = w;
    io.window_size[1] = h;
    if (flags & SDL_WINDOW_OPENGL) {
        if (options.vsync) {
            // Adaptive sync where the driver has it, else plain sync, else none.
            if (SDL_GL_SetSwapInterval(-1) != 0 && SDL_GL_SetSwapInterval(1) != 0) (void)SDL_GL_SetSwapInterval(0);
        } else {
            (void)SDL_GL_SetSwapInterval(0);
        }
    }
    ctx->last_active_time = wall_clock_seconds();
    ctx->in_frame = false;
    return ctx;
}

bool poll_events(Context *ctx) {
    bool seen = false;
    SDL_Event event;
    const f32 scale = 1.0f;
    SDL_PumpEvents();
    if (ctx->hidden) {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        return false;
    }
    Frame_Events frame;
    while (take_frame_event(ctx->ui, &frame, &event)) {
        seen = true;
        Event_Result r = translate_event(ctx->ui, event, scale);
        if (r.quit_requested && ctx->window) {
            // The application asks about unsaved work with the window in view.
            if (SDL_GetWindowFlags(ctx->window) & SDL_WINDOW_MINIMIZED) {
                if (ctx->was_maximized)
                    SDL_MaximizeWindow(ctx->window);
                else
                    SDL_RestoreWindow(ctx->window);
            }
            SDL_RaiseWindow(ctx->window);
        }
        if (r.capture == kui::Capture_Change::Capture) SDL_CaptureMouse(SDL_TRUE);
        if (r.capture == kui::Capture_Change::Release) SDL_CaptureMouse(SDL_FALSE);
    }
    if (frame.held) seen = true;
    ctx->ui->io.input_waiting = frame.held;
    if (ctx->window) ctx->was_maximized = (SDL_GetWindowFlags(ctx->window) & SDL_WINDOW_MAXIMIZED) != 0;
    update_cursor(ctx);
    return seen;
}

bool step(Context *ctx) {
    // 1. Refused after quit and while a frame (or init) is under way; a termination signal quits.
    if (termination_signal) ctx->quit = true;
    if (ctx->quit) return false;
    if (ctx->in_frame) {
        core::log_warning("A UI frame was asked for while one is drawn; it is skipped");
        return false;
    }
    // A settle request counts the frames that begin after it.
    if (settle_signal) {
        settle_signal = 0;
        ctx->settle_asked = true;
        ctx->settle_quiet_frames = 0;
    }
    const bool settling = ctx->settle_asked;
    kui::Context *ui = ctx->ui;
    // 2. Input.
    ctx->hit_test.caption_hovered = ctx->caption_hovered;
    ctx->hit_test.caption_point[0] = ctx->caption_point[0];
    ctx->hit_test.caption_point[1] = ctx->caption_point[1];
    bool seen = poll_events(ctx);
    // 3.-5. The back end's frame, cleared to the theme's background.
    kui_renderer::Renderer &renderer = ui->renderer;
    const kui::Color bg = ui->style.color(kui::Color_Id::Background);
    const f32 clear[4] = {bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, 1.0f};
    if (!renderer.backend->begin(renderer.ctx, clear, ui->io.window_size[0], ui->io.window_size[1])) {
        ctx->quit = true;
        return false;
    }
    if (ctx->rebuild_assets) {
        rebuild_assets(ctx);
        ctx->rebuild_assets = false;
    }
    // The icon atlas and the window shadow take the fixed texture ids (Icons, then Shadow) of
    // every frame; without this no icon and no shadow would be drawn.
    for (kui_renderer::Texture *t : {ctx->icons_texture, ctx->shadow_texture}) {
        bool ok = false;
        if (t) (void)renderer.backend->texture_reference(renderer.ctx, t, &ok);
    }
    // 3. The toolkit's frame and a fresh draw list.
    const f64 now = wall_clock_seconds();
    kui::begin_input_frame(ui, now);
    kui_renderer::reset_draw_list(renderer.draw_list);
    // 4. The mouse delta decides about idling below.
    const bool mouse_moved = ui->io.mouse_delta[0] != 0 || ui->io.mouse_delta[1] != 0;
    // 5. The application's user interface.
    ctx->in_frame = true;
    if (ctx->frame_update) ctx->frame_update(ctx, ctx->user_data);
    ctx->in_frame = false;
    kui::end_frame(ui);
    // A frame that a termination signal came in is neither drawn nor followed by the
    // application's step: the loop ends with it, and its draw (a software driver fills the
    // window with all of a large graph in view in a third of a second and more) would come out
    // of the stop's time.
    if (termination_signal) {
        ctx->quit = true;
        return false;
    }
    // 6. Draw and present. After input or a window event (an expose, a resize, a window just
    // shown), or when the frame update asked for it, the frame is drawn even if it is the one
    // on screen; otherwise the back end may leave out a frame that matches it, which still
    // counts as presented: the screen shows it.
    kui_renderer::sort_draw_commands(renderer.draw_list);
    const i32 size[2] = {ui->io.window_size[0], ui->io.window_size[1]};
    const bool resized = size[0] != ctx->presented_size[0] || size[1] != ctx->presented_size[1];
    renderer.draw_list->must_present =
        renderer.draw_list->must_present || seen || mouse_moved || !ctx->shown || ctx->present_next || resized;
    ctx->present_next = !ctx->shown;
    ctx->presented_size[0] = size[0];
    ctx->presented_size[1] = size[1];
    // A back end without the count presents every frame.
    const auto presented = renderer.backend->frames_presented;
    const u64 presented_before = presented ? presented(renderer.ctx) : 0;
    if (!renderer.backend->end(renderer.ctx, renderer.draw_list)) {
        ctx->quit = true;
        return false;
    }
    const bool left_out = presented && presented(renderer.ctx) == presented_before;
    ++ctx->frames_done;
    // The application's work, asked once a frame; the minimised wait below asks again while it waits.
    bool working = keep_running(ctx);
    if (settling) {
        if (seen || mouse_moved || working || ui_moving(ui))
            ctx->settle_quiet_frames = 0;
        else
            ++ctx->settle_quiet_frames;
        if (ctx->settle_quiet_frames >= 2) {
            ctx->settle_asked = false;
            ++ctx->settled_done;
        }
    }
    write_frame_report(ctx);
    if (ctx->quit) return true;
    // 7. Minimised: wait for a restore unless the application has work to do. Neither wait
    // outlasts a termination signal: the next step ends the loop.
    while (window_minimized(ctx) && !working && !ctx->quit && !termination_signal && !ctx->settle_asked &&
           !settle_signal && !wake_due(ctx)) {
        if (poll_events(ctx)) seen = true;
        core::sleep_ns(idle_poll_ns);
        working = keep_running(ctx);
    }
    // 8. Idle after five seconds and three frames without input or work. Work here is the
    // application's, an unanswered settle request, and a scroll still on its way to its target
    // or a window's opening fade (stopped there, either would stay part-way on a machine whose
    // frames outlast the idle wait).
    // A window not shown yet receives no input that could end the wait, so its first frames
    // never idle.
    if (seen || mouse_moved || working || ui_moving(ui) || !ctx->shown || ctx->settle_asked) {
        ctx->last_active_time = wall_clock_seconds();
        ctx->frames_since_active = 0;
    } else {
        ++ctx->frames_since_active;
    }
    if (ctx->frames_since_active > 0 && left_out) {
        // A frame that showed nothing new, with no input and no work asked for, is followed by
        // the next one only after the idle poll's pause: until the loop idles, the frames after
        // an input cost a little of one core instead of all of it.
        core::sleep_ns(idle_poll_ns);
    }
    if (now - ctx->last_active_time > idle_after_seconds && ctx->frames_since_active >= idle_after_frames) {
        bool woken = false;
        for (;;) {
            SDL_PumpEvents();
            if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) break;
            if (keep_running(ctx) || termination_signal || settle_signal) break;
            if (ui->io.scroll_delta[0] != 0 || ui->io.scroll_delta[1] != 0) break;
            if (wake_due(ctx)) {
                woken = true;
                break;
            }
            core::sleep_ns(idle_poll_ns);
        }
        // Timed work is no activity: its one frame is followed by the idle wait again.
        if (!woken) {
            ctx->last_active_time = wall_clock_seconds();
            ctx->frames_since_active = 0;
        }
    }
    return true;
}

bool move_timer_step(Context *ctx) { return step(ctx); }

bool autohide_taskbar_on_edge(Screen_Edge, const kui::Rect &) { return false; }

i64 debug_sleep_ns(f64 seconds) {
    if (!(seconds > 0)) return 0;
    // Whole milliseconds, rounded toward zero.
    const f64 bounded = seconds < DEBUG_SLEEP_MAX_SECONDS ? seconds : DEBUG_SLEEP_MAX_SECONDS;
    const i64 ms = i64(bounded * 1e9) / 1'000'000;
    return ms * 1'000'000;
}

bool run_once(Context *ctx) {
    ctx->frame_start_ns = kprofiler::now_ns();
    if (!step(ctx)) return false;
    if (ctx->step) ctx->step(ctx, ctx->user_data);
    kprofiler::process_events(ctx->frame_start_ns);
    if (const i64 pause = debug_sleep_ns(ctx->debug_sleep); pause > 0) core::sleep_ns(pause);
    if (!ctx->shown && !ctx->hidden) {
        SDL_ShowWindow(ctx->window);
        ctx->shown = true;
    }
    return !ctx->quit;
}

bool termination_requested() { return termination_signal != 0; }

// SIGTERM, SIGINT and SIGHUP end the loop without a question. SDL's own handlers would turn them
// into a window close, which asks about unsaved work and waits for an answer nobody gives (SDL
// takes no signal that has a handler already).
void take_termination_signals() {
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) (void)sigaction(signal, &action, nullptr);
}


void run(Context *ctx) {
    if (ctx->quit) return;
    while (run_once(ctx)) {
    }
}

void fini(Context *ctx) {
    if (!ctx) return;
    // The toolkit goes first: its renderer deletes the OpenGL context the window holds.
    if (ctx->ui) {
        kui_renderer::Renderer &r = ctx->ui->renderer;
        for (kui_renderer::Texture **t : {&ctx->icons_texture, &ctx->shadow_texture}) {
            if (*t && r.backend) r.backend->texture_destroy(r.ctx, *t);
            *t = nullptr;
        }
        kui::destroy_context(ctx->ui);
    }
    ctx->ui = nullptr;
    destroy_cursors(&ctx->cursors);
    keep_libraries_for_the_leak_check();
    if (ctx->window) SDL_DestroyWindow(ctx->window);
    ctx->window = nullptr;
    SDL_Quit();
    if (the_context == ctx) the_context = nullptr;
    delete ctx;
}

}  // namespace kui_sdl
