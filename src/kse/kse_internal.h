// What the kse sources share: the payload sizes of the fixed-size tags, little-endian loads and
// stores, and the lazy reader's state.
#pragma once

#include "kse/kse.h"

#include <bit>
#include <cstring>

namespace kse {

static_assert(std::endian::native == std::endian::little,
              "the document's numbers are little-endian and are copied as they stand");

// Payload size in bytes of each tag whose payload has a fixed size; -1 for the others.
inline constexpr i64 FIXED_PAYLOAD_SIZE[VALUE_TAG_COUNT] = {
    -1,               // Error
    1,  2,  3,  4,    // Bool .. Bool4
    8,  16, 24, 32,   // Int .. Int4
    8,  16, 24, 32,   // Float .. Float4
    -1, -1, -1,       // Bytes, String, String_Ref
    0,  0,  0,        // Array, Object, End
    16,               // LongInt
};

template <typename T>
inline T load_le(const u8 *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
inline void append_le(std::vector<u8> *out, const T &v) {
    usize at = out->size();
    out->resize(at + sizeof v);
    std::memcpy(out->data() + at, &v, sizeof v);
}

// The lazy file reader's `read_hook_udata`.
struct Lazy_File_State {
    Byte_Source source;
    u8 *buffer = nullptr;  // zero-filled, the source's size; owned
    i64 size = 0;          // bytes in the buffer
    i64 chunk_size = 4096;  // the least that one refill loads
    i64 loaded = 0;         // bytes loaded so far, from the start
    bool failed = false;    // a load failed: nothing past `loaded` is ever loaded
};

}  // namespace kse
