#include "kui/sdl/kui_sdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace {

using core::f64;
using core::i64;
using kui::Key;

TEST(KeyMap, Groups) {
    const std::pair<SDL_Keycode, Key> cases[] = {
        {SDLK_a, Key::A},           {SDLK_z, Key::Z},
        {SDLK_1, Key::Key_1},       {SDLK_9, Key::Key_9},         {SDLK_0, Key::Key_0},
        {SDLK_F1, Key::F1},         {SDLK_F12, Key::F12},
        {SDLK_BACKQUOTE, Key::Grave_Accent},                      {SDLK_EQUALS, Key::Equal},
        {SDLK_SEMICOLON, Key::Semicolon},                         {SDLK_LEFTBRACKET, Key::Left_Bracket},
        {SDLK_RIGHTBRACKET, Key::Right_Bracket},                  {SDLK_BACKSLASH, Key::Backslash},
        {SDLK_PAGEDOWN, Key::Page_Down},                          {SDLK_CAPSLOCK, Key::Capslock},
        {SDLK_KP_0, Key::Kp_0},     {SDLK_KP_9, Key::Kp_9},       {SDLK_KP_MINUS, Key::Kp_Subtract},
        {SDLK_KP_PLUS, Key::Kp_Add}, {SDLK_KP_ENTER, Key::Kp_Enter}, {SDLK_KP_DECIMAL, Key::Kp_Decimal},
        {SDLK_ESCAPE, Key::Escape}, {SDLK_RETURN, Key::Return},   {SDLK_DELETE, Key::Delete},
        {SDLK_LGUI, Key::Left_Super}, {SDLK_RALT, Key::Right_Alt}, {SDLK_RGUI, Key::Right_Super},
        {SDLK_RIGHT, Key::Right},   {SDLK_DOWN, Key::Down},
    };
    for (auto [code, key] : cases) EXPECT_EQ(kui_sdl::lookup_key(code), key) << SDL_GetKeyName(code);
}

TEST(KeyMap, UnreportedCodes) {
    // Insert and the apostrophe exist only in key strokes; the keypad period is not the
    // keypad decimal; upper-case letters are not key codes.
    for (SDL_Keycode code : std::initializer_list<SDL_Keycode>{SDLK_INSERT, SDLK_QUOTE, SDLK_KP_PERIOD, SDLK_F13, SDLK_PRINTSCREEN, SDL_Keycode('A'), 0})
        EXPECT_FALSE(kui_sdl::lookup_key(code)) << code;
}

// The 97 rows reach 97 different keys, none of them Invalid, Insert or Apostrophe.
TEST(KeyMap, EveryKeyOnce) {
    std::set<Key> reached;
    // Walk the key codes SDL can produce: characters and scancode-based codes.
    for (SDL_Keycode c = 0; c < 0x80; ++c)
        if (auto k = kui_sdl::lookup_key(c)) {
            EXPECT_TRUE(reached.insert(*k).second) << c;
        }
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc)
        if (auto k = kui_sdl::lookup_key(SDL_SCANCODE_TO_KEYCODE(sc))) {
            EXPECT_TRUE(reached.insert(*k).second) << sc;
        }
    EXPECT_EQ(reached.size(), 97u);
    EXPECT_FALSE(reached.count(Key::Invalid));
    EXPECT_FALSE(reached.count(Key::Insert));
    EXPECT_FALSE(reached.count(Key::Apostrophe));
}

TEST(MouseButtonMap, SdlButtons) {
    EXPECT_EQ(kui_sdl::lookup_mouse_button(SDL_BUTTON_LEFT), kui::Mouse_Button::Left);
    EXPECT_EQ(kui_sdl::lookup_mouse_button(SDL_BUTTON_MIDDLE), kui::Mouse_Button::Middle);
    EXPECT_EQ(kui_sdl::lookup_mouse_button(SDL_BUTTON_RIGHT), kui::Mouse_Button::Right);
    EXPECT_FALSE(kui_sdl::lookup_mouse_button(SDL_BUTTON_X1));
    EXPECT_FALSE(kui_sdl::lookup_mouse_button(0));
}

TEST(HitTestRegion, Regions) {
    using R = kui_sdl::Hit_Region;
    // An 800 × 600 window with a resize size of 4: the border is 8 pixels.
    const struct {
        int x, y;
        bool held, maximized, caption;
        R expected;
    } cases[] = {
        {0, 0, false, false, false, R::Top_Left},
        {7, 3, false, false, false, R::Top_Left},
        {8, 3, false, false, false, R::Top},
        {400, 7, false, false, false, R::Top},
        {793, 0, false, false, false, R::Top_Right},
        {792, 0, false, false, false, R::Top},
        {3, 599, false, false, false, R::Bottom_Left},
        {400, 593, false, false, false, R::Bottom},
        {400, 592, false, false, false, R::Client},
        {799, 599, false, false, false, R::Bottom_Right},
        {2, 300, false, false, false, R::Left},
        {797, 300, false, false, true, R::Right},
        {400, 300, false, false, false, R::Client},
        {400, 300, false, false, true, R::Caption},
        // A held button or a maximised window: no resize border.
        {0, 0, true, false, false, R::Client},
        {799, 300, false, true, false, R::Client},
        {400, 2, false, true, true, R::Caption},
        {400, 2, true, false, true, R::Caption},
    };
    for (const auto &c : cases) {
        kui_sdl::Hit_Test_Input in;
        in.point[0] = c.x, in.point[1] = c.y;
        in.window_size[0] = 800, in.window_size[1] = 600;
        in.resize_size = 4;
        in.button_held = c.held;
        in.maximized = c.maximized;
        in.caption_hovered = c.caption;
        in.caption_point[0] = c.x, in.caption_point[1] = c.y;
        EXPECT_EQ(kui_sdl::hit_test_region(in), c.expected) << c.x << "," << c.y;
    }
}

TEST(HitTestRegion, CaptionOnlyWhereItWasJudged) {
    // The strip was judged the caption with the mouse at (400, 20); a press that arrives with
    // the mouse moved on (onto a menu title, say) belongs to the application.
    using R = kui_sdl::Hit_Region;
    const struct {
        int x, y;
        R expected;
    } cases[] = {{400, 20, R::Caption}, {402, 18, R::Caption}, {403, 20, R::Client}, {85, 19, R::Client}};
    for (const auto &c : cases) {
        kui_sdl::Hit_Test_Input in;
        in.point[0] = c.x, in.point[1] = c.y;
        in.window_size[0] = 800, in.window_size[1] = 600;
        in.resize_size = 4;
        in.caption_hovered = true;
        in.caption_point[0] = 400, in.caption_point[1] = 20;
        EXPECT_EQ(kui_sdl::hit_test_region(in), c.expected) << c.x << "," << c.y;
    }
}

TEST(HitTest, SdlAnswers) {
    using R = kui_sdl::Hit_Region;
    EXPECT_EQ(kui_sdl::to_sdl_hit_test(R::Client), SDL_HITTEST_NORMAL);
    EXPECT_EQ(kui_sdl::to_sdl_hit_test(R::Caption), SDL_HITTEST_DRAGGABLE);
    EXPECT_EQ(kui_sdl::to_sdl_hit_test(R::Top_Left), SDL_HITTEST_RESIZE_TOPLEFT);
    EXPECT_EQ(kui_sdl::to_sdl_hit_test(R::Bottom_Right), SDL_HITTEST_RESIZE_BOTTOMRIGHT);
    EXPECT_EQ(kui_sdl::to_sdl_hit_test(R::Left), SDL_HITTEST_RESIZE_LEFT);
}

TEST(DebugSleep, WholeMillisecondsUpToTheBound) {
    // The setting comes from config.ini as any double: past 9.2e9 seconds the nanoseconds no
    // longer fit in an i64, and a pause of days is no debugging delay.
    const i64 ms = 1'000'000;
    const i64 max = i64(kui_sdl::DEBUG_SLEEP_MAX_SECONDS) * 1000 * ms;
    const struct {
        f64 seconds;
        i64 expected;
    } cases[] = {
        {0, 0},
        {-1, 0},
        {std::nan(""), 0},
        {-std::numeric_limits<f64>::infinity(), 0},
        {0.0004, 0},
        {0.0015, 1 * ms},
        {1.5, 1500 * ms},
        {kui_sdl::DEBUG_SLEEP_MAX_SECONDS, max},
        {kui_sdl::DEBUG_SLEEP_MAX_SECONDS + 1, max},
        {1e10, max},
        {1e300, max},
        {std::numeric_limits<f64>::infinity(), max},
    };
    for (const auto &c : cases) EXPECT_EQ(kui_sdl::debug_sleep_ns(c.seconds), c.expected) << c.seconds;
}

}  // namespace
