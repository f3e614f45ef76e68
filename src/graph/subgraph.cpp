// Subgraph nodes: the inner context, exposed entries, their resolution and removal cascade.
#include "graph/graph_internal.h"

#include "core/format.h"
#include "core/log.h"

#include <charconv>

namespace graph {

namespace {

// The id an exposed index names (taken modulo 65536: 165536 names id 0, which never exists).
u16 exposed_id_of(i64 index) { return static_cast<u16>(static_cast<u64>(index - FIRST_EXPOSED_PARAMETER_INDEX) & 0xffff); }

// The result points into the exposed_parameters vector, so it holds only until an entry is added
// or erased there. Null covers three cases: a node without a sentinel, id 0 and an id that no
// entry carries.
Exposed_Parameter *find_entry_by_id(Node *node, u16 id) {
    Subgraph_Sentinel *s = get_subgraph_sentinel(node);
    if (!s || id == 0) return nullptr;
    for (Exposed_Parameter &e : s->exposed_parameters)
        if (e.id == id) return &e;
    return nullptr;
}

[[noreturn]] void stop_unknown_id(u16 id) {
    core::panic("graph", core::format("failed to find exposed parameter of id %v", id));
}

u16 draw_exposed_id() {
    u16 id = 0;
    // Zero is drawn again because id 0 means "no entry" here. The low byte comes first: bytes
    // 0x34, 0x12 give 0x1234, which is 4660.
    while (id == 0) {
        u8 bytes[2] = {};
        if (!core::random_bytes(bytes)) {
            u64 r = core::random_u64();
            bytes[0] = static_cast<u8>(r);
            bytes[1] = static_cast<u8>(r >> 8);
        }
        id = static_cast<u16>(bytes[0] | (bytes[1] << 8));
    }
    return id;
}

// Removes entry i of the subgraph node: event, end of listening, the entry, its index's data.
void remove_entry_at(Node *q, usize i) {
    Subgraph_Sentinel *s = get_subgraph_sentinel(q);
    // A copy, not a reference: the erase below destroys or overwrites this slot, while the later
    // steps still need the id, node and index.
    const Exposed_Parameter entry = s->exposed_parameters[i];
    const i64 exposed_index = FIRST_EXPOSED_PARAMETER_INDEX + entry.id;
    // 1. the entry, keeping the order of the others; it goes before anyone hears of it, so
    // that a cycle of exposures (damaged data) cannot bring the removal back here
    s->exposed_parameters.erase(s->exposed_parameters.begin() + static_cast<std::ptrdiff_t>(i));
    // 2. whoever exposed this entry again hears of it (and may cascade outwards)
    Exposed_Parameter_Event event{q, exposed_index};
    // An outer entry that re-exposes this one stores q as its node and this index as its
    // param_idx, and the handler compares exactly that pair.
    graph_signal::emit(&s->signal_ctx, EVENT_EXPOSED_PARAMETER_REMOVED, &event);
    // 3. an entry that exposed an inner subgraph node's entry stops listening on it
    if (entry.param_idx >= FIRST_EXPOSED_PARAMETER_INDEX) {
        // One subscription goes for each removed entry. When q exposes two entries of the same
        // inner node it is subscribed twice, so the other entry goes on listening.
        if (Subgraph_Sentinel *inner = get_subgraph_sentinel(entry.node))
            graph_signal::unsubscribe(&inner->signal_ctx, exposed_parameter_signal_handler, q);
    }
    // 4. what the subgraph node kept under the exposed index
    q->parameter_favorites.erase(exposed_index);
    (void)remove_parameter_automation(q, exposed_index);
    q->parameter_label_overrides.erase(exposed_index);
}

}  // namespace

// The sentinel lives inside the node's own memory, as its parameter 0. Name and type are both
// checked before the offset is trusted for the cast; a mismatch gives null, which callers take as
// "not a subgraph node".
Subgraph_Sentinel *get_subgraph_sentinel(Node *node) {
    if (!is_subgraph(node)) return nullptr;
    const Parameter_Info *p = own_parameter_info(node, 0);
    if (!p || p->name != SUBGRAPH_SENTINEL_NAME || p->field.type != type_id<Subgraph_Sentinel>()) return nullptr;
    return reinterpret_cast<Subgraph_Sentinel *>(reinterpret_cast<u8 *>(node) + p->offset);
}

Context *subgraph_inner_context(Node *node) {
    Subgraph_Sentinel *s = get_subgraph_sentinel(node);
    return s ? s->inner_graph : nullptr;
}

// The inner context is made on first use, with the registry of the node itself; later calls return
// the same one.
Context *ensure_subgraph_inner_context(Node *node) {
    Subgraph_Sentinel *s = get_subgraph_sentinel(node);
    if (!s) return nullptr;
    if (!s->inner_graph) s->inner_graph = new_context(node->info->registry);
    return s->inner_graph;
}

void free_subgraph(Node *node) {
    Subgraph_Sentinel *s = get_subgraph_sentinel(node);
    if (!s) return;
    // Outer subgraph nodes drop what they exposed of this node's entries, and this node stops
    // listening on the inner nodes, before those go.
    while (!s->exposed_parameters.empty()) remove_entry_at(node, s->exposed_parameters.size() - 1);
    delete_context(s->inner_graph, true);
    // With null here, ensure_subgraph_inner_context would build a new context instead of returning
    // the deleted one.
    s->inner_graph = nullptr;
}

// Follows a chain of exposures down to a plain parameter. If the entry for index names (inner,
// FIRST_EXPOSED_PARAMETER_INDEX + 9) and inner's entry 9 names (n, 2), the result is {n, 2}. An
// index below the exposed range comes back unchanged with its node. On failure out is not written.
Error find_exposed_parameter(Node *node, i64 index, Exposed_Parameter_Target *out) {
    for (i64 depth = 0; index >= FIRST_EXPOSED_PARAMETER_INDEX; depth++) {
        // The cap ends the walk when entries form a cycle.
        if (depth >= MAX_EXPOSURE_DEPTH) return Error::Exposed_Parameter_Not_Found;
        Exposed_Parameter *e = find_entry_by_id(node, exposed_id_of(index));
        if (!e) return Error::Exposed_Parameter_Not_Found;
        node = e->node;
        index = e->param_idx;
    }
    *out = {node, index};
    return Error::None;
}

Exposed_Parameter_Target get_exposed_parameter_by_id(Node *node, i64 index) {
    Exposed_Parameter_Target t;
    if (find_exposed_parameter(node, index, &t) != Error::None) {
        // Name the id at which the chain broke off.
        for (i64 depth = 0; depth < MAX_EXPOSURE_DEPTH; depth++) {
            // No range check is needed in this second walk: the first one failed, so each index
            // met up to the break is an exposed one.
            Exposed_Parameter *e = find_entry_by_id(node, exposed_id_of(index));
            if (!e) break;
            node = e->node;
            index = e->param_idx;
        }
        stop_unknown_id(exposed_id_of(index));
    }
    return t;
}

Exposed_Parameter_Label get_exposed_parameter_label(const Exposed_Parameter &entry) {
    const Exposed_Parameter *e = &entry;
    for (i64 depth = 0; e->param_idx >= FIRST_EXPOSED_PARAMETER_INDEX; depth++) {
        u16 id = exposed_id_of(e->param_idx);
        // A chain that is too deep is treated like a missing entry and stops the program below.
        const Exposed_Parameter *next = depth < MAX_EXPOSURE_DEPTH ? find_entry_by_id(e->node, id) : nullptr;
        if (!next) stop_unknown_id(id);
        e = next;
    }
    // Only the innermost entry's label counts; labels of the entries passed on the way are
    // ignored.
    if (e->label.empty()) return {};
    return {e->node, e->label, true};
}

u16 add_raw_exposed_parameter(Node *q, Node *node, i64 index, std::string_view label) {
    Subgraph_Sentinel *s = get_subgraph_sentinel(q);
    if (!s) return 0;
    // There are 65535 nonzero 16-bit ids. With all of them taken, the draw below would never find
    // a free one. Returning 0 signals failure, since no entry has that id.
    if (s->exposed_parameters.size() >= 65535) return 0;
    // 1. a fresh id
    u16 id = 0;
    do id = draw_exposed_id();
    while (find_entry_by_id(q, id));
    // 2.
    s->exposed_parameters.push_back({id, node, index, std::string(label)});
    // 2. hear when the inner entry goes
    if (index >= FIRST_EXPOSED_PARAMETER_INDEX) {
        // This condition must stay matched with the one in remove_entry_at: an unsubscribe without
        // its subscribe stops the program.
        if (Subgraph_Sentinel *inner = get_subgraph_sentinel(node))
            graph_signal::subscribe(&inner->signal_ctx, {exposed_parameter_signal_handler, q});
    }
    return id;
}

bool unexpose_parameter_from_subgraph(Node *q, Node *node, i64 index) {
    Subgraph_Sentinel *s = get_subgraph_sentinel(q);
    if (!s) return false;
    for (usize i = 0; i < s->exposed_parameters.size(); i++) {
        const Exposed_Parameter &e = s->exposed_parameters[i];
        if (e.node == node && e.param_idx == index) {
            // The erase invalidates e and shifts the later entries down, so the loop ends here. Of
            // duplicate entries, only the first goes.
            remove_entry_at(q, i);
            return true;
        }
    }
    return false;
}

bool unexpose_parameter_tag_from_subgraph(Node *q, Node *node, std::string_view label) {
    Subgraph_Sentinel *s = get_subgraph_sentinel(q);
    if (!s) return false;
    i64 ref = 0;
    bool is_ref = parse_tag_reference(label, &ref);
    for (usize i = 0; i < s->exposed_parameters.size(); i++) {
        const Exposed_Parameter &e = s->exposed_parameters[i];
        // The range check matters because exposed_id_of wraps modulo 65536, so a plain index could
        // otherwise yield the same id by chance. Comparing as i64 keeps a reference to 65541 from
        // matching id 5.
        bool match = is_ref ? static_cast<i64>(exposed_id_of(e.param_idx)) == ref && e.param_idx >= FIRST_EXPOSED_PARAMETER_INDEX
                            : e.node == node && e.label == label;
        if (match) {
            remove_entry_at(q, i);
            return true;
        }
    }
    return false;
}

// udata is the listening subgraph node, as subscribed in add_raw_exposed_parameter. Removing its
// entry emits from that node in turn, which carries the removal outwards level by level.
void exposed_parameter_signal_handler(graph_signal::Context *ctx, i64 event_id, void *event_data, void *udata) {
    auto *p = static_cast<Node *>(udata);
    if (event_id == EVENT_EXPOSED_PARAMETER_REMOVED) {
        const auto *event = static_cast<const Exposed_Parameter_Event *>(event_data);
        Subgraph_Sentinel *s = get_subgraph_sentinel(p);
        if (!s || !event) return;
        for (usize i = s->exposed_parameters.size(); i-- > 0;) {
            const Exposed_Parameter &e = s->exposed_parameters[i];
            if (e.node == event->node && e.param_idx == event->param_idx) {
                (void)unexpose_parameter_from_subgraph(p, event->node, event->param_idx);
                // One entry per call is enough: a duplicate entry has its own subscription, so
                // emit calls the handler again for it.
                return;
            }
        }
    } else if (event_id == EVENT_SUBGRAPH_SUBSCRIPTION_END) {
        // Runs while ctx is emitting, which the downward walk in emit allows.
        graph_signal::unsubscribe(ctx, exposed_parameter_signal_handler, udata);
    }
}

bool parse_tag_reference(std::string_view label, i64 *out) {
    if (label.size() < SUBGRAPH_PARAM_TAG_REF_PREFIX.size() || !label.starts_with(SUBGRAPH_PARAM_TAG_REF_PREFIX))
        return false;
    std::string_view rest = label.substr(SUBGRAPH_PARAM_TAG_REF_PREFIX.size());
    i64 v = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    // The whole rest must be a number that fits: an empty rest, "12x" and an overflowing value are
    // all refused, and out stays untouched.
    if (ec != std::errc() || end != rest.data() + rest.size()) return false;
    *out = v;
    return true;
}

// The inverse of parse_tag_reference: id 42 becomes the prefix followed by "42", which parses back
// to 42.
std::string make_tag_reference_label(u16 id) {
    return core::format("%s%d", SUBGRAPH_PARAM_TAG_REF_PREFIX, id);
}

}  // namespace graph
