// The debug panel: live figures of the toolkit, the open project, the task pool, the
// simulator's shape operations, the undo history, the graph, the profiler and the file system,
// in collapsible sections whose open state is kept in "exe://.debug_ui".
#include "fumoraxy2/main_window/main_window.h"

#include "core/format.h"
#include "fumoraxy2/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/shell_services.h"
#include "fumoraxy2/simulator/context.h"
#include "kio/kio.h"
#include "kts/kts.h"
#include "kui/debug_panel/kui_debug_panel.h"
#include "kui/kprofiler/kprofiler.h"
#include "kui/renderer/kui_renderer.h"
#include "kui/string_conversion/kui_string_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace main {

namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;

namespace {

void row(kui::Context *ui, std::initializer_list<kui::Unit> widths, kui::Unit height) {
    const kui::Unit heights[] = {height};
    kui::layout_set_row(ui, std::span(widths.begin(), widths.size()), heights, true);
}

// A section header; the first 64 keep their open state in the panel's file, later ones start
// closed in every run.
bool section(kui::Context *ui, kui_debug_panel::Debug_State *state, std::string_view label) {
    kui::Header_States states;
    const i64 flag = state->next_flag++;
    const bool kept = flag < i64(kui_debug_panel::FLAG_COUNT);
    const u64 overflow_id = kui::get_id(ui, core::format("#debug_overflow_%d", flag));
    states.open[0] = kept ? state->flags[flag] : kui::get_state(ui, overflow_id, kui::Basic::of_bool(false)).b;
    const bool open = kui::collapsible_header(ui, &states, label);
    if (kept)
        state->flags[flag] = open;
    else
        kui::set_state(ui, overflow_id, kui::Basic::of_bool(open));
    return open;
}

template <usize N>
std::string floats_text(const std::array<f32, N> &values) {
    std::string out = "[";
    for (usize i = 0; i < N; i++) out += core::format(i ? ", %v" : "%v", values[i]);
    return out + "]";
}

template <class... Args>
void value_row(kui::Context *ui, std::string_view label, const char *format, const Args &...args) {
    debug_value_row(ui, label, core::format(format, args...));
}

void ui_section(kui::Context *ui, f64 last_time) {
    const f64 dt = ui->current_time - last_time;
    value_row(ui, "FPS", "%.1f fps (%.1f ms)", 1 / dt, dt * 1000);
    value_row(ui, "Current Frame", "%d", ui->current_frame);
    const u64 used = ui->arena.total_used;
    value_row(ui, "Arena Usage", "%d KiB (%.2f%%)", used / 1024, f32(f64(used) * 100 / 10485760.0));
    value_row(ui, "Window Count", "%d", ui->window_state.size());
    value_row(ui, "Panel Count", "%d", ui->panel_state.size());
    value_row(ui, "Basic State Count", "%d", ui->basic_state.size());
    value_row(ui, "Active Id", "%x", ui->active_id);
    value_row(ui, "Hover Id", "%x", ui->hover_id);
    value_row(ui, "Mouse Pressed", "%x", ui->io.mouse_pressed.bits);
    value_row(ui, "Mouse Down", "%x", ui->io.mouse_down.bits);
    value_row(ui, "Key Pressed", "%x %x", ui->io.key_pressed.words[1], ui->io.key_pressed.words[0]);
    value_row(ui, "Key Down", "%x %x", ui->io.key_down.words[1], ui->io.key_down.words[0]);
}

void project_section(kui::Context *ui, const Project *project) {
    if (!project) return;
    value_row(ui, "Dirty:", "%v", has_unsaved_changes(project));
    value_row(ui, "Current State Index:", "%v", project->undo.index);
    value_row(ui, "Clean State Index:", "%v", project->saved_change_count);
    value_row(ui, "Filename", "%v", project->path);
    value_row(ui, "Play Position", "%v", project->time);
    value_row(ui, "Loop Region", "%v, %v", project->settings.loop_region[0], project->settings.loop_region[1]);
}

void scheduler_section(kui::Context *ui) {
    const kts::Statistics stats = kts::statistics();
    row(ui, {kui::Unit(120), kui::Unit(0)}, kui::Unit(14));
    kui::label_with_leader(ui, "Threads");
    const u64 id = kui::get_id(ui, "#threads");
    f64 threads = kui::get_state(ui, id, kui::Basic::of_float(f64(std::max<usize>(1, stats.workers.size())))).f;
    (void)kui::number_slider(ui, "#threads", &threads, 1, 128, 1, kui_string_conversion::runtime_format_converter("%.0f", ""));
    kui::set_state(ui, id, kui::Basic::of_float(threads));
    value_row(ui, "Tasks", "%d", stats.queued);
    debug_separator(ui);
    for (usize i = 0; i < stats.workers.size(); i++)
        debug_value_row(ui, core::format("% 2d:", i),
                        core::format("%.1f%% (%s)", stats.workers[i].usage, stats.workers[i].idle ? "idle" : "running"));
    (void)kts::resize(i64(std::lround(threads)));
}

void simulation_section(kui::Context *ui, kui_debug_panel::Debug_State *state) {
    const fumoraxy_simulator::Context *sim = app.simulator;
    if (!sim) return;
    const fumoraxy_simulator::Simulation_Context &sc = sim->sim_ctx;
    value_row(ui, "Time:", "%v s", sc.simulation_time);
    value_row(ui, "Steps:", "%v", sc.steps);
    for (usize j = 0; j < sc.uniforms_distance_ops.size(); j++)
        value_row(ui, core::format("Op %d", j), "%v", sc.uniforms_distance_ops[j].type);
    for (usize j = 0; j < sc.uniforms_distance_ops_colliders.size(); j++)
        value_row(ui, core::format("Op %d", j), "%v", sc.uniforms_distance_ops_colliders[j].type);
    debug_separator(ui);
    bool print = false;
    debug_checkbox_row(ui, "print", &print);
    const std::pair<std::string_view, const std::vector<fumoraxy_simulator::Distance_Op> *> lists[] = {
        {"Emitter Ops", &sc.uniforms_distance_ops}, {"Collider Ops", &sc.uniforms_distance_ops_colliders}};
    for (const auto &[label, ops] : lists) {
        if (!section(ui, state, label)) continue;
        std::vector<i32> types;
        for (const fumoraxy_simulator::Distance_Op &op : *ops) types.push_back(op.type);
        const std::vector<Debug_Op_Row> rows = debug_op_rows(types);
        for (usize k = 0; k < rows.size(); k++) {
            debug_value_row(ui, core::format("Op %d (%d/%d)", k, rows[k].depth, rows[k].max_depth), rows[k].value);
            if (print) {
                const fumoraxy_simulator::Distance_Op &op = (*ops)[k];
                std::printf("%s\n", core::format("Op %d (%d/%d): %v %v %v %v", k, rows[k].depth, rows[k].max_depth, floats_text(op.pos),
                                                 floats_text(op.rot), op.type, floats_text(op.params))
                                        .c_str());
            }
        }
        if (print) std::fflush(stdout);
        value_row(ui, "Depth", "%v/%d", rows.empty() ? 0 : rows.back().depth, rows.empty() ? 0 : rows.back().max_depth);
    }
}

void undo_section(kui::Context *ui, const Project *project) {
    if (!project) return;
    const undo::Context &u = project->undo;
    value_row(ui, "Memory Usage", "%.3f KiB", f64(u.total_bytes) / 1024);
    value_row(ui, "Undo States", "%v", u.index);
    value_row(ui, "Redo States", "%v", i64(u.entries.size()) - u.index - 1);
    value_row(ui, "Total States", "%v", u.entries.size());
    value_row(ui, "Max States", "%v", u.max_entries + 1);
}

void graph_section(kui::Context *ui, const Project *project) {
    if (!project || !project->graph) return;
    const graph::Context *g = project->graph;
    usize links = 0;
    for (const graph::Node *node : g->nodes)
        for (const graph::Pin *pin : node->outputs) links += pin->links.size();
    value_row(ui, "Node Count", "%d", g->nodes.size());
    value_row(ui, "Link Count", "%d", links);
    value_row(ui, "Active Node", "%v", g->active_node_id);
}

void profiler_section(kui::Context *ui) {
    const u8 flags = kprofiler::flags();
    bool paused = flags & kprofiler::flag_paused, recording = flags & kprofiler::flag_recording;
    debug_checkbox_row(ui, "Paused", &paused);
    debug_checkbox_row(ui, "Event Recording", &recording);
    u8 toggle = 0;
    if (paused != bool(flags & kprofiler::flag_paused)) toggle |= kprofiler::flag_paused;
    if (recording != bool(flags & kprofiler::flag_recording)) toggle |= kprofiler::flag_recording;
    if (toggle) kprofiler::set_flags(kprofiler::flags() ^ toggle);
}

void filesystem_section(kui::Context *ui) {
    kio::Context *fs = kio::global_context();
    if (!fs) return;
    row(ui, {kui::Unit(0)}, kui::Unit(14));
    (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), "Dialog Providers",
                                 ui->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font, 0);
    i64 current = -1;
    const std::vector<std::string> providers = kio::dialog_providers(fs, &current);
    for (usize i = 0; i < providers.size(); i++) {
        if (i64(i) == current)
            kui::push_color(ui, kui::Color_Id::Text, ui->style.color(kui::Color_Id::Text_Highlight));
        debug_value_row(ui, {}, providers[i]);
        if (i64(i) == current) kui::pop_color(ui);
    }
    const std::vector<kio::Mount_Summary> mounts = kio::mounts(fs);
    for (usize i = 0; i < mounts.size(); i++) {
        if (i > 0) debug_separator(ui);
        const kio::Mount_Summary &m = mounts[i];
        value_row(ui, "Mount", "%s", m.name);
        value_row(ui, "Total Files", "%d", m.total_files);
        value_row(ui, "Opened Files", "%d", m.opened_files);
        value_row(ui, "Reads", "%s", format_bytes(m.rd_bytes));
        value_row(ui, "Writes", "%s", format_bytes(m.wr_bytes));
    }
}

}  // namespace

void debug_value_row(kui::Context *ui, std::string_view label, std::string_view value) {
    row(ui, {kui::Unit(180), kui::Unit(0)}, kui::Unit(14));
    kui::push_color(ui, kui::Color_Id::Text, ui->style.color(kui::Color_Id::Text_Dim));
    kui::label_with_leader(ui, label);
    kui::pop_color(ui);
    kui::Rect cell = kui::layout_take_rect(ui, true);
    const i32 pad = ui->style.size(kui::Size_Id::Padding_X);
    cell.x += pad;
    cell.w = std::max(0, cell.w - pad);
    (void)kui::draw_text_in_rect(ui, cell, value, ui->style.color(kui::Color_Id::Text), kui::Font_Id::Font, 0);
}

void debug_checkbox_row(kui::Context *ui, std::string_view label, bool *value) {
    row(ui, {kui::Unit(120), kui::Unit(0)}, kui::Unit(14));
    kui::push_color(ui, kui::Color_Id::Text, ui->style.color(kui::Color_Id::Text_Dim));
    kui::label_with_leader(ui, label);
    kui::pop_color(ui);
    const kui::Rect cell = kui::layout_take_rect(ui, true);
    const u64 id = kui::get_id(ui, label);
    if (kui::update_interaction(ui, id, cell, F::Hand_Cursor) & I::Left_Click) *value = !*value;
    const i32 one = std::max(1, i32(std::lround(ui->style.scale)));
    kui::draw_widget_icon(ui, id, {cell.x + one, cell.y, ui->style.size(kui::Size_Id::Checkbox_Size), cell.h},
                          *value ? "checkbox_true" : "checkbox_false", 0);
}

void debug_separator(kui::Context *ui) {
    row(ui, {kui::Unit(0)}, kui::Unit(14));
    const kui::Rect cell = kui::layout_take_rect(ui, true);
    const i32 divider = ui->style.size(kui::Size_Id::Divider);
    kui::draw_rect(ui, {cell.x, cell.y + (cell.h - divider) / 2, cell.w, divider}, ui->style.color(kui::Color_Id::Dimmer));
    row(ui, {kui::Unit(0)}, kui::Unit(14));
}

std::string format_bytes(u64 bytes) {
    constexpr std::string_view units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    // Exact decimal truncation: whole units, then the hundredths of the exact quotient, so
    // 2047 B is 1.99 KiB and never rounds up to 2.00.
    usize unit = 0;
    u64 divisor = 1;
    while (unit + 1 < std::size(units) && bytes / divisor >= 1024) {
        divisor *= 1024;
        unit++;
    }
    const u64 whole = bytes / divisor;
    const u64 hundredths = u64((static_cast<unsigned __int128>(bytes % divisor) * 100) / divisor);
    return core::format("%d.%02d %s", whole, hundredths, units[unit]);
}

f32 decode_max_key(i32 key, bool minimum) {
    u32 bits = u32(key >= 0 ? key ^ 0x7FFFFFFF : key);
    if (!minimum) bits ^= 0x80000000u;
    f32 value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::vector<Debug_Op_Row> debug_op_rows(std::span<const i32> types) {
    std::vector<Debug_Op_Row> rows;
    i64 depth = 0, max_depth = 0;
    for (const i32 t : types) {
        Debug_Op_Row r;
        if (t < 99) {
            depth += 1;
            max_depth = std::max(max_depth, depth);
            r.value = std::string(fumoraxy_simulator::enum_name(fumoraxy_simulator::Emit_Type(t)));
        } else if (t < 200) {
            r.value = std::string(fumoraxy_simulator::enum_name(fumoraxy_simulator::Modifier_Type(t - 100)));
        } else if (t < 300) {
            depth -= 1;
            max_depth = std::max(max_depth, depth);
            r.value = std::string(fumoraxy_simulator::enum_name(fumoraxy_simulator::Blend_Type(t - 200)));
        } else {
            r.value = core::format("%d", t);
        }
        if (r.value.empty()) r.value = core::format("%d", t);
        r.depth = depth;
        r.max_depth = max_depth;
        rows.push_back(std::move(r));
    }
    return rows;
}

void ui_debug(kui::Context *ui) {
    kui::push_size(ui, kui::Size_Id::Content_Padding_Y, kui::Unit(0));
    kui::begin_panel(ui, "#debug", F::Square);
    kui::pop_size(ui);
    kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Small));
    kui::push_font(ui, kui::Font_Id::Font_Bold, ui->style.font(kui::Font_Id::Font_Small_Bold));
    kui::push_size(ui, kui::Size_Id::Spacing_Y, kui::Unit(6));
    kui_debug_panel::Debug_State *state = kui_debug_panel::begin(ui, kio::global_context());
    const Project *project = current_project;

    if (section(ui, state, "UI")) ui_section(ui, state->last_time);
    if (section(ui, state, "Project")) project_section(ui, project);
    if (section(ui, state, "Scheduler")) scheduler_section(ui);
    if (section(ui, state, "Simulation")) simulation_section(ui, state);
    if (section(ui, state, "Undo/Redo")) undo_section(ui, project);
    if (section(ui, state, "Graph")) graph_section(ui, project);
    if (section(ui, state, "Profiler")) profiler_section(ui);
    if (section(ui, state, "Filesystem")) filesystem_section(ui);

    row(ui, {kui::Unit(0)}, kui::Unit(14));
    (void)kui::layout_take_rect(ui, true);
    (void)kui::layout_take_rect(ui, true);
    kui::pop_size(ui);
    kui::pop_font(ui);
    kui::pop_font(ui);
    kui::end_panel(ui);
    state->last_time = ui->current_time;
}

}  // namespace main
