// The console lines of a command-line run: durations, byte counts, the frame line and the
// summary line.
#include "fumoraxy2/main/commandline_progress.h"
#include "fumoraxy2/main/shell_windows.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Commandline_Progress, DurationsAndBytesForAPersonToRead) {
    const std::pair<double, const char *> durations[] = {
        {0, "0.0s"},        {-3, "0.0s"},        {NAN, "0.0s"},       {4.24, "4.2s"},    {59.94, "59.9s"},
        {59.96, "1m00s"},   {62.4, "1m02s"},     {151, "2m31s"},      {3599.4, "59m59s"}, {3599.6, "1h00m00s"},
        {3723, "1h02m03s"}, {90061, "25h01m01s"},
    };
    for (auto [seconds, text] : durations) EXPECT_EQ(main::format_console_duration(seconds), text) << seconds;
    const std::pair<core::u64, const char *> sizes[] = {
        {0, "0 B"},          {999, "999 B"},           {1000, "1.0 kB"},       {12345, "12.3 kB"},
        {999949, "999.9 kB"}, {999950, "1.0 MB"},       {72123456, "72.1 MB"},  {1500000000, "1.5 GB"},
        {1'500'000'000'000'000, "1500.0 TB"},
    };
    for (auto [bytes, text] : sizes) EXPECT_EQ(main::format_console_bytes(bytes), text) << bytes;
}

// The line with the estimate of frames that cost alike.
std::string progress_line(core::i64 done, core::i64 total, double elapsed, bool variation, core::i64 index,
                          core::i64 variations) {
    return main::commandline_progress_line(done, total, elapsed, main::export_time_remaining(done, total, elapsed),
                                           variation, index, variations);
}

TEST(Commandline_Progress, FrameLineFromTheProgressWindowsCounters) {
    // 21 of 64 after 62 s: 32 % (truncated, as the window shows it) and 62 × (64 / 21 − 1) s left,
    // 126.95 s.
    EXPECT_EQ(progress_line(21, 64, 62, false, 0, 0),
              "frame 21/64  32%  elapsed 1m02s  remaining 2m07s");
    EXPECT_EQ(progress_line(64, 64, 151, false, 0, 0),
              "frame 64/64  100%  elapsed 2m31s  remaining 0.0s");
    // Below a minute the estimate keeps its tenths: 2 × (64 / 60 − 1) s.
    EXPECT_EQ(progress_line(60, 64, 30, false, 0, 0),
              "frame 60/64  93%  elapsed 30.0s  remaining 2.0s");
    EXPECT_EQ(progress_line(5, 7, 11, false, 0, 0), "frame 5/7  71%  elapsed 11.0s  remaining 4.4s");
    // A whole percentage is whole, though the fraction times 100 falls short of it (0.58 × 100 is
    // 57.99...).
    EXPECT_EQ(progress_line(87, 150, 0, false, 0, 0), "frame 87/150  58%  elapsed 0.0s");
    EXPECT_EQ(progress_line(29, 50, 0, false, 0, 0), "frame 29/50  58%  elapsed 0.0s");
    // No frame timed yet: no estimate, rather than "0s" for a long export.
    EXPECT_EQ(progress_line(0, 64, 0.5, false, 0, 0), "frame 0/64  0%  elapsed 0.5s");
    EXPECT_EQ(progress_line(1, 1800, 0, false, 0, 0), "frame 1/1800  0%  elapsed 0.0s");
    // The variation counts from 1.
    EXPECT_EQ(progress_line(3, 6, 3, true, 1, 5),
              "variation 2/5  frame 3/6  50%  elapsed 3.0s  remaining 3.0s");
}

TEST(Commandline_Progress, TheRunUpSaysWhatItIsAndHowFarAtAHundredLinesAtMost) {
    EXPECT_EQ(main::commandline_run_up_header(40, false), "run-up: 40 steps are simulated before the first frame");
    EXPECT_EQ(main::commandline_run_up_header(40, true),
              "run-up: the loop's first pass, 40 steps, is simulated before the first frame");
    EXPECT_EQ(main::commandline_run_up_line(12, 40, 5.1, 62, false, 0, 0),
              "run-up 12/40  30%  elapsed 5.1s  remaining 1m02s");
    EXPECT_EQ(main::commandline_run_up_line(1, 3, 0, -1, true, 1, 5), "variation 2/5  run-up 1/3  33%  elapsed 0.0s");
    // The steps that get a line when each is looked at: the first of each whole percentage, so
    // all of a short run-up and a hundred of a long one, the last among them.
    struct Case {
        core::i64 total;
        core::i64 lines;
        core::i64 first_line;
    };
    const Case cases[] = {{1, 1, 1}, {3, 3, 1}, {100, 100, 1}, {101, 100, 2}, {150, 100, 2}, {1000, 100, 10},
                          {2'000'000, 100, 20'000}};
    for (const Case &c : cases) {
        core::i64 lines = 0, first_line = 0, last_line = 0;
        for (core::i64 k = 1; k <= c.total; ++k)
            if (main::run_up_line_due(k - 1, k, c.total)) {
                ++lines;
                if (first_line == 0) first_line = k;
                last_line = k;
            }
        EXPECT_EQ(lines, c.lines) << c.total;
        EXPECT_EQ(first_line, c.first_line) << c.total;
        EXPECT_EQ(last_line, c.total) << c.total;
    }
    // Several steps gone past in one look give one line when a percentage was crossed among them,
    // and none for steps already reported or outside the run-up.
    EXPECT_TRUE(main::run_up_line_due(0, 15, 1000));
    EXPECT_FALSE(main::run_up_line_due(11, 19, 1000));
    EXPECT_TRUE(main::run_up_line_due(19, 20, 1000));
    EXPECT_TRUE(main::run_up_line_due(990, 1000, 1000));
    EXPECT_FALSE(main::run_up_line_due(1000, 1000, 1000));
    EXPECT_FALSE(main::run_up_line_due(0, 0, 0));
    EXPECT_FALSE(main::run_up_line_due(5, 3, 10));
}

TEST(Commandline_Progress, SummaryLinePerNode) {
    main::Export_Node_Output out{"Export: VDB", 64, 64, 72123456, "/tmp/out/ExportVdb_0/"};
    EXPECT_EQ(main::commandline_summary_line(out, 151.2),
              "Export: VDB  64 frames, 64 files, 72.1 MB (72123456 bytes) in 2m31s into /tmp/out/ExportVdb_0/");
    out.folder.clear();
    out.files = 0;
    out.bytes = 0;
    EXPECT_EQ(main::commandline_summary_line(out, 0.24), "Export: VDB  64 frames, 0 files, 0 B (0 bytes) in 0.2s");
    // A node cut short says how many of how many; one that wrote them all, just how many.
    out.asked = 100;
    EXPECT_EQ(main::commandline_summary_line(out, 0.24),
              "Export: VDB  64 of 100 frames, 0 files, 0 B (0 bytes) in 0.2s");
    out.asked = 64;
    EXPECT_EQ(main::commandline_summary_line(out, 0.24), "Export: VDB  64 frames, 0 files, 0 B (0 bytes) in 0.2s");
}

}  // namespace
