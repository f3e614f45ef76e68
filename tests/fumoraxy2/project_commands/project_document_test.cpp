// Project files: what a save stores around the graph, what loading takes back (and migrates),
// round trips, and files that lie about their thumbnail.
#include "support/test_support.h"
#include "project_fixture.h"

#include "core/format.h"
#include "kse/kse.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

namespace project_test {
namespace {

using main::Project;

class Project_Document_Test : public Project_Fixture {
public:
    // A project around a fresh graph holding the given node types.
    template <class... T>
    Project *project_with() {
        graph::Context *g = graph::new_context(&registry);
        (graph::add_node(g, graph::new_node(&registry, graph::type_id<T>())), ...);
        return main::new_project_with_graph(g, false, undo::DEFAULT_MAX_ENTRIES);
    }
    Project *reload(const std::vector<u8> &bytes) {
        Project *p = nullptr;
        EXPECT_EQ(main::load_project_from_bytes(bytes, options, nullptr, &p), serialize::Reader_Error::None);
        return p;
    }
};

const graph::Metadata_Entry *find(const std::vector<graph::Metadata_Entry> &entries, std::string_view key) {
    for (const graph::Metadata_Entry &e : entries)
        if (e.key == key) return &e;
    return nullptr;
}

// Changes every kind of project-level value away from its default.
void edit_everything(Project *p) {
    p->settings.loop = true;
    p->settings.loop_region = {0.5, 3.25};
    p->settings.frames_per_second = 30;
    p->settings.notes_text = "first line\nsecond line";
    p->settings.projection_recipe = "4x2";
    p->settings.show_notes_on_open = true;
    p->settings.read_only = true;
    p->settings.export_quality.lighting_quality = 0;
    p->settings.export_quality.raymarch_step_len = 0.5;
    p->settings.export_quality.SDF_aa = main::SDF_Aa_Mode::None;
    p->settings.export_quality.SOIT_quality = fumoraxy_simulator::SOIT_Quality::Low;
    p->settings.display_a = false;
    p->settings.show_bbox = true;
    p->tags = {"hero", "smoke-test"};
    p->thumbnail = main::Project_Thumbnail{{0xFF, 0xD8, 1, 2, 3, 4, 5, 0xFF, 0xD9}, 64, 30, 8, 8, true};
    auto *camera = graph::node_cast<nodes::Node_Camera>(p->default_camera);
    camera->exposed.position = {1.5, -2.25, 3};
    camera->exposed.yaw = 12;
    camera->exposed.pitch = -7;
    camera->exposed.roll = 1;
    camera->exposed.field_of_view = 35;
    camera->exposed.orthographic_width = 42;
    camera->distance = 9.5;
    p->current_camera_node_id = p->graph->nodes.at(6)->id;
    p->current_render_node_id = p->graph->nodes.at(5)->id;
    auto *sim = graph::node_cast<nodes::Node_Simulation>(p->graph->nodes.at(0));
    sim->buoyancy = 3.75;
    variation_exporter::Config &v = variation_exporter::state.config;
    v.total_variations = 3;
    v.save_project_copies = true;
    v.randomize_first = false;
    v.project_copy_directory = "D";
    v.project_copy_filename = "shot_$(variation##)";
    variation_exporter::exclude_node(&v, 5);
    variation_exporter::exclude_node(&v, 3);
    variation_exporter::exclude_node(&v, 5);
}

TEST_F(Project_Document_Test, SaveAndOpenKeepEverything) {
    Project *original = load_default();
    ASSERT_NE(original, nullptr);
    edit_everything(original);
    const variation_exporter::Config config = variation_exporter::state.config;
    const std::string path = tmp.file("everything.fumo");
    ASSERT_TRUE(main::dump_project(&fs, original, path));
    EXPECT_EQ(original->file_version, "1.2.3");
    EXPECT_TRUE(fumo_test::temp_files_beside(path).empty());

    variation_exporter::reset_config(&variation_exporter::state.config);
    Project *loaded = nullptr;
    ASSERT_EQ(main::load_project_from_file(&fs, path, options, nullptr, &loaded), serialize::Reader_Error::None);
    expect_same_graphs(original->graph, loaded->graph);
    const main::Project_Settings &a = original->settings, &b = loaded->settings;
    EXPECT_EQ(b.loop, a.loop);
    EXPECT_EQ(b.loop_region, a.loop_region);
    EXPECT_EQ(b.frames_per_second, a.frames_per_second);
    EXPECT_EQ(b.notes_text, a.notes_text);
    EXPECT_EQ(b.projection_recipe, a.projection_recipe);
    EXPECT_EQ(b.show_notes_on_open, a.show_notes_on_open);
    EXPECT_EQ(b.read_only, a.read_only);
    EXPECT_EQ(b.export_quality.lighting_quality, a.export_quality.lighting_quality);
    EXPECT_EQ(b.export_quality.raymarch_step_len, a.export_quality.raymarch_step_len);
    EXPECT_EQ(b.export_quality.SDF_aa, a.export_quality.SDF_aa);
    EXPECT_EQ(b.export_quality.SOIT_quality, a.export_quality.SOIT_quality);
    EXPECT_EQ(b.display_a, a.display_a);
    EXPECT_EQ(b.show_bbox, a.show_bbox);
    EXPECT_EQ(loaded->tags, original->tags);
    ASSERT_TRUE(loaded->thumbnail.has_value());
    EXPECT_EQ(loaded->thumbnail->jpeg, original->thumbnail->jpeg);
    EXPECT_EQ(loaded->thumbnail->frame_count, 64u);
    EXPECT_EQ(loaded->thumbnail->frames_per_second, 30);
    EXPECT_EQ(loaded->thumbnail->columns, 8u);
    EXPECT_EQ(loaded->thumbnail->rows, 8u);
    EXPECT_TRUE(loaded->thumbnail->flipbook);
    EXPECT_EQ(loaded->current_camera_node_id, original->current_camera_node_id);
    EXPECT_EQ(loaded->current_render_node_id, original->current_render_node_id);
    auto *ca = graph::node_cast<nodes::Node_Camera>(original->default_camera);
    auto *cb = graph::node_cast<nodes::Node_Camera>(loaded->default_camera);
    EXPECT_EQ(cb->node.id, ca->node.id);
    EXPECT_EQ(cb->exposed.position, ca->exposed.position);
    EXPECT_EQ(cb->exposed.yaw, ca->exposed.yaw);
    EXPECT_EQ(cb->exposed.pitch, ca->exposed.pitch);
    EXPECT_EQ(cb->exposed.roll, ca->exposed.roll);
    EXPECT_EQ(cb->exposed.field_of_view, ca->exposed.field_of_view);
    EXPECT_EQ(cb->exposed.orthographic_width, ca->exposed.orthographic_width);
    EXPECT_EQ(cb->distance, ca->distance);
    const variation_exporter::Config &v = variation_exporter::state.config;
    EXPECT_EQ(v.total_variations, config.total_variations);
    EXPECT_EQ(v.save_project_copies, config.save_project_copies);
    EXPECT_EQ(v.randomize_first, config.randomize_first);
    EXPECT_EQ(v.project_copy_directory, config.project_copy_directory);
    EXPECT_EQ(v.project_copy_filename, config.project_copy_filename);
    EXPECT_EQ(v.excluded_nodes, (std::vector<u64>{5, 3}));

    // Whatever the fields above miss shows in the bytes: saving the loaded project writes the
    // file again.
    const std::string saved = fumo_test::read_native_file(path);
    EXPECT_EQ(bytes_of(loaded), std::vector<u8>(saved.begin(), saved.end()));
    main::delete_project(loaded);
    main::delete_project(original);
}

TEST_F(Project_Document_Test, TwoSavesAreByteIdentical) {
    Project *p = load_default();
    edit_everything(p);
    ASSERT_TRUE(main::dump_project(&fs, p, tmp.file("a.fumo")));
    ASSERT_TRUE(main::dump_project(&fs, p, tmp.file("b.fumo")));
    const std::string a = fumo_test::read_native_file(tmp.file("a.fumo"));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, fumo_test::read_native_file(tmp.file("b.fumo")));
    main::delete_project(p);
}

TEST_F(Project_Document_Test, MetadataKeysKindsAndOrder) {
    Project *p = project_with<nodes::Node_Simulation>();
    p->tags = {"hero", "smoke-test"};
    const std::vector<u8> doc = bytes_of(p);
    const std::vector<graph::Metadata_Entry> m = metadata_of(doc);
    std::vector<std::string_view> project_keys;
    for (const auto &e : m)
        if (e.key.starts_with("project.")) project_keys.push_back(e.key);
    ASSERT_EQ(project_keys.size(), 35u);
    EXPECT_EQ(project_keys.front(), "project.loop_region");
    EXPECT_EQ(project_keys[7], "project.export_quality");
    EXPECT_EQ(project_keys[8], "project.export_quality.lighting_quality");
    EXPECT_EQ(project_keys[21], "project.export_quality.SOIT_quality");
    EXPECT_EQ(project_keys.back(), "project.display_a");
    EXPECT_EQ(graph::metadata_tag(find(m, "project.export_quality")->value), 0u);
    EXPECT_EQ(std::get<std::string_view>(find(m, "project.export_quality.SDF_aa")->value), "FXAA");
    EXPECT_EQ(std::get<std::string_view>(find(m, "project.export_quality.SOIT_quality")->value), "High");
    EXPECT_EQ(std::get<i64>(find(m, "project.export_quality.lighting_quality")->value), 2);
    const auto loop_region = std::get<std::array<f64, 2>>(find(m, "project.loop_region")->value);
    EXPECT_EQ(loop_region[1], 128.0 / 60.0);
    EXPECT_EQ(m.front().key, "fumoraxy_version");
    ASSERT_NE(find(m, "default-camera.position"), nullptr);
    EXPECT_EQ(graph::metadata_tag(find(m, "default-camera.position")->value), 11u);
    EXPECT_EQ(graph::metadata_tag(find(m, "variation_export_config")->value), 14u);
    EXPECT_TRUE(std::get<bool>(find(m, "post_parameter_randomization")->value));
    EXPECT_EQ(m.back().key, "variation_export_config");

    serialize::Reader reader;
    ASSERT_EQ(serialize::reader_init_from_bytes(&reader, doc), serialize::Reader_Error::None);
    EXPECT_EQ(serialize::read_string(&reader, reader.header.tags), "hero smoke-test");
    EXPECT_EQ(reader.header.preview.offset, 0u);
    EXPECT_EQ(reader.header.preview.count, 0u);

    // Without a free camera only the chosen camera's id is stored.
    graph::delete_node(p->default_camera);
    p->default_camera = nullptr;
    p->tags.clear();
    const std::vector<u8> bare = bytes_of(p);
    const std::vector<graph::Metadata_Entry> mb = metadata_of(bare);
    for (const auto &e : mb) EXPECT_TRUE(!e.key.starts_with("default-camera.") || e.key == "default-camera.current_camera_id") << e.key;
    EXPECT_NE(find(mb, "default-camera.current_camera_id"), nullptr);
    ASSERT_EQ(serialize::reader_init_from_bytes(&reader, bare), serialize::Reader_Error::None);
    EXPECT_EQ(reader.header.tags.length, 0u);
    EXPECT_NE(reader.header.tags.offset, 0u);  // the empty string, not "none"
    main::delete_project(p);
}

TEST_F(Project_Document_Test, RecoveryFileNamesTheProjectItWasWrittenFrom) {
    // The recovery file is the project file with one entry more, which a reader that does not
    // know it passes over: read back, both give the same project. A saved file never says
    // where it was saved, and a file written without the entry (every recovery file of an
    // earlier version) recovers untitled.
    struct Case {
        std::string_view path;
    } cases[] = {{""}, {"/home/user/shots/scene.fumo"}, {"/home/user/Ordner mit Lücke/Szene 2.fumo"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Project *p = load_default();
        edit_everything(p);
        p->path = std::string(c.path);
        ASSERT_TRUE(main::dump_recovery_file(&fs, p, tmp.file("recovery.fumo-recover")));
        ASSERT_TRUE(main::dump_project(&fs, p, tmp.file("saved.fumo")));
        Project *recovered = nullptr, *saved = nullptr;
        ASSERT_EQ(main::load_project_from_file(&fs, tmp.file("recovery.fumo-recover"), options, nullptr, &recovered),
                  serialize::Reader_Error::None);
        ASSERT_EQ(main::load_project_from_file(&fs, tmp.file("saved.fumo"), options, nullptr, &saved),
                  serialize::Reader_Error::None);
        EXPECT_EQ(recovered->recovered_from, c.path);
        EXPECT_EQ(saved->recovered_from, "");
        // The documents outlive the entries, which look into them.
        const std::string recovery_text = fumo_test::read_native_file(tmp.file("recovery.fumo-recover"));
        const std::string saved_text = fumo_test::read_native_file(tmp.file("saved.fumo"));
        const std::vector<u8> recovery_document(recovery_text.begin(), recovery_text.end());
        const std::vector<u8> saved_document(saved_text.begin(), saved_text.end());
        const std::vector<graph::Metadata_Entry> recovery_entries = metadata_of(recovery_document);
        const std::vector<graph::Metadata_Entry> saved_entries = metadata_of(saved_document);
        EXPECT_EQ(recovery_entries.size(), saved_entries.size() + (c.path.empty() ? 0 : 1));
        EXPECT_EQ(find(saved_entries, "recovered_from_path"), nullptr);
        EXPECT_EQ(bytes_of(recovered), bytes_of(saved));
        main::delete_project(recovered);
        main::delete_project(saved);
        main::delete_project(p);
    }
}

TEST_F(Project_Document_Test, SettingsTakeOnlyMatchingKinds) {
    struct Case {
        std::vector<graph::Metadata_Entry> entries;
        f64 frames_per_second;
        f64 step_len;
        bool loop;
    };
    const main::Project_Settings d{};
    const Case cases[] = {
        {{{"project.frames_per_second", i64(30)}}, d.frames_per_second, d.export_quality.raymarch_step_len, d.loop},
        {{{"project.frames_per_second", 30.0}}, 30, d.export_quality.raymarch_step_len, d.loop},
        {{{"project.export_quality.raymarch_step_len", 0.5}}, d.frames_per_second, d.export_quality.raymarch_step_len, d.loop},
        {{{"project.export_quality", std::monostate{}}, {"project.export_quality.raymarch_step_len", 0.5}},
         d.frames_per_second, 0.5, d.loop},
        {{{"project.loop", std::array<bool, 2>{true, true}}}, d.frames_per_second, d.export_quality.raymarch_step_len, d.loop},
        {{{"project.loop", true}, {"projectloop", false}, {"other.loop", false}}, d.frames_per_second,
         d.export_quality.raymarch_step_len, true},
    };
    for (const Case &c : cases) {
        main::Project_Settings s{};
        main::assign_value(c.entries, &s, "project.");
        SCOPED_TRACE(c.entries.front().key);
        EXPECT_EQ(s.frames_per_second, c.frames_per_second);
        EXPECT_EQ(s.export_quality.raymarch_step_len, c.step_len);
        EXPECT_EQ(s.loop, c.loop);
    }
    main::Project_Settings s{};
    const std::vector<graph::Metadata_Entry> names = {{"project.export_quality", std::monostate{}},
                                                      {"project.export_quality.SDF_aa", std::string_view("None")},
                                                      {"project.export_quality.SOIT_quality", std::string_view("Nope")}};
    main::assign_value(names, &s, "project.");
    EXPECT_EQ(s.export_quality.SDF_aa, main::SDF_Aa_Mode::None);
    EXPECT_EQ(s.export_quality.SOIT_quality, fumoraxy_simulator::SOIT_Quality::High);  // unknown name: kept
}

TEST_F(Project_Document_Test, VersionsBefore110AreMigrated) {
    struct Case {
        std::string version;
        bool migrated;
    };
    const Case cases[] = {{"1.0.3", true}, {"1.0.9", true}, {"1.1", true}, {"", true},
                          {"1.1.0", false}, {"2.0.0", false}, {"1.2.3", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(main::project_version_older_than(c.version, "1.1.0"), c.migrated);
        Project *p = project_with<nodes::Node_Simulation, nodes::Node_Collider>();
        auto *sim = graph::node_cast<nodes::Node_Simulation>(p->graph->nodes[0]);
        auto *collider = graph::node_cast<nodes::Node_Collider>(p->graph->nodes[1]);
        sim->adv_mode = false;
        sim->master_flame = 40;
        sim->master_smoke_dissipation = 30;
        sim->adv_parameters.temperature_cooling = 7;
        sim->adv_parameters.smoke_dissipation_rate = 7;
        sim->voxel_size = 0.5;
        sim->advection_offset = {30, -60, 0};
        sim->projection_controls.sor_iterations = 9;
        sim->projection_controls.sor_omega = 7;
        collider->collider_active = true;
        collider->do_collisions = false;
        collider->velocity_transfer = 7;
        std::vector<u8> doc;
        ASSERT_TRUE(main::project_to_bytes(p, c.version, &doc));
        main::delete_project(p);
        Project *q = reload(doc);
        ASSERT_NE(q, nullptr);
        sim = graph::node_cast<nodes::Node_Simulation>(q->graph->nodes[0]);
        collider = graph::node_cast<nodes::Node_Collider>(q->graph->nodes[1]);
        if (c.migrated) {
            EXPECT_DOUBLE_EQ(sim->adv_parameters.temperature_cooling, 32);
            EXPECT_DOUBLE_EQ(sim->adv_parameters.smoke_dissipation_rate, 28.5);
            EXPECT_EQ(sim->projection_controls.sor_iterations, 1);
            EXPECT_EQ(sim->projection_controls.sor_omega, 100);
            EXPECT_EQ(sim->advection_offset, (std::array<f64, 3>{1, -2, 0}));
            EXPECT_FALSE(collider->collider_active);
            EXPECT_EQ(collider->velocity_transfer, 100);
        } else {
            EXPECT_EQ(sim->adv_parameters.temperature_cooling, 7);
            EXPECT_EQ(sim->projection_controls.sor_iterations, 9);
            EXPECT_EQ(sim->advection_offset, (std::array<f64, 3>{30, -60, 0}));
            EXPECT_TRUE(collider->collider_active);
            EXPECT_EQ(collider->velocity_transfer, 7);
        }
        main::delete_project(q);
    }
}

TEST_F(Project_Document_Test, DocumentWithoutProjectDataGetsDefaultsAndSeeds) {
    graph::Context *g = graph::new_context(&registry);
    graph::Node *emitter = graph::new_node(&registry, graph::type_id<nodes::Node_Emitter>());
    graph::add_node(g, emitter);
    const i64 seed = emitter->info->parameter_name_map.at("divergence_rnd_seed");
    std::vector<u8> doc;
    ASSERT_TRUE(serialize::graph_context_to_bytes(g, true, &doc));
    graph::delete_context(g, true);

    variation_exporter::state.config.total_variations = 99;
    Project *p = reload(doc);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->settings.frames_per_second, 60);
    EXPECT_TRUE(p->tags.empty());
    EXPECT_FALSE(p->thumbnail.has_value());
    EXPECT_EQ(p->file_version, "");
    EXPECT_EQ(variation_exporter::state.config.total_variations, 8);  // reset by the load
    EXPECT_TRUE(variation_exporter::state.config.randomize_first);
    graph::Node *n = p->graph->nodes.at(0);
    EXPECT_EQ(graph::get_parameter_override(n, seed), graph::Parameter_Override_Kind::Randomization);
    // Only seed-named parameters got ranges.
    for (i64 i = 0; i < n->info->parameter_count; i++) {
        if (graph::get_parameter_override(n, i) == graph::Parameter_Override_Kind::Randomization) {
            EXPECT_TRUE(main::label_names_seed(graph::get_parameter_info(n, i)->label)) << graph::get_parameter_info(n, i)->label;
        }
    }
    // One undo entry, nothing to undo, nothing unsaved.
    EXPECT_EQ(p->undo.entries.size(), 1u);
    EXPECT_FALSE(main::undo_redo(p, -1));
    EXPECT_FALSE(main::has_unsaved_changes(p));
    main::delete_project(p);
}

TEST_F(Project_Document_Test, SeedAsAWord) {
    const std::pair<const char *, bool> cases[] = {
        {"Noise Seed", true}, {"seed", true},  {"SEED", true},      {"Divergence random seed", true},
        {"seed_2", true},     {"Seeds", false}, {"Reseeding", false}, {"Speed", false}, {"", false},
    };
    for (const auto &[label, word] : cases) EXPECT_EQ(main::label_names_seed(label), word) << label;
}

TEST_F(Project_Document_Test, TagsSplitAtBlanks) {
    Project *p = project_with<>();
    p->tags = {"fire", "smoke"};
    Project *q = reload(bytes_of(p));
    EXPECT_EQ(q->tags, (std::vector<std::string>{"fire", "smoke"}));
    main::delete_project(q);
    main::delete_project(p);
}

// A thumbnail record that does not fit the file is dropped; the project still opens.
TEST_F(Project_Document_Test, DamagedThumbnailRecordsAreRefused) {
    Project *p = project_with<>();
    p->thumbnail = main::Project_Thumbnail{{1, 2, 3, 4, 5, 6, 7, 8}, 1, 60, 1, 1, false};
    const std::vector<u8> good = bytes_of(p);
    main::delete_project(p);
    serialize::Reader reader;
    ASSERT_EQ(serialize::reader_init_from_bytes(&reader, good), serialize::Reader_Error::None);
    const u32 record_at = reader.header.preview.offset;
    ASSERT_NE(record_at, 0u);

    struct Case {
        const char *what;
        void (*damage)(std::vector<u8> *doc, u32 record_at);
    };
    const Case cases[] = {
        {"no columns",
         [](std::vector<u8> *doc, u32 at) {
             serialize::Thumbnail_Preview t;
             std::memcpy(&t, doc->data() + at, sizeof t);
             t.columns = 0;
             std::memcpy(doc->data() + at, &t, sizeof t);
         }},
        {"image past the end",
         [](std::vector<u8> *doc, u32 at) {
             serialize::Thumbnail_Preview t;
             std::memcpy(&t, doc->data() + at, sizeof t);
             t.image.length = 0x7FFFFFF0;
             std::memcpy(doc->data() + at, &t, sizeof t);
         }},
    };
    {
        Project *q = reload(good);
        ASSERT_TRUE(q->thumbnail.has_value());
        EXPECT_EQ(q->thumbnail->jpeg.size(), 8u);
        main::delete_project(q);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> doc = good;
        c.damage(&doc, record_at);
        serialize::File_Header h;
        std::memcpy(&h, doc.data(), sizeof h);
        h.hash = 0;  // not checked
        h.check = 0;
        std::memcpy(doc.data(), &h, sizeof h);
        Project *q = reload(doc);
        ASSERT_NE(q, nullptr);
        EXPECT_FALSE(q->thumbnail.has_value());
        main::delete_project(q);
    }
    // The header's own slot reaching past the end is a damaged header: the project is refused
    // (also without the check value, which would refuse it first).
    std::vector<u8> doc = good;
    serialize::File_Header h;
    std::memcpy(&h, doc.data(), sizeof h);
    h.preview.offset = u32(doc.size() - 8);
    h.check = 0;
    std::memcpy(doc.data(), &h, sizeof h);
    Project *q = nullptr;
    std::string message;
    EXPECT_EQ(main::load_project_from_bytes(doc, options, &message, &q), serialize::Reader_Error::Damaged_Header);
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(message, "the project's thumbnail record lies outside its data: the file is damaged");
}

TEST_F(Project_Document_Test, VariationConfigDocument) {
    using variation_exporter::Config;
    Config c;
    c.total_variations = 0;
    c.save_project_copies = true;
    variation_exporter::exclude_node(&c, 7);
    variation_exporter::exclude_node(&c, 7);
    EXPECT_EQ(c.excluded_nodes.size(), 1u);
    // reset keeps save_project_copies
    variation_exporter::reset_config(&c);
    EXPECT_EQ(c.total_variations, 8);
    EXPECT_TRUE(c.randomize_first);
    EXPECT_TRUE(c.save_project_copies);
    EXPECT_TRUE(c.excluded_nodes.empty());

    // Unknown keys, values of other kinds and nested values are skipped; the rest is read.
    kse::Writer w = kse::make_writer();
    const u8 object[] = {u8(kse::Value_Tag::Object)}, array[] = {u8(kse::Value_Tag::Array)},
             end[] = {u8(kse::Value_Tag::End)};
    kse::write_raw_bytes(&w, object);
    kse::write_tag_and_string(&w, "unknown");
    kse::write_raw_bytes(&w, array);
    kse::write(&w, i64(1));
    kse::write_raw_bytes(&w, end);
    kse::write_tag_and_string(&w, "total_variations");
    kse::write(&w, 2.5);  // a float: kept
    kse::write_tag_and_string(&w, "randomize_first");
    kse::write(&w, false);
    kse::write_tag_and_string(&w, "excluded_nodes");
    kse::write_raw_bytes(&w, array);
    kse::write(&w, i64(4));
    kse::write_raw_bytes(&w, array);
    kse::write(&w, i64(99));
    kse::write_raw_bytes(&w, end);
    kse::write(&w, i64(6));
    kse::write_raw_bytes(&w, end);
    kse::write_tag_and_string(&w, "project_copy_filename");
    kse::write_tag_and_string(&w, "shot");
    kse::write_raw_bytes(&w, end);
    Config d;
    ASSERT_TRUE(variation_exporter::load_config(&d, w.data));
    kse::destroy_writer(&w);
    EXPECT_EQ(d.total_variations, 8);
    EXPECT_FALSE(d.randomize_first);
    EXPECT_EQ(d.excluded_nodes, (std::vector<u64>{4, 6}));
    EXPECT_EQ(d.project_copy_filename, "shot");

    // Not an object: the defaults stay, with an Error line.
    Config e;
    const u8 not_object[] = {u8(kse::Value_Tag::Bool), 1};
    EXPECT_FALSE(variation_exporter::load_config(&e, not_object));
    EXPECT_EQ(e.total_variations, 8);
    EXPECT_FALSE(logs_containing("not an object").empty());
    EXPECT_FALSE(variation_exporter::load_config(&e, {}));

    // What the writer writes reads back.
    Config f;
    f.total_variations = 3;
    f.project_copy_directory = "out";
    f.excluded_nodes = {9, 1};
    Config g;
    ASSERT_TRUE(variation_exporter::load_config(&g, variation_exporter::dump_config_to_bytes(f)));
    EXPECT_EQ(g.total_variations, 3);
    EXPECT_EQ(g.project_copy_directory, "out");
    EXPECT_EQ(g.excluded_nodes, (std::vector<u64>{9, 1}));
}

// A save writes a temporary file and renames it over the target: a failed write leaves the
// old file as it was and no temporary behind.
TEST_F(Project_Document_Test, SavesReplaceTheFileWhole) {
    Project *p = project_with<nodes::Node_Simulation>();
    const std::string path = tmp.file("project.fumo");
    ASSERT_TRUE(fumo_test::write_native_file(path, "old content"));
    ASSERT_TRUE(main::dump_project(&fs, p, path));
    EXPECT_NE(fumo_test::read_native_file(path), "old content");
    EXPECT_TRUE(fumo_test::temp_files_beside(path).empty());

    EXPECT_FALSE(main::dump_project(&fs, p, tmp.file("missing/folder/project.fumo")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("missing")));

    // The target is a folder: the rename fails, the temporary file is removed.
    std::filesystem::create_directories(tmp.file("taken/sub"));
    EXPECT_FALSE(main::dump_project(&fs, p, tmp.file("taken")));
    EXPECT_TRUE(fumo_test::temp_files_beside(tmp.file("taken")).empty());
    EXPECT_TRUE(std::filesystem::is_directory(tmp.file("taken/sub")));
    EXPECT_FALSE(logs_containing("time to save project").empty());

    // A folder left where an earlier version put its temporary file is in nobody's way.
    std::filesystem::create_directories(tmp.file("project.fumo.tmp/sub"));
    EXPECT_TRUE(main::dump_project(&fs, p, path));
    EXPECT_TRUE(std::filesystem::is_directory(tmp.file("project.fumo.tmp/sub")));
    main::delete_project(p);
}

// The file system's stop check as a test drives it: it counts the questions and says yes from
// the `stop_at`-th on (0: never).
u64 stop_questions = 0;
u64 stop_at = 0;
bool stop_after_questions() { return ++stop_questions, stop_at != 0 && stop_questions >= stop_at; }

// A process asked to end does not wait for a large project's save: its serialization (both
// passes, the image's clearing and hash) and its write ask the file system's stop check as a
// load does, the last time before the file is renamed into place. Whichever question says yes
// first, the save is given up, the file stays as it was and no temporary stays beside it. A
// recovery file, which the end of a stopped run writes, asks nothing and is written whole.
TEST_F(Project_Document_Test, EveryStepOfASaveAsksForTheStopAndLeavesTheFileAsItWas) {
    graph::Context *g = graph::new_context(&registry);
    // Enough nodes for several questions in each pass: one every READ_STOP_RECORDS.
    constexpr u64 NODES = 3 * serialize::READ_STOP_RECORDS;
    for (u64 i = 0; i < NODES; ++i)
        graph::add_node(g, graph::new_node(&registry, graph::type_id<nodes::Node_Force_Noise>()));
    Project *p = main::new_project_with_graph(g, false, undo::DEFAULT_MAX_ENTRIES);
    const std::string path = tmp.file("project.fumo");
    ASSERT_TRUE(fumo_test::write_native_file(path, "old content"));
    kio::set_stop_check(&fs, stop_after_questions);
    stop_questions = stop_at = 0;
    // Both passes ask once every READ_STOP_RECORDS nodes, the write before its one piece and
    // before the rename.
    std::string failure;
    ASSERT_TRUE(main::dump_project(&fs, p, path, &failure)) << failure;
    const u64 asked = stop_questions;
    EXPECT_GE(asked, 2 * NODES / serialize::READ_STOP_RECORDS + 2);
    const std::string saved = fumo_test::read_native_file(path);
    for (stop_at = 1; stop_at <= asked; ++stop_at) {
        SCOPED_TRACE(core::format("stopped at question %v of %v", stop_at, asked));
        ASSERT_TRUE(fumo_test::write_native_file(path, "old content"));
        stop_questions = 0;
        EXPECT_FALSE(main::dump_project(&fs, p, path, &failure));
        EXPECT_EQ(failure, "the save of " + path + " was stopped and the file is left as it was");
        EXPECT_TRUE(fumo_test::read_native_file(path) == "old content");
        EXPECT_TRUE(fumo_test::temp_files_beside(path).empty());
    }
    // Asked to stop from the first question on, the recovery file is written all the same.
    stop_at = 1;
    stop_questions = 0;
    const std::string recovery = tmp.file("recovery.fumo-recover");
    EXPECT_TRUE(main::dump_recovery_file(&fs, p, recovery));
    kio::set_stop_check(&fs, nullptr);
    Project *back = nullptr;
    EXPECT_EQ(main::load_project_from_file(&fs, recovery, options, nullptr, &back), serialize::Reader_Error::None);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->graph->nodes.size(), p->graph->nodes.size());
    main::delete_project(back);
    // Unstopped, the save writes what it wrote before.
    ASSERT_TRUE(main::dump_project(&fs, p, path));
    EXPECT_TRUE(fumo_test::read_native_file(path) == saved);
    main::delete_project(p);
}

TEST_F(Project_Document_Test, MissingOrBadFiles) {
    Project *p = nullptr;
    EXPECT_EQ(main::load_project_from_file(&fs, tmp.file("none.fumo"), options, nullptr, &p),
              serialize::Reader_Error::Invalid_Path);
    EXPECT_EQ(p, nullptr);
    ASSERT_TRUE(fumo_test::write_native_file(tmp.file("bad.fumo"), std::string(200, 'x')));
    EXPECT_EQ(main::load_project_from_file(&fs, tmp.file("bad.fumo"), options, nullptr, &p),
              serialize::Reader_Error::Invalid_Header);
    EXPECT_EQ(p, nullptr);
    // A pipe with a writer that never writes: refused, not waited on.
    const fumo_test::Fifo pipe(tmp.file("pipe.fumo"), true);
    std::string message;
    EXPECT_EQ(main::load_project_from_file(&fs, tmp.file("pipe.fumo"), options, &message, &p),
              serialize::Reader_Error::Invalid_Path);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(message, tmp.file("pipe.fumo") + " is not a regular file");
}

}  // namespace
}  // namespace project_test

namespace project_test {
namespace {

// The header field that holds a byte, for the messages of the flip table.
std::string header_field_of(usize byte) {
    struct Field {
        usize offset, size;
        const char *name;
    };
    using H = serialize::File_Header;
    const Field fields[] = {
        {offsetof(H, magic), 8, "magic"},
        {offsetof(H, check), 4, "check"},
        {offsetof(H, version), 4, "version"},
        {offsetof(H, total_size), 4, "total_size"},
        {offsetof(H, header_size), 4, "header_size"},
        {offsetof(H, hash), 4, "hash"},
        {offsetof(H, nodes), 8, "nodes"},
        {offsetof(H, automations), 8, "automations"},
        {offsetof(H, keys), 8, "keys"},
        {offsetof(H, parameters), 8, "parameters"},
        {offsetof(H, links), 8, "links"},
        {offsetof(H, groups), 8, "groups"},
        {offsetof(H, parameter_indices), 8, "parameter_indices"},
        {offsetof(H, metadata), 8, "metadata"},
        {offsetof(H, assets), 8, "assets"},
        {offsetof(H, preview), 8, "preview"},
        {offsetof(H, extension), 4, "extension"},
        {offsetof(H, tags), 8, "tags"},
        {offsetof(H, notes), 8, "notes"},
    };
    for (const Field &f : fields)
        if (byte >= f.offset && byte < f.offset + f.size)
            return core::format("%s%s", f.name, f.size == 8 ? (byte - f.offset < 4 ? ".offset" : ".count") : "");
    return "?";
}

// One flipped bit anywhere in the header of a real project either loads the very same project
// (saving it again gives the same bytes: nodes, parameters, links, groups, settings, tags,
// thumbnail, notes) or is refused; it never loads a smaller one, nor one whose tags, notes,
// thumbnail or settings a moved pointer took from other bytes of the pool (the checks of the
// slots cannot tell a pointer moved onto another whole string: the header's check value can).
TEST_F(Project_Document_Test, EveryHeaderBitFlipLoadsTheSameProjectOrIsRefused) {
    // The built-in default project as the generator wrote it, a saved project with every
    // header slot in use (tags, a thumbnail, a note), and a generated one with tags, notes, a
    // variation run and a thumbnail whose tags offset lands on the end of another pool string
    // when its bit 5 flips ("ur emitter type").
    const std::span<const u8> builtin = main::builtin_default_project();
    Project *p = load_default();
    ASSERT_NE(p, nullptr);
    edit_everything(p);
    graph::create_and_add_note(p->graph)->text = "a note";
    const std::vector<u8> saved = bytes_of(p);
    main::delete_project(p);
    main::Default_Project_Options generate;
    generate.tags = {"smoke", "fire", "test"};
    generate.notes = "Notes of the shot";
    generate.variations = 3;
    generate.thumbnail_jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 0xFF, 0xD9};
    std::vector<u8> generated;
    ASSERT_TRUE(main::write_default_project_document(&registry, generate, &generated));
    struct Document {
        const char *what;
        std::vector<u8> bytes;
    };
    const Document documents[] = {{"the built-in default project", {builtin.begin(), builtin.end()}},
                                  {"a saved project", saved},
                                  {"a generated project with tags, notes, variations and a thumbnail", generated}};
    for (const Document &d : documents) {
        SCOPED_TRACE(d.what);
        Project *whole = reload(d.bytes);
        ASSERT_NE(whole, nullptr);
        ASSERT_GT(whole->graph->nodes.size(), 10u);
        const std::vector<u8> expected = bytes_of(whole);
        main::delete_project(whole);
        usize same = 0, refused = 0;
        std::map<std::string, usize> same_by_field;  // for the summary line
        for (usize byte = 0; byte < serialize::HEADER_SIZE; byte++) {
            for (u32 bit = 0; bit < 8; bit++) {
                std::vector<u8> flipped = d.bytes;
                flipped[byte] ^= u8(1u << bit);
                Project *q = nullptr;
                std::string message;
                const serialize::Reader_Error e = main::load_project_from_bytes(flipped, options, &message, &q);
                if (e != serialize::Reader_Error::None) {
                    EXPECT_EQ(q, nullptr);
                    // The magic says "not a project"; any other byte, the check value.
                    const bool magic = byte < sizeof serialize::MAGIC;
                    EXPECT_EQ(e, magic ? serialize::Reader_Error::Invalid_Header : serialize::Reader_Error::Damaged_Header)
                        << header_field_of(byte) << " bit " << bit;
                    if (!magic) {
                        EXPECT_EQ(message, "the project's header does not match its check value: the file is damaged")
                            << header_field_of(byte) << " bit " << bit;
                    }
                    refused++;
                    continue;
                }
                ASSERT_NE(q, nullptr);
                const std::vector<u8> again = bytes_of(q);
                EXPECT_TRUE(again == expected) << "byte " << byte << " (" << header_field_of(byte) << ") bit " << bit
                                               << " loaded another project: " << q->graph->nodes.size() << " nodes";
                main::delete_project(q);
                same++;
                same_by_field[header_field_of(byte)]++;
            }
        }
        EXPECT_EQ(same + refused, serialize::HEADER_SIZE * 8);
        EXPECT_EQ(same, 0u) << "the check value covers every byte of the header";
        std::string fields;
        for (const auto &[field, n] : same_by_field) fields += core::format(" %s %d", field, n);
        std::printf("%s: %zu flips load the same project (%s ), %zu are refused\n", d.what, same, fields.c_str(),
                    refused);
    }
}

}  // namespace
}  // namespace project_test
