#include "kui/atlas/kui_atlas.h"

#include "gl/gl.h"
#include "kui/renderer/ui_test_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace ka = kui_atlas;
namespace kr = kui_renderer;

namespace {

class Thumbnail_Atlas : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(kui_test::open_ui_window(&window, &renderer, 32, 32, false)) << SDL_GetError(); }
    static void TearDownTestSuite() { kr::fini(&renderer); }
    void SetUp() override { ASSERT_TRUE(ka::create(&atlas, &renderer)); }
    void TearDown() override {
        ka::destroy(&atlas);
        for (auto &e : kui_test::gl_errors) ADD_FAILURE() << "GL error: " << e;
        kui_test::gl_errors.clear();
    }
    static SDL_Window *window;
    static kr::Renderer renderer;
    ka::Atlas atlas;
};

SDL_Window *Thumbnail_Atlas::window = nullptr;
kr::Renderer Thumbnail_Atlas::renderer;

}  // namespace

TEST_F(Thumbnail_Atlas, first_fit_splits_and_reset) {
    struct Ask {
        int w, h;
        bool ok;
        int x, y;
    };
    std::vector<Ask> asks = {{100, 50, true, 0, 0},   {100, 50, true, 100, 0}, {4000, 10, true, 0, 50},
                             {4097, 1, false, 0, 0},  {1, 4097, false, 0, 0},  {3896, 50, true, 200, 0},
                             {4096, 4036, true, 0, 60}, {1, 1, true, 4000, 50}};
    for (int frame = 0; frame < 2; ++frame) {
        for (const Ask &a : asks) {
            SCOPED_TRACE(testing::Message() << "frame " << frame << ": " << a.w << "x" << a.h);
            ka::Node *n = ka::node_allocate(&atlas, &atlas.root, a.w, a.h);
            ASSERT_EQ(n != nullptr, a.ok);
            if (!n) continue;
            EXPECT_EQ(n->x, a.x);
            EXPECT_EQ(n->y, a.y);
            EXPECT_EQ(n->w, a.w);
            EXPECT_EQ(n->h, a.h);
        }
        ka::reset(&atlas);
        EXPECT_EQ(atlas.root.l, nullptr);
        EXPECT_EQ(atlas.root.w, 4096);
    }
}

TEST_F(Thumbnail_Atlas, copy_lands_in_the_node_rectangle) {
    // A 4 x 4 source with a distinct colour per texel.
    std::vector<unsigned char> src(4 * 4 * 4);
    for (int i = 0; i < 16; ++i) src[std::size_t(i * 4)] = (unsigned char)(i * 10), src[std::size_t(i * 4 + 3)] = 255;
    GLuint tex = 0;
    gl::api.CreateTextures(GL_TEXTURE_2D, 1, &tex);
    gl::api.TextureStorage2D(tex, 1, GL_RGBA8, 4, 4);
    gl::api.TextureSubImage2D(tex, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, src.data());
    ASSERT_TRUE(ka::node_allocate(&atlas, &atlas.root, 7, 3));
    ka::Node *n = ka::node_allocate(&atlas, &atlas.root, 2, 2);
    ASSERT_TRUE(n);
    ka::copy_to_node(&atlas, n, tex, 1, 1, 2, 2);
    std::vector<unsigned char> out(2 * 2 * 4);
    gl::api.GetTextureSubImage(atlas.texture_name, 0, n->x, n->y, 0, 2, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(out.size()), out.data());
    EXPECT_EQ(out[0], 50);   // source texel (1, 1)
    EXPECT_EQ(out[4], 60);   // (2, 1)
    EXPECT_EQ(out[8], 90);   // (1, 2)
    EXPECT_EQ(out[12], 100); // (2, 2)
    kr::Vec2 uv0, uv1;
    ka::node_uv(&atlas, n, &uv0, &uv1);
    EXPECT_FLOAT_EQ(uv0.x, float(n->x) / 4096);
    EXPECT_FLOAT_EQ(uv1.y, float(n->y + 2) / 4096);
    gl::api.DeleteTextures(1, &tex);
}
