// fuzz-deps: parameter_editor nodes graph kui
// Feeds arbitrary bytes as a copied parameter through the paste of a parameter row: a payload
// is taken whole or not at all, and whatever is pasted leaves the value inside the bounds then
// in effect.
#include "fumoraxy2/nodes/nodes.h"
#include "fuzz_support.h"
#include "fumoraxy2/editors/parameters/parameter_editor.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

struct World {
    graph::Registry registry;
    graph::Node *node = nullptr;
    kui::Context *ui = nullptr;
    std::string clipboard;
};

World &world() {
    static World *w = [] {
        auto *w = new World;
        graph::registry_init(&w->registry);
        fuzz_support::check(nodes::register_node_types(&w->registry) == nodes::Error::None);
        w->node = graph::new_node(&w->registry, graph::type_id<nodes::Node_Force_Point>());
        w->ui = kui::create_context();
        w->ui->io.udata = &w->clipboard;
        w->ui->io.get_clipboard = [](void *u) { return *static_cast<std::string *>(u); };
        return w;
    }();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    World &w = world();
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    graph::Bounds b{};
    std::array<core::f64, 4> v{};
    const bool ok = parameter_editor::decode_copied_parameter(bytes, &b, &v);
    if (ok) {
        fuzz_support::check(std::isfinite(b[0]) && std::isfinite(b[1]) && b[0] <= b[1]);
        for (core::f64 x : v) fuzz_support::check(std::isfinite(x));
    }
    // Parameter 0 is a scalar in [0, 10]; 7 a position of three components.
    for (core::i64 p : {0, 7}) {
        (void)graph::set_parameter_bounds(w.node, p, std::nullopt, false);
        (void)graph::set_parameter_to_default(w.node, p);
        w.clipboard = kui::encode_clipboard_payload(kui::clipboard_type::copied_parameter, bytes);
        const bool pasted = parameter_editor::paste_parameter_from_clipboard(w.ui, w.node, p);
        fuzz_support::check(pasted == ok);
        graph::Bounds now{};
        fuzz_support::check(graph::get_parameter_bounds(w.node, p, &now) == graph::Error::None);
        graph::Parameter_Value value;
        fuzz_support::check(graph::get_parameter_value(w.node, p, &value) == graph::Error::None);
        // Inside the bounds up to rounding: with bounds just below zero the mapping's zero point
        // rounds onto an end, and 0 comes out a hair above the maximum.
        const core::f64 slack = 1e-9 * (std::fabs(now[0]) + std::fabs(now[1])) + 1e-300;
        auto inside = [&](core::f64 x) { fuzz_support::check(x >= now[0] - slack && x <= now[1] + slack); };
        std::visit(
            [&](const auto &x) {
                using X = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<X, core::f64>) {
                    inside(x);
                } else if constexpr (std::is_same_v<X, std::array<core::f64, 3>>) {
                    for (core::f64 c : x) inside(c);
                }
            },
            value);
    }
    return 0;
}
