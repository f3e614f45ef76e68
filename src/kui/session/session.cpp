// Choosing and running the session; the "null" session.
#include "kui/session/kui_session.h"

#include "core/log.h"

namespace kui_session {

namespace {

// Cannot fail, which is why init may ignore its result when falling back.
bool null_init(Context *, void **instance) {
    *instance = nullptr;
    return true;
}
void null_fini(void *) {}
bool null_screenshot(void *, const i64[2], const i64[2], std::vector<u8> *pixels) {
    // Emptied so that the caller does not take an earlier capture for a new one.
    pixels->clear();
    return false;
}

}  // namespace

const Backend null_session{"null", null_init, null_fini, null_screenshot, nullptr};

// A null `preferred` selects the null session directly. The toolkit contexts are stored first
// because the backend's init receives `ctx`.
void init(Context *ctx, kio::Context *kio_ctx, kam::Context *kam_ctx, const Backend *preferred) {
    ctx->kio_ctx = kio_ctx;
    ctx->kam_ctx = kam_ctx;
    ctx->backend = preferred ? preferred : &null_session;
    ctx->instance = nullptr;
    // A backend without an init procedure counts as failed and also leads to the fallback.
    if (!ctx->backend->init || !ctx->backend->init(ctx, &ctx->instance)) {
        // The program goes on without screen captures (the eyedropper reads nothing).
        core::log_warning("Failed to initialize '%v' session. Falling back to the null session...", ctx->backend->name);
        ctx->backend = &null_session;
        (void)null_init(ctx, &ctx->instance);
    }
    core::log_info("Using '%v' session type", ctx->backend->name);
}

// Clearing the backend makes a second call do nothing and lets a later screenshot return false
// instead of using a closed instance.
void fini(Context *ctx) {
    if (ctx->backend && ctx->backend->fini) ctx->backend->fini(ctx->instance);
    ctx->instance = nullptr;
    ctx->backend = nullptr;
}

bool screenshot(Context *ctx, const i64 position[2], const i64 size[2], std::vector<u8> *pixels) {
    if (!ctx->backend || !ctx->backend->screenshot) {
        pixels->clear();
        return false;
    }
    return ctx->backend->screenshot(ctx->instance, position, size, pixels);
}

}  // namespace kui_session
