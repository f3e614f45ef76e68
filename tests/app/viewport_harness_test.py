#!/usr/bin/env python3
"""The viewport as the shell's only panel, driven through X: camera navigation (with the pointer
warp and in mouse compatibility mode), an emitter chosen by its icon and moved by its gizmo's X
arrow, the gizmo mode keys, the camera gizmo's click and the View menu; the node gizmos of the
lights and forces, the vector field's preview in both of its modes, the bounding box from the
View menu, and the outline of one primitive shape of every type.

The harness program (FUMORAXY_PROGRAM) builds its plume graph itself, places its window at
(0, 0) at 960 x 540 and answers SIGUSR1 with one line "viewport-harness {json}" on stdout; with
the frame report on, SIGUSR1 is a settle request too (see Window_Case.settled). Every input
waits for the program's frames (Window_Case.send), then the program is asked to settle and the
state it settled in is read once: its answer, or one screenshot. Screenshots are written to
FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import json
import math
import os
import queue
import signal
import subprocess
import threading
import time
import unittest

import app_test
import viewport_steps as steps
from app_test import Window_Case, find_window
from viewport_steps import SHAPE_COLOUR, box_blue, changed_pixels, coloured_pixels, pivot

WINDOW = (0, 0, 960, 540)
# Where the plume stands in the first view (window pixels): left of the image's centre, above
# the emitter.
PLUME = (220, 120, 480, 500)
# How long the plume plays before it is paused (seconds of project time): a few steps.
PLUME_SECONDS = 0.1
ICONS = "[Viewport]\nshow_viewport_icons = true\n"
# The View menu's header button, the menu's body and colour, its "Stats" row, and the
# statistics window that row opens (its value column's colour): beside the settings box, as the
# view is too short for every row below it.
VIEW_BUTTON = (308, 51)
VIEW_MENU, MENU_COLOUR = (285, 70, 425, 410), (50, 52, 53)
STATS_ROW = (316, 407)
BOUNDS_ROW = (340, 129)
STATS_WINDOW, STATS_COLOUR = (430, 120, 600, 340), (11, 12, 12)
# An empty part of the view for drags that must not start on a gizmo or icon.
EMPTY = (620, 380)
# The view's image below its header.
VIEW_IMAGE = (0, 70, 960, 510)


class Harness(Window_Case):
    def launch(self, config, args=()):
        """The harness started with the configuration and its window found; its answers are read
        as they come."""
        with open(os.path.join(self.r.program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write("[General]\nversion = 1.2.3\n" + config)
        self.proc = self.r.start(list(args))
        self.lines = queue.Queue()
        self.errors = []
        threading.Thread(target=self.read_lines, daemon=True).start()
        threading.Thread(target=lambda: self.errors.extend(self.proc.stderr), daemon=True).start()
        wid = find_window(self.r.display, "Fumoraxy", proc=self.proc)
        self.assertIsNotNone(wid, "the harness window never appeared: " + "".join(self.errors[-20:]))
        self.wid, self.origin = wid, WINDOW

    def start(self, config="", args=()):
        """The plume played for a few steps and paused: the harness's answer once it settled."""
        self.launch("play_on_load = false\n" + config, args)
        # The harness plays the plume it built, and a playing project never settles: its
        # answers until the plume has played long enough to stand.
        s = self.wait_for(lambda s: s.get("time", 0) >= PLUME_SECONDS, timeout=300)
        self.assertGreaterEqual(s.get("time", 0), PLUME_SECONDS, "the plume did not play")
        self.view_key("space")
        s = self.settled_snapshot()
        self.assertFalse(s["playing"], "space did not pause the plume")
        # A frame laid out the viewport at the window's size, and the plume shows.
        self.assertEqual(s["viewport"][2], WINDOW[2])
        self.assertGreater(coloured_pixels(self.shot("start"), PLUME, steps.bright), 40, "the viewport shows no plume")
        return s

    def read_lines(self):
        for line in self.proc.stdout:
            if line.startswith("viewport-harness "):
                self.lines.put(json.loads(line[len("viewport-harness "):]))

    def snapshot(self, timeout=300):
        """The harness's answer to a request made now: written after the loop's next frame (the
        request wakes an idle loop)."""
        while not self.lines.empty():
            self.lines.get_nowait()
        self.proc.send_signal(signal.SIGUSR1)
        return self.lines.get(timeout=timeout)

    def settled_snapshot(self, what="the last input"):
        """The harness's answer once it has settled (see Window_Case.settled): what it shows stays
        until the next input."""
        self.settled(what=what)
        return self.snapshot()

    def frames(self, n=2):
        """Returns after the harness has answered n times: every answer is a frame's."""
        for _ in range(n):
            self.snapshot()

    def view_key(self, stroke):
        """A key stroke with the pointer over an empty part of the view: without a window manager
        the keyboard follows the pointer."""
        self.send("mousemove", str(EMPTY[0]), str(EMPTY[1]))
        self.send("key", stroke)

    def drag(self, button, start, end, keys=()):
        """A drag (see steps.drag), then the harness's answer once it has settled."""
        steps.drag(self.send, button, start, end, keys=keys)
        return self.settled_snapshot(f"a drag from {start} to {end}")

    def pick(self, x, y):
        """A click at (x, y), then the harness's answer once it has settled."""
        # The pointer comes to rest beside the point first: the hover there is decided in the
        # frames its motion gives, before the press (icons on top of each other change hands
        # only then).
        self.send("mousemove", str(int(x) + 2), str(int(y)))
        self.click(int(x), int(y))
        return self.settled_snapshot(f"a click at {x}, {y}")

    def click_for_colour(self, point, name, box, colour, share=0.6):
        """Clicks; once the harness has settled, `share` of the box's sampled pixels have the
        colour."""
        self.click(*point)
        shot = self.settled_shot(name)
        self.assertGreaterEqual(steps.colour_share(shot, box, colour), share, name)

    def wait_for(self, check, timeout=60):
        """The first answer for which check holds, or the last one after the hang guard: for a
        playing project, which never settles (every answer is a frame's)."""
        end = time.time() + timeout
        s = self.snapshot()
        while not check(s) and time.time() < end:
            s = self.snapshot()
        return s


def particle_count(text):
    """The statistics' particle count: "1023", "1.0 K", "1.5 M"."""
    number, _, unit = text.partition(" ")
    return float(number) * {"": 1, "K": 1024, "M": 1048576}[unit]


class Statistics_Test(Harness):
    def test_the_statistics_measure_the_playing_default_project(self):
        # The default project on a small grid with its particle emitter on, playing from the
        # start with the statistics window shown: it never settles, so the harness's answers are
        # read until the statistics have measured it.
        project = os.path.join(self.r.root, "particles.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "particles"],
                       check=True, timeout=120)
        self.launch("play_on_load = true\n[Viewport]\nshow_viewport_stats = true\n", ["--own-project", project])

        def measured(s):
            stats = s.get("stats", {})
            return (float(stats.get("Sim Time", "0 ms").split()[0]) > 0 and
                    float(stats.get("Render Time", "0 ms").split()[0]) > 0 and
                    particle_count(stats.get("Particles", "0")) > 0)
        s = self.wait_for(measured, timeout=300)
        self.shot("statistics_playing")
        stats = s["stats"]
        self.assertTrue(measured(s), stats)
        self.assertTrue(s["playing"])
        self.assertEqual(stats["Bounds"], "32x32x32")
        self.assertRegex(stats["Sim Speed"], r"^[0-9]+(\.[0-9])? Mvox/s$")
        # Sim Speed is the grid over the step time (both rounded as shown).
        mvox, step_ms = 32 ** 3 * 1e-6, float(stats["Sim Time"].split()[0])
        self.assertAlmostEqual(float(stats["Sim Speed"].split()[0]), mvox / (step_ms * 1e-3),
                               delta=0.1 * mvox / (step_ms * 1e-3) + 1)
        # Mesa's software driver gives the monitor no memory counters.
        self.assertEqual(stats["VRAM"], "n/a")
        # The tool strip, the header menus and the statistics drew no missing icon.
        self.assertEqual(s["missing_icons"], [])
        self.proc.send_signal(signal.SIGTERM)
        self.proc.communicate(timeout=120)


class Statistics_Timers_Test(Harness):
    def test_the_statistics_agree_with_the_profiler_and_go_on_while_it_is_paused(self):
        # A grid twice as tall as the small one, playing from the start with the statistics
        # shown. The statistics time the frames that stepped (and those that rendered) with
        # timers of their own; for each of those frames the profiler's GPU time of the same
        # section must be the same, and the rows show the mean of those frames.
        project = os.path.join(self.r.root, "tall.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "64"], check=True, timeout=120)
        self.launch("play_on_load = true\n[Viewport]\nshow_viewport_stats = true\n", ["--own-project", project])

        def common(s, key):
            """The timer's samples of frames the profiler also timed whole, by frame: (the timer's
            ms, the profiler's ms), in the order the sections ran (a frame may run one twice). The
            profiler numbers its first two frames alike (0), so those cannot be told apart."""
            profile = s.get("profile", {}).get(key, {})
            own = {}
            for frame, ms in s.get("timers", {}).get(key, []):
                own.setdefault(frame, []).append(ms)
            return [pair for frame, times in own.items() if frame > 0 and len(profile.get(str(frame), [])) == len(times)
                    for pair in zip(times, profile[str(frame)])]

        def measured(s):
            return len(common(s, "step")) >= 4 and len(common(s, "render")) >= 4
        s = self.wait_for(measured, timeout=300)
        self.assertTrue(measured(s), s.get("timers"))
        self.shot("statistics_timers")
        for key, row in (("step", "Sim Time"), ("render", "Render Time")):
            pairs = common(s, key)
            for own, profiler in pairs:
                self.assertAlmostEqual(own, profiler, delta=0.02 * profiler + 1, msg=f"{key}: {pairs}")
            # Every sample of the timer counts in the row, rounded to a tenth.
            samples = [ms for _, ms in s["timers"][key]]
            self.assertAlmostEqual(float(s["stats"][row].split()[0]), sum(samples) / len(samples), delta=0.06,
                                   msg=f"{row}: {s['stats'][row]} against {samples}")

        # The profiler paused (as its window's Pause button does): its frames stand still, the
        # statistics' timers go on with the frames that play.
        self.proc.send_signal(signal.SIGUSR2)
        paused = self.wait_for(lambda x: x.get("profiler_paused"), timeout=120)
        self.assertTrue(paused.get("profiler_paused"))
        # Each timer's results come in when the GPU has them, the render's a frame or so after
        # the step's: each is waited for against its own newest frame at the pause.
        newest = {key: paused["timers"][key][-1][0] for key in ("step", "render")}

        def timers_went_on(x):
            return all(x["timers"][key][-1][0] >= newest[key] + 3 for key in newest)
        later = self.wait_for(timers_went_on, timeout=300)
        for key in newest:
            self.assertGreaterEqual(later["timers"][key][-1][0], newest[key] + 3, f"the {key} timer stood still")
        # Its ring may still resolve a frame it held, but takes no new one.
        profiled = [int(f) for f in later["profile"]["step"]]
        self.assertLess(max(profiled, default=0), later["timers"]["step"][-1][0] - 1, "the paused profiler took in frames")
        self.assertGreater(float(later["stats"]["Sim Time"].split()[0]), 0)
        self.proc.send_signal(signal.SIGTERM)
        self.proc.communicate(timeout=120)


class Navigation_Test(Harness):
    def check_navigation(self, config, name):
        start = self.start(config)
        # Paused, the image changes only with the camera.
        before = self.shot(f"{name}_before")
        c0 = start["camera"]
        c1 = self.drag(1, EMPTY, (EMPTY[0] + 80, EMPTY[1]))["camera"]
        steps.check_orbit(self, c0, c1, name)
        after = self.shot(f"{name}_orbited")
        changed = sum(1 for y in range(PLUME[1], PLUME[3], 4) for x in range(PLUME[0], PLUME[2], 4)
                      if before.px(x, y) != after.px(x, y))
        self.assertGreater(changed, 50, f"{name}: the plume did not move in the image")
        c2 = self.drag(2, EMPTY, (EMPTY[0] - 60, EMPTY[1] + 40))["camera"]
        steps.check_pan(self, c1, c2, name)
        self.send("mousemove", str(EMPTY[0]), str(EMPTY[1]))
        for _ in range(3):
            self.send("click", "4")
        c3 = self.settled_snapshot("three wheel steps")["camera"]
        steps.check_zoom(self, c2, c3, name)
        self.shot(f"{name}_zoomed")

    def test_with_the_pointer_warp(self):
        self.check_navigation("", "warp")

    def test_in_mouse_compatibility_mode(self):
        self.check_navigation("use_mouse_compatibility_mode = true\n", "compatibility")


class Still_View_Test(Harness):
    def test_a_still_view_keeps_its_image_until_the_camera_moves(self):
        self.start(ICONS)

        def steady(what):
            # Settled, frames run (every answer is a frame's) while nothing is rendered or drawn
            # again.
            a = self.settled_snapshot(what)
            self.frames(4)
            b = self.snapshot()
            self.assertGreaterEqual(b["frames"], a["frames"] + 4)
            self.assertEqual(b["image"], a["image"], f"a still view draws its image again ({what})")
            return b

        b = steady("the pause")
        before = self.shot("still")

        # One wheel step zooms the camera: the volume is rendered and drawn again, and shows it.
        self.send("mousemove", str(EMPTY[0]), str(EMPTY[1]))
        self.send("click", "4")
        c = self.settled_snapshot("a wheel step")
        self.assertGreater(c["image"]["renders"], b["image"]["renders"])
        self.assertGreater(c["image"]["draws"], b["image"]["draws"])
        after = self.shot("zoomed")
        self.assertGreater(changed_pixels(before, after, VIEW_IMAGE), 20, "the zoom left the image as it was")
        # Still again: kept once more.
        steady("the zoom")


class Gizmo_Test(Harness):
    def select_emitter(self):
        s = self.start(ICONS)
        icon = next(i for i in s["icons"] if i["type"] == "Emitter: Volume")
        s = self.pick(*icon["screen"])
        self.assertEqual((s["active"] or {}).get("type"), "Emitter: Volume")
        self.assertTrue(s["manips"], "no move gizmo on the chosen emitter")
        # The icons of the plume's lights, forces, emitter and camera are all in the icon set.
        self.assertEqual(s["missing_icons"], [])
        return s

    def drag_x_arrow(self, s, pixels, keys=()):
        m = s["manips"][0]
        head, origin = m["heads"][0], m["screen"]
        axis = [head[0] - origin[0], head[1] - origin[1]]
        length = math.hypot(*axis)
        unit = [axis[0] / length, axis[1] / length]
        per_world_unit = length / (1.09 * m["size"])
        p0 = s["active"]["position"]
        after = self.drag(1, head, (head[0] + unit[0] * pixels, head[1] + unit[1] * pixels), keys=keys)
        p1 = after["active"]["position"]
        self.assertGreater(abs(p1[0] - p0[0]), 0.5, "the drag did not move the emitter")
        return p0, p1, pixels / per_world_unit

    def test_emitter_moves_along_x_by_the_pointer_motion(self):
        s = self.select_emitter()
        self.shot("emitter_selected")
        p0, p1, expected = self.drag_x_arrow(s, 60)
        self.assertAlmostEqual(p1[1], p0[1], delta=1e-6)
        self.assertAlmostEqual(p1[2], p0[2], delta=1e-6)
        self.assertAlmostEqual(p1[0] - p0[0], expected, delta=0.25 * expected + 0.2)
        # With Shift the move snaps to whole units.
        s = self.snapshot()
        q0, q1, _ = self.drag_x_arrow(s, 45, keys=("shift",))
        steps.check_snapped_move(self, q0, q1)
        self.shot("emitter_moved")

    def test_mode_keys_camera_gizmo_and_view_menu(self):
        s = self.select_emitter()
        # An emitter moves and rotates but has no scale gizmo: "e" leaves the mode alone, which
        # the second shift+q shows by bringing back the mode it hid.
        for key, mode in (("w", 1), ("e", 1), ("shift+q", 3), ("shift+q", 1), ("q", 0)):
            self.view_key(key)
            s = self.settled_snapshot(key)
            self.assertEqual(s["manip_mode"], mode, key)
            self.shot(f"mode_{key.replace('+', '_')}_{mode}")
        # The camera gizmo's upper blue disc: the view turns to look along Z within 0.3 s, and
        # the program draws until it is there.
        c0 = s["camera"]
        s = self.pick(42, 446)
        self.assertFalse(s["transition_active"], "the program settled while the camera turned")
        self.assertAlmostEqual(abs(s["camera"]["pitch"]), 90, delta=1e-3)
        self.assertAlmostEqual(s["camera"]["distance"], c0["distance"], delta=1e-6)
        for a, b in zip(pivot(s["camera"]), pivot(c0)):
            self.assertAlmostEqual(a, b, delta=1e-3)
        self.shot("looking_along_z")
        # The View menu opens below its header button; its "Stats" row opens the statistics
        # window beside the settings box.
        self.click_for_colour(VIEW_BUTTON, "view_menu", VIEW_MENU, MENU_COLOUR)
        self.click_for_colour(STATS_ROW, "statistics", STATS_WINDOW, STATS_COLOUR)


class Node_Gizmo_Test(Harness):
    def test_lights_and_the_toroidal_force_draw_their_gizmos_when_chosen(self):
        s = self.start(ICONS)
        # The transform gizmo hidden (it alone would change the image around the icon), and
        # paused: the image changes only where a node gizmo appears.
        self.view_key("shift+q")
        self.assertEqual(self.settled_snapshot("shift+q")["manip_mode"], 3)
        plain = self.shot("no_gizmo")
        icons = {i["type"]: i["screen"] for i in s["icons"]}
        for kind, half, how, least in steps.NODE_GIZMOS:
            with self.subTest(kind):
                x, y = icons[kind]
                box = (int(x) - half, int(y) - half, int(x) + half, int(y) + half)
                n = lambda shot: steps.gizmo_count(how, plain, shot, box)
                self.assertLess(n(plain), 5, f"{kind}: a gizmo before it was chosen")
                t = self.pick(x, y)
                self.assertEqual((t["active"] or {}).get("type"), kind)
                shot = self.shot(kind.replace(": ", "_").replace(" ", "_").lower())
                self.assertGreaterEqual(n(shot), least, f"{kind}: no gizmo around its icon")


# The vector field's box, 16 units on a side around (0, 0, 16), in window pixels of the first view.
FIELD_BOX = (360, 170, 600, 410)
# Inside the box's back face, clear of every edge: there only a slice's arrows have the colour of
# the box's edges.
FIELD_INSIDE = (392, 202, 568, 378)
# Kinds of the node-specific gizmo records.
BOUNDS_KIND, SHAPE_KIND = 16, 17
TORUS_TYPE = 4


class Preview_Test(Harness):
    def hide_transform_gizmo(self):
        """shift+q, with the pointer over an empty part of the view."""
        self.view_key("shift+q")
        self.assertEqual(self.settled_snapshot("shift+q")["manip_mode"], 3, "shift+q did not hide the gizmo")

    def chosen(self, kind, config=ICONS, args=()):
        """Starts, hides the transform gizmo and picks the node by its icon: the screenshot
        before the pick, and the harness's answer once it settled after it."""
        s = self.start(config, args)
        self.hide_transform_gizmo()
        before = self.shot("before")
        x, y = next(i["screen"] for i in s["icons"] if i["type"] == kind)
        t = self.pick(x, y)
        self.assertEqual((t["active"] or {}).get("type"), kind)
        return before, t

    def test_vector_field_box_and_its_filled_arrows(self):
        before, s = self.chosen("Force: Vector Field")
        self.assertEqual([g["kind"] for g in s["gizmos"]], [8])
        self.assertGreater(s["gizmos"][0]["density"], 0)
        # The step filled the arrows' vectors: 8 x 8 x 8 cells at half an arrow per unit.
        grid = s["vector_grid"]
        self.assertGreater(grid["longest"], 0, "the arrows' vectors were not filled")
        self.assertEqual(grid["arrows"], 512)
        # The field is (0, 0, 1) at full strength everywhere in its box: every layer of cells
        # along z has its 64 arrows, and the longest is the node's largest vector.
        self.assertEqual(grid["layers"], [64] * 8)
        self.assertAlmostEqual(grid["longest"], s["gizmos"][0]["reference"], delta=0.05)
        # The scene's distances that hide the arrows behind shapes come from a real texture.
        self.assertNotEqual(s["gizmos"][0]["texture"], 0, "the arrows have no distance texture")
        # Before the pick nothing in the box but the node's two small viewport icons has the
        # colour of its edges; after it they show.
        self.assertLess(coloured_pixels(before, FIELD_BOX, box_blue), 60)
        shot = self.shot("vector_field_arrows")
        self.assertGreaterEqual(coloured_pixels(shot, FIELD_BOX, box_blue), 400, "no box around the vector field")

    def test_vector_field_slice_box_and_its_filled_arrows(self):
        before, s = self.chosen("Force: Vector Field", args=("--field-slice",))
        self.assertEqual([g["kind"] for g in s["gizmos"]], [8])
        grid = s["vector_grid"]
        self.assertGreater(grid["longest"], 0, "the arrows' vectors were not filled")
        # The slice across y: 30 x 30 cells at 1.875 arrows per unit, in the buffer the
        # manipulator set-up sized for them (two entries per arrow), and the longest arrow is the
        # node's largest vector.
        self.assertEqual(grid["arrows"], 900)
        self.assertEqual(grid["entries"], 1800)
        self.assertAlmostEqual(grid["longest"], s["gizmos"][0]["reference"], delta=0.05)
        # The box with its slice handles.
        shot = self.shot("vector_field_slice")
        self.assertGreaterEqual(changed_pixels(before, shot, FIELD_BOX), 800, "no slice box around the vector field")
        # The arrows on the slice, in the box's colour, in every quarter of it; before the pick
        # only the node's two small viewport icons there share that colour.
        x0, y0, x1, y1 = FIELD_INSIDE
        mx, my = (x0 + x1) // 2, (y0 + y1) // 2
        quarters = [(x0, y0, mx, my), (mx, y0, x1, my), (x0, my, mx, y1), (mx, my, x1, y1)]
        self.assertLess(coloured_pixels(before, FIELD_INSIDE, box_blue), 60)
        self.assertGreaterEqual(min(coloured_pixels(shot, q, box_blue) for q in quarters), 150,
                                "no arrows on the slice in some quarter of it")

    def test_bounding_box_from_the_view_menu(self):
        s = self.start()
        before = self.shot("before_bounds")
        self.assertNotIn(BOUNDS_KIND, [g["kind"] for g in s["gizmos"]])
        self.click_for_colour(VIEW_BUTTON, "view_menu", VIEW_MENU, MENU_COLOUR)
        s = self.pick(*BOUNDS_ROW)
        self.assertIn(BOUNDS_KIND, [g["kind"] for g in s["gizmos"]], "the View menu did not turn the bounding box on")
        bounds = next(g for g in s["gizmos"] if g["kind"] == BOUNDS_KIND)
        self.assertEqual(bounds["scale"], [32, 32, 32])
        self.assertEqual(bounds["position"], [0, 0, 16])
        # The opaque corner pieces: every corner in view changes the image around it.
        self.send("key", "Escape")
        shot = self.settled_shot("bounds")
        corners = [c for c in bounds["corners"] if 0 <= c[0] < 960 and 70 <= c[1] < 510]
        self.assertGreaterEqual(len(corners), 4)
        for c in corners:
            box = (c[0] - 14, c[1] - 14, c[0] + 14, c[1] + 14)
            self.assertGreaterEqual(changed_pixels(before, shot, box), 6, f"no corner piece at {c}")

    def test_every_shape_type_draws_its_outline(self):
        self.start(args=("--shapes",))
        # The emitter's move gizmo is hidden: only the outlines draw.
        self.hide_transform_gizmo()
        shapes = [g for g in self.snapshot()["gizmos"] if g["kind"] == SHAPE_KIND]
        self.assertEqual(sorted(g["type"] for g in shapes), list(range(13)))
        shot = self.shot("shapes")
        for g in sorted(shapes, key=lambda g: g["type"]):
            with self.subTest(shape_type=g["type"]):
                x, y = g["screen"]
                box = (x - 45, y - 45, x + 45, y + 45)
                self.assertGreaterEqual(coloured_pixels(shot, box, SHAPE_COLOUR), 15,
                                        f"no outline of shape type {g['type']} at {g['screen']}")
        # The torus leans towards the camera: through its hole every ray misses, so no outline
        # pixel shows in the middle of it (about 19 by 16 pixels across here).
        x, y = (round(c) for c in next(g for g in shapes if g["type"] == TORUS_TYPE)["screen"])
        speckles = [(i, j) for j in range(y - 6, y + 7) for i in range(x - 6, x + 7) if SHAPE_COLOUR(shot.px(i, j))]
        self.assertEqual(speckles, [], "outline pixels inside the torus's hole")


if __name__ == "__main__":
    app_test.main()
