// FNV hashes of byte runs: FNV-1a in 32 and 64 bits, and FNV-1 (multiply, then exclusive-or) in
// 64 bits. Each takes the running hash, so a value can be hashed in pieces:
// h = fnv1a_64(a); h = fnv1a_64(b, h).
#pragma once

#include "core/core.h"

#include <bit>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace core {

inline constexpr u64 FNV64_OFFSET_BASIS = 0xcbf29ce484222325ull;
inline constexpr u64 FNV64_PRIME = 0x100000001b3ull;
inline constexpr u32 FNV32_OFFSET_BASIS = 0x811C9DC5u;
inline constexpr u32 FNV32_PRIME = 16777619u;

constexpr u64 fnv1a_64(std::span<const u8> bytes, u64 hash = FNV64_OFFSET_BASIS) {
    for (u8 b : bytes) {
        hash ^= b;
        hash *= FNV64_PRIME;
    }
    return hash;
}

constexpr u64 fnv1_64(std::span<const u8> bytes, u64 hash = FNV64_OFFSET_BASIS) {
    for (u8 b : bytes) {
        hash *= FNV64_PRIME;
        hash ^= b;
    }
    return hash;
}

constexpr u64 fnv1a_64(std::string_view text, u64 hash = FNV64_OFFSET_BASIS) {
    for (char c : text) {
        hash ^= u8(c);
        hash *= FNV64_PRIME;
    }
    return hash;
}

constexpr u32 fnv1a_32(std::span<const u8> bytes, u32 hash = FNV32_OFFSET_BASIS) {
    usize i = 0;
    if (!std::is_constant_evaluated()) {
        // Eight bytes per load, taken lowest first: the same steps as the byte loop below,
        // without its per-byte load and loop test (long runs such as whole project images).
        for (; i + 8 <= bytes.size(); i += 8) {
            u64 word = 0;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&word, bytes.data() + i, 8);
            } else {
                for (int k = 0; k < 8; k++) word |= u64(bytes[i + k]) << (8 * k);
            }
            for (int k = 0; k < 64; k += 8) hash = (hash ^ u32((word >> k) & 0xFF)) * FNV32_PRIME;
        }
    }
    for (; i < bytes.size(); i++) {
        hash ^= bytes[i];
        hash *= FNV32_PRIME;
    }
    return hash;
}

}  // namespace core
