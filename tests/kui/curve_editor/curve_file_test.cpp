// Curve files: the bytes are exactly the tagged key array, and every file the editor cannot use
// leaves the curve as it was and is logged with its path.
#include "core/log.h"
#include "kse/kse.h"
#include "kts/kts.h"
#include "kui/curve_editor/kui_curve_editor.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace kui_curve_editor;

// Registers itself as the log sink for its own lifetime, passing its own address as the user
// pointer. The destructor has to clear the sink, or a later log line would be pushed into a
// destroyed vector. Lines logged before construction are not collected, so where a test declares
// it decides which lines count.
struct Logs {
    std::vector<std::string> lines;
    Logs() {
        core::set_log_sink([](void *u, const core::Log_Message &m) { static_cast<Logs *>(u)->lines.push_back(m.text); }, this);
    }
    ~Logs() { core::set_log_sink(nullptr, nullptr); }
};

class Curve_File : public ::testing::Test {
protected:
    kio::Context fs;
    // Filled in SetUp and released by delete_keys_array in TearDown; arrays that a test declares
    // itself need the same call.
    curve::Key_Array keys;
    void SetUp() override {
        ASSERT_TRUE(kio::init(&fs, kts::context(), "fumoraxy-test", kio::Init_Flag::MEM));
        curve::add_key_to_array(&keys, 0, 0.25, false);
        curve::Key *mid = curve::add_key_to_array(&keys, 0.4, 0.9, false);
        // The middle key gets a Free handle type and a Linear right tangent, so a round trip that
        // kept just position and value would fail the checks on loaded[1].
        mid->handle_type = curve::Tangent_Handle_Type::Free;
        mid->tangents[1] = {curve::Tangent_Mode::Linear, 0.1, -0.2};
        curve::add_key_to_array(&keys, 1, 0.5, true);
    }
    void TearDown() override {
        curve::delete_keys_array(&keys);
        kio::fini(&fs);
    }
    // Reduces keys to plain position and value pairs, so two arrays compare by content. Handle
    // types and tangents are left out and need their own checks.
    static std::vector<std::array<f64, 2>> points(const curve::Key_Array &k) {
        std::vector<std::array<f64, 2>> out;
        for (const auto &key : k) out.push_back({key->position, key->value});
        return out;
    }
};

TEST_F(Curve_File, SaveAndLoadRoundTripIsByteIdenticalToTheKeyStream) {
    kse::Writer writer = kse::make_writer();
    // The expected bytes come straight from the key writer, so the checks below fail if encoding
    // or saving adds a header or trailer.
    curve::write_curve_keys(&writer, keys);
    const std::vector<u8> expected = writer.data;
    kse::destroy_writer(&writer);
    EXPECT_EQ(encode_curve_file(keys), expected);

    ASSERT_TRUE(save_curve_file(&fs, "mem://a.qwzcurve", keys));
    std::vector<u8> on_disk;
    ASSERT_TRUE(kio::read_entire_file(&fs, "mem://a.qwzcurve", &on_disk));
    EXPECT_EQ(on_disk, expected);

    curve::Key_Array loaded;
    // The target starts with one key of its own. Loading must replace it: appending would give
    // four points instead of three.
    curve::add_key_to_array(&loaded, 0.5, 0.5, false);
    ASSERT_EQ(load_curve_file(&fs, "mem://a.qwzcurve", &loaded), Curve_File_Error::None);
    EXPECT_EQ(points(loaded), points(keys));
    EXPECT_EQ(loaded[1]->handle_type, curve::Tangent_Handle_Type::Free);
    EXPECT_EQ(loaded[1]->tangents[1].mode, curve::Tangent_Mode::Linear);
    EXPECT_EQ(loaded[1]->tangents[1].delta_value, -0.2);
    // Encoding the loaded keys again compares whatever the format stores, including fields not
    // checked one by one above.
    EXPECT_EQ(encode_curve_file(loaded), expected);
    curve::delete_keys_array(&loaded);

    const std::vector<kio::File_Filter> filters = curve_file_filters();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].name, "Korvane Curve");
    EXPECT_EQ(filters[0].spec, std::vector<std::string>{"qwzcurve"});
}

TEST_F(Curve_File, FilesTheEditorCannotUseChangeNothing) {
    const std::vector<u8> good = encode_curve_file(keys);
    kse::Writer object = kse::make_writer();
    // An Object is put together by hand: the marker byte 17, one name with its value 0.5, then the
    // end marker 18. It is well formed, so the refusal is about its kind and not about damage.
    const u8 object_marker[] = {17};
    (void)kse::write_raw_bytes(&object, object_marker);
    kse::write(&object, kse::Value(std::string_view("value")));
    kse::write(&object, kse::Value(0.5));
    const u8 end_marker[] = {18};
    (void)kse::write_raw_bytes(&object, end_marker);
    curve::Key_Array none;
    // An array without keys still encodes to some bytes, which is why it is expected to give
    // No_Keys, while Empty stands for a file of zero bytes.
    const std::vector<u8> empty_array = encode_curve_file(none);
    struct Case {
        const char *name;
        std::vector<u8> bytes;
        Curve_File_Error error;
    };
    std::vector<Case> cases = {
        {"empty file", {}, Curve_File_Error::Empty},
        {"an Object", object.data, Curve_File_Error::Not_An_Array},
        {"an Array of no keys", empty_array, Curve_File_Error::No_Keys},
        {"a number", {0xFF, 0xFF}, Curve_File_Error::Not_An_Array},
    };
    // The table holds its own copy of the Object's bytes, so the writer can go before the cases
    // run.
    kse::destroy_writer(&object);
    // Every truncation of a good file past its Array marker is damaged.
    for (usize n = 1; n < good.size(); n++) cases.push_back({"truncated", {good.begin(), good.begin() + n}, Curve_File_Error::Damaged});

    // One target serves all the cases and is not refilled between them. A decode that cleared or
    // changed it before finding the error would show up at once.
    curve::Key_Array target;
    curve::add_key_to_array(&target, 0.3, 0.7, false);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.bytes.size()) + " bytes");
        EXPECT_EQ(decode_curve_file(c.bytes, &target), c.error);
        // Stops the test here if the key is gone, before target[0] is read.
        ASSERT_EQ(target.size(), 1u);
        EXPECT_EQ(target[0]->position, 0.3);
        EXPECT_EQ(target[0]->value, 0.7);
    }

    // Through the file system the refusal is logged with the path; a missing file too.
    Logs logs;
    // Index 1 is the Object row of the table, so moving the rows would change which error the load
    // below should give.
    ASSERT_TRUE(kio::write_entire_file(&fs, "mem://object.qwzcurve", std::span<const u8>(cases[1].bytes)));
    EXPECT_EQ(load_curve_file(&fs, "mem://object.qwzcurve", &target), Curve_File_Error::Not_An_Array);
    EXPECT_EQ(load_curve_file(&fs, "mem://missing.qwzcurve", &target), Curve_File_Error::Unreadable);
    // One line for each refused load. The sink was installed after the decode loop, so nothing
    // from that loop is counted, and the write just above must log nothing.
    ASSERT_EQ(logs.lines.size(), 2u);
    EXPECT_NE(logs.lines[0].find("mem://object.qwzcurve"), std::string::npos);
    EXPECT_NE(logs.lines[1].find("could not be read"), std::string::npos);
    EXPECT_EQ(target.size(), 1u);
    curve::delete_keys_array(&target);
}

TEST_F(Curve_File, AFailedSaveIsLoggedWithItsPath) {
    Logs logs;
    // This test creates none of the folders in the path, so the save has nowhere to put the file.
    EXPECT_FALSE(save_curve_file(&fs, "mem://no/such/folder/a.qwzcurve", keys));
    ASSERT_EQ(logs.lines.size(), 1u);
    EXPECT_NE(logs.lines[0].find("mem://no/such/folder/a.qwzcurve"), std::string::npos);
}

}  // namespace
