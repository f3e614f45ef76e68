// Native message boxes and the system clipboard through SDL.
#include "kui/sdl/kui_sdl.h"

#include "core/log.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kui_sdl {

namespace {

std::atomic<bool> message_box_batch{false};

}  // namespace

bool display_available() {
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

void set_message_box_batch(bool batch) { message_box_batch = batch; }

Message_Box_Button message_box(std::string_view title, std::string_view message, bool ok_only, bool error) {
    Message_Box_Button fallback = ok_only ? Message_Box_Button::Ok : Message_Box_Button::Yes;
    std::string t(title), m(message);
    if (message_box_batch || !display_available()) {
        std::fprintf(stderr, "%s\n%s\n", t.c_str(), m.c_str());
        std::fflush(stderr);
        core::log_info("Message box \"%v\" answered %v without asking: %v", t,
                       ok_only ? "Ok" : "Yes", m);
        return fallback;
    }
    SDL_MessageBoxButtonData buttons[2] = {};
    int count = 0;
    if (ok_only) {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, int(Message_Box_Button::Ok), "Ok"};
    } else {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, int(Message_Box_Button::Yes), "Yes"};
        buttons[count++] = {0, int(Message_Box_Button::No), "No"};
    }
    SDL_MessageBoxData data{};
    data.flags = error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    data.window = nullptr;
    data.title = t.c_str();
    data.message = m.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int hit = 0;
    if (SDL_ShowMessageBox(&data, &hit) != 0) {
        core::log_warning("Message box \"%v\" could not be shown: %v", t, SDL_GetError());
        return Message_Box_Button::Unknown;
    }
    if (hit < 0) return Message_Box_Button::Unknown;
    return Message_Box_Button(hit);
}

void set_clipboard_text(void *, std::string_view text) {
    std::string copy(text);  // SDL wants a NUL-terminated text and keeps its own copy
    if (SDL_SetClipboardText(copy.c_str()) != 0)
        core::log_warning("The clipboard could not be set: %v", SDL_GetError());
}

std::string get_clipboard_text(void *) {
    char *text = SDL_GetClipboardText();
    if (!text) return {};
    std::string out(text);
    SDL_free(text);
    return out;
}

}  // namespace kui_sdl
