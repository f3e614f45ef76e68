// The "Project Settings" window: the settings that travel with the open project's file. Every
// edit changes the open project in place; nothing is written until the project is saved.
#include "fumoraxy2/ui_project_settings/ui_project_settings.h"

#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/serialize/serialize.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/simulator/enums/enums.h"
#include "kam/image.h"
#include "kam/kam.h"
#include "kio/dialog.h"
#include "kio/kio.h"
#include "fumoraxy2/editors/parameters/parameter_editor.h"
#include "fumoraxy2/ui_preferences/ui_preferences.h"
#include "kui/text_edit.h"
#include "kui/thumbnail/kui_thumbnail.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>

namespace main {

namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;

// Shared by the General and Renderer sections. ui_project_settings empties it when the section
// changes, so a search typed in one does not hide rows in the other.
std::string project_settings_search_text;
// The tag being typed. It outlives the frame because general_section sizes the text box from it
// before drawing the box, and empties it once the tag is handed over.
std::string project_settings_new_tag_text;
// Null until something sets it; capture_row checks for that before calling. `row` is an index into
// render->rows.
void (*start_thumbnail_capture)(kui::Context *ui, nodes::Node_Render *render, i64 row) = nullptr;

namespace {

// The section drawn in the last frame the window was shown, kept to notice a switch.
i64 project_settings_last_section = 0;

// The order is a contract: an entry's index is the case ui_project_settings switches on, and
// indices 0 and 1 are the ones that get the search box. A new entry in the middle needs both
// adjusted.
constexpr kui::Tab_List_Item section_items[] = {
    {"General", "settings_general"}, {"Renderer", "settings_renderer"}, {"Notes", "settings_notes"},
    {"Thumbnail", "settings_thumbnail"}, {"Debug", "settings_notes"},
};

void row(kui::Context *ui, std::initializer_list<kui::Unit> widths, kui::Unit height) {
    const kui::Unit heights[] = {height};
    kui::layout_set_row(ui, std::span(widths.begin(), widths.size()), heights, true);
}

// The next cell becomes a layout of one row split into `columns` equal cells, for the widgets
// beside a row's label; end_split_cell closes it.
void begin_split_cell(kui::Context *ui, i32 columns) {
    // The cell is taken from the surrounding layout first, then gets a layout of its own. The
    // split works on a row, so one has to be set before layout_split_columns.
    const kui::Rect cell = kui::layout_take_rect(ui, true);
    const i32 zero[2] = {0, 0};
    kui::push_layout(ui, cell, zero);
    row(ui, {kui::Unit(0)}, kui::Unit(0));
    kui::layout_split_columns(ui, columns);
}

// Must pair with begin_split_cell. It pops a clip rectangle as well as the layout, where a plain
// push_layout in these functions is closed by pop_layout alone, so the two endings cannot be
// swapped.
void end_split_cell(kui::Context *ui) {
    kui::pop_clip_rect(ui);
    kui::pop_layout(ui);
}

// The built-in default project, read afresh; null (logged) when it cannot be read.
Project *load_default_project() {
    // The caller owns the result and frees it with delete_project. Without a command runtime the
    // default load options are used.
    Project *project = nullptr;
    const Project_Load_Options options = project_commands_runtime ? project_commands_runtime->load : Project_Load_Options{};
    if (load_project_from_bytes(builtin_default_project(), options, nullptr, &project) != serialize::Reader_Error::None)
        return nullptr;
    return project;
}

// The loader's registry comes first, so the open project and a freshly loaded default are handled
// with the same one. The graph's own is the fallback, and the result is null when there is
// neither.
graph::Registry *registry_of(const Project *project) {
    if (project_commands_runtime && project_commands_runtime->load.registry) return project_commands_runtime->load.registry;
    return project && project->graph ? project->graph->registry : nullptr;
}

// Loads a second project just for the comparison; it has to live until the graphs have been
// compared and is deleted at the end. The Favorites tab is brought up even when nothing differed.
void favorites_from_default(kui::Context *ui, Project *project) {
    Project *defaults = load_default_project();
    if (!defaults) return;
    (void)graph::favorite_all_changed_parameters(project->graph, defaults->graph, graph_copier(registry_of(project)));
    kui::perform_shortcut(ui, "switch-tab-to-favorites");
    delete_project(defaults);
}

// The text is complete and the default project freed before the dialog opens, so a cancelled
// dialog leaves nothing to clean up.
void export_changed_parameters(Project *project) {
    Project *defaults = load_default_project();
    if (!defaults) return;
    const std::string text = changed_parameters_csv(project, defaults);
    delete_project(defaults);
    const kio::File_Filter filters[] = {{"CSV Files", {"csv"}}};
    std::string path;
    // The conditions run left to right: no runtime or file context means no dialog, and a
    // cancelled dialog or an empty path means no write. A failed write ends up in the log, not in
    // a dialog.
    if (project_commands_runtime && project_commands_runtime->fs &&
        kio::save_file_dialog(project_commands_runtime->fs, "Save CSV File", {}, {}, filters, &path) && !path.empty())
        if (int error = 0; !kio::write_entire_file_replacing(project_commands_runtime->fs, path, text, &error))
            core::log_error("%v", kio::write_failure_text(path, error));
}

void general_section(kui::Context *ui, Project *project) {
    const std::string_view search = project_settings_search_text;
    row(ui, {kui::Unit(0)}, kui::Unit(0));
    // The splitter divides the row set just before it, so the two takes that follow must stay in
    // this order: the first yields the area for the rows, the second the strip at the bottom for
    // the version text.
    kui::splitter(ui, "#bottom", kui::scaled(ui, ui->style.size(kui::Size_Id::Height)), true, nullptr, true);
    const kui::Rect rows_rect = kui::layout_take_rect(ui, true);
    const kui::Rect bottom = kui::layout_take_rect(ui, true);
    const i32 zero[2] = {0, 0};
    kui::push_layout(ui, rows_rect, zero);
    row(ui, {kui::Unit(0), kui::Unit(240)}, kui::Unit(kui::Size_Id::Height));

    // As with the rows below, the widgets are drawn only when settings_row_label returns true. It
    // gets the search text, and drawing them regardless would put widgets into cells without their
    // label.
    if (settings_row_label(ui, "Tags", search, {})) {
        std::vector<std::string> labels;
        for (const std::string &tag : project->tags) labels.push_back("#" + tag);
        std::vector<std::string_view> texts(labels.begin(), labels.end());
        // The last text stands for the input box. "#new-tag" has 8 characters, so "#smoke" with 6
        // keeps the width of the hint, while an entry of 8 or more is measured itself and the box
        // grows with it.
        texts.push_back(project_settings_new_tag_text.size() >= 8 ? std::string_view(project_settings_new_tag_text) : "#new-tag");
        const kui::Rect cell = kui::layout_take_rect(ui, true);
        kui::push_layout(ui, cell, zero);
        kui::push_size(ui, kui::Size_Id::Spacing_X, kui::Unit(3));
        kui::push_size(ui, kui::Size_Id::Spacing_Y, kui::Unit(3));
        // Makes one cell per text, so the widgets drawn below must match `texts` in number and
        // order: one button per tag, then the text box.
        kui::layout_row_fit_texts(ui, texts, true, kui::measure_text("m", ui->style.font(kui::Font_Id::Font)));
        kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Bold));
        kui::push_color(ui, kui::Color_Id::Widget, ui->style.color(kui::Color_Id::Background4));
        // The click is only noted in the loop and applied after it, so labels and project->tags
        // keep matching indices while the buttons are drawn.
        i64 clicked = -1;
        for (usize i = 0; i < labels.size(); i++) {
            (void)kui::push_id(ui, core::format("#tag%d", i));
            if (kui::button(ui, labels[i], {}, F::Hand_Cursor) & I::Clicked) clicked = i64(i);
            kui::tooltip(ui, "Click to remove this tag");
            kui::pop_id(ui);
        }
        kui::pop_color(ui);
        kui::pop_font(ui);
        if (clicked >= 0) project_remove_tag(project, project->tags[usize(clicked)]);
        // The field is emptied even when project_add_tag_text drops the text because nothing is
        // left of it after normalizing.
        if (kui::textbox(ui, &project_settings_new_tag_text, "#new-tag") & I::Clicked) {
            project_add_tag_text(project, project_settings_new_tag_text);
            project_settings_new_tag_text.clear();
        }
        kui::pop_size(ui);
        kui::pop_size(ui);
        kui::pop_layout(ui);
        // Sets the label and widget columns again, since the tags' own layout lay in between.
        row(ui, {kui::Unit(0), kui::Unit(240)}, kui::Unit(kui::Size_Id::Height));
    }
    if (settings_row_label(ui, "Read-only", search,
                           "Saves a version of the project which cannot be overwritten by using \"Save\"")) {
        // The button stands left of the && so that it is drawn in every frame; without a command
        // runtime a click does nothing.
        if ((kui::button(ui, "Save Read-Only Copy", {}, F::Align_Center | F::Hand_Cursor) & I::Clicked) &&
            project_commands_runtime)
            (void)save_project_as(project_commands_runtime, true, false);
    }
    if (settings_row_label(ui, "Auto-Favorite Changed Parameters", search, {})) {
        begin_split_cell(ui, 3);
        const u64 square = F::Align_Center | F::Hand_Cursor | F::Square;
        if (kui::button(ui, "Default", {}, square) & I::Clicked) favorites_from_default(ui, project);
        kui::tooltip(ui, "Adds changes from the default project to the favorites");
        // An empty path means there is no file to compare with. The button is then disabled, and
        // the click is checked against the same flag.
        const bool never_saved = project->path.empty();
        if ((kui::button(ui, "Last Save", {}, square | (never_saved ? F::Disabled : 0)) & I::Clicked) && !never_saved &&
            project_commands_runtime) {
            favorite_parameters_changed_in_file(project_commands_runtime, project->path);
            kui::perform_shortcut(ui, "switch-tab-to-favorites");
        }
        kui::tooltip(ui, "Adds changes since the last time this project was saved to the favorites");
        std::string chosen;
        // The dialog opens only after a click, because && stops before it otherwise. Cancelling
        // leaves both the favorites and the current tab as they were.
        if ((kui::button(ui, "Load", {}, square) & I::Clicked) && project_commands_runtime &&
            open_project_file_dialog(project_commands_runtime, &chosen)) {
            favorite_parameters_changed_in_file(project_commands_runtime, chosen);
            kui::perform_shortcut(ui, "switch-tab-to-favorites");
        }
        kui::tooltip(ui, "Adds changes from the loaded project to the favorites");
        end_split_cell(ui);
    }
    if (settings_row_label(ui, "Export changed parameters to CSV", search, {}))
        if (kui::button(ui, "Export", {}, F::Align_Center | F::Hand_Cursor) & I::Clicked) export_changed_parameters(project);
    if (settings_row_label(ui, "Randomize All Seeds", search, "Sets all node \"Seed\" parameters to a random value"))
        if (kui::button(ui, "Randomize", {}, F::Align_Center | F::Hand_Cursor) & I::Clicked)
            randomize_all_seeds(project, core::thread_random_generator());
    kui::pop_layout(ui);

    // Without a recorded version the bottom strip stays reserved but blank, so the rows above do
    // not move.
    if (!project->file_version.empty()) {
        kui::push_layout(ui, bottom, zero);
        row(ui, {kui::Unit(0)}, kui::Unit(0));
        (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true),
                                     core::format("Last Saved By Version: %s", project->file_version),
                                     ui->style.color(kui::Color_Id::Dimmer), kui::Font_Id::Font, F::Align_Right);
        kui::pop_layout(ui);
    }
}

// Runs when the dialog is answered, which can be many frames after it opened. It therefore looks
// up current_project then instead of keeping a pointer from the drawing code; null is handled by
// the function it calls.
void reset_dialog_answered(void *, i64 button) { reset_project_settings_confirmed(current_project, button); }

// The widgets write straight into project->settings through references, so there is no apply step.
// The settings scroll in a panel, with the reset button on a strip of its own beneath it.
void renderer_section(kui::Context *ui, Project *project) {
    Project_Settings &s = project->settings;
    row(ui, {kui::Unit(0)}, kui::Unit(0));
    kui::splitter(ui, "#reset_row", kui::scaled(ui, ui->style.size(kui::Size_Id::Height)), true, nullptr, true);
    const kui::Rect panel = kui::layout_take_rect(ui, true);
    const kui::Rect bottom = kui::layout_take_rect(ui, true);
    // The paddings and the background are meant for begin_panel alone and are popped right after
    // it, before any content is drawn.
    kui::push_size(ui, kui::Size_Id::Content_Padding_X, kui::Unit(kui::Size_Id::Padding_X));
    kui::push_size(ui, kui::Size_Id::Content_Padding_Y, kui::Unit(kui::Size_Id::Padding_Y));
    kui::push_color(ui, kui::Color_Id::Background, ui->style.color(kui::Color_Id::Background3));
    kui::layout_push_rect(ui, panel);
    kui::begin_panel(ui, "#renderer_settings", 0);
    kui::pop_color(ui);
    kui::pop_size(ui);
    kui::pop_size(ui);
    // Unlike settings_row_label in the General section, the row helpers used here take no search
    // argument. The text is put into this shared variable before the first of them runs.
    settings_row_search_text = project_settings_search_text;
    kui::push_color(ui, kui::Color_Id::Treenode_Background, ui->style.color(kui::Color_Id::Background));
    // Each opened section calls this first, because it starts with a layout of its own that has no
    // columns yet. The matching pop_layout and pop_id stay inside the if: a collapsed section has
    // nothing to pop.
    const auto columns = [&] { row(ui, {kui::Unit(0), kui::Unit(200)}, kui::Unit(kui::Size_Id::Height)); };
    if (kui::begin_collapsing_section(ui, "Export Quality", {}, true)) {
        columns();
        Render_Quality_Settings &q = s.export_quality;
        lighting_quality_row(ui, &q.lighting_quality);
        raymarch_quality_rows(ui, &q);
        kui::label_with_leader(ui, "SDF antialiasing");
        // The entries come from the enum's own table, so a value added there appears here without
        // a change to this code.
        std::vector<std::string_view> names;
        for (const auto &v : fumoraxy_simulator::enum_info<SDF_Aa_Mode>().values) names.push_back(v.name);
        (void)kui::dropdown_enum(ui, "#SDF_aa", &q.SDF_aa, names);
        kui::pop_layout(ui);
        kui::pop_id(ui);
    }
    if (kui::begin_collapsing_section(ui, "Advanced", {}, true)) {
        columns();
        preferences_checkbox_row(ui, "View upscale", &s.view_upscale);
        preferences_checkbox_row(ui, "OG front/back", &s.accelerator);
        preferences_checkbox_row(ui, "MIP", &s.mip_accelerator);
        kui::pop_layout(ui);
        kui::pop_id(ui);
    }
    if (kui::begin_collapsing_section(ui, "Simulation Visualization", {}, true)) {
        columns();
        preferences_checkbox_row(ui, "Show bounding box", &s.show_bbox);
        preferences_checkbox_row(ui, "Show shapes", &s.show_shapes);
        preferences_checkbox_row(ui, "Show backplates", &s.show_backplates);
        preferences_checkbox_row(ui, "Show simulation", &s.show_simulation);
        preferences_checkbox_row(ui, "Show masking", &s.show_masking);
        kui::pop_layout(ui);
        kui::pop_id(ui);
    }
    kui::pop_color(ui);
    kui::end_panel(ui);

    const i32 zero[2] = {0, 0};
    kui::push_layout(ui, bottom, zero);
    // The inset is a second layout on top of the bottom one, hence the two pop_layout calls at the
    // end.
    kui::push_layout_inset(ui, kui::Unit(kui::Size_Id::Padding_X), kui::Unit(0));
    // The flexible first column is taken and left empty, which pushes the 140 wide button to the
    // right edge.
    row(ui, {kui::Unit(0), kui::Unit(140)}, kui::Unit(0));
    (void)kui::layout_take_rect(ui, true);
    // The click only asks. The reset itself happens in reset_dialog_answered, where button 0 is
    // "Confirm", the first in the list; reordering the buttons would change which one resets.
    if (kui::button(ui, "Reset To Defaults", "reset", F::Align_Center | F::Hand_Cursor) & I::Clicked)
        show_dialog({.title = "Reset To Default",
                     .heading = "Are you sure you want to reset the project settings to default?",
                     .message = "Any changes you made to the project settings will be replaced with the default settings.",
                     .buttons = {"Confirm", "Cancel"},
                     .callback = reset_dialog_answered});
    kui::pop_layout(ui);
    kui::pop_layout(ui);
}

void notes_section(kui::Context *ui, Project *project) {
    // Rows, inset by the paddings: the notes take the rest above a bottom row of the size Height.
    row(ui, {kui::Unit(0)}, kui::Unit(0));
    kui::Rect cell = kui::layout_take_rect(ui, true);
    const i32 px = ui->style.size(kui::Size_Id::Padding_X), py = ui->style.size(kui::Size_Id::Padding_Y);
    // With a 400 x 300 cell at (0, 0), paddings 8 and 6, Height 24 and Spacing_Y 4, the inset is
    // 384 x 288 at (8, 6). The text then covers y 6 to 266 and the bottom row 270 to 294. The max
    // calls keep a very small window from producing negative sizes.
    cell = {cell.x + px, cell.y + py, std::max(0, cell.w - 2 * px), std::max(0, cell.h - 2 * py)};
    const i32 bar = ui->style.size(kui::Size_Id::Height), gap = ui->style.size(kui::Size_Id::Spacing_Y);
    const kui::Rect text{cell.x, cell.y, cell.w, std::max(0, cell.h - bar - gap)};
    const kui::Rect bottom{cell.x, cell.y + cell.h - bar, cell.w, bar};
    // The monospaced font and the darker field are for the notes text only; both are popped before
    // the row with the checkbox.
    kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Mono));
    kui::push_color(ui, kui::Color_Id::Widget, ui->style.color(kui::Color_Id::Background3));
    kui::layout_push_rect(ui, text);
    (void)kui::textbox(ui, &project->settings.notes_text, "Project Notes...", F::Multiline);
    kui::pop_color(ui);
    kui::pop_font(ui);
    const i32 zero[2] = {0, 0};
    kui::push_layout(ui, bottom, zero);
    // Three columns: the checkbox, a flexible gap that is taken but left empty, and the button at
    // the right edge.
    row(ui, {kui::Unit(120), kui::Unit(0), kui::Unit(105)}, kui::Unit(0));
    (void)kui::checkbox(ui, "Show on open", &project->settings.show_notes_on_open);
    kui::tooltip(ui, "Toggles whether the Project Notes window is displayed when this project is opened");
    (void)kui::layout_take_rect(ui, true);
    // Only leaves a request by window name; the notes window is not opened from here.
    if (kui::button(ui, "Show Window", {}, F::Align_Center | F::Hand_Cursor) & I::Clicked) app.window_open_request = "Project Notes";
    kui::tooltip(ui, "Opens the Project Notes window");
    kui::pop_layout(ui);
}

// Like reset_dialog_answered, it acts on the project open at the time of the answer. Button 0 is
// "Clear".
void clear_thumbnail_answered(void *, i64 button) { clear_project_thumbnail_confirmed(current_project, button); }

// The picture of the project's thumbnail, decoded once per image (the record keeps its bytes
// while it lives; a new or cleared thumbnail replaces it).
struct Preview_Picture {
    // Owned by this record: picture_of disposes it before taking another.
    kui_thumbnail::Thumbnail *picture = nullptr;
    // Together with `size` this identifies the JPEG the picture was made from. It is only
    // compared, never read through, so it may outlast the bytes it points at.
    const u8 *data = nullptr;
    usize size = 0;
};
Preview_Picture preview_picture;

// Returns null both without a thumbnail and while the picture is not Ready yet, so the caller
// needs a placeholder for either. The pointer stays owned by preview_picture and must not be kept
// across calls.
const kui_thumbnail::Thumbnail *picture_of(const Project_Thumbnail *thumb) {
    const u8 *data = thumb ? thumb->jpeg.data() : nullptr;
    const usize size = thumb ? thumb->jpeg.size() : 0;
    // A null thumbnail gives the key (null, 0), which drops the previous picture once and then
    // matches. If the thumbnail context has no ui yet, the record stays empty, the key keeps
    // differing and the load is tried again on the next call. Once a load was started its key is
    // stored, so it is not repeated each frame.
    if (data != preview_picture.data || size != preview_picture.size) {
        kui_thumbnail::dispose(preview_picture.picture);
        preview_picture = {};
        if (size > 0 && kui_thumbnail::context.ui)
            preview_picture = {kui_thumbnail::load_thumbnail_custom(&kui_thumbnail::context, thumb->jpeg, std::nullopt), data, size};
    }
    const kui_thumbnail::Thumbnail *t = preview_picture.picture;
    return t && (t->flags & kui_thumbnail::Ready) ? t : nullptr;
}

// Edits an integer within lo to hi. `changed` is only ever set to true, never cleared, so several
// fields can share one flag; the caller must start it at false.
i64 int_field(kui::Context *ui, std::string_view label, const char *unit, i64 value, i64 lo, i64 hi, bool *changed) {
    kui::i128 v = value;
    const kui::i128 min = lo, max = hi;
    // The grid's fields show their unit after the value ("4 columns").
    if (kui::number_textbox_raw_int(ui, label, &v, &min, &max, format_integer_value, parse_integer_value,
                                    const_cast<char *>(unit), 0) &
        I::Changed)
        *changed = true;
    // The clamp applies even when nothing was edited, so a stored value outside the range comes
    // back corrected. It also brings the 128-bit value back into i64 range before the cast.
    return i64(std::clamp<kui::i128>(v, lo, hi));
}

// The Render nodes a thumbnail can be captured from: enabled, exporting a flipbook, with a row.
std::vector<nodes::Node_Render *> capture_nodes(Project *project) {
    // The pointers belong to the graph and the list is rebuilt on each call, so nothing here
    // outlives a deleted node. Leaving out nodes without rows guarantees the row dropdown in
    // capture_row at least one entry.
    std::vector<nodes::Node_Render *> all, usable;
    graph::get_all_enabled_nodes(project->graph, &all);
    for (nodes::Node_Render *node : all)
        if (node->export_mode == nodes::Export_Image_Mode::Flipbook && !node->rows.empty()) usable.push_back(node);
    return usable;
}

// A dropdown whose chosen index lives in the toolkit's state under its label, clamped to the list.
i64 state_dropdown(kui::Context *ui, std::string_view label, std::span<const std::string> names) {
    // The choice is stored under an id derived from the label, so two dropdowns with the same
    // label in the same id scope would share it.
    const u64 id = kui::hash_label(kui::get_id(ui, label), "#chosen");
    const i64 most = i64(names.size()) - 1;
    // The list may have shrunk since the index was stored: with 4 stored and 3 names left, the
    // result is 2. The inner max keeps the upper bound at 0 for an empty list, as std::clamp needs
    // ordered bounds; the caller must not index an empty list with that 0.
    i64 index = std::clamp<i64>(kui::get_state(ui, id).i, 0, std::max<i64>(most, 0));
    std::vector<std::string_view> views(names.begin(), names.end());
    (void)kui::dropdown(ui, label, &index, views);
    index = std::clamp<i64>(index, 0, std::max<i64>(most, 0));
    kui::set_state(ui, id, kui::Basic::of_int(index));
    return index;
}

void capture_row(kui::Context *ui, Project *project) {
    const std::vector<nodes::Node_Render *> nodes_list = capture_nodes(project);
    // Besides showing the hint, this return is what makes indexing nodes_list below valid. The
    // hint sets a full-width row, so the caller has to set its columns again afterwards.
    if (nodes_list.empty()) {
        row(ui, {kui::Unit(0)}, kui::Unit(kui::Size_Id::Height));
        kui::label_wrapped(ui,
                           "There are no Render nodes that can be used to capture a thumbnail. Make sure there is a Render "
                           "node with at least one mapping and Export Mode set to Flipbook.",
                           kui::Font_Id::Font);
        return;
    }
    kui::label_with_leader(ui, "Capture");
    begin_split_cell(ui, 3);
    std::vector<std::string> node_names;
    // A node without a label of its own is listed under the label of its type. Equal names do no
    // harm, because the dropdown works by index.
    for (nodes::Node_Render *node : nodes_list)
        node_names.push_back(node->node.label.empty() ? std::string(node->node.info->label) : std::string(node->node.label));
    nodes::Node_Render *chosen = nodes_list[usize(state_dropdown(ui, "Render Nodes", node_names))];
    std::vector<std::string> row_names;
    for (const auto &r : chosen->rows) row_names.push_back(r->dst.name.empty() ? "Unnamed" : r->dst.name);
    // The row choice is kept once, not per node. After choosing row index 3 on one node, switching
    // to a node with 2 rows gives index 1 through the clamp.
    const i64 chosen_row = state_dropdown(ui, "Render Rows", row_names);
    if ((kui::button(ui, "Capture", {}, F::Align_Center | F::Hand_Cursor) & I::Clicked) && start_thumbnail_capture)
        start_thumbnail_capture(ui, chosen, chosen_row);
    end_split_cell(ui);
}

void thumbnail_section(kui::Context *ui, Project *project) {
    row(ui, {kui::Unit(0)}, kui::Unit(0));
    kui::push_color(ui, kui::Color_Id::Background, ui->style.color(kui::Color_Id::Background3));
    kui::begin_panel(ui, "#thumbnail_settings", 0);
    kui::pop_color(ui);
    row(ui, {kui::Unit(0), kui::Unit(260)}, kui::Unit(kui::Size_Id::Height));
    // A reference into the project, so the fields below change the thumbnail directly; it becomes
    // part of the file with the next save.
    std::optional<Project_Thumbnail> &thumb = project->thumbnail;
    kui::label_with_leader(ui, "Preview");
    const kui::Rect cell = kui::layout_take_rect(ui, true);
    const kui_thumbnail::Thumbnail *picture = picture_of(thumb ? &*thumb : nullptr);
    // Falls back to a square box as long as there is no finished picture. The size is in unscaled
    // units and is multiplied by the interface scale just below.
    const std::array<i32, 2> box = thumb && picture ? thumbnail_preview_size(thumb->columns, thumb->rows, picture->width, picture->height)
                                                    : std::array<i32, 2>{128, 128};
    const kui::Rect preview{cell.x, cell.y, kui::scaled(ui, box[0]), kui::scaled(ui, box[1])};
    if (thumb && picture) {
        // The box holds its place in the row, so the rows below start under it.
        kui::layout_push_rect(ui, preview);
        (void)kui::layout_take_rect(ui, true);
        // A copy of the picture's record takes the project's grid, frame count and rate. Edits
        // therefore show at once without decoding again, and the cached record stays as it was
        // loaded.
        kui_thumbnail::Thumbnail shown = *picture;
        shown.columns = thumb->columns, shown.rows = thumb->rows, shown.frame_count = thumb->frame_count;
        shown.frames_per_second = thumb->frames_per_second;
        // Only the Flipbook bit follows the project; the other flags, Ready among them, are
        // carried over.
        shown.flags = u16(thumb->flipbook ? shown.flags | kui_thumbnail::Flipbook : shown.flags & ~kui_thumbnail::Flipbook);
        kui::push_clip_rect(ui, preview, true, 0);
        kui_thumbnail::draw(ui, shown, preview, 0);
        kui::pop_clip_rect(ui);
        const i32 side = std::max(1, i32(std::lround(16 * ui->style.scale)));
        // Places the delete button by hand, one spacing to the right of the preview and level with
        // its top. Its side is 16 units scaled, for example 24 pixels at a scale of 1.5, and at
        // least 1.
        kui::layout_push_rect(ui, {preview.x + preview.w + ui->style.size(kui::Size_Id::Spacing_X), preview.y, side, side});
        if (kui::button(ui, "###delete", "delete", F::Hand_Cursor | F::No_Background) & I::Clicked)
            show_dialog({.title = "Clear Thumbnail",
                         .heading = "Clear Thumbnail",
                         .message = "Are you sure you want to clear the thumbnail?",
                         .icon = "popup_warning",
                         .buttons = {"Clear", "Dismiss"},
                         .callback = clear_thumbnail_answered});
        // Must directly follow the button, since last_id refers to the widget drawn last.
        if (ui->hover_id == ui->last_id) kui::tooltip(ui, "Clear Thumbnail", {}, true);
    } else {
        // The placeholder is a disabled button with a transparent background, used for its centred
        // text, with an outline around it. It also appears while an existing thumbnail is still
        // being decoded.
        kui::layout_push_rect(ui, preview);
        kui::push_color(ui, kui::Color_Id::Widget, kui::Color{0, 0, 0, 0});
        (void)kui::button(ui, "No Thumbnail", {}, F::Align_Center | F::Disabled);
        kui::pop_color(ui);
        kui::draw_rect_outline(ui, preview, ui->style.color(kui::Color_Id::Dimmer));
    }
    // The preview's row has grown to the box: the rows below start under it.
    row(ui, {kui::Unit(0)}, kui::Unit(kui::Size_Id::Height));
    if (thumb) kui::label_wrapped(ui, "Note: The project needs to be saved to commit the current thumbnail.", kui::Font_Id::Font);
    row(ui, {kui::Unit(0), kui::Unit(260)}, kui::Unit(kui::Size_Id::Height));
    capture_row(ui, project);
    // Set again because capture_row leaves a single-column row behind when it has no node to
    // offer.
    row(ui, {kui::Unit(0), kui::Unit(260)}, kui::Unit(kui::Size_Id::Height));
    kui::label_with_leader(ui, "Import File");
    // The click only starts the read. ui_project_settings collects the result in a later frame, so
    // the thumbnail does not change here.
    if (kui::button(ui, "Import", {}, F::Align_Center | F::Hand_Cursor) & I::Clicked) {
        const kio::File_Filter filters[] = {{"PNG Files", {"png"}}};
        std::string path;
        if (project_commands_runtime && ui->renderer.kam_ctx &&
            kio::open_file_dialog(project_commands_runtime->fs, "Open Thumbnail", ".", {}, filters, &path) && !path.empty())
            begin_thumbnail_import(ui->renderer.kam_ctx, path);
    }
    row(ui, {kui::Unit(0), kui::Unit(260)}, kui::Unit(kui::Size_Id::Height));
    if (thumb) {
        kui::label_with_leader(ui, "Columns / Rows");
        begin_split_cell(ui, 2);
        // One flag for both fields: editing either one resets the frame count to the full grid.
        bool edited = false;
        const i64 columns = int_field(ui, "Columns", "columns", thumb->columns, 1, 256, &edited);
        const i64 rows = int_field(ui, "Rows", "rows", thumb->rows, 1, 256, &edited);
        end_split_cell(ui);
        // Runs in every frame, not just after an edit; without one it merely holds the stored
        // values within their limits.
        set_thumbnail_grid(&*thumb, columns, rows, edited);
        row(ui, {kui::Unit(0), kui::Unit(180), kui::Unit(80)}, kui::Unit(kui::Size_Id::Height));
        // Computed after the grid was updated, so the limit already matches the new columns and
        // rows. At 256 x 256 it reaches 65536.
        const i64 most = i64(thumb->columns) * i64(thumb->rows);
        // A grid of one cell has nothing to count or play, so the frame count and frame rate are
        // hidden.
        if (most >= 2) {
            kui::label_with_leader(ui, "Frame Count");
            // int_field needs a flag to write to, but the count is stored either way, so it is not
            // looked at.
            bool count_edited = false;
            thumb->frame_count = u32(int_field(ui, "Frame Count", "frames", thumb->frame_count, 1, most, &count_edited));
            (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), core::format("(max: %d)", most),
                                         ui->style.color(kui::Color_Id::Dimmer), kui::Font_Id::Font, 0);
            row(ui, {kui::Unit(0), kui::Unit(260)}, kui::Unit(kui::Size_Id::Height));
            kui::label_with_leader(ui, "Frame Rate");
            (void)kui::number_slider(ui, "Frame Rate", &thumb->frames_per_second, 1, 60, 1,
                                     kui_string_conversion::runtime_format_converter("%.0f", "fps"));
        }
    }
    kui::end_panel(ui);
}

// The upper half edits the recipe, the lower half lists what the parser makes of it. The listing
// is parsed anew in each frame and so follows the typing.
void debug_section(kui::Context *ui, Project *project) {
    row(ui, {kui::Unit(0)}, kui::Unit(0));
    kui::splitter(ui, "#textbox_split", 0.5, false, nullptr, true);
    const kui::Rect upper = kui::layout_take_rect(ui, true);
    const kui::Rect lower = kui::layout_take_rect(ui, true);
    kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Mono));
    kui::push_color(ui, kui::Color_Id::Widget, ui->style.color(kui::Color_Id::Background3));
    kui::layout_push_rect(ui, upper);
    (void)kui::textbox(ui, &project->settings.projection_recipe, "Projection Recipe...", F::Multiline);
    kui::pop_color(ui);
    kui::pop_font(ui);
    kui::layout_push_rect(ui, lower);
    kui::begin_panel(ui, "labels", 0);
    row(ui, {kui::Unit(0)}, kui::Unit(14));
    for (const std::string &line : projection_recipe_lines(project->settings.projection_recipe))
        (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), line, ui->style.color(kui::Color_Id::Text),
                                     kui::Font_Id::Font, 0);
    kui::end_panel(ui);
}

}  // namespace

void project_add_tag_text(Project *project, std::string_view text) {
    const std::string tag = normalize_tag(text);
    // An empty tag would show as a lone "#" that nothing could find.
    if (tag.empty()) return;
    // Removing the tag first avoids duplicates and moves a repeated tag to the end: adding "a" to
    // a, b, c gives b, c, a.
    project_remove_tag(project, tag);
    project->tags.push_back(tag);
}

// One line per changed parameter: node label, tab, parameter label. The result is empty when
// nothing changed and also when the comparison fails, so the caller cannot tell these apart.
std::string changed_parameters_csv(Project *project, Project *defaults) {
    std::vector<graph::Parameter_Ref> changed;
    if (graph::get_all_changed_parameters(project->graph, defaults->graph, graph_copier(registry_of(project)), &changed) !=
        graph::Error::None)
        return {};
    std::string out;
    for (const graph::Parameter_Ref &ref : changed) {
        graph::Node *node = ref.node;
        // A changed parameter is known by its index, while tabs list names. Each tab's names are
        // therefore looked up in the node's name map until one leads to that index, and the first
        // such tab wins. If no tab lists the parameter, the line is still written, with the tab
        // left empty.
        std::string tab_of;
        bool found = false;
        for (const std::string &tab : graph::get_node_tabs(node, true)) {
            std::vector<std::string> names;
            // A node type may come without a parameter callback; its tabs then count as empty.
            if (node->vtable && node->vtable->get_parameters) node->vtable->get_parameters(node, tab, &names);
            for (const std::string &name : names) {
                const auto it = node->info->parameter_name_map.find(name);
                if (it != node->info->parameter_name_map.end() && it->second == ref.param_idx) {
                    found = true;
                    break;
                }
            }
            // The inner break leaves only the loop over names; this check carries the match out of
            // the loop over tabs.
            if (found) {
                tab_of = tab;
                break;
            }
        }
        out += core::format("%s, %s, %s\n", node->info->label, tab_of,
                            parameter_editor::get_parameter_label(node, ref.param_idx));
    }
    return out;
}

// Goes by the entries in each node's parameter_randomization, not by parameter names, and covers
// disabled nodes too. The result of each call is ignored, so one that fails does not stop the
// rest.
void randomize_all_seeds(Project *project, core::Random_Generator *rng) {
    for (graph::Node *node : project->graph->nodes)
        for (const auto &[index, ranges] : node->parameter_randomization)
            (void)graph::randomize_parameter(node, index, -1, rng);
}

// Button 0 is the first one in the dialog, "Confirm". Any other answer, or no open project,
// changes nothing.
void reset_project_settings_confirmed(Project *project, i64 button) {
    if (button != 0 || !project) return;
    // Replaces the whole record, which also holds the notes text, "Show on open" and the
    // projection recipe, not just what the Renderer section shows. Tags and thumbnail are stored
    // outside it and stay.
    project->settings = Project_Settings{};
}

// Button 0 is "Clear". The decoded preview is not touched here; picture_of drops it when it next
// finds no thumbnail.
void clear_project_thumbnail_confirmed(Project *project, i64 button) {
    if (button != 0 || !project) return;
    project->thumbnail.reset();
}

// Fits one frame, not the whole sheet, into a 128 x 128 box with its proportions kept. Sizes below
// 1 give the full square, which also keeps the divisions away from zero.
std::array<i32, 2> thumbnail_preview_size(i64 columns, i64 rows, i64 width, i64 height) {
    if (columns < 1 || rows < 1 || width < 1 || height < 1) return {128, 128};
    // One frame's aspect: the sheet's width per column over its height per row.
    const f64 aspect = (f64(width) / f64(columns)) / (f64(height) / f64(rows));
    // An extreme shape would truncate to 0: at an aspect of 0.001, 128 * 0.001 is 0.128. The max
    // keeps the box at least one unit wide, and the next line does the same for its height.
    if (aspect < 1) return {std::max(1, i32(128 * aspect)), 128};
    if (aspect > 1) return {128, std::max(1, i32(128 / aspect))};
    return {128, 128};
}

// Keeps columns and rows within 1 to 256 and the frame count within 1 to their product. A 4 x 4
// grid with 10 frames keeps its 10 while nothing is edited; editing it to 4 x 3 sets 12.
void set_thumbnail_grid(Project_Thumbnail *thumb, i64 columns, i64 rows, bool edited) {
    thumb->columns = u32(std::clamp<i64>(columns, 1, 256));
    thumb->rows = u32(std::clamp<i64>(rows, 1, 256));
    if (edited) thumb->frame_count = thumb->columns * thumb->rows;
    // Needed without an edit as well, since a stored count may not fit the stored grid.
    thumb->frame_count = std::clamp<u32>(thumb->frame_count, 1, thumb->columns * thumb->rows);
}

// The JPEG writer needs a stream, so the picture is written to a file held in memory and read back
// from there. An empty result means that some step failed.
std::vector<u8> encode_thumbnail_jpeg(kio::Context *fs, kam::Context *assets, std::span<u8> rgba, i32 w, i32 h) {
    std::vector<u8> bytes;
    kam::Image *image = kam::image_new("");
    if (!image) return bytes;
    std::string path;
    kio::Stream *stream = nullptr;
    // BORROW makes the image use the caller's pixels in place, so `rgba` must stay alive until
    // image_free. The && order matters for the cleanup: the file is linked before it is opened,
    // and each later step runs only if the one before succeeded.
    if (kam::image_add_layer(image, "main", kam::Image_Format::RGBA_UNORM8, u32(w), u32(h), rgba, kam::Pixel_Mode::BORROW) &&
        kio::link_memory_file(fs, {}, false, &path) &&
        kio::stream_open_file(fs, path, kio::Stream_Flag::READ | kio::Stream_Flag::WRITE, std::nullopt, &stream)) {
        if (kam::image_write_jpg(assets, stream, image, 0)) {
            // Writing leaves the position at the end of the data; reading has to begin at the
            // start again.
            kio::stream_reset(stream);
            // A partly read file is discarded, so that non-empty bytes mean a complete JPEG.
            if (!kio::stream_read_all(stream, &bytes)) bytes.clear();
        }
        kio::stream_close(stream);
    }
    // Depends on the path rather than on the stream, so the file is also removed when it was
    // linked but could not be opened.
    if (!path.empty()) (void)kio::remove(fs, path);
    kam::image_free(image);
    return bytes;
}

namespace {

// The first layer's pixels as RGBA8; false for pixels of no colour kind (integers) or none.
bool layer_rgba8(const kam::Image_Layer &layer, std::vector<u8> *out) {
    const kam::Image_Format_Info &info = kam::image_format_info(layer.format);
    const u64 n = u64(layer.width) * layer.height;
    const u32 channels = info.channels;
    if (n == 0 || channels < 1 || channels > 4) return false;
    // Filling with 255 first makes pixels without an alpha channel opaque.
    out->assign(usize(n) * 4, 255);
    // Maps channel c of pixel i to its place in RGBA. One channel of 200 becomes (200, 200, 200,
    // 255), and two channels 200 and 50 become (200, 200, 200, 50). Three or four channels go to
    // their own positions.
    const auto put = [&](u64 i, u32 c, u8 v) {
        u8 *p = out->data() + i * 4;
        if (channels <= 2 && c == 0) p[0] = p[1] = p[2] = v;  // grey, with alpha second
        else if (channels <= 2) p[3] = v;
        else p[c] = v;
    };
    switch (info.component) {
    case kam::Component_Type::UNORM8:
        for (u64 i = 0; i < n; ++i)
            for (u32 c = 0; c < channels; ++c) put(i, c, layer.pixels[usize(i * channels + c)]);
        return true;
    case kam::Component_Type::UNORM16:
        for (u64 i = 0; i < n; ++i)
            for (u32 c = 0; c < channels; ++c) {
                u16 v;
                // The pixels are a byte buffer with no promised alignment for u16, so the value is
                // copied out instead of read through a cast pointer.
                std::memcpy(&v, layer.pixels.data() + (i * channels + c) * 2, 2);
                // Keeps the high byte: 0xABCD becomes 0xAB and 65535 becomes 255.
                put(i, c, u8(v >> 8));
            }
        return true;
    default: break;
    }
    // Floating-point pixels go through the display curve first.
    kam::Image_Layer copy;
    // The conversion changes the layer in place, so it works on a copy and leaves the caller's
    // image alone.
    if (!kam::image_layer_init(&copy, "copy", layer.format, layer.width, layer.height, layer.pixels, kam::Pixel_Mode::COPY))
        return false;
    // Calls itself once more with the converted copy. Checking for UNORM8 first is what ends the
    // recursion, because that case returns from the switch above. The copy is released whether or
    // not this succeeds.
    const bool ok = kam::image_layer_to_unorm8(&copy) && kam::image_format_info(copy.format).component == kam::Component_Type::UNORM8 &&
                    layer_rgba8(copy, out);
    kam::image_layer_fini(&copy);
    return ok;
}

struct Thumbnail_Import {
    // Null when no import is under way. Owned here until finish_thumbnail_import or
    // cancel_thumbnail_import disposes it, or a new import replaces it.
    kam::Resource *read = nullptr;
    // Kept for the failure message, as the result arrives frames after the path was chosen.
    std::string path;
};
Thumbnail_Import thumbnail_import;

}  // namespace

// Either replaces the thumbnail completely or returns false with *error set and the old thumbnail
// still in place. Only the image's first layer is used.
bool set_project_thumbnail_from_image(kio::Context *fs, kam::Context *assets, Project *project, const kam::Image *image,
                                      std::string *error) {
    std::vector<u8> rgba;
    const kam::Image_Layer *layer = image && !image->layers.empty() ? image->layers[0] : nullptr;
    if (!layer || !layer_rgba8(*layer, &rgba)) {
        *error = "The file holds no picture that a thumbnail can show.";
        return false;
    }
    std::vector<u8> jpeg = encode_thumbnail_jpeg(fs, assets, rgba, i32(layer->width), i32(layer->height));
    if (jpeg.empty()) {
        *error = "The picture could not be encoded for the project file.";
        return false;
    }
    Project_Thumbnail thumb{.jpeg = std::move(jpeg), .user_chosen = true};
    std::vector<nodes::Node_Render *> renders;
    graph::get_all_enabled_nodes(project->graph, &renders);
    // The image itself does not say how it is divided, so the grid is taken from the first enabled
    // Render node, with every cell counted as a frame. Without such a node the record's default
    // grid stays.
    if (!renders.empty()) {
        const nodes::Node_Render *first = renders.front();
        // Clamped while still floating point, because converting a value outside the range of u32
        // would be undefined.
        thumb.columns = u32(std::clamp<f64>(first->sizes.flipbook_col_row[0].value, 1, 256));
        thumb.rows = u32(std::clamp<f64>(first->sizes.flipbook_col_row[1].value, 1, 256));
        thumb.frame_count = thumb.columns * thumb.rows;
        thumb.flipbook = true;
    }
    project->thumbnail = std::move(thumb);
    return true;
}

// Only one import exists at a time: starting another discards the earlier one along with its
// result, without a message.
void begin_thumbnail_import(kam::Context *assets, std::string_view path) {
    kam::dispose(thumbnail_import.read);
    thumbnail_import.path = std::string(path);
    // The readers choose by content and keep the image's own layout.
    thumbnail_import.read = kam::read_file(assets, path, kam::Model_Kind::IMAGE, {}, 2);
}

// True means an import was brought to an end, whether it succeeded or failed; false means there
// was none or it is still pending. With `wait` the call blocks until the read is done, without it
// a pending read is left for a later call.
bool finish_thumbnail_import(kio::Context *fs, kam::Context *assets, Project *project, bool wait) {
    kam::Resource *read = thumbnail_import.read;
    if (!read) return false;
    if (!wait) {
        const kam::Future *future = kam::resource_future(read);
        if (future && kts::atomic_load(&future->status) == kam::Status::PENDING) return false;
    }
    const kam::Status status = kam::resource_wait_status(read);
    const auto *image = status == kam::Status::COMPLETED ? kam::resource_image(read) : nullptr;
    std::string error;
    // Picks one of four outcomes: failed with a reason, failed without one, image applied, or,
    // with no project open, image dropped silently. The reason is formatted into `error` here,
    // before the resource it came from is disposed.
    if (const std::string_view reason = kam::resource_failure_reason(read); !image && !reason.empty())
        error = core::format("The file could not be read as an image: %s.", reason);
    else if (!image)
        error = "The file could not be read as an image.";
    else if (project) (void)set_project_thumbnail_from_image(fs, assets, project, image, &error);
    // The image was obtained from this resource, so it can go only after the thumbnail has been
    // made. Clearing the pointer keeps the next frame from finishing the same import again.
    kam::dispose(read);
    thumbnail_import.read = nullptr;
    if (!error.empty()) {
        core::log_warning("Thumbnail import of %s: %s", thumbnail_import.path, error);
        show_dialog({.title = "Import Failed",
                     .heading = "The thumbnail could not be imported",
                     .message = core::format("%s\n%s", thumbnail_import.path, error),
                     .icon = "popup_warning",
                     .buttons = {"OK"}});
    }
    return true;
}

// False as soon as the read is done, even if finish_thumbnail_import has not collected the result
// yet.
bool thumbnail_import_running() {
    const kam::Future *future = thumbnail_import.read ? kam::resource_future(thumbnail_import.read) : nullptr;
    return future && kts::atomic_load(&future->status) == kam::Status::PENDING;
}

// Drops the import without a dialog or a log line and leaves the project's thumbnail alone.
// Clearing the pointer makes later finish calls return false.
void cancel_thumbnail_import() {
    kam::dispose(thumbnail_import.read);
    thumbnail_import.read = nullptr;
}

// One "Projection" heading for each projection the parser returns, followed by an indented line
// for each of its steps in order.
std::vector<std::string> projection_recipe_lines(std::string_view recipe) {
    std::vector<std::string> lines;
    for (const std::vector<fumoraxy_simulator::Multigrid_Node> &projection : parse_projection_iterations(recipe)) {
        lines.emplace_back("Projection");
        for (const fumoraxy_simulator::Multigrid_Node &step : projection) lines.push_back(core::format("   {level = %d, type = %s, iterations = %d, weight = %v}", step.level,
                                         fumoraxy_simulator::enum_name(step.type), step.iterations, step.weight));
    }
    return lines;
}

void ui_project_settings(kui::Context *ui) {
    Project *project = current_project;
    // Comes before begin_window and outside its if, so an import also completes after the window
    // was closed. Passing false for `wait` keeps a slow read from holding up the frame.
    if (project_commands_runtime && ui->renderer.kam_ctx)
        (void)finish_thumbnail_import(project_commands_runtime->fs, ui->renderer.kam_ctx, project, false);
    const Ui_Zone zone("UI: Project Settings");
    // The initial size follows the interface scale: 960 x 750 at 1.5.
    const i32 w = i32(std::lround(640 * ui->style.scale)), h = i32(std::lround(500 * ui->style.scale));
    if (kui::begin_window(ui, "Project Settings", {0, 0, w, h}, F::No_Create | F::No_Scroll_X | F::No_Scroll_Y)) {
        kui::Rect right;
        const i64 section = settings_section_list(ui, section_items, &right);
        // Limited to the two sections that filter their rows by the search text.
        if (section == 0 || section == 1) kui::title_search_box(ui, &project_settings_search_text);
        // Compares with the section of the previous frame, so it must run before
        // project_settings_last_section is updated below, and before the section is drawn, which
        // would otherwise be filtered by the old text for one frame.
        if (section != project_settings_last_section) project_settings_search_text.clear();
        kui::push_color(ui, kui::Color_Id::Background, ui->style.color(kui::Color_Id::Background2));
        kui::layout_push_rect(ui, right);
        kui::begin_panel(ui, "#panel", F::No_Scroll_X | F::No_Scroll_Y);
        kui::pop_color(ui);
        // Without an open project the section list and an empty panel are still drawn.
        if (project) switch (section) {
                case 0: general_section(ui, project); break;
                case 1: renderer_section(ui, project); break;
                case 2: notes_section(ui, project); break;
                case 3: thumbnail_section(ui, project); break;
                case 4: debug_section(ui, project); break;
                default: break;
            }
        kui::end_panel(ui);
        // Updated only while the window is shown, so closing and reopening it on the same section
        // keeps the search text.
        project_settings_last_section = section;
        kui::end_window(ui);
    }
}

}  // namespace main
