// Formatted text: the "$tag{...}" paragraph markup parsed into runs and laid out word-wrapped,
// and the line-based rich text view (headings, bullets, rules, links, paragraphs).
#include "kui/kui.h"

#include <algorithm>
#include <cmath>

namespace kui {

namespace kr = kui_renderer;
namespace F = Widget_Flags;

namespace {

// Turns markup into a flat list of items and draws it, and separately shows plain line-based text
// as widgets. parse_formatted_text seeds a parser, then process_block and apply_tag call each
// other for nested tags and append text pieces and style switches in reading order. formatted_text
// replays that list through a Formatted_Text_State, and layout_text_run wraps, draws and reports
// the runs. The items hold views into the markup, so the markup must outlive them. rich_text_view
// does not use the tag parser: it classifies one line at a time and emits labels.
std::string_view trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// An empty range adds no item, so a tag at the very start of a block or right after another tag
// leaves no empty text piece.
void append_text(Formatted_Text_Parser &p, core::usize from, core::usize to) {
    if (to > from) p.items.emplace_back(p.text.substr(from, to - from));
}

// The raw content from the read position to its matching "}" (nested braces counted); the
// read position moves past it, or to the end of the text when there is none.
std::string_view raw_block(Formatted_Text_Parser &p) {
    // The read position must already be past the tag's own opening brace, so depth 0 means that
    // brace is the one still open.
    core::usize start = p.pos;
    i64 depth = 0;
    for (; p.pos < p.text.size(); ++p.pos) {
        char c = p.text[p.pos];
        if (c == '{') depth += 1;
        // The depth is compared before it is lowered: in "a{b}c}" the first "}" takes it from 1 to
        // 0 and the scan goes on, and the second finds 0 and ends the block with "a{b}c".
        if (c == '}' && depth-- == 0) {
            std::string_view raw = p.text.substr(start, p.pos - start);
            p.pos += 1;
            return raw;
        }
    }
    return p.text.substr(start);
}

// "#RRGGBB": the six hexadecimal digits after the first character. Anything shorter or not
// hexadecimal changes no colour.
std::optional<Color> parse_color_argument(std::string_view arg) {
    // Seven characters are the minimum; the first is skipped without being looked at and those
    // after the seventh are ignored.
    if (arg.size() < 7) return std::nullopt;
    u32 v = 0;
    for (char c : arg.substr(1, 6)) {
        u32 d;
        if (c >= '0' && c <= '9') d = u32(c - '0');
        else if (c >= 'a' && c <= 'f') d = u32(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = u32(c - 'A' + 10);
        else return std::nullopt;
        v = v * 16 + d;
    }
    // The digits sit as RRGGBB in v, and each u8 cast keeps the low byte of the shifted value:
    // "#FF8000" gives 255, 128, 0. Alpha is fixed at opaque.
    return Color{u8(v >> 16), u8(v >> 8), u8(v), 255};
}

// Emits the new value, the body's items and then the value that was current before, so a nested
// tag returns to its enclosing style and not to the default. "$b{x $h1{y} z}" becomes bold, "x ",
// huge, "y", bold, " z", base font. The parser's own current value is changed in step because
// inner tags read it as their previous one.
template <class T, class Fn>
void with_current(Formatted_Text_Parser &p, T &current, T value, Fn body) {
    T previous = current;
    p.items.emplace_back(value);
    current = value;
    body();
    p.items.emplace_back(previous);
    current = previous;
}

// Expects the read position just after the tag's "{" and leaves it after the matching "}", or at
// the end of the text. Style tags recurse, so tags inside them work; code, nb and link take their
// content raw, so a "$" inside those is shown literally.
void apply_tag(Context *ctx, Formatted_Text_Parser &p, std::string_view tag, std::string_view arg) {
    const Style &st = ctx->style;
    auto recurse = [&] { process_block(ctx, p); };
    std::optional<Font_Id> font;
    if (tag == "b" || tag == "bold") font = Font_Id::Font_Bold;
    else if (tag == "h1") font = Font_Id::Font_Huge;
    else if (tag == "h2") font = Font_Id::Font_Large;
    else if (tag == "h3") font = Font_Id::Font2;
    if (font) return with_current(p, p.font, st.font(*font), recurse);
    std::optional<Color> color;
    if (tag == "dim") color = st.color(Color_Id::Text_Dim);
    else if (tag == "dimmer") color = st.color(Color_Id::Dimmer);
    else if (tag == "color") color = parse_color_argument(arg);
    if (color) return with_current(p, p.color, *color, recurse);
    if (tag == "code") {
        // p.font is left alone here since raw content cannot contain tags that would read it; the
        // item after the block switches back to it.
        p.items.emplace_back(st.font(Font_Id::Font_Mono));
        p.items.emplace_back(Formatted_Text_Non_Breaking{raw_block(p)});
        p.items.emplace_back(p.font);
    } else if (tag == "nb") {
        p.items.emplace_back(Formatted_Text_Non_Breaking{raw_block(p)});
    } else if (tag == "link") {
        // The argument is the link's target and the block is its visible text, as in
        // "$link=target{text}".
        p.items.emplace_back(Formatted_Text_Link{raw_block(p), arg});
    } else {
        // Unknown tags, and a colour whose argument names none, keep their content as it is.
        recurse();
    }
}

// Moves to the left edge and down by the current font's height times the style's line height, with
// the fraction dropped: height 20 and factor 1.5 give 30 pixels. Without a font the vertical
// position stays.
void new_line(Context *ctx, Formatted_Text_State *s) {
    f32 ch = s->font ? s->font->character_height : 0;
    s->offset[0] = 0;
    s->offset[1] += i32(ch * ctx->style.line_height);
    s->baseline = ch;
}

bool is_link_hovered(Context *ctx, Rect rect) { return rect.contains(ctx->io.mouse_pos[0], ctx->io.mouse_pos[1]); }

}  // namespace

// Reads until the "}" that closes its own block, or to the end of the text. `pending` marks where
// the text not yet emitted starts, so plain characters are gathered into one piece and not added
// singly.
void process_block(Context *ctx, Formatted_Text_Parser &p) {
    core::usize pending = p.pos;
    i64 depth = 0;
    while (p.pos < p.text.size()) {
        char c = p.text[p.pos];
        if (c == '$') {
            // A "$" with no "{" anywhere after it is ordinary text.
            core::usize brace = p.text.find('{', p.pos);
            if (brace != std::string_view::npos) {
                core::usize eq = p.text.find('=', p.pos);
                // An "=" after the brace belongs to the content: "$b{a=1}" has no argument, while
                // "$color=#FF8000{x}" splits into "color" and "#FF8000".
                if (eq > brace) eq = std::string_view::npos;
                core::usize tag_end = eq == std::string_view::npos ? brace : eq;
                std::string_view tag = trim(p.text.substr(p.pos + 1, tag_end - p.pos - 1));
                std::string_view arg = eq == std::string_view::npos ? std::string_view{} : trim(p.text.substr(eq + 1, brace - eq - 1));
                // The text before the tag has to be emitted before apply_tag adds its items, or
                // the list would lose reading order.
                append_text(p, pending, p.pos);
                p.pos = brace + 1;
                apply_tag(ctx, p, tag, arg);
                // apply_tag has moved the read position past the whole block, so plain text
                // resumes there.
                pending = p.pos;
                continue;
            }
        } else if (c == '{') {
            // Braces in plain text stay visible and are counted, so their closing partner does not
            // end the block.
            depth += 1;
        } else if (c == '}') {
            if (depth == 0) {
                append_text(p, pending, p.pos);
                p.pos += 1;
                return;
            }
            depth -= 1;
        }
        p.pos += 1;
    }
    append_text(p, pending, p.pos);
}

// The starting font and colour must equal those formatted_text begins with, because the outermost
// tags emit them again when they close.
std::vector<Formatted_Text_Item> parse_formatted_text(Context *ctx, std::string_view markup) {
    Formatted_Text_Parser p;
    p.text = markup;
    p.font = ctx->style.font(Font_Id::Font);
    p.color = ctx->style.color(Color_Id::Text);
    process_block(ctx, p);
    // A member is not moved implicitly on return; without std::move the whole list would be
    // copied.
    return std::move(p.items);
}

// Places one run as a unit: it may move to the next line but is not split. Callers cut the text at
// the points where a break is allowed.
void layout_text_run(Context *ctx, Formatted_Text_State *s, i32 x, i32 y, i32 width, std::string_view text) {
    if (text.empty()) return;
    i32 d = measure_text(text, s->font);
    i32 h = s->font ? i32(s->font->character_height) : 0;
    // A run that ends exactly at the width still fits: at offset 80 of 100, a run of 20 stays and
    // one of 21 wraps.
    if (s->offset[0] + d > width) new_line(ctx, s);
    if (s->font) {
        kr::Draw_List *list = ctx->renderer.draw_list;
        // The text is drawn from its baseline, while the rectangles for lookup and callback start
        // at the top of the line.
        kr::Vec2 at{f32(x + s->offset[0]), f32(y + s->offset[1]) + s->baseline};
        if (list) (void)kr::draw_text(&ctx->renderer, s->font, text, at, s->color);
        if (ctx->lookup.active)
            lookup_push_item(ctx, {Lookup_Item_Type::Text, {x + s->offset[0], y + s->offset[1], d, h}, 0, std::string(text)});
    }
    // Taken before the offset advances, so the callback gets the run's own rectangle although the
    // state already points behind it.
    Rect run{x + s->offset[0], y + s->offset[1], d, h};
    s->offset[0] += d;
    if (s->callback) s->callback(ctx, s, run);
    s->max_y = h + s->offset[1];
}

// Runs for a link's text run. user_ptr must point to a string_view holding the target, and the
// colour is the accent colour formatted_text sets around the call.
void link_callback(Context *ctx, Formatted_Text_State *state, Rect rect) {
    const auto *url = static_cast<const std::string_view *>(state->user_ptr);
    if (!url || !is_link_hovered(ctx, rect)) return;
    ctx->io.mouse_cursor = Mouse_Cursor::Hand;
    // At least one pixel, so the underline survives small scales: 0.4 rounds to 0 and becomes 1,
    // while 1.5 gives 2.
    i32 thickness = std::max(1, i32(std::lround(ctx->style.scale)));
    draw_rect(ctx, {rect.x, rect.y + rect.h, rect.w, thickness}, state->color);
    // The link opens on release, and not when drag protection is set, so a drag that ends over it
    // does not count as a click.
    if (ctx->io.mouse_released.has(Mouse_Button::Left) && !ctx->io.mouse_drag_protection)
        (void)open_link(ctx, *url);
}

void formatted_text(Context *ctx, std::string_view markup) {
    std::vector<Formatted_Text_Item> items = parse_formatted_text(ctx, markup);
    Rect r = layout_take_rect(ctx, true);
    layout_push_rect(ctx, r);
    push_layout_inset(ctx, Unit(0), Unit(0));
    const Style &st = ctx->style;
    Formatted_Text_State s;
    s.color = st.color(Color_Id::Text);
    s.font = st.font(Font_Id::Font);
    s.baseline = s.font ? s.font->character_height : 0;
    // Kept apart from s.font, which tags change, so inline boxes are aligned to the base text's
    // line.
    kr::Font *base_font = s.font;
    for (const Formatted_Text_Item &item : items) {
        if (const auto *text = std::get_if<std::string_view>(&item)) {
            // Words keep their trailing space; a "\n" inside a word starts a new line.
            std::string_view rest = *text;
            while (!rest.empty()) {
                // The space stays with the word before it: "a b" yields "a " and "b", so the gap
                // counts towards the wrapping width.
                core::usize sp = rest.find(' ');
                std::string_view word = rest.substr(0, sp == std::string_view::npos ? rest.size() : sp + 1);
                rest.remove_prefix(word.size());
                bool first = true;
                while (true) {
                    core::usize nl = word.find('\n');
                    // Each "\n" makes one new line, even between empty parts: "a\n\nb" moves down
                    // twice, and layout_text_run skips the empty run in between.
                    if (!first) new_line(ctx, &s);
                    layout_text_run(ctx, &s, r.x, r.y, r.w, word.substr(0, nl));
                    first = false;
                    if (nl == std::string_view::npos) break;
                    word.remove_prefix(nl + 1);
                }
            }
        } else if (const auto *nb = std::get_if<Formatted_Text_Non_Breaking>(&item)) {
            layout_text_run(ctx, &s, r.x, r.y, r.w, nb->text);
        } else if (const auto *link = std::get_if<Formatted_Text_Link>(&item)) {
            // Colour, callback and user pointer are put back after the link, so the text that
            // follows is neither accented nor clickable.
            Color color = s.color;
            Formatted_Text_Callback callback = s.callback;
            void *user_ptr = s.user_ptr;
            s.color = st.color(Color_Id::Accent);
            s.callback = link_callback;
            // Points into `items`, which must not change while the link is laid out; the
            // const_cast only fits the pointer type, as link_callback just reads through it.
            s.user_ptr = const_cast<std::string_view *>(&link->url);
            layout_text_run(ctx, &s, r.x, r.y, r.w, link->text);
            s.color = color, s.callback = callback, s.user_ptr = user_ptr;
        } else if (const auto *font = std::get_if<kr::Font *>(&item)) {
            s.font = *font;
        } else if (const auto *color = std::get_if<Color>(&item)) {
            s.color = *color;
        } else if (const auto *n = std::get_if<u64>(&item)) {
            s.user_int = *n;
        } else if (const auto *ptr = std::get_if<void *>(&item)) {
            s.user_ptr = *ptr;
        } else if (const auto *cb = std::get_if<Formatted_Text_Callback>(&item)) {
            s.callback = *cb;
        } else if (const auto *box = std::get_if<Formatted_Text_Box>(&item)) {
            i32 w = unit_to_pixels(ctx, box->width), h = unit_to_pixels(ctx, box->height);
            if (r.w < s.offset[0] + w) new_line(ctx, &s);
            f64 base_line = base_font ? base_font->character_height * st.line_height : 0;
            // Centres the box on the base text line. With a baseline of 16, a line height of 20
            // and a box 30 high, the top lies 16 - 16 - 5 = 5 pixels above the line and the bottom
            // 5 below it.
            Rect rect{r.x + s.offset[0], r.y + s.offset[1] + i32(s.baseline) - i32(0.8 * base_line) - (h - i32(base_line)) / 2, w, h};
            if (s.callback) s.callback(ctx, &s, rect);
            // Leaves one space of the current font after the box.
            s.offset[0] += w + measure_text(" ", s.font);
        }
    }
    // The height used is known only once the runs are placed, so the rectangle that reports it to
    // the layout comes last, before the pop.
    layout_push_rect(ctx, {r.x, r.y, r.w, s.max_y});
    (void)layout_take_rect(ctx, true);
    pop_layout(ctx);
}

// --- rich text view ---

Rich_Text_Line classify_rich_text_line(std::string_view line) {
    using K = Rich_Text_Line_Kind;
    if (line.size() > 1) {
        // The space after the marks is required, so "#tag" stays a paragraph.
        if (line.starts_with("# ")) return {K::Heading1, line.substr(2)};
        if (line.starts_with("## ")) return {K::Heading2, line.substr(3)};
        if (line.starts_with("### ")) return {K::Heading3, line.substr(4)};
    }
    // Indentation before the dash is kept as a character count: "  - item" gives the text "item"
    // and indent 2.
    core::usize lead = line.find_first_not_of(" \t");
    if (lead != std::string_view::npos && line.substr(lead).starts_with("- ")) {
        core::usize h = line.find("- ");
        return {K::Bullet, line.substr(h + 2), {}, i64(h)};
    }
    // Whatever follows the three dashes is dropped.
    if (line.size() >= 3 && line.starts_with("---")) return {K::Rule, {}};
    for (std::string_view scheme : {"http://", "https://", "project://", "shortcut://"}) {
        if (!line.starts_with(scheme)) continue;
        std::string_view t = trim(line);
        // The first "##" separates target from label: "target##Open" shows "Open". Without it, the
        // target is its own label.
        core::usize sep = t.find("##");
        if (sep == std::string_view::npos) return {K::Link, t, t};
        return {K::Link, t.substr(sep + 2), t.substr(0, sep)};
    }
    return {K::Paragraph, line};
}

// Shows the text line by line and returns the project path clicked in this frame, or an empty
// string.
std::string rich_text_view(Context *ctx, std::string_view text) {
    using K = Rich_Text_Line_Kind;
    std::string clicked_path;
    // Counts lines of all kinds, so two links with the same text still get different ids. Adding a
    // line above a link changes its id.
    i64 index = 0;
    while (true) {
        core::usize nl = text.find('\n');
        std::string_view raw = text.substr(0, nl);
        Rich_Text_Line line = classify_rich_text_line(raw);
        switch (line.kind) {
        case K::Heading1: label_wrapped(ctx, line.text, Font_Id::Font_Huge); break;
        case K::Heading2: label_wrapped(ctx, line.text, Font_Id::Font_Large); break;
        case K::Heading3: label_wrapped(ctx, line.text, Font_Id::Font2_Bold); break;
        case K::Bullet: {
            push_layout_inset(ctx, Unit(0), Unit(0));
            push_size(ctx, Size_Id::Spacing_X, Unit(0));
            // Three columns: indent, bullet sign, text. The indent is 22 per two characters by
            // integer division, and "| 1" keeps it from being 0: indent 0 gives 1, 3 gives 23 and
            // 4 gives 45. The first column's rectangle is taken and discarded.
            const Unit widths[] = {Unit(i32(22 * (line.indent / 2)) | 1), Unit(16), Unit()};
            const Unit heights[] = {Unit(Size_Id::Height)};
            layout_set_row(ctx, widths, heights, true);
            (void)layout_take_rect(ctx, true);
            label_wrapped(ctx, " \u2022", Font_Id::Font2);
            label_wrapped(ctx, line.text, Font_Id::Font2);
            pop_size(ctx);
            pop_layout(ctx);
            break;
        }
        case K::Rule: {
            Rect r = layout_take_rect(ctx, true);
            i32 d = ctx->style.size(Size_Id::Divider);
            draw_rect(ctx, {r.x, r.y + (r.h - d) / 2, r.w, d}, ctx->style.color(Color_Id::Dimmer));
            break;
        }
        case K::Link: {
            push_color(ctx, Color_Id::Text, ctx->style.color(Color_Id::Accent));
            label_wrapped(ctx, line.text, Font_Id::Font2);
            pop_color(ctx);
            u64 id = get_id(ctx, "#link:" + std::to_string(index));
            ctx->last_id = id;
            // This is the label's rectangle, so nothing that lays out another widget may come
            // between the label and this line.
            Rect r = ctx->last_rect;
            u32 bits = update_interaction(ctx, id, r, F::Hand_Cursor);
            if (ctx->hover_id == id || ctx->active_id == id) {
                // Measured from the text, so the underline is as long as the words and not as wide
                // as the layout cell.
                i32 w = measure_text(line.text, ctx->style.font(Font_Id::Font2));
                i32 thickness = std::max(1, i32(std::lround(ctx->style.scale)));
                draw_rect(ctx, {r.x, r.y + r.h, w, thickness}, ctx->style.color(Color_Id::Accent));
            }
            if (bits & Interaction::Left_Click) {
                // The link rules decide: web pages open, shortcuts run, project paths return.
                Link_Target t = open_link(ctx, line.url);
                if (t.kind == Link_Kind::Project) clicked_path = std::string(t.value);
            }
            break;
        }
        case K::Paragraph: label_wrapped(ctx, raw, Font_Id::Font2); break;
        }
        index += 1;
        // Tested after the line is shown, so the last line needs no "\n", and a text ending in
        // "\n" shows one more empty paragraph.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return clicked_path;
}

}  // namespace kui
