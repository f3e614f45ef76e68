// The device mount "dev": "null" reads as endless zero bytes, "random" as bytes of the operating
// system's cryptographic random source. Both are read-only and have no size; offsets are
// ignored. A file handle is the device number (1 null, 2 random).
#include "kio/kio_internal.h"

#include <cstdint>
#include <cstring>

namespace kio {

namespace {

// Serves two pseudo-devices through the mount operation table and keeps no state for them. Open
// maps a name to a device number and returns that number cast to a pointer, so a handle points at
// nothing and close frees nothing. Later calls turn the pointer back into the number and choose by
// it. The number 0 stays free, because a null handle stands for no device.
constexpr uintptr_t DEV_NULL = 1;
constexpr uintptr_t DEV_RANDOM = 2;

uintptr_t device_of(File *file) { return reinterpret_cast<uintptr_t>(file); }

bool dev_init(Context *, const Mount_Request &, void **instance) {
    *instance = nullptr;
    // The mount is refused when the random source does not answer.
    u8 probe = 0;
    // The byte drawn is thrown away; only the source's answer counts.
    return core::random_bytes({&probe, 1});
}

void dev_fini(Context *, void *) {}

bool dev_open(Mount *, std::string_view path, File_Flag flags, File **file) {
    *file = nullptr;
    if (has_flag(flags, File_Flag::WRITE) || has_flag(flags, File_Flag::CREATE)) return false;
    // The match is exact and case-sensitive: "null" gives 1, "random" gives 2, and "Null" or
    // "/null" gives 0, which fails with *file still null.
    uintptr_t device = path == "null" ? DEV_NULL : path == "random" ? DEV_RANDOM : 0;
    if (device == 0) return false;
    *file = reinterpret_cast<File *>(device);
    return true;
}

bool dev_close(Mount *, File *file, bool *) { return device_of(file) != 0; }

u64 dev_read_at(Mount *, File *file, void *data, u64 size, u64) {
    switch (device_of(file)) {
    case DEV_NULL:
        std::memset(data, 0, size);
        return size;
    case DEV_RANDOM:
        // All or nothing: when the source fails, the read counts 0 bytes, whatever the buffer then
        // holds.
        return core::random_bytes({static_cast<u8 *>(data), usize(size)}) ? size : 0;
    default:
        return 0;
    }
}

u64 dev_write_at(Mount *, File *, const void *, u64, u64) { return 0; }

bool dev_stat(Mount *, File *, u64 *size) {
    *size = 0;
    // The false result tells a device without a size from a file that is empty.
    return false;
}

bool dev_truncate(Mount *, File *, u64) { return false; }
bool dev_flush(Mount *, File *) { return false; }
bool dev_ready(Mount *, File *) { return true; }
void dev_reset(Mount *, File *) {}
bool dev_remove(Mount *, std::string_view) { return false; }
bool dev_rename(Mount *, std::string_view, std::string_view) { return false; }
bool dev_list(Mount *, std::string_view, std::vector<Ent> *) { return false; }
bool dev_mkdir(Mount *, std::string_view) { return false; }
bool dev_rmdir(Mount *, std::string_view) { return false; }

bool dev_query(Mount *, std::string_view path, Ent_Kind *kind) {
    *kind = Ent_Kind::FILE;
    // The kind is filled in for unknown names too, so only the result says whether the device
    // exists.
    return path == "null" || path == "random";
}

bool dev_abspath(Mount *, std::string_view path, std::string *out) {
    out->assign(path);
    return true;
}

}  // namespace

const Mount_Operations mount_dev_operations = {
    .name = "dev",
    .init = dev_init,
    .fini = dev_fini,
    .open = dev_open,
    .temp = nullptr,
    .close = dev_close,
    .read_at = dev_read_at,
    .write_at = dev_write_at,
    .stat = dev_stat,
    .truncate = dev_truncate,
    .flush = dev_flush,
    .ready = dev_ready,
    .reset = dev_reset,
    .remove = dev_remove,
    .rename = dev_rename,
    .list = dev_list,
    .mkdir = dev_mkdir,
    .rmdir = dev_rmdir,
    .query = dev_query,
    .abspath = dev_abspath,
};

}  // namespace kio
