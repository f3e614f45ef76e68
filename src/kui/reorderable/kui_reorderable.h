// kui_reorderable: one row of a vertical list dragged to another position. The caller begins
// the list, registers each row's rectangle after drawing it, and at the end learns a finished
// move (from, to) while an insertion marker shows the drop place during the drag.
//
// UI thread only.
#pragma once

#include "kui/kui.h"

#include <vector>

namespace kui_reorderable {

using core::i64;
using core::usize;

// A toolkit state object under "#reorderable_context" of the list's id.
struct Reorderable_Context {
    i64 count;        // rows registered so far this frame
    i64 drop_target;  // the row the dragged one would go before; -1: none
    i64 dragged;      // -1: no drag
    kui::i32 marker[4];  // the insertion marker: x, y, width, height
};

struct Move {
    bool moved = false;
    i64 from = 0, to = 0;
};

// Pushes the list's id and starts the frame's rows; `list` is the list's area (x, top, width).
Reorderable_Context *begin(kui::Context *ctx, std::string_view label, kui::Rect list);
Reorderable_Context *get_context(kui::Context *ctx);
// Registers one row; the all -1 rectangle means the last widget's.
Reorderable_Context *item(kui::Context *ctx, kui::Rect row = {-1, -1, -1, -1});
// Ends the list: draws the marker during a drag that would change the order, pops the id and
// reports the move when the button was let go.
Move end(kui::Context *ctx);

// `end`, then the move applied: the element taken out and put back before `to`.
template <class T>
Move move_element(kui::Context *ctx, std::vector<T> *elements) {
    const Move m = end(ctx);
    if (!m.moved || m.from < 0 || m.from >= i64(elements->size())) return m;
    T e = std::move((*elements)[usize(m.from)]);
    elements->erase(elements->begin() + m.from);
    const i64 to = std::min<i64>(m.from < m.to ? m.to - 1 : m.to, i64(elements->size()));
    elements->insert(elements->begin() + to, std::move(e));
    return m;
}

}  // namespace kui_reorderable
