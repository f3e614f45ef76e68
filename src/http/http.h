// http: HTTP and HTTPS requests in the background, over libcurl's easy interface.
//
// A caller fills an `http::Request`, hands it to `http::request` and gets an `http::Future` at
// once; the transfer runs as a task of the pool and the future then receives the response
// (status code, content type, body, headers) or an error kind. HTTP error statuses (404, 500)
// are responses, not errors. The caller reads the future when it wants (poll `is_done`, or
// `wait`) and releases it with `http::dispose`, which may be called at any time, also while
// the transfer runs: a future disposed before a worker took it is withdrawn and never sent.
// Only "http" and "https" addresses are fetched, a URL without a scheme over HTTPS; redirects
// are followed at most 10 times and only to "https" addresses. Server certificates are always
// verified, against the system's certificate authorities or the context's CA file. Every
// transfer has a connect time limit and a total one, and a cap on the body it holds.
//
// Init/fini: several contexts may exist; each is started with `http::init` after `kts::init`
// and stopped with `http::fini` before `kts::fini`, once every future it issued has been
// disposed (fini aborts transfers still running, then waits for them and for the tasks the
// context queued). libcurl's global state is set up by the first running context and torn
// down by the last one.
//
// Thread rules: `request` and `dispose` may be called from any thread, concurrently; `init`
// and `fini` of one context must not race with anything else on that context. Transfers run on
// pool workers only (queued for the workers: a thread helping the pool from a wait never takes
// one, unless the pool has no workers). A future's response
// is guarded by its lock; its done flag and progress may be read at any time without it.
//
// Lock order: a context's pending lock before its running lock; the dispose lock before the
// pool lock (the sweeper is queued under it); a future's lock is taken alone.
#pragma once

#include "core/core.h"
#include "kts/kts.h"

#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace http {

using core::i32;
using core::i64;
using core::u8;
using core::usize;

enum class Method : u8 { Get = 0, Post = 1 };

enum class Error : u8 {
    None = 0,
    Unknown = 1,        // any other failure: name resolution, connection, TLS, redirects
    Out_Of_Memory = 2,  // in libcurl, while building the header list or holding the body
    Timedout = 3,       // the request's time limit ran out
};
inline constexpr usize ERROR_COUNT = 4;
std::string_view error_message(Error error);
// "%v" of an error: its message.
void format_value(std::string &out, Error error);

// libcurl's result codes under libcurl's own names and numbers.
enum class Curl_Code : i32 {
    CURLE_OK = 0,
    CURLE_UNSUPPORTED_PROTOCOL = 1,
    CURLE_FAILED_INIT = 2,
    CURLE_URL_MALFORMAT = 3,
    CURLE_NOT_BUILT_IN = 4,
    CURLE_COULDNT_RESOLVE_PROXY = 5,
    CURLE_COULDNT_RESOLVE_HOST = 6,
    CURLE_COULDNT_CONNECT = 7,
    CURLE_WEIRD_SERVER_REPLY = 8,
    CURLE_REMOTE_ACCESS_DENIED = 9,
    CURLE_FTP_ACCEPT_FAILED = 10,
    CURLE_FTP_WEIRD_PASS_REPLY = 11,
    CURLE_FTP_ACCEPT_TIMEOUT = 12,
    CURLE_FTP_WEIRD_PASV_REPLY = 13,
    CURLE_FTP_WEIRD_227_FORMAT = 14,
    CURLE_FTP_CANT_GET_HOST = 15,
    CURLE_HTTP2 = 16,
    CURLE_FTP_COULDNT_SET_TYPE = 17,
    CURLE_PARTIAL_FILE = 18,
    CURLE_FTP_COULDNT_RETR_FILE = 19,
    CURLE_OBSOLETE20 = 20,
    CURLE_QUOTE_ERROR = 21,
    CURLE_HTTP_RETURNED_ERROR = 22,
    CURLE_WRITE_ERROR = 23,
    CURLE_OBSOLETE24 = 24,
    CURLE_UPLOAD_FAILED = 25,
    CURLE_READ_ERROR = 26,
    CURLE_OUT_OF_MEMORY = 27,
    CURLE_OPERATION_TIMEDOUT = 28,
    CURLE_OBSOLETE29 = 29,
    CURLE_FTP_PORT_FAILED = 30,
    CURLE_FTP_COULDNT_USE_REST = 31,
    CURLE_OBSOLETE32 = 32,
    CURLE_RANGE_ERROR = 33,
    CURLE_HTTP_POST_ERROR = 34,
    CURLE_SSL_CONNECT_ERROR = 35,
    CURLE_BAD_DOWNLOAD_RESUME = 36,
    CURLE_FILE_COULDNT_READ_FILE = 37,
    CURLE_LDAP_CANNOT_BIND = 38,
    CURLE_LDAP_SEARCH_FAILED = 39,
    CURLE_OBSOLETE40 = 40,
    CURLE_FUNCTION_NOT_FOUND = 41,
    CURLE_ABORTED_BY_CALLBACK = 42,
    CURLE_BAD_FUNCTION_ARGUMENT = 43,
    CURLE_OBSOLETE44 = 44,
    CURLE_INTERFACE_FAILED = 45,
    CURLE_OBSOLETE46 = 46,
    CURLE_TOO_MANY_REDIRECTS = 47,
    CURLE_UNKNOWN_OPTION = 48,
    CURLE_SETOPT_OPTION_SYNTAX = 49,
    CURLE_OBSOLETE50 = 50,
    CURLE_OBSOLETE51 = 51,
    CURLE_GOT_NOTHING = 52,
    CURLE_SSL_ENGINE_NOTFOUND = 53,
    CURLE_SSL_ENGINE_SETFAILED = 54,
    CURLE_SEND_ERROR = 55,
    CURLE_RECV_ERROR = 56,
    CURLE_OBSOLETE57 = 57,
    CURLE_SSL_CERTPROBLEM = 58,
    CURLE_SSL_CIPHER = 59,
    CURLE_PEER_FAILED_VERIFICATION = 60,
    CURLE_BAD_CONTENT_ENCODING = 61,
    CURLE_OBSOLETE62 = 62,
    CURLE_FILESIZE_EXCEEDED = 63,
    CURLE_USE_SSL_FAILED = 64,
    CURLE_SEND_FAIL_REWIND = 65,
    CURLE_SSL_ENGINE_INITFAILED = 66,
    CURLE_LOGIN_DENIED = 67,
    CURLE_TFTP_NOTFOUND = 68,
    CURLE_TFTP_PERM = 69,
    CURLE_REMOTE_DISK_FULL = 70,
    CURLE_TFTP_ILLEGAL = 71,
    CURLE_TFTP_UNKNOWNID = 72,
    CURLE_REMOTE_FILE_EXISTS = 73,
    CURLE_TFTP_NOSUCHUSER = 74,
    CURLE_OBSOLETE75 = 75,
    CURLE_OBSOLETE76 = 76,
    CURLE_SSL_CACERT_BADFILE = 77,
    CURLE_REMOTE_FILE_NOT_FOUND = 78,
    CURLE_SSH = 79,
    CURLE_SSL_SHUTDOWN_FAILED = 80,
    CURLE_AGAIN = 81,
    CURLE_SSL_CRL_BADFILE = 82,
    CURLE_SSL_ISSUER_ERROR = 83,
    CURLE_FTP_PRET_FAILED = 84,
    CURLE_RTSP_CSEQ_ERROR = 85,
    CURLE_RTSP_SESSION_ERROR = 86,
    CURLE_FTP_BAD_FILE_LIST = 87,
    CURLE_CHUNK_FAILED = 88,
    CURLE_NO_CONNECTION_AVAILABLE = 89,
    CURLE_SSL_PINNEDPUBKEYNOTMATCH = 90,
    CURLE_SSL_INVALIDCERTSTATUS = 91,
    CURLE_HTTP2_STREAM = 92,
    CURLE_RECURSIVE_API_CALL = 93,
    CURLE_AUTH_ERROR = 94,
    CURLE_HTTP3 = 95,
    CURLE_QUIC_CONNECT_ERROR = 96,
    CURLE_PROXY = 97,
    CURLE_SSL_CLIENTCERT = 98,
    CURLE_UNRECOVERABLE_POLL = 99,
    CURL_LAST = 100,
};

// The error kind a transfer with this result reports (None for CURLE_OK).
Error error_from_curl(Curl_Code code);

using String_Map = std::map<std::string, std::string>;

// What to fetch. The caller keeps it; `http::request` copies what it needs.
struct Request {
    Method method = Method::Get;
    std::string url;
    // Sent as the request body (any bytes). A Post with an empty body sends an empty body; a Get
    // with a body is sent as a POST.
    std::string body;
    std::string cookie;  // the Cookie header's value; empty: none
    String_Map headers;  // name -> value, sent as "name: value"
    String_Map query;    // name -> value, percent-encoded and appended to the URL in map order
    i64 timeout = 0;     // nanoseconds for the whole transfer; 0 (or below): the context's
    i64 max_body_size = 0;  // bytes of body held at most (a longer one fails); 0: the context's
};

// A context's limits and trust. Zero fields take the defaults below.
struct Settings {
    // A PEM file of the certificate authorities trusted instead of the system's bundle (a test
    // server's own authority); empty: the system's. Verification itself is never turned off.
    std::string ca_file;
    i64 connect_timeout = 0;  // nanoseconds to connect, TLS handshake included
    i64 timeout = 0;          // nanoseconds for a whole transfer whose request sets none
    i64 max_body_size = 0;    // bytes, for requests that set none
};
inline constexpr i64 DEFAULT_CONNECT_TIMEOUT = 30'000'000'000;  // 30 s
inline constexpr i64 DEFAULT_TIMEOUT = 600'000'000'000;         // 10 min
inline constexpr i64 DEFAULT_MAX_BODY_SIZE = i64(64) << 20;     // 64 MiB
inline constexpr long MAX_REDIRECTS = 10;

// A transfer that ended with an HTTP response, whatever its status code.
struct Event_Response {
    i64 code = 0;
    std::string content_type;  // the Content-Type of the response; empty when there is none
    std::string data;          // the body
    std::string cookies;       // libcurl's cookie list, one line per cookie (empty: engine off)
    String_Map headers;        // lower-case name -> value of the final response; the last of a
                               // repeated header wins
};

// A transfer that ended without a response.
struct Event_Error {
    Error error = Error::Unknown;
    // libcurl's result, which tells the Unknown failures apart (CURLE_PEER_FAILED_VERIFICATION
    // for a certificate no trusted authority signed, CURLE_UNSUPPORTED_PROTOCOL for a redirect
    // to another scheme, CURLE_FILESIZE_EXCEEDED for a body over the cap).
    Curl_Code code = Curl_Code::CURLE_OK;
    // The system's error number of the last failed connect (ECONNREFUSED for a port nobody
    // listens on); 0 when there was none.
    int os_error = 0;
};

// What a failed transfer says in a message: its failure in words (this client's own for the
// usual ones, libcurl's for the rest), then libcurl's number: "could not connect (curl 7)",
// "could not connect: the connection was refused (curl 7)" when the system said why.
std::string error_text(const Event_Error &error);

// Empty (monostate) until the transfer ends.
using Response = std::variant<std::monostate, Event_Response, Event_Error>;

struct Future;

// One client. The caller owns the memory; it must stay in place from `init` to the return of
// `fini`. Fields are the package's own: callers only pass the address.
struct Context {
    std::string user_agent;
    Settings settings;  // with the defaults filled in
    kts::Context *pool = nullptr;
    kts::Atomic<u8> stopping{};  // set by fini: running transfers abort

    kts::Mutex pending_lock{};
    std::deque<Future *> pending;  // issued, waiting for a worker, oldest first

    kts::Mutex dispose_lock{};
    std::vector<Future *> disposed;  // released by their callers, memory not yet freed

    kts::Mutex running_lock{};
    kts::Cond running_cond{};
    kts::Atomic<i64> running{};  // requests issued and not yet finished or withdrawn
    kts::Atomic<i64> tasks{};    // pool tasks this context queued that have not yet returned

    bool curl_global = false;  // this context holds a share of libcurl's global state
};

// One request in flight or answered. Made by `http::request`, freed by `http::dispose`.
struct Future {
    Context *context = nullptr;
    Request request;  // a copy with the query folded into the URL; emptied once the transfer ends
    Response response;
    kts::Mutex lock{};  // guards the response
    kts::Cond cond{};   // woken when the response is stored
    kts::Atomic<u8> running{};  // 1 while a worker performs the transfer
    kts::Atomic<u8> done{};     // 1 once the response is final
    kts::Atomic<i32> progress{};  // download progress in percent, 0 to 100
};

// Starts a client on the pool with the user agent sent with every request and the settings
// (both copied). Sets up libcurl's global state when no other context holds it; when that
// fails, a warning is logged, requests are still issued and the next `init` tries again.
void init(Context *ctx, std::string_view user_agent, kts::Context *pool, const Settings &settings = {});
// Aborts the transfers still running, waits until none runs and every task the context queued
// has returned, frees the futures disposed meanwhile and releases libcurl's global state when
// this was its last user. Call it after every future of the context has been disposed.
void fini(Context *ctx);

// Issues a request and returns its future at once; never blocks on the network.
[[nodiscard]] Future *request(Context *ctx, const Request &request);
// Releases a future (nullptr is ignored); the caller must not touch it afterwards. A future not
// yet taken by a worker is withdrawn and never sent; a running one is freed once its transfer
// has ended.
void dispose(Future *future);

// True once the future's response is final (no lock needed).
inline bool is_done(const Future *future) { return kts::atomic_load(&future->done) != 0; }
// Blocks until the future's response is final. Read the response under the future's lock, or
// after this returns (it is not changed again).
void wait(Future *future);

// Percent-encoding of one query component: ASCII letters, digits and "-._~" stay, every other
// byte becomes "%" and two lower-case hexadecimal digits.
std::string uri_encode(std::string_view text);

}  // namespace http
