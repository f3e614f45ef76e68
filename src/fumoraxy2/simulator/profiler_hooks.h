// The simulator's link to the profiler: what a GPU section asks of it, behind a small table of
// hooks so that the simulator builds and runs before the profiler exists. The profiler installs
// its own procedures and flags byte into `profiler_hooks` when it starts; until then the flags
// are 0 and `record_event` accepts nothing, so GPU sections record nothing.
//
// Main thread only (the thread that owns the GL context), like every GPU section.
#pragma once

#include "core/core.h"

#include <string_view>

namespace fumoraxy_simulator {

// Bits of the profiler's flags byte that GPU sections read at their begin and end.
inline constexpr core::u8 profiler_flag_debug_groups = 1u << 0;  // push a GL debug group
inline constexpr core::u8 profiler_flag_gpu_zones = 1u << 1;     // record GPU zones

enum class Profiler_Event_Kind : core::u8 {
    Unknown = 0,
    Frame_Marker = 1,
    Begin_Block = 2,
    End_Block = 3,
    Begin_OpenGL_Block = 4,
    End_OpenGL_Block = 5,
};

// What the value of an event record holds.
enum class Profiler_Value_Kind : core::u8 {
    None = 0,
    GL_Timestamp = 1,  // `value` is the address of the profiler's GL timestamp record
};

// The part of the profiler's event record that a GPU section fills in.
struct Profiler_Event {
    core::u64 value = 0;
    Profiler_Value_Kind value_kind = Profiler_Value_Kind::None;
};

struct Profiler_Hooks {
    core::u8 flags = 0;
    // Records an event of `kind` with the label (the profiler keeps its first 256 bytes) and
    // the call site. True with the record in *out when the profiler took the event; false
    // when it has no room, and the section then records nothing.
    bool (*record_event)(Profiler_Event_Kind kind, std::string_view label,
                         const core::Source_Location &loc, Profiler_Event **out) = nullptr;
    // Issues a GL timestamp query and returns the profiler's record of it (its address is the
    // value of a GPU zone event); null when the profiler cannot.
    void *(*opengl_timestamp_create)() = nullptr;
};

// The hooks every GPU section goes through. Null procedures count as "accepts nothing".
extern Profiler_Hooks profiler_hooks;

}  // namespace fumoraxy_simulator
