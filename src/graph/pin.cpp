// Pins, links, passthrough resolution and link validation.
#include "graph/graph_internal.h"

#include "core/leave_point.h"

#include <algorithm>
#include <unordered_set>

namespace graph {

// The texts and type list that a descriptor made at run time owns.
struct Pin_Info_Storage {
    Type_Id type = nullptr;  // the concrete descriptor type that was allocated
    std::string label;
    std::string description;
    std::vector<Type_Id> compatible_types;
};

namespace {

// Room for one more in a pin list, made before the pin is: a pin is never made that its list
// cannot hold. The list grows by doubling, as push_back grows it.
template <class T>
void make_room_for_one(std::vector<T *> *pins) {
    if (pins->size() == pins->capacity()) pins->reserve(std::max<usize>(4, pins->capacity() * 2));
}

}  // namespace

Input_Pin *add_input_pin(Node *node, Pin_Info_Base *info) {
    make_room_for_one(&node->inputs);
    auto *pin = new Input_Pin();
    pin->parent = node;
    pin->info = info;
    node->inputs.push_back(pin);
    return pin;
}

Output_Pin *add_output_pin(Node *node, Pin_Info_Base *info) {
    make_room_for_one(&node->outputs);
    auto *pin = new Output_Pin();
    pin->parent = node;
    pin->info = info;
    node->outputs.push_back(pin);
    return pin;
}

Pin_Info_Base *new_pin_info(Registry *registry, std::string_view label, std::string_view description,
                            std::span<const Type_Id> compatible_types, bool singleton) {
    Type_Id type = registry->pin_info_type ? registry->pin_info_type : type_id<Pin_Info_Base>();
    auto *info = static_cast<Pin_Info_Base *>(alloc_from_typeid(type));
    if (!info) {
        type = type_id<Pin_Info_Base>();
        info = new Pin_Info_Base();
    }
    auto *owned = new Pin_Info_Storage();
    owned->type = type;
    owned->label = label;
    owned->description = description;
    owned->compatible_types.assign(compatible_types.begin(), compatible_types.end());
    info->owned = owned;
    info->label = owned->label;
    info->description = owned->description;
    info->compatible_types = owned->compatible_types;
    info->singleton = singleton;
    info->unique = true;
    info->transient = false;
    return info;
}

void delete_pin_info(Pin_Info_Base *info) {
    if (!info) return;
    Pin_Info_Storage *owned = info->owned;
    Type_Id type = owned ? owned->type : type_id<Pin_Info_Base>();
    delete owned;
    type->destroy(info);
}

namespace {

constexpr usize NO_POSITION = ~usize{0};
// A list that grows this long gets its index; a shorter one is walked, which costs less than
// keeping an index. The index goes when the list is empty again.
constexpr usize INDEXED_LINKS = 16;

bool has_link_index(const Pin *pin) { return pin->link_index != nullptr; }

// A caller that changed `links` itself has left the index behind: stop rather than unlink the
// wrong entry.
void check_link_index(const Pin *pin) {
    CORE_ASSERT(!has_link_index(pin) || pin->link_index->positions.size() == pin->links.size(),
                "a pin's links were changed outside the link procedures");
}

void build_link_index(Pin *pin) {
    pin->link_index = std::make_unique<Link_Index>();
    Link_Index &index = *pin->link_index;
    for (usize k = 0; k < pin->links.size(); k++) {
        index.positions.emplace(pin->links[k], k);
        if (pin->links[k]->passthrough) index.with_passthrough.insert(pin->links[k]);
    }
}

// The position of the first of `other`'s entries in `pin`'s links, or NO_POSITION.
usize first_link_position(const Pin *pin, const Pin *other) {
    if (!has_link_index(pin)) {
        auto it = std::find(pin->links.begin(), pin->links.end(), other);
        return it == pin->links.end() ? NO_POSITION : static_cast<usize>(it - pin->links.begin());
    }
    auto [begin, end] = pin->link_index->positions.equal_range(const_cast<Pin *>(other));
    usize first = NO_POSITION;
    for (auto it = begin; it != end; ++it) first = std::min(first, it->second);
    return first;
}

// Appends `other` to `pin`'s links.
void add_link_entry(Pin *pin, Pin *other) {
    check_link_index(pin);
    pin->links.push_back(other);
    if (has_link_index(pin)) {
        Link_Index &index = *pin->link_index;
        index.positions.emplace(other, pin->links.size() - 1);
        if (other->passthrough) index.with_passthrough.insert(other);
    } else if (pin->links.size() >= INDEXED_LINKS) {
        build_link_index(pin);
    }
}

}  // namespace

bool remove_link_entry(Pin *pin, Pin *other) {
    check_link_index(pin);
    // 1. the first entry of `other`
    const usize hole = first_link_position(pin, other);
    if (hole == NO_POSITION) return false;
    const usize last = pin->links.size() - 1;
    Pin *moved = pin->links[last];
    // 2. the last entry moves into its place
    if (has_link_index(pin)) {
        Link_Index &index = *pin->link_index;
        CORE_ASSERT(pin->links[hole] == other, "a pin's links were changed outside the link procedures");
        auto [begin, end] = index.positions.equal_range(other);
        for (auto it = begin; it != end; ++it)
            if (it->second == hole) {
                index.positions.erase(it);
                break;
            }
        if (hole != last) {
            auto [m_begin, m_end] = index.positions.equal_range(moved);
            for (auto it = m_begin; it != m_end; ++it)
                if (it->second == last) {
                    it->second = hole;
                    break;
                }
        }
        if (!index.positions.contains(other)) index.with_passthrough.erase(other);
    }
    pin->links[hole] = moved;
    pin->links.pop_back();
    if (pin->links.empty()) pin->link_index.reset();
    return true;
}

void delete_pin(Any_Pin_Ptr any) {
    Pin *pin = any.pin;
    if (!pin) return;
    // 1. unlink, last link first
    unlink_pin(any);
    // 2. a descriptor that belongs to this pin
    if (pin->info && pin->info->unique) delete_pin_info(pin->info);
    // 3. the pin
    if (any.tag == Any_Pin_Ptr::Tag::Input) delete static_cast<Input_Pin *>(pin);
    else delete static_cast<Output_Pin *>(pin);
}

bool remove_pin(Node *node, Any_Pin_Ptr pin) {
    if (!pin.pin) return false;
    bool found = false;
    if (Input_Pin *in = pin.input()) {
        auto it = std::find(node->inputs.begin(), node->inputs.end(), in);
        if (it != node->inputs.end()) {
            node->inputs.erase(it);
            found = true;
            // A parameter driven by this pin no longer has it.
            std::erase_if(node->parameter_pins, [in](const auto &e) { return e.second == in; });
        }
    } else if (Output_Pin *out = pin.output()) {
        auto it = std::find(node->outputs.begin(), node->outputs.end(), out);
        if (it != node->outputs.end()) {
            node->outputs.erase(it);
            found = true;
        }
    }
    if (found) delete_pin(pin);
    return found;
}

void unlink_pin(Any_Pin_Ptr any) {
    Pin *pin = any.pin;
    if (!pin) return;
    while (!pin->links.empty()) {
        Pin *other = pin->links.back();
        remove_link_entry(other, pin);
        // Its own last entry is always found, or the loop would never end.
        const bool removed = remove_link_entry(pin, other);
        CORE_ASSERT(removed, "a pin's links were changed outside the link procedures");
    }
}

// The passthrough walks below carry the passthrough pins on their current path: a loop of
// passthroughs (only a damaged file can make one) ends there instead of recursing without end.
// On well-formed graphs they give what a plain depth-first walk gives.
namespace {

using Pin_Path = std::vector<const Pin *>;

bool enter(Pin_Path *path, const Pin *pin) {
    if (std::find(path->begin(), path->end(), pin) != path->end()) return false;
    path->push_back(pin);
    return true;
}

Pin *resolve_walk(Pin *pin, bool keep_self, Pin_Path *path) {
    if (!pin) return nullptr;
    if (!pin->passthrough) return pin;
    if (!enter(path, pin)) return nullptr;
    Pin *found = nullptr;
    for (Pin *linked : pin->passthrough->links)
        if ((found = resolve_walk(linked, false, path))) break;
    path->pop_back();
    return found ? found : keep_self ? pin : nullptr;
}

void collect_walk(std::vector<Pin *> *list, Pin *pin, Pin_Path *path) {
    if (!pin->passthrough) {
        list->push_back(pin);
        return;
    }
    if (!enter(path, pin)) return;
    for (Pin *linked : pin->passthrough->links) collect_walk(list, linked, path);
    path->pop_back();
}

bool singleton_walk(const Pin *pin, Pin_Path *path) {
    if (!pin->passthrough) return pin->info && pin->info->singleton;
    if (!enter(path, pin)) return false;
    bool found = false;
    for (const Pin *linked : pin->passthrough->links)
        if ((found = singleton_walk(linked, path))) break;
    path->pop_back();
    return found;
}

}  // namespace

Pin *resolve_passthrough_pin(Pin *pin, bool keep_self) {
    if (!pin || !pin->passthrough) return pin;
    Pin_Path path;
    return resolve_walk(pin, keep_self, &path);
}

void collect_resolved_pins(std::vector<Pin *> *list, Pin *pin) {
    if (!pin->passthrough) {
        list->push_back(pin);
        return;
    }
    Pin_Path path;
    collect_walk(list, pin, &path);
}

bool is_pin_singleton(const Pin *pin) {
    if (!pin->passthrough) return pin->info && pin->info->singleton;
    Pin_Path path;
    return singleton_walk(pin, &path);
}

void set_pin_passthrough(Pin *pin, Pin *passthrough) {
    pin->passthrough = passthrough;
    // The pins whose lists hold this pin (the same as those it holds) learn whether its
    // effective pin can now differ from itself.
    for (Pin *holder : pin->links) {
        if (!has_link_index(holder)) continue;
        if (passthrough) holder->link_index->with_passthrough.insert(pin);
        else holder->link_index->with_passthrough.erase(pin);
    }
}

void link_pin(Output_Pin *output, Input_Pin *input) {
    // 1.
    if (!output || !input) return;
    // 1, 2. singletons keep one link
    if (is_pin_singleton(output)) unlink_pin(Any_Pin_Ptr(output));
    if (is_pin_singleton(input)) unlink_pin(Any_Pin_Ptr(input));
    // 4.
    Pin *o = resolve_passthrough_pin(output, true);
    Pin *i = resolve_passthrough_pin(input, true);
    // 3. never two links between the same effective pins: the first of i's links that resolves
    // to o is replaced. A linked pin without a passthrough resolves to itself, so in a long list
    // only o's own entries and the links through passthroughs can: the index finds them.
    usize first = NO_POSITION;
    if (!has_link_index(i)) {
        for (usize k = 0; k < i->links.size() && first == NO_POSITION; k++)
            if (resolve_passthrough_pin(i->links[k], true) == o) first = k;
    } else {
        first = first_link_position(i, o);
        for (Pin *linked : i->link_index->with_passthrough)
            if (linked != o && resolve_passthrough_pin(linked, true) == o)
                first = std::min(first, first_link_position(i, linked));
    }
    if (first != NO_POSITION) {
        Pin *linked = i->links[first];
        remove_link_entry(linked, i);
        remove_link_entry(i, linked);
    }
    // 4. the link joins the two pins given
    add_link_entry(output, input);
    add_link_entry(input, output);
}

// --- compatible types ---

namespace {

bool type_listed(std::span<const Type_Id> list, Type_Id type) {
    return list.empty() || std::find(list.begin(), list.end(), type) != list.end();
}

}  // namespace

std::vector<Type_Id> get_pins_compatible_types(Registry *registry, Any_Pin_Ptr pin) {
    std::vector<Type_Id> out;
    if (!pin.pin || !pin.pin->parent) return out;
    bool from_input = pin.tag == Any_Pin_Ptr::Tag::Input;
    Node_Info_Base *own_info = pin.pin->parent->info;
    Pin_Info_Base *own_desc = pin.pin->info;
    Node_Pin_Info_Base_Getter getter = from_input ? registry->get_output_pin_info_bases : registry->get_input_pin_info_bases;
    if (!getter || !own_desc) return out;

    for (auto &[type, traits] : registry->node_traits) {
        for (Pin_Info_Base *cand : getter(traits.info)) {
            // Output side and input side of the would-be link.
            Node_Info_Base *out_info = from_input ? traits.info : own_info;
            Node_Info_Base *in_info = from_input ? own_info : traits.info;
            Pin_Info_Base *out_desc = from_input ? cand : own_desc;
            Pin_Info_Base *in_desc = from_input ? own_desc : cand;
            if (!type_listed(in_desc->compatible_types, out_info->type)) continue;
            if (!type_listed(out_desc->compatible_types, in_info->type)) continue;
            if (registry->check_pin_compatibility) {
                // Pins without links on nodes that carry only their type information.
                Node out_node, in_node;
                out_node.info = out_info;
                in_node.info = in_info;
                Output_Pin o;
                o.info = out_desc;
                o.parent = &out_node;
                Input_Pin i;
                i.info = in_desc;
                i.parent = &in_node;
                if (!registry->check_pin_compatibility(&o, &i).can_link) continue;
            }
            out.push_back(type);
            break;
        }
    }
    std::sort(out.begin(), out.end(), [registry](Type_Id a, Type_Id b) {
        return registry->node_traits.at(a).info->label < registry->node_traits.at(b).info->label;
    });
    return out;
}

// --- walks ---

namespace {

bool node_enabled(const Node *n) { return !n->disabled && n->on; }

void connected_walk(Node *node, i64 direction, std::vector<Node *> *list, bool include_all,
                    std::unordered_set<Node *> *seen) {
    if (!include_all && !node_enabled(node)) return;
    if (!seen->insert(node).second) return;
    core::offer_leave_point(list->size());
    list->push_back(node);
    auto visit = [&](Pin *pin) {
        std::vector<Pin *> resolved;
        for (Pin *linked : pin->links) collect_resolved_pins(&resolved, linked);
        for (Pin *p : resolved) connected_walk(p->parent, direction, list, include_all, seen);
    };
    if (direction == DIRECTION_UPSTREAM)
        for (Input_Pin *p : node->inputs) visit(p);
    else if (direction == DIRECTION_DOWNSTREAM)
        for (Output_Pin *p : node->outputs) visit(p);
}

// Whether input pin `x` lies downstream of output pin `s`.
bool pin_reaches(Pin *s, Pin *x, std::unordered_set<Pin *> *seen) {
    if (!seen->insert(s).second) return false;
    for (Pin *l : s->links) {
        if (l == x) return true;
        for (Output_Pin *o : l->parent->outputs)
            if (pin_reaches(o, x, seen)) return true;
    }
    return false;
}

// Whether node `x` is `n` or lies downstream of it.
bool node_reaches(Node *n, Node *x, std::unordered_set<Node *> *seen) {
    if (n == x) return true;
    if (!seen->insert(n).second) return false;
    for (Output_Pin *o : n->outputs)
        for (Pin *l : o->links)
            if (node_reaches(l->parent, x, seen)) return true;
    return false;
}

Link_Check refuse(std::string_view message) { return Link_Check{false, std::string(message)}; }

}  // namespace

void get_all_connected_graph_nodes_no_duplicate(Node *node, i64 direction, std::vector<Node *> *list,
                                                bool include_all) {
    std::unordered_set<Node *> seen(list->begin(), list->end());
    connected_walk(node, direction, list, include_all, &seen);
}

Link_Check validate_link(Output_Pin *output, Input_Pin *input, bool lenient) {
    if (!output || !input || !output->parent || !input->parent) return refuse("Missing pin");
    if (first_link_position(output, input) != NO_POSITION) return refuse("Connection already exists");
    Pin *o = resolve_passthrough_pin(output, true);
    Pin *i = resolve_passthrough_pin(input, true);
    if (!lenient) {
        std::unordered_set<Pin *> seen;
        if (pin_reaches(o, input, &seen)) return refuse("Effective connection already exists");
    }
    if (o->parent == i->parent) return refuse("Pins share the same parent");
    if (!lenient) {
        if (is_pin_singleton(i) && !i->links.empty()) return refuse("Input can only have one connection");
        if (is_pin_singleton(o) && !o->links.empty()) return refuse("Output can only have one connection");
    }
    if (i->info && !type_listed(i->info->compatible_types, o->parent->info->type))
        return refuse("Node is not compatible with input pin");
    if (o->info && !type_listed(o->info->compatible_types, i->parent->info->type))
        return refuse("Output pin is not compatible with node");
    if (is_pin_singleton(input) && !(lenient && input->info && input->info->singleton)) {
        std::vector<Pin *> resolved;
        for (Pin *l : input->links) collect_resolved_pins(&resolved, l);
        if (!resolved.empty()) return refuse("Destination input can only have one connection");
    }
    if (output->passthrough) {
        std::vector<Pin *> resolved;
        collect_resolved_pins(&resolved, output);
        if (resolved.size() > 1) return refuse("Destination input can only have one effective connection");
    }
    if (input->passthrough) {
        std::vector<Pin *> targets;
        collect_resolved_pins(&targets, input);
        for (Pin *t : targets) {
            if (t == input) continue;
            Link_Check c = validate_link(output, static_cast<Input_Pin *>(t), lenient);
            if (!c.ok) return c;
        }
    }
    {
        std::unordered_set<Node *> seen;
        if (node_reaches(input->parent, output->parent, &seen)) return refuse("Connection would result in a cycle");
    }
    Registry *registry = o->parent->info ? o->parent->info->registry : nullptr;
    if (registry && registry->check_pin_compatibility) {
        Pin_Compatibility c =
            registry->check_pin_compatibility(static_cast<Output_Pin *>(o), static_cast<Input_Pin *>(i));
        if (!c.can_link) return refuse(c.reason);
    }
    return Link_Check{};
}

Link_Check link_pins_checked(Output_Pin *output, Input_Pin *input, bool lenient) {
    Link_Check c = validate_link(output, input, lenient);
    if (c.ok) link_pin(output, input);
    return c;
}

}  // namespace graph
