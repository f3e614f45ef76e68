// The Force: Noise and Force: Vector Field node types: their records and pins, their update
// (the placement), their layouts, and the vector field's vectors as node metadata.
#include "fumoraxy2/nodes/node_force_layout.h"

#include "core/hash.h"
#include "core/log.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <new>

namespace nodes {

namespace {

using namespace force_layout;

// One list serves the output pins of both node types, so a type added or removed here changes what
// Force: Noise and Force: Vector Field can both be linked to.
const graph::Type_Id field_output_types[] = {graph::type_id<Node_Emitter>(), graph::type_id<Node_Simulation>()};

// The only input pin of the noise node. The node's control_pin field is separate and has no entry
// here.
Pin_Info noise_inputs[] = {{.label = "Mask Shapes",
                            .description = "Source shapes before transformation.",
                            .compatible_types = compatible_types_shape_source}};
Pin_Info noise_outputs[] = {
    {.label = "Force", .description = "Represents force data.", .compatible_types = field_output_types}};
// The vector field has pin arrays of its own, though its input reads the same as the noise node's,
// so either type's pins can change without touching the other's.
Pin_Info vector_field_inputs[] = {{.label = "Mask Shapes",
                                   .description = "Source shapes before transformation.",
                                   .compatible_types = compatible_types_shape_source}};
Pin_Info vector_field_outputs[] = {
    {.label = "Force", .description = "Represents vector field data.", .compatible_types = field_output_types}};

// node_force_noise_get_parameters compares against these names as plain text. After a rename of
// "General" in one place only, that tab would fall through to append_shared_tab and lose its rows.
constexpr std::string_view noise_tabs[] = {"General", "Transform", "Masking", "Visual"};
// Six tabs: "Asset", "Transform", "Chaos" and "Info" have branches of their own in
// node_force_vector_field_get_parameters, while "Masking" and "Visual" reach append_shared_tab. A
// new tab needs a branch there unless the shared function knows its name.
constexpr std::string_view vector_field_tabs[] = {"Asset", "Transform", "Chaos", "Masking", "Info", "Visual"};

// The stride of one saved vector. Reading divides the byte length by it and copies in multiples of
// it.
constexpr usize VECTOR_BYTES = sizeof(F32x4);
// Vectors are saved as the raw memory of F32x4, so another element size would make existing
// projects read back as different vectors. The build stops here instead.
static_assert(VECTOR_BYTES == 16);

}  // namespace

// There is no delete_ or metadata callback because this type, unlike the vector field, keeps no
// vector array or filename. Designated initializers must stay in the order in which the members
// are declared.
Node_Info node_force_noise_info = {
    .base = {.label = "Force: Noise",
             .vtable = {.update = node_force_noise_update, .get_parameters = node_force_noise_get_parameters},
             .description = "This node represents a force comprised of random noise that can be used to inject random "
                            "velocities into the simulation and apply forces to particles. This is very useful for "
                            "adding detail or chaos to any simulation.",
             .tabs = noise_tabs,
             .toggleable = true},
    .parameters = node_force_noise_parameters,
    .input_pins = noise_inputs,
    .output_pins = noise_outputs,
};

// The extra callbacks belong to the vectors: delete_ releases them, and the metadata pair carries
// them in and out of a project, since they have no row in the parameter table. Dropping one of the
// pair would lose the field on save or on load.
Node_Info node_force_vector_field_info = {
    .base = {.label = "Force: Vector Field",
             .vtable = {.delete_ = node_force_vector_field_delete,
                        .update = node_force_vector_field_update,
                        .get_parameters = node_force_vector_field_get_parameters,
                        .read_metadata = node_force_vector_field_read_metadata,
                        .write_metadata = node_force_vector_field_write_metadata},
             .description = "This node represents an imported .fga vector field that can be used to inject custom "
                            "velocities into the simulation and apply forces to particles.",
             .tabs = vector_field_tabs,
             .max_instances = 1,
             .toggleable = true},
    .parameters = node_force_vector_field_parameters,
    .input_pins = vector_field_inputs,
    .output_pins = vector_field_outputs,
};

// --- Force: Noise ---

void node_force_noise_update(graph::Node *node) { update_node_transform(graph::node_cast<Node_Force_Noise>(node)); }

// Appends the names of the rows for one tab to res and keeps what res already holds. Only
// "General" is specific to noise; the other tabs use the layout shared with the other force nodes.
void node_force_noise_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Force_Noise *f = graph::node_cast<Node_Force_Noise>(node);
    if (tab == "General") {
        // Plain names are fields of Node_Force_Noise that have a row in the parameter table. The
        // entry starting with "#" names no field. Here scale is listed under "General" because it
        // sets the noise frequency, whereas the vector field lists its scale under "Transform".
        append_all(res, {"force_active", "tether_shape", "show_mask", "mode", "scale", "seed", "octaves", "lacunarity",
                         "gain", "amplitude", "bias", "animation_speed", "curl_noise", "#noise_force_preview"});
    } else {
        // Reached for "Transform", "Masking" and "Visual". The node is passed along with its own
        // type, so the shared code can read its fields.
        append_shared_tab(f, tab, res);
    }
}

// --- Force: Vector Field ---

void node_force_vector_field_update(graph::Node *node) {
    // The transform is refreshed from the node's placement fields; the vectors themselves are not
    // moved or rotated.
    update_node_transform(graph::node_cast<Node_Force_Vector_Field>(node));
}

// Works like the noise version, with more tabs handled here because their rows differ from the
// shared ones.
void node_force_vector_field_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Force_Vector_Field *f = graph::node_cast<Node_Force_Vector_Field>(node);
    if (tab == "Asset") {
        // The filename parameter is not listed as a row of its own; the "#open_file" entry stands
        // in this tab instead.
        append_all(res, {"#open_file", "force_active", "tether_shape", "show_mask", "mode", "strength", "size"});
    } else if (tab == "Transform") {
        // The shared placement rows come first, then this type's own scale, which is why
        // "Transform" is not left to append_shared_tab.
        append_transform_params(f, res);
        res->emplace_back("scale");
    } else if (tab == "Chaos") {
        append_chaos(res);
    } else if (tab == "Info") {
        // The tab holds a single entry that is no parameter. The internal rows num, min_bounds and
        // max_bounds are not listed here by name.
        res->emplace_back("#vf_stats");
    } else {
        append_shared_tab(f, tab, res);
    }
}

// Releases only what the fields own, not the node itself. Both fields stay valid and empty
// afterwards, so a second call does no harm.
void node_force_vector_field_delete(graph::Node *node) {
    Node_Force_Vector_Field *f = graph::node_cast<Node_Force_Vector_Field>(node);
    // Swapping with an empty temporary hands the storage to the temporary, which frees it at the
    // end of the statement. clear() would keep the capacity allocated.
    Vector_Field_Vectors().swap(f->vectors);
    std::string().swap(f->filename);
}

void node_force_vector_field_write_metadata(graph::Node *node, graph::Metadata_Handler *handler) {
    Node_Force_Vector_Field *f = graph::node_cast<Node_Force_Vector_Field>(node);
    // The span covers all four components of each vector, the fourth included, in memory order.
    // The reader looks for the same key, so both sides must keep using the constant. With no
    // vectors the span is empty.
    graph::add_metadata_entry_for_slice(handler, VECTOR_FIELD_METADATA_KEY, std::span<const F32x4>(f->vectors));
}

// Works in three stages: take the bytes of the matching entries, clean them, then derive the hash
// and the largest length from the result. The derived values have to come last, because they
// describe the vectors that were finally kept.
void node_force_vector_field_read_metadata(graph::Node *node, graph::Metadata_Handler *handler) {
    Node_Force_Vector_Field *f = graph::node_cast<Node_Force_Vector_Field>(node);
    // Without an entry list nothing is touched: vectors, hash and magnitude keep their values. A
    // list without a "vectors" entry does not return here, and the derived values are then
    // recomputed from the vectors already held.
    if (!handler->entries) return;
    for (const graph::Metadata_Entry &e : *handler->entries) {
        if (e.key != VECTOR_FIELD_METADATA_KEY) continue;
        // get_if gives null when the entry holds another kind of value. Such an entry is skipped
        // before the vectors are cleared, so it cannot wipe what an earlier entry brought.
        const auto *bytes = std::get_if<std::span<const u8>>(&e.value);
        if (!bytes) continue;
        // Dropping the old vectors first makes a later matching entry replace an earlier one, even
        // when the later one is too short to hold a vector. It also frees the old storage before
        // the new one is requested.
        Vector_Field_Vectors().swap(f->vectors);
        // Integer division drops a partial vector: 40 bytes give 40 / 16 = 2 vectors, and the last
        // 8 bytes are ignored.
        const usize count = bytes->size() / VECTOR_BYTES;
        if (count == 0) continue;
        try {
            // The count comes from the loaded data and may be large, so a failed allocation is
            // caught. The node then ends up without vectors, and loading goes on with the next
            // entry.
            f->vectors.resize(count);
        } catch (const std::bad_alloc &) {
            core::log_error("Vector field: no memory for %d vectors", count);
            Vector_Field_Vectors().swap(f->vectors);
            continue;
        }
        // A byte span promises no alignment for F32x4, so the bytes are copied rather than read
        // through a cast pointer. Exactly count whole vectors are copied, which matches the
        // resized storage.
        std::memcpy(f->vectors.data(), bytes->data(), count * VECTOR_BYTES);
        usize replaced = 0;
        // All four components are checked, not just xyz, because the fourth is hashed and saved
        // too. A single NaN or infinity would otherwise spread into the arithmetic done with the
        // field.
        for (F32x4 &v : f->vectors)
            for (f32 &c : v)
                if (!std::isfinite(c)) {
                    c = 0;
                    replaced++;
                }
        // One message with the total per entry, so that a badly damaged field does not flood the
        // log.
        if (replaced) core::log_warning("Vector field: %d vector components were no number and became 0", replaced);
    }
    // The vectors must fill the grid the node records; the derived values follow what was read.
    const f64 expected = f->num[0].value * f->num[1].value * f->num[2].value;
    if (!f->vectors.empty() && static_cast<f64>(f->vectors.size()) != expected) {
        core::log_error("node %q: %d vectors do not fill its %vx%vx%v grid (refused)", node->label, f->vectors.size(),
                        f->num[0].value, f->num[1].value, f->num[2].value);
        Vector_Field_Vectors().swap(f->vectors);
    }
    // The view is taken after cleaning, so the hash covers the vectors as held in memory. It can
    // differ from a hash of the saved bytes when components were replaced by 0.
    const auto bytes = std::span<const F32x4>(f->vectors);
    // No vectors give the fixed value 0 rather than the hash of an empty range, which for FNV-1a
    // is a nonzero start value. The unsigned hash is stored as i64, so it may appear negative.
    f->vectors_hash = f->vectors.empty() ? 0
                                         : static_cast<i64>(core::fnv1a_64(std::span<const u8>(
                                               reinterpret_cast<const u8 *>(bytes.data()), bytes.size_bytes())));
    // Starting again from 0 keeps an old maximum from surviving a reload and gives 0 for an empty
    // field.
    f->max_magnitude = 0;
    // The squares are formed in f64 because they can exceed the f32 range: a component of 1e30
    // squares to 1e60, while f32 ends near 3.4e38. The fourth component does not count, so (3, 4,
    // 0, 9) has length 5.
    for (const F32x4 &v : f->vectors)
        f->max_magnitude = std::max(f->max_magnitude, std::sqrt(static_cast<f64>(v[0]) * v[0] + static_cast<f64>(v[1]) * v[1] +
                                                                static_cast<f64>(v[2]) * v[2]));
}

}  // namespace nodes
