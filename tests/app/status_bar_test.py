#!/usr/bin/env python3
"""The running program in a narrow window: the viewport's camera hints in the status bar give way
to the version text on the right instead of running under it, and the home screen's caption
strip shows "Return to Project" whole, clear of the title.

Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import time
import unittest

import app_test
from app_test import Window_Case, STATUS_H, STRIP_H, xdo

NARROW_W, NARROW_H = 960, 700


class Status_Bar_Test(Window_Case):
    def status_row(self, shot, x0, x1):
        """The status bar's text rows between x0 and x1 (root pixels), as one tuple."""
        ox, oy = self.origin[0], self.origin[1]
        return tuple(shot.px(x, y) for y in range(oy + NARROW_H - STATUS_H + 3, oy + NARROW_H - 3) for x in range(x0, x1))

    def open_narrow(self):
        self.open_window()
        xdo(self.r.display, "windowsize", self.wid, str(NARROW_W), str(NARROW_H))
        end = time.time() + 120
        while time.time() < end and self.origin[2:] != (NARROW_W, NARROW_H):
            time.sleep(0.5)
            self.origin = app_test.window_origin(self.r.display, self.wid)
        self.assertEqual(self.origin[2:], (NARROW_W, NARROW_H))

    def test_hints_give_way_to_the_version_text_in_a_narrow_window(self):
        self.open_narrow()
        ox, oy = self.origin[0], self.origin[1]
        # The bar's text rows, below the divider above it.
        bar = (ox, oy + NARROW_H - STATUS_H + 3, ox + NARROW_W, oy + NARROW_H - 3)
        left = (ox, bar[1], ox + NARROW_W // 2, bar[3])

        # The mouse on the status bar: nothing adds hints, only the version text is drawn. The
        # program draws the narrow layout once it has seen the new size (its text moves left).
        self.send("mousemove", str(ox + 20), str(oy + NARROW_H - STATUS_H // 2))
        plain = self.settled_shot("status_bar_plain")
        background = plain.px(ox + 2, oy + NARROW_H - 2)
        text_x = [x for x in range(ox + NARROW_W // 2, ox + NARROW_W)
                  if any(plain.px(x, y) != background for y in range(bar[1], bar[3]))]
        self.assertLess(text_x[-1] if text_x else 0, ox + NARROW_W - 2, "the status bar kept the wide layout")
        self.assertTrue(text_x, "no version text in the status bar")
        self.assertEqual(len(plain.colours(*left)), 1, "hints shown with the mouse on the status bar")
        version_x = text_x[0]

        # The mouse over the viewport (left, below its settings box): its camera hints appear on
        # the left.
        self.send("mousemove", str(ox + NARROW_W // 6), str(oy + NARROW_H * 3 // 7))
        hinted = self.settled_shot("status_bar_hints")
        self.assertGreater(len(hinted.colours(*left)), 1, "the viewport added no hints")
        # The version text and the gap before it look as they did without hints.
        self.assertEqual(self.status_row(hinted, version_x - 8, ox + NARROW_W),
                         self.status_row(plain, version_x - 8, ox + NARROW_W),
                         "the hints run under the version text")
        self.assertTrue(self.running_after(1), "the program ended")

    def test_return_to_project_is_whole_in_a_narrow_window(self):
        self.open_narrow()
        ox, oy = self.origin[0], self.origin[1]
        # The home button beside the logo opens the home screen: its caption strip then holds
        # "Return to Project" where the menus were.
        back = (ox + 80, oy, ox + 240, oy + STRIP_H)
        before = self.shot("narrow_main")
        home = self.click_and_shot((55, 12), "narrow_home")
        self.assertNotEqual(home.colours(*back), before.colours(*back), "no home screen")
        home = self.settled_shot("narrow_home")
        background = home.px(ox + NARROW_W // 2, oy + STRIP_H + 20)
        # The label's rows: whole letters (cut ones left a strip a few pixels high) inside the
        # strip, and the title's columns apart from the button's.
        rows = [y for y in range(back[1], back[3]) if any(sum(home.px(x, y)) > sum(background) + 150 for x in range(back[0], back[2]))]
        self.assertTrue(rows, "no label in the caption strip")
        self.assertGreaterEqual(rows[-1] - rows[0] + 1, 9, f"the label is cut: rows {rows}")
        self.assertGreater(rows[0], oy + 2)
        self.assertLess(rows[-1], oy + STRIP_H - 2)
        self.assertTrue(self.running_after(1), "the program ended")


if __name__ == "__main__":
    app_test.main()
