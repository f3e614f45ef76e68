// The message boxes' batch answers, and the clipboard against the real X server the tests run
// under, read and written by an independent X client (xclip).
#include "kui/sdl/kui_sdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using kui_sdl::Message_Box_Button;

// SDL's video, started once and never stopped: a busy X server can reset a connection made just
// after another one ended, and SDL, stopped and started again, would then take its windowless
// driver.
testing::AssertionResult start_video() {
    static const bool video = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (!video) return testing::AssertionFailure() << SDL_GetError();
    const char *driver = SDL_GetCurrentVideoDriver();
    if (std::string(driver ? driver : "") != "x11")
        return testing::AssertionFailure() << "SDL's video driver is " << (driver ? driver : "none") << ", not x11";
    return testing::AssertionSuccess();
}

std::string run_output(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(MessageBox, BatchAnswersAtOnce) {
    kui_sdl::set_message_box_batch(true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kui_sdl::message_box("Fatal Error", "nothing to ask", true, true), Message_Box_Button::Ok);
    EXPECT_EQ(kui_sdl::message_box("Question", "continue?", false, false), Message_Box_Button::Yes);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    kui_sdl::set_message_box_batch(false);
}

TEST(MessageBox, LongLinesWrapToTheBoxsColumns) {
    struct Case {
        std::string_view text;
        core::usize columns;
        std::string_view shown;
    };
    const Case cases[] = {
        {"short\nlines stay", 10, "short\nlines stay"},
        {"one two three four", 9, "one two\nthree\nfour"},
        {"a blank at the edge", 5, "a\nblank\nat\nthe\nedge"},
        {"kept as /home/user/recovery-unreadable-1798895846.fumo-recover; done", 24,
         "kept as\n/home/user/\nrecovery-unreadable-1798\n895846.fumo-recover;\ndone"},
        // Cut at the width, never inside "é" (two bytes).
        {"abcd\xc3\xa9" "fgh", 5, "abcd\n\xc3\xa9" "fgh"},
        {"ends in a line feed\n", 40, "ends in a line feed\n"},
        {"", 10, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kui_sdl::wrap_message_box_text(c.text, c.columns), c.shown);
    }
}

TEST(Clipboard, AgainstXclip) {
    ASSERT_TRUE(start_video());
    // The window system asks the owner for the text: keep pumping while xclip reads it.
    const std::string copied = "copied by kui \xc3\xa9";
    kui_sdl::set_clipboard_text(nullptr, copied);
    std::atomic<bool> done{false};
    std::string read;
    std::thread reader([&] {
        read = run_output("timeout 10 xclip -o -selection clipboard");
        done = true;
    });
    while (!done) {
        SDL_PumpEvents();
        SDL_Delay(5);
    }
    reader.join();
    EXPECT_EQ(read, copied);

    // Text another program owns comes back through SDL.
    ASSERT_EQ(std::system("printf 'from xclip' | timeout 10 xclip -selection clipboard -loops 1 >/dev/null 2>&1 &"), 0);
    std::string pasted;
    for (int i = 0; i < 100 && pasted != "from xclip"; ++i) {
        SDL_Delay(50);
        pasted = kui_sdl::get_clipboard_text(nullptr);
    }
    EXPECT_EQ(pasted, "from xclip");

    kui_sdl::set_clipboard_text(nullptr, "");
    EXPECT_EQ(kui_sdl::get_clipboard_text(nullptr), "");
}

}  // namespace

namespace {

TEST(Desktop, CursorPositionCursorsAndHitTest) {
    ASSERT_TRUE(start_video());
    SDL_Window *window = SDL_CreateWindow("kui desktop", 0, 0, 320, 240, SDL_WINDOW_BORDERLESS);
    ASSERT_TRUE(window) << SDL_GetError();
    SDL_RaiseWindow(window);
    // SDL's X11 driver reports a focus change only 200 ms after the server's FocusIn (it waits out
    // window managers that flap the focus), so twenty 10 ms pumps end right at that point, and on
    // a loaded machine before it: wait for the focus itself (at most 10 s).
    const auto focused = [&] { return SDL_GetKeyboardFocus() == window || SDL_GetMouseFocus() == window; };
    for (int i = 0; i < 1000 && !focused(); ++i) {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    ASSERT_TRUE(focused()) << "the raised window never got the keyboard or the pointer";
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    const kui_sdl::i32 pos[2] = {37, 41};
    ASSERT_TRUE(kui_sdl::set_mouse_pos(nullptr, pos));
    SDL_PumpEvents();
    std::string where = run_output("xdotool getmouselocation --shell");
    EXPECT_NE(where.find("X=" + std::to_string(wx + 37) + "\n"), std::string::npos) << where;
    EXPECT_NE(where.find("Y=" + std::to_string(wy + 41) + "\n"), std::string::npos) << where;

    kui_sdl::Cursors cursors;
    EXPECT_TRUE(kui_sdl::create_cursors(&cursors));
    kui_sdl::set_cursor(cursors, kui::Mouse_Cursor::Hand);
    EXPECT_EQ(SDL_GetCursor(), cursors.cursors[int(kui::Mouse_Cursor::Hand)]);
    // None is a cursor of its own (invisible), not the arrow hidden.
    kui_sdl::set_cursor(cursors, kui::Mouse_Cursor::None);
    EXPECT_EQ(SDL_GetCursor(), cursors.cursors[int(kui::Mouse_Cursor::None)]);
    EXPECT_NE(cursors.cursors[int(kui::Mouse_Cursor::None)], cursors.cursors[int(kui::Mouse_Cursor::Default)]);
    kui_sdl::set_cursor(cursors, kui::Mouse_Cursor::Default);
    EXPECT_EQ(SDL_GetCursor(), cursors.cursors[int(kui::Mouse_Cursor::Default)]);
    kui_sdl::destroy_cursors(&cursors);

    kui::Context *ctx = kui::create_context();
    kui_sdl::Hit_Test_State state{ctx, false};
    EXPECT_TRUE(kui_sdl::install_hit_test(window, &state));
    // Links: only web addresses are handed over; a refused one runs nothing.
    EXPECT_FALSE(kui_sdl::open_url(nullptr, "file:///etc/passwd"));
    EXPECT_FALSE(kui_sdl::open_url(nullptr, "--help"));
    SDL_SetWindowHitTest(window, nullptr, nullptr);
    kui::destroy_context(ctx);
    SDL_DestroyWindow(window);
}

}  // namespace
