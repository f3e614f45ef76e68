#!/usr/bin/env python3
"""The timeline section and the viewport's Render and Export tabs driven through X: the
timeline's header toggles its full screen; the Render tab shows the Render node's camera view;
the Export tab lists what is missing until a flipbook page is where the Render node writes it,
then shows the page and steps through its frames.

Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import os
import sys
import time
import unittest

import app_test

# The viewport header's second and third tabs, and the timeline header's last button (window
# pixels, scale 1, default layout).
RENDER_TAB = (96, 51)
EXPORT_TAB = app_test.EXPORT_TAB
TIMELINE_FULLSCREEN = (834, 468)
# In full screen the timeline's header spans the window: its last button at the right end.
TIMELINE_FULLSCREEN_EXIT = (app_test.WINDOW_W - 14, 50)
# The viewport's manipulator toolbar, which the full-screen timeline covers.
VIEWPORT_TOOLS = (25, 90, 75, 240)
# Exported frames: enough for the smoke to show in the flipbook's first row.
FRAMES = app_test.IMAGE_FRAMES
# The viewport panel's body, and the single frame the flipbook view shows in its right half.
VIEWPORT_BODY = app_test.VIEWPORT_BODY
SINGLE_FRAME = (440, 80, 830, 370)


class Preview_Tabs_Test(app_test.Window_Case):
    def test_timeline_header_and_the_preview_tabs(self):
        self.open_window(project_options=("frames", str(FRAMES)))
        start = self.shot("timeline_section")
        # The timeline's full-screen button: the timeline takes the whole area, then gives it back.
        full = self.click_and_shot(TIMELINE_FULLSCREEN, "timeline_fullscreen")
        self.assertNotEqual(full.colours(*self.box(VIEWPORT_TOOLS)), start.colours(*self.box(VIEWPORT_TOOLS)),
                            "the timeline did not go full screen")
        tiled = self.act_and_shot(lambda: self.click(*TIMELINE_FULLSCREEN_EXIT), "timeline_tiled")
        self.assertEqual(tiled.colours(*self.box(VIEWPORT_TOOLS)), start.colours(*self.box(VIEWPORT_TOOLS)),
                         "the timeline stayed full screen")

        # The Render tab: the Render node's camera view with its frame guides.
        scene = self.settled_shot("scene_tab")
        render = self.click_and_shot(RENDER_TAB, "render_tab")
        self.assertNotEqual(render.colours(*self.box(VIEWPORT_BODY)), scene.colours(*self.box(VIEWPORT_BODY)), "no Render tab")

        # The Export tab before the page is where the Render node writes it: the steps.
        render = self.settled_shot("render_tab")
        hints = self.click_and_shot(EXPORT_TAB, "export_hints")
        self.assertNotEqual(hints.colours(*self.box(VIEWPORT_BODY)), render.colours(*self.box(VIEWPORT_BODY)), "no Export tab")
        hints = self.settled_shot("export_hints")
        hint_colours = len(hints.colours(*self.box(VIEWPORT_BODY)))
        # The page in the node's own folder ("$(projectdir)/$(project)", "$(project)_$(safename)")
        # is picked up without any action but a redraw.
        folder = os.path.join(self.r.root, "small")
        os.makedirs(folder, exist_ok=True)
        app_test.write_flipbook_page(os.path.join(folder, "small_render_all.png"))
        # One motion gives the idle program a frame, which finds the page; its load is work the
        # program waits for before it settles.
        self.send("mousemove", str(self.origin[0] + 400), str(self.origin[1] + 257))
        preview = self.settled_shot("export_preview")
        self.assertGreater(len(preview.colours(*self.box(VIEWPORT_BODY))), hint_colours + 50, "the exported page was not shown")
        # "." steps through the frames: the eighth cell's colour is not the first's.
        first = preview
        stepped = preview
        for i in range(7):
            before = stepped
            stepped = self.act_and_shot(lambda: self.key("period"), f"export_frame_{i + 1}")
        self.assertNotEqual(stepped.colours(*self.box(SINGLE_FRAME)), first.colours(*self.box(SINGLE_FRAME)),
                            "the eighth frame looks like the first\n" + self.r.log_text()[-3000:])


if __name__ == "__main__":
    app_test.main()
