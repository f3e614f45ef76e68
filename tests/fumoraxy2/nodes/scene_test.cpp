// Scene, Ground and Skybox: records, pins, descriptors and layouts.
#include "nodes_test.h"

#include "graph/generic_nodes.h"

namespace nodes_test {
namespace {

using B = graph::Parameter_Bounds_Kind;
using E = graph::Enum_Value;
using A3 = std::array<f64, 3>;
using A4 = std::array<f64, 4>;
using graph::type_id;
namespace fs = fumoraxy_simulator;

class Scene_Test : public Nodes_Fixture {};

// Checks the static records and pin tables, then makes real links to see which ones the pin rules
// accept.
TEST_F(Scene_Test, RecordsAndPins) {
    struct Case {
        const Node_Info *info;
        const char *label;
        i64 count;
        i64 max_instances;
        bool toggleable;
    };
    // A max_instances of 0 does not forbid the node: a Ground and a Skybox are both added below.
    const Case cases[] = {{&node_scene_info, "Scene", 55, 1, false},
                          {&node_ground_info, "Ground", 7, 0, true},
                          {&node_skybox_info, "Skybox", 9, 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.info->base.label, c.label);
        EXPECT_EQ(c.info->base.parameter_count, c.count);
        EXPECT_EQ(c.info->base.max_instances, c.max_instances);
        EXPECT_EQ(c.info->base.toggleable, c.toggleable);
    }
    // The order matters as well as the names, since the Volume pin is read by its index 3 below.
    const std::vector<std::string> scene_inputs = {"Shading", "Skybox", "Ground", "Volume", "Particles"};
    // The size is asserted first because the loop and the lines after it index the pins directly.
    ASSERT_EQ(node_scene_info.input_pins.size(), 5u);
    for (usize i = 0; i < 5; i++) {
        EXPECT_EQ(node_scene_info.input_pins[i].label, scene_inputs[i]);
        EXPECT_TRUE(node_scene_info.input_pins[i].singleton);
    }
    const auto volume = node_scene_info.input_pins[3].compatible_types;
    // The list is copied into a vector so that it can be compared as a whole, order included. A
    // simulation is accepted here as well as a volume.
    EXPECT_EQ(std::vector<graph::Type_Id>(volume.begin(), volume.end()),
              (std::vector<graph::Type_Id>{type_id<Node_Volume>(), type_id<Node_Simulation>()}));
    EXPECT_EQ(node_scene_info.output_pins[0].label, "Scene");
    EXPECT_EQ(node_scene_info.output_pins[0].compatible_types[0], type_id<Node_Render>());
    EXPECT_TRUE(node_ground_info.output_pins[0].singleton);
    // The output names no compatible types, and yet its link to the Scene's Ground pin is accepted
    // below.
    EXPECT_TRUE(node_ground_info.output_pins[0].compatible_types.empty());
    EXPECT_EQ(node_skybox_info.input_pins[0].label, "Sun");

    // A Ground output keeps one link; the Sun takes only directional lights, several of them.
    graph::Node *scene = add_of(type_id<Node_Scene>());
    Node_Ground *g = add<Node_Ground>();
    Node_Skybox *sky = add<Node_Skybox>();
    EXPECT_TRUE(graph::link_pins_checked(output(&g->node, "Ground"), input(scene, "Ground"), false).ok);
    EXPECT_FALSE(graph::link_pins_checked(output(&g->node, "Ground"), input(scene, "Skybox"), false).ok);
    // Point and directional lights both name their output "Light", so it is the node's type that
    // decides whether the Sun pin accepts the link.
    EXPECT_FALSE(graph::link_pins_checked(output(&add<Node_Light_Point>()->node, "Light"), input(&sky->node, "Sun"),
                                          false).ok);
    EXPECT_TRUE(graph::link_pins_checked(output(&add<Node_Light_Directional>()->node, "Light"), input(&sky->node, "Sun"),
                                         false).ok);
    EXPECT_TRUE(graph::link_pins_checked(output(&add<Node_Light_Directional>()->node, "Light"), input(&sky->node, "Sun"),
                                         false).ok);
    // Two directional lights were accepted, and the refused point light left no link behind.
    EXPECT_EQ(input(&sky->node, "Sun")->links.size(), 2u);
}

// A sample of descriptors for each of the three nodes, followed by checks that run over the
// complete parameter list of each.
TEST_F(Scene_Test, DescriptorRows) {
    // The first two columns tie an index to a key, so reordering the parameters fails here. The
    // default is written in the parameter's own kind of value: an Enum for a choice, an Integer
    // for a count, and three or four f64 for a color.
    const Descriptor_Row scene[] = {
        {0, "post_proc_extra_AKF_radius", "Kuwahara radius", "", {1, 25}, B::Soft, 1, 6.0},
        {1, "post_proc_extra_AKF_aniso", "Kuwahara anisotropy", "%", {0, 100}, B::Soft, 0.25, 50.0},
        {5, "post_proc_extra_FXDOG_contrast", "Contrast", "", {0, 1}, B::Soft, 4, 0.017},
        {12, "post_proc_extra_P_FDOG_tau", "P_FDOG_tau", "", {0, 15}, B::Soft, 1, 0.99},
        {16, "real_gamma", "Gamma", "", {0.5, 4}, B::Hard_Min, 1, 2.2},
        {20, "hdr_tonemapping_mode", "HDR Tonemapping", "", {0, 0}, B::Soft, 1, E{8}},
        {25, "quantization_RGB", "RGB quantization", "", {1, 64}, B::Soft, 1, graph::Integer{64}},
        {37, "edge_detect_color", "Edge color", "", {0, 1}, B::Soft, 1, A3{1, 1, 1}},
        {43, "remap_color", "Color ramp", "", {0, 1}, B::Soft, 1, A4{1, 1, 1, 1}},
        {50, "chromatic_abb_iterations", "iterations", "%", {3, 100}, B::Soft, 1, graph::Integer{12}},
        {54, "vignette_intensity", "Intensity", "%", {0, 100}, B::Hard_Min, 1, 0.0},
    };
    // The default of ground_lit_radius equals its upper bound of 50000, so the bounds check below
    // has to count the bounds themselves as inside.
    const Descriptor_Row ground[] = {
        {0, "ground_style", "Ground material", "", {0, 0}, B::Soft, 1, E{1}},
        {2, "ground_scale", "Ground material scale", "tile/m", {0.05, 2}, B::Hard_Min, 1, 0.5},
        {3, "ground_lit_radius", "Ground lit radius", "m", {0, 50000}, B::Hard_Min, 4, 50000.0},
        {5, "ground_primary", "Ground primary color", "", {0, 1}, B::Soft, 1, A3{0.102, 0.11, 0.114}},
    };
    const Descriptor_Row skybox[] = {
        {0, "background_style", "Sky", "", {0, 0}, B::Soft, 1, E{2}},
        {4, "background_atm_MIE", "Atmosphere mie", "%", {0.01, 100}, B::Soft, 1, 0.1},
        {8, "background_shade_max", "Shade end pos", "%", {0, 100}, B::Soft, 1, 100.0},
    };
    graph::Node *s = add_of(type_id<Node_Scene>());
    graph::Node *g = &add<Node_Ground>()->node;
    graph::Node *k = &add<Node_Skybox>()->node;
    // Only the first element spells out the pair's types; the others are converted to it, which
    // turns arrays of different lengths into spans that one loop can handle.
    for (auto [node, rows] : {std::pair{s, std::span<const Descriptor_Row>(scene)}, {g, ground}, {k, skybox}}) {
        SCOPED_TRACE(node->info->label);
        expect_descriptor_rows(node, rows);
        expect_defaults_within_bounds(node);
        // On these three nodes each parameter must have a description, so a new one without text
        // fails with its index.
        for (i64 i = 0; i < node->info->parameter_count; i++)
            EXPECT_FALSE(graph::get_parameter_info(node, i)->description.empty()) << i;
    }
    // The four never-shown rows are listed in no tab.
    EXPECT_EQ(parameters_in_no_tab(s).count("post_proc_extra_P_FXDOG_k"), 1u);
    EXPECT_EQ(graph::get_parameter_info(s, 14)->description, "P_FXDOG_k.");
}

// Shows how the rendering style changes the rows near the top of the Style tab and how the remap
// style changes those at its end, including the warnings that lead the user to a connected
// gradient.
TEST_F(Scene_Test, StyleTabAndColorRamp) {
    // add_of returns the base node, so a cast is needed to reach the Scene's own fields.
    Node_Scene *s = graph::node_cast<Node_Scene>(add_of(type_id<Node_Scene>()));
    // These nine rows close the tab for each style tried below. remap_style comes last, so
    // whatever it adds follows directly after them.
    const Entries common = {"quantization_RGB", "quantization_Hue", "quantization_Value", "quantization_Saturation",
                            "quantization_dithering", "dither_type", "translucency_limit", "translucency_sharpen",
                            "remap_style"};
    using RS = fs::Rendering_Style;
    // Each style lists only the rows it adds between rendering_style and the common ones;
    // Realistic adds none.
    const std::pair<RS, Entries> styles[] = {
        {RS::Realistic, {}},
        {RS::Pixelized, {"pixel_size"}},
        {RS::Kuwahara, {"kuwahara_intensity", "post_proc_extra_AKF_radius"}},
        {RS::High_contrast_strokes,
         {"post_proc_extra_GAU_sigma", "post_proc_extra_P_FDOG_sigma_r", "post_proc_extra_FDOG_sigma_m",
          "post_proc_extra_FDOG_phi"}},
    };
    for (const auto &[style, rows] : styles) {
        s->rendering_style = style;
        Entries expected = {"rendering_style"};
        expected.insert(expected.end(), rows.begin(), rows.end());
        expected.insert(expected.end(), common.begin(), common.end());
        EXPECT_EQ(layout(&s->node, "Style"), expected) << static_cast<int>(style);
    }
    // The lambda below skips 10 entries: rendering_style plus the nine common rows. That holds
    // only while the style adds no rows, so it has to be Realistic here.
    s->rendering_style = RS::Realistic;
    auto tail = [&] {
        Entries all = layout(&s->node, "Style");
        return Entries(all.begin() + 10, all.end());
    };
    // The color ramp needs a gradient node, and the row passes through three states: no pin yet, a
    // pin without a gradient, and a pin fed by one.
    s->remap_style = fs::Color_Remap_Style::Use_as_palette;
    EXPECT_EQ(tail(), (Entries{"#attention remap_color Expose the Color ramp to use a color gradient",
                               "remap_dither_type", "remap_dither_intensity", "remap_dither_size",
                               "remap_weight_channels"}));
    // Exposing the parameter creates the pin that the links below use, so the test stops if this
    // fails.
    ASSERT_EQ(graph::add_parameter_pin(&s->node, parameter_index(&s->node, "remap_color")), graph::Error::None);
    EXPECT_EQ(tail()[0], "#attention remap_color Connect the Color ramp pin to a gradient node");
    graph::Node *color = add_of(type_id<graph::Node_Color>());
    link(color, color->outputs[0]->info->label, &s->node, "Color ramp");
    // A plain color node does link to the pin, but the warning stays: being connected is not
    // enough, the source must be a gradient.
    EXPECT_EQ(tail()[0], "#attention remap_color Connect the Color ramp pin to a gradient node");
    graph::Node *gradient = add_of(type_id<graph::Node_Color_Gradient>());
    link(gradient, gradient->outputs[0]->info->label, &s->node, "Color ramp");
    // Two things change before the next check. The gradient removes the warning, and the new remap
    // style swaps the last row, remap_weight_channels, for remap_ramp.
    s->remap_style = fs::Color_Remap_Style::Greyscale_to_colorramp;
    EXPECT_EQ(tail(), (Entries{"remap_color", "remap_dither_type", "remap_dither_intensity", "remap_dither_size",
                               "remap_ramp"}));
    EXPECT_EQ(tabs(&s->node), (Entries{"Tonemapping", "Colors", "Vignetting", "Style"}));
}

// Both nodes show only the rows their current style uses, so each style is set in turn and the
// complete list compared.
TEST_F(Scene_Test, GroundAndSkyboxLayouts) {
    using G = fs::Ground_Style;
    // None hides everything but the style itself. Grid and Noise have a scale, Uniform_Color and
    // Noise have a primary color, and Noise alone adds a secondary one.
    const std::pair<G, Entries> grounds[] = {
        {G::None, {"ground_style"}},
        {G::Grid, {"ground_style", "ground_distance", "ground_lit_radius", "ground_shadow", "ground_scale"}},
        {G::Uniform_Color, {"ground_style", "ground_distance", "ground_lit_radius", "ground_shadow", "ground_primary"}},
        {G::Noise,
         {"ground_style", "ground_distance", "ground_lit_radius", "ground_shadow", "ground_scale", "ground_primary",
          "ground_secondary"}},
    };
    Node_Ground *g = add<Node_Ground>();
    for (const auto &[style, rows] : grounds) {
        g->ground_style = style;
        EXPECT_EQ(layout(&g->node, ""), rows);
        // The Ground node gives the same rows for an arbitrary tab name as for the empty one.
        EXPECT_EQ(layout(&g->node, "any"), rows);
    }
    using S = fs::Background_Style;
    // Uniform_Color and Shade share background_color, while Atmosphere shows a color parameter of
    // its own. The intensity row appears for each style except None.
    const std::pair<S, Entries> skies[] = {
        {S::None, {"background_style"}},
        {S::Uniform_Color, {"background_style", "background_color", "background_intensity"}},
        {S::Atmosphere,
         {"background_style", "background_atm_color", "background_intensity", "background_atm_MIE",
          "background_atm_RAYLEIGH"}},
        {S::Shade,
         {"background_style", "background_color", "background_secondary_color", "background_intensity",
          "background_shade_min", "background_shade_max"}},
    };
    Node_Skybox *k = add<Node_Skybox>();
    for (const auto &[style, rows] : skies) {
        // The same node is reused, so rows left over from the previous style would make the
        // comparison fail.
        k->background_style = style;
        EXPECT_EQ(layout(&k->node, ""), rows);
    }
}

}  // namespace
}  // namespace nodes_test
