/*
 * Loads project files one after another for a callback, and turns a project back into a file on
 * disk. The walk fills one registry with the node types, lends it to each load through the options
 * and tears it down only after the last project is deleted. A loaded project therefore lives just
 * for the length of its callback. Failures end up as a line on stderr and in the return value.
 */
#include "project_files.h"

#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/serialize/serialize.h"
#include "graph/graph.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int for_each_project_file(int argc, char **argv, const char *tool,
                          const std::function<void(const char *file, main::Project *project)> &each) {
    graph::Registry registry;
    graph::registry_init(&registry);
    std::string message;
    if (nodes::register_node_types(&registry, &message) != nodes::Error::None) {
        std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
        graph::registry_fini(&registry);
        return 1;
    }
    int status = 0;
    for (int f = 1; f < argc; f++) {
        std::ifstream in(argv[f], std::ios::binary);
        const std::vector<core::u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        main::Project_Load_Options options;
        options.registry = &registry;
        main::Project *project = nullptr;
        // A path that cannot be opened yields an empty byte vector, so the loader decides the
        // outcome. A failed file does not stop the ones after it.
        if (main::load_project_from_bytes(bytes, options, &message, &project) != serialize::Reader_Error::None ||
            !project) {
            std::fprintf(stderr, "%s: %s: %s\n", tool, argv[f], message.c_str());
            status = 1;
            continue;
        }
        each(argv[f], project);
        main::delete_project(project);
    }
    graph::registry_fini(&registry);
    return status;
}

bool write_project_file(main::Project *project, const char *path, const char *tool) {
    std::vector<core::u8> bytes;
    if (!main::project_to_bytes(project, main::DEFAULT_PROJECT_VERSION, &bytes)) {
        std::fprintf(stderr, "%s: the project writer failed\n", tool);
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    // Tested after close(), which flushes the buffer: a disk that fills up only at that point
    // still counts as a failure.
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, path);
        return false;
    }
    return true;
}
