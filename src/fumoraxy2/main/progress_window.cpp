// The modal window that shows a running export: what is exported (or its live preview), how far
// it is, the time left, and the Cancel and Pause / Resume buttons.
#include "fumoraxy2/main/shell_windows.h"

#include "core/format.h"
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/nodes/node_export.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "graph/graph.h"
#include "kui/renderer/kui_renderer.h"

#include <algorithm>
#include <cmath>

namespace main {

namespace {

namespace F = kui::Widget_Flags;
using kui::Color_Id;
using kui::Font_Id;
using kui::Size_Id;
using kui::Unit;

// Halves away from zero, as every size of the window is rounded.
i64 round_half_away(f64 v) { return i64(std::llround(v)); }

// "quit" asked for while an export runs (by its key stroke, which the window holds back, or by
// the window manager's close): performed once the export (and a variation run) has ended, so
// the usual quit follows, with its question about unsaved changes. A project dropped on the
// window (or asked for otherwise) meanwhile waits in the project commands' held request in the
// same way, and is opened then unless the quit goes first.
bool quit_after_export = false;

void stop_variation_run() {
    variation_exporter::state.running = false;
    variation_exporter::state.index = 0;
}

// One row of the node list: the node's label, or its type's, with its small icon.
void draw_node_progress(kui::Context *ui, graph::Node *node) {
    kui::push_id_ptr(ui, node);
    std::string_view text = node->label;
    if (text.empty() && node->info) text = node->info->label;
    const std::string_view icon = node_icon(ui_node_registry, node);
    kui::label(ui, text, icon.empty() ? std::string() : core::format("%s_small", icon));
    kui::pop_id(ui);
}

}  // namespace

void (*cancel_variation_run)() = stop_variation_run;

std::string export_progress_title(i64 done, i64 total, bool variation_running, i64 variation_index,
                                  i64 total_variations) {
    const i32 percent = i32(100.0 * export_progress(done, total));
    if (variation_running)
        return core::format("Exporting %d%% (Variation %d of %d)... %s", percent, variation_index + 1, total_variations,
                            "###Exporting...");
    return core::format("Exporting %d%%... %s", percent, "###Exporting...");
}

std::string held_request_line(const Held_Request &request) {
    const std::string_view path = request.path;
    const usize slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    switch (request.kind) {
    case Held_Request_Kind::None: return {};
    case Held_Request_Kind::New: return "Makes a new project when the export has ended";
    case Held_Request_Kind::Open_Chosen: return "Asks for a project to open when the export has ended";
    case Held_Request_Kind::Open_Path:
    case Held_Request_Kind::Open_Untitled: return core::format("Opens \"%s\" when the export has ended", name);
    }
    return {};
}

f64 export_time_remaining(i64 done, i64 total, f64 elapsed) {
    if (done >= total) return 0;
    // The first frame can come in the very frame the export started: elapsed is 0 then, and
    // the pace unknown.
    if (done < 1 || !(elapsed > 0) || !std::isfinite(elapsed)) return -1;
    const f64 r = (f64(total) / f64(done) - 1.0) * elapsed;
    return std::isfinite(r) ? r : -1;
}

f64 export_run_time_remaining(const Export_State &state) {
    if (state.run_frames_done >= state.run_frames) return 0;
    return export_time_remaining(state.frames_done, state.max_frame, state.elapsed);
}

f64 export_preview_aspect(const nodes::Node_Render &render) {
    const nodes::Node_Export2_Image_Sizes &s = render.sizes;
    if (render.export_mode == nodes::Export_Image_Mode::Sequence)
        return f64(round_half_away(s.sprite_size[0])) / f64(round_half_away(s.sprite_size[1]));
    const f64 cols = f64(std::max<i64>(round_half_away(s.flipbook_col_row[0]), 1));
    const f64 rows = f64(std::max<i64>(round_half_away(s.flipbook_col_row[1]), 1));
    return (f64(round_half_away(s.flipbook_size[0])) / cols) / (f64(round_half_away(s.flipbook_size[1])) / rows);
}

kui::Rect fit_export_preview(kui::Rect cell, f64 aspect) {
    const i32 hh = i32(f64(cell.w) / aspect);
    const i32 ww = i32(f64(cell.h) * aspect);
    i32 w = ww, h = hh;
    if (cell.h > hh)
        w = cell.w;
    else if (cell.h < hh)
        h = cell.h;
    return {cell.x + (cell.w - w) / 2, cell.y + (cell.h - h) / 2, w, h};
}

void export_progress_window(kui::Context *ui, Export_State *state) {
    const bool variation = variation_exporter::state.running;
    if (!state->exporting && !variation) {
        if (quit_after_export) {
            kui::perform_shortcut(ui, "quit");
            project_runtime.held_request = {};
        } else if (project_runtime.held_request.kind != Held_Request_Kind::None && !main_dialog_showing(ui)) {
            // Its question, or a load error, would take the place of a message the export's end
            // left open (a failed write): the request waits until that is answered.
            (void)make_held_request(&project_runtime);
        }
        quit_after_export = false;
        return;
    }
    // The key stroke the window holds back, and a close asked for by the window manager (which
    // arrives as the command itself): either waits for the export's end, as the question about
    // unsaved changes could not be answered under this window.
    if (kui::command_stroke_held_back(ui, "quit") || kui::take_command(ui, "quit")) quit_after_export = true;
    const i64 done = state->run_frames_done, total = state->run_frames;
    const f64 p = export_progress(done, total);
    const std::string title = export_progress_title(done, total, variation, variation_exporter::state.index,
                                                    variation_exporter::state.config.total_variations);
    if (!kui::begin_window(ui, title, {}, F::Auto_Size | F::No_Close | F::No_Move | F::Modal)) return;
    kui::push_size(ui, Size_Id::Spacing_X, 16);
    kui::push_size(ui, Size_Id::Spacing_Y, 16);

    const kui::Rect content_clip = ui->clip_stack.empty() ? kui::Rect{} : ui->clip_stack.back();
    const i32 line_h = i32(std::max<i64>(1, round_half_away(ui->style.scale)));

    // The live preview of a lone image export, fitted into a black square.
    const bool preview = state->render_nodes.size() == 1 && state->vdb_nodes.empty() &&
                         state->particle_nodes.empty() && state->preview_texture &&
                         state->preview_texture->current_handle != 0;
    kui::Rect picture{};
    const Unit column[] = {Unit(360)};
    if (preview) {
        const Unit heights[] = {Unit(360)};
        kui::layout_set_row(ui, column, heights, true);
        const kui::Rect cell = kui::layout_take_rect(ui);
        kui::push_clip_rect(ui, cell, true, 0);
        kui::draw_rect(ui, cell, kui::Color{0, 0, 0, 255});
        picture = fit_export_preview(cell, export_preview_aspect(*state->render_nodes[0]));
        kui::pop_clip_rect(ui);
    } else {
        kui::layout_set_row(ui, column, {}, true);
        const usize count = state->render_nodes.size() + state->vdb_nodes.size() + state->particle_nodes.size();
        // The toolkit's busy indicator is not there yet: the line says the same.
        if (count >= 2) kui::label(ui, "Multiple nodes are currently exporting");
        for (nodes::Node_Render *n : state->render_nodes) draw_node_progress(ui, &n->node);
        for (nodes::Node_Export_VDB *n : state->vdb_nodes) draw_node_progress(ui, &n->node);
        for (nodes::Node_Export_Particles *n : state->particle_nodes) draw_node_progress(ui, &n->node);
    }

    // The rest goes into a nested layout without margins; the progress line runs along the top
    // of the window's content, outside its clip.
    const Unit rest_heights[] = {Unit(Size_Id::Height)};
    kui::layout_set_row(ui, column, rest_heights, true);
    kui::push_layout_inset(ui, Unit(0), Unit(0));
    if (!ui->clip_stack.empty()) kui::pop_clip_rect(ui);
    kui::draw_rect(ui, {content_clip.x, content_clip.y, i32(p * content_clip.w), line_h},
                   ui->style.color(Color_Id::Success));

    {
        const Unit widths[] = {Unit()};
        const Unit heights[] = {Unit(16)};
        kui::layout_set_row(ui, widths, heights, true);
        const kui::Rect cell = kui::layout_take_rect(ui);
        const f64 remaining = export_run_time_remaining(*state);
        const std::string text = core::format(
            "Estimated Time Remaining: %s",
            remaining < 0 ? std::string("not known yet") : kui::time_remaining_to_string(i64(remaining), 2));
        (void)kui::draw_text_in_rect(ui, cell, text, ui->style.color(Color_Id::Text_Dim), Font_Id::Font, 0);
        // The key stroke, the close and the dropped project are not lost: the window says what
        // comes of them (the quit goes first).
        const std::string after = quit_after_export ? std::string("Quits when the export has ended")
                                                    : held_request_line(project_runtime.held_request);
        if (!after.empty()) {
            kui::layout_set_row(ui, widths, heights, true);
            (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui), after, ui->style.color(Color_Id::Text_Dim),
                                         Font_Id::Font, 0);
        }
    }

    const Unit widths[] = {Unit(), Unit(110), Unit(110)};
    const Unit heights[] = {Unit(32)};
    kui::layout_set_row(ui, widths, heights, true);
    (void)kui::layout_take_rect(ui);
    kui::push_font(ui, Font_Id::Font, ui->style.font(Font_Id::Font2_Bold));
    kui::push_font(ui, Font_Id::Font_Bold, ui->style.font(Font_Id::Font2_Bold));
    constexpr u64 button_flags = F::Hand_Cursor | F::Align_Center;
    kui::push_color(ui, Color_Id::Widget, kui::Color{0, 0, 0, 0});
    const bool cancelled = kui::button(ui, "Cancel", {}, button_flags) & kui::Interaction::Clicked;
    kui::draw_rect_rounded_outline(ui, ui->last_rect, ui->style.color(Color_Id::Dimmer),
                                   ui->style.size(Size_Id::Corner_Radius), kui_renderer::all_corners);
    kui::pop_color(ui);
    if (cancelled) {
        export_cancel(state);
        kui::perform_shortcut(ui, "force-play");
        if (variation_exporter::state.running && cancel_variation_run) cancel_variation_run();
    }
    Project *project = current_project;
    const bool playing = project && project->playing;
    if (kui::button(ui, playing ? "Pause" : "Resume", {}, button_flags) & kui::Interaction::Clicked) {
        if (project) project->playing = !project->playing;
    }

    if (preview && !cancelled && state->preview_texture) {
        bool ok = false;
        kui_renderer::Renderer &r = ui->renderer;
        const kui_renderer::Texture_Id id =
            r.backend && r.backend->texture_link ? r.backend->texture_link(r.ctx, u32(state->preview_texture->current_handle), &ok)
                                                 : 0;
        const f64 uv0[2] = {0, 1}, uv1[2] = {1, 0};
        if (ok) kui::draw_image(ui, picture, id, uv0, uv1, kui::Color{255, 255, 255, 255});
    }

    // Centred in the main window.
    if (kui::Window *w = kui::current_window(ui)) {
        w->rect.x = (ui->io.window_size[0] - w->rect.w) / 2;
        w->rect.y = (ui->io.window_size[1] - w->rect.h) / 2;
    }

    kui::pop_font(ui);
    kui::pop_font(ui);
    kui::push_clip_rect(ui, content_clip, false, 0);
    kui::pop_layout(ui);
    kui::pop_size(ui);
    kui::pop_size(ui);
    kui::end_window(ui);
}

}  // namespace main
