/*
 * Runs small compute programs over named 3D texture chains, and over one 2D chain for the border
 * passes. A call sets its uniforms, binds its inputs as textures and its outputs as write-only
 * images, then dispatches over a size taken from a chain or given by the caller. State lies in the
 * context, whose chains are looked up by name and whose program and bindings a call changes. The
 * barrier comes after the dispatch because it orders the image writes before later texture
 * fetches.
 */
#include "fumoraxy2/simulator/utility_passes.h"

#include "core/format.h"

#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"

namespace fumoraxy_simulator {

namespace {

// The name's numeric value is the index into `textures`, so the enum's order and the array's must
// agree. The result is a reference into the context, not a copy.
const Texture_Swap_Chain &chain_of(Context *ctx, Texture_Name name) { return ctx->textures[usize(name)]; }

void dispatch_over(Context *ctx, Program_Type program, Texture_Size size) {
    dispatch_compute(ctx, program, size.w, size.h, size.d);
}

}  // namespace

// The slot offset goes to the image binding alone; the size comes from the chain, since its slots
// share one size.
void do_set_value(Context *ctx, Texture_Name name, u32 offset, f32 value) {
    const Gpu_Section section(core::format("Sim: Set Value Texture %v", name));
    set_uniform_vec4(ctx, Program_Type::Init, "init_value", value, value, value, value);
    bind_image_texture(ctx, name, 0, offset, Image_Access::Write_Only);
    dispatch_over(ctx, Program_Type::Init, chain_of(ctx, name).size);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

void do_swap(Context *ctx, Texture_Name a, Texture_Name b) {
    const Gpu_Section section(core::format("Sim: Swap Texture %v Slot %d <==> Texture %v Slot %d", a, 0, b, 0));
    // The size is read from `b` alone and used for both, which is why the two chains must be equal
    // in size.
    const Texture_Size size = chain_of(ctx, b).size;
    set_uniform_ivec3(ctx, Program_Type::Swap, "size", i32(size.w), i32(size.h), i32(size.d));
    bind_texture(ctx, a, 0, 0);
    bind_texture(ctx, b, 1, 0);
    bind_image_texture(ctx, a, 0, 0, Image_Access::Write_Only);
    bind_image_texture(ctx, b, 1, 0, Image_Access::Write_Only);
    dispatch_over(ctx, Program_Type::Swap, size);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

void do_blend(Context *ctx, Texture_Name a, Texture_Name b, Texture_Name out, f32 weight) {
    const Gpu_Section section("Sim: Blend");
    set_uniform_float(ctx, Program_Type::Blend, "blend", weight);
    bind_texture(ctx, a, 0, 0);
    bind_texture(ctx, b, 1, 0);
    bind_image_texture(ctx, out, 0, 0, Image_Access::Write_Only);
    // The output's size sets the extent, so the inputs are not consulted for it.
    dispatch_over(ctx, Program_Type::Blend, chain_of(ctx, out).size);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

void do_expand_borders(Context *ctx, const Texture_Swap_Chain &chain, Program_Type program, u32 k,
                       f32 outer_radius, f32 inner_radius, std::array<i32, 2> size) {
    CORE_ASSERT(k <= 1, "do_expand_borders runs with k = 0 or 1");
    // Each program reads its own radius: the expansion the outer one, the smoothing the inner.
    if (program == Program_Type::Expand_Borders2) set_uniform_float(ctx, program, "innerBlurRadius", inner_radius);
    else set_uniform_float(ctx, program, "outerBlurRadius", outer_radius);
    // k = 0 reads slot +1 and writes slot +2; k = 1 reads slot +2 and writes slot +1. A second
    // pass with k = 1 thus takes up the result of the first and leaves its own in the slot where
    // the first began.
    bind_texture_chain(ctx, chain, 0, k + 1);
    bind_image_texture_chain(ctx, chain, 0, 2 - k, Image_Access::Write_Only);
    dispatch_compute(ctx, program, u32(size[0]), u32(size[1]), 1);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

void do_init_masked8(Context *ctx, Texture_Name name, std::array<u32, 4> value) {
    set_uniform_uvec4(ctx, Program_Type::Init_UInt_Masked8, "init_value", value[0], value[1], value[2], value[3]);
    bind_texture(ctx, Texture_Name::Voxelization_16x16x16_Clear_Mask, 0, 0);
    bind_image_texture(ctx, name, 0, 0, Image_Access::Write_Only);
    const Texture_Size size = chain_of(ctx, name).size;
    // The extent is halved per axis: a 64 x 64 x 32 chain is dispatched as 32 x 32 x 16.
    dispatch_over(ctx, Program_Type::Init_UInt_Masked8, {size.w / 2, size.h / 2, size.d / 2});
}

}  // namespace fumoraxy_simulator
