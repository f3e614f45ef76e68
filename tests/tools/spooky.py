"""SpookyHash V2, 128-bit, in plain Python (standard library only).

The sample keys of Ogawa archives are these digests. This module is an independent
implementation for the archive tools, written from the published algorithm: messages shorter
than 192 bytes go through the short hash (four 64-bit lanes, 32 bytes a round), longer ones
through the twelve-lane block mix with 96-byte blocks and a padded final block whose last byte
holds the remainder length.
"""

MASK = (1 << 64) - 1
SC_CONST = 0xDEADBEEFDEADBEEF
BLOCK = 96
BUFFER = 192


def _rot(x, k):
    return ((x << k) | (x >> (64 - k))) & MASK


def _u64s(data, offset, count):
    return [int.from_bytes(data[offset + 8 * i:offset + 8 * i + 8], 'little') for i in range(count)]


def _short_mix(h):
    h0, h1, h2, h3 = h
    for r0, r1, r2, r3 in ((50, 52, 30, 41), (54, 48, 38, 37), (62, 34, 5, 36)):
        h2 = (_rot(h2, r0) + h3) & MASK; h0 ^= h2
        h3 = (_rot(h3, r1) + h0) & MASK; h1 ^= h3
        h0 = (_rot(h0, r2) + h1) & MASK; h2 ^= h0
        h1 = (_rot(h1, r3) + h2) & MASK; h3 ^= h1
    return [h0, h1, h2, h3]


def _short_end(h):
    h0, h1, h2, h3 = h
    h3 ^= h2; h2 = _rot(h2, 15); h3 = (h3 + h2) & MASK
    h0 ^= h3; h3 = _rot(h3, 52); h0 = (h0 + h3) & MASK
    h1 ^= h0; h0 = _rot(h0, 26); h1 = (h1 + h0) & MASK
    h2 ^= h1; h1 = _rot(h1, 51); h2 = (h2 + h1) & MASK
    h3 ^= h2; h2 = _rot(h2, 28); h3 = (h3 + h2) & MASK
    h0 ^= h3; h3 = _rot(h3, 9); h0 = (h0 + h3) & MASK
    h1 ^= h0; h0 = _rot(h0, 47); h1 = (h1 + h0) & MASK
    h2 ^= h1; h1 = _rot(h1, 54); h2 = (h2 + h1) & MASK
    h3 ^= h2; h2 = _rot(h2, 32); h3 = (h3 + h2) & MASK
    h0 ^= h3; h3 = _rot(h3, 25); h0 = (h0 + h3) & MASK
    h1 ^= h0; h0 = _rot(h0, 63); h1 = (h1 + h0) & MASK
    return [h0, h1, h2, h3]


def _short(data, seed1, seed2):
    length = len(data)
    h = [seed1, seed2, SC_CONST, SC_CONST]
    pos = 0
    remainder = length % 32
    if length > 15:
        for _ in range(length // 32):
            w = _u64s(data, pos, 4)
            h[2] = (h[2] + w[0]) & MASK
            h[3] = (h[3] + w[1]) & MASK
            h = _short_mix(h)
            h[0] = (h[0] + w[2]) & MASK
            h[1] = (h[1] + w[3]) & MASK
            pos += 32
        if remainder >= 16:
            w = _u64s(data, pos, 2)
            h[2] = (h[2] + w[0]) & MASK
            h[3] = (h[3] + w[1]) & MASK
            h = _short_mix(h)
            pos += 16
            remainder -= 16
    # The last 0..15 bytes: the first eight into lane c, the rest into lane d, both as
    # little-endian numbers; the total length sits in the top byte of lane d.
    h[3] = (h[3] + (length << 56)) & MASK
    tail = data[pos:pos + remainder]
    if remainder == 0:
        h[2] = (h[2] + SC_CONST) & MASK
        h[3] = (h[3] + SC_CONST) & MASK
    else:
        h[2] = (h[2] + int.from_bytes(tail[:8], 'little')) & MASK
        if remainder > 8:
            h[3] = (h[3] + int.from_bytes(tail[8:], 'little')) & MASK
    h = _short_end(h)
    return h[0], h[1]


_MIX_ROT = (11, 32, 43, 31, 17, 28, 39, 57, 55, 54, 22, 46)
_END_ROT = (44, 15, 34, 21, 38, 33, 10, 13, 38, 53, 42, 54)


def _mix(w, s):
    for i in range(12):
        s[i] = (s[i] + w[i]) & MASK
        s[(i + 2) % 12] ^= s[(i + 10) % 12]
        s[(i + 11) % 12] ^= s[i]
        s[i] = _rot(s[i], _MIX_ROT[i])
        s[(i + 11) % 12] = (s[(i + 11) % 12] + s[(i + 1) % 12]) & MASK


def _end_partial(h):
    for i in range(12):
        a, b, c = (i + 11) % 12, (i + 1) % 12, (i + 2) % 12
        h[a] = (h[a] + h[b]) & MASK
        h[c] ^= h[a]
        h[b] = _rot(h[b], _END_ROT[i])


def hash128(data, seed1=0, seed2=0):
    """The two 64-bit halves of the digest of `data` (bytes)."""
    data = bytes(data)
    if len(data) < BUFFER:
        return _short(data, seed1, seed2)
    h = [seed1, seed2, SC_CONST] * 4
    pos = 0
    whole = len(data) // BLOCK * BLOCK
    while pos < whole:
        _mix(_u64s(data, pos, 12), h)
        pos += BLOCK
    remainder = len(data) - pos
    last = bytearray(data[pos:]) + bytes(BLOCK - remainder)
    last[BLOCK - 1] = remainder
    w = _u64s(last, 0, 12)
    for i in range(12):
        h[i] = (h[i] + w[i]) & MASK
    for _ in range(3):
        _end_partial(h)
    return h[0], h[1]


def digest(data):
    """The 16-byte key an archive stores: both halves little-endian, first half first."""
    a, b = hash128(data)
    return a.to_bytes(8, 'little') + b.to_bytes(8, 'little')
