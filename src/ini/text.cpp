// UTF-8 stepping, white space and lower-casing for the reader and the writers.
#include "ini/ini_internal.h"

#include "core/format.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace ini {

using core::usize;

// Steps through UTF-8 one character at a time from either end, and builds trimming and
// lower-casing on those steps. Both decoders read at least one byte, so callers check for empty
// text first. Malformed bytes come back with valid false and a length of at least 1, which lets
// append_lower copy them and move on.
Utf8_Char decode_first(std::string_view text) {
    // The ICU macros index with 32-bit offsets: give them at most one character's bytes.
    const auto *s = reinterpret_cast<const uint8_t *>(text.data());
    int32_t length = int32_t(std::min<usize>(text.size(), 4));
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) return {char32_t(s[0]), usize(i), false};
    return {char32_t(c), usize(i), true};
}

Utf8_Char decode_last(std::string_view text) {
    usize window = std::min<usize>(text.size(), 4);
    const auto *s = reinterpret_cast<const uint8_t *>(text.data() + text.size() - window);
    int32_t i = int32_t(window);
    UChar32 c = 0;
    // Moves i back from the window's end to the start of the last character, so window - i is its
    // length: for "a" and a two-byte character, i goes from 3 to 1.
    U8_PREV(s, 0, i, c);
    if (c < 0) return {char32_t(s[window - 1]), window - usize(i), false};
    return {char32_t(c), window - usize(i), true};
}

bool is_white_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return u_isUWhiteSpace(UChar32(c));
}

std::string_view trim(std::string_view text) {
    while (!text.empty()) {
        Utf8_Char ch = decode_first(text);
        // The valid test matters: a stray byte 0xA0 comes back with code 0xA0, which is also the
        // no-break space, and would otherwise be trimmed away.
        if (!ch.valid || !is_white_space(ch.code)) break;
        text.remove_prefix(ch.length);
    }
    while (!text.empty()) {
        Utf8_Char ch = decode_last(text);
        if (!ch.valid || !is_white_space(ch.code)) break;
        text.remove_suffix(ch.length);
    }
    return text;
}

void append_lower(std::string &out, std::string_view text) {
    out.reserve(out.size() + text.size());
    while (!text.empty()) {
        unsigned char b = static_cast<unsigned char>(text[0]);
        if (b < 0x80) {
            out += (b >= 'A' && b <= 'Z') ? char(b + ('a' - 'A')) : char(b);
            text.remove_prefix(1);
            continue;
        }
        Utf8_Char ch = decode_first(text);
        if (ch.valid)
            core::append_utf8(out, char32_t(u_tolower(UChar32(ch.code))));
        else
            out.append(text.substr(0, ch.length));
        // Removes the length read, not the length written, as the two can differ after mapping.
        text.remove_prefix(ch.length);
    }
}

}  // namespace ini
