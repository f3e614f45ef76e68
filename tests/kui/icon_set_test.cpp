// The icon set's checks and registration: fault messages for bad tables, the built-in set's
// counts, second layers and picture sizes, and the built-in set baked into the atlas.
#include "toolkit_harness.h"

#include "kam/kam.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using kui_test::Toolkit;

std::span<const unsigned char> bytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char *>(text.data()), text.size()};
}

// Width and height from a PNG's header chunk.
std::pair<int, int> png_size(std::span<const kui::u8> png) {
    auto be32 = [&](std::size_t at) { return int(png[at]) << 24 | int(png[at + 1]) << 16 | int(png[at + 2]) << 8 | int(png[at + 3]); };
    return png.size() >= 24 ? std::pair{be32(16), be32(20)} : std::pair{0, 0};
}

TEST(IconSet, FaultyTablesGiveTheirMessage) {
    const std::string_view good_aliases = "icon1 Icon1 Icon1 Icon1\n";
    struct Case {
        const char *what;
        std::vector<kui_icon_art::File> files;
        std::string message;
    };
    const Case cases[] = {
        {"two files of one icon and scale",
         {{"a.icon1.100.png", bytes("x")}, {"a.other.100.png", bytes("x")}, {"aliases.txt", bytes(good_aliases)}},
         "Duplicate icon names: a.icon1.100.png and a.other.100.png"},
        {"no alias file", {{"a.icon1.100.png", bytes("x")}}, "Missing aliases.txt"},
        {"five fields", {{"aliases.txt", bytes("icon1 Icon1 Icon1 Icon1 Icon2\n")}}, "aliases.txt line with more than 4 items"},
        {"three fields", {{"aliases.txt", bytes("icon1 Icon1 Icon1\n")}}, "aliases.txt line with fewer than 4 items"},
        {"unknown colour", {{"aliases.txt", bytes("icon1 Icon1 Icon9 Icon1\n")}}, "Invalid Color_Id: Icon9"},
        {"colour names are exact", {{"aliases.txt", bytes("icon1 icon1 Icon1 Icon1\n")}}, "Invalid Color_Id: icon1"},
        {"five parts ending in .png",
         {{"a.b.icon1.100.png", bytes("x")}, {"aliases.txt", bytes(good_aliases)}},
         "Bad number of items in filename: a.b.icon1.100.png"},
        {"alias without a line",
         {{"a.icon7.100.png", bytes("x")}, {"aliases.txt", bytes(good_aliases)}},
         "Invalid color alias in file a.icon7.100.png: icon7"},
        {"empty alias map", {{"a.icon1.100.png", bytes("x")}, {"aliases.txt", bytes("\n \t\n")}},
         "Invalid color alias in file a.icon1.100.png: icon1"},
        {"scale other than 100 or 250",
         {{"a.icon1.200.png", bytes("x")}, {"aliases.txt", bytes(good_aliases)}},
         "Invalid scale in file a.icon1.200.png: 200"},
    };
    for (const Case &c : cases) {
        Toolkit t;
        EXPECT_EQ(kui::register_icon_files(t.ctx, c.files), c.message) << c.what;
    }
}

TEST(IconSet, AliasLinesAndSecondLayers) {
    Toolkit t;
    // Tabs with CRLF, a blank line and a line of white space, and a later line replacing an alias.
    const std::string_view aliases = "g\tIcon1\tIcon2\tAccent\r\n\r\n   \t \ng2 Text Text Text\nh White White White\n"
                                     "h Black Black Black\n";
    const std::vector<kui_icon_art::File> files = {
        {"aliases.txt", bytes(aliases)},   {"ease.g.100.png", bytes("p1")}, {"ease.g.250.png", bytes("p2")},
        {"ease2.g2.100.png", bytes("q")},  {"ease2.g2.250.png", bytes("q")}, {"lone.h.100.png", bytes("r")},
        {"notes.txt", bytes("not an icon")},
    };
    ASSERT_EQ(kui::register_icon_files(t.ctx, files), "");
    const kui::Icons &icons = t.ctx->icons;
    EXPECT_EQ(icons.layer2.at("ease"), "ease2");
    EXPECT_EQ(icons.layer2.at("ease2"), "");  // no "ease22"
    EXPECT_EQ(icons.layer2.at("lone"), "");
    EXPECT_EQ(icons.colors.at("ease").hover, kui::Color_Id::Icon2);
    EXPECT_EQ(icons.colors.at("ease").active, kui::Color_Id::Accent);
    EXPECT_EQ(icons.colors.at("lone").normal, kui::Color_Id::Black);
    EXPECT_EQ(icons.png_data[1].at("ease"), (std::vector<kui::u8>{'p', '2'}));
    EXPECT_EQ(icons.colors.size(), 3u);  // neither text file is an icon
}

TEST(IconSet, BuiltInSetRegistersEveryIconAtBothScales) {
    Toolkit t;
    kui::init_icons(t.ctx);
    const kui::Icons &icons = t.ctx->icons;
    EXPECT_EQ(icons.colors.size(), 510u);
    EXPECT_EQ(icons.layer2.size(), 510u);
    EXPECT_EQ(icons.png_data[0].size(), 510u);
    EXPECT_EQ(icons.png_data[1].size(), 510u);
    // The font's glyphs are whole pictures: no icon has a second layer.
    for (const auto &[name, layer2] : icons.layer2) EXPECT_EQ(layer2, "") << name;
    EXPECT_FALSE(icons.colors.contains("aliases"));
    EXPECT_EQ(icons.colors.at("light_dir_viewport").hover, kui::Color_Id::White);  // group light_vp_1
    // Every 250 % picture is 2.5 times its 100 % one, rounded.
    for (const auto &[name, png] : icons.png_data[0]) {
        const auto [w, h] = png_size(png);
        const auto [w2, h2] = png_size(icons.png_data[1].at(name));
        ASSERT_GT(w, 0) << name;
        EXPECT_EQ(w2, int(std::lround(w * 2.5))) << name;
        EXPECT_EQ(h2, int(std::lround(h * 2.5))) << name;
    }
    EXPECT_EQ(png_size(icons.png_data[0].at("add_button")), (std::pair{10, 10}));
    EXPECT_EQ(png_size(icons.png_data[1].at("default_zoom")), (std::pair{30, 30}));
}

TEST(IconSet, BuiltInSetBakesIntoTheAtlasWithVisibleGlyphs) {
    ASSERT_TRUE(kts::init(2));
    kio::Context kio_ctx;
    kam::Context kam_ctx;
    ASSERT_TRUE(kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
    ASSERT_TRUE(kam::init(&kam_ctx, kts::context(), &kio_ctx));
    {
        Toolkit t;
        kui::init_icons(t.ctx);
        kui_renderer::Image atlas = kui::bake_icons(t.ctx, &kio_ctx, &kam_ctx);
        // 510 icons and the placeholder, at both scales.
        EXPECT_EQ(t.ctx->icons.texture_data[0].size(), 511u);
        EXPECT_EQ(t.ctx->icons.texture_data[1].size(), 511u);
        // The open and closed marks of collapsible rows are their own glyphs, not the window
        // buttons' square and bar.
        const auto alpha = [&](const std::string &name, kui::u32 scale = 0) {
            const kui::Icon &icon = t.ctx->icons.texture_data[scale].at(name);
            std::vector<kui::u8> a;
            for (int y = 0; y < icon.size[1]; ++y)
                for (int x = 0; x < icon.size[0]; ++x)
                    a.push_back(atlas.data[(std::size_t(icon.offset[1] + y) * atlas.width + std::size_t(icon.offset[0] + x)) * 4 + 3]);
            return a;
        };
        const std::vector<kui::u8> expand = alpha("expand_cell"), minimize = alpha("minimize_cell");
        EXPECT_NE(expand, minimize);
        EXPECT_NE(expand, alpha("maximize"));
        EXPECT_NE(minimize, alpha("minimize"));
        EXPECT_GT(std::count_if(expand.begin(), expand.end(), [](kui::u8 a) { return a > 200; }), 3);
        EXPECT_GT(std::count_if(minimize.begin(), minimize.end(), [](kui::u8 a) { return a > 200; }), 3);
        // Icons the home screen shows side by side tell their entries apart: no two of a row
        // share a picture.
        const std::vector<std::vector<const char *>> rows = {
            {"home_screen_all", "home_screen_smoke", "home_screen_fire", "home_screen_fire_smoke", "home_screen_explosion",
             "home_screen_magic", "home_screen_particles", "home_screen_8gb", "home_screen_24gb"},
            {"nav_tab_home", "nav_tab_presets", "nav_tab_files", "nav_tab_learn", "nav_tab_forums", "nav_tab_discord_community"},
            {"socials_youtube", "socials_facebook", "socials_linkedin", "twitterx", "btn_field_eternal_link"},
            {"sort_arrow_big_ascending", "sort_arrow_big_descending"},
            // A project's file actions.
            {"home_screen_cut", "home_screen_copy", "home_screen_rename", "home_screen_delete"},
        };
        for (const auto &row : rows)
            for (std::size_t i = 0; i < row.size(); ++i)
                for (std::size_t j = i + 1; j < row.size(); ++j) EXPECT_NE(alpha(row[i]), alpha(row[j])) << row[i] << " / " << row[j];
        // A checkbox is ticked only when it is on: the off box is clear inside its border.
        const auto inside = [&](const char *name) {
            const kui::Icon &icon = t.ctx->icons.texture_data[0].at(name);
            int opaque = 0;
            for (int y = icon.size[1] * 3 / 10; y < icon.size[1] * 7 / 10; ++y)
                for (int x = icon.size[0] * 3 / 10; x < icon.size[0] * 7 / 10; ++x)
                    opaque += atlas.data[(std::size_t(icon.offset[1] + y) * atlas.width + std::size_t(icon.offset[0] + x)) * 4 + 3] > 100;
            return opaque;
        };
        EXPECT_EQ(inside("checkbox_false"), 0);
        EXPECT_GT(inside("checkbox_true"), 3);
        const std::vector<kui::u8> off = alpha("checkbox_false");
        EXPECT_GT(std::count_if(off.begin(), off.end(), [](kui::u8 a) { return a > 200; }), 3);
        // Every icon at both scales (the caption buttons' among them) is a picture: some pixels
        // drawn, some clear, and not the missing-icon frame. Only the spacer that aligns menu
        // entries is empty.
        for (kui::u32 scale = 0; scale < 2; ++scale) {
            const std::vector<kui::u8> placeholder = alpha("kui_placeholder", scale);
            for (const auto &[name, icon] : t.ctx->icons.texture_data[scale]) {
                if (name == "kui_placeholder") continue;
                const std::vector<kui::u8> a = alpha(name, scale);
                const auto drawn = std::count_if(a.begin(), a.end(), [](kui::u8 v) { return v > 128; });
                const auto clear = std::count(a.begin(), a.end(), kui::u8(0));
                if (name == "blank") {
                    EXPECT_EQ(clear, std::ssize(a)) << name;
                    continue;
                }
                EXPECT_GE(drawn, std::max<std::ptrdiff_t>(3, std::ssize(a) / 100)) << name << " at scale " << scale;
                EXPECT_GT(clear, std::ssize(a) / 5) << name << " at scale " << scale;
                EXPECT_NE(a, placeholder) << name << " at scale " << scale;
            }
        }
        kui_renderer::destroy_image(&atlas);
    }
    kam::fini(&kam_ctx);
    kio::fini(&kio_ctx);
    kts::fini();
}

}  // namespace
