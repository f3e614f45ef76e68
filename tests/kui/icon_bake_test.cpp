// The icon atlas bake and the shadow picture, decoded through the real asset package.
#include "toolkit_harness.h"

#include "core/log.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "kts/kts.h"
#include "kui/icon_art/kui_icon_art.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using kui_test::Toolkit;

std::vector<kui::u8> magick_bytes(const std::string &args) {
    std::vector<kui::u8> out;
    FILE *p = popen(("convert " + args + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    kui::u8 buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

std::vector<kui::u8> solid(int w, int h, const char *color) {
    return magick_bytes("-size " + std::to_string(w) + "x" + std::to_string(h) + " xc:'" + color + "' PNG32:-");
}

struct Bake : ::testing::Test {
    kio::Context kio_ctx;
    kam::Context kam_ctx;
    Toolkit t;
    void SetUp() override {
        ASSERT_TRUE(kts::init(2));
        ASSERT_TRUE(kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
        ASSERT_TRUE(kam::init(&kam_ctx, kts::context(), &kio_ctx));
    }
    void TearDown() override {
        kam::fini(&kam_ctx);
        kio::fini(&kio_ctx);
        kts::fini();
    }
    const kui::Icon &icon(kui::Icon_Scale s, const std::string &name) {
        return t.ctx->icons.texture_data[kui::u32(s)].at(name);
    }
};

TEST_F(Bake, NoIconsStillHoldsBothPlaceholders) {
    kui_renderer::Image atlas = kui::bake_icons(t.ctx, &kio_ctx, &kam_ctx);
    EXPECT_EQ(atlas.width, 2049);
    EXPECT_EQ(atlas.height, 1 + 12 + 1);
    const kui::Icon &a = icon(kui::Icon_Scale::x100, "kui_placeholder");
    const kui::Icon &b = icon(kui::Icon_Scale::x250, "kui_placeholder");
    EXPECT_EQ(a.size[0], 12);
    EXPECT_NE(a.offset[0], b.offset[0]);
    // The frame's top-left pixel is white and opaque, its inside clear.
    const kui::u8 *corner = &atlas.data[(std::size_t(a.offset[1]) * 2049 + std::size_t(a.offset[0])) * 4];
    EXPECT_EQ(std::vector<int>(corner, corner + 4), (std::vector<int>{255, 255, 255, 255}));
    const kui::u8 *inside = &atlas.data[(std::size_t(a.offset[1] + 1) * 2049 + std::size_t(a.offset[0] + 3)) * 4];
    EXPECT_EQ(inside[3], 0);
}

TEST_F(Bake, ShelvesTallestFirstAndRowBreaks) {
    auto &x100 = t.ctx->icons.png_data[0];
    x100["tall"] = solid(10, 40, "red");
    // Heights 40, 30, 20, 12, 12: the pen passes 1, 12, 18 and stands at 2042 after "wide";
    // 2042 + 12 reaches 2048, so the placeholders open a second row at x 0.
    x100["wide"] = solid(2023, 20, "blue");
    t.ctx->icons.png_data[1]["tall"] = solid(5, 30, "rgba(0,255,0,0.5)");
    kui_renderer::Image atlas = kui::bake_icons(t.ctx, &kio_ctx, &kam_ctx);
    const kui::Icon &tall = icon(kui::Icon_Scale::x100, "tall");
    const kui::Icon &tall2 = icon(kui::Icon_Scale::x250, "tall");
    const kui::Icon &wide = icon(kui::Icon_Scale::x100, "wide");
    EXPECT_EQ(tall.offset[0], 1);
    EXPECT_EQ(tall.offset[1], 1);
    EXPECT_EQ(tall2.offset[0], 12);  // both scales share the name, each has its own cell
    EXPECT_EQ(wide.offset[0], 18);
    EXPECT_EQ(wide.offset[1], 1);
    const kui::Icon &p = icon(kui::Icon_Scale::x100, "kui_placeholder");
    EXPECT_EQ(p.offset[0], 0);
    EXPECT_EQ(p.offset[1], 1 + 40 + 1);
    EXPECT_EQ(atlas.height, 42 + 12 + 1);  // both placeholders in the second row
    for (const auto &map : t.ctx->icons.texture_data)
        for (const auto &[name, i] : map) {
            EXPECT_NEAR((i.uv2[0] - i.uv1[0]) * 2049, i.size[0], 1e-9) << name;
            EXPECT_NEAR((i.uv2[1] - i.uv1[1]) * atlas.height, i.size[1], 1e-9) << name;
        }
    const kui::u8 *px = &atlas.data[(std::size_t(tall2.offset[1]) * 2049 + std::size_t(tall2.offset[0])) * 4];
    EXPECT_EQ(px[1], 255);
    EXPECT_NEAR(px[3], 128, 1);
}

TEST_F(Bake, UndecodableIconsAreLeftOut) {
    t.ctx->icons.png_data[0]["junk"] = std::vector<kui::u8>(64, 0x5a);
    kui_renderer::Image atlas = kui::bake_icons(t.ctx, &kio_ctx, &kam_ctx);
    EXPECT_EQ(t.ctx->icons.texture_data[0].count("junk"), 0u);
    EXPECT_EQ(atlas.height, 14);
    // Drawing a missing name falls back to the placeholder.
    EXPECT_TRUE(kui::get_scaled_icon(t.ctx, "junk").id.empty());
    EXPECT_EQ(kui::get_scaled_icon(t.ctx, "kui_placeholder").size[0], 12);
}

// A process that is ending stops the asset package's reads: the icons and the shadow still to
// decode are left out, and nothing calls them damaged. The same bake unstopped decodes them all.
TEST_F(Bake, ReadsStoppedByTheEndAreNoUndecodableIcons) {
    static std::vector<std::string> warnings;
    warnings.clear();
    (void)core::set_log_sink(
        [](void *, const core::Log_Message &m) {
            if (m.level >= core::Log_Level::Warning) warnings.push_back(m.text);
        },
        nullptr);
    for (int i = 0; i < 8; ++i) t.ctx->icons.png_data[i % 2]["icon" + std::to_string(i)] = solid(4 + i, 4, "red");
    kam::stop_reads(&kam_ctx);
    (void)kui::bake_icons(t.ctx, &kio_ctx, &kam_ctx);
    const kui_renderer::Image shadow = kui::bake_shadow(&kio_ctx, &kam_ctx);
    (void)core::set_log_sink(nullptr, nullptr);
    EXPECT_EQ(warnings, std::vector<std::string>{});
    EXPECT_EQ(t.ctx->icons.texture_data[0].count("icon0"), 0u);
    EXPECT_EQ(shadow.width, 0);
}

TEST_F(Bake, ShadowIsBlackWithAlphaRisingInward) {
    kui_renderer::Image s = kui::bake_shadow(&kio_ctx, &kam_ctx);
    ASSERT_EQ(s.width, 65);
    ASSERT_EQ(s.height, 62);
    auto at = [&](int x, int y) { return &s.data[(std::size_t(y) * 65 + std::size_t(x)) * 4]; };
    EXPECT_EQ(at(0, 0)[3], 0);
    EXPECT_GT(at(64, 61)[3], 200);
    EXPECT_EQ(at(64, 61)[0], 0);
}

TEST(ScaledIcon, SizeFollowsTheScale) {
    Toolkit t;
    kui::Icon a;
    a.id = "x";
    a.size[0] = 20, a.size[1] = 10;
    kui::Icon b = a;
    b.size[0] = 50, b.size[1] = 25;
    t.ctx->icons.texture_data[0]["x"] = a;
    t.ctx->icons.texture_data[1]["x"] = b;
    struct { double scale; int w, h; } cases[] = {{1, 20, 10}, {0.75, 15, 7}, {2, 40, 20}, {2.5, 50, 25}};
    for (auto &c : cases) {
        t.ctx->style.scale = c.scale;
        kui::Icon i = kui::get_scaled_icon(t.ctx, "x");
        EXPECT_EQ(i.size[0], c.w) << c.scale;
        EXPECT_EQ(i.size[1], c.h) << c.scale;
    }
}

// The About window's banner fades in from its top edge: the window's background shows through
// its first row and it is opaque from a little above its middle, without a step between.
TEST(About_Banner, FadesInFromItsTopEdge) {
    const std::string path = ::testing::TempDir() + "about_banner_" + std::to_string(::getpid()) + ".png";
    const std::span<const unsigned char> png = kui_icon_art::about_banner_png();
    {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(png.data(), 1, png.size(), f), png.size());
        fclose(f);
    }
    const std::vector<kui::u8> rgba = magick_bytes(path + " -depth 8 RGBA:-");
    std::remove(path.c_str());
    const int w = 800, h = 440;
    ASSERT_EQ(rgba.size(), std::size_t(w) * h * 4);
    const auto alpha = [&](int x, int y) { return int(rgba[(std::size_t(y) * w + x) * 4 + 3]); };
    for (int x : {0, w / 3, w - 1}) {
        EXPECT_EQ(alpha(x, 0), 0) << x;
        EXPECT_EQ(alpha(x, h / 2), 255) << x;
        EXPECT_EQ(alpha(x, h - 1), 255) << x;
        for (int y = 1; y < h; ++y) {
            EXPECT_GE(alpha(x, y), alpha(x, y - 1)) << x << ", " << y;
            EXPECT_LE(alpha(x, y) - alpha(x, y - 1), 8) << x << ", " << y;
        }
    }
}

}  // namespace
