// The four light node types: records, descriptors, layouts and the aiming conversion.
#include "nodes_test.h"

#include "core/format.h"

#include <cmath>

namespace nodes_test {
namespace {

using B = graph::Parameter_Bounds_Kind;
using E = graph::Enum_Value;
using A3 = std::array<f64, 3>;
using C3 = std::array<f64, 3>;  // a colour reads as its three components
using graph::type_id;

// No node is shared here, unlike in Import_Test: each test adds the light types it needs.
class Light_Test : public Nodes_Fixture {};

// Bridges the two array types, which have no common comparison, and names the component that
// differs. The tolerance is absolute, which suits coordinates of the small size used here.
void expect_near3(const F64x3 &got, const A3 &want) {
    for (usize k = 0; k < 3; k++) EXPECT_NEAR(got[k], want[k], 1e-9) << "component " << k;
}

// The four records have the same shape, so one loop checks them all; only the names, the count and
// the pin description vary by row.
TEST_F(Light_Test, RecordsPinsAndCounts) {
    struct Row {
        Node_Info *info;
        const char *type_name;
        const char *label;
        i64 count;
        const char *pin_description;
    };
    const Row rows[] = {
        {&node_light_ambient_info, "Node_Light_Ambient", "Light: Ambient", 7, "Represents ambient light data."},
        {&node_light_point_info, "Node_Light_Point", "Light: Point", 5, "Represents point light data."},
        {&node_light_directional_info, "Node_Light_Directional", "Light: Directional", 10,
         "Represents directional light data."},
        {&node_light_spot_info, "Node_Light_Spot", "Light: Spot", 12, "Represents spot light data."},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.label);
        const graph::Node_Info_Base &b = r.info->base;
        EXPECT_NE(graph::find_node_type(&registry, r.type_name), nullptr);
        EXPECT_EQ(b.label, r.label);
        EXPECT_EQ(b.parameter_count, r.count);
        // As with the count, one name per parameter is required; a repeated name would leave a
        // name-keyed map too small.
        EXPECT_EQ(b.parameter_name_map.size(), static_cast<usize>(r.count));
        // With no tabs there is nothing for a tab name to select, which is why the layout tests
        // below can pass any string, even an empty one.
        EXPECT_TRUE(b.tabs.empty());
        EXPECT_TRUE(b.toggleable);
        EXPECT_EQ(b.max_instances, 0);
        EXPECT_FALSE(b.unique);
        EXPECT_FALSE(b.exporter);
        EXPECT_TRUE(b.known_issues.empty());
        EXPECT_TRUE(r.info->input_pins.empty());
        // Has to stop the test on failure, since the next lines read element 0.
        ASSERT_EQ(r.info->output_pins.size(), 1u);
        EXPECT_EQ(r.info->output_pins[0].label, "Light");
        EXPECT_EQ(r.info->output_pins[0].description, r.pin_description);
        EXPECT_FALSE(r.info->output_pins[0].singleton);
        EXPECT_TRUE(r.info->output_pins[0].compatible_types.empty());
    }
    EXPECT_EQ(node_light_ambient_info.base.description,
              "This node represents an ambient light. Ambient light can help lighten or darken areas not affected by "
              "light, as well as increase shadowing in occluded areas.");
    EXPECT_EQ(node_light_directional_info.base.description,
              "This node represent a directional light. This light type mimics the sun.");
}

// Each light has its own block, which lets the names rows and n be reused and ends the trace
// message with the block. The tables are samples; the row number in the first column ties each
// entry to its parameter.
TEST_F(Light_Test, DescriptorRowsMatchTheTables) {
    {
        SCOPED_TRACE("ambient");
        const Descriptor_Row rows[] = {
            {0, "active", "Active", "", {0, 0}, B::Soft, 1, true},
            {1, "ambient_light_intensity", "Ambient intensity", "", {0, 10}, B::Soft, 1, 0.5},
            {3, "ambient_occlusion_color", "Occlusion color", "", {0, 1}, B::Soft, 1, C3{0.35, 0.35, 0.35}},
            {4, "ambient_shadowing", "Occlusion shadow intensity", "%", {0, 200}, B::Soft, 1, 50.0},
            {5, "ambient_inherit_sky", "Inherit sky color", "%", {0, 300}, B::Soft, 1, 100.0},
            {6, "ambient_position", "Position", "m", {-50, 50}, B::Soft, 1, A3{0, 0, -2.5}},
        };
        Node_Light_Ambient *n = add<Node_Light_Ambient>();
        expect_descriptor_rows(&n->node, rows);
        // Takes the node alone, without the rows, so it is not tied to the parameters listed
        // above.
        expect_defaults_within_bounds(&n->node);
    }
    {
        SCOPED_TRACE("point");
        const Descriptor_Row rows[] = {
            {1, "light_position", "Position", "m", {-50, 50}, B::Soft, 1, A3{0, 0, 5}},
            {3, "light_color", "Light color", "", {0, 1}, B::Soft, 1, C3{1, 1, 1}},
            {4, "light_bulb_size", "Bulb size", "m", {0, 100}, B::Soft, 1, 1.0},
        };
        Node_Light_Point *n = add<Node_Light_Point>();
        expect_descriptor_rows(&n->node, rows);
        expect_defaults_within_bounds(&n->node);
    }
    {
        SCOPED_TRACE("directional");
        // The inherited sun colour is the one row in these light tables with just a hard minimum.
        // Its range starts below zero, at -100.
        const Descriptor_Row rows[] = {
            {1, "light_dir_definition", "Direction definition", "", {0, 0}, B::Soft, 1, E{0}},
            {3, "light_azimuth", "Azimuth", "°", {-180, 180}, B::Soft, 1, 45.0},
            {4, "light_elevation", "Elevation", "°", {-90, 90}, B::Soft, 1, 45.0},
            {6, "light_target_position", "Target position", "m", {-50, 50}, B::Soft, 1, A3{0, 0, 5}},
            {7, "light_intensity", "Light intensity", "", {0, 50}, B::Soft, 1, 1.0},
            {9, "light_inherit_sun", "Inherit sun color", "%", {-100, 300}, B::Hard_Min, 1, 50.0},
        };
        Node_Light_Directional *n = add<Node_Light_Directional>();
        expect_descriptor_rows(&n->node, rows);
        expect_defaults_within_bounds(&n->node);
        // The hidden previous definition is labelled from its name at registration.
        const graph::Parameter_Info *prev = graph::get_parameter_info(&n->node, 2);
        // For the directional light the previous definition is a real parameter, number 2, between
        // the definition and the azimuth. The spot light has none in its parameters and keeps it
        // as metadata instead, which a later test covers.
        EXPECT_EQ(prev->name, "light_dir_definition_prev");
        EXPECT_FALSE(prev->label.empty());
    }
    {
        SCOPED_TRACE("spot");
        // Numbers here do not match those of the directional light: the spot's position comes
        // before the definition, and its previous definition takes no row. The two cone angles are
        // limited at both ends, so they cannot leave 0 to 180.
        const Descriptor_Row rows[] = {
            {2, "light_dir_definition", "Direction definition", "", {0, 0}, B::Soft, 1, E{0}},
            {5, "light_target_position", "Target position", "m", {-50, 50}, B::Soft, 1, A3{0, 0, 5}},
            {8, "light_cone_angle", "Cone angle", "°", {0, 180}, B::Hard_Both, 1, 45.0},
            {9, "light_penumbra_angle", "Penumbra angle", "°", {0, 180}, B::Hard_Both, 1, 20.0},
            {10, "light_penumbra_ramp", "Penumbra ramp", "", {1, 10}, B::Soft, 1, 3.0},
            {11, "light_bulb_size", "Bulb size", "m", {0, 50}, B::Soft, 1, 1.0},
        };
        Node_Light_Spot *n = add<Node_Light_Spot>();
        expect_descriptor_rows(&n->node, rows);
        expect_defaults_within_bounds(&n->node);
    }
}

// The layout reads light_dir_definition directly, so setting the field is enough to change the
// rows and no update is needed.
TEST_F(Light_Test, LayoutsFollowTheDefinition) {
    Node_Light_Point *point = add<Node_Light_Point>();
    EXPECT_EQ(layout(&point->node, "anything"),
              (Entries{"active", "light_position", "light_intensity", "light_color", "light_bulb_size"}));

    Node_Light_Directional *dir = add<Node_Light_Directional>();
    EXPECT_EQ(layout(&dir->node, ""), (Entries{"active", "light_dir_definition", "light_azimuth", "light_elevation",
                                               "light_intensity", "light_color", "light_inherit_sun"}));
    // Two rows replace two others in the same place, so the rows that follow keep their positions.
    // The source position shows only in this mode, because with angles the light is described by
    // direction alone.
    dir->light_dir_definition = Dir_Light_Definition_Type::Positions;
    EXPECT_EQ(layout(&dir->node, "General"),
              (Entries{"active", "light_dir_definition", "light_source_position", "light_target_position",
                       "light_intensity", "light_color", "light_inherit_sun"}));

    Node_Light_Spot *spot = add<Node_Light_Spot>();
    // The spot shows its own position in either mode, as it is also the source point of the aim.
    const Entries angles = {"active", "light_position", "light_dir_definition", "light_azimuth", "light_elevation",
                            "light_intensity", "light_color", "light_cone_angle", "light_penumbra_angle",
                            "light_bulb_size"};
    EXPECT_EQ(layout(&spot->node, ""), angles);
    // light_penumbra_ramp is in the set under both definitions, so the user never sees it. The
    // other members are the fields of the definition not in use.
    EXPECT_EQ(parameters_in_no_tab(&spot->node), (std::set<std::string>{"light_target_position", "light_penumbra_ramp"}));
    spot->light_dir_definition = Spot_Light_Definition_Type::Positions;
    EXPECT_EQ(parameters_in_no_tab(&spot->node),
              (std::set<std::string>{"light_azimuth", "light_elevation", "light_penumbra_ramp"}));
}

// A switch between the definitions, as the update sees it.
struct Aim_Case {
    const char *what;
    // True for a switch from angles to points, where the target is computed; false for the way
    // back, where azimuth and elevation are computed.
    bool to_positions;
    // State before the update. Both groups are filled in whatever the direction, so the test can
    // also check that the group not being computed stays as it was.
    A3 source, target;
    f64 azimuth, elevation;
    A3 want_target;  // to points
    f64 want_azimuth, want_elevation;  // to angles
};

// The update detects a switch by comparing the definition with the previous one, converts into the
// newly chosen fields and then stores the definition as the previous one.
TEST_F(Light_Test, UpdateConvertsOnASwitchOnly) {
    // Drop over a distance of 10 at 45° elevation, about 7.07. When source and target coincide
    // there is no distance to keep, and 10 is used.
    const f64 h = 10 / std::sqrt(2.0);
    // The direction from source to target is (-sin a cos e, -cos a cos e, -sin e) for azimuth a
    // and elevation e, so a positive elevation points down. For the new light: 10 * cos 45° * sin
    // 45° = 5, hence -5 in x and y, and z = 5 - 7.07 = -2.07. Straight down has no horizontal
    // part, so any azimuth would fit; the table fixes it at -90.
    const Aim_Case cases[] = {
        {"straight down to angles", false, {0, 0, 10}, {0, 0, 0}, 0, 0, {}, -90, 90},
        {"coincident points to positions", true, {0, 0, 0}, {0, 0, 0}, -90, 0, {10, 0, 0}, 0, 0},
        // The new light: both points at (0, 0, 5), azimuth and elevation 45.
        {"new light to positions", true, {0, 0, 5}, {0, 0, 5}, 45, 45, {-5, -5, 5 - h}, 0, 0},
        {"distance kept", true, {1, 1, 1}, {1, 1, 4}, -90, -90, {1, 1, 4}, 0, 0},
        {"along +y to angles", false, {0, 0, 0}, {0, 3, 0}, 0, 0, {}, -180, 0},
        {"up and along +x to angles", false, {0, 0, 0}, {1, 0, 1}, 0, 0, {}, -90, -45},
    };
    for (const Aim_Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Spot and directional lights must give the same results, so every case runs on both, each
        // time on a new node.
        for (int spot_type = 0; spot_type < 2; spot_type++) {
            SCOPED_TRACE(spot_type ? "spot" : "directional");
            // Holders for the results of either type, so that the checks after the branches are
            // written once.
            F64x3 target;
            f64 azimuth, elevation;
            F64x3 source;
            if (spot_type) {
                Node_Light_Spot *l = add<Node_Light_Spot>();
                // The source point has another name in each type: light_position here,
                // light_source_position for the directional light.
                l->light_position = c.source;
                l->light_target_position = c.target;
                l->light_azimuth = c.azimuth;
                l->light_elevation = c.elevation;
                // Any non-zero value would do: it makes the reset to 0 on a switch visible.
                l->active_part = 3;
                // Set by hand to the opposite of the new definition, which is what makes the
                // update see a switch.
                l->light_dir_definition_prev =
                    c.to_positions ? Spot_Light_Definition_Type::Angles : Spot_Light_Definition_Type::Positions;
                l->light_dir_definition =
                    c.to_positions ? Spot_Light_Definition_Type::Positions : Spot_Light_Definition_Type::Angles;
                l->node.vtable->update(&l->node);
                EXPECT_EQ(l->active_part, 0);
                // Without this step every later update would convert again and overwrite what the
                // user enters.
                EXPECT_EQ(l->light_dir_definition_prev, l->light_dir_definition);
                target = l->light_target_position;
                azimuth = l->light_azimuth;
                elevation = l->light_elevation;
                source = l->light_position;
            } else {
                Node_Light_Directional *l = add<Node_Light_Directional>();
                l->light_source_position = c.source;
                l->light_target_position = c.target;
                l->light_azimuth = c.azimuth;
                l->light_elevation = c.elevation;
                l->active_part = 3;
                // The same preparation with the directional light's own enum, a separate type from
                // the spot's.
                l->light_dir_definition_prev =
                    c.to_positions ? Dir_Light_Definition_Type::Angles : Dir_Light_Definition_Type::Positions;
                l->light_dir_definition =
                    c.to_positions ? Dir_Light_Definition_Type::Positions : Dir_Light_Definition_Type::Angles;
                l->node.vtable->update(&l->node);
                EXPECT_EQ(l->active_part, 0);
                EXPECT_EQ(l->light_dir_definition_prev, l->light_dir_definition);
                target = l->light_target_position;
                azimuth = l->light_azimuth;
                elevation = l->light_elevation;
                source = l->light_source_position;
            }
            expect_near3(source, c.source);  // the source never moves
            if (c.to_positions) {
                expect_near3(target, c.want_target);
                // The angles are the input of this conversion, so they are compared exactly: not
                // even rounding may touch them.
                EXPECT_EQ(azimuth, c.azimuth);
                EXPECT_EQ(elevation, c.elevation);
            } else {
                expect_near3(target, c.target);
                EXPECT_NEAR(azimuth, c.want_azimuth, 1e-9);
                EXPECT_NEAR(elevation, c.want_elevation, 1e-9);
            }
        }
    }
}

// Complements the test above: as long as the definition equals the previous one, the update may
// not touch the aim fields or active_part.
TEST_F(Light_Test, UpdateWithoutASwitchChangesNothing) {
    Node_Light_Directional *l = add<Node_Light_Directional>();
    l->light_dir_definition = Dir_Light_Definition_Type::Positions;
    // This first update does see a switch, since a new light starts with angles. It settles the
    // previous definition, so the ones below have nothing to convert.
    l->node.vtable->update(&l->node);
    const F64x3 target = l->light_target_position;
    // The fields of the other definition keep what they hold while it stays the same.
    l->light_azimuth = 123;
    l->light_target_position = {7, 8, 9};
    // Must survive both updates, which shows that the reset to 0 belongs to the switch and not to
    // every update.
    l->active_part = 2;
    l->node.vtable->update(&l->node);
    l->node.vtable->update(&l->node);
    EXPECT_EQ(l->light_azimuth, 123);
    EXPECT_EQ(l->light_target_position, (F64x3{7, 8, 9}));
    EXPECT_EQ(l->active_part, 2);
    // Makes sure that the hand-set target differs from the converted one, otherwise the equality
    // above would prove nothing.
    EXPECT_NE(target, l->light_target_position);
}

TEST_F(Light_Test, SpotKeepsItsPreviousDefinitionAsMetadata) {
    // A spot saved in Positions right after a switch: its target is what the user set. Read
    // back (metadata first, then parameters, then the update), nothing is converted again,
    // whether the project stored the previous definition or predates that entry.
    using S = Spot_Light_Definition_Type;
    Node_Light_Spot *saved = add<Node_Light_Spot>();
    saved->light_dir_definition = S::Positions;
    // Has to come before the target is set: this update performs the conversion and would
    // overwrite the target.
    saved->node.vtable->update(&saved->node);
    saved->light_target_position = {3, 4, 0};
    std::vector<graph::Metadata_Entry> written;
    graph::Metadata_Handler writer{.entries = &written};
    saved->node.vtable->write_metadata(&saved->node, &writer);
    // Stops the test unless there is exactly one entry, as the lines below read element 0.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].key, "light_dir_definition_prev");
    // The enum is stored as an integer, with 1 for Positions. std::get throws if the entry holds
    // another type, which fails the test.
    EXPECT_EQ(std::get<i64>(written[0].value), 1);

    struct Case {
        const char *what;
        std::vector<graph::Metadata_Entry> entries;
        S stored_definition;
        // True if the first update after loading should recompute the target from the angles.
        bool converts;
    };
    // An absent entry and an unusable value, 7, are treated alike: no switch is assumed and the
    // stored target stays. A stored 0 means Angles, which differs from the loaded Positions, so
    // that switch is still carried out.
    const Case cases[] = {
        {"entry as written", written, S::Positions, false},
        {"project without the entry", {}, S::Positions, false},
        {"entry out of range", {{"light_dir_definition_prev", i64(7)}}, S::Positions, false},
        {"entry of a switch the update has not seen", {{"light_dir_definition_prev", i64(0)}}, S::Positions, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Node_Light_Spot *l = add<Node_Light_Spot>();
        // The case is const and the handler needs a mutable vector, so each pass reads from its
        // own copy.
        std::vector<graph::Metadata_Entry> entries = c.entries;
        graph::Metadata_Handler reader{.entries = &entries};
        // At this point the node still has its default definition, as parameters come afterwards.
        // The read cannot compare the two itself, so what it learns has to last until the update.
        l->node.vtable->read_metadata(&l->node, &reader);
        l->light_dir_definition = c.stored_definition;
        l->light_target_position = saved->light_target_position;
        // Angles that do not point at the stored target, so a conversion would move it off (3, 4,
        // 0) and can be told by that.
        l->light_azimuth = 45;
        l->light_elevation = 45;
        l->node.vtable->update(&l->node);
        // Holds for all the cases, converting or not: after the update the previous definition has
        // caught up.
        EXPECT_EQ(l->light_dir_definition_prev, S::Positions);
        // The target keeps its value exactly when no conversion is due; one equality covers both
        // outcomes.
        EXPECT_EQ(l->light_target_position == (F64x3{3, 4, 0}), !c.converts);
        // Later switches convert as usual.
        l->light_dir_definition = S::Angles;
        l->node.vtable->update(&l->node);
        EXPECT_EQ(l->light_dir_definition_prev, S::Angles);
    }
}

// The two conversions are free functions, so no node or fixture is needed.
TEST(Light_Aim, ConversionsAreInverse) {
    const F64x3 source = {1, -2, 3};
    for (f64 azimuth : {-170.0, -90.0, 0.0, 33.0, 120.0}) {
        // Stops short of 90 in both directions. When aiming straight up or down the azimuth has no
        // effect on the target, so it could not be recovered.
        for (f64 elevation : {-80.0, -10.0, 0.0, 45.0, 89.0}) {
            SCOPED_TRACE(core::format("azimuth %v elevation %v", azimuth, elevation));
            // Input as well as output: its old position supplies the distance to keep. From (1,
            // -2, 3) to (4, 4, 4) that is the square root of 9 + 36 + 1, about 6.78.
            F64x3 target = {4, 4, 4};
            // Taken from the old target's coordinates, as the call below overwrites them. The
            // second term is 4 + 2 because the source's y is -2.
            const f64 dx = 4 - 1, dy = 4 + 2, dz = 4 - 3;
            aim_light_by_angles(source, azimuth, elevation, &target);
            const f64 ex = target[0] - source[0], ey = target[1] - source[1], ez = target[2] - source[2];
            // Turning the light may change the direction but not the distance between the two
            // points.
            EXPECT_NEAR(std::sqrt(ex * ex + ey * ey + ez * ez), std::sqrt(dx * dx + dy * dy + dz * dz), 1e-9);
            f64 a = 0, e = 0;
            aim_light_by_points(source, target, &a, &e);
            EXPECT_NEAR(e, elevation, 1e-9);
            // The azimuth comes back up to whole turns.
            const f64 turns = (a - azimuth) / 360;
            // An azimuth is equal to itself plus or minus 360. If 120 comes back as -240, turns is
            // -1, a whole number, and the check passes.
            EXPECT_NEAR(turns, std::round(turns), 1e-9);
        }
    }
}

}  // namespace
}  // namespace nodes_test
