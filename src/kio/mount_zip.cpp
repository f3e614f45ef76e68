// The zip mount "zip": a zip archive reached through a stream of another mount, presented as a
// directory tree, and the editing of such an archive.
//
// Editing: an entry opened for writing is appended, stored, when it is closed: its local header
// and data go where the central directory started, and the central directory and the end record
// are written again after it. Removing an entry writes the rewritten archive completely into a
// file beside it on the same mount and then moves that over the archive (a native archive's
// working copy, which holds only the mount's own entries, is not rewritten: the name leaves the
// index, and the end leaves it out); renaming appends the
// content under the new name and removes the old one. A folder made on a writable archive is a
// record of its own ("name/", no data), and a folder that a removal would leave without any
// record gets one, so folders stay until they are removed themselves.
//
// Reading and the format's records are in zip_format.cpp, the sharing of an archive with other
// mounts and programs (working copies, the end's commit) in zip_share.cpp.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <utility>

#include "core/format.h"
#include "core/log.h"
#include "kio/zip_internal.h"

namespace kio {

namespace {

// The failure of the latest zip `init` on this thread, for mount_zip_file and mount_zip_memory.
thread_local Zip_Status t_init_status;

Zip_Archive *archive_of(Mount *mount) { return static_cast<Zip_Archive *>(mount_instance(mount)); }

Zip_File *zip_file_of(File *file) { return reinterpret_cast<Zip_File *>(file); }

// A cleaned path that can name a node of the archive (not rooted, not above the root).
bool names_inside(std::string_view clean) { return !clean.empty() && clean[0] != '/' && !path_escapes(clean); }

// The cleaned folder of a cleaned path; "." for a top-level name.
std::string parent_of(std::string_view clean) {
    usize slash = clean.rfind('/');
    return slash == std::string_view::npos ? std::string(".") : path_clean(clean.substr(0, slash + 1));
}


// A stream of its own on the native file of the archive stream `from`, made without a call that
// may block (a new descriptor of the same open file): it reads the same bytes whatever is renamed
// over the archive's name meanwhile. Null off the native mount, or where no descriptor is left.
Stream *reading_copy(Context *ctx, Stream *from) {
    Mount *mount = stream_mount(from);
    if (!ctx || mount != ctx->sys_mount) return nullptr;
    File *copy = nullptr;
    if (!sys_duplicate_for_reading(from->file, &copy)) return nullptr;
    Stream *own = nullptr;
    if (!stream_adopt_file(ctx, mount, stream_path(from), copy, Stream_Flag::READ, std::nullopt, &own)) return nullptr;
    return own;
}

// Forgets the index and closes the archive stream. With `commit`, a writable file mount's
// changes go into the archive first, and its working copy is removed after.
void close_index_unlocked(Zip_Archive *archive, bool commit) {
    if (commit) (void)zip_commit_unlocked(archive);
    zip_forget_index_unlocked(archive);
    stream_close(std::exchange(archive->original, nullptr));
    if (Stream *stream = archive->stream) {
        archive->stream = nullptr;
        // A working copy's cache need not reach a file that goes next.
        if (archive->pending_path.empty())
            stream_close(stream);
        else
            stream_cleanup(stream, false);
    }
    if (commit) {
        zip_discard_working_copy_unlocked(archive);
        archive->archive_path.clear();
        archive->native_archive.clear();
    }
}

// The removal of a mount whose working copy holds only its own entries (Zip_Archive::original):
// the name leaves the index and the tree, and the end leaves its records out of the archive.
Zip_Error forget_unlocked(Zip_Archive *archive, const std::string &clean, bool is_dir) {
    const std::string key = is_dir ? clean + "/" : clean;
    try {
        if (!is_dir) {
            auto it = archive->files.find(clean);
            if (it != archive->files.end()) {
                archive->names[usize(it->second.name_index)].clear();
                archive->files.erase(it);
            }
        }
        archive->removed.insert(key);
        archive->changed.erase(key);
    } catch (const std::exception &) {
        return Zip_Error::Out_Of_Memory;
    }
    return path_tree_remove(&archive->tree, clean) ? Zip_Error::None : Zip_Error::Out_Of_Memory;
}

// Rewrites the archive without the records of `clean` (by the edit that holds the turn, with no
// lock held) and reads its index again; the index, the tree and the stream are put in place under
// the lock.
Zip_Error rewrite_archive_without(Zip_Archive *archive, const std::string &clean, bool is_dir) {
    if (!archive->native_archive.empty()) {
        if (Zip_Error error = zip_make_working_copy(archive); error != Zip_Error::None) return error;
        if (archive->original) {
            kts::Scoped_Lock guard(&archive->lock);
            return forget_unlocked(archive, clean, is_dir);
        }
    }
    // The central records, and which of them stay.
    Stream *stream = archive->stream;
    Zip_Directory read;
    if (Zip_Error error = zip_read_directory(stream, &read); error != Zip_Error::None) return error;
    std::vector<Zip_Central_Record> &records = read.records;
    const usize removed =
        std::erase_if(records, [&](const Zip_Central_Record &r) { return r.is_dir == is_dir && r.name == clean; });
    // A folder without a record of its own (one the names of removed files had made) has
    // nothing to rewrite.
    if (removed == 0 && is_dir) {
        kts::Scoped_Lock guard(&archive->lock);
        return path_tree_remove(&archive->tree, clean) ? Zip_Error::None : Zip_Error::Out_Of_Memory;
    }
    if (Zip_Error error = zip_make_working_copy(archive); error != Zip_Error::None) return error;
    stream = archive->stream;

    // The rewritten archive is made beside the working file, on its mount, so that moving it
    // into place replaces the old file in one step. Beside a native archive it is, as the working
    // copy is, a held temporary file of a replacing write of the archive: one that a killed run
    // leaves behind is cleared by the next write of the archive.
    Mount *mount = stream_mount(stream);
    const std::string working(stream_path(stream));
    std::string staging;
    Replacement staged;  // of a native archive
    const Stream_Flag reopen_flags =
        (stream_flags(stream) & ~(Stream_Flag::CREATE | Stream_Flag::APPEND)) | Stream_Flag::READ;
    auto remove_staging = [&] {
        const Mount_Guard guard(mount);
        if (mount_operations(mount)->remove) (void)mount_operations(mount)->remove(mount, staging);
        abandon_replacement(&staged);
    };
    Stream *out = nullptr;
    if (!archive->native_archive.empty()) {
        if (!zip_open_own_temp(archive->ctx, archive->archive_path, &staged)) return Zip_Error::Open_Failed;
        staging = staged.temp;
        out = std::exchange(staged.stream, nullptr);
    } else {
        staging = working + ".tmp";
        if (!stream_open_file_on(archive->ctx, mount, staging,
                                 Stream_Flag::WRITE | Stream_Flag::CREATE | Stream_Flag::CACHED, Cache_Policy{}, &out))
            return Zip_Error::Open_Failed;
    }

    std::vector<Zip_Kept_Record> kept;
    kept.reserve(records.size());
    for (Zip_Central_Record &record : records) kept.push_back({stream, &record});
    Zip_Error error = zip_write_archive(out, kept, read.end, stream);
    // All of it must be on the disk before it takes the old file's place.
    if (error == Zip_Error::None && !stream_flush(out)) error = Zip_Error::Write_Failed;
    stream_close(out);
    if (error != Zip_Error::None) {
        remove_staging();
        return error;
    }

    // The working file is closed (a file that is open cannot be replaced) and the rewritten one
    // moved over it. Should the move fail, the working file is opened again as it was. Readers
    // of the working file's entries wait for the turn from here on.
    // Readers go on reading the working file's entries, whose bytes are all on it, through a
    // descriptor of their own of the file as it was.
    Stream *replaced = reading_copy(archive->ctx, stream);
    {
        kts::Scoped_Lock guard(&archive->lock);
        archive->replacing_stream = true;
        archive->replaced = replaced;
    }
    const auto let_go_of_replaced = [&](Stream *now) {
        {
            kts::Scoped_Lock guard(&archive->lock);
            archive->stream = now;
            archive->replaced = nullptr;
        }
        stream_close(replaced);
    };
    (void)stream_flush(stream);
    stream_close(stream);
    bool moved_into_place = false;
    {
        const Mount_Guard guard(mount);
        const Mount_Operations *ops = mount_operations(mount);
        moved_into_place = ops->rename && ops->rename(mount, staging, working);
    }
    Stream *reopened = nullptr;
    if (!stream_open_file_on(archive->ctx, mount, working, reopen_flags, Cache_Policy{}, &reopened)) {
        let_go_of_replaced(nullptr);
        if (moved_into_place) {
            sys_release_owner(&archive->working.owner);
            archive->working.owner = std::exchange(staged.owner, -1);
        } else {
            remove_staging();
        }
        return Zip_Error::Open_Failed;
    }
    if (moved_into_place) {
        // The working copy's name holds the staged file now, and its hold goes with it.
        sys_release_owner(&archive->working.owner);
        archive->working.owner = std::exchange(staged.owner, -1);
    } else {
        remove_staging();
    }

    // The index is read again from the file now under the working copy's name, and takes the
    // old one's place under the lock.
    Zip_Archive fresh;
    fresh.ctx = archive->ctx;
    fresh.stream = reopened;
    fresh.tree = path_tree_init();
    Zip_Status status;
    try {
        status = fresh.tree.root ? zip_read_index_unlocked(&fresh) : zip_fail(Zip_Error::Out_Of_Memory);
    } catch (const std::exception &) {
        status = zip_fail(Zip_Error::Out_Of_Memory);
    }
    // The new index and the file its offsets are into take their places in one step: a reader
    // that looked up an entry of the new index while the old file was still its source would
    // read the old file at the new file's offsets.
    {
        kts::Scoped_Lock guard(&archive->lock);
        std::swap(archive->files, fresh.files);
        std::swap(archive->names, fresh.names);
        std::swap(archive->tree, fresh.tree);
        archive->stream = reopened;
        archive->replaced = nullptr;
    }
    stream_close(replaced);
    zip_forget_index_unlocked(&fresh);
    if (!moved_into_place) return Zip_Error::Write_Failed;
    archive->damaged = false;
    try {
        const std::string key = is_dir ? clean + "/" : clean;
        archive->removed.insert(key);
        archive->changed.erase(key);
    } catch (const std::exception &) {
        return Zip_Error::Out_Of_Memory;
    }
    return status.error;
}

// Rewrites the archive without the records of the file `clean` (or, with `is_dir`, of the
// folder "clean/") and reads its index again; the folder holding it stays. By the edit that
// holds the turn.
Zip_Error rewrite_without(Zip_Archive *archive, const std::string &clean, bool is_dir) {
    if (Zip_Error error = rewrite_archive_without(archive, clean, is_dir); error != Zip_Error::None) return error;

    // A folder that only the removed name made (a file's, or a folder's made below it at once)
    // stays, as on a disk: it gets a record of its own, which keeps its parents too. (Where the
    // removal only left the index, the folder is still in the tree: once empty it gets a record
    // all the same, since the archive may have none of it.)
    const std::string folder = parent_of(clean);
    if (zip_is_root(folder)) return Zip_Error::None;
    {
        kts::Scoped_Lock guard(&archive->lock);
        if (Path_Tree_Node *node = path_tree_find(&archive->tree, folder); node && (!archive->original || node->child))
            return Zip_Error::None;
    }
    if (Zip_Error error = zip_append_entry(archive, folder, nullptr, core::wall_clock_ns()); error != Zip_Error::None) {
        core::log_warning("Could not keep the emptied folder '%v' in the archive (%v); it stays until unmounted",
                          folder, zip_error_message(error));
        kts::Scoped_Lock guard(&archive->lock);
        if (!path_tree_add(&archive->tree, folder, true)) return Zip_Error::Out_Of_Memory;
    }
    return Zip_Error::None;
}

// --- slots ---

bool zip_init(Context *ctx, const Mount_Request &request, void **instance) {
    *instance = nullptr;
    t_init_status = {};
    auto *archive = new (std::nothrow) Zip_Archive{};
    if (!archive) {
        if (request.source == Mount_Source::POINTER) stream_close(static_cast<Stream *>(request.pointer));
        t_init_status = zip_fail(Zip_Error::Out_Of_Memory);
        return false;
    }
    Zip_Status status;
    switch (request.source) {
        case Mount_Source::PATH:
            status = zip_open_file(archive, ctx, request.path, request.flags);
            break;
        case Mount_Source::POINTER:
            status = zip_open_stream(archive, ctx, static_cast<Stream *>(request.pointer), request.flags);
            break;
        case Mount_Source::NONE:
            // No archive: an empty tree that can hold folders, and no entries ever.
            archive->ctx = ctx;
            archive->tree = path_tree_init();
            if (!archive->tree.root) status = zip_fail(Zip_Error::Out_Of_Memory);
            break;
    }
    if (!status.ok()) {
        path_tree_fini(&archive->tree);
        delete archive;
        t_init_status = status;
        return false;
    }
    *instance = archive;
    return true;
}

void zip_fini(Context *, void *instance) {
    auto *archive = static_cast<Zip_Archive *>(instance);
    // The mount has left the context and nothing is open on it, no entry and no edit: no other
    // thread reaches the instance, and the end's commit runs with no lock held.
    zip_close_unlocked(archive);
    delete archive;
}

bool zip_open(Mount *mount, std::string_view path, File_Flag flags, File **file) {
    Zip_Archive *archive = archive_of(mount);
    const std::string clean = zip_normalize_path(path);
    Zip_File *record = zip_open_entry(archive, clean, flags);
    *file = reinterpret_cast<File *>(record);
    return record != nullptr;
}

// An edit of the archive by a slot: it holds the archive's edit turn and counts among the
// mount's open files while it lasts, so that an unmount meanwhile (the end of a run that a stop
// ended with this thread held in the edit's call of the file system) leaves the mount as it
// leaves one with a file open on it. No lock is held across the edit's calls.
template <class Edit>
bool edit_archive(Mount *mount, Edit edit) {
    Zip_Archive *archive = archive_of(mount);
    Mount_Statistics *statistics = mount_statistics(mount);
    kts::atomic_add(&statistics->opened_files, u64(1));
    zip_take_edit_turn(archive);
    const bool done = edit(archive);
    zip_give_edit_turn(archive);
    kts::atomic_add(&statistics->opened_files, u64(-1));
    return done;
}

// An entry written is appended as its file closes, which still counts among the mount's open
// files meanwhile.
bool zip_close(Mount *mount, File *file, bool *failed) {
    Zip_File *record = zip_file_of(file);
    int why = 0;
    if (has_flag(record->flags, File_Flag::WRITE)) {
        Zip_Archive *archive = archive_of(mount);
        zip_take_edit_turn(archive);
        const Zip_Error error = zip_write_entry(archive, record);
        // The reason of a write that stopped short is the archive stream's first failure.
        if (error == Zip_Error::Write_Failed) why = archive->append_error;
        else if (error == Zip_Error::Archive_Too_Large) why = EFBIG;
        else if (error == Zip_Error::Out_Of_Memory) why = ENOMEM;
        zip_give_edit_turn(archive);
        // The archive keeps what it held of the name before.
        if (error != Zip_Error::None) {
            core::log_warning("Could not write the entry '%v' into the archive (%v); it keeps what it held",
                              record->name, zip_error_message(error));
            *failed = true;
        }
    }
    stream_close(record->temp);
    delete record;
    // Kept after the working file's close, which clears the thread's reason.
    if (*failed) keep_system_error(why);
    return true;
}

u64 zip_read_at(Mount *, File *file, void *data, u64 size, u64 offset) {
    Stream *temp = zip_file_of(file)->temp;
    // Reading at or past the end gives 0, which is no failure of the content: the entry is
    // still appended whole when it is closed.
    const bool was_ok = temp->ok;
    u64 n = stream_read_at(temp, data, size, offset);
    if (n == 0) temp->ok = was_ok;
    return n;
}

u64 zip_write_at(Mount *, File *file, const void *data, u64 size, u64 offset) {
    Zip_File *record = zip_file_of(file);
    record->mtime = core::wall_clock_ns();
    return stream_write_at(record->temp, data, size, offset);
}

bool zip_stat(Mount *, File *file, u64 *size) { return stream_size(zip_file_of(file)->temp, size); }

bool zip_truncate(Mount *, File *file, u64 size) {
    Zip_File *record = zip_file_of(file);
    record->mtime = core::wall_clock_ns();
    if (stream_truncate(record->temp, size)) return true;
    record->temp->ok = false;
    return false;
}

bool zip_flush(Mount *, File *file) { return stream_flush(zip_file_of(file)->temp); }

bool zip_ready(Mount *, File *) { return true; }

void zip_reset(Mount *, File *) {}

bool zip_remove(Mount *mount, std::string_view path) {
    return edit_archive(mount, [&](Zip_Archive *archive) { return zip_remove_entry(archive, path) == Zip_Error::None; });
}

bool zip_rename(Mount *mount, std::string_view old_path, std::string_view new_path) {
    return edit_archive(mount, [&](Zip_Archive *archive) {
        return zip_rename_entry(archive, old_path, new_path) == Zip_Error::None;
    });
}

bool zip_list(Mount *mount, std::string_view path, std::vector<Ent> *entries) {
    Zip_Archive *archive = archive_of(mount);
    kts::Scoped_Lock guard(&archive->lock);
    return zip_list_unlocked(archive, path, entries);
}

bool zip_mkdir(Mount *mount, std::string_view path) {
    const std::string clean = zip_normalize_path(path);
    return edit_archive(mount, [&](Zip_Archive *archive) {
        {
            kts::Scoped_Lock guard(&archive->lock);
            if (zip_is_root(clean)) {
                if (archive->tree.root) return false;
                archive->tree = path_tree_init();
                return archive->tree.root != nullptr;
            }
            if (!names_inside(clean) || path_tree_find(&archive->tree, clean)) return false;
            if (!zip_fits_tree_unlocked(archive, clean, true)) return false;
            // A writable archive keeps the folder as a record; the folders of one that never
            // changes live in the tree alone.
            if (!archive->writable || !archive->stream) return path_tree_add(&archive->tree, clean, true) != nullptr;
        }
        return zip_make_folder(archive, clean) == Zip_Error::None;
    });
}

bool zip_rmdir(Mount *mount, std::string_view path) {
    return edit_archive(mount, [&](Zip_Archive *archive) { return zip_remove_folder(archive, path) == Zip_Error::None; });
}

bool zip_query(Mount *mount, std::string_view path, Ent_Kind *kind) {
    *kind = Ent_Kind::FILE;
    Zip_Archive *archive = archive_of(mount);
    const std::string clean = zip_normalize_path(path);
    kts::Scoped_Lock guard(&archive->lock);
    Path_Tree_Node *node = path_tree_find(&archive->tree, clean);
    if (!node) return false;
    *kind = node->is_dir ? Ent_Kind::DIRECTORY : Ent_Kind::FILE;
    return true;
}

bool zip_abspath(Mount *mount, std::string_view path, std::string *out) {
    out->clear();
    Zip_Archive *archive = archive_of(mount);
    const std::string clean = zip_normalize_path(path);
    kts::Scoped_Lock guard(&archive->lock);
    Path_Tree_Node *node = path_tree_find(&archive->tree, clean);
    if (!node) return false;
    *out = node->path;
    return true;
}

}  // namespace

// --- mounting ---

Zip_Status zip_open_file(Zip_Archive *archive, Context *ctx, std::string_view archive_path, File_Flag flags) {
    const File_Flag open_flags = flags & (File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE);
    const Stream_Flag working_flags = Stream_Flag(u8(open_flags)) | Stream_Flag::CACHED;
    Stream *stream = nullptr;

    // Read only: the working file is the archive itself.
    if (!has_flag(flags, File_Flag::WRITE)) {
        if (!stream_open_file(ctx, archive_path, working_flags, Cache_Policy{}, &stream))
            return zip_fail(Zip_Error::Open_Failed);
        return zip_open_stream(archive, ctx, stream, flags);
    }

    // Writable: the archive as it is now is read in place, and copied into a working copy of this
    // mount's own, which no other mount or program shares, at the mount's first change. With
    // CREATE a new empty archive is started where there is none that reads (a missing one, or a
    // damaged one, which is set aside); an archive that reads is kept.
    archive->ctx = ctx;
    archive->archive_path.assign(archive_path);
    if (zip_names_native_file(ctx, archive_path)) {
        archive->native_archive = native_write_target(ctx, archive_path);
        // The working copies that killed runs left beside it go now, changes or not.
        if (!archive->native_archive.empty()) sys_remove_orphan_temps(archive->native_archive);
    }
    const auto give_up = [&](Zip_Status why) {
        if (archive->stream) close_index_unlocked(archive, false);
        if (stream) stream_cleanup(stream, false);
        zip_discard_working_copy_unlocked(archive);
        archive->archive_path.clear();
        archive->native_archive.clear();
        archive->kept_out = false;
        archive->started_new = false;
        archive->copy_pending = false;
        archive->base = {};
        return why;
    };
    const bool create = has_flag(flags, File_Flag::CREATE);
    Stream *source = nullptr;
    int error = 0;
    Ent_Kind kind = Ent_Kind::FILE;
    // The native archive's identity before it is opened and after its index is read: the same
    // twice, it is the file whose bytes the mount reads.
    File_Identity before{}, after{};
    const bool identified = !archive->native_archive.empty() && sys_file_identity(archive->native_archive, &before);
    // Read in place, the archive may still be replaced by the end of another mount of this process.
    if (stream_open_file(ctx, archive_path, Stream_Flag::READ | Stream_Flag::CACHED | Stream_Flag::SHARE_REPLACE,
                         Cache_Policy{}, &source, &error)) {
        u64 size = 0;
        const bool sized = stream_size(source, &size);
        const Zip_Status status = zip_open_stream(archive, ctx, source, flags & ~File_Flag::CREATE);
        if (status.ok()) {
            if (!sized) return give_up(zip_fail(Zip_Error::Read_Failed));
            if (identified && sys_file_identity(archive->native_archive, &after) && after == before &&
                after.size == size)
                archive->base = before;
            // A native archive is copied at the first change. A file of another mount (memory) is
            // open through one stream at a time: the copy is made now, and the file let go.
            archive->copy_pending = true;
            if (archive->native_archive.empty()) {
                if (const Zip_Error copied = zip_make_working_copy(archive); copied != Zip_Error::None)
                    return give_up(zip_fail(copied));
            }
            return status;
        }
        if (!zip_error_is_damage(status.error)) return give_up(status);
        // The archive's bytes are no archive: it is set aside, not thrown away, and this mount
        // starts from none.
        zip_set_aside_if_damaged_unlocked(archive);
        if (!create) return give_up(status);
    } else if (query(ctx, archive_path, &kind)) {
        // There, but not to be read: nothing this run does may replace it.
        if (!create) return give_up(zip_fail(Zip_Error::Open_Failed));
        archive->kept_out = true;
        core::log_warning("Could not read '%s' (%s); this run works without it and writes nothing to it",
                          archive_path, error_text(error));
    } else if (!create) {
        return give_up(zip_fail(Zip_Error::Open_Failed));
    }
    // A new empty archive, in the working copy from the start.
    if (!zip_open_working_copy(archive, archive_path, &stream))
        return give_up(zip_fail(Zip_Error::Copy_Failed));
    archive->started_new = !archive->kept_out;
    Stream *working = std::exchange(stream, nullptr);
    const Zip_Status status = zip_open_stream(archive, ctx, working, flags | File_Flag::CREATE);
    return status.ok() ? status : give_up(status);
}

Zip_Status zip_open_stream(Zip_Archive *archive, Context *ctx, Stream *stream, File_Flag flags) {
    archive->ctx = ctx;
    archive->stream = stream;
    archive->writable = has_flag(flags, File_Flag::WRITE);
    archive->tree = path_tree_init();
    Zip_Status status;
    if (!archive->tree.root) {
        status = zip_fail(Zip_Error::Out_Of_Memory);
    } else if (has_flag(flags, File_Flag::CREATE)) {
        // A new archive: the end record alone, and nothing after it.
        u8 bytes[ZIP_END_RECORD_SIZE];
        zip_encode_end_record(Zip_End_Record{}, bytes);
        const u64 at = stream->position;
        u64 size = 0;
        if (!zip_write_fully(stream, at, bytes, sizeof bytes) || !stream_size(stream, &size) ||
            (size > at + sizeof bytes && !stream_truncate(stream, at + sizeof bytes)))
            status = zip_fail(Zip_Error::Write_Failed, i64(at));
        else
            stream->position = at + sizeof bytes;
    } else {
        try {
            status = zip_read_index_unlocked(archive);
        } catch (const std::exception &) {
            status = zip_fail(Zip_Error::Out_Of_Memory);
        }
    }
    if (!status.ok()) close_index_unlocked(archive, false);
    return status;
}

void zip_close_unlocked(Zip_Archive *archive) { close_index_unlocked(archive, true); }

// --- entries ---

namespace {

// The bytes of `entry`, inflated or copied from `from` into `temp` from offset 0.
Zip_Error read_entry(Context *ctx, std::string_view name, const Zip_Entry &entry, Stream *from, Stream *temp) {
    u64 size = 0;
    if (!stream_size(from, &size)) return Zip_Error::Read_Failed;
    if (!zip_in_bounds(u64(entry.data_offset), u64(entry.compressed_size), size)) return Zip_Error::Data_Out_Of_Bounds;
    if (entry.deflated) {
        if (u64(entry.uncompressed_size) > ZIP_MAX_INFLATED_SIZE) return Zip_Error::Entry_Too_Large;
        // Inflating that much takes seconds and as much disk.
        if (u64(entry.uncompressed_size) > ZIP_LARGE_ENTRY_BYTES) {
            core::log_warning("The zip entry '%v' needs %v to read; reading", name,
                              core::byte_size_text(u64(entry.uncompressed_size)));
        }
        return zip_inflate_entry(ctx, from, u64(entry.data_offset), u64(entry.compressed_size),
                                 u64(entry.uncompressed_size), temp);
    }
    stream_set_position(from, u64(entry.data_offset));
    stream_set_position(temp, 0);
    return stream_copy(temp, from, u64(entry.uncompressed_size)) ? Zip_Error::None : Zip_Error::Read_Failed;
}

// The stream an entry's bytes are read from, or null when it has none.
Stream *source_of_unlocked(Zip_Archive *archive, const Zip_Entry &entry) {
    return entry.original ? archive->original : archive->stream;
}

// Whether the block cache of the archive stream holds bytes the file does not have yet (a
// working copy's appended entries, written back at its flush).
bool holds_unwritten_bytes(const Stream *stream) {
    return std::any_of(stream->cache.pages.begin(), stream->cache.pages.begin() + i64(stream->cache.used),
                       [](const Cache_Page &page) { return page.dirty != 0; });
}

// A stream of its own on the native file of the archive stream `from`, for reading an entry with
// no lock held: the same open file, so the same bytes, whatever is renamed over the archive's
// name meanwhile (an entry's bytes are never written over in place: appends go past the
// entries, a removal writes a new file). Null where the bytes are not all on the file (a native
// file only, no unwritten pages) or no descriptor is left: the entry is then read under the lock.
// While an edit holds the turn the working copy's cache is the edit's: the entries the index
// names are all on the file (an edit publishes an entry only once its pages are written back),
// and while the edit puts another file in its place they are read from the file as it was
// (Zip_Archive::replaced).
Stream *own_reader_unlocked(Zip_Archive *archive, Stream *from) {
    if (archive->editing && from == archive->stream) {
        // (A stream the edit is replacing may be closed already: nothing of it is looked at.)
        if (archive->replacing_stream) return archive->replaced ? reading_copy(archive->ctx, archive->replaced) : nullptr;
        return reading_copy(archive->ctx, from);
    }
    // (The archive as the mount read it is only read: its cache, which the holder of the turn may
    // be filling, holds nothing unwritten.)
    if (from == archive->stream && holds_unwritten_bytes(from)) return nullptr;
    return reading_copy(archive->ctx, from);
}

// Waits, with no lock held, until the edit turn has been given back since `given` was read
// (under the lock). Its holder may be held by its drive for as long as that does not answer:
// the wait is a leave point (stop_deadline.h) on the count of turns given alone, as a wait for
// another thread's request is (kam).
void wait_for_turn_given(Zip_Archive *archive, u32 given) {
    const core::Leave_Point waiting(core::Leave_Kind::Other_Thread);
    std::atomic_ref<u32> word(archive->turns_given);
    for (u32 now = word.load(); now == given; now = word.load()) word.wait(now);
}

}  // namespace

Zip_Error zip_read_unlocked(Zip_Archive *archive, std::string_view name, Stream *temp, i64 *mtime) {
    if (!archive->stream) return Zip_Error::No_Entry;
    auto it = archive->files.find(std::string(name));
    if (it == archive->files.end()) return Zip_Error::No_Entry;
    const Zip_Entry entry = it->second;
    Stream *from = source_of_unlocked(archive, entry);
    if (!from) return Zip_Error::No_Entry;
    if (const Zip_Error error = read_entry(archive->ctx, name, entry, from, temp); error != Zip_Error::None)
        return error;
    *mtime = entry.mtime;
    return Zip_Error::None;
}

namespace {

// The checks of an open of the cleaned `path` with `flags` against the tree and the index.
Zip_Error check_open_unlocked(Zip_Archive *archive, std::string_view path, File_Flag flags) {
    // 1. The parent folder must be a folder of the tree; the root is not an entry.
    if (zip_is_root(path) || !names_inside(path)) return Zip_Error::No_Entry;
    Path_Tree_Node *folder = path_tree_find(&archive->tree, parent_of(path));
    if (!folder || !folder->is_dir) return Zip_Error::No_Entry;
    const bool load = has_flag(flags, File_Flag::READ) && !has_flag(flags, File_Flag::CREATE);
    const bool writes = has_flag(flags, File_Flag::WRITE) || has_flag(flags, File_Flag::CREATE);
    if (writes) {
        // Only a writable archive takes new entries, and a folder is never replaced by a file.
        if (!archive->writable || !archive->stream) return Zip_Error::Read_Only;
        Path_Tree_Node *node = path_tree_find(&archive->tree, path);
        if (node && node->is_dir) return Zip_Error::Name_Conflict;
    }
    if (load && !archive->files.contains(std::string(path))) return Zip_Error::No_Entry;
    return Zip_Error::None;
}

// The record of an open entry whose content is in `temp` (closed here on failure).
Zip_File *make_record(std::string_view path, File_Flag flags, Stream *temp, i64 mtime, Zip_Error *error) {
    auto *file = new (std::nothrow) Zip_File{};
    if (file) {
        try {
            file->name.assign(path);
        } catch (const std::exception &) {
            delete file;
            file = nullptr;
        }
    }
    if (!file) {
        stream_close(temp);
        *error = Zip_Error::Out_Of_Memory;
        return nullptr;
    }
    file->flags = flags;
    file->temp = temp;
    file->mtime = mtime;
    file->atime = mtime;
    return file;
}

void say_unreadable(std::string_view path, Zip_Error why) {
    core::log_error("The zip entry '%v' cannot be read: %v", path, zip_error_message(why));
}

}  // namespace

Zip_File *zip_open_unlocked(Zip_Archive *archive, std::string_view path, File_Flag flags, Zip_Error *error) {
    Zip_Error ignored = Zip_Error::None;
    if (!error) error = &ignored;
    *error = check_open_unlocked(archive, path, flags);
    if (*error != Zip_Error::None) return nullptr;
    const bool load = has_flag(flags, File_Flag::READ) && !has_flag(flags, File_Flag::CREATE);

    // 2. The temporary file, 3. loaded, 4. or left empty.
    Stream *temp = nullptr;
    if (!stream_temp(archive->ctx, &temp)) {
        *error = Zip_Error::Write_Failed;  // no temporary file
        return nullptr;
    }
    i64 mtime = core::wall_clock_ns();
    if (load) {
        if (const Zip_Error read = zip_read_unlocked(archive, path, temp, &mtime); read != Zip_Error::None) {
            stream_close(temp);
            say_unreadable(path, read);
            *error = read;
            return nullptr;
        }
    }
    // 5. The record.
    return make_record(path, flags, temp, mtime, error);
}

namespace {

// Reads the entry `path` (cleaned) into `temp` from offset 0 with no lock held: where its bytes
// are all on a native file, through a descriptor of the read's own; otherwise through the archive
// stream's cache, by the holder of the edit turn, which the read takes (its wait holds no lock).
// The entry is looked up by `look_up` under the lock (false: *error says why); `edit` says that
// the calling thread holds the edit turn itself, and so reads through the caches with no lock
// held and no wait.
template <class Look_Up>
Zip_Error read_entry_into(Zip_Archive *archive, std::string_view path, Stream *temp, i64 *mtime, bool edit,
                          Look_Up look_up) {
    Zip_Entry entry;
    Stream *own = nullptr;
    Stream *from = nullptr;
    bool took_turn = false;
    for (;;) {
        u32 given = 0;
        {
            kts::Scoped_Lock guard(&archive->lock);
            Zip_Error error = Zip_Error::None;
            if (!look_up(&error)) return error;
            auto it = archive->files.find(std::string(path));
            if (it == archive->files.end() || !archive->stream) return Zip_Error::No_Entry;
            entry = it->second;
            from = source_of_unlocked(archive, entry);
            if (!from) return Zip_Error::No_Entry;
            if (edit) {
                if (from != archive->stream) own = own_reader_unlocked(archive, from);
                break;
            }
            own = own_reader_unlocked(archive, from);
            if (own) break;
            // Bytes a cache holds: read through that cache by the turn's holder.
            if (!archive->editing) {
                archive->editing = true;
                took_turn = true;
                break;
            }
            given = archive->turns_given;
        }
        // Another holds the turn: its end is waited for, and the entry looked up again.
        wait_for_turn_given(archive, given);
    }
    const Zip_Error read = read_entry(archive->ctx, path, entry, own ? own : from, temp);
    stream_close(own);
    if (took_turn) zip_give_edit_turn(archive);
    if (read == Zip_Error::None) *mtime = entry.mtime;
    return read;
}

}  // namespace

Zip_File *zip_open_entry(Zip_Archive *archive, std::string_view path, File_Flag flags, Zip_Error *error) {
    Zip_Error ignored = Zip_Error::None;
    if (!error) error = &ignored;
    const bool load = has_flag(flags, File_Flag::READ) && !has_flag(flags, File_Flag::CREATE);
    // What the open needs is looked up under the lock; the temporary file is made, and the
    // entry's bytes read through a stream of the open's own, with no lock held, so that a drive
    // slow to answer holds this thread alone (core/leave_point.h).
    Context *ctx = nullptr;
    {
        kts::Scoped_Lock guard(&archive->lock);
        *error = check_open_unlocked(archive, path, flags);
        if (*error != Zip_Error::None) return nullptr;
        ctx = archive->ctx;
    }
    Stream *temp = nullptr;
    if (!stream_temp(ctx, &temp)) {
        *error = Zip_Error::Write_Failed;  // no temporary file
        return nullptr;
    }
    i64 mtime = core::wall_clock_ns();
    if (load) {
        const Zip_Error read = read_entry_into(archive, path, temp, &mtime, false, [&](Zip_Error *why) {
            *why = check_open_unlocked(archive, path, flags);
            return *why == Zip_Error::None;
        });
        if (read != Zip_Error::None) {
            stream_close(temp);
            say_unreadable(path, read);
            *error = read;
            return nullptr;
        }
    }
    return make_record(path, flags, temp, mtime, error);
}

void zip_take_edit_turn(Zip_Archive *archive) {
    for (;;) {
        u32 given = 0;
        {
            kts::Scoped_Lock guard(&archive->lock);
            if (!archive->editing) {
                archive->editing = true;
                return;
            }
            given = archive->turns_given;
        }
        wait_for_turn_given(archive, given);
    }
}

void zip_give_edit_turn(Zip_Archive *archive) {
    {
        kts::Scoped_Lock guard(&archive->lock);
        archive->editing = false;
        archive->replacing_stream = false;
        std::atomic_ref<u32>(archive->turns_given).fetch_add(1);
    }
    std::atomic_ref<u32>(archive->turns_given).notify_all();
}

Zip_Error zip_write_entry(Zip_Archive *archive, Zip_File *file) {
    return zip_append_entry(archive, file->name, file->temp, file->mtime);
}

Zip_Error zip_make_folder(Zip_Archive *archive, std::string_view path) {
    return zip_append_entry(archive, zip_normalize_path(path), nullptr, core::wall_clock_ns());
}

namespace {

// The pages of a cached stream that are not on its file yet go there; false when one did not.
bool write_back_pages(Stream *stream) {
    return !has_flag(stream_flags(stream), Stream_Flag::CACHED) || cache_flush(&stream->cache);
}

// The new entry's records written over the archive stream's central directory (the stream is
// the edit's own, written with no lock held): *entry gets where its bytes are.
Zip_Error write_appended_entry(Zip_Archive *archive, Stream *stream, const std::string &name, Stream *temp,
                               i64 mtime, Zip_Entry *entry) {
    const bool is_dir = temp == nullptr;
    // The content: its length and CRC-32. A temporary file that a write failed on holds less
    // than was written, and is not appended.
    u64 length = 0;
    u32 crc = 0;
    if (!is_dir) {
        if (!temp->ok || !stream_size(temp, &length)) return Zip_Error::Write_Failed;
        if (length > ZIP_U32_MAX) return Zip_Error::Archive_Too_Large;
        if (!stream_crc32(temp, &crc)) return Zip_Error::Read_Failed;
    }
    // 2. The end record, 3. the central directory's records, and everything from where the
    // directory starts to the end, kept to put back should the append fail part way.
    Zip_Directory read;
    if (Zip_Error error = zip_read_directory(stream, &read); error != Zip_Error::None) return error;
    const u64 size = read.size, directory_end = read.end_of_records;
    const Zip_End_Record &end = read.end;
    std::vector<Zip_Central_Record> &records = read.records;
    // The new entry overwrites the central directory, so nothing else may lie there: every
    // local entry ends before the directory, which ends before the end record.
    const u64 directory = end.directory_offset;
    if (directory_end > end.offset) return Zip_Error::Directory_Overlap;
    for (const Zip_Central_Record &record : records) {
        u8 bytes[ZIP_LOCAL_HEADER_SIZE];
        const u64 at = record.header.local_header_offset;
        if (!zip_in_bounds(at, ZIP_LOCAL_HEADER_SIZE, directory)) return Zip_Error::Directory_Overlap;
        if (!zip_read_fully(stream, at, bytes, sizeof bytes)) return Zip_Error::Read_Failed;
        const Zip_Local_Header local = zip_decode_local_header(bytes);
        const u64 length =
            ZIP_LOCAL_HEADER_SIZE + local.name_length + local.extra_length + u64(record.header.compressed_size);
        if (!zip_in_bounds(at, length, directory)) return Zip_Error::Directory_Overlap;
    }
    std::vector<u8> tail;
    try {
        tail.resize(size - directory);
    } catch (const std::exception &) {
        return Zip_Error::Out_Of_Memory;
    }
    if (!zip_read_fully(stream, directory, tail.data(), tail.size())) return Zip_Error::Read_Failed;
    const u64 directory_length = directory_end - directory;
    const u8 *comment = tail.data() + (end.offset + ZIP_END_RECORD_SIZE - directory);

    // 5. The new entry goes where the central directory starts (the end of the local entries).
    const u64 local = directory;
    const u64 data = local + ZIP_LOCAL_HEADER_SIZE + name.size();
    const u64 new_directory = data + length;
    const u64 new_directory_length = directory_length + ZIP_CENTRAL_HEADER_SIZE + name.size();
    const u64 new_size = new_directory + new_directory_length + ZIP_END_RECORD_SIZE + end.comment_length;
    if (new_directory > ZIP_U32_MAX || new_directory_length > ZIP_U32_MAX || u64(end.total_entries) + 1 > ZIP_U16_MAX)
        return Zip_Error::Archive_Too_Large;

    // 7. Its fields.
    const u32 dos = time_to_dos_date_time(mtime);
    Zip_Local_Header header;
    // A name beyond ASCII is marked UTF-8 (readers take an unmarked name for code page 437);
    // the bytes stay as they are. Info-ZIP's unzip also turns the name of any entry made on an
    // MS-DOS host (version made by 0) from that code page, flag or not, so such an entry says
    // it was made on NTFS, whose attributes 0 still mean a plain file.
    const bool beyond_ascii = std::any_of(name.begin(), name.end(), [](char c) { return u8(c) >= 0x80; });
    const bool utf8_name = beyond_ascii && core::utf8_is_valid(name);
    if (utf8_name) header.flags = ZIP_FLAG_UTF8;
    header.time = u16(dos >> 16);
    header.date = u16(dos);
    header.crc32 = crc;
    header.compressed_size = u32(length);
    header.uncompressed_size = u32(length);
    header.name_length = u16(name.size());
    Zip_Central_Header central;
    central.flags = header.flags;
    if (utf8_name) central.version_made_by = ZIP_MADE_BY_NTFS;
    central.time = header.time;
    central.date = header.date;
    central.crc32 = crc;
    central.compressed_size = u32(length);
    central.uncompressed_size = u32(length);
    central.name_length = u16(name.size());
    central.local_header_offset = u32(local);
    // The MS-DOS folder attribute, as zip tools set it on folder records.
    if (is_dir) central.external_attributes = 0x10;
    Zip_End_Record new_end = end;
    new_end.disk_entries = u16(end.disk_entries + 1);
    new_end.total_entries = u16(end.total_entries + 1);
    new_end.directory_size = u32(new_directory_length);
    new_end.directory_offset = u32(new_directory);

    // 8. The local header and name, 9. the content, 10. the old central records, 11. the new
    // one, 12. the end record and the comment.
    u8 local_bytes[ZIP_LOCAL_HEADER_SIZE];
    u8 central_bytes[ZIP_CENTRAL_HEADER_SIZE];
    u8 end_bytes[ZIP_END_RECORD_SIZE];
    zip_encode_local_header(header, local_bytes);
    zip_encode_central_header(central, central_bytes);
    zip_encode_end_record(new_end, end_bytes);
    u64 at = new_directory + directory_length;
    if (temp) stream_set_position(temp, 0);
    stream_set_position(stream, data);
    bool ok = zip_write_fully(stream, local, local_bytes, sizeof local_bytes) &&
              zip_write_fully(stream, local + ZIP_LOCAL_HEADER_SIZE, name.data(), name.size()) &&
              (is_dir || stream_copy(stream, temp, length)) &&
              zip_write_fully(stream, new_directory, tail.data(), directory_length) &&
              zip_write_fully(stream, at, central_bytes, sizeof central_bytes) &&
              zip_write_fully(stream, at + ZIP_CENTRAL_HEADER_SIZE, name.data(), name.size());
    at += ZIP_CENTRAL_HEADER_SIZE + name.size();
    ok = ok && zip_write_fully(stream, at, end_bytes, sizeof end_bytes) &&
         zip_write_fully(stream, at + ZIP_END_RECORD_SIZE, comment, end.comment_length);
    // Bytes beyond the new end (a gap the old archive had before its end record) would hide it.
    u64 written_size = 0;
    ok = ok && stream_size(stream, &written_size) && (written_size <= new_size || stream_truncate(stream, new_size));
    // 13. The pages the append wrote go to the file now (no sync: the end's commit syncs the
    // archive), so that every entry the index names is on it and readers may read it through a
    // descriptor of their own while the next edit works. Pages that could not be written back
    // are dropped: the append has failed, and the entry is not published.
    ok = ok && write_back_pages(stream);
    if (!ok) {
        // The failing write was the last call to reach a mount: its reason is the thread's.
        archive->append_error = take_system_error();
        if (archive->append_error == 0) archive->append_error = stream_error(stream);
        // Put the old directory and end record back, on the file too, so the archive reads as
        // before.
        u64 now_size = 0;
        const bool restored = zip_write_fully(stream, directory, tail.data(), tail.size()) &&
                              stream_size(stream, &now_size) && (now_size <= size || stream_truncate(stream, size)) &&
                              write_back_pages(stream);
        if (!restored) archive->damaged = true;
        return Zip_Error::Write_Failed;
    }

    *entry = {};
    entry->data_offset = i64(data);
    entry->compressed_size = i64(length);
    entry->uncompressed_size = i64(length);
    entry->deflated = false;
    entry->mtime = mtime;
    return Zip_Error::None;
}

}  // namespace

Zip_Error zip_append_entry(Zip_Archive *archive, std::string_view clean, Stream *temp, i64 mtime) {
    {
        kts::Scoped_Lock guard(&archive->lock);
        if (!archive->writable || !archive->stream) return Zip_Error::Read_Only;
    }
    const bool is_dir = temp == nullptr;
    std::string name(clean);
    if (is_dir) name += '/';
    // 1. A name the reader would refuse is not written.
    if (name.size() > ZIP_MAX_NAME_LENGTH) return Zip_Error::Name_Too_Long;
    // The first change makes the working copy.
    if (Zip_Error error = zip_make_working_copy(archive); error != Zip_Error::None) return error;
    Stream *stream = archive->stream;
    Zip_Entry entry;
    if (Zip_Error error = write_appended_entry(archive, stream, name, temp, mtime, &entry); error != Zip_Error::None)
        return error;

    // 14. The folder, or the entry replacing an earlier one of the same name, published.
    try {
        archive->changed.insert(name);
        archive->removed.erase(name);
    } catch (const std::exception &) {
        return Zip_Error::Out_Of_Memory;
    }
    kts::Scoped_Lock guard(&archive->lock);
    if (is_dir) return path_tree_add(&archive->tree, clean, true) ? Zip_Error::None : Zip_Error::Out_Of_Memory;
    if (!zip_register_entry_unlocked(archive, name, entry)) return Zip_Error::Out_Of_Memory;
    return Zip_Error::None;
}

Zip_Error zip_remove_entry(Zip_Archive *archive, std::string_view path) {
    const std::string clean = zip_normalize_path(path);
    {
        kts::Scoped_Lock guard(&archive->lock);
        if (!archive->writable || !archive->stream) return Zip_Error::Read_Only;
        if (!archive->files.contains(clean)) return Zip_Error::No_Entry;
    }
    return rewrite_without(archive, clean, false);
}

Zip_Error zip_remove_folder(Zip_Archive *archive, std::string_view path) {
    const std::string clean = zip_normalize_path(path);
    {
        kts::Scoped_Lock guard(&archive->lock);
        Path_Tree_Node *node = path_tree_find(&archive->tree, clean);
        if (!node || !node->is_dir) return Zip_Error::No_Entry;
        if (node->child) return Zip_Error::Folder_Not_Empty;
        if (zip_is_root(clean)) {
            path_tree_fini(&archive->tree);
            return Zip_Error::None;
        }
        // Folders of an archive that never changes live in the tree alone.
        if (!archive->writable || !archive->stream)
            return path_tree_remove(&archive->tree, clean) ? Zip_Error::None : Zip_Error::Out_Of_Memory;
    }
    return rewrite_without(archive, clean, true);
}

Zip_Error zip_rename_entry(Zip_Archive *archive, std::string_view old_path, std::string_view new_path) {
    const std::string from = zip_normalize_path(old_path);
    const std::string to = zip_normalize_path(new_path);
    // The content under the new name (the new name's folder is checked as an open's), appended
    // as a new entry; then the old name goes. Should that fail, the entry has both names.
    const auto look_up = [&](Zip_Error *error) {
        *error = Zip_Error::None;
        if (!archive->writable || !archive->stream) *error = Zip_Error::Read_Only;
        else if (!path_tree_find(&archive->tree, from)) *error = Zip_Error::No_Entry;
        else if (path_tree_find(&archive->tree, to)) *error = Zip_Error::Entry_Exists;
        else if (!archive->files.contains(from)) *error = Zip_Error::No_Entry;  // a folder
        else *error = check_open_unlocked(archive, to, File_Flag::WRITE | File_Flag::CREATE);
        return *error == Zip_Error::None;
    };
    Context *ctx = nullptr;
    {
        kts::Scoped_Lock guard(&archive->lock);
        Zip_Error error = Zip_Error::None;
        if (!look_up(&error)) return error;
        ctx = archive->ctx;
    }
    Stream *temp = nullptr;
    if (!stream_temp(ctx, &temp)) return Zip_Error::Write_Failed;  // no temporary file
    // The entry under its new name has the time of the rename, as a file written then has.
    const i64 renamed = core::wall_clock_ns();
    i64 mtime = 0;
    Zip_Error error = read_entry_into(archive, from, temp, &mtime, true, look_up);
    if (error == Zip_Error::None) error = zip_append_entry(archive, to, temp, renamed);
    stream_close(temp);
    if (error != Zip_Error::None) return error;
    return zip_remove_entry(archive, from);
}

bool zip_list_unlocked(Zip_Archive *archive, std::string_view path, std::vector<Ent> *entries) {
    const std::string clean = zip_normalize_path(path);
    Path_Tree_Node *node = path_tree_find(&archive->tree, clean);
    if (!node) return false;
    for (Path_Tree_Node *child = node->is_dir ? node->child : nullptr; child; child = child->sibling) {
        Ent ent;
        ent.name.assign(path_split(child->path).name);
        ent.kind = child->is_dir ? Ent_Kind::DIRECTORY : Ent_Kind::FILE;
        if (!child->is_dir) {
            auto it = archive->files.find(child->path);
            if (it != archive->files.end()) ent.mtime = ent.atime = it->second.mtime;
        }
        entries->push_back(std::move(ent));
    }
    return true;
}

void zip_set_entry_merge(Mount *mount, std::string_view name, Zip_Entry_Merge merge) {
    Zip_Archive *archive = archive_of(mount);
    kts::Scoped_Lock guard(&archive->lock);
    archive->merge_rules.push_back({zip_normalize_path(name), merge});
}

// --- mounting procedures ---

const Mount_Operations mount_zip_operations = {
    .name = "zip",
    .init = zip_init,
    .fini = zip_fini,
    .open = zip_open,
    .temp = nullptr,
    .close = zip_close,
    .read_at = zip_read_at,
    .write_at = zip_write_at,
    .stat = zip_stat,
    .truncate = zip_truncate,
    .flush = zip_flush,
    .ready = zip_ready,
    .reset = zip_reset,
    .remove = zip_remove,
    .rename = zip_rename,
    .list = zip_list,
    .mkdir = zip_mkdir,
    .rmdir = zip_rmdir,
    .query = zip_query,
    .abspath = zip_abspath,
    // Every slot takes the archive's lock for what it looks up or changes; an entry is read with
    // no lock held (zip_open_entry).
    .own_locks = true,
};

bool mount_zip_file(Context *ctx, std::string_view archive_path, std::string_view name, File_Flag flags, Mount **mount,
                    Zip_Status *status) {
    if (mount) *mount = nullptr;
    Zip_Status result;
    Mount_Request request;
    request.flags = flags | File_Flag::READ;
    request.source = Mount_Source::PATH;
    request.path = archive_path;
    // The archive is read (its index) outside the context lock (kio::mount): a share slow to
    // answer holds this thread alone.
    if (mount_name_taken(ctx, name)) {
        result = zip_fail(Zip_Error::Name_Taken);
    } else if (!kio::mount(ctx, name, Mount_Flag::READ | Mount_Flag::WRITE, &mount_zip_operations, request, mount)) {
        result = !t_init_status.ok() ? t_init_status : zip_fail(mount_name_taken(ctx, name) ? Zip_Error::Name_Taken
                                                                                      : Zip_Error::Open_Failed);
    }
    if (status) *status = result;
    return result.ok();
}

bool mount_zip_memory(Context *ctx, std::string_view name, std::span<const u8> bytes, Mount **mount,
                      Zip_Status *status) {
    if (mount) *mount = nullptr;
    Zip_Status result;
    std::string linked;
    Stream *stream = nullptr;
    if (!ctx->mem_mount) {
        result = zip_fail(Zip_Error::No_Memory_Mount);
    } else if (!link_memory_file(ctx, bytes, false, &linked)) {
        result = zip_fail(Zip_Error::Out_Of_Memory);
    } else if (!stream_open_file(ctx, linked, Stream_Flag::READ | Stream_Flag::DELETE | Stream_Flag::CACHED,
                                 Cache_Policy{}, &stream)) {
        (void)remove(ctx, linked);
        result = zip_fail(Zip_Error::Open_Failed);
    } else {
        Mount_Request request;
        request.flags = File_Flag::READ;
        request.source = Mount_Source::POINTER;
        request.pointer = stream;
        if (mount_name_taken(ctx, name)) {
            stream_close(stream);
            result = zip_fail(Zip_Error::Name_Taken);
        } else if (!kio::mount(ctx, name, Mount_Flag::READ, &mount_zip_operations, request, mount)) {
            // The mount's init owned the stream and closed it, which removed the linked file (or
            // its fini did, when the name was taken meanwhile).
            result = !t_init_status.ok() ? t_init_status
                                         : zip_fail(mount_name_taken(ctx, name) ? Zip_Error::Name_Taken : Zip_Error::Open_Failed);
        }
    }
    if (status) *status = result;
    return result.ok();
}

}  // namespace kio
