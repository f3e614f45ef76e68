// The arithmetic of the panel: bounds warnings and the bounds window's apply rule, preset
// matching, clamping by bounds kind, value texts, shared names and labels.
#include "probe_fixture.h"

#include "fumoraxy2/editors/timeline/timeline_editor.h"

namespace parameters_test {
namespace {

namespace gp = parameter_editor;
namespace wf = kui::Widget_Flags;
using core::u64;

// Adds no members of its own. gtest builds a new object for each test, so the registry and the
// graph pointer inherited from the fixture are not carried from one test to the next.
class Values_Test : public Probe_Fixture {};

// Gain's own range is [0, 1], and the override widens it to [0, 10]. A value of 5 is therefore
// legal now but would be moved by a reset, while 0.5 would stay. The two columns vary
// independently, so the four rows cover the four possible messages.
TEST_F(Values_Test, bounds_warning_names_what_a_reset_would_move) {
    const std::string_view value_msg = "The Current parameter value is out of bounds; resetting the bounds will change this value.";
    const std::string_view keys_msg = "Timeline keys are out of bounds; resetting the bounds will change these values.";
    const std::string_view both_msg =
        "The Current parameter value and timeline keys are out of bounds; resetting the bounds will change these values.";
    struct Case {
        const char *what;
        f64 value;
        bool key_at_top;  // a key stored as normalised 1.0 under the override [0, 10]
        std::string_view expected;
    } cases[] = {
        {"inside", 0.5, false, ""},
        {"value out", 5, false, value_msg},
        {"key out", 0.5, true, keys_msg},
        {"both out", 5, true, both_msg},
    };
    for (const Case &c : cases) {
        graph::Node *n = probe();
        ASSERT_EQ(graph::set_parameter_bounds(n, GAIN, graph::Bounds{0, 10}, false), graph::Error::None);
        as_probe(n)->gain = c.value;
        if (c.key_at_top) {
            ASSERT_EQ(graph::add_parameter_automation(n, GAIN), graph::Error::None);
            const f64 keep = as_probe(n)->gain;
            // Keying reads the parameter's current value, so gain is raised to 10 just for the
            // call: 10 in [0, 10] is stored as 1.0. Putting the old value back lets c.value alone
            // decide the value half of the warning.
            as_probe(n)->gain = 10;
            timeline_editor::set_parameter_key(n, GAIN, 0, -1);
            as_probe(n)->gain = keep;
        }
        EXPECT_EQ(gp::bounds_warning(n, GAIN), c.expected) << c.what;
    }
    // A vector parameter is out when any component is.
    graph::Node *v = probe();
    // The other two components stay at 0, so a check that looked at the first component alone
    // would miss this.
    as_probe(v)->position[2] = 11;
    EXPECT_EQ(gp::bounds_warning(v, POSITION), value_msg);
}

// A flag opens an end, so a hard end is one whose flag is missing: Hard_Max yields No_Clamp_Min
// alone. K(9), cast from a bare number, yields 0, which clamps both ends.
TEST_F(Values_Test, clamp_flags_follow_the_bounds_kind) {
    using K = graph::Parameter_Bounds_Kind;
    struct Case {
        K kind;
        u64 flags;
    } cases[] = {
        {K::Soft, wf::No_Clamp_Min | wf::No_Clamp_Max},
        {K::Hard_Both, 0},
        {K::Hard_Max, wf::No_Clamp_Min},
        {K::Hard_Min, wf::No_Clamp_Max},
        {K(9), 0},
    };
    for (const Case &c : cases) EXPECT_EQ(gp::clamp_flags_of_bounds_kind(c.kind), c.flags) << int(c.kind);
}


// Sizes are rounded before they are compared: 1920.4 x 1080.6 becomes 1920 x 1081, which fits
// entries 1 and 2, and the later one is returned. Halves go up, so 1919.5 x 1079.5 finds 1920 x
// 1080 at index 0.
TEST_F(Values_Test, presets_match_rounded_sizes_and_the_last_one_wins) {
    const gp::Resolution_Preset presets[] = {{"HD", 1920, 1080}, {"Other", 1920, 1081}, {"Same", 1920, 1081}};
    struct Case {
        f64 w, h;
        i64 index;
    } cases[] = {{1920.4, 1080.6, 2}, {1920, 1080, 0}, {1919.5, 1079.5, 0}, {640, 480, -1}};
    for (const Case &c : cases) EXPECT_EQ(gp::find_resolution_preset(presets, c.w, c.h), c.index) << c.w << "x" << c.h;
    // -1 stands for both no match and an empty list, so a caller must test the index before using
    // it.
    EXPECT_EQ(gp::find_resolution_preset({}, 1920, 1080), -1);
}

TEST_F(Values_Test, value_texts_for_the_set_all_popup) {
    graph::Node *n = probe();
    Probe *p = as_probe(n);
    p->size = graph::Image_Dimensions{{1280, 720}};
    // 0.5 * 255 = 127.5 is expected as 128, so the channel text is rounded, not truncated.
    p->tint = graph::Color_Rgb{{1, 0.5, 0}};
    p->range = graph::Min_Max_Float{{0.25, 0.5}};
    p->mode = graph::Combine_Mode::Multiply;
    p->name = "smoke";
    p->position[0] = 1, p->position[1] = 2.5, p->position[2] = -3;
    p->count = graph::Integer{3};
    struct Case {
        i64 parameter;
        std::string_view text;
    } cases[] = {
        {SIZE, "1280 x 720"},
        {TINT, "rgb(255, 128, 0)"},
        {RANGE, "0.250000 .. 0.500000"},
        {MODE, "Multiply"},
        {NAME, "smoke"},
        {POSITION, "1.000000, 2.500000, -3.000000"},
        {COUNT, "3"},
    };
    for (const Case &c : cases) EXPECT_EQ(gp::parameter_value_as_string(n, c.parameter), c.text) << c.parameter;
}

// The first list is filtered by the others: {c, a} cannot reorder {a, b, c}, which gives {a, c}. A
// single list comes back unchanged, and lists with nothing in common give an empty result.
TEST_F(Values_Test, intersecting_strings_keep_the_first_lists_order) {
    using L = std::vector<std::string>;
    struct Case {
        std::vector<L> lists;
        L result;
    } cases[] = {
        {{{"a", "b", "c"}, {"c", "a"}}, {"a", "c"}},
        {{{"x", "y"}}, {"x", "y"}},
        {{{"a"}, {"b"}}, {}},
        {{{"a", "b"}, {"b", "a"}, {"a"}}, {"a"}},
    };
    for (const Case &c : cases) EXPECT_EQ(gp::get_intersecting_strings(c.lists), c.result);
}

TEST_F(Values_Test, labels_honour_overrides_even_empty_ones) {
    graph::Node *n = probe();
    EXPECT_EQ(gp::get_parameter_label(n, GAIN), "Gain");
    // An empty override is still an override, so what counts is whether the entry exists, not
    // whether its text is empty. Erasing the entry is what brings "Gain" back.
    n->parameter_label_overrides[GAIN] = "";
    EXPECT_EQ(gp::get_parameter_label(n, GAIN), "");
    n->parameter_label_overrides[GAIN] = "Loudness";
    EXPECT_EQ(gp::get_parameter_label_by_name(n, "gain"), "Loudness");
    n->parameter_label_overrides.erase(GAIN);
    EXPECT_EQ(gp::get_parameter_label(n, GAIN), "Gain");
    // An unknown name gives the same empty text as an empty override, so the result alone cannot
    // tell the two apart.
    EXPECT_EQ(gp::get_parameter_label_by_name(n, "no_such"), "");
}

TEST_F(Values_Test, entry_helpers_keep_layout_order) {
    graph::Node *n = probe();
    EXPECT_EQ(gp::get_params(n, "More"), (std::vector<i64>{SIZE, MODE, NAME, TINT}));
    EXPECT_TRUE(gp::get_valid_parameters(n, "Main").empty());
    // Automation is added to count before soft, yet soft is listed first: the result follows the
    // layout, not the order of adding. Before these calls the list was empty, because a parameter
    // qualifies by having automation.
    ASSERT_EQ(graph::add_parameter_automation(n, COUNT), graph::Error::None);
    ASSERT_EQ(graph::add_parameter_automation(n, SOFT), graph::Error::None);
    EXPECT_EQ(gp::get_valid_parameters(n, "Main"), (std::vector<std::string>{"soft", "count"}));
}

}  // namespace
}  // namespace parameters_test
