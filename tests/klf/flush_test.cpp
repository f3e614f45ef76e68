// What of the log reaches the drive, and when: the logger's folder on a mount that counts the
// flushes of its files (each one an fsync of the drive), can hold one, and notes every file
// closed with writes it never flushed (a flush through any open stream of a file covers the
// writes of all of them, as an fsync does).
#include "klf_test.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace {

using klf_test::Logger_Test;
using klf_test::utc;

const char *const TODAY = "2024-03-05.log";

struct Drive {
    std::mutex mutex;
    std::condition_variable changed;
    int flushes = 0;
    bool hold = false;     // the next flush waits until it is false again
    bool holding = false;  // a flush waits now
    std::map<kio::File *, std::string> paths;  // of the files open
    std::map<std::string, bool> unflushed;     // files written since their last flush
    int unflushed_closes = 0;
};

Drive *drive = nullptr;
const kio::Mount_Operations *folder_type = nullptr;

// The folder mount's own procedures, counted.
kio::Mount_Operations counting_type() {
    kio::Mount_Operations type = *folder_type;
    type.name = "counting";
    type.open = [](kio::Mount *mount, std::string_view path, kio::File_Flag flags, kio::File **file) {
        if (!folder_type->open(mount, path, flags, file)) return false;
        std::lock_guard guard(drive->mutex);
        drive->paths[*file] = std::string(path);
        return true;
    };
    type.write_at = [](kio::Mount *mount, kio::File *file, const void *data, core::u64 size,
                       core::u64 offset) -> core::u64 {
        {
            std::lock_guard guard(drive->mutex);
            drive->unflushed[drive->paths[file]] = true;
        }
        return folder_type->write_at(mount, file, data, size, offset);
    };
    type.flush = [](kio::Mount *mount, kio::File *file) {
        {
            std::unique_lock guard(drive->mutex);
            drive->holding = drive->hold;
            drive->changed.notify_all();
            drive->changed.wait(guard, [] { return !drive->hold; });
            drive->holding = false;
            ++drive->flushes;
            drive->unflushed[drive->paths[file]] = false;
        }
        return folder_type->flush(mount, file);
    };
    type.close = [](kio::Mount *mount, kio::File *file, bool *failed) {
        {
            std::lock_guard guard(drive->mutex);
            if (drive->unflushed[drive->paths[file]]) ++drive->unflushed_closes;
            drive->paths.erase(file);
        }
        return folder_type->close(mount, file, failed);
    };
    return type;
}

class Flush_Test : public Logger_Test {
protected:
    Drive counted;
    kio::Mount_Operations type{};

    void SetUp() override {
        Logger_Test::SetUp();
        if (HasFatalFailure()) return;
        // "home" again, on the same folder, but opening its files itself (not recursive), so that
        // the log file's writes and flushes go through the counting procedures.
        drive = &counted;
        folder_type = kio::mount_operations(fs.home_mount);
        type = counting_type();
        const std::string folder = logs.parent_path().generic_string();
        kio::unmount(&fs, fs.home_mount);
        kio::Mount_Request request;
        request.flags = kio::File_Flag::READ | kio::File_Flag::WRITE;
        request.source = kio::Mount_Source::PATH;
        request.path = folder;
        ASSERT_TRUE(kio::mount(&fs, "home", kio::Mount_Flag::READ | kio::Mount_Flag::WRITE, &type, request,
                               &fs.home_mount));
    }
    void TearDown() override {
        Logger_Test::TearDown();
        drive = nullptr;
    }

    // Waits (up to a minute) until a flush is held; false when none came.
    bool wait_until_held() {
        std::unique_lock guard(counted.mutex);
        return counted.changed.wait_for(guard, std::chrono::minutes(1), [&] { return counted.holding; });
    }
    void release() {
        std::lock_guard guard(counted.mutex);
        counted.hold = false;
        counted.changed.notify_all();
    }
};

// While the drive holds one flush, many lines are logged: they are written to the file meanwhile,
// in order, and once the drive lets go they reach it with one more flush, not one each.
TEST_F(Flush_Test, LinesLoggedDuringAFlushAreWrittenAndReachTheDriveWithOneMore) {
    counted.hold = true;
    ASSERT_TRUE(start());
    const bool held = wait_until_held();
    constexpr int COUNT = 500;
    for (int i = 0; i < COUNT; ++i) core::log_info("queued %d", i);
    const bool written_while_held = wait_for(TODAY, core::format("] queued %d", COUNT - 1));
    release();
    ASSERT_TRUE(held) << "the writer never flushed";
    EXPECT_TRUE(written_while_held) << "a held flush held back the writes of the lines logged meanwhile";
    klf::fini();

    // The held flush, then one for every batch the writer handed over while it was held; the
    // hand-over of the batch with the last line follows its write, and so may come just after the
    // drive let go and the syncer looked again: one more flush then.
    EXPECT_GE(counted.flushes, 2) << "the lines logged meanwhile never reached the drive";
    EXPECT_LE(counted.flushes, 3) << "a flush for each batch, not one for them all";
    EXPECT_EQ(counted.unflushed_closes, 0);
    std::vector<std::string> got = lines(TODAY);
    std::vector<std::string> queued;
    for (const std::string &l : got)
        if (l.find("] queued ") != std::string::npos) queued.push_back(l);
    ASSERT_EQ(queued.size(), size_t(COUNT));
    for (int i = 0; i < COUNT; ++i) EXPECT_TRUE(queued[size_t(i)].ends_with(core::format("] queued %d", i)));
}

// A line written into the old file just before a new date closes it has reached the drive first,
// as has everything when the logger stops.
TEST_F(Flush_Test, NoFileIsClosedWithLinesNotFlushed) {
    clock_ns = utc(2024, 3, 5, 23, 59, 59);
    ASSERT_TRUE(start());
    core::log_info("day one");
    ASSERT_TRUE(wait_for(TODAY, "] day one"));
    clock_ns = utc(2024, 3, 6, 0, 0, 1);
    core::log_info("meets the new date");
    ASSERT_TRUE(wait_for("2024-03-06.log", "] Rotating logs"));
    core::log_info("day two");
    klf::fini();

    EXPECT_EQ(counted.unflushed_closes, 0);
    const std::vector<std::string> one = lines(TODAY);
    EXPECT_TRUE(std::any_of(one.begin(), one.end(), [](const std::string &l) { return l.ends_with("] meets the new date"); }));
    const std::vector<std::string> two = lines("2024-03-06.log");
    EXPECT_TRUE(std::any_of(two.begin(), two.end(), [](const std::string &l) { return l.ends_with("] day two"); }));
}

// An end bounded in time (a stop's) waits for a drive that answers within the bound, and every
// line queued reaches the file; it does not wait for one that holds a flush past the bound: it
// returns at the bound with the drive's flush still held, and the line logged while the flush
// was held is in the file by then (only its flush waits for the drive); a later end stops the
// writer once the drive answers.
TEST_F(Flush_Test, ABoundedEndWaitsForTheLogsDriveOnlyUntilItsBound) {
    constexpr core::i64 SECOND_NS = 1000000000;
    struct Moment {
        const char *what;
        core::i64 bound_ns;  // from the end's start
        bool drive_answers_first;
    };
    const Moment moments[] = {
        {"the drive answers within the bound", 60 * SECOND_NS, true},
        {"the drive answers past the bound", SECOND_NS / 5, false},
    };
    for (const Moment &m : moments) {
        counted.hold = true;
        ASSERT_TRUE(start()) << m.what;
        ASSERT_TRUE(wait_until_held()) << m.what << ": the writer never flushed";
        core::log_info("the last line");
        // The drive answers a moment after the end began, or only once the end returned (at the
        // latest after 30 s, which an end that waits for it takes).
        std::mutex ended_lock;
        std::condition_variable ended_changed;
        bool ended = false;
        std::thread drive_answers([&] {
            std::unique_lock guard(ended_lock);
            if (m.drive_answers_first)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            else
                ended_changed.wait_for(guard, std::chrono::seconds(30), [&] { return ended; });
            release();
        });
        const bool stopped = klf::fini(core::now_ns() + m.bound_ns);
        bool held_at_the_end = false;
        {
            std::lock_guard guard(counted.mutex);
            held_at_the_end = counted.holding;
        }
        const std::vector<std::string> at_the_end = lines(TODAY);
        EXPECT_TRUE(std::any_of(at_the_end.begin(), at_the_end.end(),
                                [](const std::string &l) { return l.ends_with("] the last line"); }))
            << m.what << ": the line was not written by the end";
        {
            std::lock_guard guard(ended_lock);
            ended = true;
        }
        ended_changed.notify_all();
        drive_answers.join();
        EXPECT_EQ(stopped, m.drive_answers_first) << m.what;
        EXPECT_EQ(held_at_the_end, !m.drive_answers_first) << m.what << ": the end waited for the drive";
        // A writer left to its drive is stopped by the next end, once the drive has answered.
        if (!stopped) {
            EXPECT_TRUE(klf::fini()) << m.what;
        }
        const std::vector<std::string> got = lines(TODAY);
        EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const std::string &l) { return l.ends_with("] the last line"); }))
            << m.what;
        EXPECT_EQ(counted.unflushed_closes, 0) << m.what;
        std::filesystem::remove(logs / TODAY);
    }
}

}  // namespace
