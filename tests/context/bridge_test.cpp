// The bridge's boundary: the layout table, the stream over the caller's procedures, failures
// through the log with a null result, option 0, and an import beside an export.
#include "bridge_fixture.h"

#include "context/context_internal.h"

#include <thread>

namespace context_test {
namespace {

// Compares size, alignment and padding row by row, so a record whose layout drifts from
// kam::fbx_expected_layout is named in the failure. The bound of 11 is written out by hand, so a
// record added to the table needs it raised too.
TEST(FbxBridgeTest, LayoutTableMatchesTheRecords) {
    const kam::FBX_Layout_Row *rows = fbx_shim_layout();
    const auto &expected = kam::fbx_expected_layout;
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(rows[i].size, expected[i][0]) << kam::fbx_layout_names[i];
        EXPECT_EQ(rows[i].alignment, expected[i][1]) << kam::fbx_layout_names[i];
        EXPECT_EQ(rows[i].padding, expected[i][2]) << kam::fbx_layout_names[i];
    }
}

TEST(FbxBridgeTest, StreamCallsOutOnceAtTheTrackedPosition) {
    Memory_Stream m;
    m.bytes.assign(100, 7);
    // size() now answers 0 while read_at still knows the 100 bytes, so a read can't be bounded by
    // the reported size.
    m.size_known = false;
    context::Stream s(Memory_Stream::table(), &m);
    EXPECT_EQ(s.state(), 0);  // no format yet
    s.format = 0;
    EXPECT_EQ(s.state(), 1);
    EXPECT_EQ(s.reader_id(), 0);
    EXPECT_EQ(s.writer_id(), -1);
    // With an unknown size, seeks from the start and the current position still work and a
    // seek from the end lands at the offset itself.
    s.seek(10, 0);
    EXPECT_EQ(s.position(), 10);
    s.seek(5, 1);
    EXPECT_EQ(s.position(), 15);
    s.seek(3, 2);
    EXPECT_EQ(s.position(), 3);
    s.seek(50, 7);  // unknown origin: no change
    EXPECT_EQ(s.position(), 3);
    unsigned char buffer[200];
    // From position 3 the 100 bytes leave 97. The recorded call (3, 200) shows that the whole
    // request went out once and that the short count came from read_at.
    EXPECT_EQ(s.read(buffer, 200), 97u);
    ASSERT_EQ(m.read_calls.size(), 1u);
    EXPECT_EQ(m.read_calls[0], (std::pair<std::uint64_t, std::uint64_t>{3, 200}));
    EXPECT_EQ(s.position(), 100);
    EXPECT_EQ(s.write(buffer, 0), 0u);  // never reaches write_at
    EXPECT_EQ(m.writes, 0);
    s.mode = 1;
    EXPECT_EQ(s.writer_id(), 0);
    // Writing 4 bytes at position 100 grows the buffer to 104, which shows that reads and writes
    // share one position.
    EXPECT_EQ(s.write(buffer, 4), 4u);
    EXPECT_EQ(m.writes, 1);
    EXPECT_EQ(m.bytes.size(), 104u);
    EXPECT_TRUE(s.open(nullptr));
    EXPECT_EQ(s.position(), 0);
    EXPECT_FALSE(s.close());
    EXPECT_EQ(s.error(), 0);
}

TEST(FbxBridgeTest, UnreadableFilesFailThroughTheLogWithNothingReturned) {
    std::vector<unsigned char> truncated = read_fixture("cube.fbx");
    // Half the file keeps its header and first records, but an end offset now points past the last
    // byte.
    truncated.resize(truncated.size() / 2);
    const struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
        const char *message;  // the start of the last log line
    } cases[] = {
        {"empty", {}, "Failed to import FBX: The file is empty"},
        {"truncated", truncated, "Failed to import FBX: element end outside its parent at byte "},
        {"text that is not FBX", {'h', 'e', 'l', 'l', 'o', '\n'}, "Failed to import FBX: expected an element name on line 1"},
    };
    for (const Case &c : cases) {
        Imported i;
        import_bytes(&i, c.bytes, 0xfff);
        EXPECT_EQ(i.scene, nullptr) << c.what;
        // Must be an ASSERT: back() on an empty vector is undefined.
        ASSERT_FALSE(i.log.lines.empty()) << c.what;
        const Log_Line &last = i.log.lines.back();
        EXPECT_EQ(last.level, 0) << c.what;
        EXPECT_EQ(last.file, "src/context");
        EXPECT_EQ(last.procedure, "read_fbx_scene");
        // rfind with position 0 can match only at the start, so this is a prefix test that leaves
        // the byte offset after "at byte " open.
        EXPECT_EQ(last.text.rfind(c.message, 0), 0u) << c.what << ": " << last.text;
    }
}

TEST(FbxBridgeTest, OptionsZeroGiveOneEmptyModel) {
    Imported i;
    import_fixture(&i, "skinned.fbx", 0);
    ASSERT_NE(i.scene, nullptr) << i.log.dump();
    ASSERT_EQ(i.scene->models.count, 1u);
    EXPECT_EQ(i.scene->models.data[0].meshes.count, 0u);
    EXPECT_EQ(i.scene->models.data[0].skeleton, nullptr);
    EXPECT_EQ(i.scene->cameras.count + i.scene->lights.count + i.scene->animations.count, 0u);
    EXPECT_EQ(i.scene->unit, kam::FBX_Unit::METERS);
}

TEST(FbxBridgeTest, UniqueNamesFollowTheBracketRule) {
    context::Import_Context ctx(nullptr, nullptr, Memory_Stream::table(), nullptr);
    const struct {
        std::size_t kind;
        const char *base, *name;
    } cases[] = {
        {1, "Hull", "Hull"},   {1, "Hull", "Hull (1)"},     {1, "Hull", "Hull (2)"},  {1, "Arm (left)", "Arm [left]"},
        {1, "Box (2)", "Box [2]"}, {1, "Box [2]", "Box [2] (1)"}, {1, "", "Unnamed"},  {1, "", "Unnamed (1)"},
        {2, "Hull", "Hull"},   {1, "(x)", "[x]"},
    };
    // The cases share one context and depend on their order, since each name handed out stays
    // taken for its kind. Round brackets in a base become square, which keeps " (n)" for the
    // counter: "Box (2)" gives "Box [2]", and the later base "Box [2]" collides with it and
    // becomes "Box [2] (1)". Kind 2 still gets a plain "Hull".
    for (const auto &c : cases) {
        std::string out;
        ASSERT_TRUE(context::make_unique_name(&ctx, c.kind, c.base, &out));
        EXPECT_EQ(out, c.name) << c.base;
    }
}

TEST(FbxBridgeTest, AnImportAndAnExportRunAtOnce) {
    const std::vector<unsigned char> file = read_fixture("skinned.fbx");
    Imported source;
    import_bytes(&source, file, 0x7ff);
    ASSERT_NE(source.scene, nullptr);
    // The thread borrows `file` by reference and keeps its own scene, stream and log for each
    // pass. The export loop below shares nothing with it but what the bridge itself holds.
    std::thread importer([&] {
        for (int k = 0; k < 5; ++k) {
            Imported i;
            import_bytes(&i, file, 0x7ff);
            EXPECT_NE(i.scene, nullptr);
        }
    });
    for (int k = 0; k < 5; ++k) {
        Memory_Stream out;
        Log_Capture log;
        // EXPECT rather than ASSERT, because returning here would destroy a thread that is still
        // joinable, which ends the process.
        EXPECT_TRUE(fbx_shim_export(Log_Capture::table(), &log, Memory_Stream::table(), &out, source.scene, 0));
    }
    importer.join();
}

}  // namespace
}  // namespace context_test
