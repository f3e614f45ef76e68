// The main window's frame: dropped project files, the root window with the menu strip, the
// main area and the status bar, window-open requests, the shell's windows and the commands.
#include "fumoraxy2/main_window/main_window_internal.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/export_vdb/export_vdb.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "graph/graph.h"
#include "kui/dialog_box/kui_dialog_box.h"
#include "kui/kprofiler/kprofiler.h"
#include "kui/status_bar/kui_status_bar.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace main {

namespace F = kui::Widget_Flags;

Ui_Zone::Ui_Zone(std::string_view name, core::Source_Location loc) : name_(name), loc_(loc) {
    kprofiler::Event *zone = nullptr;
    recording_ = (kprofiler::flags() & kprofiler::flag_recording) &&
                 kprofiler::record_event(kprofiler::Event_Kind::Begin_Block, name_, loc_, &zone);
}

Ui_Zone::~Ui_Zone() {
    kprofiler::Event *end = nullptr;
    if (recording_) (void)kprofiler::record_event(kprofiler::Event_Kind::End_Block, name_, loc_, &end);
}

std::vector<kui_status_bar::Item> status_bar_items;
void (*floating_viewport_contents)(kui::Context *ui) = nullptr;
void (*preferences_window)(kui::Context *ui) = nullptr;
void (*project_settings_window)(kui::Context *ui) = nullptr;
void (*profiler_window)(kui::Context *ui) = nullptr;

namespace {

constexpr std::string_view PROJECT_EXTENSION = ".fumo";

bool is_project_path(std::string_view path) { return path.size() >= 6 && path.ends_with(PROJECT_EXTENSION); }

std::string file_name_of(std::string_view path) {
    const usize slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The files of this frame's drop that were set aside before anything could take them, each with
// what became of it (the project that opens instead), said with the others at the frame's end.
struct Set_Aside_Drop {
    std::string path;
    std::string why;
};
std::vector<Set_Aside_Drop> set_aside_drops;
// The dropped project that opens once the message about the drop's other files is closed (its
// own question about unsaved changes, or its load error, would take that message's place).
std::string opened_drop;

void on_drop_message_closed(void *, i64) {
    if (!opened_drop.empty() && project_commands_runtime)
        (void)open_project(project_commands_runtime, std::exchange(opened_drop, {}));
}

// A dropped project opens; of several, the first. The drop's other files would go into the
// project it replaces, so nothing takes them, the user is told of each, and the project opens
// once that is read.
void open_dropped_projects(kui::Context *ui) {
    kui::Io &io = ui->io;
    set_aside_drops.clear();
    const auto first = std::find_if(io.dropped_files.begin(), io.dropped_files.end(),
                                    [](const std::string &p) { return is_project_path(p); });
    if (first == io.dropped_files.end()) return;
    if (io.dropped_files.size() == 1) {
        (void)open_project(project_commands_runtime, *first);
        return;
    }
    opened_drop = *first;
    const std::string name = file_name_of(opened_drop);
    graph::Registry *registry = project_commands_runtime ? project_commands_runtime->load.registry : nullptr;
    for (const std::string &path : io.dropped_files) {
        if (path == opened_drop) continue;
        std::string why;
        if (is_project_path(path)) {
            why = core::format("it was not opened: \"%s\", dropped with it, opens, and one project opens at a time",
                               name);
            core::log_warning("The dropped file '%s' was not opened: the project '%s' dropped with it opens", path,
                              opened_drop);
        } else if (registry && !graph::find_importing_type(registry, path)) {
            why = "it was not imported: no node imports a file of its kind";
            core::log_warning("The dropped file '%s' was not imported: no node imports a file of its kind", path);
        } else {
            why = core::format("it was not imported: \"%s\", dropped with it, opens in place of the project it "
                               "would go into; drop it again there",
                               name);
            core::log_warning("The dropped file '%s' was not imported: the project '%s' dropped with it opens", path,
                              opened_drop);
        }
        set_aside_drops.push_back({path, why});
    }
    io.dropped_files = {opened_drop};
    io.dropped_file_taken.clear();
}

// Why nothing took a dropped file, and where a file of its kind goes; empty `where` for a file of
// a kind no node imports (a text file), with the kinds that are taken said instead.
struct Drop_Refusal {
    std::string why;
    std::string where;  // the message of a drop of this file alone
    std::string hint;   // its words after `why` in the list of a drop of several
};

Drop_Refusal refusal_of(graph::Registry *registry, std::string_view path) {
    const graph::Type_Id type = graph::find_importing_type(registry, path);
    const auto traits = type ? registry->node_traits.find(type) : registry->node_traits.end();
    Drop_Refusal r;
    if (traits != registry->node_traits.end() && traits->second.info) {
        r.why = "it was dropped where nothing imports it";
        r.where = core::format("Drop it on the Node Graph: on an empty part it becomes a new node of the type "
                               "\"%s\", on a node of that type it is imported there.",
                               traits->second.info->label);
        if (type == graph::type_id<nodes::Node_Camera>())
            r.where += " Dropped on the Viewport while it looks through a Camera node, it becomes that camera's "
                       "backplate.";
        r.hint = r.where;
    } else {
        r.why = "no node imports a file of its kind";
        std::string kinds;
        for (std::string_view e : graph::get_all_importable_file_extensions(registry))
            kinds += core::format(kinds.empty() ? ".%v" : ", .%v", e);
        r.hint = core::format("Project files (.fumo) open when dropped; the Node Graph takes %v.", kinds);
        r.where = "No node imports a file of this kind. " + r.hint;
    }
    return r;
}

// A dropped file that nothing took (not the node graph, the viewport or a path box) is not
// imported: the user is told so, and where a file of its kind goes; one of a kind that no node
// imports (a text file) is refused in the same words, with the kinds that are taken. A drop of
// several files of which any was left says in one message what became of each.
void refuse_dropped_files_left_over(kui::Context *ui) {
    const kui::Io &io = ui->io;
    if ((io.dropped_files.empty() && set_aside_drops.empty()) || !project_commands_runtime) return;
    graph::Registry *registry = project_commands_runtime->load.registry;
    if (!registry) return;
    const auto taken = [&](usize i) { return i < io.dropped_file_taken.size() && io.dropped_file_taken[i]; };
    struct Outcome {
        std::string path;
        std::string said;  // what became of it, a sentence
        bool used = true;
    };
    std::vector<Outcome> outcomes;
    Drop_Refusal single;
    for (usize i = 0; i < io.dropped_files.size(); ++i) {
        const std::string &path = io.dropped_files[i];
        const std::string name = file_name_of(path);
        if (is_project_path(path)) {
            outcomes.push_back({path, core::format("\"%s\" opens when this message is closed.", name)});
        } else if (taken(i)) {
            outcomes.push_back({path, core::format("\"%s\" was imported.", name)});
        } else {
            single = refusal_of(registry, path);
            core::log_warning("The dropped file '%s' was not imported: %v", path, single.why);
            outcomes.push_back({path, core::format("\"%s\" was not imported: %v. %v", name, single.why, single.hint),
                                false});
        }
    }
    for (const Set_Aside_Drop &d : set_aside_drops)
        outcomes.push_back({d.path, core::format("\"%s\": %v.", file_name_of(d.path), d.why), false});
    const usize left = usize(std::count_if(outcomes.begin(), outcomes.end(), [](const Outcome &o) { return !o.used; }));
    if (left == 0) {
        set_aside_drops.clear();
        return;
    }
    Dialog d;
    d.title = "Dropped File";
    d.icon = "popup_warning";
    d.buttons = {"Okay"};
    if (outcomes.size() == 1) {
        d.heading = core::format("\"%s\" was not imported", file_name_of(outcomes[0].path));
        d.message = single.where;
    } else {
        d.title = "Dropped Files";
        d.heading = core::format("%v of the %v dropped files %v not taken", left, outcomes.size(),
                                 left == 1 ? "was" : "were");
        for (const Outcome &o : outcomes) d.message += (d.message.empty() ? "" : "\n") + o.said;
        if (!set_aside_drops.empty()) d.callback = on_drop_message_closed;
    }
    set_aside_drops.clear();
    show_dialog(d);
}

void status_bar(kui::Context *ui, kui::Rect strip) {
    const i32 zero[2] = {0, 0};
    kui::push_layout(ui, strip, zero);
    kui::push_layout_inset(ui, kui::Unit(kui::Size_Id::Padding_X), kui::Unit(0));
    kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Small));
    kui::push_size(ui, kui::Size_Id::Padding_X, kui::Unit(-0));
    const kui::Rect body = ui->layout_stack.back().body;
    kui_renderer::Font *font = ui->style.font(kui::Font_Id::Font);
    const std::string &version = status_version_text();
    const i32 vw = kui::measure_text(version, font);
    const i32 gap = kui::scaled(ui, 12);
    // The hints give way to the version text: an item that would reach into it is left out,
    // and so is every item after it, so a narrow window shows the first hints whole.
    const i32 hints_end = body.x + body.w - vw - gap;
    i32 x = body.x;
    for (const kui_status_bar::Item &item : status_bar_items) {
        const i32 w = kui::measure_text(item.label, font);
        const i32 dw = item.description.empty() ? 0 : kui::measure_text(item.description, font);
        if (x + w + dw > hints_end) break;
        (void)kui::draw_text_in_rect(ui, {x, body.y, w, body.h}, item.label, ui->style.color(kui::Color_Id::Text_Dim),
                                     kui::Font_Id::Font, 0);
        x += w;
        if (dw > 0) {
            (void)kui::draw_text_in_rect(ui, {x, body.y, dw, body.h}, item.description,
                                         ui->style.color(kui::Color_Id::Dimmer), kui::Font_Id::Font, 0);
            x += dw;
        }
        x += gap;
    }
    (void)kui::draw_text_in_rect(ui, body, version, ui->style.color(kui::Color_Id::Dimmer), kui::Font_Id::Font,
                                 F::Align_Right);
    const kui::Rect vr{body.x + body.w - vw, body.y, vw, body.h};
    const u64 id = kui::hash_label(kui::id_seed, "#status_bar_version");
    const u32 r = kui::update_interaction(ui, id, vr, 0);
    const u64 copied_id = kui::hash_label(kui::id_seed, "#status_bar_copied_time");
    if ((r & kui::Interaction::Left_Click) && ui->io.click_count == 2) {
        if (ui->io.set_clipboard) ui->io.set_clipboard(ui->io.udata, version);
        kui::set_state(ui, copied_id, kui::Basic::of_float(ui->current_time));
    }
    // Only a copy shows the note: no state is no copy, however young the clock.
    const kui::Basic copied = kui::get_state(ui, copied_id);
    if (copied.tag == kui::Basic::Tag::Float && ui->current_time - copied.f < 2.0) {
        kui::push_size(ui, kui::Size_Id::Padding_X, kui::Unit(8));
        kui::push_color(ui, kui::Color_Id::Tooltip_Background, ui->style.color(kui::Color_Id::Success));
        kui::push_color(ui, kui::Color_Id::Text, ui->style.color(kui::Color_Id::White));
        kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Bold));
        ui->last_rect = vr;
        kui::tooltip(ui, "Copied!", {}, true);
        kui::pop_font(ui);
        kui::pop_color(ui);
        kui::pop_color(ui);
        kui::pop_size(ui);
    }
    status_bar_items.clear();
    kui::pop_size(ui);
    kui::pop_font(ui);
    kui::pop_layout(ui);
    kui::pop_layout(ui);
}

void open_requested_window(kui::Context *ui) {
    if (app.window_open_request.empty()) return;
    kui_dialog_box::open_window_centered(ui, kui::get_window_by_id(ui, kui::hash_label(kui::id_seed, app.window_open_request), 0));
    app.window_open_request.clear();
}

// The "Viewport" window at the top right while another panel than the viewport fills the main
// area; closing it turns the preference off.
void floating_viewport(kui::Context *ui) {
    if (!config.show_floating_viewport || (fullscreen_panel != 1 && fullscreen_panel != 2 && fullscreen_panel != 4)) return;
    const f64 scale = ui->style.scale;
    const i32 w = i32(std::lround(400 * scale)), h = i32(std::lround(300 * scale));
    const kui::Rect rect{ui->io.window_size[0] - (w + ui->style.size(kui::Size_Id::Content_Padding_X)),
                         std::max(1, i32(std::lround(84 * scale))), w, h};
    kui::Window *window = kui::get_window_by_id(ui, kui::hash_label(kui::id_seed, "Viewport"), 0);
    window->open = true;
    if (kui::begin_window(ui, "Viewport", rect, F::Resizable | F::No_Padding)) {
        kui::push_size(ui, kui::Size_Id::Spacing_Y, kui::Unit(0));
        if (floating_viewport_contents) floating_viewport_contents(ui);
        kui::pop_size(ui);
        kui::end_window(ui);
    }
    config.show_floating_viewport = window->open;
}

// The windows of nodes opened on their own by the graph editor's "edit-parameters", which asks
// for the window by its title. The title's id part is the node's id, so a window keeps its
// place and size when the node is renamed; only windows a request created are drawn.
void node_parameter_windows(kui::Context *ui) {
    Project *project = current_project;
    if (!project || !project->graph) return;
    const f64 scale = ui->style.scale;
    const i32 w = std::min(i32(std::lround(800 * scale)), i32(0.8 * ui->window_bounds.w));
    const i32 h = std::min(i32(std::lround(500 * scale)), i32(0.8 * ui->window_bounds.h));
    static kui_dialog_box::Dialog_Box dialog;
    static parameter_editor::Parameter_Focus_Request focus;
    std::string title;
    for (graph::Node *node : project->graph->nodes) {
        const std::string_view label = !node->label.empty() ? std::string_view(node->label)
                                       : node->info                ? node->info->label
                                                                   : std::string_view();
        title.clear();
        core::format_to(title, "%s###parameters:%v", label, node->id);
        if (!kui::begin_window(ui, title, {0, 0, w, h}, F::Resizable | F::No_Padding | F::No_Create)) continue;
        Parameters_Host_Data data;
        parameter_editor::Parameters_Host host = parameters_host(project, &data, &focus, &dialog);
        host.manipulator_id = app.viewport_marker.id;
        const kui::Unit one[] = {kui::Unit()};
        kui::layout_set_row(ui, one, one, true);
        kui::push_layout_inset(ui, kui::Unit(0), kui::Unit(0));
        (void)parameter_editor::parameters_node(ui, &host, node);
        kui::pop_layout(ui);
        keep_resolution_presets(data);
        // A press inside the window points the shortcuts at the parameters.
        const kui::Window *window = kui::current_window(ui);
        if (ui->io.mouse_pressed.bits != 0 && window && window->rect.contains(ui->io.mouse_pos[0], ui->io.mouse_pos[1]))
            ui->io.shortcuts.active_panel = "parameters";
        kui_dialog_box::dialog_box(ui, &dialog);
        kui::end_window(ui);
    }
}

}  // namespace

const std::string &status_version_text() {
    static const std::string text = core::format("%v  |  %v", app_version_text(), BUILD_TIME_TEXT);
    return text;
}

bool ui_main(kui::Context *ui) {
    const Ui_Zone zone("UI: Main");  // around the whole frame, the graph checks included
    open_dropped_projects(ui);
    app.viewport_marker.id = 0;
    const bool home = config.show_home_screen;
    kui::push_color(ui, kui::Color_Id::Background, ui->style.color(home ? kui::Color_Id::Background2 : kui::Color_Id::Background));

    kui::Window *root = kui::get_window_by_id(ui, kui::hash_label(kui::id_seed, "#root_window"), 0);
    root->z_index = -1000;
    root->open = true;
    const kui::Rect client{0, 0, ui->io.window_size[0], ui->io.window_size[1]};
    root->rect = client;
    // The window's own background fills the client area: no second fill under the panels (on
    // a software driver every layer over the whole window costs as much as the interface's text).
    if (kui::begin_window(ui, "#root_window", client, F::No_Title | F::No_Padding | F::No_Shadow | F::No_Move | F::No_Scroll_X | F::No_Scroll_Y)) {
        // The menu strip on top; on the home screen without the divider under it.
        kui::Color divider = ui->style.color(kui::Color_Id::Divider);
        if (home) divider.a = 0;
        kui::push_color(ui, kui::Color_Id::Divider, divider);
        kui::splitter(ui, "#menu_bar", 38, false, nullptr, true);
        kui::pop_color(ui);
        ui_menu_bar(ui, kui::layout_take_rect(ui, true));
        if (home) {
            ui_home_screen(ui, kui::layout_take_rect(ui, true));
        } else {
            if (home_screen_hidden) home_screen_hidden(ui);
            // The panels, and the status bar along the bottom.
            kui::splitter(ui, "#status_bar", 24, true, nullptr, true);
            const kui::Rect panels = kui::layout_take_rect(ui, true);
            const kui::Rect bar = kui::layout_take_rect(ui, true);
            const i32 zero[2] = {0, 0};
            kui::push_layout(ui, panels, zero);
            if (show_debug_ui) {
                // The debug panel takes the last fifth beside the panels.
                kui::layout_push_rect(ui, panels);
                kui::splitter(ui, "#debug_split", 0.8, false, nullptr, false);
                const kui::Rect area = kui::layout_take_rect(ui, true);
                const kui::Rect debug = kui::layout_take_rect(ui, true);
                kui::layout_push_rect(ui, area);
                ui_panel_area(ui);
                kui::layout_push_rect(ui, debug);
                ui_debug(ui);
            } else {
                kui::layout_push_rect(ui, panels);
                ui_panel_area(ui);
            }
            kui::pop_layout(ui);
            status_bar(ui, bar);
        }
        ui_input_overlays(ui);
        kui::end_window(ui);
    }
    floating_viewport(ui);
    open_requested_window(ui);
    node_parameter_windows(ui);
    if (preferences_window) preferences_window(ui);
    if (project_settings_window) project_settings_window(ui);
    ui_information_windows(ui);
    ui_palettes(ui);
    if (profiler_window) profiler_window(ui);
    ui_variation_window(ui);
    refuse_dropped_files_left_over(ui);
    const bool advance = handle_main_window_commands(ui);
    frame_end_graph_checks(current_project);
    kui::pop_color(ui);
    return advance;
}

}  // namespace main
