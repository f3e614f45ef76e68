// The menus of pins, nodes and groups, the editor's commands, the canvas's status-bar hints and
// the bookkeeping at the end of each frame (active node, selected ids, "Return to parent").
#include "fumoraxy2/editors/graph/graph_internal.h"

#include "core/format.h"

#include <algorithm>
#include <cmath>

namespace graph_editor {

namespace F = kui::Widget_Flags;

namespace {

bool clicked(u32 bits) { return (bits & kui::Interaction::Clicked) != 0; }

// The clicked pin while its node is still in the graph, as an input or an output pin.
graph::Any_Pin_Ptr live_clicked_pin(const Graph_Editor_State *state, const graph::Context *graph, bool input) {
    graph::Pin *p = state->clicked_pin;
    if (!p || !p->parent || std::find(graph->nodes.begin(), graph->nodes.end(), p->parent) == graph->nodes.end()) return {};
    const graph::Node *n = p->parent;
    // The search runs in the list of the wanted side only, so an output pin asked for as an input
    // comes back empty. Taking the pointer from that list also gives it the exact type that
    // input() and output() rely on later.
    if (input) {
        auto it = std::find(n->inputs.begin(), n->inputs.end(), p);
        return it == n->inputs.end() ? graph::Any_Pin_Ptr() : graph::Any_Pin_Ptr(*it);
    }
    auto it = std::find(n->outputs.begin(), n->outputs.end(), p);
    return it == n->outputs.end() ? graph::Any_Pin_Ptr() : graph::Any_Pin_Ptr(*it);
}

// The lowest parameter index the input pin drives; -1 when it drives none.
i64 driven_parameter(const graph::Input_Pin *pin) {
    // One pin may stand under several indexes: with entries 7 and 3 for the same pin the result is
    // 3. Negative indexes are skipped, which keeps -1 free to mean none.
    i64 found = -1;
    for (const auto &[index, p] : pin->parent->parameter_pins)
        if (p == pin && index >= 0 && (found < 0 || index < found)) found = index;
    return found;
}

// Called once for each side in a frame, with a different popup name, and returns at once for a
// menu that is not open.
void pin_menu(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph, bool input,
              const Selected_Items &items) {
    if (!begin_menu(ctx, input ? "#input_pin_menu" : "#output_pin_menu")) return;
    const graph::Any_Pin_Ptr pin = live_clicked_pin(state, graph, input);
    // An empty pin keeps the rows visible but disabled, so the menu does not change its size when
    // the pin vanishes while it is open.
    const u64 flags = pin.pin ? 0 : F::Disabled;
    if (clicked(kui::menu_item(ctx, "Link Selected", {}, {}, flags))) link_selected(graph->registry, pin, items.nodes);
    if (clicked(kui::menu_item(ctx, "Unlink All", {}, {}, flags))) graph::unlink_pin(pin);
    // Null for an output pin and for a pin that is gone. "Remove Pin" therefore shows only for a
    // live input that drives a parameter.
    if (graph::Input_Pin *in = pin.input()) {
        const i64 index = driven_parameter(in);
        if (index >= 0 && clicked(kui::menu_item(ctx, "Remove Pin"))) {
            (void)graph::remove_parameter_pin(in->parent, index);
            // The removed pin must not be looked at again by the menus of a later frame.
            state->clicked_pin = nullptr;
        }
    }
    end_menu(ctx);
}

// The row only issues the command. The work is done where the command is taken, in editor_commands
// and its helpers, which graph() runs after the menus.
void command_row(kui::Context *ctx, std::string_view command, std::string_view label = {}) {
    kui::command_menu_item(ctx, command, label.empty() ? kui::get_command_label(ctx, command) : std::string(label));
}

// "Enable" of a disabled node: a type limited to one node has every other node of it disabled
// first, through the whole project, so the limit still holds afterwards.
void enable_node(graph::Context *graph, graph::Node *node) {
    // Higher limits need no room made here: can_enable offers the row for them only while a place
    // is free.
    if (node->info->max_instances == 1) {
        graph::Registry *registry = graph->registry;
        graph::Context *root = registry->get_root_graph_context ? registry->get_root_graph_context() : nullptr;
        std::vector<graph::Node *> all;
        graph::collect_all_nodes(root ? root : graph, &all);
        // The list may include the node itself, so it is enabled after this loop and not before.
        for (graph::Node *n : all)
            if (n->info && n->info->type == node->info->type) n->disabled = true;
    }
    node->disabled = false;
}

// A limit of 1 always passes, because enable_node turns the other nodes of the type off. A higher
// limit needs a free place: with a limit of 3, two enabled nodes allow it and three do not.
bool can_enable(graph::Context *graph, const graph::Node *node) {
    if (!node->disabled) return false;
    const i64 limit = node->info->max_instances;
    if (limit == 1) return true;
    graph::Registry *registry = graph->registry;
    graph::Context *root = registry->get_root_graph_context ? registry->get_root_graph_context() : nullptr;
    return graph_editor::count_enabled_nodes_of_type(root ? root : graph, node->info->type) < limit;
}

void node_menu(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph, const Selected_Items &items) {
    const usize nodes = items.nodes.size();
    const usize total = nodes + items.groups.size() + items.notes.size();
    // Set when exactly one node is selected, whatever groups and notes are selected with it. One
    // node and two notes give nodes = 1 and total = 3, so the rows for a single node and
    // "auto-arrange" both show.
    graph::Node *one = nodes == 1 ? items.nodes[0] : nullptr;
    // Every row the menu or its submenus may show, so that none is cut short.
    const std::string every = one ? core::format("Every %v", one->info->label) : std::string();
    // This table only feeds the width. A row added to the menu or its submenus below needs an
    // entry here too, or its text may not fit.
    const Menu_Row rows[] = {
        {"Enter Subgraph", {}, {}},  {"Enable", {}, {}},         {"Edit Note", {}, {}},
        {{}, "rename", {}},          {{}, "cut", {}},            {{}, "copy", {}},
        {{}, "autolink", {}},        {{}, "unlink", {}},         {{}, "create-comment", {}},
        {{}, "edit-parameters", {}}, {"Select", {}, {}, true},   {"Align", {}, {}, true},
        {{}, "auto-arrange", {}},    {"Export Selected", "export-selected", {}}, {{}, "delete", {}},
        {"Upstream", "select-upstream", "select_upstream"},      {"Downstream", "select-downstream", "select_downstream"},
        {every, {}, "select_multiple"},
    };
    const kui::Unit width = menu_width(ctx, rows);
    if (!begin_menu(ctx, "#node_menu", width)) return;
    if (one && graph::is_subgraph(one) && clicked(kui::menu_item(ctx, "Enter Subgraph"))) {
        Graph_Editor_Host *host = state->host;
        // The request is only recorded here, for the host to carry out. Every action field is
        // written, so nothing of an earlier request stays mixed in, and the node list is kept in
        // the state until graph() clears it at the start of its next call.
        state->action_nodes.assign(1, one);
        host->action = Editor_Action::Change_Context;
        host->action_type = nullptr;
        host->action_nodes = state->action_nodes;
        host->action_node_id = 0;
    }
    if (one && can_enable(graph, one) && clicked(kui::menu_item(ctx, "Enable"))) enable_node(graph, one);
    // Both tests are needed: one note selected together with a node or a group must not open the
    // note editor.
    if (items.notes.size() == 1 && total == 1 && clicked(kui::menu_item(ctx, "Edit Note"))) {
        state->edit_note_request = true;
        state->edited_note = items.notes[0];
    }
    if (one) command_row(ctx, "rename");
    command_row(ctx, "cut");
    command_row(ctx, "copy");
    if (nodes >= 2) command_row(ctx, "autolink");
    if (nodes >= 2 && are_any_nodes_directly_linked(items.nodes)) command_row(ctx, "unlink");
    if (nodes >= 1 || items.groups.size() >= 2) command_row(ctx, "create-comment");
    if (one) command_row(ctx, "edit-parameters");
    if (nodes >= 1 && kui::begin_submenu(ctx, "Select")) {
        // The submenu takes the width measured for the main menu, which is why its labels are in
        // the table above.
        const kui::Unit w[] = {width};
        const kui::Unit h[] = {kui::Unit(kui::Size_Id::Menu_Item_Height)};
        kui::layout_set_row(ctx, w, h, true);
        kui::command_menu_item(ctx, "select-upstream", "Upstream", "select_upstream");
        kui::command_menu_item(ctx, "select-downstream", "Downstream", "select_downstream");
        if (one && clicked(kui::menu_item(ctx, core::format("Every %v", one->info->label), {}, "select_multiple"))) {
            state->selection.selected.clear();
            // Compares types within this graph only. Nodes of the same type inside subgraphs are
            // not selected, unlike in enable_node, which goes through the whole project.
            for (graph::Node *n : graph->nodes)
                if (n && n->info && n->info->type == one->info->type) kui_selection::select(&state->selection, graph::Entity_Ptr(n));
            state->selection.changed = true;
        }
        kui::end_submenu(ctx);
    }
    if (total >= 2 && kui::begin_submenu(ctx, "Align")) {
        static constexpr struct {
            const char *label, *icon;
            Align_Mode mode;
        } sides[] = {{"Top", "align_top", Align_Mode::Top},
                     {"Left", "align_left", Align_Mode::Left},
                     {"Right", "align_right", Align_Mode::Right},
                     {"Bottom", "align_bottom", Align_Mode::Bottom}};
        for (const auto &side : sides)
            if (clicked(kui::menu_item(ctx, side.label, {}, side.icon))) align_nodes(state, items.nodes, side.mode);
        kui::end_submenu(ctx);
    }
    if (total >= 2) command_row(ctx, "auto-arrange");
    // all_of is true for an empty range, so the count is tested first. Without it a selection of
    // groups or notes alone would offer an export.
    const bool all_export = nodes >= 1 && std::all_of(items.nodes.begin(), items.nodes.end(),
                                                      [](const graph::Node *n) { return n->info->exporter; });
    if (all_export) command_row(ctx, "export-selected", one ? "Export" : "Export Selected");
    command_row(ctx, "delete");
    end_menu(ctx);
}

// Ten swatches in rows of four make lines of 4, 4 and 2. At scale 1 a line needs 4 * 20 + 3 * 6 =
// 98 units, exactly the box width of 110 less 6 on both sides; the three lines need 72 of the 73
// units left in height.
void color_palette(kui::Context *ctx, Graph_Editor_State *state) {
    const i32 six = kui::scaled(ctx, 6);
    kui::push_size(ctx, kui::Size_Id::Spacing_X, kui::Unit(six));
    kui::push_size(ctx, kui::Size_Id::Spacing_Y, kui::Unit(six));
    // Only the position of this cell is used; the box has its own fixed size. The inner layout
    // then starts inside its margin.
    const kui::Rect cell = kui::layout_take_rect(ctx, true);
    const kui::Rect box{cell.x, cell.y, kui::scaled(ctx, 110), kui::scaled(ctx, 85)};
    const i32 no_scroll[2] = {0, 0};
    kui::push_layout(ctx, {box.x + six, box.y + six, box.w - 2 * six, box.h - 2 * six}, no_scroll);
    const kui::Unit cols[] = {kui::Unit(20), kui::Unit(20), kui::Unit(20), kui::Unit(20)};
    const kui::Unit rows[] = {kui::Unit(20)};
    kui::layout_set_row(ctx, cols, rows, true);
    if (graph::Group *group = state->menu_group) {
        const i32 radius = ctx->style.size(kui::Size_Id::Corner_Radius);
        for (i64 i = 0; i < 10; i++) {
            // All swatches use the same "#color_selector" name, so the loop index goes into the id
            // scope. Without it the ten would share one id, and hovering one would light them all.
            kui::push_id_raw(ctx, kui::hash_label(ctx->id_stack.empty() ? kui::id_seed : ctx->id_stack.back(),
                                                  std::string_view(reinterpret_cast<const char *>(&i), sizeof i)));
            const u64 id = kui::get_id(ctx, "#color_selector");
            const kui::Rect r = kui::layout_take_rect(ctx, true);
            const u32 bits = kui::update_interaction(ctx, id, r, 0);
            const bool hovered = ctx->hover_id == id;
            if (hovered) ctx->io.mouse_cursor = kui::Mouse_Cursor::Hand;
            kui::draw_rect_rounded(ctx, r, group_color(ctx, i), radius, kui_renderer::all_corners);
            kui::draw_widget_feedback(ctx, id, r, 0);
            kui::draw_rect_rounded_outline(ctx, r, ctx->style.color(kui::Color_Id::Dimmer), radius,
                                           kui_renderer::all_corners);
            if (hovered)
                kui::draw_rect_rounded_outline(ctx, r, ctx->style.color(kui::Color_Id::Text_Dim), radius,
                                               kui_renderer::all_corners);
            if (group->color_idx == i) kui::draw_icon(ctx, r, "check_button", kui::Color{255, 255, 255, 255});
            if (bits & kui::Interaction::Left_Click) {
                // The colour goes to the selected groups and also to the group whose menu is open,
                // since that one need not be part of the selection.
                close_all_popups(ctx);
                for (graph::Group *g : get_selected_items_of_type(state).groups) g->color_idx = i;
                group->color_idx = i;
            }
            kui::pop_id(ctx);
        }
    }
    // The pops stand outside the group test because the pushes do too. Moving them inside would
    // leave the layout and size stacks unbalanced when there is no group.
    kui::pop_layout(ctx);
    kui::pop_size(ctx);
    kui::pop_size(ctx);
}

void group_menu(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    if (!begin_menu(ctx, "#group_menu")) return;
    graph::Group *g = state->menu_group;
    // Only the pointer value is compared with the graph's list, so a group that has left the graph
    // is recognised without reading it.
    const bool live = g && std::find(graph->groups.begin(), graph->groups.end(), g) != graph->groups.end();
    if (clicked(kui::menu_item(ctx, "Set Comment Text", {}, {}, live ? 0 : F::Disabled))) state->set_comment_request = true;
    if (clicked(kui::menu_item(ctx, "Select Content", {}, {}, live ? 0 : F::Disabled))) {
        auto &sel = state->selection;
        sel.selected.clear();
        // The content is gathered by kind, and the group itself is added last so that it is
        // selected along with what lies in it.
        for (graph::Node *n : items_in_group(state, graph->nodes, g)) kui_selection::select(&sel, graph::Entity_Ptr(n));
        for (graph::Group *x : items_in_group(state, graph->groups, g)) kui_selection::select(&sel, graph::Entity_Ptr(x));
        for (graph::Note *t : items_in_group(state, graph->notes, g)) kui_selection::select(&sel, graph::Entity_Ptr(t));
        kui_selection::select(&sel, graph::Entity_Ptr(g));
        sel.changed = true;
    }
    // Needs a live group, because color_palette reads and writes through menu_group.
    if (live && kui::begin_submenu(ctx, "Set Color")) {
        color_palette(ctx, state);
        kui::end_submenu(ctx);
    }
    command_row(ctx, "auto-arrange");
    command_row(ctx, "delete");
    end_menu(ctx);
}

// "Name###parameters:<id>": the window title shows the label, the id keeps one window per node.
void request_parameters_window(Graph_Editor_State *state, graph::Context *graph) {
    // Goes by the active node and not by the selection. end_of_frame sets the active id to 0
    // unless exactly one node is selected, so a multiple selection does not choose one of its
    // nodes here.
    graph::Node *n = graph::find_node_by_id(graph, graph->active_node_id);
    if (!n || !state->host || !state->host->parameters_window_name) return;
    *state->host->parameters_window_name = core::format("%s###parameters:%v", node_label(n), n->id);
}

// A mixed selection is switched on first: on and off become on and on, and the next call turns
// both off. Nodes that are not toggleable neither count towards the decision nor change.
void toggle_selected_nodes(const Selected_Items &items) {
    bool all_on = true;
    for (graph::Node *n : items.nodes)
        if (n->info->toggleable) all_on &= n->on;
    for (graph::Node *n : items.nodes)
        if (n->info->toggleable) n->on = !all_on;
}

}  // namespace

// Works from either end: an input pin is tried with every output of the nodes, an output pin with
// every input. An empty pin matches neither branch and nothing is linked. Each pair is validated
// just before it is linked, so the check sees the links made earlier in the same call.
void link_selected(graph::Registry *registry, graph::Any_Pin_Ptr pin, std::span<graph::Node *const> nodes) {
    for (graph::Node *n : nodes) {
        if (graph::Input_Pin *in = pin.input()) {
            for (graph::Output_Pin *o : n->outputs)
                if (validate_link(registry, o, in, false).ok) graph::link_pin(o, in);
        } else if (graph::Output_Pin *out = pin.output()) {
            for (graph::Input_Pin *i : n->inputs)
                if (validate_link(registry, out, i, false).ok) graph::link_pin(out, i);
        }
    }
}

// All or nothing: one node without an exporter refuses the whole request, and the host's action
// stays as it was. An empty list or a missing host is refused as well.
bool export_all(Graph_Editor_State *state, std::span<graph::Node *const> nodes) {
    if (nodes.empty() || !state->host) return false;
    for (graph::Node *n : nodes)
        if (!n->info || !n->info->exporter) return false;
    // The span must not point into action_nodes itself, since assigning a vector from its own
    // elements is not allowed.
    state->action_nodes.assign(nodes.begin(), nodes.end());
    state->host->action = Editor_Action::Export_Nodes;
    state->host->action_nodes = state->action_nodes;
    state->host->action_type = nullptr;
    state->host->action_node_id = 0;
    return true;
}

void item_menus(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    // One snapshot serves the pin menus and the node menu, so a row that changes the selection
    // does not alter the lists the other rows of this frame work on.
    const Selected_Items items = get_selected_items_of_type(state);
    pin_menu(ctx, state, graph, true, items);
    pin_menu(ctx, state, graph, false, items);
    node_menu(ctx, state, graph, items);
    group_menu(ctx, state, graph);
}

void editor_commands(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    auto take = [ctx](std::string_view c) { return kui::take_command(ctx, c); };
    // Commands that edit the graph wait for the panel to have the shortcuts and for no placement
    // to be under way. Outside this block they are not even taken, so they stay available to other
    // code.
    if (state->shortcut_focus && !state->placing) {
        // take stands first in the test, so "rename" is used up even when the selection does not
        // hold exactly one node.
        if (take("rename") && get_selected_items_of_type(state).nodes.size() == 1) {
            state->rename_node = graph::find_node_by_id(graph, graph->active_node_id);
            // False when the active id finds no node, so the request is never set without a node
            // to rename.
            state->rename_request = state->rename_node != nullptr;
        }
        if (take("delete")) delete_selection(state);
        if (take("select-all")) {
            auto &sel = state->selection;
            sel.selected.clear();
            for (graph::Node *n : graph->nodes) kui_selection::select(&sel, graph::Entity_Ptr(n));
            for (graph::Group *g : graph->groups) kui_selection::select(&sel, graph::Entity_Ptr(g));
            for (graph::Note *t : graph->notes) kui_selection::select(&sel, graph::Entity_Ptr(t));
            sel.changed = true;
        }
        if (take("select-upstream")) select_connected(state, graph::DIRECTION_UPSTREAM, nullptr);
        if (take("select-downstream")) select_connected(state, graph::DIRECTION_DOWNSTREAM, nullptr);
        if (take("edit-parameters")) request_parameters_window(state, graph);
        if (take("search")) kui::perform_shortcut(ctx, "search-node-graph");
        group_and_note_commands(ctx, state, graph);
        clipboard_commands(ctx, state);
        if (take("auto-arrange")) auto_arrange(state, graph, ctx->style.size(kui::Size_Id::Height));
        // The selection is read afresh for each command, because "delete" or "select-all" may have
        // changed it earlier in the same call. A list kept from the top could hold deleted nodes.
        if (take("autolink")) autolink_nodes(state, get_selected_items_of_type(state).nodes);
        if (take("unlink")) unlink_nodes(get_selected_items_of_type(state).nodes);
    }
    // From here on the commands work without shortcut focus and also during a placement.
    if (take("export-selected")) (void)export_all(state, get_selected_items_of_type(state).nodes);
    if (take("export-all")) {
        // Nodes that cannot export are left out beforehand, because export_all would refuse the
        // whole list for one of them. Only this graph is searched, not its subgraphs.
        std::vector<graph::Node *> exporters;
        for (graph::Node *n : graph->nodes)
            if (n && n->info && n->info->exporter) exporters.push_back(n);
        (void)export_all(state, exporters);
    }
    view_commands(ctx, state, graph);
    if (take("toggle-selected-nodes")) toggle_selected_nodes(get_selected_items_of_type(state));
}

void status_hints(kui::Context *ctx, Graph_Editor_State *state) {
    std::vector<kui_status_bar::Item> *bar = state->host ? state->host->status_bar : nullptr;
    if (!bar) return;
    kui::push_clip_rect(ctx, state->canvas_rect, true, 0);
    const bool over = is_mouse_over_rect(ctx, state->canvas_rect);
    // Popped before the early return, so the clip stack is balanced on both ways out.
    kui::pop_clip_rect(ctx);
    if (!over) return;
    if (state->placing) {
        kui_status_bar::add_item(bar, "MouseWheel", "Zoom In/Out");
        kui_status_bar::add_item(bar, "MiddleClick", "Pan");
        kui_status_bar::add_item(bar, "LeftClick(+Drag)",
                                 state->placement_kind == Placement_Kind::Note ? "Create Note" : "Create Group");
    } else {
        kui_status_bar::add_item(bar, "Ctrl+Click", "Select Multiple");
        kui_status_bar::add_item(bar, "MouseWheel", "Zoom In/Out");
        kui_status_bar::add_item(bar, "MiddleClick", "Pan");
        kui_status_bar::add_item(bar, "RightClick", "Add Node");
    }
    // The same condition under which editor_commands takes its editing commands: the hints below
    // name shortcuts only while they would have an effect.
    if (!state->shortcut_focus || state->placing) return;
    // The first registered key stroke of each command is shown and the search stops there. A
    // command without a shortcut gets no hint.
    for (const auto &[command, text] : {std::pair{"create-comment", "Create Comment"}, std::pair{"create-note", "Create Note"}})
        for (const kui::Shortcut_Item &item : ctx->io.shortcuts.registered)
            if (item.command == command) {
                kui_status_bar::add_item(bar, kui::key_stroke_to_string(item.key_stroke), text);
                break;
            }
}

void end_of_frame(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    Graph_Editor_Host *host = state->host;
    const kui::Rect C = state->canvas_rect;
    const f64 ui_scale = ctx->style.scale;
    // Rounds to whole pixels but never below 1, so a small scale cannot make anything vanish: 128
    // at scale 1.5 is 192, and 28 at scale 0.01 is 0.28, which rounds to 0 and becomes 1.
    auto scaled_px = [ui_scale](f64 v) { return std::max(1, i32(std::lround(v * ui_scale))); };
    if (host && host->show_tree && *host->show_tree) {
        // The horizontal texture coordinate runs from 1 to 0, which mirrors the shadow, while the
        // vertical one stays at 1 over the whole height.
        const f64 uv0[2] = {1, 1}, uv1[2] = {0, 1};
        kui::draw_image(ctx, {C.x, C.y, scaled_px(28), C.h}, kui::Texture_Id::Shadow, uv0, uv1, kui::Color{255, 255, 255, 45});
    }
    finish_new_group(state);
    const Selected_Items items = get_selected_items_of_type(state);
    // Exactly one selected node becomes the active one; groups and notes selected with it do not
    // matter. With none or several there is no active node.
    if (items.nodes.size() == 1) graph::set_active_node(graph, items.nodes[0]);
    else graph->active_node_id = 0;
    // Recorded after the update above, so synchronise_active_node sees a difference in the next
    // frame only if something else changed the active node in between. Otherwise the editor would
    // answer its own change by resetting the selection.
    state->last_active_node_id = graph->active_node_id;
    // The flag lasts until the end of the frame in which it was set, so code that needs it must
    // run before this point.
    state->selection.changed = false;
    if (host && host->selected_node_ids) {
        host->selected_node_ids->clear();
        for (graph::Node *n : items.nodes) host->selected_node_ids->push_back(n->id);
    }
    if (host && !host->context_stack.empty()) {
        const i32 w = scaled_px(128), h = scaled_px(24), pad = ctx->style.size(kui::Size_Id::Padding_X);
        // Keeps the button inside the top right corner: a canvas at x = 0 with width 1000, a
        // button width of 128 and a padding of 8 put it at x = 864.
        kui::layout_push_rect(ctx, {C.x + C.w - w - pad, C.y + pad, w, h});
        if (clicked(kui::button(ctx, "Return to parent"))) {
            const usize n = host->context_stack.size();
            state->action_nodes.clear();
            // The last entry is left out and the one before it is the target: a stack of A, B
            // gives A. With A alone the list stays empty, and the request goes out without a node.
            if (n >= 2) state->action_nodes.push_back(host->context_stack[n - 2]);
            host->action = Editor_Action::Change_Context;
            host->action_type = nullptr;
            host->action_nodes = state->action_nodes;
            host->action_node_id = 0;
        }
    }
}

}  // namespace graph_editor
