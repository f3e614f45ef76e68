#include "fumoraxy2/simulator/simulator_render_diagnostics.h"

#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"

#include <algorithm>

namespace fumoraxy_simulator {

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
        const i64 write_offset = ranges[pass % 2];
        set_uniform_int(ctx, program, "read_offset", i32(read_offset));
        set_uniform_int(ctx, program, "write_offset", i32(write_offset));
        set_uniform_int(ctx, program, "count", i32(n));
        set_uniform_bool(ctx, program, "first", pass == 0);
        dispatch_compute(ctx, program, u32(m), 1, 1);
        gl::api.MemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        read_offset = write_offset;
        n = m;
        pass++;
    }
    gl::api.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    return read_offset;
}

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

void do_histogram_draw(Context *ctx, u32 buffer, const Texture_Swap_Chain &output, u32 channel,
                       std::array<f32, 2> pixel_to_hist, std::array<f32, 2> bounds, bool log_y) {
    const Gpu_Section section("Sim: Histogram Draw");
    const Program_Type program = Program_Type::Histogram_Draw;
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
    bind_image_texture_chain(ctx, output, 0, 0, Image_Access::Write_Only);
    set_uniform_int(ctx, program, "bin_offset", i32(std::min<u32>(channel, 3) * histogram_bins_per_channel));
    set_uniform_vec2(ctx, program, "pixel_to_hist", pixel_to_hist[0], pixel_to_hist[1]);
    set_uniform_vec2(ctx, program, "bounds", bounds[0], bounds[1]);
    set_uniform_bool(ctx, program, "log_y", log_y);
    dispatch_compute(ctx, program, u32(output.size.w), u32(output.size.h), 1);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
}

void do_noise_preview(Context *ctx, Program_Type program, const Texture_Swap_Chain &output,
                      const Noise_Preview &preview, const Texture_Swap_Chain *curves) {
    CORE_ASSERT(program == Program_Type::Noise_Viewer || program == Program_Type::Noise_Viewer2 ||
                    program == Program_Type::Noise_Force_Viewer,
                "do_noise_preview runs a noise preview program");
    CORE_ASSERT(program != Program_Type::Noise_Viewer2 || curves != nullptr, "Noise_Viewer2 needs its curves");
    const Gpu_Section section("Sim: Noise Preview");
    if (curves != nullptr) bind_texture_chain(ctx, *curves, 0, 0);
    bind_image_texture_chain(ctx, output, 0, 0, Image_Access::Write_Only);
    set_uniform_float(ctx, program, "time_in_seconds", preview.time_in_seconds);
    set_uniform_int(ctx, program, "width", i32(output.size.w));
    set_uniform_int(ctx, program, "height", i32(output.size.h));
    static constexpr const char *names[10] = {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"};
    for (usize i = 0; i < 10; ++i) set_uniform_float(ctx, program, names[i], preview.p[i]);
    dispatch_compute(ctx, program, u32(output.size.w), u32(output.size.h), 1);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
}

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
