// serialize: the project image, the one binary form of a node graph. Project files (".fumo"),
// the recovery file, undo snapshots, the variation exporter's snapshot and copies, the graph
// editor's copy buffer and the built-in default project are all such images.
//
// An image is a 128-byte header of (offset, count) slots, then arrays of fixed-size records
// (nodes, automations, keys, parameters, links, groups, parameter indices, assets), each
// starting with a reserved all-zero record so that index 0 means "none", then a byte pool
// (strings, index lists, metadata arrays, serialised documents), then a 4-byte extension
// record. Every offset is a u32 counted from the first byte of the image; all numbers are
// little-endian. The header carries an FNV-1a hash of everything after it, and a check value
// of its own 128 bytes (images written before it have 0 there, which is not checked).
//
// Writing runs every producing procedure twice over the same graph: a counting pass that only
// adds up records and pool bytes, then, after one allocation of exactly that size, a writing
// pass that fills the image in the same order. The graph must not change between the passes.
//
// Reading trusts nothing: `reader_init_from_bytes` checks the magic, the header's check value,
// the size, the hash and the version, then the header's slots (also those of a header without
// a check value, as images were read before it had one): the record sections must
// lie inside the image one after another as the writer lays them out, and what the header
// points at in the pool (project metadata, tags, notes, thumbnail) must lie inside it whole,
// so that a damaged header refuses the image instead of reading as a smaller graph.
// `reader_to_graph_context` then resolves every array, string and index inside the records
// against the image and treats whatever lies outside as empty or none, skips what it cannot
// place (unknown node types, parameters and pins, with a log line), renames node types and
// parameters of older documents, and always yields a whole graph or nothing.
//
// No init or fini. Everything runs on the calling thread (the main thread for every graph);
// `reader_init_from_bytes` touches only its arguments and may run anywhere.
#pragma once

#include "core/core.h"
#include "curve/curve.h"
#include "graph/graph.h"

#include <absl/container/flat_hash_map.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kio {
struct Context;
}

namespace serialize {

using core::f64;
using core::i32;
using core::i64;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

// --- the image layout ---

inline constexpr char MAGIC[8] = {'F', 'u', 'm', 'o', 'r', 'a', 'x', 'y'};
// The version field's bytes read as a little-endian u32: 01 00 00 00 is written; the older
// form 00 07 05 00 is still read. The bytes name a release, most significant first (1.0.0.0,
// 0.7.5.0), so that they order releases byte by byte.
inline constexpr u32 FORMAT_VERSION = 0x00000001;
inline constexpr u32 FORMAT_VERSION_OLDER = 0x00050700;
inline constexpr u32 HEADER_SIZE = 128;
// The header fields the reader's checks need.
inline constexpr usize MIN_IMAGE_SIZE = 28;
// The pool opens with this many zero bytes.
inline constexpr u32 POOL_LEADING_ZEROS = 16;

// Bytes in the pool, followed by one zero byte that `length` does not count.
struct String {
    u32 offset = 0;
    u32 length = 0;
};

// `length` elements of T from the absolute offset (for bytes, `length` bytes). Empty: 0, 0.
template <class T>
struct Array {
    u32 offset = 0;
    u32 length = 0;
};

// An array section of the header: where its records start and how many there are, the
// reserved record 0 included.
struct Section {
    u32 offset = 0;
    u32 count = 0;
};

using Node_Index = u32;
using Parameter_Index = u32;

enum class Value_Tag : u64 {
    None = 0,
    Bool = 1,
    Bool2 = 2,
    Bool3 = 3,
    Bool4 = 4,
    I64 = 5,
    I64_2 = 6,
    I64_3 = 7,
    I64_4 = 8,
    F64 = 9,
    F64_2 = 10,
    F64_3 = 11,
    F64_4 = 12,
    String = 13,  // payload: a String
    Bytes = 14,   // payload: an Array<u8>
};
inline constexpr u64 VALUE_TAG_COUNT = 15;

// A value: the variant's bytes from the first payload byte (the rest zero) and its tag. The
// tags number the variants as graph::Metadata_Entry_Value does.
struct Parameter_Value {
    u8 payload[32] = {};
    u64 tag = 0;  // Value_Tag; any other number reads as no value
};

// What drives a parameter; the numbers are graph's override kinds.
enum class Parameter_Override : u32 { None = 0, Automation = 1, Pin = 2, Randomization = 3 };

struct Metadata_Entry {
    String key;
    Parameter_Value value;
};

struct Bounds_Override {
    Parameter_Index parameter = 0;
    u32 _padding = 0;
    f64 bounds[2] = {};
};

struct Node {
    u32 version = 1;
    u32 _padding = 0;
    u64 id = 0;
    String type;                              // the registered name of the node type
    Array<Parameter_Index> parameters;        // one per parameter of the type, in order
    Array<Parameter_Index> favorites;         // ascending
    Array<Bounds_Override> bounds_overrides;  // ascending parameter
    Array<Metadata_Entry> metadata;
};

struct Parameter {
    u32 version = 1;
    Node_Index node = 0;  // the owning node's record
    String name;          // as the type declares it ("adv_parameters.advect_fuel")
    Parameter_Value value;
    u32 override_ = 0;    // Parameter_Override
    Array<Metadata_Entry> metadata;  // always empty
    u32 _padding = 0;
};

struct Tangent {
    u32 mode = 0;  // curve::Tangent_Mode
    u32 _ = 0;
    f64 delta_time = 0;
    f64 delta_value = 0;
};

struct Key {
    u32 version = 1;
    u32 handle_type = 0;  // curve::Tangent_Handle_Type
    Tangent tangents[2];  // left, right
    f64 value = 0;
    f64 time = 0;         // the key's position
};

// A lane's keys are consecutive key records; a lane without keys has length 0 and the offset
// its first key would have had.
struct Lane {
    Array<Key> keys;
};

struct Automation {
    u32 version = 1;
    Parameter_Index parameter = 0;
    Lane lanes[4];
    Array<Metadata_Entry> metadata;  // "disabled", "visible_lanes", "lane_loop_modes"
};

struct Link {
    Node_Index from_node = 0;
    String from_name;       // the output pin's label
    Node_Index to_node = 0; // 0 when that node is not in the image
    String to_name;         // the input pin's label
    Array<Metadata_Entry> metadata;  // always empty
};

struct Group {
    u32 version = 1;
    String comment;
    i32 color_idx = 0;
    f64 pos[2] = {};
    f64 size[2] = {};
    Array<Metadata_Entry> metadata;  // always empty
};

// Written as the reserved record only; readers ignore the section.
struct Asset {
    u32 version = 0;
    Node_Index node = 0;
    String name;
    Array<u8> data;
};

// The embedded thumbnail (in the pool, at most one per image).
struct Thumbnail_Preview {
    u32 version = 1;
    u32 frame_count = 1;
    f64 frames_per_second = 60;
    u32 columns = 1;
    u32 rows = 1;
    Array<u8> image;  // JPEG bytes
    u8 _reserved[16] = {};
    u8 flipbook = 0;  // 1: a flipbook of columns x rows frames
    u8 _reserved2[7] = {};
};

struct Extension {
    u32 size = 4;
};

struct File_Header {
    char magic[8] = {};
    // header_check of the 128 header bytes; 0 in images written before it: not checked (the
    // slots are then only checked against the image, as below).
    u32 check = 0;
    u32 version = 0;
    u32 total_size = 0;
    u32 header_size = 0;
    u32 hash = 0;  // FNV-1a 32 of the bytes from header_size to total_size; 0: not checked
    Section nodes;
    Section automations;
    Section keys;
    Section parameters;
    Section links;
    Section groups;
    Section parameter_indices;        // holds only its reserved element
    Array<Metadata_Entry> metadata;   // project-level metadata; empty without project data
    Section assets;
    Section preview;                  // count 0 or 1
    u32 extension = 0;                // offset of the Extension record
    String tags;                      // the project's tags joined by " "
    Array<u8> notes;                  // the notes document (absent in 120-byte headers)
};

static_assert(sizeof(File_Header) == 128);
static_assert(sizeof(Node) == 56);
static_assert(sizeof(Parameter) == 72);
static_assert(sizeof(Parameter_Value) == 40);
static_assert(sizeof(Metadata_Entry) == 48);
static_assert(sizeof(Automation) == 48);
static_assert(sizeof(Key) == 72);
static_assert(sizeof(Link) == 32);
static_assert(sizeof(Group) == 56);
static_assert(sizeof(Asset) == 24);
static_assert(sizeof(Bounds_Override) == 24);
static_assert(sizeof(Thumbnail_Preview) == 56);

// FNV-1a 32-bit (offset basis 0x811C9DC5, prime 16777619).
u32 fnv1a_32(std::span<const u8> bytes);
// The check value of a header: FNV-1a 32 of its first 128 bytes with the check field read as
// zero, 1 where that gives 0 (0 stands for no check). Any one changed byte changes it. The
// span holds at least 128 bytes.
u32 header_check(std::span<const u8> header);

// --- reading: the checks ---

enum class Reader_Error : u8 {
    None = 0,
    Invalid_Path,     // the file could not be read
    Short_Read,       // fewer bytes than the fixed fields or total_size needs
    Invalid_Header,   // wrong magic
    Hash_Corruption,  // a non-zero hash that does not match
    Old_Format,       // a version before this reader's that it does not read
    Unknown_Type,
    Invalid_Data,
    Damaged_Header,   // a header slot does not fit the image; Reader::damage says which
    Newer_Format,     // a version after this reader's: a newer file, or a damaged field
    Stopped,          // the process was asked to end (the file system's stop check) mid-read
};
inline constexpr usize READER_ERROR_COUNT = 11;
std::string_view reader_error_message(Reader_Error error);

// An image that passed the checks: its bytes (cut to total_size) and a copy of its header
// (the first min(header_size, 128) bytes, the rest zero). The bytes are not copied: they
// must outlive the reader.
struct Reader {
    std::span<const u8> data;
    File_Header header;
    // Whose stop check (kio::stop_requested) the reading asks between pieces of its work, as
    // every reader of a file does; null: never stopped.
    kio::Context *stop = nullptr;
    // After Damaged_Header: the damaged slot, as a sentence for the user ("the project's node
    // table reaches past its end: the file is damaged"); empty otherwise.
    std::string damage;
};

// Checks, in this order: at least 28 bytes (Short_Read), the magic (Invalid_Header), a non-zero
// check value against the header's first 128 bytes (Short_Read when there are fewer,
// Damaged_Header when it differs), at least total_size bytes (Short_Read), the hash unless it
// is 0 (Hash_Corruption), the version (Old_Format below the written one, Newer_Format above
// it), then the header's slots (Damaged_Header, with reader->damage set):
// - the record sections, nodes to assets, each inside the image, none before the header's
//   end, each present one beginning where the previous present one ends (a slot of offset 0
//   and count 0 is absent, as are the slots past a short header);
// - the project metadata, tags, notes and thumbnail, when present, inside the image and
//   outside the header and the record sections; every metadata entry's key a whole string,
//   the first key before the array or right after it (the writer puts a new key there), none
//   inside it; the tags one whole string with its terminating zero; the notes one whole
//   tagged document ending at its last byte; at most one thumbnail record.
// Then prepares the reader. Bytes after total_size are ignored. With `stop`, the hash asks
// kio::stop_requested between pieces of READ_STOP_PIECE bytes, and the reader keeps it for
// reader_to_graph_context: Stopped once it says yes.
[[nodiscard]] Reader_Error reader_init_from_bytes(Reader *reader, std::span<const u8> data, kio::Context *stop = nullptr);

// The bytes a read of an image hashes or reads between two questions of its stop check: tens of
// milliseconds of work on a slow machine.
inline constexpr usize READ_STOP_PIECE = usize(16) << 20;
// The records (nodes, parameters, links, ...) the graph reader builds between two questions.
inline constexpr u64 READ_STOP_RECORDS = 4096;

// Content resolved against the image: empty when any part of the range lies outside it.
std::string_view read_string(const Reader *reader, String s);
std::span<const u8> read_bytes(const Reader *reader, Array<u8> a);
// The entries of a metadata array in stored order; keys, strings and byte values point into
// the image. Unknown value tags give entries without a value.
void read_metadata(const Reader *reader, Array<Metadata_Entry> a, std::vector<graph::Metadata_Entry> *out);

// --- reading: the graph ---

// Builds a new graph from the image, with positions of nodes, groups and notes shifted by
// `offset` (pasting). Unknown node types are skipped; when `message` is given it receives one
// line "Tried to load node of unknown type: <name>" per skipped record, newest first, then a
// line "Left out: <what>" for each other part of the project the read leaves out (a link whose
// pin or node is not there, a parameter whose record is another node's), naming it by its
// nodes and names or, where it has no name, by its record (links first, then parameters, the
// first 50 of each, then a count of the rest); empty when nothing was left out. Damaged_Header, with no graph, when the header copy has no size
// (0, or a total_size that ends the image before the field);
// otherwise None and the graph, which the caller deletes with graph::delete_context(g, true).
// Stopped, with no graph, once the reader's stop check says yes (asked every READ_STOP_RECORDS
// records of each step).
[[nodiscard]] Reader_Error reader_to_graph_context(const Reader *reader, graph::Registry *registry,
                                                   std::array<f64, 2> offset, std::string *message,
                                                   graph::Context **result);

// The read_keys procedure of the reader's metadata handler: an i64 value holds the absolute
// offset (low 32 bits) and count (high 32 bits) of key records, as write_keys returned it.
// Any other value, or records outside the image, give no keys.
curve::Key_Array convert_key(graph::Metadata_Handler *handler, const graph::Metadata_Entry_Value &value);

// --- writing ---

enum class Writer_State : u8 { Preparing = 0, Writing = 1 };

// One area of the image: `cursor` is the next index (records) or position (pool, from the
// pool's start) to write, `count` what the counting pass added up, `offset` where the area
// starts in the image.
struct Counter {
    i64 cursor = 0;
    i64 count = 0;
    i64 offset = 0;
};

// Lets the string cache be searched with a std::string_view (the library's own transparent
// hash takes its own string_view type in this build).
struct String_Cache_Hash {
    using is_transparent = void;
    usize operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Writer {
    Writer_State state = Writer_State::Preparing;
    bool skip_string_cache = false;  // true: equal strings are not shared
    std::vector<u8> data;            // the image; empty while counting
    // The header as the producer fills it during the writing pass (metadata, preview, tags,
    // notes); writer_finish_image completes it and stores it at the start of `data`.
    File_Header header;
    // Open-addressing tables: a large graph puts tens of thousands of entries in them, and a
    // lookup then costs one probe instead of a chain of separately allocated nodes.
    // Equal strings share one copy in the pool. The counting pass finds them in `string_cache`
    // (text → number of the distinct string) and notes, call by call, which distinct string each
    // write_string gives; the writing pass makes the same calls in the same order and replays
    // that list, so it probes no table.
    absl::flat_hash_map<std::string, u32, String_Cache_Hash, std::equal_to<>> string_cache;
    std::vector<u32> string_calls;        // per counted call: its distinct string
    std::vector<String> strings_written;  // per distinct string: where the writing pass put it
    usize next_string_call = 0;           // the writing pass's next call
    absl::flat_hash_map<const graph::Node *, Node_Index> node_indices;
    // The entries each table holds without growing (make_room gave it that room; 0 after a clear).
    usize string_cache_room = 0, node_indices_room = 0;
    // Whose stop check (kio::stop_requested) a write that may be given up asks as it goes, every
    // READ_STOP_RECORDS nodes and between pieces of the image it clears and hashes (a snapshot
    // taken while a project loads); null: a write that always ends, as a save does.
    kio::Context *stop = nullptr;
    // The core::now_ns() past which the write is given up, asked where the stop check is (0:
    // none): the end of a run that a stop cut short has only the stop's own time for it.
    core::i64 give_up_at_ns = 0;
    u64 stop_records = 0;
    bool stopped = false;  // the stop check said yes: the passes skip the rest, no image is made
    // The size of the image that no memory could be had for (writer_start_writing; 0: none).
    core::i64 refused_bytes = 0;
    Counter nodes, automations, keys, parameters, links, groups, parameter_indices, assets, extension, pool;
    // The string table of the counting pass stays through the writing pass, for a continuation.
    bool keep_string_cache = false;
    // graph_context_to_bytes kept this writer after a whole image (its `kept`): it may continue it.
    bool kept = false;
    // The FNV-1a state of the image's bytes from the header's end to the pool's end, which a
    // continuation goes on from (writer_finish_image sets it).
    u32 pool_end_hash = 0;
    // A continuation's own image starts at this absolute offset (0: the whole image); what lies
    // before it is `earlier`'s, which the shared strings are checked against.
    u32 base = 0;
    std::span<const u8> earlier;
    // Where the continuation began: the pool's cursor, the string calls made, the records.
    i64 continued_pool = 0;
    usize continued_calls = 0;
    i64 continued_records = 0;
};

// Starts the counting pass.
void writer_prepare(Writer *writer, bool skip_string_cache);
// Ends the counting pass: lays out the areas and allocates the zero-filled image. False, with
// an error logged, when the image would reach 4 GiB or cannot be allocated; false, silently,
// once the writer's stop check has said yes.
[[nodiscard]] bool writer_start_writing(Writer *writer);
// After the writing pass: fills the section slots, the extension record, magic, version,
// sizes, hash and check value, and stores the header. False, with an error logged, when the
// two passes did not make the same calls (the image would be damaged); false, silently, once
// the writer's stop check has said yes.
[[nodiscard]] bool writer_finish_image(Writer *writer);
// Frees the caches; the image stays in `data`.
void writer_destroy_cache(Writer *writer);

// The primitives. While counting they only add to the counts and return zero references.
String write_string(Writer *writer, std::string_view text);
Array<u8> write_bytes(Writer *writer, std::span<const u8> bytes);
// Reserves an array of `count` elements of `size` bytes in the pool, its start a multiple of
// `align` from the pool's start; returns (offset, count), or 0, 0 for no elements.
Array<u8> reserve_pool_array(Writer *writer, u32 count, u32 size, u32 align);
// Copies bytes into the image at an absolute offset (clamped to the image; nothing while
// counting). Producers fill reserved arrays with it.
void put_image_bytes(Writer *writer, u32 offset, std::span<const u8> bytes);

Array<Metadata_Entry> write_metadata(Writer *writer, std::span<const graph::Metadata_Entry> entries);
Array<Key> write_keys(Writer *writer, const curve::Key_Array &keys);
// The parameter's current value in its stored form.
Parameter_Value write_parameter(Writer *writer, graph::Node *node, i64 index);
// The nodes with their parameters, automation and metadata, positions relative to `origin`,
// then the links among them (a link to a node outside the list gets to_node 0).
void write_node(Writer *writer, graph::Registry *registry, std::span<graph::Node *const> nodes,
                std::array<f64, 2> origin);
// The group records, positions relative to `origin`.
void write_groups(Writer *writer, std::span<graph::Group *const> groups, std::array<f64, 2> origin);
// The notes document; sets header.notes while writing.
void write_notes(Writer *writer, std::span<graph::Note *const> notes, std::array<f64, 2> origin);
// Every node, group and note of the graph, origin (0, 0).
void write_graph_context(Writer *writer, graph::Context *ctx);

// The whole two-pass write of a graph without project data. False (image empty) as
// writer_start_writing and writer_finish_image are. The image replaces what *image held, in
// its storage: a caller that keeps one buffer between writes does not fault in fresh pages.
// With `stop`, the writer asks its stop check (Writer::stop) and gives up once it says yes;
// with `give_up_at_ns`, once that time has passed (Writer::give_up_at_ns).
// With `kept`, a whole image leaves its writer there, string table included, so that more can
// follow the image's pool (writer_continue); the writer is reset otherwise.
// *no_memory (when given) is set when memory ran out, to the image's size where that is what
// could not be had (Writer::refused_bytes), else to -1; to 0 otherwise.
[[nodiscard]] bool graph_context_to_bytes(graph::Context *ctx, bool skip_string_cache, std::vector<u8> *image,
                                          kio::Context *stop = nullptr, core::i64 give_up_at_ns = 0,
                                          Writer *kept = nullptr, core::i64 *no_memory = nullptr);

// --- continuing an image ---

// An image whose first bytes are an earlier image's: the header, then that image's bytes from
// the header's end to `earlier_end` (its records and its pool) unchanged, then `tail` (what was
// written after that pool, and the extension record), up to the header's total_size.
struct Continued_Image {
    std::vector<u8> header;  // HEADER_SIZE bytes
    u32 earlier_end = 0;
    std::vector<u8> tail;
};

// More pool content after the image a kept writer made (graph_context_to_bytes with `kept`),
// whose bytes are `earlier`: the project's own part of its file after a snapshot of its graph.
// The same two passes as a whole image: writer_continue starts the counting pass,
// writer_start_continued_writing the writing pass, writer_finish_continued_image completes it.
// The bytes are those a writer that made the earlier image's calls and then these would make: a
// string the earlier image holds is shared with it, its header slots stay (the producer sets
// those of what it writes). Only the pool may grow: a record written fails the finish.
void writer_continue(Writer *writer, std::span<const u8> earlier);
// False, with an error logged, when the image would reach 4 GiB or cannot be allocated; false,
// silently, once the writer's stop check has said yes.
[[nodiscard]] bool writer_start_continued_writing(Writer *writer);
// False, with an error logged, when the passes differ or a record was written; false, silently,
// once the stop check has said yes.
[[nodiscard]] bool writer_finish_continued_image(Writer *writer, Continued_Image *image);

// What a kept writer holds beside its image that continuing the image needs (its string table
// as the places of its strings, its areas, its header and the hash at the pool's end), kept with
// the image so that it can be continued after its writer has gone: a history entry's, which the
// recovery file's bytes are made of again after an undo. Small beside the image: the texts are
// the image's own.
struct Image_Continuation {
    File_Header header;
    Counter nodes, automations, keys, parameters, links, groups, parameter_indices, assets, extension, pool;
    std::vector<String> strings;  // per distinct string, in the order the writer numbered them
    u32 pool_end_hash = 0;
    u32 total_size = 0;  // the image's size, which it is checked against
};

// The continuation of the image a kept writer made (graph_context_to_bytes with `kept`); false
// (logged where memory was short) when none can be kept.
[[nodiscard]] bool writer_keep_continuation(const Writer *writer, Image_Continuation *continuation);
// Makes `writer` the kept writer of `image` again, from the continuation kept with it: the same
// state writer_continue needs as the writer that made the image had, its string table rebuilt
// from the image's own texts. False (the writer reset) when the continuation does not fit the
// image.
[[nodiscard]] bool writer_resume(Writer *writer, const Image_Continuation &continuation, std::span<const u8> image);

// --- whole files ---

// The image of a project file, read as its header bounds it: the first 128 bytes (fewer when
// the file is shorter) are checked as reader_init_from_bytes checks them up to the size, then
// only the image they state is read (the bytes up to total_size, or the header bytes when
// total_size is smaller); the rest of the file is never read. Invalid_Path when the file cannot
// be opened or read, with `message` (when given) saying what stands at the path when the open
// was refused for it (kio::read_refusal_text: a folder, a pipe, a device or a socket, which is
// never waited on, or nothing); Short_Read when the file is shorter than the
// header fields or total_size (nothing more is read); Invalid_Header and Damaged_Header (with
// the damage text in `message`) as the reader's checks. `bytes` then holds the image for
// reader_init_from_bytes, which makes the remaining checks. The image is read in pieces of
// READ_STOP_PIECE bytes, the file system's stop check asked before each: Stopped, with no
// bytes, once it says yes.
[[nodiscard]] Reader_Error read_image_file(kio::Context *fs, std::string_view path, std::vector<u8> *bytes,
                                           std::string *message);
// Reads a project file and builds its graph: as read_image_file, then reader_init_from_bytes
// and reader_to_graph_context, all three asking the file system's stop check; after Damaged_Header `message` (when given) receives the
// reader's damage text.
[[nodiscard]] Reader_Error read_graph_file(kio::Context *fs, std::string_view path, graph::Registry *registry,
                                           std::string *message, graph::Context **result);
// Writes the graph as one image file. False when the image cannot be made or written.
[[nodiscard]] bool write_graph_file(kio::Context *fs, std::string_view path, graph::Context *ctx);

}  // namespace serialize

namespace serialize {

// --- the tags string alone ---

// The tags of a project file, read from its header and its tags string only (the home screen
// filters presets by them). The string is split at every single space, so two spaces in a row
// give an empty tag. False, with no tags, when the path has no mount, the file cannot be
// opened, a read fails, the magic is wrong or the header's check value does not match; a tags
// length of 0 is true with no tags.
[[nodiscard]] bool read_tags_from_file(kio::Context *fs, std::string_view path, std::vector<std::string> *tags);
// The same split over a tags string already in memory.
std::vector<std::string> split_tags(std::string_view text);

}  // namespace serialize
