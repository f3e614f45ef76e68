// The node fixture's graph inside a project: the project owns the graph from SetUp on.
#pragma once

#include "fumoraxy2/project/project.h"
#include "nodes/nodes_test.h"

namespace nodes_test {

class Project_Fixture : public Nodes_Fixture {
protected:
    main::Project *project = nullptr;
    void SetUp() override {
        Nodes_Fixture::SetUp();
        project = main::new_project_with_graph(ctx, false, 16);
    }
    void TearDown() override {
        main::delete_project(project);
        ctx = nullptr;  // the project owned it
        Nodes_Fixture::TearDown();
    }
};

}  // namespace nodes_test
