#!/usr/bin/env python3
"""The Project Settings window and the debug panel driven through X: the window opens from the
Settings menu, a tag typed in General is saved with the project and shows again after the
project is opened anew; the debug panel opens beside the panels and lists its sections.

Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import os
import sys
import time
import unittest

import app_test
from app_test import WINDOW_W, WINDOW_H, STRIP_H, MENU_X, MENU_ROW_Y, xdo

# The window opens centred, 640 x 500 at scale 1 (window pixels).
PS_X, PS_Y = (WINDOW_W - 640) // 2, (WINDOW_H - 500) // 2
PS_BOX = (PS_X, PS_Y, PS_X + 640, PS_Y + 500)
# General's first row: the tag chips and the new-tag box in the 240 px widget column.
TAG_BOX = (PS_X + 390, PS_Y + 91)
TAG_ROW = (PS_X + 340, PS_Y + 80, PS_X + 580, PS_Y + 102)
TAG = "wispy-plume"
# The section list on the left, one row each.
SECTION_Y = {"General": 77, "Renderer": 105, "Notes": 131, "Thumbnail": 159, "Debug": 185}
CONTENT = (PS_X + 170, PS_Y + 40, PS_X + 630, PS_Y + 490)


class Project_Settings_Test(app_test.Window_Case):
    def open_project_settings(self, name):
        """Settings > Project Settings...; the screenshot with the window shown."""
        before = self.shot(f"{name}_before")
        x = MENU_X["Settings"]
        menu = (x - 20, STRIP_H + 4, x + 160, STRIP_H + 60)
        opened = self.click_and_shot((x, STRIP_H // 2), f"{name}_menu")
        self.assertNotEqual(opened.colours(*self.box(menu)), before.colours(*self.box(menu)), "the Settings menu did not open")
        opened = self.settled_shot(f"{name}_menu")
        shown = self.click_and_shot((x, MENU_ROW_Y[0]), name)
        self.assertNotEqual(shown.colours(*self.box(PS_BOX)), opened.colours(*self.box(PS_BOX)),
                            "Project Settings did not open")
        return shown

    def test_a_tag_is_saved_with_the_project_and_shown_after_reopening(self):
        self.open_window()
        project = os.path.join(self.r.root, "small.fumo")
        shown = self.open_project_settings("project_settings")
        # The new-tag box takes the typed text once the window has settled; Return adds it as a
        # chip.
        shown = self.settled_shot("project_settings")
        empty_row = shown.colours(*self.box(TAG_ROW))

        def focus_and_type():
            self.click(*TAG_BOX)
            self.type_text("#" + TAG)
        typed = self.act_and_shot(focus_and_type, "project_settings_typed")
        tagged = self.act_and_shot(lambda: self.key("Return"), "project_settings_tagged")
        self.assertNotEqual(tagged.colours(*self.box(TAG_ROW)), empty_row, "no chip after Return")
        # Saved with Ctrl+S, then the program quits without a question.
        mtime = os.path.getmtime(project)
        self.key("ctrl+s")
        end = time.time() + 120
        while os.path.getmtime(project) == mtime and time.time() < end:
            time.sleep(0.5)
        with open(project, "rb") as f:
            self.assertIn(TAG.encode(), f.read(), "the tag is not in the saved project")
        code, _ = self.quit_answering(self.shot("project_settings_saved"), answer=None)
        self.assertEqual(code, 0)

        # Opened again: the chip is there before anything is typed.
        self.proc = self.r.start([project, "--nosplash"])
        self.wait_for_window()
        again = self.open_project_settings("project_settings_reopened")
        self.assertNotEqual(again.colours(*self.box(TAG_ROW)), empty_row, "the tag did not come back")

    def test_each_section_replaces_the_content(self):
        self.open_window()
        previous = self.open_project_settings("section_general")
        for name in ("Renderer", "Notes", "Thumbnail", "Debug"):
            with self.subTest(section=name):
                previous = self.settled_shot(f"section_{name.lower()}")
                shown = self.click_and_shot((PS_X + 60, PS_Y + SECTION_Y[name]), f"section_{name.lower()}")
                self.assertNotEqual(shown.colours(*self.box(CONTENT)), previous.colours(*self.box(CONTENT)),
                                    f"{name} did not show")
                previous = shown

    def test_debug_panel_opens_beside_the_panels(self):
        # The panel's command has no default stroke: the configuration gives it one.
        self.open_window(config="debug = true\n", shortcuts="f9 = toggle-debug\n")
        right = (int(WINDOW_W * 0.82), STRIP_H + 10, WINDOW_W - 10, WINDOW_H - 40)
        before = self.shot("debug_panel_before")
        shown = self.act_and_shot(lambda: self.key("F9"), "debug_panel")
        self.assertNotEqual(shown.colours(*self.box(right)), before.colours(*self.box(right)), "no debug panel")
        # A click on the first header ("UI") opens it: its rows fill the space below.
        # Clicked once the panel and the viewport resized behind it have settled.
        rows = (int(WINDOW_W * 0.82), STRIP_H + 60, WINDOW_W - 10, STRIP_H + 200)
        shown = self.settled_shot("debug_panel")
        opened = self.click_and_shot((int(WINDOW_W * 0.9), STRIP_H + 20), "debug_panel_ui_open")
        self.assertNotEqual(opened.colours(*self.box(rows)), shown.colours(*self.box(rows)), "the UI section did not open")
        # F9 again hides it.
        hidden = self.act_and_shot(lambda: self.key("F9"), "debug_panel_hidden")
        self.assertNotEqual(hidden.colours(*self.box(right)), opened.colours(*self.box(right)))
        code, _ = self.quit_answering(hidden, answer=None)
        self.assertEqual(code, 0)


if __name__ == "__main__":
    app_test.main()
