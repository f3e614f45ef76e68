// MIDI input: messages into the state table, the "Mod: MIDI" node's levels, signal and
// learning, and a clean result without a device. No device is needed: messages are injected.
#include "generic_fixture.h"

#include <gmock/gmock.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define FUMO_LSAN_DISABLER __lsan::ScopedDisabler library_leaks
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define FUMO_LSAN_DISABLER __lsan::ScopedDisabler library_leaks
#endif
#endif
#ifndef FUMO_LSAN_DISABLER
#define FUMO_LSAN_DISABLER
#endif

#include <cmath>
#include <limits>

namespace generic_test {
namespace {

using graph::Node_Midi;

constexpr Midi_Message note_on(u8 channel, u8 note, u8 velocity) {
    return {static_cast<u8>(0x90 | channel), note, velocity};
}
constexpr Midi_Message note_off(u8 channel, u8 note) { return {static_cast<u8>(0x80 | channel), note, 0}; }
constexpr Midi_Message control(u8 channel, u8 number, u8 value) {
    return {static_cast<u8>(0xB0 | channel), number, value};
}

// One frame's poll with these messages.
void poll(std::initializer_list<Midi_Message> messages) {
    midi_begin_poll();
    for (const Midi_Message &m : messages) midi_receive(m);
}

class Midi_Test : public Generic_Fixture {
protected:
    Node_Midi *midi = nullptr;
    void SetUp() override {
        Generic_Fixture::SetUp();
        midi_reset_state();
        midi = make<Node_Midi>();
    }
    void TearDown() override {
        midi_reset_state();
        Generic_Fixture::TearDown();
    }
    void update(int n = 1) {
        for (int i = 0; i < n; i++) midi->node.vtable->update(&midi->node);
    }
    f64 signal() { return output(midi, 0)[0]; }
};

TEST_F(Midi_Test, MessagesMapOntoTheStateTable) {
    poll({note_on(0, 60, 100), control(2, 7, 127), control(5, 7, 64), {0xC3, 5, 0} /* program change */});
    EXPECT_TRUE(midi_note_held(0, 60));
    EXPECT_FALSE(midi_note_held(1, 60));
    EXPECT_TRUE(midi_note_held(-1, 60));  // any channel
    EXPECT_TRUE(midi_note_held(16, 60));  // outside 0 to 15: any channel too
    EXPECT_FALSE(midi_note_held(0, 61));
    EXPECT_DOUBLE_EQ(midi_control_value(2, 7), 1);
    EXPECT_DOUBLE_EQ(midi_control_value(5, 7), 64.0 / 127);
    EXPECT_DOUBLE_EQ(midi_control_value(3, 7), 0);
    EXPECT_DOUBLE_EQ(midi_control_value(-1, 7), 1);  // the largest over all channels
    EXPECT_EQ(midi_last_messages().size(), 4u);
    EXPECT_EQ(midi_last_messages().back().status, 0xC3);
    // Numbers outside 0 to 127 name nothing.
    EXPECT_FALSE(midi_note_held(0, 128));
    EXPECT_FALSE(midi_note_held(0, -1));
    EXPECT_EQ(midi_control_value(2, 200), 0);

    // A note off is seen one poll later; a note on with velocity 0 ends the note at once.
    poll({note_off(0, 60), note_on(1, 62, 90)});
    EXPECT_TRUE(midi_note_held(0, 60));
    poll({note_on(1, 62, 0)});
    EXPECT_FALSE(midi_note_held(0, 60));
    EXPECT_FALSE(midi_note_held(1, 62));
    EXPECT_DOUBLE_EQ(midi_control_value(2, 7), 1);  // controllers keep their values
}

TEST_F(Midi_Test, MessageListKeepsTheFirstSixteen) {
    midi_begin_poll();
    for (u8 i = 0; i < 20; i++) midi_receive(control(0, i, i));
    ASSERT_EQ(midi_last_messages().size(), MIDI_MAX_MESSAGES);
    EXPECT_EQ(midi_last_messages().back().data1, 15);
    EXPECT_DOUBLE_EQ(midi_control_value(0, 19), 19.0 / 127);  // every message still reaches the table
    midi_receive({0xB0, 200, 5});                             // a number beyond 127 touches no entry
    midi_begin_poll();
    EXPECT_TRUE(midi_last_messages().empty());
}

TEST_F(Midi_Test, HeldNoteGivesFullLevelThatDecaysAfterRelease) {
    // Defaults: single width, note trigger, note 60 on any channel, decay 0.5 per second.
    poll({note_on(4, 60, 127)});
    update();
    EXPECT_EQ(midi->current_value, (graph::F64x3{1, 1, 1}));
    EXPECT_NEAR(signal(), 0.25, 1e-12);  // base 0 + amount 25 % * attenuation 100 %
    poll({note_off(4, 60)});
    update();
    EXPECT_EQ(midi->current_value[0], 1);  // released notes clear at the next poll
    poll({});
    update();
    EXPECT_NEAR(midi->current_value[0], 1 - 1.0 / 120, 1e-12);
    for (int i = 0; i < 59; i++) {
        poll({});
        update();
    }
    EXPECT_NEAR(midi->current_value[0], 0.5, 1e-9);
    for (int i = 0; i < 61; i++) {
        poll({});
        update();
    }
    EXPECT_EQ(midi->current_value[0], 0);  // stops at 0
    EXPECT_NEAR(signal(), 0, 1e-12);
    // Amount -100 %: the signal dips from the base while the note is held.
    midi->base_solo = 10;
    midi->amount_solo = -100;
    midi->attenuation = 50;
    poll({note_on(0, 60, 1)});
    update();
    EXPECT_NEAR(signal(), 0.1 - 0.5, 1e-12);
}

TEST_F(Midi_Test, ControllersDriveTheLevelInEitherWidth) {
    midi->control_type = Midi_Control_Type::Control_Change;
    midi->channel_solo = 2;
    midi->control_id_solo = 7;
    poll({control(2, 7, 127), control(3, 7, 127)});
    update();
    EXPECT_NEAR(signal(), 0.25, 1e-12);
    poll({control(2, 7, 0)});
    update();
    EXPECT_NEAR(signal(), 0, 1e-12);
    midi->channel_solo = -1;  // all channels: the largest
    update();
    EXPECT_NEAR(signal(), 0.25, 1e-12);
    midi->channel_solo = 2.4;  // rounded to the nearest channel
    update();
    EXPECT_NEAR(signal(), 0, 1e-12);

    // Triple width: each component its own channel and controller.
    midi->node_width = Midi_Control_Width::Triple_Channel;
    midi->channel = {Integer{3}, Integer{-1}, Integer{3}};
    midi->control_id = {Integer{7}, Integer{8}, Integer{8}};
    midi->base = {10, 20, 30};
    midi->amount = {100, 100, -50};
    poll({control(9, 8, 127)});
    update();
    const std::array<f64, 3> out = output(midi, 0);
    EXPECT_NEAR(out[0], 0.1 + 1, 1e-12);  // controller 7 on channel 3: 127
    EXPECT_NEAR(out[1], 0.2 + 1, 1e-12);  // controller 8 on any channel: 127
    EXPECT_NEAR(out[2], 0.3, 1e-12);      // controller 8 on channel 3: 0
    // A number that is not a number, and a type outside the enumeration, are defined.
    midi->control_id[0] = std::numeric_limits<f64>::quiet_NaN();
    update();
    EXPECT_EQ(midi->current_value[0], 0);
    midi->control_type = static_cast<Midi_Control_Type>(9);
    midi->current_value[0] = 0.7;
    poll({control(3, 7, 127)});
    update();
    EXPECT_EQ(midi->current_value[0], 0.7);  // levels kept
    midi->node_width = static_cast<Midi_Control_Width>(4);
    midi->control_type = Midi_Control_Type::Control_Change;
    update();
    EXPECT_EQ(midi->current_value[0], 0.7);
    EXPECT_EQ(output(midi, 0), (std::array<f64, 3>{0, 0, 0}));
}

TEST_F(Midi_Test, LearnsNoteOrControllerFromTheLastMessage) {
    // Waits while no message arrives.
    midi->pending_midi_learn_idx = 1;
    poll({});
    update();
    EXPECT_EQ(midi->pending_midi_learn_idx, 1);
    // Single width: any index from 0 up means learning; the last message counts.
    poll({control(0, 5, 1), note_on(3, 72, 100)});
    update();
    EXPECT_EQ(midi->pending_midi_learn_idx, -1);
    EXPECT_EQ(midi->control_type, Midi_Control_Type::Note_Trigger);
    EXPECT_EQ(midi->note_solo.value, 72);
    EXPECT_EQ(midi->channel_solo.value, -1);  // the channel is not learned
    // Triple width writes only the pending component.
    midi->node_width = Midi_Control_Width::Triple_Channel;
    midi->pending_midi_learn_idx = 1;
    poll({control(0, 21, 64)});
    update();
    EXPECT_EQ(midi->control_type, Midi_Control_Type::Control_Change);
    EXPECT_EQ(midi->control_id[1].value, 21);
    EXPECT_EQ(midi->control_id[0].value, 60);
    EXPECT_EQ(midi->control_id[2].value, 64);
    // Another kind of message ends learning without a change.
    midi->pending_midi_learn_idx = 0;
    poll({{0xC0, 3, 0}});
    update();
    EXPECT_EQ(midi->pending_midi_learn_idx, -1);
    EXPECT_EQ(midi->control_id[0].value, 60);
    EXPECT_EQ(midi->control_type, Midi_Control_Type::Control_Change);
}

TEST_F(Midi_Test, LayoutFollowsWidthAndEventType) {
    std::vector<std::string> rows;
    midi->node.vtable->get_parameters(&midi->node, "Main", &rows);
    EXPECT_THAT(rows, ::testing::ElementsAre("#no_midi_warning", "node_width", "#midi_learn_buttons", "control_type",
                                             "base_solo", "amount_solo", "decay_rate_solo", "note_solo",
                                             "channel_solo", "attenuation", "#last_message"));
    midi->node_width = Midi_Control_Width::Triple_Channel;
    midi->control_type = Midi_Control_Type::Control_Change;
    rows.clear();
    midi->node.vtable->get_parameters(&midi->node, "Main", &rows);
    EXPECT_THAT(rows, ::testing::ElementsAre("#no_midi_warning", "node_width", "#midi_learn_buttons", "control_type",
                                             "base", "amount", "decay_rate", "control_id", "channel", "attenuation",
                                             "#last_message"));
}

TEST(Midi_Device, WithoutADeviceEverythingIsACleanNoDevice) {
    EXPECT_EQ(midi_update(0), Midi_Error::Not_Initialized);
    EXPECT_EQ(midi_open_input_device(0), Midi_Error::Not_Initialized);
    Midi_Error e;
    {
        // PortMidi's start-up keeps names of default devices it never frees: not ours to free.
        FUMO_LSAN_DISABLER;
        e = midi_init();
    }
    ASSERT_EQ(e, Midi_Error::None) << midi_error_message(e);
    EXPECT_EQ(midi_open_device_index(), -1);
    const i64 count = static_cast<i64>(midi_list_devices().size());
    EXPECT_EQ(midi_open_input_device(-1), Midi_Error::No_Device);
    EXPECT_EQ(midi_open_input_device(count), Midi_Error::No_Device);
    EXPECT_EQ(midi_open_input_device(1 << 30), Midi_Error::No_Device);
    EXPECT_EQ(midi_open_device_index(), -1);
    // A poll with no device open still clears released notes and the message list.
    midi_reset_state();
    poll({note_on(0, 1, 9), note_off(0, 1)});
    EXPECT_EQ(midi_update(-1), Midi_Error::No_Device);
    EXPECT_TRUE(midi_last_messages().empty());
    EXPECT_FALSE(midi_note_held(0, 1));
    midi_fini();
    EXPECT_EQ(midi_update(-1), Midi_Error::Not_Initialized);
    EXPECT_EQ(midi_error_message(Midi_Error::No_Device), "no such MIDI input device");
}

}  // namespace
}  // namespace generic_test
