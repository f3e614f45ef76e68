// The debug panel: live figures of the toolkit, its fonts, the open project, the task pool, the
// simulator's shape operations and a statistics pass over its grid, the undo history, the
// graph, the profiler and the file system, in collapsible sections whose open state is kept in
// "exe://.debug_ui".
#include "fumoraxy2/main_window/main_window.h"

#include "core/format.h"
#include "fumoraxy2/nodes/graph_error.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/shell/shell_services.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/simulator_render_diagnostics.h"
#include "gl/gl.h"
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

// Starts a row with the given column widths and one height. Both spans refer to temporary storage
// that does not outlive the call.
void row(kui::Context *ui, std::initializer_list<kui::Unit> widths, kui::Unit height) {
    const kui::Unit heights[] = {height};
    kui::layout_set_row(ui, std::span(widths.begin(), widths.size()), heights, true);
}

// The open-state slots of the fixed sections. They keep their slot whatever is drawn before
// them, so closing "Simulation" (which hides its operation sections) or adding an emitter never
// moves another section's state; the operation sections take the slots after these, in order.
enum Fixed_Section : i64 { UI, Fonts, Project_Rows, Scheduler, Simulation, Stats, Undo, Graph, Profiler, Filesystem, FIXED_COUNT };

// A section header on a slot; the first 64 slots keep their open state in the panel's file,
// later ones start closed in every run.
bool section_at(kui::Context *ui, kui_debug_panel::Debug_State *state, i64 flag, std::string_view label) {
    kui::Header_States states;
    // Decides where the open state lives: in the flags of the panel's state, or in the toolkit's
    // per-id state, whose default of false makes a section start closed.
    const bool kept = flag < i64(kui_debug_panel::FLAG_COUNT);
    const u64 overflow_id = kui::get_id(ui, core::format("#debug_overflow_%d", flag));
    states.open[0] = kept ? state->flags[flag] : kui::get_state(ui, overflow_id, kui::Basic::of_bool(false)).b;
    // The header receives the stored state and returns the one after this frame's input, which is
    // written back to the place it was read from.
    const bool open = kui::collapsible_header(ui, &states, label);
    if (kept)
        state->flags[flag] = open;
    else
        kui::set_state(ui, overflow_id, kui::Basic::of_bool(open));
    return open;
}

bool section(kui::Context *ui, kui_debug_panel::Debug_State *state, Fixed_Section which, std::string_view label) {
    return section_at(ui, state, which, label);
}

// The next operation section's header.
bool op_section(kui::Context *ui, kui_debug_panel::Debug_State *state, std::string_view label) {
    // The counter moves on for every header drawn, whether open or closed, so opening one section
    // does not shift the next. With ten fixed slots, two emitters and a collider take slots 10, 11
    // and 12, provided that next_flag starts each frame at 0.
    return section_at(ui, state, FIXED_COUNT + state->next_flag++, label);
}

// Joins the values with commas inside brackets, and gives "[]" for an empty array.
template <usize N>
std::string floats_text(const std::array<f32, N> &values) {
    std::string out = "[";
    for (usize i = 0; i < N; i++) out += core::format(i ? ", %v" : "%v", values[i]);
    return out + "]";
}

// Formats the value and draws the row. Text that is already complete goes straight to
// debug_value_row instead, where a percent sign has no special meaning.
template <class... Args>
void value_row(kui::Context *ui, std::string_view label, const char *format, const Args &...args) {
    debug_value_row(ui, label, core::format(format, args...));
}

void ui_section(kui::Context *ui, f64 last_time) {
    // The time since the panel was last drawn, because ui_debug stores last_time at its end. A gap
    // of 0.02 s shows as 50.0 fps (20.0 ms), and the first frame after the panel was hidden
    // measures the whole time it was away.
    const f64 dt = ui->current_time - last_time;
    value_row(ui, "FPS", "%.1f fps (%.1f ms)", 1 / dt, dt * 1000);
    value_row(ui, "Current Frame", "%d", ui->current_frame);
    const u64 used = ui->arena.total_used;
    // The percentage is taken against 10485760 bytes, which is 10 MiB, so 1 MiB in use reads as
    // 1024 KiB (10.00%).
    value_row(ui, "Arena Usage", "%d KiB (%.2f%%)", used / 1024, f32(f64(used) * 100 / 10485760.0));
    value_row(ui, "Window Count", "%d", ui->window_state.size());
    value_row(ui, "Panel Count", "%d", ui->panel_state.size());
    value_row(ui, "Basic State Count", "%d", ui->basic_state.size());
    value_row(ui, "Active Id", "%x", ui->active_id);
    value_row(ui, "Hover Id", "%x", ui->hover_id);
    value_row(ui, "Mouse Pressed", "%x", ui->io.mouse_pressed.bits);
    value_row(ui, "Mouse Down", "%x", ui->io.mouse_down.bits);
    // The word with the higher index is printed first, so the pair reads from high bits to low.
    value_row(ui, "Key Pressed", "%x %x", ui->io.key_pressed.words[1], ui->io.key_pressed.words[0]);
    value_row(ui, "Key Down", "%x %x", ui->io.key_down.words[1], ui->io.key_down.words[0]);
}

void fonts_section(kui::Context *ui) {
    const kui_renderer::Font *font = ui->style.font(kui::Font_Id::Font);
    // The atlases are reached through whichever font currently fills the regular slot. Without a
    // font or its library the section stays empty.
    if (!font || !font->library) return;
    const kui_renderer::Font_Library &library = *font->library;
    u64 bytes = 0;
    for (const kui_renderer::Font_Atlas *atlas : library.atlases) bytes += atlas->bitmap.data.size();
    value_row(ui, "Fonts", "%d", library.fonts.size());
    value_row(ui, "Atlases", "%d", library.atlases.size());
    value_row(ui, "Atlas Memory", "%.3f MiB", f64(bytes) / 1048576.0);
    value_row(ui, "Atlas Usage", "%.3f %%", font_atlas_usage(library));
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
    // A snapshot from before the resize at the end of this function, so the workers listed are
    // those that existed before a change made with the slider in this frame.
    const kts::Statistics stats = kts::statistics();
    row(ui, {kui::Unit(120), kui::Unit(0)}, kui::Unit(14));
    kui::label_with_leader(ui, "Threads");
    const u64 id = kui::get_id(ui, "#threads");
    // The worker count is just the slider's first value, raised to at least 1. Once the state has
    // been stored, the stored number is what the slider shows and what the pool is resized to
    // whenever this section is drawn.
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

// The nodes of the Simulation node's input that are of type T, through pass-through pins.
template <class T>
std::vector<graph::Node *> linked_nodes(nodes::Node_Simulation *sim, std::string_view input) {
    std::vector<graph::Node *> out;
    // An input with this label may be missing, in which case the list is empty. Otherwise each
    // link is followed to the pins it finally resolves to, and those whose parent is another type
    // of node are dropped.
    graph::Input_Pin *pin = nodes::find_input_pin_by_label(&sim->node, input);
    if (!pin) return out;
    std::vector<graph::Pin *> resolved;
    for (graph::Pin *linked : pin->links) graph::collect_resolved_pins(&resolved, linked);
    for (graph::Pin *p : resolved)
        if (p->parent && graph::node_is<T>(p->parent)) out.push_back(p->parent);
    return out;
}

// The rows of one operation range of `ops` (clamped to the list), and with `print` the same
// lines with each operation's data on the standard output.
void op_range_rows(kui::Context *ui, const std::vector<fumoraxy_simulator::Distance_Op> &ops, i64 start, i64 count, bool print) {
    // Both ends are held inside the list. With 5 operations, a start of 3 and a count of 4 give
    // the range 3 to 5, which is two rows. A negative count, or a start past the end, gives none.
    const i64 first = std::clamp<i64>(start, 0, i64(ops.size()));
    const i64 end = std::clamp<i64>(first + std::max<i64>(count, 0), first, i64(ops.size()));
    std::vector<i32> types;
    for (i64 k = first; k < end; k++) types.push_back(ops[usize(k)].type);
    // Depths are worked out over this range alone, so they start from 0 here whatever comes
    // earlier in the list.
    const std::vector<Debug_Op_Row> rows = debug_op_rows(types);
    for (usize k = 0; k < rows.size(); k++) {
        debug_value_row(ui, core::format("Op %d (%d/%d)", k, rows[k].depth, rows[k].max_depth), rows[k].value);
        if (print) {
            // Rows are numbered from the start of the range, so the offset has to be added back to
            // reach the operation itself.
            const fumoraxy_simulator::Distance_Op &op = ops[usize(first) + k];
            std::printf("%s\n", core::format("Op %d (%d/%d): %v %v %v %v", k, rows[k].depth, rows[k].max_depth, floats_text(op.pos),
                                             floats_text(op.rot), op.type, floats_text(op.params))
                                    .c_str());
        }
    }
    // Standard output may be buffered, for example when it goes to a pipe. Flushing makes the
    // lines appear at once.
    if (print) std::fflush(stdout);
    // The depth after the last operation, then the deepest point reached. A range that blends its
    // shapes down to one result ends at 1, and an empty range shows 0/0.
    value_row(ui, "Depth", "%v/%d", rows.empty() ? 0 : rows.back().depth, rows.empty() ? 0 : rows.back().max_depth);
}

// The offset is in bytes and the span in 4-byte words: 852 covers words 213 to 252 and 1012 covers
// words 253 to 292, so the two blocks of 40 bins lie next to each other.
void debug_histogram_pair_of(kui::Context *ui, std::span<const u32> words, usize byte_offset) {
    debug_histogram_pair(ui, words.subspan(byte_offset / 4, 40));
}

// The statistics pass over the grid and, with a Simulation node, its figures.
void stats_section(kui::Context *ui, fumoraxy_simulator::Context *sim, const nodes::Node_Simulation *node) {
    namespace fs = fumoraxy_simulator;
    // Without a GL context (a headless toolkit) there is nothing to measure.
    if (!gl::api.DispatchCompute || !gl::api.GetNamedBufferSubData) return;
    fs::Simulation_Context &sc = sim->sim_ctx;
    // The buffer is created the first time the section is drawn and its id is kept in the
    // simulation context for later frames. It is allocated at its full size and filled with zeros.
    if (sc.ssbo_stats == 0) {
        std::vector<u32> zeros(fs::debug_stats_word_count, 0);
        gl::api.CreateBuffers(1, &sc.ssbo_stats);
        gl::api.NamedBufferData(sc.ssbo_stats, GLsizeiptr(zeros.size() * 4), zeros.data(), GL_STATIC_DRAW);
    }
    {
        // The inner scope ends this zone before the read-back below opens its own, so the two are
        // measured apart.
        const fs::Gpu_Section zone("Debug Stats");
        // The reference in the return type matters, since a deduced type would copy the swap
        // chain.
        const auto chain = [sim](fs::Texture_Name name) -> const fs::Texture_Swap_Chain & { return sim->textures[usize(name)]; };
        fs::do_debug_stats(sim, chain(fs::Texture_Name::Advection), chain(fs::Texture_Name::Velocity),
                           chain(fs::Texture_Name::Collision0), sc.ssbo_stats);
    }
    // The pass has run by now, but its sums can't be turned into means without the node, which
    // holds the voxel counts.
    if (!node) return;
    const fs::Gpu_Section zone("Get Debug Stats");
    std::array<u32, fs::debug_stats_word_count> words{};
    // Reads back what was dispatched just above, so the CPU may have to wait for the GPU to
    // finish. That cost is paid only while the section is open.
    gl::api.GetNamedBufferSubData(sc.ssbo_stats, 0, GLsizeiptr(words.size() * 4), words.data());
    // Stays all zeros when the simulator has no bounds buffer.
    std::array<u32, 14> bounds{};
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, sc.ssbo_bounds_reduction);
    if (sc.ssbo_bounds_reduction != 0)
        gl::api.GetNamedBufferSubData(sc.ssbo_bounds_reduction, 0, GLsizeiptr(bounds.size() * 4), bounds.data());
    f64 voxels = 1;
    // The voxel count is the product of the axes, each cut to a whole number: 128 by 128 by 128
    // gives 2097152, the divisor for the means.
    for (const graph::Integer &n : node->num_voxels) voxels *= std::trunc(f64(n.value));
    for (const std::string &line : debug_stats_lines(words, bounds, voxels)) kui::label_wrapped(ui, line, kui::Font_Id::Font);
    debug_histogram_pair_of(ui, words, 1012);
    debug_histogram_pair_of(ui, words, 852);
}

void simulation_section(kui::Context *ui, kui_debug_panel::Debug_State *state, const Project *project) {
    fumoraxy_simulator::Context *sim = app.simulator;
    // Leaves before the Stats header too, so without a simulator the whole section is empty.
    if (!sim) return;
    const fumoraxy_simulator::Simulation_Context &sc = sim->sim_ctx;
    value_row(ui, "Time:", "%v s", sc.simulation_time);
    value_row(ui, "Steps:", "%v", sc.steps);
    // May be null. The time, the steps and the Stats section are still shown then, but the rows
    // about emitters, colliders and operations are not.
    nodes::Node_Simulation *node =
        project && project->graph ? graph::find_unique_node<nodes::Node_Simulation>(project->graph) : nullptr;
    if (node) {
        const std::vector<graph::Node *> emitters = linked_nodes<nodes::Node_Emitter>(node, "Emitters");
        const std::vector<graph::Node *> colliders = linked_nodes<nodes::Node_Collider>(node, "Colliders");
        // Sets the depth computed from the node graph beside the maximum held by the simulator, so
        // that the two can be compared. Colliders are compared with a maximum of their own.
        for (usize j = 0; j < emitters.size(); j++)
            value_row(ui, core::format("Stack Depth Emitter %d", j), "%v (%d)", nodes::get_shape_node_stack_depth(emitters[j]),
                      sc.uniforms_distance_ops_max_depth);
        for (usize j = 0; j < colliders.size(); j++)
            value_row(ui, core::format("Stack Depth Collider %d", j), "%v (%d)", nodes::get_shape_node_stack_depth(colliders[j]),
                      sc.uniforms_distance_ops_colliders_max_depth);
        debug_separator(ui);
        for (usize j = 0; j < sc.uniforms_distance_ops.size(); j++)
            value_row(ui, core::format("Op %d", j), "%v", sc.uniforms_distance_ops[j].type);
        for (usize j = 0; j < sc.uniforms_distance_ops_colliders.size(); j++)
            value_row(ui, core::format("Op %d", j), "%v", sc.uniforms_distance_ops_colliders[j].type);
        debug_separator(ui);
        // Starts false in each frame, so the checkbox works as a button: a click makes it true for
        // that one frame, and the operation sections that are open print their lines once.
        bool print = false;
        debug_checkbox_row(ui, "print", &print);
        // The simulator keeps eight emitter and eight collider records; nodes past those have
        // no section, as the simulator leaves them out.
        const usize emitter_sections = std::min<usize>(emitters.size(), fumoraxy_simulator::max_advect_emitters);
        for (usize j = 0; j < emitter_sections; j++) {
            const fumoraxy_simulator::Uniforms_Advect_Emitter &r = sc.advection_uniforms_limited.emitter[j];
            if (op_section(ui, state, core::format("Emitter %d", j)))
                op_range_rows(ui, sc.uniforms_distance_ops, r.start_shapes, r.num_shapes, print);
        }
        const usize collider_sections = std::min<usize>(colliders.size(), fumoraxy_simulator::max_colliders);
        for (usize j = 0; j < collider_sections; j++) {
            const fumoraxy_simulator::Uniforms_Advect_Collider &r = sc.collision_uniforms.collider[j];
            // Colliders index their own operation list. Emitters and forces both index the other
            // one, so passing the wrong list here would show unrelated operations.
            if (op_section(ui, state, core::format("Collider %d", j)))
                op_range_rows(ui, sc.uniforms_distance_ops_colliders, r.start_shapes, r.num_shapes, print);
        }
        // Driven by the simulator's own list of forces rather than by linked nodes, so no limit is
        // needed.
        for (usize j = 0; j < sc.uniforms_forces.size(); j++) {
            const fumoraxy_simulator::Force &f = sc.uniforms_forces[j];
            if (op_section(ui, state, core::format("Force %d", j)))
                op_range_rows(ui, sc.uniforms_distance_ops, f.start_shapes, f.num_shapes, print);
        }
    }
    // Drawn within the body of Simulation, so it is visible only while that section is open,
    // although its open state has a fixed slot.
    if (section(ui, state, Stats, "Stats")) stats_section(ui, sim, node);
}

void undo_section(kui::Context *ui, const Project *project) {
    if (!project) return;
    const undo::Context &u = project->undo;
    value_row(ui, "Memory Usage", "%.3f KiB", f64(u.total_bytes) / 1024);
    value_row(ui, "Undo States", "%v", u.index);
    // The entry at the index is the current state and counts as neither undo nor redo: with 5
    // entries and index 3 there are 3 undo states and 1 redo state. The size is cast first to keep
    // the subtraction signed.
    value_row(ui, "Redo States", "%v", i64(u.entries.size()) - u.index - 1);
    value_row(ui, "Total States", "%v", u.entries.size());
    value_row(ui, "Max States", "%v", u.max_entries + 1);
}

void graph_section(kui::Context *ui, const Project *project) {
    if (!project || !project->graph) return;
    const graph::Context *g = project->graph;
    usize links = 0;
    // Links are listed on input pins as well, as linked_nodes shows. Counting from the outputs
    // alone takes each link once.
    for (const graph::Node *node : g->nodes)
        for (const graph::Pin *pin : node->outputs) links += pin->links.size();
    value_row(ui, "Node Count", "%d", g->nodes.size());
    value_row(ui, "Link Count", "%d", links);
    value_row(ui, "Active Node", "%v", g->active_node_id);
}

void profiler_section(kui::Context *ui) {
    const kprofiler::Pool_Statistics pool = kprofiler::pool_statistics();
    // Used and unused blocks both count as reserved, together with the fixed size of the out band.
    value_row(ui, "Pool: Total Memory Reserved", "%.3f KiB",
              f64((pool.unused_blocks + pool.used_blocks) * kprofiler::pool_block_size + kprofiler::pool_out_band_size) / 1024);
    value_row(ui, "Pool: Used Blocks", "%d", pool.used_blocks);
    value_row(ui, "Pool: Unused Blocks", "%d", pool.unused_blocks);
    value_row(ui, "Pool: Out Band", "%d", pool.out_band);
    const u8 flags = kprofiler::flags();
    // The checkboxes edit local copies. Comparing these with the flags read above gives a mask of
    // what was clicked in this frame.
    bool paused = flags & kprofiler::flag_paused, recording = flags & kprofiler::flag_recording;
    debug_checkbox_row(ui, "Paused", &paused);
    debug_checkbox_row(ui, "Event Recording", &recording);
    u8 toggle = 0;
    if (paused != bool(flags & kprofiler::flag_paused)) toggle |= kprofiler::flag_paused;
    if (recording != bool(flags & kprofiler::flag_recording)) toggle |= kprofiler::flag_recording;
    // Applies the mask to freshly read flags, so just the clicked bits are flipped and the others
    // keep their current value. With no click nothing is written.
    if (toggle) kprofiler::set_flags(kprofiler::flags() ^ toggle);
}

void filesystem_section(kui::Context *ui) {
    kio::Context *fs = kio::global_context();
    if (!fs) return;
    row(ui, {kui::Unit(0)}, kui::Unit(14));
    (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), "Dialog Providers",
                                 ui->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font, 0);
    // No row is highlighted if this stays at -1.
    i64 current = -1;
    const std::vector<std::string> providers = kio::dialog_providers(fs, &current);
    for (usize i = 0; i < providers.size(); i++) {
        // Replaces the regular text colour, which debug_value_row uses for the value. The pop
        // after the row repeats the same test, so that pushes and pops stay balanced.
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
    // Dims the label alone. The colour is popped before the value is drawn, so the value takes the
    // text colour the caller has set, which is how the current dialog provider is highlighted.
    kui::push_color(ui, kui::Color_Id::Text, ui->style.color(kui::Color_Id::Text_Dim));
    kui::label_with_leader(ui, label);
    kui::pop_color(ui);
    kui::Rect cell = kui::layout_take_rect(ui, true);
    const i32 pad = ui->style.size(kui::Size_Id::Padding_X);
    cell.x += pad;
    // The padding could exceed a very narrow cell, and the width must not become negative.
    cell.w = std::max(0, cell.w - pad);
    (void)kui::draw_text_in_rect(ui, cell, value, ui->style.color(kui::Color_Id::Text), kui::Font_Id::Font, 0);
}

void debug_checkbox_row(kui::Context *ui, std::string_view label, bool *value) {
    row(ui, {kui::Unit(120), kui::Unit(0)}, kui::Unit(14));
    kui::push_color(ui, kui::Color_Id::Text, ui->style.color(kui::Color_Id::Text_Dim));
    kui::label_with_leader(ui, label);
    kui::pop_color(ui);
    const kui::Rect cell = kui::layout_take_rect(ui, true);
    // The id comes from the label, so two checkboxes in the same id scope need different labels.
    const u64 id = kui::get_id(ui, label);
    // The whole cell reacts to the click, not just the icon. The value flips before the icon is
    // drawn, so the new state shows in the same frame.
    if (kui::update_interaction(ui, id, cell, F::Hand_Cursor) & I::Left_Click) *value = !*value;
    // One unit at the current scale but at least one pixel: a scale of 0.4 rounds to 0 and is
    // raised to 1, and 2.4 gives 2.
    const i32 one = std::max(1, i32(std::lround(ui->style.scale)));
    kui::draw_widget_icon(ui, id, {cell.x + one, cell.y, ui->style.size(kui::Size_Id::Checkbox_Size), cell.h},
                          *value ? "checkbox_true" : "checkbox_false", 0);
}

void debug_separator(kui::Context *ui) {
    row(ui, {kui::Unit(0)}, kui::Unit(14));
    const kui::Rect cell = kui::layout_take_rect(ui, true);
    const i32 divider = ui->style.size(kui::Size_Id::Divider);
    // Centres the line in the row: with a height of 14 and a line of 1 it starts 6 pixels down.
    kui::draw_rect(ui, {cell.x, cell.y + (cell.h - divider) / 2, cell.w, divider}, ui->style.color(kui::Color_Id::Dimmer));
    // Starts a new full-width row, for whatever follows that sets no row of its own.
    row(ui, {kui::Unit(0)}, kui::Unit(14));
}

std::string format_bytes(u64 bytes) {
    constexpr std::string_view units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    // Exact decimal truncation: whole units, then the hundredths of the exact quotient, so
    // 2047 B is 1.99 KiB and never rounds up to 2.00.
    usize unit = 0;
    u64 divisor = 1;
    // Stops at the last unit, so very large counts stay in TiB with more digits. For 1536 B the
    // divisor ends at 1024, giving 1 whole unit and 512 * 100 / 1024 = 50 hundredths, hence "1.50
    // KiB". Zero gives "0.00 B".
    while (unit + 1 < std::size(units) && bytes / divisor >= 1024) {
        divisor *= 1024;
        unit++;
    }
    const u64 whole = bytes / divisor;
    const u64 hundredths = u64((static_cast<unsigned __int128>(bytes % divisor) * 100) / divisor);
    return core::format("%d.%02d %s", whole, hundredths, units[unit]);
}

// Turns an integer key back into the float it encodes. Compared as unsigned numbers, a larger key
// means a larger float for maxima and a smaller float for minima, so one integer maximum can serve
// both. As a maximum, 1.0 has the key 0xBF800000; as a minimum it has 0x407FFFFF.
f32 decode_max_key(i32 key, bool minimum) {
    u32 bits = u32(key >= 0 ? key ^ 0x7FFFFFFF : key);
    if (!minimum) bits ^= 0x80000000u;
    f32 value;
    // Copies the bits because reading an integer through a float pointer would be undefined
    // behaviour.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Replays the operations as a stack machine and notes the depth after each one. A shape pushes one
// entry, a modifier leaves the depth alone, and a blend turns two entries into one. Two shapes
// followed by a blend give 1/1, 2/2 and 1/2.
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
            // Modifier and blend codes carry an offset of 100 and 200, which is taken off before
            // the name is looked up.
            r.value = std::string(fumoraxy_simulator::enum_name(fumoraxy_simulator::Modifier_Type(t - 100)));
        } else if (t < 300) {
            depth -= 1;
            max_depth = std::max(max_depth, depth);
            r.value = std::string(fumoraxy_simulator::enum_name(fumoraxy_simulator::Blend_Type(t - 200)));
        } else {
            r.value = core::format("%d", t);
        }
        // A code without a name in its enum is shown as its number, so that the row is never
        // blank.
        if (r.value.empty()) r.value = core::format("%d", t);
        r.depth = depth;
        r.max_depth = max_depth;
        rows.push_back(std::move(r));
    }
    return rows;
}

void debug_histogram_pair(kui::Context *ui, std::span<const u32> bins) {
    u32 largest = 0;
    // The first bin is left out of the maximum, so a very full one does not flatten the rest. The
    // added 1 keeps the divisor above zero when the other bins are empty: bins of 900, 3 and 7
    // give 8.
    for (usize i = 1; i < bins.size(); i++) largest = std::max(largest, bins[i]);
    const u32 normaliser = bins.size() < 2 ? 1 : largest + 1;
    row(ui, {kui::Unit(0)}, kui::Unit(150));
    const f64 position[2] = {0.2, -1.0};
    // The same bins are drawn twice, first on a linear scale and then on a logarithmic one.
    for (const bool logarithmic : {false, true}) {
        const kui::Rect frame = kui::draw_xy_pad_frame(ui, position);
        kui::plot_histogram(ui, frame, bins, normaliser, logarithmic);
    }
}

// The average filled share of the atlases in percent. An empty library returns 0 rather than
// dividing by zero.
f64 font_atlas_usage(const kui_renderer::Font_Library &library) {
    if (library.atlases.empty()) return 0;
    f64 sum = 0;
    for (const kui_renderer::Font_Atlas *atlas : library.atlases) {
        const f64 w = atlas->bitmap.width, h = atlas->bitmap.height;
        // An atlas without lines or without an area adds nothing to the sum but still counts in
        // the average.
        if (atlas->lines.empty() || w <= 0 || h <= 0) continue;
        const kui_renderer::Font_Line &last = *atlas->lines.back();
        // The area above the last line counts as full, and the last line counts up to its x. In a
        // 512 by 512 atlas with the last line at y 256, x 256 and height 32, that is 0.5 +
        // 0.03125, or about 53.1%.
        sum += f64(last.y) / h + f64(last.x) * f64(last.height) / (h * w);
    }
    return 100 * sum / f64(library.atlases.size());
}

std::vector<std::string> debug_stats_lines(std::span<const u32, 333> words, std::span<const u32, 14> bounds, f64 voxels) {
    // 64-bit two's-complement fixed point, 24 fraction bits, low word first.
    const auto fixed = [](std::span<const u32> w, usize at) {
        // The high word carries the sign. A low word of 0x01000000 with a high word of 0 is 1.0,
        // and 0xFF000000 with 0xFFFFFFFF is -1.0.
        const i64 v = i64((u64(w[at + 1]) << 32) | w[at]);
        return f64(v) * 0x1p-24;
    };
    // At least 1, so that an empty grid does not divide by zero.
    const f64 n = std::max(voxels, 1.0);
    std::vector<std::string> lines;
    // The seven figures with a square sum: their sum's place among the 13, and their name.
    constexpr std::pair<usize, const char *> full[] = {{0, "Smoke"}, {1, "Temperature"}, {2, "Fuel"}, {3, "Flames"},
                                                       {10, "Speed"}, {11, "Divergence"}, {12, "Vorticity"}};
    // Words 0 to 25 hold the 13 sums, 26 to 39 the seven sums of squares and 40 to 46 the seven
    // maxima. The sums are found by the place in the table, the other two by the loop index:
    // Speed, with index 4, reads its sum at 20, its squares at 34 and its maximum at 44.
    for (usize i = 0; i < std::size(full); i++) {
        const f64 scale = i == 1 ? 1000 : 1;  // temperature enters the buffer divided by 1000
        const f64 mean = fixed(words, 2 * full[i].first) / n;
        const f64 squares = fixed(words, 26 + 2 * i) / n;
        // The variance is the mean of the squares less the square of the mean: 5 and 2 give a
        // deviation of 1. Rounding can push a tiny variance below zero, where the square root
        // would be NaN, so it is held at 0 and capped at 1e12.
        const f64 deviation = std::sqrt(std::min(std::max(squares - mean * mean, 0.0), 1e12));
        const f64 maximum = decode_max_key(i32(words[40 + i]), false);
        lines.push_back(core::format("%.7f ± %.7f ≤ %.7f  %s", mean * scale, deviation * scale, maximum * scale, full[i].second));
    }
    constexpr const char *means[] = {"Velocity X", "Velocity Y", "Velocity Z", "Curl X", "Curl Y", "Curl Z"};
    // Sums 4 to 9, in words 8 to 19. These have no squares or maxima in the buffer, so just the
    // mean is shown.
    for (usize i = 0; i < std::size(means); i++)
        lines.push_back(core::format("%.7f  %s", fixed(words, 2 * (4 + i)) / n, means[i]));
    std::array<f64, 6> corners;
    // The first three words are the lower corner and the next three the upper one, and the flag
    // picks the matching key encoding.
    for (usize a = 0; a < 6; a++) corners[a] = decode_max_key(i32(bounds[a]), a < 3);
    lines.push_back(core::format("Bounds: [%.0f, %.0f, %.0f] -> [%.0f, %.0f, %.0f]", corners[0], corners[1], corners[2],
                                 corners[3], corners[4], corners[5]));
    // Words 6 to 11 hold three weighted position sums and words 12 and 13 the total weight, so the
    // quotient is a weighted average: a sum of 30 with a weight of 10 gives 3.00.
    const f64 weight = fixed(bounds, 12);
    lines.push_back(core::format("Location: [%.2f, %.2f, %.2f]", fixed(bounds, 6) / weight, fixed(bounds, 8) / weight,
                                 fixed(bounds, 10) / weight));
    return lines;
}

void ui_debug(kui::Context *ui) {
    // The zero padding is meant for the panel itself, so it is popped as soon as the panel has
    // begun.
    kui::push_size(ui, kui::Size_Id::Content_Padding_Y, kui::Unit(0));
    kui::begin_panel(ui, "#debug", F::Square);
    kui::pop_size(ui);
    // Puts the small fonts into the regular slots, so the rows that ask for the regular font are
    // drawn small without knowing it.
    kui::push_font(ui, kui::Font_Id::Font, ui->style.font(kui::Font_Id::Font_Small));
    kui::push_font(ui, kui::Font_Id::Font_Bold, ui->style.font(kui::Font_Id::Font_Small_Bold));
    kui::push_size(ui, kui::Size_Id::Spacing_Y, kui::Unit(6));
    // The state holds the open flags, the counter for the operation sections and the time of the
    // last draw.
    kui_debug_panel::Debug_State *state = kui_debug_panel::begin(ui, kio::global_context());
    const Project *project = current_project;

    // Headers are drawn in every frame and a section's body only while it is open, so closed
    // sections cost no measuring, reading back or file system queries.
    if (section(ui, state, UI, "UI")) ui_section(ui, state->last_time);
    if (section(ui, state, Fonts, "Fonts")) fonts_section(ui);
    if (section(ui, state, Project_Rows, "Project")) project_section(ui, project);
    if (section(ui, state, Scheduler, "Scheduler")) scheduler_section(ui);
    if (section(ui, state, Simulation, "Simulation")) simulation_section(ui, state, project);
    if (section(ui, state, Undo, "Undo/Redo")) undo_section(ui, project);
    if (section(ui, state, Graph, "Graph")) graph_section(ui, project);
    if (section(ui, state, Profiler, "Profiler")) profiler_section(ui);
    if (section(ui, state, Filesystem, "Filesystem")) filesystem_section(ui);

    // Two empty cells leave some blank space below the last section.
    row(ui, {kui::Unit(0)}, kui::Unit(14));
    (void)kui::layout_take_rect(ui, true);
    (void)kui::layout_take_rect(ui, true);
    // Undoes the spacing and the two fonts pushed above, so that nothing leaks into the panels
    // drawn next.
    kui::pop_size(ui);
    kui::pop_font(ui);
    kui::pop_font(ui);
    kui::end_panel(ui);
    // Has to come after the sections, because ui_section measures the frame time against the
    // previous value.
    state->last_time = ui->current_time;
}

}  // namespace main
