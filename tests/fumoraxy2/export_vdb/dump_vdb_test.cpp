// One VDB frame written from the simulator's textures on the software GL driver, checked with
// the independent vdb_print and with the asset package's reader.
#include "../simulator/simulator_gl_fixture.h"
#include "fumoraxy2/export_vdb/export_vdb.h"
#include "support/test_support.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using core::f32;
using core::i64;
using core::i32;
using core::u16;
using core::u32;
using core::u64;
using core::usize;
namespace fs = fumoraxy_simulator;

std::string run_tool(const std::string &command) {
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        usize n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

class Dump_Vdb : public sim_test::Simulator_Files_Gl_Test {
protected:
    void SetUp() override {
        Simulator_Files_Gl_Test::SetUp();
        start_files();
        graph::registry_init(&registry);
        ASSERT_EQ(nodes::register_node_types(&registry), nodes::Error::None);
        graph_ctx = graph::new_context(&registry);
        node = graph::new_node<nodes::Node_Export_VDB>(&registry);
        graph::add_node(graph_ctx, &node->node);
        node->directory = tmp.file("vdb");
        node->filename = "frame_####";
        node->export_velocity = true;
        node->coordinate_system = fs::CoordinateSystem::Z_Up_Right_Handed;
        fill_fields(16, 16, 16);
    }
    void TearDown() override {
        graph::delete_context(graph_ctx, true);
        graph::registry_fini(&registry);
        stop_files();
        Simulator_Files_Gl_Test::TearDown();
    }

    // A density and flames puff at voxel (3, 4, 5) and a velocity of (1, 2, 3) everywhere.
    void fill_fields(u32 w, u32 h, u32 d) {
        (void)fs::texture_change_size(ctx, fs::Texture_Name::Advection, i32(w), i32(h), i32(d));
        (void)fs::texture_change_size(ctx, fs::Texture_Name::Velocity, i32(w), i32(h), i32(d));
        std::vector<u16> scalar(usize(w) * h * d * 4, 0), velocity(usize(w) * h * d * 4, 0);
        usize at = ((4 + usize(h) * 5) * w + 3) * 4;
        scalar[at] = kam::float_to_half(0.5f);
        scalar[at + 3] = kam::float_to_half(0.25f);
        for (usize i = 0; i < velocity.size(); i += 4) {
            velocity[i] = kam::float_to_half(1);
            velocity[i + 1] = kam::float_to_half(2);
            velocity[i + 2] = kam::float_to_half(3);
        }
        for (fs::Texture_Name name : {fs::Texture_Name::Advection, fs::Texture_Name::Velocity}) {
            fs::Texture_Swap_Chain &chain = ctx->textures[usize(name)];
            for (usize s = 0; s < fs::get_texture_chain_storage(chain).size(); ++s) {
                fs::upload_texture_data(ctx, chain, 0, i32(w), i32(h), i32(d),
                                        (name == fs::Texture_Name::Advection ? scalar : velocity).data());
                fs::rotate_texture_chain(&chain);
            }
        }
        ctx->sim_ctx.upscaling = fs::Upscaler_Setting::None;
        ctx->sim_ctx.voxel_size = 0.5f;
        ctx->sim_ctx.num_voxels = {w, h, d};
        ctx->sim_ctx.zero_position_in_units = {1, 2, 3};
        ctx->sim_ctx.steps = 7;
        ctx->sim_ctx.simulation_time = 0.25;
    }

    fumo_test::Temp_Dir tmp;
    graph::Registry registry;
    graph::Context *graph_ctx = nullptr;
    nodes::Node_Export_VDB *node = nullptr;
    main::Vdb_Export_State state;
};

TEST_F(Dump_Vdb, frames_written_and_read_back) {
    node->single_velocity_grid = true;
    node->export_density = node->export_temperature = node->export_fuel = node->export_flames = true;
    node->density_grid_class = fs::VDB_Grid_Class::Fog_Volume;
    ASSERT_TRUE(main::vdb_export_prepare(&state, ctx, true, true, main::system_available_memory()));
    for (int frame = 0; frame < 2; ++frame)
        ASSERT_EQ(main::dump_vdb(&state, ctx, kts::context(), node, {}), main::Vdb_Dump_Error::None);
    ASSERT_TRUE(main::vdb_finish(&state));
    EXPECT_EQ(node->num_exported_frames, 2);
    EXPECT_EQ(state.staging, nullptr);

    std::string path = tmp.file("vdb/frame_0001.vdb");
    std::string listing = run_tool("vdb_print -l -m '" + path + "' 2>&1");
    for (const char *expected : {"density", "flames", "temperature", "fuel", "velocity", "half", "vec3s"})
        EXPECT_NE(listing.find(expected), std::string::npos) << expected << "\n" << listing;
    for (const char *expected : {"fumoraxy_version: 1.2.3", "timestep: 7", "simulation_time: 0.25", "voxel size: 0.5",
                                 "[-1, -2, -3, 1]", "is_saved_as_half_float: true", "class: fog volume"})
        EXPECT_NE(listing.find(expected), std::string::npos) << expected << "\n" << listing;

    kam::Resource *read = kam::read_file(&kam_ctx, path, kam::Model_Kind::VOLUME, "VDB", 0);
    auto *volume = kam::resource_volume(read);
    ASSERT_NE(volume, nullptr);
    std::map<std::string, const kam::Grid *> grids;
    for (const kam::Grid *g : volume->grids) grids[g->name] = g;
    ASSERT_EQ(grids.size(), 5u);
    EXPECT_EQ(grids["density"]->active_voxel_count, 1u);
    EXPECT_EQ(grids["flames"]->active_voxel_count, 1u);
    // Temperature and fuel are zero: their grids hold no leaves.
    EXPECT_EQ(grids["temperature"]->active_voxel_count, 0u);
    // Velocity: the marked block and its 26 neighbours that exist (a 2 x 2 x 2 block grid).
    EXPECT_EQ(grids["velocity"]->active_voxel_count, 16u * 16 * 16);
    EXPECT_EQ(grids["density"]->bbox_min, (kam::Voxel_Int3{3, 4, 5}));
    EXPECT_DOUBLE_EQ(grids["density"]->transform[0][0], 0.5);
    EXPECT_DOUBLE_EQ(grids["density"]->transform[3][2], -3);
    kam::dispose(read);
}

TEST_F(Dump_Vdb, velocity_alone_follows_the_smoke) {
    // No scalar grid is written, but the velocity blocks still come from where the smoke is:
    // the puff's block and its neighbours, half of a 4 x 2 x 2 block grid.
    fill_fields(32, 16, 16);
    node->export_density = node->export_temperature = node->export_fuel = node->export_flames = false;
    node->single_velocity_grid = false;
    ASSERT_TRUE(main::vdb_export_prepare(&state, ctx, false, true, 0));
    ASSERT_EQ(main::dump_vdb(&state, ctx, kts::context(), node, {}), main::Vdb_Dump_Error::None);
    ASSERT_TRUE(main::vdb_finish(&state));

    kam::Resource *read = kam::read_file(&kam_ctx, tmp.file("vdb/frame_0000.vdb"), kam::Model_Kind::VOLUME, "VDB", 0);
    auto *volume = kam::resource_volume(read);
    ASSERT_NE(volume, nullptr);
    ASSERT_EQ(volume->grids.size(), 3u);
    for (const kam::Grid *g : volume->grids) {
        EXPECT_EQ(g->active_voxel_count, 16u * 16 * 16) << g->name;
        EXPECT_EQ(g->bbox_min, (kam::Voxel_Int3{0, 0, 0})) << g->name;
    }
    kam::dispose(read);
}

// A stop asked while a frame is built: that frame starts no write and leaves no file, not even a
// temporary one; the frame written before it stays whole and counted.
TEST_F(Dump_Vdb, a_stop_while_a_frame_is_built_keeps_the_frames_before_and_leaves_no_partial_file) {
    node->export_density = true;
    ASSERT_TRUE(main::vdb_export_prepare(&state, ctx, true, true, 0));
    ASSERT_EQ(main::dump_vdb(&state, ctx, kts::context(), node, {}), main::Vdb_Dump_Error::None);
    ctx->stop_requested = [] { return true; };
    const main::Vdb_Dump_Error stopped = main::dump_vdb(&state, ctx, kts::context(), node, {});
    ctx->stop_requested = nullptr;
    ctx->passes_stopped = false;
    EXPECT_EQ(stopped, main::Vdb_Dump_Error::Stopped);
    EXPECT_TRUE(main::vdb_finish(&state));
    EXPECT_EQ(node->num_exported_frames, 1);
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(tmp.path / "vdb"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"frame_0000.vdb"});
    kam::Resource *read = kam::read_file(&kam_ctx, tmp.file("vdb/frame_0000.vdb"), kam::Model_Kind::VOLUME, "VDB", 0);
    auto *volume = kam::resource_volume(read);
    ASSERT_NE(volume, nullptr);
    bool density = false;
    for (const kam::Grid *g : volume->grids)
        if (g->name == "density") density = g->active_voxel_count == 1;
    EXPECT_TRUE(density);
    kam::dispose(read);
}

TEST_F(Dump_Vdb, failures_are_reported) {
    node->single_velocity_grid = false;
    ASSERT_TRUE(main::vdb_export_prepare(&state, ctx, true, true, 0));
    // The frame's file already exists as a folder: the write fails, and the end says so.
    std::filesystem::create_directories(tmp.path / "vdb" / "frame_0000.vdb");
    ASSERT_EQ(main::dump_vdb(&state, ctx, kts::context(), node, {}), main::Vdb_Dump_Error::None);
    EXPECT_EQ(node->num_exported_frames, 1);
    EXPECT_FALSE(main::vdb_finish(&state));
    // A frame whose file never reached the disk is not counted as exported.
    EXPECT_EQ(node->num_exported_frames, 0);

    // The next frame reports the failed write of the one before.
    ASSERT_TRUE(main::vdb_export_prepare(&state, ctx, true, true, 0));
    node->num_exported_frames = 0;
    ASSERT_EQ(main::dump_vdb(&state, ctx, kts::context(), node, {}), main::Vdb_Dump_Error::None);
    EXPECT_EQ(main::dump_vdb(&state, ctx, kts::context(), node, {}), main::Vdb_Dump_Error::Write_Failed);
    EXPECT_EQ(node->num_exported_frames, 0);
    EXPECT_TRUE(main::vdb_finish(&state));

    // A simulation resized after the start would overrun the staging block.
    ASSERT_TRUE(main::vdb_export_prepare(&state, ctx, true, true, 0));
    fill_fields(16, 24, 16);
    EXPECT_EQ(main::dump_vdb(&state, ctx, kts::context(), node, {}), main::Vdb_Dump_Error::Size_Changed);
    EXPECT_TRUE(main::vdb_finish(&state));

    // A folder that cannot be made.
    std::ofstream(tmp.path / "plain") << "x";
    node->directory = tmp.file("plain") + "/sub";
    ASSERT_TRUE(main::vdb_export_prepare(&state, ctx, true, true, 0));
    EXPECT_EQ(main::dump_vdb(&state, ctx, kts::context(), node, {}), main::Vdb_Dump_Error::No_Directory);
    EXPECT_TRUE(main::vdb_finish(&state));

    // More staging than the memory there is.
    EXPECT_FALSE(main::vdb_export_prepare(&state, ctx, true, true, 4096));
}

}  // namespace

namespace {

// The machine's figures a test gives the export in place of the system's: `machine_room` is what
// the process may still map.
u64 machine_room = 0;
core::Memory_Limits read_stand_in_machine() {
    core::Memory_Limits m;
    m.address_space_used = u64(3) << 30;
    m.address_space_limit = m.address_space_used + machine_room;
    return m;
}

// The staging block the read-backs of a 64³ grid take (2 MiB for the scalar fields, as much for
// the velocity, and their block masks) is held, with what the first frames still need beside
// it, to what the machine can still give before it is reserved; a refusal reserves nothing and
// says why in words that name the grid.
TEST_F(Dump_Vdb, a_staging_block_the_machine_cannot_give_is_refused_in_words) {
    fill_fields(64, 64, 64);
    struct Case {
        const char *what;
        bool velocity;
        u64 room;             // what the process may still map
        bool machine_asked;   // false: the figures are not read
        u64 available;        // the system's available memory (0: not tested)
        i64 beside;           // what the first frames need beside the block
        const char *refusal;  // a part of the words; null: the block is reserved
    };
    const Case cases[] = {
        {"room enough", true, u64(64) << 20, true, 0, 0, nullptr},
        {"the scalar and velocity read-backs do not fit", true, u64(4) << 20, true, 0, 0,
         "the VDB export's read-back of the 64 x 64 x 64 grid needs 4.2 MB (4198400 bytes), more than three "
         "quarters of the 4.2 MB this process may still map"},
        {"the scalar read-back alone fits", false, u64(4) << 20, true, 0, 0, nullptr},
        {"the first frames need their room beside it", false, u64(4) << 20, true, 0, i64(2) << 20,
         "the VDB export's read-back of the 64 x 64 x 64 grid needs 2.1 MB (2101248 bytes) and its first frames "
         "2.1 MB beside it, more than three quarters of the 4.2 MB this process may still map"},
        {"the figures not asked", true, 4096, false, 0, 0, nullptr},
        {"more than the system has available", true, u64(64) << 20, true, 4096, 0,
         "the VDB export's read-back of the 64 x 64 x 64 grid needs 4.2 MB (4198400 bytes), more than the 4.1 KB "
         "of memory the system has available"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        machine_room = c.room;
        std::string why;
        const bool prepared = main::vdb_export_prepare(&state, ctx, !c.velocity, c.velocity, c.available,
                                                       c.machine_asked ? &read_stand_in_machine : nullptr,
                                                       c.beside, &why);
        if (c.refusal) {
            EXPECT_FALSE(prepared);
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
            EXPECT_EQ(state.staging, nullptr);
        } else {
            ASSERT_TRUE(prepared) << why;
            EXPECT_NE(state.staging, nullptr);
            EXPECT_GE(state.staging_size, i64(64 * 64 * 64 * 8) * (c.velocity ? 2 : 1));
            EXPECT_TRUE(main::vdb_finish(&state));
        }
    }
}

}  // namespace
