// Named curves of nodes: creation, sampling for the simulator and their node metadata entries.
#include "graph/graph_internal.h"

#include "core/format.h"

#include <cmath>
#include <cstring>

namespace graph {

// Keeps a node's curves in node->curve_datas, samples them into the table the simulator reads and
// stores their keys as metadata entries. A curve's place in that vector is its identity in the
// metadata, since entry names end in the index, so curves have to be added in a stable order and
// before read_curvedata_metadata runs. The returned pointer holds until the next add_curve or
// deinit_curve_datas, because growing the vector can move its elements. Writing produces one form,
// while reading also takes an older one with separate arrays.
Curve_Data *add_curve(Node *node, std::string_view name, std::string_view label, curve::Curve_Preset default_preset) {
    Curve_Data &c = node->curve_datas.emplace_back();
    c.name = name;
    c.label = label;
    c.default_preset = default_preset;
    return &c;
}

// Each curve's keys are released first; swapping with an empty vector then gives back the capacity
// that clear() would keep. A second call finds no curves and does nothing.
void deinit_curve_datas(Node *node) {
    for (Curve_Data &c : node->curve_datas) curve::delete_keys_array(&c.keys);
    std::vector<Curve_Data>().swap(node->curve_datas);
}

// The id is stored even when the result is false; the NaN pass runs only after refresh_samples
// returned true.
bool refresh_curve_data(Curve_Data *c, i64 unique_id) {
    c->unique_id = unique_id;
    if (!curve::refresh_samples(c->keys, &c->values_hash, c->values)) return false;
    // Keys from a damaged file may hold NaN; the simulator gets a defined table.
    for (f32 &v : c->values)
        if (std::isnan(v)) v = 0;
    return true;
}

// --- metadata ---

namespace {

// The curve's index follows directly: curve 2 is stored under "curvedata_keys_ver_2", where the 2
// is the index and not a version.
constexpr std::string_view KEYS_PREFIX = "curvedata_keys_ver_";
constexpr std::string_view OLD_POSITIONS_PREFIX = "curvedata_key_positions_";
constexpr std::string_view OLD_VALUES_PREFIX = "curvedata_key_values_";
constexpr std::string_view OLD_INTERPOLATION_PREFIX = "curve_data_interpolation_";

const Metadata_Entry *find_entry(std::span<const Metadata_Entry> entries, std::string_view key) {
    for (const Metadata_Entry &e : entries)
        if (e.key == key) return &e;
    return nullptr;
}

// Null covers both a missing entry and one holding another type, so callers test the entry itself
// to tell the two apart.
const std::span<const u8> *entry_bytes(const Metadata_Entry *e) {
    return e ? std::get_if<std::span<const u8>>(&e->value) : nullptr;
}

bool keys_are_finite(const curve::Key_Array &keys) {
    for (const auto &k : keys)
        if (!std::isfinite(k->position) || !std::isfinite(k->value)) return false;
    return true;
}

// Appends one problem to the message (problems separated by "; ").
void note(std::string *message, std::string text) {
    if (!message->empty()) *message += "; ";
    *message += text;
}

}  // namespace

void write_curvedata_metadata(Node *node, Metadata_Handler *handler, Curve_Metadata_Storage *storage) {
    // The reader tests that this key is present, not what it holds. Without it the node would be
    // read as the older form.
    add_metadata_entry(handler, CURVEDATA_KEYS_VERSION, i64{1});
    for (usize i = 0; i < node->curve_datas.size(); i++) {
        const std::string &key = storage->keys.emplace_back(core::format("%v%v", KEYS_PREFIX, i));
        // The entry is passed as a span, so the bytes are placed in storage; a local vector would
        // end with the loop iteration.
        const std::vector<u8> &bytes = storage->bytes.emplace_back(curve::serialize_keys_to_slice(node->curve_datas[i].keys));
        add_metadata_entry(handler, key, std::span<const u8>(bytes));
    }
}

// Loading goes on past problems: each is added to the message and the next curve is still read.
// False therefore means that something was noted, not that nothing was loaded.
bool read_curvedata_metadata(Node *node, std::span<const Metadata_Entry> entries, std::string *message) {
    std::string scratch;
    // The result is taken from whether the text is empty, so notes are collected even for a caller
    // that passes null.
    if (!message) message = &scratch;
    message->clear();
    const bool current_form = find_entry(entries, CURVEDATA_KEYS_VERSION) != nullptr;

    for (usize i = 0; i < node->curve_datas.size(); i++) {
        Curve_Data &c = node->curve_datas[i];
        auto where = [&] { return core::format("curve %v (%q)", i, c.name); };

        if (current_form) {
            const std::string key = core::format("%v%v", KEYS_PREFIX, i);
            const Metadata_Entry *e = find_entry(entries, key);
            if (!e) continue;  // written before the curve existed: it keeps its preset
            const std::span<const u8> *bytes = entry_bytes(e);
            if (!bytes) {
                note(message, core::format("%v: %q does not hold bytes; the curve keeps its keys", where(), key));
                continue;
            }
            usize n = curve::serialize_slice_to_keys(*bytes, &c.keys);
            if (usize rest = bytes->size() % curve::raw_key_record_size; rest != 0)
                note(message, core::format("%v: %q is cut short: %v bytes after %v whole key records were ignored",
                                           where(), key, rest, n));
        } else {
            const std::string pkey = core::format("%v%v", OLD_POSITIONS_PREFIX, i);
            const std::string vkey = core::format("%v%v", OLD_VALUES_PREFIX, i);
            const Metadata_Entry *pe = find_entry(entries, pkey);
            const Metadata_Entry *ve = find_entry(entries, vkey);
            // The older form replaces the keys: a curve it has no entries for becomes empty.
            const std::span<const u8> *positions = entry_bytes(pe);
            const std::span<const u8> *values = entry_bytes(ve);
            // When both entries are absent nothing is noted. When one is unusable, its span below
            // is empty, which makes the pair count 0.
            if ((pe || ve) && (!positions || !values))
                note(message, core::format("%v: %q or %q is missing or does not hold bytes; the curve is empty",
                                           where(), pkey, vkey));
            std::span<const u8> p = positions ? *positions : std::span<const u8>();
            std::span<const u8> v = values ? *values : std::span<const u8>();
            // Unequal sizes count only when both arrays exist, since a missing one was already
            // reported above.
            if (p.size() % sizeof(f64) != 0 || v.size() % sizeof(f64) != 0 || (positions && values && p.size() != v.size()))
                note(message, core::format("%v: %v bytes of positions and %v bytes of values do not pair up; "
                                           "only whole pairs were read",
                                           where(), p.size(), v.size()));
            i64 interpolation = 0;
            if (const Metadata_Entry *ie = find_entry(entries, core::format("%v%v", OLD_INTERPOLATION_PREFIX, i))) {
                if (const i64 *m = std::get_if<i64>(&ie->value)) interpolation = *m;
                else note(message, core::format("%v: the interpolation is not an integer; read as Constant", where()));
            }
            // The shorter array decides, and a partial number is dropped: 24 bytes of positions
            // and 20 of values give 20 / 8 = 2 pairs. If load_old_keys then adds 1, the note says
            // 1 of 2 keys were skipped.
            const usize pairs = std::min(p.size(), v.size()) / sizeof(f64);
            const usize added = curve::load_old_keys(p, v, interpolation, &c.keys);
            if (added != pairs)
                note(message, core::format("%v: %v of %v keys skipped: a position or value is not a number", where(),
                                           pairs - added, pairs));
            continue;
        }
        // Reached only in the current form, as the older branch reports its skipped keys itself.
        // The keys are kept as read; NaN samples they cause become 0 in refresh_curve_data.
        if (!keys_are_finite(c.keys))
            note(message, core::format("%v: a key position or value is not a number", where()));
    }
    return message->empty();
}

}  // namespace graph
