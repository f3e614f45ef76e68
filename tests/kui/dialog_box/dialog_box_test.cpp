// Dialog boxes driven by scripted frames; the status bar's item list.
#include "kui/dialog_box/kui_dialog_box.h"
#include "kui/status_bar/kui_status_bar.h"

#include "../toolkit_harness.h"

#include <string>
#include <vector>

namespace {

using kui_dialog_box::Dialog_Box;
using kui_test::Toolkit;
namespace F = kui::Widget_Flags;

// A scene holds one toolkit, one dialog and the two records its callbacks write: button indices in
// answers, clipboard text in copied. Both callbacks are given the scene's own address, so a Scene
// has to stay where it was constructed; after a copy or move they would still write to the old
// object.
struct Scene {
    Toolkit t;
    Dialog_Box dialog;
    std::vector<long long> answers;
    std::vector<std::string> copied;

    Scene() {
        t.ctx->io.udata = this;
        t.ctx->io.set_clipboard = [](void *u, std::string_view s) { static_cast<Scene *>(u)->copied.emplace_back(s); };
    }
    // The destructor body runs before the members are destroyed, so fini gets the dialog while the
    // toolkit still exists.
    ~Scene() { kui_dialog_box::fini(&dialog); }
    void show(std::string_view title, std::string_view message, std::vector<std::string_view> buttons) {
        kui_dialog_box::show_dialog(&dialog, title, "Heading", message, {}, buttons,
                                    [](void *u, kui_dialog_box::i64 i) { static_cast<Scene *>(u)->answers.push_back(i); },
                                    this);
    }
    void frame() { t.frame([&] { kui_dialog_box::dialog_box(t.ctx, &dialog); }); }
    kui::Window *window() {
        // The id depends on the id stack, so the dialog's address is pushed before "###dialog" is
        // turned into an id, and popped again to leave the stack balanced. The title has no part
        // in it.
        kui::push_id_ptr(t.ctx, &dialog);
        kui::Window *w = kui::get_window_by_id(t.ctx, kui::get_id(t.ctx, "###dialog"), F::No_Create);
        kui::pop_id(t.ctx);
        return w;
    }
};

TEST(DialogBox, OpensCentredAndReturnChoosesThePrimaryButton) {
    Scene s;
    s.show("Unsaved##x", "Save the changes?", {"Save", "Cancel"});
    for (int i = 0; i < 3; ++i) s.frame();
    kui::Window *w = s.window();
    ASSERT_TRUE(w && w->open);
    // The rect is in whole pixels and w / 2 drops a half, so a tolerance of one pixel is needed
    // for odd sizes.
    EXPECT_NEAR(w->rect.x + w->rect.w / 2, 640, 1);
    EXPECT_NEAR(w->rect.y + w->rect.h / 2, 400, 1);
    EXPECT_TRUE(s.t.ctx->modal_window_active);
    // Return with Shift does nothing; Return alone chooses button 0 once.
    s.t.key(kui::Key::Return, kui::modifier_set({kui::Modifier_Key::Shift}));
    s.frame();
    EXPECT_TRUE(s.answers.empty());
    // Releasing here makes the second Return a new press, without the Shift of the first.
    s.t.release_keys();
    s.t.key(kui::Key::Return);
    s.frame();
    s.t.release_keys();
    s.frame();
    // Comparing the whole vector checks the count as well as the index: a choice reported twice
    // would give {0, 0}.
    EXPECT_EQ(s.answers, std::vector<long long>{0});
    EXPECT_FALSE(w->open);
}

TEST(DialogBox, ButtonCellsByCount) {
    // The row is Width, 20, Width, Width (132, 20, 132, 132 with 16 between): button 0 is always in
    // the last cell, button 1 left of it, button 2 in the first.
    struct Case {
        std::vector<std::string_view> buttons;
        // An index into offsets below. Cell 1 is the 20 pixel spacer, so it is not clicked.
        int click_cell;  // 0, 2 or 3
        long long expected;
    };
    const Case cases[] = {{{"A", "B", "C"}, 0, 2}, {{"A", "B", "C"}, 2, 1}, {{"A", "B"}, 3, 0}, {{"A"}, 3, 0}};
    for (const Case &c : cases) {
        Scene s;
        s.show("T", "M", c.buttons);
        for (int i = 0; i < 3; ++i) s.frame();
        kui::Window *w = s.window();
        ASSERT_TRUE(w);
        // Buttons sit at the bottom: inner x from the content padding.
        const int offsets[] = {0, 148, 184, 332};
        // Each offset adds the cells and gaps before it: 132 + 16 = 148, then 148 + 20 + 16 = 184,
        // then 184 + 132 + 16 = 332. The extra 60 lands well inside a 132 pixel cell, so cell 3 is
        // clicked 416 pixels from the window's left edge.
        int x = w->rect.x + 24 + offsets[c.click_cell] + 60;
        int y = w->rect.y + w->rect.h - 24 - 16;
        s.t.move(x, y);
        s.frame();
        s.frame();
        s.t.button(kui::Mouse_Button::Left, true);
        s.frame();
        s.t.button(kui::Mouse_Button::Left, false);
        s.frame();
        EXPECT_EQ(s.answers, std::vector<long long>{c.expected}) << c.buttons.size() << " buttons, cell " << c.click_cell;
    }
}

TEST(DialogBox, NoButtonsShowsOneOk) {
    Scene s;
    s.show("T", "M", {});
    // No frame has run yet, so show_dialog itself has to supply the button.
    ASSERT_EQ(s.dialog.buttons.size(), 1u);
    EXPECT_EQ(s.dialog.buttons[0], "OK");
}

TEST(DialogBox, CtrlCCopiesTitleHeadingAndMessage) {
    Scene s;
    s.show("Export###export", "Could not write the file.", {"OK"});
    for (int i = 0; i < 2; ++i) s.frame();
    // The modifiers must match exactly; a test for Ctrl alone would copy here too.
    s.t.key(kui::Key::C, kui::modifier_set({kui::Modifier_Key::Ctrl, kui::Modifier_Key::Shift}));
    s.frame();
    EXPECT_TRUE(s.copied.empty());
    s.t.key(kui::Key::C, kui::modifier_set({kui::Modifier_Key::Ctrl}));
    s.frame();
    // The title is cut at "###", and blank lines separate the three parts.
    EXPECT_EQ(s.copied, std::vector<std::string>{"Export\n\nHeading\n\nCould not write the file."});
    EXPECT_TRUE(s.window()->open);
}

TEST(DialogBox, LongMessagesScrollInAPanel) {
    for (std::size_t bytes : {std::size_t(320), std::size_t(321)}) {
        Scene s;
        std::string message;
        while (message.size() < bytes) message += "word ";
        // 320 bytes are exactly 64 words of five bytes. For 321 the loop overshoots to 325, so the
        // string is cut back to sit one byte over the limit.
        message.resize(bytes);
        s.show("T", message, {"OK"});
        for (int i = 0; i < 3; ++i) s.frame();
        kui::push_id_ptr(s.t.ctx, &s.dialog);
        kui::u64 window_id = kui::get_id(s.t.ctx, "###dialog");
        kui::pop_id(s.t.ctx);
        // The panel's state is keyed by the window id combined with the label "text", which is why
        // the window id is rebuilt first.
        bool has_panel = s.t.ctx->panel_state.count(kui::hash_label(window_id, "text")) > 0;
        EXPECT_EQ(has_panel, bytes > 320) << bytes;
    }
}

TEST(DialogBox, TitleHidesItsOwnHiddenPart) {
    // The drawn title is recorded by the element lookup.
    Scene s;
    s.t.ctx->lookup.active = true;
    s.show("Delete##confirm", "M", {"OK"});
    s.frame();
    s.frame();
    std::vector<std::string> texts;
    s.t.time += 1;
    // The frame is begun and ended by hand so that the items can be read before end_frame; the
    // clock is therefore advanced by hand as well.
    kui::begin_input_frame(s.t.ctx, s.t.time);
    kui_dialog_box::dialog_box(s.t.ctx, &s.dialog);
    for (const kui::Lookup_Item &item : s.t.ctx->lookup.items)
        if (item.type == kui::Lookup_Item_Type::Text) texts.push_back(item.str);
    kui::end_frame(s.t.ctx);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "Delete");
}

TEST(DialogBox, TitleChangeKeepsTheWindow) {
    Scene s;
    s.show("First", "M", {"OK"});
    s.frame();
    kui::Window *w = s.window();
    // The window must be found by the dialog's address. If the title counted towards the id, the
    // next frame would open a second window and lose the state of the first.
    s.dialog.title = "Second";
    s.frame();
    EXPECT_EQ(s.window(), w);
    EXPECT_TRUE(w->open);
}

TEST(StatusBar, ItemsInOrderAndANullList) {
    std::vector<kui_status_bar::Item> items;
    kui_status_bar::add_item(&items, "Alt+Left Click", "Camera Rotate");
    kui_status_bar::add_item(&items, "Wheel", "");
    // A null list is accepted and ignored, so the count below stays at two.
    kui_status_bar::add_item(nullptr, "lost", "lost");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].label, "Alt+Left Click");
    EXPECT_EQ(items[1].description, "");
    kui_status_bar::fini(&items);
    EXPECT_TRUE(items.empty());
}

}  // namespace
