// The format registry: each read gets the kind it asks for, and the choice between names and
// the content tests, which run in the rows' order.
#include "kam_test.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

using kam::Image_Format;
using kam::Model_Kind;
using kam::Status;
using kam_test::u16;
using kam_test::u64;
using kam_test::u8;

class Registry : public kam_test::Kam_Test {
protected:
    // A 4 x 4 pattern of the format, written under each (file name, writer).
    void write_patterns(Image_Format format, std::initializer_list<std::pair<const char *, const char *>> files) {
        kam::Image *image = kam_test::make_image(format, 4, 4, kam_test::pattern(format, 4, 4));
        for (const auto &[name, writer] : files) EXPECT_EQ(write_model(file(name), writer, image), Status::COMPLETED) << name;
        kam::image_free(image);
    }
};

std::vector<u8> native_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A read gets a model of the kind it asks for or none: a file that holds another kind is
// refused with words saying what it holds (the caller casts the model to the kind it asked for,
// so an image handed to a scene reader's caller would be read as a scene).
TEST_F(Registry, EachReadGetsTheKindItWantsOrWordsWhy) {
    write_patterns(Image_Format::SRGBA, {{"a.png", "PNG"}, {"a.jpg", "JPG"}});
    write_patterns(Image_Format::RGBA_F16, {{"a.exr", "EXR"}});
    kam::Volume *volume = kam::volume_new(1, 0, "1.0.0");
    ASSERT_NE(kam::volume_add_grid(volume, "density", kam::Voxel_Type::F32, kam::grid_class_fog_volume, {8, 8, 8},
                                   kam::grid_transform_identity),
              nullptr);
    std::vector<u8> vdb;
    ASSERT_EQ(kam::vdb_write_bytes(*volume, &vdb), kam::Vdb_Error::None);
    kam::volume_free(volume);
    // Names say nothing: a volume named as an image, an image named as a scene.
    ASSERT_TRUE(write_file("volume.png", vdb));
    ASSERT_TRUE(write_file("image.fbx", read_file("a.png")));
    ASSERT_TRUE(write_file("image.abc", read_file("a.exr")));
    ASSERT_TRUE(write_file("scene.abc", native_bytes(std::string(KAM_TEST_DATA_DIR) + "/abc/meshes_static.abc")));
    ASSERT_TRUE(write_file("scene.fbx", native_bytes(std::string(FBX_FIXTURE_DIR) + "/uv_colors.fbx")));
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    ASSERT_TRUE(write_file("a.obj", {obj.begin(), obj.end()}));
    const std::string fga = "1,1,1,\n-1,-1,-1,\n1,1,1,\n0,0,1,\n";
    ASSERT_TRUE(write_file("a.fga", {fga.begin(), fga.end()}));
    ASSERT_TRUE(write_file("noise", std::vector<u8>(64, 0xEE)));

    struct Case {
        const char *name;
        Model_Kind want;
        const char *handler;
        Status status;
        const char *reason;  // the failure's reason; empty: none
    };
    const Case cases[] = {
        {"a.png", Model_Kind::IMAGE, "", Status::COMPLETED, ""},
        {"a.jpg", Model_Kind::IMAGE, "", Status::COMPLETED, ""},
        {"a.exr", Model_Kind::IMAGE, "", Status::COMPLETED, ""},
        {"volume.png", Model_Kind::VOLUME, "", Status::COMPLETED, ""},
        {"scene.abc", Model_Kind::SCENE, "", Status::COMPLETED, ""},
        {"scene.fbx", Model_Kind::SCENE, "", Status::COMPLETED, ""},
        {"a.obj", Model_Kind::SCENE, "OBJ", Status::COMPLETED, ""},
        {"a.obj", Model_Kind::SCENE, "", Status::UNSUPPORTED,
         "its format is none of those read as a scene (ABC, FBX, OBJ)"},  // OBJ has no content test
        {"a.fga", Model_Kind::VECTOR_FIELD, "FGA", Status::COMPLETED, ""},
        // Chosen by content, of another kind.
        {"a.png", Model_Kind::SCENE, "", Status::WRONG_KIND, "it holds an image (PNG), not a scene"},
        {"image.fbx", Model_Kind::SCENE, "", Status::WRONG_KIND, "it holds an image (PNG), not a scene"},
        {"a.jpg", Model_Kind::SCENE, "", Status::WRONG_KIND, "it holds an image (JPG), not a scene"},
        {"image.abc", Model_Kind::SCENE, "", Status::WRONG_KIND, "it holds an image (EXR), not a scene"},
        {"a.exr", Model_Kind::VOLUME, "", Status::WRONG_KIND, "it holds an image (EXR), not a volume"},
        {"volume.png", Model_Kind::IMAGE, "", Status::WRONG_KIND, "it holds a volume (VDB), not an image"},
        {"volume.png", Model_Kind::SCENE, "", Status::WRONG_KIND, "it holds a volume (VDB), not a scene"},
        {"scene.abc", Model_Kind::IMAGE, "", Status::WRONG_KIND, "it holds a scene (ABC), not an image"},
        {"scene.fbx", Model_Kind::VOLUME, "", Status::WRONG_KIND, "it holds a scene (FBX), not a volume"},
        // A named reader of another kind is refused before it reads.
        {"a.obj", Model_Kind::IMAGE, "OBJ", Status::WRONG_KIND, "the OBJ reader makes a scene, not an image"},
        {"a.fga", Model_Kind::SCENE, "FGA", Status::WRONG_KIND, "the FGA reader makes a vector field, not a scene"},
        {"a.png", Model_Kind::IMAGE, "VDB", Status::WRONG_KIND, "the VDB reader makes a volume, not an image"},
        // A named reader of the kind gets the bytes whatever they hold, and when it fails the
        // content tests say what they are; a file no test accepts is unsupported, and the
        // formats of the kind are named.
        {"a.png", Model_Kind::VOLUME, "VDB", Status::MALFORMED, "it holds an image (PNG), not a volume"},
        {"noise", Model_Kind::SCENE, "", Status::UNSUPPORTED, "its format is none of those read as a scene (ABC, FBX, OBJ)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as " + std::string(kam::model_kind_name(c.want)) + " with \"" +
                     c.handler + "\"");
        kam_test::Log_Capture log;
        void *model = nullptr;
        ASSERT_EQ(read_model(file(c.name), c.want, c.handler, 0, &model), c.status);
        EXPECT_EQ(kam::resource_failure_reason(last_read), c.reason);
        if (*c.reason) {
            const std::string sentence = "Could not read " + file(c.name) + ": " + c.reason;
            EXPECT_EQ(kam::resource_failure(last_read), sentence);
            EXPECT_TRUE(log.has(sentence));
        }
        if (c.status != Status::COMPLETED) {
            EXPECT_EQ(model, nullptr);
            continue;
        }
        ASSERT_NE(model, nullptr);
        // The model is of the kind asked for, through that kind's accessor.
        switch (c.want) {
        case Model_Kind::IMAGE: EXPECT_EQ(kam::resource_image(last_read)->layers.size(), 1u); break;
        case Model_Kind::VOLUME: EXPECT_EQ(kam::resource_volume(last_read)->grids.size(), 1u); break;
        case Model_Kind::SCENE: EXPECT_GE(kam::resource_scene(last_read)->models.count, 1u); break;
        case Model_Kind::VECTOR_FIELD: EXPECT_EQ(kam::resource_vector_field(last_read)->resolution[0], 1); break;
        case Model_Kind::NONE: ADD_FAILURE() << "no read takes no kind"; break;
        }
        EXPECT_EQ(model, kam::resource_wait(last_read));
    }
}

// The zero of the kinds is none: a reader registered without a kind (which once claimed images),
// a read that takes none, and a model taken through another kind's accessor are programmer's
// mistakes that end the program, not a model handed over as the wrong type.
TEST_F(Registry, NoKindIsAMistakeNotAnImage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the task pool's workers are running
    EXPECT_EQ(kam::model_kind_name(Model_Kind{}), "no model");
    EXPECT_DEATH(kam::register_reader_unlocked(&ctx, {"NEW", {}, nullptr, kam::image_read_png, kam::image_destroy}),
                 "a reader registered without the kind of model it makes");
    EXPECT_DEATH((void)kam::read_file(&ctx, file("a.png"), Model_Kind{}, "", 0), "a read that takes no kind of model");
    write_patterns(Image_Format::SRGBA, {{"a.png", "PNG"}});
    ASSERT_EQ(read_model(file("a.png"), Model_Kind::IMAGE, "", 0), Status::COMPLETED);
    EXPECT_NE(kam::resource_image(last_read), nullptr);
    EXPECT_DEATH((void)kam::resource_scene(last_read), "a resource read as another kind of model");
    EXPECT_EQ(kam::resource_scene(nullptr), nullptr);
}

// A named reader reads the file with no other reader's test run first, whatever the bytes
// look like (a file shorter than an earlier row's test reads reaches it too); without a name
// the content tests choose in their order.
TEST_F(Registry, NamesBeforeContentTests) {
    write_patterns(Image_Format::RGBA_F16, {{"a.exr", "EXR"}, {"a.kim", "KIM"}});
    write_patterns(Image_Format::SRGBA, {{"a.png", "PNG"}});
    std::string fga = "2,1,1,\n-1,-1,-1,\n1,1,1,\n0,0,1,\n0,1,0,\n";
    ASSERT_TRUE(write_file("a.fga", {fga.begin(), fga.end()}));
    std::string small_fga = "2,1,1\n0,0,0\n1,1,1\n1,0,0\n0,1,0\n";  // under 32 bytes
    ASSERT_LT(small_fga.size(), 32u);
    ASSERT_TRUE(write_file("small.fga", {small_fga.begin(), small_fga.end()}));
    ASSERT_TRUE(write_file("empty.fga", {}));
    std::vector<u8> raw(64, 0x11);  // plausible as nothing
    ASSERT_TRUE(write_file("a.raw", raw));
    ASSERT_TRUE(write_file("rgb.raw", {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // A 1 x 1 true-colour TGA of 21 bytes: no signature, and shorter than the KIM test reads.
    ASSERT_TRUE(write_file("tiny.tga", {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 10, 20, 30}));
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
        // The rows' order: TGA's test comes after KIM's, which reads 32 bytes; a shorter file
        // fails the stream there, which ends the search, so a tiny TGA is read only by name.
        {"tiny.tga", "", 0, Status::UNSUPPORTED, ""},
        {"tiny.tga", "TGA", 0, Status::COMPLETED, "SRGB"},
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
        const Model_Kind want = std::string_view(c.handler) == "FGA" ? Model_Kind::VECTOR_FIELD : Model_Kind::IMAGE;
        ASSERT_EQ(read_model(file(c.name), want, c.handler, c.flags, &model), c.status);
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
        Model_Kind want = Model_Kind::IMAGE;
    };
    const Case cases[] = {
        {"cut.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'}, "", 0, "PNG"},
        {"cut.jpg", {jpg.begin(), jpg.begin() + 120}, "", 0, "JPG"},
        {"cut.bmp", text("BM\x40\0\0\0\0\0\0\0\x36\0\0\0"), "BMP", 0, "BMP"},
        {"bad.hdr", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 0 +X 4\n"), "", 0, "HDR"},
        {"bad.tga", std::vector<u8>(10, 0xEE), "TGA", 0, "TGA"},
        {"cut.exr", {exr.begin(), exr.begin() + std::ptrdiff_t(exr.size() / 2)}, "", 0, "EXR"},
        {"bad.kim", std::vector<u8>(40, 7), "KIM", 0, "KIM"},
        {"bad.fga", text("2,1,1\n0,0,0\n1,x,1\n"), "FGA", 0, "FGA", Model_Kind::VECTOR_FIELD},
        {"bad.obj", text("v 0 0 0\nv 1 0 0\nf 1 2 7\n"), "OBJ", 0, "OBJ", Model_Kind::SCENE},
        {"cut.vdb", {0x20, 0x42, 0x44, 0x56, 0, 0, 0, 0, 222, 0}, "VDB", 0, "VDB", Model_Kind::VOLUME},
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
        const Status status = read_model(file(c.name), c.want, c.handler, c.flags);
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
