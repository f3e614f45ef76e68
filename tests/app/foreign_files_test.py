#!/usr/bin/env python3
"""Files of another kind where a project names one: an Import node whose file holds an image
(PNG, JPEG, EXR; as themselves and renamed as scenes), or is a pipe or a folder, and a Camera
whose backplate is a volume (an OpenVDB file renamed as an image). A command-line export goes on
as for a missing file, with one warning that names the file and what it holds, and ends without
a signal; the window opens such a project, looks through that camera and keeps drawing."""
import glob
import os
import re
import shutil
import subprocess
import unittest

import app_test
from app_test import App_Case, Window_Case

SMALL_PROJECT_TOOL = os.environ.get("FUMORAXY_SMALL_PROJECT_TOOL", "")
# The viewport's camera menu and its first camera node's entry below "Default" (window pixels).
CAMERA_MENU = (226, 51)
CAMERA_ENTRY = (229, 103)
# Window pixels inside the square backplate seen through the small project's camera.
PLATE_MIDDLE = (250, 110, 500, 390)
# The Camera node's Backplate tab (shown by the parameter palette's first match of "backplate"):
# its "Import Backplate" path box, and the rows below it down to the tab's last one.
BACKPLATE_BOX = (1310, 664)
BACKPLATE_ROWS = (900, 680, 1660, 800)
# The warnings a run prints on its standard error.
WARNING = re.compile(r"(?m)^\[WARN[^\]]*\] (.*)$")


def make_images(folder):
    """Red 8 x 8 images as PNG, JPEG and EXR, written by ImageMagick."""
    paths = {}
    for ext in ("png", "jpg", "exr"):
        path = os.path.join(folder, f"red.{ext}")
        subprocess.run(["convert", "-size", "8x8", "xc:red", path], check=True, timeout=120)
        paths[ext] = path
    return paths


def make_volume(path):
    """A valid OpenVDB file of one 2 x 2 x 2 density grid, written by OpenVDB itself."""
    code = ("import sys, numpy, pyopenvdb\n"
            "g = pyopenvdb.FloatGrid()\n"
            "g.name = 'density'\n"
            "g.copyFromArray(numpy.ones((2, 2, 2), dtype='float32'))\n"
            "pyopenvdb.write(sys.argv[1], grids=[g])\n")
    subprocess.run(["/usr/bin/python3", "-c", code, path], check=True, timeout=120)


class Foreign_Files_Test(App_Case):
    def project(self, name, *options, frames=1):
        path = os.path.join(self.r.root, name)
        subprocess.run([SMALL_PROJECT_TOOL, "write", path, "voxels", "32", "32", "32", "frames", str(frames), *options],
                       check=True, timeout=120)
        return path

    def assert_one_warning(self, r, about, expected):
        """Exactly one warning names `about`, and it matches `expected`."""
        naming = [w for w in WARNING.findall(r.stderr) if about in w]
        self.assertEqual(len(naming), 1, f"warnings naming {about}:\n{naming}\n{r.stderr[-4000:]}")
        self.assertRegex(naming[0], expected)

    def test_an_import_node_naming_what_is_not_a_scene_imports_nothing(self):
        images = make_images(self.r.root)
        cases = []
        for ext, path in images.items():
            for renamed in ("", ".fbx", ".abc"):
                target = path if not renamed else os.path.join(self.r.root, f"{ext}{renamed}")
                if renamed:
                    shutil.copyfile(path, target)
                cases.append((target, rf"it holds an image \({ext.upper()}\), not a scene"))
        pipe = os.path.join(self.r.root, "pipe.fbx")
        os.mkfifo(pipe)
        cases.append((pipe, re.escape(pipe) + " is not a regular file"))
        folder = os.path.join(self.r.root, "folder.abc")
        os.mkdir(folder)
        cases.append((folder, re.escape(folder) + " is a folder"))
        for target, holds in cases:
            with self.subTest(file=os.path.basename(target)):
                project = self.project("import.fumo", "import", target)
                out = os.path.join(self.r.root, "out")
                shutil.rmtree(out, ignore_errors=True)
                r = self.r.run([project, "--export-vdb", out, "--nosplash"], timeout=900)
                self.assertIn(r.returncode, (0, 1), r.stderr[-4000:])
                # As for a missing file, the export goes on without the model.
                self.assertEqual(r.returncode, 0, r.stderr[-4000:])
                self.assert_one_warning(r, target, rf"^Import node .*: cannot read the file '{re.escape(target)}': "
                                                   rf"{holds}; the node imports nothing$")
                self.assertEqual(len(glob.glob(os.path.join(out, "ExportVdb_*", "*.vdb"))), 1)


class Foreign_Files_Window_Test(Window_Case):
    def test_the_window_opens_a_project_naming_files_of_another_kind_and_keeps_drawing(self):
        """An Import node naming a PNG renamed .fbx, and a Camera whose backplate is an OpenVDB file
        renamed .png: the window opens the project, the viewport looks through that camera and
        keeps drawing, and each file is named by one warning (the backplate is not read again
        while the file stays the same)."""
        image = make_images(self.r.root)["png"]
        mesh = os.path.join(self.r.root, "mesh.fbx")
        shutil.copyfile(image, mesh)
        plate = os.path.join(self.r.root, "plate.png")
        make_volume(plate)
        self.open_window(project_options=("frames", "4", "import", mesh, "backplate", plate))
        # The viewport's camera menu, then the Camera node's entry.
        self.click(*CAMERA_MENU)
        self.click(*CAMERA_ENTRY)
        first = self.r.frame_report()
        for x in range(200, 400, 40):
            self.send("mousemove", str(self.origin[0] + x), str(self.origin[1] + 300))
        self.settled_shot("foreign_files_through_the_camera")
        self.assertIsNone(self.proc.poll(), "the program ended")
        self.assertGreater(self.r.frame_report(), first)
        log = self.r.log_text().splitlines()
        imports = [line for line in log if "Import node" in line and mesh in line]
        self.assertEqual(len(imports), 1, imports)
        self.assertIn("it holds an image (PNG), not a scene", imports[0])
        plates = [line for line in log if line.startswith("[WARN") and "Backplate" in line]
        self.assertEqual(len(plates), 1, plates)
        self.assertIn(f'Backplate: cannot read "{plate}": it holds a volume (VDB), not an image', plates[0])


    def test_a_backplate_that_names_no_image_file_says_so_in_its_camera_node(self):
        """A Camera looked through, its backplate an image: the Backplate tab's rows. Each bad
        path typed into its "Import Backplate" box (a folder, nothing, a loop of links) puts a
        status under the box that says why nothing shows (the rows below move down), with one
        warning in the log; the image typed in again takes the status away."""
        image = make_images(self.r.root)["png"]
        folder = os.path.join(self.r.root, "plates")
        os.mkdir(folder)
        loop = os.path.join(self.r.root, "loop.png")
        os.symlink(os.path.join(self.r.root, "loop2.png"), loop)
        os.symlink(loop, os.path.join(self.r.root, "loop2.png"))
        bad = {"a folder": (folder, "is a folder"), "nothing": (os.path.join(self.r.root, "gone.png"), "does not exist"),
               "a loop of links": (loop, "loop of symbolic links")}
        self.open_window(project_options=("frames", "4", "backplate", image))
        self.click(*CAMERA_MENU)
        self.click(*CAMERA_ENTRY)
        self.key("ctrl+p")
        self.type_text("backplate")
        self.key("Return")
        rows = self.box(BACKPLATE_ROWS)

        def type_plate(path, name):
            self.click(*BACKPLATE_BOX)
            self.key("ctrl+a")
            self.type_text(path)
            self.key("Return")
            # The pointer off the rows, so that no hover shows in them.
            self.send("mousemove", str(self.origin[0] + 400), str(self.origin[1] + app_test.WINDOW_H - 12))
            return self.settled_shot(name)
        shown = type_plate(image, "backplate_status_image")
        for what, (path, words) in bad.items():
            with self.subTest(plate=what):
                refused = type_plate(path, "backplate_status_" + what.replace(" ", "_"))
                self.assertNotEqual(refused.colours(*rows), shown.colours(*rows), f"no status for {what}")
                warnings = [line for line in self.r.log_text().splitlines()
                            if line.startswith("[WARN") and f'Backplate: cannot read "{path}"' in line]
                self.assertEqual(len(warnings), 1, warnings)
                self.assertIn(words, warnings[0])
        again = type_plate(image, "backplate_status_image_again")
        self.assertEqual(again.colours(*rows), shown.colours(*rows), "the status stayed with the image")
        self.assertIsNone(self.proc.poll(), "the program ended")
        self.quit_and_read_config()

    def test_a_missing_backplate_is_named_while_the_viewport_looks_through_default(self):
        """The Camera node selected (its Backplate tab shown) while the viewport stays on
        "Default": a backplate whose file is missing has its status row all the same, and the
        image typed in takes it away."""
        image = make_images(self.r.root)["png"]
        gone = os.path.join(self.r.root, "gone.png")
        self.open_window(project_options=("frames", "4", "backplate", gone))
        self.key("ctrl+p")
        self.type_text("backplate")
        self.key("Return")
        rows = self.box(BACKPLATE_ROWS)
        self.send("mousemove", str(self.origin[0] + 400), str(self.origin[1] + app_test.WINDOW_H - 12))
        missing = self.settled_shot("backplate_default_missing")
        self.click(*BACKPLATE_BOX)
        self.key("ctrl+a")
        self.type_text(image)
        self.key("Return")
        self.send("mousemove", str(self.origin[0] + 400), str(self.origin[1] + app_test.WINDOW_H - 12))
        shown = self.settled_shot("backplate_default_image")
        self.assertNotEqual(missing.colours(*rows), shown.colours(*rows), "no status for the missing backplate")
        self.assertIsNone(self.proc.poll(), "the program ended")
        self.quit_and_read_config()

    def test_a_grey_backplate_is_drawn_grey(self):
        """A Camera whose backplate is an 8-bit grey PNG (one channel): through that camera the
        viewport shows the plate's greys, not reds (a one-channel texture drawn as it is)."""
        plate = os.path.join(self.r.root, "grey.png")
        app_test.tool(["convert", "-size", "256x256", "gradient:white-black", "-depth", "8",
                       "-define", "png:color-type=0", plate])
        self.assertEqual(app_test.tool(["identify", "-format", "%[channels] %z", plate]).stdout, "gray 8")
        self.open_window(project_options=("frames", "4", "backplate", plate))
        self.click(*CAMERA_MENU)
        self.click(*CAMERA_ENTRY)
        shot = self.settled_shot("grey_backplate_through_the_camera")
        # The middle of the camera's frame, where the plate shows (the axes gizmo's red and the
        # viewport's menus lie outside it).
        colours = shot.colours(*self.box(PLATE_MIDDLE))
        greys = {c for c in colours if max(c) - min(c) <= 6}
        reds = {c for c in colours if c[0] > 48 and c[1] < c[0] // 2 and c[2] < c[0] // 2}
        # The gradient gives the viewport many levels of grey, and no level of red.
        self.assertGreater(len(greys), 40, sorted(colours)[:40])
        self.assertEqual(reds, set(), sorted(reds)[:20])

if __name__ == "__main__":
    app_test.main()
