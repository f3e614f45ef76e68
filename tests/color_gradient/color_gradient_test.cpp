// Gradient evaluation in each colour space, sampling, key lists and orders, the hash, the
// serialised object and the compact record with its base64 text.
#include "color_gradient/color_gradient.h"

#include "core/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace color_gradient;
using core::f64;
using core::u8;
using core::usize;
using Space = Color_Space;

// Compares unequal to everything, itself included, so a result that may hold it has to be checked
// with std::isnan or by its bits, not with EXPECT_EQ.
constexpr f64 nan = std::numeric_limits<f64>::quiet_NaN();
constexpr Color black{0, 0, 0, 1}, white{1, 1, 1, 1}, red{1, 0, 0, 1}, blue{0, 0, 1, 1};

// Keys stay in the order given; several tests depend on passing them out of position order.
Color_Gradient gradient(Space space, std::vector<Key> keys) { return {space, std::move(keys)}; }

void expect_color(const Color &got, const Color &want, f64 tolerance = 1e-12) {
    // Alpha is held to the same tolerance as the colour components. A NaN in the result fails the
    // check, since its difference from the wanted value is not within any tolerance.
    for (usize i = 0; i < 4; i++) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

TEST(Color_Gradient, ColourAtAPositionInEachSpace) {
    struct Case {
        const char *what;
        Color_Gradient g;
        f64 x;
        Color want;
        f64 tolerance = 1e-12;
    };
    // The RGB space blends linear values and encodes the result with the power 1/2.2. Black and
    // white are 0 and 1 in both forms, so halfway is linear 0.5, which encodes to about 0.73,
    // where the sRGB space blends the stored values and gives a plain 0.5.
    const f64 encoded_half = std::pow(0.5, 1 / 2.2);     // 0.7297
    // For a grey, Oklab lightness is the cube root of the linear value, so the halfway lightness
    // 0.5 stands for 0.5 * 0.5 * 0.5 = 0.125, which encodes to about 0.389.
    const f64 oklab_grey = std::pow(0.125, 1 / 2.2);     // L = 0.5 is linear 0.125
    // Hue is a circle of length 1. From red (0) to blue (2/3) the short way runs backwards over
    // 1/3, so halfway is 5/6, magenta, from either end. Grey has no hue of its own and takes that
    // of red: saturation 0.5 and value 0.75 give a largest component of 0.75 and a smallest of
    // 0.375. The colour space matters only between two keys, which is why a value outside the
    // enumeration still returns the first key before the keys but transparent black between them.
    // A position exactly on a key takes that key in Constant.
    const Case cases[] = {
        {"sRGB halfway", gradient(Space::sRGB, {{black, 0}, {white, 1}}), 0.5, {0.5, 0.5, 0.5, 1}},
        {"sRGB quarter", gradient(Space::sRGB, {{black, 0}, {white, 1}}), 0.25, {0.25, 0.25, 0.25, 1}},
        {"RGB halfway", gradient(Space::RGB, {{black, 0}, {white, 1}}), 0.5, {encoded_half, encoded_half, encoded_half, 1}},
        {"HSV red to blue goes through magenta", gradient(Space::HSV, {{red, 0}, {blue, 1}}), 0.5, {1, 0, 1, 1}},
        {"HSV blue to red too", gradient(Space::HSV, {{blue, 0}, {red, 1}}), 0.5, {1, 0, 1, 1}},
        {"HSV alpha is linear", gradient(Space::HSV, {{{1, 0, 0, 0}, 0}, {{1, 0, 0, 1}, 1}}), 0.25, {1, 0, 0, 0.25}},
        {"OKLab grey", gradient(Space::OKLab, {{black, 0}, {white, 1}}), 0.5, {oklab_grey, oklab_grey, oklab_grey, 1}, 1e-4},
        {"OKLab ends", gradient(Space::OKLab, {{black, 0}, {white, 1}}), 1, white},
        {"Constant: the key before", gradient(Space::Constant, {{black, 0}, {white, 1}}), 0.9, black},
        {"Constant on a middle key", gradient(Space::Constant, {{black, 0}, {red, 0.5}, {white, 1}}), 0.5, red},
        {"outside the enumeration, between keys", gradient(static_cast<Space>(5), {{black, 0}, {white, 1}}), 0.5, {0, 0, 0, 0}},
        {"outside the enumeration, before the keys", gradient(static_cast<Space>(5), {{red, 0.2}, {white, 1}}), 0.1, red},
        {"after the last key", gradient(Space::sRGB, {{black, 0}, {red, 0.6}}), 0.9, red},
        {"one key everywhere", gradient(Space::RGB, {{red, 0.3}}), 0.9, red},
        {"keys out of order", gradient(Space::sRGB, {{white, 1}, {black, 0}}), 0.75, {0.75, 0.75, 0.75, 1}},
        {"x not a number", gradient(Space::sRGB, {{red, 0}, {white, 1}}), nan, red},
        // red (hue 0) to blue (hue 2/3) takes the short way back through magenta: hue 11/12
        {"HSV a quarter of the way red to blue", gradient(Space::HSV, {{red, 0}, {blue, 1}}), 0.25, {1, 0, 0.5, 1}},
        {"HSV grey to red keeps the hue", gradient(Space::HSV, {{{0.5, 0.5, 0.5, 1}, 0}, {red, 1}}), 0.5, {0.75, 0.375, 0.375, 1}},
        {"RGB alpha is blended with the power too", gradient(Space::RGB, {{{1, 1, 1, 0}, 0}, {white, 1}}), 0.5, {1, 1, 1, encoded_half}},
        {"OKLab alpha is decoded and encoded", gradient(Space::OKLab, {{{1, 1, 1, 0}, 0}, {white, 1}}), 0.5, {1, 1, 1, encoded_half}, 1e-6},
        // Values from an independent evaluation of the published Oklab matrices.
        {"OKLab red to white", gradient(Space::OKLab, {{red, 0}, {white, 1}}), 0.5, {1, 0.6257039301, 0.5643627133, 1}, 1e-6},
        // The blend leaves the gamut (linear red -0.082): clamped rather than a power of a negative.
        {"OKLab blue to green is clamped", gradient(Space::OKLab, {{blue, 0}, {{0, 1, 0, 1}, 1}}), 0.5, {0, 0.6596726694, 0.7424660769, 1}, 1e-6},
        {"sRGB between the middle keys of three", gradient(Space::sRGB, {{black, 0}, {red, 0.5}, {white, 1}}), 0.75, {1, 0.5, 0.5, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expect_color(get_color_at(c.g, c.x), c.want, c.tolerance);
    }
    // No keys: a grey ramp in every colour space.
    for (usize s = 0; s < COLOR_SPACE_COUNT; s++)
        expect_color(get_color_at(gradient(static_cast<Space>(s), {}), 0.25), {0.25, 0.25, 0.25, 1});
}

TEST(Color_Gradient, KeysWithPositionsThatAreNotNumbersAreHarmless) {
    const Color_Gradient g = gradient(Space::sRGB, {{red, nan}, {black, 0}, {white, 1}, {blue, nan}});
    const std::vector<Key> sorted = get_keys_sorted(g);
    // The two real positions have to lead although a NaN key comes first in the array. A plain
    // less-than on NaN is no strict weak ordering, and std::sort has undefined behaviour with such
    // a comparison.
    EXPECT_EQ(sorted[0].position, 0);
    EXPECT_EQ(sorted[1].position, 1);
    for (f64 x : {-1.0, 0.5, 2.0, nan}) {
        const Color c = get_color_at(g, x);
        // Only infinities are ruled out here; a NaN component would pass, so the test does not pin
        // which colour a NaN key contributes.
        for (f64 v : c) EXPECT_FALSE(std::isinf(v));
    }
}

TEST(Color_Gradient, SamplesEvenlyFromZeroToOne) {
    const Color_Gradient g = gradient(Space::sRGB, {{white, 1}, {black, 0}});
    Color out[5];
    sample_to_array(g, out);
    // With black at 0 and white at 1 the red component equals the position. Five samples therefore
    // read 0, 0.25, 0.5, 0.75 and 1: both ends are included and the step is 1 / (count - 1). The
    // keys are stored in reverse, so this also needs the sampler to order them.
    for (usize i = 0; i < 5; i++) EXPECT_NEAR(out[i][0], 0.25 * static_cast<f64>(i), 1e-12) << i;
    Color one[1];
    // With a single sample the step 1 / (count - 1) would divide by zero; the expected answer is
    // the colour at position 0.
    sample_to_array(gradient(Space::sRGB, {{red, 0}, {white, 1}}), one);
    expect_color(one[0], red);
    sample_to_array(g, std::span<Color>());  // nothing to fill
    // The pre-sorted path gives what the plain one gives.
    const std::vector<Key> sorted = get_keys_sorted(g);
    // This overload takes the keys already in position order, which spares a caller with many
    // lookups from sorting for each one. The vector behind the span has to outlive the call.
    expect_color(get_color_at(g, 0.3, std::span<const Key>(sorted)), get_color_at(g, 0.3));
}

TEST(Color_Gradient, PositionsAndColoursResizeTheKeys) {
    Color_Gradient g = gradient(Space::sRGB, {{red, 0.1}, {blue, 0.9}});
    const Color three[] = {white, black, red};
    // Growing from two keys to three recolours the existing ones in place and keeps their
    // positions 0.1 and 0.9.
    set_colors(&g, three);
    ASSERT_EQ(g.keys.size(), 3u);
    EXPECT_EQ(g.keys[0].position, 0.1);
    EXPECT_EQ(g.keys[2].position, 0);  // a new key starts at zero
    EXPECT_EQ(get_colors(g)[2], red);
    const f64 one[] = {0.5};
    // The list always takes the length of the span passed in, so one position leaves a single key,
    // now at 0.5.
    set_positions(&g, one);
    ASSERT_EQ(g.keys.size(), 1u);
    EXPECT_EQ(get_positions(g), std::vector<f64>{0.5});
    // The gradient is a local object, so deleting it means emptying its keys; the struct itself
    // can still be read afterwards.
    delete_color_gradient(&g);
    EXPECT_TRUE(g.keys.empty());
}

TEST(Color_Gradient, SortOrders) {
    const Color grey{0.5, 0.5, 0.5, 1}, green{0, 1, 0, 1}, pale_red{1, 0.8, 0.8, 1}, dark_blue{0, 0, 0.2, 1};
    const Color_Gradient g = gradient(Space::sRGB, {{green, 0.9}, {pale_red, 0.1}, {dark_blue, 0.5}, {grey, 0.3}});
    auto colors_of = [](const std::vector<Key> &keys) {
        std::vector<Color> out;
        for (const Key &k : keys) out.push_back(k.color);
        return out;
    };
    // Luminance: dark blue 0.0144, grey 0.5, green 0.7152, pale red 0.8425.
    EXPECT_EQ(colors_of(get_keys_sorted_by_luminance(g)), (std::vector<Color>{dark_blue, grey, green, pale_red}));
    // Hue: grey 0 and pale red 0 (equal, either order), green 1/3, dark blue 2/3.
    const std::vector<Color> by_hue = colors_of(get_keys_sorted_by_hue(g));
    // An assertion rather than an expectation, because the next line indexes up to 3.
    ASSERT_EQ(by_hue.size(), 4u);
    // Only the two keys with distinct hues are compared; the order of equal ones is left open, so
    // a sort that is not stable passes too.
    EXPECT_EQ((std::vector<Color>{by_hue[2], by_hue[3]}), (std::vector<Color>{green, dark_blue}));
    // Saturation: grey 0, pale red 0.2, green 1 and dark blue 1 (equal).
    const std::vector<Color> by_saturation = colors_of(get_keys_sorted_by_saturation(g));
    // Saturation is the spread of the components over the largest: pale red has (1 - 0.8) / 1 =
    // 0.2, while dark blue has 0.2 / 0.2 = 1 however dark it is. That ties it with green, so just
    // the first two places are checked.
    EXPECT_EQ((std::vector<Color>{by_saturation[0], by_saturation[1]}), (std::vector<Color>{grey, pale_red}));
    EXPECT_EQ(colors_of(get_keys_sorted(g)), (std::vector<Color>{pale_red, grey, dark_blue, green}));
    EXPECT_EQ(g.keys[0].color, green);  // the gradient itself keeps its order
    // Colours that are not numbers sort last instead of breaking the sort.
    const Color_Gradient odd = gradient(Space::sRGB, {{{nan, 0, 0, 1}, 0}, {grey, 0}, {{nan, 1, 0, 1}, 0}, {black, 0}});
    // The NaN colours sit at indices 0 and 2, so both real colours have to move forward past them:
    // black with luminance 0, then grey with 0.5.
    EXPECT_EQ(get_keys_sorted_by_luminance(odd)[0].color, black);
    EXPECT_EQ(get_keys_sorted_by_luminance(odd)[1].color, grey);
    // For hue and saturation the test asks only that no key is lost, not where the NaN colours end
    // up.
    EXPECT_EQ(get_keys_sorted_by_hue(odd).size(), 4u);
    EXPECT_EQ(get_keys_sorted_by_saturation(odd).size(), 4u);
}

TEST(Color_Gradient, HashFollowsColourSpaceAndKeys) {
    Color_Gradient g = gradient(Space::sRGB, {{red, 0}, {white, 1}});
    const core::u64 h = hash_color_gradient(g);
    EXPECT_EQ(hash_color_gradient(gradient(Space::sRGB, {{red, 0}, {white, 1}})), h);
    g.color_space = Space::HSV;
    EXPECT_NE(hash_color_gradient(g), h);
    // The colour space is put back first, so that the next difference can come from the alpha of
    // the second key alone.
    g.color_space = Space::sRGB;
    g.keys[1].color[3] = 0.5;
    EXPECT_NE(hash_color_gradient(g), h);
    // FNV-1 of the single colour-space byte 0 over the offset basis.
    EXPECT_EQ(hash_color_gradient(Color_Gradient{}), 0xcbf29ce484222325ull * 0x100000001b3ull);
}

// --- the serialised object ---

void put_tag(kse::Writer *w, kse::Value_Tag tag) {
    // A tag is one byte in the stream. Writing it raw lets the tests open, nest and close objects
    // and arrays by hand, malformed ones included.
    const u8 b = static_cast<u8>(tag);
    kse::write_raw_bytes(w, {&b, 1});
}

// Reads the document's first value, which must open an object, into `g`.
bool load(const kse::Writer &w, Color_Gradient *g) {
    kse::Reader r = kse::make_memory_reader(w.data);
    // Reading the object consumes only its opening; the fields are still in the reader, which is
    // why the same reader goes on to load_color_gradient. If the first value is something else,
    // the result is false and `g` is untouched.
    const kse::Value v = kse::read(&r);
    const auto *object = std::get_if<kse::Object>(&v);
    return object && load_color_gradient(&r, *object, g);
}

TEST(Color_Gradient_Serialization, RoundTripsInArrayOrder) {
    const Color_Gradient g = gradient(Space::OKLab, {{white, 0.75}, {{0.1, 0.2, 0.3, 0.4}, 0.25}});
    kse::Writer w = kse::make_writer();
    write_color_gradient(&w, g);
    // Starts with another colour space and a key of its own, so anything left over from before the
    // load would show. The components are compared exactly because this form stores them as full
    // f64, unlike the compact record.
    Color_Gradient back = gradient(Space::sRGB, {{red, 0.5}});
    ASSERT_TRUE(load(w, &back));
    EXPECT_EQ(back.color_space, Space::OKLab);
    ASSERT_EQ(back.keys.size(), 2u);
    EXPECT_EQ(back.keys[0].position, 0.75);
    EXPECT_EQ(back.keys[1].color, (Color{0.1, 0.2, 0.3, 0.4}));
    kse::destroy_writer(&w);
}

TEST(Color_Gradient_Serialization, ReadsTheOlderNameAndSkipsUnknownFields) {
    kse::Writer w = kse::make_writer();
    put_tag(&w, kse::Value_Tag::Object);
    kse::write(&w, std::string_view("note"));
    // Skipping has to run to the array's own End. If it stopped early, that End would be taken for
    // the end of the object and the keys after it would not be read.
    put_tag(&w, kse::Value_Tag::Array);  // a nested value under an unknown name
    kse::write(&w, 1.0);
    put_tag(&w, kse::Value_Tag::End);
    kse::write(&w, std::string_view("keys"));
    put_tag(&w, kse::Value_Tag::Array);
    put_tag(&w, kse::Value_Tag::Object);
    // "value" is accepted as another name for "color". The unknown "weight" after it must be
    // skipped without disturbing the colour already read.
    kse::write(&w, std::string_view("value"));
    kse::write(&w, kse::Float4{0.5, 0.5, 0, 1});
    kse::write(&w, std::string_view("weight"));
    kse::write(&w, 3.0);
    put_tag(&w, kse::Value_Tag::End);  // no position: 0
    // The End tags close from the inside out: the key above, here the array of keys, then the
    // gradient object.
    put_tag(&w, kse::Value_Tag::End);
    put_tag(&w, kse::Value_Tag::End);
    Color_Gradient g;
    g.color_space = Space::HSV;
    ASSERT_TRUE(load(w, &g));
    EXPECT_EQ(g.color_space, Space::HSV);  // not stored: unchanged
    ASSERT_EQ(g.keys.size(), 1u);
    EXPECT_EQ(g.keys[0].color, (Color{0.5, 0.5, 0, 1}));
    EXPECT_EQ(g.keys[0].position, 0);
    kse::destroy_writer(&w);
}

TEST(Color_Gradient_Serialization, BadValuesAbandonTheRestButKeepWhatWasRead) {
    struct Case {
        const char *what;
        // Writes only the fields; the loop below supplies the opening Object tag and the closing
        // End. `space` and `keys` are the state expected after the failed load.
        void (*write)(kse::Writer *);
        Space space;
        usize keys;
    };
    // Each load starts from RGB with one red key. Even a failure in the very first field leaves
    // zero keys, so the old keys are dropped before any field is read, while the colour space
    // changes only once a valid one arrives. In the third row Constant was read before the bad
    // keys and therefore stays.
    const Case cases[] = {
        {"unknown colour space first",
         [](kse::Writer *w) {
             kse::write(w, std::string_view("color_space"));
             kse::write(w, std::string_view("CMYK"));
             kse::write(w, std::string_view("keys"));
             put_tag(w, kse::Value_Tag::Array);
             put_tag(w, kse::Value_Tag::End);
         },
         Space::RGB, 0},
        {"colour space that is not a string",
         [](kse::Writer *w) {
             kse::write(w, std::string_view("color_space"));
             kse::write(w, 2.0);
         },
         Space::RGB, 0},
        {"keys that are not an array",
         [](kse::Writer *w) {
             kse::write(w, std::string_view("color_space"));
             kse::write(w, std::string_view("Constant"));
             kse::write(w, std::string_view("keys"));
             kse::write(w, 1.0);
         },
         Space::Constant, 0},
        {"an element that is not an object, after one key",
         [](kse::Writer *w) {
             kse::write(w, std::string_view("keys"));
             put_tag(w, kse::Value_Tag::Array);
             put_tag(w, kse::Value_Tag::Object);
             // An object without fields is a complete key with default values, so it counts; the
             // number after it ends the reading with one key kept.
             put_tag(w, kse::Value_Tag::End);
             kse::write(w, 4.0);
             put_tag(w, kse::Value_Tag::End);
         },
         Space::RGB, 1},
        {"a colour of the wrong kind",
         [](kse::Writer *w) {
             kse::write(w, std::string_view("keys"));
             put_tag(w, kse::Value_Tag::Array);
             put_tag(w, kse::Value_Tag::Object);
             kse::write(w, std::string_view("color"));
             // Three components where four are needed. The key being read is not added, hence zero
             // keys rather than one with a default colour.
             kse::write(w, kse::Float3{1, 1, 1});
             put_tag(w, kse::Value_Tag::End);
             put_tag(w, kse::Value_Tag::End);
         },
         Space::RGB, 0},
        {"a name that is not a string", [](kse::Writer *w) { kse::write(w, 7.0); }, Space::RGB, 0},
        {"cut short inside a key",
         [](kse::Writer *w) {
             kse::write(w, std::string_view("keys"));
             put_tag(w, kse::Value_Tag::Array);
             put_tag(w, kse::Value_Tag::Object);
             // The End that the loop appends is then read in place of the colour, and after it the
             // data runs out with the key and the array still open.
             kse::write(w, std::string_view("color"));
         },
         Space::RGB, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kse::Writer w = kse::make_writer();
        put_tag(&w, kse::Value_Tag::Object);
        c.write(&w);
        put_tag(&w, kse::Value_Tag::End);
        Color_Gradient g = gradient(Space::RGB, {{red, 0}});
        EXPECT_FALSE(load(w, &g));
        EXPECT_EQ(g.color_space, c.space);
        EXPECT_EQ(g.keys.size(), c.keys);
        kse::destroy_writer(&w);
    }
}

// --- the compact record and its text ---

std::string hex(std::span<const u8> bytes) {
    std::string out;
    for (u8 b : bytes) out += core::format("%02X", b);
    return out;
}

TEST(Color_Gradient_Compact, ExactBytesAndText) {
    struct Case {
        const char *what;
        Color_Gradient g;
        const char *bytes;
        const char *text;
    };
    // The record is a head of four bytes (colour space, a zero, the key count with its low byte
    // first) and then ten bytes per key: position, red, green, blue and alpha as half floats, low
    // byte first. So 0.25, the half 0x3400, appears as "0034". One key makes 4 + 10 = 14 bytes.
    // Components are not clamped: the -2 is stored as it is. Keys go out in array order, not by
    // position.
    const Case cases[] = {
        {"black to white", gradient(Space::sRGB, {{black, 0}, {white, 1}}),
         "00000200" "0000" "0000" "0000" "0000" "003C" "003C" "003C" "003C" "003C" "003C",
         "AAACAAAAAAAAAAAAADwAPAA8ADwAPAA8"},
        {"one OKLab key at 0.25", gradient(Space::OKLab, {{red, 0.25}}), "04000100" "0034" "003C" "0000" "0000" "003C",
         "BAABAAA0ADwAAAAAADw="},
        {"no keys", gradient(Space::sRGB, {}), "00000000", "AAAAAA=="},
        {"three keys in array order", gradient(Space::HSV, {{white, 0.5}, {{0.3, -2, 0, 0.5}, 1}, {black, 0}}),
         "02000300" "0038" "003C" "003C" "003C" "003C"
         "003C" "CD34" "00C0" "0000" "0038"
         "0000" "0000" "0000" "0000" "003C",
         "AgADAAA4ADwAPAA8ADwAPM00AMAAAAA4AAAAAAAAAAAAPA=="},
        {"a colour space without a name is written as sRGB", gradient(static_cast<Space>(9), {}), "00000000", "AAAAAA=="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hex(encode_compact_record(c.g)), c.bytes);
        EXPECT_EQ(to_string(c.g), c.text);
    }
}

TEST(Color_Gradient_Compact, RoundTripKeepsOrderToHalfPrecision) {
    const Color_Gradient g = gradient(Space::RGB, {{{0.1, 0.2, 0.3, 1}, 0.9}, {white, 0.3}, {{0, 0.5, 0.25, 0}, 0.5}});
    // Holds more keys than the record and another colour space, so a decoder that appended or only
    // overwrote the first three would be caught by the size check.
    Color_Gradient back = gradient(Space::HSV, {{red, 0}, {red, 1}, {red, 1}, {red, 1}});
    ASSERT_EQ(from_string(&back, to_string(g)), Error::None);
    EXPECT_EQ(back.color_space, Space::RGB);
    ASSERT_EQ(back.keys.size(), 3u);
    // 0.3 becomes the half 0x34CD, which is (1 + 205 / 1024) / 4 = 0.300048828125. Values such as
    // 0.5 and 0.25 are exact in a half and are compared with equality below.
    EXPECT_EQ(back.keys[1].position, 0.300048828125);  // the nearest half float
    EXPECT_EQ(back.keys[2].position, 0.5);
    EXPECT_EQ(back.keys[2].color, (Color{0, 0.5, 0.25, 0}));
    for (usize k = 0; k < 3; k++)
        for (usize i = 0; i < 4; i++) EXPECT_NEAR(back.keys[k].color[i], g.keys[k].color[i], 1e-3) << k << " " << i;
    EXPECT_NEAR(back.keys[0].position, 0.9, 1e-3);
    // Byte 1 is not read, and a head alone is a gradient without keys.
    Color_Gradient hsv = gradient(Space::sRGB, {{red, 0}});
    ASSERT_EQ(from_string(&hsv, "Av8AAA=="), Error::None);  // 02 FF 00 00
    EXPECT_EQ(hsv.color_space, Space::HSV);
    EXPECT_TRUE(hsv.keys.empty());
}

TEST(Color_Gradient_Compact, HalfFloatConversions) {
    struct Case {
        f64 value;
        core::u16 half;
    };
    // A half has ten fraction bits, so the step above 1 is 2^-10 and 1 + 2^-11 lies midway; it
    // goes up to 0x3C01, where rounding to even would give 0x3C00. The next row lies just below
    // that tie, but the step through f32 lifts it onto the tie, so converting from f64 directly
    // would change the result. Below 2^-14 the unit is 2^-24: 3 * 2^-20 is 48 units, or 0x0030.
    const Case cases[] = {
        {1, 0x3C00},
        {-2, 0xC000},
        {0.3, 0x34CD},
        {-0.0, 0x8000},
        {1 + std::ldexp(1, -11), 0x3C01},                        // a tie rounds away from zero
        {1 + std::ldexp(1, -11) - std::ldexp(1, -40), 0x3C01},   // rounded to f32 first, then a tie
        {65504, 0x7BFF},                                         // the largest finite value
        {65520, 0x7C00},                                         // the tie above it: infinity
        {1e6, 0x7C00},
        {-HUGE_VAL, 0xFC00},
        {std::ldexp(1, -24), 0x0001},                            // the smallest subnormal
        {std::ldexp(1, -25), 0x0001},                            // half of it, a tie: away from zero
        {std::ldexp(1, -26), 0x0000},
        {std::ldexp(1, -14) - std::ldexp(1, -25), 0x0400},       // rounds up into the normals
        {std::ldexp(1, -20) * 3, 0x0030},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(f64_to_half(c.value), c.half);
    }
    EXPECT_EQ((f64_to_half(nan) & 0x7C00), 0x7C00);
    // An exponent field of all ones with a zero fraction would mean infinity, so a NaN must keep
    // at least one fraction bit. Its sign and exact bits are left open.
    EXPECT_NE((f64_to_half(nan) & 0x03FF), 0);
    EXPECT_TRUE(std::isnan(half_to_f64(0x7E00)));
    EXPECT_EQ(half_to_f64(0x7BFF), 65504);
    EXPECT_EQ(half_to_f64(0xFC00), -HUGE_VAL);
    EXPECT_EQ(half_to_f64(0x0001), std::ldexp(1, -24));
    // Sign bit set and exponent field 1: the negative normal number of smallest magnitude.
    EXPECT_EQ(half_to_f64(0x8400), -std::ldexp(1, -14));
    // Every finite half comes back to itself.
    for (unsigned h = 0; h < 0x10000; h++) {
        // An exponent field of all ones marks infinities and NaNs, which leaves 63488 of the 65536
        // patterns. Both zeros are among them, so the sign of zero has to survive. The counter is
        // wider than 16 bits because a u16 would wrap before reaching the limit.
        if ((h & 0x7C00) == 0x7C00) continue;
        ASSERT_EQ(f64_to_half(half_to_f64(static_cast<core::u16>(h))), h) << h;
    }
}

// Collects the log messages sent while it exists. The sink holds a pointer to this object, so it
// must not be copied or moved while in use, and the destructor unregisters it before the pointer
// goes stale. It sets the sink to null instead of restoring an earlier one, so captures do not
// nest.
struct Log_Capture {
    std::vector<core::Log_Message> messages;
    Log_Capture() {
        (void)core::set_log_sink([](void *user, const core::Log_Message &m) { static_cast<Log_Capture *>(user)->messages.push_back(m); },
                                 this);
    }
    ~Log_Capture() { (void)core::set_log_sink(nullptr, nullptr); }
    usize warnings() const {
        usize n = 0;
        for (const auto &m : messages) n += m.level == core::Log_Level::Warning;
        return n;
    }
};

TEST(Color_Gradient_Compact, BadInputs) {
    Color_Gradient many = gradient(Space::Constant, {});
    for (usize k = 0; k < 1025; k++) many.keys.push_back({red, static_cast<f64>(k) / 1024});
    // Marks the last key that fits in blue and the first one past the limit in white, so the
    // decoded result shows which of them was kept.
    many.keys[1023].color = blue;
    many.keys[1024].color = white;
    // Encoded before any Log_Capture exists, so the warning from this call is not part of the
    // count checked further down.
    const std::string many_text = to_string(many);
    struct Case {
        const char *what;
        std::string text;
        Error error;
        Space space = Space::HSV;  // the gradient as before when refused
        usize keys = 2;
    };
    // The third row announces three keys, but its 19 bytes leave 15 after the head: one whole key
    // of ten, the rest ignored without an error. "AAAAAB==" decodes to the same bytes as
    // "AAAAAA==", yet is refused because the last character sets bits that no byte uses. The text
    // with a NUL needs its explicit length, since a C string would end there; at eight characters
    // its length is valid, so only the NUL can cause the refusal.
    const Case cases[] = {
        {"empty text", "", Error::Record_Too_Short},
        {"two bytes", "AAA=", Error::Record_Too_Short},
        {"a count of three with one key and half another", "AQADAAA4ADwAAAAAADwAAAAAAA==", Error::None, Space::RGB, 1},
        {"colour space 5", "BQAAAA==", Error::Unknown_Color_Space},
        {"colour space 255", "/wAAAA==", Error::Unknown_Color_Space},
        {"a character outside the alphabet", "AAAA!A==", Error::Invalid_Base64},
        {"padding missing", "AAAAAA", Error::Invalid_Base64},
        {"padding short", "AAAAAA=", Error::Invalid_Base64},
        {"unused bits set", "AAAAAB==", Error::Invalid_Base64},
        {"a line break", "AAAAAA==\n", Error::Invalid_Base64},
        {"a NUL inside", std::string("AAAA\0AAA", 8), Error::Invalid_Base64},
        {"1025 keys were encoded as the first 1024", many_text, Error::None, Space::Constant, 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Color_Gradient g = gradient(Space::HSV, {{red, 0}, {white, 1}});
        const Error error = from_string(&g, c.text);
        EXPECT_EQ(error, c.error) << error_message(error);
        EXPECT_EQ(g.color_space, c.space);
        EXPECT_EQ(g.keys.size(), c.keys);
    }
    // The encoder warned once and kept the head of the array.
    {
        // The block limits the capture to the one encode call.
        Log_Capture log;
        const std::vector<u8> record = encode_compact_record(many);
        // 4 + 1024 * 10 bytes; the stored count is the reduced 1024 as well, so record and count
        // agree.
        EXPECT_EQ(record.size(), 10244u);
        EXPECT_EQ(record[2] | (record[3] << 8), 1024);
        EXPECT_EQ(log.warnings(), 1u);
    }
    Color_Gradient back;
    ASSERT_EQ(from_string(&back, many_text), Error::None);
    // Index 1023 is blue, so it was the end of the array that was cut, not its start.
    EXPECT_EQ(back.keys[1023].color, blue);
    // The short record's one key, read whole.
    ASSERT_EQ(from_string(&back, "AQADAAA4ADwAAAAAADwAAAAAAA=="), Error::None);
    EXPECT_EQ(back.keys[0].position, 0.5);
    EXPECT_EQ(back.keys[0].color, red);
    // Runs over the whole enumeration, so an error added without a message fails here.
    for (int e = 0; e < ERROR_COUNT; e++) EXPECT_FALSE(error_message(static_cast<Error>(e)).empty());
}

}  // namespace
