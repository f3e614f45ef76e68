// Services of the application shell that the program's start-up, frame update, step and
// shutdown call, each standing alone:
//   midi_poll.cpp        MIDI input: the lazy start, the device list, the configured port
//
// Init/fini and per-frame calls are listed with each group below. Main thread only.
#pragma once

#include "core/core.h"
#include "graph/generic_nodes.h"

#include <span>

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

}  // namespace main
