// The panels driven by scripted input on the "null" renderer with the real fonts: typing into
// value widgets with each bounds kind, a read-only row, the cycler, favourite and reset cells,
// the bounds window, the one-node panel's sections and placeholder, and multi-node editing.
#include "probe_fixture.h"

#include "../../../kui/widget_scene.h"

namespace parameters_test {
namespace {

namespace gp = parameter_editor;
using Kind = graph::Parameter_Override_Kind;
using core::u64;

class Panel_Test : public Probe_Fixture {
protected:
    kui_test::Widget_Scene scene;
    gp::Parameters_Host host;
    kui_dialog_box::Dialog_Box dialog;
    std::vector<u64> selected;
    graph::Node *shown = nullptr;
    bool multi = false;
    std::function<void()> other;  // drawn instead of a panel when set
    std::string clipboard;

    void SetUp() override {
        Probe_Fixture::SetUp();
        scene.add_icons({"reset", "star_outlined", "star_filled", "circle", "keyframe_active", "node_graph"});
        scene.t.ctx->io.udata = &clipboard;
        scene.t.ctx->io.set_clipboard = [](void *u, std::string_view s) { *static_cast<std::string *>(u) = s; };
        scene.t.ctx->io.get_clipboard = [](void *u) { return *static_cast<std::string *>(u); };
        host.graph = ctx;
        host.dialogs = &dialog;
        host.selected_node_ids = &selected;
        scene.body = [this] {
            if (other)
                other();
            else if (multi)
                (void)gp::parameters_multiedit(scene.t.ctx, &host);
            else if (shown)
                (void)gp::parameters_node(scene.t.ctx, &host, shown);
        };
    }
    void frames(int n) { scene.frames(n); }
    kui::Rect text_rect(std::string_view text, int nth = 0) const {
        for (const kui::Lookup_Item &item : scene.t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text && item.str == text && nth-- == 0) return item.rect;
        ADD_FAILURE() << "no text " << text;
        return {};
    }
    int count_text(std::string_view text) const {
        int n = 0;
        for (const kui::Lookup_Item &item : scene.t.ctx->lookup.items)
            n += item.type == kui::Lookup_Item_Type::Text && item.str == text;
        return n;
    }
    void click_text(std::string_view text, int nth = 0) {
        const kui::Rect r = text_rect(text, nth);
        scene.click_at(r.x + r.w / 2, r.y + r.h / 2);
        frames(2);
    }
    // Clicks a slider showing `shown_text` and types a value into it.
    void type_into(std::string_view shown_text, std::string_view typed) {
        click_text(shown_text);
        scene.type_and_submit(typed);
        frames(2);
    }
    kui::Rect icon_rect(std::string_view name, int nth = 0) const {
        for (const kui::Lookup_Item &item : scene.t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Icon && item.str == name && nth-- == 0) return item.rect;
        ADD_FAILURE() << "no icon " << name;
        return {};
    }
    void click_icon(std::string_view name, int nth = 0) {
        const kui::Rect r = icon_rect(name, nth);
        scene.click_at(r.x + r.w / 2, r.y + r.h / 2);
        frames(2);
    }
    // Empties the active text box and submits it.
    void clear_and_submit() {
        scene.t.key(kui::Key::A, kui::modifier_set({kui::Modifier_Key::Ctrl}));
        frames(1);
        scene.t.release_keys();
        scene.t.key(kui::Key::Backspace);
        frames(1);
        scene.t.release_keys();
        scene.t.key(kui::Key::Return);
        frames(1);
        scene.t.release_keys();
        frames(2);
    }
    void right_click_text(std::string_view text) {
        const kui::Rect r = text_rect(text);
        scene.t.move(r.x + r.w / 2, r.y + r.h / 2);
        frames(2);
        scene.t.button(kui::Mouse_Button::Right, true);
        frames(1);
        scene.t.button(kui::Mouse_Button::Right, false);
        frames(3);
    }
};

TEST_F(Panel_Test, typed_values_are_clamped_by_bounds_kind) {
    shown = probe();
    Probe *p = as_probe(shown);
    p->gain = 0.125, p->soft = 2.25, p->count = graph::Integer{3};
    frames(3);
    struct Case {
        std::string_view shown, typed;
        const f64 *field;
        f64 expected;
    } cases[] = {
        {"0.125000", "5", &p->gain, 1},         // both ends hard
        {"1.000000", "-2", &p->gain, 0},
        {"2.250000", "-3", &p->soft, -3},      // soft: typed values stand
        {"-3.000000", "40", &p->soft, 40},
        {"3", "20", &p->count.value, 8},       // upper end hard only
        {"8", "-2", &p->count.value, -2},
    };
    for (const Case &c : cases) {
        type_into(c.shown, c.typed);
        EXPECT_DOUBLE_EQ(*c.field, c.expected) << c.shown << " <- " << c.typed;
    }
}

TEST_F(Panel_Test, image_dimensions_show_both_numbers_and_the_presets_name) {
    shown = probe();
    Probe *p = as_probe(shown);
    p->size = graph::Image_Dimensions{{1280, 720}};
    std::vector<gp::Resolution_Preset> presets = {{"HD", 1280, 720}};
    host.resolution_presets = &presets;
    frames(3);
    // Each number has a field wide enough to read, and typing into it sets that component.
    for (std::string_view text : {"1280", "720"}) EXPECT_GT(text_rect(text).w, 20) << text;
    EXPECT_TRUE(scene.drew_text("W") && scene.drew_text("H"));
    // The preset's name alone: no id after it.
    EXPECT_TRUE(scene.drew_text("HD"));
    for (const kui::Lookup_Item &item : scene.t.ctx->lookup.items)
        if (item.type == kui::Lookup_Item_Type::Text) { EXPECT_EQ(item.str.find("##"), std::string::npos) << item.str; }
    type_into("720", "1080");
    EXPECT_EQ(p->size[1].value, 1080);
    EXPECT_EQ(p->size[0].value, 1280);
    frames(2);
    EXPECT_TRUE(scene.drew_text("Custom")) << ::testing::PrintToString(scene.texts());
}

TEST_F(Panel_Test, a_row_driven_by_a_linked_pin_is_read_only) {
    shown = probe();
    graph::Node *source = probe();
    as_probe(shown)->gain = 0.375;
    graph::Input_Pin *pin = nullptr;
    ASSERT_EQ(graph::add_parameter_pin(shown, GAIN, &pin), graph::Error::None);
    frames(3);
    type_into("0.375000", "0.9");  // a pin without links leaves the row editable
    EXPECT_DOUBLE_EQ(as_probe(shown)->gain, 0.9);
    ASSERT_FALSE(source->outputs.empty());
    graph::link_pin(source->outputs[0], pin);
    frames(2);
    type_into("0.900000", "0.1");
    EXPECT_DOUBLE_EQ(as_probe(shown)->gain, 0.9);
    // Its label menu still opens.
    right_click_text("Gain");
    EXPECT_TRUE(scene.drew_text("Copy"));
    scene.t.key(kui::Key::Escape);
    frames(2);
    scene.t.release_keys();
    // Enumeration buttons of a driven row do not change the value either.
    graph::Input_Pin *mode_pin = nullptr;
    ASSERT_EQ(graph::add_parameter_pin(shown, MODE, &mode_pin), graph::Error::None);
    graph::link_pin(source->outputs[0], mode_pin);
    frames(2);
    click_text("Multiply");
    EXPECT_EQ(as_probe(shown)->mode, graph::Combine_Mode::Add);
    graph::Node *free_node = probe();
    shown = free_node;
    frames(3);
    click_text("Multiply");
    EXPECT_EQ(as_probe(free_node)->mode, graph::Combine_Mode::Multiply);
}

TEST_F(Panel_Test, cycler_favourite_and_reset_cells) {
    shown = probe();
    as_probe(shown)->soft = 3.5;
    frames(3);
    const kui::Rect label = text_rect("Soft");
    // The cycler sits left of the label.
    scene.click_at(label.x - 12, label.y + label.h / 2);
    frames(2);
    EXPECT_EQ(graph::get_parameter_override(shown, SOFT), Kind::Automation);
    scene.click_at(label.x - 12, label.y + label.h / 2);
    frames(2);
    EXPECT_EQ(graph::get_parameter_override(shown, SOFT), Kind::Pin);
    scene.click_at(label.x - 12, label.y + label.h / 2);
    frames(2);
    EXPECT_EQ(graph::get_parameter_override(shown, SOFT), Kind::None);

    // Row order: gain, soft, ...; the second row's star and reset are the soft ones.
    click_icon("star_outlined", 1);
    EXPECT_TRUE(shown->parameter_favorites.contains(SOFT) && shown->parameter_favorites.at(SOFT));
    click_icon("star_filled");
    EXPECT_FALSE(shown->parameter_favorites.contains(SOFT));  // erased, not stored as false
    click_icon("reset", 1);
    EXPECT_DOUBLE_EQ(as_probe(shown)->soft, 1.0);
}

TEST_F(Panel_Test, shift_reset_clears_a_bounds_override_without_clamping) {
    shown = probe();
    ASSERT_EQ(graph::set_parameter_bounds(shown, SOFT, graph::Bounds{0, 0.5}, false), graph::Error::None);
    as_probe(shown)->soft = 1.0;  // the default, outside the override
    frames(3);
    click_icon("reset", 1);  // at its default the plain reset does nothing
    EXPECT_TRUE(graph::has_parameter_bounds_override(shown, SOFT));
    scene.t.ctx->io.modifiers = kui::modifier_set({kui::Modifier_Key::Shift});
    click_icon("reset", 1);
    scene.t.ctx->io.modifiers = {};
    EXPECT_FALSE(graph::has_parameter_bounds_override(shown, SOFT));
    EXPECT_DOUBLE_EQ(as_probe(shown)->soft, 1.0);
}

TEST_F(Panel_Test, the_title_renames_the_node_in_place) {
    shown = probe();
    frames(3);
    right_click_text("Probe");
    click_text("Rename");
    scene.type_and_submit("Plume");
    click_text("Gain");  // a click elsewhere ends the rename
    frames(2);
    EXPECT_EQ(shown->label, "Plume");
    EXPECT_TRUE(scene.drew_text("Plume"));
    right_click_text("Plume");
    click_text("Rename");
    clear_and_submit();
    click_text("Gain");
    frames(2);
    EXPECT_EQ(shown->label, "");
    EXPECT_TRUE(scene.drew_text("Probe"));  // an empty label shows the type's
}

TEST_F(Panel_Test, label_menu_renames_and_opens_the_bounds_window) {
    shown = probe();
    as_probe(shown)->soft = 6;
    frames(3);
    right_click_text("Soft");
    click_text("Rename");
    scene.type_and_submit("Softness");
    frames(2);
    EXPECT_EQ(gp::get_parameter_label(shown, SOFT), "Softness");
    // Renaming to nothing brings the descriptor's label back and leaves no entry.
    right_click_text("Softness");
    click_text("Rename");
    clear_and_submit();
    EXPECT_FALSE(shown->parameter_label_overrides.contains(SOFT));
    EXPECT_EQ(gp::get_parameter_label(shown, SOFT), "Soft");

    right_click_text("Soft");
    click_text("Set Bounds");
    frames(3);
    ASSERT_TRUE(scene.drew_text("Default: 0.000000"));
    // Typing an upper bound below the value stores the override and clamps the value.
    const kui::Rect upper = text_rect("10.000000");
    scene.click_at(upper.x + upper.w / 2, upper.y + upper.h / 2);
    frames(2);
    scene.type_and_submit("4");
    frames(2);
    graph::Bounds b{};
    ASSERT_EQ(graph::get_parameter_bounds(shown, SOFT, &b), graph::Error::None);
    EXPECT_EQ(b, (graph::Bounds{0, 4}));
    EXPECT_DOUBLE_EQ(as_probe(shown)->soft, 4);
    click_text("Reset Bounds");
    EXPECT_FALSE(graph::has_parameter_bounds_override(shown, SOFT));
}

TEST_F(Panel_Test, randomisation_ranges_show_as_values_and_widen_the_bounds) {
    graph::Node *n = probe();
    for (i64 p : {SOFT, CURVED}) ASSERT_EQ(graph::add_parameter_randomization(n, p), graph::Error::None);
    ASSERT_EQ(graph::set_parameter_bounds(n, SOFT, graph::Bounds{-1, 1}, false), graph::Error::None);
    n->parameter_randomization[SOFT][0] = {0.25, 0.75};
    n->parameter_randomization[CURVED][1] = {0.5, 1};
    i64 shown_parameter = SOFT, shown_component = 0;
    other = [&] {
        const kui::Unit w[] = {kui::Unit(300)};
        kui::layout_set_row(scene.t.ctx, w, {}, true);
        gp::randomization_range_widget(scene.t.ctx, n, shown_parameter, shown_component);
    };
    frames(3);
    EXPECT_TRUE(scene.drew_text("-0.500000"));
    EXPECT_TRUE(scene.drew_text("0.500000"));
    // Drawn without an edit, the stored positions come back as they were.
    EXPECT_NEAR(n->parameter_randomization[SOFT][0][0], 0.25, 1e-12);
    EXPECT_NEAR(n->parameter_randomization[SOFT][0][1], 0.75, 1e-12);
    shown_parameter = CURVED, shown_component = 1;
    frames(2);
    EXPECT_TRUE(scene.drew_text("2.500000"));
    EXPECT_TRUE(scene.drew_text("10.000000"));
    // A low end typed below the bounds widens them and sits at position 0.
    shown_parameter = SOFT, shown_component = 0;
    frames(2);
    click_text("-0.500000");
    scene.type_and_submit("-2");
    frames(2);
    graph::Bounds b{};
    ASSERT_EQ(graph::get_parameter_bounds(n, SOFT, &b), graph::Error::None);
    EXPECT_EQ(b, (graph::Bounds{-2, 1}));
    EXPECT_NEAR(n->parameter_randomization[SOFT][0][0], 0, 1e-12);
}

TEST_F(Panel_Test, exposing_to_the_parent_and_showing_the_origin) {
    // At the root no row offers the parent entries.
    shown = probe();
    frames(3);
    right_click_text("Gain");
    EXPECT_FALSE(scene.drew_text("Add To Parent"));
    EXPECT_FALSE(scene.drew_text("Remove From Parent"));
    scene.t.key(kui::Key::Escape);
    frames(2);
    scene.t.release_keys();

    graph::Node *parent = group();
    graph::Context *inner = graph::get_subgraph_sentinel(parent)->inner_graph;
    ASSERT_NE(inner, nullptr);
    graph::Node *child = probe(inner);
    ASSERT_EQ(graph::add_parameter_pin(child, GAIN), graph::Error::None);
    graph::Node *const path[] = {parent};
    host.subgraph_path = path;
    host.graph = inner;
    shown = child;
    frames(3);
    right_click_text("Gain");
    click_text("Add To Parent");
    const auto &entries = graph::get_subgraph_sentinel(parent)->exposed_parameters;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].node, child);
    EXPECT_EQ(entries[0].param_idx, GAIN);
    EXPECT_NE(entries[0].id, 0);
    EXPECT_EQ(graph::get_parameter_override(child, GAIN), Kind::None);  // the pin went first

    // On the parent, the exposed row (the product's exposed list draws these) leads back to
    // the inner node.
    gp::Parameter_Focus_Request focus;
    host.focus_request = &focus;
    host.subgraph_path = {};
    host.graph = ctx;
    const i64 exposed = graph::FIRST_EXPOSED_PARAMETER_INDEX + entries[0].id;
    other = [&] { (void)gp::param_row(scene.t.ctx, &host, parent, exposed); };
    frames(3);
    right_click_text("Gain");
    click_text("Show Origin");
    EXPECT_EQ(inner->active_node_id, child->id);
    EXPECT_EQ(focus.parameter, GAIN);
    EXPECT_TRUE(focus.scroll);

    other = nullptr;
    host.subgraph_path = path;
    host.graph = inner;
    shown = child;
    frames(3);
    right_click_text("Gain");
    click_text("Remove From Parent");
    EXPECT_TRUE(entries.empty());
}

TEST_F(Panel_Test, sections_and_the_empty_placeholder) {
    shown = probe();
    frames(3);
    EXPECT_TRUE(scene.drew_text("Main"));
    EXPECT_TRUE(scene.drew_text("More"));
    EXPECT_TRUE(scene.drew_text("Gain"));
    EXPECT_TRUE(scene.drew_text("Name"));
    EXPECT_FALSE(scene.drew_text("This node has no parameters."));
    // Collapsing a section hides its rows; the state is kept per header.
    const int gains = count_text("Gain");
    click_text("Main", 1);
    frames(2);
    EXPECT_LT(count_text("Gain"), gains);
    click_text("Main", 1);
    frames(2);
    EXPECT_EQ(count_text("Gain"), gains);
}

TEST_F(Panel_Test, a_focus_request_brings_its_tab_to_the_top_once) {
    gp::Parameter_Focus_Request focus;
    host.focus_request = &focus;
    shown = probe();
    frames(3);
    const int main_y = text_rect("Main", 1).y;  // the section header (the strip's tab comes first)
    const int more_y = text_rect("More", 1).y;
    ASSERT_GT(more_y, main_y);
    focus.tab = "More";
    frames(3);
    EXPECT_TRUE(focus.tab.empty());  // consumed
    EXPECT_NEAR(text_rect("More", 1).y, main_y, 4);
    // A tab the node does not have changes nothing.
    focus.tab = "Nowhere";
    frames(2);
    EXPECT_TRUE(focus.tab.empty());
    EXPECT_NEAR(text_rect("More", 1).y, main_y, 4);
}

TEST_F(Panel_Test, three_nodes_of_one_type_are_edited_as_one) {
    graph::Node *a = probe(), *b = probe(), *c = probe();
    for (graph::Node *n : {a, b, c}) {
        as_probe(n)->soft = 2.5;
        selected.push_back(n->id);
    }
    as_probe(a)->gain = 0.25, as_probe(b)->gain = 0.5, as_probe(c)->gain = 0.75;
    as_probe(b)->position[1] = 4;
    multi = true;
    frames(3);
    EXPECT_TRUE(scene.drew_text("(Editing 3 Nodes)"));
    // The differing gain and the differing Y of the position show "Multi"; X and Z sliders show.
    EXPECT_EQ(count_text("Multi"), 2);
    type_into("2.500000", "7");
    for (graph::Node *n : {a, b, c}) EXPECT_DOUBLE_EQ(as_probe(n)->soft, 7);

    click_text("Multi");
    frames(2);
    ASSERT_TRUE(scene.drew_text("Set All To..."));
    click_text("0.500000");
    for (graph::Node *n : {a, b, c}) EXPECT_DOUBLE_EQ(as_probe(n)->gain, 0.5);
    EXPECT_EQ(count_text("Multi"), 1);

    // Only the differing component is set from the popup.
    as_probe(a)->position[0] = as_probe(b)->position[0] = as_probe(c)->position[0] = 1;
    frames(2);
    click_text("Multi");
    frames(2);
    click_text("4.000000 ");
    for (graph::Node *n : {a, b, c}) {
        EXPECT_DOUBLE_EQ(as_probe(n)->position[1], 4);
        EXPECT_DOUBLE_EQ(as_probe(n)->position[0], 1);
    }
}

TEST_F(Panel_Test, other_selections_fall_back_to_the_active_node) {
    multi = true;
    frames(2);
    bool placeholder = false;
    for (const std::string &t : scene.texts()) placeholder = placeholder || t.starts_with("To view and edit parameters");
    EXPECT_TRUE(placeholder);
    graph::Node *a = probe();
    selected = {a->id, 987654321};  // an id that names nothing is skipped
    ctx->active_node_id = a->id;
    frames(2);
    EXPECT_FALSE(scene.drew_text("(Editing 2 Nodes)"));
    EXPECT_TRUE(scene.drew_text("Gain"));
}

}  // namespace
}  // namespace parameters_test
