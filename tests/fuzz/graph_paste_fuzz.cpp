// fuzz-deps: graph_editor nodes kui
// Feeds arbitrary bytes to the graph editor's paste: as the clipboard text (decoded as a typed
// payload, refused unless it is the copied-nodes type) and directly as the copied image (the
// header checks), and once more with magic, version and hash made acceptable so that the
// project reader sees every input. Whatever is pasted must be consistent (every link recorded
// on both ends, every pasted item in the graph and selected) and must copy again.
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/serialize/serialize.h"
#include "fumoraxy2/editors/graph/graph_editor.h"

#include "fuzz_support.h"

#include <algorithm>
#include <cstring>

namespace {

namespace gg = graph_editor;
using fuzz_support::check;

struct World {
    graph::Registry registry;
    World() {
        core::set_log_sink([](void *, const core::Log_Message &) {}, nullptr);
        graph::registry_init(&registry);
        check(nodes::register_node_types(&registry) == nodes::Error::None);
    }
};

World &world() {
    static World w;
    return w;
}

void check_consistent(graph::Context *g) {
    for (graph::Node *n : g->nodes) {
        for (graph::Output_Pin *o : n->outputs)
            for (graph::Pin *l : o->links) check(std::count(l->links.begin(), l->links.end(), o) >= 1);
        for (graph::Input_Pin *i : n->inputs)
            for (graph::Pin *l : i->links) check(std::count(l->links.begin(), l->links.end(), i) >= 1);
    }
}

void paste_into_fresh_graph(std::string_view bytes, bool as_clipboard_text) {
    graph::Context *g = graph::new_context(&world().registry);
    gg::Graph_Editor_State state;
    state.graph = g;
    gg::Pasted_Items pasted;
    if (as_clipboard_text) {
        const kui::Clipboard_Data data = kui::decode_clipboard_payload(bytes);
        if (data.type == kui::clipboard_type::copied_nodes_and_groups) pasted = gg::paste_bytes(&state, data.bytes, {5, 7});
    } else {
        pasted = gg::paste_bytes(&state, bytes, {5, 7});
    }
    check(pasted.nodes.size() == g->nodes.size() && pasted.groups.size() == g->groups.size() &&
          pasted.notes.size() == g->notes.size());
    check_consistent(g);
    for (graph::Node *n : pasted.nodes) check(kui_selection::is_selected(state.selection, graph::Entity_Ptr(n)));
    if (!pasted.nodes.empty() || !pasted.groups.empty() || !pasted.notes.empty()) {
        std::vector<core::u8> image;
        check(gg::copy_items_to_bytes(&state, &image));
    }
    graph::delete_context(g, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    paste_into_fresh_graph(bytes, true);
    paste_into_fresh_graph(bytes, false);
    // The same bytes behind an acceptable header, so that the content reader sees them.
    if (size >= serialize::HEADER_SIZE) {
        std::vector<core::u8> image(data, data + size);
        std::memcpy(image.data(), serialize::MAGIC, 8);
        const core::u32 version = serialize::FORMAT_VERSION, total = core::u32(size), zero = 0;
        std::memcpy(image.data() + 12, &version, 4);
        std::memcpy(image.data() + 16, &total, 4);
        std::memcpy(image.data() + 24, &zero, 4);  // a zero hash is not checked
        paste_into_fresh_graph(std::string_view(reinterpret_cast<const char *>(image.data()), image.size()), false);
    }
    return 0;
}
