// The console lines of a command-line run: one line per exported frame while an export runs
// (from the counters the export progress window reads), and at its end one line per export node
// with the frames, files and bytes it wrote and the export's wall time. They go to standard
// output only; the log file does not carry them.
#pragma once

#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/main/main.h"

#include <string>
#include <string_view>

namespace main {

struct Export_State;

// Durations are written with format_console_duration (the export pipeline's, which the log
// shares).
// A byte count for a person to read, in decimal units: "980 B", "12.3 kB", "72.1 MB", "1.5 GB".
std::string format_console_bytes(core::u64 bytes);

// One frame's line: "frame 21/64  32%  elapsed 1m02s  remaining 2m06s", with
// "variation 2/5  " in front while a variation run runs (variation_index counts from 0); the
// "remaining" part only when `remaining` is not negative (export_run_time_remaining).
std::string commandline_progress_line(i64 done, i64 total, f64 elapsed, f64 remaining, bool variation_running,
                                      i64 variation_index, i64 total_variations);
// The steps simulated before the first frame (Export_State::run_up_steps) are no frames: the
// console says once what they are, "run-up: 40 steps are simulated before the first frame" (a
// looped export: "run-up: the loop's first pass, 40 steps, is simulated before the first
// frame"), and then how far they are, "run-up 12/40  30%  elapsed 5.1s  remaining 1m02s" (the
// same parts as the frame line), as the export starts and whenever run_up_line_due says so.
std::string commandline_run_up_header(i64 steps, bool loop_pass);
std::string commandline_run_up_line(i64 done, i64 total, f64 elapsed, f64 remaining, bool variation_running,
                                    i64 variation_index, i64 total_variations);
// Whether a run-up of `total` steps, `done` of them gone past where the last look found `before`,
// gets a line: at its last step, and where the whole percentage moved on; so after every step of
// a run-up of 100 steps or fewer, and a hundred lines at most for a longer one.
bool run_up_line_due(i64 before, i64 done, i64 total);

// What one node wrote: its frames, and the files the export's record says it finished (each
// once, with its size on the disk); the folder only when it wrote a file.
struct Export_Node_Output {
    std::string label;
    i64 frames = 0;
    i64 files = 0;
    core::u64 bytes = 0;
    std::string folder;  // the first of the node's folders
    i64 asked = 0;  // the frames the node exports when it ends (export_node_frame_count)
};
// "Export: VDB  64 frames, 64 files, 72.1 MB (72123456 bytes) in 2m31s into OUT/ExportVdb_0/";
// a node that wrote fewer frames than it was asked for says how many of how many ("17 of 64
// frames").
std::string commandline_summary_line(const Export_Node_Output &output, f64 wall_seconds);

// Called once per frame update, after the command-line export's own step: follows an export
// that starts while `follow` holds (a command-line run's, or one of a variation run), printing
// a line for every frame that went through and the summary once it ended, one line per node in
// the graph's order. On a terminal the frame line rewrites itself in place. The shutdown calls
// it once more after stopping the export, so a run cut short prints its summary too.
void report_commandline_progress(const Export_State &state, bool follow);

// Before a line on the standard error that ends a followed export (a stop): the frames done so
// far get their lines, and a frame line left open on a terminal is ended, so the next line
// starts on a line of its own.
void end_commandline_progress_line(const Export_State &state);

// Whether every node of the export followed (the one still followed, else the last one whose
// summary was printed) has on the disk all the frames it was asked for.
bool commandline_export_complete();

}  // namespace main
