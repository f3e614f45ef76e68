// Labels from parameter names, identifiers from labels, parameter names from layout entries.
#include "graph/graph_internal.h"

#include "core/format.h"

namespace graph {

namespace {

// Decodes one UTF-8 sequence at s[*i] and advances; an invalid sequence yields U+FFFD and
// consumes one byte.
char32_t decode_utf8(std::string_view s, usize *i) {
    auto b0 = static_cast<u8>(s[*i]);
    if (b0 < 0x80) {
        *i += 1;
        return b0;
    }
    // `min` is the smallest code point that needs the given length; a smaller result is an
    // overlong form, rejected below: C0 80 decodes to 0, less than 0x80.
    usize len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07, min = 0x10000;
    // A stray continuation byte or other invalid lead byte leaves len at 0; a sequence cut off by
    // the end of the text fails the second test.
    if (len == 0 || *i + len > s.size()) {
        *i += 1;
        return 0xFFFD;
    }
    for (usize k = 1; k < len; k++) {
        auto b = static_cast<u8>(s[*i + k]);
        if ((b & 0xC0) != 0x80) {
            *i += 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *i += 1;
        return 0xFFFD;
    }
    *i += len;
    return cp;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// ASCII only, since it looks at single bytes: 0xA0, a no-break space as a code point, may be part
// of another character in UTF-8.
bool is_space_byte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space_byte(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space_byte(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// A leading underscore is dropped with at_word_start still true, and an inner one becomes a space,
// which starts a new word: "_blend_mode" gives "Blend Mode".
std::string prettify_names(std::string_view name) {
    std::string out;
    bool at_word_start = true;  // first character written, or after white space
    usize i = 0;
    while (i < name.size()) {
        char32_t c = decode_utf8(name, &i);
        if (c == '_') {
            if (out.empty()) continue;  // leading underscores are dropped
            c = ' ';
        } else if (at_word_start) {
            c = simple_upper_case(c);
        }
        core::append_utf8(out, c);
        at_word_start = is_white_space(c);
    }
    return out;
}

// "Noise & Blur (2D)" gives "noise_and_blur_2d_": runs of other characters shrink to one
// underscore, kept at the end but not at the start. Text with no usable character gives an empty
// string.
std::string safe_name(std::string_view text) {
    std::string out;
    for (char ch : text) {
        if ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z')) {
            out += ch;
        } else if (ch >= 'A' && ch <= 'Z') {
            out += static_cast<char>(ch - 'A' + 'a');
        } else if (ch == '&' || ch == '+') {
            out += "and";
        } else if (!out.empty() && out.back() != '_') {
            out += '_';
        }
    }
    return out;
}

std::string_view strip_description_tags(std::string_view entry) {
    std::string_view rest;
    if (entry.starts_with("#attention")) rest = entry.substr(10);
    else if (entry.starts_with("#hidden")) rest = entry.substr(7);
    else return entry;
    // Trimmed before the search, or the blank after the tag would end the name at once: "#hidden
    // radius 2" gives "radius". The result is a view into `entry` and lives no longer than its
    // text.
    rest = trim(rest);
    usize space = rest.find(' ');
    if (space != std::string_view::npos) rest = rest.substr(0, space);
    return trim(rest);
}

}  // namespace graph
