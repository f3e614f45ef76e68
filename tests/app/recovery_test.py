#!/usr/bin/env python3
"""The recovery file beside the program: a quit in which the user answered the save question
("Don't Save") removes it; a run ended by a signal with the same unsaved work ends without asking
and keeps it for the next start.

Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import os
import signal
import time

import app_test
from app_test import DONT_SAVE, xdo

RECOVERY = "recovery.fumo-recover"


class Recovery_Test(app_test.Window_Case):
    def recovery_path(self):
        return os.path.join(self.r.program_dir, RECOVERY)

    def edit_until_autosaved(self):
        """The project edited ("Randomize Parameters" from the command palette) and the recovery
        autosave (every second) written after the edit; the screenshot before the edit."""
        self.open_window(config="recovery_autosave_interval = 1\n")
        closed = self.edit_by_randomizing("recovery_")
        # The autosave runs in frames: the pointer's motion gives the idle program some.
        edited = time.time()
        ox, oy = self.origin[0], self.origin[1]
        end = time.time() + 60
        step = 0
        while time.time() < end:
            path = self.recovery_path()
            if os.path.exists(path) and os.path.getmtime(path) > edited:
                break
            step += 1
            xdo(self.r.display, "mousemove", str(ox + 600 + step % 2 * 20), str(oy + 300))
            time.sleep(0.5)
        self.assertTrue(os.path.exists(self.recovery_path()), "no recovery autosave was written")
        return closed

    def test_dont_save_removes_the_recovery_file(self):
        closed = self.edit_until_autosaved()
        code, err = self.quit_answering(closed, DONT_SAVE)
        self.assertEqual(code, 0, err[-3000:])
        self.assertFalse(os.path.exists(self.recovery_path()), "the recovery file outlived a quit without saving")

    def test_a_signal_ends_without_asking_and_keeps_the_recovery_file(self):
        self.edit_until_autosaved()
        self.proc.send_signal(signal.SIGTERM)
        _, err = self.proc.communicate(timeout=120)
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        self.assertTrue(os.path.exists(self.recovery_path()), "the recovery file of unsaved work was removed")


if __name__ == "__main__":
    app_test.main()
