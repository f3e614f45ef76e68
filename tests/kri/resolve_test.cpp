/*
 * Checks how `resolve_source` joins a shader section with the modules it imports. Small module
 * tables are built in memory, and the tests compare either the complete output text, with its
 * section headers and line ranges, or the complete list of logged errors. Log_Capture is the only
 * thing used from the recording back end's header; no context is started.
 */
#include "recording_backend.h"

using namespace kri;
using kri_test::Log_Capture;

namespace {

Module module(std::string name, std::vector<std::string> imports, std::string source) {
    Module m;
    m.name = std::move(name);
    m.dependencies = std::move(imports);
    m.source = std::move(source);
    return m;
}

// Keyed by the module's own name, so a later module of the same name replaces the earlier one.
Module_Table table(std::vector<Module> list) {
    Module_Table t;
    for (auto &m : list) t[m.name] = m;
    return t;
}

// The path and line end up in the header of the "main" section, as `blur.glsl [12, 13)`.
Shader_Section section(std::vector<Shader_Dependency> deps, std::string source = "void main() {}\nint x;\n") {
    Shader_Section s;
    s.kind = Shader_Kind::COMPUTE;
    s.path = "blur.glsl";
    s.line = 12;
    s.dependencies = std::move(deps);
    s.source = std::move(source);
    return s;
}

}  // namespace

TEST(Resolve_Source, OrdersModulesAndNumbersTheirSections) {
    const Module_Table modules = table({
        module("a", {}, "float a;\n"),
        module("b", {}, "float b1;\nfloat b2;\n"),
        module("c", {"b"}, "float c;\n"),
        module("d", {"c", "a"}, "float d;\n"),
    });
    // HAS_RAIN is left out on purpose: as a predicate it counts as false, and `!HAS_RAIN` as true.
    const Value_Map values = {{"HAS_FOG", true}};
    struct Case {
        const char *name;
        std::vector<Shader_Dependency> deps;
        i64 defines;
        std::string expected;
    };
    // In the third case `d` needs `c` and `a`, and `c` needs `b`, so the order is a, b, c, d, and
    // `c` appears once though it is also imported directly.
    const Case cases[] = {
        {"no imports", {}, 2,
         "// SECTION \"main\" lines [3, 5) derived from blur.glsl [12, 13)\nvoid main() {}\nint x;\n"},
        {"ready modules in name order", {{"b", ""}, {"a", ""}}, 0,
         "// SECTION \"a\" lines [1, 2)\nfloat a;\n"
         "// SECTION \"b\" lines [3, 5)\nfloat b1;\nfloat b2;\n"
         "// SECTION \"main\" lines [6, 8) derived from blur.glsl [12, 13)\nvoid main() {}\nint x;\n"},
        {"modules reached through others, each once", {{"d", ""}, {"c", "HAS_FOG"}}, 1,
         "// SECTION \"a\" lines [2, 3)\nfloat a;\n"
         "// SECTION \"b\" lines [4, 6)\nfloat b1;\nfloat b2;\n"
         "// SECTION \"c\" lines [7, 8)\nfloat c;\n"
         "// SECTION \"d\" lines [9, 10)\nfloat d;\n"
         "// SECTION \"main\" lines [11, 13) derived from blur.glsl [12, 13)\nvoid main() {}\nint x;\n"},
        {"a false predicate is not even looked up", {{"missing", "HAS_RAIN"}, {"a", "!HAS_RAIN"}}, 0,
         "// SECTION \"a\" lines [1, 2)\nfloat a;\n"
         "// SECTION \"main\" lines [3, 5) derived from blur.glsl [12, 13)\nvoid main() {}\nint x;\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_TRUE(resolve_source(section(c.deps), values, modules, c.defines, &out));
        EXPECT_EQ(out, c.expected);
    }
}

TEST(Resolve_Source, RefusesWhatCannotBeResolved) {
    // `self` and the pair `p` and `q` can never become ready; `needs_gone` is present, but its
    // import is not.
    const Module_Table modules = table({
        module("self", {"self"}, "x\n"),
        module("outer", {"self"}, "y\n"),
        module("p", {"q"}, "p\n"),
        module("q", {"p"}, "q\n"),
        module("needs_gone", {"gone"}, "n\n"),
        module("a", {}, "a\n"),
    });
    struct Case {
        const char *name;
        std::vector<Shader_Dependency> deps;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"missing", {{"nowhere", ""}}, {"ERROR: Dependency \"nowhere\" not found"}},
        {"imports itself", {{"outer", ""}}, {"ERROR: Could not satisfy dependency \"outer\""}},
        {"cycle", {{"p", ""}}, {"ERROR: Dependency \"p\" forms a cycle", "ERROR: Dependency \"q\" forms a cycle"}},
        {"a module's import is missing", {{"needs_gone", ""}}, {"ERROR: Dependency \"gone\" not found"}},
        {"predicate", {{"a", "(HAS_FOG"}}, {"ERROR: Failed to evaluate predicate: \"(HAS_FOG\" unmatched parenthesis"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must exist before the call to catch its messages. The whole list is compared, so an
        // extra message fails the case as surely as a lacking one.
        Log_Capture log;
        std::string out;
        EXPECT_FALSE(resolve_source(section(c.deps), {}, modules, 0, &out));
        EXPECT_EQ(log.lines, c.log);
    }
}
