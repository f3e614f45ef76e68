// Several selected nodes of one type edited at once: the tabs and parameters they share, each
// parameter once, "Multi" where their values differ, and every edit applied to all of them.
// Any other selection shows the active node's panel.
#include "fumoraxy2/editors/parameters/parameters_internal.h"

#include "core/format.h"

#include <cmath>
#include <cstring>

namespace parameter_editor {

namespace wf = kui::Widget_Flags;
namespace in = kui::Interaction;
namespace sc = kui_string_conversion;
using kui::Unit;
using Kind = graph::Parameter_Override_Kind;

// Each node is compared with the first only. An empty span or an unreadable first node counts as
// agreement, and an unreadable later node is passed over. Values 2, 2, 3 stop the loop at i = 2
// with false. multi_row uses the answer to choose between the ordinary widget and the popup.
bool parameter_values_agree(std::span<graph::Node *const> nodes, i64 parameter) {
    if (nodes.empty()) return true;
    graph::Parameter_Value first;
    if (graph::get_parameter_value(nodes[0], parameter, &first) != graph::Error::None) return true;
    for (usize i = 1; i < nodes.size(); i++) {
        graph::Parameter_Value v;
        if (graph::get_parameter_value(nodes[i], parameter, &v) == graph::Error::None && !(v == first)) return false;
    }
    return true;
}

// The order of the tests matters. Enums come first, or they would print as plain numbers. Declared
// types come before the visit because the stored shape is ambiguous: image dimensions and min-max
// ranges both hold two f64, and only the declared type tells "640 x 480" from a ".." range.
std::string parameter_value_as_string(graph::Node *node, i64 parameter) {
    using namespace graph;
    if (parameter_editor::is_enum_parameter(node, parameter)) {
        i64 v = 0;
        (void)get_parameter_enum_value(node, parameter, &v);
        return get_parameter_enum_string(node, parameter, v);
    }
    const Type_Id type = get_parameter_declared_type(node, parameter);
    Parameter_Value value;
    if (get_parameter_value(node, parameter, &value) != Error::None) return "???";
    const sc::Converter conv = parameter_converter(node, parameter);
    auto text = [&](f64 x) { return conv.format(&conv, x); };
    // Colour channels are stored from 0 to 1 and shown from 0 to 255: 0.5 becomes 127.5 and rounds
    // to 128. Alpha skips this and is printed as stored, with two decimals.
    auto byte = [](f64 x) { return std::round(255 * x); };
    if (type == type_id<Image_Dimensions>()) {
        // std::get throws when the variant holds another alternative, so a declared type tested
        // here must match the shape in which its value is stored. The same holds for the branches
        // below.
        const auto &v = std::get<std::array<f64, 2>>(value);
        return core::format("%.0f x %.0f", v[0], v[1]);
    }
    if (type == type_id<bool>()) return std::get<bool>(value) ? "true" : "false";
    if (type == type_id<Color_Rgba>()) {
        const auto &v = std::get<std::array<f64, 4>>(value);
        return core::format("rgba(%.0f, %.0f, %.0f, %.2f)", byte(v[0]), byte(v[1]), byte(v[2]), v[3]);
    }
    if (type == type_id<Color_Rgb>()) {
        const auto &v = std::get<std::array<f64, 3>>(value);
        return core::format("rgb(%.0f, %.0f, %.0f)", byte(v[0]), byte(v[1]), byte(v[2]));
    }
    if (type == type_id<std::string>()) return std::get<std::string>(value);
    if (type == type_id<Min_Max_Int>() || type == type_id<Min_Max_Float>()) {
        const auto &v = std::get<std::array<f64, 2>>(value);
        return text(v[0]) + " .. " + text(v[1]);
    }
    std::string out;
    const bool numeric = std::visit(
        [&](const auto &v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, f64>) {
                out = text(v);
                return true;
            } else if constexpr (std::is_same_v<V, std::array<f64, 2>> || std::is_same_v<V, std::array<f64, 3>> ||
                                 std::is_same_v<V, std::array<f64, 4>>) {
                for (usize i = 0; i < v.size(); i++) out += (i ? ", " : "") + text(v[i]);
                return true;
            }
            return false;
        },
        value);
    return numeric ? out : "???";
}

// Differing values give the popup and equal ones the slider, and both write through `set`, which
// replaces one component and leaves the node's other two. With nodes (1, 2, 3) and (4, 2, 6), X is
// "Multi" and Y is a slider at 2; choosing 4 for X gives (4, 2, 3) and (4, 2, 6).
void component(kui::Context *ctx, std::string_view label, std::span<graph::Node *const> nodes, i64 parameter,
               i64 c, u64 flags) {
    if (nodes.empty()) return;
    component_label(ctx, label);
    const graph::Parameter_Info *info = graph::get_parameter_info(nodes[0], parameter);
    if (!info) return;
    flags |= clamp_flags_of_bounds_kind(info->bounds_kind);
    // The slider's range comes from the first node alone; bounds of the other nodes are not
    // consulted here.
    graph::Bounds b{0, 1};
    (void)graph::get_parameter_bounds(nodes[0], parameter, &b);
    // A value that does not hold three f64 reads as 0, and `set` below leaves such a node
    // untouched.
    auto get = [&](graph::Node *n) {
        graph::Parameter_Value v;
        (void)graph::get_parameter_value(n, parameter, &v);
        const auto *a = std::get_if<std::array<f64, 3>>(&v);
        return a ? (*a)[usize(c)] : 0.0;
    };
    auto set = [&](graph::Node *n, f64 x) {
        graph::Parameter_Value v;
        (void)graph::get_parameter_value(n, parameter, &v);
        // The comma joins the change and the store under one condition, so nothing is written back
        // unless the value had the expected shape.
        if (auto *a = std::get_if<std::array<f64, 3>>(&v)) (*a)[usize(c)] = x, (void)graph::set_parameter_value(n, parameter, v);
    };
    const f64 first = get(nodes[0]);
    for (usize i = 1; i < nodes.size(); i++) {
        const f64 x = get(nodes[i]);
        // NaN differs from everything, itself included. Without these tests two nodes that both
        // hold NaN would count as differing.
        if (x == first || std::isnan(x) || std::isnan(first)) continue;
        // The three components share the popup name "#dropdown" within one row, so each needs its
        // own id. The pointer is only a number here, 1 to 3 for X to Z; adding 1 keeps X from
        // pushing a null pointer.
        kui::push_id_ptr(ctx, reinterpret_cast<const void *>(c + 1));
        multi_value_button(ctx, "#dropdown");
        if (kui::begin_popup(ctx, "#dropdown")) {
            (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx, true), "Set All To...",
                                         ctx->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font, 0);
            for (graph::Node *n : nodes) {
                // Two nodes can hold the same value and so produce the same menu text; the node's
                // address keeps their entries apart.
                kui::push_id_ptr(ctx, n);
                // The value is read before the click is handled, because the inner loop writes to
                // this node as well.
                const f64 v = get(n);
                if (kui::menu_item(ctx, core::format("%f %s", v, info->unit)) & in::Clicked)
                    for (graph::Node *m : nodes) set(m, v);
                kui::pop_id(ctx);
            }
            kui::end_popup(ctx);
        }
        kui::pop_id(ctx);
        // One differing node settles the matter: the popup has been drawn and the slider must not
        // follow it.
        return;
    }
    // The slider edits this local copy, so the first node gets the new value through `set` like
    // the others.
    f64 v = first;
    const sc::Converter conv = parameter_converter(nodes[0], parameter);
    if (kui::number_slider(ctx, label, &v, b[0], b[1], parameter_exponent(nodes[0], parameter), conv, flags) &
        (in::Clicked | in::Changed))
        for (graph::Node *n : nodes) set(n, v);
}

// The source is one of the nodes in both uses, so it is copied onto itself too. A copy that fails
// on one node does not stop the rest.
static void copy_to_all(std::span<graph::Node *const> nodes, graph::Node *source, i64 p) {
    for (graph::Node *n : nodes) (void)graph::copy_parameter(source, n, p);
}

// Draws one row for all nodes: cycler, label, value, reset. Edits spread in two ways. A
// three-component f64 parameter goes through component(), which writes each node itself, so that
// nodes may keep differing in the other components. Any other type is edited on the first node and
// then copied whole to the rest.
static void multi_row(kui::Context *ctx, Parameters_Host *host, std::span<graph::Node *const> nodes, i64 p) {
    graph::Node *first = nodes[0];
    const graph::Parameter_Info *info = graph::get_parameter_info(first, p);
    if (!info) return;
    const Kind kind = graph::get_parameter_override(first, p);
    // `agree` says whether the kinds are equal, `overridden` whether any node has one. Pin and
    // None give false and true: the mixed icon with the value disabled. Pin on every node gives
    // true and true: the pin icon, also disabled.
    bool agree = true, overridden = kind != Kind::None;
    for (graph::Node *n : nodes) {
        const Kind k = graph::get_parameter_override(n, p);
        agree = agree && k == kind;
        overridden = overridden || k != Kind::None;
    }
    const u64 flags = overridden ? wf::Disabled : 0;
    kui::push_layout(ctx, kui::layout_take_rect(ctx, false), NO_SCROLL);
    // The row's id hashes the bytes of the first node's address plus the parameter index, so rows
    // of one panel get different ids, and a new first node gives the row a new id.
    u64 key = u64(reinterpret_cast<uintptr_t>(first)) + u64(p);
    kui::push_id_raw(ctx, kui::hash_label(ctx->id_stack.empty() ? kui::id_seed : ctx->id_stack.back(),
                                          std::string_view(reinterpret_cast<const char *>(&key), sizeof key)));
    const Unit lead[] = {Unit(22), Unit(184)};
    kui::layout_set_row(ctx, lead, {}, true);
    kui::push_size(ctx, kui::Size_Id::Spacing_X, Unit(0));
    // Strings get no cycler, but the cell must still be taken or the label would land in the
    // narrow first column.
    if (info->default_.type == graph::type_id<std::string>()) {
        (void)kui::layout_take_rect(ctx, true);
    } else {
        const u32 r = kui::button(ctx, "###cycle", agree ? override_icon(kind) : "keyframe_multi", wf::No_Background | wf::Align_Center);
        if (kui::begin_tooltip(ctx, {}, false, false)) {
            if (agree) {
                cycler_tooltip(ctx);
            } else {
                const Unit w[] = {Unit(160)};
                const Unit h[] = {Unit(14)};
                kui::layout_set_row(ctx, w, h, true);
                kui::label_wrapped(ctx, "Node parameters currently have differing overrides, click to reset", kui::Font_Id::Font);
            }
            kui::end_tooltip(ctx, true);
        }
        // Both buttons are let through with their bits, since a right click steps twice. The nodes
        // are copied into a vector because a change that needs confirmation outlives this frame
        // and the span.
        if (r & (in::Clicked | in::Right_Click))
            cycler_perform_change(host, cycler_click(ctx, host, {nodes.begin(), nodes.end()}, p, r));
    }
    kui::pop_size(ctx);
    kui::label_with_leader(ctx, info->label);

    const Unit reset[] = {Unit(21)};
    if (info->default_.type == graph::type_id<f64[3]>()) {
        // Four pairs of a narrow label and a value cell. X, Y and Z use three, and the two empty
        // cells taken after them fill the fourth.
        const Unit w[] = {Unit(4), Unit(126), Unit(4), Unit(126), Unit(4), Unit(126), Unit(4), Unit(126)};
        kui::layout_set_row(ctx, w, {}, false);
        component(ctx, "X", nodes, p, 0, flags);
        component(ctx, "Y", nodes, p, 1, flags);
        component(ctx, "Z", nodes, p, 2, flags);
        (void)kui::layout_take_rect(ctx, true), (void)kui::layout_take_rect(ctx, true);
        kui::layout_set_row(ctx, reset, {}, false);
        if (reset_parameter_button(ctx, first, p) & in::Clicked)
            for (graph::Node *n : nodes) (void)graph::set_parameter_to_default(n, p);
    } else {
        u32 changed = 0;
        // When all nodes agree, the first node's widget stands for every node, and its interaction
        // bits decide below whether to copy.
        if (parameter_values_agree(nodes, p)) {
            changed = param_widget(ctx, host, first, p, flags);
        } else {
            const Unit w[] = {Unit(4), Unit(272)};
            kui::layout_set_row(ctx, w, {}, false);
            (void)kui::layout_take_rect(ctx, true);
            multi_value_button(ctx, "#dropdown");
            if (kui::begin_popup(ctx, "#dropdown")) {
                kui::push_color(ctx, kui::Color_Id::Widget, ctx->style.color(kui::Color_Id::Background));
                (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx, true), "Set All To...",
                                             ctx->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font, 0);
                // The choice is only noted in the loop and applied after the popup has ended, so
                // every entry drawn this frame still shows its own node's value.
                graph::Node *chosen = nullptr;
                for (graph::Node *n : nodes) {
                    kui::push_id_ptr(ctx, n);
                    if (kui::menu_item(ctx, parameter_value_as_string(n, p), node_display_label(n)) & in::Clicked) chosen = n;
                    kui::pop_id(ctx);
                }
                kui::pop_color(ctx);
                kui::end_popup(ctx);
                if (chosen) copy_to_all(nodes, chosen, p);
            }
        }
        kui::layout_set_row(ctx, reset, {}, false);
        // A reset spreads like an edit: the button acts on the first node, whose parameter is then
        // copied to all. After a popup choice `changed` is still 0, so only a reset click copies
        // again.
        changed |= reset_parameter_button(ctx, first, p);
        if (changed & (in::Clicked | in::Changed)) copy_to_all(nodes, first, p);
    }
    kui::pop_id(ctx);
    kui::pop_layout(ctx);
}

// The toolkit keeps the current tab between frames. The bar shows it and reports a jump, the
// sections are drawn while their headers are measured, and the result is stored at the end for the
// next frame's bar.
static void multi_panel(kui::Context *ctx, Parameters_Host *host, std::span<graph::Node *const> nodes) {
    graph::Node *first = nodes[0];
    const u64 tab_id = kui::get_id(ctx, "#tab_idx");
    i64 tab_idx = kui::get_state(ctx, tab_id, kui::Basic::of_int(0)).i;
    kui::push_color(ctx, kui::Color_Id::Dynamic_Accent, node_accent(ctx, host, first));
    std::vector<std::vector<std::string>> tab_lists;
    for (graph::Node *n : nodes) tab_lists.push_back(get_tabs(n));
    // Only tabs that every node has remain, in the first node's order: "Main, Color, Noise" and
    // "Main, Noise" leave "Main, Noise".
    std::vector<std::string> tabs = get_intersecting_strings(tab_lists);
    kui::push_layout_inset(ctx, Unit(kui::Size_Id::Content_Padding_X), Unit(kui::Size_Id::Padding_Y));
    kui::attention_button(ctx, first->info ? first->info->label : "", core::format("(Editing %d Nodes)", i64(nodes.size())),
                          node_icon_name(host, first, true), first->info ? first->info->known_issues : "");
    i64 jump = -1;
    if (!tabs.empty()) {
        std::vector<std::string_view> names(tabs.begin(), tabs.end());
        u32 bar = 0;
        const i64 pressed = kui::tab_bar(ctx, "#node_tabs", names, {}, tab_idx, &bar);
        if (bar & in::Changed) jump = pressed;
    }
    kui::pop_layout(ctx);
    kui::push_id_raw(ctx, kui::hash_label(kui::id_seed, "#multi_parameters"));
    const Unit one[] = {Unit{}};
    kui::layout_set_row(ctx, one, one, true);
    kui::push_color(ctx, kui::Color_Id::Background, ctx->style.color(kui::Color_Id::Background2));
    const kui::Rect panel_rect = kui::layout_take_rect(ctx, false);
    kui::layout_push_rect(ctx, panel_rect);
    kui::begin_panel(ctx, "#parameters", wf::Square);
    kui::Panel *panel = ctx->panel_stack.empty() ? nullptr : ctx->panel_stack.back();
    kui::pop_color(ctx);
    // With no shared tab, one empty name makes the loop run once without a header. This must come
    // after the tab bar, which would otherwise show a blank tab.
    if (tabs.empty()) tabs.emplace_back();
    const i64 n = i64(tabs.size());
    i64 spy = n - 1, target = -1;
    const i32 spacing = ctx->style.size(kui::Size_Id::Spacing_Y);
    for (i64 a = 0; a < n; a++) {
        // Entries are matched as whole strings, tags included, and stripped of tags only
        // afterwards.
        std::vector<std::vector<std::string>> entry_lists;
        for (graph::Node *node : nodes) entry_lists.push_back(get_tab_entries(node, tabs[usize(a)]));
        const std::vector<std::string> shared = get_intersecting_strings(entry_lists);
        bool open = true;
        if (!tabs[usize(a)].empty()) open = section_header(ctx, tabs[usize(a)], a == jump);
        // The first header lying more than the spacing below the panel's top makes the section
        // before it current. With the top at 100, spacing 4 and headers at 20, 90 and 300, the
        // third passes and spy becomes 1. If none passes, the last section stays current.
        if (spy == n - 1 && panel_rect.y < ctx->last_rect.y - spacing) spy = a - 1;
        // Turns the header's screen position into a scroll offset: y 300 with scroll 50 and the
        // top at 100 gives 250. It has to be read before any row replaces last_rect.
        if (a == jump && panel) target = ctx->last_rect.y + panel->scroll[1] - panel_rect.y;
        // Collapsed sections are left only after the measurements above, so they still count for
        // the current tab and as jump targets.
        if (!open) continue;
        for (const std::string &entry : shared) {
            const std::string_view name = graph::strip_description_tags(entry);
            if (name.empty() || name[0] == '#' || !first->info) continue;
            auto it = first->info->parameter_name_map.find(name);
            multi_row(ctx, host, nodes, it == first->info->parameter_name_map.end() ? 0 : it->second);
        }
    }
    // Setting the position and its target together leaves no distance to scroll.
    if (target >= 0 && panel) panel->scroll[1] = i32(target), panel->scroll_target[1] = f64(target);
    kui::end_panel(ctx);
    kui::pop_id(ctx);
    kui::pop_color(ctx);
    // A jump wins over the measured section, because the headers were measured before the new
    // scroll took effect. spy is -1 when even the first header lies below the top, hence the clamp
    // to 0.
    kui::set_state(ctx, tab_id, kui::Basic::of_int(jump >= 0 ? jump : std::max<i64>(spy, 0)));
}

// The returned entries come from the one-node panel only; the list is empty for a multi-node edit
// or the placeholder.
std::vector<std::string> parameters_multiedit(kui::Context *ctx, Parameters_Host *host) {
    std::vector<std::string> result;
    const Unit rest[] = {Unit{}};
    kui::layout_set_row(ctx, rest, rest, true);
    kui::push_layout_inset(ctx, Unit(0), Unit(0));
    // Ids that no longer resolve to a node are dropped, so the counts below concern existing
    // nodes: three selected ids with one gone make two.
    std::vector<graph::Node *> nodes;
    if (host && host->graph && host->selected_node_ids)
        for (u64 id : *host->selected_node_ids)
            if (graph::Node *n = graph::find_node_by_id(host->graph, id)) nodes.push_back(n);
    bool multi = false;
    if (!nodes.empty()) {
        bool exporters = true, one_type = true;
        for (graph::Node *n : nodes) {
            exporters = exporters && n->info && n->info->exporter;
            // Nodes are of one type when they share the same info pointer. Nodes that all lack one
            // also pass, which is why multi_panel tests first->info.
            one_type = one_type && n->info == nodes[0]->info;
        }
        if (exporters) {
            // Read before the button is placed, which is set against this rectangle's right edge:
            // x 0, width 400, padding 10 and a button of 114 give x = 276.
            const kui::Rect last = ctx->last_rect;
            const bool many = nodes.size() >= 2;
            const i32 w = kui::scaled(ctx, many ? 114 : 65);
            kui::layout_push_rect(ctx, {last.x + last.w - ctx->style.size(kui::Size_Id::Content_Padding_X) - w,
                                        last.y + ctx->style.size(kui::Size_Id::Content_Padding_Y), w,
                                        ctx->style.size(kui::Size_Id::Height)});
            if (kui::button(ctx, many ? "Export Selected" : "Export", "export_all", wf::Align_Center) & in::Clicked)
                kui::perform_shortcut(ctx, "export-selected");
        }
        // Independent of the export button: exporters of different types get "Export Selected"
        // above the active node's panel.
        multi = nodes.size() >= 2 && one_type;
    }
    if (multi) {
        multi_panel(ctx, host, nodes);
    } else if (!no_selection_message(ctx, host)) {
        result = parameters_node(ctx, host, graph::find_node_by_id(host->graph, host->graph->active_node_id));
    }
    kui::pop_layout(ctx);
    return result;
}

}  // namespace parameter_editor
