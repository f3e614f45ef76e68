// The shading pass: light records from the light nodes, the shading context's values with the
// lights, sky and ground that reach the scene, and the simulation context's smoke values.
#include "../setup_fixture.h"

#include "fumoraxy2/nodes/node_light.h"
#include "fumoraxy2/nodes/node_scene.h"

#include <cmath>

namespace setup_test {
namespace {

using Light_Data_Test = Setup_Fixture;

// The node carries angles 30 and 45 in every row, so a record built from the wrong source shows at
// once. The point rows fit azimuth = -atan2(dy, dx) - 90 in degrees: +x gives 0 and so -90, +y
// gives 90 and so -180. Elevation is negative when the target lies above the source.
TEST_F(Light_Data_Test, AnglesFromPointsAndFromTheNode) {
    struct Case {
        const char *name;
        bool by_points;
        nodes::F64x3 source, target;
        f32 azimuth, elevation;
    };
    // Both light types run through the same rows, so directional and spot lights must agree on
    // their angles. The last two point rows have no horizontal direction to measure, and the last
    // one has no direction at all, yet finite angles must come out.
    const Case cases[] = {
        {"along +x", true, {0, 0, 0}, {1, 0, 0}, -90, 0},
        {"along +y", true, {0, 0, 0}, {0, 1, 0}, -180, 0},
        {"straight up: atan2(0, 0) is 0", true, {0, 0, 0}, {0, 0, 1}, -90, -90},
        {"straight down", true, {1, 2, 3}, {1, 2, 2}, -90, 90},
        {"source on target", true, {4, 4, 4}, {4, 4, 4}, -90, 0},
        {"by angles the node's own values", false, {0, 0, 0}, {1, 0, 0}, 30, 45},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *d = add<nodes::Node_Light_Directional>();
        d->light_azimuth = 30;
        d->light_elevation = 45;
        d->light_intensity = 0.1;  // no exact f32: rounded to nearest
        d->light_color = {{0.25, 0.5, 1}};
        d->light_inherit_sun = 40;
        d->light_source_position = c.source;
        d->light_target_position = c.target;
        // This field decides whether the positions or the stored angles count. The positions are
        // filled in either way: in the last row they point along +x, which would give -90 and 0
        // instead of 30 and 45 if they were used.
        d->light_dir_definition_prev =
            c.by_points ? nodes::Dir_Light_Definition_Type::Positions : nodes::Dir_Light_Definition_Type::Angles;
        const fs::Light_Data data = main::light_data_from_node(&d->node);
        // The variant's index counts from 0 and the tag from 1, hence the + 1. It is an ASSERT
        // because std::get on the wrong alternative throws.
        ASSERT_EQ(data.index() + 1, 2u);  // tag 2: directional
        const auto &dir = std::get<fs::Directional_Light_Data>(data);
        // Angles pass through trigonometry and need a tolerance. The fields that are only narrowed
        // from f64 to f32 are compared exactly.
        EXPECT_NEAR(dir.azimuth, c.azimuth, 1e-5);
        EXPECT_NEAR(dir.elevation, c.elevation, 1e-5);
        EXPECT_EQ(dir.intensity, 0.1f);
        EXPECT_EQ(dir.color, (std::array<f32, 3>{0.25f, 0.5f, 1}));
        EXPECT_EQ(dir.inherit_sun, 40);
        // In the point rows the record holds derived angles such as -90 while the node must still
        // say 30, so the conversion may not write its result back.
        EXPECT_EQ(d->light_azimuth, 30);  // the node is not changed
        EXPECT_EQ(d->light_target_position, c.target);

        auto *s = add<nodes::Node_Light_Spot>();
        s->light_position = c.source;
        s->light_target_position = c.target;
        s->light_azimuth = 30;
        s->light_elevation = 45;
        s->light_cone_angle = 50;
        s->light_penumbra_angle = 5;
        s->light_penumbra_ramp = 2;
        s->light_bulb_size = 0.5;
        s->light_dir_definition_prev =
            c.by_points ? nodes::Spot_Light_Definition_Type::Positions : nodes::Spot_Light_Definition_Type::Angles;
        const fs::Light_Data sd = main::light_data_from_node(&s->node);
        ASSERT_EQ(sd.index() + 1, 4u);
        const auto &spot = std::get<fs::Spot_Light_Data>(sd);
        EXPECT_NEAR(spot.azimuth, c.azimuth, 1e-5);
        EXPECT_NEAR(spot.elevation, c.elevation, 1e-5);
        // The source point doubles as the spot's position, also in the row that takes its
        // direction from the angles.
        EXPECT_EQ(spot.position, (std::array<f32, 3>{f32(c.source[0]), f32(c.source[1]), f32(c.source[2])}));
        EXPECT_EQ(spot.cone_angle, 50);
        EXPECT_EQ(spot.penumbra_angle, 5);
        EXPECT_EQ(spot.penumbra_ramp, 2);
        EXPECT_EQ(spot.bulb_size, 0.5f);
    }
}

// Tags 1 and 3 complete the four variants, next to 2 and 4 in the test above. Each field gets a
// value of its own within its record, so two swapped fields would not pass unnoticed.
TEST_F(Light_Data_Test, PointAndAmbientVariants) {
    auto *p = add<nodes::Node_Light_Point>();
    p->light_position = {1, -2, 3};
    p->light_intensity = 5;
    p->light_bulb_size = 0.25;
    p->light_color = {{1, 0.5, 0}};
    const fs::Light_Data pd = main::light_data_from_node(&p->node);
    ASSERT_EQ(pd.index() + 1, 1u);
    const auto &point = std::get<fs::Point_Light_Data>(pd);
    EXPECT_EQ(point.position, (std::array<f32, 3>{1, -2, 3}));
    EXPECT_EQ(point.intensity, 5);
    EXPECT_EQ(point.bulb_size, 0.25f);
    EXPECT_EQ(point.color, (std::array<f32, 3>{1, 0.5f, 0}));

    auto *a = add<nodes::Node_Light_Ambient>();
    a->ambient_light_intensity = 2;
    a->ambient_color = {{0.1, 0.2, 0.3}};
    a->ambient_shadowing = 60;
    a->ambient_occlusion_color = {{0, 0, 1}};
    a->ambient_inherit_sky = 25;
    const fs::Light_Data ad = main::light_data_from_node(&a->node);
    // The tag follows the order of the alternatives in the variant, so reordering them there
    // breaks this check even when the fields are still filled correctly.
    ASSERT_EQ(ad.index() + 1, 3u);
    const auto &amb = std::get<fs::Ambient_Light_Data>(ad);
    EXPECT_EQ(amb.light_intensity, 2);
    EXPECT_EQ(amb.color, (std::array<f32, 3>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(amb.shadowing, 60);
    EXPECT_EQ(amb.occlusion_color, (std::array<f32, 3>{0, 0, 1}));
    EXPECT_EQ(amb.inherit_sky, 25);
}

// EXPECT_DEATH runs the call in a child process and matches the text as a regular expression
// against its error output. The test process itself goes on, and the message has to name the
// node's type.
TEST_F(Light_Data_Test, AnotherNodeTypeStopsTheProgram) {
    auto *sim = add<nodes::Node_Simulation>();
    EXPECT_DEATH(main::light_data_from_node(&sim->node), "Should not happen: Unknown light node type: Simulation");
}

// Each test starts from a fresh minimal scene whose shading node can be changed before the pass
// runs. Tests call shade() to fix the volume flag by hand, or run() to go through the fixture's
// own path.
class Shading_Test : public Setup_Fixture {
protected:
    Minimal m;
    // The same node as m.shading, cast to its own type: fields are set through this pointer, links
    // are made through m.shading. It is null until SetUp has run.
    nodes::Node_Shading *shading = nullptr;
    // The base goes first, since the scene is added to what it prepares. Leaving that call out
    // would skip the fixture's own setup, as an override does not call it by itself.
    void SetUp() override {
        Setup_Fixture::SetUp();
        m = add_minimal_scene();
        shading = graph::node_cast<nodes::Node_Shading>(m.shading);
    }
    // The pass alone, with the volume connection as the driver would have found it.
    void shade(bool vol_connect) {
        // The flag must be in place before the call because the pass reads it: without a volume,
        // shadowing becomes 0 and only the base density of 0.001 is left.
        ctx->sim_ctx.vol_connect = vol_connect;
        main::setup_shading(ctx.get(), &project, m.scene, m.shading);
    }
};

// Two independent choices are crossed: adv_mode picks the parameter set and the volume flag
// decides whether shadow density and shadowing count. Scattering follows the set alone, so it is 7
// or 3 with or without a volume.
TEST_F(Shading_Test, ParameterSetAndVolumeConnection) {
    struct Case {
        const char *name;
        bool adv_mode, volume;
        f32 scattering, max_shadow_density, shadowing;
    };
    // The density is a base of 0.001 plus the set's own value when there is a volume. The sums are
    // written in f32 because the comparison is exact, and a sum made in f64 could round
    // differently.
    const Case cases[] = {
        {"advanced values, no volume", true, false, 7, 0.001f, 0},
        {"derived values, no volume", false, false, 3, 0.001f, 0},
        {"advanced values with a volume", true, true, 7, 0.001f + 2.0f, 80},
        {"derived values with a volume", false, true, 3, 0.001f + 1.0f, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shading->adv_mode = c.adv_mode;
        shading->adv_parameters.scattering_intensity = 7;
        shading->adv_parameters.max_shadow_density = 2;
        shading->adv_parameters.shadowing_intensity = 80;
        // 3.7 tells truncation from rounding: it must give 3, where rounding would give 4.
        shading->adv_parameters.mopf_octaves = 3.7;
        shading->remap_parameters.scattering_intensity = 3;
        shading->remap_parameters.max_shadow_density = 1;
        shading->remap_parameters.shadowing_intensity = 40;
        shading->remap_parameters.mopf_octaves = 2.2;
        shade(c.volume);
        const fs::Shading_Context &sh = ctx->shading_ctx;
        EXPECT_TRUE(sh.has_shading);
        EXPECT_EQ(sh.scattering_intensity, c.scattering);
        EXPECT_EQ(sh.max_shadow_density, c.max_shadow_density);
        EXPECT_EQ(sh.shadowing_intensity, c.shadowing);
        EXPECT_EQ(sh.mopf_octaves, c.adv_mode ? 3 : 2);  // truncated
    }
}

// The shading context gets colours raised to the power 2.2 per channel with alpha left alone,
// while the simulation context gets them as set. With Single_Color only the dense colour is
// replaced; the thin one still comes from its own field.
TEST_F(Shading_Test, SmokeColoursAndRemapRanges) {
    shading->smoke_coloring_source = fs::Smoke_Coloring_Type::Single_Color;
    shading->color_single_smoke = {{0.5, 0.5, 0.5, 0.75}};
    shading->color_dense_smoke = {{1, 0.25, 0, 0.5}};
    shading->color_thin_smoke = {{0.5, 1, 0, 0.25}};
    // The range becomes a scale and an offset: 1 / (0.7 - 0.2) = 2 and -0.2 * 2 = -0.4. So 0.2
    // maps to 0 and 0.7 maps to 1.
    shading->smoke_remap_range = {{0.2, 0.7}};
    shading->smoke_remap_range_temp = {{3, 3}};  // zero width
    run();
    const f32 half_lin = std::pow(0.5f, 2.2f);
    EXPECT_EQ(ctx->shading_ctx.color_dense_smoke, (std::array<f32, 4>{half_lin, half_lin, half_lin, 0.75f}));
    EXPECT_EQ(ctx->shading_ctx.color_thin_smoke, (std::array<f32, 4>{half_lin, 1, 0, 0.25f}));
    // The simulation context keeps the dense colour as set, whatever the colouring source.
    EXPECT_EQ(ctx->sim_ctx.color_dense_smoke, (std::array<f32, 4>{1, 0.25f, 0, 0.5f}));
    EXPECT_FLOAT_EQ(ctx->sim_ctx.smoke_remap_offset, -0.4f);
    EXPECT_FLOAT_EQ(ctx->sim_ctx.smoke_remap_scale, 2);
    // A range of zero width maps everything to its lower end instead of sending infinities.
    EXPECT_EQ(ctx->sim_ctx.smoke_remap_offset_temp, 0);
    EXPECT_EQ(ctx->sim_ctx.smoke_remap_scale_temp, 0);

    // Only the source changes, so the dense colour now comes from color_dense_smoke: 0.25 is
    // raised to 2.2, 1 and 0 map to themselves and alpha stays 0.5.
    shading->smoke_coloring_source = fs::Smoke_Coloring_Type::Color_Ramp;
    run();
    EXPECT_EQ(ctx->shading_ctx.color_dense_smoke, (std::array<f32, 4>{1, std::pow(0.25f, 2.2f), 0, 0.5f}));
}

// A light needs both a link to this shading node and its active flag. The inactive spot has only
// the link, the ambient light only the flag, and neither may leave an empty entry in the list.
TEST_F(Shading_Test, OnlyActiveLightsOfThisShadingAndScene) {
    auto *point = add<nodes::Node_Light_Point>();
    point->active = true;
    point->light_intensity = 1;
    link(&point->node, "Light", m.shading, "Lights");
    auto *spot_off = add<nodes::Node_Light_Spot>();
    spot_off->active = false;
    link(&spot_off->node, "Light", m.shading, "Lights");
    auto *ambient_unlinked = add<nodes::Node_Light_Ambient>();
    ambient_unlinked->active = true;
    auto *dir = add<nodes::Node_Light_Directional>();
    dir->active = true;
    dir->light_intensity = 2;
    link(&dir->node, "Light", m.shading, "Lights");
    run();
    // A reference to the context's own list, so after the second run() it shows the new contents
    // without being fetched again.
    const auto &lights = ctx->shading_ctx.lights_data;
    // The size is asserted first because the next lines index the list. Intensities 1 and 2 then
    // show that the entries follow the order of the links, with no gap for the spot between them.
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(std::get<fs::Point_Light_Data>(lights[0]).intensity, 1);
    EXPECT_EQ(std::get<fs::Directional_Light_Data>(lights[1]).intensity, 2);

    // Every frame starts the list again.
    point->active = false;
    // One entry is left, the directional light. If the pass appended to the old list, there would
    // be three.
    run();
    EXPECT_EQ(lights.size(), 1u);
}

TEST_F(Shading_Test, SkyWithAndWithoutSunAndGround) {
    auto *sky = add<nodes::Node_Skybox>();
    sky->background_style = fs::Background_Style::Shade;
    sky->background_color = {{0.1, 0.2, 0.3}};
    sky->background_shade_max = 80;
    link(&sky->node, "Skybox", m.scene, "Skybox");
    auto *sun = add<nodes::Node_Light_Directional>();
    sun->light_intensity = 3;
    sun->light_azimuth = 10;
    // The sun hangs on the sky's own pin and not on the shading node's Lights, which is why the
    // list of scene lights stays empty below.
    link(&sun->node, "Light", &sky->node, "Sun");
    auto *ground = add<nodes::Node_Ground>();
    ground->ground_style = fs::Ground_Style::Checkerboard;
    ground->ground_distance = -2;
    ground->ground_primary = {{1, 0, 0}};
    link(&ground->node, "Ground", m.scene, "Ground");
    // The 9 is there to be overwritten: the run must put back 0.5, which shows that the pass
    // writes this value itself and does not rely on what the context held before.
    ctx->shading_ctx.ground_data.ground_axis_thickness = 9;  // fixed values are restored
    run();
    const fs::Shading_Context &sh = ctx->shading_ctx;
    EXPECT_TRUE(sh.has_skybox);
    EXPECT_TRUE(sh.skybox_data.has_sun);
    EXPECT_EQ(sh.skybox_data.sun_light_data.intensity, 3);
    EXPECT_EQ(sh.skybox_data.sun_light_data.azimuth, 10);
    EXPECT_EQ(sh.skybox_data.background_style, fs::Background_Style::Shade);
    EXPECT_EQ(sh.skybox_data.background_color, (std::array<f32, 3>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(sh.skybox_data.background_shade_max, 80);
    EXPECT_TRUE(sh.has_ground);
    EXPECT_EQ(sh.ground_data.ground_style, fs::Ground_Style::Checkerboard);
    EXPECT_EQ(sh.ground_data.ground_distance, -2);
    EXPECT_EQ(sh.ground_data.ground_primary, (std::array<f32, 3>{1, 0, 0}));
    EXPECT_EQ(sh.ground_data.ground_axis_thickness, 0.5f);
    EXPECT_EQ(sh.ground_data.ground_axis_x, (std::array<f32, 3>{0.494f, 0.176f, 0.227f}));
    EXPECT_TRUE(sh.lights_data.empty());  // the sun is no scene light

    // Without its sun the sky gives no sun light.
    graph::unlink_pin(nodes::find_input_pin_by_label(&sky->node, "Sun"));
    run();
    EXPECT_FALSE(sh.skybox_data.has_sun);
    // The sun's record is reset along with the flag. Without that the intensity of 3 from the
    // first run would still be there.
    EXPECT_EQ(sh.skybox_data.sun_light_data.intensity, 0);

    // Without sky and ground only their styles and flags change; the colours stay.
    sky->node.disabled = true;
    // The links stay in place, so this also shows that a disabled node counts as absent. The
    // colours checked below are left over from the earlier runs, so the flags and styles have to
    // be read before them.
    ground->node.disabled = true;
    run();
    EXPECT_FALSE(sh.has_skybox);
    EXPECT_EQ(sh.skybox_data.background_style, fs::Background_Style::None);
    EXPECT_EQ(sh.skybox_data.background_color, (std::array<f32, 3>{0.1f, 0.2f, 0.3f}));
    EXPECT_FALSE(sh.has_ground);
    EXPECT_EQ(sh.ground_data.ground_style, fs::Ground_Style::None);
    EXPECT_EQ(sh.ground_data.ground_primary, (std::array<f32, 3>{1, 0, 0}));
}

}  // namespace
}  // namespace setup_test
