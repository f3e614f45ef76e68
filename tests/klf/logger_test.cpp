// The logger end to end: daily files under "home://logs/" read back from the disk.
#include "klf_test.h"

#include "kts/kts.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

namespace {

using klf_test::Logger_Test;
using klf_test::utc;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// The day file for the date SetUp puts on the clock. Tests that move the clock within 2024-03-05
// write to it too.
const char *const TODAY = "2024-03-05.log";

// The index of the first line that ends in text; -1 when none does.
long find_line(const std::vector<std::string> &lines, const std::string &text) {
    // Callers pass "] " and the whole message, which pins both of its ends: "] queued 1" does not
    // match a line that ends in "] queued 11".
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].ends_with(text)) return long(i);
    return -1;
}

// A line taken apart: "[" header "/" file ":" line "] " text.
struct Line {
    std::string header;
    std::string file;
    int line = 0;
    std::string text;
};

bool parse(const std::string &l, Line *out) {
    static const char *const headers[] = {"DEBUG: ", "INFO : ", "WARN : ", "ERROR: ", "FATAL: "};
    // The bracket takes index 0 and a header is always seven characters, so the file name starts
    // at index 8.
    if (l.size() < 8 || l[0] != '[') return false;
    out->header = l.substr(1, 7);
    if (std::find(std::begin(headers), std::end(headers), out->header) == std::end(headers)) return false;
    // The search starts past the header, which has a colon of its own. In "[INFO : /mount.cpp:12]
    // hello" the colon is at 18 and the "] " at 21, so the file is "/mount.cpp", the digits are
    // "12" and the text starts at 23. A colon found only after the bracket belongs to the message,
    // and the line is refused.
    size_t colon = l.find(':', 8);
    size_t close = l.find("] ", 8);
    if (colon == std::string::npos || close == std::string::npos || colon > close) return false;
    out->file = l.substr(8, colon - 8);
    std::string digits = l.substr(colon + 1, close - colon - 1);
    // The source file's name from its last "/", that "/" kept.
    if (out->file.size() < 2 || out->file[0] != '/' || out->file.find_first_of(" /]", 1) != std::string::npos ||
        digits.empty() ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // The checks above leave at least one character and digits alone, so stoi always finds a
    // number to read.
    out->line = std::stoi(digits);
    out->text = l.substr(close + 2);
    return true;
}

long count_lines(const std::vector<std::string> &lines, const std::string &text) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.ends_with(text); });
}

TEST_F(Logger_Test, WritesEachLevelAsOneLineOfTheDayFile) {
    ASSERT_TRUE(start());
    const std::pair<core::Log_Level, const char *> levels[] = {
        {core::Log_Level::Debug, "DEBUG: "}, {core::Log_Level::Info, "INFO : "},
        {core::Log_Level::Warning, "WARN : "}, {core::Log_Level::Error, "ERROR: "},
        {core::Log_Level::Fatal, "FATAL: "},
    };
    std::vector<std::string> expected;
    for (auto [level, header] : levels) {
        // The line number and the log call share one source line on purpose: the expected text
        // names the line of the call. Splitting them would make every comparison fail.
        const int line = __LINE__; core::log(level, "level %d with %q", int(level), "text");
        expected.push_back(core::format("[%s/logger_test.cpp:%d] level %d with \"text\"", header, line, int(level)));
    }
    klf::fini();

    // Reads the raw bytes first, because lines() gives the same result with or without a final
    // newline.
    std::string text = fumo_test::read_native_file(logs / TODAY);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::vector<std::string> got = lines(TODAY);
    // Messages of the set-up come earlier in the file, so the five lines are looked for from the
    // first one on and must then follow each other without a gap.
    long first = find_line(got, "] level 0 with \"text\"");
    // These two must stop the test, as the iterators below would otherwise leave the vector.
    ASSERT_GE(first, 0);
    ASSERT_LE(size_t(first) + expected.size(), got.size());
    EXPECT_EQ(std::vector<std::string>(got.begin() + first, got.begin() + first + long(expected.size())), expected);

    // Every line has the same shape, the start message among them.
    int started = 0;
    for (const std::string &l : got) {
        Line parsed;
        ASSERT_TRUE(parse(l, &parsed)) << l;
        if (parsed.text.starts_with("Initialized KLF in ")) {
            ++started;
            EXPECT_EQ(parsed.header, "DEBUG: ");
            EXPECT_EQ(parsed.file, "/context.cpp");
            // 19 is the length of "Initialized KLF in "; what remains is the duration, which
            // changes from run to run, so only its first digit and its unit are checked.
            std::string duration = parsed.text.substr(19);
            EXPECT_TRUE(duration.ends_with("s") && duration.find_first_of("0123456789") == 0) << duration;
        }
    }
    EXPECT_EQ(started, 1);
}

// The console (standard error, not a terminal here) shows warnings and worse and standard output
// gets nothing; the file keeps every line, Debug and Info among them, in the same layout.
TEST_F(Logger_Test, ConsoleShowsWarningsAndWorseTheFileEverything) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start(true));
    // The four calls must stay on consecutive lines: the expected console text takes the warning
    // at line + 2 and the error at line + 3.
    const int line = __LINE__; core::log_debug("quiet debug");
    core::log_info("quiet info");
    core::log_warning("loud warning");
    core::log_error("loud error");
    // The logger ends before the capture is read, so that whatever the writer still had queued is
    // in it.
    klf::fini();
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Compares the whole output, so a start message or any other quiet line on the console would
    // fail here too.
    EXPECT_EQ(console, core::format("[WARN : /logger_test.cpp:%d] loud warning\n[ERROR: /logger_test.cpp:%d] loud error\n",
                                    line + 2, line + 3));
    const std::vector<std::string> got = lines(TODAY);
    for (const char *text : {"] quiet debug", "] quiet info", "] loud warning", "] loud error"})
        EXPECT_EQ(count_lines(got, text), 1) << text;
    EXPECT_EQ(count_lines(got, core::format("[DEBUG: /logger_test.cpp:%d] quiet debug", line)), 1);
}

TEST_F(Logger_Test, AppendsToAnExistingDayFile) {
    // The earlier line must still be first after the run, which shows that the file is opened at
    // its end and not emptied.
    put(TODAY, "[INFO : old.cpp:1] an earlier run\n");
    ASSERT_TRUE(start());
    core::log_info("this run");
    klf::fini();
    std::vector<std::string> got = lines(TODAY);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "[INFO : old.cpp:1] an earlier run");
    EXPECT_EQ(count_lines(got, "] this run"), 1);
}

TEST_F(Logger_Test, StartRemovesExpiredAndUnknownFilesOnly) {
    // 182.5 days before this instant is 2023-09-05 00:00:01 UTC.
    clock_ns = utc(2024, 3, 5, 11, 59, 59);
    // The limit lies at 2023-09-04 23:59:59. The file of 2023-09-05 starts one second after it and
    // stays, while that of 2023-09-04 starts almost a day before it and goes. A date in the future
    // is not expired either.
    const std::vector<std::string> kept = {"2023-09-05.log", "2024-02-29.log", "2024-03-01.log", "2025-01-01.log"};
    // The first two are too old; the others are no dates by parse_log_name's rules, and such files
    // are removed whatever their age.
    const std::vector<std::string> removed = {"2023-09-04.log", "2023-01-01.log", "notes.txt", "2024-02-30.log",
                                              "2024-13-01.log", "2024-01-00.log", "0000-01-01.log",
                                              "2024-03-01.log.bak"};
    for (const std::string &name : kept) put(name, "kept\n");
    for (const std::string &name : removed) put(name, "old\n");
    // Folders are left alone, and so is an old log inside one: the clean-up looks at the files
    // directly in the log folder.
    std::filesystem::create_directories(logs / "archive");
    put("archive/2001-01-01.log");
    ASSERT_TRUE(start());
    klf::fini();

    std::vector<std::string> want = kept;
    want.push_back("archive");
    want.push_back(TODAY);
    EXPECT_THAT(names(), UnorderedElementsAreArray(want));
    EXPECT_TRUE(std::filesystem::exists(logs / "archive" / "2001-01-01.log"));

    std::vector<std::string> reported;
    const std::string removal = "Removing expired log home://logs/";
    for (const std::string &l : lines(TODAY)) {
        Line parsed;
        if (!parse(l, &parsed) || !parsed.text.starts_with(removal)) continue;
        EXPECT_EQ(parsed.header, "INFO : ");
        reported.push_back(parsed.text.substr(removal.size()));
    }
    EXPECT_THAT(reported, UnorderedElementsAreArray(removed));
}

TEST_F(Logger_Test, NewUtcDateOpensANewFileAndExpiresAgain) {
    clock_ns = utc(2024, 3, 5, 23, 59, 59);
    put("2023-09-06.log", "181 days old on the first day, past 182.5 on the second\n");
    ASSERT_TRUE(start());
    core::log_info("day one");
    // The line must be in the old file before the clock moves; otherwise the writer might meet the
    // new date first and put it into the next file.
    ASSERT_TRUE(wait_for(TODAY, "] day one"));

    // 182.5 days before this instant is 2023-09-06 00:00:01, one second after the start of the
    // file put above, so it expires now. On the first day it was still within the limit.
    clock_ns = utc(2024, 3, 6, 12, 0, 1);
    core::log_info("around midnight");
    ASSERT_TRUE(wait_for("2024-03-06.log", "] Rotating logs"));
    core::log_info("day two");
    klf::fini();

    std::vector<std::string> one = lines(TODAY);
    std::vector<std::string> two = lines("2024-03-06.log");
    EXPECT_GE(find_line(one, "] day one"), 0);
    EXPECT_EQ(find_line(one, "] day two"), -1);
    // The message that met the new date went to one of the files, once.
    EXPECT_EQ(count_lines(one, "] around midnight") + count_lines(two, "] around midnight"), 1);
    long rotating = find_line(two, "] Rotating logs");
    long removal = find_line(two, "] Removing expired log home://logs/2023-09-06.log");
    long day_two = find_line(two, "] day two");
    ASSERT_GE(rotating, 0);
    // An absent line has index -1, so with rotating at 0 or more these comparisons also prove that
    // the other two lines exist. The order is the new file's first message, then the clean-up,
    // then what is logged later.
    EXPECT_GT(removal, rotating);
    EXPECT_GT(day_two, removal);
    EXPECT_FALSE(std::filesystem::exists(logs / "2023-09-06.log"));
}

TEST_F(Logger_Test, WithoutTodaysFileLinesResumeAtTheNextDate) {
    // A folder where today's file should be: no file today, and the folder stays.
    std::filesystem::create_directories(logs / TODAY);
    // The start succeeds though the day's file cannot be opened: the log folder itself is there,
    // and a later date can still have its file.
    ASSERT_TRUE(start());
    clock_ns = utc(2024, 3, 6, 0, 0, 1);
    core::log_info("meets the new date");
    // Once this line is in the new file the writer has it open, so the message logged next must
    // land there.
    ASSERT_TRUE(wait_for("2024-03-06.log", "] Rotating logs"));
    core::log_info("on the new day");
    klf::fini();
    EXPECT_TRUE(std::filesystem::is_directory(logs / TODAY));
    EXPECT_GE(find_line(lines("2024-03-06.log"), "] on the new day"), 0);
}

// A log folder that cannot be made (here a file stands at its path; a read-only home folder
// alike) keeps no log: the console says so once, with the path, and carries the warnings.
TEST_F(Logger_Test, ALogThatCannotBeKeptIsSaidOnceOnTheConsole) {
    std::filesystem::remove_all(logs);
    { std::ofstream(logs) << "not a folder"; }
    ::testing::internal::CaptureStderr();
    // With a console the start succeeds, since the messages still have somewhere to go.
    // NoStartWhenTheLogFolderCannotBeMade meets the same obstacle without a console and expects a
    // failure.
    ASSERT_TRUE(start(true));
    core::log_warning("a warning of the run");
    // A new date is when the writer would open another file, so this is where the notice could be
    // given a second time.
    clock_ns = utc(2024, 3, 6, 0, 0, 1);
    core::log_warning("on the new day");
    klf::fini();
    const std::string console = ::testing::internal::GetCapturedStderr();
    const std::string said = "No log file is kept: cannot write " + logs.string() + ": Not a directory";
    EXPECT_NE(console.find(said), std::string::npos) << console;
    // The first and the last occurrence are the same one, so the notice appears exactly once.
    EXPECT_EQ(console.find(said), console.rfind(said)) << "said once: " << console;
    EXPECT_NE(console.find("the messages go to the console alone"), std::string::npos) << console;
    EXPECT_NE(console.find("] a warning of the run"), std::string::npos) << console;
    EXPECT_NE(console.find("] on the new day"), std::string::npos) << console;
    EXPECT_TRUE(std::filesystem::is_regular_file(logs));
}

TEST_F(Logger_Test, ReplaysEarlyMessagesInOrderBeforeTheStart) {
    // SetUp's file system already logged into the early buffer ("Mounted 'sys'", ...).
    core::log_warning("early %d", 1);
    core::log_info("early %d", 2);
    ASSERT_TRUE(start());
    core::log_info("late");
    klf::fini();

    std::vector<std::string> got = lines(TODAY);
    long mounted = find_line(got, "] Mounted 'sys'");
    long one = find_line(got, "] early 1");
    long two = find_line(got, "] early 2");
    long started = -1;
    // The start message ends in a duration, so find_line, which compares the end of a line, cannot
    // find it.
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].find("] Initialized KLF in ") != std::string::npos) started = long(i);
    long late = find_line(got, "] late");
    // Absent lines have index -1. With this one known to be there, the rising chain below proves
    // that all the others are there too.
    ASSERT_GE(mounted, 0);
    EXPECT_LT(mounted, one);
    EXPECT_LT(one, two);
    EXPECT_LT(two, started);
    EXPECT_LT(started, late);
    // A replayed message keeps the level and the source place it was logged with.
    EXPECT_TRUE(got[size_t(one)].starts_with("[WARN : /logger_test.cpp:")) << got[size_t(one)];
}

TEST_F(Logger_Test, MessagesFromManyThreadsAreWrittenOnceInTheirOrder) {
    ASSERT_TRUE(start());
    constexpr int THREADS = 8;
    constexpr int EACH = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < EACH; ++i) core::log_info("thread %d message %d", t, i);
        });
    for (std::thread &t : threads) t.join();
    klf::fini();

    // Holds, for each thread, the number its next message must have. Threads may mix freely, but
    // after message 4 of one thread only its 5 may follow; a lost, doubled or swapped message
    // breaks that.
    std::vector<int> next(THREADS, 0);
    int total = 0;
    for (const std::string &l : lines(TODAY)) {
        Line parsed;
        int t = -1;
        int i = -1;
        // Lines of the set-up and of the start do not give two numbers and are passed over.
        if (!parse(l, &parsed) || std::sscanf(parsed.text.c_str(), "thread %d message %d", &t, &i) != 2) continue;
        ASSERT_TRUE(t >= 0 && t < THREADS) << l;
        EXPECT_EQ(i, next[size_t(t)]) << "thread " << t;
        next[size_t(t)] = i + 1;
        ++total;
    }
    // The running numbers cannot show messages lost at a thread's end; the total of 8 * 200 = 1600
    // does.
    EXPECT_EQ(total, THREADS * EACH);
}

// The end of a run says which mounts still have files open before the logger's end, not counting
// the logger's own: the writer's day's file and the syncer's own stream of it, both open once the
// syncer has flushed. The logger's files alone give no word; a file left open beside them does,
// with the logger's files counted too. The network mount's cache ends before, as at a run's end.
TEST_F(Logger_Test, TheLoggersOwnFilesAreNotSaidToBeLeftOpenAtTheEnd) {
    struct Case {
        const char *what;
        bool other_file_open;
        const char *said;  // empty: nothing said
    };
    const Case cases[] = {
        {"the logger's files alone", false, ""},
        {"another file open beside them", true, "Could not unmount 'sys' as 3 files are still opened on it"},
    };
    kio::unmount(&fs, fs.net_mount);
    for (const Case &c : cases) {
        ASSERT_TRUE(start()) << c.what;
        core::log_info("flushed by the syncer");
        ASSERT_TRUE(wait_for(TODAY, "] flushed by the syncer")) << c.what;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The line in the file proves only the write. The syncer opens its stream on its own time,
        // so the test waits for the second file before it counts.
        while (klf::open_files() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(klf::open_files(), 2u) << c.what << ": the syncer never opened its stream";
        kio::Stream *other = nullptr;
        if (c.other_file_open) {
            ASSERT_TRUE(kio::stream_open_file(&fs, "home://logs/other.txt",
                                              kio::Stream_Flag::WRITE | kio::Stream_Flag::CREATE, std::nullopt, &other))
                << c.what;
        }
        // The order matters: the logger must still run for the word to reach the day file, and the
        // other stream must still be open to be counted, so it is closed last.
        klf::say_mounts_left_open(&fs);
        klf::fini();
        kio::stream_close(other);
        std::vector<std::string> said;
        for (const std::string &l : lines(TODAY))
            if (l.find("Could not unmount") != std::string::npos) said.push_back(l.substr(l.find("] ") + 2));
        if (*c.said) {
            EXPECT_THAT(said, ElementsAre(c.said)) << c.what;
        } else {
            EXPECT_THAT(said, ::testing::IsEmpty()) << c.what;
        }
        // The logger appends to a day file that exists, so the lines of this case would otherwise
        // be read again in the next one.
        std::filesystem::remove(logs / TODAY);
    }
}

TEST_F(Logger_Test, FiniWritesWhatWasQueuedAndNothingAfter) {
    ASSERT_TRUE(start());
    constexpr int COUNT = 1000;
    for (int i = 0; i < COUNT; ++i) core::log_debug("queued %d", i);
    // Called with most of the lines possibly still queued; it must not return before the writer
    // has put them all into the file.
    klf::fini();
    EXPECT_EQ(klf::status(), klf::Status::UNSTARTED);
    std::string written = fumo_test::read_native_file(logs / TODAY);

    core::log_error("after fini");
    // Gives a writer that was still alive 20 ms to add the line, so that the comparison below
    // could catch it.
    core::sleep_ns(20000000);
    EXPECT_EQ(fumo_test::read_native_file(logs / TODAY), written);

    std::vector<std::string> got = lines(TODAY);
    long first = find_line(got, "] queued 0");
    ASSERT_GE(first, 0);
    // From "queued 0" to the end of the file there are exactly COUNT lines, so nothing else, not
    // even a word from fini, comes between or after them.
    ASSERT_EQ(got.size() - size_t(first), size_t(COUNT));
    for (int i = 0; i < COUNT; ++i) EXPECT_TRUE(got[size_t(first + i)].ends_with(core::format("] queued %d", i)));
}

TEST_F(Logger_Test, NoStartWhenTheLogFolderCannotBeMade) {
    std::filesystem::create_directories(logs.parent_path());
    ASSERT_TRUE(fumo_test::write_native_file(logs, "a file where the folder should be"));
    core::log_info("waits for a logger");
    // Without a console and without a folder there is nowhere to write, so the start is refused
    // and the logger stays as it was.
    EXPECT_FALSE(start());
    EXPECT_EQ(klf::status(), klf::Status::UNSTARTED);
    core::log_info("still waits");

    // Nothing was taken from the early buffer.
    std::vector<core::Log_Message> early = core::set_log_sink(nullptr, nullptr);
    std::vector<std::string> texts;
    // The set-up's own messages are in the buffer as well, so the two texts are searched for and
    // the whole list is not compared.
    for (const core::Log_Message &m : early) texts.push_back(m.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "waits for a logger"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "still waits"), texts.end());

    // Once the folder can be made the logger starts.
    std::filesystem::remove(logs);
    ASSERT_TRUE(start());
    core::log_info("started");
    klf::fini();
    EXPECT_GE(find_line(lines(TODAY), "] started"), 0);
}

// A writer thread the system does not give: no exception and no silent run. With a console
// every line, the ones logged before first, goes to standard error after all, with a warning
// that says why; without one the lines keep waiting in the early buffer. A later start works.
TEST_F(Logger_Test, AWriterThatCannotStartLeavesTheLogOnStandardError) {
    for (const bool console : {true, false}) {
        SCOPED_TRACE(console ? "with a console" : "without a console");
        core::log_info("before the start");
        ::testing::internal::CaptureStderr();
        // The refusal covers this one start and is lifted before anything is checked, so that a
        // failed assertion cannot leave it on for later tests.
        kts::refuse_thread_starts_after(0);
        const bool started = start(console);
        kts::refuse_thread_starts_after(-1);
        core::log_info("after the start");
        // The capture also ends before the first assertion, as an ASSERT that returns early would
        // leave standard error captured.
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(started);
        EXPECT_EQ(klf::status(), klf::Status::UNSTARTED);
        const size_t before = err.find("] before the start\n");
        const size_t warning = err.find("[WARN : ");
        const size_t after = err.find("] after the start\n");
        if (console) {
            ASSERT_NE(before, std::string::npos) << err;
            ASSERT_NE(warning, std::string::npos) << err;
            // Searches from the warning's header on, so an earlier line with the same words would
            // not do.
            EXPECT_NE(err.find("The log's writer thread could not start", warning), std::string::npos) << err;
            EXPECT_LT(before, warning);
            // When the line is absent, after is npos, the largest size_t, and this comparison
            // holds all the same; the next check is the one that notices it.
            EXPECT_LT(warning, after);
            EXPECT_NE(after, std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
            std::vector<std::string> texts;
            for (const core::Log_Message &m : core::set_log_sink(nullptr, nullptr)) texts.push_back(m.text);
            EXPECT_NE(std::find(texts.begin(), texts.end(), "before the start"), texts.end());
            EXPECT_NE(std::find(texts.begin(), texts.end(), "after the start"), texts.end());
        }
        (void)core::set_log_sink(nullptr, nullptr);
        klf::fini();
    }
    // Neither refused start wrote a line to the day file; lines() gives an empty list for a file
    // that does not exist.
    EXPECT_TRUE(lines(TODAY).empty());
    ASSERT_TRUE(start());
    core::log_info("started");
    klf::fini();
    EXPECT_GE(find_line(lines(TODAY), "] started"), 0);
}

}  // namespace
