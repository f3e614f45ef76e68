#include "fumoraxy2/export_simulation/export_simulation.h"

#include <gtest/gtest.h>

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
