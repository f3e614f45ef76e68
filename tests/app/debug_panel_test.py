#!/usr/bin/env python3
"""The debug panel driven through X with its sections opened from the saved open states: the
grid statistics draw their histogram plots, "print" writes the emitter's operations to the
standard output once, and closing "Simulation" hides its statistics while the sections after it
stay open.

Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import os
import sys
import threading
import time
import unittest

import app_test
from app_test import WINDOW_W, WINDOW_H, STRIP_H

# Open-state slots of the sections the test opens: Fonts, Simulation, Stats, Profiler and the
# first operation section (the small project's emitter).
OPEN_SLOTS = (1, 4, 5, 8, 10)
# The panel: the last fifth of the window below the menu strip.
PANEL = (int(WINDOW_W * 0.8) + 8, STRIP_H + 4, WINDOW_W - 24, WINDOW_H - 30)
# With those sections open on the small project (one emitter of one shape, two forces): the
# "print" box and the "Simulation" header (window pixels).
PRINT_BOX = (PANEL[0] + 150, 426)
SIMULATION_HEADER = (PANEL[0] + 40, 278)


def plot_rows(shot, box):
    """Rows of the box that hold a histogram plot's base line: at least 100 pixels of the plots'
    blue (63, 127, 255), blended into the dark frame by the line's smoothing (far more blue than
    red). The panel's blue check marks are a few pixels wide."""
    x0, y0, x1, y1 = box
    rows = 0
    for y in range(y0, y1):
        blue = 0
        for x in range(x0, x1):
            r, g, b = shot.px(x, y)
            blue += b > 120 and b - r > 70 and g < b
        rows += blue >= 100
    return rows


class Debug_Panel_Test(app_test.Window_Case):
    def wheel(self, button, times):
        ox, oy = self.origin[0], self.origin[1]
        self.send("mousemove", str(ox + PANEL[0] + 100), str(oy + 500))
        for _ in range(times):
            self.send("click", button)

    def read_output(self):
        """The program's output collected as it comes, so a line can be waited for."""
        self.out_lines, self.err_lines = [], []
        self.readers = [threading.Thread(target=lambda: self.out_lines.extend(self.proc.stdout), daemon=True),
                        threading.Thread(target=lambda: self.err_lines.extend(self.proc.stderr), daemon=True)]
        for reader in self.readers:
            reader.start()

    def printed_ops(self):
        return [line for line in list(self.out_lines) if line.startswith("Op ")]

    def wait_for_print(self, timeout):
        end = time.time() + timeout
        while not self.printed_ops() and time.time() < end:
            time.sleep(0.5)
        return bool(self.printed_ops())

    def test_sections_from_the_saved_states(self):
        with open(os.path.join(self.r.program_dir, ".debug_ui"), "wb") as f:
            f.write(bytes(1 if i in OPEN_SLOTS else 0 for i in range(64)))
        self.open_window(config="debug = true\n", shortcuts="f9 = toggle-debug\n")
        self.read_output()
        panel = self.box(PANEL)
        before = self.shot("debug_sections_before")
        self.key("F9")
        shown = self.settled_shot("debug_sections")
        self.assertNotEqual(shown.colours(*panel), before.colours(*panel), "no debug panel")

        # "print" is set only in the frame of the click: the emitter's one operation is written
        # once, the closed force sections write nothing.
        self.click(*PRINT_BOX)
        self.assertTrue(self.wait_for_print(120), "print wrote nothing")

        # Scrolled down, the statistics end with their histogram plots.
        self.wheel("5", 15)
        plots = self.settled_shot("debug_histograms")
        self.assertGreater(plot_rows(plots, panel), 0, "no statistics histograms")
        self.wheel("4", 15)
        # Back at the top: the headers down to "Simulation" are where they were (the Profiler's
        # pool rows below keep changing as the profiler's ring fills).
        upper = self.box((PANEL[0], PANEL[1], PANEL[2], SIMULATION_HEADER[1] + 20))
        top = self.settled_shot("debug_sections_top")
        self.assertEqual(top.colours(*upper), shown.colours(*upper), "the panel did not scroll back")

        # Closing "Simulation" hides its rows and the statistics; the Profiler stays open.
        self.click(*SIMULATION_HEADER)
        closed = self.settled_shot("debug_simulation_closed")
        self.assertNotEqual(closed.colours(*panel), top.colours(*panel), "Simulation did not close")
        self.wheel("5", 15)
        scrolled = self.settled_shot("debug_simulation_closed_scrolled")
        self.assertEqual(plot_rows(scrolled, panel), 0, "statistics drawn with Simulation closed")

        self.key("ctrl+q")
        self.proc.wait(timeout=120)
        # The readers end at the end of the pipes: everything the program printed is read.
        for reader in self.readers:
            reader.join(timeout=60)
            self.assertFalse(reader.is_alive(), "the program's output never ended")
        printed = self.printed_ops()
        self.assertEqual(len(printed), 1, "".join(self.out_lines)[-2000:])
        self.assertTrue(printed[0].startswith("Op 0 (1/1): ["), printed[0])
        self.assertEqual(self.proc.returncode, 0)


if __name__ == "__main__":
    app_test.main()
