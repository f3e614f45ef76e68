#!/usr/bin/env python3
"""The home screen of the running program under Xvfb: fixture presets and templates in the
program's folder, a feed host that refuses connections, the Presets and My Projects sections
opened from the navigation column; a recent project on a share that does not answer leaves the
home screen answering every frame, another project opens, and a stop with the read held ends in
time."""
import os
import socket
import subprocess
import sys
import time
import unittest

import app_test
from app_test import STRIP_H, xdo
import xdnd

FS_FAULTS = os.environ.get("FUMORAXY_FS_FAULTS", "")

# The navigation column's section tabs (window pixels, scale 1).
NAV_X = 120
TAB_Y = {"Home": 184, "Learn": 224, "Presets": 264, "My Projects": 304}
# A part of the content column that holds the section's heading and first tiles.
CONTENT = (320, STRIP_H + 20, 1100, STRIP_H + 300)
# The whole content column, and a place in it that no tile covers.
COLUMN = (300, STRIP_H + 10, 1690, 870)
BLANK = (1200, 800, 1201, 801)
# The Presets section's chips and search box.
CHIP = {"All": (333, 118), "Fire & Smoke": (427, 118), "Fire": (523, 118), "Smoke": (602, 118)}
SEARCH = (1478, 118)
# The fixture presets: tags and thumbnail colour. Sorted by name they are Damaged (written
# below), Fire Smoke 01, Shot 2, Shot 10.
RED, GREEN, BLUE = (200, 40, 40), (40, 160, 60), (40, 60, 200)
PRESETS = {
    "shot_10.fumo": ("smoke 24-GB", BLUE),
    "shot_2.fumo": ("fire", RED),
    "fire_smoke-01.fumo": ("fire-and-smoke fire smoke", GREEN),
}


def near(colour, want, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, want))


def replace_text(case, point, text):
    """The text box at `point` (window pixels) given `text` in place of its own, taken with
    Return."""
    case.click(*point)
    case.key("ctrl+a")
    case.type_text(text)
    case.key("Return")


def refused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Home_Screen_Test(app_test.Window_Case):
    def write_project(self, path, tags="", colour=None):
        """A small project by the program's own writer, with tags and a one-colour thumbnail."""
        args = [app_test.SMALL_PROJECT_TOOL, "write", path, "voxels", "32", "32", "32", "frames", "4"]
        if tags:
            args += ["tags", tags]
        if colour:
            # Beside the folders, as every file of a preset folder is listed.
            jpeg = os.path.join(self.r.root, os.path.basename(path) + ".jpg")
            subprocess.run(["convert", "-size", "64x64", "xc:rgb(%d,%d,%d)" % colour, jpeg], check=True, timeout=60)
            args += ["thumbnail", jpeg]
        subprocess.run(args, check=True, timeout=120)

    def open_home(self, config=""):
        presets = os.path.join(self.r.program_dir, "presets_1_1_0")
        templates = os.path.join(self.r.program_dir, "templates")
        os.makedirs(presets)
        os.makedirs(templates)
        for name, (tags, colour) in PRESETS.items():
            self.write_project(os.path.join(presets, name), tags, colour)
        # A damaged file: the magic, then nothing a reader can use.
        with open(os.path.join(presets, "damaged.fumo"), "wb") as f:
            f.write(b"Fumoraxy" + b"\xff" * 300)
        self.write_project(os.path.join(templates, "campfire.fumo"))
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
        home = self.settled_shot("home_screen")
        self.assertGreaterEqual(len(home.colours(*content)), 4, "the Home section shows nothing")
        for section in ("Presets", "My Projects", "Home"):
            with self.subTest(section=section):
                before = self.settled_shot(f"before_{section}")
                after = self.click_and_shot((NAV_X, TAB_Y[section]), f"home_{section.replace(' ', '_').lower()}")
                self.assertNotEqual(after.colours(*content), before.colours(*content), f"{section} did not show")
        self.assertTrue(self.running_after(1), "the program ended")
        code, err = self.quit_answering(after, answer=None)
        self.assertEqual(code, 0, err[-3000:])

    def tiles(self, shot):
        """The fixture thumbnails on screen in reading order (rows top to bottom, then left to
        right): each as its colour and the box (root pixels) its pixels cover."""
        x0, y0, x1, y1 = self.box(COLUMN)
        boxes = {}
        for y in range(y0, y1, 3):
            for x in range(x0, x1, 3):
                p = shot.px(x, y)
                for c in (RED, GREEN, BLUE):
                    if near(p, c):
                        b = boxes.get(c, (x, y, x, y))
                        boxes[c] = (min(b[0], x), min(b[1], y), max(b[2], x), max(b[3], y))
        return sorted(boxes.items(), key=lambda e: (e[1][1] // 60, e[1][0]))

    def colours_shown(self, shot):
        return [c for c, _ in self.tiles(shot)]

    def ctrl_click(self, x, y):
        xdo(self.r.display, "keydown", "Control_L")
        try:
            self.click(x, y)
        finally:
            xdo(self.r.display, "keyup", "Control_L")

    def white_in_corner(self, shot, box, side=42):
        """Whether the bottom-right square of a tile's picture holds white pixels (the badge)."""
        x1, y1 = box[2], box[3]
        return any(min(shot.px(x, y)) > 200 for y in range(y1 - side, y1 + 1) for x in range(x1 - side, x1 + 1))

    def test_presets_sorted_filtered_by_chips_and_searched(self):
        self.open_home()
        # The Home section drawn (its heading and the template tile).
        content = self.box(CONTENT)
        home = self.settled_shot("presets_home")
        self.assertGreaterEqual(len(home.colours(*content)), 4, "the Home section shows nothing")
        presets = self.click_and_shot((NAV_X, TAB_Y["Presets"]), "presets")
        # The thumbnails and the tag's badge load in the background, which the program counts as
        # its work: once it has settled the three pictures and the badge show.
        # Natural order of the names: Damaged, Fire Smoke 01, Shot 2, Shot 10. The damaged file
        # takes the first cell with the placeholder (neither a fixture colour nor the panel).
        tiles = dict(self.tiles(presets))
        self.assertEqual(self.colours_shown(presets), [GREEN, RED, BLUE])
        # Four tiles fill more than one row, so the leftmost picture edge is the first column's.
        left = min(b[0] for b in tiles.values())
        self.assertGreater(tiles[GREEN][0], left + 100, "Fire Smoke 01 is in the first cell")
        first_cell = presets.px(left + 20, tiles[GREEN][1] + 20)
        self.assertNotEqual(first_cell, presets.px(*self.box(BLANK)[:2]), "the damaged preset has no tile")
        self.assertFalse(any(near(first_cell, c) for c in (RED, GREEN, BLUE)))
        # The badge of the "24-GB" tag (any case) on Shot 10 alone.
        self.assertTrue(self.white_in_corner(presets, tiles[BLUE]), "Shot 10 has no 24 GB badge")
        self.assertFalse(self.white_in_corner(presets, tiles[RED]), "Shot 2 has a badge")
        # Chips: Fire alone, then Ctrl adds Smoke (both tags needed), All shows everything.
        s = self.act_and_shot(lambda: self.click(*CHIP["Fire"]), "chip_fire")
        self.assertEqual(self.colours_shown(s), [GREEN, RED])
        s = self.act_and_shot(lambda: self.ctrl_click(*CHIP["Smoke"]), "chip_fire_smoke")
        self.assertEqual(self.colours_shown(s), [GREEN])
        s = self.act_and_shot(lambda: self.click(*CHIP["All"]), "chip_all")
        self.assertEqual(self.colours_shown(s), [GREEN, RED, BLUE])
        # A search keeps the names with every word, in the same order.
        s = self.act_and_shot(lambda: replace_text(self, SEARCH, "shot"), "search_shot")
        self.assertEqual(self.colours_shown(s), [RED, BLUE])
        self.assertTrue(self.running_after(1), "the program ended")
        code, err = self.quit_answering(s, answer=None)
        self.assertEqual(code, 0, err[-3000:])

    def test_a_recent_project_on_a_share_that_does_not_answer_holds_no_frame(self):
        """The one recent project lies on a share that does not answer (the preloaded fault
        library holds every read of it, on every thread, until the test lets them go). The program
        started without a project shows the home screen and reads the file for its card: while that
        read is held the window presents frames for every pointer move, a project dropped on it
        opens (the home screen goes, and what it was reading is given up), and SIGTERM then ends
        the run within the stop's 2 s with code 0; so does SIGTERM with the home screen still up."""
        recent = os.path.join(self.r.root, "on_share.fumo")
        self.write_project(recent, "smoke", RED)
        other = os.path.join(self.r.root, "other.fumo")
        self.write_project(other)
        with open(os.path.join(self.r.program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write(f"[General]\nversion = 1.2.3\nplay_on_load = false\n[Recent Projects]\nproject0 = {recent}\n")
        for drop in (True, False):
            with self.subTest(drop=drop):
                pause = os.path.join(self.r.root, f"pause_{drop}")
                try:
                    self.hold_the_share(recent, other if drop else None, pause)
                finally:
                    # The share answers at the case's end whatever happened, so that nothing
                    # waits a minute.
                    open(pause + ".go", "w").close()

    def hold_the_share(self, recent, other, pause):
        """One run with the recent project's reads held: frames for pointer moves, the project
        `other` (unless None) dropped and opened, then SIGTERM."""
        env = self.r.env()
        env.update(LD_PRELOAD=FS_FAULTS, FUMO_FS_FAULTS="pause-read,pause-read-any-thread", FUMO_FS_PAUSE=pause,
                   FUMO_FS_PAUSE_FILE=recent)
        # The sanitizer runtime no longer comes first among the libraries.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        self.proc = app_test.Program(self.r.outputs, [self.r.program, "--nosplash"], env=env, cwd=self.r.root,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.wait_for_window()
        self.assertTrue(app_test.wait_for_held_read(self.proc, pause, timeout=300), "the recent project was never read")
        # Fifteen pointer moves over the content column, each answered by frames (a frame held by
        # the read would present none: the hold lasts a minute, past the wait's limit).
        x0, y0, x1, y1 = self.box(COLUMN)
        before = self.r.frame_report()
        for i in range(15):
            self.send("mousemove", str(x0 + 40 + i * 60), str(y0 + 200 + (i % 2) * 40), timeout=30)
        self.assertGreaterEqual(self.r.frame_report() - before, 15 * 3)
        held = self.shot("home_screen_share_held")
        self.assertFalse(os.path.exists(pause + ".go"))
        if other is not None:
            self.open_another_while_held(other, held)
        _, err, seconds = app_test.signal_and_time(self.proc)
        print(f"ended {seconds:.2f} s after the signal with the read held, load {os.getloadavg()[0]:.1f}",
              file=sys.stderr)
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        self.assertLess(seconds, 2.0, self.r.log_text()[-3000:])

    def open_another_while_held(self, other, held):
        x0, y0, _, _ = self.box(COLUMN)
        # Another project, dropped on the window, opens while the read is still held.
        loads = self.r.log_text().count("load project")
        # The window answers the drop's messages in its frames, and opens the project in them.
        xdnd.drop_files(self.r.display, self.wid, [other], timeout=30)
        end = time.time() + 60
        while self.r.log_text().count("load project") == loads and time.time() < end:
            time.sleep(0.2)
        self.assertGreater(self.r.log_text().count("load project"), loads, "the dropped project did not open")
        for i in range(5):
            self.send("mousemove", str(x0 + 100 + i * 50), str(y0 + 300), timeout=30)
        opened = self.shot("home_screen_share_held_other_opened")
        self.assertNotEqual(opened.colours(*self.box(CONTENT)), held.colours(*self.box(CONTENT)),
                            "the home screen still shows after the drop")


if __name__ == "__main__":
    app_test.main()
