// The step's faster passes against their plain forms: 30 steps of a 64³ plume give the same
// velocity, voxel data and pressure either way, within the rounding of the half-float textures.
#include "simulator_gl_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace sim_test {
namespace {

using core::usize;
using fs::Texture_Name;

constexpr int n = 64;
constexpr int steps = 30;

struct Scene {
    const char *name;
    bool walls;     // a closed floor and ceiling
    bool collider;  // a still sphere collider above the emitter
};

// One test per scene, so that a run may take the scenes at once.
class PlainPassesTest : public Simulator_Gl_Test, public testing::WithParamInterface<Scene> {
protected:
    void TearDown() override {
        fs::Simulation_Context &sim = ctx->sim_ctx;
        ctx->plain_passes = false;
        sim.should_step = false;
        sim.blocking_floor = sim.blocking_ceiling = false;
        sim.advection_uniforms._.emitterCount = 0;
        sim.uniforms_distance_ops.clear();
        sim.uniforms_distance_ops_colliders.clear();
        sim.uniforms_distance_ops_colliders_max_depth = 0;
        sim.collision_uniforms = fs::Uniforms_Colliders{};
        set_grid(ctx, 16, 16, 16);
        Simulator_Gl_Test::TearDown();
    }

    // A new Simulation node's settings (cubic voxel data and velocity, second order, no
    // limiting) with one small hot sphere emitter near the floor.
    void set_up(const Scene &scene) {
        fs::Simulation_Context &sim = ctx->sim_ctx;
        set_grid(ctx, n, n, n);
        fumo_test::set_default_plume(&sim, n);
        sim.voxel_advection_mode = sim.velocity_advection_mode = fs::Advection_Mode::Cubic;
        sim.advection_accuracy = fs::Advection_Accuracy::Second_Order;
        sim.voxel_limiting = sim.velocity_limiting = false;
        sim.blocking_floor = sim.blocking_ceiling = scene.walls;
        sim.collision_uniforms = fs::Uniforms_Colliders{};
        sim.uniforms_distance_ops_colliders.clear();
        sim.uniforms_distance_ops_colliders_max_depth = 0;
        if (scene.collider) {
            sim.uniforms_distance_ops_colliders = {sphere_op({32, 32, 36}, 6)};
            sim.uniforms_distance_ops_colliders_max_depth = 1;
            fs::Uniforms_Advect_Collider &c = sim.collision_uniforms.collider[0];
            c.num_shapes = 1;
            c.flags = fs::advect_collider_flag_volume_collider;
            c.velocity_transfer_volume = 1;
            c.collider_active = 1;
            sim.collision_uniforms.colliderCount = 1;
        }
    }

    struct Fields {
        Field velocity, data, pressure;
    };

    Fields run(bool plain) {
        ctx->plain_passes = plain;
        run_from_hard_reset(ctx, steps);
        return {read_field(*ctx, Texture_Name::Velocity, 0), read_field(*ctx, Texture_Name::Advection, 0),
                read_field(*ctx, Texture_Name::Pressure, 0)};
    }
};

// Every channel of `fast` within a few half-float steps of `plain` (relative to the value,
// and to the field's largest value for values near 0): the faster forms round differently in
// places, and 30 steps of flow carry such differences along. `what` names the field in
// failures.
void expect_same_field(const Field &plain, const Field &fast, const char *what) {
    ASSERT_EQ(plain.texels.size(), fast.texels.size()) << what;
    float largest = 0;
    for (float v : plain.texels) largest = std::max(largest, std::abs(v));
    ASSERT_GT(largest, 0.0f) << what << " is zero: the scene does nothing";
    usize off = 0, first = 0;
    float worst = 0;
    for (usize i = 0; i < plain.texels.size(); ++i) {
        const float a = plain.texels[i], b = fast.texels[i];
        const float allowed = 16.0f / 1024 * std::max(std::abs(a), std::abs(b)) + 1e-3f * largest;
        const float diff = std::abs(a - b);
        worst = std::max(worst, diff);
        if (!(diff <= allowed)) {
            if (off == 0) first = i;
            ++off;
        }
    }
    EXPECT_EQ(off, 0u) << what << ": " << off << " channels differ, first at texel " << first / 4 << " channel "
                       << first % 4 << " (" << plain.texels[first] << " vs " << fast.texels[first]
                       << "), largest difference " << worst << " of values up to " << largest;
}

TEST_P(PlainPassesTest, ThirtyStepsGiveThePlainPassesFields) {
    const Scene &scene = GetParam();
    SCOPED_TRACE(scene.name);
    set_up(scene);
    const Fields plain = run(true);
    const Fields fast = run(false);
    expect_same_field(plain.velocity, fast.velocity, "velocity");
    expect_same_field(plain.data, fast.data, "voxel data");
    expect_same_field(plain.pressure, fast.pressure, "pressure");
}

constexpr Scene scenes[] = {
    {"new node's settings", false, false},
    {"closed floor and ceiling, a still sphere collider", true, true},
};
INSTANTIATE_TEST_SUITE_P(Scenes, PlainPassesTest, testing::ValuesIn(scenes),
                         [](const testing::TestParamInfo<Scene> &info) {
                             return std::string(info.param.walls ? "Walls" : "Open") +
                                    (info.param.collider ? "Collider" : "");
                         });

}  // namespace
}  // namespace sim_test
