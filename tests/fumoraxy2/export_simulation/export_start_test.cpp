// The export start's refusals, the overwrite question and its buttons, the ready and end steps,
// the destination checks of Render nodes, and the particle record and axes, without GL.
#include "../setup_fixture.h"

#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/nodes/node_render.h"
#include "kam/abc/alembic.h"
#include "support/test_support.h"

#define ALLOC_COUNTER_READ_ONLY
#include "alloc_counter.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = fumoraxy_simulator;
using core::f32;
using core::f64;
using core::i64;
using core::u16;
using core::u8;
using core::u64;
using core::usize;

struct Recorder {
    std::vector<main::Dialog> dialogs;
    static void show(void *user, const main::Dialog &d) { static_cast<Recorder *>(user)->dialogs.push_back(d); }
};

class Export_Start : public ::testing::Test, public setup_test::Project_Fixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(kts::init(2)); }
    static void TearDownTestSuite() { kts::fini(); }
    void SetUp() override {
        start_project();
        ASSERT_TRUE(kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
        sim = std::make_unique<fs::Context>();
        sim->kio_ctx = &kio_ctx;
        saved = main::dialog_provider();
        main::set_dialog_provider({&recorder, Recorder::show});
        point_app();
    }
    void TearDown() override {
        main::export_cancel(&state);
        main::set_dialog_provider(saved);
        main::export_app = {};
        kio::fini(&kio_ctx);
        stop_project();
    }
    void point_app() {
        main::export_app = {};
        main::export_app.graph = project.graph;
        main::export_app.sim = sim.get();
        main::export_app.project_time = &project.time;
        main::export_app.project_playing = &project.playing;
        main::export_app.timeline_loop = &project.settings.loop;
        main::export_app.simulation_reset_request = &main::simulation_reset_request;
        main::export_app.show_home_screen = true;
    }
    // Simulation → Volume, and an Export: VDB node on the Volume, writing into out/.
    nodes::Node_Export_VDB *vdb_project() {
        Minimal m = add_exportable_scene();
        simulation = m.sim;
        auto *v = add<nodes::Node_Export_VDB>();
        setup_test::link(m.volume, "Volume", &v->node, "VDB");
        v->directory = tmp.file("out");
        v->filename = "v_####";
        v->num_exported_frames = 7;
        return v;
    }
    nodes::Node_Export_Particles *particles_node() {
        auto *p = add<nodes::Node_Export_Particles>();
        p->directory = tmp.file("abc");
        p->filename = "p";
        p->single_file = false;
        return p;
    }
    void start(std::vector<graph::Node *> list, bool check_overwrite = false) {
        recorder.dialogs.clear();
        main::export_init(&state, 5.0, list, check_overwrite);
    }

public:
    nodes::Node_Simulation *simulation = nullptr;
    graph::Context *project_graph() { return project.graph; }

protected:
    fumo_test::Temp_Dir tmp;
    kio::Context kio_ctx;
    std::unique_ptr<fs::Context> sim;
    Recorder recorder;
    main::Dialog_Provider saved;
    main::Export_State state;
};

TEST_F(Export_Start, refusals_show_their_dialog_and_touch_nothing) {
    struct Case {
        const char *label;
        void (*spoil)(nodes::Node_Export_VDB *v, Export_Start *t);
        const char *heading;
        const char *message;
    };
    const Case cases[] = {
        {"forbidden character", [](nodes::Node_Export_VDB *v, Export_Start *) { v->filename = "a?b"; },
         "Cannot export", "One or more export nodes have an invalid filepath."},
        // ":" is an ordinary character of a Linux name; "|" is not allowed after the drive either.
        {"forbidden character after the drive",
         [](nodes::Node_Export_VDB *v, Export_Start *) { v->directory = "C:/ren|ders"; }, "Cannot export",
         "One or more export nodes have an invalid filepath."},
        {"unknown mount", [](nodes::Node_Export_VDB *v, Export_Start *) { v->directory = "nosuchmount://x"; },
         "Cannot export", "One or more export nodes have an invalid filepath."},
        {"no directory", [](nodes::Node_Export_VDB *v, Export_Start *) { v->directory.clear(); }, "Cannot export",
         "One or more export nodes have no directory set."},
        {"no file name", [](nodes::Node_Export_VDB *v, Export_Start *) { v->filename.clear(); }, "Cannot export",
         "One or more export nodes have no filename set."},
        {"no Volume",
         [](nodes::Node_Export_VDB *v, Export_Start *) {
             for (graph::Input_Pin *in : v->node.inputs) graph::unlink_pin(in);
         },
         "Cannot Export", "One of the VDB Export nodes is not connected to a Volume node."},
        {"no Simulation", [](nodes::Node_Export_VDB *, Export_Start *t) { t->simulation->node.disabled = true; },
         "Cannot Export", "The project has no Simulation node to export."},
        // The step would simulate no frame: the export would wait for ever.
        {"a set-up error",
         [](nodes::Node_Export_VDB *, Export_Start *t) {
             for (graph::Node *n : t->project_graph()->nodes)
                 if (graph::Input_Pin *lights = nodes::find_input_pin_by_label(n, "Lights")) graph::unlink_pin(lights);
         },
         "Cannot Export", "Connect a lighting node to the \"Shading\" node; nothing was exported."},
        {"a voxel that is no length", [](nodes::Node_Export_VDB *, Export_Start *t) { t->simulation->voxel_size = 0; },
         "Cannot Export", "The Simulation node's voxel size (0) is not a length from 0.001 to 1e+30; nothing was exported."},
        {"a voxel past any scene", [](nodes::Node_Export_VDB *, Export_Start *t) { t->simulation->voxel_size = 3.4e38; },
         "Cannot Export",
         "The Simulation node's voxel size (3.4e+38) is not a length from 0.001 to 1e+30; nothing was exported."},
        {"a frame count that is no number",
         [](nodes::Node_Export_VDB *v, Export_Start *) { v->num_frames = graph::Integer{std::nan("")}; }, "Cannot Export",
         "Export: VDB: its frame count (NaN) is not a number of frames; nothing was exported."},
        {"the folder of a project never saved",
         [](nodes::Node_Export_VDB *v, Export_Start *) { v->directory = "$(projectdir)/$(project)"; },
         "Save the project first",
         "The export's output folder is the project's folder ($(projectdir)), and this project has not been saved "
         "yet. Save it, then export again."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        clear_graph();
        point_app();
        nodes::Node_Export_VDB *v = vdb_project();
        c.spoil(v, this);
        start({&v->node});
        EXPECT_FALSE(state.exporting);
        ASSERT_EQ(recorder.dialogs.size(), 1u);
        EXPECT_EQ(recorder.dialogs[0].title, "Export Error");
        EXPECT_EQ(recorder.dialogs[0].heading, c.heading);
        EXPECT_EQ(recorder.dialogs[0].message, c.message);
        EXPECT_EQ(v->num_exported_frames, 7);
        EXPECT_TRUE(main::export_app.show_home_screen);
        EXPECT_EQ(main::simulation_reset_request, 0);
    }
}

TEST_F(Export_Start, an_untitled_project_is_asked_to_be_saved_before_exporting_into_its_folder) {
    static int save_as_asked = 0;
    save_as_asked = 0;
    main::export_app.save_project_as = [] { ++save_as_asked; };
    (void)add_exportable_scene();
    nodes::Node_Export_Particles *p = particles_node();
    p->filename = "$(projectdir)_p";
    start({&p->node});
    EXPECT_FALSE(state.exporting);
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    const main::Dialog d = recorder.dialogs[0];
    EXPECT_EQ(d.heading, "Save the project first");
    EXPECT_EQ(d.buttons, (std::vector<std::string>{"Save As", "Cancel"}));
    ASSERT_NE(d.callback, nullptr);
    d.callback(d.user, 1);
    EXPECT_EQ(save_as_asked, 0);
    d.callback(d.user, 0);
    EXPECT_EQ(save_as_asked, 1);

    // Once saved, the folder is known and the export starts.
    const std::string saved_path = tmp.file("shot.fumo");
    main::export_app.project_path = &saved_path;
    p->filename = "p";
    p->directory = "$(projectdir)/abc";
    start({&p->node});
    EXPECT_TRUE(recorder.dialogs.empty());
    EXPECT_TRUE(state.exporting);
}

TEST_F(Export_Start, overwrite_question_waits_for_its_answer) {
    Minimal m = add_exportable_scene();
    m.sim->looping_mode = fs::Simulation_Looping_Mode::Loop_Simulation;
    nodes::Node_Export_Particles *p = particles_node();
    p->first_frame = graph::Integer{10};
    p->num_frames = graph::Integer{20};
    p->stride_frames = graph::Integer{1};
    std::filesystem::create_directories(tmp.path / "abc");
    std::ofstream(tmp.path / "abc" / "p_0.abc") << "old";
    const std::string first = main::get_export_node_filename(&p->node, 0, 0, main::export_name_sources());
    ASSERT_EQ(first, tmp.file("abc/p_0.abc"));

    // The question, with nothing started.
    start({&p->node}, true);
    EXPECT_FALSE(state.exporting);
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    main::Dialog question = recorder.dialogs[0];
    EXPECT_EQ(question.title, "Files will be overwritten");
    EXPECT_EQ(question.heading, "Export will result in files being overwritten");
    EXPECT_EQ(question.message, tmp.file("abc/p_0.abc") + " already exists; continuing to export will overwrite it "
                                "and any other existing files of this export.");
    EXPECT_EQ(question.icon, "popup_warning");
    EXPECT_EQ(question.buttons, (std::vector<std::string>{"Overwrite", "Cancel", "Disable Warning"}));
    ASSERT_NE(question.callback, nullptr);

    // "Cancel" and "Disable Warning" start nothing; the second turns the question off.
    question.callback(question.user, 1);
    EXPECT_FALSE(state.exporting);
    EXPECT_TRUE(main::export_app.export_warn_on_overwrite);
    question.callback(question.user, 2);
    EXPECT_FALSE(state.exporting);
    EXPECT_FALSE(main::export_app.export_warn_on_overwrite);

    // "Overwrite" starts the suspended export: the rewind, the reset request, the home screen
    // cleared, and the end of a looped export one pass after its last frame.
    main::export_app.export_warn_on_overwrite = true;
    start({&p->node}, true);
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    project.time = 3;
    recorder.dialogs[0].callback(recorder.dialogs[0].user, 0);
    EXPECT_TRUE(state.exporting);
    EXPECT_EQ(state.particle_node_count, 1);
    EXPECT_EQ(state.max_frame, 50);  // ready at 30 (last frame 29 + 1), 20 frames of stride 1
    EXPECT_EQ(state.run_frames, 20);  // the pass before the first frame is none of them
    EXPECT_EQ(state.start_time, 5.0);
    EXPECT_EQ(project.time, 0);
    EXPECT_TRUE(project.playing);
    EXPECT_EQ(main::simulation_reset_request, main::EXPORT_RESET_REQUEST_HARD);
    EXPECT_FALSE(main::export_app.show_home_screen);
    EXPECT_TRUE(sim->sim_ctx.should_reset_loop);

    // export_cancel returns everything to zero, and again on a zero record.
    main::export_cancel(&state);
    EXPECT_FALSE(state.exporting);
    EXPECT_TRUE(state.particle_nodes.empty());
    EXPECT_EQ(p->sample.ptr, nullptr);
    main::export_cancel(&state);

    // A command-line run asks nobody: it refuses on standard error and fails the run, also
    // when the window's question was turned off.
    main::set_dialog_provider(main::dialog_provider_stderr);
    for (const bool warn : {true, false}) {
        SCOPED_TRACE(warn ? "the question on" : "the question off");
        main::batch_run_reset();
        main::export_app.batch = true;
        main::export_app.export_warn_on_overwrite = warn;
        main::export_init(&state, 0, std::vector<graph::Node *>{&p->node}, true);
        EXPECT_FALSE(state.exporting);
        EXPECT_TRUE(main::batch_run_failed());
        EXPECT_EQ(p->sample.ptr, nullptr);
    }
    std::error_code ec;
    EXPECT_EQ(std::filesystem::file_size(tmp.path / "abc" / "p_0.abc", ec), 3u) << "nothing was written";
    main::batch_run_reset();
}

TEST_F(Export_Start, an_existing_single_file_cache_is_asked_about) {
    nodes::Node_Export_Particles *p = particles_node();
    p->single_file = true;
    p->filename = "p_#####";
    std::filesystem::create_directories(tmp.path / "abc");
    std::ofstream(tmp.path / "abc" / "p.abc") << "old";
    start({&p->node}, true);
    EXPECT_FALSE(state.exporting);
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].title, "Files will be overwritten");
}

// Every file the export would write is looked for before any is written, not only the first:
// an earlier run's later frame is asked about, naming it, and a file the export would not write
// is not.
TEST_F(Export_Start, every_file_of_the_export_is_checked_before_overwriting) {
    nodes::Node_Export_VDB *v = vdb_project();
    nodes::Node_Export_Particles *p = particles_node();
    auto *r = add<nodes::Node_Render>();
    r->directory = tmp.file("img");
    r->filename = "$(name)_###";
    r->file_type = nodes::Exported_Image_File_Type::Png;
    r->export_mode = nodes::Export_Image_Mode::Sequence;
    r->first_frame = graph::Integer{0};
    r->unbounded_num_frames = graph::Integer{3};
    r->stride_frames = graph::Integer{1};
    // Both rows are written: "Render All" and the Alpha row's own destination.
    nodes::node_render_link_channels(&r->rows[1]->src.channels[0], &r->rows[1]->dst.channels[0]);
    r->rows[1]->dst.name = "Alpha";
    struct Case {
        const char *label;
        bool absolute;     // absolute frame numbers on every node
        bool single_file;  // of the particle node
        const char *existing;  // relative to the test folder
        bool asked;
    };
    const Case cases[] = {
        {"a later VDB frame", false, false, "out/v_0003.vdb", true},
        {"past the last VDB frame", false, false, "out/v_0004.vdb", false},
        {"an absolute VDB frame", true, false, "out/v_0012.vdb", true},
        {"an index where absolute frames are written", true, false, "out/v_0001.vdb", false},
        {"a later particle frame", false, false, "abc/p_3.abc", true},
        {"another file in the folder", false, false, "abc/q_3.abc", false},
        {"the single-file cache", false, true, "abc/p.abc", true},
        {"a per-frame cache where one file is written", false, true, "abc/p_0.abc", false},
        {"the second destination's last frame", false, false, "img/Alpha_002.png", true},
        {"a destination never written", false, false, "img/Depth_000.png", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(tmp.path / "out");
        std::filesystem::remove_all(tmp.path / "abc");
        std::filesystem::remove_all(tmp.path / "img");
        const std::filesystem::path existing = tmp.path / c.existing;
        std::filesystem::create_directories(existing.parent_path());
        std::ofstream(existing) << "old";
        // Frames 10 to 13, numbered 0 to 3 unless absolute.
        auto frames = [&](auto *node) {
            node->first_frame = graph::Integer{10};
            node->num_frames = graph::Integer{4};
            node->stride_frames = graph::Integer{1};
            node->absolute_frames = c.absolute;
        };
        frames(v);
        frames(p);
        r->absolute_frames = false;
        p->single_file = c.single_file;
        main::export_app.export_warn_on_overwrite = true;
        recorder.dialogs.clear();
        const bool clear = main::check_export_overwrite(std::vector<graph::Node *>{&v->node, &p->node, &r->node}, nullptr);
        EXPECT_EQ(clear, !c.asked);
        ASSERT_EQ(recorder.dialogs.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(recorder.dialogs[0].message.find(existing.string() + " already exists"), 0u)
                << recorder.dialogs[0].message;
        }
        std::error_code ec;
        EXPECT_EQ(std::filesystem::file_size(existing, ec), 3u) << "nothing was written";
    }

    // The check only looks: a running export's claim of its folder stays, so a file someone
    // else puts there meanwhile is still not replaced by that export.
    std::filesystem::remove_all(tmp.path / "out");
    std::filesystem::create_directories(tmp.path / "out");
    const std::string running = (tmp.path / "out" / "v_0000.vdb").string();
    ASSERT_TRUE(kio::claim_folder(&kio_ctx, tmp.file("out"), {}));
    EXPECT_TRUE(main::check_export_overwrite(std::vector<graph::Node *>{&v->node}, nullptr));
    std::ofstream(running) << "someone else's";
    int error = 0;
    EXPECT_FALSE(kio::write_entire_file_replacing(&kio_ctx, running, std::string_view("mine"), &error));
    EXPECT_EQ(error, EEXIST);
    kio::release_folder_claim(&kio_ctx, tmp.file("out"));
}

// The file system's stop check as a test drives it: counts the questions, says yes from the
// `stop_at`-th on (0: never).
u64 stop_questions = 0;
u64 stop_at = 0;
bool stop_after_questions() { return ++stop_questions, stop_at != 0 && stop_questions >= stop_at; }

// The start of an export costs what its folder holds, whatever its frame count: it names no
// frame and claims no file before the first frame. Its heap allocations, its stop questions and
// what it claims are the same at 10 frames as at the most one export writes, with the same
// files in the folder (a frame of the export among them, found and asked about, and others);
// stopped at any of its questions it gives up without a word: no export, no folder left made,
// nothing left claimed.
TEST_F(Export_Start, a_start_costs_what_its_folder_holds_whatever_its_frame_count) {
    (void)add_exportable_scene();
    nodes::Node_Export_Particles *p = particles_node();
    kio::set_stop_check(&kio_ctx, stop_after_questions);
    struct Work {
        long allocations = 0;
        long long peak = 0;  // bytes held at once beyond those at the start
        u64 questions = 0;
        usize claims = 0;  // the folders claimed, and the names they hold
        bool operator==(const Work &) const = default;
    };
    const auto claims = [&] {
        usize n = 0;
        for (const auto &[id, folder] : kio_ctx.claimed_folders) n += folder.names.size() + 1;
        return n;
    };
    const auto started = [&](i64 frames, const char *existing, bool check_overwrite) {
        std::filesystem::remove_all(tmp.path / "abc");
        std::filesystem::create_directories(tmp.path / "abc");
        for (const char *name : {"notes.txt", "q_3.abc", "p_x.abc"}) std::ofstream(tmp.path / "abc" / name) << "old";
        if (existing) std::ofstream(tmp.path / "abc" / existing) << "old";
        p->num_frames = graph::Integer{f64(frames)};
        main::export_cancel(&state);
        recorder.dialogs.clear();
        stop_questions = stop_at = 0;
        Work w;
        const long before = alloc_counter::allocations.load();
        const alloc_counter::Peak_Watch watch;
        main::export_init(&state, 5.0, std::vector<graph::Node *>{&p->node}, check_overwrite);
        w.allocations = alloc_counter::allocations.load() - before;
        w.peak = watch.grew();
        w.questions = stop_questions;
        w.claims = claims();
        return w;
    };
    const i64 counts[] = {10, 100000, main::EXPORT_MOST_FRAMES};
    const Work few = started(counts[0], nullptr, false);
    ASSERT_TRUE(state.exporting);
    EXPECT_EQ(few.claims, usize(1 + 3));  // the folder, with what it held
    for (const i64 frames : counts) {
        SCOPED_TRACE(frames);
        const Work w = started(frames, nullptr, false);
        ASSERT_TRUE(state.exporting);
        EXPECT_TRUE(recorder.dialogs.empty());
        // Counted work, not time: a name made or a claim of each frame shows here.
        ASSERT_EQ(w.questions, few.questions);
        ASSERT_EQ(w.claims, few.claims);
        ASSERT_LE(w.allocations, few.allocations + 8);
        ASSERT_LE(w.peak, few.peak + 4096);
        // The last frame of the export there is found, and asked about.
        const std::string last = "p_" + std::to_string(frames - 1) + ".abc";
        const Work asked = started(frames, last.c_str(), true);
        EXPECT_FALSE(state.exporting);
        ASSERT_EQ(recorder.dialogs.size(), 1u);
        EXPECT_EQ(recorder.dialogs[0].message.find(tmp.file("abc/" + last) + " already exists"), 0u)
            << recorder.dialogs[0].message;
        EXPECT_EQ(asked.claims, 0u);
        // Stopped at each of its questions.
        for (u64 at = 1; at <= w.questions; ++at) {
            SCOPED_TRACE(at);
            std::filesystem::remove_all(tmp.path / "abc");
            main::export_cancel(&state);
            recorder.dialogs.clear();
            stop_questions = 0;
            stop_at = at;
            main::export_init(&state, 5.0, std::vector<graph::Node *>{&p->node}, false);
            EXPECT_FALSE(state.exporting);
            EXPECT_TRUE(recorder.dialogs.empty());
            EXPECT_FALSE(std::filesystem::exists(tmp.path / "abc"));
            EXPECT_EQ(claims(), 0u);
        }
    }
    kio::set_stop_check(&kio_ctx, nullptr);
}

TEST_F(Export_Start, ready_and_end_steps) {
    using L = fs::Simulation_Looping_Mode;
    auto *v = add<nodes::Node_Export_VDB>();
    auto *r = add<nodes::Node_Render>();
    r->export_mode = nodes::Export_Image_Mode::Sequence;
    struct Case {
        L looping;
        f64 first, num, stride;
        i64 ready, end;
    };
    const Case cases[] = {
        {L::Loop_Simulation, 10, 5, 2, 20, 30},  // last frame 19; captures at 20, 22 .. 28
        {L::No_Looping, 10, 5, 2, 10, 20},
        {L::Repeat_Simulation, 10, 5, 2, 10, 20},
        {L::Loop_Simulation, 10, 20, 1, 30, 50},
        {L::No_Looping, 2.5, 3.4, 1.5, 3, 9},  // rounded half away from zero: 3, 3, 2
        // The export simulates from step 0: a first frame before it captures from there on.
        {L::No_Looping, -1, 10, 1, -1, 10},
        {L::No_Looping, -5, 3, 2, -5, 7},  // captures at 1, 3, 5
        {L::Repeat_Simulation, -4, 3, 2, -4, 6},  // at 0, 2, 4
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.num << " " << c.stride);
        v->first_frame = r->first_frame = graph::Integer{c.first};
        v->num_frames = r->unbounded_num_frames = graph::Integer{c.num};
        v->stride_frames = r->stride_frames = graph::Integer{c.stride};
        EXPECT_EQ(main::get_export_ready_step(c.looping, v), c.ready);
        EXPECT_EQ(main::get_export_ready_step(c.looping, r), c.ready);
        EXPECT_EQ(main::get_render_export_end_step(c.looping, r), c.end);
    }
}

TEST_F(Export_Start, render_destinations) {
    auto *r = add<nodes::Node_Render>();
    ASSERT_EQ(r->rows.size(), 2u);
    nodes::Node_Render_Row &all = *r->rows[0], &alpha = *r->rows[1];
    r->filename = "out_#####";
    std::string reason;
    EXPECT_TRUE(nodes::node_render_can_export_with_reason(r, &reason)) << reason;

    // The Alpha row gets a destination of its own: two destinations need "$(name)".
    nodes::node_render_link_channels(&alpha.src.channels[0], &alpha.dst.channels[0]);
    struct Case {
        const char *all_name, *alpha_name, *filename;
        nodes::Exported_Image_File_Type type;
        nodes::EXR_Type exr;
        const char *reason;  // empty: exportable
    };
    using T = nodes::Exported_Image_File_Type;
    using X = nodes::EXR_Type;
    const Case cases[] = {
        {"Render All", "Alpha", "out_#####", T::Png, X::Single_Layer,
         "Multiple destinations with no $(name) or $(safename) in filename"},
        {"Render All", "Alpha", "$(name)_#####", T::Png, X::Single_Layer, ""},
        {"Render All", "Alpha", "$(safename)_#####", T::Tga, X::Single_Layer, ""},
        {"Render All", "Render All", "$(name)", T::Png, X::Single_Layer, "Duplicate destination name: Render All"},
        {"Render All", "Render All", "out", T::Exr, X::Multi_Layer, ""},
        {"Render All", "", "out", T::Exr, X::Multi_Part, ""},
        {"Render All", "", "$(name)", T::Exr, X::Single_Layer, "Connected destination with no name set"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.all_name << "/" << c.alpha_name << " " << c.filename);
        all.dst.name = c.all_name;
        alpha.dst.name = c.alpha_name;
        r->filename = c.filename;
        r->file_type = c.type;
        r->exr_type = c.exr;
        EXPECT_EQ(nodes::node_render_can_export_with_reason(r, &reason), std::string(c.reason).empty());
        EXPECT_EQ(reason, c.reason);
    }
    // No linked destination at all.
    for (auto &row : r->rows)
        for (nodes::Node_Render_Channel &ch : row->dst.channels) nodes::node_render_unlink_channel(&ch);
    EXPECT_FALSE(nodes::node_render_can_export_with_reason(r, &reason));
    EXPECT_EQ(reason, "No destination mappings");
}

TEST(Export_Particles, record_fields_and_axes) {
    // One record as the simulator lays it out.
    std::array<u8, main::GPU_PARTICLE_RECORD_SIZE> record{};
    auto put_f32 = [&](size_t at, f32 v) { std::memcpy(record.data() + at, &v, 4); };
    auto put_half = [&](size_t at, f32 v) {
        u16 h = kam::float_to_half(v);
        std::memcpy(record.data() + at, &h, 2);
    };
    put_f32(0, 1), put_f32(4, 2), put_f32(8, 3);
    put_half(12, 0.5f), put_half(14, 9);  // size, time offset
    put_half(16, 4), put_half(18, 5), put_half(20, 6), put_half(22, 7);  // velocity x y, z, fuel
    put_f32(24, 11), put_f32(28, 1.25f);  // current lifetime, lifetime
    put_half(32, 0.25f), put_half(34, 0.5f), put_half(36, 0.75f), put_half(38, 2);  // colour, density
    const core::u32 id = 123456;
    std::memcpy(record.data() + 80, &id, 4);
    const main::Particle_Record_Fields p = main::decode_particle_record(record);
    EXPECT_EQ(p.position, (std::array<f32, 3>{1, 2, 3}));
    EXPECT_EQ(p.velocity, (std::array<f32, 3>{4, 5, 6}));
    EXPECT_EQ(p.color, (std::array<f32, 3>{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(p.density, 2);
    EXPECT_EQ(p.lifetime, 1.25f);
    EXPECT_EQ(p.size, 0.5f);
    EXPECT_EQ(p.id, id);

    // The particles take the volumes' axes (the Z-up right-handed system is the simulation's
    // own), so the two caches of one project line up.
    using C = fs::CoordinateSystem;
    struct Case {
        C system;
        std::array<f64, 3> point, velocity;
    };
    const Case cases[] = {
        {C::Y_Up_Left_Handed, {1, 3, 2}, {0, 0, 1}},
        {C::Y_Up_Right_Handed, {1, 3, -2}, {0, 0, -1}},
        {C::Z_Up_Left_Handed, {1, -2, 3}, {0, -1, 0}},
        {C::Z_Up_Right_Handed, {1, 2, 3}, {0, 1, 0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(main::output_axes_apply(c.system, {1, 2, 3}), c.point) << int(c.system);
        EXPECT_EQ(main::output_axes_apply(c.system, {0, 1, 0}), c.velocity) << int(c.system);
    }
}

}  // namespace
