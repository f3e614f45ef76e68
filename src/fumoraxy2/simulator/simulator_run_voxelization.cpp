#include "fumoraxy2/simulator/simulator_run_voxelization.h"

#include "core/format.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulation_model.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "fumoraxy2/simulator/utility_passes.h"
#include "gl/gl.h"

#include <xxhash.h>

#include <optional>

namespace fumoraxy_simulator {

namespace {

using N = Texture_Name;
using P = Program_Type;

Texture_Swap_Chain &chain_of(Context *ctx, Texture_Name name) { return ctx->textures[usize(name)]; }

Texture_Size half(Texture_Size s) { return {s.w / 2, s.h / 2, s.d / 2}; }

void dispatch_over(Context *ctx, Program_Type program, Texture_Size size) {
    dispatch_compute(ctx, program, size.w, size.h, size.d);
}

// Later passes sample what was written, and some update it as images again.
void barrier() { gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT); }

// Fills the slot at `offset` of a float chain with one value.
void fill_float(Context *ctx, Texture_Name name, u32 offset, f32 r, f32 g, f32 b, f32 a) {
    set_uniform_vec4(ctx, P::Init, "init_value", r, g, b, a);
    bind_image_texture(ctx, name, 0, offset, Image_Access::Write_Only);
    dispatch_over(ctx, P::Init, chain_of(ctx, name).size);
}

// Fills the slot at `offset` of an unsigned chain with zero.
void fill_uint_zero(Context *ctx, Texture_Name name, u32 offset) {
    set_uniform_uvec4(ctx, P::Init_UInt, "init_value", 0, 0, 0, 0);
    bind_image_texture(ctx, name, 0, offset, Image_Access::Write_Only);
    dispatch_over(ctx, P::Init_UInt, chain_of(ctx, name).size);
}

void set_isize(Context *ctx, Program_Type program, const std::array<i64, 3> &n, i64 divisor) {
    const auto inv = [&](i64 v) { return v / divisor > 0 ? 1.0f / f32(v / divisor) : 0.0f; };
    set_uniform_vec3(ctx, program, "isize", inv(n[0]), inv(n[1]), inv(n[2]));
}

void set_size(Context *ctx, Program_Type program, Texture_Size s) {
    set_uniform_ivec3(ctx, program, "size", i32(s.w), i32(s.h), i32(s.d));
}

void voxelize_model(Context *ctx, usize slot, const Model &model, u32 vao) {
    Simulation_Context &sim = ctx->sim_ctx;
    const std::array<i64, 3> n = sim.num_voxels;
    const N sdf = N(usize(N::Animation_SDF_Velocity0) + slot);
    const N mask = N(usize(N::Animation_Mask0) + slot);
    const f32 to_voxel_scale = sim.voxel_size != 0 ? 1.0f / sim.voxel_size : 0.0f;
    const std::array<f32, 3> &offset = sim.zero_position_in_units;

    // 1, 2. The raster target with three viewports, one per projection axis.
    const i32 target_w = i32(n[1] + 2 * n[0]);
    const i32 target_h = i32(std::max(n[1], n[2]));
    texture_change_size(ctx, N::Voxelization_Multi_Viewport, target_w, target_h, 0);
    framebuffer_bind_texture(ctx->voxelization_multiview_framebuffer,
                             u32(chain_of(ctx, N::Voxelization_Multi_Viewport).current_handle));
    const GLfloat viewports[12] = {
        f32(2 * n[0]), 0, f32(n[1]), f32(n[2]),  // along x: (y, z)
        f32(n[0]),     0, f32(n[0]), f32(n[2]),  // along y: (x, z)
        0,             0, f32(n[0]), f32(n[1]),  // along z: (x, y)
    };
    gl::api.ViewportArrayv(0, 3, viewports);
    gl::api.ClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    gl::api.Disable(GL_DEPTH_TEST);
    gl::api.Disable(GL_CULL_FACE);
    const P raster = P::Voxelization_Multi_Viewport;
    set_uniform_vec3(ctx, raster, "to_voxel_offset", offset[0], offset[1], offset[2]);
    set_uniform_ivec3(ctx, raster, "num_voxels", i32(n[0]), i32(n[1]), i32(n[2]));
    set_uniform_float(ctx, raster, "to_voxel_scale", to_voxel_scale);

    // 3. Nothing to draw: the volumes keep their content.
    if (model.vertices_transformed < 3) return;

    // 4. The previous run's tiles of this slot, or everything after a change of grid size.
    {
        const Gpu_Section clear("Clear JFA");
        const Texture_Size size = chain_of(ctx, sdf).size;
        if (sim.voxelization_sizes[slot] == std::array<u32, 3>{size.w, size.h, size.d}) {
            const Gpu_Section masked("Clear JFA+Velocity/Distance");
            bind_texture(ctx, N::JFA_16x16x16_Clear_Mask_Previous, 0, u32(slot));
            bind_image_texture(ctx, sdf, 0, 0, Image_Access::Write_Only);
            bind_image_texture(ctx, mask, 1, 0, Image_Access::Write_Only);
            bind_image_texture(ctx, N::JFA, 2, 0, Image_Access::Write_Only);
            dispatch_over(ctx, P::JFA_Clear_Masked, half(chain_of(ctx, N::JFA).size));
        } else {
            fill_float(ctx, sdf, 0, 0, 0, 0, 17);
            barrier();
            fill_float(ctx, mask, 0, 0, 0, 0, 0);
            barrier();
            // After a resize the codes are undefined too; the flooding needs them empty.
            fill_uint_zero(ctx, N::JFA, 0);
            barrier();
            sim.voxelization_sizes[slot] = {size.w, size.h, size.d};
        }
    }

    // 5. The seeds of the last model processed.
    {
        const Gpu_Section clear("Clear Voxelization");
        for (N name : {N::Voxelization_Mask_R, N::Voxelization_Mask_G, N::Voxelization_Mask_B, N::Voxelization_Mask_A,
                       N::Voxelization_Dist_Tri})
            do_init_masked8(ctx, name, {0, 0, 0, 0});
        barrier();
    }

    // 6. The tile masks, in full.
    {
        const Gpu_Section clear("Clear Voxelization 2");
        fill_float(ctx, N::Auxiliary_8x8x8_Mask, 0, 0, 0, 0, 0);
        fill_uint_zero(ctx, N::Voxelization_16x16x16_Clear_Mask, 0);
        fill_uint_zero(ctx, N::JFA_16x16x16_Clear_Mask_Previous, u32(slot));
        barrier();
    }

    // 7. The raster: seeds, nearest triangles and mask weights.
    {
        const Gpu_Section voxelize("Voxelize");
        gl::api.Clear(GL_COLOR_BUFFER_BIT);
        set_uniform_uint(ctx, raster, "triangle_offset", u32(model.transformed_vertices_offset / 3));
        bind_image_texture(ctx, N::JFA, 0, 0, Image_Access::Write_Only);
        bind_image_texture(ctx, N::Voxelization_Mask_R, 1, 0, Image_Access::Read_Write);
        bind_image_texture(ctx, N::Voxelization_Mask_G, 2, 0, Image_Access::Read_Write);
        bind_image_texture(ctx, N::Voxelization_Mask_B, 3, 0, Image_Access::Read_Write);
        bind_image_texture(ctx, N::Voxelization_Mask_A, 4, 0, Image_Access::Read_Write);
        bind_image_texture(ctx, N::Voxelization_Dist_Tri, 5, 0, Image_Access::Read_Write);
        bind_image_texture(ctx, N::Auxiliary_8x8x8_Mask, 6, 0, Image_Access::Write_Only);
        gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, sim.ssbo_transformed_vertices);
        use_program(ctx, raster);
        gl::api.BindVertexArray(vao);
        if (may_run_pass(ctx)) gl::api.DrawArraysInstanced(GL_TRIANGLES, 0, 3, GLsizei(model.vertices_transformed / 3));
        gl::api.BindVertexArray(0);
        gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    }

    // 8, 9. Seed tiles: per 16^3 tile its occupied sub-blocks, and per tile its occupied
    // neighbourhood at both tile sizes.
    {
        const Gpu_Section reduce("Reduce Tile Mask 8 -> 16");
        bind_texture(ctx, N::Auxiliary_8x8x8_Mask, 0, 0);
        bind_image_texture(ctx, N::Voxelization_16x16x16_Clear_Mask, 0, 0, Image_Access::Write_Only);
        dispatch_over(ctx, P::Reduce_Tile_Mask, chain_of(ctx, N::Voxelization_16x16x16_Clear_Mask).size);
        barrier();
    }
    {
        const Gpu_Section neighbors("Mask Neighbors To U32 8");
        const P program = P::Mask_Neighbors_To_U32;
        set_size(ctx, program, chain_of(ctx, N::Auxiliary_8x8x8_Mask).size);
        set_uniform_bool(ctx, program, "integer_input", false);
        bind_texture(ctx, N::Auxiliary_8x8x8_Mask, 0, 0);
        bind_image_texture(ctx, N::Voxelization_8x8x8_Masked_Neighboring_Masks, 0, 0, Image_Access::Write_Only);
        dispatch_over(ctx, program, chain_of(ctx, N::Auxiliary_8x8x8_Mask).size);
        barrier();
    }
    {
        const Gpu_Section neighbors("Mask Neighbors To U32 16");
        const P program = P::Mask_Neighbors_To_U32;
        const Texture_Size size = chain_of(ctx, N::Voxelization_16x16x16_Masked_Neighboring_Masks).size;
        set_size(ctx, program, size);
        set_uniform_bool(ctx, program, "integer_input", true);
        bind_texture(ctx, N::Voxelization_16x16x16_Clear_Mask, 1, 0);
        bind_image_texture(ctx, N::Voxelization_16x16x16_Masked_Neighboring_Masks, 0, 0, Image_Access::Write_Only);
        dispatch_over(ctx, program, size);
        barrier();
    }

    // 10. The tile occupancy starts again for the flooded result.
    {
        const Gpu_Section clear("Clear Voxelization Tile Mask 8x8x8");
        fill_float(ctx, N::Auxiliary_8x8x8_Mask, 0, 0, 0, 0, 0);
        barrier();
    }

    // 11. Jump flooding.
    const Texture_Size grid{u32(n[0]), u32(n[1]), u32(n[2])};
    for (i32 step : {8, 4, 2, 1}) {
        const Gpu_Section flood(core::format("JFA %d", step));
        const P program = step == 8 ? P::JFA_8 : step == 4 ? P::JFA_4 : step == 2 ? P::JFA_2 : P::JFA_1_And_Apply;
        set_size(ctx, program, grid);
        set_uniform_int(ctx, program, "step_size", step);
        bind_texture(ctx, N::JFA, 0, 0);
        bind_texture(ctx, step == 8 ? N::Voxelization_8x8x8_Masked_Neighboring_Masks
                                    : N::Voxelization_16x16x16_Masked_Neighboring_Masks,
                     1, 0);
        if (step == 8) {
            bind_image_texture(ctx, N::JFA, 0, 1, Image_Access::Write_Only);
            dispatch_over(ctx, program, grid);
        } else if (step == 4) {
            bind_image_texture(ctx, N::JFA, 0, 1, Image_Access::Write_Only);
            dispatch_over(ctx, program, {grid.w / 2, grid.h / 2, grid.d});
        } else if (step == 2) {
            bind_image_texture(ctx, N::JFA, 0, 1, Image_Access::Write_Only);
            dispatch_over(ctx, program, half(grid));
        } else {
            set_uniform_vec3(ctx, program, "to_voxel_offset", offset[0], offset[1], offset[2]);
            set_uniform_float(ctx, program, "to_voxel_scale", to_voxel_scale);
            set_uniform_float(ctx, program, "thickness_collision", model.thickness_collision * to_voxel_scale);
            gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, sim.ssbo_transformed_vertices);
            bind_texture(ctx, N::Voxelization_Mask_R, 2, 0);
            bind_texture(ctx, N::Voxelization_Mask_G, 3, 0);
            bind_texture(ctx, N::Voxelization_Mask_B, 4, 0);
            bind_texture(ctx, N::Voxelization_Mask_A, 5, 0);
            bind_texture(ctx, N::Voxelization_Dist_Tri, 6, 0);
            bind_image_texture(ctx, sdf, 0, 0, Image_Access::Write_Only);
            bind_image_texture(ctx, mask, 1, 0, Image_Access::Write_Only);
            bind_image_texture(ctx, N::Mip0_Adv, 2, 0, Image_Access::Write_Only);
            bind_image_texture(ctx, N::Auxiliary_8x8x8_Mask, 3, 0, Image_Access::Write_Only);
            dispatch_over(ctx, program, half(grid));
        }
        barrier();
        rotate_texture_chain(&chain_of(ctx, N::JFA));
    }

    // 12. What this run wrote, for the next run's clear, and its dilation for the mask expansion.
    {
        const Gpu_Section reduces("Reduces");
        {
            const Gpu_Section reduce("Reduce JFA Mask");
            bind_texture(ctx, N::Auxiliary_8x8x8_Mask, 0, 0);
            bind_image_texture(ctx, N::JFA_16x16x16_Clear_Mask_Previous, 0, u32(slot), Image_Access::Write_Only);
            dispatch_over(ctx, P::Reduce_Tile_Mask_2, chain_of(ctx, N::JFA_16x16x16_Clear_Mask_Previous).size);
            barrier();
        }
        {
            // The next model floods from its own seeds only: both code slots go back to empty
            // wherever this model's flooding reached.
            const Gpu_Section clear("Clear JFA Codes");
            const P program = P::Init_UInt_Masked8;
            set_uniform_uvec4(ctx, program, "init_value", 0, 0, 0, 0);
            bind_texture(ctx, N::JFA_16x16x16_Clear_Mask_Previous, 0, u32(slot));
            for (u32 k = 0; k < 2; ++k) {
                bind_image_texture(ctx, N::JFA, 0, k, Image_Access::Write_Only);
                dispatch_over(ctx, program, half(chain_of(ctx, N::JFA).size));
            }
            barrier();
        }
        const Gpu_Section reduce2("Reduce 2");
        const Gpu_Section dilate("Dilate JFA Mask 3x3x3");
        set_isize(ctx, P::Dilate_Mask_3x3x3, n, 8);
        bind_texture(ctx, N::Auxiliary_8x8x8_Mask, 0, 0);
        bind_image_texture(ctx, N::Auxiliary_8x8x8_Mask, 0, 1, Image_Access::Write_Only);
        dispatch_over(ctx, P::Dilate_Mask_3x3x3, chain_of(ctx, N::Auxiliary_8x8x8_Mask).size);
        barrier();
    }

    // 13. The masks dilated by two voxels into the scratch volume, which then takes the slot's
    // place.
    {
        const Gpu_Section expand("Mask Expand");
        const P program = P::Voxelization_Mask_Expand;
        set_isize(ctx, program, n, 8);
        set_size(ctx, program, grid);
        bind_texture(ctx, mask, 0, 0);
        bind_texture(ctx, N::Auxiliary_8x8x8_Mask, 1, 1);
        bind_image_texture(ctx, N::Animation_Mask, 0, 0, Image_Access::Write_Only);
        dispatch_over(ctx, program, half(chain_of(ctx, N::Animation_Mask).size));
        barrier();
        swap_texture_chain_handles(&chain_of(ctx, mask), &chain_of(ctx, N::Animation_Mask), 0);
        // The bound handles no longer name the chains they were bound for.
        invalidate_gl_state_cache(ctx);
    }

    // 14.
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void voxelize_all_models(Context *ctx);

// A running hash of plain values.
struct Input_Hash {
    u64 value = 0;
    template <class T>
    void add(const T &v) {
        static_assert(std::is_trivially_copyable_v<T>);
        value = XXH3_64bits_withSeed(&v, sizeof v, value);
    }
};

// Everything a voxelization reads besides the vertex data, which `model_uploads` stands for:
// the grid, every texture it reads or writes (by handle and size), and per model what the
// transform pass makes its triangles from. Nothing when a model moves by itself (a skeleton,
// a vertex cache or keyframes): then it runs on every step.
std::optional<u64> voxelization_inputs(const Context &ctx) {
    const Simulation_Context &sim = ctx.sim_ctx;
    Input_Hash h;
    h.add(sim.num_voxels);
    h.add(sim.voxel_size);
    h.add(sim.zero_position_in_units);
    h.add(sim.ssbo_transformed_vertices);
    h.add(sim.ssbo_model);
    h.add(sim.model_uploads);
    // The triangles of a model that has not stepped yet take the current matrix as the previous.
    h.add(sim.simulation_time != 0);
    const auto texture = [&](Texture_Name name) {
        const Texture_Swap_Chain &chain = ctx.textures[usize(name)];
        h.add(chain.current_handle);
        h.add(chain.current_index);
        h.add(chain.size);
        for (Handle slot : get_texture_chain_storage(chain)) h.add(slot);
    };
    for (N name : {N::Mip0_Adv, N::JFA_8x8x8_Combined_Collision_Mask, N::JFA, N::JFA_16x16x16_Clear_Mask_Previous,
                   N::Auxiliary_8x8x8_Mask, N::Animation_Mask, N::Voxelization_Multi_Viewport,
                   N::Voxelization_Mask_R, N::Voxelization_Mask_G, N::Voxelization_Mask_B, N::Voxelization_Mask_A,
                   N::Voxelization_Dist_Tri, N::Voxelization_16x16x16_Clear_Mask,
                   N::Voxelization_8x8x8_Masked_Neighboring_Masks, N::Voxelization_16x16x16_Masked_Neighboring_Masks})
        texture(name);
    for (usize slot = 0; slot < sim.models.size(); ++slot) {
        texture(N(usize(N::Animation_SDF_Velocity0) + slot));
        texture(N(usize(N::Animation_Mask0) + slot));
        h.add(sim.voxelization_sizes[slot]);
        const Model *model = sim.models[slot];
        const bool present = model && model->uploaded;
        h.add(present);
        if (!present) continue;
        if (!model->bones.empty()) return std::nullopt;
        h.add(model);
        h.add(model->vertices_offset);
        h.add(model->vertices);
        h.add(model->vertices_transformed);
        h.add(model->transformed_vertices_offset);
        h.add(model->thickness_collision);
        h.add(model->curr_mat);
        h.add(model->prev_mat);
        for (const Model_Mask &mask : model->masks) {
            h.add(mask.mode);
            h.add(mask.colors);
            h.add(mask.refs);
            for (const auto &[id, on] : mask.meshes) {
                h.add(id);
                h.add(on);
            }
            h.add(u64(mask.meshes.size()));
        }
        for (const Mesh &mesh : model->meshes) {
            if (mesh.vertex_anim || mesh.keyframe_anim_index >= 0) return std::nullopt;
            h.add(mesh.id);
            h.add(mesh.skinned);
            h.add(mesh.curr_offset);
            h.add(mesh.prev_offset);
            h.add(mesh.length);
            h.add(mesh.transformed_vertices_offset);
            h.add(mesh.curr_mat);
            h.add(mesh.prev_mat);
        }
    }
    return h.value;
}

}  // namespace

void do_voxelize_models(Context *ctx) {
    // The volumes and masks of the last run stand while nothing it read has changed.
    const std::optional<u64> inputs = voxelization_inputs(*ctx);
    if (!ctx->plain_passes && inputs && ctx->voxelization_valid && *inputs == ctx->voxelization_inputs) return;
    ctx->voxelization_runs += 1;
    voxelize_all_models(ctx);
    // The run swapped and rotated chains: what the next step compares with is the state it left.
    const std::optional<u64> after = voxelization_inputs(*ctx);
    ctx->voxelization_valid = after.has_value();
    if (after) ctx->voxelization_inputs = *after;
}

namespace {

void voxelize_all_models(Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    const Gpu_Section section("Mesh Voxelization");
    // The transform pass wrote the triangles as storage.
    gl::api.MemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);

    // 1. The shared masks start empty.
    {
        const Gpu_Section clear("Initial Voxelization Masks");
        fill_float(ctx, N::Mip0_Adv, 0, 0, 0, 0, 0);
        fill_float(ctx, N::JFA_8x8x8_Combined_Collision_Mask, 0, 0, 0, 0, 0);
        barrier();
    }

    // 2. Each model.
    u32 vao = 0;
    gl::api.CreateVertexArrays(1, &vao);
    for (usize slot = 0; slot < sim.models.size(); ++slot) {
        const Model *model = sim.models[slot];
        if (!model || !model->uploaded) continue;
        const Gpu_Section voxelize("Voxelize");
        voxelize_model(ctx, slot, *model, vao);
    }
    gl::api.DeleteVertexArrays(1, &vao);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);

    // 3. The 8^3 tiles near any collision cell.
    {
        const Gpu_Section reduce("Collision Mask Reduce");
        const Gpu_Section dilate("Dilate 3x3x3 Reduce 2x2x2 4x4x4 8x8x8");
        const P program = P::Dilate_3x3x3_Reduce_4x4x4;
        set_isize(ctx, program, sim.num_voxels, 4);
        bind_texture(ctx, N::Mip0_Adv, 0, 0);
        bind_image_texture(ctx, N::JFA_8x8x8_Combined_Collision_Mask, 0, 0, Image_Access::Write_Only);
        dispatch_over(ctx, program, half(chain_of(ctx, N::Mip0_Adv).size));
        barrier();
    }
}

}  // namespace

}  // namespace fumoraxy_simulator
