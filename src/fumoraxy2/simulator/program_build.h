// Building the program table at start-up, making programs current and dispatching them.
//
// `init_programs` compiles and links every row of the table whose shaders are written (the
// rows marked `built`) in one batch: all shaders are submitted before any status is read, and
// with GL_ARB_parallel_shader_compile the driver works on them at once while the main thread
// polls, pumps the window's events and publishes progress after each linked program. The first
// failure releases everything, prints the driver's message with the numbered source around it
// and stops the program with "Shader compilation error". Rows not built yet stay unlinked
// (handle 0); start-up logs how many there are.
//
// On a machine with several cores the build runs on worker threads instead, each with a GL
// context that shares objects with the caller's: the workers preprocess every program between
// them, then compile and link one program at a time, the longest preprocessed text first, and
// the main thread takes each linked program, reads its uniforms and publishes progress, pumping
// events while it waits.
//
// Either way, with a program cache (see program_cache.h) a program whose entry is there and
// valid for this driver is loaded from its binary instead of compiled; every other program is
// compiled, linked and written to the cache.
//
// Call from the main thread, with the GL context current; the workers exist only inside
// `compile_programs`.
#pragma once

#include "fumoraxy2/simulator/shader.h"
#include "fumoraxy2/simulator/shader_programs.h"

#include <array>
#include <span>
#include <string>

namespace kio {
struct Context;
}

namespace fumoraxy_simulator {

struct Context;

enum class Shader_Stage : u8 {
    Compute,
    Vertex,
    Fragment,
};

// A submitted shader: its GL name, the work-group size its text declares ((1, 1, 1) without a
// local-size line), its path and its preprocessed text.
struct Compiled_Shader {
    u32 handle = 0;
    std::array<u32, 3> local_size{};
    std::string path;
    std::string text;
};

// Preprocesses the file into a record without a GL shader (handle 0).
[[nodiscard]] bool preprocess_shader(std::string_view path, std::span<const i64> consts, const Shader_Sources &sources,
                                     Compiled_Shader *out);
// Creates the GL shader of a preprocessed record and submits its text to the driver.
void submit_shader(Shader_Stage stage, Compiled_Shader *shader);
// Preprocesses the file and submits it to the driver; the compile status is read later by
// `shader_validate`. False (with an all-zero record) when preprocessing fails.
[[nodiscard]] bool shader_compile_file(Shader_Stage stage, std::string_view path,
                                       std::span<const i64> consts, const Shader_Sources &sources,
                                       Compiled_Shader *out);
// True when the shader compiled; otherwise reports it with `shader_error`.
[[nodiscard]] bool shader_validate(const Compiled_Shader &shader);
// Logs 'Shader "<path>" failed to compile:' with the driver's log at Error level and writes the
// numbered source (the ten lines around the error on drivers that name its line, else all of
// it) to the standard output.
void shader_error(const Compiled_Shader &shader);
// The numbered source window that `shader_error` writes: lines `error_line` − 4 to
// `error_line` + 5 within the text, with the error line in red and bold; every line when
// `error_line` is 0 (unknown). A last empty line is left out.
std::string numbered_source_window(std::string_view text, i64 error_line);
// The error line that a driver's log names: the number in the log's first parentheses on
// NVIDIA drivers; 0 (unknown) for other vendors or when there is none.
i64 shader_error_line(std::string_view info_log, bool nvidia);
// True when the program linked; otherwise logs the link log at Error level.
[[nodiscard]] bool program_validate(u32 program);

// Copies the constant table into `ctx->programs` (all unlinked).
void init_program_table(Context *ctx);

// How to build: `threads` 0 builds on worker threads with GL contexts of their own, one per
// processor the process may use, when the window system gives shared contexts; 1 builds everything on the calling
// thread (submitted at once and polled, with the driver's parallel compilation when offered).
// With `cache_fs`, linked programs are kept in `cache_directory` of that file system and the
// next build loads them from there (see program_cache.h); `init_programs` uses the context's
// file system and "home://program-cache/".
// With `start_up_only`, only the rows a new project needs at once (`program_needed_at_start_up`)
// are built; every other built row waits for its first use (`build_deferred_program`).
struct Program_Build_Options {
    usize threads = 0;
    kio::Context *cache_fs = nullptr;
    std::string_view cache_directory = "home://program-cache/";
    // Asked before each program is taken up; true stops the build once the programs already
    // compiling are done. Null: never.
    bool (*stop_requested)() = nullptr;
    bool start_up_only = false;
};

// What a build did.
struct Program_Build_Report {
    bool parallel = false;  // the driver compiled in parallel, or worker threads did
    usize threads = 1;      // threads that compiled and linked
    usize built = 0;        // programs linked
    usize missing = 0;      // rows whose shaders are not written yet
    usize deferred = 0;     // rows left for their first use
    usize from_cache = 0;   // programs loaded from the program cache
    usize cache_rejected = 0;  // cache entries that could not be used (compiled and written again)
    f64 milliseconds = 0;   // from the last submission to the last link
    Program_Type failed = Program_Type::Invalid;  // the program that stopped a failed build
    bool stopped = false;   // `stop_requested` ended the build before every program was built
};

// Builds every built row of the table from `sources`. False at the first failure, after
// logging the failing program's name, the driver's diagnostics, and releasing every shader and
// program made so far; false too, with `stopped` and nothing kept, when `stop_requested` asks
// to stop. `report` may be null.
[[nodiscard]] bool compile_programs(Context *ctx, const Shader_Sources &sources,
                                    Program_Build_Report *report, Program_Build_Options options = {});
// `compile_programs` of the start-up rows on the embedded sources, with the context's program
// cache, asking the context's `stop_requested`; stops the program with "Shader compilation
// error" when it fails. False when the build was stopped.
[[nodiscard]] bool init_programs(Context *ctx);
// Whether a new project's first frames use the row: the simulation step, the viewport's default
// render and the passes every frame runs. Every other row (other render modes, export formats,
// particles, models, diagnostics) is built at its first use. Pure.
bool program_needed_at_start_up(Program_Type type);
// Builds a row that the start-up build left for later, on the calling thread's context, from the
// start-up build's sources and program cache; nothing for any other row. A program that does not
// build is reported as at start-up and stops the program with "Shader compilation error".
// `program_handle`, `use_program`, the dispatches, `program_variant` and the uniform setters call
// it, so callers never see a deferred row unbuilt. Logs how long the build took.
void build_deferred_program(Context *ctx, Program_Type type);
// Deletes every linked program and forgets its uniforms.
void fini_programs(Context *ctx);

// The compute row `type` built with `defines` (whole "#define" lines, put after the source's
// "#version" line), on the calling thread at its first request and kept in the context until
// `fini_programs`. Null for a row that is not a linked compute program, and for a variant that
// fails to build (reported as at start-up, once). While the row stands for a variant (a scope
// below is open), the variant's own lines come first.
Program_Compute *program_variant(Context *ctx, Program_Type type, std::string_view defines);
// False makes `program_variant` give null, so every row runs its own program (to compare what
// the variants draw with what the rows draw). True unless changed.
extern bool program_variants_enabled;

// For the life of the scope the row `type` stands for its variant built with `defines`, so the
// row's uniform setters and dispatches reach the variant; the row's own program comes back at
// the end. Where the variant cannot be built the row stays itself. Scopes of different rows may
// be open at once, and other variants built meanwhile. A scope opened inside another of the same
// row stands for the variant with both scopes' lines, and must close first.
class Program_Variant_Scope {
public:
    Program_Variant_Scope(Context *ctx, Program_Type type, std::string_view defines);
    ~Program_Variant_Scope();
    Program_Variant_Scope(const Program_Variant_Scope &) = delete;
    Program_Variant_Scope &operator=(const Program_Variant_Scope &) = delete;

private:
    Program_Compute *row_ = nullptr;
    Program_Compute *variant_ = nullptr;
};

// The GL program of a row (0 for `Invalid` and for rows not linked), building a deferred row
// first.
Handle program_handle(const Context &ctx, Program_Type type);
// Makes the program current unless it already is.
void use_program(Context *ctx, Program_Type type);

// Runs a compute program over (x, y, z) invocations, rounded up to whole work groups, at least
// one per axis; a 2D pass passes z = 0. Panics for a program that is not a linked compute
// program.
void dispatch_compute(Context *ctx, Program_Type type, u32 x, u32 y, u32 z);

// Work groups that cover n invocations of a one-dimensional program of `local_size_x`, folded
// into (x, y) when more than 65,535 groups would be needed in x; the shader then takes its index
// as gl_GlobalInvocationID.x + gl_GlobalInvocationID.y · gl_NumWorkGroups.x · local_size_x and
// skips indices at or past n.
std::array<u32, 3> folded_group_count(u64 n, u32 local_size_x);
inline constexpr u32 max_work_groups_per_axis = 65535;
// Runs a one-dimensional compute program over n invocations with `folded_group_count`.
void dispatch_compute_folded(Context *ctx, Program_Type type, u64 n);

}  // namespace fumoraxy_simulator
