#!/usr/bin/env python3
"""Black-box tests of a stop while the drive holds one of the program's file-system calls for
longer than the stop may take: the preloaded fault library holds the call (a write, a sync, a
rename, a claim, a folder's sync or a folder lock) for a minute, whatever signals the thread
takes meanwhile, as a share that stops answering does. SIGTERM lands inside the held call of a
command-line VDB export (its third frame's temporary file: its write, its sync, its rename onto
the final name, the claim of that name on a drive that can only rename over a file; the folder's
sync after the first frame's rename; the output folder's lock, a look at it and the read of its
names as the export starts; the lock, then the end's read of the names of the empty folder it
removes), inside the held call of a particle export's commit (a frame's sync, the folder's sync,
the removal of a claim), inside the save of a read-only conversion (its write, its sync, its
rename), inside the rename of the network cache's commit at the run's end (its export done: exit
code 0, the cache as it was) and in its sync after a stop came earlier, inside the log's own write (the log then ends whole when the drive
answers within the stop's time) or its flush (the log ends whole though the drive never
answers) and inside the open of a render program's shader file at start-up. Each run ends
within 2 s of
the signal with exit code 1 and nothing logged after "Exiting ..."; the export's summary counts
exactly the frames whole on the disk (read with vdb_print; a particle export's archives, which
the main thread writes, with the Ogawa checker), every file under a final name is
whole, and what the held write made is left under a temporary name; the converted project is the
file it was. A signal while the drive holds a service's start (the file system's, the log's, the
asset package's) ends the start-up in words and with the exit code of a stop a moment later,
within 2 s whether or not the drive answers."""
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import zipfile

import app_test
import network_cache_test
from app_test import App_Case

FS_FAULTS = os.environ.get("FUMORAXY_FS_FAULTS", "")
STOP_SECONDS = 2.0
FRAMES = 4
SUMMARY_LINE = re.compile(r"Export: VDB  (\d+)(?: of (\d+))? frames, (\d+) files, .*")
EXITING = "Exiting ..."
# The held call of each export case: the fault library's modes, the text of the path the held call
# is on (FUMO_FS_PAUSE_MATCH), how many such calls go on before it, the frames whole on the disk
# once it is held. Nothing empty stands under a final name on any drive, the one that can only
# rename over a file among them.
EXPORT_HOLDS = (
    ("the third frame's write", "pause-write", "output_00002.vdb.", 0, 2),
    ("the third frame's sync", "pause-sync", "output_00002.vdb.", 0, 2),
    ("the third frame's rename", "pause-rename", "output_00002.vdb", 0, 2),
    ("the third frame's claim", "link,noreplace,pause-claim", "output_00002.vdb", 0, 2),
    ("the folder's sync after the first frame", "pause-folder-sync", "ExportVdb_0", 0, 1),
    ("the output folder's lock", "pause-folder-flock", "ExportVdb_0", 0, 0),
    ("the look at the given output folder as the export starts", "pause-stat", "out_the_look_at_the_given", 0, 0),
    ("the look at the output folder as the export starts", "pause-stat", "ExportVdb_0", 0, 0),
    ("the read of the output folder's names as the export starts", "pause-readdir", "ExportVdb_0", 0, 0),
    # The end then removes the empty folder: its read of the folder's names is held too.
    ("the output folder's lock, then the end's read of its names", "pause-folder-flock,pause-readdir", "ExportVdb_0",
     0, 0),
)
# The held call of each particle export case (its archives are written by the main thread, which
# the deadline then finds held in the archive's commit): the modes, the path's text, the calls
# before it, the frames whole on the disk once it is held. An archive whose whole file is under
# its name once its commit is held (the folder's sync, the removal of its claim) is counted.
PARTICLE_HOLDS = (
    ("the third frame's sync", "pause-sync", "output_00002.abc.", 0, 2),
    ("the folder's sync after the second frame", "pause-folder-sync", "ExportParticles_0", 1, 2),
    ("the removal of the first frame's claim", "link,noreplace,pause-unclaim", "ExportParticles_0", 0, 1),
)
PARTICLES_SUMMARY_LINE = re.compile(r"Export: Particles  (\d+)(?: of (\d+))? frames, (\d+) files, .*")
# The log lines of a run written before the one whose write the log's case holds (the program
# is well into its start by then).
LOG_LINES_BEFORE_HOLD = 30
# The flushes of the log before the one its flush case holds (one a batch of lines).
LOG_SYNCS_BEFORE_HOLD = 3
# How long after the text a case waits for is said the signal comes: a run whose end waits for
# the log has begun that wait by then (the outcome is the same wherever the signal lands).
SIGNAL_AFTER_SAID_SECONDS = 1.5
# The held call of each conversion case, on the project's own file or its temporary file.
CONVERSION_HOLDS = (
    ("the save's write", "pause-write", "shot.fumo."),
    ("the save's sync", "pause-sync", "shot.fumo."),
    ("the save's rename", "pause-rename", "shot.fumo"),
)

# The viewport's render program's file that the open case holds, and the tool that writes the
# render programs' files as the build does.
RENDER_PROGRAM_FILE = "placeholder_vs.glsl"
SHADER_FILES_TOOL = os.environ.get("FUMORAXY_SHADER_FILES", "")
# The held call of each service's start: the service in the run's words, the modes, the path's
# text ("HOME" stands for the program's folder in the user's data folder) and the calls on it
# before the one held. The file system's start looks first at the network cache's archive there,
# the log's at its folder; the asset package's sizes its budget from the machine's memory (a
# second look at it: the first sizes the allocator before any service starts). The HTTP client's
# start opens no file (the C library it stands on was started with the network mount, in the
# file system's start).
EARLY_HOLDS = (
    ("the file system", "pause-stat", "HOME", 0),
    ("the log", "pause-stat", "HOME" + os.sep + "logs", 0),
    ("the asset package", "pause-open", "/proc/meminfo", 1),
)
# When the drive answers the held call: a moment after the signal, before the stop's deadline
# (the main thread then ends the start-up once the services run), or not within the run (the
# deadline's thread ends it under the held call).
EARLY_ANSWER_SECONDS = 0.3
EARLY_ANSWERS = (EARLY_ANSWER_SECONDS, None)
# The services the end of a run stands on: a stop taken in their start ends without them, its
# words on the standard error.
SERVICES_BEFORE_THE_LOG = ("the file system", "the log")
# A replacing write's temporary file: "<name>.<pid>-<n>-<random>.tmp".
TEMPORARY = re.compile(r".+\.\d+-\d+-[0-9a-f]+\.tmp")


class Stalled_Drive_Stop_Test(App_Case):
    def small_project(self, name, *options):
        path = os.path.join(self.r.root, name)
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", path, "voxels", "32", "32", "64", "frames",
                        str(FRAMES), *options], check=True, timeout=120)
        return path

    def run_held(self, label, args, faults, match, skip, answer_after=None, signal_once=None):
        """Runs the program with the call held and sends SIGTERM once the library holds it: the
        exit code, the standard output and error, and the seconds from the signal to the end.
        With answer_after the drive lets the call go that many seconds after the signal; with
        signal_once the signal waits until the run's standard output holds that text."""
        pause = os.path.join(self.r.root, "pause_" + re.sub(r"\W+", "_", label))
        env = self.r.env()
        env.update(LD_PRELOAD=FS_FAULTS, FUMO_FS_FAULTS=faults, FUMO_FS_PAUSE=pause, FUMO_FS_PAUSE_MATCH=match,
                   FUMO_FS_PAUSE_SKIP=str(skip))
        # The sanitizer runtime no longer comes first among the libraries; its leak check at the
        # exit is the test build's own cost, not the run's end.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0"
        out_path, err_path = pause + ".stdout", pause + ".stderr"
        with open(out_path, "w") as out, open(err_path, "w") as err:
            proc = app_test.Program(self.r.outputs, [self.r.program, *args], env=env, cwd=self.r.root, stdout=out,
                                    stderr=err, text=True)
        self.proc = proc
        try:
            held = app_test.wait_for_held_read(proc, pause)
            self.assertTrue(held, f"{label}: the run ended before the call was held")
            while signal_once is not None and proc.poll() is None:
                with open(out_path) as f:
                    if signal_once in f.read():
                        break
                time.sleep(0.02)
            # Said once the run has written every frame: the signal comes while its end waits.
            if signal_once is not None:
                time.sleep(SIGNAL_AFTER_SAID_SECONDS)
            self.assertIsNone(proc.poll(), f"{label}: the run ended before the signal")
            proc.send_signal(signal.SIGTERM)
            signalled = time.monotonic()
            if answer_after is not None:
                time.sleep(answer_after)
                open(pause + ".go", "w").close()
            proc.wait(timeout=app_test.HANG_SECONDS)  # a hang guard only
            took = time.monotonic() - signalled
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            # The share answers at the latest now (the run has ended).
            open(pause + ".go", "w").close()
        with open(out_path) as f:
            stdout = f.read()
        with open(err_path) as f:
            stderr = f.read()
        print(f"{label}: ended {took:.2f} s after the signal, exit {proc.returncode}, load {os.getloadavg()[0]:.1f}",
              file=sys.stderr)
        return proc.returncode, stdout, stderr, took

    def check_end(self, label, code, stderr, took, log_before):
        # The day's log of this run alone (every run of the case shares one).
        log = self.r.log_text()[len(log_before):]
        self.assertEqual(code, 1, f"{label}: {stderr[-4000:]}")
        self.assertLess(took, STOP_SECONDS, f"{label}: {log[-4000:]}")
        lines = log.splitlines()
        self.assertTrue(lines and lines[-1].endswith("] " + EXITING), f"{label}: " + "\n".join(lines[-10:]))
        self.assertEqual(log.count(EXITING), 1, f"{label}: {log[-4000:]}")
        return log

    def test_a_signal_inside_a_held_call_of_an_export_ends_it_within_two_seconds(self):
        project = self.small_project("small.fumo")
        for label, faults, match, skip, whole_frames in EXPORT_HOLDS:
            with self.subTest(held=label):
                out = os.path.join(self.r.root, "out_" + re.sub(r"\W+", "_", label))
                log_before = self.r.log_text()
                code, stdout, stderr, took = self.run_held(label, [project, "--export-vdb", out, "--nosplash"],
                                                           faults, match, skip)
                self.check_end(label, code, stderr, took, log_before)
                folder = os.path.join(out, "ExportVdb_0")
                names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
                finals = [n for n in names if re.fullmatch(r"output_\d{5}\.vdb", n)]
                empty = [n for n in finals if os.path.getsize(os.path.join(folder, n)) == 0]
                whole = []
                for name in finals:
                    if name in empty:
                        continue
                    r = subprocess.run(["vdb_print", os.path.join(folder, name)], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True, timeout=120)
                    self.assertEqual(r.returncode, 0, f"{label}: {name} is not whole: {r.stderr}")
                    whole.append(name)
                self.assertEqual(whole, [f"output_{k:05d}.vdb" for k in range(whole_frames)], f"{label}: {names}")
                # Nothing empty stands under a final name, whatever call was held.
                self.assertEqual(empty, [], f"{label}: {names}")
                # What the held write made is there under a temporary name only.
                if whole_frames < FRAMES and match.startswith("output_"):
                    self.assertTrue(any(n.startswith("output_00002.vdb.") and n.endswith(".tmp") for n in names),
                                    f"{label}: {names}")
                summary = [m for m in (SUMMARY_LINE.fullmatch(line) for line in stdout.splitlines()) if m]
                if whole_frames == 0 and not summary:
                    # Stopped before the export began: nothing was written, and the run says so.
                    self.assertIn("The command-line export was stopped before it ended", stderr, stderr[-4000:])
                    continue
                self.assertEqual(len(summary), 1, f"{label}: {stdout[-4000:]}")
                self.assertEqual((int(summary[0][1]), summary[0][2], int(summary[0][3])),
                                 (whole_frames, str(FRAMES), whole_frames), f"{label}: {stdout[-4000:]}")

    def test_a_signal_inside_a_held_call_of_a_particle_export_counts_the_archives_on_the_disk(self):
        project = self.small_project("particles.fumo", "particles")
        for label, faults, match, skip, whole_frames in PARTICLE_HOLDS:
            with self.subTest(held=label):
                out = os.path.join(self.r.root, "out_" + re.sub(r"\W+", "_", label))
                log_before = self.r.log_text()
                code, stdout, stderr, took = self.run_held(label, [project, "--export-particles", out, "--nosplash"],
                                                           faults, match, skip)
                self.check_end(label, code, stderr, took, log_before)
                folder = os.path.join(out, "ExportParticles_0")
                names = sorted(os.listdir(folder))
                finals = [n for n in names if re.fullmatch(r"output_\d{5}\.abc", n)]
                for name in finals:
                    r = subprocess.run([sys.executable, app_test.OGAWA_DUMP, "--writer", "--particles",
                                        os.path.join(folder, name)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       text=True, timeout=120)
                    self.assertEqual(r.returncode, 0, f"{label}: {name} is not whole: {r.stderr}")
                self.assertEqual(finals, [f"output_{k:05d}.abc" for k in range(whole_frames)], f"{label}: {names}")
                summary = [m for m in (PARTICLES_SUMMARY_LINE.fullmatch(line) for line in stdout.splitlines()) if m]
                self.assertEqual(len(summary), 1, f"{label}: {stdout[-4000:]}")
                self.assertEqual((int(summary[0][1]), summary[0][2], int(summary[0][3])),
                                 (whole_frames, str(FRAMES), whole_frames), f"{label}: {stdout[-4000:]}")

    def test_a_stop_while_the_logs_drive_holds_its_write_ends_within_two_seconds(self):
        # The log's writer is held in the write of a line of the export's start (the lines before
        # it written): when the drive answers a moment after the signal, the log ends as every
        # run's does; when it never answers, the run still ends within the stop's time. A flush of
        # the log that the drive holds (a busy disk, a share) holds back no write: every line up to
        # "Exiting ..." is in the file, whether or not it reached the drive.
        project = self.small_project("small.fumo")
        for label, faults, skip, answer_after, whole in (
                ("the log's write, answered 0.2 s after the signal", "pause-write", LOG_LINES_BEFORE_HOLD, 0.2, True),
                ("the log's write, never answered", "pause-write", LOG_LINES_BEFORE_HOLD, None, False),
                ("the log's flush, never answered", "pause-sync", LOG_SYNCS_BEFORE_HOLD, None, True)):
            with self.subTest(held=label):
                out = os.path.join(self.r.root, "out_" + re.sub(r"\W+", "_", label))
                log_before = self.r.log_text()
                code, _, stderr, took = self.run_held(label, [project, "--export-vdb", out, "--nosplash"],
                                                      faults, os.sep + "logs" + os.sep, skip, answer_after)
                if whole:
                    self.check_end(label, code, stderr, took, log_before)
                    continue
                self.assertEqual(code, 1, f"{label}: {stderr[-4000:]}")
                self.assertLess(took, STOP_SECONDS, f"{label}: {stderr[-4000:]}")

    def test_a_stop_after_an_export_ended_while_the_logs_drive_holds_its_write_ends_within_two_seconds(self):
        # The log's drive holds its writer from the export's start on; the export writes every
        # frame and says so, and its end then waits for the log. A signal then (a farm's time
        # limit, a session's end) bounds that wait: the run ends within the stop's time, every
        # frame whole and counted.
        project = self.small_project("small.fumo")
        label = "the log's write, held through the export's end"
        out = os.path.join(self.r.root, "out_" + re.sub(r"\W+", "_", label))
        code, stdout, stderr, took = self.run_held(label, [project, "--export-vdb", out, "--nosplash"], "pause-write",
                                                   os.sep + "logs" + os.sep, LOG_LINES_BEFORE_HOLD,
                                                   signal_once="Export: VDB")
        self.assertLess(took, STOP_SECONDS, f"{label}: {stderr[-4000:]}")
        summary = [m for m in (SUMMARY_LINE.fullmatch(line) for line in stdout.splitlines()) if m]
        self.assertEqual([(int(m[1]), m[2], int(m[3])) for m in summary], [(FRAMES, None, FRAMES)], stdout[-4000:])
        self.assertEqual(code, 0, f"{label}: {stderr[-4000:]}")
        folder = os.path.join(out, "ExportVdb_0")
        for k in range(FRAMES):
            r = subprocess.run(["vdb_print", os.path.join(folder, f"output_{k:05d}.vdb")], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, timeout=120)
            self.assertEqual(r.returncode, 0, f"{label}: frame {k} is not whole: {r.stderr}")

    def test_a_signal_inside_a_held_call_of_a_conversions_save_ends_it_within_two_seconds(self):
        for label, faults, match in CONVERSION_HOLDS:
            with self.subTest(held=label):
                folder = os.path.join(self.r.root, "convert_" + re.sub(r"\W+", "_", label))
                os.makedirs(folder)
                project = self.small_project(os.path.join(folder, "shot.fumo"))
                with open(project, "rb") as f:
                    original = f.read()
                log_before = self.r.log_text()
                code, _, stderr, took = self.run_held(label, ["--convert-to-read-only", project], faults, match, 0)
                log = self.check_end(label, code, stderr, took, log_before)
                self.assertNotIn(f"Converted project ({project})", log, f"{label}: {log[-4000:]}")
                self.assertRegex(log, r"A stop waited [0-9.]+ s for (a file write|a file system call): the run ends "
                                      r"without it", f"{label}: {log[-4000:]}")
                with open(project, "rb") as f:
                    self.assertEqual(f.read(), original, f"{label}: the project was changed")
                # The save's bytes are in its temporary file, which the next save of the file removes.
                names = os.listdir(folder)
                self.assertTrue(all(n == "shot.fumo" or (n.startswith("shot.fumo.") and n.endswith(".tmp"))
                                    for n in names), f"{label}: {names}")

    def test_a_stop_while_the_drive_holds_the_network_caches_commit_ends_within_two_seconds(self):
        """A run that fetched a mesh over the network writes its response cache ("net-cache.zip")
        at its end, once its export is done; SIGTERM while the drive holds the rename of that
        commit ends the run within 2 s with every frame written (exit 0) and "Exiting ..." last,
        the cache as it was; the next run leaves it whole, with both bodies and nothing beside it."""
        served = os.path.join(self.r.root, "served")
        os.makedirs(served)
        meshes = ("cube", "shapes")
        for mesh in meshes:
            shutil.copy(os.path.join(network_cache_test.FIXTURES, mesh + ".fbx"), served)
        server = subprocess.Popen([sys.executable, "-c", network_cache_test.SERVER, served], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        try:
            port = int(server.stdout.readline())
            urls = {mesh: f"http://127.0.0.1:{port}/{mesh}.fbx" for mesh in meshes}
            projects = {mesh: self.small_project(mesh + ".fumo", "import", "net://" + urls[mesh]) for mesh in meshes}
            cache = app_test.network_cache(self.r.home)
            r = self.r.run([projects["cube"], "--export-vdb", os.path.join(self.r.root, "seed"), "--nosplash"],
                           timeout=900)
            self.assertEqual(r.returncode, 0, r.stderr[-4000:])
            with open(cache, "rb") as f:
                before = f.read()

            label = "the network cache's commit at the end"
            log_before = self.r.log_text()
            code, stdout, stderr, took = self.run_held(
                label, [projects["shapes"], "--export-vdb", os.path.join(self.r.root, "held"), "--nosplash"],
                "pause-rename", "net-cache.zip", 0)
            log = self.r.log_text()[len(log_before):]
            self.assertEqual(code, 0, f"{label}: {stderr[-4000:]}")
            self.assertLess(took, STOP_SECONDS, f"{label}: {log[-4000:]}")
            lines = log.splitlines()
            self.assertTrue(lines and lines[-1].endswith("] " + EXITING), f"{label}: " + "\n".join(lines[-10:]))
            summary = [m for m in (SUMMARY_LINE.fullmatch(line) for line in stdout.splitlines()) if m]
            self.assertEqual([(int(m[1]), m[2], int(m[3])) for m in summary], [(FRAMES, None, FRAMES)],
                             f"{label}: {stdout[-4000:]}")
            with open(cache, "rb") as f:
                self.assertEqual(f.read(), before, f"{label}: the cache was changed")

            r = self.r.run([projects["shapes"], "--export-vdb", os.path.join(self.r.root, "next"), "--nosplash"],
                           timeout=900)
            self.assertEqual(r.returncode, 0, r.stderr[-4000:])
        finally:
            server.terminate()
            server.wait(timeout=60)
            server.stdout.close()
        t = subprocess.run(["unzip", "-t", cache], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=120)
        self.assertEqual(t.returncode, 0, t.stdout)
        with zipfile.ZipFile(cache) as z:
            names = z.namelist()
        for mesh in meshes:
            self.assertIn(network_cache_test.url_key(urls[mesh]), names, mesh)
        self.assertEqual(app_test.pending_files(self.r.home), [])


    def test_a_stop_whose_end_meets_the_network_caches_commit_held_ends_within_two_seconds(self):
        """SIGTERM during a long export, once its second frame is written; the run's end then
        writes the network cache's archive (a node's first run makes it), whose sync the drive
        holds for a minute. The end waits for that commit only within the stop's time: the run
        ends within 2 s with exit 1 and "Exiting ..." last, and what stands under the cache's name
        is a whole archive or nothing."""
        cache = app_test.network_cache(self.r.home)
        for name in (cache, cache + ".lock"):
            if os.path.exists(name):
                os.remove(name)
        project = os.path.join(self.r.root, "long.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "1000"],
                       check=True, timeout=120)
        label = "the network cache's commit after a stop"
        pause = os.path.join(self.r.root, "pause_network_cache_after_a_stop")
        env = self.r.env()
        env.update(LD_PRELOAD=FS_FAULTS, FUMO_FS_FAULTS="pause-sync", FUMO_FS_PAUSE=pause,
                   FUMO_FS_PAUSE_MATCH="net-cache.zip.")
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0"
        out_path = pause + ".stdout"
        log_before = self.r.log_text()
        with open(out_path, "w") as out:
            proc = app_test.Program(self.r.outputs, [self.r.program, project, "--export-vdb",
                                                     os.path.join(self.r.root, "out_long"), "--nosplash"],
                                    env=env, cwd=self.r.root, stdout=out, stderr=subprocess.PIPE, text=True)
        self.proc = proc
        try:
            deadline = time.monotonic() + app_test.HANG_SECONDS
            while proc.poll() is None and time.monotonic() < deadline:
                with open(out_path) as f:
                    if "frame 2/" in f.read():
                        break
                time.sleep(0.02)
            self.assertIsNone(proc.poll(), f"{label}: the run ended before the signal")
            proc.send_signal(signal.SIGTERM)
            signalled = time.monotonic()
            _, stderr = proc.communicate(timeout=app_test.HANG_SECONDS)  # a hang guard only
            took = time.monotonic() - signalled
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            open(pause + ".go", "w").close()
        print(f"{label}: ended {took:.2f} s after the signal, exit {proc.returncode}, load {os.getloadavg()[0]:.1f}",
              file=sys.stderr)
        self.assertTrue(os.path.exists(pause + ".ready"), f"{label}: the commit's sync was never held")
        self.check_end(label, proc.returncode, stderr, took, log_before)
        if os.path.exists(cache):
            with zipfile.ZipFile(cache) as z:
                self.assertIsNone(z.testzip(), label)

    def test_a_signal_while_the_drive_holds_the_open_of_a_render_programs_file_ends_within_two_seconds(self):
        """The viewport's render program is built from its shader files beside the program (as the
        build writes them there), which start-up reads once the stop's deadline runs: a program
        folder on a share that holds the open of one holds no stop past 2 s."""
        self.assertTrue(SHADER_FILES_TOOL, "FUMORAXY_SHADER_FILES is not set")
        subprocess.run([SHADER_FILES_TOOL, self.r.program_dir], check=True, timeout=120)
        self.assertTrue(os.path.exists(os.path.join(self.r.program_dir, RENDER_PROGRAM_FILE)))
        project = self.small_project("small.fumo")
        label = "the open of a render program's file"
        out = os.path.join(self.r.root, "out_render_program")
        log_before = self.r.log_text()
        code, _, stderr, took = self.run_held(label, [project, "--export-vdb", out, "--nosplash"], "pause-open",
                                              os.sep + RENDER_PROGRAM_FILE, 0)
        log = self.check_end(label, code, stderr, took, log_before)
        self.assertIn("A stop waited 0.75 s for a file system call: the run ends without it", log, log[-4000:])
        self.assertEqual(stderr.count("The command-line export was stopped before it ended"), 1, stderr[-4000:])

    def test_a_signal_while_the_services_start_ends_the_start_up_in_words(self):
        """SIGTERM while the drive holds a call of a service's start (the file system's, before
        the program shows anything; the log's; the asset package's): the start-up ends as one
        stopped a moment later does, in words and with its exit code, never by the signal
        itself. A window run ends with 0, a command-line export and a conversion fail and say so
        (the conversion's files as they were), and nothing the run makes for a later one is left
        (no configuration, recovery file or output folder). A drive that answers a moment later
        sees the main thread end it once the services run, "Exiting ..." the log's last line; one
        that does not answer holds no stop past 2 s: the deadline ends the run under the held
        call, in the log where the log runs, else with every line on the standard error."""
        project = self.small_project("small.fumo")
        second = self.small_project("second.fumo")
        originals = {}
        for path in (project, second):
            with open(path, "rb") as f:
                originals[path] = f.read()
        out = os.path.join(self.r.root, "out_early")
        home_folder = os.path.join(self.r.home, ".local", "share", "Korvane", "fumoraxy")
        runs = (
            ("a window run", ["--nosplash"], 0, []),
            ("a command-line export", [project, "--export-vdb", out, "--nosplash"], 1,
             ["The command-line export was stopped before it ended"]),
            ("a conversion", ["--convert-to-read-only", project, second], 1,
             ["The conversion was stopped by a termination signal: 0 of 2 project files were converted, "
              "2 were not tried"]),
        )
        for service, faults, match, skip in EARLY_HOLDS:
            for answer_after in EARLY_ANSWERS:
                for kind, args, exit_code, words in runs:
                    answered = "answered after the signal" if answer_after is not None else "never answered"
                    label = f"{kind}, {service}'s start, {answered}"
                    with self.subTest(held=label):
                        self.check_start_up_ended(label, service, args, exit_code, words, answer_after,
                                                  faults, match.replace("HOME", home_folder), skip, out, originals,
                                                  home_folder)

    def check_start_up_ended(self, label, service, args, exit_code, words, answer_after, faults, match, skip, out,
                             originals, home_folder):
        # The call is held again in every run: the day's log and the user's folder go.
        shutil.rmtree(os.path.join(self.r.home, ".local"), ignore_errors=True)
        code, _, stderr, took = self.run_held(label, args, faults, match, skip, answer_after=answer_after)
        self.assertEqual(code, exit_code, f"{label}: {stderr[-4000:]}")
        log = self.r.log_text()
        lines = log.splitlines()
        if answer_after is not None:
            self.assertLess(took, answer_after + STOP_SECONDS, f"{label}: {stderr[-4000:]}")
            self.assertIn("Start-up ended by a termination signal", log, f"{label}: {log[-4000:]}")
            self.assertTrue(lines and lines[-1].endswith("] " + EXITING), f"{label}: {log[-4000:]}")
        else:
            self.assertLess(took, STOP_SECONDS, f"{label}: {stderr[-4000:]}")
            said = [f"A stop waited 0.75 s for {service}'s start: the run ends without it",
                    "Start-up ended by a termination signal", *words, EXITING]
            if service in SERVICES_BEFORE_THE_LOG:
                # No log to say them: each line on the standard error, in order, "Exiting ..." last.
                said_lines = [line for line in stderr.splitlines() if line.startswith("fumoraxy: ")]
                self.assertEqual(said_lines, ["fumoraxy: " + text for text in said], f"{label}: {stderr[-4000:]}")
                self.assertEqual(log, "", f"{label}: the log was written")
                # The services left as they stood leave no file under a final name in the user's
                # folder: at most the network cache's working copy, a temporary that the next
                # write there removes.
                made = [n for _, _, names in os.walk(home_folder) for n in names]
                self.assertEqual([n for n in made if not TEMPORARY.fullmatch(n)], [], f"{label}: {made}")
            else:
                app_test.assert_in_order(self, log, [("INFO", text) if text not in words else ("ERROR", text)
                                                     for text in said])
                self.assertTrue(lines and lines[-1].endswith("] " + EXITING), f"{label}: {log[-4000:]}")
        self.assertNotIn("Version: ", log, f"{label}: the start-up went on: {log[-4000:]}")
        for text in words:
            self.assertEqual(stderr.count(text), 1, f"{label}: {stderr[-4000:]}")
        self.assertFalse(os.path.exists(out), f"{label}: {out} was made")
        self.assertEqual([n for n in os.listdir(self.r.program_dir) if n != "fumoraxy"], [],
                         f"{label}: the run left files beside the program")
        for path, before in originals.items():
            with open(path, "rb") as f:
                self.assertEqual(f.read(), before, f"{label}: {path} was changed")


if __name__ == "__main__":
    app_test.main()
