#!/usr/bin/env python3
"""The main window's own viewport panel driven through X. On the small project: the emitter is
picked by its icon and dragged along its move gizmo's X arrow, an orbit turns the view, and the
View menu opens with its statistics window. On the viewport harness's plume graph (the harness
writes it as a project file): camera navigation with the pointer warp and in mouse
compatibility mode, the emitter's move with and without Shift, the gizmo mode keys, the camera
gizmo's Z disc, the gizmos of the lights and the toroidal force, the vector field's preview and
the bounding box from the View menu (with the viewport's settings window closed: it covers the
spot light's icon). Values are read back from the project as Ctrl+S saves it.

Every input is made once and waits for the program's frames (see app_test's send); every step
then asks the program to settle and checks one screenshot, or the project saved after it.
Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import json
import math
import os
import subprocess

import app_test
import viewport_steps as steps
from app_test import Window_Case
from viewport_steps import changed_pixels, coloured_pixels, red_extent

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
BOUNDS_ROW = (340, 129)
DETAILS_HINT = (1100, 725, 1450, 760)


class Viewport_Case(Window_Case):
    def changed(self, a, b, box):
        return a.colours(*self.box(box)) != b.colours(*self.box(box))

    def drag(self, start, end, steps_=10, keys=(), button=1):
        """A press, a motion in steps and a release of the button from start to end (window
        pixels), each taken and drawn by the program before the next (see steps.drag)."""
        steps.drag(self.send, button, start, end, steps=steps_, keys=keys, origin=self.origin)


class Viewport_Panel_Test(Viewport_Case):
    def test_pick_drag_orbit_and_the_view_menu(self):
        self.open_window(config=ICONS)
        start = self.settled_shot("panel_start")
        self.assertGreater(len(start.colours(*self.box(VIEWPORT))), 50, "the viewport shows nothing")

        ox, oy = self.origin[0], self.origin[1]
        # Pick: a click on the emitter's icon chooses it: its move gizmo shows beside the icon
        # and the Node Details panel leaves its hint for the emitter's parameters.
        row = self.box((EMITTER_ICON[0] - 10, EMITTER_ICON[1] - 12, EMITTER_ICON[0] + 260, EMITTER_ICON[1] + 12))
        # The icon itself is reddish: the arrow reaches well past it.
        arrow_right_of_icon = lambda s: (red_extent(s, row) or (0, 0))[0] > ox + EMITTER_ICON[0] + 20
        picked = self.click_and_shot(EMITTER_ICON, "panel_picked")
        x_arrow = red_extent(picked, row)
        self.assertTrue(arrow_right_of_icon(picked), "no move gizmo on the picked emitter")
        self.assertTrue(self.changed(start, picked, DETAILS_HINT), "the Node Details panel did not show the emitter")

        # Drag: the X arrow's head dragged 60 px to the right moves the gizmo right by about as
        # much, and not up or down.
        head = (x_arrow[0] - ox - 6, int(round(x_arrow[1])) - oy)
        wide = self.box((EMITTER_ICON[0] - 10, EMITTER_ICON[1] - 12, 840, EMITTER_ICON[1] + 12))
        dragged = self.act_and_shot(lambda: self.drag(head, (head[0] + 60, head[1])), "panel_dragged")
        after = red_extent(dragged, wide)
        self.assertIsNotNone(after, "the move gizmo is gone after the drag")
        self.assertAlmostEqual(after[0] - x_arrow[0], 60, delta=25)
        self.assertAlmostEqual(after[1], x_arrow[1], delta=3)

        # Orbit: a left drag across the sky turns the view; the camera gizmo turns with it.
        orbited = self.act_and_shot(lambda: self.drag(SKY, (SKY[0] + 120, SKY[1])), "panel_orbited")
        self.assertTrue(self.changed(dragged, orbited, CAMERA_GIZMO), "the orbit did not turn the camera gizmo")
        self.assertTrue(self.changed(dragged, orbited, VIEWPORT), "the orbit did not change the view")
        # The View menu opens below its header button; its "Stats" row opens the statistics
        # window.
        closed = orbited
        share = lambda s: steps.colour_share(s, self.box(VIEW_MENU), MENU_COLOUR)
        menu = self.click_and_shot(VIEW_BUTTON, "panel_view_menu")
        self.assertGreaterEqual(share(menu), 0.6, "the View menu did not open")
        stats = self.click_and_shot(STATS_ROW, "panel_statistics")
        self.assertLess(share(stats), 0.2, "the View menu stayed open")
        self.assertTrue(self.changed(closed, stats, VIEWPORT), "no statistics window in the view")


HARNESS = os.environ.get("FUMORAXY_VIEWPORT_HARNESS", "")
PROJECT_DUMP = os.environ.get("FUMORAXY_PROJECT_DUMP", "")
# The viewport's image in the default layout at scale 1 (x, y, w, h, window pixels): where the
# camera projects, below the panel's header; a spot in it clear of icons, gizmos and windows.
VIEW_RECT = (0, 63, 850, 394)
EMPTY = (620, 300)
COMPATIBILITY = "use_mouse_compatibility_mode = true\n"
# The simulation's box of the plume graph, 32 units on a side standing on z = 0; the vector
# field's box, 16 units on a side around (0, 0, 16).
SIM_BOX = ((-16, -16, 0), (16, 16, 32))
FIELD_BOX = ((-8, -8, 8), (8, 8, 24))


def plume(p):
    """The plume on the dark scene, from the orange of its hot cap in the first steps to the brown
    of the column that stands once the cap has risen and cooled: red over green over blue. The
    icons are pink, white or a paler yellow (red at most 27 over green); the gizmos' reds have no
    more green than blue."""
    r, g, b = p
    return r > 100 and r > g + 30 and g > b + 10


def corners(box):
    (x0, y0, z0), (x1, y1, z1) = box
    return [(x, y, z) for x in (x0, x1) for y in (y0, y1) for z in (z0, z1)]


class Plume_Test(Viewport_Case):
    """The main window on the viewport harness's plume graph, values read from saved projects."""

    def open_plume(self, config):
        """The plume project opened with icons shown, played until the plume shows and paused:
        the project as the harness wrote it."""
        self.project = os.path.join(self.r.root, "plume.fumo")
        subprocess.run([HARNESS, "--write-project", self.project], check=True, timeout=120)
        written = self.dump()
        self.open_window(config=config + ICONS, project=self.project)
        opened = self.settled_shot("plume_opened")
        self.assertGreater(len(opened.colours(*self.box(VIEWPORT))), 50, "the viewport shows nothing")
        # The plume rises above the emitter once played, and stands there for as long as it
        # plays: the pause may come any number of steps after the screenshot that showed it.
        # Paused, the image changes only with the view. A playing project never settles:
        # screenshots until the plume shows.
        e = self.node(written, "Emitter: Volume")["position"]
        region = self.region(written["camera"], [(e[0] + x, e[1], z) for x in (-8, 8) for z in (0, 32)])
        self.view_key("space")
        shown = self.shot_when(lambda s: coloured_pixels(s, region, plume) > 15, "plume_playing", timeout=240)
        self.assertGreater(coloured_pixels(shown, region, plume), 15, "the plume never showed")
        self.view_key("space")
        # The settings window would cover the spot light's icon.
        self.view_key("alt+s")
        paused = self.settled_shot("plume_paused")
        self.assertGreater(coloured_pixels(paused, region, plume), 15, "the plume is gone once paused")
        return written

    def dump(self):
        r = app_test.tool([PROJECT_DUMP, self.project])
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def saved(self):
        """Ctrl+S, and the project read back once the program has settled: the file was
        replaced by then."""
        before = os.stat(self.project).st_mtime_ns
        self.view_key("ctrl+s")
        self.settled(what="ctrl+s")
        self.assertNotEqual(os.stat(self.project).st_mtime_ns, before, "Ctrl+S did not save the project")
        return self.dump()

    def until_saved(self, act, check):
        """Acts once; the project saved after it, for which check holds."""
        act()
        d = self.saved()
        self.assertTrue(check(d), "the saved project does not show the action")
        return d

    def view_key(self, stroke):
        """A key stroke with the pointer over the view: without a window manager the keyboard
        follows the pointer."""
        self.send("mousemove", str(self.origin[0] + EMPTY[0]), str(self.origin[1] + EMPTY[1]))
        self.send("key", stroke)

    def screen(self, camera, p):
        """A world point in window pixels."""
        return steps.project(camera, p, VIEW_RECT)

    def region(self, camera, points):
        """The root-pixel box around the points' images, inside the view."""
        xy = [self.screen(camera, p) for p in points]
        x0, y0 = max(VIEW_RECT[0], min(x for x, _ in xy)), max(VIEW_RECT[1], min(y for _, y in xy))
        x1 = min(VIEW_RECT[0] + VIEW_RECT[2], max(x for x, _ in xy))
        y1 = min(VIEW_RECT[1] + VIEW_RECT[3], max(y for _, y in xy))
        return self.box((int(x0), int(y0), int(x1), int(y1)))

    def node(self, d, kind):
        return next(n for n in d["nodes"] if n["type"] == kind)

    def navigate(self, name):
        """Orbit (left drag), pan (middle drag) and zoom (wheel) over an empty part of the view,
        each checked in the saved camera; the plume moves in the image with the orbit."""
        c0 = self.saved()["camera"]
        before = self.shot(f"{name}_before_orbit")
        c1 = self.until_saved(lambda: self.drag(EMPTY, (EMPTY[0] + 80, EMPTY[1]), steps_=8),
                              lambda d: steps.orbited(c0, d["camera"]))["camera"]
        steps.check_orbit(self, c0, c1, name)
        view = self.box(VIEWPORT)
        centre = lambda s: steps.centre(s, view, plume)
        self.assertIsNotNone(centre(before), f"{name}: no plume in the view")
        moved = lambda s: centre(s) is not None and math.dist(centre(s), centre(before)) > 3
        after = self.settled_shot(f"{name}_orbited")
        self.assertTrue(moved(after), f"{name}: the plume did not move in the image")
        c2 = self.until_saved(lambda: self.drag(EMPTY, (EMPTY[0] - 60, EMPTY[1] + 40), steps_=8, button=2),
                              lambda d: steps.panned(c1, d["camera"]))["camera"]
        steps.check_pan(self, c1, c2, name)

        def wheel():
            self.send("mousemove", str(self.origin[0] + EMPTY[0]), str(self.origin[1] + EMPTY[1]))
            for _ in range(3):
                self.send("click", "4")
        c3 = self.until_saved(wheel, lambda d: steps.zoomed(c2, d["camera"]))["camera"]
        steps.check_zoom(self, c2, c3, name)
        self.shot(f"{name}_zoomed")

    def arrow(self, shot, at):
        """The X arrow's head (window pixels) right of the emitter at `at`, or None while no
        arrow reaches past its icon."""
        x, y = self.box((int(at[0]), int(at[1]), 0, 0))[:2]
        row = (x - 10, y - 12, x + 300, y + 12)
        found = red_extent(shot, row)
        if not found or found[0] < x + 20:
            return None
        return found[0] - self.origin[0] - 6, int(round(found[1])) - self.origin[1]

    def move_emitter(self, d, pixels, keys=()):
        """Drags the chosen emitter's X arrow by `pixels` to the right: its position before and
        after, and the motion the pointer's pixels make along x."""
        e0 = self.node(d, "Emitter: Volume")["position"]
        at = self.screen(d["camera"], e0)
        shot = self.settled_shot("emitter_gizmo")
        head = self.arrow(shot, at)
        self.assertIsNotNone(head, "no move gizmo on the chosen emitter")
        per_unit = math.dist(at, self.screen(d["camera"], (e0[0] + 1, e0[1], e0[2])))
        d1 = self.until_saved(lambda: self.drag(head, (head[0] + pixels, head[1]), steps_=8, keys=keys),
                              lambda t: abs(self.node(t, "Emitter: Volume")["position"][0] - e0[0]) > 0.5)
        return e0, self.node(d1, "Emitter: Volume")["position"], pixels / per_unit, d1

    def red_reach(self, camera, e):
        """How far the red pixels around the emitter (outside its icon) reach from it to the
        right, up and down, or None when there are none."""
        x, y = self.screen(camera, e)
        ox, oy = self.origin[0], self.origin[1]
        shot = self.shot("manip_mode")
        xs, ys = steps.matching(shot, self.box((int(x) - 110, int(y) - 110, int(x) + 110, int(y) + 110)),
                                steps.pure_red)
        kept = [(i - ox - x, j - oy - y) for i, j in zip(xs, ys) if abs(i - ox - x) > 14 or abs(j - oy - y) > 14]
        if len(kept) < 10:
            return None
        return max(i for i, _ in kept), -min(j for _, j in kept), max(j for _, j in kept)

    def test_plume_steps_with_the_pointer_warp(self):
        d = self.open_plume("")
        camera = d["camera"]
        # The emitter chosen by its icon, then moved along x by its arrow: by the pointer's
        # motion along the axis, and with Shift by whole units.
        e0 = self.node(d, "Emitter: Volume")["position"]
        icon = self.screen(camera, e0)
        chosen = self.click_and_shot((int(icon[0]), int(icon[1])), "plume_emitter_chosen")
        self.assertIsNotNone(self.arrow(chosen, icon), "no move gizmo on the chosen emitter")
        p0, p1, expected, d = self.move_emitter(d, 60)
        self.assertAlmostEqual(p1[0] - p0[0], expected, delta=0.25 * expected + 0.2)
        self.assertAlmostEqual(p1[1], p0[1], delta=1e-6)
        self.assertAlmostEqual(p1[2], p0[2], delta=1e-6)
        q0, q1, _, d = self.move_emitter(d, 45, keys=("shift",))
        steps.check_snapped_move(self, q0, q1)
        self.shot("plume_emitter_moved")

        # The mode keys: move shows the X arrow reaching right, rotate the X ring edge on above
        # and below the emitter, and hidden nothing red. An emitter has no scale gizmo: "e" keeps the rotate mode, which the
        # second shift+q brings back.
        e = self.node(d, "Emitter: Volume")["position"]
        across = lambda r: r is not None and r[0] > 60
        upright = lambda r: r is not None and r[0] < 20 and min(r[1], r[2]) > 30
        for key, holds in (("w", upright), ("e", upright), ("shift+q", lambda r: r is None), ("shift+q", upright),
                           ("q", across)):
            self.view_key(key)
            self.settled(what=key)
            shape = self.red_reach(camera, e)
            self.assertTrue(holds(shape), f"{key}: red pixels {shape}")

        # The node gizmos, with the transform gizmo hidden.
        self.view_key("shift+q")
        plain = self.settled_shot("plume_no_gizmo")
        for kind, half, how, least in steps.NODE_GIZMOS:
            with self.subTest(kind):
                x, y = self.screen(camera, self.node(d, kind)["position"])
                box = self.box((int(x) - half, int(y) - half, int(x) + half, int(y) + half))
                n = lambda s: steps.gizmo_count(how, plain, s, box)
                self.assertLess(n(plain), 5, f"{kind}: a gizmo before it was chosen")
                name = "plume_" + kind.replace(": ", "_").replace(" ", "_").lower()
                shot = self.click_and_shot((int(x), int(y)), name)
                self.assertGreaterEqual(n(shot), least, f"{kind}: no gizmo around its icon")
        # The vector field's preview: its light blue box once chosen; before, only the node's small
        # viewport icons share its blue.
        field = self.region(camera, corners(FIELD_BOX))
        self.assertLess(coloured_pixels(plain, field, steps.box_blue), 60)
        x, y = self.screen(camera, self.node(d, "Force: Vector Field")["position"])
        shot = self.click_and_shot((int(x), int(y)), "plume_vector_field")
        self.assertGreaterEqual(coloured_pixels(shot, field, steps.box_blue), 300, "no box around the vector field")

        # The bounding box from the View menu: kept in the project, its corner pieces drawn.
        self.assertFalse(d["show_bbox"])
        before = self.shot("plume_before_bounds")
        share = lambda s: steps.colour_share(s, self.box(VIEW_MENU), MENU_COLOUR)
        menu = self.click_and_shot(VIEW_BUTTON, "plume_view_menu")
        self.assertGreaterEqual(share(menu), 0.6, "the View menu did not open")
        chosen = self.click_and_shot(BOUNDS_ROW, "plume_bounds_chosen")
        self.assertLess(share(chosen), 0.2, "the View menu stayed open")
        self.assertTrue(self.saved()["show_bbox"], "the bounding box is not on")
        seen = [c for c in (self.screen(camera, p) for p in corners(SIM_BOX))
                if VIEW_RECT[0] <= c[0] < VIEW_RECT[0] + VIEW_RECT[2] and VIEW_RECT[1] <= c[1] < VIEW_RECT[1] + VIEW_RECT[3]]
        self.assertGreaterEqual(len(seen), 4)
        shot = self.settled_shot("plume_bounds")
        for c in seen:
            box = self.box((int(c[0]) - 14, int(c[1]) - 14, int(c[0]) + 14, int(c[1]) + 14))
            self.assertGreaterEqual(changed_pixels(before, shot, box), 6, f"no corner piece at {c}")

        # The camera gizmo's upper blue disc turns the view to look along Z; the pivot and the
        # distance stay.
        rho = 7  # the disc's radius: 0.6 of the theme font's 12 pixels
        disc = (VIEW_RECT[0] + 6 * rho, VIEW_RECT[1] + VIEW_RECT[3] - 10 * rho)
        c0 = self.saved()["camera"]
        c1 = self.until_saved(lambda: self.click(*disc),
                              lambda t: abs(abs(t["camera"]["pitch"]) - 90) < 1e-3)["camera"]
        self.assertAlmostEqual(abs(c1["pitch"]), 90, delta=1e-3)
        self.assertAlmostEqual(c1["distance"], c0["distance"], delta=1e-6)
        for a, b in zip(steps.pivot(c1), steps.pivot(c0)):
            self.assertAlmostEqual(a, b, delta=1e-3)
        self.shot("plume_looking_along_z")

        # Camera navigation from there, with the pointer warped back while a button is held.
        self.navigate("warp")

    def test_plume_navigation_in_mouse_compatibility_mode(self):
        self.open_plume(COMPATIBILITY)
        self.navigate("compatibility")


if __name__ == "__main__":
    app_test.main()
