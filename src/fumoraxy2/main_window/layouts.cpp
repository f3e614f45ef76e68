// The panel layouts: the default tree, the stored text form and the four configuration slots.
#include "fumoraxy2/main_window/main_window.h"

#include "core/log.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace main {

namespace pt = kui_panel_tree;

pt::Tree panel_tree;

namespace {

// Handle 0 means that no node was free; it is passed on to the caller and slot 0 is not written.
pt::Handle add_leaf(pt::Tree *tree, pt::Id id) {
    const pt::Handle h = pt::allocate_node(tree);
    if (h != 0) tree->nodes[h] = pt::make_leaf(id);
    return h;
}

// Counting starts at slot 1, because handle 0 stands for no node.
usize free_nodes(const pt::Tree &tree) {
    return usize(std::count_if(tree.nodes.begin() + 1, tree.nodes.end(),
                               [](const pt::Node &n) { return n.tag == pt::Node_Kind::Free; }));
}

// Loads slot `index` into the live tree: an empty slot builds the default layout over the live
// nodes, a slot that cannot be drawn gives a cleared tree with the default layout.
void load_slot(i64 index) {
    const std::string &text = app.layouts[usize(index)];
    if (text.empty()) {
        if (!set_default_layout()) core::log_warning("Layout %d: no room for the default layout", index);
        return;
    }
    std::string problem;
    // A failed decode leaves panel_tree untouched, so the old tree has to be cleared explicitly
    // below before the default is built.
    if (decode_layout(text, &panel_tree, &problem)) return;
    core::log_warning("Layout %d cannot be used (%s); using the default layout", index, problem);
    pt::tree_from_bytes(&panel_tree, {});
    (void)set_default_layout();
}

}  // namespace

bool set_default_layout(pt::Tree *tree) {
    // Four leaves and three splits make seven nodes. Checking up front means the steps below
    // cannot run out of slots halfway.
    if (free_nodes(*tree) < 7) return false;
    tree->root = add_leaf(tree, PANEL_VIEWPORT);
    (void)pt::split_node(tree, tree->root, pt::Node_Kind::Horizontal_Split, add_leaf(tree, PANEL_GRAPH));
    // Read after the first split, when the root has become the split with the viewport as first
    // child and the graph as second.
    const pt::Node root = tree->nodes[tree->root];
    (void)pt::split_node(tree, pt::first_child(root), pt::Node_Kind::Vertical_Split, add_leaf(tree, PANEL_TIMELINE));
    (void)pt::split_node(tree, pt::second_child(root), pt::Node_Kind::Vertical_Split, add_leaf(tree, PANEL_PARAMETERS));
    return true;
}

bool set_default_layout() { return set_default_layout(&panel_tree); }

std::string encode_layout(const pt::Tree &tree) {
    const auto bytes = pt::tree_to_bytes(tree);
    usize n = bytes.size();
    while (n > 0 && bytes[n - 1] == 0) n--;
    // ENCODED_LEN counts the terminating zero: 4 bytes give 8 characters and a length of 9. For n
    // = 0 the result is an empty string, which load_slot treats as an empty slot.
    std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), n, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

bool decode_layout(std::string_view text, pt::Tree *tree, std::string *problem) {
    std::vector<u8> bytes(text.size() + 1);
    usize length = 0;
    // With a null end pointer libsodium accepts the text only if all of it decodes, and with no
    // ignore list a stray space or line break fails too.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        *problem = "not base64";
        return false;
    }
    // Decoded into a local tree first, so that each failure below leaves the caller's tree as it
    // was.
    pt::Tree decoded;
    pt::tree_from_bytes(&decoded, std::span(bytes.data(), length));
    if (decoded.root == 0) {
        *problem = "no root";
        return false;
    }
    *problem = pt::check_tree(decoded);
    if (!problem->empty()) return false;
    tree->root = decoded.root;
    tree->nodes = decoded.nodes;
    return true;
}

void ui_switch_layout(i64 index) {
    CORE_ASSERT(index >= 0 && index < i64(LAYOUT_COUNT), "a layout slot is 0 to 3");
    // The live tree must be stored before the index changes, or it would overwrite the slot being
    // switched to.
    store_layout(nullptr, config.layout_index);
    config.layout_index = index;
    load_slot(index);
}

void apply_config_layout() {
    // load_slot would build a second default layout over the live nodes for an empty slot, hence
    // the test.
    if (!app.layouts[usize(config.layout_index)].empty()) load_slot(config.layout_index);
}

void store_layout(void *, i64 index) {
    // The configuration reader keeps the index inside the four slots.
    if (index < 0 || index >= i64(LAYOUT_COUNT)) return;
    app.layouts[usize(index)] = encode_layout(panel_tree);
}

}  // namespace main
