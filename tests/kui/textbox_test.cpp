// The text box driven by scripted frames: clicks, typing, key commands, multi-line rules,
// masking, undo, number steps, drops and submit; and the number text boxes.
#include "toolkit_harness.h"

#include <string>

namespace {

namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
using kui::Key;
using kui::Modifier_Key;
using kui_test::Toolkit;

constexpr kui::Rect box_rect{20, 20, 300, 28};
constexpr kui::Rect tall_rect{20, 80, 300, 200};

struct Box_Test {
    Toolkit t;
    std::string bound;
    std::string clipboard;
    kui::u64 flags = 0;
    kui::Rect rect = box_rect;
    kui::u32 last = 0;
    kui::u32 seen = 0;  // every bit returned since the last reset

    explicit Box_Test(std::string text, kui::u64 f = 0) : bound(std::move(text)), flags(f) {
        kui::Io &io = t.ctx->io;
        io.udata = &clipboard;
        io.set_clipboard = [](void *u, std::string_view s) { *static_cast<std::string *>(u) = s; };
        io.get_clipboard = [](void *u) { return *static_cast<std::string *>(u); };
        if (flags & F::Multiline) rect = tall_rect;
    }
    kui::Text_Edit_State &state() { return kui::get_text_edit_state(t.ctx); }
    void ui() {
        if (!kui::begin_window(t.ctx, "Main", {0, 0, 800, 600}, F::No_Title)) return;
        last = kui::textbox_raw(t.ctx, 42, rect, &bound, "Type here", flags);
        seen |= last;
        kui::end_window(t.ctx);
    }
    void frame(double seconds = 1.0 / 60) { t.frame([&] { ui(); }, seconds); }
    void click(int x, int y) { t.click_at(x, y, [&] { ui(); }); }
    void click_box() { click(rect.x + rect.w / 2, rect.y + rect.h / 2); }
    void key(Key k, kui::Modifier_Set mods = {}) {
        t.key(k, mods);
        frame();
        t.release_keys();
        frame();
    }
    void type(std::string_view text, double seconds = 1.0 / 60) {
        kui::input_text(t.ctx->io, text);
        frame(seconds);
    }
    kui::i64 caret() { return state().selection[0]; }
    kui::i64 anchor() { return state().selection[1]; }
};

const kui::Modifier_Set ctrl = kui::modifier_set({Modifier_Key::Ctrl});
const kui::Modifier_Set shift = kui::modifier_set({Modifier_Key::Shift});
const kui::Modifier_Set ctrl_shift = kui::modifier_set({Modifier_Key::Ctrl, Modifier_Key::Shift});

TEST(Textbox, ClickSelectsAllTypingReplacesReturnSubmits) {
    Box_Test b("old text");
    b.click_box();
    EXPECT_EQ(b.t.ctx->active_id, 42u);
    EXPECT_EQ(b.caret(), 8);
    EXPECT_EQ(b.anchor(), 0);
    b.seen = 0;
    b.type("né");
    EXPECT_EQ(b.state().text, "né");
    EXPECT_TRUE(b.seen & I::Changed);
    EXPECT_EQ(b.bound, "old text");  // written back only when the edit ends
    b.seen = 0;
    b.key(Key::Return);
    EXPECT_EQ(b.bound, "né");
    EXPECT_TRUE(b.seen & I::Clicked);
    EXPECT_EQ(b.t.ctx->active_id, 0u);
}

TEST(Textbox, CtrlReturnSubmitsAndStaysForAFreshEdit) {
    Box_Test b("abc");
    b.click_box();
    b.type("xyz");
    b.seen = 0;
    b.key(Key::Return, ctrl);
    EXPECT_TRUE(b.seen & I::Clicked);
    EXPECT_EQ(b.bound, "xyz");
    EXPECT_EQ(b.t.ctx->active_id, 42u);
    EXPECT_EQ(b.state().id, 42u);
    EXPECT_EQ(b.caret(), 3);  // the stored text, all selected
    EXPECT_EQ(b.anchor(), 0);
}

TEST(Textbox, EscapeEndsEditingAndKeepsTheText) {
    Box_Test b("abc");
    b.click_box();
    b.key(Key::End);
    b.type("d");
    b.key(Key::Escape);
    EXPECT_EQ(b.t.ctx->active_id, 0u);
    EXPECT_EQ(b.state().id, 0u);
    EXPECT_EQ(b.bound, "abcd");
}

// A box whose window closes while it types (a popup shut by a key the box never saw) leaves
// its edit behind. Opened again, the box shows what its caller holds, cleared or not, also when
// the caller hands it the keyboard at once, and what is typed then goes onto that; the typing
// left behind is not written into the caller's string later, when another box begins an edit.
TEST(Textbox, AnEditLeftBehindByAClosedWindowIsNotTakenUpAgain) {
    for (bool live : {true, false}) {
        SCOPED_TRACE(live ? "live update" : "written when the edit ends");
        Box_Test b("old", live ? F::Live_Update : 0);
        b.click_box();
        b.type("Fader");
        EXPECT_EQ(b.bound, live ? "Fader" : "old");
        b.t.frame([] {});  // the window closed
        if (live) b.bound.clear();
        b.t.frame([&] {
            b.t.ctx->active_id = 42;
            b.t.ctx->updated_active = true;
            b.ui();
        });
        EXPECT_EQ(b.state().id, 42u);
        EXPECT_EQ(b.state().text, b.bound);
        b.type("Li");
        EXPECT_EQ(b.state().text, "Li");
        // Left behind once more; another box's edit does not write it back.
        b.t.frame([] {});
        b.t.frame([&] {
            std::string other;
            b.t.ctx->active_id = 43;
            (void)kui::textbox_raw(b.t.ctx, 43, {20, 100, 300, 28}, &other, {}, 0);
        });
        EXPECT_EQ(b.state().id, 43u);
        EXPECT_EQ(b.bound, live ? "Li" : "old");
    }
}

TEST(Textbox, KeyTableRows) {
    // From a click into "foo bar baz" (all selected, caret at the end), one key stroke.
    struct Case { kui::Modifier_Set mods; Key key; const char *text; long long caret, anchor; } cases[] = {
        {{}, Key::Home, "foo bar baz", 0, 0},
        {{}, Key::Left, "foo bar baz", 0, 0},          // a selection collapses to its lower end
        {{}, Key::Right, "foo bar baz", 11, 11},
        {ctrl, Key::Left, "foo bar baz", 8, 8},
        {ctrl_shift, Key::Left, "foo bar baz", 8, 0},
        {shift, Key::Home, "foo bar baz", 0, 0},
        {{}, Key::Backspace, "", 0, 0},
        {shift, Key::Delete, "", 0, 0},               // cut
        {ctrl, Key::A, "foo bar baz", 11, 0},
        {{}, Key::Up, "foo bar baz", 11, 0},          // single line: no line moves
        {{}, Key::Down, "foo bar baz", 11, 0},
        {shift, Key::Up, "foo bar baz", 11, 0},
        {{kui::modifier_set({Modifier_Key::Alt})}, Key::Left, "foo bar baz", 11, 0},  // modifiers must match exactly
    };
    for (const auto &c : cases) {
        Box_Test b("foo bar baz");
        b.click_box();
        b.key(c.key, c.mods);
        EXPECT_EQ(b.state().text, c.text) << kui::key_stroke_to_string({c.mods, c.key});
        EXPECT_EQ(b.caret(), c.caret) << kui::key_stroke_to_string({c.mods, c.key});
        EXPECT_EQ(b.anchor(), c.anchor) << kui::key_stroke_to_string({c.mods, c.key});
    }
}

TEST(Textbox, WordMovesAndDeletes) {
    Box_Test b("foo bar");
    b.click_box();
    b.key(Key::End);
    b.key(Key::Left, ctrl);
    EXPECT_EQ(b.caret(), 4);
    b.key(Key::Left, ctrl);
    EXPECT_EQ(b.caret(), 0);
    b.key(Key::End, ctrl);
    b.key(Key::Backspace, ctrl);
    EXPECT_EQ(b.state().text, "foo ");
}

TEST(Textbox, MouseHitsDoubleClickAndDrag) {
    Box_Test b("alpha beta gamma");
    b.click_box();  // the first click selects all
    kui_renderer::Font *font = b.t.ctx->style.font(kui::Font_Id::Font);
    int pad = b.t.ctx->style.size(kui::Size_Id::Padding_X);
    auto x_of = [&](const char *prefix) { return b.rect.x + pad + kui::measure_text(prefix, font); };
    int y = b.rect.y + b.rect.h / 2;
    // A single click after the box is active puts the caret at the nearest boundary.
    b.t.time += 1;  // no double click with the first one
    b.click(x_of("alpha be"), y);
    EXPECT_EQ(b.caret(), 8);
    EXPECT_EQ(b.anchor(), 8);
    // The second press of a double click selects the word.
    b.t.move(x_of("alpha be"), y);
    b.t.button(kui::Mouse_Button::Left, true);
    b.frame();
    b.t.button(kui::Mouse_Button::Left, false);
    b.frame();
    EXPECT_EQ(b.caret(), 6);
    EXPECT_EQ(b.anchor(), 10);
    // Press and drag: the anchor stays, the caret follows the mouse.
    b.t.time += 1;
    b.t.press(x_of("al"), y);
    b.frame();
    b.t.move(x_of("alpha beta ga"), y);
    b.frame();
    b.t.release();
    b.frame();
    EXPECT_EQ(b.anchor(), 2);
    EXPECT_EQ(b.caret(), 13);
}

TEST(Textbox, MultilineRules) {
    Box_Test b("one\ntwo", F::Multiline);
    b.click_box();
    b.key(Key::End, ctrl);
    b.key(Key::Up);
    EXPECT_EQ(b.caret(), 3);  // the end of "one", at the caret's x
    b.key(Key::Down, shift);
    EXPECT_EQ(b.caret(), 7);
    EXPECT_EQ(b.anchor(), 3);
    b.key(Key::Home);
    EXPECT_EQ(b.caret(), 4);  // the start of the caret's line
    b.key(Key::Return);
    EXPECT_EQ(b.state().text, "one\n\ntwo");
    EXPECT_EQ(b.t.ctx->active_id, 42u);
    // With Enter_Submits, Return submits instead.
    Box_Test s("a", F::Multiline | F::Enter_Submits);
    s.click_box();
    s.seen = 0;
    s.key(Key::Kp_Enter);
    EXPECT_EQ(s.bound, "a");
    EXPECT_TRUE(s.seen & I::Clicked);
    EXPECT_EQ(s.t.ctx->active_id, 0u);
}

TEST(Textbox, MaskedBoxesStepAndHitWholeCharacters) {
    Box_Test b("éaé", F::Masked);
    b.t.ctx->lookup.active = true;
    b.frame();
    bool shown = false;
    for (const kui::Lookup_Item &item : b.t.ctx->lookup.items)
        if (item.type == kui::Lookup_Item_Type::Text && item.str.find('*') != std::string::npos) {
            // One star a character; the continuation bytes become zero bytes of no width.
            EXPECT_EQ(item.str, std::string("*\0**\0", 5));
            shown = true;
        }
    EXPECT_TRUE(shown);
    b.click_box();
    b.key(Key::Home);
    b.key(Key::Right);
    EXPECT_EQ(b.caret(), 2);
    b.key(Key::Right);
    EXPECT_EQ(b.caret(), 3);
    b.key(Key::End);
    b.key(Key::Left);
    EXPECT_EQ(b.caret(), 3);
    // Every mouse hit lands on a character boundary of the working text.
    kui_renderer::Font *font = b.t.ctx->style.font(kui::Font_Id::Font);
    int pad = b.t.ctx->style.size(kui::Size_Id::Padding_X);
    float star = kui::measure_text("*", font);
    for (int x = b.rect.x; x < b.rect.x + pad + int(4 * star); ++x) {
        b.t.time += 1;
        b.click(x, b.rect.y + b.rect.h / 2);
        kui::i64 c = b.caret();
        EXPECT_TRUE(c == 0 || c == 2 || c == 3 || c == 5) << "x " << x << " caret " << c;
    }
}

TEST(Textbox, UndoGroupsQuickTyping) {
    Box_Test b("start");
    b.click_box();
    b.key(Key::End);
    b.t.time += 1;
    b.type("a");
    b.type("b");
    b.t.time += 0.5;  // a pause: "c" is an undo step of its own
    b.type("c");
    EXPECT_EQ(b.state().text, "startabc");
    b.key(Key::Z, ctrl);
    EXPECT_EQ(b.state().text, "startab");
    b.key(Key::Z, ctrl);
    EXPECT_EQ(b.state().text, "start");
    b.key(Key::Y, ctrl);
    EXPECT_EQ(b.state().text, "startab");
}

TEST(Textbox, NumberStepsWithUpAndDown) {
    Box_Test b("12.345", F::Number_Steps);
    b.click_box();
    b.key(Key::End);
    b.key(Key::Left);
    b.key(Key::Left);
    b.key(Key::Up);
    EXPECT_EQ(b.state().text, "12.355");
    Box_Test plain("12.345");
    plain.click_box();
    plain.key(Key::Up);
    EXPECT_EQ(plain.state().text, "12.345");
}

TEST(Textbox, DroppedFiles) {
    Box_Test b("old", F::Multiline);
    b.t.move(100, 150);
    b.frame();
    b.frame();
    b.t.ctx->io.dropped_files = {"/tmp/a.vdb", "/tmp/b.vdb"};
    b.seen = 0;
    b.frame();
    EXPECT_EQ(b.bound, "/tmp/a.vdb\n/tmp/b.vdb");
    EXPECT_EQ(b.seen & (I::Clicked | I::Changed), I::Clicked | I::Changed);
    // A single-line box takes the first path; an active one inserts it like typed text.
    Box_Test s("x");
    s.click_box();
    s.key(Key::End);
    s.t.ctx->io.dropped_files = {"/p/one", "/p/two"};
    s.frame();
    EXPECT_EQ(s.state().text, "x/p/one");
}

TEST(Textbox, LiveUpdateFollowsEveryChange) {
    // A "###" in the text must not hide changes made before it.
    Box_Test b("a###b", F::Live_Update);
    b.click_box();
    b.key(Key::Home);
    b.type("z");
    EXPECT_EQ(b.bound, "za###b");
}

TEST(Textbox, ClearButtonAndPlaceholder) {
    Box_Test b("", F::Clear_Button);
    b.t.ctx->lookup.active = true;
    b.frame();
    bool placeholder = false, clear_icon = false;
    for (const kui::Lookup_Item &item : b.t.ctx->lookup.items) {
        placeholder |= item.str == "Type here";
        clear_icon |= item.str == "close_comment_small";
    }
    EXPECT_TRUE(placeholder);
    EXPECT_FALSE(clear_icon);  // no clear button while the text is empty
    b.bound = "some text";
    int cx = b.rect.x + b.rect.w - b.rect.h / 2, cy = b.rect.y + b.rect.h / 2;
    b.click(cx, cy);
    EXPECT_EQ(b.state().text, "");  // a press and a release in two frames: the box stays in editing
    b.key(Key::Escape);
    EXPECT_EQ(b.bound, "");
    // A click within one frame on an inactive box clears it and writes back at once.
    b.bound = "again";
    b.t.time += 1;
    b.t.move(cx, cy);
    b.frame();
    b.frame();
    b.t.button(kui::Mouse_Button::Left, true);
    b.t.button(kui::Mouse_Button::Left, false);
    b.frame();
    EXPECT_EQ(b.bound, "");
    EXPECT_EQ(b.t.ctx->active_id, 0u);
}

// --- number text boxes ---

struct Number_Test {
    Toolkit t;
    double value = 0;
    double min = 0, max = 10;
    kui::u64 flags = 0;
    kui::u32 last = 0, seen = 0;
    kui_string_conversion::Converter converter = kui_string_conversion::float_converter;

    void ui() {
        if (!kui::begin_window(t.ctx, "Main", {0, 0, 800, 600}, F::No_Title)) return;
        last = kui::number_textbox_raw(t.ctx, 77, box_rect, &value, min, max, kui_string_conversion::format_adapter,
                                       kui_string_conversion::parse_adapter, &converter, flags);
        seen |= last;
        kui::end_window(t.ctx);
    }
    void frame() { t.frame([&] { ui(); }); }
    void start() {
        kui::get_text_edit_state(t.ctx).pending_number_edit = 77;
        t.ctx->active_id = 77;
        frame();
    }
    void type_and_submit(std::string_view text) {
        if (text.empty()) t.key(Key::Backspace);
        kui::input_text(t.ctx->io, text);
        frame();
        t.release_keys();
        t.key(Key::Return);
        frame();
        t.release_keys();
        frame();
    }
};

TEST(NumberTextbox, TypedValuesParsedAndClamped) {
    struct Case { const char *typed; kui::u64 flags; double value; } cases[] = {
        {"2+3 px", 0, 5},
        {"(1+1)*2", 0, 4},
        {"", 0, 0},                       // an empty text is 0
        {"25", 0, 10},                    // above max
        {"25", F::No_Clamp_Max, 25},
        {"-4", 0, 0},
        {"-4", F::No_Clamp_Min, -4},
        // Unrelated higher flags leave the lower clamp on.
        {"-4", F::Live_Update | F::Search_Icon, 0},
        {"-4", F::Auto_Size | F::No_Clamp_Max, 0},
    };
    for (const auto &c : cases) {
        Number_Test n;
        n.value = 3;
        n.flags = c.flags;
        n.start();
        EXPECT_EQ(kui::get_text_edit_state(n.t.ctx).text, "3.000000");
        n.seen = 0;
        n.type_and_submit(c.typed);
        EXPECT_DOUBLE_EQ(n.value, c.value) << c.typed;
        EXPECT_TRUE(n.seen & 1) << c.typed;
        EXPECT_TRUE((n.seen >> 16) & I::Clicked) << c.typed;
    }
}

// A number box whose window closes while it types does not take the typing up again when it is
// drawn next: nothing of it becomes the value.
TEST(NumberTextbox, TypingLeftBehindByAClosedWindowIsGone) {
    Number_Test n;
    n.value = 3;
    n.start();
    kui::input_text(n.t.ctx->io, "7");
    n.frame();
    n.t.frame([] {});  // the window closed
    n.seen = 0;
    n.frame();
    n.frame();
    EXPECT_EQ(n.seen & 1, 0u) << "still typing";
    EXPECT_EQ(kui::get_text_edit_state(n.t.ctx).id, 0u);
    EXPECT_DOUBLE_EQ(n.value, 3);
}

TEST(NumberTextbox, BadTextKeepsTypingWithTheError) {
    Number_Test n;
    n.value = 3;
    n.start();
    n.type_and_submit("abc");
    kui::Text_Edit_State &s = kui::get_text_edit_state(n.t.ctx);
    EXPECT_DOUBLE_EQ(n.value, 3);
    EXPECT_TRUE(s.error);
    EXPECT_EQ(n.t.ctx->active_id, 77u);
    EXPECT_EQ(s.text, "abc");
    kui::input_text(n.t.ctx->io, "7");  // any change clears the error
    n.frame();
    EXPECT_FALSE(s.error);
}

TEST(NumberTextbox, LeavingWithoutAChangeIsNoClick) {
    Number_Test n;
    n.value = 3;
    n.start();
    n.seen = 0;
    n.t.click_at(600, 500, [&] { n.ui(); });
    EXPECT_EQ(n.t.ctx->active_id, 0u);
    EXPECT_FALSE((n.seen >> 16) & I::Clicked);
    EXPECT_DOUBLE_EQ(n.value, 3);
    // Return always reports the submit.
    n.start();
    n.seen = 0;
    n.type_and_submit("");
    EXPECT_TRUE((n.seen >> 16) & I::Clicked);
}

TEST(NumberTextbox, TabFromATextBoxStartsTypingWithTheValueSelected) {
    Number_Test n;
    n.value = 2.5;
    std::string name = "smoke";
    auto ui = [&] {
        if (!kui::begin_window(n.t.ctx, "Main", {0, 0, 800, 600}, F::No_Title)) return;
        (void)kui::textbox_raw(n.t.ctx, 41, {20, 60, 300, 28}, &name, {}, 0);
        n.last = kui::number_textbox_raw(n.t.ctx, 77, box_rect, &n.value, n.min, n.max, kui_string_conversion::format_adapter,
                                         kui_string_conversion::parse_adapter, &n.converter, 0);
        kui::end_window(n.t.ctx);
    };
    n.t.click_at(100, 74, ui);
    EXPECT_EQ(n.t.ctx->active_id, 41u);
    n.t.key(Key::Tab);
    n.t.frame(ui);
    n.t.release_keys();
    n.t.frame(ui);
    kui::Text_Edit_State &s = kui::get_text_edit_state(n.t.ctx);
    EXPECT_EQ(n.t.ctx->active_id, 77u);
    EXPECT_EQ(s.id, 77u);
    EXPECT_EQ(s.text, "2.500000");
    EXPECT_EQ(s.selection[0], 8);
    EXPECT_EQ(s.selection[1], 0);
    EXPECT_TRUE(n.last & 1);
}

TEST(NumberTextbox, WholeNumberBoxShowsAndTypesA128BitValue) {
    Toolkit t;
    kui::i128 value = kui::i128(1) << 100, min = 0, max = kui::i128(1) << 101;
    auto format = [](kui::i128 v, void *) {
        std::string s;
        do s.insert(s.begin(), char('0' + int(v % 10))), v /= 10; while (v > 0);
        return s + " items";
    };
    auto parse = [](std::string_view text, void *, kui::i128 *out) {
        kui::i128 v = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        *out = v;
        return true;
    };
    kui::u32 seen = 0;
    auto ui = [&] {
        if (!kui::begin_window(t.ctx, "Main", {0, 0, 800, 600}, F::No_Title)) return;
        seen |= kui::number_textbox_raw_int(t.ctx, "count", &value, &min, &max, format, parse, nullptr, 0);
        kui::end_window(t.ctx);
    };
    t.ctx->lookup.active = true;
    t.frame(ui);
    bool dim_unit = false;
    for (const kui::Lookup_Item &item : t.ctx->lookup.items) dim_unit |= item.str == "items";
    EXPECT_TRUE(dim_unit);
    kui::Rect cell = t.ctx->last_rect;
    t.click_at(cell.x + 10, cell.y + cell.h / 2, ui);
    t.frame(ui);
    EXPECT_EQ(kui::get_text_edit_state(t.ctx).text, "1267650600228229401496703205376 items");
    kui::input_text(t.ctx->io, "5070602400912917605986812821504");  // 2^102: above max
    t.frame(ui);
    t.key(Key::Return);
    seen = 0;
    t.frame(ui);
    t.release_keys();
    EXPECT_TRUE(value == max);
    EXPECT_TRUE(seen & I::Clicked);
}

}  // namespace
