// The fixture of the file-system tests: a started context whose per-user, home and temporary
// folders all point into a fresh temporary folder, with the log lines it wrote.
#pragma once

#include "core/log.h"
#include "kio/kio.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kio_test {

// Sets (or, with a null value, unsets) an environment variable until the object goes away.
class Scoped_Env {
public:
    Scoped_Env(const char *name, const char *value);
    ~Scoped_Env();
    Scoped_Env(const Scoped_Env &) = delete;
    Scoped_Env &operator=(const Scoped_Env &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A mount type of the tests: files in a map, with limits that make transfers short or fail.
// Mount it with Mount_Source::POINTER and the disk as the pointer; the disk outlives the mount.
struct Test_Disk {
    std::map<std::string, std::string> files;
    core::u64 capacity = ~core::u64(0);      // bytes a file can hold; writes past it stop short
    core::u64 max_transfer = ~core::u64(0);  // the most one read_at or write_at moves
    bool stat_fails = false;
    bool truncate_fails = false;
    // The sizes asked of write_at and read_at calls, in order.
    std::vector<core::u64> write_calls;
    std::vector<core::u64> read_calls;
    int open_files = 0;
};
extern const kio::Mount_Operations test_disk_type;

class Kio_Test : public ::testing::Test {
protected:
    fumo_test::Temp_Dir tmp;
    std::optional<Scoped_Env> xdg_data_home;
    std::optional<Scoped_Env> home;
    std::optional<Scoped_Env> tmpdir;
    kio::Context ctx;
    std::mutex log_lock;
    std::vector<core::Log_Message> logs;
    bool started = false;
    // What start() asks kio::init for: everything but the network mount, whose client and response
    // cache only its own tests want.
    kio::Init_Flag start_options = kio::Init_Flag(core::u8(kio::INIT_ALL) & ~core::u8(kio::Init_Flag::NET));

    void SetUp() override;
    void TearDown() override;

    // Points the per-user folders at the temporary folder; called by SetUp before start().
    void isolate_environment();
    void start();

    std::string path(const std::string &name) const { return tmp.file(name); }
    kio::Mount *sys() { return ctx.sys_mount; }
    const kio::Mount_Operations &sys_ops() { return *kio::mount_operations(ctx.sys_mount); }

    // Opens a native file directly through the "sys" type (null on failure).
    kio::File *open_file(const std::string &native, kio::File_Flag flags);
    void close_file(kio::File *file);
    std::vector<std::string> log_texts();
    // Mounts `disk` as `name` with the test type.
    kio::Mount *mount_disk(const char *name, Test_Disk *disk, kio::Mount_Flag flags = kio::Mount_Flag::READ |
                                                                                      kio::Mount_Flag::WRITE);

private:
    static void collect(void *user, const core::Log_Message &message);
};

}  // namespace kio_test
