// A test scene: every primitive kind, nested and rounded clips, a textured image and text in
// the four built-in faces, drawn through a back end ("gl" unless named) into a real window.
// Writes the frame read back through GL as raw top-down RGBA and keeps the window up for
// `hold` seconds so that the screen can be captured.
//   kui_renderer_scene OUT.rgba [hold_seconds [backend]]
#include "kui/renderer/embedded_fonts.h"
#include "kui/renderer/kui_renderer.h"

#include "gl/gl.h"
#include "kio/kio.h"
#include "kri/kri.h"
#include "kts/kts.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace kr = kui_renderer;

constexpr int W = 480, H = 320;

static void draw_scene(kr::Renderer *r, kr::Texture *image) {
    kr::Draw_List *l = r->draw_list;
    kr::Color white{255, 255, 255, 255}, orange{255, 140, 0, 255}, teal{0, 180, 170, 255}, pink{240, 80, 160, 255};
    kr::draw_rect(l, {10, 10}, {60, 40}, orange);
    kr::draw_rect_rounded(l, {80, 10}, {60, 40}, teal, 0.6f, kr::all_corners);
    kr::draw_rect_rounded_outline(l, {150, 10}, {60, 40}, pink, 0.8f, 3, kr::Top_Left | kr::Bottom_Right);
    kr::draw_circle(l, {245, 30}, 0, 20, white);
    kr::draw_circle(l, {295, 30}, 10, 20, orange);
    kr::draw_line(l, {330, 12}, {390, 48}, 3, teal);
    kr::draw_dashed_line(l, {400, 30}, {470, 30}, 4, 6, 4, white);
    kr::Vec2 poly[] = {{10, 110}, {40, 70}, {70, 110}, {100, 70}};
    kr::draw_poly_line(l, poly, pink, 4);
    // Vertex quad with its own colours, an HSV triangle and a hue ring, as the toolkit writes them.
    auto words = [](kr::Draw_List *l, kr::Prim_Kind kind, std::vector<std::vector<float>> recs, kr::u32 bytes) {
        kr::i64 at = kr::reserve_vertex_records(l, kind, kr::u32(recs.size()), bytes, 0);
        if (at < 0) return;
        for (std::size_t i = 0; i < recs.size(); ++i) std::memcpy(l->primitive_buffer.data() + at + kr::i64(i * bytes), recs[i].data(), recs[i].size() * 4);
    };
    auto bits = [](kr::u32 v) { float f; std::memcpy(&f, &v, 4); return f; };
    float c0 = bits(0xFF0000FFu), c1 = bits(0xFF00FF00u), c2 = bits(0xFFFF0000u);
    words(l, kr::Prim_Kind::Vertex, {{110, 70, c0, 0}, {110, 110, c1, 0}, {150, 110, c2, 0}, {150, 110, c2, 0}, {150, 70, c1, 0}, {110, 70, c0, 0}}, 16);
    words(l, kr::Prim_Kind::Vertex_HSV, {{160, 110, 0.0f, 1, 1, 1, 0}, {200, 70, 0.33f, 1, 1, 1, 0}, {240, 110, 0.66f, 1, 1, 1, 0}}, 28);
    kr::i64 ring = kr::reserve_quad(l, kr::Prim_Kind::Color_Ring, 0);
    float ring_rec[6] = {280, 90, 14, 22, 0, 0};
    if (ring >= 0) std::memcpy(l->primitive_buffer.data() + ring, ring_rec, sizeof ring_rec);
    // Nested clips: a rounded clip inside a plain one.
    kr::add_clip_rect(l, {320, 65, 140, 50}, false);
    kr::add_clip_rect_rounded(l, {300, 70, 150, 60}, 1.0f, kr::all_corners, true);
    kr::draw_rect(l, {300, 60}, {200, 80}, teal);
    kr::pop_clip_rect(l);
    kr::pop_clip_rect(l);
    // A textured image.
    bool ok = false;
    kr::Texture_Id id = r->backend->texture_reference(r->ctx, image, &ok);
    kr::draw_rect_textured(l, id, {10, 125}, {64, 64}, {0, 0}, {1, 1}, white);
    // Text in the four faces at several sizes.
    const char *faces[] = {"Roboto-Medium.ttf", "Roboto-Bold.ttf", "RobotoMono-Medium.ttf", "RobotoMono-Bold.ttf"};
    float y = 145;
    for (int i = 0; i < 4; ++i) {
        int size = 12 + i * 4;
        kr::Font *f = kr::internal_load_font(r, "", faces[i], size, kr::find_embedded_font(faces[i]));
        float w = kr::draw_text(r, f, faces[i], {90, y}, white);
        kr::draw_text(r, f, "fi fl 0123", {90 + w + 12, y}, orange);
        y += float(size) + 12;
    }
}

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kui_renderer_scene OUT.rgba [hold_seconds [backend]]\n");
        return 2;
    }
    int hold = argc > 2 ? std::atoi(argv[2]) : 0;
    std::string_view backend = argc > 3 ? argv[3] : "gl";
    const bool through_kri = backend.starts_with("kri-");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window *window = SDL_CreateWindow("kui renderer scene", 0, 0, W, H, SDL_WINDOW_OPENGL);
    if (!window) return 1;
    kr::Renderer r;
    kr::Backend_Options o;
    o.window = window;
    o.backend = backend;
    // The render-interface back ends start a context of their own with the shipped shader
    // packages, which live in a file system.
    static kio::Context files;
    static kri::Context context;
    if (through_kri) {
        if (!kio::init(&files, kts::context(), "kui-renderer-scene", kio::Init_Flag::MEM)) return 1;
        o.kts_ctx = kts::context();
        o.kio_ctx = &files;
        o.user = &context;
    }
    if (!kr::init(&r, o)) return 1;
    // A checker image with a gradient.
    kr::Image img = kr::create_image_blank(16, 16, kr::Channel_Kind::RGBA);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            kr::u8 *p = &img.data[std::size_t((y * 16 + x) * 4)];
            bool c = ((x / 4) + (y / 4)) % 2 == 0;
            p[0] = kr::u8(x * 16), p[1] = c ? 220 : 40, p[2] = kr::u8(y * 16), p[3] = 255;
        }
    kr::Texture *image = r.backend->texture_create(r.ctx, img, kr::Texture_Filter::NEAREST, kr::Texture_Wrap::CLAMP, "scene image", {});
    std::vector<kr::u8> px(W * H * 4), out(W * H * 4), first, previous;
    const float clear[4] = {0.12f, 0.12f, 0.14f, 1};
    auto read_window = [&] {
        gl::api.ReadBuffer(GL_BACK);
        gl::api.ReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    };
    // The render interface builds the UI program and uploads the glyphs over the first frames:
    // those draw until the frame has changed from the first one and then stays the same.
    for (int frame = 0; frame < (through_kri ? 200 : 2); ++frame) {
        r.backend->begin(r.ctx, clear, W, H);
        kr::reset_draw_list(r.draw_list);
        draw_scene(&r, image);
        kr::sort_draw_commands(r.draw_list);
        r.backend->end(r.ctx, r.draw_list);
        if (!through_kri) continue;
        read_window();
        if (frame == 0) first = px;
        else if (px != first && px == previous) break;
        previous = px;
    }
    read_window();
    for (int y = 0; y < H; ++y) std::memcpy(&out[std::size_t(y * W * 4)], &px[std::size_t((H - 1 - y) * W * 4)], W * 4);
    FILE *f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size()) return 1;
    std::fclose(f);
    for (int t = 0; t < hold * 10; ++t) {
        SDL_PumpEvents();
        SDL_Delay(100);
    }
    r.backend->texture_destroy(r.ctx, image);
    kr::fini(&r);
    // The window and display stay until the process ends: closing the display unloads the GL
    // driver, whose own allocations the leak checker could then no longer name.
    return 0;
}
