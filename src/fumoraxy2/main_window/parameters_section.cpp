// The Parameters panel: one section "#parameters" with the tabs "Node Details", "Favorites",
// "Timeline" and "Randomized", a search box, the timeline filter, the node menu and the
// full-screen button. Node Details shows the active node (or the selection), a search over
// its parameters, or only its timeline-driven parameters.
#include "fumoraxy2/main_window/main_window_internal.h"

#include "core/format.h"
#include "fumoraxy2/param_tags/param_tags.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "kui/dialog_box/kui_dialog_box.h"
#include "fumoraxy2/editors/parameters/parameter_editor.h"

#include <algorithm>

namespace main {

namespace gp = parameter_editor;
namespace pt = kui_panel_tree;
using kui::Unit;

// Draws the Parameters panel each frame and carries out what its header and node menu ask for.
// ui_parameters_section settles the tab, decodes the header press, fills a host record through
// parameters_host and passes it to one of the tab views. The menu's choice is applied after the
// content is drawn, followed by any change to the resolution presets. The variables here outlive
// the frame: the next one needs them to know which buttons were offered and whether the active
// node has changed.
graph_editor::Node_Type_Styles *panel_node_styles = nullptr;
// Only the Node Details tab obeys this; the other tabs leave it as it is.
bool show_timeline_parameters_only = false;
// The tab shown last: 0 Node Details, 1 Favorites, 2 Timeline, 3 Randomized. It is read before the
// new tab is known, to choose the header's buttons.
i64 parameters_section_tab = 0;
// Compared with the graph's active id to notice a change; 0 means no node.
u64 parameters_last_active_node = 0;
// A one-time request: empty means none, and the section empties it after handing it to the focus
// record.
std::string parameter_tab_request;

namespace {

constexpr std::string_view MENU = "#node_details_auxillary_menu";

// The timeline-driven view (timeline_only) or the search view of one node.
void node_details_filtered(kui::Context *ui, gp::Parameters_Host *host, bool timeline_only) {
    const Unit one[] = {Unit()};  // one cell filling what is left
    kui::layout_set_row(ui, one, one, true);
    kui::push_layout_inset(ui, Unit(0), Unit(0));
    // With nothing to show, only the one layout pushed so far has to be popped.
    if (gp::no_selection_message(ui, host)) {
        kui::pop_layout(ui);
        return;
    }
    graph::Node *node = graph::find_node_by_id(host->graph, host->graph->active_node_id);
    kui::layout_set_row(ui, one, one, true);
    kui::push_layout_inset(ui, Unit(kui::Size_Id::Content_Padding_X), Unit(kui::Size_Id::Padding_Y));
    gp::node_title(ui, host, node, timeline_only ? "(Timeline Parameters)" : "");
    const std::vector<std::string> tabs = gp::get_tabs(node);
    kui::layout_set_row(ui, one, one, true);
    kui::push_color(ui, kui::Color_Id::Background, ui->style.color(kui::Color_Id::Background3));
    // Only the search view of a node without tabs has vertical padding here. The timeline view of
    // such a node puts an empty row before its first entry instead.
    const i32 pad_y = timeline_only || !tabs.empty() ? 0 : ui->style.size(kui::Size_Id::Content_Padding_Y);
    kui::push_size(ui, kui::Size_Id::Content_Padding_Y, Unit(-pad_y));
    kui::begin_panel(ui, "#parameters", 0);
    const Unit row[] = {Unit()};
    kui::layout_set_row(ui, row, {}, true);
    bool drawn = false;
    auto draw_tab = [&](std::string_view tab) {
        bool heading = false;
        // Draws the tab's title at its first matching parameter, so a tab without matches leaves
        // no heading behind. A node without tabs passes an empty name and gets none.
        auto head = [&] {
            if (heading || tab.empty()) return;
            heading = true;
            std::string_view tip;
            if (node->info)
                if (auto it = node->info->tab_descriptions.find(std::string(tab)); it != node->info->tab_descriptions.end())
                    tip = it->second;
            (void)kui::shortcut_row(ui, tab, {}, tip);
        };
        // The timeline view goes by parameter name and the search view by index, so each has its
        // own loop; both filter by the shared search text.
        if (timeline_only) {
            for (const std::string &name : gp::get_valid_parameters(node, tab)) {
                kui::Search_Result m = kui::search_match(gp::get_parameter_label_by_name(node, name), gp::search_text);
                if (!m.matched) continue;
                if (!drawn && tabs.empty()) (void)kui::layout_take_rect(ui, true);
                head();
                drawn = true;
                gp::parameter_entry(ui, host, node, name, m.ranges);
            }
        } else {
            for (i64 index : gp::get_params(node, tab)) {
                kui::Search_Result m = kui::search_match(gp::get_parameter_label(node, index), gp::search_text);
                if (!m.matched) continue;
                head();
                drawn = true;
                (void)gp::param_row(ui, host, node, index, m.ranges, 0);
            }
        }
    };
    if (tabs.empty()) {
        draw_tab("");
    } else {
        for (usize i = 0; i < tabs.size(); ++i) {
            // A separate id scope per tab keeps the widgets apart if one parameter is listed under
            // two tabs.
            kui::push_id_raw(ui, kui::get_id_int(ui, i64(i)));
            draw_tab(tabs[i]);
            kui::pop_id(ui);
        }
    }
    // Results are closed with an empty row. Without results, a search text takes precedence over
    // the timeline hint, as it may be what hid the entries.
    if (drawn) {
        kui::layout_set_row(ui, row, {}, true);
        (void)kui::layout_take_rect(ui, true);
    } else if (!gp::search_text.empty()) {
        gp::no_search_results(ui);
    } else if (timeline_only) {
        gp::placeholder_message(ui, "empty_keyframes",
                                "This is a quick access list of the parameters on this node controlled by the timeline. "
                                "This node currently has no parameters controlled by the timeline.");
    }
    if (!timeline_only && !drawn) (void)kui::layout_take_rect(ui, true);
    // Everything is closed in the reverse of the order in which it was opened.
    kui::end_panel(ui);
    kui::pop_size(ui);
    kui::pop_color(ui);
    kui::pop_layout(ui);
    kui::pop_layout(ui);
}

}  // namespace

// Turns the index of a pressed header button into an action; -1 is a press on the header itself.
// The full set is filter 0, menu 1, full screen 2, and indices from shorter rows are shifted to
// match. On the Favorites tab full screen is the sole button, so its 0 becomes 2.
Parameters_Header_Action parameters_header_action(i64 button, i64 previous_tab, bool has_active_node) {
    if (button == -1) return Parameters_Header_Action::Drag;
    if (previous_tab != 0) button += 2;  // only the full-screen button was offered
    // Without an active node the menu button was left out, so index 1 was full screen.
    if (!has_active_node && button == 1) button = 2;
    switch (button) {
    case 0: return Parameters_Header_Action::Toggle_Filter;
    case 1: return Parameters_Header_Action::Open_Menu;
    default: return Parameters_Header_Action::Fullscreen;
    }
}

// Applies a menu entry to one node. The node entries cover all its parameters, the tab entries
// only the given names. An empty list therefore makes a tab entry do nothing, and a name the node
// does not know is skipped.
void apply_node_details_menu(graph::Node *node, Node_Details_Menu_Choice choice, std::span<const std::string> tab_names) {
    if (!node || !node->info || choice == Node_Details_Menu_Choice::None) return;
    const bool randomize = choice == Node_Details_Menu_Choice::Randomize_Node || choice == Node_Details_Menu_Choice::Randomize_Tab;
    std::vector<i64> indices;
    if (choice == Node_Details_Menu_Choice::Reset_Node || choice == Node_Details_Menu_Choice::Randomize_Node) {
        for (i64 i = 0; i < node->info->parameter_count; ++i) indices.push_back(i);
    } else {
        for (const std::string &name : tab_names)
            if (auto it = node->info->parameter_name_map.find(name); it != node->info->parameter_name_map.end())
                indices.push_back(it->second);
    }
    for (i64 index : indices) {
        // A reset covers string parameters too; only randomizing leaves them out.
        if (!randomize) {
            (void)graph::set_parameter_to_default(node, index);
            continue;
        }
        // The description is looked up on the node and index this call resolves to, while the
        // storage kind and the new value go through the node itself. A parameter without a
        // description is skipped.
        const graph::Exposed_Parameter_Target owner = graph::get_exposed_parameter_by_id(node, index);
        const graph::Parameter_Info *info = graph::get_parameter_info(owner.node, owner.param_idx);
        if (!info || graph::get_parameter_storage_kind(node, index) == graph::Storage_Kind::String) continue;
        gp::randomize_parameter(node, index, graph::thread_random_generator());
    }
}

// Builds the record that the tab views work with. The host points into data, so data must outlive
// it, and data must come in empty because the presets are appended. Without a project the graph is
// null and the time 0.
gp::Parameters_Host parameters_host(Project *project, Parameters_Host_Data *data, gp::Parameter_Focus_Request *focus,
                                    kui_dialog_box::Dialog_Box *dialog) {
    for (const Image_Dimension_Preset &p : app.config.image_dimension_presets) data->presets.push_back({p.name, p.width, p.height});
    // Remembered so that keep_resolution_presets can tell whether the list has changed.
    data->preset_count = data->presets.size();
    gp::Parameters_Host host;
    host.resolution_presets = &data->presets;
    host.graph = project ? project->graph : nullptr;
    host.node_styles = panel_node_styles;
    host.time = project ? project->time : 0;
    host.focus_request = focus;
    host.dialogs = dialog;
    // Edits set keys while recording, or while stopped with autokey on. During plain playback
    // autokey has no effect.
    host.key_on_edit = project && ((!project->playing && app.config.timeline_autokey) || project->recording);
    host.key_on_override_switch = app.config.add_key_on_timeline_override;
    host.enable_midi_support = app.config.enable_midi_support;
    host.custom_widget = ui_parameters_param_tag;
    return host;
}

void keep_resolution_presets(const Parameters_Host_Data &data) {
    // Goes by the length alone, so a frame in which no preset was added or removed leaves the
    // configuration untouched.
    if (data.presets.size() == data.preset_count) return;
    app.config.image_dimension_presets.clear();
    for (const gp::Resolution_Preset &p : data.presets) app.config.image_dimension_presets.push_back({p.name, p.width, p.height});
}

// Draws the panel for one frame. The tree is null in full screen. Each layout and id pushed on the
// way has to be popped at the end, so a return added in the middle would leave the stacks
// unbalanced.
void ui_parameters_section(kui::Context *ui, pt::Tree *tree) {
    Project *project = current_project;
    // 1. The leaf's cell and the full-screen toggle (hidden this frame: nothing to draw).
    if (tree && !tree->leaves.contains(pt::panel_id("parameters"))) return;
    const pt::Handle leaf = push_panel_rect_by_name(ui, tree, "parameters");
    toggle_fullscreen_under_mouse(ui, 2);
    // 2. One cell filling the leaf.
    const kui::Rect cell = kui::layout_take_rect(ui, true);
    kui::draw_rect(ui, cell, ui->style.color(kui::Color_Id::Background));
    const i32 none[2] = {0, 0};
    kui::push_layout(ui, cell, none);
    // 4.-5. This panel takes "search" once a press landed in it.
    const i32 *m = ui->io.mouse_pos;
    const kui::Rect clip = ui->clip_stack.empty() ? cell : ui->clip_stack.back();
    // The press must be inside both the cell and the visible clip, with this window under the
    // mouse, so a press in a popup lying over the panel does not count. Any mouse button will do.
    if (ui->hover_window && ui->hover_window == kui::current_window(ui) && cell.contains(m[0], m[1]) && clip.contains(m[0], m[1]) &&
        ui->io.mouse_pressed.bits != 0)
        ui->io.shortcuts.active_panel = "parameters";
    // The general search command goes to the panel pressed last. Here it is passed on as
    // "search-node-details", which is in turn passed on as "search-section" further down.
    if (ui->io.shortcuts.active_panel == "parameters" && kui::take_command(ui, "search"))
        kui::perform_shortcut(ui, "search-node-details");
    // 3. The tab asked for: a command, or a node that became active.
    graph::Context *graph = project ? project->graph : nullptr;
    const u64 active_id = graph ? graph->active_node_id : 0;
    const bool active_changed = active_id != parameters_last_active_node;
    // Stored at once, so a newly active node asks for Node Details in one frame only and the user
    // can then move to another tab.
    parameters_last_active_node = active_id;
    // Both commands are taken before the choice is made, so neither is left waiting when both
    // arrive.
    const bool to_parameters = kui::take_command(ui, "switch-tab-to-parameters");
    const bool to_favorites = kui::take_command(ui, "switch-tab-to-favorites");
    // Favorites wins over Node Details, and -1 asks for nothing. Losing the active node does not
    // switch the tab.
    const i64 requested = to_favorites ? 1 : (to_parameters || (active_changed && active_id != 0)) ? 0 : -1;
    // 7.
    if (kui::take_command(ui, "search-node-details")) kui::perform_shortcut(ui, "search-section");
    // 8.-9. The header's buttons, as the previous frame's tab offers them.
    graph::Node *active = graph ? graph::find_node_by_id(graph, active_id) : nullptr;
    const kui::Section_Button filter{show_timeline_parameters_only ? "keyframe_solid" : "keyframe_outline",
                                     "Show timeline controlled parameters only"};
    const kui::Section_Button more{"more", "Additional Parameter Operations"};
    const kui::Section_Button full{fullscreen_panel == 2 ? "exit_fullscreen" : "enter_fullscreen", "Toggle panel fullscreen"};
    // The order must agree with parameters_header_action, which knows the buttons by position
    // alone.
    std::array<kui::Section_Button, 3> button_slots;
    usize button_count = 0;
    if (parameters_section_tab == 0) {
        button_slots[button_count++] = filter;
        if (active) button_slots[button_count++] = more;
    }
    button_slots[button_count++] = full;
    const std::span<const kui::Section_Button> buttons(button_slots.data(), button_count);
    // 10.-11. The section and its tabs.
    bool event = false;
    const i64 pressed = kui::begin_section(ui, "#parameters", &gp::search_text, buttons, &event);
    // The section yields the title's rectangle first and the body's second, so these two lines
    // cannot be swapped.
    const kui::Rect title = kui::layout_take_rect(ui, true);
    const kui::Rect body = kui::layout_take_rect(ui, true);
    kui::push_layout(ui, title, none);
    const Unit widths[] = {Unit(0)};
    kui::layout_set_row(ui, widths, {}, true);
    const std::string_view names[] = {"Node Details", "Favorites", "Timeline", "Randomized"};
    u32 clicked = 0;
    const i64 tab = kui::section_tab_group(ui, "#parameters", names, requested, &clicked);
    kui::pop_layout(ui);
    kui::layout_push_rect(ui, body);
    kui::push_layout(ui, kui::layout_take_rect(ui, true), none);
    // 12.-13.
    const i32 menu_top = body.y;
    // The buttons were laid out for this tab, so a press has to be decoded with it even if the tab
    // has just changed.
    const i64 previous_tab = parameters_section_tab;
    parameters_section_tab = tab;
    // 4. The header's press.
    if (event) {
        switch (parameters_header_action(pressed, previous_tab, active != nullptr)) {
        case Parameters_Header_Action::Drag:
            // Only a panel in the tree can be moved. ui_panel_area sees the handle after the
            // sections and carries on the drag.
            if (tree) tree->dragged = leaf;
            break;
        case Parameters_Header_Action::Toggle_Filter: show_timeline_parameters_only = !show_timeline_parameters_only; break;
        case Parameters_Header_Action::Open_Menu: kui::open_popup(ui, MENU); break;
        case Parameters_Header_Action::Fullscreen: fullscreen_panel = fullscreen_panel == 2 ? 0 : 2; break;
        }
    }
    // 5. A click on a tab empties the search.
    if (clicked & kui::Interaction::Changed) gp::search_text.clear();
    // 6. The host record and the tab's content.
    static kui_dialog_box::Dialog_Box dialog;
    static gp::Parameter_Focus_Request focus;
    // The palette's request is copied over once. While the panel is hidden the function returns
    // earlier, so the request waits until the panel is drawn.
    if (parameter_focus_request.pending) {
        focus.scroll = true;
        focus.parameter = parameter_focus_request.parameter_index;
        focus.time = parameter_focus_request.time;
        parameter_focus_request.pending = false;
    }
    if (!parameter_tab_request.empty()) {
        focus.tab = std::move(parameter_tab_request);
        // A moved-from string has no guaranteed content, so it is cleared for the emptiness test
        // to work next frame.
        parameter_tab_request.clear();
    }
    Parameters_Host_Data data;
    gp::Parameters_Host host = parameters_host(project, &data, &focus, &dialog);
    std::vector<std::string> shown_entries;
    bool generic_panel = false;
    if (graph) {
        const Unit one[] = {Unit()};  // the tab's content fills the body
        kui::layout_set_row(ui, one, one, true);
        // The tab decides first, then the timeline filter, then the search. With both filter and
        // search text set, the filtered view runs and applies the text itself.
        if (tab == 3) gp::parameters_randomized(ui, &host);
        else if (tab == 2) gp::parameters_timeline(ui, &host);
        else if (tab == 1) gp::parameters_favorites(ui, &host);
        else if (show_timeline_parameters_only) node_details_filtered(ui, &host, true);
        else if (gp::search_text.empty()) {
            // Only this view reports the parameters it showed, and the tab entries of the node
            // menu depend on that list.
            shown_entries = gp::parameters_multiedit(ui, &host);
            generic_panel = true;
        } else node_details_filtered(ui, &host, false);
    }
    // 7. The node menu, its top edge at the body's.
    Node_Details_Menu_Choice choice = Node_Details_Menu_Choice::None;
    if (kui::Window *w = kui::get_window_by_id(ui, kui::get_id(ui, MENU), kui::Widget_Flags::No_Create); w && w->open) {
        const kui::Rect saved = ui->last_rect;
        // The popup takes its place from last_rect, so that is set for the call and restored
        // afterwards. x stays where the window already is; y lies one divider's width above the
        // body.
        ui->last_rect = {w->rect.x, menu_top - ui->style.size(kui::Size_Id::Divider), 0, 0};
        if (kui::begin_popup(ui, MENU, Unit(kui::Size_Id::Width))) {
            if (kui::menu_item(ui, "Reset Node", {}, "value_reset") & kui::Interaction::Clicked) choice = Node_Details_Menu_Choice::Reset_Node;
            if (kui::menu_item(ui, "Randomize Node", {}, "value_random") & kui::Interaction::Clicked)
                choice = Node_Details_Menu_Choice::Randomize_Node;
            if (kui::menu_item(ui, "Reset Tab", {}, "value_reset") & kui::Interaction::Clicked) choice = Node_Details_Menu_Choice::Reset_Tab;
            if (kui::menu_item(ui, "Randomize Tab", {}, "value_random") & kui::Interaction::Clicked)
                choice = Node_Details_Menu_Choice::Randomize_Tab;
            // Closed only if begin_popup returned true.
            kui::end_popup(ui);
        }
        ui->last_rect = saved;
    }
    // 8. The chosen entry; a tab entry acts only on what the generic panel showed of one node.
    const bool one_node = !host.selected_node_ids || host.selected_node_ids->size() <= 1;
    std::vector<std::string> tab_names;
    if (generic_panel && one_node) tab_names = std::move(shown_entries);
    // Comes after the content, so values do not change halfway through drawing the rows.
    apply_node_details_menu(active, choice, tab_names);

    // Waits until the views have run, since they can edit the presets through the host.
    keep_resolution_presets(data);
    kui_dialog_box::dialog_box(ui, &dialog);
    // 19.
    kui::pop_layout(ui);  // the body's
    kui::pop_id(ui);      // the section's
    kui::pop_layout(ui);
}

}  // namespace main
