#!/usr/bin/env python3
"""Looking at a project is no edit. A project with every kind of node the default project has
(its Import node's mesh read, its Camera's backplate) is opened and saved once, so that the file
is the program's own; then every node is picked from the graph tree, the nodes the canvas shows
are clicked there, the canvas is scrolled and the panel tabs are opened. After each the title
keeps no "(Edited)", Ctrl+Q quits without the Save question, and a Save writes the same bytes."""
import hashlib
import os
import subprocess

import app_test
from app_test import WINDOW_H

# The project's name and its " (Edited)" in the middle of the strip, and the status bar (window
# pixels, default layout), where the pointer rests while the title is looked at.
TITLE_BOX = (560, 6, 1140, 32)
STATUS_BAR = (400, WINDOW_H - 12)
# With the graph tree shown at 0.4 of the graph panel: the selection dots at the right end of
# its rows, one per node in graph order
# (18 of the 19 fit; the last one, the Import node, is clicked on the canvas), and the titles of
# nodes on the canvas beside it.
TREE_ROW_X, TREE_ROW_Y0, TREE_ROW_H, TREE_ROWS = 1122, 74, 22, 18
CANVAS_TITLES = {"Import": (1588, 273), "Simulation": (1298, 122), "Volume Processing": (1623, 122)}
CANVAS_EMPTY = (1500, 330)
# The tabs of the panel below the graph, then Node Details again; the viewport's Render tab, then
# its Scene tab.
TABS = {"Favorites": (983, 468), "Timeline": (1048, 468), "Randomized": (1122, 468), "Node Details": (911, 468),
        "Render": (96, 51), "Scene": (43, 51)}
CONFIG = "show_graph_tree = true\n[UI]\ngraph_tree_split = 0.4\n"


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


class No_Edit_Test(app_test.Window_Case):
    def title(self, name):
        """The title's pixels once the program has settled, the pointer on the status bar."""
        self.send("mousemove", str(self.origin[0] + STATUS_BAR[0]), str(self.origin[1] + STATUS_BAR[1]))
        shot = self.settled_shot(name)
        x0, y0, x1, y1 = self.box(TITLE_BOX)
        return [shot.px(x, y) for y in range(y0, y1) for x in range(x0, x1)]

    def save(self, path):
        """Ctrl+S, then the saved file's digest once the file was written."""
        self.save_by_ctrl_s(path)
        return digest(path)

    def test_picking_clicking_and_looking_are_no_edit(self):
        mesh = os.path.join(self.r.root, "first.obj")
        with open(mesh, "w", encoding="utf-8") as f:
            f.write("o Tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
        plate = os.path.join(self.r.root, "plate.png")
        subprocess.run(["convert", "-size", "16x16", "xc:red", plate], check=True, timeout=60)
        small = os.path.join(self.r.root, "small.fumo")
        self.open_window(config=CONFIG, project_options=("frames", "4", "import", mesh, "backplate", plate))
        # The mesh's read ends on the pool; the saved file is the program's own from here on.
        self.assertTrue(app_test.wait_for_log(self.r, f"'{mesh}' is read", 120), self.r.log_text()[-3000:])
        self.settled(what="the import")
        saved_digest = self.save(small)
        saved = self.title("no_edit_saved")
        actions = [(f"tree_row_{i}", (TREE_ROW_X, TREE_ROW_Y0 + TREE_ROW_H * i)) for i in range(TREE_ROWS)]
        actions += [(f"canvas_{name}", at) for name, at in CANVAS_TITLES.items()]
        actions += [(f"tab_{name}", at) for name, at in TABS.items()]
        for name, at in actions:
            with self.subTest(name):
                self.click(*at)
                self.assertTrue(self.title(f"no_edit_{name}") == saved, f"{name} marked the project edited")
        with self.subTest("canvas_scroll"):
            self.send("mousemove", str(self.origin[0] + CANVAS_EMPTY[0]), str(self.origin[1] + CANVAS_EMPTY[1]))
            for button in ("5", "5", "4"):
                self.send("click", button)
            self.assertTrue(self.title("no_edit_canvas_scroll") == saved, "the canvas's scroll marked the project edited")
        self.assertEqual(self.save(small), saved_digest, "saved again unchanged, the project wrote other bytes")
        # Nothing unsaved: Ctrl+Q ends the run at once.
        self.key("ctrl+q")
        _, err = self.proc.communicate(timeout=app_test.HANG_SECONDS)
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        self.assertEqual(digest(small), saved_digest)


if __name__ == "__main__":
    app_test.main()
