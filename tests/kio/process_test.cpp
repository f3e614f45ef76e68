/*
 * Starts real child processes and checks their exit codes, pipes, environment, working folder and
 * descriptors. The fixture installs the process provider on its context; a test then spawns a
 * child, reads the captured streams and joins it. A captured child also has a "pid:" mount, which
 * lasts until its last stream is closed, so tests look for leftovers after the join. Process
 * states and open descriptors are read from /proc.
 */
#include "kio_test.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

using kio::Process_Flag;
using kio_test::Kio_Test;

using Command = std::vector<std::string>;

constexpr Process_Flag CAPTURE = Process_Flag::CAPTURE_STDIO;
constexpr Process_Flag INHERIT = Process_Flag::INHERIT_ENVIRONMENT;

class Process_Test : public Kio_Test {
protected:
    void SetUp() override {
        Kio_Test::SetUp();
        kio::process_init(&ctx, kio::INIT_ALL);
    }

    // Uses EXPECT because a googletest ASSERT cannot stand in a function that returns a value. A
    // failed spawn therefore comes back as nullptr, and the caller has to check for it before
    // going on.
    kio::Process *spawn(const Command &command, Process_Flag flags, const kio::Environment_Map &env = {},
                        std::string_view cwd = {}) {
        kio::Process *process = nullptr;
        EXPECT_TRUE(kio::process_spawn(&ctx, command, env, flags, cwd, &process)) << kio::process_command_line(command);
        return process;
    }

    // The names of the child mounts ("pid:...") that exist now.
    std::vector<std::string> child_mounts() {
        std::vector<std::string> names;
        for (const kio::Mount_Summary &m : kio::mounts(&ctx))
            if (m.name.starts_with("pid:")) names.push_back(m.name);
        return names;
    }

    // Holds the log lock while it searches. Level and text must both match, and the text as a
    // whole, not as a part.
    bool logged(core::Log_Level level, std::string_view text) {
        std::lock_guard guard(log_lock);
        for (const core::Log_Message &m : logs)
            if (m.level == level && m.text == text) return true;
        return false;
    }
};

// Everything the stream gives until a read gives nothing.
std::string read_all(kio::Stream *stream) {
    std::string text;
    char buffer[512];
    for (;;) {
        // The number of bytes gathered so far serves as the read position, so each read goes on
        // where the last one ended. Zero means either the end or a failure; callers that care ask
        // stream_ok.
        kio::u64 n = kio::stream_read_at(stream, buffer, sizeof buffer, text.size());
        if (n == 0) return text;
        text.append(buffer, n);
    }
}

// The line ends are dropped, and empty text gives no lines at all, not one empty line. The empty
// environment case depends on that.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The iterator's own descriptor on the folder is counted too. It is there in every call, so two
// counts can be compared, but a single count is one too high.
int count_open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// The fields of /proc/<pid>/stat after the command name: state, parent, group, session.
struct Proc_Stat {
    char state = '?';
    int ppid = 0;
    int session = 0;
};

// Returns false when the process is already gone, since the file then yields no text and no ")".
bool read_proc_stat(const std::string &pid, Proc_Stat *out) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or ")". Searching from the
    // end finds the real close: in "12 (a) b) S 1" the fields start at "S".
    std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return false;
    std::istringstream rest(text.substr(name_end + 1));
    // The group is read only to get past it to the session.
    int pgrp = 0;
    rest >> out->state >> out->ppid >> pgrp >> out->session;
    return bool(rest);
}

int own_pid() { return std::stoi(std::filesystem::read_symlink("/proc/self").string()); }

// The process ids of this process's children that have ended and not been waited for.
std::set<int> zombie_children() {
    std::set<int> zombies;
    const int self = own_pid();
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        Proc_Stat st;
        // A process can end between the listing and this read; the failed read then just skips it.
        if (read_proc_stat(name, &st) && st.ppid == self && st.state == 'Z') zombies.insert(std::stoi(name));
    }
    return zombies;
}

// Polls `done` every 10 ms for at most five seconds.
template <class F>
bool wait_until(F done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check, so that a condition that came true during the final sleep still counts.
    return done();
}

// White space makes an argument need quotes, and a quote inside it gets a backslash. Backslashes
// are doubled only in front of a quote: a\"b becomes a\\\"b, while a\b stays as it is.
TEST(Process_Command_Line, QuotesOnlyWhatNeedsIt) {
    struct Case {
        Command command;
        std::string line;
    };
    const Case cases[] = {
        {{"C:/Program Files/app/tool.exe", "/check"}, "\"C:/Program Files/app/tool.exe\" /check"},
        {{"a\"b"}, "a\\\"b"},
        {{"a\\\"b"}, "a\\\\\\\"b"},
        {{"a\\b"}, "a\\b"},
        {{"tab\there", "vt\vhere", "plain"}, "\"tab\there\" \"vt\vhere\" plain"},
        {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
        {{}, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(kio::process_command_line(c.command), c.line);
}

// A child killed by a signal has no exit code and gives -1. The 255 case makes sure that the
// highest exit code is not mistaken for it.
TEST_F(Process_Test, JoinReturnsTheExitCode) {
    struct Case {
        Command command;
        kio::i64 code;
    };
    const Case cases[] = {
        {{"true"}, 0},
        {{"false"}, 1},
        {{"sh", "-c", "exit 2"}, 2},
        {{"sh", "-c", "exit 255"}, 255},
        {{"sh", "-c", "kill -9 $$"}, -1},  // ended by a signal
    };
    for (const Case &c : cases) {
        kio::Process *process = spawn(c.command, INHERIT);
        ASSERT_NE(process, nullptr);
        // Without CAPTURE_STDIO there are no pipes and no mount.
        EXPECT_EQ(kio::process_stdin(process), nullptr);
        EXPECT_EQ(kio::process_stdout(process), nullptr);
        EXPECT_TRUE(child_mounts().empty());
        EXPECT_EQ(kio::process_join(process), c.code) << c.command.back();
    }
    // The logged command uses the same quoting as process_command_line: "exit 2" has a space and
    // is quoted, "sh" and "-c" are not.
    EXPECT_TRUE(logged(core::Log_Level::Info, "Spawning: sh -c \"exit 2\""));
}

TEST_F(Process_Test, OutputAndErrorComeThroughTheirPipes) {
    // Taken before the spawn, so that a pipe end left open afterwards shows as a difference.
    const int descriptors = count_open_descriptors();
    kio::Process *process = spawn({"sh", "-c", "printf out; printf err >&2; printf more"}, CAPTURE | INHERIT);
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(child_mounts().size(), 1u);
    // Reading one pipe to its end before the other works because the child writes so little. A
    // child that filled the error pipe would block there, and this read would never see the end.
    EXPECT_EQ(read_all(kio::process_stdout(process)), "outmore");
    EXPECT_EQ(read_all(kio::process_stderr(process)), "err");
    EXPECT_EQ(kio::process_join(process), 0);
    // The last stream closed took the mount and every descriptor with it.
    EXPECT_TRUE(child_mounts().empty());
    EXPECT_EQ(count_open_descriptors(), descriptors);
}

TEST_F(Process_Test, CombinedOutputHasNoErrorStream) {
    const Process_Flag flags = CAPTURE | Process_Flag::COMBINE_OUTPUT | INHERIT;
    kio::Process *process = spawn({"sh", "-c", "printf out; printf err >&2; printf more"}, flags);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(kio::process_stderr(process), nullptr);
    // Both outputs share one pipe, so the text arrives in the order in which the child wrote it.
    EXPECT_EQ(read_all(kio::process_stdout(process)), "outerrmore");
    EXPECT_EQ(kio::process_join(process), 0);
    EXPECT_TRUE(child_mounts().empty());
}

TEST_F(Process_Test, InputReachesTheChildAndJoinEndsIt) {
    // The child answers one line of input.
    kio::Process *process = spawn({"sh", "-c", "read line; printf 'got:%s' \"$line\""}, CAPTURE | INHERIT);
    ASSERT_NE(process, nullptr);
    // The newline matters: the child's read returns at the end of the line, without waiting for
    // the input to be closed.
    ASSERT_TRUE(kio::stream_write(kio::process_stdin(process), "hello\n", 6));
    EXPECT_EQ(read_all(kio::process_stdout(process)), "got:hello");
    EXPECT_EQ(kio::process_join(process), 0);

    // This child reads until its input ends: join must close the input before it waits.
    const std::string out = path("copied.txt");
    // With sh -c, the first argument after the script becomes $0 and the next one $1. The path is
    // passed that way so that it needs no quoting inside the script.
    process = spawn({"sh", "-c", "cat > \"$1\"", "sh", out}, CAPTURE | INHERIT);
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(kio::stream_write(kio::process_stdin(process), "abc", 3));
    EXPECT_EQ(kio::process_join(process), 0);
    EXPECT_EQ(fumo_test::read_native_file(out), "abc");
}

TEST_F(Process_Test, ADeadChildFailsReadsAndWritesWithoutEndingUs) {
    kio::Process *process = spawn({"true"}, CAPTURE | INHERIT);
    ASSERT_NE(process, nullptr);
    kio::Stream *out = kio::process_stdout(process);
    kio::Stream *in = kio::process_stdin(process);
    EXPECT_EQ(read_all(out), "");  // the end comes when the child exits
    char byte = 0;
    EXPECT_EQ(kio::stream_read_at(out, &byte, 1, 0), 0u);
    // A read past the end gives zero bytes and also marks the stream as failed.
    EXPECT_FALSE(kio::stream_ok(out));

    // More than a pipe holds, to a reader that is gone: the write fails (no SIGPIPE ends us).
    const std::string big(1 << 17, 'x');
    // 1 << 17 is 131072 bytes, twice the usual 65536 of a Linux pipe, so the write cannot succeed
    // just by filling the buffer.
    EXPECT_FALSE(kio::stream_write(in, big.data(), big.size()));
    EXPECT_FALSE(kio::stream_ok(in));
    EXPECT_EQ(kio::process_join(process), 0);
}

TEST_F(Process_Test, TheChildMountOpensByTheFirstByte) {
    kio::Process *process = spawn({"sh", "-c", "printf hello"}, CAPTURE | INHERIT);
    ASSERT_NE(process, nullptr);
    std::vector<std::string> mounts = child_mounts();
    ASSERT_EQ(mounts.size(), 1u);
    const std::string base = mounts[0] + "://";

    kio::Stream *stream = nullptr;
    // Neither an unknown number nor an empty name leads to a pipe, so both opens must fail.
    EXPECT_FALSE(kio::stream_open_file(&ctx, base + "7", kio::Stream_Flag::READ, std::nullopt, &stream));
    EXPECT_FALSE(kio::stream_open_file(&ctx, base + "", kio::Stream_Flag::READ, std::nullopt, &stream));
    // "1x" is the output pipe again (a second handle on it).
    ASSERT_TRUE(kio::stream_open_file(&ctx, base + "1x", kio::Stream_Flag::READ, std::nullopt, &stream));
    EXPECT_EQ(read_all(stream), "hello");

    // Not a file system: no size, no listing, no removal.
    kio::u64 size = 1;
    EXPECT_FALSE(kio::stream_size(stream, &size));
    std::vector<kio::Ent> entries;
    EXPECT_FALSE(kio::list(&ctx, base + "", &entries));
    EXPECT_FALSE(kio::remove(&ctx, base + "1"));

    // This second handle keeps the mount alive just as the process's own streams do. It has to be
    // closed for the mount to be gone after the join.
    kio::stream_close(stream);
    EXPECT_EQ(kio::process_join(process), 0);
    EXPECT_TRUE(child_mounts().empty());
}

TEST_F(Process_Test, TheEnvironmentIsInheritedOrGiven) {
    // The variable is set in the context, not in this process's real environment: the context is
    // what a child inherits from.
    ctx.environment["FUMO_PROCESS_TEST"] = "inherited";
    struct Case {
        Process_Flag flags;
        kio::Environment_Map env;
        std::vector<std::string> must_have;
        bool exact;  // nothing else either
    };
    // The last two cases give the child no PATH, yet "env" must still start, so finding the
    // program cannot depend on the environment handed to the child.
    const Case cases[] = {
        {INHERIT, {}, {"FUMO_PROCESS_TEST=inherited"}, false},
        {INHERIT, {{"FUMO_PROCESS_TEST", "s3cr3t-v4lue"}}, {"FUMO_PROCESS_TEST=s3cr3t-v4lue"}, false},
        {{},
         {{"FUMO_PROCESS_TEST", "s3cr3t-v4lue"}, {"OTHER", "1"}},
         {"FUMO_PROCESS_TEST=s3cr3t-v4lue", "OTHER=1"},
         true},
        {{}, {}, {}, true},  // an empty environment
    };
    for (const Case &c : cases) {
        kio::Process *process = spawn({"env"}, CAPTURE | c.flags, c.env);
        ASSERT_NE(process, nullptr);
        std::vector<std::string> lines = lines_of(read_all(kio::process_stdout(process)));
        EXPECT_EQ(kio::process_join(process), 0);
        for (const std::string &want : c.must_have)
            EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
        if (c.exact) {
            // Compares the whole list, so an extra variable or another order fails as well.
            EXPECT_EQ(lines, c.must_have);
        } else if (!c.env.empty()) {
            // A given variable must replace the inherited one of the same name, not stand beside
            // it.
            EXPECT_EQ(std::find(lines.begin(), lines.end(), "FUMO_PROCESS_TEST=inherited"), lines.end());
        }
    }
    // The command is logged, the environment never.
    EXPECT_TRUE(logged(core::Log_Level::Info, "Spawning: env"));
    for (const std::string &text : log_texts()) EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
}

TEST_F(Process_Test, TheChildStartsInTheWorkingFolder) {
    std::filesystem::create_directories(tmp.path / "work dir");
    // Links are resolved first because pwd may print the real path, which differs if the temporary
    // folder is reached through a link.
    const std::string folder = std::filesystem::canonical(tmp.path / "work dir").string();
    kio::Process *process = spawn({"pwd"}, CAPTURE | INHERIT, {}, folder);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(read_all(kio::process_stdout(process)), folder + "\n");
    EXPECT_EQ(kio::process_join(process), 0);

    kio::Process *none = nullptr;
    // A missing working folder must fail the spawn itself, not show up later as an exit code of
    // the child.
    EXPECT_FALSE(kio::process_spawn(&ctx, Command{"pwd"}, {}, CAPTURE | INHERIT, path("missing"), &none));
    EXPECT_EQ(none, nullptr);
}

TEST_F(Process_Test, OnlyTheStandardDescriptorsReachTheChild) {
    // A descriptor this process opened without close-on-exec must not leak into the child.
    std::FILE *inheritable = std::fopen("/dev/null", "r");
    ASSERT_NE(inheritable, nullptr);
    // ls prints its own open descriptors, so one that leaked would appear as an extra number. The
    // file stays open here until the child has been joined.
    kio::Process *process = spawn({"ls", "/proc/self/fd"}, CAPTURE | INHERIT);
    ASSERT_NE(process, nullptr);
    // 3 is the folder that ls itself opened to list.
    EXPECT_EQ(lines_of(read_all(kio::process_stdout(process))), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(kio::process_join(process), 0);
    std::fclose(inheritable);
}

TEST_F(Process_Test, AMissingProgramFailsAndLeavesNothingBehind) {
    const int descriptors = count_open_descriptors();
    // Covers a start with pipes, a plain one and a detached one. Even in the detached case, where
    // no process is handed back, the caller must learn that the program could not be started.
    for (Process_Flag flags : {CAPTURE | INHERIT, INHERIT, INHERIT | Process_Flag::DETACHED}) {
        // Starts as a non-null value so that the check below proves the failed spawn set it to
        // null. The pointer is never followed.
        kio::Process *process = reinterpret_cast<kio::Process *>(1);
        EXPECT_FALSE(kio::process_spawn(&ctx, Command{"fumo-no-such-program", "x"}, {}, flags, {}, &process));
        EXPECT_EQ(process, nullptr);
    }
    kio::Process *process = nullptr;
    EXPECT_FALSE(kio::process_spawn(&ctx, Command{}, {}, CAPTURE, {}, &process));
    EXPECT_TRUE(child_mounts().empty());
    EXPECT_EQ(count_open_descriptors(), descriptors);
    EXPECT_TRUE(logged(core::Log_Level::Debug, "Error spawning \"fumo-no-such-program x\": 0x2"));
}

TEST_F(Process_Test, AnUnjoinedChildIsAZombieUntilJoined) {
    // The check the detached test relies on: it does see a child that ended unwaited.
    kio::Process *process = spawn({"true"}, CAPTURE | INHERIT);
    ASSERT_NE(process, nullptr);
    std::vector<std::string> mounts = child_mounts();
    ASSERT_EQ(mounts.size(), 1u);
    // The mount is named "pid:" plus the process id, so dropping four characters of "pid:1234"
    // leaves 1234.
    const int pid = std::stoi(mounts[0].substr(4));
    // The child ends some time after the spawn returns, so its state has to be polled. It stays a
    // zombie because nothing has waited for it yet; the join below does that.
    EXPECT_TRUE(wait_until([&] { return zombie_children().contains(pid); }));
    EXPECT_EQ(kio::process_join(process), 0);
    EXPECT_FALSE(zombie_children().contains(pid));
}

TEST_F(Process_Test, ADetachedChildIsNotOursAndLeavesNoZombie) {
    const std::string pid_file = path("detached.pid");
    const std::string go_file = path("detached.go");
    // The id is written under another name and then moved, so the test never sees a file that is
    // only half written. The loop keeps the child alive until the go file appears, which leaves
    // time to read its parent and session.
    const std::string script = "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; "
                               "while [ ! -e \"$2\" ]; do sleep 0.01; done";
    kio::Process *process = reinterpret_cast<kio::Process *>(1);
    // CAPTURE_STDIO is ignored: a detached child gets no pipes and no mount.
    ASSERT_TRUE(kio::process_spawn(&ctx, Command{"sh", "-c", script, "sh", pid_file, go_file}, {},
                                   INHERIT | CAPTURE | Process_Flag::DETACHED, {}, &process));
    EXPECT_EQ(process, nullptr);
    EXPECT_TRUE(child_mounts().empty());

    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(pid_file); }));
    const std::string pid = lines_of(fumo_test::read_native_file(pid_file)).at(0);
    Proc_Stat child;
    Proc_Stat self;
    ASSERT_TRUE(read_proc_stat(pid, &child));
    ASSERT_TRUE(read_proc_stat("self", &self));
    EXPECT_NE(child.ppid, own_pid());
    EXPECT_NE(child.session, self.session);  // a session of its own

    ASSERT_TRUE(fumo_test::write_native_file(go_file, ""));
    // Either outcome means that the child has ended: its entry is gone, or it is a zombie that its
    // new parent has yet to collect.
    EXPECT_TRUE(wait_until([&] {
        Proc_Stat st;
        return !read_proc_stat(pid, &st) || st.state == 'Z';
    }));
    // Looks at all children of this process, so a helper left behind by the detached start would
    // show up here too.
    EXPECT_TRUE(zombie_children().empty());
}

TEST_F(Process_Test, TheNullProviderStartsNothing) {
    // Init without flags swaps in the null provider, and the second init below brings the real one
    // back on the same context.
    kio::process_init(&ctx, kio::Init_Flag{});
    EXPECT_EQ(kio::context_process_provider(&ctx)->name, "null");
    kio::Process *process = reinterpret_cast<kio::Process *>(1);
    EXPECT_FALSE(kio::process_spawn(&ctx, Command{"true"}, {}, CAPTURE, {}, &process));
    EXPECT_EQ(process, nullptr);
    EXPECT_TRUE(child_mounts().empty());
    EXPECT_EQ(kio::process_provider_null.join(nullptr), 1);
    // The provider's own join answers 1, but process_join gives -1 for a null process even while
    // that provider is installed.
    EXPECT_EQ(kio::process_join(nullptr), -1);
    EXPECT_EQ(kio::process_stdout(nullptr), nullptr);

    kio::process_init(&ctx, kio::INIT_ALL);
    EXPECT_EQ(kio::context_process_provider(&ctx)->name, "posix");
}

// Calls the provider's functions directly, with no context at all, so the null provider must not
// touch the context it is given. Its spawn still has to set the result to null.
TEST(Process_Null, StartsNothing) {
    // Installed when child processes are switched off: no process, join 1, no streams.
    const kio::Process_Provider &p = kio::process_provider_null;
    EXPECT_EQ(p.name, "null");
    kio::Process *process = reinterpret_cast<kio::Process *>(1);
    const std::string command[] = {"/bin/true"};
    EXPECT_FALSE(p.spawn(nullptr, std::span<const std::string>(command), {}, kio::Process_Flag{}, {}, &process));
    EXPECT_EQ(process, nullptr);
    EXPECT_EQ(p.join(nullptr), 1);
    EXPECT_EQ(p.stdin(nullptr), nullptr);
    EXPECT_EQ(p.stdout(nullptr), nullptr);
    EXPECT_EQ(p.stderr(nullptr), nullptr);
}

}  // namespace
