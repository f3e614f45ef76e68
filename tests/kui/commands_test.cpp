// What a clicked link may do, and command labels.
#include "toolkit_harness.h"

#include <string>
#include <vector>

namespace {

using kui::Link_Kind;
using kui_test::Toolkit;

// The table pins what classify_link accepts. Schemes match whatever their case, a web address
// comes back whole, and the shortcut and project schemes are stripped, for shortcut with or
// without the two slashes. The scheme must match whole, so httpsx is refused, as are a shortcut
// with no name, a bare path, and a web address holding a space or newline.
TEST(Links, AllowList) {
    struct { const char *url; Link_Kind kind; const char *value; } cases[] = {
        {"https://example.org/docs", Link_Kind::Web, "https://example.org/docs"},
        {"HTTP://example.org", Link_Kind::Web, "HTTP://example.org"},
        {"shortcut://quit", Link_Kind::Shortcut, "quit"},
        {"shortcut:project-save", Link_Kind::Shortcut, "project-save"},
        {"project://scenes/smoke.fumo", Link_Kind::Project, "scenes/smoke.fumo"},
        {"shortcut://", Link_Kind::Refused, ""},
        {"file:///etc/passwd", Link_Kind::Refused, ""},
        {"/usr/bin/xterm", Link_Kind::Refused, ""},
        {"javascript:alert(1)", Link_Kind::Refused, ""},
        {"https://example.org/a b", Link_Kind::Refused, ""},
        {"https://example.org/\n--x", Link_Kind::Refused, ""},
        {"httpsx://example.org", Link_Kind::Refused, ""},
        {"", Link_Kind::Refused, ""},
    };
    for (auto &c : cases) {
        kui::Link_Target t = kui::classify_link(c.url);
        EXPECT_EQ(t.kind, c.kind) << c.url;
        // The empty value in the refused rows is filler: what a refused target carries is left
        // open.
        if (c.kind != Link_Kind::Refused) { EXPECT_EQ(t.value, c.value) << c.url; }
    }
}

TEST(Links, OpenLinkActsOnlyOnWhatTheListAllows) {
    Toolkit t;
    std::vector<std::string> opened;
    // The recorder collects the addresses handed on for opening, so the test can count them.
    t.record_opened_urls(&opened);
    EXPECT_EQ(kui::open_link(t.ctx, "https://example.org").kind, Link_Kind::Web);
    EXPECT_EQ(kui::open_link(t.ctx, "file:///tmp/x").kind, Link_Kind::Refused);
    EXPECT_EQ(kui::open_link(t.ctx, "project://a.fumo").kind, Link_Kind::Project);
    // One entry after three calls: the project link is reported by its kind but, like the refused
    // file link, never gets as far as the opener.
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org"});
    // A shortcut link issues a command named by the part after the scheme. It is issued in one
    // frame and can still be taken in the next.
    t.frame([&] { EXPECT_EQ(kui::open_link(t.ctx, "shortcut://quit").kind, Link_Kind::Shortcut); });
    t.frame([&] { EXPECT_TRUE(kui::take_command(t.ctx, "quit")); });
}

TEST(TextUtilities, TimesAndLabels) {
    // The sign is dropped, so -90 reads as 1 minute 30 seconds. Smaller units are cut off, not
    // rounded: 3725 is 3600 + 2 * 60 + 5, and with two units the 5 seconds vanish.
    struct { long long s, units; const char *text; } times[] = {
        {0, 2, "0 seconds"}, {59, 1, "59 seconds"}, {60, 1, "1 minute"}, {-90, 2, "1 minute 30 seconds"},
        {3725, 2, "1 hour 2 minutes"}, {3725, 1, "1 hour"}, {90061, 3, "1 day 1 hour 1 minute 1 second"},
    };
    for (auto &c : times) EXPECT_EQ(kui::time_remaining_to_string(c.s, c.units), c.text) << c.s;
    // Underscores and hyphens become spaces and each word gets a capital. A leading underscore
    // disappears, but a double one inside stays as two spaces.
    struct { const char *id, *label; } labels[] = {
        {"Hard_Lower", "Hard Lower"}, {"some_value", "Some Value"}, {"_private", "Private"}, {"a__b", "A  B"},
        {"", ""}, {"project-save", "Project Save"},
    };
    for (auto &c : labels) EXPECT_EQ(kui::identifier_to_label(c.id), c.label) << c.id;
}

TEST(TextUtilities, WrapAndTruncate) {
    Toolkit t;
    kui_renderer::Font *f = t.ctx->style.font(kui::Font_Id::Font);
    // Measured with the trailing space, so the first line fits exactly whatever the font's metrics
    // are.
    int fits = kui::measure_text("one two ", f);
    EXPECT_EQ(kui::format_to_lines(f, "one two three", fits), (std::vector<std::string_view>{"one two ", "three"}));
    // A final newline stays on its line and opens an empty one after it, whereas empty text gives
    // no lines at all.
    EXPECT_EQ(kui::format_to_lines(f, "abc\n", 1000), (std::vector<std::string_view>{"abc\n", ""}));
    // format_to_lines leaves a word wider than the box in one piece; breaking such words is the
    // work of wrap_text_to_lines.
    EXPECT_EQ(kui::format_to_lines(f, "enormousword next", 5), (std::vector<std::string_view>{"enormousword ", "next"}));
    EXPECT_TRUE(kui::format_to_lines(f, "", 100).empty());
    EXPECT_EQ(kui::truncate_text(f, "short", 1000), "short");
    // Even a width too small for the dots returns all three of them.
    EXPECT_EQ(kui::truncate_text(f, "a long text to shorten", 2), "...");
    // Room for nine characters plus the dots, so the cut must fall right after "te".
    std::string cut = kui::truncate_text(f, "a long text to shorten", kui::measure_text("a long te", f) + kui::measure_text("...", f));
    EXPECT_EQ(cut, "a long te...");
}

// A word wider than the box (a long file path) goes on over as many lines as it needs, each
// within the width, and nothing of the text is lost; a path breaks after a '/'.
TEST(TextUtilities, WrapBreaksAWordWiderThanTheWidth) {
    Toolkit t;
    kui_renderer::Font *f = t.ctx->style.font(kui::Font_Id::Font);
    // Wider than any ordinary word in the cases but narrower than the path and the slashless name,
    // so both have to be broken.
    const int width = kui::measure_text("kept as \"/work/recovery", f);
    const std::string path = "\"/work/very/long/folder/name/recovery-unreadable-1798895846.fumo-recover\";";
    const std::string slashless = "recovery-unreadable-1798895846-recovery-unreadable-1798895846.fumo-recover";
    const std::string cases[] = {
        "The recovery file is kept as " + path + " it is not offered again.",
        slashless,
        "before " + slashless + " after",
        "two\n" + path,
    };
    for (const std::string &text : cases) {
        SCOPED_TRACE(text);
        const std::vector<std::string_view> lines = kui::wrap_text_to_lines(f, text, width);
        std::string joined;
        for (std::string_view line : lines) {
            joined += line;
            // The white space a line ends in is not drawn.
            std::string_view drawn = line;
            while (!drawn.empty() && (drawn.back() == ' ' || drawn.back() == '\n')) drawn.remove_suffix(1);
            EXPECT_LE(kui::measure_text(drawn, f), width) << line;
        }
        EXPECT_EQ(joined, text);
        // More lines than format_to_lines gives proves that a word really was split.
        EXPECT_GT(lines.size(), kui::format_to_lines(f, text, width).size());
    }
    const std::vector<std::string_view> lines = kui::wrap_text_to_lines(f, path, width);
    // Unbroken, the path would end in a semicolon, so the check for a slash needs a second line.
    ASSERT_GT(lines.size(), 1u);
    EXPECT_EQ(lines[0].back(), '/') << lines[0];
    // Text that fits its lines is wrapped as before, and a width of no character still gives
    // one character a line.
    EXPECT_EQ(kui::wrap_text_to_lines(f, "one two three", kui::measure_text("one two ", f)),
              (std::vector<std::string_view>{"one two ", "three"}));
    EXPECT_EQ(kui::wrap_text_to_lines(f, "abc", 1), (std::vector<std::string_view>{"a", "b", "c"}));
}

}  // namespace

namespace {

TEST(ShortcutRow, ButtonInARowAndTheRowReset) {
    kui_test::Toolkit t;
    kui::u32 bits = 0;
    kui::Rect after{};
    auto ui = [&] {
        if (!kui::begin_window(t.ctx, "Main", {0, 0, 400, 300}, kui::Widget_Flags::No_Title)) return;
        // Bits are gathered over the frames, because the click is reported in just some of those
        // click_at runs.
        bits |= kui::shortcut_row(t.ctx, "Save", {}, "Ctrl+S saves");
        // Taking the next cell shows where the layout stands once the row is done.
        after = kui::layout_take_rect(t.ctx);
        kui::end_window(t.ctx);
    };
    t.click_at(60, 40, ui);
    EXPECT_TRUE(bits & kui::Interaction::Clicked);
    // The row is 34 high; the next cell is a full-width row of Height.
    EXPECT_EQ(after, (kui::Rect{24, 24 + 34 + 8, 352, 22}));
}

}  // namespace
