// The format registry: the order of the built-in rows, and the choice between content tests
// and names that the order decides.
#include "kam_test.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

using kam::Image_Format;
using kam::Status;
using kam_test::u16;
using kam_test::u64;
using kam_test::u8;

class Registry : public kam_test::Kam_Test {};

std::string names_of(const auto &rows) {
    std::string out;
    for (const auto &row : rows) out += row.name + " ";
    return out;
}

TEST_F(Registry, RowsInTheirOrder) {
    // The reader order is the order of the content tests.
    EXPECT_EQ(names_of(ctx.readers), "PNG JPG HDR BMP EXR KIM FGA RAW TGA VDB ABC FBX OBJ ");
    EXPECT_EQ(names_of(ctx.writers), "PNG JPG HDR BMP EXR KIM RAW TGA VDB FBX OBJ ");
    EXPECT_EQ(names_of(kam::builtin_readers()), names_of(ctx.readers));
    EXPECT_EQ(names_of(kam::builtin_writers()), names_of(ctx.writers));
    // Formats that say nothing about themselves have no content test.
    for (const kam::Reader &r : ctx.readers) {
        bool by_name_only = r.name == "FGA" || r.name == "RAW" || r.name == "OBJ";
        EXPECT_EQ(r.test == nullptr, by_name_only) << r.name;
        EXPECT_NE(r.read, nullptr) << r.name;
        EXPECT_NE(r.free, nullptr) << r.name;
    }
}

// A named reader reads the file with no other reader's test run first, whatever the bytes
// look like (a file shorter than an earlier row's test reads reaches it too); without a name
// the content tests choose in their order.
TEST_F(Registry, NamesBeforeContentTests) {
    kam::Image *image = kam_test::make_image(Image_Format::RGBA_F16, 4, 4, kam_test::pattern(Image_Format::RGBA_F16, 4, 4));
    ASSERT_EQ(write_model(file("a.exr"), "EXR", image), Status::COMPLETED);
    ASSERT_EQ(write_model(file("a.kim"), "KIM", image), Status::COMPLETED);
    kam::image_free(image);
    kam::Image *srgba = kam_test::make_image(Image_Format::SRGBA, 4, 4, kam_test::pattern(Image_Format::SRGBA, 4, 4));
    ASSERT_EQ(write_model(file("a.png"), "PNG", srgba), Status::COMPLETED);
    kam::image_free(srgba);
    std::string fga = "2,1,1,\n-1,-1,-1,\n1,1,1,\n0,0,1,\n0,1,0,\n";
    ASSERT_TRUE(write_file("a.fga", {fga.begin(), fga.end()}));
    std::string small_fga = "2,1,1\n0,0,0\n1,1,1\n1,0,0\n0,1,0\n";  // under 32 bytes
    ASSERT_LT(small_fga.size(), 32u);
    ASSERT_TRUE(write_file("small.fga", {small_fga.begin(), small_fga.end()}));
    ASSERT_TRUE(write_file("empty.fga", {}));
    std::vector<u8> raw(64, 0x11);  // plausible as nothing
    ASSERT_TRUE(write_file("a.raw", raw));
    ASSERT_TRUE(write_file("rgb.raw", {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const u64 rgb_3x1 = kam::raw_options_to_flags({3, 1, u16(Image_Format::RGB_UNORM8), 0});

    struct Case {
        const char *name;
        const char *handler;
        u64 flags;
        Status status;
        const char *model;  // what was read: an image's first layer format, or "field WxHxD"
    };
    const Case cases[] = {
        {"a.exr", "", 0, Status::COMPLETED, "RGBA_F16"},
        {"a.kim", "", 0, Status::COMPLETED, "RGBA_F16"},
        {"a.png", "", 0, Status::COMPLETED, "SRGBA"},
        {"a.fga", "", 0, Status::UNSUPPORTED, ""},
        {"a.raw", "", 0, Status::UNSUPPORTED, ""},
        {"a.fga", "FGA", 0, Status::COMPLETED, "field 2x1x1"},
        {"small.fga", "FGA", 0, Status::COMPLETED, "field 2x1x1"},
        {"empty.fga", "FGA", 0, Status::COMPLETED, "field 0x0x0"},
        {"rgb.raw", "RAW", rgb_3x1, Status::COMPLETED, "RGB_UNORM8"},
        // The named reader gets the file even where an earlier row's test would accept it.
        {"a.png", "KIM", 0, Status::MALFORMED, ""},
        {"a.exr", "TGA", 0, Status::MALFORMED, ""},
        {"a.kim", "RAW", 0, Status::MALFORMED, ""},
        {"a.png", "JPG", 0, Status::COMPLETED, "SRGBA"},  // one decoder serves every stb row
        // A name no reader has leaves the choice to the tests.
        {"a.exr", "NOPE", 0, Status::COMPLETED, "RGBA_F16"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with \"" + c.handler + "\"");
        void *model = nullptr;
        ASSERT_EQ(read_model(file(c.name), c.handler, c.flags, &model), c.status);
        if (c.status != Status::COMPLETED) continue;
        std::string got;
        if (std::string_view(c.handler) == "FGA") {
            const auto *f = static_cast<const kam::Vector_Field *>(model);
            got = "field " + std::to_string(f->resolution[0]) + "x" + std::to_string(f->resolution[1]) + "x" +
                  std::to_string(f->resolution[2]);
            if (f->resolution[0] != 0) {
                ASSERT_EQ(f->data.size(), 8u);
                EXPECT_EQ(f->data[3], 1.0f);  // each vector read gets its fourth value
            }
        } else {
            const kam::Image_Layer *layer = static_cast<kam::Image *>(model)->layers[0];
            got = std::string(kam::image_format_info(layer->format).name);
            if (c.flags == rgb_3x1) {
                EXPECT_EQ(std::vector<u8>(layer->pixels.begin(), layer->pixels.end()),
                          std::vector<u8>({1, 2, 3, 4, 5, 6, 7, 8, 9}));
            }
        }
        EXPECT_EQ(got, c.model);
    }
}

// A failed read logs one error naming the format, the file and why, through the log alone:
// nothing of it reaches the standard error (OpenEXR's own handler writes there).
TEST_F(Registry, FailedReadsLogOneReason) {
    kam::Image *image = kam_test::make_image(Image_Format::SRGB, 8, 8, kam_test::pattern(Image_Format::SRGB, 8, 8));
    kam::Image *halves = kam_test::make_image(Image_Format::RGBA_F16, 8, 8, {});
    ASSERT_EQ(write_model(file("whole.jpg"), "JPG", image), Status::COMPLETED);
    ASSERT_EQ(write_model(file("whole.exr"), "EXR", halves), Status::COMPLETED);
    kam::image_free(image);
    kam::image_free(halves);
    std::vector<u8> jpg = read_file("whole.jpg"), exr = read_file("whole.exr");
    auto text = [](std::string_view t) { return std::vector<u8>(t.begin(), t.end()); };
    struct Case {
        const char *name;
        std::vector<u8> bytes;
        const char *handler;
        u64 flags;
        const char *format;
    };
    const Case cases[] = {
        {"cut.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'}, "", 0, "PNG"},
        {"cut.jpg", {jpg.begin(), jpg.begin() + 120}, "", 0, "JPG"},
        {"cut.bmp", text("BM\x40\0\0\0\0\0\0\0\x36\0\0\0"), "BMP", 0, "BMP"},
        {"bad.hdr", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 0 +X 4\n"), "", 0, "HDR"},
        {"bad.tga", std::vector<u8>(10, 0xEE), "TGA", 0, "TGA"},
        {"cut.exr", {exr.begin(), exr.begin() + std::ptrdiff_t(exr.size() / 2)}, "", 0, "EXR"},
        {"bad.kim", std::vector<u8>(40, 7), "KIM", 0, "KIM"},
        {"bad.fga", text("2,1,1\n0,0,0\n1,x,1\n"), "FGA", 0, "FGA"},
        {"bad.obj", text("v 0 0 0\nv 1 0 0\nf 1 2 7\n"), "OBJ", 0, "OBJ"},
        {"cut.vdb", {0x20, 0x42, 0x44, 0x56, 0, 0, 0, 0, 222, 0}, "VDB", 0, "VDB"},
        {"short.raw", {1, 2, 3}, "RAW", kam::raw_options_to_flags({2, 2, u16(Image_Format::R_UNORM8), 0}), "RAW"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_file(c.name, c.bytes));
        kam_test::Log_Capture log;
        // The standard error goes to a file while the read runs.
        std::fflush(stderr);
        const int saved = dup(2);
        const std::string err = file(std::string(c.name) + ".stderr");
        const int to = open(err.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ASSERT_GE(to, 0);
        dup2(to, 2);
        const Status status = read_model(file(c.name), c.handler, c.flags);
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        close(to);
        EXPECT_EQ(status, Status::MALFORMED);
        EXPECT_EQ(kam_test::read_native(err), std::vector<u8>{});
        std::vector<std::string> errors;
        for (const core::Log_Message &m : log.messages) {
            if (m.level >= core::Log_Level::Error) errors.push_back(m.text);
        }
        ASSERT_EQ(errors.size(), 1u);
        const std::string head = std::string("Could not read the ") + c.format + " file " + file(c.name) + ": ";
        EXPECT_TRUE(errors[0].starts_with(head)) << errors[0];
        EXPECT_GT(errors[0].size(), head.size()) << "no reason";
    }
}

}  // namespace
