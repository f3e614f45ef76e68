#include "core/core.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

namespace {

// Whether the process's environment itself (what a program it starts inherits) holds the name.
bool environment_holds(const char *name) {
    const std::size_t length = std::strlen(name);
    for (char **at = environ; *at; ++at)
        if (std::strncmp(*at, name, length) == 0 && (*at)[length] == '=') return true;
    return false;
}

using Getenv_Proc = char *(*)(const char *);

// A value stood up answers every getenv of the process, the one a library's call finds too (the
// graphics driver's, SDL's), while the environment, which other threads read and the programs
// the process starts inherit, stays as it was; taken down, the environment answers again.
TEST(Environment_Stand_In, AnswersEveryGetenvAndLeavesTheEnvironmentAsItWas) {
    const auto libraries_getenv = reinterpret_cast<Getenv_Proc>(dlsym(RTLD_DEFAULT, "getenv"));
    ASSERT_NE(libraries_getenv, nullptr);
    const char *home = std::getenv("HOME");
    ASSERT_NE(home, nullptr) << "the test runs with a HOME";
    const std::string given_home = home;
    struct Case {
        const char *name;
        const char *value;
        const char *before;  // the environment's own value, or null for none
    } cases[] = {
        {"FUMO_STAND_IN_TEST_THREADS", "3", nullptr},
        {"HOME", "/nowhere", given_home.c_str()},
        {"FUMO_STAND_IN_TEST_EMPTY", "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool was_in_environment = environment_holds(c.name);
        ASSERT_TRUE(core::stand_in_environment_value(c.name, c.value));
        EXPECT_STREQ(std::getenv(c.name), c.value);
        EXPECT_STREQ(libraries_getenv(c.name), c.value);
        EXPECT_EQ(environment_holds(c.name), was_in_environment);
        // A name stands once at a time.
        EXPECT_FALSE(core::stand_in_environment_value(c.name, "other"));
        EXPECT_STREQ(std::getenv(c.name), c.value);
        core::take_down_environment_value(c.name);
        EXPECT_STREQ(libraries_getenv(c.name), c.before);
        EXPECT_STREQ(std::getenv(c.name), c.before);
        EXPECT_EQ(environment_holds(c.name), was_in_environment);
    }
    // A value longer than a stand-in holds is refused, and the environment answers.
    EXPECT_FALSE(core::stand_in_environment_value("FUMO_STAND_IN_TEST_LONG", std::string(200, 'x')));
    EXPECT_EQ(std::getenv("FUMO_STAND_IN_TEST_LONG"), nullptr);
}

}  // namespace
