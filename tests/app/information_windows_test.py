#!/usr/bin/env python3
"""The information windows of the running program, opened from the Help menu: Release Notes and
Project Notes draw their markup as formatted text (a heading taller than the lines below it, no
source text), a web link in the notes goes to the desktop's handler, and the About window shows
its banner.

Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import os
import subprocess
import time
import unittest

import app_test
from app_test import Window_Case, STRIP_H, MENU_X, MENU_ROW_Y

# A heading, a paragraph, a second heading, a list and a web link.
NOTES = ("# Shot 12 plume\n"
         "A tall plume for the harbour shot.\n"
         "## To do\n"
         "- Raise the fuel a little\n"
         "- Export the flipbook at 8x8\n"
         "https://example.com/shot12##The shot brief\n")
LINK = "https://example.com/shot12"
# The Help menu's rows with project notes: the web pages, Release Notes, Project Notes, the
# licences, About.
RELEASE_NOTES_ROW, PROJECT_NOTES_ROW, ABOUT_ROW = 2, 3, 5


def changed_box(before, after, box):
    """The smallest box (root pixels) holding every pixel of `box` that differs between the two
    shots; None when none does."""
    x0, y0, x1, y1 = box
    xs, ys = [], []
    for y in range(y0, y1, 2):
        for x in range(x0, x1, 2):
            if before.px(x, y) != after.px(x, y):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def text_runs(shot, box, background):
    """The runs of pixel rows in the box that hold text (pixels well brighter than the
    background), as (first row, height) pairs."""
    x0, y0, x1, y1 = box
    level = sum(background) + 120
    runs, start = [], None
    for y in range(y0, y1):
        inked = any(sum(shot.px(x, y)) > level for x in range(x0, x1))
        if inked and start is None:
            start = y
        elif not inked and start is not None:
            runs.append((start, y - start))
            start = None
    if start is not None:
        runs.append((start, y1 - start))
    return runs


class Information_Windows_Test(Window_Case):
    def open_from_help(self, row, name):
        """Opens the Help menu's row `row`; the shot with the window open and the window's box
        (root pixels) found as what changed in the middle of the main window."""
        ox, oy, w, h = self.origin
        x = MENU_X["Help"]
        base = self.shot(f"{name}_before")
        menu = (ox + x - 20, oy + STRIP_H + 4, ox + x + 120, oy + STRIP_H + 60)
        opened = self.click_and_shot((x, STRIP_H // 2), f"{name}_help")
        self.assertNotEqual(opened.colours(*menu), base.colours(*menu), "Help did not open")
        opened = self.settled_shot(f"{name}_help")
        middle = (ox + w // 2 - 60, oy + h // 2 - 40, ox + w // 2 + 60, oy + h // 2 + 40)
        shown = self.click_and_shot((x, MENU_ROW_Y[row]), name)
        # The menu closes as the window opens: the window is what differs from before the menu.
        area = (ox + 200, oy + STRIP_H + 80, ox + w - 200, oy + h - 40)
        shown = self.settled_shot(name)
        box = changed_box(base, shown, area)
        self.assertIsNotNone(box, f"{name}: no window opened")
        return shown, box

    def check_formatted(self, shot, box, name):
        """The body's first text run (a heading) is clearly taller than the list and paragraph
        lines after it: markup drawn as its source would give runs of one height."""
        x0, y0, x1, y1 = box
        background = shot.px(x1 - 12, y1 - 12)
        runs = [r for r in text_runs(shot, (x0 + 12, y0 + 40, x1 - 24, y1 - 12), background) if r[1] >= 4]
        self.assertGreaterEqual(len(runs), 4, f"{name}: text lines {runs}")
        heading, body = runs[0][1], sorted(r[1] for r in runs[1:])
        median = body[len(body) // 2]
        self.assertGreaterEqual(heading, 1.4 * median, f"{name}: heading {heading} px, lines {runs}")
        return runs

    def test_notes_and_about(self):
        notes = os.path.join(self.r.root, "notes.md")
        with open(notes, "w", encoding="utf-8") as f:
            f.write(NOTES)
        project = os.path.join(self.r.root, "notes.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "4",
                        "notes", notes], check=True, timeout=120)
        # The desktop's handler of web links: a script that notes the address it was given.
        handler = os.path.join(self.r.root, "bin")
        os.makedirs(handler)
        opened = os.path.join(self.r.root, "opened_links")
        with open(os.path.join(handler, "xdg-open"), "w", encoding="utf-8") as f:
            f.write(f'#!/bin/sh\necho "$@" >> "{opened}"\n')
        os.chmod(os.path.join(handler, "xdg-open"), 0o755)
        os.environ["PATH"] = handler + os.pathsep + os.environ["PATH"]
        self.open_window(project=project)

        shot, box = self.open_from_help(RELEASE_NOTES_ROW, "release_notes")
        self.check_formatted(shot, box, "Release Notes")

        shot, box = self.open_from_help(PROJECT_NOTES_ROW, "project_notes")
        runs = self.check_formatted(shot, box, "Project Notes")
        # The link is the last line, in the accent colour; a click on it opens the address.
        start, height = runs[-1]
        x0, _, x1, _ = box
        link_x = [x for x in range(x0 + 12, x1 - 24) if (lambda p: p[2] > 150 and p[2] - p[0] > 60)(shot.px(x, start + height // 2))]
        self.assertTrue(link_x, "no link in the accent colour on the last line")
        ox, oy = self.origin[0], self.origin[1]
        point = ((link_x[0] + link_x[-1]) // 2 - ox, start + height // 2 - oy)
        self.click(*point)
        end = time.time() + app_test.HANG_SECONDS
        while not os.path.exists(opened) and time.time() < end and self.proc.poll() is None:
            time.sleep(0.2)
        self.assertTrue(os.path.exists(opened), "the link did not reach the desktop's handler")
        with open(opened, encoding="utf-8") as f:
            self.assertEqual(f.read().split(), [LINK])

        shot, box = self.open_from_help(ABOUT_ROW, "about")
        # The banner fills the window's lower two thirds with a picture: many colours, where a
        # plain window has a handful.
        x0, y0, x1, y1 = box
        lower = (x0 + 4, y0 + (y1 - y0) // 2, x1 - 4, y1 - 4)
        self.assertGreater(len(shot.colours(*lower)), 200, "no banner in the About window")
        self.assertTrue(self.running_after(1), "the program ended")


if __name__ == "__main__":
    app_test.main()
