/*
 * Builds small node graphs around one simulation node, runs the setup and checks the particle
 * settings and emitter records left in ctx->sim_ctx. The fixture prepares the scene and its
 * helpers add linked emitters and shapes; the tests then edit node fields, call run() and read the
 * outcome through data() and records(). The graph lives on between run() calls within a test, so
 * later checks build on nodes and values set earlier.
 */
#include "../setup_fixture.h"

#include "graph/generic_nodes.h"

namespace setup_test {
namespace {

class Particle_Emitters_Test : public Setup_Fixture {
protected:
    Minimal m;
    void SetUp() override {
        Setup_Fixture::SetUp();
        m = add_minimal_scene();
        // The simulation straight into the scene, without the Volume Processing node between.
        graph::unlink_pin(graph::Any_Pin_Ptr(nodes::find_input_pin_by_label(m.scene, "Volume")));
        link(&m.sim->node, "Volume", m.scene, "Volume");
    }
    // Each call links one more emitter to the same Emitters input, so a test can gather several on
    // one simulation node.
    nodes::Node_Particles_Emitter *emitter() {
        auto *e = add<nodes::Node_Particles_Emitter>();
        link(&e->node, "Particle Emitter", &m.sim->node, "Emitters");
        return e;
    }
    // The shape is linked and active on return. Callers set its size or disable its node through
    // the returned pointer before run().
    nodes::Node_Shape_Primitive *primitive(nodes::Node_Particles_Emitter *e, fs::Primitive_Emit_Type type) {
        auto *p = add<nodes::Node_Shape_Primitive>();
        p->type = type;
        p->shape_active = true;
        link(&p->node, "Shape", &e->node, "Shape");
        return p;
    }
    const fs::Particles_Data &data() { return ctx->sim_ctx.particles_data; }
    // Shows the result of the latest run(), so fetch it again after each one instead of keeping a
    // reference to an element.
    const std::vector<fs::Particles_Emitter_Data> &records() { return ctx->sim_ctx.particles_emitters_data; }
};

TEST_F(Particle_Emitters_Test, RenderingModesAndTrails) {
    // Nothing linked: no particles, the trail defaults.
    run();
    EXPECT_FALSE(data().has_particles);
    EXPECT_EQ(data().main_rendering_mode, fs::Main_Rendering_Mode::Volumetric);
    EXPECT_EQ(data().part_trail_group, 1);
    EXPECT_EQ(data().part_trail_sphere_radius, 10);
    EXPECT_TRUE(records().empty());

    auto *e = emitter();
    e->part_render = true;
    m.sim->part_trail_size = fs::Particles_Trail_Size::_16;
    m.sim->part_trail_folding = fs::Particles_Trail_Folding::_32;
    run();
    EXPECT_TRUE(data().has_particles);
    EXPECT_EQ(data().main_rendering_mode, fs::Main_Rendering_Mode::Particles_Experimental);
    EXPECT_EQ(data().part_trail_group, 16);
    EXPECT_EQ(data().part_trail_folding, 32);
    EXPECT_EQ(data().part_simulation_connected, 1);
    ASSERT_EQ(records().size(), 1u);  // no shape: one record, emitted from a point
    EXPECT_EQ(records()[0].part_emission_type, fs::Particle_Emission_Type::Point);

    // With a Volume node in between as well: the hybrid mode.
    auto *volume = add<nodes::Node_Volume>();
    link(&m.sim->node, "Volume", &volume->node, "Volume");
    graph::unlink_pin(graph::Any_Pin_Ptr(nodes::find_input_pin_by_label(m.scene, "Volume")));
    link(&volume->node, "Volume", m.scene, "Volume");
    link(&m.sim->node, "Particles", m.scene, "Particles");
    run();
    EXPECT_EQ(data().main_rendering_mode, fs::Main_Rendering_Mode::Hybrid_Experimental);
    // Injecting only.
    e->part_render = false;
    // The links stay as they were for the hybrid case, Particles included, so the new mode comes
    // from these two switches alone.
    e->part_injection = true;
    run();
    EXPECT_EQ(data().main_rendering_mode, fs::Main_Rendering_Mode::Volumetric_Inject);
}

// An emitter gives one record per enabled shape, a single record when no shape is linked, and none
// when its linked shapes are all disabled.
TEST_F(Particle_Emitters_Test, RecordsPerShapeWithGradientsForTheFirstFive) {
    auto *gradient = add_of(graph::type_id<graph::Node_Color_Gradient>());
    std::vector<nodes::Node_Particles_Emitter *> all;
    for (int i = 0; i < 6; i++) {
        all.push_back(emitter());
        // The pin is requested first so that link() can find it by its label. One gradient node
        // feeds all six emitters.
        nodes::ensure_parameter_pin(&all.back()->node, "particles_initial_color");
        link(gradient, gradient->outputs[0]->info->label, &all.back()->node, "Initial color");
    }
    // Two enabled primitives on the first emitter; the second's only shape is disabled.
    all[0]->part_emission_rate = 100;
    all[0]->part_emission_burst_size = 10;
    primitive(all[0], fs::Primitive_Emit_Type::Box)->box_size = {2, 4, 6};
    primitive(all[0], fs::Primitive_Emit_Type::Cylinder)->cylinder_height = 3;
    primitive(all[1], fs::Primitive_Emit_Type::Sphere)->node.disabled = true;
    run();
    // 2 + 0 + 1 × 4.
    ASSERT_EQ(records().size(), 6u);
    EXPECT_EQ(records()[0].part_emission_type, fs::Particle_Emission_Type::Box);
    // Box sizes are halved, {2, 4, 6} to {1, 2, 3}, whereas the cylinder's height is doubled, 3 to
    // 6.
    EXPECT_EQ(records()[0].part_emission_box_size, (std::array<f32, 3>{1, 2, 3}));
    EXPECT_EQ(records()[1].part_emission_cylinder_height, 6);
    EXPECT_EQ(records()[0].part_emission_rate, 50);
    EXPECT_EQ(records()[1].part_emission_burst_size, 5);
    EXPECT_EQ(records()[0].start_shape, records()[1].start_shape);
    for (usize k = 0; k < 5; k++) EXPECT_TRUE(records()[k].has_initial_color_gradient) << k;
    EXPECT_FALSE(records()[5].has_initial_color_gradient);
    // The simulation's records: emitters with linked, enabled shapes only.
    EXPECT_EQ(ctx->sim_ctx.particles_emitters_sim_data.size(), 2u);
}

// An Import shape emits from its polygons when its model is uploaded: the mask is the position
// of the linked output among the node's outputs; without an uploaded model the index is -1 and
// the emission shape stays a point; without an asset nothing is filled.
TEST_F(Particle_Emitters_Test, ImportShapesEmitFromTheLinkedOutputsPolygons) {
    struct Case {
        const char *output;
        bool asset, uploaded;
        fs::Particle_Emission_Type type;
        i64 model_index, mask;
    };
    using X = fs::Particle_Emission_Type;
    for (const Case c : {Case{"Mask 2", true, true, X::From_Polygons, 1, 2},
                         Case{"Geometry", true, true, X::From_Polygons, 1, 0},
                         Case{"Mask 4", true, true, X::From_Polygons, 1, 4},
                         Case{"Mask 2", true, false, X::Point, -1, 0},
                         Case{"Mask 2", false, false, X::Point, 0, 0}}) {
        SCOPED_TRACE(core::format("%s, asset %v, uploaded %v", c.output, c.asset, c.uploaded));
        auto *e = emitter();
        e->part_emission_rate = 40;
        auto *import = add<nodes::Node_Import>();
        // The project and the context hold plain pointers to these two locals, so both entries are
        // cleared before the pass ends. Slot 1 of models matches asset.model_index.
        fs::Asset asset;
        fs::Model model;
        model.uploaded = c.uploaded;
        asset.model_index = 1;
        ctx->sim_ctx.models[1] = &model;
        if (c.asset) project.assets[import->node.id] = &asset;
        link(&import->node, c.output, &e->node, "Shape");
        run();
        ASSERT_EQ(records().size(), 1u);
        const fs::Particles_Emitter_Data &r = records()[0];
        EXPECT_EQ(r.part_emission_type, c.type);
        EXPECT_EQ(r.part_polygons_model_index, c.model_index);
        EXPECT_EQ(r.part_polygons_emission_mask, c.mask);
        EXPECT_EQ(r.part_emission_rate, 40);  // an Import shape counts as active
        // The erase needs the node's id, so it comes before the node is removed. Removing both
        // nodes lets the next case start without this emitter, which its count of one record
        // depends on.
        project.assets.erase(import->node.id);
        ctx->sim_ctx.models[1] = nullptr;
        EXPECT_TRUE(graph::remove_node(project.graph, &import->node));
        EXPECT_TRUE(graph::remove_node(project.graph, &e->node));
    }
}

TEST_F(Particle_Emitters_Test, FillConversions) {
    auto *e = emitter();
    // Limits are divided by 100: 20 and 80 arrive as 0.2 and 0.8.
    e->particles_physics_limits[0] = 20, e->particles_physics_limits[1] = 80;
    // Counts are rounded with halves going away from zero, 2.5 to 3 and -2.5 to -3, while the seed
    // just loses its fraction, -7.9 to -7.
    e->part_style_entangled_count = 2.5;
    e->part_style_clumped_count = -2.5;
    e->seed = -7.9;
    e->particles_initial_temperature_type = fs::Particle_Initial_Temperature_Type::Uniform_Temperature;
    e->part_uniform_temperature = 500;
    // These two must not reach the record: with Uniform_Temperature both ends of its range become
    // 500.
    e->part_inject_temperature[0] = 1, e->part_inject_temperature[1] = 2;
    e->particles_color_filter_type = fs::Particle_Color_Filter_Type::Modulation_Over_Speed;
    // Flipping swaps the speed limits, so 3 and 9 arrive as min 9 and max 3; min may therefore
    // exceed max.
    e->particles_color_filter_flip = true;
    e->particles_filter_speed_limits[0] = 3, e->particles_filter_speed_limits[1] = 9;
    e->part_render = true;  // but the Simulation node's "Particles" output is not linked
    e->part_type = fs::Particle_Type::Lit;
    e->part_inject_light = true;
    e->part_inject_occlusion = false;
    e->part_injection = true;
    e->transform.rotation = {0, 0, 90};
    auto *p = primitive(e, fs::Primitive_Emit_Type::Sphere);
    // The shape's position is relative to the emitter, whose 90 degree turn about z carries {1, 0,
    // 0} to {0, 1, 0}.
    p->transform.position = {1, 0, 0};
    run();
    ASSERT_EQ(records().size(), 1u);
    const fs::Particles_Emitter_Data &r = records()[0];
    EXPECT_FLOAT_EQ(r.particles_min_physics, 0.2f);
    EXPECT_FLOAT_EQ(r.particles_max_physics, 0.8f);
    EXPECT_EQ(r.part_style_entangled_count, 3);
    EXPECT_EQ(r.part_style_clumped_count, -3);
    EXPECT_EQ(r.seed, -7);
    EXPECT_EQ(r.part_inject_temperature_min, 500);
    EXPECT_EQ(r.part_inject_temperature_max, 500);
    EXPECT_EQ(r.particles_filter_min, 9);
    EXPECT_EQ(r.particles_filter_max, 3);
    EXPECT_FALSE(r.part_render);
    EXPECT_FALSE(r.part_inject_light);
    EXPECT_TRUE(r.part_injection);  // linked to the Simulation node
    EXPECT_EQ(r.flags, fs::particles_emitter_flag_lit | fs::particles_emitter_flag_injection);
    EXPECT_NEAR(r.position[0], 0, 1e-6);
    EXPECT_NEAR(r.position[1], 1, 1e-6);
    const auto q = main::euler_degrees_to_quaternion({0, 0, 90});
    // The comparison is by component, so the negated quaternion would fail although it describes
    // the same rotation.
    for (usize k = 0; k < 4; k++) EXPECT_NEAR(r.rotation_q[k], q[k], 1e-6);
    // Switched off: no rate and no burst, everything else filled.
    e->node.on = false;
    // The rate is set to a nonzero value so that the 0 below comes from the emitter being off.
    e->part_emission_rate = 10;
    run();
    EXPECT_EQ(records()[0].part_emission_rate, 0);
    EXPECT_EQ(records()[0].seed, -7);
}

}  // namespace
}  // namespace setup_test
