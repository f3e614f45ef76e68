// kui_panel_tree: the main window's work area as a tree of two-way splits whose leaves are
// panels. The application owns the tree value and edits it (docking, closing, restoring);
// `process_node` lays it out every frame into the current layout cell, records where each
// visible leaf went, and gives the space of a subtree whose panels are all hidden to its sibling.
//
// The tree's byte form (root, then 64 nodes of 5 bytes) is what layouts store; `check_tree`
// says whether bytes read back describe a tree that can be drawn.
//
// Thread rules: UI thread only.
#pragma once

#include "core/core.h"
#include "kui/kui.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kui_panel_tree {

using core::f64;
using core::u16;
using core::u32;
using core::u8;
using core::usize;

// The index of a node in the tree's node array; 0 is never allocated and means none.
using Handle = u8;
// A panel's identity: the 32-bit FNV-1 hash of its name.
using Id = u32;

enum class Node_Kind : u8 { Free = 0, Horizontal_Split = 1, Vertical_Split = 2, Leaf = 3 };

// Five bytes: a four-byte payload, then the tag. A split's payload is its first child (left or
// top), its second child (right or bottom) and the first child's fraction of the cell as a
// little-endian half float; a leaf's is its panel id, little-endian.
struct Node {
    std::array<u8, 4> payload{};
    Node_Kind tag = Node_Kind::Free;
    bool operator==(const Node &) const = default;
};
static_assert(sizeof(Node) == 5, "a node is stored as five bytes");

inline constexpr usize NODE_COUNT = 64;
// The byte form: root, then every node.
inline constexpr usize TREE_BYTES = 1 + NODE_COUNT * sizeof(Node);
static_assert(TREE_BYTES == 321);

struct Tree {
    Handle root = 0;
    std::array<Node, NODE_COUNT> nodes{};
    // Set by the application (the panel being dragged); kept here so the viewport header and
    // the panel area share it.
    Handle dragged = 0;
    // The leaf under the mouse in this frame; 0: none.
    Handle hovered = 0;
    // Where every leaf laid out in this frame went, and where each visible panel sits.
    std::unordered_map<Handle, kui::Rect> rects;
    std::unordered_map<Id, Handle> leaves;
};

// Panels whose id maps to true are hidden; an absent id is visible.
using Hidden_Panels = std::unordered_map<Id, bool>;

// FNV-1 (multiply, then XOR) over the name's bytes.
constexpr Id panel_id(std::string_view name) {
    u32 h = 0x811C9DC5u;
    for (char c : name) h = (h * 0x01000193u) ^ u8(c);
    return h;
}

Node make_leaf(Id id);
// A split of a kind (Horizontal_Split or Vertical_Split) with the fraction stored as the
// nearest half float.
Node make_split(Node_Kind kind, Handle first, Handle second, f64 fraction);
bool is_split(const Node &node);
Id leaf_id(const Node &node);
Handle first_child(const Node &node);
Handle second_child(const Node &node);
f64 split_fraction(const Node &node);
void set_split_fraction(Node *node, f64 fraction);
void set_children(Node *node, Handle first, Handle second);

// The lowest handle from 1 to 63 whose node is free; 0 when the tree is full.
Handle allocate_node(Tree *tree);
// Moves node n to a new handle m and turns n into a split of that kind with first child m,
// second child `leaf` and fraction 0.5, so n keeps its place in its parent. False (nothing
// changed) when no handle is free.
[[nodiscard]] bool split_node(Tree *tree, Handle n, Node_Kind kind, Handle leaf);
// The split whose child is `child`, or 0 (the root and unreachable nodes have no parent).
Handle find_parent(const Tree &tree, Handle child);

// The byte form: root, then 64 nodes of five bytes.
std::array<u8, TREE_BYTES> tree_to_bytes(const Tree &tree);
// Zeroes root and nodes and copies the first min(bytes, 321) bytes over them; the per-frame
// fields are left alone.
void tree_from_bytes(Tree *tree, std::span<const u8> bytes);

// Empty when the tree can be drawn from its root: every node reached is a split or a leaf, no
// node is reached twice, every handle is below 64 and names a used node. Otherwise the first
// problem found. A tree without a root is drawable (it draws nothing).
std::string check_tree(const Tree &tree);

// Whether every panel of the subtree is hidden.
bool is_hidden(const Tree &tree, const Hidden_Panels &hidden, Handle handle);
// Lays out the subtree at the handle into the current layout cell: a leaf takes the next rect
// and records it; a split divides its cell with a splitter (or gives it whole to the visible
// side) and writes the dragged fraction back as a half float.
void process_node(kui::Context *ctx, Tree *tree, const Hidden_Panels &hidden, Handle handle);
// The frame's pass: clears hovered, lays out from the root, and leaves in rects and leaves only
// what this frame laid out.
void process_tree(kui::Context *ctx, Tree *tree, const Hidden_Panels &hidden);

}  // namespace kui_panel_tree
