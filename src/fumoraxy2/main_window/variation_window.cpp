// The "Export Variations" window: the variation run's settings, its checks and its start.
#include "fumoraxy2/main_window/main_window.h"

#include "core/format.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "graph/graph.h"
#include "fumoraxy2/editors/palette/palette_editor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace main {

namespace ve = variation_exporter;
namespace F = kui::Widget_Flags;

namespace {

std::string format_count(kui::i128 v, void *) { return core::format("%v ", i64(v)); }
// Reverses format_count, whose text ends in a space: "12 " is cut to "12" and gives 12. On failure
// *v keeps its value.
bool parse_count(std::string_view text, void *, kui::i128 *v) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    i64 n = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Empty text and numbers beyond 64 bits set ec. For "12a" the parse stops at the "a", short of
    // the end, and is refused too.
    if (ec != std::errc() || p != text.data() + text.size()) return false;
    *v = n;
    return true;
}

void row(kui::Context *ui, std::initializer_list<kui::Unit> widths, kui::Unit height) {
    const kui::Unit heights[] = {height};
    kui::layout_set_row(ui, std::span(widths.begin(), widths.size()), heights, true);
}

// An empty row: its cell is taken and left undrawn.
void gap(kui::Context *ui, i32 pixels) {
    row(ui, {kui::Unit(0)}, kui::Unit(pixels));
    (void)kui::layout_take_rect(ui, true);
}

std::vector<kui::Text_Template> path_templates() {
    const std::string path = current_project ? current_project->path : std::string();
    // Stays "." for a path without a slash, which includes having no project. "/work/a.prj" gives
    // "/work".
    std::string dir = ".";
    if (const usize slash = path.find_last_of('/'); slash != std::string::npos) dir = path.substr(0, slash);
    return {
        {"$(project)", {}, get_project_short_name(path)},
        {"$(projectdir)", {}, dir},
        {"$(date)", {}, format_current_date("-")},
        {"$(variation)", {}, "1, 2, 3, 4"},
    };
}

void nodes_panel(kui::Context *ui, ve::Config *config) {
    // A null graph is allowed here and leaves the list empty.
    graph::Context *g = ve::state.host.get_graph ? ve::state.host.get_graph(&ve::state) : nullptr;
    row(ui, {kui::Unit(0)}, kui::Unit(200));
    const kui::Rect cell = kui::layout_take_rect(ui, false);
    kui::layout_push_rect(ui, cell);
    kui::push_size(ui, kui::Size_Id::Content_Padding_X, kui::Unit(8));
    kui::push_size(ui, kui::Size_Id::Content_Padding_Y, kui::Unit(-0));
    kui::push_size(ui, kui::Size_Id::Spacing_Y, kui::Unit(-0));
    kui::begin_panel(ui, "#nodes_to_export", 0);
    int n = 0;
    // The conditional yields a vector by value, so the loop walks a copy of the node list.
    for (graph::Node *node : g ? g->nodes : std::vector<graph::Node *>{}) {
        if (!node->info || !node->info->exporter) continue;
        row(ui, {kui::Unit(0)}, kui::Unit(26));
        // n counts only the rows shown, so the stripes alternate evenly even where nodes without
        // an exporter were skipped.
        if (n++ % 2 == 0) kui::fill_cell(ui, kui::Color_Id::Background2);
        auto &ex = config->excluded_nodes;
        const auto it = std::find(ex.begin(), ex.end(), node->id);
        bool ticked = it == ex.end();
        // The node id keeps two checkboxes apart when their nodes have the same display name.
        kui::push_id_raw(ui, kui::get_id_int(ui, i64(node->id)));
        if (kui::checkbox(ui, palette_editor::node_display_name(node), &ticked) & kui::Interaction::Changed) {
            // The checkbox has already flipped ticked. If it is true now, the id was found in the
            // list above, so the search cannot return end(), which erase would not accept.
            if (ticked)
                ex.erase(std::find(ex.begin(), ex.end(), node->id));
            else
                ve::exclude_node(config, node->id);
        }
        kui::pop_id(ui);
    }
    kui::end_panel(ui);
    // Three pops for the three sizes pushed before the panel.
    kui::pop_size(ui);
    kui::pop_size(ui);
    kui::pop_size(ui);
    // Drawn after the panel, so the border lies over the row fills. This is why the cell was kept.
    kui::draw_rect_rounded_outline(ui, cell, ui->style.color(kui::Color_Id::Divider),
                                   ui->style.size(kui::Size_Id::Corner_Radius), kui_renderer::all_corners);
}

}  // namespace

// Returns the first problem found, or an empty string when the run may start. The copy settings
// count only while copies are switched on, and without a get_output_path hook the first node's
// path is empty and fails the last check.
std::string variation_validation_message(ve::State *state) {
    const ve::Config &c = state->config;
    const std::vector<graph::Node *> nodes = ve::get_nodes_to_export(state);
    if (nodes.empty()) return "No export nodes selected";
    if (c.save_project_copies && c.project_copy_directory.empty()) return "No directory set for project copies";
    if (c.save_project_copies && c.project_copy_filename.empty()) return "No filename set for project copies";
    for (graph::Node *node : nodes) {
        const std::string path = state->host.get_output_path ? state->host.get_output_path(state, node) : std::string();
        // The closing parenthesis is left out of the search, so a longer form that begins with
        // "$(variation" passes as well.
        if (path.find("$(variation") == std::string::npos)
            return core::format("\"%s\" node missing $(variation) variable in filename / directory",
                                palette_editor::node_display_name(node));
    }
    return {};
}

void ui_variation_window(kui::Context *ui) {
    // end_window is called only when begin_window returned true.
    if (!kui::begin_window(ui, "Export Variations", {}, F::Auto_Size | F::No_Create)) return;
    ve::Config &c = ve::state.config;
    row(ui, {kui::Unit(650)}, kui::Unit(0));
    kui::push_layout_inset(ui, kui::Unit(0), kui::Unit(0));
    const auto three = [&](kui::Unit h) { row(ui, {kui::Unit(190), kui::Unit(230), kui::Unit(66)}, h); };

    three(kui::Unit(kui::Size_Id::Height));
    kui::label_with_leader(ui, "Number of variations");
    // The box edits a 128-bit copy, and the configuration is written only when the box reports a
    // change.
    kui::i128 count = c.total_variations;
    // The box clamps to both bounds: the count is at least one and fits the stored integer.
    const kui::i128 lo = 1, hi = std::numeric_limits<i64>::max();
    if (kui::number_textbox_raw_int(ui, "#variation_count", &count, &lo, &hi, format_count, parse_count, nullptr, 0) &
        kui::Interaction::Changed)
        c.total_variations = i64(count);
    const kui::Rect steps = kui::layout_take_rect(ui, true);
    // The right half takes the odd pixel: a cell 67 wide splits into 33 and 34, with no gap
    // between the buttons.
    kui::layout_push_rect(ui, {steps.x + steps.w / 2, steps.y, steps.w - steps.w / 2, steps.h});
    kui::layout_push_rect(ui, {steps.x, steps.y, steps.w / 2, steps.h});
    // Disabled at 1, so the button cannot take the count below the box's lower bound.
    if (kui::button(ui, "###fewer_variations", "step_minus", c.total_variations <= 1 ? F::Disabled : 0) &
        kui::Interaction::Clicked)
        c.total_variations -= 1;
    if (kui::button(ui, "###more_variations", "step_plus") & kui::Interaction::Clicked) c.total_variations += 1;

    three(kui::Unit(kui::Size_Id::Height));
    kui::label_with_leader(ui, "Randomize first variation");
    (void)kui::checkbox(ui, "###randomize_first", &c.randomize_first);
    (void)kui::layout_take_rect(ui, true);
    gap(ui, 10);

    three(kui::Unit(kui::Size_Id::Height));
    kui::label_with_leader(ui, "Save project copies");
    (void)kui::checkbox(ui, "###save_project_copies", &c.save_project_copies);
    (void)kui::layout_take_rect(ui, true);
    // Switching copies off hides these rows but keeps the directory and filename for the next
    // time.
    if (c.save_project_copies) {
        const std::vector<kui::Text_Template> templates = path_templates();
        row(ui, {kui::Unit(0)}, kui::Unit(kui::Size_Id::Height));
        kui::label_with_leader(ui, "Directory");
        row(ui, {kui::Unit(0)}, kui::Unit(kui::Size_Id::Height));
        kui::textbox_with_templates(ui, &c.project_copy_directory, "", templates);
        three(kui::Unit(kui::Size_Id::Height));
        (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), "Filename",
                                     ui->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font, F::Align_Right);
        kui::textbox_with_templates(ui, &c.project_copy_filename, "", templates);
        // The extension has its own outlined cell because it is not part of the filename being
        // edited.
        const kui::Rect ext = kui::layout_take_rect(ui, true);
        (void)kui::draw_text_in_rect(ui, ext, core::format(".%s", ve::state.project_extension),
                                     ui->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font, 0);
        kui::draw_rect_outline(ui, ext, ui->style.color(kui::Color_Id::Dimmer));
    }
    gap(ui, 10);

    row(ui, {kui::Unit(0)}, kui::Unit(kui::Size_Id::Height));
    kui::label_with_leader(ui, "Nodes to export");
    nodes_panel(ui, &c);
    gap(ui, 40);

    // Computed after all the widgets, so an edit made in this frame already decides the message
    // and the button below.
    const std::string message = variation_validation_message(&ve::state);
    row(ui, {kui::Unit(0), kui::Unit(68), kui::Unit(119)}, kui::Unit(30));
    // The first cell is taken even without a message; otherwise Cancel would move into its column.
    if (!message.empty())
        kui::label(ui, message, "attention_color");
    else
        (void)kui::layout_take_rect(ui, true);
    // Fetched while the window is still the current one, as it is needed after end_window.
    kui::Window *w = kui::current_window(ui);
    bool close = kui::button(ui, "Cancel", {}, F::No_Background) & kui::Interaction::Clicked;
    kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Bold));
    kui::push_color(ui, kui::Color_Id::Widget, ui->style.color(kui::Color_Id::Accent));
    // start runs only on a click, and if it returns false the window stays open with its settings.
    if ((kui::button(ui, "Export Variations", {}, message.empty() ? 0 : F::Disabled) & kui::Interaction::Clicked) &&
        ve::start(&ve::state))
        close = true;
    kui::pop_color(ui);
    kui::pop_font(ui);
    kui::pop_layout(ui);
    kui::end_window(ui);
    // Closed last, so the layout, style and window calls of this frame are all paired first.
    if (close) w->open = false;
}

}  // namespace main
