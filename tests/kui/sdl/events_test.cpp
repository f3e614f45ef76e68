#include "kui/sdl/kui_sdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using kui::Key;

struct Events {
    kui::Context *ctx = kui::create_context();
    ~Events() { kui::destroy_context(ctx); }

    kui_sdl::Event_Result send(const SDL_Event &e) { return kui_sdl::translate_event(ctx, e, 1.0f); }
    void key(bool down, SDL_Keycode code, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = code;
        e.key.repeat = repeat;
        send(e);
    }
    void window(Uint8 what, int w = 0, int h = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        e.window.data1 = w;
        e.window.data2 = h;
        send(e);
    }
    void text(const char *bytes) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strncpy(e.text.text, bytes, sizeof e.text.text - 1);
        send(e);
    }
    kui_sdl::Event_Result wheel(float x, float y, bool flipped = false) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.preciseX = x;
        e.wheel.preciseY = y;
        e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        return send(e);
    }
};

TEST(TranslateEvent, QuitPerformsTheCommand) {
    Events ev;
    SDL_Event e{};
    e.type = SDL_QUIT;
    EXPECT_TRUE(ev.send(e).quit_requested);
    kui::begin_input_frame(ev.ctx, 1.0);
    EXPECT_TRUE(kui::take_command(ev.ctx, "quit"));
    EXPECT_FALSE(kui::take_command(ev.ctx, "quit"));
    kui::end_frame(ev.ctx);
}

TEST(TranslateEvent, Keys) {
    Events ev;
    kui::Io &io = ev.ctx->io;
    ev.ctx->current_time = 3.5;
    // Shift pressed and released between two frames together with a key: the stroke keeps Shift.
    ev.key(true, SDLK_LSHIFT);
    ev.key(true, SDLK_s);
    ev.key(false, SDLK_LSHIFT);
    EXPECT_EQ(io.pressed_key_stroke, (kui::Key_Stroke{kui::modifier_set({kui::Modifier_Key::Shift}), Key::S}));
    EXPECT_TRUE(io.key_pressed.has(Key::Left_Shift));
    EXPECT_TRUE(io.key_released.has(Key::Left_Shift));
    // Let go in the frame it went down: held, like its modifier, until the frame ends.
    EXPECT_TRUE(io.key_down.has(Key::Left_Shift));
    EXPECT_TRUE(io.modifiers.has(kui::Modifier_Key::Shift));
    EXPECT_EQ(io.last_key_press_time, 3.5);
    kui::end_frame(ev.ctx);
    EXPECT_EQ(io.modifiers.bits, 0u);
    EXPECT_FALSE(io.key_down.has(Key::Left_Shift));
    EXPECT_TRUE(io.key_down.has(Key::S));
    // An auto-repeat is a fresh press.
    ev.key(true, SDLK_s, true);
    EXPECT_TRUE(io.key_pressed.has(Key::S));
    kui::end_frame(ev.ctx);
    // Insert is not reported at all.
    kui::Key_Set down = io.key_down;
    ev.ctx->current_time = 9;
    ev.key(true, SDLK_INSERT);
    EXPECT_EQ(io.key_down, down);
    EXPECT_EQ(io.key_pressed, kui::Key_Set{});
    EXPECT_EQ(io.last_key_press_time, 3.5);
    EXPECT_TRUE(io.cheat_code.key_buffer.empty() || io.cheat_code.key_buffer.back() != Key::Insert);
    // Keys reach the key-sequence ring.
    EXPECT_EQ(io.cheat_code.key_buffer.back(), Key::S);
}

// Strokes typed faster than a frame reach the frame together; each is matched with the modifiers
// held as its key went down, not with the modifiers left at the end of the batch.
TEST(TranslateEvent, StrokesOfOneFrameKeepTheirOwnModifiers) {
    struct Key_Event {
        bool down;
        SDL_Keycode code;
    };
    struct Case {
        const char *name;
        std::vector<Key_Event> events;
        std::vector<std::string> performed;
    };
    const Case cases[] = {
        {"Shift+T, then A", {{true, SDLK_LSHIFT}, {true, SDLK_t}, {false, SDLK_t}, {false, SDLK_LSHIFT}, {true, SDLK_a}, {false, SDLK_a}},
         {"toggle-tree", "autokey"}},
        {"A, then Ctrl+S", {{true, SDLK_a}, {false, SDLK_a}, {true, SDLK_LCTRL}, {true, SDLK_s}, {false, SDLK_s}, {false, SDLK_LCTRL}},
         {"autokey", "save"}},
        {"Shift released before the frame", {{true, SDLK_LSHIFT}, {true, SDLK_s}, {false, SDLK_LSHIFT}}, {"stats"}},
        {"S held, then Shift", {{true, SDLK_s}, {true, SDLK_LSHIFT}}, {"plain-s"}},
        {"Shift alone", {{true, SDLK_LSHIFT}, {false, SDLK_LSHIFT}}, {}},
        {"Shift tapped, then Shift+S", {{true, SDLK_LSHIFT}, {false, SDLK_LSHIFT}, {true, SDLK_LSHIFT}, {true, SDLK_s}}, {"stats"}},
    };
    const std::pair<const char *, const char *> bindings[] = {
        {"shift+t", "toggle-tree"}, {"a", "autokey"},       {"shift+a", "shift-a"}, {"ctrl+s", "save"},
        {"ctrl+a", "select-all"},   {"shift+s", "stats"},   {"s", "plain-s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Events ev;
        for (auto [stroke, command] : bindings) ASSERT_TRUE(kui::add_shortcut(ev.ctx, stroke, command));
        for (const Key_Event &e : c.events) ev.key(e.down, e.code);
        kui::begin_input_frame(ev.ctx, 1.0);
        std::vector<std::string> performed;
        for (auto [stroke, command] : bindings)
            if (kui::take_command(ev.ctx, command)) performed.push_back(command);
        kui::end_frame(ev.ctx);
        std::vector<std::string> expected = c.performed;
        std::sort(expected.begin(), expected.end());
        std::sort(performed.begin(), performed.end());
        EXPECT_EQ(performed, expected);
    }
}

TEST(TranslateEvent, WindowEvents) {
    Events ev;
    kui::Io &io = ev.ctx->io;
    ev.window(SDL_WINDOWEVENT_RESIZED, 1024, 700);
    EXPECT_EQ(io.window_size[0], 1024);
    EXPECT_EQ(io.window_size[1], 700);
    ev.window(SDL_WINDOWEVENT_SIZE_CHANGED, 1024, 80);
    EXPECT_EQ(io.window_size[1], 700);
    ev.window(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 101);
    EXPECT_EQ(io.window_size[1], 101);
    // Focus loss lets go of everything held.
    ev.key(true, SDLK_LCTRL);
    ev.key(true, SDLK_a);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_RIGHT;
    press.button.x = 5, press.button.y = 6;
    EXPECT_EQ(ev.send(press).capture, kui::Capture_Change::Capture);
    EXPECT_TRUE(io.mouse_down.has(kui::Mouse_Button::Right));
    ev.window(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(io.key_down, kui::Key_Set{});
    EXPECT_EQ(io.mouse_down.bits, 0u);
    EXPECT_EQ(io.modifiers.bits, 0u);
}

TEST(TranslateEvent, TextAndDrops) {
    Events ev;
    kui::Io &io = ev.ctx->io;
    ev.text("a\xc3\xa9");
    ev.text("\xff" "b");
    ev.text("\xe2\x82");  // cut off
    EXPECT_EQ(io.text, (std::vector<char32_t>{U'a', U'\u00e9', U'\uFFFD', U'b', U'\uFFFD'}));
    for (const char *path : {"/tmp/a.png", "/tmp/b c.exr", "/tmp/\xc3\xa9.vdb"}) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(path);
        ev.send(e);
    }
    ASSERT_EQ(io.dropped_files.size(), 3u);
    EXPECT_EQ(io.dropped_files[1], "/tmp/b c.exr");
    kui::end_frame(ev.ctx);
    EXPECT_TRUE(io.dropped_files.empty());
    EXPECT_TRUE(io.text.empty());
}

TEST(TranslateEvent, ADropLandsWhereItNamesNotWhereThePointerRests) {
    Events ev;
    kui::Io &io = ev.ctx->io;
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 40;
    move.motion.y = 900;
    ev.send(move);
    // The drag's last position, then the drop: the mouse goes there with the file.
    kui_sdl::note_drop_position(1560, 380);
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.file = SDL_strdup("/tmp/two.obj");
    ev.send(drop);
    EXPECT_EQ(io.mouse_pos[0], 1560);
    EXPECT_EQ(io.mouse_pos[1], 380);
    ASSERT_EQ(io.dropped_files.size(), 1u);
    // Once the drop has ended, a drop without a position (another platform) moves nothing.
    SDL_Event complete{};
    complete.type = SDL_DROPCOMPLETE;
    ev.send(complete);
    ev.send(move);
    drop.drop.file = SDL_strdup("/tmp/two.obj");
    ev.send(drop);
    EXPECT_EQ(io.mouse_pos[0], 40);
    EXPECT_EQ(io.mouse_pos[1], 900);
}

TEST(TranslateEvent, Wheel) {
    const struct {
        float x, y;
        bool flipped, shift;
        int delta_x, delta_y, steps;
    } cases[] = {
        {0, 1, false, false, 0, 40, 1},
        {0, -2, false, false, 0, -80, -2},
        {0, 1, true, false, 0, -40, -1},
        {0, 1, false, true, 40, 0, 1},
        {1, 0, false, false, 120, 0, 0},
        {0, 0.5f, false, false, 0, 20, 0},
    };
    for (const auto &c : cases) {
        Events ev;
        if (c.shift) ev.key(true, SDLK_LSHIFT);
        ev.wheel(c.x, c.y, c.flipped);
        EXPECT_EQ(ev.ctx->io.scroll_delta[0], c.delta_x) << c.x << " " << c.y;
        EXPECT_EQ(ev.ctx->io.scroll_delta[1], c.delta_y) << c.x << " " << c.y;
        EXPECT_EQ(ev.ctx->io.scroll_steps[1], c.steps) << c.x << " " << c.y;
    }
}

}  // namespace

// A click quicker than a frame: the release waits in SDL's queue until the frame that saw the
// press has ended, so widgets see a press and then a release instead of a release alone.
TEST(PollEvents, ReleaseOfAButtonPressedInTheSameBatchWaitsForTheNextFrame) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    struct Case {
        const char *name;
        bool pressed_in_an_earlier_frame;
        bool alt_middle;  // Alt+left taken as the middle button
    };
    for (const Case &c : {Case{"press and release in one batch", false, false},
                          Case{"release of an earlier press", true, false},
                          Case{"alt+left taken as middle", false, true}}) {
        SCOPED_TRACE(c.name);
        kui_sdl::Context ctx;
        ctx.ui = kui::create_context();
        kui::Io &io = ctx.ui->io;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        auto button = [](Uint32 type) {
            SDL_Event e{};
            e.type = type;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = 10;
            e.button.y = 20;
            ASSERT_EQ(SDL_PushEvent(&e), 1);
        };
        if (c.alt_middle) {
            io.use_middle_click_emulation = true;
            io.modifiers.add(kui::Modifier_Key::Alt);
        }
        const kui::Mouse_Button taken = c.alt_middle ? kui::Mouse_Button::Middle : kui::Mouse_Button::Left;
        button(SDL_MOUSEBUTTONDOWN);
        if (c.pressed_in_an_earlier_frame) {
            EXPECT_TRUE(kui_sdl::poll_events(&ctx));
            kui::reset_input(ctx.ui, false);
        }
        button(SDL_MOUSEBUTTONUP);
        EXPECT_TRUE(kui_sdl::poll_events(&ctx));
        if (c.pressed_in_an_earlier_frame) {
            EXPECT_TRUE(io.mouse_released.has(taken));
            EXPECT_FALSE(io.mouse_down.has(taken));
        } else {
            // This frame: the press alone, with the release still queued.
            EXPECT_TRUE(io.mouse_pressed.has(taken));
            EXPECT_TRUE(io.mouse_down.has(taken));
            EXPECT_FALSE(io.mouse_released.has(taken));
            EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
            // The next frame takes the release.
            kui::reset_input(ctx.ui, false);
            EXPECT_TRUE(kui_sdl::poll_events(&ctx));
            EXPECT_TRUE(io.mouse_released.has(taken));
            EXPECT_FALSE(io.mouse_down.has(taken));
        }
        EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
        kui::destroy_context(ctx.ui);
        ctx.ui = nullptr;
    }
    SDL_Quit();
}

// A move, a press, a drag and a release in one batch: one frame each, so the widget under the new
// position is the hovered one when the press arrives, it is pressed where the press happened, and
// the drop lands where the drag ended, seen by a frame before the release.
TEST(PollEvents, PressAfterAMoveInTheSameBatchWaitsForTheNextFrame) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    kui_sdl::Context ctx;
    ctx.ui = kui::create_context();
    kui::Io &io = ctx.ui->io;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 40;
    move.motion.y = 50;
    ASSERT_EQ(SDL_PushEvent(&move), 1);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.x = 40;
    press.button.y = 50;
    ASSERT_EQ(SDL_PushEvent(&press), 1);
    EXPECT_TRUE(kui_sdl::poll_events(&ctx));
    EXPECT_EQ(io.mouse_pos[0], 40);
    EXPECT_FALSE(io.mouse_pressed.has(kui::Mouse_Button::Left));
    kui::reset_input(ctx.ui, false);
    // A drag and a release queued behind the press: the press frame keeps the press position.
    move.motion.x = 300;
    ASSERT_EQ(SDL_PushEvent(&move), 1);
    SDL_Event release = press;
    release.type = SDL_MOUSEBUTTONUP;
    release.button.x = 300;
    ASSERT_EQ(SDL_PushEvent(&release), 1);
    EXPECT_TRUE(kui_sdl::poll_events(&ctx));
    EXPECT_TRUE(io.mouse_pressed.has(kui::Mouse_Button::Left));
    EXPECT_EQ(io.mouse_pos[0], 40);
    kui::reset_input(ctx.ui, false);
    EXPECT_TRUE(kui_sdl::poll_events(&ctx));
    EXPECT_EQ(io.mouse_pos[0], 300);
    EXPECT_TRUE(io.mouse_down.has(kui::Mouse_Button::Left));
    kui::reset_input(ctx.ui, false);
    EXPECT_TRUE(kui_sdl::poll_events(&ctx));
    EXPECT_TRUE(io.mouse_released.has(kui::Mouse_Button::Left));
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
    kui::destroy_context(ctx.ui);
    ctx.ui = nullptr;
    SDL_Quit();
}

// A double click quicker than a frame, then frames a second apart each (a slow machine): one
// button event a frame, so a widget under the pointer sees a press, a click, a press counted as
// the second of a double click (the presses are counted on the time SDL took them, not on the
// frames that deliver them) and a second click.
TEST(PollEvents, ADoubleClickInOneBatchReachesAWidgetAsTwoClicksOverSlowFrames) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    kui_sdl::Context ctx;
    ctx.ui = kui::create_context();
    kui::Io &io = ctx.ui->io;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 10;
    move.motion.y = 20;
    ASSERT_EQ(SDL_PushEvent(&move), 1);
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = 10;
        e.button.y = 20;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    struct Frame {
        bool pressed, released, clicked;
        core::i64 click_count;
    };
    std::vector<Frame> seen;
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_TRUE(kui_sdl::poll_events(&ctx));
        kui::begin_input_frame(ctx.ui, 1.0 + frame);
        const core::u32 bits = kui::update_interaction(ctx.ui, 1, {0, 0, 50, 50}, 0);
        seen.push_back({io.mouse_pressed.has(kui::Mouse_Button::Left), io.mouse_released.has(kui::Mouse_Button::Left),
                        (bits & kui::Interaction::Left_Click) != 0, io.click_count});
        kui::end_frame(ctx.ui);
    }
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
    const Frame want[] = {{false, false, false, 0}, {true, false, false, 1}, {false, true, true, 1},
                          {true, false, false, 2}, {false, true, true, 2}};
    for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(seen[frame].pressed, want[frame].pressed);
        EXPECT_EQ(seen[frame].released, want[frame].released);
        EXPECT_EQ(seen[frame].clicked, want[frame].clicked);
        EXPECT_EQ(seen[frame].click_count, want[frame].click_count);
    }
    kui::destroy_context(ctx.ui);
    ctx.ui = nullptr;
    SDL_Quit();
}

// Input that arrives all at once while a frame is long is handed out over the frames that follow,
// in order: one transition of the mouse's buttons a frame, typing together, any other key stroke
// alone; nothing merges into nothing, nothing is judged at another event's position, and no key
// is read with a modifier it was not typed with. Each frame is dumped as the toolkit saw it: the
// mouse position, the button pressed or released, a click on a widget covering (0,0)-(50,50), the
// keys held, the keys released, the key strokes, the typed text and the commands their shortcuts
// performed.
TEST(PollEvents, InputOfOneLongFrameIsHandedOutInOrderOverTheFramesAfterIt) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    struct Ev {
        enum Kind { Move, Down, Up, Key_Down, Key_Up, Key_Repeat, Text } kind;
        int x = 0, y = 0;       // Move, Down, Up
        SDL_Keycode code = 0;   // Key_*
        std::string text = {};  // Text
    };
    using Evs = std::vector<Ev>;
    auto move = [](int x, int y) { return Ev{Ev::Move, x, y}; };
    auto down = [](int x, int y) { return Ev{Ev::Down, x, y}; };
    auto up = [](int x, int y) { return Ev{Ev::Up, x, y}; };
    auto kd = [](SDL_Keycode c) { return Ev{Ev::Key_Down, 0, 0, c}; };
    auto ku = [](SDL_Keycode c) { return Ev{Ev::Key_Up, 0, 0, c}; };
    auto kr = [](SDL_Keycode c) { return Ev{Ev::Key_Repeat, 0, 0, c}; };
    auto text = [](const char *t) { return Ev{Ev::Text, 0, 0, 0, t}; };
    // A word as the window system sends it: each capital with Shift held around its key.
    auto typed = [&](std::string_view word) {
        Evs out;
        for (char ch : word) {
            const bool capital = ch >= 'A' && ch <= 'Z';
            const SDL_Keycode code = capital ? SDL_Keycode(ch - 'A' + 'a') : SDL_Keycode(ch);
            if (capital) out.push_back(kd(SDLK_LSHIFT));
            out.push_back(kd(code));
            out.push_back(Ev{Ev::Text, 0, 0, 0, std::string(1, ch)});
            out.push_back(ku(code));
            if (capital) out.push_back(ku(SDLK_LSHIFT));
        }
        return out;
    };
    auto then = [](Evs a, const Evs &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char *name;
        Evs events;
        std::vector<std::string> frames;  // one line per frame until the queue is empty
    };
    const Case cases[] = {
        {"a click", {move(10, 20), down(10, 20), up(10, 20)}, {"@10,20", "@10,20 press", "@10,20 release click"}},
        {"press, release, press",
         {move(10, 20), down(10, 20), up(10, 20), down(12, 20)},
         {"@10,20", "@10,20 press", "@10,20 release click", "@12,20 press"}},
        {"a click, then the mouse moves on",
         {move(10, 20), down(10, 20), up(10, 20), move(300, 40)},
         {"@10,20", "@10,20 press", "@10,20 release click", "@300,40"}},
        {"a click, then Shift+S",
         {move(10, 20), down(10, 20), up(10, 20), kd(SDLK_LSHIFT), kd(SDLK_s), text("S"), ku(SDLK_s), ku(SDLK_LSHIFT)},
         {"@10,20", "@10,20 press", "@10,20 release click",
          "@10,20 held Lshift held S up Lshift up S key Shift+Lshift key Shift+S text S cmd stats"}},
        {"Shift+S, then a click",
         {move(10, 20), kd(SDLK_LSHIFT), kd(SDLK_s), text("S"), ku(SDLK_s), ku(SDLK_LSHIFT), down(10, 20), up(10, 20)},
         {"@10,20 held Lshift held S up Lshift up S key Shift+Lshift key Shift+S text S cmd stats", "@10,20 press",
          "@10,20 release click"}},
        {"keys in order, one typed twice",
         typed("aba"),
         {"@0,0 held A held B up A up B key A key B key A text aba"}},
        {"a held key's repeats join its press",
         {kd(SDLK_a), text("a"), kr(SDLK_a), text("a"), kr(SDLK_a), text("a"), ku(SDLK_a)},
         {"@0,0 held A up A key A key A key A text aaa"}},
        {"a word with capitals and a doubled letter",
         typed("FaderLl"),
         {"@0,0 held Lshift held A held D held E held F held L held R up Lshift up A up D up E up F up L up R "
          "key Shift+Lshift key Shift+F key A key D key E key R key Shift+Lshift key Shift+L key L text FaderLl"}},
        // The box applies the frame's text before its keys: a Backspace typed between letters has
        // a frame of its own, and so do the letters after it.
        {"typing, Backspace, typing",
         then(then(typed("ab"), {kd(SDLK_BACKSPACE), ku(SDLK_BACKSPACE)}), typed("c")),
         {"@0,0 held A held B up A up B key A key B text ab", "@0,0 held Backspace up Backspace key Backspace",
          "@0,0 held C up C key C text c"}},
        // Read as a set with Ctrl held, a letter typed beside Ctrl+A would be Ctrl+ that letter.
        {"Ctrl+A, then a letter",
         then({kd(SDLK_LCTRL), kd(SDLK_a), ku(SDLK_a), ku(SDLK_LCTRL)}, typed("b")),
         {"@0,0 held Lctrl held A up Lctrl up A key Ctrl+Lctrl key Ctrl+A", "@0,0 held B up B key B text b"}},
        // Two commands typed within one frame (a shortcut capture takes the first): one a frame.
        {"Ctrl+J, then Ctrl+N",
         {kd(SDLK_LCTRL), kd(SDLK_j), ku(SDLK_j), ku(SDLK_LCTRL), kd(SDLK_LCTRL), kd(SDLK_n), ku(SDLK_n), ku(SDLK_LCTRL)},
         {"@0,0 held Lctrl held J up Lctrl up J key Ctrl+Lctrl key Ctrl+J",
          "@0,0 held Lctrl held N up Lctrl up N key Ctrl+Lctrl key Ctrl+N"}},
        {"a letter, then Ctrl+Z",
         then(typed("x"), {kd(SDLK_LCTRL), kd(SDLK_z), ku(SDLK_z), ku(SDLK_LCTRL)}),
         {"@0,0 held X up X key X text x", "@0,0 held Lctrl held Z up Lctrl up Z key Ctrl+Lctrl key Ctrl+Z"}},
        // Shift let go still counts as held until the frame ends: the arrow would select.
        {"Shift let go, then an arrow",
         {kd(SDLK_LSHIFT), ku(SDLK_LSHIFT), kd(SDLK_LEFT), ku(SDLK_LEFT)},
         {"@0,0 held Lshift up Lshift key Shift+Lshift", "@0,0 held Left up Left key Left"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kui_sdl::Context ctx;
        ctx.ui = kui::create_context();
        kui::Io &io = ctx.ui->io;
        ASSERT_TRUE(kui::add_shortcut(ctx.ui, "shift+s", "stats"));
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        for (const Ev &ev : c.events) {
            SDL_Event e{};
            switch (ev.kind) {
                case Ev::Move:
                    e.type = SDL_MOUSEMOTION;
                    e.motion.x = ev.x;
                    e.motion.y = ev.y;
                    break;
                case Ev::Down:
                case Ev::Up:
                    e.type = ev.kind == Ev::Down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
                    e.button.button = SDL_BUTTON_LEFT;
                    e.button.x = ev.x;
                    e.button.y = ev.y;
                    break;
                case Ev::Key_Down:
                case Ev::Key_Up:
                case Ev::Key_Repeat:
                    e.type = ev.kind == Ev::Key_Up ? SDL_KEYUP : SDL_KEYDOWN;
                    e.key.keysym.sym = ev.code;
                    e.key.repeat = ev.kind == Ev::Key_Repeat;
                    break;
                case Ev::Text:
                    e.type = SDL_TEXTINPUT;
                    std::strncpy(e.text.text, ev.text.c_str(), sizeof e.text.text - 1);
                    break;
            }
            ASSERT_EQ(SDL_PushEvent(&e), 1);
        }
        std::vector<std::string> frames;
        // Whether the frame was told that input waits behind it: true for every frame but the last.
        std::vector<bool> waiting;
        for (int frame = 0; frame < 12 && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
             ++frame) {
            EXPECT_TRUE(kui_sdl::poll_events(&ctx));
            waiting.push_back(io.input_waiting);
            kui::begin_input_frame(ctx.ui, 1.0 + frame);
            const core::u32 bits = kui::update_interaction(ctx.ui, 1, {0, 0, 50, 50}, 0);
            std::string line = "@" + std::to_string(io.mouse_pos[0]) + "," + std::to_string(io.mouse_pos[1]);
            if (io.mouse_pressed.has(kui::Mouse_Button::Left)) line += " press";
            if (io.mouse_released.has(kui::Mouse_Button::Left)) line += " release";
            if (bits & kui::Interaction::Left_Click) line += " click";
            for (core::u16 k = 0; k < core::u16(Key::Count); ++k)
                if (io.key_down.has(Key(k))) line += " held " + kui::key_stroke_to_string({{}, Key(k)});
            for (core::u16 k = 0; k < core::u16(Key::Count); ++k)
                if (io.key_released.has(Key(k))) line += " up " + kui::key_stroke_to_string({{}, Key(k)});
            for (const kui::Key_Stroke &s : io.key_strokes) line += " key " + kui::key_stroke_to_string(s);
            if (!io.text.empty()) {
                line += " text ";
                for (char32_t ch : io.text) line += char(ch);
            }
            if (kui::take_command(ctx.ui, "stats")) line += " cmd stats";
            kui::end_frame(ctx.ui);
            frames.push_back(line);
        }
        EXPECT_EQ(frames, c.frames);
        std::vector<bool> expected(frames.size(), true);
        if (!expected.empty()) expected.back() = false;
        EXPECT_EQ(waiting, expected);
        kui::destroy_context(ctx.ui);
        ctx.ui = nullptr;
    }
    SDL_Quit();
}
