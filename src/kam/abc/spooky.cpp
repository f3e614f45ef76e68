// SpookyHash V2, 128 bits: messages under 192 bytes take the short path (four 64-bit lanes,
// 32 bytes a round); longer ones go through twelve lanes, 96 bytes a block, with the last
// partial block zero-padded and its length in its final byte.
#include "kam/abc/alembic.h"

#include <cstring>

namespace alembic {

namespace {

// Turns a byte span into a 16-byte digest. spooky_hash128 picks the path by size and hands over
// two zero seeds, which the chosen path reads at its start and overwrites with its result. The
// short path adds words to its lanes around short_mix rounds and closes with short_end; the long
// one runs mix on each whole block, adds the tail and closes with three end_partial passes.
// Rotation amounts and statement order are part of the hash, so changing one changes the digests.
constexpr u64 SPOOKY_CONST = 0xdeadbeefdeadbeefull;
constexpr usize NUM_VARS = 12;
constexpr usize BLOCK_SIZE = NUM_VARS * 8;  // 96
constexpr usize BUF_SIZE = 2 * BLOCK_SIZE;  // 192: shorter messages take the short path

// k must stay in 1..63: with 0 the right shift would be by 64 bits, which C++ leaves undefined.
inline u64 rot64(u64 x, int k) { return (x << k) | (x >> (64 - k)); }

// Copying through memcpy lets p sit at any address; the word takes the machine's own byte order.
inline u64 load64(const u8 *p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}
inline u64 load32(const u8 *p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void short_mix(u64 &h0, u64 &h1, u64 &h2, u64 &h3) {
    h2 = rot64(h2, 50); h2 += h3; h0 ^= h2;
    h3 = rot64(h3, 52); h3 += h0; h1 ^= h3;
    h0 = rot64(h0, 30); h0 += h1; h2 ^= h0;
    h1 = rot64(h1, 41); h1 += h2; h3 ^= h1;
    h2 = rot64(h2, 54); h2 += h3; h0 ^= h2;
    h3 = rot64(h3, 48); h3 += h0; h1 ^= h3;
    h0 = rot64(h0, 38); h0 += h1; h2 ^= h0;
    h1 = rot64(h1, 37); h1 += h2; h3 ^= h1;
    h2 = rot64(h2, 62); h2 += h3; h0 ^= h2;
    h3 = rot64(h3, 34); h3 += h0; h1 ^= h3;
    h0 = rot64(h0, 5);  h0 += h1; h2 ^= h0;
    h1 = rot64(h1, 36); h1 += h2; h3 ^= h1;
}

inline void short_end(u64 &h0, u64 &h1, u64 &h2, u64 &h3) {
    h3 ^= h2; h2 = rot64(h2, 15); h3 += h2;
    h0 ^= h3; h3 = rot64(h3, 52); h0 += h3;
    h1 ^= h0; h0 = rot64(h0, 26); h1 += h0;
    h2 ^= h1; h1 = rot64(h1, 51); h2 += h1;
    h3 ^= h2; h2 = rot64(h2, 28); h3 += h2;
    h0 ^= h3; h3 = rot64(h3, 9);  h0 += h3;
    h1 ^= h0; h0 = rot64(h0, 47); h1 += h0;
    h2 ^= h1; h1 = rot64(h1, 54); h2 += h1;
    h3 ^= h2; h2 = rot64(h2, 32); h3 += h2;
    h0 ^= h3; h3 = rot64(h3, 25); h0 += h3;
    h1 ^= h0; h0 = rot64(h0, 63); h1 += h0;
}

// The length must fit the one byte it gets in d; the caller sends at most 191.
void hash_short(const u8 *p, usize length, u64 *hash1, u64 *hash2) {
    usize remainder = length % 32;
    u64 a = *hash1, b = *hash2, c = SPOOKY_CONST, d = SPOOKY_CONST;
    if (length > 15) {
        // 50 bytes give one round here and leave 18, of which the step after the loop takes 16 and
        // the switch the last 2.
        const u8 *end = p + (length / 32) * 32;
        for (; p < end; p += 32) {
            c += load64(p);
            d += load64(p + 8);
            short_mix(a, b, c, d);
            a += load64(p + 16);
            b += load64(p + 24);
        }
        if (remainder >= 16) {
            c += load64(p);
            d += load64(p + 8);
            short_mix(a, b, c, d);
            p += 16;
            remainder -= 16;
        }
    }
    // The last 0..15 bytes, with the whole length in the top byte of d.
    d += u64(length) << 56;
    // Cases fall through from the highest byte down to a word load that covers the rest: 13 bytes
    // put p[12] at bit 32 of d, the four before it below that, and the first 8 into c. No byte of
    // d is shifted past 48, which keeps the length's byte apart.
    switch (remainder) {
    case 15: d += u64(p[14]) << 48; [[fallthrough]];
    case 14: d += u64(p[13]) << 40; [[fallthrough]];
    case 13: d += u64(p[12]) << 32; [[fallthrough]];
    case 12: d += load32(p + 8); c += load64(p); break;
    case 11: d += u64(p[10]) << 16; [[fallthrough]];
    case 10: d += u64(p[9]) << 8; [[fallthrough]];
    case 9: d += u64(p[8]); [[fallthrough]];
    case 8: c += load64(p); break;
    case 7: c += u64(p[6]) << 48; [[fallthrough]];
    case 6: c += u64(p[5]) << 40; [[fallthrough]];
    case 5: c += u64(p[4]) << 32; [[fallthrough]];
    case 4: c += load32(p); break;
    case 3: c += u64(p[2]) << 16; [[fallthrough]];
    case 2: c += u64(p[1]) << 8; [[fallthrough]];
    case 1: c += u64(p[0]); break;
    case 0: c += SPOOKY_CONST; d += SPOOKY_CONST; break;
    }
    short_end(a, b, c, d);
    *hash1 = a;
    *hash2 = b;
}

inline void mix(const u8 *data, u64 s[NUM_VARS]) {
    // Lane i takes word i, then stirs its neighbours; the rotations are the algorithm's.
    static constexpr int ROT[NUM_VARS] = {11, 32, 43, 31, 17, 28, 39, 57, 55, 54, 22, 46};
    // For i = 0, s[11] takes s[0] before its rotation and s[1] after it. Each step reads lanes
    // that earlier steps changed, so the order is fixed.
    for (usize i = 0; i < NUM_VARS; i++) {
        s[i] += load64(data + 8 * i);
        s[(i + 2) % NUM_VARS] ^= s[(i + 10) % NUM_VARS];
        s[(i + 11) % NUM_VARS] ^= s[i];
        s[i] = rot64(s[i], ROT[i]);
        s[(i + 11) % NUM_VARS] += s[(i + 1) % NUM_VARS];
    }
}

inline void end_partial(u64 h[NUM_VARS]) {
    static constexpr int ROT[NUM_VARS] = {44, 15, 34, 21, 38, 33, 10, 13, 38, 53, 42, 54};
    for (usize i = 0; i < NUM_VARS; i++) {
        h[(i + 11) % NUM_VARS] += h[(i + 1) % NUM_VARS];
        h[(i + 2) % NUM_VARS] ^= h[(i + 11) % NUM_VARS];
        h[(i + 1) % NUM_VARS] = rot64(h[(i + 1) % NUM_VARS], ROT[i]);
    }
}

void hash_long(const u8 *message, usize length, u64 *hash1, u64 *hash2) {
    u64 h[NUM_VARS];
    for (usize i = 0; i < NUM_VARS; i++) h[i] = i % 3 == 0 ? *hash1 : i % 3 == 1 ? *hash2 : SPOOKY_CONST;
    const usize blocks = length / BLOCK_SIZE;
    for (usize b = 0; b < blocks; b++) mix(message + b * BLOCK_SIZE, h);
    // The tail, zero-padded to a block, its length in the block's last byte.
    const usize remainder = length - blocks * BLOCK_SIZE;
    u8 buf[BLOCK_SIZE] = {};
    std::memcpy(buf, message + blocks * BLOCK_SIZE, remainder);
    // The remainder is at most 95, so this byte is free: 200 bytes leave 8 after two blocks, and
    // byte 95 becomes 8. A multiple of 96 adds an all-zero block.
    buf[BLOCK_SIZE - 1] = u8(remainder);
    for (usize i = 0; i < NUM_VARS; i++) h[i] += load64(buf + 8 * i);
    end_partial(h);
    end_partial(h);
    end_partial(h);
    *hash1 = h[0];
    *hash2 = h[1];
}

}  // namespace

Digest spooky_hash128(std::span<const u8> bytes) {
    u64 h1 = 0, h2 = 0;
    if (bytes.size() < BUF_SIZE) {
        hash_short(bytes.data(), bytes.size(), &h1, &h2);
    } else {
        hash_long(bytes.data(), bytes.size(), &h1, &h2);
    }
    Digest digest;
    for (int i = 0; i < 8; i++) {
        // Low byte first, h1 in bytes 0 to 7 and h2 in 8 to 15.
        digest[i] = u8(h1 >> (8 * i));
        digest[8 + i] = u8(h2 >> (8 * i));
    }
    return digest;
}

}  // namespace alembic
