// Feed downloads against a local HTTPS server whose certificate comes from a test authority
// that only the client's CA file names: good lists become video items, every failure leaves no
// item, logs one warning naming the address and drops the request.
#include "kui/home_screen/kui_home_screen.h"

#include "core/log.h"
#include "http/http.h"
#include "http_test.h"
#include "kts/kts.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace hs = kui_home_screen;

http_test::Server feed_server;
std::unique_ptr<fumo_test::Temp_Dir> server_folder;

class Feed_Environment : public ::testing::Environment {
public:
    void SetUp() override {
        server_folder = std::make_unique<fumo_test::Temp_Dir>();
        ASSERT_TRUE(http_test::make_test_certificates(server_folder->path.string()));
        const std::vector<std::string> args = {server_folder->path.string(), server_folder->file("cert.pem"),
                                               server_folder->file("key.pem")};
        ASSERT_TRUE(http_test::start_server(FEED_SERVER_SCRIPT, args, &feed_server));
        ASSERT_TRUE(kts::init(4));
    }
    void TearDown() override {
        kts::fini();
        http_test::stop_server(&feed_server);
        server_folder.reset();
    }
};
[[maybe_unused]] ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new Feed_Environment);

std::vector<core::Log_Message> *captured = nullptr;
void capture(void *, const core::Log_Message &m) {
    if (captured) captured->push_back(m);
}

class Feeds : public ::testing::Test {
protected:
    void SetUp() override {
        http::Settings settings;
        settings.ca_file = server_folder->file("ca.pem");
        http::init(&client, "test", kts::context(), settings);
        hs::init_context(&ctx, nullptr, &client, nullptr, 1, 2, 3);
        ctx.network.feed_timeout = 1'500'000'000;
        captured = &log;
        previous = core::set_log_sink(capture, nullptr);
    }
    void TearDown() override {
        (void)core::set_log_sink(nullptr, nullptr);
        captured = nullptr;
        hs::deinit_context(&ctx);
        http::fini(&client);
    }
    // Starts the channel feed of a case and runs the feed step until the request is gone.
    void fetch_case(std::string_view name) {
        ctx.network.feed_host = "127.0.0.1:" + std::to_string(feed_server.tls_port) + "/" + std::string(name);
        hs::add_feed(&ctx, hs::Feed::Channel_Videos);
        ASSERT_EQ(ctx.feed_requests.size(), 1u);
        // The window keeps drawing while the feed is out, and stops once it has been taken in.
        EXPECT_TRUE(hs::background_work_pending(&ctx));
        for (int i = 0; i < 1000 && !ctx.feed_requests.empty(); ++i) {
            hs::update_feeds(&ctx);
            core::sleep_ns(10'000'000);
        }
        ASSERT_TRUE(ctx.feed_requests.empty()) << "the request never finished";
        EXPECT_FALSE(hs::background_work_pending(&ctx));
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const core::Log_Message &m : log)
            if (m.level == core::Log_Level::Warning) out.push_back(m.text);
        return out;
    }
    http::Context client{};
    hs::Context ctx;
    std::vector<core::Log_Message> log, previous;
};

TEST_F(Feeds, AGoodListGivesItsVideos) {
    fetch_case("good");
    ASSERT_EQ(ctx.items.size(), 2u);
    EXPECT_EQ(ctx.items[0].name, "First \"quoted\" video");
    EXPECT_EQ(ctx.items[0].description, "Line one\nline two");
    EXPECT_EQ(ctx.items[0].path, "https://video.test/watch?v=abc_DEF-12");
    EXPECT_EQ(ctx.items[1].description, "Tab\there");
    EXPECT_TRUE(warnings().empty());
    EXPECT_EQ(ctx.failed_feeds, 0);
    std::ifstream hits(server_folder->file("hits"));
    std::stringstream text;
    text << hits.rdbuf();
    EXPECT_NE(text.str().find("/good/meta/channel_videos.json"), std::string::npos);
}

TEST_F(Feeds, EveryFailureAddsNothingAndWarnsOnce) {
    const std::pair<const char *, const char *> cases[] = {
        {"truncated", "not JSON"},
        {"object", "not an array"},
        {"wrong-types", "lacks the string \"name\""},
        {"missing-key", "lacks the string \"desc\""},
        {"too-big", "curl 63"},     // over the body cap
        {"too-deep", "nested deeper than"},
        {"status-404", "status 404"},
        {"status-500", "status 500"},
        {"hang", "time"},           // the whole-transfer limit
    };
    for (const auto &[name, reason] : cases) {
        SCOPED_TRACE(name);
        log.clear();
        ctx.failed_feeds = 0;
        fetch_case(name);
        EXPECT_TRUE(ctx.items.empty());
        EXPECT_EQ(ctx.failed_feeds, 1);  // the empty section says the feed was not reached
        const std::vector<std::string> w = warnings();
        ASSERT_EQ(w.size(), 1u);
        EXPECT_NE(w[0].find(std::string("/") + name + "/meta/channel_videos.json"), std::string::npos) << w[0];
        EXPECT_NE(w[0].find(reason), std::string::npos) << w[0];
    }
}

TEST_F(Feeds, AnUnknownAuthorityIsRefused) {
    http::fini(&client);
    http::init(&client, "test", kts::context());  // the system's authorities only
    fetch_case("good");
    EXPECT_TRUE(ctx.items.empty());
    ASSERT_EQ(warnings().size(), 1u);
}

}  // namespace
