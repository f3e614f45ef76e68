// The panel of one node: its title, a strip of tabs that follows the scroll position, and one
// scrolling list in which every tab is a collapsible section of rows. Focus requests jump to a
// tab or scroll a parameter's row to the top and make it pulse.
#include "fumoraxy2/editors/parameters/parameters_internal.h"

#include <algorithm>
#include <cmath>

namespace parameter_editor {

namespace in = kui::Interaction;
using kui::Unit;

// Null means the node has no type info or its type has no parameter of that name. Otherwise the
// pointer leads into the type's own map.
static const i64 *parameter_index(graph::Node *node, std::string_view name) {
    if (!node->info) return nullptr;
    auto it = node->info->parameter_name_map.find(name);
    return it == node->info->parameter_name_map.end() ? nullptr : &it->second;
}

void parameter_entry(kui::Context *ctx, Parameters_Host *host, graph::Node *node, std::string_view name,
                     std::span<const std::array<i64, 2>> highlights) {
    // A leading '#' names a custom widget, not a parameter. Without a host callback nothing is
    // drawn for it, but the row below is still set.
    if (!name.empty() && name[0] == '#') {
        if (host && host->custom_widget) {
            const std::string entry(name);
            (void)host->custom_widget(ctx, host, node, &entry);
        }
        // The widget may have left its own columns behind, so the layout goes back to one
        // full-width cell of standard height for the next entry.
        const Unit one[] = {Unit{}};
        const Unit h[] = {Unit(kui::Size_Id::Height)};
        kui::layout_set_row(ctx, one, h, true);
        return;
    }
    // A name the node type doesn't know is skipped without taking a cell.
    if (const i64 *p = parameter_index(node, name)) (void)param_row(ctx, host, node, *p, highlights, 0);
}

// A colour between two theme colours, channel by channel (w of the first).
static kui::Color mix(kui::Color a, kui::Color b, f64 w) {
    // With w = 0.25, channels 200 and 100 give 50 + 75 = 125; w = 1 gives the first colour
    // unchanged.
    auto m = [&](core::u8 x, core::u8 y) { return core::u8(f64(x) * w + f64(y) * (1 - w)); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

std::vector<std::string> parameters_node(kui::Context *ctx, Parameters_Host *host, graph::Node *node) {
    const f64 now = ctx->current_time;
    // The bytes of the node's id are hashed under the current id, so the panel state fetched next
    // belongs to this node, not to whichever node is shown.
    kui::push_id_raw(ctx, kui::hash_label(ctx->id_stack.empty() ? kui::id_seed : ctx->id_stack.back(),
                                          std::string_view(reinterpret_cast<const char *>(&node->id), sizeof node->id)));
    auto *state = kui::get_state_object<Node_Panel_State>(ctx, kui::get_id(ctx, "#node_parameters"));
    Parameter_Focus_Request focus;
    // The request is copied, then its tab and scroll parts are cleared so that the jump happens
    // once. Parameter and time stay in the host, because the pulse below needs them for the
    // following frames.
    if (host && host->focus_request) {
        focus = *host->focus_request;
        host->focus_request->tab.clear();
        host->focus_request->scroll = false;
    }
    kui::push_color(ctx, kui::Color_Id::Dynamic_Accent, node_accent(ctx, host, node));
    kui::push_layout_inset(ctx, Unit(kui::Size_Id::Content_Padding_X), Unit(kui::Size_Id::Padding_Y));
    node_title(ctx, host, node, {});

    std::vector<std::string> tabs = get_tabs(node);
    const bool has_tabs = !tabs.empty();
    // -1 stands for no request, and a tab name that isn't found leaves it there. A press on the
    // tab bar below replaces a tab asked for by the host.
    i64 requested = -1;
    if (!focus.tab.empty())
        for (usize i = 0; i < tabs.size(); i++)
            if (tabs[i] == focus.tab) { requested = i64(i); break; }
    if (has_tabs) {
        // These are views into the strings of tabs, so tabs must not change before tab_bar has
        // run.
        std::vector<std::string_view> names;
        std::vector<kui::Tab_Info> infos;
        for (const std::string &t : tabs) {
            kui::Tab_Info info;
            for (const std::string &e : get_tab_entries(node, t))
                if (const i64 *p = parameter_index(node, e);
                    p && graph::get_parameter_override(node, *p) == graph::Parameter_Override_Kind::Automation)
                    info.icon = "keyframe_tiny";
            if (node->info)
                if (auto it = node->info->tab_descriptions.find(t); it != node->info->tab_descriptions.end())
                    info.tooltip = it->second;
            names.push_back(t);
            infos.push_back(info);
        }
        kui::push_size(ctx, kui::Size_Id::Spacing_Y, Unit(0));
        u32 bar = 0;
        // The strip is drawn before the sections, so it shows the tab found in the previous frame.
        // That can be -1, when the first header lay below the top, hence the lower limit of 0.
        const i64 pressed = kui::tab_bar(ctx, "#node_tabs", names, infos, std::max<i64>(state->tab, 0), &bar);
        kui::pop_size(ctx);
        if (bar & in::Changed) requested = pressed;
    }
    kui::pop_layout(ctx);
    const Unit one[] = {Unit{}};
    kui::layout_set_row(ctx, one, one, true);

    kui::push_color(ctx, kui::Color_Id::Background, ctx->style.color(kui::Color_Id::Background2));
    // The cell is taken and put back, so its rectangle is known here and begin_panel still lands
    // in it.
    const kui::Rect panel_rect = kui::layout_take_rect(ctx, false);
    kui::layout_push_rect(ctx, panel_rect);
    if (has_tabs) kui::push_size(ctx, kui::Size_Id::Content_Padding_Y, Unit(0));
    kui::begin_panel(ctx, "#parameters", kui::Widget_Flags::Square | kui::Widget_Flags::Edge_Scroll);
    if (has_tabs) kui::pop_size(ctx);
    kui::Panel *panel = ctx->panel_stack.empty() ? nullptr : ctx->panel_stack.back();
    kui::pop_color(ctx);
    const i32 top = panel_rect.y;
    const i32 scroll_y = panel ? panel->scroll[1] : 0;
    const i32 spacing = ctx->style.size(kui::Size_Id::Spacing_Y);

    // A node without tabs gets one unnamed section, which draws no header. From here on tabs has
    // at least one element, which the lookup of the result relies on.
    if (!has_tabs) tabs.emplace_back();
    const i64 n = i64(tabs.size());
    // The last tab doubles as "not found yet": the first header far enough down sets a - 1, which
    // is below n - 1, and later headers change nothing. With top 100, spacing 4 and headers at 60,
    // 101 and 300, the third one qualifies and tab becomes 1.
    state->tab = n - 1;
    i64 rows = 0;
    i64 target = -1;
    kui::Rect last_header{};
    for (i64 a = 0; a < n; a++) {
        kui::push_id_ptr(ctx, reinterpret_cast<const void *>(a + 1));
        bool open = true;
        if (!tabs[usize(a)].empty()) {
            // For half a second after a switch the header fades back to normal. At the start w is
            // 0, k is 0.7^0.4, about 0.87, and the text has the full Text colour; at w = 1 both
            // mixes give the plain theme colours.
            const f64 w = a == state->switched_tab ? std::min(2 * (now - state->switch_time), 1.0) : 1.0;
            const f64 k = std::pow(0.7 * (1 - w) + w, 0.4);
            kui::push_color(ctx, kui::Color_Id::Background3,
                            mix(ctx->style.color(kui::Color_Id::Background3), ctx->style.color(kui::Color_Id::Accent), k));
            kui::push_color(ctx, kui::Color_Id::Text_Dim,
                            mix(ctx->style.color(kui::Color_Id::Text_Dim), ctx->style.color(kui::Color_Id::Text), w));
            open = section_header(ctx, tabs[usize(a)], a == requested);
            if (node->info)
                if (auto it = node->info->tab_descriptions.find(tabs[usize(a)]);
                    it != node->info->tab_descriptions.end() && !it->second.empty()) {
                    // The tooltip anchors on the header's left part, not its whole width.
                    const kui::Rect header = ctx->last_rect;
                    // last_rect is restored after the tooltip, since the last header and the
                    // scroll position are read from it.
                    ctx->last_rect.w = kui::scaled(ctx, 200);
                    kui::tooltip(ctx, it->second);
                    ctx->last_rect = header;
                }
            kui::pop_color(ctx);
            kui::pop_color(ctx);
            last_header = ctx->last_rect;
        }
        // The current tab is the one before the first header lying well below the panel's top.
        if (state->tab == n - 1 && top < ctx->last_rect.y - spacing) state->tab = a - 1;
        // Screen position turned into a scroll offset: a header at y 350 with scroll 200 and top
        // 100 gives 450, and scrolling there puts it at the panel's top.
        if (a == requested) target = ctx->last_rect.y + scroll_y - top;
        if (open) {
            for (const std::string &entry : get_tab_entries(node, tabs[usize(a)])) {
                if (!entry.empty() && entry[0] == '#') {
                    parameter_entry(ctx, host, node, entry, {});
                    rows++;
                } else if (const i64 *p = parameter_index(node, entry)) {
                    const kui::Rect r = kui::layout_take_rect(ctx, false);
                    kui::layout_push_rect(ctx, r);
                    if (*p == focus.parameter) {
                        // This comes after the section's own target and replaces it, so a
                        // parameter wins over its tab. Rows of a closed section aren't visited.
                        if (focus.scroll) target = r.y + scroll_y - spacing - top;
                        const i32 g = kui::scaled(ctx, 4);
                        kui::Color c = ctx->style.color(kui::Color_Id::Accent);
                        // The highlight lasts 2.5 seconds and falls with the cube: after 1.25
                        // seconds an alpha of 255 is down to 31.
                        const f64 fade = std::max(1 - (now - focus.time) / 2.5, 0.0);
                        c.a = core::u8(f64(c.a) * fade * fade * fade);
                        if (c.a) kui::draw_pulsing_highlight(ctx, {r.x - g, r.y - g, r.w + 2 * g, r.h + 2 * g}, c, 5);
                    }
                    (void)param_row(ctx, host, node, *p, {}, 0);
                    rows++;
                }
            }
        }
        kui::pop_id(ctx);
    }
    // Room below the last section, so it can scroll up to the panel's top.
    const i32 room = panel_rect.h + last_header.y - last_header.h - ctx->last_rect.y + spacing / 2;
    // With a panel height of 400, the last header at y 500 and 24 high, the last cell at y 700 and
    // spacing 4, room is 178.
    if (room > 0) {
        const Unit h[] = {Unit(-room)};
        kui::layout_set_row(ctx, one, h, true);
        (void)kui::layout_take_rect(ctx, true);
    }
    // Both the offset and its target are set, so no older target pulls the list back. The rows of
    // this frame were already placed with the old offset.
    if (target >= 0 && panel) panel->scroll[1] = i32(target), panel->scroll_target[1] = f64(target);
    if (n == 1 && tabs[0].empty() && rows == 0) {
        const kui::Rect clip = ctx->clip_stack.empty() ? panel_rect : ctx->clip_stack.back();
        kui::draw_rect(ctx, clip, ctx->style.color(kui::Color_Id::Background2));
        (void)kui::draw_text_in_rect(ctx, clip, "This node has no parameters.", ctx->style.color(kui::Color_Id::Text_Dim),
                                     kui::Font_Id::Font, kui::Widget_Flags::Align_Center);
    }
    kui::end_panel(ctx);
    // Read before a request changes state->tab, so the caller gets the entries of the tab found by
    // scroll position.
    std::vector<std::string> result = get_tab_entries(node, tabs[usize(std::max<i64>(state->tab, 0))]);
    // The next frame's strip shows the requested tab at once, and the header's fade starts from
    // now.
    if (requested >= 0) state->tab = state->switched_tab = requested, state->switch_time = now;
    kui::pop_color(ctx);
    kui::pop_id(ctx);
    return result;
}

}  // namespace parameter_editor
