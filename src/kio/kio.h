// kio: the virtual file system.
//
// Every file of the system is named by a path made of a mount name, "://" and a path inside that
// mount ("exe://config.ini", "home://logs/"); a path without "://" is a native path of the mount
// "sys". A mount is an instance of a mount type: a table of procedures (`Mount_Operations`)
// that the same operations reach for native folders, memory, archives and the rest. Inside the
// file system every separator is a forward slash; backslashes are turned into forward slashes
// when a path enters. Paths are UTF-8 with an explicit length.
//
// Init/fini: `kio::init` after `kts::init` and before the logger starts writing files;
// `kio::fini` after every stream is closed, before `kts::fini`. There is one file-system
// context per process: `kio::init` makes the context it is given the global one, which
// `kio::register_mount_alias` and `kio::path_absname` use.
//
// Thread rules: any thread may call any procedure. The context lock (`Context::mount_mutex`)
// guards the mount list and the aliases; each mount's own lock guards its type's calls that
// work on paths (open, temp, close, remove, rename, list, mkdir, rmdir, query, abspath, fini).
// Lock order: the context lock before a mount lock, and a mount lock before any lock a mount
// type keeps inside its instance. Both locks are recursive. Transfers (read_at, write_at, stat,
// truncate, flush, ready, reset) are called without a lock; a type guards its shared state
// for them itself. The path tree does no locking at all: its users hold their own lock. A
// stream (and its block cache) belongs to one thread at a time; streams of one mount may be
// used from several threads at once.
//
// Three parts have headers of their own, which this one includes (other packages include this
// one): flags.h (the flag sets), process.h (child processes) and dialog.h (file dialogs).
#pragma once

#include "core/core.h"
#include "kio/dialog.h"
#include "kio/flags.h"
#include "kio/process.h"
#include "kts/kts.h"

#include <atomic>
#include <map>
#include <set>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kio {

using core::i64;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

// --- entries ---

enum class Ent_Kind : i64 { FILE = 0, DIRECTORY = 1 };

// One directory entry.
struct Ent {
    std::string name;  // the entry's own name, without its folder
    Ent_Kind kind = Ent_Kind::FILE;
    i64 mtime = 0;  // nanoseconds since 1970-01-01 UTC; 0 where the mount type has no time
    i64 atime = 0;
};

// Frees every entry and the list's storage; the list is empty afterwards.
void ents_free(std::vector<Ent> *entries);

// --- mounts ---

struct Context;
struct Mount_Private;
// The handle callers hold; its record is private to the package.
using Mount = Mount_Private;
// A mount type's file handle; each type decides what it points at.
struct File;

// What a mount type's `init` is asked to mount.
enum class Mount_Source : u8 { NONE = 0, PATH = 1, POINTER = 2 };
struct Mount_Request {
    File_Flag flags{};
    Mount_Source source = Mount_Source::NONE;
    std::string_view path{};  // with Mount_Source::PATH; must outlive the mount call only
    void *pointer = nullptr;  // with Mount_Source::POINTER: an object such as an open stream
};

// The procedure table of a mount type. Every procedure but init and fini gets the mount first;
// a type reaches its state through `mount_instance`. Paths arrive with forward slashes. A type
// may leave a slot empty; the core calls the slots it needs without checking.
struct Mount_Operations {
    std::string_view name;
    // Creates the type's state from the request; false refuses the mount. Context lock held.
    bool (*init)(Context *ctx, const Mount_Request &request, void **instance) = nullptr;
    // Releases the state; the mount is out of the list and nothing is open on it. No lock held.
    void (*fini)(Context *ctx, void *instance) = nullptr;
    // Opens the inner path; with CREATE creates or empties it. Mount lock held.
    bool (*open)(Mount *mount, std::string_view path, File_Flag flags, File **file) = nullptr;
    // A new empty temporary file open for reading and writing, and its path. Mount lock held.
    bool (*temp)(Mount *mount, File **file, std::string *path) = nullptr;
    // Closes the file; the handle is dead afterwards. Mount lock held. *failed (false on entry)
    // is set when bytes written through the file could not all be kept (an archive's entry not
    // appended); the reason, when one is known, is then kept as the calling thread's system error.
    bool (*close)(Mount *mount, File *file, bool *failed) = nullptr;
    // Up to `size` bytes at `offset`; the count moved, 0 at the end or on failure. No lock.
    u64 (*read_at)(Mount *mount, File *file, void *data, u64 size, u64 offset) = nullptr;
    u64 (*write_at)(Mount *mount, File *file, const void *data, u64 size, u64 offset) = nullptr;
    // The current size in bytes. No lock.
    bool (*stat)(Mount *mount, File *file, u64 *size) = nullptr;
    bool (*truncate)(Mount *mount, File *file, u64 size) = nullptr;
    // Pushes buffered data to the medium. No lock.
    bool (*flush)(Mount *mount, File *file) = nullptr;
    // True when the content can be read now; a type may wait here. No lock.
    bool (*ready)(Mount *mount, File *file) = nullptr;
    // Returns the file to a usable state. No lock.
    void (*reset)(Mount *mount, File *file) = nullptr;
    // The procedures below run under the mount lock.
    bool (*remove)(Mount *mount, std::string_view path) = nullptr;
    // Moves a file within this mount, replacing the target.
    bool (*rename)(Mount *mount, std::string_view old_path, std::string_view new_path) = nullptr;
    // Appends the entries of a folder to *entries.
    bool (*list)(Mount *mount, std::string_view path, std::vector<Ent> *entries) = nullptr;
    // Creates one folder.
    bool (*mkdir)(Mount *mount, std::string_view path) = nullptr;
    // Removes an empty folder.
    bool (*rmdir)(Mount *mount, std::string_view path) = nullptr;
    // True when the path exists; *kind says whether it is a folder.
    bool (*query)(Mount *mount, std::string_view path, Ent_Kind *kind) = nullptr;
    // An absolute form of the path. For a RECURSIVE mount it must resolve on another mount.
    bool (*abspath)(Mount *mount, std::string_view path, std::string *out) = nullptr;
    // The procedures keep the type's state safe themselves and are called without the mount
    // lock ("Mount lock held" above does not hold): the native mount and the folder mounts over
    // it, whose system calls may block on a share for as long as it likes, the archives, which
    // read their entries from such a share, and the network mount, which reads its cache archive:
    // they must hold no lock another thread (the end of a run, core/leave_point.h) would wait for
    // meanwhile.
    bool own_locks = false;
};

// Counters of one mount, changed with atomic additions by the stream layer.
struct Mount_Statistics {
    kts::Atomic<u64> wr_bytes{};      // bytes write_at reported written through streams
    kts::Atomic<u64> rd_bytes{};      // bytes read_at reported read
    kts::Atomic<u64> total_files{};   // files ever opened, temporary files included
    kts::Atomic<u64> opened_files{};  // files open now
};

// One row of `kio::mounts`: a mount's name and its counters as read.
struct Mount_Summary {
    std::string name;
    u64 wr_bytes = 0;
    u64 rd_bytes = 0;
    u64 total_files = 0;
    u64 opened_files = 0;
};

// The type of the native mount "sys".
extern const Mount_Operations mount_sys_operations;
// The devices "null" (endless zero bytes) and "random" (the operating system's random source),
// read-only; mounted as "dev".
extern const Mount_Operations mount_dev_operations;
// A folder of "sys" as a mount of its own (request: Mount_Source::PATH, the folder's full path);
// mounted as "exe", "cwd" and "home". Inner paths that climb above the folder with ".." are
// refused.
extern const Mount_Operations mount_path_operations;
// Files and folders in process memory; mounted as "mem".
extern const Mount_Operations mount_mem_operations;
// Web resources, read-only: the inner path (a host name and a path) is fetched with an HTTP GET
// (over HTTPS unless it names its scheme) and answered from the response cache
// "home://net-cache.zip", mounted as "net-cache", while the response's freshness lasts. Call
// `ready` until it is true before reading or asking for the size, which otherwise wait for the
// transfer. Mounted as "net", with the aliases "http" and "https", which keep their scheme:
// "http://host/x" reaches the mount as "http://host/x" and is fetched in the clear, as
// "net://http://host/x" is. A failed fetch gives a stream error of ERROR_NET_TRANSFER or
// ERROR_NET_STATUS (or the system's ECONNREFUSED), which error_text words.
extern const Mount_Operations mount_net_operations;

// --- the context ---

enum class Platform_Path : u8 { EXE = 0, CWD = 1, HOME = 2 };
inline constexpr usize PLATFORM_PATH_COUNT = 3;
// "EXE", "CWD", "HOME".
std::string_view platform_path_name(Platform_Path path);

struct Context {
    kts::Context *kts_ctx = nullptr;  // not owned
    // The process environment, read once by init.
    std::map<std::string, std::string, std::less<>> environment;
    // Indexed by Platform_Path: the program's folder, the current directory and the per-user
    // data folder; forward slashes, no trailing separator added.
    std::string platform_paths[PLATFORM_PATH_COUNT];
    kts::Recursive_Mutex mount_mutex{};  // the context lock
    std::vector<Mount *> mounts;          // owned, in mount order
    std::map<std::string, std::string, std::less<>> mount_aliases;  // alias -> mount name
    Mount *mem_mount = nullptr;
    Mount *dev_mount = nullptr;
    Mount *net_mount = nullptr;
    Mount *sys_mount = nullptr;
    Mount *exe_mount = nullptr;
    Mount *cwd_mount = nullptr;
    Mount *home_mount = nullptr;
    // A PEM file of the certificate authorities the network mount trusts instead of the
    // system's (a loopback test server's); empty: the system's. Set before init, or later with
    // `set_net_ca_file`; kept by fini.
    std::string net_ca_file;
    // The lock of the records of native folders below.
    kts::Mutex new_files_lock{};
    // What waits of the file system ask (set_stop_check); null: never stopped.
    std::atomic<bool (*)()> stop_check{nullptr};
    // The native folders that lock_folder found on a file system without folder locks, by
    // device and inode (under new_files_lock): a file claimed new that someone else made there
    // may be another export's.
    std::set<std::pair<u64, u64>> unlockable_folders;
    // The native folders an export has claimed (claim_folder), by device and inode (under
    // new_files_lock): the names each held when it was claimed, and those written new since.
    struct Claimed_Folder {
        std::string folder;  // as the claim named it
        std::set<std::string, std::less<>> names;
    };
    std::map<std::pair<u64, u64>, Claimed_Folder> claimed_folders;
    // The native folders replacing writes have searched for killed writers' files, by device
    // and inode (under new_files_lock): the names the last search read and the files written
    // into it since, which make the next search due (at most ORPHAN_SEARCH_FOLDERS, the least
    // recently written forgotten first).
    struct Orphan_Search {
        u64 names = 0;
        u64 writes = 0;
        u64 used = 0;  // orphan_search_uses at its last write
        bool searching = false;
    };
    std::map<std::pair<u64, u64>, Orphan_Search> orphan_searches;
    u64 orphan_search_uses = 0;
    // The dialog and process providers of the context are kept, keyed by context, in
    // dialog.cpp and process.cpp.
};

// Installs the check that the waits of the context ask every few milliseconds (null: none, the
// default). Once it says yes, a native dialog's program is ended and the dialog gives no path,
// and a zip mount's end stops waiting for another program's lock of its archive and writes
// nothing to it, so that a process asked to end (a termination signal) waits for neither a user
// who may never answer nor another program.
void set_stop_check(Context *ctx, bool (*stop_requested)());
// What the context's stop check says now; false without one.
bool stop_requested(Context *ctx);

// Starts the file system in ctx: mounts "sys", reads the environment, detects the platform
// paths, then mounts what `options` asks for. app_name names the per-user folder ("fumoraxy").
// A failed mount ends start-up: the context is shut down again and false returned.
[[nodiscard]] bool init(Context *ctx, kts::Context *kts_ctx, std::string_view app_name, Init_Flag options);
// Unmounts every mount, last first, and empties the context. Every stream must be closed.
void fini(Context *ctx);
// Makes the network mount trust the PEM file's certificate authorities instead of the system's
// (empty: the system's again) for every later transfer; certificates are always verified. Its
// client is restarted, so no stream of the network mount may be open (call it at start-up,
// before the first web read). Without a network mount only the field changes.
void set_net_ca_file(Context *ctx, std::string_view ca_file);
// The context of the latest init (nullptr before it and after its fini).
Context *global_context();
// For the whole process, once at program start: a write to a pipe whose reader has gone fails
// with EPIPE, and one past the file-size limit a scheduler set (ulimit -f) with EFBIG ("File too
// large"), as a full disk fails, instead of ending the process. The programs the process starts
// get the default actions back.
void ignore_write_signals();

// Resolves a full path to its mount and the path inside it. A path without "://" is a native
// path of "sys", passed whole. "name://rest": aliases are looked up first; a RECURSIVE mount
// rewrites rest through its abspath and resolves again; otherwise one trailing "/" of a rest
// of at least two bytes is dropped. Fails on an unknown name and on a rest that climbs above
// its mount with "..". The caller holds the context lock.
[[nodiscard]] bool find_mount_for_path_unlocked(Context *ctx, std::string_view path, Mount **mount,
                                                std::string *inner);
// The same under the context lock.
[[nodiscard]] bool find_mount_for_path(Context *ctx, std::string_view path, Mount **mount, std::string *inner);

// Mounts type `type` under `name`. Fails when the name is taken by a mount or an alias, or when
// the type's init refuses. *mount (may be null) receives the handle. The caller holds the
// context lock.
[[nodiscard]] bool mount_unlocked(Context *ctx, std::string_view name, Mount_Flag flags, const Mount_Operations *type,
                                  const Mount_Request &request, Mount **mount);
// The same, taking the context lock itself, but not across the type's init: an init that reads
// its source (an archive on a share slow to answer) holds no other user of the file system.
[[nodiscard]] bool mount(Context *ctx, std::string_view name, Mount_Flag flags, const Mount_Operations *type,
                         const Mount_Request &request, Mount **mount);
// Unmounts when no file (nor an archive's edit, which counts as one) is open on the mount, else says why and keeps it;
// drops the aliases naming it. The caller holds the context lock, which the type's end then runs under.
[[nodiscard]] bool unmount_unlocked(Context *ctx, Mount *mount);
// The same taking the context lock, but not across the type's end (an archive's commit): null is ignored.
void unmount(Context *ctx, Mount *mount);
// Says in the log, once per mount, each mount that still has files open, which the context's end
// would leave (the words its unmount says), not counting `kept` files open on the mount of
// `kept_path` (a logger's own file, closed by the logger's end before the context's): the end of
// a run says what it leaves while its logger still runs.
void say_mounts_left_open(Context *ctx, std::string_view kept_path, u64 kept);
// On the global context: makes `alias` name the mount `name`. Ignored when the alias exists,
// when `name` is itself an alias or when no mount is called `name`.
void register_mount_alias(std::string_view alias, std::string_view name);
// Every mount's name and counters, in mount order.
std::vector<Mount_Summary> mounts(Context *ctx);

// What a mount type's procedures see of their mount.
void *mount_instance(const Mount *mount);
Context *mount_context(const Mount *mount);
std::string_view mount_label(const Mount *mount);
Mount_Flag mount_flags(const Mount *mount);
const Mount_Operations *mount_operations(const Mount *mount);
Mount_Statistics *mount_statistics(Mount *mount);
// The mount's own lock (for the stream layer and mount types that call their own slots).
kts::Recursive_Mutex *mount_lock(Mount *mount);

// --- operations on full paths ---

// The entries of a folder; on failure *entries is empty.
[[nodiscard]] bool list(Context *ctx, std::string_view path, std::vector<Ent> *entries);
[[nodiscard]] bool remove(Context *ctx, std::string_view path);
// Within one mount the mount's rename; across mounts a copy, then removal of the source.
[[nodiscard]] bool rename(Context *ctx, std::string_view old_path, std::string_view new_path);
// Creates the folder and every missing parent. Returns whether the last mkdir succeeded.
bool mkdir_all(Context *ctx, std::string_view path);
// The outermost folder of the path that is not there, the first one mkdir_all would make
// (the path itself when only it is missing); empty when the path is there.
[[nodiscard]] std::string outermost_missing_folder(Context *ctx, std::string_view path);
// True when the path exists; *kind tells whether it is a folder.
[[nodiscard]] bool query(Context *ctx, std::string_view path, Ent_Kind *kind);
[[nodiscard]] bool query_on(Mount *mount, std::string_view path, Ent_Kind *kind);
[[nodiscard]] bool abspath_on(Mount *mount, std::string_view path, std::string *out);

// --- streams ---

// How a stream is opened. The first four bits are those of File_Flag and reach the mount type;
// DELETE removes the file when the stream is closed, DELETE_ON_FAILURE when it is closed after
// a failure (`stream_ok` false), CACHED gives it a block cache.
enum class Stream_Flag : u8 {
    READ = 1 << 0,
    WRITE = 1 << 1,
    CREATE = 1 << 2,
    APPEND = 1 << 3,
    DELETE = 1 << 4,
    DELETE_ON_FAILURE = 1 << 5,
    CACHED = 1 << 6,
    SHARE_REPLACE = 1 << 7,  // File_Flag::SHARE_REPLACE
};
template <>
inline constexpr bool is_flag_set<Stream_Flag> = true;

// The block cache of a stream: page_count pages of page_size bytes (a power of two, also the
// alignment of the page memory). The defaults are what every file reader asks for (1 MiB).
struct Cache_Policy {
    u64 page_size = 4096;
    u64 page_count = 256;
};

// An open file of any mount. Opaque; one thread uses a stream at a time.
struct Stream_Private;
using Stream = Stream_Private;

// Opens the inner path of a mount. APPEND needs WRITE; READ or WRITE is needed. Files of "sys"
// (except under "/proc" and "/sys") are opened for reading as well and get a block cache when
// a policy is given; elsewhere CACHED asks for one, and without a policy there is none. An
// appending stream has no cache: on "sys" each write reaches the file's end at once (see
// File_Flag::APPEND), wherever the position (the size at opening, moved on by this stream's
// writes) says. A cached stream is opened for reading too (its pages are filled from the
// file). When it fails, *error (may be null) gets the system's error number ("No such file or
// directory"; 0 when the mount type gave none). A read alone of "sys" opens only a regular file:
// a pipe, a device or a socket gives ERROR_NOT_REGULAR_FILE at once (the open never waits for a
// pipe's writer).
[[nodiscard]] bool stream_open_file_on(Context *ctx, Mount *mount, std::string_view path, Stream_Flag flags,
                                       std::optional<Cache_Policy> policy, Stream **stream, int *error = nullptr);
// Resolves a full path and opens it on its mount; a path that resolves to no mount gives ENOENT.
[[nodiscard]] bool stream_open_file(Context *ctx, std::string_view path, Stream_Flag flags,
                                    std::optional<Cache_Policy> policy, Stream **stream, int *error = nullptr);
// A new empty temporary file of "sys" ("kio_" in the system's temporary folder), open for
// reading and writing, uncached, removed when closed.
[[nodiscard]] bool stream_temp(Context *ctx, Stream **stream);
// Writes the cache back, closes the file and frees the stream (removing the file when DELETE,
// or DELETE_ON_FAILURE after a failure, asks for it). Null is ignored. False when what was
// written could not all be kept, by the cache's write-back or by the mount's close (an entry
// that could not be appended to its archive); *error (may be null) then gets the system's
// error number (0 when none is known), else 0. The stream is freed either way.
bool stream_close(Stream *stream, int *error = nullptr);
// Closes the file (removing it when `remove_file`) and frees the stream, without the cache.
// False, with *error as for stream_close, when the mount's close could not keep what was written.
bool stream_cleanup(Stream *stream, bool remove_file, int *error = nullptr);

// Up to `size` bytes at `offset`; the count moved, 0 at the end of the file or on failure. A
// count of 0 marks the stream failed. The position does not move.
[[nodiscard]] u64 stream_read_at(Stream *stream, void *data, u64 size, u64 offset);
[[nodiscard]] u64 stream_write_at(Stream *stream, const void *data, u64 size, u64 offset);
// The whole buffer at the position, which then advances by its length. False at once on a
// failed stream; on failure the position stays.
[[nodiscard]] bool stream_read(Stream *stream, void *data, u64 size);
[[nodiscard]] bool stream_write(Stream *stream, const void *data, u64 size);
// The size: the cache's logical size, else the mount's (a failure marks the stream failed).
[[nodiscard]] bool stream_size(Stream *stream, u64 *size);
// Writes the cache back and flushes the file. False (and the stream failed) when anything could
// not be written.
[[nodiscard]] bool stream_flush(Stream *stream);
// Returns the file to a usable state and clears the failure.
void stream_reset(Stream *stream);

// Small reads for header probes. Each reads at the position with repeated positional reads
// and advances the position only when every byte arrived. On a stream that has failed: value 0,
// false. A read that delivers nothing fails the stream: false, *value holds the bytes gathered
// so far (little-endian) and the position stays.
[[nodiscard]] bool stream_read_u8(Stream *stream, u8 *value);
[[nodiscard]] bool stream_read_u16(Stream *stream, core::u16 *value);  // little-endian
// Moves the position by delta when the stream is good and the new position lies in 0..size
// (both ends included); otherwise leaves it, recording nothing. A size that cannot be had fails
// the stream.
void stream_skip(Stream *stream, i64 delta);

// The whole content. With a known size one read from offset 0 (the position ends at the size);
// on a failed stream or an unknown size, reads from offset 0 until a read gives nothing, and
// then succeeds with what it got (possibly nothing).
[[nodiscard]] bool stream_read_all(Stream *stream, std::vector<u8> *bytes);
// Writes the bytes from offset 0 (the position ends after them).
[[nodiscard]] bool stream_write_all(Stream *stream, std::span<const u8> bytes);
// Opens, reads everything, closes. False with no bytes when the file cannot be opened or read;
// *error (may be null) then gets the system's error number (0 when none is known).
[[nodiscard]] bool read_entire_file(Context *ctx, std::string_view path, std::vector<u8> *bytes,
                                    int *error = nullptr);
// Creates or empties the file, writes the bytes, flushes, closes. True only when every byte
// reached the file (the close's too: an entry of an archive is appended as it closes); *error
// (may be null) gets the system's error number of a failure (0 when none is known), else 0.
[[nodiscard]] bool write_entire_file(Context *ctx, std::string_view path, std::span<const u8> bytes,
                                     int *error = nullptr);
[[nodiscard]] inline bool write_entire_file(Context *ctx, std::string_view path, std::string_view bytes,
                                            int *error = nullptr) {
    return write_entire_file(
        ctx, path, std::span<const u8>(reinterpret_cast<const u8 *>(bytes.data()), bytes.size()), error);
}

// Replaces the file's content with the bytes through a Replacement (below), so the path holds
// either its old content or the whole new one. *error (may be null) receives the system's
// error number of a failure (0 when none is known).
[[nodiscard]] bool write_entire_file_replacing(Context *ctx, std::string_view path, std::span<const u8> bytes,
                                               int *error = nullptr);
// The same, of pieces written one after another as one file's bytes.
[[nodiscard]] bool write_pieces_replacing(Context *ctx, std::string_view path,
                                          std::span<const std::span<const u8>> pieces, int *error = nullptr);
[[nodiscard]] inline bool write_entire_file_replacing(Context *ctx, std::string_view path, std::string_view bytes,
                                                      int *error = nullptr) {
    return write_entire_file_replacing(
        ctx, path, std::span<const u8>(reinterpret_cast<const u8 *>(bytes.data()), bytes.size()), error);
}

// --- replacing a file ---

// A file written under a temporary name beside the file it replaces and renamed over it once
// complete, so that the file holds either its old content or the whole new one, after a crash
// or a power loss too. On the native mount (and on a folder mount, which names a native file)
// a symbolic link is followed to the file it names (the link stays a link), and the temporary
// file is the write's own: "<target>.<process id>-<sequence>-<random>.tmp" in the target's
// folder (for a name too long to carry that tail, the name cut short, "~" and a hash of it,
// then the tail), created for it alone and locked by it while the write lives. The stream
// writes into the file so created, never reopening its name; no other writer writes there, and
// the clearing of leftovers (begin_replacement) opens it only to find it locked and leave it.
// It gets the old file's permission bits, and before the rename its bytes are pushed to the
// medium; the folder is pushed after it. Other mounts have no such failures to guard against:
// there the file is written in place and removed when the write fails.
struct Replacement {
    Stream *stream = nullptr;  // the new content goes here; null once committed or abandoned
    Mount *mount = nullptr;    // of the target
    std::string target;        // the file replaced, on its mount (a native path on "sys")
    std::string temp;          // the temporary file on the same mount; empty when written in place
    int error = 0;             // the system's error number of the failure; 0 when none is known
    bool device = false;       // written in place on a device or a pipe, which is never removed
    int owner = -1;            // the system's handle that holds the temporary file's lock
    bool keep_new = false;     // the target was claimed new: the commit never replaces a file
    std::pair<u64, u64> claimed_folder{};  // the claimed folder (claim_folder) that made it new
    Context *ctx = nullptr;
};

// Opens the new file for the file at the full path `path` (missing files are created), after
// removing the claims of its name that writers which are gone made (claim_folder) and the
// temporary files they left behind in its folder (a killed run's): of every file of the folder
// at the context's first write there, and again once its writes into the folder since have
// paid for its names (each write pays a share of a few dozen names, however many the folder
// holds).
// `policy` gives the stream a block cache. False with `error` set, and nothing left behind, when
// it cannot be opened.
[[nodiscard]] bool begin_replacement(Context *ctx, std::string_view path, std::optional<Cache_Policy> policy,
                                     Replacement *replacement);
// Writes everything back, pushes it to the medium and renames the temporary file over the
// target. False with `error` set when a write or any of these steps failed: the new file is
// removed and the old one stays. The stream is closed either way; target and error stay.
[[nodiscard]] bool commit_replacement(Replacement *replacement);
// Closes and removes the new file; the old one stays.
void abandon_replacement(Replacement *replacement);
// Whether a replacing write of this process that has not returned yet has put its whole file
// under the full path: its rename is done and it still holds its temporary file's lock (its
// commit is pushing the folder to the medium). For an end that stops waiting for a write held
// by a drive: such a file is whole and stays. False for a file that is not a native one, not
// there, or not held so (a file system without locks keeps none).
[[nodiscard]] bool placed_by_unfinished_write(Context *ctx, std::string_view path);

// Looks at the files (a question before an export starts): the first of the paths that is there
// (anything at its name, a dangling link too; those after it are not looked at), or empty.
// Nothing is touched, and claims of these paths, another export's too, stay as they are. An empty
// file at the name beside a killed writer's claiming temporary file (what an earlier version's
// claim left) is no file of anyone's: this look, like the next write of the file, removes it with
// the temporary file, and counts the file absent. The context's stop check (set_stop_check) is
// asked every few thousand files: once it says yes the files after are not looked at.
[[nodiscard]] std::string find_existing_file(Context *ctx, std::span<const std::string> paths);
// Claims the folder an export writes into, once its caller has read what it holds: from here
// until release_folder_claim, a replacing write of a native file in it under a name that is not
// among `held` (the names the folder held, as read) is a write of a file claimed new: it may
// create the file but never replace one (the commit fails with EEXIST, the other file left as it
// is), so a file someone else put there meanwhile is never lost; in a folder that lock_folder
// found without folder locks, where that someone may be another export, the error is
// ERROR_EXISTS_IN_UNLOCKED_FOLDER. Where the file system can neither rename without replacing nor
// make hard links (exFAT), the commit holds a claim beside the name (never at the name itself)
// while it renames the whole file onto it; a writer killed meanwhile leaves only its claim and
// its temporary file, which the next write of the file removes. The names held may be replaced.
// Once a file claimed so is committed its name is its writer's own, and may be written again.
// The claim costs what the folder holds, whatever the export writes later. Only native folders
// (and folder mounts over them) are claimed; false, with nothing claimed, for another mount's
// folder or one that is not there.
[[nodiscard]] bool claim_folder(Context *ctx, std::string_view folder, std::span<const std::string> held);
// Takes the claim off again (an export's end); harmless on a folder never claimed.
void release_folder_claim(Context *ctx, std::string_view folder);

// --- folder locks ---

// A folder this process writes into and no other export may, for as long as the lock is held.
// The system ends the lock with the process however it ends, so a killed run never keeps the
// next one out; nothing is written into the folder for it. Two locks of one folder exclude each
// other in one process too. Only native folders (and folder mounts over them) are locked;
// another mount's folder is Locked with nothing held. On a file system that keeps no folder
// locks (some network shares) nothing is held and nothing keeps another export out: the result
// says so (Unsupported), and the caller decides.
struct Folder_Lock {
    std::string folder;  // the path given
    int handle = -1;     // the system's; -1 when nothing is held
};
enum class Folder_Lock_Result : u8 {
    Locked,         // held until unlock_folder (nothing to hold on another mount's folder)
    Unsupported,    // the file system has no such locks: nothing is held, nobody is kept out
    In_Use,         // an exclusive lock holds it: another export writes there (or another program holds it)
    In_Use_Shared,  // another program holds a shared lock on it (an export never holds one for long)
    Being_Removed,  // this program's removal of the empty folder (another run's) held it all the wait
    Open_Failed,    // the folder could not be opened; *error says why (ENOENT: it is not there)
    Lock_Failed,    // the folder opened, but the lock call failed; *error says why
    Unstable,       // the folder at the path was removed or replaced each time it was about to be held
};
// Takes the lock of an existing folder: the folder the path names once the lock is held (one
// removed or replaced meanwhile is let go and the new one tried). Another export's lock refuses
// it at once (In_Use). A shared lock is waited for up to about 100 ms (In_Use_Shared after it);
// the one this program's removal of the empty folder holds while it goes (remove_folder, in
// another run too) for as long as that removal lasts, up to 5 s: the folder is then gone
// (Open_Failed with ENOENT, and the caller makes it again), or Being_Removed when the removal
// outlasts the wait. A folder found Unsupported is remembered by the context (for the words of a
// file claimed new that someone else makes there, claim_folder).
[[nodiscard]] Folder_Lock_Result lock_folder(Context *ctx, std::string_view folder, Folder_Lock *lock,
                                             int *error = nullptr);
// Releases the lock; harmless on one never taken.
void unlock_folder(Folder_Lock *lock);
// Removes the folder when it is empty and, a native one, no export's folder lock holds it; false
// when it stays, or is not there. An export that has made the folder keeps it only once it holds
// its lock: before that, the folder may go (its lock_folder then says ENOENT, or waits for this
// removal to end, and the export makes it again). A file system without folder locks keeps every
// empty folder: nobody can tell whether an export has just made it.
[[nodiscard]] bool remove_folder(Context *ctx, std::string_view path);

// --- byte locks of a lock file ---

// A native file whose bytes running programs hold one at a time, each byte by one holder
// (open-file-description locks: two holders in one process exclude each other as two processes
// do, and the system lets go of them however the process ends). The file is made when it is
// missing and never written. Each system call here is a leave point (File_Call), so a share slow
// to answer holds no stop.
enum class Byte_Lock_Result : u8 {
    Held,         // held until unlock_file_byte or close_lock_file
    Busy,         // another holder has it
    Unsupported,  // the file system keeps no such locks (a share without a lock service): *error says why
};
// Opens the lock file at the native path, making it when missing: the system's handle, or -1
// with *error set.
[[nodiscard]] int open_lock_file(std::string_view path, int *error);
// Takes byte `offset` of the open lock file, without waiting for another holder.
[[nodiscard]] Byte_Lock_Result lock_file_byte(int handle, u64 offset, int *error);
void unlock_file_byte(int handle, u64 offset);
// Closes the lock file, letting go of every byte it holds; harmless on -1.
void close_lock_file(int handle);

// --- questions about a native name ---

// What the system says of a native path, links followed unless asked otherwise: what it is, its
// size and the time its content last changed. Both calls are leave points (File_Call).
struct Native_Status {
    bool folder = false;
    bool regular = false;  // a regular file (not a folder, a device, a pipe or a socket)
    bool socket = false;   // a local socket (a service's, such as the session bus)
    bool link = false;     // a symbolic link (only where links are not followed)
    u64 size = 0;
    i64 mtime = 0;  // nanoseconds since 1970-01-01 UTC
};
// False, with *error (may be null) set, when nothing is there or it cannot be asked. Without
// `follow_links` a link is said of itself (lstat(2)), a dangling one too.
[[nodiscard]] bool native_status(std::string_view path, Native_Status *status, int *error = nullptr,
                                 bool follow_links = true);
// The whole native file (a path without a mount, as "sys" names it), read with the native
// mount's own calls, each a leave point: for a reader that has no context of its own (a shader
// file that a program's build reads). Only a regular file is read. False, with *error (may be
// null) set and no bytes, when it cannot be opened or read.
[[nodiscard]] bool read_native_file(std::string_view path, std::string *bytes, int *error = nullptr);
// Whether this process may use the native path so (access(2): R_OK, W_OK, X_OK or F_OK); false
// with *error (may be null) set otherwise.
[[nodiscard]] bool native_access(std::string_view path, int mode, int *error = nullptr);

// --- failures ---

// The system's error number of the stream's first failure; 0 while it has not failed or when
// its mount type gave no reason.
int stream_error(const Stream *stream);
// The error number of a read of something that is not a regular file (a pipe, a device, a
// socket); it lies outside the system's numbers, none of which says it.
inline constexpr int ERROR_NOT_REGULAR_FILE = 0x10000;
// The error number of a commit of a file claimed new (claim_folder) that someone else made
// meanwhile in a folder no folder lock holds (lock_folder said Unsupported): EEXIST, where that
// someone may be another export.
inline constexpr int ERROR_EXISTS_IN_UNLOCKED_FOLDER = 0x10001;
// The error numbers of a failed fetch of the network mount: libcurl's result added to
// ERROR_NET_TRANSFER ("timed out", "the TLS handshake failed"), an answer other than 200 its HTTP
// status added to ERROR_NET_STATUS ("the server has no such file (HTTP 404)"). A connection
// refused is the system's ECONNREFUSED.
inline constexpr int ERROR_NET_TRANSFER = 0x20000;
inline constexpr int ERROR_NET_STATUS = 0x30000;
// A system error number as text, as the system words it ("No space left on device"); 0 gives
// "no reason given", ERROR_NOT_REGULAR_FILE "Not a regular file", ERROR_EXISTS_IN_UNLOCKED_FOLDER
// "File exists (another export may be writing into this folder: its file system keeps no folder
// locks)".
std::string error_text(int error);
// The reason a native path could not be made, for `error` as the system gave it: a missing
// folder (ENOENT) is asked of the deepest folder on the path that exists, whose drive may be
// read-only or full or refuse permission (EROFS, ENOSPC, EACCES); any other error, or a folder
// that takes the missing one (made and removed again), keeps `error`.
int missing_folder_error(std::string_view path, int error);
// The sentence of a failed write: "Could not write <path>: <error_text>".
std::string write_failure_text(std::string_view path, int error);
// What a read of a file a user named says when its open was refused for what stands at the path
// (`error` as the open gave it): "<path> is a folder", "<path> is not a regular file" (a pipe, a
// socket, a device), "<path> is a loop of symbolic links that never reaches a file" (ELOOP),
// "the file does not exist"; empty for any other error, for which the reader keeps its own words.
std::string read_refusal_text(std::string_view path, int error);

// What callers see of a stream's record.
bool stream_ok(const Stream *stream);
u64 stream_position(const Stream *stream);
// Sets the offset of the next sequential read or write.
void stream_set_position(Stream *stream, u64 position);
Stream_Flag stream_flags(const Stream *stream);
// The inner path it was opened with, forward slashes (empty for a temporary file's mount path).
std::string_view stream_path(const Stream *stream);
Mount *stream_mount(const Stream *stream);
File *stream_file(const Stream *stream);

// --- memory files ---

// Makes the bytes a one-shot file of the memory mount and gives its full path in *path
// ("mem:///tmp/0" for the first). With `copy` the mount keeps its own copy; otherwise the
// caller's memory is lent and must stay alive and unchanged until the file's stream is closed
// (lent memory can be read, not written). An empty buffer gives an empty file that can be
// written. The file goes away when the first stream opened on it is closed. False when the
// context has no memory mount or memory ran out.
[[nodiscard]] bool link_memory_file(Context *ctx, std::span<const u8> data, bool copy, std::string *path);
// True while `path` names a file that link_memory_file made and no stream has closed yet. Its
// name is free again once it goes, so a reader that keeps what it read under the name asks this
// to tell a later link from the file it read.
bool is_memory_link(Context *ctx, std::string_view path);

// --- zip archives ---

// Why a zip archive or one of its entries could not be read, or an edit was not made.
enum class Zip_Error : u8 {
    None = 0,
    Name_Taken,              // the mount name is in use
    No_Memory_Mount,         // the context has no "mem" mount to link archive bytes into
    Open_Failed,             // the archive or its working copy could not be opened
    Copy_Failed,             // the working copy could not be made
    Truncated,               // a record runs past the end of the archive
    Read_Failed,             // a read stopped short
    Write_Failed,            // a write stopped short
    Out_Of_Memory,
    No_End_Record,           // no end record whose comment ends exactly at the end of the archive
    Multi_Disk,              // the entries of this disk are not all entries
    Bad_Directory_Offset,    // the central directory starts beyond the end
    Directory_Overlap,       // an entry or the end record overlaps the central directory
    Bad_Central_Header,      // a central directory record without its signature
    Unsupported_Method,      // a method other than 0 (stored) and 8 (deflated)
    Name_Too_Long,           // a name above 4096 bytes
    Unsafe_Name,             // an absolute name, or one that climbs above the archive's root
    Name_Conflict,           // a file entry whose name is also a folder (or lies below a file)
    Bad_Local_Header,        // a local header without its signature
    Local_Header_Mismatch,   // a local header whose method, sizes, CRC-32 or name length differ
    Data_Out_Of_Bounds,      // an entry's data runs past the end of the archive
    Stored_Size_Mismatch,    // a stored entry whose two sizes differ
    Entry_Too_Large,         // a deflated entry that claims more than the limit of inflation
    Inflate_Failed,          // the deflate stream is corrupt or ends early
    Inflated_Size_Mismatch,  // the deflate stream gives more or fewer bytes than the entry says
    No_Entry,                // no file entry of that name
    Entry_Exists,            // the new name of a rename is taken
    Read_Only,               // the archive was not mounted for writing
    Archive_Too_Large,       // an edit would need sizes, offsets or counts above the format's
    Zip64_Archive,           // the archive has a ZIP64 end record (over 65,535 entries or 4 GiB)
    Directory_Size_Mismatch, // the central records do not end where the end record says
    Folder_Not_Empty,        // a folder to be removed still holds entries
    Stopped,                 // the process asked to stop (set_stop_check) while a large entry was inflated
};
inline constexpr int ZIP_ERROR_COUNT = 33;
// A short text for people: "no end of central directory record".
std::string_view zip_error_message(Zip_Error error);

// A failure and where in the archive it was found.
struct Zip_Status {
    Zip_Error error = Zip_Error::None;
    i64 offset = -1;  // byte offset of the offending record; -1 when no place applies
    bool ok() const { return error == Zip_Error::None; }
};
// "%v" of a status: the message, and " at offset N" when there is one.
void format_value(std::string &out, const Zip_Status &status);

// The mount type "zip": a zip archive as a directory tree. Stored and deflated entries are
// read; an entry opened for writing is appended to the archive, stored, when it is closed.
// Opening an entry inflates or copies its whole content into a temporary file. Request:
// Mount_Source::PATH with the archive's full path, or Mount_Source::POINTER with an open
// stream on the archive, which the mount owns from then on (and closes when init fails).
// With WRITE in the request flags a path mount reads the archive until its first change, which
// makes a working copy of its own, and when the mount ends its changes are merged into the
// archive as other programs may have left it meanwhile (see zip_share.cpp); a mount that changed
// nothing writes nothing. With CREATE it starts an empty archive where none can be read (there is
// none, or a damaged one, which is set aside).
// Without WRITE the archive never changes: writing, removing and renaming entries fail (its
// folders are made and removed in the mount's tree alone). With WRITE a folder is kept as a
// record of the archive, and stays, empty or not, until it is removed itself.
extern const Mount_Operations mount_zip_operations;

// Mounts the archive at `archive_path` as `name` (mount flags READ and WRITE; `flags` plus READ
// for the archive). *status (may be null) tells why it failed.
[[nodiscard]] bool mount_zip_file(Context *ctx, std::string_view archive_path, std::string_view name,
                                  File_Flag flags, Mount **mount, Zip_Status *status = nullptr);
// Mounts an archive held in memory as `name`, read only. The bytes are lent, not copied: they
// must stay alive and unchanged while the mount exists.
[[nodiscard]] bool mount_zip_memory(Context *ctx, std::string_view name, std::span<const u8> archive, Mount **mount,
                                    Zip_Status *status = nullptr);

// Copies `count` bytes from the source's position to the destination's position, in chunks
// of 256 KiB and then one chunk per set bit of the rest; both positions advance by what was
// copied. False when a read or write moves nothing.
[[nodiscard]] bool stream_copy(Stream *destination, Stream *source, u64 count);
// The zip format's CRC-32 of the whole content, read at absolute offsets (the position does not
// move). False on a failed stream or a read that gives nothing.
[[nodiscard]] bool stream_crc32(Stream *stream, u32 *crc);
// A time (ns since 1970 UTC) as MS-DOS fields: the date in the low 16 bits, the time of day
// (two-second steps) in the high 16 bits. Years before 1980 or after 2107 wrap.
u32 time_to_dos_date_time(i64 time);

// --- paths ---

// A copy with every backslash turned into a forward slash, and the reverse.
std::string path_to_forward_slashes(std::string_view path);
std::string path_to_backward_slashes(std::string_view path);
// Lexical cleaning: runs of "/" become one, "." elements go, ".." removes the element before
// it (dropped at the start of a rooted path, kept at the start of a relative one), a trailing
// "/" goes except for "/" itself; an empty result is ".".
std::string path_clean(std::string_view path);
// base, one "/" and rest; an empty side gives the other.
std::string path_join(std::string_view base, std::string_view rest);
// dir: the text up to and including the last "/" (empty without one); name: the rest.
struct Path_Split {
    std::string_view dir;
    std::string_view name;
};
Path_Split path_split(std::string_view path);
// True when the path, taken relative to a mount's root (a leading "/" included), climbs above
// that root with "..".
bool path_escapes(std::string_view path);
// The folder of a full path: on "sys" the native folder ending in "/" (empty for a name
// without a folder); elsewhere the mount name, "://" and the folder. Empty when the path does
// not resolve.
std::string path_dirname(Context *ctx, std::string_view path);
// The absolute form of a full path on the global context; on "sys" a native path, elsewhere
// the mount name, "://" and the mount's absolute path.
[[nodiscard]] bool path_absname(std::string_view path, std::string *out);

// --- path trees ---

// A node of a path tree, owned by the tree; found by its whole path.
struct Path_Tree_Node {
    std::string path;                   // the whole path, such as a/b/c.txt
    Path_Tree_Node *next = nullptr;     // the next node of the same hash chain
    Path_Tree_Node *child = nullptr;    // the first child (the newest)
    Path_Tree_Node *sibling = nullptr;  // the next child of the same parent
    bool is_dir = false;
};

// A hash-indexed tree of whole paths. The root is a directory with an empty path that is in no
// bucket. Does no locking and no path cleaning.
struct Path_Tree {
    Path_Tree_Node *root = nullptr;
    std::vector<Path_Tree_Node *> buckets;  // heads of the hash chains; a power of two long
};

inline constexpr usize PATH_TREE_BUCKETS = 64;

// An empty tree with its root and 64 buckets; the root is null when memory ran out.
Path_Tree path_tree_init();
// The node of the path, or null. "" and "." are the root. Moves the match to its chain's head.
Path_Tree_Node *path_tree_find(Path_Tree *tree, std::string_view path);
// Adds the path, every missing ancestor as a directory; an existing node is returned unchanged.
// Null when memory ran out (nothing half-linked stays).
Path_Tree_Node *path_tree_add(Path_Tree *tree, std::string_view path, bool is_dir);
// Rebuilds the tree without the path (a path with children comes back as a directory). All or
// nothing: false leaves the tree as it was.
[[nodiscard]] bool path_tree_remove(Path_Tree *tree, std::string_view path);
// Frees every node; the tree is left empty.
void path_tree_fini(Path_Tree *tree);

}  // namespace kio
