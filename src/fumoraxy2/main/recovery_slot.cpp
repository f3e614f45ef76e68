// The window's recovery file: which one it is (one per running window of a program folder),
// when it holds work, and when that work is settled and the file goes.
#include "fumoraxy2/main/main_internal.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/project/project.h"
#include "kio/kio.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace main {

Recovery_Slot recovery_slot;

namespace {

// Open-file-description locks: two windows exclude each other (and two claims in one process
// do too), and the system lets go of them however the process ends.
enum class Byte_Lock : u8 { Held, Busy, Unsupported };

// Takes (F_WRLCK) or lets go of (F_UNLCK) slot `number`'s byte of the lock file, without
// waiting; false, with errno set, when the system refuses.
bool set_slot_byte_lock(int fd, i32 number, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = number - 1;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

Byte_Lock lock_slot_byte(int fd, i32 number) {
    if (set_slot_byte_lock(fd, number, F_WRLCK)) return Byte_Lock::Held;
    return errno == EAGAIN || errno == EACCES ? Byte_Lock::Busy : Byte_Lock::Unsupported;
}

void unlock_slot_byte(int fd, i32 number) {
    (void)set_slot_byte_lock(fd, number, F_UNLCK);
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

}  // namespace

std::string recovery_slot_path(std::string_view folder, i32 number) {
    return number == 1 ? core::format("%vrecovery.fumo-recover", folder)
                       : core::format("%vrecovery-%v.fumo-recover", folder, number);
}

Recovery_Slot claim_recovery_slot(kio::Context *fs, std::string_view folder, std::string_view lock_path) {
    const int fd = ::open(std::string(lock_path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        core::log_warning("The recovery files' lock %v cannot be opened (%s): another window of this program "
                          "folder may write over this one's recovery file",
                          lock_path, std::strerror(errno));
        return unlocked_first_slot(fs, folder);
    }
    Recovery_Slot slot;
    i32 empty = 0;
    for (i32 n = 1; n <= MAX_RECOVERY_SLOTS; ++n) {
        const Byte_Lock lock = lock_slot_byte(fd, n);
        if (lock == Byte_Lock::Busy) continue;
        if (lock == Byte_Lock::Unsupported) {
            core::log_warning("The recovery files' lock %v cannot be taken (%s): another window of this program "
                              "folder may write over this one's recovery file",
                              lock_path, std::strerror(errno));
            ::close(fd);
            return unlocked_first_slot(fs, folder);
        }
        const std::string path = recovery_slot_path(folder, n);
        const bool exists = file_exists(fs, path);
        if (slot.number == 0 && exists) {
            // The work of a window that is no longer running: this window offers it.
            if (empty != 0) unlock_slot_byte(fd, empty);
            empty = 0;
            slot.number = n;
            slot.path = path;
            slot.holds_work = true;
        } else if (exists) {
            // Left by another window that ended: offered at a later start.
            ++slot.others_waiting;
            unlock_slot_byte(fd, n);
        } else if (slot.number == 0 && empty == 0) {
            empty = n;
        } else {
            unlock_slot_byte(fd, n);
        }
    }
    if (slot.number == 0 && empty != 0) {
        slot.number = empty;
        slot.path = recovery_slot_path(folder, empty);
    }
    if (slot.number == 0) {
        core::log_warning("%v windows of this program folder are running: this one writes no recovery file",
                          MAX_RECOVERY_SLOTS);
        ::close(fd);
        return slot;
    }
    slot.lock_handle = fd;
    return slot;
}

void release_recovery_slot(Recovery_Slot *slot) {
    if (slot->lock_handle >= 0) ::close(slot->lock_handle);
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
        release_recovery_slot(slot);
        return false;
    }
    core::log_warning("The recovery file %s cannot be read: it was set aside as %s", slot->path, aside);
    slot->holds_work = false;
    return true;
}

}  // namespace main
