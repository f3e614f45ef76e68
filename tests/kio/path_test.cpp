/*
 * Checks the lexical path helpers with tables of inputs and expected results. The tests create no
 * files and share no state, so a case can be added as one more row, and a failing row prints its
 * input.
 */
#include "kio/kio.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Clean_Case {
    const char *in;
    const char *out;
};

// A ".." cancels the name before it: "a/../../b" loses "a" to the first and keeps the second,
// giving "../b". Under a root the surplus is dropped, so "/a/b/../../../c" gives "/c". Names like
// "..." are ordinary.
TEST(Path, CleaningIsLexical) {
    const Clean_Case cases[] = {
        {"", "."},
        {".", "."},
        {"/", "/"},
        {"//", "/"},
        {"a", "a"},
        {"a/", "a"},
        {"/a/", "/a"},
        {"a//b///c", "a/b/c"},
        {"./a", "a"},
        {"a/./b/.", "a/b"},
        {"a/b/../c", "a/c"},
        {"a/..", "."},
        {"a/b/../..", "."},
        {"/..", "/"},
        {"/../a", "/a"},
        {"/a/b/../../../c", "/c"},
        {"..", ".."},
        {"../a", "../a"},
        {"../../a", "../../a"},
        {"a/../../b", "../b"},
        {"../x/..", ".."},
        {"/tmp/0", "/tmp/0"},
        {"/tmp/", "/tmp"},
        {"C:/data/../a.txt", "C:/a.txt"},
        {"a/.../b", "a/.../b"},
        {"..a/b", "..a/b"},
    };
    for (const Clean_Case &c : cases) EXPECT_EQ(kio::path_clean(c.in), c.out) << "path_clean(\"" << c.in << "\")";
}

TEST(Path, SlashConversionTouchesOnlySeparators) {
    EXPECT_EQ(kio::path_to_forward_slashes("C:\\data\\a.txt"), "C:/data/a.txt");
    EXPECT_EQ(kio::path_to_forward_slashes("mixed/and\\back\\"), "mixed/and/back/");
    EXPECT_EQ(kio::path_to_backward_slashes("C:/data/a.txt"), "C:\\data\\a.txt");
    EXPECT_EQ(kio::path_to_forward_slashes(""), "");
    // Bytes of multi-byte UTF-8 characters are left alone.
    EXPECT_EQ(kio::path_to_forward_slashes("\xC3\xA9t\xC3\xA9\\x"), "\xC3\xA9t\xC3\xA9/x");
}

// A join puts one separator between two non-empty sides, even when both bring their own. A split
// leaves the separator with the folder, so dir plus name spells the input again.
TEST(Path, JoinAndSplit) {
    struct Join_Case {
        const char *base, *rest, *out;
    } joins[] = {
        {"/app", "config.ini", "/app/config.ini"},
        {"/app/", "config.ini", "/app/config.ini"},
        {"/app", "/config.ini", "/app/config.ini"},
        {"/", "x", "/x"},
        {"/app", "", "/app"},
        {"", "x/y", "x/y"},
        {"C:/app", "data/", "C:/app/data/"},
    };
    for (const Join_Case &c : joins) EXPECT_EQ(kio::path_join(c.base, c.rest), c.out) << c.base << " + " << c.rest;

    struct Split_Case {
        const char *in, *dir, *name;
    } splits[] = {
        {"a/b/c.txt", "a/b/", "c.txt"},
        {"notes.txt", "", "notes.txt"},
        {"/x", "/", "x"},
        {"a/b/", "a/b/", ""},
        {"", "", ""},
    };
    for (const Split_Case &c : splits) {
        kio::Path_Split s = kio::path_split(c.in);
        EXPECT_EQ(s.dir, c.dir) << c.in;
        EXPECT_EQ(s.name, c.name) << c.in;
    }
}

// Depth may never fall below the start: "a/../../x" goes 1, 0, -1 and escapes. "/../x" escapes
// too, although cleaning drops such a "..", so the check needs the uncleaned path.
TEST(Path, EscapingAMountRoot) {
    struct Case {
        const char *path;
        bool escapes;
    } cases[] = {
        {"", false},         {"a/b", false},      {"a/../b", false}, {"a/b/../..", false}, {"./a", false},
        {"..", true},        {"../x", true},      {"a/../../x", true}, {"/../x", true},    {"a/./../..", true},
        {"..a/b", false},    {"a/..b", false},    {"a//..//..", true},
    };
    for (const Case &c : cases) EXPECT_EQ(kio::path_escapes(c.path), c.escapes) << c.path;
}

}  // namespace
