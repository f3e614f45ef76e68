#!/usr/bin/env python3
"""The main window's own viewport panel driven through X on the small project: the emitter is
picked by its icon and dragged along its move gizmo's X arrow, an orbit turns the view, and the
View menu opens with its statistics window.

Every step waits for what it checks (screenshots polled until the region changes) and repeats
its input when a slow frame lost it. Screenshots are written to FUMORAXY_SHOTS (a folder) when it
is set, for looking at."""
import os
import sys
import time
import unittest

import app_test
from app_test import Window_Case, xdo

ICONS = "[Viewport]\nshow_viewport_icons = true\n"
# Window pixels in the default layout at scale 1: the viewport's body, an empty part of its sky,
# the camera gizmo, the emitter's icon, the View menu's header button, the menu's body and
# colour, its "Stats" row, and the Node Details panel's hint while no node is chosen.
VIEWPORT = (0, 63, 850, 457)
SKY = (420, 150)
CAMERA_GIZMO = (10, 380, 80, 450)
EMITTER_ICON = (424, 429)
VIEW_BUTTON = (308, 51)
VIEW_MENU, MENU_COLOUR = (285, 70, 425, 410), (50, 52, 53)
STATS_ROW = (316, 407)
DETAILS_HINT = (1100, 725, 1450, 760)


def x_arrow(p):
    """The X arrow's colour: red, or white while the pointer is over the gizmo."""
    r, g, b = p
    return (r > 180 and g < 90 and b < 90) or min(p) > 225


def red_extent(shot, box):
    """The rightmost x and the mean y of the X arrow's pixels in the box (root pixels), or None."""
    xs, ys = [], []
    for y in range(box[1], box[3]):
        for x in range(box[0], box[2]):
            if x_arrow(shot.px(x, y)):
                xs.append(x)
                ys.append(y)
    if len(xs) < 10:
        return None
    return max(xs), sum(ys) / len(ys)


class Viewport_Panel_Test(Window_Case):
    def poll(self, name, done, timeout=60):
        """Screenshots until done(shot) holds; the last one."""
        end = time.time() + timeout
        shot = self.shot(name)
        while not done(shot) and time.time() < end:
            # A small motion inside the view gives the program a frame to draw.
            xdo(self.r.display, "mousemove_relative", "--", "1", "0")
            time.sleep(0.5)
            shot = self.shot(name)
        return shot

    def changed(self, a, b, box):
        return a.colours(*self.box(box)) != b.colours(*self.box(box))

    def drag(self, start, end, steps=10, keys=()):
        ox, oy = self.origin[0], self.origin[1]
        d = self.r.display
        xdo(d, "mousemove", str(ox + start[0]), str(oy + start[1]))
        time.sleep(0.6)
        for k in keys:
            xdo(d, "keydown", k)
        xdo(d, "mousedown", "1")
        time.sleep(0.6)
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            xdo(d, "mousemove", str(ox + x), str(oy + y))
            time.sleep(0.15)
        time.sleep(0.6)
        xdo(d, "mouseup", "1")
        for k in keys:
            xdo(d, "keyup", k)

    def until(self, act, name, done, attempts=3, timeout=30):
        """Acts, then polls screenshots until done(shot); acts again when a slow frame lost it."""
        for _ in range(attempts):
            act()
            shot = self.poll(name, done, timeout)
            if done(shot):
                return shot
        return shot

    def test_pick_drag_orbit_and_the_view_menu(self):
        self.open_window(config=ICONS)
        start = self.poll("panel_start", lambda s: len(s.colours(*self.box(VIEWPORT))) > 50, timeout=240)

        ox, oy = self.origin[0], self.origin[1]
        # Pick: a click on the emitter's icon chooses it: its move gizmo shows beside the icon
        # and the Node Details panel leaves its hint for the emitter's parameters.
        row = self.box((EMITTER_ICON[0] - 10, EMITTER_ICON[1] - 12, EMITTER_ICON[0] + 260, EMITTER_ICON[1] + 12))
        # The icon itself is reddish: the arrow reaches well past it.
        arrow_right_of_icon = lambda s: (red_extent(s, row) or (0, 0))[0] > ox + EMITTER_ICON[0] + 20
        picked = self.until(lambda: self.click(*EMITTER_ICON, settle=0.5), "panel_picked",
                            lambda s: arrow_right_of_icon(s) and self.changed(start, s, DETAILS_HINT))
        x_arrow = red_extent(picked, row)
        self.assertTrue(arrow_right_of_icon(picked), "no move gizmo on the picked emitter")
        self.assertTrue(self.changed(start, picked, DETAILS_HINT), "the Node Details panel did not show the emitter")

        # Drag: the X arrow's head dragged 60 px to the right moves the gizmo right by about as
        # much, and not up or down.
        head = (x_arrow[0] - ox - 6, int(round(x_arrow[1])) - oy)
        wide = self.box((EMITTER_ICON[0] - 10, EMITTER_ICON[1] - 12, 840, EMITTER_ICON[1] + 12))
        moved_to = lambda s: red_extent(s, wide)
        dragged = self.until(lambda: self.drag(head, (head[0] + 60, head[1])), "panel_dragged",
                             lambda s: moved_to(s) is not None and moved_to(s)[0] > x_arrow[0] + 20)
        after = moved_to(dragged)
        self.assertIsNotNone(after, "the move gizmo is gone after the drag")
        self.assertAlmostEqual(after[0] - x_arrow[0], 60, delta=25)
        self.assertAlmostEqual(after[1], x_arrow[1], delta=3)

        # Orbit: a left drag across the sky turns the view; the camera gizmo turns with it.
        orbited = self.until(lambda: self.drag(SKY, (SKY[0] + 120, SKY[1])), "panel_orbited",
                             lambda s: self.changed(dragged, s, CAMERA_GIZMO))
        self.assertTrue(self.changed(dragged, orbited, CAMERA_GIZMO), "the orbit did not turn the camera gizmo")
        self.assertTrue(self.changed(dragged, orbited, VIEWPORT), "the orbit did not change the view")
        # The View menu opens below its header button; its "Stats" row opens the statistics
        # window.
        closed = self.shot("panel_before_menu")
        points = [(x, y) for y in range(VIEW_MENU[1], VIEW_MENU[3], 6) for x in range(VIEW_MENU[0], VIEW_MENU[2], 6)]
        share = lambda s: sum(1 for x, y in points if s.px(ox + x, oy + y) == MENU_COLOUR) / len(points)
        menu = self.until(lambda: self.click(*VIEW_BUTTON, settle=0.5), "panel_view_menu", lambda s: share(s) >= 0.6)
        self.assertGreaterEqual(share(menu), 0.6, "the View menu did not open")
        stats = self.until(lambda: self.click(*STATS_ROW, settle=0.5), "panel_statistics",
                           lambda s: share(s) < 0.2 and self.changed(closed, s, VIEWPORT))
        self.assertLess(share(stats), 0.2, "the View menu stayed open")
        self.assertTrue(self.changed(closed, stats, VIEWPORT), "no statistics window in the view")


if __name__ == "__main__":
    app_test.main()
