// palette_editor: keyboard-driven search windows. `palette_window` hosts the toolkit's searchable
// list in a window kept centred in the main window; the application builds the items every
// frame while a palette is open. `add_parameters` turns the parameters one node shows on a tab
// into entries.
//
// Thread rules: UI thread only.
#pragma once

#include "core/core.h"
#include "graph/graph.h"
#include "kui/kui.h"

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace palette_editor {

using core::i64;

struct Item {
    std::string label;     // shown and searched
    std::string shortcut;  // shown right-aligned; empty when none
    const void *data = nullptr;  // what the palette's owner acts on; owned by the item list
};

// A parameter entry's data: the node and the parameter's index (-1: the node itself).
struct Parameter_Reference {
    graph::Node *node = nullptr;
    i64 index = -1;
};

// The items of one frame with the storage their data points into.
struct Item_List {
    std::vector<Item> items;
    std::deque<Parameter_Reference> references;
};

// The node's shown name: its own label, else its type's.
std::string node_display_name(const graph::Node *node);
// Appends the node's entry {name, "", {node, -1}}.
void add_node(Item_List *list, graph::Node *node);
// Appends one entry per parameter the node shows on the tab, in display order: "name › label",
// or "name › tab › label" for a named tab; names the node type does not know are skipped. The
// label is the one the parameter panel shows (the node's override, else the parameter's own).
void add_parameters(Item_List *list, graph::Node *node, std::string_view tab);

// The window `title` (600 × 500 at the UI scale), re-centred every frame, with the searchable
// list of the items. True, with the item, in the frame an item is chosen (the window closes).
[[nodiscard]] bool palette_window(kui::Context *ctx, std::string_view title, const std::vector<Item> &items, Item *chosen);

}  // namespace palette_editor
