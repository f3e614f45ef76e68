// The Import node's rows on an imported OBJ file (read by the asset package and uploaded on the
// test GL context): the file's meshes in the pin selector and the mask checklists, pins made
// and removed from the selector, "Reimport" reading the file again, and the fitting buttons on
// the uploaded model.
#include "fumoraxy2/param_tags/param_tags.h"

#include "../../kui/widget_scene.h"
#include "../obj_fixtures.h"
#include "../setup_fixture.h"
#include "../simulator/simulator_gl_fixture.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/setup/import_nodes.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "support/test_support.h"

#include <functional>

namespace param_tags_test {
namespace {

using core::f64;
using core::usize;
namespace fs = fumoraxy_simulator;

class Import_Rows_Gl : public sim_test::Simulator_Files_Gl_Test, public setup_test::Project_Fixture {
protected:
    kui_test::Widget_Scene scene;
    parameter_editor::Parameters_Host host;
    kui_dialog_box::Dialog_Box dialog;
    fumo_test::Temp_Dir dir;
    nodes::Node_Import *node = nullptr;

    void SetUp() override {
        Simulator_Files_Gl_Test::SetUp();
        start_files();
        start_project();
        main::current_project = &project;
        // A node whose import failed has no asset to name the simulator: the rows take the
        // program's.
        main::app.simulator = ctx;
        host.graph = project.graph;
        host.dialogs = &dialog;
        host.custom_widget = main::ui_parameters_param_tag;
        ASSERT_TRUE(fumo_test::write_native_file(dir.file("two.obj"), two_objects_obj));
        node = add<nodes::Node_Import>();
        node->filename = dir.file("two.obj");
    }
    void TearDown() override {
        main::release_project_assets(&project);
        main::app.simulator = nullptr;
        main::current_project = nullptr;
        stop_project();
        stop_files();
        Simulator_Files_Gl_Test::TearDown();
    }
    // The frame's import step, then the tags drawn.
    void show(std::vector<std::string> tags, int frames = 2) {
        scene.body = [this, tags] {
            main::import_nodes_update(&project, ctx, 0.0);
            const kui::Unit one[] = {kui::Unit()};
            kui::layout_set_row(scene.t.ctx, one, {}, true);
            for (const std::string &t : tags) {
                kui::push_id(scene.t.ctx, t);
                (void)main::ui_parameters_param_tag(scene.t.ctx, &host, &node->node, &t);
                kui::pop_id(scene.t.ctx);
            }
        };
        scene.frames(frames);
    }
    bool uploaded_within(const std::vector<std::string> &tags) {
        const f64 end = core::wall_clock_seconds() + 30;
        while (core::wall_clock_seconds() < end) {
            show(tags, 1);
            const fs::Asset *a = main::get_node_asset(&project, &node->node);
            if (a && a->uploaded) return true;
            core::sleep_ns(2'000'000);
        }
        return false;
    }
    kui::Rect text_rect(std::string_view text) {
        for (const kui::Lookup_Item &item : scene.t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text && item.str == text) return item.rect;
        ADD_FAILURE() << "no text " << text << " among " << ::testing::PrintToString(scene.texts());
        return {};
    }
    void click(std::string_view text) {
        const kui::Rect r = text_rect(text);
        scene.click_at(r.x + r.w / 2, r.y + r.h / 2);
        scene.frames(1);
    }
    bool shows(std::string_view text) { return scene.drew_text(text); }
};

TEST_F(Import_Rows_Gl, RowsShowTheFilesMeshesAndReimportReadsItAgain) {
    ASSERT_TRUE(uploaded_within({"#import_file"}));
    show({"#import_file", "#control", "#scale_and_center_to_fit_and_auto_pivot"});
    for (const char *text : {"Filepath", "Reimport", "Bones", "Meshes", "Tri", "Quad", "Scale and center to fit", "Auto pivot"})
        EXPECT_TRUE(shows(text)) << text << " in " << ::testing::PrintToString(scene.texts());
    show({"#mask0"});
    EXPECT_FALSE(shows("Processing ..."));

    // Showing the mask checklist writes no entry (a mesh it does not name is out of the mask), so
    // looking at the node is no edit.
    EXPECT_TRUE(node->mask_meshes[0].empty());

    // Checking "Quad" among the pins' meshes adds its output; unchecking removes it again.
    show({"#control"});
    const usize outputs = node->node.outputs.size();
    click("Quad");
    show({"#control"});
    ASSERT_EQ(node->mesh_indices, (nodes::Index_List{1}));
    EXPECT_EQ(node->node.outputs.size(), outputs + 1);
    click("Quad");
    show({"#control"});
    EXPECT_TRUE(node->mesh_indices.empty());
    EXPECT_EQ(node->node.outputs.size(), outputs);

    // The fitting tools on the uploaded model: the node's placement fits the 6.4-unit domain.
    ctx->sim_ctx.voxel_size = 0.1f;
    ctx->sim_ctx.num_voxels = {64, 64, 64};
    ctx->sim_ctx.zero_position_in_units = {3.2f, 0, 3.2f};
    show({"#scale_and_center_to_fit_and_auto_pivot"});
    click("Scale and center to fit");
    EXPECT_EQ(node->curr_xform.master_scale, fs::Master_Scale::X_1);
    EXPECT_NEAR(node->curr_xform.scale, 320, 1e-3);  // 6.4 / the model's 2 units

    // "Reimport" reads the file again: the node gets a new asset, which shows "Processing ..."
    // (or is already uploaded) and ends uploaded with the rewritten file's meshes.
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("two.obj"), std::string(two_objects_obj) + "o Third\nv 5 5 5\nv 6 5 5\nv 5 6 5\nf 8 9 10\n"));
    // (The old asset is freed before the new one is made, which may take its memory: the new
    // file's third object tells them apart.)
    show({"#import_file"});
    click("Reimport");
    ASSERT_NE(main::get_node_asset(&project, &node->node), nullptr);
    ASSERT_TRUE(uploaded_within({"#import_file", "#control"}));
    show({"#control"});
    EXPECT_TRUE(shows("Third")) << ::testing::PrintToString(scene.texts());
}

// A file the readers refuse shows "Unsupported file"; a node without a file shows no status.
TEST_F(Import_Rows_Gl, AFailedImportShowsUnsupportedFile) {
    node->filename.clear();
    show({"#import_file", "#control", "#animations", "#playback_info"});
    EXPECT_EQ(scene.texts(), std::vector<std::string>{"Filepath"});
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("bad.obj"), "f 1 2 3\n"));
    node->filename = dir.file("bad.obj");
    const f64 end = core::wall_clock_seconds() + 30;
    while (!node->failed && core::wall_clock_seconds() < end) show({"#import_file"}, 1);
    ASSERT_TRUE(node->failed);
    show({"#import_file"});
    EXPECT_TRUE(shows("Unsupported file")) << ::testing::PrintToString(scene.texts());
}

// A path typed into the Filepath box is imported once, when the box commits it (Return): the
// keystrokes import nothing (the old row imported its old file at every one, and the typed path
// never), and the node then shows the new file's meshes, not the earlier failure.
TEST_F(Import_Rows_Gl, ATypedPathIsImportedOnceWhenTheBoxCommitsIt) {
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("bad.obj"), "f 1 2 3\n"));
    node->filename = dir.file("bad.obj");
    const f64 end = core::wall_clock_seconds() + 30;
    while (!node->failed && core::wall_clock_seconds() < end) show({"#import_file"}, 1);
    ASSERT_TRUE(node->failed);
    show({"#import_file", "#control"});
    ASSERT_TRUE(shows("Unsupported file"));
    const kui::Rect box = text_rect(node->filename);
    scene.click_at(box.x + box.w / 2, box.y + box.h / 2);
    ASSERT_NE(scene.t.ctx->active_id, 0u) << "the Filepath box took the keyboard";
    scene.t.key(kui::Key::A, kui::modifier_set({kui::Modifier_Key::Ctrl}));
    scene.frame();
    scene.t.release_keys();
    const std::string typed = dir.file("two.obj");
    for (char c : typed) {
        kui::input_text(scene.t.ctx->io, std::string(1, c));
        scene.frame();
        ASSERT_EQ(main::get_node_asset(&project, &node->node), nullptr) << "a keystroke started an import";
        ASSERT_TRUE(node->failed);
    }
    EXPECT_EQ(node->filename, dir.file("bad.obj"));
    scene.key_press(kui::Key::Return);
    EXPECT_EQ(node->filename, typed);
    ASSERT_TRUE(uploaded_within({"#import_file", "#control"}));
    show({"#import_file", "#control"});
    EXPECT_FALSE(node->failed);
    for (const char *text : {"Reimport", "Tri", "Quad"}) EXPECT_TRUE(shows(text)) << text;
    EXPECT_FALSE(shows("Unsupported file"));
    // The path emptied and committed: the model goes with it, and no status is shown.
    const kui::Rect filled = text_rect(node->filename);
    scene.click_at(filled.x + filled.w / 2, filled.y + filled.h / 2);
    scene.t.key(kui::Key::A, kui::modifier_set({kui::Modifier_Key::Ctrl}));
    scene.frame();
    scene.t.release_keys();
    scene.key_press(kui::Key::Backspace);
    scene.key_press(kui::Key::Return);
    show({"#import_file"});
    EXPECT_EQ(node->filename, "");
    EXPECT_EQ(main::get_node_asset(&project, &node->node), nullptr);
    EXPECT_EQ(scene.texts(), std::vector<std::string>{"Filepath"});

    // A file that failed, mended on disk: Return on its path in the box reads it again (the
    // node shows no "Reimport" while it has failed).
    node->filename = dir.file("bad.obj");
    const f64 again = core::wall_clock_seconds() + 30;
    while (!node->failed && core::wall_clock_seconds() < again) show({"#import_file"}, 1);
    ASSERT_TRUE(node->failed);
    ASSERT_TRUE(fumo_test::write_native_file(dir.file("bad.obj"), two_objects_obj));
    const kui::Rect failed = text_rect(node->filename);
    scene.click_at(failed.x + failed.w / 2, failed.y + failed.h / 2);
    scene.key_press(kui::Key::Return);
    ASSERT_TRUE(uploaded_within({"#import_file"}));
    EXPECT_FALSE(node->failed);
}

}  // namespace
}  // namespace param_tags_test
