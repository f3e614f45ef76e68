// The hidden presentation aids drawn over the main window for screen recordings: the input
// shake (the content jitters and a coloured bar crosses the window at every press), the
// software cursor, and the input-feedback panel (held buttons and modifiers, the last key
// strokes with their commands).
#include "fumoraxy2/main_window/main_window.h"

#include "core/format.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace main {

namespace F = kui::Widget_Flags;

namespace {

constexpr kui::Color backdrop{0, 0, 0, 200};

// The jitter and bar colours: a small generator seeded once from the system's source.
u64 next_random() {
    static u64 state = core::random_u64();
    // Each call steps the state by an odd constant, so it runs through all 2^64 values before
    // repeating; the shifts and multiplications then scramble that regular sequence.
    u64 z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
// The top 53 bits fit an f64 exactly, so the result is at least 0 and always below 1.
f64 random_fraction() { return f64(next_random() >> 11) / f64(u64(1) << 53); }

void ui_input_shake(kui::Context *ui) {
    const kui::Io &io = ui->io;
    const bool mouse_press = io.mouse_pressed.bits != 0;
    // One frame counts as one press however many keys and buttons went down in it, so the bar
    // changes direction at most once per frame.
    if (mouse_press || io.key_pressed.words[0] != 0 || io.key_pressed.words[1] != 0) {
        input_shake.presses += 1;
        input_shake.press_time = ui->current_time;
    }
    const f64 k = input_shake_strength(ui->current_time, input_shake.press_time);
    const f64 scale = ui->style.scale;
    if (kui::Window *w = kui::current_window(ui)) {
        // Offsets from -8 up to 8 units, new on every frame. With dx 5, scale 1.5 and k 0.5 the
        // scroll is 3.75, cut to 3. The write also happens at strength 0, which puts the scroll
        // back to 0 once the shake has died down.
        const f64 dx = (2 * random_fraction() - 1) * 8, dy = (2 * random_fraction() - 1) * 8;
        w->panel.scroll[0] = i32(std::trunc(dx * scale * k));
        w->panel.scroll[1] = i32(std::trunc(dy * scale * k));
    }
    // At scale 1 the bar is 8 pixels wide at the press and falls below 1 pixel, which ends the
    // drawing, once k is under 0.125, about 0.175 s later.
    const i32 size = i32(std::trunc(k * 8 * scale));
    if (size < 1) return;
    // The random fraction is below 1, so a channel ranges from 55 to 254 and the colour is never
    // close to black.
    auto channel = [] { return u8(55 + i32(std::trunc(200 * (f64(next_random() & 0xFFFFFF) / f64(1 << 24))))); };
    const kui::Color color{channel(), channel(), channel(), 255};
    kui::draw_rect(ui, input_shake_bar(input_shake.presses, io.mouse_pos, size), color);
    // Only the frame of a mouse press fills the whole window; a key press gives the bar alone.
    if (mouse_press) kui::draw_rect(ui, {0, 0, 1'000'000, 1'000'000}, color);
}

void ui_software_cursor(kui::Context *ui) {
    // The id must be hashed from the same text as the title passed to begin_window, or the z_index
    // would go to another window. It is set before the window begins, on every frame, to keep the
    // cursor above windows with a lower value.
    kui::Window *w = kui::get_window_by_id(ui, kui::hash_label(kui::id_seed, "##software_cursor_dummy"), 0);
    w->z_index = (1 << 28) - 1;
    if (!kui::begin_window(ui, "##software_cursor_dummy", {0, 0, 10, 10}, F::No_Title | F::No_Background | F::No_Shadow))
        return;
    // The window itself is 10 x 10 in the corner; without the wider clip the cursor would be cut
    // off everywhere else.
    kui::push_clip_rect(ui, {0, 0, ui->io.window_size[0], ui->io.window_size[1]}, false, 0);
    const i32 s = std::max(1, i32(std::lround(16 * ui->style.scale)));
    kui::draw_icon(ui, {ui->io.mouse_pos[0], ui->io.mouse_pos[1], s, s}, "software_cursor", {255, 255, 255, 255});
    kui::pop_clip_rect(ui);
    kui::end_window(ui);
}

// One inert button per held input, lit in the accent colour while held.
void held_row(kui::Context *ui, std::span<const std::string_view> names, std::span<const bool> held) {
    kui::layout_split_columns(ui, i32(names.size()));
    for (usize i = 0; i < names.size(); ++i) {
        kui::push_color(ui, kui::Color_Id::Widget, held[i] ? ui->style.color(kui::Color_Id::Accent) : backdrop);
        (void)kui::button(ui, core::format("%v", names[i]), {}, F::Disabled);
        kui::pop_color(ui);
    }
    // No clip is pushed directly in this function: the pop pairs with layout_split_columns.
    kui::pop_clip_rect(ui);
}

void ui_input_feedback(kui::Context *ui) {
    const kui::Io &io = ui->io;
    // The history lives in the toolkit's arena (never destructed: it owns nothing).
    const u64 state_id = kui::get_id(ui, "##input_feedback_state");
    auto *history = static_cast<Input_Feedback_History *>(kui::get_state(ui, state_id).p);
    if (kui::get_state(ui, state_id).tag != kui::Basic::Tag::Pointer || !history) {
        history = new (kui::arena_alloc(ui->arena, sizeof(Input_Feedback_History), alignof(Input_Feedback_History)))
            Input_Feedback_History{};
        kui::set_state(ui, state_id, kui::Basic::of_pointer(history));
    }
    const kui::Rect bounds = ui->window_bounds;
    const i32 zero[2] = {0, 0};
    kui::push_layout(ui, bounds, zero);
    kui::push_layout_inset(ui, kui::Unit(kui::Size_Id::Padding_X), kui::Unit(34));
    const kui::Unit columns[] = {kui::Unit(0), kui::Unit(200)};
    kui::layout_set_row(ui, columns, {}, true);
    (void)kui::layout_take_rect(ui, true);
    const kui::Rect column = kui::layout_take_rect(ui, true);
    kui::push_layout(ui, column, zero);
    kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Bold));
    kui::push_color(ui, kui::Color_Id::Text_Dim, ui->style.color(kui::Color_Id::Text));
    kui::push_size(ui, kui::Size_Id::Spacing_Y, kui::Unit(kui::Size_Id::Divider));
    const kui::Unit one[] = {kui::Unit(0)};
    const kui::Unit height[] = {kui::Unit(kui::Size_Id::Height)};

    const std::string_view buttons[] = {"Left", "Middle", "Right"};
    const bool buttons_held[] = {io.mouse_down.has(kui::Mouse_Button::Left), io.mouse_down.has(kui::Mouse_Button::Middle),
                                 io.mouse_down.has(kui::Mouse_Button::Right)};
    kui::layout_set_row(ui, one, height, true);
    held_row(ui, buttons, buttons_held);
    const std::string_view modifiers[] = {"Ctrl", "Shift", "Alt", "Super"};
    const bool modifiers_held[] = {io.modifiers.has(kui::Modifier_Key::Ctrl), io.modifiers.has(kui::Modifier_Key::Shift),
                                   io.modifiers.has(kui::Modifier_Key::Alt), io.modifiers.has(kui::Modifier_Key::Super)};
    kui::layout_set_row(ui, one, height, true);
    held_row(ui, modifiers, modifiers_held);
    const kui::Rect last = kui::layout_take_rect(ui, false);

    // The history: each stroke pressed (a frame may take several) with the command bound to
    // it, newest first.
    for (const kui::Key_Stroke &stroke : io.key_strokes) {
        // A modifier pressed alone makes no entry; the row of held modifiers already shows it.
        if (kui::modifier_of_key(stroke.key)) continue;
        std::string_view command;
        // The first registered item with this stroke supplies the name; without a match the
        // command stays empty and the stroke is still listed.
        for (const kui::Shortcut_Item &item : io.shortcuts.registered)
            if (item.key_stroke == stroke) {
                command = item.command;
                break;
            }
        push_input_feedback(history, stroke, ui->current_time, command);
    }
    const i32 spacing = ui->style.size(kui::Size_Id::Spacing_Y), row_h = ui->style.size(kui::Size_Id::Height);
    // Computed after this frame's strokes were added, so the box already includes them, and drawn
    // before the text it lies behind. With spacing 2, a row height of 24 and 3 entries it is 78
    // high; with no entries, 0.
    const kui::Rect back{column.x, last.y + spacing, column.w, (spacing + row_h) * i32(history->count)};
    kui::draw_rect_rounded(ui, back, backdrop, ui->style.size(kui::Size_Id::Corner_Radius), kui_renderer::all_corners);
    const kui::Unit pair[] = {kui::Unit(100), kui::Unit(0)};
    kui::layout_set_row(ui, pair, height, true);
    for (u32 i = 0; i < history->count; ++i) {
        const Input_Feedback_Entry &e = history->entries[i];
        kui::Color text = ui->style.color(kui::Color_Id::Text);
        text.a = u8(f64(text.a) * input_feedback_fade(ui->current_time, e.time));
        (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), kui::key_stroke_to_string(e.key_stroke), text,
                                     kui::Font_Id::Font, 0);
        (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), e.command, text, kui::Font_Id::Font, 0);
    }
    kui::pop_size(ui);
    kui::pop_color(ui);
    kui::pop_font(ui);
    kui::pop_layout(ui);
    kui::pop_layout(ui);
    kui::pop_layout(ui);
}

}  // namespace

Input_Shake_State input_shake;

f64 input_shake_strength(f64 now, f64 press_time) { return std::max(0.0, 1 - (now - press_time) / 0.2); }

// The parity of the count picks the direction. With the mouse at (300, 200) and size 8, press 1
// gives {296, 0, 8, 1000000} and press 2 gives {0, 196, 1000000, 8}. The long side is meant to
// reach past any window edge.
kui::Rect input_shake_bar(i64 presses, const i32 mouse[2], i32 size) {
    if (presses % 2 != 0) return {mouse[0] - size / 2, 0, size, 1'000'000};
    return {0, mouse[1] - size / 2, 1'000'000, size};
}

void push_input_feedback(Input_Feedback_History *history, kui::Key_Stroke stroke, f64 now, std::string_view command) {
    // With a full history of 6, keep is 5, so the last entry is overwritten and the count stays 6.
    // With an empty one keep is 0, nothing moves and the count becomes 1.
    const u32 keep = std::min<u32>(history->count, u32(std::size(history->entries)) - 1);
    // Source and target overlap, with the target one entry higher, so the move has to start from
    // the end; from the front, entry 0 would be copied over all the others.
    std::move_backward(history->entries, history->entries + keep, history->entries + keep + 1);
    Input_Feedback_Entry &e = history->entries[0];
    e = {};
    e.key_stroke = stroke;
    e.time = now;
    const usize n = std::min(command.size(), sizeof(e.command) - 1);
    command.copy(e.command, n);
    e.command[n] = 0;
    history->count = keep + 1;
}

f64 input_feedback_fade(f64 now, f64 time) { return std::max(0.2, 1 - (now - time) * 0.5); }

void ui_input_overlays(kui::Context *ui) {
    if (config.input_shake) ui_input_shake(ui);
    // The feedback panel brings the software cursor along even when the cursor's own flag is off;
    // neither flag draws it while the application hides the mouse cursor.
    if ((config.input_feedback || config.software_cursor) && ui->io.mouse_cursor != kui::Mouse_Cursor::None)
        ui_software_cursor(ui);
    if (config.input_feedback) ui_input_feedback(ui);
}

}  // namespace main
