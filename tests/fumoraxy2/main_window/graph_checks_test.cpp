// The checks at the end of every main-window frame: looping on the simulation node is switched
// off, with one warning, when the graph holds something looping cannot carry.
#include "fumoraxy2/main_window/main_window.h"

#include "../project_fixture.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/nodes/node_emitter.h"
#include "fumoraxy2/nodes/node_force.h"
#include "fumoraxy2/nodes/node_shape_particles.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/project/project.h"

#include <string>
#include <vector>

namespace nodes_test {
namespace {

namespace fs = fumoraxy_simulator;
using Looping = fs::Simulation_Looping_Mode;

using main::Dialog;
using main::Dialog_Provider;

// A namespace-level list, because the callback below is a plain function that ignores its context
// pointer and so has no other place to put the dialogs.
std::vector<Dialog> shown;
void record_dialog(void *, const Dialog &d) { shown.push_back(d); }

class Graph_Checks_Test : public Project_Fixture {
protected:
    Dialog_Provider saved{};
    void SetUp() override {
        Project_Fixture::SetUp();
        // The current provider is read before the recording one replaces it, so that TearDown can
        // put it back.
        saved = main::dialog_provider();
        main::set_dialog_provider({nullptr, record_dialog});
        shown.clear();
    }
    void TearDown() override {
        main::set_dialog_provider(saved);
        Project_Fixture::TearDown();
    }
};

TEST_F(Graph_Checks_Test, LoopingIsSwitchedOffForTheFirstConflictOnly) {
    enum Extra { Nothing, Upscaling, Particles_Emitter, Shape_Particles, Disabled_Shape_Particles, Vorticles, Upscaling_And_Vorticles };
    struct Case {
        Extra extra;
        Looping mode;
        std::string_view reason;  // empty: looping stays as it was and nothing is shown
    };
    // The second row shows that upscaling alone is no conflict while looping is off. The last row
    // holds two conflicts at once and expects only the upscaling reason, which pins the order of
    // precedence.
    const Case cases[] = {
        {Nothing, Looping::Loop_Simulation, ""},
        {Upscaling, Looping::No_Looping, ""},
        {Upscaling, Looping::Loop_Simulation, "Upscaling is enabled on simulation node"},
        {Particles_Emitter, Looping::Loop_Simulation, "Particles in use"},
        {Shape_Particles, Looping::Loop_Simulation, "Shape: Particles node in use"},
        {Disabled_Shape_Particles, Looping::Loop_Simulation, ""},
        {Vorticles, Looping::Loop_Simulation, "Force: Vorticles node in use"},
        {Upscaling_And_Vorticles, Looping::Loop_Simulation, "Upscaling is enabled on simulation node"},
    };
    for (const Case &c : cases) {
        // The trace prints the number of the Extra, such as 4 for Disabled_Shape_Particles; 1
        // stands for both Upscaling rows.
        SCOPED_TRACE(int(c.extra));
        // GoogleTest has already run SetUp before the body and runs TearDown after it, so tearing
        // down first keeps the calls paired. The order also matters for `saved`: a second SetUp
        // without a TearDown would save record_dialog as the provider to restore.
        TearDown();
        SetUp();
        auto *sim = add<nodes::Node_Simulation>();
        ASSERT_NE(sim, nullptr);
        sim->looping_mode = c.mode;
        if (c.extra == Upscaling || c.extra == Upscaling_And_Vorticles) sim->upscaling = fs::Upscaler_Setting::X2;
        if (c.extra == Particles_Emitter) {
            auto *e = add<nodes::Node_Particles_Emitter>();
            // Only the emitter is linked to the simulation; the shape and force nodes below are
            // merely added to the graph, and their rows still expect a conflict.
            ASSERT_TRUE(graph::link_pins_checked(output(&e->node, "Particle Emitter"), input(&sim->node, "Emitters"), false).ok);
        }
        if (c.extra == Shape_Particles || c.extra == Disabled_Shape_Particles) add<nodes::Node_Shape_Particles>()->node.disabled = c.extra == Disabled_Shape_Particles;
        if (c.extra == Vorticles || c.extra == Upscaling_And_Vorticles) add<nodes::Node_Force_Vorticles>();

        // Asked before the frame-end check, which sets No_Looping and so removes the conflict
        // being queried.
        EXPECT_EQ(main::looping_conflict(project->graph), c.reason);
        main::frame_end_graph_checks(project);
        if (c.reason.empty()) {
            EXPECT_EQ(sim->looping_mode, c.mode);
            EXPECT_TRUE(shown.empty());
            continue;
        }
        EXPECT_EQ(sim->looping_mode, Looping::No_Looping);
        // An ASSERT, since reading shown[0] from an empty list would be undefined.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Simulation Looping Error");
        EXPECT_EQ(shown[0].message, c.reason);
        // Once off, the next frame's check finds nothing to do.
        main::frame_end_graph_checks(project);
        EXPECT_EQ(shown.size(), 1u);
    }
}

}  // namespace
}  // namespace nodes_test
