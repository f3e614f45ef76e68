// Number fields, drag fields, the percentage stepper and the time fields.
#include "widget_scene.h"

#include <cmath>

namespace {

using kui::Rect;
using kui::Unit;
using kui_test::Widget_Scene;
namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
namespace ksc = kui_string_conversion;
using kui::Modifier_Key;

// A row has to be set before the widget that uses it, so the scene bodies call this first in every
// frame.
void one_column(kui::Context *ctx, int width) {
    const Unit w[] = {Unit(width)};
    kui::layout_set_row(ctx, w, {}, true);
}

// Ids are chained hashes: the seed, then "Main", then the widget's label. The label must match the
// one passed to the widget, or the id comparisons below fail.
kui::u64 main_id(std::string_view label) { return kui::hash_label(kui::hash_label(kui::id_seed, "Main"), label); }

TEST(NumberField, APressTypesFromTheNextFrame) {
    Widget_Scene s;
    double value = 3;
    kui::u32 last = 0;
    s.body = [&] {
        one_column(s.t.ctx, 200);
        last = kui::number_field(s.t.ctx, "count", &value, 0, 10, ksc::float_converter);
    };
    s.t.move(60, 35);
    s.frames(2);
    s.t.button(kui::Mouse_Button::Left, true);
    s.frame();
    // The frame of the press only notes the field as pending. Typing starts one frame later, which
    // is why the test needs another frame before it looks at the edit state's id.
    EXPECT_EQ(kui::get_text_edit_state(s.t.ctx).pending_number_edit, main_id("count"));
    s.t.release();
    s.frame();
    EXPECT_EQ(kui::get_text_edit_state(s.t.ctx).id, main_id("count")) << "typing began";
    s.type_and_submit("7");
    // The result is 7 and not 37 or 73: the typed text replaces the old number.
    EXPECT_DOUBLE_EQ(value, 7);
}

TEST(NumberField, AValueOutsideTheBoundsIsWrittenBackAndReported) {
    // Lists the start value, the flags, and the value and report expected with bounds 0 and 10. A
    // No_Clamp flag lifts its own side only, and a value already inside the bounds is neither
    // changed nor reported.
    struct { double start; kui::u64 flags; double value; bool reported; } cases[] = {
        {12, 0, 10, true},
        {12, F::No_Clamp_Max, 12, false},
        {-1, F::Multiline, 0, true},  // a text-box bit is no clamp bit
        {-1, F::No_Clamp_Min, -1, false},
        {5, 0, 5, false},
    };
    for (auto &c : cases) {
        Widget_Scene s;
        double value = c.start;
        kui::u32 last = 0;
        // The body holds references to value, last and c, so it may only run while this pass of
        // the loop lasts.
        s.body = [&] {
            one_column(s.t.ctx, 200);
            last = kui::number_field(s.t.ctx, "count", &value, 0, 10, ksc::float_converter, c.flags);
        };
        // One frame without any input is enough: drawing the field is what clamps the value.
        s.frame();
        EXPECT_EQ(value, c.value) << c.start;
        // Both bits are expected together; Changed without Clicked would fail as well.
        EXPECT_EQ(last & (I::Clicked | I::Changed), c.reported ? (I::Clicked | I::Changed) : 0u) << c.start;
    }
}

TEST(NumberDragField, DragsStepsAndWhatStartsTyping) {
    // Each drag starts at 50: 20 pixels at half a unit give 60, and 40 pixels at one unit would
    // give 90 but stop at the maximum of 60. Equal bounds switch clamping off, so the 50 is not
    // pulled to 5 and the drag ends at 90.
    struct { const char *what; double step; double min, max; int dx; double value; } drags[] = {
        {"step 0 is one unit a pixel", 0, 0, 100, 20, 70},
        {"half a unit a pixel", 0.5, 0, 100, 20, 60},
        {"clamped", 1, 0, 60, 40, 60},
        {"equal bounds: no clamp", 1, 5, 5, 40, 90},
    };
    for (auto &c : drags) {
        Widget_Scene s;
        double value = 50;
        s.body = [&] {
            one_column(s.t.ctx, 200);
            kui::number_drag_field(s.t.ctx, "offset", &value, c.min, c.max, c.step, ksc::float_converter);
        };
        s.drag(100, 35, 100 + c.dx, 35);
        EXPECT_DOUBLE_EQ(value, c.value) << c.what;
    }
    // The field serves both dragging and typing, so a plain single click must not open the text
    // edit.
    struct { const char *what; kui::Modifier_Set mods; int presses; bool types; } clicks[] = {
        {"a single click", {}, 1, false},
        {"Ctrl-click", kui::modifier_set({Modifier_Key::Ctrl}), 1, true},
        {"a double click", {}, 2, true},
    };
    for (auto &c : clicks) {
        Widget_Scene s;
        double value = 50;
        s.body = [&] {
            one_column(s.t.ctx, 200);
            kui::number_drag_field(s.t.ctx, "offset", &value, 0, 100, 1, ksc::float_converter);
        };
        s.t.move(100, 35);
        s.frames(2);
        s.t.ctx->io.modifiers = c.mods;
        // Press and release get a frame each, so the widget sees both changes of the button.
        for (int i = 0; i < c.presses; ++i) {
            s.t.button(kui::Mouse_Button::Left, true);
            s.frame();
            s.t.release();
            s.frame();
        }
        s.t.ctx->io.modifiers = {};
        // Typing begins the frame after the press that asked for it, so one more frame runs before
        // the check.
        s.frame();
        EXPECT_EQ(kui::get_text_edit_state(s.t.ctx).id == main_id("offset"), c.types) << c.what;
    }
}

TEST(NumberStepper, StepTable) {
    // Minus takes the first row the value is strictly above, plus the first it reaches.
    struct { double value; bool plus; double expected; } cases[] = {
        {100, false, 90},  {100, true, 125}, {200, false, 175}, {200, true, 250}, {250, false, 200},
        {50, true, 60},    {5, false, 4},    {0.5, true, 0.6},  {0.05, false, 0.04}, {0.001, false, 0.001},
        {0.001, true, 0.006}, {0.0005, true, 0.0005}, {990, true, 1000},  // clamped to max
    };
    for (auto &c : cases) {
        Widget_Scene s;
        double value = c.value;
        kui::u32 last = 0, seen = 0;
        Rect cell{};
        s.body = [&] {
            one_column(s.t.ctx, 200);
            last = kui::number_stepper(s.t.ctx, "zoom", &value, 0, 1000);
            cell = s.t.ctx->last_rect;
            // A click spans several frames, so the results are gathered over all of them; the last
            // frame alone could miss the report.
            seen |= last;
        };
        s.frame();
        // The minus button is the row's first 22 pixels, the plus button its last 22.
        int x = c.plus ? 24 + 200 - 11 : 24 + 11;
        s.click_at(x, 35);
        // Steps such as 0.5 + 0.1 are not exact in binary, hence the tolerance.
        EXPECT_NEAR(value, c.expected, 1e-12) << c.value << (c.plus ? " +" : " -");
        // A press that finds no step must report nothing, or callers would see a change that did
        // not happen.
        EXPECT_EQ((seen & (I::Clicked | I::Changed)) != 0, c.expected != c.value) << c.value;
    }
}

// Units at 24 frames a second.
struct Time_Scene : Widget_Scene {
    double now = 0;
    bool frames_shown = true;
    kui::Time_Units units;
    double seconds = 2.5;
    int width = 200;
    bool adaptive = false;
    Time_Scene() {
        // The units point at members of this object and the body captures this, so a scene has to
        // stay where it was built; a copy would go on reading the first one's fields.
        units.time = &now;
        units.use_frame_units = &frames_shown;
        units.frame_to_seconds = [](double f, void *) { return f / 24; };
        units.seconds_to_frame = [](double s, void *) { return s * 24; };
        // The members are read anew each frame, so a test can change width, now or frames_shown
        // between frames and see the effect in the next one.
        body = [this] {
            one_column(t.ctx, width);
            kui::time_field(t.ctx, units, "time", &seconds, adaptive);
        };
    }
};

TEST(TimeField, FramesThroughTheHostAndSecondsAsTheyAre) {
    Time_Scene s;
    s.frame();
    EXPECT_TRUE(s.drew_text("60")) << "2.5 s at 24 frames a second";
    EXPECT_TRUE(s.drew_text("frames"));
    s.frames(3);
    // Compared exactly: going to 60 frames and back on every draw could otherwise let the stored
    // seconds drift.
    EXPECT_EQ(s.seconds, 2.5) << "nothing is written without a change";
    s.click_at(60, 35);
    s.type_and_submit("48");
    // The typed number is in frames and goes back through the host's function: 48 / 24 = 2
    // seconds.
    EXPECT_DOUBLE_EQ(s.seconds, 2.0);

    s.frames_shown = false;
    s.click_at(60, 35);
    s.type_and_submit("3.25");
    // With frames off, the typed number is stored as seconds without conversion.
    EXPECT_DOUBLE_EQ(s.seconds, 3.25);
    s.click_at(60, 35);
    s.type_and_submit("-4");
    EXPECT_EQ(s.seconds, 0) << "negative times are raised to 0";
}

// The text was drawn whole, or shortened with "..." to fit.
bool drew_or_shortened(const Widget_Scene &s, std::string_view text) {
    for (const std::string &t : s.texts()) {
        if (t == text) return true;
        std::string_view v = t;
        // The length test keeps a bare "..." from matching: its empty prefix would fit any text.
        // "sec..." counts as "seconds" because "sec" begins it.
        if (v.size() > 3 && v.ends_with("...") && text.starts_with(v.substr(0, v.size() - 3))) return true;
    }
    return false;
}

TEST(TimeField, UnitLengthAndAdaptivePrecision) {
    // A width of 80 still gets the short unit and 81 the long one. The adaptive decimals follow
    // the current time, not the edited value, which is 2.5 throughout: three at 99.5, two at 150,
    // one at 1500 and none at 20000, where 2.5 shows as "2". Without adaptive, three decimals stay
    // even at 20000.
    struct { int width; bool frames; bool adaptive; double now; const char *number, *unit; } cases[] = {
        {80, true, false, 0, "60", "f"},
        {81, true, false, 0, "60", "frames"},
        {80, false, false, 0, "2.500", "s"},
        {81, false, false, 0, "2.500", "seconds"},
        {200, false, true, 1500, "2.5", "seconds"},
        {200, false, true, 99.5, "2.500", "seconds"},
        {200, false, true, 150, "2.50", "seconds"},
        {200, false, true, 20000, "2", "seconds"},
        {200, false, false, 20000, "2.500", "seconds"},
    };
    for (auto &c : cases) {
        Time_Scene s;
        s.width = c.width;
        s.frames_shown = c.frames;
        s.adaptive = c.adaptive;
        s.now = c.now;
        s.frame();
        EXPECT_TRUE(s.drew_text(c.number)) << c.width << " " << c.now;
        EXPECT_TRUE(drew_or_shortened(s, c.unit)) << c.width << " " << c.now;
    }
}

}  // namespace
