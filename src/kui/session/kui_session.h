// kui_session: the toolkit's access to the desktop around the program's window, chosen by name
// like the renderer back ends. "x11" reads rectangles of the X server's root window; "null"
// does nothing and is the fallback when no X display can be opened.
//
// Order: init when the toolkit context is set up, fini at its tear-down.
//
// Thread rules: main thread only.
#pragma once

#include "core/core.h"

#include <string_view>
#include <vector>

namespace kio { struct Context; }
namespace kam { struct Context; }

namespace kui_session {

using core::i64;
using core::u8;

struct Context;

// The procedures of a session; a missing one is null.
struct Backend {
    std::string_view name;
    bool (*init)(Context *ctx, void **instance) = nullptr;
    void (*fini)(void *instance) = nullptr;
    // w × h × 4 bytes, rows top to bottom, each pixel blue, green, red and an unused byte.
    // Parts of the rectangle outside the desktop are zero.
    bool (*screenshot)(void *instance, const i64 position[2], const i64 size[2], std::vector<u8> *pixels) = nullptr;
    void (*dock)(void *instance, void *window) = nullptr;
};

struct Context {
    kio::Context *kio_ctx = nullptr;
    kam::Context *kam_ctx = nullptr;
    void *instance = nullptr;
    const Backend *backend = nullptr;
};

extern const Backend x11_session;
extern const Backend null_session;

// Starts `preferred` (the "x11" session by default); on failure logs an error and falls back to
// the "null" session. Logs the session in use.
void init(Context *ctx, kio::Context *kio_ctx, kam::Context *kam_ctx, const Backend *preferred = &x11_session);
void fini(Context *ctx);
// Through the session in use; false (and no pixels) with the null session or none.
[[nodiscard]] bool screenshot(Context *ctx, const i64 position[2], const i64 size[2], std::vector<u8> *pixels);

// A busy X server can reset a connection made just after another client's ended, so every
// client of the display (this session, the program's window) makes `display_tries` tries.
// After a failed try (1 for the first) logs it with its reason (may be empty) and waits before
// the next; false, without waiting, when it was the last.
inline constexpr int display_tries = 3;
bool wait_to_retry_display(int failed_try, std::string_view reason);

}  // namespace kui_session
