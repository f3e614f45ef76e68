#!/usr/bin/env python3
"""The Preferences window driven through X: a General setting and a rebound shortcut reach
config.ini at quit; a quick Ctrl+Alt+R (randomize parameters) is an edit the quit prompt asks
about; the viewport's Debug tab shows the simulated volume and locks the voxel it reads.

Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import os
import re
import subprocess
import sys
import time
import unittest

import app_test
from app_test import WINDOW_W, WINDOW_H, DONT_SAVE, CANCEL

# The window opens centred, 700 x 500 at scale 1 (window pixels).
PREFS_X, PREFS_Y = (WINDOW_W - 700) // 2, (WINDOW_H - 500) // 2
PREFS_BOX = (PREFS_X, PREFS_Y, PREFS_X + 700, PREFS_Y + 500)
SHORTCUTS_TAB = (PREFS_X + 80, PREFS_Y + 131)
VSYNC_BOX = (PREFS_X + 427, PREFS_Y + 105)
QUIT_ADD = (PREFS_X + 597, PREFS_Y + 69)  # the first row's "+" in the Shortcuts section
ZOOM_IN_ADD = (QUIT_ADD[0], QUIT_ADD[1] + 26)  # the second row's: Zoom In
# The viewport header's fourth tab.
DEBUG_TAB = (200, 51)
# The capture window sits in the middle of the main window.
CAPTURE_BOX = (WINDOW_W // 2 - 110, WINDOW_H // 2 - 20, WINDOW_W // 2 + 110, WINDOW_H // 2 + 20)


class Preferences_Test(app_test.Window_Case):
    def test_a_setting_and_a_shortcut_persist_after_quit(self):
        self.open_window()
        before = self.shot("prefs_closed")
        opened = self.act_and_shot(lambda: self.key("ctrl+comma"), "prefs_open")
        self.assertNotEqual(opened.colours(*self.box(PREFS_BOX)), before.colours(*self.box(PREFS_BOX)),
                            "Preferences did not open")
        # Vsync's box ticks, once the window has settled.
        opened = self.settled_shot("prefs_open")
        vsync = (VSYNC_BOX[0] - 8, VSYNC_BOX[1] - 8, VSYNC_BOX[0] + 8, VSYNC_BOX[1] + 8)
        ticked = self.click_and_shot(VSYNC_BOX, "prefs_vsync")
        self.assertNotEqual(ticked.colours(*self.box(vsync)), opened.colours(*self.box(vsync)), "Vsync's box did not tick")
        # The Shortcuts section lists the key map; "+" on Quit opens the capture window and F7
        # becomes Quit's second stroke.
        section = (PREFS_X + 200, PREFS_Y + 60, PREFS_X + 680, PREFS_Y + 460)
        general = self.shot("prefs_general")
        listed = self.click_and_shot(SHORTCUTS_TAB, "prefs_shortcuts")
        self.assertNotEqual(listed.colours(*self.box(section)), general.colours(*self.box(section)))
        listed = self.settled_shot("prefs_shortcuts")
        capture = self.click_and_shot(QUIT_ADD, "prefs_capture")
        self.assertNotEqual(capture.colours(*self.box(CAPTURE_BOX)), listed.colours(*self.box(CAPTURE_BOX)),
                            "the capture window did not open")
        quit_row = (PREFS_X + 390, PREFS_Y + 60, PREFS_X + 590, PREFS_Y + 78)
        # The stroke is taken once the capture window is gone and Quit's row shows it.
        capture = self.settled_shot("prefs_capture")
        rebound = self.act_and_shot(lambda: self.key("F7"), "prefs_rebound")
        self.assertNotEqual(rebound.colours(*self.box(quit_row)), capture.colours(*self.box(quit_row)), "F7 was not taken")
        config = self.quit_and_read_config()
        self.assertRegex(config, r"(?m)^vsync = true$")
        shortcuts = config.split("[Shortcuts]\n", 1)[1].split("\n\n", 1)[0]
        self.assertRegex(shortcuts, r"(?m)^F7 = quit$")
        self.assertRegex(shortcuts, r"(?m)^Ctrl\+Q = quit$")

    def open_shortcuts(self):
        """Preferences open on the Shortcuts section; the screenshot once it has settled."""
        self.act_and_shot(lambda: self.key("ctrl+comma"), "capture_prefs")
        return self.click_and_shot(SHORTCUTS_TAB, "capture_shortcuts")

    def test_the_capture_holds_every_stroke_and_asks_before_taking_one_from_another_command(self):
        """Three strokes typed into the capture within one frame: the first is bound, and the
        others reach nothing behind it (Ctrl+N would make a new project), though the toolkit hands
        out one stroke a frame, so the last comes two frames after the capture closed. A stroke another
        command has is moved only after a question that names the command losing it."""
        self.open_window()
        listed = self.open_shortcuts()
        capture = self.click_and_shot(QUIT_ADD, "capture_open")
        self.assertNotEqual(capture.colours(*self.box(CAPTURE_BOX)), listed.colours(*self.box(CAPTURE_BOX)),
                            "the capture window did not open")
        loads = self.r.log_text().count("load project")
        self.send_within_one_frame("key", "ctrl+j", "ctrl+n", "ctrl+n")
        taken = self.settled_shot("capture_two_strokes")
        self.assertEqual(taken.colours(*self.box(CAPTURE_BOX)), listed.colours(*self.box(CAPTURE_BOX)),
                         "the capture window stayed open")
        self.assertEqual(self.r.log_text().count("load project"), loads, "a later stroke made a new project")
        # Ctrl+Q, Quit's, captured for Zoom In: a question names Quit; Return moves it.
        box = self.box((WINDOW_W // 2 - 250, WINDOW_H // 2 - 120, WINDOW_W // 2 + 250, WINDOW_H // 2 + 120))
        self.click_and_shot(ZOOM_IN_ADD, "capture_zoom_in")
        self.send("key", "ctrl+q")
        asked = self.settled_shot("capture_contested")
        self.assertIsNone(self.proc.poll(), "Ctrl+Q quit from the capture")
        self.assertNotEqual(asked.colours(*box), taken.colours(*box), "no question about the stroke Quit has")
        text = self.copy_text()
        self.assertIn('Ctrl+Q is the shortcut of "Quit".', text)
        self.assertIn('Move it to "Zoom In"?', text)
        self.key("Return")
        self.settled_shot("capture_moved")
        # Quit now has Ctrl+J alone.
        self.key("ctrl+j")
        code, err = self.quit_answering(taken, answer=None, press=False)
        self.assertEqual(code, 0, err[-3000:])
        with open(os.path.join(self.r.program_dir, "config.ini"), encoding="utf-8") as f:
            shortcuts = f.read().split("[Shortcuts]\n", 1)[1].split("\n\n", 1)[0]
        self.assertRegex(shortcuts, r"(?m)^Ctrl\+J = quit$")
        self.assertRegex(shortcuts, r"(?m)^Ctrl\+Q = zoom-in$")
        self.assertRegex(shortcuts, r"(?m)^Ctrl\+N = project-new$")
        self.assertNotRegex(shortcuts, r"(?m)^Ctrl\+N = quit$")

    def test_escape_backs_out_of_the_capture_and_binds_nothing(self):
        """The capture window says Escape cancels it, and Escape does: the window closes, Quit
        keeps its own stroke alone, and Escape pressed afterwards quits nothing."""
        self.open_window()
        listed = self.open_shortcuts()
        capture = self.click_and_shot(QUIT_ADD, "escape_capture_open")
        self.assertNotEqual(capture.colours(*self.box(CAPTURE_BOX)), listed.colours(*self.box(CAPTURE_BOX)),
                            "the capture window did not open")
        backed_out = self.act_and_shot(lambda: self.key("Escape"), "escape_capture_closed")
        self.assertEqual(backed_out.colours(*self.box(CAPTURE_BOX)), listed.colours(*self.box(CAPTURE_BOX)),
                         "Escape left the capture window open")
        # Escape again, now that nothing captures it: bound to Quit, it would end the program.
        self.key("Escape")
        self.assertTrue(self.running_after(0.5), "Escape quit the program")
        config = self.quit_and_read_config()
        shortcuts = config.split("[Shortcuts]\n", 1)[1].split("\n\n", 1)[0]
        self.assertNotRegex(shortcuts, r"(?m)^Escape = ")
        self.assertRegex(shortcuts, r"(?m)^Ctrl\+Q = quit$")

    def test_a_quick_ctrl_alt_r_is_an_edit(self):
        self.open_window()
        ox, oy, _, _ = self.origin
        buttons = (ox + DONT_SAVE[0] - 60, oy + DONT_SAVE[1] - 12, ox + CANCEL[0] + 60, oy + CANCEL[1] + 12)
        closed = self.shot("before_randomize")
        # xdotool sends the whole stroke at once: press and release land in one frame.
        self.key("ctrl+alt+r")
        prompt = self.ask_to_quit("randomize_quit_prompt", closed)
        self.assertTrue(self.running_after(0.5), "the program quit without asking: the stroke made no edit")
        self.assertNotEqual(prompt.colours(*buttons), closed.colours(*buttons))
        code, _ = self.quit_answering(closed, press=False)
        self.assertEqual(code, 0)

    def test_debug_tab_shows_the_simulated_volume_and_locks_the_voxel(self):
        # The Debug tab exists only with the `debug` preference; the small project plays.
        self.open_window(config="debug = true\n")
        picture = (260, 80, 560, 440)
        read_voxel = (720, 366, 800, 382)
        before = self.shot("debug_before")
        self.click_and_shot(DEBUG_TAB, "debug_tab")
        # The still field once the tab has drawn it (the first changed shot can be a frame
        # of the viewport on its way out).
        tab = self.settled_shot("debug_tab")
        self.assertNotEqual(tab.colours(*self.box(picture)), before.colours(*self.box(picture)), "no Debug tab")
        # Played, the velocity slice shows the plume's motion: far more shades than the still
        # field's few greys.
        still = len(tab.colours(*self.box(picture)))
        self.key("space")
        moving = self.shot("debug_playing")
        end = time.time() + 90
        while len(moving.colours(*self.box(picture))) <= still + 100 and time.time() < end:
            time.sleep(2)
            moving = self.shot("debug_playing")
        self.assertGreater(len(moving.colours(*self.box(picture))), still + 100, "the slice never showed the simulation")
        self.key("space")
        # A click on the picture locks the read voxel: its row turns to the accent colour.
        # Clicked once the paused field stands still.
        paused = self.settled_shot("debug_paused")
        locked = self.click_and_shot((400, 250), "debug_locked")
        self.assertNotEqual(locked.colours(*self.box(read_voxel)), paused.colours(*self.box(read_voxel)),
                            "the click did not lock the voxel")


if __name__ == "__main__":
    app_test.main()
