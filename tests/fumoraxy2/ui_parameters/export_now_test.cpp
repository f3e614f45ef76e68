// "Export Now" in the export action row: a press starts the export of that node alone (other
// export nodes of the project stay out), with the overwrite question first; the button does
// nothing while the node's file name is empty.
#include "panel_clicks.h"
#include "../setup_fixture.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/ui_parameters/ui_parameters.h"
#include "support/test_support.h"

#include <filesystem>
#include <fstream>

namespace {

namespace fs = fumoraxy_simulator;
using main_window_test::Headless;

struct Recorder {
    std::vector<main::Dialog> dialogs;
    static void show(void *user, const main::Dialog &d) { static_cast<Recorder *>(user)->dialogs.push_back(d); }
};

class Export_Now : public ::testing::Test, public setup_test::Project_Fixture {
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
        main::export_app = {};
        main::export_app.graph = project.graph;
        main::export_app.sim = sim.get();
        main::export_app.project_time = &project.time;
        main::export_app.project_playing = &project.playing;
        main::export_app.timeline_loop = &project.settings.loop;
        main::export_app.simulation_reset_request = &main::simulation_reset_request;
    }
    void TearDown() override {
        main::export_cancel(&state);
        main::set_dialog_provider(saved);
        main::export_app = {};
        kio::fini(&kio_ctx);
        stop_project();
    }
    // Frames of the node's row, then a click on "Export Now".
    void press_export_now(graph::Node *node) {
        const auto draw = [&] { main::ui_parameters_export_now_row(h.ui, node, &state, 5.0); };
        const std::array<int, 2> at =
            ui_parameters_test::drawn_centre(h, body, draw, kui::Lookup_Item_Type::Text, "Export Now");
        ASSERT_NE(at[0], 0);
        ui_parameters_test::click_at(h, body, draw, at);
    }

    Headless h{1.0};
    const kui::Rect body{0, 0, 1000, 400};
    fumo_test::Temp_Dir tmp;
    kio::Context kio_ctx;
    std::unique_ptr<fs::Context> sim;
    Recorder recorder;
    main::Dialog_Provider saved;
    main::Export_State state;
};

TEST_F(Export_Now, StartsThisNodeAloneAfterTheOverwriteQuestion) {
    Minimal m = add_exportable_scene();
    auto *vdb = add<nodes::Node_Export_VDB>();
    setup_test::link(m.volume, "Volume", &vdb->node, "VDB");
    vdb->directory = tmp.file("vdb");
    vdb->filename = "v_####";
    auto *p = add<nodes::Node_Export_Particles>();
    p->directory = tmp.file("abc");
    p->filename = "p";

    // No file name: the button is disabled and a press starts nothing.
    p->filename.clear();
    press_export_now(&p->node);
    EXPECT_FALSE(state.exporting);
    EXPECT_TRUE(recorder.dialogs.empty());
    p->filename = "p";

    // An existing first output: the question comes first and nothing runs yet.
    std::filesystem::create_directories(tmp.path / "abc");
    const std::string first = main::get_export_node_filename(&p->node, 0, 0, main::export_name_sources());
    std::ofstream(first) << "old";
    press_export_now(&p->node);
    EXPECT_FALSE(state.exporting);
    ASSERT_EQ(recorder.dialogs.size(), 1u);
    EXPECT_EQ(recorder.dialogs[0].title, "Files will be overwritten");
    recorder.dialogs[0].callback(recorder.dialogs[0].user, 0);  // "Overwrite"
    EXPECT_TRUE(state.exporting);
    EXPECT_EQ(state.particle_node_count, 1);
    EXPECT_EQ(state.vdb_node_count, 0);
}

}  // namespace
