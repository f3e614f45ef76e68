// A real window drawn by the toolkit for the desktop test: two windows with shadows, a menu
// with a submenu, a tooltip, a dialog box, icons from the atlas and a status bar. What reaches
// the toolkit is printed on stdout, one line an event, for the driving script to check.
//
// Usage: kui_toolkit_demo ICON_DIR   (ICON_DIR holds NAME.png files registered at scale 1)
#include "../desktop_demo.h"
#include "kui/dialog_box/kui_dialog_box.h"
#include "kui/status_bar/kui_status_bar.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
using kui::Unit;
using kui_test::say;

// State that has to last from one frame to the next, as ui builds the widgets anew each time. The
// event handler in main adds to typed, while status is filled and emptied within a single frame.
struct Demo {
    kui::Context *ctx = nullptr;
    kui_dialog_box::Dialog_Box dialog;
    std::vector<kui_status_bar::Item> status;
    std::string typed;
    bool show_dialog = false;
};

// Draws the collected hints in a strip 28 high along the bottom edge: a window of 1000 by 700
// gives the rectangle 0, 672, 1000, 28. The place is worked out from io.window_size on each call,
// so the strip follows a resize.
void draw_status_bar(kui::Context *ctx, std::vector<kui_status_bar::Item> &items) {
    const kui::i32 *size = ctx->io.window_size;
    if (kui::begin_window(ctx, "##status", {0, size[1] - 28, size[0], 28},
                          F::No_Title | F::No_Shadow | F::No_Move | F::No_Padding | F::Square | F::No_Scroll_X |
                              F::No_Scroll_Y)) {
        // While this is pushed, the id Font stands for the small font, and cell both measures and
        // draws through that id, so the widths fit the text. Both pushes need their pops before
        // the function ends, or they would reach widgets drawn later.
        kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font_Small));
        kui::push_size(ctx, kui::Size_Id::Padding_X, Unit(0));
        kui::Font_Id f = kui::Font_Id::Font;
        auto cell = [&](std::string_view text, kui::Color_Id color) {
            const Unit w[] = {Unit(-(kui::measure_text(text, ctx->style.font(f)) + 1))};
            const Unit h[] = {Unit(28)};
            kui::layout_set_row(ctx, w, h, false);
            (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx), text, ctx->style.color(color), f, 0);
        };
        // The rectangle taken here is thrown away: taking it uses up the cell, which leaves a
        // space of 8 before the first label. The gaps of 12 after the items work the same way.
        const Unit margin[] = {Unit(8)};
        kui::layout_set_row(ctx, margin, {}, true);
        kui::layout_take_rect(ctx);
        for (const auto &item : items) {
            cell(item.label, kui::Color_Id::Text_Dim);
            if (!item.description.empty()) cell(item.description, kui::Color_Id::Dimmer);
            const Unit gap[] = {Unit(12)};
            kui::layout_set_row(ctx, gap, {}, false);
            kui::layout_take_rect(ctx);
        }
        kui::pop_size(ctx);
        kui::pop_font(ctx);
        kui::end_window(ctx);
    }
    // Kept outside the if, so the list is emptied even when the strip is not drawn. ui adds two
    // items whenever it draws the scene window; left in place, they would be four in the next
    // frame.
    items.clear();
}

// Builds one frame. The scene window has to come before draw_status_bar, which shows and clears
// the hints added there, and take_command stands last so that it picks up a save asked for
// anywhere above.
void ui(Demo &d) {
    kui::Context *ctx = d.ctx;
    if (kui::begin_window(ctx, "Scene##main", {40, 40, 440, 380}, F::Resizable)) {
        const Unit row[] = {Unit(120), Unit(120), Unit(0)};
        kui::layout_set_row(ctx, row, {}, true);
        // Opening and beginning the popup go by the same name, "file_menu", which ties the button
        // to the menu. The begin call is made in each pass through this window, its body and
        // end_popup only when it returns true.
        if (kui::button(ctx, "File", "star") & I::Activated) kui::open_popup(ctx, "file_menu");
        if (kui::begin_popup(ctx, "file_menu", Unit(160))) {
            if (kui::menu_item(ctx, "New", "Ctrl+N", "star") & I::Clicked) say("menu New");
            if (kui::menu_item(ctx, "Open") & I::Clicked) say("menu Open");
            if (kui::begin_submenu(ctx, "Recent##recent")) {
                if (kui::menu_item(ctx, "smoke.fumo") & I::Clicked) say("menu smoke.fumo");
                if (kui::menu_item(ctx, "fire.fumo") & I::Clicked) say("menu fire.fumo");
                kui::end_submenu(ctx);
            }
            (void)kui::command_menu_item(ctx, "project-save", "Save");
            kui::end_popup(ctx);
        }
        // The button prints nothing itself. It asks for the command by name, and the take_command
        // at the end of ui reports it, as it does for Ctrl+S.
        if (kui::button(ctx, "Save##button", {}, F::Align_Center | F::Hand_Cursor) & I::Clicked)
            kui::perform_shortcut(ctx, "project-save");
        kui::command_tooltip(ctx, "project-save", "Save the project");
        if (kui::button(ctx, "Ask...", {}, F::Align_Center) & I::Clicked) {
            // The box is drawn by the dialog_box call further down and in later frames, when this
            // block has long been left. Static storage keeps the button names alive for all that
            // time.
            static constexpr std::string_view buttons[] = {"Confirm", "Cancel"};
            kui_dialog_box::show_dialog(&d.dialog, "Delete##confirm", "Delete the cache?",
                                        "The simulation cache of this project will be removed from the disk.", "star",
                                        buttons, [](void *, kui_dialog_box::i64 i) { say("dialog " + std::to_string(i)); },
                                        nullptr);
        }
        const Unit one[] = {Unit(0)};
        kui::layout_set_row(ctx, one, {}, true);
        kui::label(ctx, "Typed: " + d.typed, "star");
        kui::button(ctx, "Hover me for a tooltip");
        kui::tooltip(ctx, "Tooltips wait until the mouse has rested on a widget for a moment, then show beside it.");
        kui::label_wrapped(ctx,
                           "The toolkit draws every panel of the program: windows with shadows and title bars, "
                           "menus, tooltips and dialog boxes.",
                           kui::Font_Id::Font);
        kui_status_bar::add_item(&d.status, "Left Click", "Press a button");
        kui_status_bar::add_item(&d.status, "Ctrl+S", "Save");
        kui::end_window(ctx);
    }
    if (kui::begin_window(ctx, "Layers", {540, 80, 300, 280}, 0)) {
        // The count starts at 0, so the star goes to Layer 1, Layer 4, Layer 7 and so on up to
        // Layer 19; the others get an empty icon name.
        for (int i = 0; i < 20; ++i) kui::label(ctx, "Layer " + std::to_string(i + 1), i % 3 == 0 ? "star" : "");
        kui::end_window(ctx);
    }
    kui_dialog_box::dialog_box(ctx, &d.dialog);
    draw_status_bar(ctx, d.status);
    if (kui::take_command(ctx, "project-save")) say("command project-save");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    kui_test::Desktop_Demo demo;
    if (!demo.init("kui toolkit demo", 1000, 700)) return 1;
    Demo d;
    d.ctx = demo.ctx;
    kui::Context *ctx = d.ctx;
    (void)kui::add_shortcut(ctx, "ctrl+s", "project-save");

    // An icon is registered under its file name without the extension, so star.png becomes "star",
    // the name the widgets use. The extension is compared exactly, which leaves out a file ending
    // in .PNG. All of this comes before bake_textures.
    for (const auto &entry : std::filesystem::directory_iterator(argv[1])) {
        if (entry.path().extension() != ".png") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        ctx->icons.png_data[0][entry.path().stem().string()] =
            std::vector<kui::u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ctx->icons.colors["star"] = {kui::Color_Id::Favorite, kui::Color_Id::Attention, kui::Color_Id::Accent};
    demo.bake_textures();
    say("ready");

    bool quit = false;
    while (!quit) {
        // A quit only sets the flag: the frame already under way still runs through end_frame, and
        // the loop stops at its next test.
        if (demo.take_events([&](const SDL_Event &e) {
                if (e.type == SDL_TEXTINPUT) d.typed += e.text.text;
                // This is SDL's own click count; the toolkit's count is printed after begin_frame,
                // so the script can compare the two.
                if (e.type == SDL_MOUSEBUTTONDOWN) say("click " + std::to_string(int(e.button.clicks)));
            }))
            quit = true;
        if (!demo.begin_frame()) say("texture ids out of order");
        if (ctx->io.mouse_pressed.bits != 0) say("kui press count " + std::to_string(ctx->io.click_count));
        if (!ctx->io.text.empty()) {
            std::string t;
            // The text holds whole code points, so a character outside ASCII prints as a single
            // question mark, while d.typed keeps SDL's UTF-8 bytes.
            for (char32_t c : ctx->io.text) t += c < 0x80 ? char(c) : '?';
            say("text " + t);
        }
        // Noted before ui runs, whereas the position is read after it, so the line gives the place
        // the window has once the frame's widgets have handled the mouse. No_Create makes the
        // lookup a plain question that adds no window.
        bool released = ctx->io.mouse_released.bits != 0;
        ui(d);
        if (released)
            if (kui::Window *layers = kui::get_window_by_id(ctx, kui::hash_label(kui::id_seed, "Layers"), F::No_Create))
                say("layers at " + std::to_string(layers->rect.x) + " " + std::to_string(layers->rect.y));
        demo.end_frame();
        std::string cursor = std::to_string(int(ctx->io.mouse_cursor));
        static std::string last_cursor;
        // last_cursor starts empty, so the first frame prints a line whatever the cursor is; after
        // that only a change does.
        if (cursor != last_cursor) say("cursor " + cursor), last_cursor = cursor;
    }
    // The dialog is ended before the demo that owns the window, and "bye" is printed after both,
    // as the sign that the shutdown went through.
    kui_dialog_box::fini(&d.dialog);
    demo.fini();
    say("bye");
    return 0;
}
