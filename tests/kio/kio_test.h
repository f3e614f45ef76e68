// The fixture of the file-system tests: a started context whose per-user, home and temporary
// folders all point into a fresh temporary folder, with the log lines it wrote.
#pragma once

#include "core/log.h"
#include "kio/kio.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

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

private:
    static void collect(void *user, const core::Log_Message &message);
};

}  // namespace kio_test
