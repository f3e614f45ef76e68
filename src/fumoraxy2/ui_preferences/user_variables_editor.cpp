// The preferences' User Variables section: name and value pairs that export file names use as
// "$(name)", in list order before the built-in variables. Nothing is validated.
#include "fumoraxy2/ui_preferences/ui_preferences.h"

#include "kui/reorderable/kui_reorderable.h"
#include "kui/text_edit.h"

namespace main {

namespace I = kui::Interaction;

namespace {

// Edits the user variables in place in the configuration, one row each with a drag handle, a name,
// a value and a delete button. Drawing comes first: the loop registers each row with the
// reorderable list and only notes a delete click. The vector changes its order or size after the
// loop, through the move, the delete and then the add button, so no row is drawn from a shifted
// element.
void row(kui::Context *ui, std::initializer_list<kui::Unit> widths, kui::Unit height) {
    const kui::Unit heights[] = {height};
    kui::layout_set_row(ui, std::span(widths.begin(), widths.size()), heights, true);
}

}  // namespace

void delete_user_variable(std::vector<User_Variable> *variables, i64 index) {
    // With three variables, 0 to 2 pass, while 3 and the -1 that stands for no click return here.
    if (index < 0 || index >= i64(variables->size())) return;
    variables->erase(variables->begin() + index);
}

void ui_preferences_user_variables(kui::Context *ui) {
    std::vector<User_Variable> &variables = config.user_variables;
    // 1.-2. Help and divider.
    row(ui, {kui::Unit(20), kui::Unit(0)}, kui::Unit(20));
    kui::draw_widget_icon(ui, 0, kui::layout_take_rect(ui, true), "info_small", 0);
    kui::push_color(ui, kui::Color_Id::Text, ui->style.color(kui::Color_Id::Text_Dim));
    kui::formatted_text(ui,
                        "Custom variables can be added for use with export node filepaths. For example, adding the "
                        "variable with the name $code{bring_back} and the value $code{firefly} will replace all "
                        "instances of $code{$(bring_back)} with $code{firefly} in all export node filepaths.");
    kui::pop_color(ui);
    row(ui, {kui::Unit(0)}, kui::Unit(12));
    const kui::Rect divider_cell = kui::layout_take_rect(ui, true);
    const i32 thick = ui->style.size(kui::Size_Id::Divider);
    kui::draw_rect(ui, {divider_cell.x, divider_cell.y + (divider_cell.h - thick) / 2, divider_cell.w, thick},
                   ui->style.color(kui::Color_Id::Dimmer));

    // 3.-6. The rows, each dragged by its handle.
    row(ui, {kui::Unit(16), kui::Unit(12), kui::Unit(120), kui::Unit(8), kui::Unit(0), kui::Unit(24)},
        kui::Unit(kui::Size_Id::Height));
    (void)kui::push_id(ui, "#user_variable_reorderable");
    kui_reorderable::Reorderable_Context *list = kui_reorderable::get_context(ui);
    // The list's state is set back before the first row registers, so that nothing from an earlier
    // pass counts as a target or a row.
    list->drop_target = -1;
    list->count = 0;
    list->marker[0] = ui->last_rect.x, list->marker[1] = ui->last_rect.y, list->marker[2] = ui->last_rect.w;
    list->marker[3] = 0;
    // Erasing inside the loop would shift the elements under the reference and the index still in
    // use.
    i64 to_delete = -1;
    for (usize i = 0; i < variables.size(); i++) {
        User_Variable &v = variables[i];
        (void)kui::push_id(ui, std::string_view(reinterpret_cast<const char *>(&i), sizeof i));
        (void)kui::button(ui, "####drag_section", "section_drag");
        const kui::Rect handle = ui->last_rect;
        // The six widgets of a row must follow the order of the six widths set above. This text
        // and the closing bracket have narrow cells, 12 and 8 units, and rely on being allowed to
        // overrun them.
        settings_inline_text(ui, "$( ", kui::Widget_Flags::Align_Right);
        (void)kui::textbox_raw(ui, kui::get_id_ptr(ui, &v.name), kui::layout_take_rect(ui, true), &v.name, "Variable Name", 0);
        settings_inline_text(ui, " ) =", 0);
        (void)kui::textbox_raw(ui, kui::get_id_ptr(ui, &v.value), kui::layout_take_rect(ui, true), &v.value, "Value", 0);
        if (kui::button(ui, "##delete", "delete") & I::Clicked) to_delete = i64(i);
        kui::pop_id(ui);
        // The text boxes and the delete button have been laid out since the handle, so its
        // rectangle is put back for the reorderable item to use as the row's grip.
        ui->last_rect = handle;
        (void)kui_reorderable::item(ui);
    }
    (void)kui_reorderable::move_element(ui, &variables);
    // 7.
    delete_user_variable(&variables, to_delete);
    // 8.
    row(ui, {kui::Unit(16), kui::Unit(12), kui::Unit(100)}, kui::Unit(kui::Size_Id::Height));
    (void)kui::layout_take_rect(ui, true);
    (void)kui::layout_take_rect(ui, true);
    // The two empty cells repeat the handle and bracket widths, which lines the button up with the
    // name column. The new entry is first drawn on the next frame, as the rows are already done.
    if (kui::button(ui, "Add Variable") & I::Clicked) variables.push_back({});
}

}  // namespace main
