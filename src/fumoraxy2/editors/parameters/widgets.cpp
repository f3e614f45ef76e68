// The value cells of a parameter row: one widget per declared value type, with the bounds,
// exponent, unit and clamping of the parameter, read-only while a linked pin drives it, and
// keyed on the timeline when an edit lands on a timeline-driven parameter.
#include "fumoraxy2/editors/parameters/parameters_internal.h"
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include "core/format.h"

#include <algorithm>
#include <cmath>

namespace parameter_editor {

namespace wf = kui::Widget_Flags;
namespace in = kui::Interaction;
namespace sc = kui_string_conversion;
using kui::Unit;

// Widgets whose preset naming outlives a frame.
static bool naming_preset = false;
// Turns a 0 to 1 channel into a byte: 0.5 gives 127.5, rounded to 128. Clamping comes before the
// cast because converting an out-of-range float to an integer is undefined, so 1.2 ends as 255.
static core::u8 u8c(f64 v) { return core::u8(std::clamp(std::round(v * 255), 0.0, 255.0)); }
// True from the click that begins naming until the text box has been drawn once. It separates the
// first frame, when the box must seize the keyboard, from later ones, when lacking the keyboard
// ends the naming.
static bool naming_started = false;
static std::string preset_name;

// An index below FIRST_EXPOSED_PARAMETER_INDEX belongs to the node itself and comes back
// unchanged. Higher ones are looked up to find the node and parameter behind them; a failed lookup
// gives a null node, which callers must test.
graph::Exposed_Parameter_Target resolve_target(graph::Node *node, i64 parameter) {
    graph::Exposed_Parameter_Target t{node, parameter};
    if (node && parameter >= graph::FIRST_EXPOSED_PARAMETER_INDEX &&
        graph::find_exposed_parameter(node, parameter, &t) != graph::Error::None)
        return {nullptr, 0};
    return t;
}

// The offset is applied to the resolved target, which for an exposed parameter may be another node
// than the one passed in. The result is untyped: the caller must cast it to the parameter's
// declared type, and must handle null for an unknown parameter.
void *parameter_field(graph::Node *node, i64 parameter) {
    const graph::Exposed_Parameter_Target t = resolve_target(node, parameter);
    const graph::Parameter_Info *info = graph::get_parameter_info(node, parameter);
    if (!t.node || !info) return nullptr;
    return reinterpret_cast<core::u8 *>(t.node) + info->offset;
}

// Taken from the type of the default value. Null means that the parameter has no info, and
// compares unequal to the real types tested in this code.
graph::Type_Id get_parameter_declared_type(graph::Node *node, i64 parameter) {
    const graph::Parameter_Info *info = graph::get_parameter_info(node, parameter);
    return info ? info->default_.type : nullptr;
}

bool is_whole_number_type(graph::Type_Id t) {
    using namespace graph;
    return t == type_id<Integer>() || t == type_id<Integer[2]>() || t == type_id<Integer[3]>() ||
           t == type_id<Integer[4]>() || t == type_id<Image_Dimensions>() || t == type_id<Min_Max_Int>();
}

// Whole number types show no decimals, so 3 reads "3" rather than "3.000000". A parameter without
// info falls back to "%f" and an empty unit.
sc::Converter parameter_converter(graph::Node *node, i64 parameter) {
    const graph::Parameter_Info *info = graph::get_parameter_info(node, parameter);
    const std::string_view unit = info ? info->unit : std::string_view{};
    return sc::runtime_format_converter(is_whole_number_type(get_parameter_declared_type(node, parameter)) ? "%.0f" : "%f",
                                        unit);
}

// Tests the storage kind instead of the declared type, so no list of enum types has to be kept
// here.
bool is_enum_parameter(graph::Node *node, i64 parameter) {
    return graph::get_parameter_storage_kind(node, parameter) == graph::Storage_Kind::Enum;
}

// The flags name the ends that are left free, the reverse of the kind's name: Hard_Max enforces
// the maximum and so frees only the minimum. Kinds not listed get 0, which clamps both ends.
u64 clamp_flags_of_bounds_kind(graph::Parameter_Bounds_Kind kind) {
    switch (kind) {
    case graph::Parameter_Bounds_Kind::Soft: return wf::No_Clamp_Min | wf::No_Clamp_Max;
    case graph::Parameter_Bounds_Kind::Hard_Max: return wf::No_Clamp_Min;
    case graph::Parameter_Bounds_Kind::Hard_Min: return wf::No_Clamp_Max;
    default: return 0;
    }
}

// Sizes are rounded before comparing, so 1919.6 by 1080.2 matches a 1920 by 1080 preset. The loop
// doesn't stop at a hit, so the last of several equal presets wins; -1 means none matches.
i64 find_resolution_preset(std::span<const Resolution_Preset> presets, f64 width, f64 height) {
    const i64 w = i64(std::round(width)), h = i64(std::round(height));
    i64 found = -1;
    for (usize i = 0; i < presets.size(); i++)
        if (presets[i].width == w && presets[i].height == h) found = i64(i);
    return found;
}

// Labels set on the parameter come first, then the defaults of its declared type, then those of
// its value type. The span can be empty or shorter than the component count, so callers must check
// an index before using it.
std::span<const std::string_view> get_component_labels(graph::Node *node, i64 parameter) {
    const graph::Parameter_Info *info = graph::get_parameter_info(node, parameter);
    if (!info) return {};
    if (!info->component_labels.empty()) return info->component_labels;
    std::span<const std::string_view> labels = graph::default_component_labels(info->default_.type);
    if (labels.empty()) labels = graph::default_component_labels(graph::get_parameter_value_type(info));
    return labels;
}

// A pin override isn't enough: the pin must exist and at least one link must still lead to a
// source once passthroughs are resolved. Otherwise the row stays editable, as nothing supplies a
// value.
bool is_driven_by_pin(graph::Node *node, i64 parameter) {
    if (graph::get_parameter_override(node, parameter) != graph::Parameter_Override_Kind::Pin) return false;
    auto it = node->parameter_pins.find(parameter);
    if (it == node->parameter_pins.end() || !it->second) return false;
    for (graph::Pin *link : it->second->links)
        if (graph::resolve_passthrough_pin(link, true)) return true;
    return false;
}

// Merges n neighbouring cells and pushes the result back, so the next widget that takes a cell
// gets the whole span. Measuring to the right edge of the last cell includes the gaps: widths 126,
// 4 and 126 with gaps of 4 give 264. With n of 1 or less, the first cell is returned as it is.
kui::Rect join_cells(kui::Context *ctx, i32 n) {
    kui::Rect r = kui::layout_take_rect(ctx, true);
    for (i32 i = 1; i < n; i++) {
        const kui::Rect s = kui::layout_take_rect(ctx, true);
        r.w = s.x + s.w - r.x;
        r.h = std::max(r.h, s.h);
    }
    kui::layout_push_rect(ctx, r);
    return r;
}

void component_label(kui::Context *ctx, std::string_view text) {
    const kui::Rect cell = kui::layout_take_rect(ctx, true);
    // Label cells are very narrow, so the text is centred in a rectangle that spills over both
    // sides. With a spacing of 4, a cell 4 wide gets 8 more on either side, 20 in all, while the
    // layout still advances by the narrow cell.
    const i32 g = 2 * ctx->style.size(kui::Size_Id::Spacing_X);
    const kui::Rect r{cell.x - g, cell.y, cell.w + 2 * g, cell.h};
    (void)kui::draw_text_in_rect(ctx, r, text, ctx->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font,
                                 wf::Align_Center);
}

// Only toggles the popup; the caller has to draw one under the same name. The tint is the
// selection colour at half its alpha, and is popped again so later widgets keep their own.
void multi_value_button(kui::Context *ctx, std::string_view popup_name) {
    kui::Color c = ctx->style.color(kui::Color_Id::Selected);
    c.a = core::u8(c.a / 2);
    kui::push_color(ctx, kui::Color_Id::Widget, c);
    if (kui::dropdown_button(ctx, "Multi", {}, true) & in::Clicked) kui::toggle_popup(ctx, popup_name);
    kui::pop_color(ctx);
}

// Acts only on a parameter that already has automation which isn't disabled, so an edit never
// starts automating one. No value is passed to set_parameter_key, and param_widget stores the edit
// on the node before calling this.
void key_parameter_on_edit(graph::Node *node, i64 parameter, f64 time) {
    auto it = node->parameter_automation.find(parameter);
    if (it == node->parameter_automation.end() || it->second.disabled) return;
    timeline_editor::set_parameter_key(node, parameter, time, -1);
    // The edited value stands this frame instead of what the lanes would play.
    node->parameter_automation[parameter].ignored = true;
}

// Reads and stores the enum on the node itself, so callers needn't write the value back. If the
// read fails, value stays 0, the first entry.
u32 enum_dropdown(kui::Context *ctx, graph::Node *node, i64 parameter, u64 flags) {
    i64 value = 0;
    (void)graph::get_parameter_enum_value(node, parameter, &value);
    const std::vector<std::string> strings = graph::get_parameter_enum_strings(node, parameter);
    // The views point into strings, which must therefore outlive the dropdown call.
    std::vector<std::string_view> views(strings.begin(), strings.end());
    const u32 r = kui::dropdown(ctx, "#value", &value, views, {}, flags);
    (void)graph::set_parameter_enum_value(node, parameter, value);
    return r;
}

// Draws one button per enum string, and the button's index is the value: clicking the third stores
// 2. The returned flags are those of all the buttons combined.
u32 enum_buttons(kui::Context *ctx, graph::Node *node, i64 parameter, u64 flags) {
    i64 value = 0;
    (void)graph::get_parameter_enum_value(node, parameter, &value);
    const std::vector<std::string> strings = graph::get_parameter_enum_strings(node, parameter);
    // Leaves before the columns are split, so there is no clip rectangle to pop on this path.
    if (strings.empty()) return 0;
    kui::layout_split_columns(ctx, i32(strings.size()));
    u32 result = 0;
    for (usize i = 0; i < strings.size(); i++) {
        const bool current = i64(i) == value;
        kui::push_color(ctx, kui::Color_Id::Widget,
                        ctx->style.color(current ? kui::Color_Id::Widget_Selected : kui::Color_Id::Widget));
        // The index makes the ids distinct even when two labels are the same; adding 1 keeps the
        // first from being a null pointer.
        kui::push_id_ptr(ctx, reinterpret_cast<const void *>(i + 1));
        // A read-only row disables these too, unlike the dropdown's flags alone.
        const u32 r = kui::button(ctx, strings[i], {}, wf::Square | wf::Align_Center | (flags & wf::Disabled));
        kui::pop_id(ctx);
        kui::pop_color(ctx);
        if (r & in::Clicked) value = i64(i);
        result |= r;
    }
    // Balances layout_split_columns, so it must run once after the last button, outside the loop.
    kui::pop_clip_rect(ctx);
    (void)graph::set_parameter_enum_value(node, parameter, value);
    return result;
}

// The slider of one f64 inside the parameter's value, written back when it changed.
static u32 slider_on(kui::Context *ctx, graph::Node *node, i64 parameter, std::string_view label, f64 *value,
                     graph::Bounds b, const sc::Converter &conv, u64 flags) {
    // Only the caller's copy changes here. param_widget and parameter_component_widget compare it
    // with the earlier value and store it on the node afterwards.
    return kui::number_slider(ctx, label, value, b[0], b[1], parameter_exponent(node, parameter), conv, flags);
}

// Edits size in place, and reports a click and a change only when a preset is picked. It draws
// either a text box, while a new preset is being named, or a button with the matching preset's
// name. Without a host or a preset list the button is disabled.
static u32 preset_chooser(kui::Context *ctx, Parameters_Host *host, f64 size[2]) {
    std::vector<Resolution_Preset> *presets = host ? host->resolution_presets : nullptr;
    const std::span<const Resolution_Preset> list = presets ? std::span<const Resolution_Preset>(*presets)
                                                            : std::span<const Resolution_Preset>{};
    const i64 match = find_resolution_preset(list, size[0], size[1]);
    u32 result = 0;
    const kui::Rect cell = kui::layout_take_rect(ctx, true);
    if (naming_preset) {
        kui::layout_push_rect(ctx, cell);
        const u64 id = kui::get_id_ptr(ctx, &preset_name);
        // The first frame seeds the name and takes the keyboard. On later frames, a box without
        // the keyboard ends naming; it is still drawn this once, and the button returns on the
        // next call.
        if (naming_started) {
            preset_name = "Custom";
            ctx->active_id = id;
        } else if (ctx->active_id != id) {
            naming_preset = false;
        }
        const u32 r = kui::textbox(ctx, &preset_name, {}, 0);
        // A Clicked result from the box is taken as confirmation. The preset stores the size
        // rounded to whole numbers, the same rounding find_resolution_preset uses, so the current
        // size matches the new entry at once.
        if ((r & in::Clicked) && presets) {
            presets->push_back({preset_name, i64(std::round(size[0])), i64(std::round(size[1]))});
            naming_preset = false;
        }
        naming_started = false;
        return result;
    }
    naming_started = false;
    kui::push_layout(ctx, cell, NO_SCROLL);
    kui::push_size(ctx, kui::Size_Id::Spacing_X, Unit(0));
    const Unit one[] = {Unit{}};
    const Unit two[] = {Unit(100), Unit{}};
    const Unit heights[] = {Unit(cell.h > 0 ? -cell.h : 0)};
    // A matched size needs one full-width button. An unmatched one leaves room, after a column of
    // 100, for the button that adds it as a preset.
    kui::layout_set_row(ctx, match >= 0 ? std::span<const Unit>(one) : std::span<const Unit>(two), heights, true);
    const std::string_view shown = match >= 0 ? std::string_view(list[usize(match)].name) : "Custom";
    if (list.empty()) {
        (void)kui::button(ctx, "Custom", {}, wf::Disabled);
    } else {
        // The button shows its whole label: the preset's name alone, under an id of its own.
        kui::push_id(ctx, "#preset");
        if (kui::dropdown_button(ctx, shown, {}, true) & in::Clicked) kui::toggle_popup(ctx, "#resolution_preset_dropdown");
        kui::pop_id(ctx);
    }
    // Setting both flags puts the text box in this cell on the next call, with that call treated
    // as its first frame.
    if (match < 0 &&
        (kui::button(ctx, "##add_custom_resolution", "add_button", wf::No_Background | wf::Align_Center) & in::Clicked))
        naming_preset = naming_started = true;
    kui::pop_size(ctx);
    kui::pop_layout(ctx);
    if (presets && kui::begin_popup(ctx, "#resolution_preset_dropdown", Unit(130))) {
        for (usize i = 0; i < presets->size(); i++) {
            // Ids come from the index, so presets with equal names, and their delete buttons, stay
            // distinct.
            kui::push_id_ptr(ctx, reinterpret_cast<const void *>(i + 1));
            const Unit w[] = {Unit{}, Unit(26)};
            kui::layout_set_row(ctx, w, {}, true);
            if (kui::menu_item(ctx, (*presets)[i].name) & in::Clicked) {
                // Only the caller's array is changed; param_widget notices the difference and
                // stores it.
                size[0] = f64((*presets)[i].width), size[1] = f64((*presets)[i].height);
                result |= in::Clicked | in::Changed;
            }
            const bool del = kui::button(ctx, "##delete_preset", "delete", wf::Square) & in::Clicked;
            kui::pop_id(ctx);
            if (del) {
                presets->erase(presets->begin() + i64(i));
                // Erasing shifts the later entries, so the loop stops instead of going on with a
                // stale index. The id is popped before this, which keeps the id stack balanced,
                // and the remaining entries are drawn again next frame.
                break;
            }
        }
        kui::end_popup(ctx);
    }
    return result;
}

// Works on a copy: the value is read once, a widget chosen by declared type edits the copy, and
// the shared tail stores it if it differs. Strings and enums are exceptions that write to the node
// themselves. Flags passed in are added to, never removed, so a caller can make a row read-only.
u32 param_widget(kui::Context *ctx, Parameters_Host *host, graph::Node *node, i64 parameter, u64 flags) {
    using namespace graph;
    const Parameter_Info *info = get_parameter_info(node, parameter);
    if (!info) return 0;
    if (is_driven_by_pin(node, parameter)) flags |= wf::Disabled;
    // While the host's manipulator is the active widget, both clamps are lifted whatever the
    // bounds kind, so the slider doesn't pull back a value that has been moved past its bounds.
    if (host && host->manipulator_id && ctx->active_id == host->manipulator_id)
        flags |= wf::No_Clamp_Min | wf::No_Clamp_Max;
    else
        flags |= clamp_flags_of_bounds_kind(info->bounds_kind);
    // These bounds stay in force if the lookup fails.
    Bounds b{0, 1};
    (void)get_parameter_bounds(node, parameter, &b);

    // Four pairs of a narrow label cell and a value cell, enough for a four-component value.
    // Single values skip the first narrow cell and join the next three, so they line up with a
    // two-component row.
    const Unit widths[] = {Unit(4), Unit(126), Unit(4), Unit(126),
                           Unit(4), Unit(126), Unit(4), Unit(126)};
    kui::layout_set_row(ctx, widths, {}, false);
    const kui::Rect first = kui::layout_take_rect(ctx, false);
    // Handing the cell back lets the first widget still take it; the copy marks the left edge and
    // height of the read-only click area below.
    kui::layout_push_rect(ctx, first);

    const Type_Id type = info->default_.type;
    const sc::Converter conv = parameter_converter(node, parameter);
    Parameter_Value value;
    (void)get_parameter_value(node, parameter, &value);
    // Kept so the tail can tell whether a widget changed anything; an untouched row then never
    // writes to its node.
    const Parameter_Value before = value;
    u32 result = 0;
    kui::Rect last = first;
    // Each branch calls this after its last widget, because the tail needs that widget's right
    // edge.
    auto take_last = [&] { last = ctx->last_rect; };

    if (type == type_id<f64>() || type == type_id<Integer>()) {
        kui::layout_take_rect(ctx, true);
        f64 *v = std::get_if<f64>(&value);
        if (type == type_id<Integer>() && (info->flags & Parameter_Flags::Integer_Steppers) && v) {
            const kui::Rect cell = join_cells(ctx, 3);
            // join_cells pushed the merged cell back for a widget, but here a nested layout uses
            // it, so it is taken out again first.
            kui::layout_take_rect(ctx, true);
            kui::push_layout(ctx, cell, NO_SCROLL);
            kui::push_size(ctx, kui::Size_Id::Spacing_X, Unit(-1));
            const Unit w[] = {Unit{}, Unit(23), Unit(23)};
            const Unit h[] = {Unit(-cell.h)};
            kui::layout_set_row(ctx, w, h, true);
            result |= slider_on(ctx, node, parameter, "#value", v, b, conv, flags | wf::Round_Left);
            // Read after the slider, so a drag in the same frame counts. Rounding first makes the
            // steps land on whole numbers: from 2.6, plus gives 4 and minus gives 2.
            const f64 r = std::round(*v);
            // The buttons obey the same clamp flags as the slider. With a minimum of 0, stepping
            // down from 0 stays at 0 when that end is clamped and gives -1 when it is free.
            if (kui::button(ctx, "##minus", "step_minus", wf::Square | (flags & wf::Disabled)) & in::Clicked) {
                *v = (flags & wf::No_Clamp_Min) ? r - 1 : std::max(r - 1, b[0]);
                result |= in::Changed;
            }
            if (kui::button(ctx, "##plus", "step_plus", wf::Round_Right | (flags & wf::Disabled)) & in::Clicked) {
                *v = (flags & wf::No_Clamp_Max) ? r + 1 : std::min(r + 1, b[1]);
                result |= in::Changed;
            }
            take_last();
            kui::pop_size(ctx);
            kui::pop_layout(ctx);
        } else if (v) {
            join_cells(ctx, 3);
            result |= slider_on(ctx, node, parameter, "#value", v, b, conv, flags);
            take_last();
        }
    } else if (type == type_id<Image_Dimensions>()) {
        auto *v = std::get_if<std::array<f64, 2>>(&value);
        if (v) {
            component_label(ctx, "W");
            result |= slider_on(ctx, node, parameter, "#w", &(*v)[0], b, conv, flags);
            component_label(ctx, "H");
            result |= slider_on(ctx, node, parameter, "#h", &(*v)[1], b, conv, flags);
            const Unit pw[] = {Unit(100)};
            kui::layout_set_row(ctx, pw, {}, false);
            // The chooser gets the same array the two sliders edit, so a picked preset goes
            // through the shared store below like a dragged value.
            result |= preset_chooser(ctx, host, v->data());
            take_last();
        }
    } else if (type == type_id<Min_Max_Int>() || type == type_id<Min_Max_Float>()) {
        auto *v = std::get_if<std::array<f64, 2>>(&value);
        kui::layout_take_rect(ctx, true);
        join_cells(ctx, 3);
        // A single widget edits both ends of the pair, v[0] and v[1], within the same bounds.
        if (v) result |= kui::range_slider(ctx, "#range", v->data(), b[0], b[1], parameter_exponent(node, parameter), conv, flags);
        take_last();
    } else if (type == type_id<Color_Rgb>() || type == type_id<Color_Rgb_Gradient>()) {
        auto *v = std::get_if<std::array<f64, 3>>(&value);
        kui::layout_take_rect(ctx, true);
        const Unit w[] = {Unit(kui::Size_Id::Height)};
        kui::layout_set_row(ctx, w, {}, false);
        // color_swatch is given no flags, so it can't be told to be read-only; a disabled row
        // draws a plain opaque rectangle in the same colour instead.
        if (v && !(flags & wf::Disabled)) result |= kui::color_swatch(ctx, "#color", v->data(), host ? host->color_picker : nullptr);
        else if (v) kui::draw_rect(ctx, kui::layout_take_rect(ctx, true), kui::Color{u8c((*v)[0]), u8c((*v)[1]), u8c((*v)[2]), 255});
        take_last();
    } else if (type == type_id<Color_Rgba>() || type == type_id<Color_Rgba_Gradient>()) {
        auto *v = std::get_if<std::array<f64, 4>>(&value);
        kui::layout_take_rect(ctx, true);
        const Unit w[] = {Unit(-2 * ctx->style.size(kui::Size_Id::Height))};
        kui::layout_set_row(ctx, w, {}, false);
        if (v) result |= kui::color_swatch_alpha(ctx, "#color", v->data(), host ? host->color_picker : nullptr, flags & wf::Disabled);
        take_last();
    } else if (type == type_id<bool>()) {
        auto *v = std::get_if<bool>(&value);
        kui::layout_take_rect(ctx, true);
        const Unit w[] = {Unit(16)};
        kui::layout_set_row(ctx, w, {}, false);
        if (v) result |= kui::checkbox(ctx, "##checkbox", v, {}, {}, flags & wf::Disabled);
        take_last();
    } else if (type == type_id<bool[3]>()) {
        auto *v = std::get_if<std::array<bool, 3>>(&value);
        kui::layout_take_rect(ctx, true);
        const Unit w[] = {Unit(90)};
        kui::layout_set_row(ctx, w, {}, false);
        if (v) {
            kui::layout_split_columns(ctx, 3);
            static constexpr std::string_view names[] = {"X", "Y", "Z"};
            for (usize i = 0; i < 3; i++) {
                kui::push_color(ctx, kui::Color_Id::Widget,
                                ctx->style.color((*v)[i] ? kui::Color_Id::Widget_Selected : kui::Color_Id::Widget));
                // The button results aren't added to result. A flip such as {1, 0, 0} to {1, 1, 0}
                // is noticed by the comparison with the earlier value.
                if (kui::button(ctx, names[i], {}, wf::Square | wf::Align_Center | (flags & wf::Disabled)) & in::Clicked)
                    (*v)[i] = !(*v)[i];
                kui::pop_color(ctx);
            }
            kui::pop_clip_rect(ctx);
        }
        take_last();
    } else if (type == type_id<std::string>()) {
        kui::layout_take_rect(ctx, true);
        const Unit w[] = {Unit(448)};
        kui::layout_set_row(ctx, w, {}, false);
        // The text box edits the field itself: its id comes from the field's address.
        if (auto *s = static_cast<std::string *>(parameter_field(node, parameter)))
            result |= kui::textbox(ctx, s, {}, flags & wf::Disabled);
        take_last();
        // Returns ahead of the shared tail: the text is already on the node, and value still holds
        // the copy read before the edit. The row menu and keying in that tail are therefore not
        // reached for strings.
        return result;
    } else if (const Storage_Kind sk = get_parameter_storage_kind(node, parameter);
               sk == Storage_Kind::F64_2 || sk == Storage_Kind::F64_3 || sk == Storage_Kind::F64_4) {
        static constexpr std::string_view ids[] = {"#x", "#y", "#z", "#w"};
        const std::span<const std::string_view> labels = get_component_labels(node, parameter);
        // The lambda is compiled for each alternative of the variant, so the constexpr test is
        // what keeps the indexing away from types that have no elements.
        std::visit(
            [&](auto &v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::array<f64, 2>> || std::is_same_v<V, std::array<f64, 3>> ||
                              std::is_same_v<V, std::array<f64, 4>>) {
                    for (usize i = 0; i < v.size(); i++) {
                        // There may be fewer labels than components; the rest get a blank label
                        // but still use their cell, which keeps the sliders aligned.
                        component_label(ctx, i < labels.size() ? labels[i] : std::string_view{});
                        result |= slider_on(ctx, node, parameter, ids[i], &v[i], b, conv, flags);
                    }
                }
            },
            value);
        take_last();
    } else {
        kui::layout_take_rect(ctx, true);
        join_cells(ctx, 3);
        if (is_enum_parameter(node, parameter)) {
            result |= (info->flags & Parameter_Flags::Enum_Buttons) ? enum_buttons(ctx, node, parameter, flags)
                                                                    : enum_dropdown(ctx, node, parameter, flags);
        } else {
            const kui::Rect r = kui::layout_take_rect(ctx, true);
            (void)kui::draw_text_in_rect(ctx, r, core::format("%v not yet implemented...", type ? type->name : "?"),
                                         ctx->style.color(kui::Color_Id::Text), kui::Font_Id::Font, 0);
        }
        take_last();
        (void)get_parameter_value(node, parameter, &value);  // the enum widgets store their own
    }
    // The whole variant is compared, so a change in one component stores all of them. A read-only
    // row never writes, even if its copy was altered.
    if (!(value == before) && !(flags & wf::Disabled)) (void)set_parameter_value(node, parameter, value);

    // A read-only row still opens its menu on a right click anywhere over its widgets.
    if (flags & wf::Disabled) {
        // Spans from the first cell to the right edge of the last widget: from x 100 to a widget
        // at 360 that is 126 wide gives 386. The floor of 1 keeps the width positive. The
        // interaction replaces whatever the widgets reported.
        const kui::Rect area{first.x, first.y, std::max(last.x + last.w - first.x, 1), first.h};
        result = kui::update_interaction(ctx, kui::get_id(ctx, "#dummy_for_ctx_menu"), area, 0);
    }
    if (result & in::Right_Click) open_row_context_menu(ctx);
    const bool toggles = type == type_id<bool[3]>();
    // Must come after the store above, so the node already holds the edited value when the key is
    // set at the host's time.
    if ((result & (in::Clicked | in::Changed)) && host && host->key_on_edit && !toggles)
        key_parameter_on_edit(node, parameter, host->time);
    return result;
}

// The compact form for one number of a parameter. It takes no host, so it neither keys the
// timeline nor checks for a driving pin. The component matters only for arrays; a scalar, bool or
// enum ignores it.
u32 parameter_component_widget(kui::Context *ctx, graph::Node *node, i64 parameter, i64 component) {
    using namespace graph;
    const Parameter_Info *info = get_parameter_info(node, parameter);
    if (!info) return 0;
    Parameter_Value value;
    (void)get_parameter_value(node, parameter, &value);
    const Parameter_Value before = value;
    Bounds b{0, 1};
    (void)get_parameter_bounds(node, parameter, &b);
    const sc::Converter conv = sc::runtime_format_converter("%f", info->unit);
    const u64 flags = clamp_flags_of_bounds_kind(info->bounds_kind);
    u32 result = 0;
    // A negative component is treated as the first, which also avoids a huge unsigned index. One
    // past the end draws nothing and leaves the result at 0.
    const usize c = usize(std::max<i64>(component, 0));
    std::visit(
        [&](auto &v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, f64>) {
                result = slider_on(ctx, node, parameter, "#number", &v, b, conv, flags);
            } else if constexpr (std::is_same_v<V, std::array<f64, 2>> || std::is_same_v<V, std::array<f64, 3>> ||
                                 std::is_same_v<V, std::array<f64, 4>>) {
                if (c < v.size()) result = slider_on(ctx, node, parameter, "#number", &v[c], b, conv, flags);
            } else if constexpr (std::is_same_v<V, Enum_Value>) {
                result = enum_dropdown(ctx, node, parameter, 0);
            } else if constexpr (std::is_same_v<V, bool>) {
                result = kui::checkbox(ctx, "##checkbox", &v);
            } else {
                (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx, true), "???",
                                             ctx->style.color(kui::Color_Id::Text), kui::Font_Id::Font, 0);
            }
        },
        value);
    // enum_dropdown has stored its own pick, and value still holds the reading from before it, so
    // enums are kept out of this write.
    if (!std::holds_alternative<Enum_Value>(value) && !(value == before)) (void)set_parameter_value(node, parameter, value);
    return result;
}

}  // namespace parameter_editor
