// The "kri-gl" back end: performs recorded commands with direct-state-access OpenGL 4.5 calls
// through the `gl` entry-point table, on a context of its own made on the client's window.
//
// What it performs: Initialize (programs compile between submissions, see `update`), Destroy,
// Upload, Download, Clear, Blit, Belt, Resize, Debug, Profile, Generate Mipmaps, Record and
// Replay, Dispatch and Draw with their indirect forms. Capture does nothing here (no graphics
// debugger's in-application interface is read on this platform). Analyze is not performed: a
// stream that holds one makes submit fail with an Error line naming the command.
//
// Sections, in the order of the file, each under a rule of dashes that begins with its name:
// - Names and tables: commands, debuggers, vendors, texture formats, the probed extensions.
// - The back end's state: its blocks in the pool slots, its caches, its pending work.
// - Driver messages: the debug callback and the commands that led up to an error.
// - Driver probes: the shader extensions that compile, the subgroups' real width.
// - Resources: the back buffer, the pixel store, textures, heaps and targets.
// - Transfers: uploads and downloads, clears, blits, the belt's fences.
// - GPU timers: timestamp slots, the Profile command, their read-back.
// - Recorders and replayers: rings of pixel buffers between the GPU and the callbacks.
// - Programs: compiling, the binary cache, validation, the pending list.
// - Draw and dispatch state: programs, uniforms, samplers and units bound through their caches.
// - Hazards: the barriers a use of what a shader wrote needs.
// - Debug labels: resources' names and metadata given to the driver.
// - Dispatches and draws: vertex arrays, draw framebuffers and the calls themselves.
// - The back end's procedures: init, fini, update, submit, present, the blocks' sizes.
// - The back end's table: the table of procedures and its names.
// - The device: vendor, model and driver read from the driver's strings; the options.
#include "kri/kri_internal.h"

#include "core/format.h"
#include "core/leave_point.h"
#include "core/log.h"
#include "gl/gl.h"
#include "kio/kio.h"
#include "kse/kse.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <list>
#include <set>
#include <shared_mutex>
#include <variant>

namespace kri {

namespace {

using gl::api;

// ---------------------------------------------------------------------------------------------
// Names and tables: commands, debuggers, vendors, texture formats and the probed extensions.

constexpr std::string_view PADDED_NAMES[] = {
    "INITIALIZE       ", "DESTROY          ", "UPLOAD           ", "DOWNLOAD         ", "DEBUG            ",
    "ANALYZE          ", "PROFILE          ", "CAPTURE          ", "DISPATCH         ", "DISPATCH INDIRECT",
    "DRAW             ", "DRAW INDIRECT    ", "BLIT             ", "CLEAR            ", "RECORD           ",
    "REPLAY           ", "BELT             ", "RESIZE           ", "GENERATE MIPMAPS ",
};
// One row for each command tag, in the order of the tags, because padded_command_name indexes by
// the tag's value. A tag added without its row stops the build here; the check covers the count,
// so the order has to be kept by hand.
static_assert(std::size(PADDED_NAMES) == usize(Command_Tag::Count));

// Indexed by the value of GL_Debugger in gl_debugger and format_value, so the rows must follow the
// order of that enum.
constexpr std::string_view DEBUGGER_NAMES[] = {"NONE", "APITRACE", "RENDERDOC", "NSIGHT"};

// A word looked for in the driver's GL_VENDOR text and the vendor it leads to. Several words may
// lead to one vendor, as "AMD" and "ATI" do; parse_vendor takes the first row that matches.
struct Vendor_Row {
    std::string_view name;
    Device_Vendor vendor;
};
constexpr Vendor_Row VENDOR_ROWS[] = {{"NVIDIA", Device_Vendor::NVIDIA},
                                      {"nouveau", Device_Vendor::NVIDIA},
                                      {"Intel", Device_Vendor::INTEL},
                                      {"AMD", Device_Vendor::AMD},
                                      {"ATI", Device_Vendor::AMD}};

// Pieces that parse_model drops from the renderer text wherever they occur, compared with their
// case. The entry "/" is special: it drops everything up to the next space.
constexpr std::string_view MODEL_TOKENS[] = {"NVIDIA", "AMD",      "Intel", "ATI",  "Series", "Mesa",
                                             "Graphics", "GPU", "Laptop", "with", "Design", "/"};

// How texels of one format are stored and moved: `internal` is the sized format of the GL storage,
// `format` and `type` describe the same texels in client memory for uploads, downloads and
// read-backs.
struct Format_Row {
    GLenum internal, format, type;
};
// Indexed by the value of Texture_Format, so a row's place matters as much as its content. Integer
// formats need the _INTEGER client formats; GL refuses to move their texels with the plain ones.
constexpr Format_Row FORMAT_ROWS[] = {
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT},
    {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE},
    {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT},
    {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT},
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE},
    {GL_RG16, GL_RG, GL_UNSIGNED_SHORT},
    {GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE},
    {GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT},
    {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT},
    {GL_RG16F, GL_RG, GL_HALF_FLOAT},
    {GL_RG32F, GL_RG, GL_FLOAT},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE},
    {GL_R16, GL_RED, GL_UNSIGNED_SHORT},
    {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE},
    {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT},
    {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT},
    {GL_R16F, GL_RED, GL_HALF_FLOAT},
    {GL_R32F, GL_RED, GL_FLOAT},
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT},
    {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV},
};
static_assert(std::size(FORMAT_ROWS) == usize(Texture_Format::Count));

// Extensions whose shader use is probed, in the order of the feature flags.
constexpr std::string_view PROBED_EXTENSIONS[] = {
    "GL_NV_gpu_shader5",    "GL_NV_shader_thread_group",   "GL_NV_shader_thread_shuffle",
    "GL_ARB_shader_ballot", "GL_ARB_shader_group_vote",    "GL_AMD_shader_ballot",
    "GL_AMD_gpu_shader_half_float", "GL_EXT_shader_16bit_storage",
};

// Takes a byte as a Latin-1 character: ASCII letters, 0xC0 to 0xFF without the multiplication and
// division signs (0xD7 and 0xF7), and the three single letters at 0xAA, 0xB5 and 0xBA. Digits and
// punctuation are no letters, so they end a word for contains_word.
bool is_letter(u8 c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    if (c >= 0xC0 && c != 0xD7 && c != 0xF7) return true;
    return c == 0xAA || c == 0xB5 || c == 0xBA;
}

// The search goes on behind the inserted text. A replacement that contains the text looked for,
// such as "RX" to "RX ", is therefore not found again, and the loop ends.
void replace_all(std::string &s, std::string_view from, std::string_view to) {
    for (usize at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// ---------------------------------------------------------------------------------------------
// The back end's state: its blocks in the pool slots, its caches and the work it has pending.

// The back end's blocks inside the pool slots, after each kind's core part.
struct GL_Texture {
    // `name` owns the storage; `srgb_view` is a second name over the same texels that decodes them
    // as sRGB when sampled. The view is made for RGBA_UNORM8 alone and stays 0 for the other
    // formats.
    u32 name = 0;
    u32 srgb_view = 0;
};
// The name is 0 once the heap is destroyed and also when the driver refused its storage, in which
// case the heap's storage_refused is set as well.
struct GL_Heap {
    u32 name = 0;
};
// Which attachments a draw writes is state of the framebuffer object itself, so the cache of that
// choice lives with the target and not among the context's caches in GL_Backend.
struct GL_Target {
    u32 framebuffer = 0;
    u32 draw_count = 0;  // the draw buffers last set
    GLenum draw_buffers[8] = {};
};

template <class Block>
Block *block_of(void *object, Pool_Kind kind) {
    // The back end's block begins directly behind the core part of the slot, so `object` must be
    // the start of a slot of this kind. Textures of the four kinds are all measured with the core
    // size of Texture_2D.
    return reinterpret_cast<Block *>(static_cast<u8 *>(object) + pool_core_size(kind));
}
GL_Texture *block_of(Texture *t) { return block_of<GL_Texture>(t, Pool_Kind::Texture_2D); }
GL_Heap *block_of(Heap *h) { return block_of<GL_Heap>(h, Pool_Kind::Heap); }
GL_Target *block_of(Target *t) { return block_of<GL_Target>(t, Pool_Kind::Target); }

// Bytes [start, start + length) of the belt that the GPU may still be reading until `sync` is
// signalled. The list of fences owns the sync object, so whoever drops an entry deletes its sync
// first.
struct Belt_Fence {
    u64 start = 0, length = 0;
    GLsync sync = nullptr;
};

// The offscreen image that stands for the swapchain. Draws to the swapchain target land in
// `framebuffer`, and gl_present copies it to `default_framebuffer`, the one that was bound when
// the context was set up.
struct Back_Buffer {
    i32 default_framebuffer = 0;
    u32 framebuffer = 0;
    u32 texture = 0;
    i32 width = 0, height = 0;
};


// One shader of a program being built. Its text stays until the program's outcome is known: a
// refused binary is compiled from it, and a failed compile is reported with it. An empty text
// means that the program has no such stage.
struct Pending_Stage {
    GLenum stage = 0;
    std::string text;  // the whole text given to the driver
    GLuint shader = 0;
    bool attached = false;
};
// A program between its Initialize and its outcome.
struct Pending_Program {
    // Borrowed: destroy_program takes the entry off the pending list before the program's block is
    // given up.
    Program *program = nullptr;
    Pending_Stage stages[2];
    bool linked = false;  // attached and linking, or loaded from a binary
    Cache_Key key;
    Promise *completion = nullptr;
    bool from_binary = false;
};
// An LRU cache of GL objects keyed by a description compared byte for byte, most recent first.
template <class Key>
struct Lru_Entry {
    // Compared as raw bytes, padding included. Two equal descriptions meet only when their unused
    // bytes are equal too, so a key has to be built from a fully initialized value.
    Key key;
    GLuint name = 0;
};
using Sampler_Entry = Lru_Entry<Sampler_Desc>;
using Vertex_Array_Entry = Lru_Entry<Vertex_Input>;

// The name cached for `key` (now the most recent), or 0. On a miss a full cache first evicts its
// least recent entry through `evict`, so the caller can insert.
template <class Key, class Evict>
GLuint lru_find(std::list<Lru_Entry<Key>> &cache, const Key &key, u64 capacity, Evict evict) {
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (std::memcmp(&it->key, &key, sizeof key) != 0) continue;
        // Splicing relinks the node in place, without copying its key, and makes it the last one
        // to be evicted.
        cache.splice(cache.begin(), cache, it);
        return cache.front().name;
    }
    // Room is made before the caller creates its object, so the list does not grow past its
    // capacity when the caller then inserts one entry. `evict` has to delete the object and also
    // clear it from the binding caches, because GL may hand out a deleted name again.
    if (!cache.empty() && cache.size() >= capacity) {
        evict(cache.back().name);
        cache.pop_back();
    }
    return 0;
}
// What an image unit was last bound with. The four members are 32 bits wide each, which leaves no
// padding to disturb the byte comparison in bind_images.
struct Image_Unit {
    GLuint name = 0;
    u32 level = 0;
    GLenum access = 0, format = 0;
};
// The buffer range last bound to a storage point. bind_storage keeps a binding that starts at the
// same byte and is at least as long as the one wanted.
struct Storage_Range {
    GLuint name = 0;
    i64 offset = 0;
    u64 size = 0;
};

// A byte range of a buffer that a shader wrote, with the barrier bits issued since.
struct Written_Range {
    // Half-open: `end` is the first byte after the range. `issued` starts at 0 with the write and
    // gathers the bits of later barriers; a use whose bit is missing there still needs one.
    u64 begin = 0, end = 0;
    GLbitfield issued = 0;
};

// A whole-level texture download waiting for the GPU: the level was read into `pbo` and is
// copied out to the transfer once the countdown has run out.
struct Pending_Download {
    // The texture and the transfer are borrowed and must outlive the entry, while the pixel buffer
    // belongs to it. An entry leaves the list when its bytes are copied out, when the texture is
    // destroyed, or at gl_fini; in each case the transfer's promise is settled.
    Texture *texture = nullptr;
    u64 level = 0;
    Transfer *transfer = nullptr;
    GLuint pbo = 0;
    i64 countdown = 4;
};

// Built in place by gl_init in a block of the size that gl_sizes reports, and destroyed by
// gl_fini. Many members mirror the state of the GL context so that repeated bindings cost nothing.
// A GL call that changes such state has to go through the matching cache or update it, otherwise a
// later bind is skipped wrongly.
struct GL_Backend {
    void *context = nullptr;
    SDL_Window *window = nullptr;
    kio::Context *kio = nullptr;
    GL_Options options;
    i32 pixel_store[6] = {-1, -1, -1, -1, -1, -1};  // unpack a/r/h, pack a/r/h; -1 = not yet set
    Render_State state;  // what the context is believed to hold
    Back_Buffer back;
    u32 empty_framebuffer = 0;
    std::set<std::string> extensions;
    bool features[14] = {};
    Device device;
    API_Info api;
    std::vector<Belt_Fence> fences;
    std::vector<i32> binary_formats;
    bool history_on = false;
    // Latched by an error or undefined behaviour in the debug callback and by a belt wait that
    // fails. It is cleared at the end of gl_init; once it is up, gl_update, gl_submit and
    // gl_present return false.
    std::atomic<bool> error{false};
    std::mutex history_lock;
    std::vector<Command_Header> history;
    GL_Debugger debugger = GL_Debugger::NONE;
    i64 subgroup_size = 0, warps_per_sm = 0, sm_count = 0;
    // The lasting write mapping of the belt heap: null until that heap is initialized, after it is
    // destroyed, and when the driver would not make or map it.
    u8 *belt_mapping = nullptr;
    bool debug = false;
    bool has_parallel_compile = false;
    kio::Mount *cache = nullptr;  // the "gl" mount of the program cache; null when none
    std::vector<Pending_Program> pending_programs;
    std::vector<Timer *> timers;  // live GPU timers
    std::vector<Pending_Download> downloads;
    // The slot that Profile commands fill now; update_timers moves it on by one at each update.
    u32 timer_slot = 0;
    // Binding caches: what the context is believed to hold.
    GLuint current_program = 0, bound_vertex_array = 0, draw_framebuffer = 0;
    bool srgb_writes = false;  // GL_FRAMEBUFFER_SRGB is enabled
    GLuint dispatch_indirect = 0, draw_indirect = 0, pixel_pack = 0;
    GLuint texture_units[MAX_BINDINGS] = {}, sampler_units[MAX_BINDINGS] = {};
    Image_Unit image_units[MAX_BINDINGS];
    Storage_Range storage_ranges[MAX_BINDINGS];
    std::list<Sampler_Entry> samplers;          // most recently used first
    std::list<Vertex_Array_Entry> vertex_arrays;  // most recently used first
    // Objects written by shaders, with the barrier bits issued since.
    std::map<GLuint, std::vector<Written_Range>> written_heaps;
    std::map<GLuint, GLbitfield> written_textures;
};
// GL_Target is the largest of the three with 40 bytes: two 32-bit members and eight GLenum values.
static_assert(sizeof(GL_Texture) <= 64 && sizeof(GL_Heap) <= 64 && sizeof(GL_Target) <= 64);

// ---------------------------------------------------------------------------------------------
// Driver messages: an error or undefined behaviour logs the commands that led up to it.

void APIENTRY debug_message_callback(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar *message,
                                       const void *user) {
    // The user pointer is the back end that gl_init registered together with this callback.
    auto *b = static_cast<GL_Backend *>(const_cast<void *>(user));
    // After the first error further messages are dropped, so the log keeps that error and the
    // commands before it instead of everything that follows from it.
    if (b->error.load()) return;
    // Called from inside the GL call that raised the message, and it logs: the thread counts as
    // outside that call meanwhile.
    const core::Outside_Leave_Point logging;
    if (type == GL_DEBUG_TYPE_ERROR) {
        core::log_error("%s", message);
    } else {
        core::log_warning("%s", message);
        // Messages of other kinds, such as performance hints, end here as warnings. An error or
        // undefined behaviour goes on to print the history and to latch the error flag, which
        // fails the frame.
        if (type != GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR) return;
    }
    core::log_info("Most recent commands leading up to error:");
    {
        std::lock_guard guard(b->history_lock);
        // Newest first, so the command that was being performed comes at the top. Debug and
        // Profile records are left out; they would stand between the commands that move data or
        // draw.
        for (auto it = b->history.rbegin(); it != b->history.rend(); ++it) {
            if (it->tag == Command_Tag::Debug || it->tag == Command_Tag::Profile) continue;
            Location loc{it->file, it->line, it->column, it->procedure};
            core::log_info("\t%s from %v", padded_command_name(it->tag), loc);
        }
    }
    b->error.exchange(true);
}

// ---------------------------------------------------------------------------------------------
// Driver probes: the shader extensions that compile and the subgroups' real width.

bool probe_extension(std::string_view name) {
    // An extension that the driver lists may still be refused by its shader compiler, so a minimal
    // compute shader that requires it is compiled and linked. Both have to succeed. The shader and
    // program are deleted on either way out; a context must be current and the entry points
    // loaded.
    std::string source = core::format("#version 460 core\n#extension %s : require\nlayout (local_size_x = 1) in;\n"
                                      "void main() {}\n",
                                      name);
    const char *text = source.c_str();
    GLuint shader = api.CreateShader(GL_COMPUTE_SHADER);
    api.ShaderSource(shader, 1, &text, nullptr);
    api.CompileShader(shader);
    GLint ok = 0;
    api.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        api.DeleteShader(shader);
        return false;
    }
    GLuint program = api.CreateProgram();
    api.AttachShader(program, shader);
    api.LinkProgram(program);
    api.GetProgramiv(program, GL_LINK_STATUS, &ok);
    api.DetachShader(program, shader);
    api.DeleteProgram(program);
    api.DeleteShader(shader);
    return ok != 0;
}

// The width the driver's subgroups really have, read from gl_SubGroupSizeARB by one dispatch;
// 0 when the shader cannot be built. Leaves no program, buffer or binding behind.
i64 query_subgroup_size() {
    // One work group of 64 invocations runs, and invocation 0 alone writes the result, so there is
    // no race on the single uint.
    const char *source =
        "#version 450 core\n"
        "#extension GL_ARB_shader_ballot : require\n"
        "layout(local_size_x = 64) in;\n"
        "layout(std430, binding = 0) buffer Result { uint size; };\n"
        "void main() { if (gl_LocalInvocationIndex == 0u) size = gl_SubGroupSizeARB; }\n";
    GLuint shader = api.CreateShader(GL_COMPUTE_SHADER);
    api.ShaderSource(shader, 1, &source, nullptr);
    api.CompileShader(shader);
    // The compile status is not asked for: a shader that did not compile makes the link fail, and
    // the link status is checked.
    GLuint program = api.CreateProgram();
    api.AttachShader(program, shader);
    api.LinkProgram(program);
    GLint linked = 0;
    api.GetProgramiv(program, GL_LINK_STATUS, &linked);
    u32 size = 0;
    if (linked) {
        GLuint buffer = 0;
        api.CreateBuffers(1, &buffer);
        // The storage starts with the 0 in `size`, so a shader that stores nothing yields 0, which
        // the caller takes as "not known".
        api.NamedBufferStorage(buffer, sizeof size, &size, GL_DYNAMIC_STORAGE_BIT);
        api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
        api.UseProgram(program);
        api.DispatchCompute(1, 1, 1);
        // Makes the shader's write visible to the buffer read below. Without it the read could
        // still return the 0 from before the dispatch.
        api.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        api.GetNamedBufferSubData(buffer, 0, sizeof size, &size);
        // Back to no program and no storage buffer. The binding caches start from 0 and are not
        // told about this probe, so the context has to match them again.
        api.UseProgram(0);
        api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
        api.DeleteBuffers(1, &buffer);
    }
    api.DetachShader(program, shader);
    api.DeleteProgram(program);
    api.DeleteShader(shader);
    return i64(size);
}

// ---------------------------------------------------------------------------------------------
// Resources: the back buffer, the pixel store, and textures, heaps and targets made and destroyed.

void resize_back_buffer(Back_Buffer *back, i32 width, i32 height) {
    // An unchanged size keeps the image. The test of the texture lets the first call through even
    // when the window reports 0 by 0, the size a new Back_Buffer already holds.
    if (back->width == width && back->height == height && back->texture) return;
    GLuint texture = 0, framebuffer = 0;
    api.CreateTextures(GL_TEXTURE_2D, 1, &texture);
    api.TextureParameteri(texture, GL_TEXTURE_BASE_LEVEL, 0);
    api.TextureParameteri(texture, GL_TEXTURE_MAX_LEVEL, 0);
    // Storage of this kind cannot change its size, so a resize makes a new texture and framebuffer
    // and deletes the old pair. A minimized window's 0 is raised to 1, since GL refuses an empty
    // texture; width and height below still record what was asked for.
    api.TextureStorage2D(texture, 1, GL_RGBA8, std::max(width, 1), std::max(height, 1));
    api.CreateFramebuffers(1, &framebuffer);
    api.NamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
    api.NamedFramebufferDrawBuffer(framebuffer, GL_COLOR_ATTACHMENT0);
    if (back->framebuffer) api.DeleteFramebuffers(1, &back->framebuffer);
    if (back->texture) api.DeleteTextures(1, &back->texture);
    back->texture = texture;
    back->framebuffer = framebuffer;
    back->width = width;
    back->height = height;
}

// Pixel-store parameters go through their cache: a value already set costs no call. Alignment
// is always 1; a row length and image height of 0 mean the rows of the region itself.
void set_pixel_store(GL_Backend *b, bool pack, i32 row_length = 0, i32 image_height = 0) {
    // The order must match the slots of pixel_store: 0 to 2 for unpack, 3 to 5 for pack. Packing
    // with a row length of 256, for example, wants 1, 256 and 0 in slots 3, 4 and 5. A slot that
    // holds -1 equals no wanted value here and is sent.
    static constexpr GLenum names[6] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT,
                                        GL_PACK_ALIGNMENT,   GL_PACK_ROW_LENGTH,   GL_PACK_IMAGE_HEIGHT};
    const i32 wanted[3] = {1, row_length, image_height};
    for (int i = 0; i < 3; ++i) {
        int slot = (pack ? 3 : 0) + i;
        if (b->pixel_store[slot] == wanted[i]) continue;
        api.PixelStorei(names[slot], wanted[i]);
        b->pixel_store[slot] = wanted[i];
    }
}

GLenum texture_target(Texture_Kind kind) {
    switch (kind) {
        case Texture_Kind::Texture_1D: return GL_TEXTURE_1D;
        case Texture_Kind::Texture_2D: return GL_TEXTURE_2D;
        case Texture_Kind::Texture_3D: return GL_TEXTURE_3D;
        case Texture_Kind::Texture_CM: return GL_TEXTURE_CUBE_MAP;
    }
    // Reached for a value outside the enum, which the switch above does not cover.
    return GL_TEXTURE_2D;
}

void bind_buffer(GL_Backend *b, GLuint name, GLenum target, GLuint *cache);

// The GL texture behind a texture: the window's stands for the swapchain texture.
GLuint texture_name(GL_Backend *b, Texture *t) {
    return t == t->header.context->swapchain_texture ? b->back.texture : block_of(t)->name;
}
// As texture_name does for textures: the swapchain target gets no framebuffer of its own from
// initialize_target, so the back buffer's is given in its place.
GLuint framebuffer_name(GL_Backend *b, Target *t) {
    return t == t->header.context->swapchain_target ? b->back.framebuffer : block_of(t)->framebuffer;
}

// Accepts a null transfer or one that nobody waits on. A caller settles the promise as its last
// step, because a waiter may read the bytes, or let go of the transfer, as soon as it sees the
// value.
void complete(Transfer *transfer, bool ok) {
    if (transfer && transfer->promise) transfer->promise->exchange(ok ? PROMISE_COMPLETED : PROMISE_FAILED);
}

// Forgets a pixel buffer about to be deleted in the binding caches that may hold it.
void delete_pixel_buffer(GL_Backend *b, GLuint pbo) {
    // GL drops a deleted buffer from the context's binding points and may give its name to a new
    // buffer. If a cache still held the number, bind_buffer would take that new buffer as bound
    // and skip the call.
    api.DeleteBuffers(1, &pbo);
    for (GLuint *cache : {&b->pixel_pack, &b->dispatch_indirect, &b->draw_indirect})
        if (*cache == pbo) *cache = 0;
}

// Allocates all levels at once as immutable storage, whose size and format stay fixed until the
// texture is destroyed. The contents are undefined until an upload, clear or draw fills them.
void initialize_texture(Texture *t) {
    GL_Texture *g = block_of(t);
    *g = {};
    GLenum target = texture_target(t->kind);
    const Format_Row &f = FORMAT_ROWS[usize(t->format)];
    // A level count of 0 counts as one level, which gives GL_TEXTURE_MAX_LEVEL 0; a count of 5
    // gives 4. Extents of 0 are raised to 1 in the same way further down, because GL refuses empty
    // storage.
    GLsizei levels = GLsizei(std::max<u64>(t->level_count, 1));
    api.CreateTextures(target, 1, &g->name);
    api.TextureParameteri(g->name, GL_TEXTURE_BASE_LEVEL, 0);
    api.TextureParameteri(g->name, GL_TEXTURE_MAX_LEVEL, levels - 1);
    u32 w = std::max(t->extent[0], 1u), h = std::max(t->extent[1], 1u), d = std::max(t->extent[2], 1u);
    switch (t->kind) {
        case Texture_Kind::Texture_1D: api.TextureStorage1D(g->name, levels, f.internal, w); break;
        case Texture_Kind::Texture_2D:
        // For a cube map target this one call allocates the six faces.
        case Texture_Kind::Texture_CM: api.TextureStorage2D(g->name, levels, f.internal, w, h); break;
        case Texture_Kind::Texture_3D: api.TextureStorage3D(g->name, levels, f.internal, w, h, d); break;
    }
    if (t->format == Texture_Format::RGBA_UNORM8) {
        // glTextureView wants a name that has no target yet. glGenTextures gives such a name; one
        // from glCreateTextures already has its target and would be refused.
        api.GenTextures(1, &g->srgb_view);
        // The view covers the levels of the texture and its one layer, or the six faces of a cube
        // map. It shares the texels, so what is written through the plain name is seen through the
        // view.
        api.TextureView(g->srgb_view, target, g->name, GL_SRGB8_ALPHA8, 0, levels, 0,
                        t->kind == Texture_Kind::Texture_CM ? 6 : 1);
    }
}

void initialize_heap(GL_Backend *b, Heap *heap) {
    GL_Heap *g = block_of(heap);
    *g = {};
    api.CreateBuffers(1, &g->name);
    // The belt is written by the CPU through one mapping that stays in place while the GPU reads.
    // Persistent allows that use; coherent makes the writes visible without a flush. The order
    // between the two sides still comes from the fences in perform_belt.
    bool belt = heap == heap->header.context->belt_heap;
    GLbitfield flags = GL_DYNAMIC_STORAGE_BIT;
    if (belt) flags |= GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    else if (heap->kind & HEAP_CLIENT_STORAGE) flags |= GL_CLIENT_STORAGE_BIT;
    // Errors left by earlier commands are asked away first, so that only this storage's refusal
    // is read after it.
    (void)gl::take_out_of_memory();
    api.NamedBufferStorage(g->name, GLsizeiptr(heap->size), nullptr, flags);
    bool made = !gl::take_out_of_memory();
    // The storage can be there and the mapping still fail. For the belt that counts as a refusal
    // too, because nothing could be written into it.
    if (made && belt) {
        b->belt_mapping = static_cast<u8 *>(api.MapNamedBufferRange(
            g->name, 0, GLsizeiptr(heap->size), GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT));
        made = b->belt_mapping != nullptr;
    }
    if (made) return;
    if (belt)
        core::log_error("The graphics driver could not make the belt of %v through which streams reach their "
                        "buffers (GL_OUT_OF_MEMORY): nothing streamed is drawn",
                        core::byte_size_text(heap->size));
    else
        core::log_error("The graphics driver could not make a heap of %v (GL_OUT_OF_MEMORY): nothing placed on it "
                        "is copied or drawn",
                        core::byte_size_text(heap->size));
    // The flag tells the rest of the back end to leave this heap alone: transfers of it fail, and
    // clears, blits, draws and dispatches that name it are skipped.
    api.DeleteBuffers(1, &g->name);
    g->name = 0;
    heap->storage_refused = true;
}

void initialize_target(Target *t) {
    // Draws to the swapchain target use the back buffer's framebuffer, which resize_back_buffer
    // makes.
    if (t == t->header.context->swapchain_target) return;
    GL_Target *g = block_of(t);
    *g = {};
    api.CreateFramebuffers(1, &g->framebuffer);
    for (u64 i = 0; i < t->attachment_count; ++i) {
        const Target_Attachment &a = t->attachments[i];
        // The attachment's place in the list is its colour number, also when a depth attachment
        // stands before it. With RGBA8, D32F, RGBA8 the points are colour 0, depth and colour 2;
        // colour 1 stays empty.
        GLenum point = GL_COLOR_ATTACHMENT0 + GLenum(i);
        if (a.texture->format == Texture_Format::D24_S8 || a.texture->format == Texture_Format::D32F_S8)
            point = GL_DEPTH_STENCIL_ATTACHMENT;
        else if (a.texture->format == Texture_Format::D32F)
            point = GL_DEPTH_ATTACHMENT;
        // A layered attachment names a single layer or face of the level. Without it the level is
        // attached as a whole, which for a cube map or 3D texture covers all of its layers.
        if (a.layered)
            api.NamedFramebufferTextureLayer(g->framebuffer, point, block_of(a.texture)->name, GLint(a.level),
                                             GLint(a.layer));
        else
            api.NamedFramebufferTexture(g->framebuffer, point, block_of(a.texture)->name, GLint(a.level));
    }
}

// Deletes the GL objects of textures, targets and heaps. The other kinds have procedures of their
// own, which gl_submit picks before it comes here.
void destroy_resource(GL_Backend *b, Resource r) {
    switch (r.tag) {
        case Resource_Tag::Texture: {
            // Downloads still waiting on the texture end as failed: their bytes never arrive.
            std::erase_if(b->downloads, [&](const Pending_Download &d) {
                if (d.texture != r.object) return false;
                delete_pixel_buffer(b, d.pbo);
                complete(d.transfer, false);
                return true;
            });
            GL_Texture *g = block_of(static_cast<Texture *>(r.object));
            if (g->srgb_view) api.DeleteTextures(1, &g->srgb_view);
            if (g->name) api.DeleteTextures(1, &g->name);
            *g = {};
            break;
        }
        case Resource_Tag::Target: {
            GL_Target *g = block_of(static_cast<Target *>(r.object));
            if (g->framebuffer) api.DeleteFramebuffers(1, &g->framebuffer);
            *g = {};
            break;
        }
        case Resource_Tag::Heap: {
            auto *heap = static_cast<Heap *>(r.object);
            GL_Heap *g = block_of(heap);
            // The fences describe ranges of the belt that is going away. Kept, they would make
            // perform_belt wait for bytes that belong to no buffer.
            if (heap == heap->header.context->belt_heap && b->belt_mapping) {
                api.UnmapNamedBuffer(g->name);
                b->belt_mapping = nullptr;
                for (Belt_Fence &f : b->fences) api.DeleteSync(f.sync);
                b->fences.clear();
            }
            if (g->name) api.DeleteBuffers(1, &g->name);
            *g = {};
            break;
        }
        default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Transfers, clears, blits and the belt's fences.

// A box of one level, read or written in place in the transfer's copy of the whole texture.
bool transfer_texture_subregion(GL_Backend *b, const Cmd_Transfer &c, bool upload) {
    auto *t = static_cast<Texture *>(c.resource.object);
    const Texture_Subregion &r = c.region.subregion;
    if (r.level >= std::max<u64>(t->level_count, 1)) return false;
    const Texture_Level &l = t->levels[r.level];
    // Width and height of the whole level, not of the box: the transfer's memory is laid out as
    // the full texture, and the box is found inside it.
    const u64 w = l.extent[0], h = l.extent[1];
    const bool cube = t->kind == Texture_Kind::Texture_CM;
    // On a cube map the third axis counts faces, so its limit is 6; on the other kinds it is the
    // depth, at least 1.
    const u64 depth = cube ? 6 : std::max<u64>(l.extent[2], 1);
    // The box must not be empty and must lie inside the level on all three axes. The sums are made
    // in 64 bits, so a large offset cannot wrap round to a small one.
    for (int i = 0; i < 3; ++i)
        if (r.size[i] == 0 || u64(r.offset[i]) + r.size[i] > (i == 2 ? depth : std::max<u64>(l.extent[i], 1)))
            return false;
    // Even a small box needs a transfer that reaches to the end of its level, since the box is
    // addressed at its place in the whole.
    if (c.transfer->size < l.offset + l.size) return false;
    const u64 bits = texel_bits(t->format);
    const u64 face = cube ? (upload ? u64(r.face) : r.offset[2]) : 0;
    const u64 z = cube ? 0 : r.offset[2];
    // Byte position of the box's first texel. For a 2D texture of 32 bits a texel, a level 64 wide
    // at offset 0 and a box at (3, 2), this is 32 * (64 * 2 + 3) / 8 = 524. The division by 8
    // comes last, after the texels are counted in bits.
    const u64 start = l.offset + (cube ? face * (l.size / 6) : 0) + bits * (w * (r.offset[1] + z * h) + r.offset[0]) / 8;
    u8 *bytes = c.transfer->chunk->data + c.transfer->offset + start;
    const Format_Row &f = FORMAT_ROWS[usize(t->format)];
    GLuint name = texture_name(b, t);
    // The row length makes GL step by a full row of the level from one row of the box to the next,
    // and the image height does the same for the slices of a 3D texture. With 0 the rows of the
    // box would be taken as lying directly behind one another.
    const i32 row_length = t->kind == Texture_Kind::Texture_1D ? 0 : i32(w);
    const i32 image_height = t->kind == Texture_Kind::Texture_3D ? i32(h) : 0;
    set_pixel_store(b, !upload, row_length, image_height);
    const GLint x = GLint(r.offset[0]), y = GLint(r.offset[1]);
    const GLsizei sx = GLsizei(r.size[0]), sy = GLsizei(r.size[1]), sz = GLsizei(r.size[2]);
    if (!upload) {
        // With a pixel buffer bound for packing, GL would read `bytes` as an offset into that
        // buffer. Unbound, it writes to client memory and returns when the texels are there, so
        // this download is finished at once, unlike that of a whole level.
        bind_buffer(b, 0, GL_PIXEL_PACK_BUFFER, &b->pixel_pack);
        // The size given to GL is what the transfer has left from `start`, so GL refuses the read
        // instead of writing past the transfer's end.
        api.GetTextureSubImage(name, GLint(r.level), x, y, GLint(r.offset[2]), sx, sy, sz, f.format, f.type,
                               GLsizei(c.transfer->size - start), bytes);
        return true;
    }
    switch (t->kind) {
        case Texture_Kind::Texture_1D: api.TextureSubImage1D(name, GLint(r.level), x, sx, f.format, f.type, bytes); break;
        case Texture_Kind::Texture_2D:
            api.TextureSubImage2D(name, GLint(r.level), x, y, sx, sy, f.format, f.type, bytes);
            break;
        case Texture_Kind::Texture_3D:
            api.TextureSubImage3D(name, GLint(r.level), x, y, GLint(z), sx, sy, sz, f.format, f.type, bytes);
            break;
        case Texture_Kind::Texture_CM:
            api.TextureSubImage3D(name, GLint(r.level), x, y, GLint(face), sx, sy, 1, f.format, f.type, bytes);
            break;
    }
    return true;
}

// Uploads and downloads of one texture level or one heap range.
bool transfer_texture(GL_Backend *b, const Cmd_Transfer &c, bool upload) {
    auto *t = static_cast<Texture *>(c.resource.object);
    if (c.region.tag == Region_Tag::Texture_Subregion) return transfer_texture_subregion(b, c, upload);
    u64 level = c.region.tag == Region_Tag::Texture ? c.region.texture.level : 0;
    // A region of another kind, or a level the texture does not have, is refused before anything
    // is touched; perform_transfer then settles the promise as failed.
    if (c.region.tag != Region_Tag::Texture || level >= std::max<u64>(t->level_count, 1)) return false;
    const Texture_Level &l = t->levels[level];
    // The transfer holds the levels of the texture at their own offsets, so it must reach to the
    // end of the one being moved.
    if (c.transfer->size < l.offset + l.size) return false;
    u8 *bytes = c.transfer->chunk->data + c.transfer->offset + l.offset;
    const Format_Row &f = FORMAT_ROWS[usize(t->format)];
    GLuint name = texture_name(b, t);
    set_pixel_store(b, !upload);
    GLsizei w = GLsizei(l.extent[0]), h = GLsizei(l.extent[1]), d = GLsizei(l.extent[2]);
    if (!upload) {
        // The level goes into a pixel buffer of its own and is copied out a few updates later,
        // when the GPU is done with it, so the read does not wait for the frame's work.
        GLuint pbo = 0;
        api.CreateBuffers(1, &pbo);
        (void)gl::take_out_of_memory();
        api.NamedBufferStorage(pbo, GLsizeiptr(l.size), nullptr, GL_MAP_READ_BIT);
        if (gl::take_out_of_memory()) {
            core::log_error("The graphics driver could not make the %v pixel buffer of a texture's download "
                            "(GL_OUT_OF_MEMORY): the download fails",
                            core::byte_size_text(l.size));
            api.DeleteBuffers(1, &pbo);
            return false;
        }
        bind_buffer(b, pbo, GL_PIXEL_PACK_BUFFER, &b->pixel_pack);
        // The new entry carries the transfer until its bytes arrive. perform_transfer notices that
        // the list has grown and leaves the promise open.
        b->downloads.push_back({t, level, c.transfer, pbo, 4});
        set_pixel_store(b, true);
        // With the pixel buffer bound for packing, the null pointer is offset 0 in that buffer.
        // The call queues the copy on the GPU and does not wait for it.
        api.GetTextureImage(name, GLint(level), f.format, f.type, GLsizei(l.size), nullptr);
        return true;
    }
    switch (t->kind) {
        case Texture_Kind::Texture_1D: api.TextureSubImage1D(name, GLint(level), 0, w, f.format, f.type, bytes); break;
        case Texture_Kind::Texture_2D:
            api.TextureSubImage2D(name, GLint(level), 0, 0, w, h, f.format, f.type, bytes);
            break;
        case Texture_Kind::Texture_3D:
        case Texture_Kind::Texture_CM:
            // A cube map takes its six faces as six layers in one call, so they must follow one
            // another in the transfer's memory.
            api.TextureSubImage3D(name, GLint(level), 0, 0, 0, w, h, t->kind == Texture_Kind::Texture_CM ? 6 : d,
                                  f.format, f.type, bytes);
            break;
    }
    return true;
}

bool transfer_heap(const Cmd_Transfer &c, bool upload) {
    auto *heap = static_cast<Heap *>(c.resource.object);
    // Defaults for a region that is the heap itself: the transfer's full size, from the heap's
    // first byte. A transfer smaller than the heap thus reaches its beginning alone, and a larger
    // one is refused below.
    u64 offset = 0, length = c.transfer->size, source = 0;
    if (c.region.tag == Region_Tag::Heap_Subregion) {
        offset = c.region.heap.offset;
        length = c.region.heap.length;
        source = c.region.heap.suboffset;
    } else if (c.region.tag != Region_Tag::Heap) {
        return false;
    }
    // Both sides are checked: the range inside the heap, and the same length from `source` inside
    // the transfer.
    if (heap->storage_refused || offset + length > heap->size || source + length > c.transfer->size) return false;
    u8 *bytes = c.transfer->chunk->data + c.transfer->offset + source;
    if (upload) api.NamedBufferSubData(block_of(heap)->name, GLintptr(offset), GLsizeiptr(length), bytes);
    else api.GetNamedBufferSubData(block_of(heap)->name, GLintptr(offset), GLsizeiptr(length), bytes);
    return true;
}

// Performs one upload or download and settles its promise, except for the download of a whole
// texture level, which update_pending_downloads settles later. An empty transfer fails at once.
void perform_transfer(GL_Backend *b, const Cmd_Transfer &c, bool upload) {
    if (!c.transfer || c.transfer->size == 0) {
        complete(c.transfer, false);
        return;
    }
    // Uploads come from client memory directly (the unpack buffer stays unbound); a texture
    // download completes later, from its pixel buffer.
    bool ok = false;
    if (c.resource.tag == Resource_Tag::Texture) {
        // A whole-level download and a box download both return true. The growth of the list tells
        // the first, whose bytes are still to come, from the second, whose bytes are already in
        // place.
        const usize pending = b->downloads.size();
        ok = transfer_texture(b, c, upload);
        if (ok && b->downloads.size() > pending) return;
    } else if (c.resource.tag == Resource_Tag::Heap) {
        ok = transfer_heap(c, upload);
    }
    complete(c.transfer, ok);
}

// Copies out the downloads whose countdown has run out: the fifth update after their submission.
void update_pending_downloads(GL_Backend *b) {
    std::erase_if(b->downloads, [b](Pending_Download &d) {
        bool ok = false;
        // A transfer whose size is 0 by now has no room for the bytes: the entry is dropped
        // without a wait and ends as failed.
        if (d.transfer->size != 0) {
            // Counts down before it tests. From 4, the first four updates leave 3, 2, 1 and 0 and
            // keep the entry; the fifth reaches -1 and copies.
            if (--d.countdown >= 0) return false;
            const Texture_Level &l = d.texture->levels[d.level];
            const void *mapped = api.MapNamedBuffer(d.pbo, GL_READ_ONLY);
            if (mapped) {
                std::memcpy(d.transfer->chunk->data + d.transfer->offset + l.offset, mapped, l.size);
                api.UnmapNamedBuffer(d.pbo);
                ok = true;
            }
        }
        // The copy above is complete before the promise is settled, so a waiter that sees success
        // finds the bytes. A buffer that could not be mapped ends as failed.
        delete_pixel_buffer(b, d.pbo);
        complete(d.transfer, ok);
        return true;
    });
}

void perform_clear(GL_Backend *b, const Cmd_Clear &c) {
    // The tag of the data says which member is set: 2 for the colours, depth and stencil of a
    // target, 1 for a single value for a texture or heap. A pair of resource and data that fits
    // neither is passed over.
    if (c.resource.tag == Resource_Tag::Target && c.data.tag == 2) {
        auto *t = static_cast<Target *>(c.resource.object);
        GLuint fb = framebuffer_name(b, t);
        const Clear_Target_Data &d = c.data.target;
        // Bits 0 to 7 of the mask choose colour attachments: a mask of 5 in these bits clears
        // attachments 0 and 2, each with its own colour.
        for (u32 i = 0; i < 8; ++i)
            if (d.attachments & (1u << i)) api.ClearNamedFramebufferfv(fb, GL_COLOR, GLint(i), d.colors[i]);
        bool depth = d.attachments & ATTACH_DEPTH, stencil = d.attachments & ATTACH_STENCIL;
        // A combined clear goes through one call, which takes the depth as a float and the stencil
        // as an integer. The separate calls read their value through a pointer of the matching
        // type, which is why the stencil is first widened to a GLint.
        if (depth && stencil) api.ClearNamedFramebufferfi(fb, GL_DEPTH_STENCIL, 0, d.depth, d.stencil);
        else if (depth) api.ClearNamedFramebufferfv(fb, GL_DEPTH, 0, &d.depth);
        else if (stencil) {
            GLint s = d.stencil;
            api.ClearNamedFramebufferiv(fb, GL_STENCIL, 0, &s);
        }
    } else if (c.resource.tag == Resource_Tag::Texture && c.data.tag == 1) {
        auto *t = static_cast<Texture *>(c.resource.object);
        const Format_Row &f = FORMAT_ROWS[usize(t->format)];
        // The value's components as 32-bit integers or floats, whatever the storage format.
        GLenum format = is_integer_format(t->format) ? f.format : GL_RGBA;
        if (t->format == Texture_Format::D32F) format = GL_DEPTH_COMPONENT;
        GLenum type = is_integer_format(t->format) ? GL_UNSIGNED_INT : GL_FLOAT;
        // Without a texture region the first level is cleared; the other levels keep their
        // contents.
        GLint level = c.region.tag == Region_Tag::Texture ? GLint(c.region.texture.level) : 0;
        api.ClearTexImage(texture_name(b, t), level, format, type, c.data.value.u);
    } else if (c.resource.tag == Resource_Tag::Heap && c.data.tag == 1) {
        auto *heap = static_cast<Heap *>(c.resource.object);
        if (heap->storage_refused) return;
        u64 offset = c.region.tag == Region_Tag::Heap_Subregion ? c.region.heap.offset : 0;
        u64 length = c.region.tag == Region_Tag::Heap_Subregion ? c.region.heap.length : heap->size;
        // Repeats the first 32-bit word of the value over the range. GL wants the offset and the
        // length to be multiples of the 4 bytes of one GL_R32UI element.
        api.ClearNamedBufferSubData(block_of(heap)->name, GL_R32UI, GLintptr(offset), GLsizeiptr(length),
                                    GL_RED_INTEGER, GL_UNSIGNED_INT, c.data.value.u);
    }
}

// Copies between two resources of the same kind; a mixed pair does nothing. gl_submit has issued
// the barriers for both sides before it comes here.
void perform_blit(GL_Backend *b, const Cmd_Blit &c) {
    if (c.source.tag == Resource_Tag::Heap && c.destination.tag == Resource_Tag::Heap) {
        auto *src = static_cast<Heap *>(c.source.object);
        auto *dst = static_cast<Heap *>(c.destination.object);
        const Heap_Subregion &s = c.source_region.heap, &d = c.destination_region.heap;
        if (src->storage_refused || dst->storage_refused) return;
        // The shorter of the two ranges decides, so neither is overrun when they differ.
        u64 length = std::min(s.length, d.length);
        api.CopyNamedBufferSubData(block_of(src)->name, block_of(dst)->name, GLintptr(s.offset + s.suboffset),
                                   GLintptr(d.offset + d.suboffset), GLsizeiptr(length));
    } else if (c.source.tag == Resource_Tag::Texture && c.destination.tag == Resource_Tag::Texture) {
        auto *src = static_cast<Texture *>(c.source.object);
        auto *dst = static_cast<Texture *>(c.destination.object);
        GLint sl = c.source_region.tag == Region_Tag::Texture ? GLint(c.source_region.texture.level) : 0;
        GLint dl = c.destination_region.tag == Region_Tag::Texture ? GLint(c.destination_region.texture.level) : 0;
        const Texture_Level &l = src->levels[sl];
        // Copies texels as raw bits, without conversion or scaling, so the two formats must be of
        // a compatible size. The extent is that of the source level, and the destination level has
        // to be large enough for it.
        api.CopyImageSubData(texture_name(b, src), texture_target(src->kind), sl, 0, 0, 0, texture_name(b, dst),
                             texture_target(dst->kind), dl, 0, 0, 0, GLsizei(l.extent[0]), GLsizei(l.extent[1]),
                             GLsizei(std::max(l.extent[2], 1u)));
    } else if (c.source.tag == Resource_Tag::Target && c.destination.tag == Resource_Tag::Target) {
        auto *src = static_cast<Target *>(c.source.object);
        auto *dst = static_cast<Target *>(c.destination.object);
        // Copies the colour of the full source over the full destination. Targets of different
        // sizes are scaled with nearest filtering; depth and stencil are left alone.
        api.BlitNamedFramebuffer(framebuffer_name(b, src), framebuffer_name(b, dst), 0, 0, GLint(src->size[0]),
                                 GLint(src->size[1]), 0, 0, GLint(dst->size[0]), GLint(dst->size[1]),
                                 GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
}

// wait 1: the recording side is about to write the range, so earlier fences over it must pass.
// wait 0: the GPU copies out of the range from here on; fence it.
void perform_belt(GL_Backend *b, const Cmd_Belt &c) {
    if (!c.wait) {
        b->fences.push_back({c.offset, c.length, api.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)});
        return;
    }
    // The index moves on only past a fence that stays; after an erase the next fence has taken its
    // place.
    for (usize i = 0; i < b->fences.size();) {
        Belt_Fence &f = b->fences[i];
        // Both ranges are half-open, so neighbours do not meet: a fence over bytes 0 to 255 does
        // not hold up a write that starts at 256, since 256 < 256 is false.
        bool overlaps = f.start < c.offset + c.length && c.offset < f.start + f.length;
        if (!overlaps) {
            ++i;
            continue;
        }
        // The flush bit sends the fence to the GPU if it is still in the driver's queue; otherwise
        // the wait could run out on a fence that was not submitted. The limit is in nanoseconds,
        // one second here. A fence not passed by then latches the error flag, which fails this
        // submit and the later ones.
        GLenum r = api.ClientWaitSync(f.sync, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
        if (r == GL_WAIT_FAILED || r == GL_TIMEOUT_EXPIRED) b->error.exchange(true);
        api.DeleteSync(f.sync);
        b->fences.erase(b->fences.begin() + long(i));
    }
}

// ---------------------------------------------------------------------------------------------
// GPU timers: four slots of a begin and an end timestamp query; a slot armed in one update is
// read by the update that comes back to it, four later, when its results have long arrived.

constexpr u32 TIMER_SLOTS = 4;
// Slot s has its begin stamp at index 2 * s and its end stamp at 2 * s + 1, so four slots take
// eight queries; slot 3 uses the last two.
struct GL_Timer {
    u32 queries[2 * TIMER_SLOTS] = {};
    u32 started = 0;  // bit s: slot s holds a begin whose results are not read yet
};
GL_Timer *block_of(Timer *t) { return block_of<GL_Timer>(t, Pool_Kind::Timer); }

void initialize_timer(GL_Backend *b, Timer *t) {
    GL_Timer *g = block_of(t);
    *g = {};
    api.CreateQueries(GL_TIMESTAMP, GLsizei(2 * TIMER_SLOTS), g->queries);
    // update_timers walks this list, so destroy_timer has to take the timer off before its block
    // is reused.
    b->timers.push_back(t);
}

void destroy_timer(GL_Backend *b, Timer *t) {
    GL_Timer *g = block_of(t);
    // GL names start at 1, so a 0 in the first place means that the queries were not made or are
    // already deleted.
    if (g->queries[0]) api.DeleteQueries(GLsizei(2 * TIMER_SLOTS), g->queries);
    *g = {};
    std::erase(b->timers, t);
}

void update_timers(GL_Backend *b) {
    // Moves on before reading. A stamp written into slot 1 is read when the counter has gone
    // through 2, 3 and 0 back to 1, and the Profile commands after this update then fill slot 1
    // anew.
    b->timer_slot = (b->timer_slot + 1) % TIMER_SLOTS;
    const u32 s = b->timer_slot;
    for (Timer *t : b->timers) {
        GL_Timer *g = block_of(t);
        // A timer that was not used while this slot was current has nothing to read and gets no
        // sample.
        if (!(g->started & (1u << s))) continue;
        GLuint available[2] = {0, 0};
        while (!available[0] || !available[1]) {
            for (int k = 0; k < 2; ++k)
                if (!available[k]) api.GetQueryObjectuiv(g->queries[2 * s + k], GL_QUERY_RESULT_AVAILABLE, &available[k]);
        }
        GLuint64 begin = 0, end = 0;
        api.GetQueryObjectui64v(g->queries[2 * s], GL_QUERY_RESULT, &begin);
        api.GetQueryObjectui64v(g->queries[2 * s + 1], GL_QUERY_RESULT, &end);
        // Frees the slot for the next begin; without it the same stamps would be added again as a
        // new sample four updates later.
        g->started &= ~(1u << s);
        // The stamps are in nanoseconds: a difference of 2500000 gives 2.5 ms. They are subtracted
        // as floating-point numbers, so an end before its begin gives a negative value, which is
        // raised to 0, and not a huge unsigned one.
        f64 ms = std::max(0.0, (f64(end) - f64(begin)) * 0.000001);
        timer_add_sample(t, f64(core::now_ns()) * 1e-9, ms);
    }
}

void update_label(GL_Backend *b, Resource r, bool created);

void perform_profile(GL_Backend *b, const Cmd_Profile &c) {
    update_label(b, {c.timer, Resource_Tag::Timer}, false);
    GL_Timer *g = block_of(c.timer);
    // Without queries there is nothing to stamp, and a name of 0 would be a GL error.
    if (!g->queries[0]) return;
    u32 s = b->timer_slot;
    // The GPU writes the time when it has finished the commands before this one. Such stamps are
    // independent of one another, so timed sections may nest or overlap, which a GL elapsed-time
    // query does not allow.
    api.QueryCounter(g->queries[2 * s + (c.begin ? 0 : 1)], GL_TIMESTAMP);
    if (c.begin) g->started |= 1u << s;
}

// ---------------------------------------------------------------------------------------------
// Recorders and replayers: rings of pixel buffers between the GPU and their callbacks.

// The pixel-buffer ring of a recorder or replayer: `count` buffers of one frame each, turned
// by the write and read counters.
struct GL_Ring {
    // The counters only grow, and a counter modulo `count` gives the buffer. write - read is the
    // number of frames inside the ring. A count of 0 marks a ring without buffers, which the users
    // test before they divide by it.
    u32 names[8] = {};
    i64 count = 0;
    i64 read = 0, write = 0;
};
GL_Ring *block_of(Recorder *r) { return block_of<GL_Ring>(r, Pool_Kind::Recorder); }
GL_Ring *block_of(Replayer *r) { return block_of<GL_Ring>(r, Pool_Kind::Replayer); }

void delete_ring(GL_Backend *b, GL_Ring *g);

// A ring whose buffers the driver could not make is left empty: it records and replays nothing.
void initialize_ring(GL_Backend *b, GL_Ring *g, u64 count, u64 frame_size, GLbitfield flags) {
    *g = {};
    // Two to eight buffers: `names` has room for eight, and two are the least that keep the buffer
    // being filled apart from the one being read.
    g->count = i64(std::clamp<u64>(count, 2, 8));
    api.CreateBuffers(GLsizei(g->count), g->names);
    (void)gl::take_out_of_memory();
    for (i64 i = 0; i < g->count; ++i) api.NamedBufferStorage(g->names[i], GLsizeiptr(std::max<u64>(frame_size, 1)), nullptr, flags);
    if (!gl::take_out_of_memory()) return;
    core::log_error("The graphics driver could not make %d pixel buffers of %v (GL_OUT_OF_MEMORY): nothing is "
                    "recorded or replayed through them",
                    g->count, core::byte_size_text(std::max<u64>(frame_size, 1)));
    // Leaves the ring zeroed. perform_record and perform_replay see the count of 0 and return.
    delete_ring(b, g);
}

void delete_ring(GL_Backend *b, GL_Ring *g) {
    // Goes through delete_pixel_buffer so that the binding caches forget the names as well. A ring
    // that is already empty passes through without a call.
    for (i64 i = 0; i < g->count; ++i)
        if (g->names[i]) delete_pixel_buffer(b, g->names[i]);
    *g = {};
}

// Hands the oldest recorded frame to the callback; false (nothing moves) when its buffer cannot
// be mapped.
bool deliver_recorded_frame(Recorder *r, GL_Ring *g) {
    // Mapping waits until the GPU has finished writing the buffer. The bytes are valid only during
    // the callback, since the buffer is unmapped right after it; a callback that wants to keep
    // them must copy them.
    const GLuint name = g->names[g->read % g->count];
    auto *bytes = static_cast<const u8 *>(api.MapNamedBuffer(name, GL_READ_ONLY));
    if (!bytes) return false;
    if (r->callback) r->callback(r->user, {bytes, r->frame_size}, r->header.context);
    api.UnmapNamedBuffer(name);
    g->read += 1;
    return true;
}

// The recorder's remaining frames reach its callback before its buffers go.
void destroy_recorder(GL_Backend *b, Recorder *r) {
    GL_Ring *g = block_of(r);
    // A frame that cannot be mapped is skipped by moving `read` on; otherwise the loop would stay
    // on it for ever. The test of the count comes first and guards the modulo in the delivery.
    while (g->count && g->read != g->write)
        if (!deliver_recorded_frame(r, g)) g->read += 1;
    delete_ring(b, g);
}

// One frame of the recorder's source into the next buffer of its ring; the frame of count - 1
// Records ago goes to the callback.
void perform_record(GL_Backend *b, Recorder *r) {
    update_label(b, {r, Resource_Tag::Recorder}, false);
    GL_Ring *g = block_of(r);
    if (!g->count) return;
    set_pixel_store(b, true);
    // The buffer is bound for packing, so the null pointers in the reads below are offsets into it
    // and the copies are queued on the GPU instead of being waited for.
    bind_buffer(b, g->names[g->write % g->count], GL_PIXEL_PACK_BUFFER, &b->pixel_pack);
    g->write += 1;
    if (r->source.tag == Resource_Tag::Texture) {
        auto *t = static_cast<Texture *>(r->source.object);
        const Format_Row &f = FORMAT_ROWS[usize(t->format)];
        api.GetTextureImage(texture_name(b, t), GLint(r->level), f.format, f.type, GLsizei(r->frame_size), nullptr);
    } else if (r->source.tag == Resource_Tag::Target) {
        auto *t = static_cast<Target *>(r->source.object);
        GLsizei w = GLsizei(t->size[0]), h = GLsizei(t->size[1]);
        Texture_Format format = Texture_Format::RGBA_UNORM8;  // the window's back buffer
        // A target with such an attachment is read in the size and format of that attachment's
        // level. Otherwise the size of the target itself and the format set above apply.
        if (r->attachment < t->attachment_count && t->attachments[r->attachment].texture) {
            const Target_Attachment &a = t->attachments[r->attachment];
            const Texture_Level &l = a.texture->levels[std::min<u64>(a.level, 14)];
            w = GLsizei(l.extent[0]), h = GLsizei(l.extent[1]);
            format = a.texture->format;
        }
        const Format_Row &f = FORMAT_ROWS[usize(format)];
        // The read binding has no cache, so it is set before each read.
        api.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_name(b, t));
        api.ReadPixels(0, 0, w, h, f.format, f.type, nullptr);
    }
    // With three buffers, the third Record brings `write` to 3 and delivers frame 0, and the
    // fourth delivers frame 1. That delay gives the GPU time to finish a frame before it is
    // mapped.
    if (g->write >= g->count) (void)deliver_recorded_frame(r, g);
}

// One frame from the replayer's callback into the next buffer of its ring; once the ring is
// full, the oldest written frame is uploaded into the destination level.
void perform_replay(GL_Backend *b, Replayer *r) {
    update_label(b, {r, Resource_Tag::Replayer}, false);
    GL_Ring *g = block_of(r);
    if (!g->count) return;
    // The next buffer to fill. `write` moves on only after the callback has supplied a frame, so a
    // refused turn uses the same buffer again.
    const GLuint mapped = g->names[g->write % g->count];
    auto *bytes = static_cast<u8 *>(api.MapNamedBuffer(mapped, GL_WRITE_ONLY));
    if (!bytes) return;
    // Tells the callback whether the ring was filled before. `write` is read before this frame is
    // counted: with three buffers it is 4, and the value true, from the fifth supplied frame on.
    const bool primed = g->count < g->write;
    // No callback, or one that returns false, means no frame this time. Neither counter moves and
    // nothing is uploaded, so the destination keeps its last picture.
    if (!r->callback || !r->callback(r->user, {bytes, r->frame_size}, primed, r->header.context)) {
        api.UnmapNamedBuffer(mapped);
        return;
    }
    g->write += 1;
    // With three buffers the third frame is written to buffer 2 while buffer 0 is uploaded. As the
    // ring has at least two buffers, the source differs from the buffer still mapped here, which
    // matters because GL refuses to read from a mapped one.
    if (g->write >= g->count) {
        const GLuint source = g->names[g->read % g->count];
        g->read += 1;
        Texture *t = r->destination;
        // A cube map, a missing destination or a level it does not have receives nothing, but the
        // frame still counts as read, which keeps the two counters in step.
        if (t && t->kind != Texture_Kind::Texture_CM && r->level < std::max<u64>(t->level_count, 1)) {
            const Texture_Level &l = t->levels[r->level];
            const Format_Row &f = FORMAT_ROWS[usize(t->format)];
            const GLuint name = texture_name(b, t);
            const GLint level = GLint(r->level);
            set_pixel_store(b, false);
            // Uploads elsewhere read client memory, so the unpack binding goes back to none.
            api.BindBuffer(GL_PIXEL_UNPACK_BUFFER, source);
            const GLsizei w = GLsizei(l.extent[0]), h = GLsizei(l.extent[1]), d = GLsizei(l.extent[2]);
            // The null pointer is offset 0 in the buffer bound for unpacking, so the texels come
            // from the GPU side without passing through client memory.
            if (t->kind == Texture_Kind::Texture_3D) api.TextureSubImage3D(name, level, 0, 0, 0, w, h, d, f.format, f.type, nullptr);
            else if (t->kind == Texture_Kind::Texture_2D) api.TextureSubImage2D(name, level, 0, 0, w, h, f.format, f.type, nullptr);
            else api.TextureSubImage1D(name, level, 0, w, f.format, f.type, nullptr);
            api.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        }
    }
    api.UnmapNamedBuffer(mapped);
}

// ---------------------------------------------------------------------------------------------
// Programs: made by Initialize, finished by `update`, cached as binaries in the "gl" mount.

struct GL_Program {
    u32 name = 0;
};
GL_Program *block_of(Program *p) { return block_of<GL_Program>(p, Pool_Kind::Program); }

// Hands the probe results to the shader prelude by position: 1 to 5 are the parts of the subgroup
// extension and 6 to 13 follow PROBED_EXTENSIONS. Index 0, the subgroup extension itself, is not
// passed on. The order here, in that table and in gl_init has to change together.
GL_Feature_Flags feature_flags(const GL_Backend *b) {
    const bool *f = b->features;
    GL_Feature_Flags out;
    out.subgroup_basic = f[1];
    out.subgroup_vote = f[2];
    out.subgroup_arithmetic = f[3];
    out.subgroup_ballot = f[4];
    out.subgroup_shuffle = f[5];
    out.nv_gpu_shader5 = f[6];
    out.nv_thread_group = f[7];
    out.nv_thread_shuffle = f[8];
    out.arb_ballot = f[9];
    out.arb_group_vote = f[10];
    out.amd_ballot = f[11];
    out.amd_half_float = f[12];
    out.ext_16bit_storage = f[13];
    return out;
}

// Whatever is neither a vertex nor a fragment shader becomes a compute shader, so a kind of NONE
// must be sorted out before, as program_init does.
GLenum stage_of(Shader_Kind kind) {
    switch (kind) {
        case Shader_Kind::VERTEX: return GL_VERTEX_SHADER;
        case Shader_Kind::FRAGMENT: return GL_FRAGMENT_SHADER;
        default: return GL_COMPUTE_SHADER;
    }
}

// Starts the compile and does not ask how it went: the question would wait for the compiler.
// update_pending_program asks later.
void compile_stage(Pending_Stage *s) {
    s->shader = api.CreateShader(s->stage);
    const char *text = s->text.c_str();
    GLint length = GLint(s->text.size());
    api.ShaderSource(s->shader, 1, &text, &length);
    api.CompileShader(s->shader);
}

std::string cache_path(const Cache_Key &key) {
    // The key with its highest word first, in lower-case hex without leading zeros.
    if (key.words[1] == 0) return core::format("gl://%s", core::format("%x", key.words[0]));
    return core::format("gl://%x%016x", key.words[1], key.words[0]);
}

// gl_init fills binary_formats only when the option for binaries is on, no graphics debugger was
// found and the driver has a format. An empty list therefore switches off both reading and writing
// of the cache.
bool cache_usable(const GL_Backend *b) { return !b->binary_formats.empty() && b->cache && b->kio; }

// Loads the program's binary from the cache when an entry of a format the driver lists exists.
void cache_lookup(GL_Backend *b, Pending_Program *p, GLuint name) {
    // A missing entry is the normal case for a program not built before: the function returns with
    // from_binary unset, and the caller compiles the sources.
    kio::Stream *stream = nullptr;
    if (!kio::stream_open_file(b->kio, cache_path(p->key), kio::Stream_Flag::READ, std::nullopt, &stream)) return;
    std::vector<u8> bytes;
    bool read = kio::stream_read_all(stream, &bytes);
    kio::stream_close(stream);
    i64 format = 0;
    std::vector<u8> binary;
    if (!read || !read_cache_entry(bytes, &format, &binary)) return;
    // An entry may come from another driver than the one running now. A format that this driver
    // does not list is left aside without trying it.
    if (std::find(b->binary_formats.begin(), b->binary_formats.end(), i32(format)) == b->binary_formats.end()) return;
    // Whether the driver accepts the binary shows only in the link status, which
    // update_pending_program reads. `from_binary` makes it fall back to the sources when the
    // binary is refused.
    api.ProgramBinary(name, GLenum(format), binary.data(), GLsizei(binary.size()));
    p->from_binary = true;
    p->linked = true;
}

void cache_program(GL_Backend *b, const Pending_Program &p, GLuint name) {
    if (!cache_usable(b)) return;
    GLint length = 0;
    api.GetProgramiv(name, GL_PROGRAM_BINARY_LENGTH, &length);
    // The driver has no binary to give for this program, so there is nothing to store.
    if (length <= 0) return;
    std::vector<u8> binary(static_cast<usize>(length));
    GLsizei written = 0;
    GLenum format = 0;
    api.GetProgramBinary(name, length, &written, &format, binary.data());
    // Keeps the bytes that the driver really wrote, which may be fewer than the length it
    // announced.
    binary.resize(usize(std::max(written, 0)));
    std::vector<u8> entry = write_cache_entry(i64(format), binary);
    // Replaced whole, so that a cut write never leaves half an entry behind; an entry that
    // cannot be written is only a slower start next time.
    if (!entry.empty()) (void)kio::write_entire_file_replacing(b->kio, cache_path(p.key), entry);
}

// Splits a driver's log so that each line gets its own log message. A carriage return at the end
// of a line is cut off and empty lines are dropped; a last line without a newline is still logged.
void log_lines_as_errors(std::string_view text) {
    while (!text.empty()) {
        usize end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) core::log_error("%s", line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

std::string shader_log(GLuint shader) {
    GLint length = 0;
    api.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The announced length includes the closing zero, so the zeros at the end are removed
    // afterwards. A driver without a log reports 0, which gives an empty string.
    std::string log(usize(std::max(length, 0)), '\0');
    if (length > 0) api.GetShaderInfoLog(shader, length, nullptr, log.data());
    while (!log.empty() && log.back() == '\0') log.pop_back();
    return log;
}

void shader_validate(const GL_Backend *b, const Program *program, const Pending_Stage &s) {
    // The report joins the driver's log with the text that was really compiled, prelude included,
    // so the line numbers in the log refer to that text.
    std::string log = shader_log(s.shader);
    std::string message = format_shader_failure(label_name(&program->header), log, s.text, b->device.vendor);
    core::log_error("%s", message);
}

// GL keeps a deleted shader alive while it is attached, hence the detach first. The reset also
// clears the text, so this belongs after the final outcome, when no further compile from it can be
// needed.
void shader_destroy(GLuint program, Pending_Stage *s) {
    if (s->shader) {
        if (s->attached) api.DetachShader(program, s->shader);
        api.DeleteShader(s->shader);
    }
    *s = {};
}

void validate_program(Program *program, GLuint name) {
    Program_Instance &in = program->instance;
    for (usize j = 0; j < in.slots.size(); ++j) {
        // The generated shaders name slot j "u_reg" and its number, slot 3 being u_reg3. A
        // location of -1 means that the compiler dropped the uniform because nothing in the
        // program uses it.
        if (api.GetUniformLocation(name, core::format("u_reg%d", j).c_str()) != -1) continue;
        for (Uniform &u : in.uniforms) {
            if (u.slot != i64(j)) continue;
            u.slot = -1;
            core::log_error("Unused uniform %q found in %s technique", u.name, label_name(&program->header));
        }
        // Clears the slot's bit, so that set_uniforms steps over its value. Slot 70, for example,
        // is bit 6 of word 1.
        in.live[j / 64] &= ~(u64(1) << (j % 64));
    }
}

// Creates the GL program and starts its build, from a cached binary if there is one and from the
// sources otherwise. The outcome comes from update_pending_program in a later update, which also
// settles the promise.
void program_init(GL_Backend *b, Program *program, Promise *completion) {
    GLuint name = api.CreateProgram();
    block_of(program)->name = name;
    Pending_Program p;
    p.program = program;
    p.completion = completion;
    std::string prelude;
    // A prelude that cannot be generated fails the promise at once. The entry still goes through
    // the pending list, where the later outcome does not overwrite this failure.
    if (!generate_shader_prelude(feature_flags(b), *program, &prelude) && completion)
        completion->store(PROMISE_FAILED);
    // The prelude is part of the key. It depends on the features of the driver, so a change in
    // these leads to another entry instead of a binary built under different conditions.
    p.key = program_cache_key(prelude, program->shaders[0].source, program->shaders[1].source);
    if (cache_usable(b)) {
        cache_lookup(b, &p, name);
        // A hint for the driver that has to be set before the link it applies to. It also serves
        // the case where the cached binary is refused and the program is linked from its sources.
        api.ProgramParameteri(name, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    }
    for (int i = 0; i < 2; ++i) {
        const Shader &s = program->shaders[i];
        if (s.kind == Shader_Kind::NONE) continue;
        p.stages[i].stage = stage_of(s.kind);
        // The text is assembled even when a binary was loaded, because a refused binary is rebuilt
        // from it.
        p.stages[i].text = assemble_stage(prelude, s);
        if (!p.from_binary) compile_stage(&p.stages[i]);
    }
    b->pending_programs.push_back(std::move(p));
}

// One pending program's step; true when it is finished (its flag set) and leaves the list.
bool update_pending_program(GL_Backend *b, Pending_Program *p) {
    GLuint name = block_of(p->program)->name;
    // With the extension, a program's progress can be asked without waiting. Without it the status
    // queries below wait for the compiler, and a program built from sources is finished within one
    // update.
    const bool parallel = b->options.parallel_compile && b->has_parallel_compile;
    if (!p->linked) {
        for (const Pending_Stage &s : p->stages) {
            if (!s.shader || !parallel) continue;
            GLint done = 0;
            api.GetShaderiv(s.shader, GL_COMPLETION_STATUS_ARB, &done);
            // One stage still compiling is enough to leave the program for the next update.
            if (!done) return false;
        }
        for (Pending_Stage &s : p->stages) {
            if (!s.shader) continue;
            GLint ok = 0;
            api.GetShaderiv(s.shader, GL_COMPILE_STATUS, &ok);
            if (ok) continue;
            shader_validate(b, p->program, s);
            // The first stage that failed is reported and ends the program: both shaders go,
            // nothing is linked, and the entry leaves the list.
            for (Pending_Stage &t : p->stages) shader_destroy(name, &t);
            if (p->completion) p->completion->store(PROMISE_FAILED);
            return true;
        }
        for (Pending_Stage &s : p->stages) {
            if (!s.shader) continue;
            api.AttachShader(name, s.shader);
            s.attached = true;
        }
        // Linking starts once all stages have compiled. `linked` says that it was started, not
        // that it succeeded; the link status further down tells that.
        api.LinkProgram(name);
        p->linked = true;
    }
    if (parallel) {
        GLint done = 0;
        api.GetProgramiv(name, GL_COMPLETION_STATUS_ARB, &done);
        if (!done) return false;
    }
    GLint linked = 0;
    api.GetProgramiv(name, GL_LINK_STATUS, &linked);
    u8 outcome = PROMISE_COMPLETED;
    if (linked) {
        // Done for loaded binaries as well, since the bits of the live slots are not part of a
        // cache entry.
        validate_program(p->program, name);
        if (p->from_binary) core::log_info("Loaded cached program: %s", cache_path(p->key).substr(5));
        else cache_program(b, *p, name);
        update_label(b, {p->program, Resource_Tag::Program}, true);
    } else {
        core::log_error("Program validation failed for: %s", label_name(&p->program->header));
        GLint length = 0;
        api.GetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
        std::string log(usize(std::max(length, 0)), '\0');
        if (length > 0) api.GetProgramInfoLog(name, length, nullptr, log.data());
        // Taking the text through c_str ends it at the first zero, so the zeros at the end of the
        // buffer are not logged.
        log_lines_as_errors(std::string_view(log.c_str()));
        if (p->from_binary) {
            // A binary the driver refuses: build from the sources after all.
            p->from_binary = false;
            // Puts the entry back to the state of a program that is still compiling. The next
            // update waits for the new shaders and links them; from_binary is now false, so a
            // second failure is final.
            p->linked = false;
            for (Pending_Stage &s : p->stages)
                if (!s.text.empty()) compile_stage(&s);
            return false;
        }
        outcome = PROMISE_FAILED;
    }
    // A prelude failure stays a failure.
    if (p->completion && p->completion->load() != PROMISE_FAILED) p->completion->store(outcome);
    // The linked program keeps its own code, so the shaders are no longer needed.
    for (Pending_Stage &s : p->stages) shader_destroy(name, &s);
    return true;
}

void update_pending_programs(GL_Backend *b) {
    auto &list = b->pending_programs;
    // The predicate has side effects, which works because remove_if calls it exactly once for each
    // element. The entries that stay keep their order.
    list.erase(std::remove_if(list.begin(), list.end(), [&](Pending_Program &p) { return update_pending_program(b, &p); }),
               list.end());
}

void destroy_program(GL_Backend *b, Program *program) {
    auto &list = b->pending_programs;
    GLuint name = block_of(program)->name;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->program != program) continue;
        // The shaders of an unfinished build go first, while the program name they are attached to
        // still exists. The entry must not stay in the list, since the next update would reach
        // through its pointer to the program.
        for (Pending_Stage &s : it->stages) shader_destroy(name, &s);
        list.erase(it);
        break;
    }
    // GL may give the freed name to a new program. If the cache still held it, use_program would
    // take that program as current and skip the call.
    if (b->current_program == name) b->current_program = 0;
    if (name) api.DeleteProgram(name);
    block_of(program)->name = 0;
}

// ---------------------------------------------------------------------------------------------
// Draw and dispatch state: every binding goes through a cache, so an unchanged one costs no call.

void use_program(GL_Backend *b, GLuint name) {
    if (b->current_program == name) return;
    api.UseProgram(name);
    b->current_program = name;
}

// `values` holds the values of the slots set in the mask, in the order of the slots and without
// gaps. With bits 0 and 2 set and values of 4 and 16 bytes, slot 0 reads bytes 0 to 3 and slot 2
// bytes 4 to 19. The calls name the program, so it need not be the current one.
void set_uniforms(const Program *program, GLuint name, const u64 mask[2], const u8 *values) {
    const auto &slots = program->instance.slots;
    // The mask has two words of 64 bits, so slots from 128 on have no bit.
    for (usize i = 0; i < slots.size() && i < 128; ++i) {
        if (!((mask[i / 64] >> (i % 64)) & 1)) continue;
        Value_Kind kind = slots[i].type.kind;
        u64 size = value_size(kind);
        if (!((program->instance.live[i / 64] >> (i % 64)) & 1)) {
            // A slot that validate_program found unused still has its bytes in the stream. They
            // are stepped over, or the following slots would read the wrong values.
            values += size;
            continue;
        }
        auto *iv = reinterpret_cast<const GLint *>(values);
        auto *uv = reinterpret_cast<const GLuint *>(values);
        auto *fv = reinterpret_cast<const GLfloat *>(values);
        // The number of the slot serves directly as the uniform's location in the program.
        GLint at = GLint(i);
        switch (kind) {
            case Value_Kind::UINT: api.ProgramUniform1uiv(name, at, 1, uv); break;
            case Value_Kind::FLOAT: api.ProgramUniform1fv(name, at, 1, fv); break;
            case Value_Kind::IVEC2: api.ProgramUniform2iv(name, at, 1, iv); break;
            case Value_Kind::IVEC3: api.ProgramUniform3iv(name, at, 1, iv); break;
            case Value_Kind::IVEC4: api.ProgramUniform4iv(name, at, 1, iv); break;
            case Value_Kind::UVEC2: api.ProgramUniform2uiv(name, at, 1, uv); break;
            case Value_Kind::UVEC3: api.ProgramUniform3uiv(name, at, 1, uv); break;
            case Value_Kind::UVEC4: api.ProgramUniform4uiv(name, at, 1, uv); break;
            case Value_Kind::VEC2: api.ProgramUniform2fv(name, at, 1, fv); break;
            case Value_Kind::VEC3: api.ProgramUniform3fv(name, at, 1, fv); break;
            case Value_Kind::VEC4: api.ProgramUniform4fv(name, at, 1, fv); break;
            case Value_Kind::MAT2X2: api.ProgramUniformMatrix2fv(name, at, 1, GL_FALSE, fv); break;
            case Value_Kind::MAT3X3: api.ProgramUniformMatrix3fv(name, at, 1, GL_FALSE, fv); break;
            case Value_Kind::MAT4X4: api.ProgramUniformMatrix4fv(name, at, 1, GL_FALSE, fv); break;
            case Value_Kind::MAT2X3: api.ProgramUniformMatrix2x3fv(name, at, 1, GL_FALSE, fv); break;
            case Value_Kind::MAT3X2: api.ProgramUniformMatrix3x2fv(name, at, 1, GL_FALSE, fv); break;
            case Value_Kind::MAT2X4: api.ProgramUniformMatrix2x4fv(name, at, 1, GL_FALSE, fv); break;
            case Value_Kind::MAT4X2: api.ProgramUniformMatrix4x2fv(name, at, 1, GL_FALSE, fv); break;
            case Value_Kind::MAT3X4: api.ProgramUniformMatrix3x4fv(name, at, 1, GL_FALSE, fv); break;
            case Value_Kind::MAT4X3: api.ProgramUniformMatrix4x3fv(name, at, 1, GL_FALSE, fv); break;
            default: api.ProgramUniform1iv(name, at, 1, iv); break;  // int, bool, samplers, images
        }
        values += size;
    }
}

GLuint sampler_for(GL_Backend *b, const Sampler_Desc &d) {
    auto &cache = b->samplers;
    GLuint found = lru_find(cache, d, b->options.sampler_cache, [&](GLuint old) {
        // The deleted sampler disappears from the units it was bound to, so their cache entries
        // are cleared too; a later sampler with the same name would otherwise not be bound.
        for (GLuint &unit : b->sampler_units)
            if (unit == old) unit = 0;
        api.DeleteSamplers(1, &old);
    });
    if (found) return found;
    // Three entries for each minification filter, one for each mip mode. min_filter 0 with
    // mip_mode 1 gives index 1, GL_NEAREST_MIPMAP_NEAREST; 1 with 2 gives index 5,
    // GL_LINEAR_MIPMAP_LINEAR. Larger values end at 5.
    static constexpr GLenum MIN_FILTERS[] = {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR,
                                             GL_LINEAR,  GL_LINEAR_MIPMAP_NEAREST,  GL_LINEAR_MIPMAP_LINEAR};
    static constexpr GLenum WRAPS[] = {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER};
    GLuint name = 0;
    api.CreateSamplers(1, &name);
    api.SamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GLint(MIN_FILTERS[std::min(d.min_filter * 3 + d.mip_mode, 5)]));
    api.SamplerParameteri(name, GL_TEXTURE_MAG_FILTER, d.mag_filter ? GL_LINEAR : GL_NEAREST);
    const GLenum wrap_names[] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
    bool border = false;
    for (int i = 0; i < 3; ++i) {
        // The mask keeps the index within the four wrap modes. Mode 3 clamps to the border, and
        // the border colour is sent only if at least one axis uses it.
        api.SamplerParameteri(name, wrap_names[i], GLint(WRAPS[d.wrap[i] & 3]));
        border = border || (d.wrap[i] & 3) == 3;
    }
    api.SamplerParameterf(name, GL_TEXTURE_MIN_LOD, d.min_lod);
    api.SamplerParameterf(name, GL_TEXTURE_MAX_LOD, d.max_lod);
    // GL refuses an anisotropy below 1, which stands for none, so a description that leaves it at
    // 0 is raised.
    api.SamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, std::max(d.max_anisotropy, 1.0f));
    if (border) api.SamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, d.border);
    cache.push_front({d, name});
    return name;
}

// Binds a list to units 0..n-1: one call for a single change, one multi-bind for more.
template <class Bind_One, class Bind_Many>
void bind_units(GLuint *cache, const GLuint *names, u64 count, Bind_One one, Bind_Many many) {
    // Cached 5, 6, 9 against wanted 5, 7, 9 differ at one place, so unit 1 is bound alone; against
    // 5, 7, 8 they differ at two, and the whole list is sent in one call. Units from `count` on
    // keep what they had.
    u64 differing = 0, last = 0;
    for (u64 i = 0; i < count; ++i)
        if (cache[i] != names[i]) ++differing, last = i;
    if (differing == 1) one(GLuint(last), names[last]);
    else if (differing > 1) many(GLsizei(count), names);
    for (u64 i = 0; i < count; ++i) cache[i] = names[i];
}

void bind_textures(GL_Backend *b, const Bindings &bindings) {
    u64 count = std::min<u64>(bindings.texture_count, MAX_BINDINGS);
    GLuint names[MAX_BINDINGS] = {}, samplers[MAX_BINDINGS] = {};
    for (u64 i = 0; i < count; ++i) {
        const Texture_Binding &t = bindings.textures[i];
        GL_Texture *g = block_of(t.texture);
        // The sRGB view is used when the sampler asks for it and the texture has one. Other
        // formats fall back to the plain name and are sampled without the conversion.
        names[i] = t.sampler.srgb && g->srgb_view ? g->srgb_view : texture_name(b, t.texture);
        samplers[i] = sampler_for(b, t.sampler);
    }
    bind_units(b->texture_units, names, count, [](GLuint u, GLuint n) { api.BindTextureUnit(u, n); },
               [](GLsizei n, const GLuint *v) { api.BindTextures(0, n, v); });
    bind_units(b->sampler_units, samplers, count, [](GLuint u, GLuint n) { api.BindSampler(u, n); },
               [](GLsizei n, const GLuint *v) { api.BindSamplers(0, n, v); });
}

void bind_images(GL_Backend *b, const Bindings &bindings) {
    for (u64 i = 0; i < std::min<u64>(bindings.image_count, MAX_BINDINGS); ++i) {
        const Image_Binding &im = bindings.images[i];
        Image_Unit unit;
        unit.name = texture_name(b, im.texture);
        unit.level = im.level;
        // Read and write together give GL_READ_WRITE and read alone GL_READ_ONLY; whatever else is
        // asked for is bound as write-only.
        unit.access = (im.access & ACCESS_READ) && (im.access & ACCESS_WRITE) ? GL_READ_WRITE
                      : (im.access & ACCESS_READ)                           ? GL_READ_ONLY
                                                                            : GL_WRITE_ONLY;
        // The binding may name a format other than the texture's own, to see its texels as another
        // type. GL wants a format of a compatible size.
        unit.format = FORMAT_ROWS[usize(im.has_format ? im.format : im.texture->format)].internal;
        if (std::memcmp(&b->image_units[i], &unit, sizeof unit) == 0) continue;
        // A 3D texture or cube map is bound with all its slices or faces, so that the shader picks
        // one; for the other kinds there is the single layer 0.
        bool layered = im.texture->kind == Texture_Kind::Texture_3D || im.texture->kind == Texture_Kind::Texture_CM;
        api.BindImageTexture(GLuint(i), unit.name, GLint(unit.level), layered, 0, unit.access, unit.format);
        b->image_units[i] = unit;
    }
}

void bind_storage(GL_Backend *b, const Bindings &bindings) {
    for (u64 i = 0; i < std::min<u64>(bindings.storage_count, MAX_BINDINGS); ++i) {
        const Storage_Binding &s = bindings.storage[i];
        Storage_Range r{block_of(s.heap)->name, i64(s.offset + s.suboffset), s.length};
        // On Intel drivers the binding runs to the end of the slice instead of covering just the
        // length that was asked for.
        if (b->device.vendor == Device_Vendor::INTEL) r.size = s.size - s.suboffset;
        Storage_Range &c = b->storage_ranges[i];
        // A range bound earlier from the same byte is kept when it is at least as long: 256 bytes
        // wanted where 1024 are bound cost no call. The length of an unsized array in the shader
        // can thus be larger than the range asked for.
        if (c.name == r.name && c.offset == r.offset && c.size >= r.size) continue;
        api.BindBufferRange(GL_SHADER_STORAGE_BUFFER, GLuint(i), r.name, GLintptr(r.offset), GLsizeiptr(r.size));
        c = r;
    }
}

// Whether every heap a draw or dispatch reads or writes has its storage: one whose storage the
// driver could not make is never bound (its name is 0, which would unbind the point instead).
bool heaps_have_storage(const Bindings &bindings, std::initializer_list<const Heap *> others) {
    for (u64 i = 0; i < std::min<u64>(bindings.storage_count, MAX_BINDINGS); ++i)
        if (bindings.storage[i].heap && bindings.storage[i].heap->storage_refused) return false;
    // Takes the buffers that are not storage bindings, such as the indirect arguments or the
    // indices. A null entry means that the call does not use one and is accepted.
    for (const Heap *h : others)
        if (h && h->storage_refused) return false;
    return true;
}

void bind_buffer(GL_Backend *b, GLuint name, GLenum target, GLuint *cache) {
    (void)b;
    // `cache` has to be the member kept for `target`. The function does not check that the two
    // belong together.
    if (*cache == name) return;
    api.BindBuffer(target, name);
    *cache = name;
}

// ---------------------------------------------------------------------------------------------
// Hazards: the barriers a use of what a shader wrote needs.

// Hazards: a shader write leaves the object "written" until a barrier covers the way it is
// used next; only the bits of the uses that meet a written object are issued.
GLbitfield pending_bit(const std::map<GLuint, GLbitfield> &written, GLuint name, GLbitfield bit) {
    // An object without an entry was not written by a shader, so there is nothing to wait for.
    auto it = written.find(name);
    return it != written.end() && !(it->second & bit) ? bit : 0;
}
// Bytes [begin, end) of a heap; the whole heap when end is 0.
GLbitfield heap_use(GL_Backend *b, const Heap *heap, GLbitfield bit, u64 begin = 0, u64 end = 0) {
    if (!heap) return 0;
    auto it = b->written_heaps.find(block_of(const_cast<Heap *>(heap))->name);
    if (it == b->written_heaps.end()) return 0;
    // A caller that does not know the range gets the largest end, so each written range of the
    // heap meets the use.
    if (end == 0) end = ~u64(0);
    // Both ranges are half-open, and one overlapping range that lacks the bit is enough, because a
    // barrier covers the whole heap anyway.
    for (const Written_Range &r : it->second)
        if (r.begin < end && begin < r.end && !(r.issued & bit)) return bit;
    return 0;
}
// Every barrier bit a use of a heap range can need.
constexpr GLbitfield HEAP_USE_BITS = GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT |
                                     GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT | GL_ELEMENT_ARRAY_BARRIER_BIT |
                                     GL_BUFFER_UPDATE_BARRIER_BIT;
// Bounds the list of each heap, which is searched from the start for each use of that heap.
constexpr usize MAX_WRITTEN_RANGES = 256;

void mark_heap_written(GL_Backend *b, const Heap *heap, u64 begin, u64 end) {
    auto &ranges = b->written_heaps[block_of(const_cast<Heap *>(heap))->name];
    // Ranges inside the new one say nothing more; dropping them keeps the list to what differs.
    std::erase_if(ranges, [&](const Written_Range &r) { return r.begin >= begin && r.end <= end; });
    // Too many apart: one range over all of them, with only the bits all of them had, may cost
    // a barrier more but never one less.
    if (ranges.size() >= MAX_WRITTEN_RANGES) {
        // Starts as an empty range with all bits set, so that the first minimum, maximum and AND
        // take over the values of the first entry. If one range has the storage and command bits
        // and another the storage bit alone, the merged one keeps the storage bit alone.
        Written_Range all{~u64(0), 0, HEAP_USE_BITS};
        for (const Written_Range &r : ranges) {
            all.begin = std::min(all.begin, r.begin);
            all.end = std::max(all.end, r.end);
            all.issued &= r.issued;
        }
        ranges.assign(1, all);
    }
    // A new write starts without any bit: barriers issued before it do not cover it.
    ranges.push_back({begin, end, 0});
}
GLbitfield texture_use(GL_Backend *b, const Texture *t, GLbitfield bit) {
    return t ? pending_bit(b->written_textures, texture_name(b, const_cast<Texture *>(t)), bit) : 0;
}

// Each written object remembers the barrier bits issued since its last write; a use that
// meets an object without its bit needs a barrier.
void issue_barrier(GL_Backend *b, GLbitfield bits) {
    if (!bits) return;
    // A GL memory barrier applies to all earlier shader writes and not to one object, so its bits
    // are noted for each object still on record. Later uses of the others then need no barrier of
    // their own for the same bit.
    api.MemoryBarrier(bits);
    for (auto &[name, ranges] : b->written_heaps) {
        for (Written_Range &r : ranges) r.issued |= bits;
        // A range every use is safe for is forgotten.
        std::erase_if(ranges, [](const Written_Range &r) { return (r.issued & HEAP_USE_BITS) == HEAP_USE_BITS; });
    }
    for (auto &[name, issued] : b->written_textures) issued |= bits;
}

u64 storage_begin(const Storage_Binding &s) { return s.offset + s.suboffset; }

// Collects the barrier bits that the bound resources need, so that one call can cover them
// together. A storage length of 0 counts as one byte: an empty range would meet nothing, and an
// end of 0 would stand for the whole heap.
GLbitfield binding_barriers(GL_Backend *b, const Bindings &bindings) {
    GLbitfield bits = 0;
    for (u64 i = 0; i < std::min<u64>(bindings.storage_count, MAX_BINDINGS); ++i)
        bits |= heap_use(b, bindings.storage[i].heap, GL_SHADER_STORAGE_BARRIER_BIT, storage_begin(bindings.storage[i]),
                         storage_begin(bindings.storage[i]) + std::max<u64>(bindings.storage[i].length, 1));
    for (u64 i = 0; i < std::min<u64>(bindings.image_count, MAX_BINDINGS); ++i)
        bits |= texture_use(b, bindings.images[i].texture, GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    for (u64 i = 0; i < std::min<u64>(bindings.texture_count, MAX_BINDINGS); ++i)
        bits |= texture_use(b, bindings.textures[i].texture, GL_TEXTURE_FETCH_BARRIER_BIT);
    return bits;
}

// Notes what a draw or dispatch has just written. This has to come after the barrier for that
// call: made earlier, the marks would receive the barrier's bits although the writes come after
// it.
void mark_written(GL_Backend *b, const Bindings &bindings) {
    for (u64 i = 0; i < std::min<u64>(bindings.storage_count, MAX_BINDINGS); ++i)
        if (bindings.storage[i].access & ACCESS_WRITE)
            mark_heap_written(b, bindings.storage[i].heap, storage_begin(bindings.storage[i]),
                              storage_begin(bindings.storage[i]) + std::max<u64>(bindings.storage[i].length, 1));
    for (u64 i = 0; i < std::min<u64>(bindings.image_count, MAX_BINDINGS); ++i)
        if (bindings.images[i].access & ACCESS_WRITE)
            b->written_textures[texture_name(b, bindings.images[i].texture)] = 0;
}

// Before a copy, clear or download of an object a shader wrote.
void barrier_for_transfer(GL_Backend *b, Resource r) {
    // A transfer gives no range here, so a pending write anywhere in the heap asks for the
    // barrier.
    if (r.tag == Resource_Tag::Heap)
        issue_barrier(b, heap_use(b, static_cast<Heap *>(r.object), GL_BUFFER_UPDATE_BARRIER_BIT));
    else if (r.tag == Resource_Tag::Texture)
        issue_barrier(b, texture_use(b, static_cast<Texture *>(r.object),
                                     GL_TEXTURE_UPDATE_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT));
}

// ---------------------------------------------------------------------------------------------
// Debug labels of resources.

// Debug labels: a resource's GL objects take its label name (and its metadata, when it has
// any) the first time the back end meets it and again after either changes. Debug mode only.
void update_label(GL_Backend *b, Resource r, bool created) {
    if (!b->history_on || !r.object) return;
    auto *h = static_cast<Resource_Header *>(r.object);
    // Reading a change flag also clears it, so one change is sent once. Both flags are read before
    // the test below, so a change of name and of metadata at the same time costs one update.
    bool meta = h->metadata_changed.exchange(0) != 0;
    bool renamed = h->label && h->label->changed.exchange(0) != 0;
    if (!meta && !renamed && !created) return;
    std::string text(label_name(h));
    if (text.empty()) text = "Unknown";
    std::string dump;
    // Metadata may be changed by another thread while it is written out, so the dump is made under
    // the shared side of its lock. A resource without a lock has no metadata to show.
    if (h->metadata_lock) {
        std::shared_lock guard(*h->metadata_lock);
        metadata_dump(dump, h);
    }
    if (!dump.empty()) text += " : " + dump;
    auto label = [&](GLenum space, GLuint name) {
        // A name of 0 stands for an object that does not exist, such as the sRGB view of most
        // formats; GL would report an error for it.
        if (name) api.ObjectLabel(space, name, GLsizei(text.size()), text.data());
    };
    switch (r.tag) {
        case Resource_Tag::Texture: {
            GL_Texture *g = block_of(static_cast<Texture *>(r.object));
            label(GL_TEXTURE, g->name);
            label(GL_TEXTURE, g->srgb_view);
            break;
        }
        case Resource_Tag::Timer:
            for (GLuint q : block_of(static_cast<Timer *>(r.object))->queries) label(GL_QUERY, q);
            break;
        case Resource_Tag::Target: {
            auto *t = static_cast<Target *>(r.object);
            // The swapchain target has no framebuffer of its own to label.
            if (t != t->header.context->swapchain_target) label(GL_FRAMEBUFFER, block_of(t)->framebuffer);
            break;
        }
        case Resource_Tag::Heap: label(GL_BUFFER, block_of(static_cast<Heap *>(r.object))->name); break;
        case Resource_Tag::Program: label(GL_PROGRAM, block_of(static_cast<Program *>(r.object))->name); break;
        case Resource_Tag::Recorder:
        case Resource_Tag::Replayer: {
            GL_Ring *g = r.tag == Resource_Tag::Recorder ? block_of(static_cast<Recorder *>(r.object))
                                                         : block_of(static_cast<Replayer *>(r.object));
            for (i64 i = 0; i < g->count; ++i) label(GL_BUFFER, g->names[i]);
            break;
        }
        default: break;
    }
}

// Labels every resource a draw or dispatch uses; a resource seen the first time counts as created.
void label_bindings(GL_Backend *b, const Bindings &bindings) {
    for (u64 i = 0; i < std::min<u64>(bindings.texture_count, MAX_BINDINGS); ++i)
        update_label(b, {bindings.textures[i].texture, Resource_Tag::Texture}, false);
    for (u64 i = 0; i < std::min<u64>(bindings.image_count, MAX_BINDINGS); ++i)
        update_label(b, {bindings.images[i].texture, Resource_Tag::Texture}, false);
    for (u64 i = 0; i < std::min<u64>(bindings.storage_count, MAX_BINDINGS); ++i)
        update_label(b, {bindings.storage[i].heap, Resource_Tag::Heap}, false);
}

// ---------------------------------------------------------------------------------------------
// Dispatches and draws: vertex arrays, draw framebuffers and the calls themselves.

bool program_ready(const Program *program) { return program && block_of(const_cast<Program *>(program))->name; }

// Performs a dispatch whose group counts come either from `groups` or from a buffer; with
// `indirect` set, `groups` is null. The bindings come first, then one barrier for what they need,
// then the uniforms and the call; the writes are noted last. Without a program, or with a heap
// that has no storage, the dispatch is skipped.
void perform_dispatch(GL_Backend *b, const Dispatch_Head &head, const Heap_Slice *indirect, u64 indirect_offset,
                      const u32 *groups, const u8 *values) {
    if (!program_ready(head.program) || !heaps_have_storage(head.bindings, {indirect ? indirect->heap : nullptr}))
        return;
    GLuint name = block_of(head.program)->name;
    label_bindings(b, head.bindings);
    if (indirect) update_label(b, {indirect->heap, Resource_Tag::Heap}, false);
    update_label(b, {head.program, Resource_Tag::Program}, false);
    bind_textures(b, head.bindings);
    bind_images(b, head.bindings);
    bind_storage(b, head.bindings);
    GLbitfield bits = binding_barriers(b, head.bindings);
    if (indirect) {
        bind_buffer(b, block_of(indirect->heap)->name, GL_DISPATCH_INDIRECT_BUFFER, &b->dispatch_indirect);
        // The arguments of an indirect dispatch are three 32-bit group counts, 12 bytes. If a
        // shader wrote them, the GPU must see that write before it reads the command.
        bits |= heap_use(b, indirect->heap, GL_COMMAND_BARRIER_BIT, indirect->offset + indirect_offset,
                         indirect->offset + indirect_offset + 12);
    }
    use_program(b, name);
    issue_barrier(b, bits);
    set_uniforms(head.program, name, head.uniform_mask, values);
    // The argument is a byte offset into the buffer bound just above for indirect dispatches.
    if (indirect) api.DispatchComputeIndirect(GLintptr(indirect->offset + indirect_offset));
    else api.DispatchCompute(groups[0], groups[1], groups[2]);
    mark_written(b, head.bindings);
}

// Finds or builds the vertex array for an input description. The buffers, their offsets and the
// index buffer are all part of the key, so a draw that reads from another offset gets another
// vertex array.
GLuint vertex_array_for(GL_Backend *b, const Vertex_Input &input) {
    auto &cache = b->vertex_arrays;
    GLuint found = lru_find(cache, input, b->options.vertex_array_cache, [&](GLuint old) {
        // GL falls back to no vertex array when the bound one is deleted, and the name may come
        // back for a new one, so the cache must forget it.
        if (b->bound_vertex_array == old) b->bound_vertex_array = 0;
        api.DeleteVertexArrays(1, &old);
    });
    if (found) return found;
    GLuint vao = 0;
    api.CreateVertexArrays(1, &vao);
    // Locations run on from the first stream into the second: with three attributes in stream 0
    // and two in stream 1, the second stream has locations 3 and 4.
    GLuint attribute = 0;
    for (GLuint s = 0; s < 2; ++s) {
        const Vertex_Stream &stream = input.streams[s];
        if (!stream.heap) continue;
        for (u32 j = 0; j < std::min<u32>(stream.attribute_count, 8); ++j, ++attribute) {
            api.EnableVertexArrayAttrib(vao, attribute);
            api.VertexArrayAttribBinding(vao, attribute, s);
            // The kind is the number of components less one, so kind 0 reads one float and kind 3
            // reads four.
            api.VertexArrayAttribFormat(vao, attribute, GLint(stream.attributes[j].kind + 1), GL_FLOAT, GL_TRUE,
                                        stream.attributes[j].offset);
        }
        // Stream 1 advances once for each instance, stream 0 once for each vertex.
        if (s == 1) api.VertexArrayBindingDivisor(vao, 1, 1);
    }
    for (GLuint s = 0; s < 2; ++s) {
        const Vertex_Stream &stream = input.streams[s];
        if (stream.heap)
            api.VertexArrayVertexBuffer(vao, s, block_of(stream.heap)->name, GLintptr(stream.offset + stream.suboffset),
                                        GLsizei(stream.stride));
    }
    // The index buffer belongs to the vertex array, so a draw needs no binding call of its own for
    // it.
    if (input.index.heap) api.VertexArrayElementBuffer(vao, block_of(input.index.heap)->name);
    cache.push_front({input, vao});
    return vao;
}

void set_draw_buffers(GL_Target *g, const Target_Region &outputs) {
    GLenum buffers[8];
    u32 n = u32(std::clamp<i64>(outputs.count, 0, 8));
    // Entry i says which colour attachment receives output i of the fragment shader: the list 2, 0
    // sends output 0 to attachment 2 and output 1 to attachment 0.
    for (u32 i = 0; i < n; ++i) buffers[i] = GL_COLOR_ATTACHMENT0 + outputs.buffers[i];
    // The choice stays with the framebuffer between draws, so an unchanged list costs no call.
    if (g->draw_count == n && std::memcmp(g->draw_buffers, buffers, n * sizeof(GLenum)) == 0) return;
    if (n == 0) api.NamedFramebufferDrawBuffer(g->framebuffer, GL_NONE);
    else if (n == 1) api.NamedFramebufferDrawBuffer(g->framebuffer, buffers[0]);
    else api.NamedFramebufferDrawBuffers(g->framebuffer, GLsizei(n), buffers);
    g->draw_count = n;
    std::memcpy(g->draw_buffers, buffers, n * sizeof(GLenum));
}

void bind_draw_framebuffer(GL_Backend *b, GLuint name) {
    if (b->draw_framebuffer == name) return;
    api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
    b->draw_framebuffer = name;
}

// Performs a draw; one of `direct` and `indirect` is set and the other null. State, vertex array
// and bindings come first, while the barrier bits of each use are collected. The framebuffer and
// program follow, then one barrier for all bits, the uniforms and the call, and last the shader's
// writes are noted.
void perform_draw(GL_Backend *b, const Draw_Head &head, const Cmd_Draw *direct, const Cmd_Draw_Indirect *indirect,
                  const u8 *values) {
    const Heap *indirect_heap = indirect ? indirect->indirect.heap : nullptr;
    if (!program_ready(head.program) || !heaps_have_storage(head.bindings, {indirect_heap, head.input.index.heap}))
        return;
    // Checked before any state is changed, so a draw that cannot be made leaves no trace.
    for (const Vertex_Stream &s : head.input.streams)
        if (s.heap && s.heap->storage_refused) return;
    GLuint name = block_of(head.program)->name;
    label_bindings(b, head.bindings);
    if (indirect) update_label(b, {indirect->indirect.heap, Resource_Tag::Heap}, false);
    update_label(b, {head.program, Resource_Tag::Program}, false);
    if (head.target.tag == 1) update_label(b, {head.target.target, Resource_Tag::Target}, false);
    apply_render_state(&b->state, head.state, head.outputs.count);
    GLuint vao = vertex_array_for(b, head.input);
    if (b->bound_vertex_array != vao) {
        api.BindVertexArray(vao);
        b->bound_vertex_array = vao;
    }
    bind_textures(b, head.bindings);
    bind_images(b, head.bindings);
    bind_storage(b, head.bindings);
    GLbitfield bits = binding_barriers(b, head.bindings);
    // Vertex and index data that a compute shader wrote are read by fixed stages of the pipeline,
    // which need barrier bits of their own; the storage bit does not cover them.
    for (const Vertex_Stream &s : head.input.streams)
        bits |= heap_use(b, s.heap, GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT, s.offset, s.offset + s.length);
    const Heap_Slice &ix = head.input.index;
    bits |= heap_use(b, ix.heap, GL_ELEMENT_ARRAY_BARRIER_BIT, ix.offset, ix.offset + ix.length);
    if (indirect) {
        bind_buffer(b, block_of(indirect->indirect.heap)->name, GL_DRAW_INDIRECT_BUFFER, &b->draw_indirect);
        const Heap_Slice &a = indirect->indirect;
        // The arguments of an indexed indirect draw are five 32-bit values, 20 bytes. The plain
        // form has four, so the range covers both.
        bits |= heap_use(b, a.heap, GL_COMMAND_BARRIER_BIT, a.offset + indirect->indirect_offset,
                         a.offset + indirect->indirect_offset + 20);
    }
    // A draw without attachments still needs a raster area, which GL takes from the default size
    // of an empty framebuffer. The shader then writes through images or storage buffers.
    if (head.target.tag == 2) {
        api.NamedFramebufferParameteri(b->empty_framebuffer, GL_FRAMEBUFFER_DEFAULT_WIDTH, GLint(head.target.size[0]));
        api.NamedFramebufferParameteri(b->empty_framebuffer, GL_FRAMEBUFFER_DEFAULT_HEIGHT, GLint(head.target.size[1]));
        bind_draw_framebuffer(b, b->empty_framebuffer);
    } else if (head.target.tag == 1 && head.target.target) {
        Target *t = head.target.target;
        if (t == t->header.context->swapchain_target) {
            // The back buffer has one colour attachment, selected when it was made, so no draw
            // buffers are set here.
            bind_draw_framebuffer(b, b->back.framebuffer);
        } else {
            set_draw_buffers(block_of(t), head.outputs);
            bind_draw_framebuffer(b, block_of(t)->framebuffer);
            // A shader may have written an attachment as an image before. Drawing to it needs the
            // framebuffer bit, so that the two writes stay in order.
            for (u64 i = 0; i < t->attachment_count; ++i)
                bits |= texture_use(b, t->attachments[i].texture, GL_FRAMEBUFFER_BARRIER_BIT);
        }
    } else {
        bind_draw_framebuffer(b, 0);
    }
    use_program(b, name);
    issue_barrier(b, bits);
    set_uniforms(head.program, name, head.uniform_mask, values);

    static constexpr GLenum MODES[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_LINES, GL_POINTS};
    // The mask keeps the index inside the four modes.
    GLenum mode = MODES[u8(head.primitive) & 3];
    bool indexed = head.input.index.heap != nullptr;
    GLenum index_type = head.input.index_kind ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    u64 index_size = head.input.index_kind ? 4 : 2;
    if (indirect) {
        // With a buffer bound for indirect draws, GL takes this pointer as a byte offset into it
        // and not as an address.
        auto at = reinterpret_cast<const void *>(uintptr_t(indirect->indirect.offset + indirect->indirect_offset));
        if (indexed) api.DrawElementsIndirect(mode, index_type, at);
        else api.DrawArraysIndirect(mode, at);
    } else if (indexed) {
        // `first` counts indices, GL wants bytes: an index slice at offset 256 with first = 6 and
        // 16-bit indices starts at 256 + 6 * 2 = 268.
        auto at = reinterpret_cast<const void *>(uintptr_t(head.input.index.offset + u64(direct->first) * index_size));
        api.DrawElementsInstancedBaseVertexBaseInstance(mode, GLsizei(direct->count), index_type, at,
                                                        GLsizei(std::max(direct->instances, 1u)), direct->base_vertex,
                                                        direct->base_instance);
    } else {
        api.DrawArraysInstancedBaseInstance(mode, GLint(direct->first), GLsizei(direct->count),
                                            GLsizei(std::max(direct->instances, 1u)), direct->base_instance);
    }
    // The target's attachments are not noted: GL itself keeps the order between rendering to them
    // and later commands. Writes through images and storage buffers are the ones that need a
    // barrier.
    mark_written(b, head.bindings);
}

// ---------------------------------------------------------------------------------------------
// The back end's procedures: init, fini, update, submit, present and the sizes of its blocks.

bool gl_init(void *state, const Init_Descriptor &desc) {
    // Constructed in the memory that the caller provides, which must be at least as large as
    // gl_sizes reports. gl_fini calls the destructor by hand to match.
    auto *b = new (state) GL_Backend;
    b->window = desc.window;
    b->kio = desc.kio;
    b->debug = desc.debug != 0;
    std::string error;
    b->context = gl_create_context(desc.window, b->debug, &error);
    if (!b->context) {
        core::log_error("Could not initialize OpenGL: %s", error);
        return false;
    }
    // The entry points: `gl::load` checks the version and every core entry point; GLX returns an
    // address for any name, so the version check is what refuses a driver without 4.5.
    gl::Load_Report report;
    if (!gl::load(&gl_get_proc_address, &report)) {
        core::log_error("Could not initialize OpenGL: %v", report);
        return false;
    }
    // These entry points are called without further checks in debug mode, so the start is refused
    // when one is missing.
    if (b->debug && (!api.DebugMessageCallback || !api.DebugMessageControl || !api.PushDebugGroup ||
                     !api.PopDebugGroup || !api.ObjectLabel))
        return false;

    // Puts the origin at the top left and lets depth run from 0 to 1. The back buffer therefore
    // has its first row at the top, which gl_present has to turn round for the window.
    api.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    api.Enable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    api.Enable(GL_PROGRAM_POINT_SIZE);
    if (!b->srgb_writes) {
        api.Enable(GL_FRAMEBUFFER_SRGB);
        b->srgb_writes = true;
    }

    auto text = [](GLenum name) {
        auto *s = reinterpret_cast<const char *>(api.GetString(name));
        // GL may return null for a string, which a std::string must not be built from.
        return std::string(s ? s : "");
    };
    std::string vendor = text(GL_VENDOR), renderer = text(GL_RENDERER), version = text(GL_VERSION);
    core::log_info("VENDOR: %s", vendor);
    core::log_info("RENDERER: %s", renderer);
    core::log_info("VERSION: %s", version);
    b->device.vendor = parse_vendor(vendor);
    b->device.model = parse_model(b->device.vendor, renderer);
    GLint major = 0, minor = 0;
    api.GetIntegerv(GL_MAJOR_VERSION, &major);
    api.GetIntegerv(GL_MINOR_VERSION, &minor);
    b->api = {"OpenGL", major, minor};
    b->device.has_driver = parse_driver(version, &b->device.driver);
    if (b->device.has_driver && b->device.driver.digits[0] == 565)
        core::log_warning("The NVIDIA R%d driver has a known syncronization bug. We're applying a workaround which may "
                          "affect performance. Consider updating your graphics driver.",
                          b->device.driver.digits[0]);

    GLint count = 0;
    api.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
        if (auto *e = reinterpret_cast<const char *>(api.GetStringi(GL_EXTENSIONS, GLuint(i))))
            b->extensions.insert(e);
    // The names were collected one at a time above because a core profile no longer gives them as
    // one long string.
    auto has = [&](std::string_view e) { return b->extensions.count(std::string(e)) != 0; };

    // The first sign that fits wins. A debugger matters beyond the log line: while one is present,
    // binary programs stay off, so that each program is built from its sources.
    if (std::getenv("NVTX_INJECTION64_PATH") || std::getenv("NSIGHT_LAUNCHED")) b->debugger = GL_Debugger::NSIGHT;
    else if (has("GL_EXT_debug_tool") || capture_library_loaded()) b->debugger = GL_Debugger::RENDERDOC;
    else if (has("GL_GREMEDY_string_marker") && has("GL_GREMEDY_frame_terminator") && has("GL_ARB_debug_output") &&
             has("GL_AMD_debug_output") && has("GL_KHR_debug") && has("GL_EXT_debug_marker") &&
             has("GL_EXT_debug_label") && has("GL_VMWX_map_buffer_debug"))
        b->debugger = GL_Debugger::APITRACE;
    if (b->debugger != GL_Debugger::NONE) core::log_info("Running inside %v", b->debugger);

    // Feature flags: the six subgroup flags first, then the probed extensions in their order.
    if (has("GL_KHR_shader_subgroup")) {
        // Index 0 is the extension itself and 1 to 5 are its parts in the order that feature_flags
        // reads them. The parts stay false when the extension is missing.
        b->features[0] = true;
        const std::string_view parts[] = {"basic", "vote", "arithmetic", "ballot", "shuffle"};
        for (int i = 0; i < 5; ++i)
            b->features[1 + i] = probe_extension(core::format("GL_KHR_shader_subgroup_%s", parts[i]));
    }
    // Each result lands at 6 plus its place in the table: GL_ARB_shader_ballot, at place 3, gives
    // features[9]. A shader is compiled only for an extension that the driver lists.
    for (usize i = 0; i < std::size(PROBED_EXTENSIONS); ++i)
        b->features[6 + i] = has(PROBED_EXTENSIONS[i]) && probe_extension(PROBED_EXTENSIONS[i]);

    api.CreateFramebuffers(1, &b->empty_framebuffer);
    u32 w = 0, h = 0;
    window_size(desc.window, &w, &h);
    // Asked before anything binds another framebuffer: it is the window's own, to which gl_present
    // copies.
    api.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &b->back.default_framebuffer);
    resize_back_buffer(&b->back, i32(w), i32(h));
    // The cache starts as the default state. A new context compares with GL_LESS, the default
    // state with GL_GREATER: send it once so cache and context agree from the start.
    b->state = Render_State{};
    api.DepthFunc(gl_depth_compare(b->state.depth_compare));
    // Sent through apply_render_state, so that the viewport of the window's size reaches both the
    // context and the cache.
    Render_State first = b->state;
    first.viewports[0] = {0, 0, f32(w), f32(h)};
    apply_render_state(&b->state, first, 0);
    // The slots still hold -1, so these two calls send all six parameters and bring the cache in
    // line with the context.
    set_pixel_store(b, false);
    set_pixel_store(b, true);

    b->options = read_gl_options(desc.options);
    if (b->options.parallel_compile && has("GL_ARB_parallel_shader_compile") && api.MaxShaderCompilerThreadsARB) {
        // This value leaves the number of compiler threads to the driver.
        api.MaxShaderCompilerThreadsARB(0xFFFFFFFFu);
        b->has_parallel_compile = true;
        core::log_info("Using GL_ARB_parallel_shader_compile");
    }
    // With this extension the three figures keep their 0 here; otherwise they are filled in below.
    if (has("GL_NV_shader_thread_group")) {
        core::log_info("Using GL_NV_shader_thread_group");
    } else {
        // The subgroup width of the driver where it says; otherwise a figure per vendor.
        static constexpr i64 by_vendor[] = {48, 32, 64, 128, 48};
        // Indexed by the vendor's value, so the list has to follow the order of Device_Vendor. It
        // holds only until the driver gives a better answer below.
        b->subgroup_size = by_vendor[usize(b->device.vendor)];
        if (has("GL_KHR_shader_subgroup")) {
            core::log_info("Using GL_KHR_shader_subgroup");
            GLint size = 0;
            api.GetIntegerv(0x9532 /* GL_SUBGROUP_SIZE_KHR */, &size);
            if (size > 0) b->subgroup_size = size;
        }
        // The probing dispatch runs only when the subgroup extension, which can simply be asked,
        // is missing. A result of 0 means the probe could not be built and leaves the vendor's
        // figure.
        if (!has("GL_KHR_shader_subgroup") && has("GL_ARB_shader_ballot")) {
            i64 size = query_subgroup_size();
            if (size > 0) b->subgroup_size = size;
        }
        b->warps_per_sm = 1;
        b->sm_count = 48;
    }
    if (b->debug) {
        api.Enable(GL_DEBUG_OUTPUT);
        // Synchronous output calls the callback on the same thread, inside the GL call that caused
        // the message. The newest record of the history is then the command at fault.
        api.Enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        api.DebugMessageCallback(&debug_message_callback, b);
        // Switches off what would only repeat the program's own markers or add noise: messages of
        // the application, third parties and other sources, notifications, and the pushes and pops
        // of debug groups.
        api.DebugMessageControl(GL_DEBUG_SOURCE_THIRD_PARTY, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
        api.DebugMessageControl(GL_DEBUG_SOURCE_APPLICATION, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
        api.DebugMessageControl(GL_DEBUG_SOURCE_OTHER, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
        api.DebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr, GL_FALSE);
        api.DebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_PUSH_GROUP, GL_DONT_CARE, 0, nullptr, GL_FALSE);
        api.DebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_POP_GROUP, GL_DONT_CARE, 0, nullptr, GL_FALSE);
        // A shader that does not compile is reported, with its source, by the program build and
        // fails only that program; as a debug error it would latch the flag and stop every frame.
        api.DebugMessageControl(GL_DEBUG_SOURCE_SHADER_COMPILER, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
        b->history_on = true;
    }
    // Whatever the set-up raised is dropped here, so the first frame starts with the flag down.
    b->error.store(false);
    GLint formats = 0;
    api.GetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    // With the list of formats left empty, cache_usable returns false, and programs are neither
    // loaded from the cache nor stored in it.
    if (formats > 0 && b->options.binary_programs && b->debugger == GL_Debugger::NONE) {
        b->binary_formats.resize(usize(formats));
        api.GetIntegerv(GL_PROGRAM_BINARY_FORMATS, b->binary_formats.data());
    }
    // The program cache: the archive in the home folder, made when it does not exist yet.
    if (b->kio) {
        using kio::File_Flag;
        // Opens the existing archive first and creates one only when that fails. If both fail, the
        // back end still starts; programs are then compiled anew in each run.
        if (!kio::mount_zip_file(b->kio, "home://gl-cache.zip", "gl", File_Flag::READ | File_Flag::WRITE, &b->cache) &&
            !kio::mount_zip_file(b->kio, "home://gl-cache.zip", "gl",
                                 File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE, &b->cache)) {
            b->cache = nullptr;
            core::log_error("Could not create GL cache, caching has been disabled.");
        }
    }
    core::log_info("Using SAMPLER_CACHE_SIZE = %d", b->options.sampler_cache);
    core::log_info("Using VERTEX_ARRAY_CACHE_SIZE = %d", b->options.vertex_array_cache);
    return true;
}

// Deletes what the back end made while the context and the entry points still exist, then the
// mount of the cache, the entry points and the context, in that order. It also serves a start that
// failed half-way, so each part is tested before it is used.
void gl_fini(void *state) {
    auto *b = static_cast<GL_Backend *>(state);
    // After a failed load there may be a context but no entry points, so one is tested before the
    // group that relies on it.
    if (b->context && api.DeleteFramebuffers) {
        if (b->empty_framebuffer) api.DeleteFramebuffers(1, &b->empty_framebuffer);
        if (b->back.framebuffer) api.DeleteFramebuffers(1, &b->back.framebuffer);
        if (b->back.texture) api.DeleteTextures(1, &b->back.texture);
        for (Belt_Fence &f : b->fences) api.DeleteSync(f.sync);
        // Downloads that have not arrived end as failed, so that nobody waits for them after the
        // back end is gone.
        for (Pending_Download &d : b->downloads) {
            api.DeleteBuffers(1, &d.pbo);
            complete(d.transfer, false);
        }
        b->downloads.clear();
    }
    if (b->context && api.DeleteSamplers) {
        for (Pending_Program &p : b->pending_programs)
            for (Pending_Stage &st : p.stages)
                if (st.shader) api.DeleteShader(st.shader);
        for (Sampler_Entry &e : b->samplers) api.DeleteSamplers(1, &e.name);
        for (Vertex_Array_Entry &e : b->vertex_arrays) api.DeleteVertexArrays(1, &e.name);
    }
    // The archive takes its new entries when its mount ends.
    if (b->cache) kio::unmount(b->kio, b->cache);
    b->cache = nullptr;
    gl::unload();
    gl_delete_context(b->context);
    // Ends the object that gl_init constructed in place; the memory itself stays with the caller.
    b->~GL_Backend();
}

// Reads the timers, moves the pending programs on and copies out finished downloads. The timer
// slots and the download countdown are counted in calls of this function, so it belongs once in
// each frame.
bool gl_update(void *state) {
    auto *b = static_cast<GL_Backend *>(state);
    if (!b->context) return false;
    update_timers(b);
    update_pending_programs(b);
    update_pending_downloads(b);
    return !b->error.load();
}

bool gl_submit(void *state, Command_Buffer *commands) {
    auto *b = static_cast<GL_Backend *>(state);
    // A command that is not performed does not stop the walk: those after it still run, and the
    // submit reports false at the end.
    bool supported = true;
    command_for_each(*commands, [&](const Command_Header *h, const void *payload) {
        if (b->history_on) {
            // The lock covers the append alone and is released before the command runs. Debug
            // output is synchronous, so the callback may take the same lock inside a GL call
            // below, on this very thread.
            std::lock_guard guard(b->history_lock);
            b->history.push_back(*h);
        }
        switch (h->tag) {
            case Command_Tag::Initialize: {
                auto &c = *static_cast<const Cmd_Initialize *>(payload);
                // A program is finished by a later update; the other kinds are complete when their
                // GL objects are made, so their promise is settled in this record. A heap whose
                // storage was refused completes too and carries that in storage_refused.
                if (c.resource.tag == Resource_Tag::Texture) initialize_texture(static_cast<Texture *>(c.resource.object));
                else if (c.resource.tag == Resource_Tag::Heap) initialize_heap(b, static_cast<Heap *>(c.resource.object));
                else if (c.resource.tag == Resource_Tag::Target)
                    initialize_target(static_cast<Target *>(c.resource.object));
                else if (c.resource.tag == Resource_Tag::Timer) initialize_timer(b, static_cast<Timer *>(c.resource.object));
                else if (c.resource.tag == Resource_Tag::Recorder) {
                    auto *r = static_cast<Recorder *>(c.resource.object);
                    initialize_ring(b, block_of(r), b->options.recorder_pbos, r->frame_size, GL_MAP_READ_BIT);
                } else if (c.resource.tag == Resource_Tag::Replayer) {
                    auto *r = static_cast<Replayer *>(c.resource.object);
                    initialize_ring(b, block_of(r), b->options.replayer_pbos, r->frame_size, GL_MAP_WRITE_BIT);
                }
                // A program's outcome comes from a later update, once it compiled and linked.
                if (c.resource.tag == Resource_Tag::Program) program_init(b, static_cast<Program *>(c.resource.object), c.completion);
                else if (c.completion) c.completion->exchange(PROMISE_COMPLETED);
                break;
            }
            case Command_Tag::Destroy: {
                const Resource &r = static_cast<const Cmd_Destroy *>(payload)->resource;
                // These kinds hold more than GL names: a place in a list, a build under way or
                // frames not yet delivered. destroy_resource deals with the rest.
                if (r.tag == Resource_Tag::Program) destroy_program(b, static_cast<Program *>(r.object));
                else if (r.tag == Resource_Tag::Timer) destroy_timer(b, static_cast<Timer *>(r.object));
                else if (r.tag == Resource_Tag::Recorder) destroy_recorder(b, static_cast<Recorder *>(r.object));
                else if (r.tag == Resource_Tag::Replayer) delete_ring(b, block_of(static_cast<Replayer *>(r.object)));
                else destroy_resource(b, r);
                break;
            }
            case Command_Tag::Upload: {
                auto &c = *static_cast<const Cmd_Transfer *>(payload);
                // The barrier comes first, so that the copy sees what shaders wrote and is not
                // overtaken by such a write. Download, Clear and Blit follow the same order.
                barrier_for_transfer(b, c.resource);
                perform_transfer(b, c, true);
                break;
            }
            case Command_Tag::Download: {
                auto &c = *static_cast<const Cmd_Transfer *>(payload);
                barrier_for_transfer(b, c.resource);
                perform_transfer(b, c, false);
                break;
            }
            case Command_Tag::Clear: {
                auto &c = *static_cast<const Cmd_Clear *>(payload);
                barrier_for_transfer(b, c.resource);
                perform_clear(b, c);
                break;
            }
            case Command_Tag::Blit: {
                auto &c = *static_cast<const Cmd_Blit *>(payload);
                barrier_for_transfer(b, c.source);
                barrier_for_transfer(b, c.destination);
                perform_blit(b, c);
                break;
            }
            case Command_Tag::Profile: perform_profile(b, *static_cast<const Cmd_Profile *>(payload)); break;
            case Command_Tag::Dispatch: {
                auto &c = *static_cast<const Cmd_Dispatch *>(payload);
                // The uniform values lie directly behind the record in the command buffer, so they
                // begin at the address after it. The other draw and dispatch records are read in
                // the same way.
                perform_dispatch(b, c.head, nullptr, 0, c.groups, reinterpret_cast<const u8 *>(&c + 1));
                break;
            }
            case Command_Tag::Dispatch_Indirect: {
                auto &c = *static_cast<const Cmd_Dispatch_Indirect *>(payload);
                perform_dispatch(b, c.head, &c.indirect, c.indirect_offset, nullptr, reinterpret_cast<const u8 *>(&c + 1));
                break;
            }
            case Command_Tag::Draw: {
                auto &c = *static_cast<const Cmd_Draw *>(payload);
                perform_draw(b, c.head, &c, nullptr, reinterpret_cast<const u8 *>(&c + 1));
                break;
            }
            case Command_Tag::Draw_Indirect: {
                auto &c = *static_cast<const Cmd_Draw_Indirect *>(payload);
                perform_draw(b, c.head, nullptr, &c, reinterpret_cast<const u8 *>(&c + 1));
                break;
            }
            case Command_Tag::Belt: perform_belt(b, *static_cast<const Cmd_Belt *>(payload)); break;
            case Command_Tag::Record: perform_record(b, static_cast<const Cmd_Record *>(payload)->recorder); break;
            case Command_Tag::Replay: perform_replay(b, static_cast<const Cmd_Replay *>(payload)->replayer); break;
            // Frame captures go to a graphics debugger's in-application interface, which is not
            // read on this platform: without one a capture does nothing.
            case Command_Tag::Capture: break;
            case Command_Tag::Resize: {
                auto &c = *static_cast<const Cmd_Resize *>(payload);
                resize_back_buffer(&b->back, i32(c.width), i32(c.height));
                break;
            }
            case Command_Tag::Generate_Mipmaps: {
                auto *t = static_cast<const Cmd_Generate_Mipmaps *>(payload)->texture;
                api.GenerateTextureMipmap(texture_name(b, t));
                break;
            }
            case Command_Tag::Debug: {
                auto &c = *static_cast<const Cmd_Debug *>(payload);
                if (!b->debug) break;
                // A group other than 0 opens a debug group with that number; 0 closes the last
                // one, so the records have to come in pairs.
                if (c.group) api.PushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, c.group, GLsizei(c.text.length), c.text.data);
                else api.PopDebugGroup();
                break;
            }
            default:
                core::log_error("%s is not performed by the kri-gl back end yet (recorded at %v)", command_name(h->tag),
                                Location{h->file, h->line, h->column, h->procedure});
                supported = false;
                break;
        }
    });
    // The error flag is included, so an error that the driver reports while these commands are
    // performed fails this submit.
    return supported && !b->error.load();
}

// Shows the back buffer; the window's origin is at the bottom, the back buffer's at the top.
// The copy runs with sRGB writes off, so the back buffer's bytes reach the window unchanged
// (a window framebuffer that is sRGB-capable would encode them a second time otherwise).
bool gl_present(void *state) {
    auto *b = static_cast<GL_Backend *>(state);
    if (b->srgb_writes) {
        api.Disable(GL_FRAMEBUFFER_SRGB);
        b->srgb_writes = false;
    }
    if (b->history_on) api.PushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0xFFFFFFFFu, 6, "Y-flip");
    const GLuint window = GLuint(b->back.default_framebuffer);
    // The destination's vertical edges are swapped, from the height down to 0, which mirrors the
    // picture: row 0 of the back buffer ends at the top of the window.
    api.BlitNamedFramebuffer(b->back.framebuffer, window, 0, 0, b->back.width, b->back.height, 0, b->back.height,
                             b->back.width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    const GLfloat black[4] = {0, 0, 0, 1};
    // The next frame starts from opaque black, also when nothing clears the back buffer itself.
    api.ClearNamedFramebufferfv(b->back.framebuffer, GL_COLOR, 0, black);
    // Draws expect sRGB writes to be on, so they are switched on again once the copy is made.
    api.Enable(GL_FRAMEBUFFER_SRGB);
    b->srgb_writes = true;
    if (b->draw_framebuffer != window) {
        // GL_FRAMEBUFFER binds for reading and drawing alike. The cache of the draw side is
        // updated with it, so the next draw to the back buffer binds its framebuffer again.
        api.BindFramebuffer(GL_FRAMEBUFFER, window);
        b->draw_framebuffer = window;
    }
    if (b->history_on) api.PopDebugGroup();
    gl_swap_window(b->window);
    return !b->error.load();
}

// Tells how many bytes the back end needs for its state and behind the core part of each pooled
// object. A kind whose block changes its type has to change here too, since block_of relies on
// that room.
Object_Sizes gl_sizes() {
    Object_Sizes s;
    s.state = sizeof(GL_Backend);
    s.texture = sizeof(GL_Texture);
    s.target = sizeof(GL_Target);
    s.heap = sizeof(GL_Heap);
    s.program = sizeof(GL_Program);
    s.timer = sizeof(GL_Timer);
    s.recorder = sizeof(GL_Ring);
    s.replayer = sizeof(GL_Ring);
    return s;
}

Device gl_device(void *state) { return static_cast<GL_Backend *>(state)->device; }
API_Info gl_api(void *state) { return static_cast<GL_Backend *>(state)->api; }
// Null while there is no mapped belt, so a caller has to test it before writing.
u8 *gl_belt_mapping(void *state) { return static_cast<GL_Backend *>(state)->belt_mapping; }
}  // namespace

// ---------------------------------------------------------------------------------------------
// The back end's table and its names.

i64 gl_subgroup_size(void *state) { return static_cast<GL_Backend *>(state)->subgroup_size; }

namespace {

// The text is a constant, so the view stays valid after the back end is gone.
std::string_view gl_debugger(void *state) {
    return DEBUGGER_NAMES[usize(static_cast<GL_Backend *>(state)->debugger)];
}

}  // namespace

// The entries are positional and must keep the order of Backend's fields.
const Backend gl_backend = {gl_init,  gl_fini,   gl_update, gl_submit,       gl_present,
                            gl_sizes, gl_device, gl_api,    gl_belt_mapping, gl_debugger};

void format_value(std::string &out, GL_Debugger d) { out += DEBUGGER_NAMES[usize(d)]; }

std::string_view padded_command_name(Command_Tag tag) { return PADDED_NAMES[usize(tag)]; }

// ---------------------------------------------------------------------------------------------
// The device read from the driver's strings, and the back end's options.

bool contains_word(std::string_view text, std::string_view word) {
    // The first occurrence decides, and the letters next to it must not continue the word: "ATI"
    // is found in "ATI 5" and "(ATI)" but not in "ATIX". The ends of the text count as boundaries,
    // digits as well.
    usize at = text.find(word);
    if (at == std::string_view::npos) return false;
    if (at > 0 && is_letter(u8(text[at - 1]))) return false;
    usize end = at + word.size();
    return end >= text.size() || !is_letter(u8(text[end]));
}

Device_Vendor parse_vendor(std::string_view vendor_text) {
    // The names are compared with their case, and the order of the rows decides when a text holds
    // several of them.
    for (const Vendor_Row &row : VENDOR_ROWS)
        if (contains_word(vendor_text, row.name)) return row.vendor;
    return Device_Vendor::UNKNOWN;
}

// Cuts the renderer text down to the model. "NVIDIA X 12/PCIe/SSE2" becomes "X 12": the vendor is
// dropped, the space after it is not taken because the result is still empty, and the slash drops
// the rest up to the next space or the end.
std::string parse_model(Device_Vendor vendor, std::string_view renderer) {
    std::string out;
    auto append = [&](char c) {
        // A space at the start or after another space is left out, so dropped pieces leave no
        // gaps.
        if (c == ' ' && (out.empty() || out.back() == ' ')) return;
        out += c;
    };
    usize i = 0;
    while (i < renderer.size()) {
        bool skipped = false;
        for (std::string_view token : MODEL_TOKENS) {
            if (renderer.substr(i, token.size()) != token) continue;
            // For Intel the word is part of the model's name and stays.
            if (token == "Graphics" && vendor == Device_Vendor::INTEL) continue;
            if (token == "/") {
                usize space = renderer.find(' ', i);
                // Stops at the space, so the words on both sides of the dropped part stay apart.
                i = space == std::string_view::npos ? renderer.size() : space;
            } else {
                i += token.size();
            }
            skipped = true;
            break;
        }
        if (skipped) continue;
        if (renderer[i] == '(') {
            // Text in brackets is dropped with its brackets, and the character after them is taken
            // as it is, without the test for tokens. A bracket that is not closed is kept as an
            // ordinary character.
            usize close = renderer.find(')', i);
            if (close != std::string_view::npos) {
                i = close + 1;
                if (i < renderer.size()) append(renderer[i++]);
                continue;
            }
        }
        append(renderer[i++]);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    if (vendor == Device_Vendor::NVIDIA) replace_all(out, "Super", "SUPER");
    if (vendor == Device_Vendor::AMD) {
        usize rx = out.find("RX");
        // Puts a space between "RX" and the number, so "RX12" and "RX 12" both give "RX 12".
        if (rx != std::string::npos && (rx + 2 >= out.size() || out[rx + 2] != ' ')) replace_all(out, "RX", "RX ");
    }
    return out;
}

// Finds the driver's version behind the GL version. "1.2 X 7.10.3" skips to the first digit after
// the first space and gives 7, 10 and 3. False when the text has no space or no digit after it;
// `out` is then left as it was.
bool parse_driver(std::string_view version, Driver *out) {
    auto skip_non_digits = [](std::string_view s) {
        usize i = 0;
        while (i < s.size() && !(s[i] >= '0' && s[i] <= '9')) ++i;
        return s.substr(i);
    };
    usize space = version.find(' ');
    if (space == std::string_view::npos) return false;
    std::string_view rest = skip_non_digits(version.substr(space + 1));
    if (rest.empty()) return false;
    usize p = rest.find(' ');
    // Two numbers with a space between them: the second is the driver's. "1.2 X 7.10 30.1" gives
    // 30 and 1.
    if (p != std::string_view::npos && p > 0 && rest[p - 1] >= '0' && rest[p - 1] <= '9') {
        rest = skip_non_digits(rest.substr(p + 1));
        if (rest.empty()) return false;
    }
    *out = {};
    // At most four parts. A part with other characters behind its digits gives its number and ends
    // the list, so "5.4-b" gives 5 and 4.
    while (out->length < 4) {
        usize dot = rest.find('.');
        std::string_view part = rest.substr(0, dot);
        u64 value = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        out->digits[out->length++] = value;
        if (ec != std::errc() || end != part.data() + part.size() || dot == std::string_view::npos) break;
        rest = rest.substr(dot + 1);
    }
    return true;
}

// The whole text has to be a decimal number without a sign. An empty text, "16x", "-1" and a
// number too large for 64 bits all give the fallback, as a missing key does.
u64 option_uint(const std::map<std::string, std::string> &options, std::string_view key, u64 fallback) {
    auto it = options.find(std::string(key));
    if (it == options.end()) return fallback;
    const std::string &v = it->second;
    u64 value = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    return ec == std::errc() && end == v.data() + v.size() && !v.empty() ? value : fallback;
}

// Sizes outside their range are moved to its nearest end and not refused: a SAMPLER_CACHE_SIZE of
// 8 becomes 16 and one of 100 becomes 64. The two switches are on unless they are set to 0.
GL_Options read_gl_options(const std::map<std::string, std::string> &options) {
    GL_Options o;
    o.parallel_compile = option_uint(options, "PARALLEL_SHADER_COMPILE", 1) != 0;
    o.binary_programs = option_uint(options, "USE_BINARY_PROGRAMS", 1) != 0;
    o.sampler_cache = std::clamp<u64>(option_uint(options, "SAMPLER_CACHE_SIZE", 16), 16, 64);
    o.vertex_array_cache = std::clamp<u64>(option_uint(options, "VERTEX_ARRAY_CACHE_SIZE", 16), 1, 64);
    // The limits are those that initialize_ring applies, and the upper one is the number of names
    // a GL_Ring can hold.
    o.replayer_pbos = std::clamp<u64>(option_uint(options, "REPLAYER_PBOS", 3), 2, 8);
    o.recorder_pbos = std::clamp<u64>(option_uint(options, "RECORDER_PBOS", 3), 2, 8);
    return o;
}

}  // namespace kri
