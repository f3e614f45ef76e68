// Line layout, level headers, the dates in log file names and the console's colour choice.
#include "klf/klf_internal.h"
#include "klf_test.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using klf::Format_Option;
using klf::Format_Options;
using klf_test::utc;

// Turns one option into its mask, so that the tables below can join several with "|".
constexpr Format_Options bit(Format_Option o) { return klf::option_bit(o); }

// Fills the fields a case does not choose with fixed values. The time carries a fraction,
// 07:08:09.123456789, which the date and time case expects to be dropped, not rounded or printed.
klf::Message message(core::i64 level, std::string file, core::i32 line, std::string text) {
    klf::Message m;
    m.level = level;
    m.file = std::move(file);
    m.line = line;
    m.text = std::move(text);
    m.procedure = "step_solver";
    m.thread_id = 4242;
    m.time_ns = utc(2024, 3, 5, 7, 8, 9) + 123456789;
    return m;
}

TEST(Line, LayoutUnderEachOptionSet) {
    struct Case {
        const char *what;
        core::i64 level;
        const char *file;
        Format_Options options;
        const char *expected;
    };
    // The short path runs from the last "/", which stays: "/src/kio/mount.cpp" gives "/mount.cpp",
    // and a name without a slash is printed whole. The colour codes wrap the level header alone,
    // so the path and the text keep the terminal's own colour. Spaces belong to the single parts,
    // which is why a date or a thread id at the end leaves one before the closing bracket.
    const Case cases[] = {
        {"file options", 10, "/src/kio/mount.cpp", klf::FILE_OPTIONS, "[INFO : /mount.cpp:12] hello\n"},
        {"a bare name stays whole", 10, "mount.cpp", klf::FILE_OPTIONS, "[INFO : mount.cpp:12] hello\n"},
        {"debug colour", 0, "a/b.cpp", klf::CONSOLE_COLOR_OPTIONS, "[\033[90mDEBUG: \033[0m/b.cpp:12] hello\n"},
        {"info colour", 10, "a/b.cpp", klf::CONSOLE_COLOR_OPTIONS, "[\033[0mINFO : \033[0m/b.cpp:12] hello\n"},
        {"warning colour", 20, "a/b.cpp", klf::CONSOLE_COLOR_OPTIONS, "[\033[33mWARN : \033[0m/b.cpp:12] hello\n"},
        {"error colour", 35, "a/b.cpp", klf::CONSOLE_COLOR_OPTIONS, "[\033[31mERROR: \033[0m/b.cpp:12] hello\n"},
        {"fatal colour", 40, "a/b.cpp", klf::CONSOLE_COLOR_OPTIONS, "[\033[31mFATAL: \033[0m/b.cpp:12] hello\n"},
        {"no level header outside 0-49", 50, "a/b.cpp", klf::FILE_OPTIONS, "[/b.cpp:12] hello\n"},
        {"long path cut at the product folder", 30, "/home/u/Fumoraxy/src/x.cpp",
         bit(Format_Option::Level) | bit(Format_Option::Long_File_Path) | bit(Format_Option::Line),
         "[ERROR: Fumoraxy/src/x.cpp:12] hello\n"},
        {"date and time in UTC", 10, "a/b.cpp",
         bit(Format_Option::Date) | bit(Format_Option::Time) | bit(Format_Option::Line),
         "[[2024-03-05 07:08:09] 12] hello\n"},
        {"date alone keeps its space", 10, "a/b.cpp", bit(Format_Option::Date), "[[2024-03-05 ] ] hello\n"},
        {"procedure after path and line", 10, "a/b.cpp",
         bit(Format_Option::Short_File_Path) | bit(Format_Option::Line) | bit(Format_Option::Procedure),
         "[/b.cpp:12:step_solver()] hello\n"},
        {"procedure alone", 10, "a/b.cpp", bit(Format_Option::Procedure), "[step_solver()] hello\n"},
        {"line alone", 10, "a/b.cpp", bit(Format_Option::Line), "[12] hello\n"},
        {"thread id", 10, "a/b.cpp", bit(Format_Option::Level) | bit(Format_Option::Thread_Id),
         "[INFO : [4242] ] hello\n"},
        {"nothing", 10, "a/b.cpp", 0, "[] hello\n"},
    };
    for (const Case &c : cases) {
        // The text already in the string must survive: format_line appends to its output and does
        // not replace it.
        std::string out = "kept ";
        klf::format_line(&out, message(c.level, c.file, 12, "hello"), c.options);
        EXPECT_EQ(out, std::string("kept ") + c.expected) << c.what;
    }
    // Pins the sets as numbers, so that a renumbered option shows up here. The colour set is the
    // file set with one more bit: 169 = 41 + 128.
    EXPECT_EQ(klf::FILE_OPTIONS, 41);
    EXPECT_EQ(klf::CONSOLE_COLOR_OPTIONS, 169);
}

TEST(Line, HeadersByLevelRange) {
    // Checks the edges of the ranges, ten levels to a header: 9 is still DEBUG and 10 is INFO.
    // Below 0 and from 50 on the header is empty.
    const std::pair<core::i64, std::string_view> cases[] = {
        {-1, ""},       {0, "DEBUG: "},  {9, "DEBUG: "},  {10, "INFO : "}, {19, "INFO : "}, {20, "WARN : "},
        {30, "ERROR: "}, {39, "ERROR: "}, {40, "FATAL: "}, {49, "FATAL: "}, {50, ""},
    };
    for (auto [level, header] : cases) EXPECT_EQ(klf::level_header(level), header) << level;
}

// Seconds since 1970-01-01 of a UTC date's start.
core::i64 day_start(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    // The count is signed, so a day before 1970 comes out negative: 1969-12-31 gives -86400.
    return sys_seconds(sys_days(year_month_day{year(y), month(m), day(d)})).time_since_epoch().count();
}

TEST(Dates, LogNamesThatAreDates) {
    struct Case {
        const char *name;
        bool dated;
        core::i64 start_seconds;
    };
    // A dated name has exactly four parts, split at "-" and ".". "2024-01-05." passes, as its
    // fourth part is there though empty; "2024-01-05" has three parts and "2024-01-05.log.bak"
    // five, so both fail. The first three must be plain digits that form a real calendar date from
    // year 1 on; a sign, an empty month or a number too large for the type is refused.
    const Case cases[] = {
        {"2024-03-05.log", true, day_start(2024, 3, 5)},
        {"2024-02-29.log", true, day_start(2024, 2, 29)},
        {"0001-01-01.log", true, day_start(1, 1, 1)},
        {"1969-12-31.log", true, day_start(1969, 12, 31)},
        {"2024-3-5.txt", true, day_start(2024, 3, 5)},  // any fourth part, no padding needed
        {"2023-02-29.log", false, 0},             // not a leap year
        {"2024-02-30.log", false, 0},
        {"2024-04-31.log", false, 0},
        {"2024-13-01.log", false, 0},
        {"2024-00-10.log", false, 0},
        {"2024-01-00.log", false, 0},
        {"2024-01-32.log", false, 0},
        {"0000-01-01.log", false, 0},
        {"2024-01-05", false, 0},
        {"2024-01-05.log.bak", false, 0},
        {"2024-01-05.", true, day_start(2024, 1, 5)},
        {"2024--05.log", false, 0},
        {"+2024-01-05.log", false, 0},
        {"2024-01-x5.log", false, 0},
        {"99999999999999999999-01-05.log", false, 0},
        {"notes.txt", false, 0},
        {"", false, 0},
    };
    for (const Case &c : cases) {
        // Starts of days are multiples of 86400, so -7 can be none of them: a parse that says yes
        // without storing a start is noticed.
        core::i64 start = -7;
        bool dated = klf::parse_log_name(c.name, &start);
        EXPECT_EQ(dated, c.dated) << c.name;
        if (dated && c.dated) {
            EXPECT_EQ(start, c.start_seconds) << c.name;
        }
    }
}

TEST(Dates, UtcDateOfAnInstantAndItsFileName) {
    // The last nanosecond of a day still belongs to it; the next line has the first instant of the
    // following day.
    EXPECT_EQ(klf::date_of(utc(2024, 3, 5, 23, 59, 59) + 999999999), (klf::Date{2024, 3, 5}));
    EXPECT_EQ(klf::date_of(utc(2024, 3, 6)), (klf::Date{2024, 3, 6}));
    // The division into days must round down. One nanosecond before 1970 would give 1970-01-01 if
    // it were cut towards zero.
    EXPECT_EQ(klf::date_of(-1), (klf::Date{1969, 12, 31}));
    EXPECT_EQ(klf::log_name({2024, 3, 5}), "2024-03-05.log");
    // The year is padded to four digits, so that names sort by date and parse back.
    EXPECT_EQ(klf::log_name({12, 11, 10}), "0012-11-10.log");
}

TEST(Console, ColoursOnlyOnATerminalThatTakesThem) {
    struct Case {
        bool tty;
        const char *term;
        const char *no_color;
        Format_Options expected;
    };
    // An unset TERM does not turn colours off, only "dumb" does. For the last column its presence
    // decides, not its value: the empty string turns colours off just as "1" does, and only null
    // leaves them on.
    const Case cases[] = {
        {true, "xterm-256color", nullptr, klf::CONSOLE_COLOR_OPTIONS},
        {true, nullptr, nullptr, klf::CONSOLE_COLOR_OPTIONS},
        {false, "xterm", nullptr, klf::FILE_OPTIONS},
        {true, "dumb", nullptr, klf::FILE_OPTIONS},
        {true, "xterm", "1", klf::FILE_OPTIONS},
        {true, "xterm", "", klf::FILE_OPTIONS},
    };
    for (const Case &c : cases)
        EXPECT_EQ(klf::console_options_for(c.tty, c.term, c.no_color), c.expected)
            << c.tty << " " << (c.term ? c.term : "(unset)") << " " << (c.no_color ? c.no_color : "(unset)");
}

}  // namespace
