#!/usr/bin/env python3
"""The floating viewport: with the node graph filling the main area (its header's full-screen
button), the "Viewport" window shows the scene at the top right.

Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import time
import unittest

import app_test
from app_test import Window_Case, WINDOW_W, sky_pixels

GRAPH_FULLSCREEN_BUTTON = (1686, 51)
# The window's place at scale 1: 400 x 300, its right edge a content padding from the
# client's, 84 pixels from the top; a part of its body.
FLOATING_BODY = (WINDOW_W - 380, 84 + 60, WINDOW_W - 60, 84 + 260)


class Floating_Viewport_Test(Window_Case):
    def test_graph_in_full_screen_shows_the_floating_viewport(self):
        self.open_window()
        box = self.box(FLOATING_BODY)
        base = self.shot("floating_base")
        self.assertLess(sky_pixels(base, box), 50, "the graph panel already shows blue there")
        self.click(*GRAPH_FULLSCREEN_BUTTON)
        shown = self.settled_shot("floating_viewport")
        self.assertGreaterEqual(sky_pixels(shown, box), 500, "no floating viewport over the graph")
        self.assertTrue(self.running_after(1), "the program ended")


if __name__ == "__main__":
    app_test.main()
