// Output-path variables, the recent-project list and the last-directory slots.
#include "fumoraxy2/project.h"
#include "kio/kio.h"
#include "kts/kts.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace std::chrono;

class Paths_Test : public ::testing::Test {
protected:
    fumo_test::Temp_Dir tmp;
    kio::Context fs;
    bool started = false;
    std::string saved_home, saved_data;
    main::Project project{};

    void SetUp() override {
        if (const char *v = std::getenv("HOME")) saved_home = v;
        if (const char *v = std::getenv("XDG_DATA_HOME")) saved_data = v;
        setenv("HOME", tmp.file("home").c_str(), 1);
        setenv("XDG_DATA_HOME", tmp.file("data").c_str(), 1);
        ASSERT_TRUE(kio::init(&fs, kts::context(), "fumoraxy", kio::Init_Flag::MEM | kio::Init_Flag::EXE));
        started = true;
        main::config.user_variables.clear();
        main::recent_projects.clear();
        for (std::string &d : main::last_directories) d.clear();
        variation_exporter::current_index = 0;
    }
    void TearDown() override {
        main::config.user_variables.clear();
        main::recent_projects.clear();
        variation_exporter::current_index = 0;
        if (started) kio::fini(&fs);
        setenv("HOME", saved_home.c_str(), 1);
        if (saved_data.empty()) unsetenv("XDG_DATA_HOME");
        else setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
    }
    std::string expand(std::string_view text, sys_days day = 2027y / March / 5d) {
        return main::replace_variables(text, main::get_global_and_user_variables(&project, day));
    }
};

TEST_F(Paths_Test, BuiltInVariablesOfAnUnsavedAndASavedProject) {
    struct Case {
        std::string path;  // the project's path, empty: never saved
        core::i64 variation;
        std::string text, expected;
    };
    const std::string dir = tmp.file("shots") + "/";
    const Case cases[] = {
        {"", 0, "$(project)|$(projectdir)", "Untitled|."},
        {dir + "fire.v2.fumo", 0, "$(project)|$(projectdir)", "fire.v2|" + dir},
        {dir + "smoke", 0, "$(project)", "smoke"},
        {"", 0, "$(date) $(appversion)", "2027-03-05 1_2_3"},
        {"", 0, "$(variation) $(variation#) $(variation##) $(variation###) $(variation####)", "1 1 01 001 0001"},
        {"", 6, "$(variation) $(variation#) $(variation##) $(variation###) $(variation####)", "7 7 07 007 0007"},
        {"", 12344, "$(variation) $(variation##) $(variation####)", "12345 12345 12345"},
        {"", 0, "$(unknown)/$(project", "$(unknown)/$(project"},
    };
    for (const Case &c : cases) {
        project.path = c.path;
        variation_exporter::current_index = c.variation;
        EXPECT_EQ(expand(c.text), c.expected) << c.path << " " << c.text;
    }
}

TEST_F(Paths_Test, UserVariablesResolveThroughChainsAndStopOnCycles) {
    project.path = tmp.file("fire.fumo");
    main::config.user_variables = {
        {"project", "mine"},        // overridden by the built-in one
        {"shot", "$(project)_v2"},  // resolves through a built-in
        {"deep", "$(shot)/$(date)"},
        {"a", "$(a)"},  // refers to itself: ends after the passes
        {"empty", ""},
    };
    EXPECT_EQ(expand("$(project)"), "fire");
    EXPECT_EQ(expand("out/$(deep)/$(shot).$(empty)png"), "out/fire_v2/2027-03-05/fire_v2.png");
    EXPECT_EQ(expand("x$(a)y"), "x$(a)y");
    EXPECT_EQ(main::format_date(2026y / December / 15d, "_"), "2026_12_15");
}

TEST_F(Paths_Test, RecentProjectsAreAbsoluteNewestLastWithoutDuplicates) {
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
    EXPECT_EQ(main::recent_projects.size(), 4u);

    // The recovery file and a path on a mount that does not exist change nothing.
    const auto before = main::recent_projects;
    main::update_recent_projects("exe://recovery.fumo-recover");
    std::string recovery;
    ASSERT_TRUE(kio::path_absname("exe://recovery.fumo-recover", &recovery));
    main::update_recent_projects(recovery);
    main::update_recent_projects("nosuchmount://x.fumo");
    EXPECT_EQ(main::recent_projects, before);
}

TEST_F(Paths_Test, RecentProjectsKeepTheNewestHundred) {
    for (int i = 0; i < 101; ++i) main::update_recent_projects(tmp.file("p" + std::to_string(i) + ".fumo"));
    ASSERT_EQ(main::recent_projects.size(), main::MAX_RECENT_PROJECTS);
    EXPECT_EQ(main::recent_projects.front(), tmp.file("p1.fumo"));
    EXPECT_EQ(main::recent_projects.back(), tmp.file("p100.fumo"));
}

TEST_F(Paths_Test, LastDirectoryOfOneKindLeavesTheOthers) {
    main::set_last_directory(main::Last_Directory_Type::Export_Vdb, tmp.file("vdb/out.vdb"));
    main::set_last_directory(main::Last_Directory_Type::Project, tmp.file("p/one.fumo"));
    main::set_last_directory(main::Last_Directory_Type::Project, tmp.file("q/two.fumo"));
    EXPECT_EQ(main::last_directories[core::usize(main::Last_Directory_Type::Export_Vdb)], tmp.file("vdb") + "/");
    EXPECT_EQ(main::last_directories[core::usize(main::Last_Directory_Type::Project)], tmp.file("q") + "/");
    for (core::usize k : {1u, 2u, 3u, 4u, 6u, 7u, 8u}) EXPECT_TRUE(main::last_directories[k].empty()) << k;
}

}  // namespace
