// Services of the application shell that the program's start-up, frame update, step and
// shutdown call, each standing alone:
//   midi_poll.cpp        MIDI input: the lazy start, the device list, the configured port
//   gpu_monitor.cpp      video memory of the context's GPU (package monitor), every frame
//
// Init/fini and per-frame calls are listed with each group below. Main thread only.
#pragma once

#include "core/core.h"
#include "fumoraxy2/monitor/monitor.h"
#include "graph/generic_nodes.h"

#include <span>
#include <string>
#include <string_view>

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

}  // namespace main
