// The signals of failed writes: the program ignores them, so that a write past a file-size limit
// or into a closed pipe fails instead of ending it, and every program it starts gets their
// default actions back.
#include "kio_test.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int WRITE_SIGNALS[] = {SIGPIPE, SIGXFSZ};

// Keeps this process's actions for the write signals and gives them back when it goes.
class Saved_Write_Signals {
public:
    Saved_Write_Signals() {
        for (int i = 0; i < 2; ++i) ::sigaction(WRITE_SIGNALS[i], nullptr, &saved_[i]);
    }
    ~Saved_Write_Signals() {
        for (int i = 0; i < 2; ++i) ::sigaction(WRITE_SIGNALS[i], &saved_[i], nullptr);
    }
    Saved_Write_Signals(const Saved_Write_Signals &) = delete;
    Saved_Write_Signals &operator=(const Saved_Write_Signals &) = delete;

private:
    struct sigaction saved_[2] {};
};

// The SigIgn mask of /proc/<pid>/status as a shell in the child printed it.
unsigned long long ignored_mask(const std::string &status) {
    std::smatch m;
    if (!std::regex_search(status, m, std::regex("SigIgn:\\s*([0-9a-f]+)"))) return ~0ull;
    return std::stoull(m[1].str(), nullptr, 16);
}

bool ignores(unsigned long long mask, int signal) { return (mask >> (signal - 1)) & 1; }

class Process_Signals_Test : public kio_test::Kio_Test {
protected:
    void SetUp() override {
        Kio_Test::SetUp();
        kio::process_init(&ctx, kio::INIT_ALL);
    }
};

TEST_F(Process_Signals_Test, TheProcessIgnoresThemAndItsChildrenDoNot) {
    const Saved_Write_Signals saved;
    kio::ignore_write_signals();
    for (int signal : WRITE_SIGNALS) {
        struct sigaction now {};
        ASSERT_EQ(::sigaction(signal, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_IGN) << signal;
    }

    for (kio::Process_Flag detached : {kio::Process_Flag{}, kio::Process_Flag::DETACHED}) {
        SCOPED_TRACE(detached == kio::Process_Flag{} ? "attached" : "detached");
        const std::string done = path(detached == kio::Process_Flag{} ? "attached" : "detached");
        const std::vector<std::string> command = {
            "sh", "-c", "grep SigIgn /proc/self/status > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"", "sh", done};
        kio::Process *process = nullptr;
        ASSERT_TRUE(kio::process_spawn(&ctx, command, {}, kio::Process_Flag::INHERIT_ENVIRONMENT | detached, {},
                                       &process));
        if (process) {
            EXPECT_EQ(kio::process_join(process), 0);
        }
        for (int i = 0; i < 500 && !std::filesystem::exists(done); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const unsigned long long mask = ignored_mask(fumo_test::read_native_file(done));
        for (int signal : WRITE_SIGNALS) EXPECT_FALSE(ignores(mask, signal)) << signal;
    }
}

}  // namespace
