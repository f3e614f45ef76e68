// The editor driven by scripted input on the "null" renderer with the real fonts and the
// product's node types: links dragged between pins, a refused link with its message, the
// rubber band, selection drags, wheel zoom, link deletion and files dropped on the canvas.
#include "editor_scene.h"

#include "fumoraxy2/project/project.h"
#include "fumoraxy2/serialize/serialize.h"

namespace graph_editor_test {
namespace {

using namespace nodes;
namespace gg = graph_editor;

TEST_F(Editor_Test, FirstFrameCentresTheViewOnTheNodes) {
    graph::Node *a = relay({0, 0}), *b = relay({400, 300});
    frames(3);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->zoom, 1.0);
    const kui::Rect ra = rect(a), rb = rect(b), c = state->canvas_rect;
    const int mx = ((ra.x + ra.w / 2) + (rb.x + rb.w / 2)) / 2, my = ((ra.y + ra.h / 2) + (rb.y + rb.h / 2)) / 2;
    EXPECT_NEAR(mx, c.x + c.w / 2, 1);
    EXPECT_NEAR(my, c.y + c.h / 2, 1);
}

// A new project's view: the nodes' bounding box in the middle of the canvas, zoomed out only as
// far as the whole box needs (never in, never past the wheel's smallest zoom). The fit is asked
// for before the editor's first frame, whose own centring (on the mean of the node centres) must
// not win, or later at a zoom the wheel made.
TEST_F(Editor_Test, AFitShowsEveryNodeWholeInTheMiddle) {
    enum class Zoom { Kept, Out, Smallest };
    struct Case {
        const char *name;
        std::vector<std::array<f64, 2>> places;
        f64 wheel;  // a wheel step before the fit is asked for; 0: the fit comes with the first frame
        Zoom zoom;
    };
    const Case cases[] = {
        // Off-centre in the box: the box's middle is not the mean of the node centres.
        {"fits", {{0, 0}, {500, 0}, {60, 380}, {20, 420}}, 0, Zoom::Kept},
        {"wider and taller than the canvas", {{0, 0}, {2600, 0}, {0, 1700}, {2600, 1700}, {300, 200}}, 0, Zoom::Out},
        {"wider only", {{0, 0}, {1800, 100}, {200, 60}}, 0, Zoom::Out},
        {"beyond the smallest zoom", {{0, 0}, {30000, 0}, {200, 300}}, 0, Zoom::Smallest},
        {"fits at a zoom of the wheel", {{0, 0}, {300, 200}, {40, 260}}, -150, Zoom::Kept},
        {"too large at a zoom of the wheel", {{0, 0}, {3000, 2000}, {100, 100}}, -150, Zoom::Out},
    };
    core::u64 id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A graph of its own id for each case: a fresh editor state, whose first frame centres.
        graph::delete_context(ctx, true);
        ctx = root_context() = graph::new_context(&registry);
        ctx->id = ++id;
        std::vector<graph::Node *> made;
        for (const auto &p : c.places) made.push_back(relay(p));
        fit_view = c.wheel == 0;
        f64 asked_at = 1.0;
        if (c.wheel != 0) {
            frames(3);
            const kui::Rect canvas = state->canvas_rect;
            scene.t.move(canvas.x + canvas.w / 2, canvas.y + canvas.h / 2);
            frames(1);
            scene.t.ctx->io.scroll_delta[1] = c.wheel;
            frames(2);
            asked_at = state->zoom;
            ASSERT_LT(asked_at, 1.0);
            fit_view = true;
        }
        frames(6);
        ASSERT_NE(state, nullptr);
        EXPECT_FALSE(fit_view) << "the request was not taken";
        switch (c.zoom) {
        case Zoom::Kept: EXPECT_EQ(state->zoom, asked_at); break;
        case Zoom::Out:
            EXPECT_LT(state->zoom, asked_at);
            EXPECT_GT(state->zoom, gg::min_zoom);
            break;
        case Zoom::Smallest: EXPECT_EQ(state->zoom, gg::min_zoom); break;
        }
        const kui::Rect canvas = state->canvas_rect;
        kui::Rect box = rect(made[0]);
        for (graph::Node *n : made) {
            const kui::Rect r = rect(n);
            const i32 x1 = std::max(box.x + box.w, r.x + r.w), y1 = std::max(box.y + box.h, r.y + r.h);
            box.x = std::min(box.x, r.x), box.y = std::min(box.y, r.y);
            box.w = x1 - box.x, box.h = y1 - box.y;
            if (c.zoom != Zoom::Smallest) {
                EXPECT_TRUE(canvas.contains(r.x, r.y) && canvas.contains(r.x + r.w - 1, r.y + r.h - 1))
                    << r.x << "," << r.y << " " << r.w << "x" << r.h << " outside " << canvas.x << "," << canvas.y
                    << " " << canvas.w << "x" << canvas.h;
            }
        }
        EXPECT_NEAR(box.x + box.w / 2, canvas.x + canvas.w / 2, 2);
        EXPECT_NEAR(box.y + box.h / 2, canvas.y + canvas.h / 2, 2);
    }
}

TEST_F(Editor_Test, DraggingFromAnOutputOntoAnInputLinksThem) {
    graph::Node *look = add<Node_Camera_Utility_Look_At>({0, 0}), *cam = add<Node_Camera>({300, 0});
    frames(3);
    const core::i32 z = look->z_index;
    graph::Output_Pin *from = output(look, "Camera Control");
    graph::Input_Pin *to = input(cam, "Control");
    press_and_move(pin_point(from), pin_point(to));
    EXPECT_EQ(state->drag_output, from);
    EXPECT_EQ(state->target_input, to);
    scene.t.release();
    frames(2);
    EXPECT_EQ(from->links, (std::vector<graph::Pin *>{to}));
    EXPECT_EQ(state->drag_output, nullptr);
    EXPECT_EQ(look->z_index, z);  // a press on a pin does not raise its node
}

// A drag from a pin, the mouse coming from outside the editor and resting on the pin for one
// slow frame or for long enough that the pin's tooltip opens, drags a link and leaves the node
// where it is: the press in the first frame over the node went to the node, which comes before
// its pins, and moved it.
TEST_F(Editor_Test, APressOnAPinAfterAnyRestDragsALink) {
    graph::Node *look = add<Node_Camera_Utility_Look_At>({0, 0}), *cam = add<Node_Camera>({300, 0});
    frames(3);
    graph::Output_Pin *from = output(look, "Camera Control");
    graph::Input_Pin *to = input(cam, "Control");
    ASSERT_FALSE(from->info->description.empty());
    bool tooltip_seen = false;
    for (int rest_frames = 1; rest_frames <= 8; ++rest_frames) {
        SCOPED_TRACE(testing::Message() << rest_frames << " frames of 0.3 s");
        graph::unlink_pin(graph::Any_Pin_Ptr(from));
        const std::array<double, 2> pos{look->pos[0], look->pos[1]};
        const auto a = pin_point(from), b = pin_point(to);
        // From outside the editor, as from a menu just closed or another window.
        scene.t.move(-50, -50);
        scene.frame(0.3);
        scene.t.move(a[0], a[1]);
        for (int i = 0; i < rest_frames; ++i) {
            scene.frame(0.3);
            tooltip_seen |= state->shown_tooltip.text == from->info->description;
        }
        scene.t.button(kui::Mouse_Button::Left, true);
        scene.frame(0.3);
        for (int k = 1; k <= 4; k++) {
            scene.t.move(a[0] + (b[0] - a[0]) * k / 4, a[1] + (b[1] - a[1]) * k / 4);
            scene.frame(0.3);
        }
        EXPECT_EQ(state->drag_output, from);
        scene.t.release();
        frames(2);
        EXPECT_EQ(from->links, (std::vector<graph::Pin *>{to}));
        EXPECT_EQ(look->pos[0], pos[0]);
        EXPECT_EQ(look->pos[1], pos[1]);
        frames(30);  // past the double-click time
    }
    EXPECT_TRUE(tooltip_seen) << "no rest opened the pin's tooltip";
}

TEST_F(Editor_Test, ARefusedLinkShowsItsMessageAndMakesNothing) {
    graph::Node *light = add<Node_Light_Point>({0, 0}), *cam = add<Node_Camera>({300, 0});
    frames(3);
    graph::Input_Pin *to = input(cam, "Control");
    press_and_move(pin_point(output(light, "Light")), pin_point(to));
    frames(1);
    EXPECT_EQ(state->target_input, to);
    EXPECT_TRUE(tooltip_shows("Node is not compatible with input pin"));
    scene.t.release();
    frames(2);
    EXPECT_TRUE(to->links.empty());
    EXPECT_TRUE(output(light, "Light")->links.empty());
}

TEST_F(Editor_Test, DraggingFromAnInputWorksTheOtherWayRound) {
    graph::Node *a = relay({0, 0}), *b = relay({300, 0});
    frames(3);
    press_and_move(pin_point(input(b, "In")), pin_point(output(a, "Out")));
    scene.t.release();
    frames(2);
    EXPECT_EQ(input(b, "In")->links, (std::vector<graph::Pin *>{output(a, "Out")}));
}

// While a link is dragged every pin in view is dimmed or not by the check the frame answers
// from the dragged node's reach; it must dim exactly what the plain check refuses, over a
// graph that holds a loop read from a file, and find the reach again after the graph changes.
TEST_F(Editor_Test, ADraggedLinkDimsWhatThePlainCheckRefuses) {
    graph::Node *a = relay({0, 0}), *b = relay({250, 0}), *c = relay({500, 0});
    graph::Node *d = relay({0, 200}), *e = relay({250, 200});
    graph::link_pin(output(a, "Out"), input(b, "In"));
    graph::link_pin(output(b, "Out"), input(c, "In"));
    graph::link_pin(output(d, "Out"), input(e, "In"));
    graph::link_pin(output(e, "Out"), input(d, "In"));
    graph::link_pin(output(e, "Single out"), input(a, "Single"));
    frames(3);
    auto expect_plain_answers = [&](const char *what) {
        SCOPED_TRACE(what);
        int refused = 0;
        for (graph::Node *n : ctx->nodes) {
            for (graph::Input_Pin *i : n->inputs) {
                if (!state->drag_output) continue;
                const bool plain = !gg::validate_link(&registry, state->drag_output, i, true).ok;
                EXPECT_EQ(gg::is_invalid_link_target(state, graph::Any_Pin_Ptr(i)), plain) << i->info->label;
                refused += plain;
            }
            for (graph::Output_Pin *o : n->outputs) {
                if (!state->drag_input) continue;
                const bool plain = !gg::validate_link(&registry, o, state->drag_input, true).ok;
                EXPECT_EQ(gg::is_invalid_link_target(state, graph::Any_Pin_Ptr(o)), plain) << o->info->label;
                refused += plain;
            }
        }
        EXPECT_GT(refused, 2);
    };
    // From c's output: everything upstream of c, the loop among it, is refused.
    press_and_move(pin_point(output(c, "Out")), {700, 400});
    frames(1);
    ASSERT_EQ(state->drag_output, output(c, "Out"));
    EXPECT_EQ(state->link_reach.node, c);
    expect_plain_answers("from an output");
    // The graph changes between two frames of the drag: the next frame answers for the new one.
    graph::unlink_pin(graph::Any_Pin_Ptr(input(a, "Single")));
    frames(1);
    expect_plain_answers("from an output, the loop cut off");
    scene.t.release();
    frames(2);
    // From b's input: everything downstream of b is refused.
    press_and_move(pin_point(input(b, "In")), {700, 400});
    frames(1);
    ASSERT_EQ(state->drag_input, input(b, "In"));
    EXPECT_EQ(state->link_reach.node, b);
    expect_plain_answers("from an input");
    scene.t.release();
    frames(2);
}

// A left release over a pin selects the pin's node only when the press began on that pin or
// on the pin a link is dragged from; a release that ends some other drag leaves the selection.
TEST_F(Editor_Test, AReleaseOverAPinSelectsItsNodeOnlyAfterAPressOnAPin) {
    graph::Node *a = relay({0, 0}), *b = relay({300, 0});
    frames(3);
    struct Row {
        const char *gesture;
        std::function<std::array<int, 2>()> press_at;
        bool selects_b;
    };
    const std::array<int, 2> outside = {1100, 300};  // beside the editor's window
    const Row rows[] = {
        {"a click on the pin", [&] { return pin_point(input(b, "In")); }, true},
        {"a press outside the editor", [&] { return outside; }, false},
        {"a link dragged from the output", [&] { return pin_point(output(a, "Out")); }, true},
        {"a drag of the other node", [&] { return header_point(a); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.gesture);
        scene.click_at(header_point(a)[0], header_point(a)[1]);
        frames(1);
        ASSERT_TRUE(kui_selection::is_selected(state->selection, graph::Entity_Ptr(a)));
        ASSERT_FALSE(kui_selection::is_selected(state->selection, graph::Entity_Ptr(b)));
        press_and_move(row.press_at(), pin_point(input(b, "In")));
        scene.t.release();
        frames(2);
        EXPECT_EQ(kui_selection::is_selected(state->selection, graph::Entity_Ptr(b)), row.selects_b);
        EXPECT_NE(kui_selection::is_selected(state->selection, graph::Entity_Ptr(a)), row.selects_b);
    }
}

// A right release over a pin opens that pin's menu only when the right press began on it; a
// right drag that starts elsewhere and ends over the pin neither opens the pin menu nor
// points it at the pin.
TEST_F(Editor_Test, ARightReleaseOverAPinOpensItsMenuOnlyAfterARightPressOnIt) {
    graph::Node *a = relay({0, 0}), *b = relay({300, 0});
    graph::link_pin(output(a, "Out"), input(b, "In"));
    frames(3);
    const auto empty_canvas = [&] { return std::array<int, 2>{rect(b).x + 40, rect(b).y - 60}; };
    struct Row {
        const char *gesture;
        std::function<std::array<int, 2>()> press_at;
        bool opens_pin_menu;
    };
    const Row rows[] = {
        {"a right press on the other node", [&] { return header_point(a); }, false},
        {"a right press on another pin", [&] { return pin_point(output(a, "Out")); }, false},
        {"a right press on the empty canvas", [&] { return empty_canvas(); }, false},
        {"a right click on the pin", [&] { return pin_point(input(b, "In")); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.gesture);
        press_and_move(row.press_at(), pin_point(input(b, "In")), kui::Mouse_Button::Right);
        scene.t.button(kui::Mouse_Button::Right, false);
        frames(3);
        EXPECT_EQ(text_shown("Unlink All"), row.opens_pin_menu);
        EXPECT_EQ(state->clicked_pin == input(b, "In"), row.opens_pin_menu);
        // A click on the empty canvas closes whatever opened; the link is still there.
        scene.click_at(empty_canvas()[0], empty_canvas()[1]);
        frames(2);
        ASSERT_FALSE(text_shown("Unlink All"));
        ASSERT_EQ(input(b, "In")->links.size(), 1u);
    }
}

// The inner widgets of a disabled node never keep the hover: over its pin the hovered widget
// is the node itself, while a working node's pin takes the hover.
TEST_F(Editor_Test, APinOfADisabledNodeDoesNotStayHovered) {
    graph::Node *working = relay({0, 0}), *disabled = relay({0, 300});
    disabled->disabled = true;
    frames(3);
    for (graph::Node *n : {working, disabled}) {
        SCOPED_TRACE(n->disabled ? "disabled" : "working");
        const kui::Rect r = rect(n);
        scene.t.move(r.x + r.w / 2, r.y + r.h - 4);  // the body, away from the pins
        frames(2);
        const core::u64 node_hover = scene.t.ctx->hover_id;
        ASSERT_NE(node_hover, 0u);
        const std::array<int, 2> p = pin_point(input(n, "In"));
        scene.t.move(p[0], p[1]);
        frames(2);
        EXPECT_EQ(scene.t.ctx->hover_id == node_hover, n->disabled);
        EXPECT_NE(scene.t.ctx->hover_id, 0u);
    }
}

TEST_F(Editor_Test, RubberBandSelectsWhatItCoversAndCtrlTogglesIt) {
    graph::Node *a = relay({0, 0}), *b = relay({300, 0}), *c = relay({0, 300});
    frames(3);
    const kui::Rect ra = rect(a), rb = rect(b);
    // From empty canvas above-left of A to a point inside B.
    drag({ra.x - 10, ra.y - 10}, {rb.x + 5, rb.y + 5});
    EXPECT_EQ(gg::get_selected_items_of_type(state).nodes.size(), 2u);
    EXPECT_TRUE(kui_selection::is_selected(state->selection, graph::Entity_Ptr(a)));
    EXPECT_TRUE(kui_selection::is_selected(state->selection, graph::Entity_Ptr(b)));
    EXPECT_FALSE(kui_selection::is_selected(state->selection, graph::Entity_Ptr(c)));
    EXPECT_EQ(selected_ids.size(), 2u);
    // With Ctrl, a band over A and C toggles both.
    const kui::Rect rc = rect(c);
    drag({rc.x - 10, ra.y - 10}, {rc.x + 5, rc.y + 5}, kui::modifier_set({kui::Modifier_Key::Ctrl}));
    EXPECT_FALSE(kui_selection::is_selected(state->selection, graph::Entity_Ptr(a)));
    EXPECT_TRUE(kui_selection::is_selected(state->selection, graph::Entity_Ptr(b)));
    EXPECT_TRUE(kui_selection::is_selected(state->selection, graph::Entity_Ptr(c)));
}

TEST_F(Editor_Test, ClickSelectsRaisesAndDragMovesTheWholeSelection) {
    graph::Node *a = relay({0, 0}), *b = relay({300, 0});
    frames(3);
    scene.click_at(header_point(a)[0], header_point(a)[1]);
    EXPECT_TRUE(kui_selection::is_selected(state->selection, graph::Entity_Ptr(a)));
    EXPECT_EQ(ctx->active_node_id, a->id);
    EXPECT_GT(a->z_index, b->z_index);
    frames(1);
    // Ctrl-click adds B; a plain drag of A then moves both by the mouse travel.
    scene.t.ctx->io.modifiers = kui::modifier_set({kui::Modifier_Key::Ctrl});
    scene.click_at(header_point(b)[0], header_point(b)[1]);
    scene.t.ctx->io.modifiers = {};
    frames(1);
    ASSERT_EQ(gg::get_selected_items_of_type(state).nodes.size(), 2u);
    const std::array<f64, 2> pa = a->pos, pb = b->pos;
    const auto h = header_point(a);
    press_and_move(h, {h[0] + 40, h[1] + 20});
    scene.t.release();
    frames(1);
    EXPECT_EQ(gg::get_selected_items_of_type(state).nodes.size(), 2u);
    // The first steps within the drag threshold are not moves.
    EXPECT_GT(a->pos[0], pa[0]);
    EXPECT_EQ(a->pos[0] - pa[0], b->pos[0] - pb[0]);
    EXPECT_EQ(a->pos[1] - pa[1], b->pos[1] - pb[1]);
    EXPECT_LE(a->pos[0] - pa[0], 40);
}

// A press on a node's title selects the node however long the mouse rested there first, and
// when its release comes in the same frame. A rest of half a second opens the node's description
// tooltip, which must not take the mouse: one that opened over the title (as every tooltip does
// for its first sized frame, placed by its size of the frame before) took the hover from the
// node and swallowed a press in the next frame, so the press comes after every count of slow
// frames over a few tooltip openings.
TEST_F(Editor_Test, AClickOnATitleSelectsTheNodeAfterAnyRestAndWithinOneFrame) {
    struct Case {
        double rest_frame_seconds;
        int rest_frames;
        bool release_in_the_press_frame;
    };
    std::vector<Case> cases;
    for (bool one_frame : {false, true}) {
        cases.push_back({1.0 / 60, 2, one_frame});
        for (int n = 2; n <= 8; ++n) cases.push_back({0.3, n, one_frame});
    }
    graph::Node *cam = add<Node_Camera>({0, 0}), *other = relay({300, 0});
    ASSERT_FALSE(cam->info->description.empty());
    frames(3);
    bool tooltip_seen = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rest_frames << " frames of " << c.rest_frame_seconds << " s, "
                                        << (c.release_in_the_press_frame ? "press and release in one frame" : "apart"));
        scene.click_at(header_point(other)[0], header_point(other)[1]);
        frames(1);
        ASSERT_EQ(ctx->active_node_id, other->id);
        const auto h = header_point(cam);
        scene.t.move(h[0], h[1]);
        for (int i = 0; i < c.rest_frames; ++i) {
            scene.frame(c.rest_frame_seconds);
            for (auto &[id, w] : scene.t.ctx->window_state)
                tooltip_seen |= w->z_index == kui::tooltip_z_index && w->open &&
                                w->last_update_frame == scene.t.ctx->current_frame;
        }
        scene.t.button(kui::Mouse_Button::Left, true);
        if (c.release_in_the_press_frame) scene.t.release();
        frames(1);
        if (!c.release_in_the_press_frame) {
            scene.t.release();
            frames(1);
        }
        EXPECT_TRUE(kui_selection::is_selected(state->selection, graph::Entity_Ptr(cam)));
        EXPECT_FALSE(kui_selection::is_selected(state->selection, graph::Entity_Ptr(other)));
        EXPECT_EQ(ctx->active_node_id, cam->id);
        EXPECT_EQ(state->rename_node, nullptr) << "a single click renamed the node";
        frames(30);  // past the double-click time
    }
    EXPECT_TRUE(tooltip_seen) << "no rest opened the description tooltip";
}

TEST_F(Editor_Test, WheelZoomKeepsTheNodeUnderTheMouse) {
    graph::Node *a = relay({0, 0});
    frames(3);
    const kui::Rect before = rect(a);
    const int mx = before.x + 10, my = before.y + 10;
    scene.t.move(mx, my);
    frames(1);
    scene.t.ctx->io.scroll_delta[1] = 300;
    frames(2);
    EXPECT_EQ(state->zoom, 2.0);
    const kui::Rect after = rect(a);
    // The graph point under the mouse stays within the content padding of it.
    const f64 gx = (mx - before.x) / 1.0, gy = (my - before.y) / 1.0;
    EXPECT_NEAR(after.x + gx * 2, mx, 2 * scene.t.ctx->style.size(kui::Size_Id::Content_Padding_X) + 2);
    EXPECT_NEAR(after.y + gy * 2, my, 2 * scene.t.ctx->style.size(kui::Size_Id::Content_Padding_Y) + 2);
    scene.t.ctx->io.scroll_delta[1] = -3000;
    frames(1);
    EXPECT_EQ(state->zoom, 0.25);
}

// A fan-in of tens of thousands of links (a large project's) would fill the frame's draw list on
// its own: the links leave the rest of the frame its room, so that what the window draws after
// the editor (a palette, a dialog, the other panels) is kept, not dropped.
TEST_F(Editor_Test, AFanInOfManyLinksLeavesTheRestOfTheFrameItsRoom) {
    graph::Node *sink = relay({0, 0});
    for (int i = 0; i < 20000; i++) graph::link_pin(output(relay({-800, 40.0 * i}), "Out"), input(sink, "In"));
    int frames_seen = 0, kept = 0;
    after_frame = [&] {
        const kui_renderer::Draw_List *list = scene.t.ctx->renderer.draw_list;
        ASSERT_NE(list, nullptr);
        const core::i64 before = list->primitive_size;
        kui::draw_rect(scene.t.ctx, {0, 0, 40, 40}, {200, 40, 40, 255});
        frames_seen++;
        if (list->primitive_size > before) kept++;
    };
    frames(3);
    EXPECT_EQ(frames_seen, 3);
    EXPECT_EQ(kept, 3) << "what was drawn after the editor was dropped";
}

// A new project's first view of a large graph fits every node, so every link is in view, each a
// few pixels long: each one is drawn (a short curve takes the few segments its length needs, not
// a long one's), and the links still leave the frame its room.
TEST_F(Editor_Test, AFittedViewOfAThousandNodesDrawsEveryLink) {
    std::vector<graph::Node *> nodes;
    for (int c = 0; c < 40; c++)
        for (int r = 0; r < 25; r++) nodes.push_back(relay({c * 90.0, r * 80.0}));
    usize links = 0;
    for (int c = 0; c + 1 < 40; c++)
        for (int r = 0; r < 25; r++) {
            graph::Output_Pin *from = output(nodes[usize(c * 25 + r)], "Out");
            graph::link_pin(from, input(nodes[usize((c + 1) * 25 + r)], "In"));
            graph::link_pin(from, input(nodes[usize((c + 1) * 25 + (r + 1) % 25)], "In"));
            links += 2;
        }
    fit_view = true;
    usize curves = 0;
    after_frame = [&] {
        curves = 0;
        for (const std::vector<float> &w : kui_test::records(scene.t.ctx->renderer.draw_list, kui_renderer::Prim_Kind::Poly_Line_AA)) {
            const auto marker = core::i32(kui_test::word(w[7]));
            curves += marker == kui_renderer::First_Segment || marker == kui_renderer::Both_Ends;
        }
    };
    frames(4);
    ASSERT_NE(state, nullptr);
    ASSERT_FALSE(fit_view) << "the fit was not taken";
    for (graph::Node *n : nodes) {
        const kui::Rect r = rect(n);
        ASSERT_TRUE(state->canvas_rect.contains(r.x, r.y)) << "a node out of view";
    }
    EXPECT_EQ(curves, links) << "links in view were left undrawn";
}

// What lies wholly outside the canvas costs the frame's draw list nothing: a few or thousands of
// linked nodes far to both sides of the view leave the same bytes in it.
TEST_F(Editor_Test, NodesAndLinksOutOfViewTakeNoRoomInTheDrawList) {
    core::u64 id = 0;
    std::vector<core::i64> bytes;
    for (const int pairs : {2, 4000}) {
        SCOPED_TRACE(pairs);
        graph::delete_context(ctx, true);
        ctx = root_context() = graph::new_context(&registry);
        ctx->id = ++id;
        graph::link_pin(output(relay({0, 0}), "Out"), input(relay({300, 0}), "In"));
        // Mirrored about the view's middle, where the first frame centres it.
        for (int k = 0; k < pairs; k++) {
            const f64 side = k % 2 ? 1e6 : -1e6, y = 40.0 * (k / 2) * (k % 2 ? 1 : -1);
            graph::link_pin(output(relay({side, y}), "Out"), input(relay({side + 300, y}), "In"));
        }
        core::i64 end = 0;
        after_frame = [&] { end = scene.t.ctx->renderer.draw_list->primitive_size; };
        frames(3);
        ASSERT_NE(state, nullptr);
        bytes.push_back(end);
    }
    EXPECT_EQ(bytes[0], bytes[1]);
}

TEST_F(Editor_Test, DoubleClickOnALinkDeletesOnlyThatLink) {
    graph::Node *a = relay({0, 0}), *b = relay({300, 0}), *c = relay({300, 200});
    graph::link_pin(output(a, "Out"), input(b, "In"));
    graph::link_pin(output(a, "Out"), input(c, "In"));
    frames(3);
    // The middle of the horizontal link A → B.
    const kui::Rect po = rect(output(a, "Out")), pi = rect(input(b, "In"));
    const int x = (po.x + po.w + pi.x) / 2, y = po.y + po.h / 2;
    scene.t.move(x, y);
    frames(2);
    EXPECT_EQ(state->hovered_link_input, input(b, "In"));
    scene.t.button(kui::Mouse_Button::Left, true);
    frames(1);
    scene.t.release();
    frames(1);
    scene.t.ctx->io.click_count = 2;
    scene.t.button(kui::Mouse_Button::Left, true);
    scene.t.ctx->io.click_count = 2;
    frames(1);
    scene.t.release();
    frames(1);
    EXPECT_EQ(output(a, "Out")->links, (std::vector<graph::Pin *>{input(c, "In")}));
    EXPECT_TRUE(input(b, "In")->links.empty());
}

TEST_F(Editor_Test, PullingALinkOffItsInputDragsItFromItsOutput) {
    graph::Node *a = relay({0, 0}), *b = relay({300, 0});
    graph::link_pin(output(a, "Out"), input(b, "In"));
    frames(3);
    const kui::Rect po = rect(output(a, "Out")), pi = rect(input(b, "In"));
    const std::array<int, 2> mid = {(po.x + po.w + pi.x) / 2, po.y + po.h / 2};
    press_and_move(mid, {mid[0], mid[1] + 60});
    EXPECT_TRUE(output(a, "Out")->links.empty());
    EXPECT_EQ(state->drag_output, output(a, "Out"));
    scene.t.release();
    frames(1);
}

TEST_F(Editor_Test, DroppedFilesImportOnTheNodeOrMakeANewNode) {
    graph::Node *cam = add<Node_Camera>({0, 0}), *light = add<Node_Light_Point>({0, 300});
    frames(3);
    auto drop = [&](std::array<int, 2> at, const char *path) {
        scene.t.move(at[0], at[1]);
        frames(2);
        last_action = gg::Editor_Action::None;
        scene.t.ctx->io.dropped_files = {path};
        frames(1);
    };
    drop(header_point(cam), "/tmp/plate.png");
    EXPECT_EQ(last_action, gg::Editor_Action::Import_Dropped_File);
    EXPECT_EQ(last_action_node, cam->id);
    const usize count = ctx->nodes.size();
    drop(header_point(light), "/tmp/plate.png");  // lights import nothing
    EXPECT_EQ(last_action, gg::Editor_Action::None);
    EXPECT_EQ(ctx->nodes.size(), count);
    const kui::Rect c = state->canvas_rect;
    drop({c.x + c.w - 40, c.y + c.h - 40}, "/tmp/plate.png");
    ASSERT_EQ(ctx->nodes.size(), count + 1);
    EXPECT_EQ(last_action, gg::Editor_Action::Import_Dropped_File);
    EXPECT_EQ(last_action_node, ctx->nodes.back()->id);
    EXPECT_EQ(ctx->active_node_id, ctx->nodes.back()->id);
}

// The middle of a node's header toggle.
std::array<int, 2> toggle_point(const gg::Graph_Editor_State *state, const kui::Context *ctx, graph::Node *n) {
    const kui::Rect r = gg::cached_rect(state, n);
    const int a = ctx->style.size(kui::Size_Id::Spacing_Y) + ctx->style.size(kui::Size_Id::Height);
    return {r.x + r.w - a / 2, r.y + a / 2};
}

TEST_F(Editor_Test, ShiftClickingTheEnableToggleSwitchesTheOthersOffThenOn) {
    graph::Node *a = add<Node_Light_Point>({0, 0}), *b = add<Node_Light_Point>({0, 200}), *c = add<Node_Light_Point>({0, 400});
    graph::Node *other = add<Node_Light_Spot>({300, 0});
    frames(3);
    const auto p = toggle_point(state, scene.t.ctx, a);
    scene.t.ctx->io.modifiers = kui::modifier_set({kui::Modifier_Key::Shift});
    scene.click_at(p[0], p[1]);
    EXPECT_TRUE(a->on);
    EXPECT_FALSE(b->on);
    EXPECT_FALSE(c->on);
    EXPECT_TRUE(other->on);  // another type
    scene.click_at(p[0], p[1]);
    scene.t.ctx->io.modifiers = {};
    EXPECT_TRUE(a->on);
    EXPECT_TRUE(b->on);
    EXPECT_TRUE(c->on);
    // A plain click switches the node alone.
    scene.click_at(p[0], p[1]);
    EXPECT_FALSE(a->on);
    EXPECT_TRUE(b->on);
}

TEST_F(Editor_Test, TheCurrentNodeToggleAsksForTheCurrentNodeToChange) {
    graph::Node *cam = add<Node_Camera>({0, 0}), *other = add<Node_Camera>({0, 200});
    current_nodes[graph::type_id<Node_Camera>()] = cam;
    frames(3);
    const auto p = toggle_point(state, scene.t.ctx, cam);
    scene.click_at(p[0], p[1]);
    EXPECT_EQ(last_action, gg::Editor_Action::Set_Current_Node);
    EXPECT_EQ(last_action_nodes, (std::vector<graph::Node *>{nullptr}));  // it was current: none now
    const auto q = toggle_point(state, scene.t.ctx, other);
    last_action = gg::Editor_Action::None;
    scene.click_at(q[0], q[1]);
    EXPECT_EQ(last_action, gg::Editor_Action::Set_Current_Node);
    EXPECT_EQ(last_action_nodes, (std::vector<graph::Node *>{other}));
}

// The mouse at a point of the canvas given in graph units.
std::array<int, 2> at_graph_point(const gg::Graph_Editor_State *state, f64 x, f64 y) {
    return {state->origin[0] + int(x * state->scale), state->origin[1] + int(y * state->scale)};
}

TEST_F(Editor_Test, CopyAndPasteAtTheMouseKeepRelativePositionsWithNewIds) {
    graph::Node *a = relay({100, 50}), *b = relay({300, 80});
    graph::link_pin(output(a, "Out"), input(b, "In"));
    graph::Group *g = graph::new_group("both");
    g->pos = {90, 40}, g->size = {500, 200}, g->color_idx = 3;
    graph::add_existing_group(ctx, g);
    frames(3);
    const kui::Rect c = state->canvas_rect;
    drag({c.x + 2, c.y + 2}, {c.x + c.w - 2, c.y + c.h - 2});  // everything
    ASSERT_EQ(gg::get_selected_items_of_type(state).nodes.size(), 2u);
    kui::perform_shortcut(scene.t.ctx, "copy");
    frames(1);
    const kui::Clipboard_Data data = kui::decode_clipboard_payload(clipboard);
    EXPECT_EQ(data.type, kui::clipboard_type::copied_nodes_and_groups);
    // Paste with the mouse at graph point (0, 0): the minimum corner (90, 40) lands there.
    const auto p = at_graph_point(state, 0, 0);
    scene.t.move(p[0], p[1]);
    frames(1);
    const core::u64 id_a = a->id;
    kui::perform_shortcut(scene.t.ctx, "paste");
    frames(1);
    ASSERT_EQ(ctx->nodes.size(), 4u);
    ASSERT_EQ(ctx->groups.size(), 2u);
    // The selection's order decides the order of the copies.
    graph::Node *pa = ctx->nodes[2], *pb = ctx->nodes[3];
    if (pa->pos[0] > pb->pos[0]) std::swap(pa, pb);
    EXPECT_EQ(pa->pos, (std::array<f64, 2>{10, 10}));
    EXPECT_EQ(pb->pos, (std::array<f64, 2>{210, 40}));
    EXPECT_EQ(ctx->groups[1]->pos, (std::array<f64, 2>{0, 0}));
    EXPECT_EQ(ctx->groups[1]->comment, "both");
    EXPECT_EQ(ctx->groups[1]->color_idx, 3);
    EXPECT_NE(pa->id, id_a);
    EXPECT_EQ(output(pa, "Out")->links, (std::vector<graph::Pin *>{input(pb, "In")}));  // links among the copies
    EXPECT_EQ(output(a, "Out")->links.size(), 1u);
    // Exactly the pasted items are selected.
    const gg::Selected_Items sel = gg::get_selected_items_of_type(state);
    EXPECT_EQ(sel.nodes.size(), 2u);
    EXPECT_EQ(sel.groups.size(), 1u);
    EXPECT_FALSE(kui_selection::is_selected(state->selection, graph::Entity_Ptr(a)));
    EXPECT_TRUE(kui_selection::is_selected(state->selection, graph::Entity_Ptr(pa)));
    // A second paste gives another independent set.
    kui::perform_shortcut(scene.t.ctx, "paste");
    frames(1);
    ASSERT_EQ(ctx->nodes.size(), 6u);
    EXPECT_NE(ctx->nodes[4]->id, pa->id);
}

TEST_F(Editor_Test, PlainTextOrADamagedPayloadPastesNothing) {
    graph::Node *a = relay({0, 0});
    frames(3);
    scene.click_at(header_point(a)[0], header_point(a)[1]);
    std::vector<core::u8> image;
    ASSERT_TRUE(gg::copy_items_to_bytes(state, &image));
    std::string damaged(image.begin(), image.end());
    damaged[200] ^= 0x55;  // the hash no longer matches
    const std::string cases[] = {"just some text", kui::encode_clipboard_payload(kui::clipboard_type::copied_nodes_and_groups, "short"),
                                 kui::encode_clipboard_payload(kui::clipboard_type::copied_nodes_and_groups, damaged),
                                 kui::encode_clipboard_payload(kui::clipboard_type::copied_parameter,
                                                               std::string(image.begin(), image.end()))};
    for (const std::string &text : cases) {
        clipboard = text;
        kui::perform_shortcut(scene.t.ctx, "paste");
        frames(1);
        EXPECT_EQ(ctx->nodes.size(), 1u);
    }
}

TEST_F(Editor_Test, DuplicateLeavesTheClipboardAndDeleteRemovesLinks) {
    graph::Node *a = relay({0, 0}), *b = relay({300, 0});
    graph::link_pin(output(a, "Out"), input(b, "In"));
    frames(3);
    clipboard = "kept text";
    // Nothing selected: duplicate pastes nothing, even with a copy of nodes on the clipboard.
    kui::perform_shortcut(scene.t.ctx, "duplicate");
    frames(1);
    EXPECT_EQ(ctx->nodes.size(), 2u);
    scene.click_at(header_point(a)[0], header_point(a)[1]);
    kui::perform_shortcut(scene.t.ctx, "duplicate");
    frames(1);
    EXPECT_EQ(ctx->nodes.size(), 3u);
    EXPECT_EQ(clipboard, "kept text");
    // Delete the original A (clicked left of the copy pasted over it): B loses its link.
    scene.click_at(rect(a).x + 6, rect(a).y + 4);
    kui::perform_shortcut(scene.t.ctx, "delete");
    frames(1);
    EXPECT_EQ(ctx->nodes.size(), 2u);
    EXPECT_TRUE(input(b, "In")->links.empty());
    EXPECT_TRUE(state->selection.selected.empty());
}

TEST_F(Editor_Test, CutOfAGroupLeavesTheNodesInside) {
    graph::Node *a = relay({10, 10});
    graph::Group *g = graph::new_group("box");
    g->pos = {0, 0}, g->size = {400, 300};
    graph::add_existing_group(ctx, g);
    frames(3);
    state->selection.selected.clear();
    kui_selection::select(&state->selection, graph::Entity_Ptr(g));
    state->shortcut_focus = true;
    kui::perform_shortcut(scene.t.ctx, "cut");
    frames(1);
    EXPECT_TRUE(ctx->groups.empty());
    ASSERT_EQ(ctx->nodes.size(), 1u);
    EXPECT_EQ(ctx->nodes[0], a);
    EXPECT_EQ(kui::decode_clipboard_payload(clipboard).type, kui::clipboard_type::copied_nodes_and_groups);
}

TEST_F(Editor_Test, AddNodeMenuSearchAndEnterAddsANodeAtTheMouse) {
    relay({0, 0});
    frames(3);
    const kui::Rect c = state->canvas_rect;
    const std::array<int, 2> at = {c.x + c.w - 200, c.y + c.h - 150};
    right_click(at);
    EXPECT_TRUE(menu_open("#empty_space_menu"));
    type("look at");
    EXPECT_EQ(state->search_text, "look at");
    key(kui::Key::Return);
    ASSERT_EQ(ctx->nodes.size(), 2u);
    graph::Node *made = ctx->nodes.back();
    EXPECT_EQ(made->info->type, graph::type_id<Node_Camera_Utility_Look_At>());
    const std::array<f64, 2> want = {(at[0] - state->origin[0]) / state->scale, (at[1] - state->origin[1]) / state->scale};
    EXPECT_NEAR(made->pos[0], want[0], 1);
    EXPECT_NEAR(made->pos[1], want[1], 1);
    EXPECT_TRUE(kui_selection::is_selected(state->selection, graph::Entity_Ptr(made)));
    frames(1);
    EXPECT_FALSE(menu_open("#empty_space_menu"));
    // Opening the menu again (away from the new node) starts with an empty search; a search
    // without matches says so.
    right_click({at[0] - 150, at[1] - 100});
    EXPECT_TRUE(state->search_text.empty());
    type("zzzz");
    EXPECT_TRUE(scene.drew_text("No Matches..."));
    key(kui::Key::Return);
    EXPECT_EQ(ctx->nodes.size(), 2u);
}

TEST_F(Editor_Test, UpAndDownRunOverAllMatchesAndWrap) {
    frames(3);
    const kui::Rect c = state->canvas_rect;
    right_click({c.x + 100, c.y + 100});
    type("a");  // matches far more than the ten rows shown
    EXPECT_EQ(state->search_row, 0);
    key(kui::Key::Up);
    const i64 last = state->search_row;
    EXPECT_GT(last, 10);
    key(kui::Key::Down);
    EXPECT_EQ(state->search_row, 0);
    key(kui::Key::Up);
    key(kui::Key::Return);
    ASSERT_EQ(ctx->nodes.size(), 1u);  // the last match, beyond the ten rows shown
}

TEST_F(Editor_Test, ACategorySubmenuEntryAddsItsNode) {
    frames(3);
    const kui::Rect c = state->canvas_rect;
    right_click({c.x + 100, c.y + 100});
    // The Light category has several types: its row opens a submenu.
    const kui::Rect row = text_rect("Light");
    scene.t.move(row.x + 5, row.y + row.h / 2);
    frames(3);
    // The submenu lies right of the menu; its first row is the category's first type.
    kui::Window *sub = nullptr;
    for (auto &[id, w] : scene.t.ctx->window_state)
        if (w->popup && w->open && w->rect.x > row.x + row.w && (!sub || w->rect.x > sub->rect.x)) sub = w;
    ASSERT_NE(sub, nullptr);
    const int item_h = scene.t.ctx->style.size(kui::Size_Id::Menu_Item_Height);
    scene.t.move(sub->rect.x + 10, row.y + row.h / 2);  // along the row into the submenu
    frames(1);
    scene.click_at(sub->rect.x + sub->rect.w / 2, sub->rect.y + item_h / 2);

    ASSERT_EQ(ctx->nodes.size(), 1u);
    EXPECT_EQ(ctx->nodes[0]->info->type, main::node_categories[4].node_types[0]);
    EXPECT_EQ(main::node_categories[4].label, "Light");
}

TEST_F(Editor_Test, ALinkDroppedOnEmptyCanvasOffersLinkedNodes) {
    graph::Node *cam = add<Node_Camera>({300, 0});
    frames(3);
    graph::Input_Pin *control = input(cam, "Control");
    const kui::Rect c = state->canvas_rect;
    const std::array<int, 2> drop = {c.x + 400, c.y + c.h - 100};
    press_and_move(pin_point(control), drop);
    scene.t.release();
    frames(3);
    EXPECT_EQ(state->dropped_input, control);
    // Only the types the pin takes are offered.
    EXPECT_TRUE(scene.drew_text("Camera: Look At"));
    EXPECT_FALSE(scene.drew_text("Light: Point"));
    click_text("Camera: Look At");
    ASSERT_EQ(ctx->nodes.size(), 2u);
    graph::Node *made = ctx->nodes.back();
    EXPECT_EQ(control->links, (std::vector<graph::Pin *>{output(made, "Camera Control")}));
    EXPECT_EQ(gg::get_selected_items_of_type(state).nodes, (std::vector<graph::Node *>{made}));
}

TEST_F(Editor_Test, ADroppedLinkMenuClosedWithoutAChoiceForgetsItsPin) {
    // From an output and from an input: a click beside the menu closes it, and the editor no
    // longer holds the pin the link came from.
    graph::Node *a = relay({0, 0});
    frames(3);
    const kui::Rect c = state->canvas_rect;
    for (const graph::Any_Pin_Ptr pin : {graph::Any_Pin_Ptr(output(a, "Out")), graph::Any_Pin_Ptr(input(a, "In"))}) {
        press_and_move(pin_point(pin), {c.x + 400, c.y + c.h - 100});
        scene.t.release();
        frames(3);
        ASSERT_TRUE(state->dropped_output || state->dropped_input);
        scene.click_at(c.x + 50, c.y + 50);
        frames(3);
        EXPECT_EQ(state->dropped_output, nullptr);
        EXPECT_EQ(state->dropped_input, nullptr);
    }
}

TEST_F(Editor_Test, CreateCommentFramesTheSelectionAndCreateNotePlacesANote) {
    graph::Node *a = relay({0, 0}), *b = relay({300, 100});
    frames(3);
    const kui::Rect c = state->canvas_rect;
    drag({c.x + 2, c.y + 2}, {c.x + c.w - 2, c.y + c.h - 2});
    kui::perform_shortcut(scene.t.ctx, "create-comment");
    frames(2);
    ASSERT_EQ(ctx->groups.size(), 1u);
    graph::Group *g = ctx->groups[0];
    EXPECT_EQ(g->comment, "Comment 1");
    const f64 H = scene.t.ctx->style.size(kui::Size_Id::Height);
    EXPECT_EQ(g->pos, (std::array<f64, 2>{-16, -H - 16}));
    EXPECT_DOUBLE_EQ(g->size[0], 300 + gg::get_node_size(state, b)[0] + 32);
    EXPECT_EQ(state->menu_group, g);
    (void)a;
    // The note: placement, a dragged rectangle, the editor with the keyboard.
    kui::perform_shortcut(scene.t.ctx, "create-note");
    frames(1);
    EXPECT_TRUE(state->placing);
    drag({c.x + 500, c.y + 300}, {c.x + 700, c.y + 420});
    ASSERT_EQ(ctx->notes.size(), 1u);
    graph::Note *note = ctx->notes[0];
    EXPECT_EQ(note->text, "Note 1");
    EXPECT_NEAR(note->size[0], 200, 1);
    EXPECT_NEAR(note->size[1], 120, 1);
    EXPECT_FALSE(state->placing);
    frames(1);
    type("Hello");  // the editor opens with its text selected
    EXPECT_EQ(note->text, "Hello");
}

// The shell's undo history: a snapshot after every frame. Each edit made by input is undone
// back to the graph before it (images compared byte for byte) and redone.
class Undo_Test : public Editor_Test {
protected:
    main::Project *project = nullptr;
    void SetUp() override {
        Editor_Test::SetUp();
        project = main::new_project_with_graph(ctx, false, 1024);
        ctx = nullptr;
        shown = &project->graph;
        root_context() = project->graph;
        after_frame = [this] { (void)undo::commit(&project->undo, project->graph); };
    }
    void TearDown() override {
        main::delete_project(project);
        root_context() = nullptr;
        Editor_Test::TearDown();
    }
    graph::Context *g() const { return project->graph; }
    std::vector<core::u8> image() const {
        std::vector<core::u8> bytes;
        EXPECT_TRUE(serialize::graph_context_to_bytes(project->graph, true, &bytes));
        return bytes;
    }
    // Runs the edit, then undoes it and redoes it.
    void step(const char *name, const std::function<void()> &edit) {
        SCOPED_TRACE(name);
        const std::vector<core::u8> before = image();
        const i64 first = project->undo.index;
        edit();
        frames(1);
        const std::vector<core::u8> after = image();
        EXPECT_NE(after, before) << "the edit changed nothing";
        // The edit may span several snapshots (the node, then its selection making it active).
        const i64 taken = project->undo.index - first;
        ASSERT_GT(taken, 0);
        ASSERT_TRUE(main::undo_redo(project, -taken));
        root_context() = project->graph;
        EXPECT_EQ(image(), before);
        frames(1);
        ASSERT_TRUE(main::undo_redo(project, +taken));
        root_context() = project->graph;
        EXPECT_EQ(image(), after);
        frames(2);
    }
    graph::Node *node_of(graph::Type_Id type) const {
        for (graph::Node *n : g()->nodes)
            if (n->info->type == type) return n;
        return nullptr;
    }
};

TEST_F(Undo_Test, EveryEditByInputUndoesToThePreviousGraph) {
    frames(3);
    const kui::Rect c = state->canvas_rect;
    step("a node from the search", [&] {
        right_click({c.x + 100, c.y + 100});
        type("look at");
        key(kui::Key::Return);
    });
    step("a second node", [&] {
        right_click({c.x + 500, c.y + 100});
        type("camera");  // the first match in registration order is the plain camera
        key(kui::Key::Return);
    });
    graph::Node *look = node_of(graph::type_id<Node_Camera_Utility_Look_At>());
    ASSERT_NE(look, nullptr);
    graph::Node *cam = g()->nodes.back();
    ASSERT_EQ(cam->info->type, graph::type_id<Node_Camera>());
    frames(1);
    step("a link", [&] {
        graph::Node *l = node_of(graph::type_id<Node_Camera_Utility_Look_At>());
        graph::Node *k = node_of(graph::type_id<Node_Camera>());
        press_and_move(pin_point(output(l, "Camera Control")), pin_point(input(k, "Control")));
        scene.t.release();
        frames(1);
    });
    EXPECT_EQ(input(node_of(graph::type_id<Node_Camera>()), "Control")->links.size(), 1u);
    step("copy and paste", [&] {
        drag({c.x + 2, c.y + 2}, {c.x + c.w - 2, c.y + c.h - 2});
        kui::perform_shortcut(scene.t.ctx, "copy");
        frames(1);
        scene.t.move(c.x + 200, c.y + 400);
        frames(1);
        kui::perform_shortcut(scene.t.ctx, "paste");
        frames(1);
    });
    EXPECT_EQ(g()->nodes.size(), 4u);
    // An undo rebuilds the graph, so each step selects what it works on.
    step("duplicate", [&] {
        drag({c.x + 2, c.y + 2}, {c.x + c.w - 2, c.y + c.h - 2});
        kui::perform_shortcut(scene.t.ctx, "duplicate");
        frames(1);
    });
    step("delete", [&] {
        const std::array<int, 2> at = header_point(g()->nodes.front());
        scene.click_at(at[0], at[1]);
        kui::perform_shortcut(scene.t.ctx, "delete");
        frames(1);
    });
    step("a group around the selection", [&] {
        drag({c.x + 2, c.y + 2}, {c.x + c.w - 2, c.y + c.h - 2});
        kui::perform_shortcut(scene.t.ctx, "create-comment");
        frames(1);
    });
    // The arrangement tools, each on the whole selection.
    // A click first closes the new group's comment editor, which holds the keyboard.
    auto select_all = [&] {
        scene.click_at(c.x + 4, c.y + c.h - 4);
        drag({c.x + 2, c.y + 2}, {c.x + c.w - 2, c.y + c.h - 2});
    };
    step("auto-arrange", [&] {
        select_all();
        kui::perform_shortcut(scene.t.ctx, "auto-arrange");
        frames(1);
    });
    step("unlink", [&] {
        select_all();
        kui::perform_shortcut(scene.t.ctx, "unlink");
        frames(1);
    });
    step("autolink", [&] {
        select_all();
        kui::perform_shortcut(scene.t.ctx, "autolink");
        frames(1);
    });
    step("align from the node menu", [&] {
        select_all();
        right_click(header_point(visible_node(g())));
        const kui::Rect row = text_rect("Align");
        scene.t.move(row.x + row.w / 2, row.y + row.h / 2);
        frames(3);
        click_submenu_row(0);  // "Top"
        frames(1);
    });
    step("a note", [&] {
        kui::perform_shortcut(scene.t.ctx, "create-note");
        frames(1);
        drag({c.x + 600, c.y + 450}, {c.x + 700, c.y + 520});
        type("Remember");
    });
}

}  // namespace
}  // namespace graph_editor_test
