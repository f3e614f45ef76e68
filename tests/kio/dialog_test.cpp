// The dialog providers run against fake "zenity" and "kdialog" scripts that record their
// arguments and answer from a reply file: no real dialog is ever shown. Every test runs under a
// watchdog, since a dialog that waits for a user would otherwise hang the run.
#include "kio_test.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using kio_test::Kio_Test;
using kio_test::Scoped_Env;
using Args = std::vector<std::string>;
using Filters = std::vector<kio::File_Filter>;

// Ends the test program when a test runs longer than its limit.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "a dialog test ran longer than %d s\n", int(limit.count()));
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// A mount type with no slots, standing for any mount that has no native folder.
const kio::Mount_Operations bare_type = {.name = "bare"};

struct Fake_Setup {
    std::vector<std::string> tools;  // fake programs on the PATH
    bool display = true;
    bool wayland = false;
    kio::Init_Flag options = kio::INIT_ALL;
};

class Dialog_Test : public Kio_Test {
protected:
    Watchdog watchdog{std::chrono::seconds(30)};
    std::optional<Scoped_Env> path_env;
    std::optional<Scoped_Env> display_env;
    std::optional<Scoped_Env> wayland_env;
    std::string bin;
    std::string docs;  // an existing folder
    std::string cwd;

    void SetUp() override {
        isolate_environment();
        bin = path("bin");
        docs = path("docs");
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(docs);
        cwd = std::filesystem::current_path().string();
    }

    // Installs the fake programs, sets the environment and starts the file system with its
    // providers.
    void begin(const Fake_Setup &setup) {
        for (const std::string &tool : setup.tools) install(tool);
        path_env.emplace("PATH", bin.c_str());
        display_env.emplace("DISPLAY", setup.display ? ":99" : nullptr);
        wayland_env.emplace("WAYLAND_DISPLAY", setup.wayland ? "wayland-9" : nullptr);
        start();
        // kio::init registered the providers for the full option set; start again from the
        // options this case asks for.
        kio::dialog_fini(&ctx);
        kio::dialog_init(&ctx, setup.options);
    }

    void TearDown() override {
        kio::dialog_fini(&ctx);
        Kio_Test::TearDown();
    }

    // A script that writes its arguments, each ended by a NUL, to <tool>.argv and then runs
    // <tool>.reply. It uses shell builtins only, so it needs nothing on the PATH.
    void install(const std::string &tool) {
        const std::string script = bin + "/" + tool;
        const std::string record = path(tool + ".argv");
        ASSERT_TRUE(fumo_test::write_native_file(script, "#!/bin/sh\n"
                                                         ": > '" + record + "'\n"
                                                         "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" +
                                                             record + "'; done\n"
                                                                      ". '" + path(tool + ".reply") + "'\n"));
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        reply(tool, "printf '%s\\n' '/chosen/file.png'");
    }

    void reply(const std::string &tool, const std::string &shell) {
        ASSERT_TRUE(fumo_test::write_native_file(path(tool + ".reply"), shell + "\n"));
    }

    // The arguments the fake program got last (after its own name); empty when it never ran.
    std::optional<Args> recorded(const std::string &tool) {
        const std::string file = path(tool + ".argv");
        if (!std::filesystem::exists(file)) return std::nullopt;
        std::string text = fumo_test::read_native_file(file);
        std::filesystem::remove(file);
        Args args;
        for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
            args.push_back(text.substr(start, end - start));
        return args;
    }

    int warnings(std::string_view text) {
        std::lock_guard guard(log_lock);
        int n = 0;
        for (const core::Log_Message &m : logs)
            if (m.level == core::Log_Level::Warning && m.text == text) ++n;
        return n;
    }
};

enum class Kind { Open, Save, Folder };

// Shell builtins that leave 256 KiB of text in $s, four times what a pipe holds.
const std::string CHATTER = "s=chatter.; for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do s=$s$s; done; ";

bool show(kio::Context *ctx, Kind kind, std::string_view title, std::string_view folder, std::string_view name,
          const Filters &filters, std::string *path) {
    switch (kind) {
    case Kind::Open: return kio::open_file_dialog(ctx, title, folder, name, filters, path);
    case Kind::Save: return kio::save_file_dialog(ctx, title, folder, name, filters, path);
    case Kind::Folder: return kio::open_folder_dialog(ctx, title, folder, path);
    }
    return false;
}

const Filters project_filters = {
    {"Project Files", {"fumo"}},
    {"Images", {"png", "jpg"}},
    {"All Files", {"*"}},
};

TEST_F(Dialog_Test, ProvidersAreRegisteredByWhatIsInstalled) {
    struct Case {
        const char *what;
        Fake_Setup setup;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"both programs", {{"zenity", "kdialog"}}, {"zenity", "kdialog"}},
        {"kdialog only", {{"kdialog"}}, {"kdialog"}},
        {"a Wayland display", {{"zenity"}, false, true}, {"zenity"}},
        {"neither program", {{}}, {}},
        {"no display", {{"zenity", "kdialog"}, false, false}, {}},
        {"no platform dialogs asked for", {{"zenity"}, true, false, kio::INIT_ALL & ~kio::Init_Flag::WIN32_DIALOG}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(bin);
        std::filesystem::create_directories(bin);
        begin(c.setup);
        kio::i64 current = -1;
        EXPECT_EQ(kio::dialog_providers(&ctx, &current), c.names);
        EXPECT_EQ(current, 0);
        // Registering again adds nothing.
        kio::dialog_init(&ctx, c.setup.options);
        EXPECT_EQ(kio::dialog_providers(&ctx, &current), c.names);
        kio::dialog_fini(&ctx);
        kio::fini(&ctx);
        started = false;
    }
}

TEST_F(Dialog_Test, TheConfiguredNameSelectsTheProvider) {
    begin({{"zenity", "kdialog"}});
    std::string chosen;
    kio::i64 current = -1;

    ASSERT_TRUE(kio::open_file_dialog(&ctx, "", docs, "", {}, &chosen));
    EXPECT_TRUE(recorded("zenity").has_value());
    EXPECT_FALSE(recorded("kdialog").has_value());

    EXPECT_TRUE(kio::select_dialog_provider(&ctx, "kdialog"));
    ASSERT_TRUE(kio::open_file_dialog(&ctx, "", docs, "", {}, &chosen));
    EXPECT_TRUE(recorded("kdialog").has_value());
    EXPECT_FALSE(recorded("zenity").has_value());

    // The configuration's default "win32" names nothing here and changes nothing.
    EXPECT_FALSE(kio::select_dialog_provider(&ctx, "win32"));
    EXPECT_FALSE(kio::select_dialog_provider(&ctx, ""));
    (void)kio::dialog_providers(&ctx, &current);
    EXPECT_EQ(current, 1);

    // "null" can be chosen too; its index lies one past the listed names. Chosen while dialog
    // programs are there, it gives no notice of a missing one.
    int notices = 0;
    kio::set_missing_dialog_notice(&ctx, {&notices, [](void *n) { ++*static_cast<int *>(n); }});
    EXPECT_TRUE(kio::select_dialog_provider(&ctx, "null"));
    std::vector<std::string> names = kio::dialog_providers(&ctx, &current);
    EXPECT_EQ(current, kio::i64(names.size()));
    EXPECT_FALSE(kio::open_file_dialog(&ctx, "", docs, "", {}, &chosen));
    EXPECT_FALSE(recorded("zenity").has_value());
    EXPECT_FALSE(recorded("kdialog").has_value());
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(kio::DIALOG_PROVIDER_KEY, "dialog_provider");
}

TEST_F(Dialog_Test, TheNullProviderFailsWithOneWarningAndOneNoticePerDialog) {
    begin({{}});
    int notices = 0;
    kio::set_missing_dialog_notice(&ctx, {&notices, [](void *n) { ++*static_cast<int *>(n); }});
    struct Case {
        Kind kind;
        const char *warning;
    };
    const Case cases[] = {
        {Kind::Open, "Missing open file dialog implementation"},
        {Kind::Save, "Missing save file dialog implementation"},
        {Kind::Folder, "Missing open folder dialog implementation"},
    };
    for (const Case &c : cases) {
        std::string chosen = "stale";
        EXPECT_FALSE(show(&ctx, c.kind, "Title", docs, "name.fumo", project_filters, &chosen));
        EXPECT_EQ(chosen, "");
        EXPECT_EQ(warnings(c.warning), 1) << c.warning;
    }
    // No dialog program was found: the user is told each time.
    EXPECT_EQ(notices, 3);
}

TEST_F(Dialog_Test, TheStartFolderIsNativeOrTheCurrentFolder) {
    begin({{"zenity"}});
    ASSERT_TRUE(kio::mount(&ctx, "blob", kio::Mount_Flag::READ, &bare_type, {}, nullptr));
    struct Case {
        std::string folder;
        bool ok;
        std::string start;
    };
    const Case cases[] = {
        {docs, true, docs},
        {"a\\b", true, "a/b"},
        {"", true, ""},
        {"blob://some/folder", true, "."},  // no native folder behind it
        {"nomount://x", false, ""},
    };
    kts::Scoped_Lock guard(&ctx.mount_mutex);
    for (const Case &c : cases) {
        std::string start = "stale";
        EXPECT_EQ(kio::dialog_dir_unlocked(&ctx, c.folder, &start), c.ok) << c.folder;
        EXPECT_EQ(start, c.start) << c.folder;
    }
}

struct Argument_Case {
    const char *what;
    Kind kind;
    std::string title;
    std::string folder;
    std::string name;
    Filters filters;
    Args args;
};

TEST_F(Dialog_Test, ZenityGetsItsArgumentVector) {
    begin({{"zenity"}});
    ASSERT_TRUE(kio::mount(&ctx, "blob", kio::Mount_Flag::READ, &bare_type, {}, nullptr));
    const Argument_Case cases[] = {
        {"open with everything",
         Kind::Open,
         "Open Project",
         docs,
         "scene.fumo",
         project_filters,
         {"--file-selection", "--title=Open Project", "--filename=" + docs + "/scene.fumo",
          "--file-filter=Project Files | *.fumo", "--file-filter=Images | *.png *.jpg", "--file-filter=All Files | *"}},
        {"save into a folder",
         Kind::Save,
         "Save As",
         docs,
         "",
         {{"Images", {"png", "jpg"}}},
         {"--file-selection", "--save", "--confirm-overwrite", "--title=Save As", "--filename=" + docs + "/",
          "--file-filter=Images | *.png *.jpg"}},
        {"folder (the title is not applied)",
         Kind::Folder,
         "Ignored",
         docs,
         "",
         {},
         {"--file-selection", "--directory", "--filename=" + docs + "/"}},
        {"a missing folder is left out", Kind::Open, "", path("missing"), "a.txt", {},
         {"--file-selection", "--filename=a.txt"}},
        {"a folder of another mount", Kind::Open, "", "blob://x", "", {},
         {"--file-selection", "--filename=" + cwd + "/"}},
        {"nothing set", Kind::Open, "", "", "", {}, {"--file-selection"}},
        {"an unnamed filter", Kind::Open, "", "", "", {{"", {"txt"}}}, {"--file-selection", "--file-filter=*.txt"}},
        {"text with quotes and spaces stays one argument",
         Kind::Save,
         "it's \"$(x)\"; a",
         docs,
         "my file; rm -rf",
         {},
         {"--file-selection", "--save", "--confirm-overwrite", "--title=it's \"$(x)\"; a",
          "--filename=" + docs + "/my file; rm -rf"}},
    };
    for (const Argument_Case &c : cases) {
        std::string chosen;
        EXPECT_TRUE(show(&ctx, c.kind, c.title, c.folder, c.name, c.filters, &chosen)) << c.what;
        EXPECT_EQ(recorded("zenity"), c.args) << c.what;
    }
}

TEST_F(Dialog_Test, KdialogGetsItsArgumentVector) {
    begin({{"kdialog"}});
    const Argument_Case cases[] = {
        {"open with everything",
         Kind::Open,
         "Open Project",
         docs,
         "scene.fumo",
         project_filters,
         {"--title", "Open Project", "--getopenfilename", docs + "/scene.fumo",
          "*.fumo|Project Files\n*.png *.jpg|Images\n*|All Files"}},
        {"save into a folder",
         Kind::Save,
         "Save As",
         docs,
         "",
         {{"Images", {"png", "jpg"}}},
         {"--title", "Save As", "--getsavefilename", docs, "*.png *.jpg|Images"}},
        {"folder (the title is not applied)", Kind::Folder, "Ignored", docs, "", {}, {"--getexistingdirectory", docs}},
        {"a name that looks like an option", Kind::Open, "", path("missing"), "-x.txt", {},
         {"--getopenfilename", "./-x.txt"}},
        {"a filter needs a start place", Kind::Open, "", "", "", {{"Text", {"txt"}}},
         {"--getopenfilename", cwd, "*.txt|Text"}},
        {"nothing set", Kind::Open, "", "", "", {}, {"--getopenfilename"}},
    };
    for (const Argument_Case &c : cases) {
        std::string chosen;
        EXPECT_TRUE(show(&ctx, c.kind, c.title, c.folder, c.name, c.filters, &chosen)) << c.what;
        EXPECT_EQ(recorded("kdialog"), c.args) << c.what;
    }
}

TEST_F(Dialog_Test, TheAnswerBecomesThePath) {
    begin({{"zenity"}});
    const Filters images = {{"All Files", {"*"}}, {"Images", {"png", "jpg"}}};
    struct Case {
        const char *what;
        Kind kind;
        std::string reply;
        bool ok;
        std::string path;
    };
    const Case cases[] = {
        {"a chosen file", Kind::Open, "printf '%s\\n' '/chosen/a.jpg'", true, "/chosen/a.jpg"},
        {"a name without extension gets the default one", Kind::Save, "printf '%s\\n' '/chosen/out'", true,
         "/chosen/out.png"},
        {"a name with an extension keeps it", Kind::Save, "printf '%s\\n' '/chosen/out.jpg'", true, "/chosen/out.jpg"},
        {"opening adds no extension", Kind::Open, "printf '%s\\n' '/chosen/out'", true, "/chosen/out"},
        {"backslashes become slashes", Kind::Folder, "printf '%s\\n' '/chosen/a\\b'", true, "/chosen/a/b"},
        {"cancelled", Kind::Open, "exit 1", false, ""},
        {"a path but a failure code", Kind::Save, "printf '%s\\n' '/chosen/x'; exit 5", false, ""},
        {"success with nothing chosen", Kind::Open, "exit 0", false, ""},
        // More chatter than a pipe holds, before and after the answer: the program is never
        // left stuck in a write while it is waited for.
        {"a path after 256 KiB on the error output", Kind::Open,
         CHATTER + "printf '%s' \"$s\" >&2; printf '%s\\n' '/chosen/late.png'", true, "/chosen/late.png"},
        {"a path before 256 KiB on the error output", Kind::Open,
         CHATTER + "printf '%s\\n' '/chosen/early.png'; printf '%s' \"$s\" >&2", true, "/chosen/early.png"},
    };
    for (const Case &c : cases) {
        reply("zenity", c.reply);
        std::string chosen = "stale";
        EXPECT_EQ(show(&ctx, c.kind, "", docs, "", images, &chosen), c.ok) << c.what;
        EXPECT_EQ(chosen, c.path) << c.what;
    }
    // Failures of a real provider are not logged as warnings.
    std::lock_guard guard(log_lock);
    for (const core::Log_Message &m : logs) EXPECT_LT(m.level, core::Log_Level::Warning) << m.text;
}

// The stop check of the next test: while armed, yes once the dialog's program has noted its
// process id in the file (it then waits for a user), and counted; no before.
std::atomic<bool> stop_armed{false};
std::atomic<int> stop_answers{0};
std::string stop_pid_file;
bool stop_once_the_dialog_waits() {
    std::error_code error;
    if (!stop_armed || std::filesystem::file_size(stop_pid_file, error) == 0 || error) return false;
    ++stop_answers;
    return true;
}

TEST_F(Dialog_Test, AStopRequestEndsADialogNobodyAnswers) {
    begin({{"zenity", "kdialog"}});
    kio::set_stop_check(&ctx, stop_once_the_dialog_waits);
    // Programs that never end, noting their process id first: one waits for a user, as a real
    // dialog does, far longer than the test may run; one writes without end, so the pipes
    // always have something to read.
    const std::string pid_file = stop_pid_file = path("dialog.pid");
    const std::string notes_pid = "printf '%s' $$ > '" + pid_file + "'; ";
    const std::string endless[] = {
        notes_pid + "exec /bin/sleep 300",
        notes_pid + "while :; do printf '%s\\n' chatter; printf '%s\\n' chatter >&2; done",
    };
    for (const char *tool : {"zenity", "kdialog"}) {
        SCOPED_TRACE(tool);
        ASSERT_TRUE(kio::select_dialog_provider(&ctx, tool));
        for (const std::string &waits : endless) {
            SCOPED_TRACE(waits);
            for (Kind kind : {Kind::Open, Kind::Save, Kind::Folder}) {
                // Not asked to stop, a dialog that answers gives its path.
                stop_armed = false;
                reply(tool, "printf '%s\\n' '/chosen/a.fumo'");
                std::string chosen;
                EXPECT_TRUE(show(&ctx, kind, "", docs, "", project_filters, &chosen));
                EXPECT_EQ(chosen, "/chosen/a.fumo");

                stop_answers = 0;
                stop_armed = true;
                reply(tool, waits);
                std::filesystem::remove(pid_file);
                chosen = "stale";
                const auto start = std::chrono::steady_clock::now();
                EXPECT_FALSE(show(&ctx, kind, "", docs, "", project_filters, &chosen));
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
                EXPECT_EQ(chosen, "");
                EXPECT_EQ(stop_answers.load(), 1);
                // The program was ended and waited for: its process is gone.
                const std::string pid = fumo_test::read_native_file(pid_file);
                ASSERT_FALSE(pid.empty());
                EXPECT_FALSE(std::filesystem::exists("/proc/" + pid)) << pid;
            }
        }
    }
    kio::set_stop_check(&ctx, nullptr);
}

// While a dialog waits for its user, the file system's other users go on: another thread resolves
// paths, mounts and unmounts, writes and reads a native file, and the end's look at the mounts
// takes every mount's lock (none is held by the dialog).
TEST_F(Dialog_Test, ADialogShownHoldsNoOtherUserOfTheFileSystem) {
    begin({{"zenity"}});
    const std::string pid_file = path("dialog.pid");
    const std::string release = path("dialog.release");
    // Notes its process id, then waits for the test, as a user would, before it answers.
    reply("zenity", "printf '%s' $$ > '" + pid_file + "'; while [ ! -e '" + release +
                        "' ]; do /bin/sleep 0.01; done; printf '%s\\n' '/chosen/a.fumo'");
    for (Kind kind : {Kind::Open, Kind::Save, Kind::Folder}) {
        SCOPED_TRACE(int(kind));
        std::filesystem::remove(pid_file);
        std::filesystem::remove(release);
        std::string chosen;
        bool shown = false;
        std::thread dialog([&] { shown = show(&ctx, kind, "", docs, "", project_filters, &chosen); });
        std::error_code error;
        while (std::filesystem::file_size(pid_file, error) == 0 || error)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            std::lock_guard guard(log_lock);
            logs.clear();
        }

        std::mutex done_lock;
        std::condition_variable done_changed;
        bool done = false;
        bool resolved = false, mounted = false, written = false;
        std::string read_back;
        std::thread user([&] {
            kio::Mount *found = nullptr;
            std::string inner;
            resolved = kio::find_mount_for_path(&ctx, path("x"), &found, &inner) && found == ctx.sys_mount;
            kio::Mount *other = nullptr;
            mounted = kio::mount(&ctx, "other", kio::Mount_Flag::READ, &bare_type, {}, &other);
            kio::unmount(&ctx, other);
            written = kio::write_entire_file_replacing(&ctx, path("while_shown.txt"), "shown");
            std::vector<core::u8> bytes;
            if (kio::read_entire_file(&ctx, path("while_shown.txt"), &bytes)) read_back.assign(bytes.begin(), bytes.end());
            kio::say_mounts_left_open(&ctx, "", 0);
            std::lock_guard guard(done_lock);
            done = true;
            done_changed.notify_all();
        });
        bool finished_while_shown = false;
        {
            std::unique_lock guard(done_lock);
            finished_while_shown = done_changed.wait_for(guard, std::chrono::seconds(10), [&] { return done; });
        }
        // The dialog is still waiting for its answer here.
        const bool still_shown = std::filesystem::exists("/proc/" + fumo_test::read_native_file(pid_file));
        ASSERT_TRUE(fumo_test::write_native_file(release, ""));
        dialog.join();
        user.join();
        EXPECT_TRUE(finished_while_shown) << "the file system's other user waited for the dialog";
        EXPECT_TRUE(still_shown);
        EXPECT_TRUE(resolved);
        EXPECT_TRUE(mounted);
        EXPECT_TRUE(written);
        EXPECT_EQ(read_back, "shown");
        EXPECT_EQ(warnings("Could not unmount 'sys' as a call on it has not returned"), 0);
        EXPECT_TRUE(shown);
        EXPECT_EQ(chosen, "/chosen/a.fumo");
    }
}

TEST_F(Dialog_Test, BadInputFailsWithoutShowingADialog) {
    begin({{"zenity"}});
    std::string chosen = "stale";
    // An empty extension.
    EXPECT_FALSE(kio::open_file_dialog(&ctx, "", docs, "", Filters{{"Broken", {"png", ""}}}, &chosen));
    EXPECT_EQ(chosen, "");
    // A start folder that does not resolve.
    EXPECT_FALSE(kio::save_file_dialog(&ctx, "", "nomount://x", "", {}, &chosen));
    EXPECT_FALSE(kio::open_folder_dialog(&ctx, "", "nomount://x", &chosen));
    EXPECT_FALSE(recorded("zenity").has_value());
}

}  // namespace
