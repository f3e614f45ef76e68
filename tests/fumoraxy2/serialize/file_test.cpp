// Project images as files of the file system.
#include "kio/kio.h"
#include "support/test_support.h"
#include "test_types.h"

#include <cstdlib>
#include <cstring>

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
