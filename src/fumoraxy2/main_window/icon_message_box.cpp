// The box an empty view shows in its middle: a large illustration on the left and a text column
// on the right that the caller fills.
#include "fumoraxy2/main_window/main_window.h"

namespace main {

void ui_icon_message_box(kui::Context *ui, std::string_view icon) {
    // 1.-2. The box, centred in the body (halves truncate toward zero), as the next cell.
    const kui::Layout &parent = ui->layout_stack.back();
    const i32 w = kui::unit_to_pixels(ui, kui::Unit(490)), h = kui::unit_to_pixels(ui, kui::Unit(130));
    kui::layout_push_rect(ui, {parent.body.x + (parent.body.w - w) / 2, parent.body.y + (parent.body.h - h) / 2, w, h});
    // 3.-4. Its own layout: the icon's column and the text column.
    kui::push_layout_inset(ui, kui::Unit(0), kui::Unit(0));
    const kui::Unit widths[] = {kui::Unit(162), kui::Unit(0)};
    const kui::Unit heights[] = {kui::Unit(0)};
    kui::layout_set_row(ui, widths, heights, true);
    // 5.-6.
    kui::draw_widget_icon(ui, 0, kui::layout_take_rect(ui, true), icon, 0);
    const kui::Rect text = kui::layout_take_rect(ui, true);
    // The text column is the caller's next cell.
    kui::pop_layout(ui);
    kui::layout_push_rect(ui, text);
}

}  // namespace main
