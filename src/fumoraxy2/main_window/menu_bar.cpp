// The menu bar: the window's caption strip with the logo, the home button, the five menus, the
// caption buttons and the centred title.
#include "fumoraxy2/main_window/main_window.h"

#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/shell/shell_services.h"
#include "core/format.h"
#include "fumoraxy2/export_vdb/export_vdb.h"
#include "kio/kio.h"
#include "kui/sdl/kui_sdl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <limits>
#include <span>

namespace main {

namespace F = kui::Widget_Flags;

namespace {

constexpr std::string_view HOME_PAGE = "https://www.fumoraxy.com/";
constexpr std::string_view DOCUMENTATION_PAGE = "https://www.fumoraxy.com/docs/";

// The widest label of the recent-projects submenu in the previous frame.
i32 recent_submenu_width = 0;

kui::Color transparent(kui::Color c) {
    c.a = 0;
    return c;
}

// Sets the next row to one cell and takes a strip off the left or right of the body for it.
void cut(kui::Context *ui, bool right, i32 width, kui::Unit gap) {
    kui::layout_cut_side(ui, right, kui::Unit(width), gap);
}

void menu_bar_item(kui::Context *ui, Menu_Bar *bar, std::string_view title) {
    kui::push_color(ui, kui::Color_Id::Widget, transparent(ui->style.color(kui::Color_Id::Widget)));
    const i32 w = kui::measure_text(title, ui->style.font(kui::Font_Id::Font)) + 2 * ui->style.size(kui::Size_Id::Padding_X);
    const kui::Unit widths[] = {kui::Unit(-w)};
    kui::layout_set_row(ui, widths, {}, false);
    // A menu opens on the press, not the release.
    if (kui::dropdown_button(ui, title, {}, false) & kui::Interaction::Clicked) kui::toggle_popup(ui, title);
    if (ui->hover_id == ui->last_id) bar->hovered = title;
    if (bar->menu_count < bar->menus.size()) bar->menus[bar->menu_count++] = title;
    kui::pop_color(ui);
}

// A menu's command row; an empty label stands for the command's registered label.
struct Command_Row {
    std::string_view command, label;
};
constexpr Command_Row file_open_rows[] = {{"project-new", "New Project"}, {"project-open", "Open Project..."}};
constexpr Command_Row file_save_rows[] = {
    {"project-save", "Save"}, {"project-save-as", "Save As..."}, {"project-increment-and-save", "Increment and Save"}};
constexpr Command_Row file_export_rows[] = {
    {"import-file", "Import..."}, {"export-all", "Export..."}, {"open-export-variations", "Export Variations..."}};
constexpr Command_Row file_quit_rows[] = {{"quit", "Quit"}};
constexpr Command_Row edit_rows[] = {{"undo", {}}, {"redo", {}}, {"delete", {}}, {"cut", {}}, {"copy", {}}, {"paste", {}}};
constexpr Command_Row simulation_rows[] = {{"hard-reset", {}}, {"reset", {}}, {"step-once", {}}, {"pause", {}}};

std::string row_label(const kui::Context *ui, const Command_Row &row) {
    return row.label.empty() ? kui::get_command_label(ui, row.command) : std::string(row.label);
}

void command_entry(kui::Context *ui, const Command_Row &row, u64 flags = 0) {
    (void)kui::command_menu_item(ui, row.command, row_label(ui, row), {}, flags);
}

void command_entries(kui::Context *ui, std::span<const Command_Row> rows) {
    for (const Command_Row &r : rows) command_entry(ui, r);
}

void file_menu(kui::Context *ui) {
    command_entries(ui, file_open_rows);
    if (!recent_projects.empty() && kui::begin_submenu(ui, "Recent Projects...")) {
        const kui::Unit widths[] = {kui::Unit(-recent_submenu_width)};
        kui::layout_set_row(ui, widths, {}, true);
        recent_submenu_width = std::max(1, i32(std::lround(90 * ui->style.scale)));
        i64 count = 0;
        for (auto it = recent_projects.rbegin(); it != recent_projects.rend() && count <= 10; ++it, ++count) {
            kui::push_id(ui, *it);
            const std::string label = project_file_name(*it);
            if (kui::menu_item(ui, label.empty() ? "##empty" : label, {}, {}, F::No_Truncate) & kui::Interaction::Clicked)
                (void)open_project(project_commands_runtime, *it);
            recent_submenu_width = std::max(recent_submenu_width, kui::measure_text(label, ui->style.font(kui::Font_Id::Font_Bold)) +
                                                                       2 * ui->style.size(kui::Size_Id::Padding_X));
            kui::pop_id(ui);
        }
        (void)kui::command_menu_item(ui, "open-project-palette", "More...");
        kui::end_submenu(ui);
    }
    kui::separator(ui);
    command_entries(ui, file_save_rows);
    kui::separator(ui);
    command_entries(ui, file_export_rows);
    kui::separator(ui);
    command_entries(ui, file_quit_rows);
}

void edit_menu(kui::Context *ui) {
    const undo::Context *history = current_project ? &current_project->undo : nullptr;
    // A held history (a variation run's) neither undoes nor redoes.
    const bool can_undo = history && !history->held && history->index >= 1;
    const bool can_redo = history && !history->held && history->index < i64(history->entries.size()) - 1;
    command_entry(ui, edit_rows[0], can_undo ? 0 : F::Disabled);
    command_entry(ui, edit_rows[1], can_redo ? 0 : F::Disabled);
    command_entries(ui, std::span(edit_rows).subspan(2));
}

void simulation_menu(kui::Context *ui) { command_entries(ui, simulation_rows); }

void settings_menu(kui::Context *ui) {
    if (kui::menu_item(ui, "Project Settings...") & kui::Interaction::Clicked) app.window_open_request = "Project Settings";
    if (kui::menu_item(ui, "Preferences...") & kui::Interaction::Clicked) app.window_open_request = "Preferences";
}

void help_menu(kui::Context *ui) {
    kui::link_button(ui, "fumoraxy.com...", HOME_PAGE);
    kui::link_button(ui, "Documentation...", DOCUMENTATION_PAGE);
    if (kui::menu_item(ui, "Release Notes...") & kui::Interaction::Clicked) app.window_open_request = "Release Notes";
    if (current_project && !current_project->settings.notes_text.empty() &&
        (kui::menu_item(ui, "Project Notes...") & kui::Interaction::Clicked))
        app.window_open_request = "Project Notes";
    if (kui::menu_item(ui, "3rd Party Licenses...") & kui::Interaction::Clicked) app.window_open_request = "3rd Party Licenses";
    if (kui::menu_item(ui, "About...") & kui::Interaction::Clicked) app.window_open_request = "About";
}

bool run_updater_after_prompt(Project_Runtime *) {
    run_updater();
    return true;
}

struct Menu {
    std::string_view title;
    i32 width;  // the popup's row width, widened where one of its command rows needs more
    void (*draw)(kui::Context *ui);
    std::array<std::span<const Command_Row>, 4> rows;  // the command rows it draws
};
constexpr Menu menus[] = {
    {"File", 190, file_menu, {file_open_rows, file_save_rows, file_export_rows, file_quit_rows}},
    {"Edit", 150, edit_menu, {edit_rows}},
    {"Simulation", 150, simulation_menu, {simulation_rows}},
    {"Settings", 150, settings_menu, {}},
    {"Help", 150, help_menu, {}},
};

// The menu's width, or its longest command row's where that row's label and key stroke would not
// both fit (a row shortens its label rather than let the two overlap). Absolute pixels.
i32 menu_width(const kui::Context *ui, const Menu &menu) {
    i32 width = kui::unit_to_pixels(ui, kui::Unit(menu.width));
    for (std::span<const Command_Row> group : menu.rows)
        for (const Command_Row &r : group) width = std::max(width, kui::command_menu_item_width(ui, r.command, row_label(ui, r)));
    return width;
}
static_assert(std::size(menus) == std::tuple_size_v<decltype(Menu_Bar::menus)>);

kui::Window *popup_window(kui::Context *ui, std::string_view title, u64 flags) {
    return kui::get_window_by_id(ui, kui::get_id(ui, title), flags);
}

// Once a menu is open, hovering another title opens that one instead.
void switch_menus(kui::Context *ui, const Menu_Bar &bar) {
    if (bar.hovered.empty()) return;
    kui::Window *hovered = popup_window(ui, bar.hovered, F::No_Create);
    if (hovered && hovered->open) return;
    bool any_open = false;
    const std::span<const std::string_view> drawn(bar.menus.data(), bar.menu_count);
    for (std::string_view m : drawn)
        if (kui::Window *w = popup_window(ui, m, F::No_Create); w && w->open) any_open = true;
    if (!any_open) return;
    for (std::string_view m : drawn)
        if (kui::Window *w = popup_window(ui, m, F::No_Create)) w->open = false;
    kui::open_popup(ui, bar.hovered);
}

bool window_control_button(kui::Context *ui, std::string_view icon, kui::Color_Id hover_color) {
    std::string label = "##";
    label += icon;
    kui::Rect cell = kui::layout_take_rect(ui, true);
    const i32 py = ui->style.size(kui::Size_Id::Padding_Y);
    const i32 s = std::min(cell.w, cell.h) / 2;
    // The hover colour fills the strip's whole height.
    cell = {cell.x, cell.y - py, cell.w, cell.h + 2 * py};
    kui::layout_push_rect(ui, cell);
    const u32 r = kui::button(ui, label, {}, F::No_Background | F::No_Feedback | F::Square);
    const bool hot = ui->hover_id == ui->last_id || ui->active_id == ui->last_id;
    if (hot) kui::draw_rect(ui, cell, ui->style.color(hover_color));
    kui::draw_icon(ui, {cell.x + (cell.w - s) / 2, cell.y + (cell.h - s) / 2, s, s}, icon,
                   ui->style.color(hot ? kui::Color_Id::Text : kui::Color_Id::Text_Dim));
    return r & kui::Interaction::Clicked;
}

// The title in the middle of the window, between `left` and `right` (the ends of the strip's
// widgets on either side): moved aside where the middle is taken, and its name shortened where
// the space between is too narrow for it and its suffix.
void draw_title(kui::Context *ui, kui::Rect strip, i32 left, i32 right) {
    const Title title = window_title(current_project, config.use_long_caption_filepath);
    if (title.text.empty() && title.suffix.empty()) return;
    kui_renderer::Font *font = ui->style.font(kui::Font_Id::Font);
    const i32 gap = ui->style.size(kui::Size_Id::Padding_X);
    const i32 lo = left + gap, hi = right - gap;
    const i32 suffix_width = kui::measure_text(title.suffix, font);
    std::string text = title.text;
    i32 width = kui::measure_text(text, font);
    if (width + suffix_width > hi - lo) {
        text = kui::truncate_text(font, title.text, std::max(0, hi - lo - suffix_width));
        width = kui::measure_text(text, font);
    }
    if (width + suffix_width > hi - lo) return;
    const i32 x = std::clamp((ui->io.window_size[0] - width) / 2, lo, hi - width - suffix_width);
    (void)kui::draw_text_in_rect(ui, {x, strip.y, right - x, strip.h}, text, ui->style.color(kui::Color_Id::Text_Dim),
                                 kui::Font_Id::Font, F::No_Truncate);
    (void)kui::draw_text_in_rect(ui, {x + width, strip.y, right - x - width, strip.h}, title.suffix,
                                 ui->style.color(kui::Color_Id::Dimmer), kui::Font_Id::Font, F::No_Truncate);
}

}  // namespace

std::string_view seasonal_logo(i32 month, i32 day) {
    if (month == 12 && day >= 24 && day <= 26) return "logo_christmas";
    if (month == 10 && day == 31) return "logo_halloween";
    return "logo";
}

std::string project_file_name(std::string_view path) {
    kio::Mount *mount = nullptr;
    std::string rest;
    if (!project_commands_runtime || !project_commands_runtime->fs || !kio::find_mount_for_path(project_commands_runtime->fs, path, &mount, &rest)) return {};
    const usize slash = rest.find_last_of('/');
    return std::string(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
}

Title window_title(const Project *project, bool long_path) {
    if (!project) return {};
    const bool edited = has_unsaved_changes(project);
    Title t;
    if (!project->path.empty())
        t.text = long_path ? project->path : project_file_name(project->path);
    else if (edited)
        t.text = "Untitled";
    if (edited) t.suffix = " (Edited)";
    return t;
}

void ui_menu_bar(kui::Context *ui, kui::Rect strip) {
    Menu_Bar bar;
    kui_sdl::Context *platform = app.ui;
    const kui::Io &io = ui->io;
    // Judged before the strip's own layout (its clip), decided after its widgets: the hovered
    // widget must be this frame's, at this frame's mouse position.
    const bool top_is_hover = !ui->window_stack.empty() && ui->window_stack.back() == ui->hover_window;
    const bool in_clip = ui->clip_stack.empty() || ui->clip_stack.back().contains(io.mouse_pos[0], io.mouse_pos[1]);
    const i32 zero[2] = {0, 0};
    kui::push_layout(ui, strip, zero);
    // The inset is of the whole strip: the widgets' cells are its height less the padding.
    kui::layout_push_rect(ui, strip);
    kui::push_layout_inset(ui, kui::Unit(0), kui::Unit(kui::Size_Id::Padding_Y));
    const kui::Unit spacing(kui::Size_Id::Spacing_X);
    cut(ui, false, ui->style.size(kui::Size_Id::Padding_X), kui::Unit(0));
    (void)kui::layout_take_rect(ui, false);

    // Logo and home button.
    cut(ui, false, kui::scaled(ui, 26), spacing);
    // The UTC date, converted again only when the day changes (days of 86,400 seconds).
    static std::time_t utc_day = std::numeric_limits<std::time_t>::min();
    static std::tm utc{};
    const std::time_t now = std::time(nullptr);
    const std::time_t day = now >= 0 ? now / 86400 : (now - 86399) / 86400;
    if (day != utc_day) {
        utc_day = day;
        (void)gmtime_r(&now, &utc);
    }
    kui::draw_widget_icon(ui, u64(-1), kui::layout_take_rect(ui, false), seasonal_logo(utc.tm_mon + 1, utc.tm_mday), 0);
    cut(ui, false, kui::scaled(ui, 26), kui::Unit(0));
    bool toggle_home = kui::button(ui, "##home", "home", F::No_Background) & kui::Interaction::Clicked;

    if (config.show_home_screen) {
        cut(ui, false, ui->style.size(kui::Size_Id::Spacing_X), kui::Unit(0));
        (void)kui::layout_take_rect(ui, false);
        // As wide as its icon (a square of the cell's height) and its whole label.
        constexpr std::string_view back_label = "Return to Project";
        const kui::Rect body = ui->layout_stack.back().body;
        cut(ui, false, body.h + kui::measure_text(back_label, ui->style.font(kui::Font_Id::Font)) + 2 * ui->style.size(kui::Size_Id::Padding_X),
            kui::Unit(0));
        if (kui::button(ui, back_label, "back") & kui::Interaction::Clicked) toggle_home = true;
    } else {
        kui::push_size(ui, kui::Size_Id::Spacing_X, kui::Unit(0));
        for (const Menu &m : menus) {
            menu_bar_item(ui, &bar, m.title);
            if (kui::begin_popup(ui, m.title)) {
                const kui::Unit widths[] = {kui::Unit(-menu_width(ui, m))};
                kui::layout_set_row(ui, widths, {}, true);
                m.draw(ui);
                kui::end_popup(ui);
            }
        }
        switch_menus(ui, bar);
        kui::pop_size(ui);
    }

    // Caption buttons from the right edge.
    cut(ui, true, kui::scaled(ui, 48), kui::Unit(0));
    if (window_control_button(ui, "close", kui::Color_Id::Error)) kui::perform_shortcut(ui, "quit");
    cut(ui, true, kui::scaled(ui, 48), kui::Unit(0));
    const bool maximized = platform && window_maximized(platform);
    if (window_control_button(ui, maximized ? "restore" : "maximize", kui::Color_Id::Background4) && platform)
        maximized ? restore_window(platform) : maximize_window(platform);
    cut(ui, true, kui::scaled(ui, 48), spacing);
    if (window_control_button(ui, "minimize", kui::Color_Id::Background4) && platform) minimize_window(platform);
    if (update_available) {
        cut(ui, true, kui::scaled(ui, 110), spacing);
        kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Bold));
        kui::push_color(ui, kui::Color_Id::Widget, ui->style.color(kui::Color_Id::Accent));
        const bool clicked = kui::button(ui, "Update Available") & kui::Interaction::Clicked;
        kui::pop_color(ui);
        kui::pop_font(ui);
        kui::tooltip(ui, "Click to update Fumoraxy");
        if (clicked) {
            if (current_project && check_unsaved_changes(current_project))
                show_unsaved_changes_prompt(project_commands_runtime, run_updater_after_prompt);
            else
                (void)run_updater_after_prompt(project_commands_runtime);
        }
    }
    if (current_project && !current_project->settings.notes_text.empty()) {
        cut(ui, true, kui::scaled(ui, 32), spacing);
        if (kui::button(ui, core::format("###%s", "project_notes"), "notes", F::No_Background) & kui::Interaction::Clicked)
            app.window_open_request = "Project Notes";
    }
    {
        const kui::Layout &l = ui->layout_stack.back();
        draw_title(ui, strip, l.body.x + l.position[0], l.body.x + l.body.w);
    }
    kui::pop_layout(ui);
    kui::pop_layout(ui);
    if (platform) {
        // A widget hovered in an earlier frame is stale once the mouse moved: only one that
        // claimed the mouse this frame keeps the strip from being the caption.
        const u64 hovered = ui->updated_hover ? ui->hover_id : 0;
        platform->caption_hovered = hovered == 0 && top_is_hover && strip.contains(io.mouse_pos[0], io.mouse_pos[1]) && in_clip;
        platform->caption_point[0] = io.mouse_pos[0];
        platform->caption_point[1] = io.mouse_pos[1];
    }
    if (toggle_home) config.show_home_screen = !config.show_home_screen;
}

}  // namespace main
