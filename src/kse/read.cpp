// The reader: one tagged value at a time from a document in memory or loaded on demand.
#include "kse/kse_internal.h"

#include <algorithm>
#include <cstdlib>

namespace kse {

namespace {

// Makes [0, end) readable: false (with the reason) when end lies past the document or the
// bytes could not be loaded.
bool ensure(Reader *reader, i64 end, Read_Error *why) {
    if (end > i64(reader->data.size())) {
        *why = Read_Error::Truncated;
        return false;
    }
    // A null hook means that the whole span is already readable.
    if (reader->read_hook && !reader->read_hook(reader, end)) {
        *why = Read_Error::Load_Failed;
        return false;
    }
    return true;
}

// Copies each element from p + i * sizeof(T), so the payload needs no alignment: an Int3 with its
// tag at offset 0 loads from offsets 1, 9 and 17.
template <typename T, usize N>
std::array<T, N> load_all(const u8 *p) {
    std::array<T, N> out;
    for (usize i = 0; i < N; i++) out[i] = load_le<T>(p + i * sizeof(T));
    return out;
}

template <usize N>
std::array<bool, N> load_bools(const u8 *p) {
    std::array<bool, N> out;
    // Compared with zero, not copied into the bool, since a byte such as 2 is no valid bool value.
    for (usize i = 0; i < N; i++) out[i] = p[i] != 0;
    return out;
}

// Checks no bounds: the caller must have made the tag's FIXED_PAYLOAD_SIZE bytes at p readable,
// and each case must load just that many.
Value read_fixed(Value_Tag tag, const u8 *p) {
    switch (tag) {
    case Value_Tag::Bool: return p[0] != 0;
    case Value_Tag::Bool2: return load_bools<2>(p);
    case Value_Tag::Bool3: return load_bools<3>(p);
    case Value_Tag::Bool4: return load_bools<4>(p);
    case Value_Tag::Int: return load_le<i64>(p);
    case Value_Tag::Int2: return load_all<i64, 2>(p);
    case Value_Tag::Int3: return load_all<i64, 3>(p);
    case Value_Tag::Int4: return load_all<i64, 4>(p);
    case Value_Tag::Float: return load_le<f64>(p);
    case Value_Tag::Float2: return load_all<f64, 2>(p);
    case Value_Tag::Float3: return load_all<f64, 3>(p);
    case Value_Tag::Float4: return load_all<f64, 4>(p);
    case Value_Tag::LongInt: return load_le<i128>(p);
    default: CORE_ASSERT(false, "not a tag with a fixed payload"); return Empty{};
    }
}

}  // namespace

Reader make_memory_reader(std::span<const u8> bytes) {
    Reader reader;
    reader.read_hook = read_hook_memory;
    reader.data = bytes;
    return reader;
}

bool read_hook_memory(Reader *, i64) { return true; }

// Moves past one tag and its payload per call. Containers are not gathered: Array, Object and End
// only change the level, and their contents come from later calls.
Value read(Reader *reader) {
    CORE_ASSERT(reader->offset >= 0, "a reader's offset is never negative");
    const i64 size = i64(reader->data.size());
    const i64 at = reader->offset;
    Read_Error why = Read_Error::None;
    // A value cut by the end of the document stays consumed up to its tag; one whose bytes
    // could not be loaded leaves the offset at its start, so every later read fails alike.
    auto fail = [&](Read_Error reason) -> Value {
        reader->offset = reason == Read_Error::Load_Failed ? at : at + 1;
        return Error{reason, at};
    };

    // The tag.
    if (at >= size) return Error{Read_Error::End_Of_Data, at};
    if (!ensure(reader, at + 1, &why)) return fail(why);
    const u8 tag_byte = reader->data[usize(at)];
    reader->offset = at + 1;
    const i64 payload = at + 1;
    const i64 left = size - payload;
    const Value_Tag tag = Value_Tag(tag_byte);

    // Must stay ahead of the switch, whose default case indexes FIXED_PAYLOAD_SIZE by this byte.
    if (tag_byte >= VALUE_TAG_COUNT) return Empty{tag_byte};
    switch (tag) {
    case Value_Tag::Error: return Error{Read_Error::Zero_Tag, at};
    // Raised before it is reported: opened at level 0, an array reports 1, and its End returns the
    // level to 0.
    case Value_Tag::Array: return Array{++reader->level};
    case Value_Tag::Object: return Object{++reader->level};
    case Value_Tag::End: reader->level--; return End{};

    case Value_Tag::Bytes:
    case Value_Tag::String: {
        if (left < 4) return Error{Read_Error::Truncated, at};
        if (!ensure(reader, payload + 4, &why)) return fail(why);
        const i64 n = load_le<u32>(reader->data.data() + payload);
        // For a String of length 3 at offset 0 of an 8-byte document, left is 7 and 7 - 4 is not
        // below 3, so it fits and the offset becomes 8.
        if (left - 4 < n) return Error{Read_Error::Truncated, at};
        if (!ensure(reader, payload + 4 + n, &why)) return fail(why);
        reader->offset = payload + 4 + n;
        const u8 *p = reader->data.data() + payload + 4;
        if (tag == Value_Tag::Bytes) return Bytes{{p, usize(n)}};
        return std::string_view(reinterpret_cast<const char *>(p), usize(n));
    }

    case Value_Tag::String_Ref: {
        if (left < 4) return Error{Read_Error::Truncated, at};
        if (!ensure(reader, payload + 4, &why)) return fail(why);
        // The reference names the length field of a String that lies wholly before it.
        const i64 r = load_le<u32>(reader->data.data() + payload);
        // Index r - 1 must exist for the tag check below. The target needs no ensure call, since
        // the lazy hook loads from the document's start and the target must end at or before this
        // tag.
        if (r < 1 || r + 4 > at) return Error{Read_Error::Bad_Reference, at};
        const i64 n = load_le<u32>(reader->data.data() + r);
        if (r + 4 + n > at || reader->data[usize(r - 1)] != u8(Value_Tag::String))
            return Error{Read_Error::Bad_Reference, at};
        reader->offset = payload + 4;
        return std::string_view(reinterpret_cast<const char *>(reader->data.data() + r + 4), usize(n));
    }

    default: {
        // Not negative here: the tags marked -1 have cases of their own above.
        const i64 n = FIXED_PAYLOAD_SIZE[tag_byte];
        if (left < n) return Error{Read_Error::Truncated, at};
        if (!ensure(reader, payload + n, &why)) return fail(why);
        reader->offset = payload + n;
        return read_fixed(tag, reader->data.data() + payload);
    }
    }
}

// Leaves nested containers by reading and dropping values: with the level at 2, a target of 1
// stops just after the End that closes the inner one. A target already met reads nothing, and one
// that is not reached ends with an error from read, at the latest End_Of_Data.
bool skip_to_level(Reader *reader, i64 level, Error *error) {
    while (reader->level != level) {
        Value v = read(reader);
        if (const Error *e = std::get_if<Error>(&v)) {
            if (error) *error = *e;
            return false;
        }
    }
    return true;
}

// --- lazy reading ---

Reader make_lazy_file_reader(Byte_Source source) {
    Lazy_File_State *state = new Lazy_File_State;
    state->source = source;
    i64 size = 0;
    if (source.size && source.size(source.udata, &size) && size > 0) {
        // calloc: the pages stay untouched, and so cost nothing, until a refill writes them.
        state->buffer = static_cast<u8 *>(std::calloc(usize(size), 1));
        if (state->buffer) state->size = size;
    }
    Reader reader;
    reader.read_hook = refill_lazy_file_reader;
    reader.read_hook_udata = state;
    // Spans the full size before anything is loaded, so bytes beyond `loaded` are still zeros and
    // must not be looked at before ensure has run.
    reader.data = {state->buffer, usize(state->size)};
    return reader;
}

bool refill_lazy_file_reader(Reader *reader, i64 end) {
    Lazy_File_State *state = static_cast<Lazy_File_State *>(reader->read_hook_udata);
    // Tested before `failed`, so what was loaded before a failure stays readable.
    if (end <= state->loaded) return true;
    if (state->failed || end > state->size || !state->source.read_at) return false;

    // At least one chunk, never past the end of the source.
    const i64 n = std::min(std::max(state->chunk_size, end - state->loaded), state->size - state->loaded);
    // With a size of 10000 and 4096 loaded, an end of 4100 gives n = 4096; the next refill, for
    // 8200, is cut to the remaining 1808.
    i64 done = 0;
    while (done < n) {
        std::span<u8> dst{state->buffer + state->loaded + done, usize(n - done)};
        usize got = state->source.read_at(state->source.udata, state->loaded + done, dst);
        // A short read is continued by the loop; a count of zero, or one larger than asked, ends
        // loading for good.
        if (got == 0 || got > dst.size()) {
            state->failed = true;
            return false;
        }
        done += i64(got);
    }
    state->loaded += n;
    return true;
}

void destroy_lazy_file_reader(Reader *reader) {
    CORE_ASSERT(reader->read_hook == refill_lazy_file_reader, "not a lazy file reader");
    Lazy_File_State *state = static_cast<Lazy_File_State *>(reader->read_hook_udata);
    if (state) {
        // The source is closed through the state, so this comes before the delete. Values that
        // point into the buffer end with it.
        if (state->source.close) state->source.close(state->source.udata);
        std::free(state->buffer);
        delete state;
    }
    *reader = Reader{};
}

}  // namespace kse
