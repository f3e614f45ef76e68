#include "fumoraxy2/simulator/simulator_run_colliders.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulation_model.h"
#include "fumoraxy2/simulator/simulator_run_parts.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"

#include <algorithm>
#include <optional>
#include <cstdio>
#include <string_view>
#include <vector>

namespace fumoraxy_simulator {

namespace {

using N = Texture_Name;
using P = Program_Type;

const Texture_Swap_Chain &chain_of(const Context &ctx, Texture_Name name) { return ctx.textures[usize(name)]; }

bool is_empty(Texture_Size size) { return size.w == 0 || size.h == 0 || size.d == 0; }

// The collider shapes at binding 0 and the shape particles at binding 2.
void upload_collider_buffers(Context *ctx) {
    const Simulation_Context &sim = ctx->sim_ctx;
    upload_storage_list(sim.ssbo_distance_fields_collider, sim.uniforms_distance_ops_colliders,
                        collider_distance_ops_capacity, "Collider shapes");
    upload_storage_list(sim.ssbo_particles, sim.uniforms_particles, shape_particles_capacity, "Shape particles");
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, sim.ssbo_distance_fields_collider);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, sim.ssbo_particles);
}

// The uniforms and buffers that both mask programs take.
void set_mask_pass_inputs(Context *ctx, Program_Type program) {
    const Simulation_Context &sim = ctx->sim_ctx;
    set_uniforms_colliders(ctx, program, sim.collision_uniforms);
    upload_collider_buffers(ctx);
    set_uniform_float(ctx, program, "time_in_seconds", f32(sim.simulation_time));
    const Texture_Size grid = chain_of(*ctx, N::Velocity).size;
    set_uniform_ivec3(ctx, program, "size", i32(grid.w), i32(grid.h), i32(grid.d));
}

// Step 1.
void clear_workgroup_masks(Context *ctx) {
    const Gpu_Section section("Clear Workgroup Collision Mask");
    for (N name : {N::Workgroup_Mask_8, N::Workgroup_Mask_16}) {
        const Texture_Swap_Chain &chain = chain_of(*ctx, name);
        // A grid below 16 voxels has no 16³ block.
        if (chain.current_handle == 0 || is_empty(chain.size)) continue;
        clear_texture_chain(chain, 0);
    }
}

// Step 2: one invocation per 8³ block.
void mask_collider_workgroups(Context *ctx) {
    const Simulation_Context &sim = ctx->sim_ctx;
    const Gpu_Section section(core::format("Mask Collider Workgroups Depth %d", sim.uniforms_distance_ops_colliders_max_depth));
    const Program_Type program = P::Workgroup_Collision_Mask;
    set_mask_pass_inputs(ctx, program);
    set_uniform_uint(ctx, program, "bbox_collision_mask", bbox_collision_mask(sim));
    bind_texture(ctx, N::JFA_8x8x8_Combined_Collision_Mask, 0, 0);
    bind_image_texture(ctx, N::Workgroup_Mask_8, 0, 0, Image_Access::Write_Only);
    bind_image_texture(ctx, N::Workgroup_Mask_16, 1, 0, Image_Access::Read_Write);
    const Texture_Size blocks = chain_of(*ctx, N::Workgroup_Mask_8).size;
    dispatch_compute(ctx, program, blocks.w, blocks.h, blocks.d);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

// Step 3: one work group per 8³ block of cells.
void prepare_collision(Context *ctx) {
    const Simulation_Context &sim = ctx->sim_ctx;
    const Gpu_Section section(core::format("Prepare Collision Depth %d", sim.uniforms_distance_ops_colliders_max_depth));
    const Program_Type program = P::Prepare_Collision;
    set_mask_pass_inputs(ctx, program);
    set_uniform_float(ctx, program, "reciprocal_timestep", sim.timestep);
    for (u32 k = 0; k < 4; ++k) {
        bind_texture(ctx, Texture_Name(usize(N::Animation_SDF_Velocity0) + k), k, 0);
        bind_texture(ctx, Texture_Name(usize(N::Animation_Mask0) + k), 4 + k, 0);
    }
    bind_texture(ctx, N::Workgroup_Mask_8, 8, 0);
    bind_image_texture(ctx, N::Velocity, 0, 0, Image_Access::Write_Only);
    bind_image_texture(ctx, N::Collision0, 1, 0, Image_Access::Write_Only);
    const Texture_Size cells = chain_of(*ctx, N::Collision0).size;
    dispatch_compute(ctx, program, cells.w, cells.h, cells.d);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

struct Face_Pass {
    u32 bit;
    i32 dir;        // the axis across the face
    bool far_side;  // the layer at size − 1, else at 0
    u32 keep;       // the corners off the wall
};

// In the bit order of `bbox_collision_mask`.
constexpr Face_Pass face_passes[] = {
    {bbox_face_floor, 2, false, 0xf0},   {bbox_face_ceiling, 2, true, 0x0f},
    {bbox_face_minus_x, 0, false, 0xaa}, {bbox_face_plus_x, 0, true, 0x55},
    {bbox_face_minus_y, 1, false, 0xcc}, {bbox_face_plus_y, 1, true, 0x33},
};

void dispatch_face(Context *ctx, Texture_Size size, i32 dir, i32 offset) {
    const Program_Type program = P::Prepare_Collisions_Boundaries;
    set_uniform_int(ctx, program, "u_dir_id", dir);
    set_uniform_int(ctx, program, "u_offset", offset);
    if (dir == 0) {
        dispatch_compute(ctx, program, size.h, size.d, 1);
    } else if (dir == 1) {
        dispatch_compute(ctx, program, size.w, size.d, 1);
    } else {
        dispatch_compute(ctx, program, size.w, size.h, 1);
    }
}

i32 face_offset(Texture_Size size, i32 dir, bool far_side) {
    if (!far_side) return 0;
    const u32 extent = dir == 0 ? size.w : (dir == 1 ? size.h : size.d);
    return i32(extent) - 1;
}

// Step 4 on one level.
void prepare_level_boundaries(Context *ctx, u32 level, u32 closed) {
    const Gpu_Section section(core::format("Prepare Collision Boundaries %d", level));
    const Program_Type program = P::Prepare_Collisions_Boundaries;
    const Texture_Name mask = Texture_Name(usize(N::Collision0) + level);
    const Texture_Size size = chain_of(*ctx, mask).size;
    if (is_empty(size)) return;
    bind_texture(ctx, mask, 0, 0);
    bind_image_texture(ctx, mask, 0, 0, Image_Access::Write_Only);
    bind_image_texture(ctx, N::Velocity, 1, 0, Image_Access::Write_Only);

    // Coarse levels record nothing but the walls: their face layers start open again, so a face
    // opened since the last step takes effect.
    if (level > 0) {
        set_uniform_bool(ctx, program, "u_is_top_level", false);
        set_uniform_bool(ctx, program, "u_should_set", true);
        set_uniform_uint(ctx, program, "u_face_mask", 255);
        for (i32 dir = 0; dir < 3; ++dir) {
            dispatch_face(ctx, size, dir, 0);
            dispatch_face(ctx, size, dir, face_offset(size, dir, true));
        }
        gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    }

    for (const Face_Pass &face : face_passes) {
        if ((closed & face.bit) == 0) continue;
        set_uniform_bool(ctx, program, "u_is_top_level", level == 0);
        set_uniform_bool(ctx, program, "u_should_set", false);
        set_uniform_uint(ctx, program, "u_face_mask", face.keep);
        dispatch_face(ctx, size, face.dir, face_offset(size, face.dir, face.far_side));
        gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    }
}

}  // namespace

u32 bbox_collision_mask(const Simulation_Context &sim) {
    u32 mask = 0;
    if (sim.blocking_floor) mask |= bbox_face_floor;
    if (sim.blocking_ceiling) mask |= bbox_face_ceiling;
    if (sim.blocking_minus_x) mask |= bbox_face_minus_x;
    if (sim.blocking_plus_x) mask |= bbox_face_plus_x;
    if (sim.blocking_minus_y) mask |= bbox_face_minus_y;
    if (sim.blocking_plus_y) mask |= bbox_face_plus_y;
    return mask;
}

void set_uniforms_colliders(Context *ctx, Program_Type program, const Uniforms_Colliders &block) {
    // The GLSL block holds eight colliders; a larger count would read past the record.
    const i32 count = std::clamp(block.colliderCount, 0, max_colliders);
    char name[64];
    for (i32 i = 0; i < count; ++i) {
        const Uniforms_Advect_Collider &c = block.collider[usize(i)];
        const auto field = [&](const char *field_name) {
            std::snprintf(name, sizeof name, "collider[%d].%s", i, field_name);
            return std::string_view(name);
        };
        set_uniform_int(ctx, program, field("start_shapes"), c.start_shapes);
        set_uniform_int(ctx, program, field("num_shapes"), c.num_shapes);
        set_uniform_vec3(ctx, program, field("collider_albedo"), c.collider_albedo[0], c.collider_albedo[1],
                         c.collider_albedo[2]);
        set_uniform_vec3(ctx, program, field("collider_emissive"), c.collider_emissive[0], c.collider_emissive[1],
                         c.collider_emissive[2]);
        set_uniform_float(ctx, program, field("velocity_transfer_volume"), c.velocity_transfer_volume);
        set_uniform_float(ctx, program, field("velocity_transfer_particle"), c.velocity_transfer_particle);
        set_uniform_float(ctx, program, field("collider_active"), c.collider_active);
        set_uniform_uint(ctx, program, field("flags"), c.flags);
    }
    set_uniform_int(ctx, program, "colliderCount", count);
}

namespace {

// What steps 1 to 3 of the preparation read, or nothing when they must run on every step.
std::optional<Collider_Preparation_Inputs> collider_preparation_inputs(const Context &ctx) {
    const Simulation_Context &sim = ctx.sim_ctx;
    // A volume collider writes its velocity into the cells it covers on every step, and a mesh
    // collider's mask follows its animation: with either the masks are prepared every step.
    const i32 count = std::clamp(sim.collision_uniforms.colliderCount, 0, max_colliders);
    for (i32 i = 0; i < count; ++i)
        if ((sim.collision_uniforms.collider[usize(i)].flags & advect_collider_flag_volume_collider) != 0) return std::nullopt;
    for (bool uploaded : models_uploaded(sim))
        if (uploaded) return std::nullopt;
    // The masks by texture and size; the grids by size only (their slots rotate every step).
    const auto size = [&](Texture_Name name) {
        const Texture_Size s = chain_of(ctx, name).size;
        return (u64(s.w) << 42) | (u64(s.h) << 21) | u64(s.d);
    };
    const auto handle = [&](Texture_Name name) { return u64(chain_of(ctx, name).current_handle); };
    return Collider_Preparation_Inputs{handle(N::Collision0),       handle(N::Workgroup_Mask_8),
                                       handle(N::Workgroup_Mask_16), handle(N::JFA_8x8x8_Combined_Collision_Mask),
                                       size(N::Collision0),         size(N::Workgroup_Mask_8),
                                       size(N::Workgroup_Mask_16),   size(N::JFA_8x8x8_Combined_Collision_Mask),
                                       size(N::Advection),          size(N::Velocity),
                                       u64(bbox_collision_mask(sim))};
}

// True when every texel of the block mask `name` is 0, read back.
bool mask_all_zero(const Context &ctx, Texture_Name name) {
    const Texture_Swap_Chain &mask = chain_of(ctx, name);
    if (mask.current_handle == 0 || is_empty(mask.size)) return true;
    std::vector<u32> texels(usize(mask.size.w) * mask.size.h * mask.size.d);
    gl::api.MemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
    gl::api.GetTextureImage(GLuint(mask.current_handle), 0, GL_RED_INTEGER, GL_UNSIGNED_INT,
                            GLsizei(texels.size() * sizeof(u32)), texels.data());
    return std::all_of(texels.begin(), texels.end(), [](u32 t) { return t == 0; });
}

// True when `Workgroup_Mask_8` marks no block and covers every cell of `Collision0`.
bool no_block_marked(const Context &ctx) {
    const Texture_Size mask = chain_of(ctx, N::Workgroup_Mask_8).size;
    const Texture_Size cells = chain_of(ctx, N::Collision0).size;
    if (is_empty(mask) || u64(mask.w) * 8 < cells.w || u64(mask.h) * 8 < cells.h || u64(mask.d) * 8 < cells.d)
        return false;
    return mask_all_zero(ctx, N::Workgroup_Mask_8);
}

}  // namespace

void do_prepare_collision(Context *ctx) {
    // Without colliders the block masks and the top-level mask depend only on the closed faces
    // and the textures: while those stay as they were, the last preparation still holds and
    // steps 1 to 3 are skipped, and step 4 runs on the top level only (it keeps what it finds
    // and zeroes the walls' velocity again).
    const std::optional<Collider_Preparation_Inputs> inputs = collider_preparation_inputs(*ctx);
    const bool prepared = !ctx->plain_passes && inputs && ctx->collider_preparation_valid &&
                          *inputs == ctx->collider_preparation_inputs;
    if (!prepared) {
        // 1, 2. The blocks near colliders and walls.
        clear_workgroup_masks(ctx);
        mask_collider_workgroups(ctx);
        // 3. The cells of those blocks.
        prepare_collision(ctx);
    }
    ctx->collider_preparation_valid = inputs.has_value();
    if (inputs) ctx->collider_preparation_inputs = *inputs;
    // A preparation that later steps keep: whether it marked any block, read back once (the
    // block mask holds one texel per 8³ cells).
    if (!prepared) {
        ctx->collider_blocks_free = inputs && no_block_marked(*ctx);
        ctx->collider_tiles_free = inputs && mask_all_zero(*ctx, N::Workgroup_Mask_16);
    }
    // 4. The walls on every level.
    const Gpu_Section section("Prepare Collision Boundaries");
    const u32 closed = bbox_collision_mask(ctx->sim_ctx);
    // The coarse levels hold nothing but the walls, which a skipped preparation left as they were.
    for (u32 level = 0; level < 5; ++level)
        if (!prepared || level == 0) prepare_level_boundaries(ctx, level, closed);
}

}  // namespace fumoraxy_simulator
