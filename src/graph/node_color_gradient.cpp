// "Color: Gradient": a colour gradient that colour-ramp parameters link to, with its stored
// forms and the sampled table the simulation set-up reads.
#include "graph/generic_nodes_internal.h"

#include <cstring>

namespace graph {

using graph::Node_Color_Gradient;

// Keeps a gradient inside a node and carries it through deletion, two stored forms and a sampled
// cache. The gradient's keys are not registered parameters, so the data and metadata functions
// handle them separately, next to the default handling of the node's data. Each writer has a
// reader that depends on its names and layout, so the two must change together. The cache is
// separate from both: it is renewed on request, when the gradient's hash differs from the stored
// one.
void node_color_gradient_get_parameters(Node *, std::string_view, std::vector<std::string> *res) {
    res->emplace_back("color_gradient.color_space");
    res->emplace_back("#color_gradient");
}

void node_color_gradient_delete(Node *node) {
    // Must precede the default delete, while the node can still be cast and its gradient reached.
    color_gradient::delete_color_gradient(&node_cast<Node_Color_Gradient>(node)->color_gradient);
    generic::run_default_delete(node);
}

void node_color_gradient_write_data(Node *node, kse::Writer *w) {
    generic::run_default_write_data(node, w);
    // The name and then the gradient object follow the default data. The reader expects the same
    // order.
    kse::write(w, std::string_view("color_gradient"));
    color_gradient::write_color_gradient(w, node_cast<Node_Color_Gradient>(node)->color_gradient);
}

void node_color_gradient_read_data(Node *node, kse::Reader *r, kse::Object object) {
    generic::run_default_read_data(node, r, object);
    auto *n = node_cast<Node_Color_Gradient>(node);
    // Walks the name and value pairs that remain after the default read. It ends when the level is
    // lost or when something other than a string stands where a name should be.
    for (;;) {
        // Drops what a nested value left, also after a gradient object abandoned half-way.
        if (!kse::skip_to_level(r, object.level)) return;
        const kse::Value name = kse::read(r);
        const auto *text = std::get_if<std::string_view>(&name);
        if (!text) return;  // the object's End, or a damaged document
        const kse::Value value = kse::read(r);
        const auto *gradient = std::get_if<kse::Object>(&value);
        // An unknown name, or a value that is not an object, is passed over; the skip at the top
        // of the loop then drops any nested content it had.
        if (*text == "color_gradient" && gradient) (void)color_gradient::load_color_gradient(r, *gradient, &n->color_gradient);
    }
}

void node_color_gradient_write_metadata(Node *node, Metadata_Handler *handler) {
    auto *n = node_cast<Node_Color_Gradient>(node);
    // The flattened arrays live on the node and not in locals, so the spans handed to the handler
    // still point at live memory after the return. They stay valid until the next call refills
    // them. Clearing first keeps a second call from appending the keys twice.
    n->metadata_positions.clear();
    n->metadata_colors.clear();
    for (const color_gradient::Key &k : n->color_gradient.keys) {
        n->metadata_positions.push_back(k.position);
        n->metadata_colors.insert(n->metadata_colors.end(), k.color.begin(), k.color.end());
    }
    add_metadata_entry_for_slice(handler, "key_positions", std::span<const f64>(n->metadata_positions));
    add_metadata_entry_for_slice(handler, "key_colors", std::span<const f64>(n->metadata_colors));
}

void node_color_gradient_read_metadata(Node *node, Metadata_Handler *handler) {
    auto *n = node_cast<Node_Color_Gradient>(node);
    // Done before the entries are looked at, so metadata without entries leaves the gradient with
    // no keys.
    n->color_gradient.keys.clear();
    if (!handler->entries) return;
    for (const Metadata_Entry &entry : *handler->entries) {
        const auto *bytes = std::get_if<std::span<const u8>>(&entry.value);
        if (!bytes) continue;
        if (entry.key == "key_colors") {
            // The division drops an incomplete colour at the end.
            std::vector<color_gradient::Color> colors(bytes->size() / sizeof(color_gradient::Color));
            // Copied bytewise because a byte span promises no alignment for f64. The empty test
            // avoids passing memcpy a pointer that may be null.
            if (!colors.empty()) std::memcpy(colors.data(), bytes->data(), colors.size() * sizeof(color_gradient::Color));
            color_gradient::set_colors(&n->color_gradient, colors);
        } else if (entry.key == "key_positions") {
            // 20 bytes give two positions, and the last 4 bytes are ignored.
            std::vector<f64> positions(bytes->size() / sizeof(f64));
            if (!positions.empty()) std::memcpy(positions.data(), bytes->data(), positions.size() * sizeof(f64));
            color_gradient::set_positions(&n->color_gradient, positions);
        }
    }
}

bool refresh_color_gradient_cache(Node_Color_Gradient *node) {
    const u64 h = color_gradient::hash_color_gradient(node->color_gradient);
    // Returning false tells the caller that the table is unchanged and need not be taken over
    // again.
    if (h == node->cached_hash) return false;
    color_gradient::sample_to_array(node->color_gradient, node->cached_colors);
    node->cached_hash = h;
    return true;
}

Node_Info *node_color_gradient_info() {
    static Parameter_Info parameters[] = {
        {.field = GRAPH_FIELD(Node_Color_Gradient, color_gradient.color_space),
         .label = "Interpolation color space",
         .description = "Selects the color space to be used for interpolation of each step in the color gradient.",
         .default_value = color_gradient::Color_Space::RGB},
    };
    static Pin_Info_Base outputs[] = {{.label = "Color"}};
    // No update function is set: nodes that use the gradient, such as the colour selector, follow
    // their link and read it directly.
    static Node_Info info = {
        .base = {.label = "Color: Gradient",
                 .vtable = {.delete_ = node_color_gradient_delete,
                            .get_parameters = node_color_gradient_get_parameters,
                            .read_data = node_color_gradient_read_data,
                            .write_data = node_color_gradient_write_data,
                            .read_metadata = node_color_gradient_read_metadata,
                            .write_metadata = node_color_gradient_write_metadata},
                 .description = "Represents a color gradient. This gradient can be used to color fire, smoke, "
                                "particles and more. Often mapped to temperature, density, or lifetime."},
        .parameters = parameters,
        .output_pins = outputs,
    };
    return &info;
}

}  // namespace graph
