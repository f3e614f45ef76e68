// The start-up, frame and tear-down shared by the toolkit's desktop demos: an OpenGL 4.5 window
// through SDL, the file system and asset contexts, a toolkit context drawing through the "gl"
// back end with the built-in fonts, the system clipboard, and the icon and shadow textures.
#pragma once

#include "kui/sdl/kui_sdl.h"

#include "kam/kam.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kui_test {

// One line of the demo's output for the driving script, flushed at once.
inline void say(const std::string &line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Set by SIGUSR1: the driving script asks to hear once a whole frame has run since.
inline volatile std::sig_atomic_t frame_asked = 0;
inline void ask_for_frame(int) { frame_asked = 1; }

struct Desktop_Demo {
    SDL_Window *window = nullptr;
    kio::Context kio_ctx;
    kam::Context kam_ctx;
    kui::Context *ctx = nullptr;
    kui_renderer::Texture *icons = nullptr, *shadows = nullptr;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int size[2] = {0, 0};
    // With report_inputs set (the default), each frame that took key presses (not repeats) or button events
    // ends with the line "inputs N", N counting them all, for scripts that wait for an input to
    // be taken.
    bool report_inputs = true;
    long inputs = 0, inputs_said = 0;
    // Each SIGUSR1 is answered by the line "settled N" (N counting the answers) once a frame
    // that began after it has ended, its output said: a script that checks that an input it saw
    // taken changed nothing judges a frame that has seen the input's effect.
    long settled = 0;
    bool settle_after_frame = false;

    // Everything up to the fonts; register icons in ctx->icons, then call bake_textures.
    bool init(const char *title, int width, int height) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
        struct sigaction asked {};
        asked.sa_handler = ask_for_frame;
        asked.sa_flags = SA_RESTART;
        sigemptyset(&asked.sa_mask);
        if (sigaction(SIGUSR1, &asked, nullptr) != 0) return false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL);
        if (!window || !kts::init(2)) return false;
        if (!kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM)) return false;
        if (!kam::init(&kam_ctx, kts::context(), &kio_ctx)) return false;
        ctx = kui::create_context();
        kui_renderer::Backend_Options options;
        options.window = window;
        options.backend = "gl";
        options.kio_ctx = &kio_ctx;
        options.kam_ctx = &kam_ctx;
        options.kts_ctx = kts::context();
        if (!kui_renderer::init(&ctx->renderer, options)) return false;
        kui::load_style_fonts(ctx);
        ctx->io.set_clipboard = kui_sdl::set_clipboard_text;
        ctx->io.get_clipboard = kui_sdl::get_clipboard_text;
        return true;
    }
    void bake_textures() {
        const kui_renderer::Backend &b = *ctx->renderer.backend;
        kui_renderer::Image atlas = kui::bake_icons(ctx, &kio_ctx, &kam_ctx);
        kui_renderer::Image shadow = kui::bake_shadow(&kio_ctx, &kam_ctx);
        auto here = core::Source_Location::current();
        icons = b.texture_create(ctx->renderer.ctx, atlas, kui_renderer::Texture_Filter::LINEAR,
                                 kui_renderer::Texture_Wrap::CLAMP, "KUI: Icons", here);
        shadows = b.texture_create(ctx->renderer.ctx, shadow, kui_renderer::Texture_Filter::LINEAR,
                                   kui_renderer::Texture_Wrap::CLAMP, "KUI: Shadow", here);
    }
    // After the events of the frame: the window size, the frame's start and the two textures
    // referenced first; false when they did not get their fixed ids.
    bool begin_frame() {
        SDL_GL_GetDrawableSize(window, &size[0], &size[1]);
        ctx->io.window_size[0] = size[0], ctx->io.window_size[1] = size[1];
        double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        kui::begin_input_frame(ctx, now);
        const kui_renderer::Backend &b = *ctx->renderer.backend;
        bool ok = false;
        return b.texture_reference(ctx->renderer.ctx, icons, &ok) == kui::Texture_Id::Icons &&
               b.texture_reference(ctx->renderer.ctx, shadows, &ok) == kui::Texture_Id::Shadow;
    }
    void end_frame() {
        kui::end_frame(ctx);
        kui_renderer::sort_draw_commands(ctx->renderer.draw_list);
        const kui_renderer::Backend &b = *ctx->renderer.backend;
        const kui_renderer::f32 clear[4] = {0.08f, 0.09f, 0.1f, 1};
        b.begin(ctx->renderer.ctx, clear, size[0], size[1]);
        b.end(ctx->renderer.ctx, ctx->renderer.draw_list);
        // KUI_DEMO_END_MS holds the frame's end back that long, as a slow draw does: the lines
        // the frame's inputs made come out well before its "inputs" line.
        static const int end_ms = [] {
            const char *v = std::getenv("KUI_DEMO_END_MS");
            return v ? std::atoi(v) : 0;
        }();
        if (end_ms > 0) SDL_Delay(Uint32(end_ms));
        if (report_inputs && inputs != inputs_said) say("inputs " + std::to_string(inputs_said = inputs));
    }
    // Translates this frame's share of the pending events, as the program's own platform layer
    // does (so a press and the drag after it keep their order and place in a slow frame), each
    // shown first to on_event; true when the window is to close.
    template <class On_Event>
    bool take_events(On_Event &&on_event) {
        bool quit = false;
        // The frame before this one began after the request: it has ended.
        if (settle_after_frame) {
            settle_after_frame = false;
            say("settled " + std::to_string(++settled));
        }
        if (frame_asked) {
            frame_asked = 0;
            settle_after_frame = true;
        }
        // KUI_DEMO_FRAME_MS makes every frame at least that slow, as on a loaded machine, so
        // the driving scripts can be tried with many events arriving in one frame.
        static const int slow_ms = [] {
            const char *v = std::getenv("KUI_DEMO_FRAME_MS");
            return v ? std::atoi(v) : 0;
        }();
        if (slow_ms > 0) SDL_Delay(Uint32(slow_ms));
        SDL_PumpEvents();
        kui_sdl::Frame_Events frame;
        SDL_Event e;
        while (kui_sdl::take_frame_event(ctx, &frame, &e)) {
            on_event(e);
            // A held key's repeats are not inputs the script made.
            if ((e.type == SDL_KEYDOWN && !e.key.repeat) || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)
                ++inputs;
            if (kui_sdl::translate_event(ctx, e, 1.0f).quit_requested) quit = true;
        }
        return quit;
    }
    bool take_events() {
        return take_events([](const SDL_Event &) {});
    }
    // Frames until the window is closed or the process is asked to end: events, the UI
    // procedure, drawing.
    template <class Ui>
    void run(Ui &&ui) {
        bool quit = false;
        while (!quit) {
            if (take_events()) quit = true;
            (void)begin_frame();
            ui();
            end_frame();
            SDL_Delay(5);
        }
    }
    // The window and SDL stay up until the process ends: unloading the GL driver would hide the
    // driver's own allocations from the leak check's suppressions.
    void fini() {
        const kui_renderer::Backend &b = *ctx->renderer.backend;
        b.texture_destroy(ctx->renderer.ctx, icons);
        b.texture_destroy(ctx->renderer.ctx, shadows);
        kui::destroy_context(ctx);
        kam::fini(&kam_ctx);
        kio::fini(&kio_ctx);
        kts::fini();
    }
};

}  // namespace kui_test
