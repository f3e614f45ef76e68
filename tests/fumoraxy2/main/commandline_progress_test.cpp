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
    // No frame timed yet: no estimate, rather than "0s" for a long export.
    EXPECT_EQ(progress_line(0, 64, 0.5, false, 0, 0), "frame 0/64  0%  elapsed 0.5s");
    EXPECT_EQ(progress_line(1, 1800, 0, false, 0, 0), "frame 1/1800  0%  elapsed 0.0s");
    // The variation counts from 1.
    EXPECT_EQ(progress_line(3, 6, 3, true, 1, 5),
              "variation 2/5  frame 3/6  50%  elapsed 3.0s  remaining 3.0s");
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
