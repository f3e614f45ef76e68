// The dialog box: its window, layout, buttons and keys.
#include "kui/dialog_box/kui_dialog_box.h"

namespace kui_dialog_box {

namespace F = kui::Widget_Flags;
using kui::Color_Id;
using kui::Font_Id;
using kui::Size_Id;
using kui::Unit;

namespace {

// Takes the place of a null callback, so that dialog_box can call the pointer without a check.
void do_nothing(void *, i64) {}

constexpr std::string_view ok_only[] = {"OK"};

// The window title without its hidden part: up to the first "##" (which also ends at "###").
std::string_view shown_title(std::string_view title) { return kui::label_display_text(title); }

}  // namespace

void show_dialog(Dialog_Box *dialog, std::string_view title, std::string_view heading, std::string_view message,
                 std::string_view icon, std::span<const std::string_view> buttons,
                 void (*callback)(void *user_data, i64 index), void *user_data) {
    dialog->title = title;
    dialog->heading = std::string(heading);
    dialog->message = std::string(message);
    dialog->icon = std::string(icon);
    // ok_only has static storage, so the label kept as a view stays valid after this call.
    if (buttons.empty()) buttons = ok_only;
    // Labels after the third are dropped, because dialog_box has places and click flags for three.
    dialog->buttons.assign(buttons.begin(), buttons.begin() + std::min<std::size_t>(buttons.size(), 3));
    dialog->callback = callback ? callback : do_nothing;
    dialog->user_data = user_data;
    // Nothing opens here, as there is no toolkit context. A second call before the next dialog_box
    // replaces the first question, whose callback is then not called.
    dialog->open_requested = true;
}

// Leaves the button list empty. dialog_box reads buttons[0] whenever its window is drawn, so
// show_dialog has to fill the list again before the dialog is drawn another time.
void fini(Dialog_Box *dialog) {
    dialog->heading = {};
    dialog->message = {};
    dialog->icon = {};
    dialog->buttons = {};
}

void open_window_centered(kui::Context *ctx, kui::Window *w) {
    w->panel.content_size[0] = w->panel.content_size[1] = 0;
    w->rect = {};
    kui::raise_window(ctx, w);
    w->open = true;
    // The position stays pending because the rect has just been emptied and there is no size to
    // centre by yet.
    w->pending_position = true;
    w->pending_anchor = kui::Anchor::Center;
    w->pending_offset[0] = w->pending_offset[1] = 0;
}

bool dialog_showing(kui::Context *ctx, Dialog_Box *dialog) {
    // The request counts as showing, so the answer is already true between show_dialog and the
    // dialog_box call that opens the window.
    if (dialog->open_requested) return true;
    kui::push_id_ptr(ctx, dialog);
    // The id scope and name must match those in dialog_box. No_Create keeps a mere question from
    // making a window.
    const kui::Window *w = kui::get_window_by_id(ctx, kui::get_id(ctx, "###dialog"), F::No_Create);
    kui::pop_id(ctx);
    return w && w->open;
}

void dialog_box(kui::Context *ctx, Dialog_Box *dialog) {
    // The dialog's address is its id scope, which lets several dialogs share the name "###dialog"
    // and still have separate windows. A Dialog_Box must therefore stay at one address while it is
    // open.
    kui::push_id_ptr(ctx, dialog);
    if (dialog->open_requested) {
        // The flags are 0 here so that the window is made on first use. begin_window below passes
        // No_Create, so a dialog that was never asked for makes none.
        open_window_centered(ctx, kui::get_window_by_id(ctx, kui::get_id(ctx, "###dialog"), 0));
        dialog->open_requested = false;
    }
    // The window shows its name up to the last "##"; the title's own hidden part is cut first so
    // that it is not shown either.
    std::string name = std::string(shown_title(dialog->title)) + "###dialog";
    // Stays -1 in a frame without a choice, and then the window remains open and the callback is
    // not called.
    i64 chosen = -1;
    if (kui::begin_window(ctx, name, {}, F::Modal | F::No_Close | F::No_Create | F::Auto_Size | F::Small_Radius)) {
        kui::Window *window = kui::current_window(ctx);
        const kui::Style &style = ctx->style;
        // The larger fonts and the sizes hold for the whole dialog. These two fonts and four sizes
        // are matched by the pops before end_window, so a push added here needs its own pop there.
        kui::push_font(ctx, Font_Id::Font, style.font(Font_Id::Font2));
        kui::push_font(ctx, Font_Id::Font_Bold, style.font(Font_Id::Font2_Bold));
        kui::push_size(ctx, Size_Id::Width, Unit(132));
        kui::push_size(ctx, Size_Id::Height, Unit(32));
        kui::push_size(ctx, Size_Id::Spacing_X, Unit(16));
        kui::push_size(ctx, Size_Id::Spacing_Y, Unit(16));

        const bool has_icon = !dialog->icon.empty();
        {
            const Unit widths[] = {Unit(70), Unit(0)};
            const Unit one[] = {Unit(0)};
            const Unit heights[] = {Unit(70)};
            if (has_icon)
                kui::layout_set_row(ctx, widths, heights, true);
            else
                kui::layout_set_row(ctx, one, heights, true);
        }
        if (has_icon) kui::draw_widget_icon(ctx, 0, kui::layout_take_rect(ctx), dialog->icon, 0);
        // The nested layout stacks the heading and message inside the one cell beside the icon, or
        // across the full width when there is none.
        kui::push_layout_inset(ctx, Unit(0), Unit(0));
        kui::label_wrapped(ctx, dialog->heading, Font_Id::Font2_Bold);
        kui::push_color(ctx, Color_Id::Text, style.color(Color_Id::Text_Dim));
        // The limit counts bytes, not characters, so text outside ASCII reaches it sooner. A
        // message of 320 bytes is still drawn in place, and one of 321 goes into a panel 250 units
        // tall, which keeps a long text from stretching the window.
        if (dialog->message.size() <= 320) {
            kui::label_wrapped(ctx, dialog->message, Font_Id::Font2);
        } else {
            const Unit full[] = {Unit(0)};
            const Unit tall[] = {Unit(250)};
            kui::layout_set_row(ctx, full, tall, true);
            kui::push_color(ctx, Color_Id::Background, style.color(Color_Id::Background2));
            kui::begin_panel(ctx, "text", F::Square);
            // Read before the widgets inside the panel replace last_rect; the outline drawn after
            // end_panel needs it.
            kui::Rect row = ctx->last_rect;
            const Unit one[] = {Unit(0)};
            const Unit line[] = {Unit(1)};
            kui::layout_set_row(ctx, one, line, true);
            kui::label_wrapped(ctx, dialog->message, Font_Id::Font2);
            kui::end_panel(ctx);
            kui::pop_color(ctx);
            kui::draw_rect_rounded_outline(ctx, row, style.color(Color_Id::Divider), style.size(Size_Id::Corner_Radius),
                                           kui_renderer::all_corners);
        }
        kui::pop_color(ctx);
        kui::pop_layout(ctx);

        {
            const Unit rest[] = {Unit(0)};
            const Unit no_height[] = {Unit(-1)};
            kui::layout_set_row(ctx, rest, no_height, true);
            kui::layout_take_rect(ctx);
            // The cells are, from the left, the third button, a gap, the second button and the
            // primary one. A missing button still has its cell taken below, otherwise the primary
            // button would slide to the left.
            const Unit widths[] = {Unit(Size_Id::Width), Unit(20), Unit(Size_Id::Width), Unit(Size_Id::Width)};
            const Unit heights[] = {Unit(Size_Id::Height)};
            kui::layout_set_row(ctx, widths, heights, true);
        }
        const core::u64 button_flags = F::Align_Center | F::Hand_Cursor;
        const std::size_t n = dialog->buttons.size();
        bool clicked[3] = {false, false, false};
        if (n >= 3) {
            // The third button has a transparent fill and gets its shape from the outline drawn
            // around last_rect, which must follow the button directly.
            kui::push_color(ctx, Color_Id::Widget, {0, 0, 0, 0});
            clicked[2] = kui::button(ctx, dialog->buttons[2], {}, button_flags) & kui::Interaction::Clicked;
            kui::pop_color(ctx);
            kui::draw_rect_rounded_outline(ctx, ctx->last_rect, style.color(Color_Id::Dimmer),
                                           style.size(Size_Id::Corner_Radius), kui_renderer::all_corners);
            kui::layout_take_rect(ctx);
        } else {
            // Two cells are skipped here, the third button's and the gap's.
            kui::layout_take_rect(ctx);
            kui::layout_take_rect(ctx);
        }
        if (n >= 2)
            clicked[1] = kui::button(ctx, dialog->buttons[1], {}, button_flags) & kui::Interaction::Clicked;
        else
            kui::layout_take_rect(ctx);
        kui::push_font(ctx, Font_Id::Font, style.font(Font_Id::Font_Bold));
        kui::push_color(ctx, Color_Id::Widget, style.color(Color_Id::Accent));
        clicked[0] = kui::button(ctx, dialog->buttons[0], {}, button_flags) & kui::Interaction::Clicked;
        kui::pop_color(ctx);
        kui::pop_font(ctx);

        const kui::Io &io = ctx->io;
        // The modifiers must be exactly Ctrl, so Ctrl+Shift+C copies nothing. The copied text is
        // the shown title, the heading and the message with an empty line between them.
        if (io.modifiers == kui::modifier_set({kui::Modifier_Key::Ctrl}) && io.key_pressed.has(kui::Key::C) &&
            io.set_clipboard) {
            std::string text = std::string(shown_title(dialog->title)) + "\n\n" + dialog->heading + "\n\n" + dialog->message;
            io.set_clipboard(io.udata, text);
        }
        // Return without modifiers acts as a click on the primary button. As index 0 is tested
        // first below, it also wins over another button clicked in the same frame.
        if (io.modifiers.bits == 0 && io.key_pressed.has(kui::Key::Return)) clicked[0] = true;
        if (clicked[0]) chosen = 0;
        else if (clicked[1]) chosen = 1;
        else if (clicked[2]) chosen = 2;
        if (chosen >= 0) window->open = false;

        kui::pop_size(ctx);
        kui::pop_size(ctx);
        kui::pop_size(ctx);
        kui::pop_size(ctx);
        kui::pop_font(ctx);
        kui::pop_font(ctx);
        kui::end_window(ctx);
        // Called last, with the window closed and ended and the fonts and sizes restored. The
        // callback may thus call show_dialog on this same dialog: the new request stays set and
        // opens at the next dialog_box call.
        if (chosen >= 0) dialog->callback(dialog->user_data, chosen);
    }
    kui::pop_id(ctx);
}

}  // namespace kui_dialog_box
