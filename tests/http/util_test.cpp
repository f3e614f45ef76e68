// Query encoding, header lines, progress, time limits and error kinds.
#include "http_test.h"

#include <cerrno>

namespace {

// Everything outside letters, digits and the four marks - . _ ~ becomes a percent sign and two
// hexadecimal digits. A space gives %20 and not +, because + itself is encoded as %2b. The percent
// sign is encoded too, so text that has already been encoded does not pass through unchanged: %20
// would become %2520.
TEST(Http_Util, UriEncodeKeepsUnreservedAndEncodesEveryOtherByte) {
    struct Case {
        // Views carry their own length, which the NUL row relies on: it is built with an explicit
        // 2, as a view made from the bare literal would end before the first byte.
        std::string_view text, encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b/c", "a%20b%2fc"},
        {"?&=+%#", "%3f%26%3d%2b%25%23"},
        {"\xc3\xa9", "%c3%a9"},  // UTF-8 byte by byte, lower-case hexadecimal
        {std::string_view("\0\xff", 2), "%00%ff"},
    };
    for (const Case &c : cases) EXPECT_EQ(http::uri_encode(c.text), c.encoded) << c.text;
}

// Keys are encoded like values, so the key "a b" appears as a%20b. It also comes before z although
// the row lists z first, so the URL does not depend on the order of insertion. An empty map adds
// nothing, not even the question mark, while an empty value still keeps its = sign.
TEST(Http_Util, BuildUrlAppendsTheQueryInMapOrder) {
    struct Case {
        std::string_view url;
        http::String_Map query;
        std::string_view built;
    };
    const Case cases[] = {
        {"https://h/p", {}, "https://h/p"},
        {"https://h/p", {{"q", "a b/c"}}, "https://h/p?q=a%20b%2fc"},
        {"https://h/p", {{"z", "1"}, {"a b", "2"}}, "https://h/p?a%20b=2&z=1"},
        // A URL that already has a query is continued, not given a second "?".
        {"https://h/p?x=1", {{"y", "2"}}, "https://h/p?x=1&y=2"},
        {"https://h/p", {{"empty", ""}}, "https://h/p?empty="},
    };
    for (const Case &c : cases) EXPECT_EQ(http::build_url(c.url, c.query), c.built) << c.url;
}

// Only the first colon separates, which is why "a:b: c" survives whole as a value. An empty value
// still makes a field, but an empty name does not. Both CR LF and a bare LF are accepted as line
// ends and do not reach the value.
TEST(Http_Util, HeaderLinesGiveLowerCaseNamesAndTrimmedValues) {
    using http::Header_Line;
    struct Case {
        std::string_view line;
        Header_Line kind;
        std::string_view name, value;
    };
    const Case cases[] = {
        {"Content-Type:  text/html \r\n", Header_Line::Field, "content-type", "text/html"},
        {"X-Empty:\r\n", Header_Line::Field, "x-empty", ""},
        {"X-Colons: a:b: c\r\n", Header_Line::Field, "x-colons", "a:b: c"},
        {"X-Tab:\tv\t\n", Header_Line::Field, "x-tab", "v"},
        {"\xc3\x84RGER: 1\r\n", Header_Line::Field, "\xc3\xa4rger", "1"},  // Unicode lower-casing
        {"\xff-Odd: 1\r\n", Header_Line::Field, "\xff-odd", "1"},         // not UTF-8: byte kept
        {"HTTP/1.1 200 OK\r\n", Header_Line::Status, "", ""},
        {"HTTP/2 301\r\n", Header_Line::Status, "", ""},
        {"\r\n", Header_Line::Ignored, "", ""},
        {": no name\r\n", Header_Line::Ignored, "", ""},
        {"no colon at all\r\n", Header_Line::Ignored, "", ""},
    };
    for (const Case &c : cases) {
        // Declared inside the loop so that a name or value left by one case cannot satisfy the
        // next.
        std::string name, value;
        EXPECT_EQ(http::parse_header_line(c.line, &name, &value), c.kind) << c.line;
        // For status and ignored lines the empty strings in the table are fillers. What the parser
        // leaves in the two outputs is not checked for them.
        if (c.kind != Header_Line::Field) continue;
        EXPECT_EQ(name, c.name) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

// The share is rounded up and capped: 1 of 200 is 0.5 percent and gives 1, 2 of 3 is 66.7 and
// gives 67, 20 of 10 gives 100. A total of zero or less has no share and gives -1. The INT64_MAX
// rows rule out a plain now * 100, which would overflow 64 bits.
TEST(Http_Util, ProgressRoundsUpAndStopsAtOneHundred) {
    struct Case {
        http::i64 total, now;
        http::i32 percent;
    };
    const Case cases[] = {
        {0, 10, -1},   {-1, 10, -1},  {200, 0, 0},   {200, 1, 1},
        {3, 1, 34},    {3, 2, 67},    {100, 100, 100}, {10, 20, 100},
        {INT64_MAX, INT64_MAX - 1, 100}, {INT64_MAX, INT64_MAX / 2, 50},
    };
    for (const Case &c : cases) EXPECT_EQ(http::progress_percent(c.total, c.now), c.percent) << c.total << " " << c.now;
}

// Nanoseconds are cut down to whole milliseconds, so 1'999'999 gives 1, but a positive time never
// drops to 0: 1 ns also gives 1. The fallback counts only when the first value is zero or
// negative, and it is converted in the same way, as {-5, 1} giving 1 shows.
TEST(Http_Util, TimeoutBecomesWholeMilliseconds) {
    struct Case {
        http::i64 ns, fallback;
        long ms;
    };
    const Case cases[] = {{0, 0, 0},           {-5, 0, 0},           {1, 0, 1},
                          {1'999'999, 0, 1},   {10'000'000, 0, 10},  {2'500'000'000, 0, 2500},
                          {0, 30'000'000'000, 30'000}, {-5, 1, 1},   {7'000'000, 30'000'000'000, 7}};
    for (const Case &c : cases) EXPECT_EQ(http::timeout_ms(c.ns, c.fallback), c.ms) << c.ns << " " << c.fallback;
}

// Success, a timeout and lack of memory have kinds of their own. The connection, name lookup,
// certificate and redirect failures listed here share Unknown, so the curl code is needed to tell
// them apart.
TEST(Http_Util, CurlResultsMapToErrorKinds) {
    using http::Curl_Code;
    using http::Error;
    struct Case {
        Curl_Code code;
        Error error;
    };
    const Case cases[] = {
        {Curl_Code::CURLE_OK, Error::None},
        {Curl_Code::CURLE_OPERATION_TIMEDOUT, Error::Timedout},
        {Curl_Code::CURLE_OUT_OF_MEMORY, Error::Out_Of_Memory},
        {Curl_Code::CURLE_COULDNT_CONNECT, Error::Unknown},
        {Curl_Code::CURLE_COULDNT_RESOLVE_HOST, Error::Unknown},
        {Curl_Code::CURLE_PEER_FAILED_VERIFICATION, Error::Unknown},
        {Curl_Code::CURLE_TOO_MANY_REDIRECTS, Error::Unknown},
    };
    for (const Case &c : cases) EXPECT_EQ(http::error_from_curl(c.code), c.error) << int(c.code);
    EXPECT_EQ(http::error_message(Error::Timedout), "timed out");
    // The cast passes a bare number in place of a named kind, and the function must still return a
    // text for it.
    EXPECT_EQ(http::error_message(Error(200)), "unknown error");
}

TEST(Http_Util, AFailedTransferSaysItsFailureInWordsThenTheCurlNumber) {
    using http::Curl_Code;
    using http::Error;
    struct Case {
        Error error;
        Curl_Code code;
        const char *text;
        // Zero means that the system gave no reason. Rows that leave it out get this default.
        int os_error = 0;
    };
    const Case cases[] = {
        {Error::Unknown, Curl_Code::CURLE_COULDNT_CONNECT, "could not connect (curl 7)"},
        // The system's reason for a failed connect, where it gave one.
        {Error::Unknown, Curl_Code::CURLE_COULDNT_CONNECT, "could not connect: the connection was refused (curl 7)",
         ECONNREFUSED},
        {Error::Unknown, Curl_Code::CURLE_COULDNT_CONNECT, "could not connect: connecting timed out (curl 7)",
         ETIMEDOUT},
        {Error::Unknown, Curl_Code::CURLE_COULDNT_CONNECT, "could not connect: the host cannot be reached (curl 7)",
         EHOSTUNREACH},
        {Error::Unknown, Curl_Code::CURLE_COULDNT_CONNECT, "could not connect: Address already in use (curl 7)",
         EADDRINUSE},
        // Only a failed connect has one.
        {Error::Timedout, Curl_Code::CURLE_OPERATION_TIMEDOUT, "timed out (curl 28)", ECONNREFUSED},
        {Error::Unknown, Curl_Code::CURLE_COULDNT_RESOLVE_HOST, "could not resolve the host (curl 6)"},
        {Error::Timedout, Curl_Code::CURLE_OPERATION_TIMEDOUT, "timed out (curl 28)"},
        {Error::Unknown, Curl_Code::CURLE_PEER_FAILED_VERIFICATION,
         "the server's certificate could not be verified (curl 60)"},
        {Error::Unknown, Curl_Code::CURLE_SSL_CONNECT_ERROR, "the TLS handshake failed (curl 35)"},
        {Error::Unknown, Curl_Code::CURLE_TOO_MANY_REDIRECTS, "too many redirects (curl 47)"},
        {Error::Unknown, Curl_Code::CURLE_FILESIZE_EXCEEDED, "the response is larger than allowed (curl 63)"},
        {Error::Out_Of_Memory, Curl_Code::CURLE_OUT_OF_MEMORY, "out of memory (curl 27)"},
        // Codes outside the client's own wording keep libcurl's text.
        {Error::Unknown, Curl_Code::CURLE_HTTP2_STREAM, "Stream error in the HTTP/2 framing layer (curl 92)"},
        {Error::Unknown, Curl_Code::CURLE_SSL_CERTPROBLEM, "Problem with the local SSL certificate (curl 58)"},
        // No code: the kind alone.
        {Error::Timedout, Curl_Code::CURLE_OK, "timed out"},
    };
    for (const Case &c : cases) {
        const std::string text = http::error_text({c.error, c.code, c.os_error});
        EXPECT_EQ(text, c.text) << int(c.code);
        // Many rows have the kind Unknown, so their words must come from the curl code and not
        // from the kind.
        EXPECT_EQ(text.find("unknown error"), std::string::npos) << text;
    }
}

}  // namespace
