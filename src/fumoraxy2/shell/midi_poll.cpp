#include "fumoraxy2/shell/shell_services.h"

#include <vector>

namespace main {

namespace {

struct Midi_Poll {
    bool started = false;
    std::vector<graph::Midi_Device> devices;  // inputs only, in the library's order
    i64 open_port = -1;
};

Midi_Poll midi;

}  // namespace

void poll_midi(bool enable_midi_support, i64 midi_port) {
    if (!enable_midi_support) return;
    // 1. The library and the device list, once.
    if (!midi.started) {
        midi.started = true;
        midi.open_port = -1;
        if (graph::midi_init() == graph::Midi_Error::None)
            for (graph::Midi_Device &d : graph::midi_list_devices())
                if (d.input) midi.devices.push_back(std::move(d));
    }
    // 2.
    if (midi.devices.empty() || midi_port < 0) return;
    // 2. The configured port (opening closes the old stream first).
    if (midi_port < i64(midi.devices.size()) && midi_port != midi.open_port) {
        bool ok = graph::midi_open_input_device(midi.devices[usize(midi_port)].index) == graph::Midi_Error::None;
        midi.open_port = ok ? midi_port : -1;
    }
    // 3 to 5. Released notes, the message list, this frame's messages.
    (void)graph::midi_update(graph::midi_open_device_index());
}

bool midi_input_waiting() { return !midi.devices.empty() && graph::midi_input_pending(); }

std::span<const graph::Midi_Device> midi_input_devices() { return midi.devices; }

i64 midi_open_port() { return midi.open_port; }

void fini_midi() {
    graph::midi_fini();
    midi = Midi_Poll{};
}

}  // namespace main
