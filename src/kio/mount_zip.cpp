// The zip mount "zip": a zip archive reached through a stream of another mount, presented as a
// directory tree, and the editing of such an archive.
//
// Reading: the end record is searched from the end of the archive, every central directory
// record is checked against its local header, and each entry's name is cleaned into the index
// (a map of file entries and a path tree of files and directories). Opening an entry inflates
// or copies its whole content into a temporary file; reads and writes of the open entry go to
// that file only.
//
// Editing: an entry opened for writing is appended, stored, when it is closed: its local header
// and data go where the central directory started, and the central directory and the end record
// are written again after it. Removing an entry writes the rewritten archive completely into a
// file beside it on the same mount and then moves that over the archive; renaming appends the
// content under the new name and removes the old one. A folder made on a writable archive is a
// record of its own ("name/", no data), and a folder that a removal would leave without any
// record gets one, so folders stay until they are removed themselves.
//
// Sharing: a writable mount made from a file works on a working copy of its own, so several
// mounts, in this program or in others (jobs that share a home folder), may have one archive
// open at once. When the mount ends, its changes are merged into the archive as it is then,
// under a lock beside the archive: the archive is read again and written anew by a replacing
// write, with one record of each name (this mount's own entries over the others, the names it
// removed left out, an entry its owner asked to be merged, such as an index of the others,
// merged with the other's). Where the archive is, under the lock, still the file the working copy
// was made of, the working copy itself, its directory written with one record of each name, is
// renamed over it instead. An archive whose bytes are no archive is set aside under a name that says
// so; one that cannot be read, or whose lock another program holds too long, is not written,
// and the log says so.
//
// The dialect: sizes and offsets are 32-bit (an archive with a ZIP64 end record is refused, as
// is one whose central records do not fill the directory the end record gives, the sign of a
// wrapped 16-bit count), methods 0 and 8 only, flags never looked at when reading, bit 11 (UTF-8)
// and the NTFS host set on written names beyond ASCII, MS-DOS dates and times taken as UTC, CRC-32 written and
// never checked.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <utility>

#include "core/format.h"
#include "core/log.h"
#include "kio/zip_internal.h"

namespace kio {

namespace {

constexpr u64 U32_MAX = 0xFFFFFFFFull;
constexpr u64 U16_MAX = 0xFFFFull;
constexpr i64 NS_PER_SECOND = 1000000000;
// The backwards search for the end record reads the archive in blocks of this size.
constexpr u64 END_SEARCH_BLOCK = 65536;

// The failure of the latest zip `init` on this thread, for mount_zip_file and mount_zip_memory.
thread_local Zip_Status t_init_status;

// Each error's words, and whether it says that the archive's bytes are no valid archive (rather
// than that they could not be read, or that an edit was refused).
struct Zip_Error_Row {
    Zip_Error error;
    std::string_view message;
    bool damage;
};
constexpr Zip_Error_Row ZIP_ERRORS[] = {
    {Zip_Error::None, "no error", false},
    {Zip_Error::Name_Taken, "the mount name is in use", false},
    {Zip_Error::No_Memory_Mount, "the context has no memory mount", false},
    {Zip_Error::Open_Failed, "the archive could not be opened", false},
    {Zip_Error::Copy_Failed, "the working copy of the archive could not be made", false},
    {Zip_Error::Truncated, "a record runs past the end of the archive", true},
    {Zip_Error::Read_Failed, "a read stopped short", false},
    {Zip_Error::Write_Failed, "a write stopped short", false},
    {Zip_Error::Out_Of_Memory, "out of memory", false},
    {Zip_Error::No_End_Record, "no end of central directory record", true},
    {Zip_Error::Multi_Disk, "the archive spans several disks", true},
    {Zip_Error::Bad_Directory_Offset, "the central directory starts beyond the end of the archive", true},
    {Zip_Error::Directory_Overlap, "an entry or the end record overlaps the central directory", true},
    {Zip_Error::Bad_Central_Header, "bad central directory header", true},
    {Zip_Error::Unsupported_Method, "unsupported compression method", true},
    {Zip_Error::Name_Too_Long, "entry name longer than 4096 bytes", true},
    {Zip_Error::Unsafe_Name, "entry name lies outside the archive", true},
    {Zip_Error::Name_Conflict, "a file entry and a folder share a name", true},
    {Zip_Error::Bad_Local_Header, "bad local file header", true},
    {Zip_Error::Local_Header_Mismatch, "local file header differs from its central directory record", true},
    {Zip_Error::Data_Out_Of_Bounds, "entry data runs past the end of the archive", true},
    {Zip_Error::Stored_Size_Mismatch, "stored entry with differing sizes", true},
    {Zip_Error::Entry_Too_Large, "entry inflates to more than the limit of 1 GiB", true},
    {Zip_Error::Inflate_Failed, "corrupt deflate stream", true},
    {Zip_Error::Inflated_Size_Mismatch, "deflate stream does not give the entry's size", true},
    {Zip_Error::No_Entry, "no such entry", false},
    {Zip_Error::Entry_Exists, "an entry of that name exists", false},
    {Zip_Error::Read_Only, "the archive is mounted read-only", false},
    {Zip_Error::Archive_Too_Large, "the archive would outgrow the format's 32-bit sizes or 16-bit counts", false},
    {Zip_Error::Zip64_Archive,
     "the archive has a ZIP64 end record (more than 65,535 entries or 4 GiB), which is not supported", true},
    {Zip_Error::Directory_Size_Mismatch, "the central directory does not end where the end record says", true},
    {Zip_Error::Folder_Not_Empty, "the folder is not empty", false},
};
static_assert(std::size(ZIP_ERRORS) == ZIP_ERROR_COUNT);
static_assert([] {
    for (usize i = 0; i < std::size(ZIP_ERRORS); ++i)
        if (usize(ZIP_ERRORS[i].error) != i) return false;
    return true;
}(), "the rows of ZIP_ERRORS stand in the order of Zip_Error");

Zip_Status fail(Zip_Error error, i64 offset = -1) { return {error, offset}; }

u16 get16(const u8 *p) { return u16(p[0] | p[1] << 8); }
u32 get32(const u8 *p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
void put16(u8 *p, u16 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}
void put32(u8 *p, u32 v) {
    put16(p, u16(v));
    put16(p + 2, u16(v >> 16));
}

// Whether [offset, offset + size) lies inside an archive of `total` bytes.
bool in_bounds(u64 offset, u64 size, u64 total) { return offset <= total && size <= total - offset; }

// The whole buffer at an absolute offset, repeating short transfers; a transfer of 0 fails.
bool read_fully(Stream *stream, u64 offset, void *data, u64 size) {
    for (u64 done = 0; done < size;) {
        u64 n = stream_read_at(stream, static_cast<u8 *>(data) + done, size - done, offset + done);
        if (n == 0) return false;
        done += n;
    }
    return true;
}

bool write_fully(Stream *stream, u64 offset, const void *data, u64 size) {
    for (u64 done = 0; done < size;) {
        u64 n = stream_write_at(stream, static_cast<const u8 *>(data) + done, size - done, offset + done);
        if (n == 0) return false;
        done += n;
    }
    return true;
}

Zip_Archive *archive_of(Mount *mount) { return static_cast<Zip_Archive *>(mount_instance(mount)); }
Zip_File *zip_file_of(File *file) { return reinterpret_cast<Zip_File *>(file); }

bool is_root(std::string_view path) { return path.empty() || path == "."; }

// A cleaned path that can name a node of the archive (not rooted, not above the root).
bool names_inside(std::string_view clean) { return !clean.empty() && clean[0] != '/' && !path_escapes(clean); }

// The cleaned folder of a cleaned path; "." for a top-level name.
std::string parent_of(std::string_view clean) {
    usize slash = clean.rfind('/');
    return slash == std::string_view::npos ? std::string(".") : path_clean(clean.substr(0, slash + 1));
}

// --- the index ---

// Puts the entry under its name, replacing (and blanking the name of) an earlier one.
bool register_entry_unlocked(Zip_Archive *archive, const std::string &name, Zip_Entry entry) {
    try {
        auto it = archive->files.find(name);
        if (it != archive->files.end()) archive->names[usize(it->second.name_index)].clear();
        archive->names.push_back(name);
        entry.name_index = i64(archive->names.size() - 1);
        archive->files.insert_or_assign(name, entry);
    } catch (const std::exception &) {
        return false;
    }
    return path_tree_add(&archive->tree, name, false) != nullptr;
}

// Whether a name can join the tree as it is: a file has no children and is never a folder too,
// so that what the tree holds does not depend on the order of the records.
bool fits_tree_unlocked(Zip_Archive *archive, std::string_view name, bool is_dir) {
    if (is_root(name)) return is_dir;
    for (usize slash = name.find('/'); slash != std::string_view::npos; slash = name.find('/', slash + 1)) {
        Path_Tree_Node *node = path_tree_find(&archive->tree, name.substr(0, slash));
        if (node && !node->is_dir) return false;
    }
    Path_Tree_Node *node = path_tree_find(&archive->tree, name);
    return !node || node->is_dir == is_dir;
}

void forget_index_unlocked(Zip_Archive *archive) {
    archive->files.clear();
    archive->names.clear();
    archive->names.shrink_to_fit();
    path_tree_fini(&archive->tree);
}

// Steps 3 to 6 of reading the index: the end record, then every central record with its local
// header. The tree is set up.
Zip_Status read_index_unlocked(Zip_Archive *archive) {
    Stream *stream = archive->stream;
    u64 size = 0;
    if (!stream_size(stream, &size)) return fail(Zip_Error::Read_Failed);
    Zip_End_Record end;
    if (!zip_find_end_record(stream, &end)) return fail(Zip_Error::No_End_Record);
    if (end.disk_entries != end.total_entries) return fail(Zip_Error::Multi_Disk, i64(end.offset));
    if (end.directory_offset > size) return fail(Zip_Error::Bad_Directory_Offset, i64(end.offset));
    // The 16-bit counts and 32-bit offsets of the end record are only the low bits of what a
    // ZIP64 record holds: reading by them would lose entries without a word.
    if (end.offset >= ZIP64_LOCATOR_SIZE) {
        u8 locator[4];
        if (!read_fully(stream, end.offset - ZIP64_LOCATOR_SIZE, locator, sizeof locator))
            return fail(Zip_Error::Read_Failed, i64(end.offset - ZIP64_LOCATOR_SIZE));
        if (get32(locator) == ZIP64_LOCATOR_SIGNATURE)
            return fail(Zip_Error::Zip64_Archive, i64(end.offset - ZIP64_LOCATOR_SIZE));
    }

    std::string stored;
    u64 position = end.directory_offset;
    for (u32 i = 0; i < end.total_entries; ++i) {
        // The central record.
        const u64 record = position;
        if (!in_bounds(record, ZIP_CENTRAL_HEADER_SIZE, size)) return fail(Zip_Error::Truncated, i64(record));
        stream_set_position(stream, record);
        Zip_Central_Header central;
        if (!zip_read_central_header(stream, &central)) return fail(Zip_Error::Read_Failed, i64(record));
        if (central.signature != ZIP_CENTRAL_SIGNATURE) return fail(Zip_Error::Bad_Central_Header, i64(record));
        if (central.method != 0 && central.method != 8) return fail(Zip_Error::Unsupported_Method, i64(record));
        if (central.name_length > ZIP_MAX_NAME_LENGTH) return fail(Zip_Error::Name_Too_Long, i64(record));
        position += ZIP_CENTRAL_HEADER_SIZE;
        if (!in_bounds(position, central.name_length, size)) return fail(Zip_Error::Truncated, i64(record));
        stored.assign(central.name_length, '\0');
        if (!read_fully(stream, position, stored.data(), stored.size()))
            return fail(Zip_Error::Read_Failed, i64(record));
        position += central.name_length;
        const u64 skipped = u64(central.extra_length) + central.comment_length;
        if (!in_bounds(position, skipped, size)) return fail(Zip_Error::Truncated, i64(record));
        position += skipped;

        // Its local header, which must agree.
        const u64 local = central.local_header_offset;
        u8 bytes[ZIP_LOCAL_HEADER_SIZE];
        if (!in_bounds(local, ZIP_LOCAL_HEADER_SIZE, size)) return fail(Zip_Error::Truncated, i64(local));
        if (!read_fully(stream, local, bytes, sizeof bytes)) return fail(Zip_Error::Read_Failed, i64(local));
        const Zip_Local_Header header = zip_decode_local_header(bytes);
        if (header.signature != ZIP_LOCAL_SIGNATURE) return fail(Zip_Error::Bad_Local_Header, i64(local));
        if (header.method != central.method || header.compressed_size != central.compressed_size ||
            header.uncompressed_size != central.uncompressed_size || header.crc32 != central.crc32 ||
            header.name_length != central.name_length)
            return fail(Zip_Error::Local_Header_Mismatch, i64(local));

        // The name, cleaned; it must stay inside the archive.
        std::string name;
        bool is_dir = false;
        if (!zip_clean_entry_name(stored, &name, &is_dir)) return fail(Zip_Error::Unsafe_Name, i64(record));
        if (!fits_tree_unlocked(archive, name, is_dir)) return fail(Zip_Error::Name_Conflict, i64(record));
        if (is_dir) {
            if (!is_root(name) && !path_tree_add(&archive->tree, name, true)) return fail(Zip_Error::Out_Of_Memory);
            continue;
        }

        // A file entry.
        const u64 data = local + ZIP_LOCAL_HEADER_SIZE + header.name_length + header.extra_length;
        if (!in_bounds(data, central.compressed_size, size)) return fail(Zip_Error::Data_Out_Of_Bounds, i64(local));
        if (central.method == 0 && central.compressed_size != central.uncompressed_size)
            return fail(Zip_Error::Stored_Size_Mismatch, i64(record));
        Zip_Entry entry;
        entry.data_offset = i64(data);
        entry.compressed_size = central.compressed_size;
        entry.uncompressed_size = central.uncompressed_size;
        entry.deflated = central.method == 8;
        entry.mtime = dos_date_time_to_time(central.date, central.time);
        if (!register_entry_unlocked(archive, name, entry)) return fail(Zip_Error::Out_Of_Memory);
    }
    if (position != u64(end.directory_offset) + end.directory_size)
        return fail(Zip_Error::Directory_Size_Mismatch, i64(end.offset));
    return {};
}

Zip_Commit commit_unlocked(Zip_Archive *archive, i64 lock_wait_ns, bool ending);
bool open_working_copy_unlocked(Zip_Archive *archive, std::string_view archive_path, Stream **stream);

// Removes this mount's own working copy (its stream is closed) and lets go of its hold.
void discard_working_copy_unlocked(Zip_Archive *archive) {
    if (!archive->pending_path.empty()) (void)remove(archive->ctx, archive->pending_path);
    abandon_replacement(&archive->working);
    archive->working = Replacement{};
    archive->pending_path.clear();
}

// The first change of a mount that reads its archive in place: the archive's bytes go into this
// mount's own working copy, which takes the stream's place (the index's offsets hold in it).
Zip_Error make_working_copy_unlocked(Zip_Archive *archive) {
    if (!archive->copy_pending) return Zip_Error::None;
    Stream *working = nullptr;
    if (!open_working_copy_unlocked(archive, archive->archive_path, &working)) return Zip_Error::Copy_Failed;
    Stream *source = archive->stream;
    u64 size = 0;
    stream_set_position(source, 0);
    stream_set_position(working, 0);
    if (!stream_size(source, &size) || !stream_copy(working, source, size) || !stream_flush(working)) {
        stream_cleanup(working, false);
        discard_working_copy_unlocked(archive);
        return Zip_Error::Copy_Failed;
    }
    stream_close(source);
    archive->stream = working;
    archive->copy_pending = false;
    return Zip_Error::None;
}

// Forgets the index and closes the archive stream. With `commit`, a writable file mount's
// changes go into the archive first, and its working copy is removed after.
void close_index_unlocked(Zip_Archive *archive, bool commit) {
    if (commit) (void)commit_unlocked(archive, archive->lock_wait_ns, true);
    forget_index_unlocked(archive);
    if (Stream *stream = archive->stream) {
        archive->stream = nullptr;
        // A working copy's cache need not reach a file that goes next.
        if (archive->pending_path.empty())
            stream_close(stream);
        else
            stream_cleanup(stream, false);
    }
    if (commit) {
        discard_working_copy_unlocked(archive);
        archive->archive_path.clear();
        archive->native_archive.clear();
    }
}

// --- reading an entry ---

// Inflates `compressed` bytes of raw deflate at `offset` of the archive into `temp`, refusing
// a stream that gives more or fewer than `expected` bytes: it never inflates past the size the
// entry claims (plus the one byte that shows the lie).
Zip_Error inflate_entry(Stream *archive, u64 offset, u64 compressed, u64 expected, Stream *temp) {
    std::vector<u8> in;
    std::vector<u8> out;
    try {
        in.resize(std::max<u64>(1, std::min(compressed, ZIP_COPY_CHUNK)));
        out.resize(std::min(expected + 1, ZIP_COPY_CHUNK));
    } catch (const std::exception &) {
        return Zip_Error::Out_Of_Memory;
    }
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Zip_Error::Out_Of_Memory;

    Zip_Error error = Zip_Error::None;
    u64 consumed = 0;
    u64 produced = 0;
    for (int rc = Z_OK; rc != Z_STREAM_END;) {
        if (z.avail_in == 0) {
            // All of the entry's bytes went in and the stream has not ended.
            if (consumed == compressed) {
                error = Zip_Error::Inflate_Failed;
                break;
            }
            const u64 n = std::min(compressed - consumed, u64(in.size()));
            if (!read_fully(archive, offset + consumed, in.data(), n)) {
                error = Zip_Error::Read_Failed;
                break;
            }
            consumed += n;
            z.next_in = in.data();
            z.avail_in = uInt(n);
        }
        const u64 room = std::min(u64(out.size()), expected - produced + 1);
        z.next_out = out.data();
        z.avail_out = uInt(room);
        const uInt avail_in = z.avail_in;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_MEM_ERROR) {
            error = Zip_Error::Out_Of_Memory;
            break;
        }
        const u64 got = room - z.avail_out;
        const bool progressed = got > 0 || z.avail_in != avail_in;
        if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) || !progressed) {
            error = Zip_Error::Inflate_Failed;
            break;
        }
        if (produced + got > expected) {
            error = Zip_Error::Inflated_Size_Mismatch;
            break;
        }
        if (got > 0 && !write_fully(temp, produced, out.data(), got)) {
            error = Zip_Error::Write_Failed;
            break;
        }
        produced += got;
    }
    inflateEnd(&z);
    if (error == Zip_Error::None && produced != expected) error = Zip_Error::Inflated_Size_Mismatch;
    return error;
}

// --- slots ---

bool zip_init(Context *ctx, const Mount_Request &request, void **instance) {
    *instance = nullptr;
    t_init_status = {};
    auto *archive = new (std::nothrow) Zip_Archive{};
    if (!archive) {
        if (request.source == Mount_Source::POINTER) stream_close(static_cast<Stream *>(request.pointer));
        t_init_status = fail(Zip_Error::Out_Of_Memory);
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
            if (!archive->tree.root) status = fail(Zip_Error::Out_Of_Memory);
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
    {
        kts::Scoped_Lock guard(&archive->lock);
        zip_close_unlocked(archive);
    }
    delete archive;
}

bool zip_open(Mount *mount, std::string_view path, File_Flag flags, File **file) {
    Zip_Archive *archive = archive_of(mount);
    const std::string clean = zip_normalize_path(path);
    kts::Scoped_Lock guard(&archive->lock);
    Zip_File *record = zip_open_unlocked(archive, clean, flags);
    *file = reinterpret_cast<File *>(record);
    return record != nullptr;
}

bool zip_close(Mount *mount, File *file) {
    Zip_File *record = zip_file_of(file);
    if (has_flag(record->flags, File_Flag::WRITE)) {
        Zip_Archive *archive = archive_of(mount);
        kts::Scoped_Lock guard(&archive->lock);
        (void)zip_write_unlocked(archive, record);
    }
    stream_close(record->temp);
    delete record;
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
    Zip_Archive *archive = archive_of(mount);
    kts::Scoped_Lock guard(&archive->lock);
    return zip_remove_unlocked(archive, path) == Zip_Error::None;
}

bool zip_rename(Mount *mount, std::string_view old_path, std::string_view new_path) {
    Zip_Archive *archive = archive_of(mount);
    kts::Scoped_Lock guard(&archive->lock);
    return zip_rename_unlocked(archive, old_path, new_path) == Zip_Error::None;
}

bool zip_list(Mount *mount, std::string_view path, std::vector<Ent> *entries) {
    Zip_Archive *archive = archive_of(mount);
    kts::Scoped_Lock guard(&archive->lock);
    return zip_list_unlocked(archive, path, entries);
}

bool zip_mkdir(Mount *mount, std::string_view path) {
    Zip_Archive *archive = archive_of(mount);
    const std::string clean = zip_normalize_path(path);
    kts::Scoped_Lock guard(&archive->lock);
    if (is_root(clean)) {
        if (archive->tree.root) return false;
        archive->tree = path_tree_init();
        return archive->tree.root != nullptr;
    }
    if (!names_inside(clean) || path_tree_find(&archive->tree, clean)) return false;
    if (!fits_tree_unlocked(archive, clean, true)) return false;
    // A writable archive keeps the folder as a record; the folders of one that never changes
    // live in the tree alone.
    if (archive->writable && archive->stream) return zip_mkdir_unlocked(archive, clean) == Zip_Error::None;
    return path_tree_add(&archive->tree, clean, true) != nullptr;
}

bool zip_rmdir(Mount *mount, std::string_view path) {
    Zip_Archive *archive = archive_of(mount);
    kts::Scoped_Lock guard(&archive->lock);
    return zip_rmdir_unlocked(archive, path) == Zip_Error::None;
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

bool mount_name_taken_unlocked(Context *ctx, std::string_view name) {
    if (ctx->mount_aliases.contains(name)) return true;
    return std::any_of(ctx->mounts.begin(), ctx->mounts.end(), [&](Mount *m) { return mount_label(m) == name; });
}

// The central records of the archive as whole byte strings, each with where it starts.
struct Central_Record {
    std::vector<u8> bytes;  // 46 bytes, the name, the extra field, the comment
    Zip_Central_Header header;
    std::string name;  // cleaned
    bool is_dir = false;
};

// Reads every central record that the end record counts; *end_of_directory gets the position
// after the last one.
Zip_Error read_central_records(Stream *stream, const Zip_End_Record &end, u64 size,
                               std::vector<Central_Record> *records, u64 *end_of_directory) {
    u64 position = end.directory_offset;
    for (u32 i = 0; i < end.total_entries; ++i) {
        if (!in_bounds(position, ZIP_CENTRAL_HEADER_SIZE, size)) return Zip_Error::Truncated;
        Central_Record record;
        u8 fixed[ZIP_CENTRAL_HEADER_SIZE];
        if (!read_fully(stream, position, fixed, sizeof fixed)) return Zip_Error::Read_Failed;
        record.header = zip_decode_central_header(fixed);
        if (record.header.signature != ZIP_CENTRAL_SIGNATURE) return Zip_Error::Bad_Central_Header;
        const u64 length = ZIP_CENTRAL_HEADER_SIZE + record.header.name_length + record.header.extra_length +
                           record.header.comment_length;
        if (!in_bounds(position, length, size)) return Zip_Error::Truncated;
        try {
            record.bytes.resize(length);
        } catch (const std::exception &) {
            return Zip_Error::Out_Of_Memory;
        }
        if (!read_fully(stream, position, record.bytes.data(), length)) return Zip_Error::Read_Failed;
        std::string_view stored(reinterpret_cast<const char *>(record.bytes.data()) + ZIP_CENTRAL_HEADER_SIZE,
                                record.header.name_length);
        if (!zip_clean_entry_name(stored, &record.name, &record.is_dir)) return Zip_Error::Unsafe_Name;
        position += length;
        try {
            records->push_back(std::move(record));
        } catch (const std::exception &) {
            return Zip_Error::Out_Of_Memory;
        }
    }
    *end_of_directory = position;
    return Zip_Error::None;
}

// One central record of an archive being written, and the archive stream its entry is read from.
struct Kept_Record {
    Stream *source = nullptr;
    Central_Record *record = nullptr;
};

// Writes a whole archive into `out` from offset 0: every kept record's local entry (header, name,
// extra field, data) copied from its source, once even when several records of one source name
// it; then the kept records, pointing at the new places; then an end record like `end` (counts,
// size and offset made anew) and the comment that `end` gives, read from `comment_source`.
Zip_Error write_archive(Stream *out, std::vector<Kept_Record> &kept, const Zip_End_Record &end,
                        Stream *comment_source) {
    if (kept.size() > U16_MAX) return Zip_Error::Archive_Too_Large;
    std::map<std::pair<Stream *, u32>, u32> moved;
    u64 position = 0;
    for (Kept_Record &k : kept) {
        const u32 old_offset = k.record->header.local_header_offset;
        auto it = moved.find({k.source, old_offset});
        if (it == moved.end()) {
            u64 size = 0;
            u8 bytes[ZIP_LOCAL_HEADER_SIZE];
            if (!stream_size(k.source, &size)) return Zip_Error::Read_Failed;
            if (!in_bounds(old_offset, ZIP_LOCAL_HEADER_SIZE, size) ||
                !read_fully(k.source, old_offset, bytes, sizeof bytes))
                return Zip_Error::Truncated;
            const Zip_Local_Header header = zip_decode_local_header(bytes);
            const u64 length = ZIP_LOCAL_HEADER_SIZE + header.name_length + header.extra_length +
                               u64(k.record->header.compressed_size);
            if (!in_bounds(old_offset, length, size)) return Zip_Error::Data_Out_Of_Bounds;
            stream_set_position(k.source, old_offset);
            stream_set_position(out, position);
            if (!stream_copy(out, k.source, length)) return Zip_Error::Write_Failed;
            it = moved.emplace(std::pair{k.source, old_offset}, u32(position)).first;
            position += length;
            if (position > U32_MAX) return Zip_Error::Archive_Too_Large;
        }
        put32(k.record->bytes.data() + 42, it->second);
    }
    const u64 new_directory = position;
    for (const Kept_Record &k : kept) {
        if (!write_fully(out, position, k.record->bytes.data(), k.record->bytes.size())) return Zip_Error::Write_Failed;
        position += k.record->bytes.size();
    }
    if (position - new_directory > U32_MAX) return Zip_Error::Archive_Too_Large;
    Zip_End_Record new_end = end;
    new_end.disk_entries = u16(kept.size());
    new_end.total_entries = u16(kept.size());
    new_end.directory_size = u32(position - new_directory);
    new_end.directory_offset = u32(new_directory);
    u8 end_bytes[ZIP_END_RECORD_SIZE];
    zip_encode_end_record(new_end, end_bytes);
    stream_set_position(comment_source, end.offset + ZIP_END_RECORD_SIZE);
    stream_set_position(out, position + ZIP_END_RECORD_SIZE);
    if (!write_fully(out, position, end_bytes, sizeof end_bytes) ||
        !stream_copy(out, comment_source, end.comment_length))
        return Zip_Error::Write_Failed;
    return Zip_Error::None;
}

Zip_Error append_entry_unlocked(Zip_Archive *archive, std::string_view clean, Stream *temp, i64 mtime);
Zip_Error rewrite_without_unlocked(Zip_Archive *archive, const std::string &clean, bool is_dir);
Zip_Error rewrite_archive_without_unlocked(Zip_Archive *archive, const std::string &clean, bool is_dir);
bool names_native_file(Context *ctx, std::string_view path);
bool open_own_temp(Context *ctx, std::string_view archive_path, Replacement *replacement);
void set_aside_if_damaged_unlocked(Zip_Archive *archive);

}  // namespace

// --- records ---

void zip_encode_end_record(const Zip_End_Record &record, u8 *out) {
    put32(out, ZIP_END_SIGNATURE);
    put16(out + 4, record.disk);
    put16(out + 6, record.directory_disk);
    put16(out + 8, record.disk_entries);
    put16(out + 10, record.total_entries);
    put32(out + 12, record.directory_size);
    put32(out + 16, record.directory_offset);
    put16(out + 20, record.comment_length);
}

void zip_encode_central_header(const Zip_Central_Header &h, u8 *out) {
    put32(out, h.signature);
    put16(out + 4, h.version_made_by);
    put16(out + 6, h.version_needed);
    put16(out + 8, h.flags);
    put16(out + 10, h.method);
    put16(out + 12, h.time);
    put16(out + 14, h.date);
    put32(out + 16, h.crc32);
    put32(out + 20, h.compressed_size);
    put32(out + 24, h.uncompressed_size);
    put16(out + 28, h.name_length);
    put16(out + 30, h.extra_length);
    put16(out + 32, h.comment_length);
    put16(out + 34, h.disk_start);
    put16(out + 36, h.internal_attributes);
    put32(out + 38, h.external_attributes);
    put32(out + 42, h.local_header_offset);
}

void zip_encode_local_header(const Zip_Local_Header &h, u8 *out) {
    put32(out, h.signature);
    put16(out + 4, h.version_needed);
    put16(out + 6, h.flags);
    put16(out + 8, h.method);
    put16(out + 10, h.time);
    put16(out + 12, h.date);
    put32(out + 14, h.crc32);
    put32(out + 18, h.compressed_size);
    put32(out + 22, h.uncompressed_size);
    put16(out + 26, h.name_length);
    put16(out + 28, h.extra_length);
}

Zip_Central_Header zip_decode_central_header(const u8 *p) {
    Zip_Central_Header h;
    h.signature = get32(p);
    h.version_made_by = get16(p + 4);
    h.version_needed = get16(p + 6);
    h.flags = get16(p + 8);
    h.method = get16(p + 10);
    h.time = get16(p + 12);
    h.date = get16(p + 14);
    h.crc32 = get32(p + 16);
    h.compressed_size = get32(p + 20);
    h.uncompressed_size = get32(p + 24);
    h.name_length = get16(p + 28);
    h.extra_length = get16(p + 30);
    h.comment_length = get16(p + 32);
    h.disk_start = get16(p + 34);
    h.internal_attributes = get16(p + 36);
    h.external_attributes = get32(p + 38);
    h.local_header_offset = get32(p + 42);
    return h;
}

Zip_Local_Header zip_decode_local_header(const u8 *p) {
    Zip_Local_Header h;
    h.signature = get32(p);
    h.version_needed = get16(p + 4);
    h.flags = get16(p + 6);
    h.method = get16(p + 8);
    h.time = get16(p + 10);
    h.date = get16(p + 12);
    h.crc32 = get32(p + 14);
    h.compressed_size = get32(p + 18);
    h.uncompressed_size = get32(p + 22);
    h.name_length = get16(p + 26);
    h.extra_length = get16(p + 28);
    return h;
}

// --- names, times, errors ---

std::string_view zip_error_message(Zip_Error error) {
    usize i = usize(error);
    return i < std::size(ZIP_ERRORS) ? ZIP_ERRORS[i].message : std::string_view("unknown error");
}

bool zip_error_is_damage(Zip_Error error) {
    usize i = usize(error);
    return i < std::size(ZIP_ERRORS) && ZIP_ERRORS[i].damage;
}

void format_value(std::string &out, const Zip_Status &status) {
    out += zip_error_message(status.error);
    if (status.offset >= 0) {
        out += " at offset ";
        out += std::to_string(status.offset);
    }
}

std::string zip_normalize_path(std::string_view path) { return path_clean(path); }

bool zip_clean_entry_name(std::string_view stored, std::string *name, bool *is_dir) {
    name->clear();
    // A backslash is a separator, as in every path that reaches the file system (which turns
    // them into slashes): a name that kept one could be listed but never opened.
    const std::string forward = path_to_forward_slashes(stored);
    *is_dir = !forward.empty() && forward.back() == '/';
    if (!forward.empty() && forward[0] == '/') return false;
    if (path_escapes(forward)) return false;
    *name = path_clean(forward);
    // A file entry that names the root would stand where the archive's top folder is.
    return *is_dir || !is_root(*name);
}

u32 time_to_dos_date_time(i64 time) {
    using namespace std::chrono;
    // Whole seconds, rounded towards the past so that times before 1970 split correctly.
    i64 seconds = time / NS_PER_SECOND;
    if (time % NS_PER_SECOND < 0) --seconds;
    i64 day_number = seconds / 86400;
    i64 second_of_day = seconds % 86400;
    if (second_of_day < 0) {
        second_of_day += 86400;
        --day_number;
    }
    const year_month_day ymd{sys_days{days{day_number}}};
    const i64 year_field = ((i64(int(ymd.year())) - 1980) % 128 + 128) % 128;
    const u32 date = u32(year_field * 512 + unsigned(ymd.month()) * 32 + unsigned(ymd.day()));
    const u32 tod = u32((second_of_day / 3600) * 2048 + (second_of_day / 60 % 60) * 32 + second_of_day % 60 / 2);
    return (date & 0xFFFF) | (tod & 0xFFFF) << 16;
}

i64 dos_date_time_to_time(u16 date, u16 time) {
    using namespace std::chrono;
    const int year_value = date / 512 + 1980;
    const unsigned month_value = (date / 32) % 16;
    const unsigned day_value = date % 32;
    const i64 hour = time / 2048;
    const i64 minute = (time / 32) % 64;
    const i64 second = (time % 32) * 2;
    const year_month_day ymd{year{year_value}, month{month_value}, day{day_value}};
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return 0;
    const i64 day_number = sys_days{ymd}.time_since_epoch().count();
    return ((day_number * 86400) + hour * 3600 + minute * 60 + second) * NS_PER_SECOND;
}

// --- stream helpers ---

bool stream_copy(Stream *destination, Stream *source, u64 count) {
    std::vector<u8> buffer;
    try {
        buffer.resize(std::min(count, ZIP_COPY_CHUNK));
    } catch (const std::exception &) {
        return false;
    }
    auto copy_chunk = [&](u64 length) {
        if (!read_fully(source, source->position, buffer.data(), length)) return false;
        if (!write_fully(destination, destination->position, buffer.data(), length)) return false;
        source->position += length;
        destination->position += length;
        return true;
    };
    for (; count >= ZIP_COPY_CHUNK; count -= ZIP_COPY_CHUNK)
        if (!copy_chunk(ZIP_COPY_CHUNK)) return false;
    for (u64 bit = ZIP_COPY_CHUNK / 2; bit > 0; bit >>= 1)
        if ((count & bit) != 0 && !copy_chunk(bit)) return false;
    return true;
}

bool stream_crc32(Stream *stream, u32 *crc) {
    *crc = 0;
    if (!stream->ok) return false;
    u64 size = 0;
    if (!stream_size(stream, &size)) return false;
    std::vector<u8> buffer;
    try {
        buffer.resize(std::min(size, ZIP_COPY_CHUNK));
    } catch (const std::exception &) {
        return false;
    }
    uLong value = crc32(0, nullptr, 0);
    for (u64 offset = 0; offset < size;) {
        u64 n = stream_read_at(stream, buffer.data(), std::min(size - offset, ZIP_COPY_CHUNK), offset);
        if (n == 0) return false;
        value = crc32(value, buffer.data(), uInt(n));
        offset += n;
    }
    *crc = u32(value);
    return true;
}

// --- finding and reading records ---

bool zip_find_end_record(Stream *stream, Zip_End_Record *record) {
    *record = {};
    u64 size = 0;
    if (!stream_size(stream, &size) || size < ZIP_END_RECORD_SIZE) return false;
    // Candidates from size - 22 down to 0, one byte at a time; the archive is read backwards in
    // blocks, each with the 21 bytes after it that the candidates at its end need.
    std::vector<u8> block;
    try {
        block.resize(END_SEARCH_BLOCK + ZIP_END_RECORD_SIZE - 1);
    } catch (const std::exception &) {
        return false;
    }
    for (u64 last = size - ZIP_END_RECORD_SIZE;;) {
        const u64 first = last + 1 > END_SEARCH_BLOCK ? last + 1 - END_SEARCH_BLOCK : 0;
        const u64 length = last - first + ZIP_END_RECORD_SIZE;
        if (!read_fully(stream, first, block.data(), length)) return false;
        for (u64 candidate = last + 1; candidate-- > first;) {
            const u8 *p = block.data() + (candidate - first);
            if (get32(p) != ZIP_END_SIGNATURE) continue;
            if (candidate + ZIP_END_RECORD_SIZE + get16(p + 20) != size) continue;
            record->offset = candidate;
            record->disk = get16(p + 4);
            record->directory_disk = get16(p + 6);
            record->disk_entries = get16(p + 8);
            record->total_entries = get16(p + 10);
            record->directory_size = get32(p + 12);
            record->directory_offset = get32(p + 16);
            record->comment_length = get16(p + 20);
            stream_set_position(stream, candidate + ZIP_END_RECORD_SIZE);
            return true;
        }
        if (first == 0) return false;
        last = first - 1;
    }
}

bool zip_read_central_header(Stream *stream, Zip_Central_Header *header) {
    u8 bytes[ZIP_CENTRAL_HEADER_SIZE];
    if (!read_fully(stream, stream->position, bytes, sizeof bytes)) return false;
    stream->position += sizeof bytes;
    *header = zip_decode_central_header(bytes);
    return true;
}

// --- mounting ---

Zip_Status zip_open_file(Zip_Archive *archive, Context *ctx, std::string_view archive_path, File_Flag flags) {
    const File_Flag open_flags = flags & (File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE);
    const Stream_Flag working_flags = Stream_Flag(u8(open_flags)) | Stream_Flag::CACHED;
    Stream *stream = nullptr;

    // Read only: the working file is the archive itself.
    if (!has_flag(flags, File_Flag::WRITE)) {
        if (!stream_open_file(ctx, archive_path, working_flags, Cache_Policy{}, &stream))
            return fail(Zip_Error::Open_Failed);
        return zip_open_stream(archive, ctx, stream, flags);
    }

    // Writable: the archive as it is now is read in place, and copied into a working copy of this
    // mount's own, which no other mount or program shares, at the mount's first change. With
    // CREATE a new empty archive is started where there is none that reads (a missing one, or a
    // damaged one, which is set aside); an archive that reads is kept.
    archive->ctx = ctx;
    archive->archive_path.assign(archive_path);
    if (names_native_file(ctx, archive_path)) {
        archive->native_archive = native_write_target(ctx, archive_path);
        // The working copies that killed runs left beside it go now, changes or not.
        if (!archive->native_archive.empty()) sys_remove_orphan_temps(archive->native_archive);
    }
    const auto give_up = [&](Zip_Status why) {
        if (archive->stream) close_index_unlocked(archive, false);
        if (stream) stream_cleanup(stream, false);
        discard_working_copy_unlocked(archive);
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
    if (stream_open_file(ctx, archive_path, Stream_Flag::READ | Stream_Flag::CACHED, Cache_Policy{}, &source,
                         &error)) {
        u64 size = 0;
        const bool sized = stream_size(source, &size);
        const Zip_Status status = zip_open_stream(archive, ctx, source, flags & ~File_Flag::CREATE);
        if (status.ok()) {
            if (!sized) return give_up(fail(Zip_Error::Read_Failed));
            if (identified && sys_file_identity(archive->native_archive, &after) && after == before &&
                after.size == size)
                archive->base = before;
            // A native archive is copied at the first change. A file of another mount (memory) is
            // open through one stream at a time: the copy is made now, and the file let go.
            archive->copy_pending = true;
            if (archive->native_archive.empty()) {
                if (const Zip_Error copied = make_working_copy_unlocked(archive); copied != Zip_Error::None)
                    return give_up(fail(copied));
            }
            return status;
        }
        if (!zip_error_is_damage(status.error)) return give_up(status);
        // The archive's bytes are no archive: it is set aside, not thrown away, and this mount
        // starts from none.
        set_aside_if_damaged_unlocked(archive);
        if (!create) return give_up(status);
    } else if (query(ctx, archive_path, &kind)) {
        // There, but not to be read: nothing this run does may replace it.
        if (!create) return give_up(fail(Zip_Error::Open_Failed));
        archive->kept_out = true;
        core::log_warning("Could not read '%s' (%s); this run works without it and writes nothing to it",
                          archive_path, error_text(error));
    } else if (!create) {
        return give_up(fail(Zip_Error::Open_Failed));
    }
    // A new empty archive, in the working copy from the start.
    if (!open_working_copy_unlocked(archive, archive_path, &stream)) return give_up(fail(Zip_Error::Copy_Failed));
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
        status = fail(Zip_Error::Out_Of_Memory);
    } else if (has_flag(flags, File_Flag::CREATE)) {
        // A new archive: the end record alone, and nothing after it.
        u8 bytes[ZIP_END_RECORD_SIZE];
        zip_encode_end_record(Zip_End_Record{}, bytes);
        const u64 at = stream->position;
        u64 size = 0;
        if (!write_fully(stream, at, bytes, sizeof bytes) || !stream_size(stream, &size) ||
            (size > at + sizeof bytes && !stream_truncate(stream, at + sizeof bytes)))
            status = fail(Zip_Error::Write_Failed, i64(at));
        else
            stream->position = at + sizeof bytes;
    } else {
        try {
            status = read_index_unlocked(archive);
        } catch (const std::exception &) {
            status = fail(Zip_Error::Out_Of_Memory);
        }
    }
    if (!status.ok()) close_index_unlocked(archive, false);
    return status;
}

void zip_close_unlocked(Zip_Archive *archive) { close_index_unlocked(archive, true); }

// --- entries ---

Zip_Error zip_read_unlocked(Zip_Archive *archive, std::string_view name, Stream *temp, i64 *mtime) {
    if (!archive->stream) return Zip_Error::No_Entry;
    auto it = archive->files.find(std::string(name));
    if (it == archive->files.end()) return Zip_Error::No_Entry;
    const Zip_Entry entry = it->second;
    u64 size = 0;
    if (!stream_size(archive->stream, &size)) return Zip_Error::Read_Failed;
    if (!in_bounds(u64(entry.data_offset), u64(entry.compressed_size), size)) return Zip_Error::Data_Out_Of_Bounds;
    if (entry.deflated) {
        if (u64(entry.uncompressed_size) > ZIP_MAX_INFLATED_SIZE) return Zip_Error::Entry_Too_Large;
        // Inflating that much takes seconds and as much disk.
        if (u64(entry.uncompressed_size) > ZIP_LARGE_ENTRY_BYTES) {
            core::log_warning("The zip entry '%v' needs %v to read; reading", name,
                              core::byte_size_text(u64(entry.uncompressed_size)));
        }
        Zip_Error error = inflate_entry(archive->stream, u64(entry.data_offset), u64(entry.compressed_size),
                                        u64(entry.uncompressed_size), temp);
        if (error != Zip_Error::None) return error;
    } else {
        stream_set_position(archive->stream, u64(entry.data_offset));
        stream_set_position(temp, 0);
        if (!stream_copy(temp, archive->stream, u64(entry.uncompressed_size))) return Zip_Error::Read_Failed;
    }
    *mtime = entry.mtime;
    return Zip_Error::None;
}

Zip_File *zip_open_unlocked(Zip_Archive *archive, std::string_view path, File_Flag flags, Zip_Error *error) {
    Zip_Error ignored = Zip_Error::None;
    if (!error) error = &ignored;
    const auto refuse = [error](Zip_Error why) -> Zip_File * {
        *error = why;
        return nullptr;
    };
    *error = Zip_Error::None;
    // 1. The parent folder must be a folder of the tree; the root is not an entry.
    if (is_root(path) || !names_inside(path)) return refuse(Zip_Error::No_Entry);
    Path_Tree_Node *folder = path_tree_find(&archive->tree, parent_of(path));
    if (!folder || !folder->is_dir) return refuse(Zip_Error::No_Entry);

    const bool load = has_flag(flags, File_Flag::READ) && !has_flag(flags, File_Flag::CREATE);
    const bool writes = has_flag(flags, File_Flag::WRITE) || has_flag(flags, File_Flag::CREATE);
    if (writes) {
        // Only a writable archive takes new entries, and a folder is never replaced by a file.
        if (!archive->writable || !archive->stream) return refuse(Zip_Error::Read_Only);
        Path_Tree_Node *node = path_tree_find(&archive->tree, path);
        if (node && node->is_dir) return refuse(Zip_Error::Name_Conflict);
    }
    if (load && !archive->files.contains(std::string(path))) return refuse(Zip_Error::No_Entry);

    // 2. The temporary file, 3. loaded, 4. or left empty.
    Stream *temp = nullptr;
    if (!stream_temp(archive->ctx, &temp)) return refuse(Zip_Error::Write_Failed);  // no temporary file
    i64 mtime = core::wall_clock_ns();
    if (load) {
        if (const Zip_Error read = zip_read_unlocked(archive, path, temp, &mtime); read != Zip_Error::None) {
            stream_close(temp);
            core::log_error("The zip entry '%v' cannot be read: %v", path, zip_error_message(read));
            return refuse(read);
        }
    }

    // 5. The record.
    auto *file = new (std::nothrow) Zip_File{};
    if (!file) {
        stream_close(temp);
        return refuse(Zip_Error::Out_Of_Memory);
    }
    try {
        file->name.assign(path);
    } catch (const std::exception &) {
        delete file;
        stream_close(temp);
        return refuse(Zip_Error::Out_Of_Memory);
    }
    file->flags = flags;
    file->temp = temp;
    file->mtime = mtime;
    file->atime = mtime;
    return file;
}

Zip_Error zip_write_unlocked(Zip_Archive *archive, Zip_File *file) {
    return append_entry_unlocked(archive, file->name, file->temp, file->mtime);
}

Zip_Error zip_mkdir_unlocked(Zip_Archive *archive, std::string_view path) {
    return append_entry_unlocked(archive, zip_normalize_path(path), nullptr, core::wall_clock_ns());
}

namespace {

// Appends one entry, stored: a file with the content of `temp`, or with a null `temp` the
// folder `clean` (a record named "clean/" with no data), which keeps the folder when it is
// empty and after the archive is mounted again.
Zip_Error append_entry_unlocked(Zip_Archive *archive, std::string_view clean, Stream *temp, i64 mtime) {
    if (!archive->writable || !archive->stream) return Zip_Error::Read_Only;
    const bool is_dir = temp == nullptr;
    std::string name(clean);
    if (is_dir) name += '/';
    // 1. A name the reader would refuse is not written.
    if (name.size() > ZIP_MAX_NAME_LENGTH) return Zip_Error::Name_Too_Long;
    // The content: its length and CRC-32. A temporary file that a write failed on holds less
    // than was written, and is not appended.
    u64 length = 0;
    u32 crc = 0;
    if (!is_dir) {
        if (!temp->ok || !stream_size(temp, &length)) return Zip_Error::Write_Failed;
        if (length > U32_MAX) return Zip_Error::Archive_Too_Large;
        if (!stream_crc32(temp, &crc)) return Zip_Error::Read_Failed;
    }
    // 2. The first change makes the working copy.
    if (Zip_Error error = make_working_copy_unlocked(archive); error != Zip_Error::None) return error;

    // 3. The end record, 4. the central directory's records, and everything from where the
    // directory starts to the end, kept to put back should the append fail part way.
    Stream *stream = archive->stream;
    u64 size = 0;
    Zip_End_Record end;
    if (!stream_size(stream, &size)) return Zip_Error::Read_Failed;
    if (!zip_find_end_record(stream, &end)) return Zip_Error::No_End_Record;
    std::vector<Central_Record> records;
    u64 directory_end = 0;
    if (Zip_Error error = read_central_records(stream, end, size, &records, &directory_end); error != Zip_Error::None)
        return error;
    // The new entry overwrites the central directory, so nothing else may lie there: every
    // local entry ends before the directory, which ends before the end record.
    const u64 directory = end.directory_offset;
    if (directory_end > end.offset) return Zip_Error::Directory_Overlap;
    for (const Central_Record &record : records) {
        u8 bytes[ZIP_LOCAL_HEADER_SIZE];
        const u64 at = record.header.local_header_offset;
        if (!in_bounds(at, ZIP_LOCAL_HEADER_SIZE, directory)) return Zip_Error::Directory_Overlap;
        if (!read_fully(stream, at, bytes, sizeof bytes)) return Zip_Error::Read_Failed;
        const Zip_Local_Header local = zip_decode_local_header(bytes);
        const u64 length =
            ZIP_LOCAL_HEADER_SIZE + local.name_length + local.extra_length + u64(record.header.compressed_size);
        if (!in_bounds(at, length, directory)) return Zip_Error::Directory_Overlap;
    }
    std::vector<u8> tail;
    try {
        tail.resize(size - directory);
    } catch (const std::exception &) {
        return Zip_Error::Out_Of_Memory;
    }
    if (!read_fully(stream, directory, tail.data(), tail.size())) return Zip_Error::Read_Failed;
    const u64 directory_length = directory_end - directory;
    const u8 *comment = tail.data() + (end.offset + ZIP_END_RECORD_SIZE - directory);

    // 5. The new entry goes where the central directory starts (the end of the local entries).
    const u64 local = directory;
    const u64 data = local + ZIP_LOCAL_HEADER_SIZE + name.size();
    const u64 new_directory = data + length;
    const u64 new_directory_length = directory_length + ZIP_CENTRAL_HEADER_SIZE + name.size();
    const u64 new_size = new_directory + new_directory_length + ZIP_END_RECORD_SIZE + end.comment_length;
    if (new_directory > U32_MAX || new_directory_length > U32_MAX || u64(end.total_entries) + 1 > U16_MAX)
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
    bool ok = write_fully(stream, local, local_bytes, sizeof local_bytes) &&
              write_fully(stream, local + ZIP_LOCAL_HEADER_SIZE, name.data(), name.size()) &&
              (is_dir || stream_copy(stream, temp, length)) &&
              write_fully(stream, new_directory, tail.data(), directory_length) &&
              write_fully(stream, at, central_bytes, sizeof central_bytes) &&
              write_fully(stream, at + ZIP_CENTRAL_HEADER_SIZE, name.data(), name.size());
    at += ZIP_CENTRAL_HEADER_SIZE + name.size();
    ok = ok && write_fully(stream, at, end_bytes, sizeof end_bytes) &&
         write_fully(stream, at + ZIP_END_RECORD_SIZE, comment, end.comment_length);
    // Bytes beyond the new end (a gap the old archive had before its end record) would hide it.
    u64 written_size = 0;
    ok = ok && stream_size(stream, &written_size) && (written_size <= new_size || stream_truncate(stream, new_size));
    if (!ok) {
        // Put the old directory and end record back, so the archive reads as before.
        u64 now_size = 0;
        const bool restored = write_fully(stream, directory, tail.data(), tail.size()) &&
                              stream_size(stream, &now_size) && (now_size <= size || stream_truncate(stream, size));
        if (!restored) archive->damaged = true;
        return Zip_Error::Write_Failed;
    }

    // 13. The folder, or the entry replacing an earlier one of the same name.
    try {
        archive->changed.insert(name);
        archive->removed.erase(name);
    } catch (const std::exception &) {
        return Zip_Error::Out_Of_Memory;
    }
    if (is_dir) return path_tree_add(&archive->tree, clean, true) ? Zip_Error::None : Zip_Error::Out_Of_Memory;
    Zip_Entry entry;
    entry.data_offset = i64(data);
    entry.compressed_size = i64(length);
    entry.uncompressed_size = i64(length);
    entry.deflated = false;
    entry.mtime = mtime;
    if (!register_entry_unlocked(archive, name, entry)) return Zip_Error::Out_Of_Memory;
    return Zip_Error::None;
}

}  // namespace

Zip_Error zip_remove_unlocked(Zip_Archive *archive, std::string_view path) {
    if (!archive->writable || !archive->stream) return Zip_Error::Read_Only;
    const std::string clean = zip_normalize_path(path);
    if (!archive->files.contains(clean)) return Zip_Error::No_Entry;
    return rewrite_without_unlocked(archive, clean, false);
}

Zip_Error zip_rmdir_unlocked(Zip_Archive *archive, std::string_view path) {
    const std::string clean = zip_normalize_path(path);
    Path_Tree_Node *node = path_tree_find(&archive->tree, clean);
    if (!node || !node->is_dir) return Zip_Error::No_Entry;
    if (node->child) return Zip_Error::Folder_Not_Empty;
    if (is_root(clean)) {
        path_tree_fini(&archive->tree);
        return Zip_Error::None;
    }
    // Folders of an archive that never changes live in the tree alone.
    if (!archive->writable || !archive->stream)
        return path_tree_remove(&archive->tree, clean) ? Zip_Error::None : Zip_Error::Out_Of_Memory;
    return rewrite_without_unlocked(archive, clean, true);
}

namespace {

// Rewrites the archive without the records of the file `clean` (or, with `is_dir`, of the
// folder "clean/") and reads its index again; the folder holding it stays.
Zip_Error rewrite_without_unlocked(Zip_Archive *archive, const std::string &clean, bool is_dir) {
    if (Zip_Error error = rewrite_archive_without_unlocked(archive, clean, is_dir); error != Zip_Error::None)
        return error;

    // A folder that only the removed name made (a file's, or a folder's made below it at once)
    // stays, as on a disk: it gets a record of its own, which keeps its parents too.
    const std::string folder = parent_of(clean);
    if (is_root(folder) || path_tree_find(&archive->tree, folder)) return Zip_Error::None;
    if (Zip_Error error = append_entry_unlocked(archive, folder, nullptr, core::wall_clock_ns());
        error != Zip_Error::None) {
        core::log_warning("Could not keep the emptied folder '%v' in the archive (%v); it stays until unmounted",
                          folder, zip_error_message(error));
        if (!path_tree_add(&archive->tree, folder, true)) return Zip_Error::Out_Of_Memory;
    }
    return Zip_Error::None;
}

Zip_Error rewrite_archive_without_unlocked(Zip_Archive *archive, const std::string &clean, bool is_dir) {
    // The central records, and which of them stay.
    Stream *stream = archive->stream;
    u64 size = 0;
    Zip_End_Record end;
    if (!stream_size(stream, &size)) return Zip_Error::Read_Failed;
    if (!zip_find_end_record(stream, &end)) return Zip_Error::No_End_Record;
    std::vector<Central_Record> records;
    u64 directory_end = 0;
    if (Zip_Error error = read_central_records(stream, end, size, &records, &directory_end); error != Zip_Error::None)
        return error;
    const usize removed =
        std::erase_if(records, [&](const Central_Record &r) { return r.is_dir == is_dir && r.name == clean; });
    // A folder without a record of its own (one the names of removed files had made) has
    // nothing to rewrite.
    if (removed == 0 && is_dir)
        return path_tree_remove(&archive->tree, clean) ? Zip_Error::None : Zip_Error::Out_Of_Memory;
    if (Zip_Error error = make_working_copy_unlocked(archive); error != Zip_Error::None) return error;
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
        {
            kts::Scoped_Lock guard(mount_lock(mount));
            if (mount_operations(mount)->remove) (void)mount_operations(mount)->remove(mount, staging);
        }
        abandon_replacement(&staged);
    };
    Stream *out = nullptr;
    if (!archive->native_archive.empty()) {
        if (!open_own_temp(archive->ctx, archive->archive_path, &staged)) return Zip_Error::Open_Failed;
        staging = staged.temp;
        out = std::exchange(staged.stream, nullptr);
    } else {
        staging = working + ".tmp";
        if (!stream_open_file_on(archive->ctx, mount, staging,
                                 Stream_Flag::WRITE | Stream_Flag::CREATE | Stream_Flag::CACHED, Cache_Policy{}, &out))
            return Zip_Error::Open_Failed;
    }

    std::vector<Kept_Record> kept;
    kept.reserve(records.size());
    for (Central_Record &record : records) kept.push_back({stream, &record});
    Zip_Error error = write_archive(out, kept, end, stream);
    // All of it must be on the disk before it takes the old file's place.
    if (error == Zip_Error::None && !stream_flush(out)) error = Zip_Error::Write_Failed;
    stream_close(out);
    if (error != Zip_Error::None) {
        remove_staging();
        return error;
    }

    // The working file is closed (a file that is open cannot be replaced) and the rewritten one
    // moved over it. Should the move fail, the working file is opened again as it was.
    (void)stream_flush(stream);
    stream_close(stream);
    archive->stream = nullptr;
    bool moved_into_place = false;
    {
        kts::Scoped_Lock guard(mount_lock(mount));
        const Mount_Operations *ops = mount_operations(mount);
        moved_into_place = ops->rename && ops->rename(mount, staging, working);
    }
    if (!stream_open_file_on(archive->ctx, mount, working, reopen_flags, Cache_Policy{}, &archive->stream)) {
        archive->stream = nullptr;
        if (moved_into_place) {
            sys_release_owner(&archive->working.owner);
            archive->working.owner = std::exchange(staged.owner, -1);
        } else {
            remove_staging();
        }
        return Zip_Error::Open_Failed;
    }
    if (!moved_into_place) {
        remove_staging();
        return Zip_Error::Write_Failed;
    }
    // The working copy's name holds the staged file now, and its hold goes with it.
    sys_release_owner(&archive->working.owner);
    archive->working.owner = std::exchange(staged.owner, -1);

    // The index is read again from the rewritten file.
    archive->damaged = false;
    try {
        const std::string key = is_dir ? clean + "/" : clean;
        archive->removed.insert(key);
        archive->changed.erase(key);
    } catch (const std::exception &) {
        return Zip_Error::Out_Of_Memory;
    }
    forget_index_unlocked(archive);
    archive->tree = path_tree_init();
    if (!archive->tree.root) return Zip_Error::Out_Of_Memory;
    try {
        return read_index_unlocked(archive).error;
    } catch (const std::exception &) {
        return Zip_Error::Out_Of_Memory;
    }
}

}  // namespace

Zip_Error zip_rename_unlocked(Zip_Archive *archive, std::string_view old_path, std::string_view new_path) {
    if (!archive->writable || !archive->stream) return Zip_Error::Read_Only;
    const std::string from = zip_normalize_path(old_path);
    const std::string to = zip_normalize_path(new_path);
    if (!path_tree_find(&archive->tree, from)) return Zip_Error::No_Entry;
    if (path_tree_find(&archive->tree, to)) return Zip_Error::Entry_Exists;
    if (!archive->files.contains(from)) return Zip_Error::No_Entry;  // a folder

    // The content under the new name (opening it checks the new name's folder), appended as a
    // new entry; then the old name goes. Should that fail, the entry has both names.
    Zip_Error error = Zip_Error::None;
    Zip_File *target = zip_open_unlocked(archive, to, File_Flag::WRITE | File_Flag::CREATE, &error);
    if (!target) return error;
    i64 mtime = 0;
    error = zip_read_unlocked(archive, from, target->temp, &mtime);
    if (error == Zip_Error::None) error = zip_write_unlocked(archive, target);
    stream_close(target->temp);
    delete target;
    if (error != Zip_Error::None) return error;
    return zip_remove_unlocked(archive, from);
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

// --- sharing an archive with other programs ---

namespace {

// Numbers the working copies of archives on mounts other than the native one.
std::atomic<u64> g_working_copy_number{0};

// Whether a full path names a native file (of "sys", or of a folder mount over it).
bool names_native_file(Context *ctx, std::string_view path) {
    Mount *mount = nullptr;
    std::string inner;
    if (!find_mount_for_path(ctx, path, &mount, &inner)) return false;
    return mount_operations(mount) == &mount_sys_operations || mount_operations(mount) == &mount_path_operations;
}

// Begins a replacing write of the native archive: its new empty temporary file beside it
// ("<archive>.<pid>-<sequence>-<random>.tmp", held by the write until it ends), its target the
// native archive. Leftovers of killed runs go first.
bool open_own_temp(Context *ctx, std::string_view archive_path, Replacement *replacement) {
    if (!begin_replacement(ctx, archive_path, Cache_Policy{}, replacement)) return false;
    if (replacement->temp.empty()) {
        // A device or a pipe in the archive's place: no archive to copy.
        abandon_replacement(replacement);
        return false;
    }
    return true;
}

// Opens an empty working copy of this mount's own: of a native archive, the temporary file of a
// replacing write of it (open_own_temp).
bool open_working_copy_unlocked(Zip_Archive *archive, std::string_view archive_path, Stream **stream) {
    Context *ctx = archive->ctx;
    *stream = nullptr;
    if (names_native_file(ctx, archive_path)) {
        if (!open_own_temp(ctx, archive_path, &archive->working)) return false;
        archive->native_archive = archive->working.target;
        archive->pending_path = archive->working.temp;
        *stream = std::exchange(archive->working.stream, nullptr);
        return true;
    }
    archive->pending_path = core::format("%s.pending-%d", archive_path, g_working_copy_number.fetch_add(1));
    if (stream_open_file(ctx, archive->pending_path,
                         Stream_Flag::READ | Stream_Flag::WRITE | Stream_Flag::CREATE | Stream_Flag::CACHED,
                         Cache_Policy{}, stream))
        return true;
    *stream = nullptr;
    archive->pending_path.clear();
    return false;
}

// Opens the archive at its path as it is now, for reading, and checks it as mounting does. With
// no file there *current is null and the result is success; a file that cannot be opened gives
// Open_Failed (*error says why); otherwise *current is open, whatever the check found.
Zip_Status open_current_unlocked(Zip_Archive *archive, Stream **current, int *error) {
    *current = nullptr;
    *error = 0;
    Ent_Kind kind = Ent_Kind::FILE;
    if (!stream_open_file(archive->ctx, archive->archive_path, Stream_Flag::READ | Stream_Flag::CACHED,
                          Cache_Policy{}, current, error)) {
        *current = nullptr;
        return query(archive->ctx, archive->archive_path, &kind) ? fail(Zip_Error::Open_Failed) : Zip_Status{};
    }
    Zip_Archive check;
    check.ctx = archive->ctx;
    check.stream = *current;
    check.tree = path_tree_init();
    Zip_Status status;
    try {
        status = check.tree.root ? read_index_unlocked(&check) : fail(Zip_Error::Out_Of_Memory);
    } catch (const std::exception &) {
        status = fail(Zip_Error::Out_Of_Memory);
    }
    forget_index_unlocked(&check);
    return status;
}

// Takes the archive's lock, the lock file "<archive>.lock" beside a native archive (an archive on
// another mount is this process's alone, and its mount's lock is enough). Anything but success
// is said in the log; where the file system has no locks the commit goes on without one.
bool lock_archive_unlocked(Zip_Archive *archive, i64 wait_ns, int *handle) {
    *handle = -1;
    if (archive->native_archive.empty()) return true;
    const std::string lock_path = archive->native_archive + ".lock";
    bool (*const stop_requested)() = archive->ctx->stop_check.load();
    int error = 0;
    // Another run's end holds it for moments; a longer wait is said while it lasts.
    const i64 first_wait = std::min(wait_ns, ZIP_COMMIT_LOCK_NOTICE_NS);
    File_Lock_Result result = sys_lock_file(lock_path, first_wait, stop_requested, handle, &error);
    if (result == File_Lock_Result::Busy && wait_ns > first_wait) {
        core::log_warning("Another program holds '%s'; waiting up to %d seconds to write this run's changes to '%s'",
                          lock_path, wait_ns / NS_PER_SECOND, archive->archive_path);
        result = sys_lock_file(lock_path, wait_ns - first_wait, stop_requested, handle, &error);
    }
    switch (result) {
        case File_Lock_Result::Locked:
            return true;
        case File_Lock_Result::Unsupported:
            core::log_warning("'%s' cannot be locked on its file system: entries another program adds to '%s' at "
                              "the same moment may be lost",
                              lock_path, archive->archive_path);
            return true;
        case File_Lock_Result::Busy:
            core::log_warning("Another program held '%s' for %d seconds; this run's changes to '%s' are not written",
                              lock_path, wait_ns / NS_PER_SECOND, archive->archive_path);
            return false;
        case File_Lock_Result::Stopped:
            core::log_warning("The program is ending while another program holds '%s'; this run's changes to '%s' "
                              "are not written",
                              lock_path, archive->archive_path);
            return false;
        case File_Lock_Result::Failed:
            break;
    }
    core::log_warning("Could not lock '%s' (%s); this run's changes to '%s' are not written", lock_path,
                      error_text(error), archive->archive_path);
    return false;
}

// Sets the archive aside when, read again under its lock, it still is no archive (another program
// may have written a whole one meanwhile).
void set_aside_if_damaged_unlocked(Zip_Archive *archive) {
    int lock = -1;
    if (!lock_archive_unlocked(archive, ZIP_COMMIT_LOCK_WAIT_NS, &lock)) return;
    Stream *current = nullptr;
    int error = 0;
    const Zip_Status status = open_current_unlocked(archive, &current, &error);
    stream_close(current);
    if (current && zip_error_is_damage(status.error))
        (void)zip_set_aside_damaged(archive->ctx, archive->archive_path, status);
    sys_release_owner(&lock);
}

// The name of the merged archive's record: its cleaned name, with "/" for a folder.
std::string record_key(const Central_Record &record) { return record.is_dir ? record.name + "/" : record.name; }

// Writes the merge of the working copy into `current` (null: no archive; it may be the working
// copy itself) into `out`.
Zip_Error write_merge_unlocked(Zip_Archive *archive, Stream *current, Stream *out) {
    Stream *working = archive->stream;
    std::vector<Central_Record> theirs, ours;
    Zip_End_Record their_end, our_end;
    u64 size = 0, directory_end = 0;
    if (!stream_size(working, &size)) return Zip_Error::Read_Failed;
    if (!zip_find_end_record(working, &our_end)) return Zip_Error::No_End_Record;
    if (Zip_Error e = read_central_records(working, our_end, size, &ours, &directory_end); e != Zip_Error::None)
        return e;
    if (current) {
        if (!stream_size(current, &size)) return Zip_Error::Read_Failed;
        if (!zip_find_end_record(current, &their_end)) return Zip_Error::No_End_Record;
        if (Zip_Error e = read_central_records(current, their_end, size, &theirs, &directory_end); e != Zip_Error::None)
            return e;
    }
    // Of several records of one name the last is the one read, and the only one written.
    const auto last_of = [](const std::vector<Central_Record> &records) {
        std::map<std::string, usize> last;
        for (usize i = 0; i < records.size(); ++i) last[record_key(records[i])] = i;
        return last;
    };
    const std::map<std::string, usize> our_last = last_of(ours), their_last = last_of(theirs);

    // This mount's own entries; then every other entry of the archive that can stand beside them
    // (a file of another program where this mount made a folder of that name cannot).
    Zip_Archive merged;
    merged.tree = path_tree_init();
    if (!merged.tree.root) return Zip_Error::Out_Of_Memory;
    std::vector<Kept_Record> kept, own;
    Zip_Error error = Zip_Error::None;
    const auto take = [&](Stream *source, Central_Record &record, std::vector<Kept_Record> *into) {
        if (!fits_tree_unlocked(&merged, record.name, record.is_dir)) return;
        if (!is_root(record.name) && !path_tree_add(&merged.tree, record.name, record.is_dir))
            error = Zip_Error::Out_Of_Memory;
        into->push_back({source, &record});
    };
    for (usize i = 0; i < ours.size(); ++i) {
        const std::string key = record_key(ours[i]);
        if (archive->changed.contains(key) && our_last.at(key) == i) take(working, ours[i], &own);
    }
    for (usize i = 0; i < theirs.size(); ++i) {
        const std::string key = record_key(theirs[i]);
        if (!archive->changed.contains(key) && !archive->removed.contains(key) && their_last.at(key) == i)
            take(current, theirs[i], &kept);
    }
    path_tree_fini(&merged.tree);
    if (error != Zip_Error::None) return error;
    kept.insert(kept.end(), own.begin(), own.end());
    return current ? write_archive(out, kept, their_end, current) : write_archive(out, kept, our_end, working);
}

// The whole content of an entry of the archive; false when it cannot be read.
bool read_entry_bytes(Zip_Archive *archive, const std::string &name, std::string *bytes) {
    Stream *temp = nullptr;
    if (!stream_temp(archive->ctx, &temp)) return false;
    i64 mtime = 0;
    std::vector<u8> content;
    const bool read = zip_read_unlocked(archive, name, temp, &mtime) == Zip_Error::None && stream_read_all(temp, &content);
    stream_close(temp);
    if (read) bytes->assign(content.begin(), content.end());
    return read;
}

// Of every entry with a merge rule that this mount wrote and the archive `current` holds too, the
// merge of both versions is appended to the working copy as this mount's newest version of it.
// An entry that cannot be read or merged keeps this mount's version.
void merge_entries_unlocked(Zip_Archive *archive, Stream *current) {
    if (archive->merge_rules.empty()) return;
    Zip_Archive theirs;
    theirs.ctx = archive->ctx;
    theirs.stream = current;
    theirs.tree = path_tree_init();
    try {
        if (!theirs.tree.root || !read_index_unlocked(&theirs).ok()) {
            forget_index_unlocked(&theirs);
            return;
        }
        // The file entries the merged archive holds: this mount's own, and the others it keeps.
        std::set<std::string> present;
        for (const std::string &name : archive->names)
            if (!name.empty() && archive->changed.contains(name)) present.insert(name);
        for (const std::string &name : theirs.names)
            if (!name.empty() && !archive->changed.contains(name) && !archive->removed.contains(name))
                present.insert(name);
        for (const Zip_Merge_Rule &rule : archive->merge_rules) {
            std::string ours, other, merged;
            if (!archive->changed.contains(rule.name) || !theirs.files.contains(rule.name) ||
                !read_entry_bytes(archive, rule.name, &ours) || !read_entry_bytes(&theirs, rule.name, &other) ||
                !rule.merge(Zip_Merge_Input{ours, other, &archive->changed, &present}, &merged))
                continue;
            Stream *temp = nullptr;
            if (!stream_temp(archive->ctx, &temp)) continue;
            const std::span<const u8> bytes(reinterpret_cast<const u8 *>(merged.data()), merged.size());
            Zip_Error error = stream_write_all(temp, bytes) ? Zip_Error::None : Zip_Error::Write_Failed;
            if (error == Zip_Error::None)
                error = append_entry_unlocked(archive, rule.name, temp, core::wall_clock_ns());
            stream_close(temp);
            if (error != Zip_Error::None)
                core::log_warning("Could not merge the entry '%v' of '%s' with another run's (%v); this run's stays",
                                  rule.name, archive->archive_path, zip_error_message(error));
        }
    } catch (const std::exception &) {
        // Out of memory: this mount's versions stay.
    }
    forget_index_unlocked(&theirs);
}

// The end of a mount whose native archive is, under its lock, still the one its working copy was
// made from: the merge is the working copy with one record of each name, so the working copy's
// directory is written so, and the working copy renamed over the archive. What it holds of the
// entries it replaced stays in it, named by no record, while that is at most an eighth of it;
// beyond that (and where the archive changed) nullopt: the merge is written anew, without it.
std::optional<Zip_Commit> commit_working_copy_unlocked(Zip_Archive *archive) {
    File_Identity now{};
    if (archive->native_archive.empty() || archive->base == File_Identity{} ||
        !sys_file_identity(archive->native_archive, &now) || now != archive->base)
        return std::nullopt;

    // The last record of each name, in the order written, and the bytes they name.
    Stream *working = archive->stream;
    std::vector<Central_Record> records;
    Zip_End_Record end;
    u64 size = 0, directory_end = 0;
    if (!stream_size(working, &size) || !zip_find_end_record(working, &end) ||
        read_central_records(working, end, size, &records, &directory_end) != Zip_Error::None ||
        directory_end > end.offset)
        return std::nullopt;
    std::map<std::string, usize> last;
    for (usize i = 0; i < records.size(); ++i) last[record_key(records[i])] = i;
    std::vector<u8> directory;
    u64 named = 0;
    for (usize i = 0; i < records.size(); ++i) {
        if (last.at(record_key(records[i])) != i) continue;
        u8 bytes[ZIP_LOCAL_HEADER_SIZE];
        if (!read_fully(working, records[i].header.local_header_offset, bytes, sizeof bytes)) return std::nullopt;
        const Zip_Local_Header local = zip_decode_local_header(bytes);
        named += ZIP_LOCAL_HEADER_SIZE + local.name_length + local.extra_length + records[i].header.compressed_size;
        directory.insert(directory.end(), records[i].bytes.begin(), records[i].bytes.end());
    }
    const u64 new_size = u64(end.directory_offset) + directory.size() + ZIP_END_RECORD_SIZE + end.comment_length;
    if (named > end.directory_offset || (end.directory_offset - named) * 8 > new_size) return std::nullopt;

    // The directory and the end record where the old ones were, then every byte on the medium.
    std::vector<u8> comment(end.comment_length);
    Zip_End_Record new_end = end;
    new_end.disk_entries = new_end.total_entries = u16(last.size());
    new_end.directory_size = u32(directory.size());
    u8 end_bytes[ZIP_END_RECORD_SIZE];
    zip_encode_end_record(new_end, end_bytes);
    const u64 at = u64(end.directory_offset) + directory.size();
    const bool written = read_fully(working, end.offset + ZIP_END_RECORD_SIZE, comment.data(), comment.size()) &&
                         write_fully(working, end.directory_offset, directory.data(), directory.size()) &&
                         write_fully(working, at, end_bytes, sizeof end_bytes) &&
                         write_fully(working, at + ZIP_END_RECORD_SIZE, comment.data(), comment.size()) &&
                         (new_size == size || stream_truncate(working, new_size));
    if (!written) {
        core::log_warning("Could not write the changes of this run into '%s' (%s); it is left as it was",
                          archive->archive_path, error_text(stream_error(working)));
        return Zip_Commit::Failed;
    }

    // The working copy is the temporary file of a replacing write of the archive: committed as
    // one, it takes the archive's place. Its name and hold go with it, so nothing is left to
    // remove after, whichever way the commit ends.
    archive->working.stream = std::exchange(archive->stream, nullptr);
    archive->pending_path.clear();
    if (!commit_replacement(&archive->working)) {
        core::log_warning("Could not write the changes of this run into '%s' (%s); it is left as it was",
                          archive->archive_path, error_text(archive->working.error));
        return Zip_Commit::Failed;
    }
    return Zip_Commit::Written;
}

Zip_Commit merge_into_archive_unlocked(Zip_Archive *archive) {
    Context *ctx = archive->ctx;
    Stream *current = nullptr;
    int error = 0;
    const Zip_Status status = open_current_unlocked(archive, &current, &error);
    if (!current && !status.ok()) {
        core::log_warning("Could not read '%s' (%s); this run's changes to it are not written", archive->archive_path,
                          error_text(error));
        return Zip_Commit::Kept_Out;
    }
    // Of an archive damaged since the mount began, the working copy keeps what it held then.
    Stream *base = current;
    if (current && !status.ok()) {
        stream_close(current);
        current = nullptr;
        base = archive->stream;
        if (zip_error_is_damage(status.error)) {
            if (!zip_set_aside_damaged(ctx, archive->archive_path, status)) return Zip_Commit::Failed;
        } else {
            core::log_warning("Could not read '%s' (%v); this run's changes to it are not written",
                              archive->archive_path, status);
            return Zip_Commit::Kept_Out;
        }
    }

    if (current) merge_entries_unlocked(archive, current);

    // A native archive is written anew beside itself and renamed over it. Elsewhere the archive
    // is written in place, so the merge goes to a temporary file first.
    const bool native = !archive->native_archive.empty();
    Replacement replacement;
    Stream *merged = nullptr;
    bool opened = native ? begin_replacement(ctx, archive->archive_path, Cache_Policy{}, &replacement)
                         : stream_temp(ctx, &merged);
    if (native && opened) merged = replacement.stream;
    Zip_Error written = opened ? write_merge_unlocked(archive, base, merged) : Zip_Error::Open_Failed;
    stream_close(current);
    bool committed = false;
    if (native) {
        if (written == Zip_Error::None) {
            committed = commit_replacement(&replacement);
            error = replacement.error;
        } else if (opened) {
            abandon_replacement(&replacement);
        }
    } else if (written == Zip_Error::None) {
        u64 size = 0;
        if (stream_size(merged, &size) && begin_replacement(ctx, archive->archive_path, Cache_Policy{}, &replacement)) {
            stream_set_position(merged, 0);
            stream_set_position(replacement.stream, 0);
            if (stream_copy(replacement.stream, merged, size))
                committed = commit_replacement(&replacement);
            else
                abandon_replacement(&replacement);
            error = replacement.error;
        }
    }
    if (!native) stream_close(merged);
    if (committed) return Zip_Commit::Written;
    if (written != Zip_Error::None)
        core::log_warning("Could not write the changes of this run into '%s' (%s); it is left as it was",
                          archive->archive_path, zip_error_message(written));
    else
        core::log_warning("Could not write the changes of this run into '%s' (%s); it is left as it was",
                          archive->archive_path, error_text(error));
    return Zip_Commit::Failed;
}

}  // namespace

bool zip_set_aside_damaged(Context *ctx, std::string_view archive_path, const Zip_Status &why) {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    const std::string stamped = core::format("%s.damaged-%04d%02d%02d-%02d%02d%02d", archive_path, int(date.year()),
                                             unsigned(date.month()), unsigned(date.day()), time.hours().count(),
                                             time.minutes().count(), time.seconds().count());
    std::string aside = stamped;
    Ent_Kind kind = Ent_Kind::FILE;
    // One set aside earlier in the same second stays too.
    for (int n = 2; query(ctx, aside, &kind) && n < 100; ++n) aside = core::format("%s-%d", stamped, n);
    if (!rename(ctx, archive_path, aside)) {
        core::log_warning("'%s' is not a readable archive (%v) and could not be set aside; it is left as it is",
                          archive_path, why);
        return false;
    }
    core::log_warning("'%s' is not a readable archive (%v); it was set aside as '%s' and a new one is started",
                      archive_path, why, aside);
    return true;
}

void zip_set_entry_merge(Mount *mount, std::string_view name, Zip_Entry_Merge merge) {
    Zip_Archive *archive = archive_of(mount);
    kts::Scoped_Lock guard(&archive->lock);
    archive->merge_rules.push_back({zip_normalize_path(name), merge});
}

Zip_Commit zip_commit_unlocked(Zip_Archive *archive, i64 lock_wait_ns) {
    return commit_unlocked(archive, lock_wait_ns, false);
}

namespace {

// With `ending`, the working copy is not needed after: where the archive is still what it was
// copied from, the working copy itself becomes it (commit_working_copy_unlocked).
Zip_Commit commit_unlocked(Zip_Archive *archive, i64 lock_wait_ns, bool ending) {
    if (archive->archive_path.empty() || !archive->stream) return Zip_Commit::Unchanged;
    if (archive->copy_pending || (archive->changed.empty() && archive->removed.empty() && !archive->started_new))
        return Zip_Commit::Unchanged;
    if (archive->damaged) {
        core::log_warning("Could not write '%s' completely; '%s' is left as it was", archive->pending_path,
                          archive->archive_path);
        return Zip_Commit::Failed;
    }
    if (archive->kept_out) {
        core::log_warning("'%s' could not be read when this run began; its changes to it are not written",
                          archive->archive_path);
        return Zip_Commit::Kept_Out;
    }
    int lock = -1;
    if (!lock_archive_unlocked(archive, lock_wait_ns, &lock)) return Zip_Commit::Kept_Out;
    const std::optional<Zip_Commit> whole = ending ? commit_working_copy_unlocked(archive) : std::nullopt;
    const Zip_Commit result = whole ? *whole : merge_into_archive_unlocked(archive);
    sys_release_owner(&lock);
    return result;
}

}  // namespace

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
};

bool mount_zip_file(Context *ctx, std::string_view archive_path, std::string_view name, File_Flag flags, Mount **mount,
                    Zip_Status *status) {
    if (mount) *mount = nullptr;
    Zip_Status result;
    Mount_Request request;
    request.flags = flags | File_Flag::READ;
    request.source = Mount_Source::PATH;
    request.path = archive_path;
    {
        kts::Scoped_Lock guard(&ctx->mount_mutex);
        if (mount_name_taken_unlocked(ctx, name)) {
            result = fail(Zip_Error::Name_Taken);
        } else if (!mount_unlocked(ctx, name, Mount_Flag::READ | Mount_Flag::WRITE, &mount_zip_operations, request,
                                   mount)) {
            result = t_init_status.ok() ? fail(Zip_Error::Open_Failed) : t_init_status;
        }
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
        result = fail(Zip_Error::No_Memory_Mount);
    } else if (!link_memory_file(ctx, bytes, false, &linked)) {
        result = fail(Zip_Error::Out_Of_Memory);
    } else if (!stream_open_file(ctx, linked, Stream_Flag::READ | Stream_Flag::DELETE | Stream_Flag::CACHED,
                                 Cache_Policy{}, &stream)) {
        (void)remove(ctx, linked);
        result = fail(Zip_Error::Open_Failed);
    } else {
        Mount_Request request;
        request.flags = File_Flag::READ;
        request.source = Mount_Source::POINTER;
        request.pointer = stream;
        kts::Scoped_Lock guard(&ctx->mount_mutex);
        if (mount_name_taken_unlocked(ctx, name)) {
            stream_close(stream);
            result = fail(Zip_Error::Name_Taken);
        } else if (!mount_unlocked(ctx, name, Mount_Flag::READ, &mount_zip_operations, request, mount)) {
            // The mount's init owned the stream and closed it, which removed the linked file.
            result = t_init_status.ok() ? fail(Zip_Error::Open_Failed) : t_init_status;
        }
    }
    if (status) *status = result;
    return result.ok();
}

}  // namespace kio
