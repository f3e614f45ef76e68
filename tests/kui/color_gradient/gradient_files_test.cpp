// Gradient files and images: the worked records and texts, a file round trip that keeps key
// order, files that are refused leave the gradient as it was, and the PNG read back.
#include "core/log.h"
#include "kam/image.h"
#include "kts/kts.h"
#include "kui/color_gradient/kui_color_gradient.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace kui_color_gradient;
using color_gradient::Color_Gradient;
using color_gradient::Color_Space;

struct Logs {
    std::vector<std::string> lines;
    Logs() {
        core::set_log_sink([](void *u, const core::Log_Message &m) { static_cast<Logs *>(u)->lines.push_back(m.text); }, this);
    }
    // Without this, the next message logged would be written into a destroyed object.
    ~Logs() { core::set_log_sink(nullptr, nullptr); }
};

Color_Gradient black_to_white() { return {Color_Space::sRGB, {{{0, 0, 0, 1}, 0}, {{1, 1, 1, 1}, 1}}}; }

// The kts context is started once for the whole suite, the other two for each test. kam is given
// the address of fs, so kio is initialised first and shut down last.
class Gradient_Files : public ::testing::Test {
protected:
    kio::Context fs;
    kam::Context assets;
    static void SetUpTestSuite() { ASSERT_TRUE(kts::init(2)); }
    static void TearDownTestSuite() { kts::fini(); }
    void SetUp() override {
        ASSERT_TRUE(kio::init(&fs, kts::context(), "fumoraxy-test", kio::Init_Flag::MEM));
        ASSERT_TRUE(kam::init(&assets, kts::context(), &fs));
    }
    void TearDown() override {
        kam::fini(&assets);
        kio::fini(&fs);
    }
    // Uses EXPECT because gtest's ASSERT macros return without a value and so cannot be used here.
    // A failed read is reported and the comparison goes on with whatever was read.
    std::string read_text(std::string_view path) {
        std::vector<u8> bytes;
        EXPECT_TRUE(kio::read_entire_file(&fs, path, &bytes));
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(Gradient_Files, WorkedTextsAndARoundTripKeepingKeyOrder) {
    struct Case {
        const char *name;
        Color_Gradient gradient;
        const char *text;
    };
    // Zero, one and two keys take 4, 14 and 24 bytes before encoding: a header of 4 bytes, then 10
    // for each key, which is five binary16 numbers for the position and four channels.
    const Case cases[] = {
        {"black to white", black_to_white(), "AAACAAAAAAAAAAAAADwAPAA8ADwAPAA8"},
        {"one OKLab red", {Color_Space::OKLab, {{{1, 0, 0, 1}, 0.25}}}, "BAABAAA0ADwAAAAAADw="},
        {"no keys", {Color_Space::sRGB, {}}, "AAAAAA=="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(save_gradient_file(&fs, "mem://g.fumocg", c.gradient));
        EXPECT_EQ(read_text("mem://g.fumocg"), c.text);  // the text and nothing else
        // The target starts with two keys and another colour space, so a load that appended keys
        // or kept the old space would fail below.
        Color_Gradient back = black_to_white();
        back.color_space = Color_Space::HSV;
        ASSERT_EQ(load_gradient_file(&fs, "mem://g.fumocg", &back), Gradient_File_Error::None);
        EXPECT_EQ(back.color_space, c.gradient.color_space);
        ASSERT_EQ(back.keys.size(), c.gradient.keys.size());
        for (usize i = 0; i < back.keys.size(); i++) {
            // Exact equality holds because 0, 0.25 and 1 have exact binary16 forms.
            EXPECT_EQ(back.keys[i].position, c.gradient.keys[i].position);
            EXPECT_EQ(back.keys[i].color, c.gradient.keys[i].color);
        }
    }
    // Out of position order stays out of order; 0.3 comes back at binary16 precision.
    Color_Gradient shuffled{Color_Space::RGB, {{{0.5, 0.5, 0.5, 1}, 0.9}, {{1, 0, 0, 1}, 0.3}, {{0, 1, 0, 1}, 0.5}}};
    ASSERT_TRUE(save_gradient_file(&fs, "mem://s.fumocg", shuffled));
    Color_Gradient back;
    ASSERT_EQ(load_gradient_file(&fs, "mem://s.fumocg", &back), Gradient_File_Error::None);
    ASSERT_EQ(back.keys.size(), 3u);
    // Between 0.5 and 1 binary16 steps by 1/2048, so 0.9 becomes 1843/2048. Between 0.25 and 0.5
    // the step is 1/4096, so 0.3 becomes 1229/4096.
    EXPECT_EQ(back.keys[0].position, 0.89990234375);
    EXPECT_EQ(back.keys[1].position, 0.300048828125);
    EXPECT_EQ(back.keys[2].position, 0.5);
    const std::vector<kio::File_Filter> filters = gradient_file_filters();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].name, "Fumoraxy Color Gradient");
    EXPECT_EQ(filters[0].spec, std::vector<std::string>{"fumocg"});
}

TEST_F(Gradient_Files, BadFilesGiveAClearErrorAndChangeNothing) {
    struct Case {
        const char *text;
        Gradient_File_Error error;
    };
    // Each row breaks one rule. The text must be complete base64 with nothing after it, not even a
    // newline, then the header must be whole, the colour space known and the announced keys all
    // present.
    const Case cases[] = {
        {"", Gradient_File_Error::Record_Too_Short},
        {"not base64!", Gradient_File_Error::Invalid_Text},
        {"AAACAAAAAAAAAAAAADwAPAA8ADwAPAA", Gradient_File_Error::Invalid_Text},  // cut inside a quantum
        {"AAACAAAAAAAAAAAAADwAPAA8", Gradient_File_Error::Missing_Keys},        // 18 of 24 bytes
        {"AAAC", Gradient_File_Error::Record_Too_Short},                       // 3 bytes
        {"BQABAAA0ADwAAAAAADw=", Gradient_File_Error::Unknown_Color_Space},    // colour space 5
        {"AAACAAAAAAAAAAAAADwAPAA8ADwAPAA8\n", Gradient_File_Error::Invalid_Text},
    };
    Logs logs;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A decoder that wrote the colour space or cleared the keys before finding the error would
        // be caught by the checks below.
        Color_Gradient g{Color_Space::HSV, {{{0.1, 0.2, 0.3, 0.4}, 0.7}}};
        EXPECT_EQ(decode_gradient_text(c.text, &g), c.error);
        EXPECT_EQ(g.color_space, Color_Space::HSV);
        ASSERT_EQ(g.keys.size(), 1u);
        EXPECT_EQ(g.keys[0].position, 0.7);
    }
    EXPECT_FALSE(gradient_file_error_message(Gradient_File_Error::Missing_Keys).empty());
    Color_Gradient g = black_to_white();
    EXPECT_EQ(load_gradient_file(&fs, "mem://missing.fumocg", &g), Gradient_File_Error::Unreadable);
    EXPECT_EQ(g.keys.size(), 2u);
    // One line in total shows that the failed decodes above logged nothing; the message comes from
    // loading the missing file.
    ASSERT_EQ(logs.lines.size(), 1u);
    EXPECT_NE(logs.lines[0].find("mem://missing.fumocg"), std::string::npos);
    EXPECT_FALSE(save_gradient_file(&fs, "mem://no/folder/g.fumocg", g));
    ASSERT_EQ(logs.lines.size(), 2u);
    EXPECT_NE(logs.lines[1].find("mem://no/folder/g.fumocg"), std::string::npos);
}

TEST(Gradient_Image, ChannelBytesKeepTheLowEightBitsOfTheTruncatedValue) {
    // The value is scaled by 255 and truncated, and its low byte is kept, so values slightly out
    // of range wrap: 2 gives 510, hence 254, and -1 gives -255, hence 1. Huge values end as they
    // would after saturating to a signed integer, whose maximum has a low byte of 255 and whose
    // minimum has 0. NaN gives 0.
    const std::pair<f64, u8> cases[] = {{0, 0},      {1, 255},   {0.5, 127}, {0.999, 254}, {-0.002, 0},
                                        {2, 254},    {-1, 1},    {NAN, 0},   {1e300, 255}, {-1e300, 0},
                                        {INFINITY, 255}};
    for (auto [v, b] : cases) EXPECT_EQ(gradient_channel_byte(v), b) << v;
}

TEST_F(Gradient_Files, ImageIsA512By16PngOfTheGradient) {
    const std::vector<u8> pixels = gradient_image_pixels(black_to_white());
    ASSERT_EQ(pixels.size(), 512u * 16 * 4);
    for (usize y = 0; y < 16; y++) {
        const u8 *row = &pixels[y * 512 * 4];
        EXPECT_EQ((std::array<u8, 4>{row[0], row[1], row[2], row[3]}), (std::array<u8, 4>{0, 0, 0, 255})) << y;
        // The last column must sample position 1 itself. At 511/512 a straight blend would give
        // 254.5, truncated to 254 instead of 255.
        const u8 *last = row + 511 * 4;
        EXPECT_EQ((std::array<u8, 4>{last[0], last[1], last[2], last[3]}), (std::array<u8, 4>{255, 255, 255, 255})) << y;
    }
    ASSERT_TRUE(save_gradient_image(&assets, "mem://g.png", black_to_white()));
    kam::Resource *r = kam::read_file(&assets, "mem://g.png", kam::Model_Kind::IMAGE, "", 0);
    auto *image = kam::resource_image(r);
    // Also catches a failed read, before the layers are looked at.
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->layers.size(), 1u);
    const kam::Image_Layer *layer = image->layers[0];
    EXPECT_EQ(layer->width, 512u);
    EXPECT_EQ(layer->height, 16u);
    ASSERT_EQ(layer->pixels.size(), pixels.size());
    // PNG is lossless, so the decoded bytes must equal the generated ones exactly.
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), layer->pixels.begin()));
    // Comes after the last use of the image and its layer, which were both obtained through this
    // resource.
    kam::dispose(r);

    // Capturing starts only here, so the lines come from the failing save. There may be several,
    // and the last one must name the path.
    Logs logs;
    EXPECT_FALSE(save_gradient_image(&assets, "mem://no/folder/g.png", black_to_white()));
    ASSERT_FALSE(logs.lines.empty());
    EXPECT_NE(logs.lines.back().find("mem://no/folder/g.png"), std::string::npos);
}

}  // namespace
