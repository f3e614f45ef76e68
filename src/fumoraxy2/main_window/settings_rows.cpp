// The rows of the settings windows: a label with a leader line, then the widget; a row whose
// label does not match the window's search text is hidden and takes no cell.
#include "fumoraxy2/main_window/main_window.h"

#include "kui/string_conversion/kui_string_conversion.h"

namespace main {

std::string_view settings_row_search_text;

bool settings_row_label(kui::Context *ui, std::string_view label, std::string_view search, std::string_view tooltip) {
    const kui::Search_Result match = kui::search_match(label, search);
    if (!match.matched) return false;
    kui::label_with_leader(ui, label, match.ranges);
    if (!tooltip.empty() && !ui->window_stack.empty() && ui->window_stack.back() == ui->hover_window) {
        const i32 mx = ui->io.mouse_pos[0], my = ui->io.mouse_pos[1];
        const bool in_clip = ui->clip_stack.empty() || ui->clip_stack.back().contains(mx, my);
        if (ui->last_rect.contains(mx, my) && in_clip) kui::tooltip(ui, tooltip, {}, true);
    }
    return true;
}

void preferences_number_row(kui::Context *ui, std::string_view label, f64 *value, f64 min, f64 max) {
    const kui::Search_Result match = kui::search_match(label, settings_row_search_text);
    if (!match.matched) return;
    kui::label_with_leader(ui, label, match.ranges);
    (void)kui::number_slider(ui, label, value, min, max, 1, kui_string_conversion::runtime_format_converter("%f", ""));
}

void preferences_checkbox_row(kui::Context *ui, std::string_view label, bool *value) {
    // Every row's box is captioned "Enabled": the label keeps their identities apart.
    (void)kui::push_id(ui, label);
    const kui::Search_Result match = kui::search_match(label, settings_row_search_text);
    if (match.matched) {
        kui::label_with_leader(ui, label, match.ranges);
        (void)kui::checkbox(ui, "Enabled", value);
    }
    kui::pop_id(ui);
}

void settings_inline_text(kui::Context *ui, std::string_view text, u64 align) {
    // The text may run into the spacing of the neighbouring cells instead of being cut.
    const kui::Rect cell = kui::layout_take_rect(ui, true);
    const i32 spacing = ui->style.size(kui::Size_Id::Spacing_X);
    kui::layout_push_rect(ui, {cell.x - 2 * spacing, cell.y, cell.w + 4 * spacing, cell.h});
    (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), text, ui->style.color(kui::Color_Id::Text_Dim),
                                 kui::Font_Id::Font, align | kui::Widget_Flags::No_Truncate);
}

}  // namespace main
