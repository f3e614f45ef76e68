#include "../setup_fixture.h"
#include "fumoraxy2/preferences/app_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace setup_test {
namespace {

// The bytes of the three settings records.
std::vector<u8> settings_bytes(const fs::Context &ctx) {
    std::vector<u8> out;
    const auto add = [&](const void *p, usize n) {
        out.insert(out.end(), static_cast<const u8 *>(p), static_cast<const u8 *>(p) + n);
    };
    add(&ctx.sim_ctx, sizeof ctx.sim_ctx);
    add(&ctx.shading_ctx, sizeof ctx.shading_ctx);
    add(&ctx.gpu_particles_ctx, sizeof ctx.gpu_particles_ctx);
    return out;
}

using Settings_Test = Setup_Fixture;

TEST_F(Settings_Test, EarlyReturnsWriteNothing) {
    enum class Graph { Empty, Scene_Only, No_Shading, No_Simulation, Two_Scenes };
    for (Graph g : {Graph::Empty, Graph::Scene_Only, Graph::No_Shading, Graph::No_Simulation, Graph::Two_Scenes}) {
        SCOPED_TRACE(int(g));
        clear_graph();
        if (g == Graph::Two_Scenes) {
            add_minimal_scene();
            add_of(graph::type_id<nodes::Node_Scene>());
        } else if (g != Graph::Empty) {
            graph::Node *scene = add_of(graph::type_id<nodes::Node_Scene>());
            if (g == Graph::No_Shading) {
                graph::Node *volume = add_of(graph::type_id<nodes::Node_Volume>());
                link(&add<nodes::Node_Simulation>()->node, "Volume", volume, "Volume");
                link(volume, "Volume", scene, "Volume");
            }
            if (g == Graph::No_Simulation) link(add_of(graph::type_id<nodes::Node_Shading>()), "Shading", scene, "Shading");
        }
        main::simulation_reset_request = main::RESET_REQUEST_HARD_RESET;
        std::memset(static_cast<void *>(&ctx->sim_ctx.steps), 0x5A, sizeof ctx->sim_ctx.steps);
        const std::vector<u8> before = settings_bytes(*ctx);
        run();
        EXPECT_TRUE(settings_bytes(*ctx) == before);
        EXPECT_EQ(main::simulation_reset_request, main::RESET_REQUEST_HARD_RESET);  // not consumed
        EXPECT_FALSE(main::simulation_setup_has_run());
    }
}

TEST_F(Settings_Test, ConnectionFlagsFollowTheLinks) {
    // The Simulation node reaches the Scene node only through a Volume Processing node.
    struct Case {
        const char *name;
        bool volume_to_scene, sim_to_volume;
        bool vol_connect, sim_connect;
    };
    const Case cases[] = {
        {"volume not fed by the simulation", true, false, false, false},
        {"simulation through the volume", true, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clear_graph();
        graph::Node *scene = add_of(graph::type_id<nodes::Node_Scene>());
        auto *sim = add<nodes::Node_Simulation>();
        link(add_of(graph::type_id<nodes::Node_Shading>()), "Shading", scene, "Shading");
        graph::Node *volume = add_of(graph::type_id<nodes::Node_Volume>());
        if (c.volume_to_scene) link(volume, "Volume", scene, "Volume");
        if (c.sim_to_volume) link(&sim->node, "Volume", volume, "Volume");
        // A particle emitter on "Emitters", switched off: it still counts as linked.
        auto *emitter = add<nodes::Node_Particles_Emitter>();
        emitter->node.disabled = true;
        link(&emitter->node, "Particle Emitter", &sim->node, "Emitters");
        if (!c.sim_to_volume) continue;
        ctx->sim_ctx.vol_connect = !c.vol_connect;
        ctx->sim_ctx.sim_connect = !c.sim_connect;
        run();
        EXPECT_EQ(ctx->sim_ctx.vol_connect, c.vol_connect);
        EXPECT_EQ(ctx->sim_ctx.sim_connect, c.sim_connect);
        EXPECT_TRUE(ctx->sim_ctx.part_connect);
    }
}

TEST_F(Settings_Test, PendingResolutionIsRoundedClampedAndAnchored) {
    struct Case {
        f64 requested;
        i64 cells;
    };
    const Case cases[] = {{20, 32}, {32, 32}, {33, 64}, {100, 128}, {-5, 32}, {1e12, 2048}};
    nodes::Node_Simulation *sim = add<nodes::Node_Simulation>();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested);
        sim->requested_num_voxels = {graph::Integer(c.requested), 32, 32};
        sim->requested_voxel_size = 0.1;
        sim->requested_upscaling = fs::Upscaler_Setting::None;
        sim->should_apply_new_resolution = true;
        main::apply_simulation_resolution(sim, {.max_3d_texture_size = 2048, .memory_budget_bytes = i64(1) << 40});
        EXPECT_EQ(sim->num_voxels[0].value, f64(c.cells));
        EXPECT_FALSE(sim->should_apply_new_resolution);
    }
    // Upscaled chains must fit too: with ×4 no axis may pass 2048 / 4.
    sim->requested_num_voxels = {4000, 64, 64};
    sim->requested_upscaling = fs::Upscaler_Setting::X4;
    sim->should_apply_new_resolution = true;
    main::apply_simulation_resolution(sim, {.max_3d_texture_size = 2048, .memory_budget_bytes = i64(1) << 40});
    EXPECT_EQ(sim->num_voxels[0].value, 512);
    EXPECT_EQ(sim->upscaling, fs::Upscaler_Setting::X4);
    // Over the memory budget the grid is refused and the node keeps its grid.
    sim->requested_num_voxels = {512, 512, 512};
    sim->requested_upscaling = fs::Upscaler_Setting::None;
    sim->requested_voxel_size = 0.5;
    sim->should_apply_new_resolution = true;
    const i64 budget = main::grid_texture_bytes({256, 256, 256}, fs::Upscaler_Setting::None);
    main::apply_simulation_resolution(sim, {.max_3d_texture_size = 2048, .memory_budget_bytes = budget});
    EXPECT_EQ(sim->num_voxels[0].value, 512);
    EXPECT_EQ(sim->num_voxels[1].value, 64);
    EXPECT_EQ(sim->voxel_size, 0.1);
    EXPECT_EQ(sim->upscaling, fs::Upscaler_Setting::X4);
    EXPECT_GT(main::grid_texture_bytes({512, 512, 512}, fs::Upscaler_Setting::None), budget);

    // A grid no request makes (a file holds any numbers) is replaced by the requested one, or
    // by the smallest when that is refused too.
    for (f64 bad : {std::nan(""), f64(INFINITY), 1e9, -1.0, 0.0, 40.0}) {
        SCOPED_TRACE(bad);
        sim->num_voxels = {graph::Integer(bad), 64, 64};
        sim->upscaling = fs::Upscaler_Setting::None;
        sim->requested_num_voxels = {64, 32, 32};
        sim->requested_upscaling = fs::Upscaler_Setting::None;
        sim->should_apply_new_resolution = false;
        main::apply_simulation_resolution(sim, {.max_3d_texture_size = 2048, .memory_budget_bytes = i64(1) << 40});
        EXPECT_EQ(sim->num_voxels[0].value, 64);
        EXPECT_EQ(sim->num_voxels[1].value, 32);
        sim->num_voxels = {graph::Integer(bad), 64, 64};
        sim->requested_num_voxels = {graph::Integer(bad), 64, 64};
        main::apply_simulation_resolution(sim, {.max_3d_texture_size = 2048, .memory_budget_bytes = 1});
        for (usize a = 0; a < 3; a++) EXPECT_EQ(sim->num_voxels[a].value, 32);
    }

    // Zero position: 128 cells of 0.1, centred on x, minus the node's position.
    sim->num_voxels = {128, 64, 64};
    sim->voxel_size = 0.1;
    sim->zero_position_x = fs::Zero_Positioning::Center;
    sim->zero_position_y = fs::Zero_Positioning::Min;
    sim->zero_position_z = fs::Zero_Positioning::Max;
    sim->transform.position = {1, 2, 3};
    main::apply_simulation_resolution(sim, {});
    EXPECT_DOUBLE_EQ(sim->zero_position_in_units[0], 6.4 - 1);
    EXPECT_DOUBLE_EQ(sim->zero_position_in_units[1], -2);
    EXPECT_DOUBLE_EQ(sim->zero_position_in_units[2], 6.4 - 3);
}

// A driver that keeps textures in the process's memory: what a new grid takes beside the grid in
// use must be what the machine can still give, or the request is refused in a dialog and the
// node keeps its grid (a texture the driver could not allocate would leave the passes writing
// into storage that is not there). The figures are a stand-in, so that nothing follows the load.
core::Memory_Limits machine_under_limit;
std::vector<main::Dialog> grid_dialogs;

TEST_F(Settings_Test, AGridTheMachineCannotGiveIsRefusedInADialog) {
    const main::Dialog_Provider saved = main::dialog_provider();
    main::set_dialog_provider({nullptr, [](void *, const main::Dialog &d) { grid_dialogs.push_back(d); }});
    const u64 gib = u64(1) << 30;
    struct Case {
        const char *what;
        i64 from, to;          // a cube's cells before and as requested
        u64 limit, used, available;  // the stand-in's figures; limit 0: no address-space limit
        bool machine_read;     // the driver's textures are the process's (Grid_Limits::read_machine)
        bool applied;
        const char *words;     // in the dialog's message when refused
    };
    const Case cases[] = {
        {"past the address space left", 32, 256, 2 * gib, gib, 64 * gib, true, false, "(RLIMIT_AS)"},
        {"past the memory available", 32, 256, 0, 0, gib, true, false, "this machine has available now"},
        {"within both", 32, 64, 2 * gib, gib, 64 * gib, true, true, nullptr},
        // From 224 to 256 the new grid takes little beside the one it replaces.
        {"the grid in use given back", 224, 256, 5 * gib, 2 * gib, 64 * gib, true, true, nullptr},
        {"a GPU's own memory", 32, 256, 2 * gib, gib, gib, false, true, nullptr},
    };
    nodes::Node_Simulation *sim = add<nodes::Node_Simulation>();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        grid_dialogs.clear();
        machine_under_limit = {};
        machine_under_limit.address_space_limit = c.limit;
        machine_under_limit.address_space_used = c.used;
        machine_under_limit.available = c.available;
        sim->num_voxels = {graph::Integer(f64(c.from)), graph::Integer(f64(c.from)), graph::Integer(f64(c.from))};
        sim->upscaling = fs::Upscaler_Setting::None;
        sim->requested_num_voxels = {graph::Integer(f64(c.to)), graph::Integer(f64(c.to)), graph::Integer(f64(c.to))};
        sim->requested_upscaling = fs::Upscaler_Setting::None;
        sim->should_apply_new_resolution = true;
        main::Grid_Limits limits{.max_3d_texture_size = 2048, .memory_budget_bytes = i64(1) << 40};
        if (c.machine_read) limits.read_machine = [] { return machine_under_limit; };
        main::apply_simulation_resolution(sim, limits);
        EXPECT_EQ(sim->num_voxels[0].value, f64(c.applied ? c.to : c.from));
        EXPECT_FALSE(sim->should_apply_new_resolution);
        ASSERT_EQ(grid_dialogs.size(), c.applied ? 0u : 1u);
        if (!c.applied) {
            EXPECT_EQ(grid_dialogs[0].title, "Simulation Grid Refused");
            EXPECT_NE(grid_dialogs[0].message.find(c.words), std::string::npos) << grid_dialogs[0].message;
            EXPECT_NE(grid_dialogs[0].message.find("keeps its grid of 32 x 32 x 32"), std::string::npos)
                << grid_dialogs[0].message;
        }
    }
    // Over the budget the refusal is shown too.
    grid_dialogs.clear();
    sim->requested_num_voxels = {512, 512, 512};
    sim->should_apply_new_resolution = true;
    main::apply_simulation_resolution(sim, {.max_3d_texture_size = 2048, .memory_budget_bytes = 1});
    ASSERT_EQ(grid_dialogs.size(), 1u);
    EXPECT_NE(grid_dialogs[0].message.find("MiB budget"), std::string::npos) << grid_dialogs[0].message;
    main::set_dialog_provider(saved);
}

// The grid a project file holds, not asked for by any request, is held to the same limits before
// its textures are first made, with the first frames' own needs beside them. Refused, it is said
// in a dialog, the smallest grid is simulated, and the node keeps the project's numbers (a save
// writes what was loaded). The machine is read once, not each frame.
int machine_reads = 0;

TEST_F(Settings_Test, AGridTheProjectHoldsIsHeldToTheMachineBeforeItsTexturesAreMade) {
    const main::Dialog_Provider saved = main::dialog_provider();
    main::set_dialog_provider({nullptr, [](void *, const main::Dialog &d) { grid_dialogs.push_back(d); }});
    const u64 used = u64(1) << 29;
    const i64 reserve = main::grid_run_reserve_bytes;
    ASSERT_GT(reserve, 0);
    // Without_Model_Volumes: room for the textures and the first frames of the grid alone, half
    // the loaded model's volumes short.
    enum class Room { Half_The_Textures, Textures_Without_Reserve, Textures_And_Reserve, Without_Model_Volumes };
    struct Case {
        const char *what;
        i64 cells;
        fs::Upscaler_Setting upscaling;
        Room room;          // what three quarters of the address space left holds
        bool available;     // the room is the machine's available memory, not the address space
        bool machine_read;  // the driver's textures are the process's
        bool budget_short;  // the budget is one byte short of the textures
        bool model;         // a model is uploaded in slot 0
        bool made;
        const char *words;
    };
    using U = fs::Upscaler_Setting;
    const Case cases[] = {
        {"256³, half its textures' room", 256, U::None, Room::Half_The_Textures, false, true, false, false, false,
         "(RLIMIT_AS)"},
        {"512³, the machine's available memory short", 512, U::None, Room::Half_The_Textures, true, true, false, false,
         false, "this machine has available now"},
        {"256³, room for the textures but not the first frames", 256, U::None, Room::Textures_Without_Reserve, false,
         true, false, false, false, "its first frames"},
        {"128³ upscaled x2, room for the textures but not the first frames", 128, U::X2,
         Room::Textures_Without_Reserve, false, true, false, false, false, "its first frames"},
        {"256³, room for both", 256, U::None, Room::Textures_And_Reserve, false, true, false, false, true, nullptr},
        {"512³ in a GPU's own memory", 512, U::None, Room::Half_The_Textures, false, false, false, false, true, nullptr},
        {"512³ over the budget", 512, U::None, Room::Textures_And_Reserve, false, false, true, false, false, "MiB budget"},
        {"256³ with a model, room for the grid alone", 256, U::None, Room::Without_Model_Volumes, false, true, false,
         true, false, "its first frames"},
        {"256³ with a model, room for its volumes too", 256, U::None, Room::Textures_And_Reserve, false, true, false,
         true, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clear_graph();
        grid_dialogs.clear();
        machine_reads = 0;
        nodes::Node_Simulation *sim = add_minimal_scene().sim;
        const graph::Integer n(f64(c.cells));
        // As a project file gives it: applied and requested alike, no request pending.
        sim->num_voxels = sim->requested_num_voxels = {n, n, n};
        sim->upscaling = sim->requested_upscaling = c.upscaling;
        sim->voxel_size = sim->requested_voxel_size = 0.1;
        sim->should_apply_new_resolution = false;
        // What the grid makes as it is set (no looping; a loaded model's volumes at the grid
        // beside them): less than a request's worst case, which would refuse grids that run.
        const std::array<bool, 4> models{c.model, false, false, false};
        const i64 alone = main::node_grid_texture_bytes(*sim);
        const i64 bytes = main::node_grid_texture_bytes(*sim, models);
        EXPECT_LT(bytes, main::grid_texture_bytes({c.cells, c.cells, c.cells}, c.upscaling));
        EXPECT_EQ(bytes > alone, c.model) << "the model's volumes count";
        const u64 room = c.room == Room::Half_The_Textures          ? u64(bytes / 2)
                         : c.room == Room::Textures_Without_Reserve   ? u64(bytes + reserve / 2)
                         : c.room == Room::Without_Model_Volumes      ? u64(alone + reserve + (bytes - alone) / 2)
                                                                      : u64(bytes + 2 * reserve);
        machine_under_limit = {};
        if (c.available) machine_under_limit.available = room / 3 * 4 + 4;
        else {
            machine_under_limit.address_space_used = used;
            machine_under_limit.address_space_limit = used + room / 3 * 4 + 4;
            machine_under_limit.available = u64(1) << 50;
        }
        main::Grid_Limits limits{.max_3d_texture_size = 2048,
                                 .memory_budget_bytes = c.budget_short ? bytes - 1 : i64(1) << 40,
                                 .models_uploaded = models};
        if (c.machine_read) limits.read_machine = [] {
            machine_reads++;
            return machine_under_limit;
        };
        for (int frame = 0; frame < 3; frame++) {
            SCOPED_TRACE(frame);
            main::apply_simulation_resolution(sim, limits);
            // The project's numbers stay, whatever is simulated.
            for (usize a = 0; a < 3; a++) EXPECT_EQ(sim->num_voxels[a].value, f64(c.cells));
            EXPECT_EQ(sim->upscaling, c.upscaling);
            const main::Simulated_Grid grid = main::simulated_grid(*sim);
            const i64 simulated = c.made ? c.cells : 32;
            EXPECT_EQ(grid.num_voxels, (std::array<i64, 3>{simulated, simulated, simulated}));
            EXPECT_EQ(grid.upscaling, c.made ? c.upscaling : U::None);
            // Said once, the machine read once: later frames ask nothing.
            EXPECT_EQ(machine_reads, c.machine_read && !c.budget_short ? 1 : 0);
            ASSERT_EQ(grid_dialogs.size(), c.made ? 0u : 1u);
            if (c.made) {
                EXPECT_TRUE(sim->grid_refusal.empty()) << sim->grid_refusal;
                continue;
            }
            const std::string cube = core::format("%v x %v x %v", c.cells, c.cells, c.cells);
            EXPECT_EQ(grid_dialogs[0].title, "Simulation Grid Refused");
            EXPECT_NE(grid_dialogs[0].heading.find(cube), std::string::npos) << grid_dialogs[0].heading;
            EXPECT_NE(grid_dialogs[0].message.find(c.words), std::string::npos) << grid_dialogs[0].message;
            EXPECT_NE(grid_dialogs[0].message.find("32 x 32 x 32, is simulated"), std::string::npos)
                << grid_dialogs[0].message;
            // The export's refusal names the grid and the memory.
            EXPECT_NE(sim->grid_refusal.find(cube), std::string::npos) << sim->grid_refusal;
            EXPECT_NE(sim->grid_refusal.find(c.words), std::string::npos) << sim->grid_refusal;
        }
        if (c.made) continue;
        // The set-up hands the simulator the smallest grid, anchored as that grid.
        run();
        EXPECT_EQ(ctx->sim_ctx.num_voxels, (std::array<i64, 3>{32, 32, 32}));
        EXPECT_EQ(ctx->sim_ctx.upscaling, U::None);
        fs::Uniforms_Advect_Simulation record{};
        main::fill_simulation_record(*sim, ctx->sim_ctx, 0.04f, &record);
        EXPECT_EQ(record.num_voxels[0], 32);
        EXPECT_EQ(grid_dialogs.size(), 1u);
        // A request the machine can give is applied beside the smallest grid's textures, and the
        // refusal is over.
        sim->requested_num_voxels = {64, 64, 64};
        sim->requested_upscaling = U::None;
        sim->should_apply_new_resolution = true;
        if (c.budget_short) limits.memory_budget_bytes = i64(1) << 40;
        main::apply_simulation_resolution(sim, limits);
        EXPECT_EQ(sim->num_voxels[0].value, 64);
        EXPECT_EQ(main::simulated_grid(*sim).num_voxels, (std::array<i64, 3>{64, 64, 64}));
        EXPECT_TRUE(sim->grid_refusal.empty()) << sim->grid_refusal;
        EXPECT_EQ(grid_dialogs.size(), 1u);
    }
    main::set_dialog_provider(saved);
}

// Storage the driver could not make after the check (the step said so): the grid is refused as
// one the machine cannot give, once; the smallest refused too is not said again.
TEST_F(Settings_Test, AGridWhoseStorageTheDriverCouldNotMakeIsRefusedOnce) {
    const main::Dialog_Provider saved = main::dialog_provider();
    main::set_dialog_provider({nullptr, [](void *, const main::Dialog &d) { grid_dialogs.push_back(d); }});
    grid_dialogs.clear();
    nodes::Node_Simulation *sim = add_minimal_scene().sim;
    sim->num_voxels = sim->requested_num_voxels = {256, 256, 128};
    sim->should_apply_new_resolution = false;
    run();
    ASSERT_EQ(ctx->sim_ctx.num_voxels, (std::array<i64, 3>{256, 256, 128}));
    ctx->grid_storage_refused = true;
    run();
    EXPECT_FALSE(ctx->grid_storage_refused) << "taken back";
    EXPECT_EQ(ctx->sim_ctx.num_voxels, (std::array<i64, 3>{32, 32, 32}));
    EXPECT_EQ(sim->num_voxels[2].value, 128);
    ASSERT_EQ(grid_dialogs.size(), 1u);
    EXPECT_NE(grid_dialogs[0].message.find("GL_OUT_OF_MEMORY"), std::string::npos) << grid_dialogs[0].message;
    EXPECT_NE(sim->grid_refusal.find("256 x 256 x 128"), std::string::npos) << sim->grid_refusal;
    ctx->grid_storage_refused = true;
    run();
    EXPECT_EQ(grid_dialogs.size(), 1u);
    EXPECT_EQ(ctx->sim_ctx.num_voxels, (std::array<i64, 3>{32, 32, 32}));
    EXPECT_FALSE(sim->grid_refusal.empty());
    main::set_dialog_provider(saved);
}

TEST_F(Settings_Test, QualityMultiplierFollowsTheDrawMode) {
    Minimal m = add_minimal_scene();
    (void)m;
    project.settings.export_quality.lighting_quality = 0;
    for (auto [quality, multiplier] : {std::pair<i64, i32>{0, 4}, {1, 2}, {2, 1}, {5, 1}}) {
        main::config.viewport_quality.lighting_quality = quality;
        run(fs::Draw_Mode::Raytracer);
        EXPECT_EQ(ctx->sim_ctx.lighting_quality_multiplier, multiplier) << quality;
        run(fs::Draw_Mode::No_Render);  // an export: the project's export quality decides
        EXPECT_EQ(ctx->sim_ctx.lighting_quality_multiplier, 4) << quality;
    }
}

TEST_F(Settings_Test, SimulationNodeValuesAreConverted) {
    Minimal m = add_minimal_scene();
    nodes::Node_Simulation *s = m.sim;
    s->vorticity_ramp = 0;
    s->large_vorticity = 2;
    s->collision_fudge = 25;
    s->projection_controls.smooth_omega = 120;
    s->transform.position = {1, 0, 0};
    s->previous_transform.position = {0.5, 0, 0};
    auto *vort = add<nodes::Node_Force_Vorticles>();
    vort->vorticles_count = 1000;
    vort->vorticles_active = true;
    vort->vorticles_spawn_position_type = fs::Vorticles_Position_Type::Spiral;
    vort->vorticles_spiral_radius = 0.5;
    vort->vorticles_spiral_pinching = 50;
    link(&vort->node, "Force", &s->node, "Forces");
    main::config.viewport_quality.checkerboard_rendering = true;
    main::config.viewport_quality.disable_checkerboard_part = true;
    project.settings.projection_recipe = "Projection:\n0 Corner 2 1.0";
    run();
    const fs::Simulation_Context &sc = ctx->sim_ctx;
    EXPECT_EQ(sc.vorticity_ramp, 0.000999f);
    EXPECT_EQ(sc.large_vorticity, 0.5f);
    EXPECT_EQ(sc.collision_fudge, 0.75f);
    EXPECT_EQ(sc.smooth_omega, 1.2f);
    EXPECT_EQ(sc.bounds_delta[0], 0.5f);
    EXPECT_EQ(sc.projection_recipe.size(), 1u);
    EXPECT_TRUE(sc.vp_checkerboard_rendering);  // no particles connected
    // The vorticles node is reached from the scene only through the Simulation node's input.
    EXPECT_TRUE(sc.vorticles_active);
    EXPECT_EQ(sc.vorticles_count, 512);
    EXPECT_EQ(sc.vorticles_param0, f32(0.5 / s->voxel_size));
    EXPECT_EQ(sc.vorticles_param3, 0.5f);
    // An empty recipe leaves the projection to projection_iterations.
    project.settings.projection_recipe.clear();
    run();
    EXPECT_TRUE(sc.projection_recipe.empty());
    EXPECT_EQ(fs::projection_iteration_count(sc), sc.projection_iterations);
}

TEST(Rotations, EulerAnglesComposeZYX) {
    // 90° about z turns x into y; 90° about x then 90° about z turns y into z and then stays.
    const auto qz = main::euler_degrees_to_quaternion({0, 0, 90});
    const auto v = main::quaternion_rotate(qz, {1, 0, 0});
    EXPECT_NEAR(v[0], 0, 1e-6);
    EXPECT_NEAR(v[1], 1, 1e-6);
    const auto q = main::euler_degrees_to_quaternion({90, 0, 90});
    const auto w = main::quaternion_rotate(q, {0, 1, 0});  // x first: y → z; z about z stays
    EXPECT_NEAR(w[2], 1, 1e-6);
    const auto u = main::quaternion_rotate(q, {1, 0, 0});  // x stays, then z turns it into y
    EXPECT_NEAR(u[1], 1, 1e-6);
    const auto p = main::quaternion_multiply(main::euler_degrees_to_quaternion({0, 0, 90}),
                                             main::euler_degrees_to_quaternion({90, 0, 0}));
    for (usize k = 0; k < 4; k++) EXPECT_NEAR(p[k], q[k], 1e-6);
}

// Every number of the nodes the set-up reads, at values a file can hold beyond any bounds, one
// parameter at a time: what becomes a count of passes, a grid size or the step's length stays
// within what the simulator can run, and the floats it receives are numbers.
TEST_F(Settings_Test, ValuesBeyondEveryBoundBecomeDefinedInputs) {
    const Minimal m = add_minimal_scene();
    const f64 values[] = {-1, 0, 1e9, std::nan(""), INFINITY, -INFINITY};
    const auto finite = [](f32 x) { return std::isfinite(x); };
    for (graph::Node *node : {m.scene, &m.sim->node, m.shading, m.volume}) {
        for (i64 i = 0; i < node->info->parameter_count; ++i) {
            usize count = 0;
            switch (graph::get_parameter_storage_kind(node, i)) {
            case graph::Storage_Kind::F64: count = 1; break;
            case graph::Storage_Kind::F64_2: count = 2; break;
            case graph::Storage_Kind::F64_3: count = 3; break;
            case graph::Storage_Kind::F64_4: count = 4; break;
            default: continue;
            }
            const graph::Parameter_Info *info = graph::get_parameter_info(node, i);
            auto *field = reinterpret_cast<f64 *>(reinterpret_cast<u8 *>(node) + info->offset);
            const std::vector<f64> kept(field, field + count);
            for (f64 v : values) {
                SCOPED_TRACE(std::string(node->info->label) + "." + std::string(info->name) + " = " + std::to_string(v));
                std::fill(field, field + count, v);
                main::simulation_reset_request = main::RESET_REQUEST_HARD_RESET;
                run();
                const fs::Simulation_Context &sc = ctx->sim_ctx;
                // Passes that multiply: each bounded, so that a step ends.
                const std::pair<i64, i64> passes[] = {{sc.projection_iterations, 8}, {sc.multigrid_iterations, 8},
                                                      {sc.solve_iterations, 256}, {sc.sor_iterations, 64},
                                                      {sc.correction_iterations, 16}};
                for (auto [n, most] : passes) {
                    EXPECT_GE(n, 0);
                    EXPECT_LE(n, most);
                }
                for (i64 n : sc.num_voxels) {
                    EXPECT_GE(n, 0);
                    EXPECT_LE(n, 4096);
                }
                EXPECT_TRUE(sc.timestep >= 0 && finite(sc.timestep)) << sc.timestep;
                for (f32 x : {sc.voxel_size, sc.vorticity_constant, sc.vorticity, sc.hourglass_filter_strength,
                              sc.collision_fudge, sc.smooth_omega, sc.solve_omega, sc.sor_omega, sc.large_vorticity,
                              sc.vorticity_ramp})
                    EXPECT_TRUE(finite(x)) << x;
                EXPECT_TRUE(std::isfinite(sc.simulation_time)) << sc.simulation_time;
            }
            std::copy(kept.begin(), kept.end(), field);
        }
    }
}

}  // namespace
}  // namespace setup_test
