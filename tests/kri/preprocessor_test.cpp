/*
 * Feeds short annotated GLSL texts to preprocess_technique and preprocess_module and checks the
 * result, which is either a filled record or a Preprocess_Error with a line and a message. Texts
 * for techniques mostly come from technique(), which puts the lines under test at known line
 * numbers, and pass through file_of(), which adds a mount and a path. The expected line numbers
 * depend on that frame, so a line added to it shifts them. The tests share no state; each builds
 * its own records.
 */
#include "recording_backend.h"

using namespace kri;
using kri_test::Log_Capture;

namespace {

// A technique around the lines under test: its header, then a vertex and a fragment section.
std::string technique(std::string_view header, std::string_view vertex = "", std::string_view fragment = "") {
    return core::format("#pragma QWZ name tech\n#pragma QWZ configuration general FOR_MAIN\n%s\n"
                        "#pragma QWZ shader vertex\n%s\nvoid main() {}\n"
                        "#pragma QWZ shader fragment\n%s\nvoid main() {}\n",
                        header, vertex, fragment);
}

// The path comes back as the prefix of printed errors, and the mount is recorded in the technique.
Shader_File file_of(const std::string &text) { return {"kri", "tests/tech.glsl", text}; }

}  // namespace

TEST(Preprocessor, DirectiveLines) {
    struct Case {
        std::string text;
        std::string error;  // empty: accepted; else "line: message"
    };
    // A directive is bound to its place: uniforms belong before the first section, local_size
    // inside a compute section, and the name before everything else. Comments are cut off before
    // arguments are counted, so words after // do no harm. Names need their prefix: u_, b_, FOR_,
    // vs_ for vertex outputs, USE_ for variant values. Interpolation is accepted between the
    // vertex and fragment stages only, not on vertex inputs or fragment outputs. subgroup_vote
    // includes subgroup_basic, so naming basic after vote is a repetition, while basic before vote
    // is accepted.
    const Case cases[] = {
        {technique(""), ""},
        {technique("#pragma QWZ uniform float u_scale when HAS_FOG && !LOW"), ""},
        {technique("#pragma QWZ uniform float u_scale when"), "3: \"when\" without a predicate"},
        {technique("#pragma QWZ uniform float when HAS_FOG"), "3: uniform takes 2 arguments before \"when\""},
        {technique("#pragma QWZ initial u_x 1 when HAS_FOG"), "3: initial takes no predicate"},
        {technique("#pragma QWZ uniform float"), "3: uniform takes 2 arguments, not 1"},
        {technique("#pragma QWZ uniform float u_a u_b"), "3: uniform takes 2 arguments, not 3"},
        {technique("#pragma QWZ uniform float u_a // a comment with words"), ""},
        {technique("#pragma QWZ // only a comment"), "3: an annotation without a keyword"},
        {technique("#pragma QWZ Uniform float u_a"), "3: unknown keyword \"Uniform\""},
        {technique("#pragma once"), ""},                       // two fields: dropped
        {technique("#pragma STDGL invariant(all)"), ""},       // not QWZ: dropped
        {technique("  x = 1; #pragma QWZ uniform float u_a"), ""},  // not a pragma line
        {technique("#pragma QWZ uniform float scale"), "3: uniform \"scale\" lacks u_"},
        {technique("#pragma QWZ uniform float u_a\n#pragma QWZ uniform int u_a"), "4: uniform \"u_a\" declared twice"},
        {technique("#pragma QWZ uniform vec3 u_a\n#pragma QWZ initial u_a 7"), "4: bad initial value \"7\" for \"u_a\""},
        {technique("#pragma QWZ initial u_none 1"), "3: no uniform \"u_none\""},
        {technique("#pragma QWZ buffer vec4[] data"), "3: buffer \"data\" lacks b_"},
        {technique("#pragma QWZ buffer vec4[0] b_data"), "3: bad buffer type \"vec4[0]\""},
        {technique("#pragma QWZ specialize FOR_MAIN USE_X"), "3: a general configuration takes no values"},
        {technique("#pragma QWZ specialize FOR_NONE USE_X"), "3: no configuration \"FOR_NONE\""},
        {technique("#pragma QWZ configuration variant FOR_V\n#pragma QWZ specialize FOR_V HAS_X"),
         "4: variant value \"HAS_X\" lacks USE_"},
        {technique("#pragma QWZ configuration variant FOR_V\n#pragma QWZ specialize FOR_V USE_X\n"
                   "#pragma QWZ specialize FOR_V USE_X"),
         "5: value \"USE_X\" given twice"},
        {technique("#pragma QWZ configuration permute FO"), "3: configuration \"FO\" lacks FOR_"},
        {technique("#pragma QWZ local_size 8 8 1"), "3: local_size is not allowed here"},
        {technique("", "#pragma QWZ local_size 8 8 1"), "5: local_size is not allowed here"},
        {technique("", "#pragma QWZ uniform float u_late"), "5: uniform is not allowed here"},
        {technique("", "#pragma QWZ output vec4 colour"), "5: vertex output \"colour\" lacks vs_"},
        {technique("", "#pragma QWZ input vec2(flat) uv"), "5: \"uv\" cannot be interpolated"},
        {technique("", "", "#pragma QWZ output vec4(flat) fs_colour"), "8: \"fs_colour\" cannot be interpolated"},
        {technique("", "#pragma QWZ output vec2(flat) vs_uv", "#pragma QWZ input vec2(flat) vs_uv"), ""},
        {technique("", "#pragma QWZ import common\n#pragma QWZ import common"), "6: \"common\" is imported twice"},
        {technique("", "#pragma QWZ feature subgroup_vote\n#pragma QWZ feature subgroup_basic"),
         "6: feature \"subgroup_basic\" given twice"},
        {technique("", "#pragma QWZ feature subgroup_basic\n#pragma QWZ feature subgroup_vote"), ""},
        {technique("", "#pragma QWZ feature multiple_viewports"), "5: unknown feature \"multiple_viewports\""},
        {technique("", "  barrier();"), "5: \"barrier()\" is not allowed"},
        {technique("", "  subgroupBarrier();"), ""},
        {technique("", "  x = f16vec4(y);"), "5: \" f16vec4(\" is not allowed"},
        {technique("", "#pragma QWZ shader vertex"), "5: a second vertex section"},
        {"#pragma QWZ uniform float u_a\n#pragma QWZ name tech", "1: uniform before the name"},
        {"#pragma QWZ name a\n#pragma QWZ name b", "2: a second name"},
        {"#pragma QWZ name t\n#pragma QWZ configuration general FOR_MAIN\n#pragma QWZ shader vertex\nvoid main(){}\n",
         "0: a vertex section needs a fragment section and the other way round"},
        {"#pragma QWZ name t\n#pragma QWZ shader compute\n#pragma QWZ local_size 8 8 1\n",
         "0: a technique without a configuration"},
        {"#pragma QWZ name t\n#pragma QWZ configuration general FOR_MAIN\n#pragma QWZ shader compute\n",
         "0: a compute section without local_size"},
        {"#pragma QWZ name t\n#pragma QWZ configuration general FOR_MAIN\n#pragma QWZ shader compute\n"
         "#pragma QWZ local_size 8 0 1\n",
         "4: bad local size \"0\""},
        {"#pragma QWZ name t\n#pragma QWZ configuration general FOR_MAIN\n#pragma QWZ shader compute\n"
         "#pragma QWZ local_size 8 8 1\n#pragma QWZ shader vertex\n",
         "5: a compute technique has no other sections"},
        {"#pragma QWZ name t\n#pragma QWZ configuration general FOR_MAIN\n", "0: a technique without a shader section"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Log_Capture quiet;
        // The record and the error are new for each case, so nothing a refused text left behind
        // can reach the next one.
        Technique t;
        Preprocess_Error e;
        bool ok = preprocess_technique(file_of(c.text), &t, &e);
        // One comparison covers both directions: an accepted text yields an empty string, which
        // fails if an error was expected, and a refused one yields its line and message.
        EXPECT_EQ(ok ? std::string() : core::format("%d: %s", e.line, e.message), c.error);
        if (!ok) {
            EXPECT_EQ(core::format("%v", e).rfind("tests/tech.glsl:", 0), 0u);
        }
    }
}

// A single text uses most directives once, and the fields they fill are then checked one after the
// other. The indented import line shows that a directive need not start in the first column.
TEST(Preprocessor, TechniqueRecordsWhatItDeclares) {
    std::string text =
        "#pragma QWZ name blur   // the blur\n"
        "\n"
        "#pragma QWZ uniform float u_scale when HAS_FOG   &&  !LOW\n"
        "#pragma QWZ uniform sampler2D(rgba_f16) u_source\n"
        "#pragma QWZ uniform image2D(r_f32:w) u_target\n"
        "#pragma QWZ initial u_scale 1.5\n"
        "#pragma QWZ nopack u_scale\n"
        "#pragma QWZ buffer vec4[] b_points when HAS_POINTS\n"
        "#pragma QWZ configuration permute FOR_MAIN\n"
        "#pragma QWZ specialize FOR_MAIN HAS_FOG\n"
        "#pragma QWZ specialize FOR_MAIN HAS_POINTS\n"
        "const float shared_by_all = 1.0;\n"
        "#pragma QWZ shader compute\n"
        "  #pragma QWZ import noise when HAS_FOG\n"
        "#pragma QWZ local_size 8 8 1\n"
        "#pragma QWZ feature subgroup_vote\n"
        "void main() {}\n";
    Technique t;
    Preprocess_Error e;
    ASSERT_TRUE(preprocess_technique(file_of(text), &t, &e)) << core::format("%v", e);
    EXPECT_EQ(t.name, "blur");
    EXPECT_EQ(t.mount, "kri");
    ASSERT_EQ(t.uniforms.size(), 3u);
    // Runs of blanks in the predicate shrink to one. This matters because evaluate_predicate can
    // take a blank as part of a name, as it does in "! HAS_FOG".
    EXPECT_EQ(t.uniforms[0].predicate, "HAS_FOG && !LOW");
    // nopack and initial name a uniform that is already declared and change its record; they do
    // not create one.
    EXPECT_TRUE(t.uniforms[0].type.nopack);
    // The text "1.5" is read according to the type of the uniform, here a float.
    EXPECT_EQ(t.uniforms[0].initial.f, 1.5f);
    EXPECT_EQ(t.uniforms[1].initial.tag, Uniform_Value::Tag::I32);  // samplers start at unit 0
    // The index is the position of the declaration: u_target comes third and gets 2.
    EXPECT_EQ(t.uniforms[2].index, 2u);
    ASSERT_EQ(t.buffers.size(), 1u);
    // Empty brackets are stored as length -1, which keeps an unsized array apart from one with a
    // given length.
    EXPECT_EQ(t.buffers[0].type.length, -1);
    ASSERT_EQ(t.configurations.size(), 1u);
    // The values keep the order of their specialize lines. For a permute configuration that order
    // decides which bit of the program key belongs to which value.
    EXPECT_EQ(t.configurations[0].values, (std::vector<std::string>{"HAS_FOG", "HAS_POINTS"}));
    const Shader_Section &cs = t.sections[usize(Shader_Kind::COMPUTE)];
    EXPECT_EQ(cs.line, 13);  // empty lines count for line numbers
    EXPECT_EQ(cs.local_size[0], 8u);
    EXPECT_EQ(cs.features, (1u << 0) | (1u << 1));  // vote brings basic along
    ASSERT_EQ(cs.dependencies.size(), 1u);
    EXPECT_EQ(cs.dependencies[0].predicate, "HAS_FOG");
    // Text before the first section starts it; header directives are not echoed; section
    // directives are, as comments behind their indentation.
    EXPECT_EQ(cs.source,
              "const float shared_by_all = 1.0;\n"
              "// #pragma QWZ shader compute\n"
              "  // #pragma QWZ import noise when HAS_FOG\n"
              "// #pragma QWZ local_size 8 8 1\n"
              "// #pragma QWZ feature subgroup_vote\n"
              "void main() {}\n");
}

// Going over a table's limit is not an error at this stage. The surplus declarations are left out
// and preprocessing still succeeds.
TEST(Preprocessor, FullTablesDropFurtherDeclarations) {
    std::string header;
    // u_0 to u_256 are 257 names for 256 places, so u_256 is the one left out and u_255 ends the
    // list.
    for (int i = 0; i < 257; ++i) header += core::format("#pragma QWZ uniform float u_%d\n", i);
    for (int i = 0; i < 33; ++i) header += core::format("#pragma QWZ buffer uint[] b_%d\n", i);
    // technique() has already declared FOR_MAIN before these lines, so FOR_0 to FOR_254 fill the
    // table and FOR_255 finds no place.
    for (int i = 0; i < 256; ++i) header += core::format("#pragma QWZ configuration general FOR_%d\n", i);
    Technique t;
    Preprocess_Error e;
    ASSERT_TRUE(preprocess_technique(file_of(technique(header)), &t, &e)) << core::format("%v", e);
    EXPECT_EQ(t.uniforms.size(), 256u);
    EXPECT_EQ(t.uniforms.back().name, "u_255");
    EXPECT_EQ(t.buffers.size(), 32u);
    EXPECT_EQ(t.configurations.size(), 256u);  // FOR_MAIN and 255 more
}

// A module is kept as text to be pasted into shaders, together with the names it imports. It has
// no sections and accepts far fewer directives than a technique.
TEST(Preprocessor, ModulesKeepTheirTextAndImports) {
    Module m;
    Preprocess_Error e;
    std::string text = "#pragma QWZ name noise\r\n\r\nfloat hash(float x) { return x; }\r\n  #pragma QWZ import common\n"
                       "#pragma\n#pragma QWZ import other when HAS_X";
    ASSERT_TRUE(preprocess_module({"krf", "noise.glsl", text}, &m, &e)) << core::format("%v", e);
    EXPECT_EQ(m.name, "noise");
    EXPECT_EQ(m.mount, "krf");
    EXPECT_EQ(m.path, "noise.glsl");
    // Only the names are stored. The predicate of "other" is not part of this list and survives
    // just in the echoed comment line.
    EXPECT_EQ(m.dependencies, (std::vector<std::string>{"common", "other"}));
    EXPECT_EQ(m.source,
              "// #pragma QWZ name noise\n"
              "float hash(float x) { return x; }\n"
              "  // #pragma QWZ import common\n"
              "// #pragma QWZ import other when HAS_X\n");

    Module unnamed;
    // A file without a name directive is accepted, but the path stays empty along with the name,
    // although a path was passed in.
    ASSERT_TRUE(preprocess_module({"krf", "plain.glsl", "float f;\n"}, &unnamed, &e));
    EXPECT_EQ(unnamed.name, "");
    EXPECT_EQ(unnamed.path, "");

    // An import needs a name before it, so a text that starts with one fails, whereas the plain
    // function above passes without a name.
    EXPECT_FALSE(preprocess_module({"krf", "bad.glsl", "#pragma QWZ import common\n"}, &m, &e));
    EXPECT_EQ(core::format("%v", e), "bad.glsl:1: import before the name");
    EXPECT_FALSE(preprocess_module({"krf", "bad.glsl", "#pragma QWZ name m\n#pragma QWZ uniform float u_a\n"}, &m, &e));
    EXPECT_EQ(core::format("%v", e), "bad.glsl:2: uniform is not allowed here");
}

TEST(Preprocessor, AMissingConfigurationListsTheOnesThatExist) {
    Technique t;
    Preprocess_Error e;
    // FOR_MAIN comes from technique() itself, so the technique has two configurations, and the log
    // lists them in the order they were declared.
    ASSERT_TRUE(preprocess_technique(file_of(technique("#pragma QWZ configuration variant FOR_F16")), &t, &e));
    // The capture starts after preprocessing, so the exact comparison below sees only what the
    // lookup logs.
    Log_Capture log;
    EXPECT_EQ(technique_find_configuration(t, "FOR_F32"), nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"ERROR: Could not find configuration: \"FOR_F32\" inside technique: \"tech\"",
                                                   "ERROR:   Only the following configurations exist:",
                                                   "ERROR:     FOR_MAIN", "ERROR:     FOR_F16"}));
}
