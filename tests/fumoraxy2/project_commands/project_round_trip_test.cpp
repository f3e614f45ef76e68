// A project loaded and saved unchanged saves to itself: the first save of any file the reader
// takes is a file that loads and saves to the same bytes, whatever its load derived (migrated
// values, bounds widened to values outside them, overrides on controls and on what they drive).
#include "support/test_support.h"
#include "project_fixture.h"

#include <functional>

namespace project_test {
namespace {

using main::Project;

class Project_Round_Trip_Test : public Project_Fixture {
public:
    Project *load(const std::vector<u8> &bytes) {
        Project *p = nullptr;
        EXPECT_EQ(main::load_project_from_bytes(bytes, options, nullptr, &p), serialize::Reader_Error::None);
        return p;
    }
    // Loaded and saved; an empty image when the load or the save fails.
    std::vector<u8> resave(const std::vector<u8> &bytes) {
        Project *p = load(bytes);
        if (!p) return {};
        std::vector<u8> out = bytes_of(p);
        main::delete_project(p);
        return out;
    }
};

void set_value(graph::Node *node, std::string_view name, graph::Parameter_Value value) {
    const i64 index = node->info->parameter_name_map.at(name);
    ASSERT_EQ(graph::set_parameter_value(node, index, value), graph::Error::None) << name;
}

void set_bounds(graph::Node *node, std::string_view name, graph::Bounds bounds) {
    const i64 index = node->info->parameter_name_map.at(name);
    ASSERT_EQ(graph::set_parameter_bounds(node, index, bounds, false), graph::Error::None) << name;
}

// Where two images part, rather than both images whole.
void expect_same_bytes(const std::vector<u8> &a, const std::vector<u8> &b) {
    usize at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
    EXPECT_TRUE(a == b) << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << at;
}

bool has_override(graph::Node *node, std::string_view name) {
    return graph::has_parameter_bounds_override(node, node->info->parameter_name_map.at(name));
}

TEST_F(Project_Round_Trip_Test, LoadedAndSavedTwiceWritesTheSameBytes) {
    struct Case {
        std::string_view name;
        std::string_view version;  // the program version the file claims
        std::function<void(graph::Node *sim, graph::Node *collider)> edit;
    };
    const Case cases[] = {
        {"current file as saved", "1.2.3", [](graph::Node *, graph::Node *) {}},
        {"old file as saved", "1.0.3", [](graph::Node *, graph::Node *) {}},
        // The migration derives the smoke dissipation rate from its master control, below the
        // rate's bounds; the control's override holds the control.
        {"master below its bounds, with an override", "1.0.3",
         [](graph::Node *sim, graph::Node *) {
             set_value(sim, "master_smoke_dissipation", -0.140625);
             set_bounds(sim, "master_smoke_dissipation", {-0.140625, 100});
         }},
        {"master far above its bounds", "1.0.3",
         [](graph::Node *sim, graph::Node *) {
             set_value(sim, "master_flame", 1e6);
             set_bounds(sim, "master_flame", {0, 1e6});
         }},
        // Overrides on the driven parameters that the derived values leave.
        {"narrow overrides on the driven parameters", "1.0.3",
         [](graph::Node *sim, graph::Node *collider) {
             set_bounds(sim, "adv_parameters.temperature_cooling", {40, 41});
             set_bounds(sim, "adv_parameters.smoke_dissipation_rate", {0, 1});
             set_value(sim, "adv_parameters.smoke_dissipation_rate", 0.5);
             set_value(sim, "projection_controls.sor_iterations", graph::Parameter_Value(f64(8)));
             set_bounds(sim, "projection_controls.sor_iterations", {5, 10});
             set_bounds(sim, "projection_controls.sor_omega", {150, 160});
             set_bounds(collider, "velocity_transfer", {0, 10});
         }},
        // The advection offset is divided by the voxel size: a small one scales it far out.
        {"offset scaled past its bounds", "1.0.3",
         [](graph::Node *sim, graph::Node *) {
             set_value(sim, "voxel_size", 0.001);
             set_value(sim, "advection_offset", std::array<f64, 3>{14, -14, 0.5});
         }},
        // A file whose values lie outside their bounds with no override (as a save before the
        // bounds were widened after the migrations wrote them).
        {"values outside their bounds without overrides", "1.2.3",
         [](graph::Node *sim, graph::Node *collider) {
             set_value(sim, "adv_parameters.smoke_dissipation_rate", -0.1336);
             set_value(sim, "adv_parameters.flames_dissipation_rate", 250.0);
             set_value(collider, "velocity_transfer", -3.0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        graph::Context *g = graph::new_context(&registry);
        graph::Node *sim = graph::new_node(&registry, graph::type_id<nodes::Node_Simulation>());
        graph::Node *collider = graph::new_node(&registry, graph::type_id<nodes::Node_Collider>());
        graph::add_node(g, sim);
        graph::add_node(g, collider);
        c.edit(sim, collider);
        Project *p = main::new_project_with_graph(g, false, undo::DEFAULT_MAX_ENTRIES);
        std::vector<u8> file;
        ASSERT_TRUE(main::project_to_bytes(p, c.version, &file));
        main::delete_project(p);

        const std::vector<u8> first = resave(file);
        ASSERT_FALSE(first.empty());
        expect_same_bytes(resave(first), first);
    }
}

// The file the project's fuzzer found: an old project whose master smoke dissipation lies below
// its bounds under an override. Its first save holds the bounds of the rate the migration
// derived from it, and saves to itself.
TEST_F(Project_Round_Trip_Test, AMigratedRateKeepsItsBoundsAcrossSaves) {
    const std::string stored =
        fumo_test::read_native_file(FUZZ_CORPUS_DIR "/project_reader_fuzz/migrated_rate_below_its_bounds.fumo");
    ASSERT_FALSE(stored.empty());
    const std::vector<u8> file(stored.begin(), stored.end());
    const std::vector<u8> first = resave(file);
    ASSERT_FALSE(first.empty());
    expect_same_bytes(resave(first), first);

    Project *p = load(first);
    ASSERT_NE(p, nullptr);
    graph::Node *sim = graph::find_unique_node(p->graph, graph::type_id<nodes::Node_Simulation>());
    ASSERT_NE(sim, nullptr);
    EXPECT_TRUE(has_override(sim, "master_smoke_dissipation"));
    EXPECT_TRUE(has_override(sim, "adv_parameters.smoke_dissipation_rate"));
    graph::Bounds b{};
    const i64 rate = sim->info->parameter_name_map.at("adv_parameters.smoke_dissipation_rate");
    ASSERT_EQ(graph::get_parameter_bounds(sim, rate, &b), graph::Error::None);
    EXPECT_LE(b[0], graph::node_cast<nodes::Node_Simulation>(sim)->adv_parameters.smoke_dissipation_rate);
    main::delete_project(p);
}

}  // namespace
}  // namespace project_test
