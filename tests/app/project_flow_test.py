#!/usr/bin/env python3
"""Saving, opening, exporting and undo as a new user meets them in the running program: saving
through a stand-in "zenity" on the program's PATH, the message that names the program to install
when no dialog program is found, "Export Now" on first use, the home screen's New and Open
buttons and a Recent Projects tile, New and Open starting the frame counter at 0, undo and redo
of a voxel count, the Render node's flipbook size row, and the export of an untitled project
that asks for it to be saved first. Judged on the files written, the
saved project read back with project_dump, the clipboard copy of a message box, config.ini and
the log; screenshots (FUMORAXY_SHOTS) for looking at."""
import json
import re
import os
import stat
import subprocess
import threading
import time
import unittest

import app_test
from import_cost_test import is_instrumented
from app_test import (APPLY_BUTTON, APPLY_ROW, CANCEL, CURRENT_SIZE, DONT_SAVE, MENU_ROW_Y, MENU_X, SAVE, Window_Case,
                      WINDOW_W, STRIP_H, window_info, xdo)

PROJECT_DUMP = os.environ.get("FUMORAXY_PROJECT_DUMP", "")
PROJECT_EDIT = os.environ.get("FUMORAXY_PROJECT_EDIT", "")
FS_FAULTS = os.environ.get("FUMORAXY_FS_FAULTS", "")

# The home screen's navigation column (window pixels, scale 1): its New Project and Open
# Project buttons, and the home button in the strip that brings the home screen back.
NAV = (20, 60, 270, 340)
NEW_PROJECT, OPEN_PROJECT = (145, 95), (145, 131)
HOME_BUTTON = (45, 12)
# The first Recent Projects tile of the Home section.
RECENT_TILE = (420, 200)
# File > Recent Projects... (the third row) and the first project of its submenu beside it.
RECENT_ROW = (MENU_X["File"] + 20, MENU_ROW_Y[2])
RECENT_FIRST = (320, MENU_ROW_Y[2])
# The middle of the caption strip, where the project's title is written.
TITLE = (650, 8, 1050, 30)
# The timeline's time and frame fields.
TIME_FIELDS = (214, 485, 330, 500)
# The Simulation node's title in the graph, its Domain tab's first voxel-count box, the rows of
# "Current Size" and of "Apply New Resolution".
# The Render node's Flipbook Size row once the Parameter Palette has scrolled to it: its W and
# H fields.
FLIPBOOK_ROW, FLIPBOOK_W, FLIPBOOK_H = (1000, 585, 1480, 615), (1143, 600), (1308, 600)
# The parameters panel, where the active node's rows are drawn, and its part below the tabs.
PARAMETERS = (860, 560, WINDOW_W - 20, 870)
EXPORT_ROWS = (860, 620, WINDOW_W - 20, 870)


def project_dump(path):
    r = app_test.tool([PROJECT_DUMP, path])
    if r.returncode != 0:
        raise AssertionError(f"{path}: {r.stderr}")
    return json.loads(r.stdout.splitlines()[0])


def saved_value(path, pick):
    """pick(project_dump(path)), or None while the file cannot be read whole."""
    try:
        return pick(project_dump(path))
    except (AssertionError, ValueError, IndexError, KeyError, OSError):
        return None


class Project_Flow_Test(Window_Case):
    def tools(self, answer=None):
        """A folder for the program's PATH; with an answer, a stand-in "zenity" in it that writes
        its arguments to dialog_arguments and prints the answer."""
        folder = os.path.join(self.r.root, "tools")
        os.makedirs(folder, exist_ok=True)
        if answer is not None:
            asked = os.path.join(self.r.root, "dialog_arguments")
            script = os.path.join(folder, "zenity")
            with open(script, "w", encoding="utf-8") as f:
                f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{asked}"\nprintf "%s\\n" "$(cat "{answer}")"\n')
            os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)
        return folder

    def answer(self, path):
        """What the stand-in dialog prints next."""
        with open(os.path.join(self.r.root, "answer"), "w", encoding="utf-8") as f:
            f.write(path)
        return os.path.join(self.r.root, "answer")

    def program_path(self, path):
        """The program, when started next, has `path` as its whole PATH; the display is started
        first and the test's own tools keep theirs."""
        start = self.r.start

        def started(args, display=True):
            self.r.start_display()
            saved = os.environ.get("PATH", "")
            os.environ["PATH"] = path
            try:
                return start(args, display)
            finally:
                os.environ["PATH"] = saved
        self.r.start = started

    def small_project(self, name="small.fumo"):
        path = os.path.join(self.r.root, name)
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", path, "voxels", "32", "32", "32", "frames", "4"],
                       check=True, timeout=120)
        return path

    def press_until(self, stroke, done, timeout=120):
        """The stroke pressed once, then whether done() holds by the timeout (a hang guard)."""
        self.key(stroke)
        end = time.time() + timeout
        while not done() and time.time() < end:
            time.sleep(0.5)
        return done()

    def log_count(self, text):
        return self.r.log_text().count(text)

    def copied_message(self, box, before, name, timeout=120):
        """The text of the message box that the last input brings up in `box` (root pixels):
        waited for until the box differs from the screenshot `before`, then copied with one
        Ctrl+C. The input is never made again, so a lost one fails; so does a box that does not
        show within the limit, or a copy that leaves the clipboard as it was (empty, or an
        earlier message's text)."""
        shown = app_test.poll(lambda: self.settled_shot(name),
                              lambda s: s.colours(*box) != before.colours(*box), timeout)
        self.assertNotEqual(shown.colours(*box), before.colours(*box), f"no message box within {timeout} s")
        return self.copy_text()

    def test_saving_an_untitled_project_goes_through_the_dialog_program(self):
        small = self.small_project()
        target = os.path.join(self.r.root, "saved", "first.fumo")
        os.makedirs(os.path.dirname(target))
        answer = self.answer(target)
        tools = self.tools(answer)
        # New projects come from the small project as the template: untitled, so Ctrl+S asks.
        self.program_path(tools + os.pathsep + os.environ.get("PATH", ""))
        self.open_window(config=f"template_project = {small}\n", project=small)
        loads = self.log_count("load project")
        self.assertTrue(self.press_until("ctrl+n", lambda: self.log_count("load project") > loads), "Ctrl+N made no project")
        self.assertTrue(self.press_until("ctrl+s", lambda: os.path.exists(target)), "Ctrl+S wrote nothing")
        self.shot("saved_through_dialog")
        with open(os.path.join(self.r.root, "dialog_arguments"), encoding="utf-8") as f:
            self.assertIn("--save", f.read().split("\n"))
        # A whole project, read back by the project reader.
        end = time.time() + 30
        while time.time() < end and os.path.getsize(target) < os.path.getsize(small) // 2:
            time.sleep(0.5)
        self.assertEqual(len(project_dump(target)["renders"]), 1)
        # The program found the dialog program and keeps that choice.
        config = self.quit_and_read_config()
        self.assertRegex(config, r"(?m)^dialog_provider = zenity$")
        self.assertRegex(config, rf"(?m)^project\d+ = {re.escape(target)}$")

    def test_without_a_dialog_program_a_message_names_the_one_to_install(self):
        empty = self.tools()
        self.program_path(empty)
        self.open_window()
        box = self.box((WINDOW_W // 2 - 200, 300, WINDOW_W // 2 + 200, 600))
        before = self.shot("no_dialog_before")
        # Save As asks for a file: the message box comes up instead (its text, copied with
        # Ctrl+C, says which program to install).
        self.key("ctrl+shift+s")
        text = self.copied_message(box, before, "no_dialog_message")
        self.assertIn("No file dialog program was found", text)
        self.assertIn("Install zenity", text)
        self.assertIn("Missing save file dialog implementation", self.r.log_text())
        # Return closes it; the fallback is not written into config.ini.
        self.key("Return")
        config = self.quit_and_read_config()
        self.assertNotIn("dialog_provider", config)

    def test_the_missing_dialog_message_takes_a_click_within_one_slow_frame(self):
        # Each frame sleeps 1.5 s. Okay is clicked and the pointer moves on at once, all while one
        # frame sleeps: the release is judged where it happened, and the message closes.
        self.program_path(self.tools())
        self.open_window(config="debug_sleep = 1.5\n")
        ox, oy, _, _ = self.origin
        box = self.box((WINDOW_W // 2 - 200, 300, WINDOW_W // 2 + 200, 600))
        rest = (str(ox + 400), str(oy + app_test.WINDOW_H - 12))
        self.send("mousemove", *rest)
        before = self.settled_shot("slow_no_dialog_before")
        self.key("ctrl+shift+s")
        self.send("mousemove", *rest)
        shown = self.settled_shot("slow_no_dialog_message")
        self.assertNotEqual(shown.colours(*box), before.colours(*box), "no message about the dialog program")
        okay = self.accent_box(shown, box)
        self.assertIsNotNone(okay, "no Okay button in the message")
        self.send("mousemove", str((okay[0] + okay[2]) // 2), str((okay[1] + okay[3]) // 2))
        self.frames_after(1)
        xdo(self.r.display, "click", "1", "mousemove", *rest)
        closed = self.settled_shot("slow_no_dialog_closed")
        self.assertEqual(closed.colours(*box), before.colours(*box), "the click on Okay was lost")

    def test_a_project_with_a_damaged_header_says_why_and_is_not_opened(self):
        """A project with one flipped bit in its header (the node count's high bit; the hash does
        not cover the header) is refused at start with a message that says the header is damaged;
        the program goes on with a new project, and the file is never written. Then File > Open
        of a named pipe that a writer holds open and never writes to: refused at once with the
        reason, and the window goes on drawing (it used to wait on the pipe for ever)."""
        path = self.small_project("flipped.fumo")
        with open(path, "rb") as f:
            flipped = bytearray(f.read())
        flipped[35] ^= 0x80
        with open(path, "wb") as f:
            f.write(flipped)
        pipe = os.path.join(self.r.root, "pipe.fumo")
        os.mkfifo(pipe)
        holder = os.open(pipe, os.O_RDWR | os.O_NONBLOCK)
        self.addCleanup(os.close, holder)
        self.program_path(self.tools(self.answer(pipe)) + os.pathsep + os.environ.get("PATH", ""))
        self.open_window(project=path)
        # The message comes up at start, so the window has settled with it shown (there is no
        # picture without it to wait against): its Okay button is there, and one Ctrl+C copies
        # its text. The key is never pressed again, so a lost one fails.
        box = self.box((WINDOW_W // 2 - 200, 300, WINDOW_W // 2 + 200, 600))
        shown = self.settled_shot("damaged_header_message")
        self.assertIsNotNone(self.accent_box(shown, box), "no message box with an Okay button at start")
        text = self.copy_text()
        self.assertIn(f'The project "{path}" was unable to load.', text)
        self.assertIn("Error: the project's header does not match its check value: the file is damaged", text)
        self.assertIn(f"Failed to load project {path} -- the project's header does not match its check value",
                      self.r.log_text())
        self.key("Return")
        # File > Open answered with the pipe: its message, copied once it shows.
        closed = self.settled_shot("damaged_header_closed")
        self.key("ctrl+o")
        text = self.copied_message(box, closed, "pipe_message")
        self.assertIn(f'The project "{pipe}" was unable to load.\n\nError: {pipe} is not a regular file', text)
        self.assertIn(f"Failed to load project {pipe} -- {pipe} is not a regular file", self.r.log_text())
        self.key("Return")
        config = self.quit_and_read_config()
        # Not opened: not among the recent projects, and never saved over.
        self.assertNotIn(path, config)
        self.assertNotIn(pipe, config)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), bytes(flipped))

    def open_render_parameters(self, search="Render"):
        """The Render node made the active node through the Parameter Palette (the first match of
        `search`), its rows shown in the parameters panel; the screenshot."""
        before = self.shot("render_before")
        params = self.box(PARAMETERS)

        def act():
            self.key("ctrl+p")
            self.type_text(search)
            self.key("Return")
        return self.act_and_shot(act, "render_parameters")

    def accent_box(self, shot, box):
        """The bounding box (root pixels) of the accent-coloured button in the box, or None."""
        x0, y0, x1, y1 = box
        found = [(x, y) for y in range(y0, y1, 2) for x in range(x0, x1, 2)
                 if (lambda p: p[2] > 150 and p[2] - p[0] > 60 and p[1] > 60)(shot.px(x, y))]
        if not found:
            return None
        xs, ys = [p[0] for p in found], [p[1] for p in found]
        return min(xs), min(ys), max(xs), max(ys)

    def test_export_now_on_first_use_writes_the_images(self):
        small = self.small_project()
        out = os.path.join(self.r.root, "small")
        self.open_window(project=small)
        # The palette scrolls the Render node's rows to its last frame rows, above "Export Now".
        shot = self.open_render_parameters("Number of Frames")
        shot = self.settled_shot("export_now_shown")
        button = self.accent_box(shot, self.box(EXPORT_ROWS))
        self.assertIsNotNone(button, "no Export Now button in the Render node's rows")
        ox, oy = self.origin[0], self.origin[1]
        x, y = (button[0] + button[2]) // 2 - ox, (button[1] + button[3]) // 2 - oy
        # One click: the export sets the simulation up with a step before its first image (the
        # limit is a hang guard).
        self.click(x, y)
        end = time.time() + app_test.HANG_SECONDS
        while not (os.path.isdir(out) and os.listdir(out)) and time.time() < end and self.proc.poll() is None:
            time.sleep(0.5)
        self.shot("export_now_started")
        self.assertTrue(os.path.isdir(out) and os.listdir(out), "Export Now wrote nothing")
        self.assertNotIn("invalid filepath", self.r.log_text())

    # Export Now of a Render node whose images at the largest size its boxes take the process's
    # address space cannot hold: a box says what could not be had, before any of the driver's
    # storage is made; the window goes on with its project as it was and ends cleanly. It used
    # to end by abort in the driver a frame later.
    def test_export_now_of_images_the_memory_cannot_hold_is_refused_in_a_box(self):
        if is_instrumented(app_test.PROGRAM):
            self.skipTest("a sanitizer build cannot start under an address-space limit")
        small = os.path.join(self.r.root, "small_sequence.fumo")
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", small, "voxels", "32", "32", "32", "frames", "4",
                        "sequence"], check=True, timeout=120)
        project = os.path.join(self.r.root, "large.fumo")
        subprocess.run([PROJECT_EDIT, small, project, "Render.sizes.sprite_size=16384"], check=True, timeout=120)
        with open(project, "rb") as f:
            before_bytes = f.read()
        self.write_config()
        self.proc = self.r.start([project, "--nosplash"], prefix=["prlimit", f"--as={3 << 30}"])
        self.wait_for_window()
        self.settled(what="the window was shown")
        shot = self.open_render_parameters("Number of Frames")
        shot = self.settled_shot("large_export_now_shown")
        button = self.accent_box(shot, self.box(EXPORT_ROWS))
        self.assertIsNotNone(button, "no Export Now button in the Render node's rows")
        ox, oy = self.origin[0], self.origin[1]
        box = self.box((WINDOW_W // 2 - 200, 300, WINDOW_W // 2 + 200, 600))
        self.click((button[0] + button[2]) // 2 - ox, (button[1] + button[3]) // 2 - oy)
        text = self.copied_message(box, shot, "large_export_refused")
        self.assertRegex(text, r"Render: its 16384 x 16384 pictures need [0-9.]+ GB of graphics memory, more than "
                               r"three quarters of the [0-9.]+ [KMG]B this process may still map under its "
                               r"address-space limit of 3.2 GB \(RLIMIT_AS\); nothing was exported\.")
        self.assertIsNone(self.proc.poll(), "the run ended at the export: " + self.r.log_text()[-3000:])
        # Where the box's words are: the graph's before the click, and again once it is closed.
        words = self.box((WINDOW_W // 2 - 150, 440, WINDOW_W // 2 + 150, 515))
        self.assertNotEqual(self.shot("large_export_box").colours(*words), shot.colours(*words))
        # Its button closes the box; the window answers with its project as it was.
        self.key("Return")
        closed = self.settled_shot("large_export_box_closed")
        self.assertEqual(closed.colours(*words), shot.colours(*words), "the box stayed")
        self.assertIsNone(self.proc.poll(), "the run ended after the box: " + self.r.log_text()[-3000:])
        out = os.path.join(self.r.root, "large")
        self.assertFalse(os.path.isdir(out) and os.listdir(out), "a refused export wrote something")
        self.proc.terminate()
        _, err = self.proc.communicate(timeout=120)
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        with open(project, "rb") as f:
            self.assertEqual(f.read(), before_bytes, "the project file changed")

    def test_exporting_an_untitled_project_asks_to_save_it_first(self):
        small = self.small_project()
        target = os.path.join(self.r.root, "saved", "named.fumo")
        os.makedirs(os.path.dirname(target))
        self.program_path(self.tools(self.answer(target)) + os.pathsep + os.environ.get("PATH", ""))
        self.open_window(config=f"template_project = {small}\n", project=small)
        loads = self.log_count("load project")
        self.assertTrue(self.press_until("ctrl+n", lambda: self.log_count("load project") > loads), "Ctrl+N made no project")
        # The export folder is "$(projectdir)/$(project)": the box asks for a save instead of
        # calling the path invalid.
        shot = self.open_render_parameters("Number of Frames")
        shot = self.settled_shot("untitled_export_rows")
        button = self.accent_box(shot, self.box(EXPORT_ROWS))
        self.assertIsNotNone(button, "no Export Now button in the Render node's rows")
        ox, oy = self.origin[0], self.origin[1]
        box = self.box((WINDOW_W // 2 - 200, 300, WINDOW_W // 2 + 200, 600))
        self.click((button[0] + button[2]) // 2 - ox, (button[1] + button[3]) // 2 - oy)
        text = self.copied_message(box, shot, "untitled_export_asked")
        self.assertIn("Save the project first", text)
        self.assertNotIn("invalid filepath", self.r.log_text())
        # Its first button, Save As, goes through the file dialog and writes the project.
        self.assertTrue(self.press_until("Return", lambda: os.path.exists(target)), "Save As wrote nothing")
        self.assertFalse(os.path.exists(os.path.join(self.r.root, "saved", "named")), "the export ran anyway")

    def test_the_home_screens_buttons_and_a_recent_tile_open_projects(self):
        small = self.small_project()
        recent = self.small_project("recent.fumo")
        answer = self.answer(small)
        tools = self.tools(answer)
        with open(os.path.join(self.r.program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write(f"[General]\nversion = 1.2.3\nplay_on_load = false\ntemplate_project = {small}\n"
                    f"[Recent Projects]\nproject0 = {recent}\n")
        self.program_path(tools + os.pathsep + os.environ.get("PATH", ""))
        self.proc = self.r.start(["--nosplash"])
        self.wait_for_window()
        nav = self.box(NAV)
        home = self.settled_shot("home_start")
        self.assertGreater(len(home.colours(*nav)), 4, "no home screen navigation")
        for what, act in (("new", lambda: self.click(*NEW_PROJECT)),
                          ("open", lambda: self.click(*OPEN_PROJECT)),
                          ("ctrl_o", lambda: self.key("ctrl+o")),
                          ("recent", lambda: self.click(*RECENT_TILE))):
            with self.subTest(what=what):
                loads = self.log_count("load project")
                left = self.act_and_shot(act, f"home_{what}")
                self.assertNotEqual(left.colours(*nav), home.colours(*nav), f"{what}: the home screen stayed")
                self.assertGreater(self.log_count("load project"), loads, f"{what}: no project was loaded")
                # Back to the home screen for the next one.
                home = self.act_and_shot(lambda: self.click(*HOME_BUTTON), f"home_back_{what}")
        with open(os.path.join(self.r.root, "dialog_arguments"), encoding="utf-8") as f:
            self.assertEqual(f.read().split("\n").count("--file-selection"), 2)

    def test_a_recent_tile_opened_while_another_tiles_preview_is_still_read(self):
        """A recent project lies on a slow network share: the preloaded fault library holds every
        background read of it until the test lets it go, so its tile's preview is still being
        read when the tile is clicked. Opening it leaves the home screen, which gives that preview
        up: the program waits for the read, opens the project and runs on."""
        fast = self.small_project("fast.fumo")
        slow = self.small_project("slow.fumo")
        pause = os.path.join(self.r.root, "pause")
        with open(os.path.join(self.r.program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write(f"[General]\nversion = 1.2.3\nplay_on_load = false\n"
                    f"[Recent Projects]\nproject0 = {fast}\nproject1 = {slow}\n")
        env = self.r.env()
        env.update(LD_PRELOAD=FS_FAULTS, FUMO_FS_FAULTS="pause-read", FUMO_FS_PAUSE=pause, FUMO_FS_PAUSE_FILE=slow)
        # The sanitizer runtime no longer comes first among the libraries.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        self.proc = app_test.Program(self.r.outputs, [self.r.program, "--nosplash"], env=env, cwd=self.r.root,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.wait_for_window()
        self.assertTrue(app_test.wait_for_held_read(self.proc, pause, timeout=120),
                        "the slow tile's preview was never read")
        loads = self.log_count("load project")
        # The share answers 3 s after the click (the click returns once the window has taken it,
        # and the window waits for the read).
        answer = threading.Timer(3.0, lambda: open(pause + ".go", "w").close())
        answer.start()
        try:
            self.click(*RECENT_TILE)
        finally:
            answer.join()
        end = time.time() + 120
        while self.log_count("load project") == loads and self.proc.poll() is None and time.time() < end:
            time.sleep(0.2)
        log = self.r.log_text()
        self.assertNotIn("A fatal error occurred", log, log[-3000:])
        self.assertIsNone(self.proc.poll(), "the program ended: " + log[-3000:])
        self.assertGreater(self.log_count("load project"), loads, "the tile opened nothing")

    def hover(self, point):
        """The pointer moved to the point (window pixels): a submenu opens under it."""
        self.send("mousemove", str(self.origin[0] + point[0]), str(self.origin[1] + point[1]))

    def replace_edited_project(self, path, answer):
        """The project edited, then replaced by `path` ("new": Ctrl+N; "open": Ctrl+O; "recent":
        File > Recent Projects' first entry; "home new" and "home recent": the home screen's New
        Project button and its first Recent Projects tile) and the unsaved-changes prompt answered
        with `answer`. The screenshots of the edited project before the prompt, with the prompt
        and after the answer."""
        name = f"{path.replace(' ', '_')}_{ {SAVE: 'save', DONT_SAVE: 'dont_save', CANCEL: 'cancel'}[answer]}"
        self.edit_by_randomizing(name + "_")
        edited = self.settled_shot(name + "_edited")
        acts = {
            "new": lambda: self.key("ctrl+n"),
            "open": lambda: self.key("ctrl+o"),
            "recent": lambda: (self.click(MENU_X["File"], STRIP_H // 2), self.hover(RECENT_ROW), self.click(*RECENT_FIRST)),
            "home new": lambda: (self.click(*HOME_BUTTON), self.click(*NEW_PROJECT)),
            "home recent": lambda: (self.click(*HOME_BUTTON), self.click(*RECENT_TILE)),
        }
        prompt = self.act_and_shot(acts[path], name + "_prompt")
        answered = self.act_and_shot(lambda: self.click(*answer), name + "_answered")
        return edited, prompt, answered

    def test_an_edited_project_replaced_by_every_path_and_answer(self):
        """Each way of replacing an edited project from the window, answered "Don't Save",
        "Save" or "Cancel": the program goes on with its window mapped, the project replaced
        (or kept on Cancel), a project saved on "Save", and config.ini written at the quit with
        the projects opened and saved among its recent ones. The answer is taken while the
        viewport and the other panels draw the project it replaces. The title strip after the
        answer is the replacing project's, as New and Open of a project that was not edited
        (with no prompt) show it first; an unsaved project keeps its own title with "(Edited)"."""
        small = self.small_project()
        other = self.small_project("other.fumo")
        answer = self.answer(other)
        self.program_path(self.tools(answer) + os.pathsep + os.environ.get("PATH", ""))
        # New projects are untitled copies of the small project: "Save" on them asks for a name.
        self.open_window(config=f"template_project = {small}\n[Recent Projects]\nproject0 = {other}\n", project=small)
        title = self.box(TITLE)
        # The titles the replacing projects show: an untitled one and the other project, each
        # made from the small project unedited, which no prompt stands before.
        opened = self.settled_shot("replace_small")
        untitled = self.act_and_shot(lambda: self.key("ctrl+n"), "replace_untitled_title")
        self.assertNotEqual(untitled.colours(*title), opened.colours(*title), "Ctrl+N made no untitled project")
        loads = self.log_count("load project")
        shown = self.act_and_shot(lambda: self.key("ctrl+o"), "replace_other_title")
        self.assertGreater(self.log_count("load project"), loads, "Ctrl+O opened nothing")
        titles = {"new": untitled.colours(*title), "home new": untitled.colours(*title), "open": shown.colours(*title),
                  "recent": shown.colours(*title), "home recent": shown.colours(*title)}
        self.assertNotEqual(titles["new"], titles["open"])
        cases = [("new", DONT_SAVE), ("new", SAVE), ("new", CANCEL), ("open", DONT_SAVE), ("open", SAVE),
                 ("recent", DONT_SAVE), ("recent", SAVE), ("home new", DONT_SAVE), ("home new", SAVE),
                 ("home recent", DONT_SAVE), ("home recent", CANCEL)]
        saved = []
        for path, button in cases:
            # A program that ended leaves nothing for the cases after it to look at.
            self.assertIsNone(self.proc.poll(), "the program ended on an earlier replacement")
            with self.subTest(path=path, answer=button):
                loads = self.log_count("load project")
                # An untitled project saved goes through the dialog to a file of its own; one
                # with a file is written there. Opening asks the dialog for the other project.
                target = os.path.join(self.r.root, f"saved_{len(saved)}.fumo")
                with open(answer, "w", encoding="utf-8") as f:
                    f.write(target if button == SAVE and path != "open" else other)
                started = time.time()
                edited, prompt, answered = self.replace_edited_project(path, button)
                self.assertIsNone(self.proc.poll(), f"the program ended: {self.proc.returncode}")
                self.assertEqual(window_info(self.r.display, self.wid)["Map State"], "IsViewable")
                if button == CANCEL:
                    self.assertEqual(self.log_count("load project"), loads, "Cancel replaced the project")
                    # The home screen draws its strip anew; the project's view keeps its title.
                    if not path.startswith("home"):
                        self.assertEqual(answered.colours(*title), edited.colours(*title), "Cancel left the edited project")
                    continue
                self.assertGreater(self.log_count("load project"), loads, "no project was loaded")
                # The replacement is drawn: the title no longer names the edited project (the
                # prompt's shot cannot say so: its shade covers the strip) but the new one.
                self.assertNotEqual(answered.colours(*title), edited.colours(*title),
                                    "the window still shows the edited project")
                self.assertEqual(answered.colours(*title), titles[path], "the title is not the new project's")
                if button == SAVE:
                    files = [os.path.join(self.r.root, n) for n in os.listdir(self.r.root) if n.endswith(".fumo")]
                    written = [f for f in files if os.path.getmtime(f) >= started]
                    self.assertTrue(written, "Save wrote nothing")
                    saved.extend(written)
        config = self.quit_and_read_config()
        self.assertTrue(any(os.path.join(self.r.root, "saved_") in line for line in config.splitlines()),
                        "config.ini lacks the projects saved on the way")
        self.assertIn(other, config)

    def test_new_and_open_start_the_frame_counter_at_zero(self):
        small = self.small_project()
        answer = self.answer(small)
        tools = self.tools(answer)
        self.program_path(tools + os.pathsep + os.environ.get("PATH", ""))
        self.open_window(config=f"template_project = {small}\n", project=small)
        fields = self.box(TIME_FIELDS)
        zero = self.settled_shot("counter_zero")
        for stroke in ("ctrl+n", "ctrl+o"):
            with self.subTest(stroke=stroke):
                # Playing moves the counter on; the project made or opened starts from 0.
                # A playing project never settles: the counter is watched until it moves.
                self.key("space")
                ran = self.shot_when(lambda s: s.colours(*fields) != zero.colours(*fields), f"counter_running_{stroke}",
                                     timeout=60)
                self.assertNotEqual(ran.colours(*fields), zero.colours(*fields), "playing did not move the counter")
                self.key("space")
                back = self.act_and_shot(lambda: self.key(stroke), f"counter_after_{stroke}")
                self.assertEqual(back.colours(*fields), zero.colours(*fields), f"{stroke}: the counter did not start at 0")

    def test_undo_and_redo_of_a_voxel_count_keep_its_apply_button(self):
        small = self.small_project()
        self.open_window(project=small)
        ox, oy, _, _ = self.origin
        current, apply_row = self.box(CURRENT_SIZE), self.box(APPLY_ROW)
        shown, requested = self.request_voxel_count("resolution")
        self.send("mousemove", str(ox + 300), str(oy + 700))
        requested = self.settled_shot("resolution_requested")
        # Undo takes the request back; redo brings it and its button back.
        undone = self.act_and_shot(lambda: self.key("ctrl+z"), "resolution_undone")
        self.assertEqual(undone.colours(*apply_row), shown.colours(*apply_row), "undo left the button")
        redone = self.act_and_shot(lambda: self.key("ctrl+shift+z"), "resolution_redone")
        self.assertNotEqual(redone.colours(*apply_row), undone.colours(*apply_row), "redo lost Apply New Resolution")
        # The button still applies it.
        applied = self.click_and_shot(APPLY_BUTTON, "resolution_applied")
        self.assertNotEqual(applied.colours(*current), redone.colours(*current), "the redone request did not apply")
        self.assertTrue(self.press_until("ctrl+s", lambda: saved_value(small, lambda d: d["simulation"]["num_voxels"][0]) == 64),
                        project_dump(small)["simulation"])

    def test_the_flipbook_size_row_edits_its_numbers(self):
        small = self.small_project()
        self.open_window(project=small)
        # The palette scrolls the Render node's rows to the Flipbook Size row.
        shown = self.open_render_parameters("Flipbook Size")
        row = self.box(FLIPBOOK_ROW)
        shown = self.settled_shot("flipbook_shown")
        for field, value in ((FLIPBOOK_W, "1024"), (FLIPBOOK_H, "512")):
            before = shown
            self.click(*field)
            self.key("ctrl+a")
            self.type_text(value)
            self.key("Return")
            shown = self.settled_shot(f"flipbook_{value}")
        self.settled_shot("flipbook_typed")
        self.assertTrue(self.press_until("ctrl+s", lambda: saved_value(small, lambda d: d["renders"][0]["flipbook_size"]) == [1024, 512]),
                        project_dump(small)["renders"])

if __name__ == "__main__":
    app_test.main()
