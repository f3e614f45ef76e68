// The shader view widget against the real noise programs: the texture it keeps per identity
// and size, what the program wrote into it, and where the picture is drawn.
#include "fumoraxy2/ui_shader_view/ui_shader_view.h"

#include "../simulator/simulator_gl_fixture.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace {

namespace kr = kui_renderer;
namespace F = kui::Widget_Flags;
using sim_test::Simulator_Gl_Test;

// Texture procedures of a back end that makes real GL textures in the test's context and counts
// them; the rest of the null back end stays.
struct Gl_Texture {
    GLuint name = 0;
    int width = 0, height = 0;
};
int created = 0, destroyed = 0;
std::map<kr::Texture_Id, Gl_Texture *> live;

kr::Texture *create_texture(void *, const kr::Image &image, kr::Texture_Filter, kr::Texture_Wrap, std::string_view,
                            const core::Source_Location &) {
    auto *t = new Gl_Texture{0, image.width, image.height};
    gl::api.CreateTextures(GL_TEXTURE_2D, 1, &t->name);
    gl::api.TextureStorage2D(t->name, 1, GL_RGBA8, image.width, image.height);
    ++created;
    live[t->name] = t;
    return reinterpret_cast<kr::Texture *>(t);
}
void destroy_texture(void *, kr::Texture *texture) {
    auto *t = reinterpret_cast<Gl_Texture *>(texture);
    live.erase(t->name);
    gl::api.DeleteTextures(1, &t->name);
    delete t;
    ++destroyed;
}
kr::Texture_Id reference_texture(void *, kr::Texture *texture, bool *ok) {
    *ok = true;
    return reinterpret_cast<Gl_Texture *>(texture)->name;
}
core::u32 texture_name(void *, kr::Texture *texture) { return reinterpret_cast<Gl_Texture *>(texture)->name; }

kr::Backend counting_backend() {
    kr::Backend b = kr::null_backend;
    b.texture_create = create_texture;
    b.texture_destroy = destroy_texture;
    b.texture_reference = reference_texture;
    b.texture_handle = texture_name;
    return b;
}
const kr::Backend backend = counting_backend();

// Flat grey 0.7: no octaves, bias 0.4 (the simulator's own preview test has the closed form).
constexpr double flat[10] = {7, 0, 2, 0.5, 1, 0.4, 1, 8, 0, 0};

// A textured rectangle's record in the draw list.
struct Drawn {
    float x, y, w, h, u0, v0, u1, v1;
    core::u32 color, texture;
};

class Shader_View : public Simulator_Gl_Test {
protected:
    kui::Context *ui = nullptr;
    double time = 1;

    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        ui = kui::create_context();
        kr::Backend_Options o;
        o.backend = "null";
        ASSERT_TRUE(kr::init(&ui->renderer, o));
        ui->renderer.backend = &backend;
        ui->io.window_size[0] = 1000, ui->io.window_size[1] = 600;
        created = destroyed = 0;
    }
    void TearDown() override {
        kui::destroy_context(ui);  // runs the finalizers
        EXPECT_TRUE(live.empty()) << live.size() << " textures left";
        Simulator_Gl_Test::TearDown();
    }
    void frame(const std::function<void()> &body) {
        time += 1.0 / 60;
        kui::begin_input_frame(ui, time);
        kr::reset_draw_list(ui->renderer.draw_list);
        ui->window_bounds = {0, 0, 1000, 600};
        if (kui::begin_window(ui, "#test", {0, 0, 1000, 600}, F::No_Title | F::No_Padding | F::No_Move)) {
            body();
            kui::end_window(ui);
        }
        kui::end_frame(ui);
    }
    // The rectangles of the frame's draw list that show one of the widgets' textures.
    std::vector<Drawn> textured() const {
        const kr::Draw_List *l = ui->renderer.draw_list;
        std::vector<Drawn> out;
        // Six vertices per quad, all naming one record: take the record at the first.
        for (kr::i64 i = 0; i + 6 <= l->vertex_len; i += 6) {
            const kr::Vertex v = l->vertex_buffer[core::usize(i)];
            if (kr::Prim_Kind(v & 63u) != kr::Prim_Kind::Rect_Textured) continue;
            Drawn d;
            std::memcpy(&d, l->primitive_buffer.data() + (v >> 8) * 4, sizeof d);
            if (live.contains(d.texture)) out.push_back(d);  // the widget's own texture only
        }
        return out;
    }
    std::vector<core::u8> pixels(GLuint name, int w, int h) {
        std::vector<core::u8> px(core::usize(w * h * 4));
        gl::api.GetTextureImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(px.size()), px.data());
        return px;
    }
};

TEST_F(Shader_View, KeepsOneTexturePerIdentityAndSize) {
    struct Step {
        const char *label;
        int w, h;
        int created, destroyed;  // totals after the step
    } steps[] = {
        {"noise", 256, 64, 1, 0},  // first use
        {"noise", 256, 64, 1, 0},  // same size: nothing new
        {"noise", 100, 10, 2, 1},  // new size: the old one goes
        {"other", 100, 10, 3, 1},  // another label: its own texture
        {"noise", 100, 10, 3, 1},  // the first label's state is still there
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.label);
        frame([&] {
            main::shader_view_widget(ui, s.label, kui::Unit(s.w), kui::Unit(s.h), fumoraxy_simulator::Program_Type::Noise_Viewer,
                                     ctx, time, flat);
        });
        EXPECT_EQ(created, s.created);
        EXPECT_EQ(destroyed, s.destroyed);
    }
    EXPECT_EQ(live.size(), 2u);
}

TEST_F(Shader_View, ProgramFillsTheWholeTextureAtItsRawSize) {
    // 100 × 10 is no multiple of the work group: the rounded-up dispatch still covers the edges.
    for (auto [w, h] : {std::pair{256, 64}, std::pair{100, 10}}) {
        SCOPED_TRACE(w);
        ui->style.scale = 1.5;
        frame([&] {
            main::shader_view_widget(ui, "noise", kui::Unit(w), kui::Unit(h), fumoraxy_simulator::Program_Type::Noise_Viewer,
                                     ctx, time, flat);
        });
        ASSERT_EQ(live.size(), 1u);
        const Gl_Texture *t = live.begin()->second;
        EXPECT_EQ(t->width, w);  // never scaled
        EXPECT_EQ(t->height, h);
        const std::vector<core::u8> px = pixels(t->name, w, h);
        int off = 0;
        for (core::usize i = 0; i < px.size(); i += 4)
            off += std::abs(int(px[i]) - 179) > 1 || px[i + 3] != 255;
        EXPECT_EQ(off, 0) << "first texel " << int(px[0]);
    }
}

TEST_F(Shader_View, PictureIsDrawnScaledAndFlipped) {
    struct Case {
        double scale;
        int w, h;
        float drawn_w, drawn_h;
    } cases[] = {
        {1.5, 256, 64, 384, 96},
        {2.0, -100, 64, 100, 128},  // a negative width is absolute pixels
        {1.0, 256, 64, 256, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        ui->style.scale = c.scale;
        frame([&] {
            main::shader_view_widget(ui, "noise", kui::Unit(c.w), kui::Unit(c.h), fumoraxy_simulator::Program_Type::Noise_Viewer,
                                     ctx, time, flat);
        });
        const std::vector<Drawn> d = textured();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].w, c.drawn_w);
        EXPECT_EQ(d[0].h, c.drawn_h);
        EXPECT_EQ((std::array{d[0].u0, d[0].v0, d[0].u1, d[0].v1}), (std::array{0.f, 1.f, 1.f, 0.f}));
        // The texture keeps the unscaled size; a negative one is its magnitude, never a
        // refused GL allocation.
        ASSERT_EQ(live.size(), 1u);
        EXPECT_EQ(live.begin()->second->width, std::abs(c.w));
    }
    // No size, no texture: the checkerboard alone, and nothing dispatched.
    frame([&] {
        main::shader_view_widget(ui, "noise", kui::Unit(-1), kui::Unit(0), fumoraxy_simulator::Program_Type::Noise_Viewer,
                                 ctx, time, flat);
    });
    EXPECT_TRUE(live.empty());
    EXPECT_TRUE(textured().empty());
}

}  // namespace
