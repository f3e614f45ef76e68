// The network mount against a local server, over TLS with a certificate from a test authority and
// in the clear: fetching, the response cache and its index, and what a failed fetch says.
#include "kio_test.h"

#include "../http/http_test.h"
#include "kio/kio_internal.h"
#include "kio/net_internal.h"
#include "support/test_support.h"

#include <cstring>
#include <memory>

namespace kio_test {

namespace {

using core::i64;
using core::u32;
using core::u64;
using core::u8;

http_test::Server the_server;
std::unique_ptr<fumo_test::Temp_Dir> certificates;
// The tests' own client, for asking the server what it saw (default-initialised: with `{}` GCC
// 12's optimiser warns that its settings' string may be used uninitialised).
http::Context probe;

class Net_Environment : public ::testing::Environment {
public:
    void SetUp() override {
        certificates = std::make_unique<fumo_test::Temp_Dir>();
        const std::string folder = certificates->path.string();
        ASSERT_TRUE(http_test::make_test_certificates(folder)) << "openssl cannot make the test certificates";
        // The server before the pool, so no worker thread exists when the child is made.
        ASSERT_TRUE(http_test::start_server(NET_TEST_SERVER_SCRIPT, {folder + "/cert.pem", folder + "/key.pem"},
                                            &the_server))
            << "cannot start the test server";
        the_server.ca_file = folder + "/ca.pem";
        ASSERT_TRUE(kts::init(4));
        http::init(&probe, "Mozilla/5.0", kts::context(), http::Settings{.ca_file = the_server.ca_file});
    }
    void TearDown() override {
        http::fini(&probe);
        kts::fini();
        http_test::stop_server(&the_server);
        certificates.reset();
    }
};

[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new Net_Environment);

// Paths as the mount receives them: host and path alone are fetched over HTTPS, from the server's
// TLS port.
std::string base() { return "127.0.0.1:" + std::to_string(the_server.tls_port); }

// The URL of a resource that answers with these directives.
std::string resource(std::string_view tag, std::string_view cache_control = {}, std::string_view extra = {}) {
    std::string url = base() + "/res?tag=" + std::string(tag);
    if (!cache_control.empty()) url += "&cc=" + http::uri_encode(cache_control);
    return url + std::string(extra);
}

std::string ask(std::string_view path) {
    http::Request request;
    request.url = base() + std::string(path);
    http::Future *future = http::request(&probe, request);
    http::wait(future);
    std::string body;
    if (const auto *r = std::get_if<http::Event_Response>(&future->response)) body = r->data;
    http::dispose(future);
    return body;
}
int hits(std::string_view tag) { return std::stoi(ask("/hits?of=" + std::string(tag))); }
std::string last_if_modified_since(std::string_view tag) { return ask("/ims?of=" + std::string(tag)); }

class Net_Test : public Kio_Test {
protected:
    void SetUp() override {
        start_options = kio::INIT_ALL;
        ctx.net_ca_file = the_server.ca_file;
        Kio_Test::SetUp();
    }
    kio::Mount *net() { return ctx.net_mount; }
    kio::Net_Fs *fs() { return static_cast<kio::Net_Fs *>(kio::mount_instance(ctx.net_mount)); }

    // Opens the URL on the network mount (of `on`, or of the test's context) and polls `ready`
    // (at most 10 s).
    kio::Stream *open_ready(const std::string &url, kio::Stream_Flag flags = kio::Stream_Flag::READ,
                            kio::Context *on = nullptr) {
        if (!on) on = &ctx;
        kio::Mount *mount = on->net_mount;
        kio::Stream *stream = nullptr;
        if (!kio::stream_open_file_on(on, mount, url, flags, std::nullopt, &stream)) return nullptr;
        const auto *ops = kio::mount_operations(mount);
        bool ready = http_test::eventually([&] { return ops->ready(mount, kio::stream_file(stream)); });
        EXPECT_TRUE(ready) << url;
        return stream;
    }
    // The whole body as text, read once the file is ready.
    std::string fetch(const std::string &url, kio::Context *on = nullptr) {
        kio::Stream *stream = open_ready(url, kio::Stream_Flag::READ, on);
        if (!stream) return "<no open>";
        std::vector<u8> bytes;
        EXPECT_TRUE(kio::stream_read_all(stream, &bytes));
        kio::stream_close(stream);
        return std::string(bytes.begin(), bytes.end());
    }
    std::optional<kio::Net_Cache_Entry> entry_of(const std::string &url) {
        kts::Scoped_Lock guard(&fs()->metadata_lock);
        auto it = fs()->metadata.find(kio::net_url_key(url));
        if (it == fs()->metadata.end()) return std::nullopt;
        return it->second;
    }
    bool archived(const std::string &url) {
        kio::Ent_Kind kind{};
        return kio::query(&ctx, "net-cache://" + kio::net_key_name(kio::net_url_key(url)), &kind);
    }
    // Moves the stored time of the URL's entry back, as if it had been stored that long ago.
    void age_entry(const std::string &url, i64 seconds) {
        kts::Scoped_Lock guard(&fs()->metadata_lock);
        fs()->metadata.at(kio::net_url_key(url)).time -= seconds;
    }
    void restart() {
        kio::fini(&ctx);
        started = false;
        start();
    }
};

using kio::MUST_REVALIDATE;
using kio::NO_CACHE;
using kio::NO_STORE;

TEST(Net_Cache_Rules, UrlKeyAndEntryName) {
    // Every lane starts at 5381 (0x1505); "a" moves lane 0 only: 5381 * 33 + 97 = 0x2b606.
    EXPECT_EQ(kio::net_key_name(kio::net_url_key("")), "1505000015050000150500001505");
    EXPECT_EQ(kio::net_key_name(kio::net_url_key("a")), "150500001505000015050002b606");
    // Byte 4 goes to lane 0 again.
    kio::Net_Key five = kio::net_url_key("abcde");
    EXPECT_EQ(u32(five.lo), (5381u * 33 + 'a') * 33 + 'e');
    EXPECT_EQ(u32(five.hi >> 32), 5381u * 33 + 'd');
    EXPECT_EQ(kio::net_key_name(kio::Net_Key{0xab, 0}), "ab");
}

TEST(Net_Cache_Rules, HttpDates) {
    EXPECT_EQ(kio::net_http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(kio::net_http_date(946684800), "Sat, 01 Jan 2000 00:00:00 GMT");
    EXPECT_EQ(kio::net_http_date(1700000000), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(kio::net_http_date(951868799), "Tue, 29 Feb 2000 23:59:59 GMT");
}

TEST(Net_Cache_Rules, PolicyFromHeaders) {
    struct Case {
        const char *age, *cache_control;
        u32 max_age, flags;
    };
    const Case cases[] = {
        {"", "max-age=60", 60, 0},
        {"100", "max-age=60", 0, 0},
        {"10", " max-age=60 , must-revalidate", 50, MUST_REVALIDATE},
        {"-5", "max-age=60", 60, 0},
        {"x", "max-age=60", 60, 0},
        {"", "no-store, no-cache", 0, NO_STORE | NO_CACHE},
        {"", "Max-Age=60, No-Store", 0, 0},  // names are case-sensitive
        {"", "max-age=abc", 0, 0},
        {"", "public", 0, 0},
        {"", "", 0, 0},
    };
    for (const Case &c : cases) {
        const i64 before = core::wall_clock_ns() / 1'000'000'000;
        kio::Net_Cache_Entry e = kio::net_cache_policy(c.age, c.cache_control);
        EXPECT_EQ(e.max_age, c.max_age) << c.age << " / " << c.cache_control;
        EXPECT_EQ(e.flags, c.flags) << c.age << " / " << c.cache_control;
        EXPECT_GE(e.time, before);
    }
}

TEST(Net_Cache_Rules, IndexBytes) {
    std::map<kio::Net_Key, kio::Net_Cache_Entry> metadata{{{1, 2}, {-3, 60, 5}}, {{7, 0}, {9, 0, 0}}};
    std::string bytes = kio::net_metadata_encode(metadata);
    ASSERT_EQ(bytes.size(), 8u + 2 * 32);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\1\0\0\0\2\0\0\0", 8));
    // The first record: key 1 + 2 * 2^64, time -3, max_age 60, flags 5.
    EXPECT_EQ(bytes.substr(8, 32), std::string("\1\0\0\0\0\0\0\0\2\0\0\0\0\0\0\0"
                                               "\375\377\377\377\377\377\377\377\74\0\0\0\5\0\0\0",
                                               32));
    std::map<kio::Net_Key, kio::Net_Cache_Entry> back;
    ASSERT_TRUE(kio::net_metadata_decode(bytes, &back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.at({1, 2}).time, -3);
    EXPECT_EQ(back.at({1, 2}).flags, 5u);

    // Another version, a cut record or a cut header leave the map alone.
    std::map<kio::Net_Key, kio::Net_Cache_Entry> kept{{{4, 4}, {}}};
    std::string other = bytes;
    other[0] = 2;
    // More records than an archive holds bodies: 65,536 of them, all there.
    std::string too_many(8 + 32 * 65536, '\0');
    too_many.replace(0, 8, std::string("\1\0\0\0\0\0\1\0", 8));
    for (const std::string &bad : {other, bytes.substr(0, bytes.size() - 1), bytes.substr(0, 6), too_many}) {
        EXPECT_FALSE(kio::net_metadata_decode(bad, &kept));
        EXPECT_EQ(kept.size(), 1u);
    }
}

TEST_F(Net_Test, TheSchemesAreAliasesOfTheMountThatKeepTheScheme) {
    struct Case {
        const char *path;
        const char *inner;    // what the mount receives
        const char *address;  // what it fetches and keys the cache by
    };
    const Case cases[] = {
        {"https://example.org/a/b/", "https://example.org/a/b", "example.org/a/b"},
        {"net://example.org/a/b", "example.org/a/b", "example.org/a/b"},
        {"net://HTTPS://example.org/a/b", "HTTPS://example.org/a/b", "example.org/a/b"},
        // In the clear: an entry of its own, never the one fetched over TLS.
        {"http://example.org/a/b", "http://example.org/a/b", "http://example.org/a/b"},
        {"net://http://example.org/a/b", "http://example.org/a/b", "http://example.org/a/b"},
    };
    for (const Case &c : cases) {
        kio::Mount *mount = nullptr;
        std::string inner;
        ASSERT_TRUE(kio::find_mount_for_path(&ctx, c.path, &mount, &inner)) << c.path;
        EXPECT_EQ(mount, net()) << c.path;
        EXPECT_EQ(inner, c.inner) << c.path;
        EXPECT_EQ(kio::net_address(inner), c.address) << c.path;
    }
    EXPECT_TRUE(kio::has_flag(kio::mount_flags(net()), kio::Mount_Flag::READ));
    EXPECT_FALSE(kio::has_flag(kio::mount_flags(net()), kio::Mount_Flag::WRITE));
}

TEST_F(Net_Test, FirstReadFetchesAndStoresTheBody) {
    const std::string url = resource("first", "max-age=60");
    kio::Stream *stream = open_ready(url);
    ASSERT_TRUE(stream);
    // Ready but not yet read: nothing stored so far.
    EXPECT_FALSE(entry_of(url));
    u64 size = 0;
    ASSERT_TRUE(kio::stream_size(stream, &size));
    EXPECT_EQ(size, 8u);
    std::optional<kio::Net_Cache_Entry> entry = entry_of(url);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->max_age, 60u);
    EXPECT_EQ(entry->flags, 0u);
    // Stored as soon as the body came, before the file is read or closed.
    EXPECT_TRUE(archived(url));
    std::vector<u8> bytes;
    ASSERT_TRUE(kio::stream_read_all(stream, &bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first v1");
    kio::stream_close(stream);
    std::vector<u8> stored;
    ASSERT_TRUE(kio::read_entire_file(&ctx, "net-cache://" + kio::net_key_name(kio::net_url_key(url)), &stored));
    EXPECT_EQ(std::string(stored.begin(), stored.end()), "first v1");
    EXPECT_EQ(hits("first"), 1);
}

TEST_F(Net_Test, AFreshEntryIsServedWithoutARequest) {
    const std::string url = resource("fresh", "max-age=60");
    EXPECT_EQ(fetch(url), "fresh v1");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(fetch(url), "fresh v1");
    EXPECT_EQ(hits("fresh"), 1);
    // A fetched copy and a cached one read alike through a block cache.
    kio::Stream *stream = open_ready(url, kio::Stream_Flag::READ | kio::Stream_Flag::CACHED);
    ASSERT_TRUE(stream);
    char tail[3] = {};
    EXPECT_EQ(kio::stream_read_at(stream, tail, 2, 6), 2u);
    EXPECT_STREQ(tail, "v1");
    kio::stream_close(stream);
    EXPECT_EQ(hits("fresh"), 1);
    // Once the freshness has run out the resource is fetched again.
    age_entry(url, 60);
    EXPECT_EQ(fetch(url), "fresh v2");
    EXPECT_EQ(last_if_modified_since("fresh"), "-");
}

TEST_F(Net_Test, StaleEntriesAreRevalidatedOrFetchedAgain) {
    struct Case {
        const char *tag, *cache_control, *extra;
        i64 aged;            // seconds the entry is moved back before the second open
        const char *second;  // the body of the second open
        int requests;        // requests the server saw in all
        bool conditional;    // the second open asked with If-Modified-Since
    };
    const Case cases[] = {
        {"reval-304", "max-age=0, must-revalidate", "&mod=304", 0, "reval-304 v1", 2, true},
        // Any answer but 304 is dropped for a plain GET, whose body replaces the stored one.
        {"reval-200", "max-age=0, must-revalidate", "", 0, "reval-200 v3", 3, true},
        {"aged-304", "max-age=60, must-revalidate", "&mod=304", 61, "aged-304 v1", 2, true},
        {"no-cache", "max-age=60, no-cache", "&mod=304", 0, "no-cache v1", 2, true},
        {"plain", "max-age=0", "&mod=304", 0, "plain v2", 2, false},
        {"none", "", "&mod=304", 0, "none v2", 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        const std::string url = resource(c.tag, c.cache_control, c.extra);
        EXPECT_EQ(fetch(url), std::string(c.tag) + " v1");
        std::optional<kio::Net_Cache_Entry> first = entry_of(url);
        ASSERT_TRUE(first);
        if (c.aged) age_entry(url, c.aged);
        const i64 stored = entry_of(url)->time;
        EXPECT_EQ(fetch(url), c.second);
        EXPECT_EQ(hits(c.tag), c.requests);
        EXPECT_EQ(last_if_modified_since(c.tag), c.conditional ? kio::net_http_date(stored) : "-");
        // Whatever the answer, the entry is renewed and holds what was read.
        EXPECT_GE(entry_of(url)->time, first->time);
        std::vector<u8> kept;
        ASSERT_TRUE(kio::read_entire_file(&ctx, "net-cache://" + kio::net_key_name(kio::net_url_key(url)), &kept));
        EXPECT_EQ(std::string(kept.begin(), kept.end()), c.second);
    }
}

// The whole body of a full path of the file system (through the "net" mount or its aliases),
// read once the file is ready; with *error the stream's error after a failed read.
std::string fetch_path(kio::Context *ctx, const std::string &path, int *error = nullptr) {
    kio::Stream *stream = nullptr;
    if (!kio::stream_open_file(ctx, path, kio::Stream_Flag::READ, std::nullopt, &stream)) return "<no open>";
    kio::Mount *mount = kio::stream_mount(stream);
    EXPECT_TRUE(http_test::eventually(
        [&] { return kio::mount_operations(mount)->ready(mount, kio::stream_file(stream)); }));
    std::vector<u8> bytes;
    const bool read = kio::stream_read_all(stream, &bytes);
    if (error) *error = read ? 0 : kio::stream_error(stream);
    kio::stream_close(stream);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(Net_Test, TheSchemeNamedIsTheOneUsed) {
    const std::string tls = "127.0.0.1:" + std::to_string(the_server.tls_port);
    const std::string plain = "127.0.0.1:" + std::to_string(the_server.port);
    struct Case {
        std::string path;
        const char *body;  // empty: the fetch fails
        const char *tag;
        int requests;      // of the tag so far
    };
    const Case cases[] = {
        {"https://" + tls + "/res?tag=tls&cc=max-age%3D60", "tls v1", "tls", 1},
        // Host and path alone, and the scheme named through "net://": the same address, served
        // from the entry the first stored.
        {"net://" + tls + "/res?tag=tls&cc=max-age%3D60", "tls v1", "tls", 1},
        {"net://https://" + tls + "/res?tag=tls&cc=max-age%3D60", "tls v1", "tls", 1},
        // In the clear, as named.
        {"http://" + plain + "/res?tag=clear&cc=max-age%3D60", "clear v1", "clear", 1},
        {"net://http://" + plain + "/res?tag=clear&cc=max-age%3D60", "clear v1", "clear", 1},
        // The same host and path over TLS is not answered by what came in the clear: the plain
        // port refuses the handshake. Nor the other way round.
        {"https://" + plain + "/res?tag=clear&cc=max-age%3D60", "", "clear", 1},
        {"http://" + tls + "/res?tag=tls&cc=max-age%3D60", "", "tls", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fetch_path(&ctx, c.path), c.body);
        EXPECT_EQ(hits(c.tag), c.requests);
    }
}

TEST_F(Net_Test, WithoutTheTestAuthorityNothingIsFetched) {
    kio::fini(&ctx);
    started = false;
    ctx.net_ca_file.clear();
    start();
    EXPECT_EQ(fetch(resource("untrusted", "max-age=60")), "");
    EXPECT_EQ(hits("untrusted"), 0);
    // Named after start-up, the authority is trusted from then on; cleared again, it is not.
    kio::set_net_ca_file(&ctx, the_server.ca_file);
    EXPECT_EQ(fetch(resource("trusted-later", "no-store")), "trusted-later v1");
    kio::set_net_ca_file(&ctx, "");
    EXPECT_EQ(fetch(resource("trusted-later", "no-store")), "");
    EXPECT_EQ(hits("trusted-later"), 1);
}

TEST_F(Net_Test, ACollidingPathIsAMiss) {
    // Bytes 4 apart feed the same lane: "x…y" and "y…X" give the same key (x + 1, y − 33).
    const std::string a = resource("x123y", "max-age=600"), b = resource("y123X", "max-age=600");
    ASSERT_EQ(kio::net_url_key(a), kio::net_url_key(b));
    EXPECT_EQ(fetch(a), "x123y v1");
    EXPECT_EQ(fetch(b), "y123X v1");
    EXPECT_EQ(fetch(b), "y123X v1");
    EXPECT_EQ(fetch(a), "x123y v2");
    EXPECT_EQ(hits("x123y"), 2);
    EXPECT_EQ(hits("y123X"), 1);
    std::vector<u8> url;
    ASSERT_TRUE(kio::read_entire_file(&ctx, "net-cache://" + kio::net_url_entry_name(kio::net_url_key(a)), &url));
    EXPECT_EQ(std::string(url.begin(), url.end()), a);
    // A copy stored before paths were recorded beside it is fetched again, then recorded.
    ASSERT_TRUE(kio::remove(&ctx, "net-cache://" + kio::net_url_entry_name(kio::net_url_key(a))));
    EXPECT_EQ(fetch(a), "x123y v3");
    EXPECT_EQ(fetch(a), "x123y v3");
}

TEST_F(Net_Test, ANotModifiedAnswerWithoutTheStoredCopyFetchesAgain) {
    const std::string url = resource("lost-copy", "max-age=0, must-revalidate", "&mod=304");
    EXPECT_EQ(fetch(url), "lost-copy v1");
    ASSERT_TRUE(kio::remove(&ctx, "net-cache://" + kio::net_key_name(kio::net_url_key(url))));
    // The 304 finds nothing to serve: a plain GET follows and the file becomes ready.
    EXPECT_EQ(fetch(url), "lost-copy v3");
    EXPECT_EQ(hits("lost-copy"), 3);
}

TEST_F(Net_Test, ARevalidatedEntryCanBeReadWithoutPolling) {
    const std::string url = resource("unpolled", "max-age=0, must-revalidate", "&mod=304");
    EXPECT_EQ(fetch(url), "unpolled v1");
    kio::Stream *stream = nullptr;
    ASSERT_TRUE(kio::stream_open_file_on(&ctx, net(), url, kio::Stream_Flag::READ, std::nullopt, &stream));
    std::vector<u8> bytes;
    ASSERT_TRUE(kio::stream_read_all(stream, &bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "unpolled v1");
    kio::stream_close(stream);
    EXPECT_EQ(hits("unpolled"), 2);
}

TEST_F(Net_Test, NoStoreIsNeverWritten) {
    const std::string url = resource("nostore", "max-age=60, no-store");
    EXPECT_EQ(fetch(url), "nostore v1");
    EXPECT_FALSE(entry_of(url));
    EXPECT_FALSE(archived(url));
    EXPECT_EQ(fetch(url), "nostore v2");
}

TEST_F(Net_Test, FailedTransfersReadNothingAndSayWhy) {
    struct Case {
        std::string url;
        const char *why;  // kio::error_text of the stream's error
    };
    const Case cases[] = {
        {base() + "/missing", "the server has no such file (HTTP 404)"},
        {"127.0.0.1:" + std::to_string(http_test::refused_port()) + "/res?tag=x", "Connection refused"},
        // TLS asked of a server in the clear.
        {"https://127.0.0.1:" + std::to_string(the_server.port) + "/res?tag=x", "the TLS handshake failed (curl 35)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        kio::Stream *stream = open_ready(c.url);
        ASSERT_TRUE(stream);
        char byte = 0;
        EXPECT_EQ(kio::stream_read_at(stream, &byte, 1, 0), 0u);
        EXPECT_EQ(kio::error_text(kio::stream_error(stream)), c.why);
        u64 size = 0;
        EXPECT_FALSE(kio::stream_size(stream, &size));
        kio::stream_close(stream);
        EXPECT_FALSE(entry_of(c.url));
        // A block cache needs the size, so such a file does not even open cached; the open says
        // why, as a reader of a user's file reports it.
        kio::Stream *cached = nullptr;
        int error = 0;
        EXPECT_FALSE(kio::stream_open_file_on(&ctx, net(), c.url, kio::Stream_Flag::READ | kio::Stream_Flag::CACHED,
                                              kio::Cache_Policy{}, &cached, &error));
        EXPECT_EQ(kio::error_text(error), c.why);
    }
}

TEST_F(Net_Test, WithoutTheServerOnlyFreshCopiesAreServed) {
    // Copies stored for an address nothing answers at: one fresh, one stale but revalidated,
    // one stale.
    const std::string dead = "127.0.0.1:" + std::to_string(http_test::refused_port()) + "/res?tag=";
    struct Case {
        const char *tag;
        kio::Net_Cache_Entry entry;
        const char *body;
    };
    const i64 now = core::wall_clock_ns() / 1'000'000'000;
    const Case cases[] = {
        {"fresh", {now, 600, 0}, "stored"},
        {"revalidated", {now - 10, 0, MUST_REVALIDATE}, ""},
        {"stale", {now - 10, 5, 0}, ""},
    };
    for (const Case &c : cases) {
        const std::string url = dead + c.tag;
        ASSERT_TRUE(kio::write_entire_file(&ctx, "net-cache://" + kio::net_key_name(kio::net_url_key(url)), "stored"));
        ASSERT_TRUE(kio::write_entire_file(&ctx, "net-cache://" + kio::net_url_entry_name(kio::net_url_key(url)), url));
        kts::Scoped_Lock guard(&fs()->metadata_lock);
        fs()->metadata[kio::net_url_key(url)] = c.entry;
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        kio::Stream *stream = open_ready(dead + c.tag);
        ASSERT_TRUE(stream);
        char bytes[16] = {};
        EXPECT_EQ(kio::stream_read_at(stream, bytes, sizeof bytes, 0), std::strlen(c.body));
        EXPECT_STREQ(bytes, c.body);
        kio::stream_close(stream);
    }
}

TEST_F(Net_Test, TheMountIsReadOnly) {
    const std::string url = resource("ro", "max-age=60");
    kio::Stream *stream = nullptr;
    EXPECT_FALSE(kio::stream_open_file_on(&ctx, net(), url, kio::Stream_Flag::WRITE, std::nullopt, &stream));
    EXPECT_FALSE(kio::stream_open_file_on(&ctx, net(), url, kio::Stream_Flag::READ | kio::Stream_Flag::CREATE,
                                          std::nullopt, &stream));
    std::vector<kio::Ent> entries;
    EXPECT_FALSE(kio::list(&ctx, "https://127.0.0.1/", &entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(kio::remove(&ctx, "https://127.0.0.1/x"));
    EXPECT_EQ(hits("ro"), 0);
}

TEST_F(Net_Test, TheIndexSurvivesARestart) {
    const std::string fresh = resource("kept", "max-age=600");
    const std::string other = resource("kept-too", "max-age=0, must-revalidate");
    EXPECT_EQ(fetch(fresh), "kept v1");
    EXPECT_EQ(fetch(other), "kept-too v1");
    restart();
    std::optional<kio::Net_Cache_Entry> entry = entry_of(fresh);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->max_age, 600u);
    EXPECT_EQ(entry_of(other)->flags, u32(MUST_REVALIDATE));
    EXPECT_EQ(fetch(fresh), "kept v1");
    EXPECT_EQ(hits("kept"), 1);

    // The index itself: version 1 and one 32-byte record per entry.
    restart();
    std::vector<u8> index;
    ASSERT_TRUE(kio::read_entire_file(&ctx, "net-cache://.metadata", &index));
    ASSERT_EQ(index.size(), 8u + 2 * 32);
    EXPECT_EQ(index[0], 1);
    EXPECT_EQ(index[4], 2);
}

// However a reader reads a fetched file (to its end, past it, through a block cache, only its
// size, or not at all) and closes it, the body stays in the archive: the next run serves it with
// no request, and the index names it.
TEST_F(Net_Test, AStoredBodyStaysWhateverItsReaderDoes) {
    // Each body is 12 bytes: "<tag>-body v1" with a four-letter tag.
    using Read = void (*)(kio::Stream *);
    struct Case {
        const char *tag;
        kio::Stream_Flag flags;
        Read read;
    };
    const Case cases[] = {
        {"full", kio::Stream_Flag::READ,
         [](kio::Stream *s) {
             std::vector<u8> bytes;
             EXPECT_TRUE(kio::stream_read_all(s, &bytes));
         }},
        // A reader that reads until it gets nothing, which fails the stream at the end.
        {"past", kio::Stream_Flag::READ,
         [](kio::Stream *s) {
             char bytes[64];
             u64 at = 0;
             while (u64 n = kio::stream_read_at(s, bytes, sizeof bytes, at)) at += n;
             EXPECT_EQ(at, 12u);
             EXPECT_FALSE(kio::stream_ok(s));
         }},
        {"page", kio::Stream_Flag::READ | kio::Stream_Flag::CACHED,
         [](kio::Stream *s) {
             char bytes[4096];
             EXPECT_EQ(kio::stream_read_at(s, bytes, sizeof bytes, 0), 12u);
             EXPECT_EQ(kio::stream_read_at(s, bytes, sizeof bytes, 12), 0u);
         }},
        {"size", kio::Stream_Flag::READ,
         [](kio::Stream *s) {
             u64 size = 0;
             EXPECT_TRUE(kio::stream_size(s, &size));
         }},
    };
    for (const Case &c : cases) {
        const std::string url = resource(std::string(c.tag) + "-body", "max-age=600");
        kio::Stream *stream = open_ready(url, c.flags);
        ASSERT_TRUE(stream) << c.tag;
        c.read(stream);
        kio::stream_close(stream);
    }
    for (int run = 0; run < 2; ++run) {
        restart();
        for (const Case &c : cases) {
            SCOPED_TRACE(c.tag);
            const std::string url = resource(std::string(c.tag) + "-body", "max-age=600");
            EXPECT_TRUE(archived(url));
            EXPECT_TRUE(entry_of(url));
            // A reader of the cached copy reads past its end too, and the copy stays.
            kio::Stream *stream = open_ready(url);
            ASSERT_TRUE(stream);
            char bytes[64] = {};
            EXPECT_EQ(kio::stream_read_at(stream, bytes, sizeof bytes, 0), 12u);
            EXPECT_EQ(kio::stream_read_at(stream, bytes + 12, sizeof bytes - 12, 12), 0u);
            kio::stream_close(stream);
            EXPECT_EQ(std::string(bytes), std::string(c.tag) + "-body v1");
            EXPECT_EQ(hits(std::string(c.tag) + "-body"), 1);
        }
    }
}

// A record whose body the archive does not hold (lost by an older run, removed) is not written
// back: the index names only bodies that are there.
TEST_F(Net_Test, TheIndexNamesOnlyBodiesThatAreThere) {
    const std::string kept = resource("named", "max-age=600");
    const std::string lost = resource("unnamed", "max-age=600");
    EXPECT_EQ(fetch(kept), "named v1");
    EXPECT_EQ(fetch(lost), "unnamed v1");
    ASSERT_TRUE(kio::remove(&ctx, "net-cache://" + kio::net_key_name(kio::net_url_key(lost))));
    {
        kts::Scoped_Lock guard(&fs()->metadata_lock);
        fs()->metadata[kio::Net_Key{0x1234, 0}] = {core::wall_clock_ns() / 1'000'000'000, 600, 0};
    }
    restart();
    EXPECT_TRUE(entry_of(kept));
    EXPECT_FALSE(entry_of(lost));
    kts::Scoped_Lock guard(&fs()->metadata_lock);
    EXPECT_EQ(fs()->metadata.size(), 1u);
}

// Whether the cache's index named the key while its body was written (the seam's last call).
bool record_seen_mid_store = false;
bool record_seen_mid_store_set = false;
bool fail_after_the_body(kio::Net_Fs *fs, const kio::Net_Key &key) {
    kts::Scoped_Lock guard(&fs->metadata_lock);
    record_seen_mid_store = fs->metadata.count(key) != 0;
    record_seen_mid_store_set = true;
    return false;
}

// A store cut short after the body is in the archive and before its path is (the archive's
// folder full, the run ended there) leaves no record naming the key while it is written, for a
// new body as for one that renews an older record: the body is read from memory, and the next
// run fetches it again and keeps that copy.
TEST_F(Net_Test, AStoreCutShortAfterTheBodyLeavesNoRecord) {
    const std::string fresh = resource("cut-new", "max-age=600");
    const std::string renewed = resource("cut-renewed", "max-age=0");
    EXPECT_EQ(fetch(renewed), "cut-renewed v1");
    ASSERT_TRUE(entry_of(renewed));
    restart();
    struct Case {
        const std::string &url;
        const char *tag;
    };
    for (const Case &c : {Case{fresh, "cut-new"}, Case{renewed, "cut-renewed"}}) {
        SCOPED_TRACE(c.tag);
        record_seen_mid_store_set = false;
        fs()->after_body_written = &fail_after_the_body;
        const int before = hits(c.tag);
        EXPECT_EQ(fetch(c.url), std::string(c.tag) + " v" + std::to_string(before + 1));
        fs()->after_body_written = nullptr;
        ASSERT_TRUE(record_seen_mid_store_set) << "the store reached the archive";
        EXPECT_FALSE(record_seen_mid_store) << "a record named the body while it was written";
        EXPECT_FALSE(entry_of(c.url));
        restart();
        // The older run's index may bring back its record of a renewed key: it names the body
        // that is there, fetched for this path.
        if (entry_of(c.url)) {
            EXPECT_NE(c.url, fresh) << "the index written at the end names a body never kept";
            EXPECT_TRUE(archived(c.url));
        }
        EXPECT_EQ(fetch(c.url), std::string(c.tag) + " v" + std::to_string(before + 2));
        EXPECT_EQ(hits(c.tag), before + 2);
        EXPECT_TRUE(entry_of(c.url));
    }
    restart();
    EXPECT_EQ(fetch(fresh), "cut-new v2") << "served from the cache";
    EXPECT_EQ(hits("cut-new"), 2);
}

// The bytes this process has handed to write calls so far (the "wchar" of /proc/self/io).
u64 bytes_written_by_process() {
    const std::string io = fumo_test::read_native_file("/proc/self/io");
    const std::string::size_type at = io.find("wchar: ");
    return at == std::string::npos ? ~u64(0) : std::stoull(io.substr(at + 7));
}

// A run beside a large cache that fetches nothing (it serves a fresh entry from the cache, or
// reads nothing at all) copies none of it and writes nothing: jobs that share a home folder
// would otherwise write the whole cache each.
TEST_F(Net_Test, ARunThatFetchesNothingWritesNothing) {
    const std::string url = resource("large", "max-age=600");
    EXPECT_EQ(fetch(url), "large v1");
    restart();
    // The cache grows to 150 MB.
    {
        kio::Mount *cache = nullptr;
        kio::unmount(&ctx, ctx.net_mount);
        ASSERT_TRUE(kio::mount_zip_file(&ctx, "home://net-cache.zip", "grow",
                                        kio::File_Flag::READ | kio::File_Flag::WRITE, &cache));
        kio::Stream *stream = nullptr;
        ASSERT_TRUE(kio::stream_open_file(&ctx, "grow://padding",
                                          kio::Stream_Flag::WRITE | kio::Stream_Flag::CREATE, std::nullopt, &stream));
        const std::vector<u8> block(1 << 20, u8(7));
        for (u64 i = 0; i < 150; ++i)
            ASSERT_EQ(kio::stream_write_at(stream, block.data(), block.size(), i * block.size()), block.size());
        kio::stream_close(stream);
        kio::unmount(&ctx, cache);
    }
    const std::string archive = kio::native_write_target(&ctx, "home://net-cache.zip");
    kio::File_Identity before{}, after{};
    ASSERT_TRUE(kio::sys_file_identity(archive, &before));
    ASSERT_GT(before.size, u64(150) << 20);

    for (const bool reads : {true, false}) {
        const u64 start = bytes_written_by_process();
        restart();
        if (reads) {
            EXPECT_EQ(fetch(url), "large v1");
        }
        restart();
        const u64 written = bytes_written_by_process() - start;
        EXPECT_LT(written, u64(1) << 20) << (reads ? "serving from the cache" : "reading nothing");
    }
    EXPECT_EQ(hits("large"), 1);
    ASSERT_TRUE(kio::sys_file_identity(archive, &after));
    EXPECT_EQ(after, before) << "the archive is the same file, untouched";
}

// Two runs that share the home folder, both begun before either ends, each store a response of
// their own: after both ends the index names both, once, and the next run serves both from the
// cache. The later end's index alone would leave the other run's entry stored but unnamed, and
// fetched again.
TEST_F(Net_Test, TheIndexKeepsAnotherRunsRecords) {
    const std::string mine = resource("mine", "max-age=600");
    const std::string theirs = resource("theirs", "max-age=600");
    kio::Context other;
    other.net_ca_file = the_server.ca_file;
    ASSERT_TRUE(kio::init(&other, kts::context(), "fumoraxy", start_options));
    EXPECT_EQ(fetch(mine), "mine v1");
    EXPECT_EQ(fetch(theirs, &other), "theirs v1");
    kio::fini(&other);
    restart();
    EXPECT_TRUE(entry_of(mine));
    EXPECT_TRUE(entry_of(theirs)) << "the other run's record";
    EXPECT_EQ(fetch(mine), "mine v1");
    EXPECT_EQ(fetch(theirs), "theirs v1");
    EXPECT_EQ(hits("mine"), 1);
    EXPECT_EQ(hits("theirs"), 1);

    // One index record, and no name recorded twice (a replaced record leaves an empty name in
    // the reader's list).
    restart();
    kio::Mount *check = nullptr;
    ASSERT_TRUE(kio::mount_zip_file(&ctx, "home://net-cache.zip", "check", kio::File_Flag::READ, &check));
    const std::vector<std::string> &names = static_cast<kio::Zip_Archive *>(kio::mount_instance(check))->names;
    EXPECT_EQ(std::count(names.begin(), names.end(), ".metadata"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), ""), 0);
    kio::unmount(&ctx, check);
}

// The index merge keeps, of the other run's records, those whose entries the merged archive
// holds; of a key both have, this run's where it wrote the entry, else the later one.
TEST(Net_Cache_Rules, IndexMerge) {
    using Map = std::map<kio::Net_Key, kio::Net_Cache_Entry>;
    const kio::Net_Key a{1, 0}, b{2, 0}, c{3, 0}, d{4, 0}, gone{5, 0}, e{6, 0};
    const Map ours{{a, {10, 1, 0}}, {c, {10, 3, 0}}, {d, {30, 4, 0}}, {e, {10, 6, 0}}};
    const Map theirs{{b, {20, 2, 0}}, {c, {20, 33, 0}}, {d, {20, 44, 0}}, {gone, {20, 5, 0}}, {e, {20, 66, 0}}};
    const std::set<std::string> written{kio::net_key_name(a), kio::net_key_name(c), ".metadata"};
    std::set<std::string> present;
    for (const kio::Net_Key &key : {a, b, c, d, e}) present.insert(kio::net_key_name(key));
    const std::string our_bytes = kio::net_metadata_encode(ours), their_bytes = kio::net_metadata_encode(theirs);
    std::string merged;
    ASSERT_TRUE(kio::net_metadata_merge({our_bytes, their_bytes, &written, &present}, &merged));
    Map out;
    ASSERT_TRUE(kio::net_metadata_decode(merged, &out));
    std::map<u64, u32> max_ages;
    for (const auto &[key, entry] : out) max_ages[key.lo] = entry.max_age;
    // a: ours alone; b: theirs alone; c: ours, which wrote it though theirs is later; d and e:
    // the later (ours, theirs); gone: its entry is not in the archive.
    EXPECT_EQ(max_ages, (std::map<u64, u32>{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 66}}));

    // Either index unreadable: this run's stays as it is.
    EXPECT_FALSE(kio::net_metadata_merge({our_bytes, "\2\0\0\0", &written, &present}, &merged));
    EXPECT_FALSE(kio::net_metadata_merge({"", their_bytes, &written, &present}, &merged));
}

TEST_F(Net_Test, ABrokenIndexStartsEmpty) {
    struct Case {
        const char *what;
        const char *tag;
        std::string (*index)(const std::string &written);  // from the index the run wrote
    };
    const Case cases[] = {
        // A cut index: a header that promises a record too many.
        {"a cut index", "broken", [](const std::string &) { return std::string("\1\0\0\0\2\0\0\0", 8); }},
        // Its records whole, then more bytes than the most records an archive names take: it
        // is not read (nor held in memory) at all.
        {"an index longer than its most records", "long",
         [](const std::string &written) { return written + std::string(32 * 65536, '\0'); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string url = resource(c.tag, "max-age=600");
        EXPECT_EQ(fetch(url), std::string(c.tag) + " v1");
        kio::fini(&ctx);
        started = false;
        ASSERT_TRUE(kio::init(&ctx, kts::context(), "fumoraxy", kio::Init_Flag::DEV | kio::Init_Flag::MEM));
        started = true;
        kio::Mount *cache = nullptr;
        ASSERT_TRUE(kio::mount_zip_file(&ctx, "home://net-cache.zip", "nc",
                                        kio::File_Flag::READ | kio::File_Flag::WRITE, &cache));
        std::vector<u8> written;
        ASSERT_TRUE(kio::read_entire_file(&ctx, "nc://.metadata", &written));
        ASSERT_TRUE(kio::write_entire_file(&ctx, "nc://.metadata", c.index(std::string(written.begin(), written.end()))));
        restart();
        EXPECT_FALSE(entry_of(url));
        EXPECT_EQ(fetch(url), std::string(c.tag) + " v2");
    }
}

}  // namespace

}  // namespace kio_test
