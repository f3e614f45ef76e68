#!/usr/bin/env python3
"""Self-test of the Ogawa tools: the SpookyHash against digests of an independent
implementation, the committed fixtures against what ogawa_make.py writes now, the dumps of those
fixtures, and one damaged archive per kind of violation the dumper must refuse."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import ogawa_dump  # noqa: E402
import ogawa_make  # noqa: E402
import spooky  # noqa: E402

FIXTURE_DIR = os.path.join(HERE, '..', 'kam', 'data', 'abc')
DATA_BIT = 1 << 63


def u64(b, pos):
    return struct.unpack_from('<Q', b, pos)[0]


def put64(b, pos, v):
    struct.pack_into('<Q', b, pos, v)


def slot(b, group, i):
    return u64(b, group + 8 + 8 * i)


def find(props, name):
    return next(p for p in props if p['name'] == name)


class Spooky(unittest.TestCase):
    def test_digests_of_an_independent_implementation(self):
        rows = 0
        with open(os.path.join(HERE, 'data', 'spooky_digests.tsv')) as f:
            for line in f:
                if line.startswith('#'):
                    continue
                n, want = line.split()
                message = bytes((i * 7 + 3) & 0xFF for i in range(int(n)))
                self.assertEqual(spooky.digest(message).hex(), want, n)
                rows += 1
        # Both the short hash and the block hash, on either side of each boundary.
        self.assertGreaterEqual(rows, 20)


class Fixtures(unittest.TestCase):
    def test_committed_fixtures_are_what_the_maker_writes(self):
        for name, make in ogawa_make.FIXTURES.items():
            with open(os.path.join(FIXTURE_DIR, name + '.abc'), 'rb') as f:
                self.assertEqual(f.read(), make(), name + ': run ogawa_make.py tests/kam/data/abc')

    def dump(self, name, **flags):
        return ogawa_dump.dump(ogawa_make.FIXTURES[name](), values=True, **flags)

    def test_transforms_keep_their_operations_and_values(self):
        top = self.dump('xform_ops')['top']
        got = {}
        for obj in top['children']:
            self.assertEqual(obj['metadata']['schema'], 'AbcGeom_Xform_v3')
            xform = find(obj['properties'], '.xform')
            vals, ops = find(xform['properties'], '.vals'), find(xform['properties'], '.ops')
            got[obj['name']] = (ops['samples'][0]['values'], vals['samples'][0]['values'], vals['info'])
        self.assertEqual(got['translate'][:2], ([0x10], [5, 6, 7]))
        self.assertEqual(got['scale_translate'][:2], ([0x10, 0x00], [1, 2, 3, 2, 2, 2]))
        self.assertEqual(got['rotate'][:2], ([0x20], [0, 0, 1, 90]))
        self.assertEqual(len(got['matrix'][1]), 16)
        # Constant: bit 11 set, one stored sample; Float64 x 3 on time sampling 0.
        self.assertEqual(got['translate'][2], '0x0ff039b9')

    def test_time_samplings(self):
        d = self.dump('time_samplings')
        got = [(t['max_samples'], t['samples_per_cycle'], t['times']) for t in d['time_samplings']]
        self.assertEqual(got, [(1, 1, [0]), (48, 1, [0]), (4, 2, [0, 0.5]), (3, 0xFFFFFFFF, [0, 0.1, 0.5])])
        self.assertTrue(d['time_samplings'][3]['acyclic'])
        for obj, ts, count in zip(d['top']['children'], (1, 2, 3), (48, 4, 3)):
            vals = find(find(obj['properties'], '.xform')['properties'], '.vals')
            self.assertEqual((vals['time_sampling'], vals['next_sample_index'], len(vals['samples'])), (ts, count, count))

    def test_camera_under_a_translated_parent(self):
        d = self.dump('camera_under_xform')
        self.assertEqual([t['max_samples'] for t in d['time_samplings']], [1, 48, 48])
        self.assertEqual(d['time_samplings'][2]['time_per_cycle'], 1 / 24)
        a = d['top']['children'][0]
        self.assertEqual((a['name'], a['metadata']['schema']), ('A', 'AbcGeom_Xform_v3'))
        self.assertEqual(find(find(a['properties'], '.xform')['properties'], '.vals')['samples'][0]['values'], [1, 2, 3])
        b = a['children'][0]
        self.assertEqual((b['name'], b['metadata']['schema']), ('B', 'AbcGeom_Camera_v1'))
        core = find(find(b['properties'], '.geom')['properties'], '.core')
        self.assertEqual((core['pod'], core['extent'], core['time_sampling']), ('Float64', 16, 2))
        values = core['samples'][0]['values']
        self.assertEqual((values[0], values[1], values[14], values[15]), (35, 3.6, 0, 100000))

    def test_meshes(self):
        meshes = self.dump('meshes_static')['top']['children'][0]['children']
        names = [m['name'] for m in meshes]
        self.assertEqual(names, ['quad', 'normals_vtx', 'normals_colors_vtx', 'colors_fvr_rgba', 'colors_half',
                                 'normals_fvr', 'normals_con', 'positions_f64', 'schema_blank', 'no_geom',
                                 'no_face_indices', 'index_past_points', 'colors_nested'])
        self.assertEqual([p['name'] for p in meshes[9]['properties']], [])
        self.assertNotIn('.faceIndices', [p['name'] for p in find(meshes[10]['properties'], '.geom')['properties']])
        by_name = {m['name']: m for m in meshes}
        self.assertEqual(by_name['schema_blank']['metadata']['schema'], 'AbcGeom_PolyMesh_v1 ')
        geom = find(by_name['normals_colors_vtx']['properties'], '.geom')['properties']
        self.assertEqual(find(geom, '.faceCounts')['samples'][0]['values'], [3, 2, 4])
        self.assertEqual(find(geom, 'P')['samples'][0]['dims'], [6])
        for p in ('.faceCounts', '.faceIndices', 'P', 'N'):
            self.assertEqual((find(geom, p)['first_changed'], find(geom, p)['last_changed']), (0, 0), p)
        cd = find(find(geom, '.arbGeomParams')['properties'], 'Cd')
        self.assertEqual((cd['metadata']['interpretation'], cd['metadata']['geoScope']), ('rgb', 'vtx'))
        rgba = find(find(find(by_name['colors_fvr_rgba']['properties'], '.geom')['properties'],
                         '.arbGeomParams')['properties'], 'Cd')
        self.assertEqual((rgba['pod'], rgba['extent'], rgba['samples'][0]['values'][:4]), ('Uint8', 4, [255, 128, 0, 255]))
        nested = find(find(by_name['colors_nested']['properties'], '.geom')['properties'], '.arbGeomParams')
        self.assertEqual([p['name'] for p in nested['properties']], ['nested', 'Cd2'])
        self.assertEqual(find(find(by_name['positions_f64']['properties'], '.geom')['properties'], 'P')['pod'], 'Float64')

        animated = self.dump('meshes_animated')['top']['children'][0]
        vals = find(find(animated['properties'], '.xform')['properties'], '.vals')
        self.assertEqual([s['values'] for s in vals['samples']], [[0, 0, 0], [1, 0, 0], [2, 0, 0]])
        moving = find(animated['children'][0]['properties'], '.geom')['properties']
        p = find(moving, 'P')
        self.assertEqual((p['next_sample_index'], p['first_changed'], p['last_changed'], p['time_sampling']), (3, 1, 2, 1))
        self.assertEqual([s['values'][0] for s in p['samples']], [0, 1, 2])
        short = find(animated['children'][1]['properties'], '.geom')['properties']
        self.assertEqual(find(short, 'N')['next_sample_index'], 2)

    def test_particle_cache_frames(self):
        d = self.dump('particles', writer=True, with_particles=True)
        frames = d['particles']['smoke']
        self.assertEqual(len(frames), 3)
        self.assertEqual(frames[0]['ids'], [1, 2, 3])
        self.assertEqual(frames[1]['positions'], [[0.5, 0, 0], [1.5, 2, 3], [4, 4, 4]])
        self.assertEqual(frames[0]['velocities'][2], [0, 0, 1])
        self.assertEqual(frames[1]['bounds'], [0.5, 0, 0, 4, 4, 4])
        self.assertEqual(frames[1]['attributes'], {'density': [0.25, 0.5, 2]})
        self.assertEqual(frames[2], {'bounds': [0] * 6, 'ids': [], 'positions': [], 'velocities': [],
                                     'attributes': {'density': []}})
        geom = find(d['top']['children'][0]['children'][0]['properties'], '.geom')['properties']
        self.assertEqual({p['name']: p['info'] for p in geom if p['type'] != 'compound'},
                         {'.selfBnds': '0x0ff061b9', '.pointIds': '0x0ff0117a', 'P': '0x0ff031aa',
                          '.velocities': '0x0ff031aa'})
        # An archive still being written may lack its later samples: they read as missing
        # frames, and only with --open.
        b = bytearray(ogawa_make.fixture_particles(frames_filled=1))
        b[5] = 0
        frames = ogawa_dump.dump(bytes(b), writer=True, allow_open=True, with_particles=True)['particles']['smoke']
        self.assertEqual([f['positions'] is None for f in frames], [False, True, True])
        self.assertEqual(frames[0]['ids'], [1, 2, 3])

    def test_cli(self):
        with tempfile.TemporaryDirectory() as tmp:
            good = os.path.join(tmp, 'p.abc')
            with open(good, 'wb') as f:
                f.write(ogawa_make.FIXTURES['particles']())
            run = subprocess.run([sys.executable, os.path.join(HERE, 'ogawa_dump.py'), '--writer', '--particles', good],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn('"smoke"', run.stdout)
            bad = os.path.join(tmp, 'bad.abc')
            with open(bad, 'wb') as f:
                f.write(b'Ogawb' + bytes(20))
            run = subprocess.run([sys.executable, os.path.join(HERE, 'ogawa_dump.py'), bad], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertEqual(run.stderr, 'ogawa_dump: %s: no "Ogawa" magic\n' % bad)


def particles_layout():
    """The particle fixture with the positions of a few places in it."""
    b = bytearray(ogawa_make.FIXTURES['particles']())
    root = u64(b, 8)
    top = slot(b, root, 2)
    system = slot(b, top, 1)
    points = slot(b, system, 1)
    geom_compound = slot(b, points, 0)
    geom = slot(b, geom_compound, 0)
    positions = slot(b, geom, 2)  # P's sample group
    return b, {'root': root, 'top': top, 'geom': geom, 'positions': positions}


def deep_chain(depth):
    obj = ogawa_make.Obj('leaf')
    for i in range(depth):
        obj = ogawa_make.Obj('level%d' % i, children=[obj])
    return ogawa_make.write_archive(ogawa_make.Obj('', children=[obj]))


class Violations(unittest.TestCase):
    def cases(self):
        b, at = particles_layout()
        first_p = slot(b, at['positions'], 0) & ~DATA_BIT

        def edited(change):
            c = bytearray(b)
            change(c)
            return bytes(c)

        def unaligned(c):
            c += bytes((4 - len(c)) % 8)
            pos = len(c)
            c += struct.pack('<Qi', 4, 0)
            put64(c, at['root'] + 8, pos | DATA_BIT)

        def trailer(c):
            headers = slot(c, at['top'], 2) & ~DATA_BIT
            key = headers + 8 + u64(c, headers) - 32
            c[key] ^= 1

        def time_per_cycle(c):
            samplings = slot(c, at['root'], 4) & ~DATA_BIT
            struct.pack_into('<d', c, samplings + 8 + 4, -1.0)

        def frame_samples(count):
            # The maximum sample count of time sampling 1, the particles' frames.
            def change(c):
                samplings = slot(c, at['root'], 4) & ~DATA_BIT
                struct.pack_into('<I', c, samplings + 8 + 24, count)
            return change

        yield 'short file', bytes(b[:16]), 'too short'
        yield 'magic', edited(lambda c: c.__setitem__(4, ord('b'))), 'no "Ogawa" magic'
        yield 'never closed', edited(lambda c: c.__setitem__(5, 0)), 'frozen byte 0x00'
        yield 'version bytes', edited(lambda c: c.__setitem__(7, 2)), 'version bytes 0002'
        yield 'root outside', edited(lambda c: put64(c, 8, len(c))), 'root position'
        yield 'five root children', edited(lambda c: put64(c, at['root'], 5)), 'at least 6'
        yield 'group count overflow', edited(lambda c: put64(c, at['geom'], 1 << 61)), 'more than the file holds'
        yield 'library version 9998', edited(lambda c: struct.pack_into('<i', c, 96, 9998)), 'below 9999'
        yield 'negative time per cycle', edited(time_per_cycle), 'time per cycle -1.0'
        yield 'block past the end', edited(lambda c: put64(c, first_p, 1 << 20)), 'runs past the end'
        yield 'unaligned block', edited(unaligned), 'not 8-byte aligned'
        yield 'sample key', edited(lambda c: c.__setitem__(first_p + 8, c[first_p + 8] ^ 1)), 'is not the key'
        yield 'two slots, one block', edited(lambda c: put64(c, at['positions'] + 24, slot(c, at['positions'], 0))), \
            'overlaps'
        yield 'a group inside itself', edited(lambda c: put64(c, at['geom'] + 8, at['geom'])), 'reached a second time'
        yield 'headers trailer', edited(trailer), 'headers key does not match'
        yield 'nesting past 256', deep_chain(260), 'deeper than 256'
        # Closed with three frames declared and one written: Alembic's reader fails on the
        # second frame of every property.
        yield 'frames never written', ogawa_make.fixture_particles(frames_filled=1), \
            '".selfBnds" sample 1: never written (slot 0x0), though 3 samples are declared'
        yield 'a sample slot holding nothing', edited(lambda c: put64(c, at['positions'] + 8, DATA_BIT)), \
            '"P" sample 0: never written'
        yield 'more samples than the time sampling', edited(frame_samples(2)), \
            '3 samples declared, but time sampling 1 has at most 2'

    def test_each_violation_is_refused_with_its_message(self):
        for what, data, message in self.cases():
            with self.subTest(what):
                with self.assertRaises(ogawa_dump.Violation) as caught:
                    ogawa_dump.dump(data)
                self.assertIn(message, str(caught.exception))

    def test_writer_conventions(self):
        # The same archive passes as an open one when asked, and the meshes fixture (constant
        # properties, which the particle writer never writes) fails the writer's conventions.
        b, _ = particles_layout()
        b[5] = 0
        ogawa_dump.dump(bytes(b), writer=True, allow_open=True)
        with self.assertRaises(ogawa_dump.Violation) as caught:
            ogawa_dump.dump(ogawa_make.FIXTURES['meshes_static'](), writer=True)
        self.assertIn('the writer', str(caught.exception))
        ogawa_dump.dump(deep_chain(250))
        # The writer declares on time sampling 1 the frames every property holds.
        b, at = particles_layout()
        samplings = slot(b, at['root'], 4) & ~DATA_BIT
        struct.pack_into('<I', b, samplings + 8 + 24, 4)
        ogawa_dump.dump(bytes(b))
        with self.assertRaises(ogawa_dump.Violation) as caught:
            ogawa_dump.dump(bytes(b), writer=True)
        self.assertIn('3 samples declared; the writer gives every property on time sampling 1 its 4',
                      str(caught.exception))


if __name__ == '__main__':
    unittest.main()
