// kui text editing: search matchers, the one editing record of every text box, the text boxes
// and formatted text.
//
// Files, in the order a frame uses them: search.cpp (strict and fuzzy search with highlight
// ranges), text_edit.cpp (the editing record, its commands, key table, word moves, undo and
// number steps), textbox.cpp (the text box and the number text boxes), textbox_variants.cpp
// (template box, path box, selector), formatted_text.cpp (the "$tag{...}" markup and the
// line-based rich text view).
//
// Included at the end of kui.h; main thread only.
#pragma once

#include "kui/kui.h"
#include "kui/string_conversion/kui_string_conversion.h"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kui {

// --- search.cpp ---

// Byte range [start, end) of a label to highlight.
using Text_Range = std::array<i64, 2>;

struct Search_Result {
    std::vector<Text_Range> ranges;  // sorted by start; empty when nothing is highlighted
    bool matched = false;
    i64 score = 0;  // fuzzy_match only: higher is better
};

// Every word of the search (split at anything but ASCII letters, digits and bytes from 0x7F up)
// must occur in the label, ASCII case folded. An empty search matches every label.
Search_Result search_match(std::string_view label, std::string_view search);
// Words may also match with gaps between their letters; the score ranks the matches (100 a byte
// of a word found whole, -10 a skipped byte, -50 a word found only before the previous one).
Search_Result fuzzy_match(std::string_view label, std::string_view search);

struct Word_Score {
    i64 score = 0;
    bool found = false;
};
// One lower-cased word against a lower-cased text from `start`: the exact occurrence, else the
// letters in order with gaps. Appends the matched ranges; a word not found appends nothing.
Word_Score check_word(std::vector<Text_Range> &ranges, std::string_view text, std::string_view word, i64 start);

// --- text_edit.cpp ---

enum class Text_Edit_Command : u64 {
    Undo, Redo, Cut, Copy, Paste, Select_All, Backspace, Delete, Delete_Word_Left, Delete_Word_Right, New_Line,
    Left, Right, Up, Down, Word_Left, Word_Right, Start, End, Line_Start, Line_End, Select_Left, Select_Right,
    Select_Up, Select_Down, Select_Word_Left, Select_Word_Right, Select_Start, Select_End, Select_Line_Start,
    Select_Line_End,
    Count,
};
static_assert(u64(Text_Edit_Command::Count) == 31);

struct Text_Edit_Key_Binding {
    Modifier_Set modifiers{};  // must equal the held modifiers exactly
    Key key = Key::Invalid;
    Text_Edit_Command command{};
};
// Scanned in this order every frame; several rows may fire in one frame.
extern const std::array<Text_Edit_Key_Binding, 38> text_edit_key_bindings;
// New_Line, Up, Down, Select_Up and Select_Down: skipped by single-line boxes.
bool is_multiline_text_edit_command(Text_Edit_Command command);

enum class Text_Edit_Translation : u32 {
    Start, End, Left, Right, Up, Down, Word_Left, Word_Right, Line_Start, Line_End,
};

struct Text_Edit_Undo_State {
    i64 selection[2] = {0, 0};
    std::string text;
};

// The one editing record of all text boxes: only one box edits at a time. Offsets are bytes of
// `text` at code-point boundaries; times are seconds of the context's current_time.
struct Text_Edit_State {
    Context *ctx = nullptr;
    u64 id = 0;        // the box being edited; 0: none
    std::string text;  // the working copy
    i64 selection[2] = {0, 0};  // [0] the caret (the end that moves), [1] the anchor
    // Caret one line up and down at the caret's x, and the caret line's bounds: written by the
    // text box every frame.
    i64 up_index = 0, down_index = 0;
    i64 line_start = 0, line_end = 0;
    std::vector<Text_Edit_Undo_State> undo, redo;  // newest last
    f64 last_input_time = 0;  // the last selection change; the caret blink starts there
    f64 last_edit_time = 0;   // the last undo check
    // The caller's string; written when the edit ends (possibly in a later frame), so it must
    // outlive the edit.
    std::string *text_ptr = nullptr;
    u64 pending_number_edit = 0;   // a number box that starts typing at its next call
    std::string number_edit_text;  // what a number box edits
    bool error = false;            // the typed number did not parse
    f64 last_error_time = 0;
    i32 scroll[2] = {0, 0};  // pixels; [0] scrolls a single-line box
};

// The context's editing record, made on first use and freed with the context.
Text_Edit_State &get_text_edit_state(Context *ctx);

void text_edit_begin(Text_Edit_State &state, u64 id, std::string *text);
void text_edit_write_back(Text_Edit_State &state);
void replace_string(std::string *target, std::string_view text);
void text_edit_set_text(Text_Edit_State &state, std::string_view text);
// Before every edit: empties the redo list and, more than 0.3 s after the previous check, takes
// a snapshot, so edits closer together than that undo as one step.
void text_edit_check_undo(Text_Edit_State &state);
void text_edit_clear_undo(Text_Edit_State &state);
// Restores the newest snapshot of `from`, saving the current state onto `to`.
void text_edit_undo(Text_Edit_State &state, std::vector<Text_Edit_Undo_State> &from,
                    std::vector<Text_Edit_Undo_State> &to);
void text_edit_insert(Text_Edit_State &state, i64 offset, std::string_view text);
i64 text_edit_translate_position(const Text_Edit_State &state, i64 offset, Text_Edit_Translation translation);
void text_edit_delete_to(Text_Edit_State &state, Text_Edit_Translation translation);
// Adds step (scaled to the digit at the caret) to the number left of the caret.
void text_edit_step_number(Text_Edit_State &state, f64 step);
void text_edit_run_command(Text_Edit_State &state, Text_Edit_Command command);
// Removes the selection (after the undo check) and inserts the text at the caret; both ends
// move behind it.
void text_edit_replace_selection(Text_Edit_State &state, std::string_view text);

// --- textbox.cpp ---

// Draws and edits one box bound to `text` (the caller's string; it must outlive an edit).
// Returns the interaction bits, with Clicked on submit (Return; Ctrl+Return keeps the box
// active) or files dropped on an inactive box, and Changed when the text changed this frame.
u32 textbox_raw(Context *ctx, u64 id, Rect rect, std::string *text, std::string_view placeholder, u64 flags);
// The id from the string's address, the rect from the next layout cell.
u32 textbox(Context *ctx, std::string *text, std::string_view placeholder, u64 flags = 0);

using i128 = __int128;
// A number's display text and typed text back into a number; `udata` is passed through (a
// kui_string_conversion::Converter for the adapters of that package).
using Number_Format_Proc = std::string (*)(f64 value, void *udata);
using Number_Parse_Proc = kui_string_conversion::Parse_Result (*)(std::string_view text, void *udata);
using Number_Int_Format_Proc = std::string (*)(i128 value, void *udata);
using Number_Int_Parse_Proc = bool (*)(std::string_view text, void *udata, i128 *value);

// Typing of a value inside a number widget. Typing starts at the call after the caller set the
// state's pending_number_edit to the id (or on Tab focus). Bit 0 of the result: the box is
// typing or has just finished (then bits 16 and up are its interaction bits without Changed,
// Clicked when the value was submitted or changed); clear: the caller draws its own display.
u32 number_textbox_raw(Context *ctx, u64 id, Rect rect, f64 *value, f64 min, f64 max, Number_Format_Proc format,
                       Number_Parse_Proc parse, void *udata, u64 flags);
// A whole widget for a 128-bit integer: shows the value and types it when clicked.
u32 number_textbox_raw_int(Context *ctx, std::string_view label, i128 *value, const i128 *min, const i128 *max,
                           Number_Int_Format_Proc format, Number_Int_Parse_Proc parse, void *udata, u64 flags);

}  // namespace kui
