// The non-template parts of the selection.
#include "kui/selection/kui_selection.h"

#include <algorithm>

namespace kui_selection {

bool ctrl_only(const kui::Context *ctx) { return ctx->io.modifiers == kui::modifier_set({kui::Modifier_Key::Ctrl}); }

bool rects_overlap(kui::Rect a, kui::Rect b) {
    return std::max(a.x, b.x) < std::min(a.x + a.w, b.x + b.w) && std::max(a.y, b.y) < std::min(a.y + a.h, b.y + b.h);
}

}  // namespace kui_selection
