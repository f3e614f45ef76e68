// The four information windows: third-party licences, release notes, project notes, About.
#include "fumoraxy2/main_window/main_window.h"

#include "core/format.h"
#include "fumoraxy2/export_vdb/export_vdb.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "kui/icon_art/kui_icon_art.h"

#include <cmath>

namespace main {

namespace F = kui::Widget_Flags;

// Written at build time from the copyright files of the libraries the program links.
extern const std::string_view THIRD_PARTY_LICENSES;

namespace {

constexpr std::string_view RELEASE_NOTES =
    "# 1.2.3\n"
    "- Layouts: four panel layouts, switched with Ctrl+F1 to Ctrl+F4 and kept in the configuration.\n"
    "- Panels can be moved by dragging their header onto an edge of another panel.\n"
    "- The command palette lists every command with its key stroke.\n"
    "# 1.2.2\n"
    "- Variation export: copies of the project with randomised parameters, each exported to its own folder.\n";

constexpr std::string_view PRODUCT_NAME = "Fumoraxy\u2122";
constexpr std::string_view TAGLINE = "Real-time volumetric fluid simulations for games and film.";
constexpr std::string_view STATEMENT =
    "Our vision at Korvane is to democratize VFX simulations by building quality real-time tools that redefine "
    "'rapid iteration' and provide easy to learn workflows.";
constexpr std::string_view DESCRIPTION =
    "Fumoraxy can instantly simulate, render, and export flipbooks, image sequences, and VDB volumes. It helps you "
    "create anything from fire and smoke, to explosions and magic wisps, and it gives you the creative freedom to "
    "iterate on your simulations in a few milliseconds instead of hours.";
constexpr std::string_view LEGAL_NOTICE = "\u00a9 2020-2026 Korvane. All rights reserved.";

// Turns a length given at scale 1 into whole pixels at the current UI scale, rounded to the
// nearest and at least 1, so a small length cannot vanish at a low scale. At scale 1.25, 58 gives
// 72.5 and so 73; at scale 0.05, 8 gives 0.4, which becomes 1.
i32 px(const kui::Context *ui, f64 v) { return std::max(1, i32(std::lround(v * ui->style.scale))); }

void row(kui::Context *ui, std::initializer_list<kui::Unit> widths, kui::Unit height) {
    const kui::Unit heights[] = {height};
    kui::layout_set_row(ui, std::span(widths.begin(), widths.size()), heights, true);
}

// A scrolling panel in the next cell with an outline around it; `body` draws its content.
template <typename Body>
void framed_body(kui::Context *ui, std::string_view panel, Body &&body) {
    // The cell is taken and at once pushed back, because the panel uses up the next cell while the
    // outline at the end needs the same rectangle.
    const kui::Rect cell = kui::layout_take_rect(ui, false);
    kui::layout_push_rect(ui, cell);
    // Meant for begin_panel alone; the colour is popped before the body runs, so the widgets
    // inside keep the normal background.
    kui::push_color(ui, kui::Color_Id::Background, ui->style.color(kui::Color_Id::Background3));
    kui::begin_panel(ui, panel, 0);
    kui::pop_color(ui);
    body();
    kui::end_panel(ui);
    // Drawn after end_panel so that the panel's content cannot cover the outline.
    kui::draw_rect_rounded_outline(ui, cell, ui->style.color(kui::Color_Id::Background3),
                                   ui->style.size(kui::Size_Id::Corner_Radius), kui_renderer::all_corners);
}

void licenses_window(kui::Context *ui) {
    if (!kui::begin_window(ui, "3rd Party Licenses", {0, 0, px(ui, 700), px(ui, 600)}, F::Resizable | F::No_Create)) return;
    row(ui, {kui::Unit(0)}, kui::Unit(0));
    framed_body(ui, "#release_notes_body", [&] {
        // The Font slot holds the monospaced font just for this text: label_wrapped is told to use
        // Font and so draws in it.
        kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Mono));
        kui::label_wrapped(ui, THIRD_PARTY_LICENSES, kui::Font_Id::Font);
        kui::pop_font(ui);
    });
    kui::end_window(ui);
}

void release_notes_window(kui::Context *ui) {
    if (!kui::begin_window(ui, "Release Notes", {}, F::Auto_Size | F::No_Create)) return;
    row(ui, {kui::Unit(0)}, kui::Unit(2));
    (void)kui::layout_take_rect(ui, true);
    row(ui, {kui::Unit(53), kui::Unit(10), kui::Unit(600)}, kui::Unit(600));
    const kui::Rect logo = kui::layout_take_rect(ui, true);
    // The logo's cell is as high as the text beside it (600 units), so the icon gets at most 58
    // scaled pixels of it and stays at the top.
    kui::draw_widget_icon(ui, u64(-1), {logo.x, logo.y, logo.w, std::min(logo.h, px(ui, 58))}, "release_notes_logo", 0);
    (void)kui::layout_take_rect(ui, true);
    // A project link in the notes is not followed here.
    framed_body(ui, "#release_notes_body", [&] { (void)kui::rich_text_view(ui, RELEASE_NOTES); });
    kui::end_window(ui);
}

void project_notes_window(kui::Context *ui) {
    if (!kui::begin_window(ui, "Project Notes", {0, 0, px(ui, 550), px(ui, 550)}, F::Resizable | F::No_Create)) return;
    row(ui, {kui::Unit(0)}, kui::Unit(0));
    kui::push_size(ui, kui::Size_Id::Spacing_Y, kui::Unit(4));
    // The link is carried out of the body and acted on after end_window: opening a project can
    // replace current_project, whose notes text the panel is drawing from.
    std::string clicked;
    framed_body(ui, "#text-panel", [&] {
        clicked = kui::rich_text_view(ui, current_project ? std::string_view(current_project->settings.notes_text) : "");
    });
    kui::pop_size(ui);
    kui::end_window(ui);
    // A project link opens that project (asking about unsaved changes first).
    if (!clicked.empty()) (void)open_project(project_commands_runtime, clicked);
}

// The About window's banner, decoded on the first frame the window is open and kept until
// the toolkit ends.
struct About_Banner {
    kui_renderer::Texture *texture;
    // Set before the decoding attempt, so a picture that fails to decode is not tried again on
    // every frame.
    bool tried;
};

// Handed to get_state_object as the state's clean-up. A missing backend or destroy function skips
// only the destroy call; the pointer is cleared either way, so a second call destroys nothing.
void release_about_banner(kui::Context *ui, void *data) {
    auto *banner = static_cast<About_Banner *>(data);
    const kui_renderer::Backend *b = ui->renderer.backend;
    if (banner->texture && b && b->texture_destroy) b->texture_destroy(ui->renderer.ctx, banner->texture);
    banner->texture = nullptr;
}

// Behind the window's lower two thirds; the part below the window is clipped.
void draw_about_banner(kui::Context *ui) {
    auto *banner = kui::get_state_object<About_Banner>(ui, kui::hash_label(kui::id_seed, "#about-banner"), release_about_banner);
    if (!banner->tried) {
        banner->tried = true;
        banner->texture = kui_renderer::create_texture_from_memory(&ui->renderer, kui_icon_art::about_banner_png(), "About Banner");
    }
    const kui_renderer::Backend *b = ui->renderer.backend;
    if (!banner->texture || !b || !b->texture_reference) return;
    bool ok = false;
    const kui_renderer::Texture_Id texture = b->texture_reference(ui->renderer.ctx, banner->texture, &ok);
    if (!ok || ui->clip_stack.empty()) return;
    const kui::Rect clip = ui->clip_stack.back();
    const f64 uv0[2] = {0, 0}, uv1[2] = {1, 1};
    // The picture keeps the clip's full size and only moves down by a third. With a clip of 600 x
    // 300 at y 0 it spans y 100 to 400, so its upper 200 rows show and the last 100 are cut.
    kui::draw_image(ui, {clip.x, clip.y + clip.h / 3, clip.w, clip.h}, texture, uv0, uv1, {255, 255, 255, 255});
}

void about_window(kui::Context *ui) {
    if (!kui::begin_window(ui, "About", {}, F::Auto_Size | F::No_Create)) return;
    draw_about_banner(ui);
    kui::push_size(ui, kui::Size_Id::Spacing_Y, kui::Unit(16));
    row(ui, {kui::Unit(350), kui::Unit(80)}, kui::Unit(40));
    kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Large_Bold));
    // The cell is taken, moved 8 scaled pixels to the left and pushed back as the cell the label
    // draws in.
    kui::Rect name = kui::layout_take_rect(ui, true);
    name.x -= px(ui, 8);
    kui::layout_push_rect(ui, name);
    kui::label(ui, PRODUCT_NAME, "logo");
    kui::pop_font(ui);
    (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), core::format("v%s", app_version_text()),
                                 ui->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font_Small, F::Align_Right);
    row(ui, {kui::Unit(0)}, kui::Unit(kui::Size_Id::Height));
    kui::label_wrapped(ui, TAGLINE, kui::Font_Id::Font2_Bold);
    kui::push_color(ui, kui::Color_Id::Text, ui->style.color(kui::Color_Id::Text_Dim));
    kui::label_wrapped(ui, STATEMENT, kui::Font_Id::Font2);
    kui::label_wrapped(ui, DESCRIPTION, kui::Font_Id::Font2);
    kui::label_wrapped(ui, LEGAL_NOTICE, kui::Font_Id::Font_Small);
    kui::pop_color(ui);
    // The stretching first cell is dropped, which leaves the button at the right end of the row.
    row(ui, {kui::Unit(0), kui::Unit(124)}, kui::Unit(33));
    (void)kui::layout_take_rect(ui, true);
    kui::push_font(ui, kui::Font_Id::Font_Bold, ui->style.font(kui::Font_Id::Font2_Bold));
    // This reads the Font_Bold slot after the push above has put Font2_Bold there, so Font ends up
    // with Font2_Bold too; the order of the two pushes matters.
    kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Bold));
    kui::push_color(ui, kui::Color_Id::Widget, ui->style.color(kui::Color_Id::Accent));
    // The click is only remembered here: the pushed style values must be popped and the window
    // ended before it is marked closed.
    const bool close = kui::button(ui, "Close") & kui::Interaction::Clicked;
    kui::pop_color(ui);
    kui::pop_font(ui);
    kui::pop_font(ui);
    kui::pop_size(ui);
    // Fetched while the About window is still the current one, since end_window ends that.
    kui::Window *w = kui::current_window(ui);
    kui::end_window(ui);
    if (close) w->open = false;
}

}  // namespace

void ui_information_windows(kui::Context *ui) {
    // Each in a profiler zone of its own, also while closed.
    {
        // The braces end the zone right after its window, so its time does not include the windows
        // that follow.
        const Ui_Zone zone("UI: Licenses");
        licenses_window(ui);
    }
    {
        const Ui_Zone zone("UI: Release Notes");
        release_notes_window(ui);
    }
    {
        const Ui_Zone zone("UI: Project Notes");
        project_notes_window(ui);
    }
    const Ui_Zone zone("UI: About Window");
    about_window(ui);
}

}  // namespace main
