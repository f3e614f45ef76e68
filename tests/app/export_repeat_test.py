#!/usr/bin/env python3
"""Black-box tests of what two command-line exports of one project have in common: a small
variant of the default project with its particle emitter on, exported with every output twice.

The particle caches are read with the independent Ogawa checker (tests/tools/ogawa_dump.py), the
volumes with OpenVDB's own Python module, the flipbook pages with ImageMagick.
"""
import json
import os
import subprocess
import unittest

import app_test

OGAWA_DUMP = os.environ.get("FUMORAXY_OGAWA_DUMP", "")
FRAMES = 4
AXES = "xyz"


def small_particle_project(root):
    path = os.path.join(root, "plume.fumo")
    subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", path, "voxels", "32", "32", "64", "frames", str(FRAMES),
                    "particles"], check=True, timeout=120)
    return path


def particle_frames(path):
    r = subprocess.run(["/usr/bin/python3", OGAWA_DUMP, "--writer", "--particles", path], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True, timeout=300)
    if r.returncode != 0:
        raise AssertionError(r.stderr)
    systems = json.loads(r.stdout)["particles"]
    (frames,) = systems.values()
    return frames


def density_world_points(path):
    """The world positions of the active density voxels and their values, by pyopenvdb."""
    code = ("import sys, json, pyopenvdb\n"
            "g = pyopenvdb.read(sys.argv[1], 'density')\n"
            "out = []\n"
            "for v in g.citerOnValues():\n"
            "    if v.count == 1: out.append([list(g.transform.indexToWorld(v.min)), v.value])\n"
            "print(json.dumps(out))")
    r = subprocess.run(["/usr/bin/python3", "-c", code, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, timeout=300, check=True)
    return json.loads(r.stdout)


def rgba_bytes(path):
    return subprocess.run(["convert", path, "-depth", "8", "rgba:-"], stdout=subprocess.PIPE, timeout=120,
                          check=True).stdout


class Export_Repeat_Test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Two complete exports of every output of the same project, each in a fresh folder of its
        # own program copy and HOME.
        cls.runs = []
        cls.outs = []
        peak_before = app_test.children_peak_rss_kib()
        for _ in range(2):
            run = app_test.Run()
            cls.runs.append(run)
            project = small_particle_project(run.root)
            out = os.path.join(run.root, "out")
            r = run.run([project, "--export", out, "--nosplash"], timeout=900)
            if r.returncode != 0:
                raise AssertionError(r.stderr[-4000:])
            cls.outs.append(out)
        fault = app_test.peak_rss_fault(peak_before)
        if fault:
            raise AssertionError(fault)

    @classmethod
    def tearDownClass(cls):
        for run in cls.runs:
            run.close()

    def caches(self, out):
        folder = os.path.join(out, "ExportParticles_1")
        return folder, sorted(f for f in os.listdir(folder) if f.endswith(".abc"))

    def test_particle_caches_are_identical(self):
        (a_dir, a), (b_dir, b) = self.caches(self.outs[0]), self.caches(self.outs[1])
        self.assertEqual(a, b)
        self.assertEqual(len(a), FRAMES)
        frames = particle_frames(os.path.join(a_dir, a[-1]))
        self.assertGreater(len(frames[0]["ids"]), 100, "the emitter made particles")
        for name in a:
            with self.subTest(cache=name):
                with open(os.path.join(a_dir, name), "rb") as f, open(os.path.join(b_dir, name), "rb") as g:
                    same = f.read() == g.read()
                if not same:
                    fa = particle_frames(os.path.join(a_dir, name))[0]
                    fb = particle_frames(os.path.join(b_dir, name))[0]
                    self.assertEqual(fa["ids"], fb["ids"])
                    self.assertEqual(fa["positions"], fb["positions"])
                    self.fail("the caches differ in bytes beyond ids and positions")

    def test_flipbook_pages_differ_by_at_most_one_level(self):
        # Particles are blended in an order the driver chooses within a depth bucket, so a page
        # may differ from the other run's by one level in a channel here and there, never more.
        folder_a, folder_b = (os.path.join(out, "ExportImage_0") for out in self.outs)
        pages = sorted(f for f in os.listdir(folder_a) if f.endswith(".png"))
        self.assertEqual(pages, sorted(f for f in os.listdir(folder_b) if f.endswith(".png")))
        self.assertTrue(pages)
        for name in pages:
            a, b = rgba_bytes(os.path.join(folder_a, name)), rgba_bytes(os.path.join(folder_b, name))
            self.assertEqual(len(a), len(b))
            worst = max((abs(x - y) for x, y in zip(a, b) if x != y), default=0)
            self.assertLessEqual(worst, 1, name)

    def test_particles_lie_along_the_volumes_axes(self):
        # Both export nodes keep their default coordinate system (Z up, right-handed). The
        # project's smoke source and particle emitter are flat rings on the floor of the domain:
        # in the last frame the smoke and the particles each span the ring across two world axes
        # and are thin along the up axis, which must be the same one in both caches.
        out = self.outs[0]
        vdb_dir = os.path.join(out, "ExportVdb_2")
        vdbs = sorted(f for f in os.listdir(vdb_dir) if f.endswith(".vdb"))
        self.assertEqual(len(vdbs), FRAMES)
        smoke = [p for p, _ in density_world_points(os.path.join(vdb_dir, vdbs[-1]))]
        self.assertGreater(len(smoke), 4, "the last frame holds smoke")
        folder, caches = self.caches(out)
        particles = particle_frames(os.path.join(folder, caches[-1]))[0]["positions"]
        self.assertGreater(len(particles), 100)

        def thin_axis(points, what):
            extent = [max(p[i] for p in points) - min(p[i] for p in points) for i in range(3)]
            thin = min(range(3), key=lambda i: extent[i])
            wide = [extent[i] for i in range(3) if i != thin]
            self.assertLess(extent[thin], 0.5 * min(wide), f"{what} is not a flat ring: extents {extent}")
            return AXES[thin]

        self.assertEqual(thin_axis(smoke, "the smoke"), "z", "the default system is Z up")
        self.assertEqual(thin_axis(particles, "the particles"), "z", "the particles take the volumes' up axis")

if __name__ == "__main__":
    app_test.main()
