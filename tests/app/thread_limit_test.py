#!/usr/bin/env python3
"""Black-box test of a run the system gives no thread (a process limit met at the start, played
by the preloaded library of tests/support): a command-line export and a window run each end at
once with exit 1 and words that say why, never with an abort."""
import os
import subprocess

import app_test
from app_test import App_Case

FS_FAULTS = os.environ.get("FUMORAXY_FS_FAULTS", "")
REFUSAL = "could not start: the system gives this process no more threads"


class Thread_Limit_Test(App_Case):
    def test_a_run_without_threads_is_refused_in_words(self):
        project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "16", "16", "16", "frames", "2"],
                       check=True, timeout=120)
        out_dir = os.path.join(self.r.root, "out")
        for name, args in (("command line", [project, "--export-vdb", out_dir, "--nosplash"]), ("window", [project])):
            with self.subTest(name):
                env = self.r.env()
                env["LD_PRELOAD"] = FS_FAULTS
                env["FUMO_FS_FAULTS"] = "no-threads"
                # The sanitizer runtime no longer comes first among the libraries.
                env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
                r = subprocess.run([self.r.program, *args], env=env, cwd=self.r.root, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, timeout=120)
                self.assertEqual(r.returncode, 1, r.stderr[-4000:])
                self.assertIn("The task pool's workers " + REFUSAL, r.stderr)
                self.assertNotIn("terminate called", r.stderr)
                self.assertFalse(os.path.exists(out_dir), "a refused run wrote nothing")


if __name__ == "__main__":
    app_test.main()
