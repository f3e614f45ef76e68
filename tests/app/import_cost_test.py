#!/usr/bin/env python3
"""What an imported mesh costs is what its file stores: a command-line export whose Import node
names an Alembic mesh of 32 x 32 vertices that declares 10000 samples and stores two (written by
another program's Alembic library) holds about as much memory at its peak as one that imports a
small static mesh, not the gigabytes of a frame per declared sample."""
import os
import re
import shutil
import subprocess

import app_test
from app_test import App_Case

SMALL_PROJECT_TOOL = os.environ.get("FUMORAXY_SMALL_PROJECT_TOOL", "")
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kam", "data", "abc")
WARNING = re.compile(r"(?m)^\[(?:WARN|ERR)[^\]]*\] (.*)$")
# A frame per declared sample took 3.2 GB in the reader and as much again in the vertex cache.
MARGIN_KIB = 1 << 20


class Import_Cost_Test(App_Case):
    def export_peak(self, mesh):
        """The peak resident set of the programs run so far, after an export importing `mesh`."""
        project = os.path.join(self.r.root, "import.fumo")
        subprocess.run([SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "2",
                        "import", mesh], check=True, timeout=120)
        out = os.path.join(self.r.root, "out")
        shutil.rmtree(out, ignore_errors=True)
        r = self.r.run([project, "--export-vdb", out, "--nosplash"], timeout=900)
        self.assertEqual(r.returncode, 0, r.stderr[-4000:])
        self.assertEqual([w for w in WARNING.findall(r.stderr) if os.path.basename(mesh) in w], [],
                         "the mesh is imported without a word")
        return app_test.children_peak_rss_kib()

    def test_declared_samples_of_few_stored_ones_cost_what_is_stored(self):
        # The floor first: the peak only grows, so the second figure bounds the second run.
        floor = self.export_peak(os.path.join(DATA, "meshes_static.abc"))
        peak = self.export_peak(os.path.join(DATA, "mesh_32_10000.abc"))
        self.assertLess(peak - floor, MARGIN_KIB, f"peaks {floor >> 10} MiB, then {peak >> 10} MiB")


if __name__ == "__main__":
    app_test.main()
