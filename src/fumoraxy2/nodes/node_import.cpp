// The Import node type: its record and pins, its layout, its run-time pins and metadata, the
// import transform and the animated matrix of its bone and sub-mesh outputs.
#include "fumoraxy2/nodes/nodes_internal.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/simulator/context.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace nodes {

namespace {

// --- pins ---

constexpr std::string_view IMPORT_TRANSFORM_DESCRIPTION =
    "The transform can be applied to VDB grids to make them line up with the mesh. This works by using the inverse "
    "transform of the Import node as the transform of the VDB grids.";
// This text and the two below go to the pins created at run time, one description for each kind of
// pin; the label is what tells pins of the same kind apart.
constexpr std::string_view CAMERA_PIN_DESCRIPTION =
    "This pin represents an animated Camera node. Plugging this into the Control pin of a Camera node will override "
    "its position, orientation and field of view.";
constexpr std::string_view BONE_PIN_DESCRIPTION =
    "This pin represents a bone in the skeleton of the model. Plugging this into the Control pin of various nodes "
    "will override their transform.";
constexpr std::string_view MESH_PIN_DESCRIPTION =
    "This pin represents a sub-mesh of the model. Plugging this into the Control pin of various nodes will override "
    "their transform.";

// The fixed outputs that each Import node has. Pins for cameras, bones and sub-meshes are added
// per node at run time and tracked in the node's own lists. None of the fixed outputs is in those
// lists, so get_control_pin_import_matrix returns false for them.
Pin_Info import_outputs[] = {
    {.label = "Geometry", .description = "Geometry", .compatible_types = compatible_types_geometry_target},
    {.label = "Mask 1", .description = "Mask 1", .compatible_types = compatible_types_geometry_target},
    {.label = "Mask 2", .description = "Mask 2", .compatible_types = compatible_types_geometry_target},
    {.label = "Mask 3", .description = "Mask 3", .compatible_types = compatible_types_geometry_target},
    {.label = "Mask 4", .description = "Mask 4", .compatible_types = compatible_types_geometry_target},
    {.label = "Transform",
     .description = IMPORT_TRANSFORM_DESCRIPTION,
     .compatible_types = compatible_types_import_transform},
};

// node_import_get_parameters compares the first seven names as literal text and finds the mask
// tabs by position, mask m at index 7 + m. Renaming a tab therefore needs the same change there,
// and inserting one before "Mask 1" shifts the 7. The list must hold at least 7 +
// IMPORT_MASK_COUNT names.
constexpr std::string_view import_tabs[] = {"Asset",   "Animations", "Transform", "Playback", "Simulation", "Rendering",
                                            "Control", "Mask 1",     "Mask 2",    "Mask 3",   "Mask 4"};
// Written in lower case and without the leading dot.
constexpr std::string_view import_file_extensions[] = {"fbx", "abc", "obj"};

}  // namespace

// The callbacks cover the node's life: init starts with empty pin lists, read_metadata rebuilds
// the run-time pins through the add functions, write_metadata saves them, and delete_ releases
// what the node gathered.
Node_Info node_import_info = {
    .base = {.label = "Import",
             .vtable = {.init = node_import_init,
                        .delete_ = node_import_delete,
                        .get_parameters = node_import_get_parameters,
                        .read_metadata = node_import_read_metadata,
                        .write_metadata = node_import_write_metadata},
             .description = "This node represents an import.",
             .tabs = import_tabs,
             .toggleable = true,
             .import_file_ext = import_file_extensions},
    .parameters = node_import_parameters,
    .output_pins = import_outputs,
};

// --- init, delete ---

void node_import_init(graph::Node *node) {
    Node_Import *n = graph::node_cast<Node_Import>(node);
    // Empties only the node's own lists and takes no pin out of the graph. bone_pins[i] and
    // bone_indices[i] describe one pin, as do mesh_pins[i] and mesh_indices[i], so each pair must
    // be cleared together.
    n->camera_pins.clear();
    n->bone_pins.clear();
    n->mesh_pins.clear();
    n->bone_indices.clear();
    n->mesh_indices.clear();
}

void node_import_delete(graph::Node *node) {
    // The pins themselves go with the node's outputs.
    Node_Import *n = graph::node_cast<Node_Import>(node);
    // Swapping with an empty temporary frees the list's storage when the temporary dies; clear()
    // would drop the elements but keep the capacity.
    Output_Pin_List().swap(n->camera_pins);
    Output_Pin_List().swap(n->bone_pins);
    Output_Pin_List().swap(n->mesh_pins);
    Index_List().swap(n->bone_indices);
    Index_List().swap(n->mesh_indices);
    for (auto &m : n->mask_meshes) m.clear();
    for (auto &m : n->mask_bones) m.clear();
    // Metadata entries from the last write borrow these strings as their keys, so they must not be
    // read after this point.
    n->metadata_keys.clear();
}

// --- layout ---

namespace {

using Res = std::vector<std::string>;

// Appends ten names for the zero-based mask m: its mode, the "#mask" entry, and four pairs. For m
// = 1 these are mask_modes.1, #mask1, mask_colors.1.0, mask_refs.1.0 and so on up to
// mask_refs.1.3.
void append_mask(Res *res, usize m) {
    res->push_back(core::format("mask_modes.%d", m));
    res->push_back(core::format("#mask%d", m));
    // Color and reference are pushed in turn so that the two halves of a slot stay next to each
    // other in the layout.
    for (usize j = 0; j < 4; j++) {
        res->push_back(core::format("mask_colors.%d.%d", m, j));
        res->push_back(core::format("mask_refs.%d.%d", m, j));
    }
}

}  // namespace

// Picks the names by the tab's text and appends them to the list. A tab that matches nothing, the
// empty one included, adds nothing.
void node_import_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Import *n = graph::node_cast<Node_Import>(node);
    if (tab == "Asset") {
        res->emplace_back("#import_file");
    } else if (tab == "Animations") {
        res->emplace_back("animated");
        // A dependent entry is listed only while its switch is on; fps and lighting_bias below
        // follow the same pattern. Hiding an entry does not reset its value: the stored fps is
        // still handed on, together with override_fps, when a control matrix is computed.
        if (n->animated) res->emplace_back("#animations");
    } else if (tab == "Transform") {
        append_all(res, {"curr_xform.pivot", "curr_xform.master_scale", "curr_xform.scale", "curr_xform.position",
                         "curr_xform.rotation", "#scale_and_center_to_fit_and_auto_pivot"});
    } else if (tab == "Playback") {
        append_all(res, {"loop_animation", "override_fps"});
        if (n->override_fps) res->emplace_back("fps");
        append_all(res, {"frame_offset", "duration_offset", "#playback_info"});
    } else if (tab == "Simulation") {
        append_all(res, {"thickness_emission", "thickness_collision"});
    } else if (tab == "Rendering") {
        append_all(res, {"albedo", "volumetric_shading"});
        if (n->volumetric_shading) res->emplace_back("lighting_bias");
        append_all(res, {"render_all", "rendered_masks.0", "rendered_masks.1", "rendered_masks.2", "rendered_masks.3"});
    } else if (tab == "Control") {
        res->emplace_back("#control");
    } else {
        // Mask m sits at tab index 7 + m, so m = 2 compares with index 9, "Mask 3". The labels
        // differ, so at most one iteration appends and no break is needed.
        for (usize m = 0; m < IMPORT_MASK_COUNT; m++)
            if (tab == import_tabs[7 + m]) append_mask(res, m);
    }
}

// --- run-time pins ---

namespace {

// Builds a pin description for this one pin, since each has its own label, and adds the output to
// the node. The caller must record the returned pin in the matching list, or it is neither saved
// nor found as a control source.
graph::Output_Pin *add_runtime_pin(Node_Import *n, std::string_view name, std::string_view unnamed,
                                   std::string_view description, std::span<const graph::Type_Id> types) {
    // An empty name falls back to the placeholder. The placeholder becomes the pin's label, and
    // the label is what gets saved, so after reloading it returns as an ordinary name.
    std::string_view label = name.empty() ? unnamed : name;
    graph::Pin_Info_Base *info = graph::new_pin_info(n->node.info->registry, label, description, types, false);
    return graph::add_output_pin(&n->node, info);
}

// Removes the pin at a list position together with its model index. Later entries move down by
// one: with indices 3, 7, 9, removing position 1 leaves 3, 9, and the last pin is now at position
// 1. To remove several by position, go from the highest down.
bool remove_runtime_pin(Node_Import *n, Output_Pin_List *pins, Index_List *indices, usize position) {
    // Checks both lists because both are erased below; on false nothing has changed.
    if (position >= pins->size() || position >= indices->size()) return false;
    // Fetch the pointer before the erase; afterwards this position holds the next pin or none. The
    // lists drop the pin before the graph removes it, so they never point at a removed pin.
    graph::Output_Pin *pin = (*pins)[position];
    pins->erase(pins->begin() + static_cast<std::ptrdiff_t>(position));
    indices->erase(indices->begin() + static_cast<std::ptrdiff_t>(position));
    (void)graph::remove_pin(&n->node, graph::Any_Pin_Ptr(pin));
    return true;
}

}  // namespace

// A camera pin has no model index, so only its label is kept and saved.
graph::Output_Pin *node_import_add_camera_pin(graph::Node *node, std::string_view name) {
    Node_Import *n = graph::node_cast<Node_Import>(node);
    graph::Output_Pin *pin =
        add_runtime_pin(n, name, IMPORT_UNNAMED_CAMERA, CAMERA_PIN_DESCRIPTION, compatible_types_camera);
    n->camera_pins.push_back(pin);
    return pin;
}

// The index is stored unchecked; get_control_pin_import_matrix tests it against the model at each
// use. Avoid −1: the reader takes it to mean "no index", so such a pin would be saved but not
// restored.
graph::Output_Pin *node_import_add_bone_pin(graph::Node *node, i64 bone_index, std::string_view name) {
    Node_Import *n = graph::node_cast<Node_Import>(node);
    graph::Output_Pin *pin =
        add_runtime_pin(n, name, IMPORT_UNNAMED_PART, BONE_PIN_DESCRIPTION, compatible_types_import_control);
    n->bone_indices.push_back(bone_index);
    // Index and pin are pushed together so that the same position in both lists keeps describing
    // the same pin.
    n->bone_pins.push_back(pin);
    return pin;
}

// The sub-mesh counterpart of node_import_add_bone_pin, with the same pairing of lists and the
// same unchecked index.
graph::Output_Pin *node_import_add_mesh_pin(graph::Node *node, i64 mesh_index, std::string_view name) {
    Node_Import *n = graph::node_cast<Node_Import>(node);
    graph::Output_Pin *pin =
        add_runtime_pin(n, name, IMPORT_UNNAMED_PART, MESH_PIN_DESCRIPTION, compatible_types_import_control);
    n->mesh_indices.push_back(mesh_index);
    n->mesh_pins.push_back(pin);
    return pin;
}

// The position counts within bone_pins; it is not the bone's index in the model.
bool node_import_remove_bone_pin(graph::Node *node, usize position) {
    Node_Import *n = graph::node_cast<Node_Import>(node);
    return remove_runtime_pin(n, &n->bone_pins, &n->bone_indices, position);
}

bool node_import_remove_mesh_pin(graph::Node *node, usize position) {
    Node_Import *n = graph::node_cast<Node_Import>(node);
    return remove_runtime_pin(n, &n->mesh_pins, &n->mesh_indices, position);
}

// --- metadata ---

namespace {

// An unordered_map yields its keys in no fixed order. Sorting them makes the same selection
// produce the same sequence of entries at each write. Identifiers whose value is false are
// included too, so an explicit exclusion survives saving.
std::vector<u64> sorted_ids(const std::unordered_map<u64, bool> &selection) {
    std::vector<u64> ids;
    ids.reserve(selection.size());
    for (const auto &[id, included] : selection) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// An integer written in decimal or with a 0b, 0o, 0d or 0x prefix, the whole text; a sign only
// where `allow_sign`.
bool parse_integer(std::string_view text, bool allow_sign, bool *negative, u64 *out) {
    *negative = false;
    // Only one sign is taken. A second, as in "--5", reaches std::from_chars, which accepts no
    // minus for an unsigned type, and the parse fails.
    if (allow_sign && !text.empty() && (text[0] == '-' || text[0] == '+')) {
        *negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // A prefix needs at least one character after it, hence more than two. "0x1F" gives 31 and
    // "017" stays decimal 17. A bare "0x" is read as decimal, stops at the x and fails.
    if (text.size() > 2 && text[0] == '0') {
        switch (text[1]) {
        case 'b': base = 2; break;
        case 'o': base = 8; break;
        case 'd': base = 10; break;
        case 'x': base = 16; break;
        default: break;
        }
        // Strips only the prefixes recognized above, since std::from_chars does not accept them
        // itself. "0X1F" keeps its capital X and is refused.
        if (text[1] == 'b' || text[1] == 'o' || text[1] == 'd' || text[1] == 'x') text.remove_prefix(2);
    }
    // Reached with empty text for an empty input or a lone sign.
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
    // Digits must run to the very end and fit in 64 bits. "12a" fails here, though 12 has already
    // been stored, so use *out only when the result is true.
    return ec == std::errc{} && end == text.data() + text.size();
}

// Refuses both signs, so "-1" fails instead of wrapping to a huge identifier.
bool parse_u64(std::string_view text, u64 *out) {
    bool negative = false;
    return parse_integer(text, false, &negative, out);
}

bool parse_i64(std::string_view text, i64 *out) {
    bool negative = false;
    u64 magnitude = 0;
    if (!parse_integer(text, true, &negative, &magnitude)) return false;
    constexpr u64 limit = static_cast<u64>(INT64_MAX);
    // The negative range reaches one further than the positive: magnitude 9223372036854775808 is
    // accepted with a minus and refused without. The value is negated while still unsigned, where
    // wrapping is defined, and only then cast.
    if (negative ? magnitude > limit + 1 : magnitude > limit) return false;
    *out = negative ? static_cast<i64>(0 - magnitude) : static_cast<i64>(magnitude);
    return true;
}

// Splits at the first '.'; false when there is none.
bool split_once(std::string_view text, std::string_view *head, std::string_view *rest) {
    // "masks.0.meshes.42" splits into "masks" and "0.meshes.42"; repeated calls peel off one part
    // at a time. Either part may be empty, as in ".x" or "x.".
    usize dot = text.find('.');
    if (dot == std::string_view::npos) return false;
    *head = text.substr(0, dot);
    *rest = text.substr(dot + 1);
    return true;
}

// A bone or sub-mesh pin being read back: its label and its index in the model (−1: no index
// read, no pin).
struct Pin_Record {
    std::string name = std::string(IMPORT_UNNAMED_PART);
    i64 index = -1;
};
// By pin number. Keyed rather than a list, so that a number far beyond the pins written (a
// damaged file) makes one record, not a list of that length.
using Pin_Records = std::map<u64, Pin_Record>;

// The model of the node's asset once it is uploaded; null before.
const fs::Model *uploaded_model(const Node_Import *n) {
    const fs::Asset *asset = n->asset;
    // The index is tested against the current model list before it is used, which also covers an
    // asset that has no model yet. The returned pointer is borrowed from the context.
    if (!asset || !asset->ctx || asset->model_index < 0 ||
        asset->model_index >= static_cast<i64>(asset->ctx->sim_ctx.models.size()))
        return nullptr;
    const fs::Model *model = asset->ctx->sim_ctx.models[static_cast<usize>(asset->model_index)];
    return model && model->uploaded ? model : nullptr;
}

// Pin numbers taken before the asset has loaded; a model has no more bones or sub-meshes.
constexpr u64 MAX_PIN_RECORDS_UNLOADED = 4096;

// Pin numbers a file may name: fewer than the loaded model's bones (or sub-meshes), else fewer
// than MAX_PIN_RECORDS_UNLOADED.
u64 pin_number_limit(const Node_Import *n, bool bones) {
    // The limit is exclusive: a model with 20 bones allows pin numbers 0 to 19.
    const fs::Model *model = uploaded_model(n);
    if (!model) return MAX_PIN_RECORDS_UNLOADED;
    return bones ? model->bones.size() : model->meshes.size();
}

void read_mask_entry(Node_Import *n, std::string_view rest, const graph::Metadata_Entry_Value &value) {
    std::string_view number, kind_and_id, kind, id_text;
    // Expects a mask number, a kind and an identifier, as in "1.bones.42". An entry of another
    // shape is skipped without a message, so one bad entry does not stop the rest.
    if (!split_once(rest, &number, &kind_and_id) || !split_once(kind_and_id, &kind, &id_text)) return;
    i64 m = 0;
    u64 id = 0;
    // The number comes from the file and indexes a fixed set of masks, so it has to be
    // range-checked before the assignment below.
    if (!parse_i64(number, &m) || m < 0 || m >= static_cast<i64>(IMPORT_MASK_COUNT)) return;
    if (!parse_u64(id_text, &id)) return;
    const bool *included = std::get_if<bool>(&value);
    if (!included) return;
    // A repeated identifier overwrites the earlier value. Identifiers already selected on the node
    // but absent from the file are kept.
    if (kind == "meshes") n->mask_meshes[m][id] = *included;
    else if (kind == "bones") n->mask_bones[m][id] = *included;
}

// A pin number at or beyond `limit` is counted in *refused and read no further.
void read_pin_entry(Pin_Records *records, std::string_view rest, const graph::Metadata_Entry_Value &value, u64 limit,
                    i64 *refused) {
    // A pin's name and index arrive as separate entries, in either order, and meet in the record
    // filed under the pin number.
    std::string_view number, field;
    if (!split_once(rest, &number, &field)) return;
    u64 k = 0;
    if (!parse_u64(number, &k)) return;
    // Tested before the lookup below, because operator[] would create a record for any number. It
    // counts entries, not pins: a refused pin with both a name and an index counts twice.
    if (k >= limit) {
        (*refused)++;
        return;
    }
    Pin_Record &r = (*records)[k];
    if (field == "index") {
        // A value of the wrong type leaves the default, so the index stays −1 and no pin is made.
        if (const i64 *index = std::get_if<i64>(&value)) r.index = *index;
    } else if (field == "name") {
        if (const std::string_view *name = std::get_if<std::string_view>(&value)) r.name = std::string(*name);
    }
}

}  // namespace

void node_import_write_metadata(graph::Node *node, graph::Metadata_Handler *handler) {
    Node_Import *n = graph::node_cast<Node_Import>(node);
    // The entries borrow their keys from the node until the next write.
    n->metadata_keys.clear();
    // Stores the key text in the node and returns a view of it. The container must not move its
    // strings as it grows, or the views already handed out would dangle.
    auto key = [n](std::string text) -> std::string_view { return n->metadata_keys.emplace_back(std::move(text)); };

    // 1, 2. the mask selections, by identifier
    for (usize m = 0; m < IMPORT_MASK_COUNT; m++)
        for (u64 id : sorted_ids(n->mask_meshes[m]))
            graph::add_metadata_entry(handler, key(core::format("masks.%d.meshes.%d", m, id)), n->mask_meshes[m].at(id));
    for (usize m = 0; m < IMPORT_MASK_COUNT; m++)
        for (u64 id : sorted_ids(n->mask_bones[m]))
            graph::add_metadata_entry(handler, key(core::format("masks.%d.bones.%d", m, id)), n->mask_bones[m].at(id));
    // 3-5. the run-time pins
    for (usize i = 0; i < n->camera_pins.size(); i++)
        graph::add_metadata_entry(handler, key(core::format("camera_pins.%d", i)), n->camera_pins[i]->info->label);
    // Stops at the shorter list, so a pin is never written without its index. Numbers are list
    // positions and have no gaps: bones 3 and 9 give bone_pins.0.index = 3 and bone_pins.1.index =
    // 9.
    for (usize i = 0; i < n->bone_pins.size() && i < n->bone_indices.size(); i++) {
        graph::add_metadata_entry(handler, key(core::format("bone_pins.%d.name", i)), n->bone_pins[i]->info->label);
        graph::add_metadata_entry(handler, key(core::format("bone_pins.%d.index", i)), n->bone_indices[i]);
    }
    for (usize i = 0; i < n->mesh_pins.size() && i < n->mesh_indices.size(); i++) {
        graph::add_metadata_entry(handler, key(core::format("mesh_pins.%d.name", i)), n->mesh_pins[i]->info->label);
        graph::add_metadata_entry(handler, key(core::format("mesh_pins.%d.index", i)), n->mesh_indices[i]);
    }
    // 6.
    graph::add_metadata_entry(handler, "animation_index", n->animation_index);
}

// Pins are added to whatever the lists already hold, so call this on a node whose pin lists are
// empty, as node_import_init leaves them; a second read would add the same pins again.
void node_import_read_metadata(graph::Node *node, graph::Metadata_Handler *handler) {
    Node_Import *n = graph::node_cast<Node_Import>(node);
    if (!handler || !handler->entries) return;
    // Bone and mesh pins are gathered first and created after the loop, once both halves of each
    // are known. The map iterates by number, so pin 10 follows pin 9 whatever the order of the
    // entries.
    Pin_Records bones, meshes;
    const u64 bone_limit = pin_number_limit(n, true), mesh_limit = pin_number_limit(n, false);
    i64 refused = 0;
    for (const graph::Metadata_Entry &e : *handler->entries) {
        if (e.key == "animation_index") {
            // An entry of the wrong type selects animation 0; with no entry at all the node's
            // present value stays.
            const i64 *v = std::get_if<i64>(&e.value);
            n->animation_index = v ? *v : 0;
            continue;
        }
        std::string_view head, rest;
        if (!split_once(e.key, &head, &rest)) continue;
        if (head == "masks") {
            read_mask_entry(n, rest, e.value);
        } else if (head == "camera_pins") {
            u64 k = 0;
            const std::string_view *name = std::get_if<std::string_view>(&e.value);
            // The number must parse but does not set the position: camera pins are created in the
            // order of their entries.
            if (name && parse_u64(rest, &k)) (void)node_import_add_camera_pin(node, *name);
        } else if (head == "bone_pins") {
            read_pin_entry(&bones, rest, e.value, bone_limit, &refused);
        } else if (head == "mesh_pins") {
            read_pin_entry(&meshes, rest, e.value, mesh_limit, &refused);
        }
    }
    // Reported once, after the loop, so a badly damaged file produces one message instead of one
    // per entry.
    if (refused)
        core::log_error("node %q: %d bone or mesh pin entries name a pin beyond the model's (refused)", node->label,
                        refused);
    // A record without an index (a number that only a name entry mentioned) makes no pin.
    for (const auto &[k, r] : bones)
        if (r.index != -1) (void)node_import_add_bone_pin(node, r.index, r.name);
    for (const auto &[k, r] : meshes)
        if (r.index != -1) (void)node_import_add_mesh_pin(node, r.index, r.name);
}

// --- the import transform ---

Import_Transform get_import_transform(const Node_Import_Transform &transform) {
    Import_Transform out;
    // 1. a uniform scale
    const f32 power = std::pow(10.0f, static_cast<f32>(static_cast<i32>(transform.master_scale) - 4));
    // The scale is a percentage and the master scale a power of ten centered on 4. Scale 100 with
    // master value 4 gives 1; scale 50 with master value 6 gives 0.5 × 100 = 50.
    const f32 s = static_cast<f32>(transform.scale * 0.01) * power;
    out.scale = {s, s, s};
    // 2, 3. the rotation from the half angles
    f32 h[3];
    // Degrees to radians, then halved, as a quaternion is built from half angles: 90 degrees
    // becomes about 0.785.
    for (usize k = 0; k < 3; k++) h[k] = static_cast<f32>(transform.rotation[k] * 0.017453292519943295) * 0.5f;
    out.rotation = quaternion_from_half_angles(h[0], h[1], h[2]);
    // 4. the scaled pivot, rotated, added to the position
    const F32x3 pivot = {static_cast<f32>(transform.pivot[0]) * s, static_cast<f32>(transform.pivot[1]) * s,
                         static_cast<f32>(transform.pivot[2]) * s};
    // The pivot must be scaled before it is rotated and added, so that it matches geometry that is
    // scaled first, then rotated, then moved. With no rotation, s = 0.5, pivot {0, 2, 0} and
    // position {1, 0, 0}, the translation is {1, 1, 0}.
    const F32x3 moved = rotate_vector(out.rotation, pivot);
    for (usize k = 0; k < 3; k++) out.translation[k] = static_cast<f32>(transform.position[k]) + moved[k];
    return out;
}

// Finds the matrix of the bone or sub-mesh linked to a control pin, at the asset's current time.
// False means there is no matrix to use, and *out then holds its default value, because each check
// that can fail comes before the first assignment.
bool get_control_pin_import_matrix(graph::Input_Pin *control_pin, fs::Mat4 *out) {
    *out = {};
    // 1. the Import node and its uploaded model
    graph::Pin *resolved = control_pin ? get_first_linked_pin(control_pin) : nullptr;
    if (!resolved || !resolved->parent || !graph::node_is<Node_Import>(resolved->parent)) return false;
    Node_Import *n = graph::node_cast<Node_Import>(resolved->parent);
    // A model is returned only when the node has an asset, so n->asset needs no null test of its
    // own below.
    const fs::Model *model = uploaded_model(n);
    if (!model) return false;
    const fs::Asset *asset = n->asset;

    // 2. the frames of the asset's time
    const kam::FBX_Animation *animation = nullptr;
    // An index past the end uses the last animation: 7 with three animations picks number 2. A
    // negative index or an empty list passes null on.
    if (asset->curr_anim_index >= 0 && !asset->animations.empty())
        animation = &asset->animations[std::min<usize>(static_cast<usize>(asset->curr_anim_index),
                                                       asset->animations.size() - 1)];
    Frame_Pair frame;
    // Yields the two neighboring frames and the weight between them; the sub-mesh and bone
    // branches share the result, so both follow the same playback settings.
    frame.blend =
        fs::animation_frame_at_time(asset->timeline_time, n->loop_animation, n->override_fps, static_cast<f32>(n->fps),
                                    static_cast<f32>(n->frame_offset), static_cast<f32>(n->duration_offset), animation,
                                    &frame.frame_a, &frame.frame_b);

    // 3. a sub-mesh output: its global transform or its blended keyframes
    auto source = static_cast<graph::Output_Pin *>(resolved);
    if (auto it = std::find(n->mesh_pins.begin(), n->mesh_pins.end(), source); it != n->mesh_pins.end()) {
        const usize j = static_cast<usize>(it - n->mesh_pins.begin());
        // The pin's position in one list is used in the other, so it is checked against that list
        // too.
        if (j >= n->mesh_indices.size()) return false;
        const i64 index = n->mesh_indices[j];
        // The index may come from a saved file and need not fit the model now loaded.
        if (index < 0 || index >= static_cast<i64>(model->meshes.size())) return false;
        const fs::Mesh &mesh = model->meshes[static_cast<usize>(index)];
        *out = mesh.global_transform;
        // The rest transform is already in *out. It is replaced only if the keyframe index is
        // valid and the blend succeeds, so a mesh without animation still returns true.
        const i64 k = mesh.keyframe_anim_index;
        kam::FBX_Transform blended;
        if (k >= 0 && k < static_cast<i64>(mesh.keyframe_animations.size()) &&
            fs::keyframe_blend(mesh.keyframe_animations[static_cast<usize>(k)], frame.frame_a, frame.frame_b,
                               frame.blend, &blended))
            *out = fs::fbx_transform_to_matrix(blended);
        return true;
    }

    // 4. a bone output: its global transform or its blended per-frame matrices
    if (auto it = std::find(n->bone_pins.begin(), n->bone_pins.end(), source); it != n->bone_pins.end()) {
        const usize j = static_cast<usize>(it - n->bone_pins.begin());
        if (j >= n->bone_indices.size()) return false;
        const i64 index = n->bone_indices[j];
        const i64 bone_count = static_cast<i64>(model->bones.size());
        // Tested before the bone is read, and again what makes the index usable in both frames
        // below, provided each frame holds a matrix for each bone.
        if (index < 0 || index >= bone_count) return false;
        *out = model->bones[static_cast<usize>(index)].global_transform;
        // Frames outside the skeleton's are clamped to it; a frame that cannot be had (no
        // animation selected, an animation shorter than it claims) leaves the bone at rest.
        const fs::Bone_Frame *fa = fs::model_bone_frame(*model, frame.frame_a);
        // The second frame is looked up only if the first was found; both are needed for a blend.
        const fs::Bone_Frame *fb = fa ? fs::model_bone_frame(*model, frame.frame_b) : nullptr;
        if (!fa || !fb) return true;
        const fs::Mat4 &ma = fa->xforms[static_cast<usize>(index)];
        const fs::Mat4 &mb = fb->xforms[static_cast<usize>(index)];
        // Blends the matrices element by element: weight 0.25 between 2 and 4 gives 0.75 × 2 +
        // 0.25 × 4 = 2.5. Sub-meshes differ, as their transform is blended first and turned into a
        // matrix afterwards.
        for (usize e = 0; e < 16; e++) (*out)[e] = (1 - frame.blend) * ma[e] + frame.blend * mb[e];
        return true;
    }

    // 5. any other output (a camera, the fixed ones)
    return false;
}

}  // namespace nodes
