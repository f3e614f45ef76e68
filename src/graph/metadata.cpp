// Node metadata entries and their form in the tagged serialisation.
#include "graph/graph_internal.h"

#include "core/format.h"

namespace graph {

// Metadata entries are key and value pairs kept in a handler's list, written out as one tagged
// object and read back from it. Text and bytes are held as views, so whatever backs them must
// outlive the entries. Keys are not checked for duplicates: adding and reading append, and
// find_metadata_entry returns the first match, so an earlier entry hides a later one with the same
// key. Adding needs a handler with a list, whereas finding accepts null for either.
void add_metadata_entry(Metadata_Handler *handler, std::string_view key, Metadata_Entry_Value value) {
    handler->entries->push_back(Metadata_Entry{key, std::move(value)});
}

// The result points into the list, so do not keep it across a change to that list.
const Metadata_Entry *find_metadata_entry(const Metadata_Handler *handler, std::string_view key) {
    if (!handler || !handler->entries) return nullptr;
    for (const Metadata_Entry &e : *handler->entries)
        if (e.key == key) return &e;
    return nullptr;
}

namespace {

// kse has no "no value": an entry without one is written as an empty array.
void write_value(kse::Writer *w, const Metadata_Entry_Value &value) {
    std::visit(
        [w](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                // An End tag straight after the Array tag is the shape that read_metadata_entries
                // turns back into std::monostate.
                const u8 bytes[] = {static_cast<u8>(kse::Value_Tag::Array), static_cast<u8>(kse::Value_Tag::End)};
                kse::write_raw_bytes(w, bytes);
            } else if constexpr (std::is_same_v<T, std::string_view>) {
                kse::write_tag_and_string(w, v);
            } else if constexpr (std::is_same_v<T, std::span<const u8>>) {
                kse::write(w, kse::Value(kse::Bytes{v}));
            } else {
                kse::write(w, kse::Value(v));
            }
        },
        value);
}

// The entry value of a read value; false for kinds an entry cannot hold.
bool to_entry_value(const kse::Value &v, Metadata_Entry_Value *out) {
    return std::visit(
        [out](const auto &x) -> bool {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, kse::Bytes>) {
                *out = x.bytes;
                return true;
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, kse::Bool2> ||
                                 std::is_same_v<T, kse::Bool3> || std::is_same_v<T, kse::Bool4> ||
                                 std::is_same_v<T, i64> || std::is_same_v<T, kse::Int2> ||
                                 std::is_same_v<T, kse::Int3> || std::is_same_v<T, kse::Int4> ||
                                 std::is_same_v<T, f64> || std::is_same_v<T, kse::Float2> ||
                                 std::is_same_v<T, kse::Float3> || std::is_same_v<T, kse::Float4> ||
                                 std::is_same_v<T, std::string_view>) {
                *out = x;
                return true;
            } else {
                return false;
            }
        },
        v);
}

std::string error_text(const kse::Error &e) {
    return core::format("%s at offset %d", kse::read_error_message(e.reason), e.offset);
}

}  // namespace

// The bare Object and End tags frame alternating keys and values, so an empty span still gives a
// readable empty object.
void write_metadata_entries(kse::Writer *writer, std::span<const Metadata_Entry> entries) {
    const u8 open[] = {static_cast<u8>(kse::Value_Tag::Object)};
    const u8 close[] = {static_cast<u8>(kse::Value_Tag::End)};
    kse::write_raw_bytes(writer, open);
    for (const Metadata_Entry &e : entries) {
        kse::write_tag_and_string(writer, e.key);
        write_value(writer, e.value);
    }
    kse::write_raw_bytes(writer, close);
}

// Entries reach `out` only when the whole object has been read; on failure it stays as it was and
// `message` gets the reason. On success `message` is left untouched.
Error read_metadata_entries(kse::Reader *reader, std::vector<Metadata_Entry> *out, std::string *message) {
    std::string scratch;
    if (!message) message = &scratch;
    auto fail = [message](std::string text) {
        *message = std::move(text);
        return Error::Bad_Metadata;
    };
    kse::Value first = kse::read(reader);
    if (const auto *err = std::get_if<kse::Error>(&first)) return fail("metadata: " + error_text(*err));
    const auto *obj = std::get_if<kse::Object>(&first);
    if (!obj) return fail(core::format("metadata: expected an object, found %s", kse::value_tag_name(kse::value_tag(first))));
    const i64 level = obj->level;

    std::vector<Metadata_Entry> entries;
    for (;;) {
        kse::Error err;
        // Drops what is left of the previous value: after a nested object or a non-empty array the
        // reader is still inside it, and the next read would take an inner item for a key.
        if (!kse::skip_to_level(reader, level, &err)) return fail("metadata: " + error_text(err));
        kse::Value key = kse::read(reader);
        if (std::holds_alternative<kse::End>(key)) break;
        if (const auto *e = std::get_if<kse::Error>(&key)) return fail("metadata: " + error_text(*e));
        const auto *name = std::get_if<std::string_view>(&key);
        if (!name) return fail(core::format("metadata: a key of kind %s", kse::value_tag_name(kse::value_tag(key))));
        kse::Value value = kse::read(reader);
        if (const auto *e = std::get_if<kse::Error>(&value)) return fail("metadata: " + error_text(*e));
        // Keys and values come in pairs, so an End here closes the object halfway through one.
        if (std::holds_alternative<kse::End>(value)) return fail(core::format("metadata: the key %q has no value", *name));
        if (const auto *arr = std::get_if<kse::Array>(&value)) {
            // An empty array is an entry without a value; other arrays are skipped.
            kse::Value next = kse::read(reader);
            if (const auto *e = std::get_if<kse::Error>(&next)) return fail("metadata: " + error_text(*e));
            // With an array at level 3, its End brings the reader to level 2, which marks it as
            // empty. When an element comes first instead, nothing is stored and the skip at the
            // top of the loop passes over the rest.
            if (std::holds_alternative<kse::End>(next) && reader->level == arr->level - 1)
                entries.push_back(Metadata_Entry{*name, std::monostate{}});
            continue;
        }
        Metadata_Entry_Value v;
        // Kinds an entry cannot hold are dropped without an error, and the entries around them
        // still load.
        if (to_entry_value(value, &v)) entries.push_back(Metadata_Entry{*name, std::move(v)});
    }
    out->insert(out->end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    return Error::None;
}

}  // namespace graph
