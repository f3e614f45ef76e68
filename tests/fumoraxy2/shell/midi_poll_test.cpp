// The shell's MIDI poll against a stand-in MIDI library: three devices (an output and two
// inputs), queues of messages per input, and a log of what was opened and closed.
#include "fumoraxy2/shell/shell_services.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using core::i32;
using core::i64;
using core::u32;
using core::u8;
using core::usize;

struct Fake_Device {
    std::string name;
    bool input = false;
    bool fails_to_open = false;
    std::deque<u32> queue;
};

struct Fake {
    int starts = 0;
    bool start_fails = false;
    std::vector<Fake_Device> devices;
    std::string log;  // "open 1, close 1, ..."
} fake;

// A stream is the device id + 1.
i64 stream_id(void *s) { return i64(reinterpret_cast<std::uintptr_t>(s)) - 1; }

const graph::Midi_Source fake_source = {
    .name = "fake",
    .start = [] { return ++fake.starts, !fake.start_fails; },
    .stop = [] {},
    .count_devices = [] { return i64(fake.devices.size()); },
    .device_info =
        [](i64 id, std::string *name, bool *input) {
            *name = fake.devices[usize(id)].name;
            *input = fake.devices[usize(id)].input;
            return true;
        },
    .open_input =
        [](i64 id, i32 buffer) -> void * {
            EXPECT_EQ(buffer, 32);
            fake.log += "open " + std::to_string(id) + (fake.devices[usize(id)].fails_to_open ? " failed, " : ", ");
            if (fake.devices[usize(id)].fails_to_open) return nullptr;
            return reinterpret_cast<void *>(std::uintptr_t(id + 1));
        },
    .close = [](void *s) { fake.log += "close " + std::to_string(stream_id(s)) + ", "; },
    .poll = [](void *s) -> i32 { return fake.devices[usize(stream_id(s))].queue.empty() ? 0 : 1; },
    .read =
        [](void *s, u32 *m) -> i32 {
            auto &q = fake.devices[usize(stream_id(s))].queue;
            if (q.empty()) return 0;
            *m = q.front();
            q.pop_front();
            return 1;
        },
};

u32 msg(u8 status, u8 data1, u8 data2) { return u32(status) | u32(data1) << 8 | u32(data2) << 16; }

class Midi_Poll : public ::testing::Test {
protected:
    void SetUp() override {
        fake = Fake{};
        fake.devices = {{"Synth out", false}, {"Keys", true}, {"Pads", true}};
        graph::midi_set_source(&fake_source);
    }
    void TearDown() override {
        main::fini_midi();
        graph::midi_reset_state();
        graph::midi_set_source(nullptr);
    }
    std::deque<u32> &keys() { return fake.devices[1].queue; }
};

TEST_F(Midi_Poll, starts_only_when_enabled_and_lists_the_inputs_once) {
    main::poll_midi(false, 0);
    EXPECT_EQ(fake.starts, 0);
    main::poll_midi(true, 0);
    fake.devices.push_back({"Plugged in later", true});
    main::poll_midi(true, 0);
    EXPECT_EQ(fake.starts, 1);
    auto devices = main::midi_input_devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "Keys");
    EXPECT_EQ(devices[1].name, "Pads");
    EXPECT_EQ(fake.log, "open 1, ");
}

TEST_F(Midi_Poll, a_library_that_does_not_start_leaves_midi_off) {
    fake.start_fails = true;
    keys().push_back(msg(0xB0, 1, 100));
    main::poll_midi(true, 0);
    main::poll_midi(true, 0);
    EXPECT_EQ(fake.starts, 1);
    EXPECT_TRUE(main::midi_input_devices().empty());
    EXPECT_EQ(fake.log, "");
    EXPECT_FALSE(main::midi_input_waiting());
}

TEST_F(Midi_Poll, port_switching_closes_first_and_a_port_past_the_list_keeps_the_stream) {
    fake.devices[2].fails_to_open = true;
    struct Step {
        i64 port;
        std::string log;  // what this poll opened and closed
        i64 open_port;
        bool reads_keys;  // a message queued on "Keys" arrives
    };
    const Step steps[] = {
        {0, "open 1, ", 0, true},
        {0, "", 0, true},
        {7, "", 0, true},                           // past the list: the open stream stays
        {-1, "", 0, false},                         // negative: nothing is read
        {1, "close 1, open 2 failed, ", -1, false}, // retried at the next poll
        {1, "open 2 failed, ", -1, false},
        {0, "open 1, ", 0, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.port);
        fake.log.clear();
        keys().clear();
        keys().push_back(msg(0xB0, 1, 64));
        graph::midi_reset_state();
        main::poll_midi(true, s.port);
        EXPECT_EQ(fake.log, s.log);
        EXPECT_EQ(main::midi_open_port(), s.open_port);
        EXPECT_EQ(graph::midi_last_messages().size(), s.reads_keys ? 1u : 0u);
    }
}

TEST_F(Midi_Poll, messages_of_two_frames) {
    main::poll_midi(true, 0);
    // Frame 1: a note on and its note off, a note on with velocity 0, twenty controllers, and
    // bytes with the top bit set where data belongs.
    keys().push_back(msg(0x92, 60, 100));
    keys().push_back(msg(0x82, 60, 0));
    keys().push_back(msg(0x91, 61, 0));
    for (u8 i = 0; i < 20; ++i) keys().push_back(msg(0xB5, i, u8(i + 1)));
    keys().push_back(msg(0xB3, 0x85, 0xFF));
    EXPECT_TRUE(main::midi_input_waiting());
    main::poll_midi(true, 0);
    EXPECT_FALSE(main::midi_input_waiting());
    EXPECT_TRUE(graph::midi_note_held(2, 60));  // the note off counts from the next frame
    EXPECT_FALSE(graph::midi_note_held(1, 61));
    for (int i = 0; i < 20; ++i) EXPECT_DOUBLE_EQ(graph::midi_control_value(5, i), (i + 1) / 127.0) << i;
    EXPECT_DOUBLE_EQ(graph::midi_control_value(3, 5), 1.0);  // masked to 5 and 127
    auto raw = graph::midi_last_messages();
    ASSERT_EQ(raw.size(), 16u);
    EXPECT_EQ(raw[0].status, 0x92);
    EXPECT_EQ(raw[15].data1, 12);  // the first sixteen are kept

    // Frame 2: nothing new; the released note goes to 0, the controllers stay.
    main::poll_midi(true, 0);
    EXPECT_FALSE(graph::midi_note_held(2, 60));
    EXPECT_DOUBLE_EQ(graph::midi_control_value(5, 19), 20 / 127.0);
    EXPECT_TRUE(graph::midi_last_messages().empty());
}

}  // namespace
