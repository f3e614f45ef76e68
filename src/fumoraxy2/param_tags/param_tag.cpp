// The dispatcher of tagged layout entries: the generic prefixes in a fixed order, then the
// node type's own group, then the closing full-width row.
#include "fumoraxy2/param_tags/param_tags.h"

#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/simulator/simulator.h"
#include "fumoraxy2/ui_parameters/ui_parameters.h"

#include "core/log.h"

#include <cmath>
#include <mutex>
#include <unordered_set>

namespace main {

// Turns one "#" tag of a node's layout into toolkit rows. ui_parameters_param_tag tries the
// generic forms on a view of the caller's string; most of them end the call, and what passes them
// goes to the entry find_group picks by node type. The helpers share one layout protocol: set a
// row, then take its cells in order, so a cell taken too many or too few shifts everything drawn
// after it. Two things outlive a call: the export pointer here, read afresh at each draw and
// allowed to be null, and the set of names already logged.
Export_State *param_tag_export_state = nullptr;

namespace gp = parameter_editor;
using kui::Unit;

namespace {

// The columns of a tagged row. tag_empty_label_row uses up the first three, which leaves the
// fourth, Unit(418), for the value.
const Unit LABEL_COLUMNS[] = {Unit(14), Unit(184), Unit(4), Unit(418)};

// Tag texts already reported, so a layout drawn every frame logs a bad name once.
std::unordered_set<std::string> &reported_names() {
    // Built on first use and kept for the whole run; tag_parameter_index is what adds to it.
    static std::unordered_set<std::string> names;
    return names;
}

// Puts the layout back to a single default column, so that the next entry does not inherit the
// columns of the row just drawn.
void full_width_row(kui::Context *ctx) {
    const Unit one[] = {Unit()};
    kui::layout_set_row(ctx, one, {}, true);
}

// The rest of the tag after the prefix, when the tag begins with it.
std::optional<std::string_view> after_prefix(std::string_view tag, std::string_view prefix) {
    // The result views the same characters as the tag, so it must not outlive the tag's string. A
    // tag equal to the prefix gives an empty rest, which differs from no match.
    if (!tag.starts_with(prefix)) return std::nullopt;
    return tag.substr(prefix.size());
}

bool is_unicode_space(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0d) || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
           c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Trims white space (ASCII and the Unicode spaces) at both ends of UTF-8 text.
std::string_view trim_space(std::string_view s) {
    // Reads one UTF-8 character at i and reports its length in bytes. The bytes e2 80 89 give 2,
    // then 0x80, then 0x2009, which is_unicode_space accepts.
    auto decode = [](std::string_view t, size_t i, size_t *len) -> char32_t {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text counts as one byte, so the loop below does not
        // read past the view and still moves on.
        if (i + n > t.size()) n = 1;
        char32_t v = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
        for (size_t k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3f);
        *len = n;
        return v;
    };
    size_t begin = 0;
    // The scan steps by whole characters, since a space such as 0x3000 takes three bytes and must
    // be dropped whole.
    while (begin < s.size()) {
        size_t n = 1;
        if (!is_unicode_space(decode(s, begin, &n))) break;
        begin += n;
    }
    // The tail is also found by scanning forward, because the lead byte is what tells a
    // character's length. last_kept stands just behind the last character that is no space: " a b
    // " gives begin 1 and last_kept 4, hence "a b". Text of nothing but spaces leaves both at the
    // end and yields an empty view.
    size_t end = begin, last_kept = begin;
    while (end < s.size()) {
        size_t n = 1;
        const bool space = is_unicode_space(decode(s, end, &n));
        end += n;
        if (!space) last_kept = end;
    }
    return s.substr(begin, last_kept - begin);
}

// "#text label:text": the label row and the trimmed text; nothing without a ":".
void text_row(kui::Context *ctx, std::string_view rest) {
    // The first colon splits, so further ones stay in the text: "a:b:c" has the label "a" and the
    // text "b:c".
    const size_t colon = rest.find(':');
    if (colon != std::string_view::npos) {
        tag_label_row(ctx, rest.substr(0, colon), false);
        const std::string_view text = trim_space(rest.substr(colon + 1));
        (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx, true), text, ctx->style.color(kui::Color_Id::Text_Dim),
                                     kui::Font_Id::Font, 0);
    }
    full_width_row(ctx);
}

// "#locked name": the row of the named parameter with read-only value widgets.
void locked_row(kui::Context *ctx, gp::Parameters_Host *host, graph::Node *node, std::string_view name) {
    // An unknown name draws no row here; tag_parameter_index has logged it, and the dispatcher
    // still closes with a full-width row.
    if (const std::optional<i64> index = tag_parameter_index(node, name))
        (void)gp::param_row(ctx, host, node, *index, {}, kui::Widget_Flags::Disabled);
}

void space_row(kui::Context *ctx) {
    const Unit one[] = {Unit()};
    const Unit gap[] = {Unit(8)};
    // The cell has to be taken for the gap to use up its place in the layout; nothing is drawn in
    // it.
    kui::layout_set_row(ctx, one, gap, true);
    (void)kui::layout_take_rect(ctx, true);
    // A second row with the style's Height follows, so that the next entry does not land in a row
    // only 8 high.
    const Unit height[] = {Unit(kui::Size_Id::Height)};
    kui::layout_set_row(ctx, one, height, true);
}

// The group of one node type: its tags, and whether it draws inside a layout inset.
struct Node_Group {
    graph::Type_Id type;
    bool inset;
    // Draws the tag if the group knows it and tells whether it did. The dispatcher drops that
    // answer, so a tag the group does not know simply draws nothing from it.
    bool (*draw)(kui::Context *ctx, gp::Parameters_Host *host, graph::Node *node, std::string_view tag);
};

// The rows of the shading, noise, render and export nodes: histograms, colour ramps, noise
// previews, the capture mapping, the flipbook grid and the export rows.
Histogram_Sources histogram_sources() {
    // Put together at each call, so the histograms get the simulator and export pointers as they
    // stand in this frame.
    return {app.simulator, param_tag_export_state};
}

// The rows shared by the node types that export. T must be the node's real type, which holds
// because the table in find_group is matched on the type before its function runs.
template <class T>
bool export_rows_tag(kui::Context *c, graph::Node *n, std::string_view t) {
    auto *node = graph::node_cast<T>(n);
    if (t == "#filepath") {
        ui_parameters_export_filepath(c, node);
        return true;
    }
    if (t == "#export_now") {
        if (param_tag_export_state) ui_parameters_export_now_row(c, n, param_tag_export_state, c->current_time);
        return true;
    }
    return false;
}

bool render_tag(kui::Context *c, graph::Node *n, std::string_view t) {
    auto *node = graph::node_cast<nodes::Node_Render>(n);
    if (t == "#capture_types") {
        ui_parameters_export_image_capture_types(c, node);
        return true;
    }
    if (t == "#flipbook_col_row") {
        flipbook_col_row_grid(c, node);
        return true;
    }
    // Render's own tags are tested first; the rest goes to the rows shared with the other export
    // nodes.
    return export_rows_tag<nodes::Node_Render>(c, n, t);
}

bool export_vdb_tag(kui::Context *c, graph::Node *n, std::string_view t) {
    // The shared export rows are tried only when the node's own function has refused the tag, so a
    // tag is not drawn twice.
    return ui_export_vdb_node_tag(c, graph::node_cast<nodes::Node_Export_VDB>(n), t, histogram_sources()) ||
           export_rows_tag<nodes::Node_Export_VDB>(c, n, t);
}

template <class T>
bool noise_tag(kui::Context *c, graph::Node *n, std::string_view t) {
    // Both spellings lead to the same preview, so a layout may use either for any noise node type
    // that is routed here.
    if (t != "#noise_preview" && t != "#noise_force_preview") return false;
    ui_noise_preview(c, graph::node_cast<T>(n), app.simulator, c->current_time);
    return true;
}

// "#noise_preview_0" to "#noise_preview_3": the preview of that modulation.
bool volume_tag(kui::Context *c, graph::Node *n, std::string_view t) {
    constexpr std::string_view prefix = "#noise_preview_";
    // Exactly one character may follow the prefix, and it must be 0 to 3, which keeps the index
    // below within the four modulations. "#noise_preview_2" gives k = 2, while "#noise_preview_10"
    // fails on its length. The length test comes first, so back() is not called on an empty tag.
    if (t.size() != prefix.size() + 1 || !t.starts_with(prefix) || t.back() < '0' || t.back() > '3') return false;
    const i64 k = t.back() - '0';
    modulation_noise_preview(c, k, graph::node_cast<nodes::Node_Volume>(n)->modulations[k], app.simulator, c->current_time);
    return true;
}

const Node_Group *find_group(graph::Node *node) {
    // The table is built on the first call and lives as long as the program, so the returned
    // pointer stays valid. Its lambdas capture nothing, which is what lets them convert to plain
    // function pointers; context, host and node must come in as arguments. A new node type with
    // tags of its own needs an entry here.
    static const Node_Group groups[] = {
        {graph::type_id<nodes::Node_Shading>(), false,
         [](kui::Context *c, gp::Parameters_Host *, graph::Node *n, std::string_view t) {
             return ui_shading_node_tag(c, graph::node_cast<nodes::Node_Shading>(n), t, histogram_sources());
         }},
        {graph::type_id<nodes::Node_Render>(), false,
         [](kui::Context *c, gp::Parameters_Host *, graph::Node *n, std::string_view t) { return render_tag(c, n, t); }},
        {graph::type_id<nodes::Node_Export_VDB>(), false,
         [](kui::Context *c, gp::Parameters_Host *, graph::Node *n, std::string_view t) { return export_vdb_tag(c, n, t); }},
        {graph::type_id<nodes::Node_Export_Particles>(), false,
         [](kui::Context *c, gp::Parameters_Host *, graph::Node *n, std::string_view t) {
             return export_rows_tag<nodes::Node_Export_Particles>(c, n, t);
         }},
        {graph::type_id<nodes::Node_Shape_Noise>(), false,
         [](kui::Context *c, gp::Parameters_Host *, graph::Node *n, std::string_view t) {
             return noise_tag<nodes::Node_Shape_Noise>(c, n, t);
         }},
        {graph::type_id<nodes::Node_Force_Noise>(), false,
         [](kui::Context *c, gp::Parameters_Host *, graph::Node *n, std::string_view t) {
             return noise_tag<nodes::Node_Force_Noise>(c, n, t);
         }},
        {graph::type_id<nodes::Node_Volume>(), false,
         [](kui::Context *c, gp::Parameters_Host *, graph::Node *n, std::string_view t) { return volume_tag(c, n, t); }},
        {graph::type_id<nodes::Node_Simulation>(), false,
         [](kui::Context *c, gp::Parameters_Host *h, graph::Node *n, std::string_view t) { return simulation_tag(c, h, n, t); }},
        {graph::type_id<nodes::Node_Camera>(), true,
         [](kui::Context *c, gp::Parameters_Host *, graph::Node *n, std::string_view t) { return camera_tag(c, n, t); }},
        {graph::type_id<graph::Node_Oscillator>(), false,
         [](kui::Context *c, gp::Parameters_Host *, graph::Node *n, std::string_view t) {
             if (t != "#custom_waveform") return false;
             custom_waveform_row(c, graph::node_cast<graph::Node_Oscillator>(n));
             return true;
         }},
        {graph::type_id<nodes::Node_Shape_Particles>(), false,
         [](kui::Context *c, gp::Parameters_Host *, graph::Node *n, std::string_view t) {
             return by_life_curve_tag(c, graph::node_cast<nodes::Node_Shape_Particles>(n), t);
         }},
        {graph::type_id<nodes::Node_Import>(), false,
         [](kui::Context *c, gp::Parameters_Host *, graph::Node *n, std::string_view t) { return import_tag(c, n, t); }},
        {graph::type_id<nodes::Node_Force_Vector_Field>(), false,
         [](kui::Context *c, gp::Parameters_Host *, graph::Node *n, std::string_view t) { return vector_field_tag(c, n, t); }},
        {graph::type_id<graph::Node_Adsr>(), false,
         [](kui::Context *c, gp::Parameters_Host *, graph::Node *n, std::string_view t) { return adsr_tag(c, n, t); }},
        {graph::type_id<graph::Node_Midi>(), true,
         [](kui::Context *c, gp::Parameters_Host *h, graph::Node *n, std::string_view t) { return midi_tag(c, h, n, t); }},
        {graph::type_id<graph::Node_Color_Selector>(), false,
         [](kui::Context *c, gp::Parameters_Host *, graph::Node *n, std::string_view t) { return color_selector_tag(c, n, t); }},
    };
    // A missing node or type record counts as a type without a group, so the caller draws just the
    // closing row.
    if (!node || !node->info) return nullptr;
    for (const Node_Group &g : groups)
        if (g.type == node->info->type) return &g;
    return nullptr;
}

}  // namespace

std::optional<i64> tag_parameter_index(graph::Node *node, std::string_view name) {
    if (node && node->info) {
        auto it = node->info->parameter_name_map.find(name);
        if (it != node->info->parameter_name_map.end()) return it->second;
    }
    // The separator keeps pairs apart that would otherwise join to the same text, such as label
    // "ab" with name "c" and label "a" with name "bc". Without a node the label part is empty.
    const std::string key = std::string(node && node->info ? node->info->label : std::string_view{}) + "\x1f" + std::string(name);
    // insert reports true only for a new key, so the same mistake is logged once for each node
    // type and not again on every frame.
    if (reported_names().insert(key).second)
        core::log_warning("tagged row names \"%v\", which node type \"%v\" has no parameter of", name,
                          node && node->info ? node->info->label : std::string_view("?"));
    return std::nullopt;
}

void tag_empty_label_row(kui::Context *ctx) {
    kui::layout_set_row(ctx, LABEL_COLUMNS, {}, true);
    for (int i = 0; i < 3; ++i) (void)kui::layout_take_rect(ctx, true);
}

bool tag_prefix_text_row(kui::Context *ctx, std::string_view prefix, std::string_view tag, kui::Color_Id color) {
    // The prefixes passed in end in a blank, so "#warning" alone does not match "#warning " and
    // goes on to the later tests.
    const std::optional<std::string_view> rest = after_prefix(tag, prefix);
    if (!rest) return false;
    tag_label_row(ctx, "", false);
    (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx, true), *rest, ctx->style.color(color), kui::Font_Id::Font, 0);
    return true;
}

// The sine is moved to 0..1, halved and raised by 0.1. At t = 0 that is 1 * 0.5 * 0.5 + 0.1 =
// 0.35, and a full pulse takes about 0.63 of t.
f64 pulse_strength(f64 t) { return (std::sin(10 * t) + 1) * 0.5 * 0.5 + 0.1; }

u32 pulsing_button(kui::Context *ctx, std::string_view label, std::string_view icon) {
    const u32 r = kui::button(ctx, label, icon, kui::Widget_Flags::Align_Center | kui::Widget_Flags::Hand_Cursor);
    // The button has to come first: it sets last_rect, which gives the pulse its clock and both
    // shapes below their place. They are painted over the button.
    const f64 f = pulse_strength(kui::animation_time(ctx, ctx->last_rect));
    kui::Color fill = ctx->style.color(kui::Color_Id::Attention), line = fill;
    // The fill gets a fifth of the outline's strength so the label stays readable beneath it. With
    // an alpha of 255 and f = 0.35 the fill has about 18 and the outline about 89.
    fill.a = core::u8(f64(fill.a) * 0.2 * f);
    line.a = core::u8(f64(line.a) * f);
    const i32 radius = ctx->style.size(kui::Size_Id::Corner_Radius);
    kui::draw_rect_rounded(ctx, ctx->last_rect, fill, radius, kui_renderer::all_corners);
    kui::draw_rect_rounded_outline(ctx, ctx->last_rect, line, radius, kui_renderer::all_corners);
    return r;
}

f64 simulation_seconds_to_frame(const nodes::Node_Simulation *simulation, f64 seconds) {
    // timestep is used as a rate, frames for each second: 1.51 s at 60 is 90.6 and becomes frame
    // 91.
    return std::round(seconds * (simulation ? simulation->timestep : 60.0));
}

bool annotated_param_row(kui::Context *ctx, std::string_view prefix, std::string_view icon, gp::Parameters_Host *host,
                         graph::Node *node, std::string_view tag) {
    const std::optional<std::string_view> rest = after_prefix(tag, prefix);
    if (!rest) return false;
    // "scale Size of it" gives the name "scale" and the note "Size of it". Without a blank, find
    // returns npos and substr then takes the whole rest as the name, leaving no note.
    const size_t blank = rest->find(' ');
    const std::string_view name = rest->substr(0, blank);
    const std::string_view note = blank == std::string_view::npos ? std::string_view{} : rest->substr(blank + 1);
    const std::optional<i64> index = tag_parameter_index(node, name);
    // The tag is claimed although nothing was drawn, so the dispatcher does not offer it to the
    // node type's group.
    if (!index) return true;
    (void)gp::param_row(ctx, host, node, *index, {}, 0);
    // Copied at once, because the calls that follow may change last_rect. The icon cell has the
    // same size and starts at the right edge of the row's last widget.
    const kui::Rect last = ctx->last_rect;
    const kui::Rect icon_rect{last.x + last.w, last.y, last.w, last.h};
    // The pushed rectangle is the one the next take hands out, so the icon's place passes through
    // the layout without using a column.
    kui::layout_push_rect(ctx, icon_rect);
    (void)kui::layout_take_rect(ctx, true);
    kui::draw_widget_icon(ctx, 0, icon_rect, icon, 0);
    // Without a clip rectangle the icon's own area stands in, which makes the clip test below
    // agree with the icon test.
    const kui::Rect clip = ctx->clip_stack.empty() ? icon_rect : ctx->clip_stack.back();
    const i32 *m = ctx->io.mouse_pos;
    // The tooltip needs the mouse in this window, on the icon and inside the clip area, so an icon
    // scrolled out of view does not show its note.
    if (!note.empty() && ctx->hover_window == kui::current_window(ctx) && icon_rect.contains(m[0], m[1]) &&
        clip.contains(m[0], m[1]))
        kui::tooltip(ctx, note, {}, true);
    return true;
}

void component_letter_label(kui::Context *ctx, std::string_view text) {
    // The real cell is taken first so that the row moves on by one column; the widened one only
    // serves to draw the text.
    const kui::Rect cell = kui::layout_take_rect(ctx, true);
    const i32 sx = ctx->style.size(kui::Size_Id::Spacing_X);
    // The centre stays where it was: a cell at 100 with width 20 and a spacing of 4 becomes 92
    // with width 36, both centred on 110.
    const kui::Rect wide{cell.x - 2 * sx, cell.y, cell.w + 4 * sx, cell.h};
    kui::layout_push_rect(ctx, wide);
    (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx, true), text, ctx->style.color(kui::Color_Id::Text_Dim),
                                 kui::Font_Id::Font, kui::Widget_Flags::Align_Center);
}

bool ui_parameters_param_tag(kui::Context *ctx, gp::Parameters_Host *host, graph::Node *node, const std::string *tag_text) {
    // A null text is treated as an empty tag. It matches none of the generic forms, but the node
    // type's group is still called with it.
    const std::string_view tag = tag_text ? std::string_view(*tag_text) : std::string_view{};
    // 1.-2. Texts that carry their words.
    if (tag_prefix_text_row(ctx, "#warning ", tag, kui::Color_Id::Attention) ||
        tag_prefix_text_row(ctx, "#label ", tag, kui::Color_Id::Text)) {
        full_width_row(ctx);
        return true;
    }
    // Set once a curve row is drawn; it holds back both the generic forms and the group table
    // further down.
    bool skip_prefixes = false;
    // 1. A node curve's row; nothing later draws for such a tag.
    if (tag.size() >= 11 && tag.starts_with("#curve_data")) {
        curve_data_row(ctx, host, node, tag);
        skip_prefixes = true;
    }
    // 2. The exposed list.
    if (tag == "#subgraph_parameters") {
        subgraph_parameters_list(ctx, host, node);
        return true;
    }
    // 3. The modulator output panel; the dispatch goes on after the gap and named-parameter rows.
    const bool modulator_output = tag == "#modulator_output";
    // The panel does not end the call. skip_prefixes stays false, so the node's own group still
    // receives "#modulator_output" and may add to the panel.
    if (modulator_output) modulator_output_panel(ctx, host, node);
    if (!skip_prefixes && !modulator_output) {
        // 4. An 8-pixel gap.
        if (tag == "#space") {
            space_row(ctx);
            return true;
        }
        // 7.-9. Rows of a named parameter.
        if (const std::optional<std::string_view> rest = after_prefix(tag, "#locked ")) {
            locked_row(ctx, host, node, *rest);
            full_width_row(ctx);
            return true;
        }
        if (const std::optional<std::string_view> rest = after_prefix(tag, "#text ")) {
            text_row(ctx, *rest);
            return true;
        }
        if (annotated_param_row(ctx, "#attention ", "attention_color", host, node, tag) ||
            annotated_param_row(ctx, "#info ", "info_small", host, node, tag)) {
            full_width_row(ctx);
            return true;
        }
    }
    // 10.-11. The node type's own tags.
    if (node && node->info && node->info->type == graph::type_id<graph::Node_Color_Gradient>()) {
        // This type has no entry in the table: the tags that get here go to this one function, and
        // the call ends without the closing full-width row.
        color_gradient_tag(ctx, node, tag);
        return true;
    }
    if (!skip_prefixes)
        if (const Node_Group *group = find_group(node)) {
            // The missing-MIDI tag is held back when the host supports MIDI. A null host counts as
            // no support, so midi_tag then gets the tag.
            const bool midi_silent = group->type == graph::type_id<graph::Node_Midi>() && tag == "#no_midi_warning" && host &&
                                     host->enable_midi_support;
            if (!midi_silent) {
                // Push and pop depend on the same flag and must stay paired around draw, or the
                // rows after this tag would be laid out in the wrong layout.
                if (group->inset) kui::push_layout_inset(ctx, Unit(0), Unit(0));
                (void)group->draw(ctx, host, node, tag);
                if (group->inset) kui::pop_layout(ctx);
            }
        }
    // 12.
    full_width_row(ctx);
    return true;
}

}  // namespace main
