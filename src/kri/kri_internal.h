// What only the render interface's own files share.
#pragma once

#include "kri/kri.h"

namespace kri {
using GLenum_t = unsigned int;  // GLenum, without the GL headers
}

namespace kri {

// init after the back end was chosen: the steps from the state allocation on. kri::init looks
// the name up in the registry and calls this with the table it found.
[[nodiscard]] bool init_with_backend(Context *ctx, const Backend &backend, const Init_Descriptor &desc);

// The pool of a texture's kind.
Pool *texture_pool(Context *ctx, Texture_Kind kind);

// Owned copy of a text, NUL-terminated, freed with std::free.
char *copy_name(std::string_view text);

// Records Initialize for an object; false when the buffer has no room.
[[nodiscard]] bool record_initialize(Queue *queue, Resource resource, Promise *completion, Location loc);
void record_destroy(Queue *queue, Resource resource, Location loc);
void record_belt(Queue *queue, bool wait, u64 offset, u64 length, Location loc);

// Frees released promises (with their transfers and analyses), then zero-size transfers.
void retire_promises(Context *ctx);
void retire_empty_transfers(Context *ctx);
// Destroys everything queued for destruction, list by list.
void run_deferred_destroys(Context *ctx);
void belt_advance(Context *ctx);

}  // namespace kri

namespace kri {

// --- per platform (context_linux.cpp) ---

// The drawable size of the window in pixels; 0 × 0 without a window.
void window_size(SDL_Window *window, u32 *width, u32 *height);
// Whether the machine may run on a battery (any power state except "no battery").
bool machine_is_portable();

}  // namespace kri

namespace kri {

// --- per platform, for the OpenGL back end (backend_gl_linux.cpp) ---

// Makes an OpenGL 4.5 core context on the window and makes it current; null with *error set.
void *gl_create_context(SDL_Window *window, bool debug, std::string *error);
void gl_delete_context(void *context);
void gl_swap_window(SDL_Window *window);
void *gl_get_proc_address(const char *name);
// Whether a capture tool's library is already in the process (it is never loaded by name).
bool capture_library_loaded();

}  // namespace kri

namespace kri {

// --- the OpenGL back end's text handling (backend_gl.cpp), exposed for its tests ---

enum class GL_Debugger : u8 { NONE, APITRACE, RENDERDOC, NSIGHT };
void format_value(std::string &out, GL_Debugger d);

// The first occurrence of word in text, counted only when no letter touches it on either side.
bool contains_word(std::string_view text, std::string_view word);
// The vendor whose name occurs as a word in a GL_VENDOR text.
Device_Vendor parse_vendor(std::string_view vendor_text);
// The normalised model name of a GL_RENDERER text.
std::string parse_model(Device_Vendor vendor, std::string_view renderer);
// The driver version inside a GL_VERSION text; false when it has none.
bool parse_driver(std::string_view version, Driver *out);

struct GL_Options {
    bool parallel_compile = true;
    bool binary_programs = true;
    u64 sampler_cache = 16;       // 16 to 64
    u64 vertex_array_cache = 16;  // 1 to 64
    u64 replayer_pbos = 3;        // 2 to 8
    u64 recorder_pbos = 3;        // 2 to 8
};
// A value that is missing or not an unsigned integer gives the default.
u64 option_uint(const std::map<std::string, std::string> &options, std::string_view key, u64 fallback);
GL_Options read_gl_options(const std::map<std::string, std::string> &options);
// The subgroup width the "kri-gl" back end settled on (its state as the context holds it).
i64 gl_subgroup_size(void *state);
// The 17-character name the debug-output handler prints in its command history.
std::string_view padded_command_name(Command_Tag tag);

}  // namespace kri

namespace kri {

// --- the OpenGL back end's fixed-function state (render_state.cpp) ---

// Issues the GL calls that take the context from `cache` to `next` for a target with `attachments`
// colour attachments, and updates `cache` with exactly what was sent.
void apply_render_state(Render_State *cache, const Render_State &next, u32 attachments);
// The GL constant of each table value; 0 for a value outside the table.
GLenum_t gl_blend_factor(u8 v);
GLenum_t gl_blend_op(u8 v);
GLenum_t gl_depth_compare(u8 v);
GLenum_t gl_stencil_compare(u8 v);
GLenum_t gl_stencil_op(u8 v);

}  // namespace kri

namespace kri {

// --- the built-in GPU model lists (gpu_models.cpp) ---

// The JSON5 list of a vendor ("[]" for the vendors without one).
std::string_view gpu_model_list(Device_Vendor vendor);
// An array of flat objects whose values are strings or bare words (numbers); false for anything
// else or for text after the array.
[[nodiscard]] bool parse_json5_objects(std::string_view text, std::vector<std::map<std::string, std::string>> *out);
// Fills the platform (and for AMD the class) from the vendor's list; false when the list is
// unreadable.
[[nodiscard]] bool resolve_device_platform(Device *device, bool portable);

}  // namespace kri

namespace kri {

// --- GLSL text of programs (prelude.cpp) ---

// What the driver offers to shaders, as start-up found it.
struct GL_Feature_Flags {
    bool subgroup_basic = false, subgroup_vote = false, subgroup_arithmetic = false, subgroup_ballot = false,
         subgroup_shuffle = false;
    bool nv_gpu_shader5 = false, nv_thread_group = false, nv_thread_shuffle = false, arb_ballot = false,
         arb_group_vote = false, amd_ballot = false, amd_half_float = false, ext_16bit_storage = false;
};
// The names a program's stages share; false (and an empty text) when the driver lacks a
// subgroup feature the program asks for.
[[nodiscard]] bool generate_shader_prelude(const GL_Feature_Flags &flags, const Program &program, std::string *out);
// One declaration per entry of an input or output table, in declaration order.
void write_inouts(std::string &out, const Shader_Table &table, bool inputs);
// The whole text of one stage: version, prelude, barrier macros, work-group size, in/outs, source.
std::string assemble_stage(std::string_view prelude, const Shader &shader);

}  // namespace kri

namespace kri {

// --- program binaries and compile reports (program_cache.cpp) ---

// A program's cache key: 128 bits, word 0 the low half.
struct Cache_Key {
    u64 words[2] = {};
    bool operator==(const Cache_Key &) const = default;
};
// Four 32-bit lanes, each from 5381, byte i folded into lane i mod 4 as lane × 33 + byte.
std::array<u32, 4> text_lanes(std::string_view text);
// The lanes of the prelude, shader 0 and shader 1 mixed in that order (swapping two texts
// changes the key).
Cache_Key program_cache_key(std::string_view prelude, std::string_view shader0, std::string_view shader1);
// The message for a shader the driver refused: the label, the driver's log, then the source
// lines around the line the log names (NVIDIA "(L)", AMD ":L("; every line when it names none),
// numbered, the named line highlighted.
// A cache entry: one kse object with exactly the keys "format" (Int) and "binary" (Bytes), in
// either order. Anything else is refused (false), so the program compiles from its sources.
[[nodiscard]] bool read_cache_entry(std::span<const u8> bytes, i64 *format, std::vector<u8> *binary);
// Empty when the binary is too long for the format.
std::vector<u8> write_cache_entry(i64 format, std::span<const u8> binary);
std::string format_shader_failure(std::string_view label, std::string_view log, std::string_view source,
                                  Device_Vendor vendor);

}  // namespace kri
