// Text utilities the widgets share: word wrap, shortening with "...", measuring, time and
// identifier texts, and icons for the current scale.
#include "kui/kui.h"
#include "kui/widgets_internal.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>

namespace kui {

namespace kr = kui_renderer;

namespace {

// The code point at byte i (an invalid byte counts as one code point, U+FFFD) and the next offset.
char32_t next_code_point(std::string_view text, i32 &i) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t *>(text.data()), i, i32(text.size()), c);
    return c < 0 ? char32_t(0xFFFD) : char32_t(c);
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(UChar32(c)); }

}  // namespace

std::vector<std::string_view> format_to_lines(kr::Font *font, std::string_view text, i32 limit) {
    std::vector<std::string_view> lines;
    if (text.empty()) return lines;
    i32 line_start = 0, word_start = 0, i = 0;
    f32 line_width = 0;
    auto emit = [&](i32 a, i32 b) { lines.push_back(text.substr(core::usize(a), core::usize(b - a))); };
    while (i < i32(text.size())) {
        char32_t c = next_code_point(text, i);
        if (!is_white_space(c)) continue;
        std::string_view segment = text.substr(core::usize(word_start), core::usize(i - word_start));
        f32 sw = font ? kr::measure_text(font, segment) : 0;
        line_width += sw;
        if (i32(line_width) > limit && line_start < word_start) {
            emit(line_start, word_start);
            line_start = word_start;
            line_width = sw;
        }
        if (c == U'\n') {
            emit(line_start, i);
            line_start = i;
            line_width = 0;
        }
        word_start = i;
    }
    i32 end = i32(text.size());
    f32 rest = font ? kr::measure_text(font, text.substr(core::usize(word_start))) : 0;
    if (i32(line_width + rest) > limit && line_start < word_start) {
        emit(line_start, word_start);
        emit(word_start, end);
    } else {
        emit(line_start, end);
    }
    return lines;
}

std::vector<std::string_view> wrap_text_to_lines(kr::Font *font, std::string_view text, i32 width) {
    std::vector<std::string_view> lines;
    for (std::string_view line : format_to_lines(font, text, width)) {
        // Only a line of one word can be too wide: format_to_lines breaks at every space it can.
        // The white space a line ends in is not drawn, so it is not measured either.
        std::string_view body = line;
        while (!body.empty() && (body.back() == ' ' || body.back() == '\n' || body.back() == '\t' || body.back() == '\r'))
            body.remove_suffix(1);
        i32 at = 0;
        for (i32 i = 0; i < i32(body.size()) && is_white_space(next_code_point(body, i));) at = i;
        bool one_word = true;
        for (i32 i = at; i < i32(body.size()) && one_word;) one_word = !is_white_space(next_code_point(body, i));
        while (font && one_word && !body.empty()) {
            const kr::Prefix_Fit fit = kr::measure_fitting_prefix(font, body, width, 0);
            if (i32(fit.width) <= width) break;
            // At least one character a line, however narrow the width.
            core::usize cut = fit.prefix > 0 ? core::usize(fit.prefix) : 0;
            if (cut == 0) {
                i32 next = 0;
                (void)next_code_point(body, next);
                cut = core::usize(next);
            }
            const core::usize slash = body.substr(0, cut).find_last_of('/');
            if (slash != std::string_view::npos && slash + 1 > cut / 3) cut = slash + 1;
            if (cut >= body.size()) break;
            lines.push_back(line.substr(0, cut));
            line.remove_prefix(cut);
            body.remove_prefix(cut);
        }
        lines.push_back(line);
    }
    return lines;
}

namespace {

// The length of the prefix a text that does not fit in `limit` pixels is shown with before its
// "...", or npos when it fits.
[[gnu::always_inline]] inline core::usize shortened_prefix(kr::Font *font, std::string_view text, i32 limit) {
    // The text is measured and its fitting prefix found in the same pass.
    const i32 dots = i32(kr::measure_fitting_prefix(font, "...", 0, 0).width);
    const kr::Prefix_Fit fit = kr::measure_fitting_prefix(font, text, limit, dots);
    if (i32(fit.width) <= limit) return std::string_view::npos;
    std::string_view prefix = text.substr(0, core::usize(fit.prefix));
    // Trailing white space goes code point by code point: the last byte of "à" (C3 A0) reads as
    // U+00A0 on its own.
    while (!prefix.empty()) {
        i32 at = i32(prefix.size());
        UChar32 c = 0;
        U8_PREV(reinterpret_cast<const uint8_t *>(prefix.data()), 0, at, c);
        if (c < 0 || !is_white_space(char32_t(c))) break;
        prefix = prefix.substr(0, core::usize(at));
    }
    return prefix.size();
}

}  // namespace

bool shorten_text(kr::Font *font, std::string_view text, i32 limit, std::string *shortened) {
    const core::usize n = shortened_prefix(font, text, limit);
    if (n == std::string_view::npos) return false;
    // Room for the dots made before the prefix is copied, so that the text is allocated once.
    shortened->clear();
    shortened->reserve(n + 3);
    shortened->append(text.substr(0, n)).append("...");
    return true;
}

std::string truncate_text(kr::Font *font, std::string_view text, i32 limit) {
    if (!font) return limit >= 0 ? std::string(text) : std::string("...");
    std::string shown;
    if (!shorten_text(font, text, limit, &shown)) shown.assign(text);
    return shown;
}

i32 measure_text(std::string_view text, kr::Font *font) {
    if (!font) return 0;
    if (text.find('\n') == std::string_view::npos) return i32(kr::measure_text(font, text));
    f32 widest = 0;
    core::usize start = 0;
    while (true) {
        core::usize nl = text.find('\n', start);
        widest = std::max(widest, kr::measure_text(font, text.substr(start, nl == std::string_view::npos ? nl : nl - start)));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return i32(widest + kr::measure_text(font, "\n"));
}

std::string time_remaining_to_string(i64 seconds, i64 units) {
    if (seconds == 0) return "0 seconds";
    u64 rest = seconds < 0 ? u64(0) - u64(seconds) : u64(seconds);
    struct Unit_Name { u64 seconds; const char *name; };
    static constexpr Unit_Name table[] = {{86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}};
    std::string out;
    i64 written = 0;
    for (const Unit_Name &u : table) {
        u64 count = rest / u.seconds;
        if (count == 0) continue;
        rest -= count * u.seconds;
        if (units <= 1 ? written >= 1 : units == 2 ? written >= 2 : false) continue;
        out += std::to_string(count) + " " + u.name + (count != 1 ? "s " : " ");
        written += 1;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string time_distance_to_string(i64 nanoseconds) {
    constexpr i64 second = 1'000'000'000;
    if (nanoseconds > -second && nanoseconds < second) return "just now";
    const i64 seconds = nanoseconds / second;  // truncated toward zero
    return time_remaining_to_string(seconds, 1) + (nanoseconds > 0 ? " ago" : " from now");
}

std::string identifier_to_label(std::string_view identifier) {
    std::string out;
    bool after_space = true;
    i32 i = 0;
    while (i < i32(identifier.size())) {
        char32_t c = next_code_point(identifier, i);
        if (c == U'_' || c == U'-') {
            if (out.empty()) continue;
            c = U' ';
        } else if (after_space) {
            c = char32_t(u_toupper(UChar32(c)));
        }
        char buf[4];
        i32 n = 0;
        U8_APPEND_UNSAFE(reinterpret_cast<uint8_t *>(buf), n, UChar32(c));
        out.append(buf, core::usize(n));
        after_space = is_white_space(c);
    }
    return out;
}

Icon get_scaled_icon(const Context *ctx, std::string_view name) {
    f64 s = ctx->style.scale;
    const auto &map = ctx->icons.texture_data[u32(s > 1 ? Icon_Scale::x250 : Icon_Scale::x100)];
    auto it = map.find(name);
    if (it == map.end()) return {};
    Icon icon = it->second;
    if (s != 1) {
        f64 k = s < 1 ? s : s / 2.5;
        icon.size[0] = i32(icon.size[0] * k);
        icon.size[1] = i32(icon.size[1] * k);
    }
    return icon;
}

i32 line_height(const Context *ctx, Font_Id font) {
    kr::Font *f = ctx->style.font(font);
    return f ? i32(f->character_height * ctx->style.line_height) : 0;
}

}  // namespace kui
