// The profiler's JSON export: the document's exact line layout, its keys in order for each
// flag set, names that need escaping, the file written from real frames, its failures and
// the dialogs that report them; and the code editor a Ctrl+click starts.
#include "fumoraxy2/ui_profiler/ui_profiler.h"

#include "fumoraxy2/export_simulation/export_simulation.h"
#include "kio/kio.h"
#include "kio/process.h"
#include "kui/kprofiler/kprofiler.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace kp = kprofiler;
namespace fsys = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Appends child at the end of parent's list, so siblings stay in the order they were linked.
// last_child is read only once first_child is set, and it must still name the old tail when
// next_sibling is written: moving it to the new child first would make that child its own sibling.
void link(kp::Profile_Node *parent, kp::Profile_Node *child) {
    child->parent = parent;
    if (!parent->first_child) parent->first_child = child;
    else parent->last_child->next_sibling = child;
    parent->last_child = child;
}

// Stores the bytes and their count without a terminator, so a NUL inside the text survives as part
// of the name. Nothing here checks the length: the caller must keep the text within name_buf. The
// longest one used below is 127 bytes.
void name(kp::Profile_Node *n, std::string_view text) {
    std::memcpy(n->event.name_buf, text.data(), text.size());
    n->event.name_len = kui::u32(text.size());
}

// Two threads. The first: root > "Step" (CPU 1 ms .. 4 ms) > "Draw" (GPU 2 ms .. 2.5 ms);
// the second: a root alone.
struct Frame {
    // The roots point at info, the zones point at each other and frame points at roots, all inside
    // this one object. A Frame must therefore stay where it was built: a copy's pointers would
    // still lead into the original.
    kp::Thread_Info info[2];
    kp::Thread_Root roots[2];
    kp::Profile_Node step, draw;
    kp::History_Frame frame;
    Frame() {
        info[0].thread_id = 11, info[1].thread_id = 22;
        roots[0].thread = &info[0], roots[1].thread = &info[1];
        roots[0].next = &roots[1];
        // The ids must differ because main::profiler_history is keyed by node id. A test that
        // fills entry 4 gives statistics to draw and leaves the other three zones without any.
        roots[0].root.node_id = 1, roots[1].root.node_id = 2, step.node_id = 3, draw.node_id = 4;
        name(&roots[0].root, "Main Thread");
        name(&roots[1].root, "Worker");
        // The name holds a quote, a backslash, a tab and the control byte 1, so writing it raw
        // would make the document unparsable. Its plain neighbours show that a failure comes from
        // the escaping.
        name(&step, "Step \"q\" \\ \t\x01");
        name(&draw, "Draw");
        roots[0].root.end = roots[0].root.duration = 5'000'000;
        step.start = 1'000'000, step.end = 4'000'000, step.duration = 3'000'000;
        step.event.file = "src/a\\b.cpp", step.event.line = 7, step.event.column = 3, step.event.procedure = "run";
        // Kind 1 makes this a GPU zone, while step and the roots keep the default kind. Its CPU
        // duration (0.1 ms) and GPU duration (0.5 ms) differ on purpose: a writer that mixed the
        // two up would give a wrong number rather than a lucky match.
        draw.kind = 1;
        draw.start = 2'000'000, draw.end = 2'100'000, draw.duration = 100'000;
        draw.gpu_begin = 2'000'000, draw.gpu_end = 2'500'000, draw.gpu_duration = 500'000;
        link(&roots[0].root, &step);
        link(&step, &draw);
        frame.frame_number = 9;
        frame.frame_duration = 5'000'000;
        frame.roots = &roots[0];
    }
};

// Returns the member names in document order. This works because ordered_json keeps the order of
// the text; the default nlohmann::json sorts its keys, and a comparison of the order would then
// prove nothing.
std::vector<std::string> keys(const ordered_json &object) {
    std::vector<std::string> out;
    for (const auto &[k, v] : object.items()) out.push_back(k);
    return out;
}

TEST(Profiler_Export, ZoneObjectLinesAreLaidOutAsWritten) {
    // The history is a global that outlives a test. The means and deviations of 0.000 expected
    // below hold only while no entry exists for these nodes' ids.
    main::profiler_history.clear();
    kp::Profile_Node leaf;
    name(&leaf, "Leaf");
    // The leaf takes 2 ms on the CPU and 1.25 - 1.00 = 0.25 ms on the GPU. In the GPU view
    // elapsed_ms must be the 0.250, with the 2.000 appearing under cpu_ms alone.
    leaf.kind = 1, leaf.duration = 2'000'000, leaf.gpu_begin = 1'000'000, leaf.gpu_end = 1'250'000, leaf.gpu_duration = 250'000;
    leaf.event.file = "f.cpp", leaf.event.line = 12, leaf.event.column = 5, leaf.event.procedure = "go";
    kp::Profile_Node top;
    name(&top, "Top");
    link(&top, &leaf);
    std::string out;
    main::profiler_write_node_json(&out, &top, 1, 1, false);
    // A CPU zone in the GPU view: no GPU lines, and its span over the GPU zone below it; the
    // child sits two tabs deeper; a zone without children opens and closes on two lines.
    const std::string expected =
        "\t{\n"
        "\t\t\"event\": \"Top\",\n"
        "\t\t\"kind\": \"gpu\",\n"
        "\t\t\"elapsed_ms\": 0.250,\n"
        "\t\t\"cpu_ms\": 0.000,\n"
        "\t\t\"cpu_mean_ms\": 0.000,\n"
        "\t\t\"cpu_stddev_ms\": 0.000,\n"
        "\t\t\"location\": {\n"
        "\t\t\t\"file_path\": \"\",\n"
        "\t\t\t\"line\": 0,\n"
        "\t\t\t\"column\": 0,\n"
        "\t\t\t\"procedure\": \"\"\n"
        "\t\t},\n"
        "\t\t\"children\": [\n"
        "\t\t\t{\n"
        "\t\t\t\t\"event\": \"Leaf\",\n"
        "\t\t\t\t\"kind\": \"gpu\",\n"
        "\t\t\t\t\"elapsed_ms\": 0.250,\n"
        "\t\t\t\t\"gpu_ms\": 0.250,\n"
        "\t\t\t\t\"gpu_mean_ms\": 0.000,\n"
        "\t\t\t\t\"gpu_stddev_ms\": 0.000,\n"
        "\t\t\t\t\"cpu_ms\": 2.000,\n"
        "\t\t\t\t\"cpu_mean_ms\": 0.000,\n"
        "\t\t\t\t\"cpu_stddev_ms\": 0.000,\n"
        "\t\t\t\t\"location\": {\n"
        "\t\t\t\t\t\"file_path\": \"f.cpp\",\n"
        "\t\t\t\t\t\"line\": 12,\n"
        "\t\t\t\t\t\"column\": 5,\n"
        "\t\t\t\t\t\"procedure\": \"go\"\n"
        "\t\t\t\t},\n"
        "\t\t\t\t\"children\": [\n"
        "\t\t\t\t]\n"
        "\t\t\t}\n"
        "\t\t]\n"
        "\t}";
    // The whole text is compared because a parser would accept other spacing, key order or number
    // formats. The text also stops right at the closing brace, with no comma or line feed after
    // it.
    EXPECT_EQ(out, expected);
}

TEST(Profiler_Export, DocumentKeysFollowTheFlagsAndParse) {
    main::profiler_history.clear();
    Frame f;
    // History for the GPU zone: samples of 400 and 600 us give 0.500 ± 0.100 ms.
    main::Profiler_Node_History &h = main::profiler_history[4];
    // The mean is (400 + 600) / 2 = 500 us. Both samples lie 100 us away from it, so dividing the
    // squares by the count of 2 gives a deviation of 100 us; dividing by count - 1 would give
    // about 141 us and fail the check below.
    h.gpu_ns[0] = 400'000, h.gpu_ns[1] = 600'000, h.index = 1, h.count = 2;
    struct Case {
        kui::u8 flags;
        std::vector<std::string> thread_keys;
    } cases[] = {
        {main::PROFILER_EXPORT_CPU | main::PROFILER_EXPORT_GPU, {"id", "cpu", "gpu"}},
        {main::PROFILER_EXPORT_GPU, {"id", "gpu"}},
        {main::PROFILER_EXPORT_CPU, {"id", "cpu"}},
        {0, {"id"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.flags));
        const std::string text = main::profiler_frame_json(f.frame, c.flags);
        const ordered_json doc = ordered_json::parse(text);  // throws on a malformed file
        // The top-level keys are the same for every flag set, 0 included. The flags change just
        // what stands inside a thread's object, which is compared with thread_keys.
        EXPECT_EQ(keys(doc), (std::vector<std::string>{"estimated_cpu_ms", "opengl_timestamp_query_used",
                                                       "opengl_timestamp_query_created",
                                                       "opengl_timestamp_query_expired", "threads"}));
        EXPECT_DOUBLE_EQ(doc["estimated_cpu_ms"].get<double>(), 5.0);
        // Must be an ASSERT: the lines below index elements 0 and 1, and indexing a const JSON
        // array past its end is undefined rather than an error.
        ASSERT_EQ(doc["threads"].size(), 2u);
        EXPECT_EQ(doc["threads"][0]["id"], 11);
        EXPECT_EQ(doc["threads"][1]["id"], 22);
        for (const ordered_json &t : doc["threads"]) EXPECT_EQ(keys(t), c.thread_keys);
        // Every line but the last ends in one line feed; indentation is tabs only.
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(text.find("\n "), std::string::npos);
        EXPECT_EQ(text.find("\r"), std::string::npos);
    }
    // Flags 3 must select both views, because the checks from here on read the "cpu" and the "gpu"
    // tree of the same document.
    const ordered_json doc = ordered_json::parse(main::profiler_frame_json(f.frame, 3));
    const ordered_json &cpu_step = doc["threads"][0]["cpu"]["children"][0];
    // In the CPU view a zone has no gpu_ keys at all; they are left out rather than written as
    // zero.
    EXPECT_EQ(keys(cpu_step), (std::vector<std::string>{"event", "kind", "elapsed_ms", "cpu_ms", "cpu_mean_ms",
                                                        "cpu_stddev_ms", "location", "children"}));
    EXPECT_EQ(keys(cpu_step["location"]), (std::vector<std::string>{"file_path", "line", "column", "procedure"}));
    // Quotes, backslashes and control characters survive the round trip.
    EXPECT_EQ(cpu_step["event"], "Step \"q\" \\ \t\x01");
    EXPECT_EQ(cpu_step["location"]["file_path"], "src/a\\b.cpp");
    EXPECT_EQ(cpu_step["location"]["line"], 7);
    EXPECT_DOUBLE_EQ(cpu_step["elapsed_ms"].get<double>(), 3.0);
    // The root is written as a CPU zone; a second thread's lone root has no children.
    EXPECT_EQ(doc["threads"][0]["cpu"]["event"], "Main Thread");
    EXPECT_DOUBLE_EQ(doc["threads"][0]["cpu"]["cpu_ms"].get<double>(), 5.0);
    EXPECT_TRUE(doc["threads"][1]["gpu"]["children"].empty());
    // The path is root, Step, Draw: Step is a CPU zone and is still written in the GPU view, as
    // the parent that leads to the GPU zone below it.
    const ordered_json &gpu_draw = doc["threads"][0]["gpu"]["children"][0]["children"][0];
    EXPECT_EQ(keys(gpu_draw), (std::vector<std::string>{"event", "kind", "elapsed_ms", "gpu_ms", "gpu_mean_ms",
                                                        "gpu_stddev_ms", "cpu_ms", "cpu_mean_ms", "cpu_stddev_ms",
                                                        "location", "children"}));
    EXPECT_EQ(gpu_draw["kind"], "gpu");
    EXPECT_DOUBLE_EQ(gpu_draw["gpu_ms"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(gpu_draw["gpu_mean_ms"].get<double>(), 0.5);
    // 0.1 comes from the two history samples set at the top, not from the frame: the frame itself
    // supplies just the 0.5 of gpu_ms.
    EXPECT_DOUBLE_EQ(gpu_draw["gpu_stddev_ms"].get<double>(), 0.1);
    // A CPU subtree without GPU zones spans nothing in the GPU view.
    EXPECT_DOUBLE_EQ(doc["threads"][1]["gpu"]["elapsed_ms"].get<double>(), 0.0);
    main::profiler_history.clear();
}

TEST(Profiler_Export, NamesAreEscapedAsTheJsonLibraryEscapesThem) {
    // Each name, written as a zone's event and its file path, must read exactly as the JSON
    // library writes the same text, invalid UTF-8 replaced by U+FFFD.
    std::string every_ascii;
    // Bytes 1 to 127 cover every ASCII control character, the quote and the backslash in one name.
    // NUL is left to its own entry in the list, since it would cut the file path, a C string, at
    // its first byte.
    for (int c = 1; c < 128; ++c) every_ascii += char(c);
    const std::string names[] = {
        "",
        "plain zone",
        every_ascii,
        std::string("nul \0 inside", 13),
        "\"\\\"\\",
        "caf\xc3\xa9 \"q\"\n",  // UTF-8 beside escapes
        "bad \xff byte",
        "cut \xc3",
        "\x1f\x7f\b\f\r",
    };
    for (const std::string &text : names) {
        kp::Profile_Node node;
        name(&node, text);
        // The event keeps a pointer into text, so the string must outlive the node. It does: the
        // names array lives until the loop has ended, the node just for one round.
        node.event.file = text.c_str();
        std::string out;
        main::profiler_write_node_json(&out, &node, 0, 0, true);
        // The arguments of dump ask for one line (-1), for non-ASCII characters kept as UTF-8
        // (false), and for U+FFFD in place of invalid bytes. Without the replace handler dump
        // would throw on the names with a stray or cut-off byte.
        const std::string expected =
            nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // The search text includes the key, both quotes and the trailing comma and line feed, so a
        // name that was cut short or had something added cannot match.
        EXPECT_NE(out.find("\t\"event\": " + expected + ",\n"), std::string::npos) << expected << "\n" << out;
        // The C string of the path ends at a NUL byte.
        const std::string path = nlohmann::json(std::string(text.c_str()))
                                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        EXPECT_NE(out.find("\t\"file_path\": " + path + ",\n"), std::string::npos) << path << "\n" << out;
    }
}

TEST(Profiler_Export, FileNameCarriesUnpaddedMilliseconds) {
    EXPECT_EQ(main::profiler_json_file_name(1'700'000'000'123), "profiler-fumoraxy-utms-1700000000123.json");
    // The second stamp ends in 007. The milliseconds are part of one whole number; printing
    // seconds and remainder separately without padding would turn 1700000001007 into 17000000017.
    EXPECT_EQ(main::profiler_json_file_name(1'700'000'001'007), "profiler-fumoraxy-utms-1700000001007.json");
}

// Real frames of the profiler written through the file system into the working directory.
struct Profiler_Export_Files : ::testing::Test {
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    fsys::path dir = fsys::temp_directory_path() / ("fumo_profiler_export_" + std::to_string(::getpid()));
    fsys::path previous = fsys::current_path();
    kio::Context fs;
    // GoogleTest runs TearDown even when an ASSERT in SetUp has failed. This flag keeps TearDown
    // from closing a file system that was not opened.
    bool started = false;
    std::vector<main::Dialog> shown;

    void SetUp() override {
        fsys::remove_all(dir);
        fsys::create_directories(dir);
        // An export without a path writes to the working directory, so that directory must be the
        // temporary one before a test body runs.
        fsys::current_path(dir);
        ASSERT_TRUE(kio::init(&fs, nullptr, "fumoraxy", kio::Init_Flag::MEM));
        started = true;
        // The provider is a pointer to this fixture plus a lambda without captures that casts it
        // back. TearDown must replace it, or a later dialog would write through a dangling
        // pointer.
        main::set_dialog_provider({this, [](void *self, const main::Dialog &d) {
                                       static_cast<Profiler_Export_Files *>(self)->shown.push_back(d);
                                   }});
        main::profiler_viewing_frame_offset = 0;
        kp::init(kp::flag_recording);
    }
    void TearDown() override {
        kp::fini();
        main::set_dialog_provider(main::dialog_provider_stderr);
        if (started) kio::fini(&fs);
        // Step out of the directory before deleting it, so the process is not left in one that no
        // longer exists.
        fsys::current_path(previous);
        fsys::remove_all(dir);
    }
    // A frame is shown once two later iterations have closed it and its number is past 0.
    void record_frames(int count) {
        // One round records one closed zone and hands it over with the time the round began. The
        // ASSERTs here leave this helper alone, not the calling test, so a failed recording shows
        // up again in the test's own checks.
        for (int i = 0; i < count; ++i) {
            const kui::i64 start = kp::now_ns();
            kp::Event *e = nullptr;
            ASSERT_TRUE(kp::record_event(kp::Event_Kind::Begin_Block, "Zone \"quoted\"\\", core::Source_Location::current(), &e));
            ASSERT_TRUE(kp::record_event(kp::Event_Kind::End_Block, "Zone \"quoted\"\\", core::Source_Location::current(), &e));
            kp::process_events(start);
        }
    }
    std::vector<fsys::path> json_files() {
        std::vector<fsys::path> out;
        for (const auto &entry : fsys::directory_iterator(dir))
            if (entry.path().extension() == ".json") out.push_back(entry.path());
        return out;
    }
};

TEST_F(Profiler_Export_Files, WritesTheShownFrameToTheGeneratedName) {
    record_frames(5);
    // The clock is read before and after and divided the same way, so the stamp must lie between
    // the two, ends included. Equal values are normal when the export takes less than a
    // millisecond.
    const kui::i64 before = core::wall_clock_ns() / 1'000'000;
    main::report_profiler_export(&fs, main::PROFILER_EXPORT_CPU | main::PROFILER_EXPORT_GPU);
    const kui::i64 after = core::wall_clock_ns() / 1'000'000;
    const std::vector<fsys::path> files = json_files();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = files[0].filename().string();
    const std::string prefix = "profiler-fumoraxy-utms-";
    ASSERT_EQ(file.rfind(prefix, 0), 0u) << file;
    // stoll stops at the first character that is not a digit, so the ".json" behind the number
    // does no harm.
    const kui::i64 stamp = std::stoll(file.substr(prefix.size()));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);

    std::ifstream in(files[0]);
    const ordered_json doc = ordered_json::parse(in);
    ASSERT_FALSE(doc["threads"].empty());
    const ordered_json &zone = doc["threads"][0]["cpu"]["children"][0];
    EXPECT_EQ(zone["event"], "Zone \"quoted\"\\");
    EXPECT_GT(zone["location"]["line"].get<int>(), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Export to JSON Success");
    EXPECT_EQ(shown[0].message, "Export to JSON Successful, Path: \"" + file + "\"");
    EXPECT_EQ(shown[0].icon, "popup_success");
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"OK"}));
}

TEST_F(Profiler_Export_Files, EmptyFrameAndFailedWriteReportAnError) {
    std::string written = "stale";
    // Nothing recorded yet: the shown slot is empty.
    EXPECT_FALSE(main::profiler_export_to_json(&fs, "", main::PROFILER_EXPORT_GPU, &written));
    // The "stale" text shows that a failed export clears the output instead of leaving the caller
    // an old path.
    EXPECT_EQ(written, "");
    main::report_profiler_export(&fs, main::PROFILER_EXPORT_GPU);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Export to JSON Error");
    EXPECT_EQ(shown[0].message, "Failed to export to JSON");
    EXPECT_EQ(shown[0].icon, "popup_error");
    EXPECT_TRUE(json_files().empty());

    record_frames(5);
    written = "stale";
    // Now there is a frame to write, so this failure comes from the path: the directory "missing"
    // was never created.
    EXPECT_FALSE(main::profiler_export_to_json(&fs, (dir / "missing" / "p.json").string(), 3, &written));
    EXPECT_EQ(written, "");
    EXPECT_TRUE(main::profiler_export_to_json(&fs, (dir / "given.json").string(), 3, &written));
    EXPECT_EQ(written, (dir / "given.json").string());
    EXPECT_TRUE(fsys::exists(dir / "given.json"));
}

TEST_F(Profiler_Export_Files, CtrlClickStartsTheEditorWithFileAndLine) {
    if (const char *path = std::getenv("PATH")) fs.environment["PATH"] = path;
    kio::process_init(&fs, kio::INIT_ALL);
    const fsys::path editor = dir / "editor";
    const fsys::path args = dir / "args";
    // The script records its argument count and first argument. It writes a .tmp file and renames
    // it, so args appears with its full content; the wait below tests just for existence and could
    // otherwise read a half-written line. The temporary ofstream closes at the end of this
    // statement, before the script is run.
    std::ofstream(editor) << "#!/bin/sh\necho \"$#:$1\" > \"" << args.string() << ".tmp\"\nmv \"" << args.string()
                          << ".tmp\" \"" << args.string() << "\"\n";
    fsys::permissions(editor, fsys::perms::owner_all);
    kp::Event zone;
    zone.file = "src/zone file.cpp";  // a space stays inside the one argument
    zone.line = 42;
    main::open_zone_in_editor(&fs, editor.string(), zone);
    // Detached: nobody waits for it, so wait for what it leaves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // If the editor never starts, the loop gives up at the deadline, the line read stays empty and
    // the comparison fails, instead of the test hanging.
    while (!fsys::exists(args) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(args);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "1:src/zone file.cpp:42");
    // A missing program or no program at all: nothing starts, nothing breaks.
    main::open_zone_in_editor(&fs, (dir / "no-such-editor").string(), zone);
    main::open_zone_in_editor(&fs, "", zone);
}

}  // namespace
