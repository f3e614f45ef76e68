// The four light node types: their records and pins, the aiming conversion and the layouts of
// the directional and spot lights.
#include "fumoraxy2/nodes/nodes_internal.h"

#include <cmath>

namespace nodes {

namespace {

// Registers four light nodes and keeps the two aimed ones consistent. The ambient and point
// records name no handlers; the directional and spot records do. Their update compares the aiming
// definition with the one seen last and converts between angles and target point once per switch,
// while their layout lists only the rows of the definition in force. The spot light also carries
// its previous definition through metadata, which has to be read before its first update after
// loading.
Pin_Info light_ambient_outputs[] = {{.label = "Light", .description = "Represents ambient light data."}};
Pin_Info light_point_outputs[] = {{.label = "Light", .description = "Represents point light data."}};
Pin_Info light_directional_outputs[] = {{.label = "Light", .description = "Represents directional light data."}};
Pin_Info light_spot_outputs[] = {{.label = "Light", .description = "Represents spot light data."}};

constexpr f64 DEG_TO_RAD = 0.017453292519943295;
constexpr f64 RAD_TO_DEG = 57.29577951308232;
constexpr f64 COINCIDENT_POINTS_DISTANCE = 10;

}  // namespace

Node_Info node_light_ambient_info = {
    .base = {.label = "Light: Ambient",
             .description = "This node represents an ambient light. Ambient light can help lighten or darken areas "
                            "not affected by light, as well as increase shadowing in occluded areas.",
             .toggleable = true},
    .parameters = node_light_ambient_parameters,
    .output_pins = light_ambient_outputs,
};

Node_Info node_light_point_info = {
    .base = {.label = "Light: Point", .description = "This node represents a point light.", .toggleable = true},
    .parameters = node_light_point_parameters,
    .output_pins = light_point_outputs,
};

// No metadata handlers here: the previous definition is itself a parameter of this type, unlike on
// the spot light.
Node_Info node_light_directional_info = {
    .base = {.label = "Light: Directional",
             .vtable = {.update = node_light_directional_update,
                        .get_parameters = node_light_directional_get_parameters},
             .description = "This node represent a directional light. This light type mimics the sun.",
             .toggleable = true},
    .parameters = node_light_directional_parameters,
    .output_pins = light_directional_outputs,
};

Node_Info node_light_spot_info = {
    .base = {.label = "Light: Spot",
             .vtable = {.update = node_light_spot_update,
                        .get_parameters = node_light_spot_get_parameters,
                        .read_metadata = node_light_spot_read_metadata,
                        .write_metadata = node_light_spot_write_metadata},
             .description = "This node represent a spot light.",
             .toggleable = true},
    .parameters = node_light_spot_parameters,
    .output_pins = light_spot_outputs,
};

// With source (0, 0, 5), an equal target and both angles 45, d is 10, a is -135° and e is 45°, so
// the target becomes about (-5, -5, -2.07). The old distance has to be measured before the target
// is overwritten.
void aim_light_by_angles(const F64x3 &source, f64 azimuth, f64 elevation, F64x3 *target) {
    const f64 dx = (*target)[0] - source[0], dy = (*target)[1] - source[1], dz = (*target)[2] - source[2];
    // Only an exact match counts, so a tiny distance is kept. With d = 0 the target would stay on
    // the source and the direction would be lost.
    const bool same = dx == 0 && dy == 0 && dz == 0;
    const f64 d = same ? COINCIDENT_POINTS_DISTANCE : std::sqrt(dx * dx + dy * dy + dz * dz);
    // Azimuth 0 points along -y and grows clockwise seen from above: 90 points along -x.
    const f64 a = -(azimuth + 90) * DEG_TO_RAD;
    const f64 e = elevation * DEG_TO_RAD;
    *target = {source[0] + d * std::cos(e) * std::cos(a), source[1] + d * std::cos(e) * std::sin(a),
               source[2] - d * std::sin(e)};
}

// Inverse of aim_light_by_angles: the offset (-5, -5, -7.07) gives back 45 and 45. The azimuth
// lies between -270 and 90; an offset of (-1, 1, 0) gives -225. Coincident points give azimuth -90
// and elevation 0, as atan2(0, 0) is 0.
void aim_light_by_points(const F64x3 &source, const F64x3 &target, f64 *azimuth, f64 *elevation) {
    const f64 dx = target[0] - source[0], dy = target[1] - source[1], dz = target[2] - source[2];
    *azimuth = -std::atan2(dy, dx) * RAD_TO_DEG - 90;
    *elevation = -std::atan2(dz, std::sqrt(dx * dx + dy * dy)) * RAD_TO_DEG;
}

namespace {

// Shared by both aimed lights: converts on a change of definition and remembers the new one.
template <class T, class Definition>
void update_light_aim(T *light, F64x3 *source) {
    // Converting on a change only leaves later edits of either representation alone; the hidden
    // one goes stale until the next switch.
    if (light->light_dir_definition != light->light_dir_definition_prev) {
        if (light->light_dir_definition == Definition::Positions)
            aim_light_by_angles(*source, light->light_azimuth, light->light_elevation, &light->light_target_position);
        else aim_light_by_points(*source, light->light_target_position, &light->light_azimuth, &light->light_elevation);
        light->active_part = 0;
    }
    light->light_dir_definition_prev = light->light_dir_definition;
}

}  // namespace

void node_light_directional_update(graph::Node *node) {
    Node_Light_Directional *l = graph::node_cast<Node_Light_Directional>(node);
    // The definition type is spelled out because it appears in no function argument and cannot be
    // deduced.
    update_light_aim<Node_Light_Directional, Dir_Light_Definition_Type>(l, &l->light_source_position);
}

void node_light_spot_update(graph::Node *node) {
    Node_Light_Spot *l = graph::node_cast<Node_Light_Spot>(node);
    // Has to precede the comparison in update_light_aim, which then sees equal definitions. The
    // flag is cleared so that later switches convert again.
    if (l->adopt_loaded_definition) {
        l->light_dir_definition_prev = l->light_dir_definition;
        l->adopt_loaded_definition = false;
    }
    update_light_aim<Node_Light_Spot, Spot_Light_Definition_Type>(l, &l->light_position);
}

void node_light_spot_write_metadata(graph::Node *node, graph::Metadata_Handler *handler) {
    const Node_Light_Spot *l = graph::node_cast<Node_Light_Spot>(node);
    // Stores the definition last updated, not the current one, so a switch saved before its update
    // is still converted after loading.
    graph::add_metadata_entry(handler, SPOT_DEFINITION_METADATA_KEY, i64(l->light_dir_definition_prev));
}

void node_light_spot_read_metadata(graph::Node *node, graph::Metadata_Handler *handler) {
    Node_Light_Spot *l = graph::node_cast<Node_Light_Spot>(node);
    const graph::Metadata_Entry *e = graph::find_metadata_entry(handler, SPOT_DEFINITION_METADATA_KEY);
    // Null both when the entry is absent and when it holds another type than i64.
    const i64 *value = e ? std::get_if<i64>(&e->value) : nullptr;
    // The range test relies on the enumerators being numbered from 0 without gaps.
    const i64 count = i64(enumerator_names(Spot_Light_Definition_Type{}).size());
    // Without a usable entry the parameters read next decide; nothing is converted on load.
    l->adopt_loaded_definition = !value || *value < 0 || *value >= count;
    if (!l->adopt_loaded_definition) l->light_dir_definition_prev = Spot_Light_Definition_Type(*value);
}

void node_light_directional_get_parameters(graph::Node *node, std::string_view, std::vector<std::string> *res) {
    Node_Light_Directional *l = graph::node_cast<Node_Light_Directional>(node);
    append_all(res, {"active", "light_dir_definition"});
    // These strings are field names, so renaming a field means changing them too.
    if (l->light_dir_definition == Dir_Light_Definition_Type::Positions)
        append_all(res, {"light_source_position", "light_target_position"});
    else append_all(res, {"light_azimuth", "light_elevation"});
    append_all(res, {"light_intensity", "light_color", "light_inherit_sun"});
}

void node_light_spot_get_parameters(graph::Node *node, std::string_view, std::vector<std::string> *res) {
    Node_Light_Spot *l = graph::node_cast<Node_Light_Spot>(node);
    append_all(res, {"active", "light_position", "light_dir_definition"});
    if (l->light_dir_definition == Spot_Light_Definition_Type::Positions) res->emplace_back("light_target_position");
    else append_all(res, {"light_azimuth", "light_elevation"});
    append_all(res, {"light_intensity", "light_color", "light_cone_angle", "light_penumbra_angle", "light_bulb_size"});
}

}  // namespace nodes
