#!/usr/bin/env python3
"""The home screen of the running program under Xvfb: fixture presets and templates in the
program's folder, a feed host that refuses connections, the Presets and My Projects sections
opened from the navigation column."""
import os
import socket
import subprocess
import time
import unittest

import app_test
from app_test import STRIP_H

# The navigation column's section tabs (window pixels, scale 1).
NAV_X = 120
TAB_Y = {"Home": 184, "Learn": 224, "Presets": 264, "My Projects": 304}
# A part of the content column that holds the section's heading and first tiles.
CONTENT = (320, STRIP_H + 20, 1100, STRIP_H + 300)


def refused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Home_Screen_Test(app_test.Window_Case):
    def open_home(self, config=""):
        project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "4"],
                       check=True, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"), timeout=120)
        with open(project, "rb") as f:
            small = f.read()
        presets = os.path.join(self.r.program_dir, "presets_1_1_0")
        templates = os.path.join(self.r.program_dir, "templates")
        os.makedirs(presets)
        os.makedirs(templates)
        for name in ("shot_10.fumo", "shot_2.fumo", "fire_smoke-01.fumo"):
            with open(os.path.join(presets, name), "wb") as f:
                f.write(small)
        # A damaged file: the magic, then nothing a reader can use.
        with open(os.path.join(presets, "damaged.fumo"), "wb") as f:
            f.write(b"Fumoraxy" + b"\xff" * 300)
        with open(os.path.join(templates, "campfire.fumo"), "wb") as f:
            f.write(small)
        with open(os.path.join(self.r.program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write("[General]\nversion = 1.2.3\nplay_on_load = false\n" + config)
        self.proc = self.r.start(["--nosplash"])
        return self.wait_for_window()

    def test_sections_with_fixture_projects_and_a_refused_feed(self):
        port = refused_port()
        self.open_home(config=f"home_feed_host = 127.0.0.1:{port}\n")
        # The channel feed fails and says where it went; the program keeps running.
        self.assertTrue(app_test.wait_for_log(self.r, f"Home screen feed https://127.0.0.1:{port}/meta/channel_videos.json", 120),
                        self.r.log_text()[-2000:])
        content = self.box(CONTENT)
        # Home: the "Start From" heading and the template tile (more than a couple of colours).
        home = self.shot("home_screen")
        end = time.time() + 60
        while len(home.colours(*content)) < 4 and time.time() < end:
            time.sleep(1)
            home = self.shot("home_screen")
        self.assertGreaterEqual(len(home.colours(*content)), 4, "the Home section shows nothing")
        for section in ("Presets", "My Projects", "Home"):
            with self.subTest(section=section):
                before = self.shot_when_steady(f"before_{section}", content, timeout=10)
                after = self.click_until_changed((NAV_X, TAB_Y[section]), f"home_{section.replace(' ', '_').lower()}", before,
                                                 content, timeout=60)
                self.assertNotEqual(after.colours(*content), before.colours(*content), f"{section} did not show")
        self.assertTrue(self.running_after(1), "the program ended")
        code, err = self.quit_answering(after, answer=None)
        self.assertEqual(code, 0, err[-3000:])


if __name__ == "__main__":
    app_test.main()
