#!/usr/bin/env python3
"""A window run whose main thread a call holds when the termination signal comes, so that the
stop's deadline ends the run on its own thread: a Camera's backplate, or the project named on
the command line, read from a share slow to answer (the preloaded fault library holds every read
of the file, the main thread's too, until long after the signal), and GPU work or the start-up's program build held, through the program's
test seam, until the deadline's thread has ended the services; the deadline's line names what it
waited for. And one whose main thread waits for a long decode, which gives
up at the stop: the largest JPEG backplate the reader takes. And one whose end after the stop
finds the config file's write held by the program folder's drive. Each run ends within 2 s of the
signal with exit code 0, and nothing is logged after "Exiting ...": not in the day's log, not on
the standard error, where what is logged after the logger's end goes."""
import os
import subprocess
import sys
import threading
import time
import unittest

import app_test
from app_test import Window_Case, holds_open

FS_FAULTS = os.environ.get("FUMORAXY_FS_FAULTS", "")
PLATE_JPEG_GEN = os.environ.get("FUMORAXY_PLATE_JPEG_GEN", "")
# The viewport's camera menu and its first camera node's entry below "Default" (window pixels).
CAMERA_MENU = (226, 51)
CAMERA_ENTRY = (229, 103)
SMALL_PROJECT_TOOL = os.environ.get("FUMORAXY_SMALL_PROJECT_TOOL", "")
EXITING = "Exiting ..."


class Held_Stop_Test(Window_Case):
    def start(self, env, project_options=("frames", "4")):
        """The small project opened in the program with the environment given; its standard
        error goes to a file (read while it runs)."""
        project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", *project_options],
                       check=True, timeout=120)
        self.write_config()
        self.start_logged([project, "--nosplash"], env)

    def stop_and_check(self, label, deadline=True, waited_for=None, during=None):
        """SIGTERM; the run ends within 2 s with exit code 0 and nothing logged after
        "Exiting ..."; by the stop's deadline, unless `deadline` is false (then it may or may
        not come to that), whose line names what it waited for when `waited_for` is given.
        With `during` (a look at the program from outside that holds while `label` goes on),
        the signal comes at a moment when it holds, seen with the program held still."""
        if during:
            _, _, seconds, held = app_test.signal_during_and_time(self.proc, during)
            self.assertTrue(held, f"{label} had ended before the signal")
        else:
            _, _, seconds = app_test.signal_and_time(self.proc)
        log = self.r.log_text()
        err = self.stderr_text()
        print(f"{label}: ended {seconds:.2f} s after the signal, exit {self.proc.returncode}, "
              f"load {os.getloadavg()[0]:.1f}", file=sys.stderr)
        self.assertEqual(self.proc.returncode, 0, err[-4000:])
        self.assertLess(seconds, 2.0, log[-4000:])
        if deadline:
            self.assertIn("A stop waited", log, log[-4000:])
        if waited_for:
            self.assertRegex(log, r"A stop waited [0-9.]+ s for " + waited_for + ": the run ends without it")
        lines = log.splitlines()
        self.assertTrue(lines and lines[-1].endswith("] " + EXITING), "\n".join(lines[-10:]))
        self.assertEqual(log.count(EXITING), 1, log[-4000:])
        # The standard error shows warnings and, after the logger's end, every line: none of
        # the main thread's.
        self.assertNotIn("[INFO", err, err[-4000:])
        self.assertNotIn("Held GPU work goes on", err + log)
        return log, err

    def test_a_signal_while_the_backplate_is_read_from_a_slow_share_ends_the_run_within_two_seconds(self):
        """Looking through a Camera whose backplate lies on a share that answers 15 s later:
        the frame that first shows the plate waits in its read, on the main thread (which runs
        the request itself while no worker has taken it) or for the worker that reads it. The
        signal ends the run past the deadline, without waiting for the read."""
        plate = os.path.join(self.r.root, "plate.png")
        app_test.tool(["convert", "-size", "256x256", "gradient:red-blue", plate])
        pause = os.path.join(self.r.root, "pause")
        env = self.r.env()
        env.update(LD_PRELOAD=FS_FAULTS, FUMO_FS_FAULTS="pause-read,pause-read-any-thread", FUMO_FS_PAUSE=pause,
                   FUMO_FS_PAUSE_FILE=plate)
        # The sanitizer runtime no longer comes first among the libraries.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        self.start(env, project_options=("frames", "4", "backplate", plate))
        self.wait_for_window()
        self.settled(what="the window was shown")
        self.assertFalse(os.path.exists(pause + ".ready"), "the plate was read before the camera was chosen")
        self.click(*CAMERA_MENU)
        # The entry's release reads the plate in the frame that takes it, and that frame is not
        # presented until the read returns: the release is sent without waiting for frames.
        self.send("mousemove", str(self.origin[0] + CAMERA_ENTRY[0]), str(self.origin[1] + CAMERA_ENTRY[1]))
        self.send("mousedown", "1")
        app_test.xdo(self.r.display, "mouseup", "1")
        self.wait_for("the plate was read", lambda: os.path.exists(pause + ".ready"))
        answer = threading.Timer(15.0, lambda: open(pause + ".go", "w").close())
        answer.start()
        try:
            time.sleep(0.3)
            # Held in the read it runs itself, or waiting for the worker that reads it.
            self.stop_and_check("the plate's read held", waited_for="(a file read|another thread's work)")
        finally:
            answer.cancel()

    def test_a_signal_while_the_project_is_read_from_a_share_that_never_answers_ends_the_run_within_two_seconds(self):
        """The project named on the command line lies on a share that does not answer (the
        preloaded fault library holds every read of it, the main thread's too, until the test
        lets them go after the end): the start-up's load waits in the read, and the signal comes
        once a read is held with the file open. The deadline ends the run, saying that it waited
        for a file read; the mount the held read keeps open is said before "Exiting ...", as
        every line on the standard error is in the log."""
        project = os.path.join(self.r.root, "small.fumo")
        pause = os.path.join(self.r.root, "pause")
        env = self.r.env()
        env.update(LD_PRELOAD=FS_FAULTS, FUMO_FS_FAULTS="pause-read,pause-read-any-thread", FUMO_FS_PAUSE=pause,
                   FUMO_FS_PAUSE_FILE=project)
        # The sanitizer runtime no longer comes first among the libraries.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        self.start(env)
        try:
            self.wait_for("the project was read", lambda: os.path.exists(pause + ".ready"))
            self.assertIn(project, [os.path.realpath(os.path.join(f"/proc/{self.proc.pid}/fd", n))
                                    for n in os.listdir(f"/proc/{self.proc.pid}/fd")], "the read is held without the file")
            log, err = self.stop_and_check("the project's read held", waited_for="a file read")
        finally:
            # The share answers at the latest now.
            open(pause + ".go", "w").close()
        logged = set(log.splitlines())
        self.assertEqual([line for line in err.splitlines() if line.startswith("[") and line not in logged], [],
                         err[-4000:])

    def test_a_signal_while_a_large_backplate_decodes_ends_the_run_within_two_seconds(self):
        """Looking through a Camera whose backplate is a 16384 x 16384 progressive JPEG: the
        frame that first shows the plate waits for its decode (a second or two of the library's
        reading every scan), which asks for the stop as it goes. The signal, once the program
        holds the plate open and while it does, ends the read in the stopped read's words, and
        the run. (A signal at a time after the click could come before the frame that takes the
        release: that frame would not begin, nor the read.)"""
        plate = os.path.join(self.r.root, "plate.jpg")
        subprocess.run([PLATE_JPEG_GEN, plate], check=True, timeout=120)
        self.start(self.r.env(), project_options=("frames", "4", "backplate", plate))
        self.wait_for_window()
        self.settled(what="the window was shown")
        self.click(*CAMERA_MENU)
        # The frame that takes the entry's release is not presented until the read ends.
        self.send("mousemove", str(self.origin[0] + CAMERA_ENTRY[0]), str(self.origin[1] + CAMERA_ENTRY[1]))
        self.send("mousedown", "1")
        app_test.xdo(self.r.display, "mouseup", "1")
        self.wait_for("the plate's read began", lambda: holds_open(self.proc.pid, plate))
        log, _ = self.stop_and_check("the plate's decode", deadline=False,
                                     during=lambda: holds_open(self.proc.pid, plate))
        self.assertIn(f'Backplate: cannot read "{plate}": the read was stopped', log, log[-4000:])
        self.assertNotIn("Backplate_Texture 16384 16384", log, "the plate was read before the signal")

    def test_gpu_work_held_until_the_services_have_ended_goes_no_further(self):
        """The first frame's GPU work is held, as by a driver call that returns only once the
        deadline's thread has ended the services (the program's test seam); the main thread then
        neither logs nor touches the file system: the run ends as the deadline's thread ends it,
        without a crash or a line after "Exiting ..."."""
        env = self.r.env()
        env["FUMORAXY_TEST_HOLD_GPU_WORK"] = "1"
        self.start(env)
        self.wait_for("the GPU work was held", lambda: "fumoraxy: GPU work held" in self.stderr_text())
        self.stop_and_check("GPU work held", waited_for="GPU work")

    def test_a_program_build_held_at_start_up_is_not_waited_for(self):
        """The start-up's program build, before any frame, is held as by a link that takes
        minutes on a cold driver cache (the test seam): the deadline ends the run there too,
        saying that it waited for a program build."""
        env = self.r.env()
        env["FUMORAXY_TEST_HOLD_GPU_WORK"] = "start-up"
        self.start(env)
        self.wait_for("the build was held", lambda: "fumoraxy: a program build held" in self.stderr_text())
        self.stop_and_check("program build held", waited_for="a program build")

    def test_a_stop_while_the_drive_holds_the_config_files_write_ends_within_two_seconds(self):
        """The program folder's drive holds the sync of config.ini's new bytes, which the end
        after the stop writes (the preloaded fault library, for a minute): the run still ends
        within 2 s, and config.ini stays as it was."""
        env = self.r.env()
        pause = os.path.join(self.r.root, "pause_config")
        env.update(LD_PRELOAD=FS_FAULTS, FUMO_FS_FAULTS="pause-sync", FUMO_FS_PAUSE=pause,
                   FUMO_FS_PAUSE_MATCH="config.ini")
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0"
        self.start(env)
        self.wait_for_window()
        self.settled(what="the window was shown")
        config = os.path.join(self.r.program_dir, "config.ini")
        with open(config, "rb") as f:
            before = f.read()
        try:
            self.stop_and_check("config write held", deadline=False)
            self.assertTrue(os.path.exists(pause + ".ready"), "the config file's write was not held")
        finally:
            open(pause + ".go", "w").close()
        with open(config, "rb") as f:
            self.assertEqual(f.read(), before)


if __name__ == "__main__":
    app_test.main()
