// A project on a registry of the product's node types, a simulator context without GL, and
// the helpers the set-up tests build their small graphs with.
#pragma once

#include "core/log.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/simulator/context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

namespace setup_test {

namespace fs = fumoraxy_simulator;
using namespace core;

// The texts of the log messages of one level while it lives.
class Log_Capture {
public:
    explicit Log_Capture(core::Log_Level level) : level_(level) { core::set_log_sink(&Log_Capture::sink, this); }
    ~Log_Capture() { core::set_log_sink(nullptr, nullptr); }
    Log_Capture(const Log_Capture &) = delete;
    Log_Capture &operator=(const Log_Capture &) = delete;
    std::vector<std::string> lines;

private:
    static void sink(void *user, const core::Log_Message &message) {
        auto *self = static_cast<Log_Capture *>(user);
        if (message.level == self->level_) self->lines.push_back(message.text);
    }
    core::Log_Level level_;
};

// A registry of the product's node types and a project whose graph the tests build.
class Project_Fixture {
protected:
    graph::Registry registry;
    main::Project project;

    void start_project();
    void stop_project();
    // A fresh, empty graph.
    void clear_graph();

    template <class T>
    T *add() {
        T *n = graph::new_node<T>(&registry);
        EXPECT_NE(n, nullptr);
        if (n) graph::add_node(project.graph, &n->node);
        return n;
    }
    graph::Node *add_of(graph::Type_Id type);
    // Scene ← Volume Processing ← Simulation, Scene ← Shading: the smallest graph the set-up
    // runs on.
    struct Minimal {
        graph::Node *scene = nullptr;
        nodes::Node_Simulation *sim = nullptr;
        graph::Node *shading = nullptr;
        graph::Node *volume = nullptr;
    };
    Minimal add_minimal_scene();
    // The smallest scene the step simulates, and so an export can start on: the minimal one with
    // an ambient light on its Shading node.
    Minimal add_exportable_scene();
};

// The project on a simulator context without GL.
class Setup_Fixture : public ::testing::Test, public Project_Fixture {
protected:
    std::unique_ptr<fs::Context> ctx;

    void SetUp() override {
        start_project();
        ctx = std::make_unique<fs::Context>();
    }
    void TearDown() override { stop_project(); }
    void run(fs::Draw_Mode mode = fs::Draw_Mode::No_Render) {
        main::do_simulation_setup(&project, ctx.get(), mode, project.time);
    }
};

// An n³ grid of unit voxels centred in x and y with the floor at z = 0, 30 steps a second, no
// upscaling and no looping, running (not frozen); the size applies on the next set-up.
void set_unit_grid(nodes::Node_Simulation *sim, i64 n);

// Links the first output labelled `out` of `from` to the first input labelled `in` of `to`.
void link(graph::Node *from, std::string_view out, graph::Node *to, std::string_view in);
graph::Output_Pin *output_pin(graph::Node *node, std::string_view label);

}  // namespace setup_test
