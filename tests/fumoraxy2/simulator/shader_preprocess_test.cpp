/*
 * Checks how shader sources are turned into final GLSL text: include expansion, constant
 * substitution, work-group size parsing, failure messages and disk overrides. The ShaderPreprocess
 * tests feed small in-memory file tables through one helper, which runs the preprocessor with a
 * fresh include set and gathers result, text, size and logged errors for comparison. The
 * EmbeddedShaders tests then apply the same rules to the real shader table and the program rows.
 * The last test covers the count of shared memory bytes declared in a shader text. The log sink is
 * process-wide state, so a capture is installed just for the length of one helper call.
 */
#include "fumoraxy2/simulator/program_table.h"
#include "fumoraxy2/simulator/shader.h"
#include "support/test_support.h"

#include "core/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = fumoraxy_simulator;

namespace {

// Collects the log lines written while it lives.
class Log_Capture {
public:
    // The log keeps the address of this object as its user pointer, so the capture must stay where
    // it was built until its destructor has run.
    Log_Capture() { (void)core::set_log_sink(&Log_Capture::sink, this); }
    // Sets a null sink instead of restoring an earlier one, so captures must not be nested: the
    // end of the inner one would also cut off the outer one.
    ~Log_Capture() { (void)core::set_log_sink(nullptr, nullptr); }
    // Filters by level at the time of the call, so messages of other levels are stored but don't
    // disturb the exact comparisons in the tests.
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const core::Log_Message &m : messages_)
            if (m.level == core::Log_Level::Error) out.push_back(m.text);
        return out;
    }

private:
    static void sink(void *user, const core::Log_Message &message) {
        static_cast<Log_Capture *>(user)->messages_.push_back(message);
    }
    std::vector<core::Log_Message> messages_;
};

// Everything one run produces. The size starts at 1 × 1 × 1, which is also what a shader without
// an active local_size line is expected to report.
struct Preprocessed {
    bool ok = false;
    std::string text;
    std::array<core::u32, 3> local_size{1, 1, 1};
    std::vector<std::string> errors;
};

// Runs the preprocessor once on the file at `path`. The default override root names a directory
// that is expected not to exist, so the texts in `files` are used as given; the disk test passes a
// real directory instead.
Preprocessed preprocess(const std::vector<fs::Shader_File> &files, std::string_view path,
                        std::vector<core::i64> consts = {}, std::string override_root = "/nonexistent-override") {
    Log_Capture log;
    Preprocessed p;
    // Created anew for each run: the set remembers which files were already included, and a reused
    // one would turn later includes into empty lines.
    fs::Include_Set includes;
    const fs::Shader_Sources sources{files, std::move(override_root)};
    p.ok = fs::shader_preprocess(sources, path, consts, &includes, &p.local_size, &p.text);
    // Must be read before the function returns, because the messages go away with `log`.
    p.errors = log.errors();
    return p;
}

// Steps on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
core::usize count_of(std::string_view text, std::string_view what) {
    core::usize n = 0;
    for (core::usize at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// math is reached twice, directly and through colors. The second include line is also indented and
// ends in a carriage return and newline, so the same table covers both variations of an include
// line.
const std::vector<fs::Shader_File> include_files = {
    {"shaders/Common/math.glinc", "float twice(float x) { return 2.0 * x; }\n"},
    {"shaders/Common/colors.glinc", "#include \"shaders/Common/math.glinc\"\nvec3 grey(float g) { return vec3(twice(g)); }\n"},
    {"shaders/Utils/cs_a.glsl",
     "#version 440 core\n"
     "#include \"shaders/Common/math.glinc\"\n"
     "  #include \"shaders/Common/colors.glinc\"\r\n"
     "void main() {}\n"},
};

TEST(ShaderPreprocess, IncludesEachFileOnce) {
    const Preprocessed p = preprocess(include_files, "shaders/Utils/cs_a.glsl");
    ASSERT_TRUE(p.ok) << ::testing::PrintToString(p.errors);
    EXPECT_EQ(count_of(p.text, "float twice"), 1u);
    EXPECT_EQ(count_of(p.text, "vec3 grey"), 1u);
    EXPECT_EQ(count_of(p.text, "#include"), 0u);
    // The second include of math (inside colors) became an empty line, after math's text.
    const std::string expected =
        "#version 440 core\n"
        "float twice(float x) { return 2.0 * x; }\n"  // math
        "\n"                                           // math's own last, empty line
        "\n"                                           // the end of math's include line
        "\n"                                           // math again, through colors: empty
        "vec3 grey(float g) { return vec3(twice(g)); }\n\n"
        "\n"
        "void main() {}\n"
        "\n";
    // Compares the whole text, which fixes the line structure as well: a file ending in a newline
    // adds one more empty line, and the include line then adds its own end. No carriage return is
    // expected to survive.
    EXPECT_EQ(p.text, expected);
}

TEST(ShaderPreprocess, ConstantsReplacedInTheFileAndItsIncludes) {
    const std::vector<fs::Shader_File> files = {
        {"shaders/Common/stack.glinc", "float stack[COOL_COMPILE_TIME_CONSTANT1];\n"},
        {"shaders/Utils/cs_c.glsl",
         "#define A COOL_COMPILE_TIME_CONSTANT0\n#include \"shaders/Common/stack.glinc\"\n"
         "#define C COOL_COMPILE_TIME_CONSTANT2\n"},
    };
    // The number at the end of the placeholder is an index into this list: 0 gives -2 and 1 gives
    // 7.
    const Preprocessed p = preprocess(files, "shaders/Utils/cs_c.glsl", {-2, 7});
    ASSERT_TRUE(p.ok);
    EXPECT_NE(p.text.find("#define A -2\n"), std::string::npos);
    EXPECT_NE(p.text.find("float stack[7];"), std::string::npos);
    // Index 2 has no entry in the two-element list, so its placeholder stays in the text unchanged
    // and the run still succeeds.
    EXPECT_NE(p.text.find("#define C COOL_COMPILE_TIME_CONSTANT2\n"), std::string::npos);
}

TEST(ShaderPreprocess, LocalSizeLines) {
    // For a failing line `size` is left empty and isn't compared.
    struct Case {
        const char *line;
        bool ok;
        std::array<core::u32, 3> size;
        bool message;  // "Malformed local_size" logged
    };
    // An axis that is left out counts as 1, so x = 8 with y = 4 gives 8 × 4 × 1, and a 0 is
    // reported as 1. A wrong name or missing punctuation logs the message; a value that isn't a
    // plain number, such as 8u, fails without an error message.
    const Case cases[] = {
        {"layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;", true, {8, 8, 8}, false},
        {"layout(local_size_x = 0, local_size_y = 8, local_size_z = 8) in;", true, {1, 8, 8}, false},
        {"  layout( local_size_x = 8 ,local_size_y=4) in;", true, {8, 4, 1}, false},
        {"layout(local_size_x = +16, local_size_y = 16, local_size_z = 1) in;", true, {16, 16, 1}, false},
        {"// layout(local_size_x = 3, local_size_y = 3, local_size_z = 3) in;", true, {1, 1, 1}, false},
        {"layout(local_size_x = 8, local_size_y = 8, local_size_w = 8) in;", false, {}, true},
        {"layout local_size_x = 8 in;", false, {}, true},
        {"layout(local_size_x 8) in;", false, {}, true},
        {"layout(local_size_x = 8u) in;", false, {}, false},
        {"layout(local_size_x = eight) in;", false, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = std::string("#version 440 core\n") + c.line + "\nvoid main() {}\n";
        const std::vector<fs::Shader_File> files = {{"shaders/Utils/cs_l.glsl", text}};
        const Preprocessed p = preprocess(files, "shaders/Utils/cs_l.glsl");
        EXPECT_EQ(p.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(p.local_size, c.size);
            EXPECT_NE(p.text.find(c.line), std::string::npos) << "the line is kept";
        }
        // Compares complete lists, so a second message or an unexpected one fails the case too.
        EXPECT_EQ(p.errors, c.message ? std::vector<std::string>{"Malformed local_size"} : std::vector<std::string>{});
    }
}

TEST(ShaderPreprocess, ALaterLocalSizeLineWinsAlsoFromAnInclude) {
    const std::vector<fs::Shader_File> files = {
        {"shaders/Common/size.glinc", "layout(local_size_x = 4, local_size_y = 2, local_size_z = 1) in;\n"},
        {"shaders/Utils/cs_s.glsl",
         "layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;\n#include \"shaders/Common/size.glinc\"\n"},
    };
    const Preprocessed p = preprocess(files, "shaders/Utils/cs_s.glsl");
    ASSERT_TRUE(p.ok);
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ(p.local_size, (std::array<core::u32, 3>{4, 2, 1}));
}

TEST(ShaderPreprocess, FailuresAndTheirMessages) {
    const std::vector<fs::Shader_File> files = {
        {"shaders/Utils/cs_one_quote.glsl", "#include \"shaders/Common/math.glinc\n"},
        {"shaders/Utils/cs_no_quote.glsl", "#include <math>\n"},
        {"shaders/Utils/cs_missing_include.glsl", "#include \"shaders/Common/nothing.glinc\"\n"},
        {"shaders/Common/bad.glinc", "layout(local_size_q = 1) in;\n"},
        {"shaders/Utils/cs_bad_include.glsl", "#include \"shaders/Common/bad.glinc\"\n"},
    };
    struct Case {
        const char *path;
        std::vector<std::string> errors;
    };
    // The bad include shows that a failure inside an included file fails the including file as
    // well, and is reported once, not again at each level.
    const Case cases[] = {
        {"shaders/Utils/cs_one_quote.glsl", {"Malformed include"}},
        {"shaders/Utils/cs_no_quote.glsl", {"Malformed include"}},
        {"shaders/Utils/cs_missing_include.glsl", {"Source shaders/Common/nothing.glinc not found"}},
        {"shaders/Utils/cs_bad_include.glsl", {"Malformed local_size"}},
        {"shaders/Utils/cs_absent.glsl", {"Source shaders/Utils/cs_absent.glsl not found"}},
        // A path is looked up exactly: without its extension it is not found.
        {"shaders/Utils/cs_one_quote", {"Source shaders/Utils/cs_one_quote not found"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const Preprocessed p = preprocess(files, c.path);
        EXPECT_FALSE(p.ok);
        // A failed run must hand back no partial text.
        EXPECT_TRUE(p.text.empty());
        EXPECT_EQ(p.errors, c.errors);
    }
}

TEST(ShaderPreprocess, DiskCopyOverridesOnlyWhenItDiffers) {
    fumo_test::Temp_Dir dir;
    const std::string embedded = "#define SQRT2 1.4142135623731\n";
    const std::vector<fs::Shader_File> files = {
        {"shaders/Common/constants.glinc", embedded},
        {"shaders/Utils/cs_k.glsl", "#include \"shaders/Common/constants.glinc\"\nvoid main() {}\n"},
    };
    // Just the include's directory is created, so cs_k.glsl itself has no disk copy and comes from
    // the table in all three runs.
    std::filesystem::create_directories(dir.path / "shaders/Common");

    // No file on disk: the embedded text.
    Preprocessed p = preprocess(files, "shaders/Utils/cs_k.glsl", {}, dir.path.string());
    ASSERT_TRUE(p.ok);
    EXPECT_NE(p.text.find("1.4142135623731"), std::string::npos);

    // An identical copy changes nothing.
    ASSERT_TRUE(fumo_test::write_native_file(dir.path / "shaders/Common/constants.glinc", embedded));
    const Preprocessed same = preprocess(files, "shaders/Utils/cs_k.glsl", {}, dir.path.string());
    EXPECT_EQ(same.text, p.text);

    // A different copy replaces the text for every file that includes it, without a message.
    ASSERT_TRUE(fumo_test::write_native_file(dir.path / "shaders/Common/constants.glinc", "#define SQRT2 1.5\n"));
    p = preprocess(files, "shaders/Utils/cs_k.glsl", {}, dir.path.string());
    ASSERT_TRUE(p.ok);
    EXPECT_NE(p.text.find("#define SQRT2 1.5\n"), std::string::npos);
    EXPECT_EQ(p.text.find("1.4142135623731"), std::string::npos);
    EXPECT_TRUE(p.errors.empty());
}

TEST(EmbeddedShaders, TableIsSortedWithWellFormedPaths) {
    const std::span<const fs::Shader_File> files = fs::embedded_shader_files();
    ASSERT_FALSE(files.empty());
    const std::set<std::string_view> dirs = {"Common", "Rendering", "Rendering/Includes", "Simulation",
                                             "Simulation/Includes", "Simulation/Multigrid", "Utils",
                                             "Voxelization"};
    for (core::usize i = 0; i < files.size(); ++i) {
        const std::string_view path = files[i].path;
        SCOPED_TRACE(std::string(path));
        // Strictly less, so the check rules out duplicate paths as well as a wrong order.
        if (i > 0) {
            EXPECT_LT(files[i - 1].path, path);
        }
        // Has to stop the test on failure, since the directory is cut out below by the fixed
        // length of this prefix.
        ASSERT_TRUE(path.starts_with("shaders/"));
        const bool program = path.ends_with(".glsl");
        EXPECT_TRUE(program || path.ends_with(".glinc"));
        // Takes what lies between the 8 characters of "shaders/" and the last slash: for
        // shaders/Common/enums.glinc that slash is at 14, so 6 characters remain, "Common". A file
        // directly under shaders/ makes the length wrap around, yields its file name and fails the
        // lookup.
        const std::string_view dir = path.substr(8, path.rfind('/') - 8);
        EXPECT_TRUE(dirs.count(dir)) << dir;
        EXPECT_FALSE(files[i].text.empty());
        // Program sources state their version first; include files have none.
        if (program) {
            EXPECT_TRUE(files[i].text.starts_with("#version 440 core\n") ||
                        files[i].text.starts_with("#version 460 core\n"));
        } else {
            // Include text is pasted into the middle of a program, while GLSL requires the version
            // directive ahead of all other code.
            EXPECT_EQ(files[i].text.find("#version"), std::string_view::npos);
        }
    }
    const fs::Shader_File *enums = fs::find_shader_file(files, "shaders/Common/enums.glinc");
    ASSERT_NE(enums, nullptr);
    EXPECT_NE(enums->text.find("#define SIMULATION_MODE_COMBUSTION 0"), std::string_view::npos);
}

// A row counts as built exactly when every file it names is written, and then each of its files
// preprocesses with the row's constants into the version and work-group size the row declares.
TEST(EmbeddedShaders, BuiltRowsAreExactlyTheRowsWhoseShadersExist) {
    const fs::Shader_Sources sources{fs::embedded_shader_files(), "/nonexistent-override"};
    core::usize built = 0;
    for (const fs::Program_Row &row : fs::program_rows()) {
        if (row.kind == fs::Program_Kind::None) continue;
        SCOPED_TRACE(std::string(row.name));
        std::vector<std::string_view> paths;
        if (row.kind == fs::Program_Kind::Compute) {
            paths = {row.filename_compute};
        } else {
            paths = {row.filename_vertex, row.filename_fragment};
        }
        bool written = true;
        for (std::string_view path : paths) {
            const fs::Shader_File *file = fs::find_shader_file(sources.files, path);
            // A file holding nothing but whitespace counts as not written. The pointer is tested
            // before the text is read, since a row may name a file that isn't in the table.
            written = written && file && file->text.find_first_not_of(" \t\r\n") != std::string_view::npos;
        }
        EXPECT_EQ(row.built, written);
        if (!row.built) continue;
        ++built;
        for (std::string_view path : paths) {
            std::array<core::u32, 3> local_size{1, 1, 1};
            // Vertex and fragment shaders are separate texts, so each needs its own copy of an
            // include that both use.
            fs::Include_Set includes;
            std::string text;
            // Passes just the first `consts_cnt` entries of the row's constants.
            ASSERT_TRUE(fs::shader_preprocess(sources, path, std::span(row.consts.data(), core::usize(row.consts_cnt)),
                                              &includes, &local_size, &text));
            EXPECT_TRUE(text.starts_with(core::format("#version %d core\n", row.glsl_version)));
            // A placeholder left over would mean that the row supplies fewer constants than its
            // shader refers to.
            EXPECT_EQ(text.find("COOL_COMPILE_TIME_CONSTANT"), std::string::npos);
            if (row.kind == fs::Program_Kind::Compute) {
                EXPECT_EQ(local_size, row.declared_local_size);
            }
        }
    }
    // Without this the test would also pass if no row were built and the checks above were skipped
    // throughout.
    EXPECT_GT(built, 0u);
}

TEST(SharedMemory, DeclaredSizes) {
    struct Case {
        const char *text;
        core::u64 bytes;
        bool complete;
    };
    // The sizes follow from element size times count. HALO is 10 + 2 = 12, so tile has 12 · 12 · 2
    // = 288 vec4 of 16 bytes, 4608 in all. An array length or type that can't be resolved adds
    // nothing and marks the total as incomplete, and a commented-out declaration is ignored.
    const Case cases[] = {
        {"void main() {}\n", 0, true},
        {"shared uint counts[256];\n", 1024, true},
        {"#define TILE 10\n#define HALO (TILE + 2)\nshared vec4 tile[HALO * HALO][2];\n", 16 * 144 * 2, true},
        {"shared float a, b[3];\nshared vec3 v[4];  // vec3 takes 16 bytes per element\n", 4 + 12 + 64, true},
        {"shared uint shared_reduction_uints[COOL];\n", 0, false},
        {"shared My_Struct s[4];\n", 0, false},
        {"// shared uint commented[1024];\nshared int one;\n", 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const fs::Shared_Memory_Use use = fs::declared_shared_memory(c.text);
        EXPECT_EQ(use.bytes, c.bytes);
        EXPECT_EQ(use.complete, c.complete);
    }
}

}  // namespace
