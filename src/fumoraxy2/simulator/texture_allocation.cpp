/*
 * Creates the simulator's textures at their start-up sizes and later brings them to the sizes that
 * the grid, the render size and the particle settings call for. `init_textures` fills
 * `ctx->textures` and makes the two storage buffers, so it has to run before the resize functions,
 * which compare against the sizes recorded there. Each resize function gets its target size from a
 * rule and hands it to `texture_change_size`, which does nothing for a chain already at that size.
 * The particle functions also weigh the new storage against what is already held before they
 * replace anything.
 */
#include "fumoraxy2/simulator/texture_allocation.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/texture_table.h"
#include "gl/gl.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace fumoraxy_simulator {

namespace {

constexpr Texture_Size feature_off_size{8, 8, 8};

// A storage buffer of `bytes` bytes, cleared to zero; `*buffer` is made first when it is 0.
void allocate_cleared_buffer(u32 *buffer, i64 bytes) {
    // BufferData below replaces the whole store, so calling this on an existing buffer resizes it
    // under the same name and drops its contents.
    if (*buffer == 0) gl::api.GenBuffers(1, buffer);
    gl::api.BindBuffer(GL_SHADER_STORAGE_BUFFER, *buffer);
    gl::api.BufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(bytes), nullptr, GL_STATIC_DRAW);
    const GLuint zero = 0;
    // BufferData with a null pointer leaves the contents undefined; this repeats one 32-bit zero
    // over the whole store.
    gl::api.ClearBufferData(GL_SHADER_STORAGE_BUFFER, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    gl::api.BindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

// Returns true only when the size differed and storage was made anew. `loc` is handed down so that
// the debug line of the resize can name the outer caller instead of this helper.
bool resize_to(Context *ctx, Texture_Name name, Texture_Size size,
               core::Source_Location loc = core::Source_Location::current()) {
    return texture_change_size(ctx, name, i32(size.w), i32(size.h), i32(size.d), loc);
}

// Resizes a grid-following chain to the size its rule gives.
bool follow_rule(Context *ctx, Texture_Name name, const Volume_Size_Inputs &inputs,
                 core::Source_Location loc = core::Source_Location::current()) {
    // The size is filled in by the rule, which returns false for a name that does not follow the
    // grid; listing such a name in `resize_volume_textures` trips the assert.
    Texture_Size size;
    const bool follows = volume_texture_size(name, inputs, &size);
    CORE_ASSERT(follows, "resize_volume_textures names a chain whose size does not follow the grid");
    return resize_to(ctx, name, size, loc);
}

}  // namespace

// Deletes nothing that `ctx->textures` held before, so it is for a context whose table owns no
// textures yet.
void init_textures(Context *ctx) {
    std::array<Texture_Swap_Chain, texture_name_count> table{};
    // This entry gets a fixed handle instead of a texture made here.
    table[usize(Texture_Name::External)].name = Texture_Name::External;
    table[usize(Texture_Name::External)].current_handle = external_texture_handle;
    for (const Texture_Table_Row &row : texture_table) {
        // Such a row gets no texture here, and its table entry keeps what it had before the loop.
        if (row.slots == Swap_Chain_Size::None) continue;
        table[usize(row.name)] = make_texture_chain(
            row.name, row.internal, i32(row.start_up_size.w), i32(row.start_up_size.h),
            i32(row.start_up_size.d), row.linear, row.addressing, is_array_target(row.target),
            u32(row.slots));
    }
    ctx->textures = table;
    ctx->voxelization_multiview_framebuffer = framebuffer_create();
    // Has to follow the assignment above, because the check reads `ctx->textures` and not the
    // local table.
    check_and_fix_textures(ctx);

    allocate_cleared_buffer(&ctx->sim_ctx.ssbo_soit_volume, 64);
    // Four elements of four floats: the buffer holds what its size field says.
    ctx->sim_ctx.ssbo_vector_grid_size = 4;
    allocate_cleared_buffer(&ctx->sim_ctx.ssbo_vector_grid, ctx->sim_ctx.ssbo_vector_grid_size * 16);

    i64 bytes = 0;
    for (const Texture_Swap_Chain &chain : ctx->textures) bytes += chain.data_size;
    core::log_debug("size = %v", f64(bytes) / (1024.0 * 1024.0));
    // New storage has undefined contents, so the current slot is zeroed before anything samples
    // it.
    clear_texture_chain(ctx->textures[usize(Texture_Name::Render_Sky_Palette)], 0);
}

usize check_and_fix_textures(Context *ctx) {
    std::string message;
    usize missing = 0;
    // Walks the enumerators from `Shadow` to `External`, both included, so the order of
    // `Texture_Name` decides which entries are checked.
    for (usize i = usize(Texture_Name::Shadow); i <= usize(Texture_Name::External); ++i) {
        if (ctx->textures[i].current_handle != 0) continue;
        if (missing == 0) message = "There are uninitialized textures:";
        core::format_to(message, "\n    %v", Texture_Name(i));
        ++missing;
    }
    if (missing != 0) {
        message += "\n\nMake sure they are all properly initialized.";
        std::printf("%s\n", message.c_str());
        std::fflush(stdout);
    }
    return missing;
}

bool resize_volume_textures(Context *ctx, std::array<bool, 4> model_uploaded) {
    using N = Texture_Name;
    // Taken once, so that all chains below are sized from the same settings.
    const Volume_Size_Inputs in = volume_size_inputs(ctx->sim_ctx, model_uploaded);
    // What earlier calls left, so that it cannot hide a refusal of the storage made here.
    (void)gl::take_out_of_memory();
    bool resized = false;

    // Advection stands for the grid as a whole: whether its size changed decides if the collision
    // texture is filled again below.
    const bool grid_changed = follow_rule(ctx, N::Advection, in);
    resized |= grid_changed;
    // `|=` on bools evaluates its right side every time. A short-circuiting `||` would stop
    // resizing the remaining chains after the first one that changed.
    for (N name : {N::Collision0, N::Collision1, N::Collision2, N::Collision3, N::Collision4,
                   N::Workgroup_Mask_8, N::Workgroup_Mask_16, N::Velocity, N::Pressure, N::Divergence,
                   N::Extra_Divergence, N::X1, N::B1, N::X2, N::B2, N::X3, N::B3, N::X4, N::B4,
                   N::Velocity_Coarse, N::Mip0, N::Mip0_Adv, N::Mip0_Ext, N::Mip1, N::Mip2, N::Mip3,
                   N::Mip2_Shadow, N::Shadow, N::SDF_Activity, N::Pressure_Accumulate})
        resized |= follow_rule(ctx, name, in);

    // Has to come after the loop, which gives `Collision0` its new storage. ClearTexImage reads a
    // single texel from the pointer, and 16 bytes are enough for the widest format, four 32-bit
    // components.
    if (grid_changed) {
        // The whole domain counts as open until the colliders are prepared again.
        static constexpr std::array<u8, 16> all_ones = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const Texture_Swap_Chain &collision = ctx->textures[usize(N::Collision0)];
        gl::api.ClearTexImage(GLuint(collision.current_handle), 0, gl_texture_format(collision.format),
                              gl_texture_type(collision.type), all_ones.data());
    }

    for (N name : {N::Mip_Adv_Upscale, N::Advection_Upscaled, N::Velocity_Sync, N::Advection_Sync,
                   N::Velocity_Blend, N::Advection_Blend, N::Velocity_Cache, N::Advection_Cache})
        resized |= follow_rule(ctx, name, in);

    for (usize k = 0; k < 4; ++k) {
        // Adding k to the first enumerator requires the four numbered names to be consecutive in
        // `Texture_Name`; the masks on the next line rely on the same.
        resized |= follow_rule(ctx, N(usize(N::Animation_SDF_Velocity0) + k), in);
        resized |= follow_rule(ctx, N(usize(N::Animation_Mask0) + k), in);
    }
    for (N name : {N::Animation_Mask, N::JFA, N::Voxelization_Mask_R, N::Voxelization_Mask_G,
                   N::Voxelization_Mask_B, N::Voxelization_Mask_A, N::Voxelization_Dist_Tri,
                   N::Auxiliary_8x8x8_Mask, N::Voxelization_16x16x16_Clear_Mask,
                   N::Voxelization_8x8x8_Masked_Neighboring_Masks,
                   N::Voxelization_16x16x16_Masked_Neighboring_Masks,
                   N::JFA_8x8x8_Combined_Collision_Mask, N::JFA_16x16x16_Clear_Mask_Previous})
        resized |= follow_rule(ctx, name, in);
    // The driver is asked only if some chain was resized; with no change the result is true.
    return !(resized && gl::take_out_of_memory());
}

void resize_bloom_textures(Context *ctx) {
    const std::array<i64, 2> r = ctx->sim_ctx.render_size;
    // Level 0 stands for all six: when its size fits the render size, the other levels are taken
    // to fit as well.
    if (!bloom_textures_need_resize(ctx->textures[usize(Texture_Name::Render_Bloom0)].size, r[0], r[1])) return;
    for (usize k = 0; k < 6; ++k) {
        const Texture_Name name = Texture_Name(usize(Texture_Name::Render_Bloom0) + k);
        Texture_Size size;
        const bool render_sized = render_texture_size(name, r[0], r[1], &size);
        CORE_ASSERT(render_sized, "bloom levels follow the render size");
        resize_to(ctx, name, size);
    }
}

namespace {

// The particle layer at a size the image sets: held to what the machine can still give before
// it is made (it keeps its size when refused), and the driver asked after.
void size_SOIT(Context *ctx, Particle_Render_Extent extent) {
    const Texture_Size size = particle_render_texture_size(extent);
    // The size query needs an existing buffer, which `init_textures` provides.
    GLint64 held = 0;
    gl::api.GetNamedBufferParameteri64v(ctx->sim_ctx.ssbo_soit_volume, GL_BUFFER_SIZE, &held);
    i64 bytes = particle_volume_buffer_bytes(extent);
    for (Texture_Name name : {Texture_Name::Render_Particles, Texture_Name::Render_Particles_Occl}) {
        const Texture_Table_Row &row = texture_table_row(name);
        bytes += texture_data_size(size, u32(row.slots), internal_format_info(row.internal).texel_bytes);
        held += ctx->textures[usize(name)].data_size;
    }
    const std::string what = core::format("the particle layer of %v x %v pixels", size.w, size.h);
    // Only the growth is asked for, since the resize replaces what is held: a new total of 90 MB
    // with 30 MB held asks for 60 MB. On refusal both chains and the buffer stay as they are.
    if (!storage_fits(ctx, bytes - i64(held), what)) return;
    resize_to(ctx, Texture_Name::Render_Particles, size);
    resize_to(ctx, Texture_Name::Render_Particles_Occl, size);
    allocate_cleared_buffer(&ctx->sim_ctx.ssbo_soit_volume, particle_volume_buffer_bytes(extent));
    (void)storage_made(ctx, what);
}

}  // namespace

void resize_SOIT_textures(Context *ctx, i64 w, i64 h) {
    const Particles_Data &particles = ctx->sim_ctx.particles_data;
    const Particle_Render_Extent extent =
        particle_render_extent(particles.has_particles, particles.main_rendering_mode,
                               u64(ctx->gpu_particles_ctx.compact_particle_count), w, h);
    const Texture_Size current = ctx->textures[usize(Texture_Name::Render_Particles)].size;
    // Exact comparison, so the layer shrinks as well as grows; the size of `Render_Particles`
    // stands for the other chain and the buffer too.
    if (i64(current.w) == extent.w && i64(current.h) == extent.h) return;
    size_SOIT(ctx, extent);
}

void fit_SOIT_textures(Context *ctx, i64 w, i64 h) {
    const Texture_Size current = ctx->textures[usize(Texture_Name::Render_Particles)].size;
    GLint64 bytes = 0;
    gl::api.GetNamedBufferParameteri64v(ctx->sim_ctx.ssbo_soit_volume, GL_BUFFER_SIZE, &bytes);
    // Each axis takes the larger value, so neither shrinks: a 1920 x 1080 layer asked for 2048 x
    // 512 becomes 2048 x 1080.
    const Particle_Render_Extent extent{std::max(i64(current.w), w), std::max(i64(current.h), h)};
    // The buffer is checked on its own, because textures that are large enough do not prove that
    // it is.
    if (i64(current.w) >= w && i64(current.h) >= h && i64(bytes) >= particle_volume_buffer_bytes(extent)) return;
    size_SOIT(ctx, extent);
}

}  // namespace fumoraxy_simulator
