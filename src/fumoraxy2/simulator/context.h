// The simulator context: the one record that owns every GPU object of the simulator and
// renderer (the named texture chains, the program table, the GL state caches, the sampler
// objects, the framebuffers and the storage buffers) and the settings records that the
// simulation set-up fills every frame.
//
// Order: the shell allocates one `Context` (value-initialised, on the heap: it is large) once
// the OpenGL 4.5 context is current, fills it with `init_context`, passes it to every simulator
// operation and releases it with `fini_context` before deleting it.
//
// Threads: every operation runs on the main thread that owns the GL context. The only exchange
// with another thread is the start-up progress in `Splash_Progress`, read by the splash screen.
//
// State caches: `current_bound_program` lets use-program steps skip a redundant glUseProgram.
// Code outside the simulator that changes the current program or the texture and image
// bindings must call `invalidate_gl_state_cache` before the simulator's next operation.
#pragma once

#include "fumoraxy2/simulator/gpu_particles.h"
#include "fumoraxy2/simulator/records/model_records.h"
#include "fumoraxy2/simulator/shader.h"
#include "fumoraxy2/simulator/shader_programs.h"
#include "fumoraxy2/simulator/simulation_context.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/types_structs.h"

#include <array>
#include <atomic>
#include <deque>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace kio {
struct Context;
}
namespace kam {
struct Context;
}

namespace fumoraxy_simulator {

// Wrap mode and filter of a sampler object.
enum class Sampler_Mode : u32 {
    None = 0,
    Wrap_Nearest = 1,
    Wrap_Linear = 2,
    Mirrored_Nearest = 3,
    Mirrored_Linear = 4,
    Clamp_Nearest = 5,
    Clamp_Linear = 6,
    Border_Nearest = 7,
    Border_Linear = 8,
};
inline constexpr usize sampler_mode_count = 9;

inline constexpr usize texture_unit_count = 32;
inline constexpr usize image_unit_count = 32;

// A framebuffer with one colour draw buffer, made on the heap by `framebuffer_create`.
struct Framebuffer {
    u32 handle = 0;
};

// The start-up progress that the splash screen shows: the build publishes a new value into
// `progress` (0 to 1) and then sets `present`; the splash thread reads both.
struct Splash_Progress {
    std::atomic<f64> progress{0.0};
    std::atomic<bool> present{false};
};

// What the collider masks are prepared from when no collider needs them every step: the mask
// textures and sizes, the grids' sizes and the closed faces.
using Collider_Preparation_Inputs = std::array<u64, 11>;

// The GPU time of one section, for the viewport's statistics: timestamp queries of its own,
// read back frames later without waiting, whatever the profiler records or shows. A pair of
// queries goes round a ring of `in_flight`; the last `kept` durations are kept with the
// profiler's number of the frame each was taken in.
struct Section_Timer {
    static constexpr usize in_flight = 8;
    static constexpr usize kept = 16;
    std::array<u32, 2 * in_flight> queries{};  // begin and end of each pair; made on first use
    std::array<u64, in_flight> pending_frame{};  // the frame of a pair still waiting (0: none)
    usize next = 0;                              // the pair the next begin takes
    bool open = false;                           // a begin without its end yet
    std::array<i64, kept> durations{};           // ns, oldest first once full
    std::array<u64, kept> frames{};
    usize count = 0;  // durations held
    usize head = 0;   // where the next one goes
};
// Opens the section in the frame `frame` (the profiler's number). A frame whose pair is still
// waiting for its results is left out rather than waited for.
void begin_section_timer(Section_Timer *timer, u64 frame);
void end_section_timer(Section_Timer *timer);
// Takes in the durations whose results have arrived; never blocks.
void poll_section_timer(Section_Timer *timer);
// The mean of the kept durations in ms; 0 without any.
f64 section_timer_mean_ms(const Section_Timer &timer);
// The kept durations, oldest first, each with its frame.
struct Section_Sample {
    u64 frame = 0;
    i64 duration = 0;  // ns
};
std::vector<Section_Sample> section_timer_samples(const Section_Timer &timer);
void fini_section_timer(Section_Timer *timer);

struct Context {
    // Every named texture of the simulator, indexed by `Texture_Name`.
    std::array<Texture_Swap_Chain, texture_name_count> textures{};
    // The host's hook between long pieces of GPU work; does nothing until the shell installs
    // its own. The simulator calls it only where no GL state of its own must survive.
    void (*yield)() = nullptr;
    // The GPU time of the frames that stepped the simulation (the whole step section, as the
    // profiler's "Simulator: Step" zone) and of the frames that rendered it.
    Section_Timer step_timer, render_timer;
    u32 vao = 0;  // read and written by no operation of the simulator
    // The program last made current through the cache; 0 when none is known.
    Handle current_bound_program = 0;
    // The program table, indexed by `Program_Type`.
    std::array<Program, program_type_count> programs{};
    // Compute programs built on demand for fixed settings, kept until `fini_programs`. A deque:
    // building one leaves the others where they are, which an open variant scope relies on.
    std::deque<Program_Variant> program_variants;
    // Rows that the start-up build left for their first use, and what that use builds them
    // from: the start-up build's sources and program cache (see program_build.h).
    std::array<bool, program_type_count> program_deferred{};
    Shader_Sources program_sources;
    kio::Context *program_cache_fs = nullptr;
    std::string program_cache_directory;
    // Per texture and image unit, the handle that a bind may skip.
    std::array<Handle, texture_unit_count> current_texture_unit_handle{};
    std::array<Handle, image_unit_count> current_image_unit_handle{};
    std::array<Sampler_Mode, texture_unit_count> current_texture_unit_sampler_mode{};
    // One sampler object per mode; the entry of `None` is 0. Nothing binds them: every texture
    // carries its own filter and wrap parameters.
    std::array<Handle, sampler_mode_count> sampler_handles{};
    Shading_Context shading_ctx{};
    Simulation_Context sim_ctx{};
    GPU_Particles_Context gpu_particles_ctx{};
    u32 framebuffer = 0;   // one colour draw buffer, for raster passes into single textures
    u32 framebuffer5 = 0;  // five colour draw buffers
    u32 depthbuffer = 0;   // the depth renderbuffer of both
    Framebuffer *voxelization_multiview_framebuffer = nullptr;
    // [0] the hash of this frame's settings, [1] the previous frame's.
    std::array<u64, 2> hashes{};
    // The application's file system and asset contexts; the shell sets them (they stay null
    // until those packages exist), `init_context` leaves them as it finds them.
    kio::Context *kio_ctx = nullptr;
    kam::Context *kam_ctx = nullptr;
    // Where start-up progress goes; may be null.
    Splash_Progress *splash_ctx = nullptr;
    // The host's answer to "should the run stop?" (a termination signal), asked between the
    // programs `init_context` builds and before every pass (`may_run_pass`). Null: never.
    bool (*stop_requested)() = nullptr;
    // Set by `init_context` when `stop_requested` said yes: no program is kept and nothing after
    // the programs was made; `fini_context` still releases what was.
    bool start_up_stopped = false;
    // Set by `may_run_pass` when `stop_requested` said yes: every pass from then on is skipped,
    // so the fields and images of the step or render under way are no frame.
    bool passes_stopped = false;
    // Set by the step when the driver could not make the storage of the grid's textures
    // (resize_volume_textures): the step ran no pass on them. The host takes it back and
    // simulates a grid the driver can make.
    bool grid_storage_refused = false;
    // Runs every pass of the step in its plain form: the sources evaluated over the whole
    // grid, the collider masks prepared and the collider extrapolation run on every step, the
    // tiled corner SOR over every tile of every multigrid level and the cubic advection's
    // shared-memory path wherever it fits. The faster forms give the same fields; tests
    // compare the two.
    bool plain_passes = false;
    // Where the injection pass evaluates each source's shapes (Source_Box records); made on
    // first use.
    u32 ssbo_source_boxes = 0;
    // What the collider masks were last prepared from (see do_prepare_collision) and whether
    // they still hold that preparation; a hard reset clears it.
    Collider_Preparation_Inputs collider_preparation_inputs{};
    bool collider_preparation_valid = false;
    // What the mesh voxelization last ran from (see do_voxelize_models) and whether its
    // volumes and masks still hold that run; a hard reset clears it. `voxelization_runs`
    // counts the runs.
    u64 voxelization_inputs = 0;
    bool voxelization_valid = false;
    i64 voxelization_runs = 0;
    // The rows of a model's transform table that one dispatch of the transform pass reads at
    // most (do_transform_models); tests lower it to spread a model's meshes over dispatches.
    usize transform_rows_per_dispatch = max_transform_rows_per_dispatch;
    // That preparation marked no 8³ block and its block mask covers the grid: every cell is
    // fluid and the collider extrapolation would copy the voxel data unchanged.
    bool collider_blocks_free = false;
    // That preparation marked no 16³ tile: on level 0 every tile of the pressure solver takes
    // the plain path.
    bool collider_tiles_free = false;
    // Per advection program, the faster of its two forms on this driver, timed on its first
    // use: 0 not timed yet, 1 with the shared-memory path, 2 from the textures only.
    std::array<u8, program_type_count> advection_form{};
    // The even values between the two half-sweeps of the corner SOR (R32F, at the size of
    // `sor_even_values_size`); made on first use.
    u32 sor_even_values = 0;
    std::array<u32, 3> sor_even_values_size{};
    // Where the figures are read against which every storage the simulator makes at a size a
    // count sets (the particle pool, a force field's arrows) is held before it is made:
    // `graphics_memory_reader` of this context, set by `init_context`; null where the storage
    // is the GPU's own. A test gives a stand-in.
    Memory_Reader read_machine = nullptr;
    // The first such storage refused since the host last took it (`take_storage_refusal`), in
    // words; the simulation goes on without it.
    std::string storage_refusal;
};

// core::read_memory_limits where the current GL context's driver keeps its textures and buffers
// in the process's own memory (Mesa's software rasterisers allocate that storage from the C
// library's heap, so what the process cannot map is storage never made); null where it is the
// GPU's own. Asked of the current context once.
Memory_Reader graphics_memory_reader();
// Whether `bytes` more of graphics memory can be had by the figures `read` gives (null: the
// GPU's own, always): empty when they can, else the figure and the first bound it passes, for a
// sentence such as "its pictures need <words>": "42.6 GB of graphics memory, more than three
// quarters of the 678.2 MB this process may still map under its address-space limit of 3.2 GB
// (RLIMIT_AS)" (kam::machine_memory_refusal).
std::string graphics_memory_refusal(Memory_Reader read, i64 bytes);
// Before a storage of the simulator is made at a size a count sets: whether the `bytes` it takes
// beyond what it holds can be had. False when they cannot, nothing is made then, and the
// context's `storage_refusal` (when still empty) says "<what> needs <words>", with `what` a
// subject such as "the particle pool of 4194304 particles". What earlier calls left of the
// driver's out-of-memory error is cleared, so that `storage_made` sees this storage's alone.
// `words`, when given, receives the words of the figure and its bound alone.
[[nodiscard]] bool storage_fits(Context *ctx, i64 bytes, std::string_view what, std::string *words = nullptr);
// After such a storage is made: false when the driver could not make it (GL_OUT_OF_MEMORY, asked
// once), with the refusal set as above; the caller then uses none of it.
[[nodiscard]] bool storage_made(Context *ctx, std::string_view what);
// Notes `words` as the context's `storage_refusal` when none is noted yet: something the
// frames need that the budget or the machine refused outside storage_fits and storage_made.
void note_storage_refusal(Context *ctx, std::string words);
// The refusal the simulator noted since the last call, and none from then on (empty: none).
std::string take_storage_refusal(Context *ctx);

// Fills a freshly value-initialised context: the buffers, the programs (publishing progress to
// `splash`, which may be null), the samplers, every texture of the table and the framebuffers.
// Does not return when a shader fails to build ("Shader compilation error"). Returns early,
// with `start_up_stopped` set, when the host's `stop_requested` asks it to.
void init_context(Context *ctx, Splash_Progress *splash);
// Deletes everything `init_context` made.
void fini_context(Context *ctx);
// Forgets the bound program and the unit bindings, so the next step binds again.
void invalidate_gl_state_cache(Context *ctx);
// False once the host's `stop_requested` has said yes: the caller skips its dispatch or draw,
// and every later one is skipped too (`passes_stopped`). A driver may build a program's
// variant for the bound state at its first dispatch, which takes seconds on a software
// renderer, and a run told to stop waits for no frame.
bool may_run_pass(Context *ctx);
// For long work of a frame on the main thread that is no single call (the set-up's walk of a
// graph of many nodes): asks may_run_pass at item 0 and then once every PASS_STOP_STRIDE items,
// so that it costs nothing per item; true once a stop was asked, and the work gives up, its
// results unused as every pass after it is skipped.
inline constexpr u64 PASS_STOP_STRIDE = 4096;
[[nodiscard]] inline bool pass_stop_due(Context *ctx, u64 item) {
    return ctx->passes_stopped || (item % PASS_STOP_STRIDE == 0 && !may_run_pass(ctx));
}
// Calls the host's yield hook, when one is installed.
inline void call_yield(Context *ctx) {
    if (ctx->yield) ctx->yield();
}

// Pumps the window system's events once, then publishes `progress` to the splash screen.
void publish_start_up_progress(Context *ctx, f64 progress);

// A labelled bracket around a pass: a profiler GPU zone and, when the profiler asks for it, a
// GL debug group with the label. Sections nest.
void begin_gpu_section(std::string_view label,
                       core::Source_Location loc = core::Source_Location::current());
void end_gpu_section(std::string_view label,
                     core::Source_Location loc = core::Source_Location::current());

// Opens a section for its lifetime.
class Gpu_Section {
public:
    explicit Gpu_Section(std::string_view label,
                         core::Source_Location loc = core::Source_Location::current())
        : label_(label), loc_(loc) {
        begin_gpu_section(label_, loc_);
    }
    ~Gpu_Section() { end_gpu_section(label_, loc_); }
    Gpu_Section(const Gpu_Section &) = delete;
    Gpu_Section &operator=(const Gpu_Section &) = delete;

private:
    std::string label_;
    core::Source_Location loc_;
};

Framebuffer *framebuffer_create();
void framebuffer_destroy(Framebuffer *framebuffer);
// Binds the framebuffer and attaches level 0 of a 2D texture as colour attachment 0. An
// incomplete result is logged at Error level and left bound.
void framebuffer_bind_texture(Framebuffer *framebuffer, u32 texture);

// A 2D texture that a framebuffer draws into (the viewport's and the overlay's targets), made by
// create_target_texture.
struct Target_Texture {
    u32 handle = 0;
    i32 width = 0;
    i32 height = 0;
    u8 flag = 0;                // 1 once created
    u32 internal_format = 0;    // GL internal format
    u32 sample_count = 1;       // 1: attached as GL_TEXTURE_2D, else as GL_TEXTURE_2D_MULTISAMPLE
};

// Level 0 of `internal_format` in `pixel_format` (GL_RGBA, GL_DEPTH_COMPONENT), unsigned bytes,
// no data; linear filters when `linear`, else the GL defaults.
Target_Texture create_target_texture(i32 width, i32 height, u32 internal_format, u32 pixel_format, bool linear);
void destroy_target_texture(Target_Texture *texture);
// Binds the framebuffer with `color` at colour attachment 0 and `depth` (may be null: none) at
// the depth attachment. An incomplete framebuffer is logged ("Failed to bind framebuffer: %v")
// and stays bound.
void framebuffer_bind_targets(Framebuffer *framebuffer, const Target_Texture &color, const Target_Texture *depth);

// --- per platform (simulator_linux.cpp) ---

// Handles the window system's pending events once, so windows stay responsive during long work.
void pump_window_events();

// GL contexts that share objects with the current one, for building programs on worker
// threads. Create and destroy them on the thread whose context is current (it stays current);
// make one current on one worker thread at a time. Empty when the window system cannot share.
struct Worker_Gl_Context {
    void *window = nullptr;
    void *context = nullptr;
};
std::vector<Worker_Gl_Context> create_worker_gl_contexts(usize count);
void destroy_worker_gl_contexts(std::span<const Worker_Gl_Context> contexts);
// On the worker thread: true when the context is now current there. `release` takes it off.
[[nodiscard]] bool make_worker_gl_context_current(const Worker_Gl_Context &context);
void release_worker_gl_context(const Worker_Gl_Context &context);

}  // namespace fumoraxy_simulator
