// Curve rows: a node's named curves and the oscillator's custom waveform in a curve editor with
// rulers, a pop-out window and preset buttons, and the particle shape's by-life value curves.
#include "fumoraxy2/param_tags/param_tags.h"

#include "core/format.h"
#include "kui/curve_editor/kui_curve_editor.h"
#include "kui/dialog_box/kui_dialog_box.h"
#include "fumoraxy2/editors/graph/graph_editor.h"
#include "kui/value_curve/kui_value_curve.h"

#include <cmath>

namespace main {

using kui::Unit;
namespace gp = parameter_editor;

namespace {

// Red goes in the lowest byte: (255, 128, 0, 255) becomes 0xFF0080FF. The casts come before the
// shifts because a byte would be promoted to a signed int, which 255 << 24 does not fit.
u32 pack_rgba(kui::Color c) { return u32(c.r) | u32(c.g) << 8 | u32(c.b) << 16 | u32(c.a) << 24; }

// The steps shared by the node-curve and waveform rows.
void curve_row(kui::Context *ctx, std::string_view label, std::string_view editor_label, curve::Key_Array *keys, u32 colour,
               i32 height) {
    tag_label_row(ctx, label, false);
    // Holds for the editor and the pop-out button; the pop_size further down must stay paired with
    // it on every path.
    kui::push_size(ctx, kui::Size_Id::Spacing_X, Unit(0));
    const Unit row_height[] = {Unit(height)};
    kui::layout_set_row(ctx, {}, row_height, false);
    kui_curve_editor::curve_editor(ctx, editor_label, keys, colour, false, nullptr, true);
    // Read straight after the editor, while last_rect still describes it; the button below is a
    // widget of its own.
    const kui::Rect editor = ctx->last_rect;
    kui::draw_axis_rulers(ctx, editor, editor, {0, 100, ""}, {0, 100, ""});
    // The pop-out button.
    const Unit button[] = {Unit(24)};
    const Unit button_height[] = {Unit(kui::Size_Id::Height)};
    kui::layout_set_row(ctx, button, button_height, false);
    // The lookup here and curve_editor_window both turn this label into an id, so the two must get
    // the same string, or the button would open a window that nothing fills.
    const std::string window_label = core::format("%s##curve_editor_window", label);
    const u64 window_id = kui::get_id(ctx, window_label);
    // No_Create makes this a mere question: a window that was never opened gives null and counts
    // as closed. The click below asks again without the flag, so that the window exists to be
    // opened.
    kui::Window *window = kui::get_window_by_id(ctx, window_id, kui::Widget_Flags::No_Create);
    const bool open = window && window->open;
    const u64 flags = kui::Widget_Flags::Align_Center | kui::Widget_Flags::No_Feedback | kui::Widget_Flags::No_Background |
                      kui::Widget_Flags::No_Truncate | kui::Widget_Flags::Hand_Cursor;
    if (kui::button(ctx, core::format("###%s", "open_popout"), open ? "exit_fullscreen" : "enter_fullscreen", flags) &
        kui::Interaction::Clicked) {
        // Closing takes effect at once, since curve_editor_window runs after this and returns
        // early for a window that is not open.
        if (open) window->open = false;
        else kui_dialog_box::open_window_centered(ctx, kui::get_window_by_id(ctx, window_id, 0));
    }
    kui::tooltip(ctx, "Pop-out curve editor");
    // The window edits the same key array as the row, so both show one curve. It is submitted from
    // here, and so gets its contents while the row itself is being drawn.
    curve_editor_window(ctx, window_label, keys, colour);
    kui::pop_size(ctx);
    // A 6-pixel gap, then the preset row under the value column.
    const Unit one[] = {Unit()};
    const Unit gap[] = {Unit(6)};
    kui::layout_set_row(ctx, one, gap, true);
    (void)kui::layout_take_rect(ctx, true);
    // The first cell, 218 wide, is taken and left empty, which moves the preset buttons into the
    // second column.
    const Unit presets[] = {Unit(218), Unit()};
    kui::layout_set_row(ctx, presets, {}, true);
    (void)kui::layout_take_rect(ctx, true);
    kui_curve_editor::curve_preset_buttons(ctx, editor_label, keys);
}

// One row of the by-life table. The pointers to members name fields of the node type, not of one
// node, so a single table serves whichever particle node is being shown.
struct By_Life_Curve {
    std::string_view tag, label, id;
    std::vector<f64> nodes::Node_Shape_Particles::*positions;
    std::vector<f64> nodes::Node_Shape_Particles::*values;
    graph::Curve_Interpolation nodes::Node_Shape_Particles::*interpolation;
};

// The prefix is pasted into the tag, the id and three field names: size gives "#size_scale_life",
// "size_scale_life_particles" and size_scale_life_key_positions, _key_values and _interpolation. A
// new curve needs fields that follow this pattern, or the table does not compile.
#define BY_LIFE(prefix, label)                                                                                         \
    By_Life_Curve {                                                                                                    \
        "#" #prefix "_scale_life", label, #prefix "_scale_life_particles",                                            \
            &nodes::Node_Shape_Particles::prefix##_scale_life_key_positions,                                           \
            &nodes::Node_Shape_Particles::prefix##_scale_life_key_values,                                              \
            &nodes::Node_Shape_Particles::prefix##_scale_life_interpolation                                            \
    }
const By_Life_Curve by_life_curves[] = {
    BY_LIFE(size, "Size scale by life"),         BY_LIFE(advection, "Advection scale by life"),
    BY_LIFE(tightness, "Tightness scale by life"), BY_LIFE(drag, "Drag scale by life"),
    BY_LIFE(chaos, "Chaos scale by life"),
};
#undef BY_LIFE

}  // namespace

// Fills the pop-out window if it is open. The lookup does not create it, so calling this for a
// curve whose window was never opened costs only the lookup.
void curve_editor_window(kui::Context *ctx, std::string_view window_label, curve::Key_Array *keys, u32 colour) {
    const kui::Window *w = kui::get_window_by_id(ctx, kui::get_id(ctx, window_label), kui::Widget_Flags::No_Create);
    if (!w || !w->open) return;
    const kui::Rect requested{0, 0, kui::scaled(ctx, 800), kui::scaled(ctx, 400)};
    if (!kui::begin_window(ctx, window_label, requested, 0)) return;
    kui::Rect area = ctx->clip_stack.empty() ? kui::Rect{} : ctx->clip_stack.back();
    // Keeps a strip of 39 scaled pixels at the bottom for the preset buttons: at scale 1 a height
    // of 400 leaves 361. The lower bound of 1 keeps the area from vanishing or turning negative in
    // a tiny window.
    area.h = std::max(1, area.h - kui::scaled(ctx, 39));
    kui::Color fill = ctx->style.color(kui::Color_Id::Background2);
    // Three quarters of the style's alpha, cut to a whole number: 255 becomes 191.
    fill.a = core::u8(f64(fill.a) * 0.75);
    kui::draw_rect(ctx, area, fill);
    const Unit cols[] = {Unit(38), Unit()};
    const Unit rows[] = {Unit(), Unit(12), Unit(kui::Size_Id::Height), Unit(1)};
    // The cell taken next is the 38-unit column, left empty so that the curve starts to its right.
    kui::layout_set_row(ctx, cols, rows, true);
    (void)kui::layout_take_rect(ctx, true);
    kui::push_clip_rect(ctx, area, true, 0);
    kui::Rect canvas{};
    // The editor reports its drawing area through canvas, which the rulers then line up with, so
    // they have to come second.
    kui_curve_editor::curve_editor(ctx, window_label, keys, colour, true, &canvas, true);
    kui::draw_axis_rulers(ctx, canvas, canvas, {0, 100, ""}, {0, 100, ""});
    // Popped before the buttons, which sit in the strip that was cut from the area and would
    // otherwise be clipped away.
    kui::pop_clip_rect(ctx);
    const Unit one[] = {Unit()};
    kui::layout_set_row(ctx, one, {}, true);
    kui::push_layout_inset(ctx, Unit(0), Unit(0));
    const Unit spacer[] = {Unit(8)};
    kui::layout_set_row(ctx, one, spacer, true);
    (void)kui::layout_take_rect(ctx, true);
    const Unit height[] = {Unit(kui::Size_Id::Height)};
    kui::layout_set_row(ctx, one, height, true);
    kui::push_id(ctx, "#curve_button_row");
    kui_curve_editor::curve_preset_buttons(ctx, window_label, keys);
    kui::pop_id(ctx);
    kui::pop_layout(ctx);
    kui::end_window(ctx);
}

// Compares the text after the prefix with each index as it would be printed. "#curve_data2" gives
// 2 if the node has at least three curves, while "#curve_data" and "#curve_data02" give nothing.
std::optional<usize> curve_data_index(const graph::Node *node, std::string_view tag) {
    constexpr std::string_view prefix = "#curve_data";
    if (!node || tag.size() < prefix.size() || !tag.starts_with(prefix)) return std::nullopt;
    const std::string_view digits = tag.substr(prefix.size());
    for (usize i = 0; i < node->curve_datas.size(); ++i)
        if (digits == core::format("%v", i)) return i;
    return std::nullopt;
}

void curve_data_row(kui::Context *ctx, gp::Parameters_Host *host, graph::Node *node, std::string_view tag) {
    const std::optional<usize> index = curve_data_index(node, tag);
    if (!index) return;
    graph::Curve_Data &curve = node->curve_datas[*index];
    // The curve's address tells apart nodes that use the same tag. It changes when curve_datas
    // reallocates, and the ids of the row's widgets change with it.
    kui::push_id(ctx, core::format("%v", reinterpret_cast<std::uintptr_t>(&curve)));
    curve_row(ctx, curve.label, tag, &curve.keys, pack_rgba(node_type_color(ctx, host, node)), 130);
    kui::pop_id(ctx);
}

void custom_waveform_row(kui::Context *ctx, graph::Node_Oscillator *oscillator) {
    curve_row(ctx, "Custom waveform", "Custom waveform", &oscillator->custom_waveform_keys,
              pack_rgba(ctx->style.color(kui::Color_Id::Node_Primitive2)), 150);
}

// Returns false for a tag that is not in the table, so the caller can tell that no row was drawn.
bool by_life_curve_tag(kui::Context *ctx, nodes::Node_Shape_Particles *particles, std::string_view tag) {
    for (const By_Life_Curve &c : by_life_curves) {
        if (tag != c.tag) continue;
        tag_label_row(ctx, c.label, false);
        kui_value_curve::value_curve(ctx, c.id, &(particles->*c.positions), &(particles->*c.values),
                                     u8(particles->*c.interpolation));
        return true;
    }
    return false;
}

// Falls back to the plain text colour when the host, its styles, the node or its info is missing,
// or when the node's type has no style.
kui::Color node_type_color(const kui::Context *ctx, const gp::Parameters_Host *host, const graph::Node *node) {
    kui::Color_Id id = kui::Color_Id::Text;
    if (host && host->node_styles && node && node->info) {
        const auto it = host->node_styles->styles.find(node->info->type);
        if (it != host->node_styles->styles.end()) id = it->second.color;
    }
    return ctx->style.color(id);
}

}  // namespace main
