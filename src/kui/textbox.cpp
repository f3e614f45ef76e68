// The text box (one line, or several word-wrapped lines) and the number text boxes that type a
// value through it. Every box draws its bound string; the active one edits the shared editing
// record and writes back when editing ends, on Return, or at every change with Live_Update.
#include "kui/kui.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>

namespace kui {

namespace kr = kui_renderer;
namespace F = Widget_Flags;

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Back to the start of the code point that holds offset p.
i64 snap_to_code_point(std::string_view text, i64 p) {
    p = std::clamp<i64>(p, 0, i64(text.size()));
    while (p > 0 && p < i64(text.size()) && is_continuation(text[core::usize(p)])) --p;
    return p;
}

std::string encode_utf8(const std::vector<char32_t> &code_points) {
    std::string out;
    for (char32_t c : code_points) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        uint8_t buf[4];
        i32 n = 0;
        U8_APPEND_UNSAFE(buf, n, UChar32(c));
        out.append(reinterpret_cast<const char *>(buf), core::usize(n));
    }
    return out;
}

}  // namespace

std::string valid_utf8(std::string_view bytes) {
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.data());
    int32_t length = int32_t(bytes.size()), i = 0, start = 0;
    std::string out;
    out.reserve(bytes.size());
    while (i < length) {
        start = i;
        UChar32 c = 0;
        U8_NEXT(b, i, length, c);
        if (c < 0) out += "\xEF\xBF\xBD";
        else out.append(bytes.substr(core::usize(start), core::usize(i - start)));
    }
    return out;
}

namespace {

// Every lead byte becomes "*" and every continuation byte a zero byte (drawn with no width),
// so offsets into the working text stay valid.
std::string masked_copy(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = is_continuation(c) ? '\0' : '*';
    return out;
}

f32 width_of(kr::Font *font, std::string_view text) { return font && !text.empty() ? kr::measure_text(font, text) : 0; }

struct Line {
    i64 off = 0, len = 0;
};

// What a frame of one box shares between its steps.
struct Box {
    Context *ctx = nullptr;
    Text_Edit_State *state = nullptr;
    kr::Font *font = nullptr;
    u64 flags = 0;
    bool masked = false;
    std::string_view working;  // the working text
    std::string_view display;  // the same, or its masked copy
    std::vector<Line> lines;
    i32 line_height = 0;
    i32 baseline = 0;
    i32 text_x = 0;
    i32 first_top = 0;
};

// The line's final character: the white space at which it was broken (the last line: its end).
i64 line_final(const Box &b, core::usize i) {
    const Line &l = b.lines[i];
    if (i + 1 == b.lines.size() || l.len == 0) return l.off + l.len;
    return snap_to_code_point(b.working, l.off + l.len - 1);
}

// The code-point boundary of a line nearest to x (pixels from the text's x), as an offset into
// the working text. A masked line is measured as one "*" per code point.
i64 nearest_boundary(const Box &b, const Line &l, f32 x) {
    if (!b.font) return l.off;
    std::string_view line = b.working.substr(core::usize(l.off), core::usize(l.len));
    if (!b.masked) return snap_to_code_point(b.working, l.off + kr::string_positions_at_codepoints(b.font, line, x));
    std::vector<i64> starts;
    for (i64 i = 0; i < i64(line.size()); ++i)
        if (!is_continuation(line[core::usize(i)])) starts.push_back(i);
    std::string stars(starts.size(), '*');
    i64 k = kr::string_positions_at_codepoints(b.font, stars, x);
    return l.off + (k < i64(starts.size()) ? starts[core::usize(k)] : i64(line.size()));
}

f32 x_in_line(const Box &b, const Line &l, i64 offset) {
    i64 to = std::clamp<i64>(offset, l.off, l.off + l.len);
    return width_of(b.font, b.display.substr(core::usize(l.off), core::usize(to - l.off)));
}

bool holds_caret(const Box &b, core::usize i, i64 caret) {
    const Line &l = b.lines[i];
    bool last = i + 1 == b.lines.size();
    return (l.off <= caret && caret < l.off + l.len) || (last && caret == l.off + l.len);
}

// Line data for the commands of the next frame (caret line, up and down) and the mouse hit.
i64 update_line_data(Box &b, const i32 mouse[2]) {
    Text_Edit_State &s = *b.state;
    i64 len = i64(b.working.size());
    bool multiline = b.flags & F::Multiline;
    i64 hit = mouse[1] < b.first_top ? 0 : len;
    i64 caret = s.selection[0];
    for (core::usize i = 0; i < b.lines.size(); ++i) {
        const Line &l = b.lines[i];
        i32 top = b.first_top + i32(i) * b.line_height;
        bool last = i + 1 == b.lines.size();
        if (!multiline || (mouse[1] >= top && mouse[1] < top + b.line_height)) {
            i64 h = nearest_boundary(b, l, f32(mouse[0] - b.text_x));
            if (!last) h = std::min(h, line_final(b, i));
            hit = std::clamp<i64>(h, 0, len);
        }
        if (holds_caret(b, i, caret)) {
            s.line_start = l.off;
            s.line_end = line_final(b, i);
            f32 w = x_in_line(b, l, caret);
            s.up_index = i == 0 ? caret : nearest_boundary(b, b.lines[i - 1], w);
            s.down_index = last ? caret : nearest_boundary(b, b.lines[i + 1], w);
        }
    }
    return hit;
}

void draw_text_lines(Box &b, std::span<const std::string_view> lines, i32 x, i32 top) {
    for (core::usize i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        const i32 at[2] = {x, top + i32(i) * b.line_height + b.baseline};
        (void)draw_text(b.ctx, at, line, b.ctx->style.color(Color_Id::Text), Font_Id::Font);
    }
}

Color mix(Color a, Color b, f64 t) {
    auto ch = [&](u8 x, u8 y) { return u8(std::lround(x * (1 - t) + y * t)); };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

}  // namespace

u32 textbox_raw(Context *ctx, u64 id, Rect rect, std::string *text, std::string_view placeholder, u64 flags) {
    Io &io = ctx->io;
    Text_Edit_State &s = get_text_edit_state(ctx);
    std::string empty_text;
    if (!text) text = &empty_text;
    u32 result = 0;
    text_edit_forget_left_behind(s, id);
    if (s.committed_id == id && id != 0) {
        s.committed_id = 0;
        if (ctx->current_frame - s.committed_frame <= 1) result |= Interaction::Committed;
    }

    // 1. Flags, line height and baseline.
    i64 n = i64(s.id == id && id != 0 ? s.text.size() : text->size());
    flags |= F::Focusable | F::Escape_Deactivates;
    if (n == 0) flags &= ~F::Clear_Button;
    kr::Font *font = ctx->style.font(Font_Id::Font);
    f64 lh_f = font ? font->character_height * ctx->style.line_height : 0;
    i32 lh = i32(lh_f);
    i32 baseline = i32(lh_f * 0.8);
    i32 padding_x = ctx->style.size(Size_Id::Padding_X);
    i32 padding_y = ctx->style.size(Size_Id::Padding_Y);
    bool disabled = flags & F::Disabled;
    bool multiline = flags & F::Multiline;

    // 2. Cursor.
    if (ctx->hover_id == id && !disabled) io.mouse_cursor = Mouse_Cursor::I_Beam;

    // 3. Dropped files: into the edit when active, else they replace the bound string. A drop
    // moves the pointer in the frame it lands, so it goes by where the pointer is now.
    std::string dropped;
    bool drop_into_edit = false;
    if (!io.dropped_files.empty() && pointer_over(ctx, rect)) {
        if (multiline) {
            for (core::usize i = 0; i < io.dropped_files.size(); ++i) {
                dropped += (i ? "\n" : "") + io.dropped_files[i];
                take_dropped_file(io, i);
            }
        } else {
            dropped = io.dropped_files[0];
            take_dropped_file(io, 0);
        }
        dropped = valid_utf8(dropped);
        if (ctx->last_active_id == id && s.id == id) {
            drop_into_edit = true;
        } else {
            if (*text != dropped) result |= Interaction::Committed;
            replace_string(text, dropped);
            result |= Interaction::Clicked | Interaction::Changed;
        }
    }

    // 4. Auto size: the cell grows to the wrapped text.
    if ((flags & F::Auto_Size) && !ctx->layout_stack.empty()) {
        std::string_view shown = ctx->active_id == id && s.id == id ? std::string_view(s.text) : std::string_view(*text);
        i64 count = i64(format_to_lines(font, shown, rect.w - 2 * padding_x).size());
        i32 needed = i32(std::max<i64>(1, count)) * lh + 2 * padding_y;
        if (rect.h < needed && ctx->layout_stack.back().rect_count < 16) {
            layout_push_rect(ctx, {rect.x, rect.y, rect.w, needed});
            rect = layout_take_rect(ctx, true);
        }
    }

    // 5. Interaction.
    result |= update_interaction(ctx, id, rect, flags);

    // 6. Begin or end the edit.
    if (ctx->active_id == id && s.id != id) text_edit_begin(s, id, text);
    if (ctx->active_id != id && s.id == id) {
        s.id = 0;
        if (text_edit_write_back(s)) result |= Interaction::Committed;
    }
    bool editing = s.id == id && id != 0;
    if (editing) s.frame = ctx->current_frame;

    // 7. Inner rect, search icon and clear button.
    Rect inner = rect;
    if (flags & F::Search_Icon) inner.x += rect.h, inner.w -= rect.h;
    push_size(ctx, Size_Id::Padding_X, Unit(-((flags & F::Search_Icon) ? 0 : padding_x)));
    i32 pad = ctx->style.size(Size_Id::Padding_X);
    Rect clear_square{};
    bool clear_hovered = false;
    if (flags & F::Clear_Button) {
        inner.w -= rect.h;
        clear_square = {inner.x + inner.w, rect.y, rect.h, rect.h};
        if (ctx->hover_id == id && io.mouse_pos[0] >= clear_square.x) {
            io.mouse_cursor = Mouse_Cursor::Hand;
            clear_hovered = true;
        }
    }
    auto draw_icons = [&] {
        if (flags & F::Search_Icon) draw_icon(ctx, {rect.x, rect.y, rect.h, rect.h}, "search", ctx->style.color(Color_Id::Text_Dim));
        if (flags & F::Clear_Button)
            draw_icon(ctx, clear_square, "close_comment_small",
                      ctx->style.color(clear_hovered ? Color_Id::Text : Color_Id::Text_Dim));
    };
    i32 radius = radius_of_flags(ctx, flags);
    kr::Rounded_Corners corners = corners_of_flags(flags);

    if (editing) {
        i64 sel_before[2] = {s.selection[0], s.selection[1]};
        // 8. The text before this frame's changes (compared whole, so no change goes unseen).
        std::string before = s.text;
        if ((result & Interaction::Left_Click) && clear_hovered && clear_square.contains(io.mouse_pos[0], io.mouse_pos[1])) {
            text_edit_check_undo(s);
            s.text.clear();
            s.selection[0] = s.selection[1] = 0;
            if (result & Interaction::Activated) {
                ctx->active_id = 0;
                ctx->updated_active = true;
                pop_size(ctx);
                return textbox_raw(ctx, id, rect, text, placeholder, flags | F::Disabled);
            }
        }
        // 9. Typed text replaces the selection.
        if (drop_into_edit) text_edit_replace_selection(s, dropped);
        if (!io.text.empty()) text_edit_replace_selection(s, encode_utf8(io.text));
        // 10. Key commands.
        for (const Text_Edit_Key_Binding &row : text_edit_key_bindings) {
            if (io.modifiers != row.modifiers || !io.key_pressed.has(row.key)) continue;
            if (!multiline && is_multiline_text_edit_command(row.command)) continue;
            if ((flags & F::Enter_Submits) && row.command == Text_Edit_Command::New_Line) continue;
            text_edit_run_command(s, row.command);
        }
        // 11. Number steps.
        if (flags & F::Number_Steps) {
            if (io.key_pressed.has(Key::Up)) text_edit_step_number(s, +1);
            if (io.key_pressed.has(Key::Down)) text_edit_step_number(s, -1);
        }
        // 12. Changes.
        if (s.text != before) {
            if ((flags & F::Live_Update) && text_edit_write_back(s)) result |= Interaction::Committed;
            s.error = false;
            result |= Interaction::Changed;
        }
        // 13. Submit; Ctrl keeps the box active for a fresh edit.
        bool enter = io.key_pressed.has(Key::Return) || io.key_pressed.has(Key::Kp_Enter);
        if (enter && !(multiline && !(flags & F::Enter_Submits))) {
            s.id = 0;
            if (text_edit_write_back(s)) result |= Interaction::Committed;
            result |= Interaction::Clicked;
            if (io.modifiers != modifier_set({Modifier_Key::Ctrl})) {
                ctx->active_id = 0;
                ctx->updated_active = true;
            }
        }

        // 14. Display text.
        Box b;
        b.ctx = ctx, b.state = &s, b.font = font, b.flags = flags, b.masked = flags & F::Masked;
        b.working = s.text;
        std::string masked;
        if (b.masked) masked = masked_copy(s.text);
        b.display = b.masked ? std::string_view(masked) : std::string_view(s.text);
        b.line_height = lh, b.baseline = baseline;
        // 15. Lines.
        if (multiline) {
            for (std::string_view l : format_to_lines(font, b.display, rect.w - 2 * padding_x))
                b.lines.push_back({i64(l.data() - b.display.data()), i64(l.size())});
        }
        if (b.lines.empty()) b.lines.push_back({0, i64(b.display.size())});
        i32 k = std::max(1, i32(std::lround(2 * ctx->style.scale)));
        if (!multiline) {
            i32 c = i32(width_of(font, b.display.substr(0, core::usize(std::clamp<i64>(s.selection[0], 0, i64(b.display.size()))))));
            s.scroll[0] = std::max(0, std::max(c + 2 * pad + k - inner.w, std::min(s.scroll[0], c)));
        }
        b.text_x = inner.x + pad - s.scroll[0];
        b.first_top = multiline ? inner.y + padding_y : inner.y + (inner.h - lh) / 2;
        // 16. Line data and the mouse hit.
        i64 hit = update_line_data(b, io.mouse_pos);
        // 17. Mouse.
        if (io.mouse_pressed.has(Mouse_Button::Left) && rect.contains(io.mouse_pos[0], io.mouse_pos[1]) && !clear_hovered) {
            i64 len = i64(s.text.size());
            if (!multiline && (result & Interaction::Activated)) {
                s.selection[0] = len, s.selection[1] = 0;
            } else if (io.click_count == 2) {
                s.selection[0] = text_edit_translate_position(s, hit, Text_Edit_Translation::Word_Left);
                s.selection[1] = text_edit_translate_position(s, hit, Text_Edit_Translation::Word_Right);
            } else if (io.click_count >= 3) {
                s.selection[0] = s.line_start;
                s.selection[1] = s.line_end;
            } else {
                s.selection[0] = s.selection[1] = hit;
            }
        } else if (io.mouse_down.has(Mouse_Button::Left) && ctx->active_id == id &&
                   (io.mouse_delta[0] != 0 || io.mouse_delta[1] != 0)) {
            s.selection[0] = hit;
        }
        // 18. The caret blink restarts on every selection change.
        if (s.selection[0] != sel_before[0] || s.selection[1] != sel_before[1]) s.last_input_time = ctx->current_time;

        // 19. Drawing while editing.
        if (!(flags & F::No_Background)) draw_rect_rounded(ctx, rect, ctx->style.color(Color_Id::Textbox_Background), radius, corners);
        draw_icons();
        push_clip_rect(ctx, inner, true, 0);
        if (s.text.empty()) {
            Rect r = inner;
            if (multiline) r.h = lh + 2 * padding_y;
            (void)draw_text_in_rect(ctx, r, placeholder, ctx->style.color(Color_Id::Text_Dim), Font_Id::Font, flags);
        }
        i64 lo = std::min(s.selection[0], s.selection[1]), hi = std::max(s.selection[0], s.selection[1]);
        Color accent = ctx->style.color(Color_Id::Accent);
        for (core::usize i = 0; i < b.lines.size(); ++i) {
            const Line &l = b.lines[i];
            i32 top = b.first_top + i32(i) * lh;
            if (lo < l.off + l.len && hi >= l.off && hi > lo) {
                i32 x0 = b.text_x + i32(x_in_line(b, l, std::max(lo, l.off)));
                i32 x1 = b.text_x + i32(x_in_line(b, l, std::min(hi, l.off + l.len)));
                Color sel = accent;
                sel.a = 70;
                draw_rect(ctx, {x0, top, x1 - x0, lh}, sel);
            }
            std::string_view line = b.display.substr(core::usize(l.off), core::usize(l.len));
            draw_text_lines(b, std::span(&line, 1), b.text_x, top);
            if (holds_caret(b, i, s.selection[0])) {
                // The blink stands still where a window above hides the caret.
                const Rect at{b.text_x + i32(x_in_line(b, l, s.selection[0])), top, k, lh};
                const f64 phase = animation_time(ctx, at) - s.last_input_time;
                Color caret = accent;
                caret.a = u8(std::clamp((std::sin(phase * 8) + 1) * 0.5 * 255, 0.0, 255.0));
                draw_rect(ctx, at, caret);
            }
        }
        pop_clip_rect(ctx);
        if (s.error) s.last_error_time = ctx->current_time;
        if (!(flags & F::No_Background)) {
            f64 t = std::clamp((ctx->current_time - s.last_error_time) / 0.2, 0.0, 1.0);
            Color outline = mix(ctx->style.color(Color_Id::Error), accent, t);
            if (flags & F::Square)
                draw_rect_outline(ctx, rect, outline);
            else
                draw_rect_rounded_outline(ctx, rect, outline, radius, corners);
        }
    } else {
        // 20. Not being edited: the bound string.
        if (!(flags & F::No_Background)) draw_rect_rounded(ctx, rect, ctx->style.color(Color_Id::Widget), radius, corners);
        draw_icons();
        if (text->empty()) {
            Rect r = inner;
            if (multiline) r.h = lh + 2 * padding_y;
            (void)draw_text_in_rect(ctx, r, placeholder, ctx->style.color(Color_Id::Text_Dim), Font_Id::Font, flags);
        } else if (multiline) {
            push_clip_rect(ctx, inner, true, 0);
            Box b;
            b.ctx = ctx, b.line_height = lh, b.baseline = baseline;
            std::vector<std::string_view> lines = format_to_lines(font, *text, rect.w - 2 * padding_x);
            draw_text_lines(b, lines, inner.x + pad, rect.y + padding_y);
            pop_clip_rect(ctx);
        } else {
            std::string masked;
            std::string_view shown = *text;
            if (flags & F::Masked) shown = masked = masked_copy(*text);
            u64 text_flags = flags & ~F::Align_Right;
            if ((flags & F::Align_Right) && i32(width_of(font, shown)) + 2 * pad > inner.w) text_flags |= F::Align_Right;
            (void)draw_text_in_rect(ctx, inner, shown, ctx->style.color(Color_Id::Text), Font_Id::Font, text_flags);
        }
        if (ctx->hover_id == id) draw_widget_feedback(ctx, id, rect, flags);
    }
    // 21.
    pop_size(ctx);
    return result;
}

u32 textbox(Context *ctx, std::string *text, std::string_view placeholder, u64 flags) {
    u64 id = get_id_ptr(ctx, text);
    Rect rect = layout_take_rect(ctx, true);
    return textbox_raw(ctx, id, rect, text, placeholder, flags);
}

// --- number text boxes ---

namespace {

// Parses the typed text into the value when the box submitted or lost the focus; a text that
// does not parse keeps the box typing with the error outline.
template <class Value, class Parse>
void finish_number_edit(Context *ctx, Text_Edit_State &s, u32 &bits, Value *value, Parse parse) {
    if (!(bits & (Interaction::Clicked | Interaction::Deactivated))) return;
    Value parsed{};
    bool ok = s.number_edit_text.empty() || parse(s.number_edit_text, &parsed);
    if (!ok) {
        // Typing goes on over the same text, so the error outline shows until it changes.
        s.error = true;
        s.id = ctx->last_id;
        s.text_ptr = &s.number_edit_text;
        ctx->active_id = ctx->last_id;
        ctx->updated_active = true;
        return;
    }
    if (parsed != *value) bits |= Interaction::Clicked;
    *value = parsed;
}

// The start of typing, and Tab focus for a box that is not typing; false: not typing in this
// call. A box that Tab reaches starts typing at once (the text box then counts it for focus
// and takes the focus).
template <class Format>
bool start_number_edit(Context *ctx, Text_Edit_State &s, u64 id, Format format) {
    Panel *panel = ctx->panel_stack.empty() ? nullptr : ctx->panel_stack.back();
    if (s.id != id && id != s.pending_number_edit) {
        if (!panel || panel->focus_counter != panel->pending_focus) {
            if (panel) panel->focus_counter += 1;
            return false;
        }
        // The text box's own focus step then makes it active, without seeing this frame's Tab
        // a second time.
        s.pending_number_edit = id;
    }
    if (id == s.pending_number_edit) {
        s.number_edit_text = format();
        text_edit_begin(s, id, &s.number_edit_text);
        s.pending_number_edit = 0;
    }
    return true;
}

}  // namespace

u32 number_textbox_raw(Context *ctx, u64 id, Rect rect, f64 *value, f64 min, f64 max, Number_Format_Proc format,
                       Number_Parse_Proc parse, void *udata, u64 flags) {
    if (flags & F::Disabled) return 0;
    Text_Edit_State &s = get_text_edit_state(ctx);
    if (!start_number_edit(ctx, s, id, [&] { return format(*value, udata); })) return 0;
    ctx->last_id = id;
    u32 bits = textbox_raw(ctx, id, rect, &s.number_edit_text, {}, flags | F::Number_Steps);
    finish_number_edit(ctx, s, bits, value, [&](const std::string &t, f64 *out) {
        kui_string_conversion::Parse_Result r = parse(t, udata);
        *out = r.value;
        return r.ok;
    });
    // Clamp the bits that ask for it, whatever else the flag word holds.
    if (min != max || std::isnan(min) || std::isnan(max)) {
        if (!(flags & F::No_Clamp_Max) && (*value > max || std::isnan(*value))) *value = max;
        if (!(flags & F::No_Clamp_Min) && (*value < min || std::isnan(*value))) *value = min;
    }
    u32 out = (bits & ~Interaction::Changed) << 16;
    if (ctx->active_id == id || (bits & Interaction::Clicked)) out |= 1;
    return out;
}

u32 number_textbox_raw_int(Context *ctx, std::string_view label, i128 *value, const i128 *min, const i128 *max,
                           Number_Int_Format_Proc format, Number_Int_Parse_Proc parse, void *udata, u64 flags) {
    u64 id = get_id(ctx, label);
    ctx->last_id = id;
    Rect rect = layout_take_rect(ctx, true);
    const i128 entry = *value;
    auto clamp_value = [&] {
        if (*min != *max) *value = std::clamp(*value, std::min(*min, *max), std::max(*min, *max));
    };
    Text_Edit_State &s = get_text_edit_state(ctx);
    if (!(flags & F::Disabled)) {
        if (start_number_edit(ctx, s, id, [&] { return format(*value, udata); })) {
            u32 bits = textbox_raw(ctx, id, rect, &s.number_edit_text, {}, flags | F::Number_Steps);
            finish_number_edit(ctx, s, bits, value, [&](const std::string &t, i128 *out) { return parse(t, udata, out); });
            clamp_value();
            if (ctx->active_id == id || (bits & Interaction::Clicked)) return bits & ~Interaction::Changed;
        }
    }
    // Display: the number in Text, what follows its first space dimmed.
    u32 result = update_interaction(ctx, id, rect, 0);
    if (ctx->hover_id == id && !(flags & F::Disabled)) ctx->io.mouse_cursor = Mouse_Cursor::I_Beam;
    if (result & Interaction::Activated) s.pending_number_edit = id;
    if (!(flags & F::No_Background)) {
        bool square = flags & F::Square;
        draw_rect_rounded(ctx, rect, ctx->style.color(Color_Id::Widget), square ? 0 : ctx->style.size(Size_Id::Corner_Radius),
                          square ? kr::Rounded_Corners(0) : kr::all_corners);
    }
    std::string shown = format(*value, udata);
    core::usize space = shown.find(' ');
    std::string_view number = std::string_view(shown).substr(0, space);
    i32 w = draw_text_in_rect(ctx, rect, number, ctx->style.color(Color_Id::Text), Font_Id::Font, flags);
    if (space != std::string::npos) {
        kr::Font *font = ctx->style.font(Font_Id::Font);
        i32 shift = w + i32(width_of(font, " "));
        Rect rest{rect.x + shift, rect.y, rect.w - shift, rect.h};
        (void)draw_text_in_rect(ctx, rest, std::string_view(shown).substr(space + 1), ctx->style.color(Color_Id::Text_Dim),
                                Font_Id::Font, flags);
    }
    clamp_value();
    if (*value != entry) result |= Interaction::Clicked | Interaction::Changed;
    return result;
}

}  // namespace kui
