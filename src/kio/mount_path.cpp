// The folder mount "path": one folder of "sys" presented as a mount of its own ("exe", "cwd",
// "home"). The instance is the root folder, a native path. Every operation goes to the
// context's "sys" mount with the full path root + "/" + inner path; an inner path that climbs
// above the root with ".." is refused. A file is a stream of "sys" with a block cache (an
// appending one has none).
#include "kio/kio_internal.h"

namespace kio {

namespace {

struct Path_Fs {
    std::string root;
};

Mount *sys_of(Mount *mount) { return mount_context(mount)->sys_mount; }

Stream *stream_of(File *file) { return reinterpret_cast<Stream *>(file); }

// The native path of an inner path: "%s/%s" of the root and the path, one trailing "/" dropped.
bool full_path(Mount *mount, std::string_view path, std::string *out) {
    out->clear();
    if (path_escapes(path) || !sys_of(mount)) return false;
    const auto *fs = static_cast<const Path_Fs *>(mount_instance(mount));
    *out = fs->root;
    *out += '/';
    *out += path;
    if (out->size() > 1 && out->back() == '/') out->pop_back();
    return true;
}

bool path_init(Context *ctx, const Mount_Request &request, void **instance) {
    *instance = nullptr;
    if (request.source != Mount_Source::PATH) return false;
    Mount *mount = nullptr;
    std::string root;
    if (!find_mount_for_path(ctx, request.path, &mount, &root)) return false;
    // An empty root would make every inner path a path from the file system's root.
    if (root.empty()) return false;
    (void)mkdir_all(ctx, root);
    *instance = new Path_Fs{std::move(root)};
    return true;
}

void path_fini(Context *, void *instance) { delete static_cast<Path_Fs *>(instance); }

bool path_open(Mount *mount, std::string_view path, File_Flag flags, File **file) {
    *file = nullptr;
    std::string full;
    if (!full_path(mount, path, &full)) return false;
    Stream *stream = nullptr;
    const Stream_Flag shared =
        has_flag(flags, File_Flag::SHARE_REPLACE) ? Stream_Flag::SHARE_REPLACE : Stream_Flag{};
    if (!stream_open_file_on(mount_context(mount), sys_of(mount), full, Stream_Flag(u8(flags) & 0x0F) | shared,
                             Cache_Policy{}, &stream))
        return false;
    *file = reinterpret_cast<File *>(stream);
    return true;
}

bool path_close(Mount *, File *file, bool *failed) {
    int error = 0;
    if (!stream_close(stream_of(file), &error)) {
        *failed = true;
        keep_system_error(error);
    }
    return true;
}

u64 path_read_at(Mount *, File *file, void *data, u64 size, u64 offset) {
    return stream_read_at(stream_of(file), data, size, offset);
}

u64 path_write_at(Mount *, File *file, const void *data, u64 size, u64 offset) {
    return stream_write_at(stream_of(file), data, size, offset);
}

bool path_stat(Mount *, File *file, u64 *size) {
    *size = 0;
    Stream *stream = stream_of(file);
    return stream->ok && stream_size(stream, size);
}

bool path_truncate(Mount *, File *file, u64 size) {
    Stream *stream = stream_of(file);
    if (!stream->ok) return false;
    if (!stream_truncate(stream, size)) {
        stream->ok = false;
        return false;
    }
    return true;
}

bool path_flush(Mount *, File *file) { return stream_flush(stream_of(file)); }
bool path_ready(Mount *, File *) { return true; }
void path_reset(Mount *, File *file) { stream_reset(stream_of(file)); }

// Runs a path slot of "sys" (which keeps its own locks).
template <class Call>
bool on_sys(Mount *mount, Call call) {
    Mount *sys = sys_of(mount);
    const Mount_Guard guard(sys);
    return call(sys, mount_operations(sys));
}

bool path_remove(Mount *mount, std::string_view path) {
    std::string full;
    if (!full_path(mount, path, &full)) return false;
    return on_sys(mount, [&](Mount *sys, const Mount_Operations *ops) { return ops->remove(sys, full); });
}

bool path_rename(Mount *mount, std::string_view old_path, std::string_view new_path) {
    std::string from;
    std::string to;
    if (!full_path(mount, old_path, &from) || !full_path(mount, new_path, &to)) return false;
    return on_sys(mount, [&](Mount *sys, const Mount_Operations *ops) { return ops->rename(sys, from, to); });
}

bool path_list(Mount *mount, std::string_view path, std::vector<Ent> *entries) {
    std::string full;
    if (!full_path(mount, path, &full)) return false;
    return on_sys(mount, [&](Mount *sys, const Mount_Operations *ops) { return ops->list(sys, full, entries); });
}

bool path_mkdir(Mount *mount, std::string_view path) {
    std::string full;
    if (!full_path(mount, path, &full)) return false;
    return on_sys(mount, [&](Mount *sys, const Mount_Operations *ops) { return ops->mkdir(sys, full); });
}

bool path_rmdir(Mount *mount, std::string_view path) {
    std::string full;
    if (!full_path(mount, path, &full)) return false;
    return on_sys(mount, [&](Mount *sys, const Mount_Operations *ops) { return ops->rmdir(sys, full); });
}

bool path_query(Mount *mount, std::string_view path, Ent_Kind *kind) {
    *kind = Ent_Kind::FILE;
    std::string full;
    if (!full_path(mount, path, &full)) return false;
    return query_on(sys_of(mount), full, kind);
}

bool path_abspath(Mount *mount, std::string_view path, std::string *out) {
    std::string full;
    if (!full_path(mount, path, &full)) return false;
    return abspath_on(sys_of(mount), full, out);
}

}  // namespace

const Mount_Operations mount_path_operations = {
    .name = "path",
    .init = path_init,
    .fini = path_fini,
    .open = path_open,
    .temp = nullptr,
    .close = path_close,
    .read_at = path_read_at,
    .write_at = path_write_at,
    .stat = path_stat,
    .truncate = path_truncate,
    .flush = path_flush,
    .ready = path_ready,
    .reset = path_reset,
    .remove = path_remove,
    .rename = path_rename,
    .list = path_list,
    .mkdir = path_mkdir,
    .rmdir = path_rmdir,
    .query = path_query,
    .abspath = path_abspath,
    // The root is set once at the mount; every call goes to "sys", which keeps its own locks.
    .own_locks = true,
};

}  // namespace kio
