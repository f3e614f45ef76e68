// Export: VDB and Export: Particles (records, descriptors, layouts) and the output names of
// the three export node types.
#include "nodes_test.h"

namespace nodes_test {
namespace {

using B = graph::Parameter_Bounds_Kind;
using E = graph::Enum_Value;
using MM = std::array<f64, 2>;
using graph::type_id;

// The fixture's shared map stands in for a caller's variables in the path tests. It is const, so a
// test that needs further entries copies it and adds to the copy.
class Export_Test : public Nodes_Fixture {
protected:
    const Variables_Map project = {{"$(project)", "smoke"}, {"$(projectdir)", "/work/proj"}};
};

// Both node types are checked through their static records first, then through nodes created from
// their type ids. The generic graph::Node is enough here, because nothing in this test sets a
// type's own fields.
TEST_F(Export_Test, RecordsAndDescriptors) {
    for (const Node_Info *info : {&node_export_vdb_info, &node_export_particles_info}) {
        EXPECT_TRUE(info->base.exporter);
        EXPECT_FALSE(info->base.toggleable);
        EXPECT_TRUE(info->output_pins.empty());
        // ASSERT rather than EXPECT, because the lines below index pins 0 and 1. With a wrong size
        // the test ends here instead of reading past the end.
        ASSERT_EQ(info->input_pins.size(), 2u);
        EXPECT_EQ(info->input_pins[1].label, "Transform");
        EXPECT_EQ(info->input_pins[1].compatible_types[0], type_id<Node_Import>());
    }
    // The parameter numbers used below are positions, so valid ones run from 0 to 30 for VDB and 0
    // to 16 for particles. Inserting a parameter shifts each later one, and the rows and
    // get_parameter_info calls must move with it.
    EXPECT_EQ(node_export_vdb_info.base.parameter_count, 31);
    EXPECT_EQ(node_export_particles_info.base.parameter_count, 17);
    EXPECT_EQ(node_export_vdb_info.input_pins[0].compatible_types[0], type_id<Node_Volume>());
    EXPECT_EQ(node_export_particles_info.input_pins[0].compatible_types[0], type_id<Node_Simulation>());

    // A sample of 11 of the 31 parameters, each row led by its parameter's position. The default
    // at the end is written in its exact type (E, MM, graph::Integer, std::string), so a wrong
    // kind of value shows up as well as a wrong value.
    const Descriptor_Row vdb[] = {
        {0, "export_density", "Export density", "", {0, 0}, B::Soft, 1, true},
        {3, "export_flames", "Export flames", "", {0, 0}, B::Soft, 1, true},
        {9, "velocity_name", "Velocity name", "", {0, 0}, B::Soft, 1, std::string("velocity")},
        {16, "coordinate_system", "Coordinate system", "", {0, 0}, B::Soft, 1, E{3}},
        {17, "length_units", "Length unit", "", {0, 0}, B::Soft, 1, E{4}},
        {19, "threshold", "Threshold", "", {0, 1}, B::Hard_Min, 1, 0.002},
        {21, "temperature_range", "Temperature Range", "", {0, 10000}, B::Soft, 1, MM{0.002, 5000}},
        {26, "stride_frames", "Frame stride", "", {1, 32}, B::Hard_Min, 1, graph::Integer{1}},
        {28, "absolute_frames", "Absolute frames", "", {0, 0}, B::Soft, 1, false},
        {29, "filename", "Filename", "", {0, 0}, B::Soft, 1, std::string("$(project)")},
        {30, "directory", "Directory", "", {0, 0}, B::Soft, 1, std::string()},
    };
    const Descriptor_Row particles[] = {
        {0, "export_densities", "Export densities", "", {0, 0}, B::Soft, 1, false},
        {4, "coordinate_system", "Coordinate system", "", {0, 0}, B::Soft, 1, E{3}},
        {7, "num_frames", "Num frames", "", {0, 1000}, B::Hard_Min, 1, graph::Integer{64}},
        {10, "absolute_frames", "Use absolute frames", "", {0, 0}, B::Soft, 1, false},
        {12, "directory", "Directory", "", {0, 0}, B::Soft, 1, std::string()},
        {14, "export_colors_custom_name", "Custom colors name", "", {0, 0}, B::Soft, 1, std::string("texture")},
    };
    graph::Node *v = add_of(type_id<Node_Export_VDB>());
    graph::Node *p = add_of(type_id<Node_Export_Particles>());
    expect_descriptor_rows(v, vdb);
    expect_descriptor_rows(p, particles);
    for (graph::Node *n : {v, p}) {
        expect_defaults_within_bounds(n);
        // This runs over the full parameter count, so it also covers parameters that the sampled
        // rows leave out. The streamed index names the one that failed.
        for (i64 i = 0; i < n->info->parameter_count; i++) EXPECT_TRUE(graph::get_parameter_info(n, i)->no_overrides) << i;
    }
    EXPECT_EQ(graph::get_parameter_info(p, 13)->description,
              "Custom densities attribute/property name (default is \"density\")");
    EXPECT_TRUE(graph::get_parameter_info(v, 20)->description.empty());
    // The shared frame rows describe themselves alike on both types.
    EXPECT_EQ(graph::get_parameter_info(v, 27)->description, graph::get_parameter_info(p, 9)->description);
}

TEST_F(Export_Test, Layouts) {
    // The typed add is needed here because the layout depends on the node's fields. Each layout
    // call reflects the fields as they stand, so changing one and asking again shows which rows it
    // brings in or hides.
    Node_Export_VDB *v = add<Node_Export_VDB>();
    EXPECT_EQ(layout(&v->node, "Export"), (Entries{"#filepath", "#export_now", "#space", "first_frame", "num_frames",
                                                    "stride_frames", "numbering_offset", "absolute_frames"}));
    EXPECT_EQ(layout(&v->node, "Advanced"), (Entries{"remap_values", "threshold"}));
    // Turning remapping on hides the threshold and puts four histogram and range pairs in its
    // place. It stays on for the Controls count below.
    v->remap_values = true;
    EXPECT_EQ(layout(&v->node, "Advanced"),
              (Entries{"remap_values", "#density_histogram", "density_range", "#temperature_histogram",
                       "temperature_range", "#fuel_histogram", "fuel_range", "#flames_histogram", "flames_range"}));
    EXPECT_EQ(layout(&v->node, "Controls").size(), 18u);

    Node_Export_Particles *p = add<Node_Export_Particles>();
    // These rows appear whether or not a simulation is linked, so both expected lists end with
    // them. Their order differs from the VDB node's, where absolute_frames comes last.
    const Entries tail = {"#space", "single_file", "absolute_frames", "first_frame", "num_frames", "stride_frames",
                          "numbering_offset"};
    // Without a simulation the warning takes the place of both the file path and the export
    // button.
    Entries unattached = {"#warning No simulation node attached"};
    unattached.insert(unattached.end(), tail.begin(), tail.end());
    EXPECT_EQ(layout(&p->node, "Export"), unattached);
    Node_Simulation *sim = add<Node_Simulation>();
    link(&sim->node, "Particles", &p->node, "Particles");
    Entries attached = {"#filepath", "#export_now"};
    attached.insert(attached.end(), tail.begin(), tail.end());
    EXPECT_EQ(layout(&p->node, "Export"), attached);
    // A custom name row appears directly below its own switch, and only while that switch is on.
    // Colors and densities are off here, so their name rows are absent.
    p->export_ages = true;
    EXPECT_EQ(layout(&p->node, "Controls"),
              (Entries{"export_colors", "export_densities", "export_ages", "export_ages_custom_name", "export_sizes",
                       "coordinate_system"}));
}

TEST_F(Export_Test, VariableExpansion) {
    const Variables_Map map = {{"$(project)", "smoke"}, {"$(take)", "$(project)_v"}, {"$(loop)", "x$(loop)"}};
    // One pass: "$(project)" came before the value that brings it in.
    EXPECT_EQ(expand_variables("$(take)", map), "$(project)_v");
    // The first pass gives "$(project)_v" and the second turns that into "smoke_v". The "$(loop)"
    // entry contains itself and gains one "x" per pass, so only the pass limit ends it.
    EXPECT_EQ(expand_variables_nested("$(take)", map), "smoke_v");
    EXPECT_EQ(expand_variables_nested("$(loop)", map), "xxxxxxxx$(loop)");  // eight passes, then it stops
    // An unknown name and a token with no closing bracket both stay as typed.
    EXPECT_EQ(expand_variables_nested("$(unknown)/$(project", map), "$(unknown)/$(project");
    EXPECT_EQ(expand_variables("", map), "");

    struct Case {
        const char *path;
        i64 frame;
        const char *expected;
    };
    // The length of a "#" run is a minimum width: 7 in "####" becomes 0007, while 12345 keeps its
    // five digits. Each run is filled on its own, and a minus sign counts towards the width. With
    // no run, the number goes before the extension, after a "_" that is added only if the name
    // doesn't already end in one. The extension is looked for after the last slash, so the dot in
    // "d.v1" is ignored.
    const Case frames[] = {
        {"a/shot_####.png", 7, "a/shot_0007.png"},   {"a/shot_####.png", 12345, "a/shot_12345.png"},
        {"a/a##_b###.png", 7, "a/a07_b007.png"},     {"out/density_.vdb", 12, "out/density_12.vdb"},
        {"out/density.vdb", 12, "out/density_12.vdb"}, {"out/d.v1/x.vdb", -1, "out/d.v1/x_-1.vdb"},
        {"out/x_##.vdb", -1, "out/x_-1.vdb"},
        // Folders keep their "#"; only the file's own name is numbered.
        {"renders/take#1/out_##.vdb", 3, "renders/take#1/out_03.vdb"},
        {"renders/take#1/out.vdb", 3, "renders/take#1/out_3.vdb"},
        {"a.b#/c", 4, "a.b#/c_4"},
    };
    for (const Case &c : frames) EXPECT_EQ(apply_frame_number(c.path, c.frame), c.expected) << c.path;
}

TEST_F(Export_Test, SingleFileNamesDropTheFrameToken) {
    struct Case {
        const char *path;
        const char *expected;
    };
    // Removing a run also takes one neighbouring separator ("_", ".", "-" or space), so
    // "shot-##-v2" keeps a single dash and "a__##" keeps one underscore. A run at the start takes
    // the separator after it: "####_smoke" becomes "smoke". If nothing but separators would
    // remain, as with "_##" or "##_##", the name falls back to "output".
    const Case cases[] = {
        {"out/output_#####.png", "out/output.png"},
        {"out/output_#####.abc", "out/output.abc"},
        {"out/#####.abc", "out/output.abc"},
        {"out/_##.abc", "out/output.abc"},
        {"out/##_##.abc", "out/output.abc"},
        {"out/shot.####.exr", "out/shot.exr"},
        {"out/shot-##-v2.png", "out/shot-v2.png"},
        {"out/shot ## v2.png", "out/shot v2.png"},
        {"out/####_smoke.abc", "out/smoke.abc"},
        {"out/a##b.abc", "out/ab.abc"},
        {"out/a__##.abc", "out/a_.abc"},
        {"out/fire_8x4.png", "out/fire_8x4.png"},  // no token: unchanged
        {"take#1/ab#/c_##.abc", "take#1/ab#/c.abc"},  // folders keep their "#"
        {"take#1/c.abc", "take#1/c.abc"},
        {"c_##", "c"},
    };
    for (const Case &c : cases) EXPECT_EQ(drop_frame_token(c.path), c.expected) << c.path;
}

TEST_F(Export_Test, RenderPaths) {
    Node_Render *r = add<Node_Render>();
    r->export_mode = Export_Image_Mode::Sequence;
    r->directory = "$(projectdir)/$(project)";
    EXPECT_EQ(node_render_get_filename(&r->node, "Render All", 7, project), "/work/proj/smoke/smoke_render_all_7.png");
    r->filename = "shot_####";
    EXPECT_EQ(node_render_get_filename(&r->node, "Render All", 7, project), "/work/proj/smoke/shot_0007.png");
    // The offset is added before padding, so 7 + 100 gives 0107. Frame -1 is left out of this: it
    // prints as -001, not as 99.
    r->numbering_offset = 100;
    EXPECT_EQ(node_render_get_filename(&r->node, "Render All", 7, project), "/work/proj/smoke/shot_0107.png");
    EXPECT_EQ(node_render_get_filename(&r->node, "Render All", -1, project), "/work/proj/smoke/shot_-001.png");
    r->numbering_offset = 0;
    r->file_type = Exported_Image_File_Type::Exr;
    // "$(safenode)" is the label in lower case with underscores for spaces, whereas "$(name)" is
    // the destination name exactly as passed in.
    r->filename = "$(safenode)_$(name)";
    r->node.label = "Hero Shot";
    EXPECT_EQ(node_render_get_filename(&r->node, "Alpha", 3, project), "/work/proj/smoke/hero_shot_Alpha_3.exr");
    // Without a destination name the node's variables stay.
    EXPECT_EQ(node_render_get_filename(&r->node, std::nullopt, 3, project), "/work/proj/smoke/$(safenode)_$(name)_3.exr");
    // Flipbook: columns and rows, no frame number.
    r->export_mode = Export_Image_Mode::Flipbook;
    r->sizes.flipbook_col_row = {8.0, 4.0};
    r->file_type = Exported_Image_File_Type::Png;
    // The token goes together with its underscore, so frame 7 leaves no trace in the name.
    r->filename = "fire_$(colrow)_##";
    EXPECT_EQ(node_render_get_filename(&r->node, "Render All", 7, project), "/work/proj/smoke/fire_8x4.png");
    r->directory = "$(projectdir)/take#1";
    r->filename = "output_#####";
    EXPECT_EQ(node_render_get_filename(&r->node, "Render All", 7, project), "/work/proj/take#1/output.png");
    // The same file name is numbered again in Sequence mode, so the export mode decides whether
    // the token is filled or dropped.
    r->export_mode = Export_Image_Mode::Sequence;
    EXPECT_EQ(node_render_get_filename(&r->node, "Render All", 7, project), "/work/proj/take#1/output_00007.png");
    r->export_mode = Export_Image_Mode::Flipbook;
    r->directory = "$(projectdir)/$(project)";
    // A camera upstream names itself; the node's variables win over a user's of the same name.
    Node_Camera *camera = add<Node_Camera>();
    camera->node.label = "Cam A";
    link(&camera->node, "Camera", &r->node, "Camera");
    Variables_Map user = project;
    user["$(node)"] = "user";
    r->filename = "$(safecamera)_$(node)";
    EXPECT_EQ(node_render_get_filename(&r->node, "Render All", 0, user), "/work/proj/smoke/cam_a_Hero Shot.png");
}

TEST_F(Export_Test, ExportNodePaths) {
    Node_Export_VDB *v = add<Node_Export_VDB>();
    v->node.label = "Smoke Cache";
    v->directory = "out";
    v->filename = "$(safenode)_###";
    EXPECT_EQ(node_export_vdb_get_filename(&v->node, 12, project), "out/smoke_cache_012.vdb");
    // The "!" becomes an underscore too. With the one already in the file name, that makes two
    // before the number.
    v->node.label = "Smoke Cache!";
    EXPECT_EQ(node_export_vdb_get_filename(&v->node, 12, project), "out/smoke_cache__012.vdb");
    v->numbering_offset = 100;
    EXPECT_EQ(node_export_vdb_get_filename(&v->node, 7, project), "out/smoke_cache__107.vdb");
    EXPECT_EQ(node_export_vdb_get_filename(&v->node, -1, project), "out/smoke_cache__-01.vdb");
    // An offset that is no number counts as none; one beyond any frame number is held.
    v->numbering_offset = std::nan("");
    EXPECT_EQ(node_export_vdb_get_filename(&v->node, 7, project), "out/smoke_cache__007.vdb");
    // The offset is held at 10^15 either way, so frame 7 gives 10^15 + 7 here and -10^15 + 7
    // below. Converting an unbounded double to an integer would be undefined behaviour.
    v->numbering_offset = INFINITY;
    EXPECT_EQ(node_export_vdb_get_filename(&v->node, 7, project), "out/smoke_cache__1000000000000007.vdb");
    v->numbering_offset = -1e300;
    EXPECT_EQ(node_export_vdb_get_filename(&v->node, 7, project), "out/smoke_cache__-999999999999993.vdb");
    // The caller's variables come first, then the node's, one pass each: a user "$(node)" wins
    // and a value bringing in another variable stays unexpanded.
    Variables_Map user = project;
    user["$(node)"] = "user";
    user["$(take)"] = "$(project)_v";
    // The offset has to be cleared, or the huge negative one from above would carry into the next
    // name.
    v->numbering_offset = 0;
    v->filename = "$(node)_$(take)";
    // The caller's pass yields "user_$(project)_v". The node's pass has no "$(project)" to offer,
    // so it stays. This precedence is the reverse of the render node's, where the node's own
    // "$(node)" wins.
    EXPECT_EQ(node_export_vdb_get_filename(&v->node, 1, user), "out/user_$(project)_v_1.vdb");
    // Defaults: an empty directory still gives a path.
    Node_Export_Particles *p = add<Node_Export_Particles>();
    EXPECT_EQ(node_export_particles_get_filename(&p->node, 5, project), "/smoke_5.abc");
    // For particles, frame -1 drops the token and ignores the offset, while the VDB node prints -1
    // as a number.
    p->filename = "cache_##";
    p->numbering_offset = 100;
    EXPECT_EQ(node_export_particles_get_filename(&p->node, 7, project), "/cache_107.abc");
    EXPECT_EQ(node_export_particles_get_filename(&p->node, -1, project), "/cache.abc");  // the single file
    // Frame tokens in the folder stay as typed, in every kind of output.
    v->directory = p->directory = "out/take#1";
    v->filename = p->filename = "output_#####";
    EXPECT_EQ(node_export_vdb_get_filename(&v->node, 1, project), "out/take#1/output_00001.vdb");
    EXPECT_EQ(node_export_particles_get_filename(&p->node, 1, project), "out/take#1/output_00101.abc");
    EXPECT_EQ(node_export_particles_get_filename(&p->node, -1, project), "out/take#1/output.abc");
}

}  // namespace
}  // namespace nodes_test
