/*
 * Changes simulation settings on a live context, runs the resize functions and compares the
 * outcome with the size rules, in the chain records and in the GL objects behind them. The resize
 * tests write into ctx->sim_ctx, call one resize function and read sizes, texels or GL errors
 * back. Settings stay in ctx from one case to the next, so a case also exercises the change from
 * the sizes before it. Tests that change the grid finish by resizing to 8 × 8 × 8. The last test
 * takes handles out of the table by hand and reads the printed report.
 */
#include "simulator_gl_fixture.h"

#include "fumoraxy2/simulator/texture_table.h"

#include "core/log.h"

#include <algorithm>

namespace sim_test {
namespace {

using fs::Texture_Name;
using fs::Texture_Size;

using TextureAllocationTest = Simulator_Gl_Test;

// Reads the size kept in the chain's record and asks GL nothing. Where the storage itself matters,
// the tests call texture_extent on a handle.
Texture_Size gl_size(const fs::Context &ctx, Texture_Name name) {
    const fs::Texture_Swap_Chain &chain = ctx.textures[core::usize(name)];
    return chain.size;
}

// Every grid-following chain has the size its rule gives, in the record and in GL, slot by slot.
void expect_volume_sizes(const fs::Context &ctx, const fs::Volume_Size_Inputs &inputs) {
    for (const fs::Texture_Table_Row &row : fs::texture_table) {
        Texture_Size want;
        // volume_texture_size returns false for a chain that does not follow the grid; `want` is
        // then not used.
        if (!fs::volume_texture_size(row.name, inputs, &want)) continue;
        SCOPED_TRACE(std::string(fs::texture_name_text(row.name)));
        const fs::Texture_Swap_Chain &chain = ctx.textures[core::usize(row.name)];
        EXPECT_EQ(chain.size, want);
        // Looks at each slot, since the record has one size for the whole chain and would not show
        // a slot that kept its old storage.
        for (fs::Handle h : fs::get_texture_chain_storage(chain)) {
            const std::array<GLint, 3> e = texture_extent(GLuint(h));
            EXPECT_EQ(e, (std::array<GLint, 3>{GLint(want.w), GLint(want.h), GLint(want.d)}));
        }
    }
}

TEST_F(TextureAllocationTest, VolumeChainsFollowTheGridAndTheFeatures) {
    // One set of inputs for the size rules. The order of the rows matters, because each resize
    // starts from what the row before it left.
    struct Case {
        const char *what;
        std::array<core::i64, 3> grid;
        fs::Upscaler_Setting upscaling;
        fs::Simulation_Looping_Mode looping;
        fs::Blending_Mode blending;
        // One flag per model slot; `{}` means no model is uploaded.
        std::array<bool, 4> models;
        core::i64 projection_iterations;
    };
    using U = fs::Upscaler_Setting;
    using L = fs::Simulation_Looping_Mode;
    using B = fs::Blending_Mode;
    // At 20³ the divisions truncate: 20/16 gives 1 and 20/8 gives 2. At 16³ with X2,
    // Advection_Upscaled becomes 32³ and Mip_Adv_Upscale 16³. The two looping rows share a grid,
    // so between them only the blend chains change, from 16 × 8 × 8 down to 8 × 8 × 8.
    const Case cases[] = {
        {"plain", {32, 16, 8}, U::None, L::No_Looping, B::First_Interval, {}, 1},
        {"truncating n/16", {20, 20, 20}, U::None, L::No_Looping, B::First_Interval, {}, 1},
        {"upscaled x2, two iterations", {16, 16, 16}, U::X2, L::No_Looping, B::First_Interval, {}, 2},
        {"looping, static blend", {16, 8, 8}, U::None, L::Loop_Simulation, B::Static_Blend, {}, 1},
        {"looping without static blend", {16, 8, 8}, U::None, L::Loop_Simulation, B::First_Interval, {}, 1},
        {"model in slot 2", {32, 32, 16}, U::None, L::No_Looping, B::First_Interval, {false, false, true, false}, 1},
        {"back to the start-up grid", {8, 8, 8}, U::None, L::No_Looping, B::First_Interval, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ctx->sim_ctx.num_voxels = c.grid;
        ctx->sim_ctx.upscaling = c.upscaling;
        ctx->sim_ctx.looping_mode = c.looping;
        ctx->sim_ctx.blending_mode = c.blending;
        ctx->sim_ctx.projection_iterations = c.projection_iterations;
        // The model flags are an argument and not part of sim_ctx, so the same flags have to go
        // into volume_size_inputs for the expected sizes to match.
        fs::resize_volume_textures(ctx, c.models);
        expect_volume_sizes(*ctx, fs::volume_size_inputs(ctx->sim_ctx, c.models));
    }
}

TEST_F(TextureAllocationTest, SizesOfTheNamedEdgeCases) {
    ctx->sim_ctx.upscaling = fs::Upscaler_Setting::None;
    ctx->sim_ctx.looping_mode = fs::Simulation_Looping_Mode::No_Looping;
    ctx->sim_ctx.num_voxels = {128, 64, 32};
    fs::resize_volume_textures(ctx, {});
    // A sixteenth of the grid: 128/16, 64/16 and 32/16 give 8 × 4 × 2.
    EXPECT_EQ(gl_size(*ctx, Texture_Name::Collision4), (Texture_Size{8, 4, 2}));
    EXPECT_EQ(gl_size(*ctx, Texture_Name::X4), (Texture_Size{8, 4, 2}));
    // Without a model the voxelization chains shrink to almost nothing.
    EXPECT_EQ(gl_size(*ctx, Texture_Name::Voxelization_16x16x16_Clear_Mask), (Texture_Size{0, 0, 0}));
    // With no model these chains start from 8³ instead of the grid: 8/8 is 1 here, 8/16 truncates
    // to 0 for the 16x16x16 mask, and JFA takes the 8³ undivided.
    EXPECT_EQ(gl_size(*ctx, Texture_Name::Auxiliary_8x8x8_Mask), (Texture_Size{1, 1, 1}));
    EXPECT_EQ(gl_size(*ctx, Texture_Name::JFA), (Texture_Size{8, 8, 8}));
    ctx->sim_ctx.num_voxels = {8, 8, 8};
    fs::resize_volume_textures(ctx, {});
}

TEST_F(TextureAllocationTest, CollisionIsFilledWith255OnlyWhenTheGridChanges) {
    ctx->sim_ctx.num_voxels = {24, 16, 8};
    fs::resize_volume_textures(ctx, {});
    // A reference into the table, so the reads below use whatever handle the entry holds after the
    // second resize.
    const fs::Texture_Swap_Chain &collision = ctx->textures[core::usize(Texture_Name::Collision0)];
    std::vector<GLuint> texels = read_red_uint(GLuint(collision.current_handle));
    ASSERT_EQ(texels.size(), 24u * 16u * 8u);
    EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](GLuint v) { return v == 255; }));

    // The same grid again: nothing is re-made or refilled.
    fs::clear_texture_chain(collision, 0);
    // The sink is given the address of this local vector, so it has to be taken off before the
    // vector goes out of scope. A chain that changes size logs a message, which makes an empty
    // vector a sign that no chain did.
    std::vector<core::Log_Message> seen;
    (void)core::set_log_sink([](void *user, const core::Log_Message &m) {
        static_cast<std::vector<core::Log_Message> *>(user)->push_back(m);
    }, &seen);
    fs::resize_volume_textures(ctx, {});
    (void)core::set_log_sink(nullptr, nullptr);
    EXPECT_TRUE(seen.empty());
    // The zeros written before the second resize act as a marker: a refill would have turned them
    // back into 255.
    texels = read_red_uint(GLuint(collision.current_handle));
    EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](GLuint v) { return v == 0; }));

    ctx->sim_ctx.num_voxels = {8, 8, 8};
    fs::resize_volume_textures(ctx, {});
}

// The resize tells storage the driver could not make (GL_OUT_OF_MEMORY asked after it), so that
// the step runs no pass on it; a refusal an earlier call left (a 5 GiB buffer llvmpipe refuses
// before it allocates) is not blamed on it. (A grid the driver refuses is not made here: llvmpipe
// allocates every chain under its reach first, gigabytes at 2048³.)
TEST_F(TextureAllocationTest, AResizeTellsOnlyStorageItCouldNotMake) {
    struct Case {
        const char *what;
        std::array<core::i64, 3> grid;
        // Whether an unread GL error is left pending just before the resize.
        bool earlier_refusal;
    };
    const Case cases[] = {
        {"a grid that fits", {32, 32, 32}, false},
        {"another grid after an earlier call's refused storage", {64, 32, 32}, true},
        {"the same grid after one", {64, 32, 32}, true},
        {"back to the start-up grid", {8, 8, 8}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.earlier_refusal) {
            // Where the driver refuses the 5 GiB, GL_OUT_OF_MEMORY stays pending, as nothing calls
            // GetError before the resize. Deleting the buffer does not clear the error flag.
            GLuint buffer = 0;
            gl::api.CreateBuffers(1, &buffer);
            gl::api.NamedBufferStorage(buffer, GLsizeiptr(5) << 30, nullptr, GL_MAP_READ_BIT);
            gl::api.DeleteBuffers(1, &buffer);
        }
        ctx->sim_ctx.num_voxels = c.grid;
        // Must be true even with the older error pending, also in the row that repeats 64 × 32 ×
        // 32, where the sizes already match.
        EXPECT_TRUE(fs::resize_volume_textures(ctx, {}));
        expect_volume_sizes(*ctx, fs::volume_size_inputs(ctx->sim_ctx, {}));
        // The resize has to use up the older error too; otherwise the next GetError, wherever it
        // is called, would report it.
        EXPECT_EQ(gl::api.GetError(), GLenum(GL_NO_ERROR)) << "an error was left behind";
        (void)take_gl_messages();
    }
}

TEST_F(TextureAllocationTest, BloomLevelsFollowTheRenderSize) {
    struct Case {
        std::array<core::i64, 2> render;
        // Depth 0 marks a 2D chain in the record, while GL reports a depth of 1 for the same
        // texture.
        std::array<Texture_Size, 6> levels;
    };
    // Level k is the render size divided by 2 to the power k + 1, truncated, with at least 4
    // texels a side. For 100 × 60, level 3 is 100/16 = 6 by 60/16 = 3, and the 3 is raised to 4.
    const Case cases[] = {
        {{6, 6}, {{{4, 4, 0}, {4, 4, 0}, {4, 4, 0}, {4, 4, 0}, {4, 4, 0}, {4, 4, 0}}}},
        {{100, 60}, {{{50, 30, 0}, {25, 15, 0}, {12, 7, 0}, {6, 4, 0}, {4, 4, 0}, {4, 4, 0}}}},
        {{640, 360}, {{{320, 180, 0}, {160, 90, 0}, {80, 45, 0}, {40, 22, 0}, {20, 11, 0}, {10, 5, 0}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(core::format("%d x %d", c.render[0], c.render[1]));
        ctx->sim_ctx.render_size = c.render;
        fs::resize_bloom_textures(ctx);
        for (core::usize k = 0; k < 6; ++k) {
            // Counts on Render_Bloom0 to Render_Bloom5 standing next to each other in the enum.
            const Texture_Name name = Texture_Name(core::usize(Texture_Name::Render_Bloom0) + k);
            EXPECT_EQ(gl_size(*ctx, name), c.levels[k]) << k;
            // Offset 1 takes the slot after the current one, so a resize that reached only the
            // current texture of a double chain would fail.
            const std::array<GLint, 3> e =
                texture_extent(GLuint(fs::get_texture_chain_handle(ctx->textures[core::usize(name)], 1)));
            EXPECT_EQ(e, (std::array<GLint, 3>{GLint(c.levels[k].w), GLint(c.levels[k].h), 1}));
        }
    }
}

TEST_F(TextureAllocationTest, ParticleRenderChainsFollowOnlyLiveHybridParticles) {
    fs::Particles_Data &particles = ctx->sim_ctx.particles_data;
    const GLuint volume_before = ctx->sim_ctx.ssbo_soit_volume;

    // Particles off: nothing changes.
    particles.has_particles = false;
    fs::resize_SOIT_textures(ctx, 20, 10);
    EXPECT_EQ(gl_size(*ctx, Texture_Name::Render_Particles), (Texture_Size{4, 4, 0}));
    // The chains are already 4 × 4, so the buffer keeps its 64 bytes and does not go to the 544
    // that this extent gives further down.
    EXPECT_EQ(buffer_size(ctx->sim_ctx.ssbo_soit_volume), 64);

    particles.has_particles = true;
    particles.main_rendering_mode = fs::Main_Rendering_Mode::Hybrid_Experimental;
    // The render size is used only with particles on, the hybrid mode and a count above zero; this
    // sets the last of the three.
    ctx->gpu_particles_ctx.compact_particle_count = 1;
    fs::resize_SOIT_textures(ctx, 20, 10);
    EXPECT_EQ(gl_size(*ctx, Texture_Name::Render_Particles), (Texture_Size{20, 10, 0}));
    EXPECT_EQ(gl_size(*ctx, Texture_Name::Render_Particles_Occl), (Texture_Size{20, 10, 0}));
    // One 68-byte element for two pixels: 20 × 10 / 2 = 100 elements.
    EXPECT_EQ(buffer_size(ctx->sim_ctx.ssbo_soit_volume), 100 * 68);
    EXPECT_EQ(fumo_test::read_buffer_ints(ctx->sim_ctx.ssbo_soit_volume, 3), (std::vector<GLint>{0, 0, 0}));

    // Switched off again: back to 4 × 4 and a buffer of 8 × 68 bytes.
    particles.has_particles = false;
    fs::resize_SOIT_textures(ctx, 20, 10);
    EXPECT_EQ(gl_size(*ctx, Texture_Name::Render_Particles), (Texture_Size{4, 4, 0}));
    EXPECT_EQ(gl_size(*ctx, Texture_Name::Render_Particles_Occl), (Texture_Size{4, 4, 0}));
    EXPECT_EQ(buffer_size(ctx->sim_ctx.ssbo_soit_volume), 544);
    // The buffer keeps its GL name through both size changes, so a copy of the name taken earlier
    // still refers to it.
    EXPECT_EQ(ctx->sim_ctx.ssbo_soit_volume, volume_before);
    ctx->gpu_particles_ctx.compact_particle_count = 0;
}

TEST_F(TextureAllocationTest, CheckReportsChainsWithoutATexture) {
    const fs::Handle saved = ctx->textures[core::usize(Texture_Name::Mip1)].current_handle;
    // An intact table gives 0, so the names that have no chain of their own are not counted as
    // missing.
    EXPECT_EQ(fs::check_and_fix_textures(ctx), 0u);
    ctx->textures[core::usize(Texture_Name::Mip1)].current_handle = 0;
    ctx->textures[core::usize(Texture_Name::JFA)].current_handle = 0;
    // Only current_handle was set to 0. The slots still hold the texture, so the handle can be
    // fetched from them at offset 0.
    const fs::Handle jfa = fs::get_texture_chain_handle(ctx->textures[core::usize(Texture_Name::JFA)], 0);
    ::testing::internal::CaptureStdout();
    // The names are printed in table order, Mip1 before JFA, and the return value is the number of
    // names.
    EXPECT_EQ(fs::check_and_fix_textures(ctx), 2u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "There are uninitialized textures:\n    Mip1\n    JFA\n\nMake sure they are all properly initialized.\n");
    ctx->textures[core::usize(Texture_Name::Mip1)].current_handle = saved;
    ctx->textures[core::usize(Texture_Name::JFA)].current_handle = jfa;
}

}  // namespace
}  // namespace sim_test
