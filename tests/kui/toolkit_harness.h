// A whole toolkit context for the toolkit's tests: the "null" renderer with the real built-in
// fonts, driven by scripted frames (mouse, buttons, keys and the clock set between frames).
#pragma once

#include "frame_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kui {
inline void PrintTo(const Rect &r, std::ostream *os) { *os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}"; }
}  // namespace kui

namespace kui_test {

// The records of one kind in a draw list, in emission order, each as its 32-bit words read as
// floats (`word` gives a colour or offset word back as bits).
inline std::vector<std::vector<float>> records(const kui_renderer::Draw_List *l, kui_renderer::Prim_Kind kind) {
    std::vector<std::vector<float>> out;
    kui::u32 last = ~0u;
    for (kui::i64 i = 0; i < l->vertex_len; ++i) {
        kui_renderer::Vertex v = l->vertex_buffer[std::size_t(i)];
        if (kui_renderer::Prim_Kind(v & 63u) != kind) continue;
        kui::u32 offset = (v >> 8) * 4;
        if (offset == last) continue;
        last = offset;
        std::vector<float> words(kui_renderer::prim_record_bytes(kind) / 4);
        std::memcpy(words.data(), l->primitive_buffer.data() + offset, words.size() * 4);
        out.push_back(words);
    }
    return out;
}
inline kui::u32 word(float f) {
    kui::u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The bytes a frame's draw list hands the back end (its records and its vertices): two frames
// with the same bytes draw the same pixels, and the back end leaves out the second one.
inline std::vector<kui::u8> draw_list_bytes(const kui_renderer::Draw_List *l) {
    std::vector<kui::u8> bytes(l->primitive_buffer.begin(), l->primitive_buffer.begin() + l->primitive_size);
    const auto *v = reinterpret_cast<const kui::u8 *>(l->vertex_buffer.data());
    bytes.insert(bytes.end(), v, v + l->vertex_len * kui::i64(sizeof(kui_renderer::Vertex)));
    return bytes;
}

struct Toolkit {
    kui::Context *ctx = kui::create_context();
    double time = 10.0;

    explicit Toolkit(int width = 1280, int height = 800) {
        kui_renderer::Backend_Options options;
        options.backend = "null";
        EXPECT_TRUE(kui_renderer::init(&ctx->renderer, options));
        kui::load_style_fonts(ctx);
        ctx->io.window_size[0] = width;
        ctx->io.window_size[1] = height;
    }
    ~Toolkit() { kui::destroy_context(ctx); }

    // A square icon of `size` pixels by that name at every scale, so that widgets draw it
    // without a baked atlas.
    void add_icon(std::string_view name, int size) {
        for (auto &icons : ctx->icons.texture_data) {
            kui::Icon &icon = icons[std::string(name)];
            icon.id = std::string(name);
            icon.size[0] = icon.size[1] = size;
        }
    }
    // Links handed to the system's handler are appended to `opened` instead.
    void record_opened_urls(std::vector<std::string> *opened) {
        ctx->io.udata = opened;
        ctx->io.open_url = [](void *u, std::string_view url) {
            static_cast<std::vector<std::string> *>(u)->emplace_back(url);
            return true;
        };
    }

    void move(int x, int y) { send_mouse_move(ctx->io, time, x, y); }
    void button(kui::Mouse_Button b, bool down) { send_mouse_button(ctx->io, time, b, down); }
    // Rests the mouse at (x, y) for two frames, then a left press and a release, a frame each.
    void click_at(int x, int y, const std::function<void()> &ui) {
        move(x, y);
        frame(ui);
        frame(ui);
        button(kui::Mouse_Button::Left, true);
        frame(ui);
        button(kui::Mouse_Button::Left, false);
        frame(ui);
    }
    void press(int x, int y) { move(x, y), button(kui::Mouse_Button::Left, true); }
    void release() { button(kui::Mouse_Button::Left, false); }
    void key(kui::Key k, kui::Modifier_Set mods = {}) {
        ctx->io.modifiers = mods;
        kui::input_key(ctx->io, k, true, time);
    }
    void release_keys() {
        ctx->io.key_down = {};
        ctx->io.modifiers = {};
    }
    // One frame of `seconds` (1/60 by default) running the UI procedure.
    void frame(const std::function<void()> &ui, double seconds = 1.0 / 60) {
        time += seconds;
        kui::begin_input_frame(ctx, time);
        ui();
        EXPECT_TRUE(ctx->window_stack.empty() && ctx->layout_stack.empty() && ctx->clip_stack.empty() &&
                    ctx->size_stack.empty() && ctx->color_stack.empty() && ctx->font_stack.empty() &&
                    ctx->id_stack.empty())
            << "a push without its pop";
        kui::end_frame(ctx);
    }
    // Draws `ui` once, then `n` more frames: how many of those drew another draw list than the
    // frame before (0: the back end leaves every one of them out).
    int frames_drawn_anew(const std::function<void()> &ui, int n) {
        std::vector<kui::u8> last, next;
        frame([&] {
            ui();
            last = draw_list_bytes(ctx->renderer.draw_list);
        });
        int changed = 0;
        for (int i = 0; i < n; ++i) {
            frame([&] {
                ui();
                next = draw_list_bytes(ctx->renderer.draw_list);
            });
            changed += next != last;
            std::swap(last, next);
        }
        return changed;
    }
    kui::Window *window(std::string_view name) {
        return kui::get_window_by_id(ctx, kui::hash_label(kui::id_seed, name), kui::Widget_Flags::No_Create);
    }
};

}  // namespace kui_test
