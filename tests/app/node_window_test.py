#!/usr/bin/env python3
"""A node's parameters in a window of their own: the graph's Simulation node picked, then the
default "edit-parameters" stroke, opens a window in the middle of the main window.

Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import time
import unittest

import app_test
from app_test import Window_Case, WINDOW_W, WINDOW_H

# The Simulation node's title as the editor first shows the small project (window pixels).
SIMULATION_TITLE = (1150, 127)
# The node window opens centred, 800 x 500: a part of it over the viewport and the timeline.
NODE_WINDOW = ((WINDOW_W - 800) // 2 + 20, (WINDOW_H - 500) // 2 + 60, WINDOW_W // 2 - 20, (WINDOW_H + 500) // 2 - 40)


class Node_Window_Test(Window_Case):
    def test_edit_parameters_opens_the_active_node_in_a_window(self):
        self.open_window()
        ox, oy, _, _ = self.origin
        params_body = (ox + 870, oy + 560, ox + WINDOW_W - 20, oy + 860)
        title = (ox + SIMULATION_TITLE[0] - 20, oy + SIMULATION_TITLE[1] - 7, ox + SIMULATION_TITLE[0] + 40,
                 oy + SIMULATION_TITLE[1] + 7)
        base = self.shot("node_window_base")
        self.assertGreater(len(base.colours(*title)), 4, "no node title where the Simulation node should be")
        # Picked, the node is the active one (the Parameters panel shows it).
        picked = self.click_and_shot(SIMULATION_TITLE, "node_window_picked")
        self.assertNotEqual(picked.colours(*params_body), base.colours(*params_body), "the node was not picked")
        # Ctrl+E over the graph (the keyboard follows the pointer) opens the node's window in the middle.
        box = self.box(NODE_WINDOW)
        self.send("mousemove", str(ox + 1300), str(oy + 300))
        self.send("key", "ctrl+e")
        opened = self.settled_shot("node_window_open")
        self.assertNotEqual(opened.colours(*box), picked.colours(*box), "no window opened")
        self.assertTrue(self.running_after(1), "the program ended")


if __name__ == "__main__":
    app_test.main()
