// The path tree: nodes found by their whole path through FNV-1a 64 hash chains, linked to
// their parents' child lists for listing.
#include "kio/kio_internal.h"

#include "core/hash.h"

#include <new>

namespace kio {

namespace {

// Stores paths as nodes that the hash chains own, while child and sibling links only refer to
// them. The root stands apart in no chain, so lookup and teardown handle it separately. Adding a
// path first finds or creates its parents, and removal builds a second tree to replace the first.
// Even a lookup reorders its chain, so threads sharing a tree need a lock for it too.
bool is_root_path(std::string_view path) { return path.empty() || path == "."; }

// The mask picks a valid bucket only if the table is not empty, and reaches all of them only if
// its size is a power of two: with 8 buckets, hash 13 lands in 5.
Path_Tree_Node **bucket_of(Path_Tree *tree, std::string_view path) {
    return &tree->buckets[core::fnv1a_64(path) & (tree->buckets.size() - 1)];
}

}  // namespace

Path_Tree path_tree_init() {
    Path_Tree tree;
    try {
        tree.buckets.assign(PATH_TREE_BUCKETS, nullptr);
        tree.root = new Path_Tree_Node{};
        tree.root->is_dir = true;
    } catch (const std::bad_alloc &) {
        // A failed allocation is reported by a null root, not by an exception.
        tree.buckets.clear();
        tree.buckets.shrink_to_fit();
    }
    return tree;
}

Path_Tree_Node *path_tree_find(Path_Tree *tree, std::string_view path) {
    if (is_root_path(path)) return tree->root;
    if (tree->buckets.empty()) return nullptr;
    Path_Tree_Node **head = bucket_of(tree, path);
    Path_Tree_Node *prev = nullptr;
    for (Path_Tree_Node *node = *head; node; prev = node, node = node->next) {
        // The match is byte for byte, so "a//b" and "a/b" are different nodes.
        if (node->path != path) continue;
        if (prev) {
            // Move to front: recently used paths stay at the heads of their chains.
            prev->next = node->next;
            node->next = *head;
            *head = node;
        }
        return node;
    }
    return nullptr;
}

// An existing node comes back as it is, with `is_dir` ignored.
Path_Tree_Node *path_tree_add(Path_Tree *tree, std::string_view path, bool is_dir) {
    if (!tree->root) return nullptr;
    if (Path_Tree_Node *found = path_tree_find(tree, path)) return found;

    // The parent: the text before the last "/"; none, a leading "/" or "." make it the root.
    Path_Tree_Node *parent = tree->root;
    usize slash = path.rfind('/');
    if (slash != std::string_view::npos && slash != 0) {
        std::string_view parent_path = path.substr(0, slash);
        if (parent_path != ".") {
            // Adding "a/b/c" to an empty tree recurses to "a", then "a/b". Parents made before a
            // failure stay in the tree.
            parent = path_tree_add(tree, parent_path, true);
            if (!parent) return nullptr;
        }
    }

    Path_Tree_Node *node = nullptr;
    try {
        node = new Path_Tree_Node{};
        node->path.assign(path);
    } catch (const std::bad_alloc &) {
        delete node;
        return nullptr;
    }
    node->is_dir = is_dir;
    Path_Tree_Node **head = bucket_of(tree, path);
    node->next = *head;
    *head = node;
    // Prepending makes the newest child first in its parent's list.
    node->sibling = parent->child;
    parent->child = node;
    return node;
}

// Removal costs a pass over all nodes but leaves no stale child link. After success, node pointers
// obtained earlier dangle; on failure the old tree keeps its nodes.
bool path_tree_remove(Path_Tree *tree, std::string_view path) {
    Path_Tree rebuilt = path_tree_init();
    if (!rebuilt.root) return false;
    for (Path_Tree_Node *head : tree->buckets) {
        for (Path_Tree_Node *node = head; node; node = node->next) {
            if (node->path == path) continue;
            if (!path_tree_add(&rebuilt, node->path, node->is_dir)) {
                path_tree_fini(&rebuilt);
                return false;
            }
        }
    }
    path_tree_fini(tree);
    *tree = std::move(rebuilt);
    return true;
}

void path_tree_fini(Path_Tree *tree) {
    delete tree->root;
    tree->root = nullptr;
    for (Path_Tree_Node *head : tree->buckets) {
        while (head) {
            // `next` must be read before its node is deleted.
            Path_Tree_Node *next = head->next;
            delete head;
            head = next;
        }
    }
    tree->buckets.clear();
    tree->buckets.shrink_to_fit();
}

}  // namespace kio
