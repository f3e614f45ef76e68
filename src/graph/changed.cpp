// The parameters of one graph that differ from another, compared on evaluated copies.
#include "graph/graph_internal.h"

#include <cmath>

namespace graph {

namespace {

// Counterparts within this distance in x and in y (graph units) count as the same node.
constexpr f64 COUNTERPART_DISTANCE = 5;

Node *find_counterpart(Node *a, Context *second) {
    // 1. the same node: same id, which must also have the same type
    if (Node *b = find_node_by_id(second, a->id)) return b->info->type == a->info->type ? b : nullptr;
    // 2. a type allowed once: the first node of that type
    const bool single = a->info->max_instances == 1;
    for (Node *b : second->nodes) {
        if (b->info->type != a->info->type) continue;
        if (single) return b;
        // 3. otherwise the first node of that type near A's place
        if (std::fabs(b->pos[0] - a->pos[0]) <= COUNTERPART_DISTANCE &&
            std::fabs(b->pos[1] - a->pos[1]) <= COUNTERPART_DISTANCE)
            return b;
    }
    return nullptr;
}

bool values_differ(Node *a, Node *b, i64 index) {
    Param_Ref pa, pb;
    if (resolve_parameter(a, index, &pa) != Error::None || resolve_parameter(b, index, &pb) != Error::None)
        return false;
    if (pa.type != pb.type) return true;
    if (pa.storage == Storage_Kind::String) {
        const auto *sa = reinterpret_cast<const std::string *>(pa.field);
        const auto *sb = reinterpret_cast<const std::string *>(pb.field);
        return sa->size() != sb->size() || std::memcmp(sa->data(), sb->data(), sa->size()) != 0;
    }
    return std::memcmp(pa.field, pb.field, pa.type->size) != 0;
}

// The comparison itself, on graphs that are already evaluated; reads both graphs only.
void list_changed_parameters(Context *first, Context *second, std::vector<Parameter_Ref> *out) {
    std::vector<std::string> entries;
    for (Node *a : first->nodes) {
        Node *b = find_counterpart(a, second);
        if (!b) {
            // Everything the user moved away from its default.
            for (i64 i = 0; i < a->info->parameter_count; i++)
                if (get_parameter_override(a, i) == Parameter_Override_Kind::None && !is_parameter_default(a, i))
                    out->push_back({a, i});
            continue;
        }
        // What the layout shows, tab by tab, as the user sees it.
        for (const std::string &tab : get_node_tabs(a, true)) {
            entries.clear();
            if (a->vtable->get_parameters) a->vtable->get_parameters(a, tab, &entries);
            for (const std::string &entry : entries) {
                auto it = a->info->parameter_name_map.find(entry);  // tagged entries name no parameter
                if (it == a->info->parameter_name_map.end()) continue;
                const i64 index = it->second;
                if (get_parameter_override(a, index) != Parameter_Override_Kind::None) continue;
                if (values_differ(a, b, index)) out->push_back({a, index});
            }
        }
    }
}

// Deletes the copies a query made, whatever happens to it.
struct Copies {
    Context *first = nullptr;
    Context *second = nullptr;
    ~Copies() {
        if (first) delete_context(first, true);
        if (second) delete_context(second, true);
    }
};

// Whether the copy holds the original's nodes, in the same order with the same types and ids;
// `nodes` receives the pairs (original, copy).
bool copy_mirrors(Context *original, Context *copy, std::vector<std::pair<Node *, Node *>> *nodes) {
    std::vector<Node *> from, to;
    collect_all_nodes(original, &from);
    collect_all_nodes(copy, &to);
    if (from.size() != to.size()) return false;
    for (usize i = 0; i < from.size(); i++) {
        if (to[i]->info->type != from[i]->info->type || to[i]->id != from[i]->id) return false;
        if (nodes) nodes->emplace_back(from[i], to[i]);
    }
    return true;
}

Context *make_copy(Context *source, const Context_Copier &copy) {
    Context *result = copy(source);
    CORE_ASSERT(result != source, "a context copier must return a new context, not its source");
    return result;
}

}  // namespace

Error get_all_changed_parameters(Context *first, Context *second, const Context_Copier &copy,
                                 std::vector<Parameter_Ref> *out) {
    CORE_ASSERT(copy, "get_all_changed_parameters needs a context copier");
    out->clear();
    // 1. throwaway copies, checked before anything runs on them
    Copies copies;
    copies.first = make_copy(first, copy);
    if (!copies.first) return Error::Copy_Failed;
    copies.second = make_copy(second, copy);
    if (!copies.second) return Error::Copy_Failed;
    std::vector<std::pair<Node *, Node *>> pairs;
    if (!copy_mirrors(first, copies.first, &pairs) || !copy_mirrors(second, copies.second, nullptr))
        return Error::Copy_Failed;
    // 2. both copies as they are at time 0, hand edits dropped
    evaluate_graph_at_time(copies.first, 0, false);
    evaluate_graph_at_time(copies.second, 0, false);
    // 3. compare the copies
    std::vector<Parameter_Ref> found;
    list_changed_parameters(copies.first, copies.second, &found);
    // 4. name the first graph's own nodes; a node that the evaluation added to the copy has
    // no original and is left out.
    std::unordered_map<Node *, Node *> original_of;
    original_of.reserve(pairs.size());
    for (const auto &[original, copied] : pairs) original_of.emplace(copied, original);
    out->reserve(found.size());
    for (const Parameter_Ref &r : found)
        if (auto it = original_of.find(r.node); it != original_of.end()) out->push_back({it->second, r.param_idx});
    return Error::None;
}

Error favorite_all_changed_parameters(Context *first, Context *second, const Context_Copier &copy) {
    std::vector<Parameter_Ref> changed;
    if (Error e = get_all_changed_parameters(first, second, copy, &changed); e != Error::None) return e;
    for (const Parameter_Ref &r : changed) r.node->parameter_favorites[r.param_idx] = true;
    return Error::None;
}

}  // namespace graph
