#!/usr/bin/env python3
"""Writes small Ogawa archives (Alembic's container) for the scene reader's tests.

    ogawa_make.py OUT_DIR     writes every fixture of FIXTURES as OUT_DIR/NAME.abc

The layout is the one this system's writer produces: a 16-byte head, a root group of six
children (versions, the top object, the archive metadata, the time samplings, no indexed
metadata), every group and data block on a multiple of 8, each object's group holding its
property compound, its children and its headers block (inline metadata, two trailer keys), and
each compound's group its properties and a headers block of four-byte fields. Sample blocks
start with the SpookyHash V2 key of their bytes; array samples carry one dimensions word. A
property can be marked constant (all samples equal, stored once), as Alembic's own writers mark
unchanging properties, or animated (first changed 1, last changed n - 1).
"""

import os
import struct
import sys

import spooky

DATA_BIT = 1 << 63
ACYCLIC = sys.float_info.max / 32

POD = {'Boolean': 0, 'Uint8': 1, 'Int8': 2, 'Uint16': 3, 'Int16': 4, 'Uint32': 5, 'Int32': 6, 'Uint64': 7,
       'Int64': 8, 'Float16': 9, 'Float32': 10, 'Float64': 11, 'String': 12}
POD_FORMAT = {'Boolean': '?', 'Uint8': 'B', 'Int8': 'b', 'Uint16': 'H', 'Int16': 'h', 'Uint32': 'I', 'Int32': 'i',
              'Uint64': 'Q', 'Int64': 'q', 'Float16': 'e', 'Float32': 'f', 'Float64': 'd'}
POD_SIZE = {'Boolean': 1, 'Uint8': 1, 'Int8': 1, 'Uint16': 2, 'Int16': 2, 'Uint32': 4, 'Int32': 4, 'Uint64': 8,
            'Int64': 8, 'Float16': 2, 'Float32': 4, 'Float64': 8}


# --- the description of an archive ---

class Prop:
    """kind: 'compound', 'scalar' or 'array'. samples: one list of numbers (or bytes) per sample; None
    declares a sample whose slot is reserved and never filled, as a writer stopped part-way leaves it."""

    def __init__(self, name, kind, pod=None, extent=1, samples=(), metadata=(), time_sampling=0, constant=False,
                 children=(), info_word=None):
        self.name, self.kind, self.pod, self.extent = name, kind, pod, extent
        self.samples = [self.pack(s) for s in samples]
        self.metadata = list(metadata)
        self.time_sampling = time_sampling
        self.constant = constant
        self.children = list(children)
        self.info_word = info_word

    def pack(self, values):
        if values is None:
            return None
        if isinstance(values, (bytes, bytearray)):
            return bytes(values)
        return struct.pack('<%d%s' % (len(values), POD_FORMAT[self.pod]), *values)


class Obj:
    def __init__(self, name, metadata=(), props=(), children=()):
        self.name, self.metadata = name, list(metadata)
        self.props, self.children = list(props), list(children)


def metadata_text(entries):
    return ';'.join('%s=%s' % (k, v) for k, v in entries).encode()


# --- writing ---

class Writer:
    def __init__(self):
        self.out = bytearray(b'Ogawa\x00\x00\x01' + bytes(8))

    def align(self):
        self.out += bytes(-len(self.out) % 8)

    def reserve_group(self, n):
        if n <= 0:
            return 0
        self.align()
        pos = len(self.out)
        self.out += struct.pack('<Q', n) + bytes(8 * n)
        return pos

    def set_slot(self, group, i, value):
        struct.pack_into('<Q', self.out, group + 8 + 8 * i, value)

    def data(self, payload):
        if not payload:
            return DATA_BIT
        self.align()
        pos = len(self.out)
        self.out += struct.pack('<Q', len(payload)) + payload
        return pos | DATA_BIT

    def sample(self, payload):
        return self.data(spooky.digest(payload) + payload)

    def object(self, obj):
        group = self.reserve_group(len(obj.children) + 2)
        headers = bytearray()
        for child in obj.children:
            name, text = child.name.encode(), metadata_text(child.metadata)
            headers += struct.pack('<I', len(name)) + name + b'\xff' + struct.pack('<I', len(text)) + text
        length = len(headers) + 32
        trailer = spooky.digest(struct.pack('<Q', length) + headers) + spooky.digest(bytes(16))
        self.set_slot(group, len(obj.children) + 1, self.data(bytes(headers) + trailer))
        self.set_slot(group, 0, self.compound(obj.props))
        for i, child in enumerate(obj.children):
            self.set_slot(group, i + 1, self.object(child))
        return group

    def info_word(self, p):
        if p.info_word is not None:
            return p.info_word
        if p.kind == 'compound':
            return 0x0ff00008
        word = 0x0ff00008 | (1 if p.kind == 'scalar' else 2) | POD[p.pod] << 4 | p.extent << 12 | 0x100
        return word | (0x800 if p.constant else 0)

    def compound(self, props):
        group = self.reserve_group(len(props) + 1)
        headers = bytearray()
        for p in props:
            headers += struct.pack('<I', self.info_word(p))
            if p.kind != 'compound':
                headers += struct.pack('<II', len(p.samples), p.time_sampling)
            name, text = p.name.encode(), metadata_text(p.metadata)
            headers += struct.pack('<I', len(name)) + name + struct.pack('<I', len(text)) + text
        self.set_slot(group, len(props), self.data(bytes(headers)))
        for i, p in enumerate(props):
            if p.kind == 'compound':
                self.set_slot(group, i, self.compound(p.children))
                continue
            stored = p.samples[:1] if p.constant else p.samples
            per = 2 if p.kind == 'array' else 1
            samples = self.reserve_group(per * len(stored))
            for j, payload in enumerate(stored):
                if payload is None:
                    continue
                self.set_slot(samples, per * j, self.sample(payload))
                if p.kind == 'array':
                    count = len(payload) // (POD_SIZE[p.pod] * p.extent)
                    self.set_slot(samples, per * j + 1, self.data(struct.pack('<Q', count)))
            self.set_slot(group, i, samples)
        return group

    def archive(self, top, time_samplings, fps=24.0):
        root = self.reserve_group(6)
        struct.pack_into('<Q', self.out, 8, root)
        self.set_slot(root, 0, self.data(struct.pack('<i', 0)))
        self.set_slot(root, 1, self.data(struct.pack('<i', 10716)))
        self.set_slot(root, 3, self.data(metadata_text(
            [('FramesPerTimeUnit', '%.6f' % fps), ('_ai_AlembicVersion', 'Alembic 1.7.16')])))
        block = bytearray()
        for max_samples, time_per_cycle, times in time_samplings:
            block += struct.pack('<IdI', max_samples, time_per_cycle, len(times)) + struct.pack('<%dd' % len(times),
                                                                                                  *times)
        self.set_slot(root, 4, self.data(bytes(block)))
        self.set_slot(root, 5, DATA_BIT)
        self.set_slot(root, 2, self.object(top))
        self.out[5] = 0xFF
        return bytes(self.out)


def write_archive(top, time_samplings=((1, 1.0, [0.0]),), fps=24.0):
    return Writer().archive(top, time_samplings, fps)


# --- schemas ---

def xform(name, ops, vals, extra_children=(), samples=None):
    """A transform object: ops are the operation bytes, vals the values of one sample (or
    samples: a list of value lists, one per sample, on time sampling 1)."""
    animated = samples is not None
    value_samples = samples if animated else [vals]
    props = [Prop('.xform', 'compound', metadata=[('schema', 'AbcGeom_Xform_v3')], children=[
        Prop('.vals', 'scalar', 'Float64', len(value_samples[0]), value_samples, time_sampling=1 if animated else 0,
             constant=not animated),
        Prop('.inherits', 'scalar', 'Boolean', 1, [[True]], constant=True),
        Prop('.ops', 'scalar', 'Uint8', len(ops), [list(ops)], constant=True),
    ])]
    return Obj(name, [('schema', 'AbcGeom_Xform_v3'), ('schemaObjTitle', 'AbcGeom_Xform_v3:.xform')], props,
               extra_children)


def camera(name, core_samples, time_sampling=0):
    """A camera object with ".core" samples of 16 f64: focal length, horizontal aperture, ...,
    near (14) and far (15)."""
    core = Prop('.core', 'scalar', 'Float64', 16, core_samples, time_sampling=time_sampling,
                constant=len(core_samples) == 1)
    return Obj(name, [('schema', 'AbcGeom_Camera_v1'), ('schemaObjTitle', 'AbcGeom_Camera_v1:.geom')],
               [Prop('.geom', 'compound', metadata=[('schema', 'AbcGeom_Camera_v1')], children=[core])])


def poly_mesh(name, counts, indices, positions, normals=None, normal_scope='vtx', colors=None, color_pod='Float32',
              color_extent=3, color_scope='vtx', color_interpretation='rgb', time_sampling=0, nested_color=False,
              schema='AbcGeom_PolyMesh_v1', position_pod='Float32'):
    """A mesh object. counts, indices, positions (and normals, colors) are lists of samples;
    each sample a flat list of numbers. One sample each: every property constant."""
    constant = len(positions) == 1 and len(counts) == 1

    def array(prop_name, pod, extent, samples, metadata=()):
        return Prop(prop_name, 'array', pod, extent, samples, metadata, time_sampling if not constant else 0,
                    constant=constant and len(samples) == 1)

    geom = [array('.faceCounts', 'Int32', 1, counts), array('.faceIndices', 'Int32', 1, indices),
            array('P', position_pod, 3, positions, [('geoScope', 'vtx'), ('interpretation', 'point')])]
    if normals is not None:
        geom.append(array('N', 'Float32', 3, normals, [('geoScope', normal_scope), ('interpretation', 'normal')]))
    if colors is not None:
        color = array('Cd', color_pod, color_extent, colors,
                      [('geoScope', color_scope), ('interpretation', color_interpretation), ('isGeomParam', 'true')])
        params = [Prop('nested', 'compound', children=[color])] if nested_color else [color]
        geom.append(Prop('.arbGeomParams', 'compound', children=params))
    return Obj(name, [('schema', schema), ('schemaBaseType', 'AbcGeom_GeomBase_v1'),
                      ('schemaObjTitle', schema + ':.geom')],
               [Prop('.geom', 'compound', metadata=[('schema', schema)], children=geom)])


# --- the fixtures ---

QUAD = dict(counts=[[4]], indices=[[0, 1, 2, 3]], positions=[[0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0]])
FACES_3_2_4 = dict(counts=[[3, 2, 4]], indices=[[0, 1, 2, 2, 3, 0, 3, 4, 5]],
                   positions=[[0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0, 2, 2, 1]])


class Sharing_Writer(Writer):
    """A writer that stores equal payloads and samples once, as Alembic's own writer does."""

    def __init__(self):
        super().__init__()
        self.stored = {}

    def data(self, payload):
        key = bytes(payload)
        if key not in self.stored:
            self.stored[key] = super().data(payload)
        return self.stored[key]

    def sample(self, payload):
        key = ("sample", id(payload))
        if key not in self.stored:
            self.stored[key] = super().sample(payload)
        return self.stored[key]


def grid_quads(n):
    """The face counts and indices of an n x n grid of quads over (n + 1)^2 points, row by row."""
    counts = [4] * (n * n)
    indices = []
    for y in range(n):
        for x in range(n):
            v = y * (n + 1) + x
            indices += [v, v + 1, v + n + 2, v + n + 1]
    return counts, indices


def alternating_grid_mesh(path, n, declared, constant_topology=False):
    """An Alembic mesh of an n x n grid of quads whose `declared` samples alternate two stored
    position arrays (each stored once, every sample's slot naming one of the two); its counts and
    indices the same in every sample, declared constant or not."""
    counts, indices = grid_quads(n)
    two = [struct.pack("<%df" % (3 * (n + 1) ** 2), *[c for y in range(n + 1) for x in range(n + 1) for c in (x, y, f)])
           for f in range(2)]
    geom = [Prop(".faceCounts", "array", "Int32", 1, [counts], time_sampling=1, constant=constant_topology),
            Prop(".faceIndices", "array", "Int32", 1, [indices], time_sampling=1, constant=constant_topology),
            Prop("P", "array", "Float32", 3, [two[j % 2] for j in range(declared)], [("geoScope", "vtx")],
                 time_sampling=1)]
    # Every sample declared, each naming the one stored (packed once, not once a sample).
    for p in geom[:2]:
        p.samples *= declared
    mesh = Obj("grid", [("schema", "AbcGeom_PolyMesh_v1")],
               [Prop(".geom", "compound", metadata=[("schema", "AbcGeom_PolyMesh_v1")], children=geom)])
    data = Sharing_Writer().archive(Obj("", children=[mesh]), [(1, 1.0, [0.0]), (declared, 1.0 / 24, [0.0])])
    with open(path, "wb") as f:
        f.write(data)


def fixture_xform_ops():
    """One transform per operation kind under the top object, and a scale-then-translate pair."""
    ops = [
        ('translate', [0x10], [5, 6, 7]),
        ('scale_translate', [0x10, 0x00], [1, 2, 3, 2, 2, 2]),
        ('scale', [0x00], [2, 3, 4]),
        ('rotate', [0x20], [0, 0, 1, 90]),
        ('matrix', [0x30], [1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 4, 5, 6, 1]),
        ('rotate_x', [0x40], [90]),
        ('rotate_y', [0x50], [90]),
        ('rotate_z', [0x60], [90]),
    ]
    top = Obj('', children=[xform(name, o, v) for name, o, v in ops])
    return write_archive(top)


def fixture_camera():
    """top -> xform A translated by (1, 2, 3) -> camera B; time samplings 0, 1 and 2, the last
    two at 24 per second with 48 samples; the camera's ".core" on time sampling 2."""
    core = [35.0, 3.6, 0.0, 2.4, 0.0, 0.0, 1.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 100000.0]
    b = camera('B', [core], time_sampling=2)
    a = xform('A', [0x10], [1, 2, 3], extra_children=[b])
    samplings = [(1, 1.0, [0.0]), (48, 1.0 / 24, [0.0]), (48, 1.0 / 24, [0.0])]
    return write_archive(Obj('', children=[a]), samplings)


def fixture_meshes_static():
    """Static meshes: a quad without normals; faces (3, 2, 4) with per-vertex normals (per
    corner output); the same with per-vertex colours too (indexed output); per-corner rgba
    Uint8 colours; a nested colour compound before a direct one; Float16 colours; normals of an
    unusable scope; positions stored as Float64; a schema with a trailing blank; three meshes
    that fail validation."""
    n6 = [0, 0, 1] * 6
    c6 = [0.0, 0.5, 1.0] * 6
    meshes = [
        poly_mesh('quad', **QUAD),
        poly_mesh('normals_vtx', **FACES_3_2_4, normals=[n6]),
        poly_mesh('normals_colors_vtx', **FACES_3_2_4, normals=[n6], colors=[c6]),
        poly_mesh('colors_fvr_rgba', **QUAD, colors=[[255, 128, 0, 255] * 4], color_pod='Uint8', color_extent=4,
                  color_scope='fvr', color_interpretation='rgba'),
        poly_mesh('colors_half', **QUAD, colors=[[0.5, 0.25, 1.0] * 4], color_pod='Float16'),
        poly_mesh('normals_fvr', **QUAD, normals=[[0, 0, 1] * 4], normal_scope='fvr'),
        poly_mesh('normals_con', **QUAD, normals=[[0, 0, 1] * 4], normal_scope='con'),
        poly_mesh('positions_f64', **QUAD, position_pod='Float64'),
        poly_mesh('schema_blank', **QUAD, schema='AbcGeom_PolyMesh_v1 '),
    ]
    # Meshes that fail validation: no ".geom", no ".faceIndices", and a corner naming a point
    # past the four there are.
    meshes.append(Obj('no_geom', [('schema', 'AbcGeom_PolyMesh_v1')]))
    no_indices = poly_mesh('no_face_indices', **QUAD)
    del no_indices.props[0].children[1]
    meshes.append(no_indices)
    meshes.append(poly_mesh('index_past_points', counts=[[4]], indices=[[0, 1, 2, 7]], positions=QUAD['positions']))
    nested = poly_mesh('colors_nested', **QUAD, colors=[[1, 0, 0] * 4], nested_color=True)
    direct = Prop('Cd2', 'array', 'Float32', 3, [[0, 1, 0] * 4], [('geoScope', 'vtx'), ('interpretation', 'rgb')],
                  constant=True)
    nested.props[0].children[-1].children.append(direct)
    meshes.append(nested)
    return write_archive(Obj('', children=[xform('group', [0x10], [0, 0, 0], extra_children=meshes)]))


def fixture_meshes_animated():
    """A triangle whose positions move over three samples (normals per corner on all three),
    under a transform animated over the same three samples; a second mesh whose normals have
    one sample fewer than its positions."""
    def moved(dx):
        return [0 + dx, 0, 0, 1 + dx, 0, 0, 0 + dx, 1, 0]
    frames = 3
    tri = poly_mesh('moving', counts=[[3]] * frames, indices=[[0, 1, 2]] * frames,
                    positions=[moved(f) for f in range(frames)], normals=[[0, 0, 1] * 3] * frames,
                    normal_scope='fvr', time_sampling=1)
    short = poly_mesh('short_normals', counts=[[3]] * frames, indices=[[0, 1, 2]] * frames,
                      positions=[moved(f) for f in range(frames)], normals=[[0, 0, 1] * 3] * (frames - 1),
                      normal_scope='fvr', time_sampling=1)
    parent = xform('mover', [0x10], None, extra_children=[tri, short],
                   samples=[[f, 0, 0] for f in range(frames)])
    return write_archive(Obj('', children=[parent]), [(1, 1.0, [0.0]), (frames, 1.0 / 24, [0.0])])


def fixture_particles(frames_filled=3):
    """A particle cache as the writer lays it out at 60 frames per second: two frames of three
    particles, one frame of none, with the density attribute. With frames_filled below 3 the later
    frames keep their reserved slots empty: the archive an export stopped after that many frames
    left when it was closed without being shortened."""
    def props(frames_ids, frames_p, frames_v, frames_d):
        n = len(frames_ids)
        bounds = []
        for p in frames_p:
            if not p:
                bounds.append([0.0] * 6)
                continue
            xs, ys, zs = p[0::3], p[1::3], p[2::3]
            bounds.append([min(xs), min(ys), min(zs), max(xs), max(ys), max(zs)])

        def per_frame(name, kind, pod, extent, samples, metadata):
            samples = [v if f < frames_filled else None for f, v in enumerate(samples)]
            return Prop(name, kind, pod, extent, samples, metadata, time_sampling=1)
        return [
            Prop('.xform', 'compound', metadata=[('schema', 'AbcGeom_Xform_v3')], children=[
                Prop('.vals', 'scalar', 'Float64', 16, [[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]]),
                Prop('.inherits', 'scalar', 'Boolean', 1, [[True]]),
                Prop('.ops', 'scalar', 'Uint8', 1, [[0x30]]),
            ])], [
            Prop('.geom', 'compound', metadata=[('schema', 'AbcGeom_Points_v1'),
                                                 ('schemaBaseType', 'AbcGeom_GeomBase_v1')], children=[
                per_frame('.selfBnds', 'scalar', 'Float64', 6, bounds, [('interpretation', 'box')]),
                per_frame('.pointIds', 'array', 'Uint64', 1, frames_ids, [('geoScope', 'var')]),
                per_frame('P', 'array', 'Float32', 3, frames_p, [('interpretation', 'point'), ('geoScope', 'var')]),
                per_frame('.velocities', 'array', 'Float32', 3, frames_v, [('interpretation', 'vector')]),
                Prop('.arbGeomParams', 'compound', children=[
                    per_frame('density', 'array', 'Float32', 1, frames_d,
                              [('arrayExtent', '1'), ('geoScope', 'var'), ('isGeomParam', 'true'),
                               ('podExtent', '1'), ('podName', 'float32_t')])]),
            ])]
    ids = [[1, 2, 3], [1, 2, 4], []]
    p = [[0, 0, 0, 1, 2, 3, -1, 0.5, 2], [0.5, 0, 0, 1.5, 2, 3, 4, 4, 4], []]
    v = [[1, 0, 0, 0, 1, 0, 0, 0, 1], [1, 0, 0, 0, 1, 0, 0, 0, 1], []]
    d = [[0.25, 0.5, 1], [0.25, 0.5, 2], []]
    xform_props, geom_props = props(ids, p, v, d)
    points = Obj('smoke', [('schema', 'AbcGeom_Points_v1'), ('schemaBaseType', 'AbcGeom_GeomBase_v1'),
                           ('schemaObjTitle', 'AbcGeom_Points_v1:.geom')], geom_props)
    system = Obj('smoke', [('schema', 'AbcGeom_Xform_v3'), ('schemaObjTitle', 'AbcGeom_Xform_v3:.xform')],
                 xform_props, [points])
    return write_archive(Obj('', children=[system]), [(1, 1.0, [0.0]), (3, 1.0 / 60, [0.0])], fps=60.0)


def fixture_time_samplings():
    """Time samplings 0 to 4: the default one, 24 per second with 48 samples, two samples per
    cycle of 1 s (at 0 and 0.5), and an acyclic one listing 0, 0.1 and 0.5; a transform on each
    of the last three."""
    samplings = [(1, 1.0, [0.0]), (48, 1.0 / 24, [0.0]), (4, 1.0, [0.0, 0.5]), (3, ACYCLIC, [0.0, 0.1, 0.5])]
    children = []
    for ts, count in ((1, 48), (2, 4), (3, 3)):
        obj = xform('on_%d' % ts, [0x10], None, samples=[[i, 0, 0] for i in range(count)])
        obj.props[0].children[0].time_sampling = ts
        children.append(obj)
    return write_archive(Obj('', children=children), samplings)


FIXTURES = {
    'time_samplings': fixture_time_samplings,
    'xform_ops': fixture_xform_ops,
    'camera_under_xform': fixture_camera,
    'meshes_static': fixture_meshes_static,
    'meshes_animated': fixture_meshes_animated,
    'particles': fixture_particles,
}


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name, make in FIXTURES.items():
        with open(os.path.join(argv[1], name + '.abc'), 'wb') as f:
            f.write(make())
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
