#!/usr/bin/env python3
"""Black-box tests of runs the system gives fewer threads than they ask for: none at all, one
start refused wherever it lands (both played by the preloaded library of tests/support), and a
real process limit. A command-line export gives its frames or ends with exit 1 and words that
say why, never an abort or a wait."""
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import time

import app_test
from app_test import App_Case
from import_cost_test import is_instrumented

FS_FAULTS = os.environ.get("FUMORAXY_FS_FAULTS", "")
PROJECT_EDIT = os.environ.get("FUMORAXY_PROJECT_EDIT", "")
PROJECT_DUMP = os.environ.get("FUMORAXY_PROJECT_DUMP", "")
REFUSAL = "could not start: the system gives this process no more threads"


def box_window(display, title, proc, timeout=120):
    """The id of the top-level window of that title, or None once `proc` has ended or after
    `timeout`. The message box
    that SDL draws itself names its window in a way xdotool's search does not match, so the
    window tree is read."""
    end = time.time() + timeout
    env = dict(os.environ, DISPLAY=display)
    while time.time() < end:
        ended = proc.poll() is not None
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, stdout=subprocess.PIPE, text=True,
                              timeout=60).stdout
        for line in tree.splitlines():
            m = re.match(r'\s*(0x[0-9a-f]+) "(.*)":', line)
            if m and m.group(2) == title:
                return m.group(1)
        if ended:
            return None
        time.sleep(0.2)
    return None


class Thread_Limit_Test(App_Case):
    def run_refused(self, args, env, box=None, prefix=()):
        """Runs the program to its refusal; the exit code and standard error. A window run
        (`box`, the box's title) must show its refusal in a box until it is answered: a user who
        started it from a file manager sees no standard error."""
        proc = self.proc = subprocess.Popen([*prefix, self.r.program, *args], env=env, cwd=self.r.root,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if box:
            wid = box_window(self.r.display, box, proc)
            if wid is None:
                proc.kill()
                _, err = proc.communicate()
                self.fail(f"no box titled {box!r} came; the run ended with {proc.returncode}:\n{err[-4000:]}")
            self.assertEqual(app_test.wait_until_viewable(self.r.display, wid, proc), "IsViewable")
            self.assertIsNone(proc.poll(), "the run ended while its box was up")
            app_test.Shot(self.r.display, box.replace(" ", "_"))
            app_test.xdo(self.r.display, "windowfocus", "--sync", wid)
            app_test.xdo(self.r.display, "key", "Return")
        _, err = proc.communicate(timeout=120)
        return proc.returncode, err

    def test_a_run_without_threads_is_refused_in_words(self):
        project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "16", "16", "16", "frames", "2"],
                       check=True, timeout=120)
        out_dir = os.path.join(self.r.root, "out")
        for name, args, box in (("command line", [project, "--export-vdb", out_dir, "--nosplash"], None),
                                ("window", [project], "Fumoraxy - Too Few Threads")):
            with self.subTest(name):
                env = self.r.env()
                env["LD_PRELOAD"] = FS_FAULTS
                env["FUMO_FS_FAULTS"] = "no-threads"
                # The sanitizer runtime no longer comes first among the libraries.
                env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
                code, err = self.run_refused(args, env, box)
                self.assertEqual(code, 1, err[-4000:])
                self.assertIn("The task pool's workers " + REFUSAL, err)
                self.assertNotIn("terminate called", err)
                self.assertFalse(os.path.exists(out_dir), "a refused run wrote nothing")


    def small_export(self):
        project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "16", "16", "16", "frames", "2"],
                       check=True, timeout=120)
        return project

    def assert_frames_or_words(self, r, out_dir, what):
        """A run that met a limit: frames equal to a free run's (exit 0) or exit 1 in words,
        never an abort, a crash or a wait."""
        self.assertIn(r.returncode, (0, 1), f"{what}: {r.stderr[-4000:]}")
        self.assertNotIn("terminate called", r.stderr, what)
        if r.returncode == 0:
            frames = sorted(n for _, _, names in os.walk(out_dir) for n in names if n.endswith(".vdb"))
            self.assertEqual(frames, ["output_00000.vdb", "output_00001.vdb"], what)
        else:
            self.assertRegex(r.stderr, r"could not start|could not be had", what)

    # One start refused, wherever it lands: the pool's, the services' after it (the logger's, the
    # stop deadline's), the count of the threads left for the driver, SDL's timer, the graphics
    # driver's rasteriser (which waits for ever without one of its threads), its compute threads
    # and its disk cache's. Each run ends by itself with frames or words.
    def test_one_refused_thread_start_wherever_it_lands_gives_frames_or_words(self):
        project = self.small_export()
        cases = [(None, n) for n in (1, 15, 16, 17, 18, 19, 20, 21, 24, 40)]
        cases += [("libSDL2", 1)] + [("_dri.so", n) for n in (1, 2, 15, 16, 17, 31)]

        def run(case):
            library, refused = case
            out_dir = os.path.join(self.r.root, f"out-{library}-{refused}")
            # Runs side by side each read and write the configuration beside their own program.
            program_dir = os.path.join(self.r.root, f"program-{library}-{refused}")
            os.makedirs(program_dir)
            program = os.path.join(program_dir, "fumoraxy")
            os.link(self.r.program, program)
            env = self.r.env()
            env["LD_PRELOAD"] = FS_FAULTS
            env["FUMO_FS_FAULTS"] = "refuse-thread-start"
            env["FUMO_REFUSED_THREAD_START"] = str(refused)
            if library:
                env["FUMO_REFUSED_THREAD_FROM"] = library
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0"
            try:
                return out_dir, subprocess.run([program, project, "--export-vdb", out_dir, "--nosplash"],
                                               env=env, cwd=self.r.root, stdout=subprocess.PIPE,
                                               stderr=subprocess.PIPE, text=True, timeout=180)
            except subprocess.TimeoutExpired:
                return out_dir, None

        self.r.start_display()
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(run, cases))
        for (library, refused), (out_dir, r) in zip(cases, results):
            what = f"start {refused} refused" + (f" among those from {library}" if library else "")
            with self.subTest(what):
                self.assertIsNotNone(r, f"{what}: the run waited past three minutes")
                self.assert_frames_or_words(r, out_dir, what)

    # A process limit an unprivileged user meets (a farm's `ulimit -u`): the pool and the
    # compile workers go on with fewer, the graphics driver is given what is left before it loads,
    # and the run gives its frames, or under the smallest limit refuses in words; never a wait
    # for ever in the driver's first draw. The user is one of its own, as the limit counts every
    # thread of every process the user runs. Limits just above the pool's size (one worker per
    # processor) let the pool start all its workers with none or few left for the threads after it
    # (the log's writer, the stop's deadline, SDL's): those runs give frames too.
    def test_a_process_limit_gives_frames_or_words(self):
        if os.geteuid() != 0:
            self.skipTest("only root can run the program as another user")
        project = self.small_export()
        user = 60000 + os.getpid() % 5000
        for path in (self.r.root, self.r.program_dir):
            os.chmod(path, 0o755)
        os.chmod(project, 0o644)
        for path in (self.r.home, self.r.program_dir):
            os.chown(path, user, user)
        pool = len(os.sched_getaffinity(0))
        limits = [(12, False)] + [(pool + k, True) for k in (1, 2, 3)] + [(20, True), (30, True)]
        for limit, frames in sorted(dict(limits).items()):
            with self.subTest(nproc=limit):
                parent = os.path.join(self.r.root, f"user{limit}")
                os.makedirs(parent)
                os.chown(parent, user, user)
                out_dir = os.path.join(parent, "out")
                env = self.r.env()
                env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
                env.pop("FUMORAXY_FRAME_REPORT")  # a window's report, in a folder the user cannot write
                as_user = ["setpriv", "--reuid", str(user), "--regid", str(user), "--clear-groups",
                           "prlimit", f"--nproc={limit}"]
                try:
                    r = subprocess.run([*as_user, self.r.program, project, "--export-vdb", out_dir, "--nosplash"],
                                       env=env, cwd=parent, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                       timeout=120)
                except subprocess.TimeoutExpired:
                    self.fail(f"the run under --nproc={limit} waited past two minutes")
                if frames:
                    self.assertEqual(r.returncode, 0, r.stderr[-4000:])
                self.assert_frames_or_words(r, out_dir, f"--nproc={limit}")

    # The driver's thread count stands in for the environment's only for the driver to read as
    # it loads, and the session bus's address (none is in sight here) only while SDL starts: the
    # environment itself is never changed once a thread runs (another thread's getenv may read
    # the array a setenv frees; the preloaded library says every change made while threads run),
    # and the programs the run starts (here a post-export command) get the environment the run
    # was given, with or without a count of its own. The limit leaves fewer threads than a
    # driver of 16 of each kind asks for on any machine, so that the run fits its count.
    def test_a_started_program_gets_the_environment_the_run_was_given(self):
        project = self.small_export()
        seen = os.path.join(self.r.root, "seen_environment")
        script = os.path.join(self.r.root, "note_environment")
        with open(script, "w", encoding="utf-8") as f:
            f.write(f'#!/bin/sh\nenv > "{seen}.tmp" && mv "{seen}.tmp" "{seen}"\n')
        os.chmod(script, 0o755)
        with open(os.path.join(self.r.program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write(f"[General]\nversion = 1.2.3\npost_export_command = {script}\n")
        for given in (None, "16"):
            with self.subTest(LP_NUM_THREADS=given):
                if os.path.exists(seen):
                    os.remove(seen)
                out_dir = os.path.join(self.r.root, f"out-{given}")
                env = self.r.env()
                env.pop("LP_NUM_THREADS", None)
                if given:
                    env["LP_NUM_THREADS"] = given
                env.pop("DBUS_SESSION_BUS_ADDRESS", None)
                env.pop("XDG_RUNTIME_DIR", None)
                env["LD_PRELOAD"] = FS_FAULTS
                env["FUMO_FS_FAULTS"] = "thread-limit,watch-environment"
                env["FUMO_THREAD_LIMIT"] = "40"
                env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0"
                r = subprocess.run([self.r.program, project, "--export-vdb", out_dir, "--nosplash"], env=env,
                                   cwd=self.r.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   timeout=300)
                self.assert_frames_or_words(r, out_dir, f"LP_NUM_THREADS={given}")
                self.assertEqual(r.returncode, 0, r.stderr[-4000:])
                if given:
                    self.assertIn("the graphics driver starts", r.stderr, "the limit left the driver all it asked for")
                self.assertNotIn("fs-faults: the environment changed", r.stderr)
                # Started detached: it may end after the program.
                end = time.time() + 60
                while not os.path.exists(seen) and time.time() < end:
                    time.sleep(0.1)
                with open(seen, encoding="utf-8") as f:
                    counts = [line for line in f.read().splitlines() if line.startswith("LP_NUM_THREADS=")]
                self.assertEqual(counts, [f"LP_NUM_THREADS={given}"] if given else [])

    # An address space below what the graphics driver needs to make its context (at 0.5 GiB it
    # crashes in glXCreateContext) and build the programs (at 1 GiB its compiler aborts, at
    # 1.5 GiB now and then on a cold cache) is refused in words before the driver loads; from
    # there a small export runs.
    def test_an_address_space_below_the_drivers_need_is_refused_in_words(self):
        if is_instrumented(app_test.PROGRAM):
            self.skipTest("a sanitizer build cannot start under an address-space limit")
        project = self.small_export()
        for limit, code in ((1 << 29, 1), (1 << 30, 1), (3 << 29, 1), (2 << 30, 0)):
            with self.subTest(limit=limit):
                out_dir = os.path.join(self.r.root, f"as{limit}")
                try:
                    r = subprocess.run(["prlimit", f"--as={limit}", self.r.program, project, "--export-vdb", out_dir,
                                        "--nosplash"], env=self.r.env(), cwd=self.r.root, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True, timeout=120)
                except subprocess.TimeoutExpired:
                    self.fail(f"the run under --as={limit} waited past two minutes")
                self.assertEqual(r.returncode, code, r.stderr[-4000:])
                if code == 1:
                    self.assertIn("The graphics driver needs an address space of 2.00 GiB to make its context and "
                                  "build the programs; this process may have ", r.stderr)
                    self.assertFalse(os.path.exists(out_dir), "a refused run wrote nothing")
                else:
                    self.assert_frames_or_words(r, out_dir, f"--as={limit}")
        for limit in (1 << 29, 1 << 30):
            with self.subTest(window=True, limit=limit):
                code, err = self.run_refused([project], self.r.env(), "Fumoraxy - Too Little Memory",
                                             prefix=["prlimit", f"--as={limit}"])
                self.assertEqual(code, 1, err[-4000:])
                self.assertIn("The graphics driver needs an address space of 2.00 GiB", err)

    # What runs out of memory past the driver's start ends the run in words, never an abort: an
    # export of ten million frames under 2 GiB gives its first frame (and is stopped there) or
    # ends with exit 1 and words.
    def test_memory_that_runs_out_ends_the_run_in_words(self):
        if is_instrumented(app_test.PROGRAM):
            self.skipTest("a sanitizer build cannot start under an address-space limit")
        project = os.path.join(self.r.root, "long.fumo")
        subprocess.run([PROJECT_EDIT, self.small_export(), project, "Export: VDB.num_frames=10000000"], check=True,
                       timeout=120)
        out_dir = os.path.join(self.r.root, "out")
        self.proc = self.r.start([project, "--export-vdb", out_dir, "--nosplash"], prefix=["prlimit", f"--as={2 << 30}"])
        first_frame = False
        for line in self.proc.stdout:
            if app_test.FRAME_LINE.fullmatch(line.rstrip("\n")):
                first_frame = True
                self.proc.terminate()
                break
        _, stderr = self.proc.communicate(timeout=120)
        self.assertNotIn("terminate called", stderr)
        if not first_frame:
            self.assertEqual(self.proc.returncode, 1, stderr[-4000:])
            self.assertIn("the memory it asked for could not be had", stderr)

    # A Render node's images at the largest size its boxes take, under an address space that
    # holds the program but not the driver's storage for them: refused in words before any of it
    # is made, nothing written. The sequence used to end by abort in the driver (its storage
    # refused unseen, the compiler then out of memory), the flipbook with words that blamed a
    # missing PNG writer.
    def test_images_the_address_space_cannot_hold_are_refused_in_words(self):
        if is_instrumented(app_test.PROGRAM):
            self.skipTest("a sanitizer build cannot start under an address-space limit")
        for mode, cell in (("sequence", 16384), ("flipbook", 2048)):
            with self.subTest(mode):
                small = os.path.join(self.r.root, f"{mode}_small.fumo")
                options = ["sequence"] if mode == "sequence" else []
                subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", small, "voxels", "16", "16", "16", "frames", "2",
                                *options], check=True, timeout=120)
                project = os.path.join(self.r.root, f"{mode}.fumo")
                subprocess.run([PROJECT_EDIT, small, project, "Render.sizes.sprite_size=16384",
                                "Render.sizes.flipbook_size=16384"], check=True, timeout=120)
                out_dir = os.path.join(self.r.root, f"out_{mode}")
                try:
                    r = subprocess.run(["prlimit", f"--as={3 << 30}", self.r.program, project, "--export-image",
                                        out_dir, "--nosplash"], env=self.r.env(), cwd=self.r.root,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
                except subprocess.TimeoutExpired:
                    self.fail("the run waited past five minutes")
                self.assertEqual(r.returncode, 1, r.stderr[-4000:])
                self.assertRegex(r.stderr, rf"Render: its {cell} x {cell} pictures need [0-9.]+ [KMG]B of graphics "
                                           r"memory, more than three quarters of the [0-9.]+ [KMG]B this process may "
                                           r"still map under its address-space limit of 3.2 GB \(RLIMIT_AS\); nothing "
                                           r"was exported\.")
                self.assertNotIn("terminate called", r.stderr)
                written = [n for _, _, names in os.walk(out_dir) for n in names]
                self.assertEqual(written, [], "a refused export wrote nothing")

    # A particle emitter whose rate a file holds past the boxes' bounds fills the largest pool in
    # one step: about 4 GB of storage the software driver takes from the process, more than the
    # address space holds. The pool is refused before any of it is made and the run ends in words
    # at that step, the frames before it whole. The particle export used to end on an uncaught
    # std::bad_alloc that named nothing, the VDB export to finish with the pool's storage never
    # made and the driver's error unread.
    def test_a_particle_pool_the_address_space_cannot_hold_ends_the_run_in_words(self):
        if is_instrumented(app_test.PROGRAM):
            self.skipTest("a sanitizer build cannot start under an address-space limit")
        small = os.path.join(self.r.root, "particles_small.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", small, "voxels", "16", "16", "16", "frames", "3",
                        "particles"], check=True, timeout=120)
        project = os.path.join(self.r.root, "particles.fumo")
        subprocess.run([PROJECT_EDIT, small, project, "Emitter: Particles.part_emission_rate=1.3e9"], check=True,
                       timeout=120)
        for mode, ending in (("--export-particles", ".abc"), ("--export-vdb", ".vdb")):
            with self.subTest(mode):
                out_dir = os.path.join(self.r.root, "out" + mode)
                try:
                    r = subprocess.run(["prlimit", f"--as={3 << 30}", self.r.program, project, mode, out_dir,
                                        "--nosplash"], env=self.r.env(), cwd=self.r.root, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True, timeout=300)
                except subprocess.TimeoutExpired:
                    self.fail("the run waited past five minutes")
                self.assertEqual(r.returncode, 1, r.stderr[-4000:])
                self.assertRegex(r.stderr, r"The export cannot make its next frame: the particle pool of 21951563 "
                                           r"particles needs [0-9.]+ GB of graphics memory, more than three quarters "
                                           r"of the [0-9.]+ [KMG]B this process may still map under its "
                                           r"address-space limit of 3.2 GB \(RLIMIT_AS\)\. The frames written "
                                           r"before it are kept\.")
                self.assertNotIn("terminate called", r.stderr)
                written = sorted(os.path.join(d, n) for d, _, names in os.walk(out_dir) for n in names)
                self.assertEqual([os.path.basename(w) for w in written], ["output_00000" + ending])
                if ending == ".abc":
                    d = subprocess.run([sys.executable, app_test.OGAWA_DUMP, "--particles", written[0]],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
                    self.assertEqual(d.returncode, 0, d.stderr)
                    self.assertTrue(json.loads(d.stdout)["frozen"], "the archive before the refusal is whole")

    def test_a_grid_the_project_holds_past_the_address_space_is_refused_in_words(self):
        # A project file's own grid, applied and requested alike, that the process's address
        # space cannot hold beside the first frames' needs: exit 1 before anything is written,
        # in words naming the grid and the memory, never a silent smaller grid. It used to end by
        # SIGSEGV in the driver, or abort in its compiler, or (2048³) refuse only after the
        # textures' cost was paid.
        if is_instrumented(app_test.PROGRAM):
            self.skipTest("a sanitizer build cannot start under an address-space limit")
        small = os.path.join(self.r.root, "small.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", small, "voxels", "32", "32", "32", "frames", "2"],
                       check=True, timeout=120)
        machine = (r"more than three quarters of the [0-9.]+ [KMG]B this process may still map under its "
                   r"address-space limit of [0-9.]+ GB \(RLIMIT_AS\)")
        cases = (
            (256, 2, r"its textures need [0-9.]+ [KMG]B and its first frames [0-9.]+ [KMG]B beside them, " + machine),
            (512, 3, r"its textures need [0-9]+ MiB, more than the [0-9]+ MiB budget"),
            (2048, 3, r"its textures need [0-9]+ MiB, more than the [0-9]+ MiB budget"),
        )
        for cells, gib, words in cases:
            with self.subTest(cells=cells, gib=gib):
                project = os.path.join(self.r.root, f"vox{cells}.fumo")
                subprocess.run([PROJECT_EDIT, small, project, f"Simulation.requested_num_voxels={cells}",
                                f"Simulation.num_voxels={cells}"], check=True, timeout=120)
                out_dir = os.path.join(self.r.root, f"out_{cells}_{gib}")
                try:
                    r = subprocess.run(["prlimit", f"--as={gib << 30}", self.r.program, "--export-vdb", out_dir,
                                        "--nosplash", project], env=self.r.env(), cwd=self.r.root,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
                except subprocess.TimeoutExpired:
                    self.fail("the run waited past five minutes")
                self.assertEqual(r.returncode, 1, r.stderr[-4000:])
                self.assertRegex(r.stderr, rf"The Simulation node's grid of {cells} x {cells} x {cells} cannot be "
                                           rf"made: {words}; nothing was exported\.")
                self.assertNotIn("terminate called", r.stderr)
                self.assertNotIn("LLVM ERROR", r.stderr)
                written = [n for _, _, names in os.walk(out_dir) for n in names]
                self.assertEqual(written, [], "a refused export wrote nothing")


# The voxel-count boxes of the Simulation node's Domain tab (window pixels at scale 1): X, Y, Z.
VOXEL_BOXES = [(app_test.VOXELS_X[0] + dx, app_test.VOXELS_X[1]) for dx in (0, 133, 278)]
# Where the window's dialogs open: its middle.
DIALOG_BOX = (app_test.WINDOW_W // 2 - 200, 300, app_test.WINDOW_W // 2 + 200, 600)


class Window_Memory_Test(app_test.Window_Case):
    # A grid typed into the Simulation node that the process's address space cannot hold (the
    # software driver's textures are its own memory): the request is refused in a dialog before
    # any texture is made, the window goes on answering with the grid it had, and the recovery
    # file keeps the edit. It used to end by SIGSEGV in the simulation's first pass on storage
    # the driver could not allocate.
    def test_a_grid_past_the_address_space_is_refused_in_a_dialog_and_the_edit_kept(self):
        if is_instrumented(app_test.PROGRAM):
            self.skipTest("a sanitizer build cannot start under an address-space limit")
        project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "4"],
                       check=True, timeout=120)
        self.write_config("recovery_autosave_interval = 1\n")
        self.proc = self.r.start([project, "--nosplash"], prefix=["prlimit", f"--as={2 << 30}"])
        self.wait_for_window()
        self.settled(what="the window was shown")
        self.click_and_shot(app_test.SIMULATION_TITLE, "grid_simulation")
        for box in VOXEL_BOXES:
            self.click(*box)
            self.key("ctrl+a")
            self.type_text("256")
            self.key("Return")
        requested = self.settled_shot("grid_requested")
        edited = time.time()
        self.click(*app_test.APPLY_BUTTON)
        refused = self.settled_shot("grid_refused")
        self.assertIsNone(self.proc.poll(), "the run ended at the grid: " + self.r.log_text()[-3000:])
        dialog = self.box(DIALOG_BOX)
        self.assertNotEqual(refused.colours(*dialog), requested.colours(*dialog), "no dialog came")
        # The dialog's OK: the window answers, with the grid it had.
        self.key("Return")
        closed = self.settled_shot("grid_dialog_closed")
        self.assertEqual(closed.colours(*self.box(app_test.CURRENT_SIZE)),
                         requested.colours(*self.box(app_test.CURRENT_SIZE)), "the grid in use changed")
        self.assertIsNone(self.proc.poll(), "the run ended after the dialog: " + self.r.log_text()[-3000:])
        recovery = os.path.join(self.r.program_dir, "recovery.fumo-recover")
        end = time.time() + 60
        while not (os.path.exists(recovery) and os.path.getmtime(recovery) > edited) and time.time() < end:
            time.sleep(0.5)
        kept = project_dump(recovery)["simulation"]
        self.assertEqual(kept["requested_num_voxels"], [256, 256, 256])
        self.proc.terminate()
        _, err = self.proc.communicate(timeout=120)
        self.assertEqual(self.proc.returncode, 0, err[-3000:])

    # A project whose own grid the address space cannot hold beside the first frames' needs: the
    # box says so as the window opens, the window goes on with the smallest grid, and a save
    # writes the project's own numbers; saved again after a second such opening, the same bytes.
    # It used to end by SIGSEGV or SIGABRT before the window showed.
    def test_a_grid_the_project_holds_past_the_address_space_is_refused_in_a_box_and_kept(self):
        if is_instrumented(app_test.PROGRAM):
            self.skipTest("a sanitizer build cannot start under an address-space limit")
        small = os.path.join(self.r.root, "small.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", small, "voxels", "32", "32", "32", "frames", "4"],
                       check=True, timeout=120)
        project = os.path.join(self.r.root, "vox256.fumo")
        subprocess.run([PROJECT_EDIT, small, project, "Simulation.requested_num_voxels=256",
                        "Simulation.num_voxels=256"], check=True, timeout=120)
        self.write_config()
        saved = []
        for run in ("first", "second"):
            with self.subTest(run):
                self.proc = self.r.start([project, "--nosplash"], prefix=["prlimit", f"--as={2 << 30}"])
                self.wait_for_window()
                refused = self.settled_shot(f"project_grid_refused_{run}")
                self.assertIsNone(self.proc.poll(), "the run ended at the grid: " + self.r.log_text()[-3000:])
                # The box's OK: the window answers.
                self.key("Return")
                closed = self.settled_shot(f"project_grid_box_closed_{run}")
                dialog = self.box(DIALOG_BOX)
                self.assertNotEqual(refused.colours(*dialog), closed.colours(*dialog), "no box came")
                self.assertIsNone(self.proc.poll(), "the run ended after the box: " + self.r.log_text()[-3000:])
                self.save_by_ctrl_s(project)
                with open(project, "rb") as f:
                    saved.append(f.read())
                self.assertEqual(project_dump(project)["simulation"]["num_voxels"], [256, 256, 256])
                self.proc.terminate()
                _, err = self.proc.communicate(timeout=120)
                self.assertEqual(self.proc.returncode, 0, err[-3000:])
        # The first save made the file the program's own; the refusal is no edit of it.
        self.assertTrue(saved[0] == saved[1], "a project loaded and saved unchanged wrote other bytes")

def project_dump(path):
    r = app_test.tool([PROJECT_DUMP, path])
    if r.returncode != 0:
        raise AssertionError(f"{path}: {r.stderr}")
    return json.loads(r.stdout.splitlines()[0])


if __name__ == "__main__":
    app_test.main()
