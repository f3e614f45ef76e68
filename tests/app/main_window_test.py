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
import time
import unittest

import app_test
import xdnd
from app_test import Window_Case, WINDOW_W, WINDOW_H, STRIP_H, STATUS_H, MENU_X, MENU_ROW_Y, DONT_SAVE, CANCEL, sky_pixels, xdo

CONTROL_TAB, EMITTER_TITLE, SHAPE_TAB = (1113, 593), (1048, 172), (1273, 593)
IMPORT_TITLE, REIMPORT_ROW = (1419, 273), (1100, 700, 1190, 720)
# The profiler window opens centred, 640 x 640; its "Export Frame to JSON (CPU+GPU)" button.
PROFILER_BOX = ((WINDOW_W - 640) // 2, (WINDOW_H - 640) // 2, (WINDOW_W + 640) // 2, (WINDOW_H - 640) // 2 + 240)
PROFILER_EXPORT_BOTH = (974, 374)
# The Export Variations window opens centred: an empty part of it right of its first rows, and
# its "Export Variations" button.
VARIATIONS_BLANK = (900, 190, 1180, 200)
VARIATIONS_EXPORT_BUTTON = (1114, 713)
# Where the Export Variations window's own button lies, whatever the window's height.
VARIATIONS_BUTTON_AREA = (1000, 600, 1250, 780)
# The project's name and its " (Edited)" in the middle of the strip, and the Edit menu's Undo row.
TITLE_BOX = (560, 6, 1140, 32)
UNDO_ROW = (MENU_X["Edit"] - 14, MENU_ROW_Y[0] - 9, MENU_X["Edit"] + 126, MENU_ROW_Y[0] + 9)
# The timeline's play / pause button and its time and frame fields beside it (window pixels).
PLAY_BUTTON, TIME_FIELDS = (78, 484, 96, 500), (214, 485, 330, 500)

RANDOMIZED_DUMP = os.environ.get("FUMORAXY_RANDOMIZED_DUMP", "")


def randomized_values(path):
    """(node id, parameter index, component) -> (normalised value, range min, range max) of a
    project file's randomised parameters."""
    r = app_test.tool([RANDOMIZED_DUMP, path])
    if r.returncode != 0:
        raise AssertionError(f"{path}: {r.stderr}")
    values = {}
    for line in r.stdout.splitlines():
        _, node, index, component, v, lo, hi = line.split()
        values[(int(node), int(index), int(component))] = (float(v), float(lo), float(hi))
    return values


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


class Main_Window_Test(Window_Case):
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
                below = (ox + x - 20, oy + STRIP_H + 4, ox + x + 120, oy + STRIP_H + 60)
                s = self.click_and_shot((x, STRIP_H // 2), f"menu_{title.lower()}")
                self.assertNotEqual(s.colours(*below), base.colours(*below), f"{title} did not open")
                # A second press on its title closes it. (An empty part of the strip is the
                # window's caption: the window system takes a press there to move the window.)
                # The next title is pressed only once the menu is gone: with a menu open, the
                # mouse passing over another title switches to that menu and the press would
                # close it again.
                closed = self.act_and_shot(lambda: self.click(x, STRIP_H // 2), f"menu_{title.lower()}_closed")
                self.assertEqual(closed.colours(*below), base.colours(*below), f"{title} did not close")
        # Every icon the panels, their headers and the menus drew is in the icon set (the
        # toolkit logs each name it lacks once).
        self.assertNotIn("there is no icon", self.r.log_text())

    def test_first_click_on_a_title_with_slow_frames(self):
        # Each frame sleeps 1.5 s. The mouse rests on the status bar (nothing hovered), moves onto
        # a menu title, and the press comes one frame later: the frame that took the move must
        # not have left the title strip marked as the window's caption, or the window system
        # takes the press as the start of a window move and the menu never opens.
        # Each move is taken and drawn before the next input (see send); the press and its
        # release come together, inside one slow frame, and still make a click.
        self.open_window(config="debug_sleep = 1.5\n")
        ox, oy, _, _ = self.origin
        d = self.r.display
        self.send("mousemove", str(ox + 400), str(oy + WINDOW_H - 12))
        base = self.shot("slow_before")
        x = MENU_X["File"]
        self.send("mousemove", str(ox + x), str(oy + STRIP_H // 2))
        xdo(d, "mousedown", "1")
        self.send("mouseup", "1")
        # The release of a press its frame took waits for the next frame, which may open the menu.
        self.frames_after(2)
        below = (ox + x - 20, oy + STRIP_H + 4, ox + x + 120, oy + STRIP_H + 60)
        s = self.shot("slow_menu_file")
        self.assertNotEqual(s.colours(*below), base.colours(*below), "File did not open")

    def test_a_click_and_a_key_stroke_within_one_slow_frame_both_count(self):
        # Each frame sleeps 1.5 s while the project plays. A click on Pause and Shift+S come
        # together right after a frame has been presented, so both arrive while one frame sleeps:
        # the click must still pause playback and the stroke still show the statistics, kept in
        # config.ini after quitting.
        self.open_window(config="debug_sleep = 1.5\n[Viewport]\nshow_viewport_stats = false\n")
        ox, oy, _, _ = self.origin
        d = self.r.display
        button = self.box(PLAY_BUTTON)
        centre = ((button[0] + button[2]) // 2, (button[1] + button[3]) // 2)
        # The button is compared with the pointer away from it, on the status bar.
        rest = (str(ox + 400), str(oy + WINDOW_H - 12))
        self.send("mousemove", *rest)
        stopped = self.settled_shot("slow_stopped")
        # A playing project never settles: the key taken and drawn (see send) is enough.
        self.key("space")
        playing = self.shot("slow_playing")
        self.assertNotEqual(playing.colours(*button), stopped.colours(*button), "Space did not start playback")
        self.send("mousemove", str(centre[0]), str(centre[1]))
        self.frames_after(1)
        xdo(d, "click", "1", "key", "shift+s")
        # Stopped, the program settles once both have been taken and drawn.
        self.settled_shot("slow_clicked_and_stroked")
        self.send("mousemove", *rest)
        paused = self.settled_shot("slow_paused_with_stats")
        self.assertEqual(paused.colours(*button), stopped.colours(*button), "the click did not pause playback")
        config = self.quit_and_read_config()
        self.assertEqual(re.findall(r"(?m)^show_viewport_stats = (\w+)$", config), ["true"], "Shift+S was lost")

    def test_menu_entry_and_shortcuts_reach_their_commands(self):
        self.open_window()
        ox, oy, _, _ = self.origin
        # Help > About... opens the About window in the middle of the main window.
        base = self.shot("before_help")
        x = MENU_X["Help"]
        menu = (ox + x - 20, oy + STRIP_H + 4, ox + x + 120, oy + STRIP_H + 60)
        before = self.click_and_shot((x, STRIP_H // 2), "help_open")
        self.assertNotEqual(before.colours(*menu), base.colours(*menu), "Help did not open")
        # The menu settles before its row is pressed: About..., the fifth row without project notes.
        before = self.settled_shot("help_open")
        cx, cy = ox + WINDOW_W // 2, oy + WINDOW_H // 2
        box = (cx - 100, cy - 40, cx + 100, cy + 40)
        about = self.click_and_shot((MENU_X["Help"], MENU_ROW_Y[4]), "about")
        self.assertNotEqual(about.colours(*box), before.colours(*box))
        # Ctrl+F2 switches to the second layout, kept in config.ini after quitting.
        self.key("ctrl+F2")
        config = self.quit_and_read_config()
        self.assertRegex(config, r"(?m)^layout_index = 1$")
        self.assertRegex(config, r"(?m)^layout0 = AQAAAAAAAwIAOAEHBgA4AgUEADgCbJ1QjAPHafr8A03mDkYDfy09/AM=$")

    def test_preference_strokes_reach_their_commands_and_persist(self):
        # Each stroke flips one preference the configuration file keeps; the quality stroke sets
        # the whole High preset. Every value starts as the opposite of what the stroke makes it.
        flags = {
            "show_floating_viewport": ("General", "ctrl+shift+v"),
            "show_graph_tree": ("General", "shift+t"),
            "timeline_autokey": ("General", "a"),
            "unlit": ("General", "u"),
            "show_viewport_settings": ("Viewport", "alt+s"),
            "show_viewport_stats": ("Viewport", "shift+s"),
            "snap_keys_to_frame": ("Timeline", "ctrl+shift+f"),
        }
        sections = {}
        for key, (section, _) in flags.items():
            sections.setdefault(section, []).append(f"{key} = false\n")
        config = "".join(sections.pop("General"))
        for section, lines in sections.items():
            config += f"[{section}]\n" + "".join(lines)
        config += "[Viewport Render Quality]\nlighting_quality = 1\nraymarch_step_len = 1.5\n"
        self.open_window(config=config)
        # Where each stroke's effect shows (window pixels), in the order they are pressed: the
        # graph tree beside the canvas, the timeline's autokey toggle and its header's snap
        # button, the viewport settings window, its Lit / Unlit pair and its quality preset, and
        # the top rows of the statistics window, which stands beside the settings window on its
        # left (this window's viewport is too short for all its rows below it).
        steps = [
            ("shift+t", "graph_tree", (860, 70, 1000, 440)),
            ("a", "autokey", (228, 512, 246, 530)),
            ("ctrl+shift+f", "snap", (748, 462, 762, 476)),
            ("alt+s", "viewport_settings", (620, 90, 820, 260)),
            ("u", "unlit", (690, 146, 790, 162)),
            ("ctrl+3", "quality_high", (700, 120, 780, 136)),
            ("shift+s", "viewport_stats", (290, 110, 510, 160)),
        ]
        for stroke, name, box in steps:
            with self.subTest(stroke=stroke):
                box = self.box(box)
                before = self.settled_shot(f"before_{name}")
                after = self.act_and_shot(lambda: self.key(stroke), name)
                self.assertNotEqual(after.colours(*box), before.colours(*box), f"{stroke} showed nothing")
        # The floating viewport shows only beside another panel in full screen: Alt+2 fills the
        # area with the graph (the viewport's sky goes), and the floating viewport's sky then
        # shows at the top right.
        sky = self.box((100, 70, 500, 110))
        graph_full = self.shot("before_graph_full_screen")
        self.key("alt+2")
        graph_full = self.settled_shot("graph_full_screen")
        self.assertEqual(sky_pixels(graph_full, sky), 0, "Alt+2 left the viewport in the area")
        floating = self.box((WINDOW_W - 380, 144, WINDOW_W - 60, 344))
        self.key("ctrl+shift+v")
        shown = self.settled_shot("floating_viewport")
        self.assertGreaterEqual(sky_pixels(shown, floating), 500, "no floating viewport over the graph")
        config = self.quit_and_read_config()
        for key in flags:
            with self.subTest(key=key):
                self.assertRegex(config, rf"(?m)^{key} = true$")
        self.assertRegex(config, r"(?m)^lighting_quality = 2$")
        self.assertRegex(config, r"(?m)^raymarch_step_len = 0\.5")

    def test_space_starts_and_stops_playback(self):
        # The project opens stopped at frame 0. Space starts playback: the play button shows
        # pause and the time and frame fields move on; Space again shows play, and the fields
        # then stay where playback stopped while frames keep coming (the mouse moves).
        self.open_window()
        button, fields = self.box(PLAY_BUTTON), self.box(TIME_FIELDS)

        def shown(s):
            # The fields pixel by pixel: two frame numbers can be drawn in the same colours.
            return [s.px(x, y) for y in range(fields[1], fields[3]) for x in range(fields[0], fields[2])]
        stopped = self.settled_shot("playback_stopped")
        # A playing project never settles: the key taken and drawn (see send) is enough.
        self.key("space")
        playing = self.shot("playback_started")
        self.assertNotEqual(playing.colours(*button), stopped.colours(*button), "Space did not start playback")
        moved = self.shot_when(lambda s: shown(s) != shown(playing), "playback_playing", timeout=60)
        self.assertTrue(shown(moved) != shown(playing), "the frame did not advance while playing")
        paused = self.act_and_shot(lambda: self.key("space"), "playback_paused")
        self.assertEqual(paused.colours(*button), stopped.colours(*button), "Space again did not stop playback")
        self.assertTrue(shown(paused) != shown(stopped), "stopping went back to frame 0")
        # Sixty frames drawn after stopping (the pointer's motion gives the idle program frames),
        # whatever their rate: the shown frame stays.
        ox, oy = self.origin[0], self.origin[1]
        for i in range(20):
            self.send("mousemove", str(ox + (500, 540)[i % 2]), str(oy + 750))
        held = self.shot("playback_held")
        self.assertTrue(shown(held) == shown(paused), "the frame moved on after stopping")
        self.assertEqual(held.colours(*button), stopped.colours(*button))

    def test_command_palette_with_a_query(self):
        self.open_window()
        ox, oy, _, _ = self.origin
        closed = self.shot("before_palette")
        cx, cy = ox + WINDOW_W // 2, oy + WINDOW_H // 2
        box = (cx - 250, cy - 200, cx + 250, cy + 200)
        s = self.act_and_shot(lambda: self.key("ctrl+Return"), "command_palette")
        self.type_text("prefer")
        self.assertNotEqual(s.colours(*box), closed.colours(*box), "the palette did not open")
        # Return takes the best match, "Open Preferences": the palette closes and the window
        # opens, centred, wider than the palette. Ctrl+, then opens the same window where it is,
        # so the picture stays: another window, the palette left open or nothing opened would
        # change.
        prefs = (cx - 350, cy - 250, cx + 350, cy + 250)
        beside = (cx - 340, cy - 240, cx - 260, cy + 240)
        chosen = self.act_and_shot(lambda: self.key("Return"), "palette_chosen")
        self.assertNotEqual(chosen.colours(*beside), closed.colours(*beside), "no window beside the palette's place")
        again = self.act_and_shot(lambda: self.key("ctrl+comma"), "palette_chosen_preferences")
        self.assertEqual(again.colours(*prefs), chosen.colours(*prefs), "Return did not open Preferences")
        self.assertIsNone(self.proc.poll())

    def test_profiler_exports_the_shown_frame_to_json(self):
        # The profiler has no default stroke: the configuration gives it one.
        self.open_window(shortcuts="f9 = toggle-profiler\n")
        ox, oy, _, _ = self.origin
        before = self.shot("before_profiler")
        box = (ox + PROFILER_BOX[0], oy + PROFILER_BOX[1], ox + PROFILER_BOX[2], oy + PROFILER_BOX[3])
        s = self.act_and_shot(lambda: self.key("F9"), "profiler")
        self.assertNotEqual(s.colours(*box), before.colours(*box), "the profiler did not open")
        # The window settles before its button is pressed; the file is written from the click
        # on (the limit is a hang guard).
        s = self.settled_shot("profiler")
        path = None
        self.click(*PROFILER_EXPORT_BOTH)
        end = time.time() + 120
        while path is None and time.time() < end:
            names = [n for n in os.listdir(self.r.root) if re.fullmatch(r"profiler-fumoraxy-utms-\d+\.json", n)]
            path = os.path.join(self.r.root, names[0]) if names else None
            time.sleep(0.5)
        self.assertIsNotNone(path, "no profiler file in the working directory")
        cx, cy = ox + WINDOW_W // 2, oy + WINDOW_H // 2
        self.settled_shot("profiler_exported")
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
        # The prompt's row of buttons.
        buttons = self.prompt_buttons()
        closed = self.edit_by_randomizing("quit_")
        prompt = self.ask_to_quit("quit_prompt", closed)
        self.assertNotEqual(prompt.colours(*buttons), closed.colours(*buttons), "no prompt about the unsaved changes")
        self.assertTrue(self.running_after(0.5))
        gone = self.act_and_shot(lambda: self.click(*CANCEL), "quit_cancelled")
        self.assertEqual(gone.colours(*buttons), closed.colours(*buttons), "Cancel left the prompt open")
        self.assertTrue(self.running_after(2), "Cancel ended the program")
        code, _ = self.quit_answering(closed)
        self.assertEqual(code, 0)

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
        # Released only once a frame has drawn the drag over the target.
        dragging = self.act_and_shot(lambda: self.press_and_move(timeline_header, graph_right_edge), "panel_drag")
        self.assertNotEqual(dragging.colours(*target), before.colours(*target), "no drop preview over the graph")
        self.send("mouseup", "1")
        dropped = self.settled_shot("panel_dropped")
        self.assertNotEqual(dropped.colours(*target), dragging.colours(*target), "the drop preview stayed")
        config = self.quit_and_read_config()
        self.assertIn(f"layout0 = {default_layout_after_drop()}\n", config)

    def test_parameters_panel_applies_a_requested_resolution(self):
        self.open_window()
        ox, oy, _, _ = self.origin
        current_size, apply_row = self.box(app_test.CURRENT_SIZE), self.box(app_test.APPLY_ROW)
        # A new voxel count makes the pulsing button appear under the requested size.
        shown, requested = self.request_voxel_count("parameters")
        # Pressing it resets the simulation at the new size: the Current Size row changes and
        # the button goes away.
        applied = self.click_and_shot(app_test.APPLY_BUTTON, "parameters_applied")
        self.assertNotEqual(applied.colours(*current_size), requested.colours(*current_size),
                            "the current size did not follow the applied resolution")
        # The rows below move up into its place (the mouse leaves them, so none is hovered).
        self.send("mousemove", str(ox + 300), str(oy + 700))
        gone = self.settled_shot("parameters_button_gone")
        self.assertEqual(gone.colours(*apply_row), shown.colours(*apply_row), "the button stayed after applying")

    def test_parameters_panel_shows_a_modulation_noise_preview_and_the_gradient_editor(self):
        # Window pixels at scale 1: the Volume Processing node's title in the graph; once it is
        # active, the first modulation's Active checkbox, its Source dropdown and that list's
        # "Noise" entry; the graph tree's button, the Color Gradient row's selection dot.
        volume_title, active_box, source_box, noise_entry = (1462, 126), (1105, 706), (1235, 736), (1124, 685)
        tree_button, gradient_dot, params_fullscreen = (1585, 51), (953, 426), (1685, 468)
        self.open_window()
        ox, oy, _, _ = self.origin
        d = self.r.display
        params_body = (ox + 870, oy + 560, ox + WINDOW_W - 20, oy + 860)
        source_row = (ox + 1100, oy + 726, ox + 1500, oy + 746)
        base = self.shot("modulation_empty")
        self.assertGreater(len(base.colours(ox + 860, oy + 70, ox + WINDOW_W - 40, oy + 400)), 40, "the Node Graph panel shows no nodes")
        volume = self.click_and_shot(volume_title, "modulation_volume")
        self.assertNotEqual(volume.colours(*params_body), base.colours(*params_body), "the Volume node is not shown")
        # The modulation switched on shows its rows; its source set to Noise adds the noise rows
        # and the preview at their end.
        rows = self.click_and_shot(active_box, "modulation_active")
        self.assertNotEqual(rows.colours(*source_row), volume.colours(*source_row), "the modulation did not switch on")
        list_box = (ox + 1100, oy + 600, ox + 1400, oy + 700)
        listed = self.click_and_shot(source_box, "modulation_sources")
        self.assertNotEqual(listed.colours(*list_box), rows.colours(*list_box), "the source list did not open")
        listed = self.settled_shot("modulation_sources")
        noise = self.click_and_shot(noise_entry, "modulation_noise")
        self.assertNotEqual(noise.colours(*list_box), listed.colours(*list_box), "the source list stayed open")
        # The panel full screen shows every row at once; the 256 x 64 preview follows the noise
        # rows, with far more shades of grey than a row of text and boxes.
        preview = (ox + 260, oy + 615, ox + 495, oy + 665)
        # The panel full screen covers the viewport where the preview comes.
        tiled = self.settled_shot("modulation_noise")
        full = self.click_and_shot(params_fullscreen, "modulation_preview")
        self.assertNotEqual(full.colours(*preview), tiled.colours(*preview), "the panel did not go full screen")
        shown = self.settled_shot("modulation_preview")
        self.assertGreater(len(shown.colours(*preview)), 150, "no noise preview under the modulation's noise rows")
        # Back to the panels.
        tiled = self.click_and_shot((params_fullscreen[0], 50), "modulation_tiled")
        self.assertNotEqual(tiled.colours(*preview), shown.colours(*preview), "the panel stayed full screen")

        # The Color Gradient node, chosen in the graph tree, shows the gradient editor: the strip
        # of its colours with the file buttons below.
        # The tree replaces the canvas around the row.
        tree_box = (ox + gradient_dot[0] - 40, oy + gradient_dot[1] - 20, ox + gradient_dot[0] + 300, oy + gradient_dot[1] + 20)
        closed = self.settled_shot("graph_tree_closed")
        tree = self.click_and_shot(tree_button, "graph_tree")
        self.assertNotEqual(tree.colours(*tree_box), closed.colours(*tree_box), "the graph tree did not open")
        self.settled_shot("graph_tree")
        strip = (ox + 1105, oy + 614, ox + 1510, oy + 632)
        # A smooth strip has hundreds of colours; rows of text and boxes have under a hundred.
        self.click(*gradient_dot)
        gradient = self.settled_shot("gradient_row")
        self.assertGreater(len(gradient.colours(*strip)), 200, "no gradient strip in the Color Gradient node's row")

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
        # Nodes, pins and links: far more than the empty panel's background and grid dots.
        base = self.shot("graph_panel")
        self.assertGreater(len(base.colours(*graph_body)), 40, "the Node Graph panel shows no nodes")
        self.assertGreater(len(base.colours(*title)), 4, "no node title where the Simulation node should be")

        # A click on the node's title makes it the active node: the Parameters panel shows it
        # instead of its "select a node" message.
        picked = self.click_and_shot(simulation_title, "graph_node_picked")
        self.assertNotEqual(picked.colours(*params_body), base.colours(*params_body),
                            "the Parameters panel did not show the clicked node")

        # The header's last button gives the whole area to the graph.
        full = self.click_and_shot(fullscreen_button, "graph_fullscreen")
        self.assertNotEqual(full.colours(*params_body), picked.colours(*params_body), "the graph did not fill the area")

        # A link dragged from the first noise's Force output onto the Simulation's Forces input
        # stays after the release: a line now crosses the canvas between the two pins.
        d = self.r.display
        mid = ((forces_in[0] + force_out[0]) // 2, (forces_in[1] + force_out[1]) // 2)
        between = (ox + mid[0] - 30, oy + mid[1] - 30, ox + mid[0] + 30, oy + mid[1] + 30)
        # Released only once a frame has drawn the dragged link.
        full = self.settled_shot("graph_fullscreen")
        dragging = self.act_and_shot(lambda: self.press_and_move(force_out, forces_in), "graph_link_drag")
        self.assertNotEqual(dragging.colours(*between), full.colours(*between), "no link followed the drag")
        self.send("mouseup", "1")
        self.send("mousemove", str(ox + 1300), str(oy + 330))
        # The dragged link is drawn highlighted; the link made takes the links' colour.
        linked = self.settled_shot("graph_linked")
        self.assertNotEqual(linked.colours(*between), full.colours(*between), "the link was not made")
        # The header's first button shows the graph tree beside the canvas (it moves the canvas,
        # so it comes last); the preference is kept at the end.
        tree_area = (ox + 10, oy + 80, ox + 200, oy + 400)
        shown = self.click_and_shot(tree_button, "graph_tree_shown")
        self.assertNotEqual(shown.colours(*tree_area), linked.colours(*tree_area), "the graph tree did not show")
        # Once made, quitting asks about the unsaved change.
        buttons = self.prompt_buttons()
        prompt = self.ask_to_quit("graph_quit_prompt", shown)
        self.assertTrue(self.running_after(0.5), "the program quit without asking: the link was no edit")
        self.assertNotEqual(prompt.colours(*buttons), shown.colours(*buttons), "no prompt about the unsaved link")
        code, err = self.quit_answering(shown, press=False)
        self.assertEqual(code, 0, err[-3000:])
        with open(os.path.join(self.r.program_dir, "config.ini"), encoding="utf-8") as f:
            self.assertRegex(f.read(), r"(?m)^show_graph_tree = true$")

    def test_export_variations_window_runs_a_variation_export(self):
        # The project stores a run of three variations of its Render node alone, the first one
        # unrandomised, with a project copy of each: the Render node writes one flipbook page
        # into "<project>_<variation>", the two other export nodes are excluded.
        self.open_window(shortcuts="f8 = open-export-variations\n",
                         project_options=("frames", "4", "variations", "3"))
        # Open, the window's plain background covers the viewport and the graph beside its rows.
        blank = self.box(VARIATIONS_BLANK)
        self.key("F8")
        opened = self.settled_shot("variations_window")
        self.assertLessEqual(len(opened.colours(*blank)), 2, "Export Variations did not open")
        self.click(*VARIATIONS_EXPORT_BUTTON)
        # Each variation's export logs its time once its files are written.
        end = time.time() + 900
        while time.time() < end and self.r.log_text().count("] Export took ") < 3 and self.proc.poll() is None:
            time.sleep(2)
        self.shot("variations_exported")
        self.assertEqual(self.r.log_text().count("] Export took "), 3, self.r.log_text()[-3000:])
        self.quit_and_read_config()
        folders = [os.path.join(self.r.root, f"small_{k}") for k in (1, 2, 3)]
        pages = [os.path.join(d, n) for d in folders if os.path.isdir(d) for n in app_test.png_files(d)]
        self.assertEqual(len(pages), 3, sorted(os.listdir(self.r.root)))
        for page in pages:
            self.assertEqual(app_test.tool(["identify", "-format", "%wx%h %m", page]).stdout, "2048x2048 PNG", page)
        # A copy of the project per variation, read back with the project reader: the first
        # holds the project's own values, the others values drawn inside each range, and no two
        # variations are the same.
        copies = os.path.join(self.r.root, "copies")
        self.assertEqual(sorted(os.listdir(copies)), ["small_1.fumo", "small_2.fumo", "small_3.fumo"])
        project = randomized_values(os.path.join(self.r.root, "small.fumo"))
        variations = [randomized_values(os.path.join(copies, f"small_{k}.fumo")) for k in (1, 2, 3)]
        self.assertGreater(len(project), 0)
        self.assertEqual(variations[0], project)
        for values in variations[1:]:
            self.assertEqual(values.keys(), project.keys())
            for key, (v, lo, hi) in values.items():
                self.assertTrue(lo - 1e-9 <= v <= hi + 1e-9, f"{key}: {v} outside [{lo}, {hi}]")
        self.assertNotEqual(variations[1], variations[0])
        self.assertNotEqual(variations[2], variations[1])
        # The excluded nodes wrote nothing.
        self.assertFalse(os.path.exists(os.path.join(self.r.root, "small")))

    def pixels(self, shot, box):
        x0, y0, x1, y1 = self.box(box)
        return [shot.px(x, y) for y in range(y0, y1) for x in range(x0, x1)]

    def title_and_undo(self, name):
        """The title's pixels, and the Undo row's with the Edit menu open (then closed again)."""
        self.send("mousemove", str(self.origin[0] + 400), str(self.origin[1] + WINDOW_H - 12))
        title = self.pixels(self.settled_shot(name + "_title"), TITLE_BOX)
        menu = self.click_and_shot((MENU_X["Edit"], STRIP_H // 2), name + "_edit_menu")
        self.click(MENU_X["Edit"], STRIP_H // 2)
        self.settled()
        return title, self.pixels(menu, UNDO_ROW)

    def run_variations(self, name, drop=None):
        """File > Export Variations... with the stored run (three variations), the pointer moving
        over the window meanwhile, and a project dropped on it during the run when given; back
        once the three exports have ended and the program has settled."""
        exports = self.r.log_text().count("] Export took ")
        self.key("F8")
        opened = self.settled_shot(name + "_window")
        # The window's height follows its rows: its "Export Variations" button is found by its
        # accent colour.
        ox, oy = self.origin[0], self.origin[1]
        x0, y0, x1, y1 = self.box(VARIATIONS_BUTTON_AREA)
        accent = [(x, y) for y in range(y0, y1, 2) for x in range(x0, x1, 2)
                  if (lambda p: p[2] > 150 and p[2] - p[0] > 60 and p[1] > 60)(opened.px(x, y))]
        self.assertTrue(accent, "Export Variations did not open")
        self.click((min(p[0] for p in accent) + max(p[0] for p in accent)) // 2 - ox,
                   (min(p[1] for p in accent) + max(p[1] for p in accent)) // 2 - oy)
        # Each move is taken while the export's frames go on (the program draws them slowly).
        for i in range(4):
            xdo(self.r.display, "mousemove", str(ox + 300 + 40 * i), str(oy + WINDOW_H - 60))
            time.sleep(0.5)
        if drop:
            # Back once the program has answered the drop (its frames are slow during the run).
            xdnd.drop_files(self.r.display, self.wid, [drop])
        end = time.time() + 900
        while time.time() < end and self.r.log_text().count("] Export took ") < exports + 3 and self.proc.poll() is None:
            time.sleep(2)
        self.assertEqual(self.r.log_text().count("] Export took "), exports + 3, self.r.log_text()[-3000:])
        self.settled(what="the variation run")

    def variation_run_leaves_the_project_as_it_was(self, copies):
        """An unedited project and a run with its stored settings (a project copy of each
        variation, or none): afterwards the title and the Edit menu's Undo row are as before the
        run (no "(Edited)", Undo disabled). The name of the screenshots and the title's and Undo
        row's pixels."""
        name = "variations_history_" + ("copies" if copies else "no_copies")
        options = ("frames", "4", "variations", "3") + (() if copies else ("no-copies",))
        self.open_window(config="export_warn_on_overwrite = false\n", shortcuts="f8 = open-export-variations\n",
                         project_options=options)
        title, undo = self.title_and_undo(name + "_before")
        self.run_variations(name)
        after_title, after_undo = self.title_and_undo(name + "_after")
        # Pixel lists compared whole (a diff of them would say nothing a screenshot does not).
        self.assertTrue(after_title == title, "the title changed with the run")
        self.assertTrue(after_undo == undo, "Undo is enabled after the run")
        self.assertEqual(os.path.isdir(os.path.join(self.r.root, "copies")), copies)
        return name, title, undo

    def test_a_variation_run_with_copies_leaves_the_title_and_the_history_as_they_were(self):
        # An edit after the run shows in both, so the comparison can see them change.
        name, title, undo = self.variation_run_leaves_the_project_as_it_was(copies=True)
        self.edit_by_randomizing(name + "_")
        edited_title, edited_undo = self.title_and_undo(name + "_edited")
        self.assertTrue(edited_title != title, "an edit does not show in the title")
        self.assertTrue(edited_undo != undo, "an edit does not enable Undo")
        self.quit_and_read_config()

    def test_a_variation_run_without_copies_leaves_the_title_and_the_history_as_they_were(self):
        # Then a second run with a project dropped during it: the dropped project opens once the
        # run has ended, without the question about unsaved changes (which would hold the load
        # until it was answered).
        name, _, _ = self.variation_run_leaves_the_project_as_it_was(copies=False)
        other = os.path.join(self.r.root, "other.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", other, "voxels", "32", "32", "32", "frames", "4"],
                       check=True, timeout=120)
        loads = self.r.log_text().count("load project")
        self.run_variations(name + "_drop", drop=other)
        self.assertTrue(app_test.wait_for_log(self.r, f"'{other}' opens when the export has ended", 120),
                        "the log does not say that the dropped project waits")
        opened = app_test.poll(lambda: self.r.log_text().count("load project"), lambda n: n > loads, 120)
        self.assertEqual(opened, loads + 1, "the dropped project did not open after the run:\n" + self.r.log_text()[-3000:])
        shown = self.settled_shot(name + "_dropped_open")
        code, err = self.quit_answering(shown, answer=None)
        self.assertEqual(code, 0, err[-3000:])

    def test_parameters_panel_shows_import_and_curve_rows(self):
        # The small project with an Import node of a two-object OBJ file above the Simulation
        # node. Window pixels at scale 1: the Import node's title in the graph, the row under
        # "Filepath" where "Reimport" appears once the file is in, the Particles emitter's
        # title, its "Shape" tab, and the curve editor's cell on that tab.
        import_title, reimport_row = IMPORT_TITLE, REIMPORT_ROW
        obj = os.path.join(self.r.root, "two.obj")
        with open(obj, "w", encoding="utf-8") as f:
            f.write("o Tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no Quad\nv 0 0 1\nv 2 0 1\nv 2 2 1\nv 0 2 1\nf 4 5 6 7\n")
        self.open_window(project_options=("frames", "4", "import", obj))
        ox, oy, _, _ = self.origin
        graph_body = (ox + 860, oy + 70, ox + WINDOW_W - 40, oy + 400)
        base = self.shot("import_graph")
        self.assertGreater(len(base.colours(*graph_body)), 40, "the Node Graph panel shows no nodes")
        row = (ox + reimport_row[0], oy + reimport_row[1], ox + reimport_row[2], oy + reimport_row[3])
        shown = self.click_and_shot(import_title, "parameters_import")
        self.assertNotEqual(shown.colours(*row), base.colours(*row), "no Reimport row under the file path")
        # The Control tab lists the file's two meshes in the pin selector.
        meshes = (ox + 1100, oy + 640, ox + 1500, oy + 860)
        control = self.click_and_shot(CONTROL_TAB, "parameters_import_control")
        self.assertNotEqual(control.colours(*meshes), shown.colours(*meshes), "the Control tab shows no selectors")
        # Scrolled down, the Meshes selector with the file's two objects.
        self.send("mousemove", str(ox + 1500), str(oy + 780))
        for _ in range(11):
            self.send("click", "5")
        self.settled_shot("parameters_import_meshes")
        # The graph panned right and down (middle button) brings the Particles emitter in.
        ox2, oy2 = ox + 1000, oy + 150
        self.send("mousemove", str(ox2), str(oy2))
        self.send("mousedown", "2")
        for i in range(1, 11):
            self.send("mousemove", str(ox2 + 30 * i), str(oy2 + 35 * i))
        self.send("mouseup", "2")
        # The emitter's title is pressed once the panned graph has settled.
        panned = self.settled_shot("graph_panned")
        details = (ox + 870, oy + 560, ox + WINDOW_W - 20, oy + 860)
        emitter = self.click_and_shot(EMITTER_TITLE, "parameters_emitter")
        self.assertNotEqual(emitter.colours(*details), panned.colours(*details), "the emitter's details are not shown")
        # Its Shape tab holds the size curve: the editor with its rulers and preset row.
        emitter = self.settled_shot("parameters_emitter")
        curve = self.click_and_shot(SHAPE_TAB, "parameters_curve_row")
        self.assertNotEqual(curve.colours(*details), emitter.colours(*details), "the Shape tab shows nothing")


if __name__ == "__main__":
    app_test.main()
