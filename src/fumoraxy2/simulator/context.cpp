/*
 * Builds and tears down the GL objects that the simulator's passes share: programs, storage
 * buffers, samplers, textures and framebuffers. init_context makes them in a fixed order and stops
 * early when the programs are not built; fini_context releases them and passes over handles that
 * are zero. The other functions serve code that runs in between: checks around storage allocation
 * that keep the first refusal until it is taken, a stop test for passes, profiler sections, GPU
 * timers built on a ring of query pairs, and small framebuffer and texture wrappers. The context
 * also records what is bound, so code that binds programs or units directly must clear that record
 * afterwards.
 */
#include "fumoraxy2/simulator/context.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulation_model.h"
#include "fumoraxy2/simulator/simulator_render_post.h"
#include "fumoraxy2/simulator/simulator_run_particles.h"
#include "fumoraxy2/simulator/simulator_run_vorticity.h"
#include "fumoraxy2/simulator/texture_allocation.h"
#include "gl/gl.h"
#include "kam/kam.h"
#include "kui/kprofiler/kprofiler.h"

#include <utility>

namespace fumoraxy_simulator {

namespace {

// The start-up size of the model buffer: 1 MiB. The first models that need more grow it by
// doubling (`grow_model_buffer`); a project without models never needs it, and a driver without
// its own memory (llvmpipe) keeps every cleared byte of it resident.
constexpr i64 initial_model_buffer_bytes = 1048576;
// At 48 bytes each, these make the first vorticle buffer 24576 bytes.
constexpr i64 initial_vorticles_pool_size = 512;
constexpr i64 initial_spawn_pool_size = 20971520;
constexpr i64 initial_emitter_count = 8;
// Times the emitter count, this gives the size of the emitter buffer: 8 x 176 = 1408 bytes at the
// start.
constexpr i64 emitter_record_bytes = 176;
constexpr i64 initial_compact_block_size = 65536;

// The first value of the context's yield hook, which keeps it callable before anything else is
// installed.
void do_nothing() {}

// A storage buffer of `bytes` bytes, cleared to zero.
u32 make_cleared_buffer(i64 bytes, GLenum usage) {
    // Leaves the new buffer bound to GL_SHADER_STORAGE_BUFFER; make_particle_buffers unbinds it at
    // its end. Zero bytes is allowed and gives a valid name without storage. The clear writes
    // 4-byte texels, so sizes are kept to multiples of 4.
    GLuint buffer = 0;
    gl::api.GenBuffers(1, &buffer);
    gl::api.BindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    gl::api.BufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(bytes), nullptr, usage);
    const GLuint zero = 0;
    gl::api.ClearBufferData(GL_SHADER_STORAGE_BUFFER, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    return buffer;
}

// Zeroes the handle, so a second call does nothing.
void delete_buffer(u32 *buffer) {
    if (*buffer != 0) gl::api.DeleteBuffers(1, buffer);
    *buffer = 0;
}

// vorticles_pool_size has to be set before this call, because it sizes the vorticle buffer.
void make_simulation_buffers(Simulation_Context *sim) {
    sim->ssbo_debug = make_cleared_buffer(1048576, GL_STATIC_DRAW);
    sim->ssbo_particles = make_cleared_buffer(65536, GL_STATIC_DRAW);
    sim->ssbo_particles_feedback = make_cleared_buffer(49152, GL_STATIC_DRAW);
    sim->ssbo_distance_fields = make_cleared_buffer(32768, GL_STATIC_DRAW);
    sim->ssbo_distance_fields_collider = make_cleared_buffer(32768, GL_STATIC_DRAW);
    sim->ssbo_distance_fields_particles = make_cleared_buffer(32768, GL_STATIC_DRAW);
    sim->ssbo_distance_fields_masks = make_cleared_buffer(32768, GL_STATIC_DRAW);
    sim->ssbo_bounds_reduction = make_cleared_buffer(112, GL_STATIC_DRAW);
    sim->ssbo_forces = make_cleared_buffer(4608, GL_STATIC_DRAW);
    sim->ssbo_voxelization_vertices = make_cleared_buffer(0, GL_STATIC_DRAW);
    sim->ssbo_vorticles = make_cleared_buffer(sim->vorticles_pool_size * 48, GL_STATIC_DRAW);
    // The arena hands out regions of the model buffer, so it starts empty together with a new
    // buffer.
    sim->model_arena = Arena{};
    sim->ssbo_model_size = initial_model_buffer_bytes;
    sim->ssbo_model = make_cleared_buffer(sim->ssbo_model_size, GL_STATIC_DRAW);
    sim->ssbo_transformed_vertices_size = 0;
    sim->ssbo_transformed_vertices = make_cleared_buffer(sim->ssbo_transformed_vertices_size, GL_STATIC_DRAW);
}

// The list also names buffers that make_simulation_buffers does not make; those still at zero are
// skipped. A storage buffer added to the simulation context has to be added here too.
void free_simulation_buffers(Simulation_Context *sim) {
    for (u32 *buffer :
         {&sim->ssbo_stats, &sim->ssbo_bounds_reduction, &sim->ssbo_debug, &sim->ssbo_particles,
          &sim->ssbo_particles_feedback, &sim->ssbo_distance_fields,
          &sim->ssbo_distance_fields_collider, &sim->ssbo_distance_fields_particles,
          &sim->ssbo_distance_fields_masks, &sim->ssbo_forces, &sim->ssbo_voxelization_vertices,
          &sim->ssbo_vorticles, &sim->ssbo_model, &sim->ssbo_transformed_vertices,
          &sim->ssbo_soit_volume, &sim->ssbo_vector_grid})
        delete_buffer(buffer);
}

// The pool's own buffers (the records, sort keys, indices and compaction list) wait for the first
// particle: `ensure_GPU_particles_pool` makes them. What stays is a few KiB of emitter records,
// counters and the indirect draw command.
void make_particle_buffers(GPU_Particles_Context *p) {
    // Zero matches the record buffers not existing yet.
    p->pool_size = 0;
    p->sort_slices = 256;
    p->spawn_pool_size = initial_spawn_pool_size;
    p->spawn_pool_count = initial_spawn_pool_size;
    p->ssbo_tmp = make_cleared_buffer(4, GL_STREAM_DRAW);
    p->ssbo_indices2 = make_cleared_buffer(1024, GL_STREAM_DRAW);
    p->ssbo_indirect = make_cleared_buffer(16, GL_STREAM_DRAW);
    // The emission pool (spawn_pool_size × 16 bytes) is read by no pass and is larger than a
    // storage block may be; it is not made.
    p->ssbo_emission_pool = 0;
    p->ssbo_accumulation = 0;
    // The count sizes three things that have to agree: the emitter records (1408 bytes for 8), the
    // emission counters (32 bytes) and the burst flags (8 entries).
    p->emitter_cnt = initial_emitter_count;
    p->ssbo_emitter = make_cleared_buffer(p->emitter_cnt * emitter_record_bytes, GL_STREAM_DRAW);
    p->ssbo_counters_emission = make_cleared_buffer(p->emitter_cnt * 4, GL_STREAM_DRAW);
    p->soit_cooldown = 0;
    p->burst_status.assign(usize(p->emitter_cnt), false);

    // A persistent, coherent mapping lets the CPU keep its pointer while the GPU uses the buffer,
    // without mapping again or flushing. The same bits have to be given when the storage is made
    // and when it is mapped.
    const GLbitfield mapping = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    gl::api.GenBuffers(1, &p->ssbo_counter);
    gl::api.BindBuffer(GL_SHADER_STORAGE_BUFFER, p->ssbo_counter);
    // Immutable storage, which a persistent mapping requires: 12 bytes, room for three u32 values,
    // and it cannot be resized later.
    gl::api.BufferStorage(GL_SHADER_STORAGE_BUFFER, 12, nullptr, mapping);
    const GLuint zero = 0;
    gl::api.ClearBufferData(GL_SHADER_STORAGE_BUFFER, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    p->ssbo_counter_ptr = static_cast<u32 *>(gl::api.MapBufferRange(GL_SHADER_STORAGE_BUFFER, 0, 12, mapping));

    p->compact_new_particles = 0;
    p->compact_resize_happened = false;
    p->compact_blocks_cnt = 0;
    p->compact_blocks_current = 0;
    p->compact_actual_block_size = initial_compact_block_size;
    p->compact_infinite_new_particle_counter = 0;

    p->particle_ids_issued = 0;
    p->ssbo_compact_groups = make_cleared_buffer((particles_compact_max_groups + 1) * 4, GL_STREAM_DRAW);
    gl::api.BindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

void free_particle_buffers(GPU_Particles_Context *p) {
    forget_GPU_particles_census(p);
    // The pointer goes invalid with the mapping, so it is cleared before the buffer is deleted.
    if (p->ssbo_counter != 0 && p->ssbo_counter_ptr != nullptr) {
        gl::api.UnmapNamedBuffer(p->ssbo_counter);
        p->ssbo_counter_ptr = nullptr;
    }
    for (u32 *buffer : {&p->ssbo, &p->ssbo_tmp, &p->ssbo_limited, &p->ssbo_display, &p->ssbo_indices,
                        &p->ssbo_indices2, &p->ssbo_indirect, &p->ssbo_emitter, &p->ssbo_emission_pool,
                        &p->ssbo_counters_emission, &p->ssbo_accumulation,
                        &p->ssbo_compact_groups, &p->ssbo_compact,
                        &p->ssbo_counter})
        delete_buffer(buffer);
}

void make_samplers(Context *ctx) {
    struct Mode {
        GLint wrap;
        GLint filter;
    };
    // The position in this table is the sampler mode that indexes sampler_handles. After entry 0
    // the wraps come in pairs, nearest then linear: mode 5 is clamp to edge with nearest, mode 6
    // the same with linear. Reordering the rows changes what existing mode numbers mean.
    static constexpr Mode modes[sampler_mode_count] = {
        {0, 0},
        {GL_REPEAT, GL_NEAREST},
        {GL_REPEAT, GL_LINEAR},
        {GL_MIRRORED_REPEAT, GL_NEAREST},
        {GL_MIRRORED_REPEAT, GL_LINEAR},
        {GL_CLAMP_TO_EDGE, GL_NEAREST},
        {GL_CLAMP_TO_EDGE, GL_LINEAR},
        {GL_CLAMP_TO_BORDER, GL_NEAREST},
        {GL_CLAMP_TO_BORDER, GL_LINEAR},
    };
    // Sampler 0 is GL's "no sampler object": the texture's own wrap and filter settings apply.
    ctx->sampler_handles[0] = 0;
    for (usize i = 1; i < sampler_mode_count; ++i) {
        GLuint sampler = 0;
        gl::api.GenSamplers(1, &sampler);
        for (GLenum wrap : {GL_TEXTURE_WRAP_R, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T})
            gl::api.SamplerParameteri(sampler, wrap, modes[i].wrap);
        // Neither filter is a mipmapped one, so sampling through these objects reads the base
        // level only.
        gl::api.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, modes[i].filter);
        gl::api.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, modes[i].filter);
        ctx->sampler_handles[i] = sampler;
    }
}

// A framebuffer with `draw_buffers` colour draw buffers and `depth` as its depth attachment.
u32 make_framebuffer(GLsizei draw_buffers, u32 depth) {
    // Five entries, so draw_buffers must not exceed 5.
    static constexpr GLenum attachments[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                             GL_COLOR_ATTACHMENT3, GL_COLOR_ATTACHMENT4};
    GLuint framebuffer = 0;
    gl::api.GenFramebuffers(1, &framebuffer);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl::api.DrawBuffers(draw_buffers, attachments);
    gl::api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // Without colour attachments the framebuffer is incomplete until a pass attaches its
    // texture; the status is read and not acted on.
    (void)gl::api.CheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER);
    return framebuffer;
}

void make_framebuffers(Context *ctx) {
    gl::api.GenRenderbuffers(1, &ctx->depthbuffer);
    gl::api.BindRenderbuffer(GL_RENDERBUFFER, ctx->depthbuffer);
    // Both framebuffers attach this one renderbuffer, so a change of its storage reaches both. GL
    // draws only within the area common to all attachments, so a pass into a target larger than 4
    // x 4 needs bigger depth storage, or none attached.
    gl::api.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, 4, 4);
    gl::api.BindRenderbuffer(GL_RENDERBUFFER, 0);
    ctx->framebuffer = make_framebuffer(1, ctx->depthbuffer);
    ctx->framebuffer5 = make_framebuffer(5, ctx->depthbuffer);
}

// Whether the driver of that renderer keeps textures in the process's own memory: Mesa's
// software rasterisers allocate each texture's storage from the C library's heap.
bool renderer_keeps_textures_in_process(std::string_view renderer) {
    return renderer.find("llvmpipe") != std::string_view::npos || renderer.find("softpipe") != std::string_view::npos;
}

}  // namespace

// Keeps the first refusal and drops later ones until take_storage_refusal empties it, because the
// first is usually the cause of those that follow.
void note_storage_refusal(Context *ctx, std::string words) {
    if (ctx->storage_refusal.empty()) ctx->storage_refusal = std::move(words);
}

Memory_Reader graphics_memory_reader() {
    // Decided once, at the first call, and kept for the process, a null answer included. The GL
    // context must therefore be current by then.
    static const Memory_Reader reader = []() -> Memory_Reader {
        const auto *renderer = gl::api.GetString ? reinterpret_cast<const char *>(gl::api.GetString(GL_RENDERER)) : nullptr;
        if (renderer && renderer_keeps_textures_in_process(renderer)) return [] { return core::read_memory_limits(); };
        return nullptr;
    }();
    return reader;
}

// An empty result means the bytes fit or cannot be judged: there is no reader, or nothing was
// asked for. Otherwise the text completes a sentence that ends in "need" or "needs", as
// storage_fits and the volume viewer use it.
std::string graphics_memory_refusal(Memory_Reader read, i64 bytes) {
    if (!read || bytes <= 0) return {};
    u64 room = 0;
    const std::string why = kam::machine_memory_refusal(read(), u64(bytes), &room);
    if (why.empty()) return {};
    return core::format("%v of graphics memory, more than %v", core::byte_size_text(u64(bytes)), why);
}

// First half of a pair: call this, make the storage, then call storage_made. It discards any
// earlier out-of-memory error even when nothing is checked, so that storage_made sees only what
// the allocation in between raised.
bool storage_fits(Context *ctx, i64 bytes, std::string_view what, std::string *words) {
    (void)gl::take_out_of_memory();
    std::string why = graphics_memory_refusal(ctx->read_machine, bytes);
    if (why.empty()) return true;
    note_storage_refusal(ctx, core::format("%v needs %v", what, why));
    // Moved only after the note above has used it. The caller gets the bare reason, without the
    // name of the thing that needed the memory.
    if (words) *words = std::move(why);
    return false;
}

// Taking the error also clears it, so a second call after one failure returns true.
bool storage_made(Context *ctx, std::string_view what) {
    if (!gl::take_out_of_memory()) return true;
    note_storage_refusal(ctx,
                         core::format("the graphics driver could not make the storage of %v (GL_OUT_OF_MEMORY)", what));
    return false;
}

// Leaves the text empty, which lets the next refusal be recorded.
std::string take_storage_refusal(Context *ctx) { return std::exchange(ctx->storage_refusal, std::string()); }

// The caller must have set kam_ctx and made the GL context current. On return, start_up_stopped
// has to be tested before the context is used for passes.
void init_context(Context *ctx, Splash_Progress *splash) {
    // 1-3: hooks, program table, host links.
    ctx->yield = do_nothing;
    init_program_table(ctx);
    ctx->splash_ctx = splash;
    ctx->read_machine = graphics_memory_reader();
    ctx->sim_ctx.kam_ctx = ctx->kam_ctx;
    // Must come before make_simulation_buffers, which multiplies it into a buffer size.
    ctx->sim_ctx.vorticles_pool_size = initial_vorticles_pool_size;

    // 4-6: buffers and start-up settings.
    make_simulation_buffers(&ctx->sim_ctx);
    ctx->sim_ctx.num_voxels = {128, 128, 128};
    ctx->sim_ctx.raymarch_accelerator = true;
    ctx->sim_ctx.raymarch_accelerator_mip = true;
    ctx->sim_ctx.raymarch_accelerator_fullres = false;
    ctx->sim_ctx.sdf_stack_depth = 20;
    make_particle_buffers(&ctx->gpu_particles_ctx);

    // 7-8: the programs, with progress for the splash screen.
    publish_start_up_progress(ctx, 0.0);
    // On failure the samplers, textures and framebuffers are never made and progress does not
    // reach 1; the buffers made above stay until fini_context.
    if (!init_programs(ctx)) {
        ctx->start_up_stopped = true;
        return;
    }
    publish_start_up_progress(ctx, 1.0);

    // 9-12: samplers, textures, framebuffers.
    make_samplers(ctx);
    init_textures(ctx);
    make_framebuffers(ctx);
    init_GPU_particles_pool(ctx);
    init_vorticles(ctx);
    // The caches start empty, whatever the start-up passes bound.
    invalidate_gl_state_cache(ctx);
}

// Needs the GL context still current, since nearly every step deletes GL objects.
void fini_context(Context *ctx) {
    fini_section_timer(&ctx->step_timer);
    fini_section_timer(&ctx->render_timer);
    // Assets still imported go first: they hold regions of the model buffer.
    models_fini(ctx);
    // The filter kernel goes with the textures; a later context uploads it again.
    forget_post_filter_kernel();
    // GL ignores the name 0 in these calls, so they are harmless when start-up stopped before the
    // framebuffers were made.
    gl::api.DeleteRenderbuffers(1, &ctx->depthbuffer);
    gl::api.DeleteFramebuffers(1, &ctx->framebuffer);
    gl::api.DeleteFramebuffers(1, &ctx->framebuffer5);
    ctx->depthbuffer = ctx->framebuffer = ctx->framebuffer5 = 0;
    delete_buffer(&ctx->ssbo_source_boxes);
    if (ctx->sor_even_values != 0) gl::api.DeleteTextures(1, &ctx->sor_even_values);
    ctx->sor_even_values = 0;
    ctx->sor_even_values_size = {};

    for (Texture_Swap_Chain &chain : ctx->textures) {
        // Chains under these two names are not deleted; the reset below only forgets their
        // handles.
        if (chain.name != Texture_Name::Invalid && chain.name != Texture_Name::External)
            delete_texture_chain(&chain);
    }
    ctx->textures = {};

    framebuffer_destroy(ctx->voxelization_multiview_framebuffer);
    ctx->voxelization_multiview_framebuffer = nullptr;

    for (Handle &sampler : ctx->sampler_handles) {
        // Entry 0 is always zero, and so are all the others when start-up stopped before
        // make_samplers.
        if (sampler != 0) {
            const GLuint name = GLuint(sampler);
            gl::api.DeleteSamplers(1, &name);
        }
    }
    ctx->sampler_handles = {};

    fini_programs(ctx);

    free_particle_buffers(&ctx->gpu_particles_ctx);
    free_simulation_buffers(&ctx->sim_ctx);
    // Its regions referred to the model buffer that has just been deleted.
    ctx->sim_ctx.model_arena = Arena{};
    ctx->shading_ctx.lights_data.clear();
    // clear keeps the capacity; this asks the vector to give the memory back.
    ctx->shading_ctx.lights_data.shrink_to_fit();
}

// Changes only the record, not GL: whatever is bound stays bound, but the cache no longer claims
// to know it.
void invalidate_gl_state_cache(Context *ctx) {
    ctx->current_bound_program = 0;
    ctx->current_texture_unit_handle = {};
    ctx->current_image_unit_handle = {};
    ctx->current_texture_unit_sampler_mode = {};
}

// Once a stop has been seen it holds: the hook is not asked again and the message is logged once.
// Nothing here clears passes_stopped. Without a hook, passes run until something else sets that
// flag.
bool may_run_pass(Context *ctx) {
    if (ctx->passes_stopped) return false;
    if (!ctx->stop_requested || !ctx->stop_requested()) return true;
    ctx->passes_stopped = true;
    core::log_info("Simulator: a stop was asked; the passes still to run are skipped");
    return false;
}

void publish_start_up_progress(Context *ctx, f64 progress) {
    // Runs even without a splash screen, so the window keeps responding during a long start-up.
    pump_window_events();
    if (!ctx->splash_ctx) return;
    // The value goes in before the flag, so a reader that sees the flag set finds this progress or
    // a later one.
    ctx->splash_ctx->progress.exchange(progress);
    ctx->splash_ctx->present.store(true);
}

namespace {

// Does nothing when no recorder is installed, or when the recorder declines or gives no event. The
// event stores the timestamp object's address as an integer, 0 when no creator is installed.
void record_gpu_zone(kprofiler::Event_Kind kind, std::string_view label, const core::Source_Location &loc) {
    if (!kprofiler::section_hooks.record_event) return;
    kprofiler::Event_Value *event = nullptr;
    if (!kprofiler::section_hooks.record_event(kind, label, loc, &event) || !event) return;
    void *timestamp = kprofiler::section_hooks.opengl_timestamp_create ? kprofiler::section_hooks.opengl_timestamp_create() : nullptr;
    event->value = u64(reinterpret_cast<std::uintptr_t>(timestamp));
    event->value_kind = kprofiler::Value_Kind::GL_Timestamp;
}

}  // namespace

// The label is passed with its length because a string_view need not end in a null character.
void begin_gpu_section(std::string_view label, core::Source_Location loc) {
    const u8 flags = kprofiler::section_hooks.flags;
    if (flags & kprofiler::flag_recording) record_gpu_zone(kprofiler::Event_Kind::Begin_OpenGL_Block, label, loc);
    if (flags & kprofiler::flag_debug_groups)
        gl::api.PushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, GLsizei(label.size()), label.data());
}

// Undoes begin_gpu_section in reverse order. The flags are read afresh, so pushes and pops pair up
// only while the flags stay the same between the two calls.
void end_gpu_section(std::string_view label, core::Source_Location loc) {
    const u8 flags = kprofiler::section_hooks.flags;
    if (flags & kprofiler::flag_debug_groups) gl::api.PopDebugGroup();
    if (flags & kprofiler::flag_recording) record_gpu_zone(kprofiler::Event_Kind::End_OpenGL_Block, label, loc);
}

// Slot i of the ring uses query 2i for the start and 2i + 1 for the end, and pending_frame[i]
// holds its frame, 0 meaning free. The queries are made at first use.
void begin_section_timer(Section_Timer *timer, u64 frame) {
    if (timer->queries[0] == 0) gl::api.GenQueries(GLsizei(timer->queries.size()), timer->queries.data());
    poll_section_timer(timer);
    // Still pending means the GPU is a whole ring behind. The section then goes untimed, rather
    // than waiting for a result or reusing queries in flight.
    timer->open = timer->pending_frame[timer->next] == 0;
    if (!timer->open) return;
    // Frame 0 is stored as 1, because 0 marks a free slot.
    timer->pending_frame[timer->next] = std::max<u64>(frame, 1);
    gl::api.QueryCounter(timer->queries[2 * timer->next], GL_TIMESTAMP);
}

// Does nothing for a section that begin_section_timer left untimed. `next` moves on only here, so
// an open slot is always the one at `next`.
void end_section_timer(Section_Timer *timer) {
    if (!timer->open) return;
    gl::api.QueryCounter(timer->queries[2 * timer->next + 1], GL_TIMESTAMP);
    timer->open = false;
    timer->next = (timer->next + 1) % Section_Timer::in_flight;
}

void poll_section_timer(Section_Timer *timer) {
    // Oldest pair first, so the durations stay in frame order; the open one is not finished.
    for (usize k = 0; k < Section_Timer::in_flight; ++k) {
        // Starting at `next` visits the slots by age: with 4 slots and next = 2 the order is 2, 3,
        // 0, 1.
        const usize i = (timer->next + k) % Section_Timer::in_flight;
        if (timer->pending_frame[i] == 0 || (timer->open && i == timer->next)) continue;
        GLint available = 0;
        gl::api.GetQueryObjectiv(timer->queries[2 * i + 1], GL_QUERY_RESULT_AVAILABLE, &available);
        // Only the end query is tested, since the start was issued before it. Stopping at the
        // first unfinished pair, not skipping it, keeps later frames from being stored ahead of
        // it.
        if (!available) break;
        GLint64 begin = 0, end = 0;
        gl::api.GetQueryObjecti64v(timer->queries[2 * i], GL_QUERY_RESULT, &begin);
        gl::api.GetQueryObjecti64v(timer->queries[2 * i + 1], GL_QUERY_RESULT, &end);
        timer->durations[timer->head] = std::max<i64>(end - begin, 0);
        timer->frames[timer->head] = timer->pending_frame[i];
        // `head` is where the next sample goes. Once `count` reaches `kept`, each new sample
        // replaces the oldest.
        timer->head = (timer->head + 1) % Section_Timer::kept;
        timer->count = std::min(timer->count + 1, Section_Timer::kept);
        timer->pending_frame[i] = 0;
    }
}

std::vector<Section_Sample> section_timer_samples(const Section_Timer &timer) {
    std::vector<Section_Sample> out;
    for (usize k = 0; k < timer.count; ++k) {
        // Lists the samples oldest first. Adding `kept` before subtracting keeps the unsigned
        // value from wrapping: with kept = 8, head = 2 and count = 5 the indices are 5, 6, 7, 0,
        // 1.
        const usize i = (timer.head + Section_Timer::kept - timer.count + k) % Section_Timer::kept;
        out.push_back({timer.frames[i], timer.durations[i]});
    }
    return out;
}

// Durations are in nanoseconds, so the mean is divided by 1e6: samples of 2000000 and 4000000 give
// 3.0. No samples give 0.
f64 section_timer_mean_ms(const Section_Timer &timer) {
    if (timer.count == 0) return 0;
    i64 sum = 0;
    for (usize k = 0; k < timer.count; ++k) sum += timer.durations[(timer.head + Section_Timer::kept - 1 - k) % Section_Timer::kept];
    return f64(sum) / f64(timer.count) / 1e6;
}

void fini_section_timer(Section_Timer *timer) {
    // The queries are made all at once, so the first one stands for the set. The function pointer
    // is tested for the case that GL was never loaded.
    if (timer->queries[0] != 0 && gl::api.DeleteQueries)
        gl::api.DeleteQueries(GLsizei(timer->queries.size()), timer->queries.data());
    *timer = {};
}

// The caller owns the result and releases it with framebuffer_destroy. Binding is what turns the
// generated name into an object; afterwards the default framebuffer is bound, not the one bound
// before.
Framebuffer *framebuffer_create() {
    auto *framebuffer = new Framebuffer;
    gl::api.GenFramebuffers(1, &framebuffer->handle);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, framebuffer->handle);
    const GLenum attachment = GL_COLOR_ATTACHMENT0;
    gl::api.DrawBuffers(1, &attachment);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return framebuffer;
}

void framebuffer_destroy(Framebuffer *framebuffer) {
    if (!framebuffer) return;
    if (framebuffer->handle != 0) gl::api.DeleteFramebuffers(1, &framebuffer->handle);
    delete framebuffer;
}

// Leaves the framebuffer bound for the caller to draw into. The depth attachment is left as it
// was, unlike in framebuffer_bind_targets. An incomplete framebuffer is only logged.
void framebuffer_bind_texture(Framebuffer *framebuffer, u32 texture) {
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, framebuffer->handle);
    gl::api.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const GLenum status = gl::api.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) core::log_error("Failed to bind framebuffer: %d", status);
}

// Storage failure is not reported here; it shows as a GL error. Without `linear`, GL's default
// minification filter stays, which expects mipmaps this single level lacks, so another filter has
// to be set before sampling. Texture binding 0 is left on the active unit.
Target_Texture create_target_texture(i32 width, i32 height, u32 internal_format, u32 pixel_format, bool linear) {
    Target_Texture t{.width = width, .height = height, .flag = 1, .internal_format = internal_format, .sample_count = 1};
    gl::api.GenTextures(1, &t.handle);
    gl::api.BindTexture(GL_TEXTURE_2D, t.handle);
    gl::api.TexImage2D(GL_TEXTURE_2D, 0, GLint(internal_format), width, height, 0, pixel_format, GL_UNSIGNED_BYTE, nullptr);
    if (linear) {
        gl::api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl::api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    gl::api.BindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// Resets the whole description, so sizes never outlive the texture and a second call does nothing.
void destroy_target_texture(Target_Texture *t) {
    if (t->handle) gl::api.DeleteTextures(1, &t->handle);
    *t = Target_Texture{};
}

// Sets both attachments each time, because a framebuffer object remembers them: a null `depth`
// attaches texture 0, which detaches the depth texture of an earlier call. The framebuffer stays
// bound for drawing.
void framebuffer_bind_targets(Framebuffer *framebuffer, const Target_Texture &color, const Target_Texture *depth) {
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, framebuffer->handle);
    auto target = [](const Target_Texture &t) { return t.sample_count == 1 ? GL_TEXTURE_2D : GL_TEXTURE_2D_MULTISAMPLE; };
    gl::api.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target(color), color.handle, 0);
    gl::api.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depth ? target(*depth) : GL_TEXTURE_2D,
                                 depth ? depth->handle : 0, 0);
    const GLenum status = gl::api.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) core::log_error("Failed to bind framebuffer: %v", u32(status));
}

}  // namespace fumoraxy_simulator
