// The time fields: a time in seconds shown and typed in frames through the timeline's host, or
// in seconds.
#include "../widget_scene.h"
#include "kui/graph_timeline/timeline_host.h"

namespace {

using kui::Unit;
using kui_test::Widget_Scene;

// The width set here is what the field's choice between short and long unit names turns on.
void one_column(kui::Context *ctx, int width) {
    const Unit w[] = {Unit(width)};
    kui::layout_set_row(ctx, w, {}, true);
}

// A host at 24 frames a second.
struct Time_Scene : Widget_Scene {
    // The host keeps the addresses of this and the next field, and the body captures this scene,
    // so a test can change values between frames, but a copied scene would still point at the
    // first one.
    double now = 0;
    bool frames_shown = true;
    kui_graph_timeline::Timeline_Host host;
    double seconds = 2.5;
    int width = 200;
    bool adaptive = false;
    Time_Scene() {
        host.time = &now;
        host.use_frame_units = &frames_shown;
        host.frame_to_seconds = [](double f, void *) { return f / 24; };
        host.seconds_to_frame = [](double s, void *) { return s * 24; };
        body = [this] {
            one_column(t.ctx, width);
            kui::time_field(t.ctx, host, "time", &seconds, adaptive);
        };
    }
};

TEST(TimeField, FramesThroughTheHostAndSecondsAsTheyAre) {
    Time_Scene s;
    s.frame();
    EXPECT_TRUE(s.drew_text("60")) << "2.5 s at 24 frames a second";
    EXPECT_TRUE(s.drew_text("frames"));
    s.frames(3);
    // Exact equality, since a round trip through frames and back must not be stored while idle.
    EXPECT_EQ(s.seconds, 2.5) << "nothing is written without a change";
    s.click_at(60, 35);
    s.type_and_submit("48");
    // 48 typed frames / 24 = 2 s.
    EXPECT_DOUBLE_EQ(s.seconds, 2.0);

    // Read through the host's pointer, so the same field takes the next entry as seconds.
    s.frames_shown = false;
    s.click_at(60, 35);
    s.type_and_submit("3.25");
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
        // A bare "..." is refused, as its empty prefix would match any text; "sec..." passes for
        // "seconds".
        if (v.size() > 3 && v.ends_with("...") && text.starts_with(v.substr(0, v.size() - 3))) return true;
    }
    return false;
}

TEST(TimeField, UnitLengthAndAdaptivePrecision) {
    // Widths 80 and 81 straddle the switch to long unit names. With adaptive on, the decimals
    // follow the host's current time, not the 2.5 s shown: three at 99.5, two at 150, one at 1500,
    // none at 20000.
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
        // A new scene for each case, set up before its first frame because the body reads these
        // values as it runs.
        Time_Scene s;
        s.width = c.width;
        s.frames_shown = c.frames;
        s.adaptive = c.adaptive;
        s.now = c.now;
        s.frame();
        // The number must appear whole; only the unit may be cut.
        EXPECT_TRUE(s.drew_text(c.number)) << c.width << " " << c.now;
        EXPECT_TRUE(drew_or_shortened(s, c.unit)) << c.width << " " << c.now;
    }
}

}  // namespace
