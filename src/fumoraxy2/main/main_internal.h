// What the program's files share among themselves.
#pragma once

#include "fumoraxy2/main/main.h"
#include "http/http.h"
#include "kam/kam.h"
#include "kio/kio.h"

namespace main {

// The service contexts start-up makes; they live until the shutdown stops them.
struct Services {
    kio::Context kio{};
    kam::Context kam{};
    http::Context http{};
    bool logger_running = false;
    bool kam_running = false;
    bool http_running = false;
};
extern Services services;

// Switches every message box and export dialog to the batch form (stderr, default answer).
void set_batch_run(bool batch);
// Whether a display to show windows and boxes on is named in the environment.
bool display_available();

// graph::registry_init and every node type of the product; false with the reason.
[[nodiscard]] bool register_all_node_types(graph::Registry *registry, std::string *message);

// The shutdown sequence after the loop.
void shutdown();
// Stops the logger, the asset package, the HTTP client, the file system and the pool, in that
// order (each once).
void stop_core_services();

}  // namespace main
