// Project images as files of the file system.
#include "kio/kio.h"
#include "support/test_support.h"
#include "test_types.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

namespace serialize_test {
namespace {

using serialize::Reader_Error;

class File_Test : public Serialize_Fixture {
protected:
    fumo_test::Temp_Dir tmp;
    kio::Context fs;
    bool started = false;
    std::string saved_home, saved_data;

    void SetUp() override {
        Serialize_Fixture::SetUp();
        // The file system makes its per-user folders: keep them inside the test's folder.
        if (const char *v = std::getenv("HOME")) saved_home = v;
        if (const char *v = std::getenv("XDG_DATA_HOME")) saved_data = v;
        setenv("HOME", tmp.file("home").c_str(), 1);
        setenv("XDG_DATA_HOME", tmp.file("data").c_str(), 1);
        ASSERT_TRUE(kio::init(&fs, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
        started = true;
    }
    void TearDown() override {
        if (started) kio::fini(&fs);
        setenv("HOME", saved_home.c_str(), 1);
        if (saved_data.empty()) unsetenv("XDG_DATA_HOME");
        else setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
        Serialize_Fixture::TearDown();
    }
};

TEST_F(File_Test, AGraphWrittenToAFileReadsBack) {
    auto *n = make<Node_Everything>();
    n->amount = 60;
    n->node.label = "saved";
    create_and_add_note(ctx)->text = "on disk";
    const std::string path = tmp.file("scene.fumo");
    ASSERT_TRUE(serialize::write_graph_file(&fs, path, ctx));
    EXPECT_EQ(fumo_test::read_native_file(path).size(), write().size());

    Context *g = nullptr;
    std::string message = "stale";
    ASSERT_EQ(serialize::read_graph_file(&fs, path, &registry, &message, &g), Reader_Error::None);
    read_graphs.push_back(g);
    EXPECT_EQ(message, "");
    ASSERT_EQ(g->nodes.size(), 1u);
    EXPECT_EQ(g->nodes[0]->label, "saved");
    EXPECT_EQ(node_cast<Node_Everything>(g->nodes[0])->amount, 60);
    ASSERT_EQ(g->notes.size(), 1u);
}

TEST_F(File_Test, FilesThatAreNotProjects) {
    ASSERT_TRUE(fumo_test::write_native_file(tmp.file("text.fumo"), "just some text, not a project file at all"));
    std::vector<u8> image = write();
    image[300] ^= 0xFF;
    ASSERT_TRUE(fumo_test::write_native_file(tmp.file("damaged.fumo"), std::string(image.begin(), image.end())));
    ASSERT_TRUE(fumo_test::write_native_file(tmp.file("short.fumo"), "Fumoraxy"));
    struct Case {
        std::string path;
        Reader_Error expected;
    };
    const Case cases[] = {
        {tmp.file("missing.fumo"), Reader_Error::Invalid_Path},
        {tmp.file("text.fumo"), Reader_Error::Invalid_Header},
        {tmp.file("damaged.fumo"), Reader_Error::Hash_Corruption},
        {tmp.file("short.fumo"), Reader_Error::Short_Read},
    };
    for (const Case &c : cases) {
        Context *g = reinterpret_cast<Context *>(1);
        EXPECT_EQ(serialize::read_graph_file(&fs, c.path, &registry, nullptr, &g), c.expected) << c.path;
        EXPECT_EQ(g, nullptr);
    }
    EXPECT_FALSE(serialize::write_graph_file(&fs, tmp.file("no/such/folder/x.fumo"), ctx));
}

// A project file is read as its header bounds it: the header first, then the image it states
// and nothing after it; a file that is no project, or whose header is damaged or states more
// than the file holds, is refused after its header alone, and a pipe is refused unopened.
TEST_F(File_Test, AProjectFileIsReadAsItsHeaderBoundsIt) {
    const std::vector<u8> image = write();
    const std::string text(image.begin(), image.end());
    constexpr usize TAIL = 64u << 20;  // holes: no disk is used
    auto sparse = [&](const std::string &name, const std::string &head) {
        ASSERT_TRUE(fumo_test::write_native_file(tmp.file(name), head));
        std::filesystem::resize_file(tmp.file(name), head.size() + TAIL);
    };
    sparse("followed.fumo", text);
    sparse("not_a_project.fumo", "");
    std::string moved = text;
    moved[112] ^= 32;  // the tags offset
    sparse("damaged_header.fumo", moved);
    ASSERT_TRUE(fumo_test::write_native_file(tmp.file("cut.fumo"), text.substr(0, text.size() - 1)));
    const fumo_test::Fifo pipe(tmp.file("pipe.fumo"), true);
    struct Case {
        const char *name;
        Reader_Error expected;
        usize size;           // of the image read
        std::string message;  // "*": the path
    };
    const Case cases[] = {
        {"followed.fumo", Reader_Error::None, image.size(), ""},
        {"not_a_project.fumo", Reader_Error::Invalid_Header, 0, ""},
        {"damaged_header.fumo", Reader_Error::Damaged_Header, 0,
         "the project's header does not match its check value: the file is damaged"},
        {"cut.fumo", Reader_Error::Short_Read, 0, ""},
        {"pipe.fumo", Reader_Error::Invalid_Path, 0, "*"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bytes{1, 2, 3};
        std::string message = "stale";
        EXPECT_EQ(serialize::read_image_file(&fs, tmp.file(c.name), &bytes, &message), c.expected);
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(message, c.message == "*" ? tmp.file(c.name) + " is not a regular file" : c.message);
    }
    std::vector<u8> bytes;
    ASSERT_EQ(serialize::read_image_file(&fs, tmp.file("followed.fumo"), &bytes, nullptr), Reader_Error::None);
    EXPECT_EQ(bytes, image);
    Context *g = nullptr;
    ASSERT_EQ(serialize::read_graph_file(&fs, tmp.file("followed.fumo"), &registry, nullptr, &g), Reader_Error::None);
    read_graphs.push_back(g);
    std::string message;
    g = reinterpret_cast<Context *>(1);
    EXPECT_EQ(serialize::read_graph_file(&fs, tmp.file("pipe.fumo"), &registry, &message, &g), Reader_Error::Invalid_Path);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(message, tmp.file("pipe.fumo") + " is not a regular file");
}

// The file system's stop check as a test drives it: it counts the questions and says yes from
// the `stop_at`-th on (0: never).
u64 stop_questions = 0;
u64 stop_at = 0;
bool stop_after_questions() { return ++stop_questions, stop_at != 0 && stop_questions >= stop_at; }

// A process asked to end does not wait for a large project's load: the file's read, the hash
// and every step of the graph's build ask the file system's stop check as they go, and the
// writer of a snapshot that may be given up asks it too. Whichever question says yes first, the
// read ends Stopped with no bytes and no graph (the sanitizer sees any record left behind).
TEST_F(File_Test, EveryStepOfAReadOrASnapshotAsksForTheStopAndKeepsNothingOnceStopped) {
    // Enough records for several questions in each step: one every READ_STOP_RECORDS.
    constexpr int NODES = 3 * int(serialize::READ_STOP_RECORDS);
    for (int i = 0; i < NODES; ++i) make<Node_Source>()->level = i;
    create_and_add_note(ctx)->text = "kept in the file";
    const std::string path = tmp.file("large.fumo");
    ASSERT_TRUE(serialize::write_graph_file(&fs, path, ctx));
    kio::set_stop_check(&fs, stop_after_questions);
    struct Stage {
        const char *name;
        u64 at_least;  // the questions a whole run of it asks
        std::function<bool()> stopped;  // true: the run ended stopped, with nothing kept
    };
    const Stage stages[] = {
        // The file and its hash ask once a piece each, the steps once every READ_STOP_RECORDS
        // records: nodes, their parameters, the derived values and the bounds count each node.
        {"read_graph_file", 2 + 4 * u64(NODES) / serialize::READ_STOP_RECORDS,
         [&] {
             Context *g = reinterpret_cast<Context *>(1);
             const Reader_Error e = serialize::read_graph_file(&fs, path, &registry, nullptr, &g);
             if (g && g != reinterpret_cast<Context *>(1)) read_graphs.push_back(g);
             return e == Reader_Error::Stopped && !g;
         }},
        {"read_image_file", 1,
         [&] {
             std::vector<u8> bytes{1};
             return serialize::read_image_file(&fs, path, &bytes, nullptr) == Reader_Error::Stopped && bytes.empty();
         }},
        // The counting pass, the image's clearing, the writing pass and the hash.
        {"graph_context_to_bytes", 2 + 2 * u64(NODES) / serialize::READ_STOP_RECORDS,
         [&] {
             std::vector<u8> image{1};
             return !serialize::graph_context_to_bytes(ctx, true, &image, &fs) && image.empty();
         }},
    };
    for (const Stage &stage : stages) {
        SCOPED_TRACE(stage.name);
        stop_questions = stop_at = 0;
        EXPECT_FALSE(stage.stopped());
        const u64 asked = stop_questions;
        EXPECT_GE(asked, stage.at_least);
        for (stop_at = 1; stop_at <= asked; ++stop_at) {
            stop_questions = 0;
            EXPECT_TRUE(stage.stopped()) << "stopped at question " << stop_at << " of " << asked;
        }
    }
    kio::set_stop_check(&fs, nullptr);
    // Unstopped, the same file reads whole.
    Context *g = nullptr;
    ASSERT_EQ(serialize::read_graph_file(&fs, path, &registry, nullptr, &g), Reader_Error::None);
    read_graphs.push_back(g);
    EXPECT_EQ(g->nodes.size(), usize(NODES));
}

// The end of a run that a stop cut short has only the stop's own time for the snapshot and the
// recovery bytes it still makes: a write given a time that has passed gives up at its first
// question, whatever the graph holds, and keeps nothing; one given time to spare is whole and the
// same as one given none.
TEST_F(File_Test, ASnapshotGivenUpAtATimeEndsAtItsFirstQuestionOnceThatTimeHasPassed) {
    constexpr int NODES = 3 * int(serialize::READ_STOP_RECORDS);
    for (int i = 0; i < NODES; ++i) make<Node_Source>()->level = i;
    // Counts the questions, never says yes: the time alone gives the write up.
    kio::set_stop_check(&fs, stop_after_questions);
    stop_at = 0;
    std::vector<u8> unbounded;
    ASSERT_TRUE(serialize::graph_context_to_bytes(ctx, true, &unbounded));
    struct Case {
        const char *name;
        core::i64 give_up_at_ns;
        bool whole;
        u64 most_questions;  // 0: any number
    };
    const Case cases[] = {
        {"passed long ago", 1, false, 1},
        {"passed just now", core::now_ns(), false, 1},
        {"an hour away", core::now_ns() + core::i64(3600) * 1'000'000'000, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stop_questions = 0;
        std::vector<u8> image{1};
        EXPECT_EQ(serialize::graph_context_to_bytes(ctx, true, &image, &fs, c.give_up_at_ns), c.whole);
        if (c.most_questions != 0) {
            EXPECT_LE(stop_questions, c.most_questions);
        }
        EXPECT_EQ(image, c.whole ? unbounded : std::vector<u8>{});
    }
    kio::set_stop_check(&fs, nullptr);
}

// A project header with the magic and a tags reference, then the tags text.
std::string project_with_tags(std::string_view tags, u32 claimed_length, bool magic = true) {
    std::string bytes(serialize::HEADER_SIZE, '\0');
    if (magic) std::memcpy(bytes.data(), serialize::MAGIC, sizeof serialize::MAGIC);
    const u32 offset = serialize::HEADER_SIZE;
    for (int i = 0; i < 4; ++i) {
        bytes[usize(112 + i)] = char((offset >> (8 * i)) & 0xFF);
        bytes[usize(116 + i)] = char((claimed_length >> (8 * i)) & 0xFF);
    }
    return bytes + std::string(tags);
}

TEST_F(File_Test, TagsReadFromTheHeaderAlone) {
    struct Case {
        const char *name;
        std::string bytes;  // empty: no file
        bool ok;
        std::vector<std::string> tags;
    };
    const Case cases[] = {
        {"one_space.fumo", project_with_tags("fire smoke", 10), true, {"fire", "smoke"}},
        {"two_spaces.fumo", project_with_tags("fire  smoke", 11), true, {"fire", "", "smoke"}},
        {"no_tags.fumo", project_with_tags("", 0), true, {}},
        {"not_a_project.txt", "plain text that is long enough to hold a whole header......" + std::string(100, 'x'), false, {}},
        {"short.fumo", "Fumoraxy", false, {}},
        // A length far beyond the file: the read fails at the file's end, nothing is kept.
        {"lying_length.fumo", project_with_tags("fire", 0xFFFFFFF0u), false, {}},
        {"wrong_magic.fumo", project_with_tags("fire", 4, false), false, {}},
        // A check value the header does not match: its tags reference may have moved.
        {"damaged_header.fumo", "Fumoraxy\x01" + project_with_tags("fire", 4).substr(9), false, {}},
        {"missing.fumo", "", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty()) { ASSERT_TRUE(fumo_test::write_native_file(tmp.file(c.name), c.bytes)); }
        std::vector<std::string> tags;
        EXPECT_EQ(serialize::read_tags_from_file(&fs, tmp.file(c.name), &tags), c.ok);
        if (c.ok) { EXPECT_EQ(tags, c.tags); }
    }
}

}  // namespace
}  // namespace serialize_test
