// The whole timeline panel driven by scripted input on a real graph: keying by editing a value,
// adding keys in a strip, selecting and dragging keys, cut/copy/paste through the clipboard, the
// scrubber and the loop band. Every check reads the graph's automation after the input.
#include "../../../kui/toolkit_harness.h"
#include "fumoraxy2/editors/graph/graph_editor.h"
#include "fumoraxy2/editors/parameters/parameter_editor.h"
#include "timeline_fixture.h"

#include <cmath>
#include <limits>

// A node of two automatable numbers, one with soft bounds and one with hard bounds on both sides.
struct Node_Bounded {
    graph::Node node;
    double soft;
    double hard;
};
GRAPH_TYPE_NAME(Node_Bounded)

namespace timeline_test {
namespace {

using kui::Modifier_Key;

class Timeline_Panel : public Timeline_Graph {
protected:
    kui_test::Toolkit tk{1280, 600};
    std::string clipboard;
    f64 now = 0;
    bool playing = false, loop = true, autokey = true, follow = false, frames = false, snap = true;
    f64 loop_region[2] = {1, 2};
    Timeline_State *panel = nullptr;  // the panel's own state, made by its first frame

    void SetUp() override {
        Timeline_Graph::SetUp();
        use_string_clipboard(tk.ctx, &clipboard);
        host.time = &now;
        host.playing = &playing;
        host.loop = &loop;
        host.loop_region = loop_region;
        host.autokey = &autokey;
        host.follow_playhead = &follow;
        host.use_frame_units = &frames;
        host.snap_keys_to_frame = &snap;
        host.user_data = this;
        host.frame_to_seconds = [](f64 f, void *) { return f / 24; };
        host.seconds_to_frame = [](f64 s, void *) { return std::round(s * 24); };
        host.loop_region_shown = [](void *u) { return static_cast<Timeline_Panel *>(u)->loop; };
        host.set_time = [](f64 s, void *u) { static_cast<Timeline_Panel *>(u)->now = std::max(s, 0.0); };
    }
    void ui() {
        kui::Context *ctx = tk.ctx;
        const kui::Rect client{0, 0, ctx->io.window_size[0], ctx->io.window_size[1]};
        namespace F = kui::Widget_Flags;
        if (kui::begin_window(ctx, "#root", client, F::No_Title | F::No_Padding | F::No_Move | F::No_Scroll_X | F::No_Scroll_Y)) {
            kui::layout_push_rect(ctx, client);
            timeline(ctx, &host);
            panel = get_timeline_state(ctx, &host);
            kui::end_window(ctx);
        }
    }
    void frame() {
        tk.frame([&] { ui(); });
    }
    void frames_n(int n) {
        for (int i = 0; i < n; i++) frame();
    }
    const Visible_Lane *visible(graph::Node *n, i64 index, i64 component) const {
        for (const Visible_Lane &v : panel->visible_lanes)
            if (v.node == n && v.param_idx == index && v.component == component) return &v;
        return nullptr;
    }
    // The screen x of time t in the lane area.
    int x_of(f64 t) const {
        return panel->lane_area.x + int(std::trunc(t * panel->pixels_per_second - panel->scroll_x));
    }
    f64 time_of(int x) const { return (x - panel->lane_area.x + panel->scroll_x) / panel->pixels_per_second; }
    int strip_y(graph::Node *n, i64 index, i64 component) const {
        const Visible_Lane *v = visible(n, index, component);
        EXPECT_NE(v, nullptr);
        return v ? v->row.y + v->row.h / 2 : 0;
    }
    // A constant node whose number parameter is shown (its lane visible) with keys at `times`.
    graph::Node_Constant *shown(std::initializer_list<f64> times, f64 value = 0.25) {
        graph::Node_Constant *n = automated_constant(C_Single);
        graph::Lane &l = lane(&n->node, C_Single, 0);
        for (f64 t : times) curve::add_key_to_array(&l.keys, t, value, false);
        l.visible = true;
        frames_n(2);
        return n;
    }
    void mods(std::initializer_list<Modifier_Key> keys) { tk.ctx->io.modifiers = kui::modifier_set(keys); }
    // A press, `steps` moves (each frame takes `moves_per_frame` of them: a slow machine takes
    // them all in one) and a release.
    void drag(int x0, int y0, int x1, int y1, int steps = 6, int moves_per_frame = 1) {
        tk.move(x0, y0);
        frame();
        tk.button(kui::Mouse_Button::Left, true);
        frame();
        for (int i = 1; i <= steps; i++) {
            tk.move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
            if (i % moves_per_frame == 0 || i == steps) frame();
        }
        tk.button(kui::Mouse_Button::Left, false);
        frame();
    }
    std::vector<f64> times_of(graph::Node *n) {
        std::vector<f64> out;
        for (const auto &k : lane(n, C_Single, 0).keys) out.push_back(k->position);
        return out;
    }
    bool selected(const curve::Key *k) const { return kui_selection::is_selected(panel->key_selection, key_identity(k)); }
    // The rectangle of a text drawn in the last frame (lookup on); empty when none was.
    kui::Rect text_rect(std::string_view text) const {
        for (const kui::Lookup_Item &item : tk.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text && item.str == text) return item.rect;
        return {};
    }
    bool click_text(std::string_view text) {
        const kui::Rect r = text_rect(text);
        if (r == kui::Rect{}) return false;
        tk.click_at(r.x + r.w / 2, r.y + r.h / 2, [&] { ui(); });
        return true;
    }
    // A right click resting first; three frames after, so an auto-sized popup has its size.
    void right_click(int x, int y) {
        tk.move(x, y);
        frames_n(2);
        tk.button(kui::Mouse_Button::Right, true);
        frame();
        tk.button(kui::Mouse_Button::Right, false);
        frames_n(3);
    }
};

TEST_F(Timeline_Panel, FirstFrameSetsTheViewAndShowsAutomatedNodesOnly) {
    graph::Node_Constant *keyed = shown({0.5});
    make<graph::Node_Constant>();  // no automation: no rows
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->pixels_per_second, 140);
    EXPECT_EQ(panel->scroll_x, -f64(tk.ctx->style.size(kui::Size_Id::Padding_X)));
    frame();
    ASSERT_EQ(panel->visible_lanes.size(), 1u);
    EXPECT_EQ(panel->visible_lanes[0].node, &keyed->node);
    ASSERT_EQ(panel->shown_keys.size(), 1u);
    // Time 0 sits Padding_X right of the lane area's left edge.
    EXPECT_EQ(x_of(0), panel->lane_area.x + tk.ctx->style.size(kui::Size_Id::Padding_X));
}

TEST_F(Timeline_Panel, DoubleClickAndShiftClickAddKeysSnappedToFramesUnlessAlt) {
    struct Case {
        const char *what;
        bool shift, alt, snap;
        f64 at;  // seconds under the mouse
        bool frame_rounded;
    };
    const Case cases[] = {
        {"double click snaps", false, false, true, 1.03, true},
        {"shift click snaps", true, false, true, 1.03, true},
        {"alt skips the snap", false, true, true, 1.03, false},
        {"snapping off", false, false, false, 2.51, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        graph::Node_Constant *n = shown({0.2});
        snap = c.snap;
        const int x = x_of(c.at), y = strip_y(&n->node, C_Single, 0);
        const f64 t = time_of(x);
        tk.move(x, y);
        frames_n(2);
        if (c.shift || c.alt) mods({c.shift ? Modifier_Key::Shift : Modifier_Key::Alt});
        const int presses = c.shift ? 1 : 2;
        for (int i = 0; i < presses; i++) {
            tk.button(kui::Mouse_Button::Left, true);
            frame();
            tk.button(kui::Mouse_Button::Left, false);
            frame();
        }
        tk.release_keys();
        const std::vector<f64> got = times_of(&n->node);
        ASSERT_EQ(got.size(), 2u);
        const f64 want = c.frame_rounded ? std::floor(t * 24 + 0.5) / 24 : t;
        EXPECT_NEAR(got[1], want, 1e-9);
        if (c.frame_rounded) {
            EXPECT_NEAR(got[1], 25.0 / 24, 1e-9);  // 1.03 s is frame 25
        }
        // The new key takes the curve's value there (a single key: its value).
        EXPECT_DOUBLE_EQ(lane(&n->node, C_Single, 0).keys[1]->value, 0.25);
        graph::remove_all_automation(&n->node);
    }
}

TEST_F(Timeline_Panel, ClickCtrlClickAndRubberBandSelectKeys) {
    graph::Node_Constant *n = shown({0.5, 1.0, 1.5});
    const auto &keys = lane(&n->node, C_Single, 0).keys;
    const int y = strip_y(&n->node, C_Single, 0);
    tk.click_at(x_of(0.5), y, [&] { ui(); });
    EXPECT_TRUE(selected(keys[0].get()));
    EXPECT_FALSE(selected(keys[1].get()));
    EXPECT_DOUBLE_EQ(now, 0.5);  // a click while stopped moves the play head to the key
    mods({Modifier_Key::Ctrl});
    tk.click_at(x_of(1.5), y, [&] { ui(); });
    tk.release_keys();
    EXPECT_TRUE(selected(keys[0].get()));
    EXPECT_TRUE(selected(keys[2].get()));
    // A band from empty space over the last two keys replaces the selection.
    drag(x_of(0.8), y - 30, x_of(1.7), y + 10);
    EXPECT_FALSE(selected(keys[0].get()));
    EXPECT_TRUE(selected(keys[1].get()));
    EXPECT_TRUE(selected(keys[2].get()));
}

TEST_F(Timeline_Panel, EmptySpaceMenuPastesAndSelectsAll) {
    graph::Node_Constant *n = shown({0.5, 1.0});
    const auto &keys = lane(&n->node, C_Single, 0).keys;
    const int y = strip_y(&n->node, C_Single, 0);
    tk.ctx->lookup.active = true;
    // Over a key the key's own menu opens instead.
    right_click(x_of(0.5), y);
    EXPECT_FALSE(click_text("Select All"));
    // A click far from the key's menu closes it.
    tk.click_at(1200, 560, [&] { ui(); });
    right_click(1200, 560);
    ASSERT_TRUE(click_text("Select All"));
    EXPECT_TRUE(selected(keys[0].get()));
    EXPECT_TRUE(selected(keys[1].get()));
    // Copy them, then paste through the menu: two more keys, half a second apart as copied.
    ASSERT_TRUE(kui::add_shortcut(tk.ctx, "Ctrl+C", "copy"));
    tk.key(kui::Key::C, kui::modifier_set({Modifier_Key::Ctrl}));
    frame();
    tk.release_keys();
    frame();
    ASSERT_FALSE(clipboard.empty());
    right_click(x_of(3.0), y);
    ASSERT_TRUE(click_text("Paste"));
    ASSERT_EQ(keys.size(), 4u);
    std::vector<f64> pasted;
    for (const auto &k : keys)
        if (selected(k.get())) pasted.push_back(k->position);
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_NEAR(pasted[1] - pasted[0], 0.5, 1e-9);
}

TEST_F(Timeline_Panel, SetBoundsOpensTheBoundsWindowExceptForHardBounds) {
    static graph::Parameter_Info parameters[] = {
        {.field = GRAPH_FIELD(Node_Bounded, soft), .bounds = {0, 1}, .default_value = 0.0},
        {.field = GRAPH_FIELD(Node_Bounded, hard), .bounds = {0, 1}, .bounds_kind = graph::Parameter_Bounds_Kind::Hard_Both,
         .default_value = 0.0},
    };
    static graph::Node_Info info = {.base = {.label = "Bounded"}, .parameters = parameters};
    ASSERT_EQ(graph::registry_add_node<Node_Bounded>(&registry, &info), graph::Error::None);
    auto *n = make<Node_Bounded>();
    for (i64 p = 0; p < 2; p++) ASSERT_EQ(graph::add_parameter_automation(&n->node, p), graph::Error::None);
    host.bounds_editor = parameter_editor::bounds_override_editor;
    tk.ctx->lookup.active = true;
    frames_n(2);
    // The rows follow each other in parameter order, one row each.
    const kui::Rect soft = text_rect(parameter_label(&n->node, 0)), hard = text_rect(parameter_label(&n->node, 1));
    ASSERT_GT(soft.w, 0);
    ASSERT_GT(hard.w, 0);
    EXPECT_GE(hard.y, soft.y + tk.ctx->style.size(kui::Size_Id::Height));  // not drawn over each other
    right_click(hard.x + hard.w / 2, hard.y + hard.h / 2);
    EXPECT_NE(text_rect("Select All Keys"), kui::Rect{});
    EXPECT_EQ(text_rect("Set Bounds"), kui::Rect{});
    tk.click_at(1200, 560, [&] { ui(); });
    right_click(soft.x + soft.w / 2, soft.y + soft.h / 2);
    const kui::Rect row = text_rect("Set Bounds");
    ASSERT_NE(row, kui::Rect{});
    tk.click_at(row.x + row.w / 2, row.y + row.h / 2, [&] { ui(); });
    frames_n(3);
    EXPECT_NE(text_rect("Set Parameter Bounds"), kui::Rect{}) << "the bounds window's title";
}

TEST_F(Timeline_Panel, NodeHeadersTakeTheirTypesIconAndColour) {
    graph_editor::Node_Type_Styles styles;
    styles.styles[graph::type_id<graph::Node_Constant>()] = {.icon = "modulator", .color = kui::Color_Id::Node_Curve};
    host.node_display = &styles;
    for (const char *name : {"modulator_small", "node_small"}) {
        kui::Icon icon;
        icon.id = name;
        icon.size[0] = icon.size[1] = 8;
        tk.ctx->icons.texture_data[0][name] = icon;
    }
    tk.ctx->lookup.active = true;
    graph::Node_Constant *n = shown({0.5});
    (void)n;
    auto *q = make<Node_Quad>();
    ASSERT_EQ(graph::add_parameter_automation(&q->node, 0), graph::Error::None);
    frames_n(2);
    std::vector<std::string> icons;
    for (const kui::Lookup_Item &item : tk.ctx->lookup.items)
        if (item.type == kui::Lookup_Item_Type::Icon && (item.str == "modulator_small" || item.str == "node_small"))
            icons.push_back(item.str);
    // The constant's header shows its type's icon; the quad, with no entry, the generic one.
    EXPECT_EQ(icons, (std::vector<std::string>{"modulator_small", "node_small"}));
    auto rgba = [](kui::Color c) { return std::array<int, 4>{c.r, c.g, c.b, c.a}; };
    EXPECT_EQ(rgba(node_type_color(tk.ctx, &styles, &n->node)), rgba(tk.ctx->style.color(kui::Color_Id::Node_Curve)));
    EXPECT_EQ(rgba(node_type_color(tk.ctx, &styles, &q->node)), rgba(tk.ctx->style.color(kui::Color_Id::Text)));
    EXPECT_EQ(rgba(node_type_color(tk.ctx, nullptr, &q->node)), rgba(tk.ctx->style.color(kui::Color_Id::Dynamic_Accent)));
}

TEST_F(Timeline_Panel, DraggingANodeHeaderReordersTheGraphsNodes) {
    graph::Node_Constant *a = shown({0.5});
    auto *hidden = make<Node_Quad>();  // no automation: no row, but still an element
    graph::Node_Constant *b = shown({1.0});
    b->node.label = "Second";
    a->node.label = "First";
    tk.ctx->lookup.active = true;
    frames_n(2);
    const kui::Rect first = text_rect("First"), second = text_rect("Second");
    ASSERT_GT(second.y, first.y);
    // Drop the second node's header on the upper half of the first's.
    drag(second.x + 4, second.y + second.h / 2, first.x + 4, first.y);
    ASSERT_EQ(ctx->nodes.size(), 3u);
    EXPECT_EQ(ctx->nodes[0], &b->node);
    EXPECT_EQ(ctx->nodes[1], &a->node);
    EXPECT_EQ(ctx->nodes[2], &hidden->node);
    frames_n(2);
    EXPECT_LT(text_rect("Second").y, text_rect("First").y);
    // A click on a header moves nothing.
    const kui::Rect top = text_rect("Second");
    tk.click_at(top.x + 4, top.y + top.h / 2, [&] { ui(); });
    EXPECT_EQ(ctx->nodes[0], &b->node);
}

TEST_F(Timeline_Panel, DraggingSelectedKeysMovesThemSnappedAndNeverBelowZero) {
    graph::Node_Constant *n = shown({0.5, 1.0});
    const int y = strip_y(&n->node, C_Single, 0);
    // Select both, then drag the second right by 0.5 s: both move, on whole frames.
    tk.click_at(x_of(0.5), y, [&] { ui(); });
    mods({Modifier_Key::Ctrl});
    tk.click_at(x_of(1.0), y, [&] { ui(); });
    tk.release_keys();
    drag(x_of(1.0), y, x_of(1.5), y);
    // The mouse's way up to the drag threshold does not count.
    std::vector<f64> t = times_of(&n->node);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_GT(t[0], 0.75);
    EXPECT_LE(t[0], 1.0 + 1e-9);
    EXPECT_NEAR(t[0] * 24, std::round(t[0] * 24), 1e-9);
    EXPECT_NEAR(t[1] - t[0], 0.5, 1e-9);  // the keys keep their spacing
    // Far to the left: the earliest stops at 0 and the other keeps its distance.
    drag(x_of(t[1]), y, panel->lane_area.x + 2, y, 10);
    t = times_of(&n->node);
    EXPECT_NEAR(t[0], 0.0, 1e-9);
    EXPECT_NEAR(t[1], 0.5, 1e-9);
}

TEST_F(Timeline_Panel, DragTakenInFewSlowFramesMovesKeysAsFarAsQuickFrames) {
    // One key dragged right by the same way again and again: a move a frame, then the moves
    // grouped into fewer, slower frames; each drag moves the key as far as the first did.
    for (const bool snapped : {true, false}) {
        SCOPED_TRACE(snapped ? "snapped" : "free");
        snap = snapped;
        graph::Node_Constant *n = shown({1.0});
        const int y = strip_y(&n->node, C_Single, 0);
        tk.click_at(x_of(1.0), y, [&] { ui(); });
        f64 way = 0;
        for (const int moves_per_frame : {1, 2, 6}) {
            SCOPED_TRACE(moves_per_frame);
            const f64 before = times_of(&n->node).at(0);
            const int x = x_of(before) + 1;
            drag(x, y, x + 70, y, 6, moves_per_frame);
            const f64 moved = times_of(&n->node).at(0) - before;
            if (moves_per_frame == 1) way = moved;
            EXPECT_GT(moved, 0.3);
            EXPECT_NEAR(moved, way, 1e-9);
        }
    }
}

TEST_F(Timeline_Panel, ShiftAltDragScalesAboutTheEarliestKey) {
    graph::Node_Constant *n = shown({1.0, 2.0});
    snap = false;
    frame();
    const int y = strip_y(&n->node, C_Single, 0);
    tk.click_at(x_of(1.0), y, [&] { ui(); });
    mods({Modifier_Key::Ctrl});
    tk.click_at(x_of(2.0), y, [&] { ui(); });
    mods({Modifier_Key::Shift, Modifier_Key::Alt});
    drag(x_of(2.0), y, x_of(2.0) + 140, y, 7);
    tk.release_keys();
    const std::vector<f64> t = times_of(&n->node);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NEAR(t[0], 1.0, 1e-9);  // the pivot stays
    EXPECT_GT(t[1], 2.5);          // the other is pushed out, further than a plain move would
}

TEST_F(Timeline_Panel, EditingTheValueWhileStoppedKeysItAtThePlayHead) {
    graph::Node_Constant *n = automated_constant(C_Single);
    lane(&n->node, C_Single, 0).visible = true;
    frames_n(2);
    const Visible_Lane *v = visible(&n->node, C_Single, 0);
    ASSERT_NE(v, nullptr);
    // The value cell: 80 px left of the two 20 px toggle cells at the tree column's end.
    const int vx = panel->lane_area.x - 40 - 40, vy = v->row.y + v->row.h / 2;
    // A relative drag on the slider edits the value.
    auto nudge_value = [&](int dx) { drag(vx, vy, vx + dx, vy); };
    now = 1.0;
    nudge_value(30);
    ASSERT_EQ(lane(&n->node, C_Single, 0).keys.size(), 1u);
    EXPECT_DOUBLE_EQ(lane(&n->node, C_Single, 0).keys[0]->position, 1.0);
    // Within the snap window of that key the key is updated, not added.
    now = 1.0 + 1.0 / 240;
    nudge_value(-20);
    ASSERT_EQ(lane(&n->node, C_Single, 0).keys.size(), 1u);
    f64 value = 0;
    ASSERT_EQ(graph::get_component_as_normalized_f64(&n->node, C_Single, 0, &value), graph::Error::None);
    EXPECT_DOUBLE_EQ(lane(&n->node, C_Single, 0).keys[0]->value, value);
    // While playing an edit changes only the live value; with auto-key off too.
    playing = true;
    now = 3.0;
    nudge_value(25);
    EXPECT_EQ(lane(&n->node, C_Single, 0).keys.size(), 1u);
    playing = false, autokey = false;
    nudge_value(25);
    EXPECT_EQ(lane(&n->node, C_Single, 0).keys.size(), 1u);
    // Recording keys whatever the rest.
    bool recording = true;
    host.recording = &recording;
    playing = true;
    nudge_value(-25);
    ASSERT_EQ(lane(&n->node, C_Single, 0).keys.size(), 2u);
    EXPECT_DOUBLE_EQ(lane(&n->node, C_Single, 0).keys[1]->position, 3.0);
}

TEST(Key_Popup, SnapAlignAndEnumerationEntries) {
    curve::Key_Array keys;
    std::vector<curve::Key *> all;  // 0.02 s, 0.03 s, 1/120 s
    for (f64 t : {0.02, 0.03, 1.0 / 120}) all.push_back(curve::add_key_to_array(&keys, t, t * 10, false));
    snap_keys_to_frames(all, 0);  // no frame length: nothing moves
    EXPECT_EQ(all[0]->position, 0.02);
    snap_keys_to_frames(all, 1.0 / 60);
    EXPECT_NEAR(all[0]->position, 1.0 / 60, 1e-12);
    EXPECT_NEAR(all[1]->position, 2.0 / 60, 1e-12);
    EXPECT_NEAR(all[2]->position, 1.0 / 60, 1e-12);  // halfway goes up
    all[1]->value = std::numeric_limits<f64>::quiet_NaN();
    align_keys(all, Key_Align::Top);
    EXPECT_DOUBLE_EQ(all[0]->value, 0.2);  // the NaN never wins
    EXPECT_DOUBLE_EQ(all[2]->value, 0.2);
    align_keys(all, Key_Align::Right);
    for (const curve::Key *k : all) EXPECT_NEAR(k->position, 2.0 / 60, 1e-12);
    curve::delete_keys_array(&keys);
    // Four entries: values in (0.75, 1] name the first, [0, 0.25] the last; entry 1 is stored as 0.625.
    struct Case {
        f64 value;
        i64 want;
    };
    const Case cases[] = {{1.0, 0}, {0.76, 0}, {0.75, 1}, {0.625, 1}, {0.25, 3}, {0.0, 3}, {-5, 3}, {7, 0}};
    for (const Case &c : cases) EXPECT_EQ(enum_index_of_value(c.value, 4), c.want) << c.value;
}

TEST(Timeline_Pixels, ComputedCoordinatesConvertWithoutOverflow) {
    struct Case {
        f64 in;
        i32 want;
    };
    const Case cases[] = {{12.7, 12},  {-12.7, -12}, {1e300, 1000000000}, {-1e300, -1000000000},
                          {std::numeric_limits<f64>::quiet_NaN(), 0}, {std::numeric_limits<f64>::infinity(), 1000000000}};
    for (const Case &c : cases) EXPECT_EQ(to_pixel(c.in), c.want) << c.in;
}

TEST_F(Timeline_Panel, AViewZoomedFarInDrawsAndEditsWithoutOverflow) {
    graph::Node_Constant *n = shown({0.5, 1e6});
    for (bool curves : {false, true}) {
        panel->curve_editor = curves;
        panel->pixels_per_second = 1e12;
        panel->curve_scale = 1e12;
        panel->scroll_x = 1e15;
        frames_n(2);
        EXPECT_EQ(lane(&n->node, C_Single, 0).keys.size(), 2u);
    }
}

TEST_F(Timeline_Panel, CutCopyPasteAndDeleteThroughTheClipboard) {
    graph::Node_Constant *n = shown({0.5, 1.0});
    const int y = strip_y(&n->node, C_Single, 0);
    tk.click_at(x_of(0.5), y, [&] { ui(); });  // the press also makes the timeline the active panel
    mods({Modifier_Key::Ctrl});
    tk.click_at(x_of(1.0), y, [&] { ui(); });
    tk.release_keys();
    kui::perform_shortcut(tk.ctx, "copy");
    frame();
    EXPECT_EQ(kui::get_clipboard_type(tk.ctx->io), kui::clipboard_type::copied_keys);
    // Paste with the mouse at 2 s: the earliest copied key lands there, the pasted keys are selected.
    tk.move(x_of(2.0), y);
    frames_n(2);
    kui::perform_shortcut(tk.ctx, "paste");
    frames_n(2);
    std::vector<f64> t = times_of(&n->node);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_NEAR(t[2], time_of(x_of(2.0)), 1e-9);
    EXPECT_NEAR(t[3] - t[2], 0.5, 1e-9);
    const auto &keys = lane(&n->node, C_Single, 0).keys;
    EXPECT_FALSE(selected(keys[0].get()));
    EXPECT_TRUE(selected(keys[2].get()) && selected(keys[3].get()));
    // Cut removes the pasted keys and leaves the clipboard holding them.
    kui::perform_shortcut(tk.ctx, "cut");
    frame();
    EXPECT_EQ(times_of(&n->node), (std::vector<f64>{0.5, 1.0}));
    EXPECT_EQ(decode_copied_keys(kui::get_clipboard(tk.ctx->io).bytes).size(), 2u);
    tk.click_at(x_of(0.5), y, [&] { ui(); });
    kui::perform_shortcut(tk.ctx, "delete");
    frame();
    EXPECT_EQ(times_of(&n->node), (std::vector<f64>{1.0}));
}

TEST_F(Timeline_Panel, ScrubbingTheRulerMovesTimePausesAndResumesPlayback) {
    shown({0.5});
    for (bool was_playing : {true, false}) {
        SCOPED_TRACE(was_playing);
        playing = was_playing;
        const int ruler_y = 52;  // the ruler row above the lane area
        const int x0 = x_of(1.0);
        tk.move(x0, ruler_y);
        frames_n(2);
        tk.button(kui::Mouse_Button::Left, true);
        frames_n(2);
        EXPECT_FALSE(playing);
        EXPECT_NEAR(now, std::round(time_of(x0) * 24) / 24, 1e-9);
        // Left of the area the time stops at 0.
        tk.move(panel->lane_area.x - 50, ruler_y);
        frames_n(2);
        EXPECT_EQ(now, 0);
        tk.move(x_of(0.75), ruler_y);
        frame();
        tk.button(kui::Mouse_Button::Left, false);
        frame();
        EXPECT_EQ(playing, was_playing);
        EXPECT_NEAR(now, 0.75, 1.0 / 48 + 1e-9);
    }
}

TEST_F(Timeline_Panel, LoopBandStartDraggedPastTheEndSwapsEdges) {
    shown({0.5});
    const int y = 60;  // the band along the ruler's lower edge
    drag(x_of(1.0), y, x_of(2.5), y);
    EXPECT_NEAR(loop_region[0], 2.0, 1e-9);
    EXPECT_NEAR(loop_region[1], time_of(x_of(2.5)) - 0.0, 2.0 / 140);
    EXPECT_LE(loop_region[0], loop_region[1]);
}

TEST_F(Timeline_Panel, ClipRangeBarMovesStopsAtZeroShrinksToFourFramesAndRoundsOnRelease) {
    graph::Node_Constant *n = make<graph::Node_Constant>();  // no automation: the range alone gives it rows
    f64 first = 24, count = 48, stride = 0.5;  // 1 s to 3 s at 24 frames per second
    std::unordered_map<graph::Node *, Clip_Range> ranges;
    host.clip_ranges = &ranges;
    auto frame_with_range = [&] {
        ranges[&n->node] = Clip_Range{.first_frame = &first, .frame_count = &count, .stride = &stride};
        frame();
        return ranges[&n->node].changed;
    };
    EXPECT_TRUE(frame_with_range());  // the stride is raised to 1 and reported
    EXPECT_EQ(stride, 1);
    EXPECT_FALSE(frame_with_range());
    // The panel's content starts Content_Padding_Y down; the node's header, then its Duration row.
    const kui::Style &st = tk.ctx->style;
    const int y = panel->lane_area.y + st.size(kui::Size_Id::Content_Padding_Y) + st.size(kui::Size_Id::Height) + 11;
    auto drag_range = [&](int x0, int x1) {
        tk.move(x0, y);
        frame_with_range();
        frame_with_range();
        tk.button(kui::Mouse_Button::Left, true);
        frame_with_range();
        for (int i = 1; i <= 6; i++) {
            tk.move(x0 + (x1 - x0) * i / 6, y);
            frame_with_range();
        }
        tk.button(kui::Mouse_Button::Left, false);
        frame_with_range();
    };
    // The body far left: the range stops at 0 and keeps its length.
    drag_range(x_of(2.0), panel->lane_area.x - 300);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 48);
    // The right edge (now at 2 s) far left: four frames at the least, whole on the release.
    drag_range(x_of(2.0) - 2, x_of(0.0));
    EXPECT_EQ(count, 4);
    // Without snapping, a drag leaves fractions until the release rounds them.
    snap = false;
    tk.move(x_of(0.05), y);
    frame_with_range();
    frame_with_range();
    tk.button(kui::Mouse_Button::Left, true);
    frame_with_range();
    tk.move(x_of(0.05) + 17, y);
    frame_with_range();
    frame_with_range();
    EXPECT_NE(first, std::round(first));
    tk.button(kui::Mouse_Button::Left, false);
    frame_with_range();
    EXPECT_EQ(first, std::round(first));
    EXPECT_GT(first, 0);
}

// --- the curve view ---

class Timeline_Curve_View : public Timeline_Panel {
protected:
    Curve_Canvas canvas() const {
        return curve_canvas(panel->lane_area, tk.ctx->style.size(kui::Size_Id::Height), panel->curve_offset,
                            panel->curve_scale);
    }
    kui::Rect square(const curve::Key *k) const {
        return canvas_key_square(canvas(), k->position, k->value, panel->pixels_per_second, panel->scroll_x);
    }
    int cx(const curve::Key *k) const { return square(k).x + square(k).w / 2; }
    int cy(const curve::Key *k) const { return square(k).y + square(k).h / 2; }
    void curve_view_on() {
        frame();
        panel->curve_editor = true;
        frames_n(2);
    }
};

TEST_F(Timeline_Curve_View, VerticalDragMovesTheSelectionTogetherInsideZeroToOne) {
    graph::Node_Constant *n = shown({0.5, 1.0});
    auto &keys = lane(&n->node, C_Single, 0).keys;
    keys[0]->value = 0.5, keys[1]->value = 0.8;
    curve_view_on();
    tk.click_at(cx(keys[0].get()), cy(keys[0].get()), [&] { ui(); });
    mods({Modifier_Key::Ctrl});
    tk.click_at(cx(keys[1].get()), cy(keys[1].get()), [&] { ui(); });
    // Ctrl+Shift moves values only: far up, the higher key stops at 1 and the other keeps its distance.
    mods({Modifier_Key::Ctrl, Modifier_Key::Shift});
    const f64 t0 = keys[0]->position;
    drag(cx(keys[0].get()), cy(keys[0].get()), cx(keys[0].get()), panel->lane_area.y - 400, 10);
    tk.release_keys();
    EXPECT_DOUBLE_EQ(keys[1]->value, 1.0);
    EXPECT_NEAR(keys[0]->value, 0.7, 1e-9);
    EXPECT_EQ(keys[0]->position, t0);
    // Plain: far down, the lower key stops at 0.
    drag(cx(keys[0].get()), cy(keys[0].get()), cx(keys[0].get()), panel->lane_area.y + 2000, 10);
    EXPECT_NEAR(keys[0]->value, 0.0, 1e-9);
    EXPECT_NEAR(keys[1]->value, 0.3, 1e-9);
}

TEST_F(Timeline_Curve_View, VerticalDragTakenInOneSlowFrameMovesAsFarAsQuickFrames) {
    graph::Node_Constant *n = shown({1.0});
    auto &keys = lane(&n->node, C_Single, 0).keys;
    keys[0]->value = 0.9;
    curve_view_on();
    tk.click_at(cx(keys[0].get()), cy(keys[0].get()), [&] { ui(); });
    f64 way = 0;
    for (const int moves_per_frame : {1, 6}) {
        SCOPED_TRACE(moves_per_frame);
        const f64 before = keys[0]->value;
        drag(cx(keys[0].get()), cy(keys[0].get()), cx(keys[0].get()), cy(keys[0].get()) + 60, 6, moves_per_frame);
        const f64 moved = before - keys[0]->value;
        if (moves_per_frame == 1) way = moved;
        EXPECT_GT(moved, 0.05);
        EXPECT_NEAR(moved, way, 1e-9);
    }
}

TEST_F(Timeline_Curve_View, DoubleClickAddsAKeyOnTheNearestCurveOnly) {
    graph::Node_Constant *a = shown({0.5, 2.0}, 0.2);
    graph::Node_Constant *b = automated_constant(C_Unsigned);
    graph::Lane &lb = lane(&b->node, C_Unsigned, 0);
    curve::add_key_to_array(&lb.keys, 0.5, 0.8, false);
    lb.visible = true;
    curve_view_on();
    const Curve_Canvas c = canvas();
    const int x = x_of(1.0);
    auto double_click = [&](int y) {
        tk.move(x, y);
        frames_n(2);
        for (int i = 0; i < 2; i++) {
            tk.button(kui::Mouse_Button::Left, true);
            frame();
            tk.button(kui::Mouse_Button::Left, false);
            frame();
        }
    };
    // Near b's flat curve at 0.8: the key goes to b, on its curve.
    double_click(c.value_top + int((1 - 0.8) * c.height) + 3);
    ASSERT_EQ(lb.keys.size(), 2u);
    EXPECT_EQ(lane(&a->node, C_Single, 0).keys.size(), 2u);
    EXPECT_NEAR(lb.keys[1]->value, 0.8, 1e-9);
    // Half way between the curves, further than the hover distance from both: nothing.
    tk.move(x + 60, c.value_top + int(0.5 * c.height));
    frames_n(3);
    double_click(c.value_top + int(0.5 * c.height));
    EXPECT_EQ(lb.keys.size(), 2u);
    EXPECT_EQ(lane(&a->node, C_Single, 0).keys.size(), 2u);
}

TEST_F(Timeline_Curve_View, WheelZoomsValuesAboutTheMouseAndTimeWithCtrl) {
    shown({0.5, 1.0});
    curve_view_on();
    const Curve_Canvas before = canvas();
    const int y = before.value_top + before.height / 2;
    tk.move(x_of(1.0), y);
    frames_n(2);
    auto wheel = [&](int delta) {
        kui::Mouse_Message m;
        m.kind = kui::Mouse_Message::Kind::Wheel;
        m.pos[0] = tk.ctx->io.mouse_pos[0], m.pos[1] = tk.ctx->io.mouse_pos[1];
        m.wheel_delta = delta;
        m.time = tk.time;
        kui::apply_mouse_message(tk.ctx->io, m);
        frame();
    };
    // Three notches are 120 pixels at scale 1: values zoom by 1.3, time by 1.4.
    wheel(360);
    EXPECT_NEAR(panel->curve_scale, 1.3, 1e-9);
    EXPECT_NEAR(panel->pixels_per_second, 140 * 1.4, 1e-9);
    // The value under the mouse stays put (to a pixel).
    EXPECT_NEAR(canvas_mouse_value(canvas(), y), canvas_mouse_value(before, y), 1.0 / before.height);
    mods({Modifier_Key::Ctrl});
    wheel(-180);
    tk.release_keys();
    EXPECT_NEAR(panel->curve_scale, 1.3, 1e-9);  // Ctrl zooms time alone
    EXPECT_NEAR(panel->pixels_per_second, 140 * 1.4 * 0.8, 1e-9);
}

TEST(Curve_View_Sampling, SamplesSpanTheCanvasWhateverTheZoom) {
    curve::Key_Array keys;
    curve::add_key_to_array(&keys, 1.0, 0.0, false);
    curve::add_key_to_array(&keys, 2.0, 1.0, false);
    const Curve_Canvas c = curve_canvas({100, 0, 600, 300}, 20, 0, 1);
    usize counts[3] = {};
    const f64 zooms[] = {140, 14000, 1.4e6};
    for (int z = 0; z < 3; z++) {
        std::vector<Curve_Sample_Run> runs = sample_lane_curve(keys, curve::Key_Loop_Mode::None, c, zooms[z], 100, 3);
        for (const Curve_Sample_Run &r : runs) counts[z] += r.points.size();
    }
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_EQ(counts[0], counts[2]);
    // At 140 px/s with time 0 at x = 200: grey before 1 s, the colour from 1 s to 2 s, grey after.
    std::vector<Curve_Sample_Run> runs = sample_lane_curve(keys, curve::Key_Loop_Mode::None, c, 140, -100, 3);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_FALSE(runs[0].inside);
    EXPECT_TRUE(runs[1].inside);
    EXPECT_FALSE(runs[2].inside);
    EXPECT_GE(runs[1].points.front().x, 340.f);
    EXPECT_LE(runs[1].points.back().x, 480.f);
    EXPECT_GT(runs[1].points.back().x, 476.f);
    curve::delete_keys_array(&keys);
}

}  // namespace
}  // namespace timeline_test
