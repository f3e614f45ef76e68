// kse: the tagged binary serialisation that project notes and metadata, curve keys and curve
// files, colour gradients, kim images and the program-binary cache are written in.
//
// A document is a sequence of values. Each value is a one-byte tag (Value_Tag) and a payload
// whose size the tag decides; Object and Array open a nesting that End closes, and inside an
// Object the values alternate key (a string) and value. Numbers are little-endian; offsets
// count bytes from the document's first byte. A string written a second time into the same
// document is stored as a String_Ref: the u32 offset of the length field of its first copy.
//
// A Writer appends to a byte array in memory. A Reader reads from a byte slice that is either
// wholly in memory (make_memory_reader) or filled on demand from a Byte_Source by the lazy
// file reader. Reading never trusts the document: the end of the data, a zero tag, a payload
// or a string length that runs past the end, a back reference that does not name an earlier
// string and a failed load all give an Error value that says why and where; a tag this reader
// does not know gives an Empty value. No read touches a byte outside `data`, and reading
// allocates nothing (the lazy reader allocates its one buffer, of the source's size, up front).
//
// No init or fini. A Writer or a Reader is used by one thread at a time; separate ones may be
// used on separate threads freely.
//
// Reading an object, the pattern every user follows:
//   Value v = read(&r);  the first value must be an Object; note its level L
//   loop: skip_to_level(&r, L) (drops the rest of any nested value that was not wanted; stop
//         when it fails), read the key; End ends the object; otherwise read the value and keep
//         it when the key is known and the value has the expected kind.
#pragma once

#include "core/core.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kio {
struct Stream_Private;
using Stream = Stream_Private;
}

namespace kse {

using core::f64;
using core::i64;
using core::u32;
using core::u8;
using core::usize;
__extension__ typedef __int128 i128;

enum class Value_Tag : u8 {
    Error = 0,  // never written; a zero byte reads as an Error value
    Bool = 1,
    Bool2 = 2,
    Bool3 = 3,
    Bool4 = 4,
    Int = 5,  // signed 64-bit
    Int2 = 6,
    Int3 = 7,
    Int4 = 8,
    Float = 9,  // IEEE 754 binary64
    Float2 = 10,
    Float3 = 11,
    Float4 = 12,
    Bytes = 13,       // u32 length n, n bytes
    String = 14,      // u32 length n, n bytes of UTF-8, no terminator
    String_Ref = 15,  // u32 offset of the length field of an earlier String
    Array = 16,
    Object = 17,
    End = 18,
    LongInt = 19,  // signed 128-bit
};
inline constexpr int VALUE_TAG_COUNT = 20;

// The tag's name as written in this header ("Float4"); "Unknown" past the last tag.
std::string_view value_tag_name(Value_Tag tag);

// Why a read gave an Error value.
enum class Read_Error : u8 {
    None = 0,
    End_Of_Data,    // no byte left where a tag was expected
    Zero_Tag,       // the tag byte was 0
    Truncated,      // the payload, or the length it names, runs past the end of the document
    Bad_Reference,  // a String_Ref that does not name the length field of an earlier String
    Load_Failed,    // the bytes could not be loaded from the document's source
};
inline constexpr int READ_ERROR_COUNT = 6;
std::string_view read_error_message(Read_Error error);

// --- values ---

struct Error {
    Read_Error reason = Read_Error::None;
    i64 offset = 0;  // where the failed value starts (its tag byte)
    bool operator==(const Error &) const = default;
};
// A value with a tag that this reader does not know (one byte was consumed).
struct Empty {
    u8 tag = 0;
    bool operator==(const Empty &) const = default;
};
// A view of bytes; from the reader it points into the reader's `data`.
struct Bytes {
    std::span<const u8> bytes;
    bool operator==(const Bytes &other) const;
};
// The markers; `level` is the reader's nesting depth just after the marker.
struct Object {
    i64 level = 0;
    bool operator==(const Object &) const = default;
};
struct Array {
    i64 level = 0;
    bool operator==(const Array &) const = default;
};
struct End {
    bool operator==(const End &) const = default;
};

using Bool2 = std::array<bool, 2>;
using Bool3 = std::array<bool, 3>;
using Bool4 = std::array<bool, 4>;
using Int2 = std::array<i64, 2>;
using Int3 = std::array<i64, 3>;
using Int4 = std::array<i64, 4>;
using Float2 = std::array<f64, 2>;
using Float3 = std::array<f64, 3>;
using Float4 = std::array<f64, 4>;

// A string is a std::string_view (UTF-8); String_Ref values read back as strings. The
// default-constructed value is Empty.
using Value = std::variant<Empty, Error, bool, Bool2, Bool3, Bool4, i64, Int2, Int3, Int4, f64,
                           Float2, Float3, Float4, Bytes, std::string_view, Array, Object, End,
                           i128>;

// The tag a value is written with (strings: String); an Empty value gives its unknown tag.
Value_Tag value_tag(const Value &value);

// --- writing ---

struct String_Hash {
    using is_transparent = void;
    usize operator()(std::string_view text) const;
};

struct Writer {
    // For every string written in full: the offset of its length field. Owns copies of the texts.
    std::unordered_map<std::string, u32, String_Hash, std::equal_to<>> strings;
    // The output: the document.
    std::vector<u8> data;
    // Set when a value could not be written because its payload is 4 GiB or longer (its length
    // does not fit the u32 field); nothing of that value was written. Check it before using
    // `data`: a document with a value missing is not the one the caller meant to write.
    bool failed = false;
};

// An empty writer.
Writer make_writer();
// Frees the string table and the output; take what is needed from `data` first.
void destroy_writer(Writer *writer);
// Appends bytes with no tag and returns the new length. Objects, arrays and their ends are
// written this way, as the single tag bytes 17, 16 and 18.
usize write_raw_bytes(Writer *writer, std::span<const u8> bytes);
// Appends one tagged value. Error, Object, Array, End and Empty are not values that write
// takes: passing one is a programming error that stops the program. Integers are passed as
// i64 or i128 (a plain int literal is ambiguous between Int and LongInt and does not compile).
void write(Writer *writer, const Value &value);
// Appends a string: a String_Ref when the writer has written the same text in full before,
// otherwise a String (entered in the string table while its offset fits 32 bits).
void write_tag_and_string(Writer *writer, std::string_view text);

// --- reading ---

struct Reader;
// Makes `data` valid up to `end` (at most data.size()) before the reader touches the bytes
// below it. False when they could not be loaded; the value being read is then an Error.
using Read_Hook = bool (*)(Reader *reader, i64 end);

struct Reader {
    Read_Hook read_hook = nullptr;  // null: the whole document is in memory
    void *read_hook_udata = nullptr;
    // The whole document; its length is the document's length even while not all is loaded.
    std::span<const u8> data;
    i64 offset = 0;  // position of the next value
    i64 level = 0;   // nesting depth, 0 outside every object and array
    std::string log;  // messages that users of the reader may collect
};

// A reader over a document held wholly in memory; the bytes must outlive it and every view
// read from it.
Reader make_memory_reader(std::span<const u8> bytes);
// The read hook of a document held in memory: there is nothing to load.
bool read_hook_memory(Reader *reader, i64 end);

// Reads the value at `offset` and advances past it. Strings and bytes are views into `data`,
// valid as long as it is. On an Error the offset stays just past the tag byte; it does not move
// when no byte was left or the bytes could not be loaded (every later read then fails alike).
Value read(Reader *reader);

// Reads and discards values until the reader's level is `level`. False when an Error came
// first (the Error is stored in *error when given).
[[nodiscard]] bool skip_to_level(Reader *reader, i64 level, Error *error = nullptr);

// --- lazy reading from a file ---

// Where a lazy reader's bytes come from: a file opened through the file system, or anything
// else that can say its size and read at an offset. The procedures get `udata`.
struct Byte_Source {
    void *udata = nullptr;
    // The total size in bytes; false when it cannot be told.
    bool (*size)(void *udata, i64 *out) = nullptr;
    // Reads up to dst.size() bytes at `offset` (from the document's start) and returns how
    // many were read; 0 means failure. Short reads are repeated by the caller.
    usize (*read_at)(void *udata, i64 offset, std::span<u8> dst) = nullptr;
    // Releases the source (a stream is closed, writing back its cache). May be null.
    void (*close)(void *udata) = nullptr;
};

// A reader over the whole of the source, loaded in steps of at least 4096 bytes as reading
// advances. The buffer has the source's size (left empty, so that reading gives Error at once,
// when the size is 0 or unknown or cannot be allocated). The reader owns the source from here
// on, also when this fails: destroy_lazy_file_reader closes it.
Reader make_lazy_file_reader(Byte_Source source);
// The lazy reader's read hook. After a failed load every later load past the loaded bytes
// fails too, so a document is never read with a hole in it.
bool refill_lazy_file_reader(Reader *reader, i64 end);
// Closes the source, frees the buffer and the state. Views read from the reader die with it.
// The reader is destroyed once; copies of it share the state and die with it too.
void destroy_lazy_file_reader(Reader *reader);

// A lazy reader over a file-system stream, which it takes over (closed by
// destroy_lazy_file_reader). A stream that cannot tell its size gives an empty reader.
Reader make_lazy_stream_reader(kio::Stream *stream);

// --- enumerations stored by name ---

// An enumeration as the runtime type information describes it.
struct Enum_Type {
    std::span<const std::string_view> names;  // enumerator names in declaration order
    // The enumerators' values, one per name; empty when each value is its position.
    std::span<const i64> values;
};

// The value of the enumerator whose name equals the string value byte for byte. False, with
// *out untouched, when the value is not a string or no enumerator has that name.
[[nodiscard]] bool enum_from_name_any(const Enum_Type &type, const Value &value, i64 *out);

template <typename E>
    requires std::is_enum_v<E>
[[nodiscard]] bool enum_from_name_any(const Enum_Type &type, const Value &value, E *out) {
    i64 v = 0;
    if (!enum_from_name_any(type, value, &v)) return false;
    *out = static_cast<E>(v);
    return true;
}

}  // namespace kse
