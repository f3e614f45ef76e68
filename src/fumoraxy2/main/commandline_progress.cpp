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

// Every frame done gets its line, also when two went through in one frame update.
void print_frame_lines(const Export_State &state) {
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
        std::string line = commandline_summary_line(out, wall);
        if (follower.variation)
            line = core::format("variation %d/%d  %s", follower.variation_index + 1,
                                variation_exporter::state.config.total_variations, line);
        print_line(line);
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

std::string commandline_progress_line(i64 done, i64 total, f64 elapsed, f64 remaining, bool variation_running,
                                      i64 variation_index, i64 total_variations) {
    std::string line;
    if (variation_running) line = core::format("variation %d/%d  ", variation_index + 1, total_variations);
    const i32 percent = i32(100.0 * export_progress(done, total));
    core::format_to(line, "frame %d/%d  %d%%  elapsed %s", done, total, percent, format_console_duration(elapsed));
    // No estimate until a step has been timed.
    if (remaining >= 0) core::format_to(line, "  remaining %s", format_console_duration(remaining));
    return line;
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
