// The logger tests' fixture: a started task pool and file system whose per-user folders point
// into a fresh temporary folder, a clock the test sets, and readers of the log files.
#pragma once

#include "core/log.h"
#include "kio/kio.h"
#include "klf/klf.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace klf_test {

using core::i64;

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

// Nanoseconds since 1970-01-01 of a UTC date and time.
i64 utc(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0);

class Logger_Test : public ::testing::Test {
protected:
    fumo_test::Temp_Dir tmp;
    std::optional<Scoped_Env> xdg_data_home;
    std::optional<Scoped_Env> home;
    kio::Context fs;
    std::atomic<i64> clock_ns{0};
    std::filesystem::path logs;  // the native folder behind "home://logs/"

    void SetUp() override;
    void TearDown() override;

    // Starts the logger on the test's clock, without console output unless asked for.
    [[nodiscard]] bool start(bool console = false);

    // The lines of a log file (without their "\n"); empty when it does not exist.
    std::vector<std::string> lines(const std::string &name) const;
    // Waits (up to 10 s) until a line of the file ends in `text`.
    [[nodiscard]] bool wait_for(const std::string &name, const std::string &text) const;
    // Creates a file in the log folder.
    void put(const std::string &name, const std::string &bytes = "") const;
    // The names in the log folder, sorted.
    std::vector<std::string> names() const;

private:
    static i64 read_clock(void *user);
};

}  // namespace klf_test
