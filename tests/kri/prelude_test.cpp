// The GLSL prelude of programs, the program-cache key and entries, and the compile report:
// texts the back end builds without calling the driver.
#include "recording_backend.h"

#include "kse/kse.h"

using namespace kri;
using kri_test::Log_Capture;

namespace {

// The slots are appended in order, so a slot's number is its position in the list, given a Program
// that starts without any. The slot numbers handed to uniform_at refer to these positions. Fields
// without a parameter here keep whatever the caller's Program already had.
void program_with(Program &p, std::vector<Uniform> uniforms, std::vector<Uniform_Type> slots,
                  std::vector<Storage_Buffer> buffers = {}, u32 features = 0) {
    p.instance.uniforms = std::move(uniforms);
    for (const Uniform_Type &t : slots) {
        Uniform_Slot s;
        s.type = t;
        p.instance.slots.push_back(s);
    }
    p.storage_buffers = std::move(buffers);
    p.features = features;
}

// Places a uniform by hand, so the prelude text can be checked without the packer. The offset
// counts bits inside the slot: 64 in a UVEC4 slot is 64 / 32 = 2, the component z. Slot -1 marks a
// uniform that has no place in the program.
Uniform uniform_at(const char *name, Value_Kind kind, i64 slot, i64 offset, bool nopack = false) {
    Uniform u;
    u.name = name;
    u.type.kind = kind;
    u.type.nopack = nopack;
    u.slot = slot;
    u.offset = offset;
    return u;
}

Uniform_Type kind_of(Value_Kind k) {
    Uniform_Type t;
    t.kind = k;
    return t;
}

// Shader_Feature values are bit positions, not masks, so they have to go through this shift before
// they are joined with | into Program::features.
u32 bit(Shader_Feature f) { return 1u << u32(f); }

// Splits without keeping the '\n'. "a\n\nb\n" gives "a", "" and "b": empty lines inside the text
// count, but a final newline adds no empty line after it.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    usize at = 0;
    while (at < text.size()) {
        usize end = text.find('\n', at);
        // Without a newline left, end is npos and the count is far too large; substr cuts it off
        // at the end of the text.
        out.push_back(text.substr(at, end - at));
        // The npos test is needed because npos + 1 wraps round to 0, which would start the loop
        // over at the first line.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// Compares whole lines, so a wanted line that is only the beginning of a longer one does not count
// as present. The checks for absent lines rely on this too.
bool has_line(const std::string &text, std::string_view line) {
    for (const std::string &l : lines_of(text))
        if (l == line) return true;
    return false;
}

}  // namespace

// Each active uniform becomes a #define that reads its bits back out of a u_reg slot. u_flag at
// bit 37 of slot 2 gives component 37 / 32 = 1, thus y, and bit 37 % 32 = 5. u_on lies in a UINT
// slot, which has no components, so only the shift remains. u_size takes two components, z and w,
// and needs uintBitsToFloat because the slot holds unsigned integers. u_scale, u_out and u_tex
// have slots of their own type and need no conversion.
TEST(Prelude, UniformAndStorageDeclarations) {
    // The format decides more than the layout qualifier: R_U32 yields r32ui and also turns image3D
    // into uimage3D. VALUE_WRITE becomes writeonly, and MEMORY_RESTRICT is written in front of it.
    Uniform_Type image = kind_of(Value_Kind::IMAGE3D);
    image.has_format = true;
    image.format = Texture_Format::R_U32;
    image.has_access = true;
    image.access.access = VALUE_WRITE;
    image.access.memory = MEMORY_RESTRICT;
    // The third field is the array length and the fourth the binding. Length -1 is an unsized
    // array with an index macro, 0 is a single value whose macro takes no index, and 4 is an array
    // of fixed size. An indirect buffer stores uvec4 elements, but its macro exposes only xyz.
    Storage_Buffer particles{"b_particles", Storage_Buffer_Kind::VEC4, -1, 1};
    Storage_Buffer one{"b_one", Storage_Buffer_Kind::FLOAT, 0, 0};
    Storage_Buffer args{"b_args", Storage_Buffer_Kind::COMPUTE_INDIRECT, 4, 2};
    Program p;
    // The buffers go in as b_one, b_particles, b_args. The number in buffer_N and b_regN is the
    // binding, so particles becomes b_reg1 because of its binding.
    program_with(p, {uniform_at("u_size", Value_Kind::VEC2, 0, 64), uniform_at("u_count", Value_Kind::INT, 0, 0),
                              uniform_at("u_flag", Value_Kind::BOOL, 2, 37), uniform_at("u_on", Value_Kind::BOOL, 3, 1),
                              uniform_at("u_scale", Value_Kind::FLOAT, 1, 0, true),
                              uniform_at("u_gone", Value_Kind::FLOAT, -1, 0), uniform_at("u_out", Value_Kind::IMAGE3D, 4, 0),
                              uniform_at("u_tex", Value_Kind::SAMPLERCM, 5, 0)},
                             {kind_of(Value_Kind::UVEC4), kind_of(Value_Kind::FLOAT), kind_of(Value_Kind::UVEC4),
                              kind_of(Value_Kind::UINT), image, kind_of(Value_Kind::SAMPLERCM)},
                             {one, particles, args});
    std::string text;
    ASSERT_TRUE(generate_shader_prelude({}, p, &text));
    const char *expected[] = {
        "layout(location = 0) uniform uvec4 u_reg0;",
        "layout(location = 1) uniform float u_reg1;",
        "layout(location = 4, r32ui) restrict writeonly uniform uimage3D u_reg4;",
        "layout(location = 5) uniform samplerCube u_reg5;",
        "#define u_size uintBitsToFloat(u_reg0.zw)",
        "#define u_count int(u_reg0.x)",
        "#define u_flag bool((u_reg2.y & (1u << 5u)) != 0)",
        "#define u_on bool((u_reg3 & (1u << 1u)) != 0)",
        "#define u_scale (u_reg1)",
        "#define u_out (u_reg4)",
        "layout(std430, binding = 1) buffer buffer_1 { vec4[] b_reg1; };",
        "layout(std430, binding = 0) buffer buffer_0 { float b_reg0; };",
        "layout(std430, binding = 2) buffer buffer_2 { uvec4[4] b_reg2; };",
        "#define b_particles(index) b_reg1[(index)]",
        "#define b_one b_reg0",
        "#define b_args(index) b_reg2[(index)].xyz",
    };
    // Looks lines up one by one, so the order of the declarations is left open here.
    for (const char *line : expected) EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
    // An inactive uniform must leave no trace, so its name is searched for in the whole text and
    // not only as a macro.
    EXPECT_EQ(text.find("u_gone"), std::string::npos);
    // Nothing requested, nothing declared: an empty prelude.
    std::string empty = "x";
    // The output starts as "x" to show that the call replaces the string and does not append to
    // it.
    ASSERT_TRUE(generate_shader_prelude({}, Program{}, &empty));
    EXPECT_EQ(empty, "");
}

// The same feature bit produces different text depending on what the driver offers: native KHR
// functions, NV or ARB equivalents, or emulation written in GLSL. When no route exists, generation
// fails.
TEST(Prelude, FeaturesByDriver) {
    GL_Feature_Flags khr;
    khr.subgroup_basic = khr.subgroup_vote = khr.subgroup_arithmetic = khr.subgroup_ballot = khr.subgroup_shuffle = true;
    GL_Feature_Flags nv_group;
    nv_group.nv_thread_group = true;
    GL_Feature_Flags arb;  // llvmpipe: ARB ballot and group vote, no KHR subgroups
    arb.arb_ballot = arb.arb_group_vote = true;
    GL_Feature_Flags none;

    // The source matters as well as the flags. With ARB ballot and subgroup arithmetic, a shader
    // that calls SUBGROUP_ADD is accepted while one that calls SUBGROUP_MIN is refused, since only
    // add, or and xor are emulated. The two line lists are compared only for cases that succeed.
    struct Case {
        const char *what;
        GL_Feature_Flags flags;
        u32 features;
        std::string source;
        bool ok;
        std::vector<std::string> lines;    // each present
        std::vector<std::string> absent;   // each missing
    } cases[] = {
        {"nv group: basic and ballot share one extension", nv_group,
         bit(Shader_Feature::SUBGROUP_BASIC) | bit(Shader_Feature::SUBGROUP_BALLOT), "", true,
         {"#extension GL_NV_shader_thread_group : require", "#define SUBGROUP_SIZE          gl_WarpSizeNV",
          "#define SUBGROUP_BALLOT(v) uvec4(ballotThreadNV(v), 0u, 0u, 0u)"},
         {}},
        {"khr arithmetic is native", khr, bit(Shader_Feature::SUBGROUP_ARITHMETIC) | bit(Shader_Feature::SUBGROUP_BALLOT), "",
         true,
         {"#extension GL_KHR_shader_subgroup_arithmetic : require", "#define SUBGROUP_MUL(value)           subgroupMul(value)",
          "#define SUBGROUP_BALLOT  subgroupBallot"},
         {"bool subgroupBallotBitExtract(uvec4 value, uint index) {"}},
        {"arb emulates add, or and xor with int64", arb, bit(Shader_Feature::SUBGROUP_ARITHMETIC),
         "x = SUBGROUP_ADD(v);", true,
         {"#extension GL_ARB_gpu_shader_int64 : require", "#extension GL_ARB_shader_ballot : require",
          "float SUBGROUP_INCLUSIVE_ADD(float value) {", "uint SUBGROUP_EXCLUSIVE_XOR(uint value) {",
          "\t\t\tresult += readInvocationARB(value, i) * mask;"},
         {"int SUBGROUP_MUL(int value) {", "float SUBGROUP_OR(float value) {"}},
        {"arb refuses an emulated min", arb, bit(Shader_Feature::SUBGROUP_ARITHMETIC), "x = SUBGROUP_MIN(v);", false, {}, {}},
        {"arb shuffle names int64", arb, bit(Shader_Feature::SUBGROUP_SHUFFLE), "", true,
         {"#extension GL_ARB_gpu_shader_int64 : require", "uint SUBGROUP_SHUFFLE(uint value, uint index) {",
          "#define SUBGROUP_BROADCAST readInvocationARB"},
         {}},
        {"arb vote", arb, bit(Shader_Feature::SUBGROUP_VOTE), "", true,
         {"#extension GL_ARB_shader_group_vote : require", "#define SUBGROUP_ANY(value) anyInvocationARB(value)"}, {}},
        {"no vote source fails", none, bit(Shader_Feature::SUBGROUP_VOTE), "", false, {}, {}},
        {"no basic source fails", none, bit(Shader_Feature::SUBGROUP_BASIC), "", false, {}, {}},
        {"half floats emulated", none, bit(Shader_Feature::HALF_FLOAT) | bit(Shader_Feature::MULTIPLE_VIEWPORTS), "", true,
         {"#define f16vec2   uint", "#extension GL_ARB_shader_viewport_layer_array : require"},
         {"#extension GL_NV_gpu_shader5 : require"}},
    };
    for (const Case &c : cases) {
        Program p;
        p.features = c.features;
        // The shader text has to be in the program before the prelude is made, because the
        // generator looks in it for the SUBGROUP_ names that are used.
        p.shaders[0].kind = Shader_Kind::COMPUTE;
        p.shaders[0].source = c.source;
        std::string text;
        // Declared inside the loop, so every case gets a capture of its own and the errors of
        // refused cases do not pile up.
        Log_Capture quiet(core::Log_Level::Error);
        EXPECT_EQ(generate_shader_prelude(c.flags, p, &text), c.ok) << c.what;
        // A refusal must leave the output empty rather than half built, and then there are no
        // lines left to compare.
        if (!c.ok) {
            EXPECT_EQ(text, "") << c.what;
            continue;
        }
        for (const std::string &l : c.lines) EXPECT_TRUE(has_line(text, l)) << c.what << ": " << l;
        for (const std::string &l : c.absent) EXPECT_FALSE(has_line(text, l)) << c.what << ": " << l;
        // Each extension once, in byte order.
        std::vector<std::string> extensions;
        // rfind with position 0 is a starts-with test. The viewport extension is filtered out, so
        // the order and uniqueness checks below say nothing about its place.
        for (const std::string &l : lines_of(text))
            if (l.rfind("#extension GL_", 0) == 0 && l.find("viewport_layer") == std::string::npos) extensions.push_back(l);
        EXPECT_TRUE(std::is_sorted(extensions.begin(), extensions.end())) << c.what;
        // adjacent_find sees only neighbours. That is enough to find a repeated extension, because
        // the check before it has established that equal lines would stand side by side.
        EXPECT_EQ(std::adjacent_find(extensions.begin(), extensions.end()), extensions.end()) << c.what;
    }
    // Ballot and arithmetic together give one ballot block.
    Program both;
    // On this driver arithmetic alone already requires GL_ARB_shader_ballot, as the case above
    // shows, so both bits ask for the same ballot text. The second search starts one character
    // after the first hit and would find a repeated block.
    both.features = bit(Shader_Feature::SUBGROUP_BALLOT) | bit(Shader_Feature::SUBGROUP_ARITHMETIC);
    std::string text;
    ASSERT_TRUE(generate_shader_prelude(arb, both, &text));
    usize first = text.find("#define SUBGROUP_EQ_MASK");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("#define SUBGROUP_EQ_MASK", first + 1), std::string::npos);
}

// #version has to come first, as GLSL allows only comments and blanks before it. The prelude, the
// SYNC macros, the inputs, the outputs and finally the shader's own text follow. The comparison is
// exact, so a change to any of these pieces or to their order shows up here.
TEST(Prelude, StageTextInOrder) {
    Shader s;
    s.kind = Shader_Kind::VERTEX;
    s.source = "void main() {}\n";
    // vs_b goes in first, yet vs_a at location 0 is printed first, so the text does not follow the
    // order of insertion. The bool before the interpolant decides whether it is written: vs_a also
    // carries FLAT, but with false, and comes out without "flat".
    ASSERT_TRUE(shader_table_insert(&s.outputs, {"vs_b", Shader_InOut_Kind::VEC2, true, Interpolant::FLAT, 1}));
    ASSERT_TRUE(shader_table_insert(&s.outputs, {"vs_a", Shader_InOut_Kind::VEC4, false, Interpolant::FLAT, 0}));
    ASSERT_TRUE(shader_table_insert(&s.inputs, {"position", Shader_InOut_Kind::VEC3, false, Interpolant::FLAT, 0}));
    std::string text = assemble_stage("#define P 1\n", s);
    EXPECT_EQ(text,
              "#version 460 core\n#define P 1\n"
              "#define SYNC()        barrier()\n"
              "#define SYNC_SHARED() memoryBarrierShared(); barrier()\n"
              "#define SYNC_GLOBAL() memoryBarrier();       barrier()\n"
              "#define SYNC_GROUP()  groupMemoryBarrier();  barrier()\n"
              "#define SYNC_IMAGE()  memoryBarrierImage();  barrier()\n"
              "#define SYNC_BUFFER() memoryBarrierBuffer(); barrier()\n"
              "layout(location = 0) in vec3 position;\n"
              "layout(location = 0) out vec4 vs_a;\n"
              "layout(location = 1) out flat vec2 vs_b;\n"
              "void main() {}\n");
    Shader c;
    c.kind = Shader_Kind::COMPUTE;
    c.has_local_size = true;
    c.local_size[0] = 8;
    c.local_size[1] = 4;
    c.local_size[2] = 1;
    EXPECT_TRUE(has_line(assemble_stage("", c), "layout(local_size_x = 8, local_size_y = 4, local_size_z = 1) in;"));
}

TEST(Program_Cache, KeysDependOnEveryTextAndItsPlace) {
    // The lanes of one text, worked by hand: "ab" folds 'a' into lane 0 and 'b' into lane 1.
    EXPECT_EQ(text_lanes(""), (std::array<u32, 4>{5381, 5381, 5381, 5381}));
    // Each lane starts at 5381 and takes in a byte as lane * 33 + byte. With 5381 * 33 = 177573,
    // 'a' (97) gives 177670 and 'b' (98) gives 177671. Lanes 2 and 3 receive no byte and keep the
    // start value.
    EXPECT_EQ(text_lanes("ab"), (std::array<u32, 4>{5381 * 33 + 'a', 5381 * 33 + 'b', 5381, 5381}));
    Cache_Key k = program_cache_key("prelude", "vertex", "fragment");
    // Equal texts must give an equal key every time, or a stored entry would not be found again.
    EXPECT_EQ(k, program_cache_key("prelude", "vertex", "fragment"));
    // An OR of the three hashes would give these the same key.
    EXPECT_NE(k, program_cache_key("prelude", "fragment", "vertex"));
    EXPECT_NE(k, program_cache_key("vertex", "prelude", "fragment"));
    // Only the last letter of the last text differs, which shows that the end of a text reaches
    // the key too.
    EXPECT_NE(k, program_cache_key("prelude", "vertex", "fragmenu"));
}

// The reader accepts an object with the keys "format" and "binary" and nothing else. The order of
// the two does not matter, but format has to be an integer and binary a byte string.
TEST(Program_Cache, EntriesAreExactlyFormatAndBinary) {
    const u8 blob[] = {9, 8, 7};
    // Writes a document by hand so that shapes write_cache_entry does not produce can be tried: an
    // opening byte, then each key with its value, then a closing byte.
    auto doc = [&](std::vector<std::pair<std::string, kse::Value>> pairs, bool close = true) {
        kse::Writer w = kse::make_writer();
        const u8 object = 17, end = 18;
        kse::write_raw_bytes(&w, {&object, 1});
        for (auto &[key, value] : pairs) {
            kse::write_tag_and_string(&w, key);
            kse::write(&w, value);
        }
        if (close) kse::write_raw_bytes(&w, {&end, 1});
        // The bytes are copied into a vector of their own before the writer is destroyed.
        std::vector<u8> out = w.data;
        kse::destroy_writer(&w);
        return out;
    };
    kse::Value format = kse::Value(i64(0x8741));
    kse::Value binary = kse::Value(kse::Bytes{blob});
    std::vector<u8> good = write_cache_entry(0x8741, blob);
    // Without its last four bytes the entry ends before the document is complete, and the reader
    // has to refuse it.
    std::vector<u8> truncated(good.begin(), good.end() - 4);
    // Several rows guard against shortcuts in the reader. "extra!" is as long as "format", so
    // comparing lengths is not enough; "binary2" begins with "binary", so neither is comparing
    // beginnings. Two "format" keys make the right number of pairs, yet binary is still absent.
    struct Case {
        const char *what;
        std::vector<u8> bytes;
        bool taken;
    } cases[] = {
        {"as written", good, true},
        {"keys the other way round", doc({{"binary", binary}, {"format", format}}), true},
        {"a third key", doc({{"format", format}, {"binary", binary}, {"extra!", format}}), false},
        {"a longer key", doc({{"format", format}, {"binary", binary}, {"binary2", binary}}), false},
        {"format as a string", doc({{"format", kse::Value(std::string_view("x"))}, {"binary", binary}}), false},
        {"binary as an int", doc({{"format", format}, {"binary", format}}), false},
        {"no binary", doc({{"format", format}}), false},
        {"the same key twice", doc({{"format", format}, {"format", format}}), false},
        {"not an object", {0}, false},
        {"empty", {}, false},
        {"cut short", truncated, false},
    };
    for (const Case &c : cases) {
        i64 f = 0;
        std::vector<u8> b;
        bool taken = read_cache_entry(c.bytes, &f, &b);
        EXPECT_EQ(taken, c.taken) << c.what;
        // The outputs are compared only after success; what a refused entry leaves in them is not
        // promised.
        if (taken) {
            EXPECT_EQ(f, 0x8741) << c.what;
            EXPECT_EQ(b, std::vector<u8>(std::begin(blob), std::end(blob))) << c.what;
        }
    }
}

TEST(Program_Cache, FailureReportNamesTheLine) {
    std::string source;
    for (int i = 1; i <= 12; ++i) source += core::format("line %d\n", i);
    // 9223372036854775803 is four below the largest i64, so adding five to it before limiting it
    // to the last line would overflow. The number with twenty digits does not fit into 64 bits at
    // all and counts as no line.
    struct Case {
        Device_Vendor vendor;
        const char *log;
        i64 first, last, marked;  // listed lines, and the highlighted one (0 none)
    } cases[] = {
        {Device_Vendor::NVIDIA, "0(7) : error C1008: undefined variable", 3, 12, 7},
        {Device_Vendor::AMD, "0:2(3): error: syntax error", 1, 7, 2},
        {Device_Vendor::UNKNOWN, "0:7(3): error: `x' undeclared", 1, 12, 0},
        {Device_Vendor::NVIDIA, "no line here", 1, 12, 0},
        // A line past the end is the last line; the largest numbers a log can name do not overflow.
        {Device_Vendor::NVIDIA, "0(13) : error C0000: syntax error, unexpected end of file", 8, 12, 12},
        {Device_Vendor::NVIDIA, "0(9223372036854775807) : error", 8, 12, 12},
        {Device_Vendor::AMD, "0:9223372036854775803(1): error", 8, 12, 12},
        {Device_Vendor::AMD, "0:99999999999999999999(1): error", 1, 12, 0},
    };
    for (const Case &c : cases) {
        std::string text = format_shader_failure("tech [FOR_MAIN]", c.log, source, c.vendor);
        // The heading must be the very start of the report, including its leading newline.
        EXPECT_EQ(text.rfind("\nShader validation failed for: tech [FOR_MAIN]\n", 0), 0u) << c.log;
        for (i64 j = 1; j <= 12; ++j) {
            // Numbers are padded to four columns, with three blanks before one digit and two
            // before two. The leading newline ties the match to the start of a line.
            std::string plain = core::format("\n%s%d  │ line %d", j < 10 ? "   " : "  ", j, j);
            std::string marked = core::format("\n\033[31m%s%d \033[0m │ \033[1mline %d\033[0m", j < 10 ? "   " : "  ", j, j);
            bool listed = j >= c.first && j <= c.last;
            bool is_marked = j == c.marked;
            // Both forms are searched for on all twelve lines. A line outside the window must
            // therefore appear in neither, and the highlighted line must not also be listed
            // plainly. A marked value of 0 never matches because j starts at 1.
            EXPECT_EQ(text.find(plain) != std::string::npos, listed && !is_marked) << c.log << " line " << j;
            EXPECT_EQ(text.find(marked) != std::string::npos, is_marked) << c.log << " line " << j;
        }
    }
}
