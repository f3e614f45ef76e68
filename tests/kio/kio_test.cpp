/*
 * Gives the file-system tests a started context and an in-memory mount type. start() routes log
 * messages to the fixture before initialising the context, and TearDown undoes both in reverse
 * order. The disk's callbacks get their Test_Disk through the mount request's pointer, hand out
 * heap records as opaque file handles, and find the bytes by path in the disk's map. Fields of the
 * disk limit transfers and record the sizes asked for, so a test can force short ones and check
 * the requests.
 */
#include "kio_test.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace kio_test {

namespace {

// The record behind this mount type's kio::File pointers: open allocates it and close deletes it,
// so a handle is dead after close.
struct Disk_File {
    Test_Disk *disk;
    std::string path;
};

Test_Disk *disk_of(kio::Mount *mount) { return static_cast<Test_Disk *>(kio::mount_instance(mount)); }
Disk_File *file_of(kio::File *file) { return reinterpret_cast<Disk_File *>(file); }
// The map is searched on each call, so handles on one path share their bytes; operator[] makes an
// empty entry when the path is absent.
std::string &bytes_of(kio::File *file) { return file_of(file)->disk->files[file_of(file)->path]; }

}  // namespace

const kio::Mount_Operations test_disk_type = {
    .name = "test_disk",
    .init =
        [](kio::Context *, const kio::Mount_Request &request, void **instance) {
            *instance = request.pointer;
            return request.source == kio::Mount_Source::POINTER;
        },
    .fini = [](kio::Context *, void *) {},
    .open =
        [](kio::Mount *mount, std::string_view path, kio::File_Flag flags, kio::File **file) {
            Test_Disk *disk = disk_of(mount);
            std::string key(path);
            if (kio::has_flag(flags, kio::File_Flag::CREATE))
                disk->files[key].clear();
            else if (!disk->files.contains(key))
                return false;
            *file = reinterpret_cast<kio::File *>(new Disk_File{disk, key});
            ++disk->open_files;
            return true;
        },
    .close =
        [](kio::Mount *, kio::File *file, bool *) {
            // The count is reached through the record, so it has to drop before the delete.
            --file_of(file)->disk->open_files;
            delete file_of(file);
            return true;
        },
    .read_at =
        [](kio::Mount *, kio::File *file, void *data, core::u64 size, core::u64 offset) -> core::u64 {
            Test_Disk *disk = file_of(file)->disk;
            disk->read_calls.push_back(size);
            const std::string &bytes = bytes_of(file);
            // This check comes before the subtraction below, which would wrap around for an offset
            // past the end.
            if (offset >= bytes.size()) return 0;
            core::u64 n = std::min({size, disk->max_transfer, core::u64(bytes.size() - offset)});
            std::memcpy(data, bytes.data() + offset, n);
            return n;
        },
    .write_at =
        [](kio::Mount *, kio::File *file, const void *data, core::u64 size, core::u64 offset) -> core::u64 {
            Test_Disk *disk = file_of(file)->disk;
            disk->write_calls.push_back(size);
            if (offset >= disk->capacity) return 0;
            // With capacity 10, a 5-byte write at offset 8 moves min(5, 10 - 8) = 2 bytes, and one
            // at offset 10 returns 0 above.
            core::u64 n = std::min({size, disk->max_transfer, disk->capacity - offset});
            std::string &bytes = bytes_of(file);
            // A write beyond the current end fills the gap with zero bytes; one inside the file
            // keeps its length.
            if (bytes.size() < offset + n) bytes.resize(offset + n, '\0');
            std::memcpy(bytes.data() + offset, data, n);
            return n;
        },
    .stat =
        [](kio::Mount *, kio::File *file, core::u64 *size) {
            *size = bytes_of(file).size();
            return !file_of(file)->disk->stat_fails;
        },
    .truncate =
        [](kio::Mount *, kio::File *file, core::u64 size) {
            Test_Disk *disk = file_of(file)->disk;
            // As on a full disk, growing by truncation (a hole) still works.
            if (disk->truncate_fails) return false;
            bytes_of(file).resize(size, '\0');
            return true;
        },
    .flush = [](kio::Mount *, kio::File *) { return true; },
    .remove = [](kio::Mount *mount, std::string_view path) { return disk_of(mount)->files.erase(std::string(path)) > 0; },
    .query =
        [](kio::Mount *mount, std::string_view path, kio::Ent_Kind *kind) {
            *kind = kio::Ent_Kind::FILE;
            return disk_of(mount)->files.contains(std::string(path));
        },
};

kio::Mount *Kio_Test::mount_disk(const char *name, Test_Disk *disk, kio::Mount_Flag flags) {
    kio::Mount_Request request;
    request.source = kio::Mount_Source::POINTER;
    request.pointer = disk;
    kio::Mount *mount = nullptr;
    EXPECT_TRUE(kio::mount(&ctx, name, flags, &test_disk_type, request, &mount));
    return mount;
}

void Kio_Test::collect(void *user, const core::Log_Message &message) {
    auto *t = static_cast<Kio_Test *>(user);
    // Tests log from several threads, so the list changes only under the lock.
    std::lock_guard guard(t->log_lock);
    t->logs.push_back(message);
}

void Kio_Test::isolate_environment() {
    std::filesystem::create_directories(tmp.path / "home");
    std::filesystem::create_directories(tmp.path / "tmp");
    xdg_data_home.emplace("XDG_DATA_HOME", path("data").c_str());
    home.emplace("HOME", path("home").c_str());
    tmpdir.emplace("TMPDIR", path("tmp").c_str());
}

void Kio_Test::start() {
    // The sink goes in first so that messages from init are collected too. If init fails, the
    // assertion returns early and started stays false.
    core::set_log_sink(collect, this);
    ASSERT_TRUE(kio::init(&ctx, kts::context(), "fumoraxy", start_options));
    started = true;
}

void Kio_Test::SetUp() {
    isolate_environment();
    start();
}

void Kio_Test::TearDown() {
    // A test that already ended the context clears started, which avoids a second fini. The sink
    // is removed last, while the fixture it points to still exists.
    if (started) kio::fini(&ctx);
    core::set_log_sink(nullptr, nullptr);
}

kio::File *Kio_Test::open_file(const std::string &native, kio::File_Flag flags) {
    kio::File *file = nullptr;
    if (!sys_ops().open(sys(), native, flags, &file)) return nullptr;
    return file;
}

void Kio_Test::close_file(kio::File *file) {
    bool failed = false;
    EXPECT_TRUE(sys_ops().close(sys(), file, &failed));
    EXPECT_FALSE(failed);
}

std::vector<std::string> Kio_Test::log_texts() {
    std::lock_guard guard(log_lock);
    std::vector<std::string> out;
    for (const core::Log_Message &m : logs) out.push_back(m.text);
    return out;
}

}  // namespace kio_test
