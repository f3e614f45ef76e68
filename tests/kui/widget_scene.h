// A main window for widget tests: the widgets under test are drawn in its body every frame,
// and what each frame drew (texts, icons, rects) is kept for the test to read.
#pragma once

#include "toolkit_harness.h"

#include <cstring>
#include <string>
#include <vector>

namespace kui_test {

struct Widget_Scene {
    Toolkit t;
    std::function<void()> body;

    explicit Widget_Scene(std::function<void()> ui = {}) : body(std::move(ui)) { t.ctx->lookup.active = true; }

    void ui() {
        if (!kui::begin_window(t.ctx, "Main", {0, 0, 1000, 700}, kui::Widget_Flags::No_Title)) return;
        body();
        kui::end_window(t.ctx);
    }
    void frame(double seconds = 1.0 / 60) { t.frame([&] { ui(); }, seconds); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void click_at(int x, int y) { t.click_at(x, y, [&] { ui(); }); }
    // Press at `from`, move to `to` in one step, release; a frame after each step.
    void drag(int fx, int fy, int tx, int ty, kui::Modifier_Set mods = {}) {
        t.ctx->io.modifiers = mods;
        t.move(fx, fy);
        frames(2);
        t.button(kui::Mouse_Button::Left, true);
        frame();
        t.move(tx, ty);
        frame();
        t.release();
        frame();
        t.ctx->io.modifiers = {};
    }
    // Rests the mouse at (x, y) for two frames, then presses the left button for one frame (the
    // button stays down).
    void press_at(int x, int y) {
        t.move(x, y);
        frames(2);
        t.button(kui::Mouse_Button::Left, true);
        frame();
    }
    // One frame with the key pressed (and the modifiers held), one after its release.
    void key_press(kui::Key k, kui::Modifier_Set mods = {}) {
        t.key(k, mods);
        frame();
        t.release_keys();
        frame();
    }
    // A right click resting at (x, y) first, then three frames: an auto-sized popup it opens
    // takes its size in the frame after it opens.
    void right_click_at(int x, int y) {
        t.move(x, y);
        frames(2);
        t.button(kui::Mouse_Button::Right, true);
        frame();
        t.button(kui::Mouse_Button::Right, false);
        frames(3);
    }
    // Clicks the middle of the text drawn in the last frame (a menu row, a button); false when
    // no such text was drawn.
    bool click_text(std::string_view text) {
        for (const kui::Lookup_Item &item : t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text && item.str == text) {
                click_at(item.rect.x + item.rect.w / 2, item.rect.y + item.rect.h / 2);
                return true;
            }
        return false;
    }
    // Selects all of the active text box, types the text and submits it with Return.
    void type_and_submit(std::string_view text) {
        t.key(kui::Key::A, kui::modifier_set({kui::Modifier_Key::Ctrl}));
        frame();
        t.release_keys();
        kui::input_text(t.ctx->io, text);
        frame();
        t.key(kui::Key::Return);
        frame();
        t.release_keys();
        frame();
    }
    // The texts or icon names drawn in the last frame, in drawing order.
    std::vector<std::string> drawn(kui::Lookup_Item_Type type) const {
        std::vector<std::string> out;
        for (const kui::Lookup_Item &item : t.ctx->lookup.items)
            if (item.type == type) out.push_back(item.str);
        return out;
    }
    std::vector<std::string> texts() const { return drawn(kui::Lookup_Item_Type::Text); }
    std::vector<std::string> icons() const { return drawn(kui::Lookup_Item_Type::Icon); }
    // Gives icons of these names an 8 × 8 cell in the icon atlas, so drawing them emits records.
    void add_icons(std::initializer_list<const char *> names) {
        for (const char *n : names) {
            kui::Icon icon;
            icon.id = n;
            icon.size[0] = icon.size[1] = 8;
            t.ctx->icons.texture_data[0][n] = icon;
        }
    }
    // The colours of the icons drawn in the last frame, in drawing order.
    std::vector<kui::Color> icon_tints() const {
        std::vector<kui::Color> out;
        for (const std::vector<float> &r : records(t.ctx->renderer.draw_list, kui_renderer::Prim_Kind::Rect_Textured)) {
            if (word(r[9]) != kui::Texture_Id::Icons) continue;
            const kui::u32 c = word(r[8]);
            out.push_back({kui::u8(c), kui::u8(c >> 8), kui::u8(c >> 16), kui::u8(c >> 24)});
        }
        return out;
    }
    bool drew_text(std::string_view s) const {
        for (const std::string &x : texts())
            if (x == s) return true;
        return false;
    }
};

}  // namespace kui_test
