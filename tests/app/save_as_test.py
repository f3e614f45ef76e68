#!/usr/bin/env python3
"""Save As from the running program's default shortcut: the file dialog is a stand-in "zenity" on
the program's PATH that names a file, and the program writes the project there."""
import os
import stat
import time
import unittest

import app_test
from app_test import Window_Case


class Save_As_Test(Window_Case):
    def test_save_as_writes_the_file_the_dialog_names(self):
        target = os.path.join(self.r.root, "saved", "copy.fumo")
        os.makedirs(os.path.dirname(target))
        tools = os.path.join(self.r.root, "tools")
        os.makedirs(tools)
        # The stand-in dialog records how it was asked and answers with the target path.
        asked = os.path.join(self.r.root, "dialog_arguments")
        script = os.path.join(tools, "zenity")
        with open(script, "w", encoding="utf-8") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" > "{asked}"\nprintf "%s\\n" "{target}"\n')
        os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)
        path = os.environ.get("PATH", "")
        os.environ["PATH"] = tools + os.pathsep + path
        try:
            self.open_window()
        finally:
            os.environ["PATH"] = path
        self.key("ctrl+shift+s")
        end = time.time() + 120
        while not os.path.exists(target) and time.time() < end:
            time.sleep(0.5)
        self.assertTrue(os.path.exists(target), "Save As wrote nothing")
        with open(asked, encoding="utf-8") as f:
            self.assertIn("--save", f.read().split("\n"))
        # A whole project: the writer's magic first, and as long as the project the program opened.
        end = time.time() + 30
        while time.time() < end and os.path.getsize(target) < os.path.getsize(os.path.join(self.r.root, "small.fumo")) // 2:
            time.sleep(0.5)
        with open(target, "rb") as f:
            self.assertEqual(f.read(8), b"Fumoraxy")
        self.assertGreater(os.path.getsize(target), os.path.getsize(os.path.join(self.r.root, "small.fumo")) // 2)
        self.assertTrue(self.running_after(1), "the program ended")


if __name__ == "__main__":
    app_test.main()
