/*
 * Checks the thumbnail atlas on a real GL context, reading texels back from the atlas texture. One
 * window and renderer serve the whole suite, while each test gets its own atlas. The tests climb
 * in scope: the allocator alone, then a copy from a texture into an allocated node, then the
 * toolkit's flipbook drawing, which takes a region, scales a cell into it and draws it.
 * Allocations stay until a reset, so the order of requests within a test decides where each one
 * lands.
 */
#include "kui/atlas/kui_atlas.h"
#include "kui/kui.h"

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
    // The atlas goes first, so GL errors recorded while it is destroyed still count against this
    // test. Clearing the list keeps them from failing the next test too.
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
    // The third request is too wide for the 3896 left beside the first two, so it opens a strip at
    // y = 50. The 3896 x 50 one then fills the first strip exactly, 4096 x 4036 fills all below y
    // = 60, and 1 x 1 still finds the 96 x 10 rest at x = 4000. The two requests of 4097 must fail
    // without using up space.
    std::vector<Ask> asks = {{100, 50, true, 0, 0},   {100, 50, true, 100, 0}, {4000, 10, true, 0, 50},
                             {4097, 1, false, 0, 0},  {1, 4097, false, 0, 0},  {3896, 50, true, 200, 0},
                             {4096, 4036, true, 0, 60}, {1, 1, true, 4000, 50}};
    // The second pass must get the same places as the first, which it can't if the reset leaves a
    // node behind.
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
    // Texel (x, y) has index y * 4 + x and a red value of ten times that: (2, 1) is index 6, so
    // 60.
    for (int i = 0; i < 16; ++i) src[std::size_t(i * 4)] = (unsigned char)(i * 10), src[std::size_t(i * 4 + 3)] = 255;
    GLuint tex = 0;
    gl::api.CreateTextures(GL_TEXTURE_2D, 1, &tex);
    gl::api.TextureStorage2D(tex, 1, GL_RGBA8, 4, 4);
    gl::api.TextureSubImage2D(tex, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, src.data());
    // Takes the origin first, so the node under test lies elsewhere and a copy that ignores the
    // node's position is caught.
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

TEST_F(Thumbnail_Atlas, flipbook_cell_is_scaled_into_the_atlas_and_drawn) {
    // A 2 x 1 sheet of two 1 x 1 cells: frame 0 red, frame 1 blue.
    kr::Image sheet = kr::create_image_blank(2, 1, kr::Channel_Kind::RGBA);
    const unsigned char px[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    std::copy(px, px + 8, sheet.data.begin());
    kr::Texture *tex = renderer.backend->texture_create(renderer.ctx, sheet, kr::Texture_Filter::LINEAR,
                                                        kr::Texture_Wrap::CLAMP, "sheet", core::Source_Location::current());
    kr::destroy_image(&sheet);
    ASSERT_TRUE(tex);
    kui::Flipbook fb;
    fb.sheet = tex, fb.width = 2, fb.height = 1, fb.frames = 2, fb.fps = 1, fb.columns = 2, fb.rows = 1;
    // A toolkit context drawing through the suite's renderer (handed back before it is destroyed).
    kui::Context *ui = kui::create_context();
    ui->renderer = renderer;
    // Emptied so that the vertex count checked at the end comes from this draw alone.
    kr::reset_draw_list(ui->renderer.draw_list);
    kui::draw_flipbook_cell(ui, &atlas, {0, 0, 4, 3}, fb, 1, 0.5);
    ASSERT_TRUE(atlas.root.l);  // a 4 x 3 region was taken: the first one sits at the origin
    std::vector<unsigned char> out(4 * 3 * 4);
    gl::api.GetTextureSubImage(atlas.texture_name, 0, 0, 0, 0, 4, 3, 1, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(out.size()),
                               out.data());
    // Frame 1's blue, scaled with linear filtering: the right half is the cell itself, the
    // left half blends toward the neighbouring red cell as a linear blit does.
    for (int y = 0; y < 3; ++y) {
        const unsigned char *row = &out[std::size_t(y * 16)];
        for (int x = 2; x < 4; ++x) {
            EXPECT_EQ(row[x * 4], 0) << x << "," << y;
            EXPECT_EQ(row[x * 4 + 2], 255) << x << "," << y;
        }
        // The leftmost pixel samples the sheet at x = 1 + 0.5 / 4 = 1.125, between the texel
        // centres 0.5 and 1.5, which gives 0.375 red and 0.625 blue. From the third pixel on, the
        // sample at 1.625 is past the last centre, so no red is left.
        EXPECT_GT(row[2], row[0]) << y;
        EXPECT_GT(row[0], 0) << y;
    }
    EXPECT_GT(ui->renderer.draw_list->vertex_len, 0u);  // and drawn as an image
    // The context must let go of the shared renderer before it is destroyed: the texture, the
    // atlas and the suite's teardown still need it.
    ui->renderer = {};
    kui::destroy_context(ui);
    renderer.backend->texture_destroy(renderer.ctx, tex);
}
