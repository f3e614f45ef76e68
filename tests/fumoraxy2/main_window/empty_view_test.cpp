// What an empty view shows: the icon box centred at its fixed size whatever the body, scaled
// with the style, with the icon alone in its left column and the text column handed back; and
// the graph-errors overlay that fills it with the steps the graph lacks.
#include "fumoraxy2/main_window/main_window.h"

#include "headless_ui.h"

#include "fumoraxy2/project/project.h"
#include "graph/graph.h"

#include <gtest/gtest.h>


namespace {

using main_window_test::Headless;

TEST(Empty_View, IconBoxCentresAndHandsBackTheTextColumn) {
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
        Headless h(c.scale);
        kui::Rect text{};
        h.frames(c.body, [&] {
            main::ui_icon_message_box(h.ui, "poor_robot");
            text = kui::layout_take_rect(h.ui, true);
        });
        // The text column: right of the icon's column, to the box's right edge, the box's height.
        EXPECT_GE(text.x, c.box_x + c.icon_w);
        EXPECT_EQ(text.x + text.w, c.box_x + c.box_w);
        EXPECT_EQ(text.y, c.box_y);
        EXPECT_EQ(text.h, c.box_h);
        // Only the icon, inside the left column.
        EXPECT_TRUE(h.drawn(kui::Lookup_Item_Type::Text).empty());
        const auto icons = h.drawn(kui::Lookup_Item_Type::Icon);
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_EQ(icons[0]->str, "poor_robot");
        EXPECT_GE(icons[0]->rect.x, c.box_x);
        EXPECT_LE(icons[0]->rect.x + icons[0]->rect.w, c.box_x + c.icon_w);
    }
}

TEST(Empty_View, GraphErrorsListTheMissingStepsInOrder) {
    Headless h(1.0);
    graph::Context graph{};
    main::Project project;
    project.graph = &graph;
    main::app.project = &project;
    bool shown = false;
    const kui::Rect cell{0, 0, 1000, 600};  // the caller's next cell
    kui::Rect after{};
    h.frames({0, 0, 1000, 600}, [&] {
        kui::layout_push_rect(h.ui, cell);
        shown = main::ui_graph_errors(h.ui);
        after = kui::layout_take_rect(h.ui, true);
    });
    EXPECT_TRUE(shown);
    EXPECT_NE(after, cell);  // the overlay took the caller's cell
    std::vector<std::string> texts;
    for (const kui::Lookup_Item *t : h.drawn(kui::Lookup_Item_Type::Text)) texts.push_back(t->str);
    // An empty graph: five steps, the lighting one not among them. Wrapped lines are joined
    // again with the space the wrap took.
    std::string all;
    for (const std::string &t : texts) all += t + " ";
    EXPECT_NE(all.find("For the simulation to render"), std::string::npos) << all;
    EXPECT_NE(all.find("following steps needs"), std::string::npos) << all;
    const std::vector<std::string> steps = {
        "Create a \"Simulation\" node",
        "Create a \"Scene\" node",
        "Create a \"Shading\" node",
        "Connect either \"Volume\" or \"Particles\" pins of the \"Scene\" node",
        "Connect the \"Scene\" node to the \"Shading\" node",
    };
    std::size_t at = 0;
    for (const std::string &step : steps) {
        const std::size_t found = all.find(step, at);
        EXPECT_NE(found, std::string::npos) << step << " in: " << all;
        if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(all.find("lighting"), std::string::npos);
    // One attention icon per step beside the robot.
    int attention = 0;
    for (const kui::Lookup_Item *i : h.drawn(kui::Lookup_Item_Type::Icon)) attention += i->str == "attention_color";
    EXPECT_EQ(attention, 5);

    // No project: nothing drawn and the caller's cell untouched.
    main::app.project = nullptr;
    h.frames({0, 0, 1000, 600}, [&] {
        kui::layout_push_rect(h.ui, cell);
        shown = main::ui_graph_errors(h.ui);
        after = kui::layout_take_rect(h.ui, true);
    });
    EXPECT_FALSE(shown);
    EXPECT_EQ(after, cell);
    EXPECT_TRUE(h.drawn(kui::Lookup_Item_Type::Text).empty());
}

}  // namespace
