#!/usr/bin/env python3
"""Writes a binary FBX file (version 7400) of one cube whose node is moved by one curve of many
keys, its KeyTime (int64) and KeyValueFloat (float) arrays stored deflated:

    fbx_long_curve.py OUT KEYS [SECONDS]

The keys come in runs of 65536 that share their time and value, the runs spread evenly over
SECONDS (10 by default) at 30 frames per second, so the arrays deflate about a thousandfold: a
file of a few megabytes whose curve holds gigabytes once read. The deflate streams are written a
piece at a time, so the generator never holds the inflated arrays.
"""

import struct
import sys
import zlib

TICKS_PER_SECOND = 46186158000
RUN = 65536
MAGIC = b"Kaydara FBX Binary  \x00\x1a\x00"
VERSION = 7400
NULL_RECORD = b"\x00" * 13


class Record:
    def __init__(self, name, props=(), children=()):
        self.name = name.encode()
        self.props = list(props)
        self.children = list(children)


def prop_bytes(p):
    kind, value = p
    if kind == "S":
        return b"S" + struct.pack("<I", len(value)) + value
    if kind == "L":
        return b"L" + struct.pack("<q", value)
    if kind == "I":
        return b"I" + struct.pack("<i", value)
    if kind == "D":
        return b"D" + struct.pack("<d", value)
    # An array: (type, count, encoding, stored bytes).
    code, count, encoding, data = value
    return code + struct.pack("<III", count, encoding, len(data)) + data


def record_bytes(r, at):
    """The record as it lies at offset `at` (its end offset is absolute)."""
    props = b"".join(prop_bytes(p) for p in r.props)
    head = 13 + len(r.name)
    body = bytearray()
    child_at = at + head + len(props)
    for c in r.children:
        b = record_bytes(c, child_at + len(body))
        body += b
    if r.children or not r.props:
        body += NULL_RECORD
    end = at + head + len(props) + len(body)
    return struct.pack("<IIIB", end, len(r.props), len(props), len(r.name)) + r.name + props + bytes(body)


def s(text):
    return ("S", text if isinstance(text, bytes) else text.encode())


def object_name(name, kind):
    return s(name.encode() + b"\x00\x01" + kind.encode())


def raw_array(code, fmt, values):
    return ("A", (code, len(values), 0, struct.pack("<%d%s" % (len(values), fmt), *values)))


def deflated_runs(code, fmt, keys, value_of_run):
    """An array of `keys` elements in runs of RUN equal ones, deflated piece by piece."""
    z = zlib.compressobj(9)
    out = []
    done = 0
    run = 0
    while done < keys:
        n = min(RUN, keys - done)
        out.append(z.compress(struct.pack("<" + fmt, value_of_run(run)) * n))
        done += n
        run += 1
    out.append(z.flush())
    return ("A", (code, keys, 1, b"".join(out)))


def p70(name, type_name, label, flags, *values):
    props = [s(name), s(type_name), s(label), s(flags)]
    for v in values:
        props.append(("D", float(v)) if isinstance(v, float) else ("I", v) if isinstance(v, int) else s(v))
    return Record("P", props)


def document(keys, seconds):
    runs = (keys + RUN - 1) // RUN
    span = int(seconds * TICKS_PER_SECOND)
    tick_of_run = lambda r: span * r // max(runs - 1, 1)
    value_of_run = lambda r: float(r % 1000) / 100.0
    mesh, model, stack, layer, node, curve = 1000, 1001, 5000, 5001, 5002, 5003
    cube_points = [float(v) for c in range(8) for v in ((c & 1), (c >> 1) & 1, (c >> 2) & 1)]
    quads = [[0, 2, 3, 1], [4, 5, 7, 6], [0, 1, 5, 4], [2, 6, 7, 3], [0, 4, 6, 2], [1, 3, 7, 5]]
    corners = [i if k < 3 else ~i for q in quads for k, i in enumerate(q)]
    settings = Record("GlobalSettings", children=[Record("Properties70", children=[
        p70("UpAxis", "int", "Integer", "", 2), p70("FrontAxis", "int", "Integer", "", 1),
        p70("FrontAxisSign", "int", "Integer", "", -1), p70("TimeMode", "enum", "", "", 6),
        p70("TimeSpanStop", "KTime", "Time", "", 0)])])
    settings.children[0].children[-1].props[-1] = ("L", span)
    objects = Record("Objects", children=[
        Record("Geometry", [("L", mesh), object_name("Cube", "Geometry"), s("Mesh")], [
            Record("Vertices", [raw_array(b"d", "d", cube_points)]),
            Record("PolygonVertexIndex", [raw_array(b"i", "i", corners)])]),
        Record("Model", [("L", model), object_name("Cube", "Model"), s("Mesh")], [
            Record("Properties70", children=[p70("Lcl Translation", "Lcl Translation", "", "A", 0.0, 0.0, 0.0)])]),
        Record("AnimationStack", [("L", stack), object_name("Take", "AnimStack"), s("")]),
        Record("AnimationLayer", [("L", layer), object_name("Layer", "AnimLayer"), s("")]),
        Record("AnimationCurveNode", [("L", node), object_name("T", "AnimCurveNode"), s("")]),
        Record("AnimationCurve", [("L", curve), object_name("", "AnimCurve"), s("")], [
            Record("KeyTime", [deflated_runs(b"l", "q", keys, tick_of_run)]),
            Record("KeyValueFloat", [deflated_runs(b"f", "f", keys, value_of_run)]),
            Record("KeyAttrFlags", [raw_array(b"i", "i", [0x04])]),
            Record("KeyAttrDataFloat", [raw_array(b"f", "f", [0.0, 0.0, 0.0, 0.0])]),
            Record("KeyAttrRefCount", [raw_array(b"i", "i", [keys])])]),
    ])

    def c(kind, child, parent, prop=None):
        props = [s(kind), ("L", child), ("L", parent)]
        if prop:
            props.append(s(prop))
        return Record("C", props)

    connections = Record("Connections", children=[
        c("OO", model, 0), c("OO", mesh, model), c("OO", layer, stack), c("OO", node, layer),
        c("OP", node, model, "Lcl Translation"), c("OP", curve, node, "d|X")])
    out = bytearray(MAGIC + struct.pack("<I", VERSION))
    for r in (settings, objects, connections):
        out += record_bytes(r, len(out))
    out += NULL_RECORD
    out += bytes([0xfa, 0xbc, 0xab, 0x09, 0xd0, 0xc8, 0xd4, 0x66, 0xb1, 0x76, 0xfb, 0x83, 0x1c, 0xf7, 0x26, 0x7e])
    out += b"\x00" * (-len(out) % 16)
    out += struct.pack("<II", 0, VERSION) + b"\x00" * 120
    out += bytes([0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e, 0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b])
    return bytes(out)


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    keys = int(argv[2])
    if not 2 <= keys < 1 << 32:
        sys.stderr.write("fbx_long_curve.py: from 2 keys to 2^32 - 1\n")
        return 2
    with open(argv[1], "wb") as f:
        f.write(document(keys, float(argv[3]) if len(argv) == 4 else 10.0))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
