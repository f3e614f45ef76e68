/*
 * Starts one local server and one worker pool for the whole test program and gives the tests their
 * fixture and helpers. A global gtest environment makes the folder, the certificates, the server
 * and the pool in that order, and takes them down in reverse. This set-up fills the_server, so the
 * address helpers and release() depend on it having run. Each Http_Test then opens its own client
 * context on the shared pool.
 */
#include "http_test.h"

#include "support/test_support.h"

#include <filesystem>
#include <memory>

namespace http_test {

namespace {

Server the_server;
std::unique_ptr<fumo_test::Temp_Dir> folder;

class Http_Environment : public ::testing::Environment {
public:
    void SetUp() override {
        folder = std::make_unique<fumo_test::Temp_Dir>();
        // The HTTPS server's certificate comes from an authority only the tests know: a client
        // trusts it only when given that authority's file.
        ASSERT_TRUE(make_test_certificates(folder->path.string())) << "openssl cannot make the test certificates";
        std::vector<std::string> args = {folder->path.string(), folder->file("cert.pem"), folder->file("key.pem")};
        // The server before the pool, so no worker thread exists when the child is made.
        ASSERT_TRUE(start_server(HTTP_TEST_SERVER_SCRIPT, args, &the_server)) << "cannot start the test server";
        ASSERT_NE(the_server.tls_port, 0);
        the_server.folder = folder->path.string();
        the_server.ca_file = folder->file("ca.pem");
        ASSERT_TRUE(kts::init(4));
    }
    void TearDown() override {
        kts::fini();
        stop_server(&the_server);
        folder.reset();
    }
};

// The initialiser registers the environment before main runs the tests; gtest takes ownership, so
// nothing here deletes it.
[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new Http_Environment);

}  // namespace

const Server &server() { return the_server; }

std::string url(std::string_view path) {
    return "http://127.0.0.1:" + std::to_string(the_server.port) + std::string(path);
}

std::string tls_url(std::string_view path) {
    return "https://127.0.0.1:" + std::to_string(the_server.tls_port) + std::string(path);
}

void release(std::string_view tag) {
    // The signal is an empty file in the folder the server was given: the tag "fini" makes
    // "release-fini".
    ASSERT_TRUE(fumo_test::write_native_file(std::filesystem::path(the_server.folder) / ("release-" + std::string(tag)), ""));
}

void Http_Test::SetUp() { http::init(&ctx, "Mozilla/5.0", kts::context()); }
void Http_Test::TearDown() { http::fini(&ctx); }

http::Response Http_Test::fetch(const http::Request &request) {
    http::Future *future = http::request(&ctx, request);
    http::wait(future);
    http::Response response;
    {
        // The copy is made under the future's lock and before dispose, after which the future must
        // not be read.
        kts::Scoped_Lock guard(&future->lock);
        response = future->response;
    }
    http::dispose(future);
    return response;
}

http::Response Http_Test::get(std::string_view path) {
    http::Request request;
    request.url = url(path);
    return fetch(request);
}

http::Event_Response expect_response(const http::Response &response) {
    if (const auto *r = std::get_if<http::Event_Response>(&response)) return *r;
    // Not fatal: the caller goes on with an empty response, so its own checks may fail too.
    ADD_FAILURE() << "expected a response, got error " << int(error_of(response));
    return {};
}

http::Error error_of(const http::Response &response) {
    if (const auto *e = std::get_if<http::Event_Error>(&response)) return e->error;
    return http::Error::None;
}

}  // namespace http_test
