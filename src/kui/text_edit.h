// kui text editing: search matchers, the one editing record of every text box, the text boxes
// and formatted text.
//
// Files, in the order a frame uses them: search.cpp (strict and fuzzy search with highlight
// ranges), text_edit.cpp (the editing record, its commands, key table, word moves, undo and
// number steps), textbox.cpp (the text box and the number text boxes), textbox_variants.cpp
// (template box, path box, selector), formatted_text.cpp (the "$tag{...}" markup and the
// line-based rich text view).
//
// Part of kui.h, which includes it (other packages include kui/kui.h); main thread only.
#pragma once

#include "kui/string_conversion/kui_string_conversion.h"
#include "kui/toolkit.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kio { struct File_Filter; }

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
// A search text split into its lower-cased words, longest first, for matching many labels.
struct Search_Words {
    std::vector<std::string> words;
};
Search_Words prepare_search(std::string_view search);
Search_Result search_match(std::string_view label, const Search_Words &search);
// Whether search_match would match, without the ranges and without allocating.
bool search_matches(std::string_view label, const Search_Words &search);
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

// How much each of the undo and redo histories keeps: at most this many steps, holding at most
// this many bytes of text between them. Past either, the oldest steps go; the newest stays
// however large it is.
inline constexpr core::usize text_edit_history_steps = 500;
inline constexpr core::usize text_edit_history_bytes = core::usize(16) << 20;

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
    // The last frame the box drew its edit. An edit whose box went a whole frame undrawn (its
    // window closed while it typed) was left behind: nothing of it is written back, and the box
    // shows its caller's text again, also when it takes the keyboard afresh.
    i64 frame = 0;
    // A box whose edit was written back when another box began one (a click on a box drawn
    // before it), and the frame of that: the box reports Committed at its next call, in that
    // frame or the next.
    u64 committed_id = 0;
    i64 committed_frame = 0;
};

// The context's editing record, made on first use and freed with the context.
Text_Edit_State &get_text_edit_state(Context *ctx);

// Ends the edit under way (written back unless it was left behind) and begins one of `id` over
// the caller's text.
void text_edit_begin(Text_Edit_State &state, u64 id, std::string *text);
// Ends an edit of the box `id` that was left behind, writing nothing back: the box shows its
// caller's text again, and taking the keyboard begins afresh.
void text_edit_forget_left_behind(Text_Edit_State &state, u64 id);
// Writes the working copy into the caller's string; true when that changed the string.
bool text_edit_write_back(Text_Edit_State &state);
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

// The text with every malformed UTF-8 sequence replaced by U+FFFD: pastes and dropped paths
// come from outside and must not split characters.
std::string valid_utf8(std::string_view bytes);

// Draws and edits one box bound to `text` (the caller's string; it must outlive an edit).
// Returns the interaction bits, with Clicked on submit (Return; Ctrl+Return keeps the box
// active) or files dropped on an inactive box, Changed when the text changed this frame (a
// keystroke too), and Committed when the caller's string changed (see Interaction::Committed):
// what acts on the text (a file to load) waits for Committed.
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

// --- textbox_variants.cpp ---

struct Text_Template {
    std::string label;        // the menu row's text
    std::string text;         // what is inserted; the label when empty
    std::string description;  // the row's dim right-hand text
};
// A Live_Update box with a popup of templates, inserted at the caret while the box is active.
void textbox_with_templates(Context *ctx, std::string *text, std::string_view placeholder,
                            std::span<const Text_Template> templates);

// A path box (a long path shows its end) with a button that opens the file dialog in the
// path's folder; Clicked when a path was chosen, submitted or dropped. Changed when the path
// was committed: the typed path written (Return, the edit's end; with Committed), Return on
// the path as it was (to read the file again), a file dropped, another chosen. Keystrokes report
// nothing, so a caller loads the file on Changed once, and only the path the box then shows.
// Where the file dialog of a path box opens: the path's folder (up to its last "/") and name,
// or the default directory for an empty path.
struct Path_Dialog_Start {
    std::string directory, name;
};
Path_Dialog_Start path_dialog_start(std::string_view path, std::string_view default_directory);
// The dialog is kio's (the renderer's file-system context).
u32 path_textbox(Context *ctx, std::string *path, std::string_view title, std::span<const kio::File_Filter> filters,
                 std::string_view default_directory);

struct Selector_Item {
    std::string label;
    bool selected = false;
};
// A searchable list of checkboxes with "Select All" and "Select None" for the items the search
// shows.
void selector(Context *ctx, std::span<Selector_Item> items);

// --- formatted_text.cpp ---

struct Formatted_Text_State;
using Formatted_Text_Callback = void (*)(Context *ctx, Formatted_Text_State *state, Rect rect);

struct Formatted_Text_Non_Breaking {
    std::string_view text;
};
struct Formatted_Text_Link {
    std::string_view text;
    std::string_view url;
};
struct Formatted_Text_Box {
    Unit width{}, height{};
};
// Views point into the markup, which must outlive the items.
using Formatted_Text_Item = std::variant<std::string_view, Formatted_Text_Non_Breaking, Formatted_Text_Link,
                                         kui_renderer::Font *, Color, u64, void *, Formatted_Text_Box,
                                         Formatted_Text_Callback>;

// The layout cursor of formatted text; offsets are pixels from the cell's corner.
struct Formatted_Text_State {
    Color color{};
    kui_renderer::Font *font = nullptr;
    u64 user_int = 0;
    void *user_ptr = nullptr;
    Formatted_Text_Callback callback = nullptr;
    i32 offset[2] = {0, 0};
    f32 baseline = 0;
    i32 max_y = 0;
};

struct Formatted_Text_Parser {
    std::string_view text;
    core::usize pos = 0;
    kui_renderer::Font *font = nullptr;
    Color color{};
    std::vector<Formatted_Text_Item> items;
};
// Appends the items of one block: from the read position to the block's closing "}" or the
// end of the text.
void process_block(Context *ctx, Formatted_Text_Parser &parser);
// The items of a whole markup text in font slot Font and colour Text.
std::vector<Formatted_Text_Item> parse_formatted_text(Context *ctx, std::string_view markup);
// Places one run (never split) at the pen, starting a new line when it does not fit.
void layout_text_run(Context *ctx, Formatted_Text_State *state, i32 x, i32 y, i32 width, std::string_view text);
// A link's run: underlined while hovered, opened through the link rules when clicked (the
// state's user_ptr points to the URL as a std::string_view).
void link_callback(Context *ctx, Formatted_Text_State *state, Rect rect);
// Paragraph markup: "$b{bold}", "$h1{..}" .. "$h3{..}", "$dim{..}", "$dimmer{..}",
// "$color=#RRGGBB{..}", "$code{..}", "$nb{..}", "$link=URL{..}", word-wrapped in the next cell,
// which takes the text's height.
void formatted_text(Context *ctx, std::string_view markup);

// Line markup: "# ", "## ", "### " headings, "- " bullets, "---" rules, link lines
// ("https://..##Label", "shortcut://command##Label", "project://path##Label") and paragraphs.
// Returns the path of a "project://" link clicked in this frame, else empty.
std::string rich_text_view(Context *ctx, std::string_view text);

enum class Rich_Text_Line_Kind { Heading1, Heading2, Heading3, Bullet, Rule, Link, Paragraph };
struct Rich_Text_Line {
    Rich_Text_Line_Kind kind = Rich_Text_Line_Kind::Paragraph;
    std::string_view text;   // what is shown: the heading's or bullet's text, the link's label
    std::string_view url;    // link lines
    i64 indent = 0;          // bullets: the byte index of the "- "
};
Rich_Text_Line classify_rich_text_line(std::string_view line);

}  // namespace kui
