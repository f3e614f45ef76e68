// alembic: Alembic archives in the Ogawa container, read and written without any Alembic
// library.
//
// The container: a 16-byte head ("Ogawa", the frozen byte, the version 0x00 0x01, the u64
// position of the root group), then groups (a u64 count n and n u64 child references) and data
// blocks (a u64 length and that many bytes). A reference with bit 63 set names a data block,
// without it a group; 0 is the empty group and 0x8000000000000000 the empty data block. The
// root group's children are the archive version, the library version, the top object, the
// archive metadata, the time samplings and the indexed metadata.
//
// Files, in the order data flows through them:
// - types.cpp: names and sizes of the shared enumerations;
// - spooky.cpp: SpookyHash V2, the 128-bit digest that keys every sample;
// - writer.cpp: the Ogawa writer (hierarchy records, the aligned primitives, object and
//   property headers, sample slots);
// - particles.cpp: particle caches on top of the writer (an Xform and a Points object per
//   particle system, one sample per frame);
// - archive.cpp: the reader, a validating zero-copy parser of a whole file in one buffer into
//   an object tree whose names, metadata and samples are views into that buffer.
//
// Writing a particle cache: particles_open_writer (the whole skeleton, with a reserved slot per
// frame for every animated property), writer_prop_write_sample for each property of each
// frame, particles_close_writer (the frozen byte). Reading: load_ogawa_archive_from_data over
// the whole file, walk the tree, archive_destroy.
//
// No init or fini. Thread rules: a writer or an archive belongs to one thread at a time;
// different writers and archives share nothing.
#pragma once

#include "core/core.h"
#include "core/hash.h"
#include "kio/kio.h"

#include <array>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace alembic {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u16;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

// --- shared types ---

enum class Error : u8 {
    None = 0,
    Invalid_File = 1,        // too short to hold the head
    Unsupported_Format = 2,  // not an Ogawa file
    Invalid_Version = 3,     // archive version other than 0, or library version below 9999
    Corrupted_Data = 4,      // a reference, count or length does not fit the file
    Invalid_Metadata = 5,    // an indexed-metadata entry runs past its block
    // Limits of this reader, not damage: objects, or compound properties, nest deeper than
    // MAX_NESTING.
    Objects_Too_Deep = 6,
    Properties_Too_Deep = 7,
};
inline constexpr usize ERROR_COUNT = 8;
// The value's own name: "Corrupted_Data".
std::string_view error_name(Error error);
void format_value(std::string &out, const Error &error);

enum class Plain_Old_Data_Type : u8 {
    Boolean = 0,
    Uint8 = 1,
    Int8 = 2,
    Uint16 = 3,
    Int16 = 4,
    Uint32 = 5,
    Int32 = 6,
    Uint64 = 7,
    Int64 = 8,
    Float16 = 9,
    Float32 = 10,
    Float64 = 11,
    String = 12,
    Wstring = 13,
    Num_Types = 14,
    Unknown = 127,
};
// Bytes of one value; 0 for String, Wstring and anything without a fixed size.
u32 pod_size(Plain_Old_Data_Type pod);
// "Float32"; "Unknown" for values outside the enumeration.
std::string_view pod_name(Plain_Old_Data_Type pod);
void format_value(std::string &out, const Plain_Old_Data_Type &pod);

struct Data_Type {
    Plain_Old_Data_Type pod = Plain_Old_Data_Type::Unknown;
    u8 extent = 0;  // values of `pod` in one element
};

enum class Property_Type : u16 { Compound = 0, Scalar = 1, Array = 2 };

using Chrono = f64;  // seconds

// A time per cycle of exactly this value (the largest finite f64 / 32) marks an acyclic time
// sampling, whose sample times are all listed.
inline constexpr f64 ACYCLIC_TIME_PER_CYCLE = 1.7976931348623157e308 / 32.0;
inline constexpr u32 ACYCLIC_NUM_SAMPLES = 0xFFFFFFFFu;

inline constexpr u64 DATA_BIT = 0x8000000000000000ull;  // set in a reference to a data block
inline constexpr u64 EMPTY_DATA = DATA_BIT;

// The SpookyHash V2 128-bit digest of the bytes with both seeds 0, as stored in a file: the
// first 64-bit half, then the second, each little-endian.
using Digest = std::array<u8, 16>;
Digest spooky_hash128(std::span<const u8> bytes);

// ===================================================================================== writer

struct Writer;
struct Writer_Property;

struct Writer_Metadata_Entry {
    std::string key;
    std::string value;
};

struct Writer_Object {
    Writer *writer = nullptr;
    std::string name;
    std::vector<Writer_Metadata_Entry> metadata;
    std::vector<Writer_Property *> properties;  // top-level properties, in order; not owned
    std::vector<Writer_Object *> children;      // not owned
};

struct Writer_Property {
    Writer *writer = nullptr;
    std::string name;
    Property_Type type = Property_Type::Compound;
    Data_Type data_type{};
    std::vector<Writer_Metadata_Entry> metadata;
    std::vector<Writer_Property *> properties;  // children of a compound; not owned
    u32 time_sampling_index = 0;
    u32 next_sample_index = 0;                  // samples the property will hold
    std::vector<std::vector<u8>> samples;       // constant samples written with the headers
    u64 group_offset = 0;                       // the group of sample slots; 0 until reserved
    u64 header_count_offset = 0;  // where its header's sample count lies in the file; 0 until written
};

// What writer_add_prop copies into a new property.
struct Writer_Property_Desc {
    std::string_view name;
    Property_Type type = Property_Type::Compound;
    Data_Type data_type{};
    std::span<const Writer_Metadata_Entry> metadata;
    u32 time_sampling_index = 0;
    u32 next_sample_index = 0;
    std::span<const std::span<const u8>> samples;
};

// The archive writer. Every write goes to `current_offset` and advances it.
struct Writer {
    kio::Stream *stream = nullptr;  // not owned
    std::vector<u8> object_header_buffer;
    std::vector<std::unique_ptr<Writer_Object>> objects;       // in creation order
    std::vector<std::unique_ptr<Writer_Property>> properties;  // in creation order
    u64 current_offset = 0;
    u64 root_group_offset = 0;
    u64 section_length_offset = 0;        // while a data block is open: its length word
    u64 section_after_length_offset = 0;  // and the position just after it; 0 otherwise
    f64 frame_rate = 0;                   // frames per second
    Chrono time_per_frame = 0;            // 1 / frame_rate
    u32 frame_sample_count = 0;           // the maximum sample count of time sampling 1
    u64 frame_sampling_count_offset = 0;  // and where it lies in the file
};

// Prepares the writer over an open stream: offset 0, the header buffer at 16384 bytes.
void writer_init(Writer *writer, kio::Stream *stream, f64 frame_rate);
// Frees every object and property record and the buffer; the stream is left alone.
void writer_destroy(Writer *writer);

// The hierarchy; nothing is written by these.
Writer_Object *writer_add_obj(Writer *writer, std::string_view name, std::span<const Writer_Metadata_Entry> metadata);
void writer_obj_add_child(Writer_Object *parent, Writer_Object *child);
Writer_Property *writer_add_prop(Writer *writer, const Writer_Property_Desc &desc);
void writer_obj_add_prop(Writer_Object *object, Writer_Property *property);
void writer_prop_add_prop(Writer_Property *compound, Writer_Property *property);

// File primitives. Each writes at current_offset and advances it; false is the stream's
// failure. A "position" carries bit 63 for data blocks; position 0 with false means failure.
// Writes the bytes, or with none that many zero bytes, at the offset.
[[nodiscard]] bool write_bytes(Writer *writer, const void *bytes, u64 length, u64 offset);
[[nodiscard]] bool write_alignment(Writer *writer);
// n slots of a group (0 for n of 0: the empty group).
[[nodiscard]] bool reserve_group(Writer *writer, u64 n, u64 *position);
[[nodiscard]] bool begin_data(Writer *writer);
[[nodiscard]] bool end_data(Writer *writer, u64 *position);
[[nodiscard]] bool write_u32_data(Writer *writer, u32 value, u64 *position);
[[nodiscard]] bool write_metadata_data(Writer *writer, std::span<const Writer_Metadata_Entry> entries, u64 *position);
// Writes the 16-byte key of the bytes.
[[nodiscard]] bool spooky_hash128(Writer *writer, std::span<const u8> bytes);
[[nodiscard]] bool write_compound_property(Writer *writer, std::span<Writer_Property *const> properties, u64 *position);
[[nodiscard]] bool write_object_headers(Writer *writer, Writer_Object *object, u64 *position);
// Writes the archive head up to the time samplings (header, root group, versions, metadata,
// samplings); root slot 2 is filled by writer_finish_head.
[[nodiscard]] bool writer_write_head(Writer *writer, u32 sample_count);
[[nodiscard]] bool writer_finish_head(Writer *writer, Writer_Object *top);
// The metadata string: key=value pairs joined by ";".
std::string metadata_string(std::span<const Writer_Metadata_Entry> entries);

// Sample `index` of a scalar or array property into its reserved slot; index below the
// property's sample count.
[[nodiscard]] bool writer_prop_write_sample(Writer *writer, Writer_Property *property, std::span<const u8> bytes,
                                            u32 index);
// Shortens every property on time sampling 1 to its first `sample_count` samples, for an archive
// whose later frames were never written: the sample count in each header, the length of each
// sample group and the maximum count of the time sampling are rewritten, so that a reader finds
// exactly the samples there are. The slots beyond stay in the file, referenced by nothing.
// sample_count must not exceed the count the head was written with.
[[nodiscard]] bool writer_shorten_frame_samples(Writer *writer, u32 sample_count);

// --- particle caches ---

// Optional per-particle attributes, as bits of a set.
enum class Particles_Property : u8 { COLORS = 0, DENSITIES = 1, AGES = 2, SIZES = 3 };
inline constexpr u8 particles_bit(Particles_Property p) { return u8(1u << u8(p)); }

struct Particles_Writer_Properties {
    Writer_Property *bounds_prop = nullptr;
    Writer_Property *ids_prop = nullptr;
    Writer_Property *positions_prop = nullptr;
    Writer_Property *velocities_prop = nullptr;
    Writer_Property *colors_prop = nullptr;  // absent unless requested, like the three below
    Writer_Property *densities_prop = nullptr;
    Writer_Property *ages_prop = nullptr;
    Writer_Property *sizes_prop = nullptr;
};

// One particle system to create when opening.
struct Particles_Object_Info {
    std::string name;
    u8 properties = 0;  // particles_bit set
    // Attribute names for colours, densities, ages and sizes; empty: "texture", "density",
    // "age", "size".
    std::array<std::string, 4> attribute_names;
};

// One frame of one particle system.
struct Particles_Sample {
    std::vector<u64> ids;
    std::vector<std::array<f32, 3>> positions;
    std::vector<std::array<f32, 3>> velocities;
    std::vector<std::array<f32, 3>> colors;
    std::vector<f32> densities;
    std::vector<f32> ages;
    std::vector<f32> sizes;
    u8 properties = 0;  // which optional arrays are in use
};

// Not in use when default-constructed; open after particles_open_writer returned true.
// The archive is written under a temporary name and takes its own name only once complete, so
// a file under that name is always a whole archive (or the one that stood there before).
struct Particles_Writer {
    kio::Context *kio_ctx = nullptr;
    Writer writer;
    kio::Stream *stream = nullptr;  // the replacement's stream, while open
    kio::Replacement replacement;
    std::string path;
    std::map<std::string, Particles_Writer_Properties, std::less<>> particles;
};

// Opens the file and writes the whole skeleton with `sample_count` reserved slots per animated
// property. A frame rate that is not a positive finite number is taken as 60. On false the
// writer is closed again (nothing left under the name), and *failure (may be null) says why,
// naming the file.
[[nodiscard]] bool particles_open_writer(Particles_Writer *pw, kio::Context *kio_ctx, std::string_view path,
                                         f64 frame_rate, u32 sample_count,
                                         std::span<const Particles_Object_Info> systems,
                                         std::string *failure = nullptr);
// Sets the length of the ids, positions and velocities, and of each optional array in use.
void particles_resize_sample(Particles_Sample *sample, usize count);
// Marks the file complete (frozen byte 0xFF), frees the writer, puts the file under its name
// and resets the particle writer. A writer not in use is left as it is. False when the archive
// could not be completed: then nothing new stands under the name, and *failure (may be null)
// says why, naming the file.
bool particles_close_writer(Particles_Writer *pw, std::string *failure = nullptr);
// Closes an archive of which only the first `frames_written` frames got their samples (an export
// stopped part-way): shortened to those frames (writer_shorten_frame_samples), then closed as
// particles_close_writer does. With no frame written there is nothing to keep: the file is
// removed and false returned with *failure left empty. frames_written at or above the count
// the archive was opened with closes it whole.
bool particles_close_writer_after(Particles_Writer *pw, u32 frames_written, std::string *failure = nullptr);
// Removes the archive's file without putting anything under its name, and resets the writer.
void particles_abandon_writer(Particles_Writer *pw);
void particles_destroy_sample(Particles_Sample *sample);
void destroy_metadata(std::vector<Writer_Metadata_Entry> *entries);

// ===================================================================================== reader

// A growing arena: blocks of at least 64 KiB, released at once. Allocation fails (nullptr) when
// the arena would pass its byte limit (`over_limit` then says so, and `wanted` how many bytes
// it would have handed out), or when `charge` refuses a new block's bytes or the block cannot
// be had (`refused`).
struct Arena {
    struct Block;
    Block *head = nullptr;
    u64 used = 0;   // bytes handed out
    u64 limit = 0;  // 0: no limit
    // Asked before each block is allocated, with its bytes; the caller keeps its own account of
    // what it granted and gives it back after arena_release. Null: every block is taken.
    bool (*charge)(void *user, u64 bytes) = nullptr;
    void *charge_user = nullptr;
    bool over_limit = false;
    bool refused = false;
    u64 wanted = 0;
};
void *arena_alloc(Arena *arena, usize bytes, usize align);
// The limit an archive's records get from load_ogawa_archive_from_data: an allowance and so many
// bytes per byte of the file. Records are made for what is stored (a stored sample costs at most
// 64 bytes of records and takes 8 or 16 bytes of references), never per declared sample.
inline constexpr u64 ARENA_RECORD_ALLOWANCE = u64(256) << 20;
inline constexpr u64 ARENA_RECORD_BYTES_PER_FILE_BYTE = 64;
void arena_release(Arena *arena);

// A map from names to values in the arena: open addressing, capacity fixed when made.
template <class V>
struct Name_Map {
    struct Slot {
        std::string_view key;
        V value{};
        bool used = false;
    };
    Slot *slots = nullptr;
    u32 mask = 0;  // capacity - 1 (a power of two)
    u32 count = 0;
};
// The value of a key, or nullptr.
template <class V>
const V *name_map_find(const Name_Map<V> &map, std::string_view key) {
    if (!map.slots) return nullptr;
    for (u64 i = core::fnv1a_64(key) & map.mask;; i = (i + 1) & map.mask) {
        const typename Name_Map<V>::Slot &slot = map.slots[i];
        if (!slot.used) return nullptr;
        if (slot.key == key) return &slot.value;
    }
}

using Archive_Metadata = Name_Map<std::string_view>;

// The u64 references of a group, as a view into the file (bit 63 marks data blocks).
struct Group {
    const u8 *refs = nullptr;
    u64 count = 0;
    u64 child(u64 i) const;
};

// u64 values as a view (into the file, or into the arena when derived).
struct U64_View {
    const u8 *bytes = nullptr;
    u64 count = 0;
    u64 operator[](u64 i) const;
};

struct Time_Sampling_Type {
    u32 num_samples_per_cycle = 0;  // ACYCLIC_NUM_SAMPLES for an acyclic sampling
    Chrono time_per_cycle = 0;
};
struct Time_Sampling {
    Time_Sampling_Type type{};
    std::span<const Chrono> sample_times;
};

struct Sample_Key {
    u64 num_bytes = 0;
    Digest digest{};
};
struct Scalar_Sample {
    Sample_Key key{};
    std::span<const u8> data;
};
struct Array_Sample {
    Sample_Key key{};
    std::span<const u8> data;
    U64_View dims;
};

struct Property;

struct Property_Header {
    std::string_view name;
    Property_Type type = Property_Type::Compound;
    Data_Type data_type{};
    const Archive_Metadata *metadata = nullptr;
    const Time_Sampling *time_sampling = nullptr;  // none when the index is out of range
};

struct Property_Features {
    bool is_scalar_like = false;
    bool is_homogenous = false;
    u32 next_sample_index = 0;
    u32 first_changed_index = 0;
    u32 last_changed_index = 0;
    u32 time_sampling_index = 0;
};

// A scalar or array property's samples as the file stores them: `samples` holds one record per
// stored sample (logical sample i reads stored sample stored_sample_index of i, see sample_at),
// `num_samples` is the number of logical samples declared.
struct Scalar_Property_Data {
    Group group{};
    std::span<const Scalar_Sample> samples;  // one per stored sample; empty without samples
    const Property *header = nullptr;
    u64 num_samples = 0;
    bool is_constant = false;
};
struct Array_Property_Data {
    Group group{};
    std::span<const Array_Sample> samples;  // one per stored sample; empty without samples
    const Property *header = nullptr;
    u64 num_samples = 0;
    bool is_constant = false;
};
struct Compound_Property_Data {
    Group group{};
    Name_Map<u32> property_map;  // name -> index in properties
    std::span<Property> properties;
};

struct Property {
    Property_Header header{};
    Property_Features features{};
    // Unread (monostate) when the property's group could not be read.
    std::variant<std::monostate, Scalar_Property_Data, Array_Property_Data, Compound_Property_Data> data;
};

struct Object;

struct Object_Header {
    std::string_view name;
    const Archive_Metadata *metadata = nullptr;
    Object *object = nullptr;
};

struct Object {
    Object *parent = nullptr;
    Group group{};
    Name_Map<u32> child_map;  // name -> index in children
    std::span<Object_Header> children;
    Compound_Property_Data properties{};
};

struct Archive {
    i32 version = -1;
    i32 library_version = 0;
    std::span<const Archive_Metadata *> indexed_metadata;  // entry 0: the empty metadata
    const Archive_Metadata *metadata = nullptr;             // none when its block is empty
    std::span<Time_Sampling> time_samplings;
    std::span<u64> max_samples;  // one per time sampling
    Object *root = nullptr;
    Arena arena{};
    std::span<const u8> data;  // not owned
    // Asked while the samples are read, every few thousand (a file may declare millions): true
    // ends the load with Invalid_File and `stopped` set. Null: never.
    bool (*stop_requested)(void *user) = nullptr;
    void *stop_user = nullptr;
    bool stopped = false;
};

// Deepest nesting of objects, and of compounds, that the reader takes (the walks over them
// recurse): as deep as the FBX reader's node tree.
inline constexpr u32 MAX_NESTING = 1000;

// Parses the whole file. On an error the archive holds what was read so far; the caller
// releases it with archive_destroy either way. The bytes must outlive the archive.
[[nodiscard]] Error load_ogawa_archive_from_data(Archive *archive, std::span<const u8> bytes);
void archive_destroy(Archive *archive);

// The building blocks of the loader, for tests and tools.
[[nodiscard]] Error get_group_from_offset(std::span<const u8> bytes, u64 position, Group *group);
[[nodiscard]] Error get_data_from_offset(std::span<const u8> bytes, u64 reference, std::span<const u8> *data);
// A map parsed from a metadata string, in the arena; nullptr when the arena is full.
const Archive_Metadata *deserialize_metadata(Arena *arena, std::string_view text);

// Stored sample of logical sample i.
u64 stored_sample_index(u32 first_changed, u32 last_changed, u64 i);
// The stored sample that logical sample i reads; i past the last logical sample reads the last
// one. The data must hold samples (`samples` not empty).
const Scalar_Sample &sample_at(const Scalar_Property_Data &data, u64 i);
const Array_Sample &sample_at(const Array_Property_Data &data, u64 i);
// The last logical sample that reads another stored sample than the one before it, 0 when all
// read one: every later logical sample reads what it reads. The data must hold samples.
u64 last_changed_sample(const Scalar_Property_Data &data);
u64 last_changed_sample(const Array_Property_Data &data);

}  // namespace alembic
