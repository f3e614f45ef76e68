// The collider preparation on small grids: the fluid state without colliders, the corner and
// block masks of shape colliders against the same geometry computed here, the velocity that a
// moving collider gives the cells it touches, the closed faces on every level, the collider
// extrapolation of the voxel data, and the upload of the collider block.
#include "simulator_gl_fixture.h"

#include "fumoraxy2/simulator/simulator_run_colliders.h"
#include "support/test_support.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace sim_test {
namespace {

using fs::Texture_Name;

// The flag that makes the mask and velocity passes take a collider into account. A collider
// carrying only particle flags leaves the masks open and the velocity alone, which the tests below
// rely on.
constexpr core::u32 volume = fs::advect_collider_flag_volume_collider;

// start and count select a run in the shared list of distance ops, so several colliders can draw
// on one list. Fields not set here keep their defaults, among them the transfer to particles.
// collider_active is set explicitly so that the collider counts as switched on.
fs::Uniforms_Advect_Collider collider_of(int start, int count, core::u32 flags, float transfer = 1) {
    fs::Uniforms_Advect_Collider c;
    c.start_shapes = start;
    c.num_shapes = count;
    c.flags = flags;
    c.velocity_transfer_volume = transfer;
    c.collider_active = 1;
    return c;
}

// One unsigned value per texel, x fastest.
struct Mask {
    // The extents of the texture the values came from; v holds w · h · d entries and is empty when
    // an extent is zero.
    int w = 0, h = 0, d = 0;
    std::vector<GLuint> v;
    // There is no bounds check, so callers compare or limit the extents first. In a 16³ mask, cell
    // (3, 2, 3) is entry (3 · 16 + 2) · 16 + 3 = 803.
    GLuint at(int x, int y, int z) const { return v[(core::usize(z) * core::usize(h) + core::usize(y)) * core::usize(w) + core::usize(x)]; }
};

// The extents come from the texture itself, not from the grid the test asked for, so a texture of
// the wrong size shows up as a wrong entry count or wrong extents.
Mask read_mask(const fs::Context &ctx, Texture_Name name) {
    const GLuint texture = chain_slot(ctx, name, 0);
    const std::array<GLint, 3> e = texture_extent(texture);
    return {e[0], e[1], e[2], read_red_uint(texture)};
}

// Sets every texel of an unsigned chain's current slot.
void fill_uint(fs::Context *ctx, Texture_Name name, GLuint value) {
    const fs::Texture_Swap_Chain &chain = ctx->textures[core::usize(name)];
    // Small grids leave some chains without texels: an 8³ grid has 8 >> 4 = 0 cells on the
    // coarsest level. There is nothing to clear then, and no texture image to hand to GL.
    if (chain.size.w == 0 || chain.size.h == 0 || chain.size.d == 0) return;
    gl::api.ClearTexImage(chain_slot(*ctx, name, 0), 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &value);
}

void write_mask(fs::Context *ctx, Texture_Name name, const Mask &mask) {
    // The rows of mask.v follow each other without padding. The unpack alignment is context state
    // that another upload may have left at a larger value, so it is set before each upload.
    gl::api.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl::api.TextureSubImage3D(chain_slot(*ctx, name, 0), 0, 0, 0, 0, mask.w, mask.h, mask.d, GL_RED_INTEGER,
                              GL_UNSIGNED_INT, mask.v.data());
}

// Values from a fixed sequence in [lo, hi).
Field sequence_field(int w, int h, int d, float lo, float hi, core::u32 seed) {
    Field f(w, h, d);
    // The same seed gives the same field on each run, so failures repeat and two uploads can be
    // told apart by their seeds.
    core::u32 x = seed;
    for (float &t : f.texels) {
        x = x * 1664525u + 1013904223u;
        // The top 24 bits of the state are a whole number below 2^24, which a float holds exactly;
        // dividing by 16777216 gives a fraction in [0, 1). The unsigned state wraps modulo 2^32,
        // which the sequence needs.
        t = lo + (hi - lo) * float(x >> 8) / 16777216.0f;
    }
    return f;
}

class CollidersTest : public Simulator_Gl_Test {
protected:
    // Puts the solver into a plain state: no upscaling, open faces, no colliders and no particles.
    // The settings are written out so that a test does not depend on what the context held before,
    // and set_grid comes last, when they are all in place.
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.upscaling = fs::Upscaler_Setting::None;
        sim.fast_upscaler = false;
        sim.blocking_floor = sim.blocking_ceiling = false;
        sim.blocking_minus_x = sim.blocking_plus_x = sim.blocking_minus_y = sim.blocking_plus_y = false;
        sim.uniforms_distance_ops_colliders.clear();
        sim.uniforms_distance_ops_colliders_max_depth = 0;
        sim.uniforms_particles.clear();
        sim.collision_uniforms = fs::Uniforms_Colliders{};
        // Collider velocities are scaled by timestep / 100, so this value gives the factor 0.6
        // found in the expected velocities below.
        sim.timestep = 60;
        sim.simulation_time = 0;
        // With a fudge of 1 the extrapolation divides by the number of fluid neighbours, which
        // makes it a plain average.
        sim.collision_fudge = 1;
        set_grid(16, 16, 16);
    }
    // Puts back the settings that individual tests change and that would alter later simulation
    // work on the context. The base class runs last because ctx is still needed here.
    void TearDown() override {
        ctx->sim_ctx.upscaling = fs::Upscaler_Setting::None;
        ctx->sim_ctx.fast_upscaler = false;
        ctx->sim_ctx.uniforms_distance_ops_max_depth = 0;
        Simulator_Gl_Test::TearDown();
    }

    // The grid, with the state a reset leaves: every collision level open, no mesh collider,
    // and block masks holding stale values that the preparation must clear.
    void set_grid(int w, int h, int d) {
        sim_test::set_grid(ctx, w, h, d);
        // 255 has all eight corner bits set, which means a fully open cell.
        for (int level = 0; level < 5; ++level) fill_uint(ctx, Texture_Name(core::usize(Texture_Name::Collision0) + core::usize(level)), 255);
        fs::clear_texture_chain(ctx->textures[core::usize(Texture_Name::JFA_8x8x8_Combined_Collision_Mask)], 0);
        // The tests expect only 0 or 1 in the 8³ block mask, so a 7 that survives a preparation
        // fails the comparison.
        fill_uint(ctx, Texture_Name::Workgroup_Mask_8, 7);
        fill_uint(ctx, Texture_Name::Workgroup_Mask_16, 7);
        // The masks were written here, not by a preparation.
        ctx->collider_preparation_valid = false;
    }

    // Appends the ops to the shared list and registers one collider that refers to them. The ops
    // must be in evaluation order, with a blend after its two inputs. The count must still be
    // below the size of the block's collider array, as nothing here checks it.
    void add_collider(const std::vector<fs::Distance_Op> &ops, core::u32 flags, float transfer = 1) {
        fs::Simulation_Context &sim = ctx->sim_ctx;
        fs::Uniforms_Colliders &block = sim.collision_uniforms;
        // The start index is the length of the list before the new ops go in, so this has to run
        // ahead of the insert. A three-op union added after a single sphere gets start 1 and count
        // 3.
        block.collider[core::usize(block.colliderCount++)] =
            collider_of(int(sim.uniforms_distance_ops_colliders.size()), int(ops.size()), flags, transfer);
        sim.uniforms_distance_ops_colliders.insert(sim.uniforms_distance_ops_colliders.end(), ops.begin(), ops.end());
        // Raises the depth to at least 1 and keeps a larger one. It is not worked out from the
        // ops, so a test that wants a deeper evaluation sets the depth itself after adding its
        // colliders.
        sim.uniforms_distance_ops_colliders_max_depth = std::max<fs::i64>(sim.uniforms_distance_ops_colliders_max_depth, 1);
    }

    // All four components get values in the range -2 to 2, so a cell that a pass wrongly zeroes or
    // overwrites stands out. Tests compare against the returned field.
    Field upload_velocity(int w, int h, int d) {
        return upload_field(ctx, Texture_Name::Velocity, 0, sequence_field(w, h, d, -2.0f, 2.0f, 5u));
    }
};

// The corner mask of a cell whose corner vertices are solid where `solid` says.
template <class F>
GLuint corner_mask(int x, int y, int z, F solid) {
    // Starts fully open and clears a bit for each solid corner. Bit b belongs to the corner at
    // offset (b & 1, (b >> 1) & 1, b >> 2): if only the corner at (x + 1, y, z) is solid, bit 1
    // goes and the mask is 253.
    GLuint mask = 255;
    for (int b = 0; b < 8; ++b)
        if (solid(x + (b & 1), y + ((b >> 1) & 1), z + (b >> 2))) mask &= ~(1u << b);
    return mask;
}

// Starts each grid from wrong contents, stale block masks and a closed finest level, so that the
// expected open state can only come from the preparation. The sizes include grids for which some
// of the coarse textures have no texels.
TEST_F(CollidersTest, WithoutVolumeCollidersEverythingStaysFluid) {
    struct Case {
        const char *what;
        std::array<int, 3> grid;
        bool particle_only_collider;  // a collider without the volume flag, which these passes ignore
    };
    const Case cases[] = {
        {"16³", {16, 16, 16}, false},
        {"8³: no 16³ block, empty coarsest level", {8, 8, 8}, false},
        {"24 × 16 × 8", {24, 16, 8}, false},
        {"particle collider only", {16, 16, 16}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Colliders are dropped at the start of each case, because add_collider appends to
        // whatever the previous case left.
        ctx->sim_ctx.collision_uniforms = fs::Uniforms_Colliders{};
        ctx->sim_ctx.uniforms_distance_ops_colliders.clear();
        set_grid(c.grid[0], c.grid[1], c.grid[2]);
        if (c.particle_only_collider)
            add_collider({sphere_op({8, 8, 8}, 5)}, fs::advect_collider_flag_particle_collider |
                                                        fs::advect_collider_flag_do_collisions);
        // Collision0 starts closed everywhere: the preparation rewrites every cell.
        fill_uint(ctx, Texture_Name::Collision0, 0);
        const Field velocity = upload_velocity(c.grid[0], c.grid[1], c.grid[2]);
        fs::do_prepare_collision(ctx);

        for (Texture_Name name : {Texture_Name::Workgroup_Mask_8, Texture_Name::Workgroup_Mask_16}) {
            // Counting matches against the size also covers textures without texels: an 8³ grid
            // has no 16³ block, and the check then compares 0 with 0.
            const Mask m = read_mask(*ctx, name);
            EXPECT_EQ(std::count(m.v.begin(), m.v.end(), 0u), std::ptrdiff_t(m.v.size())) << fs::texture_name_text(name);
        }
        for (int level = 0; level < 5; ++level) {
            const Mask m = read_mask(*ctx, Texture_Name(core::usize(Texture_Name::Collision0) + core::usize(level)));
            EXPECT_EQ(std::count(m.v.begin(), m.v.end(), 255u), std::ptrdiff_t(m.v.size())) << "level " << level;
        }
        // The comparison is exact because no cell is touched, so no arithmetic may have been
        // applied to the velocity.
        EXPECT_EQ(read_field(*ctx, Texture_Name::Velocity, 0).texels, velocity.texels);
    }
}

// Runs a preparation and then a whole advection step, checking that two passes over the data leave
// it bit for bit as it was.
TEST_F(CollidersTest, FluidPassesThroughTheStepsExtrapolationUnchanged) {
    // With the masks of a step without colliders, the extrapolation at the start of the next
    // advection copies the data; with zero velocity and no injection the advection does too.
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.voxel_advection_mode = sim.velocity_advection_mode = fs::Advection_Mode::Linear;
    sim.advection_accuracy = fs::Advection_Accuracy::First_Order;
    sim.voxel_size = 1;
    sim.advection_uniforms.sim.dt = 0.01f;
    sim.uniforms_distance_ops_max_depth = 22;
    // The preparation has to come before the advection: set_grid left 7 in the block masks, and
    // this call replaces it with zeros for a grid without colliders.
    fs::do_prepare_collision(ctx);
    upload_field(ctx, Texture_Name::Velocity, 0, Field(16, 16, 16));
    const Field data = upload_field(ctx, Texture_Name::Advection, 0, sequence_field(16, 16, 16, 0.0f, 3.0f, 9u));
    // Taken before the call so that the rotations can be counted. Two of them bring the chain back
    // to this index, while a missing or an extra one would leave it on the other slot.
    const fs::i64 index = ctx->textures[core::usize(Texture_Name::Advection)].current_index;
    fs::do_advect(ctx);
    // One rotation by the extrapolation, one by the advection.
    EXPECT_EQ(ctx->textures[core::usize(Texture_Name::Advection)].current_index, index);
    EXPECT_EQ(read_field(*ctx, Texture_Name::Advection, 0).texels, data.texels);
}

// Recomputes the geometry on the CPU in double precision and compares block masks, corner masks
// and velocity with it. One collider is a single op and the other a union, so both a lone shape
// and a blend are evaluated in one block.
TEST_F(CollidersTest, SphereColliderMarksItsCornersAndNearbyBlocks) {
    // A sphere near the lowest corner of a 16³ grid, and a second collider made of a union of
    // two spheres near the opposite corner.
    const std::array<float, 3> c1 = {3.0f, 2.6f, 3.4f};
    const float r1 = 1.7f;
    const std::array<float, 3> c2a = {14.0f, 13.5f, 12.6f}, c2b = {14.0f, 13.5f, 14.4f};
    const float r2 = 1.2f;
    add_collider({sphere_op(c1, r1)}, volume);
    fs::Distance_Op blend;
    blend.type = 200;  // union
    add_collider({sphere_op(c2a, r2), sphere_op(c2b, r2), blend}, volume);
    // add_collider leaves the depth at 1. The union holds two spheres before its blend combines
    // them, so the depth is raised here, after both colliders are in.
    ctx->sim_ctx.uniforms_distance_ops_colliders_max_depth = 2;
    const Field velocity = upload_velocity(16, 16, 16);
    fs::do_prepare_collision(ctx);

    // Signed distance to a sphere, negative inside it.
    const auto distance = [](std::array<float, 3> c, float r, double x, double y, double z) {
        return std::sqrt((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2])) - r;
    };
    // The smallest distance stands for the union of the two spheres and also for the combination
    // of the separate colliders. A corner counts as solid below 0.5, so vertices up to half a
    // voxel outside a surface are solid too.
    const auto nearest = [&](double x, double y, double z) {
        return std::min({distance(c1, r1, x, y, z), distance(c2a, r2, x, y, z), distance(c2b, r2, x, y, z)});
    };
    // Corner vertices at integer positions.
    const auto solid = [&](int x, int y, int z) { return nearest(x, y, z) < 0.5; };

    // Blocks whose centre lies within 8 voxels of a collider.
    const Mask m8 = read_mask(*ctx, Texture_Name::Workgroup_Mask_8);
    ASSERT_EQ(m8.v.size(), 8u);
    GLuint expected16 = 0;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                // A block's centre is at 8 · index + 4. Block (1, 0, 0) has centre (12, 4, 4),
                // about 9.13 from the first sphere's centre and 7.43 from its surface, so it is
                // marked. Block (0, 1, 1) is about 8.9 from its nearest collider and stays free.
                const bool near = nearest(8 * x + 4, 8 * y + 4, 8 * z + 4) <= 8.0;
                EXPECT_EQ(m8.at(x, y, z), near ? 1u : 0u) << x << y << z;
                // One 16³ texel packs its eight 8³ blocks with the same bit order as the corners
                // of a cell: block (0, 1, 1) is bit 4 + 2 + 0 = 6.
                if (near) expected16 |= 1u << (4 * z + 2 * y + x);
            }
    EXPECT_NE(expected16, 0xffu) << "the fixture leaves some block free";
    EXPECT_EQ(read_mask(*ctx, Texture_Name::Workgroup_Mask_16).v, std::vector<GLuint>{expected16});

    const Mask collision = read_mask(*ctx, Texture_Name::Collision0);
    const Field after = read_field(*ctx, Texture_Name::Velocity, 0);
    int wrong_masks = 0, wrong_velocities = 0, touched = 0;
    for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const GLuint expected = corner_mask(x, y, z, solid);
                wrong_masks += collision.at(x, y, z) != expected ? 1 : 0;
                touched += expected != 255 ? 1 : 0;
                // The colliders stand still: touched cells get zero velocity, the rest keep theirs.
                for (int k = 0; k < 4; ++k) {
                    const float v = expected != 255 ? 0.0f : velocity.at(x, y, z, k);
                    // Exact comparison: touched cells are set to zero and the others must not have
                    // been written with anything but their own value.
                    wrong_velocities += after.at(x, y, z, k) != v ? 1 : 0;
                }
            }
    EXPECT_EQ(wrong_masks, 0);
    EXPECT_EQ(wrong_velocities, 0);
    // Guards the two zero counts above: if the shapes missed the grid, nearly all cells would be
    // open in both the expected and the actual mask, and the test would prove little.
    EXPECT_GT(touched, 30);
    // The cell spans x 3..4, y 2..3 and z 3..4. Its farthest corner, (4, 2, 4), is about 1.31 from
    // the sphere's centre, within the radius of 1.7, so all eight bits are cleared.
    EXPECT_EQ(collision.at(3, 2, 3), 0u) << "the sphere's centre cell is solid";
}

TEST_F(CollidersTest, MovingColliderGivesItsDisplacementToTheCellsItTouches) {
    // A sphere so small that only the vertex (8, 8, 8) lies within half a voxel of it: each of
    // the eight cells around that vertex loses one corner and takes that corner's velocity.
    // The shape moved by (1, -0.5, 0.25) voxels in the frame.
    // In a union with a still sphere far away, the moving sphere is the closest shape at the
    // vertex whichever input it is, and its motion counts.
    enum class Shape { Alone, Second_Of_Union, First_Of_Union };
    struct Case {
        // The factor enters the resulting velocity squared. With 0.5 and an x displacement of 1
        // the cell gets 0.25 · 1 · 0.6 = 0.15, a quarter of the full value rather than half.
        float transfer;
        Shape shape;
        std::array<float, 3> expected;  // t² · displacement · timestep / 100
    };
    const Case cases[] = {
        {1, Shape::Alone, {0.6f, -0.3f, 0.15f}},
        {0.5f, Shape::Alone, {0.15f, -0.075f, 0.0375f}},
        {0, Shape::Alone, {0, 0, 0}},
        {1, Shape::Second_Of_Union, {0.6f, -0.3f, 0.15f}},
        {1, Shape::First_Of_Union, {0.6f, -0.3f, 0.15f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.transfer << " " << int(c.shape));
        // The uniform block and the op list are cleared together, since the start index stored in
        // the block refers to positions in the list.
        ctx->sim_ctx.collision_uniforms = fs::Uniforms_Colliders{};
        ctx->sim_ctx.uniforms_distance_ops_colliders.clear();
        // The vertex (8, 8, 8) is 0.05 from the centre and so inside the sphere. The next closest
        // vertex, (8, 8, 9), is 0.95 - 0.1 = 0.85 outside, beyond the half voxel that counts as
        // solid.
        fs::Distance_Op op = sphere_op({8.0f, 8.0f, 8.05f}, 0.1f);
        // The displacement is the current position minus the previous one. The x and y parts are 8
        // - 7 = 1 and 8 - 8.5 = -0.5, so a swapped subtraction would show as flipped signs.
        op.previous_pos = {7.0f, 8.5f, 7.8f};
        op.is_moving = 1;
        // Centred on a vertex with radius 0.2, so the neighbouring vertices are 0.8 outside and
        // stay open. It lacks the moving flag, and the cells around it must end with zero
        // velocity.
        const fs::Distance_Op still = sphere_op({2.0f, 2.0f, 2.0f}, 0.2f);
        fs::Distance_Op blend;
        blend.type = 200;  // union
        // The two union cases differ only in the order of the inputs. The blend stays last,
        // because it combines the shapes listed ahead of it.
        if (c.shape == Shape::Alone) {
            add_collider({op}, volume, c.transfer);
        } else if (c.shape == Shape::Second_Of_Union) {
            add_collider({still, op, blend}, volume, c.transfer);
        } else {
            add_collider({op, still, blend}, volume, c.transfer);
        }
        const Field velocity = upload_velocity(16, 16, 16);
        fs::do_prepare_collision(ctx);
        const Mask collision = read_mask(*ctx, Texture_Name::Collision0);
        const Field after = read_field(*ctx, Texture_Name::Velocity, 0);
        int wrong = 0;
        for (int z = 0; z < 16; ++z)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    // Cells 7 and 8 on each axis share the vertex. Cell (7, 7, 7) sees it at
                    // offset (1, 1, 1), bit 7, and expects 127; cell (8, 8, 8) sees it at offset
                    // (0, 0, 0), bit 0, and expects 254.
                    const bool around = x >= 7 && x <= 8 && y >= 7 && y <= 8 && z >= 7 && z <= 8;
                    // The corner at offset (8 − x, 8 − y, 8 − z) of the cell.
                    GLuint expected = around ? 255u & ~(1u << (4 * (8 - z) + 2 * (8 - y) + (8 - x))) : 255u;
                    // The still sphere covers the vertex (2, 2, 2) alone.
                    const bool around_still = x >= 1 && x <= 2 && y >= 1 && y <= 2 && z >= 1 && z <= 2;
                    // The two groups of cells are far apart, so this assignment never overrides a
                    // mask expected around the moving sphere.
                    if (c.shape != Shape::Alone && around_still) expected = 255u & ~(1u << (4 * (2 - z) + 2 * (2 - y) + (2 - x)));
                    if (collision.at(x, y, z) != expected) {
                        ++wrong;
                        ADD_FAILURE() << "cell " << x << " " << y << " " << z << ": " << collision.at(x, y, z);
                    }
                    for (int k = 0; k < 4; ++k) {
                        // The collider supplies only x, y and z; the fourth component of a touched
                        // cell becomes zero instead of keeping its uploaded value.
                        float v = around ? (k < 3 ? c.expected[core::usize(k)] : 0.0f) : velocity.at(x, y, z, k);
                        if (c.shape != Shape::Alone && around_still) v = 0;
                        // The collider's velocity is the result of several multiplications, so it
                        // is compared with a tolerance rather than exactly.
                        if (std::abs(after.at(x, y, z, k) - v) > 1e-3f) ++wrong;
                    }
                }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(CollidersTest, VoxelizedMeshCollidersActOnlyInTheBlocksOfTheMeshMask) {
    // A voxelized mesh whose distance field is -1 everywhere, moving at (0.5, 0, 0) voxels per
    // step, with the mesh mask marking block (0, 0, 0) alone: the block distance leaves the
    // mesh out, so only that block's cells are evaluated, and there every corner is inside.
    fs::Distance_Op mesh;
    mesh.type = 16;  // voxelized mesh
    mesh.params[0] = 0;  // thickness
    // Integer settings travel in the float parameters as raw bits. Writing -1.0f would give a
    // different bit pattern from the integer -1, so the bits are cast instead of converting the
    // value.
    mesh.params[3] = std::bit_cast<float>(-1);  // no mask channel
    mesh.params[4] = std::bit_cast<float>(0);   // model slot 0
    add_collider({mesh}, volume, 0.5f);
    const GLuint sdf = chain_slot(*ctx, Texture_Name::Animation_SDF_Velocity0, 0);
    const std::array<GLint, 3> e = texture_extent(sdf);
    Field field(e[0], e[1], e[2]);
    // Each texel has four components: velocity in the first three and distance in the last. Only x
    // and the distance are written, so y and z keep the zero that a new Field holds.
    for (core::usize i = 0; i < field.texels.size(); i += 4) {
        field.texels[i] = 0.5f;
        field.texels[i + 3] = -1.0f;
    }
    write_rgba(sdf, e, field.texels);
    // For a GL_RED clear with unsigned bytes, 255 is the normalised value 1.0.
    const GLubyte one = 255;
    gl::api.ClearTexImage(chain_slot(*ctx, Texture_Name::JFA_8x8x8_Combined_Collision_Mask, 0), 0, GL_RED,
                          GL_UNSIGNED_BYTE, &one);
    const Field velocity = upload_velocity(16, 16, 16);
    fs::do_prepare_collision(ctx);

    // Block (0, 0, 0) is marked by the mesh mask alone. The distance of -1 everywhere would mark
    // all eight blocks if the block pass used the mesh's distance.
    EXPECT_EQ(read_mask(*ctx, Texture_Name::Workgroup_Mask_8).v, (std::vector<GLuint>{1, 0, 0, 0, 0, 0, 0, 0}));
    // The block at (0, 0, 0) is bit 0 of its 16³ texel, so the value is 1.
    EXPECT_EQ(read_mask(*ctx, Texture_Name::Workgroup_Mask_16).v, std::vector<GLuint>{1});
    const Mask collision = read_mask(*ctx, Texture_Name::Collision0);
    const Field after = read_field(*ctx, Texture_Name::Velocity, 0);
    int wrong = 0;
    for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Outside the marked block the distance field is still -1, yet the cells have to
                // stay open and keep their velocity: being inside the mesh counts only in marked
                // blocks.
                const bool in_block = x < 8 && y < 8 && z < 8;
                wrong += collision.at(x, y, z) != (in_block ? 0u : 255u) ? 1 : 0;
                for (int k = 0; k < 4; ++k) {
                    // t (t · 0 + extra speed) · timestep / 100 = 0.5 · 0.5 · 0.6.
                    const float v = in_block ? (k == 0 ? 0.15f : 0.0f) : velocity.at(x, y, z, k);
                    wrong += std::abs(after.at(x, y, z, k) - v) > 1e-3f ? 1 : 0;
                }
            }
    EXPECT_EQ(wrong, 0);
    // Removes the distance of -1, which would make a voxelized mesh evaluated from this slot solid
    // everywhere.
    fs::clear_texture_chain(ctx->textures[core::usize(Texture_Name::Animation_SDF_Velocity0)], 0);
}

// Works through the faces alone, then together, then with none closed, on a single grid. The
// coarse levels keep their contents from case to case, so the last case shows that reopened faces
// are cleared from them again.
TEST_F(CollidersTest, ClosedFacesCloseTheirCellLayersOnEveryLevel) {
    // Three different extents, so that a mix-up of axes changes the result; 24 is also not a
    // multiple of 16.
    constexpr int W = 16, H = 24, D = 32;
    struct Face {
        const char *what;
        // A pointer to the member that closes this face, which lets one loop switch any set of
        // faces.
        bool fs::Simulation_Context::*setting;
        int axis;
        bool far_side;
        // The corner bits that stay open in the layer at this face. The floor closes the four
        // corners with z offset 0, bits 0 to 3, and leaves 0xf0; the minus x face closes the even
        // bits and leaves 0xaa.
        GLuint keep;
    };
    // The order matters: a face's index here is also its bit in bbox_collision_mask, and the cases
    // name faces by index.
    const Face faces[] = {
        {"floor", &fs::Simulation_Context::blocking_floor, 2, false, 0xf0},
        {"ceiling", &fs::Simulation_Context::blocking_ceiling, 2, true, 0x0f},
        {"minus x", &fs::Simulation_Context::blocking_minus_x, 0, false, 0xaa},
        {"plus x", &fs::Simulation_Context::blocking_plus_x, 0, true, 0x55},
        {"minus y", &fs::Simulation_Context::blocking_minus_y, 1, false, 0xcc},
        {"plus y", &fs::Simulation_Context::blocking_plus_y, 1, true, 0x33},
    };
    struct Case {
        const char *what;
        std::vector<int> closed;  // indices into faces
    };
    const Case cases[] = {
        {"floor", {0}}, {"ceiling", {1}}, {"minus x", {2}}, {"plus x", {3}}, {"minus y", {4}}, {"plus y", {5}},
        {"all six", {0, 1, 2, 3, 4, 5}},
        {"all open again", {}},
    };
    set_grid(W, H, D);
    const Field velocity = upload_velocity(W, H, D);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::Simulation_Context &sim = ctx->sim_ctx;
        // All six are opened first, so a case closes exactly the faces it lists and none from the
        // case before.
        for (const Face &f : faces) sim.*f.setting = false;
        for (int i : c.closed) sim.*faces[i].setting = true;
        // Builds the expected bits from the indices: the plus x case gives 1 << 3 = 8, and all six
        // give 0x3f.
        EXPECT_EQ(fs::bbox_collision_mask(sim), [&] {
            core::u32 bits = 0;
            for (int i : c.closed) bits |= 1u << i;
            return bits;
        }());
        // The previous case's walls stay in the coarse levels until this preparation.
        write_rgba(chain_slot(*ctx, Texture_Name::Velocity, 0), {W, H, D}, velocity.texels);
        fs::do_prepare_collision(ctx);

        // On a level of size (w, h, d), the mask of cell p.
        const auto expected_mask = [&](std::array<int, 3> size, std::array<int, 3> p) {
            GLuint m = 255;
            for (int i : c.closed) {
                const Face &f = faces[i];
                // A cell can lie on several faces, and their masks combine by AND: floor and minus
                // x leave 0xf0 & 0xaa = 0xa0. On the coarsest level the grid is one cell wide in
                // x, so both x faces hit the same cell and 0xaa & 0x55 leaves 0.
                if (p[core::usize(f.axis)] == (f.far_side ? size[core::usize(f.axis)] - 1 : 0)) m &= f.keep;
            }
            return m;
        };
        for (int level = 0; level < 5; ++level) {
            SCOPED_TRACE(level);
            const Mask m = read_mask(*ctx, Texture_Name(core::usize(Texture_Name::Collision0) + core::usize(level)));
            // Fatal on a mismatch, because the loops below take their limits and the position of
            // the far layer from these extents. On level 4 they are 1 × 1 × 2, since 24 >> 4
            // rounds down to 1.
            ASSERT_EQ((std::array<int, 3>{m.w, m.h, m.d}), (std::array<int, 3>{W >> level, H >> level, D >> level}));
            int wrong = 0;
            for (int z = 0; z < m.d; ++z)
                for (int y = 0; y < m.h; ++y)
                    for (int x = 0; x < m.w; ++x) wrong += m.at(x, y, z) != expected_mask({m.w, m.h, m.d}, {x, y, z}) ? 1 : 0;
            EXPECT_EQ(wrong, 0);
        }

        // The blocks along a closed face (centres 3.5 voxels from the plane half a voxel inside
        // it) are marked; the next layer (11.5 voxels away) is not.
        const Mask m8 = read_mask(*ctx, Texture_Name::Workgroup_Mask_8);
        const Mask m16 = read_mask(*ctx, Texture_Name::Workgroup_Mask_16);
        int wrong_blocks = 0;
        // Sized from the texture itself. The grid has three 8³ blocks in y but only one whole 16³
        // tile, so the marks of blocks with y = 2 have no bit to go to and are left out of the
        // expectation.
        std::vector<GLuint> expected16(m16.v.size(), 0);
        for (int z = 0; z < m8.d; ++z)
            for (int y = 0; y < m8.h; ++y)
                for (int x = 0; x < m8.w; ++x) {
                    const std::array<int, 3> g{x, y, z}, n{m8.w, m8.h, m8.d};
                    bool near = false;
                    for (int i : c.closed)
                        near = near || g[core::usize(faces[i].axis)] == (faces[i].far_side ? n[core::usize(faces[i].axis)] - 1 : 0);
                    wrong_blocks += m8.at(x, y, z) != (near ? 1u : 0u) ? 1 : 0;
                    // A grid that is not a multiple of 16 has no 16³ texel for its last blocks.
                    if (near && x / 2 < m16.w && y / 2 < m16.h && z / 2 < m16.d)
                        expected16[(core::usize(z / 2) * core::usize(m16.h) + core::usize(y / 2)) * core::usize(m16.w) + core::usize(x / 2)] |=
                            1u << (4 * (z % 2) + 2 * (y % 2) + (x % 2));
                }
        EXPECT_EQ(wrong_blocks, 0);
        EXPECT_EQ(m16.v, expected16);

        // The wall layer of cells carries no velocity.
        const Field after = read_field(*ctx, Texture_Name::Velocity, 0);
        int wrong_velocities = 0;
        for (int z = 0; z < D; ++z)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // Any closed corner is enough to stop the cell, so a cell that is still half
                    // open beside a wall also loses its velocity.
                    const bool wall = expected_mask({W, H, D}, {x, y, z}) != 255;
                    for (int k = 0; k < 4; ++k)
                        wrong_velocities += after.at(x, y, z, k) != (wall ? 0.0f : velocity.at(x, y, z, k)) ? 1 : 0;
                }
        EXPECT_EQ(wrong_velocities, 0);
    }
}

// The extrapolation of voxel data into colliders, computed here from the same masks.
Field expected_extrapolation(const Field &data, const Mask &collision, const Mask &blocks, int upscale, float fudge) {
    // Starts as a copy of the input, and the sums below read data rather than out. A filled voxel
    // therefore never feeds its neighbours, and the order of the loops does not matter.
    Field out = data;
    const auto fluid = [&](int x, int y, int z) {
        // Positions past the grid count as solid, so a voxel at the border has fewer contributing
        // neighbours. The test also comes before the mask lookup, which does no bounds check.
        if (x < 0 || y < 0 || z < 0 || x >= data.w || y >= data.h || z >= data.d) return false;
        return collision.at(x / upscale, y / upscale, z / upscale) == 255u;
    };
    for (int z = 0; z < data.d; ++z)
        for (int y = 0; y < data.h; ++y)
            for (int x = 0; x < data.w; ++x) {
                // Voxels of free blocks are left alone even when solid. Both divisions map a data
                // voxel to its block: at scale 2, voxel 15 gives 15 / 8 / 2 = 0 and voxel 16 gives
                // 1.
                if (blocks.at(x / 8 / upscale, y / 8 / upscale, z / 8 / upscale) == 0 || fluid(x, y, z)) continue;
                std::array<double, 4> sum{};
                double weight = 0;
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            if (!fluid(x + dx, y + dy, z + dz)) continue;
                            weight += 1;
                            for (int k = 0; k < 4; ++k) sum[core::usize(k)] += data.at(x + dx, y + dy, z + dz, k);
                        }
                // Blends between dividing by the fluid count (fudge 1) and by all 27 voxels of the
                // neighbourhood (fudge 0). With 9 fluid neighbours and a fudge of 0.5 the divisor
                // is 27 - 18 · 0.5 = 18. The lower bound of 0.001 prevents a division by zero at
                // fudge 1; the sum is zero then, so the result is zero.
                const double divisor = 27.0 + (std::max(0.001, weight) - 27.0) * fudge;
                for (int k = 0; k < 4; ++k) out.at(x, y, z, k) = float(sum[core::usize(k)] / divisor);
            }
    return out;
}

// Writes the masks by hand and calls the advection without a preparation, so the extrapolation is
// tested on shapes chosen for its edge cases. The velocity is zero, which leaves the extrapolation
// as the only step that changes the data.
TEST_F(CollidersTest, ExtrapolationFillsColliderVoxelsFromFluidNeighbours) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.voxel_advection_mode = sim.velocity_advection_mode = fs::Advection_Mode::Linear;
    sim.advection_accuracy = fs::Advection_Accuracy::First_Order;
    sim.voxel_size = 1;
    sim.advection_uniforms.sim.dt = 0.01f;
    sim.uniforms_distance_ops_max_depth = 22;  // no injection: the advection alone follows

    struct Case {
        const char *what;
        fs::Upscaler_Setting upscaling;
        int upscale;
        float fudge;
    };
    const Case cases[] = {
        {"fudge 1", fs::Upscaler_Setting::None, 1, 1.0f},
        {"fudge 0", fs::Upscaler_Setting::None, 1, 0.0f},
        {"fudge 0.5", fs::Upscaler_Setting::None, 1, 0.5f},
        {"upscaled x2", fs::Upscaler_Setting::X2, 2, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim.upscaling = c.upscaling;
        sim.fast_upscaler = true;  // the upscaled data see the extrapolation only
        sim.collision_fudge = c.fudge;
        set_grid(16, 16, 16);
        // Block (0, 0, 0) is near colliders, the others are free. A solid 3³ cube at cells
        // 4..6, a solid corner cell at the origin (neighbours past the grid count as solid),
        // a partly solid cell at (7, 2, 2), and a solid cell at (12, 12, 12) in a free block,
        // whose data stay.
        Mask blocks{2, 2, 2, std::vector<GLuint>(8, 0)};
        // Entry 0 is block (0, 0, 0), as x runs fastest.
        blocks.v[0] = 1;
        Mask collision{16, 16, 16, std::vector<GLuint>(16 * 16 * 16, 255)};
        const auto set = [&](int x, int y, int z, GLuint m) {
            collision.v[(core::usize(z) * 16 + core::usize(y)) * 16 + core::usize(x)] = m;
        };
        for (int z = 4; z <= 6; ++z)
            for (int y = 4; y <= 6; ++y)
                for (int x = 4; x <= 6; ++x) set(x, y, z, 0);
        set(0, 0, 0, 0);
        set(7, 2, 2, 0x7f);
        set(12, 12, 12, 0);
        // These writes must follow set_grid, which fills the same textures, and no preparation may
        // run between them and the advection, or it would replace them.
        write_mask(ctx, Texture_Name::Workgroup_Mask_8, blocks);
        write_mask(ctx, Texture_Name::Collision0, collision);
        upload_field(ctx, Texture_Name::Velocity, 0, Field(16, 16, 16));

        // The field under test: the simulation grid's own data, or the finer data when upscaling
        // is on.
        const Texture_Name target = c.upscale == 1 ? Texture_Name::Advection : Texture_Name::Advection_Upscaled;
        const int n = 16 * c.upscale;
        const Field data = upload_field(ctx, target, 0, sequence_field(n, n, n, 0.5f, 4.0f, 13u));
        // With upscaling both data fields are filled, from different seeds, so a pass that reads
        // the wrong one gives values that do not match.
        const Field plain = c.upscale == 1 ? data : upload_field(ctx, Texture_Name::Advection, 0, sequence_field(16, 16, 16, 0.5f, 4.0f, 17u));
        fs::do_advect(ctx);

        const Field got = read_field(*ctx, target, 0);
        const Field expected = expected_extrapolation(data, collision, blocks, c.upscale, c.fudge);
        int wrong = 0, changed = 0;
        for (core::usize i = 0; i < got.texels.size(); ++i) {
            const float e = expected.texels[i];
            // The tolerance grows with values above 1: for 3.5 it is 0.007. Small values keep a
            // fixed 0.002, so an expected zero does not demand an exact result.
            wrong += std::abs(got.texels[i] - e) > 2e-3f * std::max(1.0f, std::abs(e)) ? 1 : 0;
            // Counts the voxels that the reference itself changes; without any, the comparison
            // would pass for a plain copy.
            changed += e != data.texels[i] ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(changed, 0);
        // Fluid voxels and the voxels of free blocks are copied exactly.
        for (const std::array<int, 3> p : {std::array<int, 3>{3, 3, 3}, {12, 12, 12}, {7, 7, 7}}) {
            // Scaled up, the point is the first of the fine voxels that belong to the cell. Of the
            // three cells, (3, 3, 3) and (7, 7, 7) are fluid and touch corners of the cube, and
            // (12, 12, 12) is solid but lies in a free block.
            const int x = p[0] * c.upscale, y = p[1] * c.upscale, z = p[2] * c.upscale;
            EXPECT_EQ(got.at(x, y, z, 0), data.at(x, y, z, 0)) << p[0] << " " << p[1] << " " << p[2];
        }
        // The middle of the solid cube has no fluid neighbour.
        if (c.fudge == 1.0f) {
            // At scale 2 this is voxel 10, whose neighbours 9 to 11 fall in cells 4 and 5, all
            // solid. The sum is zero, and so is the result.
            EXPECT_EQ(got.at(5 * c.upscale, 5 * c.upscale, 5 * c.upscale, 0), 0.0f);
        }
        if (c.upscale != 1) {
            // The simulation grid's data went through their own extrapolation.
            const Field grid = read_field(*ctx, Texture_Name::Advection, 0);
            // Scale 1, because this field has one voxel per mask cell even when the other data are
            // upscaled.
            const Field grid_expected = expected_extrapolation(plain, collision, blocks, 1, c.fudge);
            int wrong_grid = 0;
            for (core::usize i = 0; i < grid.texels.size(); ++i)
                wrong_grid += std::abs(grid.texels[i] - grid_expected.texels[i]) > 2e-3f * std::max(1.0f, std::abs(grid_expected.texels[i])) ? 1 : 0;
            EXPECT_EQ(wrong_grid, 0);
        }
    }
}

// Without colliders an unchanged preparation is skipped, and the masks and the velocity are
// what a whole preparation gives; a changed face, a collider or a reset prepares again.
TEST_F(CollidersTest, UnchangedPreparationIsSkippedWithTheSameMasks) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    // set_grid marks the last preparation as invalid, which is why the first step has to prepare
    // even though nothing ran before it.
    set_grid(32, 32, 32);
    upload_velocity(32, 32, 32);
    struct Step {
        const char *what;
        bool floor, plus_x, collider, reset;
        bool prepared;  // the preparation's own sections ran
    };
    // The steps depend on their order, as each is judged against the state left by the one before.
    // With a collider present the preparation runs even when nothing changed, and it runs once
    // more after the collider goes, to remove its marks.
    const Step steps[] = {
        {"closed floor, first step", true, false, false, false, true},
        {"nothing changed", true, false, false, false, false},
        {"nothing changed again", true, false, false, false, false},
        {"floor opened, +x closed", false, true, false, false, true},
        {"a volume collider", false, true, true, false, true},
        {"the collider still there", false, true, true, false, true},
        {"collider gone", false, true, false, false, true},
        {"nothing changed after it", false, true, false, false, false},
        {"hard reset", false, true, false, true, true},
    };
    const auto read_all = [&] {
        std::vector<Mask> masks;
        for (int level = 0; level < 5; ++level)
            masks.push_back(read_mask(*ctx, Texture_Name(core::usize(Texture_Name::Collision0) + core::usize(level))));
        // The two block masks come after the five levels, so they are entries 5 and 6; the check
        // of the tiles below uses index 6.
        masks.push_back(read_mask(*ctx, Texture_Name::Workgroup_Mask_8));
        masks.push_back(read_mask(*ctx, Texture_Name::Workgroup_Mask_16));
        return std::make_pair(masks, read_field(*ctx, Texture_Name::Velocity, 0));
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        sim.blocking_floor = step.floor;
        sim.blocking_plus_x = step.plus_x;
        sim.collision_uniforms = fs::Uniforms_Colliders{};
        sim.uniforms_distance_ops_colliders.clear();
        if (step.collider) add_collider({sphere_op({20, 20, 20}, 4)}, volume);
        if (step.reset) {
            // The flag is raised only around this call, so that the later steps do not reset
            // again.
            sim.should_hard_reset = true;
            fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0.0);
            sim.should_hard_reset = false;
            // Gives the velocity known, nonzero contents after the reset, so the comparison at the
            // end of the step has something to find.
            upload_velocity(32, 32, 32);
        }
        std::vector<std::string> sections;
        {
            // The recorder lives only in this block, so it covers the one preparation and not the
            // second run below. The list is copied out while it still exists.
            Section_Recorder recorder;
            fs::do_prepare_collision(ctx);
            sections = Section_Recorder::opened();
        }
        EXPECT_EQ(std::count(sections.begin(), sections.end(), "Clear Workgroup Collision Mask"), step.prepared ? 1 : 0);
        // The finest level is processed in every step, the skipped ones included; only the coarser
        // levels and the clearing of the block masks are left out.
        EXPECT_EQ(std::count(sections.begin(), sections.end(), "Prepare Collision Boundaries 0"), 1);
        EXPECT_EQ(std::count(sections.begin(), sections.end(), "Prepare Collision Boundaries 4"), step.prepared ? 1 : 0);
        const auto [masks, velocity] = read_all();
        // What the pressure solver knows of the 16³ mask without reading it: no tile marked.
        const std::vector<GLuint> &tiles = masks[6].v;
        // The flag has to agree in both directions: set when no tile has a mark, and not set as
        // soon as one has.
        EXPECT_EQ(ctx->collider_tiles_free, std::all_of(tiles.begin(), tiles.end(), [](GLuint t) { return t == 0; }));
        // The second run is a whole preparation on top of the first, and must leave masks and
        // velocity as they are. The flag is lowered again directly after it, or the next step
        // could not show a skip.
        ctx->plain_passes = true;
        fs::do_prepare_collision(ctx);
        ctx->plain_passes = false;
        const auto [plain_masks, plain_velocity] = read_all();
        for (core::usize i = 0; i < masks.size(); ++i) EXPECT_EQ(masks[i].v, plain_masks[i].v) << "mask " << i;
        EXPECT_EQ(velocity.texels, plain_velocity.texels);
    }
    sim.blocking_floor = sim.blocking_plus_x = false;
}

TEST_F(CollidersTest, PreparationOpensItsSectionsInOrder) {
    add_collider({sphere_op({8, 8, 8}, 3)}, volume);
    // One sphere needs no such depth; 3 is set so that it appears in the section names, which
    // shows that the passes are chosen by this value.
    ctx->sim_ctx.uniforms_distance_ops_colliders_max_depth = 3;
    Section_Recorder recorder;
    fs::do_prepare_collision(ctx);
    // The whole list is compared, so an extra, missing or reordered section fails.
    EXPECT_EQ(Section_Recorder::opened(),
              (std::vector<std::string>{"Clear Workgroup Collision Mask", "Mask Collider Workgroups Depth 3",
                                        "Prepare Collision Depth 3", "Prepare Collision Boundaries",
                                        "Prepare Collision Boundaries 0", "Prepare Collision Boundaries 1",
                                        "Prepare Collision Boundaries 2", "Prepare Collision Boundaries 3",
                                        "Prepare Collision Boundaries 4"}));
}

// A program that reads every field of the collider block, built in place of `Init`.
const char *every_collider_uniform_source =
    "#version 440 core\n"
    "layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;\n"
    "#include \"shaders/Common/collider.glinc\"\n"
    "layout(std430, binding = 0) buffer Out { float sink[]; };\n"
    "void main() {\n"
    "    float s = 0.0;\n"
    "    for (int i = 0; i < colliderCount; ++i) {\n"
    "        Collider c = collider[i];\n"
    "        s += dot(c.collider_albedo, vec3(1)) + c.velocity_transfer_volume + dot(c.collider_emissive, vec3(1)) +\n"
    "             c.velocity_transfer_particle + float(c.start_shapes + c.num_shapes) + c.collider_active +\n"
    "             float(c.flags);\n"
    "    }\n"
    "    sink[0] = s;\n"
    "}\n";

// Checks the upload with a program table of its own, in which one program is replaced by a shader
// that reads the full block. The table of the shared context stays as it is.
class ColliderUniformsTest : public Simulator_Gl_Test {
protected:
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        // The folders repeat the layout of the embedded shader files, because a file in this
        // directory replaces the embedded one by its relative path. The remaining sources, the
        // included collider block among them, still come from the embedded set.
        std::filesystem::create_directories(dir_.path / "shaders/Utils");
        // The shader has to use every field: the GLSL compiler may drop a uniform that does not
        // affect the output, and it would then have no location to query.
        ASSERT_TRUE(fumo_test::write_native_file(dir_.path / "shaders/Utils/cs_init.glsl", every_collider_uniform_source));
        other_ = std::make_unique<fs::Context>();
        fs::init_program_table(other_.get());
        ASSERT_TRUE(fs::compile_programs(other_.get(), fs::Shader_Sources{fs::embedded_shader_files(), dir_.path.string()},
                                         nullptr));
    }
    void TearDown() override {
        // other_ is still null when SetUp stops at the file check, and TearDown runs even then.
        // Its programs are GL objects, so they are released before the base class tears down.
        if (other_) fs::fini_programs(other_.get());
        Simulator_Gl_Test::TearDown();
    }

    GLint location(const std::string &name) {
        const fs::Uniform_Info *info = fs::find_uniform(*other_, fs::Program_Type::Init, name);
        EXPECT_NE(info, nullptr) << name;
        // -1 is the value GL itself uses for a missing uniform. The expectation above has already
        // recorded the failure, so a misspelled name cannot pass unnoticed.
        return info ? info->location : -1;
    }
    GLuint program() const { return GLuint(fs::program_handle(*other_, fs::Program_Type::Init)); }
    std::array<float, 4> get_float(const std::string &name) {
        // Room for the largest type queried. GL writes only the components the uniform has, so a
        // vec3 leaves the fourth at 0 and a scalar fills only the first.
        std::array<float, 4> v{};
        gl::api.GetUniformfv(program(), location(name), v.data());
        return v;
    }
    GLint get_int(const std::string &name) {
        GLint v = 0;
        gl::api.GetUniformiv(program(), location(name), &v);
        return v;
    }
    // The flags use the top bit, which a signed query could not return as the same value.
    GLuint get_uint(const std::string &name) {
        GLuint v = 0;
        gl::api.GetUniformuiv(program(), location(name), &v);
        return v;
    }

    fumo_test::Temp_Dir dir_;
    std::unique_ptr<fs::Context> other_;
};

fs::Uniforms_Advect_Collider numbered_collider(int i) {
    // Each collider gets its own hundred and each field its own offset, so a value in the wrong
    // place tells where it came from. For i = 2 the albedo starts at 301, start_shapes is 305 and
    // num_shapes is -306. The fractions are exact in a float, so the tests can compare with
    // equality.
    const float b = float(100 * (i + 1));
    fs::Uniforms_Advect_Collider c;
    c.collider_albedo = {b + 1, b + 1.25f, b + 1.5f};
    c.velocity_transfer_volume = b + 2;
    c.collider_emissive = {b + 3, b + 3.25f, b + 3.5f};
    c.velocity_transfer_particle = b + 4;
    c.start_shapes = int(b) + 5;
    // Negative, so that the sign has to survive the upload as an integer.
    c.num_shapes = -(int(b) + 6);
    c.collider_active = b + 7;
    // The top bit plus a small number: a float has too few digits to keep the low bits, and a
    // signed conversion would change the value.
    c.flags = 0x80000000u + core::u32(i);
    return c;
}

TEST_F(ColliderUniformsTest, CountedCollidersReachTheirUniformsAndTheCountIsClamped) {
    struct Case {
        int count;
        int expected_count;
    };
    for (const Case &c : {Case{3, 3}, Case{12, 8}, Case{-2, 0}}) {
        SCOPED_TRACE(c.count);
        // Clear what the previous case set.
        fs::Uniforms_Colliders zero;
        // The count must be 8 here. Only counted colliders are uploaded, so a count of 0 would
        // leave the values of the previous case in the program.
        zero.colliderCount = 8;
        fs::set_uniforms_colliders(other_.get(), fs::Program_Type::Init, zero);

        fs::Uniforms_Colliders block;
        for (int i = 0; i < 8; ++i) block.collider[core::usize(i)] = numbered_collider(i);
        // All eight entries are filled whatever the count, so a collider uploaded beyond the count
        // would be seen. A count of 12 exceeds the array and has to be cut to 8 before anything is
        // read from it.
        block.colliderCount = c.count;
        fs::set_uniforms_colliders(other_.get(), fs::Program_Type::Init, block);
        EXPECT_EQ(get_int("colliderCount"), c.expected_count);
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            // Entries past the clamped count must still hold the defaults written just before.
            const bool set = i < c.expected_count;
            const fs::Uniforms_Advect_Collider e = set ? numbered_collider(i) : fs::Uniforms_Advect_Collider{};
            const auto name = [i](const char *field) { return core::format("collider[%d].%s", i, field); };
            EXPECT_EQ(get_float(name("collider_albedo")), (std::array<float, 4>{e.collider_albedo[0], e.collider_albedo[1], e.collider_albedo[2], 0}));
            EXPECT_EQ(get_float(name("collider_emissive")), (std::array<float, 4>{e.collider_emissive[0], e.collider_emissive[1], e.collider_emissive[2], 0}));
            EXPECT_EQ(get_float(name("velocity_transfer_volume"))[0], e.velocity_transfer_volume);
            EXPECT_EQ(get_float(name("velocity_transfer_particle"))[0], e.velocity_transfer_particle);
            EXPECT_EQ(get_float(name("collider_active"))[0], e.collider_active);
            EXPECT_EQ(get_int(name("start_shapes")), e.start_shapes);
            EXPECT_EQ(get_int(name("num_shapes")), e.num_shapes);
            EXPECT_EQ(get_uint(name("flags")), e.flags);
        }
    }
}

TEST_F(CollidersTest, MaskProgramsTakeTheColliderBlock) {
    // The built mask programs declare the fields they read under the block's names.
    fs::Uniforms_Colliders block;
    // The second entry is filled and the first keeps its defaults, so an upload that ignored the
    // array index would be noticed.
    block.collider[1] = collider_of(4, 2, volume, 0.75f);
    block.colliderCount = 2;
    for (fs::Program_Type p : {fs::Program_Type::Workgroup_Collision_Mask, fs::Program_Type::Prepare_Collision}) {
        SCOPED_TRACE(fs::program_name(p));
        fs::set_uniforms_colliders(ctx, p, block);
        const GLuint program = GLuint(fs::program_handle(*ctx, p));
        const auto int_of = [&](const char *name) {
            // Starts at -1, which none of the expected values equals, so a missing uniform also
            // fails the comparison.
            GLint v = -1;
            const fs::Uniform_Info *info = fs::find_uniform(*ctx, p, name);
            EXPECT_NE(info, nullptr) << name;
            if (info) gl::api.GetUniformiv(program, info->location, &v);
            return v;
        };
        EXPECT_EQ(int_of("colliderCount"), 2);
        EXPECT_EQ(int_of("collider[1].start_shapes"), 4);
        EXPECT_EQ(int_of("collider[1].num_shapes"), 2);
        const fs::Uniform_Info *flags = fs::find_uniform(*ctx, p, "collider[1].flags");
        ASSERT_NE(flags, nullptr);
        GLuint f = 0;
        gl::api.GetUniformuiv(program, flags->location, &f);
        EXPECT_EQ(f, volume);
    }
    // The transfer factor is looked up only in the program that writes velocities; the loop above
    // keeps to the fields checked in both programs.
    const fs::Uniform_Info *transfer = fs::find_uniform(*ctx, fs::Program_Type::Prepare_Collision, "collider[1].velocity_transfer_volume");
    ASSERT_NE(transfer, nullptr);
    float t = 0;
    gl::api.GetUniformfv(GLuint(fs::program_handle(*ctx, fs::Program_Type::Prepare_Collision)), transfer->location, &t);
    EXPECT_EQ(t, 0.75f);
}

}  // namespace
}  // namespace sim_test
