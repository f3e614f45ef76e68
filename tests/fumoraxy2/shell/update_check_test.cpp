// The start-up update check against small updater scripts: missing, exiting with a code,
// hanging; the dialog's answers and the install.
#include "fumoraxy2/shell/shell_services.h"

#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/export_vdb/export_vdb.h"
#include "kio/kio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Filled by the provider lambda in SetUp, which captures nothing and so needs a namespace-scope
// list. It outlives each test, hence the clear there.
std::vector<main::Dialog> shown;

class Update_Check : public ::testing::Test {
protected:
    // The process id keeps test processes running side by side apart. Tests within one process
    // share the path, so SetUp empties it first.
    fs::path dir = fs::temp_directory_path() / ("fumo_update_" + std::to_string(::getpid()));
    kio::Context kio;
    std::string recorded;
    bool quit = false;

    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
        kio.platform_paths[0] = dir.string();
        // The scripts call sleep and touch by bare name, so the shell needs a search path to find
        // them.
        if (const char *path = std::getenv("PATH")) kio.environment["PATH"] = path;
        kio::process_init(&kio, kio::INIT_ALL);
        shown.clear();
        main::set_dialog_provider({nullptr, [](void *, const main::Dialog &d) { shown.push_back(d); }});
    }
    void TearDown() override {
        main::set_dialog_provider(main::dialog_provider_stderr);
        fs::remove_all(dir);
    }
    // An updater script; it leaves its arguments in "args" beside it.
    std::string updater(std::string_view body) {
        fs::path p = dir / "updater";
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before it is started. Its echo appends, so a second start would show up as a second
        // line in "args".
        std::ofstream(p) << "#!/bin/sh\necho \"$#:$*\" >> \"" << (dir / "args").string() << "\"\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
    std::string args() {
        // If no script has run, the file does not open and the result is an empty string, which
        // tests read as "never started".
        std::ifstream in(dir / "args");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool check(const std::string &path, bool batch = false, kio::i64 timeout_ms = 10000) {
        // The dialog's callback writes to recorded and quit after this call has returned, so both
        // are fixture members rather than locals.
        return main::check_for_update(&kio, {.updater = path,
                                             .batch_mode = batch,
                                             .timeout_ms = timeout_ms,
                                             .last_update_available_version = &recorded,
                                             .quit = &quit});
    }
};

TEST_F(Update_Check, exit_codes) {
    struct Case {
        std::string body;
        bool available;
    };
    // Only code 2 means an update. The last script kills its own shell, so it ends by a signal
    // with no exit code of its own.
    const Case cases[] = {{"exit 2", true}, {"exit 0", false}, {"exit 1", false}, {"exit 3", false}, {"kill -9 $$", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        shown.clear();
        fs::remove(dir / "args");
        EXPECT_EQ(check(updater(c.body)), c.available);
        EXPECT_EQ(main::update_available, c.available);
        EXPECT_EQ(shown.size(), c.available ? 1u : 0u);
        EXPECT_EQ(args(), "2:/quickcheck /justcheck\n");
    }
    // The loop's last case left the list empty, so one more successful check supplies the dialog
    // examined below.
    ASSERT_EQ(check(updater("exit 2")), true);
    const main::Dialog &d = shown.back();
    EXPECT_EQ(d.title, "Update Available");
    EXPECT_EQ(d.heading, "A new version of Fumoraxy is available");
    EXPECT_EQ(d.message, "Would you like to update now?");
    EXPECT_EQ(d.icon, "popup_warning");
    EXPECT_EQ(d.buttons, (std::vector<std::string>{"Update", "Dismiss"}));
}

TEST_F(Update_Check, no_updater_batch_mode_and_no_build_option_skip_it) {
    EXPECT_FALSE(check((dir / "missing-updater").string()));
    EXPECT_FALSE(main::update_available);
    EXPECT_TRUE(shown.empty());
    const std::string path = updater("exit 2");
    // This script would report an update if run, so a false result here comes from the skip.
    EXPECT_FALSE(check(path, /*batch=*/true));
    EXPECT_FALSE(main::update_available);
    EXPECT_FALSE(check(""));
    EXPECT_EQ(args(), "");  // never started
    EXPECT_EQ(main::updater_path(&kio), (dir / "fumoraxy-updater").string());
}

TEST_F(Update_Check, a_hanging_updater_is_given_up_after_the_bound) {
    const auto start = std::chrono::steady_clock::now();
    // exec replaces the shell, so the sleep is the started process itself and not its child.
    EXPECT_FALSE(check(updater("exec sleep 60"), false, 300));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(main::update_available);
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(Update_Check, either_answer_records_the_version_and_update_installs_then_quits) {
    // The check passes two arguments and the install none, so only the install creates
    // "installed".
    const std::string path = updater("[ $# -eq 0 ] && touch \"" + (dir / "installed").string() + "\"; exit 2");
    ASSERT_TRUE(check(path));
    shown.back().callback(nullptr, 1);  // Dismiss
    EXPECT_EQ(recorded, main::app_version_text());
    EXPECT_FALSE(quit);
    // The next start of the same version offers nothing, but the update stays available.
    shown.clear();
    // False means no dialog was offered, not that no update exists.
    EXPECT_FALSE(check(path));
    EXPECT_TRUE(main::update_available);
    EXPECT_TRUE(shown.empty());
    // Update: started alone and detached, then the loop is told to quit.
    recorded = "0.9.0";
    ASSERT_TRUE(check(path));
    shown.back().callback(nullptr, 0);
    EXPECT_TRUE(quit);
    EXPECT_EQ(recorded, main::app_version_text());
    // The detached process gives the test nothing to wait on, so it polls for up to 200 x 10 ms =
    // 2 s.
    for (int i = 0; i < 200 && !fs::exists(dir / "installed"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(dir / "installed"));
}

}  // namespace
