// kprofiler: named zones of CPU work on every thread and of GPU work on the main thread's GL
// context. A zone's begin and end each append one fixed-size event to a global two-half buffer
// with no lock and no allocation; once per main-loop iteration the halves are swapped and the
// finished half becomes a tree of profile nodes per thread, kept for the last 128 frames. GPU
// times come from GL timestamp queries read back frames later.
//
// Order: init (flags), then per iteration any number of record_event calls from any thread and
// one process_events on the main thread; fini at shutdown. install_simulator_hooks lets the
// simulator's GPU sections record zones through this profiler: they go through the table of
// hooks `section_hooks`, which is empty (records nothing) until then, so code with GPU sections
// builds and runs without a profiler.
// Threads: record_event from any thread; everything else on the main (GL) thread.
#pragma once

#include "core/core.h"

#include <atomic>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kprofiler {

using core::i32;
using core::i64;
using core::u32;
using core::u64;
using core::u8;

enum class Event_Kind : u8 {
    Unknown = 0,
    Frame_Marker = 1,
    Begin_Block = 2,
    End_Block = 3,
    Begin_OpenGL_Block = 4,
    End_OpenGL_Block = 5,
};

// Bits of the flags byte; GPU sections read the first two at their begin and end.
inline constexpr u8 flag_debug_groups = 1u << 0;  // push a GL debug group
inline constexpr u8 flag_recording = 1u << 1;     // record zones (GPU zones included)
inline constexpr u8 flag_paused = 1u << 2;

inline constexpr u32 events_per_half = 16384;
inline constexpr u32 frame_ring = 128;
inline constexpr u32 name_bytes = 256;
inline constexpr u32 delayed_history = 32;

enum Timestamp_Flag : u32 { Ready = 1u << 0, Expired = 1u << 1 };

struct OpenGL_Timestamp {
    i64 frame_index = 0;
    i64 cpu = 0;  // ns
    i64 gpu = 0;  // not written here
    u32 query = 0;
    u32 flags = 0;
    i64 expire_frames = 0;
};
static_assert(sizeof(OpenGL_Timestamp) == 40);

// What the value of an event record holds.
enum class Value_Kind : u8 {
    None = 0,
    GL_Timestamp = 1,  // `value` is the address of the profiler's GL timestamp record
};

// The part of an event record that a GPU section fills in.
struct Event_Value {
    u64 value = 0;
    Value_Kind value_kind = Value_Kind::None;
};

struct Event {
    Event_Kind kind = Event_Kind::Unknown;
    i64 duration = 0;  // ns; the frame marker carries the loop iteration's time here
    i64 clock = 0;     // ns, CLOCK_MONOTONIC
    const char *file = "";
    i32 line = 0;
    i32 column = 0;
    const char *procedure = "";
    u64 id = 0;  // the counter value that gave the slot (half bit included)
    u32 thread_id = 0;
    u32 core_index = 0;
    u32 name_len = 0;
    char name_buf[name_bytes] = {};
    // A GPU zone's timestamp (value_kind GL_Timestamp, value its address).
    Event_Value value;
    std::string_view name() const { return {name_buf, name_len}; }
};

struct Thread_Info {
    u32 thread_id = 0;
    u32 ordinal = 0;
};

struct Thread_Root;

struct Profile_Node {
    u32 kind = 0;  // 0 CPU zone, 1 GPU zone
    u64 node_id = 0;
    u64 zone_hash = 0;
    Event event;  // copy of the begin event, with its own name
    Profile_Node *parent = nullptr;
    Profile_Node *next_sibling = nullptr;
    Profile_Node *first_child = nullptr;
    Profile_Node *last_child = nullptr;
    Profile_Node *next_free = nullptr;
    Thread_Root *root = nullptr;
    i64 start = 0, end = 0, duration = 0;
    OpenGL_Timestamp *gpu_begin_timestamp = nullptr;
    OpenGL_Timestamp *gpu_end_timestamp = nullptr;
    i64 gpu_begin = 0, gpu_end = 0, gpu_duration = 0;
};

struct Thread_Root {
    Thread_Root *next = nullptr;
    Thread_Info *thread = nullptr;
    Profile_Node root;
    Profile_Node *current = nullptr;
};

struct History_Frame {
    u64 frame_number = 0;
    i64 start = 0, end = 0;
    i64 frame_duration = 0;
    u32 node_count = 0;
    u32 begin_count = 0;
    Thread_Root *roots = nullptr;
    Thread_Root *free_roots = nullptr;
};

// One pending pair of a named delayed query (the list's map key is the name).
struct Delayed_Query {
    OpenGL_Timestamp *begin = nullptr;
    OpenGL_Timestamp *end = nullptr;
};

struct Delayed_Query_List {
    std::vector<Delayed_Query> pending;
    i64 history[delayed_history] = {};
    u32 next = 0;
    u32 fill = 0;
};

// Records an event from any thread: false (and no event) when the current half is full, or in
// the rare race with a swap that leaves the slot's half unclear (the slot is then given up).
bool record_event(Event_Kind kind, std::string_view name, const core::Source_Location &loc, Event **out);

// Flags: flag_debug_groups, flag_recording, flag_paused.
void init(u8 flags);
void fini();
u8 flags();
void set_flags(u8 flags);

// Once per main-loop iteration on the main thread, after the step: swaps halves, builds the
// finished half's trees, records (while recording) the frame marker with the iteration's
// duration (ns since `iteration_start`, the now_ns value taken when the iteration began), then
// reads the GPU zones' timestamps and the delayed GPU queries whose results have arrived (so
// zone times fill in whether or not a profiler view walks the frames). While paused the displayed frame
// stays and the current slot is refilled. No allocation once the pools are warm (a new thread,
// more nodes than any frame before, or a new delayed-query name still allocate).
void process_events(i64 iteration_start);
// When process_events last closed a frame (now_ns value).
i64 frame_end_time();

// CLOCK_MONOTONIC in ns.
i64 now_ns();

// The ring: the frame being built, the last completed one and the one shown.
const History_Frame &current_frame();
const History_Frame &last_completed_frame();
const History_Frame &frame_at(u32 slot);
u32 current_slot();
// The slot the profiler window shows: the last completed frame when the last swap happened
// unpaused.
u32 displayed_slot();
u32 oldest_slot();
u64 frame_counter();
// The mean GPU time (ns) per frame of the GPU zones of that name, over the completed frames of
// the ring that hold one with a resolved time; 0 when none does.
double average_gpu_zone_ns(std::string_view name);

// --- GPU timestamps (main thread, GL context current) ---
OpenGL_Timestamp *opengl_timestamp_create();
void opengl_timestamp_expire(OpenGL_Timestamp *t);
void expire_node_timestamps(Profile_Node *node, u32 *count);
void resolve_node_gpu_time(Profile_Node *node);
void end_delayed_gpu_query(std::string_view name, OpenGL_Timestamp *begin);
const Delayed_Query_List *find_delayed_queries(std::string_view name);
// The memory pool of the profile nodes: blocks of `pool_block_size` bytes; a request over
// `pool_out_band_size` would get an allocation of its own (an out-band one). Blocks are only
// given back by `fini`, so none stands unused before then.
inline constexpr core::usize pool_block_size = 65536;
inline constexpr core::usize pool_out_band_size = 6554;
struct Pool_Statistics {
    core::usize used_blocks = 0;
    core::usize unused_blocks = 0;
    core::usize out_band = 0;
};
Pool_Statistics pool_statistics();

// Timestamps ever made, and those waiting in the free stack.
core::usize timestamps_allocated();
core::usize timestamps_free();

// The zone hash of a location and name (FNV-1a, seeded part by part).
u64 zone_hash(std::string_view file, i32 line, i32 column, std::string_view procedure, std::string_view name);

// --- the GPU sections' hooks ---

// What a GPU section asks of the profiler (main thread only, like every GPU section).
struct Section_Hooks {
    u8 flags = 0;  // flag_debug_groups and flag_recording as the profiler has them
    // Records an event of `kind` with the label (the profiler keeps its first 256 bytes) and
    // the call site. True with the record's value in *out when the profiler took the event;
    // false when it has no room, and the section then records nothing.
    bool (*record_event)(Event_Kind kind, std::string_view label, const core::Source_Location &loc,
                         Event_Value **out) = nullptr;
    // Issues a GL timestamp query and returns the profiler's record of it (its address is the
    // value of a GPU zone event); null when the profiler cannot.
    void *(*opengl_timestamp_create)() = nullptr;
};

// The hooks every GPU section goes through; null procedures count as "accepts nothing".
extern Section_Hooks section_hooks;

// Makes the simulator's GPU sections record zones and debug groups through this profiler.
void install_simulator_hooks();

}  // namespace kprofiler
