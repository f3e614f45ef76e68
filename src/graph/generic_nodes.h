// The graph's generic node types: eight modulators, whose output is a three-component signal
// over time that pins carry to the parameters of other nodes ("Mod: Constant", "Mod: Time
// Shift", "Mod: Combine", "Mod: Math", "Mod: Cycle", "Mod: Oscillator", "Mod: ADSR",
// "Mod: MIDI"), and three colour nodes that push colours into the colour parameters they drive
// ("Color: Constant", "Color: Gradient", "Color Selector"). Also here: the MIDI input that the
// MIDI node reads (a state table and the messages of the last poll, filled from PortMidi), the
// three shared pin lists of these types, and their registration.
//
// Signals: -1 and +1 are the ends of the driven parameter's modulation range; percentages
// (base, amount, value, mix) are divided by 100 by the procedures. Nodes that read their own
// inputs (Time Shift, Combine, Math) call their sources directly; a cycle of such reads (only
// a damaged file can link one) ends where it meets a node whose output it is computing, which
// then reads as 0.
//
// Init/fini: register_generic_node_types after graph::registry_init (it copies the three
// lists into the registry and registers the eleven types); the registry's fini releases what
// registration made. MIDI: midi_init once MIDI is wanted, midi_update once per frame after
// the graph's nodes were updated, midi_fini at shutdown. The Math node evaluates its texts
// with the evaluator installed by set_expression_evaluator.
//
// Threads: main thread only, like the graph; the information records are built on first use.
#pragma once

#include "color_gradient/color_gradient.h"
#include "curve/curve.h"
#include "graph/graph.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// --- enumerations of the generic nodes' parameters ---

namespace graph {

enum class Constant_Node_Mode : u8 {
    Single_Component = 0,
    Unsigned_Single_Component = 1,
    Multi_Component = 2,
    Checkbox = 3,
};
GRAPH_ENUMERATOR_NAMES(Constant_Node_Mode, "Single_Component", "Unsigned_Single_Component", "Multi_Component",
                       "Checkbox")
enum class Midi_Control_Width : u8 { Single_Channel = 0, Triple_Channel = 1 };
GRAPH_ENUMERATOR_NAMES(Midi_Control_Width, "Single_Channel", "Triple_Channel")
enum class Midi_Control_Type : u8 { Note_Trigger = 0, Control_Change = 1 };
GRAPH_ENUMERATOR_NAMES(Midi_Control_Type, "Note_Trigger", "Control_Change")
enum class Node_Adsr_State : i64 { None = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };
GRAPH_ENUMERATOR_NAMES(Node_Adsr_State, "None", "Attack", "Decay", "Sustain", "Release")

}  // namespace graph

// --- node structures ---

namespace graph {

using core::f64;
using core::i64;
using core::u64;
using core::u8;

using F64x3 = std::array<f64, 3>;
using Integer3 = std::array<graph::Integer, 3>;

struct Node_Constant {
    graph::Node node;
    graph::Constant_Node_Mode mode;
    F64x3 value;  // percent
    f64 value_single;           // percent, -100 to 100
    f64 value_unsigned_single;  // percent, 0 to 100 (50 % is the signal's 0)
    bool value_checkbox;
};

struct Node_Time_Shift {
    graph::Node node;
    f64 offset;  // seconds added to the scaled time
    f64 scale;   // percent: the input's speed
};

struct Node_Combine {
    graph::Node node;
    graph::Combine_Mode mode;
    f64 mix;  // percent: -100 only the first input, 0 both fully, 100 only the second
};

struct Node_Math {
    graph::Node node;
    f64 ins[3][3];               // inputs a, b, c (sliders used while their pins have no links)
    std::string expressions[3];  // one per signal component
};

struct Node_Cycle {
    graph::Node node;
    graph::Cycle_Mode modes[3];
    F64x3 frequency;  // hertz
    F64x3 phase;      // degrees
};

struct Node_Oscillator {
    graph::Node node;
    graph::Waveform waveforms[3];
    F64x3 frequency;  // hertz
    F64x3 phase;      // degrees
    F64x3 base;       // percent
    F64x3 amount;     // percent
    f64 attenuation;  // percent, a multiplier for all three components
    // The custom waveform over one period (positions and values 0 to 1); owned by the node.
    curve::Key_Array custom_waveform_keys;
    // The bytes of the last write_metadata entry, kept until the writer is done with them.
    std::vector<u8> metadata_bytes;
};

struct Node_Adsr {
    graph::Node node;
    bool prev_active;  // `active` at the previous update
    f64 value;         // the envelope level, 0 to 1
    f64 elapsed;       // seconds in the current stage
    graph::Node_Adsr_State state;
    bool active;        // the trigger
    f64 release_value;  // the level the release started from
    F64x3 base;         // percent
    F64x3 amount;       // percent
    f64 attack;         // seconds
    f64 decay;          // seconds
    f64 sustain;        // level, 0 to 1
    f64 release;        // seconds
    F64x3 slopes;       // curvature of the attack, decay and release stages (not per component)
};

struct Node_Midi {
    graph::Node node;
    graph::Midi_Control_Width node_width;
    graph::Midi_Control_Type control_type;
    f64 attenuation;  // percent
    // Triple width: one setting per component.
    F64x3 base;        // percent
    F64x3 amount;      // percent
    F64x3 decay_rate;  // level per second
    Integer3 note;        // 0 to 127
    Integer3 control_id;  // 0 to 127
    Integer3 channel;     // 0 to 15; -1 (any value outside) is every channel
    F64x3 base_solo_copy;  // unused
    // Single width.
    f64 base_solo;
    f64 amount_solo;
    f64 decay_rate_solo;
    graph::Integer note_solo;
    graph::Integer control_id_solo;
    graph::Integer channel_solo;
    // Runtime state.
    F64x3 current_value;         // the level per component
    i64 pending_midi_learn_idx;  // -1: not learning; else the component (triple width) to learn
};

struct Node_Color {
    graph::Node node;
    graph::Color_Rgba RGBA;
};

struct Node_Color_Gradient {
    graph::Node node;
    ::color_gradient::Color_Gradient color_gradient;
    // The gradient sampled at 256 positions from 0 to 1, and the hash it was sampled from
    // (refresh_color_gradient_cache).
    std::array<f64, 4> cached_colors[256];
    u64 cached_hash;
    // The bytes of the last write_metadata entries, kept until the writer is done with them.
    std::vector<f64> metadata_positions;
    std::vector<f64> metadata_colors;
};

struct Node_Color_Selector {
    graph::Node node;
    f64 position;  // percent of the gradient's span
};

}  // namespace graph

GRAPH_TYPE_NAME(graph::Node_Constant)
GRAPH_TYPE_NAME(graph::Node_Time_Shift)
GRAPH_TYPE_NAME(graph::Node_Combine)
GRAPH_TYPE_NAME(graph::Node_Math)
GRAPH_TYPE_NAME(graph::Node_Cycle)
GRAPH_TYPE_NAME(graph::Node_Oscillator)
GRAPH_TYPE_NAME(graph::Node_Adsr)
GRAPH_TYPE_NAME(graph::Node_Midi)
GRAPH_TYPE_NAME(graph::Node_Color)
GRAPH_TYPE_NAME(graph::Node_Color_Gradient)
GRAPH_TYPE_NAME(graph::Node_Color_Selector)

namespace graph {

// --- the shared pin lists ---

// Node types that a pin accepts at the other end of a link. The modulator inputs of Time Shift
// and Combine hold the first; the registry takes copies of all three, which the pins made for
// parameters use: numbers and booleans the first, colours the second, gradient colours the
// third. Order: Constant, Oscillator, ADSR, Cycle, Combine, Math, Time Shift, [Color and
// Color Selector | Color and Color Gradient], MIDI.
extern const Type_Id compatible_types_modulator[8];
extern const Type_Id compatible_types_color[10];
extern const Type_Id compatible_types_color_gradient[10];

// --- registration ---

// The information records of the eleven types, built on the first call; registration
// completes them (they serve one registry at a time).
Node_Info *node_constant_info();
Node_Info *node_time_shift_info();
Node_Info *node_combine_info();
Node_Info *node_math_info();
Node_Info *node_cycle_info();
Node_Info *node_oscillator_info();
Node_Info *node_adsr_info();
Node_Info *node_midi_info();
Node_Info *node_color_info();
Node_Info *node_color_gradient_info();
Node_Info *node_color_selector_info();

// Copies the three lists into the registry's compatible_types_modulator, _color and
// _color_gradient, then registers Oscillator, ADSR, MIDI, Cycle, Constant, Combine, Math, Time
// Shift, Color, Color Gradient and Color Selector in that order. After registry_init, before
// check_registry_for_bad_parameter_names. The first refusal is returned (with the graph's
// message); types registered before it stay registered.
[[nodiscard]] Error register_generic_node_types(Registry *registry, std::string *message = nullptr);

// --- modulator outputs and layouts (the procedure-table entries) ---

// Each returns the node's signal at time t in seconds.
std::array<f64, 3> node_constant_modulator_output(Node *node, f64 t);
std::array<f64, 3> node_time_shift_modulator_output(Node *node, f64 t);
std::array<f64, 3> node_combine_modulator_output(Node *node, f64 t);
std::array<f64, 3> node_math_modulator_output(Node *node, f64 t);
std::array<f64, 3> node_cycle_modulator_output(Node *node, f64 t);
std::array<f64, 3> node_oscillator_modulator_output(Node *node, f64 t);
std::array<f64, 3> node_adsr_modulator_output(Node *node, f64 t);
std::array<f64, 3> node_midi_modulator_output(Node *node, f64 t);

// The modulators' tabs are "Output" (the one row "#modulator_output") and "Main"; any other
// tab name appends nothing.
void node_constant_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res);
void node_time_shift_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res);
void node_combine_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res);
// "Main": the inputs, then each expression's name, or "#attention expressions.<i> <error>"
// when the expression does not give a finite number at time 0.
void node_math_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res);
void node_cycle_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res);
void node_oscillator_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res);
void node_adsr_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res);
void node_midi_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res);
void node_color_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res);
void node_color_gradient_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res);
void node_color_selector_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res);

// --- Mod: Math ---

// What an expression evaluation gives: the number on success; `finite` when the parse still
// ended in a finite number (also when an error was reported on the way); the first error's
// text on failure.
struct Expression_Result {
    std::optional<f64> value;
    bool finite = false;
    std::string error;
};
// A variable's value by name; nothing for a name it does not know.
using Expression_Resolver = std::optional<f64> (*)(std::string_view name, void *user_data);
using Expression_Evaluator = Expression_Result (*)(std::string_view text, Expression_Resolver resolver,
                                                   void *user_data);
// Installs the expression language the Math node evaluates with (null: none; every expression
// then fails with "no expression evaluator"). The default is the system's expression language.
void set_expression_evaluator(Expression_Evaluator evaluator);
Expression_Evaluator default_expression_evaluator();

// The resolver's user data: the node, the component being computed and the time.
struct Math_Variables {
    graph::Node_Math *node = nullptr;
    i64 component = 0;
    f64 t = 0;
};
// "a.x", "a[0]", "A.x", "A[0]" and the same for y/[1], z/[2] and for b, c: that input's
// component; "a", "b", "c" (either case): that input's component being computed; "t", "T":
// the time. Nothing for any other name.
std::optional<f64> node_math_resolve_variable(std::string_view name, void *user_data);
// Input k (0 to 2: a, b, c) at time t: the summed signal of the modulators linked to the
// parameter pin of "ins.<k>" when that pin has links (0 when all are disabled), else the
// sliders `ins[k]`.
std::array<f64, 3> node_math_get_input(graph::Node_Math *node, i64 k, f64 t);

// --- Mod: ADSR, Mod: MIDI ---

// The envelope step (runs at every update, 1/60 s whatever the frame time).
void node_adsr_update(Node *node);
// Not learning (pending_midi_learn_idx -1) after the default init.
void node_midi_init(Node *node);
// Learning, then the levels from the MIDI state (runs at every update).
void node_midi_update(Node *node);
// Whether the last poll brought a message that a MIDI node of the graph (or of a subgraph in
// it) waiting to learn takes at its next update: the learned number is the user's input, as a
// key stroke is, though it is set during the evaluation.
bool midi_learn_message_waiting(Context *ctx);

// --- Mod: Oscillator ---

void node_oscillator_init(Node *node);
void node_oscillator_delete(Node *node);
// "custom_waveform_keys" and the keys (tagged serialisation), after the default entries.
void node_oscillator_write_data(Node *node, kse::Writer *writer);
// The keys from "custom_waveform_keys", or the older "custom_waveform" point list.
void node_oscillator_read_data(Node *node, kse::Reader *reader, kse::Object object);
// The metadata entry "custom_waveform_keys": the keys as a tagged serialised document.
void node_oscillator_write_metadata(Node *node, Metadata_Handler *handler);
// The keys from "custom_waveform_keys", replaced by the older "custom_waveform_positions" and
// "custom_waveform_values" when both are present with equal counts.
void node_oscillator_read_metadata(Node *node, Metadata_Handler *handler);
// The random value in (-1, 1] of the oscillator's random waveforms for a 32-bit integer.
f64 oscillator_random(u32 k);

// --- colour nodes ---

// Pushes the colour into every parameter whose pin has this node's output as its first source.
void node_color_update(Node *node);
// The colour of the linked gradient at `position` %, pushed into the colour parameters that
// the output drives.
void node_color_selector_update(Node *node);
// The colour the selector currently selects; (0, 0, 0, 0) without a linked gradient.
std::array<f64, 4> color_selector_get_color(Node *node);
void node_color_gradient_delete(Node *node);
void node_color_gradient_write_data(Node *node, kse::Writer *writer);
void node_color_gradient_read_data(Node *node, kse::Reader *reader, kse::Object object);
// "key_positions" (one f64 per key) and "key_colors" (four f64 per key), in array order.
void node_color_gradient_write_metadata(Node *node, Metadata_Handler *handler);
void node_color_gradient_read_metadata(Node *node, Metadata_Handler *handler);
// Resamples cached_colors when the gradient's hash differs from cached_hash (and stores the
// hash). True when it resampled.
bool refresh_color_gradient_cache(graph::Node_Color_Gradient *node);

// --- MIDI input ---

enum class Midi_Error : u8 {
    None = 0,
    Not_Initialized,  // midi_init has not run, or failed
    Init_Failed,      // the MIDI library did not start
    No_Device,        // no such input device, or none open
    Open_Failed,      // the device is there but could not be opened
    Read_Failed,      // reading the open device failed (the events of this poll are lost)
};
inline constexpr usize MIDI_ERROR_COUNT = 6;
std::string_view midi_error_message(Midi_Error error);

inline constexpr usize MIDI_CHANNEL_COUNT = 16;
inline constexpr usize MIDI_NUMBER_COUNT = 128;
inline constexpr usize MIDI_MAX_MESSAGES = 16;

struct Midi_Message {
    u8 status = 0;  // high nibble: the kind; low nibble: the channel
    u8 data1 = 0;   // note or controller number
    u8 data2 = 0;   // velocity or controller value
};

// One (channel, note or controller number) of the state table.
struct Midi_Entry {
    u8 released = 0;  // a note off arrived; the next poll clears the note
    u8 velocity = 0;  // nonzero while the note is held
    u8 control_value = 0;
};

struct Midi_Device {
    i64 index = 0;  // the device's index in the list (what the configuration chooses)
    std::string name;
    bool input = false;
};

// The MIDI library's input side as a procedure table, so that tests can stand in for devices;
// the program uses `midi_source_portmidi`. Stream handles are the source's own.
struct Midi_Source {
    std::string_view name;
    bool (*start)() = nullptr;  // false: the library did not start
    void (*stop)() = nullptr;
    i64 (*count_devices)() = nullptr;
    // The name and direction of device `id` (0 to count_devices - 1); false when unknown.
    bool (*device_info)(i64 id, std::string *name, bool *input) = nullptr;
    // Opens input device `id` with a buffer of `buffer_events`; null when it cannot be opened.
    void *(*open_input)(i64 id, i32 buffer_events) = nullptr;
    void (*close)(void *stream) = nullptr;
    // Whether input waits on the stream, without reading it: 1 yes, 0 no, -1 error.
    i32 (*poll)(void *stream) = nullptr;
    // Reads one message: 1 read (status, data1, data2 in bits 0-7, 8-15, 16-23), 0 none, -1
    // an error.
    i32 (*read)(void *stream, u32 *message) = nullptr;
};
extern const Midi_Source midi_source_portmidi;
// Chooses the source (null: PortMidi). Only while MIDI is not started.
void midi_set_source(const Midi_Source *source);

// Starts the MIDI library; no device is open. Init_Failed leaves MIDI off (polls do nothing).
[[nodiscard]] Midi_Error midi_init();
// Closes the open device and stops the library; the state table and messages are kept.
void midi_fini();
// Every device the library knows, inputs and outputs, in index order (empty before midi_init).
std::vector<Midi_Device> midi_list_devices();
// Opens input device `index` (32 events of buffer) in place of the open one, which is closed
// first. No_Device when the index names no input device (nothing open afterwards, also for -1);
// Open_Failed when it could not be opened.
[[nodiscard]] Midi_Error midi_open_input_device(i64 index);
// The index of the open input device, -1 for none.
i64 midi_open_device_index();
// The frame's poll: opens `chosen_device` when it is a valid input and not the open one, then
// midi_begin_poll and midi_receive for each pending event. The device's data bytes are masked
// to 7 bits first (a byte with the top bit set is not MIDI data). No_Device when no device is
// open (nothing read), Read_Failed when reading stopped early.
[[nodiscard]] Midi_Error midi_update(i64 chosen_device);
// Whether input waits on the open device (nothing is read).
bool midi_input_pending();
// Clears the notes released since the last poll and empties the message list.
void midi_begin_poll();
// One incoming message: enters the message list (while it holds fewer than 16) and the state
// table: note on (0x9n) sets the velocity, note off (0x8n) the released flag, control change
// (0xBn) the controller value; other kinds only enter the list.
void midi_receive(Midi_Message message);
// The messages of the last poll, oldest first.
std::span<const Midi_Message> midi_last_messages();
// A controller's last value / 127; for a channel outside 0 to 15 the largest over all
// channels. 0 for a number outside 0 to 127.
f64 midi_control_value(i64 channel, i64 number);
// Whether the note is held (nonzero velocity); for a channel outside 0 to 15, on any channel.
// False for a number outside 0 to 127.
bool midi_note_held(i64 channel, i64 number);
// Empties the state table and the message list (a fresh start).
void midi_reset_state();

}  // namespace graph
