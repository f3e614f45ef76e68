#!/usr/bin/env python3
"""The main window driven through X: screenshots of the frame and its menus, menu entries and
default key strokes reaching their commands, the layout kept in config.ini, the quit prompt, a
panel dragged onto another panel's edge, and the node graph panel editing the project's graph.

Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import base64
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

import app_test
from app_test import App_Case, find_window

SHOTS = os.environ.get("FUMORAXY_SHOTS", "")
WINDOW_W, WINDOW_H = 1700, 900
STRIP_H, STATUS_H = 38, 24
# Where the menu titles sit in the strip at scale 1 (x of each title's middle).
MENU_X = {"File": 85, "Edit": 122, "Simulation": 181, "Settings": 253, "Help": 307}
# Menu rows are 26 pixels high below the strip; the unsaved-changes prompt sits in the middle.
MENU_ROW_Y = [STRIP_H + 13 + 26 * i for i in range(12)]
DONT_SAVE, CANCEL = (684, 522), (868, 522)
# The profiler window opens centred, 640 x 640; its "Export Frame to JSON (CPU+GPU)" button.
PROFILER_BOX = ((WINDOW_W - 640) // 2, (WINDOW_H - 640) // 2, (WINDOW_W + 640) // 2, (WINDOW_H - 640) // 2 + 240)
PROFILER_EXPORT_BOTH = (974, 374)


def xdo(display, *args):
    subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), check=True, timeout=20)


def window_origin(display, wid):
    r = subprocess.run(["xwininfo", "-id", wid], env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE,
                       text=True, timeout=10)
    x = int(re.search(r"Absolute upper-left X:\s*(-?\d+)", r.stdout).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s*(-?\d+)", r.stdout).group(1))
    w = int(re.search(r"Width:\s*(\d+)", r.stdout).group(1))
    h = int(re.search(r"Height:\s*(\d+)", r.stdout).group(1))
    return x, y, w, h


class Shot:
    """A screenshot of the root window as RGB rows."""

    def __init__(self, display, name):
        if SHOTS:
            path = os.path.join(SHOTS, f"fumoraxy_{name}.png")
        else:
            fd, path = tempfile.mkstemp(prefix=f"fumoraxy_{name}_", suffix=".png")
            os.close(fd)
        env = dict(os.environ, DISPLAY=display)
        subprocess.run(["import", "-window", "root", path], env=env, check=True, timeout=60)
        ppm = subprocess.run(["convert", path, "ppm:-"], stdout=subprocess.PIPE, check=True, timeout=60).stdout
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        self.w, self.h = int(m.group(1)), int(m.group(2))
        self.data = ppm[m.end():]
        if not SHOTS:
            os.remove(path)

    def px(self, x, y):
        i = 3 * (y * self.w + x)
        return tuple(self.data[i:i + 3])

    def colours(self, x0, y0, x1, y1):
        return {self.px(x, y) for y in range(y0, y1) for x in range(x0, x1)}


def default_layout_after_drop():
    """The stored default layout with the timeline dropped on the graph's right edge: the graph's
    cell becomes graph | timeline, the viewport takes the whole left column."""
    def leaf(pid):
        return pid.to_bytes(4, "little") + b"\x03"

    def split(kind, a, b):
        return bytes([a, b, 0x00, 0x38, kind])
    viewport, graph, timeline, params = 0xFCFA69C7, 0xFC3D2D7F, 0x8C509D6C, 0x460EE64D
    nodes = [b"\0" * 5] * 64
    nodes[1] = split(1, 3, 2)
    nodes[2] = split(2, 7, 6)
    nodes[3] = leaf(viewport)
    nodes[6] = leaf(params)
    nodes[7] = split(1, 9, 8)
    nodes[8] = leaf(timeline)
    nodes[9] = leaf(graph)
    data = (bytes([1]) + b"".join(nodes)).rstrip(b"\0")
    return base64.b64encode(data).decode()


class Main_Window_Test(App_Case):
    def open_window(self, args=(), config="", shortcuts="", frames=4):
        project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", str(frames)],
                       check=True, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"), timeout=120)
        # Known version (no release notes at start) and no playback: frames come with input.
        with open(os.path.join(self.r.program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write("[General]\nversion = 1.2.3\nplay_on_load = false\n" + config)
            if shortcuts:
                f.write("[Shortcuts]\n" + shortcuts)
        self.proc = self.r.start([project, "--nosplash", *args])
        wid = self.wait_for_window()
        time.sleep(2)  # a few frames
        return wid

    def wait_for_window(self):
        """The main window's id once it is shown; sets self.wid and self.origin."""
        wid = find_window(self.r.display, "Fumoraxy", 240)
        self.assertIsNotNone(wid, "the main window never appeared")
        end = time.time() + 120
        while time.time() < end and app_test.window_info(self.r.display, wid)["Map State"] != "IsViewable":
            time.sleep(0.2)
        self.wid = wid
        self.origin = window_origin(self.r.display, wid)
        return wid

    def tearDown(self):
        proc = getattr(self, "proc", None)
        if proc and proc.poll() is None:
            proc.kill()
            proc.communicate()
        super().tearDown()

    def click(self, x, y, settle=1.0):
        # Held long enough for a slow frame to see the button down (a press and release
        # inside one frame would reach the toolkit as a release alone).
        ox, oy = self.origin[0], self.origin[1]
        xdo(self.r.display, "mousemove", str(ox + x), str(oy + y))
        time.sleep(0.5)
        xdo(self.r.display, "mousedown", "1")
        time.sleep(0.6)
        xdo(self.r.display, "mouseup", "1")
        time.sleep(settle)

    def press_and_move(self, start, end, settle):
        """The left button pressed at `start` and the mouse moved to `end` in ten steps, still held
        (window pixels)."""
        ox, oy = self.origin[0], self.origin[1]
        xdo(self.r.display, "mousemove", str(ox + start[0]), str(oy + start[1]))
        time.sleep(settle)
        xdo(self.r.display, "mousedown", "1")
        time.sleep(settle)
        for i in range(1, 11):
            x = start[0] + (end[0] - start[0]) * i // 10
            y = start[1] + (end[1] - start[1]) * i // 10
            xdo(self.r.display, "mousemove", str(ox + x), str(oy + y))
            time.sleep(0.1)

    def key(self, stroke, settle=1.0):
        # Without a window manager the keyboard follows the pointer: keep it over the window.
        xdo(self.r.display, "mousemove", str(self.origin[0] + WINDOW_W // 2), str(self.origin[1] + 300))
        time.sleep(0.3)
        xdo(self.r.display, "key", stroke)
        time.sleep(settle)

    def running_after(self, seconds):
        try:
            self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return True
        return False

    def shot(self, name):
        return Shot(self.r.display, name)

    def shot_when_changed(self, name, before, box, timeout=30):
        """A screenshot once the box differs from `before`, or the last one after the timeout:
        frames are slow (the viewport draws the plume on the CPU)."""
        s = self.shot(name)
        end = time.time() + timeout
        while s.colours(*box) == before.colours(*box) and time.time() < end:
            time.sleep(1)
            s = self.shot(name)
        return s

    def shot_when_same(self, name, before, box, timeout=30):
        """A screenshot once the box looks as in `before` again, or the last one after the timeout."""
        s = self.shot(name)
        end = time.time() + timeout
        while s.colours(*box) != before.colours(*box) and time.time() < end:
            time.sleep(1)
            s = self.shot(name)
        return s

    def quit_and_read_config(self):
        self.key("ctrl+q")
        # A test that edited the project answers the prompt.
        if self.running_after(3):
            self.click(*DONT_SAVE)
        out, err = self.proc.communicate(timeout=120)
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        with open(os.path.join(self.r.program_dir, "config.ini"), encoding="utf-8") as f:
            return f.read()

    def test_frame_and_menus(self):
        self.open_window()
        ox, oy, w, h = self.origin
        self.assertEqual((w, h), (WINDOW_W, WINDOW_H))
        base = self.shot("main_window")
        # The strip holds text (more than two colours); the panel headers and bodies meet at
        # dividers in the middle of the area, both ways.
        self.assertGreater(len(base.colours(ox + 60, oy + 8, ox + 340, oy + 30)), 2)
        mid_x = ox + WINDOW_W // 2
        area_mid_y = oy + STRIP_H + (WINDOW_H - STRIP_H - STATUS_H) // 2
        column = [base.px(x, area_mid_y + 100) for x in range(mid_x - 6, mid_x + 6)]
        self.assertGreater(len(set(column)), 1, "no divider between the left and right panels")
        row = [base.px(ox + 300, y) for y in range(area_mid_y - 6, area_mid_y + 6)]
        self.assertGreater(len(set(row)), 1, "no divider between the top and bottom panels")
        # The status bar's version text on the right.
        self.assertGreater(len(base.colours(ox + WINDOW_W - 260, oy + WINDOW_H - 20, ox + WINDOW_W - 10, oy + WINDOW_H - 4)), 1)

        for title, x in MENU_X.items():
            with self.subTest(menu=title):
                self.click(x, STRIP_H // 2)
                below = (ox + x - 20, oy + STRIP_H + 4, ox + x + 120, oy + STRIP_H + 60)
                s = self.shot_when_changed(f"menu_{title.lower()}", base, below)
                self.assertNotEqual(s.colours(*below), base.colours(*below), f"{title} did not open")
                # A second press on its title closes it. (An empty part of the strip is the
                # window's caption: the window system takes a press there to move the window.)
                # The next title is pressed only once the menu is gone: with a menu open, the
                # mouse passing over another title switches to that menu and the press would
                # close it again.
                self.click(x, STRIP_H // 2)
                closed = self.shot_when_same(f"menu_{title.lower()}_closed", base, below)
                self.assertEqual(closed.colours(*below), base.colours(*below), f"{title} did not close")

    def test_first_click_on_a_title_with_slow_frames(self):
        # Each frame sleeps 1.5 s. The mouse rests on the status bar (nothing hovered), moves onto
        # a menu title, and the press comes one frame later: the frame that took the move must
        # not have left the title strip marked as the window's caption, or the window system
        # takes the press as the start of a window move and the menu never opens.
        self.open_window(config="debug_sleep = 1.5\n")
        ox, oy, _, _ = self.origin
        d = self.r.display
        xdo(d, "mousemove", str(ox + 400), str(oy + WINDOW_H - 12))
        time.sleep(5)
        base = self.shot("slow_before")
        x = MENU_X["File"]
        xdo(d, "mousemove", str(ox + x), str(oy + STRIP_H // 2))
        time.sleep(1.6)
        xdo(d, "mousedown", "1")
        time.sleep(0.3)
        xdo(d, "mouseup", "1")
        below = (ox + x - 20, oy + STRIP_H + 4, ox + x + 120, oy + STRIP_H + 60)
        s = self.shot_when_changed("slow_menu_file", base, below)
        self.assertNotEqual(s.colours(*below), base.colours(*below), "File did not open")

    def test_menu_entry_and_shortcuts_reach_their_commands(self):
        self.open_window()
        ox, oy, _, _ = self.origin
        # Help > About... opens the About window in the middle of the main window.
        base = self.shot("before_help")
        x = MENU_X["Help"]
        self.click(x, STRIP_H // 2)
        before = self.shot_when_changed("help_open", base, (ox + x - 20, oy + STRIP_H + 4, ox + x + 120, oy + STRIP_H + 60))
        self.click(MENU_X["Help"], MENU_ROW_Y[4])  # About..., the fifth row without project notes
        cx, cy = ox + WINDOW_W // 2, oy + WINDOW_H // 2
        box = (cx - 100, cy - 40, cx + 100, cy + 40)
        about = self.shot_when_changed("about", before, box)
        self.assertNotEqual(about.colours(*box), before.colours(*box))
        # Ctrl+F2 switches to the second layout, kept in config.ini after quitting.
        self.key("ctrl+F2")
        config = self.quit_and_read_config()
        self.assertRegex(config, r"(?m)^layout_index = 1$")
        self.assertRegex(config, r"(?m)^layout0 = AQAAAAAAAwIAOAEHBgA4AgUEADgCbJ1QjAPHafr8A03mDkYDfy09/AM=$")

    def test_command_palette_with_a_query(self):
        self.open_window()
        ox, oy, _, _ = self.origin
        closed = self.shot("before_palette")
        self.key("ctrl+Return")
        xdo(self.r.display, "type", "--delay", "200", "prefer")
        cx, cy = ox + WINDOW_W // 2, oy + WINDOW_H // 2
        box = (cx - 250, cy - 200, cx + 250, cy + 200)
        s = self.shot_when_changed("command_palette", closed, box)
        self.assertNotEqual(s.colours(*box), closed.colours(*box), "the palette did not open")
        # Return takes the best match, "Open Preferences": the palette closes, the window opens.
        self.key("Return", settle=2)
        self.shot("palette_chosen")
        self.assertTrue(self.running_after(0.5))

    def test_profiler_exports_the_shown_frame_to_json(self):
        # The profiler has no default stroke: the configuration gives it one.
        self.open_window(shortcuts="f9 = toggle-profiler\n")
        ox, oy, _, _ = self.origin
        before = self.shot("before_profiler")
        self.key("F9", settle=2)
        box = (ox + PROFILER_BOX[0], oy + PROFILER_BOX[1], ox + PROFILER_BOX[2], oy + PROFILER_BOX[3])
        s = self.shot_when_changed("profiler", before, box)
        self.assertNotEqual(s.colours(*box), before.colours(*box), "the profiler did not open")
        self.click(*PROFILER_EXPORT_BOTH, settle=2)
        path = None
        end = time.time() + 60
        while path is None and time.time() < end:
            names = [n for n in os.listdir(self.r.root) if re.fullmatch(r"profiler-fumoraxy-utms-\d+\.json", n)]
            path = os.path.join(self.r.root, names[0]) if names else None
            time.sleep(0.5)
        self.assertIsNotNone(path, "no profiler file in the working directory")
        cx, cy = ox + WINDOW_W // 2, oy + WINDOW_H // 2
        self.shot_when_changed("profiler_exported", s, (cx - 200, cy - 60, cx + 200, cy + 60))
        with open(path, encoding="utf-8") as f:
            text = f.read()
        # Python's own parser, keeping every object's keys in their order.
        doc = json.loads(text, object_pairs_hook=lambda pairs: pairs)
        self.assertEqual([k for k, _ in doc], ["estimated_cpu_ms", "opengl_timestamp_query_used",
                                               "opengl_timestamp_query_created", "opengl_timestamp_query_expired",
                                               "threads"])
        threads = dict(doc)["threads"]
        self.assertGreater(len(threads), 0)
        zone_keys = []
        for thread in threads:
            self.assertEqual([k for k, _ in thread], ["id", "cpu", "gpu"])
            for view in ("cpu", "gpu"):
                root = dict(thread)[view]
                zone_keys.append([k for k, _ in root])
                self.assertEqual(dict(root)["kind"], view)
        self.assertIn(["event", "kind", "elapsed_ms", "cpu_ms", "cpu_mean_ms", "cpu_stddev_ms", "location", "children"],
                      zone_keys)
        # Tabs indent every line; each ends with one line feed.
        self.assertTrue(text.endswith("}\n"))
        for line in text.split("\n")[:-1]:
            self.assertRegex(line, r"^\t*[^\s]")

    def test_quit_with_unsaved_changes_asks_and_cancel_keeps_running(self):
        self.open_window()
        ox, oy, _, _ = self.origin
        # The prompt's row of buttons; the palette also covers it while open.
        buttons = (ox + DONT_SAVE[0] - 60, oy + DONT_SAVE[1] - 12, ox + CANCEL[0] + 60, oy + CANCEL[1] + 12)
        closed = self.shot("before_edit")
        # An edit: "Randomize Parameters" from the command palette draws new values for the
        # randomised seeds; the snapshot taken once input has settled marks the project edited.
        self.key("ctrl+Return", settle=2)
        xdo(self.r.display, "type", "--delay", "120", "randomize")
        self.shot_when_changed("randomize_palette", closed, buttons)
        self.key("Return", settle=2)
        self.shot_when_same("randomized", closed, buttons)
        self.key("ctrl+q")
        prompt = self.shot_when_changed("quit_prompt", closed, buttons)
        self.assertNotEqual(prompt.colours(*buttons), closed.colours(*buttons), "no prompt about the unsaved changes")
        self.assertTrue(self.running_after(0.5))
        self.click(*CANCEL)
        gone = self.shot_when_same("quit_cancelled", closed, buttons)
        self.assertEqual(gone.colours(*buttons), closed.colours(*buttons), "Cancel left the prompt open")
        self.assertTrue(self.running_after(2), "Cancel ended the program")
        self.key("ctrl+q")
        self.shot_when_changed("quit_prompt_again", closed, buttons)
        self.click(*DONT_SAVE)
        self.proc.communicate(timeout=120)
        self.assertEqual(self.proc.returncode, 0)

    def test_dragging_a_panel_header_relinks_the_tree(self):
        self.open_window()
        ox, oy, _, _ = self.origin
        area_h = WINDOW_H - STRIP_H - STATUS_H
        # The section header's drag handle, at its left end.
        timeline_header = (9, STRIP_H + area_h // 2 + 12)
        graph_right_edge = (WINDOW_W - 10, STRIP_H + area_h // 4)
        d = self.r.display
        # Where the drop preview shows: the right part of the graph panel.
        target = (ox + WINDOW_W - 300, oy + STRIP_H + 40, ox + WINDOW_W - 20, oy + STRIP_H + area_h // 2 - 40)
        before = self.shot("panel_before_drag")
        self.press_and_move(timeline_header, graph_right_edge, 0.3)
        # Released only once a frame has drawn the drag over the target.
        dragging = self.shot_when_changed("panel_drag", before, target)
        xdo(d, "mouseup", "1")
        self.shot_when_changed("panel_dropped", dragging, target)
        config = self.quit_and_read_config()
        self.assertIn(f"layout0 = {default_layout_after_drop()}\n", config)

    def test_parameters_panel_applies_a_requested_resolution(self):
        # Window pixels at scale 1 once the Simulation node is active: its title in the graph,
        # the Domain tab's first voxel-count box, the row of "Current Size", and the row where
        # "Apply New Resolution" appears below the requested size.
        simulation_title, voxels_x = (1150, 127), (1175, 712)
        self.open_window()
        ox, oy, _, _ = self.origin
        current_size = (ox + 1120, oy + 672, ox + 1450, oy + 690)
        apply_row = (ox + 1110, oy + 820, ox + 1400, oy + 845)
        base = self.shot("parameters_empty")
        end = time.time() + 60
        while time.time() < end and len(base.colours(ox + 860, oy + 70, ox + WINDOW_W - 40, oy + 400)) <= 40:
            time.sleep(1)
            base = self.shot("parameters_empty")
        self.click(*simulation_title)
        shown = self.shot_when_changed("parameters_simulation", base, current_size)
        self.assertNotEqual(shown.colours(*current_size), base.colours(*current_size), "no Current Size row")
        # A new voxel count makes the pulsing button appear under the requested size.
        self.click(*voxels_x)
        self.key("ctrl+a", settle=0.5)
        xdo(self.r.display, "type", "--delay", "150", "64")
        self.key("Return")
        requested = self.shot_when_changed("parameters_requested", shown, apply_row)
        self.assertNotEqual(requested.colours(*apply_row), shown.colours(*apply_row), "no Apply New Resolution button")
        # Pressing it resets the simulation at the new size: the Current Size row changes and
        # the button goes away.
        self.click(1182, 832)
        applied = self.shot_when_changed("parameters_applied", requested, current_size)
        self.assertNotEqual(applied.colours(*current_size), requested.colours(*current_size),
                            "the current size did not follow the applied resolution")
        # The rows below move up into its place (the mouse leaves them, so none is hovered).
        xdo(self.r.display, "mousemove", str(ox + 300), str(oy + 700))
        gone = self.shot_when_same("parameters_button_gone", shown, apply_row)
        self.assertEqual(gone.colours(*apply_row), shown.colours(*apply_row), "the button stayed after applying")

    def test_node_graph_panel_edits_the_project_graph(self):
        # The small project's graph as the editor first shows it (the canvas is centred the
        # same way on every start), in window pixels: the Simulation node's title and the
        # header's graph-tree and full-screen buttons; in full screen the Simulation's Forces
        # input and the Force output of the noise that feeds the emitter.
        simulation_title, tree_button, fullscreen_button = (1150, 127), (1585, 51), (1686, 51)
        forces_in, force_out = (664, 362), (414, 662)
        self.open_window()
        ox, oy, _, _ = self.origin
        graph_body = (ox + 860, oy + 70, ox + WINDOW_W - 40, oy + 400)
        params_body = (ox + 870, oy + 560, ox + WINDOW_W - 20, oy + 860)
        title = (ox + simulation_title[0] - 20, oy + simulation_title[1] - 7, ox + simulation_title[0] + 40,
                 oy + simulation_title[1] + 7)
        # Nodes, pins and links: far more than the empty panel's background and grid dots. Slow
        # first frames may not have drawn the graph yet.
        base = self.shot("graph_panel")
        end = time.time() + 60
        while time.time() < end and (len(base.colours(*graph_body)) <= 40 or len(base.colours(*title)) <= 4):
            time.sleep(1)
            base = self.shot("graph_panel")
        self.assertGreater(len(base.colours(*graph_body)), 40, "the Node Graph panel shows no nodes")
        self.assertGreater(len(base.colours(*title)), 4, "no node title where the Simulation node should be")

        # A click on the node's title makes it the active node: the Parameters panel shows it
        # instead of its "select a node" message.
        self.click(*simulation_title)
        picked = self.shot_when_changed("graph_node_picked", base, params_body)
        self.assertNotEqual(picked.colours(*params_body), base.colours(*params_body),
                            "the Parameters panel did not show the clicked node")

        # The header's last button gives the whole area to the graph.
        self.click(*fullscreen_button)
        full = self.shot_when_changed("graph_fullscreen", picked, params_body)
        self.assertNotEqual(full.colours(*params_body), picked.colours(*params_body), "the graph did not fill the area")

        # A link dragged from the first noise's Force output onto the Simulation's Forces input
        # stays after the release: a line now crosses the canvas between the two pins.
        d = self.r.display
        mid = ((forces_in[0] + force_out[0]) // 2, (forces_in[1] + force_out[1]) // 2)
        between = (ox + mid[0] - 30, oy + mid[1] - 30, ox + mid[0] + 30, oy + mid[1] + 30)
        self.press_and_move(force_out, forces_in, 0.5)
        # Released only once a frame has drawn the dragged link.
        dragging = self.shot_when_changed("graph_link_drag", full, between)
        self.assertNotEqual(dragging.colours(*between), full.colours(*between), "no link followed the drag")
        xdo(d, "mouseup", "1")
        time.sleep(0.5)
        xdo(d, "mousemove", str(ox + 1300), str(oy + 330))
        # The dragged link is drawn highlighted; the link made takes the links' colour.
        linked = self.shot_when_changed("graph_linked", dragging, between)
        self.assertNotEqual(linked.colours(*between), full.colours(*between), "the link was not made")
        # The header's first button shows the graph tree beside the canvas (it moves the canvas,
        # so it comes last); the preference is kept at the end.
        self.click(*tree_button)
        tree_area = (ox + 10, oy + 80, ox + 200, oy + 400)
        shown = self.shot_when_changed("graph_tree_shown", linked, tree_area)
        self.assertNotEqual(shown.colours(*tree_area), linked.colours(*tree_area), "the graph tree did not show")
        # Once made, quitting asks about the unsaved change.
        self.key("ctrl+q")
        buttons = (ox + DONT_SAVE[0] - 60, oy + DONT_SAVE[1] - 12, ox + CANCEL[0] + 60, oy + CANCEL[1] + 12)
        prompt = self.shot_when_changed("graph_quit_prompt", shown, buttons)
        self.assertTrue(self.running_after(0.5), "the program quit without asking: the link was no edit")
        self.assertNotEqual(prompt.colours(*buttons), shown.colours(*buttons), "no prompt about the unsaved link")
        self.click(*DONT_SAVE)
        _, err = self.proc.communicate(timeout=120)
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        with open(os.path.join(self.r.program_dir, "config.ini"), encoding="utf-8") as f:
            self.assertRegex(f.read(), r"(?m)^show_graph_tree = true$")

if __name__ == "__main__":
    if not app_test.PROGRAM or not os.path.exists(app_test.PROGRAM):
        print("FUMORAXY_PROGRAM does not name the program", file=sys.stderr)
        sys.exit(1)
    unittest.main()
