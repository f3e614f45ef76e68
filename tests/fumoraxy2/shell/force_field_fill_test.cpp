// The step's vector-grid settings from the targeted node, the arrow limit and the Vector Field's
// longest vector. The fill and its buffer run on GL, in setup_gl_test.cpp.
#include "fumoraxy2/shell/shell_services.h"

#include "../setup_fixture.h"

#include <cmath>

namespace setup_test {
namespace {

class Vector_Grid : public Setup_Fixture {
protected:
    fs::Simulation_Context &sim() { return ctx->sim_ctx; }
};

TEST_F(Vector_Grid, settings_by_node_type) {
    struct Case {
        const char *name;
        graph::Type_Id type;
        i64 grid_type;
        bool has_id;
    };
    const Case cases[] = {
        {"Vector Field", graph::type_id<nodes::Node_Force_Vector_Field>(), 0, false},
        {"Noise", graph::type_id<nodes::Node_Force_Noise>(), 1, true},
        {"Simulation", graph::type_id<nodes::Node_Simulation>(), 2, false},
        {"Point", graph::type_id<nodes::Node_Force_Point>(), 3, true},
        {"Line", graph::type_id<nodes::Node_Force_Line>(), 4, true},
        {"Toroidal", graph::type_id<nodes::Node_Force_Toroidal>(), 5, true},
        {"Vorticles", graph::type_id<nodes::Node_Force_Vorticles>(), 6, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clear_graph();
        graph::Node *node = add_of(c.type);
        ASSERT_NE(node, nullptr);
        node->on = true;
        sim() = fs::Simulation_Context{};
        sim().vector_grid_axis = 2;
        sim().vector_grid_offset = 0.25f;
        main::update_vector_grid_settings(&sim(), node);
        EXPECT_TRUE(sim().vector_grid_do);
        EXPECT_EQ(sim().vector_grid_type, c.grid_type);
        EXPECT_EQ(sim().vector_grid_id, c.has_id ? i64(node->id) : -1);
        // A disabled node: settings written, nothing filled.
        node->disabled = true;
        main::update_vector_grid_settings(&sim(), node);
        EXPECT_FALSE(sim().vector_grid_do);
        EXPECT_EQ(sim().vector_grid_type, c.grid_type);
    }
    // No node: reset only, the rest kept from the last step.
    sim().vector_grid_do = true;
    sim().vector_grid_id = 7;
    sim().vector_grid_type = 4;
    main::update_vector_grid_settings(&sim(), nullptr);
    EXPECT_FALSE(sim().vector_grid_do);
    EXPECT_EQ(sim().vector_grid_id, -1);
    EXPECT_EQ(sim().vector_grid_density, 2.0f / 3.0f);
    EXPECT_EQ(sim().vector_grid_type, 4);
    // A node of another type fills nothing either.
    clear_graph();
    auto min = add_minimal_scene();
    min.scene->on = true;
    main::update_vector_grid_settings(&sim(), min.scene);
    EXPECT_FALSE(sim().vector_grid_do);
}

TEST_F(Vector_Grid, visual_fields_axis_offset_and_limit) {
    auto *n = add<nodes::Node_Force_Point>();
    n->node.on = true;
    n->visual_mode = fs::Vector_Grid_Vis_Mode::_2D_Grid;
    n->visual_density = 20;
    n->visual_axis = fs::Vector_Grid_Vis_Axis::Y;
    n->visual_offset_x = 0.1, n->visual_offset_y = 0.7, n->visual_offset_z = 0.9;
    n->visual_limit = true;
    sim().num_voxels = {100, 100, 100};
    sim().voxel_size = 0.1f;
    main::update_vector_grid_settings(&sim(), &n->node);
    EXPECT_EQ(sim().vector_grid_mode, 1);
    EXPECT_EQ(sim().vector_grid_axis, 1);
    EXPECT_FLOAT_EQ(sim().vector_grid_offset, 0.7f);
    EXPECT_FLOAT_EQ(sim().vector_grid_density, 20);  // 200 x 200 arrows: under the limit
    // An axis outside X, Y, Z keeps the last axis and offset.
    n->visual_axis = fs::Vector_Grid_Vis_Axis(7);
    sim().vector_grid_offset = 0.3f;
    main::update_vector_grid_settings(&sim(), &n->node);
    EXPECT_EQ(sim().vector_grid_axis, 1);
    EXPECT_FLOAT_EQ(sim().vector_grid_offset, 0.3f);
    // 3D: 200^3 arrows are lowered to about 63 per axis.
    n->visual_mode = fs::Vector_Grid_Vis_Mode::_3D_Grid;
    main::update_vector_grid_settings(&sim(), &n->node);
    EXPECT_NEAR(sim().vector_grid_density, 6.2996f, 1e-3);
    n->visual_limit = false;
    main::update_vector_grid_settings(&sim(), &n->node);
    EXPECT_FLOAT_EQ(sim().vector_grid_density, 20);
}

TEST(Vector_Grid_Limit, arrow_counts) {
    struct Case {
        f32 density;
        i64 mode, axis;
        std::array<i64, 3> voxels;
        f32 voxel_size;
        f32 want;
    };
    const Case cases[] = {
        {20, 0, 2, {100, 100, 100}, 0.1f, 20 * std::cbrt(250000.0f / 8000000)},
        {20, 1, 2, {100, 100, 100}, 0.1f, 20},                            // 200 x 200
        {20, 1, 0, {100, 400, 400}, 0.1f, 20 * std::sqrt(250000.0f / 640000)},  // az x ay
        {20, 1, 1, {400, 100, 100}, 0.1f, 20},                            // az x ax = 200 x 800
        {20, 1, 5, {100, 100, 100}, 0.1f, 20 * std::sqrt(250000.0f / 8000000)},  // other axis: all three
        {2.0f / 3, 0, 0, {64, 64, 64}, 1, 2.0f / 3},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(main::limit_vector_grid_density(c.density, c.mode, c.axis, c.voxels, c.voxel_size), c.want, 1e-3)
            << c.mode << " " << c.axis;
    }
}

TEST_F(Vector_Grid, vector_field_magnitude_recomputed_only_when_the_node_changes) {
    auto *n = add<nodes::Node_Force_Vector_Field>();
    n->node.on = true;
    n->vectors = {{3, 4, 0, 9}, {0, 0, 1, 0}};
    main::update_vector_grid_settings(&sim(), &n->node);
    EXPECT_EQ(n->max_magnitude, 5);
    // Unchanged: a stale value is left alone.
    n->max_magnitude = 42;
    main::update_vector_grid_settings(&sim(), &n->node);
    EXPECT_EQ(n->max_magnitude, 42);
    // A parameter or a vector changed: computed again.
    n->strength = 2;
    main::update_vector_grid_settings(&sim(), &n->node);
    EXPECT_EQ(n->max_magnitude, 5);
    n->max_magnitude = 42;
    n->vectors[1] = {0, 0, 6, 0};
    main::update_vector_grid_settings(&sim(), &n->node);
    EXPECT_EQ(n->max_magnitude, 6);
}

}  // namespace
}  // namespace setup_test
