/*
 * Checks a path tree whose nodes are linked in two ways: child and sibling give the folder
 * structure, next gives the chain within a hash bucket. The dump helper walks the first and the
 * node count walks the second, so a node missing from either one shows up. Fixture tests begin
 * with a fresh tree and free it at the end.
 */
#include "kio/kio.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using usize = std::size_t;

// One line per node, children in list order, indented by depth: "d a" for a folder, "f x" for
// a file.
void dump_node(const kio::Path_Tree_Node *node, int depth, std::string *out) {
    // The walk starts at the children, so the root itself is not printed and an empty tree gives
    // an empty string.
    for (const kio::Path_Tree_Node *c = node->child; c; c = c->sibling) {
        out->append(usize(depth) * 2, ' ');
        *out += c->is_dir ? "d " : "f ";
        *out += c->path;
        *out += '\n';
        dump_node(c, depth + 1, out);
    }
}

std::string dump(const kio::Path_Tree &tree) {
    std::string out;
    dump_node(tree.root, 0, &out);
    return out;
}

// Counts through the bucket chains instead of the folder links, which leaves out the root.
usize node_count(const kio::Path_Tree &tree) {
    usize n = 0;
    for (const kio::Path_Tree_Node *head : tree.buckets)
        for (const kio::Path_Tree_Node *node = head; node; node = node->next) ++n;
    return n;
}

class Path_Tree_Test : public ::testing::Test {
protected:
    kio::Path_Tree tree = kio::path_tree_init();
    void TearDown() override { kio::path_tree_fini(&tree); }
};

TEST_F(Path_Tree_Test, StartsWithARootFolderOnly) {
    ASSERT_NE(tree.root, nullptr);
    EXPECT_TRUE(tree.root->is_dir);
    EXPECT_EQ(tree.root->path, "");
    EXPECT_EQ(tree.buckets.size(), kio::PATH_TREE_BUCKETS);
    EXPECT_EQ(kio::path_tree_find(&tree, ""), tree.root);
    EXPECT_EQ(kio::path_tree_find(&tree, "."), tree.root);
    // The root is found by "" and "." but sits in no bucket, so a new tree counts zero nodes.
    EXPECT_EQ(node_count(tree), 0u);
}

TEST_F(Path_Tree_Test, AddingCreatesMissingAncestorsAsFolders) {
    kio::Path_Tree_Node *file = kio::path_tree_add(&tree, "a/b/c.txt", false);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dump(tree), "d a\n  d a/b\n    f a/b/c.txt\n");
    EXPECT_EQ(kio::path_tree_find(&tree, "a/b/c.txt"), file);
    ASSERT_NE(kio::path_tree_find(&tree, "a"), nullptr);
    EXPECT_EQ(tree.root->child, kio::path_tree_find(&tree, "a"));
    // Nodes are found by their whole path only: neither a bare name nor "./a" is "a".
    EXPECT_EQ(kio::path_tree_find(&tree, "c.txt"), nullptr);
    EXPECT_EQ(kio::path_tree_find(&tree, "./a"), nullptr);
    EXPECT_EQ(node_count(tree), 3u);
}

// The first add decides whether a node is a file or a folder. A later add of the same path returns
// that node and ignores its own flag.
TEST_F(Path_Tree_Test, AddingAnExistingPathKeepsItsNode) {
    kio::Path_Tree_Node *file = kio::path_tree_add(&tree, "x", false);
    EXPECT_EQ(kio::path_tree_add(&tree, "x", true), file);
    EXPECT_FALSE(file->is_dir);
    kio::Path_Tree_Node *dir = kio::path_tree_add(&tree, "d", true);
    EXPECT_EQ(kio::path_tree_add(&tree, "d", false), dir);
    EXPECT_TRUE(dir->is_dir);
    EXPECT_EQ(node_count(tree), 2u);
}

// A new node goes to the head of its parent's list, so "p/y" comes before "p/x". Paths are stored
// as given, without cleaning: "/r" and "./s" keep their spelling.
TEST_F(Path_Tree_Test, ChildrenListNewestFirst) {
    kio::path_tree_add(&tree, "p/x", false);
    kio::path_tree_add(&tree, "p/y", false);
    kio::path_tree_add(&tree, "q", true);
    // A leading "/" or a parent of "." hangs the node under the root.
    kio::path_tree_add(&tree, "/r", false);
    kio::path_tree_add(&tree, "./s", false);
    EXPECT_EQ(dump(tree), "f ./s\nf /r\nd q\nd p\n  f p/y\n  f p/x\n");
}

// Removal leaves out the one path, and ancestors come back with whatever lies below them. That is
// why "a/b" survives while "a/b/c.txt" exists. Nodes are looked up again after each removal
// instead of being kept as pointers.
TEST_F(Path_Tree_Test, RemovingRebuildsWithoutThePath) {
    kio::path_tree_add(&tree, "a/b/c.txt", false);
    kio::path_tree_add(&tree, "a/d.txt", false);

    // A folder with a child comes back as a folder.
    ASSERT_TRUE(kio::path_tree_remove(&tree, "a/b"));
    ASSERT_NE(kio::path_tree_find(&tree, "a/b"), nullptr);
    EXPECT_TRUE(kio::path_tree_find(&tree, "a/b")->is_dir);
    EXPECT_EQ(node_count(tree), 4u);

    ASSERT_TRUE(kio::path_tree_remove(&tree, "a/b/c.txt"));
    EXPECT_EQ(kio::path_tree_find(&tree, "a/b/c.txt"), nullptr);
    EXPECT_NE(kio::path_tree_find(&tree, "a/b"), nullptr);
    EXPECT_NE(kio::path_tree_find(&tree, "a/d.txt"), nullptr);
    // The three left are "a", "a/b" and "a/d.txt": a folder that lost its last child stays until
    // it is removed itself.
    EXPECT_EQ(node_count(tree), 3u);

    // Now childless, the folder really goes.
    ASSERT_TRUE(kio::path_tree_remove(&tree, "a/b"));
    EXPECT_EQ(kio::path_tree_find(&tree, "a/b"), nullptr);
    EXPECT_EQ(dump(tree), "d a\n  f a/d.txt\n");

    // A path that is not there rebuilds the same tree.
    ASSERT_TRUE(kio::path_tree_remove(&tree, "nothing/here"));
    EXPECT_EQ(dump(tree), "d a\n  f a/d.txt\n");
    EXPECT_EQ(tree.buckets.size(), kio::PATH_TREE_BUCKETS);
}

TEST_F(Path_Tree_Test, BucketsAreFnv1aOfTheWholePath) {
    // FNV-1a 64 of "a" is 0xaf63dc4c8601ec8c, so "a" heads bucket 0x0c of 64.
    kio::Path_Tree_Node *a = kio::path_tree_add(&tree, "a", false);
    // The bucket is the hash modulo 64: the low byte 0x8c is 140, and 140 - 128 = 12, which is
    // 0x0c.
    EXPECT_EQ(tree.buckets[0x0c], a);
}

TEST_F(Path_Tree_Test, ManyPathsStayFindableAndLookupsMoveToFront) {
    for (int i = 0; i < 500; ++i) ASSERT_NE(kio::path_tree_add(&tree, "dir" + std::to_string(i % 7) + "/f" + std::to_string(i), false), nullptr);
    // 500 files plus the seven folders "dir0" to "dir6", which the adds create on the way.
    EXPECT_EQ(node_count(tree), 507u);
    EXPECT_EQ(tree.buckets.size(), kio::PATH_TREE_BUCKETS);

    // The last node of the longest chain comes to its head once found.
    usize longest = 0;
    usize bucket = 0;
    for (usize b = 0; b < tree.buckets.size(); ++b) {
        usize n = 0;
        for (auto *node = tree.buckets[b]; node; node = node->next) ++n;
        if (n > longest) longest = n, bucket = b;
    }
    // With a single node the tail would already be the head and the move could not be seen. 507
    // nodes in 64 buckets put at least 8 in one of them.
    ASSERT_GE(longest, 2u);
    kio::Path_Tree_Node *tail = tree.buckets[bucket];
    while (tail->next) tail = tail->next;
    std::string tail_path = tail->path;
    EXPECT_EQ(kio::path_tree_find(&tree, tail_path), tail);
    EXPECT_EQ(tree.buckets[bucket], tail);
    // Moving a node to the front must relink it without losing or repeating a chain member, so the
    // count stays the same.
    EXPECT_EQ(node_count(tree), 507u);

    ASSERT_TRUE(kio::path_tree_remove(&tree, "dir3/f3"));
    // "dir3" still holds other files, such as "f10", so only the one file goes.
    EXPECT_EQ(node_count(tree), 506u);
    for (int i = 0; i < 500; ++i) {
        std::string p = "dir" + std::to_string(i % 7) + "/f" + std::to_string(i);
        EXPECT_EQ(kio::path_tree_find(&tree, p) != nullptr, p != "dir3/f3") << p;
    }
}

// After the tree is freed its root is null, and add and find must answer nullptr instead of
// reaching for old nodes. The second fini at the end checks that freeing an empty tree does no
// harm.
TEST(Path_Tree, FiniLeavesTheTreeEmpty) {
    kio::Path_Tree tree = kio::path_tree_init();
    kio::path_tree_add(&tree, "a/b", false);
    kio::path_tree_fini(&tree);
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_TRUE(tree.buckets.empty());
    EXPECT_EQ(kio::path_tree_add(&tree, "x", false), nullptr);
    EXPECT_EQ(kio::path_tree_find(&tree, "x"), nullptr);
    kio::path_tree_fini(&tree);
}

}  // namespace
