// The four panels' entry points. Each finds its cell (its leaf's rectangle, or the whole area in
// full screen), draws its header, whose drag starts moving the panel, and its body.
//
// The viewport panel has its own file (viewport_header.cpp), the timeline too (timeline_panel.cpp).
//
// The node graph's section lives with the program (ui_graph.cpp), which sets its entry point at
// start-up.
#include "fumoraxy2/main_window/main_window.h"

#include "core/format.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "kui/dialog_box/kui_dialog_box.h"
#include "kui/graph/parameters/kui_graph_parameters.h"

#include <algorithm>
#include <charconv>

namespace main {

namespace pt = kui_panel_tree;

pt::Hidden_Panels hidden_panels;

kui::Rect panel_frame(kui::Context *ui, pt::Tree *tree, std::string_view leaf_name, i64 panel, std::string_view title) {
    const pt::Id id = pt::panel_id(leaf_name);
    if (tree && !tree->leaves.contains(id)) return {};  // hidden this frame
    const pt::Handle leaf = push_panel_rect_by_name(ui, tree, leaf_name);
    toggle_fullscreen_under_mouse(ui, panel);
    const kui::Rect cell = kui::layout_take_rect(ui, true);
    const i32 header_h = ui->style.size(kui::Size_Id::Header_Height);
    const kui::Rect header{cell.x, cell.y, cell.w, std::min(header_h, cell.h)};
    kui::draw_rect(ui, cell, ui->style.color(kui::Color_Id::Background));
    kui::draw_rect(ui, header, ui->style.color(kui::Color_Id::Header_Background));
    (void)kui::draw_text_in_rect(ui, header, title, ui->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font_Bold, 0);
    char name[32] = "#panel_header:";
    const auto end = std::to_chars(name + 14, name + sizeof name, id).ptr;
    const u64 hid = kui::hash_label(kui::id_seed, std::string_view(name, usize(end - name)));
    const u32 r = kui::update_interaction(ui, hid, header, 0);
    // Moving the mouse past the drag threshold with the header held starts the panel's drag.
    if (tree && (r & kui::Interaction::Held) && !ui->io.mouse_drag_protection && tree->dragged == 0) tree->dragged = leaf;
    return {cell.x, cell.y + header.h, cell.w, cell.h - header.h};
}

void (*graph_panel_contents)(kui::Context *ui, pt::Tree *tree) = nullptr;

void ui_graph_section(kui::Context *ui, pt::Tree *tree) {
    if (graph_panel_contents) return graph_panel_contents(ui, tree);
    (void)panel_frame(ui, tree, "graph", 1, "Node Graph");
}
void ui_parameters_section(kui::Context *ui, pt::Tree *tree) {
    namespace gp = kui_graph_parameters;
    const kui::Rect body = panel_frame(ui, tree, "parameters", 2, "Parameters");
    Project *project = current_project;
    if (body.w <= 0 || body.h <= 0 || !project || !project->graph) return;
    // The panel's own question ("Switch From Timeline Override"), drawn with the panel.
    static kui_dialog_box::Dialog_Box dialog;
    static gp::Parameter_Focus_Request focus;
    if (parameter_focus_request.pending) {
        focus.scroll = true;
        focus.parameter = parameter_focus_request.parameter_index;
        focus.time = parameter_focus_request.time;
        parameter_focus_request.pending = false;
    }
    // The configuration's image sizes, handed over and taken back when the chooser changed them.
    std::vector<gp::Resolution_Preset> presets;
    for (const Image_Dimension_Preset &p : app.config.image_dimension_presets) presets.push_back({p.name, p.width, p.height});
    const usize preset_count = presets.size();
    gp::Parameters_Host host;
    host.resolution_presets = &presets;
    host.graph = project->graph;
    host.time = project->time;
    host.focus_request = &focus;
    host.dialogs = &dialog;
    host.key_on_edit = (!project->playing && app.config.timeline_autokey) || project->recording;
    host.key_on_override_switch = app.config.add_key_on_timeline_override;
    host.enable_midi_support = app.config.enable_midi_support;
    const i32 no_scroll[2] = {0, 0};
    kui::push_layout(ui, body, no_scroll);
    (void)gp::parameters_multiedit(ui, &host);
    kui::pop_layout(ui);
    if (presets.size() != preset_count) {
        app.config.image_dimension_presets.clear();
        for (const gp::Resolution_Preset &p : presets) app.config.image_dimension_presets.push_back({p.name, p.width, p.height});
    }
    kui_dialog_box::dialog_box(ui, &dialog);
}

void (*home_screen_contents)(kui::Context *ui, kui::Rect area) = nullptr;
void (*home_screen_hidden)(kui::Context *ui) = nullptr;

void ui_home_screen(kui::Context *ui, kui::Rect area) {
    if (home_screen_contents) return home_screen_contents(ui, area);
    (void)kui::draw_text_in_rect(ui, area, "Home", ui->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font_Huge_Bold,
                                 kui::Widget_Flags::Align_Center);
}

}  // namespace main
