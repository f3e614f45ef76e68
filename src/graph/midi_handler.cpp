// MIDI input: the state table and message list the MIDI node reads, filled once per frame
// from the open PortMidi input device.
#include "graph/generic_nodes_internal.h"

#include "core/log.h"

#include <portmidi.h>

#include <algorithm>
#include <cstring>

namespace graph {

namespace {

constexpr std::string_view midi_error_messages[] = {
    "no error",
    "MIDI is not initialised",
    "the MIDI library could not be started",
    "no such MIDI input device",
    "the MIDI input device could not be opened",
    "reading the MIDI input device failed",
};
static_assert(std::size(midi_error_messages) == MIDI_ERROR_COUNT, "one message per error");

constexpr i32 input_buffer_events = 32;

struct Midi_State {
    bool initialized = false;
    PortMidiStream *stream = nullptr;
    i64 device_index = -1;
    Midi_Entry entries[MIDI_CHANNEL_COUNT][MIDI_NUMBER_COUNT] = {};
    Midi_Message messages[MIDI_MAX_MESSAGES] = {};
    usize message_count = 0;
};

Midi_State state;

bool is_input_device(i64 index) {
    if (!state.initialized || index < 0 || index >= Pm_CountDevices()) return false;
    const PmDeviceInfo *info = Pm_GetDeviceInfo(static_cast<PmDeviceID>(index));
    return info && info->input;
}

void close_stream() {
    if (state.stream) Pm_Close(state.stream);
    state.stream = nullptr;
    state.device_index = -1;
}

bool valid_number(i64 number) { return number >= 0 && number < static_cast<i64>(MIDI_NUMBER_COUNT); }

// Channels are compared as unsigned numbers: -1, like every value outside 0 to 15, is all.
bool single_channel(i64 channel) { return static_cast<u64>(channel) < MIDI_CHANNEL_COUNT; }

}  // namespace

std::string_view midi_error_message(Midi_Error error) {
    const auto i = static_cast<usize>(error);
    return i < MIDI_ERROR_COUNT ? midi_error_messages[i] : "unknown MIDI error";
}

Midi_Error midi_init() {
    if (state.initialized) return Midi_Error::None;
    const PmError e = Pm_Initialize();
    if (e != pmNoError) {
        core::log_error("MIDI: %s", Pm_GetErrorText(e));
        return Midi_Error::Init_Failed;
    }
    state.initialized = true;
    state.device_index = -1;
    return Midi_Error::None;
}

void midi_fini() {
    if (!state.initialized) return;
    close_stream();
    Pm_Terminate();
    state.initialized = false;
}

std::vector<Midi_Device> midi_list_devices() {
    std::vector<Midi_Device> out;
    if (!state.initialized) return out;
    const int count = Pm_CountDevices();
    for (int i = 0; i < count; i++) {
        const PmDeviceInfo *info = Pm_GetDeviceInfo(i);
        if (!info) continue;
        out.push_back({.index = i, .name = info->name ? info->name : "", .input = info->input != 0});
    }
    return out;
}

Midi_Error midi_open_input_device(i64 index) {
    if (!state.initialized) return Midi_Error::Not_Initialized;
    close_stream();
    if (!is_input_device(index)) return Midi_Error::No_Device;
    PortMidiStream *stream = nullptr;
    const PmError e = Pm_OpenInput(&stream, static_cast<PmDeviceID>(index), nullptr, input_buffer_events, nullptr,
                                   nullptr);
    if (e != pmNoError || !stream) {
        core::log_error("MIDI: opening input device %d: %s", index, Pm_GetErrorText(e));
        return Midi_Error::Open_Failed;
    }
    state.stream = stream;
    state.device_index = index;
    return Midi_Error::None;
}

i64 midi_open_device_index() { return state.device_index; }

Midi_Error midi_update(i64 chosen_device) {
    if (!state.initialized) return Midi_Error::Not_Initialized;
    // 1. the configured device
    if (chosen_device != state.device_index && is_input_device(chosen_device))
        (void)midi_open_input_device(chosen_device);
    // 2, 3.
    midi_begin_poll();
    if (!state.stream) return Midi_Error::No_Device;
    // 4. the pending events, one at a time
    for (;;) {
        const PmError pending = Pm_Poll(state.stream);
        if (pending == pmNoData) return Midi_Error::None;
        if (pending != pmGotData) return Midi_Error::Read_Failed;
        PmEvent event;
        const int n = Pm_Read(state.stream, &event, 1);
        if (n == 0) return Midi_Error::None;
        if (n < 0) return Midi_Error::Read_Failed;
        midi_receive({.status = static_cast<u8>(Pm_MessageStatus(event.message)),
                      .data1 = static_cast<u8>(Pm_MessageData1(event.message)),
                      .data2 = static_cast<u8>(Pm_MessageData2(event.message))});
    }
}

void midi_begin_poll() {
    for (auto &channel : state.entries)
        for (Midi_Entry &e : channel)
            if (e.released) {
                e.released = 0;
                e.velocity = 0;
            }
    state.message_count = 0;
}

void midi_receive(Midi_Message m) {
    if (state.message_count < MIDI_MAX_MESSAGES) state.messages[state.message_count++] = m;
    if (m.data1 >= MIDI_NUMBER_COUNT) return;  // not a note or controller number
    Midi_Entry &e = state.entries[m.status & 0x0F][m.data1];
    switch (m.status >> 4) {
    case 0x9: e.velocity = m.data2; break;
    case 0x8: e.released = 1; break;
    case 0xB: e.control_value = m.data2; break;
    default: break;
    }
}

std::span<const Midi_Message> midi_last_messages() { return {state.messages, state.message_count}; }

f64 midi_control_value(i64 channel, i64 number) {
    if (!valid_number(number)) return 0;
    u8 value = 0;
    if (single_channel(channel)) {
        value = state.entries[channel][number].control_value;
    } else {
        for (const auto &c : state.entries) value = std::max(value, c[number].control_value);
    }
    return value / 127.0;
}

bool midi_note_held(i64 channel, i64 number) {
    if (!valid_number(number)) return false;
    if (single_channel(channel)) return state.entries[channel][number].velocity != 0;
    for (const auto &c : state.entries)
        if (c[number].velocity != 0) return true;
    return false;
}

void midi_reset_state() {
    std::memset(state.entries, 0, sizeof(state.entries));
    state.message_count = 0;
}

}  // namespace graph
