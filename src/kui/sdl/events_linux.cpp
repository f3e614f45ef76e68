// SDL events into the toolkit's input.
#include "kui/sdl/kui_sdl.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cmath>
#include <cstring>

namespace kui_sdl {

namespace {

// The last drop position of the drag under way (main thread: SDL pumps the window system's
// events there).
struct Drop_Position {
    bool known = false;
    i32 x = 0, y = 0;
};
Drop_Position drop_position;
Atom xdnd_position_atom = None;

// Every window-system message passes here once SDL has handled it; none is queued.
int SDLCALL take_drop_position(void *, SDL_Event *event) {
    if (event->type != SDL_SYSWMEVENT) return 1;
    const SDL_SysWMmsg *msg = event->syswm.msg;
    if (!msg || msg->subsystem != SDL_SYSWM_X11) return 0;
    const XEvent &x = msg->msg.x11.event;
    if (x.type != ClientMessage) return 0;
    Display *display = x.xclient.display;
    if (xdnd_position_atom == None) xdnd_position_atom = XInternAtom(display, "XdndPosition", False);
    if (x.xclient.message_type != xdnd_position_atom) return 0;
    // The pointer's place in root pixels, x in the high 16 bits.
    const long packed = x.xclient.data.l[2];
    const int root_x = int((packed >> 16) & 0xffff), root_y = int(packed & 0xffff);
    int wx = 0, wy = 0;
    Window child = 0;
    if (XTranslateCoordinates(display, DefaultRootWindow(display), x.xclient.window, root_x, root_y, &wx, &wy, &child))
        note_drop_position(wx, wy);
    return 0;
}

kui::Mouse_Message mouse_message(kui::Mouse_Message::Kind kind, i32 x, i32 y, const kui::Context *ctx, f32 scale) {
    kui::Mouse_Message m;
    m.kind = kind;
    m.pos[0] = x;
    m.pos[1] = y;
    m.time = ctx->current_time;
    m.scale = scale;
    return m;
}

// What a key going down is to the frame's queue (see take_frame_event); `next` is the event
// behind it in the queue, null when there is none.
enum class Key_Press { Other, Shift, Modifier, Typing, Command };

Key_Press classify_key_press(const kui::Context *ctx, const SDL_Event &event, const SDL_Event *next) {
    // An auto-repeat joins the press it repeats: held long through slow frames, a key would
    // otherwise replay its repeats one frame each long after it was let go.
    if (event.key.repeat) return Key_Press::Other;
    std::optional<kui::Key> key = lookup_key(event.key.keysym.sym);
    if (!key) return Key_Press::Other;
    if (std::optional<kui::Modifier_Key> modifier = kui::modifier_of_key(*key))
        return *modifier == kui::Modifier_Key::Shift ? Key_Press::Shift : Key_Press::Modifier;
    // Typed text comes right behind its key. With Ctrl, Alt or Super held at some moment of the
    // frame, the keys read as a set with the frame's modifiers would mean a command.
    const kui::Modifier_Set shift = kui::modifier_set({kui::Modifier_Key::Shift});
    const bool types = next && next->type == SDL_TEXTINPUT && (ctx->io.modifiers.bits & ~shift.bits) == 0;
    return types ? Key_Press::Typing : Key_Press::Command;
}

bool key_press_waits(const kui::Context *ctx, const Frame_Events &frame, Key_Press kind, const SDL_Event &event) {
    if (frame.button_taken || (frame.command_taken && kind != Key_Press::Other)) return true;
    const kui::Io &io = ctx->io;
    switch (kind) {
        case Key_Press::Modifier:
            return frame.stroke_taken || io.key_pressed.has(*lookup_key(event.key.keysym.sym));
        case Key_Press::Command:
            // Nor with a modifier let go earlier in the frame, which the frame still holds.
            return frame.stroke_taken || io.modifiers_released.bits != 0;
        default:
            return false;
    }
}

}  // namespace

bool release_waits_for_next_frame(const kui::Context *ctx, const SDL_Event &event) {
    if (event.type != SDL_MOUSEBUTTONUP) return false;
    std::optional<kui::Mouse_Button> button = lookup_mouse_button(event.button.button);
    if (!button) return false;
    const kui::Io &io = ctx->io;
    // An Alt+left press is taken as the middle button; its release is too.
    if (*button == kui::Mouse_Button::Left && io.active_alt_press) button = kui::Mouse_Button::Middle;
    return io.mouse_pressed.has(*button);
}

bool take_frame_event(const kui::Context *ctx, Frame_Events *frame, SDL_Event *event) {
    SDL_Event head[2];
    const int peeked = SDL_PeepEvents(head, 2, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (peeked <= 0) return false;
    *event = head[0];
    bool waits = false;
    Key_Press press = Key_Press::Other;
    switch (event->type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            waits = release_waits_for_next_frame(ctx, *event) || frame->moved || frame->button_taken || frame->key_taken;
            break;
        case SDL_MOUSEMOTION:
        case SDL_KEYUP:
            waits = frame->button_taken;
            break;
        case SDL_KEYDOWN:
            press = classify_key_press(ctx, *event, peeked == 2 ? &head[1] : nullptr);
            waits = key_press_waits(ctx, *frame, press, *event);
            break;
        case SDL_TEXTINPUT:
            waits = frame->button_taken || frame->command_taken;
            break;
        default:
            break;
    }
    if (waits) {
        frame->held = true;
        return false;
    }
    if (event->type == SDL_MOUSEMOTION) frame->moved = true;
    if (event->type == SDL_MOUSEBUTTONDOWN || event->type == SDL_MOUSEBUTTONUP) frame->button_taken = true;
    if (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP || event->type == SDL_TEXTINPUT) frame->key_taken = true;
    if (press == Key_Press::Typing || press == Key_Press::Command) frame->stroke_taken = true;
    if (press == Key_Press::Command) frame->command_taken = true;
    return SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

void note_drop_position(i32 x, i32 y) { drop_position = {true, x, y}; }

void watch_drop_position() {
    SDL_SetEventFilter(take_drop_position, nullptr);
    (void)SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

Event_Result translate_event(kui::Context *ctx, const SDL_Event &event, f32 scale) {
    kui::Io &io = ctx->io;
    Event_Result result;
    using Kind = kui::Mouse_Message::Kind;
    switch (event.type) {
        case SDL_QUIT:
            // The application decides what closing means, with the window in view.
            kui::perform_shortcut(ctx, "quit");
            result.quit_requested = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                kui::reset_input(ctx, true);
            } else if (event.window.event == SDL_WINDOWEVENT_RESIZED ||
                       event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                // A window on its way to being minimised reports tiny heights; keep the last size.
                if (event.window.data2 >= 101) {
                    io.window_size[0] = event.window.data1;
                    io.window_size[1] = event.window.data2;
                }
            }
            break;
        case SDL_KEYDOWN: {
            std::optional<kui::Key> key = lookup_key(event.key.keysym.sym);
            if (key) kui::input_key(io, *key, true, ctx->current_time);
            break;
        }
        case SDL_KEYUP: {
            std::optional<kui::Key> key = lookup_key(event.key.keysym.sym);
            if (key) kui::input_key(io, *key, false, ctx->current_time);
            break;
        }
        case SDL_TEXTINPUT:
            kui::input_text(io, std::string_view(event.text.text, strnlen(event.text.text, sizeof event.text.text)));
            break;
        case SDL_DROPFILE:
            if (drop_position.known)
                kui::apply_mouse_message(io, mouse_message(Kind::Move, drop_position.x, drop_position.y, ctx, scale));
            if (event.drop.file) {
                io.dropped_files.emplace_back(event.drop.file);
                SDL_free(event.drop.file);
            }
            break;
        case SDL_DROPCOMPLETE:
            drop_position = {};
            break;
        case SDL_MOUSEMOTION:
            kui::apply_mouse_message(io, mouse_message(Kind::Move, event.motion.x, event.motion.y, ctx, scale));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            std::optional<kui::Mouse_Button> button = lookup_mouse_button(event.button.button);
            if (!button) break;
            kui::Mouse_Message m = mouse_message(event.type == SDL_MOUSEBUTTONDOWN ? Kind::Button_Down : Kind::Button_Up,
                                                 event.button.x, event.button.y, ctx, scale);
            m.button = *button;
            // SDL stamps an event as it takes it from the window system, in milliseconds.
            m.event_time = f64(event.button.timestamp) / 1000.0;
            result.capture = kui::apply_mouse_message(io, m);
            break;
        }
        case SDL_MOUSEWHEEL: {
            // SDL counts notches; the toolkit counts 120 wheel units a notch.
            f32 flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            i32 dy = i32(std::lround(event.wheel.preciseY * flip * 120.0f));
            i32 dx = i32(std::lround(event.wheel.preciseX * flip * 120.0f));
            kui::Mouse_Message m = mouse_message(Kind::Wheel, io.mouse_pos[0], io.mouse_pos[1], ctx, scale);
            if (dy != 0) {
                m.wheel_delta = dy;
                kui::apply_mouse_message(io, m);
            }
            if (dx != 0) {
                m.kind = Kind::Horizontal_Wheel;
                m.wheel_delta = dx;
                kui::apply_mouse_message(io, m);
            }
            break;
        }
        default:
            break;
    }
    return result;
}

}  // namespace kui_sdl
