// Volume Processing: record, pins, the irregular slot indices, curves, tabs and layouts.
#include "nodes_test.h"

namespace nodes_test {
namespace {

using B = graph::Parameter_Bounds_Kind;
using E = graph::Enum_Value;
using MM = std::array<f64, 2>;
using graph::type_id;
namespace fs = fumoraxy_simulator;

// GoogleTest builds a new fixture for each test, so a test may change the node's fields without
// restoring them. Call volume() once per test, as the record sets max_instances to 1.
class Volume_Test : public Nodes_Fixture {
protected:
    Node_Volume *volume() { return graph::node_cast<Node_Volume>(add_of(type_id<Node_Volume>())); }
};

TEST_F(Volume_Test, RecordPinsAndSlotIndices) {
    EXPECT_EQ(node_volume_info.base.label, "Volume Processing");
    EXPECT_EQ(node_volume_info.base.parameter_count, 104);
    EXPECT_EQ(node_volume_info.base.max_instances, 1);
    ASSERT_EQ(node_volume_info.input_pins.size(), 2u);
    EXPECT_TRUE(node_volume_info.input_pins[0].singleton);
    EXPECT_EQ(node_volume_info.input_pins[1].label, "Mask Shapes");
    // Compares addresses, not contents: the pin must refer to the shared array itself, and a copy
    // with equal entries would fail.
    EXPECT_EQ(node_volume_info.input_pins[1].compatible_types.data(), compatible_types_shape_source);
    EXPECT_EQ(node_volume_info.output_pins[1].label, "VDB");
    EXPECT_EQ(node_volume_info.output_pins[1].compatible_types[0], type_id<Node_Export_VDB>());

    Node_Volume *v = volume();
    // Where each slot's rows stand (no fixed stride).
    struct Slot_Row {
        const char *field;
        i64 index[4];
    };
    // Slot 0's switch and operator sit at 68 to 71, then come the ranges of all four slots, five
    // rows each (72 to 91), and only then the switches of slots 1 to 3, four rows each (92 to
    // 103). So "active" jumps by 24 and then by 4. In the noise block, slot 0 has noise_size
    // before noise_adv (34, 35), while the later slots have them the other way round (43, 44).
    const Slot_Row slots[] = {
        {"noise_seed", {32, 41, 50, 59}},      {"noise_size", {34, 44, 53, 62}},
        {"noise_adv", {35, 43, 52, 61}},       {"constant_amplitude", {40, 49, 58, 67}},
        {"active", {68, 92, 96, 100}},         {"operator_combustion", {71, 95, 99, 103}},
        {"source_range", {72, 77, 82, 87}},    {"mask_target_range", {76, 81, 86, 91}},
    };
    for (const Slot_Row &r : slots)
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(parameter_index(&v->node, "modulations." + std::to_string(k) + "." + r.field), r.index[k])
                << r.field << " " << k;
    // Samples from different slots tie the descriptors to the layout above: 46 is slot 1's seed
    // row 41 plus 5, 88 is slot 3's source_range row 87 plus 1, and 97 is slot 2's switch row 96
    // plus 1. The type of the default matters as well as its number, hence the Integer and enum
    // wrappers and the pair for a range.
    const Descriptor_Row rows[] = {
        {12, "border_mask_ramp", "Mask ramp", "", {0.2, 5}, B::Soft, 1, 1.0},
        {14, "motionblur_intensity", "Motion blur intensity", "%", {0, 250}, B::Hard_Min, 1, 100.0},
        {15, "smoke_mb_style", "Smoke style", "", {0, 0}, B::Soft, 1, E{1}},
        {31, "dilate_softness", "Dilate softness", "%", {-250, 500}, B::Soft, 1, 0.0},
        {46, "modulations.1.noise_octaves", "Noise Octaves", "", {1, 8}, B::Hard_Both, 1, graph::Integer{3}},
        {59, "modulations.3.noise_seed", "Noise Seed", "", {0, 65536}, B::Hard_Min, 1, graph::Integer{0}},
        {88, "modulations.3.target_range", "Target Range", "%", {-200, 200}, B::Soft, 1, MM{0, 100}},
        {97, "modulations.2.source_combustion", "Source", "", {0, 0}, B::Soft, 1, E{0}},
    };
    expect_defaults_within_bounds(&v->node);
    expect_descriptor_rows(&v->node, rows);
    EXPECT_EQ(graph::get_parameter_info(&v->node, 47)->description,
              "The lucanarity determines how the frequency change for each octave.\nA lucanarity of 2.0 will double "
              "the frequency every octave.");
    for (i64 i = 0; i < 104; i++) EXPECT_FALSE(graph::get_parameter_info(&v->node, i)->description.empty()) << i;
    // The bound field is the slot's own.
    v->modulations[2].noise_gain = 1.25;
    graph::Parameter_Value value;
    // Row 57 is slot 2's seed row 50 plus 7. The field is written directly and read back by index,
    // so a row bound to another slot's gain would return that slot's value instead of 1.25. The
    // assertion stops the test before an unread value is compared.
    ASSERT_EQ(graph::get_parameter_value(&v->node, 57, &value), graph::Error::None);
    EXPECT_EQ(value, graph::Parameter_Value(1.25));
}

TEST_F(Volume_Test, CurvesAndTabs) {
    Node_Volume *v = volume();
    // The loop below indexes up to 3 * 3 + 2 = 11, so a shorter list must end the test here.
    ASSERT_EQ(v->node.curve_datas.size(), 12u);
    // Each slot owns three consecutive curves in the order per octave, remapping, masking. Slot 1
    // therefore has curves 3, 4 and 5, the numbers behind its "#curve_data" entries in
    // ModulationRows.
    for (int k = 0; k < 4; k++) {
        const std::string n = std::to_string(k);
        EXPECT_EQ(v->node.curve_datas[3 * k].name, "per_octave_curve_" + n);
        EXPECT_EQ(v->node.curve_datas[3 * k].label, "Per octave curve");
        EXPECT_EQ(v->node.curve_datas[3 * k + 1].name, "remapping_curve_" + n);
        EXPECT_EQ(v->node.curve_datas[3 * k + 2].name, "masking_curve_" + n);
        EXPECT_EQ(v->node.curve_datas[3 * k + 2].label, "Masking curve");
        for (int j = 0; j < 3; j++) EXPECT_EQ(v->node.curve_datas[3 * k + j].default_preset, curve::Curve_Preset::Ramp_up);
    }
    struct Case {
        bool active[4];
        Entries modulation_tabs;
    };
    // The first modulation tab shows even when no slot is active. In these cases a later tab shows
    // when its own slot or the one before it is active, which offers one free slot after an active
    // one. With only slot 2 active, tab 3 shows for itself and tab 4 as its successor, while tab 2
    // stays hidden because slots 0 and 1 are both off.
    const Case cases[] = {
        {{false, false, false, false}, {"Post Modulation 1"}},
        {{true, false, false, false}, {"Post Modulation 1", "Post Modulation 2"}},
        {{false, false, true, false}, {"Post Modulation 1", "Post Modulation 3", "Post Modulation 4"}},
        {{true, true, true, true}, {"Post Modulation 1", "Post Modulation 2", "Post Modulation 3", "Post Modulation 4"}},
    };
    for (const Case &c : cases) {
        // All four flags are written on every pass, since the cases share one node and would
        // otherwise inherit the previous flags.
        for (int k = 0; k < 4; k++) v->modulations[k].active = c.active[k];
        Entries expected = {"Post Process"};
        expected.insert(expected.end(), c.modulation_tabs.begin(), c.modulation_tabs.end());
        expected.push_back("Slicing Mask");
        EXPECT_EQ(tabs(&v->node), expected);
    }
}

TEST_F(Volume_Test, ModulationRows) {
    using S = fs::Modulation_Source_Elements_Combustion;
    using M = fs::Masking_Source_Elements_Combustion;
    Node_Volume *v = volume();
    // Tab names count from one and slots from zero, so "Post Modulation 3" edits modulations.2. An
    // inactive slot shows nothing but its switch.
    EXPECT_EQ(layout(&v->node, "Post Modulation 3"), (Entries{"modulations.2.active"}));
    v->modulations[1].active = true;
    v->modulations[1].source_combustion = S::Constant;
    // A constant source brings in its amplitude row and leaves out the noise rows and the per
    // octave curve (3). Without a mask the list ends at mask_source, so the mask ranges and the
    // masking curve (5) are missing too.
    EXPECT_EQ(layout(&v->node, "Post Modulation 2"),
              (Entries{"modulations.1.active", "modulations.1.source_combustion", "modulations.1.target_combustion",
                       "modulations.1.operator_combustion", "modulations.1.constant_amplitude",
                       "modulations.1.source_range", "modulations.1.target_range", "#curve_data4",
                       "modulations.1.mask_source"}));
    // A noise mask shows the noise rows although the source is no noise.
    v->modulations[1].source_combustion = S::Smoke;
    v->modulations[1].mask_source = M::Noise;
    EXPECT_EQ(layout(&v->node, "Post Modulation 2"),
              (Entries{"modulations.1.active", "modulations.1.source_combustion", "modulations.1.target_combustion",
                       "modulations.1.operator_combustion", "modulations.1.noise_seed", "modulations.1.noise_size",
                       "modulations.1.noise_position", "modulations.1.noise_speed", "modulations.1.noise_octaves",
                       "modulations.1.noise_lacunarity", "modulations.1.noise_gain", "#noise_preview_1",
                       "#curve_data3", "modulations.1.source_range", "modulations.1.target_range", "#curve_data4",
                       "modulations.1.mask_source", "modulations.1.mask_source_range",
                       "modulations.1.mask_target_range", "#curve_data5"}));
    // Mask Noise is 17, source Noise 16: a source of 17 (Constant) is no noise.
    v->modulations[1].mask_source = M::None;
    v->modulations[1].source_combustion = S::Noise;
    // The noise rows now come from the source instead of the mask. Of the 20 entries listed above,
    // the two mask ranges and "#curve_data5" go away with the mask, which leaves 17.
    EXPECT_EQ(layout(&v->node, "Post Modulation 2").size(), 17u);
    EXPECT_EQ(layout(&v->node, "Slicing Mask").front(), "x_minus_border");
    EXPECT_EQ(layout(&v->node, "Slicing Mask").size(), 13u);
}

TEST_F(Volume_Test, PostProcessFollowsTheSimulationMode) {
    using P = fs::Volume_Post_Process_Type;
    Node_Volume *v = volume();
    struct Case {
        P process;
        Entries combustion, colored;
    };
    // Each process lists its rows for both simulation kinds. Combustion has temperature, fuel and
    // flames rows where colored smoke has a single colored smoke row; the smoke row and
    // dilate_softness appear for both.
    const Case cases[] = {
        {P::None, {"volume_post_process"}, {"volume_post_process"}},
        {P::Motion_Blur,
         {"volume_post_process", "motionblur_intensity", "smoke_mb_style", "temperature_mb_style", "fuel_mb_style",
          "flames_mb_style"},
         {"volume_post_process", "motionblur_intensity", "smoke_mb_style", "colored_smoke_mb_style"}},
        {P::Sharpen,
         {"volume_post_process", "sharpen_smoke_intensity", "sharpen_temperature_intensity", "sharpen_flames_intensity",
          "sharpen_fuel_intensity"},
         {"volume_post_process", "sharpen_smoke_intensity", "sharpen_colored_smoke_intensity"}},
        {P::Dilate,
         {"volume_post_process", "dilate_smoke", "dilate_temperature", "dilate_flames", "dilate_fuel", "dilate_softness"},
         {"volume_post_process", "dilate_smoke", "dilate_colored_smoke", "dilate_softness"}},
    };
    // With no simulation linked there is no mode to follow, and the node shows the combustion
    // rows.
    for (const Case &c : cases) {
        v->volume_post_process = c.process;
        EXPECT_EQ(layout(&v->node, "Post Process"), c.combustion) << "unconnected";
    }
    Node_Simulation *sim = add<Node_Simulation>();
    link(&sim->node, "Volume", &v->node, "Volume");
    // The mode is set after linking and nothing on the volume node is touched, so the layout has
    // to read the linked simulation's current mode when it is asked for, not a value stored at
    // link time.
    sim->simulation_mode = fs::Simulation_Mode::Colored_Smoke;
    for (const Case &c : cases) {
        v->volume_post_process = c.process;
        EXPECT_EQ(layout(&v->node, "Post Process"), c.colored);
    }
    // This parameter exists on the node but belongs to no tab, which is why neither Sharpen list
    // above contains it.
    EXPECT_TRUE(parameters_in_no_tab(&v->node).contains("toggle_sharpening_technique"));
}

}  // namespace
}  // namespace nodes_test
