// Project images as files of the file system.
#include "kio/kio.h"
#include "support/test_support.h"
#include "test_types.h"

#include <cstdlib>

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

}  // namespace
}  // namespace serialize_test
