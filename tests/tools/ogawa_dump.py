#!/usr/bin/env python3
"""Walks an Ogawa archive (Alembic's container), checks it, and prints it as JSON.

    ogawa_dump.py [--writer] [--open] [--values] [--particles] FILE

Checked always: the head (magic "Ogawa", the frozen byte, version bytes 00 01, the root
position); that every group and data block lies inside the file, starts on a multiple of 8 and
overlaps no other; the root's six children and their kinds, the archive and library versions,
the archive metadata, the time samplings and the indexed metadata; the object tree (headers
block, child groups, the two trailer keys) and every compound with its property headers (info
word fields, names, metadata, sample counts, changed indices, time-sampling index); that each
property group holds every stored sample it needs, each a data block inside the file (a slot
that never got a sample, as an archive closed with fewer frames than it declared has, is a
violation: Alembic's reader fails on it), that each sample's 16-byte key is the SpookyHash V2 of
its bytes, that stored dimensions agree with the bytes, and that no property declares more
samples than its time sampling's maximum sample count. A group met twice (a cycle or shared
storage) or nesting deeper than 256 is a violation.

--writer adds the conventions of this system's particle-cache writer: exactly six root
children at the offsets that follow from the metadata length, library version 10716, the two
metadata entries and two time samplings it writes, every header with four-byte fields and inline
metadata, one dimensions word per array sample, and every property on time sampling 1 holding
exactly that sampling's maximum sample count. --open accepts an archive that was never closed
(frozen byte 0x00), whose later slots may not have their samples yet. --values adds every
sample's decoded values. --particles adds, per points object, each frame's ids, positions,
velocities, bounds and attributes (null, in an open archive, for a frame that has no sample
yet).

Exit status 0 with the JSON on standard output; 1 with "ogawa_dump: FILE: message" on standard
error at the first violation.
"""

import json
import math
import struct
import sys

import spooky

DATA_BIT = 1 << 63
ACYCLIC = sys.float_info.max / 32
MAX_DEPTH = 256

POD_NAMES = ['Boolean', 'Uint8', 'Int8', 'Uint16', 'Int16', 'Uint32', 'Int32', 'Uint64', 'Int64',
             'Float16', 'Float32', 'Float64', 'String', 'Wstring']
POD_SIZES = [1, 1, 1, 2, 2, 4, 4, 8, 8, 2, 4, 8, 0, 0]
POD_FORMATS = ['?', 'B', 'b', 'H', 'h', 'I', 'i', 'Q', 'q', 'e', 'f', 'd', None, None]
TYPE_NAMES = ['compound', 'scalar', 'array', 'array']


class Violation(Exception):
    pass


def parse_metadata(text):
    """Entries split at ";", key and value at the first "="; the first of a key wins."""
    out = {}
    rest = text
    while True:
        cut = rest.find(b';')
        if cut < 0:
            if not rest:
                break
            entry, rest, last = rest, b'', True
        else:
            entry, rest, last = rest[:cut], rest[cut + 1:], False
        key, _, value = entry.partition(b'=')
        k = key.decode('utf-8', 'replace')
        if k not in out:
            out[k] = value.decode('utf-8', 'replace')
        if last:
            break
    return out


class Archive:
    def __init__(self, data, writer=False, allow_open=False, values=False):
        self.data = data
        self.writer = writer
        self.allow_open = allow_open
        self.values = values
        self.regions = [(0, 16, 'the file header')]
        self.groups_seen = set()

    # --- bytes ---

    def fail(self, message):
        raise Violation(message)

    def u64(self, pos):
        return struct.unpack_from('<Q', self.data, pos)[0]

    def fits(self, pos, size):
        return pos <= len(self.data) and size <= len(self.data) - pos

    def region(self, pos, size, what):
        if pos % 8:
            self.fail('%s at %d is not 8-byte aligned' % (what, pos))
        self.regions.append((pos, pos + size, what))

    def group(self, ref, what):
        """The child references of the group at ref (0: the empty group)."""
        if ref & DATA_BIT:
            self.fail('%s: expected a group, found a data reference 0x%x' % (what, ref))
        if ref == 0:
            return []
        if ref in self.groups_seen:
            self.fail('%s: the group at %d is reached a second time' % (what, ref))
        self.groups_seen.add(ref)
        if not self.fits(ref, 8):
            self.fail('%s: group at %d lies outside the file of %d bytes' % (what, ref, len(self.data)))
        count = self.u64(ref)
        if count > (len(self.data) - ref - 8) // 8:
            self.fail('%s: group at %d has %d children, more than the file holds' % (what, ref, count))
        self.region(ref, 8 + 8 * count, what + ' (group)')
        return list(struct.unpack_from('<%dQ' % count, self.data, ref + 8))

    def block(self, ref, what):
        """The content of the data block at ref (0 or the data bit alone: empty)."""
        if ref and not ref & DATA_BIT:
            self.fail('%s: expected a data block, found a group reference %d' % (what, ref))
        pos = ref & ~DATA_BIT
        if pos == 0:
            return b''
        if not self.fits(pos, 8):
            self.fail('%s: data block at %d lies outside the file of %d bytes' % (what, pos, len(self.data)))
        size = self.u64(pos)
        if not self.fits(pos + 8, size):
            self.fail('%s: data block at %d of %d bytes runs past the end of the file' % (what, pos, size))
        self.region(pos, 8 + size, what + ' (data)')
        return bytes(self.data[pos + 8:pos + 8 + size])

    def check_overlaps(self):
        spans = sorted(self.regions)
        for (a0, a1, aw), (b0, b1, bw) in zip(spans, spans[1:]):
            if b0 < a1:
                self.fail('%s [%d, %d) overlaps %s [%d, %d)' % (bw, b0, b1, aw, a0, a1))

    # --- the archive ---

    def walk(self):
        d = self.data
        if len(d) < 17:
            self.fail('%d bytes: too short for an archive' % len(d))
        if d[:5] != b'Ogawa':
            self.fail('no "Ogawa" magic')
        frozen = d[5]
        if frozen != 0xFF and not (self.allow_open and frozen == 0x00):
            self.fail('frozen byte 0x%02x (a closed archive has 0xff)' % frozen)
        if d[6:8] != b'\x00\x01':
            self.fail('version bytes %s, expected 00 01' % d[6:8].hex())
        root_pos = self.u64(8)
        if root_pos >= len(d):
            self.fail('root position %d lies outside the file of %d bytes' % (root_pos, len(d)))
        root = self.group(root_pos, 'the root')
        if len(root) < 6:
            self.fail('the root has %d children, at least 6 needed' % len(root))
        kinds = ['data' if r & DATA_BIT else 'group' for r in root[:6]]
        if kinds != ['data', 'data', 'group', 'data', 'data', 'data']:
            self.fail('root children are %s' % ', '.join(kinds))
        version = self.block(root[0], 'the archive version')
        if len(version) != 4 or struct.unpack('<i', version)[0] != 0:
            self.fail('archive version block %s, expected the i32 0' % version.hex())
        library = self.block(root[1], 'the library version')
        library_version = struct.unpack('<i', library)[0] if len(library) == 4 else 0
        if library_version < 9999:
            self.fail('library version %d below 9999' % library_version)
        self.time_samplings = self.read_time_samplings(self.block(root[4], 'the time samplings'))
        self.indexed = self.read_indexed_metadata(self.block(root[5], 'the indexed metadata'))
        metadata_text = self.block(root[3], 'the archive metadata')
        metadata = parse_metadata(metadata_text)
        if self.writer:
            self.check_writer_head(root_pos, root, library_version, metadata, metadata_text)
        self.depth = 0
        top = self.read_object(root[2], '', {}, 'the top object', 0)
        self.check_overlaps()
        return {
            'size': len(d),
            'frozen': frozen == 0xFF,
            'archive_version': 0,
            'library_version': library_version,
            'metadata': metadata,
            'time_samplings': self.time_samplings,
            'indexed_metadata': self.indexed[1:],
            'top': top,
        }

    def check_writer_head(self, root_pos, root, library_version, metadata, metadata_text):
        if len(root) != 6:
            self.fail('the root has %d children; the writer writes 6' % len(root))
        if library_version != 10716:
            self.fail('library version %d; the writer writes 10716' % library_version)
        if list(metadata) != ['FramesPerTimeUnit', '_ai_AlembicVersion'] or \
                metadata['_ai_AlembicVersion'] != 'Alembic 1.7.16':
            self.fail('archive metadata %r is not the writer\'s' % metadata)
        if root[5] != DATA_BIT:
            self.fail('root child 5 is 0x%x; the writer leaves the indexed metadata empty' % root[5])
        ts = self.time_samplings
        if len(ts) != 2 or ts[0]['max_samples'] != 1 or ts[0]['time_per_cycle'] != 1.0 or ts[0]['times'] != [0.0] \
                or ts[1]['times'] != [0.0]:
            self.fail('time samplings %r are not the writer\'s' % ts)
        fps = float(metadata['FramesPerTimeUnit'])
        if ts[1]['time_per_cycle'] != 1.0 / fps:
            self.fail('time per frame %r does not match %s frames per second' % (ts[1]['time_per_cycle'], fps))
        # The head as the writer lays it out: every offset follows from the metadata length.
        def aligned(v):
            return (v + 7) // 8 * 8
        samplings = aligned(104 + 8 + len(metadata_text))
        expected = [(root_pos, 16, 'root group'), (root[0], DATA_BIT | 72, 'version block'),
                    (root[1], DATA_BIT | 88, 'library version block'), (root[3], DATA_BIT | 104, 'metadata block'),
                    (root[4], DATA_BIT | samplings, 'time samplings block'),
                    (root[2], samplings + 8 + 48, 'top object group')]
        for got, want, what in expected:
            if got != want:
                self.fail('%s at 0x%x, the writer puts it at 0x%x' % (what, got, want))

    def read_time_samplings(self, b):
        out = []
        pos = 0
        while pos < len(b):
            if len(b) - pos < 16:
                self.fail('time sampling %d: its 16 fixed bytes do not fit' % len(out))
            max_samples, tpc, n = struct.unpack_from('<IdI', b, pos)
            if not (0 <= tpc <= ACYCLIC):
                self.fail('time sampling %d: time per cycle %r outside 0 .. the acyclic value' % (len(out), tpc))
            if n > (len(b) - pos - 16) // 8:
                self.fail('time sampling %d: %d sample times do not fit' % (len(out), n))
            times = list(struct.unpack_from('<%dd' % n, b, pos + 16))
            out.append({'max_samples': max_samples, 'time_per_cycle': tpc, 'acyclic': tpc == ACYCLIC,
                        'samples_per_cycle': 0xFFFFFFFF if tpc == ACYCLIC else n, 'times': times})
            pos += 16 + 8 * n
        return out

    def read_indexed_metadata(self, b):
        out = [{}]
        pos = 0
        while pos < len(b):
            n = b[pos]
            if n > len(b) - pos - 1:
                self.fail('indexed metadata entry %d runs past its block' % len(out))
            out.append(parse_metadata(b[pos + 1:pos + 1 + n]))
            pos += 1 + n
        return out

    def metadata_at(self, index, what):
        if index >= len(self.indexed):
            self.fail('%s: metadata index %d, only %d indexed entries' % (what, index, len(self.indexed)))
        return self.indexed[index]

    # --- objects ---

    def read_object(self, ref, name, metadata, what, depth):
        if depth > MAX_DEPTH:
            self.fail('%s: objects nest deeper than %d' % (what, MAX_DEPTH))
        children = self.group(ref, what)
        obj = {'name': name, 'metadata': metadata, 'properties': [], 'children': []}
        if not children:
            if self.writer:
                self.fail('%s: an empty group; the writer gives every object its properties and headers' % what)
            return obj
        headers = []
        last = children[-1]
        if last & DATA_BIT:
            block = self.block(last, what + ' headers')
            if len(block) < 32:
                self.fail('%s: headers block of %d bytes, shorter than its 32-byte trailer' % (what, len(block)))
            headers = self.read_object_headers(block, what)
            # The trailer: the key of the block's length word and its headers, then the key of
            # sixteen zero bytes.
            body = block[:len(block) - 32]
            if block[-32:-16] != spooky.digest(struct.pack('<Q', len(block)) + body):
                self.fail('%s: the headers key does not match the headers' % what)
            if block[-16:] != spooky.digest(bytes(16)):
                self.fail('%s: the second trailer key is not the key of 16 zero bytes' % what)
        if len(children) != len(headers) + 2:
            self.fail('%s: group of %d children for %d child objects (expected %d)'
                      % (what, len(children), len(headers), len(headers) + 2))
        if not children[0] & DATA_BIT:
            obj['properties'] = self.read_compound(children[0], what + ' properties', depth + 1)
        for i, (child_name, child_metadata) in enumerate(headers):
            obj['children'].append(self.read_object(children[i + 1], child_name, child_metadata,
                                                    'object "%s"' % child_name, depth + 1))
        return obj

    def read_object_headers(self, block, what):
        end = len(block) - 32
        pos = 0
        out = []
        while pos < end:
            if end - pos < 4:
                self.fail('%s: a child name length does not fit' % what)
            n = struct.unpack_from('<I', block, pos)[0]
            pos += 4
            if n > end - pos or end - pos - n < 1:
                self.fail('%s: a child name of %d bytes does not fit' % (what, n))
            name = block[pos:pos + n].decode('utf-8', 'replace')
            pos += n
            index = block[pos]
            pos += 1
            if index == 255:
                if end - pos < 4:
                    self.fail('%s: inline metadata length of "%s" does not fit' % (what, name))
                m = struct.unpack_from('<I', block, pos)[0]
                pos += 4
                if m > end - pos:
                    self.fail('%s: inline metadata of "%s" does not fit' % (what, name))
                metadata = parse_metadata(block[pos:pos + m])
                pos += m
            else:
                if self.writer:
                    self.fail('%s: "%s" has indexed metadata; the writer writes it inline' % (what, name))
                metadata = self.metadata_at(index, what)
            out.append((name, metadata))
        if pos != end:
            self.fail('%s: child headers end at %d, past the trailer at %d' % (what, pos, end))
        return out

    # --- properties ---

    def read_compound(self, ref, what, depth):
        if depth > MAX_DEPTH:
            self.fail('%s: properties nest deeper than %d' % (what, MAX_DEPTH))
        children = self.group(ref, what)
        if not children or not children[-1] & DATA_BIT:
            return []
        headers = self.read_property_headers(self.block(children[-1], what + ' headers'), what)
        if len(children) != len(headers) + 1:
            self.fail('%s: group of %d children for %d properties (expected %d)'
                      % (what, len(children), len(headers), len(headers) + 1))
        out = []
        for i, prop in enumerate(headers):
            where = '%s / "%s"' % (what, prop['name'])
            if prop['type'] == 'compound':
                prop['properties'] = self.read_compound(children[i], where, depth + 1)
            else:
                prop['samples'] = self.read_samples(children[i], prop, where)
            out.append(prop)
        return out

    def read_property_headers(self, b, what):
        out = []
        pos = 0

        def hinted(width):
            nonlocal pos
            if width == 0 or len(b) - pos < width:
                return 0
            value = int.from_bytes(b[pos:pos + width], 'little')
            pos += width
            return value

        while pos < len(b):
            if len(b) - pos < 4:
                self.fail('%s: a property info word does not fit' % what)
            info = struct.unpack_from('<I', b, pos)[0]
            pos += 4
            kind = TYPE_NAMES[info & 3]
            hint = (info >> 2) & 3
            width = [1, 2, 4, 0][hint]
            if info >> 28:
                self.fail('%s: info word 0x%08x uses bits 28..31' % (what, info))
            prop = {'name': None, 'type': kind, 'info': '0x%08x' % info}
            if kind != 'compound':
                pod = (info >> 4) & 15
                if pod >= 14:
                    self.fail('%s: info word 0x%08x has plain-old-data type %d' % (what, info, pod))
                prop['pod'] = POD_NAMES[pod]
                prop['extent'] = (info >> 12) & 255
                prop['scalar_like'] = bool(info & 1)
                prop['homogeneous'] = bool(info & 0x400)
                n = hinted(width)
                if info & 0x200:
                    first, last = hinted(width), hinted(width)
                elif info & 0x800:
                    first, last = 0, 0
                else:
                    first, last = 1, n - 1
                ts = hinted(width) if info & 0x100 else 0
                prop.update({'next_sample_index': n, 'first_changed': first, 'last_changed': last,
                             'time_sampling': ts})
                if ts >= len(self.time_samplings):
                    self.fail('%s: time sampling %d of %d' % (what, ts, len(self.time_samplings)))
                most = self.time_samplings[ts]['max_samples']
                if n > most:
                    self.fail('%s: %d samples declared, but time sampling %d has at most %d'
                              % (what, n, ts, most))
                if self.writer and ts == 1 and n != most:
                    self.fail('%s: %d samples declared; the writer gives every property on time sampling 1 '
                              'its %d' % (what, n, most))
            n = hinted(width)
            if n > len(b) - pos:
                self.fail('%s: a property name of %d bytes does not fit' % (what, n))
            prop['name'] = b[pos:pos + n].decode('utf-8', 'replace')
            pos += n
            index = (info >> 20) & 255
            if index == 255:
                m = hinted(width)
                if m > len(b) - pos:
                    self.fail('%s: inline metadata of "%s" does not fit' % (what, prop['name']))
                prop['metadata'] = parse_metadata(b[pos:pos + m])
                pos += m
            else:
                prop['metadata'] = self.metadata_at(index, '%s "%s"' % (what, prop['name']))
            if self.writer:
                want = 0x0ff00008 if kind == 'compound' else \
                    (0x0ff00008 | (info & 3) | (info & 0x000FF0F0) | 0x100)
                if info != want or kind != 'compound' and (info & 3) == 3:
                    self.fail('%s: info word 0x%08x of "%s"; the writer would write 0x%08x'
                              % (what, info, prop['name'], want))
            out.append(prop)
        return out

    def stored_index(self, prop, i):
        first, last = prop['first_changed'], prop['last_changed']
        if i < first or (first == 0 and last == 0):
            return 0
        return min(i, last) - first + 1

    def read_samples(self, ref, prop, what):
        children = self.group(ref, what)
        n = prop['next_sample_index']
        array = prop['type'] == 'array'
        per = 2 if array else 1
        if not children:
            if n and self.writer:
                self.fail('%s: %d samples declared and no sample group' % (what, n))
            return []
        stored = max(self.stored_index(prop, i) for i in range(n)) + 1 if n else 0
        if len(children) < per * stored:
            self.fail('%s: %d samples need %d stored ones, the group has %d references'
                      % (what, n, stored, len(children) // per))
        if len(children) != per * stored:
            self.fail('%s: group of %d references for %d stored samples' % (what, len(children), stored))
        pod = POD_NAMES.index(prop['pod'])
        element = POD_SIZES[pod] * prop['extent']
        samples = []
        for j in range(stored):
            where = '%s sample %d' % (what, j)
            block = self.block(children[per * j], where)
            if not block:
                # A slot that never got a sample: only an archive still being written may have
                # one. A closed archive that declares the sample must hold it.
                if not self.allow_open or self.data[5] == 0xFF:
                    self.fail('%s: never written (slot 0x%x), though %d samples are declared'
                              % (where, children[per * j], n))
                samples.append(None)
                continue
            if len(block) < 16:
                self.fail('%s: a sample block of %d bytes, shorter than its key' % (where, len(block)))
            body = block[16:]
            if block[:16] != spooky.digest(body):
                self.fail('%s: its key %s is not the key of its %d bytes (%s)'
                          % (where, block[:16].hex(), len(body), spooky.digest(body).hex()))
            sample = {'bytes': len(body)}
            if array:
                dims_block = self.block(children[2 * j + 1], where + ' dimensions')
                if len(dims_block) % 8:
                    self.fail('%s: dimensions block of %d bytes' % (where, len(dims_block)))
                dims = list(struct.unpack('<%dQ' % (len(dims_block) // 8), dims_block))
                if self.writer and len(dims) != 1:
                    self.fail('%s: %d dimension words; the writer writes one' % (where, len(dims)))
                if element:
                    if len(body) % element:
                        self.fail('%s: %d bytes are not whole elements of %d bytes' % (where, len(body), element))
                    if dims and math.prod(dims) * element != len(body):
                        self.fail('%s: dimensions %r do not hold its %d bytes' % (where, dims, len(body)))
                    if not dims:
                        dims = [len(body) // element]
                sample['dims'] = dims
            elif element and len(body) != element:
                self.fail('%s: a scalar sample of %d bytes where one element is %d' % (where, len(body), element))
            if self.values and POD_FORMATS[pod] and element:
                count = len(body) // POD_SIZES[pod]
                sample['values'] = list(struct.unpack('<%d%s' % (count, POD_FORMATS[pod]), body))
            elif self.values and pod == POD_NAMES.index('String'):
                sample['values'] = body.decode('utf-8', 'replace').split('\0')
            samples.append(sample)
        prop['samples_stored'] = stored
        return samples


# --- particle caches ---

def find(props, name, kind):
    for p in props:
        if p['name'] == name:
            if p['type'] != kind:
                raise Violation('property "%s" is %s, expected %s' % (name, p['type'], kind))
            return p
    return None


def frames_of(prop, group, width):
    """Per logical frame: the sample's values in groups of width, or None when absent."""
    out = []
    for i in range(prop['next_sample_index']):
        first, last = prop['first_changed'], prop['last_changed']
        j = 0 if i < first or (first == 0 and last == 0) else min(i, last) - first + 1
        sample = prop['samples'][j] if j < len(prop['samples']) else None
        if sample is None:
            out.append(None)
            continue
        v = sample['values']
        out.append([v[k:k + width] for k in range(0, len(v), width)] if group else v)
    return out


def particles(archive_json):
    systems = {}

    def walk(obj):
        for child in obj['children']:
            if child['metadata'].get('schema') == 'AbcGeom_Points_v1':
                geom = find(child['properties'], '.geom', 'compound')
                if geom is None:
                    raise Violation('points object "%s" has no ".geom"' % child['name'])
                p = geom['properties']
                need = {name: find(p, name, kind) for name, kind in
                        (('.selfBnds', 'scalar'), ('.pointIds', 'array'), ('P', 'array'), ('.velocities', 'array'))}
                for name, prop in need.items():
                    if prop is None:
                        raise Violation('points object "%s" has no "%s"' % (child['name'], name))
                counts = {prop['next_sample_index'] for prop in need.values()}
                if len(counts) != 1:
                    raise Violation('points object "%s": sample counts differ: %r' % (child['name'], counts))
                bounds = frames_of(need['.selfBnds'], False, 1)
                ids = frames_of(need['.pointIds'], False, 1)
                positions = frames_of(need['P'], True, 3)
                velocities = frames_of(need['.velocities'], True, 3)
                attributes = {}
                arb = find(p, '.arbGeomParams', 'compound')
                for a in (arb['properties'] if arb else []):
                    attributes[a['name']] = frames_of(a, a['extent'] > 1, a['extent'])
                frames = []
                for f in range(len(ids)):
                    if ids[f] is not None and positions[f] is not None and len(positions[f]) != len(ids[f]):
                        raise Violation('points object "%s" frame %d: %d ids, %d positions'
                                        % (child['name'], f, len(ids[f]), len(positions[f])))
                    frames.append({'bounds': bounds[f], 'ids': ids[f], 'positions': positions[f],
                                   'velocities': velocities[f],
                                   'attributes': {k: v[f] for k, v in attributes.items()}})
                systems[child['name']] = frames
            walk(child)

    walk(archive_json['top'])
    return systems


def dump(data, writer=False, allow_open=False, values=False, with_particles=False):
    archive = Archive(data, writer=writer, allow_open=allow_open, values=values or with_particles)
    out = archive.walk()
    if with_particles:
        out['particles'] = particles(out)
    return out


def main(argv):
    flags = {a for a in argv[1:] if a.startswith('--')}
    files = [a for a in argv[1:] if not a.startswith('--')]
    unknown = flags - {'--writer', '--open', '--values', '--particles'}
    if unknown or len(files) != 1:
        sys.stderr.write(__doc__)
        return 2
    path = files[0]
    try:
        with open(path, 'rb') as f:
            data = f.read()
        out = dump(data, writer='--writer' in flags, allow_open='--open' in flags, values='--values' in flags,
                   with_particles='--particles' in flags)
    except (OSError, Violation) as e:
        sys.stderr.write('ogawa_dump: %s: %s\n' % (path, e))
        return 1
    json.dump(out, sys.stdout, indent=1)
    sys.stdout.write('\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
