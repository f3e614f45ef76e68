/*
 * Runs imports and exports behind C entry points: each call builds one Import_Context around the
 * caller's log and stream tables, runs the driver under a mutex and turns exceptions into a null
 * or false result. The helpers report, ask for a stop and account for memory through that context.
 * A successful import files its takes in a process-wide registry keyed by record address, with a
 * lock of its own. Handles opened from it share ownership of a take, so they survive the freeing
 * of the scene, which only removes the registry's entries.
 */
#include "context/context_internal.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace context {

// --- the stream ---

u64 Stream::write(const void *data, u64 size) {
    if (size == 0) return 0;
    // The position moves by what the callback reports, so a short write leaves it just after the
    // bytes that went out.
    const u64 n = procedures_->write_at(user_, data, size, u64(position_));
    position_ += i64(n);
    return n;
}

u64 Stream::read(void *data, u64 size) {
    const u64 n = procedures_->read_at(user_, data, size, u64(position_));
    position_ += i64(n);
    return n;
}

// Offset -10 from origin 2 in a stream of 100 bytes gives 90. An origin other than 0, 1 or 2
// changes nothing.
void Stream::seek(i64 offset, i32 origin) {
    switch (origin) {
    case 0: position_ = offset; break;
    case 1: position_ += offset; break;
    case 2: position_ = i64(procedures_->size(user_)) + offset; break;
    default: break;
    }
}

// --- logging ---

void log_text(Import_Context *ctx, i32 level, const char *procedure, i32 line, std::string_view text) {
    // Without a table or a log slot the message is dropped. The location and text passed on are
    // locals, valid only during the call.
    if (!ctx->log || !ctx->log->log) return;
    const FBX_Log_Location location{"src/context", procedure, line, 0};
    const kam::FBX_String message{text.data(), text.size()};
    ctx->log->log(ctx->log_user, level, &location, &message);
}

bool import_stop_requested(Import_Context *ctx) {
    // Once `stopped` is set the caller is not asked again, so the message is logged once.
    if (!ctx->stopped && ctx->log && ctx->log->stop_requested && ctx->log->stop_requested(ctx->log_user)) {
        ctx->stopped = true;
        FBX_INFO(ctx, "Import stopped");
    }
    return ctx->stopped;
}

bool reserve_import_memory(Import_Context *ctx, u64 bytes) {
    return !ctx->log || !ctx->log->reserve_memory || ctx->log->reserve_memory(ctx->log_user, bytes);
}

void tell_refusal(Import_Context *ctx, std::string_view reason) {
    if (ctx->refused || !ctx->log || !ctx->log->refused) return;
    // log_out_of_memory shares this flag, so the caller hears only the first reason.
    ctx->refused = true;
    const kam::FBX_String text{reason.data(), reason.size()};
    ctx->log->refused(ctx->log_user, &text);
}

void refuse_import(Import_Context *ctx, const char *procedure, i32 line, std::string_view reason) {
    log_text(ctx, 0, procedure, line, reason);
    tell_refusal(ctx, reason);
}

// Uses fixed strings and formats nothing, so it needs no string memory when memory has just run
// out.
void log_out_of_memory(Import_Context *ctx, const char *procedure, i32 line) {
    log_text(ctx, 0, procedure, line, "Out of memory");
    if (ctx->refused || !ctx->log || !ctx->log->refused) return;
    ctx->refused = true;
    constexpr std::string_view reason = FBX_OUT_OF_MEMORY_REASON;
    const kam::FBX_String text{reason.data(), reason.size()};
    ctx->log->refused(ctx->log_user, &text);
}

Import_Context::~Import_Context() {
    release(&bone_nodes), release(&meshes);
    // The document and scene go with this record: freed first, then their charge goes back.
    scene.reset();
    if (document_reserved && log && log->release_memory) log->release_memory(log_user, document_reserved);
}

bool reserve_document_memory(void *user, u64 bytes) {
    auto *ctx = static_cast<Import_Context *>(user);
    if (!reserve_import_memory(ctx, bytes)) return false;
    // Added only once granted, so the destructor gives back exactly what was charged here. Bytes
    // reserved through reserve_import_memory directly are not in this sum.
    ctx->document_reserved += bytes;
    return true;
}

// The brackets keep numbered names unique: a second "Cube" becomes "Cube (1)", while a file's own
// "Cube (1)" has already become "Cube [1]".
bool make_unique_name(Import_Context *ctx, usize kind, std::string_view base, std::string *out) {
    try {
        std::string name = base.empty() ? std::string("Unnamed") : std::string(base);
        if (name.back() == ')') {
            const usize open = name.rfind('(');
            if (open != std::string::npos) {
                name[open] = '[';
                name.back() = ']';
            }
        }
        // The map counts repeats per base: the first use stores 0 and takes the bare name, the
        // second raises it to 1.
        auto [it, fresh] = ctx->names[kind].emplace(name, 0);
        if (fresh) {
            *out = std::move(name);
        } else {
            ++it->second;
            *out = core::format("%s (%zu)", name, it->second);
        }
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

std::mutex &import_mutex() {
    static std::mutex m;
    return m;
}
std::mutex &export_mutex() {
    static std::mutex m;
    return m;
}

// The takes of the scenes the bridge made and has not freed, found by their animation record.
struct Take_Registry {
    // Guards both maps, which must change together: `of_scene` lists the keys in `takes` that
    // belong to a scene.
    std::mutex lock;
    std::unordered_map<const void *, std::shared_ptr<Take>> takes;
    std::unordered_map<const FBX_Scene *, std::vector<const void *>> of_scene;
};
Take_Registry &take_registry() {
    static Take_Registry r;
    return r;
}

// Files the takes of a published scene under their animation records.
void register_takes(Import_Context *ctx, const FBX_Scene *scene) {
    if (ctx->takes.empty()) return;
    Take_Registry &r = take_registry();
    std::lock_guard<std::mutex> hold(r.lock);
    std::vector<const void *> &mine = r.of_scene[scene];
    // Each record of `records` that the import made a take for is filed.
    const auto file = [&](auto records) {
        for (const auto &record : kam::span_of(records))
            if (const auto it = ctx->takes.find(&record); it != ctx->takes.end()) {
                // The address is the key, so a record must not move between the making of its take
                // and the freeing of its scene.
                r.takes[&record] = it->second;
                mine.push_back(&record);
            }
    };
    for (const kam::FBX_Model &model : kam::span_of(scene->models)) {
        for (const kam::FBX_Mesh &mesh : kam::span_of(model.meshes)) {
            file(mesh.keyframe_animations);
            file(mesh.vertex_animations);
        }
        if (model.skeleton) file(model.skeleton->animations);
    }
    for (const kam::FBX_Light &light : kam::span_of(scene->lights)) file(light.animations);
    for (const kam::FBX_Camera &camera : kam::span_of(scene->cameras)) file(camera.animations);
}

// The take filed under `record`; null for none.
std::shared_ptr<Take> registered_take(const void *record) {
    // The shared pointer is copied under the lock, so the caller's take stays alive even if the
    // scene is freed right after.
    Take_Registry &r = take_registry();
    std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.takes.find(record);
    return it == r.takes.end() ? nullptr : it->second;
}

void forget_takes(const FBX_Scene *scene) {
    Take_Registry &r = take_registry();
    std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.of_scene.find(scene);
    if (it == r.of_scene.end()) return;
    for (const void *record : it->second) r.takes.erase(record);
    r.of_scene.erase(it);
}


}  // namespace

}  // namespace context

using namespace context;

extern "C" kam::FBX_Scene *fbx_shim_import(const FBX_Log_Table *log, void *log_user, const FBX_Stream_Table *stream,
                                           void *stream_user, std::uint64_t options) {
    try {
        // Declared before ctx, so the context's destructor, with its release_memory call, runs
        // while the mutex is still held.
        std::lock_guard<std::mutex> lock(import_mutex());
        Import_Context ctx(log, log_user, stream, stream_user);
        auto *scene = static_cast<FBX_Scene *>(std::calloc(1, sizeof(FBX_Scene)));
        if (!scene) {
            FBX_OUT_OF_MEMORY(&ctx);
            return nullptr;
        }
        bool ok = false;
        // The inner try lets ctx still log the failure and control reach the release of the scene;
        // the outer one covers the rest, such as taking the lock.
        try {
            ok = read_fbx_scene(&ctx, options, scene);
        } catch (const std::bad_alloc &) {
            FBX_OUT_OF_MEMORY(&ctx);
        } catch (const std::exception &e) {
            FBX_ERROR(&ctx, "Failed to import FBX: %s", std::string_view(e.what()));
        } catch (...) {
            FBX_ERROR(&ctx, "Failed to import FBX: %s", "unexpected failure");
        }
        if (ok) {
            publish(*scene);
            register_takes(&ctx, scene);
            return scene;
        }
        release_record(*scene);
        std::free(scene);
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

extern "C" bool fbx_shim_export(const FBX_Log_Table *log, void *log_user, const FBX_Stream_Table *stream,
                                void *stream_user, kam::FBX_Scene *scene, std::uint64_t /*options*/) {
    try {
        std::lock_guard<std::mutex> lock(export_mutex());
        Import_Context ctx(log, log_user, stream, stream_user);
        try {
            // A null scene fails before the writer runs. The scene belongs to the caller, so
            // nothing of it is released here.
            return scene && write_fbx_meshes(&ctx, scene);
        } catch (const std::bad_alloc &) {
            FBX_OUT_OF_MEMORY(&ctx);
        } catch (const std::exception &e) {
            FBX_ERROR(&ctx, "Failed to export FBX: %s", std::string_view(e.what()));
        } catch (...) {
            FBX_ERROR(&ctx, "Failed to export FBX: %s", "unexpected failure");
        }
        return false;
    } catch (...) {
        return false;
    }
}

extern "C" void fbx_shim_free(kam::FBX_Scene *scene) {
    if (!scene) return;
    // Must precede the release: a freed address may be reused by another import's record, whose
    // take would then be erased in its place.
    forget_takes(scene);
    release_record(*scene);
    std::free(scene);
}

extern "C" const kam::FBX_Layout_Row *fbx_shim_layout() { return kam::fbx_record_layout.data(); }

// The handle is a reference of the take of its own, so the take outlives its scene.
struct FBX_Take {
    std::shared_ptr<Take> take;
};

namespace {

// The handle's take when it is a vertex take of `count` corners; else null.
Shape_Take *vertex_take(FBX_Take *take, std::uint64_t count) {
    // The kind makes the downcast valid, as a Vertex take is a Shape_Take. The inner pointer needs
    // no test: fbx_shim_take_open builds no handle without a take.
    if (!take || take->take->kind != kam::FBX_Take_Kind::Vertex || count != take->take->width) return nullptr;
    return static_cast<Shape_Take *>(take->take.get());
}

}  // namespace

extern "C" FBX_Take *fbx_shim_take_open(const void *record, kam::FBX_Take_Kind *kind, std::uint64_t *frames,
                                        std::uint64_t *width, std::uint64_t *bytes) {
    try {
        std::shared_ptr<Take> take = registered_take(record);
        if (!take) return nullptr;
        if (kind) *kind = take->kind;
        if (frames) *frames = take->clock.frames;
        if (width) *width = take->width;
        if (bytes) *bytes = take->bytes;
        return new FBX_Take{std::move(take)};
    } catch (...) {
        return nullptr;
    }
}

extern "C" bool fbx_shim_take_sample(FBX_Take *take, std::uint64_t frame, void *out, std::uint64_t count,
                                     std::uint64_t element_size) {
    try {
        // `count` and `element_size` say what `out` has room for, and both must match the take
        // before sample_take writes a frame there.
        return take && out && count == take->take->width && element_size == take_element_size(take->take->kind) &&
               sample_take(take->take.get(), frame, out);
    } catch (...) {
        return false;
    }
}

extern "C" bool fbx_shim_take_sources(FBX_Take *take, std::uint32_t *vertices, std::uint64_t count) {
    // The count has been matched to the take's width, one entry per corner, so `vertices` needs
    // room for `count` entries.
    const Shape_Take *shapes = vertex_take(take, count);
    if (!shapes || !vertices) return false;
    std::copy(shapes->corner_vertices.begin(), shapes->corner_vertices.end(), vertices);
    return true;
}

extern "C" bool fbx_shim_take_reach(FBX_Take *take, kam::FBX_Vector *lo, kam::FBX_Vector *hi, std::uint64_t count) {
    try {
        const Shape_Take *shapes = vertex_take(take, count);
        if (!shapes || !lo || !hi) return false;
        shape_take_reach(*shapes, lo, hi);
        return true;
    } catch (...) {
        return false;
    }
}

// Drops one reference; the take itself goes with the last, which is this one if its scene is freed
// and no other handle is open. Null does nothing.
extern "C" void fbx_shim_take_close(FBX_Take *take) { delete take; }
