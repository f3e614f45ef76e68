// The bridge's inside: the stream over the caller's procedures, the per-call context, the log
// helper and the readers and writer that the entry points run.
#pragma once

#include "context/context.h"
#include "context/fbx_io.h"
#include "context/records.h"

#include "core/format.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace context {

// The stream over the caller's stream table; never buffers: every read or write is exactly one
// call of read_at or write_at at the tracked position.
class Stream final : public Fbx_Stream {
public:
    Stream(const FBX_Stream_Table *procedures, void *user) : procedures_(procedures), user_(user) {}
    i32 state() override { return format != -1 ? 1 : 0; }
    bool open(void *) override {
        position_ = 0;
        return true;
    }
    bool close() override { return false; }
    bool flush() override { return true; }
    u64 write(const void *data, u64 size) override;
    u64 read(void *data, u64 size) override;
    i32 reader_id() const override { return mode == 0 ? format : -1; }
    i32 writer_id() const override { return mode == 1 ? format : -1; }
    void seek(i64 offset, i32 origin) override;
    i64 position() const override { return position_; }
    void set_position(i64 p) override { position_ = p; }
    i32 error() const override { return 0; }
    void clear_error() override {}

    i32 mode = 0;     // 0 reading, 1 writing
    i32 format = -1;  // the format id the stream reports; -1 none

private:
    const FBX_Stream_Table *procedures_;
    void *user_;
    i64 position_ = 0;
};

inline constexpr usize name_kinds = 7;  // 0 animations, 1 mesh instances, 2 bones, 3 lights, 4 cameras, 5 mesh data

struct Take;
struct Sampled_Take;
struct Shape_Take;
struct Take_Store;

struct Import_Context {
    Import_Context(const FBX_Log_Table *log_table, void *log_user_, const FBX_Stream_Table *stream_table,
                   void *stream_user)
        : log(log_table), log_user(log_user_), stream(stream_table, stream_user) {}
    ~Import_Context();

    const FBX_Log_Table *log;
    void *log_user;
    Stream stream;
    std::unique_ptr<Scene> scene;  // the document's scene, made by the driver
    Owned_Array<Object *> bone_nodes;
    // For each node a skin's cluster has asked from: the nearest skeleton node at or above it
    // before a null node or the root (null for none), charged with the document.
    std::unordered_map<const Object *, const Object *> skeleton_above;
    Owned_Array<Mesh *> meshes;
    std::unordered_map<const Mesh *, u64> mesh_index;
    std::unordered_map<std::string, u64> names[name_kinds];
    f32 unit_factor = 1;
    bool options[12] = {};
    bool stopped = false;   // the caller asked the import to end
    bool refused = false;   // the caller was told why the file is refused
    u64 unpolled_items = 0;  // work done since the stop was last asked (import_stop_due)
    u64 document_reserved = 0;  // charged for the file, its document and scene; given back at the end
    // The takes of the animation records made so far, of every kind (a skeleton's, a mesh node's,
    // a light's, a camera's keyframe animation; a mesh instance's vertex animation), by the
    // record's address; they are handed to the bridge's takes when the import succeeds. What they
    // share is made once for them all.
    std::unordered_map<const void *, std::shared_ptr<Take>> takes;
    // The blend-shape takes of the meshes read (one per stack, as their vertex animation
    // records); the mesh instances' records take theirs from them.
    std::unordered_map<const Mesh *, std::vector<std::shared_ptr<Shape_Take>>> mesh_shape_takes;
    std::shared_ptr<Take_Store> take_store;
};

// For every control point of the mesh being read, the vertices made from it, in the order they
// were made: singly linked lists in three flat arrays, so a mesh of a million control points
// costs three allocations, not a million.
struct Control_Point_Lists {
    std::vector<i32> head, tail;  // per control point; -1 when its list is empty
    std::vector<i32> next;        // per vertex; -1 at the end of its list

    void reset(usize control_points) {
        head.assign(control_points, -1);
        tail.assign(control_points, -1);
        next.clear();
    }
    usize size() const { return head.size(); }
    void append(i32 cp, u32 vertex) {
        if (next.size() <= vertex) next.resize(usize(vertex) + 1, -1);
        if (tail[usize(cp)] < 0)
            head[usize(cp)] = i32(vertex);
        else
            next[usize(tail[usize(cp)])] = i32(vertex);
        tail[usize(cp)] = i32(vertex);
    }
    template <typename F>
    void for_each(i32 cp, F &&f) const {
        for (i32 v = head[usize(cp)]; v >= 0; v = next[usize(v)])
            if (!f(u32(v))) return;
    }
};

// Option bits as the context keeps them.
enum Option : usize {
    Meshes = 0,
    Colors = 1,
    Normals = 2,
    Tangents = 3,
    Uvs = 4,
    Spot_Lights = 6,
    Point_Lights = 7,
    Directional_Lights = 8,
    Cameras = 9,
    Animations = 10,
    Require_Elements = 11,
};

void log_text(Import_Context *ctx, i32 level, const char *procedure, i32 line, std::string_view text);
// Whether the caller asks the import to end (its log table's stop question); once true, it
// stays true for the rest of the call. Loops ask through import_stop_due.
[[nodiscard]] bool import_stop_requested(Import_Context *ctx);

// The shared way every loop whose length the file gives asks for the stop: it counts `items`
// of work and asks the caller once per stop_poll_items of them (the asset package's stride of
// its read_stop_due), so the innermost loop of a bake may call it for each item. True once the
// stop was asked (as import_stop_requested).
inline constexpr u64 stop_poll_items = 4096;
[[nodiscard]] inline bool import_stop_due(Import_Context *ctx, u64 items = 1) {
    ctx->unpolled_items += items;
    if (ctx->unpolled_items < stop_poll_items) return ctx->stopped;
    ctx->unpolled_items = 0;
    return import_stop_requested(ctx);
}
// The same question as the readers of the document and its meshes ask it (Stop_Check).
inline Stop_Check import_stop_check(Import_Context *ctx) {
    return {[](void *user, u64 items) { return import_stop_due(static_cast<Import_Context *>(user), items); }, ctx};
}
// Whether `bytes` more fit the caller's budget for this import (then charged to it); asked
// before a bake allocates.
[[nodiscard]] bool reserve_import_memory(Import_Context *ctx, u64 bytes);
// Read_Limits::reserve of the import's document (user: the Import_Context): reserve_import_memory,
// given back when the import ends.
[[nodiscard]] bool reserve_document_memory(void *user, u64 bytes);
// Ends the import for a reason that is not damage: logged as an error and told to the caller
// once (its log table's refused slot); tell_refusal only tells.
void refuse_import(Import_Context *ctx, const char *procedure, i32 line, std::string_view reason);
void tell_refusal(Import_Context *ctx, std::string_view reason);
// "Out of memory" logged as an error, and the caller told that the memory could not be had.
void log_out_of_memory(Import_Context *ctx, const char *procedure, i32 line);

// A message that cannot be formatted for want of memory is not logged.
template <typename... A>
void log_line(Import_Context *ctx, i32 level, const char *procedure, i32 line, std::string_view fmt, const A &...args) {
    try {
        log_text(ctx, level, procedure, line, core::format(fmt, args...));
    } catch (...) {
    }
}
#define FBX_ERROR(ctx, ...) ::context::log_line(ctx, 0, __func__, __LINE__, __VA_ARGS__)
#define FBX_WARNING(ctx, ...) ::context::log_line(ctx, 1, __func__, __LINE__, __VA_ARGS__)
#define FBX_INFO(ctx, ...) ::context::log_line(ctx, 2, __func__, __LINE__, __VA_ARGS__)
#define FBX_OUT_OF_MEMORY(ctx) ::context::log_out_of_memory(ctx, __func__, __LINE__)
template <typename... A>
void refuse_line(Import_Context *ctx, const char *procedure, i32 line, std::string_view fmt, const A &...args) {
    try {
        refuse_import(ctx, procedure, line, core::format(fmt, args...));
    } catch (...) {
        log_out_of_memory(ctx, procedure, line);
    }
}
#define FBX_REFUSE(ctx, ...) ::context::refuse_line(ctx, __func__, __LINE__, __VA_ARGS__)

// A name unique within its kind for this call: empty becomes "Unnamed", a trailing "(...)"
// becomes "[...]", and repeats get " (1)", " (2)" ...; false when out of memory.
[[nodiscard]] bool make_unique_name(Import_Context *ctx, usize kind, std::string_view base, std::string *out);
// A record's name as text for messages.
inline std::string name_text(const Owned_Array<char> &name) { return std::string(name.data ? name.data : "", name.count); }

// The import driver (the options are fbx_shim_import's) and its readers.
[[nodiscard]] bool read_fbx_scene(Import_Context *ctx, u64 options, FBX_Scene *scene);
[[nodiscard]] bool rd_animations(Import_Context *ctx, FBX_Scene *scene);
[[nodiscard]] bool rd_keyframe_animations(Import_Context *ctx, const Object &node, FBX_Scene *scene,
                                          Owned_Array<FBX_Keyframe_Animation> *out);
[[nodiscard]] bool rd_mesh_skinning_data(Import_Context *ctx, const Mesh &mesh, FBX_Model *model, FBX_Mesh *data,
                                         Control_Point_Lists *control_points);
[[nodiscard]] bool rd_mesh_vertex_animations(Import_Context *ctx, const Mesh &mesh, FBX_Model *model,
                                             FBX_Mesh *data, FBX_Scene *scene);
[[nodiscard]] bool rd_skeletal_animations(Import_Context *ctx, FBX_Model *model, FBX_Scene *scene);
[[nodiscard]] bool rd_lights(Import_Context *ctx, FBX_Scene *scene);
[[nodiscard]] bool rd_cameras(Import_Context *ctx, FBX_Scene *scene);
// The export driver: the scene's meshes as a binary FBX file (export.cpp).
[[nodiscard]] bool write_fbx_meshes(Import_Context *ctx, FBX_Scene *scene);

// --- transform helpers shared by the readers ---

// Translation and scale with 1 in w, a normalised rotation; a vector with a NaN becomes
// (0, 0, 0, 1).
FBX_Transform matrix_to_fbx_transform(const Mat4 &m);
// Translation and scale (all four components) times the unit factor.
FBX_Transform unit_converted(f32 factor, FBX_Transform t);
inline FBX_Transform unit_converted(const Import_Context *ctx, FBX_Transform t) { return unit_converted(ctx->unit_factor, t); }
Mat4 node_static_matrix(const Scene &scene, const Object &node);
// A camera's field of view over time: the property its aperture mode names (driven by a curve
// of the current stack, or its static value) and what turns that into degrees.
struct Fov_Source {
    i32 mode = 2;
    f64 base = 0;
    const Anim_Curve *curve = nullptr;
    f32 aspect = 1;
    f64 film_width = 0;  // millimetres, for a focal length
};
Fov_Source camera_fov_source(const Scene &scene, const Object &camera, f32 aspect);
// In degrees at `t` (empty: the static value).
f32 camera_fov(const Fov_Source &fov, std::optional<i64> t);

// What the takes of one import share: the curves they drive from, copied from the document once
// for them all, and per stack the times of its checkpoint frames.
struct Take_Store {
    std::deque<Anim_Curve> curves;
    std::unordered_map<const Anim_Curve *, const Anim_Curve *> copies;  // the document's -> ours
    std::unordered_map<const FBX_Animation *, std::shared_ptr<const std::vector<f32>>> checkpoints;
};
// The import's store, made when its first take is.
Take_Store &take_store(Import_Context *ctx);
// What copying `curves` into the store adds to it: those it holds already cost nothing.
u64 curve_copy_bytes(const Take_Store &store, const std::unordered_set<const Anim_Curve *> &curves);
// The store's copy of `curve` (made now if it has none); null for null, and when the stop was
// asked while copying.
const Anim_Curve *own_curve(Import_Context *ctx, const Anim_Curve *curve);

// The times of a stack's frames: frame 0 at the stack's start, each next one step (1 / rate)
// later, accumulated in f32 as every reader samples. Kept as the time of every
// take_checkpoint_stride-th frame (shared by the takes of a stack) and the frame asked last, so a
// frame asked again or the one after it costs nothing and any other at most a stride of steps.
struct Take_Clock {
    u64 frames = 0;
    f32 step = 0;
    std::shared_ptr<const std::vector<f32>> checkpoints;
    i64 last_frame = -1;
    f32 last_time = 0;
};
inline constexpr u64 take_checkpoint_stride = 4096;
// What start_take_clock adds to the store for `stack`: its checkpoints, unless they are made.
u64 take_clock_bytes(const Take_Store &store, const FBX_Animation &stack);
// The clock of `stack`'s frames; false when the stop was asked while its checkpoints were made.
[[nodiscard]] bool start_take_clock(Import_Context *ctx, const FBX_Animation &stack, Take_Clock *clock);
// The time of frame `frame` (below clock->frames) in seconds.
f32 take_clock_time(Take_Clock *clock, u64 frame);

// An animation record's take, of any kind, kept to be sampled when a frame is asked rather than
// baked, over copies of the curves that drive it, so it costs the keys the file stores and
// outlives the document. Frame m is made at its clock's time, `width` elements of its kind (see
// fbx_shim_take_open). Any thread may sample; one at a time (the sampler remembers where it was).
// Each kind's take extends this head: Sampled_Take (keyframe and skeletal), Shape_Take (vertex).
struct Take {
    kam::FBX_Take_Kind kind = kam::FBX_Take_Kind::Keyframe;
    u64 width = 0;
    Take_Clock clock;
    std::shared_ptr<const Take_Store> store;
    u64 bytes = 0;      // what it holds, charged to the import before it was made
    std::mutex lock;    // held while sampling: the clock and the kind's sampler
};
// The bytes of one element of a frame of `kind`.
u64 take_element_size(kam::FBX_Take_Kind kind);
// Frame `frame` of the take into `out` (width elements of its kind); false past its frames.
bool sample_take(Take *take, u64 frame, void *out);
// A frame of each kind at time `ticks`, with the take's lock held (sample_take holds it).
void sample_transform_take(Sampled_Take *take, i64 ticks, FBX_Transform *out);
void sample_shape_take(Shape_Take *take, i64 ticks, FBX_Vector *out);

// A keyframe or skeletal take's transforms: the sampler of its nodes (parents first). Frame m
// holds `width` transforms: node k's global transform times its geometric transform (when it
// has one), converted to the scene's unit, for the nodes the sampler lists, then the identity for
// the rest; a camera's frame is its transform and then its field of view in degrees as
// translation x. A keyframe take's times are clamped to the stack's span, as its bake clamped
// them; a skeletal take's are not.
struct Sampled_Take : Take {
    Transform_Sampler sampler;                  // its cursors point into the store's curves
    std::vector<Mat4> geometric;                // per node asked for; empty: none
    std::optional<Fov_Source> fov;              // a camera's: its curve is one of the store's
    f32 unit_factor = 1;
    bool clamped = false;           // times are clamped to [span_lo, span_hi]
    i64 span_lo = 0, span_hi = 0;
};
// The take of `kind` (keyframe or skeletal) of the current stack `stack` of nodes `nodes` (their
// geometric transforms, or none), `width` transforms a frame; its charge is refused in the words
// of `what` when it does not fit. Null when refused, stopped or out of memory (each told).
std::shared_ptr<Sampled_Take> make_take(Import_Context *ctx, kam::FBX_Take_Kind kind, const FBX_Animation &stack,
                                        std::span<const Object *const> nodes, std::vector<Mat4> geometric,
                                        u64 width, std::optional<Fov_Source> fov, std::string_view what);

// A mesh's blend-shape animation in one stack, kept as what drives it rather than baked: the
// control points, each channel's moves of the points its shape moves and its weight (a copied
// curve, or the weight the file gives when no curve of the stack drives it), and per corner its
// control point. A frame's corner positions are the control points moved by every channel's
// shape times its weight in percent at the frame's time, added channel after channel in f32; the
// corners' other attributes are those of a vertex of theirs (`corner_vertices`, the first vertex
// made from their control point), the same in every frame. Any thread may sample; one at a time.
struct Shape_Channel_Take {
    const Anim_Curve *curve = nullptr;  // the store's; null: the weight is `weight`
    f64 weight = 0;
    f64 weight_lo = 0, weight_hi = 0;   // what the weight spans over the frames
    std::vector<u32> points;            // the control points the shape moves, rising
    std::vector<std::array<f32, 3>> moves;  // per point listed: target minus control point
    Curve_Cursor cursor;
};
struct Shape_Take : Take {  // width: the corners
    std::vector<std::array<f32, 3>> points;  // the control points
    std::vector<u32> corner_points;          // per corner
    std::vector<u32> corner_vertices;        // per corner
    std::vector<Shape_Channel_Take> channels;
    std::vector<FBX_Vector> moved;  // per control point, the frame being made (under the lock)
};
// The take of `mesh`'s blend shapes in the current stack `stack`, for the corners of `data`
// (its vertices made); null when refused, stopped or out of memory (each told).
std::shared_ptr<Shape_Take> make_shape_take(Import_Context *ctx, const Mesh &mesh, const FBX_Mesh &data,
                                            const FBX_Animation &stack, std::string_view mesh_name);
// Per corner, the least and the greatest coordinates its position takes over every frame.
void shape_take_reach(const Shape_Take &take, FBX_Vector *lo, FBX_Vector *hi);

// A time in seconds clamped to the current stack's local span.
i64 clamped_ticks(const Scene &scene, f32 seconds);

}  // namespace context
