// MIDI input: the state table and message list the MIDI node reads, filled once per frame
// from the open PortMidi input device.
#include "graph/generic_nodes_internal.h"

#include "core/log.h"

#include <portmidi.h>

#include <algorithm>
#include <cstring>

namespace graph {

namespace {

// Keeps what the MIDI node reads: per channel and number, the velocity and controller value last
// received, plus the list of this frame's messages. midi_update fills both by draining the open
// device through a Midi_Source, a table of functions that can be swapped while MIDI is not
// started. midi_init must come before opening or updating, and midi_fini closes the stream before
// it stops the source. The functions share one `state` without locking, so calls must not overlap
// between threads.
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

// `stream` and `device_index` change together: a null stream goes with -1. `released` in an entry
// marks a note whose velocity is cleared at the next poll, not at once.
struct Midi_State {
    const Midi_Source *source = &midi_source_portmidi;
    bool initialized = false;
    void *stream = nullptr;
    i64 device_index = -1;
    Midi_Entry entries[MIDI_CHANNEL_COUNT][MIDI_NUMBER_COUNT] = {};
    Midi_Message messages[MIDI_MAX_MESSAGES] = {};
    usize message_count = 0;
};

Midi_State state;

bool is_input_device(i64 index) {
    if (!state.initialized || index < 0 || index >= state.source->count_devices()) return false;
    std::string name;
    bool input = false;
    return state.source->device_info(index, &name, &input) && input;
}

void close_stream() {
    if (state.stream) state.source->close(state.stream);
    state.stream = nullptr;
    state.device_index = -1;
}

bool valid_number(i64 number) { return number >= 0 && number < static_cast<i64>(MIDI_NUMBER_COUNT); }

// Channels are compared as unsigned numbers: -1, like every value outside 0 to 15, is all.
bool single_channel(i64 channel) { return static_cast<u64>(channel) < MIDI_CHANNEL_COUNT; }

// --- PortMidi ---

bool pm_start() {
    const PmError e = Pm_Initialize();
    if (e != pmNoError) core::log_error("MIDI: %s", Pm_GetErrorText(e));
    return e == pmNoError;
}
void pm_stop() { Pm_Terminate(); }
i64 pm_count_devices() { return Pm_CountDevices(); }
bool pm_device_info(i64 id, std::string *name, bool *input) {
    const PmDeviceInfo *info = Pm_GetDeviceInfo(static_cast<PmDeviceID>(id));
    if (!info) return false;
    *name = info->name ? info->name : "";
    *input = info->input != 0;
    return true;
}
void *pm_open_input(i64 id, i32 buffer_events) {
    PortMidiStream *stream = nullptr;
    const PmError e = Pm_OpenInput(&stream, static_cast<PmDeviceID>(id), nullptr, buffer_events, nullptr, nullptr);
    if (e != pmNoError || !stream) {
        core::log_error("MIDI: opening input device %d: %s", id, Pm_GetErrorText(e));
        return nullptr;
    }
    return stream;
}
void pm_close(void *stream) { Pm_Close(stream); }
i32 pm_poll(void *stream) {
    const PmError pending = Pm_Poll(stream);
    return pending == pmGotData ? 1 : pending == pmNoData ? 0 : -1;
}
i32 pm_read(void *stream, u32 *message) {
    PmEvent event;
    const int n = Pm_Read(stream, &event, 1);
    if (n <= 0) return n < 0 ? -1 : 0;
    *message = static_cast<u32>(event.message);
    return 1;
}

}  // namespace

const Midi_Source midi_source_portmidi = {
    .name = "portmidi",
    .start = pm_start,
    .stop = pm_stop,
    .count_devices = pm_count_devices,
    .device_info = pm_device_info,
    .open_input = pm_open_input,
    .close = pm_close,
    .poll = pm_poll,
    .read = pm_read,
};

void midi_set_source(const Midi_Source *source) {
    // An open stream belongs to the source that made it, so another source could neither read nor
    // close it.
    if (state.initialized) {
        core::log_error("MIDI: the source cannot change while MIDI is started");
        return;
    }
    state.source = source ? source : &midi_source_portmidi;
}

std::string_view midi_error_message(Midi_Error error) {
    const auto i = static_cast<usize>(error);
    return i < MIDI_ERROR_COUNT ? midi_error_messages[i] : "unknown MIDI error";
}

Midi_Error midi_init() {
    if (state.initialized) return Midi_Error::None;
    if (!state.source->start()) return Midi_Error::Init_Failed;
    state.initialized = true;
    state.device_index = -1;
    return Midi_Error::None;
}

void midi_fini() {
    if (!state.initialized) return;
    close_stream();
    state.source->stop();
    state.initialized = false;
}

std::vector<Midi_Device> midi_list_devices() {
    std::vector<Midi_Device> out;
    if (!state.initialized) return out;
    const i64 count = state.source->count_devices();
    for (i64 i = 0; i < count; i++) {
        Midi_Device d{.index = i};
        // Devices the source cannot describe are left out, so a position in the list may differ
        // from the device's own index; open a device by its `index`.
        if (state.source->device_info(i, &d.name, &d.input)) out.push_back(std::move(d));
    }
    return out;
}

Midi_Error midi_open_input_device(i64 index) {
    if (!state.initialized) return Midi_Error::Not_Initialized;
    // Closing comes first, so a failed call leaves no device open, even when another was open
    // before.
    close_stream();
    if (!is_input_device(index)) return Midi_Error::No_Device;
    void *stream = state.source->open_input(index, input_buffer_events);
    if (!stream) return Midi_Error::Open_Failed;
    state.stream = stream;
    state.device_index = index;
    return Midi_Error::None;
}

i64 midi_open_device_index() { return state.device_index; }

// A chosen device that is missing, such as -1, leaves the open one in use. It is tested before
// midi_open_input_device is called, because that closes the present stream before it checks the
// index. Events received before a read failure stay applied.
Midi_Error midi_update(i64 chosen_device) {
    if (!state.initialized) return Midi_Error::Not_Initialized;
    // 1. the configured device
    if (chosen_device != state.device_index && is_input_device(chosen_device))
        (void)midi_open_input_device(chosen_device);
    // 2, 3.
    midi_begin_poll();
    // midi_begin_poll has already run, so without a device the message list is empty and released
    // notes are cleared.
    if (!state.stream) return Midi_Error::No_Device;
    // 2. the pending events, one at a time
    for (;;) {
        const i32 pending = state.source->poll(state.stream);
        if (pending == 0) return Midi_Error::None;
        if (pending < 0) return Midi_Error::Read_Failed;
        u32 message = 0;
        const i32 n = state.source->read(state.stream, &message);
        if (n == 0) return Midi_Error::None;
        if (n < 0) return Midi_Error::Read_Failed;
        // The packed message holds the status in its lowest byte: 0x643C90 gives status 0x90,
        // data1 0x3C (60) and data2 0x64 (100), a note-on for note 60 on channel 0.
        midi_receive({.status = static_cast<u8>(message & 0xFF),
                      .data1 = static_cast<u8>((message >> 8) & 0x7F),
                      .data2 = static_cast<u8>((message >> 16) & 0x7F)});
    }
}

bool midi_input_pending() { return state.initialized && state.stream && state.source->poll(state.stream) > 0; }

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
    // A full list drops the message from `messages`, but the table below is still updated from it.
    if (state.message_count < MIDI_MAX_MESSAGES) state.messages[state.message_count++] = m;
    if (m.data1 >= MIDI_NUMBER_COUNT) return;  // not a note or controller number
    Midi_Entry &e = state.entries[m.status & 0x0F][m.data1];
    // The upper four bits of the status are the kind of message, the lower four the channel. A
    // note-on with velocity 0 ends the note at once, since a note counts as held while its
    // velocity is not 0.
    switch (m.status >> 4) {
    case 0x9: e.velocity = m.data2; break;
    // The velocity is kept until the next midi_begin_poll, so a note pressed and released within
    // one frame is still reported as held in that frame.
    case 0x8: e.released = 1; break;
    case 0xB: e.control_value = m.data2; break;
    default: break;
    }
}

// A view into the shared state, so its contents change with the next poll or reset.
std::span<const Midi_Message> midi_last_messages() { return {state.messages, state.message_count}; }

// Scales 0 to 127 onto 0 to 1, so 64 gives about 0.504. Across all channels the highest value
// wins.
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
