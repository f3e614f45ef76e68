// Keys on the clipboard: the 96-byte record of a copied key, copy, paste, delete, and the
// automatic tangents recomputed after a paste.
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace timeline_editor {

namespace {

// Writes the lowest byte first by shifting, so the record is the same whatever the byte order of
// the machine.
void put_u32(u8 *p, core::u32 v) {
    for (int i = 0; i < 4; i++) p[i] = u8(v >> (8 * i));
}
void put_u64(u8 *p, u64 v) {
    for (int i = 0; i < 8; i++) p[i] = u8(v >> (8 * i));
}
// Stores the bit pattern itself, so the number comes back exactly, without rounding through text.
void put_f64(u8 *p, f64 v) {
    u64 bits;
    std::memcpy(&bits, &v, 8);
    put_u64(p, bits);
}
core::u32 get_u32(const u8 *p) {
    core::u32 v = 0;
    // Widened before the shift: a u8 would be promoted to a signed int, which a high byte moved up
    // by 24 bits can overflow.
    for (int i = 0; i < 4; i++) v |= core::u32(p[i]) << (8 * i);
    return v;
}
u64 get_u64(const u8 *p) {
    u64 v = 0;
    for (int i = 0; i < 8; i++) v |= u64(p[i]) << (8 * i);
    return v;
}
f64 get_f64(const u8 *p) {
    u64 bits = get_u64(p);
    f64 v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// Uses find rather than the index operator, which would add an empty automation for an unknown
// parameter.
graph::Automation *find_automation(graph::Node *node, i64 param_idx) {
    auto it = node->parameter_automation.find(param_idx);
    return it == node->parameter_automation.end() ? nullptr : &it->second;
}

}  // namespace

void encode_copied_key(const Copied_Key &record, std::span<u8, COPIED_KEY_SIZE> out) {
    std::fill(out.begin(), out.end(), u8(0));  // the alignment gaps stay zero
    u8 *p = out.data();
    put_u64(p + 0, record.node_id);
    put_u64(p + 8, u64(record.param_idx));
    put_u64(p + 16, u64(record.component));
    for (int t = 0; t < 2; t++) {
        const curve::Tangent &tangent = record.key.tangents[t];
        // Each tangent takes 24 bytes: a 4-byte mode, a 4-byte gap and two numbers. The second
        // starts at 48, with its numbers at 56 and 64, and ends at 72 where the handle type
        // follows.
        u8 *q = p + 24 + 24 * t;
        put_u32(q, core::u32(tangent.mode));
        put_f64(q + 8, tangent.delta_time);
        put_f64(q + 16, tangent.delta_value);
    }
    put_u32(p + 72, core::u32(record.key.handle_type));
    put_f64(p + 80, record.key.value);
    put_f64(p + 88, record.key.position);
}

// Returns false on the first bad field and writes *out after every check has passed, so a rejected
// record leaves it untouched. Node and parameter are not checked here; paste_copied_keys looks
// them up.
bool decode_copied_key(std::span<const u8, COPIED_KEY_SIZE> bytes, Copied_Key *out) {
    const u8 *p = bytes.data();
    Copied_Key r;
    r.node_id = get_u64(p + 0);
    r.param_idx = i64(get_u64(p + 8));
    r.component = i64(get_u64(p + 16));
    // The component later indexes the four lanes of an automation.
    if (r.component < 0 || r.component > 3) return false;
    for (int t = 0; t < 2; t++) {
        const u8 *q = p + 24 + 24 * t;
        core::u32 mode = get_u32(q);
        // Checked before the cast, so the enum never holds a value beyond its last one. The number
        // is unsigned, which makes the upper bound enough.
        if (mode > core::u32(curve::Tangent_Mode::Constant)) return false;
        r.key.tangents[t].mode = curve::Tangent_Mode(mode);
        r.key.tangents[t].delta_time = get_f64(q + 8);
        r.key.tangents[t].delta_value = get_f64(q + 16);
        if (!std::isfinite(r.key.tangents[t].delta_time) || !std::isfinite(r.key.tangents[t].delta_value)) return false;
    }
    core::u32 handle = get_u32(p + 72);
    if (handle > core::u32(curve::Tangent_Handle_Type::Auto_Vectored)) return false;
    r.key.handle_type = curve::Tangent_Handle_Type(handle);
    r.key.value = get_f64(p + 80);
    r.key.position = get_f64(p + 88);
    // A NaN position would leave the sort in paste_copied_keys without a valid order, and an
    // infinite one would spoil the common offset.
    if (!std::isfinite(r.key.value) || !std::isfinite(r.key.position)) return false;
    *out = r;
    return true;
}

std::string encode_copied_keys(std::span<const Copied_Key> records) {
    std::string bytes(records.size() * COPIED_KEY_SIZE, '\0');
    for (usize i = 0; i < records.size(); i++)
        encode_copied_key(records[i], std::span<u8, COPIED_KEY_SIZE>(reinterpret_cast<u8 *>(bytes.data()) + i * COPIED_KEY_SIZE, COPIED_KEY_SIZE));
    return bytes;
}

std::vector<Copied_Key> decode_copied_keys(std::string_view bytes) {
    std::vector<Copied_Key> records;
    // A tail shorter than one record is ignored: 200 bytes hold 2 records and 8 spare bytes. A
    // record that fails to decode is dropped without losing the others.
    usize n = bytes.size() / COPIED_KEY_SIZE;
    records.reserve(n);
    for (usize i = 0; i < n; i++) {
        Copied_Key r;
        auto *p = reinterpret_cast<const u8 *>(bytes.data()) + i * COPIED_KEY_SIZE;
        if (decode_copied_key(std::span<const u8, COPIED_KEY_SIZE>(p, COPIED_KEY_SIZE), &r)) records.push_back(r);
    }
    return records;
}

// The records hold copies of the keys, so they stay usable after the originals are deleted, as cut
// requires.
std::vector<Copied_Key> collect_selected_keys(const Timeline_State &state) {
    std::vector<Copied_Key> records;
    if (!state.host || !state.host->graph) return records;
    for (graph::Node *node : state.host->graph->nodes)
        for (auto &[index, automation] : node->parameter_automation)
            for (i64 c = 0; c < 4; c++)
                for (const auto &key : automation.lanes[c].keys)
                    if (kui_selection::is_selected(state.key_selection, key_identity(key.get())))
                        records.push_back({node->id, index, c, *key});
    return records;
}

// With nothing selected the clipboard is still set, to zero records.
void copy_selected_keys(kui::Context *ctx, Timeline_State *state) {
    std::vector<Copied_Key> records = collect_selected_keys(*state);
    kui::set_clipboard(ctx->io, kui::clipboard_type::copied_keys, encode_copied_keys(records));
}

// Puts the records back into the nodes and parameters they came from and returns how many were
// placed. The old selection is cleared first, even if nothing can be pasted, so that afterwards
// just the pasted keys are selected.
usize paste_copied_keys(Timeline_State *state, std::span<const Copied_Key> records, f64 mouse_time) {
    state->key_selection.selected.clear();
    usize pasted = 0;
    if (!state->host || !state->host->graph) return 0;
    graph::Context *graph = state->host->graph;
    if (!records.empty()) {
        f64 p_min = std::numeric_limits<f64>::infinity();
        for (const Copied_Key &r : records) p_min = std::min(p_min, r.key.position);
        // One offset for all keeps their spacing: keys at 2 and 3.5 pasted at 5 move by 3 to 5 and
        // 6.5. The earliest is taken from all records, including those whose node no longer
        // exists. A negative mouse time counts as 0.
        const f64 offset = std::max(mouse_time, 0.0) - p_min;
        std::vector<graph::Lane *> touched;
        for (const Copied_Key &r : records) {
            if (r.component < 0 || r.component > 3) continue;
            graph::Node *node = graph::find_node_by_id(graph, r.node_id);
            if (!node) continue;
            graph::Automation *automation = find_automation(node, r.param_idx);
            if (!automation) continue;
            auto key = std::make_unique<curve::Key>(r.key);
            key->position += offset;
            // Has to happen before the move below, which leaves key empty.
            kui_selection::select(&state->key_selection, key_identity(key.get()));
            graph::Lane *lane = &automation->lanes[r.component];
            lane->keys.push_back(std::move(key));
            // Listed once per lane, however many keys it receives. The sort is stable and new keys
            // are appended, so at equal times a pasted key comes after the existing ones.
            if (std::find(touched.begin(), touched.end(), lane) == touched.end()) touched.push_back(lane);
            pasted++;
        }
        // One sort per touched lane: the order is the one sorting after each insertion gives.
        for (graph::Lane *lane : touched)
            std::stable_sort(lane->keys.begin(), lane->keys.end(),
                             [](const auto &a, const auto &b) { return a->position < b->position; });
    }
    // Runs after the sort, when each key has its final neighbours.
    update_graph_auto_tangents(graph);
    return pasted;
}

void paste_keys(kui::Context *ctx, Timeline_State *state, f64 mouse_time) {
    kui::Clipboard_Data data = kui::get_clipboard(ctx->io);
    // Other clipboard content is ignored and leaves the selection as it was.
    if (data.type != kui::clipboard_type::copied_keys) return;
    std::vector<Copied_Key> records = decode_copied_keys(data.bytes);
    (void)paste_copied_keys(state, records, mouse_time);
}

void delete_selected_keys(Timeline_State *state) {
    if (state->host && state->host->graph) {
        for (graph::Node *node : state->host->graph->nodes)
            for (auto &[index, automation] : node->parameter_automation)
                for (graph::Lane &lane : automation.lanes) {
                    // A lane that was already empty keeps its visible flag; one emptied by this
                    // deletion is hidden below.
                    if (lane.keys.empty()) continue;
                    std::erase_if(lane.keys, [&](const auto &key) {
                        return kui_selection::is_selected(state->key_selection, key_identity(key.get()));
                    });
                    if (lane.keys.empty()) lane.visible = false;
                }
    }
    // Cleared even without a graph, so no identity of a deleted key stays selected.
    state->key_selection.selected.clear();
}

// Goes through every lane of the graph, not just the changed ones, so callers need not track what
// they touched. A null graph is accepted.
void update_graph_auto_tangents(graph::Context *graph) {
    if (!graph) return;
    for (graph::Node *node : graph->nodes)
        for (auto &[index, automation] : node->parameter_automation)
            for (graph::Lane &lane : automation.lanes) curve::update_auto_tangents(&lane.keys);
}

}  // namespace timeline_editor
