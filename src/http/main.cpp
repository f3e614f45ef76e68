// Client contexts, issuing requests, and releasing futures (withdrawal and the deferred sweep).
#include "http/http_internal.h"

#include "core/log.h"

#include <algorithm>

namespace http {

namespace {

// Frees a future whose transfer is not running. False (and nothing done) while it runs.
bool future_dispose(Future *future) {
    if (kts::atomic_load(&future->running) != 0) return false;
    delete future;
    return true;
}

// Frees what can be freed of the disposed futures; while some still run, queues itself again.
void dispose_sweep(void *data, i64) {
    auto *ctx = static_cast<Context *>(data);
    {
        kts::Scoped_Lock guard(&ctx->dispose_lock);
        std::erase_if(ctx->disposed, future_dispose);
        if (!ctx->disposed.empty()) {
            kts::atomic_add(&ctx->tasks, 1);
            kts::queue(ctx->pool, dispose_sweep, ctx);
        }
    }
    task_done(ctx, false);
}

}  // namespace

void task_done(Context *ctx, bool finished_request) {
    kts::Scoped_Lock guard(&ctx->running_lock);
    if (finished_request) kts::atomic_add(&ctx->running, -1);
    kts::atomic_add(&ctx->tasks, -1);
    kts::cond_wake_all(&ctx->running_cond);
}

void init(Context *ctx, std::string_view user_agent, kts::Context *pool, const Settings &settings) {
    CORE_ASSERT(ctx != nullptr && pool != nullptr, "http::init needs a context and a task pool");
    ctx->user_agent.assign(user_agent);
    ctx->settings = settings;
    const auto or_default = [](i64 value, i64 fallback) { return value > 0 ? value : fallback; };
    ctx->settings.connect_timeout = or_default(settings.connect_timeout, DEFAULT_CONNECT_TIMEOUT);
    ctx->settings.timeout = or_default(settings.timeout, DEFAULT_TIMEOUT);
    ctx->settings.max_body_size = or_default(settings.max_body_size, DEFAULT_MAX_BODY_SIZE);
    ctx->pool = pool;
    kts::atomic_store(&ctx->stopping, u8(0));
    ctx->pending.clear();
    ctx->disposed.clear();
    kts::atomic_store(&ctx->running, 0);
    kts::atomic_store(&ctx->tasks, 0);
    ctx->curl_global = curl_global_acquire();
    if (!ctx->curl_global) core::log_warning("Failed to initialize libcurl; requests will be tried anyway");
}

void fini(Context *ctx) {
    // Running transfers abort at their next progress call. They and the queued tasks (workers of
    // withdrawn requests, sweepers) still use the context: wait for all of them.
    kts::atomic_store(&ctx->stopping, u8(1));
    {
        kts::Scoped_Lock guard(&ctx->running_lock);
        while (kts::atomic_load(&ctx->running) > 0 || kts::atomic_load(&ctx->tasks) > 0)
            kts::cond_wait(&ctx->running_cond, &ctx->running_lock);
    }
    {
        kts::Scoped_Lock guard(&ctx->dispose_lock);
        for (Future *future : ctx->disposed) {
            bool freed = future_dispose(future);
            CORE_ASSERT(freed, "http::fini found a disposed future still running");
        }
        ctx->disposed.clear();
        ctx->disposed.shrink_to_fit();
    }
    CORE_ASSERT(ctx->pending.empty(), "http::fini found requests still pending");
    ctx->pending.shrink_to_fit();
    ctx->user_agent.clear();
    ctx->user_agent.shrink_to_fit();
    if (ctx->curl_global) curl_global_release();
    ctx->curl_global = false;
}

Future *request(Context *ctx, const Request &request) {
    auto *future = new Future;
    future->context = ctx;
    future->request.method = request.method;
    future->request.url = build_url(request.url, request.query);
    future->request.body = request.body;
    future->request.cookie = request.cookie;
    future->request.headers = request.headers;
    future->request.timeout = request.timeout;
    future->request.max_body_size = request.max_body_size;
    {
        kts::Scoped_Lock guard(&ctx->pending_lock);
        ctx->pending.push_back(future);
        kts::atomic_add(&ctx->running, 1);
        kts::atomic_add(&ctx->tasks, 1);
    }
    // A transfer may last until its time-out: a thread helping the pool from a wait must not take it.
    kts::queue_for_workers(ctx->pool, request_worker_proc, ctx);
    return future;
}

void dispose(Future *future) {
    if (!future) return;
    Context *ctx = future->context;
    {
        kts::Scoped_Lock guard(&ctx->pending_lock);
        auto it = std::find(ctx->pending.begin(), ctx->pending.end(), future);
        if (it != ctx->pending.end()) {
            // Withdrawn: no worker will take it. Its task still runs and finds nothing to do.
            ctx->pending.erase(it);
            kts::Scoped_Lock running(&ctx->running_lock);
            kts::atomic_add(&ctx->running, -1);
            kts::cond_wake_all(&ctx->running_cond);
        }
    }
    kts::Scoped_Lock guard(&ctx->dispose_lock);
    ctx->disposed.push_back(future);
    kts::atomic_add(&ctx->tasks, 1);
    kts::queue(ctx->pool, dispose_sweep, ctx);
}

void wait(Future *future) {
    kts::Scoped_Lock guard(&future->lock);
    while (kts::atomic_load(&future->done) == 0) kts::cond_wait(&future->cond, &future->lock);
}

}  // namespace http
