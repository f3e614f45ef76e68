// Requests against the local server: responses, what is sent, failures, concurrency, disposal
// and shutdown.
#include "http_test.h"

#include <atomic>
#include <sstream>
#include <thread>

namespace {

using core::usize;
using http::Error;
using http_test::error_of;
using http_test::eventually;
using http_test::expect_response;
using http_test::Http_Test;
using http_test::url;

// The /echo answer split into its request line, target, header lines and body.
struct Echo {
    std::string method, target;
    std::vector<std::string> headers;
    std::string body;
    // Compares whole lines, so the name, its lower-case spelling, the space after the colon and
    // the value all have to match: a request header {"X-One", "1"} is looked up as "x-one: 1".
    bool has_header(std::string_view line) const {
        return std::find(headers.begin(), headers.end(), line) != headers.end();
    }
    // The colon is part of the match, so "cookie" does not also find a header whose name merely
    // begins that way. It lets a test show that a header is absent whatever its value.
    bool has_header_named(std::string_view name) const {
        for (const std::string &h : headers)
            if (h.starts_with(std::string(name) + ":")) return true;
        return false;
    }
};

// Splits at the first blank line and takes the body by offset, so later blank lines, newlines and
// zero bytes in the body survive. "GET\n/echo\ncookie: a=b\n\nx" gives method "GET", target
// "/echo", one header and the body "x".
Echo parse_echo(const std::string &text) {
    Echo echo;
    usize end = text.find("\n\n");
    EXPECT_NE(end, std::string::npos) << text;
    // EXPECT_NE does not end the function, and npos + 2 would wrap round to 1 below, so text
    // without a blank line has to leave here with an empty Echo.
    if (end == std::string::npos) return echo;
    std::istringstream head(text.substr(0, end));
    std::getline(head, echo.method);
    std::getline(head, echo.target);
    for (std::string line; std::getline(head, line);) echo.headers.push_back(line);
    echo.body = text.substr(end + 2);
    return echo;
}

// The period of 251 shares no factor with power-of-two buffer sizes, so a lost or swapped block
// shows up: byte 4096 is 4096 % 251 = 80, not 0. Bodies from /big are compared with the same
// sequence.
std::string pattern(usize n) {
    std::string s(n, '\0');
    for (usize i = 0; i < n; ++i) s[i] = char(i % 251);
    return s;
}

TEST_F(Http_Test, GetGivesStatusContentTypeHeadersAndBody) {
    http::Event_Response r = expect_response(get("/hello"));
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(r.data, "hello world");
    EXPECT_EQ(r.cookies, "");
    EXPECT_EQ(r.headers["content-type"], "text/html; charset=utf-8");
    EXPECT_EQ(r.headers["content-length"], "11");
    EXPECT_EQ(r.headers["x-twice"], "two");  // the last of a repeated header wins
    EXPECT_EQ(r.headers["x-spaced"], "padded value");
    // Tests look headers up by lower-case name, which works only while each stored name equals its
    // own lower-cased form.
    for (const auto &[name, value] : r.headers) EXPECT_EQ(name, http::lower_case(name));

    http::Event_Response plain = expect_response(get("/plain"));
    EXPECT_EQ(plain.code, 200);
    // A missing Content-Type stays missing: the field is empty and no entry is made for it, rather
    // than a default type being filled in.
    EXPECT_EQ(plain.content_type, "");
    EXPECT_FALSE(plain.headers.contains("content-type"));
    EXPECT_EQ(plain.data, "no type");
}

TEST_F(Http_Test, RequestSendsItsHeadersCookieUserAgentAndQuery) {
    http::Request request;
    request.url = url("/echo");
    request.headers = {{"X-One", "1"}, {"X-Two", "two words"}};
    request.cookie = "a=b; c=d";
    request.query = {{"q", "a b/c"}, {"z", "\xc3\xa9"}};
    Echo echo = parse_echo(expect_response(fetch(request)).data);
    EXPECT_EQ(echo.method, "GET");
    // Values are escaped byte by byte with lower-case hex digits: the space becomes %20 and not
    // "+", the slash %2f, and the two UTF-8 bytes of the last value become %c3%a9. The parameters
    // keep the order they were given in.
    EXPECT_EQ(echo.target, "/echo?q=a%20b%2fc&z=%c3%a9");
    EXPECT_TRUE(echo.has_header("x-one: 1"));
    EXPECT_TRUE(echo.has_header("x-two: two words"));
    EXPECT_TRUE(echo.has_header("cookie: a=b; c=d"));
    EXPECT_TRUE(echo.has_header("user-agent: Mozilla/5.0"));

    // An empty cookie sends no Cookie header at all.
    http::Request bare;
    bare.url = url("/echo");
    Echo bare_echo = parse_echo(expect_response(fetch(bare)).data);
    EXPECT_FALSE(bare_echo.has_header_named("cookie"));
    // An empty query adds no "?" to the target either.
    EXPECT_EQ(bare_echo.target, "/echo");
}

// A body takes precedence over the method: Get with "x=1&y=2" goes out as POST, while Post without
// a body stays POST.
TEST_F(Http_Test, MethodAndBodyDecideWhatIsSent) {
    struct Case {
        const char *name;
        http::Method method;
        std::string body;
        std::string sent_method;
    };
    // The pattern's first byte is zero, so code that took the 1048576 bytes for a C string would
    // send nothing.
    std::string binary = pattern(1 << 20);  // zero bytes included
    const Case cases[] = {
        {"get", http::Method::Get, "", "GET"},
        {"post-empty", http::Method::Post, "", "POST"},
        {"get-with-body", http::Method::Get, "x=1&y=2", "POST"},
        {"post-binary", http::Method::Post, binary, "POST"},
    };
    for (const Case &c : cases) {
        http::Request request;
        request.method = c.method;
        request.url = url("/echo");
        request.body = c.body;
        Echo echo = parse_echo(expect_response(fetch(request)).data);
        EXPECT_EQ(echo.method, c.sent_method) << c.name;
        // Uses EXPECT_TRUE on the comparison because EXPECT_EQ would print both bodies, up to a
        // megabyte of binary, on a mismatch. The two sizes in the message are enough to tell a cut
        // body from a changed one.
        EXPECT_TRUE(echo.body == c.body) << c.name << ": sent " << echo.body.size() << " of " << c.body.size();
        // An empty POST still has to announce "content-length: 0". Nothing is asked of a GET here.
        if (c.sent_method == "POST") {
            EXPECT_TRUE(echo.has_header("content-length: " + std::to_string(c.body.size()))) << c.name;
        }
    }
}

// A transfer that ends with an HTTP error status has still succeeded as a transfer, so it yields
// an Event_Response with its body and not an Event_Error.
TEST_F(Http_Test, ErrorStatusesAreResponses) {
    for (int code : {404, 500, 503}) {
        http::Event_Response r = expect_response(get("/status?code=" + std::to_string(code)));
        EXPECT_EQ(r.code, code);
        EXPECT_EQ(r.data, "status " + std::to_string(code));
    }
    EXPECT_EQ(expect_response(get("/no/such/path")).code, 404);
}

TEST_F(Http_Test, TransportFailuresAreErrors) {
    // The bare port numbers are needed because some cases build addresses that url() and tls_url()
    // cannot give, such as one without a scheme.
    std::string port = std::to_string(http_test::server().port);
    std::string tls_port = std::to_string(http_test::server().tls_port);
    struct Case {
        const char *name;
        std::string url;
        // Nanoseconds, where 0 leaves the context's own limit in force. The 10'000'000 of the
        // time-out case is 10 ms, a hundredth of the 1000 ms asked of /slow.
        core::i64 timeout_ns;
        Error error;
        const char *words;  // what the failure's text says of its cause
    };
    std::vector<Case> cases = {
        {"connection refused", "http://127.0.0.1:" + std::to_string(http_test::refused_port()) + "/", 0, Error::Unknown,
         "could not connect: the connection was refused (curl 7)"},
        {"time-out", url("/slow?ms=1000"), 10'000'000, Error::Timedout, "timed out (curl 28)"},
        // The loop's first redirect already fails: redirects lead only to HTTPS.
        {"redirect loop", url("/loop"), 0, Error::Unknown, "unsupported protocol"},
        {"file scheme", "file:///etc/hostname", 0, Error::Unknown, "unsupported protocol"},
        {"redirect to a file", url("/to-file"), 0, Error::Unknown, "unsupported protocol"},
        // Without a scheme the client speaks HTTPS, which the plain server does not answer.
        {"no scheme is https", "127.0.0.1:" + port + "/hello", 0, Error::Unknown, "the TLS handshake failed"},
        {"malformed", "http://", 0, Error::Unknown, "malformed address"},
        {"certificate of an unknown authority", "https://127.0.0.1:" + tls_port + "/hello", 0, Error::Unknown,
         "the server's certificate could not be verified"},
    };
    for (const Case &c : cases) {
        http::Request request;
        request.url = c.url;
        request.timeout = c.timeout_ns;
        const http::Response response = fetch(request);
        EXPECT_EQ(error_of(response), c.error) << c.name;
        // An unexpected response has already failed the check above, where error_of gives None; it
        // has no error text to look into, so the words are skipped.
        if (const auto *e = std::get_if<http::Event_Error>(&response)) {
            // Looks for the words anywhere in the text, so a case can name the cause without
            // fixing the whole message.
            EXPECT_NE(http::error_text(*e).find(c.words), std::string::npos) << c.name << ": " << http::error_text(*e);
        }
    }
}

// A client that trusts the test authority, as a loopback test server needs.
class Https_Test : public Http_Test {
protected:
    // Replaces the base SetUp without calling it, so ctx is initialised once, with the CA file.
    // The inherited TearDown supplies the matching fini.
    void SetUp() override {
        http::Settings settings;
        settings.ca_file = http_test::server().ca_file;
        http::init(&ctx, "Mozilla/5.0", kts::context(), settings);
    }
    http::Response get_tls(std::string_view path) {
        http::Request request;
        request.url = http_test::tls_url(path);
        return fetch(request);
    }
};

// Folds both outcomes into one code so that a table can hold them in one column. CURLE_OK says
// that a response came, not that its status was 200, which callers check separately.
http::Curl_Code code_of(const http::Response &response) {
    if (const auto *e = std::get_if<http::Event_Error>(&response)) return e->code;
    return http::Curl_Code::CURLE_OK;
}

// The plain fixture passes no settings, so no CA file is named and the server's certificate has no
// known authority behind it.
TEST_F(Http_Test, CertificatesAreVerifiedAgainstTheSystemAuthorities) {
    // The test authority is in no system bundle: the server is refused as unverified, never
    // reached in the clear instead.
    const http::Response r = fetch(http::Request{.url = http_test::tls_url("/hello")});
    EXPECT_EQ(error_of(r), Error::Unknown);
    // Error::Unknown covers many failures, a refused connection among them; the curl code is what
    // shows that verification was the cause.
    EXPECT_EQ(code_of(r), http::Curl_Code::CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(Https_Test, CaFileAndRedirectRules) {
    using http::Curl_Code;
    struct Case {
        const char *name;
        std::string url;
        Curl_Code code;  // CURLE_OK: a 200 response
    };
    // The redirect cases sit on both sides of the limit: ten hops pass and the eleventh fails. The
    // last two show that plain HTTP may be asked for directly but may not be the target of a
    // redirect, even from plain HTTP.
    const Case cases[] = {
        {"trusted through the CA file", http_test::tls_url("/hello"), Curl_Code::CURLE_OK},
        {"ten redirects over https", http_test::tls_url("/redirect?n=10"), Curl_Code::CURLE_OK},
        {"eleven redirects", http_test::tls_url("/redirect?n=11"), Curl_Code::CURLE_TOO_MANY_REDIRECTS},
        {"redirect from https to http", http_test::tls_url("/to-http"), Curl_Code::CURLE_UNSUPPORTED_PROTOCOL},
        {"redirect within plain http", url("/redirect?n=1"), Curl_Code::CURLE_UNSUPPORTED_PROTOCOL},
        {"plain http without a redirect", url("/hello"), Curl_Code::CURLE_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        http::Request request;
        request.url = c.url;
        const http::Response r = fetch(request);
        EXPECT_EQ(code_of(r), c.code);
        if (c.code == Curl_Code::CURLE_OK) {
            EXPECT_EQ(expect_response(r).code, 200);
        }
    }
}

TEST_F(Http_Test, BodiesOverTheCapFail) {
    struct Case {
        const char *path;
        // A cap of 0 leaves the context's limit in force.
        core::i64 cap;
        usize size;  // 0: refused
    };
    // /big announces its length (refused before the body comes); /unsized does not (cut off
    // while it arrives).
    const Case cases[] = {
        {"/big?n=1000", 1000, 1000},     {"/big?n=1001", 1000, 0},
        {"/unsized?n=1000", 1000, 1000}, {"/unsized?n=100000", 1000, 0},
        {"/big?n=70000", 0, 70000},  // the default cap is far above
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        http::Request request;
        request.url = url(c.path);
        request.max_body_size = c.cap;
        const http::Response r = fetch(request);
        // Because 0 marks a refusal, this table cannot hold a case that expects an empty body.
        if (c.size != 0) {
            EXPECT_EQ(expect_response(r).data.size(), c.size);
        } else {
            EXPECT_EQ(error_of(r), Error::Unknown);
            EXPECT_EQ(code_of(r), http::Curl_Code::CURLE_FILESIZE_EXCEEDED);
        }
    }
}

// Uses TEST with its own context, since the fixture's is already started without settings.
TEST(Http_Settings, ContextLimitsApplyToRequestsThatSetNone) {
    // Default-initialised, as every member has its initialiser: with `{}` GCC 12's optimiser
    // warns that the settings' string may be used uninitialised inside its own header.
    http::Context ctx;
    http::Settings settings;
    // 50 ms, and below it 100 bytes: small enough that each case crosses a limit unless the
    // request brings its own.
    settings.timeout = 50'000'000;
    settings.max_body_size = 100;
    http::init(&ctx, "Mozilla/5.0", kts::context(), settings);
    // Setting some limits leaves the others at their defaults.
    EXPECT_EQ(ctx.settings.connect_timeout, http::DEFAULT_CONNECT_TIMEOUT);
    struct Case {
        const char *path;
        core::i64 timeout, max_body_size;
        http::Curl_Code code;
    };
    // Zeros fall back to the context: 1000 ms exceeds its 50 ms, and 101 bytes its 100. In the
    // last case the request's 5 s replaces the 50 ms, so an answer after 100 ms still arrives.
    const Case cases[] = {
        {"/slow?ms=1000", 0, 0, http::Curl_Code::CURLE_OPERATION_TIMEDOUT},
        {"/big?n=101", 0, 0, http::Curl_Code::CURLE_FILESIZE_EXCEEDED},
        {"/big?n=101", 0, 101, http::Curl_Code::CURLE_OK},  // the request's own limits win
        {"/slow?ms=100", 5'000'000'000, 0, http::Curl_Code::CURLE_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        http::Request request;
        request.url = url(c.path);
        request.timeout = c.timeout;
        request.max_body_size = c.max_body_size;
        http::Future *future = http::request(&ctx, request);
        http::wait(future);
        EXPECT_EQ(code_of(future->response), c.code);
        // The future holds the response, so it is disposed after the last look at it, and before
        // fini ends the context it was issued on.
        http::dispose(future);
    }
    http::fini(&ctx);
    // Without settings every limit has its default.
    http::init(&ctx, "Mozilla/5.0", kts::context());
    EXPECT_EQ(ctx.settings.timeout, http::DEFAULT_TIMEOUT);
    EXPECT_EQ(ctx.settings.max_body_size, http::DEFAULT_MAX_BODY_SIZE);
    EXPECT_TRUE(ctx.settings.ca_file.empty());
    http::fini(&ctx);
}

// Each hop is a response with headers of its own, so the collected headers have to start afresh at
// every one of the three redirects. Otherwise "x-redirect" would still be there at the end.
TEST_F(Https_Test, RedirectsAreFollowedAndOnlyTheFinalHeadersKept) {
    http::Event_Response r = expect_response(get_tls("/redirect?n=3"));
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.data, "landed");
    EXPECT_EQ(r.content_type, "text/landing");
    EXPECT_EQ(r.headers["content-type"], "text/landing");
    // The redirects' own headers must not pass for the final response's.
    EXPECT_FALSE(r.headers.contains("x-redirect"));
    EXPECT_FALSE(r.headers.contains("cache-control"));
    EXPECT_FALSE(r.headers.contains("location"));
}

TEST_F(Http_Test, LargeBodyArrivesWholeWithFullProgress) {
    constexpr usize size = 8 << 20;
    http::Request request;
    request.url = url("/big?n=" + std::to_string(size));
    // Issued by hand because fetch() disposes the future, and with it the progress that is read
    // below.
    http::Future *future = http::request(&ctx, request);
    http::wait(future);
    http::Event_Response r = expect_response(future->response);
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.content_type, "application/octet-stream");
    // Stops here on a wrong size, which is clearer than the failed content comparison that would
    // follow.
    ASSERT_EQ(r.data.size(), size);
    EXPECT_TRUE(r.data == pattern(size));
    EXPECT_EQ(kts::atomic_load(&future->progress), 100);
    http::dispose(future);
}

// Four threads issue 32 requests each on one context, 128 in all. Each carries its own number, so
// an answer delivered to the wrong future shows up in the echoed target.
TEST_F(Http_Test, ManyConcurrentRequestsEachGetTheirOwnAnswerOnce) {
    constexpr int threads = 4, per_thread = 32;
    std::vector<http::Future *> futures(threads * per_thread);
    std::vector<std::thread> issuers;
    for (int t = 0; t < threads; ++t)
        issuers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                http::Request request;
                request.url = url("/echo");
                request.query = {{"i", std::to_string(t * per_thread + i)}, {"tag", "many"}};
                // The vector has its full size beforehand and each thread writes only its own
                // slots, so no lock is needed: thread 2 with i = 5 fills slot 2 * 32 + 5 = 69.
                futures[usize(t * per_thread + i)] = http::request(&ctx, request);
            }
        });
    // Joining first makes every slot filled and visible to this thread before the loop below reads
    // it.
    for (std::thread &t : issuers) t.join();
    for (usize i = 0; i < futures.size(); ++i) {
        http::wait(futures[i]);
        Echo echo = parse_echo(expect_response(futures[i]->response).data);
        EXPECT_EQ(echo.target, "/echo?i=" + std::to_string(i) + "&tag=many");
        http::dispose(futures[i]);
    }
    // Every request reached the server exactly once.
    EXPECT_EQ(expect_response(get("/hits?of=many")).data, std::to_string(futures.size()));
}

// Occupies every pool worker with a transfer that waits for release(tag).
std::vector<http::Future *> hold_workers(http::Context *ctx, std::string_view tag) {
    // Taken from the pool itself, so the helper still fills it when the number of workers changes.
    usize workers = kts::statistics().workers.size();
    std::vector<http::Future *> held;
    for (usize i = 0; i < workers; ++i) {
        http::Request request;
        request.url = url("/hold?tag=" + std::string(tag));
        held.push_back(http::request(ctx, request));
    }
    // Issuing is not enough: until each transfer has been picked up, a worker may be idle and take
    // a request that the caller means to keep pending.
    EXPECT_TRUE(eventually([&] {
        for (http::Future *f : held)
            if (kts::atomic_load(&f->running) == 0) return false;
        return true;
    })) << "the held transfers did not all start";
    return held;
}

TEST_F(Http_Test, DisposeWithdrawsPendingRequestsAndDefersRunningOnes) {
    std::vector<http::Future *> held = hold_workers(&ctx, "withdraw");
    const core::i64 running = core::i64(held.size());

    // With every worker busy these wait; disposing them withdraws them at once.
    std::vector<http::Future *> pending;
    for (int i = 0; i < 3; ++i) {
        http::Request request;
        request.url = url("/echo?tag=withdrawn");
        pending.push_back(http::request(&ctx, request));
    }
    // ctx.running counts requests that are still queued as well as those in transfer: with 4 held
    // and 3 queued it is 7, and it falls back to 4 once the queued ones are withdrawn.
    EXPECT_EQ(kts::atomic_load(&ctx.running), running + 3);
    for (http::Future *f : pending) http::dispose(f);
    EXPECT_EQ(kts::atomic_load(&ctx.running), running);
    {
        // The pending list is shared with the workers, so it is read under its lock.
        kts::Scoped_Lock guard(&ctx.pending_lock);
        EXPECT_TRUE(ctx.pending.empty());
    }

    // A running one is only parked until its transfer ends.
    http::dispose(held[0]);
    EXPECT_EQ(kts::atomic_load(&ctx.running), running);

    http_test::release("withdraw");
    // Starts at 1 because held[0] has been disposed: it may be freed as soon as its transfer ends
    // and must not be waited on or read.
    for (usize i = 1; i < held.size(); ++i) {
        http::wait(held[i]);
        EXPECT_EQ(expect_response(held[i]->response).data, "held withdraw");
        http::dispose(held[i]);
    }
    // No future is left to wait on for the disposed transfer, so its end and its release have to
    // be polled for.
    EXPECT_TRUE(eventually([&] { return kts::atomic_load(&ctx.running) == 0; }));
    EXPECT_TRUE(eventually([&] {
        kts::Scoped_Lock guard(&ctx.dispose_lock);
        return ctx.disposed.empty();
    })) << "the disposed running future was never freed";
    EXPECT_EQ(expect_response(get("/hits?of=withdrawn")).data, "0");
    // The disposed one is counted as well, since disposing it did not take back a transfer that
    // was under way.
    EXPECT_EQ(expect_response(get("/hits?of=withdraw")).data, std::to_string(held.size()));
}

TEST(Http_Lifecycle, FiniAbortsTransfersOfDisposedFuturesAndWaitsForThem) {
    http::Context ctx;
    http::init(&ctx, "Mozilla/5.0", kts::context());
    std::vector<http::Future *> held = hold_workers(&ctx, "fini");
    // More requests than workers: some are still pending when everything is disposed.
    for (int i = 0; i < 3; ++i) {
        http::Request request;
        request.url = url("/echo?tag=fini-pending");
        held.push_back(http::request(&ctx, request));
    }
    for (http::Future *f : held) http::dispose(f);

    // The held transfers would wait 10 s for their release; fini aborts them instead, and
    // returns only once they and the sweepers are gone.
    const core::i64 start = core::now_ns();
    http::fini(&ctx);
    // The bound is half of the 10 s hold, so passing it means the transfers were cut short and did
    // not run out.
    EXPECT_LT(core::now_ns() - start, 5'000'000'000) << "fini waited for the held answers";
    // Released only after fini has been timed, so the release cannot be what ended the transfers.
    http_test::release("fini");
    EXPECT_EQ(kts::atomic_load(&ctx.running), 0);
    EXPECT_EQ(kts::atomic_load(&ctx.tasks), 0);
    // Read without dispose_lock and pending_lock, as no worker uses the lists once fini has
    // returned.
    EXPECT_TRUE(ctx.disposed.empty());
    EXPECT_TRUE(ctx.pending.empty());

    // The withdrawn requests never reached the server.
    http::init(&ctx, "Mozilla/5.0", kts::context());
    http::Request hits;
    hits.url = url("/hits?of=fini-pending");
    http::Future *f = http::request(&ctx, hits);
    http::wait(f);
    EXPECT_EQ(expect_response(f->response).data, "0");
    http::dispose(f);
    http::fini(&ctx);
}

TEST(Http_Lifecycle, ContextsShareLibcurlUntilTheLastStops) {
    // Counts are compared with this starting value and not with zero, so the test does not depend
    // on other users of libcurl.
    const core::i64 before = http::curl_global_users();
    http::Context a, b;
    http::init(&a, "Mozilla/5.0", kts::context());
    http::init(&b, "Other/1.0", kts::context());
    EXPECT_EQ(http::curl_global_users(), before + 2);
    http::fini(&a);  // nothing in flight: returns at once
    EXPECT_EQ(http::curl_global_users(), before + 1);

    http::Request request;
    request.url = url("/echo");
    http::Future *f = http::request(&b, request);
    http::wait(f);
    // Shows two things: b still works after a has stopped, and each context sends its own user
    // agent.
    EXPECT_TRUE(parse_echo(expect_response(f->response).data).has_header("user-agent: Other/1.0"));
    http::dispose(f);
    http::fini(&b);
    EXPECT_EQ(http::curl_global_users(), before);

    // Started again after everything stopped.
    http::init(&a, "Mozilla/5.0", kts::context());
    EXPECT_EQ(http::curl_global_users(), before + 1);
    http::fini(&a);
    EXPECT_EQ(http::curl_global_users(), before);
}

}  // namespace
