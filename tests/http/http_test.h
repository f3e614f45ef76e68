// The client tests' local server and fixture.
#pragma once

#include "http/http_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace http_test {

using core::usize;

// The local server every test talks to (started once for the test program).
struct Server {
    int pid = 0;
    int port = 0;      // plain HTTP on 127.0.0.1
    int tls_port = 0;  // HTTPS with a certificate for 127.0.0.1 signed by the test authority
    std::string folder;
    std::string ca_file;  // the test authority's certificate (PEM)
};
const Server &server();
// "http://127.0.0.1:<port>" followed by path.
std::string url(std::string_view path);
// "https://127.0.0.1:<tls_port>" followed by path.
std::string tls_url(std::string_view path);

// Makes, with openssl, a test certificate authority "ca.pem" and a server certificate
// "cert.pem" with its key "key.pem" for the address 127.0.0.1, signed by it, in the folder.
// False when openssl fails.
bool make_test_certificates(const std::string &folder);
// Lets the server's /hold requests of this tag answer.
void release(std::string_view tag);

// --- per platform (server_linux.cpp) ---

// Starts "python3 script args..." and reads its "PORT <http> <https>" line. False on failure.
bool start_server(const std::string &script, const std::vector<std::string> &args, Server *out);
void stop_server(Server *server);
// Runs a command to its end with its output discarded; true when it exits with 0.
bool run_quietly(const std::vector<std::string> &command);
// A port on 127.0.0.1 that nothing listens on.
int refused_port();

// A started client context for each test, stopped again after it.
class Http_Test : public ::testing::Test {
protected:
    http::Context ctx{};
    void SetUp() override;
    void TearDown() override;

    // Issues the request, waits for it and returns a copy of its response.
    http::Response fetch(const http::Request &request);
    http::Response get(std::string_view path);
};

// The response of a transfer that got one; fails the test (and gives an empty one) otherwise.
http::Event_Response expect_response(const http::Response &response);
// The error of a transfer that failed; None when it got a response.
http::Error error_of(const http::Response &response);

// Polls until predicate() holds, at most 10 s; false on time-out.
template <class F>
bool eventually(F predicate) {
    for (int i = 0; i < 10000; ++i) {
        if (predicate()) return true;
        core::sleep_ns(1'000'000);
    }
    return predicate();
}

}  // namespace http_test
