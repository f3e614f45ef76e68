// The curve and gradient editors' widgets in a real window for the desktop tests: a value
// curve, gradient swatches from the texture cache and the curve generator with its preset row;
// with the argument "editors", the curve editor and the colour-gradient editor with its presets
// beside colour stripes for the eyedropper. Changes, and where the widgets lie, are printed on
// stdout, one line each, for the driving script.
#include "../desktop_demo.h"
#include "kui/color_gradient/kui_color_gradient.h"
#include "kui/curve_editor/kui_curve_editor.h"
#include "kui/value_curve/kui_value_curve.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

using kui::Unit;
using core::f64;
using core::usize;
using kui_test::say;
namespace I = kui::Interaction;

// What the default demo keeps between frames. xs and ys are parallel arrays, one x and one y for
// each point. The last_ fields hold what was last printed; their starting values differ from the
// first frame's, so that frame reports everything once.
struct Demo_State {
    std::vector<f64> xs = {0, 0.3, 1}, ys = {0.1, 0.9, 0.4};
    std::vector<color_gradient::Color_Gradient> gradients = {
        {color_gradient::Color_Space::sRGB, {{{0, 0, 0, 1}, 0}, {{1, 1, 1, 1}, 1}}},
        {color_gradient::Color_Space::sRGB, {{{1, 0.2, 0, 1}, 0}, {{1, 0.9, 0.1, 1}, 0.5}, {{1, 1, 1, 0}, 1}}},
        {color_gradient::Color_Space::OKLab, {{{0, 0.2, 1, 1}, 0}, {{0.9, 0.1, 0.6, 1}, 1}}},
    };
    // The generator's points and the keys are separate arrays, and main releases both by hand.
    kui_curve_editor::Curve_Generator_State generator;
    curve::Key_Array keys;
    usize last_points = 0;
    std::string last_places;
};

std::string rect_text(const kui::Rect &r) {
    return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.w) + " " + std::to_string(r.h);
}

void ui(kui::Context *ctx, Demo_State &s) {
    // Leaving here skips the generator window below as well, for this frame.
    if (!kui::begin_window(ctx, "Curves", {20, 20, 700, 560}, 0)) return;
    const Unit one[] = {Unit(0)};
    const Unit curve_h[] = {Unit(50)};
    kui::layout_set_row(ctx, one, curve_h, true);
    // The graph takes four rows of its cell.
    kui::Rect curve = kui::layout_take_rect(ctx);
    // Taking a cell and pushing it back lets the widget use that same cell while its place is
    // known for the report.
    kui::layout_push_rect(ctx, curve);
    // Grown after the push: the widget still gets the cell 50 high, and just the printed rectangle
    // is 200 high.
    curve.h *= 4;
    kui_value_curve::value_curve(ctx, "life", &s.xs, &s.ys, 2);
    if (s.xs.size() != s.last_points) {
        s.last_points = s.xs.size();
        say("value curve points " + std::to_string(s.xs.size()));
    }
    const Unit swatch_h[] = {Unit(24)};
    std::string places = "places curve " + rect_text(curve);
    for (usize i = 0; i < s.gradients.size(); i++) {
        kui::layout_set_row(ctx, one, swatch_h, true);
        const kui::Rect swatch = kui::layout_take_rect(ctx);
        kui::layout_push_rect(ctx, swatch);
        places += " swatch " + rect_text(swatch);
        if (kui_color_gradient::gradient_preview(ctx, &s.gradients[i]) & I::Left_Click) say("swatch " + std::to_string(i));
    }
    // The assignment stores the line and passes it on, so an unchanged layout prints nothing.
    if (places != s.last_places) say(s.last_places = places);
    kui::layout_set_row(ctx, one, {}, true);
    kui::label(ctx, "Keys: " + std::to_string(s.keys.size()));
    kui_curve_editor::curve_preset_buttons(ctx, "presets", &s.keys);
    kui::end_window(ctx);

    if (!kui::begin_window(ctx, "Curve Generator", {740, 20, 460, 520}, 0)) return;
    bool close = false;
    // True means the user applied the generator, whose points then go into the keys. The key count
    // above is already drawn, so it shows the new number in the next frame.
    if (kui_curve_editor::curve_generator_controls(ctx, &s.generator, &close)) {
        kui_curve_editor::apply(s.generator, &s.keys);
        say("generator applied " + std::to_string(s.keys.size()));
    }
    kui::end_window(ctx);
}

// The editors' window: what it last reported, so each change is said once.
struct Editors_State {
    // Owned by this state but freed explicitly in run_editors, after the loop has ended.
    curve::Key_Array keys;
    color_gradient::Color_Gradient gradient{color_gradient::Color_Space::sRGB, {{{0, 0, 0, 1}, 0}, {{1, 1, 1, 1}, 1}}};
    std::string last_curve, last_gradient, last_places;
    bool dragging = false, generator_open = false;
};

// The eyedropper's capture, announced so the script presses only once the grab is waiting.
bool announced_capture(void *udata, core::i32 press[2], core::i32 release[2]) {
    say("capturing");
    // The result is kept so that both outcomes are announced and the caller still gets it.
    const bool done = kui_sdl::capture_global_click(udata, press, release);
    say(done ? "captured" : "capture cancelled");
    return done;
}

std::string fixed2(f64 v) {
    char text[32];
    // Two decimals, so 0.5 prints as 0.50 and a move too small to change them does not count as a
    // change in the reports.
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

void editors_ui(kui::Context *ctx, Editors_State &s) {
    if (kui::begin_window(ctx, "Stripes", {860, 40, 360, 120}, kui::Widget_Flags::No_Title)) {
        // Four stripes of known colours for the eyedropper.
        const kui::Color stripes[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
        // Four stripes of 90 fill the window's width of 360, starting at x = 860, 950, 1040 and
        // 1130.
        for (int i = 0; i < 4; i++) kui::draw_rect(ctx, {860 + 90 * i, 40, 90, 120}, stripes[i]);
        kui::end_window(ctx);
    }
    if (!kui::begin_window(ctx, "Editors", {20, 20, 820, 620}, 0)) return;
    const Unit cell_w[] = {Unit(500)};
    const Unit cell_h[] = {Unit(260)};
    kui::layout_set_row(ctx, cell_w, cell_h, true);
    kui::Rect canvas{};
    // The editor writes where its canvas lies into the rectangle, which goes into the places line
    // below.
    kui_curve_editor::curve_editor(ctx, "curve", &s.keys, 0xff20c0ffu, true, &canvas, false);
    // G opens the editor's generator window, H closes it.
    kui::push_id(ctx, "curve");
    // Ignored while a widget is active, so a key typed into a field or pressed during a drag does
    // not open the window.
    if (ctx->io.key_pressed.has(kui::Key::G) && ctx->active_id == 0) kui_curve_editor::open_curve_generator(ctx);
    // No_Create makes this a pure lookup, which is null until the window has been opened once;
    // both uses below check for that.
    kui::Window *generator = kui::get_window_by_id(ctx, kui::get_id(ctx, "Curve Generator"), kui::Widget_Flags::No_Create);
    if (generator && ctx->io.key_pressed.has(kui::Key::H)) generator->open = false;
    const bool open = generator && generator->open;
    if (open != s.generator_open) say((s.generator_open = open) ? "generator open" : "generator closed");
    // Popped before curve_editor_state, which adds "curve" itself and would otherwise look under a
    // doubled id.
    kui::pop_id(ctx);
    const bool dragging = kui_curve_editor::curve_editor_state(ctx, "curve")->dragging;
    // Only the start of a drag is announced; the flag stored next re-arms this once the drag is
    // over.
    if (dragging && !s.dragging) say("curve dragging");
    s.dragging = dragging;
    const Unit row_h[] = {Unit(kui::Size_Id::Height)};
    kui::layout_set_row(ctx, cell_w, row_h, true);
    kui_curve_editor::curve_preset_buttons(ctx, "presets", &s.keys);
    const Unit gap_h[] = {Unit(16)};
    // An empty row whose cell is taken and dropped, leaving a gap of 16 above the gradient strip.
    kui::layout_set_row(ctx, cell_w, gap_h, true);
    (void)kui::layout_take_rect(ctx);
    const Unit strip_w[] = {Unit(500)};
    const Unit strip_h[] = {Unit(kui::Size_Id::Height)};
    kui::layout_set_row(ctx, strip_w, strip_h, true);
    const kui::Rect strip = kui::layout_take_rect(ctx);
    kui::layout_push_rect(ctx, strip);  // the editor takes the same cell
    const auto request = kui_color_gradient::color_gradient_with_presets(ctx, "color_gradient", &s.gradient);
    if (request != kui_color_gradient::Gradient_Request::None) say("gradient request " + std::to_string(core::i64(request)));
    kui::end_window(ctx);

    // Where things are, for the script's clicks.
    const std::string places = "places canvas " + std::to_string(canvas.x) + " " + std::to_string(canvas.y) + " " +
                               std::to_string(canvas.w) + " " + std::to_string(canvas.h) + " strip " + std::to_string(strip.x) +
                               " " + std::to_string(strip.y) + " " + std::to_string(strip.w) + " " + std::to_string(strip.h);
    if (places != s.last_places) say(s.last_places = places);
    std::string curve = "curve keys " + std::to_string(s.keys.size());
    for (const auto &k : s.keys) curve += " " + fixed2(k->position) + "," + fixed2(k->value);
    // While a button is held nothing is printed and last_curve stays as it was, so a whole drag
    // becomes one line after the release.
    if (curve != s.last_curve && ctx->io.mouse_down.bits == 0) say(s.last_curve = curve);
    std::string gradient = "gradient stops " + std::to_string(s.gradient.keys.size());
    // Channels from 0 to 1 are printed as 0 to 255 without alpha: the starting gradient reads
    // 0.00=0/0/0 1.00=255/255/255.
    for (const auto &k : s.gradient.keys)
        gradient += " " + fixed2(k.position) + "=" + std::to_string(int(std::lround(k.color[0] * 255))) + "/" +
                    std::to_string(int(std::lround(k.color[1] * 255))) + "/" + std::to_string(int(std::lround(k.color[2] * 255)));
    if (gradient != s.last_gradient && ctx->io.mouse_down.bits == 0) say(s.last_gradient = gradient);
}

int run_editors() {
    kui_test::Desktop_Demo demo;
    // With no window there is nothing to tear down, so a failed start returns before any of the
    // setup.
    if (!demo.init("kui editors demo", 1240, 660)) return 1;
    kui::Context *ctx = demo.ctx;
    kui::init_icons(ctx);
    demo.bake_textures();
    // Puts the announcing wrapper in place of the plain capture, before the first frame can ask
    // for one.
    ctx->io.capture_global_click = announced_capture;
    kui_session::init(&ctx->session_ctx, &demo.kio_ctx, &demo.kam_ctx);
    Editors_State s;
    // Three keys shaped like a peak, at 0.1, 0.5 and 0.9 with values 0.2, 0.8 and 0.2. The exact
    // comparison holds because both sides are the same literal.
    for (f64 p : {0.1, 0.5, 0.9}) curve::add_key_to_array(&s.keys, p, p == 0.5 ? 0.8 : 0.2, false);
    // The presets live in a global of the gradient widget, so they are set before the first frame
    // and emptied again after the loop.
    kui_color_gradient::user_presets = {
        {color_gradient::Color_Space::sRGB, {{{1, 0.2, 0, 1}, 0}, {{1, 0.9, 0.1, 1}, 0.5}, {{1, 1, 1, 0}, 1}}},
        {color_gradient::Color_Space::OKLab, {{{0, 0.2, 1, 1}, 0}, {{0.9, 0.1, 0.6, 1}, 1}}},
    };
    say("ready");
    demo.run([&] { editors_ui(ctx, s); });
    // Keys are released once no frame can draw them any more, and before the demo itself shuts
    // down.
    curve::delete_keys_array(&s.keys);
    kui_color_gradient::user_presets.clear();
    demo.fini();
    say("bye");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // The other mode has its own window and state and shares nothing with the setup below.
    if (argc > 1 && std::strcmp(argv[1], "editors") == 0) return run_editors();
    kui_test::Desktop_Demo demo;
    if (!demo.init("kui curve demo", 1200, 600)) return 1;
    kui::Context *ctx = demo.ctx;
    demo.bake_textures();
    Demo_State s;
    // A fixed seed, and points calculated before the loop, give the generator window the same
    // curve from its first frame in each run.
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
