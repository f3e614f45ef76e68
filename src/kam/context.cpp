// The asset context: requests, futures, the worker side of reads and writes, disposal, retries
// and the cache of decoded models.
#include "core/format.h"
#include "core/leave_point.h"
#include "core/log.h"
#include "kam/kam.h"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <thread>

namespace kam {

// The record behind a resource handle.
struct Resource {
    Future *future = nullptr;
    Request request;
    u64 flags = 0;  // a read's reader flags and cache-key part; a write's flags masked to 2 and 4
    kio::Cache_Policy cache_policy{};
    std::string handler;  // reader or writer name; empty for a read: the content tests choose
    Model_Kind want = Model_Kind::NONE;  // a read's kind of model; NONE for a write
    // A write: the writer's copy of the model until the write has ended. A completed read: its
    // Asset. Otherwise nothing.
    void *data = nullptr;
    Free_Proc free = nullptr;  // a write's free of `data` while `data` is the writer's copy
    std::string failure;       // a failed write or open: what failed, naming the file; set before the status
    usize reason_at = 0;       // where the reason starts in `failure` (after "Could not read <path>: ")
};

namespace {

constexpr usize HASH_CHUNK = 256 * 1024;

constexpr std::string_view STATUS_NAMES[] = {"PENDING", "NOT_FOUND", "UNSUPPORTED", "MALFORMED", "COMPLETED",
                                             "OUT_OF_MEMORY", "WRONG_KIND"};
static_assert(std::size(STATUS_NAMES) == STATUS_COUNT, "one name per status");
constexpr std::string_view STATUS_MESSAGES[] = {
    "the request has not finished",
    "the file was not found",
    "the file cannot be opened, or its format or the requested format is not supported",
    "the file's content is malformed, or the model could not be written",
    "the request has completed",
    "memory ran out",
    "the file holds another kind of data than was asked for",
};
static_assert(std::size(STATUS_MESSAGES) == STATUS_COUNT, "one message per status");

// --- tasks ---

void handle_queued(void *data, i64 worker);
void handle_retry(void *data, i64 worker);
void sweep_disposed(void *data, i64 worker);

void queue_task(Context *ctx, kts::Work_Proc procedure) {
    kts::atomic_add(&ctx->task_count, u64(1));
    kts::queue(ctx->kts_ctx, procedure, ctx);
}

// A request's task reads or writes a file of any length, so only the pool's workers take it: a
// thread helping from its own wait (the logger's) would otherwise be held for the whole read.
// Whoever waits for a request runs it itself while no worker has taken it (run_if_queued).
void queue_request_task(Context *ctx, kts::Work_Proc procedure) {
    kts::atomic_add(&ctx->task_count, u64(1));
    kts::queue_for_workers(ctx->kts_ctx, procedure, ctx);
}

// The end of a task of the package: fini may be waiting for it.
void task_done(Context *ctx) {
    kts::lock(&ctx->request_mutex);
    kts::atomic_add(&ctx->task_count, ~u64(0));
    kts::cond_wake_all(&ctx->request_cond);
    kts::unlock(&ctx->request_mutex);
}

void request_done(Context *ctx, bool write) {
    kts::lock(&ctx->request_mutex);
    if (write) kts::atomic_add(&ctx->write_count, ~u64(0));
    kts::atomic_add(&ctx->request_count, ~u64(0));
    kts::cond_wake_all(&ctx->request_cond);
    kts::unlock(&ctx->request_mutex);
}

// --- futures ---

// The caller holds ctx->mutex.
Future *future_allocate(Context *ctx) {
    Future_Pool *pool = nullptr;
    for (Future_Pool *p : ctx->future_pools) {
        if (p->count < i64(FUTURES_PER_POOL)) {
            pool = p;
            break;
        }
    }
    if (!pool) {
        pool = new (std::nothrow) Future_Pool{};  // value-initialised: zero-filled
        if (!pool) return nullptr;
        pool->ctx = ctx;
        try {
            ctx->future_pools.push_back(pool);
        } catch (const std::bad_alloc &) {
            delete pool;
            return nullptr;
        }
    }
    usize index = 0;
    for (usize w = 0; w < std::size(pool->occupied); w++) {
        if (pool->occupied[w] != ~u32(0)) {
            index = w * 32 + usize(std::countr_one(pool->occupied[w]));
            break;
        }
    }
    pool->occupied[index / 32] |= u32(1) << (index % 32);
    pool->count++;
    // A new pool is zero-filled and a freed future is cleared to zero, so its lock and
    // condition are ready as they are.
    Future *future = &pool->futures[index];
    future->pool = pool;
    kts::flag_set(&future->pinned, false);
    kts::atomic_store(&future->status, Status::PENDING);
    return future;
}

// The caller holds ctx->mutex.
void future_free(Context *ctx, Future *future) {
    Future_Pool *pool = future->pool;
    usize index = usize(future - pool->futures);
    pool->occupied[index / 32] &= ~(u32(1) << (index % 32));
    pool->count--;
    std::memset(static_cast<void *>(future), 0, sizeof(Future));
    if (pool->count == 0) {
        auto it = std::find(ctx->future_pools.begin(), ctx->future_pools.end(), pool);
        if (it != ctx->future_pools.end()) ctx->future_pools.erase(it);
        delete pool;
    }
}

// Puts an allocated resource on the queue with a future. False (nothing queued) when no future
// can be had; the caller then frees the resource.
bool enqueue(Context *ctx, Resource *resource) {
    kts::lock(&ctx->mutex);
    Future *future = future_allocate(ctx);
    if (!future) {
        kts::unlock(&ctx->mutex);
        return false;
    }
    try {
        ctx->queue.push_back(resource);
    } catch (const std::bad_alloc &) {
        future_free(ctx, future);
        kts::unlock(&ctx->mutex);
        return false;
    }
    resource->future = future;
    if (std::holds_alternative<Write>(resource->request)) kts::atomic_add(&ctx->write_count, u64(1));
    kts::atomic_add(&ctx->request_count, u64(1));
    queue_request_task(ctx, handle_queued);
    kts::unlock(&ctx->mutex);
    return true;
}

// --- the worker side ---

// The cache key of the stream's whole content, the flags and the read procedure (a file read by
// name through one reader and later through another must not get the first one's model). False
// when the stream has failed or its size is unknown: such content is not cached at all, so two
// unreadable streams never share one key.
bool compute_key(Context *ctx, kio::Stream *stream, u64 flags, Read_Proc read, Hash128 *key) {
    u64 size = 0;
    if (!kio::stream_ok(stream) || !kio::stream_size(stream, &size)) return false;
    std::unique_ptr<u8[]> chunk(new (std::nothrow) u8[HASH_CHUNK]);
    XXH3_state_t *state = XXH3_createState();
    if (!chunk || !state) {
        XXH3_freeState(state);
        return false;
    }
    XXH3_128bits_reset(state);
    for (u64 offset = 0; offset < size;) {
        // Not keyed once the process stops: the reader gives up at its first step.
        if (read_stop_requested(ctx)) {
            XXH3_freeState(state);
            return false;
        }
        u64 n = kio::stream_read_at(stream, chunk.get(), std::min<u64>(HASH_CHUNK, size - offset), offset);
        if (n == 0) break;
        XXH3_128bits_update(state, chunk.get(), usize(n));
        offset += n;
    }
    u8 flag_bytes[8];
    for (int i = 0; i < 8; i++) flag_bytes[i] = u8(flags >> (8 * i));
    XXH3_128bits_update(state, flag_bytes, 8);
    XXH3_128bits_update(state, &read, sizeof read);
    XXH128_hash_t h = XXH3_128bits_digest(state);
    XXH3_freeState(state);
    key->low = h.low64;
    key->high = h.high64;
    return true;
}

// Drops one reference of an asset; the last one frees it. The caller holds asset_mutex.
void asset_release_unlocked(Context *ctx, Asset *asset) {
    if (kts::atomic_add(&asset->references, i64(-1)) != 1) return;
    if (asset->free) asset->free(ctx, asset->data);
    charge_release(&asset->charge);
    if (asset->cached) {
        // Only this asset's own entry: a later decode of the same content may have replaced it.
        auto it = ctx->assets.find(asset->hash);
        if (it != ctx->assets.end() && it->second == asset) ctx->assets.erase(it);
    }
    delete asset;
}

// The read running on this thread (handle_read's): the reason a reader gave with read_refusal,
// and what it charged with read_charge.
struct Read_In_Flight {
    std::string refusal;
    Budget_Charge charge{};
    u64 last_charge = 0;          // the bytes of the last charge that fitted
    bool memory_refused = false;  // the refusal is memory the budget or the system did not give
};
thread_local Read_In_Flight *read_in_flight = nullptr;

// The failure of a read: "Could not read <path>: <reason>".

void set_read_failure(Resource *resource, std::string_view path, std::string_view reason) {
    resource->failure = core::format("Could not read %v: ", path);
    resource->reason_at = resource->failure.size();
    resource->failure += reason;
}

// A kind of model without its article: "image", "scene".
std::string_view model_kind_noun(Model_Kind kind) {
    const std::string_view name = model_kind_name(kind);
    const usize space = name.find(' ');
    return space == std::string_view::npos ? name : name.substr(space + 1);
}

// Why no reader took a file that no content test knows: the formats of the kind wanted ("its
// format is none of those read as a scene (ABC, FBX, OBJ)"). The caller holds rw_mutex.
std::string unknown_format_reason_unlocked(const Context *ctx, Model_Kind want) {
    std::string names;
    for (const Reader &reader : ctx->readers)
        if (reader.kind == want) core::format_to(names, names.empty() ? "%v" : ", %v", reader.name);
    if (names.empty()) return core::format("no reader of %v knows its format", model_kind_name(want));
    return core::format("its format is none of those read as %v (%v)", model_kind_name(want), names);
}

// The registered readers, copied: their content tests read the file, which may take as long as
// its file system takes to answer, and no lock of the package is held meanwhile (a thread held
// there may be left as it stands while another ends the run, see core/leave_point.h).
std::vector<Reader> readers_now(Context *ctx) {
    kts::Scoped_Lock guard(&ctx->rw_mutex);
    return ctx->readers;
}

// Why a file the reader named by the request could not read failed: what the file holds, when
// the content test of another reader knows it (an image named as a scene), else that the named
// format's file is damaged.
std::string named_read_failure(Context *ctx, kio::Stream *stream, const std::string &named, Model_Kind want) {
    std::string reason;
    for (const Reader &reader : readers_now(ctx)) {
        if (!reader.test || reader.name == named) continue;
        if (!stream_rewind(stream)) break;
        if (!reader.test(ctx, stream)) continue;
        if (reader.kind != want) {
            reason = core::format("it holds %v (%v), not %v", model_kind_name(reader.kind), reader.name,
                                  model_kind_name(want));
        } else {
            reason = core::format("it holds %v in %v, not %v", model_kind_name(want), reader.name, named);
        }
        break;
    }
    if (reason.empty()) reason = core::format("the %v %v is damaged or cut short", named, model_kind_noun(want));
    return reason;
}

// Reads through the chosen reader or the cache. Returns the final status; *out gets the asset.
Status handle_read(Context *ctx, Resource *resource, kio::Stream *stream, const std::string &path, Asset **out) {
    // Choose the reader: the one named, which reads the file without any test; without a name
    // (or with a name no reader has) the first of the wanted kind whose test accepts the data.
    // A file only readers of another kind accept is refused, saying what it holds.
    Read_Proc read = nullptr;
    Free_Proc free = nullptr;
    const Reader *other = nullptr;  // the first reader of another kind that accepts the data
    std::string refusal;
    std::string reader_name;  // the reader that reads it
    bool by_name = false;     // chosen by the request, without a content test
    const std::vector<Reader> readers = readers_now(ctx);
    const auto found = std::find_if(readers.begin(), readers.end(),
                                    [&](const Reader &r) { return r.name == resource->handler; });
    if (const Reader *named = found != readers.end() ? &*found : nullptr; named && named->kind != resource->want) {
        refusal = core::format("the %v reader makes %v, not %v", named->name, model_kind_name(named->kind),
                               model_kind_name(resource->want));
    } else if (named && stream_rewind(stream)) {
        read = named->read;
        free = named->free;
        reader_name = named->name;
        by_name = true;
    } else if (!named) {
        for (const Reader &reader : readers) {
            if (!reader.test || (other && reader.kind != resource->want)) continue;
            if (!stream_rewind(stream)) break;
            if (!reader.test(ctx, stream)) continue;
            if (reader.kind != resource->want) {
                other = &reader;
                continue;
            }
            read = reader.read;
            free = reader.free;
            reader_name = reader.name;
            break;
        }
        if (!read && other)
            refusal = core::format("it holds %v (%v), not %v", model_kind_name(other->kind), other->name,
                                   model_kind_name(resource->want));
    }
    // A file no content test knows: which formats would have been.
    std::string unknown;
    if (!read && refusal.empty()) {
        kts::lock(&ctx->rw_mutex);
        unknown = unknown_format_reason_unlocked(ctx, resource->want);
        kts::unlock(&ctx->rw_mutex);
    }
    if (!refusal.empty()) {
        set_read_failure(resource, path, refusal);
        // In the day's log; the caller says what the refusal means for its own work.
        core::log_info("%v", resource->failure);
        return Status::WRONG_KIND;
    }
    if (!read) {
        set_read_failure(resource, path, unknown);
        core::log_info("%v", resource->failure);
        return Status::UNSUPPORTED;
    }

    // The key pass's buffer is charged while it lives; a budget that cannot give it leaves the
    // read uncached (its reader then meets the same budget).
    Hash128 key;
    bool keyed = budget_charge(import_budget(ctx), HASH_CHUNK);
    if (keyed) {
        keyed = compute_key(ctx, stream, resource->flags, read, &key);
        budget_release(import_budget(ctx), HASH_CHUNK);
    }
    if (keyed) {
        kts::lock(&ctx->asset_mutex);
        auto it = ctx->assets.find(key);
        if (it != ctx->assets.end()) {
            kts::atomic_add(&it->second->references, i64(1));
            *out = it->second;
            kts::unlock(&ctx->asset_mutex);
            return Status::COMPLETED;
        }
        kts::unlock(&ctx->asset_mutex);
    }

    void *model = nullptr;
    // The reader's own reason, when the file is refused rather than damaged, and its charges.
    Read_In_Flight flight;
    flight.charge.budget = import_budget(ctx);
    Read_In_Flight *const outer = read_in_flight;
    read_in_flight = &flight;
    bool read_ok = false;
    // Memory the system does not give (under an address-space limit, say) fails this read, not
    // the program: the reader's records are its own (they free themselves as the exception
    // passes), and what it charged is given back below.
    bool out_of_memory = false;
    try {
        read_ok = read(ctx, stream, resource->flags, &model);
    } catch (const std::bad_alloc &) {
        out_of_memory = true;
    } catch (const std::length_error &) {
        out_of_memory = true;
    }
    read_in_flight = outer;
    if (out_of_memory) {
        read_ok = false;
        model = nullptr;
        flight.refusal = flight.last_charge
                             ? core::format("the %v reader needed %v", reader_name,
                                            budget_out_of_memory_text(flight.last_charge))
                             : core::format("the %v reader ran out of memory", reader_name);
    }
    const std::string &refused = flight.refusal;
    if (!read_ok) {
        charge_release(&flight.charge);
        // A read the process's stop cut short says so: the file is not to blame.
        if (read_stop_requested(ctx)) {
            set_read_failure(resource, path, "the read was stopped");
            core::log_info("%v", resource->failure);
            return Status::MALFORMED;
        }
        // The reader logged its own detail; the caller is told why it refused the file, or what
        // the file is.
        const std::string reason =
            !refused.empty() ? refused
            : by_name        ? named_read_failure(ctx, stream, reader_name, resource->want)
                             : core::format("the %v %v is damaged or cut short", reader_name, model_kind_noun(resource->want));
        set_read_failure(resource, path, reason);
        core::log_info("%v", resource->failure);
        return Status::MALFORMED;
    }
    Asset *asset = new (std::nothrow) Asset{};
    if (!asset) {
        if (free) free(ctx, model);
        charge_release(&flight.charge);
        return Status::OUT_OF_MEMORY;
    }
    asset->charge = flight.charge;
    kts::atomic_store(&asset->references, i64(1));
    asset->hash = key;
    asset->data = model;
    asset->free = free;
    asset->path = path;
    if (keyed) {
        kts::lock(&ctx->asset_mutex);
        try {
            ctx->assets[key] = asset;
            asset->cached = true;
        } catch (const std::bad_alloc &) {
            // Not cached, still handed to the caller.
        }
        kts::unlock(&ctx->asset_mutex);
    }
    *out = asset;
    return Status::COMPLETED;
}

// Writes the model into the new file and puts that in the old one's place; a failed write
// leaves the old file as it was and says why in the resource.
Status handle_write(Context *ctx, Resource *resource, const std::string &path, kio::Replacement *replacement) {
    Write_Proc write = nullptr;
    if (resource->data) {
        kts::lock(&ctx->rw_mutex);
        if (const Writer *writer = find_writer_unlocked(ctx, resource->handler)) write = writer->write;
        kts::unlock(&ctx->rw_mutex);
    }
    if (!write) {
        kio::abandon_replacement(replacement);
        resource->failure = core::format("Could not write %v: there is no %v writer", path, resource->handler);
        return Status::UNSUPPORTED;
    }
    if (!write(ctx, replacement->stream, resource->data, resource->flags)) {
        const int error = kio::stream_error(replacement->stream);
        kio::abandon_replacement(replacement);
        resource->failure = error ? kio::write_failure_text(path, error)
                                  : core::format("Could not write %v: the %v writer failed", path, resource->handler);
        return Status::MALFORMED;
    }
    // The bytes still in the block cache reach the medium, and the file its name, before the
    // write counts as done.
    if (!kio::commit_replacement(replacement)) {
        resource->failure = kio::write_failure_text(path, replacement->error);
        return Status::MALFORMED;
    }
    return Status::COMPLETED;
}

bool stream_ready(kio::Stream *stream) {
    kio::Mount *mount = kio::stream_mount(stream);
    const kio::Mount_Operations *ops = kio::mount_operations(mount);
    return !ops->ready || ops->ready(mount, kio::stream_file(stream));
}

// The request's lock is held only while its end is published: the open, read or write before
// it may block for as long as a share takes to answer, and the thread doing it (the main thread
// too, in run_if_queued) holds no lock meanwhile, so its blocking calls stay leave points and
// the end of a run (which waits for no read, stop_deadline.h) could not wait for that lock
// either. Only the thread that pinned the request touches it until then.
void handle_resource(Context *ctx, Resource *resource) {
    Future *future = resource->future;
    Status status = Status::UNSUPPORTED;
    kio::Stream *stream = nullptr;
    Asset *asset = nullptr;
    bool is_write = std::holds_alternative<Write>(resource->request);
    bool has_request = !std::holds_alternative<std::monostate>(resource->request);

    // Open the stream, or take the one a retry carries.
    bool opened = false;
    kio::Replacement replacement;  // a write's new file
    if (Read *read = std::get_if<Read>(&resource->request)) {
        int error = 0;
        opened = kio::stream_open_file(ctx->kio_ctx, read->path, kio::Stream_Flag::READ | kio::Stream_Flag::CACHED,
                                       resource->cache_policy, &stream, &error);
        if (!opened) {
            // What stands at the path, in the words of every reader of a file the user names (a
            // folder, a loop of links, nothing), else the system's.
            std::string reason = error ? kio::read_refusal_text(read->path, error) : "";
            if (reason.empty()) reason = error ? kio::error_text(error) : std::string("it could not be opened");
            set_read_failure(resource, read->path, reason);
            // In the day's log; the caller says on the console what the missing file means (an
            // Import node warns and goes on without it).
            core::log_info("%v", resource->failure);
        }
    } else if (Read_Again *again = std::get_if<Read_Again>(&resource->request)) {
        stream = again->stream;
        again->stream = nullptr;
        opened = stream != nullptr;
    } else if (Write *write = std::get_if<Write>(&resource->request)) {
        opened = kio::begin_replacement(ctx->kio_ctx, write->path, resource->cache_policy, &replacement);
        stream = replacement.stream;
        if (!opened)
            resource->failure = kio::write_failure_text(write->path, replacement.error);
    }
    if (!opened) stream = nullptr;

    // A read not begun, or waiting for its stream, when the process stops is not begun at all.
    const bool is_read = std::holds_alternative<Read>(resource->request) || std::holds_alternative<Read_Again>(resource->request);
    if (is_read && stream && read_stop_requested(ctx)) {
        const Read *read = std::get_if<Read>(&resource->request);
        const Read_Again *again = std::get_if<Read_Again>(&resource->request);
        set_read_failure(resource, read ? read->path : again->result, "the read was stopped");
        kio::stream_close(stream);
        stream = nullptr;
    }

    if (stream && !stream_ready(stream)) {
        // Not ready yet: back onto the task queue through the retry list. A read keeps its
        // stream; a write closes it and opens the file again on the next attempt.
        if (Read *read = std::get_if<Read>(&resource->request)) {
            std::string path = std::move(read->path);
            resource->request = Read_Again{std::move(path), stream};
        } else if (Read_Again *again = std::get_if<Read_Again>(&resource->request)) {
            again->stream = stream;
        } else {
            kio::abandon_replacement(&replacement);
        }
        kts::lock(&ctx->retry_mutex);
        ctx->retry.push_back(resource);
        queue_request_task(ctx, handle_retry);
        kts::unlock(&ctx->retry_mutex);
        return;
    }

    if (stream && has_request) {
        if (is_write) {
            status = handle_write(ctx, resource, std::get<Write>(resource->request).path, &replacement);
            stream = nullptr;  // committed or abandoned
        } else {
            const std::string *path = nullptr;
            if (Read *read = std::get_if<Read>(&resource->request)) path = &read->path;
            if (Read_Again *again = std::get_if<Read_Again>(&resource->request)) path = &again->result;
            status = handle_read(ctx, resource, stream, *path, &asset);
        }
    }

    if (stream) kio::stream_close(stream);
    if (is_write && resource->free) {
        resource->free(ctx, resource->data);
        resource->free = nullptr;
    }
    kts::lock(&future->mutex);
    resource->data = asset;
    kts::atomic_exchange(&future->status, status);
    kts::cond_wake_all(&future->cond);
    kts::unlock(&future->mutex);
    // A waiter in wait_for_end waits on the status word itself, holding no lock.
    std::atomic_ref<Status>(future->status.value).notify_all();
    // Unpinned only after the future's lock is released: from here on a disposer may free the
    // resource and clear the future, so neither is touched again.
    kts::flag_exchange(&future->pinned, false);
    request_done(ctx, is_write);
}

void handle_queued(void *data, i64) {
    Context *ctx = static_cast<Context *>(data);
    kts::lock(&ctx->mutex);
    Resource *resource = nullptr;
    if (!ctx->queue.empty()) {
        resource = ctx->queue.front();
        ctx->queue.pop_front();
        kts::flag_set(&resource->future->pinned, true);
    }
    kts::unlock(&ctx->mutex);
    if (resource) handle_resource(ctx, resource);
    task_done(ctx);
}

// A request still on the queue is taken off it and handled by the calling thread, which would
// otherwise wait for a worker: every worker may be busy with reads of their own for minutes.
void run_if_queued(Resource *resource) {
    // An ended request (the common case of a wait asked again each frame) costs no queue search.
    if (kts::atomic_load(&resource->future->status) != Status::PENDING) return;
    Context *ctx = resource->future->pool->ctx;
    kts::lock(&ctx->mutex);
    const auto it = std::find(ctx->queue.begin(), ctx->queue.end(), resource);
    const bool queued = it != ctx->queue.end();
    if (queued) {
        // Its task stays queued and finds the request gone, as after a withdrawal.
        ctx->queue.erase(it);
        kts::flag_set(&resource->future->pinned, true);
    }
    kts::unlock(&ctx->mutex);
    if (queued) handle_resource(ctx, resource);
}

void handle_retry(void *data, i64) {
    Context *ctx = static_cast<Context *>(data);
    kts::lock(&ctx->retry_mutex);
    Resource *resource = nullptr;
    if (!ctx->retry.empty()) {
        resource = ctx->retry.front();
        ctx->retry.pop_front();
    }
    kts::unlock(&ctx->retry_mutex);
    if (resource) handle_resource(ctx, resource);
    task_done(ctx);
}

// Frees a disposed resource unless a worker still owns it (then false: try again later).
bool resource_dispose(Context *ctx, Resource *resource) {
    Future *future = resource->future;
    if (kts::flag_exchange(&future->pinned, true)) return false;
    request_fini(&resource->request);
    resource->request = std::monostate{};
    if (resource->free) {
        resource->free(ctx, resource->data);
    } else if (resource->data) {
        kts::lock(&ctx->asset_mutex);
        asset_release_unlocked(ctx, static_cast<Asset *>(resource->data));
        kts::unlock(&ctx->asset_mutex);
    }
    kts::flag_set(&future->pinned, false);
    kts::lock(&ctx->mutex);
    future_free(ctx, future);
    kts::unlock(&ctx->mutex);
    delete resource;
    return true;
}

void sweep_disposed(void *data, i64) {
    Context *ctx = static_cast<Context *>(data);
    kts::lock(&ctx->dispose_mutex);
    ctx->sweep_queued = false;
    std::erase_if(ctx->disposed, [ctx](Resource *r) { return resource_dispose(ctx, r); });
    if (!ctx->disposed.empty()) {
        ctx->sweep_queued = true;
        queue_task(ctx, sweep_disposed);
    }
    kts::unlock(&ctx->dispose_mutex);
    task_done(ctx);
}

}  // namespace

// --- status ---

std::string_view status_name(Status status) {
    usize i = usize(status);
    return i < STATUS_COUNT ? STATUS_NAMES[i] : "?";
}

std::string_view status_message(Status status) {
    usize i = usize(status);
    return i < STATUS_COUNT ? STATUS_MESSAGES[i] : "unknown status";
}

void format_value(std::string &out, const Status &status) { out += status_name(status); }

void request_fini(Request *request) {
    if (Read *r = std::get_if<Read>(request)) r->path = std::string();
    if (Read_Again *r = std::get_if<Read_Again>(request)) r->result = std::string();
    if (Write *r = std::get_if<Write>(request)) r->path = std::string();
}

// --- the context ---

bool init(Context *ctx, kts::Context *kts_ctx, kio::Context *kio_ctx) {
    i64 start = core::now_ns();
    ctx->kts_ctx = kts_ctx;
    ctx->kio_ctx = kio_ctx;
    kts::atomic_store(&ctx->request_count, u64(0));
    kts::atomic_store(&ctx->task_count, u64(0));
    kts::atomic_store(&ctx->write_count, u64(0));
    kts::atomic_store(&ctx->reads_stopped, false);
    budget_init(&ctx->import_budget);
    for (const Reader &reader : builtin_readers()) {
        if (find_reader_unlocked(ctx, reader.name)) {
            fini(ctx);
            return false;
        }
        register_reader_unlocked(ctx, reader);
    }
    for (const Writer &writer : builtin_writers()) {
        if (find_writer_unlocked(ctx, writer.name)) {
            fini(ctx);
            return false;
        }
        register_writer_unlocked(ctx, writer);
    }
    core::log_debug("Initialized KAM in %v", core::Duration{core::now_ns() - start});
    return true;
}

void wait_for_requests(Context *ctx) {
    kts::lock(&ctx->request_mutex);
    while (kts::atomic_load(&ctx->request_count) != 0 || kts::atomic_load(&ctx->task_count) != 0) {
        kts::cond_wait(&ctx->request_cond, &ctx->request_mutex);
    }
    kts::unlock(&ctx->request_mutex);
}

bool wait_for_requests_ms(Context *ctx, u32 timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    kts::lock(&ctx->request_mutex);
    bool ended = false;
    for (;;) {
        ended = kts::atomic_load(&ctx->request_count) == 0 && kts::atomic_load(&ctx->task_count) == 0;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (ended || left.count() <= 0) break;
        (void)kts::cond_wait_ms(&ctx->request_cond, &ctx->request_mutex, u32(left.count()));
    }
    kts::unlock(&ctx->request_mutex);
    return ended;
}

void wait_for_writes(Context *ctx) {
    kts::lock(&ctx->request_mutex);
    while (kts::atomic_load(&ctx->write_count) != 0) kts::cond_wait(&ctx->request_cond, &ctx->request_mutex);
    kts::unlock(&ctx->request_mutex);
}

bool wait_for_writes_until(Context *ctx, i64 until_ns) {
    kts::lock(&ctx->request_mutex);
    bool ended = false;
    for (;;) {
        ended = kts::atomic_load(&ctx->write_count) == 0;
        const i64 left_ms = (until_ns - core::now_ns()) / 1000000;
        if (ended || left_ms <= 0) break;
        (void)kts::cond_wait_ms(&ctx->request_cond, &ctx->request_mutex, u32(left_ms));
    }
    kts::unlock(&ctx->request_mutex);
    return ended;
}

void fini(Context *ctx) {
    // Every request, and every task that still points at the context, must be over.
    wait_for_requests(ctx);

    kts::lock(&ctx->dispose_mutex);
    std::erase_if(ctx->disposed, [ctx](Resource *r) { return resource_dispose(ctx, r); });
    ctx->disposed = {};
    ctx->sweep_queued = false;
    kts::unlock(&ctx->dispose_mutex);

    if (!ctx->assets.empty()) {
        std::printf("Leaked %d assets\n", int(ctx->assets.size()));
        for (const auto &[key, asset] : ctx->assets) {
            std::printf("  %016llx%016llx (has %d references) %s\n", (unsigned long long)key.high,
                        (unsigned long long)key.low, int(kts::atomic_load(&asset->references)), asset->path.c_str());
        }
        std::fflush(stdout);
    }
    ctx->assets = {};
    for (Future_Pool *pool : ctx->future_pools) delete pool;
    ctx->future_pools = {};
    ctx->readers = {};
    ctx->writers = {};
    ctx->queue = {};
    ctx->retry = {};
}

Resource *read_request(Context *ctx, Request request, Model_Kind want, u64 flags, std::string_view handler,
                       kio::Cache_Policy cache_policy) {
    CORE_ASSERT(want != Model_Kind::NONE, "a read that takes no kind of model");
    Resource *resource = new (std::nothrow) Resource{};
    if (!resource) {
        request_fini(&request);
        return nullptr;
    }
    resource->request = std::move(request);
    resource->flags = flags;
    resource->handler = std::string(handler);
    resource->want = want;
    resource->cache_policy = cache_policy;
    if (!enqueue(ctx, resource)) {
        request_fini(&resource->request);
        delete resource;
        return nullptr;
    }
    return resource;
}

Resource *write_request(Context *ctx, Request request, std::string_view handler, void *model, u64 flags,
                        kio::Cache_Policy cache_policy) {
    Resource *resource = new (std::nothrow) Resource{};
    if (!resource) {
        request_fini(&request);
        return nullptr;
    }
    resource->request = std::move(request);
    resource->handler = std::string(handler);
    resource->cache_policy = cache_policy;
    resource->flags = flags & 6;
    kts::lock(&ctx->rw_mutex);
    if (const Writer *writer = find_writer_unlocked(ctx, handler)) {
        if (writer->clone) resource->data = writer->clone(ctx, model, flags);
        if (resource->data) resource->free = writer->free;
    }
    kts::unlock(&ctx->rw_mutex);
    if (!enqueue(ctx, resource)) {
        if (resource->free) resource->free(ctx, resource->data);
        request_fini(&resource->request);
        delete resource;
        return nullptr;
    }
    return resource;
}

Resource *read_file(Context *ctx, std::string_view path, Model_Kind want, std::string_view handler, u64 flags,
                    kio::Cache_Policy cache_policy) {
    return read_request(ctx, Read{std::string(path)}, want, flags, handler, cache_policy);
}

Resource *write_file(Context *ctx, std::string_view path, std::string_view handler, void *model, u64 flags,
                     kio::Cache_Policy cache_policy) {
    return write_request(ctx, Write{std::string(path)}, handler, model, flags, cache_policy);
}

namespace {

// Waits for the request's end (run here while no worker has taken it); its status, and the
// model of a completed read.
Status wait_for_end(Resource *resource, void **model) {
    run_if_queued(resource);
    Future *future = resource->future;
    if (kts::atomic_load(&future->status) == Status::PENDING) {
        // A worker's request may take as long as its file system takes to answer. The wait is a
        // leave point (stop_deadline.h) on the status word alone, which the handler changes once
        // and wakes: no lock is held inside it, nor taken until it has been left.
        const core::Leave_Point blocked(core::Leave_Kind::Other_Thread);
        std::atomic_ref<Status> status(future->status.value);
        for (Status now = status.load(); now == Status::PENDING; now = status.load()) status.wait(now);
    }
    // The handler publishes the asset under the request's lock, after which the status is final.
    kts::lock(&future->mutex);
    const Status status = kts::atomic_load(&future->status);
    // Only a completed read holds an asset; a write's data is empty once it has ended.
    if (model && status == Status::COMPLETED && resource->data && !resource->free)
        *model = static_cast<Asset *>(resource->data)->data;
    kts::unlock(&future->mutex);
    return status;
}

}  // namespace

Status resource_wait_status(Resource *resource) {
    if (!resource) return Status::UNSUPPORTED;
    return wait_for_end(resource, nullptr);
}

Status resource_wait_status_until(Resource *resource, i64 until_ns) {
    if (!resource) return Status::UNSUPPORTED;
    if (until_ns == 0) return wait_for_end(resource, nullptr);
    // Looked at every millisecond: the end that asks waits a bounded time, and the status word
    // changes once.
    std::atomic_ref<Status> status(resource->future->status.value);
    while (status.load() == Status::PENDING && core::now_ns() < until_ns)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (status.load() == Status::PENDING) {
        // Queued still, it never runs; running, it is left to end as it may.
        (void)withdraw(resource);
        if (status.load() == Status::PENDING) return Status::PENDING;
    }
    return wait_for_end(resource, nullptr);
}

void *resource_wait(Resource *resource) {
    if (!resource) return nullptr;
    void *model = nullptr;
    (void)wait_for_end(resource, &model);
    return model;
}

namespace {

template <class Model>
Model *resource_model(Resource *resource, Model_Kind kind) {
    if (!resource) return nullptr;
    CORE_ASSERT(resource->want == kind, "a resource read as another kind of model");
    return static_cast<Model *>(resource_wait(resource));
}

}  // namespace

Image *resource_image(Resource *resource) { return resource_model<Image>(resource, Model_Kind::IMAGE); }
Volume *resource_volume(Resource *resource) { return resource_model<Volume>(resource, Model_Kind::VOLUME); }
FBX_Scene *resource_scene(Resource *resource) { return resource_model<FBX_Scene>(resource, Model_Kind::SCENE); }
Vector_Field *resource_vector_field(Resource *resource) {
    return resource_model<Vector_Field>(resource, Model_Kind::VECTOR_FIELD);
}

Future *resource_future(Resource *resource) { return resource ? resource->future : nullptr; }

std::string_view resource_failure(Resource *resource) { return resource ? resource->failure : std::string_view(); }

std::string_view resource_failure_reason(Resource *resource) {
    return resource ? std::string_view(resource->failure).substr(resource->reason_at) : std::string_view();
}

bool withdraw(Resource *resource) {
    if (!resource) return false;
    Context *ctx = resource->future->pool->ctx;
    kts::lock(&ctx->mutex);
    auto it = std::find(ctx->queue.begin(), ctx->queue.end(), resource);
    const bool queued = it != ctx->queue.end();
    if (queued) {
        // Never taken by a worker: it will not run, and fini need not wait for it.
        ctx->queue.erase(it);
        request_done(ctx, std::holds_alternative<Write>(resource->request));
    }
    kts::unlock(&ctx->mutex);
    return queued;
}

void dispose(Resource *resource) {
    if (!resource) return;
    Context *ctx = resource->future->pool->ctx;
    (void)withdraw(resource);
    // One sweep on the queue frees every resource disposed before it runs.
    kts::lock(&ctx->dispose_mutex);
    ctx->disposed.push_back(resource);
    if (!ctx->sweep_queued) {
        ctx->sweep_queued = true;
        queue_task(ctx, sweep_disposed);
    }
    kts::unlock(&ctx->dispose_mutex);
}

void read_refusal(std::string_view reason) {
    if (read_in_flight && read_in_flight->refusal.empty() && !reason.empty()) {
        try {
            read_in_flight->refusal = std::string(reason);
        } catch (const std::bad_alloc &) {
        }
    }
}

namespace {

// Charges the read in flight on this thread, or outside a read only holds the bytes against
// ctx's budget; false with the budget's words in *why.
bool charge_read(Context *ctx, u64 bytes, std::string *why) {
    if (bytes == 0) return true;
    Read_In_Flight *flight = read_in_flight;
    Memory_Budget *budget = flight ? flight->charge.budget : import_budget(ctx);
    if (!budget_charge(budget, bytes, why)) return false;
    if (!flight) {
        // No read to hold it: the bytes fit, and are not kept.
        budget_release(budget, bytes);
        return true;
    }
    flight->charge.bytes += bytes;
    flight->last_charge = bytes;
    if (budget_allocation_fails(budget)) throw std::bad_alloc();
    return true;
}

}  // namespace

bool read_charge(Context *ctx, u64 bytes, std::string_view what, std::string *words) {
    std::string why;
    if (charge_read(ctx, bytes, &why)) return true;
    std::string reason = core::format("%v %v", what, why);
    if (read_in_flight && read_in_flight->refusal.empty()) read_in_flight->memory_refused = true;
    read_refusal(reason);
    if (words) *words = std::move(reason);
    return false;
}

bool read_charge_scratch(Context *ctx, Read_Scratch *scratch, u64 bytes, std::string_view what, std::string *words) {
    if (!read_charge(ctx, bytes, what, words)) return false;
    if (read_in_flight) scratch->bytes += bytes;
    return true;
}

Read_Reserve::~Read_Reserve() {
    read_release(charged - std::min(charged, used));
    charged = used;
}

bool reserve_take(Read_Reserve *reserve, u64 bytes, std::string_view what, std::string *words) {
    constexpr u64 LARGEST_PIECE = u64(64) << 20, SMALLEST_PIECE = u64(64) << 10;
    if (reserve->used + bytes > reserve->charged) {
        const u64 need = reserve->used + bytes - reserve->charged;
        const u64 piece = std::max(need, std::clamp(reserve->charged, SMALLEST_PIECE, LARGEST_PIECE));
        std::string why;
        if (piece > need && charge_read(reserve->ctx, piece, &why)) {
            reserve->charged += piece;
        } else {
            // The piece ahead did not fit: the bytes themselves may.
            if (!read_charge(reserve->ctx, need, what, words)) return false;
            reserve->charged += need;
        }
    }
    reserve->used += bytes;
    return true;
}

void reserve_give(Read_Reserve *reserve, u64 bytes) { reserve->used -= std::min(bytes, reserve->used); }

void read_release_scratch(Read_Scratch *scratch, u64 bytes) {
    bytes = std::min(bytes, scratch->bytes);
    scratch->bytes -= bytes;
    read_release(bytes);
}

void read_release(u64 bytes) {
    if (read_in_flight) charge_remove(&read_in_flight->charge, bytes);
}

std::string_view read_memory_refusal() {
    return read_in_flight && read_in_flight->memory_refused ? std::string_view(read_in_flight->refusal)
                                                            : std::string_view();
}

void read_out_of_memory() {
    if (!read_in_flight) return;
    if (read_in_flight->refusal.empty()) read_in_flight->memory_refused = true;
    read_refusal(read_in_flight->last_charge
                     ? core::format("its reader needed %v", budget_out_of_memory_text(read_in_flight->last_charge))
                     : std::string("its reader ran out of memory"));
}

void budget_fail_allocation(Memory_Budget *budget, u32 after) {
    kts::lock(&budget->mutex);
    budget->throw_after_charges = after + 1;
    kts::unlock(&budget->mutex);
}

void stop_reads(Context *ctx) { kts::atomic_store(&ctx->reads_stopped, true); }

bool read_stop_requested(Context *ctx) {
    if (!ctx) return false;
    return kts::atomic_load(&ctx->reads_stopped) || (ctx->kio_ctx && kio::stop_requested(ctx->kio_ctx));
}

u64 request_count(Context *ctx) { return kts::atomic_load(&ctx->request_count); }

usize cached_asset_count(Context *ctx) {
    kts::lock(&ctx->asset_mutex);
    usize n = ctx->assets.size();
    kts::unlock(&ctx->asset_mutex);
    return n;
}

}  // namespace kam
