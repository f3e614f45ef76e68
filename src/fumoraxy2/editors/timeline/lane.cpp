// One lane row of the timeline: the component's label, loop mode, live value editor (keying
// while stopped) and visibility toggle in the tree column, and its key strip to the right,
// where double-clicks and Shift+clicks add keys. The key widgets and their selection.
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include "core/format.h"
#include "kui/curve_editor/kui_curve_editor.h"
#include "kui/text_edit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace timeline_editor {

namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
using kui::Color_Id;
using kui::Rect;
using kui::Size_Id;
using kui::Unit;

namespace {




const char *loop_mode_icon(curve::Key_Loop_Mode mode) {
    switch (mode) {
    case curve::Key_Loop_Mode::Loop: return "loop_mode_loop";
    case curve::Key_Loop_Mode::Ping_Pong: return "loop_mode_ping_pong";
    default: return "loop_mode_play_once";
    }
}

// Whole numbers, or two to four of them (the declared type, before reducing it to f64).
bool is_integer_type(const graph::Type_Info *type) {
    while (type && (type->kind == graph::Type_Kind::Array)) type = type->elem;
    // Arrays have been unwrapped by now, so an array of this type passes as well. A null type
    // gives false.
    return type && type->name == "graph::Integer";
}

// The component's live editor; true when the user changed the value.
bool live_value_editor(kui::Context *ctx, graph::Node *node, i64 param_idx, i64 component) {
    // The widgets below edit a local copy of the value. The node sees the edit only through the
    // single write at the end.
    const graph::Parameter_Info *info = graph::get_parameter_info(node, param_idx);
    graph::Parameter_Value value;
    if (!info || graph::get_parameter_value(node, param_idx, &value) != graph::Error::None) {
        kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx), "???", ctx->style.color(Color_Id::Text), kui::Font_Id::Font, 0);
        return false;
    }
    // Points into the copy held by the variant, so the slider changes that copy in place. For the
    // array forms the component must be below the array's length; a plain f64 ignores it.
    f64 *number = nullptr;
    if (auto *v = std::get_if<f64>(&value)) number = v;
    if (auto *v = std::get_if<std::array<f64, 2>>(&value)) number = &(*v)[usize(component)];
    if (auto *v = std::get_if<std::array<f64, 3>>(&value)) number = &(*v)[usize(component)];
    if (auto *v = std::get_if<std::array<f64, 4>>(&value)) number = &(*v)[usize(component)];
    bool changed = false;
    if (number) {
        graph::Bounds bounds{};
        (void)graph::get_parameter_bounds(node, param_idx, &bounds);
        // An exponent of zero stands for a linear 1.
        const f64 exponent = info->exponent == 0 ? 1 : info->exponent;
        const bool whole = is_integer_type(info->field.type);
        const kui_string_conversion::Converter converter =
            whole ? kui_string_conversion::whole_number_converter
                  : kui_string_conversion::runtime_format_converter("%f", info->unit);
        changed = kui::number_slider(ctx, "#number", number, bounds[0], bounds[1], exponent, converter) & I::Changed;
    } else if (auto *e = std::get_if<graph::Enum_Value>(&value)) {
        std::vector<std::string> strings = graph::get_parameter_enum_strings(node, param_idx);
        std::vector<std::string_view> views(strings.begin(), strings.end());
        i64 index = e->value;
        changed = kui::dropdown(ctx, "#value", &index, views) & I::Changed;
        if (changed) e->value = index;
    } else if (auto *b = std::get_if<bool>(&value)) {
        changed = kui::checkbox(ctx, "Enabled", b) & I::Changed;
    } else {
        kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx), "???", ctx->style.color(Color_Id::Text), kui::Font_Id::Font, 0);
    }
    // A refused write is reported as no change, so the lane does not set a key for a value the
    // node did not take.
    if (changed && graph::set_parameter_value(node, param_idx, value) != graph::Error::None) changed = false;
    return changed;
}

}  // namespace

// Recording is enough by itself, playing or not. Autokey also needs playback to be known and
// stopped: a null playing pointer does not count as stopped. The other pointers may be null too
// and then count as off.
bool auto_keying(const Timeline_Host &host) {
    const bool stopped = host.playing && !*host.playing;
    return (stopped && host.autokey && *host.autokey) || (host.recording && *host.recording);
}

// The node's own override comes first, then the declared label, then the name. A parameter without
// info gets its index, as in "Parameter 7", and for that case the overrides are not consulted.
std::string parameter_label(graph::Node *node, i64 param_idx) {
    const graph::Parameter_Info *info = graph::get_parameter_info(node, param_idx);
    if (!info) return core::format("Parameter %d", param_idx);
    if (auto it = node->parameter_label_overrides.find(param_idx); it != node->parameter_label_overrides.end())
        return it->second;
    return std::string(info->label.empty() ? info->name : info->label);
}

// The declared labels win over the defaults for the value type. They are copied into strings the
// caller owns, and the result is empty when the parameter has no info.
std::vector<std::string> component_labels(graph::Node *node, i64 param_idx) {
    const graph::Parameter_Info *info = graph::get_parameter_info(node, param_idx);
    if (!info) return {};
    std::span<const std::string_view> labels = info->component_labels;
    if (labels.empty()) labels = graph::default_component_labels(graph::get_parameter_value_type(info));
    return {labels.begin(), labels.end()};
}

std::string node_label(graph::Node *node) {
    if (!node->label.empty()) return node->label;
    return node->info ? std::string(node->info->label) : std::string();
}

// Zero means that the host gives no frame conversion. snap_keys_to_frames takes that as a request
// to leave the keys alone.
f64 frame_length(const Timeline_Host &host) {
    return host.frame_to_seconds ? host.frame_to_seconds(1, host.user_data) : 0;
}

// Identity comes from the key's address, not from its place in the lane, so a key keeps its
// interaction state when the array order changes. The id and rect are stored again at the end
// because key_extra reads both from the context right after the call.
u32 key_widget(kui::Context *ctx, curve::Key *key) {
    kui::push_id_ptr(ctx, key);
    const Rect square = kui::layout_take_rect(ctx);
    ctx->last_rect = square;
    const u64 id = kui::get_id_ptr(ctx, key);
    const u32 bits = kui::update_interaction(ctx, id, square, 0);
    kui::draw_icon_with_state(ctx, square, "keyframe_active", kui::Icon_State::Normal);
    kui::pop_id(ctx);
    ctx->last_id = id;
    ctx->last_rect = square;
    return bits;
}

void key_extra(kui::Context *ctx, Timeline_State *state, graph::Node *node, i64 param_idx, i64 component,
               curve::Key *key, Rect canvas) {
    (void)canvas;
    kui::push_id_ptr(ctx, key);
    // Records the key as drawn in this pass, whether or not it is selected or hovered.
    state->shown_keys.push_back(key);
    const u32 bits = key_widget(ctx, key);
    // Copied at once, since last_rect is replaced further down to place the popup.
    const Rect square = ctx->last_rect;
    const u64 identity = key_identity(key);
    // True only in the pass where the left or right button goes down on this key. Holding the
    // button afterwards does not count.
    const bool pressed_here = ctx->active_id == ctx->last_id && (ctx->io.mouse_pressed.has(kui::Mouse_Button::Left) ||
                                                                 ctx->io.mouse_pressed.has(kui::Mouse_Button::Right));
    kui_selection::update_item(ctx, &state->key_selection, identity, square);
    if (pressed_here) state->key_pressed = true;
    const Timeline_Host &host = *state->host;
    // A click moves the time to the key only when playback is known to be stopped. The release
    // that ends a drag is excluded, otherwise each drag would also move the time.
    if ((bits & I::Left_Click) && host.playing && !*host.playing && !state->key_dragged)
        set_time_and_apply_automation(state, key->position);
    if (kui_selection::is_selected(state->key_selection, identity)) {
        const kui::Color accent = ctx->style.color(Color_Id::Accent);
        const i32 radius = ctx->style.size(kui::Size_Id::Corner_Radius);
        kui::draw_rect_rounded(ctx, square, alpha_times(accent, 0.2), radius, kui_renderer::all_corners);
        kui::draw_rect_rounded_outline(ctx, square, accent, radius, kui_renderer::all_corners);
        // The lane draws its value cell before its keys, so a selection found here comes too late
        // for the outline in this pass. The mark goes into highlight_next, while lane() reads
        // row_highlight.
        state->highlight_next[{node, param_idx, component}] = true;
    }
    // The owner, value and time, at once while a single key is dragged.
    const bool force = ctx->active_id == ctx->last_id && ctx->io.mouse_down.has(kui::Mouse_Button::Left) &&
                       state->key_selection.selected.size() == 1;
    // With force set the tooltip no longer depends on hovering, so it stays up when the pointer
    // runs ahead of the dragged key. With several keys selected, it needs the hover.
    if (ctx->hover_id == ctx->last_id || force) {
        const f64 frames = host.seconds_to_frame ? host.seconds_to_frame(key->position, host.user_data) : 0;
        f64 shown = 0;
        (void)graph::denormalize_parameter_value(node, param_idx, key->value, &shown);
        kui::tooltip(ctx,
                     core::format("%s: %s\nValue %g\nTime %f s\nFrame %.0f f", node_label(node),
                                  parameter_label(node, param_idx), shown, key->position, frames),
                     {}, force);
    }
    // The popup's name is resolved under the key's pushed id, so each key has its own menu
    // although the text is the same.
    if (bits & I::Right_Click) kui::open_popup(ctx, "#edit_value");
    // A rect of no width, 68 scaled pixels left of the pointer and as tall as the key. With the
    // pointer at x 500 and a scale of 1 it sits at 432, so a menu 148 wide starting there would
    // lie roughly centred under the pointer.
    const Rect under{ctx->io.mouse_pos[0] - std::max(1, i32(std::lround(68 * ctx->style.scale))), square.y, 0, square.h};
    ctx->last_rect = under;
    if (kui::begin_popup(ctx, "#edit_value", Unit(148))) {
        edit_value_menu(ctx, state, node, param_idx, component, key, canvas);
        kui::end_popup(ctx);
    }
    kui::pop_id(ctx);
}

void snap_keys_to_frames(std::span<curve::Key *const> keys, f64 spf) {
    // No frame length means no snapping, and this also keeps the division below from dividing by
    // zero.
    if (spf == 0) return;
    for (curve::Key *k : keys) {
        // Adding half a frame before the floor rounds to the nearest frame, with halves going up.
        // With spf 0.04, a position of 0.05 gives q 1.75 and lands on frame 1, at 0.04; a position
        // of 0.07 gives 2.25 and lands on frame 2, at 0.08.
        const f64 q = (k->position + 0.5 * spf) / spf;
        k->position = (q == 0 || std::isinf(q)) ? q * spf : std::floor(q) * spf;
    }
}

void align_keys(std::span<curve::Key *const> keys, Key_Align align) {
    if (keys.empty()) return;
    // Top and Bottom work on values, Left and Right on positions. Top and Right take the largest,
    // the other two the smallest. Positions 1, 3 and 2 aligned Right all become 3.
    const bool values = align == Key_Align::Top || align == Key_Align::Bottom;
    const bool largest = align == Key_Align::Top || align == Key_Align::Right;
    // NaN stands for "no target yet", so the first real number is taken whatever its sign or size.
    f64 target = std::numeric_limits<f64>::quiet_NaN();
    for (curve::Key *k : keys) {
        const f64 v = values ? k->value : k->position;
        if (std::isnan(v)) continue;  // NaN never wins
        if (std::isnan(target) || (largest ? v > target : v < target)) target = v;
    }
    // Reached with NaN only if each key held NaN; the keys then stay as they are.
    if (std::isnan(target)) return;
    // The conditional names the field itself, not a copy, so the assignment writes into the key.
    // Keys that held NaN receive the target as well.
    for (curve::Key *k : keys) (values ? k->value : k->position) = target;
}

void edit_value_menu(kui::Context *ctx, Timeline_State *state, graph::Node *node, i64 param_idx, i64 component,
                     curve::Key *key, Rect canvas) {
    Timeline_Host &host = *state->host;
    kui::push_size(ctx, Size_Id::Spacing_Y, Unit(0));
    // The selected keys in graph order (the keys drawn after this one count too).
    std::vector<curve::Key *> targets;
    // The selection is handed out as const pointers, but this menu edits the keys, hence the cast.
    // The keys belong to the graph's lanes; the vector only refers to them.
    for (const curve::Key *k : selected_graph_keys(*state)) targets.push_back(const_cast<curve::Key *>(k));
    // Exact value and time fields make sense for one key only. With several selected, the Align
    // and Fit View submenus further down appear instead.
    if (targets.size() == 1) {
        key_value_widget(ctx, node, param_idx, component, key, kui::Widget_Flags::Square);
        kui::time_field(ctx, time_units(host), "#key_time", &key->position, false);
    }
    kui_curve_editor::key_interpolation_menu(ctx, key, targets, 3.0);
    // Acts on the whole selection, not only on the key that was right-clicked.
    if (kui::menu_item(ctx, "Snap To Frames") & I::Clicked) snap_keys_to_frames(targets, frame_length(host));
    if (targets.size() > 1) {
        if (kui::begin_submenu(ctx, "Align")) {
            // Top and Bottom change values, which have an axis only in the curve editor, so the
            // plain strip offers just Left and Right.
            if (state->curve_editor && (kui::menu_item(ctx, "Top", {}, "align_top") & I::Clicked)) align_keys(targets, Key_Align::Top);
            if (kui::menu_item(ctx, "Left", {}, "align_left") & I::Clicked) align_keys(targets, Key_Align::Left);
            if (kui::menu_item(ctx, "Right", {}, "align_right") & I::Clicked) align_keys(targets, Key_Align::Right);
            if (state->curve_editor && (kui::menu_item(ctx, "Bottom", {}, "align_bottom") & I::Clicked))
                align_keys(targets, Key_Align::Bottom);
            kui::end_submenu(ctx);
        }
        // An empty canvas leaves Fit View out. key_strip passes one, so the submenu shows only for
        // callers that have a real drawing area.
        if (canvas != Rect{} && kui::begin_submenu(ctx, "Fit View")) {
            std::vector<const curve::Key *> view(targets.begin(), targets.end());
            // Kept so that the mode can be put back after the horizontal fit, which switches it
            // off for the length of one call.
            const bool curves = state->curve_editor;
            const Fit_Metrics metrics = fit_metrics(ctx, canvas.w);
            if (kui::menu_item(ctx, "Horizontally", {}, "fitview_horizontally") & I::Clicked) {
                state->curve_editor = false;  // the time axis alone
                (void)fit_view_to_keys(state, view, metrics);
                state->curve_editor = curves;
            }
            if (kui::menu_item(ctx, "Vertically", {}, "fitview_vertically") & I::Clicked) {
                // The fit may move both axes. Putting the scroll and the time scale back
                // afterwards leaves just the vertical part of its result.
                const f64 scroll = state->scroll_x, pps = state->pixels_per_second;
                (void)fit_view_to_keys(state, view, metrics);
                state->scroll_x = scroll, state->pixels_per_second = pps;
            }
            if (kui::menu_item(ctx, "Both", {}, "fitview_both") & I::Clicked) (void)fit_view_to_keys(state, view, metrics);
            kui::end_submenu(ctx);
        }
    }
    // These go through the command system by name, so the menu itself holds no code for cutting,
    // copying or deleting.
    for (std::string_view command : {"cut", "copy", "delete"})
        (void)kui::command_menu_item(ctx, command, kui::get_command_label(ctx, command));
    kui::pop_size(ctx);
}

// Keys store normalized values. Each branch converts to what the user sees, lets the widget edit
// that, and converts back into key->value. No_Background in mode selects the read-only form, which
// leaves the key untouched.
void key_value_widget(kui::Context *ctx, graph::Node *node, i64 param_idx, i64 component, curve::Key *key, u64 mode) {
    const graph::Parameter_Info *info = graph::get_parameter_info(node, param_idx);
    const graph::Storage_Kind kind = graph::get_parameter_storage_kind(node, param_idx);
    const bool read_only = mode & kui::Widget_Flags::No_Background;
    // The component goes into the id so that the fields of sibling components, which share their
    // names, stay separate widgets.
    kui::push_id_raw(ctx, kui::get_id_int(ctx, component));
    if (info && graph::is_parameter_numeric(node, param_idx)) {
        graph::Bounds bounds{};
        (void)graph::get_parameter_bounds(node, param_idx, &bounds);
        // The number in the parameter's own units, as the user reads it; key->value stays
        // normalized.
        f64 shown = 0;
        (void)graph::denormalize_parameter_value(node, param_idx, key->value, &shown);
        const kui_string_conversion::Converter converter =
            is_integer_type(info->field.type) ? kui_string_conversion::whole_number_converter
                                              : kui_string_conversion::runtime_format_converter("%f", info->unit);
        if (read_only) {
            (void)kui::number_field(ctx, "#number_box", &shown, 0, 0, converter, mode);
        } else {
            // The number goes through the node's component, so the node's bounds widen to it, then
            // the component gets its own value back.
            f64 saved = 0;
            (void)graph::get_component_as_normalized_f64(node, param_idx, component, &saved);
            const f64 exponent = info->exponent == 0 ? 1 : info->exponent;
            (void)kui::number_slider(ctx, "#number_box", &shown, bounds[0], bounds[1], exponent, converter);
            // The whole parameter is read and only this component replaced, so the other
            // components are written back with the values they had. An index past the end of the
            // held array must not be passed in.
            graph::Parameter_Value value;
            if (graph::get_parameter_value(node, param_idx, &value) == graph::Error::None) {
                if (auto *v = std::get_if<f64>(&value)) *v = shown;
                if (auto *v = std::get_if<std::array<f64, 2>>(&value)) (*v)[usize(component)] = shown;
                if (auto *v = std::get_if<std::array<f64, 3>>(&value)) (*v)[usize(component)] = shown;
                if (auto *v = std::get_if<std::array<f64, 4>>(&value)) (*v)[usize(component)] = shown;
                (void)graph::set_parameter_value(node, param_idx, value);
                // Has to come between storing the number and normalizing it. A number beyond the
                // old limits is then normalized against the widened ones.
                graph::widen_bounds_to_values(node);
                // Starts out as the key's present value, and the key is written only on success,
                // so a failed conversion leaves it alone.
                f64 normalized = key->value;
                if (graph::normalize_parameter_value(node, param_idx, shown, &normalized) == graph::Error::None)
                    key->value = normalized;
                (void)graph::set_component_from_normalized_f64(node, param_idx, component, saved);
            }
        }
    } else if (kind == graph::Storage_Kind::Enum) {
        std::vector<std::string> strings = graph::get_parameter_enum_strings(node, param_idx);
        const i64 n = i64(strings.size());
        i64 index = enum_index_of_value(key->value, n);
        if (read_only || n == 0) {
            kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx), n ? strings[usize(index)] : std::string("???"),
                                   ctx->style.color(Color_Id::Text), kui::Font_Id::Font, 0);
        } else {
            std::vector<std::string_view> views(strings.begin(), strings.end());
            // Stores the middle of the entry's band, far from the edges where rounding could tip
            // it into a neighbour. With four entries, index 1 becomes 1 - 1.5 / 4 = 0.625, and
            // enum_index_of_value turns that back into trunc(4 * 0.375) = 1.
            if (kui::dropdown(ctx, "#value", &index, views) & I::Changed) key->value = 1 - (f64(index) + 0.5) / f64(n);
        }
    } else if (kind == graph::Storage_Kind::Bool) {
        // Anything from 0.5 up reads as on, while an edit writes exactly 1 or 0. An in-between
        // value survives until the box is actually changed.
        bool on = key->value >= 0.5;
        if (read_only)
            kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx), on ? "true" : "false", ctx->style.color(Color_Id::Text),
                                   kui::Font_Id::Font, 0);
        else if (kui::checkbox(ctx, "Enabled", &on) & I::Changed)
            key->value = on ? 1 : 0;
    } else {
        kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx), "???", ctx->style.color(Color_Id::Text), kui::Font_Id::Font, 0);
    }
    kui::pop_id(ctx);
}

// The scale runs downwards: 1 is the first entry and 0 the last. With n = 4, a value of 1 gives 0
// and 0.5 gives 2. A value of 0 gives 4, which the clamp brings back to 3; values outside 0 to 1
// end up at the nearest entry.
i64 enum_index_of_value(f64 value, i64 n) {
    if (n <= 0) return 0;
    const f64 i = std::trunc(f64(n) * (1 - value));
    // NaN passes through clamp, and converting it to an integer is undefined, so it is caught
    // first and becomes entry 0.
    return std::isnan(i) ? 0 : i64(std::clamp(i, 0.0, f64(n - 1)));
}

// Order matters here: the tree column comes first and may change the lane's loop mode, keys and
// visibility. The list of visible lanes and the key strip follow, so they already see those edits.
void lane(kui::Context *ctx, Timeline_State *state, graph::Node *node, i64 param_idx, i64 component,
          std::span<const std::string> labels, std::span<const std::array<i64, 2>> ranges) {
    Timeline_Host &host = *state->host;
    // at() throws when the parameter has no automation, so callers may pass automated parameters
    // only. The component indexes the lanes directly and has to be 0 to 3.
    graph::Automation &automation = node->parameter_automation.at(param_idx);
    graph::Lane &lane = automation.lanes[component];
    const Rect row = kui::layout_take_rect(ctx);
    kui::layout_push_rect(ctx, row);
    kui::push_id_raw(ctx, kui::get_id_int(ctx, component));
    kui::push_layout_inset(ctx, Unit(0), Unit(0));
    kui::push_size(ctx, kui::Size_Id::Spacing_X, Unit(0));
    const i32 tree_w = kui::scaled(ctx, TREE_WIDTH);
    // The tree column ends 330 px right of the clip's left edge, however deep the row is indented.
    const i32 clip_x = ctx->clip_stack.empty() ? row.x : ctx->clip_stack.back().x;
    // The width is measured from the clip, not from the row. With the clip at 10, a column of 330
    // and a row indented to 40, the layout is 300 wide and ends at 340. It never exceeds the row
    // and never goes negative.
    kui::push_layout(ctx, {row.x, row.y, std::max(0, std::min(clip_x + tree_w - row.x, row.w)), row.h}, ZERO_SCROLL);
    // The cells are taken in this order: label, loop button, value, one left empty, visibility.
    // Each branch below has to take its cell, or the later ones shift.
    const Unit widths[] = {Unit(0), Unit(24), Unit(80), Unit(20), Unit(20)};
    const Unit heights[] = {Unit(row.h > 0 ? -row.h : 0)};
    kui::layout_set_row(ctx, widths, heights, true);

    // Label, with the component menu for numbers of two to four components.
    const std::string text = usize(component) < labels.size() ? labels[usize(component)] : parameter_label(node, param_idx);
    const Rect label_cell = kui::layout_take_rect(ctx);
    kui::push_color(ctx, Color_Id::Text, ctx->style.color(Color_Id::Text_Dim));
    kui::draw_text_highlighted(ctx, label_cell, text, ranges, 0);
    kui::pop_color(ctx);
    const u32 label_bits = kui::update_interaction(ctx, kui::get_id(ctx, text), label_cell, 0);
    const i64 components = graph::get_parameter_component_count(node, param_idx);
    // Not offered for a single component.
    if ((label_bits & I::Right_Click) && components > 1) kui::open_popup(ctx, "#component_context_menu");
    if (kui::begin_popup(ctx, "#component_context_menu")) {
        if (kui::menu_item(ctx, "Select All Keys") & I::Clicked) select_automation_keys(state, node, param_idx, component);
        kui::end_popup(ctx);
    }

    // Loop mode.
    if (kui::button(ctx, "", loop_mode_icon(lane.loop_mode)) & I::Clicked) kui::toggle_popup(ctx, "#loop_mode");
    if (kui::begin_popup(ctx, "#loop_mode", Unit(100))) {
        if (kui::menu_item(ctx, "Play Once", {}, "loop_mode_play_once") & I::Clicked) lane.loop_mode = curve::Key_Loop_Mode::None;
        if (kui::menu_item(ctx, "Loop", {}, "loop_mode_loop") & I::Clicked) lane.loop_mode = curve::Key_Loop_Mode::Loop;
        if (kui::menu_item(ctx, "Ping Pong", {}, "loop_mode_ping_pong") & I::Clicked)
            lane.loop_mode = curve::Key_Loop_Mode::Ping_Pong;
        kui::end_popup(ctx);
    }

    // Value cell: the live editor keys while stopped; selected keys of one value are edited
    // together.
    std::vector<curve::Key *> selected;
    // Keys of the previous selection count too, so a key that has just left key_selection but is
    // still in previous_selection keeps being edited here, instead of the cell falling back to the
    // live value.
    for (const auto &key : lane.keys)
        if (kui_selection::is_selected(state->key_selection, key_identity(key.get())) ||
            state->previous_selection.count(key_identity(key.get())))
            selected.push_back(key.get());
    Rect value_cell = kui::layout_take_rect(ctx);
    // One pixel taller at the top and at the bottom than the row's cell.
    value_cell.y -= 1, value_cell.h += 2;
    kui::layout_push_rect(ctx, value_cell);
    // With no key selected in this lane, the cell edits the node itself; otherwise it edits the
    // keys and leaves auto keying out of it.
    if (selected.empty()) {
        kui::Color widget = alpha_times(ctx->style.color(Color_Id::Dynamic_Accent), 0.07);
        kui::push_color(ctx, Color_Id::Widget, widget);
        // Four ids per parameter keep the lanes apart: parameter 2, component 1 gives 9, and
        // parameter 3 starts at 12.
        kui::push_id_raw(ctx, kui::get_id_int(ctx, param_idx * 4 + component));
        const bool edited = live_value_editor(ctx, node, param_idx, component);
        kui::pop_id(ctx);
        kui::pop_color(ctx);
        // live_value_editor has already stored the new value in the node, and set_parameter_key
        // reads it back from there, so no value is passed on. Without a time pointer the edit
        // stays unkeyed.
        if (edited && auto_keying(host) && host.time) set_parameter_key(node, param_idx, *host.time, component);
    } else {
        // An exact comparison: the slightest difference between the stored values leads to the
        // "Multiple Values" button.
        bool same = std::all_of(selected.begin(), selected.end(), [&](curve::Key *k) { return k->value == selected[0]->value; });
        if (same) {
            // The first key stands in for all of them. The widget edits it, and the loop below
            // copies the result to the rest, which changes nothing when no edit was made.
            key_value_widget(ctx, node, param_idx, component, selected[0], 0);
            for (curve::Key *k : selected) k->value = selected[0]->value;
        } else {
            if (kui::button(ctx, "Multiple Values##multi") & I::Clicked) kui::toggle_popup(ctx, "#multi_dropdown");
            if (kui::begin_popup(ctx, "#multi_dropdown")) {
                kui::label(ctx, "Sel All To...");
                // Offers each distinct value among the selected keys once.
                std::vector<std::string> seen;
                for (curve::Key *k : selected) {
                    f64 shown = 0;
                    (void)graph::denormalize_parameter_value(node, param_idx, k->value, &shown);
                    std::string item = core::format("%g", shown);
                    // Compared as printed text, so values that look alike share one entry:
                    // 0.1234567 and 0.1234568 both print as 0.123457. The first key with that text
                    // supplies the value.
                    if (std::find(seen.begin(), seen.end(), item) != seen.end()) continue;
                    seen.push_back(item);
                    // Copies the key's stored value, not the rounded text, so nothing is lost
                    // through printing.
                    if (kui::menu_item(ctx, item) & I::Clicked)
                        for (curve::Key *o : selected) o->value = k->value;
                }
                kui::end_popup(ctx);
            }
        }
    }
    if (auto it = state->row_highlight.find({node, param_idx, component}); it != state->row_highlight.end() && it->second)
        kui::draw_rect_rounded_outline(ctx, value_cell, alpha_times(ctx->style.color(Color_Id::Accent), 0.4),
                                       ctx->style.size(kui::Size_Id::Corner_Radius), kui_renderer::all_corners);

    // Visibility, shown while on or while the row is hovered; Shift solos the lane.
    (void)kui::layout_take_rect(ctx);
    // When the button is not drawn its cell is still taken, so the row keeps its layout as the
    // pointer comes and goes.
    if (lane.visible || mouse_over(ctx, row)) {
        const bool before = lane.visible;
        bool value = lane.visible;
        const u32 r = kui::toggle_icon_button(ctx, "##visible", &value, "timeline_hidden", "timeline_visible");
        if (ctx->hover_id == ctx->last_id) kui::tooltip(ctx, "Toggles whether this component is visible on the curve editor");
        // This clears the current lane as well. The toggled state is held in a local and written
        // afterwards, so it survives: switching a lane on with Shift leaves it as the only visible
        // one.
        if ((r & I::Changed) && ctx->io.modifiers.has(kui::Modifier_Key::Shift)) hide_all_lanes(host.graph);
        if (value != before || (r & I::Changed)) lane.visible = value;
    } else {
        (void)kui::layout_take_rect(ctx);
    }
    kui::pop_layout(ctx);

    // Asks again after the toggle, so a change made in this pass already counts. The entry keeps a
    // pointer into the node's automation and is good only while that entry exists.
    if (is_lane_visible(node, param_idx, component)) state->visible_lanes.push_back({node, param_idx, component, &lane, row});
    // The strip is drawn only while the curve editor is off.
    if (!state->curve_editor) key_strip(ctx, state, node, param_idx, component, row);

    kui::pop_size(ctx);
    kui::pop_layout(ctx);
    kui::pop_id(ctx);
}

// Gives a square as wide as the row is high, centred one scaled pixel right of the time's
// position. With scale 1, 100 pixels per second, scroll 50, a strip at 330 and a row height of 20,
// time 2 lies at pixel 150, so the square starts at 330 + 150 + 1 - 10 = 471.
Rect key_square(const kui::Context *ctx, const Timeline_State &state, Rect strip, Rect row, f64 t) {
    const f64 pps = state.pixels_per_second * ctx->style.scale;
    const i32 one = std::max(1, i32(std::lround(ctx->style.scale)));
    return {strip.x + to_pixel(t * pps - state.scroll_x) + one - row.h / 2, row.y, row.h, row.h};
}

void key_strip(kui::Context *ctx, Timeline_State *state, graph::Node *node, i64 param_idx, i64 component, Rect row) {
    Timeline_Host &host = *state->host;
    graph::Lane &lane = node->parameter_automation.at(param_idx).lanes[component];
    const Rect clip = ctx->clip_stack.empty() ? row : ctx->clip_stack.back();
    const i32 tree_w = kui::scaled(ctx, TREE_WIDTH);
    // Begins where the tree column ends and runs to the clip's right edge. A clip narrower than
    // the tree column gives a width of 0.
    const Rect strip{clip.x + tree_w, row.y, std::max(0, clip.x + clip.w - (clip.x + tree_w)), row.h};
    kui::push_clip_rect(ctx, strip, true, 0);
    // The style's scale is applied to the time scale but not to scroll_x, so scroll_x counts
    // pixels that are already scaled.
    const f64 pps = state->pixels_per_second * ctx->style.scale;
    const i32 line_h = std::max(1, i32(std::lround(2 * ctx->style.scale)));
    const i32 cy = row.y + row.h / 2 - line_h / 2;
    const kui::Color accent = ctx->style.color(Color_Id::Dynamic_Accent);
    const bool over = mouse_over(ctx, strip);
    kui::draw_rect(ctx, {strip.x, cy, strip.w, line_h}, alpha_times(accent, over ? 1.0 / 16 : 1.0 / 32));
    if (!lane.keys.empty()) {
        f64 last = lane.keys[0]->position;
        // The latest position is searched for, so the bar reaches it even when that key is not at
        // the back of the array.
        for (const auto &k : lane.keys) last = std::max(last, k->position);
        const i32 x0 = strip.x + to_pixel(lane.keys[0]->position * pps - state->scroll_x);
        const i32 x1 = strip.x + to_pixel(last * pps - state->scroll_x);
        kui::draw_rect(ctx, {x0, cy, std::max(0, x1 - x0), line_h}, alpha_times(accent, 1.0 / 8));
        // The keys run before the click test below, so a press on one of them has claimed
        // active_id by then. New keys are also added after this loop, never while it walks the
        // array.
        for (const auto &k : lane.keys) {
            kui::layout_push_rect(ctx, key_square(ctx, *state, strip, row, k->position));
            key_extra(ctx, state, node, param_idx, component, k.get(), {});
        }
    }
    const bool snap = host.snap_keys_to_frame && *host.snap_keys_to_frame;
    // Shift and nothing else. Together with another modifier it neither shows the preview nor adds
    // a key on a single click.
    const bool shift_only = ctx->io.modifiers == kui::modifier_set({kui::Modifier_Key::Shift});
    const bool alt = ctx->io.modifiers.has(kui::Modifier_Key::Alt);
    const f64 t = strip_time_at_x(ctx->io.mouse_pos[0], strip.x, state->scroll_x, pps, snap, frame_length(host));
    // The key a Shift+click would add.
    if (shift_only && ctx->io.mouse_down.bits == 0 && over)
        kui::draw_icon(ctx, key_square(ctx, *state, strip, row, t), "keyframe_active", alpha_times(accent, 0.3));
    // A double click or a Shift+click adds a key, provided that no widget owns the press. That
    // last condition keeps a double click on an existing key from placing another one on top.
    const bool add = ctx->io.mouse_pressed.has(kui::Mouse_Button::Left) && (ctx->io.click_count >= 2 || shift_only) &&
                     ctx->active_id == 0 && over && !state->curve_editor;
    if (add) {
        // Alt turns snapping off for this key. As shift_only rules Alt out, that works with a
        // double click only.
        const f64 at = strip_time_at_x(ctx->io.mouse_pos[0], strip.x, state->scroll_x, pps, snap && !alt, frame_length(host));
        f64 v = 0;
        // An empty lane takes the component's current value, or 0 if that cannot be read. A lane
        // with keys is evaluated at the new time, loop mode included, so the new key starts on the
        // existing curve.
        if (lane.keys.empty())
            (void)graph::get_component_as_normalized_f64(node, param_idx, component, &v);
        else
            v = curve::evaluate(lane.keys, at, lane.loop_mode, 0);
        // As in set_parameter_key, only a lane's first key makes it visible.
        if (curve::add_key_to_array(&lane.keys, at, v, is_stepped_parameter(node, param_idx)) && lane.keys.size() == 1)
            lane.visible = true;
    }
    kui::pop_clip_rect(ctx);
}

// Covers the four lanes of each automated parameter in the graph, including those past its
// component count. Keys are left alone, and a null graph does nothing.
void hide_all_lanes(graph::Context *graph) {
    if (!graph) return;
    for (graph::Node *n : graph->nodes)
        for (auto &[index, automation] : n->parameter_automation)
            for (graph::Lane &l : automation.lanes) l.visible = false;
}

}  // namespace timeline_editor
