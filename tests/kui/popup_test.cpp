// Popups, their close chain, submenus and tooltips, driven by scripted frames.
#include "toolkit_harness.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// The background a window of layer `z` drew this frame (the first rect of its colour there),
// cut to its clip; empty when nothing of it shows.
Rect drawn_background(const kui_renderer::Draw_List *l, kui::i32 z, kui::Color c) {
    namespace kr = kui_renderer;
    const kui::u32 colour = kui::u32(c.r) | kui::u32(c.g) << 8 | kui::u32(c.b) << 16 | kui::u32(c.a) << 24;
    for (std::size_t ci = 0; ci < l->commands.size(); ++ci) {
        if (l->commands[ci].z_index != z) continue;
        const kui::i64 end = ci + 1 < l->commands.size() ? kui::i64(l->commands[ci + 1].vertex_offset) : l->vertex_len;
        for (kui::i64 v = l->commands[ci].vertex_offset; v < end; ++v) {
            const kr::Vertex vx = l->vertex_buffer[std::size_t(v)];
            if (kr::Prim_Kind(vx & 63u) != kr::Prim_Kind::Rect) continue;
            float w[6];
            std::memcpy(w, l->primitive_buffer.data() + (vx >> 8) * 4, sizeof w);
            if (kui_test::word(w[4]) != colour) continue;
            float x0 = w[0], y0 = w[1], x1 = w[0] + w[2], y1 = w[1] + w[3];
            if (const kui::u32 clip = kui_test::word(w[5]) & ~kr::clip_rounded_bit) {
                float r[4];
                std::memcpy(r, l->primitive_buffer.data() + clip * 4, sizeof r);
                x0 = std::max(x0, r[0]), y0 = std::max(y0, r[1]);
                x1 = std::min(x1, r[0] + r[2]), y1 = std::min(y1, r[1] + r[3]);
            }
            if (x1 <= x0 || y1 <= y0) return {};
            return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
        }
    }
    return {};
}

bool overlaps(Rect a, Rect b) { return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h; }

// A tooltip, a menu and a submenu are measured on the frame they open, which shows nothing of
// them; from the next frame on they are drawn at their final place and size, and their rect says
// so at the end of every frame. (A window placed from the size it had before its content was
// measured covered its widget for a frame and was shown a frame later.)
TEST(Tooltip, DrawnFromItsSecondFrameAtItsFinalPlaceAndSize) {
    struct Case {
        const char *name;
        Rect widget;
        bool beside = false;
        bool menu = false;  // a menu opened from the widget, with a submenu, instead of a tooltip
    };
    const Case cases[] = {
        {"above the widget", {300, 300, 100, 22}},
        {"below it, with no room above", {300, 4, 100, 22}},
        {"on its right", {300, 300, 100, 22}, true},
        {"on its left, with no room on the right", {1150, 300, 100, 22}, true},
        {"a menu above it, with no room below, and its submenu on the left", {1100, 770, 150, 22}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kui_test::Toolkit t;
        kui::Window *tip = nullptr, *menu = nullptr, *sub = nullptr;
        bool open_menu = c.menu;
        auto ui = [&] {
            if (!kui::begin_window(t.ctx, "Main", {0, 0, 1280, 800}, F::No_Title | F::No_Background)) return;
            kui::layout_push_rect(t.ctx, c.widget);
            (void)kui::button(t.ctx, "Save");
            if (!c.menu) {
                kui::tooltip(t.ctx, "Saves the project under its name", {}, true, c.beside);
                tip = kui::get_window_by_id(t.ctx, kui::get_id(t.ctx, "#tooltip"), F::No_Create);
            } else {
                if (open_menu) kui::open_popup(t.ctx, "menu"), open_menu = false;
                if (kui::begin_popup(t.ctx, "menu", Unit(0))) {
                    menu = kui::current_window(t.ctx);
                    (void)kui::menu_item(t.ctx, "Item");
                    if (kui::begin_submenu(t.ctx, "More##sub")) {
                        sub = kui::current_window(t.ctx);
                        (void)kui::menu_item(t.ctx, "Deep");
                        (void)kui::menu_item(t.ctx, "Deeper and longer");
                        kui::end_submenu(t.ctx);
                    }
                    kui::end_popup(t.ctx);
                }
            }
            kui::end_window(t.ctx);
        };
        // The mouse rests on the widget, or for the menu on its submenu's row once that exists.
        t.move(c.widget.x + 5, c.widget.y + 5);
        struct Seen {
            Rect drawn, rect;
        };
        const int frames = 9;
        std::vector<Seen> tips, menus, subs;
        for (int i = 0; i < frames; ++i) {
            kui_renderer::reset_draw_list(t.ctx->renderer.draw_list);
            t.frame(ui);
            const kui::Style &st = t.ctx->style;
            if (tip)
                tips.push_back({drawn_background(t.ctx->renderer.draw_list, tip->z_index, st.color(kui::Color_Id::Tooltip_Background)),
                                tip->rect});
            for (auto [w, seen] : {std::pair{menu, &menus}, std::pair{sub, &subs}})
                if (w) seen->push_back({drawn_background(t.ctx->renderer.draw_list, w->z_index, st.color(kui::Color_Id::Background)),
                                        w->rect});
            if (menu && !sub && menus.size() == 2) {
                // The menu's second row opens the submenu once the mouse is on it.
                t.move(menu->rect.x + 10, menu->rect.y + st.size(kui::Size_Id::Menu_Item_Height) * 3 / 2);
            }
        }
        std::vector<std::pair<const char *, std::vector<Seen> *>> windows;
        if (!c.menu) windows = {{"tooltip", &tips}};
        else windows = {{"menu", &menus}, {"submenu", &subs}};
        for (auto [what, seen] : windows) {
            SCOPED_TRACE(what);
            ASSERT_GE(seen->size(), 3u);
            const Rect final_rect = seen->back().rect;
            EXPECT_GT(final_rect.w, 0);
            EXPECT_GT(final_rect.h, 0);
            EXPECT_FALSE(overlaps(final_rect, c.widget)) << "over its widget";
            EXPECT_EQ(seen->front().drawn, Rect{}) << "drawn before it was measured";
            // The first frame may still place it on the side it takes without its size, but
            // never over the widget.
            EXPECT_FALSE(overlaps(seen->front().rect, c.widget));
            for (std::size_t i = 1; i < seen->size(); ++i) {
                SCOPED_TRACE(::testing::Message() << "frame " << i << " of the window");
                EXPECT_EQ((*seen)[i].rect, final_rect);
                EXPECT_EQ((*seen)[i].drawn, final_rect);
            }
        }
        if (c.menu) {
            ASSERT_FALSE(subs.empty());
            EXPECT_LT(subs.back().rect.x + subs.back().rect.w, menus.back().rect.x + menus.back().rect.w) << "on the left";
            EXPECT_LT(menus.back().rect.y, c.widget.y) << "above the widget";
        } else if (c.widget.x > 1000) {
            EXPECT_LT(tips.back().rect.x, c.widget.x);
        }
    }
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
