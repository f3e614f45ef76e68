// The paragraph markup (parsed items and wrapped layout) and the line-based rich text view.
#include "toolkit_harness.h"

#include <cstdio>
#include <string>

namespace {

namespace F = kui::Widget_Flags;
using kui_test::Toolkit;

// The items as text: 'plain', <nb:...>, <link:text|url>, [font slot], [#rrggbb].
std::string dump(kui::Context *ctx, const std::vector<kui::Formatted_Text_Item> &items) {
    // The names are in the order of the indices of style.fonts, which the loop below searches by
    // pointer. A change in the order or number of fonts has to be repeated here, or the dumps show
    // the wrong slot.
    static const char *slots[] = {"Font", "Font_Bold", "Font2", "Font2_Bold", "Font_Small", "Font_Small_Bold",
                                  "Font_Large", "Font_Large_Bold", "Font_Huge", "Font_Huge_Bold", "Font_Mono", "Font_Mono_Bold"};
    std::string out;
    for (const auto &item : items) {
        if (auto *s = std::get_if<std::string_view>(&item)) out += "'" + std::string(*s) + "'";
        else if (auto *nb = std::get_if<kui::Formatted_Text_Non_Breaking>(&item)) out += "<nb:" + std::string(nb->text) + ">";
        else if (auto *l = std::get_if<kui::Formatted_Text_Link>(&item)) out += "<link:" + std::string(l->text) + "|" + std::string(l->url) + ">";
        else if (auto *f = std::get_if<kui_renderer::Font *>(&item)) {
            // A font that is not in the style adds nothing to the output, so it shows up as a
            // missing bracket in the comparison.
            for (int i = 0; i < 12; ++i)
                if (ctx->style.fonts[i] == *f) { out += std::string("[") + slots[i] + "]"; break; }
        } else if (auto *c = std::get_if<kui::Color>(&item)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "[#%02x%02x%02x]", c->r, c->g, c->b);
            out += buf;
        }
    }
    return out;
}

TEST(FormattedText, MarkupItems) {
    Toolkit t;
    // The expected colours are read from the style, so the cases hold whatever theme the context
    // starts with.
    const kui::Color text = t.ctx->style.color(kui::Color_Id::Text), dim = t.ctx->style.color(kui::Color_Id::Text_Dim);
    char text_hex[16], dim_hex[16];
    std::snprintf(text_hex, sizeof text_hex, "[#%02x%02x%02x]", text.r, text.g, text.b);
    std::snprintf(dim_hex, sizeof dim_hex, "[#%02x%02x%02x]", dim.r, dim.g, dim.b);
    // A closing brace emits the state to go back to, not merely an end mark. In the $h2 case the
    // inner $h3 closes with [Font_Large], the font around it, and only the outer brace returns to
    // [Font]. A $color likewise ends by emitting the text colour again. Tags that are unknown or
    // have a bad argument emit no state, so they have nothing to restore.
    struct Case { const char *markup; std::string items; } cases[] = {
        {"Press $b{Enter} to continue", "'Press '[Font_Bold]'Enter'[Font]' to continue'"},
        {"$color=#FF0000{red $b{bold red}} plain", std::string("[#ff0000]'red '[Font_Bold]'bold red'[Font]") + text_hex + "' plain'"},
        {"$code{a b}", "[Font_Mono]<nb:a b>[Font]"},
        {"$nb{ $b{raw} }", "<nb: $b{raw} >"},                      // raw content: tags inside are not parsed
        {"cost: $5", "'cost: $5'"},
        {"a {b} c", "'a {b} c'"},
        {"$ h1 {Title}", "[Font_Huge]'Title'[Font]"},               // the tag is trimmed
        {"$h2{A $h3{B}}", "[Font_Large]'A '[Font2]'B'[Font_Large][Font]"},
        {"$link=https://example.org{the {docs}} after", "<link:the {docs}|https://example.org>' after'"},
        {"$unknown{text $dim{d}}", std::string("'text '") + dim_hex + "'d'" + text_hex},
        {"$color=#F0{short}", "'short'"},                          // too short an argument: no colour, content kept
        {"$color=#GG0000{bad}", "'bad'"},
        {"a} rest", "'a'"},                                        // a stray "}" ends the text
        {"$code{unterminated", "[Font_Mono]<nb:unterminated>[Font]"},
        {"", ""},
    };
    // The items hold string views, so they are turned into text at once, while the markup is
    // certainly alive.
    for (const Case &c : cases) EXPECT_EQ(dump(t.ctx, kui::parse_formatted_text(t.ctx, c.markup)), c.items) << c.markup;
}

struct Placed_Run { std::string text; kui::Rect rect; };

// Lays the markup out in one frame and returns the recorded text runs in the order they were
// drawn, with the paragraph's rect in cell. If the window does not open, the ui returns early and
// cell is not written.
std::vector<Placed_Run> lay_out(Toolkit &t, std::string_view markup, int width, kui::Rect *cell) {
    std::vector<Placed_Run> runs;
    t.ctx->lookup.active = true;
    t.frame([&] {
        if (!kui::begin_window(t.ctx, "Main", {0, 0, 800, 600}, F::No_Title)) return;
        const kui::Unit widths[] = {kui::Unit(-width)};
        const kui::Unit heights[] = {kui::Unit(kui::Size_Id::Height)};
        kui::layout_set_row(t.ctx, widths, heights, true);
        kui::formatted_text(t.ctx, markup);
        *cell = t.ctx->last_rect;
        kui::end_window(t.ctx);
    });
    // The runs copy the strings, so they no longer depend on the lookup, which later frames may
    // change.
    for (const auto &item : t.ctx->lookup.items)
        if (item.type == kui::Lookup_Item_Type::Text) runs.push_back({item.str, item.rect});
    return runs;
}

TEST(FormattedText, WrapsAtSpacesAndKeepsRunsWhole) {
    Toolkit t;
    kui_renderer::Font *font = t.ctx->style.font(kui::Font_Id::Font);
    // Truncated to whole pixels, since the distance between two lines is compared exactly below.
    int line = int(font->character_height * t.ctx->style.line_height);
    // Room for the first two words and 2 pixels more, so "gamma" is the first word that has to
    // wrap.
    int width = kui::measure_text("alpha beta ", font) + 2;
    kui::Rect cell;
    std::vector<Placed_Run> runs = lay_out(t, "alpha beta gamma $code{x y z}\nnext", width, &cell);
    // One run for each word of plain text, one for the whole of $code although it contains spaces,
    // and one for the line after the break.
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].text, "alpha ");
    EXPECT_EQ(runs[1].text, "beta ");
    EXPECT_EQ(runs[1].rect.y, runs[0].rect.y);
    EXPECT_EQ(runs[2].text, "gamma ");
    EXPECT_EQ(runs[2].rect.y, runs[0].rect.y + line);  // wrapped
    EXPECT_EQ(runs[3].text, "x y z");                   // one run, in the mono font
    EXPECT_EQ(runs.back().text, "next");
    EXPECT_GT(runs.back().rect.y, runs[3].rect.y);     // the "\n" started a new line
    // The cell is as high as the text.
    EXPECT_EQ(cell.h, runs.back().rect.y + runs.back().rect.h - cell.y);
}

TEST(RichText, LineKinds) {
    using K = kui::Rich_Text_Line_Kind;
    // The near misses fix the rules: a heading needs the space after "#", a rule needs three
    // dashes, and an unlisted scheme such as ftp stays a paragraph with its "##" untouched. Indent
    // counts leading spaces, and a link without "##" uses its address as the label, with trailing
    // spaces removed.
    struct Case { const char *line; K kind; const char *text, *url; long long indent; } cases[] = {
        {"# Title", K::Heading1, "Title", "", 0},
        {"#Title", K::Paragraph, "#Title", "", 0},
        {"## Sub", K::Heading2, "Sub", "", 0},
        {"### Small", K::Heading3, "Small", "", 0},
        {"- item", K::Bullet, "item", "", 0},
        {"    - deep", K::Bullet, "deep", "", 4},
        {"---", K::Rule, "", "", 0},
        {"--", K::Paragraph, "--", "", 0},
        {"https://example.org/docs##Docs", K::Link, "Docs", "https://example.org/docs", 0},
        {"https://example.org  ", K::Link, "https://example.org", "https://example.org", 0},
        {"shortcut://quit##Quit now", K::Link, "Quit now", "shortcut://quit", 0},
        {"project://a/b.fumo##Open", K::Link, "Open", "project://a/b.fumo", 0},
        {"ftp://x##y", K::Paragraph, "ftp://x##y", "", 0},
        {"", K::Paragraph, "", "", 0},
    };
    for (const Case &c : cases) {
        kui::Rich_Text_Line l = kui::classify_rich_text_line(c.line);
        EXPECT_EQ(l.kind, c.kind) << c.line;
        EXPECT_EQ(l.text, c.text) << c.line;
        EXPECT_EQ(l.url, c.url) << c.line;
        EXPECT_EQ(l.indent, c.indent) << c.line;
    }
}

TEST(RichText, LinksOpenRunOrReturnThroughTheLinkRules) {
    Toolkit t;
    std::vector<std::string> opened;
    // The callback gets the vector through udata, so the vector has to outlive each frame that may
    // open a link.
    t.ctx->io.udata = &opened;
    t.ctx->io.open_url = [](void *u, std::string_view url) {
        static_cast<std::vector<std::string> *>(u)->emplace_back(url);
        return true;
    };
    const char *text = "# Notes\nhttps://example.org/docs##Docs\nshortcut://project-save##Save\nproject://scenes/a.fumo##Open\nfile:///etc/passwd";
    std::vector<kui::Rect> links;
    std::string result;
    auto ui = [&] {
        if (!kui::begin_window(t.ctx, "Main", {0, 0, 800, 600}, F::No_Title)) return;
        const kui::Unit widths[] = {kui::Unit()};
        const kui::Unit heights[] = {kui::Unit(kui::Size_Id::Height)};
        kui::layout_set_row(t.ctx, widths, heights, true);
        // Assigned anew in each frame, so a returned path is seen only until the next one.
        result = kui::rich_text_view(t.ctx, text);
        kui::end_window(t.ctx);
    };
    // Where the link labels were drawn.
    t.ctx->lookup.active = true;
    t.frame(ui);
    // The rects are gathered in the order they were drawn, so links[0] is Docs, links[1] is Save
    // and links[2] is Open.
    for (const auto &item : t.ctx->lookup.items)
        if (item.type == kui::Lookup_Item_Type::Text && (item.str == "Docs" || item.str == "Save" || item.str == "Open"))
            links.push_back(item.rect);
    ASSERT_EQ(links.size(), 3u);
    auto click = [&](kui::Rect r) {
        std::string clicked;
        t.move(r.x + 3, r.y + r.h / 2);
        // The pointer rests for two frames before the press, and the press and the release each
        // get their own frame, so the widget sees a complete click.
        t.frame(ui);
        t.frame(ui);
        t.button(kui::Mouse_Button::Left, true);
        t.frame(ui);
        t.button(kui::Mouse_Button::Left, false);
        t.frame(ui);
        // Taken in the frame of the release, before the next frame overwrites result.
        clicked = result;
        t.frame(ui);
        EXPECT_EQ(result, "");  // only in the frame of the click
        return clicked;
    };
    // A web link goes to open_url and returns nothing. A project link returns its path without the
    // scheme and leaves opening it to the caller.
    EXPECT_EQ(click(links[0]), "");
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/docs"});
    EXPECT_EQ(click(links[2]), "scenes/a.fumo");
    click(links[1]);
    bool saved = false;
    // The shortcut is waiting as a command. The click has already run one more frame by now, so
    // the command must last until something takes it.
    t.frame([&] { saved = kui::take_command(t.ctx, "project-save"); });
    EXPECT_TRUE(saved);
    // Still one, so neither the project link nor the shortcut reached open_url.
    EXPECT_EQ(opened.size(), 1u);
}

TEST(RichText, BulletIndentation) {
    Toolkit t;
    std::vector<int> bullet_x;
    for (const char *line : {"- a", "    - b", "  - c"}) {
        kui::Rect text{}, bullet{};
        t.ctx->lookup.active = true;
        t.frame([&] {
            if (!kui::begin_window(t.ctx, "Main", {0, 0, 800, 600}, F::No_Title)) return;
            const kui::Unit widths[] = {kui::Unit()};
            const kui::Unit heights[] = {kui::Unit(kui::Size_Id::Height)};
            kui::layout_set_row(t.ctx, widths, heights, true);
            (void)kui::rich_text_view(t.ctx, line);
            kui::end_window(t.ctx);
        });
        // The bullet is a text run of its own, told apart from the item's text by its string.
        for (const auto &item : t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text) (item.str == " \u2022" ? bullet : text) = item.rect;
        // Holds at every depth: the indentation moves the bullet and the text together.
        EXPECT_EQ(text.x - bullet.x, 16) << line;  // the bullet's cell, no spacing
        bullet_x.push_back(bullet.x);
    }
    // Indentation cells of 1, 45 and 23 pixels.
    EXPECT_EQ(bullet_x[1] - bullet_x[0], 44);
    // Four leading spaces shift the bullet by 44 pixels and two by 22, which is 11 pixels a space.
    EXPECT_EQ(bullet_x[2] - bullet_x[0], 22);
}

}  // namespace
