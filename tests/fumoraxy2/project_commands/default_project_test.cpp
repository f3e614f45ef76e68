// The built-in default project: what it holds once loaded, that it loads without a problem
// line, and the smaller variant the generator writes for command-line tests.
#include "project_fixture.h"

#include "graph/generic_nodes.h"

#include <cstdlib>
#include <cstring>

namespace project_test {
namespace {

using main::Project;

// Checks the built-in default project from several sides: its raw bytes through a serialize
// reader, the graph and settings it loads into, the same graph after an evaluation, a smaller
// variant made by the generator program, and freshly written documents against the embedded bytes.
// Expected values are literals and nodes are addressed by position through nth, so a change to the
// default project's values or node order has to be repeated here. Loading, log recording and
// temporary files come from Project_Fixture. A test that loads a project owns it and ends by
// passing it to main::delete_project.
class Default_Project_Test : public Project_Fixture {};

// The type check is an EXPECT, so a mismatch is recorded with the node's index and label and the
// test goes on. Callers that use the pointer must therefore test it first; calls that drop the
// result are there for the type check alone.
template <class T>
T *nth(graph::Context *ctx, usize i) {
    graph::Node *n = ctx->nodes.at(i);
    EXPECT_TRUE(graph::node_is<T>(n)) << "node " << i << " is " << n->info->label;
    return graph::node_as<T>(n);
}

// Overrides are stored by parameter index, so the name is first resolved through the node's own
// info. Dotted names reach array elements, for example "modulations.0.noise_seed".
bool randomized(graph::Node *node, std::string_view parameter) {
    const i64 index = node->info->parameter_name_map.at(parameter);
    return graph::get_parameter_override(node, index) == graph::Parameter_Override_Kind::Randomization;
}

// Counts links at their input ends only, so the sum is meant for comparing a graph with itself
// before and after a step.
usize input_links(const graph::Context *ctx) {
    usize n = 0;
    for (const graph::Node *node : ctx->nodes)
        for (const graph::Input_Pin *pin : node->inputs) n += pin->links.size();
    return n;
}

TEST_F(Default_Project_Test, LoadsWithoutProblemLines) {
    Project *project = load_default();
    ASSERT_NE(project, nullptr);
    EXPECT_FALSE(logs_containing("load project").empty());  // the recorder hears the loader
    // These absence checks carry weight only because a loader message was found just before; with
    // an empty log they would pass as well.
    EXPECT_TRUE(logs_containing("unable to find parameter").empty());
    EXPECT_TRUE(logs_containing("unknown type").empty());
    EXPECT_TRUE(logs_containing("Unknown_Type").empty());
    {
        // The lock covers only the walk over the recorded messages and is released before the
        // project is deleted. The comparison is strict, so a message at Warning level itself
        // already fails.
        std::lock_guard guard(log_lock);
        for (const core::Log_Message &m : logs) EXPECT_LT(m.level, core::Log_Level::Warning) << m.text;
    }
    main::delete_project(project);
}

TEST_F(Default_Project_Test, DocumentHeaderAndVersion) {
    const std::span<const u8> doc = main::builtin_default_project();
    serialize::Reader reader;
    // Fatal on failure, because the checks below read through this reader and its header.
    ASSERT_EQ(serialize::reader_init_from_bytes(&reader, doc), serialize::Reader_Error::None);
    EXPECT_EQ(reader.header.header_size, 128u);
    EXPECT_EQ(reader.header.version, serialize::FORMAT_VERSION);
    std::vector<graph::Metadata_Entry> entries;
    serialize::read_metadata(&reader, reader.header.metadata, &entries);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].key, "fumoraxy_version");
    // The value must be held as a string: std::get throws when another type is stored, which fails
    // the test as well.
    EXPECT_EQ(std::get<std::string_view>(entries[0].value), "1.0.3");
    EXPECT_EQ(serialize::read_string(&reader, reader.header.tags), "");
    EXPECT_EQ(reader.header.preview.count, 0u);
}

TEST_F(Default_Project_Test, NodesLinksAndGroupsInTableOrder) {
    Project *project = load_default();
    ASSERT_NE(project, nullptr);
    graph::Context *g = project->graph;
    // Fatal on a wrong count, since the fixed indices below run up to 17.
    ASSERT_EQ(g->nodes.size(), 18u);
    auto *sim = nth<nodes::Node_Simulation>(g, 0);
    auto *emitter = nth<nodes::Node_Emitter>(g, 1);
    auto *shape = nth<nodes::Node_Shape_Primitive>(g, 2);
    auto *volume = nth<nodes::Node_Volume>(g, 3);
    auto *scene = nth<nodes::Node_Scene>(g, 4);
    auto *render = nth<nodes::Node_Render>(g, 5);
    auto *camera = nth<nodes::Node_Camera>(g, 6);
    auto *ground = nth<nodes::Node_Ground>(g, 7);
    auto *skybox = nth<nodes::Node_Skybox>(g, 8);
    nth<nodes::Node_Light_Directional>(g, 9);
    nth<nodes::Node_Light_Ambient>(g, 10);
    nth<nodes::Node_Shading>(g, 11);
    auto *export_particles = nth<nodes::Node_Export_Particles>(g, 12);
    auto *export_vdb = nth<nodes::Node_Export_VDB>(g, 13);
    auto *noise_a = nth<nodes::Node_Force_Noise>(g, 14);
    auto *noise_b = nth<nodes::Node_Force_Noise>(g, 15);
    nth<graph::Node_Color_Gradient>(g, 16);
    auto *particles = nth<nodes::Node_Particles_Emitter>(g, 17);
    // Stops before any of these pointers is dereferenced. The nodes left out are checked for their
    // type only.
    ASSERT_TRUE(sim && emitter && shape && volume && scene && render && camera && ground && skybox &&
                export_particles && export_vdb && noise_a && noise_b && particles);

    // The named values.
    EXPECT_EQ(sim->requested_num_voxels[0], 128);
    EXPECT_EQ(sim->requested_num_voxels[1], 128);
    EXPECT_EQ(sim->requested_num_voxels[2], 256);
    // An exact comparison: 0.1 has to come back as the same double. Rounded through a 32-bit float
    // it would be about 0.1000000015 and fail.
    EXPECT_EQ(sim->voxel_size, 0.1);
    EXPECT_EQ(sim->simulation_mode, fumoraxy_simulator::Simulation_Mode::Combustion);
    EXPECT_EQ(sim->timestep, 60);
    EXPECT_EQ(sim->repeat_frames, 128);
    EXPECT_EQ(sim->loop_bounds[0], 64);
    EXPECT_EQ(sim->loop_bounds[1], 127);
    EXPECT_EQ(fumoraxy_simulator::enum_name(shape->type), "Torus");
    EXPECT_EQ(fumoraxy_simulator::enum_name(scene->hdr_tonemapping_mode), "Lottes");
    EXPECT_EQ(fumoraxy_simulator::enum_name(scene->rendering_style), "Realistic");
    EXPECT_EQ(fumoraxy_simulator::enum_name(ground->ground_style), "Grid");
    EXPECT_EQ(fumoraxy_simulator::enum_name(skybox->background_style), "Atmosphere");
    // The flipbook values below belong together: 8 sprites of 256 across give the 2048 expected
    // for flipbook_size[0].
    EXPECT_EQ(render->sizes.flipbook_col_row[0], 8);
    EXPECT_EQ(render->sizes.flipbook_col_row[1], 8);
    EXPECT_EQ(render->sizes.sprite_size[0], 256);
    EXPECT_EQ(render->sizes.flipbook_size[0], 2048);
    // Placeholders are expected as literal text, so loading must not expand them.
    EXPECT_EQ(render->filename, "$(project)_$(safename)");
    ASSERT_EQ(render->rows.size(), 2u);
    EXPECT_EQ(render->rows[0]->dst.name, "Render All");
    EXPECT_EQ(render->rows[0]->dst.channel_count, 4);
    EXPECT_EQ(render->rows[1]->dst.name, "Alpha");
    EXPECT_EQ(render->rows[1]->dst.channel_count, 1);
    for (const std::string *dir : {&render->directory, &export_vdb->directory, &export_particles->directory})
        EXPECT_EQ(*dir, "$(projectdir)/$(project)");
    EXPECT_EQ(export_vdb->num_frames, 64);
    EXPECT_EQ(export_particles->num_frames, 64);
    EXPECT_EQ(camera->exposed.position, (std::array<f64, 3>{20, -20, 12.012178620634375}));
    EXPECT_EQ(camera->exposed.yaw, 45);
    EXPECT_EQ(camera->exposed.field_of_view, 60);
    EXPECT_FALSE(particles->node.on);

    // The seeds carry their ranges in the document (it has "post_parameter_randomization").
    EXPECT_TRUE(randomized(&emitter->node, "divergence_rnd_seed"));
    // Covers modulations.0.noise_seed to modulations.3.noise_seed; each element has an override of
    // its own.
    for (int k = 0; k < 4; k++)
        EXPECT_TRUE(randomized(&volume->node, "modulations." + std::to_string(k) + ".noise_seed"));
    EXPECT_TRUE(randomized(&noise_a->node, "seed"));
    EXPECT_TRUE(randomized(&noise_b->node, "seed"));
    EXPECT_TRUE(randomized(&particles->node, "seed"));

    // The migrations of a 1.0.3 document ran.
    EXPECT_EQ(project->file_version, "1.0.3");
    EXPECT_EQ(sim->projection_controls.sor_iterations, 1);
    EXPECT_EQ(sim->projection_controls.sor_omega, 100);

    // Summed over the output pins, the opposite end from input_links.
    usize links = 0;
    for (graph::Node *n : g->nodes)
        for (graph::Output_Pin *o : n->outputs) links += o->links.size();
    EXPECT_EQ(links, 20u);
    const char *comments[] = {"Exports Alembic Particles", "Exports VDB volumes",
                              "Export Flipbooks and Image Sequences", "Minor Turbulence",
                              "Choose your emitter type", "Fire Gradient"};
    // Fatal on a wrong count because the loop indexes six groups; the comments must also appear in
    // this order.
    ASSERT_EQ(g->groups.size(), 6u);
    for (usize i = 0; i < 6; i++) EXPECT_EQ(g->groups[i]->comment, comments[i]);

    // The project level: default settings and the free camera.
    EXPECT_EQ(project->settings.frames_per_second, 60);
    EXPECT_EQ(project->settings.export_quality.lighting_quality, 2);
    // This camera is reached through the project, not the node list, and has its own values: yaw
    // 0.1 here against 45 for the camera node at index 6.
    auto *free_camera = graph::node_cast<nodes::Node_Camera>(project->default_camera);
    EXPECT_EQ(free_camera->exposed.position,
              (std::array<f64, 3>{-0.00407106475672922, -55.802495318059876, 9.923318913002818}));
    EXPECT_EQ(free_camera->exposed.yaw, 0.1);
    EXPECT_EQ(free_camera->exposed.pitch, 2.9);
    EXPECT_EQ(free_camera->exposed.orthographic_width, 100);
    EXPECT_EQ(free_camera->distance, 59.11929304285651);
    EXPECT_EQ(project->current_render_node_id, 0u);
    EXPECT_TRUE(project->tags.empty());
    EXPECT_FALSE(main::has_unsaved_changes(project));
    // A fresh load holds exactly one undo entry; an extra step recorded while loading would make
    // it two.
    EXPECT_EQ(project->undo.entries.size(), 1u);
    main::delete_project(project);
}

// A frame's evaluation leaves the loaded document as it was: a link or pin the first frame drops
// would mark a freshly opened project edited on the first input.
TEST_F(Default_Project_Test, EvaluationLeavesTheLoadedDocumentUnchanged) {
    Project *project = load_default();
    ASSERT_NE(project, nullptr);
    // Taken before the evaluation as a plain number, so it stays valid whatever the evaluation
    // does to the pins.
    const usize links = input_links(project->graph);
    graph::evaluate_graph_at_time(project->graph, 0.0, false);
    EXPECT_EQ(input_links(project->graph), links);
    // commit returns true only when the graph differs from the last snapshot, so false here also
    // covers changes that leave the link count alone, such as an altered parameter.
    EXPECT_FALSE(undo::commit(&project->undo, project->graph)) << "the evaluated graph differs from the loaded one";
    EXPECT_FALSE(main::has_unsaved_changes(project));
    main::delete_project(project);
}

// The generator's smaller variant differs from the default project in the grid and the
// export frame count only.
TEST_F(Default_Project_Test, SmallVariantChangesOnlyGridAndFrames) {
    const std::string path = tmp.file("small.fumo");
    // The command goes through a shell; the quotes keep a program or file path with spaces in one
    // piece.
    const std::string command = std::string("'") + DEFAULT_PROJECT_GEN + "' write '" +
                                path + "' voxels 32 32 64 frames 4";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Project *small = nullptr;
    ASSERT_EQ(main::load_project_from_file(&fs, path, options, nullptr, &small), serialize::Reader_Error::None);
    Project *full = load_default();
    ASSERT_TRUE(small && full);
    // Equal counts let one index address both graphs in the loop below.
    ASSERT_EQ(small->graph->nodes.size(), full->graph->nodes.size());
    std::vector<std::string> differing;
    for (usize i = 0; i < full->graph->nodes.size(); i++) {
        graph::Node *a = full->graph->nodes[i], *b = small->graph->nodes[i];
        // Parameters are walked by the full project's info and the same index is read from both
        // nodes, which relies on both graphs having the same node type at each position.
        for (i64 p = 0; p < a->info->parameter_count; p++) {
            graph::Parameter_Value va, vb;
            (void)graph::get_parameter_value(a, p, &va);
            (void)graph::get_parameter_value(b, p, &vb);
            if (!(va == vb))
                differing.push_back(std::string(a->info->label) + "." + std::string(graph::get_parameter_info(a, p)->name));
        }
    }
    // The order matters: names are collected by node position, then by parameter index. The grid
    // shows up in two Simulation parameters, and the frame count reaches the Render node as well
    // as both exporters.
    const std::vector<std::string> expected = {
        "Simulation.num_voxels",         "Simulation.requested_num_voxels", "Render.unbounded_num_frames",
        "Export: Particles.num_frames", "Export: VDB.num_frames",
    };
    EXPECT_EQ(differing, expected);
    // The list above proves only that the value differs; this proves that the 4 from the command
    // line arrived in place of 64.
    EXPECT_EQ(graph::node_cast<nodes::Node_Export_VDB>(small->graph->nodes[13])->num_frames, 4);
    main::delete_project(small);
    main::delete_project(full);
}

// Two builds of the document are the same bytes (fixed ids, no random content).
TEST_F(Default_Project_Test, GeneratorIsReproducible) {
    std::vector<u8> a, b;
    ASSERT_TRUE(main::write_default_project_document(&registry, {}, &a));
    ASSERT_TRUE(main::write_default_project_document(&registry, {}, &b));
    EXPECT_EQ(a, b);
    // The embedded bytes must also equal a fresh build, so a change to what the writer produces
    // fails here until the embedded document is regenerated. Sizes are compared first so that
    // memcmp never reads past the shorter buffer.
    const std::span<const u8> embedded = main::builtin_default_project();
    EXPECT_TRUE(a.size() == embedded.size() && std::memcmp(a.data(), embedded.data(), a.size()) == 0);
}

}  // namespace
}  // namespace project_test
