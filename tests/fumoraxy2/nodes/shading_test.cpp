// Shading: record, descriptors, the derived simple-mode values and the layouts by simulation
// mode, colouring source and colour pins.
#include "nodes_test.h"

#include "graph/generic_nodes.h"

namespace nodes_test {
namespace {

using B = graph::Parameter_Bounds_Kind;
using E = graph::Enum_Value;
using A3 = std::array<f64, 3>;
using graph::type_id;
namespace fs = fumoraxy_simulator;

// Fixture state shared by the Shading tests. The pointers are filled by make(), not by the
// constructor, so a test body calls make() before it touches them. After make(false) scene and sim
// are still null, so a test that changes the simulation mode has to start with make(true).
class Shading_Test : public Nodes_Fixture {
protected:
    Node_Shading *shading = nullptr;
    graph::Node *scene = nullptr;
    Node_Simulation *sim = nullptr;
    // Simulation -> Scene ("Particles") <- Shading, when `connected`.
    void make(bool connected) {
        shading = add<Node_Shading>();
        if (!connected) return;
        scene = add_of(type_id<Node_Scene>());
        sim = add<Node_Simulation>();
        // Shading and Simulation are both linked into the Scene and not to each other. The
        // combustion test changes a field of sim and sees the rows of shading change, so the Scene
        // is the path between the two.
        link(&shading->node, "Shading", scene, "Shading");
        link(&sim->node, "Particles", scene, "Particles");
    }
};

TEST_F(Shading_Test, RecordAndRows) {
    EXPECT_EQ(node_shading_info.base.label, "Shading");
    EXPECT_EQ(node_shading_info.base.parameter_count, 88);
    EXPECT_EQ(node_shading_info.base.max_instances, 1);
    EXPECT_FALSE(node_shading_info.base.toggleable);
    ASSERT_EQ(node_shading_info.input_pins.size(), 1u);
    EXPECT_EQ(node_shading_info.input_pins[0].label, "Lights");
    // Comparing data() checks pointer identity: the pin has to refer to the shared array itself. A
    // separate array with equal contents would fail here.
    EXPECT_EQ(node_shading_info.input_pins[0].compatible_types.data(), compatible_types_light);
    EXPECT_TRUE(node_shading_info.output_pins[0].singleton);
    make(false);
    // A row holds index, name, label, unit, range, bounds kind, slider exponent and default value.
    // The table samples indices from across the record rather than listing all 88, so inserting a
    // parameter in the middle shifts the later rows and shows up as name mismatches.
    const Descriptor_Row rows[] = {
        {0, "master_extinction_color", "Extinction color", "", {0, 1}, B::Soft, 1,
         A3{77 / 255.0, 65 / 255.0, 51 / 255.0}},
        {2, "master_shadowing_sharpness", "Shadowing sharpness", "%", {0, 100}, B::Hard_Max, 1, 75.0},
        {3, "master_smoke_thickness", "Smoke shadow intensity", "%", {0, 100}, B::Soft, 4, 50.0},
        {7, "previous_mode", ".", "", {0, 0}, B::Soft, 1, false},
        {19, "adv_parameters.mopf_octaves", "Octave count", "", {1, 50}, B::Soft, 1, graph::Integer{15}},
        {38, "scattering_occlusion", "Scattering occlusion", "", {0, 10}, B::Hard_Min, 1, 0.75},
        {57, "flames_coloring_source", "Flames coloring", "", {0, 0}, B::Soft, 1, E{0}},
        {60, "flames_R_ramp", "Red ramp", "", {0.01, 15}, B::Soft, 4, 1.0},
        {76, "color_thin_smoke", "Min color", "", {0, 1}, B::Soft, 1, std::array<f64, 4>{0.3, 0.3, 0.3, 1}},
        {85, "color_fuel", "Fuel color", "%", {0, 1}, B::Soft, 1, A3{0.12, 0.12, 1}},
    };
    expect_descriptor_rows(&shading->node, rows);
    expect_defaults_within_bounds(&shading->node);
    // The one made label and the one no-override row.
    for (i64 i = 0; i < 88; i++) {
        // The loop bound repeats the parameter_count checked above; when a parameter is added or
        // removed, both numbers and the fixed indices 6 and 42 have to follow.
        const graph::Parameter_Info *p = graph::get_parameter_info(&shading->node, i);
        // The masked flag is turned into a bool and compared with i == 42, so one line checks that
        // the flag is set on that row and clear on the 87 others.
        EXPECT_EQ((p->flags & graph::Parameter_Flags::Label_Owned) != 0, i == 42) << i;
        EXPECT_EQ(p->no_overrides, i == 6) << i;
        EXPECT_FALSE(p->description.empty()) << i;
    }
    // Ties the bare index 42 to a name, so a reordering of the parameters shows here which row the
    // flag check is about.
    EXPECT_EQ(graph::get_parameter_info(&shading->node, 42)->name, "masking_active");
}

// Runs update() in simple mode over four sets of master values and compares remap_parameters
// exactly, then follows the switch into advanced mode, out of it and back. The second half relies
// on the values the last case leaves behind, so the order of the cases matters.
TEST_F(Shading_Test, SimpleModeDerivesTheAdvancedValues) {
    make(false);
    // The first four fields are inputs in percent, the rest are the results expected in
    // remap_parameters. With f as the input times 0.01, the numbers fit: ao_max = 35 + 60·f², so
    // 25 gives 38.75; shadow_scattering = 2.5·(1 - f), so 75 gives 0.625; softness = 200·(1 - f),
    // so 33 gives 134; max_density = 0.01 + 0.5·f, so 50 gives 0.26.
    struct Case {
        f64 ao, sharpness, thickness, anisotropy;
        bool ao_active;
        f64 ao_intensity, ao_max, shadow_scattering, softness, max_density, excentricity;
    };
    // Products by 0.01 come first: 29 % gives 28.999999999999996, 7 % gives 7.000000000000001.
    const Case cases[] = {
        {25, 75, 50, 50, true, 25, 38.75, 0.625, 50, 0.26, 50},
        {0, 100, 0, 0, false, 0, 35, 0, 0, 0.01, 0},
        {29, 120, 57, 7, true, 28.999999999999996, 40.046, 0, 0, 0.29500000000000004, 7.000000000000001},
        {33, 33, 33, 57, true, 33, 41.534, 1.6749999999999998, 134, 0.17500000000000002, 57.00000000000001},
    };
    for (const Case &c : cases) {
        // The ao values 25, 0, 29 and 33 differ, so this number alone tells which case failed.
        SCOPED_TRACE(c.ao);
        shading->master_ao = c.ao;
        shading->master_shadowing_sharpness = c.sharpness;
        shading->master_smoke_thickness = c.thickness;
        shading->master_lighting_anisotropy = c.anisotropy;
        // The derivation happens inside update(); setting the master fields has no effect on
        // remap_parameters until this call.
        shading->node.vtable->update(&shading->node);
        const Node_Shading_adv_parameters &p = shading->remap_parameters;
        EXPECT_EQ(p.ao_active, c.ao_active);
        // EXPECT_EQ on doubles has no tolerance. Regrouping the factors in the derivation can
        // change the last bit, for example 29 instead of 28.999999999999996, and fail this line.
        EXPECT_EQ(p.ao_intensity, c.ao_intensity);
        EXPECT_EQ(p.ao_max_attenuation_dl, c.ao_max);
        EXPECT_EQ(p.ao_max_attenuation_em, c.ao_max);
        EXPECT_EQ(p.shadowing_scattering, c.shadow_scattering);
        EXPECT_EQ(p.shadow_softness, c.softness);
        EXPECT_EQ(p.max_shadow_density, c.max_density);
        EXPECT_EQ(p.mopf_phase_excentricity, c.excentricity);
    }
    // Still holds the results of the last case. The octave count and the scattering intensity have
    // no input column in the table; the tint and the shadowing intensity are taken over from their
    // master fields unchanged.
    const Node_Shading_adv_parameters &p = shading->remap_parameters;
    EXPECT_EQ(p.mopf_octaves.value, 15);
    EXPECT_EQ(p.scattering_intensity, 150);
    EXPECT_EQ(p.scattering_tinting, shading->master_extinction_color);
    EXPECT_EQ(p.shadowing_intensity, shading->master_shadowing_intensity);

    // Advanced mode starts from the derived values once; later edits stay until it is left.
    shading->adv_mode = true;
    // This update sees adv_mode newly set and copies the derived values, so adv_parameters gets
    // the 33 of the last case.
    shading->node.vtable->update(&shading->node);
    EXPECT_EQ(shading->adv_parameters.ao_intensity, 33);
    shading->adv_parameters.ao_intensity = 5;
    shading->master_ao = 80;
    // The second update in advanced mode must not copy again: the edit to 5 survives, and the new
    // master_ao of 80 has no effect yet.
    shading->node.vtable->update(&shading->node);
    EXPECT_EQ(shading->adv_parameters.ao_intensity, 5);
    EXPECT_EQ(shading->remap_parameters.ao_intensity, 33);  // not derived in advanced mode
    shading->adv_mode = false;
    // The update between the two switches is needed. It derives 80 from master_ao and lets the
    // node notice that advanced mode was left; setting the flag off and on without it would look
    // like no change at all, and the 5 would remain.
    shading->node.vtable->update(&shading->node);
    shading->adv_mode = true;
    shading->node.vtable->update(&shading->node);
    EXPECT_EQ(shading->adv_parameters.ao_intensity, 80);
}

// A colour parameter gets its input pin in two steps: it is first marked as automated, then
// update() creates the pin once the colouring source asks for a gradient. The flames source is
// left alone, so no fire pin may appear.
TEST_F(Shading_Test, ExposedGradientBecomesAPin) {
    make(false);
    const i64 smoke = parameter_index(&shading->node, "color_single_smoke");
    ASSERT_EQ(graph::add_parameter_automation(&shading->node, smoke), graph::Error::None);
    shading->smoke_coloring_source = fs::Smoke_Coloring_Type::Exposed_Color_Gradient;
    shading->node.vtable->update(&shading->node);
    EXPECT_EQ(graph::get_parameter_override(&shading->node, smoke), graph::Parameter_Override_Kind::Pin);
    EXPECT_NE(find_input_pin_by_label(&shading->node, "Smoke color"), nullptr);
    EXPECT_EQ(find_input_pin_by_label(&shading->node, "Fire color"), nullptr);
}

TEST_F(Shading_Test, TabsAndUnconnectedLayout) {
    make(false);
    // Layout entries without a leading # are parameter names. Entries with one are special rows:
    // #hidden and #attention name a parameter, #attention adds a message, #label carries text
    // alone, and the others name a custom widget.
    EXPECT_EQ(tabs(&shading->node),
              (Entries{"Lighting", "Scattering", "Emissive masking", "Flames", "Smoke", "Fuel", "Rendering"}));
    EXPECT_EQ(layout(&shading->node, "Flames"), (Entries{"#hidden flames_Ramp_color"}));
    EXPECT_EQ(layout(&shading->node, "Fuel"), (Entries{"element_fuel_level"}));
    EXPECT_EQ(layout(&shading->node, "Smoke"),
              (Entries{"element_smoke_level", "smoke_density_min", "smoke_density_clamp", "smoke_density_scale"}));
    shading->element_smoke_level = false;
    EXPECT_EQ(layout(&shading->node, "Smoke"), (Entries{"element_smoke_level", "#hidden color_single_smoke"}));
    EXPECT_EQ(layout(&shading->node, "Lighting"),
              (Entries{"adv_mode", "master_shadowing_sharpness", "master_lighting_anisotropy", "master_ao",
                       "master_extinction_color", "master_shadowing_intensity", "master_smoke_thickness"}));
    // No update() follows this line, so tabs() and layout() have to read adv_mode directly. The
    // third tab changes from "Emissive masking" to "AO (adv)".
    shading->adv_mode = true;
    EXPECT_EQ(tabs(&shading->node)[2], "AO (adv)");
    EXPECT_EQ(layout(&shading->node, "Lighting")[0],
              "#attention adv_mode Unchecking \"Advanced parameters\" will reset your changes");
    EXPECT_EQ(layout(&shading->node, "Scattering").size(), 18u);
    EXPECT_EQ(layout(&shading->node, "AO (adv)").back(), "adv_parameters.ao_radius");
    // previous_mode is a registered parameter, at index 7, yet it belongs to no tab, so a user
    // does not get a row for it.
    EXPECT_TRUE(parameters_in_no_tab(&shading->node).contains("previous_mode"));
}

TEST_F(Shading_Test, CombustionLayoutsFollowTheColorPins) {
    make(true);
    const Entries flames_head = {"element_flames_level", "#temperature_histogram_for_flames", "flames_remap_range",
                                 "flames_remap_ramp", "flames_remap_clamp", "flames_masking_by_flames",
                                 "flames_masking_by_density", "flames_coloring_source"};
    const Entries flames_tail = {"flames_translucency_active", "flames_density_min", "flames_density_scale",
                                 "flames_alpha"};
    // Builds a full expected Flames list from the fixed eight rows, the rows that depend on the
    // colouring source, and the fixed four rows at the end. The cases below spell out just the
    // middle part.
    auto flames = [&](Entries middle) {
        Entries e = flames_head;
        e.insert(e.end(), middle.begin(), middle.end());
        e.insert(e.end(), flames_tail.begin(), flames_tail.end());
        return e;
    };
    // Neither the mode nor the colouring source has been set yet, so this also pins the defaults:
    // combustion and blackbody.
    EXPECT_EQ(layout(&shading->node, "Flames"), flames({"blackbody_scale"}));
    // The colored mode of the Simulation reads as "not combustion".
    sim->simulation_mode = fs::Simulation_Mode::Colored_Smoke;
    EXPECT_EQ(layout(&shading->node, "Flames"), (Entries{"#hidden flames_Ramp_color"}));
    sim->simulation_mode = fs::Simulation_Mode::Combustion;

    // With this source the colour row goes through three stages: no pin yet asks to expose the
    // colour, a pin without a link asks to connect it, and a linked pin shows the plain parameter.
    shading->flames_coloring_source = fs::Flames_Coloring_Type::Exposed_Color_Gradient;
    EXPECT_EQ(layout(&shading->node, "Flames"),
              flames({"#attention flames_Ramp_color Expose the fire color to use a color gradient"}));
    shading->node.vtable->update(&shading->node);  // makes the pin
    EXPECT_EQ(layout(&shading->node, "Flames"),
              flames({"#attention flames_Ramp_color Connect the fire color pin to a gradient, color or modulator node"}));
    graph::Node *gradient = add_of(type_id<graph::Node_Color_Gradient>());
    link(gradient, gradient->outputs[0]->info->label, &shading->node, "Fire color");
    EXPECT_EQ(layout(&shading->node, "Flames"), flames({"flames_Ramp_color"}));
    // The gradient stays linked while the source changes, so the layout has to say that the link
    // is ignored next to the rows that are in effect.
    shading->flames_coloring_source = fs::Flames_Coloring_Type::Color_Ramp;
    EXPECT_EQ(layout(&shading->node, "Flames"),
              flames({"#attention flames_Ramp_color Gradients are ignored when using color ramp coloring scheme",
                      "flames_R_ramp", "flames_G_ramp", "flames_B_ramp", "#color_ramp_output_flames"}));
    shading->flames_coloring_source = fs::Flames_Coloring_Type::Blackbody;
    EXPECT_EQ(layout(&shading->node, "Flames"),
              flames({"#label Fire color is ignored when using blackbody coloring scheme", "blackbody_scale"}));
    // Flames off with their scattering off: only the linked pin keeps the colour rows.
    shading->element_flames_level = false;
    shading->flames_scattering_contribution = false;
    Entries off = layout(&shading->node, "Flames");
    // With the flames element off, the scattering switch takes position 1 and pushes the
    // histogram, which stood there before, to position 2.
    EXPECT_EQ(off[1], "flames_scattering_contribution");
    EXPECT_EQ(off[2], "#temperature_histogram_for_flames");
    // Removes the link but not the pin. The colour rows disappear after this, so it is the link
    // that keeps them and not the existence of the pin.
    graph::unlink_pin(graph::Any_Pin_Ptr(input(&shading->node, "Fire color")));
    EXPECT_EQ(layout(&shading->node, "Flames"),
              (Entries{"element_flames_level", "flames_scattering_contribution", "flames_translucency_active",
                       "flames_density_min", "flames_density_scale", "flames_alpha"}));

    // Smoke: single colour, then the colour ramp with the stored label about the fire pin.
    EXPECT_EQ(layout(&shading->node, "Smoke"),
              (Entries{"element_smoke_level", "smoke_remap_by_temp", "#smoke_histogram", "smoke_remap_range",
                       "smoke_remap_ramp", "smoke_coloring_source", "color_single_smoke", "smoke_density_min",
                       "smoke_density_clamp", "smoke_density_scale"}));
    shading->smoke_coloring_source = fs::Smoke_Coloring_Type::Exposed_Color_Gradient;
    // The pin "Smoke color" has to exist before link() can find it, so the source is set to the
    // gradient and updated first, and changed to the ramp only afterwards.
    shading->node.vtable->update(&shading->node);
    link(gradient, gradient->outputs[0]->info->label, &shading->node, "Smoke color");
    shading->smoke_coloring_source = fs::Smoke_Coloring_Type::Color_Ramp;
    // Swaps two rows of the Smoke tab: the histogram becomes the temperature one and
    // smoke_remap_range gives way to smoke_remap_range_temp.
    shading->smoke_remap_by_temp = true;
    EXPECT_EQ(layout(&shading->node, "Smoke"),
              (Entries{"element_smoke_level", "smoke_remap_by_temp", "#temperature_histogram_for_smoke",
                       "smoke_remap_range_temp", "smoke_remap_ramp", "smoke_coloring_source",
                       "#label Fire color pin is ignored when using color ramp coloring scheme", "color_thin_smoke",
                       "color_dense_smoke", "smoke_R_ramp", "smoke_G_ramp", "smoke_B_ramp", "#color_ramp_output_smoke",
                       "smoke_density_min", "smoke_density_clamp", "smoke_density_scale"}));
    shading->smoke_coloring_source = fs::Smoke_Coloring_Type::Single_Color;
    EXPECT_EQ(layout(&shading->node, "Smoke")[6],
              "#attention color_single_smoke Gradients are ignored when using single color coloring scheme");
    // A linked colour keeps the smoke rows with the smoke element off.
    shading->element_smoke_level = false;
    // The ten rows are the element switch, the remap switch, histogram, range, ramp, colouring
    // source, the attention row and three density rows. Without the link, an element that is off
    // would not keep them.
    EXPECT_EQ(layout(&shading->node, "Smoke").size(), 10u);

    shading->element_fuel_level = true;
    EXPECT_EQ(layout(&shading->node, "Fuel"),
              (Entries{"element_fuel_level", "#fuel_histogram", "color_fuel", "fuel_density_min", "fuel_density_scale"}));
}

}  // namespace
}  // namespace nodes_test
