// A node registry, a file system inside a temporary folder, a log recorder and a dialog
// recorder for the project document and command tests.
#pragma once

#include "core/log.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/serialize/serialize.h"
#include "graph/graph.h"
#include "kio/kio.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace project_test {

using core::f64;
using core::i64;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

class Project_Fixture : public ::testing::Test {
public:
    fumo_test::Temp_Dir tmp;
    kio::Context fs;
    bool fs_started = false;
    graph::Registry registry;
    main::Project_Load_Options options;
    std::string saved_home, saved_data;

    std::mutex log_lock;
    std::vector<core::Log_Message> logs;
    void add_log(const core::Log_Message &message);
    std::vector<main::Dialog> dialogs;

    void SetUp() override;
    void TearDown() override;

    // The log lines recorded so far that contain the text.
    std::vector<std::string> logs_containing(std::string_view text);
    // A project from the built-in default project.
    main::Project *load_default();
    // A project document's bytes for the project.
    std::vector<u8> bytes_of(main::Project *project);
    // The metadata of a document, in stored order.
    std::vector<graph::Metadata_Entry> metadata_of(const std::vector<u8> &document);
};

// Every parameter of two graphs' nodes, in node order, compared value by value; with node
// type, label, position, on and disabled flags, overrides, pins and links.
void expect_same_graphs(graph::Context *a, graph::Context *b);

}  // namespace project_test
