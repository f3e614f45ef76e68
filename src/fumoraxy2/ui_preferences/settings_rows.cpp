// The rows of the settings windows: a label with a leader line, then the widget; a row whose
// label does not match the window's search text is hidden and takes no cell.
#include "fumoraxy2/ui_preferences/ui_preferences.h"

#include "kui/string_conversion/kui_string_conversion.h"
#include "kui/text_edit.h"

namespace main {

// Filters and draws settings rows, and splits a settings window into section list and content. The
// row helpers test their label before taking a cell, so label and widget cells stay paired
// whatever the search hides. The number, checkbox and lighting rows read this shared view, which
// owns no text: the string behind it must outlive the drawing of the rows. settings_row_label
// takes its search as an argument instead and leaves the widget to its caller.
std::string_view settings_row_search_text;

bool settings_row_label(kui::Context *ui, std::string_view label, std::string_view search, std::string_view tooltip) {
    const kui::Search_Result match = kui::search_match(label, search);
    if (!match.matched) return false;
    kui::label_with_leader(ui, label, match.ranges);
    // The window being drawn must also be the hovered one, or a window lying over this one would
    // let the tooltip through. The clip test covers a label scrolled partly out of its panel,
    // whose rectangle still reaches past the visible area.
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
    // The id is pushed before the match test, so a hidden row has to pop it too; returning early
    // as the number row does would leave it on the stack for the rows that follow.
    kui::pop_id(ui);
}

i64 settings_section_list(kui::Context *ui, std::span<const kui::Tab_List_Item> items, kui::Rect *content) {
    kui::splitter(ui, "#split", 160, false, nullptr, false);
    // The splitter's two cells come in order, the list column first and then the content, so these
    // two takes can't be swapped.
    const kui::Rect left = kui::layout_take_rect(ui, true);
    *content = kui::layout_take_rect(ui, true);
    const i32 zero[2] = {0, 0};
    kui::push_layout(ui, left, zero);
    kui::push_layout_inset(ui, kui::Unit(kui::Size_Id::Padding_X), kui::Unit(kui::Size_Id::Padding_Y));
    const std::span<const kui::Tab_List_Item> groups[] = {items};
    u32 result = 0;
    const i64 section = kui::tab_list(ui, "#sections", groups, &result);
    // One pop for the column's layout and one for its inset, so the caller goes on in the layout
    // it had before.
    kui::pop_layout(ui);
    kui::pop_layout(ui);
    return section;
}

void lighting_quality_row(kui::Context *ui, i64 *lighting_quality) {
    const kui::Search_Result match = kui::search_match("Lighting quality", settings_row_search_text);
    if (!match.matched) return;
    kui::label_with_leader(ui, "Lighting quality", match.ranges);
    // The text box edits a 128-bit integer, so the setting goes through a local copy that is
    // written back whenever the row is shown, edited or not.
    kui::i128 lighting = *lighting_quality;
    const kui::i128 lo = 0, hi = 3;
    (void)kui::number_textbox_raw_int(ui, "Lighting quality", &lighting, &lo, &hi, format_integer_value, parse_integer_value,
                                      nullptr, 0);
    *lighting_quality = i64(lighting);
}

// Each row filters itself, so a search can leave any part of the group: "tricubic" keeps the first
// five rows, "dithering" the last two.
void raymarch_quality_rows(kui::Context *ui, Render_Quality_Settings *q) {
    preferences_checkbox_row(ui, "Tricubic for flames", &q->raymarch_tricubic);
    preferences_checkbox_row(ui, "Tricubic for smoke", &q->raymarch_tricubic_smoke);
    preferences_checkbox_row(ui, "Tricubic for shadows", &q->raymarch_tricubic_shadows);
    preferences_number_row(ui, "Tricubic intensity", &q->raymarch_tricubic_intensity, 0, 1);
    preferences_checkbox_row(ui, "Tricubic ambient", &q->raymarch_tricubic_ambient);
    preferences_checkbox_row(ui, "HQ gradients", &q->raymarch_HQgradients);
    preferences_number_row(ui, "Raymarch step length", &q->raymarch_step_len, 0.1, 2.5);
    preferences_checkbox_row(ui, "Raymarch dithering", &q->raymarch_dithering);
    preferences_number_row(ui, "Raymarch dithering intensity", &q->raymarch_dithering_intensity, 0, 2.5);
}

void settings_inline_text(kui::Context *ui, std::string_view text, u64 align) {
    // The text may run into the spacing of the neighbouring cells instead of being cut.
    const kui::Rect cell = kui::layout_take_rect(ui, true);
    const i32 spacing = ui->style.size(kui::Size_Id::Spacing_X);
    // With a spacing of 4, a cell at x 50 and 100 wide becomes x 42 and 116 wide, 8 more on either
    // side. The pushed rectangle is what the next take returns, so the text uses up just one cell
    // of the row.
    kui::layout_push_rect(ui, {cell.x - 2 * spacing, cell.y, cell.w + 4 * spacing, cell.h});
    (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), text, ui->style.color(kui::Color_Id::Text_Dim),
                                 kui::Font_Id::Font, align | kui::Widget_Flags::No_Truncate);
}

}  // namespace main
