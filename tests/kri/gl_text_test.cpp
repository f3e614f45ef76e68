/*
 * Checks the text handling around OpenGL: vendor, model and driver version taken from driver
 * strings, options read from a string map, and padded command names. The first four tests each
 * walk a table of inputs and expected results, so a further rule is tried by adding a row. They
 * call the parsers directly without making a context, and share no state, so their order does not
 * matter.
 */
#include "kri/kri_internal.h"

#include <gtest/gtest.h>

using namespace kri;

// Vendor names match as whole words only: "Intelligent Systems" merely begins with "Intel" and
// stays UNKNOWN, while the brackets in "(AMD)" count as word boundaries.
TEST(GL_Text, VendorIsAWordOfTheVendorText) {
    struct Case {
        std::string_view text;
        Device_Vendor vendor;
    };
    const Case cases[] = {
        {"NVIDIA Corporation", Device_Vendor::NVIDIA},
        {"nouveau", Device_Vendor::NVIDIA},
        {"ATI Technologies Inc.", Device_Vendor::AMD},
        {"Advanced Micro Devices, Inc.", Device_Vendor::UNKNOWN},
        {"Intel", Device_Vendor::INTEL},
        {"Intelligent Systems", Device_Vendor::UNKNOWN},
        {"Mesa", Device_Vendor::UNKNOWN},
        {"\xC9" "AMD", Device_Vendor::UNKNOWN},  // a Latin-1 letter touches it
        {"(AMD)", Device_Vendor::AMD},
    };
    for (const Case &c : cases) EXPECT_EQ(parse_vendor(c.text), c.vendor) << c.text;
}

// The expected names show what is cut: the vendor word, "(R)" and "(TM)", a "Laptop GPU" ending,
// and everything from a slash or a closed bracket on. Spelling is evened out too, so "RX580" gains
// a space and "Super" becomes "SUPER". A bracket that is never closed is left in the name.
TEST(GL_Text, ModelNamesAreNormalised) {
    struct Case {
        std::string_view renderer;
        Device_Vendor vendor;
        std::string_view model;
    };
    const Case cases[] = {
        {"NVIDIA GeForce RTX 3080 Laptop GPU/PCIe/SSE2", Device_Vendor::NVIDIA, "GeForce RTX 3080"},
        {"NVIDIA GeForce RTX 2070 Super/PCIe/SSE2", Device_Vendor::NVIDIA, "GeForce RTX 2070 SUPER"},
        {"AMD Radeon RX 6800 XT", Device_Vendor::AMD, "Radeon RX 6800 XT"},
        {"AMD Radeon RX580 Series", Device_Vendor::AMD, "Radeon RX 580"},
        {"AMD Radeon(TM) Graphics", Device_Vendor::AMD, "Radeon"},
        {"Intel(R) UHD Graphics 630", Device_Vendor::INTEL, "UHD Graphics 630"},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", Device_Vendor::INTEL, "UHD Graphics 620"},
        {"softpipe (software, 256 bits)", Device_Vendor::UNKNOWN, "softpipe"},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", Device_Vendor::UNKNOWN, "llvmpipe"},
        {"odd (unclosed", Device_Vendor::UNKNOWN, "odd (unclosed"},
    };
    for (const Case &c : cases) EXPECT_EQ(parse_model(c.vendor, c.renderer), c.model) << c.renderer;
}

TEST(GL_Text, DriverVersionsComeAfterTheFirstSpace) {
    struct Case {
        std::string_view version;
        bool found;
        std::vector<u64> digits;
    };
    // The OpenGL version before the first space is never the answer, so "4.6.0" alone finds
    // nothing. A number without a dot is passed over, as "12" is in "4.5 12 beta". At most four
    // parts are kept, so 31.0.101.4.2 loses its 2, and a part that does not start with a digit
    // counts as 0, so "7.x1" gives 7, 0.
    const Case cases[] = {
        {"4.6.0 NVIDIA 565.90", true, {565, 90}},
        {"4.6.0 Core Profile Context 24.1.1", true, {24, 1, 1}},
        {"4.6.0 - Build 31.0.101.4.2", true, {31, 0, 101, 4}},
        {"4.6 (Core Profile) Mesa 22.3.6", true, {22, 3, 6}},
        {"4.6.0", false, {}},
        {"4.6.0 NVIDIA", false, {}},
        {"4.5 12 beta", false, {}},
        {"4.5 x 7.x1", true, {7, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        Driver d;
        ASSERT_EQ(parse_driver(c.version, &d), c.found);
        if (!c.found) continue;
        // The length has to match before the loop, which would otherwise compare digits that the
        // parser did not report.
        ASSERT_EQ(d.length, i64(c.digits.size()));
        for (usize i = 0; i < c.digits.size(); ++i) EXPECT_EQ(d.digits[i], c.digits[i]) << i;
    }
}

TEST(GL_Text, OptionsTakeTheirDefaultsAndAreClamped) {
    struct Case {
        std::map<std::string, std::string> options;
        GL_Options expected;
    };
    // Text that is not a plain number, such as "abc", "-3" or "32 ", gives the default, while a
    // number out of range moves to the nearest bound: 100 samplers become 64, 0 vertex arrays
    // become 1, and 20 recorder buffers become 8. For the switches, a nonzero number such as 7
    // means true.
    const Case cases[] = {
        {{}, {true, true, 16, 16, 3, 3}},
        {{{"SAMPLER_CACHE_SIZE", "abc"}, {"VERTEX_ARRAY_CACHE_SIZE", "0"}}, {true, true, 16, 1, 3, 3}},
        {{{"SAMPLER_CACHE_SIZE", "0"}, {"REPLAYER_PBOS", "1"}, {"RECORDER_PBOS", "20"}}, {true, true, 16, 16, 2, 8}},
        {{{"SAMPLER_CACHE_SIZE", "100"}, {"VERTEX_ARRAY_CACHE_SIZE", "-3"}}, {true, true, 64, 16, 3, 3}},
        {{{"PARALLEL_SHADER_COMPILE", "0"}, {"USE_BINARY_PROGRAMS", "0"}, {"SAMPLER_CACHE_SIZE", "32 "}},
         {false, false, 16, 16, 3, 3}},
        {{{"PARALLEL_SHADER_COMPILE", "7"}, {"VERTEX_ARRAY_CACHE_SIZE", "64"}}, {true, true, 16, 64, 3, 3}},
    };
    for (const Case &c : cases) {
        GL_Options o = read_gl_options(c.options);
        EXPECT_EQ(o.parallel_compile, c.expected.parallel_compile);
        EXPECT_EQ(o.binary_programs, c.expected.binary_programs);
        EXPECT_EQ(o.sampler_cache, c.expected.sampler_cache);
        EXPECT_EQ(o.vertex_array_cache, c.expected.vertex_array_cache);
        EXPECT_EQ(o.replayer_pbos, c.expected.replayer_pbos);
        EXPECT_EQ(o.recorder_pbos, c.expected.recorder_pbos);
    }
}

TEST(GL_Text, PaddedNamesAreSeventeenWide) {
    // Going through every tag up to Count means that a new command with too long a name fails
    // here. "GENERATE MIPMAPS" has 16 characters and so gets a single space.
    for (u8 t = 0; t < u8(Command_Tag::Count); ++t) EXPECT_EQ(padded_command_name(Command_Tag(t)).size(), 17u);
    EXPECT_EQ(padded_command_name(Command_Tag::Generate_Mipmaps), "GENERATE MIPMAPS ");
}
