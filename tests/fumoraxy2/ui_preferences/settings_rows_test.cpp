// The settings rows: which rows a search shows and what they highlight, hidden rows taking no
// cell, and checkbox rows that share a caption but not their state.
#include "fumoraxy2/ui_preferences/ui_preferences.h"

#include "../main_window/headless_ui.h"

#include <gtest/gtest.h>

namespace {

using main_window_test::Headless;

void rows(kui::Context *ui) {
    const kui::Unit widths[] = {kui::Unit(200), kui::Unit(200)};
    const kui::Unit heights[] = {kui::Unit(20)};
    kui::layout_set_row(ui, widths, heights, true);
}

TEST(Settings_Rows, SearchShowsMatchingRowsOnly) {
    const std::vector<std::string> labels = {"Tricubic for smoke", "Tricubic for flames", "Step length"};
    struct Case {
        const char *search;
        std::vector<std::string> shown;
    } cases[] = {
        {"", labels},
        {" ,.- ", labels},  // no words: everything
        {"tricubic smoke", {"Tricubic for smoke"}},
        {"SMOKE", {"Tricubic for smoke"}},
        {"tri", {"Tricubic for smoke", "Tricubic for flames"}},
        {"zzz", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search);
        Headless h(1.0);
        std::vector<std::string> shown;
        kui::Rect after{};
        h.frames({0, 0, 800, 600}, [&] {
            rows(h.ui);
            shown.clear();
            for (const std::string &label : labels)
                if (main::settings_row_label(h.ui, label, c.search, "")) {
                    shown.push_back(label);
                    (void)kui::layout_take_rect(h.ui, true);  // the row's widget
                }
            after = kui::layout_take_rect(h.ui, true);
        });
        EXPECT_EQ(shown, c.shown);
        // Hidden rows take no cell: the next row starts right below the shown ones.
        const int spacing = h.ui->style.size(kui::Size_Id::Spacing_Y);
        EXPECT_EQ(after.y, int(c.shown.size()) * (20 + spacing));
        // Highlighted labels are drawn in pieces: look for each label's last word.
        std::string all;
        for (const kui::Lookup_Item *t : h.drawn(kui::Lookup_Item_Type::Text)) all += t->str + "|";
        for (const std::string &label : labels) {
            const bool drawn = all.find(label.substr(label.rfind(' ') + 1)) != std::string::npos;
            EXPECT_EQ(drawn, std::find(c.shown.begin(), c.shown.end(), label) != c.shown.end()) << label << " in " << all;
        }
    }
    // Both words are highlighted, wherever they stand.
    const kui::Search_Result both = kui::search_match("Tricubic for smoke", "smoke TRICUBIC");
    EXPECT_EQ(both.ranges, (std::vector<kui::Text_Range>{{0, 8}, {13, 18}}));
}

TEST(Settings_Rows, CheckboxRowsKeepTheirOwnState) {
    Headless h(1.0);
    bool a = false, b = false;
    const auto draw = [&] {
        rows(h.ui);
        main::settings_row_search_text = "";
        const std::size_t ids = h.ui->id_stack.size();
        main::preferences_checkbox_row(h.ui, "First", &a);
        main::preferences_checkbox_row(h.ui, "Second", &b);
        main::settings_row_search_text = "nothing matches";
        main::preferences_checkbox_row(h.ui, "Third", &b);  // hidden, still balanced
        EXPECT_EQ(h.ui->id_stack.size(), ids);
    };
    h.frames({0, 0, 800, 600}, draw);
    std::vector<kui::Rect> boxes;
    for (const kui::Lookup_Item *t : h.drawn(kui::Lookup_Item_Type::Text))
        if (t->str == "Enabled") boxes.push_back(t->rect);
    ASSERT_EQ(boxes.size(), 2u);
    // Press and release on the second row's box: only its value changes.
    const int x = boxes[1].x + boxes[1].w / 2, y = boxes[1].y + boxes[1].h / 2;
    h.mouse(x, y, false, h.time);
    h.frames({0, 0, 800, 600}, draw, 1);
    h.mouse(x, y, true, h.time);
    h.frames({0, 0, 800, 600}, draw, 1);
    h.mouse(x, y, false, h.time);
    h.frames({0, 0, 800, 600}, draw, 1);
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    main::settings_row_search_text = {};
}

}  // namespace
