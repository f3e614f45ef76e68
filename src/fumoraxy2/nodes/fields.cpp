// Field path resolution over the field tables, and the start-up check of parameter names.
#include "fumoraxy2/nodes/nodes_internal.h"

#include "core/format.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace nodes {

std::string_view error_message(Error error) {
    // Indexed by the enumerator's number, so the order must follow Error. The assertion below
    // checks the count but not the order.
    static constexpr std::string_view messages[] = {
        "no error",
        "node type registration failed",
        "no such field",
        "bad field path",
        "parameter does not match its field",
        "parameter name used twice",
        "enumeration value out of range",
    };
    static_assert(std::size(messages) == static_cast<usize>(Error::Count), "one message per error");
    usize i = static_cast<usize>(error);
    // Error::Count itself and larger numbers fall through to the fallback text.
    return i < std::size(messages) ? messages[i] : "unknown error";
}

namespace {

using Table_Getter = std::span<const Field_Info> (*)();

// Filled during static initialisation, read-only from main on.
std::unordered_map<graph::Type_Id, Table_Getter> &field_tables() {
    // A function-local static is built on first use, so tables can be entered from the static
    // initialisers of any unit without depending on their order.
    static std::unordered_map<graph::Type_Id, Table_Getter> tables;
    return tables;
}

}  // namespace

// The type is looked up now, but the table getter is stored uncalled until a lookup needs it.
// emplace keeps the first entry if a type is entered twice. The constant true lets the call
// initialise a namespace-scope bool, which is how NODES_ENTER_FIELD_TABLE_ runs it before main.
bool detail::enter_field_table(graph::Type_Id (*type)(), std::span<const Field_Info> (*fields)()) {
    field_tables().emplace(type(), fields);
    return true;
}

std::span<const Field_Info> find_struct_fields(graph::Type_Id type) {
    auto &tables = field_tables();
    auto it = tables.find(type);
    // An unknown type gives an empty span, which callers take to mean that there is no field
    // table.
    return it == tables.end() ? std::span<const Field_Info>{} : it->second();
}

namespace {

std::string_view type_name(graph::Type_Id type) { return type && !type->name.empty() ? type->name : "(unnamed type)"; }

// Passes the error straight through so that a caller can write the message and return in one
// statement. A null message drops the text, not the error.
Error fail(Error error, std::string *message, graph::Type_Id root, std::string_view path, std::string why) {
    if (message) *message = core::format("%s: %q: %s", type_name(root), path, why);
    return error;
}

}  // namespace

// Adds up the offset while stepping through the types. For "modulations.2.noise_seed" it takes the
// offset of modulations, adds 2 times the element size, then adds the offset of noise_seed within
// the element. A failure returns before out is written, so out has meaning only with Error::None.
Error resolve_field_path(graph::Type_Id root, std::span<const Field_Info> root_fields, std::string_view path,
                         graph::Field_Ref *out, std::string *message) {
    if (root_fields.empty()) return fail(Error::No_Such_Field, message, root, path, "the type has no field table");
    if (path.empty()) return fail(Error::Bad_Field_Path, message, root, path, "empty path");

    // Walk the path one component at a time: a field of the current structure, or an
    // element of the current array.
    graph::Type_Id type = root;
    // When the current type is an array of structures, this already holds the table of the
    // structure inside it. It stays unchanged while indices are consumed, so nested arrays need no
    // extra lookup.
    std::span<const Field_Info> fields = root_fields;  // of the structure inside `type`
    usize offset = 0;
    usize start = 0;
    while (true) {
        usize dot = path.find('.', start);
        std::string_view part = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // The part of the path already resolved, without its trailing dot, used in the messages.
        // At noise_seed in the example above it is "modulations.2".
        std::string_view prefix = path.substr(0, start == 0 ? 0 : start - 1);
        if (part.empty()) return fail(Error::Bad_Field_Path, message, root, path, "empty component");

        // The array test must come before the field test: for an array of structures fields is
        // already filled, and a field name given without an index would otherwise resolve as if it
        // named the first element.
        if (type->kind == graph::Type_Kind::Array) {
            usize index = 0;
            // The index is unsigned, so "-1" is refused as no number. Leading zeros are accepted:
            // "02" means 2.
            auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), index);
            if (ec != std::errc{} || end != part.data() + part.size())
                return fail(Error::Bad_Field_Path, message, root, path,
                            core::format("%q indexes the array %q and is no index", part, prefix));
            // Checked before the multiplication below, so the offset stays inside the array.
            if (index >= type->count)
                return fail(Error::Bad_Field_Path, message, root, path,
                            core::format("index %d is out of range for %q (%d elements)", index, prefix, type->count));
            // For bool[4][4] and the path "mask_colors.0.3", the first step adds 0 rows and the
            // second adds 3 elements, one dimension per component.
            offset += index * type->elem->size;
            type = type->elem;
        } else if (!fields.empty()) {
            auto it = std::find_if(fields.begin(), fields.end(), [&](const Field_Info &f) { return f.name == part; });
            if (it == fields.end())
                return fail(Error::No_Such_Field, message, root, path,
                            core::format("no field %q in %s", part, type_name(type)));
            // Table offsets count from the structure that declares the field, so they are added to
            // what the outer levels gave.
            offset += it->offset;
            type = it->type;
            // A field that holds no structure with a table leaves this empty. A further component
            // then fails below, unless the field is an array and the component is an index.
            fields = it->nested ? it->nested() : std::span<const Field_Info>{};
        } else {
            return fail(Error::Bad_Field_Path, message, root, path,
                        core::format("%q is neither a structure nor an array (%s)", prefix, type_name(type)));
        }

        if (dot == std::string_view::npos) break;
        start = dot + 1;
        if (start == path.size()) return fail(Error::Bad_Field_Path, message, root, path, "empty component");
    }
    *out = graph::Field_Ref{path, offset, type, root};
    return Error::None;
}

// A type without a field table yields an empty span here, which the full version reports as
// No_Such_Field.
Error resolve_field_path(graph::Type_Id root, std::string_view path, graph::Field_Ref *out, std::string *message) {
    return resolve_field_path(root, find_struct_fields(root), path, out, message);
}

// Discards the kind of failure and its message, as the registry's resolver returns a plain bool.
// check_parameter_fields resolves names again with the message kept.
bool resolve_node_field(graph::Type_Id node_type, std::string_view path, graph::Field_Ref *out) {
    return resolve_field_path(node_type, path, out) == Error::None;
}

// Copies the bytes with memcpy, so value needs no particular alignment, but it must point to at
// least as many readable bytes as the case for the type's size copies.
i64 read_enum_value(graph::Type_Id enum_type, const void *value) {
    switch (enum_type->size) {
    case 1: {
        u8 v;
        std::memcpy(&v, value, 1);
        // The signed cast is what extends the sign: the byte 0xFF becomes -1 for a signed
        // enumeration and 255 for an unsigned one.
        return enum_type->int_signed ? static_cast<i64>(static_cast<core::i8>(v)) : static_cast<i64>(v);
    }
    case 2: {
        core::u16 v;
        std::memcpy(&v, value, 2);
        return enum_type->int_signed ? static_cast<i64>(static_cast<core::i16>(v)) : static_cast<i64>(v);
    }
    case 4: {
        u32 v;
        std::memcpy(&v, value, 4);
        return enum_type->int_signed ? static_cast<i64>(static_cast<i32>(v)) : static_cast<i64>(v);
    }
    // Any size other than 1, 2 or 4 is read as eight bytes. An unsigned value above the i64
    // maximum comes out negative.
    default: {
        i64 v;
        std::memcpy(&v, value, 8);
        return v;
    }
    }
}

bool is_enum_value_valid(graph::Type_Id enum_type, i64 value) {
    if (!enum_type || enum_type->kind != graph::Type_Kind::Enum) return false;
    // Without a list of values, enumerators are numbered by position, so three names accept 0, 1
    // and 2. The sign is tested first because a negative number would become huge in the cast.
    if (enum_type->enum_values.empty()) return value >= 0 && static_cast<u64>(value) < enum_type->enum_names.size();
    // With explicit values the numbering may have gaps or negative entries, so the value has to be
    // found in the list itself.
    return std::find(enum_type->enum_values.begin(), enum_type->enum_values.end(), value) !=
           enum_type->enum_values.end();
}

Error check_parameter_fields(graph::Registry *registry, std::string *message) {
    // A stable order, so that the first failure reported does not depend on hashing.
    std::vector<const graph::Node_Traits *> types;
    // Stores pointers into the registry's own entries, so node_traits must not lose entries while
    // the vector is in use.
    for (const auto &[type, traits] : registry->node_traits) types.push_back(&traits);
    std::sort(types.begin(), types.end(),
              [](const graph::Node_Traits *a, const graph::Node_Traits *b) { return a->name < b->name; });

    for (const graph::Node_Traits *traits : types) {
        graph::Node_Info_Base *info = traits->info;
        std::span<const Field_Info> fields = find_struct_fields(info->type);
        // An empty table cannot be told apart from a missing one, so neither is checked.
        if (fields.empty()) continue;
        // Rebuilt for each node type, so two types may use the same parameter name. It maps a name
        // to the index where it first appeared.
        std::unordered_map<std::string_view, i64> seen;
        for (i64 i = 0; i < info->parameter_count; i++) {
            const graph::Parameter_Info *p = registry->get_parameter_info(info, i);
            if (!p) continue;
            // Adds the node type, index and name to a reason and returns the error, so each check
            // below can end the whole run with one return.
            auto report = [&](Error error, std::string why) {
                if (message) *message = core::format("node type %s, parameter %d %q: %s", traits->name, i, p->name, why);
                return error;
            };
            // 1. the name is a field of the structure
            graph::Field_Ref ref;
            std::string why;
            Error e = resolve_field_path(info->type, fields, p->name, &ref, &why);
            // Has to come before the comparison below, because ref is filled in only when the path
            // resolves. The nested message already names the structure and the path.
            if (e != Error::None) return report(e, why);
            // 2. and it is the field the descriptor is bound to
            if (ref.offset != p->offset || ref.type != p->field.type)
                return report(Error::Field_Mismatch,
                              core::format("the name resolves to a field of type %s at offset %d, the descriptor is "
                                           "bound to type %s at offset %d",
                                           type_name(ref.type), ref.offset, type_name(p->field.type), p->offset));
            // 3. names are unique within the type
            auto [it, fresh] = seen.emplace(p->name, i);
            // emplace leaves an existing entry alone, so it->second is still the earlier index. If
            // parameters 1 and 4 share a name, the error is reported for 4 and names 1.
            if (!fresh)
                return report(Error::Duplicate_Parameter_Name, core::format("parameter %d has the same name", it->second));
            // 4. an enumeration default names an enumerator
            if (p->default_value.type) {
                graph::Type_Id e_type = graph::enum_type(p->default_value.type);
                // A null result means there is no enumeration to check, so a default of another
                // type passes without its bytes being read.
                if (e_type) {
                    i64 v = read_enum_value(e_type, p->default_value.bytes);
                    if (!is_enum_value_valid(e_type, v))
                        return report(Error::Enum_Value_Out_Of_Range,
                                      core::format("the default %d is no value of %s", v, type_name(e_type)));
                }
            }
        }
    }
    // Also the result when no registered type has a field table, since there was nothing to
    // compare.
    return Error::None;
}

}  // namespace nodes

// The field tables of the product's structures, by the header that declares each (see fields.h).
// node_camera.h
NODES_STRUCT_TABLE(Camera_Exposed, NODES_CAMERA_EXPOSED)
NODES_NODE_STRUCT_TABLE(Node_Camera, NODES_NODE_CAMERA)
NODES_NODE_STRUCT_TABLE(Node_Camera_Utility_Look_At, NODES_NODE_CAMERA_LOOK_AT)
// node_collider.h
NODES_NODE_STRUCT_TABLE(Node_Collider, NODES_NODE_COLLIDER)
// node_emitter.h
NODES_NODE_STRUCT_TABLE(Node_Emitter, NODES_NODE_EMITTER)
NODES_NODE_STRUCT_TABLE(Node_Particles_Emitter, NODES_NODE_PARTICLES_EMITTER)
// node_export.h
NODES_NODE_STRUCT_TABLE(Node_Export_VDB, NODES_NODE_EXPORT_VDB)
NODES_NODE_STRUCT_TABLE(Node_Export_Particles, NODES_NODE_EXPORT_PARTICLES)
// node_force.h
NODES_NODE_STRUCT_TABLE(Node_Force_Noise, NODES_NODE_FORCE_NOISE)
NODES_NODE_STRUCT_TABLE(Node_Force_Vector_Field, NODES_NODE_FORCE_VECTOR_FIELD)
NODES_NODE_STRUCT_TABLE(Node_Force_Vorticles, NODES_NODE_FORCE_VORTICLES)
NODES_NODE_STRUCT_TABLE(Node_Force_Point, NODES_NODE_FORCE_POINT)
NODES_NODE_STRUCT_TABLE(Node_Force_Line, NODES_NODE_FORCE_LINE)
NODES_NODE_STRUCT_TABLE(Node_Force_Toroidal, NODES_NODE_FORCE_TOROIDAL)
// node_import.h
NODES_STRUCT_TABLE(Node_Import_Transform, NODES_NODE_IMPORT_TRANSFORM)
NODES_NODE_STRUCT_TABLE(Node_Import, NODES_NODE_IMPORT)
// node_light.h
NODES_NODE_STRUCT_TABLE(Node_Light_Ambient, NODES_NODE_LIGHT_AMBIENT)
NODES_NODE_STRUCT_TABLE(Node_Light_Point, NODES_NODE_LIGHT_POINT)
NODES_NODE_STRUCT_TABLE(Node_Light_Directional, NODES_NODE_LIGHT_DIRECTIONAL)
NODES_NODE_STRUCT_TABLE(Node_Light_Spot, NODES_NODE_LIGHT_SPOT)
// node_render.h
NODES_STRUCT_TABLE(Node_Export2_Image_Sizes, NODES_NODE_EXPORT2_IMAGE_SIZES)
NODES_STRUCT_TABLE(Render_Common_Settings, NODES_RENDER_COMMON)
NODES_STRUCT_TABLE(Render_Motion_Vector_Settings, NODES_RENDER_MOTION_VECTOR)
NODES_STRUCT_TABLE(Render_Temperature_Settings, NODES_RENDER_TEMPERATURE)
NODES_STRUCT_TABLE(Render_Smoke_Settings, NODES_RENDER_SMOKE)
NODES_STRUCT_TABLE(Render_Flames_Settings, NODES_RENDER_FLAMES)
NODES_STRUCT_TABLE(Render_Normal_Settings, NODES_RENDER_NORMAL)
NODES_STRUCT_TABLE(Render_Derivative_Normal_Settings, NODES_RENDER_DERIVATIVE_NORMAL)
NODES_STRUCT_TABLE(Render_Depth_Settings, NODES_RENDER_DEPTH)
NODES_STRUCT_TABLE(Render_Shapes_Shadow_Settings, NODES_RENDER_SHAPES_SHADOW)
NODES_STRUCT_TABLE(Render_Shapes_Scattering_Settings, NODES_RENDER_SHAPES_SCATTERING)
NODES_STRUCT_TABLE(Render_Six_Point_Settings, NODES_RENDER_SIX_POINT)
NODES_STRUCT_TABLE(Render_Settings, NODES_RENDER_SETTINGS)
NODES_NODE_STRUCT_TABLE(Node_Render, NODES_NODE_RENDER)
// node_scene.h
NODES_NODE_STRUCT_TABLE(Node_Scene, NODES_NODE_SCENE)
NODES_STRUCT_TABLE(Node_Shading_adv_parameters, NODES_NODE_SHADING_ADV_PARAMETERS)
NODES_NODE_STRUCT_TABLE(Node_Shading, NODES_NODE_SHADING)
NODES_NODE_STRUCT_TABLE(Node_Ground, NODES_NODE_GROUND)
NODES_NODE_STRUCT_TABLE(Node_Skybox, NODES_NODE_SKYBOX)
// node_shape.h
NODES_NODE_STRUCT_TABLE(Node_Shape_Primitive, NODES_NODE_SHAPE_PRIMITIVE)
NODES_NODE_STRUCT_TABLE(Node_Shape_Transform, NODES_NODE_SHAPE_TRANSFORM)
NODES_NODE_STRUCT_TABLE(Node_Shape_Noise, NODES_NODE_SHAPE_NOISE)
NODES_NODE_STRUCT_TABLE(Node_Shape_Blend, NODES_NODE_SHAPE_BLEND)
NODES_NODE_STRUCT_TABLE(Node_Shape_Modifier, NODES_NODE_SHAPE_MODIFIER)
NODES_NODE_STRUCT_TABLE(Node_Shape_Burst, NODES_NODE_SHAPE_BURST)
NODES_NODE_STRUCT_TABLE(Node_Shape_Bitmap, NODES_NODE_SHAPE_BITMAP)
// node_shape_particles.h
NODES_NODE_STRUCT_TABLE(Node_Shape_Particles, NODES_NODE_SHAPE_PARTICLES)
// node_simulation.h
NODES_STRUCT_TABLE(Node_Simulation_adv_parameters, NODES_SIMULATION_ADV_PARAMETERS)
NODES_STRUCT_TABLE(Projection_Controls, NODES_PROJECTION_CONTROLS)
NODES_NODE_STRUCT_TABLE(Node_Simulation, NODES_NODE_SIMULATION)
// node_volume.h
NODES_STRUCT_TABLE(Node_Volume_Modulation, NODES_NODE_VOLUME_MODULATION)
NODES_NODE_STRUCT_TABLE(Node_Volume, NODES_NODE_VOLUME)
// parameter_types.h
NODES_STRUCT_TABLE(Node_Transform, NODES_NODE_TRANSFORM)
