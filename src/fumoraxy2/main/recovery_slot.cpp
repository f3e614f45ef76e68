// The window's recovery file: which one it is (one per running window of a program folder),
// when it holds work, and when that work is settled and the file goes.
#include "fumoraxy2/main/main_internal.h"

#include "core/format.h"
#include "core/hash.h"
#include "core/log.h"
#include "fumoraxy2/project/project.h"
#include "kio/kio.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace main {

Recovery_Slot recovery_slot;

namespace {

// A try to hold a slot (by a byte of the lock file, or by a mark as below) ends held, held by
// another, or with nothing to hold it by.
using Byte_Lock = kio::Byte_Lock_Result;

// Where the system keeps no locks (a network share without a lock service), a window holds a
// slot by a file of its own beside the recovery files, "recovery-<slot>-<process>-<claim>.window",
// made before it looks for another's and removed when it lets go. It holds the machine's name
// and what tells the process from a later one with its id (process_identity). A slot is held by
// every such file but those of processes of this machine that no longer run (a crash, a power
// loss), which go: of two windows that make theirs at once, each sees the other's and neither
// takes the slot.
struct Slot_Marks {
    std::string folder;  // native, ending in "/"
    std::string machine;
    // Told apart within the process, so that two claims in it exclude each other as two
    // windows do.
    i64 claim = 0;
};

std::atomic<i64> mark_claims{0};

std::string machine_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// Of a file under /proc, which the kernel answers itself; read as every file is (no open that
// the stop could not take).
std::string first_line(const std::string &path) {
    std::string text;
    if (!kio::read_native_file(path, &text)) return {};
    text.resize(std::min(text.size(), text.find('\n')));
    return text;
}

// The boot of this machine and the start of the process with the id, in clock ticks since the
// boot: "<boot id> <ticks>". Empty when no such process runs (or the system does not say).
std::string process_identity(i64 pid) {
    const std::string stat = first_line(core::format("/proc/%v/stat", pid));
    // The fields after the name, which may hold anything but ends with the last ")": the start
    // is the 20th of them.
    const usize name_end = stat.rfind(')');
    if (name_end == std::string::npos) return {};
    std::istringstream fields(stat.substr(name_end + 1));
    std::string start;
    for (int field = 0; field < 20; ++field) fields >> start;
    if (!fields) return {};
    const std::string boot = first_line("/proc/sys/kernel/random/boot_id");
    return boot.empty() ? std::string() : boot + " " + start;
}

std::string slot_mark_name(i32 number, i64 pid, i64 claim) {
    return core::format("recovery-%v-%v-%v.window", number, pid, claim);
}

// The slot, process and claim a mark's name gives; false for any other name.
bool parse_slot_mark(std::string_view name, i32 *number, i64 *pid, i64 *claim) {
    constexpr std::string_view head = "recovery-", tail = ".window";
    if (!name.starts_with(head) || !name.ends_with(tail)) return false;
    const char *at = name.data() + head.size(), *end = name.data() + name.size() - tail.size();
    const auto field = [&](auto *value, bool last) {
        const auto [next, error] = std::from_chars(at, end, *value);
        if (error != std::errc{} || next == at || (last ? next != end : next == end || *next != '-')) return false;
        at = last ? next : next + 1;
        return true;
    };
    return field(number, false) && field(pid, false) && field(claim, true);
}

// Whether a process with this id runs on this machine (one we may not signal runs too).
bool process_runs(i64 pid) {
    if (pid <= 0 || pid != i64(pid_t(pid))) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Whether the mark file holds the slot: it is another claim's, of this machine's process that
// still runs, or of another machine (which cannot be asked). A mark of a process that ended goes.
bool mark_holds(kio::Context *fs, const Slot_Marks &marks, const std::string &path, i64 pid) {
    std::vector<u8> bytes;
    // Gone meanwhile: its window let the slot go.
    if (!kio::read_entire_file(fs, path, &bytes)) return false;
    std::istringstream file(std::string(bytes.begin(), bytes.end()));
    std::string machine, identity;
    std::getline(file, machine);
    std::getline(file, identity);
    // Written where the system did not say (no /proc): the id alone.
    const bool runs = identity.empty() ? process_runs(pid) : identity == process_identity(pid);
    if (machine != marks.machine || runs) return true;
    (void)kio::remove(fs, path);
    return false;
}

Byte_Lock mark_slot(kio::Context *fs, const Slot_Marks &marks, i32 number, int *reason) {
    const i64 pid = ::getpid();
    const std::string mine = marks.folder + slot_mark_name(number, pid, marks.claim);
    const std::string line = marks.machine + "\n" + process_identity(pid) + "\n";
    errno = 0;
    if (!kio::write_entire_file(fs, mine, line)) {
        *reason = errno != 0 ? errno : EIO;
        (void)kio::remove(fs, mine);
        return Byte_Lock::Unsupported;
    }
    std::vector<kio::Ent> entries;
    Byte_Lock result = Byte_Lock::Held;
    // A folder that cannot be read through shows no other window's mark.
    errno = 0;
    if (!kio::list(fs, marks.folder, &entries)) {
        *reason = errno != 0 ? errno : EIO;
        result = Byte_Lock::Unsupported;
    }
    for (usize e = 0; result == Byte_Lock::Held && e < entries.size(); ++e) {
        i32 n = 0;
        i64 other = 0, claim = 0;
        if (!parse_slot_mark(entries[e].name, &n, &other, &claim) || n != number ||
            (other == pid && claim == marks.claim))
            continue;
        if (mark_holds(fs, marks, marks.folder + entries[e].name, other)) result = Byte_Lock::Busy;
    }
    kio::ents_free(&entries);
    if (result != Byte_Lock::Held) (void)kio::remove(fs, mine);
    return result;
}

void unmark_slot(kio::Context *fs, const Slot_Marks &marks, i32 number) {
    (void)kio::remove(fs, marks.folder + slot_mark_name(number, ::getpid(), marks.claim));
}

bool file_exists(kio::Context *fs, std::string_view path) {
    kio::Ent_Kind kind = kio::Ent_Kind::FILE;
    return kio::query(fs, path, &kind);
}

// The first slot, without a lock: what one window alone always had.
Recovery_Slot unlocked_first_slot(kio::Context *fs, std::string_view folder) {
    Recovery_Slot slot;
    slot.number = 1;
    slot.path = recovery_slot_path(folder, 1);
    slot.holds_work = file_exists(fs, slot.path);
    return slot;
}

// How a claim holds slots: byte locks of the lock file, or marks where there are none.
struct Slot_Holder {
    int fd = -1;  // the lock file; -1: marks
    Slot_Marks marks;
};

// Slot `number` is byte `number - 1` of the lock file. `reason` gets the system's reason of
// Unsupported.
Byte_Lock hold_slot(kio::Context *fs, const Slot_Holder &holder, i32 number, int *reason) {
    return holder.fd >= 0 ? kio::lock_file_byte(holder.fd, u64(number - 1), reason)
                          : mark_slot(fs, holder.marks, number, reason);
}

void let_go_slot(kio::Context *fs, const Slot_Holder &holder, i32 number) {
    if (holder.fd >= 0) kio::unlock_file_byte(holder.fd, u64(number - 1));
    else unmark_slot(fs, holder.marks, number);
}

// Takes into `slot` the first slot no running window holds whose file is there, else the first
// free one (none when every slot is held); the others it looked at are let go. False, with the
// system's reason and nothing held, where the holder cannot hold a slot at all.
bool take_free_slot(kio::Context *fs, std::string_view folder, const Slot_Holder &holder, Recovery_Slot *slot,
                    int *reason) {
    *slot = Recovery_Slot{};
    i32 empty = 0;
    for (i32 n = 1; n <= MAX_RECOVERY_SLOTS; ++n) {
        const Byte_Lock lock = hold_slot(fs, holder, n, reason);
        if (lock == Byte_Lock::Busy) continue;
        if (lock == Byte_Lock::Unsupported) {
            for (const i32 held : {empty, slot->number})
                if (held != 0) let_go_slot(fs, holder, held);
            *slot = Recovery_Slot{};
            return false;
        }
        const std::string path = recovery_slot_path(folder, n);
        const bool exists = file_exists(fs, path);
        if (slot->number == 0 && exists) {
            // The work of a window that is no longer running: this window offers it.
            if (empty != 0) let_go_slot(fs, holder, empty);
            empty = 0;
            slot->number = n;
            slot->path = path;
            slot->holds_work = true;
        } else if (exists) {
            // Left by another window that ended: offered at a later start.
            ++slot->others_waiting;
            let_go_slot(fs, holder, n);
        } else if (slot->number == 0 && empty == 0) {
            empty = n;
        } else {
            let_go_slot(fs, holder, n);
        }
    }
    if (slot->number == 0 && empty != 0) {
        slot->number = empty;
        slot->path = recovery_slot_path(folder, empty);
    }
    return true;
}

// The list, in `folder`, of the program folder's recovery files already copied there: one line
// "<name> <FNV-1a 64 of the bytes, hex>" each.
constexpr std::string_view ADOPTED_LIST = "recovery-adopted.txt";

// The recovery files that the program folder holds (from before it became read-only, or shipped
// with it) and the list does not name are copied into free slots of `folder`, whose offer then
// shows them and whose Load or Discard removes only the copy; each copy is listed, so that the
// same file is not offered again, and the program folder is left as it is. A slot is free when
// its file is not there and the holder can hold it (no running window does).
void adopt_old_recovery_files(kio::Context *fs, std::string_view old_folder, std::string_view folder,
                              const Slot_Holder &holder) {
    const std::string list_path = std::string(folder) + std::string(ADOPTED_LIST);
    std::vector<u8> stored;
    (void)kio::read_entire_file(fs, list_path, &stored);
    std::string list = "\n" + std::string(stored.begin(), stored.end());
    if (!list.ends_with('\n')) list += '\n';
    const usize listed = list.size();
    i32 next = 1;
    for (i32 n = 1; n <= MAX_RECOVERY_SLOTS; ++n) {
        const std::string old = recovery_slot_path(old_folder, n);
        if (!file_exists(fs, old)) continue;
        std::vector<u8> bytes;
        if (!kio::read_entire_file(fs, old, &bytes)) {
            core::log_warning("The recovery file %s cannot be read; it is not offered", old);
            continue;
        }
        const std::string line =
            core::format("%v %016x", kio::path_split(old).name, core::fnv1a_64(std::span<const u8>(bytes)));
        if (list.find("\n" + line + "\n") != std::string::npos) continue;
        bool copied = false;
        for (; next <= MAX_RECOVERY_SLOTS && !copied; ++next) {
            const std::string path = recovery_slot_path(folder, next);
            int ignored = 0;
            if (file_exists(fs, path) || hold_slot(fs, holder, next, &ignored) != Byte_Lock::Held) continue;
            copied = kio::write_entire_file_replacing(fs, path, bytes);
            let_go_slot(fs, holder, next);
            if (copied) core::log_info("The recovery file %s left in the program folder is copied to %s", old, path);
        }
        if (!copied) break;
        list += line + "\n";
    }
    if (list.size() != listed && !kio::write_entire_file_replacing(fs, list_path, std::string_view(list).substr(1)))
        core::log_warning("%s cannot be written: the program folder's recovery files may be offered again", list_path);
}

}  // namespace

std::string recovery_slot_path(std::string_view folder, i32 number) {
    return number == 1 ? core::format("%vrecovery.fumo-recover", folder)
                       : core::format("%vrecovery-%v.fumo-recover", folder, number);
}

Recovery_Slot claim_recovery_slot(kio::Context *fs, std::string_view folder, std::string_view lock_path,
                                  std::string_view old_folder) {
    Slot_Holder holder;
    int reason = 0;
    holder.fd = kio::open_lock_file(lock_path, &reason);
    const bool opened = holder.fd >= 0;
    Recovery_Slot slot;
    if (opened && !old_folder.empty() && old_folder != folder) adopt_old_recovery_files(fs, old_folder, folder, holder);
    if (!opened || !take_free_slot(fs, folder, holder, &slot, &reason)) {
        kio::close_lock_file(holder.fd);
        holder.fd = -1;
        holder.marks.folder = std::string(kio::path_split(lock_path).dir);
        holder.marks.machine = machine_name();
        holder.marks.claim = mark_claims.fetch_add(1);
        core::log_warning("The recovery files' lock %v cannot be %v (%s): each window of this program folder "
                          "marks the recovery file it writes by a file beside it instead",
                          lock_path, opened ? "taken" : "opened", std::strerror(reason));
        if (!take_free_slot(fs, folder, holder, &slot, &reason)) {
            core::log_warning("The recovery file's mark cannot be made in %v (%s): another window of this program "
                              "folder may write over this one's recovery file",
                              holder.marks.folder, std::strerror(reason));
            return unlocked_first_slot(fs, folder);
        }
    }
    if (slot.number == 0) {
        core::log_warning("%v windows of this program folder are running: this one writes no recovery file",
                          MAX_RECOVERY_SLOTS);
        kio::close_lock_file(holder.fd);
        return slot;
    }
    slot.lock_handle = holder.fd;
    if (holder.fd < 0)
        slot.mark_path = holder.marks.folder + slot_mark_name(slot.number, ::getpid(), holder.marks.claim);
    return slot;
}

void release_recovery_slot(Recovery_Slot *slot, kio::Context *fs) {
    kio::close_lock_file(slot->lock_handle);
    if (!slot->mark_path.empty()) (void)kio::remove(fs, slot->mark_path);
    *slot = Recovery_Slot{};
}

bool remove_slot_file(Recovery_Slot *slot, kio::Context *fs) {
    if (slot->number == 0) return false;
    slot->holds_work = false;
    if (!kio::remove(fs, slot->path)) return false;
    core::log_info("Removed %s", slot->path);
    return true;
}

void settle_recovery_file(Recovery_Slot *slot, kio::Context *fs, const Project *project) {
    // The offer's file holds the earlier session's work until the user answers.
    if (slot->number == 0 || slot->offer_open || !slot->holds_work) return;
    if (project && has_unsaved_changes(project)) return;
    (void)remove_slot_file(slot, fs);
    // The end of the run off the main thread has no autosave of this run to keep any more.
    note_recovery_autosave(0);
}

bool autosave_recovery_file(Recovery_Slot *slot, kio::Context *fs, Project *project,
                            const variation_exporter::State &run) {
    // A project without unsaved work has all of it in its file (or in nothing worth keeping).
    if (slot->number == 0 || slot->offer_open || !project || !has_unsaved_changes(project)) return false;
    if (!write_recovery_file(fs, project, run, slot->path)) return false;
    slot->holds_work = true;
    return true;
}

std::string set_aside_name(i64 seconds) { return core::format("recovery-unreadable-%v.fumo-recover", seconds); }

bool set_unreadable_recovery_file_aside(Recovery_Slot *slot, kio::Context *fs, std::string_view aside) {
    if (slot->number == 0) return false;
    if (!kio::rename(fs, slot->path, aside)) {
        // Written over by this window's next autosave, it would be lost: the window keeps no
        // recovery file of its own, and the next start offers this one again.
        core::log_error("The recovery file %s cannot be read and could not be set aside as %s: it is offered again "
                        "at the next start, and this window writes no recovery file",
                        slot->path, aside);
        release_recovery_slot(slot, fs);
        return false;
    }
    core::log_warning("The recovery file %s cannot be read: it was set aside as %s", slot->path, aside);
    slot->holds_work = false;
    return true;
}

}  // namespace main
