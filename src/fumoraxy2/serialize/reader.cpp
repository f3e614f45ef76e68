// The reader: a checked image back to a graph. The header's sections were checked against the
// image before (reader_init_from_bytes); every array, string and index inside the records is
// resolved against the image first, and what lies outside reads as empty or none.
#include "fumoraxy2/serialize/serialize_internal.h"

#include "core/format.h"
#include "core/log.h"
#include "kio/kio.h"
#include "kse/kse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <unordered_map>

namespace serialize {

namespace {

// Problems of one document logged at most this often; a damaged file must not flood the log.
constexpr i64 LOG_LINE_BUDGET = 200;
// What a document may make the reader allocate, in multiples of its own size (plus a fixed
// allowance): far above anything a written document needs, yet bounded when records of a
// crafted one share the same keys or texts many times over.
constexpr i64 ALLOCATION_FACTOR = 64;
constexpr i64 ALLOCATION_ALLOWANCE = 16 << 20;
// The unknown-type message shown to the user stays readable.
constexpr usize MESSAGE_LIMIT = 64 << 10;
constexpr usize SHOWN_NAME_LIMIT = 256;
// The parts of each kind (links, parameters) a read leaves out that its message names one by
// one; the rest are counted.
constexpr usize LEFT_OUT_NAMED = 50;
constexpr usize KEY_ALLOCATION = sizeof(curve::Key) + 2 * sizeof(void *);
// What the records may have the reader go through (lists, metadata arrays, documents, the
// names it looks up), in multiples of the image's size plus an allowance. A written document
// holds each list, array and document once and shares only short names, so it needs about
// its size; records of a crafted one that all point at one long run would have the reader
// go through it once per record, for minutes, and are refused.
constexpr i64 READ_FACTOR = 4;
constexpr i64 READ_ALLOWANCE = 1 << 20;

struct Parameter_Slot {
    i64 index = -1;       // the parameter index on its node
    bool found = false;
    Node_Index owner = 0; // the node record that listed it
};

struct Read_State {
    const Reader *reader = nullptr;
    graph::Registry *registry = nullptr;
    std::array<f64, 2> offset = {0, 0};
    graph::Context *ctx = nullptr;

    u32 node_count = 0, parameter_count = 0, automation_count = 0, link_count = 0, group_count = 0;
    std::vector<graph::Node *> nodes;         // by node record; null: not created
    std::vector<std::string_view> type_names; // registered name of each created node's type
    std::vector<Parameter_Slot> parameters;   // by parameter record
    std::vector<std::string_view> unknown_types;
    // What the read leaves out of the project, in words, by kind: the first LEFT_OUT_NAMED of
    // `count` each.
    struct Left_Out {
        std::vector<std::string> named;
        u64 count = 0;
    };
    Left_Out links_left_out, parameters_left_out;

    i64 log_lines = 0;
    i64 allocation_budget = 0;
    bool budget_reported = false;
    // Bytes the records may still have read (take_read), and what they asked for in all.
    i64 read_budget = 0;
    i64 read_asked = 0;
    bool read_refused = false;  // the budget ran out: the steps stop and the file is refused
    // Records the steps have begun, for the stop check (stop_due); once it said yes the steps
    // end and nothing is kept.
    u64 records = 0;
    bool stopped = false;
};

// Asked as each record's work begins: the reader's stop check at the first record and then once
// every READ_STOP_RECORDS, so that it costs nothing per record. True, for good, once it said yes.
bool stop_due(Read_State *s) {
    if (!s->stopped && s->records++ % READ_STOP_RECORDS == 0 && s->reader->stop && kio::stop_requested(s->reader->stop))
        s->stopped = true;
    return s->stopped;
}

// The steps end: the records asked too much, or the process is asked to end.
bool halted(const Read_State *s) { return s->read_refused || s->stopped; }

// --- logging within the budget ---

bool may_log(Read_State *s) {
    if (s->log_lines < LOG_LINE_BUDGET) {
        s->log_lines++;
        return true;
    }
    if (s->log_lines == LOG_LINE_BUDGET) {
        s->log_lines++;
        core::log_error("serialization: further problems of this document are not logged");
    }
    return false;
}

template <class... A>
void log_problem(Read_State *s, core::Log_Format f, const A &...args) {
    if (may_log(s)) core::log(core::Log_Level::Error, f, args...);
}

template <class... A>
void log_debug_line(Read_State *s, core::Log_Format f, const A &...args) {
    if (may_log(s)) core::log(core::Log_Level::Debug, f, args...);
}

// A name as shown in messages: an absurdly long one is cut, and the bytes that are not text
// (control characters, bytes outside well-formed UTF-8) are shown escaped, as is a backslash.
std::string shown(std::string_view name) {
    const std::string_view kept = name.substr(0, std::min(name.size(), SHOWN_NAME_LIMIT));
    std::string out;
    for (usize i = 0; i < kept.size();) {
        const unsigned char c = static_cast<unsigned char>(kept[i]);
        usize length = 0;  // of the well-formed character at i; 0: a byte to escape
        if (c >= 0x20 && c < 0x7F)
            length = 1;
        else if (c >= 0x80)
            for (usize n = 2; n <= 4 && length == 0 && i + n <= kept.size(); ++n)
                if (core::utf8_is_valid(kept.substr(i, n))) length = n;
        if (c == '\\') {
            out += "\\\\";
        } else if (length) {
            out += kept.substr(i, length);
        } else {
            out += core::format("\\x%02x", unsigned(c));
            length = 1;
        }
        i += length;
    }
    if (name.size() > SHOWN_NAME_LIMIT) out += "...";
    return out;
}

// A node of the read as its messages name it: its type, its id and its label when it has one.
std::string node_text(const Read_State *s, u32 record) {
    const graph::Node *node = s->nodes[record];
    std::string text = core::format("the %s node %d", shown(s->type_names[record]), node->id);
    if (!node->label.empty()) core::format_to(text, " \"%s\"", shown(node->label));
    return text;
}

// A part of the project the read leaves out: logged, and named to the caller with its kind.
template <class... A>
void leave_out(Read_State *s, Read_State::Left_Out *kind, std::string_view f, const A &...args) {
    std::string what = core::format(f, args...);
    log_problem(s, "serialization: left out: %s", what);
    if (kind->named.size() < LEFT_OUT_NAMED) kind->named.push_back(std::move(what));
    ++kind->count;
}

bool take_budget(i64 *budget, i64 bytes) {
    if (!budget) return true;
    if (*budget < bytes) return false;
    *budget -= bytes;
    return true;
}

// Counts `bytes` the records have the reader go through; false, for good, once they pass
// the read budget: the caller stops its step.
bool take_read(Read_State *s, u64 bytes) {
    const i64 n = static_cast<i64>(std::min<u64>(bytes, u64(std::numeric_limits<i32>::max())));
    s->read_asked += n;
    if (s->read_refused || !take_budget(&s->read_budget, n)) s->read_refused = true;
    return !s->read_refused;
}

// A copy of a text of the document, or an empty one once the budget is spent.
std::string copy_text(Read_State *s, std::string_view text) {
    if (take_budget(&s->allocation_budget, static_cast<i64>(text.size()))) return std::string(text);
    if (!s->budget_reported) {
        s->budget_reported = true;
        core::log_error("serialization: the document asks for far more memory than its size explains; the rest is left out");
    }
    return {};
}

// --- records and values ---

template <class T>
bool load_indexed(const Reader *r, Section section, u32 index, T *out) {
    return load_record(r->data, u64(section.offset) + u64(index) * sizeof(T), out);
}

// The u32 elements of an index list, or nothing when the list lies outside the image.
std::span<const u8> index_list(const Reader *r, Array<Parameter_Index> a) {
    if (a.length == 0 || !range_inside(a.offset, a.length, sizeof(Parameter_Index), r->data.size())) return {};
    return r->data.subspan(a.offset, usize(a.length) * sizeof(Parameter_Index));
}

// The bytes of a metadata array that read_metadata goes through: none when it lies outside
// the image.
u64 metadata_size(const Reader *r, Array<Metadata_Entry> a) {
    return range_inside(a.offset, a.length, sizeof(Metadata_Entry), r->data.size()) ? u64(a.length) * sizeof(Metadata_Entry) : 0;
}

u32 list_element(std::span<const u8> list, usize i) {
    u32 v;
    std::memcpy(&v, list.data() + i * sizeof(u32), sizeof v);
    return v;
}

curve::Tangent_Mode checked_mode(u32 raw) {
    return raw <= u32(curve::Tangent_Mode::Constant) ? curve::Tangent_Mode(raw) : curve::Tangent_Mode::Constant;
}

curve::Tangent_Handle_Type checked_handle_type(u32 raw) {
    return raw <= u32(curve::Tangent_Handle_Type::Auto_Vectored) ? curve::Tangent_Handle_Type(raw)
                                                                  : curve::Tangent_Handle_Type::Free;
}

curve::Key_Loop_Mode checked_loop_mode(i64 raw) {
    return raw >= 0 && raw <= i64(curve::Key_Loop_Mode::Ping_Pong) ? curve::Key_Loop_Mode(raw) : curve::Key_Loop_Mode::None;
}

// The keys of `count` key records from the absolute offset; nothing when they lie outside
// the image or the budget is spent.
curve::Key_Array keys_from_records(const Reader *r, u64 offset, u64 count, i64 *budget) {
    curve::Key_Array keys;
    if (count == 0 || !range_inside(offset, count, sizeof(Key), r->data.size())) return keys;
    if (!take_budget(budget, static_cast<i64>(count * KEY_ALLOCATION))) return keys;
    keys.reserve(count);
    for (u64 i = 0; i < count; i++) {
        Key k;
        std::memcpy(&k, r->data.data() + offset + i * sizeof(Key), sizeof k);
        auto key = std::make_unique<curve::Key>();
        for (usize side = 0; side < 2; side++) {
            key->tangents[side].mode = checked_mode(k.tangents[side].mode);
            key->tangents[side].delta_time = k.tangents[side].delta_time;
            key->tangents[side].delta_value = k.tangents[side].delta_value;
        }
        key->handle_type = checked_handle_type(k.handle_type);
        key->value = k.value;
        key->position = k.time;
        keys.push_back(std::move(key));
    }
    return keys;
}

const graph::Metadata_Entry *find_entry(const std::vector<graph::Metadata_Entry> &entries, std::string_view key) {
    for (const graph::Metadata_Entry &e : entries)
        if (e.key == key) return &e;
    return nullptr;
}

template <class T>
const T *entry_as(const graph::Metadata_Entry *e) {
    return e ? std::get_if<T>(&e->value) : nullptr;
}

i32 z_index_from(f64 z) {
    if (std::isnan(z)) return 0;
    z = std::trunc(z);
    if (z <= f64(std::numeric_limits<i32>::min())) return std::numeric_limits<i32>::min();
    if (z >= f64(std::numeric_limits<i32>::max())) return std::numeric_limits<i32>::max();
    return static_cast<i32>(z);
}

// --- parameter values ---

template <usize N>
std::array<bool, N> stored_bools(const Parameter_Value &v) {
    std::array<bool, N> out;
    for (usize i = 0; i < N; i++) out[i] = v.payload[i] != 0;
    return out;
}

template <class T>
T stored_as(const Parameter_Value &v) {
    T out;
    std::memcpy(&out, v.payload, sizeof out);
    return out;
}

// Writes a stored value into the parameter when its kind and size fit the parameter's value
// type; any other value keeps the default.
void store_parameter_value(Read_State *s, graph::Node *node, i64 index, std::string_view name,
                           const Parameter_Value &stored) {
    if (stored.tag == u64(Value_Tag::None)) return;  // pin-driven parameters are stored this way
    const graph::Parameter_Info *info = graph::get_parameter_info(node, index);
    if (!info || !info->default_.type) return;
    const graph::Type_Id type = info->default_.type;
    const graph::Storage_Kind kind = type->storage;
    graph::Parameter_Value value;
    bool fits = false;
    switch (stored.tag < VALUE_TAG_COUNT ? static_cast<Value_Tag>(stored.tag) : Value_Tag::None) {
    case Value_Tag::Bool: fits = kind == graph::Storage_Kind::Bool, value = bool(stored.payload[0] != 0); break;
    case Value_Tag::Bool2: fits = kind == graph::Storage_Kind::Bool2, value = stored_bools<2>(stored); break;
    case Value_Tag::Bool3: fits = kind == graph::Storage_Kind::Bool3, value = stored_bools<3>(stored); break;
    case Value_Tag::Bool4: fits = kind == graph::Storage_Kind::Bool4, value = stored_bools<4>(stored); break;
    case Value_Tag::F64: fits = kind == graph::Storage_Kind::F64, value = stored_as<f64>(stored); break;
    case Value_Tag::F64_2: fits = kind == graph::Storage_Kind::F64_2, value = stored_as<std::array<f64, 2>>(stored); break;
    case Value_Tag::F64_3: fits = kind == graph::Storage_Kind::F64_3, value = stored_as<std::array<f64, 3>>(stored); break;
    case Value_Tag::F64_4:
        if (kind == graph::Storage_Kind::F64_4) {
            fits = true;
            value = stored_as<std::array<f64, 4>>(stored);
        } else if (kind == graph::Storage_Kind::Other && is_integer_quad(type)) {
            fits = true;
            value = graph::Raw_Value{std::vector<u8>(stored.payload, stored.payload + 32)};
        }
        break;
    case Value_Tag::I64:
        // A bit set: the low bytes of the integer.
        if (kind == graph::Storage_Kind::Other && is_bit_set_type(type)) {
            fits = true;
            value = graph::Raw_Value{std::vector<u8>(stored.payload, stored.payload + type->size)};
        }
        break;
    case Value_Tag::String: {
        const std::string_view text = read_string(s->reader, stored_as<String>(stored));
        if (kind == graph::Storage_Kind::Enum) {
            const graph::Type_Id e = graph::enum_type(type);
            for (usize p = 0; e && p < e->enum_names.size(); p++) {
                if (e->enum_names[p] != text) continue;
                const i64 v = e->enum_values.empty() ? i64(p) : e->enum_values[p];
                (void)graph::set_parameter_enum_value(node, index, v);
                return;
            }
            // Enumerations carry no declared name: the parameter's name stands for its type.
            const std::string_view enum_name = e && !e->name.empty() ? e->name : name;
            log_problem(s, "serialization: missing enum: %s %s", enum_name, shown(text));
            return;
        }
        if (kind == graph::Storage_Kind::String) {
            fits = true;
            value = copy_text(s, text);
        }
        break;
    }
    default: break;
    }
    if (!fits) {
        log_problem(s, "serialization: the stored value of parameter %s (kind %d) does not fit its type %s", shown(name),
                    stored.tag, type->name);
        return;
    }
    if (graph::Error e = graph::set_parameter_value(node, index, value); e != graph::Error::None)
        log_problem(s, "serialization: parameter %s: %s", shown(name), graph::error_message(e));
}

// --- per-node metadata ---

// Reads an Array of {"name": string, "ranges": Array of up to four [2]f64} into the map,
// by parameter name.
void read_ranges_document(Read_State *s, graph::Node *node, std::span<const u8> doc, std::string_view what,
                          std::unordered_map<i64, graph::Component_Ranges> *map) {
    kse::Reader r = kse::make_memory_reader(doc);
    auto damaged = [&](std::string_view why) { log_problem(s, "serialization: %s of node %d: %s", what, node->id, why); };
    kse::Value first = kse::read(&r);
    const auto *outer = std::get_if<kse::Array>(&first);
    if (!outer) return damaged("not an array");
    const i64 outer_level = outer->level;
    for (;;) {
        if (!kse::skip_to_level(&r, outer_level)) return damaged("the document is damaged");
        kse::Value item = kse::read(&r);
        if (std::holds_alternative<kse::End>(item)) return;
        const auto *obj = std::get_if<kse::Object>(&item);
        if (!obj) {
            if (std::holds_alternative<kse::Error>(item)) return damaged("the document is damaged");
            damaged("an element is not an object");
            continue;
        }
        const i64 level = obj->level;
        std::string_view name;
        graph::Component_Ranges ranges{};
        for (;;) {
            if (!kse::skip_to_level(&r, level)) return damaged("the document is damaged");
            kse::Value key = kse::read(&r);
            if (std::holds_alternative<kse::End>(key)) break;
            if (std::holds_alternative<kse::Error>(key)) return damaged("the document is damaged");
            const auto *k = std::get_if<std::string_view>(&key);
            if (!k) return damaged("a key is not a string");
            kse::Value value = kse::read(&r);
            if (std::holds_alternative<kse::Error>(value) || std::holds_alternative<kse::End>(value))
                return damaged("the document is damaged");
            if (*k == "name") {
                if (const auto *n = std::get_if<std::string_view>(&value)) name = *n;
            } else if (*k == "ranges") {
                const auto *arr = std::get_if<kse::Array>(&value);
                if (!arr) continue;
                const i64 ranges_level = arr->level;
                usize c = 0;
                for (;;) {
                    if (!kse::skip_to_level(&r, ranges_level)) return damaged("the document is damaged");
                    kse::Value range = kse::read(&r);
                    if (std::holds_alternative<kse::End>(range)) break;
                    if (std::holds_alternative<kse::Error>(range)) return damaged("the document is damaged");
                    // Four components at most; further ranges are ignored.
                    if (const auto *f = std::get_if<kse::Float2>(&range); f && c < 4) ranges[c++] = {(*f)[0], (*f)[1]};
                }
            }
        }
        auto it = node->info->parameter_name_map.find(name);
        if (it != node->info->parameter_name_map.end()) (*map)[it->second] = ranges;
    }
}

// "plo.<index>": the label override of that parameter index.
bool label_override_index(std::string_view key, i64 *out) {
    constexpr std::string_view prefix = "plo.";
    if (!key.starts_with(prefix) || key.size() == prefix.size()) return false;
    const char *begin = key.data() + prefix.size();
    const char *end = key.data() + key.size();
    i64 v = 0;
    auto [ptr, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc{} || ptr != end || v < 0) return false;
    *out = v;
    return true;
}

// What the curve entries may make: one key per 72-byte record, or per pair of f64 in the
// older form.
i64 curve_key_allocation(const graph::Node *node, const std::vector<graph::Metadata_Entry> &entries, bool current_form) {
    i64 keys = 0;
    for (usize i = 0; i < node->curve_datas.size(); i++) {
        if (current_form) {
            if (const auto *b = entry_as<std::span<const u8>>(find_entry(entries, core::format("curvedata_keys_ver_%v", i))))
                keys += static_cast<i64>(b->size() / curve::raw_key_record_size);
        } else if (const auto *b = entry_as<std::span<const u8>>(find_entry(entries, core::format("curvedata_key_positions_%v", i)))) {
            keys += static_cast<i64>(b->size() / sizeof(f64));
        }
    }
    return keys * static_cast<i64>(KEY_ALLOCATION);
}

void read_curves(Read_State *s, graph::Node *node, const std::vector<graph::Metadata_Entry> &entries) {
    if (node->curve_datas.empty()) return;
    const bool current_form = find_entry(entries, graph::CURVEDATA_KEYS_VERSION) != nullptr;
    // An older document replaces every curve's keys, with nothing when it has none for a curve.
    if (!current_form)
        for (graph::Curve_Data &c : node->curve_datas) curve::clear_keys_array(&c.keys);
    if (!take_budget(&s->allocation_budget, curve_key_allocation(node, entries, current_form))) {
        for (graph::Curve_Data &c : node->curve_datas) curve::clear_keys_array(&c.keys);
        return;
    }
    std::string why;
    if (!graph::read_curvedata_metadata(node, entries, &why))
        log_problem(s, "serialization: curves of node %d: %s", node->id, why);
}

void read_node_metadata(Read_State *s, graph::Node *node, const Node &record) {
    // 1. the entries, pointing into the image
    if (!take_read(s, metadata_size(s->reader, record.metadata))) return;
    std::vector<graph::Metadata_Entry> entries;
    read_metadata(s->reader, record.metadata, &entries);
    // 2. curves
    read_curves(s, node, entries);
    // 3. what the type keeps
    if (node->vtable && node->vtable->read_metadata) {
        Handler_Context hc{s->reader, nullptr, &s->allocation_budget};
        graph::Metadata_Handler handler{metadata_vtable(), &entries, &hc};
        node->vtable->read_metadata(node, &handler);
    }
    // 4. the generic keys, a later entry overriding an earlier one
    for (const graph::Metadata_Entry &e : entries) {
        if (e.key == "on" || e.key == "visible") {
            // Only a node the user can switch is ever off: one that cannot be switched on
            // again (a Scene or Shading node, say) reads as on, whatever the entry says.
            const bool *b = std::get_if<bool>(&e.value);
            node->on = (b && *b) || (node->info && !node->info->toggleable);
        } else if (e.key == "disabled") {
            const bool *b = std::get_if<bool>(&e.value);
            node->disabled = b && *b;
        } else if (e.key == "pos") {
            if (const auto *p = std::get_if<std::array<f64, 3>>(&e.value)) {
                node->pos = {(*p)[0], (*p)[1]};
                node->z_index = z_index_from((*p)[2]);
            } else {
                node->pos = {0, 0};
                node->z_index = 0;
            }
        } else if (e.key == "label") {
            const auto *text = std::get_if<std::string_view>(&e.value);
            node->label = text ? copy_text(s, *text) : std::string();
        } else if (e.key == "comment") {
        } else if (e.key == "parameter_randomization" || e.key == "parameter_modulation_bounds") {
            const bool randomization = e.key == "parameter_randomization";
            const auto *doc = std::get_if<std::span<const u8>>(&e.value);
            if (!doc) {
                log_problem(s, "serialization: node %d: %s is not a document", node->id, e.key);
                continue;
            }
            if (!take_read(s, doc->size())) return;
            read_ranges_document(s, node, *doc, e.key,
                                 randomization ? &node->parameter_randomization : &node->parameter_modulation_bounds);
        } else if (i64 index = 0; label_override_index(e.key, &index)) {
            // An exposed index stays only when it names an exposed parameter of this node.
            if (index >= graph::FIRST_EXPOSED_PARAMETER_INDEX && !graph::get_parameter_info(node, index)) {
                log_problem(s, "serialization: node %d: no exposed parameter %d for the label override", node->id, index);
                continue;
            }
            const auto *text = std::get_if<std::string_view>(&e.value);
            node->parameter_label_overrides[index] = text ? copy_text(s, *text) : std::string();
        }
    }
}

// --- the steps ---

void read_nodes(Read_State *s) {
    const File_Header &h = s->reader->header;
    for (u32 i = 1; i < s->node_count; i++) {
        if (stop_due(s)) return;
        Node record;
        if (!load_indexed(s->reader, h.nodes, i, &record)) continue;
        // 1, 2. the type, renamed, looked up
        const std::string_view stored = read_string(s->reader, record.type);
        if (!take_read(s, stored.size())) return;
        if (stored.empty()) {
            log_debug_line(s, "Unknown_Type: Node Index %d", i);
            continue;
        }
        const std::string_view name = rename_node_type(stored);
        const graph::Type_Id type = graph::find_node_type(s->registry, name);
        graph::Node *node = type ? graph::new_node(s->registry, type) : nullptr;
        if (!node) {
            log_debug_line(s, "Unknown_Type: Node Index %d %s", i, shown(name));
            s->unknown_types.push_back(name);
            continue;
        }
        // 3, 4. the node in the graph, with its stored identity
        graph::add_node_without_selecting(s->ctx, node);
        node->id = record.id;
        s->nodes[i] = node;
        s->type_names[i] = s->registry->node_traits.at(type).name;
        // 5. its metadata, before its parameters
        read_node_metadata(s, node, record);
        if (s->read_refused) return;
        // 6. pasting moves it
        node->pos[0] += s->offset[0];
        node->pos[1] += s->offset[1];
    }
}

void read_parameters(Read_State *s) {
    const File_Header &h = s->reader->header;
    for (u32 i = 1; i < s->node_count; i++) {
        if (stop_due(s)) return;
        graph::Node *node = s->nodes[i];
        if (!node) continue;
        Node record;
        if (!load_indexed(s->reader, h.nodes, i, &record)) continue;

        const std::span<const u8> list = index_list(s->reader, record.parameters);
        if (!take_read(s, list.size())) return;
        for (usize k = 0; k < list.size() / sizeof(u32); k++) {
            const u32 r = list_element(list, k);
            if (r == 0 || r >= s->parameter_count) continue;
            Parameter p;
            if (!load_indexed(s->reader, h.parameters, r, &p)) continue;
            const std::string_view name = read_string(s->reader, p.name);
            if (!take_read(s, name.size())) return;
            // 1. the record must be this node's
            if (p.node != i) {
                if (name.empty())
                    leave_out(s, &s->parameters_left_out, "a parameter of %s: its record %d has no name and belongs to node record %d",
                              node_text(s, i), r, p.node);
                else
                    leave_out(s, &s->parameters_left_out, "the parameter \"%s\" of %s: its record %d belongs to node record %d",
                              shown(name), node_text(s, i), r, p.node);
                continue;
            }
            // 2. renamed, looked up
            const std::string current = rename_parameter(s->type_names[i], name);
            auto it = node->info->parameter_name_map.find(current);
            if (it == node->info->parameter_name_map.end()) {
                log_problem(s, "serialization: unable to find parameter %s", shown(current));
                continue;
            }
            const i64 index = it->second;
            // 3. found; a pin-driven parameter gets its pin
            s->parameters[r] = Parameter_Slot{index, true, i};
            if (p.override_ == u32(Parameter_Override::Pin)) {
                if (graph::Error e = graph::add_parameter_pin(node, index); e != graph::Error::None)
                    log_problem(s, "serialization: no pin for parameter %s: %s", shown(current), graph::error_message(e));
            }
            // 4. the value
            store_parameter_value(s, node, index, current, p.value);
        }

        auto own = [&](u32 r) { return r != 0 && r < s->parameter_count && s->parameters[r].found && s->parameters[r].owner == i; };
        // 5. favourites
        node->parameter_favorites.clear();
        const std::span<const u8> favorites = index_list(s->reader, record.favorites);
        if (!take_read(s, favorites.size())) return;
        for (usize k = 0; k < favorites.size() / sizeof(u32); k++) {
            const u32 r = list_element(favorites, k);
            if (own(r)) node->parameter_favorites[s->parameters[r].index] = true;
        }
        // 6. bounds overrides
        node->parameter_bounds_overrides.clear();
        const Array<Bounds_Override> bo = record.bounds_overrides;
        if (bo.length != 0 && range_inside(bo.offset, bo.length, sizeof(Bounds_Override), s->reader->data.size())) {
            if (!take_read(s, u64(bo.length) * sizeof(Bounds_Override))) return;
            for (u32 k = 0; k < bo.length; k++) {
                Bounds_Override b;
                std::memcpy(&b, s->reader->data.data() + bo.offset + u64(k) * sizeof b, sizeof b);
                if (own(b.parameter)) node->parameter_bounds_overrides[s->parameters[b.parameter].index] = {b.bounds[0], b.bounds[1]};
            }
        }
    }
}

void read_automations(Read_State *s) {
    const File_Header &h = s->reader->header;
    for (u32 i = 1; i < s->automation_count; i++) {
        if (stop_due(s)) return;
        Automation record;
        if (!load_indexed(s->reader, h.automations, i, &record)) continue;
        // 1. the node, through the parameter record's owner
        graph::Node *node = nullptr;
        Parameter p;
        if (record.parameter != 0 && record.parameter < s->parameter_count &&
            load_indexed(s->reader, h.parameters, record.parameter, &p) && p.node < s->node_count)
            node = s->nodes[p.node];
        if (!node) {
            log_problem(s, "serialization: missing node");
            continue;
        }
        // 2. lane settings; a missing or odd entry gives 0 or false for every lane
        if (!take_read(s, metadata_size(s->reader, record.metadata))) return;
        std::vector<graph::Metadata_Entry> entries;
        read_metadata(s->reader, record.metadata, &entries);
        std::array<i64, 4> loop_modes{};
        std::array<bool, 4> visible{};
        bool disabled = false;
        if (const auto *v = entry_as<std::array<i64, 4>>(find_entry(entries, "lane_loop_modes"))) loop_modes = *v;
        if (const auto *v = entry_as<std::array<bool, 4>>(find_entry(entries, "visible_lanes"))) visible = *v;
        if (const auto *v = entry_as<bool>(find_entry(entries, "disabled"))) disabled = *v;
        // 3. the lanes
        graph::Automation automation;
        for (usize l = 0; l < 4; l++) {
            const Array<Key> keys = record.lanes[l].keys;
            automation.lanes[l].keys = keys_from_records(s->reader, keys.offset, keys.length, &s->allocation_budget);
            automation.lanes[l].visible = visible[l];
            automation.lanes[l].loop_mode = checked_loop_mode(loop_modes[l]);
        }
        automation.disabled = disabled;
        automation.ignored = false;
        // 4. kept when its parameter was placed
        const Parameter_Slot &slot = s->parameters[record.parameter];
        if (slot.found && s->nodes[slot.owner] == node) node->parameter_automation[slot.index] = std::move(automation);
    }
}

// The first of a node's pins (inputs or outputs) with the label. A node's pins are walked while
// they are few; a longer list (the file decides how many pins some nodes have, and may link each)
// is looked up in a map of the first pin of each label, made once per list for the read.
template <class Pin>
Pin *find_pin(const std::vector<Pin *> &pins, std::string_view label,
              std::unordered_map<const void *, std::unordered_map<std::string_view, Pin *>> *maps) {
    constexpr usize WALKED_PINS = 16;
    if (pins.size() < WALKED_PINS) {
        for (Pin *p : pins)
            if (p->info && p->info->label == label) return p;
        return nullptr;
    }
    auto [it, fresh] = maps->try_emplace(&pins);
    if (fresh)
        for (Pin *p : pins)
            if (p->info) it->second.try_emplace(p->info->label, p);
    auto found = it->second.find(label);
    return found == it->second.end() ? nullptr : found->second;
}

void read_links(Read_State *s) {
    const File_Header &h = s->reader->header;
    // Linking adds and removes no pins, so the maps stay right for the whole step.
    std::unordered_map<const void *, std::unordered_map<std::string_view, graph::Output_Pin *>> outputs;
    std::unordered_map<const void *, std::unordered_map<std::string_view, graph::Input_Pin *>> inputs;
    for (u32 i = 1; i < s->link_count; i++) {
        if (stop_due(s)) return;
        Link record;
        if (!load_indexed(s->reader, h.links, i, &record)) continue;
        graph::Node *from = record.from_node < s->node_count ? s->nodes[record.from_node] : nullptr;
        graph::Node *to = record.to_node < s->node_count ? s->nodes[record.to_node] : nullptr;
        if (!from || !to) {
            leave_out(s, &s->links_left_out, "the link of record %d: its node record %d is not in the project", i,
                      from ? record.to_node : record.from_node);
            continue;
        }
        const std::string_view from_name = read_string(s->reader, record.from_name);
        const std::string_view to_name = read_string(s->reader, record.to_name);
        graph::Output_Pin *out = find_pin(from->outputs, from_name, &outputs);
        graph::Input_Pin *in = find_pin(to->inputs, to_name, &inputs);
        if (out && in) {
            graph::link_pin(out, in);
        } else {
            leave_out(s, &s->links_left_out, "the link from \"%s\" of %s to \"%s\" of %s: %s has no %s \"%s\"", shown(from_name),
                      node_text(s, record.from_node), shown(to_name), node_text(s, record.to_node),
                      out ? node_text(s, record.to_node) : node_text(s, record.from_node), out ? "input" : "output",
                      out ? shown(to_name) : shown(from_name));
        }
    }
}

void read_groups(Read_State *s) {
    const File_Header &h = s->reader->header;
    for (u32 i = 1; i < s->group_count; i++) {
        if (stop_due(s)) return;
        Group record;
        if (!load_indexed(s->reader, h.groups, i, &record)) continue;
        graph::Group *g = graph::new_group(copy_text(s, read_string(s->reader, record.comment)));
        graph::add_existing_group(s->ctx, g);
        g->pos = {record.pos[0] + s->offset[0], record.pos[1] + s->offset[1]};
        g->size = {record.size[0], record.size[1]};
        g->color_idx = record.color_idx;
    }
}

void read_notes(Read_State *s) {
    const std::span<const u8> doc = read_bytes(s->reader, s->reader->header.notes);
    if (doc.empty()) return;
    std::vector<graph::Note *> notes;
    auto damaged = [&](std::string_view why) { log_problem(s, "serialization: notes: %s", why); };
    kse::Reader r = kse::make_memory_reader(doc);
    kse::Value first = kse::read(&r);
    if (const auto *outer = std::get_if<kse::Array>(&first)) {
        const i64 outer_level = outer->level;
        for (bool done = false; !done;) {
            if (!kse::skip_to_level(&r, outer_level)) {
                damaged("the document is damaged");
                break;
            }
            // The notes read so far join the graph, which goes with the stopped read.
            if (stop_due(s)) break;
            kse::Value item = kse::read(&r);
            if (std::holds_alternative<kse::End>(item)) break;
            const auto *obj = std::get_if<kse::Object>(&item);
            if (!obj) {
                if (std::holds_alternative<kse::Error>(item)) {
                    damaged("the document is damaged");
                    break;
                }
                damaged("a note is not an object");
                continue;
            }
            const i64 level = obj->level;
            graph::Note note;
            for (;;) {
                if (!kse::skip_to_level(&r, level)) {
                    damaged("the document is damaged");
                    done = true;
                    break;
                }
                kse::Value key = kse::read(&r);
                if (std::holds_alternative<kse::End>(key)) {
                    notes.push_back(new graph::Note(std::move(note)));
                    break;
                }
                const auto *k = std::get_if<std::string_view>(&key);
                kse::Value value = k ? kse::read(&r) : kse::Value{};
                if (!k || std::holds_alternative<kse::Error>(value) || std::holds_alternative<kse::End>(value)) {
                    damaged("the document is damaged");
                    done = true;
                    break;
                }
                if (*k == "text") {
                    if (const auto *t = std::get_if<std::string_view>(&value)) note.text = copy_text(s, *t);
                    else damaged("a text is not a string");
                } else if (*k == "pos") {
                    if (const auto *p = std::get_if<kse::Float2>(&value)) note.pos = {(*p)[0], (*p)[1]};
                    else damaged("a position is not a [2]f64");
                } else if (*k == "size") {
                    if (const auto *p = std::get_if<kse::Float2>(&value)) note.size = {(*p)[0], (*p)[1]};
                    else damaged("a size is not a [2]f64");
                }
            }
        }
    } else {
        damaged("not an array");
    }
    for (graph::Note *note : notes) {
        note->pos[0] += s->offset[0];
        note->pos[1] += s->offset[1];
        graph::add_existing_note(s->ctx, note);
    }
}

std::string unknown_type_message(const std::vector<std::string_view> &names) {
    // Newest first: each new line goes before the earlier message.
    std::string message;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (message.size() >= MESSAGE_LIMIT) break;
        core::format_to(message, "Tried to load node of unknown type: %s\n", shown(*it));
    }
    return message;
}

void read_document(Read_State *s) {
    // 1. nodes and their metadata
    read_nodes(s);
    // 2. parameters, favourites, bounds overrides
    if (!halted(s)) read_parameters(s);
    // 3. automation
    if (!halted(s)) read_automations(s);
    if (halted(s)) return;
    // 4. derived values
    for (graph::Node *node : s->nodes) {
        if (stop_due(s)) return;
        if (node && node->vtable && node->vtable->update) node->vtable->update(node);
    }
    // 5. to 7. links, groups, notes
    read_links(s);
    if (!halted(s)) read_groups(s);
    if (!halted(s)) read_notes(s);
    if (halted(s)) return;
    // 8. bounds that hold the values read
    for (graph::Node *node : s->nodes) {
        if (stop_due(s)) return;
        if (node) graph::widen_bounds_to_values(node);
    }
}

}  // namespace

curve::Key_Array convert_key(graph::Metadata_Handler *handler, const graph::Metadata_Entry_Value &value) {
    const auto *hc = handler ? static_cast<const Handler_Context *>(handler->user_data) : nullptr;
    const i64 *packed = std::get_if<i64>(&value);
    if (!hc || !hc->reader || !packed) return {};
    const u64 bits = static_cast<u64>(*packed);
    return keys_from_records(hc->reader, bits & 0xFFFFFFFFu, bits >> 32, hc->allocation_budget);
}

Reader_Error reader_to_graph_context(const Reader *reader, graph::Registry *registry, std::array<f64, 2> offset,
                                     std::string *message, graph::Context **result) {
    CORE_ASSERT(reader && registry && result, "reader_to_graph_context needs a reader, a registry and a result");
    *result = nullptr;
    if (message) message->clear();
    // No header size: the header states none, or an image size too small to hold the field.
    // The bytes it states are all there, so the header is damaged, not cut short.
    if (reader->header.header_size == 0) return Reader_Error::Damaged_Header;

    Read_State s;
    s.reader = reader;
    s.registry = registry;
    s.offset = offset;
    s.allocation_budget = ALLOCATION_FACTOR * static_cast<i64>(reader->data.size()) + ALLOCATION_ALLOWANCE;
    s.read_budget = READ_FACTOR * static_cast<i64>(reader->data.size()) + READ_ALLOWANCE;
    const i64 read_bound = s.read_budget;
    const File_Header &h = reader->header;
    s.node_count = resolve_section(reader->data, h.nodes, NODE_SIZE);
    s.parameter_count = resolve_section(reader->data, h.parameters, PARAMETER_SIZE);
    s.automation_count = resolve_section(reader->data, h.automations, AUTOMATION_SIZE);
    s.link_count = resolve_section(reader->data, h.links, LINK_SIZE);
    s.group_count = resolve_section(reader->data, h.groups, GROUP_SIZE);

    try {
        // 1. the graph
        s.ctx = graph::new_context(registry);
        s.nodes.assign(s.node_count, nullptr);
        s.type_names.assign(s.node_count, {});
        s.parameters.assign(s.parameter_count, Parameter_Slot{});
        read_document(&s);
        if (s.stopped) {
            // Nothing half-read is handed out; a stopped read is no fault of the file.
            graph::delete_context(s.ctx, true);
            return Reader_Error::Stopped;
        }
        if (s.read_refused) {
            // Nothing half-read is handed out; the words say what gave the file away.
            const std::string why = core::format(
                "the project's records refer to the same data over and over: reading them goes through more "
                "than %d bytes (%d asked so far), while a project needs at most %d times its size of %d bytes "
                "plus %d; the file is damaged",
                read_bound, s.read_asked, READ_FACTOR, reader->data.size(), READ_ALLOWANCE);
            core::log_error("serialization: %s", why);
            graph::delete_context(s.ctx, true);
            if (message) *message = why;
            return Reader_Error::Invalid_Data;
        }
        // 10.
        if (message) {
            *message = unknown_type_message(s.unknown_types);
            // The links first: a parameter left out often takes the link into its pin with it.
            for (const auto &[kind, left_out] : {std::pair{"links", &s.links_left_out}, {"parameters", &s.parameters_left_out}}) {
                for (const std::string &what : left_out->named) core::format_to(*message, "Left out: %s\n", what);
                if (left_out->count > left_out->named.size())
                    core::format_to(*message, "Left out: %d more %s\n", left_out->count - left_out->named.size(), kind);
            }
        }
    } catch (const std::bad_alloc &) {
        // Nothing half-built is handed out, and the words say it was the memory, not the file.
        const std::string why = core::format("the memory that reading its %d bytes of records asked for could not be "
                                             "had (a limit on the process's memory, or the machine has no more)",
                                             reader->data.size());
        core::log_error("serialization: %s", why);
        graph::delete_context(s.ctx, true);
        if (message) *message = why;
        return Reader_Error::Invalid_Data;
    } catch (const std::exception &e) {
        // Nothing half-built is handed out.
        core::log_error("serialization: reading the project failed: %s", e.what());
        graph::delete_context(s.ctx, true);
        if (message) message->clear();
        return Reader_Error::Invalid_Data;
    }
    *result = s.ctx;
    return Reader_Error::None;
}

}  // namespace serialize
