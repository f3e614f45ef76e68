#!/usr/bin/env python3
"""The timeline section and the viewport's Render and Export tabs driven through X: the
timeline's header toggles its full screen; the Render tab shows the Render node's camera view;
the Export tab lists what is missing until the exported page is on disk, then shows the page
written by a real command-line export and steps through its frames.

Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import os
import shutil
import subprocess
import sys
import time
import unittest

import app_test
import main_window_test

# The viewport header's second and third tabs, and the timeline header's last button (window
# pixels, scale 1, default layout).
RENDER_TAB = (96, 51)
EXPORT_TAB = (148, 51)
TIMELINE_FULLSCREEN = (834, 468)
# In full screen the timeline's header spans the window: its last button at the right end.
TIMELINE_FULLSCREEN_EXIT = (main_window_test.WINDOW_W - 14, 50)
# The viewport's manipulator toolbar, which the full-screen timeline covers.
VIEWPORT_TOOLS = (25, 90, 75, 240)
# The viewport panel's body.
VIEWPORT_BODY = (10, 70, 830, 430)


class Preview_Tabs_Test(app_test.App_Case):
    """Uses the main window test's helpers, not its tests."""

    def tearDown(self):
        proc = getattr(self, "proc", None)
        if proc and proc.poll() is None:
            proc.kill()
            proc.communicate()
        super().tearDown()

    def box(self, b):
        ox, oy = self.origin[0], self.origin[1]
        return (ox + b[0], oy + b[1], ox + b[2], oy + b[3])

    def export_small_project(self):
        """The small project's flipbook page, written by the command-line export."""
        project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "4"],
                       check=True, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"), timeout=120)
        out = os.path.join(self.r.root, "out")
        proc = self.r.start([project, "--export-image", out, "--nosplash"])
        _, err = proc.communicate(timeout=900)
        self.assertEqual(proc.returncode, 0, err[-3000:])
        pages = [f for f in os.listdir(os.path.join(out, "ExportImage_0")) if f.endswith(".png")]
        self.assertEqual(len(pages), 1, pages)
        return os.path.join(out, "ExportImage_0", pages[0])

    def test_timeline_header_and_the_preview_tabs(self):
        page = self.export_small_project()
        self.open_window()
        start = self.shot("timeline_section")
        # The timeline's full-screen button: the timeline takes the whole area, then gives it back.
        self.click(*TIMELINE_FULLSCREEN)
        full = self.shot_when_changed("timeline_fullscreen", start, self.box(VIEWPORT_TOOLS))
        self.assertNotEqual(full.colours(*self.box(VIEWPORT_TOOLS)), start.colours(*self.box(VIEWPORT_TOOLS)),
                            "the timeline did not go full screen")
        self.click(*TIMELINE_FULLSCREEN_EXIT)
        tiled = self.shot_when_same("timeline_tiled", start, self.box(VIEWPORT_TOOLS))
        self.assertEqual(tiled.colours(*self.box(VIEWPORT_TOOLS)), start.colours(*self.box(VIEWPORT_TOOLS)),
                         "the timeline stayed full screen")

        # The Render tab: the Render node's camera view with its frame guides.
        scene = self.shot("scene_tab")
        self.click(*RENDER_TAB)
        render = self.shot_when_changed("render_tab", scene, self.box(VIEWPORT_BODY))
        self.assertNotEqual(render.colours(*self.box(VIEWPORT_BODY)), scene.colours(*self.box(VIEWPORT_BODY)), "no Render tab")

        # The Export tab before the page is where the Render node writes it: the steps.
        self.click(*EXPORT_TAB)
        hints = self.shot_when_changed("export_hints", render, self.box(VIEWPORT_BODY))
        hint_colours = len(hints.colours(*self.box(VIEWPORT_BODY)))
        # The page in the node's own folder ("$(projectdir)/$(project)", "$(project)_$(safename)")
        # is picked up without any action but a redraw.
        folder = os.path.join(self.r.root, "small")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(page, os.path.join(folder, "small_render_all.png"))
        preview = self.shot("export_preview")
        end = time.time() + 60
        while len(preview.colours(*self.box(VIEWPORT_BODY))) <= hint_colours + 50 and time.time() < end:
            main_window_test.xdo(self.r.display, "mousemove", str(self.origin[0] + 400), str(self.origin[1] + 250 + int(end - time.time()) % 7))
            time.sleep(1)
            preview = self.shot("export_preview")
        self.assertGreater(len(preview.colours(*self.box(VIEWPORT_BODY))), hint_colours + 50, "the exported page was not shown")
        # "." steps to the next frame: the highlighted cell and the single frame change.
        self.key("period")
        stepped = self.shot_when_changed("export_next_frame", preview, self.box(VIEWPORT_BODY))
        self.assertNotEqual(stepped.colours(*self.box(VIEWPORT_BODY)), preview.colours(*self.box(VIEWPORT_BODY)),
                            "the next frame was not shown")


for _name, _value in vars(main_window_test.Main_Window_Test).items():
    if not _name.startswith("test_") and callable(_value) and not hasattr(app_test.App_Case, _name):
        setattr(Preview_Tabs_Test, _name, _value)


if __name__ == "__main__":
    if not app_test.PROGRAM or not os.path.exists(app_test.PROGRAM):
        print("FUMORAXY_PROGRAM does not name the program", file=sys.stderr)
        sys.exit(1)
    unittest.main()
