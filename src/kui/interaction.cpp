// Frame input bookkeeping and the hover and active logic of widgets.
#include "kui/kui.h"

namespace kui {

namespace {

bool any_non_modifier_key(const Key_Set &keys) {
    Key_Set others = keys;
    for (u16 k = u16(Key::Left_Ctrl); k <= u16(Key::Right_Super); ++k) others.remove(Key(k));
    return others.words[0] != 0 || others.words[1] != 0;
}

}  // namespace

bool pointer_over(const Context *ctx, Rect rect) {
    const Io &io = ctx->io;
    Window *innermost = ctx->window_stack.empty() ? nullptr : ctx->window_stack.back();
    if (innermost != ctx->hover_window) return false;
    if (!rect.contains(io.mouse_pos[0], io.mouse_pos[1])) return false;
    return ctx->clip_stack.empty() || ctx->clip_stack.back().contains(io.mouse_pos[0], io.mouse_pos[1]);
}

bool frame_has_input(const Context *ctx) {
    const Io &io = ctx->io;
    // A press released within the same frame is no longer down, but it was input: without it a
    // quick key stroke's edit would never reach the undo snapshot that waits for input to settle.
    // So are files dropped on the window: whatever takes them changes the project.
    if (io.mouse_pressed.bits != 0 || any_non_modifier_key(io.key_pressed) || !io.dropped_files.empty()) return true;
    Key_Set held = io.key_down;
    for (core::usize i = 0; i < std::size(held.words); ++i) held.words[i] &= ~io.key_let_go.words[i];
    return io.mouse_down.bits != 0 || any_non_modifier_key(held) || ctx->active_id != 0;
}

void take_dropped_file(Io &io, core::usize index) {
    if (index >= io.dropped_files.size()) return;
    io.dropped_file_taken.resize(io.dropped_files.size());
    io.dropped_file_taken[index] = true;
}

void reset_input(Context *ctx, bool all) {
    Io &io = ctx->io;
    const bool input = frame_has_input(ctx);
    io.mouse_pressed = {};
    io.mouse_released = {};
    io.mouse_delta[0] = io.mouse_delta[1] = 0;
    io.key_pressed = {};
    io.key_released = {};
    io.key_repeat = {};
    for (core::usize i = 0; i < std::size(io.key_down.words); ++i) io.key_down.words[i] &= ~io.key_let_go.words[i];
    io.key_let_go = {};
    io.scroll_steps[0] = io.scroll_steps[1] = 0;
    io.scroll_delta[0] = io.scroll_delta[1] = 0;
    io.pressed_key_stroke = {};
    io.key_strokes.clear();
    io.text.clear();
    io.last_mouse_pos[0] = io.mouse_pos[0];
    io.last_mouse_pos[1] = io.mouse_pos[1];
    io.dropped_files.clear();
    io.dropped_file_taken.clear();
    io.modifiers.bits &= ~io.modifiers_released.bits;
    io.modifiers_released = {};
    if (input) io.last_input_time = ctx->current_time;
    if (all) {
        io.mouse_down = {};
        io.key_down = {};
        io.modifiers = {};
    }
}

void begin_input_frame(Context *ctx, f64 now) {
    Io &io = ctx->io;
    ctx->current_frame += 1;
    ctx->current_time = now;
    ctx->scroll_target = nullptr;
    ctx->scrolling = false;
    ctx->fading = false;
    ctx->window_bounds = {0, 0, io.window_size[0], io.window_size[1]};
    ctx->widget_counter = -1;
    ctx->lookup.items.clear();
    if (ctx->renderer.draw_list) kui_renderer::reset_draw_list(ctx->renderer.draw_list);
    io.mouse_delta[0] = io.mouse_pos[0] - io.last_mouse_pos[0];
    io.mouse_delta[1] = io.mouse_pos[1] - io.last_mouse_pos[1];
    io.mouse_cursor = Mouse_Cursor::Default;
    if (!ctx->modal_window_active)
        init_shortcuts(ctx);
    else
        io.shortcuts.held_back = true;
    if (io.mouse_delta[0] != 0 || io.mouse_delta[1] != 0) {
        io.last_mouse_move_time = now;
        // The hovered widget's rank is last frame's; kept, it would stop an earlier widget now
        // under the mouse from taking the hover until the old one is reached and finds the mouse
        // gone, so the frame that takes the move would show (and report) nothing hovered there.
        ctx->hover_priority = -1;
    }
    Button_Set left_middle;
    left_middle.add(Mouse_Button::Left);
    left_middle.add(Mouse_Button::Middle);
    if (io.use_scroll_wheel_emulation && io.mouse_down == left_middle)
        io.scroll_delta[1] = io.mouse_delta[0] - io.mouse_delta[1];
    ctx->modal_window_active = false;
}

void add_frame_end_hook(Context *ctx, void (*fn)(Context *ctx, void *udata), void *udata) {
    ctx->frame_end_hooks.push_back({fn, udata});
}

void end_frame(Context *ctx) {
    for (const Finalizer &hook : ctx->frame_end_hooks) hook.fn(ctx, hook.udata);
    Io &io = ctx->io;
    if (ctx->hover_id != ctx->last_hover_id || ctx->active_id == ctx->hover_id) ctx->hover_in_time = ctx->current_time;
    ctx->last_active_id = ctx->active_id;
    ctx->last_hover_id = ctx->hover_id;
    if (!ctx->updated_active) ctx->active_id = 0;
    ctx->updated_active = false;
    if (!ctx->updated_hover) {
        ctx->hover_id = 0;
        ctx->hover_priority = -1;
    }
    ctx->updated_hover = false;
    if (ctx->scroll_target && !io.modifiers.has(Modifier_Key::Ctrl) && !io.modifiers.has(Modifier_Key::Alt)) {
        ctx->scroll_target->scroll_target[0] -= io.scroll_delta[0];
        ctx->scroll_target->scroll_target[1] -= io.scroll_delta[1];
    }
    ctx->hover_window = ctx->pending_hover_window;
    ctx->pending_hover_window = nullptr;
    // A widget of a window the mouse has left cannot stay hovered, and its priority, counted in
    // this frame's order, must not keep the next window's widgets from taking the hover before
    // it is reached again (a press on a menu row that had just come under the mouse was lost).
    if (ctx->hover_id != 0 && ctx->hover_owner != ctx->hover_window) {
        ctx->hover_id = 0;
        ctx->hover_priority = -1;
    }
    if (io.mouse_pressed.bits != 0 && ctx->hover_window && ctx->hover_window->z_index >= 0 &&
        ctx->hover_window->z_index < ctx->top_z_index) {
        ctx->top_z_index += 1;
        ctx->hover_window->z_index = ctx->top_z_index;
    }
    reset_input(ctx, false);
}

void take_hover(Context *ctx, u64 id, i64 priority) {
    ctx->hover_id = id;
    ctx->hover_priority = priority;
    ctx->updated_hover = true;
    ctx->hover_owner = current_window(ctx);
}

u32 update_interaction(Context *ctx, u64 id, Rect rect, u64 flags) {
    return update_interaction_shaped(ctx, id, pointer_over(ctx, rect), rect, flags, true);
}

u32 update_interaction_shaped(Context *ctx, u64 id, bool over, Rect rect, u64 flags, bool count) {
    if (flags & Widget_Flags::Disabled) {
        // Hovered until it was disabled (a click that made it the selection): it gives the hover
        // up at once, so it is not drawn hovered and a widget below it can take the mouse.
        if (id != 0 && ctx->hover_id == id) {
            ctx->hover_id = 0;
            ctx->hover_priority = -1;
        }
        return 0;
    }
    Io &io = ctx->io;
    u32 result = 0;
    if (count) ctx->widget_counter += 1;
    i64 n = ctx->widget_counter;

    // Hover: the later widget wins an overlap unless the earlier one asked for priority.
    if (over) {
        if (io.mouse_down.bits != 0 && ctx->active_id != 0 && ctx->active_id != id) {
            // Another widget holds the mouse: hovered for this call only.
        } else if (ctx->hover_id != id) {
            i64 priority = n + ((flags & Widget_Flags::Hover_Priority) ? (i64(1) << 32) : 0);
            if (id != 0 && priority >= ctx->hover_priority) {
                take_hover(ctx, id, priority);
            } else if (id == 0) {
                ctx->hover_id = 0;
                ctx->hover_priority = -1;
                ctx->updated_hover = true;
            }
        }
        if (ctx->hover_id == id) result |= Interaction::Hovered;
    }

    bool focusable = (flags & Widget_Flags::Focusable) && !(flags & Widget_Flags::No_Focus);
    Panel *panel = ctx->panel_stack.empty() ? nullptr : ctx->panel_stack.back();
    if (id == ctx->active_id) {
        bool pressed_elsewhere = io.mouse_pressed.bits != 0 && !over;
        bool released = io.mouse_down.bits == 0 && !(flags & Widget_Flags::Focusable);
        bool escaped = (flags & Widget_Flags::Escape_Deactivates) && io.key_pressed.has(Key::Escape);
        if (pressed_elsewhere || released || escaped) {
            ctx->active_id = 0;
        } else if ((io.mouse_pressed.has(Mouse_Button::Left) || io.mouse_down.has(Mouse_Button::Left)) &&
                   !io.mouse_drag_protection) {
            result |= Interaction::Held;
        }
        ctx->updated_active = true;
        if (focusable && panel) {
            bool forward = io.key_pressed.has(Key::Tab) && io.modifiers.bits == 0;
            bool backward = io.key_pressed.has(Key::Tab) && io.modifiers == modifier_set({Modifier_Key::Shift});
            if (forward || backward) {
                panel->pending_focus = panel->focus_counter + (forward ? 1 : -1);
                io.mouse_pressed_pos[0] = io.mouse_pressed_pos[1] = -1000000;
                ctx->active_id = ~u64(0);
                ctx->updated_active = true;
            }
            panel->focus_counter += 1;
        }
    } else if (focusable && panel) {
        if (panel->pending_focus == panel->focus_counter) {
            ctx->active_id = id;
            ctx->updated_active = true;
            result |= Interaction::Activated;
            panel->pending_focus = 0;
            if (!ctx->clip_stack.empty()) {
                const Rect &clip = ctx->clip_stack.back();
                if (rect.y < clip.y)
                    panel->scroll_target[1] += rect.y - clip.y;
                else if (rect.y + rect.h > clip.y + clip.h)
                    panel->scroll_target[1] += (rect.y + rect.h) - (clip.y + clip.h);
            }
        }
        panel->focus_counter += 1;
    }

    if (ctx->hover_id == id) {
        ctx->updated_hover = true;
        // The hover may be left over from the previous frame: a press counts only where the
        // mouse is now, so moving off and clicking within one frame does not press the widget.
        if (io.mouse_pressed.bits != 0 && ctx->active_id != id && over) {
            ctx->active_id = id;
            ctx->updated_active = true;
            result |= Interaction::Activated;
            ctx->active_in_time = ctx->current_time;
            ctx->last_pressed_id = id;
        } else if (!over) {
            ctx->hover_id = 0;
            ctx->hover_priority = -1;
            result |= Interaction::Hover_Lost;
        }
        if (flags & Widget_Flags::Hand_Cursor) io.mouse_cursor = Mouse_Cursor::Hand;
    }

    if (ctx->active_id != id && ctx->last_active_id == id) {
        result |= Interaction::Deactivated;
        ctx->active_out_time = ctx->current_time;
    }

    if (ctx->hover_id == id) {
        Button_Set b;
        bool clicks = true;
        if (result & Interaction::Deactivated)
            b = io.mouse_released;
        else if (io.mouse_pressed == io.mouse_released)
            b = io.mouse_pressed;
        else if (ctx->last_active_id == id)
            b = io.mouse_released;
        else
            clicks = false;
        if (clicks && b.has(Mouse_Button::Left)) result |= Interaction::Left_Click;
        if (clicks && b.has(Mouse_Button::Right)) result |= Interaction::Right_Click;
    }
    return result;
}

}  // namespace kui
