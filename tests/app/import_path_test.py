#!/usr/bin/env python3
"""The Import node's Filepath box driven through X: a path typed into it is imported once, when
the box commits it, and the viewport, the node's status and the saved project agree.

Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import os
import subprocess

import app_test
from app_test import Window_Case, sky_pixels

# Window pixels at scale 1 with the small project: the Import node's title in the graph, the
# Filepath box in the Parameters panel once the node is picked, and the viewport's picture.
IMPORT_TITLE = (1419, 273)
FILEPATH_BOX = (1300, 680)
VIEWPORT_PICTURE = (10, 70, 830, 430)
# The row under the box: "Reimport", or the status "Unsupported file".
STATUS_ROW = (1100, 700, 1400, 720)


def cube_obj(path, centre, size):
    """An OBJ file of one axis-aligned cube."""
    h = size / 2
    corners = [(centre[0] + sx * h, centre[1] + sy * h, centre[2] + sz * h)
               for sx in (-1, 1) for sy in (-1, 1) for sz in (-1, 1)]
    faces = [(1, 3, 4, 2), (5, 6, 8, 7), (1, 2, 6, 5), (3, 7, 8, 4), (1, 5, 7, 3), (2, 4, 8, 6)]
    with open(path, "w", encoding="utf-8") as f:
        f.write("o Cube\n")
        for c in corners:
            f.write("v %g %g %g\n" % c)
        for face in faces:
            f.write("f %d %d %d %d\n" % face)


def import_warnings(log, path):
    """The log's warnings of an Import node that name the file."""
    return [line for line in log.splitlines() if "[WARN" in line and "Import node" in line and f"'{path}'" in line]


def differing(a, b, box):
    """How many pixels of the box (every second one each way) differ between two shots by more
    than a few levels in a channel: the ground's grid is drawn a shade apart in another run."""
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1, 2) for x in range(x0, x1, 2)
               if max(abs(p - q) for p, q in zip(a.px(x, y), b.px(x, y))) > 24)


class Import_Path_Test(Window_Case):
    def type_path(self, path, name):
        """The Filepath box clicked (which selects its text), the path typed over it a key stroke
        at a time, and Return: the screenshots before Return and once the program has settled."""
        self.click(*FILEPATH_BOX)
        self.type_text(path)
        typed = self.settled_shot(name + "_typed")
        committed = self.act_and_shot(lambda: self.key("Return"), name + "_committed")
        return typed, committed

    def test_a_typed_path_is_imported_once_when_the_box_commits_it(self):
        """A path typed into the box imports nothing while it is typed. Committed, a path that
        names no file is said once and shows "Unsupported file" in place of "Reimport"; then a
        good file typed over it is imported, with no word about the earlier path at each stroke,
        and "Reimport" is back. Saved, the project names that file, and the program opening the
        saved project draws the viewport as the window showed it."""
        first = os.path.join(self.r.root, "first.obj")
        second = os.path.join(self.r.root, "second.obj")
        missing = os.path.join(self.r.root, "missing.obj")
        cube_obj(first, (0, 20, 0), 40)
        cube_obj(second, (-40, 10, 20), 20)
        project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "4",
                        "import", first], check=True, timeout=120)
        self.open_window(project=project)
        picture, status = self.box(VIEWPORT_PICTURE), self.box(STATUS_ROW)
        picked = self.click_and_shot(IMPORT_TITLE, "import_path_picked")
        self.assertTrue(sky_pixels(picked, picture) > 0, "the viewport shows no scene")

        # 1. A path that names no file: nothing happens while it is typed; committed, one warning.
        typed, failed = self.type_path(missing, "import_path_missing")
        self.assertEqual(typed.colours(*picture), picked.colours(*picture), "a key stroke changed the model")
        self.assertEqual(len(import_warnings(self.r.log_text(), missing)), 1, self.r.log_text()[-3000:])
        self.assertNotEqual(failed.colours(*status), picked.colours(*status), "no \"Unsupported file\"")
        self.assertNotEqual(failed.colours(*picture), picked.colours(*picture), "the first cube is still drawn")

        # 2. The good file over it: imported on Return alone, and "Reimport" shows again.
        typed, committed = self.type_path(second, "import_path_second")
        self.assertEqual(typed.colours(*picture), failed.colours(*picture), "a key stroke changed the model")
        self.assertEqual(len(import_warnings(self.r.log_text(), missing)), 1, "a key stroke imported the old path again")
        self.assertEqual(import_warnings(self.r.log_text(), second), [])
        self.assertEqual(committed.colours(*status), picked.colours(*status), "the node does not show \"Reimport\"")
        self.assertNotEqual(committed.colours(*picture), typed.colours(*picture), "the second file is not drawn")

        # 3. Saved: the project names the file the window shows.
        before = os.path.getmtime(project)
        self.key("ctrl+s")
        self.assertTrue(app_test.poll(lambda: os.path.getmtime(project), lambda m: m != before, timeout=120) != before,
                        "Ctrl+S wrote nothing")
        self.settled()
        with open(project, "rb") as f:
            saved = f.read()
        self.assertIn(second.encode(), saved)
        self.assertNotIn(first.encode(), saved)
        self.assertNotIn(missing.encode(), saved)
        code, err = self.quit_answering(committed, answer=None)
        self.assertEqual(code, 0, err[-3000:])

        # 4. The saved project opened again draws what the window showed.
        self.open_window(project=project)
        again = self.click_and_shot(IMPORT_TITLE, "import_path_reopened")
        self.send("mousemove", str(self.origin[0] + app_test.WINDOW_W // 2), str(self.origin[1] + 300))
        again = self.settled_shot("import_path_reopened")
        self.assertEqual(again.colours(*status), committed.colours(*status))
        # Against the picture without a model: the second file's cube, and nothing else, differs.
        model = differing(committed, failed, picture)
        self.assertGreater(model, 500, "the second file's model covers almost nothing")
        self.assertLess(differing(again, committed, picture), model // 20,
                        "the saved project draws another model than the window showed")


if __name__ == "__main__":
    app_test.main()
