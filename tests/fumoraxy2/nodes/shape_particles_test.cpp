// Shape: Particles: record, descriptors, layouts, the curve metadata and the live particles.
#include "nodes_test.h"

#include <cstring>

namespace nodes_test {
namespace {

using B = graph::Parameter_Bounds_Kind;
using E = graph::Enum_Value;
using A3 = std::array<f64, 3>;
using MM = std::array<f64, 2>;
namespace fs = fumoraxy_simulator;

// Adds no state of its own; the tests make their nodes themselves, so none depends on a node left
// by another test.
class Shape_Particles_Test : public Nodes_Fixture {};

TEST_F(Shape_Particles_Test, RecordRowsAndPins) {
    const Node_Info &info = node_shape_particles_info;
    // The lookup by string must lead to the same id as the C++ type. Renaming the struct without
    // the registered name, or the other way round, fails here.
    EXPECT_EQ(graph::find_node_type(&registry, "Node_Shape_Particles"), graph::type_id<Node_Shape_Particles>());
    EXPECT_EQ(info.base.label, "Shape: Particles");
    EXPECT_EQ(info.base.parameter_count, 65);
    EXPECT_TRUE(info.base.toggleable);
    ASSERT_EQ(info.output_pins.size(), 2u);
    EXPECT_EQ(info.output_pins[0].label, "Shape");
    EXPECT_EQ(info.output_pins[1].label, "Impact shape");
    // Both outputs have to point at the one shared target list, compared by address and not by
    // contents.
    for (const Pin_Info &p : info.output_pins) EXPECT_EQ(p.compatible_types.data(), compatible_types_shape_target);
    EXPECT_TRUE(info.input_pins.empty());

    // A sample of the 65 rows in the order index, name, label, unit, range, bounds kind, slider
    // exponent, default. The label "Interpolation mode" appears on more than one row, so the name
    // is what tells those rows apart.
    const Descriptor_Row rows[] = {
        {0, "size_scale_life_interpolation", "Interpolation mode", "", {0, 0}, B::Soft, 1, E{1}},
        {4, "chaos_scale_life_interpolation", "Interpolation mode", "", {0, 0}, B::Soft, 1, E{1}},
        {9, "chaos_scale_by_life", "Modulate chaos by life", "", {0, 0}, B::Soft, 1, false},
        {10, "shape_active", "Shape activity", "", {0, 0}, B::Soft, 1, true},
        {20, "spawn_rate", "Spawn rate", "", {0, 50}, B::Hard_Min, 1, 5.0},
        {21, "time_between_bursts", "Time between bursts", "", {0.01, 10}, B::Hard_Min, 1, 1.0},
        {22, "burst_size", "Burst size", "", {0, 64}, B::Hard_Min, 1, graph::Integer{10}},
        {24, "seed", "Seed", "", {0, 1000}, B::Hard_Min, 1, graph::Integer{100}},
        {25, "min_speed", "Min speed", "m/s", {-20, 20}, B::Soft, 1, A3{-3, -3, 8}},
        {29, "capsules_stretching", "Capsules stretching", "%", {100, 1000}, B::Soft, 1, 150.0},
        {38, "emit_min", "Min speed", "", {0, 15}, B::Soft, 1, 2.0},
        {41, "life_range", "Life range", "s", {0, 5}, B::Soft, 1, MM{1.5, 3}},
        {45, "gravity", "Gravity", "", {-15, 15}, B::Soft, 1, -6.0},
        {52, "impact_scale", "Impact scale", "%", {100, 500}, B::Soft, 1, 300.0},
        {57, "collisions_bounce", "Bounciness", "%", {0, 100}, B::Soft, 1, 80.0},
        {64, "collisions_x_plus", "Collisions X+ right", "", {0, 0}, B::Soft, 1, E{0}},
    };
    Node_Shape_Particles *p = add<Node_Shape_Particles>();
    expect_descriptor_rows(&p->node, rows);
    expect_defaults_within_bounds(&p->node);
    for (i64 i = 0; i < 65; i++) {
        const std::string_view d = graph::get_parameter_info(&p->node, i)->description;
        // Holds in both directions: rows 0 to 4 must have an empty description and rows 5 to 64
        // must have one. Moving an interpolation row past index 4 breaks the check.
        EXPECT_EQ(d.empty(), i < 5) << i;  // only the interpolation rows have none
    }
    // Every parameter shows in some tab once every switch is on; the state fields never.
    for (bool *on : {&p->size_scale_by_life, &p->advection_scale_by_life, &p->tightness_scale_by_life,
                     &p->drag_scale_by_life, &p->chaos_scale_by_life})
        *on = true;
    // Collects the entries over 2·2·2·2 = 16 combinations of speed, position, spawn type and
    // parent control. Some rows exclude each other, such as spawn_rate and burst_size, so no
    // single layout could list them all.
    std::set<std::string> listed;
    // Velocity_From_Position is not part of the loop, so the rows for it, emit_min and emit_max
    // among them, must also appear under one of these two speed types.
    for (auto speed : {fs::Particles_Initial_Speed_Type::Velocity_Range, fs::Particles_Initial_Speed_Type::Velocity_Cone})
        for (auto pos : {fs::Particles_Initial_Position_Type::Range, fs::Particles_Initial_Position_Type::Sphere})
            for (auto spawn : {fs::Particles_Spawn_Type::Multi_Burst, fs::Particles_Spawn_Type::Continuous})
                for (bool control : {false, true}) {
                    p->initial_speed_type = speed;
                    p->initial_pos_type = pos;
                    p->spawn_type = spawn;
                    p->parent_control = control;
                    for (const std::string &tab : tabs(&p->node))
                        for (const std::string &e : layout(&p->node, tab)) listed.insert(e);
                }
    for (i64 i = 0; i < 65; i++)
        EXPECT_TRUE(listed.contains(std::string(graph::get_parameter_info(&p->node, i)->name))) << i;
    EXPECT_FALSE(listed.contains("scale_gravity_size"));
}

// Checks the rows tab by tab while the same node is changed step by step. Earlier settings stay in
// force, so a later expectation depends on the assignments above it.
TEST_F(Shape_Particles_Test, LayoutsByTab) {
    Node_Shape_Particles *p = add<Node_Shape_Particles>();
    EXPECT_EQ(tabs(&p->node), (Entries{"Main", "Transform", "Emission", "Motion", "Shape", "Collisions"}));
    EXPECT_EQ(layout(&p->node, "Main"), (Entries{"shape_active", "seed"}));
    p->spawn_type = fs::Particles_Spawn_Type::Continuous;
    // Continuous emission shows a rate. The default position type adds no rows of its own, so
    // life_range follows directly.
    EXPECT_EQ(layout(&p->node, "Emission"),
              (Entries{"emission", "spawn_type", "spawn_rate", "initial_pos_type", "life_range"}));
    p->spawn_type = fs::Particles_Spawn_Type::Multi_Burst;
    p->initial_pos_type = fs::Particles_Initial_Position_Type::Sphere;
    // Two changes show at once: bursts replace the rate with a size and an interval, and the
    // sphere adds its radius and surface rows.
    EXPECT_EQ(layout(&p->node, "Emission"), (Entries{"emission", "spawn_type", "burst_size", "time_between_bursts",
                                                     "initial_pos_type", "pos_radius", "pos_surface", "life_range"}));
    EXPECT_EQ(layout(&p->node, "Shape"), (Entries{"capsules", "capsules_stretching", "size_range", "size_scale_by_life"}));
    // A by-life switch adds two rows right behind itself: the interpolation mode and the curve
    // widget "#size_scale_life".
    p->size_scale_by_life = true;
    EXPECT_EQ(layout(&p->node, "Shape"),
              (Entries{"capsules", "capsules_stretching", "size_range", "size_scale_by_life",
                       "size_scale_life_interpolation", "#size_scale_life"}));
    p->initial_speed_type = fs::Particles_Initial_Speed_Type::Velocity_From_Position;
    p->drag_scale_by_life = true;
    // Only the drag switch is on here, so the advection, tightness and chaos switches stand
    // without interpolation or curve rows.
    EXPECT_EQ(layout(&p->node, "Motion"),
              (Entries{"initial_speed_type", "emit_min", "emit_max", "speed_scale", "dragging_pc_range",
                       "drag_scale_by_life", "drag_scale_life_interpolation", "#drag_scale_life", "force_pc", "gravity",
                       "min_init_rotation_speed", "max_init_rotation_speed", "advection", "advection_scale_by_life",
                       "tightness", "tightness_scale_by_life", "chaos_range", "chaos_scale_by_life"}));
    const Entries collisions = layout(&p->node, "Collisions");
    // The size is asserted first because the lines below index up to 14; a shorter list ends the
    // test here instead of reading past its end.
    ASSERT_EQ(collisions.size(), 15u);
    EXPECT_EQ(collisions[1], "collisions_z_minus");
    EXPECT_EQ(collisions[6], "collisions_x_plus");
    EXPECT_EQ(collisions[14], "impact_velocity_scale_life_reduction");
}

// Packs doubles into raw bytes in the machine's own byte order, eight per value, the form in which
// the curve arrays travel as metadata. Three values give 24 bytes.
std::vector<u8> f64_bytes(std::initializer_list<f64> values) {
    std::vector<u8> out(values.size() * 8);
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

// Writes the curves of one node as metadata and reads them into a second one. It covers a curve
// with three keys, a curve with one key and curves with none.
TEST_F(Shape_Particles_Test, CurveMetadataRoundTrip) {
    Node_Shape_Particles *a = add<Node_Shape_Particles>();
    a->size_scale_life_key_positions = {0.0, 0.25, 1.0};
    // 0.1 + 0.2 is 0.30000000000000004, not 0.3, so a path that rounded the value on its way would
    // fail the exact comparison below.
    a->size_scale_life_key_values = {1.0, 0.1 + 0.2, -2.5};
    a->chaos_scale_life_key_positions = {0.5};
    a->chaos_scale_life_key_values = {7.0};
    // The entries carry spans, which do not own their bytes. Whatever backs them has to stay alive
    // and unchanged until read_metadata() has run on the second node.
    const std::vector<graph::Metadata_Entry> entries = write_metadata(&a->node);
    // Five curves with a positions array and a values array each make ten entries. Curves without
    // keys are written too, so the count does not depend on the contents.
    ASSERT_EQ(entries.size(), 10u);
    for (usize k = 0; k < 10; k++) {
        // The order of the entries is part of the check: entry k must carry key k of the table.
        EXPECT_EQ(entries[k].key, SHAPE_PARTICLES_METADATA_KEYS[k]);
        ASSERT_TRUE(std::holds_alternative<std::span<const u8>>(entries[k].value));
    }
    // Three keys of eight bytes each. Entry 2 belongs to a curve without keys and is present with
    // a length of 0.
    EXPECT_EQ(std::get<std::span<const u8>>(entries[0].value).size(), 24u);
    EXPECT_EQ(std::get<std::span<const u8>>(entries[2].value).size(), 0u);

    Node_Shape_Particles *b = add<Node_Shape_Particles>();
    // Old keys in the target show that an empty entry is an instruction to clear the curve, unlike
    // an absent entry, which leaves it alone.
    b->drag_scale_life_key_positions = {0.3};  // replaced by the empty entry
    b->drag_scale_life_key_values = {0.4};
    Error_Log_Capture log;
    read_metadata(&b->node, entries);
    EXPECT_EQ(b->size_scale_life_key_positions, a->size_scale_life_key_positions);
    EXPECT_EQ(b->size_scale_life_key_values, a->size_scale_life_key_values);  // bit for bit
    EXPECT_EQ(b->chaos_scale_life_key_values, (std::vector<f64>{7.0}));
    EXPECT_TRUE(b->drag_scale_life_key_positions.empty());
    EXPECT_TRUE(b->advection_scale_life_key_values.empty());
    EXPECT_TRUE(log.lines.empty());
}

// Feeds six entries with different defects to one node and expects it to keep what can be used.
// Only the curve with unequal arrays may produce a log line.
TEST_F(Shape_Particles_Test, BadMetadataIsClippedOrSkipped) {
    const std::vector<u8> three = f64_bytes({0.0, 0.5, 1.0});
    const std::vector<u8> two = f64_bytes({4.0, 5.0});
    std::vector<u8> ragged = f64_bytes({9.0, 8.0});
    // Makes 17 bytes: two whole doubles and one byte over. The reader keeps the two values and
    // drops the rest.
    ragged.push_back(0xff);  // a remainder that is no whole value
    Node_Shape_Particles *p = add<Node_Shape_Particles>();
    p->node.label = "Particles 1";
    // A sentinel value: its only entry below has the wrong variant, so this key must still be
    // there after the read.
    p->tightness_scale_life_key_positions = {0.75};
    Error_Log_Capture log;
    // For size_scale_life three positions meet two values, so both end up with two and the
    // position 1.0 is lost. For drag_scale_life the ragged array still yields two positions for
    // two values, so nothing has to be cut.
    read_metadata(&p->node, {
                                {"size_scale_life_key_positions", std::span<const u8>(three)},
                                {"size_scale_life_key_values", std::span<const u8>(two)},
                                {"drag_scale_life_key_positions", std::span<const u8>(ragged)},
                                {"drag_scale_life_key_values", std::span<const u8>(two)},
                                {"tightness_scale_life_key_positions", 3.0},  // another variant: skipped
                                {"vectors", std::span<const u8>(three)},       // another node's key
                            });
    // Unequal arrays keep the shorter length, with one line naming the node.
    EXPECT_EQ(p->size_scale_life_key_positions, (std::vector<f64>{0.0, 0.5}));
    EXPECT_EQ(p->size_scale_life_key_values, (std::vector<f64>{4.0, 5.0}));
    EXPECT_EQ(p->drag_scale_life_key_positions, (std::vector<f64>{9.0, 8.0}));
    // A curve no entry was read for stays as it was.
    EXPECT_EQ(p->tightness_scale_life_key_positions, (std::vector<f64>{0.75}));
    // One line in total, so the dropped odd byte, the wrong variant and the unknown key all pass
    // silently. The assertion also guards the access to lines[0].
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Particles 1"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find("size_scale_life"), std::string::npos) << log.lines[0];
}

TEST_F(Shape_Particles_Test, DeleteFreesTheLiveParticles) {
    // Under LeakSanitizer a list the node failed to free shows as a leak.
    Node_Shape_Particles *p = add<Node_Shape_Particles>();
    p->simulation_particles.resize(1000);
    p->simulation_particles[999].id = 999;
    p->size_scale_life_key_positions.assign(64, 0.5);
    // The node is deleted by this call and p dangles afterwards, so nothing may read through it
    // below this line.
    ASSERT_TRUE(graph::remove_node(ctx, &p->node));  // deletes it
}

}  // namespace
}  // namespace nodes_test
