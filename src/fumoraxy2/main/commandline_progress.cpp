// The console lines of a command-line run: progress per frame and the summary per export node.
#include "fumoraxy2/main/commandline_progress.h"
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/shell_windows.h"

#include "core/format.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/nodes/node_export.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/project/project.h"
#include "graph/graph.h"
#include "kio/kio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unistd.h>
#include <unordered_set>

namespace main {

namespace {

constexpr i64 NS_PER_SECOND = 1'000'000'000;

// A node of the export being followed and the folders its files go to.
struct Followed_Node {
    graph::Node *node = nullptr;
    std::vector<std::string> folders;
};

struct Follower {
    bool active = false;
    i64 last_done = 0;
    i64 last_run_up = 0;  // the run-up's steps the console has gone past
    bool variation = false;  // a variation run's export: its lines name the variation
    i64 variation_index = 0;
    i64 start_ns = 0;  // the monotonic clock, for the wall time
    std::vector<Followed_Node> nodes;
};
Follower follower;
// Whether the last summary printed found every node's frames on the disk.
bool last_summary_complete = false;

// On a terminal the frame line rewrites itself in place ("\r", the line, the rest of the old
// one cleared); the next whole line then starts below it. In a pipe or a file every line
// stands alone.
bool stdout_is_terminal() {
    static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    return terminal;
}
bool frame_line_open = false;

void print_line(const std::string &line) {
    if (frame_line_open) std::fputc('\n', stdout);
    frame_line_open = false;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void print_frame_line(const std::string &line) {
    if (!stdout_is_terminal()) {
        print_line(line);
        return;
    }
    std::fputc('\r', stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputs("\033[K", stdout);
    std::fflush(stdout);
    frame_line_open = true;
}

std::string node_label(graph::Node *node) {
    if (!node->label.empty()) return node->label;
    return node->info ? std::string(node->info->label) : std::string();
}

// The folders of the node's first output names: one per written row of a Render node.
std::vector<std::string> node_folders(graph::Node *node) {
    const Export_Name_Sources sources = export_name_sources();
    i64 rows = 1;
    if (graph::node_is<nodes::Node_Render>(node)) rows = i64(graph::node_cast<nodes::Node_Render>(node)->rows.size());
    std::vector<std::string> folders;
    for (i64 row = 0; row < rows; ++row) {
        const std::string name = get_export_node_filename(node, 0, row, sources);
        if (name.empty()) continue;
        std::string folder = kio::path_dirname(&services.kio, name);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    return folders;
}

// The frames that reached the disk: a Render node counts a frame when its files are written
// (captured frames are written by the read-back a few frames later); a failed VDB frame is
// taken off its node's count, and a particle cache that could not be kept counts none.
i64 exported_frames(graph::Node *node) {
    if (auto *n = graph::node_as<nodes::Node_Render>(node)) return n->num_written_frames;
    if (auto *n = graph::node_as<nodes::Node_Export_VDB>(node)) return n->num_exported_frames;
    if (auto *n = graph::node_as<nodes::Node_Export_Particles>(node)) return n->num_exported_frames;
    return 0;
}

// Counts into *out the node's files in the export's record of what it wrote, each once (looked
// up in a set: an export of a hundred thousand frames records as many), with their sizes on
// the disk; a file no longer there is not counted.
void count_written_files(std::span<const Written_File> written, const graph::Node *node, Export_Node_Output *out) {
    std::unordered_set<std::string_view> counted;
    for (const Written_File &f : written) {
        if (f.node != node || !counted.insert(f.path).second) continue;
        kio::Stream *stream = nullptr;
        core::u64 size = 0;
        if (!kio::stream_open_file(&services.kio, f.path, kio::Stream_Flag::READ, std::nullopt, &stream)) continue;
        const bool sized = kio::stream_size(stream, &size);
        kio::stream_close(stream);
        if (!sized) continue;
        out->files += 1;
        out->bytes += size;
    }
}

// A whole line of the export followed, named by its variation while a variation run runs.
std::string in_variation(std::string line) {
    if (!follower.variation) return line;
    return core::format("variation %d/%d  %s", follower.variation_index + 1,
                        variation_exporter::state.config.total_variations, line);
}

void start_following(const Export_State &state) {
    follower = {};
    follower.active = true;
    follower.start_ns = core::now_ns();
    follower.variation = variation_exporter::state.running;
    follower.variation_index = variation_exporter::state.index;
    auto follow = [](graph::Node *node) { follower.nodes.push_back({node, node_folders(node)}); };
    for (nodes::Node_Render *n : state.render_nodes) follow(&n->node);
    for (nodes::Node_Export_VDB *n : state.vdb_nodes) follow(&n->node);
    for (nodes::Node_Export_Particles *n : state.particle_nodes) follow(&n->node);
    if (state.run_up_steps > 0)
        print_line(in_variation(commandline_run_up_header(state.run_up_steps, state.run_up_is_loop_pass)));
    // The summaries in the graph's order, which numbers a command-line run's folders
    // (ExportImage_0, ExportParticles_1, ExportVdb_2), not grouped by kind.
    if (const graph::Context *graph = export_app.graph) {
        const auto place = [graph](const Followed_Node &f) {
            return std::find(graph->nodes.begin(), graph->nodes.end(), f.node) - graph->nodes.begin();
        };
        std::stable_sort(follower.nodes.begin(), follower.nodes.end(),
                         [&](const Followed_Node &a, const Followed_Node &b) { return place(a) < place(b); });
    }
}

// The run-up's steps before the first frame get a line when run_up_line_due says so. Every frame
// done gets its line, also when two went through in one frame update.
void print_frame_lines(const Export_State &state) {
    const i64 run_up = std::min(state.frames_done, state.run_up_steps);
    if (state.run_frames_done == 0 && follower.last_run_up < run_up) {
        const bool due = run_up_line_due(follower.last_run_up, run_up, state.run_up_steps);
        follower.last_run_up = run_up;
        if (due)
            print_frame_line(commandline_run_up_line(run_up, state.run_up_steps, state.elapsed,
                                                     export_run_time_remaining(state), follower.variation,
                                                     follower.variation_index,
                                                     variation_exporter::state.config.total_variations));
    }
    while (follower.last_done < state.run_frames_done) {
        ++follower.last_done;
        print_frame_line(commandline_progress_line(follower.last_done, state.run_frames, state.elapsed,
                                                   export_run_time_remaining(state), follower.variation,
                                                   follower.variation_index,
                                                   variation_exporter::state.config.total_variations));
    }
}

// Every followed node has written all its frames.
bool followed_nodes_complete() {
    return std::ranges::all_of(follower.nodes, [](const Followed_Node &f) {
        return exported_frames(f.node) >= export_node_frame_count(f.node);
    });
}

void print_summary(const Export_State &state) {
    const f64 wall = f64(core::now_ns() - follower.start_ns) / f64(NS_PER_SECOND);
    last_summary_complete = followed_nodes_complete();
    for (const Followed_Node &f : follower.nodes) {
        Export_Node_Output out;
        out.label = node_label(f.node);
        out.frames = exported_frames(f.node);
        out.asked = export_node_frame_count(f.node);
        count_written_files(state.written_files, f.node, &out);
        // A node that wrote nothing names no folder: a failed run removes the folders it made
        // that hold no file.
        if (!f.folders.empty() && out.files > 0) out.folder = f.folders.front();
        print_line(in_variation(commandline_summary_line(out, wall)));
    }
}

}  // namespace

std::string format_console_bytes(core::u64 bytes) {
    if (bytes < 1000) return core::format("%d B", i64(bytes));
    static constexpr const char *units[] = {"kB", "MB", "GB", "TB"};
    f64 v = f64(bytes) / 1000.0;
    usize unit = 0;
    while (v >= 999.95 && unit + 1 < std::size(units)) {
        v /= 1000.0;
        ++unit;
    }
    return core::format("%.1f %s", v, units[unit]);
}

namespace {

// "frame 21/64  32%  elapsed 1m02s  remaining 2m06s", or of the run-up's steps, counted as `what`.
std::string progress_line(std::string_view what, i64 done, i64 total, f64 elapsed, f64 remaining,
                          bool variation_running, i64 variation_index, i64 total_variations) {
    std::string line;
    if (variation_running) line = core::format("variation %d/%d  ", variation_index + 1, total_variations);
    // Whole percentages, truncated as the progress window's bar is, in integers: 87 of 150 is 58 %,
    // where 100 times the fraction 0.58 falls short of 58 (counts end by EXPORT_LAST_STEP).
    const i64 percent = std::min<i64>(100, std::max<i64>(done, 0) * 100 / std::max<i64>(total, 1));
    core::format_to(line, "%v %d/%d  %d%%  elapsed %s", what, done, total, percent, format_console_duration(elapsed));
    // No estimate until a step has been timed.
    if (remaining >= 0) core::format_to(line, "  remaining %s", format_console_duration(remaining));
    return line;
}

}  // namespace

std::string commandline_progress_line(i64 done, i64 total, f64 elapsed, f64 remaining, bool variation_running,
                                      i64 variation_index, i64 total_variations) {
    return progress_line("frame", done, total, elapsed, remaining, variation_running, variation_index,
                         total_variations);
}

std::string commandline_run_up_header(i64 steps, bool loop_pass) {
    if (loop_pass)
        return core::format("run-up: the loop's first pass, %d steps, is simulated before the first frame", steps);
    return core::format("run-up: %d steps are simulated before the first frame", steps);
}

std::string commandline_run_up_line(i64 done, i64 total, f64 elapsed, f64 remaining, bool variation_running,
                                    i64 variation_index, i64 total_variations) {
    return progress_line("run-up", done, total, elapsed, remaining, variation_running, variation_index,
                         total_variations);
}

bool run_up_line_due(i64 before, i64 done, i64 total) {
    if (done <= before || done < 1 || done > total) return false;
    if (done == total) return true;
    // Whole percentages; an export's steps end by EXPORT_LAST_STEP, far below where 100 times
    // a count leaves 64 bits.
    const auto percent = [total](i64 k) { return k * 100 / total; };
    return percent(done) > percent(before);
}

std::string commandline_summary_line(const Export_Node_Output &output, f64 wall_seconds) {
    const std::string frames = output.frames < output.asked ? core::format("%d of %d", output.frames, output.asked)
                                                             : core::format("%d", output.frames);
    std::string line = core::format("%s  %s frames, %d files, %s (%d bytes) in %s", output.label, frames,
                                    output.files, format_console_bytes(output.bytes), i64(output.bytes),
                                    format_console_duration(wall_seconds));
    if (!output.folder.empty()) core::format_to(line, " into %s", output.folder);
    return line;
}

void report_commandline_progress(const Export_State &state, bool follow) {
    if (!follower.active) {
        if (!state.exporting || !follow) return;
        start_following(state);
    }
    // A count that went back is the next export, started in the same frame update as the end
    // of the one followed.
    if (state.exporting && state.run_frames_done < follower.last_done) {
        print_summary(state);
        start_following(state);
    }
    if (state.exporting) {
        print_frame_lines(state);
        return;
    }
    print_summary(state);
    follower = {};
}

bool commandline_export_complete() { return follower.active ? followed_nodes_complete() : last_summary_complete; }

void end_commandline_progress_line(const Export_State &state) {
    if (follower.active && state.exporting) print_frame_lines(state);
    if (!frame_line_open) return;
    std::fputc('\n', stdout);
    std::fflush(stdout);
    frame_line_open = false;
}

}  // namespace main
