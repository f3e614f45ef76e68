// The transfer of one request through libcurl's easy interface, its callbacks, and libcurl's
// global state.
#include "http/http_internal.h"

#include <curl/curl.h>

#include <cerrno>
#include <new>
#include <string>
#include <system_error>

namespace http {

namespace {

// Curl_Code mirrors libcurl's numbering.
static_assert(int(Curl_Code::CURLE_OK) == CURLE_OK);
static_assert(int(Curl_Code::CURLE_COULDNT_CONNECT) == CURLE_COULDNT_CONNECT);
static_assert(int(Curl_Code::CURLE_OUT_OF_MEMORY) == CURLE_OUT_OF_MEMORY);
static_assert(int(Curl_Code::CURLE_OPERATION_TIMEDOUT) == CURLE_OPERATION_TIMEDOUT);
static_assert(int(Curl_Code::CURLE_TOO_MANY_REDIRECTS) == CURLE_TOO_MANY_REDIRECTS);
static_assert(int(Curl_Code::CURLE_PEER_FAILED_VERIFICATION) == CURLE_PEER_FAILED_VERIFICATION);
static_assert(int(Curl_Code::CURLE_FILESIZE_EXCEEDED) == CURLE_FILESIZE_EXCEEDED);
static_assert(int(Curl_Code::CURLE_ABORTED_BY_CALLBACK) == CURLE_ABORTED_BY_CALLBACK);
static_assert(int(Curl_Code::CURLE_UNRECOVERABLE_POLL) == CURLE_UNRECOVERABLE_POLL);
static_assert(int(Curl_Code::CURL_LAST) == CURL_LAST);

// The failures a user meets most, in plain words; libcurl's own texts say these poorly ("Couldn't
// connect to server", "URL using bad/illegal format or missing URL").
struct Curl_Text {
    CURLcode code;
    std::string_view text;
};
constexpr Curl_Text curl_texts[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, "unsupported protocol"},
    {CURLE_URL_MALFORMAT, "malformed address"},
    {CURLE_COULDNT_RESOLVE_PROXY, "could not resolve the proxy"},
    {CURLE_COULDNT_RESOLVE_HOST, "could not resolve the host"},
    {CURLE_COULDNT_CONNECT, "could not connect"},
    {CURLE_WEIRD_SERVER_REPLY, "the server's reply was not understood"},
    {CURLE_PARTIAL_FILE, "the transfer ended early"},
    {CURLE_OUT_OF_MEMORY, "out of memory"},
    {CURLE_OPERATION_TIMEDOUT, "timed out"},
    {CURLE_SSL_CONNECT_ERROR, "the TLS handshake failed"},
    {CURLE_ABORTED_BY_CALLBACK, "stopped"},
    {CURLE_TOO_MANY_REDIRECTS, "too many redirects"},
    {CURLE_GOT_NOTHING, "the server sent nothing"},
    {CURLE_SEND_ERROR, "could not send to the server"},
    {CURLE_RECV_ERROR, "could not receive from the server"},
    {CURLE_PEER_FAILED_VERIFICATION, "the server's certificate could not be verified"},
    {CURLE_FILESIZE_EXCEEDED, "the response is larger than allowed"},
    {CURLE_SSL_CACERT_BADFILE, "the certificate authorities could not be read"},
};

// Contexts holding libcurl's global state; curl_global_init and curl_global_cleanup run under
// the lock.
kts::Mutex global_lock{};
i64 global_users = 0;

size_t data_callback(char *data, size_t size, size_t count, void *user) {
    auto *closure = static_cast<Closure *>(user);
    size_t length = size * count;
    if (length > closure->max_body_size - closure->body.size()) {
        closure->too_large = true;
        return 0;  // fails the transfer with a write error
    }
    try {
        closure->body.append(data, length);
    } catch (const std::bad_alloc &) {
        closure->out_of_memory = true;
        return 0;  // fails the transfer with a write error
    }
    return length;
}

size_t header_callback(char *line, size_t size, size_t count, void *user) {
    auto *closure = static_cast<Closure *>(user);
    size_t length = size * count;
    try {
        std::string name, value;
        switch (parse_header_line(std::string_view(line, length), &name, &value)) {
            case Header_Line::Status:
                // A new response begins: the headers of a redirect or of an interim answer
                // do not belong to the final one.
                closure->headers.clear();
                break;
            case Header_Line::Field: closure->headers.insert_or_assign(std::move(name), std::move(value)); break;
            case Header_Line::Ignored: break;
        }
    } catch (const std::bad_alloc &) {
        closure->out_of_memory = true;
        return 0;
    }
    return length;
}

int progress_callback(void *user, curl_off_t download_total, curl_off_t downloaded, curl_off_t, curl_off_t) {
    auto *closure = static_cast<Closure *>(user);
    i32 percent = progress_percent(i64(download_total), i64(downloaded));
    if (percent >= 0) kts::atomic_exchange(closure->progress, percent);
    return kts::atomic_load(closure->stopping) != 0 ? 1 : 0;  // non-zero aborts the transfer
}

// libcurl's cookie list as one line per cookie.
std::string cookie_text(CURL *handle) {
    std::string out;
    curl_slist *cookies = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &cookies) != CURLE_OK) return out;
    for (curl_slist *c = cookies; c; c = c->next) {
        if (!out.empty()) out += '\n';
        out += c->data;
    }
    curl_slist_free_all(cookies);
    return out;
}

// Runs the transfer of the future's request; returns libcurl's result and fills the closure.
CURLcode perform(Context *ctx, Future *future, CURL *handle, Closure *closure, curl_slist **header_list) {
    const Request &request = future->request;
    const Settings &settings = ctx->settings;
    // Every option must take: a request is never sent other than it was asked for.
    CURLcode result = CURLE_OK;
    auto check = [&](CURLcode c) {
        if (result == CURLE_OK) result = c;
    };
    check(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, data_callback));
    check(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, header_callback));
    check(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress_callback));
    check(curl_easy_setopt(handle, CURLOPT_WRITEDATA, closure));
    check(curl_easy_setopt(handle, CURLOPT_HEADERDATA, closure));
    check(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, closure));
    check(curl_easy_setopt(handle, CURLOPT_USERAGENT, ctx->user_agent.c_str()));
    check(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L));
    check(curl_easy_setopt(handle, CURLOPT_MAXREDIRS, MAX_REDIRECTS));
    // Only web addresses: no "file://" or other scheme reaches libcurl. A redirect leads only
    // to HTTPS, so an answer over TLS is never swapped for one in the clear.
    check(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
    check(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    // The server's certificate is checked against the system's authorities (or the context's
    // CA file), and its name against the host (libcurl's default, 2).
    check(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
    check(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!settings.ca_file.empty()) check(curl_easy_setopt(handle, CURLOPT_CAINFO, settings.ca_file.c_str()));
    check(curl_easy_setopt(handle, CURLOPT_DEFAULT_PROTOCOL, "https"));
    check(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    check(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L));
    check(curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()));
    if (!request.cookie.empty()) check(curl_easy_setopt(handle, CURLOPT_COOKIE, request.cookie.c_str()));
    check(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms(request.timeout, settings.timeout)));
    check(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms(settings.connect_timeout, 0)));
    // A body announced longer than the cap is refused before it arrives; one sent without a
    // length is cut off by the data callback.
    check(curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(closure->max_body_size)));

    // Body: sent with its length, so bytes after a zero byte are sent too.
    if (request.method == Method::Post || !request.body.empty()) {
        check(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size())));
        check(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.c_str()));
    } else {
        check(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L));
    }
    if (result != CURLE_OK) return result;

    // Headers.
    std::string line;
    for (const auto &[name, value] : request.headers) {
        line.assign(name);
        line += ": ";
        line += value;
        curl_slist *appended = curl_slist_append(*header_list, line.c_str());
        if (!appended) return CURLE_OUT_OF_MEMORY;
        *header_list = appended;
    }
    result = curl_easy_setopt(handle, CURLOPT_HTTPHEADER, *header_list);
    if (result != CURLE_OK) return result;
    return curl_easy_perform(handle);
}

}  // namespace

std::string error_text(const Event_Error &error) {
    const CURLcode code = CURLcode(error.code);
    std::string out;
    for (const Curl_Text &t : curl_texts)
        if (t.code == code) out = t.text;
    // A code outside the table: libcurl's text, or the kind alone when there is no code.
    if (out.empty()) out = code == CURLE_OK ? std::string(error_message(error.error)) : curl_easy_strerror(code);
    // Why the connection failed, where the system said it.
    if (code == CURLE_COULDNT_CONNECT && error.os_error != 0) {
        const std::errc why = std::errc(error.os_error);
        if (why == std::errc::connection_refused)
            out += ": the connection was refused";
        else if (why == std::errc::timed_out)
            out += ": connecting timed out";
        else if (why == std::errc::host_unreachable || why == std::errc::network_unreachable)
            out += ": the host cannot be reached";
        else
            out += ": " + std::generic_category().message(error.os_error);
    }
    if (code != CURLE_OK) out += " (curl " + std::to_string(int(code)) + ")";
    return out;
}

bool curl_global_acquire() {
    kts::Scoped_Lock guard(&global_lock);
    if (global_users == 0 && curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return false;
    ++global_users;
    return true;
}

void curl_global_release() {
    kts::Scoped_Lock guard(&global_lock);
    CORE_ASSERT(global_users > 0, "libcurl's global state released more often than acquired");
    if (--global_users == 0) curl_global_cleanup();
}

i64 curl_global_users() {
    kts::Scoped_Lock guard(&global_lock);
    return global_users;
}

void request_worker_proc(void *data, i64) {
    auto *ctx = static_cast<Context *>(data);

    // Take the oldest pending request. The running flag is set under the pending lock, so a
    // dispose that no longer finds the future pending always finds it running (or done).
    Future *future = nullptr;
    {
        kts::Scoped_Lock guard(&ctx->pending_lock);
        if (!ctx->pending.empty()) {
            future = ctx->pending.front();
            ctx->pending.pop_front();
            kts::atomic_exchange(&future->running, u8(1));
        }
    }
    if (!future) {
        task_done(ctx, false);  // its request was withdrawn
        return;
    }

    Closure closure;
    closure.progress = &future->progress;
    closure.stopping = &ctx->stopping;
    const i64 cap = future->request.max_body_size > 0 ? future->request.max_body_size : ctx->settings.max_body_size;
    closure.max_body_size = usize(cap);
    curl_slist *header_list = nullptr;
    CURL *handle = nullptr;
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    if (kts::atomic_load(&ctx->stopping) == 0) {
        handle = curl_easy_init();
        result = handle ? perform(ctx, future, handle, &closure, &header_list) : CURLE_FAILED_INIT;
    }
    if (closure.out_of_memory) result = CURLE_OUT_OF_MEMORY;
    if (closure.too_large) result = CURLE_FILESIZE_EXCEEDED;

    Response response;
    if (result == CURLE_OK) {
        Event_Response r;
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        r.code = i64(code);
        char *content_type = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type)
            r.content_type = content_type;
        r.data = std::move(closure.body);
        r.cookies = cookie_text(handle);
        r.headers = std::move(closure.headers);
        response = std::move(r);
    } else {
        long os_error = 0;
        if (handle && curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error) != CURLE_OK) os_error = 0;
        response = Event_Error{error_from_curl(Curl_Code(result)), Curl_Code(result), int(os_error)};
    }
    curl_slist_free_all(header_list);
    if (handle) curl_easy_cleanup(handle);

    // Publish the response. Clearing the running flag is the last touch of the future: from
    // then on a sweeper may free it.
    {
        kts::Scoped_Lock guard(&future->lock);
        future->response = std::move(response);
        future->request = Request{};
        kts::atomic_exchange(&future->done, u8(1));
        kts::cond_wake_all(&future->cond);
    }
    kts::atomic_exchange(&future->running, u8(0));
    task_done(ctx, true);
}

}  // namespace http
