// Popups, their close chain, submenus and tooltips, driven by scripted frames.
#include "toolkit_harness.h"

#include <string>

namespace {

using kui::Rect;
using kui::Unit;
using kui_test::Toolkit;
namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;

// A main window with a "File" button that opens a menu on press; the menu has an item and a
// submenu with one item.
struct Menu_Scene {
    Toolkit t;
    int min_width = 0;
    int button_width = 120;
    int clicked_item = 0, clicked_sub_item = 0;
    bool menu_open = false, sub_open = false;
    bool backdrop = false;  // a widget of the main window below the button, drawn after the menu
    kui::Window *menu = nullptr, *sub = nullptr;
    Rect after_row{};

    void ui() {
        menu_open = sub_open = false;
        if (!kui::begin_window(t.ctx, "Main", {0, 0, 800, 600}, F::No_Title)) return;
        const Unit w[] = {Unit(button_width)};
        kui::layout_set_row(t.ctx, w, {}, true);
        if (kui::button(t.ctx, "File") & I::Activated) kui::open_popup(t.ctx, "menu");
        if (kui::begin_popup(t.ctx, "menu", Unit(min_width))) {
            menu_open = true;
            menu = kui::current_window(t.ctx);
            if (kui::menu_item(t.ctx, "Item") & I::Clicked) clicked_item += 1;
            if (kui::begin_submenu(t.ctx, "More##sub")) {
                sub_open = true;
                sub = kui::current_window(t.ctx);
                if (kui::menu_item(t.ctx, "Deep") & I::Clicked) clicked_sub_item += 1;
                kui::menu_item(t.ctx, "Deeper");
                kui::end_submenu(t.ctx);
            }
            kui::menu_item(t.ctx, "After");
            after_row = t.ctx->last_rect;
            kui::end_popup(t.ctx);
        }
        if (backdrop) (void)kui::update_interaction(t.ctx, kui::get_id(t.ctx, "backdrop"), {0, 50, 800, 550}, 0);
        kui::end_window(t.ctx);
    }
    void frame() { t.frame([&] { ui(); }); }
    void click_at(int x, int y) { t.click_at(x, y, [&] { ui(); }); }
};

TEST(Popup, OpensOnThePressAndClosesOnAPressOutside) {
    Menu_Scene s;
    s.t.move(40, 35);  // the button is at (24, 24, 120, 22)
    s.frame();
    s.frame();
    s.t.button(kui::Mouse_Button::Left, true);
    s.frame();
    EXPECT_TRUE(s.menu_open) << "the press that opened it closed it";
    s.t.button(kui::Mouse_Button::Left, false);
    s.frame();
    s.frame();
    ASSERT_TRUE(s.menu_open);
    EXPECT_EQ(s.menu->rect.x, 24);
    EXPECT_EQ(s.menu->rect.y, 24 + 22 + 1);  // under the button, a divider apart
    EXPECT_EQ(s.menu->rect.w, 120);          // at least as wide as the button
    s.click_at(600, 500);
    EXPECT_FALSE(s.menu_open);
    EXPECT_EQ(s.clicked_item, 0);
}

TEST(Popup, WidthFromTheButtonOrTheMinimum) {
    struct { int button, minimum, expected; } cases[] = {{300, 100, 300}, {60, 100, 100}, {60, 0, 60}};
    for (auto &c : cases) {
        Menu_Scene s;
        s.button_width = c.button;
        s.min_width = c.minimum;
        s.click_at(40, 35);
        s.frame();
        ASSERT_TRUE(s.menu_open);
        EXPECT_EQ(s.menu->rect.w, c.expected) << c.button << " " << c.minimum;
    }
}

TEST(Popup, ClickOnAnItemClosesTheMenu) {
    Menu_Scene s;
    s.click_at(40, 35);
    s.frame();
    ASSERT_TRUE(s.menu_open);
    Rect m = s.menu->rect;
    s.click_at(m.x + 20, m.y + 10);
    EXPECT_EQ(s.clicked_item, 1);
    s.frame();
    EXPECT_FALSE(s.menu_open);
}

// The mouse comes from the main window's backdrop onto a menu row; the frame that takes the move
// still hovers the backdrop (the mouse was over the main window when the frame began), and the
// press arrives on the next frame. The row must take it.
TEST(Popup, APressOnARowTheMouseHasJustReached) {
    Menu_Scene s;
    s.backdrop = true;
    s.click_at(40, 35);
    s.frame();
    ASSERT_TRUE(s.menu_open);
    const Rect m = s.menu->rect;
    s.t.move(m.x + m.w + 100, m.y + 10);  // beside the menu, over the backdrop
    s.frame();
    s.frame();
    s.t.move(m.x + 20, m.y + 10);
    s.frame();
    s.t.button(kui::Mouse_Button::Left, true);
    s.frame();
    s.t.button(kui::Mouse_Button::Left, false);
    s.frame();
    EXPECT_EQ(s.clicked_item, 1);
}

TEST(Popup, SubmenuOpensOnRestAndAClickInsideKeepsTheChain) {
    Menu_Scene s;
    s.click_at(40, 35);
    s.frame();
    Rect m = s.menu->rect;
    // The second row (26 pixels a row) is the submenu's.
    s.t.move(m.x + 20, m.y + 26 + 10);
    s.frame();
    EXPECT_FALSE(s.sub_open);  // drawn from the next frame
    s.frame();
    s.frame();
    ASSERT_TRUE(s.sub_open);
    ASSERT_TRUE(s.menu_open);
    Rect sr = s.sub->rect;
    EXPECT_EQ(sr.x, m.x + m.w + 1);  // opens to the right
    EXPECT_EQ(s.after_row.y, m.y + 2 * 26) << "the open submenu pushed the rows below its own";
    // Move into the submenu across its side of the row, then click its item.
    s.t.move(sr.x + 10, sr.y + 10);
    s.frame();
    s.frame();
    EXPECT_TRUE(s.sub_open && s.menu_open);
    s.t.button(kui::Mouse_Button::Left, true);
    s.frame();
    EXPECT_TRUE(s.sub_open && s.menu_open) << "a press inside the nested popup keeps the chain open";
    s.t.button(kui::Mouse_Button::Left, false);
    s.frame();
    EXPECT_EQ(s.clicked_sub_item, 1);
    s.frame();
    EXPECT_FALSE(s.menu_open);
    EXPECT_FALSE(s.sub_open);
}

TEST(Popup, EscapeClosesTheMenuWithItsSubmenu) {
    Menu_Scene s;
    s.click_at(40, 35);
    s.frame();
    const Rect m = s.menu->rect;
    s.t.move(m.x + 20, m.y + 26 + 10);
    for (int i = 0; i < 3; ++i) s.frame();
    ASSERT_TRUE(s.sub_open && s.menu_open);
    s.t.key(kui::Key::Escape);
    s.frame();
    s.t.release_keys();
    s.frame();
    EXPECT_FALSE(s.menu_open);
    EXPECT_FALSE(s.sub_open);
    EXPECT_EQ(s.clicked_item + s.clicked_sub_item, 0);
}

TEST(Popup, SubmenuInANarrowWindowOpensToTheLeft) {
    Menu_Scene s;
    s.t.ctx->io.window_size[0] = 300;
    s.button_width = 150;  // the row's x + 2 x its width reaches the bounds' right edge
    s.click_at(40, 35);
    s.frame();
    ASSERT_TRUE(s.menu_open);
    Rect m = s.menu->rect;
    s.t.move(m.x + 20, m.y + 26 + 10);
    for (int i = 0; i < 3; ++i) s.frame();
    ASSERT_TRUE(s.sub_open);
    EXPECT_LT(s.sub->rect.x, m.x);
}

TEST(Popup, AReleaseOverTheSubmenuRowClosesIt) {
    Menu_Scene s;
    s.click_at(40, 35);
    s.frame();
    Rect m = s.menu->rect;
    s.t.move(m.x + 20, m.y + 26 + 10);
    for (int i = 0; i < 3; ++i) s.frame();
    ASSERT_TRUE(s.sub_open);
    s.t.button(kui::Mouse_Button::Left, true);
    s.frame();
    s.t.button(kui::Mouse_Button::Left, false);
    s.frame();
    EXPECT_FALSE(s.sub->open);
}

struct Tooltip_Scene {
    Toolkit t;
    std::string text = "Saves the project";
    bool force = false;
    kui::Window *tip = nullptr;
    bool held = false;
    std::vector<std::string> copied;

    Tooltip_Scene() {
        t.ctx->io.udata = this;
        t.ctx->io.set_clipboard = [](void *u, std::string_view s) { static_cast<Tooltip_Scene *>(u)->copied.emplace_back(s); };
    }
    void frame(double seconds = 1.0 / 60) {
        t.frame([&] {
            if (!kui::begin_window(t.ctx, "Main", {0, 0, 800, 600}, F::No_Title)) return;
            const Unit w[] = {Unit(100)};
            const Unit h[] = {Unit(22)};
            kui::layout_set_row(t.ctx, w, h, true);
            kui::layout_take_rect(t.ctx);
            kui::layout_take_rect(t.ctx);  // the button sits at (24, 84)
            kui::button(t.ctx, "Save");
            kui::tooltip(t.ctx, text, {}, force);
            tip = kui::get_window_by_id(t.ctx, kui::get_id(t.ctx, "#tooltip"), F::No_Create);
            kui::end_window(t.ctx);
        }, seconds);
    }
    bool shown() const { return tip && tip->open; }
};

TEST(Tooltip, AppearsAfterTheHoverDelay) {
    Tooltip_Scene s;
    s.t.move(50, 90);
    s.frame();
    s.frame();
    s.frame(0.3);
    EXPECT_FALSE(s.shown());
    s.frame(0.2);
    EXPECT_TRUE(s.shown());
    s.frame();
    s.frame();  // an auto-sized window reaches its size a frame after it is measured
    EXPECT_EQ(s.tip->z_index, kui::tooltip_z_index);
    EXPECT_EQ(s.tip->rect.y + s.tip->rect.h, 84 - 10) << "above the widget, Padding_Y + 2 apart";
    // Held down, the widget shows no tooltip.
    s.t.button(kui::Mouse_Button::Left, true);
    s.frame();
    EXPECT_FALSE(s.shown());
    s.t.button(kui::Mouse_Button::Left, false);
    s.t.move(500, 500);
    s.frame();
    s.frame();
    EXPECT_FALSE(s.shown());
    s.force = true;  // forced: at once, hovered or not
    s.frame();
    EXPECT_TRUE(s.shown());
}

TEST(Tooltip, WrapWidthAndCopy) {
    struct { int bytes; bool narrow; } cases[] = {{10, true}, {390, false}};
    for (auto &c : cases) {
        Tooltip_Scene s;
        s.text = std::string(std::size_t(c.bytes), 'w');
        for (int i = 5; i < c.bytes; i += 6) s.text[std::size_t(i)] = ' ';
        s.force = true;
        for (int i = 0; i < 3; ++i) s.frame();
        ASSERT_TRUE(s.shown());
        kui::Context *ctx = s.t.ctx;
        int inner = s.tip->rect.w - 2 * ctx->style.size(kui::Size_Id::Padding_X);
        int single = int(kui_renderer::measure_text(ctx->style.font(kui::Font_Id::Font_Small_Bold), s.text));
        if (c.narrow)
            EXPECT_EQ(inner, single) << "a short tooltip is as wide as its text";
        else
            EXPECT_EQ(inner, 400);
    }
    Tooltip_Scene s;
    s.force = true;
    s.frame();
    s.t.key(kui::Key::C, kui::modifier_set({kui::Modifier_Key::Ctrl, kui::Modifier_Key::Alt, kui::Modifier_Key::Shift}));
    s.frame();
    EXPECT_TRUE(s.copied.empty());
    s.t.key(kui::Key::C, kui::modifier_set({kui::Modifier_Key::Ctrl, kui::Modifier_Key::Shift}));
    s.frame();
    EXPECT_EQ(s.copied, std::vector<std::string>{"Saves the project"});
}

TEST(Tooltip, CommandTooltipShowsLabelAndKeys) {
    Toolkit t;
    ASSERT_TRUE(kui::add_shortcut(t.ctx, "ctrl+s", "project-save"));
    EXPECT_EQ(kui::get_command_label(t.ctx, "project-save"), "Project Save");
    t.ctx->io.shortcuts.labels["quit"] = "Exit";
    EXPECT_EQ(kui::get_command_label(t.ctx, "quit"), "Exit");
    int performed = 0;
    auto ui = [&] {
        if (!kui::begin_window(t.ctx, "Main", {0, 0, 800, 600}, F::No_Title)) return;
        kui::command_menu_item(t.ctx, "project-save", "Save");
        if (kui::take_command(t.ctx, "project-save")) performed += 1;
        kui::end_window(t.ctx);
    };
    t.click_at(50, 30, ui);
    t.frame(ui);
    EXPECT_EQ(performed, 1);
}

}  // namespace
