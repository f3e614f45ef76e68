#!/usr/bin/env python3
"""The project thumbnail and the Render tab's capture types driven through X: Project Settings'
Thumbnail section imports a picture chosen in the file dialog (a stand-in "zenity" on PATH that
answers with a prepared path and records how it was asked), a file that is no picture leaves
the thumbnail as it was, "Capture" exports the Render node's flipbook into the thumbnail; General's
CSV export writes the changed parameters where the dialog says and leaves the project as it was; the
Render tab's capture-type popup narrows its list while a name is typed. The home screen's
navigation column and section filters are looked at too.

Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import csv
import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import app_test
from app_test import WINDOW_W, WINDOW_H, STRIP_H, MENU_X, MENU_ROW_Y, xdo

# Project Settings opens centred, 640 x 500 at scale 1 (window pixels).
PS_X, PS_Y = (WINDOW_W - 640) // 2, (WINDOW_H - 500) // 2
PS_BOX = (PS_X, PS_Y, PS_X + 640, PS_Y + 500)
THUMBNAIL_SECTION = (PS_X + 60, PS_Y + 159)
# The thumbnail's 128 x 128 preview box at the top of the section's widget column.
PREVIEW = (PS_X + 370, PS_Y + 45, PS_X + 500, PS_Y + 175)
# Inside the box whatever its height: the captured sheet's cells are square, the imported
# picture's twice as wide as high.
PREVIEW_INSIDE = (PS_X + 330, PS_Y + 110, PS_X + 420, PS_Y + 130)

# The section's action buttons in its 260 px widget column.
IMPORT_BUTTON = (PS_X + 438, PS_Y + 277)
# Once the imported 2:1 picture is shown, its box is half as high and its note follows it.
CAPTURE_BUTTON_WITH_THUMBNAIL = (PS_X + 525, PS_Y + 227)
# General's "Export changed parameters to CSV" button.
CSV_EXPORT_BUTTON = (PS_X + 458, PS_Y + 181)
# The viewport header's Render tab and the panel's body.
RENDER_TAB = (96, 51)
VIEWPORT_BODY = (10, 70, 830, 430)
# The home screen's navigation column: the icons of its tabs.
NAVIGATION = (0, STRIP_H, 300, WINDOW_H - 40)
NAV_ICON_X = 47
NAV_ICON_Y = (239, 279, 319, 391, 431)  # Learn, Presets, My Projects, Discord, Forum

FAKE_ZENITY = """#!/bin/sh
# Records how the dialog was asked for and answers with the prepared path.
printf '%s\\n' "$@" >> "$FAKE_ZENITY_LOG"
printf '%s\\n' "----" >> "$FAKE_ZENITY_LOG"
cat "$FAKE_ZENITY_ANSWER"
"""


class Thumbnail_Capture_Test(app_test.Window_Case):
    def setUp(self):
        super().setUp()
        self.bin = os.path.join(self.r.root, "bin")
        os.makedirs(self.bin)
        zenity = os.path.join(self.bin, "zenity")
        with open(zenity, "w") as f:
            f.write(FAKE_ZENITY)
        os.chmod(zenity, os.stat(zenity).st_mode | stat.S_IXUSR)
        self.answer = os.path.join(self.r.root, "answer.txt")
        self.log = os.path.join(self.r.root, "zenity.log")
        self.saved_env = {k: os.environ.get(k) for k in ("PATH", "FAKE_ZENITY_ANSWER", "FAKE_ZENITY_LOG")}
        os.environ["PATH"] = self.bin + os.pathsep + os.environ.get("PATH", "")
        os.environ["FAKE_ZENITY_ANSWER"] = self.answer
        os.environ["FAKE_ZENITY_LOG"] = self.log
        self.answer_with("")

    def tearDown(self):
        for k, v in self.saved_env.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
        super().tearDown()

    def answer_with(self, path):
        with open(self.answer, "w") as f:
            f.write(path + ("\n" if path else ""))

    def asked(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [block.strip().split("\n") for block in f.read().split("----") if block.strip()]

    def open_project_settings(self, name):
        """Settings > Project Settings...; the screenshot with the window shown (General)."""
        before = self.shot(f"{name}_before")
        x = MENU_X["Settings"]
        menu = (x - 20, STRIP_H + 4, x + 160, STRIP_H + 60)
        opened = self.click_and_shot((x, STRIP_H // 2), f"{name}_settings_menu")
        self.assertNotEqual(opened.colours(*self.box(menu)), before.colours(*self.box(menu)), "the Settings menu did not open")
        opened = self.settled_shot(f"{name}_settings_menu")
        shown = self.click_and_shot((x, MENU_ROW_Y[0]), f"{name}_project_settings")
        self.assertNotEqual(shown.colours(*self.box(PS_BOX)), opened.colours(*self.box(PS_BOX)), "Project Settings did not open")
        return shown

    def open_thumbnail_section(self):
        shown = self.open_project_settings("thumbnail")
        content = (PS_X + 170, PS_Y + 40, PS_X + 630, PS_Y + 490)
        shown = self.settled_shot("thumbnail_project_settings")
        section = self.click_and_shot(THUMBNAIL_SECTION, "thumbnail_section")
        self.assertNotEqual(section.colours(*self.box(content)), shown.colours(*self.box(content)), "no Thumbnail section")
        return self.settled_shot("thumbnail_section")

    def menu_bar_buttons(self, shot):
        """Runs of 60 to 110 pixels of one colour other than the bar's own along the Render tab's
        menu bar (window pixels, left to right)."""
        y = self.origin[1] + 44
        bar = shot.px(self.origin[0] + 300, y)
        runs, start = [], 300
        for x in range(301, 801):
            if shot.px(self.origin[0] + x, y) != shot.px(self.origin[0] + start, y):
                if 60 <= x - start <= 110 and shot.px(self.origin[0] + start, y) != bar:
                    runs.append((start, x))
                start = x
        return runs

    def pixels(self, shot, b):
        x0, y0, x1, y1 = self.box(b)
        return tuple(shot.px(x, y) for y in range(y0, y1) for x in range(x0, x1))

    def wait_for_preview_change(self, name, before, timeout=60):
        shown = self.settled_shot(name)
        self.assertNotEqual(shown.colours(*self.box(PREVIEW)), before.colours(*self.box(PREVIEW)), f"{name}: the preview did not change")
        return shown

    def test_thumbnail_import_and_capture(self):
        self.open_window()
        section = self.open_thumbnail_section()
        empty = section.colours(*self.box(PREVIEW))

        # A file that is no picture: a dialog names it, and the section stays without a thumbnail.
        junk = os.path.join(self.r.root, "not_a_picture.png")
        with open(junk, "w") as f:
            f.write("this is text, not a picture\n")
        self.answer_with(junk)
        # The dialog opens over the middle of the main window, which takes in the empty part of
        # the section list and none of the buttons.
        middle = (PS_X + 100, PS_Y + 220, PS_X + 165, PS_Y + 320)
        self.click(*IMPORT_BUTTON)
        refused = self.settled_shot("thumbnail_import_refused")
        self.assertNotEqual(refused.colours(*self.box(middle)), section.colours(*self.box(middle)), "no dialog for a bad file")
        self.assertIn("Thumbnail import of " + junk, self.r.log_text())
        asked = self.asked()
        self.assertEqual(len(asked), 1, asked)
        self.assertIn("--file-selection", asked[0])
        self.assertIn("--title=Open Thumbnail", asked[0])
        self.assertIn("--file-filter=PNG Files | *.png", asked[0])
        # Return closes the message.
        kept = self.act_and_shot(lambda: self.key("Return"), "thumbnail_kept")
        kept = self.settled_shot("thumbnail_kept")
        self.assertEqual(kept.colours(*self.box(PREVIEW)), empty, "the bad file changed the section")

        # A picture chosen in the dialog becomes the thumbnail.
        picture = os.path.join(self.r.root, "thumb.png")
        subprocess.run(["convert", "-size", "96x48", "gradient:orange-purple", picture], check=True, timeout=60)
        self.answer_with(picture)
        self.click(*IMPORT_BUTTON)
        end = time.time() + 120
        while len(self.asked()) < 2 and time.time() < end:
            time.sleep(0.5)
        imported = self.wait_for_preview_change("thumbnail_imported", kept)
        self.assertEqual(len(self.asked()), 2)

        # "Capture" exports the Render node's flipbook and shows it in place of the picture.
        self.click(*CAPTURE_BUTTON_WITH_THUMBNAIL)
        # Shown once the export has finished and its sheet is decoded. The small project's
        # capture at this size is transparent, which the thumbnail keeps as black: the box
        # turns black, where the imported picture (which plays, so its colours move) is bright
        # and the empty box is grey.
        def black_share(shot):
            x0, y0, x1, y1 = self.box(PREVIEW_INSIDE)
            pixels = [shot.px(x, y) for y in range(y0, y1) for x in range(x0, x1)]
            return sum(1 for p in pixels if p == (0, 0, 0)) / len(pixels)
        self.assertLess(black_share(imported), 0.1)
        # The export and the sheet's load are work the program finishes before it settles.
        captured = self.settled_shot("thumbnail_captured")
        # The export's progress window covers the section until the export ends.
        progress_buttons = self.box((PS_X + 265, PS_Y + 454, PS_X + 373, PS_Y + 486))
        settled = lambda shot: shot.colours(*progress_buttons) == imported.colours(*progress_buttons)
        self.assertEqual(len(self.asked()), 2, "Capture asked for a file")
        self.assertTrue(settled(captured), "the export's progress window stayed")
        self.assertGreaterEqual(black_share(captured), 0.8,
                                "no captured thumbnail: " + "\n".join(l for l in self.r.log_text().split("\n") if "xport" in l or "humbnail" in l))
        # The program, with its unsaved changes, is ended by the test's tear-down.

    def test_changed_parameters_export_to_csv(self):
        self.open_window()
        project = os.path.join(self.r.root, "small.fumo")
        with open(project, "rb") as f:
            saved = f.read()
        self.open_project_settings("csv")
        out = os.path.join(self.r.root, "changed.csv")
        self.answer_with(out)
        self.click(*CSV_EXPORT_BUTTON)
        end = time.time() + 120
        while not self.asked() and time.time() < end:
            time.sleep(0.5)
        end = time.time() + 60
        while not os.path.exists(out) and time.time() < end:
            time.sleep(0.5)
        self.shot("csv_exported")
        asked = self.asked()
        self.assertEqual(len(asked), 1, asked)
        self.assertIn("--save", asked[0])
        self.assertIn("--title=Save CSV File", asked[0])
        self.assertIn("--file-filter=CSV Files | *.csv", asked[0])
        self.assertTrue(os.path.exists(out), "no CSV file")
        # Python's reader: one row of node type, tab and label per changed parameter, no header.
        with open(out, newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f, skipinitialspace=True))
        self.assertGreater(len(rows), 0, "the small project differs from the default one, but no row")
        for row in rows:
            self.assertEqual(len(row), 3, row)
            self.assertTrue(row[0] and row[2], row)
        # The small project sets its own voxel count, which the Simulation node holds.
        self.assertIn("Simulation", [r[0] for r in rows], rows)
        # The open project is left as it was: the file is the same and quitting asks nothing.
        with open(project, "rb") as f:
            self.assertEqual(f.read(), saved)
        code, err = self.quit_answering(None, answer=None)
        self.assertEqual(code, 0, "quitting after the export did not end the program: " + err[-2000:])

    def test_capture_type_search(self):
        self.open_window()
        scene = self.settled_shot("capture_scene_tab")
        render = self.click_and_shot(RENDER_TAB, "capture_render_tab")
        self.assertNotEqual(render.colours(*self.box(VIEWPORT_BODY)), scene.colours(*self.box(VIEWPORT_BODY)), "no Render tab")
        # The menu bar's two dropdowns (Render node, capture type) sit where the bar's other
        # controls leave room: found in the screenshot, the capture type's is the second.
        end = time.time() + 60
        buttons = self.menu_bar_buttons(render)
        while len(buttons) < 2 and time.time() < end:
            time.sleep(1)
            render = self.shot("capture_render_tab")
            buttons = self.menu_bar_buttons(render)
        self.assertGreaterEqual(len(buttons), 2, f"no dropdowns in the Render tab's menu bar: {buttons}")
        x0, x1 = buttons[1]
        popup_box = (x0, 62, x0 + 180, 440)
        label_box = (x0 + 2, 42, x1 - 16, 60)
        # The popup: the search box over the 27 types.
        render = self.settled_shot("capture_render_tab")
        popup = self.click_and_shot(((x0 + x1) // 2, 51), "capture_types_popup")
        self.assertNotEqual(popup.colours(*self.box(popup_box)), render.colours(*self.box(popup_box)), "no capture-type popup")
        # Typing narrows the list to the matching names.
        popup = self.settled_shot("capture_types_popup")
        self.type_text("depth")
        narrowed = self.settled_shot("capture_types_searched")
        self.assertNotEqual(narrowed.colours(*self.box(popup_box)), popup.colours(*self.box(popup_box)), "the list did not change")
        # Return picks the best match, and the button names it.
        self.send("key", "Return")
        chosen = self.settled_shot("capture_type_chosen")
        self.assertNotEqual(chosen.colours(*self.box(label_box)), render.colours(*self.box(label_box)),
                            "the capture type did not change")
        self.quit_and_read_config()

    def test_home_screen_icons(self):
        with open(os.path.join(self.r.program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write("[General]\nversion = 1.2.3\nplay_on_load = false\n")
        self.proc = self.r.start(["--nosplash"])
        self.wait_for_window()
        # The icons are compared once the window has settled.
        icon_boxes = [self.box((NAV_ICON_X - 7, y - 7, NAV_ICON_X + 7, y + 7)) for y in NAV_ICON_Y]
        home = self.settled_shot("home_icons")
        self.assertTrue(all(len(home.colours(*b)) > 1 for b in icon_boxes), "a navigation icon is not drawn")
        # Each navigation tab's icon is its own picture.
        icons = [self.pixels(home, (NAV_ICON_X - 7, y - 7, NAV_ICON_X + 7, y + 7)) for y in NAV_ICON_Y]
        self.assertEqual(len(set(icons)), len(icons), "navigation tabs share an icon")
        self.quit_answering(home, answer=None)


if __name__ == "__main__":
    app_test.main()
