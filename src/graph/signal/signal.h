// graph_signal: the small event mechanism of graph contexts (node added, node removed) and of
// subgraph nodes (exposure changes). A signal context is a list of handlers; emitting calls
// each with the event id and its data, from the last subscribed to the first.
//
// No init or fini: a zero Context is empty. Main thread only; handlers run synchronously
// inside the operation that emits, and a handler may unsubscribe itself while it runs.
// Built into the graph library (include graph/graph.h, which includes this header).
#pragma once

#include "core/core.h"

#include <vector>

namespace graph_signal {

using core::i64;
using core::usize;

struct Context;

using Handler_Func = void (*)(Context *ctx, i64 event_id, void *event_data, void *udata);

struct Handler {
    Handler_Func func = nullptr;
    void *udata = nullptr;
};

struct Context {
    std::vector<Handler> handlers;
};

// Appends the handler.
void subscribe(Context *ctx, Handler handler);
// Removes the last-subscribed handler with this procedure and udata, keeping the order of the
// others. Unsubscribing a handler that is not subscribed is a programming error: the program
// stops with "Failed to find handler".
void unsubscribe(Context *ctx, Handler_Func func, void *udata);
// Calls every handler, from the last subscribed to the first.
void emit(Context *ctx, i64 event_id, void *event_data);

}  // namespace graph_signal
