// Writes the built gizmo geometry as text for the independent reference check: the slot
// table, then every vertex and every line point as four 32-bit words in hexadecimal.
#include "fumoraxy2/overlay/overlay.h"

#include <cstdio>
#include <cstring>

int main() {
    overlay::Context ctx;
    std::vector<overlay::Line_Vertex> lines;
    if (overlay::build_shape_vertices(&ctx, &lines) != overlay::Error::None) return 1;
    auto words = [](const void *p) {
        core::u32 w[4];
        std::memcpy(w, p, 16);
        std::printf("%08x %08x %08x %08x\n", w[0], w[1], w[2], w[3]);
    };
    std::printf("slots %zu\n", ctx.slots.size());
    for (const auto &s : ctx.slots) std::printf("%lld %lld\n", (long long)s.first, (long long)s.count);
    std::printf("vertices %zu\n", ctx.vertices.size());
    for (const auto &v : ctx.vertices) words(&v);
    std::printf("lines %zu\n", lines.size());
    for (const auto &l : lines) words(&l);
    return 0;
}
