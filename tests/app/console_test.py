#!/usr/bin/env python3
"""The console of a command-line export, read through a pipe as a script or a log would: a line
per exported frame, one summary line per export node that matches what is on disk, no Debug,
Info or Error lines (the day's log file keeps the Debug and Info ones), and a bad output folder's
reason with exit code 1.

The program runs as scripts/run starts it: with the renderer's shader files that the build
places beside it in its current folder."""
import glob
import os
import re
import shutil
import subprocess
import unittest

import app_test
from app_test import App_Case, PROGRAM, assert_in_order

SMALL_PROJECT_TOOL = os.environ.get("FUMORAXY_SMALL_PROJECT_TOOL", "")
FRAMES = 4

# The estimate appears once a frame has been timed.
FRAME_LINE = re.compile(r"frame (\d+)/(\d+)  (\d+)%  elapsed (\S+)(?:  remaining (\S+))?")
SUMMARY_LINE = re.compile(
    r"Export: VDB  (\d+) frames, (\d+) files, \d+(?:\.\d)? [kMGT]?B \((\d+) bytes\) in \d\S* into (.+)")
# A logger line of a level the console does not carry.
QUIET_LINE = re.compile(r"^\[(?:\x1b\[\d+m)?(DEBUG|INFO |ERROR)", re.M)


class Console_Test(App_Case):
    def setUp(self):
        super().setUp()
        # The shader files beside the program in the build, into the run's current folder.
        build = os.path.dirname(PROGRAM)
        files = glob.glob(os.path.join(build, "*.glsl"))
        self.assertTrue(files, f"no shader files beside {PROGRAM}")
        for path in files:
            shutil.copy2(path, self.r.root)
        shutil.copytree(os.path.join(build, "shaders"), os.path.join(self.r.root, "shaders"))
        self.project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([SMALL_PROJECT_TOOL, "write", self.project, "voxels", "32", "32", "64", "frames", str(FRAMES)],
                       check=True, timeout=120)

    def assert_quiet(self, r):
        for name, text in (("stdout", r.stdout), ("stderr", r.stderr)):
            self.assertIsNone(QUIET_LINE.search(text), f"a Debug, Info or Error line on {name}:\n{text[-4000:]}")

    def test_progress_and_summary_of_an_export_through_a_pipe(self):
        out = os.path.join(self.r.root, "out")
        r = self.r.run([self.project, "--export-vdb", out, "--nosplash"], timeout=900)
        self.assertEqual(r.returncode, 0, r.stdout[-4000:] + r.stderr[-4000:])
        self.assert_quiet(r)
        lines = r.stdout.splitlines()
        # Each frame line stands alone: no carriage return, no terminal control.
        self.assertNotIn("\r", r.stdout)
        self.assertNotIn("\x1b", r.stdout)
        frames = [FRAME_LINE.fullmatch(line) for line in lines]
        frames = [m for m in frames if m]
        self.assertEqual([int(m[1]) for m in frames], list(range(1, FRAMES + 1)), r.stdout)
        self.assertEqual({int(m[2]) for m in frames}, {FRAMES})
        self.assertEqual([int(m[3]) for m in frames], [100 * k // FRAMES for k in range(1, FRAMES + 1)])
        self.assertEqual(frames[-1][5], "0.0s")
        # An estimate, where there is one, in the console's duration format.
        for m in frames:
            if m[5] is not None:
                self.assertRegex(m[5], r"^(\d+\.\ds|\d+m\d\ds|\d+h\d\dm\d\ds)$", m[0])
        # One summary line, after the last frame line, with what the folder holds.
        summaries = [(k, SUMMARY_LINE.fullmatch(line)) for k, line in enumerate(lines)]
        summaries = [(k, m) for k, m in summaries if m]
        self.assertEqual(len(summaries), 1, r.stdout)
        k, m = summaries[0]
        self.assertGreater(k, lines.index(frames[-1][0]))
        folder = os.path.join(out, "ExportVdb_0")
        self.assertEqual(os.path.normpath(m[4]), folder)
        names = os.listdir(folder)
        self.assertEqual(len(names), FRAMES, names)
        self.assertEqual((int(m[1]), int(m[2]), int(m[3])),
                         (FRAMES, FRAMES, sum(os.path.getsize(os.path.join(folder, n)) for n in names)))
        # The log file keeps all of it, in the layout "[LEVEL: /file.cpp:line] text"; the shader
        # files were found, so no program was built from its built-in text for want of them.
        log = self.r.log_text()
        assert_in_order(self, log, [("DEBUG", "Initialized KLF in "), ("INFO", "Version: 1.2.3"),
                                    ("INFO", "Timestamp [placeholder_vs.glsl, placeholder_fs.glsl] changed, but content the same."),
                                    ("INFO", "Command-line export finished")])
        self.assertRegex(log, r"(?m)^\[INFO : /startup\.cpp:\d+\] Version: 1\.2\.3$")
        self.assertNotIn("cannot be read", log)
        self.assertNotIn("ERROR", log)

    def test_a_bad_output_folder_says_why_on_the_console(self):
        a_file = os.path.join(self.r.root, "a_file")
        with open(a_file, "w") as f:
            f.write("x")
        r = self.r.run([self.project, "--export-vdb", a_file, "--nosplash"], timeout=600)
        self.assertEqual(r.returncode, 1, r.stdout[-4000:] + r.stderr[-4000:])
        self.assertIn(f"'{a_file}' exists and is not a folder", r.stderr)
        self.assertIsNone(re.search(r"^\[(DEBUG|INFO )", r.stdout + r.stderr, re.M), r.stdout + r.stderr)
        self.assertIsNone(FRAME_LINE.search(r.stdout), r.stdout)


if __name__ == "__main__":
    app_test.main()
