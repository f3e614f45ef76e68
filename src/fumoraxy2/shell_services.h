// Services of the application shell that the program's start-up, frame update, step and
// shutdown call, each standing alone:
//   midi_poll.cpp        MIDI input: the lazy start, the device list, the configured port
//   gpu_monitor.cpp      video memory of the context's GPU (package monitor), every frame
//   update_check.cpp     the updater's check at start-up, its dialog, the install
//   volume_viewer.cpp    the viewport texture and the debug volume viewer (volume_viewer.h)
//
// Init/fini and per-frame calls are listed with each group below. Main thread only.
#pragma once

#include "core/core.h"
#include "fumoraxy2/monitor/monitor.h"
#include "fumoraxy2/volume_viewer.h"
#include "graph/generic_nodes.h"

#include <span>
#include <string>
#include <string_view>

namespace kio {
struct Context;
}

namespace main {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u32;
using core::u64;
using core::u8;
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
// of that name ("null", "nvx", "drm"; an unknown name is logged and taken as "null") and logs
// "Detected Device: %q." or "Could not detect device." at Info.
void init_gpu_monitor(std::string_view provider);
// Once per frame update, after the command-line export step: samples the detected device into
// gpu_usage_snapshot. A sample that cannot be read leaves the snapshot as it was.
void update_gpu_usage();
// The detected device, or null.
const monitor::Device *gpu_device();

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
