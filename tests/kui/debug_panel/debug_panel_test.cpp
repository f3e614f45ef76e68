/*
 * Checks how the debug panel's 64 flags travel between a toolkit context and the settings file.
 * The first begin on a context reads the file, a later begin on it returns the same state, and
 * destroying the context writes the flags back. The tests therefore prepare the file before begin
 * and inspect the result after destroy_context, while the file system is still up.
 */
#include "kui/debug_panel/kui_debug_panel.h"

#include "core/log.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The file system is started with the kts context, so kts comes up first and goes down last. The
// settings file outlives a test unless it is removed, hence the removal in TearDown.
struct Debug_Panel : ::testing::Test {
    kio::Context fs;
    void SetUp() override {
        ASSERT_TRUE(kts::init(2));
        ASSERT_TRUE(kio::init(&fs, kts::context(), "fumoraxy", kio::INIT_ALL));
    }
    void TearDown() override {
        (void)kio::remove(&fs, kui_debug_panel::SETTINGS_PATH);
        kio::fini(&fs);
        kts::fini();
    }
    std::vector<core::u8> file() {
        std::vector<core::u8> b;
        // A fatal ASSERT needs a function returning void, so a failed read is recorded here and
        // the caller's size check stops the test.
        EXPECT_TRUE(kio::read_entire_file(&fs, kui_debug_panel::SETTINGS_PATH, &b));
        return b;
    }
};

}  // namespace

TEST_F(Debug_Panel, FlagsComeFromTheFileAndGoBackAsSixtyFourBytes) {
    struct Case {
        std::vector<core::u8> stored;
        int restored;  // leading flags set
    } cases[] = {
        {std::vector<core::u8>(10, 1), 10},   // a short file fills only its length
        {std::vector<core::u8>(100, 1), 64},  // a long one gives 64 and is cut at exit
        {{}, 0},
    };
    for (const Case &c : cases) {
        (void)kio::remove(&fs, kui_debug_panel::SETTINGS_PATH);
        // The empty case writes nothing, so begin meets a missing file and must leave all the
        // flags clear.
        if (!c.stored.empty()) { ASSERT_TRUE(kio::write_entire_file(&fs, kui_debug_panel::SETTINGS_PATH, c.stored)); }
        kui::Context *ui = kui::create_context();
        kui_debug_panel::Debug_State *s = kui_debug_panel::begin(ui, &fs);
        for (int i = 0; i < 64; i++) EXPECT_EQ(s->flags[i], i < c.restored) << i;
        // A second begin must reset this counter to 0 while returning the same state.
        s->next_flag = 5;
        EXPECT_EQ(kui_debug_panel::begin(ui, &fs), s);  // found again, not read again
        EXPECT_EQ(s->next_flag, 0);
        // Set after loading, so finding it in the file shows that the state at tear-down is what
        // gets saved.
        s->flags[63] = true;
        kui::destroy_context(ui);  // the tear-down saves
        const std::vector<core::u8> saved = file();
        ASSERT_EQ(saved.size(), 64u);
        EXPECT_EQ(saved[63], 1);
        EXPECT_EQ(saved[0], c.restored > 0 ? 1 : 0);
    }
}

TEST_F(Debug_Panel, AFailedSaveIsLoggedAsAWarning) {
    // A folder where the file should be (beside the program): the write at tear-down fails.
    (void)kio::remove(&fs, kui_debug_panel::SETTINGS_PATH);
    // On Linux this link names the running program, which gives the folder where the settings file
    // is expected.
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".debug_ui";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // Static, so that the sink, a lambda without captures, can reach it. It is cleared first
    // because it keeps its content if the test runs again in the same process.
    static std::vector<core::Log_Message> logged;
    logged.clear();
    (void)core::set_log_sink([](void *, const core::Log_Message &m) { logged.push_back(m); }, nullptr);
    kui::Context *ui = kui::create_context();
    kui_debug_panel::Debug_State *s = kui_debug_panel::begin(ui, &fs);
    s->flags[2] = true;
    kui::destroy_context(ui);
    (void)core::set_log_sink(nullptr, nullptr);
    // Removing a folder this way succeeds only if it exists and is empty, so this also shows that
    // the failed save left nothing inside.
    EXPECT_TRUE(std::filesystem::remove(folder));
    int warnings = 0;
    for (const core::Log_Message &m : logged)
        if (m.level == core::Log_Level::Warning && m.text.find(".debug_ui") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 1);
}
