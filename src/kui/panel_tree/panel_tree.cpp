// The panel tree's nodes, byte form, checks and layout pass.
#include "kui/panel_tree/kui_panel_tree.h"

#include "core/format.h"
#include "kam/kam.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kui_panel_tree {

namespace {

// The low byte comes first: 0.5 is the half float 0x3800, stored as payload[2] = 0x00 and
// payload[3] = 0x38.
u16 load16(const std::array<u8, 4> &p) { return u16(p[2] | (p[3] << 8)); }

// With no clip pushed, the mouse counts as inside.
bool mouse_in_current_clip(const kui::Context *ctx) {
    return ctx->clip_stack.empty() || ctx->clip_stack.back().contains(ctx->io.mouse_pos[0], ctx->io.mouse_pos[1]);
}

}  // namespace

Node make_leaf(Id id) {
    Node n;
    // Shifting fixes the stored order whatever the machine's own: 0x11223344 becomes 44 33 22 11.
    for (usize i = 0; i < 4; i++) n.payload[i] = u8(id >> (8 * i));
    n.tag = Node_Kind::Leaf;
    return n;
}

Node make_split(Node_Kind kind, Handle first, Handle second, f64 fraction) {
    CORE_ASSERT(kind == Node_Kind::Horizontal_Split || kind == Node_Kind::Vertical_Split, "a split needs a split kind");
    Node n;
    n.tag = kind;
    set_children(&n, first, second);
    set_split_fraction(&n, fraction);
    return n;
}

bool is_split(const Node &node) {
    return node.tag == Node_Kind::Horizontal_Split || node.tag == Node_Kind::Vertical_Split;
}
Id leaf_id(const Node &node) {
    // Each byte is widened to 32 bits before its shift; a bare u8 would become a signed int, and a
    // high top byte would shift into its sign.
    return Id(node.payload[0]) | Id(node.payload[1]) << 8 | Id(node.payload[2]) << 16 | Id(node.payload[3]) << 24;
}
Handle first_child(const Node &node) { return node.payload[0]; }
Handle second_child(const Node &node) { return node.payload[1]; }
f64 split_fraction(const Node &node) { return kam::half_to_float(load16(node.payload)); }
void set_split_fraction(Node *node, f64 fraction) {
    // The fraction loses precision here: 0.3 reads back as about 0.30005.
    const u16 h = kam::float_to_half(float(fraction));
    node->payload[2] = u8(h);
    node->payload[3] = u8(h >> 8);
}
void set_children(Node *node, Handle first, Handle second) {
    node->payload[0] = first;
    node->payload[1] = second;
}

Handle allocate_node(Tree *tree) {
    // This only finds a slot and does not reserve it. Until the caller writes a tag there, the
    // next call returns the same handle.
    for (usize h = 1; h < NODE_COUNT; h++)
        if (tree->nodes[h].tag == Node_Kind::Free) return Handle(h);
    return 0;
}

bool split_node(Tree *tree, Handle n, Node_Kind kind, Handle leaf) {
    // `leaf` must already hold its tag, or this call could pick that very slot for m.
    const Handle m = allocate_node(tree);
    if (m == 0) return false;
    // Node n is copied out before being overwritten. Splitting node 5 with 7 free leaves the old
    // content in 7 and a split of 7 and `leaf` in 5. A moved split keeps its children, since their
    // handles do not change.
    tree->nodes[m] = tree->nodes[n];
    tree->nodes[n] = make_split(kind, m, leaf, 0.5);
    return true;
}

Handle find_parent(const Tree &tree, Handle child) {
    // Scans the whole array instead of walking from the root, so any node still tagged as a split
    // can be the answer. The lowest handle wins.
    for (usize h = 1; h < NODE_COUNT; h++) {
        const Node &n = tree.nodes[h];
        if (is_split(n) && (first_child(n) == child || second_child(n) == child)) return Handle(h);
    }
    return 0;
}

std::array<u8, TREE_BYTES> tree_to_bytes(const Tree &tree) {
    std::array<u8, TREE_BYTES> out{};
    out[0] = tree.root;
    // A plain copy works because a node is exactly five bytes, without padding.
    std::memcpy(out.data() + 1, tree.nodes.data(), NODE_COUNT * sizeof(Node));
    return out;
}

void tree_from_bytes(Tree *tree, std::span<const u8> bytes) {
    // Starting from zeroes turns the nodes missing from a short input into free ones. The content
    // is not judged here: run check_tree before laying out, because process_node indexes by handle
    // without a range test.
    std::array<u8, TREE_BYTES> all{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), TREE_BYTES), all.begin());
    tree->root = all[0];
    std::memcpy(tree->nodes.data(), all.data() + 1, NODE_COUNT * sizeof(Node));
}

std::string check_tree(const Tree &tree) {
    if (tree.root == 0) return {};
    // Catches loops as well as shared children; a loop would make is_hidden and process_node
    // recurse without end.
    std::array<bool, NODE_COUNT> seen{};
    std::array<Handle, NODE_COUNT> stack{};
    usize top = 0;
    stack[top++] = tree.root;
    while (top > 0) {
        const Handle h = stack[--top];
        // The range test must come before the handle indexes `seen` and the nodes. A split with a
        // child of 0 is refused here too.
        if (h == 0 || h >= NODE_COUNT) return core::format("handle %d is outside 1 to 63", int(h));
        if (seen[h]) return core::format("node %d is reached twice", int(h));
        seen[h] = true;
        const Node &n = tree.nodes[h];
        if (n.tag == Node_Kind::Leaf) continue;
        if (!is_split(n)) return core::format("node %d has tag %d", int(h), int(n.tag));
        // At most 63 nodes can be seen, so the stack never holds more than 64 handles.
        stack[top++] = second_child(n);
        // Pushed last and so popped first: the first child's whole subtree is checked before the
        // second child.
        stack[top++] = first_child(n);
    }
    return {};
}

bool is_hidden(const Tree &tree, const Hidden_Panels &hidden, Handle handle) {
    const Node &n = tree.nodes[handle];
    if (is_split(n)) return is_hidden(tree, hidden, first_child(n)) && is_hidden(tree, hidden, second_child(n));
    // A node that is neither split nor leaf counts as visible.
    if (n.tag != Node_Kind::Leaf) return false;
    auto it = hidden.find(leaf_id(n));
    return it != hidden.end() && it->second;
}

void process_node(kui::Context *ctx, Tree *tree, const Hidden_Panels &hidden, Handle handle) {
    kui::push_id_raw(ctx, kui::get_id_int(ctx, kui::i64(handle)));
    Node &n = tree->nodes[handle];
    if (n.tag == Node_Kind::Leaf) {
        const kui::Rect r = kui::layout_take_rect(ctx, true);
        // If two leaves carry the same panel id, the one laid out last is kept here, while `rects`
        // holds both.
        tree->leaves[leaf_id(n)] = handle;
        tree->rects[handle] = r;
        // The window test keeps a leaf from being hovered while the mouse belongs to another
        // window on top of it.
        if (kui::current_window(ctx) == ctx->hover_window && r.contains(ctx->io.mouse_pos[0], ctx->io.mouse_pos[1]) &&
            mouse_in_current_clip(ctx))
            tree->hovered = handle;
    } else if (is_split(n)) {
        const Handle a = first_child(n), b = second_child(n);
        // Because `a` is tested first, `b` gets the cell when both sides are hidden.
        if (is_hidden(*tree, hidden, a)) {
            process_node(ctx, tree, hidden, b);
        } else if (is_hidden(*tree, hidden, b)) {
            process_node(ctx, tree, hidden, a);
        } else {
            // The pushed node id keeps the splitters of different nodes apart.
            f64 fraction = split_fraction(n);
            kui::splitter(ctx, "", 0.5, false, &fraction, n.tag == Node_Kind::Vertical_Split);
            // Writing back every frame causes no drift: a fraction that came from a half float
            // converts back to the same bits.
            set_split_fraction(&tree->nodes[handle], fraction);
            process_node(ctx, tree, hidden, a);
            process_node(ctx, tree, hidden, b);
        }
    }
    kui::pop_id(ctx);
}

void process_tree(kui::Context *ctx, Tree *tree, const Hidden_Panels &hidden) {
    // process_node only ever sets this, so it must be cleared before the pass.
    tree->hovered = 0;
    // The last frame's entries keep their places in the maps, so a frame whose panels stay
    // where they were makes and frees none: each is marked (no layout gives a rect at the
    // lowest coordinate) and overwritten when its leaf is laid out again. The entries of the
    // leaves not laid out this frame go after the pass.
    constexpr kui::i32 lowest = std::numeric_limits<kui::i32>::min();
    constexpr kui::Rect not_laid_out{lowest, lowest, lowest, lowest};
    for (auto &[handle, rect] : tree->rects) rect = not_laid_out;
    if (tree->root != 0) process_node(ctx, tree, hidden, tree->root);
    // `rects` is pruned first because the pass over `leaves` asks it which handles were laid out.
    std::erase_if(tree->rects, [&](const auto &entry) { return entry.second == not_laid_out; });
    std::erase_if(tree->leaves, [&](const auto &entry) {
        // A handle can be laid out again with a different panel in it, so the stored id must still
        // match the entry's key.
        const Node &n = tree->nodes[entry.second];
        return !tree->rects.contains(entry.second) || n.tag != Node_Kind::Leaf || leaf_id(n) != entry.first;
    });
}

}  // namespace kui_panel_tree
