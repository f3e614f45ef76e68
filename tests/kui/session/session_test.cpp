// Sessions: the x11 screenshot against ImageMagick's capture of the same region, rectangles
// reaching off the screen, the null session and the fallback.
#include "kui/session/kui_session.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kui_session::i64;
using kui_session::u8;

// ImageMagick's RGB of a region of the root window.
std::vector<u8> import_region(int x, int y, int w, int h) {
    std::string cmd = "import -window root -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                      std::to_string(x) + "+" + std::to_string(y) + " -depth 8 rgb:- 2>/dev/null";
    std::vector<u8> out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    u8 buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

TEST(Session, X11ScreenshotMatchesImport) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under the test X server";
    // Something to see: an orange window whose corner lies inside the region.
    Display *d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0xff8020;
    Window w = XCreateWindow(d, DefaultRootWindow(d), 80, 50, 100, 100, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, w);
    // Until the server has drawn it: its colour on the screen inside it (30 s at most).
    const auto drawn = [d] {
        XImage *image = XGetImage(d, DefaultRootWindow(d), 120, 90, 1, 1, AllPlanes, ZPixmap);
        if (!image) return false;
        const bool orange = (XGetPixel(image, 0, 0) & 0xffffff) == 0xff8020;
        XDestroyImage(image);
        return orange;
    };
    for (int i = 0; i < 3000 && !drawn(); ++i) usleep(10000);
    ASSERT_TRUE(drawn()) << "the test's window was not drawn within 30 s";
    kui_session::Context s;
    kui_session::init(&s, nullptr, nullptr);
    ASSERT_EQ(s.backend, &kui_session::x11_session);
    const i64 pos[2] = {37, 21}, size[2] = {90, 70};
    std::vector<u8> shot;
    ASSERT_TRUE(kui_session::screenshot(&s, pos, size, &shot));
    ASSERT_EQ(shot.size(), std::size_t(90 * 70 * 4));
    std::vector<u8> ref = import_region(37, 21, 90, 70);
    ASSERT_EQ(ref.size(), std::size_t(90 * 70 * 3));
    bool varied = false;
    for (std::size_t i = 3; i < ref.size(); ++i) varied = varied || ref[i] != ref[i % 3];
    ASSERT_TRUE(varied) << "the window drawn for the test is in the region";
    int differing = 0;
    for (std::size_t i = 0; i < std::size_t(90 * 70); ++i)
        if (shot[i * 4 + 0] != ref[i * 3 + 2] || shot[i * 4 + 1] != ref[i * 3 + 1] || shot[i * 4 + 2] != ref[i * 3 + 0])
            differing += 1;
    EXPECT_EQ(differing, 0);

    // Off the top-left corner: the full size comes back, the part outside is zero.
    const i64 off[2] = {-10, -5}, small[2] = {20, 10};
    ASSERT_TRUE(kui_session::screenshot(&s, off, small, &shot));
    ASSERT_EQ(shot.size(), std::size_t(20 * 10 * 4));
    EXPECT_EQ(shot[0] | shot[1] | shot[2], 0);
    std::vector<u8> corner = import_region(0, 0, 1, 1);
    ASSERT_EQ(corner.size(), 3u);
    const u8 *inside = &shot[(5 * 20 + 10) * 4];
    EXPECT_EQ(inside[2], corner[0]);
    EXPECT_EQ(inside[0], corner[2]);
    kui_session::fini(&s);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
}

TEST(Session, NullSessionAndFallback) {
    kui_session::Context s;
    kui_session::Backend failing{"failing", [](kui_session::Context *, void **) { return false; }, nullptr, nullptr, nullptr};
    kui_session::init(&s, nullptr, nullptr, &failing);
    EXPECT_EQ(s.backend, &kui_session::null_session);
    const i64 pos[2] = {0, 0}, size[2] = {4, 4};
    std::vector<u8> shot{1, 2, 3};
    EXPECT_FALSE(kui_session::screenshot(&s, pos, size, &shot));
    EXPECT_TRUE(shot.empty());
    kui_session::fini(&s);
}

}  // namespace
