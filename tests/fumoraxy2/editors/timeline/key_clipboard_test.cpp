// Copied keys on the clipboard, paste and delete, command routing by active panel, fits and
// stepping between keys, on a real graph with a toolkit context whose clipboard is a string.
#include "../../../kui/toolkit_harness.h"
#include "timeline_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace timeline_test {
namespace {

// Joins the graph fixture to a toolkit context for tests of clipboard and commands. The host
// points at now and loop, so a test can set the playhead directly and read back what a command
// wrote.
class Key_Clipboard : public Timeline_Graph {
protected:
    kui_test::Toolkit tk;
    std::string clipboard;
    f64 now = 0;
    bool loop = false;

    void SetUp() override {
        // gtest calls just the most derived SetUp, so the base must be run by hand. It goes first,
        // so that the host pointers assigned below are not replaced by its own setup.
        Timeline_Graph::SetUp();
        use_string_clipboard(tk.ctx, &clipboard);
        host.time = &now;
        host.loop = &loop;
    }
    graph::Node_Constant *keyed(i64 index, std::initializer_list<f64> times, i64 component = 0) {
        // Puts keys straight into the lane, with the normalised value 0.25. This bypasses
        // set_parameter_key, so close times are not merged and a hidden lane is not shown.
        graph::Node_Constant *n = automated_constant(index);
        for (f64 t : times) curve::add_key_to_array(&lane(&n->node, index, component).keys, t, 0.25, false);
        return n;
    }
    void select(const curve::Key *k) { kui_selection::select(&state.key_selection, key_identity(k)); }
    bool selected(const curve::Key *k) const { return kui_selection::is_selected(state.key_selection, key_identity(k)); }
    static std::vector<f64> times(const graph::Lane &l) {
        std::vector<f64> out;
        for (const auto &k : l.keys) out.push_back(k->position);
        return out;
    }
};

// The record is twelve 8-byte slots, the last at offset 88. Modes and the handle type are narrower
// than their slots, and the bytes after them must be written as zero. Changing an offset breaks
// the exchange of keys with anything that reads the present layout.
TEST(Copied_Key_Record, LayoutIsLittleEndianWithZeroedGaps) {
    Copied_Key r{.node_id = 0x0102030405060708ull, .param_idx = 100003, .component = 2};
    r.key.tangents[0] = {curve::Tangent_Mode::Linear, -0.5, 0.25};
    r.key.tangents[1] = {curve::Tangent_Mode::Constant, 0.5, -0.25};
    r.key.handle_type = curve::Tangent_Handle_Type::Auto_Vectored;
    r.key.value = 0.75;
    r.key.position = 12.5;
    std::array<core::u8, COPIED_KEY_SIZE> bytes;
    // Prefilled so that a byte the encoder leaves alone shows up: the slot at 24 reads as 2 only
    // if its upper bytes were really written as zero.
    bytes.fill(0xAA);
    encode_copied_key(r, bytes);
    auto u64_at = [&](usize o) {
        u64 v = 0;
        // Builds the number from the highest byte down, so the check does not depend on the byte
        // order of the machine that runs it.
        for (int i = 7; i >= 0; i--) v = (v << 8) | bytes[o + i];
        return v;
    };
    auto f64_at = [&](usize o) {
        u64 bits = u64_at(o);
        f64 v;
        // Copies the bit pattern; reading the integer through an f64 pointer would break the
        // aliasing rules.
        std::memcpy(&v, &bits, 8);
        return v;
    };
    // The lowest byte of 0x0102030405060708 comes first, which settles the byte order.
    EXPECT_EQ(bytes[0], 0x08);
    EXPECT_EQ(u64_at(0), r.node_id);
    EXPECT_EQ(u64_at(8), 100003u);
    EXPECT_EQ(u64_at(16), 2u);
    EXPECT_EQ(u64_at(24), 2u);   // mode Linear, then a zero gap
    EXPECT_EQ(f64_at(32), -0.5);
    EXPECT_EQ(f64_at(40), 0.25);
    EXPECT_EQ(u64_at(48), 3u);   // Constant
    EXPECT_EQ(f64_at(56), 0.5);
    EXPECT_EQ(f64_at(64), -0.25);
    EXPECT_EQ(u64_at(72), 3u);   // Auto_Vectored
    EXPECT_EQ(f64_at(80), 0.75);
    EXPECT_EQ(f64_at(88), 12.5);

    Copied_Key back;
    ASSERT_TRUE(decode_copied_key(bytes, &back));
    EXPECT_EQ(back.node_id, r.node_id);
    EXPECT_EQ(back.param_idx, r.param_idx);
    EXPECT_EQ(back.key.tangents[1].mode, curve::Tangent_Mode::Constant);
    EXPECT_EQ(back.key.handle_type, curve::Tangent_Handle_Type::Auto_Vectored);
    EXPECT_EQ(back.key.position, 12.5);
}

// Components 0 to 3 are accepted, as are modes and handle types below 4. Modes are tested over
// their full width: setting byte 51, the top byte of the mode at 48, adds 1 << 24 and must be
// refused. Byte 28 lies in the gap after the left mode and is ignored when read.
TEST(Copied_Key_Record, RecordsTheTimelineCannotUseAreRefused) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN(), inf = std::numeric_limits<f64>::infinity();
    struct Case {
        const char *name;
        void (*spoil)(Copied_Key *r, std::array<core::u8, COPIED_KEY_SIZE> *bytes);
        bool accepted;
    };
    const Case cases[] = {
        {"valid", [](Copied_Key *, std::array<core::u8, COPIED_KEY_SIZE> *) {}, true},
        {"component 3", [](Copied_Key *r, std::array<core::u8, COPIED_KEY_SIZE> *) { r->component = 3; }, true},
        {"component 4", [](Copied_Key *r, std::array<core::u8, COPIED_KEY_SIZE> *) { r->component = 4; }, false},
        {"component -1", [](Copied_Key *r, std::array<core::u8, COPIED_KEY_SIZE> *) { r->component = -1; }, false},
        {"left mode 4", [](Copied_Key *, std::array<core::u8, COPIED_KEY_SIZE> *b) { (*b)[24] = 4; }, false},
        {"right mode high byte", [](Copied_Key *, std::array<core::u8, COPIED_KEY_SIZE> *b) { (*b)[51] = 1; }, false},
        {"handle type 4", [](Copied_Key *, std::array<core::u8, COPIED_KEY_SIZE> *b) { (*b)[72] = 4; }, false},
        {"gap bytes set", [](Copied_Key *, std::array<core::u8, COPIED_KEY_SIZE> *b) { (*b)[28] = 0xFF; }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Copied_Key r{.node_id = 7, .param_idx = 1};
        r.key.position = 1;
        std::array<core::u8, COPIED_KEY_SIZE> bytes{};
        // This first call serves the cases that edit the record. Byte edits made here are
        // overwritten by the encoding, and the second call makes them again; by then a change to
        // the record no longer reaches the bytes.
        c.spoil(&r, &bytes);
        encode_copied_key(r, bytes);
        c.spoil(&r, &bytes);  // byte edits land after encoding
        Copied_Key out;
        EXPECT_EQ(decode_copied_key(bytes, &out), c.accepted);
    }
    // Times, values and tangent offsets that are not finite.
    const f64 bad[] = {nan, inf, -inf};
    // Three bad values in four fields give twelve records, each spoiled in one place, so a field
    // the decoder forgot to test would be named by the failure message.
    for (f64 v : bad)
        for (int field = 0; field < 4; field++) {
            Copied_Key r{.node_id = 7};
            // Takes one offset from each tangent, the left time and the right value. The array is
            // rebuilt for each record because it points into r.
            f64 *target[] = {&r.key.position, &r.key.value, &r.key.tangents[0].delta_time, &r.key.tangents[1].delta_value};
            *target[field] = v;
            std::array<core::u8, COPIED_KEY_SIZE> bytes{};
            encode_copied_key(r, bytes);
            Copied_Key out;
            EXPECT_FALSE(decode_copied_key(bytes, &out)) << field << " " << v;
        }
}

// The earliest copied key lands on the paste time and the rest keep their distance from it. Keys
// at 1.0 and 1.5 pasted at 3.0 move by 2.0, to 3.0 and 3.5, each in the node, parameter and
// component it came from. The unselected key at 2.0 is not copied.
TEST_F(Key_Clipboard, CopyThenPasteAtTheMouseKeepsRelativeTimesAndSelectsThePasted) {
    graph::Node_Constant *a = keyed(C_Single, {1.0, 2.0});
    graph::Node_Constant *b = keyed(C_Value, {1.5}, 2);
    select(lane(&a->node, C_Single, 0).keys[0].get());
    select(lane(&b->node, C_Value, 2).keys[0].get());
    copy_selected_keys(tk.ctx, &state);
    EXPECT_EQ(kui::get_clipboard(tk.ctx->io).bytes.size(), 2 * COPIED_KEY_SIZE);

    paste_keys(tk.ctx, &state, 3.0);
    EXPECT_EQ(times(lane(&a->node, C_Single, 0)), (std::vector<f64>{1.0, 2.0, 3.0}));
    EXPECT_EQ(times(lane(&b->node, C_Value, 2)), (std::vector<f64>{1.5, 3.5}));
    // Two, not four: the pasted keys replace the old selection instead of joining it.
    EXPECT_EQ(state.key_selection.selected.size(), 2u);
    EXPECT_TRUE(selected(lane(&a->node, C_Single, 0).keys[2].get()));
    EXPECT_TRUE(selected(lane(&b->node, C_Value, 2).keys[1].get()));

    // Left of time 0 the earliest lands at 0.
    paste_keys(tk.ctx, &state, -4.0);
    // The target -4 is raised to 0, so the shift is 0 - 1.0 = -1.0 and the second key goes from
    // 1.5 to 0.5. Limiting each key on its own would have put both at 0 and lost their distance.
    // The lanes stay sorted by time.
    EXPECT_EQ(times(lane(&a->node, C_Single, 0)), (std::vector<f64>{0.0, 1.0, 2.0, 3.0}));
    EXPECT_EQ(times(lane(&b->node, C_Value, 2)), (std::vector<f64>{0.5, 1.5, 3.5}));
}

TEST_F(Key_Clipboard, PasteCases) {
    // Nothing selected: an empty array; pasting it empties the selection and inserts nothing.
    graph::Node_Constant *a = keyed(C_Single, {1.0});
    copy_selected_keys(tk.ctx, &state);
    // Copying with nothing selected still replaces the clipboard with an array of keys, one of
    // length zero. That is why the paste below counts as a paste and clears the selection, unlike
    // one of plain text.
    EXPECT_EQ(kui::get_clipboard(tk.ctx->io).type, kui::clipboard_type::copied_keys);
    select(lane(&a->node, C_Single, 0).keys[0].get());
    paste_keys(tk.ctx, &state, 5);
    EXPECT_TRUE(state.key_selection.selected.empty());
    EXPECT_EQ(lane(&a->node, C_Single, 0).keys.size(), 1u);

    // Plain text on the clipboard: nothing changes, the selection stays.
    select(lane(&a->node, C_Single, 0).keys[0].get());
    // Written to the string directly, so the clipboard no longer holds copied keys and the paste
    // must return before it touches the selection.
    clipboard = "hello";
    paste_keys(tk.ctx, &state, 5);
    EXPECT_EQ(state.key_selection.selected.size(), 1u);
    EXPECT_EQ(lane(&a->node, C_Single, 0).keys.size(), 1u);

    // An automation removed after copying drops its keys; the rest are pasted.
    graph::Node_Constant *b = keyed(C_Single, {2.0});
    state.key_selection.selected.clear();
    select(lane(&b->node, C_Single, 0).keys[0].get());
    copy_selected_keys(tk.ctx, &state);
    ASSERT_TRUE(graph::remove_parameter_automation(&a->node, C_Single));
    paste_keys(tk.ctx, &state, 10);
    EXPECT_EQ(times(lane(&b->node, C_Single, 0)), (std::vector<f64>{2.0, 10.0}));
    EXPECT_TRUE(a->node.parameter_automation.empty());  // no automation is created

    // A damaged record among good ones is skipped.
    std::vector<Copied_Key> records = decode_copied_keys(kui::get_clipboard(tk.ctx->io).bytes);
    ASSERT_EQ(records.size(), 1u);
    std::string bytes = encode_copied_keys(records);
    Copied_Key bad = records[0];
    bad.component = 9;
    // Records carry no count or header, so two encodings can simply be joined. Decoding then
    // judges each record by itself, and one refused record does not cost its neighbours.
    bytes += encode_copied_keys(std::span(&bad, 1));
    bytes += "tail";  // not a whole record
    EXPECT_EQ(decode_copied_keys(bytes).size(), 1u);
}

TEST_F(Key_Clipboard, CutAndPasteAtTheSameTimeRestoresTheKeysSelected) {
    graph::Node_Constant *a = keyed(C_Single, {1.0, 2.0, 4.0});
    graph::Lane &l = lane(&a->node, C_Single, 0);
    select(l.keys[1].get());
    select(l.keys[2].get());
    // Copying has to come before deleting, which removes the keys and empties the selection. The
    // clipboard holds encoded records, not pointers, so it outlives the keys.
    copy_selected_keys(tk.ctx, &state);
    delete_selected_keys(&state);
    EXPECT_EQ(times(l), (std::vector<f64>{1.0}));
    EXPECT_TRUE(state.key_selection.selected.empty());
    paste_keys(tk.ctx, &state, 2.0);
    EXPECT_EQ(times(l), (std::vector<f64>{1.0, 2.0, 4.0}));
    EXPECT_FALSE(selected(l.keys[0].get()));
    EXPECT_TRUE(selected(l.keys[1].get()) && selected(l.keys[2].get()));
}

TEST_F(Key_Clipboard, DeletingALanesLastKeyHidesTheLaneAndKeepsTheAutomation) {
    graph::Node_Constant *a = automated_constant(C_Single);
    // Keyed through set_parameter_key and not through the helper above, because that is the call
    // that makes a lane visible with its first key.
    set_parameter_key(&a->node, C_Single, 1, 0);
    graph::Lane &l = lane(&a->node, C_Single, 0);
    ASSERT_TRUE(l.visible);
    select(l.keys[0].get());
    delete_selected_keys(&state);
    EXPECT_TRUE(l.keys.empty());
    EXPECT_FALSE(l.visible);
    // The automation entry outlives its last key, so the parameter can be keyed again without
    // adding automation first.
    EXPECT_EQ(a->node.parameter_automation.count(C_Single), 1u);
}

TEST_F(Key_Clipboard, EditCommandsRunOnlyInTheActivePanelViewCommandsAlways) {
    graph::Node_Constant *a = keyed(C_Single, {1.0});
    select(lane(&a->node, C_Single, 0).keys[0].get());
    // The clip ends at x = 400, so the pointer at 600 is outside it and the one at 100 is inside.
    // Hovering is set to true throughout and is not what separates the two.
    Command_Frame frame{.panel_clip = {0, 0, 400, 300}, .panel_hovered = true, .mouse_time = 0, .lane_width = 400};
    auto run = [&] { tk.frame([&] { run_timeline_commands(tk.ctx, &state, frame); }); };

    // With another panel active, copy must leave the clipboard alone, while toggle-loop, a view
    // command, still takes effect.
    tk.ctx->io.shortcuts.active_panel = "graph";
    tk.move(600, 100);  // outside the timeline
    run();
    kui::perform_shortcut(tk.ctx, "copy");
    kui::perform_shortcut(tk.ctx, "toggle-loop");
    run();
    EXPECT_TRUE(clipboard.empty());
    EXPECT_TRUE(loop);

    // A press inside the panel makes it active; then the copy runs.
    tk.press(100, 100);
    // The press has to be seen by a frame before the panel counts as active, hence a run before
    // the copy is requested.
    run();
    tk.release();
    EXPECT_EQ(tk.ctx->io.shortcuts.active_panel, TIMELINE_PANEL);
    kui::perform_shortcut(tk.ctx, "copy");
    run();
    EXPECT_EQ(kui::get_clipboard(tk.ctx->io).type, kui::clipboard_type::copied_keys);

    // At most one editing command a frame: the first in the list.
    kui::perform_shortcut(tk.ctx, "select-all");
    kui::perform_shortcut(tk.ctx, "delete");
    run();
    EXPECT_TRUE(lane(&a->node, C_Single, 0).keys.empty());
    EXPECT_TRUE(kui::take_command(tk.ctx, "select-all"));  // left for a later frame

    // Both of these run in a single frame; the limit of one command applies to editing alone.
    kui::perform_shortcut(tk.ctx, "toggle-curve-editor");
    kui::perform_shortcut(tk.ctx, "reset-timeline-zoom");
    // Moved away from 140 so that the reset has something visible to undo.
    state.pixels_per_second = 10;
    run();
    EXPECT_TRUE(state.curve_editor);
    EXPECT_EQ(state.pixels_per_second, 140);
    EXPECT_EQ(state.scroll_x, 0);
}

TEST_F(Key_Clipboard, SteppingBetweenShownKeysComparesStrictly) {
    graph::Node_Constant *a = keyed(C_Single, {1.0, 2.0, 3.0});
    // The list of shown keys is filled by hand, since no timeline is drawn here that could fill
    // it.
    for (const auto &k : lane(&a->node, C_Single, 0).keys) state.shown_keys.push_back(k.get());
    f64 fps = 24;
    host.user_data = &fps;
    // Converts a frame count to seconds with the rate passed through user_data; one frame at 24
    // fps is 1/24 s.
    host.frame_to_seconds = [](f64 f, void *u) { return f / *static_cast<f64 *>(u); };
    struct Case {
        const char *command;
        f64 from, to;
    };
    const Case cases[] = {
        {"go-to-next-key", 0.5, 1.0}, {"go-to-next-key", 1.0, 2.0},     {"go-to-next-key", 3.0, 3.0},
        {"go-to-previous-key", 2.5, 2.0}, {"go-to-previous-key", 1.0, 1.0}, {"step-back-once", 1.0, 1.0 - 1.0 / 24},
        {"step-back-once", 0.01, 0.0},
    };
    // From exactly 1.0 the next key is 2.0, not 1.0 again, or repeated steps would never move on.
    // With no key further on, the time stays. Stepping back from 0.01 would give about -0.032 and
    // stops at 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + std::to_string(c.from));
        now = c.from;
        kui::perform_shortcut(tk.ctx, c.command);
        tk.frame([&] { run_timeline_commands(tk.ctx, &state, {}); });
        EXPECT_DOUBLE_EQ(now, c.to);
    }
}

TEST_F(Key_Clipboard, MovingThePlayheadAppliesAutomation) {
    graph::Node_Constant *a = automated_constant(C_Single);
    curve::add_key_to_array(&lane(&a->node, C_Single, 0).keys, 0, 0, false);
    curve::add_key_to_array(&lane(&a->node, C_Single, 0).keys, 2, 1, false);
    // The key at 2 holds the normalised 1, which is 100 in [-100, 100], so moving the playhead
    // must also write the parameter.
    set_time_and_apply_automation(&state, 2);
    EXPECT_EQ(now, 2);
    EXPECT_DOUBLE_EQ(a->value_single, 100);
    // At time 0 the curve would give -100. The value staying at 100 shows that disabled automation
    // leaves the parameter alone.
    a->node.parameter_automation.at(C_Single).disabled = true;
    set_time_and_apply_automation(&state, 0);
    EXPECT_DOUBLE_EQ(a->value_single, 100);
}

// The time range fills the lane area less the scrollbar and half a key at each end: 1000 - 12 - 20
// = 968 px for 2 s gives 484 px/s, and the scroll is 1 * 484 - 10 = 474. Starting at time 0 would
// give -10, which is held at -8, the negated padding. With a single time there is no range to
// divide by, so the zoom stays.
TEST(Timeline_Arithmetic, FitViewToKeys) {
    struct Case {
        const char *name;
        std::vector<std::array<f64, 2>> keys;  // position, value
        bool curve_mode;
        // In curve mode the scale is one over the value range and the offset is 1 minus the
        // highest value: 0.2 to 0.7 gives 1 / 0.5 = 2 and 0.3. Equal values leave both as they
        // were. A NaN value does not discard that key's time, so {3, NAN} still ends the range at
        // 3.
        f64 pps, scroll_x, offset, scale;
    };
    // Lane area 1000 px, Height 20 (half 10), Scrollbar_Size 12, Padding_X 8, scale 1.
    const Case cases[] = {
        {"two keys", {{1, 0.2}, {3, 0.7}}, false, 484, 474, 0, 1},
        {"curve mode fits values", {{1, 0.2}, {3, 0.7}}, true, 484, 474, 0.3, 2},
        {"early keys keep the padding", {{0, 0}, {2, 1}}, false, 484, -8, 0, 1},
        {"one key", {{1, 0.2}}, true, 140, -8, 0, 1},
        {"one time: view kept", {{2, 0.2}, {2, 0.6}}, true, 140, -8, 0.4, 2.5},
        {"one value: values kept", {{1, 0.5}, {3, 0.5}}, true, 484, 474, 0, 1},
        {"NaN ignored", {{1, 0.2}, {NAN, 0.7}, {3, NAN}}, false, 484, 474, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Timeline_State s;
        s.scroll_x = -8;
        s.curve_editor = c.curve_mode;
        // Sized before the loop takes addresses; growing it inside the loop could move the keys
        // and leave ptrs dangling.
        std::vector<curve::Key> keys(c.keys.size());
        std::vector<const curve::Key *> ptrs;
        for (usize i = 0; i < keys.size(); i++) keys[i].position = c.keys[i][0], keys[i].value = c.keys[i][1], ptrs.push_back(&keys[i]);
        (void)fit_view_to_keys(&s, ptrs, {.lane_width = 1000, .height = 20, .scrollbar_size = 12, .padding_x = 8, .ui_scale = 1});
        EXPECT_DOUBLE_EQ(s.pixels_per_second, c.pps);
        EXPECT_DOUBLE_EQ(s.scroll_x, c.scroll_x);
        EXPECT_NEAR(s.curve_offset, c.offset, 1e-12);
        EXPECT_NEAR(s.curve_scale, c.scale, 1e-12);
    }
}

// Snapping goes to the nearest frame: 1.03 * 24 = 24.72 becomes frame 25, at 25/24 s. A frame
// length of 0 returns the time unchanged instead of dividing by it.
TEST(Timeline_Arithmetic, SnapAndTimeUnderTheMouse) {
    struct Case {
        f64 t, frame_length, snapped;
    };
    const Case cases[] = {
        {1.03, 1.0 / 24, 25.0 / 24},
        {0.5 / 24, 1.0 / 24, 1.0 / 24},  // halfway goes to the later frame
        {0.49 / 24, 1.0 / 24, 0},
        {1.03, 0, 1.03},                 // no frame length: no snapping
        {2.0, 0.5, 2.0},
    };
    for (const Case &c : cases) EXPECT_DOUBLE_EQ(snap_time_to_frame(c.t, c.frame_length), c.snapped) << c.t;
    // area x 100, scroll 20, 140 px/s at scale 2: x = 100 + t * 280 - 20.
    EXPECT_DOUBLE_EQ(time_at_x(360, 100, 20, 140, 2), 1.0);
    // (50 - 100 + 20) / 280 is negative and is raised to 0. NaN gives 0 as well, so a pointer
    // without a position cannot put NaN into a time.
    EXPECT_EQ(time_at_x(50, 100, 20, 140, 2), 0);
    EXPECT_EQ(time_at_x(NAN, 100, 20, 140, 2), 0);
}

}  // namespace
}  // namespace timeline_test
