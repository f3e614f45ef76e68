// The colour-gradient editor: the strip and its key handles, the strip and handle menus, the
// colour picker of the selected key, the eyedropper, and the row of the user's presets.
#include "kui_color_gradient.h"

#include "core/format.h"
#include "kui/session/kui_session.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace kui_color_gradient {

namespace cg = color_gradient;
using kui::Mouse_Button;
using kui::Rect;
namespace I = kui::Interaction;
namespace F = kui::Widget_Flags;

// One list shared by every editor in the process. The size limit is applied where preset_grid
// offers its add button, not by the list itself.
std::vector<cg::Color_Gradient> user_presets;
kui::Color_Presets *picker_presets = nullptr;

namespace {

// A channel as a clipboard byte: trunc(value * 255) held to 0..255 (NaN: 0).
u32 clipboard_channel(f64 value) {
    // Truncated, not rounded: 0.5 gives 127.5 and so 127.
    const f64 v = std::trunc(value * 255);
    // Written as a negated comparison so that NaN lands here too; the upper bound is then tested
    // before the cast, so no out-of-range value is converted.
    if (!(v > 0)) return 0;
    return v >= 255 ? 255 : u32(v);
}

// One two-character group of a colour text: base-16 digits, a leading "+" and "_" allowed.
bool parse_hex_pair(std::string_view pair, u32 *out) {
    u32 v = 0;
    bool digits = false;
    for (usize i = 0; i < pair.size(); i++) {
        const char c = pair[i];
        // Skipped characters add no digit: "+f" reads as 15 and "_a" as 10, while "+_" has no
        // digit at all and fails.
        if ((c == '+' && i == 0) || c == '_') continue;
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + u32(d);
        digits = true;
    }
    *out = v;
    return digits;
}

// For comparing a whole button set, which rules out a second button pressed in the same frame.
kui::Button_Set only(Mouse_Button b) {
    kui::Button_Set s;
    s.add(b);
    return s;
}

// Every channel must differ by less than 0.02, about five steps of a byte: 5/255 passes and 6/255
// does not. The negated test makes NaN count as different.
bool within(const cg::Color &a, const cg::Color &b) {
    for (usize c = 0; c < 4; c++)
        if (!(std::abs(a[c] - b[c]) < 0.02)) return false;
    return true;
}

// Leaves Spacing_Y pushed for the menu's rows, so whoever calls this must pop one size before
// end_popup.
void menu_rows(kui::Context *ctx) {
    kui::push_size(ctx, kui::Size_Id::Spacing_Y, kui::Unit(0));
    const kui::Unit w[] = {kui::Unit(kui::Size_Id::Width)};
    const kui::Unit h[] = {kui::Unit(kui::Size_Id::Menu_Item_Height)};
    kui::layout_set_row(ctx, w, h, true);
}

// The strip's menu; true when "Reset" was chosen.
bool strip_menu(kui::Context *ctx, cg::Color_Gradient *gradient) {
    if (!kui::begin_popup(ctx, "#gradient_context_menu")) return false;
    menu_rows(ctx);
    // Returned to the editor instead of being carried out here, because the keys are still used
    // for the rest of the frame.
    const bool reset = kui::menu_item(ctx, "Reset") & I::Clicked;
    if (gradient->keys.size() > 1) {
        // Each sort yields the keys in a new order, and spread_keys_evenly turns that order into
        // positions.
        if (kui::menu_item(ctx, "Sort By Luminance") & I::Clicked)
            spread_keys_evenly(gradient, cg::get_keys_sorted_by_luminance(*gradient));
        if (kui::menu_item(ctx, "Sort By Hue") & I::Clicked) spread_keys_evenly(gradient, cg::get_keys_sorted_by_hue(*gradient));
        if (kui::menu_item(ctx, "Sort By Saturation") & I::Clicked)
            spread_keys_evenly(gradient, cg::get_keys_sorted_by_saturation(*gradient));
        if (kui::menu_item(ctx, "Equally Distribute") & I::Clicked) spread_keys_evenly(gradient, cg::get_keys_sorted(*gradient));
        if (kui::menu_item(ctx, "Shuffle") & I::Clicked) shuffle_gradient_keys(gradient, core::thread_random_generator());
        if (kui::menu_item(ctx, "Reverse") & I::Clicked) reverse_gradient_keys(gradient);
    }
    kui::pop_size(ctx);
    kui::end_popup(ctx);
    return reset;
}

// What the handles did this frame.
struct Handle_Result {
    bool activated = false;      // a handle became active
    i64 delete_index = -1;       // marked for deletion by the Delete key
    bool open_picker = false;    // a double click asked for the colour picker
};

// Keyboard actions of the selected key: only while the editor's window is under the mouse and
// no widget (a text box) is active, so typing elsewhere never edits the gradient.
void selected_key_keys(kui::Context *ctx, cg::Key *key, i64 index, Handle_Result *result) {
    kui::Io &io = ctx->io;
    if (ctx->hover_window != kui::current_window(ctx) || ctx->active_id != 0) return;
    const kui::Modifier_Set ctrl = kui::modifier_set({kui::Modifier_Key::Ctrl});
    // Only the index is noted. Removing the key here would pull it out from under the loop in
    // handles, which holds a reference to it.
    if (io.modifiers.bits == 0 && io.key_pressed.has(kui::Key::Delete)) result->delete_index = index;
    // The modifiers must equal Ctrl exactly, so Ctrl+Shift+C does nothing here.
    if (io.modifiers == ctrl && io.key_pressed.has(kui::Key::C))
        kui::set_clipboard(io, kui::clipboard_type::text, color_hex_text(key->color));
    if (io.modifiers == ctrl && io.key_pressed.has(kui::Key::V)) {
        const kui::Clipboard_Data data = kui::get_clipboard(io);
        // Text that is no colour leaves the key as it was, and a pasted colour keeps the key's
        // alpha.
        if (data.type == kui::clipboard_type::text) (void)parse_color_hex_text(data.bytes, &key->color);
    }
}

Handle_Result handles(kui::Context *ctx, cg::Color_Gradient *gradient, Rect strip, i64 *selected) {
    kui::Io &io = ctx->io;
    Handle_Result result;
    const i32 H = ctx->style.size(kui::Size_Id::Height);
    const i32 overlap = kui::scaled(ctx, 4);
    for (usize i = 0; i < gradient->keys.size(); i++) {
        cg::Key &key = gradient->keys[i];
        // Ids follow the index in the vector, not the position, so a handle keeps its id while it
        // is dragged past another.
        const u64 id = kui::get_id(ctx, core::format("gradient_handle%v", i));
        // Centred on the key: with the strip at x 100 and 200 wide, H 24 and position 0.25, the
        // handle starts at 138 and its middle is at 150. It reaches a little up into the strip.
        Rect r{strip.x - H / 2 + kui::to_pixel(key.position * strip.w), strip.y + strip.h - overlap, H, strip.h};
        const u32 bits = kui::update_interaction(ctx, id, r, 0);
        if (bits & I::Activated) {
            *selected = i64(i);
            result.activated = true;
        }
        // Dragging lasts as long as the handle is active with the left button down, even with the
        // mouse off the strip, hence the clamp. The width test avoids a division by zero.
        if (ctx->active_id == id && io.mouse_down.has(Mouse_Button::Left) && strip.w > 0) {
            key.position = std::clamp(f64(io.mouse_pos[0] - strip.x) / strip.w, 0.0, 1.0);
            // The rectangle was computed from the old position, so it is moved too and the handle
            // is drawn under the mouse in the same frame.
            r.x = std::clamp(io.mouse_pos[0], strip.x, strip.x + strip.w) - H / 2;
        }
        if (bits & I::Right_Click) kui::open_popup(ctx, "#handle_context_menu");
        if (ctx->hover_id == id && io.mouse_pressed == only(Mouse_Button::Left) && io.click_count == 2)
            result.open_picker = true;
        // The tint keeps the low 8 bits of each channel, as the gradient image does.
        const kui::Color tint{gradient_channel_byte(key.color[0]), gradient_channel_byte(key.color[1]),
                              gradient_channel_byte(key.color[2]), 255};
        kui::push_color(ctx, kui::Color_Id::Text, tint);
        kui::draw_widget_icon(ctx, id, r, "gradient_handle", 0);
        kui::pop_color(ctx);
        if (*selected == i64(i)) {
            kui::draw_widget_icon(ctx, id, r, "gradient_handle_border", 0);
            selected_key_keys(ctx, &key, i64(i), &result);
        }
    }
    return result;
}

// The handle menu; true when its delete row was chosen. The row deletes the key here and does
// not perform the program's "delete" command, which would act on the graph as well.
bool handle_menu(kui::Context *ctx, bool *change_color) {
    // A closed menu returns before change_color is written, so the caller has to initialise it.
    if (!kui::begin_popup(ctx, "#handle_context_menu")) return false;
    menu_rows(ctx);
    *change_color = kui::menu_item(ctx, "Change Color") & I::Clicked;
    const bool remove = kui::menu_item(ctx, kui::get_command_label(ctx, "delete"), kui::get_command_key_stroke(ctx, "delete")) &
                        I::Clicked;
    kui::pop_size(ctx);
    kui::end_popup(ctx);
    return remove;
}

bool popup_open(kui::Context *ctx, std::string_view name) {
    // No_Create makes this a pure question: a popup that has no window yet gives null and counts
    // as closed.
    const kui::Window *w = kui::get_window_by_id(ctx, kui::get_id(ctx, name), F::No_Create);
    return w && w->open;
}

void eyedropper_button(kui::Context *ctx, cg::Color_Gradient *gradient) {
    // Placed against the last widget's rectangle, which the editor sets to strip plus handles
    // before calling; the button sits at its right edge, one row high.
    const Rect last = ctx->last_rect;
    kui::layout_push_rect(ctx, {last.x + last.w, last.y, kui::scaled(ctx, 26), ctx->style.size(kui::Size_Id::Height)});
    const bool clicked = kui::button(ctx, "##eyedropper", "color_picker", F::No_Background) & I::Clicked;
    kui::tooltip(ctx, "Activate gradient eyedropper. Once active press the left mouse button where you want to begin "
                      "sampling and release it where you want to end sampling");
    kui::Io &io = ctx->io;
    // The host may offer no way to catch a click outside its windows; the button then does
    // nothing.
    if (!clicked || !io.capture_global_click) return;
    i32 press[2], release[2];
    if (io.capture_global_click(io.udata, press, release)) (void)eyedrop_gradient(&ctx->session_ctx, press, release, gradient);
}

// The swatches of the user's presets, the add button, and each swatch's menu.
void preset_grid(kui::Context *ctx, cg::Color_Gradient *gradient) {
    const kui::Unit widths[10] = {kui::Unit(kui::Size_Id::Height), kui::Unit(kui::Size_Id::Height), kui::Unit(kui::Size_Id::Height),
                                  kui::Unit(kui::Size_Id::Height), kui::Unit(kui::Size_Id::Height), kui::Unit(kui::Size_Id::Height),
                                  kui::Unit(kui::Size_Id::Height), kui::Unit(kui::Size_Id::Height), kui::Unit(kui::Size_Id::Height),
                                  kui::Unit(kui::Size_Id::Height)};
    kui::layout_set_row(ctx, widths, {}, true);
    // Deletion waits until the loop is done, because erasing inside it would shift the presets
    // still to be drawn.
    i64 remove = -1;
    for (usize k = 0; k < user_presets.size(); k++) {
        // The index gives each swatch its own popup, although all of them use the same popup name.
        kui::push_id_raw(ctx, u64(k));
        const u32 bits = gradient_preview(ctx, &user_presets[k]);
        if (bits & I::Left_Click) {
            // Keys and colour space are copied together, so later edits of the gradient do not
            // reach the preset.
            gradient->keys = user_presets[k].keys;
            gradient->color_space = user_presets[k].color_space;
        }
        if (bits & I::Right_Click) kui::open_popup(ctx, "#gradient_context_menu");
        if (kui::begin_popup(ctx, "#gradient_context_menu")) {
            menu_rows(ctx);
            if (kui::menu_item(ctx, "Delete") & I::Clicked) remove = i64(k);
            kui::pop_size(ctx);
            kui::end_popup(ctx);
        }
        kui::pop_id(ctx);
    }
    if (remove >= 0) user_presets.erase(user_presets.begin() + remove);
    // At the limit the add button is not drawn at all, and it comes back once a preset is deleted.
    if (user_presets.size() < MAX_USER_PRESETS) {
        if (kui::button(ctx, "##add_preset", "add_button", F::No_Background) & I::Clicked) {
            cg::Color_Gradient copy;
            copy.color_space = gradient->color_space;
            copy.keys.reserve(std::max<usize>(8, gradient->keys.size()));
            copy.keys = gradient->keys;
            user_presets.push_back(std::move(copy));
        }
        kui::tooltip(ctx, "Save the current color gradient as a preset");
    }
}

}  // namespace

void spread_keys_evenly(cg::Color_Gradient *gradient, std::vector<cg::Key> ordered) {
    const usize n = ordered.size();
    // Expects a reordering of the gradient's own keys; a list of another length is ignored and the
    // gradient stays unchanged.
    if (n != gradient->keys.size()) return;
    // Five keys land on 0, 0.25, 0.5, 0.75 and 1. A single key goes to 0, which also avoids
    // dividing by zero.
    for (usize i = 0; i < n; i++) ordered[i].position = n > 1 ? f64(i) / f64(n - 1) : 0;
    gradient->keys = std::move(ordered);
}

void shuffle_gradient_keys(cg::Color_Gradient *gradient, core::Random_Generator *random) {
    std::vector<cg::Key> keys = gradient->keys;
    // Fisher-Yates from the back: each key swaps with one at 0..i, itself included. With no key or
    // one key the body does not run.
    for (usize i = keys.size(); i-- > 1;) {
        const u64 range = u64(i) + 1;
        u64 draw = (*random)() & 0x7fffffffu;
        usize j;
        if (std::has_single_bit(range)) {
            // For a power of two, i is range - 1 and so a mask of all lower bits: range 4 keeps
            // the low two bits, each result equally likely.
            j = usize(draw & i);
        } else {
            // Draws above the limit are thrown away to keep the remainder even. For range 3, 2^31
            // % 3 is 2 and the limit 2147483645, which leaves 2147483646 values, a multiple of 3.
            const u64 limit = 0x7fffffffu - (u64(0x80000000u) % range);
            while (draw > limit) draw = (*random)() & 0x7fffffffu;
            j = usize(draw % range);
        }
        std::swap(keys[i], keys[j]);
    }
    spread_keys_evenly(gradient, std::move(keys));
}

void reverse_gradient_keys(cg::Color_Gradient *gradient) {
    // A key at 0.2 moves to 0.8. The stored order does not change, so a selected index still means
    // the same key.
    for (cg::Key &k : gradient->keys) k.position = 1 - k.position;
}

std::string color_hex_text(const cg::Color &color) {
    // Exactly "#", six digits and the terminating NUL. {1, 0.5, 0} becomes "#ff7f00"; alpha is not
    // written.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", clipboard_channel(color[0]), clipboard_channel(color[1]),
                  clipboard_channel(color[2]));
    return text;
}

bool parse_color_hex_text(std::string_view text, cg::Color *color) {
    // The "#" is dropped only from seven characters. A six-character "#12345" keeps it and then
    // fails as a digit.
    if (text.size() == 7 && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return false;
    // All three pairs are parsed before any channel is written, so a bad last pair does not leave
    // a half-changed colour.
    u32 v[3];
    for (usize c = 0; c < 3; c++)
        if (!parse_hex_pair(text.substr(2 * c, 2), &v[c])) return false;
    for (usize c = 0; c < 3; c++) (*color)[c] = f64(v[c]) / 255;
    return true;
}

void eyedropper_points(const i32 press[2], const i32 release[2], i32 points[EYEDROPPER_SAMPLES][2]) {
    for (usize i = 0; i < EYEDROPPER_SAMPLES; i++) {
        // Runs from 0 to 1 inclusive, so the first and last samples are the press and release
        // points themselves. From 100 to 200, t = 0.25 gives 125.
        const f64 t = f64(i) / f64(EYEDROPPER_SAMPLES - 1);
        for (usize a = 0; a < 2; a++) points[i][a] = kui::to_pixel((1 - t) * press[a] + t * release[a]);
    }
}

void thin_gradient_keys(cg::Color_Gradient *gradient) {
    std::vector<cg::Key> &keys = gradient->keys;
    // a and b hold the colours of the two keys after the current one. The -1 start lies far from
    // any channel in 0..1, so the last two keys are not merged with anything.
    cg::Color a = {-1, -1, -1, -1}, b = a;
    // Walking backwards, an erase at i + 1 moves only keys already visited.
    for (usize i = keys.size(); i-- > 0;) {
        if (within(keys[i].color, a) && within(a, b)) {
            // The key between two near-equal neighbours goes, while a and b stay, so a flat run
            // shrinks to its two ends: red, red, red, blue keeps the first and third red and the
            // blue. Positions are not touched.
            keys.erase(keys.begin() + i64(i) + 1);
        } else {
            b = a;
            a = keys[i].color;
        }
    }
}

bool eyedrop_gradient(kui_session::Context *session, const i32 press[2], const i32 release[2], cg::Color_Gradient *gradient) {
    i32 points[EYEDROPPER_SAMPLES][2];
    eyedropper_points(press, release, points);
    // One read of the screen over the samples' bounding box.
    i64 lo[2] = {points[0][0], points[0][1]}, hi[2] = {lo[0], lo[1]};
    for (const auto &p : points)
        for (usize a = 0; a < 2; a++) lo[a] = std::min<i64>(lo[a], p[a]), hi[a] = std::max<i64>(hi[a], p[a]);
    // Both edges count, so a straight horizontal or vertical drag still reads a box one pixel
    // thick.
    const i64 size[2] = {hi[0] - lo[0] + 1, hi[1] - lo[1] + 1};
    std::vector<u8> pixels;
    // Leaves before the gradient is touched, so a failed or short read keeps the old keys.
    if (!kui_session::screenshot(session, lo, size, &pixels) || pixels.size() < usize(size[0] * size[1] * 4)) return false;
    std::vector<cg::Key> keys(EYEDROPPER_SAMPLES);
    for (usize i = 0; i < EYEDROPPER_SAMPLES; i++) {
        // Byte offset inside the box: with its corner at (100, 50) and a width of 40, point (103,
        // 52) is at (2 * 40 + 3) * 4 = 332.
        const usize at = usize(((points[i][1] - lo[1]) * size[0] + (points[i][0] - lo[0])) * 4);
        // Blue, green, red and an unused byte.
        keys[i].color = {pixels[at + 2] / 255.0, pixels[at + 1] / 255.0, pixels[at] / 255.0, 1};
        keys[i].position = f64(i) / f64(EYEDROPPER_SAMPLES - 1);
    }
    gradient->keys = std::move(keys);
    // Relies on the keys lying in position order, as the loop above has just built them.
    thin_gradient_keys(gradient);
    return true;
}

void color_gradient_editor(kui::Context *ctx, std::string_view label, cg::Color_Gradient *gradient) {
    kui::Io &io = ctx->io;
    kui::push_id(ctx, label);
    // Also completes "Reset", which merely clears the keys: the next call arrives here and starts
    // again from black to white.
    if (gradient->keys.empty()) gradient->keys = {{{0, 0, 0, 1}, 0}, {{1, 1, 1, 1}, 1}};

    // The cell, given twice its height: the strip on top, the handles below.
    const u64 state_id = kui::get_id(ctx, "##color_gradient_ctx");
    // The selection is an index into keys, kept between frames in the toolkit's state; -1 means
    // none.
    i64 selected = kui::get_state(ctx, state_id, kui::Basic::of_int(-1)).i;
    const Rect cell = kui::layout_take_rect(ctx);
    const Rect whole{cell.x, cell.y, cell.w, cell.h * 2};
    // The doubled rectangle is pushed and taken again so that the layout accounts for the handles'
    // half as well.
    kui::layout_push_rect(ctx, whole);
    (void)kui::layout_take_rect(ctx);
    const Rect strip = cell;

    kui_renderer::Texture_Id texture = 0;
    // Runs before this frame's input, so an edit made below reaches the strip in the next frame.
    const i64 row = update_texture(ctx, *gradient, &texture);
    draw_gradient_row(ctx, strip, texture, row);

    // Strip input: a click adds a key of the colour shown there.
    const u64 strip_id = kui::get_id(ctx, "gradient_box");
    const u32 strip_bits = kui::update_interaction(ctx, strip_id, strip, 0);
    bool added = false;
    if ((strip_bits & I::Left_Click) && strip.w > 0) {
        const f64 t = f64(io.mouse_pos[0] - strip.x) / strip.w;
        // A click at exactly the position of an existing key adds nothing.
        const bool taken = std::any_of(gradient->keys.begin(), gradient->keys.end(), [&](const cg::Key &k) { return k.position == t; });
        if (!taken) {
            // The colour is computed before the key goes in, so the new key does not alter the
            // gradient's look at that point. It goes to the end of the vector: keys are not kept
            // sorted by position.
            gradient->keys.push_back({cg::get_color_at(*gradient, t), t});
            selected = i64(gradient->keys.size()) - 1;
            added = true;
        }
    }
    // The keys may have been replaced since the index was stored, by a smaller preset for example.
    if (!added && selected >= i64(gradient->keys.size())) selected = -1;
    if (strip_bits & I::Right_Click) kui::open_popup(ctx, "#gradient_context_menu");
    const bool strip_activated = strip_bits & I::Activated;
    const bool reset = strip_menu(ctx, gradient);

    Handle_Result h = handles(ctx, gradient, strip, &selected);
    bool change_color = false;
    // Asked before the menu runs, because choosing a row can close it, and that press must not
    // count as one elsewhere further down.
    const bool menu_was_open = popup_open(ctx, "#handle_context_menu");
    const bool menu_delete = handle_menu(ctx, &change_color);
    if (h.open_picker || change_color) kui::open_popup(ctx, "Color Picker");

    // At most one deletion a frame; the menu row wins over the Delete key.
    const i64 doomed = menu_delete ? selected : h.delete_index;
    if (doomed >= 0 && doomed < i64(gradient->keys.size())) {
        // The last key fills the gap: deleting index 1 of A, B, C, D leaves A, D, C. This is fine
        // for the gradient because each key carries its position.
        gradient->keys[usize(doomed)] = gradient->keys.back();
        gradient->keys.pop_back();
        // The old index may now name another key or none.
        selected = -1;
    } else if (selected >= 0 && selected < i64(gradient->keys.size())) {
        cg::Key &key = gradient->keys[usize(selected)];
        f64 rgb[3] = {key.color[0], key.color[1], key.color[2]};
        f64 alpha = key.color[3];
        // Only an edit is written back, so a key the picker shows unedited keeps its exact channels.
        if (kui::color_picker_window_alpha(ctx, "Color Picker", rgb, &alpha, picker_presets) & I::Changed)
            key.color = {rgb[0], rgb[1], rgb[2], alpha};
    }

    // A press elsewhere in the editor's window drops the selection.
    if (io.mouse_pressed.bits != 0 && !strip_activated && !h.activated && !menu_was_open &&
        ctx->hover_window == kui::current_window(ctx))
        selected = -1;

    // Done after the last use of the keys in this function; handles and picker have worked on the
    // full list.
    if (reset) gradient->keys.clear();
    // The handles, menus and picker have replaced these, so they are set back: to callers the
    // whole editor looks like one widget, and the eyedropper button is placed from last_rect.
    ctx->last_id = strip_id;
    ctx->last_rect = whole;
    kui::set_state(ctx, state_id, kui::Basic::of_int(selected));
    kui::pop_id(ctx);
    eyedropper_button(ctx, gradient);
}

// Draws the editor with the preset row and reports what was asked for; the file work of an import
// or export is left to the caller.
Gradient_Request color_gradient_with_presets(kui::Context *ctx, std::string_view label, cg::Color_Gradient *gradient) {
    kui::push_id(ctx, label);
    kui::push_layout_inset(ctx, kui::Unit(0), kui::Unit(0));
    color_gradient_editor(ctx, label, gradient);

    // The preset row: the grid, "Import" and "Export".
    const kui::Unit columns[] = {kui::Unit(), kui::Unit(58), kui::Unit(68)};
    kui::layout_set_row(ctx, columns, {}, true);
    kui::push_layout_inset(ctx, kui::Unit(0), kui::Unit(0));
    kui::push_size(ctx, kui::Size_Id::Spacing_X, kui::Unit(4));
    kui::push_size(ctx, kui::Size_Id::Spacing_Y, kui::Unit(4));
    preset_grid(ctx, gradient);
    // Closes the grid's inner layout, so that "Import" and "Export" take the outer row's remaining
    // columns.
    kui::pop_layout(ctx);

    bool import = false, export_file = false, export_image = false;
    // A transparent fill for "Import", whose outline is then drawn by hand around last_rect, so no
    // widget may come between the two.
    kui::push_color(ctx, kui::Color_Id::Widget, {0, 0, 0, 0});
    import = kui::button(ctx, "Import") & I::Clicked;
    kui::pop_color(ctx);
    kui::draw_rect_rounded_outline(ctx, ctx->last_rect, ctx->style.color(kui::Color_Id::Dimmer),
                                   ctx->style.size(kui::Size_Id::Corner_Radius), kui_renderer::all_corners);
    if (kui::dropdown_button(ctx, "Export", {}, true) & I::Clicked) kui::toggle_popup(ctx, "#gradient-export-dropdown");
    if (kui::begin_popup(ctx, "#gradient-export-dropdown")) {
        const kui::Unit w[] = {kui::Unit(120)};
        kui::layout_set_row(ctx, w, {}, true);
        export_file = kui::menu_item(ctx, "fumocg") & I::Clicked;
        export_image = kui::menu_item(ctx, "PNG", "512x16px") & I::Clicked;
        kui::end_popup(ctx);
    }
    // Undoes the two spacing sizes, which stay in force through both buttons and the export popup.
    kui::pop_size(ctx);
    kui::pop_size(ctx);
    kui::pop_layout(ctx);
    kui::pop_id(ctx);
    // One request a call: an export chosen in the popup is reported ahead of an import.
    if (export_image) return Gradient_Request::Export_Image;
    if (export_file) return Gradient_Request::Export_File;
    return import ? Gradient_Request::Import : Gradient_Request::None;
}

}  // namespace kui_color_gradient
