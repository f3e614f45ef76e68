// Rows of the ADSR, MIDI, colour selector and colour gradient nodes.
#include "fumoraxy2/param_tags/param_tags.h"

#include "core/format.h"
#include "kui/color_gradient/kui_color_gradient.h"

#include <cmath>

namespace main {

using kui::Unit;
using State = graph::Node_Adsr_State;

namespace {

// The exponent of a rising stage for slope s, and of a falling one.
f64 rise_exponent(f64 s) { return s >= 0 ? s + 1 : 1 / (1 - s); }
// The reciprocal of rise_exponent for the same slope: slope 1 gives 2 rising and 0.5 falling,
// slope -1 gives 0.5 and 2, and slope 0 is a straight line in both. Neither can reach zero or go
// negative.
f64 fall_exponent(f64 s) { return s > 0 ? 1 / (1 + s) : 1 - s; }

}  // namespace

// Steps a small state machine through the stages, with t as the time inside the current stage, and
// writes one level per sample. The sustain has no length of its own, so the preview holds it for
// half a second.
Envelope_Samples sample_envelope(const graph::Node_Adsr &adsr) {
    Envelope_Samples out;
    // Short envelopes still span three seconds: attack 0.1, decay 0.2 and release 0.3 add up to
    // 1.1 with the hold, so total is 3 and the rest of the curve stays at zero.
    out.total = std::max(adsr.attack + adsr.decay + 0.5 + adsr.release, 3.0);
    const f64 step = out.total / 512;
    f64 t = 0, hold = 0.5;
    State phase = State::Attack;
    for (f64 &sample : out.values) {
        f64 v = 0;
        switch (phase) {
        case State::Attack:
            // Testing the time before dividing means a stage of length 0 is left at once and never
            // divides by zero. Decay and release rely on the same order.
            if (t >= adsr.attack) {
                // The sample that ends the attack is set to exactly 1, so the peak shows even when
                // no step lands on it.
                phase = State::Decay, v = 1, t = 0;
            } else {
                v = std::pow(t / adsr.attack, rise_exponent(adsr.slopes[0]));
                t += step;
            }
            break;
        case State::Decay:
        case State::Sustain:
            if (phase == State::Decay) {
                if (t < adsr.decay) {
                    // The power falls from 1 to 0, and the scaling turns that into a fall from
                    // full level to the sustain level.
                    v = std::pow(1 - t / adsr.decay, fall_exponent(adsr.slopes[1])) * (1 - adsr.sustain) + adsr.sustain;
                    t += step;
                    // Leaves the switch only while the decay is running. Once it is over, control
                    // drops into the sustain code below within the same sample.
                    break;
                }
                t = 0;  // this sample is already the sustain's
            }
            // Only hold advances here, so t is still 0 when the release begins. With a step of 3 /
            // 512 the hold turns negative on the 86th sample, which still gets the sustain level;
            // the release starts with the next one.
            hold -= step;
            phase = hold < 0 ? State::Release : State::Sustain;
            v = adsr.sustain;
            break;
        case State::Release:
            if (t >= adsr.release) {
                phase = State::None, v = 0, t = 0;
            } else {
                // The release falls from the sustain level, not from 1, so the curve joins the
                // sustain without a jump.
                v = std::pow(1 - t / adsr.release, fall_exponent(adsr.slopes[2])) * adsr.sustain;
                t += step;
            }
            break;
        case State::None: v = 0; break;
        }
        // Maps levels from 0 to 1 onto the graph's -1 to 1, so a sustain of 0.7 is stored as 0.4.
        sample = 2 * v - 1;
    }
    return out;
}

std::optional<f64> envelope_marker_position(const graph::Node_Adsr &adsr) {
    const State s = adsr.state;
    if (s == State::None) return std::nullopt;
    f64 p = adsr.elapsed;
    if (s == State::Decay || s == State::Sustain || s == State::Release) p += adsr.attack;
    if (s == State::Sustain || s == State::Release) p += adsr.decay;
    if (s == State::Release) p += 0.5;
    return p;
}

// Returns whether the tag was handled. The node must be an ADSR node, since the cast result is
// dereferenced directly.
bool adsr_tag(kui::Context *ctx, graph::Node *node, std::string_view tag) {
    if (tag != "#envelope_preview") return false;
    const auto &adsr = *graph::node_cast<graph::Node_Adsr>(node);
    tag_label_row(ctx, "Envelope preview", false);
    const Envelope_Samples env = sample_envelope(adsr);
    const Unit tall[] = {Unit(64)};
    kui::layout_set_row(ctx, {}, tall, false);
    std::vector<std::array<f64, 2>> points(env.values.size());
    // The graph's pad spans -1 to 1 on both axes: time runs across the whole width.
    for (usize i = 0; i < points.size(); ++i) points[i] = {2 * f64(i) / 511 - 1, env.values[i]};
    const f64 no_mark[2] = {-2, -2};  // outside the graph: no cross hairs
    kui::line_graph_2d(ctx, points, no_mark);
    // Read right after the graph, before another widget replaces last_rect. The marker and the
    // seconds scale are both placed from it.
    const kui::Rect R = ctx->last_rect;
    const f64 per_second = f64(R.w) / env.total;
    if (const std::optional<f64> at = envelope_marker_position(adsr)) {
        // A long sustain can carry the marker past the end of the preview, and the clip keeps it
        // from being drawn outside the graph.
        kui::push_clip_rect(ctx, R, true, 0);
        const i32 x = R.x + i32(per_second * *at);
        kui::draw_rect(ctx, {x, R.y, std::max(1, ctx->style.size(kui::Size_Id::Divider)), R.h},
                       ctx->style.color(kui::Color_Id::Accent));
        kui::pop_clip_rect(ctx);
    }
    // Seconds scale under the graph.
    const Unit one[] = {Unit()};
    // Reserves layout space for the scale, whose ticks and numbers are drawn at computed positions
    // and not through the layout.
    const Unit scale_h[] = {Unit(10)};
    kui::layout_set_row(ctx, one, scale_h, true);
    (void)kui::layout_take_rect(ctx, true);
    const kui::Color dim = ctx->style.color(kui::Color_Id::Dimmer);
    const i32 tick_w = std::max(1, i32(std::lround(ctx->style.scale))), tick_h = std::max(1, i32(std::lround(6 * ctx->style.scale)));
    const i32 text_h = std::max(1, i32(std::lround(20 * ctx->style.scale)));
    // One tick per whole second until the right edge is passed. The cap ends the loop when the
    // graph has no width, since x would then stay at R.x and never pass the edge.
    for (i32 i = 0;; ++i) {
        const i32 x = R.x + i32(per_second * i);
        if (x > R.x + R.w || i > 10000) break;
        kui::push_clip_rect(ctx, R, true, 0);
        kui::draw_rect(ctx, {x, R.y + R.h - tick_h, tick_w, tick_h}, dim);
        // The clip ends before the number is drawn, because the number sits below the graph and
        // would be cut away. Its rectangle reaches 500 to either side of x, which centres the text
        // on the tick.
        kui::pop_clip_rect(ctx);
        (void)kui::draw_text_in_rect(ctx, {x - 500, R.y + R.h, 1000, text_h}, core::format("%d s", i), dim,
                                     kui::Font_Id::Font_Small, kui::Widget_Flags::Align_Center);
    }
    const Unit height[] = {Unit(kui::Size_Id::Height)};
    kui::layout_set_row(ctx, {}, height, true);
    return true;
}

bool midi_tag(kui::Context *ctx, parameter_editor::Parameters_Host *host, graph::Node *node, std::string_view tag) {
    auto *midi = graph::node_cast<graph::Node_Midi>(node);
    const u64 button_flags = kui::Widget_Flags::Align_Center | kui::Widget_Flags::Hand_Cursor;
    const Unit col[] = {Unit(118)};
    if (tag == "#midi_learn_buttons") {
        tag_label_row(ctx, "MIDI learn", false);
        const i64 count = midi->node_width == graph::Midi_Control_Width::Triple_Channel ? 3 : 1;
        for (i64 k = 1; k <= count; ++k) {
            kui::layout_set_row(ctx, col, {}, false);
            kui::push_id(ctx, core::format("#learn%d", k));
            // A negative index means nothing is waiting. With three channels the index names the
            // waiting button, counted from 0, so at most one waits at a time; with one button, 0
            // or above counts as waiting.
            const bool waiting = count == 3 ? midi->pending_midi_learn_idx == k - 1 : midi->pending_midi_learn_idx >= 0;
            if (waiting) {
                // Clicking the waiting button cancels the learning.
                if (pulsing_button(ctx, "Waiting For MIDI...", {}) & kui::Interaction::Clicked) midi->pending_midi_learn_idx = -1;
            } else {
                const std::string label = count == 3 ? core::format("MIDI Learn %v", k) : std::string("MIDI Learn");
                // With three channels the second button stores 1. A single button also stores 1,
                // which the test above accepts like any index that is not negative.
                if (kui::button(ctx, label, {}, button_flags) & kui::Interaction::Clicked)
                    midi->pending_midi_learn_idx = count == 3 ? k - 1 : 1;
            }
            kui::pop_id(ctx);
        }
        return true;
    }
    if (tag == "#no_midi_warning") {
        // With MIDI enabled the tag counts as handled although nothing is drawn. A null host is
        // treated as MIDI being off and shows the notice.
        if (host && host->enable_midi_support) return true;
        tag_label_row(ctx, "", false);
        // Wide enough for the notice and the button's label in the built-in font.
        const Unit cols[] = {Unit(280), Unit(130)};
        kui::layout_set_row(ctx, cols, {}, false);
        kui::label(ctx, " MIDI needs to be enabled in preferences", "attention_color");
        // The button's fill is made transparent, and the outline drawn afterwards around last_rect
        // gives it its shape.
        kui::push_color(ctx, kui::Color_Id::Widget, {0, 0, 0, 0});
        const u32 r = kui::button(ctx, "Open Preferences", {}, button_flags);
        kui::pop_color(ctx);
        kui::draw_rect_rounded_outline(ctx, ctx->last_rect, ctx->style.color(kui::Color_Id::Dimmer),
                                       ctx->style.size(kui::Size_Id::Corner_Radius), kui_renderer::all_corners);
        if (r & kui::Interaction::Clicked) kui::perform_shortcut(ctx, "open-preferences");
        return true;
    }
    return false;
}

bool color_selector_tag(kui::Context *ctx, graph::Node *node, std::string_view tag) {
    if (tag == "#color_preview") {
        tag_label_row(ctx, "Output color", false);
        const kui::Rect cell = kui::layout_take_rect(ctx, true);
        const std::array<f64, 4> c = graph::color_selector_get_color(node);
        // Clamping comes first because converting an out-of-range number to a byte is undefined.
        // The product is cut off, not rounded, so 0.5 becomes 127.
        auto byte = [](f64 v) { return core::u8(std::clamp(v, 0.0, 1.0) * 255); };
        kui::draw_rect_rounded(ctx, {cell.x, cell.y, cell.h, cell.h}, {byte(c[0]), byte(c[1]), byte(c[2]), byte(c[3])},
                               ctx->style.size(kui::Size_Id::Corner_Radius), kui_renderer::all_corners);
        return true;
    }
    if (tag == "#gradient_preview") {
        tag_label_row(ctx, "Input gradient", false);
        if (!node->inputs.empty())
            for (graph::Pin *other : node->inputs[0]->links) {
                // Links that resolve to no pin are skipped, and the first one that does resolve
                // decides the row. If it leads to another kind of node, the row stays empty and
                // the notice below is not shown.
                graph::Pin *pin = graph::resolve_passthrough_pin(other, false);
                if (!pin) continue;
                const Unit col[] = {Unit(272)};
                kui::layout_set_row(ctx, col, {}, false);
                if (graph::node_is<graph::Node_Color_Gradient>(pin->parent))
                    (void)kui_color_gradient::gradient_preview(
                        ctx, &graph::node_cast<graph::Node_Color_Gradient>(pin->parent)->color_gradient);
                return true;
            }
        (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx, true), "No color gradient connected",
                                     ctx->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font, 0);
        return true;
    }
    return false;
}

void color_gradient_tag(kui::Context *ctx, graph::Node *node, std::string_view tag) {
    if (tag != "#color_gradient") return;
    tag_label_row(ctx, "Color gradient", false);
    // The row works on the node's own gradient through the pointer, so no result has to be copied
    // back here.
    ui_parameters_color_gradient_row(ctx, &graph::node_cast<graph::Node_Color_Gradient>(node)->color_gradient,
                                     ctx->renderer.kam_ctx);
}

}  // namespace main
