#include "fumoraxy2/simulator/simulator_run_projection.h"

#include "core/format.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulation_context.h"
#include "fumoraxy2/simulator/simulator_run_colliders.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace fumoraxy_simulator {

namespace {

using N = Texture_Name;
using P = Program_Type;

constexpr i64 max_level = 4;

Texture_Swap_Chain &chain_of(Context *ctx, Texture_Name name) { return ctx->textures[usize(name)]; }
Texture_Size size_of(const Context &ctx, Texture_Name name) { return ctx.textures[usize(name)].size; }

// After every pass: its output is read through samplers and through images by the next ones.
void barrier() { gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT); }

// Tile programs: one 8³ work group per 16³ tile.
void dispatch_tiles(Context *ctx, Program_Type program, Texture_Size size) {
    dispatch_compute(ctx, program, (size.w + 1) / 2, (size.h + 1) / 2, (size.d + 1) / 2);
}

// The cells of one column of the divergence and gradient programs (their COLUMN).
constexpr u32 quad_column = 4;

// The divergence and gradient programs: one invocation per 2 × 2 columns of `quad_column`
// texels along z.
void dispatch_quad_columns(Context *ctx, Program_Type program, Texture_Size size) {
    dispatch_compute(ctx, program, (size.w + 1) / 2, (size.h + 1) / 2, (size.d + quad_column - 1) / quad_column);
}

// Voxel programs: one invocation per texel.
void dispatch_voxels(Context *ctx, Program_Type program, Texture_Size size) {
    dispatch_compute(ctx, program, size.w, size.h, size.d);
}

void set_size_ivec3(Context *ctx, Program_Type program, Texture_Size size) {
    set_uniform_ivec3(ctx, program, "size", i32(size.w), i32(size.h), i32(size.d));
}

// The range of 16³ tiles that do not touch a closed face, as `u_wid_lower` and `u_wid_upper`:
// a tile w takes the collision path when (w − lower) ≥ upper on some axis, unsigned. The upper
// bound stays at 0 or more, so on levels smaller than two tiles every tile next to a closed face
// takes the collision path. Along an axis whose high face is open a partial last tile counts as
// a tile (every cell of a coarse level is fluid there, and the plain path reads 0 past the grid
// as the tiled one does); where that face is closed only whole tiles count, so that the partial
// tile and the one before it keep the masks of the face.
void set_tile_bounds(Context *ctx, Program_Type program, Texture_Size size) {
    const Simulation_Context &sim = ctx->sim_ctx;
    const u32 lower[3] = {sim.blocking_minus_x ? 1u : 0u, sim.blocking_minus_y ? 1u : 0u, sim.blocking_floor ? 1u : 0u};
    const u32 higher[3] = {sim.blocking_plus_x ? 1u : 0u, sim.blocking_plus_y ? 1u : 0u, sim.blocking_ceiling ? 1u : 0u};
    const u32 extent[3] = {size.w, size.h, size.d};
    u32 tiles[3];
    for (usize a = 0; a < 3; ++a) tiles[a] = higher[a] != 0 ? extent[a] >> 4 : (extent[a] + 15) >> 4;
    u32 upper[3];
    for (usize a = 0; a < 3; ++a) upper[a] = u32(std::max<i64>(0, i64(tiles[a]) - i64(higher[a]) - i64(lower[a])));
    set_uniform_uvec3(ctx, program, "u_wid_lower", lower[0], lower[1], lower[2]);
    set_uniform_uvec3(ctx, program, "u_wid_upper", upper[0], upper[1], upper[2]);
}

bool is_level(i64 level) { return level >= 0 && level <= max_level; }

bool any_face_closed(const Simulation_Context &sim) {
    return sim.blocking_floor || sim.blocking_ceiling || sim.blocking_minus_x || sim.blocking_plus_x ||
           sim.blocking_minus_y || sim.blocking_plus_y;
}

// The full-precision even values between the two half-sweeps of the corner SOR, one R32F
// texture at the size of level 0 that the coarser levels use a corner of; made on first use
// and again when the grid's size changes.
u32 sor_even_values(Context *ctx) {
    const Texture_Size size = size_of(*ctx, N::Pressure);
    if (ctx->sor_even_values != 0 && ctx->sor_even_values_size == std::array<u32, 3>{size.w, size.h, size.d})
        return ctx->sor_even_values;
    if (ctx->sor_even_values != 0) gl::api.DeleteTextures(1, &ctx->sor_even_values);
    gl::api.CreateTextures(GL_TEXTURE_3D, 1, &ctx->sor_even_values);
    gl::api.TextureStorage3D(ctx->sor_even_values, 1, GL_R32F, GLsizei(size.w), GLsizei(size.h), GLsizei(size.d));
    ctx->sor_even_values_size = {size.w, size.h, size.d};
    return ctx->sor_even_values;
}

// The invocations along an axis of n vertices for the residual without tile staging, where one
// takes the 2 × 2 vertices of one x and y parity (`parity_quad_origin` in the shaders): two for
// every four vertices.
u32 parity_quad_invocations(u32 n) { return 2 * ((n + 3) / 4); }

// The vertices of one z parity that one invocation of the half-sweep program relaxes, as a
// column along z (its COLUMN).
constexpr u32 half_sweep_column = 4;

// The vertices of one z parity that one invocation of the residual without tile staging takes
// (its COLUMN).
constexpr u32 residual_column = 4;

// Binds x and b as the smoothers' and residuals' read-only images (`load_x`, `load_b`): on the
// software driver an imageLoad costs about half a texelFetch.
void bind_input_images(Context *ctx, Texture_Name x, Texture_Name b) {
    bind_image_texture(ctx, x, 2, 0, Image_Access::Read_Only);
    bind_image_texture(ctx, b, 3, 0, Image_Access::Read_Only);
}

// Binds x, b, the masks and the next slot of x as the smoothers' inputs and output.
void bind_smoother_inputs(Context *ctx, Texture_Name x, Texture_Name b, Texture_Name o) {
    bind_texture(ctx, o, 2, 0);
    bind_texture(ctx, N::Workgroup_Mask_16, 3, 0);
    bind_image_texture(ctx, x, 0, 1, Image_Access::Write_Only);
    bind_input_images(ctx, x, b);
}

// Whether a tile of a level can take the collision path: on level 0 any tile the block mask
// marks, unless the collider preparation that still holds marked none; on a coarse level the
// tiles at a closed face (a partial tile takes the plain path where its high face is open, see
// `set_tile_bounds`).
bool some_tile_takes_collision_path(const Context &ctx, i64 level) {
    if (level == 0) return !(ctx.collider_preparation_valid && ctx.collider_tiles_free);
    return any_face_closed(ctx.sim_ctx);
}

// Sets the uniforms of a smoother: its relaxation factor, level, size and tile bounds.
void set_smoother_uniforms(Context *ctx, Program_Type program, Texture_Size size, i64 level, f32 omega) {
    use_program(ctx, program);
    set_uniform_float(ctx, program, "omega", omega);
    set_uniform_bool(ctx, program, "u_is_top_level", level == 0);
    if (program == P::Iterate_Vertex_Collision || program == P::Iterate_Vertex_Columns)
        set_uniform_uvec3(ctx, program, "size", size.w, size.h, size.d);
    else
        set_size_ivec3(ctx, program, size);
    set_tile_bounds(ctx, program, size);
}

// Sets the uniforms that a smoother without tile staging (`plain`) and the tiled program of
// the collision tiles (`tiled`) share; the tiled one leaves the plain tiles alone.
void set_split_smoother(Context *ctx, Program_Type plain, Program_Type tiled, Texture_Size size, i64 level,
                        f32 omega) {
    for (const Program_Type program : {plain, tiled}) set_smoother_uniforms(ctx, program, size, level, omega);
    set_uniform_bool(ctx, tiled, "u_collision_tiles_only", true);
}

// One corner SOR iteration as two half-sweeps with one invocation per column of vertices for
// the plain tiles, and the tiled program for the collision tiles only. Same values as the
// tiled program over every tile, without its staging of 7,600 vertices for 4,096 outputs per
// tile, which leaves most of the machine idle on the coarse levels' few tiles.
void iterate_corner_sor_half_sweeps(Context *ctx, Texture_Name x, Texture_Name b, Texture_Name o, i64 level,
                                    i64 iterations, f32 omega) {
    const Texture_Size size = size_of(*ctx, x);
    const GLuint even = sor_even_values(ctx);
    const Program_Type half = P::Iterate_Corner_SOR_Half_Sweep;
    const Program_Type tiled = P::Iterate_Corner_Collision_SOR;
    // Where no tile can take the collision path, the form that runs both halves in one
    // dispatch: the coarse levels pay for their dispatches more than for their vertices.
    constexpr std::string_view whole_iteration = "#define SOR_WHOLE_ITERATION\n";
    const bool collision_tiles = some_tile_takes_collision_path(*ctx, level);
    // Each half by the variant of its own parity, which has the other half's loads left out
    // (and, where no tile takes the collision path, the mask's).
    std::array<std::string, 2> half_defines;
    for (const i32 parity : {0, 1})
        half_defines[usize(parity)] = core::format("#define SOR_PARITY %d\n%s", parity,
                                                   collision_tiles ? "" : "#define SOR_TILES_FREE 1\n");
    std::optional<Program_Variant_Scope> whole;
    // (On level 0 the vertices outweigh the dispatches: the two halves stay apart.)
    if (level > 0 && !collision_tiles && program_variant(ctx, half, whole_iteration))
        whole.emplace(ctx, half, whole_iteration);
    set_split_smoother(ctx, half, tiled, size, level, omega);
    // A variant's uniforms are its own, so they are set on it, once for all iterations.
    if (!whole)
        for (const std::string &defines : half_defines) {
            Program_Variant_Scope one_half(ctx, half, defines);
            set_smoother_uniforms(ctx, half, size, level, omega);
        }
    for (i64 i = 0; i < iterations; ++i) {
        bind_smoother_inputs(ctx, x, b, o);
        gl::api.BindImageTexture(1, even, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32F);
        for (const i32 parity : {0, 1}) {
            if (whole && parity == 1) break;
            std::optional<Program_Variant_Scope> one_half;
            if (!whole) one_half.emplace(ctx, half, half_defines[usize(parity)]);
            set_uniform_int(ctx, half, "u_parity", parity);
            dispatch_compute(ctx, half, size.w, size.h, ((size.d + 1) / 2 + half_sweep_column - 1) / half_sweep_column);
            gl::api.MemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        }
        if (collision_tiles) dispatch_tiles(ctx, tiled, size);
        barrier();
        rotate_texture_chain(&chain_of(ctx, x));
    }
}

// The coarse vertices along z that one invocation of the restriction takes (its COLUMN).
constexpr u32 restrict_column = 4;

// The vertices along z that one invocation of the column program relaxes (its COLUMN), in each
// of its 2 × 2 columns.
constexpr u32 vertex_column = 16;

// Damped Jacobi sweeps of the vertex operator: the column program on the plain tiles, the
// tiled program on the collision tiles, both from the old values into the next slot. Same
// values as the tiled program over every tile.
void iterate_vertex_columns(Context *ctx, Texture_Name x, Texture_Name b, Texture_Name o, i64 level,
                            i64 iterations) {
    const Texture_Size size = size_of(*ctx, x);
    const Program_Type columns = P::Iterate_Vertex_Columns;
    const Program_Type tiled = P::Iterate_Vertex_Collision;
    const bool collision_tiles = some_tile_takes_collision_path(*ctx, level);
    set_split_smoother(ctx, columns, tiled, size, level, 0.5f);
    for (i64 i = 0; i < iterations; ++i) {
        bind_smoother_inputs(ctx, x, b, o);
        dispatch_compute(ctx, columns, (size.w + 1) / 2, (size.h + 1) / 2, (size.d + vertex_column - 1) / vertex_column);
        if (collision_tiles) dispatch_tiles(ctx, tiled, size);
        barrier();
        rotate_texture_chain(&chain_of(ctx, x));
    }
}

// The smoothing program of a multigrid node.
Program_Type node_program(const Multigrid_Node &node) {
    const bool sor = node.weight >= 1.0;
    if (node.type == Projection_Iteration_Type::Vertex)
        return sor ? P::Iterate_Vertex_Collision_SOR : P::Iterate_Vertex_Collision;
    return sor ? P::Iterate_Corner_Collision_SOR : P::Iterate_Corner_Collision;
}

void iterate_level(Context *ctx, Program_Type program, i64 level, i64 iterations, f32 omega) {
    do_projection_iterate(ctx, program, level_solution(level), level_rhs(level), level_mask(level), level, iterations,
                          omega);
}

void residual_level(Context *ctx, i64 level) {
    do_projection_residual(ctx, level_solution(level), level_rhs(level), level_mask(level), level_solution(level),
                           level);
}

void restrict_level(Context *ctx, i64 fine_level) {
    do_projection_restrict(ctx, level_solution(fine_level), level_rhs(fine_level + 1), level_solution(fine_level + 1),
                           fine_level);
}

void prolongate_level(Context *ctx, i64 coarse_level) {
    do_projection_prolongate(ctx, level_solution(coarse_level), level_solution(coarse_level - 1), coarse_level);
}

// "Correction": `Pressure_Accumulate` += `Pressure`.
void do_correct(Context *ctx) {
    const Gpu_Section section("Correction");
    const Program_Type program = P::Correct;
    use_program(ctx, program);
    bind_image_texture(ctx, N::Pressure_Accumulate, 0, 0, Image_Access::Read_Write);
    bind_image_texture(ctx, N::Pressure, 1, 0, Image_Access::Read_Only);
    set_size_ivec3(ctx, program, size_of(*ctx, N::Pressure));
    dispatch_voxels(ctx, program, size_of(*ctx, N::Pressure));
    barrier();
}

// Exchanges the textures of the current slot of `Pressure` and of `Pressure_Accumulate`.
void exchange_pressure_textures(Context *ctx) {
    Texture_Swap_Chain &pressure = chain_of(ctx, N::Pressure);
    swap_texture_chain_handles(&chain_of(ctx, N::Pressure_Accumulate), &pressure, u32(pressure.current_index));
}

}  // namespace

i32 multigrid_level_count(std::array<i64, 3> n) {
    const auto every = [&](auto test) { return std::all_of(n.begin(), n.end(), test); };
    if (!every([](i64 v) { return v >= 16 && (v / 2) % 8 == 0; })) return 0;
    if (!every([](i64 v) { return v >= 32 && (v & 0b11100) == 0; })) return 1;
    if (!every([](i64 v) { return v >= 64 && (v & 0b100000) == 0; })) return 2;
    const auto coarse_cells = [&](i32 c) { return (n[0] >> c) * (n[1] >> c) * (n[2] >> c); };
    i32 candidate = every([](i64 v) { return v >= 128 && (v & 0b1000000) == 0; }) ? 4 : 3;
    if (candidate == 4 && coarse_cells(4) < 16384) candidate = 3;
    if (candidate == 3 && coarse_cells(3) < 16384) candidate = 2;
    return candidate;
}

f32 hourglass_strength_before(f32 s) { return s > 100.0f ? s / 2 : s; }
f32 hourglass_strength_after(f32 s) { return s > 100.0f ? s / 2 : 0.0f; }

Texture_Name level_solution(i64 level) {
    static constexpr Texture_Name names[] = {N::Pressure, N::X1, N::X2, N::X3, N::X4};
    CORE_ASSERT(is_level(level), "multigrid levels run from 0 to 4");
    return names[level];
}

Texture_Name level_rhs(i64 level) {
    static constexpr Texture_Name names[] = {N::Divergence, N::B1, N::B2, N::B3, N::B4};
    CORE_ASSERT(is_level(level), "multigrid levels run from 0 to 4");
    return names[level];
}

Texture_Name level_mask(i64 level) {
    static constexpr Texture_Name names[] = {N::Collision0, N::Collision1, N::Collision2, N::Collision3, N::Collision4};
    CORE_ASSERT(is_level(level), "multigrid levels run from 0 to 4");
    return names[level];
}

void do_divergence(Context *ctx, bool is_pre_divergence, bool initialize_pressure) {
    const Gpu_Section section("Divergence");
    const Program_Type program = P::Divergence;
    const Texture_Size size = size_of(*ctx, N::Divergence);
    // The variant of the two modes at hand.
    std::optional<Program_Variant_Scope> modes;
    if (!ctx->plain_passes)
        modes.emplace(ctx, program,
                      core::format("#define DIVERGENCE_MODES_KNOWN\n#define DIVERGENCE_PRE %d\n"
                                   "#define DIVERGENCE_INITIALIZE_PRESSURE %d\n",
                                   is_pre_divergence ? 1 : 0, initialize_pressure ? 1 : 0));
    use_program(ctx, program);
    set_size_ivec3(ctx, program, size);
    set_uniform_bool(ctx, program, "is_pre_divergence", is_pre_divergence);
    set_uniform_bool(ctx, program, "initialize_pressure", initialize_pressure);
    // The inputs are read through images, which the passes before may have written.
    gl::api.MemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    bind_image_texture(ctx, N::Velocity, 2, 0, Image_Access::Read_Only);
    bind_image_texture(ctx, N::Extra_Divergence, 3, 0, Image_Access::Read_Only);
    bind_image_texture(ctx, N::Collision0, 4, 0, Image_Access::Read_Only);
    bind_image_texture(ctx, N::Divergence, 0, 0, Image_Access::Write_Only);
    bind_image_texture(ctx, N::Pressure, 1, 0, Image_Access::Write_Only);
    dispatch_quad_columns(ctx, program, size);
    barrier();
}

void do_hourglass_filter(Context *ctx, f32 strength) {
    if (!(strength > 0.0f)) return;
    const Gpu_Section section("Hourglass Filter");
    const Program_Type program = P::Hourglass_Filter;
    const Texture_Size size = size_of(*ctx, N::Velocity);
    use_program(ctx, program);
    set_uniform_float(ctx, program, "hourglass_filter_strength", strength);
    set_size_ivec3(ctx, program, size);
    bind_texture(ctx, N::Velocity, 0, 0);
    bind_image_texture(ctx, N::Velocity, 0, 1, Image_Access::Write_Only);
    dispatch_tiles(ctx, program, size);
    barrier();
    rotate_texture_chain(&chain_of(ctx, N::Velocity));
}

void do_projection_iterate(Context *ctx, Program_Type program, Texture_Name x, Texture_Name b, Texture_Name o,
                           i64 level, i64 iterations, f32 omega) {
    const Gpu_Section section(core::format("%s Level %d x%d ", program_name(program), level, iterations));
    const Texture_Size size = size_of(*ctx, x);
    if (program == P::Iterate_Corner_Collision_SOR && !ctx->plain_passes) {
        iterate_corner_sor_half_sweeps(ctx, x, b, o, level, iterations, omega);
        return;
    }
    if (program == P::Iterate_Vertex_Collision && !ctx->plain_passes) {
        iterate_vertex_columns(ctx, x, b, o, level, iterations);
        return;
    }
    use_program(ctx, program);
    if (program == P::Iterate_Corner_Collision_SOR || program == P::Iterate_Vertex_Collision)
        set_uniform_bool(ctx, program, "u_collision_tiles_only", false);
    set_uniform_float(ctx, program, "omega", omega);
    set_uniform_bool(ctx, program, "u_is_top_level", level == 0);
    if (program == P::Iterate_Vertex_Collision)
        set_uniform_uvec3(ctx, program, "size", size.w, size.h, size.d);
    else
        set_size_ivec3(ctx, program, size);
    set_tile_bounds(ctx, program, size);
    static constexpr i32 pass_offsets[8][3] = {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0, 1, 1},
                                               {0, 1, 0}, {1, 0, 1}, {1, 1, 0}, {0, 0, 1}};
    for (i64 i = 0; i < iterations; ++i) {
        bind_texture(ctx, o, 2, 0);
        bind_texture(ctx, N::Workgroup_Mask_16, 3, 0);
        bind_input_images(ctx, x, b);
        if (program == P::Iterate_Vertex_Collision_SOR) {
            // In place, one parity class of the tile per pass.
            bind_image_texture(ctx, x, 0, 0, Image_Access::Write_Only);
            for (const auto &offset : pass_offsets) {
                set_uniform_ivec3(ctx, program, "pass_offset", offset[0], offset[1], offset[2]);
                dispatch_tiles(ctx, program, size);
                barrier();
            }
        } else {
            bind_image_texture(ctx, x, 0, 1, Image_Access::Write_Only);
            dispatch_tiles(ctx, program, size);
            barrier();
            rotate_texture_chain(&chain_of(ctx, x));
        }
    }
}

void do_projection_residual(Context *ctx, Texture_Name x, Texture_Name b, Texture_Name o, Texture_Name size_from,
                            i64 level) {
    const Program_Type program = P::Residual_Corner_Collision;
    const Gpu_Section section(core::format("%s Level %d", program_name(program), level));
    const Texture_Size size = size_of(*ctx, size_from);
    use_program(ctx, program);
    set_size_ivec3(ctx, program, size);
    set_tile_bounds(ctx, program, size);
    set_uniform_bool(ctx, program, "u_is_top_level", level == 0);
    bind_texture(ctx, o, 2, 0);
    bind_texture(ctx, N::Workgroup_Mask_16, 3, 0);
    // The residual goes to the other slot of x; the chain is not rotated.
    bind_image_texture(ctx, x, 0, 1, Image_Access::Write_Only);
    bind_input_images(ctx, x, b);
    // The plain tiles without tile staging, the tiled program on the collision tiles only.
    const Program_Type columns = P::Residual_Corner_Columns;
    const bool split = !ctx->plain_passes && program_handle(*ctx, columns) != 0;
    set_uniform_bool(ctx, program, "u_collision_tiles_only", split);
    if (split) {
        use_program(ctx, columns);
        set_size_ivec3(ctx, columns, size);
        set_tile_bounds(ctx, columns, size);
        set_uniform_bool(ctx, columns, "u_is_top_level", level == 0);
        dispatch_compute(ctx, columns, parity_quad_invocations(size.w), parity_quad_invocations(size.h),
                         2 * ((size.d + 2 * residual_column - 1) / (2 * residual_column)));
    }
    if (!split || some_tile_takes_collision_path(*ctx, level)) dispatch_tiles(ctx, program, size);
    barrier();
}

void do_projection_restrict(Context *ctx, Texture_Name fine_x, Texture_Name coarse_b, Texture_Name coarse_x,
                            i64 fine_level) {
    const Gpu_Section section(core::format("Restrict Level %d -> %d", fine_level, fine_level + 1));
    const Program_Type program = P::Restrict_2x2x2;
    use_program(ctx, program);
    bind_image_texture(ctx, fine_x, 2, 1, Image_Access::Read_Only);
    bind_image_texture(ctx, coarse_b, 0, 0, Image_Access::Write_Only);
    bind_image_texture(ctx, coarse_x, 1, 0, Image_Access::Write_Only);
    const Texture_Size coarse = size_of(*ctx, coarse_b);
    dispatch_compute(ctx, program, coarse.w, coarse.h, (coarse.d + restrict_column - 1) / restrict_column);
    barrier();
}

void do_projection_prolongate(Context *ctx, Texture_Name coarse_x, Texture_Name fine_x, i64 coarse_level) {
    const Gpu_Section section(core::format("Prolongate Level %d -> %d", coarse_level, coarse_level - 1));
    const Program_Type program = P::Prolongate_Single;
    const Texture_Size fine = size_of(*ctx, fine_x);
    use_program(ctx, program);
    set_uniform_ivec3(ctx, program, "size", i32(fine.w / 2), i32(fine.h / 2), i32(fine.d / 2));
    set_uniform_uint(ctx, program, "u_bbox_collision_mask", bbox_collision_mask(ctx->sim_ctx));
    bind_image_texture(ctx, coarse_x, 1, 0, Image_Access::Read_Only);
    bind_image_texture(ctx, fine_x, 0, 0, Image_Access::Read_Write);
    dispatch_tiles(ctx, program, fine);
    barrier();
}

void do_multigrid(Context *ctx) {
    const Simulation_Context &sim = ctx->sim_ctx;
    const Gpu_Section section("Multigrid");
    const i32 levels = multigrid_level_count(sim.num_voxels);
    const f32 smooth_omega = sim.smooth_omega;
    const Program_Type smooth = smooth_omega >= 1.0f ? P::Iterate_Corner_Collision_SOR : P::Iterate_Corner_Collision;
    const Program_Type solve = sim.solve_omega >= 1.0f ? P::Iterate_Corner_Collision_SOR : P::Iterate_Corner_Collision;
    const i64 cycles = sim.prevent_velocity_leakage ? 0 : sim.multigrid_iterations;
    const i64 final_sor = sim.prevent_velocity_leakage ? 3 * sim.sor_iterations : sim.sor_iterations;
    // Smoothing iterations on the way down and up: one on level 0, two on the coarser levels.
    const auto smoothing = [](i64 level) -> i64 { return level == 0 ? 1 : 2; };

    for (i64 c = 0; c < cycles; ++c) {
        const Gpu_Section cycle(core::format("Cycle %d", c));
        {
            const Gpu_Section descent("Descent");
            for (i64 l = 0; l < levels; ++l) {
                const Gpu_Section step(core::format("Level %d -> %d", l, l + 1));
                iterate_level(ctx, smooth, l, smoothing(l), smooth_omega);
                residual_level(ctx, l);
                restrict_level(ctx, l);
            }
        }
        {
            const Gpu_Section solve_section("Solve");
            iterate_level(ctx, solve, levels, sim.solve_iterations, sim.solve_omega);
        }
        {
            const Gpu_Section ascent("Ascent");
            for (i64 l = levels; l >= 1; --l) {
                const Gpu_Section step(core::format("Level %d -> %d", l, l - 1));
                prolongate_level(ctx, l);
                iterate_level(ctx, smooth, l - 1, smoothing(l - 1), smooth_omega);
            }
        }
    }
    if (final_sor > 0) iterate_level(ctx, P::Iterate_Corner_Collision_SOR, 0, final_sor, sim.sor_omega);
    if (sim.correction_iterations > 0)
        iterate_level(ctx, P::Iterate_Vertex_Collision, 0, sim.correction_iterations, 0.5f);
}

void do_multigrid_recipe(Context *ctx, std::span<const Multigrid_Node> nodes) {
    const Gpu_Section section("Multigrid");
    // The "Level %d" sections opened on the way down, closed on the way up.
    std::vector<std::string> open_levels;
    bool first = true;
    i64 previous = 0;
    for (const Multigrid_Node &node : nodes) {
        if (!first) {
            if (node.level > previous && previous >= 0 && previous <= 3) {
                residual_level(ctx, previous);
                restrict_level(ctx, previous);
                open_levels.push_back(core::format("Level %d", previous + 1));
                begin_gpu_section(open_levels.back());
            } else if (node.level < previous && previous >= 1 && previous <= max_level) {
                if (!open_levels.empty()) {
                    end_gpu_section(open_levels.back());
                    open_levels.pop_back();
                }
                prolongate_level(ctx, previous);
            }
        }
        if (is_level(node.level))
            iterate_level(ctx, node_program(node), node.level, node.iterations, f32(node.weight));
        previous = node.level;
        first = false;
    }
    while (!open_levels.empty()) {
        end_gpu_section(open_levels.back());
        open_levels.pop_back();
    }
}

void do_gradient(Context *ctx) {
    const Gpu_Section section("Gradient");
    const Program_Type program = P::Gradient;
    const Texture_Size size = size_of(*ctx, N::Velocity);
    // While the collider preparation that still holds marked no 8³ block, every cell takes the
    // gradient: the variant that reads no mask.
    std::optional<Program_Variant_Scope> blocks_free;
    if (!ctx->plain_passes && ctx->collider_preparation_valid && ctx->collider_blocks_free)
        blocks_free.emplace(ctx, program, "#define GRADIENT_BLOCKS_FREE 1\n");
    use_program(ctx, program);
    set_size_ivec3(ctx, program, size);
    bind_image_texture(ctx, N::Velocity, 0, 0, Image_Access::Read_Write);
    bind_image_texture(ctx, N::Pressure, 1, 0, Image_Access::Read_Only);
    bind_image_texture(ctx, N::Collision0, 2, 0, Image_Access::Read_Only);
    bind_image_texture(ctx, N::Workgroup_Mask_8, 3, 0, Image_Access::Read_Only);
    dispatch_quad_columns(ctx, program, size);
    barrier();
}

void do_projection(Context *ctx) {
    const Simulation_Context &sim = ctx->sim_ctx;
    const Gpu_Section projection("Projection");
    const f32 strength = sim.hourglass_filter_strength;
    {
        const Gpu_Section intro("Projection Intro");
        do_prepare_collision(ctx);
        do_hourglass_filter(ctx, hourglass_strength_before(strength));
    }
    {
        const Gpu_Section iterations("Projection Iterations");
        const i64 count = projection_iteration_count(sim);
        const bool recipe = !sim.projection_recipe.empty();
        for (i64 p = 0; p < count; ++p) {
            const Gpu_Section one(core::format("Projection %d", p));
            do_divergence(ctx, true, p > 0 || !sim.reuse_pressure_solution);
            if (recipe)
                do_multigrid_recipe(ctx, sim.projection_recipe[usize(p)]);
            else
                do_multigrid(ctx);
            do_gradient(ctx);
            // The step's pressures are summed in `Pressure_Accumulate`; the first projection's
            // pressure moves there by exchanging the textures, and the last exchange brings the
            // sum back into `Pressure` (with one projection the two exchanges cancel).
            if (p == 0)
                exchange_pressure_textures(ctx);
            else
                do_correct(ctx);
            if (p == count - 1) exchange_pressure_textures(ctx);
            call_yield(ctx);
        }
    }
    {
        const Gpu_Section outro("Projection Outro");
        do_hourglass_filter(ctx, hourglass_strength_after(strength));
        if (sim.debug_data.in_debugger) {
            do_divergence(ctx, false, false);
            call_yield(ctx);
        }
    }
}

}  // namespace fumoraxy_simulator
