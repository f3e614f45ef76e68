// The four panels' entry points. Each finds its cell (its leaf's rectangle, or the whole area in
// full screen), draws its header, whose drag starts moving the panel, and its body.
//
// The viewport panel has its own file (viewport_header.cpp).
//
// The node graph's section lives with the program (ui_graph.cpp) and the timeline's in its own
// package (ui_timeline); start-up sets their entry points.
#include "fumoraxy2/main_window/main_window.h"

#include "core/format.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "kui/dialog_box/kui_dialog_box.h"
#include "fumoraxy2/editors/parameters/parameter_editor.h"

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

void (*timeline_panel_contents)(kui::Context *ui, pt::Tree *tree) = nullptr;

void ui_timeline_section(kui::Context *ui, pt::Tree *tree) {
    if (timeline_panel_contents) return timeline_panel_contents(ui, tree);
    (void)panel_frame(ui, tree, "timeline", 4, "Timeline");
}

void (*home_screen_contents)(kui::Context *ui, kui::Rect area) = nullptr;
void (*home_screen_hidden)(kui::Context *ui) = nullptr;

void ui_home_screen(kui::Context *ui, kui::Rect area) {
    if (home_screen_contents) return home_screen_contents(ui, area);
    (void)kui::draw_text_in_rect(ui, area, "Home", ui->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font_Huge_Bold,
                                 kui::Widget_Flags::Align_Center);
}

}  // namespace main
