#!/usr/bin/env python3
"""Command-line exports of projects that hold values no box of the window lets a user type, but
a valid file can: each file is the generator's small project rewritten by project_edit (the
program's own writer, so its hash and check value are valid), and each run must end within its
time, by no signal and with no sanitizer report, either with every frame written (the VDB files
read back by OpenVDB's own Python module) or with exit code 1 and the reason in words.

- the export nodes' frame counts, first frames and steps, and the Simulation node's timestep;
- the console's lines of the steps simulated before the first frame (a first frame past 0, a
  looped export's first pass);
- nodes switched off that no one can switch on (Scene, Shading, Simulation) and a bypassed
  Shading node;
- every numeric parameter of every node of the project at -1, 0, 1e9, NaN and infinity, one
  node type at a time, through an export of every output (images, particles, volumes);
- the values that once ended exports by a signal inside the GPU programs, several runs at once.
"""
import glob
import os
import re
import signal
import subprocess
import unittest
from concurrent.futures import ThreadPoolExecutor

import app_test

PROJECT_EDIT = os.environ.get("FUMORAXY_PROJECT_EDIT", "")
FRAMES = 2
# Runs at once: the sanitizer program takes about a processor and a gigabyte and a half each.
PARALLEL = 4
# A run that ends neither way within this is one that waits for a frame that never comes.
RUN_SECONDS = 300
SANITIZER_REPORT = re.compile(r"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:")
# The words a refused export gives on standard error.
REFUSAL = re.compile(r"\[ERROR[^\]]*\] (.+)")
# The frame and image-size parameters of the export nodes: the first table covers them, and the
# sweep leaves them alone so that a refused count or size does not hide what the other values do.
OUTPUT_PARAMETERS = {"first_frame", "num_frames", "stride_frames", "unbounded_num_frames", "sizes.flipbook_col_row",
                     "sizes.sprite_size", "sizes.flipbook_size"}
SWEEP_VALUES = ("-1", "0", "1e9", "nan", "inf")


def vdb_grids(path):
    """The grid names of a VDB file, read with OpenVDB's own Python module; the reader's words
    (a string) when it cannot read the file."""
    code = "import sys, pyopenvdb\nfor g in pyopenvdb.readAll(sys.argv[1])[0]: print(g.name, g.activeVoxelCount())"
    r = subprocess.run(["/usr/bin/python3", "-c", code, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, timeout=120)
    if r.returncode != 0:
        return f"{path} does not read: {r.stderr[-2000:]}"
    return [line.split()[0] for line in r.stdout.splitlines()]


class Outcome:
    def __init__(self, name, code, stdout, stderr, out, timed_out):
        self.name, self.code, self.stdout, self.stderr, self.out, self.timed_out = \
            name, code, stdout, stderr, out, timed_out

    def vdb_frames(self):
        # The folder is numbered over every node the mode exports, in graph order.
        # The names follow the node's numbering offset, which may be any number.
        folders = glob.glob(os.path.join(self.out, "ExportVdb_*"))
        return sorted(os.path.join(d, f) for d in folders for f in os.listdir(d) if re.fullmatch(r"output_-?\d+\.vdb", f))

    def refusal(self):
        m = REFUSAL.search(self.stderr)
        return m.group(1) if m else ""


class Export_Values_Test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.runs = []
        root = cls.run_for_files().root
        generated = os.path.join(root, "generated.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", generated, "voxels", "32", "32", "64", "frames",
                        str(FRAMES), "particles"], check=True, timeout=120)
        # A small flipbook page, so that a run renders in seconds.
        cls.base = os.path.join(root, "base.fumo")
        subprocess.run([PROJECT_EDIT, generated, cls.base, "Render.sizes.flipbook_size=256",
                        "Render.sizes.flipbook_col_row=2"], check=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        for run in cls.runs:
            run.close()

    @classmethod
    def run_for_files(cls):
        run = app_test.Run()
        cls.runs.append(run)
        return run

    def edited(self, name, *edits):
        path = os.path.join(self.runs[0].root, name + ".fumo")
        r = subprocess.run([PROJECT_EDIT, self.base, path, *edits], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        return path

    def export(self, name, project, mode):
        """One command-line export in a program folder, HOME and display of its own."""
        run = app_test.Run()
        try:
            out = os.path.join(run.root, "out")
            proc = run.start([project, mode, out, "--nosplash"])
            try:
                stdout, stderr = proc.communicate(timeout=RUN_SECONDS)
                timed_out = False
            except subprocess.TimeoutExpired:
                proc.send_signal(signal.SIGTERM)
                stdout, stderr = proc.communicate(timeout=60)
                timed_out = True
            outcome = Outcome(name, proc.returncode, stdout, stderr, out, timed_out)
            # The frames are read before the folder goes.
            outcome.frames = outcome.vdb_frames()
            outcome.listing = {d: os.listdir(os.path.join(out, d)) for d in os.listdir(out)} if os.path.isdir(out) else {}
            outcome.grids = [vdb_grids(f) for f in outcome.frames] if outcome.code == 0 else []
            outcome.unreadable = [g for g in outcome.grids if isinstance(g, str)]
            return outcome
        finally:
            run.close()

    def export_all(self, cases, mode):
        with ThreadPoolExecutor(PARALLEL) as pool:
            return list(pool.map(lambda c: self.export(c[0], c[1], mode), cases))

    def assert_ended_whole(self, o, expect=None):
        """Ended by itself, by no signal, with no sanitizer report; with every frame (`expect`
        "frames"), or refused in words (`expect` "refused"), or either (None); "none": exit 0
        with the VDB node's frames not counted (it asked for none)."""
        with self.subTest(case=o.name):
            self.assertFalse(o.timed_out, f"{o.name}: still running after {RUN_SECONDS} s\n{o.stderr[-3000:]}")
            self.assertGreaterEqual(o.code, 0, f"{o.name}: ended by signal {-o.code}\n{o.stderr[-3000:]}")
            self.assertIsNone(SANITIZER_REPORT.search(o.stderr), f"{o.name}:\n{o.stderr[-6000:]}")
            self.assertIn(o.code, (0, 1), f"{o.name}\n{o.stderr[-3000:]}")
            if o.code == 0 and expect == "none":
                pass
            elif o.code == 0:
                self.assertNotEqual(expect, "refused", f"{o.name}: exported\n{o.stdout[-2000:]}")
                self.assertEqual(len(o.frames), FRAMES, f"{o.name}: {o.frames}\n{o.stdout[-2000:]}")
                self.assertEqual(o.unreadable, [], o.name)
            else:
                self.assertNotEqual(expect, "frames", f"{o.name}: refused\n{o.stderr[-3000:]}")
                self.assertTrue(o.refusal(), f"{o.name}: exit 1 without words\n{o.stderr[-3000:]}")

    def test_frame_counts_export_or_are_refused_in_words(self):
        # (name, edits, expected, words the refusal holds). A count that rounds to 0 asks for no
        # frame: the node exports none and the run says so; counts and steps that no export can
        # make are refused before anything is written.
        vdb = "Export: VDB"
        cases = [
            ("count_0", [f"{vdb}.num_frames=0"], "none", "asks for 0 frames"),
            ("count_0.4", [f"{vdb}.num_frames=0.4"], "none", "asks for 0 frames"),
            ("count_-1", [f"{vdb}.num_frames=-1"], "refused", "frame count (-1)"),
            ("count_nan", [f"{vdb}.num_frames=nan"], "refused", "frame count (NaN)"),
            ("count_inf", [f"{vdb}.num_frames=inf"], "refused", "frame count"),
            ("count_huge", [f"{vdb}.num_frames=1e300"], "refused", "is more than one export writes"),
            # Counts and reaches no run can end, refused before anything is written: more
            # frames than the frame numbers name, or a first frame or step that puts them there.
            ("count_2^31", [f"{vdb}.num_frames=2147483648"], "refused", "is more than one export writes"),
            ("count_1e12", [f"{vdb}.num_frames=1e12"], "refused", "is more than one export writes"),
            ("first_1e12", [f"{vdb}.first_frame=1e12"], "refused", "reach past the last step"),
            ("stride_1e12", [f"{vdb}.stride_frames=1e12"], "refused", "reach past the last step"),
            ("particles_stride_1e12", ["Export: Particles.stride_frames=1e12"], "refused", "Export: Particles"),
            ("render_first_1e12", ["Render.first_frame=1e12"], "refused", "Render"),
            ("stride_nan", [f"{vdb}.stride_frames=nan"], "refused", "frame step (NaN)"),
            # A step below 1 captures every step.
            ("stride_0", [f"{vdb}.stride_frames=0"], "frames", ""),
            ("stride_-1", [f"{vdb}.stride_frames=-1"], "frames", ""),
            ("first_nan", [f"{vdb}.first_frame=nan"], "refused", "first frame (NaN)"),
            ("stride_1.4", [f"{vdb}.stride_frames=1.4"], "frames", ""),
            # The other export nodes of the project, in the same run: one refusal refuses it.
            ("particles_count_nan", ["Export: Particles.num_frames=nan"], "refused", "Export: Particles"),
            ("particles_first_inf", ["Export: Particles.first_frame=inf"], "refused", "Export: Particles"),
            ("render_count_-1", ["Render.unbounded_num_frames=-1"], "refused", "Render"),
            ("render_stride_nan", ["Render.stride_frames=nan"], "refused", "Render"),
            ("render_size_nan", ["Render.sizes.flipbook_size=nan"], "refused", "flipbook size"),
            ("render_size_huge", ["Render.sizes.flipbook_size=1e9"], "refused", "flipbook size"),
            ("render_grid_3", ["Render.sizes.flipbook_col_row=300"], "refused", "flipbook of 300 x 300"),
            # A page of no pictures holds no frame.
            ("render_grid_0", ["Render.sizes.flipbook_col_row=0"], "none", "asks for 0 frames"),
            # A voxel that is no length places no volume.
            ("voxel_size_0", ["Simulation.voxel_size=0"], "refused", "voxel size (0)"),
            ("voxel_size_nan", ["Simulation.voxel_size=nan"], "refused", "voxel size (NaN)"),
            ("voxel_size_-1", ["Simulation.voxel_size=-1"], "refused", "voxel size (-1)"),
            # A timestep that is no rate: the simulation has no step length, but the frames come.
            ("timestep_-1", ["Simulation.timestep=-1"], "frames", ""),
            ("timestep_nan", ["Simulation.timestep=nan"], "frames", ""),
            ("timestep_0", ["Simulation.timestep=0"], "frames", ""),
        ]
        projects = [(name, self.edited(name, *edits)) for name, edits, _, _ in cases]
        for (name, _, expected, words), o in zip(cases, self.export_all(projects, "--export")):
            if expected == "none":
                # Only this node asks for nothing; the others export their frames.
                self.assert_ended_whole(o, "none")
                with self.subTest(case=name):
                    self.assertEqual(o.code, 0, o.stderr[-3000:])
                    self.assertIn(words, o.stderr)
                continue
            self.assert_ended_whole(o, expected)
            with self.subTest(case=name):
                if expected == "refused":
                    self.assertIn(words, o.stderr)
                    self.assertIn("nothing was exported", o.stderr)
                    self.assertEqual(o.frames, [])

    def test_a_vdb_export_asking_for_no_frame_ends(self):
        # The only node asks for none: the export starts and ends in one step.
        for count in ("0", "0.4"):
            o = self.export(f"only_{count}", self.edited(f"only_{count}", f"Export: VDB.num_frames={count}"),
                            "--export-vdb")
            self.assert_ended_whole(o, "none")
            with self.subTest(count=count):
                self.assertEqual(o.frames, [])
                self.assertIn("asks for 0 frames", o.stderr)

    def test_the_frame_lines_count_the_frames_the_run_writes(self):
        # (name, edits, mode, frames of the run, VDB files): the steps before a node's first frame
        # and between its frames are no frames of the run; nodes over the same frames count them
        # once, and nodes over different ones count their union.
        vdb, particles = "Export: VDB", "Export: Particles"
        cases = [
            ("first_0", [f"{vdb}.first_frame=0"], "--export-vdb", 2, 2),
            ("first_3", [f"{vdb}.first_frame=3"], "--export-vdb", 2, 2),
            ("step_2", [f"{vdb}.stride_frames=2"], "--export-vdb", 2, 2),
            ("first_3_count_3_step_2", [f"{vdb}.first_frame=3", f"{vdb}.num_frames=3", f"{vdb}.stride_frames=2"],
             "--export-vdb", 3, 3),
            ("first_-2", [f"{vdb}.first_frame=-2"], "--export-vdb", 2, 2),
            # Render and VDB 0 and 1, the particles 1 and 2.
            ("union", [f"{particles}.first_frame=1"], "--export", 3, 2),
            # The particles 5 and 7, after the others' 0 and 1.
            ("apart", [f"{particles}.first_frame=5", f"{particles}.stride_frames=2"], "--export", 4, 2),
        ]
        projects = [self.edited(name, *edits) for name, edits, _, _, _ in cases]
        with ThreadPoolExecutor(PARALLEL) as pool:
            outcomes = list(pool.map(lambda c, p: self.export(c[0], p, c[2]), cases, projects))
        line = re.compile(r"frame (\d+/\d+  \d+%)  elapsed \S+(?:  remaining (\S+))?")
        for (name, _, _, frames, files), o in zip(cases, outcomes):
            with self.subTest(case=name):
                self.assertEqual(o.code, 0, o.stderr[-3000:])
                self.assertEqual(len(o.frames), files, o.frames)
                lines = [m for m in map(line.fullmatch, o.stdout.splitlines()) if m]
                self.assertEqual([m[1] for m in lines], [f"{k}/{frames}  {100 * k // frames}%"
                                                         for k in range(1, frames + 1)], o.stdout)
                self.assertEqual(lines[-1][2], "0.0s", o.stdout)
                self.assertIn(f"Export: VDB  {files} frames, {files} files, ", o.stdout)

    def test_the_run_up_before_the_first_frame_says_what_it_does_and_how_far_it_is(self):
        # (name, edits, steps before the first frame, whether they are the loop's first pass). The
        # run-up says once what it is, then gives a line at the first step of each whole
        # percentage (every step of a short one, a hundred lines for a longer one); the frame
        # lines then count the frames written, from 1.
        vdb, sim = "Export: VDB", "Simulation"
        # A loop takes no particle emitter: the window switches the loop off when one is linked.
        loop = [f"{sim}.looping_mode=Loop_Simulation", "Emitter: Particles.removed=true"]
        cases = [
            ("first_0", [f"{vdb}.first_frame=0"], 0, False),
            ("first_-2", [f"{vdb}.first_frame=-2"], 0, False),
            ("first_3", [f"{vdb}.first_frame=3"], 3, False),
            ("first_3_step_2", [f"{vdb}.first_frame=3", f"{vdb}.stride_frames=2"], 3, False),
            ("first_150", [f"{vdb}.first_frame=150"], 150, False),
            # A looped export writes its frames on its second pass through them.
            ("loop", loop, 2, True),
            ("loop_first_3_step_2", [*loop, f"{vdb}.first_frame=3", f"{vdb}.stride_frames=2"], 7, True),
        ]
        projects = [self.edited("run_up_" + name, *edits) for name, edits, _, _ in cases]
        with ThreadPoolExecutor(PARALLEL) as pool:
            outcomes = list(pool.map(lambda c, p: self.export(c[0], p, "--export-vdb"), cases, projects))
        run_up_line = re.compile(r"run-up (\d+/\d+  \d+%)  elapsed \S+(?:  remaining \S+)?")
        frame_line = re.compile(r"frame (\d+/\d+)  \d+%  elapsed \S+(?:  remaining \S+)?")
        for (name, _, steps, loop_pass), o in zip(cases, outcomes):
            with self.subTest(case=name):
                self.assertEqual(o.code, 0, o.stderr[-3000:])
                self.assertEqual(len(o.frames), FRAMES, o.frames)
                lines = o.stdout.splitlines()
                said = [line for line in lines if line.startswith("run-up")]
                if steps == 0:
                    self.assertEqual(said, [], o.stdout)
                else:
                    header = (f"run-up: the loop's first pass, {steps} steps, is simulated before the first frame"
                              if loop_pass else f"run-up: {steps} steps are simulated before the first frame")
                    firsts = sorted({-(-p * steps // 100) for p in range(1, 101)})
                    self.assertEqual(said[:1], [header], o.stdout)
                    self.assertEqual([m[1] if m else line for line, m in zip(said[1:], map(run_up_line.fullmatch,
                                                                                            said[1:]))],
                                     [f"{k}/{steps}  {100 * k // steps}%" for k in firsts], o.stdout)
                    self.assertLessEqual(len(said), 101, o.stdout)
                # The frames come after the run-up, counted by the frames written.
                frames = [(i, m[1]) for i, m in enumerate(map(frame_line.fullmatch, lines)) if m]
                self.assertEqual([f for _, f in frames], [f"{k}/{FRAMES}" for k in range(1, FRAMES + 1)], o.stdout)
                if said:
                    self.assertLess(lines.index(said[-1]), frames[0][0], o.stdout)

    def test_nodes_off_that_no_one_can_switch_on(self):
        # A node the window cannot switch reads as on; a bypassed Shading node leaves the
        # simulation without its settings, and the export says so before it starts.
        cases = [
            ("shading_off", ["Shading.on=false"], "frames", ""),
            ("scene_off", ["Scene.on=false"], "frames", ""),
            ("simulation_off", ["Simulation.on=false"], "frames", ""),
            ("shading_disabled", ["Shading.disabled=true"], "refused", "Shading"),
        ]
        projects = [(name, self.edited(name, *edits)) for name, edits, _, _ in cases]
        folders = {"--export-vdb": "ExportVdb_0", "--export-image": "ExportImage_0",
                   "--export-particles": "ExportParticles_0"}
        for mode, folder in folders.items():
            for (name, _, expected, words), o in zip(cases, self.export_all(projects, mode)):
                o.name = f"{name} {mode}"
                # The VDB frames are read back; the other kinds' files are counted.
                self.assert_ended_whole(o, expected if mode == "--export-vdb" or expected == "refused" else "none")
                with self.subTest(case=o.name):
                    if expected == "refused":
                        self.assertIn(words, o.stderr)
                    else:
                        self.assertEqual(o.code, 0, o.stderr[-3000:])
                        self.assertTrue(o.listing.get(folder), f"{o.name}: {o.listing}")

    def test_every_parameter_at_values_beyond_its_bounds(self):
        r = subprocess.run([PROJECT_EDIT, "--list", self.base], stdout=subprocess.PIPE, text=True, timeout=120,
                           check=True)
        params = {}
        for line in r.stdout.splitlines():
            node, name, _ = line.split("\t")
            if name not in OUTPUT_PARAMETERS:
                params.setdefault(node, []).append(name)
        self.assertIn("Simulation", params)
        cases = []
        for node, names in sorted(params.items()):
            for value in SWEEP_VALUES:
                name = f"{node.replace(':', '').replace(' ', '_')}_{value}"
                cases.append((name, self.edited(name, *(f"{node}.{p}={value}" for p in sorted(set(names))))))
        for o in self.export_all(cases, "--export"):
            self.assert_ended_whole(o)

    def test_values_that_once_ended_exports_by_a_signal(self):
        # Velocities that overflow the grid's half floats: the advection's staged box once
        # wrapped round and read outside its shared memory. Eight runs, four at a time.
        cases = [
            ("vorticity_constant", ["Simulation.vorticity_constant=1e9"]),
            ("hourglass", ["Simulation.hourglass_filter_strength=1e9"]),
            ("noise_amplitude", ["Force: Noise.amplitude=1e9"]),
        ]
        runs = []
        for name, edits in cases:
            project = self.edited(name, *edits)
            runs += [(f"{name}_{i}", project) for i in range(8 if name == "vorticity_constant" else 4)]
        for o in self.export_all(runs, "--export-vdb"):
            self.assert_ended_whole(o, "frames")


if __name__ == "__main__":
    unittest.main()
