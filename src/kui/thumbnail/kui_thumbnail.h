// kui_thumbnail: small preview images loaded in the background and turned into textures of the
// toolkit's renderer: the preview stored in a project file (Project), an image file (File), and
// image bytes already in memory (Custom: an encoded image, or raw pixels with RAW options).
//
// Every thumbnail starts pending. Reading and decoding run on the task pool and the asset
// package; once per frame `update_common` (main thread) starts the image reads of project
// previews whose extraction has finished and uploads at most `uploads_per_frame` finished images,
// then trims the cache of file and project thumbnails to `max_cached` entries, oldest first.
// Thumbnails made for one owner (Custom, or File without the cache) are never evicted.
//
// Init/fini: fill a Context's `kio` and `ui` (and `read_project_preview` for project files);
// `fini` disposes every thumbnail left. One global instance, `context`, is the program's.
//
// Threads: everything here on the main thread, except the background reads (queued for the
// pool's workers alone), which touch only their thumbnail's `preview` under the event's mutex,
// and free a thumbnail disposed while they ran.
#pragma once

#include "core/core.h"
#include "kam/kam.h"
#include "kts/kts.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kio {
struct Context;
}
#include "kui/kui.h"
namespace kui_renderer {
struct Renderer;
struct Texture;
}

namespace kui_thumbnail {

using core::f64;
using core::i32;
using core::i64;
using core::u16;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

enum class Thumbnail_Kind : i64 { Project = 0, File = 1, Custom = 2 };

// Flag bits.
inline constexpr u16 Ready = 1;     // the texture is uploaded
inline constexpr u16 Failed = 2;    // it will never be uploaded
inline constexpr u16 Flipbook = 4;  // the sheet is an animation
inline constexpr u16 Cached = 8;    // registered in the cache by its path
inline constexpr u16 Linked = 16;   // its path named a memory link when it was asked for

inline constexpr i64 uploads_per_frame = 2;
inline constexpr usize max_cached = 95;

// What a project file's preview holds (the extraction's result; empty when it failed).
struct Project_Preview {
    i32 frame_count = 0;
    f64 frames_per_second = 0;
    i32 columns = 0;
    i32 rows = 0;
    bool animated = false;
    std::vector<u8> image;  // the encoded picture
};

// Reads the preview of the project file at path (a task on the pool); false leaves it empty.
using Read_Project_Preview = bool (*)(kio::Context *kio, std::string_view path, Project_Preview *out);

struct Context;

// What a limited file read accepts; 0: no limit.
struct Limits {
    u64 max_bytes = 0;   // the file's length
    u64 max_pixels = 0;  // width x height as the image's header declares it
};

struct Thumbnail {
    Context *ctx = nullptr;
    Thumbnail_Kind kind = Thumbnail_Kind::Custom;
    kam::Resource *resource = nullptr;
    kui_renderer::Renderer *renderer = nullptr;
    kui_renderer::Texture *texture = nullptr;
    i64 width = 0, height = 0;  // the whole sheet
    i64 frame_count = 1;
    f64 frames_per_second = 60.0;
    i64 columns = 1, rows = 1;
    u16 flags = 0;
    std::string path;  // File and Project
    Limits limits;     // a limited File
    // Project and a limited File: the background read's state, guarded by event.mutex.
    kts::Event event{};
    kts::Atomic_Flag loading{};
    // Disposed while its background read ran: the read's task frees the record. Under event.mutex.
    bool given_up = false;
    Project_Preview preview;
};

struct Context {
    kio::Context *kio = nullptr;
    kui::Context *ui = nullptr;
    Read_Project_Preview read_project_preview = nullptr;
    std::vector<Thumbnail *> thumbnails;  // every live one, oldest first
    std::vector<Thumbnail *> pending;     // not uploaded yet, oldest first
    std::unordered_map<std::string, Thumbnail *> cache;
};

// The program's instance.
extern Context context;

// The cached thumbnail of a project file, or a new one (cached).
Thumbnail *project(Context *ctx, std::string_view path);
// With the cache: the cached one when Ready, none while it loads or after it failed, or a new
// cached one for a new path. Without: always a new one, not cached.
// A memory link goes when its read closes it and a later link may take its name: once a cached
// thumbnail read from a link has settled, a new link of that name replaces it (the old one is
// disposed), as does every cached lookup below.
Thumbnail *file(Context *ctx, std::string_view path, bool use_cache);
// As file with the cache, but the file is read whole on the pool and checked before any
// decoding: longer than max_bytes, or declaring more than max_pixels, it fails (one warning
// naming the path and why).
Thumbnail *file_limited(Context *ctx, std::string_view path, Limits limits);
// A new thumbnail of image bytes (copied at once): encoded, or raw pixels described by `raw`.
Thumbnail *load_thumbnail_custom(Context *ctx, std::span<const u8> bytes, std::optional<kam::RAW_Options> raw);
// Frees the thumbnail with its texture and read; none does nothing. A background read under way
// is not waited for: the record leaves every list now and its read frees it when it ends.
void dispose(Thumbnail *thumbnail);
// Disposes every cached thumbnail.
void clear(Context *ctx);
// The per-frame step (main thread).
void update_common(Context *ctx);
// True while a thumbnail is neither uploaded nor failed: a later update_common will change what
// a window draws of it, so the window keeps drawing frames until then.
bool loads_pending(const Context *ctx);
// Disposes every thumbnail left.
void fini(Context *ctx);
// Draws a ready thumbnail's frame into rect (nothing without a texture); a flipbook plays,
// its clock starting at `origin` seconds of the toolkit's time.
void draw(kui::Context *ui, const Thumbnail &t, kui::Rect rect, f64 origin);

}  // namespace kui_thumbnail
