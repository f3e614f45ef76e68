// Names and messages, value kinds and enumerations by name.
#include "kse/kse_internal.h"

#include <algorithm>
#include <functional>

namespace kse {

namespace {

// Indexed by the tag's number, so the names follow the order of Value_Tag.
constexpr std::string_view TAG_NAMES[VALUE_TAG_COUNT] = {
    "Error",  "Bool",   "Bool2",  "Bool3",  "Bool4",  "Int",        "Int2",
    "Int3",   "Int4",   "Float",  "Float2", "Float3", "Float4",     "Bytes",
    "String", "String_Ref", "Array", "Object", "End", "LongInt",
};

constexpr std::string_view READ_ERROR_MESSAGES[READ_ERROR_COUNT] = {
    "no error",
    "the document ends where a value was expected",
    "a zero tag byte",
    "the value runs past the end of the document",
    "a string reference does not point at an earlier string",
    "the document could not be loaded from its source",
};

// The tag of each alternative of Value, in the variant's order.
constexpr Value_Tag TAG_OF_ALTERNATIVE[] = {
    Value_Tag::Error,  // Empty: replaced by its own tag
    Value_Tag::Error,  Value_Tag::Bool,   Value_Tag::Bool2,  Value_Tag::Bool3,  Value_Tag::Bool4,
    Value_Tag::Int,    Value_Tag::Int2,   Value_Tag::Int3,   Value_Tag::Int4,   Value_Tag::Float,
    Value_Tag::Float2, Value_Tag::Float3, Value_Tag::Float4, Value_Tag::Bytes,  Value_Tag::String,
    Value_Tag::Array,  Value_Tag::Object, Value_Tag::End,    Value_Tag::LongInt,
};
// Checks the number of entries only; a reordered variant would still compile and give wrong tags.
static_assert(std::size(TAG_OF_ALTERNATIVE) == std::variant_size_v<Value>,
              "one tag per alternative of Value");

}  // namespace

// The bounds check allows for a tag cast from an arbitrary byte: 19 gives "LongInt" and 20
// "Unknown".
std::string_view value_tag_name(Value_Tag tag) {
    usize i = usize(tag);
    return i < usize(VALUE_TAG_COUNT) ? TAG_NAMES[i] : std::string_view("Unknown");
}

std::string_view read_error_message(Read_Error error) {
    usize i = usize(error);
    return i < usize(READ_ERROR_COUNT) ? READ_ERROR_MESSAGES[i] : std::string_view("unknown error");
}

// Compares contents, not addresses. Passing both ends makes spans of different lengths unequal
// instead of reading past the shorter one.
bool Bytes::operator==(const Bytes &other) const {
    return std::equal(bytes.begin(), bytes.end(), other.bytes.begin(), other.bytes.end());
}

Value_Tag value_tag(const Value &value) {
    // An Empty value carries the unknown byte it was read from, so it bypasses the table.
    if (const Empty *e = std::get_if<Empty>(&value)) return Value_Tag(e->tag);
    return TAG_OF_ALTERNATIVE[value.index()];
}

usize String_Hash::operator()(std::string_view text) const {
    // Hashes a view, which lets the writer's table be searched without building a std::string
    // first.
    return std::hash<std::string_view>{}(text);
}

bool enum_from_name_any(const Enum_Type &type, const Value &value, i64 *out) {
    CORE_ASSERT(type.values.empty() || type.values.size() == type.names.size(),
                "an enumeration's values must match its names one for one");
    const std::string_view *text = std::get_if<std::string_view>(&value);
    // A value of another kind is an ordinary mismatch, so `out` keeps what it held.
    if (!text) return false;
    for (usize i = 0; i < type.names.size(); i++) {
        // Compares byte for byte, so case matters, and the first of two equal names wins. With no
        // values given, the third name yields 2.
        if (type.names[i] != *text) continue;
        *out = type.values.empty() ? i64(i) : type.values[i];
        return true;
    }
    return false;
}

}  // namespace kse
