// The menus that create nodes: the add-node menu on empty canvas (command rows, search box,
// category submenus), the menus of a link dropped over nothing, their shared entry row and
// the per-type instance limit.
#include "fumoraxy2/editors/graph/graph_internal.h"

#include "core/format.h"
#include "kui/text_edit.h"

namespace graph_editor {

namespace F = kui::Widget_Flags;

namespace {

// No_Create keeps begin_menu from bringing a menu into being: a menu that was never opened has to
// come from kui::open_popup first.
constexpr u64 menu_flags = F::Popup | F::Auto_Size | F::No_Padding | F::No_Title | F::No_Create;

}  // namespace

// When this returns true, the zero row spacing stays pushed until end_menu pops it, so each
// successful call needs one end_menu. After false nothing was pushed, and end_menu must not be
// called.
bool begin_menu(kui::Context *ctx, std::string_view name, kui::Unit width) {
    if (!kui::begin_window(ctx, name, {}, menu_flags)) return false;
    kui::push_size(ctx, kui::Size_Id::Spacing_Y, kui::Unit(0));
    const kui::Unit w[] = {width};
    const kui::Unit h[] = {kui::Unit(kui::Size_Id::Menu_Item_Height)};
    kui::layout_set_row(ctx, w, h, true);
    return true;
}

// The style's standard width is the lower bound and the widest row decides beyond it. The result
// is the pixel count negated, so a widest row of 240 gives Unit(-240). Callers hand it on
// unchanged as a layout width and must not read it as a positive size.
kui::Unit menu_width(const kui::Context *ctx, std::span<const Menu_Row> rows) {
    i32 width = kui::unit_to_pixels(ctx, kui::Unit(kui::Size_Id::Width));
    for (const Menu_Row &r : rows) {
        // Command rows come without a label and borrow the command's own, the same text the menu
        // draws for them.
        const std::string label = r.label.empty() ? kui::get_command_label(ctx, r.command) : std::string(r.label);
        i32 w = r.command.empty() ? kui::menu_item_width(ctx, label, {}, r.icon)
                                  : kui::command_menu_item_width(ctx, r.command, label, r.icon);
        // A submenu row keeps a square for its arrow at the right end.
        if (r.submenu) w += ctx->style.size(kui::Size_Id::Menu_Item_Height);
        width = std::max(width, w);
    }
    return kui::Unit(-width);
}

// These rows are only measured, never drawn. add_node_menu draws its own, so a command row added
// there needs a twin here, or its label may be wider than the menu.
std::vector<Menu_Row> add_node_menu_rows(const kui::Context *ctx, const Graph_Editor_State *state,
                                         const graph::Context *graph) {
    std::vector<Menu_Row> rows;
    for (std::string_view c : {"paste", "select-all", "create-comment", "create-note"}) rows.push_back({{}, c, {}});
    // Every type: the search may list any of them, and the menu keeps one width while typing.
    // An entry has its icon's square; the icon's name does not change the width.
    for (graph::Type_Id t : graph->registry->type_order) rows.push_back({graph->registry->node_traits.at(t).info->label, {}, "icon"});
    // A category with a single type is drawn as that type's plain entry, which the loop above has
    // already measured. Only categories that become submenus add a row here.
    if (state->host && state->host->node_styles)
        for (const main::Node_Category &cat : state->host->node_styles->categories)
            if (cat.node_types.size() > 1) rows.push_back({cat.label, {}, cat.icon, true});
    return rows;
}

void end_menu(kui::Context *ctx) {
    kui::pop_size(ctx);
    kui::end_window(ctx);
}

// Gives null while no window of that name exists, so callers test both the pointer and its open
// flag before drawing.
kui::Window *menu_window(kui::Context *ctx, std::string_view name) {
    return kui::get_window_by_id(ctx, kui::get_id(ctx, name), F::No_Create);
}

// Only the open flags change and no window leaves the stack. A menu that is being drawn when one
// of its entries is clicked can therefore finish its frame and still reach end_menu.
void close_all_popups(kui::Context *ctx) {
    for (kui::Window *w : ctx->window_stack)
        if (w && w->popup) w->open = false;
}

// An unknown type or a limit below 1 means no limit, and the empty result stands for allowed. With
// max_instances 1 and one node counted, 1 < 1 fails and the message ends in "node"; a limit of 2
// gives "nodes".
Instance_Check check_max_instances(graph::Context *graph, graph::Type_Id type) {
    graph::Registry *registry = graph->registry;
    auto it = registry->node_traits.find(type);
    if (it == registry->node_traits.end()) return {};
    const graph::Node_Info_Base *info = it->second.info;
    if (info->max_instances < 1) return {};
    // The count starts at the root graph when the registry can supply one, so the limit is not
    // applied separately to whichever graph is being edited. Without a root, the given graph is
    // counted.
    graph::Context *root = registry->get_root_graph_context ? registry->get_root_graph_context() : nullptr;
    if (graph_editor::count_enabled_nodes_of_type(root ? root : graph, type) < info->max_instances) return {};
    return {core::format("There can only be a maximum of %v %v node%v", info->max_instances, info->label,
                         info->max_instances == 1 ? "" : "s"),
            false};
}

// To be called whenever the add-node menu opens, or the last search would still be there.
// focus_search is a request that add_node_menu carries out and clears later, not the focus itself.
void reset_add_node_menu_state(Graph_Editor_State *state) {
    state->search_text.clear();
    state->search_row = 0;
    state->focus_search = true;
}

// Draws one row and makes the node when the row is clicked, or at once when create is set, as for
// a search confirmed from the keyboard. Returns the new node, or null in a frame that makes none.
// The type must be registered, since the name lookup with at() throws otherwise.
graph::Node *add_node_menu_entry(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph,
                                 const i32 origin[2], const graph::Node_Info_Base *info,
                                 std::span<const std::array<i64, 2>> ranges, bool create) {
    const kui::Io &io = ctx->io;
    const Instance_Check allowed = check_max_instances(graph, info->type);
    const Node_Type_Styles *styles = state->host ? state->host->node_styles : nullptr;
    // The type's own icon: there is no node yet whose mode could choose another.
    const std::string icon = get_node_type_icon_name(styles, info->type);
    const std::string &name = graph->registry->node_traits.at(info->type).name;
    // Built from the registered name rather than the label, so types with different names stay
    // apart even if they show the same label.
    const u64 id = kui::get_id(ctx, name);
    const kui::Rect row = kui::layout_take_rect(ctx, true);
    const u64 flags = allowed.allowed ? 0 : F::Disabled;
    const u32 bits = kui::update_interaction(ctx, id, row, flags);
    kui::draw_rect(ctx, row, ctx->style.color(ctx->hover_id == id ? kui::Color_Id::Selected : kui::Color_Id::Widget));
    // The icon fills a square as wide as the row is high and the text starts right after it, which
    // is why the text padding is set to zero for the draw.
    kui::draw_widget_icon(ctx, id, {row.x, row.y, row.h, row.h}, icon, flags);
    kui::push_size(ctx, kui::Size_Id::Padding_X, kui::Unit(0));
    kui::draw_text_highlighted(ctx, {row.x + row.h, row.y, row.w - row.h, row.h}, info->label, ranges, flags);
    kui::pop_size(ctx);
    kui::draw_widget_feedback(ctx, id, row, flags);
    const bool clicked = (bits & kui::Interaction::Left_Click) != 0;
    if (clicked) close_all_popups(ctx);
    graph::Node *made = nullptr;
    ctx->last_id = id;
    ctx->last_rect = row;
    // Creation hangs on the limit and not just on the disabled flag, so create cannot get past the
    // maximum either.
    if (allowed.allowed) {
        if (!info->description.empty() && ctx->hover_id == id) kui::tooltip(ctx, info->description, icon);
        if (clicked || create) {
            made = graph::new_node(graph->registry, info->type);
            if (made) {
                graph::add_node_without_selecting(graph, made);
                // Turns a screen position into graph coordinates by undoing the canvas offset and
                // zoom: release 500, origin 100 and scale 2 give 200. It reads release_pos and not
                // the current mouse position, which at a click lies on the menu entry.
                made->pos = {(state->release_pos[0] - origin[0]) / state->scale,
                             (state->release_pos[1] - origin[1]) / state->scale};
                // The new node becomes the whole selection, and changed is set by hand to report
                // it.
                state->selection.selected.clear();
                kui_selection::select(&state->selection, graph::Entity_Ptr(made));
                state->selection.changed = true;
            }
        }
    } else if (current_window_hovered(ctx) && row.contains(io.mouse_pos[0], io.mouse_pos[1])) {
        // The reason for the refusal is shown by testing the window and the mouse directly, so it
        // does not depend on a disabled row ever becoming hover_id.
        kui::tooltip(ctx, allowed.message, "attention_small", true);
    }
    // Set again because a tooltip may have replaced it. dropped_pin_menu reads the width of the
    // last entry from here.
    ctx->last_rect = row;
    return made;
}

bool current_window_hovered(const kui::Context *ctx) {
    // With no window open on the stack there is nothing to compare, and the answer is true.
    return ctx->window_stack.empty() || ctx->window_stack.back() == ctx->hover_window;
}

void open_context_menu(kui::Context *ctx, Graph_Editor_State *state) {
    const kui::Io &io = ctx->io;
    kui::Button_Set right;
    right.add(kui::Mouse_Button::Right);
    // The released set must be exactly the right button; a release together with another button
    // opens nothing, nor does one while nodes are being placed.
    if (io.mouse_released != right || !current_window_hovered(ctx) || state->placing) return;
    // A release outside the visible clip area is ignored, even if the window itself is hovered.
    if (!ctx->clip_stack.empty() && !ctx->clip_stack.back().contains(io.mouse_pos[0], io.mouse_pos[1])) return;
    // The order is the priority: group, input pin, output pin, then anything hovered. hover_id
    // says only that something is under the mouse, so it is asked after the specific cases.
    if (state->clicked_group) kui::open_popup(ctx, "#group_menu");
    else if (state->input_pin_clicked) kui::open_popup(ctx, "#input_pin_menu");
    else if (state->output_pin_clicked) kui::open_popup(ctx, "#output_pin_menu");
    else if (ctx->hover_id != 0) kui::open_popup(ctx, "#node_menu");
    else {
        kui::open_popup(ctx, "#empty_space_menu");
        reset_add_node_menu_state(state);
    }
}

namespace {

// The entry rows of the dropped-pin menus; the node made is linked through its first pin
// that validates.
void dropped_pin_menu(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph, bool from_input) {
    const char *name = from_input ? "#dropped_input_pin_menu" : "#dropped_output_pin_menu";
    graph::Pin *dropped = from_input ? static_cast<graph::Pin *>(state->dropped_input) : state->dropped_output;
    if (!dropped) return;
    kui::Window *w = menu_window(ctx, name);
    if (!w || !w->open) {
        if (from_input) state->dropped_input = nullptr;
        else state->dropped_output = nullptr;
        return;
    }
    // True in the frame the popup opens, or when the window was last updated two or more frames
    // ago. It has to be worked out before begin_menu, which may update the window's own frame
    // count.
    const bool just_opened = w->open_time == ctx->current_time || ctx->current_frame - w->last_update_frame >= 2;
    graph::Any_Pin_Ptr pin = from_input ? graph::Any_Pin_Ptr(state->dropped_input) : graph::Any_Pin_Ptr(state->dropped_output);
    const std::vector<graph::Type_Id> types = graph::get_pins_compatible_types(graph->registry, pin);
    if (types.empty()) {
        // Nothing could connect, so the popup closes; the next call finds it closed and clears the
        // dropped pin.
        w->open = false;
        return;
    }
    std::vector<Menu_Row> rows;
    for (graph::Type_Id t : types) rows.push_back({graph->registry->node_traits.at(t).info->label, {}, "icon"});
    if (!begin_menu(ctx, name, menu_width(ctx, rows))) return;
    graph::Node *made = nullptr;
    // The loop goes on after a click, so the remaining rows are still laid out in that frame.
    for (graph::Type_Id t : types) {
        graph::Node *n = add_node_menu_entry(ctx, state, graph, state->origin, graph->registry->node_traits.at(t).info, {}, false);
        if (n) made = n;
    }
    // Read before end_menu, as closing the window may change last_rect.
    const i32 last_w = ctx->last_rect.w;
    end_menu(ctx);
    // The menu for an input opens to the left of its spot: x 600 with entries 220 wide becomes
    // 380. Doing this after the opening frame would push the menu further left every frame.
    if (from_input && just_opened) w->rect.x -= last_w;
    if (!made) return;
    if (from_input) {
        // The first output that validates wins, and the link runs from output to input on both
        // sides of this branch. If none validates, the node stays unlinked where
        // add_node_menu_entry put it.
        for (graph::Output_Pin *o : made->outputs) {
            if (!validate_link(graph->registry, o, state->dropped_input, true).ok) continue;
            place_node_at_pin(ctx, state, graph, made, o);
            graph::link_pin(o, state->dropped_input);
            break;
        }
    } else {
        for (graph::Input_Pin *i : made->inputs) {
            if (!validate_link(graph->registry, state->dropped_output, i, true).ok) continue;
            place_node_at_pin(ctx, state, graph, made, i);
            graph::link_pin(state->dropped_output, i);
            break;
        }
    }
}

}  // namespace

void dropped_pin_menus(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    dropped_pin_menu(ctx, state, graph, true);
    dropped_pin_menu(ctx, state, graph, false);
}

// Called every frame, and returns early unless open_context_menu has opened the popup. An empty
// search box shows the categories; any text replaces them with a flat list of matches.
void add_node_menu(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    const kui::Io &io = ctx->io;
    const std::string_view name = "#empty_space_menu";
    kui::Window *window = menu_window(ctx, name);
    if (!window || !window->open) return;
    if (io.key_pressed.has(kui::Key::Escape)) window->open = false;
    const std::vector<Menu_Row> rows = add_node_menu_rows(ctx, state, graph);
    const kui::Unit width = menu_width(ctx, rows);
    if (!begin_menu(ctx, name, width)) return;
    // Paste stays visible but disabled when the clipboard holds something else, so the rows below
    // it do not move.
    const bool can_paste = kui::get_clipboard_type(ctx->io) == kui::clipboard_type::copied_nodes_and_groups;
    kui::command_menu_item(ctx, "paste", kui::get_command_label(ctx, "paste"), {}, can_paste ? 0 : F::Disabled);
    kui::command_menu_item(ctx, "select-all", kui::get_command_label(ctx, "select-all"));
    kui::command_menu_item(ctx, "create-comment", kui::get_command_label(ctx, "create-comment"));
    kui::command_menu_item(ctx, "create-note", kui::get_command_label(ctx, "create-note"));
    // The search box has the keyboard whenever the menu opens.
    const u64 box_id = kui::get_id_ptr(ctx, &state->search_text);
    // Not in a frame with a press: the press would take the focus away again at once.
    if (state->focus_search && io.mouse_pressed.bits == 0) {
        ctx->active_id = box_id;
        ctx->updated_active = true;
        // The request is spent once. Left set, it would pull the keyboard back to the box in every
        // frame without a press.
        state->focus_search = false;
    }
    const u32 box = kui::textbox_raw(ctx, box_id, kui::layout_take_rect(ctx, true), &state->search_text, "Search",
                                     F::Live_Update | F::Search_Icon);
    // New text gives a new list, so the highlight returns to the first match.
    if (box & kui::Interaction::Changed) state->search_row = 0;
    // A release while the box is active keeps the menu open, for example at the end of a text
    // selection dragged out past the menu's edge.
    if (io.mouse_released.bits != 0 && ctx->active_id == box_id) window->open = true;
    const bool entered = (box & kui::Interaction::Clicked) != 0;
    if (!state->search_text.empty()) {
        struct Match {
            const graph::Node_Info_Base *info;
            std::vector<std::array<i64, 2>> ranges;
        };
        std::vector<Match> matches;
        for (graph::Type_Id t : graph->registry->type_order) {
            const graph::Node_Info_Base *info = graph->registry->node_traits.at(t).info;
            kui::Search_Result r = kui::search_match(info->label, state->search_text);
            // Types at their limit are left out of the matches, so Enter cannot pick one. The
            // category lists still show them, disabled and with the reason.
            if (!r.matched || !check_max_instances(graph, t).allowed) continue;
            matches.push_back({info, std::move(r.ranges)});
        }
        const i64 n = i64(matches.size());
        if (n == 0) {
            kui::push_color(ctx, kui::Color_Id::Text, ctx->style.color(kui::Color_Id::Text_Dim));
            kui::label(ctx, "No Matches...", "attention_small");
            kui::pop_color(ctx);
        } else if (entered) {
            // Clamped so that a stored row beyond the end of the present list still picks a valid
            // match.
            const i64 row = std::clamp<i64>(state->search_row, 0, n - 1);
            (void)add_node_menu_entry(ctx, state, graph, state->origin, matches[usize(row)].info, {}, true);
            // Closed by hand, because the entry closes popups only for a click and this node was
            // made through create.
            window->open = false;
        } else {
            for (i64 i = 0; i < std::min<i64>(n, 10); i++) {
                // An entry fills its background with the Widget colour unless hovered, so swapping
                // that colour is what marks the chosen row. search_row must not change before the
                // matching pop below, which is why the arrow keys are handled after the loop.
                if (i == state->search_row) kui::push_color(ctx, kui::Color_Id::Widget, ctx->style.color(kui::Color_Id::Selected));
                (void)add_node_menu_entry(ctx, state, graph, state->origin, matches[usize(i)].info, matches[usize(i)].ranges,
                                          false);
                if (i == state->search_row) kui::pop_color(ctx);
            }
            if (io.key_pressed.has(kui::Key::Up)) state->search_row = state->search_row <= 0 ? n - 1 : state->search_row - 1;
            if (io.key_pressed.has(kui::Key::Down)) state->search_row = state->search_row >= n - 1 ? 0 : state->search_row + 1;
        }
    } else if (state->host && state->host->node_styles) {
        for (const main::Node_Category &cat : state->host->node_styles->categories) {
            if (cat.node_types.empty()) continue;
            // A category may name a type the registry does not have. Such a type is skipped here,
            // before add_node_menu_entry would throw on it.
            auto entry = [&](graph::Type_Id t) {
                auto it = graph->registry->node_traits.find(t);
                if (it != graph->registry->node_traits.end())
                    (void)add_node_menu_entry(ctx, state, graph, state->origin, it->second.info, {}, false);
            };
            // A lone type stands directly in the menu instead of behind a submenu.
            // add_node_menu_rows relies on the same rule when it measures.
            if (cat.node_types.size() == 1) {
                entry(cat.node_types[0]);
                continue;
            }
            if (kui::begin_submenu(ctx, cat.label, cat.icon)) {
                // As wide as its parent, which fits every entry.
                const kui::Unit w[] = {width};
                const kui::Unit h[] = {kui::Unit(kui::Size_Id::Menu_Item_Height)};
                kui::layout_set_row(ctx, w, h, true);
                for (graph::Type_Id t : cat.node_types) entry(t);
                kui::end_submenu(ctx);
            }
        }
    }
    end_menu(ctx);
}

}  // namespace graph_editor
