#include "kts/kts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace {

using kts::i64;

// The escape procedure of a program: says the words and whether memory ran out, then ends the
// process with its own code.
[[noreturn]] void say_escape_and_exit(std::string_view words, bool out_of_memory) {
    std::fprintf(stderr, "escaped (%s): %.*s\n", out_of_memory ? "out of memory" : "other", int(words.size()),
                 words.data());
    std::fflush(stderr);
    std::_Exit(3);
}

// A thread's exception nobody catches ends the process in words with the code its escape
// procedure chooses (1 without one), never an abort by std::terminate; a pool worker's task
// that throws ends the same way.
TEST(Thread_Escape, AnExceptionThatLeavesAThreadEndsTheRunInWordsNeverAnAbort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *name;
        std::function<void()> thrower;
        bool with_proc;
        int code;
        const char *words;  // a regular expression
    };
    const Case cases[] = {
        {"out of memory, no procedure", [] { throw std::bad_alloc(); }, false, 1,
         "A thread ended by an exception: the memory it asked for could not be had"},
        {"out of memory", [] { throw std::bad_alloc(); }, true, 3,
         "escaped \\(out of memory\\): the memory it asked for could not be had"},
        {"an error with its text", [] { throw std::runtime_error("the table has no row 7"); }, true, 3,
         "escaped \\(other\\): the table has no row 7"},
        {"something that is no std::exception", [] { throw 7; }, true, 3, "escaped \\(other\\): an error of unknown kind"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                kts::set_escape_proc(c.with_proc ? say_escape_and_exit : nullptr);
                kts::thread_destroy(kts::thread_create(c.thrower));
                std::_Exit(0);
            },
            testing::ExitedWithCode(c.code), c.words);
        EXPECT_EXIT(
            {
                kts::set_escape_proc(c.with_proc ? say_escape_and_exit : nullptr);
                if (!kts::init(2)) std::_Exit(9);
                kts::queue(
                    kts::context(), [](void *data, i64) { (*static_cast<std::function<void()> *>(data))(); },
                    const_cast<std::function<void()> *>(&c.thrower));
                // A worker takes the task and ends the process; this thread only waits (the
                // bound keeps a fault from hanging the test).
                for (int i = 0; i < 6000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::_Exit(0);
            },
            testing::ExitedWithCode(c.code), c.words);
    }
}

// The count of the threads a process can still start is what the system gives, up to the count
// asked for, and every thread it started has ended when it returns.
TEST(Thread_Starts, CountOfStartableThreadsIsWhatTheSystemGivesUpToTheAsk) {
    struct Case {
        i64 allowed;  // negative: every start allowed
        i64 wanted;
        i64 counted;
    };
    for (const Case c : {Case{-1, 12, 12}, Case{0, 12, 0}, Case{5, 12, 5}, Case{12, 12, 12}, Case{-1, 0, 0},
                         Case{-1, -3, 0}}) {
        SCOPED_TRACE(testing::Message() << c.allowed << " starts allowed, " << c.wanted << " wanted");
        kts::refuse_thread_starts_after(c.allowed);
        const i64 counted = kts::count_startable_threads(c.wanted);
        kts::refuse_thread_starts_after(-1);
        EXPECT_EQ(counted, c.counted);
    }
}

}  // namespace
