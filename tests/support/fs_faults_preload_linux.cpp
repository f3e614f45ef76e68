// A library the tests preload (LD_PRELOAD) into a program to make its file system answer as one
// that lacks some calls does. FUMO_FS_FAULTS lists, separated by commas, what is missing:
//   link          hard links: link and linkat fail with EPERM (exFAT)
//   noreplace     renameat2 with flags fails with EINVAL (exFAT through a file system in user space)
//   folder-flock  flock on a folder fails with ENOLCK (a network share)
//   file-flock    flock on anything but a folder fails with ENOLCK (a network share without locks)
//   ofd-lock      open-file-description locks (fcntl F_OFD_SETLK, F_OFD_SETLKW, F_OFD_GETLK) fail
//                 with ENOLCK (a network share without a lock service)
//   slow-fsync    fsync and fdatasync each take 4 ms more (a busy disk, a network share)
// and, to hold a program at a chosen moment:
//   pause-folder-flock  the first flock on a folder waits: it makes the file
//                 "$FUMO_FS_PAUSE.ready", says "fs-faults: paused at folder lock" on its standard
//                 error and goes on once "$FUMO_FS_PAUSE.go" exists (at most a minute), so that a
//                 test can change the folder between its open and its lock
//   pause-rename  the first rename (rename or renameat2) waits in the same way, and says so
//                 first on its standard error ("fs-faults: paused at rename"), so that a test
//                 reading it can kill the program at that moment
//   pause-claim   the first exclusive create (O_CREAT | O_EXCL) of a name that is not a
//                 temporary file's (one ending in ".tmp" but for ".claim.tmp"): the claim of a
//                 file that must be created, where the system can only rename over one; it
//                 waits before it is made, saying "fs-faults: paused at claim"
//   pause-claimed the same, once that claim is made ("fs-faults: paused at claimed")
//   pause-unclaim the first removal (unlink) of a name ending in ".claim.tmp" waits before it,
//                 saying "fs-faults: paused at unclaim"
//   pause-sync    an fsync or fdatasync of a regular file waits in the same way, saying "fs-faults:
//                 paused at sync"; pause-folder-sync the same for a folder's ("paused at folder
//                 sync"); pause-write a write or pwrite of a regular file ("paused at write")
//   pause-stat    a look at a name (stat, lstat, fstatat) waits in the same way, saying "fs-faults:
//                 paused at stat"; pause-readdir a read of a folder's names (readdir, "paused at
//                 readdir"): a share that holds a look at a folder as it holds a read
//   pause-ofd-lock an open-file-description lock call (fcntl F_OFD_SETLK, F_OFD_SETLKW,
//                 F_OFD_GETLK) waits in the same way, saying "fs-faults: paused at ofd lock": a
//                 share whose lock service is slow to answer; pause-unlink a removal of a name
//                 (unlink, "paused at unlink")
//   pause-open    an open of a name (open, and the C library's fopen, which opens without
//                 calling open) waits before it is made in the same way, saying "fs-faults: paused
//                 at open": a share that holds an open as it holds a read
//   With FUMO_FS_PAUSE_MATCH set, pause-open, pause-sync, pause-folder-sync, pause-write, pause-rename,
//   pause-claim, pause-folder-flock, pause-stat, pause-readdir, pause-ofd-lock and pause-unlink
//   hold only a call on a path that holds that text (the file's, a rename's target, the claim's,
//   the name looked at or removed, the folder read), and with FUMO_FS_PAUSE_SKIP=N the N such calls before the
//   one they hold go on (the third frame's sync, say). Each holds one call, for a minute or until
//   "$FUMO_FS_PAUSE.go" exists, whatever signals the thread takes meanwhile: as a share that does
//   not answer holds it.
//   pause-read    every read of the file "$FUMO_FS_PAUSE_FILE" (pread, from the latest open of
//                 that name) by a thread other than the process's first waits in the same way,
//                 until "$FUMO_FS_PAUSE.go" exists: a network share slow to answer a background read
//   pause-read-any-thread  with pause-read, the process's first thread's reads of that file
//                 wait too (a read the main thread makes itself, as a wait that runs its own
//                 request does)
// and, for a process limit met before anything started:
//   no-threads    pthread_create fails with EAGAIN, as under a small `ulimit -u`
//   refuse-thread-start  the call of pthread_create numbered "$FUMO_REFUSED_THREAD_START"
//                 (counted from 1 in the whole process, or among the calls made from a library
//                 whose file name holds "$FUMO_REFUSED_THREAD_FROM" when that is set) fails with
//                 EAGAIN, the others start: a limit met by one start, wherever it lands (the
//                 program's, a library's, the graphics driver's)
//   thread-limit  pthread_create fails with EAGAIN while the process has "$FUMO_THREAD_LIMIT"
//                 threads or more, as a process limit of that many does, but the processes it
//                 starts are not counted
// and, to show where the program changes its own environment:
//   watch-environment  setenv, unsetenv, putenv and clearenv, made while the process has more
//                 than one thread, say so on standard error ("fs-faults: the environment changed
//                 (setenv NAME) while N threads ran") and go on: another thread's getenv may then
//                 read the array the C library frees as it grows
// Everything else goes to the C library's own calls.
#include "support/stand_in_calls.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

// What the environment asks for, read once as the library loads, before the program starts a
// thread: the program sets variables of its own later (LP_NUM_THREADS, for the graphics driver),
// and a getenv on one thread while another's setenv grows the environment reads freed memory.
const char *setting(const char *name) {
    const char *value = getenv(name);
    return value ? strdup(value) : nullptr;
}

struct Settings {
    const char *faults = setting("FUMO_FS_FAULTS");
    const char *pause = setting("FUMO_FS_PAUSE");
    const char *pause_match = setting("FUMO_FS_PAUSE_MATCH");
    const char *pause_skip = setting("FUMO_FS_PAUSE_SKIP");
    const char *pause_file = setting("FUMO_FS_PAUSE_FILE");
    const char *refused_thread_start = setting("FUMO_REFUSED_THREAD_START");
    const char *refused_thread_from = setting("FUMO_REFUSED_THREAD_FROM");
};

const Settings settings;

bool fault(const char *name) {
    const char *list = settings.faults;
    if (!list) return false;
    const size_t length = strlen(name);
    for (const char *at = list; (at = strstr(at, name)) != nullptr; at += length) {
        const bool starts = at == list || at[-1] == ',';
        const bool ends = at[length] == '\0' || at[length] == ',';
        if (starts && ends) return true;
    }
    return false;
}

template <typename F>
F next(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Makes "$FUMO_FS_PAUSE.ready", writes `say` (when given) to standard error, and waits until
// "$FUMO_FS_PAUSE.go" exists (at most a minute).
// Set on a thread inside pause_here: its own writes (the word on standard error, which may be a
// file) are never held.
thread_local bool pausing = false;

void pause_here(const char *say) {
    const char *pause = settings.pause;
    if (!pause || pausing) return;
    pausing = true;
    const std::string ready = std::string(pause) + ".ready", go = std::string(pause) + ".go";
    const int made = open(ready.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made >= 0) close(made);
    if (say) (void)!write(2, say, strlen(say));
    // Timed by the clock: a signal the thread takes (the main thread takes the process's) cuts
    // each sleep short.
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (access(go.c_str(), F_OK) != 0) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= 60) break;
        usleep(10000);
    }
    pausing = false;
}

// The path of the open descriptor (empty when it cannot be read).
std::string descriptor_path(int fd) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// Whether the call of a pause mode on `path` is the one it holds: the first on a path that holds
// "$FUMO_FS_PAUSE_MATCH" (any path without it) after "$FUMO_FS_PAUSE_SKIP" such calls. `seen`
// counts the mode's matching calls.
bool pause_due(std::atomic<long> &seen, const std::string &path) {
    const char *match = settings.pause_match;
    if (match && *match && path.find(match) == std::string::npos) return false;
    const char *skip = settings.pause_skip;
    const long skipped = skip ? atol(skip) : 0;
    return seen.fetch_add(1) == skipped;
}

// Holds a sync of the descriptor (pause-sync for a regular file, pause-folder-sync for a folder)
// when it is the one due.
void pause_sync(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    static std::atomic<long> files{0}, folders{0};
    if (S_ISREG(st.st_mode) && fault("pause-sync") && pause_due(files, descriptor_path(fd)))
        pause_here("fs-faults: paused at sync\n");
    else if (S_ISDIR(st.st_mode) && fault("pause-folder-sync") && pause_due(folders, descriptor_path(fd)))
        pause_here("fs-faults: paused at folder sync\n");
}

// Holds a write of a regular file (pause-write) when it is the one due.
void pause_write(int fd) {
    if (pausing || !fault("pause-write")) return;
    struct stat st;
    static std::atomic<long> writes{0};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && pause_due(writes, descriptor_path(fd)))
        pause_here("fs-faults: paused at write\n");
}

// Holds a look at the name (pause-stat) when it is the one due; a name relative to a folder's
// descriptor is matched with that folder's path before it.
void pause_stat(int dir, const char *path) {
    if (pausing || !fault("pause-stat")) return;
    static std::atomic<long> looks{0};
    const std::string full = dir == AT_FDCWD || path[0] == '/' ? std::string(path) : descriptor_path(dir) + "/" + path;
    if (pause_due(looks, full)) pause_here("fs-faults: paused at stat\n");
}

// Holds an open of the name (pause-open) when it is the one due; the library's own opens (the
// ready file of a pause) go on.
void pause_open(const char *path) {
    if (pausing || !fault("pause-open")) return;
    static std::atomic<long> opens{0};
    if (pause_due(opens, path)) pause_here("fs-faults: paused at open\n");
}

// The renames pause-rename has seen (rename and renameat2 alike).
std::atomic<long> rename_calls{0};

// Whether the fcntl command is an open-file-description lock that ofd-lock refuses (errno set);
// the argument of every other command goes on as it came.
bool ofd_lock_refused(int command) {
    if ((command != F_OFD_SETLK && command != F_OFD_SETLKW && command != F_OFD_GETLK) || !fault("ofd-lock"))
        return false;
    errno = ENOLCK;
    return true;
}

// The descriptor of the latest open of "$FUMO_FS_PAUSE_FILE", for pause-read.
std::atomic<int> paused_file{-1};

}  // namespace

extern "C" {

int link(const char *from, const char *to) {
    if (fault("link")) {
        errno = EPERM;
        return -1;
    }
    static auto real = next<int (*)(const char *, const char *)>("link");
    return real(from, to);
}

int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags) {
    if (fault("link")) {
        errno = EPERM;
        return -1;
    }
    static auto real = next<int (*)(int, const char *, int, const char *, int)>("linkat");
    return real(from_dir, from, to_dir, to, flags);
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned int flags) {
    if (flags != 0 && fault("noreplace")) {
        errno = EINVAL;
        return -1;
    }
    if (fault("pause-rename") && pause_due(rename_calls, to)) pause_here("fs-faults: paused at rename\n");
    static auto real = next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return real(from_dir, from, to_dir, to, flags);
}

int flock(int fd, int operation) {
    struct stat st;
    const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (folder ? fault("folder-flock") : fault("file-flock")) {
        errno = ENOLCK;
        return -1;
    }
    static std::atomic<long> folder_locks{0};
    if (folder && fault("pause-folder-flock") && pause_due(folder_locks, descriptor_path(fd)))
        pause_here("fs-faults: paused at folder lock\n");
    static auto real = next<int (*)(int, int)>("flock");
    return real(fd, operation);
}

int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void *argument = va_arg(args, void *);
    va_end(args);
    static auto real = next<int (*)(int, int, ...)>("fcntl");
    if (ofd_lock_refused(command)) return -1;
    static std::atomic<long> ofd_locks{0};
    if ((command == F_OFD_SETLK || command == F_OFD_SETLKW || command == F_OFD_GETLK) && fault("pause-ofd-lock") &&
        pause_due(ofd_locks, descriptor_path(fd)))
        pause_here("fs-faults: paused at ofd lock\n");
    return real(fd, command, argument);
}

// The name a build with 64-bit file offsets calls it by: the same call on a 64-bit system.
int fcntl64(int fd, int command, ...) __attribute__((alias("fcntl")));

int rename(const char *from, const char *to) {
    if (fault("pause-rename") && pause_due(rename_calls, to)) pause_here("fs-faults: paused at rename\n");
    static auto real = next<int (*)(const char *, const char *)>("rename");
    return real(from, to);
}

int open(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = fumo_test::open_mode(flags, args);
    va_end(args);
    static auto real = next<int (*)(const char *, int, ...)>("open");
    const size_t length = strlen(path);
    const auto ends = [&](const char *tail) { return length >= strlen(tail) && strcmp(path + length - strlen(tail), tail) == 0; };
    const bool claim = (flags & O_CREAT) && (flags & O_EXCL) && (!ends(".tmp") || ends(".claim.tmp"));
    static std::atomic<long> claims{0};
    static std::atomic<bool> paused_at_claimed{false};
    if (claim && fault("pause-claim") && pause_due(claims, path)) pause_here("fs-faults: paused at claim\n");
    pause_open(path);
    const int fd = real(path, flags, mode);
    if (claim && fd >= 0 && fault("pause-claimed") && !paused_at_claimed.exchange(true))
        pause_here("fs-faults: paused at claimed\n");
    if (fd >= 0 && fault("pause-read")) {
        const char *file = settings.pause_file;
        if (file && strcmp(path, file) == 0) paused_file.store(fd);
    }
    return fd;
}

FILE *fopen(const char *path, const char *mode) {
    pause_open(path);
    static auto real = next<FILE *(*)(const char *, const char *)>("fopen");
    return real(path, mode);
}

FILE *fopen64(const char *path, const char *mode) {
    pause_open(path);
    static auto real = next<FILE *(*)(const char *, const char *)>("fopen64");
    return real(path, mode);
}

int unlink(const char *path) {
    const size_t length = strlen(path), suffix = strlen(".claim.tmp");
    static std::atomic<bool> paused{false};
    if (length > suffix && strcmp(path + length - suffix, ".claim.tmp") == 0 && fault("pause-unclaim") &&
        !paused.exchange(true))
        pause_here("fs-faults: paused at unclaim\n");
    static std::atomic<long> unlinks{0};
    if (!pausing && fault("pause-unlink") && pause_due(unlinks, path)) pause_here("fs-faults: paused at unlink\n");
    static auto real = next<int (*)(const char *)>("unlink");
    return real(path);
}

int stat(const char *path, struct stat *st) {
    pause_stat(AT_FDCWD, path);
    static auto real = next<int (*)(const char *, struct stat *)>("stat");
    return real(path, st);
}


int lstat(const char *path, struct stat *st) {
    pause_stat(AT_FDCWD, path);
    static auto real = next<int (*)(const char *, struct stat *)>("lstat");
    return real(path, st);
}


int fstatat(int dir, const char *path, struct stat *st, int flags) {
    pause_stat(dir, path);
    static auto real = next<int (*)(int, const char *, struct stat *, int)>("fstatat");
    return real(dir, path, st, flags);
}


dirent *readdir(DIR *dir) {
    static std::atomic<long> reads{0};
    if (!pausing && fault("pause-readdir") && pause_due(reads, descriptor_path(dirfd(dir))))
        pause_here("fs-faults: paused at readdir\n");
    static auto real = next<dirent *(*)(DIR *)>("readdir");
    return real(dir);
}

ssize_t pread(int fd, void *data, size_t size, off_t offset) {
    if (fd >= 0 && fd == paused_file.load() && (gettid() != getpid() || fault("pause-read-any-thread")))
        pause_here(nullptr);
    static auto real = next<ssize_t (*)(int, void *, size_t, off_t)>("pread");
    return real(fd, data, size, offset);
}

int fsync(int fd) {
    if (fault("slow-fsync")) usleep(4000);
    pause_sync(fd);
    static auto real = next<int (*)(int)>("fsync");
    return real(fd);
}

int fdatasync(int fd) {
    if (fault("slow-fsync")) usleep(4000);
    pause_sync(fd);
    static auto real = next<int (*)(int)>("fdatasync");
    return real(fd);
}

ssize_t write(int fd, const void *data, size_t size) {
    pause_write(fd);
    static auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    return real(fd, data, size);
}

ssize_t pwrite(int fd, const void *data, size_t size, off_t offset) {
    pause_write(fd);
    static auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    return real(fd, data, size, offset);
}

// The name a build with 64-bit file offsets calls it by: the same call on a 64-bit system.
ssize_t pwrite64(int fd, const void *data, size_t size, off_t offset) __attribute__((alias("pwrite")));

// Whether the caller of pthread_create (past this library and any other pthread_create that
// passes the call on, as the program's own does) lies in a file whose name holds `name`.
static bool called_from(const char *name) {
    void *frames[16];
    const int count = backtrace(frames, 16);
    for (int i = 1; i < count; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) == 0 || !info.dli_fname) return false;
        if (info.dli_sname && strcmp(info.dli_sname, "pthread_create") == 0) continue;
        return strstr(info.dli_fname, name) != nullptr;
    }
    return false;
}

// The threads the process has now ("Threads:" of its status), or 0 when that cannot be read.
static long live_threads() {
    FILE *status = fopen("/proc/self/status", "re");
    if (!status) return 0;
    long threads = 0;
    char line[256];
    while (fgets(line, sizeof line, status))
        if (sscanf(line, "Threads: %ld", &threads) == 1) break;
    fclose(status);
    return threads;
}

// Says a change of the environment made while other threads run (watch-environment).
static void watch_environment_change(const char *call, const char *name) {
    if (!fault("watch-environment")) return;
    const long threads = live_threads();
    if (threads > 1)
        dprintf(2, "fs-faults: the environment changed (%s %s) while %ld threads ran\n", call, name ? name : "",
                threads);
}

int setenv(const char *name, const char *value, int overwrite) {
    watch_environment_change("setenv", name);
    static auto real = next<int (*)(const char *, const char *, int)>("setenv");
    return real(name, value, overwrite);
}

int unsetenv(const char *name) {
    watch_environment_change("unsetenv", name);
    static auto real = next<int (*)(const char *)>("unsetenv");
    return real(name);
}

int putenv(char *assignment) {
    watch_environment_change("putenv", assignment);
    static auto real = next<int (*)(char *)>("putenv");
    return real(assignment);
}

int clearenv() {
    watch_environment_change("clearenv", nullptr);
    static auto real = next<int (*)()>("clearenv");
    return real();
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg) {
    if (fault("no-threads")) return EAGAIN;
    if (fault("refuse-thread-start")) {
        static std::atomic<long> calls{0};
        const char *refused = settings.refused_thread_start;
        const char *from = settings.refused_thread_from;
        const bool counted = !from || called_from(from);
        if (refused && counted && calls.fetch_add(1) + 1 == atol(refused)) return EAGAIN;
    }
    if (fault("thread-limit")) {
        static const char *limit = getenv("FUMO_THREAD_LIMIT");
        if (limit && live_threads() >= atol(limit)) return EAGAIN;
    }
    static auto real = next<int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)>("pthread_create");
    return real(thread, attr, start, arg);
}

}  // extern "C"
