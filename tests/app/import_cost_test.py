#!/usr/bin/env python3
"""What an imported mesh costs is what its file stores: a command-line export whose Import node
names an Alembic mesh of 32 x 32 vertices that declares 10000 samples and stores two (written by
another program's Alembic library), or one whose 10000 samples alternate two stored arrays,
holds about as much memory at its peak as one that imports a small static mesh, not the
gigabytes of a frame per declared sample. Under an address-space limit, as a farm sets one, the
alternating mesh imports, and a mesh that needs more than the limit leaves is refused in words:
the run ends with its exit code, never with an uncaught exception."""
import os
import re
import shutil
import struct
import subprocess
import sys

import app_test
from app_test import App_Case

SMALL_PROJECT_TOOL = os.environ.get("FUMORAXY_SMALL_PROJECT_TOOL", "")
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kam", "data", "abc")
WARNING = re.compile(r"(?m)^\[(?:WARN|ERR)[^\]]*\] (.*)$")
# A frame per declared sample took 3.2 GB in the reader and as much again in the vertex cache.
MARGIN_KIB = 1 << 20
# An address-space limit the program starts under (its virtual size at start is about 4.2 GB):
# without a budget that knows it, the alternating mesh's upload ended the program with
# std::bad_alloc under it.
ADDRESS_SPACE_LIMIT = 5 << 30

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import ogawa_make  # noqa: E402

FBX_CHAIN_GEN = os.environ.get("FUMORAXY_FBX_CHAIN_GEN", "")
FBX_LONG_CURVE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "fbx_long_curve.py")


def grid_mesh_file(path, n, frames):
    """An n x n grid of quads whose positions differ in each of `frames` stored samples (its
    counts and indices constant): about 12 (n + 1)^2 bytes a frame in the file, and 288 n^2 bytes
    a frame of per-corner vertex lists to read."""
    counts, indices = ogawa_make.grid_quads(n)
    Prop = ogawa_make.Prop
    positions = []
    for f in range(frames):
        p = []
        for y in range(n + 1):
            for x in range(n + 1):
                p += [x, y, f]
        positions.append(struct.pack("<%df" % len(p), *p))
    geom = [Prop(".faceCounts", "array", "Int32", 1, [counts] * frames, time_sampling=1, constant=True),
            Prop(".faceIndices", "array", "Int32", 1, [indices] * frames, time_sampling=1, constant=True),
            Prop("P", "array", "Float32", 3, positions, [("geoScope", "vtx")], time_sampling=1)]
    mesh = ogawa_make.Obj("grid", [("schema", "AbcGeom_PolyMesh_v1")],
                          [Prop(".geom", "compound", metadata=[("schema", "AbcGeom_PolyMesh_v1")], children=geom)])
    data = ogawa_make.write_archive(ogawa_make.Obj("", children=[mesh]), [(1, 1.0, [0.0]), (frames, 1.0 / 24, [0.0])])
    with open(path, "wb") as f:
        f.write(data)


def is_instrumented(program):
    """Whether the program carries a sanitizer, which maps terabytes of shadow memory and so
    cannot start under an address-space limit."""
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


class Import_Cost_Test(App_Case):
    def refused_under_the_limit(self, mesh, limit, name):
        """The warnings naming `name` of an export of `mesh` under the address-space `limit`,
        which ends well and refuses the file in words naming the limit."""
        code, _, stderr = self.export(mesh, prefix=limit, import_kind="linked-import")
        self.assertEqual(code, 0, stderr[-4000:])
        self.assertNotIn("terminate called", stderr)
        warnings = [w for w in WARNING.findall(stderr) if name in w]
        self.assertTrue(any("RLIMIT_AS" in w and "need" in w for w in warnings), "\n".join(warnings) or stderr[-4000:])
        return warnings

    def export(self, mesh, prefix=(), import_kind="import"):
        """The run of an export whose Import node names `mesh`, under the command `prefix`
        ("linked-import": the node feeds the emitter, so the export waits for its read)."""
        project = os.path.join(self.r.root, "import.fumo")
        subprocess.run([SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "2",
                        import_kind, mesh], check=True, timeout=120)
        out = os.path.join(self.r.root, "out")
        shutil.rmtree(out, ignore_errors=True)
        p = self.r.start([project, "--export-vdb", out, "--nosplash"], prefix=prefix)
        stdout, stderr = p.communicate(timeout=900)
        return p.returncode, stdout, stderr

    def export_peak(self, mesh):
        """The peak resident set of the programs run so far, after an export importing `mesh`."""
        code, _, stderr = self.export(mesh)
        self.assertEqual(code, 0, stderr[-4000:])
        self.assertEqual([w for w in WARNING.findall(stderr) if os.path.basename(mesh) in w], [],
                         "the mesh is imported without a word")
        return app_test.children_peak_rss_kib()

    def test_declared_samples_of_few_stored_ones_cost_what_is_stored(self):
        # The floor first: the peak only grows, so the second figure bounds the second run.
        floor = self.export_peak(os.path.join(DATA, "meshes_static.abc"))
        peak = self.export_peak(os.path.join(DATA, "mesh_32_10000.abc"))
        self.assertLess(peak - floor, MARGIN_KIB, f"peaks {floor >> 10} MiB, then {peak >> 10} MiB")
        # Samples that come back share their frames: A, B, A, B ... costs two frames, not 10000.
        peak = self.export_peak(os.path.join(DATA, "mesh_alternating_10000.abc"))
        self.assertLess(peak - floor, MARGIN_KIB, f"peaks {floor >> 10} MiB, then {peak >> 10} MiB")

    def test_under_an_address_space_limit_imports_end_in_words(self):
        if is_instrumented(self.r.program):
            self.skipTest("a sanitizer build cannot start under an address-space limit")
        limit = ["prlimit", f"--as={ADDRESS_SPACE_LIMIT}"]
        code, _, stderr = self.export(os.path.join(DATA, "meshes_static.abc"), prefix=limit)
        if code != 0 and "terminate called" not in stderr:
            self.skipTest(f"the program does not start under this limit here (exit {code})")
        # The Import nodes feed the emitter, so each export waits for its read to end: an
        # unlinked node's read may still run when the export ends, and is then stopped unsaid.
        code, _, stderr = self.export(os.path.join(DATA, "mesh_alternating_10000.abc"), prefix=limit,
                                      import_kind="linked-import")
        self.assertEqual(code, 0, stderr[-4000:])
        self.assertNotIn("terminate called", stderr)
        self.assertEqual([w for w in WARNING.findall(stderr) if "mesh_alternating_10000" in w], [])
        # 150 frames of a 200 x 200 grid: 73 MB of file, 1.7 GB of vertex lists to read and more
        # to upload, past what the limit leaves.
        big = os.path.join(self.r.root, "grid_200_150.abc")
        grid_mesh_file(big, 200, 150)
        warnings = self.refused_under_the_limit(big, limit, "grid")
        self.assertFalse(any("damaged" in w for w in warnings), "\n".join(warnings))

    def test_a_curve_past_the_limit_is_refused_before_its_keys_are_read(self):
        # One curve of 201,326,592 keys whose deflated times and values (3 MB of file) inflate
        # to 2.25 GiB and take as much again four times over once built: under a 12 GiB limit
        # each of its charges was let through against the room left then, and the read ran out
        # of memory at 8 GB resident. It is refused in words before any key is inflated.
        if is_instrumented(self.r.program):
            self.skipTest("a sanitizer build cannot start under an address-space limit")
        limit = ["prlimit", f"--as={12 << 30}"]
        code, _, stderr = self.export(os.path.join(DATA, "meshes_static.abc"), prefix=limit, import_kind="linked-import")
        self.assertEqual(code, 0, stderr[-4000:])
        floor = app_test.children_peak_rss_kib()
        curve = os.path.join(self.r.root, "long_curve.fbx")
        subprocess.run([sys.executable, FBX_LONG_CURVE, curve, str((3 << 29) // 8)], check=True, timeout=300)
        warnings = self.refused_under_the_limit(curve, limit, "long_curve")
        self.assertFalse(any("more memory than the system gave" in w for w in warnings), "\n".join(warnings))
        peak = app_test.children_peak_rss_kib()
        self.assertLess(peak - floor, MARGIN_KIB, f"peaks {floor >> 10} MiB, then {peak >> 10} MiB")

    def test_a_deep_tree_of_small_records_is_refused_before_it_is_built(self):
        # 100,000 levels of three empty nodes: 300,000 small records in 172 MB, each node taking
        # its other properties from one template. Its document and objects were built (2.9 GB at
        # 8 KB a node, for tens of seconds) before its depth was seen, and under an address-space
        # limit the read ran out of memory with no bound named. The depth is known from the
        # outline of its records, before any of it is built.
        code, _, stderr = self.export(os.path.join(DATA, "meshes_static.abc"), import_kind="linked-import")
        self.assertEqual(code, 0, stderr[-4000:])
        floor = app_test.children_peak_rss_kib()
        tree = os.path.join(self.r.root, "deep_tree.fbx")
        subprocess.run([FBX_CHAIN_GEN, tree, "tree", "100000", "3"], check=True, timeout=300)
        refusal = "the node tree is deeper than 1000 levels"
        code, _, stderr = self.export(tree, import_kind="linked-import")
        self.assertEqual(code, 0, stderr[-4000:])
        self.assertTrue(any(refusal in w for w in WARNING.findall(stderr) if "deep_tree" in w), stderr[-4000:])
        peak = app_test.children_peak_rss_kib()
        self.assertLess(peak - floor, MARGIN_KIB, f"peaks {floor >> 10} MiB, then {peak >> 10} MiB")
        if is_instrumented(self.r.program):
            return  # a sanitizer build cannot start under an address-space limit
        limit = ["prlimit", f"--as={5 << 29}"]
        code, _, stderr = self.export(os.path.join(DATA, "meshes_static.abc"), prefix=limit)
        if code != 0 and "terminate called" not in stderr:
            self.skipTest(f"the program does not start under this limit here (exit {code})")
        code, _, stderr = self.export(tree, prefix=limit, import_kind="linked-import")
        self.assertEqual(code, 0, stderr[-4000:])
        self.assertNotIn("terminate called", stderr)
        self.assertTrue(any(refusal in w for w in WARNING.findall(stderr) if "deep_tree" in w), stderr[-4000:])


if __name__ == "__main__":
    app_test.main()
