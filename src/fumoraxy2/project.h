// The open project, the preferences and the few application-shell values that the per-frame
// simulation set-up reads: the project's graph, cameras, render node, play state, settings
// and imported assets; the preferences' viewport quality; the pending reset request and the
// viewport rectangle. The application shell and the project documents grow these records;
// the set-up only reads them (and consumes the reset request).
//
// Main thread only, like the graph they refer to.
#pragma once

#include "core/core.h"
#include "fumoraxy2/simulator/enums/enums.h"

#include <array>
#include <string>
#include <unordered_map>

namespace graph {
struct Context;
struct Node;
}  // namespace graph
namespace fumoraxy_simulator {
struct Asset;
}

namespace main {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u32;
using core::u64;
using core::u8;
using core::u16;
using core::usize;

// The SDF antialiasing mode of the project and of the preferences (the simulator's own
// enumeration: None 0, FXAA 1).
using SDF_Aa_Mode = fumoraxy_simulator::SDF_Aa_Mode;

// Render quality of the viewport (preferences) or of exports (project settings).
struct Render_Quality_Settings {
    i64 lighting_quality = 1;  // 0 full, 1 half, 2 and up quarter resolution of the lighting
    bool checkerboard_rendering = false;
    // Checkerboard rendering only while no particles are connected.
    bool disable_checkerboard_part = false;
    SDF_Aa_Mode SDF_aa = SDF_Aa_Mode::None;
    fumoraxy_simulator::SOIT_Quality SOIT_quality = fumoraxy_simulator::SOIT_Quality::Low;
    // The raymarch's sampling: tricubic blends (weight 0 to 1), gradients, the step length in
    // voxels and the jitter of the ray starts (in step lengths).
    bool raymarch_tricubic = false;
    bool raymarch_tricubic_smoke = false;
    bool raymarch_tricubic_shadows = false;
    bool raymarch_tricubic_ambient = false;
    bool raymarch_HQgradients = false;
    bool raymarch_dithering = false;
    f64 raymarch_tricubic_intensity = 1;
    f64 raymarch_step_len = 1;
    f64 raymarch_dithering_intensity = 1;
};

struct Project_Settings {
    std::array<f64, 2> loop_region{0, 0};  // seconds
    std::string projection_recipe;         // the pressure solver's schedule, see parse_projection_iterations
    Render_Quality_Settings export_quality{};
    bool show_backplates = true;
    bool show_masking = false;
    bool accelerator = true;
    bool mip_accelerator = true;
    bool view_upscale = false;
    bool show_bbox = true;
    bool show_shapes = true;
    bool show_simulation = true;
};

// The view shown in the main area.
enum class Main_View : u8 {
    Viewport = 0,
    Capture_Preview = 1,
    Export_Preview = 2,
    Debug_Volume_Viewer = 3,
};

struct Project {
    graph::Context *graph = nullptr;           // the root graph; owned by the project
    graph::Node *default_camera = nullptr;     // used when no camera node is chosen
    u64 current_camera_node_id = 0;            // 0: none chosen
    u64 current_render_node_id = 0;            // 0: none chosen
    bool playing = false;
    f64 time = 0;  // seconds
    Project_Settings settings{};
    Main_View main_view = Main_View::Viewport;
    // The simulator asset of each Import node, by node id; the assets are owned by the import.
    std::unordered_map<u64, fumoraxy_simulator::Asset *> assets;
};

struct Config {
    Render_Quality_Settings viewport_quality{};
    bool unlit = false;  // render the viewport without lighting
};

// The application's preferences, read from and written to the configuration file.
extern Config config;

// What the next frame's simulation set-up should do, and consume: 0 nothing, 1 reset ("reset"),
// 2 hard reset ("hard-reset", also when an export starts), 3 one step ("step-once").
inline constexpr i64 RESET_REQUEST_NONE = 0;
inline constexpr i64 RESET_REQUEST_RESET = 1;
inline constexpr i64 RESET_REQUEST_HARD_RESET = 2;
inline constexpr i64 RESET_REQUEST_STEP_ONCE = 3;
extern i64 simulation_reset_request;

// The viewport panel's rectangle in pixels (x, y, width, height), written by the viewport
// panels every frame.
extern std::array<i32, 4> viewport_rect;

// Copies the current transform into the previous-frame copies (and the earlier ones) of every
// node of the project's graph, subgraphs included, whose type keeps them; a sphere primitive's
// previous radius becomes its radius.
void update_previous_node_transforms(Project *project);

// The camera of a render node: the node itself when it is a camera, else the camera node
// upstream of it; null when there is none (or no node has the id).
graph::Node *get_render_camera_node(Project *project, u64 render_node_id);

}  // namespace main
