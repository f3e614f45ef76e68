// context: the FBX bridge. Reads FBX scenes (meshes, skins and skeletons, keyframe, skeletal
// and vertex animation, cameras, lights) into the asset package's scene records and writes
// meshes back to FBX, through entry points with C linkage. Only plain records, views and
// tables of procedures cross the boundary; nothing is thrown across it: failures are a null or
// false result after a message through the caller's log procedure.
//
// The bridge never opens files: the caller hands it procedures that read, write and size the
// caller's stream. Inside, the FBX document codec (fbx_document.h: binary 7100-7700 and ASCII
// readers, binary 7400 writer), the object graph and evaluation over it (fbx_scene.h), the
// record storage (records.h), the import (import*.cpp) and the export (export.cpp).
//
// Threads: imports are serialised by one process-wide mutex and exports by another, each held
// for the whole call including every call of the caller's procedures, so an import and an
// export may run at once. `fbx_shim_free`, `fbx_shim_layout` and the take entry points take no lock
// of either. No init or fini.
#pragma once

#include "fbx_records/fbx_records.h"

#include <cstdint>

extern "C" {

// Where a log line was written: always the file "src/context", the bridge procedure's name and
// its source line.
struct FBX_Log_Location {
    const char *file;
    const char *procedure;
    std::int32_t line;
    std::int32_t unused;
};
static_assert(sizeof(FBX_Log_Location) == 24);

// Slot 0: log(user, level, location, message); level 0 error, 1 warning, 2 information.
// Slot 1: stop_requested(user), asked every few thousand items of every loop whose length the
// file gives (frames, bones, control points); true ends the import with null (after "Import
// stopped" at level 2). Null: never asked.
// Slot 2: reserve_memory(user, bytes), asked before the frames of an animation are allocated,
// and before the file is read into memory and its document and scene are built:
// true when `bytes` more fit the caller's budget for this import (they are then charged to it),
// false refuses the file. Null: every amount fits. What the document and scene took is given
// back through release_memory (slot 4) when the import ends; the frames stay with the scene.
// Slot 3: refused(user, reason), called once before a null result when the file is not damaged
// but refused: a limit it passes or the memory it would need, in words that name the figures
// ("its animation \"Take\" spans 1000001 frames, more than the 1000000 frames one animation
// may span"). The reason is also logged as an error. A refusal because reserve_memory said no
// ends with FBX_OVER_BUDGET, which the caller may replace by its budget's own words. Null: not
// told.
// Slot 4: release_memory(user, bytes), gives back bytes reserve_memory charged that the import
// has freed. Null: nothing is given back (the caller keeps the charges with the scene).
inline constexpr char FBX_OVER_BUDGET[] = "more than the memory budget of the import allows";
// The whole reason of a refusal because the system did not give memory the import asked for.
inline constexpr char FBX_OUT_OF_MEMORY_REASON[] = "the memory to read it could not be had (out of memory)";
struct FBX_Log_Table {
    void (*log)(void *user, std::int32_t level, const FBX_Log_Location *location, const kam::FBX_String *message);
    bool (*stop_requested)(void *user) = nullptr;
    bool (*reserve_memory)(void *user, std::uint64_t bytes) = nullptr;
    void (*refused)(void *user, const kam::FBX_String *reason) = nullptr;
    void (*release_memory)(void *user, std::uint64_t bytes) = nullptr;
};

// Slot 0: read_at copies up to `size` bytes at `position` into `buffer` and returns how many
// (0 at the end or on failure); slot 1: write_at writes `size` bytes at `position` and returns
// how many; slot 2: size returns the stream's length, 0 when unknown.
struct FBX_Stream_Table {
    std::uint64_t (*read_at)(void *user, void *buffer, std::uint64_t size, std::uint64_t position);
    std::uint64_t (*write_at)(void *user, const void *buffer, std::uint64_t size, std::uint64_t position);
    std::uint64_t (*size)(void *user);
};

// A new scene owned by the bridge (free it with fbx_shim_free), or null after a logged error.
kam::FBX_Scene *fbx_shim_import(const FBX_Log_Table *log, void *log_user, const FBX_Stream_Table *stream,
                                void *stream_user, std::uint64_t options);
// Writes the meshes of the caller's scene as a binary FBX file; the caller owns the scene and
// allocates every record at full size (the bridge borrows the caller's arrays through the private
// tails during the call). No export option is defined: pass 0 (the bits are not read).
bool fbx_shim_export(const FBX_Log_Table *log, void *log_user, const FBX_Stream_Table *stream, void *stream_user,
                     kam::FBX_Scene *scene, std::uint64_t options);
// Releases an imported scene with everything reachable from it; null does nothing.
void fbx_shim_free(kam::FBX_Scene *scene);
// The eleven rows (size, alignment, padding) of the bridge's own records.
const kam::FBX_Layout_Row *fbx_shim_layout();

// An animation is not baked into its record's `frames` view (which stays empty): the bridge
// keeps what drives it and makes a frame when it is asked, so a long take costs what its file
// stores, not its frames times what moves. Each animation record the bridge makes has one
// take, of the kind kam::FBX_Take_Kind names:
// - keyframe: a kam::FBX_Keyframe_Animation of a mesh node, a light or a camera; a frame is
//   `width` transforms (1; a camera's 2: its transform, then its field of view in degrees as
//   translation x), as the view would hold them;
// - skeletal: a kam::FBX_Keyframe_Animation of a skeleton; a frame is a transform per bone;
// - vertex: a kam::FBX_Vertex_Animation of a mesh's blend shapes (its curves are the shapes'
//   moves and their weights'); a frame is a position (kam::FBX_Vector) per corner, `width` being
//   the mesh's index count.
// fbx_shim_take_open gives a handle on the take of the animation record at `record` (null for a
// record whose frames are in its view, or of no scene the bridge made), with its kind, frame
// count, width and the bytes it holds; any of them may be null. The handle stays valid after the
// scene is freed, until fbx_shim_take_close.
// - fbx_shim_take_sample writes frame `frame` into `out`: `count` elements of `element_size`
//   bytes, kam::FBX_Transform for a keyframe or skeletal take and kam::FBX_Vector for a vertex
//   take; false past the last frame, for a count other than the width or another element.
// - For a vertex take only (false for the others), fbx_shim_take_sources writes per corner the
//   vertex of the mesh's `vertices` whose other attributes (normal, color, bone weights, ...)
//   the corner has in every frame, and fbx_shim_take_reach per corner the least and the greatest
//   coordinates its position takes over every frame.
// Any thread; no lock of the import or export.
struct FBX_Take;
FBX_Take *fbx_shim_take_open(const void *record, kam::FBX_Take_Kind *kind, std::uint64_t *frames,
                             std::uint64_t *width, std::uint64_t *bytes);
bool fbx_shim_take_sample(FBX_Take *take, std::uint64_t frame, void *out, std::uint64_t count,
                          std::uint64_t element_size);
bool fbx_shim_take_sources(FBX_Take *take, std::uint32_t *vertices, std::uint64_t count);
bool fbx_shim_take_reach(FBX_Take *take, kam::FBX_Vector *lo, kam::FBX_Vector *hi, std::uint64_t count);
void fbx_shim_take_close(FBX_Take *take);

}  // extern "C"
