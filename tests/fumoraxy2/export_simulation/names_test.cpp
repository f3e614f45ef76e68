#include "fumoraxy2/export_simulation/export_simulation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core::i64;

class Export_Names : public ::testing::Test {
protected:
    void SetUp() override {
        graph::registry_init(&registry);
        ASSERT_EQ(nodes::register_node_types(&registry), nodes::Error::None);
        ctx = graph::new_context(&registry);
    }
    void TearDown() override {
        graph::delete_context(ctx, true);
        graph::registry_fini(&registry);
    }
    template <class T>
    T *add(const char *label) {
        T *n = graph::new_node<T>(&registry);
        n->node.label = label;
        graph::add_node(ctx, &n->node);
        return n;
    }
    graph::Registry registry;
    graph::Context *ctx = nullptr;
};

TEST_F(Export_Names, vdb_and_particle_frame_rules) {
    auto *vdb = add<nodes::Node_Export_VDB>("Smoke");
    auto *particles = add<nodes::Node_Export_Particles>("Sparks");
    vdb->directory = particles->directory = "shots";
    struct Case {
        const char *filename;
        i64 frame;
        double offset;
        const char *vdb;
        const char *particles;
    };
    const Case cases[] = {
        {"smoke_####", 7, 0, "shots/smoke_0007.vdb", "shots/smoke_0007.abc"},
        {"smoke", 7, 0, "shots/smoke_7.vdb", "shots/smoke_7.abc"},
        {"smoke_", 7, 0, "shots/smoke_7.vdb", "shots/smoke_7.abc"},
        {"smoke_##", 123, 0, "shots/smoke_123.vdb", "shots/smoke_123.abc"},
        {"a_##_b_##", 5, 0, "shots/a_05_b_05.vdb", "shots/a_05_b_05.abc"},
        {"$(node)_###", 7, 10, "shots/Smoke_017.vdb", "shots/Sparks_017.abc"},
        // The single-file archive: no number, and its frame token goes.
        {"cache_##", -1, 10, "shots/cache_-1.vdb", "shots/cache.abc"},
    };
    main::Export_Name_Sources sources;
    for (const Case &c : cases) {
        vdb->filename = particles->filename = c.filename;
        vdb->numbering_offset = particles->numbering_offset = c.offset;
        EXPECT_EQ(main::get_export_node_filename(&vdb->node, c.frame, 0, sources), c.vdb) << c.filename;
        EXPECT_EQ(main::get_export_node_filename(&particles->node, c.frame, 0, sources), c.particles) << c.filename;
    }
    // A single-file cache has its one name whatever frame is asked for (the overwrite check asks
    // for the first).
    particles->single_file = true;
    particles->filename = "cache_#####";
    EXPECT_EQ(main::get_export_node_filename(&particles->node, 0, 0, sources), "shots/cache.abc");
}

// An export's start reads its folder once and matches each name there with the frame it holds,
// without making the name of every frame: each frame's own name (as its writer makes it) is
// matched with that frame, and a name no frame of the export has is not, whatever digits it
// holds (a temporary file's, a frame past the last, one the stride skips, one before the first).
TEST_F(Export_Names, a_name_in_the_folder_is_matched_with_the_frame_it_holds) {
    auto *vdb = add<nodes::Node_Export_VDB>("Smoke");
    vdb->directory = "shots";
    struct Case {
        const char *filename;
        double first, num, stride, offset;
        bool absolute;
        i64 step;  // with absolute frames, the first step captured (an export simulates from 0)
        std::vector<const char *> strangers;  // names in the folder that are none of its frames
    };
    const Case cases[] = {
        {"smoke_####", 0, 12, 1, 0, false, 0,
         {"smoke_0012.vdb", "smoke_0003.vdb.77-0-1a2b3c4d.tmp", "smoke_0003.vdb.claim.tmp", "smoke_003.vdb",
          "smoke_0003.abc", "smoke_00003.vdb", "smoke_-001.vdb", "notes.txt", "smoke_.vdb"}},
        {"smoke", 0, 12, 1, 0, false, 0, {"smoke_12.vdb", "smoke_011.vdb", "smoke11.vdb", "smoke_-1.vdb"}},
        {"smoke_", 0, 12, 1, 0, false, 0, {"smoke__3.vdb", "smoke_12.vdb"}},
        // The text after the number begins with a digit.
        {"s#1", 0, 15, 1, 0, false, 0, {"s151.vdb", "s1.vdb", "s0.vdb"}},
        {"a_##_b_##", 0, 120, 1, 0, false, 0, {"a_05_b_06.vdb", "a_120_b_120.vdb"}},
        // Absolute frames: the capture steps 10, 13, .. 37; and an offset on top of them.
        {"v_####", 10, 10, 3, 0, true, 10, {"v_0011.vdb", "v_0007.vdb", "v_0040.vdb", "v_0000.vdb"}},
        {"v_####", 10, 10, 3, 100, true, 10, {"v_0010.vdb", "v_0111.vdb", "v_0140.vdb"}},
        // A negative first frame: captured from step 0 on (steps 0 to 5, numbered 5 to 10); the
        // steps before 0 are never written. Then frame numbers below 0 (an offset of -2).
        {"n_###", -3, 6, 1, 5, true, 0, {"n_-03.vdb", "n_004.vdb", "n_000.vdb", "n_011.vdb"}},
        {"n_###", -4, 3, 2, 0, true, 0, {"n_-04.vdb", "n_-02.vdb", "n_001.vdb", "n_006.vdb"}},
        {"n_###", 0, 5, 1, -2, false, 0, {"n_003.vdb", "n_-03.vdb"}},
    };
    main::Export_Name_Sources sources;
    graph::Node *list[] = {&vdb->node};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.filename << " from " << c.first << " offset " << c.offset);
        vdb->filename = c.filename;
        vdb->first_frame = graph::Integer{c.first};
        vdb->num_frames = graph::Integer{c.num};
        vdb->stride_frames = graph::Integer{c.stride};
        vdb->numbering_offset = graph::Integer{c.offset};
        vdb->absolute_frames = c.absolute;
        const std::vector<main::Export_Output> outputs =
            main::export_outputs(list, fumoraxy_simulator::Simulation_Looping_Mode::No_Looping, sources);
        ASSERT_EQ(outputs.size(), 1u);
        const main::Export_Output &o = outputs[0];
        EXPECT_EQ(o.folder, "shots");
        for (i64 k = 0; k < i64(c.num); ++k) {
            const i64 frame = c.absolute ? c.step + k * i64(c.stride) : k;
            const std::string path = main::get_export_node_filename(&vdb->node, frame, 0, sources);
            EXPECT_EQ(main::export_output_path(o, k), path);
            EXPECT_EQ(main::export_output_file_index(o, path.substr(path.rfind('/') + 1)), k) << path;
        }
        for (const char *name : c.strangers) EXPECT_EQ(main::export_output_file_index(o, name), -1) << name;
    }
}

TEST_F(Export_Names, global_and_user_variables) {
    const main::User_Variable users[] = {
        {"project", "mine"}, {"shot", "010"}, {"shot", "020"}, {"who", "$(node)"}};
    main::Export_Name_Sources sources{"/work/proj/plume.fumo", users, 4};
    nodes::Variables_Map vars = main::get_global_and_user_variables(sources);
    EXPECT_EQ(vars.at("$(project)"), "plume");
    EXPECT_EQ(vars.at("$(projectdir)"), "/work/proj");
    EXPECT_EQ(vars.at("$(shot)"), "020");
    EXPECT_EQ(vars.at("$(appversion)"), "1_2_3");
    EXPECT_EQ(vars.at("$(variation)"), "5");
    EXPECT_EQ(vars.at("$(variation#)"), "5");
    EXPECT_EQ(vars.at("$(variation##)"), "05");
    EXPECT_EQ(vars.at("$(variation####)"), "0005");
    EXPECT_EQ(vars.at("$(date)").size(), 10u);
    EXPECT_EQ(vars.at("$(date)")[4], '-');

    main::Export_Name_Sources unsaved;
    nodes::Variables_Map fresh = main::get_global_and_user_variables(unsaved);
    EXPECT_EQ(fresh.at("$(project)"), "Untitled");
    EXPECT_EQ(fresh.at("$(projectdir)"), ".");

    // Global variables come before the node's for VDB names: a user value holding "$(node)"
    // becomes the label.
    auto *vdb = add<nodes::Node_Export_VDB>("Smoke");
    vdb->directory = "$(projectdir)/$(shot)";
    vdb->filename = "$(who)_$(project)_#";
    EXPECT_EQ(main::get_export_node_filename(&vdb->node, 3, 0, sources), "/work/proj/020/Smoke_plume_3.vdb");
}

TEST_F(Export_Names, render_names) {
    auto *render = add<nodes::Node_Render>("Render");
    render->directory = "shots";
    render->filename = "$(node)_$(colrow)";
    main::Export_Name_Sources sources;
    render->rows.clear();
    EXPECT_EQ(main::get_export_node_filename(&render->node, 0, 0, sources), "");
    render->rows.push_back(std::make_unique<nodes::Node_Render_Row>());
    render->rows[0]->dst.name = "beauty";
    render->export_mode = nodes::Export_Image_Mode::Flipbook;
    render->sizes.flipbook_col_row = {graph::Integer{8}, graph::Integer{4}};
    render->file_type = nodes::Exported_Image_File_Type::Png;
    EXPECT_EQ(main::get_export_node_filename(&render->node, 0, 0, sources), "shots/Render_8x4.png");
    render->export_mode = nodes::Export_Image_Mode::Sequence;
    render->filename = "$(name)_####";
    render->file_type = nodes::Exported_Image_File_Type::Exr;
    EXPECT_EQ(main::get_export_node_filename(&render->node, 12, 0, sources), "shots/beauty_0012.exr");
}

}  // namespace
