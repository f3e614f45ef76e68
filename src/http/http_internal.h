// What only the http package itself (and its tests) use.
#pragma once

#include "http/http.h"

namespace http {

// --- main.cpp ---

// Marks the end of a pool task the context queued: lowers the task count (and, with
// finished_request, the running count) under the running lock and wakes `fini`. The last touch
// of the context by that task.
void task_done(Context *ctx, bool finished_request);

// --- curl.cpp ---

// libcurl's global state, shared by every running context. acquire: true when this caller now
// holds a share; false when libcurl's global set-up failed.
[[nodiscard]] bool curl_global_acquire();
void curl_global_release();
// How many contexts hold a share (for tests).
i64 curl_global_users();

// The pool task of one request: performs the oldest pending transfer of the context (data).
void request_worker_proc(void *data, i64 worker_index);

// The transfer state handed to libcurl's callbacks.
struct Closure {
    std::string body;
    String_Map headers;
    kts::Atomic<i32> *progress = nullptr;
    const kts::Atomic<u8> *stopping = nullptr;  // the context's: set, the transfer aborts
    usize max_body_size = 0;
    bool out_of_memory = false;  // a callback could not hold what it was given
    bool too_large = false;      // the body grew past max_body_size
};

// --- util.cpp ---

// The URL with each query entry appended as "name=value" (both percent-encoded), after "?" for
// the first entry, or after "&" when the URL already carries a query.
std::string build_url(std::string_view url, const String_Map &query);

// One line the header callback receives, with its line ending.
enum class Header_Line : u8 {
    Ignored = 0,  // the empty line that ends a header block, or a line without a name
    Status = 1,   // "HTTP/..." : a new response begins (a redirect or an interim answer ended)
    Field = 2,    // "name: value"
};
// Splits a header line; for a field, name is lower-cased (Unicode-aware) and value trimmed of
// white space at both ends.
Header_Line parse_header_line(std::string_view line, std::string *name, std::string *value);
// Lower-cases UTF-8 text code point by code point; bytes that are not valid UTF-8 stay.
std::string lower_case(std::string_view text);

// The download progress in percent for libcurl's counts: min(100, ceil(now x 100 / total));
// -1 when the total is not known (0 or below).
i32 progress_percent(i64 total, i64 now);
// A time limit as libcurl's milliseconds: the nanoseconds truncated to whole milliseconds, at
// least 1; `fallback` nanoseconds when the limit is 0 or below; 0 (libcurl: none) when both are.
long timeout_ms(i64 timeout_ns, i64 fallback_ns);

}  // namespace http
