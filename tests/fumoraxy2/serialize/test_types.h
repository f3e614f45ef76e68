// Node types, a registry fixture and document tools shared by the project image tests.
#pragma once

#include "core/log.h"
#include "fumoraxy2/serialize/serialize.h"
#include "graph/graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace serialize_test {

using namespace graph;
using serialize::Array;
using serialize::Parameter_Value;
using serialize::String;
using serialize::Value_Tag;

enum class Mode : u8 { First = 0, Second_Choice = 1, Third = 2 };
GRAPH_ENUMERATOR_NAMES(Mode, "First", "Second_Choice", "Third")

// Values that are not positions.
enum class Spaced : i32 { Low = -5, Mid = 10, High = 100 };
GRAPH_ENUMERATOR_NAMES(Spaced, "Low", "Mid", "High")
inline constexpr i64 spaced_values_[] = {-5, 10, 100};
constexpr std::span<const i64> enumerator_values(Spaced) { return spaced_values_; }

// A bit set: stored as one integer.
struct Layer_Mask {
    u32 bits;
    bool operator==(const Layer_Mask &) const = default;
};

struct Settings {
    f64 gain;
};

// Every kind of parameter value, two curves, pins, and metadata of its own.
struct Node_Everything {
    Node node;
    f64 amount;
    Integer count;
    Min_Max_Float range;
    std::array<f64, 3> position;
    Color_Rgba color;
    bool enabled;
    std::array<bool, 2> pair;
    std::array<bool, 3> axes;
    std::array<bool, 4> mask4;
    Mode mode;
    Spaced spaced;
    std::string title;
    std::array<Integer, 4> quad;
    Layer_Mask layers;
    Settings settings;
    // private state written through the type's own metadata
    curve::Key_Array own_keys;
    i64 own_count;
};

enum Everything_Param : i64 {
    E_Amount,
    E_Count,
    E_Range,
    E_Position,
    E_Color,
    E_Enabled,
    E_Pair,
    E_Axes,
    E_Mask4,
    E_Mode,
    E_Spaced,
    E_Title,
    E_Quad,
    E_Layers,
    E_Gain,
    E_Param_Count,
};

// Sources feed sinks.
struct Node_Source {
    Node node;
    f64 level;
};
struct Node_Sink {
    Node node;
    f64 level;
};

// A type only some registries know.
struct Node_Foo {
    Node node;
    f64 level;
};

// The names older documents used, and their current forms.
namespace legacy {
struct Node_Combinator {
    Node node;
    f64 mix;
};
struct Node_Oscillator {
    Node node;
    Waveform waveform1;
    Waveform waveform2;
    Waveform waveform3;
};
struct Node_Camera {
    Node node;
    f64 yaw;
    std::array<f64, 3> position;
};
struct Node_Volume {
    Node node;
    f64 modulation_noise_seed_2;
    f64 modulation_x;
};
}  // namespace legacy

namespace current {
struct Node_Combine {
    Node node;
    f64 mix;
};
struct Node_Oscillator {
    Node node;
    Waveform waveforms[3];
};
struct Camera_Exposed {
    f64 yaw;
    std::array<f64, 3> position;
};
struct Node_Camera {
    Node node;
    Camera_Exposed exposed;
};
struct Modulation {
    f64 noise_seed;
};
struct Node_Volume {
    Node node;
    Modulation modulations[3];
};
}  // namespace current

}  // namespace serialize_test

GRAPH_TYPE_NAME(serialize_test::Node_Everything)
GRAPH_TYPE_NAME(serialize_test::Node_Source)
GRAPH_TYPE_NAME(serialize_test::Node_Sink)
GRAPH_TYPE_NAME(serialize_test::Node_Foo)
GRAPH_TYPE_NAME(serialize_test::legacy::Node_Combinator)
GRAPH_TYPE_NAME(serialize_test::legacy::Node_Oscillator)
GRAPH_TYPE_NAME(serialize_test::legacy::Node_Camera)
GRAPH_TYPE_NAME(serialize_test::legacy::Node_Volume)
GRAPH_TYPE_NAME(serialize_test::current::Node_Combine)
GRAPH_TYPE_NAME(serialize_test::current::Node_Oscillator)
GRAPH_TYPE_NAME(serialize_test::current::Node_Camera)
GRAPH_TYPE_NAME(serialize_test::current::Node_Volume)

namespace serialize_test {

// Registers the product-like test types (Everything, Source, Sink, and the current forms of
// the renamed types); `with_foo` adds Node_Foo.
void register_types(Registry *registry, bool with_foo = false);
// Registers the older forms (Node_Combinator and the old field names).
void register_legacy_types(Registry *registry);

// Pins: Node_Everything input "In", output "Out"; Node_Source outputs "Out", "Single out"
// (singleton); Node_Sink inputs "Any", "Single" (singleton).

// Log lines captured while the object lives.
struct Log_Capture {
    std::vector<core::Log_Message> lines;
    Log_Capture();
    ~Log_Capture();
    // Lines at the level whose text contains the part.
    usize count(core::Log_Level level, std::string_view part) const;
    std::string text() const;
};

class Serialize_Fixture : public ::testing::Test {
protected:
    Registry registry;
    Context *ctx = nullptr;
    std::vector<Context *> read_graphs;  // deleted at the end

    void SetUp() override;
    void TearDown() override;

    template <class T>
    T *make() {
        T *n = new_node<T>(&registry);
        add_node_without_selecting(ctx, &n->node);
        return n;
    }
    // The two-pass image of `ctx` (or another graph).
    std::vector<u8> write(Context *graph = nullptr, bool skip_string_cache = false);
    // The graph an image reads back to on `registry` (or another); fails the test when the
    // image does not pass the checks.
    Context *read(std::span<const u8> image, Registry *with = nullptr, std::array<f64, 2> offset = {0, 0},
                  std::string *message = nullptr);
};

// --- documents written record by record ---

// Stored values.
Parameter_Value stored_f64(f64 v);
Parameter_Value stored_i64(i64 v);
Parameter_Value stored_bool(bool v);
template <class T>
Parameter_Value stored_raw(Value_Tag tag, const T &v) {
    Parameter_Value out;
    out.tag = u64(tag);
    static_assert(sizeof(T) <= sizeof(out.payload));
    std::memcpy(out.payload, &v, sizeof(T));
    return out;
}

// Builds an image from records given one by one, laid out as header, pool, then the record
// sections (the reader takes every position from the header, so any order reads). Record 0 of
// each section is the reserved zero record; the adders return the new record's index.
struct Document {
    struct Entry {
        std::string key;
        Parameter_Value value;
    };
    std::vector<u8> pool;  // absolute offset = 128 + position
    std::vector<serialize::Node> nodes{1};
    std::vector<serialize::Parameter> parameters{1};
    std::vector<serialize::Automation> automations{1};
    std::vector<serialize::Key> keys{1};
    std::vector<serialize::Link> links{1};
    std::vector<serialize::Group> groups{1};
    // lanes whose key arrays are key indices until the layout is known: (automation, lane, first)
    std::vector<std::array<u32, 3>> lane_fixups;
    Array<u8> notes;

    String str(std::string_view text);
    Array<u8> bytes(std::span<const u8> data);
    Parameter_Value stored_string(std::string_view text);
    Parameter_Value stored_bytes(std::span<const u8> data);
    Array<serialize::Metadata_Entry> metadata(const std::vector<Entry> &entries);
    Array<serialize::Parameter_Index> index_list(const std::vector<u32> &indices);

    u32 add_node(std::string_view type, u64 id, const std::vector<Entry> &metadata = {});
    // A parameter of the node, appended to the node's parameter list.
    u32 add_parameter(u32 node, std::string_view name, Parameter_Value value,
                      serialize::Parameter_Override override_ = serialize::Parameter_Override::None);
    // An automation of the parameter record with one lane of keys (time, value) in lane 0.
    u32 add_automation(u32 parameter, const std::vector<std::array<f64, 2>> &lane0,
                       const std::vector<Entry> &metadata = {});
    u32 add_link(u32 from, std::string_view from_name, u32 to, std::string_view to_name);
    u32 add_group(std::string_view comment, std::array<f64, 2> pos, std::array<f64, 2> size, i32 color);

    // The image; hash computed unless `hash` is false (0 is stored then).
    std::vector<u8> finish(u32 version = serialize::FORMAT_VERSION, bool hash = true) const;
};

// Header and record access in a written image (little-endian u32 fields).
u32 get_u32(std::span<const u8> image, usize offset);
void set_u32(std::vector<u8> *image, usize offset, u32 value);
// Recomputes the hash field after an edit.
void rehash(std::vector<u8> *image);
// Clears the header's check value, as images written before it have it (and as a hostile file
// may): edits of the header slots are then judged by the slot checks alone.
void drop_header_check(std::vector<u8> *image);
serialize::File_Header header_of(std::span<const u8> image);

}  // namespace serialize_test
