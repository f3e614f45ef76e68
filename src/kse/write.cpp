// The writer: tagged values appended to a byte array, strings written once per document.
#include "kse/kse_internal.h"

#include <limits>

namespace kse {

namespace {

// Limits both a payload's length and the offset that a String_Ref can hold, as each is written as
// a u32.
constexpr usize U32_MAX = std::numeric_limits<u32>::max();

void append_tag(Writer *writer, Value_Tag tag) { writer->data.push_back(u8(tag)); }

// The tag must be the one whose FIXED_PAYLOAD_SIZE is N * sizeof(T), or the reader would lose its
// place: three i64 under Int3 take 1 + 24 bytes.
template <typename T, usize N>
void append_all(Writer *writer, Value_Tag tag, const std::array<T, N> &values) {
    append_tag(writer, tag);
    for (const T &v : values) append_le(&writer->data, v);
}

template <usize N>
void append_bools(Writer *writer, Value_Tag tag, const std::array<bool, N> &values) {
    append_tag(writer, tag);
    for (bool b : values) writer->data.push_back(b ? 1 : 0);
}

// Tag, u32 length and the bytes; refused (writer->failed) when the length does not fit.
void append_sized(Writer *writer, Value_Tag tag, const void *bytes, usize count) {
    // Tested before the tag goes out, so a refused value leaves no partial bytes.
    if (count > U32_MAX) {
        writer->failed = true;
        return;
    }
    append_tag(writer, tag);
    append_le(&writer->data, u32(count));
    const u8 *p = static_cast<const u8 *>(bytes);
    writer->data.insert(writer->data.end(), p, p + count);
}

}  // namespace

Writer make_writer() { return Writer{}; }

// The map and the data are emptied together, since the map's offsets point into the data; entries
// kept past it would yield references to text that is not there.
void destroy_writer(Writer *writer) {
    writer->strings = {};
    writer->data = {};
    writer->failed = false;
}

// Appends without a tag and returns the new total size, not the count added. The bytes still shift
// the offsets of later strings, which count from the start of data.
usize write_raw_bytes(Writer *writer, std::span<const u8> bytes) {
    writer->data.insert(writer->data.end(), bytes.begin(), bytes.end());
    return writer->data.size();
}

void write_tag_and_string(Writer *writer, std::string_view text) {
    // Must precede the emplace below: append_sized refuses such a text too, but by then the map
    // would name a length field that was not written.
    if (text.size() > U32_MAX) {
        writer->failed = true;
        return;
    }
    // A text written in full before: 5 bytes.
    auto found = writer->strings.find(text);
    if (found != writer->strings.end()) {
        append_tag(writer, Value_Tag::String_Ref);
        // Writing "abc" to an empty writer puts the tag at 0, the length at 1 and the text at 5 to
        // 7. A second "abc" becomes a reference to 1 at offset 8, and read accepts it because 1 +
        // 4 + 3 does not exceed 8.
        append_le(&writer->data, found->second);
        return;
    }
    // Its length field will stand just after the tag; remember it while that offset fits.
    usize length_at = writer->data.size() + 1;
    // A text whose offset does not fit is written in full each time.
    if (length_at <= U32_MAX) writer->strings.emplace(std::string(text), u32(length_at));
    append_sized(writer, Value_Tag::String, text.data(), text.size());
}

// Takes only values that carry a payload. Single numbers and bools are wrapped in one-element
// arrays so that they share the helpers of the wider tags.
void write(Writer *writer, const Value &value) {
    CORE_ASSERT(!std::holds_alternative<Empty>(value), "an empty value should not be used with write()");
    switch (value_tag(value)) {
    case Value_Tag::Error: CORE_ASSERT(false, "'Error' should not be used with write()"); break;
    case Value_Tag::Object: CORE_ASSERT(false, "'Object' should not be used with write()"); break;
    case Value_Tag::Array: CORE_ASSERT(false, "'Array' should not be used with write()"); break;
    case Value_Tag::End: CORE_ASSERT(false, "'End' should not be used with write()"); break;
    case Value_Tag::Bool: append_bools(writer, Value_Tag::Bool, std::array<bool, 1>{std::get<bool>(value)}); break;
    case Value_Tag::Bool2: append_bools(writer, Value_Tag::Bool2, std::get<Bool2>(value)); break;
    case Value_Tag::Bool3: append_bools(writer, Value_Tag::Bool3, std::get<Bool3>(value)); break;
    case Value_Tag::Bool4: append_bools(writer, Value_Tag::Bool4, std::get<Bool4>(value)); break;
    case Value_Tag::Int: append_all(writer, Value_Tag::Int, std::array<i64, 1>{std::get<i64>(value)}); break;
    case Value_Tag::Int2: append_all(writer, Value_Tag::Int2, std::get<Int2>(value)); break;
    case Value_Tag::Int3: append_all(writer, Value_Tag::Int3, std::get<Int3>(value)); break;
    case Value_Tag::Int4: append_all(writer, Value_Tag::Int4, std::get<Int4>(value)); break;
    case Value_Tag::Float: append_all(writer, Value_Tag::Float, std::array<f64, 1>{std::get<f64>(value)}); break;
    case Value_Tag::Float2: append_all(writer, Value_Tag::Float2, std::get<Float2>(value)); break;
    case Value_Tag::Float3: append_all(writer, Value_Tag::Float3, std::get<Float3>(value)); break;
    case Value_Tag::Float4: append_all(writer, Value_Tag::Float4, std::get<Float4>(value)); break;
    case Value_Tag::LongInt: append_all(writer, Value_Tag::LongInt, std::array<i128, 1>{std::get<i128>(value)}); break;
    case Value_Tag::Bytes: {
        std::span<const u8> bytes = std::get<Bytes>(value).bytes;
        append_sized(writer, Value_Tag::Bytes, bytes.data(), bytes.size());
        break;
    }
    case Value_Tag::String: write_tag_and_string(writer, std::get<std::string_view>(value)); break;
    case Value_Tag::String_Ref: break;  // no value has this tag
    }
}

}  // namespace kse
