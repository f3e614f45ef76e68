// kri: the render interface. Clients record GPU work as commands into the context's one queue;
// once per frame `kri::execute` hands the recorded bytes to a back end chosen by name, presents,
// and then does the frame's bookkeeping (retires promises and their staging memory, destroys
// what was queued for destruction, rotates the belt, collects staging chunks).
//
// Files, in the order data flows through them:
//   context.cpp   init/fini, the back-end registry, resize, technique lookup
//   pool.cpp      fixed-capacity slot pools (the handles of every object)
//   label.cpp     resource headers, labels numbered per name, metadata
//   texture.cpp   texture and target rules
//   command.cpp   the record format, appending records, the recording procedures
//   queue.cpp     promises, submission, `execute`
//   stream.cpp    CPU streams that reach a GPU buffer through the belt
//   arena.cpp     first-fit arenas
//   heap.cpp      heaps, buffers, the belt
//   staging.cpp   staging chunks and transfers
//   timer.cpp     the frame timer and GPU timer samples
//   debug_views.cpp  NaN and infinity checks of texture levels, with the shipped debug techniques
//   gpu_models.cpp  the built-in GPU model lists (JSON5) that give a device its platform
//   package.cpp   shader packages: archives, their files, one load task per package
//   declaration.cpp, preprocessor.cpp, predicate.cpp, resolve.cpp
//                 shader files: declaration words, annotation lines, predicates, the assembled
//                 source of one shader section
//   program.cpp   programs: value kinds, slot packing, the GPU program requested lazily
//   compile.cpp   technique compilation: the programs of each configuration
//   prelude.cpp   the GLSL prelude and the whole text of each stage
//   program_cache.cpp  program-cache keys and entries, the compile-failure report
//   backend_debug.cpp  the "kri-null" and "kri-debug" back ends
//   backend_gl.cpp, render_state.cpp  the "kri-gl" back end and its fixed-function state cache
//
// Order: `init` once (it takes the task-pool and file-system contexts from the descriptor, which
// must outlive the context), `execute` once per frame, `fini` once.
//
// Thread rules: init, fini, execute and every recording procedure run on the thread that owns
// the window. Pools, the staging heap and each heap carry their own locks, so slots and staging
// memory may be taken from any thread. Promise bytes are the only state another thread writes
// (the back end and analysis tasks store 1 or 2, the owner moves them to 3).
#pragma once

#include "core/core.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <new>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;

namespace kts { struct Context; struct Event; }
namespace kio {
struct Context;
struct Mount_Private;
using Mount = Mount_Private;
}  // namespace kio

namespace kri {

using core::f32;
using core::f64;
using core::i16;
using core::i32;
using core::i64;
using core::u16;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

struct Context;

// A string as records store it: pointer and length (16 bytes, unlike std::string_view's order).
struct Text {
    const char *data = nullptr;
    u64 length = 0;

    constexpr Text() = default;
    constexpr Text(const char *d, u64 n) : data(d), length(n) {}
    constexpr Text(std::string_view s) : data(s.data()), length(s.size()) {}
    constexpr std::string_view view() const { return {data ? data : "", length}; }
};
static_assert(sizeof(Text) == 16);

// Where a recording or creating call was written.
struct Location {
    Text file;
    i32 line = 0;
    i32 column = 0;
    Text procedure;

    // The compiler gives no column here, so it stays 0.
    static constexpr Location current(const char *file = __builtin_FILE(), int line = __builtin_LINE(),
                                      const char *fn = __builtin_FUNCTION(), int column = 0) {
        Location loc;
        loc.file = Text(std::string_view(file));
        loc.line = line;
        loc.column = column;
        loc.procedure = Text(std::string_view(fn));
        return loc;
    }
};
static_assert(sizeof(Location) == 40);

// "file:line" with the file's folders left out.
void format_value(std::string &out, const Location &loc);

// ---------------------------------------------------------------------------------------------
// Pools and handles

enum class Pool_Kind : u8 {
    Texture_1D,
    Texture_2D,
    Texture_3D,
    Texture_CM,
    Timer,
    Target,
    Heap,
    Program,
    Recorder,
    Replayer,
    Promise,
    Transfer,
    Buffer,
    Label,
    Analysis,
    Stream,
    Count
};

// A fixed-capacity array of slots; a slot's address is the handle of what it holds. The core
// part of a slot (core_size bytes) is zeroed on allocation; the back end's block after it is
// left as it was.
struct Pool {
    u8 *storage = nullptr;
    u64 storage_size = 0;  // stride × capacity; 0 when empty
    u64 *occupancy = nullptr;  // bit i of word w is slot 64·w + i
    u64 words = 0;
    u32 stride = 0;  // element size rounded up to 16
    u32 capacity = 0;
    u32 core_size = 0;
    std::string_view name;
    std::shared_mutex lock;
};

// core_size is the part zeroed by pool_allocate; element_size = core size + back-end block.
[[nodiscard]] bool pool_init(Pool *pool, u32 element_size, u32 capacity, std::string_view name, u32 core_size = 0);
void pool_fini(Pool *pool);
// The lowest free slot, its core part zeroed; null when the pool is full.
[[nodiscard]] void *pool_allocate(Pool *pool);
void pool_free(Pool *pool, void *slot);
// pool_allocate with the object's default member values in place.
template <class T>
[[nodiscard]] T *pool_new(Pool *pool) {
    void *at = pool_allocate(pool);
    return at ? new (at) T{} : nullptr;
}
u64 pool_slot_index(const Pool *pool, const void *slot);
bool pool_is_allocated(Pool *pool, const void *slot);
// Calls fn(slot) for every slot allocated when the call began, in slot order; the pool's lock
// is held only while each occupancy word is read.
template <class F>
void pool_for_each(Pool *pool, F &&fn) {
    for (u64 w = 0; w < pool->words; ++w) {
        u64 bits;
        {
            std::shared_lock guard(pool->lock);
            bits = pool->occupancy[w];
        }
        while (bits) {
            u64 i = 64 * w + u64(__builtin_ctzll(bits));
            bits &= bits - 1;
            fn(static_cast<void *>(pool->storage + i * pool->stride));
        }
    }
}

enum class Resource_Tag : u64 { None, Texture, Timer, Target, Heap, Program, Recorder, Replayer, Buffer };

struct Resource {
    void *object = nullptr;
    Resource_Tag tag = Resource_Tag::None;
};
static_assert(sizeof(Resource) == 16);

// The handle type of an object, as labels group them.
enum class Type_Id : u64 {
    Texture_1D = 1,
    Texture_2D,
    Texture_3D,
    Texture_CM,
    Timer,
    Target,
    Heap,
    Program,
    Recorder,
    Replayer,
    Buffer,
};
void format_value(std::string &out, Type_Id id);

struct Label;

struct Metadata_Datum {
    enum class Kind : u8 { I32, U32, I64, U64, String, Bool };
    Kind kind = Kind::I32;
    u8 components = 1;  // 1 to 4 for the integer kinds
    union {
        i32 i32s[4];
        u32 u32s[4];
        i64 i64s[4] = {};
        u64 u64s[4];
        bool boolean;
    };
    std::string text;
};

// The first part of every GPU object.
struct Resource_Header {
    Context *context = nullptr;
    Label *label = nullptr;
    Location created;
    u8 destroyed = 0;
    std::atomic<u8> metadata_changed{0};
    std::shared_mutex *metadata_lock = nullptr;            // made with the first datum
    std::map<std::string, Metadata_Datum> *metadata = nullptr;  // null while empty
};

struct Label_Group;

struct Label {
    char *name = nullptr;  // owned, NUL-terminated
    u64 index = 0;         // within its group
    std::atomic<u8> changed{0};
    Label_Group *group = nullptr;
    Context *context = nullptr;
};

struct Label_Group {
    std::vector<Label *> labels;  // creation order
    std::string name;
    Type_Id type = Type_Id::Texture_2D;
};

[[nodiscard]] bool create_label(Resource_Header *object, Context *ctx, Type_Id type, std::string_view name,
                                Location loc);
void destroy_label(Resource_Header *object);
std::string_view label_name(const Resource_Header *object);
void metadata_set(Resource_Header *object, std::string_view key, Metadata_Datum datum);
// "{"key":value,...}" or nothing when the object has no metadata.
void metadata_dump(std::string &out, Resource_Header *object);

// ---------------------------------------------------------------------------------------------
// Textures and targets

enum class Texture_Format : u16 {
    RGBA_UNORM8,
    RGBA_UNORM16,
    RGBA_U8,
    RGBA_U16,
    RGBA_U32,
    RGBA_F16,
    RGBA_F32,
    RG_UNORM8,
    RG_UNORM16,
    RG_U8,
    RG_U16,
    RG_U32,
    RG_F16,
    RG_F32,
    R_UNORM8,
    R_UNORM16,
    R_U8,
    R_U16,
    R_U32,
    R_F16,
    R_F32,
    D24_S8,
    D32F,
    D32F_S8,
    Count
};
u32 texel_bits(Texture_Format format);
bool is_integer_format(Texture_Format format);
bool is_depth_format(Texture_Format format);

enum class Texture_Kind : u8 { Texture_1D, Texture_2D, Texture_3D, Texture_CM };

struct Texture_Level {
    u64 offset = 0;
    u64 size = 0;
    u32 extent[3] = {};
};

struct Texture_Desc {
    u32 width = 0, height = 0, depth = 1;
};

constexpr u32 MAX_TEXTURE_EXTENT = 16384;

struct Texture {
    Resource_Header header;
    u32 extent[3] = {};
    Texture_Format format = Texture_Format::RGBA_UNORM8;
    bool allow_integer = false;
    Texture_Kind kind = Texture_Kind::Texture_2D;
    Texture_Level levels[15];
    u64 level_count = 0;
    u64 total_size = 0;
};

struct Target_Attachment {
    Texture *texture = nullptr;
    u64 level = 0;
    u64 layer = 0;
    u64 layered = 0;
};

struct Target {
    Resource_Header header;
    u32 size[2] = {};
    Target_Attachment attachments[8];
    u64 attachment_count = 0;
};

// Fills a 2D texture slot and labels it; records nothing. False for a refused description.
[[nodiscard]] bool texture_init(Texture *texture, Context *ctx, Texture_Desc desc, Texture_Format format,
                                bool allow_integer, std::string_view name, Location loc = Location::current());
[[nodiscard]] bool target_init(Target *target, Context *ctx, const Target_Attachment *attachments, u64 count,
                               Location loc = Location::current());
// A new 2D texture with an Initialize record; null when refused or when nothing has room.
[[nodiscard]] Texture *queue_create_texture(Context *ctx, Texture_Desc desc, Texture_Format format,
                                            std::string_view name, Location loc = Location::current());

// ---------------------------------------------------------------------------------------------
// Heaps, buffers, arenas, staging

struct Arena_Block {
    u64 offset = 0;
    u64 size = 0;
    u32 free = 0;
    u32 pad = 0;
    Location loc;
};

// Blocks sorted by offset, from 0 without gaps; the space after the last block is free.
struct Arena {
    std::vector<Arena_Block> blocks;
    u64 size = 0;
};

[[nodiscard]] bool arena_allocate(Arena *arena, u64 size, u64 *offset, Location loc = Location::current());
void arena_free(Arena *arena, u64 offset);
void arena_fini(Arena *arena);
// Bytes in taken blocks.
u64 arena_used(const Arena *arena);

// Heap kind bit 1 asks the back end for client-side storage.
constexpr u8 HEAP_CLIENT_STORAGE = 1u << 1;

struct Heap {
    Resource_Header header;
    u8 kind = 0;
    u64 size = 0;
    std::mutex *lock = nullptr;  // guards the arena
    Arena *arena = nullptr;
    // The back end could not make the heap's storage (the driver ran out of memory): no buffer is
    // placed on it, and nothing is copied into, out of or drawn from it.
    bool storage_refused = false;
};

struct Buffer {
    Resource_Header header;
    Heap *heap = nullptr;
    u64 offset = 0;     // of the range in the heap
    u64 allocated = 0;  // request rounded up to 256
    u64 requested = 0;
};

struct Queue;
[[nodiscard]] Heap *heap_init(Queue *queue, u8 kind, u64 size, Location loc = Location::current());
void queue_destroy_heap(Queue *queue, Heap *heap, Location loc = Location::current());
void heap_fini(Context *ctx, Heap *heap);
[[nodiscard]] Buffer *queue_create_buffer(Context *ctx, u8 kind, u64 size, std::string_view name,
                                          Location loc = Location::current());
[[nodiscard]] Buffer *queue_create_buffer_on_heap(Queue *queue, Heap *heap, u64 requested, u64 rounded,
                                                  std::string_view name, Location loc = Location::current());
void destroy_buffer(Buffer *buffer);

struct Staging_Chunk {
    Arena arena;
    Staging_Chunk *newer = nullptr;
    Staging_Chunk *older = nullptr;
    u8 *data = nullptr;
    u64 length = 0;
};

struct Staging_Heap {
    Staging_Chunk *oldest = nullptr;
    Staging_Chunk *newest = nullptr;
    f64 average = 0;    // running average chunk size in bytes
    f64 smoothing = 0.1;
    std::mutex lock;    // the chunk list and every chunk's arena
};

// One layout for uploads, downloads and belt copies: the bytes live at chunk data + offset.
struct Transfer {
    std::atomic<u8> *promise = nullptr;
    Context *context = nullptr;
    Staging_Chunk *chunk = nullptr;
    u64 offset = 0;
    u64 size = 0;  // 0 when the transfer holds no staging memory
};

constexpr u64 STAGING_FIRST_CHUNK = 33554432;

[[nodiscard]] bool staging_heap_init(Staging_Heap *heap, u64 first_chunk = STAGING_FIRST_CHUNK);
// A transfer of size bytes and the CPU address of its bytes; null when it cannot be served.
[[nodiscard]] Transfer *staging_heap_allocate(Context *ctx, u64 size, u8 **bytes);
void staging_heap_gc(Staging_Heap *heap, bool release_all);
void transfer_release(Context *ctx, Transfer *transfer);
u64 staging_chunk_count(Staging_Heap *heap);

constexpr u64 BELT_SIZE = 201326592;
constexpr u64 BELT_THIRD = BELT_SIZE / 3;
// A range of `count` bytes rounded up to 256 in this frame's part of the belt: its offset.
u64 belt_allocate(Context *ctx, u64 count);

// ---------------------------------------------------------------------------------------------
// Promises

enum Promise_State : u8 { PROMISE_PENDING = 0, PROMISE_COMPLETED = 1, PROMISE_FAILED = 2, PROMISE_RELEASED = 3 };
using Promise = std::atomic<u8>;

[[nodiscard]] Promise *promise_create(Context *ctx);
// The owner's acknowledgement: 1 or 2 becomes 3. False while the promise is still pending.
bool promise_release(Promise *promise);

struct Promise_Group {
    std::vector<Promise *> promises;
    std::shared_mutex lock;
};
void promise_group_add(Promise_Group *group, Promise *promise);
void promise_group_fini(Promise_Group *group);

// ---------------------------------------------------------------------------------------------
// Command records

enum class Command_Tag : u8 {
    Initialize,
    Destroy,
    Upload,
    Download,
    Debug,
    Analyze,
    Profile,
    Capture,
    Dispatch,
    Dispatch_Indirect,
    Draw,
    Draw_Indirect,
    Blit,
    Clear,
    Record,
    Replay,
    Belt,
    Resize,
    Generate_Mipmaps,
    Count
};
// The name the debug back end prints: "Initialize", "Dispatch Indirect", ...
std::string_view command_name(Command_Tag tag);

struct Command_Header {
    Command_Tag tag = Command_Tag::Initialize;
    u8 pad0[7] = {};
    i64 size = 0;  // of the whole record, header included
    Text file;
    i32 line = 0;
    i32 column = 0;
    Text procedure;
    u64 pad1 = 0;
};
static_assert(sizeof(Command_Header) == 64);

enum class Region_Tag : u64 { None, Heap, Texture, Texture_Subregion, Heap_Subregion, Target };
enum class Cube_Face : u64 { Pos_X, Neg_X, Pos_Y, Neg_Y, Pos_Z, Neg_Z };

// The members of Region's union carry no default values (a union cannot default-construct
// them); write `Heap_Subregion{...}` or start from a zeroed Region.
struct Texture_Region {
    u64 level;
};
struct Texture_Subregion {
    u64 level;
    u32 offset[3];
    u32 size[3];
    Cube_Face face;
};
struct Heap_Subregion {
    u64 offset;
    u64 suboffset;
    u64 length;
};
struct Target_Region {
    u32 buffers[8];
    i64 count;
};

struct Region {
    union {
        u8 raw[40] = {};
        Texture_Region texture;
        Texture_Subregion subregion;
        Heap_Subregion heap;
        Target_Region target;
    };
    Region_Tag tag = Region_Tag::None;
};
static_assert(sizeof(Region) == 48);

struct Heap_Slice {
    Heap *heap = nullptr;
    u64 offset = 0;
    u64 length = 0;
};
static_assert(sizeof(Heap_Slice) == 24);

// Render state: everything fixed-function a draw needs, compared as a whole.
struct Blend_State {
    u8 write_mask = 0xFF;  // bit 0 red .. bit 3 alpha
    u8 color_src = 1, color_dst = 0, color_op = 0;
    u8 alpha_src = 1, alpha_dst = 0, alpha_op = 0;
    u8 enabled = 0;
    u8 srgb = 0;  // compared, never applied: draw preparation builds the sRGB mask from it
};
static_assert(sizeof(Blend_State) == 9);

struct Stencil_Face {
    u16 write_mask = 0xFFFF;
    u8 compare = 7;
    u8 pad = 0;
    u16 reference = 0;
    u16 read_mask = 0xFFFF;
    u8 fail_op = 0, depth_fail_op = 0, pass_op = 0;
    u8 pad2 = 0;
};
static_assert(sizeof(Stencil_Face) == 12);

struct Viewport {
    f32 x = 0, y = 0, width = 0, height = 0;
};

// The default values are the state a new back end assumes (and sets) in its context.
struct Render_State {
    i32 scissor[4] = {};
    u8 scissor_enabled = 0;
    Blend_State blend[8];
    u8 depth_test = 0;
    u8 depth_write = 1;
    u8 depth_compare = 4;  // GL_GREATER: depth runs from 1 near to 0 far
    f32 depth_near = 0, depth_far = 1;
    u8 front_face = 1;
    u8 cull_face = 1;
    u8 cull_enabled = 0;
    u8 pad0 = 0;
    Stencil_Face stencil_front, stencil_back;
    u8 stencil_enabled = 0;
    u8 stencil_reserved = 0;
    u8 pad1[2] = {};
    Viewport viewports[8];
    u8 pad2[4] = {};
};
static_assert(sizeof(Render_State) == 264);

// Value access of image and storage-buffer bindings.
constexpr u8 ACCESS_READ = 1, ACCESS_WRITE = 2;

struct Sampler_Desc {
    u8 min_filter = 0, mag_filter = 0, mip_mode = 0;
    u8 wrap[3] = {};
    u8 srgb = 0;
    u8 pad = 0;
    f32 max_anisotropy = 1, min_lod = -1000, max_lod = 1000;
    f32 border[4] = {};
};

struct Storage_Binding {
    Heap *heap = nullptr;
    u64 offset = 0;  // of the allocation in the heap
    u64 size = 0;    // of the allocation
    u64 suboffset = 0;
    u64 length = 0;
    u8 access = 0;
    u8 pad[7] = {};
};
static_assert(sizeof(Storage_Binding) == 48);

struct Image_Binding {
    Texture *texture = nullptr;
    u32 level = 0;
    u8 access = 0;
    u8 has_format = 0;
    Texture_Format format = Texture_Format::RGBA_UNORM8;
    u64 reserved = 0;
};
static_assert(sizeof(Image_Binding) == 24);

struct Texture_Binding {
    Texture *texture = nullptr;
    Sampler_Desc sampler;
    u8 has_format = 0;
    u8 pad0 = 0;
    Texture_Format format = Texture_Format::RGBA_UNORM8;
    u8 reserved[56] = {};
};
static_assert(sizeof(Texture_Binding) == 104);

struct Vertex_Attribute {
    u32 kind = 0;    // 0 to 3: 1 to 4 float components
    u32 offset = 0;  // relative byte offset in the vertex
};

struct Vertex_Stream {
    Heap *heap = nullptr;
    u64 offset = 0;
    u64 length = 0;
    u64 suboffset = 0;
    Vertex_Attribute attributes[8];
    u32 attribute_count = 0;
    u32 stride = 0;
    u64 pad = 0;
};
static_assert(sizeof(Vertex_Stream) == 112);

struct Vertex_Input {
    Vertex_Stream streams[2];  // per vertex (binding 0), per instance (binding 1)
    u8 reserved[128] = {};
    Heap_Slice index;  // heap nil when not indexed
    u8 index_kind = 0;  // 0 u16, 1 u32
    u8 pad[7] = {};
};
static_assert(sizeof(Vertex_Input) == 384);

struct Draw_Target {
    union {
        Target *target = nullptr;
        u32 size[2];
    };
    u64 tag = 0;  // 1 target, 2 size
};

enum class Primitive : u8 { Triangles, Triangle_Strip, Lines, Points };

struct Clear_Value {
    union {
        f32 f[4];
        u32 u[4];
        i32 i[4];
    };
};

enum Attachment_Bit : u16 {
    ATTACH_COLOR0 = 1u << 0,  // COLOR0..COLOR7 are bits 0..7
    ATTACH_DEPTH = 1u << 8,
    ATTACH_STENCIL = 1u << 9,
};

struct Clear_Target_Data {
    f32 colors[8][4];
    f32 depth;
    i16 stencil;
    u16 attachments;  // Attachment_Bit set
};

struct Command_Clear_Data {
    union {
        u8 raw[140] = {};
        Clear_Value value;
        Clear_Target_Data target;
    };
    u32 tag = 0;  // 1 value, 2 target
};
static_assert(sizeof(Command_Clear_Data) == 144);

struct Command_Blit_Data {
    u16 attachments = 0;  // Attachment_Bit set, target blits
    u8 pad[2] = {};
    u32 tag = 0;
    u64 reserved = 0;
};
static_assert(sizeof(Command_Blit_Data) == 16);

struct Timer;
struct Program;
struct Recorder;
struct Replayer;
struct Analysis;

struct Cmd_Initialize {
    Resource resource;
    Promise *completion = nullptr;
    u64 reserved = 0;
};
struct Cmd_Destroy {
    Resource resource;
};
// Upload and Download: the transfer's promise is the completion flag, its staging range the
// source (upload) or destination (download).
struct Cmd_Transfer {
    Transfer *transfer = nullptr;
    Resource resource;
    Region region;
    u64 reserved = 0;
};
struct Cmd_Debug {
    u32 group = 0;  // non-zero pushes a group, 0 pops one
    u32 pad = 0;
    Text text;
    u64 reserved = 0;
};
struct Cmd_Analyze {
    Resource program;
    Analysis *analysis = nullptr;
    Resource object;
    void *argument = nullptr;
};
struct Cmd_Profile {
    u32 begin = 0;
    u32 pad = 0;
    Timer *timer = nullptr;
};
struct Cmd_Capture {
    u32 begin = 0;
    u8 pad[12] = {};
};

constexpr u32 MAX_BINDINGS = 16;

struct Bindings {
    Storage_Binding storage[MAX_BINDINGS];
    u64 storage_count = 0;
    Image_Binding images[MAX_BINDINGS];
    u64 image_count = 0;
    Texture_Binding textures[MAX_BINDINGS];
    u64 texture_count = 0;
};
static_assert(sizeof(Bindings) == 2840);

// What Dispatch and Dispatch Indirect share.
struct Dispatch_Head {
    Program *program = nullptr;
    u64 pad = 0;
    u64 uniform_mask[2] = {};
    Bindings bindings;
    u64 reserved = 0;
};
struct Cmd_Dispatch {
    Dispatch_Head head;
    u32 groups[3] = {};
    u32 pad2 = 0;
    // uniform values follow
};
struct Cmd_Dispatch_Indirect {
    Dispatch_Head head;
    Heap_Slice indirect;
    u64 indirect_offset = 0;
};
// What Draw and Draw Indirect share.
struct Draw_Head {
    Render_State state;
    Program *program = nullptr;
    u64 uniform_mask[2] = {};
    Draw_Target target;
    Vertex_Input input;
    Primitive primitive = Primitive::Triangles;
    u8 pad0[7] = {};
    Target_Region outputs{};
    Bindings bindings;
    u64 reserved = 0;
};
struct Cmd_Draw {
    Draw_Head head;
    u32 count = 0;
    u32 first = 0;
    u32 instances = 0;  // 0 = not instanced
    i32 base_vertex = 0;
    u32 base_instance = 0;
    u8 pad1[12] = {};
    // uniform values follow
};
struct Cmd_Draw_Indirect {
    Draw_Head head;
    Heap_Slice indirect;
    u64 indirect_offset = 0;
};
struct Cmd_Blit {
    Resource source;
    Resource destination;
    Region source_region;
    Region destination_region;
    Command_Blit_Data data;
};
struct Cmd_Clear {
    Resource resource;
    Region region;
    Command_Clear_Data data;
};
struct Cmd_Record {
    Recorder *recorder = nullptr;
    u64 pad = 0;
};
struct Cmd_Replay {
    Replayer *replayer = nullptr;
    u64 pad = 0;
};
struct Cmd_Belt {
    u8 wait = 0;  // 1 wait for earlier fences over the range, 0 fence it
    u8 pad[7] = {};
    u64 offset = 0;
    u64 length = 0;
    u64 cpu_wait = 0;
};
struct Cmd_Resize {
    u32 width = 0, height = 0;
    u64 reserved = 0;
};
struct Cmd_Generate_Mipmaps {
    Texture *texture = nullptr;
    u64 pad = 0;
};

// Size of a record with the given payload, rounded up to 16.
constexpr u64 record_size(u64 payload) { return (64 + payload + 15) & ~u64(15); }

static_assert(record_size(sizeof(Cmd_Initialize)) == 96);
static_assert(record_size(sizeof(Cmd_Destroy)) == 80);
static_assert(record_size(sizeof(Cmd_Transfer)) == 144);
static_assert(record_size(sizeof(Cmd_Debug)) == 96);
static_assert(record_size(sizeof(Cmd_Analyze)) == 112);
static_assert(record_size(sizeof(Cmd_Profile)) == 80);
static_assert(record_size(sizeof(Cmd_Capture)) == 80);
static_assert(sizeof(Cmd_Dispatch) == 2896);
static_assert(sizeof(Cmd_Dispatch_Indirect) == 2912);
static_assert(sizeof(Cmd_Draw) == 3616);
static_assert(sizeof(Cmd_Draw_Indirect) == 3616);
static_assert(offsetof(Draw_Head, input) == 304 && offsetof(Draw_Head, primitive) == 688);
static_assert(offsetof(Draw_Head, outputs) == 696 && offsetof(Draw_Head, bindings) == 736);
static_assert(offsetof(Cmd_Draw, count) == 3584 && offsetof(Cmd_Draw_Indirect, indirect_offset) == 3608);
static_assert(offsetof(Cmd_Dispatch, groups) == 2880 && offsetof(Cmd_Dispatch_Indirect, indirect) == 2880);
static_assert(record_size(sizeof(Cmd_Blit)) == 208);
static_assert(record_size(sizeof(Cmd_Clear)) == 272);
static_assert(record_size(sizeof(Cmd_Record)) == 80 && record_size(sizeof(Cmd_Replay)) == 80);
static_assert(record_size(sizeof(Cmd_Belt)) == 96);
static_assert(record_size(sizeof(Cmd_Resize)) == 80);
static_assert(record_size(sizeof(Cmd_Generate_Mipmaps)) == 80);

struct Command_Buffer {
    u8 *data = nullptr;
    u64 capacity = 0;
    u64 length = 0;
};

constexpr u64 COMMAND_BUFFER_SIZE = 33554432;

// Reserves a record of `size` bytes (header filled, payload zeroed) and returns its payload, or
// null when the buffer has no room (nothing is written then).
[[nodiscard]] void *command_append(Command_Buffer *buffer, Command_Tag tag, u64 size, Location loc);
// Walks the records of a buffer: fn(const Command_Header *, const void *payload).
template <class F>
void command_for_each(const Command_Buffer &buffer, F &&fn) {
    u64 at = 0;
    while (at + sizeof(Command_Header) <= buffer.length) {
        auto *h = reinterpret_cast<const Command_Header *>(buffer.data + at);
        if (h->size < i64(sizeof(Command_Header))) break;
        fn(h, static_cast<const void *>(buffer.data + at + sizeof(Command_Header)));
        at += u64(h->size);
    }
}

struct Queue {
    Context *context = nullptr;
    std::vector<Texture *> destroy_textures;
    std::vector<Timer *> destroy_timers;
    std::vector<Target *> destroy_targets;
    std::vector<Heap *> destroy_heaps;
    std::vector<Program *> destroy_programs;
    std::vector<Recorder *> destroy_recorders;
    std::vector<Replayer *> destroy_replayers;
    Command_Buffer commands;
};

[[nodiscard]] bool command_buffer_init(Command_Buffer *buffer, u64 capacity = COMMAND_BUFFER_SIZE);
void command_buffer_fini(Command_Buffer *buffer);
void queue_fini(Queue *queue);

// Recording. Each appends one record at the caller's location; a record that finds no room is
// dropped (the creating operations fail instead).
void queue_destroy_texture(Queue *queue, Texture *texture, Location loc = Location::current());
void queue_destroy_target(Queue *queue, Target *target, Location loc = Location::current());
// Uploads level 0 of a texture: the bytes must be its total size. The promise goes to the group.
[[nodiscard]] bool queue_upload_texture(Context *ctx, Texture *texture, const void *bytes, u64 size,
                                        Promise_Group *group, Location loc = Location::current());
bool queue_clear_target(Context *ctx, Target *target, const f32 color[4], Location loc = Location::current());
// Reads `size` bytes of a resource region back into staging memory: the bytes are at the
// transfer's chunk data + offset once its promise is completed. Null when nothing has room.
[[nodiscard]] Transfer *queue_download(Context *ctx, Resource resource, Region region, u64 size,
                                       Location loc = Location::current());
// Clears a texture level (value in the format's components) or a heap range (a repeated u32).
bool queue_clear(Context *ctx, Resource resource, Region region, Clear_Value value, Location loc = Location::current());
bool queue_blit(Context *ctx, Resource source, Region source_region, Resource destination, Region destination_region,
                Location loc = Location::current());
bool queue_generate_mipmaps(Context *ctx, Texture *texture, Location loc = Location::current());
// Pushes a named debug group (group non-zero) or pops the innermost one (group 0). The text is
// not copied: it must live until the next execute (a literal does).
bool queue_debug_group(Context *ctx, u32 group, std::string_view text, Location loc = Location::current());
// Records a Draw whose payload the caller fills; `values` bytes of uniform values follow it.
[[nodiscard]] Cmd_Draw *queue_draw(Context *ctx, u64 values, Location loc = Location::current());
[[nodiscard]] Cmd_Dispatch *queue_dispatch(Context *ctx, u64 values, Location loc = Location::current());
[[nodiscard]] Cmd_Draw_Indirect *queue_draw_indirect(Context *ctx, u64 values, Location loc = Location::current());
[[nodiscard]] Cmd_Dispatch_Indirect *queue_dispatch_indirect(Context *ctx, u64 values,
                                                             Location loc = Location::current());

// ---------------------------------------------------------------------------------------------
// Streams

struct Stream {
    Context *context = nullptr;
    u8 *data = nullptr;
    u64 capacity = 0;
    u64 length = 0;  // written since the last flush
    Buffer *destination = nullptr;
    u64 total = 0;   // already flushed into the destination since the last reset
};

// A stream slot with a CPU buffer of `capacity` bytes over a destination buffer of its own.
[[nodiscard]] Stream *stream_create(Context *ctx, u64 capacity, u8 heap_kind, u64 destination_size,
                                    std::string_view name, Location loc = Location::current());
[[nodiscard]] bool stream_write(Stream *stream, const void *bytes, u64 size, Location loc = Location::current());
[[nodiscard]] bool stream_align(Stream *stream, Location loc = Location::current());
[[nodiscard]] bool stream_flush(Stream *stream, Location loc = Location::current());
void stream_reset(Stream *stream);
void stream_fini(Stream *stream);

// ---------------------------------------------------------------------------------------------
// Shader declarations: the single words that annotation lines carry (declaration.cpp). Every
// routine takes one whitespace-free word, compares names exactly, and fails without a message.

enum class Value_Kind : u64 {
    SAMPLER1D, SAMPLER2D, SAMPLER3D, SAMPLERCM, IMAGE1D, IMAGE2D, IMAGE3D, IMAGECM,
    INT, UINT, FLOAT, IVEC2, IVEC3, IVEC4, UVEC2, UVEC3, UVEC4, VEC2, VEC3, VEC4,
    MAT2X2, MAT3X3, MAT4X4, MAT2X3, MAT3X2, MAT2X4, MAT4X2, MAT3X4, MAT4X3, BOOL, Count
};
constexpr bool is_sampler(Value_Kind k) { return k <= Value_Kind::SAMPLERCM; }
constexpr bool is_image(Value_Kind k) { return k >= Value_Kind::IMAGE1D && k <= Value_Kind::IMAGECM; }

enum Value_Access_Flag : u8 { VALUE_READ = 1u << 0, VALUE_WRITE = 1u << 1 };
enum Value_Memory_Flag : u8 { MEMORY_VOLATILE = 1u << 0, MEMORY_RESTRICT = 1u << 1 };
struct Value_Access {
    u8 access = 0;  // Value_Access_Flag set
    u8 memory = 0;  // Value_Memory_Flag set
};

struct Uniform_Type {
    Value_Kind kind = Value_Kind::INT;
    bool has_format = false;
    Texture_Format format = Texture_Format::RGBA_UNORM8;
    bool has_access = false;
    Value_Access access;
    bool nopack = false;
};

enum class Storage_Buffer_Kind : u8 {
    IVEC2, IVEC3, IVEC4, UVEC2, UVEC3, UVEC4, VEC2, VEC3, VEC4, INT, UINT, FLOAT, MAT4, COMPUTE_INDIRECT,
    DRAW_INDIRECT, Count
};
struct Storage_Buffer_Type {
    Storage_Buffer_Kind kind = Storage_Buffer_Kind::INT;
    i64 length = 0;  // 0 one element, -1 unspecified length, N >= 1 fixed
};

enum class Shader_InOut_Kind : u8 { INT, UINT, FLOAT, IVEC2, IVEC3, IVEC4, UVEC2, UVEC3, UVEC4, VEC2, VEC3, VEC4, Count };
enum class Interpolant : u8 { FLAT, SMOOTH, NOPERSPECTIVE, Count };
struct InOut_Type {
    Shader_InOut_Kind kind = Shader_InOut_Kind::INT;
    bool has_interpolant = false;
    Interpolant interpolant = Interpolant::FLAT;
};

enum class Shader_Kind : u8 { NONE, VERTEX, FRAGMENT, COMPUTE };
enum class Configuration_Kind : u8 { GENERAL, VARIANT, PERMUTE };

// An initial value of a uniform.
struct Uniform_Value {
    enum class Tag : u32 { None, I32, U32, F32, Bool };
    union {
        i32 i = 0;
        u32 u;
        f32 f;
        bool b;
    };
    Tag tag = Tag::None;
};

[[nodiscard]] bool parse_value_kind(std::string_view word, Value_Kind *out);
[[nodiscard]] bool parse_texture_format(std::string_view word, Texture_Format *out);
[[nodiscard]] bool parse_inout_kind(std::string_view word, Shader_InOut_Kind *out);
[[nodiscard]] bool parse_storage_buffer_kind(std::string_view word, Storage_Buffer_Kind *out);
[[nodiscard]] bool parse_shader_kind(std::string_view word, Shader_Kind *out);
[[nodiscard]] bool parse_configuration_kind(std::string_view word, Configuration_Kind *out);
// float, sampler3D(rgba_f16), image2D(r_f32:w), image3D(rgba_f16:rw(volatile+mayalias))
[[nodiscard]] bool parse_uniform_type(std::string_view word, Uniform_Type *out);
// r, w, rw or wr, then optionally (volatile), (mayalias) or both joined by "+"
[[nodiscard]] bool parse_value_access(std::string_view word, Value_Access *out);
// vec4, uint[], mat4x4[16]
[[nodiscard]] bool parse_storage_buffer_type(std::string_view word, Storage_Buffer_Type *out);
// vec3, int(flat), vec2(noperspective)
[[nodiscard]] bool parse_inout_type(std::string_view word, InOut_Type *out);
[[nodiscard]] bool parse_uniform_value(Value_Kind kind, std::string_view word, Uniform_Value *out);
// Integers: optional sign, optional base prefix 0b 0o 0d 0z 0x, digits of the base, underscores
// skipped. Signed words keep the low 64 bits; an unsigned word refuses "-".
[[nodiscard]] bool parse_integer(std::string_view word, i64 *out);
[[nodiscard]] bool parse_unsigned(std::string_view word, u64 *out);

// ---------------------------------------------------------------------------------------------
// Shader preprocessing (preprocessor.cpp): one package file's text with its "#pragma QWZ"
// annotation lines becomes a module or a technique. The first error rejects the whole file.

// Identity of a package file: its package (mount) name, its path in the package, its contents.
struct Shader_File {
    std::string mount;
    std::string path;
    std::string_view contents;
};

struct Module {
    std::string name;
    std::string mount, path;  // the file it came from; empty while it has no name
    std::vector<std::string> dependencies;  // at most MAX_MODULE_DEPENDENCIES
    std::string source;
};
constexpr usize MAX_MODULE_DEPENDENCIES = 128;

enum class Shader_Feature : u8 {
    SUBGROUP_BASIC = 0,
    SUBGROUP_VOTE = 1,
    SUBGROUP_BALLOT = 2,
    SUBGROUP_ARITHMETIC = 3,
    SUBGROUP_SHUFFLE = 4,
    MULTIPLE_VIEWPORTS = 5,
    HALF_FLOAT = 6,
};

struct Technique_Uniform {
    std::string name, predicate;
    Uniform_Type type;
    u32 index = 0;
    bool has_initial = false;
    Uniform_Value initial;
};
struct Technique_Buffer {
    std::string name, predicate;
    Storage_Buffer_Type type;
    u32 index = 0;
};
struct Technique_Program;
// The two words of a permutation's mask: bit j of the 128-bit number is bit j % 64 of word j / 64.
struct Permutation_Key {
    u64 words[2] = {};
    bool operator==(const Permutation_Key &) const = default;
};
struct Technique_Configuration {
    Configuration_Kind kind = Configuration_Kind::GENERAL;
    std::string name;
    std::vector<std::string> values;  // USE_ or HAS_ names, in order
    // Filled when the technique compiles: one program per value combination, and for PERMUTE
    // configurations the mask of each (keys[i] belongs to programs[i]).
    std::vector<std::shared_ptr<Technique_Program>> programs;
    std::vector<Permutation_Key> keys;
};
struct Shader_Dependency {
    std::string name, predicate;
};
struct Shader_InOut {
    std::string name, predicate;
    InOut_Type type;
    bool input = false;
};
struct Shader_Section {
    Shader_Kind kind = Shader_Kind::NONE;
    std::string path;
    i64 line = 0;  // of its "shader" line
    std::string source;
    std::vector<Shader_Dependency> dependencies;
    std::vector<Shader_InOut> inouts;
    bool has_local_size = false;
    u32 local_size[3] = {};
    u32 features = 0;  // bit per Shader_Feature
};

constexpr usize MAX_TECHNIQUE_UNIFORMS = 256;
constexpr usize MAX_TECHNIQUE_BUFFERS = 32;
constexpr usize MAX_TECHNIQUE_CONFIGURATIONS = 256;

struct Technique {
    std::string name;
    std::string mount, path;
    // Declarations past a table's capacity are dropped without an error.
    std::vector<Technique_Uniform> uniforms;
    std::vector<Technique_Buffer> buffers;
    std::vector<Technique_Configuration> configurations;
    Shader_Section sections[4];  // by Shader_Kind; kind NONE where absent
};

// Why a file was refused: its 1-based line (0 for the end of the file) and what was wrong.
struct Preprocess_Error {
    std::string path;
    i64 line = 0;
    std::string message;
};
// "path:line: message"
void format_value(std::string &out, const Preprocess_Error &e);

[[nodiscard]] bool preprocess_module(const Shader_File &file, Module *out, Preprocess_Error *error);
[[nodiscard]] bool preprocess_technique(const Shader_File &file, Technique *out, Preprocess_Error *error);
// The configuration of that name; when it is missing, logs the names that exist.
const Technique_Configuration *technique_find_configuration(const Technique &t, std::string_view name);

// ---------------------------------------------------------------------------------------------
// Predicates (predicate.cpp): "&&", "||" (one precedence, left to right), "!", parentheses and
// value names, evaluated on the text against a map of names to truth values.

enum class Predicate_Error : u8 {
    NONE,
    UNMATCHED_PARENTHESIS,
    UNEXPECTED_CHARACTER,
    UNEXPECTED_END_OF_EXPRESSION,
    UNDECLARED_IDENTIFIER,
};
void format_value(std::string &out, Predicate_Error e);

using Value_Map = std::map<std::string, bool, std::less<>>;

// An empty predicate is true; a name the map lacks is false (not an error).
[[nodiscard]] bool evaluate_predicate(std::string_view predicate, const Value_Map &values, Predicate_Error *error);
// The names true in `values` that are the configuration's own name or one of its values, in
// ascending byte order.
std::vector<std::string> evaluate_values(const Technique_Configuration &configuration, const Value_Map &values);

// ---------------------------------------------------------------------------------------------
// Source resolution (resolve.cpp): one shader section and every module it imports, directly or
// through other modules, each once and after what it imports, each piece behind a
// "// SECTION" comment that gives its line range in the assembled text.

using Module_Table = std::map<std::string, Module, std::less<>>;

// Lines of a text whose every line ends with "\n".
i64 count_lines(std::string_view text);
// Appends to `out`, which already holds `defines` lines. False with an Error line logged.
[[nodiscard]] bool resolve_source(const Shader_Section &section, const Value_Map &values, const Module_Table &modules,
                                  i64 defines, std::string *out);

// ---------------------------------------------------------------------------------------------
// Programs (program.cpp): the CPU side of one program that a technique configuration builds, and
// the GPU program resource made from it the first time a client evaluates it. A program's
// uniforms are packed into slots of at most 128 bits (bools one bit each); a slot's value
// travels with a draw or dispatch only while its dirty bit is set.

enum Value_Kind_Flag : u8 {
    VALUE_OPAQUE = 1u << 0,    // a sampler or image, set by binding
    VALUE_PACKABLE = 1u << 1,  // may share a slot with other values
    VALUE_SIGNED = 1u << 2,    // bits that are not those of an unsigned integer
    VALUE_SCALAR = 1u << 3,
    VALUE_MATRIX = 1u << 4,
};
struct Value_Kind_Info {
    std::string_view glsl;
    i64 bits = 0;
    u8 flags = 0;  // Value_Kind_Flag set
};
const Value_Kind_Info &value_kind_info(Value_Kind kind);
// Bytes a whole value takes wherever it is stored or copied: 4 × ⌈bits / 32⌉.
constexpr u64 value_size(i64 bits) { return 4 * ((u64(bits) + 31) / 32); }
inline u64 value_size(Value_Kind kind) { return value_size(value_kind_info(kind).bits); }

constexpr u32 SHADER_TABLE_SIZE = 16;
struct Shader_Entry {
    std::string name;
    Shader_InOut_Kind kind = Shader_InOut_Kind::INT;
    bool has_interpolant = false;
    Interpolant interpolant = Interpolant::FLAT;
    i64 index = 0;  // position of the declaration
};
// 16 entries keyed by name: the home slot is the low 4 bits of the name's FNV-1a hash, and an
// insertion probes the following slots, wrapping around.
struct Shader_Table {
    Shader_Entry entries[SHADER_TABLE_SIZE];
    u16 occupied = 0;
    u32 count = 0;
};
u64 fnv1a(std::string_view text);
// False when all 16 slots are taken (the name is then left out).
[[nodiscard]] bool shader_table_insert(Shader_Table *table, const Shader_Entry &entry);
const Shader_Entry *shader_table_find(const Shader_Table &table, std::string_view name);

struct Shader {
    Shader_Kind kind = Shader_Kind::NONE;  // NONE marks an empty shader
    std::string source;
    Shader_Table inputs, outputs;
    bool has_local_size = false;
    u32 local_size[3] = {};
    u32 features = 0;  // bit per Shader_Feature
};
// False when an entry of either table finds no free slot.
[[nodiscard]] bool shader_init(Shader *shader, Shader_Kind kind, std::string_view source, const Shader_Table &inputs,
                               const Shader_Table &outputs, const u32 *local_size, u32 features);
void shader_fini(Shader *shader);

constexpr usize MAX_PROGRAM_UNIFORMS = 128;
constexpr usize MAX_PROGRAM_BUFFERS = 16;

struct Technique_Program_Uniform {
    Technique_Uniform definition;
    bool inactive = false;  // its predicate was false for this program
};
struct Technique_Program_Buffer {
    Technique_Buffer definition;
    bool inactive = false;
};

struct Program;

struct Technique_Program {
    std::string name;
    std::string label;  // "tech [VALUE, VALUE]"
    Shader shaders[2];  // vertex then fragment, or compute then empty
    // At each definition's index; freed once the GPU program is in use.
    std::vector<Technique_Program_Uniform> uniforms;
    std::vector<Technique_Program_Buffer> storage_buffers;
    Program *current = nullptr;
    Program *pending = nullptr;
    Promise *completion = nullptr;  // the pending program's completion flag
    bool failed = false;            // no program is requested again
    std::mutex lock;                // held by the client around each evaluation
};

struct Program_Instance;
struct Uniform {
    Program_Instance *instance = nullptr;
    std::string name;
    i64 slot = -1;   // -1: inactive in this program
    i64 offset = 0;  // bit offset of the value inside its slot
    Uniform_Type type;
};
struct Uniform_Slot {
    Uniform_Type type;  // nopack always false
    alignas(16) u8 value[64] = {};
};
struct Program_Instance {
    std::vector<Uniform> uniforms;  // in index order
    std::vector<Uniform_Slot> slots;
    u64 dirty[2] = {};  // bit s: slot s changed since it was last recorded
    u64 live[2] = {};   // bit s: slot s is in the linked program (the driver may drop one)
};
struct Storage_Buffer {
    std::string name;
    Storage_Buffer_Kind kind = Storage_Buffer_Kind::INT;
    i64 length = 0;
    i64 binding = 0;  // position in the technique's declaration order
};
struct Program {
    Resource_Header header;
    Program_Instance instance;
    std::vector<Storage_Buffer> storage_buffers;
    u32 features = 0;
    Shader shaders[2];
    bool is_compute = false;
    bool has_local_size = false;
    u32 local_size[3] = {};
    u32 use_count = 0;    // draws and dispatches recorded with it
    u32 write_count = 0;  // value writes, counted by the client and by initial values
};

// Sets name and label from the configuration's values that are true in `values`.
void technique_program_init(Technique_Program *program, const Technique_Configuration &configuration,
                            const Value_Map &values, const Technique &technique);
// Frees the build data and queues the destruction of the current and the pending program.
void technique_program_fini(Technique_Program *program, Queue *queue);
// The technique program's state step, with its lock held: takes over a finished compilation,
// requests a program when there is none, and returns the program in use (null while none is).
Program *technique_program_evaluate_unlocked(Technique_Program *program, Queue *queue);
void program_fini(Program *program);
void queue_destroy_program(Queue *queue, Program *program, Location loc = Location::current());

// Packs uniforms into slots (the uniforms' slot and offset are set; an inactive one, slot -1,
// gets none) and returns the slot kinds in slot order.
std::vector<Uniform_Type> pack_uniform_slots(std::vector<Uniform> *uniforms);

// Stores a value where a uniform lives and marks its slot dirty. `bytes` holds value_size bytes
// of the uniform's kind (a bool: a u32, non-zero for true). False for an inactive uniform.
bool uniform_write(Program *program, const Uniform &uniform, const void *bytes);
const Uniform *program_find_uniform(const Program &program, std::string_view name);
// Bytes of the values of the slots set in `mask`, in slot order.
u64 slot_values_size(const Program &program, const u64 mask[2]);
// Copies the values of the dirty slots after a draw or dispatch record's payload, sets its mask
// and clears the dirty bits. `out` has slot_values_size(program, dirty) bytes.
void take_dirty_slots(Program *program, u64 mask[2], u8 *out);
// A Dispatch or Draw of a ready program with its dirty slot values; the caller fills the rest
// of the record (groups, bindings, state, target, counts). Null when the buffer has no room
// (the slots stay dirty then).
[[nodiscard]] Cmd_Dispatch *queue_dispatch_program(Context *ctx, Program *program, Location loc = Location::current());
[[nodiscard]] Cmd_Draw *queue_draw_program(Context *ctx, Program *program, Location loc = Location::current());
[[nodiscard]] Cmd_Draw_Indirect *queue_draw_indirect_program(Context *ctx, Program *program,
                                                             Location loc = Location::current());
[[nodiscard]] Cmd_Dispatch_Indirect *queue_dispatch_indirect_program(Context *ctx, Program *program,
                                                                     Location loc = Location::current());

// ---------------------------------------------------------------------------------------------
// Technique compilation (compile.cpp): every configuration of a technique becomes its programs,
// one per value combination its kind calls for. No GPU work happens here.

// False (the programs made so far stay) when a configuration fails; a technique without
// configurations, or whose declarations exceed a program's tables, fails too.
[[nodiscard]] bool technique_compile(Technique *technique, const Module_Table &modules);
// The program that answers `key`: GENERAL key 0 only, VARIANT program k, PERMUTE the one built
// for that mask. Null when none does.
Technique_Program *technique_configuration_find_program(const Technique_Configuration &configuration,
                                                         Permutation_Key key);

// ---------------------------------------------------------------------------------------------
// Shader packages (package.cpp): zip archives held in memory, mounted under their names, with a
// "modules" and a "techniques" folder. Each package loads as one task of the task pool.

// One file read from a package: the mount's name, the path inside it, the XXH3-128 hash of the
// bytes (low, high) and the bytes.
struct Package_File {
    std::string name;
    std::string path;
    u64 hash[2] = {};
    std::string contents;
};

enum class Package_Status : u64 { PENDING = 0, COMPLETED = 1, ERRORED = 2 };

struct Package {
    Context *context = nullptr;
    kio::Mount *mount = nullptr;
    std::string name;
    Module_Table modules;
    std::map<std::string, Technique, std::less<>> techniques;
    kts::Event *event = nullptr;  // guards status and the maps while a load runs
    // 1 when a load is requested; PENDING while it runs.
    std::atomic<u64> status{u64(Package_Status::COMPLETED)};
};

// Mounts the archive (lent: it must outlive the package) and appends a package to the
// context. An empty archive adds nothing and succeeds.
[[nodiscard]] bool add_package_from_mount(Context *ctx, std::string_view name, std::span<const u8> archive);
// Every file below `folder` ("name://modules") appended to `out`; a missing folder gives none.
[[nodiscard]] bool file_read(kio::Context *fs, std::string_view mount_name, std::string_view folder,
                             std::vector<Package_File> *out);
// The task that reads and preprocesses one package's files (data: the package).
void package_load(void *package);
// Queues the load of every package that asks for one and waits for each, then moves their
// modules and techniques into the context's tables.
void load_packages(Context *ctx);
void package_fini(Package *package);

// ---------------------------------------------------------------------------------------------
// Context and back ends

enum class Device_Vendor : u8 { UNKNOWN, NVIDIA, AMD, INTEL, APPLE };
enum class Device_Class : u64 { UNKNOWN, INTEGRATED, DISCRETE };
enum class Device_Platform : u8 { UNKNOWN, DESKTOP, WORKSTATION, MOBILE, MOBILE_WORKSTATION, SERVER };
void format_value(std::string &out, Device_Vendor v);
void format_value(std::string &out, Device_Class v);
void format_value(std::string &out, Device_Platform v);

struct Driver {
    u64 digits[4] = {};
    i64 length = 0;
};

struct Device {
    Device_Vendor vendor = Device_Vendor::UNKNOWN;
    std::string model;
    Device_Class device_class = Device_Class::UNKNOWN;
    Device_Platform platform = Device_Platform::UNKNOWN;
    bool has_driver = false;
    Driver driver;
};

struct API_Info {
    std::string name;
    i64 major = 0, minor = 0;
};

struct Object_Sizes {
    u32 state = 0, texture = 0, timer = 0, target = 0, heap = 0, program = 0, recorder = 0, replayer = 0;
};

struct Init_Descriptor {
    u64 debug = 0;
    SDL_Window *window = nullptr;
    kts::Context *kts = nullptr;
    kio::Context *kio = nullptr;
    std::map<std::string, std::string> options;
};

struct Backend {
    bool (*init)(void *state, const Init_Descriptor &desc) = nullptr;
    void (*fini)(void *state) = nullptr;
    bool (*update)(void *state) = nullptr;  // may be absent
    bool (*submit)(void *state, Command_Buffer *commands) = nullptr;
    bool (*present)(void *state) = nullptr;
    Object_Sizes (*sizes)() = nullptr;
    Device (*device)(void *state) = nullptr;
    API_Info (*api)(void *state) = nullptr;
    u8 *(*belt_mapping)(void *state) = nullptr;  // may be absent
    std::string_view (*debugger)(void *state) = nullptr;
};

extern const Backend null_backend;
extern const Backend debug_backend;
extern const Backend gl_backend;  // "kri-gl"

// ---------------------------------------------------------------------------------------------
// Frame timer and GPU timers

struct Timer_Sample {
    f64 time = 0;   // seconds on the performance counter's clock
    f64 value = 0;  // milliseconds
};

// Samples in the order taken, and the same samples ordered by value (smallest first).
struct Sample_Window {
    std::vector<Timer_Sample> samples;
    std::vector<Timer_Sample> sorted;
};

// The clock the frame timer reads and sleeps on; the performance counter and SDL_Delay unless a
// caller gives another.
struct Frame_Clock {
    u64 (*counter)() = nullptr;
    u64 (*frequency)() = nullptr;
    void (*delay_ms)(u32 ms) = nullptr;
};
const Frame_Clock &system_frame_clock();

struct Frame_Timer {
    Frame_Clock clock;
    u64 frequency = 0;
    f64 tick_length = 0;
    f32 frame_limit = -1.0f;  // minimum frame length in ticks; -1 = none
    u64 period_start = 0;
    u64 period_frames = 0;
    u64 total_frames = 0;
    u64 min_ticks = 0, max_ticks = 0;
    f64 period_ticks = 0;
    f64 last_frame = 0;  // seconds
    f64 total_time = 0;  // seconds
    u64 previous = 0, current = 0;
    u64 deadline = 0;
    u64 last_min_ticks = 0, last_max_ticks = 0;
    f32 average_ms = 0;
    u32 frames_per_second = 0;
    Sample_Window window;  // the last five seconds of frame lengths
};

void frame_timer_init(Frame_Timer *timer, const Frame_Clock &clock = system_frame_clock());
// One completed frame: measures it, sleeps first when a frame limit is set and it came early.
void frame_timer_update(Frame_Timer *timer);
void frame_timer_fini(Frame_Timer *timer);

// Small records of kinds whose full behaviour lives with the GL back end.
struct Timer {
    Resource_Header header;
    Sample_Window *window = nullptr;  // made with the first sample
    u8 state = 0;
    f64 smoothed = 0;  // milliseconds
    f64 smoothing = 0.1;
};
void timer_add_sample(Timer *timer, f64 time, f64 value);
void timer_fini(Context *ctx, Timer *timer);
// A GPU timer: the back end measures the GPU time between a Profile begin and its end, and the
// samples arrive a few frames later (timer_add_sample). Null when the pool is full.
[[nodiscard]] Timer *queue_create_timer(Context *ctx, std::string_view name, Location loc = Location::current());
bool queue_profile(Context *ctx, Timer *timer, bool begin, Location loc = Location::current());
void queue_destroy_timer(Queue *queue, Timer *timer, Location loc = Location::current());
// A recorder reads one frame of its source per Record command into a ring of pixel buffers
// and hands each frame to its callback once the GPU is done with it: the frame recorded at the
// k-th Record arrives at Record k + count - 1 (count: the back end's ring size), and the rest
// when the recorder is destroyed. The source is a texture level or one attachment of a target.
struct Recorder {
    Resource_Header header;
    Resource source;
    u64 level = 0;       // of a texture source
    u64 attachment = 0;  // of a target source
    u64 frame_size = 0;  // bytes of one frame
    void (*callback)(void *user, std::span<const u8> frame, Context *ctx) = nullptr;
    void *user = nullptr;
};
// A replayer asks its callback for one frame per Replay command, written into a ring of pixel
// buffers, and uploads the frame of `count - 1` Replays ago into its destination level. The
// callback may refuse (false): the same buffer is offered again next time. `primed` is true
// when more frames than the ring holds were written before the call.
struct Replayer {
    Resource_Header header;
    Texture *destination = nullptr;
    u64 level = 0;
    u64 frame_size = 0;
    bool (*callback)(void *user, std::span<u8> frame, bool primed, Context *ctx) = nullptr;
    void *user = nullptr;
};
// Program records live with the programs below.
struct Analysis {
    Promise *promise = nullptr;
    void (*release)(void *data) = nullptr;
    void *data = nullptr;
    std::map<std::string, u64> *results = nullptr;
};

// Core part of each pool's element, before the back end's block.
u32 pool_core_size(Pool_Kind kind);
u32 pool_capacity(Pool_Kind kind);

// ---------------------------------------------------------------------------------------------
// Debug views (debug_views.cpp): counting the NaN and infinite values of a texture level on the
// GPU. A check dispatches the view's program on the level into a counter slot of the "Debug"
// buffer and reads the slot back; execute logs what it found.

constexpr u64 DEBUG_SLOT_COUNT = 131072;
constexpr u64 DEBUG_SLOT_BYTES = 16;

// The programs of keys 0, 1 and 2 (1, 2 and 4 channels) of "FOR_F16", then of "FOR_F32".
struct Debug_View {
    Technique_Program *programs[6] = {};
};

struct Debug_Item {
    Texture *texture = nullptr;
    u64 level = 0;
    u64 frame = 0;
    std::string_view writer;  // not owned
    std::string note;
    Location location;
    Transfer *transfer = nullptr;
    Promise *promise = nullptr;
    u64 slot = 0;
};

struct Debug_Views {
    Context *context = nullptr;
    Pool items;
    std::vector<u64> slots;  // bit i: counter slot i is taken
    Buffer *buffer = nullptr;
    Debug_View views[4];  // by Texture_Kind
    std::vector<Debug_Item *> pending;
    bool active = false;
    u64 frame = 0;  // frames executed, for the messages
};

[[nodiscard]] bool debug_init(Debug_Views *views, Context *ctx);
void debug_fini(Debug_Views *views);
// Logs the checks whose counters arrived and releases every finished check.
void debug_handle(Debug_Views *views);
// Records a check of a float texture's level: false (nothing recorded) for a format that is not
// float, while the view's program is not built yet, or when no slot or room is left.
bool queue_debug_check(Context *ctx, Texture *texture, u64 level, std::string_view writer, std::string_view note,
                       Location loc = Location::current());

struct Context {
    kio::Context *kio = nullptr;
    kts::Context *kts = nullptr;
    Frame_Timer frame_timer;
    Queue queue;
    Staging_Heap staging;
    std::shared_mutex symbol_lock;  // guards the three tables that follow
    std::vector<Package *> packages;
    Module_Table modules;
    std::map<std::string, Technique, std::less<>> techniques;
    Backend backend;
    void *backend_data = nullptr;
    Device device;
    API_Info api;
    std::array<Pool, usize(Pool_Kind::Count)> pools;
    Target *swapchain_target = nullptr;
    Texture *swapchain_texture = nullptr;
    u64 belt_size = BELT_SIZE;
    u64 belt_third = 0;
    u64 belt_cursor = 0;
    Heap *belt_heap = nullptr;
    Buffer *belt_buffer = nullptr;
    u8 *belt_mapping = nullptr;
    std::map<std::pair<std::string, Type_Id>, Label_Group *> label_groups;
    std::vector<char *> retired_names;
    bool portable = false;
    Debug_Views debug;
};

inline Pool *pool_of(Context *ctx, Pool_Kind kind) { return &ctx->pools[usize(kind)]; }

// Starts a context with the back end of that name. On false everything made is released.
[[nodiscard]] bool init(Context *ctx, std::string_view backend_name, const Init_Descriptor &desc);
void fini(Context *ctx);
// One frame: submit, present, and the frame's bookkeeping. False when any of them failed.
bool execute(Context *ctx);
void resize(Context *ctx, u32 width, u32 height, Location loc = Location::current());
// The technique of that name, or null with an Error line.
const Technique *technique(Context *ctx, std::string_view name);
// Submits the recorded commands (update, then submit); the buffer is empty afterwards.
bool queue_submit(Queue *queue);

}  // namespace kri
