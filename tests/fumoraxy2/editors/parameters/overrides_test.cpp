// Cycler clicks over one and several nodes, the confirmation before timeline keys are lost,
// randomising, and the copied-parameter payload.
#include "probe_fixture.h"

#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include <random>

namespace parameters_test {
namespace {

namespace gp = parameter_editor;
using Kind = graph::Parameter_Override_Kind;
using core::u16;
using core::u64;

// Puts an override of the given kind on p, so a test can start anywhere in the cycle. A failed
// ASSERT returns only from this helper; the calling test runs on with the failure recorded.
void give(graph::Node *n, i64 p, Kind kind) {
    switch (kind) {
    case Kind::Automation: ASSERT_EQ(graph::add_parameter_automation(n, p), graph::Error::None); break;
    case Kind::Pin: ASSERT_EQ(graph::add_parameter_pin(n, p), graph::Error::None); break;
    case Kind::Randomization: ASSERT_EQ(graph::add_parameter_randomization(n, p), graph::Error::None); break;
    case Kind::None: break;
    }
}

gp::Override_Change click(std::vector<graph::Node *> nodes, bool right = false, bool shift = false) {
    gp::Override_Change c;
    c.nodes = std::move(nodes);
    c.parameter = GAIN;
    c.interaction = u16(right ? kui::Interaction::Right_Click : kui::Interaction::Clicked);
    if (shift) c.modifiers = kui::modifier_set({kui::Modifier_Key::Shift});
    return c;
}


class Override_Test : public Probe_Fixture {};

// A plain click runs none, timeline, pin and back to none, and a right click runs the same ring
// backwards. Randomization lies outside the ring: a plain click leaves it for none, a right click
// for the timeline. Shift leads to it from each of the other three kinds.
TEST_F(Override_Test, one_node_steps_through_the_cycle) {
    struct Case {
        Kind from;
        bool right, shift;
        Kind to;
    } cases[] = {
        {Kind::None, false, false, Kind::Automation},     {Kind::Automation, false, false, Kind::Pin},
        {Kind::Pin, false, false, Kind::None},            {Kind::Randomization, false, false, Kind::None},
        {Kind::None, true, false, Kind::Pin},             {Kind::Automation, true, false, Kind::None},
        {Kind::Pin, true, false, Kind::Automation},       {Kind::Randomization, true, false, Kind::Automation},
        {Kind::None, false, true, Kind::Randomization},   {Kind::Pin, false, true, Kind::Randomization},
        {Kind::Automation, false, true, Kind::Randomization},
    };
    for (const Case &c : cases) {
        graph::Node *n = probe();
        give(n, GAIN, c.from);
        gp::perform_override_change(click({n}, c.right, c.shift));
        EXPECT_EQ(graph::get_parameter_override(n, GAIN), c.to)
            << "from " << int(c.from) << (c.right ? " right" : "") << (c.shift ? " shift" : "");
        // get_parameter_override names a single kind, so the containers are checked too; a pin or
        // automation entry left behind could otherwise go unnoticed.
        if (c.shift) {
            EXPECT_FALSE(n->parameter_pins.contains(GAIN));
            EXPECT_FALSE(n->parameter_automation.contains(GAIN));
        }
    }
}

// The kind is already Randomization, so the click puts each stored range back to the full {0, 1}
// instead. Entries 0 and 2 are narrowed first, to catch a reset that reaches only the first.
TEST_F(Override_Test, shift_on_a_randomised_parameter_resets_its_ranges) {
    graph::Node *n = probe();
    give(n, GAIN, Kind::Randomization);
    n->parameter_randomization[GAIN][0] = {0.3, 0.4};
    n->parameter_randomization[GAIN][2] = {0.1, 0.2};
    gp::perform_override_change(click({n}, false, true));
    for (const auto &r : n->parameter_randomization.at(GAIN)) EXPECT_EQ(r, (std::array<f64, 2>{0, 1}));
}

// Mixed kinds have no common next step. The first click therefore brings timeline and pin both to
// none, and only the second, now from equal kinds, moves both to the timeline.
TEST_F(Override_Test, nodes_that_differ_are_reset_then_step_together) {
    graph::Node *a = probe(), *b = probe();
    give(a, GAIN, Kind::Automation);
    give(b, GAIN, Kind::Pin);
    gp::perform_override_change(click({a, b}));
    EXPECT_EQ(graph::get_parameter_override(a, GAIN), Kind::None);
    EXPECT_EQ(graph::get_parameter_override(b, GAIN), Kind::None);
    gp::perform_override_change(click({a, b}));
    EXPECT_EQ(graph::get_parameter_override(a, GAIN), Kind::Automation);
    EXPECT_EQ(graph::get_parameter_override(b, GAIN), Kind::Automation);
}

TEST_F(Override_Test, keys_only_when_the_click_ends_on_the_timeline) {
    graph::Node *n = probe();
    // 0.25 is not the default of 0.5, so the key value checked below must have been read from the
    // node's field.
    as_probe(n)->gain = 0.25;
    gp::Override_Change c = click({n});
    c.key = true;
    c.time = 2.0;
    gp::perform_override_change(c);  // none -> timeline: keyed at 2 s
    const graph::Automation &a = n->parameter_automation.at(GAIN);
    ASSERT_EQ(a.lanes[0].keys.size(), 1u);
    EXPECT_DOUBLE_EQ(a.lanes[0].keys[0]->position, 2.0);
    EXPECT_DOUBLE_EQ(a.lanes[0].keys[0]->value, 0.25);
    graph::Node *m = probe();
    give(m, GAIN, Kind::Pin);
    // The same change is reused with key and time still set, so the missing automation shows that
    // the resulting kind decides, not the flag alone.
    c.nodes = {m};
    gp::perform_override_change(c);  // pin -> none: nothing to key
    EXPECT_FALSE(m->parameter_automation.contains(GAIN));
}

// perform_override_change has no host to ask through; cycler_perform_change does, and holds the
// switch back when a lane has more than one key. One key goes straight to the pin, two keys
// request the dialog.
TEST_F(Override_Test, leaving_a_timeline_with_keys_asks_first) {
    graph::Node *n = probe();
    give(n, GAIN, Kind::Automation);
    kui_dialog_box::Dialog_Box dialog;
    gp::Parameters_Host host;
    host.dialogs = &dialog;
    // One key per lane switches at once.
    timeline_editor::set_parameter_key(n, GAIN, 0.0, -1);
    gp::cycler_perform_change(&host, click({n}));
    EXPECT_EQ(graph::get_parameter_override(n, GAIN), Kind::Pin);
    EXPECT_FALSE(dialog.open_requested);

    graph::Node *m = probe();
    give(m, GAIN, Kind::Automation);
    timeline_editor::set_parameter_key(m, GAIN, 0.0, -1);
    timeline_editor::set_parameter_key(m, GAIN, 1.0, -1);
    gp::cycler_perform_change(&host, click({m}));
    ASSERT_TRUE(dialog.open_requested);
    EXPECT_EQ(dialog.title, "Switch From Timeline Override");
    ASSERT_EQ(dialog.buttons.size(), 2u);
    EXPECT_EQ(dialog.buttons[0], "Continue");
    EXPECT_EQ(graph::get_parameter_override(m, GAIN), Kind::Automation);  // nothing yet
    // The second argument is the index of the pressed button in dialog.buttons: 0 is Continue, 1
    // is Cancel. No frame is drawn here, so the test calls the callback itself.
    dialog.callback(dialog.user_data, 1);                                  // "Cancel"
    EXPECT_EQ(graph::get_parameter_override(m, GAIN), Kind::Automation);
    EXPECT_EQ(m->parameter_automation.at(GAIN).lanes[0].keys.size(), 2u);

    gp::cycler_perform_change(&host, click({m}));
    dialog.callback(dialog.user_data, 0);  // "Continue"
    EXPECT_EQ(graph::get_parameter_override(m, GAIN), Kind::Pin);

    // With no dialog to ask, keys are never erased.
    graph::Node *k = probe();
    give(k, GAIN, Kind::Automation);
    timeline_editor::set_parameter_key(k, GAIN, 0.0, -1);
    timeline_editor::set_parameter_key(k, GAIN, 1.0, -1);
    gp::Parameters_Host bare;
    gp::cycler_perform_change(&bare, click({k}));
    EXPECT_EQ(graph::get_parameter_override(k, GAIN), Kind::Automation);
}

TEST_F(Override_Test, randomising_draws_four_values_and_keeps_ranges_ordered) {
    graph::Node *n = probe();
    // The fixed seed makes a failing draw repeatable. Two independent draws would be out of order
    // about half the time, so 200 rounds would expose a missing sort.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200; i++) {
        gp::randomize_parameter(n, RANGE, &rng);
        ASSERT_LE(as_probe(n)->range[0], as_probe(n)->range[1]) << "draw " << i;
    }
    // A scalar takes the first draw's low 53 bits as a fraction; four draws are taken anyway.
    std::mt19937_64 a(11), b(11);
    // b starts from the same seed and replays what a gave out. GAIN has bounds [0, 1], so the
    // fraction, the low 53 bits times 2^-53 and thus below 1, is the value itself.
    gp::randomize_parameter(n, GAIN, &a);
    const u64 first = b();
    EXPECT_DOUBLE_EQ(as_probe(n)->gain, f64(first & ((u64(1) << 53) - 1)) * 0x1p-53);
    // Together with first, these make four draws from b; the next outputs agree only if
    // randomize_parameter took four from a as well.
    b(), b(), b();
    EXPECT_EQ(a(), b());
    // Without a generator every value is 0.
    gp::randomize_parameter(n, SOFT, nullptr);
    EXPECT_EQ(as_probe(n)->soft, 0);
}


TEST_F(Override_Test, copied_parameter_payloads) {
    const std::string good = gp::encode_copied_parameter("f64", {0, 10}, {0.5, 0, 0, 0});
    graph::Bounds b{};
    std::array<f64, 4> v{};
    ASSERT_TRUE(gp::decode_copied_parameter(good, &b, &v));
    EXPECT_EQ(b, (graph::Bounds{0, 10}));
    EXPECT_EQ(v[0], 0.5);
    const f64 nan = std::nan("");
    // The byte strings carry explicit sizes because a plain literal would end at its first zero
    // byte. In the second entry the length word announces 9 bytes while only the 3 of f64 follow.
    struct Case {
        const char *what;
        std::string bytes;
    } bad[] = {
        {"empty", ""},
        {"shorter than its length word", std::string("\x09\0\0\0f64", 7)},
        {"cut short", good.substr(0, good.size() - 1)},
        {"a byte too many", good + "x"},
        {"huge name length", std::string("\xff\xff\xff\xff", 4) + good.substr(4)},
        {"bounds not a number", gp::encode_copied_parameter("f64", {nan, 1}, {})},
        {"bounds reversed", gp::encode_copied_parameter("f64", {2, 1}, {})},
    };
    for (const Case &c : bad) EXPECT_FALSE(gp::decode_copied_parameter(c.bytes, &b, &v)) << c.what;
    // Components outside [0, 1] (or not numbers) are held inside it.
    ASSERT_TRUE(gp::decode_copied_parameter(gp::encode_copied_parameter("f64", {0, 1}, {5, -2, nan, 0.25}), &b, &v));
    // 5 is held at 1, -2 at 0, and the NaN becomes 0, while 0.25 passes unchanged. NaN is thus
    // accepted in a component but refused in the bounds.
    EXPECT_EQ(v, (std::array<f64, 4>{1, 0, 0, 0.25}));
}

TEST_F(Override_Test, paste_sets_bounds_only_when_they_differ) {
    kui::Context *ui = kui::create_context();
    std::string clip;
    ui->io.udata = &clip;
    ui->io.set_clipboard = [](void *u, std::string_view s) { *static_cast<std::string *>(u) = s; };
    ui->io.get_clipboard = [](void *u) { return *static_cast<std::string *>(u); };
    graph::Node *from = probe(), *same = probe(), *wide = probe();
    as_probe(from)->soft = 5;
    gp::copy_parameter_to_clipboard(ui, from, SOFT);
    ASSERT_TRUE(gp::paste_parameter_from_clipboard(ui, same, SOFT));
    EXPECT_EQ(as_probe(same)->soft, 5);
    EXPECT_FALSE(graph::has_parameter_bounds_override(same, SOFT));
    // Onto a parameter with other bounds in effect the copied bounds come along.
    ASSERT_EQ(graph::set_parameter_bounds(wide, SOFT, graph::Bounds{0, 100}, false), graph::Error::None);
    ASSERT_TRUE(gp::paste_parameter_from_clipboard(ui, wide, SOFT));
    graph::Bounds b{};
    ASSERT_EQ(graph::get_parameter_bounds(wide, SOFT, &b), graph::Error::None);
    EXPECT_EQ(b, (graph::Bounds{0, 10}));
    // 5 in [0, 10] is position 0.5, which read against the old [0, 100] would give 50. Getting 5
    // shows that the value follows the pasted bounds.
    EXPECT_DOUBLE_EQ(as_probe(wide)->soft, 5);
    // Plain text on the clipboard pastes nothing.
    clip = "5";
    // The node still holds 5 from the first paste, the same number as the text, so it is moved to
    // 1 to make a wrong paste visible.
    as_probe(same)->soft = 1;
    EXPECT_FALSE(gp::paste_parameter_from_clipboard(ui, same, SOFT));
    EXPECT_EQ(as_probe(same)->soft, 1);
    kui::destroy_context(ui);
}

}  // namespace
}  // namespace parameters_test
