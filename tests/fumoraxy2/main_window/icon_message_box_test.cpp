// The empty-view box: centred at its fixed size whatever the body, scaled with the style, the
// icon alone drawn in its left column and the text column handed back as the next cell.
#include "fumoraxy2/main_window/main_window.h"

#include <gtest/gtest.h>

namespace {

TEST(Icon_Message_Box, CentresTheBoxAndHandsBackTheTextColumn) {
    struct Case {
        double scale;
        kui::Rect body;
        int box_x, box_y, box_w, box_h, icon_w;
    } cases[] = {
        {1.0, {0, 0, 1000, 600}, 255, 235, 490, 130, 162},
        {2.0, {0, 0, 1000, 600}, 10, 170, 980, 260, 324},
        {1.0, {50, 40, 301, 100}, 50 + (301 - 490) / 2, 40 + (100 - 130) / 2, 490, 130, 162},  // overhangs
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        kui::Context *ui = kui::create_context();
        kui_renderer::Backend_Options o;
        o.backend = "null";
        ASSERT_TRUE(kui_renderer::init(&ui->renderer, o));
        kui::load_style_fonts(ui);
        ui->style.scale = c.scale;
        ui->io.window_size[0] = 1200, ui->io.window_size[1] = 800;
        // The window is laid out from its second frame on.
        for (int frame = 0; frame < 2; ++frame) {
            ui->lookup.active = frame == 1;
            kui::begin_input_frame(ui, 1.0 + frame);
            kui_renderer::reset_draw_list(ui->renderer.draw_list);
            ui->window_bounds = {0, 0, 1200, 800};
            ASSERT_TRUE(kui::begin_window(ui, "#view", {0, 0, 1200, 800},
                                          kui::Widget_Flags::No_Title | kui::Widget_Flags::No_Padding | kui::Widget_Flags::No_Move));
            const kui::i32 none[2] = {0, 0};
            kui::push_layout(ui, c.body, none);
            main::ui_icon_message_box(ui, "poor_robot");
            const kui::Rect text = kui::layout_take_rect(ui, true);
            if (frame == 0) {
                kui::pop_layout(ui);
                kui::end_window(ui);
                kui::end_frame(ui);
                continue;
            }
            // The text column: right of the icon's column, to the box's right edge, the box's height.
            EXPECT_GE(text.x, c.box_x + c.icon_w);
            EXPECT_EQ(text.x + text.w, c.box_x + c.box_w);
            EXPECT_EQ(text.y, c.box_y);
            EXPECT_EQ(text.h, c.box_h);
            // Only the icon, inside the left column.
            int icons = 0;
            for (const kui::Lookup_Item &item : ui->lookup.items) {
                if (item.type == kui::Lookup_Item_Type::Text) ADD_FAILURE() << "text drawn: " << item.str;
                if (item.type != kui::Lookup_Item_Type::Icon) continue;
                ++icons;
                EXPECT_EQ(item.str, "poor_robot");
                EXPECT_GE(item.rect.x, c.box_x);
                EXPECT_LE(item.rect.x + item.rect.w, c.box_x + c.icon_w);
            }
            EXPECT_EQ(icons, 1);
            kui::pop_layout(ui);
            kui::end_window(ui);
            kui::end_frame(ui);
        }
        kui::destroy_context(ui);
    }
}

}  // namespace
