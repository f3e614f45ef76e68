#!/usr/bin/env python3
"""Black-box test of a stop while the log's drive is slow: a read-only conversion of thousands
of projects, every fsync of the run 4 ms late (a busy disk or a network share, played by the
preloaded library of tests/support), stopped by a termination signal once it has logged for
seconds. It ends within moments of the signal, and its log file, read back from the disk, holds
every line the conversion logged, the stop's own among them."""
import os
import shutil
import signal
import subprocess
import sys
import time

import app_test
from app_test import App_Case

# The library that plays file systems without some calls (tests/support/fs_faults_preload_linux.cpp).
FS_FAULTS = os.environ.get("FUMORAXY_FS_FAULTS", "")
# How long the conversion runs before the signal, and how soon after it the run must have ended:
# a stop ends within two seconds in every phase, with the log's slow flushes too.
RUN_SECONDS = 8
STOP_SECONDS = 2.0


class Log_Stop_Test(App_Case):
    def test_a_signal_ends_a_conversion_at_once_with_every_line_logged(self):
        count = 3000
        project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "64", "frames", "4"],
                       check=True, timeout=120)
        with open(project, "rb") as f:
            original = f.read()
        folder = os.path.join(self.r.root, "many")
        os.makedirs(folder)
        paths = [os.path.join(folder, f"shot{k:04d}.fumo") for k in range(count)]
        for path in paths:
            shutil.copyfile(project, path)

        def contents(path):
            with open(path, "rb") as f:
                return f.read()

        env = self.r.env()
        env["LD_PRELOAD"] = FS_FAULTS
        env["FUMO_FS_FAULTS"] = "slow-fsync"
        # The sanitizer runtime no longer comes first among the libraries.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        proc = app_test.Program(self.r.outputs, [self.r.program, "--convert-to-read-only", *paths], env=env,
                                cwd=self.r.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.proc = proc
        # The conversion has begun once the first file is converted; it then converts and logs on.
        end = time.time() + 600
        while proc.poll() is None and time.time() < end and contents(paths[0]) == original:
            time.sleep(0.05)
        time.sleep(RUN_SECONDS)
        if proc.poll() is not None:
            _, err = proc.communicate()
            self.fail(f"the conversion ended before the signal (exit {proc.returncode}): {err[-4000:]}")
        signalled = time.monotonic()
        os.kill(proc.pid, signal.SIGTERM)
        try:
            _, err = proc.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            self.fail("the conversion still ran 120 s after SIGTERM")
        took = time.monotonic() - signalled
        print(f"the conversion ended {took:.2f} s after the signal, load {os.getloadavg()[0]:.1f}", file=sys.stderr)
        self.assertEqual(proc.returncode, 1, err[-4000:])
        self.assertLess(took, STOP_SECONDS, f"the run ended {took:.1f} s after the signal")

        done = [path for path in paths if contents(path) != original]
        self.assertGreater(len(done), 1)
        self.assertLess(len(done), count, "every file was converted after the signal")
        self.assertEqual(done, paths[:len(done)], "the files are converted in order")
        log = self.r.log_text()
        for path in paths[:len(done)]:
            self.assertEqual(log.count(f"] Converting {path}..\n"), 1, path)
            self.assertEqual(log.count(f"] Converted project ({path})\n"), 1, path)
        # The signal may land inside the next file's read or save: that step is cut short, the file is
        # left as it was (it is not among those changed), and the stop's line names it. No file after it
        # is begun.
        n = len(done)
        stop = (f"] The conversion was stopped by a termination signal: {n} of {count} project files were "
                f"converted, {count - n} were not tried\n")
        cut_short = sum(log.count(f"] The conversion was stopped by a termination signal: {n} of {count} project "
                                  f"files were converted, the {step} of {paths[n]} was cut short and the file is "
                                  f"left as it was, {count - n - 1} were not tried\n") for step in ("read", "save"))
        self.assertEqual(log.count(stop) + cut_short, 1, log[-4000:])
        first_not_begun = n + 1 if cut_short else n
        if first_not_begun > n:
            self.assertEqual(log.count(f"] Converting {paths[n]}..\n"), 1, paths[n])
            self.assertNotIn(f"] Converted project ({paths[n]})\n", log)
        if first_not_begun < count:
            self.assertNotIn(f"] Converting {paths[first_not_begun]}..\n", log, "a file was begun after the signal")


if __name__ == "__main__":
    app_test.main()
