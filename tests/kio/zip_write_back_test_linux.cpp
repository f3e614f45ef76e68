// An archive's pages that cannot be written back to its file (the drive is full, or the file may
// grow no more): the edit fails, the entry is not published, and the archive holds what it held.
#include <csignal>
#include <optional>

#include <sys/resource.h>

#include "zip_test.h"

namespace kio_test {

namespace {

using kio::File_Flag;
constexpr File_Flag RW = File_Flag::READ | File_Flag::WRITE;

// While it lives, no file of the process may grow past `bytes` (a write beyond fails with
// EFBIG, as a full drive's fails with ENOSPC).
class Scoped_File_Size_Limit {
public:
    explicit Scoped_File_Size_Limit(rlim_t bytes) {
        old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~Scoped_File_Size_Limit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_signal_);
    }
    Scoped_File_Size_Limit(const Scoped_File_Size_Limit &) = delete;
    Scoped_File_Size_Limit &operator=(const Scoped_File_Size_Limit &) = delete;

private:
    rlimit old_{};
    void (*old_signal_)(int) = SIG_DFL;
};

class Zip_Write_Back_Test : public Zip_Test {
protected:
    void expect_unzip_passes(const std::string &zip, const std::string &what) {
        Tool_Run test = run_tool({"unzip", "-t", zip});
        EXPECT_EQ(test.exit_code, 0) << what << "\n" << test.output;
        EXPECT_NE(test.output.find("No errors detected"), std::string::npos) << what << "\n" << test.output;
    }
    std::string unzip_content(const std::string &zip, const std::string &name) {
        Tool_Run r = run_tool({"unzip", "-p", zip, name});
        EXPECT_EQ(r.exit_code, 0) << name << "\n" << r.output;
        return r.output;
    }
    bool logged(std::string_view text) {
        for (const std::string &line : log_texts())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

enum class Where { Append_Cached_Disk, Append_Native, Commit_Native };

struct Write_Back_Case {
    const char *what;
    Where where;
    core::u64 room;  // what the file may grow by past its size when the writes are refused
    int error;       // the reason the failed close gives (the test disk gives none)
};

// Where the write-back of the pages fails: the append's (the pages of a cached archive stream on a
// disk that fills up; the working copy of a native archive), the end's commit (the merge written
// beside a native archive). The archive then reads as before, on the mount and to unzip; an
// entry written after the failure, with room again, is kept.
TEST_F(Zip_Write_Back_Test, AWriteBackThatFailsFailsTheEditAndKeepsTheArchive) {
    const std::string original =
        build_zip({{.name = "a.txt", .data = "alpha"}, {.name = "b.txt", .data = "beta"}}, "note").bytes;
    const std::string big(100, 'B');
    const Write_Back_Case cases[] = {
        {"append, cached stream, room for part of the local header", Where::Append_Cached_Disk, 10, 0},
        {"append, cached stream, room for the entry but not the directory", Where::Append_Cached_Disk, 150, 0},
        {"append, native archive's working copy", Where::Append_Native, 40, EFBIG},
        {"commit, native archive", Where::Commit_Native, 0, 0},
    };
    for (const Write_Back_Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> guard(log_lock);
            logs.clear();
        }
        const std::string zip = path("x.zip");
        kio::Mount *mount = nullptr;
        kio::Mount *disk_mount = nullptr;
        Test_Disk disk;
        if (c.where == Where::Append_Cached_Disk) {
            disk.files["x.zip"] = original;
            disk_mount = mount_disk("disk", &disk);
            kio::Stream *stream = nullptr;
            ASSERT_TRUE(kio::stream_open_file(
                &ctx, "disk://x.zip", kio::Stream_Flag::READ | kio::Stream_Flag::WRITE | kio::Stream_Flag::CACHED,
                kio::Cache_Policy{}, &stream));
            ASSERT_TRUE(kio::mount(&ctx, "z", kio::Mount_Flag::READ | kio::Mount_Flag::WRITE,
                                   &kio::mount_zip_operations,
                                   {.flags = RW, .source = kio::Mount_Source::POINTER, .pointer = stream}, &mount));
        } else {
            ASSERT_TRUE(write_file(zip, original));
            mount = mount_file(zip, "z", RW);
            ASSERT_NE(mount, nullptr);
        }

        if (c.where == Where::Commit_Native) {
            ASSERT_TRUE(write_file("z://big.txt", big));
        } else {
            // The entry's bytes are in its own file when it closes; the append's are refused.
            kio::Stream *entry = nullptr;
            ASSERT_TRUE(kio::stream_open_file(&ctx, "z://big.txt", kio::Stream_Flag::WRITE | kio::Stream_Flag::CREATE,
                                              {}, &entry));
            ASSERT_TRUE(kio::stream_write(entry, big.data(), big.size()));
            {
                std::optional<Scoped_File_Size_Limit> limit;
                if (c.where == Where::Append_Cached_Disk) disk.capacity = original.size() + c.room;
                else limit.emplace(c.room);
                int error = -1;
                EXPECT_FALSE(kio::stream_close(entry, &error));
                EXPECT_EQ(error, c.error);
                // The writes of a whole file say the close's failure too. Their bytes, as many
                // as the room, fit the entry's own file (the limit of the native row binds every
                // file) but not the archive with its new records.
                const std::string small(c.room, 's');
                error = -1;
                EXPECT_FALSE(kio::write_entire_file(&ctx, "z://big.txt", small, &error));
                EXPECT_EQ(error, c.error);
                error = -1;
                EXPECT_FALSE(kio::write_entire_file_replacing(
                    &ctx, "z://big.txt",
                    std::span<const core::u8>(reinterpret_cast<const core::u8 *>(small.data()), small.size()), &error));
                EXPECT_EQ(error, c.error);
            }
            disk.capacity = ~core::u64(0);
            EXPECT_TRUE(logged("Could not write the entry 'big.txt' into the archive"));
            EXPECT_EQ(read_file("z://big.txt"), std::nullopt) << "an entry whose bytes are not on the file";
            EXPECT_EQ(names("z://"), (std::vector<std::string>{"a.txt", "b.txt"}));
            EXPECT_EQ(read_file("z://a.txt"), "alpha");
            EXPECT_EQ(read_file("z://b.txt"), "beta");
            EXPECT_FALSE(archive(mount)->damaged);
            // With room again the mount goes on.
            ASSERT_TRUE(write_file("z://c.txt", "gamma"));
            EXPECT_EQ(read_file("z://c.txt"), "gamma");
        }

        if (c.where == Where::Commit_Native) {
            const Scoped_File_Size_Limit limit(original.size());
            unmount(mount);
        } else {
            unmount(mount);
        }

        if (disk_mount) {
            unmount(disk_mount);
            ASSERT_TRUE(write_file(zip, disk.files["x.zip"]));
        }
        const std::string result = fumo_test::read_native_file(zip);
        expect_unzip_passes(zip, c.what);
        EXPECT_EQ(unzip_content(zip, "a.txt"), "alpha");
        EXPECT_EQ(unzip_content(zip, "b.txt"), "beta");
        if (c.where == Where::Commit_Native) {
            EXPECT_EQ(result, original) << "a commit that fails leaves the archive whole";
            EXPECT_TRUE(logged("Could not write the changes of this run into"));
        } else {
            EXPECT_EQ(unzip_content(zip, "c.txt"), "gamma");
            EXPECT_EQ(run_tool({"unzip", "-p", zip, "big.txt"}).output.find(big), std::string::npos);
        }
        EXPECT_EQ(working_copies(zip), std::vector<std::string>{});
        std::filesystem::remove(zip);
    }
}

}  // namespace

}  // namespace kio_test
