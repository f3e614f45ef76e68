// Text helpers of the client: query encoding, header lines, progress and the error table.
#include "http/http_internal.h"

#include "core/format.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <iterator>

namespace http {

namespace {

// Turns request data into text and the raw results of a transfer into values the client can use.
// On the way out, build_url joins an address with query pairs and passes each name and value
// through uri_encode. On the way in, parse_header_line sorts a line into status, field or ignored,
// and error_from_curl folds curl codes into Error. That enum's numeric value indexes the table
// here, so the entries must stand in the enum's order.
const std::string_view ERROR_MESSAGES[] = {
    "no error",
    "unknown error",
    "out of memory",
    "timed out",
};
static_assert(std::size(ERROR_MESSAGES) == ERROR_COUNT);

bool is_unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string_view error_message(Error error) {
    usize i = usize(error);
    return i < ERROR_COUNT ? ERROR_MESSAGES[i] : std::string_view("unknown error");
}

void format_value(std::string &out, Error error) { out += error_message(error); }

Error error_from_curl(Curl_Code code) {
    switch (code) {
        case Curl_Code::CURLE_OK: return Error::None;
        case Curl_Code::CURLE_OPERATION_TIMEDOUT: return Error::Timedout;
        case Curl_Code::CURLE_OUT_OF_MEMORY: return Error::Out_Of_Memory;
        default: return Error::Unknown;
    }
}

std::string uri_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Where char is signed, a byte from 0x80 up would be negative and its shift would index
        // before the start of HEX.
        auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            // High half first: a space (0x20) gives "%20", and the byte 0xE9 gives 14 and 9, so
            // "%e9".
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

std::string build_url(std::string_view url, const String_Map &query) {
    std::string out(url);
    // An address that already has a query is continued: "a?x=1" with y = 2 gives "a?x=1&y=2".
    bool has_query = out.find('?') != std::string::npos;
    for (const auto &[name, value] : query) {
        out += has_query ? '&' : '?';
        has_query = true;
        out += uri_encode(name);
        out += '=';
        out += uri_encode(value);
    }
    return out;
}

std::string lower_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto *s = reinterpret_cast<const uint8_t *>(text.data());
    usize i = 0;
    while (i < text.size()) {
        if (s[i] < 0x80) {
            char c = char(s[i]);
            out += (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
            ++i;
            continue;
        }
        // ICU steps with 32-bit offsets: hand it at most one character's bytes.
        int32_t length = int32_t(std::min<usize>(text.size() - i, 4));
        int32_t n = 0;
        UChar32 c = 0;
        // Advances n past the bytes it consumed, counted from s + i; a malformed sequence gives a
        // negative c but still consumes at least one byte, so the loop always moves on.
        U8_NEXT(s + i, n, length, c);
        if (c < 0) {
            out.append(text.substr(i, usize(n)));
        } else {
            // The lower case may take a different number of bytes: U+0130 takes two and becomes a
            // one-byte "i". So i advances by n, not by what was appended.
            core::append_utf8(out, char32_t(u_tolower(c)));
        }
        i += usize(n);
    }
    return out;
}

Header_Line parse_header_line(std::string_view line, std::string *name, std::string *value) {
    // Tested before the colon search, since a status line may hold a colon in its reason text.
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") return Header_Line::Status;
    usize colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return Header_Line::Ignored;
    // Only the first colon separates, so "Host: a:80" keeps "a:80" as its value.
    std::string_view rest = line.substr(colon + 1);
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && is_space(rest.back())) rest.remove_suffix(1);
    *name = lower_case(line.substr(0, colon));
    value->assign(rest);
    return Header_Line::Field;
}

i32 progress_percent(i64 total, i64 now) {
    if (total <= 0) return -1;
    if (now >= total) return 100;
    if (now <= 0) return 0;
    // now < total here, so now x 100 fits in 128 bits and the quotient is below 100.
    auto scaled = static_cast<unsigned __int128>(now) * 100u;
    // Rounds up: 1 of 3 gives (100 + 2) / 3 = 34, so any progress shows at least 1, and 999 of
    // 1000 already shows 100.
    auto percent = (scaled + static_cast<unsigned __int128>(total) - 1) / static_cast<unsigned __int128>(total);
    return i32(std::min<unsigned __int128>(percent, 100));
}

long timeout_ms(i64 timeout_ns, i64 fallback_ns) {
    if (timeout_ns <= 0) timeout_ns = fallback_ns;
    if (timeout_ns <= 0) return 0;
    // A positive time below one millisecond would divide to 0, the result for no timeout at all,
    // so it is raised to 1.
    return std::max<long>(1, long(timeout_ns / 1'000'000));
}

}  // namespace http
