// What a simulation view shows instead of its picture while the graph lacks what the simulation
// needs: the illustrated list of the steps to take.
#include "fumoraxy2/main_window/main_window.h"

#include "core/format.h"
#include "fumoraxy2/nodes/graph_error.h"
#include "fumoraxy2/project/project.h"

namespace main {

void ui_hint_list(kui::Context *ui, std::string_view heading, std::span<const std::string_view> hints) {
    // The heading, dimmed.
    kui::push_color(ui, kui::Color_Id::Text, ui->style.color(kui::Color_Id::Text_Dim));
    kui::label_wrapped(ui, heading, kui::Font_Id::Font);
    kui::pop_color(ui);
    // One row per hint: the attention icon, and the text a little lower, wrapped.
    const kui::Unit widths[] = {kui::Unit(16), kui::Unit(0)};
    kui::layout_set_row(ui, widths, {}, true);
    const i32 drop = kui::unit_to_pixels(ui, kui::Unit(2));
    for (const std::string_view hint : hints) {
        kui::draw_widget_icon(ui, ~u64(0), kui::layout_take_rect(ui, true), "attention_color", 0);
        const kui::Rect text = kui::layout_take_rect(ui, true);
        kui::layout_push_rect(ui, {text.x, text.y + drop, text.w, text.h});
        kui::label_wrapped(ui, hint, kui::Font_Id::Font);
    }
}

bool ui_graph_errors(kui::Context *ui) {
    // 1. The steps; none, nothing drawn.
    Project *project = app.project;
    if (!project || !project->graph) return false;
    const std::vector<std::string_view> steps = nodes::get_all_graph_errors(project->graph, true);
    if (steps.empty()) return false;
    // 2.-3. The box centred in the caller's cell; its text column holds the list.
    const kui::Rect cell = kui::layout_take_rect(ui, true);
    const i32 none[2] = {0, 0};
    kui::push_layout(ui, cell, none);
    ui_icon_message_box(ui, "poor_robot");
    kui::push_layout_inset(ui, kui::Unit(0), kui::Unit(0));
    // 4.-6. The heading, then one row per step.
    ui_hint_list(ui,
                 core::format("For the simulation to render the following step%v needs to be taken:",
                              steps.size() > 1 ? "s" : ""),
                 std::span<const std::string_view>(steps));
    // 7.
    kui::pop_layout(ui);
    kui::pop_layout(ui);
    return true;
}

}  // namespace main
