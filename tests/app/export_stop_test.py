#!/usr/bin/env python3
"""Black-box tests of a command-line export that stops before its end: stopped by a termination
signal part-way through a single-file particle export or an image export, and ended by another
node's failure in an --export-all run or by image files that cannot be written; and one that
does not start, as a node's folder is a file. What stays under the particle cache's final name
is a whole archive holding exactly the frames the run reports as written (read with the
project's independent Ogawa checker, tests/tools/ogawa_dump.py), or nothing; the images left are
whole (read with ImageMagick's identify) and as many as the frames reported; no temporary file
stays, nor a folder the run made that holds no file; the summary counts only what reached the
disk, in the order of the numbered folders, and the last frame line is not behind it; on a
terminal the stop's reason starts a line of its own. A read-only conversion of many projects
stopped by a termination signal ends the file it writes, converts no more and says how many it
converted. A conversion stopped during its start-up says that it converted nothing, with exit 1; one
stopped in the save of a large project leaves the file as it was. An export whose Import node
reads a large FBX mesh (a still grid of millions of
triangles written by fbx_shape_gen: the read inflates its arrays, triangulates, makes normals and
welds its vertices) waits for that read before it simulates, and a signal during the read ends
the run at once: the read is abandoned, not waited for; so does a signal during an Import node's
long read of an OBJ file, and a signal while that file is read from a share slow to answer (the
read held in its system call by the preloaded fault library). A signal while a large project
(project_fan_in's) is read ends the run at once too: the load is not waited for. A signal that
comes after the last frame's line ends a finished export once every frame is on the disk, also
when the stop's deadline ends the run while the main thread is held after the last capture (the
program's test seam). A signal while the project file itself is read from a share that never
answers ends the run within 2 s."""
import atexit
import json
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import app_test
from app_test import App_Case

OGAWA_DUMP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "ogawa_dump.py")
# A node that wrote fewer frames than it was asked for says how many of how many.
SUMMARY_LINE = re.compile(
    r"(.+?)  (\d+)(?: of (\d+))? frames, (\d+) files, \S+ \S+ \((\d+) bytes\) in \S+(?: into (.+))?")
FRAME_LINE = app_test.FRAME_LINE
STOPPED = "The command-line export was stopped before it ended"
# A folder in which no file can be made, not even by root: a node folder linked there fails its
# first write once the export runs (the start's check finds a folder). It is this test process's
# own: an export holds its folders locked while it runs, and /proc itself is every process's, so
# two tests that both export into it at the same moment would find it in use.
UNWRITABLE_FOLDER = f"/proc/{os.getpid()}"
FBX_CHAIN_GEN = os.environ.get("FUMORAXY_FBX_CHAIN_GEN", "")
FBX_SHAPE_GEN = os.environ.get("FUMORAXY_FBX_SHAPE_GEN", "")
PROJECT_FAN_IN = os.environ.get("FUMORAXY_PROJECT_FAN_IN", "")
# A project of this many "Force: Noise" nodes linked into the Simulation node (357 MB): seconds
# to read, hash and build in the sanitizer build.
LARGE_PROJECT_NODES = 100000
# A project whose conversion's save (its serialization and write) takes a second and more in the
# sanitizer build, long after the log says it has begun.
SAVE_PROJECT_NODES = 30000
# The long FBX read: a still grid of 1500 x 1500 points in quads (4,494,002 triangles once
# triangulated; no blend shape, no animation), a 22.5 MB file of deflated arrays. Its read is the
# mesh's own work, whatever an animation costs: the document's records and arrays (1.3 s in the
# sanitizer build), the triangulation (1.4 s), the normals (0.5 s), then the welded vertices and
# the model made of them (6 s), each step asking for the stop as it goes; on one processor beside
# the program's own work it is 12 s. Stopped during that read a program holds some 1.1 GB in the
# sanitizer build (1.0 GB without an Import node); read to its end it would pass 5 GB, which no
# test lets it do.
LONG_READ_GRID = 1500
# A read of a couple of seconds in the sanitizer build: 500 x 500 points, 498,002 triangles.
SHORT_READ_GRID = 500
FS_FAULTS = os.environ.get("FUMORAXY_FS_FAULTS", "")
WAITS_FOR_IMPORT = "The export waits for Import node \"Import\" to read"
IMPORTS_READ = "The Import nodes the export depends on have ended their reads"
# The bridge's words as the grid's read goes on: its document has been read and the mesh's
# triangulation begins; its welded vertices are being made. A signal comes once the log holds
# one of them, so that it falls in the long read itself; a read that has become short has ended
# by then (IMPORTS_READ), and the tests fail rather than pass without stopping a read.
TRIANGULATES = "Triangulating mesh \"Morph\""
WELDS = "Mesh \"Morph\" has {} polygons"
# The driver's program cache the runs share: the long reads' tests warm it before their jobs start
# (warm_driver_cache). Without one set, each run's fresh HOME would hold its own, always cold.
if not os.environ.get("MESA_SHADER_CACHE_DIR"):
    os.environ["MESA_SHADER_CACHE_DIR"] = tempfile.mkdtemp(prefix="fumoraxy-stop-test-mesa-")
    atexit.register(shutil.rmtree, os.environ["MESA_SHADER_CACHE_DIR"], True)
# A job's start to its log's word that the export waits for its Import nodes and the read's
# word above: seconds in the sanitizer build on one processor once the driver cache is warm,
# while the two reads it waits for take some 15 s there.
SAYS_IT_WAITS_WITHIN = 240


def last_frame(stdout):
    """The number of the last frame line, 0 without one."""
    found = [int(m[1]) for m in (FRAME_LINE.fullmatch(line) for line in stdout.splitlines()) if m]
    return found[-1] if found else 0


def summaries(stdout):
    """label -> (frames, files, folder or None), and the labels in printed order."""
    found = [m for m in (SUMMARY_LINE.fullmatch(line) for line in stdout.splitlines()) if m]
    return {m[1]: (int(m[2]), int(m[4]), m[6]) for m in found}, [m[1] for m in found]


def asked_frames(stdout):
    """label -> the frames a summary says the node was asked for, for those that wrote fewer."""
    found = [m for m in (SUMMARY_LINE.fullmatch(line) for line in stdout.splitlines()) if m]
    return {m[1]: int(m[3]) for m in found if m[3]}


def whole_images(folder):
    """The names of the folder's files that ImageMagick reads as 256 x 256 PNG images; every
    name in it, too. None for a folder that is not there."""
    if not os.path.isdir(folder):
        return None, None
    names = sorted(os.listdir(folder))
    whole = []
    for name in names:
        r = subprocess.run(["identify", "-format", "%m %w %h", os.path.join(folder, name)], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, timeout=120)
        if r.returncode == 0 and r.stdout == "PNG 256 256":
            whole.append(name)
    return whole, names


class Export_Stop_Test(App_Case):
    def small_project(self, frames, options=("particles", "single-file")):
        path = os.path.join(self.r.root, "small.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", path, "voxels", "32", "32", "64", "frames", str(frames),
                        *options], check=True, timeout=120)
        return path

    def check_cache(self, folder, frames):
        """The single-file cache holds exactly `frames` frames, each with its samples; with none
        written, nothing stands under its name. No temporary file stays either way."""
        cache = os.path.join(folder, "output.abc")
        leftovers = [n for n in os.listdir(folder) if n != "output.abc"] if os.path.isdir(folder) else []
        self.assertEqual(leftovers, [], "only the archive may stay")
        if frames == 0:
            self.assertFalse(os.path.exists(cache))
            return
        d = subprocess.run([sys.executable, OGAWA_DUMP, "--writer", "--particles", cache], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, timeout=300)
        self.assertEqual(d.returncode, 0, d.stderr)
        archive = json.loads(d.stdout)
        self.assertEqual(archive["time_samplings"][1]["max_samples"], frames)
        (cached,) = archive["particles"].values()
        self.assertEqual(len(cached), frames)
        self.assertTrue(all(f["ids"] is not None for f in cached))

    def terminate_after(self, args, ready, may_have_ended=False):
        """Runs the program and sends SIGTERM after the first frame line whose frame number
        `ready` accepts; its exit code, standard output and standard error. A run that has ended
        by then is a failure, or with `may_have_ended` is not signalled."""
        proc = self.r.start(args)
        lines = []
        try:
            for line in proc.stdout:
                lines.append(line)
                m = FRAME_LINE.fullmatch(line.rstrip("\n"))
                if m and ready(int(m[1])):
                    break
            if not may_have_ended:
                self.assertIsNone(proc.poll(), "".join(lines))
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
            rest, err = proc.communicate(timeout=600)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        return proc.returncode, "".join(lines) + rest, err

    def chain_file(self, bones, frames, root, skinned=True):
        """fbx_chain_gen's joint chain, its mesh skinned to every joint (its take is kept as its
        keys, a frame made when it is asked) or hanging below the last joint."""
        fbx = os.path.join(root, "chain.fbx")
        subprocess.run([FBX_CHAIN_GEN, fbx, str(bones), str(frames), *([] if skinned else ["unskinned"])], check=True,
                       timeout=120)
        return fbx

    def grid_file(self, grid, root, name="grid.fbx"):
        """fbx_shape_gen's still grid of `grid` x `grid` points in quads (see LONG_READ_GRID)."""
        fbx = os.path.join(root, name)
        subprocess.run([FBX_SHAPE_GEN, fbx, str(grid), "2", "0"], check=True, timeout=120)
        return fbx

    def warm_driver_cache(self, imports, prefix=()):
        """Runs, to its end and in a run of its own, the export of a project like a job's whose
        Import nodes (`imports`: the project tool's words, "linked-import", "also-import" or
        "import") read a 2 x 2 grid, under the job's `prefix`: the driver's programs the job's
        export builds are then in the shared driver cache. On a cold cache the export says that
        it waits for its reads some 14 s in (25 s on one processor; a cache filled by a run on
        all processors does not serve one on one), while the large mesh's read goes on beside
        it and has ended by then."""
        run = app_test.Run()
        try:
            fbx = self.grid_file(2, run.root)
            project = os.path.join(run.root, "warm.fumo")
            words = [w for kind in imports for w in (kind, fbx)]
            subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "64", "frames", "2",
                            *words], check=True, timeout=120)
            began = time.monotonic()
            proc = run.start([project, "--export-vdb", os.path.join(run.root, "out"), "--nosplash"], prefix=prefix)
            try:
                _, err = proc.communicate(timeout=600)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.communicate()
            print(f"the driver cache warmed{' on one processor' if prefix else ''} in {time.monotonic() - began:.1f} s, "
                  f"load {os.getloadavg()[0]:.1f}", file=sys.stderr)
            self.assertEqual(proc.returncode, 0, err[-4000:])
        finally:
            run.close()

    def import_project(self, fbx, linked=True, run=None):
        """A small project whose emitter's shapes come from an Import node of `fbx`. Not linked,
        the Import node feeds nothing: the export does not wait for its read. In the folder of
        `run` (this test's own by default)."""
        path = os.path.join((run or self.r).root, "imports.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", path, "voxels", "32", "32", "64", "frames", "2",
                        "linked-import" if linked else "import", fbx], check=True, timeout=120)
        return path

    def test_a_long_skeletal_take_imports_and_the_export_runs_with_it(self):
        """The linked Import node reads a skinned 200-joint chain over 300,000 frames (two keys a
        curve: a 250 KB file). Its take keeps its keys and a frame is made when it is asked, so
        the read ends and the export runs with the animated model, exit 0 and every frame
        written; its frames were 2.9 GB, their copies as much again, and the bone matrices were
        refused ("not prepared"), the model left in its bind pose."""
        project = self.import_project(self.chain_file(200, 300000, self.r.root))
        out = os.path.join(self.r.root, "out")
        proc = self.proc = self.r.start([project, "--export-vdb", out, "--nosplash"])
        stdout, err = proc.communicate(timeout=600)
        log = self.r.log_text()
        self.assertEqual(proc.returncode, 0, err[-4000:])
        self.assertEqual(sorted(os.listdir(os.path.join(out, "ExportVdb_0"))), ["output_00000.vdb", "output_00001.vdb"],
                         stdout)
        self.assertIn(IMPORTS_READ, log)
        self.assertNotIn("Could not read", log)
        self.assertNotIn("was not prepared", log)

    def test_a_read_nobody_uses_is_abandoned_when_the_export_ends(self):
        """An Import node that feeds nothing reads a large still mesh (LONG_READ_GRID: some 10 s
        in the sanitizer build, where the export's two frames take 3 or 4) or a skinned 200-joint
        chain over 999,999 frames (the joints' take, kept as its keys): the export does not wait
        for it, and once its frames are written the run ends within 2 s of its last line, the long
        read abandoned as at a stop."""
        self.warm_driver_cache(["import"])
        for skinned in (False, True):
            with self.subTest(read="a skinned chain" if skinned else "a large mesh"):
                run = self.r if not skinned else app_test.Run()
                try:
                    fbx = self.chain_file(200, 999999, run.root) if skinned else self.grid_file(LONG_READ_GRID, run.root)
                    project = self.import_project(fbx, linked=False, run=run)
                    out = os.path.join(run.root, "out")
                    proc = self.proc = run.start([project, "--export-vdb", out, "--nosplash"])
                    last_line = time.monotonic()
                    lines = []
                    for line in proc.stdout:
                        lines.append(line)
                        last_line = time.monotonic()
                    proc.wait(timeout=600)
                    ended = time.monotonic()
                    _, err = proc.communicate(timeout=60)
                    print(f"{'skinned chain' if skinned else 'large mesh'}: ended {ended - last_line:.2f} s after "
                          f"its last line, load {os.getloadavg()[0]:.1f}", file=sys.stderr)
                    self.assertEqual(proc.returncode, 0, err[-4000:])
                    self.assertEqual(last_frame("".join(lines)), 2, "".join(lines))
                    self.assertLess(ended - last_line, 2.0, "the run waited for a read nobody used")
                    # Abandoned, or refused before its frames were made: never read to its end. The
                    # end waits half a second for reads; one that saw the stop but had not ended by
                    # then has said so in the bridge's words only.
                    # Skinned, the read is short (the take keeps its keys) and may end first; the
                    # mesh's read is long, and one that had ended by then would say neither.
                    if not skinned:
                        self.assertRegex(run.log_text(),
                                         re.escape(f"Could not read {fbx}: ") +
                                         r"the read was stopped|\] Import stopped\n")
                finally:
                    if run is not self.r:
                        run.close()

    def start_with_held_reads(self, args, faults, held_file):
        """Starts the program with the arguments `args` and the fault library preloaded, which
        holds the reads of `held_file` that `faults` names ("pause-read": the pool's) until the
        test writes PAUSE.go; returns PAUSE, the path its .ready and .go files are named from."""
        pause = os.path.join(self.r.root, "pause")
        env = self.r.env()
        env.update(LD_PRELOAD=FS_FAULTS, FUMO_FS_FAULTS=faults, FUMO_FS_PAUSE=pause, FUMO_FS_PAUSE_FILE=held_file)
        # The sanitizer runtime no longer comes first among the libraries.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        self.proc = app_test.Program(self.r.outputs, [self.r.program, *args], env=env, cwd=self.r.root,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return pause

    def wait_for_log_while_running(self, proc, text):
        end = time.time() + 600
        while proc.poll() is None and time.time() < end and text not in self.r.log_text():
            time.sleep(0.05)
        self.assertIn(text, self.r.log_text(), "the run never got there")

    def test_a_signal_during_an_import_nodes_long_read_ends_the_run_within_two_seconds(self):
        """Two jobs side by side, each with its own folder, HOME and display, whose linked Import
        node reads a large still mesh (LONG_READ_GRID: some 10 s in the sanitizer build). One has
        the whole machine; the other is a farm job given one processor, so one pool worker, and
        its project has a second Import node reading another such file (1499 x 1499 points). Each
        export says in its log that it waits for the read while the read runs, and the signal
        comes once the read's own words say where it is: the whole machine's job as the mesh's
        triangulation begins, the farm job's once a mesh's welded vertices are being made. Every
        run ends within 2 s, with the stop's reason and nothing written; no read ended. (A log
        writer that took the second read while helping the pool wrote no line until the reads'
        end.)"""
        fbx = self.grid_file(LONG_READ_GRID, self.r.root)
        project = self.import_project(fbx)
        second = self.grid_file(LONG_READ_GRID - 1, self.r.root, "second.fbx")
        two_imports = os.path.join(self.r.root, "two_imports.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", two_imports, "voxels", "32", "32", "64", "frames", "2",
                        "linked-import", fbx, "also-import", second], check=True, timeout=120)
        one_processor = ["taskset", "-c", str(min(os.sched_getaffinity(0)))]
        self.warm_driver_cache(["linked-import"])
        self.warm_driver_cache(["linked-import", "also-import"], one_processor)
        # The read's words each job is signalled at (either mesh's, for the farm job).
        welds = (WELDS.format(2 * (LONG_READ_GRID - 1) ** 2), WELDS.format(2 * (LONG_READ_GRID - 2) ** 2))
        moments = [(TRIANGULATES,), welds]
        jobs = [(self.r, project, ()), (app_test.Run(), two_imports, one_processor)]
        procs = []
        try:
            for run, fumo, prefix in jobs:
                procs.append(run.start([fumo, "--export-vdb", os.path.join(run.root, "out"), "--nosplash"], prefix=prefix))
            self.proc = procs[0]
            began = time.monotonic()
            sent = [None] * len(jobs)
            waits = [None] * len(jobs)  # when the log first said that the export waits
            ended = [None] * len(jobs)
            silent = [False] * len(jobs)
            guard = time.time() + app_test.HANG_SECONDS
            while None in ended and time.time() < guard:
                for i, ((run, _, _), proc) in enumerate(zip(jobs, procs)):
                    if ended[i] is not None:
                        continue
                    if proc.poll() is not None:
                        ended[i] = time.monotonic()
                    elif sent[i] is None:
                        log = run.log_text()
                        if WAITS_FOR_IMPORT in log:
                            waits[i] = waits[i] or time.monotonic()
                        if waits[i] and any(words in log for words in moments[i]):
                            proc.send_signal(signal.SIGTERM)
                            sent[i] = time.monotonic()
                        elif time.monotonic() - began > SAYS_IT_WAITS_WITHIN:
                            # The log says nothing while the reads run: signalled all the same.
                            proc.send_signal(signal.SIGTERM)
                            sent[i] = time.monotonic()
                            silent[i] = True
                time.sleep(0.02)
            for i, ((run, _, prefix), proc) in enumerate(zip(jobs, procs)):
                with self.subTest(prefix=prefix):
                    log = run.log_text()
                    waited = ("never said it waits" if waits[i] is None else f"said it waits {waits[i] - began:.1f} s in") + (
                        "" if sent[i] is None or silent[i] else f", signalled {sent[i] - began:.1f} s in")
                    took = "" if sent[i] is None or ended[i] is None else f", ended {ended[i] - sent[i]:.2f} s after the signal"
                    print(f"job {i}{' on one processor' if prefix else ''}: {waited}{took}, load {os.getloadavg()[0]:.1f}",
                          file=sys.stderr)
                    self.assertIsNotNone(sent[i], "the run ended before the signal: " + log[-2000:])
                    self.assertFalse(silent[i], f"in {SAYS_IT_WAITS_WITHIN} s the log never said that the export waits "
                                                "while the mesh's read runs: " + log[-2000:])
                    self.assertIsNotNone(ended[i], "the run still ran long after the signal")
                    _, err = proc.communicate(timeout=60)
                    self.assertLess(ended[i] - sent[i], 2.0, "the run waited for the read")
                    self.assertEqual(proc.returncode, 1, err[-4000:])
                    self.assertEqual(err.count(STOPPED), 1, err[-4000:])
                    self.assertNotIn(IMPORTS_READ, log, "the read ended before the signal")
                    self.assertTrue(any(words in log for words in moments[i]), "the signal did not fall in the mesh's read")
                    # The read is cut short by the stop: the asset package says so, or, when the
                    # run has ended before the read's worker came back to it (one processor), the
                    # bridge has said so in its own words.
                    self.assertRegex(log, re.escape(f"Could not read {fbx}: the read was stopped") + r"|\] Import stopped\n",
                                     "the read was not cut short by the stop")
                    self.assertFalse(os.path.exists(os.path.join(run.root, "out", "ExportVdb_0")), "a frame was written")
        finally:
            for proc in procs:
                if proc.poll() is None:
                    proc.kill()
                if not proc.stdout.closed:
                    proc.communicate()
            for run, _, _ in jobs[1:]:
                run.close()

    def test_a_signal_during_an_import_nodes_long_obj_read_ends_the_run_within_two_seconds(self):
        """A linked Import node reads an OBJ file of 20 million triangles (160 MB of face lines,
        several seconds of parsing in the sanitizer build, the export's wait beginning a few
        seconds after the start). A signal while the export waits for that read, its file open,
        ends the run within 2 s, with the stop's reason and nothing written, and the read ends in
        the stopped read's words."""
        obj = os.path.join(self.r.root, "triangles.obj")
        with open(obj, "w") as f:
            f.write("v 0 0 0\nv 1 0 0\nv 0 1 0\n")
            f.write("f 1 2 3\n" * 20000000)
        project = os.path.join(self.r.root, "obj_import.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "64", "frames", "2",
                        "linked-import", obj], check=True, timeout=120)
        out = os.path.join(self.r.root, "out")
        proc = self.proc = self.r.start([project, "--export-vdb", out, "--nosplash"])
        self.wait_for_log_while_running(proc, WAITS_FOR_IMPORT)
        # The log line comes before a worker takes the read: a signal before it opens the file
        # gives up a read that has not begun, in no reader's words. The signal waits for the open
        # and comes while the file is open, seen with the program held still.
        end = time.time() + app_test.HANG_SECONDS
        while not app_test.holds_open(proc.pid, obj) and proc.poll() is None and time.time() < end:
            time.sleep(0.005)
        self.assertIsNone(proc.poll(), "the run ended before the signal")
        self.assertNotIn(IMPORTS_READ, self.r.log_text(), "the read ended before the signal")
        _, err, seconds, reading = app_test.signal_during_and_time(proc, lambda: app_test.holds_open(proc.pid, obj))
        self.assertTrue(reading, "the OBJ file was not open at the signal")
        print(f"the OBJ read's run ended {seconds:.2f} s after the signal, load {os.getloadavg()[0]:.1f}", file=sys.stderr)
        log = self.r.log_text()
        self.assertLess(seconds, 2.0, "the run waited for the read")
        self.assertEqual(proc.returncode, 1, err[-4000:])
        self.assertEqual(err.count(STOPPED), 1, err[-4000:])
        self.assertIn(f"Could not read {obj}: the read was stopped", log, "the read was not cut short by the stop")
        self.assertNotIn("Could not read the OBJ file", log, "the reader blamed the file")
        self.assertFalse(os.path.exists(os.path.join(out, "ExportVdb_0")), "a frame was written")

    def test_a_signal_while_an_import_nodes_file_is_read_from_a_slow_share_ends_the_run_within_two_seconds(self):
        """The Import node's file lies on a share that answers only a minute later (the
        preloaded fault library holds the pool's reads of it in the system call, where no stop
        reaches them): the export waits for the read, and the signal comes then. The run's end
        waits for the writes, not for that read: it ends within 2 s, with the stop's reason and
        nothing written."""
        fbx = self.chain_file(10, 100, self.r.root, skinned=False)
        project = self.import_project(fbx)
        out = os.path.join(self.r.root, "out")
        pause = self.start_with_held_reads([project, "--export-vdb", out, "--nosplash"], "pause-read", fbx)
        try:
            self.wait_for_log_while_running(self.proc, WAITS_FOR_IMPORT)
            self.assertTrue(app_test.wait_for_held_read(self.proc, pause),
                            "the Import node's file was never read by the pool")
            _, err, seconds = app_test.signal_and_time(self.proc)
        finally:
            # The share answers at the latest now.
            open(pause + ".go", "w").close()
        print(f"the Import node's read held: ended {seconds:.2f} s after the signal, exit {self.proc.returncode}, "
              f"load {os.getloadavg()[0]:.1f}", file=sys.stderr)
        self.assertLess(seconds, 2.0, "the run waited for the read: " + self.r.log_text()[-3000:])
        self.assertEqual(self.proc.returncode, 1, err[-4000:])
        self.assertEqual(err.count(STOPPED), 1, err[-4000:])
        self.assertNotIn(IMPORTS_READ, self.r.log_text(), "the read ended before the signal")
        self.assertFalse(os.path.exists(os.path.join(out, "ExportVdb_0")), "a frame was written")

    def test_a_signal_during_a_large_projects_load_ends_the_run_within_two_seconds(self):
        """A project of LARGE_PROJECT_NODES nodes (project_fan_in): the signal comes once the
        program has the file open, while the project is read; its read, its hash and the build
        of its graph ask for the stop as they go, so the run ends within 2 s with the stop's
        reason and exit 1, the load never done (no line says the project is exported), nothing
        written, and "Exiting ..." the log's last line."""
        small = self.small_project(2, options=())
        project = os.path.join(self.r.root, "large.fumo")
        subprocess.run([PROJECT_FAN_IN, small, project, str(LARGE_PROJECT_NODES)], check=True, timeout=600,
                       env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        out = os.path.join(self.r.root, "out")
        proc = self.proc = self.r.start([project, "--export-vdb", out, "--nosplash"])
        end = time.time() + app_test.HANG_SECONDS
        while not app_test.holds_open(proc.pid, project) and proc.poll() is None and time.time() < end:
            time.sleep(0.005)
        self.assertIsNone(proc.poll(), "the run ended before its load")
        stdout, err, seconds = app_test.signal_and_time(proc)
        print(f"a large project's load stopped: ended {seconds:.2f} s after the signal, exit {proc.returncode}, "
              f"load {os.getloadavg()[0]:.1f}", file=sys.stderr)
        self.assertLess(seconds, 2.0, "the run waited for the load: " + self.r.log_text()[-3000:])
        self.assertEqual(proc.returncode, 1, err[-4000:])
        self.assertEqual(err.count(STOPPED), 1, err[-4000:])
        self.assertNotIn("Exporting the project", stdout, "the load ended before the signal")
        self.assertFalse(os.path.exists(os.path.join(out, "ExportVdb_0")), "a frame was written")
        self.assertTrue(self.r.log_text().rstrip().endswith("Exiting ..."), self.r.log_text()[-2000:])

    def test_a_signal_while_the_project_is_read_from_a_share_that_never_answers_ends_the_run_within_two_seconds(self):
        """The project file lies on a share that does not answer (the preloaded fault library
        holds every read of it, the main thread's too, until the test lets them go long after
        the end): the signal comes once a read is held. The main thread waits in that read, a
        leave point, so the stop's deadline ends the run within 2 s, saying that it waited for a
        file read: exit 1 with the stop's reason, nothing written, "Exiting ..." the log's last
        line and no line on the standard error after it."""
        project = self.small_project(2, options=())
        out = os.path.join(self.r.root, "out")
        pause = self.start_with_held_reads([project, "--export-vdb", out, "--nosplash"],
                                           "pause-read,pause-read-any-thread", project)
        try:
            self.assertTrue(app_test.wait_for_held_read(self.proc, pause), "the project file was never read")
            self.assertTrue(app_test.holds_open(self.proc.pid, project), "the read is held without the file open")
            stdout, err, seconds = app_test.signal_and_time(self.proc)
        finally:
            # The share answers at the latest now.
            open(pause + ".go", "w").close()
        log = self.r.log_text()
        print(f"the project's read held: ended {seconds:.2f} s after the signal, exit {self.proc.returncode}, "
              f"load {os.getloadavg()[0]:.1f}", file=sys.stderr)
        self.assertLess(seconds, 2.0, "the run waited for the read: " + log[-3000:])
        self.assertEqual(self.proc.returncode, 1, err[-4000:])
        self.assertEqual(err.count(STOPPED), 1, err[-4000:])
        self.assertRegex(log, r"A stop waited [0-9.]+ s for a file read: the run ends without it")
        self.assertNotIn("Exporting the project", stdout, "the load ended before the signal")
        self.assertFalse(os.path.exists(os.path.join(out, "ExportVdb_0")), "a frame was written")
        self.assertTrue(log.rstrip().endswith("] Exiting ..."), log[-2000:])
        # What the logger said before its end is in the log as on the standard error: a line
        # there that the log lacks came after "Exiting ...".
        logged = set(log.splitlines())
        self.assertEqual([line for line in err.splitlines() if line.startswith("[") and line not in logged], [],
                         err[-4000:])

    def test_an_export_simulates_only_once_its_import_nodes_have_read(self):
        """A read of a couple of seconds (a still mesh of SHORT_READ_GRID x SHORT_READ_GRID
        points): the export waits for it, and its first frame comes after the read has ended;
        both frames are written."""
        project = self.import_project(self.grid_file(SHORT_READ_GRID, self.r.root))
        out = os.path.join(self.r.root, "out")
        proc = self.proc = self.r.start([project, "--export-vdb", out, "--nosplash"])
        lines = []
        log_at_first_frame = None
        for line in proc.stdout:
            lines.append(line)
            if log_at_first_frame is None and FRAME_LINE.fullmatch(line.rstrip("\n")):
                log_at_first_frame = self.r.log_text()
        rest, err = proc.communicate(timeout=600)
        self.assertEqual(proc.returncode, 0, err[-4000:])
        self.assertIsNotNone(log_at_first_frame, "".join(lines))
        waited, read = log_at_first_frame.find(WAITS_FOR_IMPORT), log_at_first_frame.find(IMPORTS_READ)
        self.assertNotEqual(waited, -1, log_at_first_frame[-4000:])
        self.assertGreater(read, waited, log_at_first_frame[-4000:])
        self.assertIn(WELDS.format(2 * (SHORT_READ_GRID - 1) ** 2), log_at_first_frame, "the mesh was not read")
        self.assertEqual(sorted(os.listdir(os.path.join(out, "ExportVdb_0"))), ["output_00000.vdb", "output_00001.vdb"])

    def test_a_signal_after_some_frames_keeps_exactly_those_frames(self):
        total, seen_before_signal = 48, 3
        project = self.small_project(total)
        out = os.path.join(self.r.root, "out")
        # The frame lines come as the frames are written; the signal goes after the k-th.
        code, stdout, err = self.terminate_after([project, "--export-particles", out, "--nosplash"],
                                                 lambda frame: frame >= seen_before_signal)
        self.assertEqual(code, 1, err[-4000:])
        self.assertEqual(err.count(STOPPED), 1, err[-4000:])
        # The run says what it wrote before it stopped: frames, and the archive as one file;
        # every frame written had its frame line first.
        by_label, _ = summaries(stdout)
        self.assertEqual(list(by_label), ["Export: Particles"], stdout[-4000:])
        frames, files, folder = by_label["Export: Particles"]
        self.assertGreaterEqual(frames, seen_before_signal)
        self.assertLess(frames, total)
        self.assertEqual(asked_frames(stdout), {"Export: Particles": total}, stdout[-4000:])
        self.assertGreaterEqual(last_frame(stdout), frames, stdout[-4000:])
        self.assertEqual(files, 1)
        self.assertEqual(os.path.normpath(folder), os.path.join(out, "ExportParticles_0"))
        self.check_cache(os.path.join(out, "ExportParticles_0"), frames)

    def test_a_signal_after_the_last_frame_ends_a_finished_export(self):
        """A signal that comes once the last frame's line is out, while the export's writes and
        its own end may still be under way: what is on the disk decides. Every frame there is a
        finished export (exit 0, no word of a stop, a summary without "of"); a frame missing is
        an export cut short (exit 1, "N of M frames" with N the files there). Either way the
        files are whole and as many as the summary says; the signal never lands before the last
        frame's line, so here every run must find all its frames."""
        total = 4
        project = self.small_project(total, options=())
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                out = os.path.join(self.r.root, f"out_{attempt}")
                # A run that has ended by itself already is a finished export too.
                code, stdout, err = self.terminate_after([project, "--export-vdb", out, "--nosplash"],
                                                         lambda frame: frame == total, may_have_ended=True)
                folder = os.path.join(out, "ExportVdb_0")
                names = sorted(os.listdir(folder))
                self.assertEqual(names, [f"output_{k:05d}.vdb" for k in range(total)], stdout[-4000:])
                for name in names:
                    r = subprocess.run(["vdb_print", os.path.join(folder, name)], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True, timeout=120)
                    self.assertEqual(r.returncode, 0, f"{name}: {r.stderr}")
                self.assertEqual(code, 0, err[-4000:])
                self.assertNotIn(STOPPED, err)
                by_label, _ = summaries(stdout)
                self.assertEqual(by_label["Export: VDB"][:2], (total, total), stdout[-4000:])
                self.assertEqual(asked_frames(stdout), {}, stdout[-4000:])

    def test_a_stop_the_deadline_takes_after_the_last_frame_counts_what_is_on_the_disk(self):
        """The main thread is held in the GPU work of the step after the export captured its last
        frame (the program's test seam), so that the stop's deadline, not the main thread, ends
        the run while that frame's writes may be under way; it waits for them, and what is on the
        disk decides as on the main thread's end. A VDB sequence has every frame there: a
        finished export (exit 0, no word of a stop, a complete summary). A Render node's last
        images are read back frames after their capture, which the held thread never reaches:
        an export cut short (exit 1, "N of M frames", N the images there)."""
        total = 6
        for mode, options, label, folder_name in (("--export-vdb", (), "Export: VDB", "ExportVdb_0"),
                                                  ("--export-image", ("sequence",), "Render", "ExportImage_0")):
            with self.subTest(mode=mode):
                project = self.small_project(total, options=options)
                out = os.path.join(self.r.root, "out" + mode)
                env = self.r.env()
                env["FUMORAXY_TEST_HOLD_GPU_WORK"] = "last-frame"
                proc = app_test.Program(self.r.outputs, [self.r.program, project, mode, out, "--nosplash"], env=env,
                                        cwd=self.r.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                try:
                    held = proc.stderr.readline()
                    err_lines = [held]
                    while held and held != "fumoraxy: GPU work held\n":
                        held = proc.stderr.readline()
                        err_lines.append(held)
                    self.assertEqual(held, "fumoraxy: GPU work held\n", "".join(err_lines)[-4000:])
                    proc.send_signal(signal.SIGTERM)
                    stdout, err = proc.communicate(timeout=app_test.HANG_SECONDS)  # a hang guard only
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.communicate()
                err = "".join(err_lines) + err
                log = self.r.log_text()
                self.assertIn("A stop waited", log, log[-4000:])
                self.assertTrue(log.rstrip().endswith("Exiting ..."), log[-2000:])
                self.assertNotIn("Held GPU work goes on", err + log)
                self.assertEqual(last_frame(stdout), total, stdout[-4000:])
                by_label, _ = summaries(stdout)
                frames, files, named = by_label[label]
                folder = os.path.join(out, folder_name)
                names = sorted(os.listdir(folder))
                self.assertEqual((frames, files), (len(names), len(names)), stdout[-4000:])
                if mode == "--export-vdb":
                    self.assertEqual(proc.returncode, 0, err[-4000:])
                    self.assertNotIn(STOPPED, err)
                    self.assertEqual(names, [f"output_{k:05d}.vdb" for k in range(total)], stdout[-4000:])
                    for name in names:
                        r = subprocess.run(["vdb_print", os.path.join(folder, name)], stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, text=True, timeout=120)
                        self.assertEqual(r.returncode, 0, f"{name}: {r.stderr}")
                    self.assertEqual(asked_frames(stdout), {}, stdout[-4000:])
                    self.assertIn("Command-line export finished", log)
                else:
                    self.assertEqual(proc.returncode, 1, err[-4000:])
                    self.assertEqual(err.count(STOPPED), 1, err[-4000:])
                    whole, _ = whole_images(folder)
                    self.assertEqual(whole, names)
                    self.assertEqual(names, [f"output_{k:05d}.png" for k in range(frames)])
                    self.assertLess(frames, total)
                    self.assertEqual(asked_frames(stdout), {label: total}, stdout[-4000:])

    def test_a_signal_stops_a_conversion_of_many_projects(self):
        count = 2000
        project = self.small_project(4, options=())
        with open(project, "rb") as f:
            original = f.read()
        # What a conversion of the project writes, from a run of its own.
        reference = os.path.join(self.r.root, "reference.fumo")
        shutil.copyfile(project, reference)
        r = self.r.run(["--convert-to-read-only", reference], timeout=600)
        self.assertEqual(r.returncode, 0, r.stderr[-4000:])
        with open(reference, "rb") as f:
            converted = f.read()
        self.assertNotEqual(converted, original)
        folder = os.path.join(self.r.root, "many")
        os.makedirs(folder)
        paths = [os.path.join(folder, f"shot{k:04d}.fumo") for k in range(count)]
        for path in paths:
            shutil.copyfile(project, path)

        def contents(path):
            with open(path, "rb") as f:
                return f.read()
        proc = self.r.start(["--convert-to-read-only", *paths])
        try:
            # The signal once the first file has been converted.
            end = time.time() + 600
            while proc.poll() is None and time.time() < end and contents(paths[0]) == original:
                time.sleep(0.05)
            self.assertIsNone(proc.poll(), "the conversion ended before the signal: the test shows nothing")
            _, err, seconds = app_test.signal_and_time(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        print(f"the conversion ended {seconds:.2f} s after the signal, load {os.getloadavg()[0]:.1f}", file=sys.stderr)
        # A stop ends within two seconds in every phase.
        self.assertLess(seconds, 2.0, err[-4000:])
        self.assertEqual(proc.returncode, 1, err[-4000:])
        # Every file is whole: converted, or as it was.
        kinds = [contents(path) for path in paths]
        done = sum(1 for data in kinds if data == converted)
        self.assertEqual(done + sum(1 for data in kinds if data == original), count, "a file is neither")
        self.assertGreaterEqual(done, 1)
        self.assertLess(done, count, "every file was converted after the signal")
        self.assertEqual(sorted(os.listdir(folder)), sorted(os.path.basename(p) for p in paths))
        # The signal may land between two files or inside a file's read or save, which leaves that file as
        # it was.
        said = f"The conversion was stopped by a termination signal: {done} of {count} project files were converted, "
        self.assertEqual(err.count(said + f"{count - done} were not tried") +
                         sum(err.count(said + f"the {step} of {paths[done]} was cut short and the file is left as "
                                              f"it was, {count - done - 1} were not tried")
                             for step in ("read", "save")), 1, err[-4000:])

    def logged_while_running(self, proc, text):
        """Back once the day's log holds the text (true) or the program has ended (false)."""
        end = time.time() + app_test.HANG_SECONDS
        while text not in self.r.log_text():
            if proc.poll() is not None or time.time() > end:
                return False
            time.sleep(0.002)
        return True

    def test_a_signal_during_a_conversions_save_leaves_the_file_as_it_was(self):
        """A project of SAVE_PROJECT_NODES nodes (project_fan_in) converted: the signal comes
        once the log says its save has begun, whose serialization and write then take a second
        and more in the sanitizer build. Both ask for the stop as the load does, so the run ends
        within 2 s with exit 1, the file byte for byte as it was and nothing left beside it (no
        temporary), the stop's line naming the save cut short, and nothing written beside the
        program."""
        small = self.small_project(2, options=())
        folder = os.path.join(self.r.root, "large")
        os.makedirs(folder)
        project = os.path.join(folder, "large.fumo")
        subprocess.run([PROJECT_FAN_IN, small, project, str(SAVE_PROJECT_NODES)], check=True, timeout=600,
                       env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        with open(project, "rb") as f:
            original = f.read()
        proc = self.proc = self.r.start(["--convert-to-read-only", project])
        self.assertTrue(self.logged_while_running(proc, "] dump project\n"), "the save never began")
        _, err, seconds = app_test.signal_and_time(proc)
        print(f"a large project's conversion stopped in its save: ended {seconds:.2f} s after the signal, exit "
              f"{proc.returncode}, load {os.getloadavg()[0]:.1f}", file=sys.stderr)
        self.assertEqual(proc.returncode, 1, err[-4000:])
        self.assertEqual(err.count(f"The conversion was stopped by a termination signal: 0 of 1 project files were "
                                   f"converted, the save of {project} was cut short and the file is left as it was, "
                                   f"0 were not tried"), 1, err[-4000:])
        self.assertNotIn(f"Converted project ({project})", self.r.log_text())
        with open(project, "rb") as f:
            self.assertTrue(f.read() == original, "the stopped save changed the file")
        self.assertEqual(os.listdir(folder), ["large.fumo"])
        self.assertEqual(sorted(os.listdir(self.r.program_dir)), ["fumoraxy"])
        self.assertLess(seconds, 2.0, "the run waited for the save: " + self.r.log_text()[-3000:])

    def test_a_signal_during_a_conversions_start_up_converts_nothing_and_says_so(self):
        """Three projects to convert, the signal once the program takes signals (its window is
        made, "Content scale" logged) and before the conversion begins: start-up ends while its
        programs build, or the stop's deadline ends it. Either way the run fails with exit 1 and
        says that none of the three was converted, every file is as it was, and nothing is
        written beside the program (a conversion leaves no config.ini there, as an export does
        not)."""
        small = self.small_project(2, options=())
        with open(small, "rb") as f:
            original = f.read()
        paths = [os.path.join(self.r.root, f"p{k}.fumo") for k in (1, 2, 3)]
        for path in paths:
            shutil.copyfile(small, path)
        proc = self.proc = self.r.start(["--convert-to-read-only", *paths])
        self.assertTrue(self.logged_while_running(proc, "] Content scale: "), "the window was never made")
        _, err, seconds = app_test.signal_and_time(proc)
        print(f"a conversion stopped in its start-up: ended {seconds:.2f} s after the signal, exit {proc.returncode}, "
              f"load {os.getloadavg()[0]:.1f}", file=sys.stderr)
        self.assertEqual(proc.returncode, 1, err[-4000:])
        self.assertEqual(err.count("The conversion was stopped by a termination signal: 0 of 3 project files were "
                                   "converted, 3 were not tried"), 1, err[-4000:])
        self.assertNotIn("Converting ", self.r.log_text())
        for path in paths:
            with open(path, "rb") as f:
                self.assertTrue(f.read() == original, f"{path} changed")
        self.assertEqual(sorted(os.listdir(self.r.program_dir)), ["fumoraxy"])
        self.assertLess(seconds, 2.0, self.r.log_text()[-3000:])

    def test_another_nodes_failure_keeps_the_frames_written(self):
        project = self.small_project(8)
        out = os.path.join(self.r.root, "out")
        os.makedirs(out)
        # The VDB node's first frame cannot be written, and the run fails.
        os.symlink(UNWRITABLE_FOLDER, os.path.join(out, "ExportVdb_2"))
        r = self.r.run([project, "--export-all", out, "--nosplash"], timeout=900)
        self.assertEqual(r.returncode, 1, r.stderr[-4000:])
        # The reason once, in the day's log's words: "Could not write <file>: <the system's>".
        m = re.search(rf"Could not write {re.escape(os.path.join(out, 'ExportVdb_2', 'output_00000.vdb'))}\S*: [^\n]+",
                      r.stderr)
        self.assertIsNotNone(m, r.stderr[-4000:])
        self.assertEqual(r.stderr.count(m[0]), 1, r.stderr[-4000:])
        self.assertIn(m[0], self.r.log_text())
        by_label, order = summaries(r.stdout)
        # One summary per node, in the order of the numbered folders.
        self.assertEqual(len(order), 3, r.stdout[-4000:])
        self.assertEqual(order[1:], ["Export: Particles", "Export: VDB"], r.stdout[-4000:])
        # The failed VDB frame is not counted, and a node that wrote nothing names no folder;
        # nor are the flipbook's frames, whose page was never written.
        self.assertEqual(by_label["Export: VDB"], (0, 0, None))
        self.assertEqual(by_label[order[0]], (0, 0, None), r.stdout[-4000:])
        frames, files, folder = by_label["Export: Particles"]
        self.assertEqual(files, 1 if frames else 0)
        if frames:
            self.assertEqual(os.path.normpath(folder), os.path.join(out, "ExportParticles_1"))
        self.check_cache(os.path.join(out, "ExportParticles_1"), frames)
        # The flipbook page was never complete: nothing of it stays, nor its empty folder.
        self.assertFalse(os.path.exists(os.path.join(out, "ExportImage_0")))

    def test_a_node_folder_that_is_a_file_is_refused_before_anything_is_written(self):
        """The start's check looks at every node's folder: the file in place of the VDB node's
        is named, and no node writes anything, the ones before it neither."""
        project = self.small_project(8)
        out = os.path.join(self.r.root, "out")
        os.makedirs(out)
        in_the_way = os.path.join(out, "ExportVdb_2")
        with open(in_the_way, "w") as f:
            f.write("in the way")
        r = self.r.run([project, "--export-all", out, "--nosplash"], timeout=900)
        self.assertEqual(r.returncode, 1, r.stderr[-4000:])
        self.assertEqual(r.stderr.count(f"'{in_the_way}' exists and is not a folder; nothing was exported"), 1,
                         r.stderr[-4000:])
        self.assertFalse(any(FRAME_LINE.fullmatch(line) for line in r.stdout.splitlines()), r.stdout[-4000:])
        self.assertEqual(os.listdir(out), ["ExportVdb_2"])
        with open(in_the_way) as f:
            self.assertEqual(f.read(), "in the way")

    def test_a_signal_during_an_image_export_counts_the_images_on_the_disk(self):
        """A Render node's frames are written a few frames after their capture: the summary of
        a run stopped by a signal counts the images that reached the disk, not the captures. A
        sequence is stopped once three of its images stand whole under their names (so the
        count is above zero); a flipbook part-way through its page has written nothing, and the
        output folder the run made goes with the run. The flipbook is asked for more frames than
        its page of 8 x 8 cells holds: the console says so."""
        for kind, options, total, images_before_signal in (("sequence", ["sequence"], 48, 3), ("flipbook", [], 70, 0)):
            with self.subTest(kind=kind):
                project = self.small_project(total, options)
                out = os.path.join(self.r.root, "out_" + kind)
                folder = os.path.join(out, "ExportImage_0")
                # A sequence's image is renamed into place once whole.
                waited_for = os.path.join(folder, f"output_{images_before_signal - 1:05d}.png")
                code, stdout, err = self.terminate_after(
                    [project, "--export-image", out, "--nosplash"],
                    lambda frame: frame >= 3 and (images_before_signal == 0 or os.path.exists(waited_for)))
                self.assertEqual(code, 1, err[-4000:])
                self.assertEqual(err.count(STOPPED), 1, err[-4000:])
                by_label, _ = summaries(stdout)
                self.assertEqual(list(by_label), ["Render"], stdout[-4000:])
                frames, files, named = by_label["Render"]
                whole, names = whole_images(folder)
                truncated = "Render: 70 frames are asked for, but its flipbook page holds 64; the first 64 are exported"
                self.assertEqual(err.count(truncated), 1 if kind == "flipbook" else 0, err[-4000:])
                if images_before_signal == 0:
                    # The page is written with its last cell: nothing at all, no folder either.
                    self.assertEqual((frames, files, named), (0, 0, None))
                    self.assertIsNone(names)
                    self.assertFalse(os.path.exists(out))
                    continue
                # One image per frame, every file whole: no temporary file stays.
                self.assertEqual(whole, names)
                self.assertGreaterEqual(frames, images_before_signal)
                self.assertLess(frames, total)
                self.assertEqual((frames, files), (len(whole), len(whole)), stdout[-4000:])
                self.assertEqual(whole, [f"output_{k:05d}.png" for k in range(frames)])
                self.assertEqual(os.path.normpath(named), folder)

    def test_images_that_cannot_be_written_count_no_frame(self):
        """A sequence whose folder takes no file: every image write fails, the run ends with the
        write's reason, and the summary counts none of the frames it had captured."""
        project = self.small_project(8, ["sequence"])
        out = os.path.join(self.r.root, "out")
        os.makedirs(out)
        os.symlink(UNWRITABLE_FOLDER, os.path.join(out, "ExportImage_0"))
        r = self.r.run([project, "--export-image", out, "--nosplash"], timeout=900)
        self.assertEqual(r.returncode, 1, r.stderr[-4000:])
        self.assertRegex(r.stderr, r"Could not write \S*ExportImage_0/output_\d{5}\.png")
        by_label, _ = summaries(r.stdout)
        self.assertEqual(by_label, {"Render": (0, 0, None)}, r.stdout[-4000:])
        # More frames were captured than reached the disk: the run went past its first capture.
        self.assertTrue(any(FRAME_LINE.fullmatch(line) for line in r.stdout.splitlines()), r.stdout[-4000:])
        self.assertEqual(os.listdir(out), ["ExportImage_0"])

    def test_a_signal_during_the_first_frames_on_a_cold_driver_cache_ends_the_run_within_two_seconds(self):
        """On a cold driver cache the first frames build each program's variant inside the
        dispatch that first uses it, a second or more apiece on the software driver, and no such
        call can be cut short. A signal at moments of those frames (after the start-up build,
        each run with a fresh HOME) ends the run within 2 s: a command-line export of the
        built-in default project says it was stopped and leaves only whole volumes, as many as it
        reports; a window run on a small project ends with exit 0."""
        project = self.small_project(64, options=())
        cases = [(["--export-vdb", "out", "--nosplash"], 1, delay) for delay in (0.3, 1.5, 3.0, 5.0)]
        # A window run's delay counts from its first frame shown: its panels' icons are made
        # before it, and the frames after it still build variants.
        cases += [([project, "--nosplash"], 0, delay) for delay in (0.5, 2.0)]
        for args, code, delay in cases:
            with self.subTest(args=args, delay=delay):
                run = app_test.Run()
                try:
                    env = run.env()
                    env["MESA_SHADER_CACHE_DISABLE"] = "true"
                    # The sanitizer's leak check at the exit is the test build's own cost, not
                    # the run's end; the other stop tests keep it.
                    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
                    proc = self.proc = subprocess.Popen([run.program, *args], env=env, cwd=run.root,
                                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    end = time.time() + app_test.HANG_SECONDS
                    while "Total processing time" not in run.log_text() or (code == 0 and run.frame_report() < 1):
                        self.assertIsNone(proc.poll(), "the program ended before its programs were built")
                        self.assertLess(time.time(), end, "the program never built its programs")
                        time.sleep(0.05)
                    time.sleep(delay)
                    self.assertIsNone(proc.poll(), "the run ended before the signal")
                    stdout, err, seconds = app_test.signal_and_time(proc)
                    log = run.log_text()
                    print(f"{args} signalled {delay} s after the build{'' if code else ' and the first frame'}: ended {seconds:.2f} s later, "
                          f"{'past the deadline' if 'A stop waited' in log else 'from its loop'}, "
                          f"load {os.getloadavg()[0]:.1f}", file=sys.stderr)
                    self.assertLess(seconds, 2.0, log[-4000:])
                    self.assertEqual(proc.returncode, code, err[-4000:])
                    self.assertIn("Exiting ...", log)
                    if code == 0:
                        continue
                    self.assertEqual(err.count(STOPPED), 1, err[-4000:])
                    by_label, _ = summaries(stdout)
                    frames = sum(f for f, _, _ in by_label.values())
                    out = os.path.join(run.root, "out")
                    files = sorted(os.path.join(d, n) for d, _, names in os.walk(out) for n in names)
                    self.assertEqual(len(files), frames, f"{files}\n{stdout[-2000:]}")
                    for path in files:
                        self.assertTrue(path.endswith(".vdb"), path)
                        p = app_test.tool(["vdb_print", "-l", path])
                        self.assertEqual(p.returncode, 0, f"{path}: {p.stderr}")
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.communicate()
                    run.close()

    def test_on_a_terminal_the_stop_starts_a_line_of_its_own(self):
        """Standard output and standard error on one terminal, as a person runs it: the frame
        line rewrites itself in place, and the stop's reason after a signal does not follow it on
        the same line."""
        project = self.small_project(48)
        out = os.path.join(self.r.root, "out")
        master, slave = pty.openpty()
        proc = self.proc = subprocess.Popen([self.r.program, project, "--export-particles", out, "--nosplash"],
                                            env=self.r.env(), cwd=self.r.root, stdin=subprocess.DEVNULL, stdout=slave,
                                            stderr=slave)
        os.close(slave)
        seen = b""
        signalled = False
        end = time.time() + 900  # a hang guard: the program ends once signalled
        try:
            while time.time() < end:
                ready, _, _ = select.select([master], [], [], 1.0)
                if ready:
                    try:
                        chunk = os.read(master, 1 << 16)
                    except OSError:  # the terminal's other end closed: the program ended
                        break
                    if not chunk:
                        break
                    seen += chunk
                if not signalled and re.search(rb"\rframe 3/", seen):
                    proc.send_signal(signal.SIGTERM)
                    signalled = True
        finally:
            os.close(master)
        self.assertEqual(proc.wait(timeout=300), 1, seen[-4000:])
        text = seen.decode(errors="replace")
        self.assertIn("\rframe 3/", text, "the frame line is not rewritten in place")
        lines = [line for line in text.replace("\r\n", "\n").split("\n") if STOPPED in line]
        self.assertEqual(len(lines), 1, text[-4000:])
        self.assertNotIn("frame ", lines[0], text[-4000:])


if __name__ == "__main__":
    app_test.main()
