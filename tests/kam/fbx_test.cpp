// The "FBX" rows over kio streams and through the asset context: choice by content (binary by
// its header, ASCII only by name), reads that fail, writes that need flag 1 and count a user,
// the log procedure's levels, and the layout check that stops a mismatched bridge.
#include "context/context.h"
#include "core/log.h"
#include "kam_test.h"
#include "support/fbx_chain_document.h"
#include "support/fbx_shape_document.h"

#include <fstream>
#include <unistd.h>
#include <iterator>

namespace {

using namespace kam;

std::vector<u8> fixture(const std::string &name) {
    std::ifstream in(std::string(FBX_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bridge's words for a charge refused, which the asset package replaces by its budget's.
const std::string context_over_budget = FBX_OVER_BUDGET;

// The options the simulator reads scenes with.
constexpr u64 simulator_options = 1575;

class Fbx_Rows : public kam_test::Kam_Test {};

TEST_F(Fbx_Rows, binary_by_content_ascii_only_by_name) {
    ASSERT_TRUE(write_file("binary.fbx", fixture("uv_colors.fbx")));
    ASSERT_TRUE(write_file("ascii.fbx", fixture("ascii_cube.fbx")));
    std::vector<u8> broken = fixture("uv_colors.fbx");
    broken.resize(2000);
    ASSERT_TRUE(write_file("broken.fbx", broken));
    const struct {
        const char *file, *handler;
        Status status;
        u64 vertices;
    } cases[] = {
        {"binary.fbx", "", Status::COMPLETED, 24},  {"binary.fbx", "FBX", Status::COMPLETED, 24},
        {"ascii.fbx", "", Status::UNSUPPORTED, 0},  {"ascii.fbx", "FBX", Status::COMPLETED, 24},
        {"broken.fbx", "", Status::MALFORMED, 0},
    };
    for (const auto &c : cases) {
        Resource *r = kam::read_file(&ctx, file(c.file), kam::Model_Kind::SCENE, c.handler, simulator_options);
        ASSERT_NE(r, nullptr);
        auto *scene = resource_scene(r);
        EXPECT_EQ(resource_wait_status(r), c.status) << c.file << " " << c.handler;
        if (c.status == Status::COMPLETED) {
            ASSERT_NE(scene, nullptr);
            ASSERT_EQ(scene->models.count, 1u);
            ASSERT_EQ(scene->models.data[0].meshes.count, 1u);
            EXPECT_EQ(scene->models.data[0].meshes.data[0].vertices->positions.count, c.vertices) << c.file;
            EXPECT_EQ(scene->users, 0u);
        }
        dispose(r);
    }
}

TEST_F(Fbx_Rows, test_rewinds_and_reads_the_header) {
    ASSERT_TRUE(write_file("binary.fbx", fixture("cube.fbx")));
    ASSERT_TRUE(write_file("ascii.fbx", fixture("ascii_cube.fbx")));
    ASSERT_TRUE(write_file("short.fbx", {'K', 'a', 'y'}));
    for (const auto &[name, expected] : {std::pair{"binary.fbx", true}, {"ascii.fbx", false}, {"short.fbx", false}}) {
        kio::Stream *in = nullptr;
        ASSERT_TRUE(kio::stream_open_file(&kio_ctx, file(name), kio::Stream_Flag::READ, std::nullopt, &in));
        kio::stream_set_position(in, 7);
        EXPECT_EQ(fbx_test(&ctx, in), expected) << name;
        if (expected) { EXPECT_EQ(kio::stream_position(in), 21u); }
        kio::stream_close(in);
    }
}

TEST_F(Fbx_Rows, writes_need_flag_1_and_count_a_user_while_they_run) {
    ASSERT_TRUE(write_file("source.fbx", fixture("instanced.fbx")));
    Resource *read = kam::read_file(&ctx, file("source.fbx"), kam::Model_Kind::SCENE, "", simulator_options);
    auto *scene = resource_scene(read);
    ASSERT_NE(scene, nullptr);

    Resource *refused = kam::write_file(&ctx, file("out0.fbx"), "FBX", scene, 0);
    EXPECT_EQ(resource_wait_status(refused), Status::UNSUPPORTED);
    dispose(refused);
    EXPECT_EQ(fbx_clone(&ctx, scene, 1), scene);
    EXPECT_EQ(scene->users, 1u);
    fbx_writer_free(&ctx, scene);
    EXPECT_EQ(scene->users, 0u);

    Resource *w = kam::write_file(&ctx, file("out1.fbx"), "FBX", scene, 1);
    EXPECT_EQ(resource_wait_status(w), Status::COMPLETED);
    dispose(w);
    EXPECT_EQ(scene->users, 0u);
    Resource *back = kam::read_file(&ctx, file("out1.fbx"), kam::Model_Kind::SCENE, "", simulator_options);
    auto *again = resource_scene(back);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->models.data[0].meshes.count, 3u);
    dispose(back);
    dispose(read);
}

struct Captured {
    std::vector<core::Log_Message> lines;
    static void sink(void *user, const core::Log_Message &m) { static_cast<Captured *>(user)->lines.push_back(m); }
};

std::vector<u8> timeline_document(std::int64_t frames) { return fumo_test::fbx_timeline_document_of_frames(frames); }

// A read the FBX reader refuses says why in the read's failure: the frame limit with the span
// that passes it, or what a take (a blend shape's) needs beyond the import budget, in the
// budget's words (and so does the error the log keeps); only a damaged file is called damaged.
// What the scene keeps (here a node's take: its keys) stays charged while the scene lives.
TEST_F(Fbx_Rows, refusals_give_their_reason_and_only_damage_is_called_damaged) {
    ASSERT_TRUE(write_file("limit.fbx", timeline_document(1000001)));
    // A blend shape over 100,000 frames keeps its shape, its weight's keys and its corners: a
    // 100 x 100 grid's are near a megabyte, past what its document, its scene's build and the
    // mesh's lists (charged while the file is read) left of the budget.
    ASSERT_TRUE(write_file("shapes.fbx", fumo_test::shape_document({{{0, 0}, {99999, 100}}}, 0x04, 100)));
    std::vector<u8> broken = fixture("uv_colors.fbx");
    broken.resize(2000);
    ASSERT_TRUE(write_file("broken.fbx", broken));
    const struct {
        const char *file;
        u64 budget;
        std::vector<std::string> words;  // after "Could not read PATH: ", in order
    } cases[] = {
        {"limit.fbx", 4u << 20,
         {"its animation \"Long\" spans 1000001 frames (", "), more than the 1000000 frames one animation may span"}},
        {"shapes.fbx", 6400000,
         {"the vertex animation of mesh \"Morph\" in animation \"Take\" over 100000 frames (58806 corners; ",
          " bytes (", "), more than the ", " left of the import memory budget of 6.4 MB"}},
        {"broken.fbx", 4u << 20, {"the FBX scene is damaged or cut short"}},
    };
    kam_test::Log_Capture log;
    for (const auto &c : cases) {
        budget_init(import_budget(&ctx), c.budget);
        Resource *r = kam::read_file(&ctx, file(c.file), kam::Model_Kind::SCENE, "", simulator_options);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(resource_wait_status(r), Status::MALFORMED) << c.file;
        const std::string failure(resource_failure(r));
        const std::string start = "Could not read " + file(c.file) + ": ";
        EXPECT_EQ(failure.rfind(start, 0), 0u) << failure;
        std::size_t at = start.size();
        for (const std::string &w : c.words) {
            const std::size_t found = failure.find(w, at);
            EXPECT_NE(found, std::string::npos) << "\"" << w << "\" in " << failure;
            if (found != std::string::npos) at = found + w.size();
        }
        EXPECT_EQ(failure.find(context_over_budget), std::string::npos) << failure;
        dispose(r);
    }
    EXPECT_TRUE(log.has(" left of the import memory budget of 6.4 MB"));
    EXPECT_FALSE(log.has(context_over_budget));
    EXPECT_EQ(budget_charged(import_budget(&ctx)), 0u);
    // A node below a chain over a long take keeps its keys, charged while its scene lives.
    fumo_test::Fbx_Chain chain;
    chain.bones = 4, chain.frames = 100000, chain.skinned = false;
    ASSERT_TRUE(write_file("chain.fbx", fumo_test::fbx_chain_document(chain)));
    Resource *r = kam::read_file(&ctx, file("chain.fbx"), kam::Model_Kind::SCENE, "", simulator_options);
    ASSERT_NE(resource_scene(r), nullptr) << resource_failure(r);
    EXPECT_GT(budget_charged(import_budget(&ctx)), 0u);
    EXPECT_LT(budget_charged(import_budget(&ctx)), 100000u * 48u);
    dispose(r);
}

TEST(Fbx_Log, levels_map_and_level_3_writes_nothing) {
    Captured captured;
    core::set_log_sink(Captured::sink, &captured);
    const FBX_Log_Location at{"src/context", "rd_mesh_data", 42, 0};
    const std::string text = "a message";
    const FBX_String message{text.data(), text.size()};
    for (int level : {3, -1, 0, 1, 2}) fbx_log(nullptr, level, &at, &message);
    core::set_log_sink(nullptr, nullptr);
    ASSERT_EQ(captured.lines.size(), 3u);
    EXPECT_EQ(captured.lines[0].level, core::Log_Level::Error);
    EXPECT_EQ(captured.lines[1].level, core::Log_Level::Warning);
    EXPECT_EQ(captured.lines[2].level, core::Log_Level::Info);
    EXPECT_EQ(captured.lines[2].text, "a message");
    EXPECT_EQ(captured.lines[2].line, 42u);
}

const FBX_Layout_Row *narrow_mesh_layout() {
    static std::array<FBX_Layout_Row, fbx_layout_rows> rows = fbx_record_layout;
    rows[5].size = 720;
    return rows.data();
}

TEST(Fbx_Layout, matching_tables_pass_and_a_mismatch_ends_the_program) {
    assert_traits();  // the real bridge's table
    // The lines go to the standard output; the child sends it to the standard error, where the
    // death test looks.
    EXPECT_DEATH(
        {
            dup2(2, 1);
            assert_traits(narrow_mesh_layout);
        },
        "size_of\\(FBX_Mesh\\)\t\tdoes not match! - kam: 736, bridge: 720\n(.|\n)*FBX records and the FBX bridge's differ");
}

}  // namespace
