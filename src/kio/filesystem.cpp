// Operations on full paths: each resolves its path under the context lock, then calls the
// mount's procedure under the mount's lock alone (none for a type that keeps its own).
#include "kio/kio_internal.h"

namespace kio {

Mount_Guard::Mount_Guard(Mount *mount) {
    // A type that keeps its own locks leaves `locked` unset, which is how the destructor knows
    // there is nothing to release.
    if (mount->operations->own_locks) return;
    kts::lock(&mount->lock);
    locked = mount;
}

Mount_Guard::~Mount_Guard() {
    if (locked) kts::unlock(&locked->lock);
}

void ents_free(std::vector<Ent> *entries) {
    entries->clear();
    // clear() alone would keep the capacity; this asks for the memory back too.
    entries->shrink_to_fit();
}

bool list(Context *ctx, std::string_view path, std::vector<Ent> *entries) {
    entries->clear();
    Mount *mount = nullptr;
    std::string inner;
    if (!find_mount_for_path(ctx, path, &mount, &inner)) return false;
    if (!mount->operations->list) return false;
    bool ok;
    {
        const Mount_Guard guard(mount);
        ok = mount->operations->list(mount, inner, entries);
    }
    // A listing that failed midway may have appended entries; dropping them means false always
    // comes with an empty list.
    if (!ok) ents_free(entries);
    return ok;
}

bool remove(Context *ctx, std::string_view path) {
    Mount *mount = nullptr;
    std::string inner;
    if (!find_mount_for_path(ctx, path, &mount, &inner)) return false;
    if (!mount->operations->remove) return false;
    const Mount_Guard guard(mount);
    return mount->operations->remove(mount, inner);
}

bool rename(Context *ctx, std::string_view old_path, std::string_view new_path) {
    Mount *old_mount = nullptr;
    Mount *new_mount = nullptr;
    std::string old_inner;
    std::string new_inner;
    {
        // One hold of the context lock covers both lookups, so the two paths are resolved against
        // the same set of mounts.
        kts::Scoped_Lock guard(&ctx->mount_mutex);
        if (!find_mount_for_path_unlocked(ctx, old_path, &old_mount, &old_inner)) return false;
        if (!find_mount_for_path_unlocked(ctx, new_path, &new_mount, &new_inner)) return false;
    }
    if (old_mount == new_mount) {
        if (!old_mount->operations->rename) return false;
        const Mount_Guard guard(old_mount);
        return old_mount->operations->rename(old_mount, old_inner, new_inner);
    }
    return rename_across_mounts(ctx, old_mount->label + "://" + old_inner, new_mount->label + "://" + new_inner);
}

bool mkdir_all(Context *ctx, std::string_view path) {
    Mount *mount = nullptr;
    std::string inner;
    if (!find_mount_for_path(ctx, path, &mount, &inner)) return false;
    if (!mount->operations->mkdir) return false;
    const Mount_Guard guard(mount);
    // Every prefix before a "/", from the left; their results do not matter.
    for (usize slash = inner.find('/'); slash != std::string::npos; slash = inner.find('/', slash + 1)) {
        // For "/a/b" the slash at 0 is skipped, since its prefix is empty; the one at 2 makes
        // "/a", and the call after the loop makes "/a/b".
        if (slash > 0) (void)mount->operations->mkdir(mount, std::string_view(inner).substr(0, slash));
    }
    return mount->operations->mkdir(mount, inner);
}

// Climbs from the path towards its root until a query succeeds and returns the last path that
// failed, or an empty string if the path itself exists. With only "/a" present, "/a/b/c" gives
// "/a/b".
std::string outermost_missing_folder(Context *ctx, std::string_view path) {
    std::string missing;
    Ent_Kind kind{};
    for (std::string at(path); !at.empty() && !query(ctx, at, &kind);) {
        missing = at;
        const std::string_view parent = path_split(at).dir;
        // Cuts the parent's last character, its closing slash ("/a/" becomes "/a"), but keeps a
        // lone "/" whole.
        at.assign(parent.substr(0, parent.size() > 1 ? parent.size() - 1 : parent.size()));
        // A root is its own parent; without this check a root that fails its query would loop
        // forever.
        if (at == missing) break;
    }
    return missing;
}

// False means either that no mount was found or that the mount's own query failed; *kind is then
// no answer.
bool query(Context *ctx, std::string_view path, Ent_Kind *kind) {
    *kind = Ent_Kind::FILE;
    Mount *mount = nullptr;
    std::string inner;
    if (!find_mount_for_path(ctx, path, &mount, &inner)) return false;
    return query_on(mount, inner, kind);
}

bool query_on(Mount *mount, std::string_view path, Ent_Kind *kind) {
    *kind = Ent_Kind::FILE;
    if (!mount || !mount->operations->query) return false;
    const Mount_Guard guard(mount);
    return mount->operations->query(mount, path, kind);
}

bool abspath_on(Mount *mount, std::string_view path, std::string *out) {
    out->clear();
    if (!mount || !mount->operations->abspath) return false;
    const Mount_Guard guard(mount);
    bool ok = mount->operations->abspath(mount, path, out);
    // Discards whatever the procedure wrote before failing, so a caller never sees a partial path.
    if (!ok) out->clear();
    return ok;
}

}  // namespace kio
