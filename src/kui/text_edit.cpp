// The editing record shared by every text box: commands and their key table, caret moves by
// code point, word and line, undo and redo with time-grouped snapshots, and number steps.
#include "kui/kui.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kui {

namespace {

using C = Text_Edit_Command;
// Bindings compare the held modifiers for equality, so each set here stands for exactly these
// keys: a chord with Shift added needs a row of its own in the table.
constexpr Modifier_Set none{};
constexpr Modifier_Set ctrl{1u << u32(Modifier_Key::Ctrl)};
constexpr Modifier_Set shift{1u << u32(Modifier_Key::Shift)};
constexpr Modifier_Set ctrl_shift{ctrl.bits | shift.bits};

// UTF-8 bytes after the first of a character have the form 10xxxxxx. For "à" (C3 A0), A0 & C0 is
// 80, a continuation, while C3 & C0 is C0, the start of a character.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

enum class Char_Class { Whitespace, Punctuation, Word };

// Works on single bytes. Bytes from 0x80 up count as Word, so a run of one class cannot end inside
// a multi-byte character. The underscore (0x5F) is left out of the punctuation ranges, which makes
// "foo_bar" one word.
Char_Class class_of(unsigned char b) {
    if (b == '\t' || b == '\n' || b == ' ') return Char_Class::Whitespace;
    bool punct = (b >= 0x21 && b <= 0x2F) || (b >= 0x3A && b <= 0x40) || (b >= 0x5B && b <= 0x5E) || b == 0x60 ||
                 (b >= 0x7B && b <= 0x7E);
    return punct ? Char_Class::Punctuation : Char_Class::Word;
}

i64 length(const Text_Edit_State &s) { return i64(s.text.size()); }
i64 clamp_offset(const Text_Edit_State &s, i64 p) { return std::clamp<i64>(p, 0, length(s)); }
// The caret may lie on either side of the anchor, so code that needs a range takes it from lo_of
// and hi_of, not from the selection's order.
i64 lo_of(const Text_Edit_State &s) { return std::min(s.selection[0], s.selection[1]); }
i64 hi_of(const Text_Edit_State &s) { return std::max(s.selection[0], s.selection[1]); }
// Puts caret and anchor in one place, which leaves nothing selected. It clamps against the current
// text, so it has to run after the text has changed.
void set_both(Text_Edit_State &s, i64 p) { s.selection[0] = s.selection[1] = clamp_offset(s, p); }
// Moves the caret and leaves the anchor, which extends or shrinks the selection.
void move_caret(Text_Edit_State &s, i64 p) { s.selection[0] = clamp_offset(s, p); }

// Takes no snapshot and leaves the selection alone: callers run text_edit_check_undo before it and
// set_both after it. Offset a must lie within the text, since erase throws past the end.
void remove_range(Text_Edit_State &s, i64 a, i64 b) {
    if (b > a) s.text.erase(core::usize(a), core::usize(b - a));
}

// Takes a snapshot when there is something to remove; with an empty selection the text and the
// histories stay as they are.
void remove_selection(Text_Edit_State &s) {
    i64 lo = lo_of(s), hi = hi_of(s);
    if (hi > lo) {
        text_edit_check_undo(s);
        remove_range(s, lo, hi);
    }
    set_both(s, lo);
}

// Adds the newest step to a history and lets the oldest go while it holds more than its limits.
void push_step(std::vector<Text_Edit_Undo_State> &history, const Text_Edit_State &state) {
    // Stores a full copy of the text, not a difference, which is why the history is limited in
    // bytes as well as in steps.
    history.push_back({{state.selection[0], state.selection[1]}, state.text});
    core::usize bytes = 0;
    for (const Text_Edit_Undo_State &step : history) bytes += step.text.size();
    core::usize drop = 0;
    // Counts the steps to drop first and erases them in one go, so the remaining steps are moved
    // once. The "> 1" keeps the step just added.
    while (history.size() - drop > 1 &&
           (history.size() - drop > text_edit_history_steps || bytes > text_edit_history_bytes)) {
        bytes -= history[drop++].text.size();
    }
    history.erase(history.begin(), history.begin() + std::ptrdiff_t(drop));
}

void fini_text_edit_state(Context *, void *p) { delete static_cast<Text_Edit_State *>(p); }

// Neither "+" nor an exponent counts: in "1e5" with the 5 selected, the number is "5", and a step
// of 1 gives "1e6".
bool is_number_byte(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }

}  // namespace

// Shift+Delete cuts, whereas Shift+Backspace deletes like plain Backspace. The array size is
// repeated in the header's declaration, so adding a row means changing both.
const std::array<Text_Edit_Key_Binding, 38> text_edit_key_bindings = {{
    {ctrl, Key::Z, C::Undo},
    {ctrl, Key::Y, C::Redo},
    {ctrl, Key::X, C::Cut},
    {shift, Key::Delete, C::Cut},
    {ctrl, Key::C, C::Copy},
    {ctrl, Key::Insert, C::Copy},
    {ctrl, Key::V, C::Paste},
    {shift, Key::Insert, C::Paste},
    {ctrl, Key::A, C::Select_All},
    {none, Key::Backspace, C::Backspace},
    {shift, Key::Backspace, C::Backspace},
    {none, Key::Delete, C::Delete},
    {ctrl, Key::Backspace, C::Delete_Word_Left},
    {ctrl_shift, Key::Backspace, C::Delete_Word_Left},
    {ctrl, Key::Delete, C::Delete_Word_Right},
    {ctrl_shift, Key::Delete, C::Delete_Word_Right},
    {none, Key::Return, C::New_Line},
    {none, Key::Kp_Enter, C::New_Line},
    {none, Key::Left, C::Left},
    {none, Key::Right, C::Right},
    {none, Key::Up, C::Up},
    {none, Key::Down, C::Down},
    {ctrl, Key::Left, C::Word_Left},
    {ctrl, Key::Right, C::Word_Right},
    {ctrl, Key::Home, C::Start},
    {ctrl, Key::End, C::End},
    {none, Key::Home, C::Line_Start},
    {none, Key::End, C::Line_End},
    {shift, Key::Left, C::Select_Left},
    {shift, Key::Right, C::Select_Right},
    {shift, Key::Up, C::Select_Up},
    {shift, Key::Down, C::Select_Down},
    {ctrl_shift, Key::Left, C::Select_Word_Left},
    {ctrl_shift, Key::Right, C::Select_Word_Right},
    {ctrl_shift, Key::Home, C::Select_Start},
    {ctrl_shift, Key::End, C::Select_End},
    {shift, Key::Home, C::Select_Line_Start},
    {shift, Key::End, C::Select_Line_End},
}};

bool is_multiline_text_edit_command(Text_Edit_Command command) {
    return command == C::New_Line || command == C::Up || command == C::Down || command == C::Select_Up ||
           command == C::Select_Down;
}

Text_Edit_State &get_text_edit_state(Context *ctx) {
    // Kept under a fixed identity no label hashes to in practice, freed by the tear-down.
    constexpr u64 state_id = 0x7465787465646974;  // "textedit"
    Basic b = get_state(ctx, state_id);
    // Later calls return the same heap object, so a reference to it stays valid until the
    // finalizer deletes it.
    if (b.tag == Basic::Tag::Pointer) return *static_cast<Text_Edit_State *>(b.p);
    auto *state = new Text_Edit_State;
    state->ctx = ctx;
    set_state(ctx, state_id, Basic::of_pointer(state));
    ctx->finalizers.push_back({fini_text_edit_state, state});
    return *state;
}

void replace_string(std::string *target, std::string_view text) {
    if (target) target->assign(text);
}

// Replaces the working copy alone. Selection and histories still refer to the old text, and
// text_edit_begin resets them itself.
void text_edit_set_text(Text_Edit_State &state, std::string_view text) { state.text.assign(text); }

bool text_edit_write_back(Text_Edit_State &state) {
    // The comparison comes before the write so that an edit which ends with the text it began with
    // is not reported as a change.
    if (!state.text_ptr || *state.text_ptr == state.text) return false;
    replace_string(state.text_ptr, state.text);
    return true;
}

void text_edit_clear_undo(Text_Edit_State &state) {
    state.undo.clear();
    state.redo.clear();
}

namespace {

// An edit is open whose box has gone undrawn since the frame before last.
bool text_edit_left_behind(const Text_Edit_State &state) {
    // One frame of difference is normal, because the box may not have had its turn yet in the
    // current frame. Last drawn in frame 10, an edit is still live in frame 11 and left behind in
    // frame 12.
    return state.id != 0 && state.ctx && state.ctx->current_frame - state.frame > 1;
}

}  // namespace

void text_edit_forget_left_behind(Text_Edit_State &state, u64 id) {
    // Clearing the id is enough: text_edit_begin skips the write-back when the id is 0 and
    // overwrites the remaining fields.
    if (state.id == id && text_edit_left_behind(state)) state.id = 0;
}

void text_edit_begin(Text_Edit_State &state, u64 id, std::string *text) {
    if (state.id != 0) {
        // A box left behind may be gone with the string it edited.
        const bool left_behind = text_edit_left_behind(state);
        const u64 ended = state.id;
        state.id = 0;
        // The old edit is written back before the new text is read below. If both edits use the
        // same string, the new one therefore starts from the finished text.
        if (!left_behind && text_edit_write_back(state)) {
            state.committed_id = ended;
            state.committed_frame = state.ctx ? state.ctx->current_frame : 0;
        }
    }
    state.id = id;
    state.frame = state.ctx ? state.ctx->current_frame : 0;
    state.text_ptr = text;
    std::string_view source = text ? std::string_view(*text) : std::string_view{};
    // Selects the whole text with the caret at its end, so that the first typed character replaces
    // it.
    state.selection[0] = i64(source.size());
    state.selection[1] = 0;
    state.last_input_time = state.ctx ? state.ctx->current_time : 0;
    state.error = false;
    state.last_error_time = 0;
    state.scroll[0] = state.scroll[1] = 0;
    text_edit_set_text(state, source);
    // The histories hold texts of the previous box; kept, an undo would put that box's text into
    // this one.
    text_edit_clear_undo(state);
    // The first edit of every box is a step of its own, however soon after an edit elsewhere.
    state.last_edit_time = -std::numeric_limits<f64>::infinity();
}

// Must run before the text or the selection changes, because the snapshot is what undo returns to.
// The time is renewed even without a snapshot, so a steady run of edits stays one step: edits at
// 1.0, 1.2, 1.4 and 1.8 s take snapshots at 1.0 and 1.8.
void text_edit_check_undo(Text_Edit_State &state) {
    f64 now = state.ctx ? state.ctx->current_time : 0;
    state.redo.clear();
    if (now - state.last_edit_time > 0.3) push_step(state.undo, state);
    state.last_edit_time = now;
}

// Serves undo and redo alike, with the two histories swapped. They must be different vectors: with
// the same one, the state just saved would be the one restored. An empty `from` changes nothing.
void text_edit_undo(Text_Edit_State &state, std::vector<Text_Edit_Undo_State> &from,
                    std::vector<Text_Edit_Undo_State> &to) {
    if (from.empty()) return;
    push_step(to, state);
    Text_Edit_Undo_State snap = std::move(from.back());
    from.pop_back();
    state.text = std::move(snap.text);
    // The text is restored first because clamp_offset measures against it.
    state.selection[0] = clamp_offset(state, snap.selection[0]);
    state.selection[1] = clamp_offset(state, snap.selection[1]);
    // An edit right after an undo or redo starts a new step, so that it can be undone too.
    state.last_edit_time = -std::numeric_limits<f64>::infinity();
}

void text_edit_insert(Text_Edit_State &state, i64 offset, std::string_view text) {
    text_edit_check_undo(state);
    if (text.empty()) return;
    // Clamped because std::string::insert throws for an offset past the end.
    state.text.insert(core::usize(clamp_offset(state, offset)), text);
}

// The text must not be a view into state.text, which is changed before the insertion. With a
// selection, the undo check runs twice at the same time; the second takes no snapshot, so removal
// and insertion undo together.
void text_edit_replace_selection(Text_Edit_State &state, std::string_view text) {
    remove_selection(state);
    i64 at = state.selection[0];
    text_edit_insert(state, at, text);
    set_both(state, at + i64(text.size()));
}

// Up, Down and the line bounds ignore p and return what the box last stored. The other moves may
// run one past either end of the text; the final clamp brings them back.
i64 text_edit_translate_position(const Text_Edit_State &state, i64 p, Text_Edit_Translation translation) {
    using T = Text_Edit_Translation;
    const std::string &t = state.text;
    i64 len = length(state);
    auto byte = [&](i64 i) { return static_cast<unsigned char>(t[core::usize(i)]); };
    i64 r = len;
    switch (translation) {
    case T::Start: r = 0; break;
    case T::End: r = len; break;
    case T::Left:
        // Steps back one byte, then on to the character's first byte: from the end of "à", 2
        // becomes 1, a continuation, then 0. At the start r is -1 and is clamped to 0.
        r = std::min(p, len) - 1;
        while (r >= 0 && is_continuation(byte(r))) --r;
        break;
    case T::Right:
        r = std::max<i64>(p, -1) + 1;
        while (r < len && is_continuation(byte(r))) ++r;
        break;
    case T::Up: r = state.up_index; break;
    case T::Down: r = state.down_index; break;
    case T::Line_Start: r = state.line_start; break;
    case T::Line_End: r = state.line_end; break;
    case T::Word_Left: {
        // Skips white space, then one run of a single class, and stops at the run's start. In "foo
        // bar", 7 goes to 4 and 4 goes to 0.
        i64 i = std::min(p, len) - 1;
        while (i >= 0 && class_of(byte(i)) == Char_Class::Whitespace) --i;
        if (i >= 0) {
            Char_Class c = class_of(byte(i));
            while (i >= 0 && class_of(byte(i)) == c) --i;
        }
        r = i + 1;
        break;
    }
    case T::Word_Right: {
        // The mirror of Word_Left, except that it stops at the end of a run: in "foo bar", 0 goes
        // to 3 and 3 goes to 7.
        i64 i = std::max<i64>(p, 0);
        while (i < len && class_of(byte(i)) == Char_Class::Whitespace) ++i;
        if (i < len) {
            Char_Class c = class_of(byte(i));
            while (i < len && class_of(byte(i)) == c) ++i;
        }
        r = i;
        break;
    }
    }
    return clamp_offset(state, r);
}

void text_edit_delete_to(Text_Edit_State &state, Text_Edit_Translation translation) {
    text_edit_check_undo(state);
    i64 a = lo_of(state), b = hi_of(state);
    // With a selection the translation is ignored and the selection itself is deleted, so
    // Backspace and Delete then do the same.
    if (a == b) {
        i64 to = text_edit_translate_position(state, state.selection[0], translation);
        a = std::min(state.selection[0], to);
        b = std::max(state.selection[0], to);
    }
    remove_range(state, a, b);
    set_both(state, a);
}

void text_edit_step_number(Text_Edit_State &state, f64 step) {
    // Select the character right of the caret, appending a 0 at the end of the text.
    if (state.selection[0] == state.selection[1]) {
        // In an empty box this makes "0", which a step of 1 turns into "1". The later undo check
        // falls at the same time, so both changes undo as one step.
        if (state.selection[0] >= length(state)) text_edit_insert(state, length(state), "0");
        // One character, not one byte: a byte would end inside a multi-byte character.
        state.selection[1] = state.selection[0];
        state.selection[0] = text_edit_translate_position(state, state.selection[0], Text_Edit_Translation::Right);
    }
    const std::string &t = state.text;
    i64 lo = lo_of(state), hi = hi_of(state);
    // The number runs left from the selection; the step is scaled to the selected digit.
    while (lo > 0 && is_number_byte(t[core::usize(lo - 1)])) {
        // Runs when the scan passes the decimal point with digits selected or scanned behind it.
        // In "1.25" with the 5 selected, hi - lo is 3 at the point, so a step of 1 becomes 0.01
        // and the result is "1.26". Digits before the point need no scaling, as the number ends at
        // the selection: with the 2 of "125" selected, "12" becomes "13" and the text "135".
        if (t[core::usize(lo)] == '.' && hi - lo > 1) step /= std::pow(10.0, f64(hi - lo - 1));
        --lo;
    }
    // A selected point is left out of the number: in "1.25" it gives "1", and a step of 1 makes
    // the text "2.25".
    i64 e = hi > lo && t[core::usize(hi - 1)] == '.' ? hi - 1 : hi;
    std::string_view number(t.data() + lo, core::usize(e - lo));
    core::usize dot = number.find('.');
    // The result keeps as many decimals as the number had, so "0.99" plus 0.01 is written "1.00".
    int decimals = dot == std::string_view::npos ? 0 : int(number.size() - dot - 1);
    f64 value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole range must parse. "5-3" or "12p" stops early at the "-" or the "p", and the number
    // is left as it is.
    if (number.empty() || ec != std::errc{} || end != number.data() + number.size()) return;
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value + step);
    // A result that does not fit the buffer would be cut short, so it is not written.
    if (n < 0 || n >= int(sizeof buf)) return;
    text_edit_check_undo(state);
    state.text.replace(core::usize(lo), core::usize(e - lo), buf, core::usize(n));
    i64 change = i64(n) - (e - lo);
    bool caret_higher = state.selection[0] >= state.selection[1];
    i64 &higher = caret_higher ? state.selection[0] : state.selection[1];
    i64 &lower = caret_higher ? state.selection[1] : state.selection[0];
    // The higher end moves with the number's last digit, so that a repeated step changes the same
    // digit: "99" becomes "100", the end goes from 2 to 3, and the next step gives "101".
    higher = clamp_offset(state, higher + change);
    // A number that got shorter ("0005" + 1 is "6") can leave the lower end past the new text.
    lower = std::min(lower, higher);
}

void text_edit_run_command(Text_Edit_State &state, Text_Edit_Command command) {
    using T = Text_Edit_Translation;
    // Taken before the command runs; they describe the old text once a branch has changed it.
    i64 len = length(state), lo = lo_of(state), hi = hi_of(state);
    auto translated = [&](T t) { return text_edit_translate_position(state, state.selection[0], t); };
    Io *io = state.ctx ? &state.ctx->io : nullptr;
    switch (command) {
    case C::Undo: text_edit_undo(state, state.undo, state.redo); break;
    case C::Redo: text_edit_undo(state, state.redo, state.undo); break;
    case C::Cut:
        if (io) set_clipboard(*io, clipboard_type::text, std::string_view(state.text).substr(core::usize(lo), core::usize(hi - lo)));
        text_edit_check_undo(state);
        remove_range(state, lo, hi);
        set_both(state, lo);
        break;
    case C::Copy:
        if (io) set_clipboard(*io, clipboard_type::text, std::string_view(state.text).substr(core::usize(lo), core::usize(hi - lo)));
        break;
    case C::Paste: {
        if (!io) break;
        Clipboard_Data data = get_clipboard(*io);
        if (data.type != clipboard_type::text || data.bytes.empty()) break;
        text_edit_replace_selection(state, valid_utf8(data.bytes));
        break;
    }
    case C::Select_All: state.selection[0] = len, state.selection[1] = 0; break;
    case C::Backspace: text_edit_delete_to(state, T::Left); break;
    case C::Delete: text_edit_delete_to(state, T::Right); break;
    case C::Delete_Word_Left: text_edit_delete_to(state, T::Word_Left); break;
    case C::Delete_Word_Right: text_edit_delete_to(state, T::Word_Right); break;
    case C::New_Line: text_edit_replace_selection(state, "\n"); break;
    // With a selection, Left and Right do not move on but collapse it to its left or right end.
    // The word moves start from the caret instead.
    case C::Left: set_both(state, lo == hi ? translated(T::Left) : lo); break;
    case C::Right: set_both(state, lo == hi ? translated(T::Right) : hi); break;
    case C::Up: set_both(state, state.up_index); break;
    case C::Down: set_both(state, state.down_index); break;
    case C::Word_Left: set_both(state, translated(T::Word_Left)); break;
    case C::Word_Right: set_both(state, translated(T::Word_Right)); break;
    case C::Start: set_both(state, 0); break;
    case C::End: set_both(state, len); break;
    case C::Line_Start: set_both(state, state.line_start); break;
    case C::Line_End: set_both(state, state.line_end); break;
    case C::Select_Left: move_caret(state, translated(T::Left)); break;
    case C::Select_Right: move_caret(state, translated(T::Right)); break;
    case C::Select_Up: move_caret(state, state.up_index); break;
    case C::Select_Down: move_caret(state, state.down_index); break;
    case C::Select_Word_Left: move_caret(state, translated(T::Word_Left)); break;
    case C::Select_Word_Right: move_caret(state, translated(T::Word_Right)); break;
    case C::Select_Start: move_caret(state, 0); break;
    case C::Select_End: move_caret(state, len); break;
    case C::Select_Line_Start: move_caret(state, state.line_start); break;
    case C::Select_Line_End: move_caret(state, state.line_end); break;
    case C::Count: break;
    }
    // Line data comes from the previous frame, possibly from another box: keep both ends inside
    // the text and on character boundaries.
    for (i64 &end : state.selection) {
        // An end equal to the length is already a boundary and has no byte to test. An offset of 1
        // in "à" goes back to 0.
        end = clamp_offset(state, end);
        while (end > 0 && end < length(state) && is_continuation(static_cast<unsigned char>(state.text[core::usize(end)]))) --end;
    }
}

}  // namespace kui
