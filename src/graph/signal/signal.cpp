#include "graph/signal/signal.h"

namespace graph_signal {

void subscribe(Context *ctx, Handler handler) { ctx->handlers.push_back(handler); }

void unsubscribe(Context *ctx, Handler_Func func, void *udata) {
    for (usize i = ctx->handlers.size(); i-- > 0;) {
        if (ctx->handlers[i].func == func && ctx->handlers[i].udata == udata) {
            ctx->handlers.erase(ctx->handlers.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
    core::panic("graph_signal", "Failed to find handler");
}

void emit(Context *ctx, i64 event_id, void *event_data) {
    // Walk down by index so a handler that removes itself (or one already called) does not
    // make the walk skip or repeat one of the handlers still to be called.
    for (usize i = ctx->handlers.size(); i-- > 0;) {
        if (i >= ctx->handlers.size()) continue;
        Handler h = ctx->handlers[i];
        h.func(ctx, event_id, event_data, h.udata);
    }
}

}  // namespace graph_signal
