// The timeline panel as the only content of a real window for the desktop test: a graph of
// two constant nodes, one number parameter with three keys and one colour with a key per
// component, the host's flags in this program, and the clipboard keys bound. Every change of
// the graph's keys, the selection, the time, playback or the loop region is printed on stdout,
// one line each, for the driving script.
#include "../../../kui/desktop_demo.h"
#include "core/format.h"
#include "graph/generic_nodes.h"
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include <cmath>
#include <string>

namespace {

using core::f64;
using core::i64;
using core::usize;
using kui_test::say;
namespace tl = timeline_editor;

// Owns every value the timeline reads or writes through the host. The host holds addresses of
// these members, so the object must stay in place and outlive the last frame.
struct Demo_State {
    graph::Registry registry;
    graph::Context *graph = nullptr;
    tl::Timeline_Host host;
    f64 time = 0;
    bool playing = false, loop = true, autokey = true, follow = false, frames = false, snap = true;
    f64 loop_region[2] = {2, 3};
    std::string last;
    bool geometry_said = false;
};

// Builds the line that is both the output and the test for a change. What its formatting rounds
// away goes unreported: a time moving from 1.00001 to 1.00002 still reads 1.0000, so nothing is
// printed.
std::string summary(Demo_State &s, tl::Timeline_State *state) {
    usize keys = 0;
    std::string times;
    for (graph::Node *n : s.graph->nodes)
        for (auto &[index, automation] : n->parameter_automation)
            for (const graph::Lane &lane : automation.lanes) {
                keys += lane.keys.size();
                // Keys of every parameter are counted, but positions are listed for parameter 1
                // alone. The starting graph gives 3 + 3 = 6 keys and the times 0.5000 1.0000
                // 1.5000.
                if (index == 1)
                    for (const auto &k : lane.keys) times += core::format(" %.4f", k->position);
            }
    return core::format("keys %d selected %d time %.4f playing %d loop %.3f %.3f curves %d times%s", i64(keys),
                        i64(state->key_selection.selected.size()), s.time, i64(s.playing), s.loop_region[0],
                        s.loop_region[1], i64(state->curve_editor), times);
}

void ui(kui::Context *ctx, Demo_State &s) {
    namespace F = kui::Widget_Flags;
    // Taken from the window size on each frame, so the panel keeps filling the window after a
    // resize.
    const kui::Rect client{0, 0, ctx->io.window_size[0], ctx->io.window_size[1]};
    if (!kui::begin_window(ctx, "#root", client, F::No_Title | F::No_Padding | F::No_Move | F::No_Scroll_X | F::No_Scroll_Y))
        return;
    kui::layout_push_rect(ctx, client);
    tl::timeline(ctx, &s.host);
    // Fetched before the window ends because the state is kept per id scope; from another scope
    // this would be a different state than the one the panel just used.
    tl::Timeline_State *state = tl::get_timeline_state(ctx, &s.host);
    kui::end_window(ctx);
    // Where the script finds things: the lane area, time 0 and each visible lane's middle.
    if (!s.geometry_said && !state->visible_lanes.empty()) {
        // The latch limits the geometry to the first frame that has visible lanes. Later scrolling
        // or zooming is not reported, so the script's positions hold for the view at that moment.
        s.geometry_said = true;
        // The x of time 0 is the lane area's left edge minus the scroll: an edge at 330 with a
        // scroll of -8 gives 338.
        say(core::format("origin %d %d pps %.0f", i64(state->lane_area.x - i64(state->scroll_x)), i64(state->lane_area.y),
                         state->pixels_per_second));
        for (usize i = 0; i < state->visible_lanes.size(); i++) {
            const tl::Visible_Lane &v = state->visible_lanes[i];
            say(core::format("lane %d %d", i64(i), i64(v.row.y + v.row.h / 2)));
        }
    }
    std::string now = summary(s, state);
    // The last line starts out empty, so the first frame prints the initial summary; after that
    // only a differing line is printed and remembered.
    if (now != s.last) say(now), s.last = now;
}

}  // namespace

extern "C" int timeline_demo_run() {
    kui_test::Desktop_Demo demo;
    if (!demo.init("timeline editor demo", 1280, 600)) return 1;
    kui::Context *ctx = demo.ctx;
    kui::init_icons(ctx);
    demo.bake_textures();
    // The first entry spells out std::pair so that the list's element type can be deduced; the
    // bare braces after it convert to that type.
    for (auto [stroke, command] : {std::pair{"ctrl+c", "copy"}, {"ctrl+v", "paste"}, {"ctrl+x", "cut"},
                                   {"delete", "delete"}, {"ctrl+a", "select-all"}})
        if (!kui::add_shortcut(ctx, stroke, command)) return 1;

    Demo_State s;
    graph::registry_init(&s.registry);
    std::string message;
    if (graph::register_generic_node_types(&s.registry, &message) != graph::Error::None) return 1;
    s.graph = graph::new_context(&s.registry);
    auto *number = graph::new_node<graph::Node_Constant>(&s.registry);
    number->node.label = "Flame Gain";
    graph::add_node(s.graph, &number->node);
    (void)graph::add_parameter_automation(&number->node, 1);
    // The automation has to be added first, since at() throws for a parameter that has none.
    graph::Lane &lane = number->node.parameter_automation.at(1).lanes[0];
    // The values rise with time: 0.375 at 0.5 s, 0.5 at 1 s and 0.625 at 1.5 s.
    for (f64 t : {0.5, 1.0, 1.5}) curve::add_key_to_array(&lane.keys, t, 0.25 + t / 4, false);
    lane.visible = true;
    auto *colour = graph::new_node<graph::Node_Constant>(&s.registry);
    colour->node.label = "Smoke Tint";
    graph::add_node(s.graph, &colour->node);
    (void)graph::add_parameter_automation(&colour->node, 3);
    for (i64 c = 0; c < 3; c++) {
        graph::Lane &l = colour->node.parameter_automation.at(3).lanes[c];
        // Each component gets its own time and value, (0.25, 0), (0.75, 0.3) and (1.25, 0.6), so
        // no two colour keys share a position.
        curve::add_key_to_array(&l.keys, 0.25 + 0.5 * f64(c), 0.3 * f64(c), false);
        l.visible = true;
    }

    tl::Timeline_Host &h = s.host;
    h.graph = s.graph;
    h.playing = &s.playing;
    h.time = &s.time;
    h.loop = &s.loop;
    h.loop_region = s.loop_region;
    h.autokey = &s.autokey;
    h.follow_playhead = &s.follow;
    h.use_frame_units = &s.frames;
    h.snap_keys_to_frame = &s.snap;
    h.user_data = &s;
    h.frame_to_seconds = [](f64 f, void *) { return f / 24; };
    // Rounds to the nearest whole frame at 24 per second: 1.03 s is 24.72 frames and becomes 25,
    // which the function above turns back into 1.0417 s.
    h.seconds_to_frame = [](f64 sec, void *) { return std::round(sec * 24); };
    h.loop_region_shown = [](void *u) { return static_cast<Demo_State *>(u)->loop; };
    // Negative times are held at 0, and the graph is evaluated with the stored time, not the
    // requested one, so both agree.
    h.set_time = [](f64 sec, void *u) {
        auto *d = static_cast<Demo_State *>(u);
        d->time = std::max(sec, 0.0);
        graph::evaluate_graph_at_time(d->graph, d->time, false);
    };
    say("ready");
    demo.run([&] { ui(ctx, s); });
    // Runs after the last frame, which still walks the graph's nodes, and before the registry
    // those nodes were created from is torn down.
    graph::delete_context(s.graph, true);
    graph::registry_fini(&s.registry);
    demo.fini();
    say("bye");
    return 0;
}
