// The curve editor widget: its sampling and view arithmetic, and the widget driven by scripted
// input (adding, selecting, dragging and deleting keys, the menus, zoom and pan, the generator).
#include "../widget_scene.h"
#include "kui/curve_editor/kui_curve_editor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace kui_curve_editor;
using kui::Rect;

curve::Key_Array make_keys(std::initializer_list<std::array<f64, 2>> points) {
    curve::Key_Array keys;
    for (const auto &p : points) {
        curve::Key *k = curve::add_key_to_array(&keys, p[0], p[1], false);
        k->tangents[0].mode = k->tangents[1].mode = curve::Tangent_Mode::Linear;
    }
    return keys;
}

std::vector<std::array<f64, 2>> points_of(const curve::Key_Array &keys) {
    std::vector<std::array<f64, 2>> out;
    for (const auto &k : keys) out.push_back({k->position, k->value});
    return out;
}

TEST(Curve_Editor_Sampling, FlatOutsideTheKeysAndDimmedThere) {
    const Rect canvas{100, 50, 300, 100};
    struct Case {
        const char *name;
        std::vector<std::array<f64, 2>> keys;
        std::vector<bool> run_kinds;  // inside flags of the runs, in order
    };
    const Case cases[] = {
        // One key: a flat line; only the sample exactly at 0.5 lies within the keys' span.
        {"one key", {{0.5, 0.25}}, {false, true, false}},
        {"two keys", {{0.2, 0.2}, {0.8, 0.6}}, {false, true, false}},
        {"whole width", {{0, 0}, {1, 1}}, {true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        curve::Key_Array keys;
        for (const auto &p : c.keys) curve::add_key_to_array(&keys, p[0], p[1], false)->tangents[0].mode = curve::Tangent_Mode::Linear;
        const auto runs = sample_editor_curve(keys, canvas, 3, canvas.x, canvas.x + canvas.w);
        std::vector<bool> kinds;
        for (const auto &r : runs) kinds.push_back(r.inside);
        EXPECT_EQ(kinds, c.run_kinds);
        // The pieces join: each run starts where the one before ended.
        for (usize i = 1; i < runs.size(); i++) EXPECT_EQ(runs[i].points.front().x, runs[i - 1].points.back().x);
        // Left of the first key and right of the last the curve sits at their values.
        const f64 y_first = (1 - c.keys.front()[1]) * canvas.h + canvas.y;
        const f64 y_last = (1 - c.keys.back()[1]) * canvas.h + canvas.y;
        EXPECT_FLOAT_EQ(runs.front().points.front().y, f32(y_first));
        EXPECT_FLOAT_EQ(runs.back().points.back().y, f32(y_last));
        EXPECT_EQ(runs.front().points.front().x, f32(canvas.x));
        EXPECT_EQ(runs.back().points.back().x, f32(canvas.x + canvas.w));
    }

    // Between keys the linear segment is followed: 0.2 -> 0.2, 0.8 -> 0.6 at t = 0.5 is 0.4.
    curve::Key_Array keys = make_keys({{0.2, 0.2}, {0.8, 0.6}});
    EXPECT_NEAR(editor_curve_value(keys, 0.5, 0.49), 0.4, 1e-12);
    // A sample one step before a key takes the key's value, so the line passes through it.
    EXPECT_EQ(editor_curve_value(keys, 0.79, 0.58), 0.6);
    // Unsorted keys (a flip before the frame's sort) still give a value everywhere.
    curve::Key_Array reversed = make_keys({{0.8, 0.6}, {0.2, 0.2}});
    EXPECT_TRUE(std::isfinite(editor_curve_value(reversed, 0.5, 0.4)));
    EXPECT_TRUE(sample_editor_curve({}, canvas, 3, 0, 1000).empty());
}

TEST(Curve_Editor_Sampling, OnlyTheVisibleColumnsAreSampledWithTheSameValues) {
    curve::Key_Array keys = make_keys({{0.1, 0.9}, {0.35, 0.2}, {0.9, 0.7}});
    keys[1]->tangents[0].mode = curve::Tangent_Mode::Bezier;
    curve::update_auto_tangents(&keys);
    const Rect canvas{0, 0, 3000, 200};
    auto flatten = [](const std::vector<Curve_Sample_Run> &runs) {
        std::vector<kui_renderer::Vec2> out;
        for (const auto &r : runs)
            for (const auto &p : r.points)
                if (out.empty() || out.back().x != p.x) out.push_back(p);
        return out;
    };
    const auto whole = flatten(sample_editor_curve(keys, canvas, 3, 0, 3000));
    const auto part = flatten(sample_editor_curve(keys, canvas, 3, 1000, 1300));
    ASSERT_EQ(whole.size(), 1001u);
    // One sample beyond each visible edge, and nothing else.
    ASSERT_EQ(part.size(), 103u);
    EXPECT_EQ(part.front().x, 996);
    for (const auto &p : part) {
        const auto &w = whole[usize(p.x / 3)];
        EXPECT_EQ(w.x, p.x);
        EXPECT_EQ(w.y, p.y) << p.x;
    }
    // A canvas zoomed a thousand times still costs the visible columns only.
    const Rect huge{-500000, 0, 1000000, 200};
    EXPECT_EQ(flatten(sample_editor_curve(keys, huge, 3, 0, 400)).size(), 137u);
}

TEST(Curve_Editor_View, WheelZoomKeepsThePivotAndNeverReachesZero) {
    struct Case {
        i32 steps;
        f64 factor;
    };
    const Case cases[] = {{1, 1.05}, {-1, 0.95}, {10, 1.5}, {-20, 0.01}, {-400, 0.01}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.steps);
        f64 zoom[2] = {2, 1}, pan[2] = {30, -10};
        const f64 pivot[2] = {120, 40};
        // The curve point under the pivot: (pan + pivot) / zoom in cell-relative canvas units.
        const f64 before[2] = {(pan[0] + pivot[0]) / zoom[0], (pan[1] + pivot[1]) / zoom[1]};
        zoom_curve_view(zoom, pan, c.steps, pivot);
        EXPECT_NEAR(zoom[0], 2 * c.factor, 1e-12);
        EXPECT_NEAR(zoom[1], c.factor, 1e-12);
        EXPECT_NEAR((pan[0] + pivot[0]) / zoom[0], before[0], 1e-9);
        EXPECT_NEAR((pan[1] + pivot[1]) / zoom[1], before[1], 1e-9);
    }
    // Far zoomed out or in, the canvas keeps at least a pixel and a defined size.
    const f64 tiny[2] = {1e-9, 1e-9}, big[2] = {1e12, 1e12}, no_pan[2] = {0, 0};
    EXPECT_EQ(curve_canvas_rect({10, 10, 400, 200}, tiny, no_pan), (Rect{10, 10, 1, 1}));
    EXPECT_EQ(curve_canvas_rect({10, 10, 400, 200}, big, no_pan).w, 1000000000);
}

struct Editor_Scene : kui_test::Widget_Scene {
    curve::Key_Array keys;
    bool interactive = true;
    Rect canvas{};
    Rect cell{};
    Curve_Editor_State *editor = nullptr;
    Editor_Scene() {
        add_icons({"animation_curve_point", "pin"});
        body = [this] {
            const kui::Unit w[] = {kui::Unit(400)};
            const kui::Unit h[] = {kui::Unit(200)};
            kui::layout_set_row(t.ctx, w, h, true);
            curve_editor(t.ctx, "curve", &keys, 0xff20a0ffu, interactive, &canvas, true);
            cell = t.ctx->last_rect;
            editor = curve_editor_state(t.ctx, "curve");
        };
        frame();
    }
    Curve_Editor_State *state() const { return editor; }
    // The screen point of a curve position and value.
    std::array<int, 2> at(f64 p, f64 v) const {
        return {canvas.x + int(std::trunc(p * canvas.w)), canvas.y + int(std::trunc((1 - v) * canvas.h))};
    }
    void wheel(int x, int y, i32 steps) {
        t.move(x, y);
        frame();
        t.ctx->io.scroll_steps[1] = steps;
        frame();
        frame();
    }
    ~Editor_Scene() { curve::delete_keys_array(&keys); }
};

TEST(Curve_Editor_Widget, DoubleClickOrShiftClickAddsAKeyOnEmptyCanvasOnly) {
    struct Case {
        const char *name;
        bool shift;
        int clicks;
        usize added;
    };
    const Case cases[] = {
        {"single click", false, 1, 0},
        {"double click", false, 2, 1},
        {"shift click", true, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Editor_Scene s;
        s.keys = make_keys({{0.1, 0.1}, {0.9, 0.9}});
        s.frame();
        const auto p = s.at(0.25, 0.75);
        if (c.shift) s.t.ctx->io.modifiers = kui::modifier_set({kui::Modifier_Key::Shift});
        for (int i = 0; i < c.clicks; i++) s.click_at(p[0], p[1]);
        s.t.ctx->io.modifiers = {};
        s.frame();
        ASSERT_EQ(s.keys.size(), 2 + c.added);
        if (c.added) {
            // Sorted into place at the end of the frame.
            EXPECT_NEAR(s.keys[1]->position, 0.25, 0.005);
            EXPECT_NEAR(s.keys[1]->value, 0.75, 0.005);
        }
    }
    // A double click on a key adds nothing.
    Editor_Scene s;
    s.keys = make_keys({{0.5, 0.5}});
    s.frame();
    const auto k = s.at(0.5, 0.5);
    s.click_at(k[0], k[1]);
    s.click_at(k[0], k[1]);
    EXPECT_EQ(s.keys.size(), 1u);
}

TEST(Curve_Editor_Widget, DraggingAGroupShrinksTheDeltaSoEveryKeyStaysInside) {
    Editor_Scene s;
    s.keys = make_keys({{0.2, 0.05}, {0.6, 0.5}});
    s.frame();
    // Select both with the rubber band, then drag the upper one down by a tenth of the height
    // and right by a tenth of the width.
    const auto a = s.at(0.1, 0.9), b = s.at(0.7, 0.0);
    s.drag(a[0], a[1], b[0], b[1] - 2);
    ASSERT_EQ(s.state()->selection.selected.size(), 2u);
    // The motion that ends the drag protection moves nothing; the motion after it does.
    const auto k = s.at(0.6, 0.5);
    s.t.move(k[0], k[1]);
    s.frames(2);
    s.t.button(kui::Mouse_Button::Left, true);
    s.frame();
    s.t.move(k[0] - 6, k[1]);
    s.frame();
    s.t.move(k[0] - 6 + s.canvas.w / 10, k[1] + s.canvas.h / 10);
    s.frame();
    s.t.release();
    s.frame();
    EXPECT_NEAR(s.keys[0]->value, 0, 1e-12);  // held at the bottom
    EXPECT_NEAR(s.keys[1]->value, 0.45, 1e-12);  // moved by 0.05 only
    EXPECT_NEAR(s.keys[0]->position, 0.3, 1e-9);
    EXPECT_NEAR(s.keys[1]->position, 0.7, 1e-9);
}

TEST(Curve_Editor_Widget, DragTakenInOneSlowFrameMovesAsFarAsQuickFrames) {
    // The same press and moves, a frame after each move and then all of them in one frame: the
    // way past the drag protection counts either way.
    for (const bool one_frame : {false, true}) {
        SCOPED_TRACE(one_frame ? "one frame" : "a frame a move");
        Editor_Scene s;
        s.keys = make_keys({{0.5, 0.5}});
        s.frame();
        const auto k = s.at(0.5, 0.5);
        s.t.move(k[0], k[1]);
        s.frames(2);
        s.t.button(kui::Mouse_Button::Left, true);
        s.frame();
        for (int i = 1; i <= 4; i++) {
            s.t.move(k[0] + i * s.canvas.w / 40, k[1] - i * s.canvas.h / 40);
            if (!one_frame) s.frame();
        }
        if (one_frame) s.frame();
        s.t.release();
        s.frame();
        ASSERT_EQ(s.keys.size(), 1u);
        // The first move, past the protection, is the drag's start: three of the four count.
        EXPECT_NEAR(s.keys[0]->position, 0.5 + 3.0 * (s.canvas.w / 40) / s.canvas.w, 1e-9);
        EXPECT_NEAR(s.keys[0]->value, 0.5 + 3.0 * (s.canvas.h / 40) / s.canvas.h, 1e-9);
    }
}

TEST(Curve_Editor_Widget, SelectAllAndDeleteKeepOneKeyAndNeedTheFocus) {
    Editor_Scene s;
    s.keys = make_keys({{0.1, 0.1}, {0.5, 0.5}, {0.9, 0.2}});
    s.frame();
    // Not focused: the keys stay.
    s.click_at(900, 600);
    s.key_press(kui::Key::A, kui::modifier_set({kui::Modifier_Key::Ctrl}));
    s.key_press(kui::Key::Delete);
    EXPECT_EQ(s.keys.size(), 3u);
    // Focused by a press on the background: Ctrl+A selects all, Delete keeps one.
    const auto p = s.at(0.3, 0.9);
    s.click_at(p[0], p[1]);
    s.key_press(kui::Key::A, kui::modifier_set({kui::Modifier_Key::Ctrl}));
    EXPECT_EQ(s.state()->selection.selected.size(), 3u);
    s.key_press(kui::Key::Delete, kui::modifier_set({kui::Modifier_Key::Shift}));
    EXPECT_EQ(s.keys.size(), 3u);  // a modifier held: nothing
    s.key_press(kui::Key::Delete);
    EXPECT_EQ(s.keys.size(), 1u);
}

TEST(Curve_Editor_Widget, KeyMenuDeletesTheSelectionAndSetsTheMode) {
    Editor_Scene s;
    s.keys = make_keys({{0.1, 0.1}, {0.5, 0.5}, {0.9, 0.2}});
    s.frame();
    const auto k = s.at(0.5, 0.5);
    s.right_click_at(k[0], k[1]);
    ASSERT_TRUE(s.drew_text("Reset Handle"));
    ASSERT_TRUE(s.click_text("Reset Handle"));
    EXPECT_EQ(s.keys[1]->handle_type, curve::Tangent_Handle_Type::Auto_Clamped);
    EXPECT_EQ(s.keys[1]->tangents[0].mode, curve::Tangent_Mode::Bezier);
    EXPECT_EQ(s.keys[0]->tangents[0].mode, curve::Tangent_Mode::Linear);  // only the selected key
    s.right_click_at(k[0], k[1]);
    ASSERT_TRUE(s.click_text("Delete"));
    EXPECT_EQ(points_of(s.keys), (std::vector<std::array<f64, 2>>{{0.1, 0.1}, {0.9, 0.2}}));
}

TEST(Curve_Editor_Widget, OneSelectedBezierKeyShowsItsHandles) {
    Editor_Scene s;
    s.keys = make_keys({{0.1, 0.1}, {0.5, 0.5}, {0.9, 0.2}});
    for (auto &k : s.keys) k->tangents[0].mode = curve::Tangent_Mode::Bezier;
    s.frame();
    auto pins = [&] {
        usize n = 0;
        for (const std::string &i : s.icons()) n += i == "pin";
        return n;
    };
    EXPECT_EQ(pins(), 0u);
    const auto k = s.at(0.5, 0.5);
    s.click_at(k[0], k[1]);
    EXPECT_EQ(pins(), 2u);
    const auto e = s.at(0.9, 0.2);
    s.click_at(e[0], e[1]);
    EXPECT_EQ(pins(), 1u);  // the last key has only its left handle
    s.key_press(kui::Key::A, kui::modifier_set({kui::Modifier_Key::Ctrl}));
    EXPECT_EQ(pins(), 0u);  // a group shows none
}

TEST(Curve_Editor_Widget, BackgroundMenuFlipsAndFlippingTwiceRestores) {
    Editor_Scene s;
    s.keys = make_keys({{0.1, 0.2}, {0.4, 0.9}, {1.0, 0.5}});
    s.keys[1]->handle_type = curve::Tangent_Handle_Type::Free;
    s.keys[1]->tangents[0] = {curve::Tangent_Mode::Bezier, -0.1, 0.05};
    s.keys[1]->tangents[1] = {curve::Tangent_Mode::Linear, 0.2, -0.3};
    s.frame();
    const auto before = points_of(s.keys);
    const curve::Key middle = *s.keys[1];
    const auto p = s.at(0.7, 0.1);
    s.right_click_at(p[0], p[1]);
    ASSERT_TRUE(s.drew_text("Curve Generator..."));
    ASSERT_TRUE(s.click_text("Flip Horizontally"));
    EXPECT_NEAR(s.keys[0]->position, 0, 1e-12);
    EXPECT_NEAR(s.keys[1]->position, 0.6, 1e-12);
    EXPECT_EQ(s.keys[1]->tangents[0].delta_time, -0.2);
    s.right_click_at(p[0], p[1]);
    ASSERT_TRUE(s.click_text("Flip Horizontally"));
    EXPECT_EQ(points_of(s.keys).size(), before.size());
    for (usize i = 0; i < before.size(); i++) EXPECT_NEAR(s.keys[i]->position, before[i][0], 1e-12);
    EXPECT_EQ(s.keys[1]->tangents[0].delta_time, middle.tangents[0].delta_time);
    EXPECT_EQ(s.keys[1]->tangents[1].delta_value, middle.tangents[1].delta_value);
    s.right_click_at(p[0], p[1]);
    ASSERT_TRUE(s.click_text("Flip Vertically"));
    EXPECT_NEAR(s.keys[1]->value, 0.1, 1e-12);
    EXPECT_EQ(s.keys[1]->tangents[1].delta_value, 0.3);
}

TEST(Curve_Editor_Widget, WheelZoomPanAndTheBadgeOnlyInAnInteractiveView) {
    Editor_Scene s;
    s.keys = make_keys({{0, 0}, {1, 1}});
    s.frame();
    const Rect cell = s.cell;
    // Five notches over the cell's top-left quarter.
    s.wheel(cell.x + 100, cell.y + 50, 5);
    EXPECT_DOUBLE_EQ(s.state()->zoom[0], 1.25);
    EXPECT_EQ(s.canvas.w, 500);
    EXPECT_TRUE(s.drew_text("125%"));
    // Middle-button pan moves the canvas with the mouse.
    const Rect zoomed = s.canvas;
    s.t.move(cell.x + 200, cell.y + 100);
    s.frames(2);
    s.t.button(kui::Mouse_Button::Middle, true);
    s.frame();
    s.t.move(cell.x + 230, cell.y + 90);
    s.frame();
    s.t.button(kui::Mouse_Button::Middle, false);
    s.frame();
    s.t.move(cell.x + 300, cell.y + 150);  // after the release the canvas stays
    s.frame();
    EXPECT_EQ(s.canvas.x, zoomed.x + 30);
    EXPECT_EQ(s.canvas.y, zoomed.y - 10);
    // The badge resets both.
    bool found = false;
    for (const kui::Lookup_Item &item : s.t.ctx->lookup.items)
        if (item.type == kui::Lookup_Item_Type::Text && item.str == "125%") {
            s.click_at(item.rect.x + item.rect.w / 2, item.rect.y + item.rect.h / 2);
            found = true;
            break;
        }
    ASSERT_TRUE(found);
    s.frame();
    EXPECT_EQ(s.canvas, cell);
    EXPECT_FALSE(s.drew_text("125%"));

    // A fixed view ignores the wheel and the middle button.
    Editor_Scene fixed;
    fixed.interactive = false;
    fixed.keys = make_keys({{0, 0}, {1, 1}});
    fixed.frame();
    fixed.wheel(fixed.cell.x + 100, fixed.cell.y + 50, 5);
    EXPECT_EQ(fixed.state()->zoom[0], 1);
    EXPECT_EQ(fixed.canvas, fixed.cell);
}

TEST(Curve_Editor_Widget, GeneratorPreviewsItsPointsUntilApplied) {
    Editor_Scene s;
    s.keys = make_keys({{0.2, 0.2}, {0.8, 0.8}});
    s.frame();
    const auto p = s.at(0.5, 0.1);
    s.right_click_at(p[0], p[1]);
    ASSERT_TRUE(s.click_text("Curve Generator..."));
    s.frames(4);
    ASSERT_TRUE(s.drew_text("Apply"));
    // The preview: the generator's 32 points are drawn, the keys stay.
    usize points = 0;
    for (const std::string &i : s.icons()) points += i == "animation_curve_point";
    EXPECT_EQ(points, 32u);
    EXPECT_EQ(s.keys.size(), 2u);
    // A double click on empty canvas adds nothing while the window is open.
    const auto q = s.at(0.05, 0.95);
    s.click_at(q[0], q[1]);
    s.click_at(q[0], q[1]);
    EXPECT_EQ(s.keys.size(), 2u);
    // The clicks raised the test's main window over the generator; the menu raises it again.
    s.right_click_at(p[0], p[1]);
    ASSERT_TRUE(s.click_text("Curve Generator..."));
    s.frames(2);
    ASSERT_TRUE(s.click_text("Apply"));
    s.frame();
    EXPECT_EQ(s.keys.size(), 32u);
    EXPECT_FALSE(s.drew_text("Apply"));
}

TEST(Curve_Editor_Widget, AnEmptyKeyArrayDrawsNothing) {
    Editor_Scene s;
    s.frame();
    const auto p = s.at(0.5, 0.5);
    s.click_at(p[0], p[1]);
    s.key_press(kui::Key::A, kui::modifier_set({kui::Modifier_Key::Ctrl}));
    s.key_press(kui::Key::Delete);
    EXPECT_TRUE(s.keys.empty());
    EXPECT_TRUE(s.icons().empty());
}

}  // namespace
