// One writable archive shared by several mounts and programs at once: what each mount's end
// writes (its own changes over the archive as it is then), one record of each name, a damaged
// archive set aside, an archive kept from a run that cannot read it or its lock, and four
// programs ending at once.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>

#include "zip_test.h"

namespace kio_test {

namespace {

using kio::File_Flag;
using kio::Zip_Error;

constexpr File_Flag RW = File_Flag::READ | File_Flag::WRITE;
constexpr File_Flag RWC = RW | File_Flag::CREATE;

// The names of the central records, in order (duplicates kept).
std::vector<std::string> record_names(const std::string &bytes) {
    std::vector<std::string> out;
    const core::u64 end = bytes.rfind("PK\x05\x06");
    if (end == std::string::npos) return out;
    for (core::u64 at = get32(bytes, end + 16); at < end;) {
        const core::u16 n = get16(bytes, at + 28);
        out.push_back(bytes.substr(at + 46, n));
        at += 46 + n + get16(bytes, at + 30) + get16(bytes, at + 32);
    }
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::string random_bytes(core::u64 size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (char &c : out) c = char(rng());
    return out;
}

class Zip_Share_Test : public Zip_Test {
protected:
    std::string native(const std::string &zip) { return fumo_test::read_native_file(zip); }
    void expect_unzip_passes(const std::string &zip) {
        Tool_Run test = run_tool({"unzip", "-t", zip});
        EXPECT_EQ(test.exit_code, 0) << test.output;
    }
    void expect_python_reads_whole(const std::string &zip) {
        Tool_Run test = run_tool({"python3", "-c",
                                  "import sys, zipfile\n"
                                  "bad = zipfile.ZipFile(sys.argv[1]).testzip()\n"
                                  "sys.exit(bad is not None)",
                                  zip});
        EXPECT_EQ(test.exit_code, 0) << test.output;
    }
    bool logged(std::string_view text) {
        const std::vector<std::string> texts = log_texts();
        return std::any_of(texts.begin(), texts.end(), [&](const std::string &t) { return t.find(text) != t.npos; });
    }
    // Starts this test program as a run of its own that runs only the run `name` (see
    // Zip_Share_Run), with its output and error on one pipe.
    kio::Process *start_run(const std::string &name, kio::Environment_Map environment) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::vector<std::string> command{self, "--gtest_filter=Zip_Share_Run." + name};
        environment["ZIP_SHARE_RUN"] = name;
        kio::Process *child = nullptr;
        EXPECT_TRUE(kio::process_spawn(&ctx, command, environment,
                                       kio::Process_Flag::CAPTURE_STDIO | kio::Process_Flag::COMBINE_OUTPUT |
                                           kio::Process_Flag::INHERIT_ENVIRONMENT,
                                       {}, &child));
        return child;
    }
    // Reads the run's output until it holds `text` or ends; what was read.
    static std::string read_until(kio::Process *child, std::string_view text) {
        std::string output;
        char byte = 0;
        while (output.find(text) == std::string::npos &&
               kio::stream_read_at(kio::process_stdout(child), &byte, 1, output.size()) == 1)
            output += byte;
        return output;
    }
};

// Two mounts of one archive, both begun before either ends: each end keeps what the other wrote
// and removed, and its own changes go over the other's.
TEST_F(Zip_Share_Test, EachEndKeepsTheOtherMountsChanges) {
    const std::string zip = path("shared.zip");
    ASSERT_TRUE(write_file(zip, build_zip({{.name = "keep.txt", .data = "keep"},
                                           {.name = "old.txt", .data = "old"},
                                           {.name = "theirs.txt", .data = "theirs"},
                                           {.name = "both.txt", .data = "seed"},
                                           {.name = "x", .data = "a file"}})
                                    .bytes));
    kio::Mount *first = mount_file(zip, "one", RW);
    kio::Mount *second = mount_file(zip, "two", RW);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(write_file("one://a.txt", "from one"));
    ASSERT_TRUE(write_file("one://both.txt", "one"));
    ASSERT_TRUE(kio::remove(&ctx, "one://old.txt"));
    ASSERT_TRUE(write_file("two://b.txt", "from two"));
    ASSERT_TRUE(write_file("two://both.txt", "two"));
    ASSERT_TRUE(kio::remove(&ctx, "two://theirs.txt"));
    // A folder where the archive has a file: the file cannot stay beside it.
    ASSERT_TRUE(kio::remove(&ctx, "two://x"));
    ASSERT_TRUE(kio::mkdir_all(&ctx, "two://x"));
    ASSERT_TRUE(write_file("two://x/inside.txt", "in x"));
    EXPECT_NE(archive(first)->pending_path, archive(second)->pending_path) << "each has a working copy of its own";

    unmount(second);
    EXPECT_EQ(sorted(record_names(native(zip))),
              (std::vector<std::string>{"b.txt", "both.txt", "keep.txt", "old.txt", "x/", "x/inside.txt"}));
    unmount(first);
    const std::string bytes = native(zip);
    expect_unzip_passes(zip);
    EXPECT_EQ(sorted(record_names(bytes)),
              (std::vector<std::string>{"a.txt", "b.txt", "both.txt", "keep.txt", "x/", "x/inside.txt"}));
    kio::Mount *check = mount_file(zip, "z", File_Flag::READ);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(read_file("z://both.txt"), "one") << "the later end's own change";
    EXPECT_EQ(read_file("z://keep.txt"), "keep");
    EXPECT_EQ(read_file("z://b.txt"), "from two");
    EXPECT_EQ(read_file("z://x/inside.txt"), "in x");
    unmount(check);
    EXPECT_EQ(working_copies(zip), std::vector<std::string>{});
}

// A mount that has changed nothing reads the archive it opened, and keeps no other mount's end
// from replacing it, in this program too; its own end then writes nothing.
TEST_F(Zip_Share_Test, AMountThatChangedNothingKeepsNoEndOut) {
    const std::string zip = path("read.zip");
    ASSERT_TRUE(write_file(zip, build_zip({{.name = "a.txt", .data = "a"}}).bytes));
    kio::Mount *reader = mount_file(zip, "reader", RW);
    kio::Mount *writer = mount_file(zip, "writer", RW);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(write_file("writer://b.txt", "b"));
    ASSERT_TRUE(write_file("writer://a.txt", "a again"));
    unmount(writer);
    EXPECT_EQ(sorted(record_names(native(zip))), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(read_file("reader://a.txt"), "a") << "the archive as the reader opened it";
    EXPECT_EQ(read_file("reader://b.txt"), std::nullopt);
    const std::string written = native(zip);
    unmount(reader);
    EXPECT_EQ(native(zip), written);
    EXPECT_EQ(working_copies(zip), std::vector<std::string>{});
}

// An archive that earlier versions grew with a record per write keeps one of each name after the
// next end, and so after any number of mounts; a mount that changes nothing leaves it as it is.
TEST_F(Zip_Share_Test, OneRecordOfEachNameAfterAnyNumberOfMounts) {
    const std::string zip = path("cache.zip");
    ASSERT_TRUE(write_file(zip, build_zip({{.name = ".metadata", .data = "first"},
                                           {.name = "body", .data = "body"},
                                           {.name = ".metadata", .data = "second"},
                                           {.name = ".metadata", .data = "third"}})
                                    .bytes));
    kio::Mount *mount = mount_file(zip, "z", RW);
    ASSERT_NE(mount, nullptr);
    unmount(mount);
    EXPECT_EQ(record_names(native(zip)).size(), 4u) << "nothing changed, nothing written";
    for (int run = 0; run < 3; ++run) {
        mount = mount_file(zip, "z", RW);
        ASSERT_NE(mount, nullptr);
        EXPECT_EQ(read_file("z://.metadata"), run == 0 ? "third" : "run " + std::to_string(run - 1));
        ASSERT_TRUE(write_file("z://.metadata", "run " + std::to_string(run)));
        unmount(mount);
        EXPECT_EQ(sorted(record_names(native(zip))), (std::vector<std::string>{".metadata", "body"})) << run;
        expect_unzip_passes(zip);
    }
}

// A mount's working copy holds only its own entries (the archive is read in place for the
// others), and its end writes the archive once, with one record of each name and none of the
// bytes of the entries it replaced or removed.
TEST_F(Zip_Share_Test, TheWorkingCopyHoldsOnlyTheMountsOwnEntries) {
    for (const core::u64 replaced_size : {1000, 100000}) {
        const std::string zip = path("unchanged.zip");
        ASSERT_TRUE(write_file(zip, build_zip({{.name = "big.bin", .data = random_bytes(300000, 1)},
                                               {.name = "replaced.bin", .data = random_bytes(replaced_size, 2)},
                                               {.name = "removed.txt", .data = "removed"}})
                                        .bytes));
        kio::Mount *mount = mount_file(zip, "z", RW);
        ASSERT_NE(mount, nullptr);
        ASSERT_TRUE(write_file("z://replaced.bin", random_bytes(replaced_size, 3)));
        ASSERT_TRUE(write_file("z://added.txt", "added"));
        ASSERT_TRUE(kio::remove(&ctx, "z://removed.txt"));
        EXPECT_TRUE(read_file("z://big.bin") == random_bytes(300000, 1)) << replaced_size;
        EXPECT_EQ(read_file("z://removed.txt"), std::nullopt);
        kio::File_Identity working{};
        ASSERT_TRUE(kio::sys_file_identity(archive(mount)->pending_path, &working));
        EXPECT_LT(working.size, replaced_size + 1000) << "the working copy holds more than this mount wrote";
        unmount(mount);
        const std::string bytes = native(zip);
        EXPECT_EQ(sorted(record_names(bytes)), (std::vector<std::string>{"added.txt", "big.bin", "replaced.bin"}))
            << replaced_size;
        // The local headers and central records of the three entries with their names, the end
        // record, the data.
        const core::u64 compact = 3 * (30 + 46) + 2 * (7 + 12 + 9) + 22 + 300000 + replaced_size + 5;
        EXPECT_EQ(bytes.size(), compact) << replaced_size;
        expect_unzip_passes(zip);
        expect_python_reads_whole(zip);
        kio::Mount *check = mount_file(zip, "z", File_Flag::READ);
        ASSERT_NE(check, nullptr);
        EXPECT_TRUE(read_file("z://replaced.bin") == random_bytes(replaced_size, 3)) << replaced_size;
        EXPECT_TRUE(read_file("z://big.bin") == random_bytes(300000, 1)) << replaced_size;
        unmount(check);
        EXPECT_EQ(working_copies(zip), std::vector<std::string>{}) << replaced_size;
        std::filesystem::remove(zip);
    }
}

// An archive that no longer reads as one when a mount ends (another tool broke it) is set aside
// whole with a warning, and the archive written from the working copy.
TEST_F(Zip_Share_Test, ADamagedArchiveIsSetAsideAtTheEnd) {
    const std::string zip = path("broken.zip");
    ASSERT_TRUE(write_file(zip, build_zip({{.name = "a.txt", .data = "a"}}).bytes));
    kio::Mount *mount = mount_file(zip, "z", RW);
    ASSERT_NE(mount, nullptr);
    ASSERT_TRUE(write_file("z://b.txt", "b"));
    const std::string garbage = "PK\x03\x04 not an archive any more";
    ASSERT_TRUE(fumo_test::write_native_file(zip, garbage));
    unmount(mount);
    const std::vector<std::string> aside = set_aside(zip);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(native(path(aside[0])), garbage);
    EXPECT_TRUE(logged("is not a readable archive"));
    EXPECT_TRUE(logged(aside[0]));
    expect_unzip_passes(zip);
    EXPECT_EQ(sorted(record_names(native(zip))), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A run that cannot read the archive, or whose end finds its lock held too long, works without
// writing and says so; the archive stays as it is.
TEST_F(Zip_Share_Test, ARunKeptOutWritesNothing) {
    // Something that is not to be read stands at the archive's name.
    const std::string folder = path("folder.zip");
    std::filesystem::create_directory(folder);
    kio::Zip_Status status;
    EXPECT_EQ(mount_file(folder, "z", RW, &status), nullptr);
    kio::Mount *mount = mount_file(folder, "z", RWC);
    ASSERT_NE(mount, nullptr);
    EXPECT_TRUE(logged("writes nothing to it"));
    ASSERT_TRUE(write_file("z://new.txt", "new"));
    EXPECT_EQ(read_file("z://new.txt"), "new") << "the mount works";
    unmount(mount);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_TRUE(logged("could not be read when this run began"));
    EXPECT_EQ(working_copies(folder), std::vector<std::string>{});

    // Another program holds the lock for longer than the end waits, or until the program is asked
    // to end; a mount that changed nothing ends at once all the same, and takes no lock.
    const std::string zip = path("held.zip");
    const std::string original = build_zip({{.name = "a.txt", .data = "a"}}).bytes;
    ASSERT_TRUE(write_file(zip, original));
    int holder = -1, error = 0;
    ASSERT_EQ(kio::sys_lock_file(zip + ".lock", 0, nullptr, &holder, &error), kio::File_Lock_Result::Locked);
    // The stop check says yes at its `stop_at`th question.
    static std::atomic<int> asked{0};
    static int stop_at = 0;
    struct Case {
        const char *what;
        bool changes;
        core::i64 wait_ns;
        int stop_at;  // 0: no stop check
        const char *said;
    } cases[] = {
        {"the wait runs out", true, 20'000'000, 0, "for 0 seconds; this run's changes to"},
        {"asked to stop at once", true, kio::ZIP_COMMIT_LOCK_WAIT_NS, 1,
         "The program is ending while another program holds"},
        {"asked to stop while it waits", true, kio::ZIP_COMMIT_LOCK_WAIT_NS, 3,
         "The program is ending while another program holds"},
        {"nothing changed", false, kio::ZIP_COMMIT_LOCK_WAIT_NS, 0, nullptr},
    };
    for (const Case &c : cases) {
        asked = 0;
        stop_at = c.stop_at;
        mount = mount_file(zip, "z", RW);
        ASSERT_NE(mount, nullptr);
        if (c.changes) {
            ASSERT_TRUE(write_file("z://b.txt", "b"));
        }
        EXPECT_EQ(read_file("z://a.txt"), "a");
        archive(mount)->lock_wait_ns = c.wait_ns;
        // Asked from here on: the questions of the end are counted, not those of the writes
        // before it (a replacing write asks while it looks for killed writers' files).
        kio::set_stop_check(&ctx, c.stop_at ? +[] { return ++asked >= stop_at; } : nullptr);
        const std::size_t logged_before = log_texts().size();
        const auto start = std::chrono::steady_clock::now();
        unmount(mount);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.what;
        EXPECT_EQ(asked.load(), c.stop_at) << c.what << ": asked until it said yes";
        EXPECT_EQ(native(zip), original) << c.what;
        EXPECT_EQ(working_copies(zip), std::vector<std::string>{}) << c.what;
        const std::vector<std::string> texts = log_texts();
        const std::vector<std::string> said(texts.begin() + std::ptrdiff_t(logged_before), texts.end());
        if (c.said) {
            EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                                    [&](const std::string &t) { return t.find(c.said) != t.npos; }))
                << c.what << ": " << testing::PrintToString(said);
        } else {
            EXPECT_EQ(said, std::vector<std::string>{}) << c.what;
        }
    }
    kio::set_stop_check(&ctx, nullptr);
    // Once it lets go the end goes through.
    kio::sys_release_owner(&holder);
    mount = mount_file(zip, "z", RW);
    ASSERT_NE(mount, nullptr);
    ASSERT_TRUE(write_file("z://b.txt", "b"));
    unmount(mount);
    EXPECT_EQ(sorted(record_names(native(zip))), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// An archive on a mount other than the native one (here memory) is shared by the mounts of this
// program in the same way.
TEST_F(Zip_Share_Test, AnArchiveOnAnotherMountIsSharedToo) {
    const std::string zip = "mem://shared.zip";
    ASSERT_TRUE(write_file(zip, build_zip({{.name = "keep.txt", .data = "keep"}}).bytes));
    kio::Mount *first = mount_file(zip, "one", RW);
    kio::Mount *second = mount_file(zip, "two", RW);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(write_file("one://a.txt", "a"));
    ASSERT_TRUE(write_file("two://b.txt", "b"));
    unmount(second);
    unmount(first);
    const std::optional<std::string> bytes = read_file(zip);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(sorted(record_names(*bytes)), (std::vector<std::string>{"a.txt", "b.txt", "keep.txt"}));
    EXPECT_EQ(names("mem://"), std::vector<std::string>{"shared.zip"}) << "no working copy is left";
}

// The runs of the program as processes of their own that the tests below start. Each is a test of
// this program only in such a run: ZIP_SHARE_RUN names the one that is registered, so that an
// ordinary run neither lists nor skips them.
class Zip_Share_Run : public Zip_Share_Test {
public:
    using Body = void (Zip_Share_Run::*)();
    explicit Zip_Share_Run(Body body) : body_(body) {}
    void one_run_of_many_at_once();
    void a_run_killed_while_removing();

private:
    void TestBody() override { (this->*body_)(); }
    Body body_;
};

[[maybe_unused]] const bool runs_registered = [] {
    const std::pair<const char *, Zip_Share_Run::Body> runs[] = {
        {"OneRunOfManyAtOnce", &Zip_Share_Run::one_run_of_many_at_once},
        {"ARunKilledWhileRemoving", &Zip_Share_Run::a_run_killed_while_removing},
    };
    const char *wanted = std::getenv("ZIP_SHARE_RUN");
    if (!wanted) return false;
    for (const auto &[name, body] : runs)
        if (std::string_view(wanted) == name)
            testing::RegisterTest("Zip_Share_Run", name, nullptr, nullptr, __FILE__, __LINE__,
                                  [body = body]() -> Zip_Share_Run * { return new Zip_Share_Run(body); });
    return true;
}();

// One run of the program as its own process, started by the next test: mounts the archive, adds
// an entry of its own and writes the index, says so on its output, and ends its mount once it
// reads a line from its input.
void Zip_Share_Run::one_run_of_many_at_once() {
    const char *zip = std::getenv("ZIP_SHARE_ARCHIVE");
    const char *name = std::getenv("ZIP_SHARE_NAME");
    ASSERT_TRUE(zip && name) << "started by ManyRunsEndingAtOnceKeepEveryRunsEntries";
    kio::Mount *mount = mount_file(zip, "z", RW);
    if (!mount) mount = mount_file(zip, "z", RWC);
    ASSERT_NE(mount, nullptr);
    ASSERT_TRUE(write_file(std::string("z://") + name + ".bin", random_bytes(200000, unsigned(name[0]))));
    ASSERT_TRUE(write_file("z://.metadata", name));
    std::cout << "mounted" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    unmount(mount);
}

// Four programs mount one archive of a few megabytes, each adds an entry, and all four end at the
// same moment: the archive is whole, with every entry it had, every run's entry, and one index.
TEST_F(Zip_Share_Test, ManyRunsEndingAtOnceKeepEveryRunsEntries) {
    const std::string zip = path("net-cache.zip");
    std::vector<Test_Entry> seed;
    std::vector<std::string> expected{".metadata"};
    for (int i = 0; i < 24; ++i) {
        seed.push_back({.name = "entry" + std::to_string(i), .data = random_bytes(150000, unsigned(i))});
        expected.push_back(seed.back().name);
    }
    seed.push_back({.name = ".metadata", .data = "seeded"});
    ASSERT_TRUE(write_file(zip, build_zip(seed).bytes));

    const std::vector<std::string> runs{"w", "x", "y", "z"};
    std::vector<kio::Process *> children;
    for (const std::string &name : runs) {
        kio::Process *child = start_run("OneRunOfManyAtOnce", {{"ZIP_SHARE_ARCHIVE", zip}, {"ZIP_SHARE_NAME", name}});
        ASSERT_NE(child, nullptr);
        children.push_back(child);
        expected.push_back(name + ".bin");
    }
    // Every run has copied the archive and made its changes before any of them ends.
    for (kio::Process *child : children) {
        const std::string output = read_until(child, "mounted\n");
        ASSERT_NE(output.find("mounted\n"), std::string::npos) << output;
    }
    for (kio::Process *child : children) {
        ASSERT_EQ(kio::stream_write_at(kio::process_stdin(child), "\n", 1, 0), 1u);
    }
    for (kio::Process *child : children) EXPECT_EQ(kio::process_join(child), 0);

    expect_unzip_passes(zip);
    const std::string bytes = native(zip);
    EXPECT_EQ(sorted(record_names(bytes)), sorted(expected));
    kio::Mount *check = mount_file(zip, "z", File_Flag::READ);
    ASSERT_NE(check, nullptr);
    for (const std::string &name : runs)
        EXPECT_TRUE(read_file("z://" + name + ".bin") == random_bytes(200000, unsigned(name[0]))) << name;
    const std::optional<std::string> index = read_file("z://.metadata");
    EXPECT_TRUE(index && std::find(runs.begin(), runs.end(), *index) != runs.end()) << index.value_or("none");
    unmount(check);
    EXPECT_EQ(working_copies(zip), std::vector<std::string>{});
}

// A run started by the next test: mounts the archive, adds an entry and removes another. The
// library it runs under holds it in the removal's rename, where the test kills it.
void Zip_Share_Run::a_run_killed_while_removing() {
    const char *zip = std::getenv("ZIP_SHARE_ARCHIVE");
    ASSERT_NE(zip, nullptr) << "started by ARunKilledWhileRemovingLeavesNothingBehind";
    kio::Mount *mount = mount_file(zip, "z", RW);
    ASSERT_NE(mount, nullptr);
    ASSERT_TRUE(write_file("z://added.bin", random_bytes(100000, 7)));
    ASSERT_TRUE(kio::remove(&ctx, "z://entry0"));
    unmount(mount);
}

// A run killed while it removes an entry (its rewritten working copy made, not yet moved into
// place) leaves its files beside the archive; the next run's mount clears them all, and the
// archive, which the killed run never wrote, reads whole.
TEST_F(Zip_Share_Test, ARunKilledWhileRemovingLeavesNothingBehind) {
    const std::string zip = path("net-cache.zip");
    std::vector<Test_Entry> seed;
    for (int i = 0; i < 4; ++i)
        seed.push_back({.name = "entry" + std::to_string(i), .data = random_bytes(100000, unsigned(i))});
    const std::string original = build_zip(seed).bytes;
    ASSERT_TRUE(write_file(zip, original));

    const char *sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string pause = path("pause");
    kio::Process *child = start_run(
        "ARunKilledWhileRemoving",
        {{"ZIP_SHARE_ARCHIVE", zip},
         {"LD_PRELOAD", FS_FAULTS_LIBRARY},
         {"FUMO_FS_FAULTS", "pause-rename"},
         {"FUMO_FS_PAUSE", pause},
         // The preloaded library comes before the sanitizer's runtime, which is told to allow it.
         {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}});
    ASSERT_NE(child, nullptr);
    const std::string output = read_until(child, "paused at rename");
    ASSERT_NE(output.find("paused at rename"), std::string::npos) << output;
    // Held there: its working copy and the rewritten one beside it.
    EXPECT_EQ(working_copies(zip).size(), 2u) << testing::PrintToString(files_beside(zip));
    ASSERT_TRUE(child->provider->terminate(child));
    EXPECT_EQ(kio::process_join(child), -1);
    EXPECT_EQ(native(zip), original);

    kio::Mount *mount = mount_file(zip, "z", RW);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(working_copies(zip), std::vector<std::string>{})
        << "the killed run's are gone, and a mount that changed nothing has none: "
        << testing::PrintToString(files_beside(zip));
    ASSERT_TRUE(write_file("z://next.txt", "next"));
    unmount(mount);
    EXPECT_EQ(working_copies(zip), std::vector<std::string>{}) << testing::PrintToString(files_beside(zip));
    expect_unzip_passes(zip);
    expect_python_reads_whole(zip);
    EXPECT_EQ(sorted(record_names(native(zip))),
              (std::vector<std::string>{"entry0", "entry1", "entry2", "entry3", "next.txt"}));
}

// Where "<archive>.lock" cannot be locked (a network share without locks, played by the library
// this case runs under), the end says once that another program's entries may be lost, and still
// writes the merge whole: each mount's entries stay, and nothing is left beside the archive.
TEST_F(Zip_Share_Test, ALockThatCannotBeTakenIsSaidSo) {
    const char *faults = std::getenv("FUMO_FS_FAULTS");
    if (!faults || std::string_view(faults).find("file-flock") == std::string_view::npos)
        GTEST_SKIP() << "runs in kio_test_without_file_locks";
    const std::string zip = path("net-cache.zip");
    ASSERT_TRUE(write_file(zip, build_zip({{.name = "keep.txt", .data = "keep"}, {.name = "old.txt", .data = "old"}}).bytes));
    int holder = -1, error = 0;
    EXPECT_EQ(kio::sys_lock_file(zip + ".lock", 0, nullptr, &holder, &error), kio::File_Lock_Result::Unsupported);
    EXPECT_EQ(holder, -1) << "nothing is held";

    kio::Mount *first = mount_file(zip, "one", RW);
    kio::Mount *second = mount_file(zip, "two", RW);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(write_file("one://a.txt", "a"));
    ASSERT_TRUE(kio::remove(&ctx, "one://old.txt"));
    ASSERT_TRUE(write_file("two://b.txt", "b"));
    unmount(first);
    unmount(second);
    const std::vector<std::string> texts = log_texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string &t) { return t.find("cannot be locked on its file system") != t.npos; }),
              2)
        << "one warning at each end";
    EXPECT_TRUE(logged(zip + ".lock"));
    expect_unzip_passes(zip);
    EXPECT_EQ(sorted(record_names(native(zip))), (std::vector<std::string>{"a.txt", "b.txt", "keep.txt"}));
    EXPECT_EQ(working_copies(zip), std::vector<std::string>{}) << testing::PrintToString(files_beside(zip));
}

}  // namespace

}  // namespace kio_test
