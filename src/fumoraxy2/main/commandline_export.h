// The command-line export's pieces, apart from the state machine that runs them.
#pragma once

#include "fumoraxy2/main/main.h"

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
    bool bad_mode = false;             // an unknown mode on a graph with nodes
};
// The nodes a mode exports from the root graph, each given the folder "<out>/Export<Kind>_<j>"
// and the file name "output_#####" (j counts all kinds together, in graph order).
Commandline_Selection select_commandline_export_nodes(graph::Context *graph, std::string_view mode,
                                                      std::string_view output_folder);

// Creates the output folder when it is missing; the reason when it cannot be used (a file in
// the way, no permission), empty when it can.
std::string check_output_folder(std::string_view folder);

// Deletes "<exe folder>/.export_sentinel" (a file, else an empty folder); errors are ignored.
void delete_marker_file(std::string_view exe_folder);

}  // namespace main
