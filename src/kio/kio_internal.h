// What only the file-system package itself needs: the mount record and the platform layer.
#pragma once

#include "kio/kio.h"

#include "core/leave_point.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kio {

// The record behind a Mount handle.
struct Mount_Private {
    Context *ctx = nullptr;
    const Mount_Operations *operations = nullptr;  // static, not owned
    Mount_Flag flags{};
    void *instance = nullptr;  // owned by the type
    std::string label;         // the mount name
    kts::Recursive_Mutex lock{};
    Mount_Statistics statistics{};
    // An unmount found files still open on it and said so: a later one (the context's end
    // after an early unmount) does not say it again.
    bool open_files_reported = false;
};

// The mount's lock around one of its procedures, unless its type keeps its own state safe
// (Mount_Operations::own_locks): then nothing is held, so that a blocking system call inside the
// procedure holds no lock of the file system while it waits (core/leave_point.h).
struct Mount_Guard {
    explicit Mount_Guard(Mount *mount);
    ~Mount_Guard();
    Mount_Guard(const Mount_Guard &) = delete;
    Mount_Guard &operator=(const Mount_Guard &) = delete;

    Mount *locked = nullptr;
};

// Whether a mount or an alias is called `name`; the caller holds the context lock (the second
// takes it).
bool mount_name_taken_unlocked(Context *ctx, std::string_view name);
bool mount_name_taken(Context *ctx, std::string_view name);

// Adds alias -> name unless the alias exists, name is an alias or no mount is called name.
// The caller holds the context lock.
void register_mount_alias_unlocked(Context *ctx, std::string_view alias, std::string_view name);

// Copies the content of a file of one mount to a file of another and removes the source; the
// cross-mount half of `kio::rename`. Both paths are full paths ("label://inner").
[[nodiscard]] bool rename_across_mounts(Context *ctx, const std::string &old_full, const std::string &new_full);

// --- streams and the block cache ---

// One page held by a block cache.
struct Cache_Page {
    u64 page = 0;   // its number in the file: offset / page_size
    u32 slot = 0;   // the slot of `data` that holds it
    u32 uses = 0;   // hits since it was loaded (saturating)
    u32 dirty = 0;  // 1 while it holds bytes not yet written back
};

struct Cache {
    Stream *stream = nullptr;
    u64 page_size = 0;
    u64 page_count = 0;
    // The held pages in load order (at most page_count); `used` is their number.
    std::vector<Cache_Page> pages;
    u64 used = 0;
    u8 *data = nullptr;     // page_count slots of page_size bytes, aligned to page_size
    std::vector<u64> slots;  // bit i set while slot i holds a page
    // What the file is known to hold: its size at opening, raised to the end of every page
    // written back. Pages below it are filled from the file.
    u64 end = 0;
    // The stream's logical size: raised to the end of every transfer; the file is cut to it
    // when the cache is written back.
    u64 size = 0;
    usize hint = 0;  // index of the entry hit last (checked first)
};

// The record behind a Stream handle.
struct Stream_Private {
    File *file = nullptr;
    Mount *mount = nullptr;
    Stream_Flag flags{};
    std::string path;  // the inner path, forward slashes
    bool ok = false;   // false after a transfer that moved nothing or a failed size query or flush
    int error = 0;     // the system's error number of the failure that cleared `ok`; 0: none known
    u64 position = 0;  // of the sequential operations
    Cache cache;       // with Stream_Flag::CACHED only
};

// Clears `ok`; the first failure keeps the system's reason of the call that just failed.
void mark_stream_failed(Stream *stream);
// Wraps a file the mount has already opened (for reading and writing) in a stream, as
// stream_open_file_on would have opened `path`; the stream owns the file from then on (closed
// here when it fails).
[[nodiscard]] bool stream_adopt_file(Context *ctx, Mount *mount, std::string_view path, File *file, Stream_Flag flags,
                                     std::optional<Cache_Policy> policy, Stream **stream);

// Sets up an empty cache of the stream; false when its memory cannot be had.
[[nodiscard]] bool cache_init(Cache *cache, Stream *stream, const Cache_Policy &policy);
// The entry holding page `page`, loaded (and another evicted) when needed; null when the page
// cannot be had (a failed eviction write-back, or nothing read of a page the file holds).
Cache_Page *cache_get_page(Cache *cache, u64 page);
// The same for a write: with `whole` the page is about to be overwritten entirely, so it is
// not filled from the file.
Cache_Page *cache_get_page_for_write(Cache *cache, u64 page, bool whole);
// The bytes of a held page's slot.
u8 *cache_slot_data(Cache *cache, const Cache_Page *page);
// Writes every dirty page back and releases all pages, then cuts the file to the logical size.
// False when anything could not be written.
[[nodiscard]] bool cache_flush(Cache *cache);
// Writes dirty pages back (failures mark the stream failed), cuts the file and frees the cache.
// False when anything could not be written.
bool cache_fini(Cache *cache);
// Frees the cache's memory without writing anything back; nothing for a freed cache.
void cache_free(Cache *cache);
// Gives the stream a new size: the cache is written back, the file cut or grown to `size`.
[[nodiscard]] bool stream_truncate(Stream *stream, u64 size);

// --- the memory mount ---

// One file of a memory mount.
struct Mem_Fs_File {
    kts::Atomic<bool> open{};  // true while a stream holds the file; changed by exchange only
    std::string name;          // the path it was created or linked under
    u8 *data = nullptr;
    i64 capacity = 0;     // bytes available at data
    bool owned = false;   // data belongs to the file (writable, growable, freed with it)
    i64 size = 0;         // at most capacity
    i64 link_slot = 0;    // of a linked file
    bool linked = false;  // made by linking: deleted when its stream closes
    i64 mtime = 0;        // ns since 1970 UTC: every write of a byte or more, every truncation
    i64 atime = 0;        // every successful open
};

// One memory mount's state. `lock` guards every field and the records' names.
struct Mem_Fs {
    kts::Mutex lock{};
    std::unordered_map<std::string, Mem_Fs_File *> files;  // keyed by the exact path
    Path_Tree tree;
    std::vector<u64> link_slots;  // bit b of word w: slot w * 64 + b is in use
};

void mem_fs_file_init(Mem_Fs_File *file, std::string_view name);
void mem_fs_file_fini(Mem_Fs_File *file);
// Forgets the record (map, tree, its link slot) and frees it. The caller holds `lock`.
void mem_fs_delete_unlocked(Mem_Fs *fs, Mem_Fs_File *file);
// Grows (by about half the capacity each step) or shrinks the record's size. Lent memory can
// only shrink.
[[nodiscard]] bool mem_fs_file_resize(Mem_Fs_File *file, i64 size);
// Lexical cleaning of a memory path.
std::string mem_fs_normalize_path(std::string_view path);
// Opens the exact path; null on failure. The caller holds `lock`.
Mem_Fs_File *mem_fs_open_unlocked(Mem_Fs *fs, std::string_view path, File_Flag flags);
[[nodiscard]] bool mem_fs_rename_unlocked(Mem_Fs *fs, std::string_view old_path, std::string_view new_path);
[[nodiscard]] bool mem_fs_list_unlocked(Mem_Fs *fs, std::string_view path, std::vector<Ent> *entries);
// Links the bytes as a new file "/tmp/<slot>" and returns that name; empty when memory ran out.
// The caller holds `lock`.
std::string mem_fs_link_unlocked(Mem_Fs *fs, std::span<const u8> data, bool copy);

// --- per platform (platform_linux.cpp, mount_sys_linux.cpp) ---

// The native form of a "sys" path, ready for a system call: false for an empty path and for
// one with a NUL byte inside (which the system would cut short).
[[nodiscard]] bool sys_native_path(std::string_view path, std::string *native);
// The current directory, whatever its length (empty when it cannot be read).
std::string current_directory();

// The native mount's slots keep the system's error number of their first failure since the
// last clear on the calling thread. Taking it clears it; the stream layer clears it before each
// call that may reach a mount, so a reason taken after a failure belongs to that failure (0 when
// the failing mount type is not the native one).
int take_system_error();
void clear_system_error();
// Keeps `error` as the reason of a failing slot of another mount type (the network mount's
// failed fetch), unless a reason is kept already.
void keep_system_error(int error);
// The words of the network mount's error numbers (ERROR_NET_TRANSFER, ERROR_NET_STATUS); empty
// for any other number.
std::string net_error_text(int error);
// The file a write to the native path lands in: symbolic links followed (at most 40), a
// relative link read from its own folder. A path that is not a link, or is missing, is its own
// target. False (*error set) for a loop of links or a link that cannot be read. `found`, when
// given, tells whether the path itself names anything (a file, a folder, a link even dangling).
[[nodiscard]] bool sys_resolve_links(std::string_view path, std::string *target, int *error, bool *found = nullptr);
// Whether the native path names something that is neither a regular file nor a folder (a
// device, a pipe, a socket): such a file is written in place, never replaced or removed.
bool sys_is_special_file(std::string_view path);
// Gives the open native file the permission bits of the file at `path`; nothing to do when
// that file does not exist. False (*error set) when the bits cannot be set.
[[nodiscard]] bool sys_copy_mode(std::string_view path, File *file, int *error);

// One system call that may block for as long as a share takes to answer, as a leave point of
// `kind` (core::Leave_Kind::File_Write for a write or a sync, File_Call for the others): `call`
// answers as the system does (negative, errno set, on failure) and is made again when a signal
// cut it short. No lock of the file system may be held around it (the scope then marks nothing).
// errno is the call's own afterwards.
template <class Call>
auto sys_blocking(core::Leave_Kind kind, Call call) {
    decltype(call()) result;
    int error = 0;
    {
        const core::Leave_Point point(kind);
        do result = call();
        while (result < 0 && errno == EINTR);
        error = errno;
    }
    errno = error;
    return result;
}
// The calls that ask the file system about a name or an open file, each a leave point
// (File_Call) made again when a signal cut it short: a share slow to answer holds them as long as
// it holds a read. stat(2) (links followed) or lstat(2) of the native path, fstat(2), fstatat(2),
// readlink(2) and fchmod(2): 0 or the count as the system gives it, -1 with errno set.
int sys_stat_path(const char *path, struct stat *st, bool follow_links = true);
int sys_stat_descriptor(int fd, struct stat *st);
int sys_stat_at(int dir, const char *name, struct stat *st, int flags);
ssize_t sys_read_link(const char *path, char *buffer, usize size);
int sys_change_mode(int fd, mode_t mode);
// access(2) of the native path, as a leave point: 0, or -1 with errno set.
int sys_can_access(const char *path, int mode);
// readdir(3) of a folder's listing, as a leave point: the next entry, or null at its end.
dirent *read_folder_entry(DIR *dir);
// close(2) of a descriptor, as a leave point (a share may take its time to write the file back);
// never made again, as the descriptor is gone whatever it answers. 0, or -1 with errno set.
int sys_close_descriptor(int fd);
// fcntl(2) of an open-file-description lock command (F_OFD_SETLK, F_OFD_GETLK) on the
// descriptor, as a leave point (a share's lock service may take its time to answer): 0, or -1
// with errno set.
int sys_byte_lock(int fd, int command, struct ::flock *lock);
// opendir(3) and closedir(3) of a folder's listing, as leave points.
DIR *open_folder_listing(const char *path);
void close_folder_listing(DIR *dir);
// open(2), again when a signal cut it short: the descriptor, or -1 with errno set.
int sys_open_retrying(const char *path, int flags, int mode);
// flock(2) of the descriptor, again when a signal cut it short: 0, or -1 with errno set. Both
// are leave points (sys_blocking).
int sys_lock_retrying(int fd, int operation);
// Whether flock(2) failed with `reason` because the file system keeps no such locks (some
// network shares answer so), not because of a holder or a fault.
bool sys_locks_unsupported(int reason);
// Pushes the folder of the native path (its own entry list) to the medium; failures are ignored.
void sys_sync_folder_of(std::string_view path);
// Whether the native path still names the file open at `fd`, which is still in a folder (not
// removed). A link at the path is followed only with `follow_links`.
bool sys_names_open_file(int fd, std::string_view path, bool follow_links);
// A native file of the mount made from a descriptor open for reading and writing, which the
// file owns from then on (closed here when it fails). False (*error set) when it cannot be had.
[[nodiscard]] bool sys_adopt_descriptor(int fd, File **file, int *error);

// A second native file of the open file `file` for reading alone (its own descriptor of the same
// open file, which the first one's close leaves open), made without a call that may block: a
// reader that works outside the lock guarding `file` reads the same bytes through it, and a file
// moved over the name meanwhile is not refused for it. False when the process has no descriptor
// or memory left.
[[nodiscard]] bool sys_duplicate_for_reading(File *file, File **copy);

// The native file a replacing write of the full path replaces (links followed, a folder mount's
// file the native one under it); empty for a file of another mount or one that cannot be named.
std::string native_write_target(Context *ctx, std::string_view path);
// The temporary file of a replacing write of the native `target` (replace_linux.cpp): a new
// name of this process and write, created exclusively and held (*owner, released with
// sys_release_owner) until the write ends; *file is the same open file, for the write's
// stream. False (*error set) when it cannot be made.
[[nodiscard]] bool sys_create_own_temp(std::string_view target, std::string *temp, int *owner, File **file,
                                       int *error);
void sys_release_owner(int *owner);
// Whether the native regular file is held by a writer's exclusive lock (a temporary file's
// owner, sys_create_own_temp, in this process or another).
bool sys_held_by_writer(const std::string &native);
// Removes the temporary files of the native `target`'s replacing writes that nobody holds and
// whose process has ended, the claim of its name that no live writer stands behind
// (sys_move_by_claim), and with a temporary file in its claiming form the target too while it is
// an empty file (the claim an earlier version made at the name itself); any other file is left
// as it is. The folder is read whole, so
// `stop_requested` (may be null) is asked every few thousand names: a stop leaves the rest.
void sys_remove_orphan_temps(std::string_view target, bool (*stop_requested)() = nullptr);
// The same for every file of the native folder at once, in one read of it (a claiming temporary
// file's target found among its names), without the claims: those go with their own target's
// write (sys_remove_stale_claim). *names_read gets the names read; false when a stop ended the
// read before its end.
[[nodiscard]] bool sys_remove_folder_orphans(std::string_view folder, bool (*stop_requested)(), u64 *names_read);
// Removes the claim of the native `target`'s name that no live writer stands behind; a look at
// the claim's name only, unless there is one.
void sys_remove_stale_claim(std::string_view target);
// A folder's search for killed writers' files (sys_remove_folder_orphans) is made again by the
// replacing writes of one context once they have written this many files into it for each name
// the last search read: each write pays a share of that many names, however large the folder.
constexpr u64 ORPHAN_SEARCH_NAMES_PER_WRITE = 64;
// Whether the native path names an empty file that a writer killed between its claim and its
// rename left (sys_rename_new), now removed with that writer's temporary file; false, and
// nothing removed, for anything else.
[[nodiscard]] bool sys_remove_dead_claim(std::string_view path, bool (*stop_requested)() = nullptr);
// Whether `name` is the name of a temporary file of a replacing write of a file named
// `file_name` in the same folder; *pid gets the id of the process that made it, *claim (may be
// null) whether the name is in its claiming form (the write has claimed or is claiming the
// target).
[[nodiscard]] bool parse_temp_name(std::string_view name, std::string_view file_name, long *pid,
                                   bool *claim = nullptr);
// The claiming form of the temporary file `temp` of a replacing write of the native `target`
// (the same folder and name, ending in ".claim.tmp"); empty when `temp` is no such file's name.
std::string sys_claiming_temp_name(std::string_view temp, std::string_view target);
// Renames the native file to a name where nothing stands (links count), and pushes the folder to
// the medium; false (*error set, EEXIST when something is there, EBUSY when either file is
// open in this process) otherwise, both left as they are. Works where the file system has
// neither a rename that refuses to replace nor hard links (sys_move_by_claim).
[[nodiscard]] bool sys_rename_new(std::string_view from, std::string_view to, int *error);
// The move of sys_rename_new where the file system can only rename over a file: a replacing
// write's temporary file takes its claiming form (sys_claiming_temp_name), the name's claim is
// created exclusively beside it (never at the name itself, which only ever names a whole file),
// and while the name is free the file is renamed onto it in one rename; the claim then goes. A
// claim left by a killed writer is taken away by the next writer of the name. 0, or the system's
// error number (EEXIST when the name is taken or another live writer claims it), `from` then
// left as it was.
int sys_move_by_claim(const std::string &from, const std::string &to);
// The lock of the native folder; *handle is the system's while it is held.
[[nodiscard]] Folder_Lock_Result sys_lock_folder(std::string_view folder, int *handle, int *error);
// Removes the native folder when it is empty and no export's folder lock holds it; false when it
// stays (on a file system without folder locks too: nobody can tell whether an export has just
// made it).
[[nodiscard]] bool sys_remove_unheld_folder(std::string_view folder);
// Called, when set, before each lock call of sys_lock_folder on the folder it has opened:
// attempt 0 right after the open, 1, 2, ... while it waits for shared locks to go (tests make
// the folder go or come back there, or hold a lock on it).
extern void (*sys_folder_lock_hook)(std::string_view folder, int attempt);
// Called, when set, by sys_remove_unheld_folder while it holds the empty folder (its shared
// lock and its mark), right before its rmdir (tests stop a removal there).
extern void (*sys_folder_removal_hook)(std::string_view folder);
// Called, when set, by sys_move_by_claim once it has made its claim of the name `to` and before
// it renames onto it (tests stop a writer there).
extern void (*sys_claim_hook)(std::string_view to);
// Called, when set, at the end of each read of a folder for killed writers' files with the
// number of names it read (tests count what the writes into a folder pay).
extern void (*sys_orphan_search_hook)(std::string_view folder, u64 names_read);

// The exclusive lock of the native file `path` (made empty when missing, never removed),
// waited for up to `wait_ns` while `stop_requested` (may be null) says no; *handle is the
// system's while it is held (released with sys_release_owner). Busy: another holder kept it all
// that time; Stopped: the stop check said yes first; Unsupported: the file system has no such
// locks, and nothing is held; Failed: *error says why.
enum class File_Lock_Result : u8 { Locked, Busy, Stopped, Unsupported, Failed };
[[nodiscard]] File_Lock_Result sys_lock_file(std::string_view path, i64 wait_ns, bool (*stop_requested)(), int *handle,
                                             int *error);

// What tells one state of a native file from another: the file (device and inode), its size and
// its modification time (of its content; a change of its mode or owner alone does not show).
// All zero: not known.
struct File_Identity {
    u64 device = 0;
    u64 inode = 0;
    u64 size = 0;
    i64 mtime_ns = 0;
    bool operator==(const File_Identity &) const = default;
};
// The identity of the native file `path` (links followed); false when it cannot be had.
[[nodiscard]] bool sys_file_identity(std::string_view path, File_Identity *identity);

// Fills ctx->environment from the process environment; a later equal name replaces an earlier.
void read_environment(Context *ctx);
// Detects the three platform paths (forward slashes). HOME is created when it is missing.
void detect_platform_paths(Context *ctx);

}  // namespace kio
