#!/usr/bin/python3
"""Rebuilds parts of the gizmo geometry in float32 from their definitions, independently of the
C++ builders, and compares them with the dump of the built buffers (argv[1]: the dump tool)."""
import subprocess
import sys

import numpy as np

f32 = np.float32


def read_dump(tool):
    text = subprocess.run([tool], check=True, capture_output=True, text=True).stdout.split("\n")
    pos = 0

    def take(n):
        nonlocal pos
        out = text[pos:pos + n]
        pos += n
        return out

    n = int(take(1)[0].split()[1])
    slots = [tuple(int(x) for x in line.split()) for line in take(n)]
    n = int(take(1)[0].split()[1])
    verts = np.array([[int(w, 16) for w in line.split()] for line in take(n)], dtype=np.uint32)
    n = int(take(1)[0].split()[1])
    lines = np.array([[int(w, 16) for w in line.split()] for line in take(n)], dtype=np.uint32)
    return slots, verts, lines


failures = []


def check(what, ok):
    if not ok:
        failures.append(what)


def close(what, got, want, tol=2e-7):
    got, want = np.asarray(got, dtype=np.float64), np.asarray(want, dtype=np.float64)
    check(f"{what}: shape {got.shape} vs {want.shape}", got.shape == want.shape)
    if got.shape == want.shape:
        err = np.max(np.abs(got - want)) if got.size else 0
        check(f"{what}: largest difference {err}", err <= tol)


slots, verts, lines = read_dump(sys.argv[1])
vpos = verts[:, :3].copy().view(np.float32)
lpos = lines[:, :3].copy().view(np.float32)
vmode = verts[:, 3]

SLOTS = {5: 456, 28: 1368, 29: 4488, 30: 1098, 31: 2394, 32: 624, 33: 1818, 34: 624, 35: 1818, 36: 2010,
         37: 5586, 38: 102, 39: 18, 26: 216, 27: 5016, 40: 6}
for index, (first, count) in enumerate(slots):
    want = SLOTS.get(index, 0)
    check(f"slot {index} count {count} != {want}", count == want)
    check(f"slot {index} first {first} not a multiple of 6", first % 6 == 0)
    if want == 0:
        check(f"unused slot {index} is ({first}, {count})", first == 0 and count == 0)
used = sorted((first, count) for first, count in slots if count)
for (f0, c0), (f1, _) in zip(used, used[1:]):
    check(f"slots overlap or leave a gap at {f1}", f0 + c0 == f1)
check("line points", len(lines) == 3836)


def vertex_range(slot, start, n):
    first = slots[slot][0] + start
    return vpos[first:first + n], vmode[first:first + n]


# The unit cube, counter-clockwise from outside, faces z = -1, y = 1, x = 1, y = -1, x = -1, z = 1.
CUBE = f32([[-1, 1, -1], [1, -1, -1], [-1, -1, -1], [-1, 1, -1], [1, 1, -1], [1, -1, -1],
            [1, 1, 1], [-1, 1, -1], [-1, 1, 1], [1, 1, -1], [-1, 1, -1], [1, 1, 1],
            [1, -1, 1], [1, 1, -1], [1, 1, 1], [1, -1, -1], [1, 1, -1], [1, -1, 1],
            [-1, -1, 1], [1, -1, -1], [1, -1, 1], [-1, -1, -1], [1, -1, -1], [-1, -1, 1],
            [-1, 1, 1], [-1, -1, -1], [-1, -1, 1], [-1, 1, -1], [-1, -1, -1], [-1, 1, 1],
            [1, -1, 1], [-1, 1, 1], [-1, -1, 1], [1, 1, 1], [-1, 1, 1], [1, -1, 1]])
for slot, start, mode in [(29, 294, 0x1001fc), (33, 0, 0x4), (35, 0, 0x8), (36, 0, 0x8), (37, 0, 0x8), (27, 0, 0x22),
                          (27, 36, 0x1002)]:
    pos, modes = vertex_range(slot, start, 36)
    close(f"cube of slot {slot}", pos, CUBE, 0)
    check(f"cube mode of slot {slot}", np.all(modes == mode))

# The arrow head: apex (0, 0, 0.24), 16 sides of radius 0.072, a fan base from (0.072, 0, 0).
k = np.arange(17, dtype=np.float32)
phi = k * f32(6.2831855) * f32(0.0625)
base = np.stack([f32(0.072) * np.cos(phi), f32(0.072) * np.sin(phi), np.zeros(17, f32)], axis=1)
head = []
for i in range(16):
    head += [[0, 0, 0.24], base[i], base[i + 1]]
for i in range(14):
    head += [[0.072, 0, 0], base[i + 2], base[i + 1]]
head = np.array(head, dtype=np.float32)
for slot, start, mode in [(36, 36, 0x80), (36, 126, 0x200), (37, 36, 0x20), (37, 36 + 90 * 20, 0x800)]:
    pos, modes = vertex_range(slot, start, 90)
    close(f"arrow head of slot {slot} at {start}", pos, head)
    check(f"arrow head mode of slot {slot}", np.all(modes == mode))
# The repel heads: (x, y, z) -> (x, -1 - z, y).
pos, _ = vertex_range(37, 36 + 360, 90)
close("repel head", pos, np.stack([head[:, 0], -1 - head[:, 2], head[:, 1]], axis=1), 3e-7)


# 100-point circles: t = 2 (k / 99 pi), the doubling as an addition.
def circle_angles(half=False):
    t = (np.arange(100, dtype=np.float32) / f32(99)) * f32(3.1415927)
    return t if half else t + t


t = circle_angles()
c, s, z0 = np.cos(t), np.sin(t), np.zeros(100, f32)
rings = {
    "xy": np.stack([c, s, z0], 1), "xz": np.stack([c, z0, s], 1), "yz": np.stack([z0, c, s], 1),
}
for first, plane, r, name in [(12, "xy", 1, "look-at circle"), (112, "xy", 1, "z ring"), (312, "xz", 1, "y ring"),
                              (512, "yz", 1, "x ring"), (612, "yz", 1, "white x ring"), (724, "xy", 1, "point light xy"),
                              (824, "xz", 1, "point light xz"), (924, "yz", 1, "point light yz"),
                              (1650, "xy", 1, "point force"), (1950, "xy", 1, "line force from"),
                              (2254, "xy", 1, "torus circle"), (2786, "xy", 1, "push circle")]:
    close(f"{name} at {first}", lpos[first:first + 100], rings[plane] * f32(r))
close("directional light circle", lpos[1130:1230], np.stack([f32(0.8) * c, f32(0.8) * s, z0], 1))
close("spot light circle", lpos[1540:1640], np.stack([f32(0.8) * c, f32(0.8) * s, z0 - 3], 1))
u = circle_angles(half=True)
close("ambient half circle xz", lpos[1340:1440], np.stack([np.cos(u), z0, np.sin(u)], 1))
a = ((t * f32(0.83)) + f32(0.5340707)) + f32(3.1415927)
close("twist arc", lpos[2154:2254], np.stack([f32(0.7) * np.cos(a), f32(0.7) * np.sin(a), z0], 1))

# Every stripe names a point that has a successor in its polyline, below 16 bits.
is_line_slot_vertex = np.zeros(len(verts), bool)
for slot, bit in [(28, 1 << 20), (29, 1 << 18), (30, 1 << 22)]:
    first, count = slots[slot]
    m = vmode[first:first + count]
    is_line_slot_vertex[first:first + count] = (m & bit) != 0
ids = verts[is_line_slot_vertex, 2].view(np.int32)
check("stripe ids within the line list", np.all((ids >= 0) & (ids + 1 < len(lines)) & (ids < 65536)))

# Shape outlines: 41-point circles at i 2 pi / 40, the spiral i / 332.
th = np.arange(41, dtype=np.float32) * f32(6.2831855) / f32(40)
close("sphere circle", lpos[2993:3034], np.stack([np.cos(th), np.sin(th), np.zeros(41, f32)], 1))
close("spiral", lpos[-333:, 0], np.arange(333, dtype=np.float32) / f32(332), 0)

# Bounding boxes of whole slots built from these pieces.
for slot, lo, hi in [(33, [-1, -1, -1], [1, 1, 1]), (26, [-1, -1, -1], [1, 1, 1])]:
    first, count = slots[slot]
    solid = vmode[first:first + count] == 0x4 if slot == 33 else np.zeros(count, bool)
    if solid.any():
        close(f"bounds of slot {slot}", [vpos[first:first + count][solid].min(0), vpos[first:first + count][solid].max(0)],
              [lo, hi], 0)
close("box outline points", [lpos[2921:2993].min(0), lpos[2921:2993].max(0)], [[-1, -1, -1], [1, 1, 1]], 0)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("gizmo geometry matches the reference")
