#!/usr/bin/env python3
"""Black-box tests of command-line exports that share an output folder, as two farm jobs given one
output path do: two runs of two projects started at the same moment into one folder, a run started
while another writes there, and runs after one that was killed. No run ends with exit code 0 while
its folders hold the other's files or a file the independent readers refuse (vdb_print, the Ogawa
checker, ImageMagick); the run kept out says which folder is in use and writes nothing; a killed
run keeps nobody out and what it left half-written is cleared by the next writer of those files. A
file someone else puts at one of a run's output paths while it runs stays as it is, and the run
fails naming it. Runs that share one HOME, as jobs of one user do, all keep their lines in the
day's log, and its network cache whole; runs that fetch nothing leave it as it is, and its lock held
by another program keeps them neither waiting nor silent.
The same on drives that lack some calls: exFAT (a real image where the machine can mount one, and
a preloaded library that answers as it does everywhere) and a share without folder locks."""
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

import app_test
from app_test import App_Case

OGAWA_DUMP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "ogawa_dump.py")
FRAME_LINE = app_test.FRAME_LINE
IN_USE = "is in use: another export is writing there"
IN_USE_BY_A_PROGRAM = "is in use by another program"
OVERWRITE = "Files will be overwritten"
# The library that plays file systems without some calls (tests/support/fs_faults_preload_linux.cpp).
FS_FAULTS = os.environ.get("FUMORAXY_FS_FAULTS", "")
NOT_KEPT_OUT = "will not be kept out"
MAYBE_ANOTHER_EXPORT = "another export may be writing into this folder"


class Export_Together_Test(App_Case):
    def project(self, name, frames):
        path = os.path.join(self.r.root, name)
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", path, "voxels", "32", "32", "64", "frames", str(frames),
                        "particles", "single-file"], check=True, timeout=120)
        return path

    def check_whole_export(self, out, frames):
        """The folders hold exactly one run's export of `frames` frames, every file whole: the
        flipbook page, the particle cache with `frames` samples, one VDB volume per frame."""
        self.assertEqual(sorted(os.listdir(out)), ["ExportImage_0", "ExportParticles_1", "ExportVdb_2"])
        self.assertEqual(os.listdir(os.path.join(out, "ExportImage_0")), ["output.png"])
        page = subprocess.run(["identify", "-format", "%m", os.path.join(out, "ExportImage_0", "output.png")],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
        self.assertEqual((page.returncode, page.stdout), (0, "PNG"), page.stderr)
        self.assertEqual(os.listdir(os.path.join(out, "ExportParticles_1")), ["output.abc"])
        d = subprocess.run([sys.executable, OGAWA_DUMP, "--writer", "--particles",
                            os.path.join(out, "ExportParticles_1", "output.abc")],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
        self.assertEqual(d.returncode, 0, d.stderr)
        self.assertEqual(json.loads(d.stdout)["time_samplings"][1]["max_samples"], frames)
        volumes = sorted(os.listdir(os.path.join(out, "ExportVdb_2")))
        self.assertEqual(volumes, [f"output_{k:05d}.vdb" for k in range(frames)])
        for name in volumes:
            p = subprocess.run(["vdb_print", "-l", os.path.join(out, "ExportVdb_2", name)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, timeout=120)
            self.assertEqual(p.returncode, 0, name + ": " + p.stderr)

    def start_on(self, faults, args, pause=None):
        """Starts the program with the fault library preloaded, lacking `faults`
        (fs_faults_preload_linux.cpp); `pause` names its pause files."""
        env = self.r.env()
        env["LD_PRELOAD"] = FS_FAULTS
        env["FUMO_FS_FAULTS"] = faults
        if pause:
            env["FUMO_FS_PAUSE"] = pause
        # The sanitizer runtime no longer comes first among the libraries.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        return app_test.Program(self.r.outputs, [self.r.program, *args], env=env, cwd=self.r.root,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_two_runs_started_at_once_never_mix_their_files(self):
        # Two projects of different lengths, so that each run's files tell whose they are.
        frames = {"a.fumo": 6, "b.fumo": 9}
        projects = {name: self.project(name, n) for name, n in frames.items()}
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                out = os.path.join(self.r.root, f"out_{attempt}")
                procs = {name: self.r.start([path, "--export-all", out, "--nosplash"])
                         for name, path in projects.items()}
                results = {}
                for name, proc in procs.items():
                    stdout, stderr = proc.communicate(timeout=900)
                    results[name] = (proc.returncode, stdout, stderr)
                winners = [name for name, (code, _, _) in results.items() if code == 0]
                self.assertEqual(len(winners), 1, {n: (c, e[-2000:]) for n, (c, _, e) in results.items()})
                (winner,) = winners
                (loser,) = [name for name in results if name != winner]
                code, _, err = results[loser]
                self.assertEqual(code, 1, err[-4000:])
                # Kept out while the other wrote, or (had it finished first) by its files.
                self.assertTrue(IN_USE in err or OVERWRITE in err, err[-4000:])
                self.check_whole_export(out, frames[winner])

    def test_a_run_into_a_folder_in_use_is_refused_naming_it(self):
        project = self.project("a.fumo", 12)
        out = os.path.join(self.r.root, "out")
        first = self.r.start([project, "--export-all", out, "--nosplash"])
        self.proc = first
        read = self.wait_for_frame_line(first)
        second = self.r.run([project, "--export-all", out, "--nosplash"], timeout=900)
        self.assertEqual(second.returncode, 1, second.stderr[-4000:])
        self.assertIn(f"{os.path.join(out, 'ExportImage_0')} {IN_USE}", second.stderr)
        self.assertIn("nothing was exported", second.stderr)
        rest, err = first.communicate(timeout=900)
        self.assertEqual(first.returncode, 0, err[-4000:])
        self.assertNotIn(IN_USE, read + rest + err)
        self.check_whole_export(out, 12)

    def test_a_killed_run_keeps_nobody_out(self):
        project = self.project("a.fumo", 8)
        out = os.path.join(self.r.root, "out")
        first = self.r.start([project, "--export-all", out, "--nosplash"])
        self.proc = first
        self.wait_for_frame_line(first)
        first.kill()
        first.communicate(timeout=600)
        # What it finished is found by the next run's overwrite check; its folders are free.
        finished = [os.path.join(d, n) for d, _, names in os.walk(out) for n in names if not n.endswith(".tmp")]
        again = self.r.run([project, "--export-all", out, "--nosplash"], timeout=900)
        self.assertEqual(again.returncode, 1 if finished else 0, again.stderr[-4000:])
        self.assertNotIn(IN_USE, again.stderr)
        if finished:
            self.assertIn(OVERWRITE, again.stderr)
            for path in finished:
                os.remove(path)
            again = self.r.run([project, "--export-all", out, "--nosplash"], timeout=900)
            self.assertEqual(again.returncode, 0, again.stderr[-4000:])
        # Whatever the killed run left half-written under temporary names is gone too.
        self.check_whole_export(out, 8)

    def test_a_file_put_at_an_output_path_during_the_export_stays(self):
        """The single-file particle cache as much as a VDB frame: both were found absent at the
        start, so the run creates them and never replaces a file put there meanwhile."""
        project = self.project("a.fumo", 12)
        # Neither is written before the first frame line: the cache at the end, the frame last.
        for name in (os.path.join("ExportParticles_1", "output.abc"), os.path.join("ExportVdb_2", "output_00011.vdb")):
            with self.subTest(name=name):
                out = os.path.join(self.r.root, "out_" + os.path.dirname(name))
                run = self.r.start([project, "--export-all", out, "--nosplash"])
                self.proc = run
                self.wait_for_frame_line(run)
                path = os.path.join(out, name)
                theirs = b"someone else's file\x00\xff\n"
                with open(path, "xb") as f:
                    f.write(theirs)
                _, err = run.communicate(timeout=900)
                self.assertEqual(run.returncode, 1, err[-4000:])
                self.assertIn(f"Could not write {path}: File exists", err)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), theirs)
                folder = os.path.dirname(path)
                self.assertEqual([n for n in os.listdir(folder) if n.endswith(".tmp")], [], folder)
    def test_runs_sharing_a_home_keep_its_network_cache_whole(self):
        # The response cache as a run alone keeps it: a few megabytes of entries, read back by
        # unzip (an independent reader) after four runs that share the HOME end at once.
        cache = app_test.network_cache(self.r.home)
        os.makedirs(os.path.dirname(cache), exist_ok=True)
        rng = random.Random(7)
        seeded = {f"entry{i:02d}": bytes(rng.getrandbits(8) for _ in range(200000)) for i in range(16)}
        with zipfile.ZipFile(cache, "w", zipfile.ZIP_STORED) as z:
            for name, data in seeded.items():
                z.writestr(name, data)
        seeded_at = os.stat(cache)
        project = self.project("p.fumo", 2)

        def check(after):
            t = subprocess.run(["unzip", "-t", cache], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               timeout=120)
            self.assertEqual(t.returncode, 0, after + ": " + t.stdout)
            with zipfile.ZipFile(cache) as z:
                names = z.namelist()
                self.assertEqual(sorted(names), sorted(seeded), after)
                for name, data in seeded.items():
                    self.assertEqual(z.read(name), data, after + ": " + name)
            self.assertEqual(app_test.pending_files(self.r.home), [], after)
            # No run fetched anything: the archive is the very file it was, never written.
            now = os.stat(cache)
            self.assertEqual((now.st_ino, now.st_mtime_ns, now.st_size),
                             (seeded_at.st_ino, seeded_at.st_mtime_ns, seeded_at.st_size), after)

        procs = [self.r.start([project, "--export-all", os.path.join(self.r.root, f"out_{k}"), "--nosplash"])
                 for k in range(4)]
        for proc in procs:
            _, err = proc.communicate(timeout=900)
            self.assertEqual(proc.returncode, 0, err[-4000:])
        check("four runs at once")
        for k in range(2):
            r = self.r.run([project, "--export-all", os.path.join(self.r.root, f"again_{k}"), "--nosplash"],
                           timeout=900)
            self.assertEqual(r.returncode, 0, r.stderr[-4000:])
            check(f"run {k + 1} after them")

    def test_a_run_beside_a_held_network_cache_lock(self):
        # Another program holds "net-cache.zip.lock". A run that fetches nothing changes nothing
        # in the cache: it never asks for the lock and ends as it would without it. A run that
        # changes the cache (its first, which makes it) waits for the lock, says so on standard
        # error and in the day's log, and a SIGTERM ends the wait: the cache is not written.
        cache = app_test.network_cache(self.r.home)
        os.makedirs(os.path.dirname(cache), exist_ok=True)
        with zipfile.ZipFile(cache, "w", zipfile.ZIP_STORED) as z:
            z.writestr("entry", b"kept" * 1000)
        seeded_at = os.stat(cache)
        project = self.project("p.fumo", 2)
        holder = subprocess.Popen(["flock", "-x", cache + ".lock", "sh", "-c", "echo held; exec cat >/dev/null"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline(), "held\n")
            r = self.r.run([project, "--export-all", os.path.join(self.r.root, "out"), "--nosplash"], timeout=900)
            self.assertEqual(r.returncode, 0, r.stderr[-4000:])
            self.assertNotIn("Another program hold", r.stderr)
            now = os.stat(cache)
            self.assertEqual((now.st_ino, now.st_mtime_ns), (seeded_at.st_ino, seeded_at.st_mtime_ns))
            self.assertEqual(app_test.pending_files(self.r.home), [])

            os.remove(cache)
            proc = self.r.start([project, "--export-all", os.path.join(self.r.root, "again"), "--nosplash"])
            waiting = "Another program holds '" + cache + ".lock'; waiting up to 30 seconds"
            seen = []
            for line in proc.stderr:
                seen.append(line)
                if waiting in line:
                    break
            self.assertIn(waiting, "".join(seen), "".join(seen)[-4000:])
            proc.send_signal(signal.SIGTERM)
            _, err = proc.communicate(timeout=900)
            err = "".join(seen) + err
        finally:
            holder.stdin.close()
            holder.wait(timeout=60)
            holder.stdout.close()
        stopped = "The program is ending while another program holds '" + cache + ".lock'"
        self.assertIn(stopped, err, err[-4000:])
        log = self.r.log_text()
        self.assertIn(waiting, log)
        self.assertIn(stopped, log, log[-4000:])
        self.assertIn("Exporting the project", log)
        self.assertFalse(os.path.exists(cache))
        self.assertEqual(app_test.pending_files(self.r.home), [])
        self.assertEqual(proc.returncode, 0, err[-4000:])

    def test_a_cache_lock_that_cannot_be_taken_is_said_so(self):
        # Where "net-cache.zip.lock" cannot be locked (a share without file locks, played by the
        # preloaded library), the run whose end writes the cache (its first, which makes it) says
        # so on standard error and in the day's log, and writes the cache all the same.
        project = self.project("p.fumo", 2)
        run = self.start_on("file-flock", [project, "--export-all", os.path.join(self.r.root, "out"), "--nosplash"])
        _, err = run.communicate(timeout=900)
        self.assertEqual(run.returncode, 0, err[-4000:])
        cache = app_test.network_cache(self.r.home)
        said = "'" + cache + ".lock' cannot be locked on its file system"
        self.assertIn(said, err, err[-4000:])
        self.assertIn(said, self.r.log_text())
        # The new cache holds nothing yet (unzip calls an empty archive a warning).
        with zipfile.ZipFile(cache) as z:
            self.assertEqual(z.namelist(), [])
        self.assertEqual(app_test.pending_files(self.r.home), [])

    def test_a_folder_removed_and_made_again_before_its_lock_is_held_all_the_same(self):
        # A run kept out clears away the empty folders it made, and another run makes them
        # again: between the open of a folder and its lock, the folder the run opened may be gone
        # and a new one stand at its name. The run holds the new one, so that nobody else writes
        # where it writes.
        project = self.project("a.fumo", 12)
        out = os.path.join(self.r.root, "out")
        pause = os.path.join(self.r.root, "pause")
        run = self.start_on("pause-folder-flock", [project, "--export-all", out, "--nosplash"], pause=pause)
        self.proc = run
        while not os.path.exists(pause + ".ready"):
            self.assertIsNone(run.poll(), "the run ended before its first folder lock")
            time.sleep(0.05)
        folder = os.path.join(out, "ExportImage_0")
        os.rmdir(folder)
        os.mkdir(folder)
        open(pause + ".go", "w").close()
        self.wait_for_frame_line(run)
        # While it writes, its folder (the one its path names) is held.
        probe = subprocess.run(["flock", "-xn", folder, "true"], timeout=60)
        self.assertEqual(probe.returncode, 1, "the folder the run writes into is held by nobody")
        _, err = run.communicate(timeout=900)
        self.assertEqual(run.returncode, 0, err[-4000:])
        self.check_whole_export(out, 12)

    def test_a_run_that_meets_another_runs_clean_up_waits_for_it(self):
        """A run kept out clears away the empty folders it made, holding each (a shared lock) while
        it goes, which on a slow drive lasts: strace plays one, delaying every rmdir of that run by
        5 s. Another run whose start meets that hold waits for the clean-up, makes the folder
        again and exports, instead of being refused as if another program held the folder."""
        project = self.project("a.fumo", 4)
        out = os.path.join(self.r.root, "out")
        held = os.path.join(out, "ExportVdb_2")
        os.makedirs(held)
        holder = subprocess.Popen(["flock", "-x", held, "sh", "-c", "echo held; exec cat >/dev/null"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

        def release_holder():
            if holder.poll() is None:
                holder.stdin.close()
                holder.wait(timeout=60)
            holder.stdout.close()
        self.addCleanup(release_holder)
        self.assertEqual(holder.stdout.readline(), "held\n")
        # The run that will meet the clean-up, held at its first folder lock.
        pause = os.path.join(self.r.root, "pause")
        waiting = self.start_on("pause-folder-flock", [project, "--export-all", out, "--nosplash"], pause=pause)
        self.proc = waiting
        while not os.path.exists(pause + ".ready"):
            self.assertIsNone(waiting.poll(), "the run ended before its first folder lock")
            time.sleep(0.05)
        # The run kept out by the held folder; it makes ExportParticles_1 and clears it away.
        cleaning = app_test.Program(self.r.outputs,
                                    ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rmdir",
                                     "-e", "inject=rmdir:delay_enter=5000000", self.r.program,
                                     project, "--export-all", out, "--nosplash"],
                                    env=self.r.env(), cwd=self.r.root, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
        folder = os.path.join(out, "ExportParticles_1")

        def clean_up_holds_it():
            try:
                inode = os.stat(folder).st_ino
            except FileNotFoundError:
                return False
            with open("/proc/locks") as f:
                return any(re.search(rf"\bFLOCK\s+ADVISORY\s+READ\s+\d+\s+[0-9a-f]+:[0-9a-f]+:{inode}\s", line)
                           for line in f)
        while not clean_up_holds_it():
            self.assertIsNone(cleaning.poll(), "the run kept out ended without clearing its folder away")
            time.sleep(0.05)
        release_holder()
        open(pause + ".go", "w").close()
        _, kept_out = cleaning.communicate(timeout=900)
        self.assertEqual(cleaning.returncode, 1, kept_out[-4000:])
        self.assertIn(f"{held} {IN_USE}", kept_out)
        _, err = waiting.communicate(timeout=900)
        self.assertEqual(waiting.returncode, 0, err[-4000:])
        self.assertNotIn(IN_USE_BY_A_PROGRAM, err)
        self.check_whole_export(out, 4)

    def test_an_export_onto_a_drive_without_links_or_a_rename_that_refuses_to_replace(self):
        # As exFAT answers: link EPERM, renameat2 with RENAME_NOREPLACE EINVAL.
        project = self.project("a.fumo", 4)
        out = os.path.join(self.r.root, "out")
        run = self.start_on("link,noreplace", [project, "--export-all", out, "--nosplash"])
        _, err = run.communicate(timeout=900)
        self.assertEqual(run.returncode, 0, err[-4000:])
        self.check_whole_export(out, 4)

    def exfat_drive(self):
        """A real exFAT drive, mounted until the case ends: its folder, or None where the machine
        cannot make one (it needs root, loop devices, exfat-fuse and exfatprogs)."""
        tools = ["losetup", "mkfs.exfat", "mount.exfat-fuse", "umount"]
        if os.geteuid() != 0 or not os.path.exists("/dev/loop-control") or not all(map(shutil.which, tools)):
            return None
        image = os.path.join(self.r.root, "exfat.img")
        drive = tempfile.mkdtemp(prefix="fumoraxy-exfat-")
        self.addCleanup(os.rmdir, drive)
        with open(image, "wb") as f:
            f.truncate(256 << 20)
        subprocess.run(["mkfs.exfat", image], check=True, stdout=subprocess.DEVNULL, timeout=120)
        device = subprocess.run(["losetup", "-f", "--show", image], check=True, stdout=subprocess.PIPE, text=True,
                                timeout=60).stdout.strip()
        self.addCleanup(subprocess.run, ["losetup", "-d", device], timeout=60)
        subprocess.run(["mount.exfat-fuse", device, drive], check=True, stderr=subprocess.DEVNULL, timeout=60)
        self.addCleanup(subprocess.run, ["umount", drive], timeout=120)
        return drive

    def test_an_export_onto_a_real_exfat_drive(self):
        drive = self.exfat_drive()
        if not drive:
            self.skipTest("needs root, loop devices and exfat-fuse and exfatprogs")
        project = self.project("a.fumo", 4)
        out = os.path.join(drive, "OUT")
        first = self.r.run([project, "--export-all", out, "--nosplash"], timeout=900)
        self.assertEqual(first.returncode, 0, first.stderr[-4000:])
        self.check_whole_export(out, 4)
        # A second run is refused over the files, which stay whole.
        again = self.r.run([project, "--export-all", out, "--nosplash"], timeout=900)
        self.assertEqual(again.returncode, 1, again.stderr[-4000:])
        self.assertIn(OVERWRITE, again.stderr)
        self.check_whole_export(out, 4)

    def test_a_run_killed_between_a_claim_and_its_rename_leaves_nothing_in_the_way(self):
        """Where the system can only rename over a file (exFAT), a run holds a claim beside each
        file it found absent while it renames the whole file onto its name. Killed outright at
        each step of that commit (before its temporary file takes its claiming name, before and
        after the claim is made, before the claim goes), it leaves no empty or partial file under
        a final name: only names ending in ".tmp", and whole frames. The next run counts none of
        the leftovers as an earlier export's file, clears them away and exports whole (after
        the refusal over a frame the killed run finished). Under the library that answers as
        exFAT does, and on a real exFAT drive where the machine can make one."""
        project = self.project("a.fumo", 4)
        drives = [("as exFAT answers", self.r.root, "link,noreplace,")]
        exfat = self.exfat_drive()
        if exfat:
            drives.append(("a real exFAT drive", exfat, ""))
        # Each step, and whether the frame is whole under its name by then.
        steps = [("pause-rename", False), ("pause-claim", False), ("pause-claimed", False), ("pause-unclaim", True)]
        for k, (name, drive, faults) in enumerate(drives):
            for step, committed in steps:
                with self.subTest(drive=name, step=step):
                    out = os.path.join(drive, f"out_killed_{step}")
                    pause = os.path.join(self.r.root, f"pause_{step}_{k}")
                    run = self.start_on(faults + step, [project, "--export-all", out, "--nosplash"], pause=pause)
                    self.proc = run
                    while not os.path.exists(pause + ".ready"):
                        self.assertIsNone(run.poll(), "the run ended before that step")
                        time.sleep(0.05)
                    run.kill()
                    run.communicate(timeout=600)
                    files = [os.path.join(d, n) for d, _, names in os.walk(out) for n in names]
                    finals = [p for p in files if not p.endswith(".tmp")]
                    self.assertEqual(finals, [os.path.join(out, "ExportVdb_2", "output_00000.vdb")] if committed else [],
                                     files)
                    for path in finals:
                        p = subprocess.run(["vdb_print", "-l", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           text=True, timeout=120)
                        self.assertEqual(p.returncode, 0, path + ": " + p.stderr)
                    again = self.r.run([project, "--export-all", out, "--nosplash"], timeout=900)
                    if committed:
                        self.assertEqual(again.returncode, 1, again.stderr[-4000:])
                        self.assertIn(OVERWRITE, again.stderr)
                        for path in finals:
                            os.remove(path)
                        again = self.r.run([project, "--export-all", out, "--nosplash"], timeout=900)
                    self.assertEqual(again.returncode, 0, again.stderr[-4000:])
                    self.assertNotIn(OVERWRITE, again.stderr)
                    self.check_whole_export(out, 4)

    def test_a_folder_that_cannot_be_locked_is_said_so(self):
        # A share whose flock on a folder fails with ENOLCK: the run says once that another
        # export is not kept out, and exports.
        project = self.project("a.fumo", 4)
        out = os.path.join(self.r.root, "out")
        run = self.start_on("folder-flock", [project, "--export-all", out, "--nosplash"])
        _, err = run.communicate(timeout=900)
        self.assertEqual(run.returncode, 0, err[-4000:])
        warnings = [line for line in err.splitlines() if NOT_KEPT_OUT in line]
        self.assertEqual(len(warnings), 1, err[-4000:])
        for folder in ("ExportImage_0", "ExportParticles_1", "ExportVdb_2"):
            self.assertIn(os.path.join(out, folder), warnings[0])
        self.check_whole_export(out, 4)

        # Two at once there: the claims of the files each found absent keep them apart, so they
        # never both end well, and the one that does holds its folders alone.
        frames = {"b.fumo": 6, "c.fumo": 9}
        projects = {name: self.project(name, n) for name, n in frames.items()}
        out = os.path.join(self.r.root, "out_together")
        procs = {name: self.start_on("folder-flock", [path, "--export-all", out, "--nosplash"])
                 for name, path in projects.items()}
        results = {}
        for name, proc in procs.items():
            _, err = proc.communicate(timeout=900)
            results[name] = (proc.returncode, err)
        winners = [name for name, (code, _) in results.items() if code == 0]
        self.assertLessEqual(len(winners), 1, {n: e[-2000:] for n, (_, e) in results.items()})
        for name, (code, err) in results.items():
            if code != 0:
                self.assertEqual(code, 1, err[-4000:])
            # A run that met the other's file says who may have made it.
            for line in err.splitlines():
                if ": File exists" in line:
                    self.assertIn(MAYBE_ANOTHER_EXPORT, line)
        if winners:
            self.check_whole_export(out, frames[winners[0]])

        # The same words, every time, for a file put at an output path of a run there while it runs.
        project = self.project("d.fumo", 12)
        out = os.path.join(self.r.root, "out_theirs")
        run = self.start_on("folder-flock", [project, "--export-all", out, "--nosplash"])
        self.proc = run
        self.wait_for_frame_line(run)
        path = os.path.join(out, "ExportVdb_2", "output_00011.vdb")
        with open(path, "xb") as f:
            f.write(b"another export's frame")
        _, err = run.communicate(timeout=900)
        self.assertEqual(run.returncode, 1, err[-4000:])
        self.assertIn(f"Could not write {path}: File exists ({MAYBE_ANOTHER_EXPORT}", err)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"another export's frame")

    def test_a_folder_another_program_has_locked_is_refused_as_in_use(self):
        project = self.project("a.fumo", 2)
        out = os.path.join(self.r.root, "out")
        folder = os.path.join(out, "ExportImage_0")
        os.makedirs(folder)
        holder = subprocess.Popen(["flock", "-s", folder, "sh", "-c", "echo held; exec cat >/dev/null"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline(), "held\n")
            run = self.r.run([project, "--export-all", out, "--nosplash"], timeout=900)
        finally:
            holder.stdin.close()
            holder.wait(timeout=60)
            holder.stdout.close()
        self.assertEqual(run.returncode, 1, run.stderr[-4000:])
        self.assertIn(f"{folder} {IN_USE_BY_A_PROGRAM}", run.stderr)
        self.assertNotIn(IN_USE, run.stderr)
        self.assertIn("nothing was exported", run.stderr)


class Shared_Home_Test(App_Case):
    """Farm jobs run as one user: every run writes the one day's log of that HOME at once. Each
    run here has a program folder of its own (its preferences live beside the program) and all
    share the HOME and the X display of the case."""

    def program_copy(self, name):
        folder = os.path.join(self.r.root, name)
        os.makedirs(folder)
        program = os.path.join(folder, "fumoraxy")
        try:
            os.link(self.r.program, program)
        except OSError:
            shutil.copy2(self.r.program, program)
        return program

    def start(self, program, args):
        return app_test.Program(self.r.outputs, [program, *args], env=self.r.env(), cwd=self.r.root,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def day_log(self):
        """The day's log as bytes, and as text for the line checks."""
        (name,) = os.listdir(self.r.log_dir())
        with open(os.path.join(self.r.log_dir(), name), "rb") as f:
            data = f.read()
        return data, data.decode("utf-8", errors="replace")

    def count(self, log, level, text):
        return len(app_test.log_line(level, text).findall(log))

    def test_exports_at_once_keep_every_runs_lines_in_the_days_log(self):
        runs = 4
        projects = []
        for i in range(runs):
            path = os.path.join(self.r.root, f"p{i}.fumo")
            subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", path, "voxels", "32", "32", "32", "frames", "2"],
                           check=True, timeout=120)
            projects.append(path)
        programs = [self.program_copy(f"program_{i}") for i in range(runs)]
        self.r.start_display()
        procs = [self.start(programs[i], [projects[i], "--export-all", os.path.join(self.r.root, f"out_{i}"),
                                          "--nosplash"]) for i in range(runs)]
        results = [proc.communicate(timeout=900) for proc in procs]
        for proc, (_, err) in zip(procs, results):
            self.assertEqual(proc.returncode, 0, err[-3000:])
        data, log = self.day_log()
        self.assertEqual(data.count(b"\0"), 0, "NUL bytes in the day's log")
        for path in projects:
            self.assertEqual(self.count(log, "INFO", f"Exporting the project '{path}'"), 1, path)
        self.assertEqual(self.count(log, "INFO", "Command-line export finished\n"), runs, log[-4000:])
        self.assertEqual(self.count(log, "INFO", "Version: "), runs, log[-4000:])

    def test_a_window_and_a_job_keep_both_runs_lines(self):
        project = os.path.join(self.r.root, "p.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "2"],
                       check=True, timeout=120)
        window, wid = self.start_mapped()
        self.proc = window
        job = self.program_copy("program_job")
        r = subprocess.run([job, project, "--export-all", os.path.join(self.r.root, "out"), "--nosplash"],
                           env=self.r.env(), cwd=self.r.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, timeout=900)
        self.r.outputs.append(r.stdout)
        self.assertEqual(r.returncode, 0, r.stderr[-3000:])
        code, err = self.end_run(window, wid, lambda p, w: p.send_signal(signal.SIGTERM))
        self.assertEqual(code, 0, err[-3000:])
        data, log = self.day_log()
        self.assertEqual(data.count(b"\0"), 0, "NUL bytes in the day's log")
        self.assertEqual(self.count(log, "INFO", f"Exporting the project '{project}'"), 1, log[-4000:])
        self.assertEqual(self.count(log, "INFO", "Command-line export finished\n"), 1, log[-4000:])
        # Both runs' first line; the window's last (a command-line export logs none).
        self.assertEqual(self.count(log, "INFO", "Version: "), 2, log[-4000:])
        self.assertEqual(self.count(log, "INFO", "Exiting ..."), 1, log[-4000:])


if __name__ == "__main__":
    app_test.main()
