// The GPU rows on llvmpipe: the voxel histograms of a simulated plume against a count on the
// CPU, when they count again, the colour-ramp texture against its formula, and the finalizers.
#include "fumoraxy2/ui_parameters/ui_parameters.h"

#include "../simulator/simulator_gl_fixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace {

namespace fs = fumoraxy_simulator;
namespace kr = kui_renderer;
namespace F = kui::Widget_Flags;
using core::f32;
using core::f64;
using core::u32;
using core::usize;
using sim_test::Section_Recorder;
using sim_test::Simulator_Gl_Test;

// A back end whose textures are real GL textures of the test's context, counting updates.
struct Gl_Texture {
    GLuint name = 0;
};
int updates = 0;
std::map<GLuint, Gl_Texture *> live;

kr::Texture *create_texture(void *, const kr::Image &image, kr::Texture_Filter, kr::Texture_Wrap, std::string_view,
                            const core::Source_Location &) {
    auto *t = new Gl_Texture{};
    gl::api.CreateTextures(GL_TEXTURE_2D, 1, &t->name);
    gl::api.TextureStorage2D(t->name, 1, GL_RGBA8, image.width, image.height);
    if (!image.data.empty())
        gl::api.TextureSubImage2D(t->name, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, image.data.data());
    live[t->name] = t;
    return reinterpret_cast<kr::Texture *>(t);
}
void destroy_texture(void *, kr::Texture *texture) {
    auto *t = reinterpret_cast<Gl_Texture *>(texture);
    live.erase(t->name);
    gl::api.DeleteTextures(1, &t->name);
    delete t;
}
void update_texture(void *, kr::Texture *texture, const kr::Image &image) {
    ++updates;
    gl::api.TextureSubImage2D(reinterpret_cast<Gl_Texture *>(texture)->name, 0, 0, 0, image.width, image.height, GL_RGBA,
                              GL_UNSIGNED_BYTE, image.data.data());
}
kr::Texture_Id reference_texture(void *, kr::Texture *texture, bool *ok) {
    *ok = true;
    return reinterpret_cast<Gl_Texture *>(texture)->name;
}
u32 texture_name(void *, kr::Texture *texture) { return reinterpret_cast<Gl_Texture *>(texture)->name; }

kr::Backend gl_backend() {
    kr::Backend b = kr::null_backend;
    b.texture_create = create_texture;
    b.texture_destroy = destroy_texture;
    b.texture_update = update_texture;
    b.texture_reference = reference_texture;
    b.texture_handle = texture_name;
    return b;
}
const kr::Backend backend = gl_backend();

std::vector<u32> read_buffer(GLuint buffer, usize count) {
    std::vector<u32> out(count);
    gl::api.GetNamedBufferSubData(buffer, 0, GLsizeiptr(count * 4), out.data());
    return out;
}

std::vector<core::u8> read_texture(GLuint name, int w, int h) {
    std::vector<core::u8> px(usize(w * h * 4));
    gl::api.GetTextureImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(px.size()), px.data());
    return px;
}

class Panel_Gl : public Simulator_Gl_Test {
protected:
    kui::Context *ui = nullptr;
    double time = 1;
    main::Export_State exporting{};

    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        ui = kui::create_context();
        kr::Backend_Options o;
        o.backend = "null";
        ASSERT_TRUE(kr::init(&ui->renderer, o));
        ui->renderer.backend = &backend;
        ui->io.window_size[0] = 1000, ui->io.window_size[1] = 800;
        updates = 0;
    }
    void TearDown() override {
        if (ui) kui::destroy_context(ui);
        EXPECT_TRUE(live.empty()) << live.size() << " textures left";
        Simulator_Gl_Test::TearDown();
    }
    void frame(const std::function<void()> &body) {
        time += 1.0 / 60;
        kui::begin_input_frame(ui, time);
        kr::reset_draw_list(ui->renderer.draw_list);
        ui->window_bounds = {0, 0, 1000, 800};
        if (kui::begin_window(ui, "#test", {0, 0, 1000, 800}, F::No_Title | F::No_Padding | F::No_Move)) {
            body();
            kui::end_window(ui);
        }
        kui::end_frame(ui);
        fs::invalidate_gl_state_cache(ctx);
    }
    // The shared histogram state of the window's scope.
    main::Histogram_Context *histograms() {
        main::Histogram_Context *hc = nullptr;
        frame([&] {
            kui::push_id(ui, "#voxel_histograms");
            hc = kui::get_state_object<main::Histogram_Context>(ui, kui::get_id(ui, "#ctx"), main::histogram_buffer_finalizer);
            kui::pop_id(ui);
        });
        return hc;
    }
    int counts_in(const std::function<void()> &body) {
        Section_Recorder recorder;
        frame(body);
        const std::vector<std::string> opened = Section_Recorder::opened();
        return int(std::count(opened.begin(), opened.end(), "Compute Histograms"));
    }
};

TEST_F(Panel_Gl, HistogramsCountTheSimulatedVolumeOncePerStep) {
    sim_test::set_up_lit_plume(ctx, 64, 40, 64, 64);
    const main::Histogram_Sources sources{ctx, &exporting};
    const f64 smoke_range[2] = {0.05, 0.5}, all[2] = {0, DBL_MAX};
    const auto two_widgets = [&] {
        main::ui_histogram(ui, main::Histogram_Kind::Density, smoke_range, sources);
        main::ui_histogram(ui, main::Histogram_Kind::Fuel, all, sources);
    };
    // The simulated plume, with a few voxels past the picture's range and a few negative ones
    // in every channel, as the displayed volume.
    sim_test::Field volume = sim_test::read_field(*ctx, fs::Texture_Name::Advection, 1);
    ASSERT_EQ(volume.w, 64);
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c) {
            volume.at(i, 1, 2, c) = c == 1 ? 20000.0f : 1.5f;  // 200 and 150 bins
            volume.at(i, 3, 4, c) = -0.25f;
            volume.at(i, 5, 6, c) = c == 1 ? 9999.0f : 0.9999f;  // the last bin
        }
    volume = sim_test::upload_field(ctx, fs::Texture_Name::Advection, 1, volume);
    // One count for two widgets in the frame.
    EXPECT_EQ(counts_in(two_widgets), 1);
    main::Histogram_Context *hc = histograms();
    ASSERT_NE(hc->buffer, 0u);

    // The bins from the volume read back: density 0.01, temperature 100, fuel and flames 0.01
    // a bin; negatives in bin 0, values of 100 bins or more not counted.
    const f32 bin[4] = {0.01f, 100.0f, 0.01f, 0.01f};
    std::vector<u32> expected(400, 0);
    usize above = 0, nonzero = 0;
    for (usize i = 0; i < volume.texels.size(); i += 4)
        for (usize c = 0; c < 4; ++c) {
            const f32 v = volume.texels[i + c];
            const int b = std::max(int(std::floor(v / bin[c])), 0);
            if (v != 0) ++nonzero;
            if (b < 100) expected[c * 100 + usize(b)]++;
            else ++above;
        }
    ASSERT_GT(nonzero, 1000u) << "the plume left too little to count";
    const std::vector<u32> counted = read_buffer(hc->buffer, 400);
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(above, 16u * 4);
    for (int c = 0; c < 4; ++c) EXPECT_GE(counted[usize(c) * 100 + 99], 16u) << c;

    // Paused: no count; a step: one; during an export's step or while exporting: none.
    EXPECT_EQ(counts_in(two_widgets), 0);
    ctx->sim_ctx.steps += 1;
    EXPECT_EQ(counts_in(two_widgets), 1);
    ctx->sim_ctx.steps += 1;
    exporting.in_step = true;
    EXPECT_EQ(counts_in(two_widgets), 0);
    exporting.in_step = false;
    exporting.exporting = true;
    EXPECT_EQ(counts_in(two_widgets), 0);
    exporting.exporting = false;
    EXPECT_EQ(counts_in(two_widgets), 1);

    // The density picture (made first, so the lower texture name): bin 0 holds most voxels and
    // lies below the highlighted range (bins 5 to 50), so its foot is white greyed to 0.58; high
    // up inside the range it is black.
    ASSERT_EQ(live.size(), 2u);
    const std::vector<core::u8> density = read_texture(live.begin()->first, 512, 128);
    const auto px = [&](int x, int y) { return int(density[(usize(y) * 512 + usize(x)) * 4]); };
    EXPECT_NEAR(px(0, 0), 0.58 * 255, 1);
    EXPECT_EQ(px(100, 127), 0);
    EXPECT_EQ(density[3], 255);
}

// Dragging over the picture zooms both axes by 0.001 a pixel with the cursor hidden and put
// back where the press began; the reset button is disabled at rest and restores the zoom.
int warps = 0;
bool record_warp(void *, const core::i32 *) { return ++warps > 0; }

TEST_F(Panel_Gl, HistogramZoomDragAndReset) {
    const f64 range[2] = {0, 1};
    const main::Histogram_Sources none{};
    ui->io.set_mouse_pos = record_warp;
    const auto draw = [&] { main::ui_histogram(ui, main::Histogram_Kind::Density, range, none); };
    const auto mouse = [&](int x, int y, bool down) {
        kui::Mouse_Message m;
        m.pos[0] = x, m.pos[1] = y;
        m.time = time;
        kui::apply_mouse_message(ui->io, m);
        if (down != ui->io.mouse_down.has(kui::Mouse_Button::Left)) {
            m.kind = down ? kui::Mouse_Message::Kind::Button_Down : kui::Mouse_Message::Kind::Button_Up;
            kui::apply_mouse_message(ui->io, m);
        }
        frame(draw);
    };
    frame(draw);
    frame(draw);
    main::Histogram_Context *hc = histograms();
    // The picture starts at the window's layout origin; press inside it and drag.
    mouse(100, 60, false);
    mouse(100, 60, true);
    mouse(130, 40, true);  // 30 right, 20 up, then back at the press point
    EXPECT_EQ(ui->io.mouse_cursor, kui::Mouse_Cursor::None);
    EXPECT_GE(warps, 1);
    mouse(100, 60, false);
    EXPECT_NEAR(hc->zoom[0][0], 0.03, 1e-12);
    EXPECT_NEAR(hc->zoom[0][1], -0.02, 1e-12);
    EXPECT_DOUBLE_EQ(main::histogram_bin_size(main::Histogram_Kind::Density, hc->zoom[0][0]), 0.01 / std::pow(10.0, 0.03));
    EXPECT_EQ(hc->zoom[1][0], 0);  // the other kinds keep theirs
    // Reset: the "##reset" icon right of the picture.
    ui->lookup.active = true;
    frame(draw);
    std::array<int, 2> at{};
    for (const kui::Lookup_Item &item : ui->lookup.items)
        if (item.type == kui::Lookup_Item_Type::Icon && item.str == "reset") at = {item.rect.x + item.rect.w / 2, item.rect.y + item.rect.h / 2};
    ASSERT_NE(at[0], 0);
    mouse(at[0], at[1], false);
    mouse(at[0], at[1], true);
    mouse(at[0], at[1], false);
    EXPECT_EQ(hc->zoom[0][0], 0);
    EXPECT_EQ(hc->zoom[0][1], 0);
    ui->io.set_mouse_pos = nullptr;
}

// The node tags: each histogram tag reaches its widget with its label; the shading node's fuel
// histogram highlights every bin, the VDB export node's only its fuel range.
TEST_F(Panel_Gl, HistogramTagsOfShadingAndVdbExport) {
    sim_test::set_up_lit_plume(ctx, 32, 10, 32, 32);
    const main::Histogram_Sources sources{ctx, &exporting};
    nodes::Node_Shading shading{};
    nodes::Node_Export_VDB vdb{};
    vdb.fuel_range = {{0.1, 0.2}};
    std::vector<std::string> labels;
    bool unknown = true;
    kui::load_style_fonts(ui);  // the labels are looked up by their text
    ui->lookup.active = true;
    frame([&] {
        kui::push_id_ptr(ui, &vdb);
        EXPECT_TRUE(main::ui_export_vdb_node_tag(ui, &vdb, "#fuel_histogram", sources));
        kui::pop_id(ui);
        kui::push_id_ptr(ui, &shading);
        for (const char *tag : {"#smoke_histogram", "#temperature_histogram_for_smoke", "#temperature_histogram_for_flames",
                                "#fuel_histogram", "#color_ramp_output_smoke", "#color_ramp_output_flames"})
            EXPECT_TRUE(main::ui_shading_node_tag(ui, &shading, tag, sources)) << tag;
        unknown = main::ui_shading_node_tag(ui, &shading, "#density_histogram", sources);
        kui::pop_id(ui);
    });
    EXPECT_FALSE(unknown);
    for (const kui::Lookup_Item &item : ui->lookup.items)
        if (item.type == kui::Lookup_Item_Type::Text && item.str.find("Histogram") != std::string::npos) labels.push_back(item.str);
    EXPECT_EQ(labels, (std::vector<std::string>{"Fuel Histogram", "Smoke Histogram", "Temperature Histogram",
                                                "Temperature Histogram", "Fuel Histogram"}));
    // The 512 × 128 pictures in creation order: the VDB node's fuel, then the shading node's
    // density, temperature (one picture for both temperature tags) and fuel.
    std::vector<GLuint> names;
    for (auto [name, t] : live)
        if (sim_test::texture_extent(name)[0] == 512 && sim_test::texture_extent(name)[1] == 128) names.push_back(name);
    ASSERT_EQ(names.size(), 4u);
    // Greyed pixels of the bottom row: neither black nor white.
    const auto greyed_pixels = [&](GLuint name) {
        const std::vector<core::u8> px = read_texture(name, 512, 128);
        int n = 0;
        for (usize x = 0; x < 512; ++x) n += px[x * 4] != 0 && px[x * 4] != 255;
        return n;
    };
    EXPECT_EQ(greyed_pixels(names[3]), 0);
    EXPECT_GT(greyed_pixels(names[0]), 400);  // only bins 10 to 20 of 100 highlighted
}

// Noise shapes that differ only in the seed preview different noise, unless their seeds share
// the low 32 bits.
TEST_F(Panel_Gl, NoisePreviewFollowsTheSeedHash) {
    nodes::Node_Shape_Noise a{}, b{}, c{};
    for (nodes::Node_Shape_Noise *n : {&a, &b, &c}) {
        n->octaves = 3, n->lacunarity = 2, n->gain = 0.5, n->amplitude = 1, n->bias = 0.2;
        n->animation_speed = 0, n->scale = 8;
    }
    a.seed = 1, b.seed = 4294967297.0, c.seed = 2;
    frame([&] {
        for (nodes::Node_Shape_Noise *n : {&a, &b, &c}) {
            kui::push_id_ptr(ui, n);
            main::ui_noise_preview(ui, n, ctx, 12.5);
            kui::pop_id(ui);
        }
    });
    ASSERT_EQ(live.size(), 3u);
    std::vector<std::vector<core::u8>> pictures;
    for (auto [name, t] : live) pictures.push_back(read_texture(name, 256, 64));
    // Creation order is texture-name order: a, b, c.
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_NE(pictures[0], pictures[2]);
}

// The volume node's modulation previews: the seed hash picks the noise as above, and each of the
// four entries draws under its own id scope although they share the view's id.
TEST_F(Panel_Gl, ModulationNoisePreviewsFollowTheSeedHash) {
    nodes::Node_Volume_Modulation m[4]{};
    for (nodes::Node_Volume_Modulation &x : m) {
        x.noise_octaves = 3, x.noise_lacunarity = 2, x.noise_gain = 0.5, x.noise_speed = 0, x.noise_size = 0.25;
    }
    m[0].noise_seed = 1, m[1].noise_seed = 4294967297.0, m[2].noise_seed = 2, m[3].noise_seed = 1;
    // The volume node's curves as the set-up leaves them: identity ramps in every layer.
    const fs::Texture_Swap_Chain &curves = ctx->textures[usize(fs::Texture_Name::Curve_Array_Texture)];
    ASSERT_GE(curves.size.h, 12);
    std::vector<float> ramp(usize(curves.size.w));
    for (usize i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / float(ramp.size() - 1);
    for (core::i32 layer = 0; layer < core::i32(curves.size.h); ++layer) fs::upload_texture_data(ctx, curves, layer, curves.size.w, 1, 1, ramp.data());
    frame([&] {
        for (core::i64 k = 0; k < 4; ++k) {
            kui::push_id_ptr(ui, &m[k]);
            main::modulation_noise_preview(ui, k == 3 ? 0 : k, m[k], ctx, 12.5);
            kui::pop_id(ui);
        }
    });
    ASSERT_EQ(live.size(), 4u);
    std::vector<std::vector<core::u8>> pictures;
    for (auto [name, t] : live) pictures.push_back(read_texture(name, 256, 64));
    // Not one flat grey: the noise reaches the picture.
    std::set<core::u8> reds;
    for (usize i = 0; i < pictures[0].size(); i += 4) reds.insert(pictures[0][i]);
    EXPECT_GT(reds.size(), 8u);
    EXPECT_EQ(pictures[0], pictures[1]);  // seeds with equal low 32 bits
    EXPECT_EQ(pictures[0], pictures[3]);  // same settings, same modulation slot
    EXPECT_NE(pictures[0], pictures[2]);  // another seed
}

TEST_F(Panel_Gl, ColorRampTextureAndUpdates) {
    f64 from[3] = {0.1, 0.2, 0.3}, to[3] = {0.9, 0.6, 0.0}, exponents[3] = {1, 2, 0.5};
    const auto draw = [&] { main::init_color_ramp(ui, "color_ramp", from, to, exponents); };
    frame(draw);
    ASSERT_EQ(live.size(), 1u);
    const GLuint name = live.begin()->first;
    const std::vector<core::u8> px = read_texture(name, 512, 1);
    int mismatches = 0;
    for (int i = 0; i < 512; ++i) {
        for (int c = 0; c < 3; ++c) {
            const f64 t = std::pow(i / 512.0, exponents[c]);
            if (px[usize(i) * 4 + usize(c)] != core::u8((t * to[c] + (1 - t) * from[c]) * 255)) ++mismatches;
        }
        if (px[usize(i) * 4 + 3] != 255) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    // Unchanged: no upload; a change: one, then none; a NaN keeps counting as a change.
    for (int i = 0; i < 3; ++i) frame(draw);
    EXPECT_EQ(updates, 0);
    to[1] = 0.7;
    frame(draw);
    frame(draw);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(read_texture(name, 512, 1)[1], core::u8(0.2 * 255));
    exponents[2] = std::nan("");
    frame(draw);
    frame(draw);
    EXPECT_EQ(updates, 3);
}

TEST_F(Panel_Gl, FinalizersReleaseTheBufferAndTextures) {
    const f64 range[2] = {0, 1}, c[3] = {0, 0, 0}, e[3] = {1, 1, 1};
    const main::Histogram_Sources none{};  // no simulator: the widgets draw but do not count
    frame([&] {
        main::ui_histogram(ui, main::Histogram_Kind::Flames, range, none);
        main::init_color_ramp(ui, "ramp", c, c, e);
    });
    main::Histogram_Context *hc = histograms();
    const GLuint buffer = hc->buffer;
    std::vector<GLuint> textures;
    for (auto [name, t] : live) textures.push_back(name);
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_TRUE(gl::api.IsBuffer(buffer));
    kui::destroy_context(ui);
    ui = nullptr;
    EXPECT_FALSE(gl::api.IsBuffer(buffer));
    for (GLuint t : textures) EXPECT_FALSE(gl::api.IsTexture(t));
    // A state whose buffer was never made deletes the name 0, which GL ignores.
    main::Histogram_Context empty{};
    main::histogram_buffer_finalizer(nullptr, &empty);
    EXPECT_TRUE(take_gl_messages().empty());
}

}  // namespace
