// The shared pin compatibility lists and the links they refuse.
#include "nodes_test.h"

#include <algorithm>
#include <set>

namespace nodes_test {
namespace {

using graph::type_id;
using Types = std::vector<graph::Type_Id>;

// Copies a list of whatever container type into a vector, so that == compares length, entries and
// order at once.
template <class List>
Types types_of(const List &list) {
    return Types(std::begin(list), std::end(list));
}

TEST(Compatibility_Lists, HoldTheirNodeTypesInOrder) {
    // Order counts in these comparisons: the same types in another sequence fail.
    EXPECT_EQ(types_of(compatible_types_light), (Types{type_id<Node_Light_Point>(), type_id<Node_Light_Directional>(),
                                                       type_id<Node_Light_Ambient>(), type_id<Node_Light_Spot>()}));
    EXPECT_EQ(types_of(compatible_types_camera), (Types{type_id<Node_Camera>()}));

    // The placed node types, as the placement rules list them: the Import node's bone, mesh and
    // control targets.
    const Types placed = {type_id<Node_Collider>(),          type_id<Node_Emitter>(),
                          type_id<Node_Particles_Emitter>(), type_id<Node_Force_Line>(),
                          type_id<Node_Force_Noise>(),       type_id<Node_Force_Point>(),
                          type_id<Node_Force_Toroidal>(),    type_id<Node_Force_Vector_Field>(),
                          type_id<Node_Force_Vorticles>(),   type_id<Node_Shape_Burst>(),
                          type_id<Node_Shape_Primitive>(),   type_id<Node_Shape_Particles>(),
                          type_id<Node_Shape_Transform>(),   type_id<Node_Simulation>()};
    EXPECT_EQ(types_of(compatible_types_import_control), placed);
    // The Import "Transform" output: the same fourteen, then the two export types.
    Types transform = placed;
    // Appended at the end because the expected list keeps the shared placed types first, in the
    // same order, and the export types last.
    transform.push_back(type_id<Node_Export_VDB>());
    transform.push_back(type_id<Node_Export_Particles>());
    EXPECT_EQ(types_of(compatible_types_import_transform), transform);

    // The eleven types that take the Import node's geometry and masks: the shape targets
    // without Shape: Transform.
    const Types geometry = {type_id<Node_Shape_Modifier>(), type_id<Node_Shape_Blend>(),
                            type_id<Node_Emitter>(),        type_id<Node_Collider>(),
                            type_id<Node_Volume>(),         type_id<Node_Particles_Emitter>(),
                            type_id<Node_Force_Point>(),    type_id<Node_Force_Noise>(),
                            type_id<Node_Force_Line>(),     type_id<Node_Force_Vector_Field>(),
                            type_id<Node_Force_Toroidal>()};
    EXPECT_EQ(types_of(compatible_types_geometry_target), geometry);
    Types targets = types_of(compatible_types_shape_target);
    // Twelve is the eleven geometry types plus Shape: Transform. Once that entry is erased, the
    // rest must equal the geometry list, which also pins down their order.
    ASSERT_EQ(targets.size(), 12u);
    targets.erase(std::find(targets.begin(), targets.end(), type_id<Node_Shape_Transform>()));
    EXPECT_EQ(targets, geometry);

    // Force: Vorticles is a force but takes no shape.
    Types forces = types_of(compatible_types_force);
    // For the forces only the count and the presence of Vorticles are checked here; their order is
    // left open.
    EXPECT_EQ(forces.size(), 6u);
    EXPECT_NE(std::find(forces.begin(), forces.end(), type_id<Node_Force_Vorticles>()), forces.end());
    for (const Types &shape_list : {types_of(compatible_types_shape_target), geometry})
        EXPECT_EQ(std::find(shape_list.begin(), shape_list.end(), type_id<Node_Force_Vorticles>()), shape_list.end());

    EXPECT_EQ(types_of(compatible_types_shape_source),
              (Types{type_id<Node_Shape_Primitive>(), type_id<Node_Shape_Burst>(), type_id<Node_Shape_Noise>(),
                     type_id<Node_Shape_Particles>(), type_id<Node_Shape_Modifier>(), type_id<Node_Shape_Transform>(),
                     type_id<Node_Shape_Blend>(), type_id<Node_Import>()}));

    // No list names a type twice, and every entry is a distinct structure.
    for (const Types &list : {types_of(compatible_types_light), types_of(compatible_types_force),
                              types_of(compatible_types_shape_source), types_of(compatible_types_shape_target),
                              geometry, placed, transform}) {
        // A set drops repeats, so its size equals the list's size only when no type occurs twice.
        EXPECT_EQ(std::set<graph::Type_Id>(list.begin(), list.end()).size(), list.size());
        for (graph::Type_Id t : list) EXPECT_EQ(t->kind, graph::Type_Kind::Struct);
    }
}

// Adds nothing to the base fixture; it gives the link tests a suite name of their own.
class Link_Test : public Nodes_Fixture {};

// Each row tries one link between two new nodes through the checked call, not the link helper,
// which skips the checks.
TEST_F(Link_Test, PinListsRefuseTheLinksTheyDoNotName) {
    struct Case {
        graph::Type_Id from;
        const char *output;
        graph::Type_Id to;
        const char *input;
        const char *refusal;  // null: allowed
    };
    // The two messages tell which side refused. The first means that the input pin does not accept
    // the source node, the second that the output pin does not accept the target node. Simulation
    // "Particles" to Volume "Volume" shows the difference: that input does accept a Simulation, as
    // the "Volume" row proves, so the refusal comes from the output's side.
    const char *const not_node = "Node is not compatible with input pin";
    const char *const not_output = "Output pin is not compatible with node";
    const Case cases[] = {
        {type_id<Node_Simulation>(), "Volume", type_id<Node_Scene>(), "Volume", nullptr},
        {type_id<Node_Simulation>(), "Volume", type_id<Node_Volume>(), "Volume", nullptr},
        {type_id<Node_Simulation>(), "Volume", type_id<Node_Render>(), "Scene", not_node},
        {type_id<Node_Simulation>(), "Particles", type_id<Node_Export_Particles>(), "Particles", nullptr},
        {type_id<Node_Simulation>(), "Particles", type_id<Node_Scene>(), "Particles", nullptr},
        {type_id<Node_Simulation>(), "Particles", type_id<Node_Volume>(), "Volume", not_output},
        {type_id<Node_Force_Vorticles>(), "Force", type_id<Node_Simulation>(), "Forces", nullptr},
        {type_id<Node_Force_Point>(), "Force", type_id<Node_Simulation>(), "Forces", nullptr},
        {type_id<Node_Scene>(), "Scene", type_id<Node_Simulation>(), "Forces", not_node},
        {type_id<Node_Force_Point>(), "Force", type_id<Node_Simulation>(), "Emitters", not_node},
        {type_id<Node_Emitter>(), "Emitter", type_id<Node_Simulation>(), "Emitters", nullptr},
        {type_id<Node_Emitter>(), "Emitter", type_id<Node_Simulation>(), "Colliders", not_node},
        {type_id<Node_Import>(), "Geometry", type_id<Node_Shape_Transform>(), "Shapes", not_output},
        {type_id<Node_Import>(), "Mask 3", type_id<Node_Emitter>(), "Shapes", nullptr},
        {type_id<Node_Shape_Primitive>(), "Shape", type_id<Node_Shape_Transform>(), "Shapes", nullptr},
        {type_id<Node_Shape_Transform>(), "Shape", type_id<Node_Emitter>(), "Shapes", nullptr},
        {type_id<Node_Light_Point>(), "Light", type_id<Node_Emitter>(), "Shapes", not_node},
        {type_id<Node_Import>(), "Transform", type_id<Node_Export_Particles>(), "Transform", nullptr},
        {type_id<Node_Import>(), "Transform", type_id<Node_Render>(), "Scene", not_node},
    };
    for (const Case &c : cases) {
        // Names the row in failure messages, since all rows share the same expectations below.
        SCOPED_TRACE(std::string(registry.node_traits.at(c.from).name) + " " + c.output + " -> " +
                     registry.node_traits.at(c.to).name + " " + c.input);
        // New nodes for each row, so that a link made by an earlier row cannot affect the link
        // counts checked below.
        graph::Node *from = add_of(c.from);
        graph::Node *to = add_of(c.to);
        graph::Link_Check check = graph::link_pins_checked(output(from, c.output), input(to, c.input), false);
        if (!c.refusal) {
            EXPECT_TRUE(check.ok) << check.message;
            // Exactly one link, so an allowed call has neither reported success without linking
            // nor linked twice.
            EXPECT_EQ(input(to, c.input)->links.size(), 1u);
        } else {
            EXPECT_FALSE(check.ok);
            EXPECT_EQ(check.message, c.refusal);
            // A refusal must leave both ends untouched; a link recorded on one side only would
            // leave the graph inconsistent.
            EXPECT_TRUE(input(to, c.input)->links.empty());
            EXPECT_TRUE(output(from, c.output)->links.empty());
        }
    }
}

TEST_F(Link_Test, TheEditorOffersOnlyTheListedTypes) {
    // The fixture also registers the relay type, whose pins take any type. The exact comparisons
    // below therefore show as well that the relay is not offered for either pin.
    Node_Simulation *sim = add<Node_Simulation>();
    // Sorted by label: "Scene", then "Volume Processing".
    EXPECT_EQ(graph::get_pins_compatible_types(&registry, graph::Any_Pin_Ptr(output(&sim->node, "Volume"))),
              (Types{type_id<Node_Scene>(), type_id<Node_Volume>()}));
    // Of the registered types, only the forces feed "Forces" (sorted by label).
    Types forces = graph::get_pins_compatible_types(&registry, graph::Any_Pin_Ptr(input(&sim->node, "Forces")));
    // The six forces come out in label order, not in the order of the compatibility list, so a
    // change to a node's label can change this result.
    EXPECT_EQ(forces, (Types{type_id<Node_Force_Line>(), type_id<Node_Force_Noise>(), type_id<Node_Force_Point>(),
                             type_id<Node_Force_Toroidal>(), type_id<Node_Force_Vector_Field>(),
                             type_id<Node_Force_Vorticles>()}));
}

}  // namespace
}  // namespace nodes_test
