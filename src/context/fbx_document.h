// The FBX document codec: the element tree of an FBX file (named elements with typed
// properties and child elements), read from binary files of versions 7100 to 7700 and from
// ASCII files, and written as binary version 7400.
//
// Reading is safe against bad input: every offset and length is checked against the bytes that
// are there, nesting depth and element counts are bounded, and arrays (raw or deflated through
// zlib) must have exactly their declared size and stay within a per-file budget. A binary file's
// whole record structure is checked before any array is inflated. A file that
// cannot be parsed gives false and a reason naming the offset (binary) or line (ASCII).
#pragma once

#include "context/context_types.h"

#include "core/core.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace context {


// One property of an element. Scalars: 'Y' i16, 'C' bool, 'I' i32, 'L' i64 (in `integer`),
// 'F' f32, 'D' f64 (in `number`); 'S' string and 'R' raw bytes (in `bytes`); arrays 'b' bool,
// 'i' i32, 'l' i64, 'f' f32, 'd' f64 (`count` elements in `bytes`, little-endian).
struct Property {
    char type = 0;
    i64 integer = 0;
    f64 number = 0;
    std::string_view bytes;
    u64 count = 0;

    bool is_array() const { return type == 'b' || type == 'i' || type == 'l' || type == 'f' || type == 'd'; }
    bool is_string() const { return type == 'S' || type == 'R'; }
    f64 as_number() const;
    i64 as_integer() const;
};

struct Element {
    std::string_view name;
    std::vector<Property> properties;
    std::vector<u32> children;  // indices into Document::elements
};

// The whole file: element 0 is a nameless root whose children are the top-level elements.
// Strings and arrays point into buffers the document owns.
struct Document {
    u32 version = 0;
    bool binary = true;
    std::vector<Element> elements;
    std::vector<std::unique_ptr<u8[]>> buffers;
    // What a binary file's outline charged for its caller's build (Record_Outline::build_bytes).
    u64 build_reserved = 0;
    // Set when a read failed for a limit of Read_Limits (not for damage): the reason names it.
    bool passed_limit = false;
    // Set with passed_limit when Read_Limits::reserve refused the document's memory: the reason
    // ends with FBX_OVER_BUDGET.
    bool over_budget = false;
    // Set when the check of Read_Limits::outline passed for this document (or its caller's
    // outline_document did).
    bool outline_checked = false;

    const Element &root() const { return elements[0]; }
    // The first child of `parent` with this name; null when there is none.
    const Element *child(const Element &parent, std::string_view name) const;
    const Element *child(std::string_view name) const { return child(root(), name); }
};

// How a loop whose length the file gives asks whether the read is to end: `due` is told of
// `items` more of work done and answers true once the reader's caller asked the read to stop,
// and from then on (so stop(0) tells whether a read that gave up was stopped). Null: never.
struct Stop_Check {
    bool (*due)(void *user, u64 items) = nullptr;
    void *user = nullptr;
    [[nodiscard]] bool operator()(u64 items) const { return due && due(user, items); }
};

// The reason a read ended by its Stop_Check gives.
inline constexpr std::string_view read_stopped_reason = "the read was stopped";

// One record as a binary file's outline meets it, before the document is built: its name, its
// nesting (1 for a top-level record), the name of the record it is in (empty at the top level),
// its properties (strings and arrays point into the bytes read and last as long as they do) and
// the elements of its arrays together.
struct Outline_Record {
    std::string_view name, parent;
    u32 depth = 0;
    std::span<const Property> properties;
    u64 values = 0;
};

// What a caller that builds on the document is told of it record by record, before it is built.
struct Record_Outline {
    // The most the caller's build allocates for the record: a binary file's outline adds it up
    // over its records and charges it with the document, so that a file whose build cannot fit
    // is refused before any array is inflated, in the one charge the room left is held to.
    u64 (*build_bytes)(void *user, const Outline_Record &record) = nullptr;
    // Asked once every record was told, before the document is charged, with the read's stop
    // (told of the check's steps): false refuses the file in *reason's words, for a limit of the
    // caller (passed_limit), or over the caller's budget (*over_budget set then too), or ends it
    // for the stop (read_stopped_reason).
    bool (*check)(void *user, const Stop_Check &stop, std::string *reason, bool *over_budget) = nullptr;
    void *user = nullptr;
};

// Tells `outline` of every record of a document already read (an ASCII file's, which has no
// outline pass) in the order a binary file's outline would, and asks its check: *build is the
// sum of what it gives. False as Record_Outline::check is.
[[nodiscard]] bool outline_document(const Document &doc, const Record_Outline &outline, const Stop_Check &stop,
                                    u64 *build, std::string *reason, bool *over_budget);

struct Read_Limits {
    u64 array_budget = u64{2} << 30;  // bytes of decoded array data per file
    // Asked for what the document will hold, before it is allocated: a binary file asks once,
    // after the outline pass (its copy of the file, the inflated arrays, the element records with
    // their properties and what `outline` gives for its records), an ASCII file for its copy,
    // then per array and as its list of elements grows.
    // True when the bytes fit the caller's budget (they are then charged to it); false refuses
    // the file (passed_limit, over_budget). Null: every amount fits.
    bool (*reserve)(void *user, u64 bytes) = nullptr;
    void *reserve_user = nullptr;
    // Told of a binary file's records by its outline pass (none told: no build beyond the
    // document, nothing to check).
    Record_Outline outline{};
    u32 max_depth = 64;
    u64 max_elements = u64{1} << 24;
    // A top-level element the file must have; a binary file without it is refused from its
    // record headers, before any array is inflated. Empty: none.
    std::string_view required_section;
    // Asked per element, per array value read from text and per piece of an inflated array; a
    // read it stops gives false with read_stopped_reason.
    Stop_Check stop{};
};

// The magic at the start of a binary file (the zero byte included).
inline constexpr std::string_view binary_magic{"Kaydara FBX Binary  \0", 21};

// Parses a whole file already in memory; the document keeps its own copy of what it points to.
[[nodiscard]] bool read_document(std::span<const u8> file, Document *out, std::string *reason,
                                 const Read_Limits &limits = {});
[[nodiscard]] bool read_binary_document(std::span<const u8> file, Document *out, std::string *reason,
                                        const Read_Limits &limits = {});
[[nodiscard]] bool read_ascii_document(std::string_view text, Document *out, std::string *reason,
                                       const Read_Limits &limits = {});

// Array elements converted to the wanted type; false when the property is not a numeric array,
// or when `stop` (asked per element) ended the conversion: stop(0) tells which.
[[nodiscard]] bool array_values(const Property &p, std::vector<f64> *out, const Stop_Check &stop = {});
[[nodiscard]] bool array_values(const Property &p, std::vector<i32> *out, const Stop_Check &stop = {});
[[nodiscard]] bool array_values(const Property &p, std::vector<i64> *out, const Stop_Check &stop = {});

// Builds a binary version 7400 file in memory: elements are opened, given properties and
// children, and closed; `finish` closes the top level and appends the footer.
class Binary_Writer {
public:
    Binary_Writer();
    void begin(std::string_view name);
    void end();
    void add_i16(i32 v);
    void add_bool(bool v);
    void add_i32(i32 v);
    void add_i64(i64 v);
    void add_f32(f32 v);
    void add_f64(f64 v);
    void add_string(std::string_view s);
    void add_raw(std::span<const u8> bytes);
    void add_array(std::span<const f64> values);
    void add_array(std::span<const f32> values);
    void add_array(std::span<const i32> values);
    void add_array(std::span<const i64> values);
    // false when deflating an array failed or the file outgrew the 32-bit offsets of its
    // version; `error` says which.
    [[nodiscard]] bool ok() const { return ok_; }
    const char *error() const { return error_; }
    std::vector<u8> finish();

private:
    struct Open {
        usize header;        // offset of the element's record
        usize props_begin;   // offset of its first property
        u32 property_count;
        bool has_children;
    };
    void add_array_bytes(char type, const void *data, u64 count, u64 element_size);
    void close_properties();
    std::vector<u8> out_;
    std::vector<Open> open_;
    bool ok_ = true;
    const char *error_ = "";
};

}  // namespace context
