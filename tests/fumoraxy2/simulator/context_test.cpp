/*
 * Runs the simulator on a live GL context and compares what GL itself reports about textures,
 * buffers, samplers, framebuffers and programs with the simulator's own tables and fields. The
 * lifecycle test builds and releases a context by hand, because it has to look at the state both
 * before and after the release. The later tests work on the fixture's ctx and cover the program
 * binding cache, the profiler sections and the reporting of framebuffer errors. The profiler test
 * swaps global hooks and writes to namespace-scope records, so it has to put the hooks back before
 * it finishes.
 */
#include "simulator_gl_fixture.h"

#include "fumoraxy2/simulator/program_table.h"
#include "fumoraxy2/simulator/texture_table.h"

#include "core/log.h"

#include <algorithm>
#include <memory>

namespace sim_test {
namespace {

using fs::Texture_Name;

// GL returns the length without the terminator, so the string is built from that count. A label of
// more than 255 characters would come back cut to fit the array.
std::string object_label(GLuint texture) {
    char label[256] = {};
    GLsizei length = 0;
    gl::api.GetObjectLabel(GL_TEXTURE, texture, sizeof label, &length, label);
    return std::string(label, core::usize(length));
}

// What GL reports for one made chain, against its row of the table.
void expect_chain_matches_row(const fs::Texture_Swap_Chain &chain, const fs::Texture_Table_Row &row) {
    EXPECT_EQ(chain.name, row.name);
    EXPECT_EQ(chain.target, row.target);
    EXPECT_EQ(chain.internal, row.internal);
    EXPECT_EQ(chain.size, row.start_up_size);
    EXPECT_EQ(chain.current_index, 0);
    const std::span<const fs::Handle> slots = fs::get_texture_chain_storage(chain);
    // Everything below indexes slots, so a wrong count has to stop here. ASSERT returns from this
    // helper only, and the calling test goes on to the next row.
    ASSERT_EQ(slots.size(), core::usize(row.slots));
    EXPECT_EQ(chain.current_handle, slots[0]);
    EXPECT_EQ(chain.data_size, fs::texture_data_size(row.start_up_size, core::u32(row.slots),
                                                     fs::internal_format_info(row.internal).texel_bytes));
    // A size of 0 in the table marks a dimension the texture doesn't have, while GL reports 1 for
    // it. A row of 16 x 16 x 0 is therefore compared as {16, 16, 1}.
    const auto at_least_1 = [](core::u32 v) { return GLint(v == 0 ? 1 : v); };
    for (core::usize i = 0; i < slots.size(); ++i) {
        const GLuint t = GLuint(slots[i]);
        SCOPED_TRACE(core::format("slot %d", i));
        ASSERT_TRUE(gl::api.IsTexture(t));
        EXPECT_EQ(texture_parameter(t, GL_TEXTURE_TARGET), GLint(fs::gl_texture_target(row.target)));
        EXPECT_EQ(texture_internal_format(t), GLint(fs::gl_internal_format(row.internal)));
        const std::array<GLint, 3> e = texture_extent(t);
        EXPECT_EQ(e, (std::array<GLint, 3>{at_least_1(row.start_up_size.w), at_least_1(row.start_up_size.h),
                                           at_least_1(row.start_up_size.d)}));
        const GLint filter = row.linear ? GL_LINEAR : GL_NEAREST;
        EXPECT_EQ(texture_parameter(t, GL_TEXTURE_MIN_FILTER), filter);
        EXPECT_EQ(texture_parameter(t, GL_TEXTURE_MAG_FILTER), filter);
        const GLint wrap = GLint(fs::gl_wrap_mode(row.addressing));
        EXPECT_EQ(texture_parameter(t, GL_TEXTURE_WRAP_S), wrap);
        // GL wraps only the coordinates a target samples with: a 1D texture has S alone, and the
        // second coordinate of a 1D array picks a layer. T is compared for the remaining targets
        // and R for 3D alone.
        if (row.target != fs::Texture_Target::Texture_1D && row.target != fs::Texture_Target::Texture_1D_Array) {
            EXPECT_EQ(texture_parameter(t, GL_TEXTURE_WRAP_T), wrap);
        }
        if (row.target == fs::Texture_Target::Texture_3D) {
            EXPECT_EQ(texture_parameter(t, GL_TEXTURE_WRAP_R), wrap);
        }
        // The slot index is part of the label, so the textures of one chain can be told apart: the
        // first slot ends in 0, the second in 1.
        EXPECT_EQ(object_label(t), core::format("FMS Texture: \"%v\" %d", row.name, i));
    }
}

// A context made and released in the test itself, so that what init and fini do is checked.
class ContextLifecycleTest : public fumo_test::Gl_Test {};

TEST_F(ContextLifecycleTest, InitMakesEverythingAndFiniReleasesIt) {
    // The unique_ptr owns the memory for the whole test, and fini_context releases only what the
    // context holds. That is why the fields can still be read after it.
    auto ctx = std::make_unique<fs::Context>();
    fs::Splash_Progress splash;
    fs::init_context(ctx.get(), &splash);

    // Start-up progress ends at 1.
    EXPECT_EQ(splash.progress.load(), 1.0);
    EXPECT_TRUE(splash.present.load());
    ctx->yield();  // a procedure that does nothing until the shell installs its own

    // Every chain of the table at its start-up size, format, sampling and slot count.
    std::vector<GLuint> textures;
    // The GL names are copied out during this walk because fini_context resets handles, and the
    // copies are what the IsTexture checks at the end use.
    for (const fs::Texture_Table_Row &row : fs::texture_table) {
        const fs::Texture_Swap_Chain &chain = ctx->textures[core::usize(row.name)];
        SCOPED_TRACE(std::string(fs::texture_name_text(row.name)));
        if (row.name == Texture_Name::Invalid) {
            EXPECT_EQ(chain.current_handle, 0u);
            continue;
        }
        // This row holds a fixed marker instead of a texture made by init, so it is neither
        // compared with GL nor added to the list of textures that must be gone later. Its handle
        // still has to be 0 after the release.
        if (row.name == Texture_Name::External) {
            EXPECT_EQ(chain.current_handle, fs::external_texture_handle);
            continue;
        }
        expect_chain_matches_row(chain, row);
        for (fs::Handle h : fs::get_texture_chain_storage(chain)) textures.push_back(GLuint(h));
    }
    const std::vector<float> sky = read_rgba(GLuint(ctx->textures[core::usize(Texture_Name::Render_Sky_Palette)].current_handle));
    // The size check, 1024 floats for 16 x 16 RGBA texels, gives the next line its meaning, since
    // all_of is true for an empty range.
    EXPECT_EQ(sky.size(), 16u * 16u * 4u);
    EXPECT_TRUE(std::all_of(sky.begin(), sky.end(), [](float v) { return v == 0.0f; }));

    // Buffers at their start-up sizes; the unused emission pool is not made.
    const fs::Simulation_Context &sim = ctx->sim_ctx;
    const fs::GPU_Particles_Context &particles = ctx->gpu_particles_ctx;
    // Expected sizes are in bytes. An entry of 0 still needs a real buffer object, just one
    // without storage, because the loop below asks IsBuffer before it looks at the size.
    const std::pair<GLuint, GLint64> buffers[] = {
        {sim.ssbo_debug, 1048576},
        {sim.ssbo_particles, 65536},
        {sim.ssbo_particles_feedback, 49152},
        {sim.ssbo_distance_fields, 32768},
        {sim.ssbo_distance_fields_collider, 32768},
        {sim.ssbo_distance_fields_particles, 32768},
        {sim.ssbo_distance_fields_masks, 32768},
        {sim.ssbo_bounds_reduction, 112},
        {sim.ssbo_forces, 4608},
        {sim.ssbo_voxelization_vertices, 0},
        {sim.ssbo_vorticles, 512 * 48},
        {sim.ssbo_model, 1048576},  // grown by the first models that need more
        {sim.ssbo_transformed_vertices, 0},
        {sim.ssbo_soit_volume, 64},
        {sim.ssbo_vector_grid, 4 * 16},  // as many elements as ssbo_vector_grid_size says
        {particles.ssbo_tmp, 4},
        {particles.ssbo_indices2, 1024},
        {particles.ssbo_indirect, 16},
        {particles.ssbo_emitter, 1408},
        {particles.ssbo_counters_emission, 32},
        {particles.ssbo_counter, 12},
        {particles.ssbo_compact_groups, (fs::particles_compact_max_groups + 1) * 4},
    };
    for (const auto &[buffer, bytes] : buffers) {
        ASSERT_TRUE(gl::api.IsBuffer(buffer));
        EXPECT_EQ(buffer_size(buffer), bytes);
    }
    EXPECT_EQ(particles.ssbo_emission_pool, 0u);
    EXPECT_EQ(particles.ssbo_accumulation, 0u);
    ASSERT_NE(particles.ssbo_counter_ptr, nullptr);
    // The OR of the three counters is 0 only if each of them is 0. They fill the 12 bytes listed
    // for ssbo_counter above.
    EXPECT_EQ(particles.ssbo_counter_ptr[0] | particles.ssbo_counter_ptr[1] | particles.ssbo_counter_ptr[2], 0u);
    EXPECT_EQ(fumo_test::read_buffer_ints(sim.ssbo_forces, 4), (std::vector<GLint>{0, 0, 0, 0}));
    EXPECT_EQ(particles.compact_actual_block_size, 65536);
    // The particle pool waits for its first particle; then it has its start-up size.
    EXPECT_EQ(particles.pool_size, 0);
    for (GLuint buffer : {particles.ssbo, particles.ssbo_limited, particles.ssbo_display, particles.ssbo_indices,
                          particles.ssbo_compact})
        EXPECT_EQ(buffer, 0u);
    EXPECT_EQ(particles.burst_status.size(), 8u);
    EXPECT_EQ(sim.num_voxels, (std::array<core::i64, 3>{128, 128, 128}));
    EXPECT_EQ(sim.sdf_stack_depth, 20);

    // Samplers: none for `None`, one per other mode with its wrap and filter.
    EXPECT_EQ(ctx->sampler_handles[0], 0u);
    // Index 0 is the `None` mode checked just above, so the loop starts at 1.
    for (core::usize i = 1; i < fs::sampler_mode_count; ++i) EXPECT_TRUE(gl::api.IsSampler(GLuint(ctx->sampler_handles[i])));
    GLint wrap = 0, filter = 0;
    gl::api.GetSamplerParameteriv(GLuint(ctx->sampler_handles[core::usize(fs::Sampler_Mode::Border_Linear)]),
                                  GL_TEXTURE_WRAP_R, &wrap);
    gl::api.GetSamplerParameteriv(GLuint(ctx->sampler_handles[core::usize(fs::Sampler_Mode::Border_Linear)]),
                                  GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(wrap, GL_CLAMP_TO_BORDER);
    EXPECT_EQ(filter, GL_LINEAR);

    // Framebuffers share the depth renderbuffer.
    ASSERT_TRUE(gl::api.IsFramebuffer(ctx->framebuffer));
    ASSERT_TRUE(gl::api.IsFramebuffer(ctx->framebuffer5));
    ASSERT_NE(ctx->voxelization_multiview_framebuffer, nullptr);
    for (GLuint fb : {ctx->framebuffer, ctx->framebuffer5}) {
        GLint depth = 0;
        gl::api.GetNamedFramebufferAttachmentParameteriv(fb, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                                         &depth);
        EXPECT_EQ(GLuint(depth), ctx->depthbuffer);
    }
    // Draw buffers are state of the framebuffer that is bound, so each one is bound before its
    // query. The first must route output 4 to attachment 4, while the second must have nothing at
    // output 1. Binding 0 afterwards leaves neither of them current.
    GLint draw_buffer = 0;
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, ctx->framebuffer5);
    gl::api.GetIntegerv(GL_DRAW_BUFFER4, &draw_buffer);
    EXPECT_EQ(draw_buffer, GL_COLOR_ATTACHMENT4);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, ctx->framebuffer);
    gl::api.GetIntegerv(GL_DRAW_BUFFER1, &draw_buffer);
    EXPECT_EQ(draw_buffer, GL_NONE);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);

    // Start-up links the programs a new project runs at once and leaves every other built row
    // for its first use, which links it; rows without shaders stay unlinked. The caches start
    // empty.
    for (const fs::Program_Row &row : fs::program_rows()) {
        if (!row.built) continue;
        // The flags are read before the next loop, since that loop asks for every program's handle
        // and so counts as the first use of the deferred ones.
        const bool deferred = ctx->program_deferred[core::usize(row.type)];
        EXPECT_EQ(deferred, !fs::program_needed_at_start_up(row.type)) << row.name;
    }
    std::vector<GLuint> programs;
    for (const fs::Program_Row &row : fs::program_rows()) {
        // For a deferred row this call has to produce the linked program, so a handle of 0 is
        // accepted only where the row isn't built.
        const fs::Handle h = fs::program_handle(*ctx, row.type);
        EXPECT_EQ(h != 0, row.built) << row.name;
        if (h) programs.push_back(GLuint(h));
    }
    // Fetching all the handles must not count as binding one, so the cache still says that no
    // program is bound.
    EXPECT_EQ(ctx->current_bound_program, 0u);

    // The first particle makes the pool at its start-up size.
    EXPECT_TRUE(fs::ensure_GPU_particles_pool(ctx.get()));
    // The return value tells whether this call made the pool: true the first time, false once it
    // exists.
    EXPECT_FALSE(fs::ensure_GPU_particles_pool(ctx.get()));
    // particles is a reference into the context, so it shows the new pool without being fetched
    // again. With 131072 particles, the 25165824 bytes of the main buffer come to 192 bytes each.
    // The index buffer has 1024 bytes on top of its 4 per particle.
    EXPECT_EQ(particles.pool_size, 131072);
    const std::pair<GLuint, GLint64> pool_buffers[] = {
        {particles.ssbo, 25165824},
        {particles.ssbo_limited, 131072 * 8},
        {particles.ssbo_display, 131072 * 48},
        {particles.ssbo_indices, 131072 * 4 + 1024},
        {particles.ssbo_compact, 131072 * 4},
    };
    for (const auto &[buffer, bytes] : pool_buffers) {
        ASSERT_TRUE(gl::api.IsBuffer(buffer));
        EXPECT_EQ(buffer_size(buffer), bytes);
    }

    fs::fini_context(ctx.get());
    for (GLuint t : textures) EXPECT_FALSE(gl::api.IsTexture(t));
    // GL only marks a program for deletion while it is current, and IsProgram stays true until
    // then. This check therefore also needs the release to leave none of them in use.
    for (GLuint p : programs) EXPECT_FALSE(gl::api.IsProgram(p));
    EXPECT_EQ(ctx->sim_ctx.ssbo_model, 0u);
    EXPECT_EQ(ctx->gpu_particles_ctx.ssbo, 0u);
    EXPECT_EQ(ctx->framebuffer, 0u);
    EXPECT_EQ(ctx->voxelization_multiview_framebuffer, nullptr);
    EXPECT_EQ(ctx->textures[core::usize(Texture_Name::External)].current_handle, 0u);
}

using ContextTest = Simulator_Gl_Test;

TEST_F(ContextTest, InvalidatedCacheMakesTheNextStepBindAgain) {
    Use_Program_Counter counter;
    fs::use_program(ctx, fs::Program_Type::Blend);
    // The cache already names this program, so the second request must not reach GL and the count
    // stays at 1.
    fs::use_program(ctx, fs::Program_Type::Blend);
    EXPECT_EQ(counter.calls(), 1);
    // The 7 is written to the cache alone and no texture is bound. It gives the invalidation a
    // non-zero entry to clear.
    ctx->current_texture_unit_handle[3] = 7;
    fs::invalidate_gl_state_cache(ctx);
    EXPECT_EQ(ctx->current_bound_program, 0u);
    EXPECT_EQ(ctx->current_texture_unit_handle[3], 0u);
    // The same program as before, but the cache now holds 0, so the request counts as a change and
    // GL is called a second time.
    fs::use_program(ctx, fs::Program_Type::Blend);
    EXPECT_EQ(counter.calls(), 2);
    EXPECT_EQ(counter.programs().back(), GLuint(fs::program_handle(*ctx, fs::Program_Type::Blend)));
}

// The label is kept as a std::string because the hook receives a string_view, which doesn't keep
// its characters alive after the call.
struct Recorded_Event {
    kprofiler::Event_Kind kind;
    std::string label;
};
// The hook lambdas below capture nothing, so whatever they write to has to live at namespace
// scope.
std::vector<Recorded_Event> recorded_events;
// One record is handed out for every event, so after the run it holds what was written last.
kprofiler::Event_Value event_record;
// Only the address is used, as a recognisable non-null timestamp handle.
int timestamp_object;

TEST_F(ContextTest, GpuSectionsPushDebugGroupsAndZonesAsTheProfilerAsks) {
    // The hooks are global, so the saved copy goes back before any ASSERT that could return early.
    // Keep such checks below the restore, or later tests would run with these lambdas installed.
    const kprofiler::Section_Hooks saved = kprofiler::section_hooks;

    // Profiling off: nothing is recorded and no group is pushed.
    (void)take_gl_messages();
    fs::do_blend(ctx, Texture_Name::Velocity, Texture_Name::Velocity_Sync, Texture_Name::Velocity_Blend, 0.5f);
    for (const fumo_test::Gl_Message &m : take_gl_messages()) EXPECT_NE(m.type, GLenum(GL_DEBUG_TYPE_PUSH_GROUP));

    kprofiler::section_hooks.flags = kprofiler::flag_debug_groups | kprofiler::flag_recording;
    kprofiler::section_hooks.record_event = [](kprofiler::Event_Kind kind, std::string_view label,
                                         const core::Source_Location &, kprofiler::Event_Value **out) {
        recorded_events.push_back({kind, std::string(label)});
        *out = &event_record;
        return true;
    };
    kprofiler::section_hooks.opengl_timestamp_create = []() -> void * { return &timestamp_object; };
    recorded_events.clear();
    {
        // The inner braces end this section while the test hooks are still installed. Without them
        // its end event and group pop would come after the restore and be missed.
        const fs::Gpu_Section outer("Simulator: Step");
        fs::do_swap(ctx, Texture_Name::Velocity, Texture_Name::Velocity_Sync);
    }
    kprofiler::section_hooks = saved;

    std::vector<std::string> pushed;
    int pops = 0;
    for (const fumo_test::Gl_Message &m : take_gl_messages()) {
        if (m.type == GL_DEBUG_TYPE_PUSH_GROUP) pushed.push_back(m.text);
        if (m.type == GL_DEBUG_TYPE_POP_GROUP) ++pops;
    }
    // The outer group comes first, and do_swap opens its own group inside it.
    EXPECT_EQ(pushed, (std::vector<std::string>{"Simulator: Step",
                                                "Sim: Swap Texture Velocity Slot 0 <==> Texture Velocity_Sync Slot 0"}));
    EXPECT_EQ(pops, 2);
    // Two nested sections give four events: outer begin, swap begin, swap end, outer end. The
    // checks below index them in that order, so the count must hold first.
    ASSERT_EQ(recorded_events.size(), 4u);
    EXPECT_EQ(recorded_events[0].kind, kprofiler::Event_Kind::Begin_OpenGL_Block);
    EXPECT_EQ(recorded_events[1].label, "Sim: Swap Texture Velocity Slot 0 <==> Texture Velocity_Sync Slot 0");
    EXPECT_EQ(recorded_events[2].kind, kprofiler::Event_Kind::End_OpenGL_Block);
    EXPECT_EQ(recorded_events[3].label, "Simulator: Step");
    // The pointer returned by the create hook must arrive unchanged as the event's integer value,
    // tagged as a GL timestamp.
    EXPECT_EQ(event_record.value, core::u64(reinterpret_cast<std::uintptr_t>(&timestamp_object)));
    EXPECT_EQ(event_record.value_kind, kprofiler::Value_Kind::GL_Timestamp);
}

TEST_F(ContextTest, FramebufferReportsAnIncompleteAttachmentAndStaysBound) {
    fs::Framebuffer *fb = fs::framebuffer_create();
    {
        // Each block has its own capture, so a message is counted only for the bind made in that
        // block.
        Log_Capture log;
        fs::framebuffer_bind_texture(fb, GLuint(ctx->textures[core::usize(Texture_Name::Render_Final)].current_handle));
        EXPECT_TRUE(log.messages.empty());
    }
    // The second round shows that the error is logged on every failing call and not just the
    // first.
    for (int call = 0; call < 2; ++call) {
        Log_Capture log;
        // Texture 0 detaches the colour image, which leaves the framebuffer with no attachment at
        // all, and GL reports that as a missing attachment.
        fs::framebuffer_bind_texture(fb, 0);
        ASSERT_EQ(log.messages.size(), 1u);
        EXPECT_EQ(log.messages[0].level, core::Log_Level::Error);
        EXPECT_EQ(log.messages[0].text, core::format("Failed to bind framebuffer: %d", GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
        // The failure is only logged: the framebuffer must still be the bound one afterwards.
        GLint bound = 0;
        gl::api.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(GLuint(bound), fb->handle);
    }
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);
    fs::framebuffer_destroy(fb);
}

}  // namespace
}  // namespace sim_test
