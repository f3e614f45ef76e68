// The command-line export's selection of nodes and their output names, the mode table, the
// output-folder check and the marker file.
#include "fumoraxy2/main/commandline_export.h"
#include "fumoraxy2/main/main_internal.h"

#include "fumoraxy2/nodes/node_export.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/nodes.h"
#include "graph/graph.h"

#include "kio/kio.h"
#include "kts/kts.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace stdfs = std::filesystem;

class Selection_Test : public ::testing::Test {
protected:
    graph::Registry registry;
    graph::Context *graph = nullptr;

    void SetUp() override {
        std::string message;
        ASSERT_TRUE(main::register_all_node_types(&registry, &message)) << message;
        graph = graph::new_context(&registry);
    }
    void TearDown() override {
        graph::delete_context(graph, true);
        graph::registry_fini(&registry);
    }
    template <class T>
    T *add() {
        T *n = graph::new_node<T>(&registry);
        graph::add_node(graph, &n->node);
        return n;
    }
    // Links the Simulation node's output labelled `out` into the input labelled `in`.
    void feed(nodes::Node_Simulation *sim, std::string_view out, graph::Node *to, std::string_view in) {
        graph::Output_Pin *o = nullptr;
        for (graph::Output_Pin *p : sim->node.outputs)
            if (p->info->label == out) o = p;
        graph::Input_Pin *i = nodes::find_input_pin_by_label(to, in);
        ASSERT_NE(o, nullptr);
        ASSERT_NE(i, nullptr);
        graph::link_pin(o, i);
    }
};

TEST(Export_Mode, table_of_modes) {
    struct Case {
        std::string_view mode;
        bool known, render, vdb, particles;
    } cases[] = {
        {"--export", true, true, true, true},         {"--export-all", true, true, true, true},
        {"--export-image", true, true, false, false}, {"--export-vdb", true, false, true, false},
        {"--export-particles", true, false, false, true}, {"--exporter", false, false, false, false},
        {"--export-images", false, false, false, false},  {"--EXPORT-VDB", false, false, false, false},
    };
    for (const Case &c : cases) {
        main::Export_Mode_Selection s = main::export_mode_selection(c.mode);
        EXPECT_EQ(s.known, c.known) << c.mode;
        EXPECT_EQ(s.render, c.render) << c.mode;
        EXPECT_EQ(s.vdb, c.vdb) << c.mode;
        EXPECT_EQ(s.particles, c.particles) << c.mode;
    }
}

TEST(Export_Mode, the_first_argument_beginning_export_decides_and_element_0_counts) {
    using V = std::vector<std::string>;
    EXPECT_EQ(main::find_export_mode_argument(V{"prog", "a.fumo"}), nullptr);
    V args{"prog", "--nosplash", "--export-vdb", "out", "--export-image", "x"};
    ASSERT_NE(main::find_export_mode_argument(args), nullptr);
    EXPECT_EQ(*main::find_export_mode_argument(args), "--export-vdb");
    V first{"--exportish", "b"};
    EXPECT_EQ(main::find_export_mode_argument(first), &first[0]);
    EXPECT_TRUE(main::is_batch_command_line(V{"prog", "--exporter"}));
    EXPECT_TRUE(main::is_batch_command_line(V{"prog", "--convert-to-read-only", "a.fumo"}));
    EXPECT_FALSE(main::is_batch_command_line(V{"prog", "--empty", "--nosplash", "a.fumo"}));
}

TEST(Export_Arguments, project_folder_warnings_and_refusals) {
    struct Case {
        std::vector<std::string> args;
        const char *project;  // null: none named
        std::vector<std::string> warnings;
        const char *error;  // a part of it; null: none
    };
    const Case cases[] = {
        {{"prog", "shot.fumo", "--export-vdb", "out", "--nosplash"}, "shot.fumo", {}, nullptr},
        {{"prog", "--export-vdb", "out"}, nullptr, {}, nullptr},
        // A folder may look like anything but an option, a project file included.
        {{"prog", "--export-vdb", "take:1#2.fumo"}, nullptr, {}, nullptr},
        {{"prog", "--empty", "--export", "out", "--nosplash"}, nullptr, {}, nullptr},
        {{"prog", "a.fumo", "b.fumo", "--export", "out"}, "a.fumo",
         {"the project 'b.fumo' is ignored: 'a.fumo' is exported"}, nullptr},
        // A second mode, with its folder or without, is refused naming it.
        {{"prog", "--export-vdb", "out", "--export-image", "x.fumo"}, nullptr, {},
         "a second export mode '--export-image' after --export-vdb"},
        {{"prog", "shot.fumo", "--export-vdb", "A", "--export-image", "B"}, nullptr, {},
         "a second export mode '--export-image' after --export-vdb: a run takes one mode"},
        {{"prog", "--export-particles", "out", "--export-vdb", "--nosplash"}, nullptr, {},
         "a second export mode '--export-vdb'"},
        // An option nobody knows, wherever it stands, a project-like one among them.
        {{"prog", "--empty", "-x.fumo", "--export", "out"}, nullptr, {}, "unknown option '-x.fumo'"},
        {{"prog", "shot.fumo", "--export-vdb", "out", "--no-splash"}, nullptr, {}, "unknown option '--no-splash'"},
        {{"prog", "--convert-to-read-only", "a.fumo", "--export-vdb", "out"}, nullptr, {},
         "--convert-to-read-only converts project files and exports nothing"},
        {{"prog", "--export-vdb"}, nullptr, {}, "--export-vdb needs an output folder after it"},
        {{"prog", "--export-vdb", "--nosplash"}, nullptr, {}, "not the option '--nosplash'"},
        {{"prog", "--export-vdb", "-h"}, nullptr, {}, "not the option '-h'"},
        {{"prog", "--export", "--export-vdb", "out"}, nullptr, {}, "not the option '--export-vdb'"},
        {{"prog", "shot.FUMO", "--export-vdb", "out"}, nullptr, {}, "'shot.FUMO' is neither an option nor a project file"},
        {{"prog", "--export-vdb", "out", "shots/"}, nullptr, {}, "'shots/' is neither"},
        {{"prog", "--export-vdb", "out", "shot.fumo.bak"}, nullptr, {}, "'shot.fumo.bak' is neither"},
    };
    for (const Case &c : cases) {
        const main::Commandline_Export_Arguments a = main::read_commandline_export_arguments(c.args);
        const std::string shown = testing::PrintToString(c.args);
        ASSERT_NE(a.mode, nullptr) << shown;
        if (c.error) {
            EXPECT_NE(a.error.find(c.error), std::string::npos) << shown << ": " << a.error;
            continue;
        }
        EXPECT_EQ(a.error, "") << shown;
        EXPECT_EQ(a.folder, a.mode + 1) << shown;
        EXPECT_EQ(a.project ? *a.project : "", c.project ? c.project : "") << shown;
        EXPECT_EQ(a.warnings, c.warnings) << shown;
    }
    // No mode: an interactive start, whatever else the arguments hold but options.
    const std::vector<std::string> interactive{"prog", "notes.txt", "shot.FUMO", "--nosplash"};
    const main::Commandline_Export_Arguments none = main::read_commandline_export_arguments(interactive);
    EXPECT_EQ(none.mode, nullptr);
    EXPECT_EQ(none.error, "");
    EXPECT_FALSE(none.help);
}

// Every run, with a mode or without, refuses an option it does not know before it starts, and
// "-h" or "--help" anywhere asks for the usage; a mistyped mode is an unknown option, a mode's
// folder is never one.
TEST(Export_Arguments, options_of_every_run) {
    struct Case {
        std::vector<std::string> args;
        bool help;
        const char *error;  // a part of it; null: none
    };
    const Case cases[] = {
        {{"prog"}, false, nullptr},
        {{"prog", "--help"}, true, nullptr},
        {{"prog", "shot.fumo", "-h", "--nosplash"}, true, nullptr},
        {{"prog", "shot.fumo", "--exprot-vdb", "OUT"}, false, "unknown option '--exprot-vdb'"},
        {{"prog", "shot.fumo", "--nosplash", "-v"}, false, "unknown option '-v'"},
        {{"prog", "-"}, false, "unknown option '-'"},
        {{"prog", "--HELP"}, false, "unknown option '--HELP'"},
        {{"prog", "--empty", "--nosplash", "a.fumo"}, false, nullptr},
        {{"prog", "--nosplash", "--empty"}, false, "--empty must be the first argument"},
        {{"prog", "--convert-to-read-only", "a.fumo", "b.fumo", "--nosplash"}, false, nullptr},
        {{"prog", "a.fumo", "--convert-to-read-only"}, false, "--convert-to-read-only must be the first argument"},
        // The folder after a mode is the folder, whatever it looks like; an unknown mode is an
        // unknown option, with its folder or without, first or after a known mode.
        {{"prog", "--export-vdb", "-x"}, false, "not the option '-x'"},
        {{"prog", "--exporter", "out"}, false, "unknown option '--exporter'"},
        {{"prog", "--empty", "--export-images"}, false, "unknown option '--export-images'"},
        {{"prog", "--export-vdb", "out", "--exporter", "b"}, false, "unknown option '--exporter'"},
        {{"prog", "--help", "--exprot-vdb"}, true, "unknown option"},
    };
    for (const Case &c : cases) {
        const main::Commandline_Export_Arguments a = main::read_commandline_export_arguments(c.args);
        const std::string shown = testing::PrintToString(c.args);
        EXPECT_EQ(a.help, c.help) << shown;
        if (c.error)
            EXPECT_NE(a.error.find(c.error), std::string::npos) << shown << ": " << a.error;
        else
            EXPECT_EQ(a.error, "") << shown;
    }
    // The usage names every mode the table knows and every option the reader takes.
    const std::string usage = main::usage_text();
    for (const char *mode : {"--export", "--export-all", "--export-image", "--export-vdb", "--export-particles"}) {
        EXPECT_TRUE(main::export_mode_selection(mode).known) << mode;
        EXPECT_TRUE(usage.find(std::string(mode) + " ") != std::string::npos ||
                    usage.find(std::string(mode) + ",") != std::string::npos)
            << mode;
    }
    for (const main::Command_Line_Option &o : main::command_line_options()) {
        EXPECT_NE(usage.find(o.name), std::string::npos) << o.name;
        if (o.name.starts_with("--")) {
            const std::vector<std::string> args{"prog", std::string(o.name)};
            EXPECT_EQ(main::read_commandline_export_arguments(args).error, "") << o.name;
        }
    }
    for (const char *code : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  70 "}) EXPECT_NE(usage.find(code), std::string::npos) << code;
    EXPECT_TRUE(usage.ends_with("\n"));
}

TEST_F(Selection_Test, linked_nodes_numbered_in_graph_order_over_all_kinds) {
    auto *sim = add<nodes::Node_Simulation>();
    auto *vdb = add<nodes::Node_Export_VDB>();
    auto *unlinked_vdb = add<nodes::Node_Export_VDB>();
    auto *particles = add<nodes::Node_Export_Particles>();
    auto *render = add<nodes::Node_Render>();
    feed(sim, "Volume", &vdb->node, "VDB");
    feed(sim, "Particles", &particles->node, "Particles");
    // A Render node fed by anything counts; its Scene input takes a Scene node's output.
    graph::Node *scene = graph::new_node(&registry, graph::type_id<nodes::Node_Scene>());
    graph::add_node(graph, scene);
    graph::link_pin(scene->outputs[0], nodes::find_input_pin_by_label(&render->node, "Scene"));
    render->file_type = nodes::Exported_Image_File_Type::Exr;

    main::Commandline_Selection all = main::select_commandline_export_nodes(graph, "--export", "/out");
    ASSERT_EQ(all.nodes.size(), 3u);
    EXPECT_EQ(all.nodes[0], &vdb->node);
    EXPECT_EQ(all.nodes[1], &particles->node);
    EXPECT_EQ(all.nodes[2], &render->node);
    EXPECT_EQ(vdb->directory, "/out/ExportVdb_0");
    EXPECT_EQ(vdb->filename, "output_#####");
    EXPECT_EQ(particles->directory, "/out/ExportParticles_1");
    EXPECT_EQ(particles->filename, "output_#####");
    EXPECT_EQ(render->directory, "/out/ExportImage_2");
    EXPECT_EQ(render->file_type, nodes::Exported_Image_File_Type::Png);
    // The unlinked node keeps its own settings.
    EXPECT_NE(unlinked_vdb->directory, "/out/ExportVdb_1");

    // "--export-all" selects the same nodes; a narrower mode numbers only its own kind.
    EXPECT_EQ(main::select_commandline_export_nodes(graph, "--export-all", "/out").nodes, all.nodes);
    main::Commandline_Selection only_vdb = main::select_commandline_export_nodes(graph, "--export-vdb", "o");
    ASSERT_EQ(only_vdb.nodes.size(), 1u);
    EXPECT_EQ(vdb->directory, "o/ExportVdb_0");
}

TEST_F(Selection_Test, a_render_node_stays_exportable_with_its_output_name) {
    // Several image destinations of one node need the destination in the name, or they would
    // all write one file; a single one keeps the plain name.
    nodes::Node_Render *renders[2] = {add<nodes::Node_Render>(), add<nodes::Node_Render>()};
    for (nodes::Node_Render *render : renders) {
        graph::Node *scene = graph::new_node(&registry, graph::type_id<nodes::Node_Scene>());
        graph::add_node(graph, scene);
        graph::link_pin(scene->outputs[0], nodes::find_input_pin_by_label(&render->node, "Scene"));
    }
    nodes::Node_Render_Row *depth = nodes::node_render_add_row(&renders[1]->node, fumoraxy_simulator::Capture_Type::Depth, false);
    ASSERT_TRUE(depth);
    depth->dst.name = "Depth";
    depth->dst.channel_count = 1;
    nodes::node_render_link_channels(&depth->src.channels[0], &depth->dst.channels[0]);

    ASSERT_EQ(main::select_commandline_export_nodes(graph, "--export-image", "/out").nodes.size(), 2u);
    for (nodes::Node_Render *render : renders) {
        std::string reason;
        EXPECT_TRUE(nodes::node_render_can_export_with_reason(render, &reason)) << reason;
        std::set<std::string> names;
        size_t written = 0;
        for (const auto &row : render->rows) {
            if (!nodes::node_render_row_is_written(*row)) continue;
            written += 1;
            names.insert(nodes::node_render_get_filename(&render->node, row->dst.name, 3, {}));
        }
        EXPECT_EQ(names.size(), written) << render->filename;
    }
    EXPECT_EQ(renders[0]->filename, "output_#####");
}



// The folders' removal goes through the file system, which runs as it does in the program.
class Folder_Test : public ::testing::Test {
protected:
    stdfs::path root;
    kio::Context kio_ctx;
    static void SetUpTestSuite() { ASSERT_TRUE(kts::init(2)); }
    static void TearDownTestSuite() { kts::fini(); }
    void SetUp() override {
        ASSERT_TRUE(kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
        root = stdfs::temp_directory_path() / ("fumoraxy_main_test_" + std::to_string(::getpid()));
        stdfs::remove_all(root);
        stdfs::create_directories(root);
    }
    void TearDown() override {
        stdfs::remove_all(root);
        kio::fini(&kio_ctx);
    }
};

TEST_F(Folder_Test, output_folder_created_or_refused_with_its_name) {
    const stdfs::path fresh = root / "a" / "b";
    std::string created = "stale";
    EXPECT_EQ(main::check_output_folder(fresh.string(), &created), "");
    EXPECT_TRUE(stdfs::is_directory(fresh));
    EXPECT_EQ(created, (root / "a").string());  // the outermost folder it made
    EXPECT_EQ(main::check_output_folder(fresh.string(), &created), "");  // an existing folder is fine
    EXPECT_EQ(created, "");
    EXPECT_EQ(main::check_output_folder((root / "a" / "c:1").string(), &created), "");
    EXPECT_EQ(created, (root / "a" / "c:1").string());
    const stdfs::path file = root / "file";
    std::ofstream(file) << "x";
    EXPECT_EQ(main::check_output_folder(file.string()), "'" + file.string() + "' exists and is not a folder");
    const std::string below_file = (file / "sub").string();
    EXPECT_NE(main::check_output_folder(below_file).find("'" + below_file + "' cannot be created"), std::string::npos);
    EXPECT_EQ(main::check_output_folder(""), "the output folder is empty");
}

TEST_F(Folder_Test, only_folders_without_files_are_removed) {
    const stdfs::path made = root / "out";
    stdfs::create_directories(made / "ExportVdb_0");
    stdfs::create_directories(made / "ExportImage_1" / "deep");
    stdfs::create_directories(made / "ExportParticles_2");
    std::ofstream(made / "ExportParticles_2" / "output.abc") << "x";
    stdfs::create_directories(root / "elsewhere");
    stdfs::create_directory_symlink(root / "elsewhere", made / "link");
    main::remove_empty_folders(made.string());
    EXPECT_FALSE(stdfs::exists(made / "ExportVdb_0"));
    EXPECT_FALSE(stdfs::exists(made / "ExportImage_1"));
    EXPECT_TRUE(stdfs::exists(made / "ExportParticles_2" / "output.abc"));
    EXPECT_TRUE(stdfs::is_symlink(made / "link"));  // a link is not followed nor removed
    EXPECT_TRUE(stdfs::is_directory(root / "elsewhere"));
    stdfs::remove_all(made);
    stdfs::create_directories(made / "a" / "b");
    main::remove_empty_folders(made.string());
    EXPECT_FALSE(stdfs::exists(made));
    main::remove_empty_folders((root / "missing").string());  // nothing there: nothing happens
    main::remove_empty_folders("");
    EXPECT_TRUE(stdfs::is_directory(root));
}

TEST_F(Folder_Test, marker_file_or_empty_folder_deleted_and_never_made) {
    const stdfs::path marker = root / ".export_sentinel";
    main::delete_marker_file(root.string());  // none there: nothing happens, nothing made
    EXPECT_FALSE(stdfs::exists(marker));
    std::ofstream(marker) << "x";
    main::delete_marker_file(root.string());
    EXPECT_FALSE(stdfs::exists(marker));
    stdfs::create_directory(marker);
    main::delete_marker_file(root.string());
    EXPECT_FALSE(stdfs::exists(marker));
    stdfs::create_directories(marker / "inside");  // a folder that is not empty stays
    main::delete_marker_file(root.string());
    EXPECT_TRUE(stdfs::exists(marker));
}

// A fatal error in a task of a batch run ends the process with its code: the exit must not
// wait for the pool that runs the task (the child is cut short by an alarm if it does).
// A storage the simulation could not have (an Import node's model the machine cannot hold, its
// read ended within the first step) that comes before a command-line export starts: the frames
// would not be what the project describes, so the run ends before the start, as one refused
// during the export ends it; a window run says so and goes on.
TEST(Storage_Refusal, one_before_a_command_line_export_starts_ends_the_run) {
    using O = main::Storage_Refusal_Outcome;
    struct Case {
        const char *what;
        bool exporting;
        core::i64 state;  // commandline_export_state
        O outcome;
    };
    const Case cases[] = {
        {"a window run", false, 0, O::Goes_On},
        {"a window run's export", true, 0, O::Stops_Export},
        {"a command-line export not started (the first steps, the Import nodes' reads)", false, 1, O::Ends_Run},
        {"a command-line export running", true, 3, O::Stops_Export},
        {"a command-line export ended", false, 4, O::Goes_On},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(main::storage_refusal_outcome(c.exporting, c.state), c.outcome);
    }
    // The first refusal kept is the run's words, said once.
    EXPECT_EQ(main::take_refusal_before_export(), "");
    main::keep_refusal_before_export("");
    EXPECT_EQ(main::take_refusal_before_export(), "");
    main::keep_refusal_before_export("the imported model of 36 vertices at the 128 x 128 x 128 grid needs 80.0 MB");
    main::keep_refusal_before_export("the particle pool of 4194304 particles needs 268.4 MB");
    EXPECT_EQ(main::take_refusal_before_export(),
              "The imported model of 36 vertices at the 128 x 128 x 128 grid needs 80.0 MB; nothing was exported.");
    EXPECT_EQ(main::take_refusal_before_export(), "");
}

TEST(Early_Exit, FromATaskEndsTheProcessWithItsCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::alarm(60);
            ASSERT_TRUE(kts::init(2));
            kts::queue(kts::context(), [](void *, core::i64) { main::early_exit(3); }, nullptr, nullptr);
            for (;;) ::pause();
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
