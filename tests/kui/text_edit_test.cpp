// The editing record on its own: caret moves, commands, undo grouping and number steps.
#include "toolkit_harness.h"

#include <string>
#include <vector>

namespace {

using kui::Text_Edit_Command;
using kui::Text_Edit_Translation;
using C = Text_Edit_Command;
using T = Text_Edit_Translation;

struct Editor {
    kui_test::Toolkit toolkit;
    kui::Text_Edit_State &s = kui::get_text_edit_state(toolkit.ctx);
    std::string bound;
    std::string clipboard;

    explicit Editor(std::string text, long long caret = -1, long long anchor = -1) : bound(std::move(text)) {
        kui::Io &io = toolkit.ctx->io;
        io.udata = &clipboard;
        io.set_clipboard = [](void *u, std::string_view t) { *static_cast<std::string *>(u) = t; };
        io.get_clipboard = [](void *u) { return *static_cast<std::string *>(u); };
        kui::text_edit_begin(s, 1, &bound);
        if (caret >= 0) s.selection[0] = caret, s.selection[1] = anchor >= 0 ? anchor : caret;
    }
    void at(double t) { toolkit.ctx->current_time = t; }
};

TEST(TextEditTranslate, WordsAndCodePoints) {
    struct Case { const char *text; long long from; T how; long long to; } cases[] = {
        {"foo bar", 7, T::Word_Left, 4},
        {"foo bar", 4, T::Word_Left, 0},
        {"foo bar", 0, T::Word_Right, 3},
        {"foo bar", 3, T::Word_Right, 7},
        {"a.b", 0, T::Word_Right, 1},          // punctuation and word bytes are separate words
        {"snake_case x", 0, T::Word_Right, 10},  // the underscore belongs to the word
        {"x  \t\n ..y", 9, T::Word_Left, 8},
        {"x  \t\n ..y", 8, T::Word_Left, 6},
        {"x  \t\n ..y", 6, T::Word_Left, 0},
        {"a\rb", 0, T::Word_Right, 3},         // a carriage return is no white space for words
        {"é€", 5, T::Left, 2},                 // one code point at a time
        {"é€", 2, T::Left, 0},
        {"é€", 0, T::Left, 0},
        {"é€", 0, T::Right, 2},
        {"é€", 2, T::Right, 5},
        {"é€", 5, T::Right, 5},
        {"abc", 1, T::Start, 0},
        {"abc", 1, T::End, 3},
    };
    for (const Case &c : cases) {
        Editor e(c.text);
        EXPECT_EQ(kui::text_edit_translate_position(e.s, c.from, c.how), c.to) << c.text << " from " << c.from;
    }
}

TEST(TextEditCommands, EditsAndSelections) {
    struct Case {
        const char *text;
        long long caret, anchor;
        C command;
        const char *after;
        long long caret_after, anchor_after;
    } cases[] = {
        {"foo bar", 7, 7, C::Delete_Word_Left, "foo ", 4, 4},
        {"foo bar", 0, 0, C::Delete_Word_Right, " bar", 0, 0},
        {"héllo", 3, 3, C::Backspace, "hllo", 1, 1},    // the whole two-byte character
        {"héllo", 1, 1, C::Delete, "hllo", 1, 1},
        {"abc", 0, 0, C::Backspace, "abc", 0, 0},
        {"abcdef", 1, 4, C::Backspace, "aef", 1, 1},    // a selection is deleted whole
        {"abcdef", 4, 1, C::Left, "abcdef", 1, 1},      // a selection collapses to its lower end
        {"abcdef", 1, 4, C::Right, "abcdef", 4, 4},
        {"abcdef", 2, 2, C::Select_Right, "abcdef", 3, 2},
        {"abcdef", 2, 2, C::Select_All, "abcdef", 6, 0},
        {"foo bar", 7, 7, C::Select_Word_Left, "foo bar", 4, 7},
        {"ab", 1, 2, C::New_Line, "a\n", 2, 2},
        {"abc", 3, 1, C::Select_Start, "abc", 0, 1},
        {"abc", 2, 0, C::End, "abc", 3, 3},
    };
    for (const Case &c : cases) {
        Editor e(c.text, c.caret, c.anchor);
        kui::text_edit_run_command(e.s, c.command);
        EXPECT_EQ(e.s.text, c.after) << c.text << " command " << int(c.command);
        EXPECT_EQ(e.s.selection[0], c.caret_after) << c.text << " command " << int(c.command);
        EXPECT_EQ(e.s.selection[1], c.anchor_after) << c.text << " command " << int(c.command);
    }
}

TEST(TextEditCommands, OnlyFiveCommandsNeedSeveralLines) {
    // New line (10), Up (13), Down (14), Shift+Up (23) and Shift+Down (24).
    for (int c = 0; c < int(C::Count); ++c)
        EXPECT_EQ(kui::is_multiline_text_edit_command(C(c)), c == 10 || c == 13 || c == 14 || c == 23 || c == 24) << c;
}

TEST(TextEditCommands, LineMovesUseTheLineDataOfTheBox) {
    Editor e("one\ntwo", 5);
    e.s.up_index = 1, e.s.down_index = 7, e.s.line_start = 4, e.s.line_end = 7;
    kui::text_edit_run_command(e.s, C::Select_Line_End);
    EXPECT_EQ(e.s.selection[0], 7);
    EXPECT_EQ(e.s.selection[1], 5);
    kui::text_edit_run_command(e.s, C::Up);
    EXPECT_EQ(e.s.selection[0], 1);
    EXPECT_EQ(e.s.selection[1], 1);
    e.s.up_index = 99;  // stale line data never leaves the text
    kui::text_edit_run_command(e.s, C::Select_Up);
    EXPECT_EQ(e.s.selection[0], 7);
    // nor ends inside a character (line data of another box, computed before this edit began)
    Editor wide("a\xe2\x82\xac", 0);
    wide.s.line_end = 2;
    kui::text_edit_run_command(wide.s, C::Line_End);
    EXPECT_EQ(wide.s.selection[0], 1);
}

TEST(TextEditCommands, ClipboardCutCopyPaste) {
    Editor e("hello world", 11, 6);
    kui::text_edit_run_command(e.s, C::Copy);
    EXPECT_EQ(e.clipboard, "world");
    kui::text_edit_run_command(e.s, C::Cut);
    EXPECT_EQ(e.s.text, "hello ");
    EXPECT_EQ(e.clipboard, "world");
    e.s.selection[0] = e.s.selection[1] = 0;
    kui::text_edit_run_command(e.s, C::Paste);
    EXPECT_EQ(e.s.text, "worldhello ");
    EXPECT_EQ(e.s.selection[0], 5);
    // A toolkit payload of another type and an empty clipboard paste nothing.
    e.clipboard = kui::encode_clipboard_payload(kui::clipboard_type::copied_keys, "xyz");
    kui::text_edit_run_command(e.s, C::Paste);
    e.clipboard.clear();
    kui::text_edit_run_command(e.s, C::Paste);
    EXPECT_EQ(e.s.text, "worldhello ");
    // Bytes that are no UTF-8 (a payload that decodes to anything) are pasted as U+FFFD.
    e.clipboard = kui::encode_clipboard_payload(kui::clipboard_type::text, "a\xe2\x82");
    e.s.selection[0] = e.s.selection[1] = 0;
    kui::text_edit_run_command(e.s, C::Paste);
    EXPECT_EQ(e.s.text, "a\xef\xbf\xbdworldhello ");
    EXPECT_EQ(e.s.selection[0], 4);
    // Copy with nothing selected empties the clipboard.
    e.clipboard = "old";
    kui::text_edit_run_command(e.s, C::Copy);
    EXPECT_EQ(e.clipboard, "");
}

TEST(TextEditUndo, EditsCloserThanAThirdOfASecondAreOneStep) {
    Editor e("", 0);
    auto type = [&](double t, const char *text) {
        e.at(t);
        kui::text_edit_replace_selection(e.s, text);
    };
    type(20.0, "a");
    type(20.1, "b");
    type(20.5, "c");  // 0.4 s after "b": a step of its own
    type(20.6, "d");
    EXPECT_EQ(e.s.text, "abcd");
    kui::text_edit_run_command(e.s, C::Undo);
    EXPECT_EQ(e.s.text, "ab");
    EXPECT_EQ(e.s.selection[0], 2);
    kui::text_edit_run_command(e.s, C::Undo);
    EXPECT_EQ(e.s.text, "");
    kui::text_edit_run_command(e.s, C::Undo);  // nothing more to undo
    EXPECT_EQ(e.s.text, "");
    kui::text_edit_run_command(e.s, C::Redo);
    kui::text_edit_run_command(e.s, C::Redo);
    EXPECT_EQ(e.s.text, "abcd");
    // Undo and redo leave the clock alone; a new edit drops what could be redone.
    kui::text_edit_run_command(e.s, C::Undo);
    type(30.0, "x");
    EXPECT_TRUE(e.s.redo.empty());
    kui::text_edit_run_command(e.s, C::Redo);
    EXPECT_EQ(e.s.text, "abx");
    kui::text_edit_run_command(e.s, C::Undo);
    EXPECT_EQ(e.s.text, "ab");
}

TEST(TextEditUndo, NoEditIsLostToTheGrouping) {
    // An edit right after an undo, and the first edit after beginning, can always be undone.
    Editor e("orig", 4);
    e.at(50.0);
    kui::text_edit_replace_selection(e.s, "a");
    kui::text_edit_run_command(e.s, C::Undo);
    e.at(50.1);
    kui::text_edit_replace_selection(e.s, "b");
    kui::text_edit_run_command(e.s, C::Undo);
    EXPECT_EQ(e.s.text, "orig");
    std::string other = "second";
    e.at(50.2);
    kui::text_edit_begin(e.s, 2, &other);
    e.at(50.25);
    kui::text_edit_replace_selection(e.s, "x");
    kui::text_edit_run_command(e.s, C::Undo);
    EXPECT_EQ(e.s.text, "second");
}

TEST(TextEditUndo, BeginWritesBackTheOtherBoxAndStartsClean) {
    Editor e("first", 5);
    e.at(40);
    kui::text_edit_replace_selection(e.s, "!");
    std::string other = "second";
    kui::text_edit_begin(e.s, 2, &other);
    EXPECT_EQ(e.bound, "first!");  // the edit of box 1 is kept, not discarded
    EXPECT_EQ(e.s.text, "second");
    EXPECT_EQ(e.s.selection[0], 6);
    EXPECT_EQ(e.s.selection[1], 0);
    EXPECT_TRUE(e.s.undo.empty());
}

// Each undo step holds the whole text: each history keeps its newest steps within a count and
// a byte total, and always the newest step however large.
TEST(TextEditUndo, HistoryIsBoundedByStepsAndBytes) {
    constexpr std::size_t steps = kui::text_edit_history_steps, limit = kui::text_edit_history_bytes;
    auto bytes_of = [](const std::vector<kui::Text_Edit_Undo_State> &h) {
        std::size_t n = 0;
        for (const kui::Text_Edit_Undo_State &step : h) n += step.text.size();
        return n;
    };
    {
        SCOPED_TRACE("by steps");
        Editor e("", 0);
        const std::size_t edits = steps + 100;
        for (std::size_t i = 0; i < edits; i++) {
            e.at(10.0 + double(i));
            kui::text_edit_replace_selection(e.s, "a");
        }
        EXPECT_EQ(e.s.undo.size(), steps);
        while (!e.s.undo.empty()) kui::text_edit_run_command(e.s, C::Undo);
        EXPECT_EQ(e.s.text, std::string(edits - steps, 'a'));  // the oldest step kept
        EXPECT_EQ(e.s.redo.size(), steps);
        while (!e.s.redo.empty()) kui::text_edit_run_command(e.s, C::Redo);
        EXPECT_EQ(e.s.text, std::string(edits, 'a'));
    }
    {
        SCOPED_TRACE("by bytes");
        const std::string big(limit / 4 + 1, 'x');  // four of these pass the limit
        Editor e(big, static_cast<long long>(big.size()));
        for (int i = 0; i < 8; i++) {
            e.at(10.0 + i);
            kui::text_edit_replace_selection(e.s, "!");
        }
        EXPECT_EQ(e.s.undo.size(), 3u);
        EXPECT_LE(bytes_of(e.s.undo), limit);
        kui::text_edit_run_command(e.s, C::Undo);
        EXPECT_EQ(e.s.text, big + "!!!!!!!");
        while (!e.s.undo.empty()) kui::text_edit_run_command(e.s, C::Undo);
        EXPECT_EQ(e.s.text, big + "!!!!!");
        EXPECT_LE(bytes_of(e.s.redo), limit);
    }
    {
        SCOPED_TRACE("one step past the limit");
        const std::string huge(limit + 1, 'y');
        Editor e(huge, static_cast<long long>(huge.size()));
        e.at(10.0);
        kui::text_edit_replace_selection(e.s, "!");
        ASSERT_EQ(e.s.undo.size(), 1u);
        kui::text_edit_run_command(e.s, C::Undo);
        EXPECT_EQ(e.s.text, huge);
    }
}

TEST(TextEditNumberStep, StepsTheDigitAtTheCaret) {
    struct Case { const char *text; long long caret, anchor; double step; const char *after; } cases[] = {
        {"12.345", 4, 4, +1, "12.355"},  // digits right of the selection are not part of the number
        {"12.345", 3, 3, -1, "12.245"},
        {"1.5", 2, 2, +1, "1.6"},
        {"1.5", 1, 1, +1, "2.5"},        // on the point: the whole units
        {"9", 0, 0, +1, "10"},
        {"abc", 3, 3, +1, "abc1"},       // a 0 is appended at the end
        {"x -3", 3, 3, +1, "x -2"},
        {"0.05", 2, 2, -1, "-0.15"},   // "0.0" - 0.1, the 5 right of the caret kept
        {"a-b", 1, 1, +1, "a-b"},        // "-" alone is no number
        {"1é", 1, 1, +1, "1é"},          // not a number: only the selection moves
    };
    for (const Case &c : cases) {
        Editor e(c.text, c.caret, c.anchor);
        kui::text_edit_step_number(e.s, c.step);
        EXPECT_EQ(e.s.text, c.after) << c.text << " at " << c.caret;
    }
    // A number that gets shorter keeps the selection inside the text.
    Editor shorter("0005", 3);
    kui::text_edit_step_number(shorter.s, +1);
    EXPECT_EQ(shorter.s.text, "6");
    EXPECT_LE(std::max(shorter.s.selection[0], shorter.s.selection[1]), 1);
    // The selection grows over a whole character, never into one.
    Editor wide("1é", 1);
    kui::text_edit_step_number(wide.s, +1);
    EXPECT_EQ(wide.s.selection[0], 3);
    // The selection stays on the same digit counted from the right.
    Editor e("9", 0);
    kui::text_edit_step_number(e.s, +1);
    EXPECT_EQ(e.s.text, "10");
    EXPECT_EQ(std::max(e.s.selection[0], e.s.selection[1]) - std::min(e.s.selection[0], e.s.selection[1]), 2);
}

}  // namespace
