// The format registry: the order of the built-in rows, and the choice between content tests
// and names that the order decides.
#include "kam_test.h"

namespace {

using kam::Image_Format;
using kam::Status;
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

TEST_F(Registry, ContentTestsBeforeNames) {
    kam::Image *image = kam_test::make_image(Image_Format::RGBA_F16, 4, 4, kam_test::pattern(Image_Format::RGBA_F16, 4, 4));
    ASSERT_EQ(write_model(file("a.exr"), "EXR", image), Status::COMPLETED);
    ASSERT_EQ(write_model(file("a.kim"), "KIM", image), Status::COMPLETED);
    kam::image_free(image);
    kam::Image *srgba = kam_test::make_image(Image_Format::SRGBA, 4, 4, kam_test::pattern(Image_Format::SRGBA, 4, 4));
    ASSERT_EQ(write_model(file("a.png"), "PNG", srgba), Status::COMPLETED);
    kam::image_free(srgba);
    std::string fga = "2,1,1,\n-1,-1,-1,\n1,1,1,\n0,0,1,\n0,1,0,\n";
    ASSERT_TRUE(write_file("a.fga", {fga.begin(), fga.end()}));
    std::vector<u8> raw(64, 0x11);  // plausible as nothing
    ASSERT_TRUE(write_file("a.raw", raw));

    struct Case {
        const char *name;
        const char *handler;
        Status status;
        Image_Format format;  // of the first layer, for images read
    };
    const Case cases[] = {
        {"a.exr", "", Status::COMPLETED, Image_Format::RGBA_F16},
        {"a.kim", "", Status::COMPLETED, Image_Format::RGBA_F16},
        {"a.fga", "", Status::UNSUPPORTED, {}},
        {"a.raw", "", Status::UNSUPPORTED, {}},
        // An earlier row's test wins over the name.
        {"a.png", "KIM", Status::COMPLETED, Image_Format::SRGBA},
        {"a.exr", "TGA", Status::COMPLETED, Image_Format::RGBA_F16},
        {"a.kim", "RAW", Status::COMPLETED, Image_Format::RGBA_F16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with \"" + c.handler + "\"");
        void *model = nullptr;
        ASSERT_EQ(read_model(file(c.name), c.handler, 0, &model), c.status);
        if (c.status == Status::COMPLETED) {
            EXPECT_EQ(static_cast<kam::Image *>(model)->layers[0]->format, c.format);
        }
    }
}

}  // namespace
