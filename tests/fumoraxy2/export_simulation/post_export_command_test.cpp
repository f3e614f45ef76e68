/*
 * Checks how a post-export command string is split into arguments, sorted into window command or
 * program, and started as a child process. The splitting test works on strings alone, while the
 * later ones start real programs and follow them through the pid handed back by
 * run_post_export_command. They rely on a POSIX system with /proc, and on python3 and true being
 * found by name. The last test changes the process-wide log sink and thread limit, so it has to
 * put both back.
 */
#include "fumoraxy2/export_simulation/export_simulation.h"

#include "core/log.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using core::i64;
namespace stdfs = std::filesystem;

TEST(Post_Export_Command, split_inverts_the_command_line_form) {
    const std::vector<std::vector<std::string>> cases = {
        {"tool"},
        {"C:/Program Files/app/tool.exe", "/check"},
        {"a b", "q\"uote", "back\\slash", "tail\\", "tab\there"},
        {"; rm -rf /", "|", "$(touch pwned)", "`id`", "&&", ">out"},
    };
    // A round trip: the list is quoted into one line and split again, so the expected value is the
    // input itself.
    for (const auto &argv : cases) {
        std::string line = kio::process_command_line(argv);
        EXPECT_EQ(main::split_command_line(line), argv) << line;
    }
    // Runs of blanks separate arguments without making empty ones; an empty argument exists only
    // where a quote pair is written.
    EXPECT_EQ(main::split_command_line("  a   \"\"  b "), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(main::split_command_line(" \t ").empty());
    // Backslash runs before a quote: halved, and an odd one escapes the quote.
    EXPECT_EQ(main::split_command_line(R"(x\\\"y)"), std::vector<std::string>{R"(x\"y)"});
    // The two backslashes become one and the quote still closes, so the following space ends the
    // argument.
    EXPECT_EQ(main::split_command_line(R"("a\\" b)"), (std::vector<std::string>{R"(a\)", "b"}));
}

// Records window commands. The static function takes the object through the user pointer and
// copies the view into a string that outlives the call.
struct Performed {
    std::vector<std::string> commands;
    static void perform(void *user, std::string_view c) { static_cast<Performed *>(user)->commands.emplace_back(c); }
};

TEST(Post_Export_Command, ui_commands_empty_and_thumbnail) {
    Performed performed;
    main::Command_Performer performer{&performed, Performed::perform};
    EXPECT_EQ(main::run_post_export_command("", false, performer), main::Post_Export_Action::Nothing);
    EXPECT_EQ(main::run_post_export_command("$project-save", true, performer), main::Post_Export_Action::Nothing);
    EXPECT_EQ(main::run_post_export_command("$project-save", false, performer), main::Post_Export_Action::Ui_Command);
    // One entry, without its leading dollar sign: the call above with true never reached the
    // performer.
    EXPECT_EQ(performed.commands, std::vector<std::string>{"project-save"});
    EXPECT_EQ(main::run_post_export_command("/nonexistent/tool a", false, performer),
              main::Post_Export_Action::Spawn_Failed);
    // Without a performer (a command-line run) a window command is not run.
    EXPECT_EQ(main::run_post_export_command("$project-save-as", false, main::Command_Performer{}),
              main::Post_Export_Action::Not_Run);
    EXPECT_EQ(performed.commands, std::vector<std::string>{"project-save"});
}

// Polls for about 5 seconds (500 times 10 ms). It never waits on the pid itself, so true means
// that something else reaped the child.
bool process_gone(i64 pid) {
    // A zombie keeps its /proc entry (state Z) until it is reaped.
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        if (!stat) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Post_Export_Command, arguments_arrive_literally_without_a_shell) {
    stdfs::path dir = stdfs::temp_directory_path() / ("post_export_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    stdfs::create_directories(dir);
    stdfs::path recorder = dir / "record.py", out = dir / "argv.txt", pwned = dir / "pwned";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it runs. NUL joins the arguments because no argument can contain it, which keeps their
    // boundaries visible.
    std::ofstream(recorder) << "import sys, os\n"
                               "with open(sys.argv[1] + '.tmp', 'w') as f:\n"
                               "    f.write('\\0'.join(sys.argv[2:]))\n"
                               "    f.write('|stdin=' + str(sys.stdin.read() == ''))\n"
                               "os.rename(sys.argv[1] + '.tmp', sys.argv[1])\n";
    const std::vector<std::string> args = {"with space", "q\"uote", ";", "|", "$(touch " + pwned.string() + ")",
                                           "`touch " + pwned.string() + "`", "a;b|c"};
    std::vector<std::string> argv = {"python3", recorder.string(), out.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string command = kio::process_command_line(argv);

    i64 pid = 0;
    main::Command_Performer none;
    ASSERT_EQ(main::run_post_export_command(command, false, none, &pid), main::Post_Export_Action::Spawned);
    ASSERT_GT(pid, 0);
    // This also orders the test: once the child is gone, its output file is finished.
    EXPECT_TRUE(process_gone(pid)) << "the child stays as a zombie";
    std::ifstream in(out);
    ASSERT_TRUE(in) << "the command did not run";
    std::stringstream got;
    got << in.rdbuf();
    std::string expected;
    // A plain "\0" literal would convert to an empty string, hence the counted constructor.
    for (size_t i = 0; i < args.size(); ++i) expected += (i ? std::string(1, '\0') : "") + args[i];
    EXPECT_EQ(got.str(), expected + "|stdin=True");
    EXPECT_FALSE(stdfs::exists(pwned));
    stdfs::remove_all(dir);
}

// A reaper the system gives no thread for: the command still runs, the run goes on and says that
// its end is collected later (here by the test itself).
TEST(Post_Export_Command, a_command_runs_when_no_thread_can_wait_for_it) {
    std::vector<core::Log_Message> seen;
    (void)core::set_log_sink([](void *user, const core::Log_Message &m) {
        static_cast<std::vector<core::Log_Message> *>(user)->push_back(m);
    }, &seen);
    i64 pid = 0;
    kts::refuse_thread_starts_after(0);
    const main::Post_Export_Action action = main::run_post_export_command("true", false, main::Command_Performer{}, &pid);
    // Restored before the first ASSERT, which returns on failure and would leave the refusal
    // active for later tests.
    kts::refuse_thread_starts_after(-1);
    (void)core::set_log_sink(nullptr, nullptr);
    ASSERT_EQ(action, main::Post_Export_Action::Spawned);
    ASSERT_GT(pid, 0);
    int status = 0;
    // Succeeds only while the child is uncollected; otherwise waitpid returns -1.
    ASSERT_EQ(waitpid(pid_t(pid), &status, 0), pid_t(pid)) << "nobody else collected it";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const bool said = std::any_of(seen.begin(), seen.end(), [](const core::Log_Message &m) {
        return m.level == core::Log_Level::Warning && m.text.starts_with("Post-export command: no thread could be started");
    });
    EXPECT_TRUE(said);
}

}  // namespace
