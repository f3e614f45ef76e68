// Replacing a file: the new content goes to a temporary file of the write's own beside the
// target and is renamed over it once it is complete and on the medium (native files), or is
// written in place (other mounts). Folder locks.
#include "kio/kio_internal.h"

#include "core/format.h"

#include <cerrno>

namespace kio {

namespace {

// Removes the file of the mount's path (under the mount's lock, for a type that takes it); false
// (*error set) when it cannot.
bool remove_on(Mount *mount, std::string_view path, int *error) {
    const Mount_Guard guard(mount);
    clear_system_error();
    if (mount->operations->remove && mount->operations->remove(mount, path)) return true;
    *error = take_system_error();
    return false;
}

// Closes the stream without writing its cache back and removes its file.
void discard(Replacement *r) {
    if (r->stream) stream_cleanup(r->stream, !r->device);
    r->stream = nullptr;
    sys_release_owner(&r->owner);
}

// The mount and inner path a write of the full path lands on: a folder mount's file is the
// native one under it. False (*error set) when no mount takes the path.
bool find_write_target(Context *ctx, std::string_view path, Mount **mount, std::string *inner, int *error) {
    if (!find_mount_for_path(ctx, path, mount, inner)) {
        *error = ENOENT;
        return false;
    }
    if ((*mount)->operations == &mount_path_operations && ctx->sys_mount) {
        std::string native;
        if (!abspath_on(*mount, *inner, &native) || native.empty()) {
            *error = EINVAL;
            return false;
        }
        *mount = ctx->sys_mount;
        *inner = std::move(native);
    }
    return true;
}

}  // namespace

// A look at each of a million files takes seconds: the stop check is asked once every so many.
constexpr usize FILES_PER_STOP_CHECK = 4096;

std::string native_write_target(Context *ctx, std::string_view path) {
    Mount *mount = nullptr;
    std::string inner, target;
    int error = 0;
    if (!find_write_target(ctx, path, &mount, &inner, &error) || mount->operations != &mount_sys_operations ||
        !sys_resolve_links(inner, &target, &error))
        return {};
    return target;
}

namespace {

// The folder of the native file, without its trailing "/"; "." for a bare name.
std::string_view folder_of(std::string_view native) {
    std::string_view folder = path_split(native).dir;
    if (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    return folder.empty() ? std::string_view(".") : folder;
}

// The most folders a context remembers its searches for killed writers' files of.
constexpr usize ORPHAN_SEARCH_FOLDERS = 256;

// Removes the killed writers' temporary files of the native target's folder, of every file in
// it, at the context's first replacing write there and again once its writes have paid for the
// names the last search read (ORPHAN_SEARCH_NAMES_PER_WRITE): a killed earlier run's file goes
// at the first write, and a long image sequence is not read whole for each of its frames. The
// target's own claim is looked at every time.
void remove_orphans_of_folder(Context *ctx, const std::string &target) {
    bool (*const stop)() = ctx->stop_check.load();
    File_Identity identity;
    if (!sys_file_identity(folder_of(target), &identity)) {
        sys_remove_orphan_temps(target, stop);
        return;
    }
    const std::pair<u64, u64> key{identity.device, identity.inode};
    bool due = false;
    {
        kts::Scoped_Lock guard(&ctx->new_files_lock);
        auto &searches = ctx->orphan_searches;
        if (!searches.contains(key) && searches.size() >= ORPHAN_SEARCH_FOLDERS) {
            auto oldest = searches.begin();
            for (auto s = searches.begin(); s != searches.end(); ++s)
                if (s->second.used < oldest->second.used) oldest = s;
            searches.erase(oldest);
        }
        Context::Orphan_Search &search = searches[key];
        search.used = ++ctx->orphan_search_uses;
        ++search.writes;
        due = !search.searching && search.writes * ORPHAN_SEARCH_NAMES_PER_WRITE >= search.names;
        if (due) search.searching = true;
    }
    if (due) {
        u64 names = 0;
        const bool whole = sys_remove_folder_orphans(folder_of(target), stop, &names);
        kts::Scoped_Lock guard(&ctx->new_files_lock);
        const auto search = ctx->orphan_searches.find(key);
        if (search != ctx->orphan_searches.end()) {
            // A search a stop cut short is made again at the next write.
            search->second.searching = false;
            search->second.writes = 0;
            search->second.names = whole ? names : 0;
        }
    }
    sys_remove_stale_claim(target);
}

// Whether the native file's folder is one that lock_folder found without folder locks.
bool in_unlockable_folder(Context *ctx, std::string_view native) {
    File_Identity identity;
    if (!sys_file_identity(folder_of(native), &identity)) return false;
    kts::Scoped_Lock guard(&ctx->new_files_lock);
    return ctx->unlockable_folders.contains({identity.device, identity.inode});
}

}  // namespace

bool begin_replacement(Context *ctx, std::string_view path, std::optional<Cache_Policy> policy,
                       Replacement *replacement) {
    Replacement &r = *replacement;
    r = Replacement{};
    r.ctx = ctx;
    std::string inner;
    if (!find_write_target(ctx, path, &r.mount, &inner, &r.error)) return false;
    const Stream_Flag flags = Stream_Flag::WRITE | Stream_Flag::CREATE | (policy ? Stream_Flag::CACHED : Stream_Flag{});

    // Other mounts: in place, and gone again when the write fails.
    if (r.mount->operations != &mount_sys_operations) {
        r.target = std::move(inner);
        if (stream_open_file_on(ctx, r.mount, r.target, flags | Stream_Flag::DELETE_ON_FAILURE, policy, &r.stream))
            return true;
        r.error = take_system_error();
        return false;
    }

    // 1. The file a link names is the one replaced; the link stays.
    if (!sys_resolve_links(inner, &r.target, &r.error)) return false;
    // A device or a pipe takes the bytes itself: nothing to rename over it, nothing to remove.
    // No cache either: a device can be neither cut to a size nor synced.
    if (sys_is_special_file(r.target)) {
        r.device = true;
        if (stream_open_file_on(ctx, r.mount, r.target, Stream_Flag::WRITE, std::nullopt, &r.stream)) return true;
        r.error = take_system_error();
        r.stream = nullptr;
        return false;
    }

    {
        // A file of a claimed folder is new unless the folder held its name when it was claimed.
        File_Identity folder;
        const bool any_claimed = [&] {
            kts::Scoped_Lock guard(&ctx->new_files_lock);
            return !ctx->claimed_folders.empty();
        }();
        const bool identified = any_claimed && sys_file_identity(folder_of(r.target), &folder);
        kts::Scoped_Lock guard(&ctx->new_files_lock);
        if (identified) {
            const auto claimed = ctx->claimed_folders.find({folder.device, folder.inode});
            if (claimed != ctx->claimed_folders.end() && !claimed->second.names.contains(path_split(r.target).name)) {
                r.keep_new = true;
                r.claimed_folder = claimed->first;
            }
        }
    }

    // 2. Temporary files that killed writers left in the folder go first; those of live writers
    // (another run writing the same file) are theirs and stay.
    remove_orphans_of_folder(ctx, r.target);

    // 3. The new file, under a name no other write uses, with the old file's permission bits
    // before any byte is in it.
    File *file = nullptr;
    if (!sys_create_own_temp(r.target, &r.temp, &r.owner, &file, &r.error)) {
        r.temp.clear();
        return false;
    }
    if (!stream_adopt_file(ctx, r.mount, r.temp, file, flags, policy, &r.stream)) {
        r.error = take_system_error();
        r.stream = nullptr;
        int ignored = 0;
        (void)remove_on(r.mount, r.temp, &ignored);
        sys_release_owner(&r.owner);
        return false;
    }
    if (!sys_copy_mode(r.target, r.stream->file, &r.error)) {
        discard(&r);
        return false;
    }
    return true;
}

bool commit_replacement(Replacement *replacement) {
    Replacement &r = *replacement;
    if (!r.stream) return false;
    if (r.device) {
        const bool ok = stream_ok(r.stream);
        r.error = ok ? 0 : stream_error(r.stream);
        discard(&r);
        return ok;
    }
    // 1. Every byte on the medium; a stream that failed earlier fails here.
    if (!stream_flush(r.stream)) {
        r.error = stream_error(r.stream);
        discard(&r);
        return false;
    }
    // The close may fail still: an entry of an archive is appended as it closes.
    const bool closed = stream_close(r.stream, &r.error);
    r.stream = nullptr;
    if (!closed) {
        int ignored = 0;
        if (!r.temp.empty()) (void)remove_on(r.mount, r.temp, &ignored);
        sys_release_owner(&r.owner);
        return false;
    }
    if (r.temp.empty()) return true;

    // 2. The rename, which on the native mount also pushes the folder to the medium; a file
    // that must be new takes its name only while nothing stands there. The temporary file stays
    // held until it is gone from its name.
    {
        const Mount_Guard guard(r.mount);
        clear_system_error();
        const bool renamed = r.keep_new ? sys_rename_new(r.temp, r.target, &r.error)
                                        : r.mount->operations->rename(r.mount, r.temp, r.target);
        if (renamed) {
            sys_release_owner(&r.owner);
            if (r.keep_new && r.ctx) {
                // Written by its own writer now, the file may be written again.
                kts::Scoped_Lock claims(&r.ctx->new_files_lock);
                const auto claimed = r.ctx->claimed_folders.find(r.claimed_folder);
                if (claimed != r.ctx->claimed_folders.end())
                    claimed->second.names.emplace(path_split(r.target).name);
            }
            return true;
        }
        if (!r.keep_new) r.error = take_system_error();
    }
    if (r.keep_new && r.error == EEXIST && r.ctx && in_unlockable_folder(r.ctx, r.target))
        r.error = ERROR_EXISTS_IN_UNLOCKED_FOLDER;
    int ignored = 0;
    (void)remove_on(r.mount, r.temp, &ignored);
    sys_release_owner(&r.owner);
    return false;
}

void abandon_replacement(Replacement *replacement) { discard(replacement); }

bool placed_by_unfinished_write(Context *ctx, std::string_view path) {
    const std::string target = native_write_target(ctx, path);
    return !target.empty() && sys_held_by_writer(target);
}

Folder_Lock_Result lock_folder(Context *ctx, std::string_view folder, Folder_Lock *lock, int *error) {
    int ignored = 0;
    if (!error) error = &ignored;
    *error = 0;
    unlock_folder(lock);
    lock->folder.assign(folder);
    Mount *mount = nullptr;
    std::string inner;
    if (!find_write_target(ctx, folder, &mount, &inner, error)) return Folder_Lock_Result::Open_Failed;
    if (mount->operations != &mount_sys_operations) return Folder_Lock_Result::Locked;
    const Folder_Lock_Result result = sys_lock_folder(inner, &lock->handle, error);
    File_Identity identity;
    if (result == Folder_Lock_Result::Unsupported && sys_file_identity(inner, &identity)) {
        kts::Scoped_Lock guard(&ctx->new_files_lock);
        ctx->unlockable_folders.emplace(identity.device, identity.inode);
    }
    return result;
}

bool remove_folder(Context *ctx, std::string_view path) {
    Mount *mount = nullptr;
    std::string inner;
    int error = 0;
    if (!find_write_target(ctx, path, &mount, &inner, &error)) return false;
    if (mount->operations == &mount_sys_operations) return sys_remove_unheld_folder(inner);
    if (!mount->operations->rmdir) return false;
    const Mount_Guard guard(mount);
    return mount->operations->rmdir(mount, inner);
}

void unlock_folder(Folder_Lock *lock) {
    sys_release_owner(&lock->handle);
    lock->folder.clear();
}

std::string find_existing_file(Context *ctx, std::span<const std::string> paths) {
    for (usize i = 0; i < paths.size(); ++i) {
        if (i % FILES_PER_STOP_CHECK == 0 && stop_requested(ctx)) break;
        const std::string &path = paths[i];
        Mount *mount = nullptr;
        std::string inner, target;
        int error = 0;
        bool found = false;
        if (!find_write_target(ctx, path, &mount, &inner, &error)) {
            // No mount takes it: nothing is there.
        } else if (mount->operations == &mount_sys_operations) {
            // The one look at a native file is the link resolution's: a missing file is its own
            // target, and a path it cannot resolve is a link, which is there.
            (void)sys_resolve_links(inner, &target, &error, &found);
            // An empty file that a writer killed between its claim and its rename left is no
            // file of anyone's: it goes with that writer's temporary file.
            if (found && sys_remove_dead_claim(inner, ctx->stop_check.load())) found = false;
        } else {
            Ent_Kind kind{};
            found = query_on(mount, inner, &kind);
        }
        if (found) return path;
    }
    return {};
}

bool claim_folder(Context *ctx, std::string_view folder, std::span<const std::string> held) {
    Mount *mount = nullptr;
    std::string inner;
    int error = 0;
    File_Identity identity;
    if (!find_write_target(ctx, folder, &mount, &inner, &error) || mount->operations != &mount_sys_operations ||
        !sys_file_identity(inner, &identity))
        return false;
    Context::Claimed_Folder claim{std::string(folder), {held.begin(), held.end()}};
    kts::Scoped_Lock guard(&ctx->new_files_lock);
    ctx->claimed_folders[{identity.device, identity.inode}] = std::move(claim);
    return true;
}

void release_folder_claim(Context *ctx, std::string_view folder) {
    Context::Claimed_Folder gone;
    kts::Scoped_Lock guard(&ctx->new_files_lock);
    for (auto claimed = ctx->claimed_folders.begin(); claimed != ctx->claimed_folders.end(); ++claimed) {
        if (claimed->second.folder != folder) continue;
        // Its names are let go once the lock is.
        gone = std::move(claimed->second);
        ctx->claimed_folders.erase(claimed);
        return;
    }
}

std::string write_failure_text(std::string_view path, int error) {
    return core::format("Could not write %v: %v", path, error_text(error));
}

std::string read_refusal_text(std::string_view path, int error) {
    if (error == EISDIR) return core::format("%v is a folder", path);
    if (error == ERROR_NOT_REGULAR_FILE) return core::format("%v is not a regular file", path);
    if (error == ELOOP) return core::format("%v is a loop of symbolic links that never reaches a file", path);
    if (error == ENOENT) return "the file does not exist";
    return {};
}

}  // namespace kio
