// The parameter palette's entries for one node tab.
#include "fumoraxy2/editors/palette/palette_editor.h"

#include "../parameters/probe_fixture.h"

namespace {

using parameters_test::Probe_Fixture;

struct Entry {
    std::string text;
    core::i64 index;
};

std::vector<Entry> entries(graph::Node *node, std::string_view tab) {
    palette_editor::Item_List list;
    palette_editor::add_parameters(&list, node, tab);
    std::vector<Entry> out;
    for (const palette_editor::Item &i : list.items) {
        const auto *ref = static_cast<const palette_editor::Parameter_Reference *>(i.data);
        EXPECT_EQ(ref->node, node) << i.label;
        EXPECT_TRUE(i.shortcut.empty()) << i.label;
        out.push_back({i.label, ref->index});
    }
    return out;
}

void expect_entries(const std::vector<Entry> &got, const std::vector<Entry> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (core::usize k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].text, want[k].text) << k;
        EXPECT_EQ(got[k].index, want[k].index) << k;
    }
}

class Palette_Test : public Probe_Fixture {};

// The probe's "Main" tab shows gain, soft, position, range and count; any other tab (the empty
// name too) shows size, mode, name and tint.
TEST_F(Palette_Test, EntriesNameTheNodeTheTabAndTheShownLabel) {
    using namespace parameters_test;
    graph::Node *smoke = probe();
    smoke->label = "Smoke";
    smoke->parameter_label_overrides[SIZE] = "Resolution";
    graph::Node *unnamed = probe();
    struct Case {
        graph::Node *node;
        std::string_view tab;
        std::vector<Entry> want;
    } cases[] = {
        {smoke, "Main",
         {{"Smoke \u203a Main \u203a Gain", GAIN},
          {"Smoke \u203a Main \u203a Soft", SOFT},
          {"Smoke \u203a Main \u203a Position", POSITION},
          {"Smoke \u203a Main \u203a Range", RANGE},
          {"Smoke \u203a Main \u203a Count", COUNT}}},
        // the override of Size; no tab name gives the two-part text
        {smoke, "",
         {{"Smoke \u203a Resolution", SIZE},
          {"Smoke \u203a Mode", MODE},
          {"Smoke \u203a Name", NAME},
          {"Smoke \u203a Tint", TINT}}},
        // an unlabelled node shows its type's label, and another node's override is not its own
        {unnamed, "More",
         {{"Probe \u203a More \u203a Size", SIZE},
          {"Probe \u203a More \u203a Mode", MODE},
          {"Probe \u203a More \u203a Name", NAME},
          {"Probe \u203a More \u203a Tint", TINT}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.node->label) + " / " + std::string(c.tab));
        expect_entries(entries(c.node, c.tab), c.want);
    }
}

TEST_F(Palette_Test, NamesTheTypeDoesNotKnowGiveNoEntry) {
    using namespace parameters_test;
    graph::Node *node = probe();
    graph::Node_Vtable vtable = *node->vtable;
    vtable.get_parameters = [](graph::Node *, std::string_view, std::vector<std::string> *res) {
        *res = {"gain", "no_such_parameter", "", "tint"};
    };
    const graph::Node_Vtable *own = node->vtable;
    node->vtable = &vtable;
    expect_entries(entries(node, "Main"), {{"Probe \u203a Main \u203a Gain", GAIN}, {"Probe \u203a Main \u203a Tint", TINT}});
    node->vtable = own;
}

}  // namespace
