// What only the graph package's own files share.
#pragma once

#include "graph/graph.h"

namespace graph {

// One parameter after resolution: the node that holds the value, its own index, the
// descriptor and the field's address.
struct Param_Ref {
    Node *node = nullptr;
    i64 index = 0;
    const Parameter_Info *info = nullptr;
    u8 *field = nullptr;
    Type_Id type = nullptr;  // the value type
    Storage_Kind storage = Storage_Kind::Other;
};

// The descriptor of one of the node's own parameters (0 <= index < parameter_count), or null.
const Parameter_Info *own_parameter_info(Node *node, i64 index);
// Resolves (node, index) to the node and index that hold the value.
[[nodiscard]] Error resolve_parameter(Node *node, i64 index, Param_Ref *out);

// Enumerator value at a position and position of a value (-1: none) of an enumeration type.
i64 enum_value_at_position(Type_Id e, i64 position);
i64 enum_position_of_value(Type_Id e, i64 value);

// The inner context of a subgraph node, or null.
Context *subgraph_inner_context(Node *node);
// Removes a subgraph node's entries (outer exposures of them cascade away) and deletes its
// inner context with its contents; nothing for other nodes. Node deletion calls it.
void free_subgraph(Node *node);

// Removes `other` from `pin`'s links by moving the last link into its place; false when
// `pin` does not hold it.
bool remove_link_entry(Pin *pin, Pin *other);

// Takes the entries named in `listed` out of `list` in one pass, the others keeping their order,
// and returns them in the order listed, each once; a listed entry that `list` does not hold (or
// that is listed again) is counted in `*missing` instead. Removing many entries one by one would
// shift the rest of the list for each.
template <class T>
std::vector<T *> take_listed(std::vector<T *> *list, std::span<T *const> listed, usize *missing) {
    std::unordered_set<T *> held(list->begin(), list->end());
    std::vector<T *> taken;
    *missing = 0;
    for (T *entry : listed) {
        if (held.erase(entry)) taken.push_back(entry);
        else ++*missing;
    }
    const std::unordered_set<T *> gone(taken.begin(), taken.end());
    std::erase_if(*list, [&gone](T *entry) { return gone.contains(entry); });
    return taken;
}

// Simple upper case of a code point (Unicode), per platform.
char32_t simple_upper_case(char32_t c);

// Number of components of a storage kind that component numbers may address (bool arrays:
// their length; enumerations: any of 4, the number is ignored).
usize addressable_components(Storage_Kind kind);

}  // namespace graph
