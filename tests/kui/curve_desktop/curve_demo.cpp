// The curve and gradient editors' widgets in a real window for the desktop test: the time
// ruler, a value curve, gradient swatches from the texture cache and the curve generator with
// its preset row. Changes are printed on stdout, one line each, for the driving script.
#include "../desktop_demo.h"
#include "kui/color_gradient/kui_color_gradient.h"
#include "kui/curve_editor/kui_curve_editor.h"
#include "kui/graph_timeline/kui_graph_timeline.h"
#include "kui/value_curve/kui_value_curve.h"

#include <string>

namespace {

using kui::Unit;
using core::f64;
using core::usize;
using kui_test::say;
namespace I = kui::Interaction;

struct Demo_State {
    f64 scroll = -8, unit = 140;
    std::vector<f64> xs = {0, 0.3, 1}, ys = {0.1, 0.9, 0.4};
    std::vector<color_gradient::Color_Gradient> gradients = {
        {color_gradient::Color_Space::sRGB, {{{0, 0, 0, 1}, 0}, {{1, 1, 1, 1}, 1}}},
        {color_gradient::Color_Space::sRGB, {{{1, 0.2, 0, 1}, 0}, {{1, 0.9, 0.1, 1}, 0.5}, {{1, 1, 1, 0}, 1}}},
        {color_gradient::Color_Space::OKLab, {{{0, 0.2, 1, 1}, 0}, {{0.9, 0.1, 0.6, 1}, 1}}},
    };
    kui_curve_editor::Curve_Generator_State generator;
    curve::Key_Array keys;
    usize last_points = 0;
};

void ui(kui::Context *ctx, Demo_State &s) {
    if (!kui::begin_window(ctx, "Curves", {20, 20, 700, 560}, 0)) return;
    const Unit one[] = {Unit(0)};
    const Unit ruler_h[] = {Unit(24)};
    kui::layout_set_row(ctx, one, ruler_h, true);
    kui_graph_timeline::time_ruler(ctx, &s.scroll, &s.unit);
    const Unit curve_h[] = {Unit(50)};
    kui::layout_set_row(ctx, one, curve_h, true);
    kui_value_curve::value_curve(ctx, "life", &s.xs, &s.ys, 2);
    if (s.xs.size() != s.last_points) {
        s.last_points = s.xs.size();
        say("value curve points " + std::to_string(s.xs.size()));
    }
    const Unit swatch_h[] = {Unit(24)};
    for (usize i = 0; i < s.gradients.size(); i++) {
        kui::layout_set_row(ctx, one, swatch_h, true);
        if (kui_color_gradient::gradient_preview(ctx, &s.gradients[i]) & I::Left_Click) say("swatch " + std::to_string(i));
    }
    kui::layout_set_row(ctx, one, {}, true);
    kui::label(ctx, "Keys: " + std::to_string(s.keys.size()));
    kui_curve_editor::curve_preset_buttons(ctx, "presets", &s.keys);
    kui::end_window(ctx);

    if (!kui::begin_window(ctx, "Curve Generator", {740, 20, 460, 520}, 0)) return;
    bool close = false;
    if (kui_curve_editor::curve_generator_controls(ctx, &s.generator, &close)) {
        kui_curve_editor::apply(s.generator, &s.keys);
        say("generator applied " + std::to_string(s.keys.size()));
    }
    kui::end_window(ctx);
}

}  // namespace

int main() {
    kui_test::Desktop_Demo demo;
    if (!demo.init("kui curve demo", 1200, 600)) return 1;
    kui::Context *ctx = demo.ctx;
    demo.bake_textures();
    Demo_State s;
    s.generator.settings.seed = 7;
    kui_curve_editor::recalculate(&s.generator);
    say("ready");
    demo.run([&] { ui(ctx, s); });
    curve::delete_keys_array(&s.keys);
    curve::delete_keys_array(&s.generator.points);
    demo.fini();
    say("bye");
    return 0;
}
