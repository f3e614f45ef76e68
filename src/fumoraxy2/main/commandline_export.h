// The command-line export's pieces, apart from the state machine that runs them.
#pragma once

#include "fumoraxy2/main/main.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace graph {
struct Context;
struct Node;
}  // namespace graph

namespace main {

// 0 inactive, 1 arguments not looked at yet, 2 export asked for, 3 export running, 4 ended.
extern i64 commandline_export_state;
// True while a command-line export that has not started waits for an Import node it depends on
// to read its file: the step then reads and uploads but simulates nothing (the export starts
// the simulation from its first frame once every such read has ended).
extern bool commandline_export_waits_for_imports;

// What becomes of a storage the simulation could not have (fumoraxy_simulator::take_storage_refusal),
// given whether an export runs and the command-line export's state.
enum class Storage_Refusal_Outcome {
    Goes_On,       // the window says so, and the simulation goes on without it
    Stops_Export,  // the export running ends at this step, the frames before it kept
    Ends_Run,      // a command-line export not started yet: the run ends before it, nothing exported
};
Storage_Refusal_Outcome storage_refusal_outcome(bool exporting, i64 commandline_state);
// A refusal whose outcome is Ends_Run, kept for the command-line export's next check (the first
// one kept); that check ends the run with exit 1 and the words of take_refusal_before_export.
void keep_refusal_before_export(std::string_view refusal);
// The kept refusal in the run's words ("<Refusal>; nothing was exported."), and none from then
// on; empty when none was kept.
std::string take_refusal_before_export();

// Which node kinds a mode argument exports; `known` is false for any other "--export..." text.
struct Export_Mode_Selection {
    bool known = false;
    bool render = false;
    bool vdb = false;
    bool particles = false;
};
Export_Mode_Selection export_mode_selection(std::string_view mode);

// Whether one of the node's inputs has a link whose far end resolves to a real pin (through
// subgraph pass-through pins, without falling back to the pin itself).
bool has_resolved_input_link(graph::Node *node);

struct Commandline_Selection {
    std::vector<graph::Node *> nodes;  // in graph order, output settings already written
};
// The nodes a mode exports from the root graph, each given the folder "<out>/Export<Kind>_<j>"
// and the file name "output_#####" (j counts all kinds together, in graph order); none for an
// unknown mode (start-up has refused it).
Commandline_Selection select_commandline_export_nodes(graph::Context *graph, std::string_view mode,
                                                      std::string_view output_folder);

// What the command line asks for (commandline_arguments.cpp), read before anything starts.
// Every run: an argument beginning "-" is one of the program's options (command_line_options)
// or a known export mode (beginning "--export"), else the run is refused; "--convert-to-read-only"
// and "--empty" come first; "-h" or "--help" anywhere asks for the usage. An export run takes one mode, the
// output folder right after it, options and ".fumo" project files; anything else, a second
// mode among it, refuses the run. Other arguments of a run without a mode are left to it.
struct Commandline_Export_Arguments {
    const std::string *mode = nullptr;     // null: no export asked for
    const std::string *folder = nullptr;   // the argument after the mode
    const std::string *project = nullptr;  // the first ".fumo" argument; null: the start-up project
    std::vector<std::string> warnings;     // arguments that are ignored, and why
    std::string error;                     // why the run cannot go on; empty when it can
    bool help = false;                     // "-h" or "--help": print the usage and exit 0
};
Commandline_Export_Arguments read_commandline_export_arguments(std::span<const std::string> args);

// The options besides the export modes, each as the usage names it.
struct Command_Line_Option {
    std::string_view name;
    std::string_view meaning;
};
std::span<const Command_Line_Option> command_line_options();
// The usage: how to call the program, its modes, options and exit codes; ends in a line break.
std::string usage_text();

// Creates the output folder when it is missing; the reason when it cannot be used (a file in
// the way, no permission), empty when it can. `created` (when given) receives the outermost
// folder this call made, empty when the folder was there.
std::string check_output_folder(std::string_view folder, std::string *created = nullptr);

// Removes the folder and the folders below it that hold no file, from the deepest up; files and
// what holds them stay. Errors are ignored.
void remove_empty_folders(std::string_view folder);
// remove_empty_folders on each folder the command-line export made (none before it started).
void remove_created_output_folders();

// Deletes "<exe folder>/.export_sentinel" (a file, else an empty folder); errors are ignored.
void delete_marker_file(std::string_view exe_folder);

}  // namespace main
