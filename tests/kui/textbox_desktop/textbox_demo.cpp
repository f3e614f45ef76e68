// Text boxes in a real window for the desktop test: a single-line box, a masked one and a
// multi-line one, with the system clipboard. Every change and submit is printed on stdout, one
// line each, for the driving script to check.
#include "kui/sdl/kui_sdl.h"

#include "kam/kam.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
using kui::Unit;

void say(const std::string &line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

struct Boxes {
    std::string name = "Smoke plume";
    std::string secret = "pässword";
    std::string notes = "Multi-line notes wrap at the edge of the box; a new line starts with Return.";
};

void report(kui::Context *ctx, const char *which, kui::u32 bits, const std::string &bound) {
    kui::Text_Edit_State &s = kui::get_text_edit_state(ctx);
    if (bits & I::Changed) say(std::string(which) + " text " + s.text);
    if (bits & I::Clicked) say(std::string(which) + " submit " + bound);
}

void ui(kui::Context *ctx, Boxes &b) {
    if (!kui::begin_window(ctx, "Text boxes", {40, 40, 520, 400}, 0)) return;
    const Unit one[] = {Unit(0)};
    kui::layout_set_row(ctx, one, {}, true);
    kui::label(ctx, "Name");
    report(ctx, "name", kui::textbox(ctx, &b.name, "Name of the scene"), b.name);
    kui::label(ctx, "Password");
    report(ctx, "secret", kui::textbox(ctx, &b.secret, "Password", F::Masked), b.secret);
    kui::label(ctx, "Notes");
    const Unit tall[] = {Unit(120)};
    kui::layout_set_row(ctx, one, tall, true);
    report(ctx, "notes", kui::textbox(ctx, &b.notes, "Notes", F::Multiline), b.notes);
    kui::end_window(ctx);
}

}  // namespace

int main() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window *window = SDL_CreateWindow("kui text box demo", 0, 0, 640, 480, SDL_WINDOW_OPENGL);
    if (!window) return 1;
    if (!kts::init(2)) return 1;
    kio::Context kio_ctx;
    kam::Context kam_ctx;
    if (!kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM)) return 1;
    if (!kam::init(&kam_ctx, kts::context(), &kio_ctx)) return 1;

    kui::Context *ctx = kui::create_context();
    kui_renderer::Backend_Options options;
    options.window = window;
    options.backend = "gl";
    options.kio_ctx = &kio_ctx;
    options.kam_ctx = &kam_ctx;
    options.kts_ctx = kts::context();
    if (!kui_renderer::init(&ctx->renderer, options)) return 1;
    kui::load_style_fonts(ctx);
    ctx->io.set_clipboard = kui_sdl::set_clipboard_text;
    ctx->io.get_clipboard = kui_sdl::get_clipboard_text;
    const kui_renderer::Backend &be = *ctx->renderer.backend;
    kui_renderer::Image atlas = kui::bake_icons(ctx, &kio_ctx, &kam_ctx);
    kui_renderer::Image shadow = kui::bake_shadow(&kio_ctx, &kam_ctx);
    auto here = core::Source_Location::current();
    kui_renderer::Texture *icons = be.texture_create(ctx->renderer.ctx, atlas, kui_renderer::Texture_Filter::LINEAR,
                                                     kui_renderer::Texture_Wrap::CLAMP, "KUI: Icons", here);
    kui_renderer::Texture *shadows = be.texture_create(ctx->renderer.ctx, shadow, kui_renderer::Texture_Filter::LINEAR,
                                                       kui_renderer::Texture_Wrap::CLAMP, "KUI: Shadow", here);
    SDL_StartTextInput();
    say("ready");

    Boxes boxes;
    auto start = std::chrono::steady_clock::now();
    bool quit = false;
    while (!quit) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (kui_sdl::translate_event(ctx, e, 1.0f).quit_requested) quit = true;
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        ctx->io.window_size[0] = w, ctx->io.window_size[1] = h;
        double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        kui::begin_input_frame(ctx, now);
        bool ok = false;
        (void)be.texture_reference(ctx->renderer.ctx, icons, &ok);
        (void)be.texture_reference(ctx->renderer.ctx, shadows, &ok);
        ui(ctx, boxes);
        kui::end_frame(ctx);
        kui_renderer::sort_draw_commands(ctx->renderer.draw_list);
        const kui_renderer::f32 clear[4] = {0.08f, 0.09f, 0.1f, 1};
        be.begin(ctx->renderer.ctx, clear, w, h);
        be.end(ctx->renderer.ctx, ctx->renderer.draw_list);
        SDL_Delay(5);
    }
    be.texture_destroy(ctx->renderer.ctx, icons);
    be.texture_destroy(ctx->renderer.ctx, shadows);
    kui::destroy_context(ctx);
    kam::fini(&kam_ctx);
    kio::fini(&kio_ctx);
    kts::fini();
    say("bye");
    return 0;
}
