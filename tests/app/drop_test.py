#!/usr/bin/env python3
"""Project files dropped on the main window by the XDND protocol, as a file manager drops them:
without an export the dropped project opens (a name that does not end in ".fumo" opens
nothing and is refused in a message box); during an export from the window nothing replaces the project under it: the program
runs on, the export writes every frame whole, the progress window says that the dropped project
waits, and it opens once the export has ended, with the question about unsaved changes asked
only then, never under the progress window. With smooth UI a drop that lands in a UI frame run
from inside the step opens after the step. Judged on the log, the volumes written (read with
vdb_print) and which file Ctrl+S writes afterwards; screenshots (FUMORAXY_SHOTS) for looking at."""
import json
import os
import subprocess
import time

import app_test
from app_test import DONT_SAVE, FILE_EXPORT_ROW, MENU_X, SAVE, STRIP_H, WINDOW_H, WINDOW_W, assert_in_order
import xdnd

PROJECT_DUMP = os.environ.get("FUMORAXY_PROJECT_DUMP", "")
# The project's name and its " (Edited)" in the middle of the strip; the Import node's title in
# the graph of the small project with an import, and its Filepath box in the Parameters panel
# once the node is picked.
TITLE_BOX = (560, 6, 1140, 32)
IMPORT_TITLE = (1419, 273)
FILEPATH_BOX = (1300, 680)
RECOVERY = "recovery.fumo-recover"
# An empty part of the node graph's canvas, and the status bar (window pixels, default layout).
GRAPH_EMPTY = (1560, 380)
STATUS_BAR = (400, WINDOW_H - 12)
# Where a message box opens: the middle of the window.
MESSAGE_BOX = (WINDOW_W // 2 - 200, 300, WINDOW_W // 2 + 200, 600)


def dumped(path):
    """The saved project as the project reader reads it."""
    r = app_test.tool([PROJECT_DUMP, path])
    if r.returncode != 0:
        raise AssertionError(f"{path}: {r.stderr}")
    return json.loads(r.stdout.splitlines()[0])


def imported_files(path):
    """The files of the saved project's Import nodes, read with the project reader."""
    return dumped(path)["imports"]


def dropped_files_held(path):
    """The files of the saved project's Import nodes and the backplates of its Camera nodes."""
    d = dumped(path)
    return d["imports"] + d["backplates"]


class Drop_Test(app_test.Window_Case):
    def project(self, name, frames):
        path = os.path.join(self.r.root, name)
        subprocess.run([app_test.SMALL_PROJECT_TOOL, "write", path, "voxels", "32", "32", "32", "frames", str(frames)],
                       check=True, timeout=120)
        return path

    def drop(self, *paths, at=None):
        """The files dropped on the window at `at` (window pixels; default its middle), then back
        once the program has drawn three frames after the drop was taken."""
        root = None if at is None else (self.origin[0] + at[0], self.origin[1] + at[1])
        xdnd.drop_files(self.r.display, self.wid, list(paths), at=root)
        self.frames_after(3, what="the drop")

    def loads(self, at_least=0, timeout=120):
        """The projects the program has loaded, by its log, once there are `at_least` (the log's
        writer runs on a thread of its own, a moment behind), or after the timeout."""
        end = time.time() + timeout
        while self.r.log_text().count("load project") < at_least and time.time() < end:
            time.sleep(0.2)
        return self.r.log_text().count("load project")

    def assert_running(self, what):
        """Fails with the end of the program's error output when it has ended."""
        if self.proc.poll() is not None:
            _, err = self.proc.communicate(timeout=120)
            self.fail(f"the program ended after {what} with code {self.proc.returncode}:\n{err[-3000:]}")

    def saved_by_ctrl_s(self, candidates):
        """Ctrl+S, then which of the files it wrote (the open project is saved to its own file)."""
        before = {p: os.stat(p).st_mtime_ns for p in candidates}
        # The clock of the file system ticks coarser than a frame on some drives.
        time.sleep(0.05)
        self.key("ctrl+s")
        self.settled(what="ctrl+s")
        return [p for p in candidates if os.stat(p).st_mtime_ns != before[p]]

    def test_a_dropped_project_opens_and_another_name_does_not(self):
        small = self.project("small.fumo", 4)
        other = self.project("other.fumo", 4)
        # The same bytes under a name the program does not take for a project.
        shouted = os.path.join(self.r.root, "scene.FUMO")
        with open(other, "rb") as f, open(shouted, "wb") as g:
            g.write(f.read())
        self.open_window(project=small)
        for path, opens in ((shouted, False), (other, True)):
            with self.subTest(path=os.path.basename(path)):
                loads = self.loads()
                self.drop(path)
                self.settled(what="the drop")
                self.shot("drop_" + os.path.basename(path).replace(".", "_"))
                self.assert_running("the drop")
                self.assertEqual(self.loads(loads + (1 if opens else 0)), loads + (1 if opens else 0))
                if not opens:
                    # Refused in a message box, as every file nothing imports; Return closes it.
                    self.assertTrue(app_test.wait_for_log(self.r, f"The dropped file '{path}' was not imported", 60))
                    self.send("key", "Return")
        self.assertEqual(self.saved_by_ctrl_s([small, other, shouted]), [other], "the dropped project is not open")
        code, err = self.quit_answering(self.shot("drop_before_quit"), answer=None)
        self.assertEqual(code, 0, err[-3000:])

    def test_projects_dropped_while_the_step_runs_the_ui_open_after_it(self):
        """With smooth UI on, the simulator's yield runs UI frames in the middle of the step, so a
        drop usually lands in such a frame (each frame slowed to 0.2 s; the project playing, so
        that the step runs all the time): the dropped project becomes current after the step,
        never under it. Three drops, so that at least one lands inside a step; each opens paused."""
        small = self.project("small.fumo", 4)
        others = [self.project(f"other_{i}.fumo", 4) for i in range(3)]
        self.open_window(config="enable_smooth_ui = true\ndebug_sleep = 0.2\n", project=small)
        for other in others:
            # A project opens paused: each is played before the next drop.
            self.key("space")
            loads = self.loads()
            self.drop(other)
            self.frames_after(10, what="the drop")
            self.assert_running(f"the drop of {os.path.basename(other)}")
            self.assertEqual(self.loads(loads + 1), loads + 1, f"{os.path.basename(other)} was not loaded")
        self.settled_shot("drop_step_after")
        self.assertEqual(self.saved_by_ctrl_s([small, *others]), [others[-1]], "the last dropped project is not open")
        code, err = self.quit_answering(self.shot("drop_step_before_quit"), answer=None)
        self.assertEqual(code, 0, err[-3000:])

    def test_a_mesh_dropped_outside_the_node_graph_is_refused_in_words_and_on_it_imported(self):
        """Mesh files (OBJ, FBX in capitals, Alembic) dropped on the status bar, where nothing
        imports them, and a text file that nothing imports anywhere: a message says the file was
        not imported, and the log names it; Return closes the message and the project is as it
        was. The OBJ dropped on an empty part of the node graph, the pointer still resting on the
        status bar, becomes an Import node of that file, with no message: a drop lands where it
        names, not where the pointer is."""
        small = self.project("small.fumo", 4)
        meshes = {}
        for name, text in (("two.obj", "o Tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"),
                           ("scene.FBX", "not read"), ("anim.abc", "not read"), ("notes.txt", "a note")):
            meshes[name] = os.path.join(self.r.root, name)
            with open(meshes[name], "w", encoding="utf-8") as f:
                f.write(text)
        self.open_window(project=small)
        ox, oy = self.origin[0], self.origin[1]
        box = self.box(MESSAGE_BOX)
        self.assertEqual(imported_files(small), [])
        self.send("mousemove", str(ox + STATUS_BAR[0]), str(oy + STATUS_BAR[1]))
        before = self.settled_shot("drop_mesh_before")
        for name, path in meshes.items():
            with self.subTest(file=name):
                self.drop(path, at=STATUS_BAR)
                shown = self.settled_shot("drop_mesh_refused_" + name.replace(".", "_"))
                self.assert_running(f"the drop of {name}")
                self.assertNotEqual(shown.colours(*box), before.colours(*box), f"no message about {name}")
                self.assertTrue(app_test.wait_for_log(self.r, f"The dropped file '{path}' was not imported", 60),
                                self.r.log_text()[-3000:])
                self.send("key", "Return")
                closed = self.settled_shot("drop_mesh_closed_" + name.replace(".", "_"))
                self.assertEqual(closed.colours(*box), before.colours(*box), f"the message about {name} stayed")
        self.drop(meshes["two.obj"], at=GRAPH_EMPTY)
        self.settled_shot("drop_mesh_on_the_graph")
        self.assertEqual(self.r.log_text().count(f"The dropped file '{meshes['two.obj']}' was not imported"), 1,
                         "the drop on the node graph was refused")
        self.assertEqual(self.saved_by_ctrl_s([small]), [small])
        self.assertEqual(imported_files(small), [meshes["two.obj"]])
        # The import's end may change the node after the save (its outputs follow the file).
        code, err = self.quit_answering(self.shot("drop_mesh_before_quit"))
        self.assertEqual(code, 0, err[-3000:])

    def title(self, name):
        """The title's pixels once the program has settled, the pointer on the status bar."""
        self.send("mousemove", str(self.origin[0] + STATUS_BAR[0]), str(self.origin[1] + STATUS_BAR[1]))
        shot = self.settled_shot(name)
        x0, y0, x1, y1 = self.box(TITLE_BOX)
        return [shot.px(x, y) for y in range(y0, y1) for x in range(x0, x1)]

    def test_a_file_dropped_into_the_project_is_one_edit(self):
        """A mesh dropped on an empty part of the node graph (an Import node), an image there (a
        Camera node), a mesh dropped on the project's Import node and on that node's Filepath
        box: each drop is one edit like a typed one. The title says "(Edited)", the autosave
        writes the dropped file, one Ctrl+Z gives the saved state's title and Ctrl+Y the edited
        one again, and Ctrl+Q asks to save; saved, the project holds the drop."""
        obj = os.path.join(self.r.root, "two.obj")
        first = os.path.join(self.r.root, "first.obj")
        for path in (obj, first):
            with open(path, "w", encoding="utf-8") as f:
                f.write("o Tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
        png = os.path.join(self.r.root, "plate.png")
        subprocess.run(["convert", "-size", "16x16", "xc:red", png], check=True, timeout=60)
        small = os.path.join(self.r.root, "small.fumo")
        recovery = os.path.join(self.r.program_dir, RECOVERY)
        cases = (
            # name, file dropped, where, the project's own import, the node picked first
            ("mesh_on_the_graph", obj, GRAPH_EMPTY, None, None),
            ("image_on_the_graph", png, GRAPH_EMPTY, None, None),
            ("mesh_on_an_import_node", obj, IMPORT_TITLE, first, None),
            ("mesh_on_the_path_box", obj, FILEPATH_BOX, first, IMPORT_TITLE),
        )
        for name, path, at, own_import, picked in cases:
            with self.subTest(name):
                # A case that failed left its program running, with its recovery file.
                if getattr(self, "proc", None) is not None and self.proc.poll() is None:
                    self.proc.kill()
                    self.proc.communicate(timeout=120)
                self.r.frame_report_path = (lambda n: lambda: os.path.join(self.r.root, "frame_report_" + n))(name)
                if os.path.exists(recovery):
                    os.remove(recovery)
                options = ("frames", "4") + (("import", own_import) if own_import else ())
                self.open_window(config="recovery_autosave_interval = 1\n", project_options=options)
                held = dropped_files_held(small)
                # On an empty part a new node holds the file; on the node, or its path box, the
                # node's file is replaced.
                expected = [f for f in held if f != own_import] + [path]
                if picked:
                    # The path box shows once the node is picked; the pick is no edit.
                    self.click(*picked)
                saved = self.title(f"edit_drop_{name}_saved")
                dropped_at = time.time()
                self.drop(path, at=at)
                edited = self.title(f"edit_drop_{name}_dropped")
                self.assertTrue(edited != saved, "the drop did not mark the project edited")
                # The autosave falls due within its second and holds the drop.
                end = time.time() + 60
                while not (os.path.exists(recovery) and os.path.getmtime(recovery) > dropped_at) and time.time() < end:
                    time.sleep(0.2)
                self.assertTrue(os.path.exists(recovery), "the drop was not autosaved")
                self.assertEqual(sorted(dropped_files_held(recovery)), sorted(expected))
                self.key("ctrl+z")
                self.assertTrue(self.title(f"edit_drop_{name}_undone") == saved, "one Ctrl+Z did not undo the drop")
                self.key("ctrl+y")
                self.assertTrue(self.title(f"edit_drop_{name}_redone") == edited, "Ctrl+Y did not redo the drop")
                buttons = self.prompt_buttons()
                before_quit = self.shot(f"edit_drop_{name}_before_quit")
                prompt = self.act_and_shot(lambda: self.key("ctrl+q"), f"edit_drop_{name}_prompt")
                self.assertIsNone(self.proc.poll(), "Ctrl+Q quit without asking about the drop")
                self.assertNotEqual(prompt.colours(*buttons), before_quit.colours(*buttons), "no save question")
                self.click(*SAVE)
                code, err = self.quit_answering(prompt, answer=None, press=False)
                self.assertEqual(code, 0, err[-3000:])
                self.assertEqual(sorted(dropped_files_held(small)), sorted(expected))

    def test_a_drop_of_several_files_says_what_became_of_each(self):
        """A text file and an OBJ dropped together on an empty part of the node graph: the OBJ
        becomes an Import node and one message names both, the text file as not imported. Then a
        text file, an OBJ and a project dropped together: nothing goes into the project that the
        dropped one replaces; one message names all three, and the project opens once it is
        closed."""
        small = self.project("small.fumo", 4)
        other = self.project("other.fumo", 4)
        obj, txt = os.path.join(self.r.root, "two.obj"), os.path.join(self.r.root, "notes.txt")
        with open(obj, "w", encoding="utf-8") as f:
            f.write("o Tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
        with open(txt, "w", encoding="utf-8") as f:
            f.write("a note")
        self.open_window(project=small)
        box = self.box(MESSAGE_BOX)
        before = self.settled_shot("drop_several_before")
        self.drop(txt, obj, at=GRAPH_EMPTY)
        shown = self.settled_shot("drop_several_message")
        self.assertNotEqual(shown.colours(*box), before.colours(*box), "no message about the drop")
        self.assertTrue(app_test.wait_for_log(self.r, f"The dropped file '{txt}' was not imported", 60))
        self.assertNotIn(f"The dropped file '{obj}' was not", self.r.log_text())
        self.send("key", "Return")
        self.assertEqual(self.saved_by_ctrl_s([small]), [small])
        self.assertEqual(imported_files(small), [obj])

        loads = self.loads()
        self.drop(txt, obj, other, at=GRAPH_EMPTY)
        shown = self.settled_shot("drop_several_with_a_project_message")
        self.assertNotEqual(shown.colours(*box), before.colours(*box), "no message about the drop")
        self.assertTrue(app_test.wait_for_log(
            self.r, f"The dropped file '{obj}' was not imported: the project '{other}' dropped with it opens", 60),
            self.r.log_text()[-3000:])
        self.assertEqual(self.r.log_text().count(f"The dropped file '{txt}' was not imported"), 2)
        self.assertEqual(self.loads(), loads, "the project opened under the message")
        self.send("key", "Return")
        self.settled(what="the message closed")
        self.assertEqual(self.loads(loads + 1), loads + 1, "the dropped project did not open")
        self.assertEqual(self.saved_by_ctrl_s([small, other]), [other], "the dropped project is not open")
        self.assertEqual(imported_files(other), [])
        self.assertEqual(imported_files(small), [obj])
        code, err = self.quit_answering(self.shot("drop_several_before_quit"), answer=None)
        self.assertEqual(code, 0, err[-3000:])

    def drop_during_an_export(self, name, edited):
        """A project dropped on the window while an export of a 24-frame project runs (its frames
        slowed to 0.3 s, so that it lasts): the screenshots before the export, while the dropped
        project waits, and once the program has settled after the export; the projects."""
        frames = 24
        small = self.project("small.fumo", frames)
        other = self.project("other.fumo", 4)
        self.open_window(config="debug_sleep = 0.3\n", project=small)
        before = self.edit_by_randomizing(name + "_") if edited else self.shot(name + "_before")
        self.click(MENU_X["File"], STRIP_H // 2)
        self.click(*FILE_EXPORT_ROW)
        exporting = self.shot(name + "_exporting")
        centre = self.box((WINDOW_W // 2 - 100, WINDOW_H // 2 - 40, WINDOW_W // 2 + 100, WINDOW_H // 2 + 40))
        self.assertNotEqual(exporting.colours(*centre), before.colours(*centre),
                            "no progress window:\n" + self.r.log_text()[-3000:])
        loads = self.loads()
        self.drop(other)
        waiting = self.shot(name + "_waiting")
        # The volumes go beside the project, into "$(projectdir)/$(project)".
        out = os.path.join(self.r.root, "small")

        def volumes():
            return sorted(n for n in os.listdir(out) if n.endswith(".vdb")) if os.path.isdir(out) else []
        self.assert_running("the drop")
        self.assertLess(len(volumes()), frames, "the export ended before the drop: the test shows nothing")
        self.assertEqual(self.loads(), loads, "the dropped project was loaded during the export")
        self.assertTrue(app_test.wait_for_log(self.r, f"'{other}' opens when the export has ended", 120),
                        "the log does not say that the dropped project waits")
        # The export's frames are work: the program settles once it has ended, and opens or asks.
        self.settled(timeout=600, what="the export and the drop")
        self.assert_running("the export")
        written = volumes()
        self.assertEqual(len(written), frames, f"the export did not end whole: {written}")
        for n in written:
            p = app_test.tool(["vdb_print", "-l", os.path.join(out, n)])
            self.assertEqual(p.returncode, 0, f"{n}: {p.stderr}")
        return before, waiting, small, other, loads

    def test_a_project_dropped_during_an_export_opens_once_it_has_ended(self):
        _, waiting, small, other, loads = self.drop_during_an_export("drop_export", edited=False)
        self.shot("drop_export_after")
        self.assertEqual(self.loads(loads + 1), loads + 1, "the dropped project did not open after the export")
        assert_in_order(self, self.r.log_text(), [("INFO", "Export took"), ("INFO", "load project")])
        self.assertEqual(self.saved_by_ctrl_s([small, other]), [other], "the dropped project is not open")
        code, err = self.quit_answering(waiting, answer=None)
        self.assertEqual(code, 0, err[-3000:])

    def test_a_project_dropped_during_an_export_of_an_edited_project_asks_once_it_has_ended(self):
        """The question about the edit opens once the export has ended, never under its progress
        window, whose buttons it would cover; answered "Don't Save", the dropped project opens."""
        before, waiting, small, other, loads = self.drop_during_an_export("drop_export_edited", edited=True)
        # The question is wider than the progress window: its Save button would stick out right
        # of it, in the accent colour.
        save_edge = self.box((SAVE[0] + 45, SAVE[1] - 10, SAVE[0] + 85, SAVE[1] + 10))
        accent = [p for p in waiting.colours(*save_edge) if p[2] > 150 and p[2] - p[0] > 60]
        self.assertEqual(accent, [], "a question opened under the progress window")
        asked = self.shot("drop_export_edited_prompt")
        self.assertNotEqual(asked.colours(*self.prompt_buttons()), before.colours(*self.prompt_buttons()),
                            "no question about the unsaved changes after the export")
        self.assertEqual(self.loads(), loads, "the dropped project opened without the question")
        self.click(*DONT_SAVE)
        self.settled(what="Don't Save")
        self.shot("drop_export_edited_after")
        self.assertEqual(self.loads(loads + 1), loads + 1, "the dropped project did not open after the answer")
        self.assertEqual(self.saved_by_ctrl_s([small, other]), [other], "the dropped project is not open")
        code, err = self.quit_answering(waiting, answer=None)
        self.assertEqual(code, 0, err[-3000:])


if __name__ == "__main__":
    app_test.main()
