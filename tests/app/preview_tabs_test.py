#!/usr/bin/env python3
"""The timeline section and the viewport's Render and Export tabs driven through X: the
timeline's header toggles its full screen; the Render tab shows the Render node's camera view;
the Export tab lists what is missing until a flipbook page is where the Render node writes it,
then shows the page and steps through its frames.

Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import os
import struct
import subprocess
import sys
import time
import unittest
import zlib

import app_test
from import_cost_test import is_instrumented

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

    # The Export tab's page under an address-space limit that holds its read but not its
    # textures: the panel says why in words (the log's one warning holds the same), the page is
    # read once, not on every frame, and the window goes on; the project is left as it was. The
    # textures used to be asked of the driver unchecked: it could not make them, said nothing,
    # and the page stayed blank.
    def test_a_page_whose_textures_the_memory_cannot_hold_is_refused_on_the_panel(self):
        if is_instrumented(app_test.PROGRAM):
            self.skipTest("a sanitizer build cannot start under an address-space limit")
        project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "4"],
                       check=True, timeout=120)
        with open(project, "rb") as f:
            before_bytes = f.read()
        folder = os.path.join(self.r.root, "small")
        os.makedirs(folder)
        write_plain_page(os.path.join(folder, "small_render_all.png"), 12288)
        self.write_config()
        self.proc = self.r.start([project, "--nosplash"], prefix=["prlimit", f"--as={3 << 30}"])
        self.wait_for_window()
        self.settled(what="the window was shown")
        scene = self.settled_shot("large_page_scene")
        refused = self.click_and_shot(EXPORT_TAB, "large_page_refused")
        refused = self.settled_shot("large_page_refused")
        self.assertNotEqual(refused.colours(*self.box(VIEWPORT_BODY)), scene.colours(*self.box(VIEWPORT_BODY)), "no Export tab")
        for i in range(3):
            self.send("mousemove", str(self.origin[0] + 300 + 40 * i), str(self.origin[1] + 250))
            self.settled()
        self.assertIsNone(self.proc.poll(), "the run ended at the preview: " + self.r.log_text()[-3000:])
        warnings = [line for line in self.r.log_text().splitlines() if "Export preview: the frame is not shown" in line]
        self.assertEqual(len(warnings), 1, "\n".join(warnings) or self.r.log_text()[-3000:])
        self.assertRegex(warnings[0], r"its 12288 x 12288 pixels need [0-9.]+ GB of graphics memory, more than three "
                                      r"quarters of the [0-9.]+ [KMG]B this process may still map under its "
                                      r"address-space limit of 3.2 GB \(RLIMIT_AS\)")
        # The words are drawn where the page would be: the panel differs from the tab's empty view.
        self.assertGreater(len(refused.colours(*self.box(PANEL_WORDS))), 4, "no words on the panel")
        self.proc.terminate()
        _, err = self.proc.communicate(timeout=120)
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        with open(project, "rb") as f:
            self.assertEqual(f.read(), before_bytes, "the project file changed")


# Where the Export tab's panel says why its page is not shown (window pixels, scale 1).
PANEL_WORDS = (10, 85, 700, 125)


def write_plain_page(path, side):
    """An 8-bit RGBA page of one colour, `side` pixels square, written row by row (ImageMagick's
    own limits refuse to make one this large)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    row = b"\0" + bytes([200, 30, 30, 255]) * side
    packer = zlib.compressobj(6)
    data = b"".join(packer.compress(row) for _ in range(side)) + packer.flush()
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", data) + chunk(b"IEND", b""))


if __name__ == "__main__":
    app_test.main()
