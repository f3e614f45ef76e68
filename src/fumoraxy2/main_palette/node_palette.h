// The node palette: the sixteen categories in which the graph editor and the panels offer
// the node types a user can add, each with its label, its icon (a name of the toolkit's icon
// set) and its node types in the order offered. Every registered product and generic node type
// is in exactly one category. The tables are filled by static initialisation and read-only
// afterwards; any thread may read them.
#pragma once

#include "graph/graph.h"

#include <span>
#include <string_view>

namespace main {

struct Node_Category {
    std::string_view label;
    std::string_view icon;
    std::span<const graph::Type_Id> node_types;
};

extern const std::span<const Node_Category> node_categories;

}  // namespace main
