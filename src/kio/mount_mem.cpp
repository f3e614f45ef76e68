// The memory mount "mem": a tree of files and folders in process memory. A file's bytes are
// either its own buffer (written and grown freely) or a caller's memory lent by a link (read
// only). Linked files ("/tmp/<slot>") are one-shot: the close of their first stream deletes them.
//
// One lock per instance guards the map, the tree and the link slots. Transfers, stat and
// truncate touch only the open record and take no lock: a file is open through one stream at a
// time, which the record's atomic `open` flag ensures.
#include "kio/kio_internal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace kio {

namespace {

// Keeps files in memory under two indexes: a map from path to record, which finds a file's bytes,
// and a path tree, which knows the folders and serves listings. A file stands in both, so code
// that adds one undoes the first step when the second fails. The mount operations take the
// instance's lock and call the functions named "unlocked", which expect it to be held. Open claims
// a record through its flag and hands out the record's pointer as the handle; close gives the
// record back or deletes it.
constexpr i64 I64_MAX = 0x7FFFFFFFFFFFFFFFll;

Mem_Fs *fs_of(Mount *mount) { return static_cast<Mem_Fs *>(mount_instance(mount)); }
Mem_Fs_File *record_of(File *file) { return reinterpret_cast<Mem_Fs_File *>(file); }

bool is_root(std::string_view path) { return path.empty() || path == "."; }

Mem_Fs_File *find_record_unlocked(Mem_Fs *fs, const std::string &path) {
    auto it = fs->files.find(path);
    return it == fs->files.end() ? nullptr : it->second;
}

// False when a folder on the way to `path` is a file: a file has no children.
bool ancestors_are_folders(Path_Tree *tree, std::string_view path) {
    // For "a/b/c" the prefixes "a" and "a/b" are looked up. A prefix the tree lacks passes, since
    // only an existing file blocks the way.
    for (usize slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        // A leading slash would give an empty prefix, so "/tmp/3" checks "/tmp" alone.
        if (slash == 0) continue;
        Path_Tree_Node *node = path_tree_find(tree, path.substr(0, slash));
        if (node && !node->is_dir) return false;
    }
    return true;
}

// Slot 70 is bit 6 of word 1. Marking a slot used needs its word to exist already, which the link
// code ensures by appending words before it picks from them; freeing a slot in a missing word does
// nothing.
void set_link_slot(Mem_Fs *fs, i64 slot, bool used) {
    u64 bit = u64(1) << (slot % 64);
    if (used)
        fs->link_slots[usize(slot / 64)] |= bit;
    else if (usize(slot / 64) < fs->link_slots.size())
        fs->link_slots[usize(slot / 64)] &= ~bit;
}

std::string link_name(i64 slot) { return "/tmp/" + std::to_string(slot); }

// --- slots ---

bool mem_init(Context *, const Mount_Request &, void **instance) {
    *instance = nullptr;
    auto *fs = new (std::nothrow) Mem_Fs{};
    if (!fs) return false;
    fs->tree = path_tree_init();
    if (!fs->tree.root) {
        delete fs;
        return false;
    }
    *instance = fs;
    return true;
}

void mem_fini(Context *, void *instance) {
    auto *fs = static_cast<Mem_Fs *>(instance);
    {
        kts::Scoped_Lock guard(&fs->lock);
        // A record still open belongs to its stream until the stream closes.
        for (auto &[name, file] : fs->files) {
            if (kts::atomic_load(&file->open)) continue;
            mem_fs_file_fini(file);
            delete file;
        }
        fs->files.clear();
        fs->link_slots.clear();
        path_tree_fini(&fs->tree);
    }
    // The block above has ended by now, so the lock is released before the memory that contains it
    // is freed.
    delete fs;
}

bool mem_open(Mount *mount, std::string_view path, File_Flag flags, File **file) {
    Mem_Fs *fs = fs_of(mount);
    kts::Scoped_Lock guard(&fs->lock);
    // A refused open gives a null record, and so a null *file.
    Mem_Fs_File *record = mem_fs_open_unlocked(fs, path, flags);
    *file = reinterpret_cast<File *>(record);
    return record != nullptr;
}

// An owned file that is not linked stays in the mount and only becomes free to open again. Once
// its flag is cleared, another thread may open or delete the record, so nothing here may touch it
// after the exchange. Linked files and lent memory take the other path, which changes the map and
// therefore needs the lock.
bool mem_close(Mount *mount, File *file, bool *) {
    Mem_Fs_File *record = record_of(file);
    if (record->owned && !record->linked) {
        kts::atomic_exchange(&record->open, false);
        return true;
    }
    Mem_Fs *fs = fs_of(mount);
    kts::Scoped_Lock guard(&fs->lock);
    mem_fs_delete_unlocked(fs, record);
    return true;
}

u64 mem_read_at(Mount *, File *file, void *data, u64 size, u64 offset) {
    Mem_Fs_File *record = record_of(file);
    // This test keeps the subtraction below from wrapping. In a 10-byte file, a read of 5 at
    // offset 8 returns 2 bytes, and one at offset 10 returns 0.
    if (size == 0 || offset >= u64(record->size)) return 0;
    u64 n = std::min(size, u64(record->size) - offset);
    std::memcpy(data, record->data + offset, n);
    return n;
}

u64 mem_write_at(Mount *, File *file, const void *data, u64 size, u64 offset) {
    Mem_Fs_File *record = record_of(file);
    if (size == 0) return 0;
    record->mtime = core::wall_clock_ns();
    // Written as a subtraction so that the check itself cannot overflow: at offset I64_MAX - 1 a
    // size of 2 exceeds the 1 left and is refused, and `end` below always fits an i64.
    if (offset > u64(I64_MAX) || size > u64(I64_MAX) - offset) return 0;
    const i64 end = i64(offset + size);
    // A failed growth writes nothing. After a successful one the file reaches at least to `end`,
    // so the whole of `size` is copied.
    if (end > record->size && !mem_fs_file_resize(record, end)) return 0;
    u64 n = std::min(size, u64(record->size) - offset);
    std::memcpy(record->data + offset, data, n);
    return n;
}

bool mem_stat(Mount *, File *file, u64 *size) {
    *size = u64(record_of(file)->size);
    return true;
}

bool mem_truncate(Mount *, File *file, u64 size) {
    Mem_Fs_File *record = record_of(file);
    record->mtime = core::wall_clock_ns();
    // Must come before the cast, which would turn a larger size negative.
    if (size > u64(I64_MAX)) return false;
    return mem_fs_file_resize(record, i64(size));
}

bool mem_flush(Mount *, File *) { return true; }
bool mem_ready(Mount *, File *) { return true; }
void mem_reset(Mount *, File *) {}

bool mem_remove(Mount *mount, std::string_view path) {
    std::string clean = mem_fs_normalize_path(path);
    Mem_Fs *fs = fs_of(mount);
    kts::Scoped_Lock guard(&fs->lock);
    Mem_Fs_File *record = find_record_unlocked(fs, clean);
    // An open record is in use through its bare pointer, so it is not deleted. Opening needs the
    // same lock, so the record cannot be claimed between this test and the deletion. Folders have
    // no record and fail here too; they go through mem_rmdir.
    if (!record || kts::atomic_load(&record->open)) return false;
    mem_fs_delete_unlocked(fs, record);
    return true;
}

bool mem_rename(Mount *mount, std::string_view old_path, std::string_view new_path) {
    Mem_Fs *fs = fs_of(mount);
    kts::Scoped_Lock guard(&fs->lock);
    return mem_fs_rename_unlocked(fs, old_path, new_path);
}

bool mem_list(Mount *mount, std::string_view path, std::vector<Ent> *entries) {
    Mem_Fs *fs = fs_of(mount);
    kts::Scoped_Lock guard(&fs->lock);
    return mem_fs_list_unlocked(fs, path, entries);
}

bool mem_mkdir(Mount *mount, std::string_view path) {
    std::string clean = mem_fs_normalize_path(path);
    Mem_Fs *fs = fs_of(mount);
    kts::Scoped_Lock guard(&fs->lock);
    if (is_root(clean)) {
        // Removing the empty root can leave the tree without one, so making the root again starts
        // a new tree.
        if (!fs->tree.root) fs->tree = path_tree_init();
        return fs->tree.root && fs->tree.root->is_dir;
    }
    // Making a folder that already exists succeeds; a file of that name fails.
    if (Path_Tree_Node *node = path_tree_find(&fs->tree, clean)) return node->is_dir;
    if (!ancestors_are_folders(&fs->tree, clean)) return false;
    return path_tree_add(&fs->tree, clean, true) != nullptr;
}

bool mem_rmdir(Mount *mount, std::string_view path) {
    std::string clean = mem_fs_normalize_path(path);
    Mem_Fs *fs = fs_of(mount);
    kts::Scoped_Lock guard(&fs->lock);
    Path_Tree_Node *node = path_tree_find(&fs->tree, clean);
    // Only an empty folder is removed, so no file loses the folder above it.
    if (!node || !node->is_dir || node->child) return false;
    // The root is passed to the tree as the empty path, also when cleaning spelled it ".".
    return path_tree_remove(&fs->tree, is_root(clean) ? std::string_view() : std::string_view(clean));
}

bool mem_query(Mount *mount, std::string_view path, Ent_Kind *kind) {
    *kind = Ent_Kind::FILE;
    std::string clean = mem_fs_normalize_path(path);
    Mem_Fs *fs = fs_of(mount);
    kts::Scoped_Lock guard(&fs->lock);
    Path_Tree_Node *node = path_tree_find(&fs->tree, clean);
    if (!node) return false;
    *kind = node->is_dir ? Ent_Kind::DIRECTORY : Ent_Kind::FILE;
    return true;
}

bool mem_abspath(Mount *mount, std::string_view path, std::string *out) {
    out->clear();
    Mem_Fs *fs = fs_of(mount);
    kts::Scoped_Lock guard(&fs->lock);
    Path_Tree_Node *node = path_tree_find(&fs->tree, path);
    // Only an entry that exists gets an answer; otherwise `out` stays empty.
    if (!node) return false;
    *out = node->path;
    return true;
}

}  // namespace

// Overwrites the whole record without freeing a buffer it may hold, so it is for new records only.
// The record starts as owned; the link code changes that afterwards for lent memory.
void mem_fs_file_init(Mem_Fs_File *file, std::string_view name) {
    *file = Mem_Fs_File{};
    file->name.assign(name);
    file->owned = true;
}

// Frees the buffer only when the record owns it, as lent memory stays the caller's. The record
// itself is left for the caller to delete.
void mem_fs_file_fini(Mem_Fs_File *file) {
    file->name.clear();
    if (file->owned) delete[] file->data;
    file->data = nullptr;
}

// Takes the file out of the map, the tree and its link slot, then frees it. The order matters:
// both lookups need the record's name, which mem_fs_file_fini clears. The caller's pointer is
// invalid afterwards.
void mem_fs_delete_unlocked(Mem_Fs *fs, Mem_Fs_File *file) {
    auto it = fs->files.find(file->name);
    // The pointer is compared so that another record stored under the same name keeps its map
    // entry.
    if (it != fs->files.end() && it->second == file) fs->files.erase(it);
    (void)path_tree_remove(&fs->tree, file->name);
    if (file->linked) set_link_slot(fs, file->link_slot, false);
    mem_fs_file_fini(file);
    delete file;
}

// Within the capacity only the size changes, so shrinking keeps the buffer. Beyond it the bytes
// move to a larger buffer and old data pointers become invalid: growing from 0 to 20 steps up to a
// capacity of 25 and sets the size to 20. Near the top of the i64 range the capacity jumps
// straight to `size`, because the step would overflow.
bool mem_fs_file_resize(Mem_Fs_File *file, i64 size) {
    if (size < 0) return false;
    if (size > file->capacity) {
        if (!file->owned) return false;
        // Grows by about half each step: 1, 3, 6, 10, 16, 25, ...
        i64 capacity = file->capacity;
        while (capacity < size) capacity = capacity > (I64_MAX - 3) / 3 ? size : (3 * capacity + 3) / 2;
        // The trailing parentheses zero the new buffer, so the part beyond the copied bytes reads
        // as zeros. The record is changed only after the allocation succeeded; a failure leaves
        // the file as it was.
        u8 *data = new (std::nothrow) u8[usize(capacity)]();
        if (!data) return false;
        if (file->size > 0) std::memcpy(data, file->data, usize(file->size));
        delete[] file->data;
        file->data = data;
        file->capacity = capacity;
    }
    file->size = size;
    return true;
}

std::string mem_fs_normalize_path(std::string_view path) { return path_clean(path); }

Mem_Fs_File *mem_fs_open_unlocked(Mem_Fs *fs, std::string_view path, File_Flag flags) {
    // 1. The parent folder must exist: the text up to the last "/", cleaned; the root without one.
    usize slash = path.rfind('/');
    std::string parent = slash == std::string_view::npos ? std::string(".") : path_clean(path.substr(0, slash + 1));
    Path_Tree_Node *folder = path_tree_find(&fs->tree, parent);
    if (!folder || !folder->is_dir) return nullptr;

    // 2. CREATE makes a new empty file in place of a closed one; otherwise the file must exist.
    std::string name(path);
    Mem_Fs_File *record = find_record_unlocked(fs, name);
    if (has_flag(flags, File_Flag::CREATE)) {
        if (record && kts::atomic_load(&record->open)) return nullptr;
        Path_Tree_Node *node = path_tree_find(&fs->tree, name);
        if (node && node->is_dir) return nullptr;  // a folder is not replaced by a file
        // Allocated before the old record is deleted, so running out of memory here leaves the old
        // file in place.
        auto *fresh = new (std::nothrow) Mem_Fs_File{};
        if (!fresh) return nullptr;
        mem_fs_file_init(fresh, name);
        // Deleting the old record also removes its name from the tree, so it has to happen before
        // the add below; the other way round it would take the new node away.
        if (record) mem_fs_delete_unlocked(fs, record);
        if (!path_tree_add(&fs->tree, name, false)) {
            mem_fs_file_fini(fresh);
            delete fresh;
            return nullptr;
        }
        // The insertion may throw when memory runs out. The tree node just added is then taken
        // back, so that the tree lists no file the map lacks.
        try {
            fs->files.insert_or_assign(name, fresh);
        } catch (const std::exception &) {
            (void)path_tree_remove(&fs->tree, name);
            mem_fs_file_fini(fresh);
            delete fresh;
            return nullptr;
        }
        record = fresh;
    }
    if (!record) return nullptr;

    // 3. Lent memory is read only.
    if (has_flag(flags, File_Flag::WRITE) && !record->owned) return nullptr;

    // 4. One stream per file at a time.
    if (kts::atomic_exchange(&record->open, true)) return nullptr;

    // 5. Opened.
    record->atime = core::wall_clock_ns();
    // The pointer stays valid until the close, since removal, CREATE and mem_fini all pass over an
    // open record.
    return record;
}

// Moves a closed file by giving its record a second name and then dropping the first, so a failure
// on the way leaves it under the old name. The bytes are not copied. Folders have no record and
// cannot be renamed, and a rename to the same name fails because the target exists.
bool mem_fs_rename_unlocked(Mem_Fs *fs, std::string_view old_path, std::string_view new_path) {
    std::string from = mem_fs_normalize_path(old_path);
    std::string to = mem_fs_normalize_path(new_path);
    if (find_record_unlocked(fs, to)) return false;
    Mem_Fs_File *record = find_record_unlocked(fs, from);
    if (!record || kts::atomic_load(&record->open)) return false;
    // Neither onto a folder nor beneath a file.
    if (path_tree_find(&fs->tree, to) || !ancestors_are_folders(&fs->tree, to)) return false;

    if (!path_tree_add(&fs->tree, to, false)) return false;
    try {
        fs->files.emplace(to, record);
    } catch (const std::exception &) {
        (void)path_tree_remove(&fs->tree, to);
        return false;
    }
    // The record still carries the old name here; it is replaced only after the map and the tree
    // have both dropped it.
    fs->files.erase(record->name);
    (void)path_tree_remove(&fs->tree, record->name);
    // A linked file keeps its slot and its mark under the new name, so its close still deletes it
    // and frees the slot.
    record->name = std::move(to);
    return true;
}

// Appends the direct children of a folder to `entries`, which is not cleared first. A missing path
// or a file returns false and appends nothing.
bool mem_fs_list_unlocked(Mem_Fs *fs, std::string_view path, std::vector<Ent> *entries) {
    std::string clean = mem_fs_normalize_path(path);
    Path_Tree_Node *node = path_tree_find(&fs->tree, clean);
    if (!node || !node->is_dir) return false;
    for (Path_Tree_Node *child = node->child; child; child = child->sibling) {
        Ent ent;
        ent.name.assign(path_split(child->path).name);
        ent.kind = child->is_dir ? Ent_Kind::DIRECTORY : Ent_Kind::FILE;
        if (!child->is_dir) {
            // The tree holds no times, so they come from the file's record; folders keep the
            // defaults of Ent.
            if (Mem_Fs_File *record = find_record_unlocked(fs, child->path)) {
                ent.mtime = record->mtime;
                ent.atime = record->atime;
            }
        }
        entries->push_back(std::move(ent));
    }
    return true;
}

// Returns the new file's path inside the mount, or an empty string on failure. Without `copy` the
// record points into the caller's memory, which must then outlive the file.
std::string mem_fs_link_unlocked(Mem_Fs *fs, std::span<const u8> data, bool copy) {
    // 1. The lowest free slot; one whose name a file of the mount already has counts as taken.
    i64 slot = -1;
    for (usize w = 0; w < fs->link_slots.size() && slot < 0; ++w) {
        // Free slots are the one bits of the inverted word, visited from the lowest up. With slots
        // 0 to 2 used, the first candidate is 3; if "/tmp/3" is already a file, clearing the
        // lowest bit moves on to 4.
        for (u64 free_bits = ~fs->link_slots[w]; free_bits != 0; free_bits &= free_bits - 1) {
            i64 candidate = i64(w * 64) + std::countr_zero(free_bits);
            if (!fs->files.contains(link_name(candidate))) {
                slot = candidate;
                break;
            }
        }
    }
    try {
        // Reached when no known slot will do, as on the first link. Each round adds 64 slots:
        // after one full word it tries 64 to 127, and goes on to another word only if files hold
        // all those names.
        while (slot < 0) {
            fs->link_slots.push_back(0);
            i64 first = i64((fs->link_slots.size() - 1) * 64);
            for (i64 candidate = first; candidate < first + 64; ++candidate) {
                if (!fs->files.contains(link_name(candidate))) {
                    slot = candidate;
                    break;
                }
            }
        }
    } catch (const std::exception &) {
        return {};
    }

    // 2., 3. The record: a copy of the bytes, or the caller's memory lent; an empty buffer
    // gives an owned file that can grow.
    std::string name = link_name(slot);
    auto *record = new (std::nothrow) Mem_Fs_File{};
    if (!record) return {};
    mem_fs_file_init(record, name);
    if (copy && !data.empty()) {
        record->data = new (std::nothrow) u8[data.size()];
        if (!record->data) {
            delete record;
            return {};
        }
        std::memcpy(record->data, data.data(), data.size());
    } else {
        // Dropping the const does not open the lent bytes to writing, because an open with WRITE
        // is refused for a record that is not owned.
        record->data = const_cast<u8 *>(data.data());
    }
    record->owned = copy || data.empty();
    // An empty span may still carry a non-null pointer. The record counts as owned, so that
    // pointer would end up in delete[] if it were kept.
    if (data.empty()) record->data = nullptr;
    record->capacity = i64(data.size());
    record->size = i64(data.size());
    record->link_slot = slot;
    record->linked = true;

    // 4. Into the tree (the first link makes /tmp) and the map.
    if (!path_tree_add(&fs->tree, name, false)) {
        mem_fs_file_fini(record);
        delete record;
        return {};
    }
    try {
        fs->files.emplace(name, record);
    } catch (const std::exception &) {
        (void)path_tree_remove(&fs->tree, name);
        mem_fs_file_fini(record);
        delete record;
        return {};
    }
    // Marked last, once the tree and the map both hold the file, so the failures above have no
    // slot to give back.
    set_link_slot(fs, slot, true);
    return name;
}

bool link_memory_file(Context *ctx, std::span<const u8> data, bool copy, std::string *path) {
    path->clear();
    Mount *mount = ctx->mem_mount;
    if (!mount) return false;
    Mem_Fs *fs = fs_of(mount);
    std::string name;
    {
        // Only the instance's lock, not the mount's: linking touches nothing else.
        kts::Scoped_Lock guard(&fs->lock);
        name = mem_fs_link_unlocked(fs, data, copy);
    }
    if (name.empty()) return false;
    *path = std::string(mount_label(mount));
    *path += "://";
    *path += name;
    return true;
}

bool is_memory_link(Context *ctx, std::string_view path) {
    Mount *mount = nullptr;
    std::string inner;
    if (!ctx || !ctx->mem_mount || !find_mount_for_path(ctx, path, &mount, &inner) || mount != ctx->mem_mount) return false;
    Mem_Fs *fs = fs_of(mount);
    kts::Scoped_Lock guard(&fs->lock);
    const Mem_Fs_File *record = find_record_unlocked(fs, inner);
    // The answer holds only while the lock does; a close on another thread may delete the file
    // right after.
    return record && record->linked;
}

const Mount_Operations mount_mem_operations = {
    .name = "mem",
    .init = mem_init,
    .fini = mem_fini,
    .open = mem_open,
    .temp = nullptr,
    .close = mem_close,
    .read_at = mem_read_at,
    .write_at = mem_write_at,
    .stat = mem_stat,
    .truncate = mem_truncate,
    .flush = mem_flush,
    .ready = mem_ready,
    .reset = mem_reset,
    .remove = mem_remove,
    .rename = mem_rename,
    .list = mem_list,
    .mkdir = mem_mkdir,
    .rmdir = mem_rmdir,
    .query = mem_query,
    .abspath = mem_abspath,
};

}  // namespace kio
