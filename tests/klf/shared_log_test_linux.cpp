// Several processes of one user logging into the same day's file at once, as jobs that share a
// home folder do: each starts its own logger, and the file must keep every line of every one.
#include "klf_test.h"

#include "core/format.h"
#include "kts/kts.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using core::i64;
using klf_test::utc;

const char *const TODAY = "2024-03-05.log";

constexpr int PROCESSES = 4;
constexpr int LINES = 200;

i64 fixed_clock(void *) { return utc(2024, 3, 5, 12); }

// The text of a process's line: most are short, every 25th is longer than a page, so that a
// line written in parts or through pages would show.
std::string line_text(int process, int line) {
    std::string text = core::format("process %d line %d ", process, line);
    text.append(line % 25 == 0 ? 5000 : 40 + line % 7, char('a' + process));
    return text;
}

// A whole logger's life in a child: start, log its lines, stop. The exit status tells which step
// failed. `go` is read until its writer end closes, so that every child starts at once.
[[noreturn]] void run_child(int process, int go) {
    char byte;
    while (::read(go, &byte, 1) > 0) {
    }
    ::close(go);
    kio::Context fs;
    if (!kts::init(2)) ::_exit(10);
    if (!kio::init(&fs, kts::context(), "fumoraxy", kio::INIT_ALL)) ::_exit(11);
    klf::Init_Desc desc;
    desc.clock = fixed_clock;
    desc.console = false;
    if (!klf::init(&fs, kts::context(), desc)) ::_exit(12);
    for (int line = 0; line < LINES; ++line) core::log_info("%s", line_text(process, line));
    klf::fini();
    kio::fini(&fs);
    kts::fini();
    ::_exit(0);
}

class Shared_Log_Test : public ::testing::Test {
protected:
    fumo_test::Temp_Dir tmp;
    std::optional<fumo_test::Scoped_Home> home;
    std::filesystem::path logs;

    void SetUp() override {
        home.emplace(tmp.path);
        logs = tmp.path / "data" / "Korvane" / "fumoraxy" / "logs";
    }
};

TEST_F(Shared_Log_Test, ProcessesLoggingAtOnceKeepEveryLineWhole) {
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int process = 0; process < PROCESSES; ++process) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            run_child(process, go[0]);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid << " status " << status;
    }

    const std::string text = fumo_test::read_native_file(logs / TODAY);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\0'), 0) << "NUL bytes in the log";
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Every line is a whole line of a logger (a process's or a start-up line); each of the
    // processes' lines is there exactly once.
    std::map<std::pair<int, int>, int> seen;
    std::vector<std::string> broken;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("] process ");
        int process = -1, number = -1;
        const bool whole = line.starts_with("[") && at != std::string::npos &&
                           std::sscanf(line.c_str() + at, "] process %d line %d ", &process, &number) == 2 &&
                           process >= 0 && process < PROCESSES && number >= 0 && number < LINES &&
                           line.substr(at + 2) == line_text(process, number);
        if (whole) {
            ++seen[std::pair(process, number)];
        } else if (!line.starts_with("[") || at != std::string::npos) {
            broken.push_back(line.substr(0, 120));
        }
    }
    EXPECT_EQ(broken.size(), 0u) << "broken lines, the first: " << (broken.empty() ? "" : broken[0]);
    std::vector<std::string> wrong;
    for (int process = 0; process < PROCESSES; ++process)
        for (int number = 0; number < LINES; ++number)
            if (const int n = seen[std::pair(process, number)]; n != 1)
                wrong.push_back(core::format("process %d line %d: %d times", process, number, n));
    EXPECT_EQ(wrong.size(), 0u) << "lines not written once, the first: " << (wrong.empty() ? "" : wrong[0]);
}

}  // namespace
