# Makes unused_channels_first.exr and unused_channels_first_zips.exr: single-part scanline EXR
# files written byte by byte (no EXR library), 16 x 3 pixels, with the channels K (32-bit float),
# N (half) and R (half), uncompressed and ZIPS. Two channels no layer reads come before the one
# read. Channel k (in the file's order) holds 16 k + (pixel index mod 16). Run from this folder:
#   python3 make_unused_channels_exr.py
import os
import struct
import zlib

W, H = 16, 3
CHANNELS = [("K", 2), ("N", 1), ("R", 1)]  # pixel types: 0 UINT, 1 HALF, 2 FLOAT


def attribute(name, kind, value):
    return name.encode() + b"\0" + kind.encode() + b"\0" + struct.pack("<i", len(value)) + value


def sample(kind, value):
    if kind == 1:
        return struct.pack("<e", value)
    if kind == 2:
        return struct.pack("<f", value)
    return struct.pack("<I", int(value))


def line(y):
    out = b""
    for k, (_, kind) in enumerate(CHANNELS):
        out += b"".join(sample(kind, 16 * k + (y * W + x) % 16) for x in range(W))
    return out


def zips(raw):
    # Bytes split into even and odd halves, then each byte stored as its difference to the last.
    split = bytearray(raw[0::2] + raw[1::2])
    previous = split[0]
    for i in range(1, len(split)):
        current = split[i]
        split[i] = (current - previous + 128 + 256) & 0xFF
        previous = current
    packed = zlib.compress(bytes(split), 9)
    return packed if len(packed) < len(raw) else raw


def write(path, compression):
    chlist = b"".join(n.encode() + b"\0" + struct.pack("<iB3xii", kind, 0, 1, 1) for n, kind in CHANNELS) + b"\0"
    box = struct.pack("<iiii", 0, 0, W - 1, H - 1)
    header = struct.pack("<ii", 20000630, 2)
    header += attribute("channels", "chlist", chlist)
    header += attribute("compression", "compression", bytes([compression]))
    header += attribute("dataWindow", "box2i", box)
    header += attribute("displayWindow", "box2i", box)
    header += attribute("lineOrder", "lineOrder", b"\0")
    header += attribute("pixelAspectRatio", "float", struct.pack("<f", 1.0))
    header += attribute("screenWindowCenter", "v2f", struct.pack("<ff", 0.0, 0.0))
    header += attribute("screenWindowWidth", "float", struct.pack("<f", 1.0))
    header += b"\0"
    chunks = []
    for y in range(H):
        data = line(y) if compression == 0 else zips(line(y))
        chunks.append(struct.pack("<ii", y, len(data)) + data)
    offset = len(header) + 8 * H
    table = b""
    for chunk in chunks:
        table += struct.pack("<Q", offset)
        offset += len(chunk)
    with open(path, "wb") as f:
        f.write(header + table + b"".join(chunks))


here = os.path.dirname(os.path.abspath(__file__))
write(os.path.join(here, "unused_channels_first.exr"), 0)
write(os.path.join(here, "unused_channels_first_zips.exr"), 2)
