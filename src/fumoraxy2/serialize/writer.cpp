// The two-pass writer: counting, one allocation, then writing the same calls into the image.
#include "fumoraxy2/serialize/serialize_internal.h"

#include "core/format.h"
#include "core/log.h"
#include "kio/kio.h"
#include "kse/kse.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <new>

namespace serialize {

namespace {

// Asked as each node's write begins: the writer's stop check at the first node and then once
// every READ_STOP_RECORDS. True, for good, once it said yes.
bool writer_stop_due(Writer *w) {
    if (!w->stopped && (w->stop || w->give_up_at_ns) && w->stop_records++ % READ_STOP_RECORDS == 0 &&
        write_given_up(w->stop, w->give_up_at_ns))
        w->stopped = true;
    return w->stopped;
}

constexpr usize STRING_CACHE_CAPACITY = 4096;
constexpr usize NODE_MAP_CAPACITY = 1024;
constexpr u32 METADATA_ALIGN = 8;
constexpr u32 BOUNDS_ALIGN = 8;
constexpr u32 INDEX_LIST_ALIGN = 4;
constexpr u32 EXTENSION_ALIGN = 4;

bool counting(const Writer *w) { return w->state == Writer_State::Preparing; }

// Room in `table` for `count` entries and half as many again (a continuation adds its strings to a
// table resumed at its image's count), the room it has (`*room`) at least doubled. The hash tables
// promise nothing for an allocation that throws: a table whose growth is refused is left half
// changed, and even destroying it crashes. So the room is made in a new, empty table first, and
// the entries move over only once it has it: a refusal (std::bad_alloc) leaves `table` as it was.
// The new table is destroyed by hand: one whose only allocation was refused owns nothing, and its
// destructor would read storage it never had.
template <class Table>
void make_room(Table *table, usize *room, usize count) {
    if (count <= *room) return;
    count = std::max(count + count / 2, 2 * *room);
    union Fresh {
        Table t;
        Fresh() : t() {}
        ~Fresh() {}
    } fresh;
    fresh.t.reserve(count);
    // One pass: an extraction leaves the other entries' iterators valid, and the new table,
    // which has the room, allocates for none of them. (Extracting begin() again and again would
    // scan the emptied slots each time, a cost that grows as the square of the entries.)
    for (auto it = table->begin(); it != table->end();) {
        const auto at = it++;
        fresh.t.insert(table->extract(at));
    }
    table->swap(fresh.t);
    fresh.t.~Table();
    *room = count;
}

template <class Table>
void clear_table(Table *table, usize *room) {
    table->clear();
    *room = 0;
}

i64 align_up(i64 v, i64 a) { return (v + a - 1) / a * a; }

template <class T>
void put_value(Writer *w, i64 offset, const T &value) {
    put_image_bytes(w, static_cast<u32>(offset), {reinterpret_cast<const u8 *>(&value), sizeof(T)});
}

// Takes the next record of a section: its index, 0 while counting.
u32 take_record(Writer *w, Counter *c) {
    if (counting(w)) {
        c->count++;
        return 0;
    }
    return static_cast<u32>(c->cursor++);
}

// Writes a record taken with take_record. A record past what was counted is not written
// (it would land in the next section); writer_finish_image reports the disagreement.
template <class T>
void put_record(Writer *w, const Counter &c, u32 index, const T &record) {
    if (counting(w) || index >= c.count) return;
    put_value(w, c.offset + i64(index) * i64(sizeof(T)), record);
}

template <class T>
void copy_to_payload(Parameter_Value *out, const T &v) {
    static_assert(sizeof(T) <= sizeof(out->payload));
    std::memcpy(out->payload, &v, sizeof(T));
}

Parameter_Value stored_from_entry(Writer *w, const graph::Metadata_Entry_Value &value) {
    Parameter_Value out;
    out.tag = graph::metadata_tag(value);
    std::visit(
        [&](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
            } else if constexpr (std::is_same_v<T, std::string_view>) {
                copy_to_payload(&out, write_string(w, v));
            } else if constexpr (std::is_same_v<T, std::span<const u8>>) {
                copy_to_payload(&out, write_bytes(w, v));
            } else {
                copy_to_payload(&out, v);
            }
        },
        value);
    return out;
}

i64 pack_key_array(Array<Key> a) { return i64(u64(a.offset) | (u64(a.length) << 32)); }

curve::Key_Array read_keys_entry(graph::Metadata_Handler *handler, const graph::Metadata_Entry_Value &value) {
    return convert_key(handler, value);
}

graph::Metadata_Entry_Value write_keys_entry(graph::Metadata_Handler *handler, const curve::Key_Array &keys) {
    auto *hc = static_cast<Handler_Context *>(handler->user_data);
    if (!hc || !hc->writer) return {};
    return pack_key_array(write_keys(hc->writer, keys));
}

// The number of components a randomisation or modulation document stores for a parameter.
usize stored_range_count(const graph::Parameter_Info *info) {
    graph::Type_Id t = graph::get_parameter_value_type(info);
    if (t == graph::type_id<f64[4]>()) return 4;
    if (t == graph::type_id<f64[3]>()) return 3;
    if (t == graph::type_id<f64[2]>()) return 2;
    return 1;
}

void write_kse_tag(kse::Writer *k, kse::Value_Tag tag) {
    const u8 byte = static_cast<u8>(tag);
    (void)kse::write_raw_bytes(k, {&byte, 1});
}

// The document of per-parameter ranges: an Array of {"name", "ranges": Array of [2]f64}.
std::vector<u8> ranges_document(graph::Node *node, const std::unordered_map<i64, graph::Component_Ranges> &map) {
    kse::Writer k = kse::make_writer();
    write_kse_tag(&k, kse::Value_Tag::Array);
    for (i64 i = 0; i < node->info->parameter_count; i++) {
        auto it = map.find(i);
        if (it == map.end()) continue;
        const graph::Parameter_Info *info = graph::get_parameter_info(node, i);
        if (!info) continue;
        write_kse_tag(&k, kse::Value_Tag::Object);
        kse::write_tag_and_string(&k, "name");
        kse::write_tag_and_string(&k, info->name);
        kse::write_tag_and_string(&k, "ranges");
        write_kse_tag(&k, kse::Value_Tag::Array);
        const usize n = stored_range_count(info);
        for (usize c = 0; c < n; c++) kse::write(&k, kse::Value(kse::Float2{it->second[c][0], it->second[c][1]}));
        write_kse_tag(&k, kse::Value_Tag::End);
        write_kse_tag(&k, kse::Value_Tag::End);
    }
    write_kse_tag(&k, kse::Value_Tag::End);
    std::vector<u8> out = std::move(k.data);
    kse::destroy_writer(&k);
    return out;
}

// Is the pin driven by a link that reaches a real source?
bool pin_connected(graph::Input_Pin *pin) {
    for (graph::Pin *linked : pin->links)
        if (graph::resolve_passthrough_pin(linked, false)) return true;
    return false;
}

std::string_view pin_label(const graph::Pin *pin) { return pin->info ? pin->info->label : std::string_view{}; }

template <class M>
std::vector<i64> sorted_keys(const M &map) {
    std::vector<i64> keys;
    keys.reserve(map.size());
    for (const auto &e : map) keys.push_back(e.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

void write_automation(Writer *w, u32 parameter_record, const graph::Automation &automation) {
    // metadata, then the lanes' keys, then the record
    std::array<bool, 4> visible;
    std::array<i64, 4> loop_modes;
    for (usize l = 0; l < 4; l++) {
        visible[l] = automation.lanes[l].visible;
        loop_modes[l] = static_cast<i64>(automation.lanes[l].loop_mode);
    }
    const graph::Metadata_Entry entries[] = {
        {"disabled", automation.disabled},
        {"visible_lanes", visible},
        {"lane_loop_modes", loop_modes},
    };
    Automation record;
    record.metadata = write_metadata(w, entries);
    for (usize l = 0; l < 4; l++) record.lanes[l].keys = write_keys(w, automation.lanes[l].keys);
    record.parameter = parameter_record;
    const u32 index_of_record = take_record(w, &w->automations);
    put_record(w, w->automations, index_of_record, record);
}

// The stored value of an automated parameter: its value at time 0. The live value is put
// back exactly afterwards.
Parameter_Value automated_value(Writer *w, graph::Node *node, i64 index, const graph::Automation &automation) {
    graph::Parameter_Value saved;
    if (graph::get_parameter_value(node, index, &saved) != graph::Error::None) return write_parameter(w, node, index);
    graph::apply_automation(node, index, automation, 0);
    Parameter_Value value = write_parameter(w, node, index);
    (void)graph::set_parameter_value(node, index, saved);
    return value;
}

void write_one_node(Writer *w, graph::Registry *registry, graph::Node *node, std::array<f64, 2> origin) {
    const i64 n = node->info ? node->info->parameter_count : 0;
    const i64 first_parameter = w->parameters.cursor;

    // 1. the node's parameter records and its favourites among them
    std::vector<Parameter_Index> parameter_list(static_cast<usize>(n));
    std::vector<Parameter_Index> favorite_list;
    for (i64 i = 0; i < n; i++) {
        parameter_list[static_cast<usize>(i)] = static_cast<Parameter_Index>(first_parameter + i);
        if (node->parameter_favorites.contains(i)) favorite_list.push_back(static_cast<Parameter_Index>(first_parameter + i));
    }

    Node record;
    record.id = node->id;

    // 2. bounds overrides, by ascending parameter (only the node's own parameters have records)
    std::vector<Bounds_Override> bounds;
    for (i64 i : sorted_keys(node->parameter_bounds_overrides)) {
        if (i < 0 || i >= n) continue;
        const graph::Bounds &b = node->parameter_bounds_overrides.at(i);
        Bounds_Override bo;
        bo.parameter = static_cast<Parameter_Index>(first_parameter + i);
        bo.bounds[0] = b[0];
        bo.bounds[1] = b[1];
        bounds.push_back(bo);
    }
    if (!bounds.empty()) {
        Array<u8> a = reserve_pool_array(w, static_cast<u32>(bounds.size()), sizeof(Bounds_Override), BOUNDS_ALIGN);
        put_image_bytes(w, a.offset, {reinterpret_cast<const u8 *>(bounds.data()), bounds.size() * sizeof(Bounds_Override)});
        record.bounds_overrides = {a.offset, a.length};
    }

    // 3. the type's registered name
    std::string_view type_name;
    if (registry && node->info) {
        auto it = registry->node_traits.find(node->info->type);
        if (it != registry->node_traits.end()) type_name = it->second.name;
    }
    record.type = write_string(w, type_name);

    // 4. the index lists
    {
        Array<u8> a = reserve_pool_array(w, static_cast<u32>(parameter_list.size()), sizeof(Parameter_Index), INDEX_LIST_ALIGN);
        put_image_bytes(w, a.offset, {reinterpret_cast<const u8 *>(parameter_list.data()), parameter_list.size() * sizeof(Parameter_Index)});
        record.parameters = {a.offset, a.length};
        Array<u8> f = reserve_pool_array(w, static_cast<u32>(favorite_list.size()), sizeof(Parameter_Index), INDEX_LIST_ALIGN);
        put_image_bytes(w, f.offset, {reinterpret_cast<const u8 *>(favorite_list.data()), favorite_list.size() * sizeof(Parameter_Index)});
        record.favorites = {f.offset, f.length};
    }

    // 5. the metadata list; what its entries point at lives until the list is written
    std::deque<std::string> texts;
    std::deque<std::vector<u8>> blobs;
    std::vector<graph::Metadata_Entry> entries;
    entries.reserve(8);
    graph::Curve_Metadata_Storage curve_storage;
    Handler_Context hc{nullptr, w, nullptr};
    graph::Metadata_Handler handler{metadata_vtable(), &entries, &hc};
    graph::write_curvedata_metadata(node, &handler, &curve_storage);
    if (node->info && node->info->vtable.write_metadata) node->info->vtable.write_metadata(node, &handler);
    entries.push_back({"label", std::string_view(node->label)});
    entries.push_back({"comment", std::string_view{}});
    entries.push_back({"pos", std::array<f64, 3>{node->pos[0] - origin[0], node->pos[1] - origin[1], 0}});
    entries.push_back({"disabled", node->disabled});
    entries.push_back({"on", node->on});
    for (i64 i : sorted_keys(node->parameter_label_overrides)) {
        const std::string &key = texts.emplace_back(core::format("plo.%d", i));
        entries.push_back({key, std::string_view(node->parameter_label_overrides.at(i))});
    }
    if (!node->parameter_randomization.empty() && node->info) {
        const std::vector<u8> &doc = blobs.emplace_back(ranges_document(node, node->parameter_randomization));
        entries.push_back({"parameter_randomization", std::span<const u8>(doc)});
    }
    if (!node->parameter_modulation_bounds.empty() && node->info) {
        const std::vector<u8> &doc = blobs.emplace_back(ranges_document(node, node->parameter_modulation_bounds));
        entries.push_back({"parameter_modulation_bounds", std::span<const u8>(doc)});
    }

    // 6, 7. the metadata and the node record
    record.metadata = write_metadata(w, entries);
    const u32 node_index = take_record(w, &w->nodes);
    put_record(w, w->nodes, node_index, record);
    make_room(&w->node_indices, &w->node_indices_room, w->node_indices.size() + 1);
    w->node_indices[node] = node_index;

    // 8. the parameters (most nodes override none of them, and then need no lookups)
    const bool any_override = !node->parameter_pins.empty() || !node->parameter_automation.empty() ||
                              !node->parameter_randomization.empty();
    for (i64 i = 0; i < n; i++) {
        Parameter p;
        p.node = node_index;
        const u32 r = static_cast<u32>(w->parameters.cursor);
        const graph::Parameter_Override_Kind kind =
            any_override ? graph::get_parameter_override(node, i) : graph::Parameter_Override_Kind::None;
        p.override_ = static_cast<u32>(kind);
        switch (kind) {
        case graph::Parameter_Override_Kind::None:
        case graph::Parameter_Override_Kind::Randomization: p.value = write_parameter(w, node, i); break;
        case graph::Parameter_Override_Kind::Automation: {
            const graph::Automation &automation = node->parameter_automation.at(i);
            write_automation(w, r, automation);
            p.value = automated_value(w, node, i, automation);
            break;
        }
        case graph::Parameter_Override_Kind::Pin: {
            // A parameter driven by a connected pin has no value of its own.
            graph::Input_Pin *pin = node->parameter_pins.at(i);
            if (!pin || !pin_connected(pin)) p.value = write_parameter(w, node, i);
            break;
        }
        }
        const graph::Parameter_Info *info = graph::get_parameter_info(node, i);
        p.name = write_string(w, info ? info->name : std::string_view{});
        const u32 index = take_record(w, &w->parameters);
        put_record(w, w->parameters, index, p);
    }
}

// Places the extension record after the pool as it stands and gives the image's whole size;
// false (logged) when the image would not stay below 4 GiB, as its header's sizes require.
bool place_extension(Writer *w, i64 *total) {
    w->extension.offset = align_up(w->pool.offset + w->pool.count, EXTENSION_ALIGN);
    *total = w->extension.offset + i64(sizeof(Extension)) * w->extension.count;
    if (*total > i64(std::numeric_limits<u32>::max())) {
        core::log_error("serialization: the project image would take %d bytes; it must stay below 4 GiB", *total);
        return false;
    }
    return true;
}

}  // namespace

// --- the procedure table of the metadata handlers ---

const graph::Metadata_Vtable *metadata_vtable() {
    static const graph::Metadata_Vtable vtable = {read_keys_entry, write_keys_entry};
    return &vtable;
}

// --- the writer's life ---

void writer_prepare(Writer *w, bool skip_string_cache) {
    w->state = Writer_State::Preparing;
    w->skip_string_cache = skip_string_cache;
    w->stop_records = 0;
    w->stopped = false;
    w->data.clear();
    w->header = File_Header{};
    clear_table(&w->string_cache, &w->string_cache_room);
    make_room(&w->string_cache, &w->string_cache_room, STRING_CACHE_CAPACITY);
    w->string_calls.clear();
    w->strings_written.clear();
    w->next_string_call = 0;
    clear_table(&w->node_indices, &w->node_indices_room);
    make_room(&w->node_indices, &w->node_indices_room, NODE_MAP_CAPACITY);
    for (Counter *c : {&w->nodes, &w->automations, &w->keys, &w->parameters, &w->links, &w->groups,
                       &w->parameter_indices, &w->assets, &w->extension})
        *c = Counter{1, 1, 0};
    w->pool = Counter{POOL_LEADING_ZEROS, POOL_LEADING_ZEROS, 0};
    w->keep_string_cache = false;
    w->kept = false;
    w->pool_end_hash = 0;
    w->base = 0;
    w->earlier = {};
}

bool writer_start_writing(Writer *w) {
    if (w->stopped) return false;
    // 1. the list of string calls is replayed: what the counting pass cached is needed no more,
    // unless a continuation counts more strings after these
    w->strings_written.reserve(w->string_cache.size());
    if (!w->keep_string_cache) clear_table(&w->string_cache, &w->string_cache_room);
    w->next_string_call = 0;
    clear_table(&w->node_indices, &w->node_indices_room);
    // 2.
    w->state = Writer_State::Writing;
    // 2. the layout
    w->nodes.offset = HEADER_SIZE;
    w->automations.offset = w->nodes.offset + NODE_SIZE * w->nodes.count;
    w->keys.offset = w->automations.offset + AUTOMATION_SIZE * w->automations.count;
    w->parameters.offset = w->keys.offset + KEY_SIZE * w->keys.count;
    w->links.offset = w->parameters.offset + PARAMETER_SIZE * w->parameters.count;
    w->groups.offset = w->links.offset + LINK_SIZE * w->links.count;
    w->parameter_indices.offset = w->groups.offset + GROUP_SIZE * w->groups.count;
    w->assets.offset = w->parameter_indices.offset + PARAMETER_INDEX_SIZE * w->parameter_indices.count;
    w->pool.offset = w->assets.offset + ASSET_SIZE * w->assets.count;
    i64 total = 0;
    if (!place_extension(w, &total)) return false;
    // 3. one zero-filled allocation, cleared a piece at a time between questions of the stop check
    try {
        w->data.clear();
        w->data.reserve(static_cast<usize>(total));
        while (w->data.size() < static_cast<usize>(total)) {
            if (write_given_up(w->stop, w->give_up_at_ns)) {
                w->stopped = true;
                return false;
            }
            w->data.resize(w->data.size() + std::min(READ_STOP_PIECE, static_cast<usize>(total) - w->data.size()), 0);
        }
    } catch (const std::bad_alloc &) {
        core::log_error("serialization: no memory for a project image of %d bytes", total);
        w->refused_bytes = total;
        return false;
    }
    w->header = File_Header{};
    w->header.total_size = static_cast<u32>(total);
    return true;
}

bool writer_finish_image(Writer *w) {
    if (w->stopped || w->state != Writer_State::Writing || w->data.empty()) return false;
    // Both passes must have made the same calls, or the image is not what was counted.
    struct Area {
        const char *name;
        const Counter *c;
    };
    const Area areas[] = {{"nodes", &w->nodes},           {"automations", &w->automations},
                          {"keys", &w->keys},             {"parameters", &w->parameters},
                          {"links", &w->links},           {"groups", &w->groups},
                          {"parameter indices", &w->parameter_indices}, {"assets", &w->assets},
                          {"pool", &w->pool}};
    for (const Area &a : areas) {
        if (a.c->cursor != a.c->count) {
            core::log_error("serialization: the writing pass wrote %d %s where the counting pass counted %d",
                            a.c->cursor, a.name, a.c->count);
            return false;
        }
    }
    // 1. the sections
    auto section = [](const Counter &c) { return Section{static_cast<u32>(c.offset), static_cast<u32>(c.cursor)}; };
    File_Header &h = w->header;
    h.nodes = section(w->nodes);
    h.automations = section(w->automations);
    h.keys = section(w->keys);
    h.parameters = section(w->parameters);
    h.links = section(w->links);
    h.groups = section(w->groups);
    h.parameter_indices = section(w->parameter_indices);
    h.assets = section(w->assets);
    // 2. the extension record
    h.extension = static_cast<u32>(w->extension.offset);
    put_value(w, w->extension.offset, Extension{});
    // 3. identity and sizes
    std::memcpy(h.magic, MAGIC, sizeof MAGIC);
    h.version = FORMAT_VERSION;
    h.total_size = static_cast<u32>(w->data.size());
    h.header_size = HEADER_SIZE;
    // 4. the hash of everything after the header, by way of the pool's end, where a continuation
    // goes on from
    const std::span<const u8> body = std::span<const u8>(w->data).subspan(HEADER_SIZE);
    const usize to_pool_end = usize(w->pool.offset + w->pool.cursor) - HEADER_SIZE;
    if (!hash_unless_stopped(body.first(to_pool_end), w->stop, &w->pool_end_hash, w->give_up_at_ns) ||
        !hash_unless_stopped(body.subspan(to_pool_end), w->stop, &h.hash, w->give_up_at_ns, w->pool_end_hash)) {
        w->stopped = true;
        return false;
    }
    // 5. the check value of the header as it stands, which the hash does not cover
    std::memcpy(w->data.data(), &h, sizeof h);
    h.check = header_check(w->data);
    std::memcpy(w->data.data(), &h, sizeof h);
    return true;
}

void writer_destroy_cache(Writer *w) {
    w->string_cache = {};
    w->string_cache_room = 0;
    w->string_calls = {};
    w->strings_written = {};
    w->node_indices = {};
    w->node_indices_room = 0;
}

// --- primitives ---

void put_image_bytes(Writer *w, u32 offset, std::span<const u8> bytes) {
    // A continuation writes nothing into the earlier image's bytes.
    if (counting(w) || bytes.empty() || offset < w->base || offset - w->base >= w->data.size()) return;
    const usize at = offset - w->base;
    const usize n = std::min<usize>(bytes.size(), w->data.size() - at);
    std::memcpy(w->data.data() + at, bytes.data(), n);
}

namespace {

// Counts or writes a string of its own in the pool.
String put_pool_string(Writer *w, std::string_view text) {
    const i64 n = static_cast<i64>(text.size());
    if (counting(w)) {
        w->pool.count += n + 1;
        return {};
    }
    const i64 at = w->pool.offset + w->pool.cursor;
    put_image_bytes(w, static_cast<u32>(at), {reinterpret_cast<const u8 *>(text.data()), text.size()});
    // The terminating zero is already there: the image starts zero-filled.
    w->pool.cursor += n + 1;
    return String{static_cast<u32>(at), static_cast<u32>(n)};
}

// Whether the image holds `text` at `s` (a continuation's earlier bytes included).
bool image_holds(const Writer *w, String s, std::string_view text) {
    const bool earlier = s.offset < w->base;
    const std::span<const u8> bytes = earlier ? w->earlier : std::span<const u8>(w->data);
    const usize at = earlier ? s.offset : s.offset - w->base;
    return s.length == text.size() && at + text.size() <= bytes.size() &&
           (text.empty() || std::memcmp(bytes.data() + at, text.data(), text.size()) == 0);
}

}  // namespace

String write_string(Writer *w, std::string_view text) {
    if (w->skip_string_cache) return put_pool_string(w, text);
    if (counting(w)) {
        auto it = w->string_cache.find(text);
        if (it == w->string_cache.end()) {
            make_room(&w->string_cache, &w->string_cache_room, w->string_cache.size() + 1);
            it = w->string_cache.emplace(std::string(text), static_cast<u32>(w->string_cache.size())).first;
            (void)put_pool_string(w, text);
        }
        w->string_calls.push_back(it->second);
        return {};
    }
    const usize call = w->next_string_call++;
    if (call < w->string_calls.size()) {
        const u32 id = w->string_calls[call];
        if (id < w->strings_written.size() && image_holds(w, w->strings_written[id], text))
            return w->strings_written[id];
        if (id == w->strings_written.size()) {
            w->strings_written.push_back(put_pool_string(w, text));
            return w->strings_written.back();
        }
    }
    // The writing pass differs from the counting pass here: the string gets a copy of its own,
    // and finishing the image reports that the pool outgrew what was counted.
    return put_pool_string(w, text);
}

Array<u8> write_bytes(Writer *w, std::span<const u8> bytes) {
    if (bytes.empty()) return {};
    const i64 n = static_cast<i64>(bytes.size());
    if (counting(w)) {
        w->pool.count += n;
        return {};
    }
    const i64 at = w->pool.offset + w->pool.cursor;
    put_image_bytes(w, static_cast<u32>(at), bytes);
    w->pool.cursor += n;
    return {static_cast<u32>(at), static_cast<u32>(n)};
}

Array<u8> reserve_pool_array(Writer *w, u32 count, u32 size, u32 align) {
    if (count == 0) return {};
    const i64 n = i64(count) * i64(size);
    if (counting(w)) {
        w->pool.count = align_up(w->pool.count, align) + n;
        return {};
    }
    w->pool.cursor = align_up(w->pool.cursor, align);
    const i64 at = w->pool.offset + w->pool.cursor;
    w->pool.cursor += n;
    return {static_cast<u32>(at), count};
}

Array<Metadata_Entry> write_metadata(Writer *w, std::span<const graph::Metadata_Entry> entries) {
    if (entries.empty()) return {};
    const Array<u8> a = reserve_pool_array(w, static_cast<u32>(entries.size()), sizeof(Metadata_Entry), METADATA_ALIGN);
    for (usize i = 0; i < entries.size(); i++) {
        Metadata_Entry e;
        e.key = write_string(w, entries[i].key);
        e.value = stored_from_entry(w, entries[i].value);
        if (!counting(w)) put_value(w, i64(a.offset) + i64(i) * i64(sizeof(Metadata_Entry)), e);
    }
    return {a.offset, a.length};
}

Array<Key> write_keys(Writer *w, const curve::Key_Array &keys) {
    if (counting(w)) {
        w->keys.count += static_cast<i64>(keys.size());
        return {};
    }
    const i64 first = w->keys.cursor;
    for (const auto &key : keys) {
        Key k;
        k.handle_type = static_cast<u32>(key->handle_type);
        for (usize side = 0; side < 2; side++) {
            k.tangents[side].mode = static_cast<u32>(key->tangents[side].mode);
            k.tangents[side].delta_time = key->tangents[side].delta_time;
            k.tangents[side].delta_value = key->tangents[side].delta_value;
        }
        k.value = key->value;
        k.time = key->position;
        const u32 index = take_record(w, &w->keys);
        put_record(w, w->keys, index, k);
    }
    return {static_cast<u32>(w->keys.offset + KEY_SIZE * first), static_cast<u32>(keys.size())};
}

Parameter_Value write_parameter(Writer *w, graph::Node *node, i64 index) {
    Parameter_Value out;
    const graph::Parameter_Info *info = graph::get_parameter_info(node, index);
    graph::Parameter_Value v;
    if (!info || !info->default_.type || graph::get_parameter_value(node, index, &v) != graph::Error::None) return out;
    auto put = [&](Value_Tag tag, const auto &x) {
        out.tag = static_cast<u64>(tag);
        copy_to_payload(&out, x);
    };
    switch (info->default_.type->storage) {
    case graph::Storage_Kind::Bool: put(Value_Tag::Bool, std::get<bool>(v)); break;
    case graph::Storage_Kind::Bool2: put(Value_Tag::Bool2, std::get<std::array<bool, 2>>(v)); break;
    case graph::Storage_Kind::Bool3: put(Value_Tag::Bool3, std::get<std::array<bool, 3>>(v)); break;
    case graph::Storage_Kind::Bool4: put(Value_Tag::Bool4, std::get<std::array<bool, 4>>(v)); break;
    case graph::Storage_Kind::F64: put(Value_Tag::F64, std::get<f64>(v)); break;
    case graph::Storage_Kind::F64_2: put(Value_Tag::F64_2, std::get<std::array<f64, 2>>(v)); break;
    case graph::Storage_Kind::F64_3: put(Value_Tag::F64_3, std::get<std::array<f64, 3>>(v)); break;
    case graph::Storage_Kind::F64_4: put(Value_Tag::F64_4, std::get<std::array<f64, 4>>(v)); break;
    case graph::Storage_Kind::String: put(Value_Tag::String, write_string(w, std::get<std::string>(v))); break;
    case graph::Storage_Kind::Enum: {
        // By the enumerator's name, so that renumbered enumerations still read.
        graph::Type_Id e = graph::enum_type(info->default_.type);
        const i64 value = std::get<graph::Enum_Value>(v).value;
        std::string_view name;
        if (e) {
            for (usize p = 0; p < e->enum_names.size(); p++) {
                const i64 at = e->enum_values.empty() ? i64(p) : e->enum_values[p];
                if (at == value) {
                    name = e->enum_names[p];
                    break;
                }
            }
        }
        put(Value_Tag::String, write_string(w, name));
        break;
    }
    case graph::Storage_Kind::Other: {
        const graph::Type_Id t = info->default_.type;
        const std::vector<u8> &bytes = std::get<graph::Raw_Value>(v).bytes;
        if (is_integer_quad(t)) {
            std::array<f64, 4> q;
            std::memcpy(q.data(), bytes.data(), sizeof q);
            put(Value_Tag::F64_4, q);
        } else if (is_bit_set_type(t)) {
            u64 bits = 0;
            std::memcpy(&bits, bytes.data(), std::min<usize>(bytes.size(), sizeof bits));
            put(Value_Tag::I64, static_cast<i64>(bits));
        } else {
            core::panic("serialization", core::format("Unhandled data type for writer: %v", t->name));
        }
        break;
    }
    }
    return out;
}

// --- the graph ---

void write_node(Writer *w, graph::Registry *registry, std::span<graph::Node *const> nodes, std::array<f64, 2> origin) {
    // Room for every node up front: the map would otherwise rehash as a large graph fills it.
    make_room(&w->node_indices, &w->node_indices_room, w->node_indices.size() + nodes.size());
    for (graph::Node *node : nodes) {
        if (writer_stop_due(w)) return;
        write_one_node(w, registry, node, origin);
    }

    // The links among the written nodes, from each node's outputs in order.
    for (graph::Node *node : nodes) {
        if (writer_stop_due(w)) return;
        Node_Index from = 0;
        if (!counting(w)) {
            auto it = w->node_indices.find(node);
            if (it != w->node_indices.end()) from = it->second;
        }
        for (graph::Output_Pin *out : node->outputs) {
            for (usize l = 0; l < out->links.size(); l++) {
                graph::Input_Pin *in = graph::output_link(out, l);
                Link link;
                link.from_node = from;
                link.from_name = write_string(w, pin_label(out));
                if (!counting(w) && in->parent) {
                    auto it = w->node_indices.find(in->parent);
                    link.to_node = it != w->node_indices.end() ? it->second : 0;
                }
                link.to_name = write_string(w, pin_label(in));
                const u32 index = take_record(w, &w->links);
                put_record(w, w->links, index, link);
            }
        }
    }
}

void write_notes(Writer *w, std::span<graph::Note *const> notes, std::array<f64, 2> origin) {
    kse::Writer k = kse::make_writer();
    write_kse_tag(&k, kse::Value_Tag::Array);
    for (const graph::Note *note : notes) {
        write_kse_tag(&k, kse::Value_Tag::Object);
        kse::write_tag_and_string(&k, "text");
        kse::write_tag_and_string(&k, note->text);
        kse::write_tag_and_string(&k, "pos");
        kse::write(&k, kse::Value(kse::Float2{note->pos[0] - origin[0], note->pos[1] - origin[1]}));
        kse::write_tag_and_string(&k, "size");
        kse::write(&k, kse::Value(kse::Float2{note->size[0], note->size[1]}));
        write_kse_tag(&k, kse::Value_Tag::End);
    }
    write_kse_tag(&k, kse::Value_Tag::End);
    const Array<u8> ref = write_bytes(w, k.data);
    if (!counting(w)) w->header.notes = ref;
    kse::destroy_writer(&k);
}

void write_groups(Writer *w, std::span<graph::Group *const> groups, std::array<f64, 2> origin) {
    for (const graph::Group *g : groups) {
        Group record;
        record.comment = write_string(w, g->comment);
        record.color_idx = static_cast<i32>(g->color_idx);
        record.pos[0] = g->pos[0] - origin[0];
        record.pos[1] = g->pos[1] - origin[1];
        record.size[0] = g->size[0];
        record.size[1] = g->size[1];
        const u32 index = take_record(w, &w->groups);
        put_record(w, w->groups, index, record);
    }
}

void write_graph_context(Writer *w, graph::Context *ctx) {
    write_node(w, ctx->registry, ctx->nodes, {0, 0});
    write_groups(w, ctx->groups, {0, 0});
    write_notes(w, ctx->notes, {0, 0});
}

bool graph_context_to_bytes(graph::Context *ctx, bool skip_string_cache, std::vector<u8> *image,
                            kio::Context *stop, core::i64 give_up_at_ns, Writer *kept, core::i64 *no_memory) {
    if (no_memory) *no_memory = 0;
    Writer w;
    w.stop = stop;
    w.give_up_at_ns = give_up_at_ns;
    // The image is built in the caller's buffer: one that is reused keeps its pages.
    w.data = std::move(*image);
    bool ok = false;
    try {
        writer_prepare(&w, skip_string_cache);
        w.keep_string_cache = kept != nullptr;
        write_graph_context(&w, ctx);
        if (writer_start_writing(&w)) {
            write_graph_context(&w, ctx);
            ok = writer_finish_image(&w);
        }
    } catch (const std::bad_alloc &) {
        core::log_error("serialization: out of memory while writing the project image");
        ok = false;
        if (no_memory) *no_memory = -1;
    }
    if (no_memory && w.refused_bytes != 0) *no_memory = w.refused_bytes;
    *image = std::move(w.data);
    w.data = {};
    if (!ok) image->clear();
    if (kept && ok) {
        *kept = std::move(w);
        kept->kept = true;
    } else {
        writer_destroy_cache(&w);
        if (kept) *kept = Writer{};
    }
    return ok;
}

// --- continuing an image ---

namespace {

i64 records_of(const Writer *w) {
    return w->nodes.count + w->automations.count + w->keys.count + w->parameters.count + w->links.count +
           w->groups.count + w->parameter_indices.count + w->assets.count;
}

}  // namespace

void writer_continue(Writer *w, std::span<const u8> earlier) {
    w->state = Writer_State::Preparing;
    w->earlier = earlier;
    w->base = static_cast<u32>(w->pool.offset + w->pool.cursor);
    w->continued_pool = w->pool.cursor;
    w->continued_calls = w->string_calls.size();
    w->continued_records = records_of(w);
    w->pool.count = w->pool.cursor;
    w->data.clear();
}

bool writer_start_continued_writing(Writer *w) {
    if (w->stopped) return false;
    w->state = Writer_State::Writing;
    w->next_string_call = w->continued_calls;
    w->pool.cursor = w->continued_pool;
    // The earlier image's extension record gives way to this one, after the grown pool.
    i64 total = 0;
    if (!place_extension(w, &total)) return false;
    try {
        w->data.assign(static_cast<usize>(total - w->base), 0);
    } catch (const std::bad_alloc &) {
        core::log_error("serialization: no memory for %d bytes after the project image", total - w->base);
        return false;
    }
    w->header.total_size = static_cast<u32>(total);
    return true;
}

bool writer_finish_continued_image(Writer *w, Continued_Image *image) {
    if (w->stopped || w->state != Writer_State::Writing || w->data.empty()) return false;
    if (w->pool.cursor != w->pool.count || records_of(w) != w->continued_records) {
        core::log_error("serialization: the continued image wrote %d pool bytes where %d were counted, and %d "
                        "records where none may be",
                        w->pool.cursor - w->continued_pool, w->pool.count - w->continued_pool,
                        records_of(w) - w->continued_records);
        return false;
    }
    File_Header &h = w->header;
    h.extension = static_cast<u32>(w->extension.offset);
    put_value(w, w->extension.offset, Extension{});
    h.total_size = static_cast<u32>(w->base + w->data.size());
    if (!hash_unless_stopped(w->data, w->stop, &h.hash, w->give_up_at_ns, w->pool_end_hash)) {
        w->stopped = true;
        return false;
    }
    image->header.assign(HEADER_SIZE, 0);
    std::memcpy(image->header.data(), &h, sizeof h);
    h.check = header_check(image->header);
    std::memcpy(image->header.data(), &h, sizeof h);
    image->earlier_end = w->base;
    image->tail = std::move(w->data);
    w->data = {};
    return true;
}

namespace {

// The areas a continuation carries, in the same order in the writer and in the continuation.
constexpr Counter Writer::*writer_areas[] = {&Writer::nodes,  &Writer::automations,       &Writer::keys,
                                             &Writer::parameters, &Writer::links,         &Writer::groups,
                                             &Writer::parameter_indices, &Writer::assets, &Writer::extension,
                                             &Writer::pool};
constexpr Counter Image_Continuation::*continuation_areas[] = {
    &Image_Continuation::nodes,  &Image_Continuation::automations,       &Image_Continuation::keys,
    &Image_Continuation::parameters, &Image_Continuation::links,         &Image_Continuation::groups,
    &Image_Continuation::parameter_indices, &Image_Continuation::assets, &Image_Continuation::extension,
    &Image_Continuation::pool};
static_assert(std::size(writer_areas) == std::size(continuation_areas));

// Rebuilds the string table of a writer that continues `image` from the places of its strings;
// false when a place lies outside the image's pool or two places hold one text.
bool resume_string_table(Writer *w, const Image_Continuation &c, std::span<const u8> image) {
    const i64 pool_end = c.pool.offset + c.pool.cursor;
    make_room(&w->string_cache, &w->string_cache_room, c.strings.size());
    for (const String &s : c.strings) {
        if (s.offset < c.pool.offset || i64(s.offset) + i64(s.length) > pool_end) return false;
        const std::string_view text(reinterpret_cast<const char *>(image.data() + s.offset), s.length);
        if (!w->string_cache.emplace(std::string(text), static_cast<u32>(w->string_cache.size())).second) return false;
    }
    w->strings_written = c.strings;
    return true;
}

}  // namespace

bool writer_keep_continuation(const Writer *w, Image_Continuation *c) {
    *c = Image_Continuation{};
    if (!w->kept || w->skip_string_cache) return false;
    try {
        c->strings = w->strings_written;
    } catch (const std::bad_alloc &) {
        core::log_warning("serialization: no memory to keep the string table of a project image");
        return false;
    }
    c->header = w->header;
    for (usize i = 0; i < std::size(writer_areas); i++) c->*continuation_areas[i] = w->*writer_areas[i];
    c->pool_end_hash = w->pool_end_hash;
    c->total_size = w->header.total_size;
    return true;
}

bool writer_resume(Writer *w, const Image_Continuation &c, std::span<const u8> image) {
    *w = Writer{};
    const i64 pool_end = c.pool.offset + c.pool.cursor;
    if (c.total_size == 0 || image.size() != c.total_size || pool_end < HEADER_SIZE || u64(pool_end) > image.size())
        return false;
    bool resumed = false;
    try {
        resumed = resume_string_table(w, c, image);
    } catch (const std::bad_alloc &) {
        core::log_error("serialization: no memory for the string table of a project image");
    }
    if (!resumed) {
        *w = Writer{};
        return false;
    }
    w->state = Writer_State::Writing;
    w->header = c.header;
    for (usize i = 0; i < std::size(writer_areas); i++) w->*writer_areas[i] = c.*continuation_areas[i];
    w->pool_end_hash = c.pool_end_hash;
    w->keep_string_cache = true;
    w->kept = true;
    return true;
}

}  // namespace serialize
