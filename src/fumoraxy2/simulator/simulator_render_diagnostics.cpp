/*
 * Runs the compute passes that measure or preview the simulation: the vector grid's arrows with
 * their longest one, histograms, debug statistics, noise previews and the masks for VDB export.
 * The passes follow one pattern: bind textures and buffers, set uniforms by name, dispatch, then
 * issue the memory barrier that the next reader of the result needs. The vector grid keeps state
 * between calls, because `size_vector_grid_buffer` records the element count from which
 * `do_fill_vector_grid` later takes its dispatch and search sizes. The other passes work on the
 * textures and buffers they are given.
 */
#include "fumoraxy2/simulator/simulator_render_diagnostics.h"

#include "core/format.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulation_context.h"
#include "fumoraxy2/simulator/simulator_run_parts.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"

#include <algorithm>
#include <initializer_list>

namespace fumoraxy_simulator {

// Counts the arrows of the whole grid, or in 2D of the one slice across `axis`. Below the cap, a
// grid of 8 x 4 x 2 has 64 arrows, and its slice across axis 1 has 8 * 2 = 16. A negative size
// counts as zero and so makes a product it enters zero.
i64 vector_grid_arrow_count(const std::array<i32, 3> &size, bool two_d, i64 axis) {
    const std::array<i64, 3> n = {std::max<i64>(size[0], 0), std::max<i64>(size[1], 0), std::max<i64>(size[2], 0)};
    // Each factor is clamped before the next multiplies it, so that no product passes 2^62.
    const auto product = [](std::initializer_list<i64> factors) {
        i64 p = 1;
        for (i64 f : factors) p = std::min(p * std::min(f, vector_grid_max_arrows), vector_grid_max_arrows);
        return p;
    };
    if (!two_d) return product({n[0], n[1], n[2]});
    // An axis out of range takes the nearest one: 7 is read as 2 and gives n[0] * n[1].
    axis = std::clamp<i64>(axis, 0, 2);
    return axis == 0 ? product({n[1], n[2]}) : axis == 1 ? product({n[0], n[2]}) : product({n[0], n[1]});
}

i64 vector_grid_arrow_count(const Simulation_Context &sim) {
    return vector_grid_arrow_count(sim.vector_grid_size, sim.vector_grid_mode != 0, sim.vector_grid_axis);
}

namespace {

// Gives the buffer 32 bytes per arrow, which is two elements of 16 bytes: one for the arrow and
// one of scratch space for the search in `do_max_vector_grid`. The old contents are lost. The
// clear is needed because storage made from a null pointer starts with undefined contents.
void make_vector_grid_buffer(Simulation_Context *sim, i64 arrows, u32 usage) {
    gl::api.NamedBufferData(sim->ssbo_vector_grid, GLsizeiptr(arrows * 32), nullptr, usage);
    const GLuint zero = 0;
    gl::api.ClearNamedBufferData(sim->ssbo_vector_grid, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
}

}  // namespace

// Returns false when the storage is refused, and the buffer then keeps its previous size. While no
// buffer exists, only the size is recorded and nothing is allocated.
bool size_vector_grid_buffer(Context *ctx, i64 arrows, u32 usage) {
    Simulation_Context *sim = &ctx->sim_ctx;
    if (sim->ssbo_vector_grid) {
        // A refused count is remembered, so that asking for it again neither repeats the refusal
        // nor recreates the buffer. A different count is tried afresh, and a success clears the
        // memory.
        if (arrows == sim->refused_vector_grid_arrows) return false;
        const std::string subject = core::format("the arrow buffer of %v arrows", arrows);
        if (!storage_fits(ctx, arrows * 32, subject)) {
            sim->refused_vector_grid_arrows = arrows;
            return false;
        }
        make_vector_grid_buffer(sim, arrows, usage);
        // The driver can still fail a request that passed `storage_fits`, so the result is checked
        // after the allocation as well.
        if (!storage_made(ctx, subject)) {
            // The buffer lost its storage with the request: it is made again at its size.
            make_vector_grid_buffer(sim, sim->ssbo_vector_grid_size / 2, usage);
            sim->refused_vector_grid_arrows = arrows;
            return false;
        }
    }
    // Set only on success. Both refusals leave the old value, which is why half of it gives the
    // arrow count to restore above.
    sim->ssbo_vector_grid_size = 2 * arrows;
    sim->refused_vector_grid_arrows = 0;
    return true;
}

void do_fill_vector_grid(Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    // When the grid is off, `vector_grid_max_index` keeps the value of the last fill.
    if (!sim.vector_grid_do) return;
    const Gpu_Section section("Sim: Fill Vector Grid");
    const Program_Type program = Program_Type::Fill_Vector_Grid;
    using N = Texture_Name;
    const auto chain = [ctx](N name) -> const Texture_Swap_Chain & { return ctx->textures[usize(name)]; };

    // 1. Textures.
    bind_texture_chain(ctx, chain(N::Vector_Field), 0, 0);
    // Fills units 1 to 4 with the velocities and 5 to 8 with the masks. The names are reached by
    // adding k to the first one, so the four enumerators of each family must stay consecutive and
    // in order.
    for (u32 k = 0; k < 4; ++k) {
        bind_texture_chain(ctx, chain(N(u32(N::Animation_SDF_Velocity0) + k)), 1 + k, 0);
        bind_texture_chain(ctx, chain(N(u32(N::Animation_Mask0) + k)), 5 + k, 0);
    }
    bind_texture_chain(ctx, chain(N::Velocity), 9, 0);
    bind_texture_chain(ctx, chain(N::Advection), 10, 0);
    // 2, 3. The simulation block and the buffers.
    set_uniforms_advect_simulation(ctx, program, sim.advection_uniforms);
    if (!sim.uniforms_forces.empty())
        upload_storage_list(sim.ssbo_forces, sim.uniforms_forces, forces_capacity, "Forces");
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, sim.ssbo_vector_grid);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, sim.ssbo_distance_fields);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, sim.ssbo_forces);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, sim.ssbo_vorticles);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, sim.ssbo_particles);
    // 4. Uniforms.
    set_uniform_float(ctx, program, "time_in_seconds", f32(sim.simulation_time));
    set_uniform_float(ctx, program, "density", vector_grid_density_uniform(sim.vector_grid_density, sim.vector_grid_mode));
    set_uniform_float(ctx, program, "voxel_size", sim.voxel_size);
    set_uniform_int(ctx, program, "mode", i32(sim.vector_grid_mode));
    set_uniform_int(ctx, program, "simulation_mode", i32(sim.simulation_mode));
    set_uniform_float(ctx, program, "offset", sim.vector_grid_offset);
    set_uniform_int(ctx, program, "axis", i32(sim.vector_grid_axis));
    set_uniform_int(ctx, program, "force_type", i32(sim.vector_grid_type));
    set_uniform_int(ctx, program, "node_id", i32(sim.vector_grid_id));
    // Keeps the count within the vorticle pool, so that the shader is never told of more vorticles
    // than the pool holds.
    set_uniform_int(ctx, program, "vorticles_count", std::clamp<i32>(sim.vorticles_count, 0, i32(sim.vorticles_pool_size)));
    set_uniform_float(ctx, program, "vorticles_ramp", sim.vorticles_ramp);
    const Texture_Size volume = chain(N::Advection).size;
    set_uniform_ivec3(ctx, program, "volume_size", i32(volume.w), i32(volume.h), i32(volume.d));
    set_uniform_ivec3(ctx, program, "grid_size", sim.vector_grid_size[0], sim.vector_grid_size[1],
                      sim.vector_grid_size[2]);
    // 5. The arrows, then the longest one; the search stays within the buffer's two halves.
    dispatch_compute(ctx, program, u32(std::max<i64>(sim.ssbo_vector_grid_size, 0)), 1, 1);
    gl::api.MemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    // The grid settings can ask for more arrows than the buffer was sized for, for instance after
    // a refused resize. With 64 arrows asked for and a buffer of 32 elements, the search covers
    // 16.
    const i64 arrows = std::min(vector_grid_arrow_count(sim), sim.ssbo_vector_grid_size / 2);
    sim.vector_grid_max_index = do_max_vector_grid(ctx, sim.ssbo_vector_grid, arrows);
}

// Halves the candidates pass by pass until one is left, and returns the index of the element that
// holds the result, not the length itself. The buffer needs 2 * count elements. With 5 arrows, the
// passes write 3 elements at 5, 2 at 8 and 1 at 5 again, so the result is 5. Without arrows
// nothing runs and 0 is returned.
i64 do_max_vector_grid(Context *ctx, u32 buffer, i64 count) {
    if (count < 1) return 0;
    const Program_Type program = Program_Type::Max_Vector_Grid;
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
    // The passes ping-pong between two scratch ranges after the arrows: [count, count + m1)
    // and [count + m1, count + m1 + m2), with m1 = ceil(count / 2) and m2 = ceil(m1 / 2). Laid
    // end to end the passes would need up to count + 1 scratch elements for odd counts (5
    // arrows: 3 + 2 + 1), one more than the buffer has.
    const i64 m1 = (count + 1) / 2;
    const i64 ranges[2] = {count, count + m1};
    i64 read_offset = 0;
    i64 n = count;
    u32 pass = 0;
    // A single arrow still takes one pass, so the result always holds a length, not a vector.
    while (pass == 0 || n > 1) {
        const i64 m = (n + 1) / 2;
        // Alternating the ranges keeps a pass from overwriting what it reads. Later passes write
        // fewer elements than the first use of the same range, so they always fit.
        const i64 write_offset = ranges[pass % 2];
        set_uniform_int(ctx, program, "read_offset", i32(read_offset));
        set_uniform_int(ctx, program, "write_offset", i32(write_offset));
        set_uniform_int(ctx, program, "count", i32(n));
        set_uniform_bool(ctx, program, "first", pass == 0);
        dispatch_compute(ctx, program, u32(m), 1, 1);
        // The next pass reads what this one wrote, so the barrier has to stand inside the loop.
        gl::api.MemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        read_offset = write_offset;
        n = m;
        pass++;
    }
    // Makes the result visible to buffer reads and copies issued through the GL API, which the
    // storage barrier does not cover.
    gl::api.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    return read_offset;
}

// Clears the buffer first, so the bins count this volume alone and do not add up over calls. The
// closing barrier serves both a shader that reads the bins, such as the one in
// `do_histogram_draw`, and a read through the GL API.
void do_histograms(Context *ctx, const Texture_Swap_Chain &volume, u32 buffer, std::array<f32, 4> bin_size) {
    const Gpu_Section section("Sim: Histograms");
    const Program_Type program = Program_Type::Histograms;
    const u32 zero = 0;
    gl::api.BindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    gl::api.ClearBufferData(GL_SHADER_STORAGE_BUFFER, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
    bind_texture_chain(ctx, volume, 0, 0);
    set_uniform_ivec3(ctx, program, "size", i32(volume.size.w), i32(volume.size.h), i32(volume.size.d));
    set_uniform_vec4(ctx, program, "bin_size", bin_size[0], bin_size[1], bin_size[2], bin_size[3]);
    dispatch_compute(ctx, program, u32(volume.size.w), u32(volume.size.h), u32(volume.size.d));
    gl::api.MemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
}

// The dispatch follows the size of `voxels` alone; the sizes of `velocity` and `collision` are not
// consulted.
void do_debug_stats(Context *ctx, const Texture_Swap_Chain &voxels, const Texture_Swap_Chain &velocity,
                    const Texture_Swap_Chain &collision, u32 buffer) {
    const Gpu_Section section("Sim: Debug Stats");
    const Program_Type program = Program_Type::Debug_Stats;
    const u32 zero = 0;
    gl::api.BindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    gl::api.ClearBufferData(GL_SHADER_STORAGE_BUFFER, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
    bind_texture_chain(ctx, voxels, 0, 0);
    bind_texture_chain(ctx, velocity, 1, 0);
    bind_texture_chain(ctx, collision, 2, 0);
    // Each group of 8³ invocations covers a block of 16³ voxels.
    const auto blocks = [](i64 n) { return u32(std::max<i64>(1, (n + 15) / 16)); };
    use_program(ctx, program);
    // The counts here are work groups, not voxels, so the pass bypasses `dispatch_compute` and has
    // to select the program and ask `may_run_pass` itself.
    if (may_run_pass(ctx)) gl::api.DispatchCompute(blocks(voxels.size.w), blocks(voxels.size.h), blocks(voxels.size.d));
    gl::api.MemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
}

void do_histogram_draw(Context *ctx, u32 buffer, const Texture_Swap_Chain &output, u32 channel,
                       std::array<f32, 2> pixel_to_hist, std::array<f32, 2> bounds, bool log_y) {
    const Gpu_Section section("Sim: Histogram Draw");
    const Program_Type program = Program_Type::Histogram_Draw;
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
    bind_image_texture_chain(ctx, output, 0, 0, Image_Access::Write_Only);
    // The bins lie channel after channel, so channel 2 starts at twice
    // `histogram_bins_per_channel`. A channel above 3 is read as 3.
    set_uniform_int(ctx, program, "bin_offset", i32(std::min<u32>(channel, 3) * histogram_bins_per_channel));
    set_uniform_vec2(ctx, program, "pixel_to_hist", pixel_to_hist[0], pixel_to_hist[1]);
    set_uniform_vec2(ctx, program, "bounds", bounds[0], bounds[1]);
    set_uniform_bool(ctx, program, "log_y", log_y);
    dispatch_compute(ctx, program, u32(output.size.w), u32(output.size.h), 1);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
}

// `curves` may be null except for Noise_Viewer2, the one program that insists on it.
void do_noise_preview(Context *ctx, Program_Type program, const Texture_Swap_Chain &output,
                      const Noise_Preview &preview, const Texture_Swap_Chain *curves) {
    CORE_ASSERT(program == Program_Type::Noise_Viewer || program == Program_Type::Noise_Viewer2 ||
                    program == Program_Type::Noise_Force_Viewer,
                "do_noise_preview runs a noise preview program");
    CORE_ASSERT(program != Program_Type::Noise_Viewer2 || curves != nullptr, "Noise_Viewer2 needs its curves");
    const Gpu_Section section("Sim: Noise Preview");
    if (curves != nullptr) bind_texture_chain(ctx, *curves, 0, 0);
    // Image units and texture units are numbered separately, so the output at 0 does not displace
    // the curves at 0.
    bind_image_texture_chain(ctx, output, 0, 0, Image_Access::Write_Only);
    run_preview_program(ctx, program, i32(output.size.w), i32(output.size.h), preview);
    gl::api.MemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
}

// Binds neither an output image nor curves; the caller must have done so before, as
// `do_noise_preview` does.
void run_preview_program(Context *ctx, Program_Type program, i32 width, i32 height, const Noise_Preview &preview) {
    set_uniform_float(ctx, program, "time_in_seconds", preview.time_in_seconds);
    set_uniform_int(ctx, program, "width", width);
    set_uniform_int(ctx, program, "height", height);
    static constexpr const char *names[10] = {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"};
    for (usize i = 0; i < 10; ++i) set_uniform_float(ctx, program, names[i], preview.p[i]);
    // A negative size would wrap to a huge count as u32 (-1 to 4294967295); clamped, it asks for
    // zero.
    dispatch_compute(ctx, program, u32(std::max(width, 0)), u32(std::max(height, 0)), 1);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

// Runs over the size of `voxels`; the size of `mask` is not checked against it.
void do_vdb_mask(Context *ctx, const Texture_Swap_Chain &voxels, const Texture_Swap_Chain &mask,
                 std::array<f32, 4> threshold) {
    const Gpu_Section section("Sim: VDB Mask");
    const Program_Type program = Program_Type::VDB_Mask;
    bind_texture_chain(ctx, voxels, 0, 0);
    bind_image_texture_chain(ctx, mask, 0, 0, Image_Access::Write_Only);
    set_uniform_ivec3(ctx, program, "size", i32(voxels.size.w), i32(voxels.size.h), i32(voxels.size.d));
    set_uniform_vec4(ctx, program, "threshold", threshold[0], threshold[1], threshold[2], threshold[3]);
    dispatch_compute(ctx, program, u32(voxels.size.w), u32(voxels.size.h), u32(voxels.size.d));
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
}

// Here the output sets the size: one dispatch over `velocity_mask`, whatever the size of
// `block_mask`. An `upscale` of 0 becomes 1, and one of 9 becomes 4.
void do_vdb_mask_velocity(Context *ctx, const Texture_Swap_Chain &block_mask,
                          const Texture_Swap_Chain &velocity_mask, i32 upscale) {
    const Gpu_Section section("Sim: VDB Mask Velocity");
    const Program_Type program = Program_Type::VDB_Mask_Velocity;
    const Texture_Size size = velocity_mask.size;
    bind_texture_chain(ctx, block_mask, 0, 0);
    bind_image_texture_chain(ctx, velocity_mask, 0, 0, Image_Access::Write_Only);
    set_uniform_ivec3(ctx, program, "size", i32(size.w), i32(size.h), i32(size.d));
    set_uniform_int(ctx, program, "upscale", std::clamp(upscale, 1, 4));
    dispatch_compute(ctx, program, u32(size.w), u32(size.h), u32(size.d));
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
}

// One call grows the mask by one cell. To grow it by two, call again with the two masks exchanged;
// the barrier at the end lets the second call sample what the first wrote.
void do_vdb_mask_dilate(Context *ctx, const Texture_Swap_Chain &input, const Texture_Swap_Chain &output) {
    // Written in place, cells set by this pass would be read as set by others, and the mask
    // would grow by more than one cell.
    CORE_ASSERT(input.current_handle != output.current_handle, "do_vdb_mask_dilate needs a second mask to write");
    const Gpu_Section section("Sim: VDB Mask Dilate");
    const Program_Type program = Program_Type::VDB_Mask_Dilate;
    const Texture_Size size = input.size;
    bind_texture_chain(ctx, input, 0, 0);
    bind_image_texture_chain(ctx, output, 0, 0, Image_Access::Write_Only);
    set_uniform_ivec3(ctx, program, "size", i32(size.w), i32(size.h), i32(size.d));
    dispatch_compute(ctx, program, u32(size.w), u32(size.h), u32(size.d));
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
}

}  // namespace fumoraxy_simulator
