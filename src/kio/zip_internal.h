// What only the zip mount and its tests need: the archive index, the open-entry record, the
// archive's records as fields, the reading and editing procedures behind the mount's slots, and
// (at the end) what its three files share: the format's records and tools (zip_format.cpp), the
// mount (mount_zip.cpp) and the sharing (zip_share.cpp).
//
// The instance lock (`Zip_Archive::lock`) guards every field of the instance; procedures named
// _unlocked expect the caller to hold it. The lock is held for looking up and publishing, and
// across no call of the file system: a drive slow to answer holds the thread that made the call
// alone (core/leave_point.h). The mount's
// slots are called without the mount's lock and take neither it nor the context lock around a
// call of the file system.
//
// An edit (an entry written and closed, removed or renamed, a folder made or removed) takes the
// archive's edit turn (zip_take_edit_turn), one edit at a time, and works with no lock held: while
// it holds the turn it alone touches the working copy's stream and cache, `working`,
// `pending_path`, `native_archive`, `changed`, `removed` and `damaged`, and it sets the fields
// readers look at (the index, the tree, `stream`, `original`, `copy_pending`) under the lock
// once its bytes are written back to the file. Readers never touch the working copy's stream
// while an edit holds the turn: an entry's bytes are read through a descriptor of the reader's
// own (zip_open_entry). Where a reader can have none (no descriptor is left, or the archive is on
// another mount) it takes the turn itself and reads through the stream's cache with no lock held.
// The end's commit (zip_close_unlocked, from the mount's fini) runs on an instance that no
// other thread can reach any more. Open entries (`Zip_File`) work on their own temporary file and
// need no lock.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kio/kio_internal.h"

namespace kio {

using core::u16;

// Record signatures and sizes.
inline constexpr u32 ZIP_LOCAL_SIGNATURE = 0x04034b50;
inline constexpr u32 ZIP_CENTRAL_SIGNATURE = 0x02014b50;
inline constexpr u32 ZIP_END_SIGNATURE = 0x06054b50;
// The ZIP64 end record's locator, which stands right before the end record.
inline constexpr u32 ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
inline constexpr u64 ZIP64_LOCATOR_SIZE = 20;
// General-purpose flag bit 11: the entry's name (and comment) are UTF-8.
inline constexpr u16 ZIP_FLAG_UTF8 = 0x0800;
// "Version made by" of an entry made on an NTFS host (high byte 11), format version 0.
inline constexpr u16 ZIP_MADE_BY_NTFS = 0x0B00;
inline constexpr u64 ZIP_LOCAL_HEADER_SIZE = 30;
inline constexpr u64 ZIP_CENTRAL_HEADER_SIZE = 46;
inline constexpr u64 ZIP_END_RECORD_SIZE = 22;
// Longer names fail the archive when read and are never written.
inline constexpr u64 ZIP_MAX_NAME_LENGTH = 4096;
// A deflated entry that claims to inflate to more than this fails to open: opening inflates the
// whole entry into a temporary file, and a few kilobytes of deflate can claim gigabytes.
// (Entry_Too_Large's message names it.)
inline constexpr u64 ZIP_MAX_INFLATED_SIZE = u64(1) << 30;
// Opening a deflated entry larger than this says so in the log before it inflates.
inline constexpr u64 ZIP_LARGE_ENTRY_BYTES = u64(256) << 20;
// The chunk of every copy, inflation and checksum pass (one buffer of this size).
inline constexpr u64 ZIP_COPY_CHUNK = 262144;

// How long a commit waits for another program's commit of the same archive to end (a stop
// request ends the wait sooner), and after how long of it the wait is said in the log.
inline constexpr i64 ZIP_COMMIT_LOCK_WAIT_NS = i64(30) * 1000000000;
inline constexpr i64 ZIP_COMMIT_LOCK_NOTICE_NS = i64(1) * 1000000000;

// One file entry of the index.
struct Zip_Entry {
    i64 data_offset = 0;  // where the entry's data starts in the archive
    i64 compressed_size = 0;
    i64 uncompressed_size = 0;
    bool deflated = false;  // method 8; false for method 0 (stored)
    i64 mtime = 0;          // ns since 1970 UTC; 0 when the archive's date and time are not valid
    i64 name_index = 0;     // into Zip_Archive::names
    bool original = false;  // the data is in Zip_Archive::original, not in the working copy
};

// What an entry's merge is given at a commit (Zip_Merge_Rule): this mount's content of the
// entry, the archive's current one (another run's), the names this mount wrote ("name", or
// "name/" for a folder), and the names of the file entries the merged archive holds.
struct Zip_Merge_Input {
    std::string_view ours;
    std::string_view theirs;
    const std::set<std::string> *written = nullptr;
    const std::set<std::string> *present = nullptr;
};
// Makes the merged content in *merged; false keeps this mount's own content as it is.
using Zip_Entry_Merge = bool (*)(const Zip_Merge_Input &input, std::string *merged);
// An entry (an index of the other entries, say) that the commit merges instead of putting this
// mount's version over the other run's.
struct Zip_Merge_Rule {
    std::string name;  // cleaned
    Zip_Entry_Merge merge = nullptr;
};

// One zip mount's state.
struct Zip_Archive {
    Context *ctx = nullptr;
    kts::Mutex lock{};
    // The archive (for a writable file mount, its working copy once it has one), read and written
    // at absolute offsets; owned, closed at the end. Null for a mount made without a source.
    Stream *stream = nullptr;
    // Keyed by the entry's cleaned name; the keys are the strings of `names`.
    std::unordered_map<std::string, Zip_Entry> files;
    // Cleaned names of the file entries in the order read or appended; an entry that was
    // replaced leaves an empty string in its old place.
    std::vector<std::string> names;
    Path_Tree tree;  // every file and directory; the root is a directory with an empty path
    // Set only for a mount made from a file with WRITE: the archive's path as given, and the
    // full path of this mount's own working copy (empty until it has one). Of a native archive
    // that is the temporary file of a replacing write of the archive
    // ("<archive>.<pid>-<sequence>-<random>.tmp", held, and removed by the next writer once this
    // process is gone); of another mount's archive, "<archive>.pending-<number>" on that mount. At
    // the end (zip_commit_unlocked) the archive, still as it was copied, is replaced by the copy
    // itself, or gets this mount's changes merged into what it holds by then and the copy is
    // removed.
    std::string archive_path;
    std::string pending_path;
    // Of a native archive after the mount's first change: the archive as the mount read it, in
    // place, where the entries it held are read from (Zip_Entry::original). The working copy then
    // holds only this mount's own entries, and the end writes the archive once, merged with what
    // it holds by then. Null otherwise.
    Stream *original = nullptr;
    // Of a native archive: the native file (links followed), and the replacing write of it whose
    // temporary file is the working copy (its stream is `stream` while the mount works on it).
    std::string native_archive;
    Replacement working{};
    // The native archive as it was when the mount read it, the file the working copy is made of
    // (all zero: not known, or there was none). An end that finds it so makes the working copy
    // the archive.
    File_Identity base{};
    // The names this mount wrote and removed ("name", or "name/" for a folder record): what the
    // commit puts over the archive's current entries, and what it leaves out of them.
    std::set<std::string> changed;
    std::set<std::string> removed;
    // Entries that this mount wrote and another run changed too are merged by these at the commit.
    std::vector<Zip_Merge_Rule> merge_rules;
    // The stream is the archive itself, read in place: nothing was changed yet, and the first
    // change makes the working copy.
    bool copy_pending = false;
    // Started as a new empty archive (CREATE, and none that reads): the commit writes the archive
    // even when nothing was changed.
    bool started_new = false;
    // The archive was there but could not be read: the mount works, and nothing is written to
    // the archive at the end (it is said in the log).
    bool kept_out = false;
    // WRITE was asked for and there is an archive stream: entries may be written, removed and
    // renamed. Without it the archive never changes.
    bool writable = false;
    // A write to the working copy failed and could not be undone: nothing is written to the
    // archive at the end.
    bool damaged = false;
    // The system's error number of the last append whose writes stopped short (0 when none is
    // known). Written and read by the edit turn's holder.
    int append_error = 0;
    // How long the end waits for another program's lock of the archive.
    i64 lock_wait_ns = ZIP_COMMIT_LOCK_WAIT_NS;
    // An edit holds the turn (it works with no lock held), or a reader that reads through the
    // working copy's cache. Another waits for `turns_given` to change, with no lock held: the
    // turn may be held as long as a drive takes to answer its calls.
    bool editing = false;
    u32 turns_given = 0;  // changed under the lock as the turn is given back, then woken
    // The edit that holds the turn closes `stream` and puts another file in its place (a removal
    // that rewrites the whole archive): readers of its entries read them through `replaced`, a
    // descriptor of the file as it was, or where there is none wait for the turn.
    bool replacing_stream = false;
    Stream *replaced = nullptr;
};


enum class Zip_Commit : u8 {
    Unchanged,  // the mount changed nothing: the archive is left alone
    Written,    // the archive holds the merge
    Kept_Out,   // not written: the archive could not be read, or its lock was held too long
    Failed,     // not written: the merge or its replacing write failed
};

// One open entry: the file handle the mount gives out.
struct Zip_File {
    File_Flag flags{};
    std::string name;        // the cleaned path
    Stream *temp = nullptr;  // the entry's whole content, a temporary file removed at close
    i64 mtime = 0;
    i64 atime = 0;
};

// The end of central directory record.
struct Zip_End_Record {
    u64 offset = 0;  // where the record was found
    u16 disk = 0;
    u16 directory_disk = 0;
    u16 disk_entries = 0;
    u16 total_entries = 0;
    u32 directory_size = 0;
    u32 directory_offset = 0;
    u16 comment_length = 0;
};

// The fixed 46 bytes of a central directory file header.
struct Zip_Central_Header {
    u32 signature = ZIP_CENTRAL_SIGNATURE;
    u16 version_made_by = 0;
    u16 version_needed = 0;
    u16 flags = 0;
    u16 method = 0;
    u16 time = 0;
    u16 date = 0;
    u32 crc32 = 0;
    u32 compressed_size = 0;
    u32 uncompressed_size = 0;
    u16 name_length = 0;
    u16 extra_length = 0;
    u16 comment_length = 0;
    u16 disk_start = 0;
    u16 internal_attributes = 0;
    u32 external_attributes = 0;
    u32 local_header_offset = 0;
};

// The fixed 30 bytes of a local file header.
struct Zip_Local_Header {
    u32 signature = ZIP_LOCAL_SIGNATURE;
    u16 version_needed = 0;
    u16 flags = 0;
    u16 method = 0;
    u16 time = 0;
    u16 date = 0;
    u32 crc32 = 0;
    u32 compressed_size = 0;
    u32 uncompressed_size = 0;
    u16 name_length = 0;
    u16 extra_length = 0;
};

// Little-endian encoding of the records (the buffers hold exactly the record's fixed size).
void zip_encode_end_record(const Zip_End_Record &record, u8 *out);
void zip_encode_central_header(const Zip_Central_Header &header, u8 *out);
void zip_encode_local_header(const Zip_Local_Header &header, u8 *out);
Zip_Central_Header zip_decode_central_header(const u8 *bytes);
Zip_Local_Header zip_decode_local_header(const u8 *bytes);

// The lexical cleaning of lookup paths (that of the memory mount).
std::string zip_normalize_path(std::string_view path);
// The index name of a stored entry name: backslashes turned into slashes, cleaned, a trailing
// "/" marking a directory. False for a name that would lie outside the archive: rooted,
// climbing above the root with "..", or a file entry that names the root itself.
[[nodiscard]] bool zip_clean_entry_name(std::string_view stored, std::string *name, bool *is_dir);
// The time of an entry's MS-DOS date and time fields (UTC); 0 for an invalid combination.
i64 dos_date_time_to_time(u16 date, u16 time);

// Finds the end record (the last candidate whose comment ends exactly at the end of the
// archive) and leaves the stream's position just after it, at the comment.
[[nodiscard]] bool zip_find_end_record(Stream *stream, Zip_End_Record *record);
// Reads 46 bytes at the stream's position and advances it; the signature is not checked.
[[nodiscard]] bool zip_read_central_header(Stream *stream, Zip_Central_Header *header);

// Mounting from a file: with WRITE in `flags` the archive is copied to its working copy first.
// The instance's lock is not needed (the instance is not shared yet).
[[nodiscard]] Zip_Status zip_open_file(Zip_Archive *archive, Context *ctx, std::string_view archive_path,
                                       File_Flag flags);
// Reads the index of an open archive stream, which the instance owns from here on (on failure
// too: it is closed then). With CREATE in `flags` a new empty archive is written instead.
[[nodiscard]] Zip_Status zip_open_stream(Zip_Archive *archive, Context *ctx, Stream *stream, File_Flag flags);
// Forgets the index and closes the archive stream; for a writable file mount the changes are
// committed (zip_commit_unlocked) and what is left of the working copy removed. Called with the
// instance alone (the mount's fini: no other thread reaches it), with no lock held.
void zip_close_unlocked(Zip_Archive *archive);
// The end's commit of a writable file mount (zip_close_unlocked), under the archive's lock, which
// is waited for up to `lock_wait_ns` and no longer than the context's stop check says no; a mount
// that changed nothing takes none and writes nothing. Where the working copy is a whole copy (of
// an archive on another mount; a native archive's holds only the mount's own entries) and the
// archive is, under the lock, still the file it was made of, the working copy itself, its
// directory written with one record of each name, takes its place by the replacing write it was
// opened as (`working`). Otherwise the archive as it is now is read again and written anew, once,
// through a replacing write, with one record of each name: the names this mount wrote come from the
// working copy (merged with the archive's own where a merge rule says so), the names it removed
// are left out, and every other entry of the archive stays, also those that other programs added
// since the mount began. An archive that does not read as one is set aside first
// (zip_set_aside_damaged). What was not written is said in the log.
Zip_Commit zip_commit_unlocked(Zip_Archive *archive);
// Has the commits of the writable zip mount merge the entry `name` through `merge` where this
// mount wrote it and the archive holds another run's version (see Zip_Merge_Rule).
void zip_set_entry_merge(Mount *mount, std::string_view name, Zip_Entry_Merge merge);
// Renames the archive file that fails to read as an archive to "<archive>.damaged-<UTC date and
// time>" and says so in the log; true when it was set aside. Call with the archive's lock held.
bool zip_set_aside_damaged(Context *ctx, std::string_view archive_path, const Zip_Status &why);
// Whether a failure to read an archive says its bytes are not a valid archive (rather than that
// they could not be read).
bool zip_error_is_damage(Zip_Error error);

// Inflates or copies the entry `name` into `temp` from offset 0; *mtime gets its time.
[[nodiscard]] Zip_Error zip_read_unlocked(Zip_Archive *archive, std::string_view name, Stream *temp, i64 *mtime);
// Opens an entry (see the mount's `open`); null on failure, with *error (may be null) saying
// why. An entry that cannot be read is also logged with its reason.
Zip_File *zip_open_unlocked(Zip_Archive *archive, std::string_view path, File_Flag flags,
                            Zip_Error *error = nullptr);
// The same without the archive's lock held: the lock is taken for the look-up, and an entry of
// a native archive whose bytes are all on the file is read with no lock held, through a
// descriptor of the open's own; any other is read through the stream's cache by the holder of the
// edit turn, which the open takes, with no lock held.
Zip_File *zip_open_entry(Zip_Archive *archive, std::string_view path, File_Flag flags, Zip_Error *error = nullptr);
// The archive's edit turn: taken (waited for while another edit holds it) and given back, each
// under the archive's lock, which the caller does not hold. The wait holds no lock and is a
// leave point (core/leave_point.h): the turn's holder may be held by its drive for as long as
// that does not answer, and a stop may end the run meanwhile. The procedures that change the
// archive (zip_write_entry to zip_rename_entry, zip_append_entry) are called by the thread that
// holds the turn, or by the only thread that can reach the instance (its open, its end), without
// the lock.
void zip_take_edit_turn(Zip_Archive *archive);
void zip_give_edit_turn(Zip_Archive *archive);
// Appends the open entry to the archive, stored, and registers it. Errors are returned for the
// tests; the mount's `close` reports success whatever happens.
Zip_Error zip_write_entry(Zip_Archive *archive, Zip_File *file);
// Appends a record of the folder `path` (its missing parents come with it), so that it stays
// while empty and after the archive is mounted again.
[[nodiscard]] Zip_Error zip_make_folder(Zip_Archive *archive, std::string_view path);
// Rewrites the archive without every record of the file entry `path`, into a file beside the
// working file on its mount; once that is complete it is moved over the working file and the
// index is read again. Any failure before the move leaves the archive and the index as they were.
// The file's folder stays: one that only its name made gets a record of its own.
[[nodiscard]] Zip_Error zip_remove_entry(Zip_Archive *archive, std::string_view path);
// Removes an empty folder: from the tree, and from a writable archive its records (rewritten as
// a removal is; its own folder stays). Folder_Not_Empty while it holds anything.
[[nodiscard]] Zip_Error zip_remove_folder(Zip_Archive *archive, std::string_view path);
// Appends the content of `old_path` under `new_path` (a free name in an existing folder), then
// removes `old_path`; when only the removal fails the entry has both names.
[[nodiscard]] Zip_Error zip_rename_entry(Zip_Archive *archive, std::string_view old_path, std::string_view new_path);
[[nodiscard]] bool zip_list_unlocked(Zip_Archive *archive, std::string_view path, std::vector<Ent> *entries);

// --- shared by the format's tools (zip_format.cpp), the mount (mount_zip.cpp) and the sharing
// (zip_share.cpp) ---

inline constexpr u64 ZIP_U16_MAX = 0xFFFFull;
inline constexpr u64 ZIP_U32_MAX = 0xFFFFFFFFull;

inline Zip_Status zip_fail(Zip_Error error, i64 offset = -1) { return {error, offset}; }
// Whether a cleaned path names the archive's root.
inline bool zip_is_root(std::string_view path) { return path.empty() || path == "."; }
// Whether [offset, offset + size) lies inside an archive of `total` bytes.
inline bool zip_in_bounds(u64 offset, u64 size, u64 total) { return offset <= total && size <= total - offset; }
// The whole buffer at an absolute offset, repeating short transfers; a transfer of 0 fails.
[[nodiscard]] bool zip_read_fully(Stream *stream, u64 offset, void *data, u64 size);
[[nodiscard]] bool zip_write_fully(Stream *stream, u64 offset, const void *data, u64 size);

// The index. Puts the entry under its name, replacing (and blanking the name of) an earlier one.
[[nodiscard]] bool zip_register_entry_unlocked(Zip_Archive *archive, const std::string &name, Zip_Entry entry);
// Whether a name can join the tree as it is: a file has no children and is never a folder too,
// so that what the tree holds does not depend on the order of the records.
bool zip_fits_tree_unlocked(Zip_Archive *archive, std::string_view name, bool is_dir);
void zip_forget_index_unlocked(Zip_Archive *archive);
// Reads the index of the archive stream: the end record, then every central record with its local
// header. The tree is set up.
[[nodiscard]] Zip_Status zip_read_index_unlocked(Zip_Archive *archive);
// Inflates `compressed` bytes of raw deflate at `offset` of the archive into `temp`, refusing
// a stream that gives more or fewer than `expected` bytes: it never inflates past the size the
// entry claims (plus the one byte that shows the lie). Stopped once `ctx`'s stop check (may be
// null) says yes, asked once per chunk past the first 16 MiB.
[[nodiscard]] Zip_Error zip_inflate_entry(Context *ctx, Stream *archive, u64 offset, u64 compressed, u64 expected,
                                          Stream *temp);

// A central record of the archive as a whole byte string.
struct Zip_Central_Record {
    std::vector<u8> bytes;  // 46 bytes, the name, the extra field, the comment
    Zip_Central_Header header;
    std::string name;  // cleaned
    bool is_dir = false;
};
// Reads every central record that the end record counts; *end_of_directory gets the position
// after the last one.
[[nodiscard]] Zip_Error zip_read_central_records(Stream *stream, const Zip_End_Record &end, u64 size,
                                                 std::vector<Zip_Central_Record> *records, u64 *end_of_directory);
// An archive's directory as read from its stream.
struct Zip_Directory {
    u64 size = 0;  // of the stream, bytes
    Zip_End_Record end;
    std::vector<Zip_Central_Record> records;
    u64 end_of_records = 0;  // the position after the last central record
};
// Reads the stream's size, its end record and every central record the end record counts.
[[nodiscard]] Zip_Error zip_read_directory(Stream *stream, Zip_Directory *out);
// One central record of an archive being written, and the archive stream its entry is read from.
struct Zip_Kept_Record {
    Stream *source = nullptr;
    Zip_Central_Record *record = nullptr;
};
// Writes a whole archive into `out` from offset 0: every kept record's local entry (header, name,
// extra field, data) copied from its source, once even when several records of one source name
// it; then the kept records, pointing at the new places; then an end record like `end` (counts,
// size and offset made anew) and the comment that `end` gives, read from `comment_source`.
[[nodiscard]] Zip_Error zip_write_archive(Stream *out, std::vector<Zip_Kept_Record> &kept, const Zip_End_Record &end,
                                          Stream *comment_source);

// Appends one entry, stored: a file with the content of `temp`, or with a null `temp` the
// folder `clean` (a record named "clean/" with no data), which keeps the folder when it is
// empty and after the archive is mounted again. The first change makes the working copy. The
// bytes are written with no lock held, and written back to the file before the entry is
// published under the lock.
[[nodiscard]] Zip_Error zip_append_entry(Zip_Archive *archive, std::string_view clean, Stream *temp,
                                                  i64 mtime);

// The working copy. Whether a full path names a native file (of "sys", or of a folder mount over it).
bool zip_names_native_file(Context *ctx, std::string_view path);
// Begins a replacing write of the native archive: its new empty temporary file beside it
// ("<archive>.<pid>-<sequence>-<random>.tmp", held by the write until it ends), its target the
// native archive. Leftovers of killed runs go first.
[[nodiscard]] bool zip_open_own_temp(Context *ctx, std::string_view archive_path, Replacement *replacement);
// Opens an empty working copy of this mount's own: of a native archive, the temporary file of a
// replacing write of it (`working`); of another mount's, "<archive>.pending-<number>" there.
[[nodiscard]] bool zip_open_working_copy(Zip_Archive *archive, std::string_view archive_path, Stream **stream);
// The first change of a mount that reads its archive in place. Of a native archive: a working copy
// that starts as an empty archive takes the stream's place, and the archive stays open as
// `original`, where the entries it holds are read from. Otherwise the archive's bytes go into the
// working copy, which takes the stream's place (the index's offsets hold in it); only at the
// mount's open, before any reader can reach the instance. The copy is made with no lock held and
// put in place under the lock.
[[nodiscard]] Zip_Error zip_make_working_copy(Zip_Archive *archive);
// Removes this mount's own working copy (its stream is closed) and lets go of its hold.
void zip_discard_working_copy_unlocked(Zip_Archive *archive);
// Sets the archive aside when, read again under its lock, it still is no archive (another program
// may have written a whole one meanwhile).
void zip_set_aside_if_damaged_unlocked(Zip_Archive *archive);

}  // namespace kio
