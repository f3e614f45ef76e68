// Streams: opening and closing files of any mount, positional and sequential transfers, and the
// whole-stream and whole-file helpers. The block cache behind CACHED streams is in cache.cpp.
#include "kio/kio_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace kio {

namespace {

// The bits of a stream's flags that reach the mount type's open.
File_Flag file_flags_of(Stream_Flag flags) {
    const File_Flag shared = has_flag(flags, Stream_Flag::SHARE_REPLACE) ? File_Flag::SHARE_REPLACE : File_Flag{};
    return File_Flag(u8(flags) & 0x0F) | shared;
}

void drop_flag(Stream_Flag *flags, Stream_Flag bit) { *flags = *flags & ~bit; }

// Whether closing the stream now removes its file.
bool removes_on_close(const Stream *stream) {
    return has_flag(stream->flags, Stream_Flag::DELETE) ||
           (has_flag(stream->flags, Stream_Flag::DELETE_ON_FAILURE) && !stream->ok);
}

// The mount's size of the open file; a missing slot cannot tell.
bool mount_stat(Stream *stream, u64 *size) {
    *size = 0;
    const Mount_Operations *ops = stream->mount->operations;
    return ops->stat && ops->stat(stream->mount, stream->file, size);
}

// Files end below 2^63 bytes (the native offset is signed); a cached transfer past that would
// overflow the page arithmetic.
constexpr u64 MAX_FILE_END = u64(1) << 63;

// The largest count at `offset` that keeps the transfer below MAX_FILE_END.
u64 clamp_count(u64 size, u64 offset) { return offset >= MAX_FILE_END ? 0 : std::min(size, MAX_FILE_END - offset); }

}  // namespace

void mark_stream_failed(Stream *stream) {
    const int error = take_system_error();
    if (stream->ok || stream->error == 0) stream->error = error;
    stream->ok = false;
}

namespace {

// Opens the path on the mount, or wraps `adopted` (a file the mount opened already, closed here
// on failure) when it is given.
bool open_on(Context *ctx, Mount *mount, std::string_view path, Stream_Flag flags, std::optional<Cache_Policy> policy,
             Stream **stream, File *adopted = nullptr) {
    *stream = nullptr;
    // 1. Forward slashes only.
    std::string copy = path_to_forward_slashes(path);

    // 2. APPEND needs WRITE, and something must be asked for.
    const bool write = has_flag(flags, Stream_Flag::WRITE);
    if ((has_flag(flags, Stream_Flag::APPEND) && !write) || (!has_flag(flags, Stream_Flag::READ) && !write)) {
        if (adopted && mount) {
            const Mount_Guard guard(mount);
            bool failed = false;
            (void)mount->operations->close(mount, adopted, &failed);
        }
        return false;
    }

    // 3. Files of "sys" are cached and readable, except the pseudo-files under /proc and /sys.
    if (!ctx && mount) ctx = mount->ctx;
    if (mount && ctx && mount == ctx->sys_mount && !copy.starts_with("/proc") && !copy.starts_with("/sys"))
        flags |= Stream_Flag::READ | Stream_Flag::CACHED;

    // 4. No policy, no cache; nor for appending, whose bytes go to the file at once, at an end
    // that other writers may move. A cache fills pages from the file before it changes them, so
    // a cached stream reads as well (a write-only one would write back pages it never read).
    if (!policy || has_flag(flags, Stream_Flag::APPEND)) drop_flag(&flags, Stream_Flag::CACHED);
    if (has_flag(flags, Stream_Flag::CACHED)) {
        CORE_ASSERT(policy->page_size != 0 && (policy->page_size & (policy->page_size - 1)) == 0,
                    "a cache's page size is a power of two");
        CORE_ASSERT(policy->page_count >= 1 && policy->page_count <= 0xFFFFFFFFull,
                    "a cache holds at least one page (and fewer than 2^32)");
        flags |= Stream_Flag::READ;
    }

    // 5. Open under the mount's lock (none for a type that keeps its own). The file counts among
    // the mount's open files from before the open: an unmount meanwhile (the end of a run that a
    // stop ended with this thread held in the open's read of an archive entry) leaves the mount
    // as it leaves one with a file open on it.
    if (!mount || (!adopted && !mount->operations->open)) return false;
    clear_system_error();
    File *file = adopted;
    {
        const Mount_Guard guard(mount);
        kts::atomic_add(&mount->statistics.opened_files, u64(1));
        if (!file && !mount->operations->open(mount, copy, file_flags_of(flags), &file)) {
            kts::atomic_add(&mount->statistics.opened_files, u64(-1));
            return false;
        }
        kts::atomic_add(&mount->statistics.total_files, u64(1));
    }

    // 6. The record; APPEND starts at the end.
    auto *s = new (std::nothrow) Stream_Private{};
    if (!s) {
        const Mount_Guard guard(mount);
        bool failed = false;
        if (mount->operations->close && mount->operations->close(mount, file, &failed))
            kts::atomic_add(&mount->statistics.opened_files, u64(-1));
        return false;
    }
    s->file = file;
    s->mount = mount;
    s->flags = flags;
    s->path = std::move(copy);
    s->ok = true;
    // A failure from here on keeps its reason for the caller (closing the file may clear it).
    const auto give_up = [&](Stream_Private *failed) {
        mark_stream_failed(failed);
        const int why = failed->error;
        stream_cleanup(failed, removes_on_close(failed));
        clear_system_error();
        keep_system_error(why);
        return false;
    };
    if (has_flag(flags, Stream_Flag::APPEND) && !mount_stat(s, &s->position)) {
        const int why = take_system_error();
        stream_cleanup(s, false);
        clear_system_error();
        keep_system_error(why);
        return false;
    }

    // 7. The cache starts from the file's size, or from nothing when the file was emptied.
    if (has_flag(flags, Stream_Flag::CACHED)) {
        if (!cache_init(&s->cache, s, *policy)) return give_up(s);
        if (!has_flag(flags, Stream_Flag::CREATE)) {
            u64 size = 0;
            if (!mount_stat(s, &size)) return give_up(s);
            s->cache.end = size;
            s->cache.size = size;
        }
    }
    *stream = s;
    return true;
}

}  // namespace

bool stream_adopt_file(Context *ctx, Mount *mount, std::string_view path, File *file, Stream_Flag flags,
                       std::optional<Cache_Policy> policy, Stream **stream) {
    return open_on(ctx, mount, path, flags, policy, stream, file);
}

bool stream_open_file_on(Context *ctx, Mount *mount, std::string_view path, Stream_Flag flags,
                         std::optional<Cache_Policy> policy, Stream **stream, int *error) {
    if (error) *error = 0;
    if (open_on(ctx, mount, path, flags, policy, stream)) return true;
    // The system's reason stays for the caller that asks for it (and only then is it taken).
    if (error) *error = take_system_error();
    return false;
}

bool stream_open_file(Context *ctx, std::string_view path, Stream_Flag flags, std::optional<Cache_Policy> policy,
                      Stream **stream, int *error) {
    *stream = nullptr;
    if (error) *error = 0;
    Mount *mount = nullptr;
    std::string inner;
    if (!find_mount_for_path(ctx, path, &mount, &inner)) {
        if (error) *error = ENOENT;
        return false;
    }
    return stream_open_file_on(ctx, mount, inner, flags, policy, stream, error);
}

bool stream_temp(Context *ctx, Stream **stream) {
    *stream = nullptr;
    Mount *sys = ctx->sys_mount;
    if (!sys || !sys->operations->temp) return false;
    File *file = nullptr;
    std::string path;
    {
        const Mount_Guard guard(sys);
        if (!sys->operations->temp(sys, &file, &path)) return false;
        kts::atomic_add(&sys->statistics.opened_files, u64(1));
        kts::atomic_add(&sys->statistics.total_files, u64(1));
    }
    auto *s = new (std::nothrow) Stream_Private{};
    if (!s) {
        const Mount_Guard guard(sys);
        bool failed = false;
        if (sys->operations->close(sys, file, &failed)) kts::atomic_add(&sys->statistics.opened_files, u64(-1));
        if (sys->operations->remove) (void)sys->operations->remove(sys, path);
        return false;
    }
    s->file = file;
    s->mount = sys;
    s->flags = Stream_Flag::WRITE | Stream_Flag::CREATE | Stream_Flag::DELETE;
    s->path = path_to_forward_slashes(path);
    s->ok = true;
    *stream = s;
    return true;
}

bool stream_close(Stream *stream, int *error) {
    if (error) *error = 0;
    if (!stream) return true;
    clear_system_error();
    if (has_flag(stream->flags, Stream_Flag::CACHED) && !cache_fini(&stream->cache)) {
        if (error) *error = stream->error;
        (void)stream_cleanup(stream, removes_on_close(stream));
        return false;
    }
    return stream_cleanup(stream, removes_on_close(stream), error);
}

bool stream_cleanup(Stream *stream, bool remove_file, int *error) {
    if (error) *error = 0;
    if (!stream) return true;
    Mount *mount = stream->mount;
    const Mount_Operations *ops = mount->operations;
    bool closed = false;
    bool failed = false;
    int why = 0;
    {
        const Mount_Guard guard(mount);
        clear_system_error();
        closed = ops->close && ops->close(mount, stream->file, &failed);
        if (failed) why = take_system_error();
    }
    if (error) *error = why;
    u64 still_open = 1;
    if (closed) still_open = kts::atomic_add(&mount->statistics.opened_files, u64(-1)) - 1;
    if (remove_file && ops->remove) {
        const Mount_Guard guard(mount);
        (void)ops->remove(mount, stream->path);
    }
    // The mount lock is free again here, so the context lock is not taken inside it.
    if (closed && still_open == 0 && has_flag(mount->flags, Mount_Flag::AUTO_UNMOUNT)) unmount(mount->ctx, mount);
    cache_free(&stream->cache);
    delete stream;
    return !failed;
}

u64 stream_read_at(Stream *stream, void *data, u64 size, u64 offset) {
    u64 count = 0;
    clear_system_error();
    size = clamp_count(size, offset);
    if (has_flag(stream->flags, Stream_Flag::CACHED)) {
        Cache *cache = &stream->cache;
        if (offset < cache->size && size > 0) {
            const u64 want = std::min(size, cache->size - offset);
            const u64 ps = cache->page_size;
            for (u64 page = offset / ps, last = (offset + want - 1) / ps; page <= last; ++page) {
                Cache_Page *entry = cache_get_page(cache, page);
                if (!entry) break;
                const u64 from = std::max(offset, page * ps);
                const u64 to = std::min(offset + want, (page + 1) * ps);
                std::memcpy(static_cast<u8 *>(data) + (from - offset), cache_slot_data(cache, entry) + (from - page * ps),
                            to - from);
                count += to - from;
            }
        }
        if (count > 0) cache->size = std::max(cache->size, offset + count);
    } else if (size > 0 && stream->mount->operations->read_at) {
        count = stream->mount->operations->read_at(stream->mount, stream->file, data, size, offset);
        kts::atomic_add(&stream->mount->statistics.rd_bytes, count);
    }
    if (count == 0) mark_stream_failed(stream);
    return count;
}

u64 stream_write_at(Stream *stream, const void *data, u64 size, u64 offset) {
    u64 count = 0;
    clear_system_error();
    size = clamp_count(size, offset);
    // A stream not opened for writing writes nothing, whatever the mount type would let through
    // (a cache would otherwise keep the bytes and never write them back).
    if (!has_flag(stream->flags, Stream_Flag::WRITE) || size == 0) {
    } else if (has_flag(stream->flags, Stream_Flag::CACHED)) {
        Cache *cache = &stream->cache;
        const u64 ps = cache->page_size;
        for (u64 page = offset / ps, last = (offset + size - 1) / ps; page <= last; ++page) {
            const u64 from = std::max(offset, page * ps);
            const u64 to = std::min(offset + size, (page + 1) * ps);
            // A page that is written whole need not be read first.
            Cache_Page *entry = cache_get_page_for_write(cache, page, to - from == ps);
            if (!entry) break;
            entry->dirty = 1;
            std::memcpy(cache_slot_data(cache, entry) + (from - page * ps),
                        static_cast<const u8 *>(data) + (from - offset), to - from);
            count += to - from;
            // Raised page by page: a later page of this transfer may evict this one, whose
            // write-back goes as far as the size.
            cache->size = std::max(cache->size, to);
        }
    } else if (stream->mount->operations->write_at) {
        count = stream->mount->operations->write_at(stream->mount, stream->file, data, size, offset);
        kts::atomic_add(&stream->mount->statistics.wr_bytes, count);
    }
    if (count == 0) mark_stream_failed(stream);
    return count;
}

bool stream_read(Stream *stream, void *data, u64 size) {
    if (!stream->ok) return false;
    for (u64 done = 0; done < size;) {
        u64 n = stream_read_at(stream, static_cast<u8 *>(data) + done, size - done, stream->position + done);
        if (n == 0) return false;
        done += n;
    }
    stream->position += size;
    return true;
}

bool stream_write(Stream *stream, const void *data, u64 size) {
    if (!stream->ok) return false;
    for (u64 done = 0; done < size;) {
        u64 n = stream_write_at(stream, static_cast<const u8 *>(data) + done, size - done, stream->position + done);
        if (n == 0) return false;
        done += n;
    }
    stream->position += size;
    return true;
}

namespace {

// Up to `size` bytes at the position into *value (little-endian); see stream_read_u8.
template <typename T>
bool stream_read_le(Stream *stream, T *value) {
    *value = 0;
    if (!stream->ok) return false;
    u8 bytes[sizeof(T)] = {};
    u64 done = 0;
    while (done < sizeof(T)) {
        u64 n = stream_read_at(stream, bytes + done, sizeof(T) - done, stream->position + done);
        if (n == 0) break;
        done += n;
    }
    for (usize i = 0; i < sizeof(T); i++) *value = T(*value | (T(bytes[i]) << (8 * i)));
    if (done < sizeof(T)) return false;
    stream->position += sizeof(T);
    return true;
}

}  // namespace

bool stream_read_u8(Stream *stream, u8 *value) { return stream_read_le(stream, value); }
bool stream_read_u16(Stream *stream, core::u16 *value) { return stream_read_le(stream, value); }

void stream_skip(Stream *stream, i64 delta) {
    if (!stream->ok) return;
    u64 size = 0;
    if (!stream_size(stream, &size)) return;
    i64 target = i64(stream->position) + delta;
    if (target < 0 || u64(target) > size) return;
    stream->position = u64(target);
}

bool stream_size(Stream *stream, u64 *size) {
    if (has_flag(stream->flags, Stream_Flag::CACHED)) {
        *size = stream->cache.size;
        return true;
    }
    clear_system_error();
    if (!mount_stat(stream, size)) {
        mark_stream_failed(stream);
        return false;
    }
    return true;
}

bool stream_flush(Stream *stream) {
    if (!stream->ok) return false;
    clear_system_error();
    // Bytes that did not reach the file are a failed write.
    if (has_flag(stream->flags, Stream_Flag::CACHED) && !cache_flush(&stream->cache)) {
        mark_stream_failed(stream);
        return false;
    }
    const Mount_Operations *ops = stream->mount->operations;
    if (ops->flush && !ops->flush(stream->mount, stream->file)) {
        mark_stream_failed(stream);
        return false;
    }
    return true;
}

void stream_reset(Stream *stream) {
    if (stream->mount->operations->reset) stream->mount->operations->reset(stream->mount, stream->file);
    stream->ok = true;
    stream->error = 0;
}

bool stream_truncate(Stream *stream, u64 size) {
    const Mount_Operations *ops = stream->mount->operations;
    if (!ops->truncate) return false;
    if (!has_flag(stream->flags, Stream_Flag::CACHED)) return ops->truncate(stream->mount, stream->file, size);
    // Cached: the pages go back to the file first, so none holds bytes beyond the new end; of a
    // shorter file, only what lies before its new end (a full drive takes no bytes that go).
    stream->cache.size = std::min(stream->cache.size, size);
    bool ok = cache_flush(&stream->cache);
    if (!ops->truncate(stream->mount, stream->file, size)) return false;
    stream->cache.size = size;
    stream->cache.end = size;
    return ok;
}

bool stream_read_all(Stream *stream, std::vector<u8> *bytes) {
    bytes->clear();
    u64 size = 0;
    if (stream->ok && stream_size(stream, &size)) {
        try {
            bytes->resize(size);
        } catch (const std::exception &) {
            return false;
        }
        stream->position = 0;
        if (!stream_read(stream, bytes->data(), size)) {
            bytes->clear();
            bytes->shrink_to_fit();
            return false;
        }
        return true;
    }
    // Size unknown (a pipe, a device, a failed stream): read from 0 until nothing comes. Each
    // read continues where the last one ended, so short reads lose nothing.
    constexpr u64 CHUNK = 4096;
    u64 done = 0;
    try {
        for (;;) {
            bytes->resize(done + CHUNK);
            u64 n = stream_read_at(stream, bytes->data() + done, CHUNK, done);
            if (n == 0) break;
            done += n;
        }
    } catch (const std::exception &) {
        // Out of memory: what was read so far is the result.
    }
    bytes->resize(done);
    return true;
}

bool stream_write_all(Stream *stream, std::span<const u8> bytes) {
    if (!stream->ok) return false;
    u64 size = 0;
    if (!stream_size(stream, &size)) return false;
    stream->position = 0;
    return stream_write(stream, bytes.data(), bytes.size());
}

bool read_entire_file(Context *ctx, std::string_view path, std::vector<u8> *bytes, int *error) {
    bytes->clear();
    Stream *stream = nullptr;
    if (!stream_open_file(ctx, path, Stream_Flag::READ, Cache_Policy{}, &stream, error)) return false;
    bool ok = stream_read_all(stream, bytes);
    if (error) *error = ok ? 0 : stream_error(stream);
    stream_close(stream);
    if (!ok) bytes->clear();
    return ok;
}

bool write_entire_file(Context *ctx, std::string_view path, std::span<const u8> bytes, int *error) {
    if (error) *error = 0;
    Stream *stream = nullptr;
    if (!stream_open_file(ctx, path, Stream_Flag::WRITE | Stream_Flag::CREATE, Cache_Policy{}, &stream, error))
        return false;
    bool ok = stream_write_all(stream, bytes);
    if (!ok) {
        if (error) *error = stream_error(stream);
        stream_close(stream);
        return false;
    }
    // The close writes the cache back and, on an archive's mount, appends the entry.
    return stream_close(stream, error);
}

bool write_entire_file_replacing(Context *ctx, std::string_view path, std::span<const u8> bytes, int *error) {
    return write_pieces_replacing(ctx, path, std::span<const std::span<const u8>>(&bytes, 1), error);
}

bool write_pieces_replacing(Context *ctx, std::string_view path, std::span<const std::span<const u8>> pieces,
                            int *error) {
    Replacement r;
    bool ok = begin_replacement(ctx, path, Cache_Policy{}, &r);
    bool written = ok && stream_write_all(r.stream, pieces.empty() ? std::span<const u8>() : pieces[0]);
    for (usize i = 1; written && i < pieces.size(); i++)
        written = pieces[i].empty() || stream_write(r.stream, pieces[i].data(), pieces[i].size());
    if (ok && !written) {
        r.error = stream_error(r.stream);
        abandon_replacement(&r);
        ok = false;
    }
    ok = ok && commit_replacement(&r);
    if (error) *error = ok ? 0 : r.error;
    return ok;
}

bool stream_ok(const Stream *stream) { return stream->ok; }
int stream_error(const Stream *stream) { return stream->error; }
u64 stream_position(const Stream *stream) { return stream->position; }
void stream_set_position(Stream *stream, u64 position) { stream->position = position; }
Stream_Flag stream_flags(const Stream *stream) { return stream->flags; }
std::string_view stream_path(const Stream *stream) { return stream->path; }
Mount *stream_mount(const Stream *stream) { return stream->mount; }
File *stream_file(const Stream *stream) { return stream->file; }

bool rename_across_mounts(Context *ctx, const std::string &old_full, const std::string &new_full) {
    Stream *from = nullptr;
    Stream *to = nullptr;
    if (!stream_open_file(ctx, old_full, Stream_Flag::READ, Cache_Policy{}, &from)) return false;
    if (!stream_open_file(ctx, new_full, Stream_Flag::WRITE | Stream_Flag::CREATE | Stream_Flag::DELETE_ON_FAILURE,
                          Cache_Policy{}, &to)) {
        stream_close(from);
        return false;
    }
    u64 size = 0;
    bool ok = stream_size(from, &size);

    // Whole chunks of 256 KiB, then one chunk per set bit of the rest, largest first.
    constexpr u64 CHUNK = 262144;
    std::vector<u8> buffer;
    try {
        buffer.resize(std::min(size, CHUNK));
    } catch (const std::exception &) {
        ok = false;
    }
    auto copy_chunk = [&](u64 offset, u64 length) {
        for (u64 done = 0; done < length;) {
            u64 n = stream_read_at(from, buffer.data() + done, length - done, offset + done);
            if (n == 0) return false;
            done += n;
        }
        for (u64 done = 0; done < length;) {
            u64 n = stream_write_at(to, buffer.data() + done, length - done, offset + done);
            if (n == 0) return false;
            done += n;
        }
        return true;
    };
    u64 offset = 0;
    for (; ok && size - offset >= CHUNK; offset += CHUNK) ok = copy_chunk(offset, CHUNK);
    for (u64 bit = CHUNK / 2; ok && bit > 0; bit >>= 1) {
        if (((size - offset) & bit) == 0) continue;
        ok = copy_chunk(offset, bit);
        offset += bit;
    }

    // The copy must be on its mount before the source goes: a failed write-back fails the
    // rename and, like a failed write, removes the destination at its close. After a failed
    // read the partial destination stays.
    if (ok && has_flag(to->flags, Stream_Flag::CACHED) && !cache_flush(&to->cache)) {
        to->ok = false;
        ok = false;
    }
    stream_close(to);
    stream_close(from);
    if (!ok) return false;
    return remove(ctx, old_full);
}

}  // namespace kio
