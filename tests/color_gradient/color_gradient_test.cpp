// Gradient evaluation in each colour space, sampling, key lists, the hash and the serialised
// object.
#include "color_gradient/color_gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace color_gradient;
using core::f64;
using core::u8;
using core::usize;
using Space = Color_Space;

constexpr f64 nan = std::numeric_limits<f64>::quiet_NaN();
constexpr Color black{0, 0, 0, 1}, white{1, 1, 1, 1}, red{1, 0, 0, 1}, blue{0, 0, 1, 1};

Color_Gradient gradient(Space space, std::vector<Key> keys) { return {space, std::move(keys)}; }

void expect_color(const Color &got, const Color &want, f64 tolerance = 1e-12) {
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
    const f64 encoded_half = std::pow(0.5, 1 / 2.2);     // 0.7297
    const f64 oklab_grey = std::pow(0.125, 1 / 2.2);     // L = 0.5 is linear 0.125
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
    EXPECT_EQ(sorted[0].position, 0);
    EXPECT_EQ(sorted[1].position, 1);
    for (f64 x : {-1.0, 0.5, 2.0, nan}) {
        const Color c = get_color_at(g, x);
        for (f64 v : c) EXPECT_FALSE(std::isinf(v));
    }
}

TEST(Color_Gradient, SamplesEvenlyFromZeroToOne) {
    const Color_Gradient g = gradient(Space::sRGB, {{white, 1}, {black, 0}});
    Color out[5];
    sample_to_array(g, out);
    for (usize i = 0; i < 5; i++) EXPECT_NEAR(out[i][0], 0.25 * static_cast<f64>(i), 1e-12) << i;
    Color one[1];
    sample_to_array(gradient(Space::sRGB, {{red, 0}, {white, 1}}), one);
    expect_color(one[0], red);
    sample_to_array(g, std::span<Color>());  // nothing to fill
    // The pre-sorted path gives what the plain one gives.
    const std::vector<Key> sorted = get_keys_sorted(g);
    expect_color(get_color_at(g, 0.3, std::span<const Key>(sorted)), get_color_at(g, 0.3));
}

TEST(Color_Gradient, PositionsAndColoursResizeTheKeys) {
    Color_Gradient g = gradient(Space::sRGB, {{red, 0.1}, {blue, 0.9}});
    const Color three[] = {white, black, red};
    set_colors(&g, three);
    ASSERT_EQ(g.keys.size(), 3u);
    EXPECT_EQ(g.keys[0].position, 0.1);
    EXPECT_EQ(g.keys[2].position, 0);  // a new key starts at zero
    EXPECT_EQ(get_colors(g)[2], red);
    const f64 one[] = {0.5};
    set_positions(&g, one);
    ASSERT_EQ(g.keys.size(), 1u);
    EXPECT_EQ(get_positions(g), std::vector<f64>{0.5});
    delete_color_gradient(&g);
    EXPECT_TRUE(g.keys.empty());
}

TEST(Color_Gradient, HashFollowsColourSpaceAndKeys) {
    Color_Gradient g = gradient(Space::sRGB, {{red, 0}, {white, 1}});
    const core::u64 h = hash_color_gradient(g);
    EXPECT_EQ(hash_color_gradient(gradient(Space::sRGB, {{red, 0}, {white, 1}})), h);
    g.color_space = Space::HSV;
    EXPECT_NE(hash_color_gradient(g), h);
    g.color_space = Space::sRGB;
    g.keys[1].color[3] = 0.5;
    EXPECT_NE(hash_color_gradient(g), h);
    // FNV-1 of the single colour-space byte 0 over the offset basis.
    EXPECT_EQ(hash_color_gradient(Color_Gradient{}), 0xcbf29ce484222325ull * 0x100000001b3ull);
}

// --- the serialised object ---

void put_tag(kse::Writer *w, kse::Value_Tag tag) {
    const u8 b = static_cast<u8>(tag);
    kse::write_raw_bytes(w, {&b, 1});
}

// Reads the document's first value, which must open an object, into `g`.
bool load(const kse::Writer &w, Color_Gradient *g) {
    kse::Reader r = kse::make_memory_reader(w.data);
    const kse::Value v = kse::read(&r);
    const auto *object = std::get_if<kse::Object>(&v);
    return object && load_color_gradient(&r, *object, g);
}

TEST(Color_Gradient_Serialization, RoundTripsInArrayOrder) {
    const Color_Gradient g = gradient(Space::OKLab, {{white, 0.75}, {{0.1, 0.2, 0.3, 0.4}, 0.25}});
    kse::Writer w = kse::make_writer();
    write_color_gradient(&w, g);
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
    put_tag(&w, kse::Value_Tag::Array);  // a nested value under an unknown name
    kse::write(&w, 1.0);
    put_tag(&w, kse::Value_Tag::End);
    kse::write(&w, std::string_view("keys"));
    put_tag(&w, kse::Value_Tag::Array);
    put_tag(&w, kse::Value_Tag::Object);
    kse::write(&w, std::string_view("value"));
    kse::write(&w, kse::Float4{0.5, 0.5, 0, 1});
    kse::write(&w, std::string_view("weight"));
    kse::write(&w, 3.0);
    put_tag(&w, kse::Value_Tag::End);  // no position: 0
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
        void (*write)(kse::Writer *);
        Space space;
        usize keys;
    };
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

}  // namespace
