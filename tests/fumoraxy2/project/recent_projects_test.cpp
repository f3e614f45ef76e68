// The recent-project list and the last-directory slots.
#include "fumoraxy2/project/project.h"
#include "kio/kio.h"
#include "kts/kts.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The list and the directory slots are globals, so they are cleared around the tests. The
// environment points into a temporary directory while a test runs.
class Recent_Projects_Test : public ::testing::Test {
protected:
    fumo_test::Temp_Dir tmp;
    kio::Context fs;
    // GoogleTest calls TearDown even after a failed assert in SetUp, so this records whether there
    // is a file context to close.
    bool started = false;
    std::string saved_home, saved_data;

    void SetUp() override {
        if (const char *v = std::getenv("HOME")) saved_home = v;
        if (const char *v = std::getenv("XDG_DATA_HOME")) saved_data = v;
        // Both variables are changed before kio::init, so that any path it takes from them lies in
        // the temporary directory.
        setenv("HOME", tmp.file("home").c_str(), 1);
        setenv("XDG_DATA_HOME", tmp.file("data").c_str(), 1);
        ASSERT_TRUE(kio::init(&fs, kts::context(), "fumoraxy", kio::Init_Flag::MEM | kio::Init_Flag::EXE));
        started = true;
        main::recent_projects.clear();
        for (std::string &d : main::last_directories) d.clear();
    }
    void TearDown() override {
        main::recent_projects.clear();
        if (started) kio::fini(&fs);
        setenv("HOME", saved_home.c_str(), 1);
        // An empty saved value stands for a variable that was not set, so it is removed again.
        if (saved_data.empty()) unsetenv("XDG_DATA_HOME");
        else setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
    }
};

// Adding a, b and a again gives {b, a}: a known path moves to the end instead of appearing twice.
TEST_F(Recent_Projects_Test, RecentProjectsAreAbsoluteNewestLastWithoutDuplicates) {
    const std::string a = tmp.file("a.fumo"), b = tmp.file("b.fumo");
    main::update_recent_projects(a);
    main::update_recent_projects(b);
    main::update_recent_projects(a);
    EXPECT_EQ(main::recent_projects, (std::vector<std::string>{b, a}));

    // Letter case counts; a relative path is stored in its absolute form.
    main::update_recent_projects(tmp.file("A.fumo"));
    EXPECT_EQ(main::recent_projects.back(), tmp.file("A.fumo"));
    const std::string cwd = std::filesystem::current_path().generic_string();
    main::update_recent_projects("relative.fumo");
    EXPECT_EQ(main::recent_projects.back(), cwd + "/relative.fumo");
    // The four are b, a, A and the relative one.
    EXPECT_EQ(main::recent_projects.size(), 4u);

    // The recovery file and a path on a mount that does not exist change nothing.
    const auto before = main::recent_projects;
    main::update_recent_projects("exe://recovery.fumo-recover");
    std::string recovery;
    ASSERT_TRUE(kio::path_absname("exe://recovery.fumo-recover", &recovery));
    // The recovery file must be recognised by its absolute path as well as by its mount path.
    main::update_recent_projects(recovery);
    main::update_recent_projects("nosuchmount://x.fumo");
    EXPECT_EQ(main::recent_projects, before);
}

TEST_F(Recent_Projects_Test, RecentProjectsKeepTheNewestHundred) {
    // The 101 paths p0 to p100 exceed the limit by one, so p0 drops off the front and p1 becomes
    // the oldest.
    for (int i = 0; i < 101; ++i) main::update_recent_projects(tmp.file("p" + std::to_string(i) + ".fumo"));
    ASSERT_EQ(main::recent_projects.size(), main::MAX_RECENT_PROJECTS);
    EXPECT_EQ(main::recent_projects.front(), tmp.file("p1.fumo"));
    EXPECT_EQ(main::recent_projects.back(), tmp.file("p100.fumo"));
}

TEST_F(Recent_Projects_Test, LastDirectoryOfOneKindLeavesTheOthers) {
    // The slot keeps the directory with its trailing slash and without the file name. A second
    // call for the same kind replaces the first.
    main::set_last_directory(main::Last_Directory_Type::Export_Vdb, tmp.file("vdb/out.vdb"));
    main::set_last_directory(main::Last_Directory_Type::Project, tmp.file("p/one.fumo"));
    main::set_last_directory(main::Last_Directory_Type::Project, tmp.file("q/two.fumo"));
    EXPECT_EQ(main::last_directories[core::usize(main::Last_Directory_Type::Export_Vdb)], tmp.file("vdb") + "/");
    EXPECT_EQ(main::last_directories[core::usize(main::Last_Directory_Type::Project)], tmp.file("q") + "/");
    // These indices are written as plain numbers, so reordering Last_Directory_Type means updating
    // them.
    for (core::usize k : {1u, 2u, 3u, 4u, 6u, 7u, 8u}) EXPECT_TRUE(main::last_directories[k].empty()) << k;
}

}  // namespace
