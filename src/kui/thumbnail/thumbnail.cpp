// The thumbnail records, their background loads and the per-frame upload.
#include "kui/thumbnail/kui_thumbnail.h"

#include "core/log.h"
#include "kam/image.h"
#include "kio/kio.h"
#include "kui/kui.h"
#include "kui/renderer/kui_renderer.h"

#include <algorithm>

namespace kui_thumbnail {

Context context;

namespace {

namespace kr = kui_renderer;

constexpr kio::Cache_Policy read_policy{4096, 256};
// Readers choose by content and keep the image's own layout.
constexpr u64 read_flags = 2;

kam::Context *assets_of(Context *ctx) { return ctx->ui ? ctx->ui->renderer.kam_ctx : nullptr; }

Thumbnail *create(Context *ctx, Thumbnail_Kind kind) {
    auto *t = new Thumbnail;
    t->ctx = ctx;
    t->kind = kind;
    t->renderer = ctx->ui ? &ctx->ui->renderer : nullptr;
    ctx->thumbnails.push_back(t);
    ctx->pending.push_back(t);
    return t;
}

// Reads the bytes as an in-memory file; none when the memory mount refuses them.
kam::Resource *read_memory_bytes(Context *ctx, std::span<const u8> bytes, u64 flags, std::string_view handler) {
    kam::Context *assets = assets_of(ctx);
    std::string path;
    if (!assets || !ctx->kio || !kio::link_memory_file(ctx->kio, bytes, true, &path) || path.empty()) return nullptr;
    return kam::read_request(assets, kam::Read{std::move(path)}, kam::Model_Kind::IMAGE, flags, handler, read_policy);
}

// Whether the thumbnail was disposed before its background read began: the read is not made.
bool read_given_up(Thumbnail *t) {
    kts::Scoped_Lock lock(&t->event.mutex);
    return t->given_up;
}

// The background read's end: its result for the thumbnail, or, when the thumbnail was disposed
// while the read ran, the record freed here (nobody else holds it any more).
void finish_background_read(Thumbnail *t, Project_Preview preview) {
    bool given_up = false;
    {
        kts::Scoped_Lock lock(&t->event.mutex);
        given_up = t->given_up;
        if (!given_up) {
            t->preview = std::move(preview);
            (void)kts::flag_exchange(&t->loading, false);
            kts::cond_wake_all(&t->event.cond);
        }
    }
    if (given_up) delete t;
}

void extract_project_preview(void *data, i64) {
    auto *t = static_cast<Thumbnail *>(data);
    Project_Preview preview;
    if (read_given_up(t) || !t->ctx->read_project_preview || !t->ctx->read_project_preview(t->ctx->kio, t->path, &preview))
        preview = {};
    finish_background_read(t, std::move(preview));
}

enum class Bounded_Read { Ok, Unreadable, Too_Long };

// The file's bytes, read in pieces until its end. A file whose size already exceeds max_bytes
// (0: no limit) is not read at all; one without a known size (a device, a pipe) or that grows
// is read only one byte past the limit, so a huge or endless source costs no more than that.
Bounded_Read read_at_most(kio::Context *fs, std::string_view path, u64 max_bytes, std::vector<u8> *bytes, u64 *size) {
    bytes->clear();
    *size = 0;
    kio::Stream *stream = nullptr;
    if (!fs || !kio::stream_open_file(fs, path, kio::Stream_Flag::READ, std::nullopt, &stream)) return Bounded_Read::Unreadable;
    const bool sized = kio::stream_size(stream, size);
    if (sized && max_bytes && *size > max_bytes) {
        kio::stream_close(stream);
        return Bounded_Read::Too_Long;
    }
    constexpr u64 piece = 64 * 1024;
    const u64 stop = max_bytes ? max_bytes + 1 : ~u64(0);
    u64 done = 0;
    bool ok = true;
    try {
        while (done < stop) {
            const u64 want = std::min(piece, stop - done);
            bytes->resize(done + want);
            const u64 got = kio::stream_read_at(stream, bytes->data() + done, want, done);
            if (got == 0) break;
            done += got;
        }
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    kio::stream_close(stream);
    bytes->resize(ok ? done : 0);
    if (!ok || (sized && done < *size)) return Bounded_Read::Unreadable;
    return max_bytes && done > max_bytes ? Bounded_Read::Too_Long : Bounded_Read::Ok;
}

// The limited read: the file, its length checked while it is read and its declared size
// before any decoding, into `preview`.
void read_limited_file(void *data, i64) {
    auto *t = static_cast<Thumbnail *>(data);
    Project_Preview preview;
    std::vector<u8> bytes;
    u32 w = 0, h = 0;
    u64 size = 0;
    if (read_given_up(t)) return finish_background_read(t, {});
    const Bounded_Read read = read_at_most(t->ctx->kio, t->path, t->limits.max_bytes, &bytes, &size);
    if (read == Bounded_Read::Unreadable)
        core::log_warning("Image %s: cannot be read", t->path);
    else if (read == Bounded_Read::Too_Long && size > t->limits.max_bytes)
        core::log_warning("Image %s: %d bytes, more than the %d allowed", t->path, size, t->limits.max_bytes);
    else if (read == Bounded_Read::Too_Long)
        core::log_warning("Image %s: longer than the %d bytes allowed", t->path, t->limits.max_bytes);
    else if (!kam::image_declared_size(bytes, &w, &h))
        core::log_warning("Image %s: not an image", t->path);
    else if (t->limits.max_pixels && u64(w) * u64(h) > t->limits.max_pixels)
        core::log_warning("Image %s: %d x %d pixels, more than the %d allowed", t->path, w, h, t->limits.max_pixels);
    else {
        preview.frame_count = 1;
        preview.frames_per_second = 60.0;
        preview.columns = preview.rows = 1;
        preview.image = std::move(bytes);
    }
    finish_background_read(t, std::move(preview));
}

// A thumbnail whose source is read by `task` on the pool.
Thumbnail *create_read_on_pool(Context *ctx, Thumbnail_Kind kind, std::string_view path, void (*task)(void *, i64),
                               Limits limits = {}) {
    Thumbnail *t = create(ctx, kind);
    t->limits = limits;  // in place before the task can read them
    t->event.ctx = kts::context();
    t->path = std::string(path);
    kts::flag_set(&t->loading, false);
    (void)kts::flag_exchange(&t->loading, true);
    // A read takes as long as the drive or share takes to answer: only the pool's workers take
    // it, never a thread that waits for something else meanwhile (the window's own).
    kts::queue_for_workers(t->event.ctx, task, t);
    return t;
}

Thumbnail *create_file(Context *ctx, std::string_view path) {
    Thumbnail *t = create(ctx, Thumbnail_Kind::File);
    t->path = std::string(path);
    if (kam::Context *assets = assets_of(ctx); assets && !t->path.empty())
        t->resource = kam::read_request(assets, kam::Read{t->path}, kam::Model_Kind::IMAGE, read_flags, {}, read_policy);
    return t;
}

Thumbnail *create_project(Context *ctx, std::string_view path) {
    return create_read_on_pool(ctx, Thumbnail_Kind::Project, path, extract_project_preview);
}

Thumbnail *cache_insert(Context *ctx, Thumbnail *t, bool linked) {
    t->flags |= Cached | (linked ? Linked : 0);
    ctx->cache.emplace(t->path, t);
    return t;
}

// Asked before the read starts: the read closes the link and frees its name.
bool names_a_link(Context *ctx, std::string_view path) { return ctx->kio && kio::is_memory_link(ctx->kio, path); }

// The cached thumbnail of `path`, or none. One read from a memory link that has settled is the
// picture of a file gone: a link now under its name is another file, so the old one is dropped.
Thumbnail *find_cached(Context *ctx, std::string_view path) {
    auto it = ctx->cache.find(std::string(path));
    if (it == ctx->cache.end()) return nullptr;
    Thumbnail *t = it->second;
    if ((t->flags & Linked) && (t->flags & (Ready | Failed)) && names_a_link(ctx, path)) {
        dispose(t);
        return nullptr;
    }
    return t;
}

void erase_one(std::vector<Thumbnail *> *list, Thumbnail *t) {
    if (auto it = std::find(list->begin(), list->end(), t); it != list->end()) list->erase(it);
}

// Starts the image read of a project preview that has arrived.
void start_preview_read(Thumbnail *t) {
    Project_Preview preview;
    {
        kts::Scoped_Lock lock(&t->event.mutex);
        preview = std::move(t->preview);
        t->preview = {};
    }
    t->frame_count = preview.frame_count;
    t->frames_per_second = preview.frames_per_second;
    t->columns = preview.columns;
    t->rows = preview.rows;
    if (!preview.image.empty()) t->resource = read_memory_bytes(t->ctx, preview.image, read_flags, {});
    if (preview.animated) t->flags |= Flipbook;
}

// Uploads a finished read; false when the thumbnail must wait or has failed.
bool upload(Thumbnail *t) {
    kam::Future *future = kam::resource_future(t->resource);
    if (future && kts::atomic_load(&future->status) == kam::Status::PENDING) return false;
    const kam::Status status = kam::resource_wait_status(t->resource);
    auto *image = status == kam::Status::COMPLETED ? kam::resource_image(t->resource) : nullptr;
    if (!image || image->layers.empty()) {
        t->flags |= Failed;
        return false;
    }
    kr::Image picture = kr::create_image_from_kam_image_layer(*image->layers[0]);
    if (t->renderer && t->renderer->backend && t->renderer->backend->texture_create)
        t->texture = t->renderer->backend->texture_create(t->renderer->ctx, picture, kr::Texture_Filter::LINEAR,
                                                          kr::Texture_Wrap::CLAMP, "Thumbnail",
                                                          core::Source_Location::current());
    t->width = picture.width;
    t->height = picture.height;
    t->flags |= Ready;
    kr::destroy_image(&picture);
    return true;
}

}  // namespace

Thumbnail *project(Context *ctx, std::string_view path) {
    if (Thumbnail *t = find_cached(ctx, path)) return t;
    const bool linked = names_a_link(ctx, path);
    return cache_insert(ctx, create_project(ctx, path), linked);
}

Thumbnail *file(Context *ctx, std::string_view path, bool use_cache) {
    if (!use_cache) return create_file(ctx, path);
    if (Thumbnail *t = find_cached(ctx, path)) return (t->flags & Ready) ? t : nullptr;
    const bool linked = names_a_link(ctx, path);
    return cache_insert(ctx, create_file(ctx, path), linked);
}

Thumbnail *file_limited(Context *ctx, std::string_view path, Limits limits) {
    if (Thumbnail *t = find_cached(ctx, path)) return (t->flags & Ready) ? t : nullptr;
    const bool linked = names_a_link(ctx, path);
    return cache_insert(ctx, create_read_on_pool(ctx, Thumbnail_Kind::File, path, read_limited_file, limits), linked);
}

Thumbnail *load_thumbnail_custom(Context *ctx, std::span<const u8> bytes, std::optional<kam::RAW_Options> raw) {
    Thumbnail *t = create(ctx, Thumbnail_Kind::Custom);
    if (raw) {
        kam::RAW_Options options = *raw;
        options.flags = 2;
        t->resource = read_memory_bytes(ctx, bytes, kam::raw_options_to_flags(options), "RAW");
    } else {
        t->resource = read_memory_bytes(ctx, bytes, read_flags, {});
    }
    return t;
}

void dispose(Thumbnail *t) {
    if (!t) return;
    Context *ctx = t->ctx;
    for (auto it = ctx->cache.begin(); it != ctx->cache.end(); ++it)
        if (it->second == t) {
            ctx->cache.erase(it);
            break;
        }
    erase_one(&ctx->pending, t);
    erase_one(&ctx->thumbnails, t);
    if (t->event.ctx) {
        // The background read writes into the record: one still under way (a share that does
        // not answer) is not waited for; it frees the record itself when it ends, and one not
        // begun is never made. Until then the record holds no resource or texture.
        kts::Scoped_Lock lock(&t->event.mutex);
        if (kts::flag_get(&t->loading)) {
            t->given_up = true;
            return;
        }
    }
    kam::dispose(t->resource);
    if (t->texture && t->renderer && t->renderer->backend && t->renderer->backend->texture_destroy)
        t->renderer->backend->texture_destroy(t->renderer->ctx, t->texture);
    delete t;
}

void clear(Context *ctx) {
    std::vector<Thumbnail *> cached;
    for (Thumbnail *t : ctx->thumbnails)
        if (t->flags & Cached) cached.push_back(t);
    for (Thumbnail *t : cached) dispose(t);
    ctx->cache.clear();
}

void update_common(Context *ctx) {
    i64 uploads = 0;
    for (usize i = 0; i < ctx->pending.size();) {
        Thumbnail *t = ctx->pending[i];
        if (t->event.ctx) {
            if (kts::flag_get(&t->loading)) {
                ++i;
                continue;
            }
            if (!t->resource && !(t->flags & Failed)) start_preview_read(t);
        }
        // The rest wait for a later frame, so a page of previews never stalls one frame.
        if (uploads >= uploads_per_frame) {
            ++i;
            continue;
        }
        if (!t->resource) {
            t->flags |= Failed;
            ++i;
            continue;
        }
        if (t->flags & Failed || !upload(t)) {
            ++i;
            continue;
        }
        ctx->pending.erase(ctx->pending.begin() + i64(i));
        ++uploads;
    }
    while (ctx->cache.size() > max_cached) {
        auto it = std::find_if(ctx->thumbnails.begin(), ctx->thumbnails.end(),
                               [](const Thumbnail *t) { return t->flags & Cached; });
        if (it == ctx->thumbnails.end()) break;
        dispose(*it);
    }
}

bool loads_pending(const Context *ctx) {
    return std::any_of(ctx->pending.begin(), ctx->pending.end(), [](const Thumbnail *t) { return !(t->flags & Failed); });
}

void draw(kui::Context *ui, const Thumbnail &t, kui::Rect rect, f64 origin) {
    if (!t.texture || t.width <= 0 || t.height <= 0) return;
    kui_renderer::Renderer &r = ui->renderer;
    if (!r.backend || !r.backend->texture_reference) return;
    bool ok = false;
    const kui_renderer::Texture_Id id = r.backend->texture_reference(r.ctx, t.texture, &ok);
    if (!ok) return;
    kui::Flipbook fb;
    fb.width = t.width;
    fb.height = t.height;
    fb.frames = t.frame_count;
    fb.fps = t.frames_per_second;
    fb.columns = std::max<i64>(t.columns, 1);
    fb.rows = std::max<i64>(t.rows, 1);
    const kui::Flipbook_Moment m = kui::flipbook_moment(fb, kui::animation_time(ui, rect) - origin);
    for (i32 k = 0; k < m.count; ++k) {
        const i64 frame = (t.flags & Flipbook) ? m.frames[k] : 0;
        const f64 cw = 1.0 / f64(fb.columns), ch = 1.0 / f64(fb.rows);
        const f64 uv0[2] = {f64(frame % fb.columns) * cw, f64(frame / fb.columns) * ch};
        const f64 uv1[2] = {uv0[0] + cw, uv0[1] + ch};
        const u8 alpha = k == 0 ? 255 : u8(std::clamp(m.fade, 0.0, 1.0) * 255);
        kui::draw_image(ui, rect, id, uv0, uv1, {255, 255, 255, alpha});
        if (!(t.flags & Flipbook)) break;
    }
}

void fini(Context *ctx) {
    while (!ctx->thumbnails.empty()) dispose(ctx->thumbnails.back());
    ctx->cache.clear();
    ctx->pending.clear();
}

}  // namespace kui_thumbnail
