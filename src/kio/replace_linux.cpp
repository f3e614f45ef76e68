// Temporary files of replacing writes and folder locks on POSIX systems.
//
// A replacing write's temporary file is named for the process and the write
// ("<target>.<pid>-<sequence>-<random>.tmp") and created exclusively, so two writers of one
// target, in one process or in two, never share one. A target whose name leaves no room for
// that tail within the system's limit of a name gets a shortened form instead: the name cut
// short, "~" and a hash of the whole name ("<cut>~<hash>.<pid>-<sequence>-<random>.tmp"). Its
// writer holds an exclusive lock on it for as long as the write lives; the system drops the
// lock when the writer closes it or dies. A temporary file is removed by anyone else only when
// it carries that naming, its process is gone and nobody holds its lock: that is what a killed
// writer leaves behind.
//
// Where the system can only rename over a file (exFAT), a write that must create its target
// holds the target's claim while it renames: a file created exclusively under the target's name
// with ".claim.tmp" in place of the tail ("<target>.claim.tmp", the shortened form for a long
// name), never under the final name, which only ever names a whole file. Before it makes the
// claim its temporary file takes the claiming form of its name ("<...>.<random>.claim.tmp"). A
// claim stands for a live writer while a claiming temporary file of the target whose process is
// alive is there; any other claim (its writer killed, or done and about to remove it) is taken
// away by the next writer of the target, which then claims the name itself and finds it taken.
//
// A folder lock is an exclusive lock on the folder itself (its open descriptor), which also
// ends with the process however it ends, and leaves nothing in the folder. The removal of an
// empty folder takes a shared lock on it for the moment of its removal, so that an export
// starting then tells that brief lock (and another program's read lock) from another export's.
// Beside it the removal holds a record lock of the folder's first byte (one of its open file's
// own): that mark tells this program's removal, which ends with its rmdir however slow the drive,
// from another program's read lock, which may last.
#include "kio/kio_internal.h"

#include "core/format.h"
#include "core/hash.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace kio {

namespace {

std::atomic<u64> g_temp_sequence{0};

// Whether a process with this id runs on this machine (one we may not signal runs too).
bool process_alive(long pid) {
    if (pid <= 0 || pid != long(pid_t(pid))) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool all_hex(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// What a temporary name of a write that has claimed its target ends in, for ".tmp".
constexpr std::string_view CLAIM_SUFFIX = ".claim.tmp";

// The longest tail of a temporary name: ".<pid>-<sequence>-<random>.claim.tmp" with a pid of ten
// digits, a sequence of twenty and eight hexadecimal digits of randomness.
constexpr usize TEMP_TAIL_MAX = 1 + 10 + 1 + 20 + 1 + 8 + CLAIM_SUFFIX.size();

// The names of a folder read between two asks for the stop while orphans are looked for.
constexpr u64 ORPHAN_STOP_INTERVAL = 4096;

// What a temporary name of a write of `file_name` starts with, up to the "." before its pid:
// the name itself, or for a name too long to carry the tail, its first bytes (whole UTF-8
// characters), "~" and eight hexadecimal digits of a hash of the whole name.
std::string temp_stem(std::string_view file_name) {
    if (file_name.size() + TEMP_TAIL_MAX <= NAME_MAX) return std::string(file_name);
    usize cut = NAME_MAX - TEMP_TAIL_MAX - 9;
    while (cut > 0 && (u8(file_name[cut]) & 0xC0) == 0x80) --cut;
    const std::span<const u8> bytes(reinterpret_cast<const u8 *>(file_name.data()), file_name.size());
    return core::format("%v~%08x", file_name.substr(0, cut), core::fnv1a_32(bytes));
}

// Whether `tail` is "<pid>-<sequence>-<random>.tmp" or "<pid>-<sequence>-<random>.claim.tmp";
// *pid gets the pid, *claim whether it is the second.
bool parse_temp_tail(std::string_view tail, long *pid, bool *claim) {
    constexpr std::string_view suffix = ".tmp";
    *claim = tail.ends_with(CLAIM_SUFFIX);
    if (!tail.ends_with(suffix)) return false;
    const std::string_view middle = tail.substr(0, tail.size() - (*claim ? CLAIM_SUFFIX : suffix).size());
    const usize first = middle.find('-');
    const usize second = first == std::string_view::npos ? first : middle.find('-', first + 1);
    if (second == std::string_view::npos) return false;
    const std::string_view pid_text = middle.substr(0, first);
    const std::string_view sequence = middle.substr(first + 1, second - first - 1);
    const std::string_view random = middle.substr(second + 1);
    if (!all_digits(pid_text) || !all_digits(sequence) || !all_hex(random)) return false;
    long value = 0;
    const auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), value);
    if (ec != std::errc{} || end != pid_text.data() + pid_text.size()) return false;
    *pid = value;
    return true;
}

// A file's removal, by name or in an open folder: leave points, as every blocking call here
// (sys_blocking).
int unlink_name(const char *path) {
    return sys_blocking(core::Leave_Kind::File_Call, [&] { return ::unlink(path); });
}

int rename_name(const char *from, const char *to) {
    return sys_blocking(core::Leave_Kind::File_Call, [&] { return ::rename(from, to); });
}

int unlink_in(int dir_fd, const char *name) {
    return sys_blocking(core::Leave_Kind::File_Call, [&] { return ::unlinkat(dir_fd, name, 0); });
}

// Whether the path still names the folder open at `fd`, which is also still in its parent.
bool names_open_folder(int fd, const std::string &native) { return sys_names_open_file(fd, native, true); }

// Whether every lock on the open folder is a shared one (a removal's, another program's read
// lock): a shared lock can be had; it is let go again at once.
bool only_shared_holders(int fd) {
    if (sys_lock_retrying(fd, LOCK_SH | LOCK_NB) != 0) return false;
    (void)sys_lock_retrying(fd, LOCK_UN);
    return true;
}

// The mark of an empty folder's removal (see above): a read lock of the first byte, held by the
// open folder until it is closed. False where the system keeps no such locks.
bool mark_removal(int fd) {
    struct flock mark {};
    mark.l_type = F_RDLCK;
    mark.l_whence = SEEK_SET;
    mark.l_start = 0;
    mark.l_len = 1;
    return sys_byte_lock(fd, F_OFD_SETLK, &mark) == 0;
}

// Whether a removal of this program marks the open folder.
bool removal_marked(int fd) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 1;
    return sys_byte_lock(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

}  // namespace

void (*sys_folder_lock_hook)(std::string_view folder, int attempt) = nullptr;
void (*sys_folder_removal_hook)(std::string_view folder) = nullptr;

bool sys_locks_unsupported(int reason) {
    return reason == ENOLCK || reason == EOPNOTSUPP || reason == EINVAL || reason == EBADF;
}

bool parse_temp_name(std::string_view name, std::string_view file_name, long *pid, bool *claim) {
    bool ignored = false;
    if (!claim) claim = &ignored;
    // "<file_name>.<tail>", or "<cut>~<hash>.<tail>" for a long name (the plain form too: an
    // earlier version's writer, or a short pid, may have fitted it).
    for (const std::string &stem : {std::string(file_name), temp_stem(file_name)}) {
        if (name.size() > stem.size() + 1 && name.starts_with(stem) && name[stem.size()] == '.' &&
            parse_temp_tail(name.substr(stem.size() + 1), pid, claim))
            return true;
    }
    return false;
}

std::string sys_claiming_temp_name(std::string_view temp, std::string_view target) {
    const Path_Split parts = path_split(temp);
    long pid = 0;
    bool claim = false;
    if (!parse_temp_name(parts.name, path_split(target).name, &pid, &claim) || claim) return {};
    std::string name(temp.substr(0, temp.size() - std::string_view(".tmp").size()));
    name += CLAIM_SUFFIX;
    return name;
}

namespace {

// The claim of a target's new name (see above): its folder, its stem and ".claim.tmp".
std::string claim_name(std::string_view target) {
    const Path_Split parts = path_split(target);
    return std::string(parts.dir) + temp_stem(parts.name) + std::string(CLAIM_SUFFIX);
}

// Whether the folder holds a claiming temporary file of the target whose writer is alive,
// other than `own` (the caller's): a claim of the target beside it is that writer's. Read only
// when a claim is met: a writer killed with its claim made, or two at once.
bool live_claimer(const std::string &target, std::string_view own) {
    const Path_Split parts = path_split(target);
    const std::string folder = parts.dir.empty() ? std::string(".") : std::string(parts.dir);
    const std::string own_name(path_split(own).name);
    DIR *dir = open_folder_listing(folder.c_str());
    if (!dir) return true;
    bool live = false;
    while (const dirent *e = read_folder_entry(dir)) {
        long pid = 0;
        bool claiming = false;
        if (e->d_name == own_name || !parse_temp_name(e->d_name, parts.name, &pid, &claiming) || !claiming) continue;
        if (process_alive(pid)) {
            live = true;
            break;
        }
    }
    close_folder_listing(dir);
    return live;
}

// Removes the claim of the target when no live writer stands behind it, and it is still the
// file it was when looked at. True when it is gone.
bool remove_stale_claim(const std::string &target, const std::string &claim, std::string_view own) {
    struct stat seen {};
    if (sys_stat_path(claim.c_str(), &seen, false) != 0) return errno == ENOENT;
    if (!S_ISREG(seen.st_mode) || live_claimer(target, own)) return false;
    struct stat now {};
    if (sys_stat_path(claim.c_str(), &now, false) != 0 || now.st_dev != seen.st_dev || now.st_ino != seen.st_ino) return false;
    return unlink_name(claim.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

int sys_move_by_claim(const std::string &from, const std::string &to) {
    // 1. The temporary file names the claim it is about to make.
    std::string source = sys_claiming_temp_name(from, to);
    if (source.empty()) {
        source = from;
    } else if (rename_name(from.c_str(), source.c_str()) != 0) {
        return errno;
    }
    const auto back = [&](int error) {
        if (source != from) (void)rename_name(source.c_str(), from.c_str());
        return error;
    };
    // 2. The claim, made exclusively: one writer at a time renames onto the name.
    const std::string claim = claim_name(to);
    const auto make_claim = [&] {
        return sys_open_retrying(claim.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    };
    int fd = make_claim();
    if (fd < 0 && errno == EEXIST && remove_stale_claim(to, claim, source)) fd = make_claim();
    if (fd < 0) return back(errno);
    struct stat mine {};
    const bool made = sys_stat_descriptor(fd, &mine) == 0;
    (void)sys_close_descriptor(fd);
    const auto unclaim = [&] {
        struct stat now {};
        if (made && sys_stat_path(claim.c_str(), &now, false) == 0 && now.st_dev == mine.st_dev && now.st_ino == mine.st_ino)
            (void)unlink_name(claim.c_str());
    };
    if (sys_claim_hook) sys_claim_hook(to);
    // 3. The name is free, and only this writer may take it now: one rename of the whole file.
    struct stat there {};
    int error = 0;
    if (sys_stat_path(to.c_str(), &there, false) == 0) error = EEXIST;
    else if (rename_name(source.c_str(), to.c_str()) != 0) error = errno;
    // 4. The claim goes (before the temporary file leaves its claiming name on a failure, so
    // that nobody takes the claim for a dead writer's meanwhile).
    unclaim();
    return error == 0 ? 0 : back(error);
}

bool sys_create_own_temp(std::string_view target, std::string *temp, int *owner, File **file, int *error) {
    *owner = -1;
    *file = nullptr;
    *error = 0;
    thread_local std::mt19937_64 random{std::random_device{}()};
    const Path_Split parts = path_split(target);
    const std::string stem = std::string(parts.dir) + temp_stem(parts.name);
    for (int attempt = 0; attempt < 16; ++attempt) {
        char tail[64];
        const int n = std::snprintf(tail, sizeof tail, ".%ld-%llu-%08llx.tmp", long(::getpid()),
                                    static_cast<unsigned long long>(g_temp_sequence.fetch_add(1)),
                                    static_cast<unsigned long long>(random() & 0xFFFFFFFFull));
        std::string name = stem;
        name.append(tail, usize(n));
        const int fd = sys_open_retrying(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *error = errno;
            return false;
        }
        // A file system without locks still has the process id in the name to keep the file.
        (void)sys_lock_retrying(fd, LOCK_EX | LOCK_NB);
        // The stream writes through a second descriptor of the same open file: it never opens
        // the name again, and closing it leaves the lock with the owner until the rename.
        const int stream_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (stream_fd < 0 || !sys_adopt_descriptor(stream_fd, file, error)) {
            if (stream_fd < 0) *error = errno;
            (void)unlink_name(name.c_str());
            (void)sys_close_descriptor(fd);
            return false;
        }
        *temp = std::move(name);
        *owner = fd;
        return true;
    }
    *error = EEXIST;
    return false;
}

bool sys_held_by_writer(const std::string &native) {
    const int fd = sys_open_retrying(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return false;
    struct stat st {};
    // A lock of its own open of the file, which the writer's lock refuses.
    const bool held = sys_stat_descriptor(fd, &st) == 0 && S_ISREG(st.st_mode) && sys_lock_retrying(fd, LOCK_EX | LOCK_NB) != 0 &&
                      errno == EWOULDBLOCK;
    (void)sys_close_descriptor(fd);
    return held;
}

void sys_release_owner(int *owner) {
    if (*owner >= 0) (void)sys_close_descriptor(*owner);
    *owner = -1;
}

namespace {

// Opens the file of the name in the open folder and takes its lock when it is a regular file
// that nobody holds, still the file under that name and, with `only_empty`, without a byte: the
// descriptor, which holds the lock until it is closed, or -1.
int hold_unheld_file(int dir_fd, const std::string &folder, const char *name, bool only_empty) {
    const int fd = sys_blocking(core::Leave_Kind::File_Call,
                                [&] { return ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return -1;
    struct stat opened {};
    if (sys_stat_descriptor(fd, &opened) == 0 && S_ISREG(opened.st_mode) && (!only_empty || opened.st_size == 0) &&
        sys_lock_retrying(fd, LOCK_EX | LOCK_NB) == 0 && sys_names_open_file(fd, path_join(folder, name), false))
        return fd;
    (void)sys_close_descriptor(fd);
    return -1;
}

}  // namespace

void (*sys_orphan_search_hook)(std::string_view folder, u64 names_read) = nullptr;

namespace {

// Whether `name` is a temporary name of a write of any file: *stem gets what it starts with up
// to the "." before its pid (the file's name or its shortened form), *pid and *claim as
// parse_temp_name's.
bool split_temp_name(std::string_view name, std::string_view *stem, long *pid, bool *claim) {
    std::string_view middle = name;
    if (middle.ends_with(CLAIM_SUFFIX)) middle.remove_suffix(CLAIM_SUFFIX.size());
    else if (middle.ends_with(".tmp")) middle.remove_suffix(std::string_view(".tmp").size());
    else return false;
    const usize dot = middle.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    *stem = name.substr(0, dot);
    return parse_temp_tail(name.substr(dot + 1), pid, claim);
}

// Removes the killed writer's temporary file of that name in the open folder when nobody holds
// it; one in its claiming form takes `target` with it first while that is an empty file.
void remove_orphan(int dir_fd, const std::string &folder, const char *name, bool claim, const char *target) {
    const int temp = hold_unheld_file(dir_fd, folder, name, false);
    if (temp < 0) return;
    // A writer killed with its claim made leaves the claim as the empty target: it goes
    // first, so that the temporary file that names it is there for as long as it is.
    if (claim && target) {
        const int made = hold_unheld_file(dir_fd, folder, target, true);
        if (made >= 0) {
            (void)unlink_in(dir_fd, target);
            (void)sys_close_descriptor(made);
        }
    }
    (void)unlink_in(dir_fd, name);
    (void)sys_close_descriptor(temp);
}

// One read of the folder for killed writers' temporary files: of the file named `only`, or
// with null of every file. The names read go to *names_read; false when a stop ended the read.
bool remove_orphans_in(const std::string &folder, const std::string *only, bool (*stop_requested)(),
                       u64 *names_read) {
    *names_read = 0;
    DIR *dir = open_folder_listing(folder.c_str());
    if (!dir) return true;
    const int dir_fd = ::dirfd(dir);
    // Those in their claiming form go once the names are read: a shortened name's target is
    // among them (shortened form -> name).
    std::vector<std::pair<std::string, std::string>> claiming;
    std::map<std::string, std::string, std::less<>> long_names;
    bool whole = true;
    u64 seen = 0;
    for (; dirent *e = read_folder_entry(dir); ++seen) {
        // A folder of an image sequence on a share may hold a million names.
        if (seen % ORPHAN_STOP_INTERVAL == 0 && stop_requested && stop_requested()) {
            whole = false;
            break;
        }
        const std::string_view name = e->d_name;
        long pid = 0;
        bool claim = false;
        std::string_view stem;
        if (only) {
            if (!parse_temp_name(name, *only, &pid, &claim)) continue;
            stem = *only;
        } else if (!split_temp_name(name, &stem, &pid, &claim)) {
            if (name.size() + TEMP_TAIL_MAX > NAME_MAX) long_names.emplace(temp_stem(name), name);
            continue;
        }
        if (pid == long(::getpid()) || process_alive(pid)) continue;
        if (claim) claiming.emplace_back(name, stem);
        else remove_orphan(dir_fd, folder, e->d_name, false, nullptr);
    }
    // A read of every file's cut short may not have met the target a shortened name stands for:
    // they wait for a whole one, which removes the target with them.
    for (usize i = 0; (whole || only) && i < claiming.size(); ++i) {
        const auto &[name, stem] = claiming[i];
        const auto named = long_names.find(stem);
        const std::string &target = named != long_names.end() ? named->second : stem;
        remove_orphan(dir_fd, folder, name.c_str(), true, target.c_str());
    }
    close_folder_listing(dir);
    *names_read = seen;
    if (sys_orphan_search_hook) sys_orphan_search_hook(folder, seen);
    return whole;
}

}  // namespace

void sys_remove_orphan_temps(std::string_view target, bool (*stop_requested)()) {
    const Path_Split parts = path_split(target);
    const std::string folder = parts.dir.empty() ? std::string(".") : std::string(parts.dir);
    const std::string file_name(parts.name);
    u64 ignored = 0;
    (void)remove_orphans_in(folder, &file_name, stop_requested, &ignored);
    sys_remove_stale_claim(target);
}

bool sys_remove_folder_orphans(std::string_view folder, bool (*stop_requested)(), u64 *names_read) {
    return remove_orphans_in(folder.empty() ? std::string(".") : std::string(folder), nullptr, stop_requested,
                             names_read);
}

void sys_remove_stale_claim(std::string_view target) {
    // A claim of the target whose writer was killed goes (a live one's stays).
    const std::string claim = claim_name(target);
    struct stat st {};
    if (sys_stat_path(claim.c_str(), &st, false) == 0) (void)remove_stale_claim(std::string(target), claim, {});
}

bool sys_remove_dead_claim(std::string_view path, bool (*stop_requested)()) {
    const std::string native(path);
    struct stat st {};
    if (sys_stat_path(native.c_str(), &st, false) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return false;
    sys_remove_orphan_temps(path, stop_requested);
    return sys_stat_path(native.c_str(), &st, false) != 0 && errno == ENOENT;
}

bool sys_remove_unheld_folder(std::string_view folder) {
    std::string native;
    if (!sys_native_path(folder, &native)) return false;
    // A folder that holds something stays, and is never locked for it.
    DIR *dir = open_folder_listing(native.c_str());
    if (!dir) return false;
    bool empty = true;
    while (const dirent *e = read_folder_entry(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    close_folder_listing(dir);
    if (!empty) return false;
    // Held (shared) while it goes, so that no export takes it in between; an export's lock
    // keeps it, as does a file system that cannot say whether one holds it.
    const int fd = sys_open_retrying(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    // Marked first, so that whoever meets the shared lock sees whose it is.
    (void)mark_removal(fd);
    bool removed = sys_lock_retrying(fd, LOCK_SH | LOCK_NB) == 0 && names_open_folder(fd, native);
    if (removed && sys_folder_removal_hook) sys_folder_removal_hook(folder);
    removed = removed && sys_blocking(core::Leave_Kind::File_Call, [&] { return ::rmdir(native.c_str()); }) == 0;
    (void)sys_close_descriptor(fd);
    return removed;
}

Folder_Lock_Result sys_lock_folder(std::string_view folder, int *handle, int *error) {
    *handle = -1;
    *error = 0;
    std::string native;
    if (!sys_native_path(folder, &native)) {
        *error = EINVAL;
        return Folder_Lock_Result::Open_Failed;
    }
    // A removal's shared lock lasts as long as its rmdir: a shared lock is waited for this long
    // (about 100 ms), and one that a removal of this program marks, which a slow drive may make
    // last longer, up to REMOVAL_WAIT.
    constexpr int SHARED_WAITS = 50;
    constexpr auto SHARED_WAIT_STEP = std::chrono::milliseconds(2);
    constexpr auto REMOVAL_WAIT = std::chrono::seconds(5);
    constexpr auto REMOVAL_WAIT_STEP = std::chrono::milliseconds(10);
    // Each round locks what the path names then; a folder removed or replaced before its lock
    // held is let go and the new one tried.
    for (int round = 0; round < 8; ++round) {
        const int fd = sys_open_retrying(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd < 0) {
            *error = errno;
            return Folder_Lock_Result::Open_Failed;
        }
        auto try_lock = [&](int attempt) {
            if (sys_folder_lock_hook) sys_folder_lock_hook(folder, attempt);
            return sys_lock_retrying(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        };
        int reason = try_lock(0);
        const auto removal_deadline = std::chrono::steady_clock::now() + REMOVAL_WAIT;
        for (int wait = 1; reason == EWOULDBLOCK && names_open_folder(fd, native) && only_shared_holders(fd);
             ++wait) {
            const bool removal = removal_marked(fd);
            if (removal ? std::chrono::steady_clock::now() >= removal_deadline : wait > SHARED_WAITS) break;
            std::this_thread::sleep_for(removal ? REMOVAL_WAIT_STEP : SHARED_WAIT_STEP);
            reason = try_lock(wait);
        }
        const bool named = names_open_folder(fd, native);
        if (reason == 0 && named) {
            *handle = fd;
            return Folder_Lock_Result::Locked;
        }
        const bool shared = reason == EWOULDBLOCK && only_shared_holders(fd);
        const bool removal = shared && removal_marked(fd);
        (void)sys_close_descriptor(fd);
        if (!named && (reason == 0 || reason == EWOULDBLOCK)) continue;
        if (reason == EWOULDBLOCK)
            return removal  ? Folder_Lock_Result::Being_Removed
                   : shared ? Folder_Lock_Result::In_Use_Shared
                            : Folder_Lock_Result::In_Use;
        // A file system that has no such locks (some network shares) cannot keep two runs
        // apart; the caller says so and goes on as it would without the lock.
        if (sys_locks_unsupported(reason)) return Folder_Lock_Result::Unsupported;
        *error = reason;
        return Folder_Lock_Result::Lock_Failed;
    }
    return Folder_Lock_Result::Unstable;
}

}  // namespace kio
