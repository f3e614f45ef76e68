// Services of the application shell that the program's start-up, frame update, step and
// shutdown call, each standing alone:
//   midi_poll.cpp        MIDI input: the lazy start, the device list, the configured port
//   gpu_monitor.cpp      video memory of the context's GPU (package monitor), every frame
//   update_check.cpp     the updater's check at start-up, its dialog, the install
//   volume_viewer.cpp    the viewport texture and the debug volume viewer (volume_viewer.h)
//   force_field_fill.cpp the step's vector-grid settings and the force-field arrows' fill
//   dialogs.cpp          where the shell's dialogs go (declared in preferences/app_state.h)
//
// Init/fini and per-frame calls are listed with each group below. Main thread only.
#pragma once

#include "core/core.h"
#include "fumoraxy2/monitor/monitor.h"
#include "fumoraxy2/shell/volume_viewer.h"
#include "graph/generic_nodes.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace kio {
struct Context;
}
namespace graph {
struct Node;
}
namespace fumoraxy_simulator {
struct Context;
struct Simulation_Context;
}  // namespace fumoraxy_simulator

namespace main {

// (f32, f64, i32, i64, u32 and u8 come with volume_viewer.h.)
using core::u64;
using core::usize;

// --- MIDI input (frame update; fini_midi at shutdown) ---

// Once per frame update. Nothing happens while `enable_midi_support` is off. The first call
// with it on starts the MIDI library and lists its input devices, once for the run (devices
// plugged in later appear at the next start). `midi_port` indexes that list: a different port
// closes the open device and opens the new one (a device that fails to open is tried again at
// the next poll), a port past the list keeps the open device, a negative one reads nothing.
// Then the frame's messages go into the graph's MIDI state.
void poll_midi(bool enable_midi_support, i64 midi_port);
// Whether input waits on the open device (the keep-running test; nothing is read).
bool midi_input_waiting();
// The input devices listed by the first poll (for the preferences' device list).
std::span<const graph::Midi_Device> midi_input_devices();
// The index in midi_input_devices() whose device is open, -1 for none.
i64 midi_open_port();
// Closes the device and stops the MIDI library.
void fini_midi();

// --- GPU usage (start-up after the window and GL context; frame update) ---

// The detected device's figures after the last good sample; empty while there is none. The
// viewport's statistics show them as video memory.
struct Gpu_Usage_Snapshot {
    std::string name;
    u64 used = 0;      // bytes
    u64 capacity = 0;  // bytes
};
extern Gpu_Usage_Snapshot gpu_usage_snapshot;

// Once at start-up, with the GL context current: finds the device through the monitor provider
// of that name ("null", "nvx", "drm"; an unknown name is logged and taken as "null"), or with
// no name through the first provider that finds it (monitor::choose_provider). Logs
// "GPU monitor: %q" with the provider's name, then "Detected Device: %q." or "Could not detect
// device." at Info.
void init_gpu_monitor(std::string_view provider = {});
// Once per frame update, after the command-line export step: samples the detected device into
// gpu_usage_snapshot. A sample that cannot be read leaves the snapshot as it was.
void update_gpu_usage();
// The detected device, or null.
const monitor::Device *gpu_device();

// --- Force-field arrows (the step, inside "Render Overlay", after the overlay passes) ---

// The vector-grid settings of `sim` from the node the manipulators target (null: none): reset,
// then for a Vector Field, Noise, Point, Line, Toroidal or Vorticles force or the Simulation
// node its visual settings, the field kind and (forces but Vector Field) its id; the Vector
// Field's max_magnitude again whenever its fields or vectors changed; and, with visual_limit,
// the density lowered to keep about 250,000 arrows.
void update_vector_grid_settings(fumoraxy_simulator::Simulation_Context *sim, graph::Node *node);
// The density that keeps the arrows of a grid of num_voxels × voxel_size (the 2D slice across
// `axis` when mode is 1) at about 250,000.
f32 limit_vector_grid_density(f32 density, i64 mode, i64 axis, std::array<i64, 3> num_voxels, f32 voxel_size);
// While the settings ask for it: fills one vector per arrow of the drawn grid (the slice's
// cells alone in 2D) with the Fill_Vector_Grid program and searches the longest one into
// vector_grid_max_index. The buffer keeps the size the manipulator set-up gave it, two entries
// per arrow; only a buffer smaller than that is grown (and cleared). Nothing while that program
// is not built.
void fill_vector_grid(fumoraxy_simulator::Context *ctx);

// --- Update check (start-up, right after the configuration is loaded) ---

// The start-up check found an update (the updater exited with code 2). Set once.
extern bool update_available;

struct Update_Check {
    std::string updater;       // the updater's path (updater_path); empty: no check
    bool batch_mode = false;   // a command-line run: no check
    i64 timeout_ms = 10000;    // a longer check counts as "no update"
    // The configuration's `last_update_available_version`: read here, written by the dialog's
    // answer. Kept, with `quit`, for the dialog and run_updater; both must outlive the run.
    std::string *last_update_available_version = nullptr;
    bool *quit = nullptr;      // the platform loop's quit flag, set by run_updater
};

// The updater beside the program (the EXE folder, "/", the file name the build chose); empty
// when the build has no updater.
std::string updater_path(const kio::Context *kio);
// Runs the updater with "/quickcheck" "/justcheck" as its arguments (no shell; a missing
// updater fails to start, which means no update), waits at most `timeout_ms` for it, and sets
// update_available. When an update exists and the recorded version is not the running one,
// shows the "Update Available" dialog ("Update" / "Dismiss"; either answer records the version,
// "Update" also runs run_updater) and returns true.
bool check_for_update(kio::Context *kio, const Update_Check &check);
// Starts the updater detached with no arguments to install the update, then sets the quit flag
// (the normal shutdown follows). The menu's "Update Available" entry calls it too.
void run_updater();

}  // namespace main
