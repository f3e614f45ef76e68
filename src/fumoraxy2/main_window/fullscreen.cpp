// One panel filling the main area: the panels' cells and the full-screen command under the mouse.
#include "fumoraxy2/main_window/main_window.h"

namespace main {

namespace pt = kui_panel_tree;

pt::Handle push_panel_rect_by_name(kui::Context *ui, pt::Tree *tree, std::string_view name) {
    if (!tree) return 0;
    const auto it = tree->leaves.find(pt::panel_id(name));
    const pt::Handle leaf = it == tree->leaves.end() ? 0 : it->second;
    const auto rect = tree->rects.find(leaf);
    kui::layout_push_rect(ui, rect == tree->rects.end() ? kui::Rect{} : rect->second);
    return leaf;
}

void toggle_fullscreen_under_mouse(kui::Context *ui, i64 panel) {
    constexpr std::string_view command = "toggle-fullscreen-under-mouse";
    // 1. Full screen ends wherever the mouse is.
    if (fullscreen_panel != 0 && kui::take_command(ui, command)) {
        fullscreen_panel = 0;
        return;
    }
    // 2. The panel's cell, left in place for the panel's own take.
    const kui::Rect cell = kui::layout_take_rect(ui, true);
    kui::layout_push_rect(ui, cell);
    // 3. Only the panel under the mouse: its window is the hovered one and the mouse is inside
    // both the cell and the clip.
    const i32 mx = ui->io.mouse_pos[0], my = ui->io.mouse_pos[1];
    if (ui->window_stack.empty() || ui->window_stack.back() != ui->hover_window) return;
    if (!cell.contains(mx, my)) return;
    if (!ui->clip_stack.empty() && !ui->clip_stack.back().contains(mx, my)) return;
    // 4.
    if (kui::take_command(ui, command)) fullscreen_panel = fullscreen_panel == panel ? 0 : panel;
}

}  // namespace main
