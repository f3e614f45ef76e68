/*
 * Follows a technique from annotated text to a usable program: the text is preprocessed,
 * technique_compile builds the programs of each configuration, uniforms are packed into slots, and
 * evaluation requests the program from a recording backend. A request takes several calls. The
 * first evaluation leaves a program in pending and records its initialization on the queue,
 * execute carries the queue out, and a later evaluation hands the program over. The fixture keeps
 * the technique alive during this and releases its programs through the same context's queue.
 */
#include "recording_backend.h"

using namespace kri;
using kri_test::Log_Capture;
using kri_test::Recording_Test;

namespace {

// The slot serves as input here: 0 marks the uniform as active and -1 as inactive.
// pack_uniform_slots replaces the 0 with the real slot and leaves the -1 alone.
Uniform uniform_of(std::string_view name, Value_Kind kind, bool nopack = false, bool inactive = false) {
    Uniform u;
    u.name = name;
    u.type.kind = kind;
    u.type.nopack = nopack;
    u.slot = inactive ? -1 : 0;
    return u;
}

// Only preprocesses the text; technique_compile is left to the caller, since several tests expect
// it to fail. The check is an EXPECT because ASSERT cannot be used in a function that returns a
// value, so a technique comes back even after a failure.
Technique compiled_from(const std::string &text) {
    Technique t;
    Preprocess_Error e;
    EXPECT_TRUE(preprocess_technique({"kri", "tests/tech.glsl", text}, &t, &e)) << core::format("%v", e);
    return t;
}

// If the marker is not there, find gives npos and the whole source is returned, so the comparison
// with the expected defines fails and shows the text.
std::string lines_before_section(const std::string &source) {
    return source.substr(0, source.find("// SECTION"));
}

}  // namespace

TEST(Program, SlotPacking) {
    using K = Value_Kind;
    // In the mixed case the vec3 takes bits 0 to 95 of slot 1 and the float the remaining 32 from
    // bit 96, although the float is declared first. The two bools share a UINT at bits 0 and 1.
    // The matrix, the sampler and the nopack float each get a slot of their own type. Two vec2s
    // fill a UVEC4 with 64 + 64 bits, and the two floats after them need just a UVEC2.
    struct Case {
        const char *what;
        std::vector<Uniform> uniforms;
        std::vector<K> slot_kinds;
        // Listed in the order of the uniforms, not of the slots. A place of {-1, 0} is an inactive
        // uniform: it takes no room, so its neighbours close up.
        std::vector<std::pair<i64, i64>> places;  // slot and bit offset of each uniform
    } cases[] = {
        {"mixed",
         {uniform_of("a", K::FLOAT), uniform_of("b", K::VEC3), uniform_of("c", K::BOOL), uniform_of("d", K::BOOL),
          uniform_of("e", K::MAT4X4), uniform_of("f", K::FLOAT, true), uniform_of("s", K::SAMPLER2D)},
         {K::MAT4X4, K::UVEC4, K::FLOAT, K::SAMPLER2D, K::UINT},
         {{1, 96}, {1, 0}, {4, 0}, {4, 1}, {0, 0}, {2, 0}, {3, 0}}},
        {"one bool", {uniform_of("c", K::BOOL)}, {K::BOOL}, {{0, 0}}},
        {"vec2s then floats",
         {uniform_of("p", K::VEC2), uniform_of("q", K::VEC2), uniform_of("x", K::FLOAT), uniform_of("y", K::FLOAT)},
         {K::UVEC4, K::UVEC2},
         {{0, 0}, {0, 64}, {1, 0}, {1, 32}}},
        {"inactive keeps its place",
         {uniform_of("a", K::FLOAT), uniform_of("off", K::VEC4, false, true), uniform_of("b", K::INT)},
         {K::UVEC2},
         {{0, 0}, {-1, 0}, {0, 32}}},
        {"vec4 and ivec4 are not packed",
         {uniform_of("v", K::VEC4), uniform_of("i", K::IVEC4), uniform_of("u", K::UVEC4)},
         {K::VEC4, K::IVEC4, K::UVEC4},
         {{0, 0}, {1, 0}, {2, 0}}},
    };
    // Not const, because packing writes the slot and the offset back into the uniforms of the
    // case.
    for (Case &c : cases) {
        std::vector<Uniform_Type> slots = pack_uniform_slots(&c.uniforms);
        std::vector<K> kinds;
        for (const Uniform_Type &t : slots) kinds.push_back(t.kind);
        EXPECT_EQ(kinds, c.slot_kinds) << c.what;
        for (usize i = 0; i < c.uniforms.size(); ++i) {
            EXPECT_EQ(c.uniforms[i].slot, c.places[i].first) << c.what << " " << c.uniforms[i].name;
            EXPECT_EQ(c.uniforms[i].offset, c.places[i].second) << c.what << " " << c.uniforms[i].name;
        }
    }
}

TEST(Program, ShaderTableProbesAndRefusesASeventeenthName) {
    Shader_Table table;
    // Sixteen names use every cell of the table, so names whose hashes meet in one cell have to
    // move on to another.
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(shader_table_insert(&table, {core::format("vs_%d", i)}));
    EXPECT_FALSE(shader_table_insert(&table, {"vs_16"}));
    EXPECT_EQ(table.count, 16u);
    // One bit per cell: sixteen used cells give 0xffff.
    EXPECT_EQ(table.occupied, 0xffff);
    for (int i = 0; i < 16; ++i) EXPECT_NE(shader_table_find(table, core::format("vs_%d", i)), nullptr);
    // The table is full here, so no empty cell can end the search. It has to stop by itself after
    // going through the cells.
    EXPECT_EQ(shader_table_find(table, "vs_16"), nullptr);
    // FNV-1a 64 of "a"
    EXPECT_EQ(fnv1a("a"), 0xaf63dc4c8601ec8cull);
}

// The kind of a configuration decides how many programs it gets. GENERAL gets one; VARIANT gets
// one per value, so none without values; PERMUTE gets one per subset of its values, so 2 * 2 = 4
// for HAS_A and HAS_B and a single one without values.
TEST(Technique_Compile, ProgramsPerConfigurationKind) {
    std::string text =
        "#pragma QWZ name blur\n"
        "#pragma QWZ uniform float u_wide when USE_Y\n"
        "#pragma QWZ uniform float u_always\n"
        "#pragma QWZ buffer vec4[] b_points when HAS_B\n"
        "#pragma QWZ configuration general FOR_A\n"
        "#pragma QWZ configuration variant FOR_V\n"
        "#pragma QWZ specialize FOR_V USE_X\n"
        "#pragma QWZ specialize FOR_V USE_Y\n"
        "#pragma QWZ configuration permute FOR_P\n"
        "#pragma QWZ specialize FOR_P HAS_A\n"
        "#pragma QWZ specialize FOR_P HAS_B\n"
        "#pragma QWZ configuration variant FOR_EMPTY\n"
        "#pragma QWZ configuration permute FOR_ONE\n"
        "#pragma QWZ configuration general FOR_LATE\n"
        "#pragma QWZ shader vertex\n"
        "#pragma QWZ output vec2 vs_uv\n"
        "#pragma QWZ output vec2 vs_extra when HAS_A\n"
        "void main() {}\n"
        "#pragma QWZ shader fragment\n"
        "#pragma QWZ input vec2 vs_uv\n"
        "void main() {}\n";
    Technique t = compiled_from(text);
    ASSERT_TRUE(technique_compile(&t, {}));

    // Keys are kept for permutations only. Bit i of a key stands for value i, so key 2, binary 10,
    // means HAS_B without HAS_A, and the labels follow the same order.
    struct Row {
        const char *configuration;
        std::vector<std::string> labels;
        std::vector<u64> keys;
    } rows[] = {
        {"FOR_A", {"blur [FOR_A]"}, {}},
        {"FOR_V", {"blur [FOR_V, USE_X]", "blur [FOR_V, USE_Y]"}, {}},
        {"FOR_P", {"blur [FOR_P]", "blur [FOR_P, HAS_A]", "blur [FOR_P, HAS_B]", "blur [FOR_P, HAS_A, HAS_B]"}, {0, 1, 2, 3}},
        {"FOR_EMPTY", {}, {}},
        {"FOR_ONE", {"blur [FOR_ONE]"}, {0}},
        {"FOR_LATE", {"blur [FOR_LATE]"}, {}},
    };
    for (const Row &row : rows) {
        const Technique_Configuration *c = technique_find_configuration(t, row.configuration);
        ASSERT_NE(c, nullptr) << row.configuration;
        std::vector<std::string> labels;
        for (auto &p : c->programs) labels.push_back(p->label);
        EXPECT_EQ(labels, row.labels) << row.configuration;
        std::vector<u64> keys;
        // Comparing the first word is enough, because two values use only its lowest two bits.
        for (auto &k : c->keys) keys.push_back(k.words[0]);
        EXPECT_EQ(keys, row.keys) << row.configuration;
    }

    // The define head: the stage, then the active values in byte order; the section lines count them.
    const Technique_Configuration *permute = technique_find_configuration(t, "FOR_P");
    // The lookup takes the mask as a key of two words, the lower one first.
    const Technique_Program *mask2 = technique_configuration_find_program(*permute, {{2, 0}});
    ASSERT_NE(mask2, nullptr);
    EXPECT_EQ(mask2->shaders[0].kind, Shader_Kind::VERTEX);
    EXPECT_EQ(mask2->shaders[1].kind, Shader_Kind::FRAGMENT);
    EXPECT_EQ(lines_before_section(mask2->shaders[0].source), "#define QWZ_SHADER_VERTEX 1\n#define FOR_P\n#define HAS_B\n");
    EXPECT_EQ(lines_before_section(mask2->shaders[1].source), "#define QWZ_SHADER_FRAGMENT 1\n#define FOR_P\n#define HAS_B\n");
    EXPECT_FALSE(mask2->storage_buffers[0].inactive);
    // vs_extra depends on HAS_A, which mask 2 leaves out, so vs_uv remains alone. Mask 1 turns
    // both results round: vs_extra is there and b_points is inactive.
    EXPECT_EQ(mask2->shaders[0].outputs.count, 1u);
    const Technique_Program *mask1 = technique_configuration_find_program(*permute, {{1, 0}});
    EXPECT_TRUE(mask1->storage_buffers[0].inactive);
    EXPECT_EQ(mask1->shaders[0].outputs.count, 2u);
    // Two values give the masks 0 to 3. Key 4 would need a third value and therefore finds no
    // program.
    EXPECT_EQ(technique_configuration_find_program(*permute, {{4, 0}}), nullptr);

    // A uniform predicated on USE_Y is active only in the second variant.
    const Technique_Configuration *variant = technique_find_configuration(t, "FOR_V");
    // The inactive uniform stays in the program's list and is only marked, so the index 0 means
    // u_wide in both variants.
    EXPECT_TRUE(variant->programs[0]->uniforms[0].inactive);
    EXPECT_FALSE(variant->programs[1]->uniforms[0].inactive);
    EXPECT_FALSE(variant->programs[0]->uniforms[1].inactive);

    // Values of the permutation compiled before stay true for later configurations.
    const Technique_Configuration *late = technique_find_configuration(t, "FOR_LATE");
    // The last permutation of FOR_P, mask 3, had HAS_A and HAS_B both true. FOR_LATE names
    // neither, yet b_points is active and vs_extra is among its outputs.
    EXPECT_FALSE(late->programs[0]->storage_buffers[0].inactive);
    EXPECT_EQ(late->programs[0]->shaders[0].outputs.count, 2u);

    // GENERAL answers key 0 only, VARIANT key k while it has k + 1 programs.
    EXPECT_NE(technique_configuration_find_program(*technique_find_configuration(t, "FOR_A"), {}), nullptr);
    EXPECT_EQ(technique_configuration_find_program(*technique_find_configuration(t, "FOR_A"), {{1, 0}}), nullptr);
    // Compares pointers: the lookup returns the program that the configuration owns, so the result
    // must not outlive the technique.
    EXPECT_EQ(technique_configuration_find_program(*variant, {{1, 0}}), variant->programs[1].get());
    EXPECT_EQ(technique_configuration_find_program(*variant, {{2, 0}}), nullptr);
}

TEST(Technique_Compile, ComputeTechniquesAndRefusals) {
    // A compute technique fills slot 0 only.
    Technique compute = compiled_from(
        "#pragma QWZ name fill\n#pragma QWZ configuration general FOR_MAIN\n#pragma QWZ shader compute\n"
        "#pragma QWZ local_size 8 4 2\nvoid main() {}\n");
    ASSERT_TRUE(technique_compile(&compute, {}));
    const Technique_Program *p = compute.configurations[0].programs[0].get();
    EXPECT_EQ(p->shaders[0].kind, Shader_Kind::COMPUTE);
    EXPECT_EQ(p->shaders[1].kind, Shader_Kind::NONE);
    // Puts the three sizes into one number, 8 * 100 + 4 * 10 + 2 = 842, so a swapped axis would
    // show.
    EXPECT_EQ(p->shaders[0].local_size[0] * 100 + p->shaders[0].local_size[1] * 10 + p->shaders[0].local_size[2], 842u);

    // Seventeen active outputs: GENERAL leaves one out, VARIANT fails.
    std::string outputs;
    // One more than the sixteen names a Shader_Table can hold.
    for (int i = 0; i < 17; ++i) outputs += core::format("#pragma QWZ output float vs_o%d\n", i);
    for (const char *kind : {"general", "variant"}) {
        std::string text = core::format("#pragma QWZ name many\n#pragma QWZ configuration %s FOR_MAIN\n", kind);
        // A variant configuration without a value would get no program at all, and then there
        // would be nothing to fail.
        if (std::string_view(kind) == "variant") text += "#pragma QWZ specialize FOR_MAIN USE_X\n";
        text += "#pragma QWZ shader vertex\n" + outputs + "void main() {}\n#pragma QWZ shader fragment\nvoid main() {}\n";
        Technique t = compiled_from(text);
        bool general = std::string_view(kind) == "general";
        EXPECT_EQ(technique_compile(&t, {}), general) << kind;
        // GENERAL goes on with the sixteen outputs that fit. VARIANT gives up, and no half-built
        // program may stay in its list.
        if (general) EXPECT_EQ(t.configurations[0].programs[0]->shaders[0].outputs.count, 16u);
        else EXPECT_TRUE(t.configurations[0].programs.empty());
    }

    // More uniforms than a program holds: refused with an Error line.
    std::string many = "#pragma QWZ name wide\n#pragma QWZ configuration general FOR_MAIN\n";
    // 129 uniforms still pass the preprocessor, which keeps up to 256, so the refusal comes from
    // technique_compile.
    for (int i = 0; i < 129; ++i) many += core::format("#pragma QWZ uniform float u_%d\n", i);
    many += "#pragma QWZ shader compute\n#pragma QWZ local_size 1 1 1\nvoid main() {}\n";
    Technique wide = compiled_from(many);
    Log_Capture log(core::Log_Level::Error);
    EXPECT_FALSE(technique_compile(&wide, {}));
    EXPECT_TRUE(log.contains("\"wide\" declares 129 uniforms")) << (log.lines.empty() ? "" : log.lines[0]);

    // A missing module fails the build; no program is appended.
    Technique missing = compiled_from(
        "#pragma QWZ name lost\n#pragma QWZ configuration general FOR_MAIN\n#pragma QWZ shader compute\n"
        "#pragma QWZ import nowhere\n#pragma QWZ local_size 1 1 1\nvoid main() {}\n");
    EXPECT_FALSE(technique_compile(&missing, {}));
    EXPECT_TRUE(missing.configurations[0].programs.empty());
}

// Compiles one small compute technique for each test and keeps a pointer to its only program. That
// pointer leads into memory the technique owns, so the technique has to stay in place while tp is
// used.
class Program_Evaluate : public Recording_Test {
protected:
    Technique technique;
    Technique_Program *tp = nullptr;
    // The base class goes first, as it sets up the context the tests work on. u_flag has an
    // initial value so that the program starts with something to upload.
    void SetUp() override {
        Recording_Test::SetUp();
        technique = compiled_from(
            "#pragma QWZ name tech\n"
            "#pragma QWZ uniform vec4 u_wide\n"
            "#pragma QWZ uniform float u_a\n"
            "#pragma QWZ uniform bool u_first\n"
            "#pragma QWZ uniform bool u_flag\n"
            "#pragma QWZ initial u_flag true\n"
            "#pragma QWZ configuration general FOR_MAIN\n"
            "#pragma QWZ shader compute\n#pragma QWZ local_size 4 4 1\nvoid main() {}\n");
        ASSERT_TRUE(technique_compile(&technique, {}));
        tp = technique.configurations[0].programs[0].get();
    }
    // The programs are finished through ctx.queue, so this has to happen before the base class
    // tears down, the reverse of SetUp.
    void TearDown() override {
        for (auto &c : technique.configurations)
            for (auto &p : c.programs) technique_program_fini(p.get(), &ctx.queue);
        Recording_Test::TearDown();
    }
    // Counts the Initialize commands recorded since the records were last cleared; adding the
    // comparison adds 1 or 0.
    int initialize_count() {
        int n = 0;
        for (auto &r : rec()->records) n += r.tag == Command_Tag::Initialize;
        return n;
    }
};

TEST_F(Program_Evaluate, RequestedThenReadyWithInitialValuesDirty) {
    // Null means the program is not usable yet, not that something went wrong. The request itself
    // is visible in tp->pending.
    EXPECT_EQ(technique_program_evaluate_unlocked(tp, &ctx.queue), nullptr);
    ASSERT_NE(tp->pending, nullptr);
    Program *program = tp->pending;
    EXPECT_EQ(label_name(&program->header), "tech [FOR_MAIN]");
    EXPECT_TRUE(program->is_compute);
    EXPECT_EQ(program->local_size[0] * 10 + program->local_size[1], 44u);
    // A second evaluation while pending records nothing more.
    EXPECT_EQ(technique_program_evaluate_unlocked(tp, &ctx.queue), nullptr);

    // u_wide has a slot of its own; u_a, u_first and u_flag share the second, u_flag at bit 33.
    ASSERT_EQ(program->instance.slots.size(), 2u);
    const Uniform *flag = program_find_uniform(*program, "u_flag");
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->slot * 1000 + flag->offset, 1033);
    EXPECT_EQ(program->instance.slots[1].type.kind, Value_Kind::UVEC2);
    u32 word = 0;
    // u_flag at bit 33 lies in the second 32-bit word, which starts at byte 4, as bit 33 - 32 = 1.
    // A true value there makes the word 1 << 1 = 2. memcpy is used because the slot value is
    // stored as plain bytes.
    std::memcpy(&word, program->instance.slots[1].value + 4, 4);
    EXPECT_EQ(word, 2u);
    // One dirty bit per slot: 2 is bit 1, thus slot 1. u_wide in slot 0 has no initial value and
    // is not marked.
    EXPECT_EQ(program->instance.dirty[0], 2u);

    ASSERT_TRUE(execute(&ctx));
    // A single Initialize, although the program was evaluated twice before execute.
    EXPECT_EQ(initialize_count(), 1);
    ASSERT_EQ(technique_program_evaluate_unlocked(tp, &ctx.queue), program);
    EXPECT_EQ(tp->pending, nullptr);
    // Once the program is ready, the material for building it is dropped. Uniforms are looked up
    // in the Program from here on.
    EXPECT_TRUE(tp->uniforms.empty());
    EXPECT_TRUE(tp->shaders[0].source.empty());

    // Dirty slots travel once, in slot order, then no more.
    f32 a = 2.5f;
    ASSERT_TRUE(uniform_write(program, *program_find_uniform(*program, "u_a"), &a));
    u64 mask[2];
    u8 bytes[64] = {};
    // The size must be asked for before the slots are taken, because taking them clears the dirty
    // bits. Only slot 1 is dirty, a UVEC2 of 8 bytes that holds both u_a and the flags.
    ASSERT_EQ(slot_values_size(*program, program->instance.dirty), 8u);
    take_dirty_slots(program, mask, bytes);
    EXPECT_EQ(mask[0], 2u);
    f32 sent = 0;
    // The offset is in bits, hence the division by 8. It can be used directly on the buffer
    // because slot 1 is the only slot in it and so begins at byte 0.
    std::memcpy(&sent, bytes + program_find_uniform(*program, "u_a")->offset / 8, 4);
    EXPECT_EQ(sent, 2.5f);
    EXPECT_EQ(program->instance.dirty[0], 0u);
}

TEST_F(Program_Evaluate, AFailedCompilationIsNeverRequestedAgain) {
    EXPECT_EQ(technique_program_evaluate_unlocked(tp, &ctx.queue), nullptr);
    ASSERT_NE(tp->completion, nullptr);
    // Sets the result of the compilation by hand, so the failure path runs without a shader that
    // really fails.
    tp->completion->store(PROMISE_FAILED);
    // Counted while the failed program still holds its place in the pool, so its destruction
    // appears as one less.
    u64 programs_before = used(Pool_Kind::Program);
    EXPECT_EQ(technique_program_evaluate_unlocked(tp, &ctx.queue), nullptr);
    EXPECT_TRUE(tp->failed);
    EXPECT_EQ(tp->pending, nullptr);
    ASSERT_TRUE(execute(&ctx));
    // The failed program was destroyed at that execute; later evaluations request nothing.
    EXPECT_EQ(used(Pool_Kind::Program), programs_before - 1);
    // Clearing the records first makes the later count cover only what the last evaluation and
    // execute add.
    rec()->records.clear();
    EXPECT_EQ(technique_program_evaluate_unlocked(tp, &ctx.queue), nullptr);
    ASSERT_TRUE(execute(&ctx));
    EXPECT_EQ(initialize_count(), 0);
}

TEST_F(Program_Evaluate, AFullPoolLeavesItBuiltForALaterTry) {
    Pool *promises = pool_of(&ctx, Pool_Kind::Promise);
    // Allocates until the pool returns null, so no promise is left for the evaluation. The slots
    // are remembered so that they can be given back.
    std::vector<void *> taken;
    while (void *slot = pool_allocate(promises)) taken.push_back(slot);
    EXPECT_EQ(technique_program_evaluate_unlocked(tp, &ctx.queue), nullptr);
    EXPECT_EQ(tp->pending, nullptr);
    // No program slot may stay in use when the promise could not be had, or repeated tries would
    // use up that pool as well.
    EXPECT_EQ(used(Pool_Kind::Program), 0u);
    for (void *slot : taken) pool_free(promises, slot);
    // Unlike a failed compilation, a full pool does not mark the technique program as failed, so
    // the same call now makes its request.
    EXPECT_EQ(technique_program_evaluate_unlocked(tp, &ctx.queue), nullptr);
    EXPECT_NE(tp->pending, nullptr);
}
