#!/usr/bin/env python3
"""The recovery file beside the program: a quit in which the user answered the save question
("Don't Save") removes it; a run ended by a signal with the same unsaved work ends without asking
and keeps it for the next start, also while a file dialog nobody answers is up. A signal writes
the edits made since the last autosave before the run ends, within the stop's 2 s, also with the
save question up. Work loaded from it at that start is unsaved work in turn: the title names the
project it came from and says so, Save As starts in that project's folder, a quit asks about
it, and the file stays until the question is answered. The autosave falls due by time: an
edited window left idle writes its edit within the interval. The offer left unanswered keeps
its file through a stop, Ctrl+Q and a command-line run of the same program folder; two windows
of one folder each keep their edit in a file of their own, also where the folder's drive keeps
no locks; an untouched project, or an edit undone, leaves nothing to offer. A signal after an
edit only writes the bytes the edit made: the end serializes nothing; nor does an undo, its
autosave or a stop after it, and the recovery file holds the undone state. A program folder that
cannot be written keeps the recovery file and the settings in the user's data folder, and the
recovery files it held from before are offered from there, each once, and left as they were. A
stop while a Save's call is held by the drive ends through the stop's deadline and still keeps
the edits since the last autosave; where the recovery file's own write is held too, the autosave
stays whole. A stop while the drive holds the slot's lock or mark, at the start or at the end,
ends within 2 s and keeps the edit whole.

Screenshots are written to FUMORAXY_SHOTS (a folder) when it is set, for looking at."""
import os
import re
import signal
import stat
import subprocess
import sys
import time

import app_test
from app_test import CANCEL, DONT_SAVE, xdo
from main_window_test import randomized_values
import project_flow_test
from project_flow_test import project_dump

RECOVERY = "recovery.fumo-recover"
FS_FAULTS = os.environ.get("FUMORAXY_FS_FAULTS", "")
SMALL_PROJECT_TOOL = os.environ.get("FUMORAXY_SMALL_PROJECT_TOOL", "")
PROJECT_FAN_IN = os.environ.get("FUMORAXY_PROJECT_FAN_IN", "")
# Nodes enough that a save's serialization and write take seconds in the sanitizer build.
LARGE_PROJECT_NODES = 30000
# The recovery offer's "Load" button (window pixels; "Discard" is left of it).
LOAD = (1015, 527)
# The middle of the caption strip, where the project's title is written.
TITLE = (650, 8, 1050, 30)
# The log's line of each offer.
OFFERED = re.compile(r"(?m)\] The recovery file \S+ is offered$")


class Recovery_Test(app_test.Window_Case):
    def recovery_path(self):
        return os.path.join(self.r.program_dir, RECOVERY)

    def edit_until_autosaved(self):
        """The project edited ("Randomize Parameters" from the command palette) and the recovery
        autosave (every second) written after the edit; the screenshot before the edit."""
        self.open_window(config="recovery_autosave_interval = 1\n")
        closed = self.edit_by_randomizing("recovery_")
        # No input: the autosave falls due by time, and an idle window wakes for it.
        edited = time.time()
        self.wait_for_autosave_after(edited, 60)
        self.assertTrue(os.path.exists(self.recovery_path()), "no recovery autosave was written")
        self.assertGreater(os.path.getmtime(self.recovery_path()), edited, "no recovery autosave after the edit")
        return closed

    def wait_for_autosave_after(self, edited, timeout):
        """Back once the recovery file is newer than `edited` (wall-clock seconds), the program has
        ended, or the timeout (a hang guard) has passed; the caller checks which."""
        end = time.time() + timeout
        while time.time() < end and self.proc.poll() is None:
            path = self.recovery_path()
            if os.path.exists(path) and os.path.getmtime(path) > edited:
                return
            time.sleep(0.5)

    def test_dont_save_removes_the_recovery_file(self):
        closed = self.edit_until_autosaved()
        code, err = self.quit_answering(closed, DONT_SAVE)
        self.assertEqual(code, 0, err[-3000:])
        self.assertFalse(os.path.exists(self.recovery_path()), "the recovery file outlived a quit without saving")

    def test_a_signal_ends_without_asking_and_keeps_the_recovery_file(self):
        self.edit_until_autosaved()
        self.proc.send_signal(signal.SIGTERM)
        _, err = self.proc.communicate(timeout=120)
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        self.assertTrue(os.path.exists(self.recovery_path()), "the recovery file of unsaved work was removed")

    def waiting_dialog(self):
        """A stand-in "zenity" first on the program's PATH that notes its process id in a file
        and then waits for a user who never comes, as a dialog left open does; the file's path."""
        tools = os.path.join(self.r.root, "tools")
        os.makedirs(tools, exist_ok=True)
        pid_file = os.path.join(self.r.root, "dialog.pid")
        script = os.path.join(tools, "zenity")
        with open(script, "w", encoding="utf-8") as f:
            f.write(f'#!/bin/sh\nprintf "%s" $$ > "{pid_file}.next"\nmv "{pid_file}.next" "{pid_file}"\n'
                    'exec sleep 600\n')
        os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)
        project_flow_test.Project_Flow_Test.program_path(self, tools + os.pathsep + os.environ.get("PATH", ""))
        return pid_file

    def terminate_with_the_dialog_up(self, stroke, pid_file, name):
        """The stroke opens a file dialog; once its program waits, SIGTERM. The program must end
        within the stop's 2 s, with the dialog's program ended too; the exit code and standard
        error."""
        if os.path.exists(pid_file):
            os.remove(pid_file)
        # Not waited for in frames: the program draws none while a dialog is up.
        xdo(self.r.display, "key", stroke)
        end = time.time() + 60
        while not os.path.exists(pid_file) and time.time() < end and self.proc.poll() is None:
            time.sleep(0.1)
        self.assertTrue(os.path.exists(pid_file), f"{stroke} started no file dialog")
        with open(pid_file, encoding="ascii") as f:
            dialog = int(f.read())
        self.shot(name)
        _, err, seconds = app_test.signal_and_time(self.proc)
        print(f"{name}: ended {seconds:.2f} s after the signal, load {os.getloadavg()[0]:.1f}", file=sys.stderr)
        self.assertLess(seconds, 2.0, f"the run with the dialog of {stroke} up: " + self.r.log_text()[-3000:])
        self.assertFalse(os.path.exists(f"/proc/{dialog}"), "the dialog's program outlived the program")
        return self.proc.returncode, err

    def test_a_signal_ends_a_file_dialog_nobody_answers(self):
        """File > Open of a project without edits, and Save As of an edited one whose autosave
        was written: the signal ends the dialog and the program as it does without one, and the
        recovery file of the unsaved work stays."""
        pid_file = self.waiting_dialog()
        self.open_window()
        code, err = self.terminate_with_the_dialog_up("ctrl+o", pid_file, "dialog_open_up")
        self.assertEqual(code, 0, err[-3000:])
        self.assertIn("The file dialog was closed: the program is ending", self.r.log_text())

        self.edit_until_autosaved()
        edited = randomized_values(self.recovery_path())
        code, err = self.terminate_with_the_dialog_up("ctrl+shift+s", pid_file, "dialog_save_as_up")
        self.assertEqual(code, 0, err[-3000:])
        self.assertTrue(os.path.exists(self.recovery_path()), "the recovery file of unsaved work was removed")
        self.assertEqual(randomized_values(self.recovery_path()), edited)
        self.assertEqual(self.r.log_text().count("Exiting ..."), 2)

    def restart_and_load(self, name):
        """The program started again on no project (the recovery offer shows) and its "Load"
        pressed; the screenshot once it has settled."""
        self.proc = self.r.start(["--nosplash"])
        self.wait_for_window()
        self.settled_shot(name + "_offer")
        return self.click_and_shot(LOAD, name + "_loaded")

    def test_a_signal_with_the_recovery_offer_up_keeps_the_file(self):
        """While its offer is up the earlier session's work is in the recovery file alone: a
        signal then ends the run with code 0 within 2 s and leaves the file as it was."""
        subprocess.run([SMALL_PROJECT_TOOL, "write", self.recovery_path(), "voxels", "16", "16", "16", "frames", "2"],
                       check=True, timeout=120)
        with open(self.recovery_path(), "rb") as f:
            original = f.read()
        self.proc = self.r.start(["--nosplash"])
        self.wait_for_window()
        self.settled_shot("offer_up")
        sent = time.time()
        self.proc.send_signal(signal.SIGTERM)
        _, err = self.proc.communicate(timeout=120)
        stopped = time.time() - sent
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        self.assertLess(stopped, 2.0, self.r.log_text()[-3000:])
        self.assertTrue(os.path.exists(self.recovery_path()), "the stop removed the recovery file")
        with open(self.recovery_path(), "rb") as f:
            self.assertTrue(f.read() == original, "the recovery file changed")

    def test_recovered_work_is_unsaved_until_the_quit_question_is_answered(self):
        self.edit_until_autosaved()
        self.proc.send_signal(signal.SIGTERM)
        _, err = self.proc.communicate(timeout=120)
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        edited = randomized_values(self.recovery_path())
        # Loaded, the work is edited: the title shows the project's name with "(Edited)".
        loaded = self.restart_and_load("recovered")
        self.assertGreater(len(loaded.colours(*self.box(TITLE))), 4, "the recovered project has no title")
        # A quit asks about it; cancelled, the program goes on.
        buttons = self.prompt_buttons()
        self.key("ctrl+q")
        prompt = self.settled_shot("recovered_quit_prompt")
        self.assertIsNone(self.proc.poll(), "the program quit without asking about the recovered work")
        self.assertNotEqual(prompt.colours(*buttons), loaded.colours(*buttons), "no save question on quit")
        self.click(*CANCEL)
        self.assertTrue(self.running_after(1), "the program ended on Cancel")
        # A signal then keeps the file, with the work in it.
        self.proc.send_signal(signal.SIGTERM)
        _, err = self.proc.communicate(timeout=120)
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        self.assertTrue(os.path.exists(self.recovery_path()), "the recovery file of recovered work was removed")
        self.assertEqual(randomized_values(self.recovery_path()), edited)
        # Loaded once more and thrown away with "Don't Save": the file goes.
        loaded = self.restart_and_load("recovered_again")
        code, err = self.quit_answering(loaded, DONT_SAVE)
        self.assertEqual(code, 0, err[-3000:])
        self.assertFalse(os.path.exists(self.recovery_path()), "the recovery file outlived \"Don't Save\"")

    def signal_after_an_edit_and_recover(self, question):
        """An edit (a voxel count typed in) made long before the next autosave, then SIGTERM at
        once, with nothing more or with the save question up (`question`): the run ends within
        2 s with code 0, the recovery file holds the edit, and the next start offers it. Loaded,
        it has the title of the edited project (its name, "(Edited)"), Save As proposes the
        project's own file, and what it saves holds the edit; the quit after that asks nothing
        and removes the recovery file."""
        answer = project_flow_test.Project_Flow_Test.answer(self, os.path.join(self.r.root, "saved.fumo"))
        tools = project_flow_test.Project_Flow_Test.tools(self, answer)
        project_flow_test.Project_Flow_Test.program_path(self, tools + os.pathsep + os.environ.get("PATH", ""))
        asked = os.path.join(self.r.root, "dialog_arguments")
        small = os.path.join(self.r.root, "small.fumo")
        saved = os.path.join(self.r.root, "saved.fumo")
        name = "question_" if question else "signal_"
        # No autosave falls due during the test: only the stop can write the edit.
        self.open_window(config="recovery_autosave_interval = 600\n")
        title = self.box(TITLE)
        unedited = self.settled_shot(name + "unedited")
        self.request_voxel_count(name + "voxels")
        edited = self.settled_shot(name + "edited")
        self.assertNotEqual(edited.colours(*title), unedited.colours(*title), "the title did not change")
        self.assertEqual(project_dump(small)["simulation"]["requested_num_voxels"][0], 32)
        if question:
            buttons = self.prompt_buttons()
            prompt = self.act_and_shot(lambda: self.key("ctrl+q"), name + "prompt")
            self.assertNotEqual(prompt.colours(*buttons), edited.colours(*buttons), "no save question")
        self.assertFalse(os.path.exists(self.recovery_path()), "an autosave was written before the stop")
        sent = time.time()
        self.proc.send_signal(signal.SIGTERM)
        _, err = self.proc.communicate(timeout=120)
        stopped = time.time() - sent
        print(f"{name}stop: {stopped:.2f} s from SIGTERM to the end", file=sys.stderr)
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        self.assertLess(stopped, 2.0, self.r.log_text()[-3000:])
        self.assertTrue(os.path.exists(self.recovery_path()), "the stop wrote no recovery file")
        self.assertEqual(project_dump(self.recovery_path())["simulation"]["requested_num_voxels"][0], 64)
        self.assertIn("The unsaved work was written to", self.r.log_text())

        loaded = self.restart_and_load(name + "recovered")
        self.assertEqual(loaded.colours(*title), edited.colours(*title),
                         "the recovered project's title is not the edited project's")
        self.key("ctrl+shift+s")
        end = time.time() + 60
        while not os.path.exists(saved) and time.time() < end and self.proc.poll() is None:
            time.sleep(0.2)
        with open(asked, encoding="utf-8") as f:
            arguments = f.read().splitlines()
        self.assertIn(f"--filename={small}", arguments)
        self.assertEqual(project_dump(saved)["simulation"]["requested_num_voxels"][0], 64)
        after = self.settled_shot(name + "saved")
        self.assertNotEqual(after.colours(*title), loaded.colours(*title), "the title still says edited")
        code, err = self.quit_answering(after, None)
        self.assertEqual(code, 0, err[-3000:])
        self.assertFalse(os.path.exists(self.recovery_path()), "the recovery file outlived the save")

    def test_a_signal_writes_the_edits_since_the_last_autosave(self):
        self.signal_after_an_edit_and_recover(question=False)

    def test_a_signal_with_the_save_question_up_writes_the_edits(self):
        self.signal_after_an_edit_and_recover(question=True)

    def test_an_idle_window_writes_its_edit_within_the_interval(self):
        # The interval is far longer than the time to the edit and the five seconds of frames
        # after the last input: it falls due while the window draws nothing.
        interval = 30
        self.open_window(config=f"recovery_autosave_interval = {interval}\n")
        project = randomized_values(os.path.join(self.r.root, "small.fumo"))
        self.edit_by_randomizing("idle_")
        edited = time.time()
        # No input from here on: the wait only looks at the file.
        self.wait_for_autosave_after(edited, interval + 120)
        self.proc.send_signal(signal.SIGTERM)
        _, err = self.proc.communicate(timeout=120)
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        self.assertTrue(os.path.exists(self.recovery_path()), "no recovery autosave was written while idle")
        self.assertGreater(os.path.getmtime(self.recovery_path()), edited, "the recovery file predates the edit")
        self.assertNotEqual(randomized_values(self.recovery_path()), project, "the recovery file lacks the edit")

    def edit_and_see_it(self, project, name):
        """The project opened, with no autosave due during the test, and edited ("Randomize
        Parameters"); back once the title says so, which the frame after the edit's snapshot draws."""
        self.open_window(config="recovery_autosave_interval = 600\n", project=project)
        title = self.box(TITLE)
        unedited = self.settled_shot(name + "unedited")
        self.edit_by_randomizing(name)
        edited = self.settled_shot(name + "edited")
        self.assertNotEqual(edited.colours(*title), unedited.colours(*title), "the title did not change")
        self.assertFalse(os.path.exists(self.recovery_path()), "an autosave was written before the stop")

    def check_recovered_edit(self, project, original_values, seconds, err, name):
        """The run ended with code 0 within the stop's 2 s, and the recovery file is whole (the
        project reader reads it) and holds the edit."""
        print(f"{name}: ended {seconds:.2f} s after the signal, load {os.getloadavg()[0]:.1f}", file=sys.stderr)
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        log = self.r.log_text()
        self.assertIn("The unsaved work was written to", log)
        self.assertEqual(len(project_dump(self.recovery_path())["nodes"]), len(project_dump(project)["nodes"]))
        self.assertNotEqual(randomized_values(self.recovery_path()), original_values, "the recovery file lacks the edit")
        self.assertLess(seconds, 2.0, log[-3000:])

    def test_a_signal_after_an_edit_only_writes_what_the_edit_made(self):
        """An edit, then SIGTERM: the recovery file's bytes were made as the edit landed, from the
        edit's own undo snapshot, so neither the edit nor the end serializes the project for them
        (the log has no "dump project", the line of a project serialized to be written, nor a
        pass over its graph, which for a large project takes a second each) and the end only
        writes them, within 2 s."""
        project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "4"], check=True,
                       timeout=120)
        original_values = randomized_values(project)
        self.edit_and_see_it(project, "edit_")
        # A serialization of the project logs each pass over its graph, and each pass over what
        # the file adds to the graph (its metadata), which the recovery bytes made from the
        # snapshot log alone; frames after the edit's give the logger time to write them out.
        self.settled()
        graph_passes, metadata_passes = "] write graph context\n", "] write metadata\n"
        log = self.r.log_text()
        self.assertEqual(log.count(metadata_passes), 2, "the edit made no recovery bytes")
        self.assertEqual(log.count(graph_passes), 0, "the edit serialized the project for its recovery bytes")
        _, err, seconds = app_test.signal_and_time(self.proc)
        log = self.r.log_text()
        self.assertEqual((log.count(graph_passes), log.count(metadata_passes)), (0, 2), "the end serialized the project")
        self.assertNotIn("] dump project\n", log)
        self.check_recovered_edit(project, original_values, seconds, err, "edit_stop")

    def test_an_undo_and_its_autosave_and_stop_serialize_nothing_and_keep_the_undone_state(self):
        """Two edits, each autosaved (every second), then Ctrl+Z: the undo makes the recovery
        file's bytes from the history entry it comes back to, the autosaves after it write them,
        and SIGTERM right after it only writes them, so nothing from the undo on passes over the
        project's graph (a second each for a large project). The recovery file holds the first
        edit's values, whole, after the autosave and after the stop."""
        project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "4"], check=True,
                       timeout=120)
        self.open_window(config="recovery_autosave_interval = 1\n", project=project)
        edits = []
        for name in ("undo_first_", "undo_second_"):
            self.edit_by_randomizing(name)
            # The autosave after the edit's snapshot (an earlier one may have found its input
            # still settling).
            settled = time.time()
            self.wait_for_autosave_after(settled, 60)
            self.assertGreater(os.path.getmtime(self.recovery_path()), settled, "no autosave after the edit")
            edits.append(randomized_values(self.recovery_path()))
        self.assertNotEqual(edits[0], edits[1], "the second edit changed nothing")
        graph_passes = "] write graph context\n"
        log_start = len(self.r.log_text())
        self.key("ctrl+z")
        self.settled_shot("undo_undone")
        undone = time.time()
        self.wait_for_autosave_after(undone, 60)
        self.assertGreater(os.path.getmtime(self.recovery_path()), undone, "no autosave after the undo")
        self.assertEqual(randomized_values(self.recovery_path()), edits[0], "the autosave lacks the undo")
        self.key("ctrl+z")
        self.settled_shot("undo_undone_twice")
        self.key("ctrl+y")
        self.settled_shot("undo_redone")
        _, err, seconds = app_test.signal_and_time(self.proc)
        print(f"undo_stop: ended {seconds:.2f} s after the signal, load {os.getloadavg()[0]:.1f}", file=sys.stderr)
        log = self.r.log_text()
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        self.assertEqual(log[log_start:].count(graph_passes), 0, "the undo, its autosave or the end serialized the graph")
        self.assertEqual(randomized_values(self.recovery_path()), edits[0], "the recovery file lacks the undo")
        self.assertLess(seconds, 2.0, log[-3000:])

    def test_a_stop_with_the_main_thread_held_in_a_save_keeps_the_edits_since_the_autosave(self):
        """An edit, its recovery autosave, a second edit, then Save, whose call the preloaded fault
        library holds for a minute as a drive that stops answering does: SIGTERM ends the run
        within 2 s with code 0 through the stop's deadline, and the project file is as it was.
        Where the recovery file can be written, it holds the second edit (the bytes that edit
        made) and the next start offers it; where its own write is held too, it is the
        autosave's file, whole, and the held write's bytes are under a temporary name. A Save
        pressed right after the edit, before the window has taken the edit's snapshot (its input
        has not settled: the keys of the Save are input too), keeps the edit all the same."""
        # The held calls: the fault library's modes, the text of the paths they hold a call on
        # and the calls on such paths that go on before (the autosave's), whether the end can
        # write the recovery file, whether the second edit settles before the Save.
        holds = (
            ("the save's write", "pause-write", "small.fumo.", 0, True, True),
            ("the save's sync and the recovery file's rename", "pause-sync,pause-rename", ".fumo", 1, False, True),
            ("the save's sync right after the edit", "pause-sync", "small.fumo.", 0, True, False),
        )
        for label, faults, match, skip, written, settle in holds:
            with self.subTest(label):
                self.check_stop_held_in_a_save(label, faults, match, skip, written, settle)

    def test_a_stop_during_the_save_of_a_large_project_ends_within_two_seconds_and_keeps_the_work(self):
        """A project of LARGE_PROJECT_NODES nodes (project_fan_in), an edit, its autosave, then
        Save; SIGTERM once the save has begun, whose serialization and write take seconds in the
        sanitizer build. The save gives up, and the end has only the stop's time for the rest: the
        snapshot the Save key waits for, the bytes it would make, and their write; what does not
        fit is left. So the run ends within 2 s with code 0, the project file as it was, and the
        recovery file whole with the edit in it (the autosave's or the end's)."""
        small = os.path.join(self.r.root, "small.fumo")
        subprocess.run([SMALL_PROJECT_TOOL, "write", small, "voxels", "32", "32", "32", "frames", "4"], check=True,
                       timeout=120)
        project = os.path.join(self.r.root, "large.fumo")
        subprocess.run([PROJECT_FAN_IN, small, project, str(LARGE_PROJECT_NODES)], check=True, timeout=600,
                       env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        with open(project, "rb") as f:
            project_bytes = f.read()
        original_values = randomized_values(project)
        self.write_config("recovery_autosave_interval = 30\n")
        self.proc = app_test.Program(self.r.outputs, [self.r.program, project, "--nosplash"], env=self.r.env(),
                                     cwd=self.r.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.wait_for_window()
        self.settled(what="the large project was shown")
        self.edit_by_randomizing("large_")
        edited = time.time()
        self.wait_for_autosave_after(edited, 300)
        self.assertTrue(os.path.exists(self.recovery_path()), "no recovery autosave after the edit")
        log_start = len(self.r.log_text())
        # Not waited for in frames: the window draws none while it saves.
        xdo(self.r.display, "key", "ctrl+s")
        end = time.time() + 120
        while "] dump project\n" not in self.r.log_text()[log_start:] and time.time() < end:
            self.assertIsNone(self.proc.poll(), "the program ended before its save")
            time.sleep(0.002)
        self.assertIn("] dump project\n", self.r.log_text()[log_start:], "the save never began")
        _, err, seconds = app_test.signal_and_time(self.proc)
        print(f"a large project's save stopped: ended {seconds:.2f} s after the signal, load "
              f"{os.getloadavg()[0]:.1f}", file=sys.stderr)
        log = self.r.log_text()[log_start:]
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        self.assertLess(seconds, 2.0, log[-3000:])
        self.assertIn("the file is left as it was", log, log[-3000:])
        with open(project, "rb") as f:
            self.assertTrue(f.read() == project_bytes, "the stopped save changed the project file")
        self.assertNotEqual(randomized_values(self.recovery_path()), original_values,
                            "the recovery file lacks the edit")
        self.assertTrue(log.rstrip().endswith("Exiting ..."), log[-3000:])

    def check_stop_held_in_a_save(self, label, faults, match, skip, written, settle):
        name = label.replace(" ", "_").replace("'", "") + "_"
        project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "4"], check=True,
                       timeout=120)
        with open(project, "rb") as f:
            project_bytes = f.read()
        original_values = randomized_values(project)
        # The case before leaves its recovery file and its log lines.
        log_start = len(self.r.log_text())
        for leftover in os.listdir(self.r.program_dir):
            if leftover.startswith(RECOVERY):
                os.remove(os.path.join(self.r.program_dir, leftover))
        # The autosave falls due every 30 s: one after the first edit, none before the Save.
        self.write_config("recovery_autosave_interval = 30\n")
        pause = os.path.join(self.r.root, "pause_" + name)
        env = self.r.env()
        env.update(LD_PRELOAD=FS_FAULTS, FUMO_FS_FAULTS=faults, FUMO_FS_PAUSE=pause, FUMO_FS_PAUSE_MATCH=match,
                   FUMO_FS_PAUSE_SKIP=str(skip))
        # The sanitizer runtime no longer comes first among the libraries; its leak check at the
        # exit is the test build's own cost, not the run's end.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0"
        self.proc = app_test.Program(self.r.outputs, [self.r.program, project, "--nosplash"], env=env,
                                     cwd=self.r.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.wait_for_window()
        self.settled(what="the window was shown")
        self.edit_by_randomizing(name + "first_")
        edited = time.time()
        self.wait_for_autosave_after(edited, 60)
        self.assertTrue(os.path.exists(self.recovery_path()), "no recovery autosave after the first edit")
        with open(self.recovery_path(), "rb") as f:
            autosaved = f.read()
        autosaved_values = randomized_values(self.recovery_path())
        self.assertNotEqual(autosaved_values, original_values, "the autosave lacks the first edit")
        if settle:
            self.edit_by_randomizing(name + "second_")
            self.settled_shot(name + "second_edit")
            with open(self.recovery_path(), "rb") as f:
                self.assertEqual(f.read(), autosaved, "an autosave came after the second edit")
            # Not waited for in frames: the window draws none while the save is held.
            xdo(self.r.display, "key", "ctrl+s")
        else:
            self.act_and_shot(lambda: self.key("ctrl+Return"), name + "second_palette")
            self.type_text("randomize")
            # The palette's Return and the Save's keys reach the program together, so that no
            # frame without input comes between them: the edit's input never settles before
            # the Save. Not waited for in frames: the window draws none while the save is held.
            os.kill(self.proc.pid, signal.SIGSTOP)
            try:
                xdo(self.r.display, "key", "Return")
                xdo(self.r.display, "key", "ctrl+s")
            finally:
                os.kill(self.proc.pid, signal.SIGCONT)
        self.assertTrue(app_test.wait_for_held_read(self.proc, pause, timeout=120), "the save was never held")
        _, err, seconds = app_test.signal_and_time(self.proc)
        print(f"{label}: ended {seconds:.2f} s after the signal, load {os.getloadavg()[0]:.1f}", file=sys.stderr)
        log = self.r.log_text()[log_start:]
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        self.assertLess(seconds, 2.0, log[-3000:])
        self.assertIn("A stop waited", log, log[-3000:] + err[-3000:])
        with open(project, "rb") as f:
            self.assertEqual(f.read(), project_bytes, "the held save changed the project file")
        if written:
            recovered = randomized_values(self.recovery_path())
            self.assertNotEqual(recovered, autosaved_values, "the recovery file lacks the second edit")
            self.assertNotEqual(recovered, original_values)
            self.assertIn("The unsaved work was written to", log)
            self.own_frame_report(name + "offer")
            self.start_with_the_offer([], name + "offer")
            self.stop()
            self.assertIn("recovery.fumo-recover is offered", self.r.log_text()[log_start:])
        else:
            self.assertIn("did not end within the stop's time", log)
            with open(self.recovery_path(), "rb") as f:
                self.assertEqual(f.read(), autosaved, "the held write changed the recovery file")
            held = [n for n in os.listdir(self.r.program_dir) if n.startswith(RECOVERY + ".") and n.endswith(".tmp")]
            self.assertEqual(len(held), 1, os.listdir(self.r.program_dir))

    def test_a_stop_while_the_drive_holds_the_recovery_slots_lock_or_mark_ends_within_two_seconds(self):
        """The recovery folder's drive holds a call of the window's slot for a minute (the
        preloaded fault library, as a share that stops answering): at the start, the lock of the
        slot's byte of "recovery.lock", or, where the drive keeps no locks, the write of the
        window's mark; at the end, after an edit, the removal of that mark, or the write of the
        configuration beside the recovery files. SIGTERM ends the run
        within 2 s with code 0 (at the start through the stop's deadline, at the end leaving the
        held call to the process), and the recovery file the end wrote is whole and holds the
        edit."""
        # The held call: its label, the fault library's modes, the text of the path it is on,
        # whether it comes at the end (after an edit) rather than at the start, and what the log
        # says of it. Held at the start, the main thread is ended where it waits by the stop's
        # deadline; at the end, its own end leaves the held call to the process.
        deadline = r"A stop waited [0-9.]+ s for a file (system call|write): the run ends without it"
        holds = (
            ("the slot's byte lock at the start", "pause-ofd-lock", "recovery.lock", False, deadline),
            ("the mark's write at the start", "ofd-lock,pause-write", "recovery-1-", False, deadline),
            ("the mark's removal at the end", "ofd-lock,pause-unlink", "recovery-1-", True,
             r"The recovery folder did not answer within the stop's time"),
            # The settings beside the recovery files, on the same drive.
            ("the configuration's write at the end", "pause-write", "config.ini.", True,
             r"The configuration's write did not end within the stop's time"),
        )
        project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", "frames", "4"], check=True,
                       timeout=120)
        # No autosave falls due: only the end writes the edit.
        self.write_config("recovery_autosave_interval = 600\n")
        for label, faults, match, at_end, said in holds:
            with self.subTest(label):
                name = re.sub(r"\W+", "_", label) + "_"
                for leftover in os.listdir(self.r.program_dir):
                    if leftover.startswith("recovery"):
                        os.remove(os.path.join(self.r.program_dir, leftover))
                log_start = len(self.r.log_text())
                self.own_frame_report(name)
                pause = os.path.join(self.r.root, "pause_" + name)
                env = self.r.env()
                env.update(LD_PRELOAD=FS_FAULTS, FUMO_FS_FAULTS=faults, FUMO_FS_PAUSE=pause,
                           FUMO_FS_PAUSE_MATCH=match)
                # The sanitizer runtime no longer comes first among the libraries; its leak check
                # at the exit is the test build's own cost, not the run's end.
                env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0"
                self.proc = app_test.Program(self.r.outputs, [self.r.program, project, "--nosplash"], env=env,
                                             cwd=self.r.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                             text=True)
                try:
                    if at_end:
                        self.wait_for_window()
                        self.settled(what="the window was shown")
                        self.assertFalse(os.path.exists(pause + ".ready"), "the call was held before the end")
                        self.request_voxel_count(name + "voxels")
                        self.settled_shot(name + "edited")
                        self.proc.send_signal(signal.SIGTERM)
                        sent = time.monotonic()
                        self.assertTrue(app_test.wait_for_held_read(self.proc, pause, timeout=120),
                                        "the end never made the call")
                    else:
                        self.assertTrue(app_test.wait_for_held_read(self.proc, pause), "the slot was never held")
                        self.proc.send_signal(signal.SIGTERM)
                        sent = time.monotonic()
                    _, err = self.proc.communicate(timeout=app_test.HANG_SECONDS)
                    seconds = time.monotonic() - sent
                finally:
                    # The share answers at the latest now (the run has ended).
                    open(pause + ".go", "w").close()
                print(f"{label}: ended {seconds:.2f} s after the signal, load {os.getloadavg()[0]:.1f}",
                      file=sys.stderr)
                log = self.r.log_text()[log_start:]
                self.assertEqual(self.proc.returncode, 0, err[-3000:])
                self.assertLess(seconds, 2.0, log[-3000:])
                self.assertRegex(log, said, log[-3000:])
                lines = log.splitlines()
                self.assertTrue(lines and lines[-1].endswith("] Exiting ..."), "\n".join(lines[-10:]))
                if at_end:
                    self.assertEqual(project_dump(self.recovery_path())["simulation"]["requested_num_voxels"][0], 64)

    def stop(self, proc=None):
        """SIGTERM to the run (the current one by default); its exit code must be 0."""
        proc = proc or self.proc
        proc.send_signal(signal.SIGTERM)
        _, err = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 0, err[-3000:])

    def start_with_the_offer(self, args, name):
        """The program started with `args`; the screenshot once the offer shows."""
        self.proc = self.r.start([*args, "--nosplash"])
        self.wait_for_window()
        return self.settled_shot(name)

    def own_frame_report(self, name):
        """Runs started from here on report their frames to a file of their own, so that two
        programs at once do not mix their counts (the waits read the last started one's)."""
        path = os.path.join(self.r.root, f"frame_report_{name}")
        self.r.frame_report_path = lambda: path

    def test_the_offer_unanswered_keeps_the_file_through_a_stop_a_quit_and_a_command_line_run(self):
        """The offer of an edit is up: Ctrl+Q does nothing under it, a command-line export of
        the same program folder runs and ends, and SIGTERM ends the program; the file is still
        there with the edit, also after a start with the project's path and a stop. Loaded at
        last, the edit is back, and Ctrl+S saves it to the project, which settles the file."""
        small = os.path.join(self.r.root, "small.fumo")
        self.open_window(config="recovery_autosave_interval = 600\n")
        self.request_voxel_count("offer_voxels")
        self.stop()
        self.assertEqual(project_dump(self.recovery_path())["simulation"]["requested_num_voxels"][0], 64)

        self.start_with_the_offer([], "offer_up")
        self.key("ctrl+q")
        self.assertTrue(self.running_after(1), "Ctrl+Q ended the program under the offer")
        self.own_frame_report("export")
        out = os.path.join(self.r.root, "exported")
        export = self.r.run([small, "--export-vdb", out, "--nosplash"], timeout=900)
        self.assertEqual(export.returncode, 0, export.stderr[-3000:])
        self.assertTrue(os.path.exists(self.recovery_path()), "the command-line run removed the offered file")
        self.stop()
        self.assertTrue(os.path.exists(self.recovery_path()), "a stop with the offer up removed the recovery file")
        self.assertEqual(project_dump(self.recovery_path())["simulation"]["requested_num_voxels"][0], 64)

        self.own_frame_report("with_path")
        self.start_with_the_offer([small], "offer_up_with_path")
        self.stop()
        self.assertTrue(os.path.exists(self.recovery_path()), "a stop with the offer up removed the recovery file")
        self.assertNotIn(f"Removed {self.recovery_path()}", self.r.log_text())
        self.assertEqual(self.r.log_text().count("recovery.fumo-recover is offered"), 2)

        self.own_frame_report("load")
        loaded = self.restart_and_load("offer_loaded")
        self.key("ctrl+s")
        self.settled_shot("offer_saved")
        self.assertEqual(project_dump(small)["simulation"]["requested_num_voxels"][0], 64, "Load lost the edit")
        self.assertFalse(os.path.exists(self.recovery_path()), "the recovery file outlived the save of its work")
        code, err = self.quit_answering(loaded, None)
        self.assertEqual(code, 0, err[-3000:])
        self.assertFalse(os.path.exists(self.recovery_path()))

    def test_a_stop_during_the_load_of_the_recovery_file_keeps_it(self):
        """Load pressed while the recovery file lies on a share slow to answer (the preloaded
        fault library holds its reads until the test lets them go): SIGTERM while the read is
        held, then the share answers. The run ends with code 0 and the file still holds the edit,
        offered again at the next start."""
        self.open_window(config="recovery_autosave_interval = 600\n")
        self.request_voxel_count("load_stop_voxels")
        self.stop()
        pause = os.path.join(self.r.root, "pause")
        env = self.r.env()
        env.update(LD_PRELOAD=FS_FAULTS, FUMO_FS_FAULTS="pause-read,pause-read-any-thread", FUMO_FS_PAUSE=pause,
                   FUMO_FS_PAUSE_FILE=self.recovery_path())
        # The sanitizer runtime no longer comes first among the libraries.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        self.proc = app_test.Program(self.r.outputs, [self.r.program, "--nosplash"], env=env, cwd=self.r.root,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.wait_for_window()
        self.settled_shot("load_stop_offer")
        # Not waited for in frames: the window draws none while the read is held.
        xdo(self.r.display, "mousemove", str(self.origin[0] + LOAD[0]), str(self.origin[1] + LOAD[1]))
        xdo(self.r.display, "click", "1")
        self.assertTrue(app_test.wait_for_held_read(self.proc, pause, timeout=120), "the recovery file was never read")
        self.proc.send_signal(signal.SIGTERM)
        time.sleep(0.5)
        open(pause + ".go", "w").close()
        _, err = self.proc.communicate(timeout=120)
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        self.assertTrue(os.path.exists(self.recovery_path()), "a stop during the load removed the recovery file")
        self.assertEqual(project_dump(self.recovery_path())["simulation"]["requested_num_voxels"][0], 64)
        self.own_frame_report("after_load_stop")
        self.start_with_the_offer([], "load_stop_offer_again")
        self.stop()
        self.assertEqual(self.r.log_text().count("recovery.fumo-recover is offered"), 2)

    def two_windows_offer_one_each(self, prefix):
        """Two windows started on no project, one after the other: each offers a recovery file,
        the first and the second slot's; both stopped with the offer up."""
        self.own_frame_report("offer_a")
        self.start_with_the_offer([], prefix + "offer_a")
        first = self.proc
        self.own_frame_report("offer_b")
        self.start_with_the_offer([], prefix + "offer_b")
        log = self.r.log_text()
        self.assertIn("recovery.fumo-recover is offered", log)
        self.assertIn("recovery-2.fumo-recover is offered", log)
        self.stop(first)
        self.stop()

    def test_two_windows_of_one_folder_keep_both_edits(self):
        """Two windows started from one program folder, one edited by a voxel count and the
        other by randomizing, each stopped: each edit has a recovery file of its own, and the
        two windows started next offer one each."""
        self.open_window(config="recovery_autosave_interval = 600\n")
        first = self.proc
        self.request_voxel_count("two_a")
        project = randomized_values(os.path.join(self.r.root, "small.fumo"))
        self.own_frame_report("b")
        self.proc = self.r.start([os.path.join(self.r.root, "small.fumo"), "--nosplash"])
        self.wait_for_window()
        self.settled(what="the second window was shown")
        self.edit_by_randomizing("two_b_")
        self.stop(first)
        self.stop()
        second_path = os.path.join(self.r.program_dir, "recovery-2.fumo-recover")
        self.assertTrue(os.path.exists(self.recovery_path()), "the first window's edit was not kept")
        self.assertTrue(os.path.exists(second_path), "the second window's edit was not kept")
        a, b = self.recovery_path(), second_path
        if project_dump(a)["simulation"]["requested_num_voxels"][0] != 64:
            a, b = b, a
        self.assertEqual(project_dump(a)["simulation"]["requested_num_voxels"][0], 64)
        self.assertEqual(project_dump(b)["simulation"]["requested_num_voxels"][0], 32)
        self.assertNotEqual(randomized_values(b), project, "the randomized edit is not in its file")

        self.two_windows_offer_one_each("two_")
        self.assertTrue(os.path.exists(a) and os.path.exists(b), "a stop with the offer up removed a recovery file")

    def test_two_windows_of_one_folder_keep_both_edits_where_the_drive_keeps_no_locks(self):
        """The same where the program folder's drive refuses the lock (the preloaded fault
        library answers as a network share without a lock service does): the first window's
        autosave is not offered to a second started beside it, which keeps its edit in a file of
        its own; the first killed (a crash), the second stopped, the two windows started next
        offer one each, also the killed window's."""
        plain = self.r.env

        def env(display=True):
            e = plain(display)
            e.update(LD_PRELOAD=FS_FAULTS, FUMO_FS_FAULTS="ofd-lock")
            # The sanitizer runtime no longer comes first among the libraries.
            e["ASAN_OPTIONS"] = e.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
            return e
        self.r.env = env
        self.open_window(config="recovery_autosave_interval = 1\n")
        first = self.proc
        self.request_voxel_count("nolock_a")
        self.wait_for_autosave_after(time.time() - 1, 60)
        self.assertEqual(project_dump(self.recovery_path())["simulation"]["requested_num_voxels"][0], 64)
        self.own_frame_report("b")
        self.proc = self.r.start([os.path.join(self.r.root, "small.fumo"), "--nosplash"])
        self.wait_for_window()
        self.settled_shot("nolock_b_shown")
        self.assertFalse("is offered" in self.r.log_text(), "the running window's autosave was offered")
        project = randomized_values(os.path.join(self.r.root, "small.fumo"))
        self.edit_by_randomizing("nolock_b_")
        first.kill()
        first.communicate(timeout=120)
        self.stop()
        second_path = os.path.join(self.r.program_dir, "recovery-2.fumo-recover")
        self.assertIn("cannot be taken (No locks available)", self.r.log_text())
        self.assertEqual(project_dump(self.recovery_path())["simulation"]["requested_num_voxels"][0], 64,
                         "the first window's edit was written over")
        self.assertTrue(os.path.exists(second_path), "the second window's edit was not kept")
        self.assertEqual(project_dump(second_path)["simulation"]["requested_num_voxels"][0], 32)
        self.assertNotEqual(randomized_values(second_path), project, "the randomized edit is not in its file")

        self.two_windows_offer_one_each("nolock_")
        self.assertEqual([n for n in os.listdir(self.r.program_dir) if n.endswith(".window")], [],
                         "a window's mark outlived it")

    def offer_button(self, shot, index):
        """A button of the offer shown in the shot (0 "Load", 1 "Discard"), in window pixels: the
        box grows with its message, so its buttons are found by the accent colour of "Load"
        down the column LOAD names."""
        x = self.origin[0] + LOAD[0]
        rows = [y for y in range(self.origin[1] + 300, self.origin[1] + 800)
                if (lambda p: p[2] > 150 and p[2] - p[0] > 60)(shot.px(x, y))]
        self.assertTrue(rows, "no Load button")
        y = (rows[0] + rows[-1]) // 2 - self.origin[1]
        # "Discard" stands a button's width and the spacing left of "Load".
        return (LOAD[0] - index * (132 + 16), y)

    def test_the_project_named_beside_the_offer_opens_once_it_is_settled(self):
        """A recovery file of an edit, and the program started on another project: the offer
        shows and says that project opens after it. After Discard the project opens; after Load
        the question about the recovered work comes first, and answered "Don't Save" the project
        opens. Judged by which file Ctrl+S writes and by the log."""
        small = os.path.join(self.r.root, "small.fumo")
        other = os.path.join(self.r.root, "other.fumo")
        subprocess.run([SMALL_PROJECT_TOOL, "write", other, "voxels", "16", "16", "16", "frames", "2"],
                       check=True, timeout=120)
        for answer in ("discard", "load"):
            with self.subTest(answer=answer):
                # Each answer starts from its own edit alone.
                for n in os.listdir(self.r.program_dir):
                    if n.endswith(".fumo-recover"):
                        os.remove(os.path.join(self.r.program_dir, n))
                self.own_frame_report("edit_" + answer)
                self.open_window(config="recovery_autosave_interval = 600\n")
                self.request_voxel_count(f"named_{answer}_voxels")
                self.stop()
                self.assertTrue(os.path.exists(self.recovery_path()), "the edit was not kept")
                self.own_frame_report("offer_" + answer)
                offer = self.start_with_the_offer([other], f"named_{answer}_offer")
                loads = self.r.log_text().count("load project")
                before = {p: os.stat(p).st_mtime_ns for p in (small, other)}
                self.click(*self.offer_button(offer, 0 if answer == "load" else 1))
                answered = self.settled_shot(f"named_{answer}_answered")
                if answer == "load":
                    buttons = self.prompt_buttons()
                    self.assertNotEqual(answered.colours(*buttons), offer.colours(*buttons),
                                        "no question about the recovered work")
                    self.click(*DONT_SAVE)
                    self.settled_shot(f"named_{answer}_dont_save")
                opened = app_test.poll(lambda: self.r.log_text().count("load project"),
                                       lambda n: n >= loads + (2 if answer == "load" else 1), 60)
                self.assertEqual(opened, loads + (2 if answer == "load" else 1), self.r.log_text()[-3000:])
                self.assertIn(f"'{other}' opens now that the recovery offer is settled", self.r.log_text())
                time.sleep(0.05)
                self.key("ctrl+s")
                self.settled(what="ctrl+s")
                self.assertEqual([p for p in (small, other) if os.stat(p).st_mtime_ns != before[p]], [other],
                                 "the named project is not open")
                self.assertFalse(os.path.exists(self.recovery_path()), "the recovery file outlived the answer")
                self.stop()

    def test_no_offer_for_work_that_exists_elsewhere(self):
        """An untouched project whose autosave fell due several times and was then killed leaves
        no recovery file; an edit undone back to the saved state takes its autosave away again,
        and a stop after it leaves nothing to offer."""
        self.open_window(config="recovery_autosave_interval = 1\n")
        self.settled_shot("untouched")
        # Four intervals: the autosave fell due at least three times.
        self.assertTrue(self.running_after(4), "the program ended")
        self.proc.kill()
        self.proc.communicate(timeout=120)
        self.assertFalse(os.path.exists(self.recovery_path()), "an autosave of an untouched project was written")

        self.own_frame_report("undo")
        self.open_window(config="recovery_autosave_interval = 1\n")
        self.request_voxel_count("undo_voxels")
        self.wait_for_autosave_after(time.time() - 1, 60)
        self.assertTrue(os.path.exists(self.recovery_path()), "the edit was not autosaved")
        self.key("ctrl+z")
        self.settled_shot("undone")
        end = time.time() + 60
        while os.path.exists(self.recovery_path()) and time.time() < end:
            time.sleep(0.2)
        self.assertFalse(os.path.exists(self.recovery_path()), "the autosave of an undone edit stayed")
        self.stop()
        self.assertFalse(os.path.exists(self.recovery_path()), "a stop after the undo left a recovery file")
        self.assertNotIn("is offered", self.r.log_text())

    def bind_read_only(self, folder, at):
        """Shows the folder at `at` (itself, or another folder) through a read-only bind mount,
        taken off again when the test ends."""
        subprocess.run(["mount", "--bind", folder, at], check=True, timeout=60)
        self.addCleanup(subprocess.run, ["umount", at], timeout=60)
        subprocess.run(["mount", "-o", "remount,bind,ro", at], check=True, timeout=60)

    def read_only_program_folder(self):
        """The program folder, with its config.ini, seen through a read-only bind mount, as a
        system-wide install is for its user; runs start from there. The user's data folder."""
        with open(os.path.join(self.r.program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write("[General]\nversion = 1.2.3\nplay_on_load = false\nrecovery_autosave_interval = 1\n")
        shown = os.path.join(self.r.root, "installed")
        os.makedirs(shown)
        self.bind_read_only(self.r.program_dir, shown)
        self.assertFalse(os.access(shown, os.W_OK), "the bind mount can be written")
        self.r.program_dir = shown
        self.r.program = os.path.join(shown, "fumoraxy")
        return os.path.join(self.r.home, ".local", "share", "Korvane", "fumoraxy")

    def test_a_read_only_program_folder_keeps_recovery_and_settings_in_the_users_folder(self):
        """The program folder cannot be written. A run opens a project and quits: its settings are
        written to the user's data folder, what the program folder's config.ini holds among them.
        An edit is autosaved there too, and after kill -9 the next start offers it; Load brings
        it back. That run's settings still hold what the first run wrote."""
        user = self.read_only_program_folder()
        user_config = os.path.join(user, "config.ini")
        self.recovery_path = lambda: os.path.join(user, RECOVERY)
        small = os.path.join(self.r.root, "small.fumo")
        subprocess.run([SMALL_PROJECT_TOOL, "write", small, "voxels", "32", "32", "32", "frames", "4"], check=True,
                       timeout=120)

        self.proc = self.r.start([small, "--nosplash"])
        self.wait_for_window()
        closed = self.settled_shot("read_only_opened")
        code, err = self.quit_answering(closed, None)
        self.assertEqual(code, 0, err[-3000:])
        self.assertTrue(os.path.exists(user_config), "no config.ini in the user's folder: " + self.r.log_text()[-3000:])
        with open(user_config, encoding="utf-8") as f:
            saved = f.read()
        self.assertIn(small, saved, "the recent project was not kept")
        self.assertIn("recovery_autosave_interval = 1", saved, "the program folder's setting was lost")
        self.assertNotIn("Unable to write the config file", self.r.log_text())

        self.own_frame_report("edit")
        self.proc = self.r.start([small, "--nosplash"])
        self.wait_for_window()
        self.settled(what="the window was shown")
        self.edit_by_randomizing("read_only_")
        edited = time.time()
        self.wait_for_autosave_after(edited - 1, 60)
        self.assertTrue(os.path.exists(self.recovery_path()), "no autosave in the user's folder: " + self.r.log_text()[-3000:])
        self.assertNotIn("Could not write exe://", self.r.log_text())
        project = randomized_values(small)
        kept = randomized_values(self.recovery_path())
        self.assertNotEqual(kept, project, "the autosave lacks the edit")
        self.proc.kill()
        self.proc.communicate(timeout=120)

        self.own_frame_report("offer")
        self.restart_and_load("read_only")
        self.assertEqual(self.r.log_text().count("recovery.fumo-recover is offered"), 1)
        self.stop()
        with open(user_config, encoding="utf-8") as f:
            self.assertIn(small, f.read(), "the settings the first run kept were not read back")
        self.assertEqual(randomized_values(self.recovery_path()), kept)

    def test_recovery_files_left_in_a_read_only_program_folder_are_offered_once(self):
        """Recovery files the program folder held before it became read-only (two windows' worth)
        are offered from the user's folder: after Load of the first and Discard of the second
        (at the start after) the third start offers nothing, and the program folder still holds
        both files as they were."""
        old = [os.path.join(self.r.program_dir, n) for n in (RECOVERY, "recovery-2.fumo-recover")]
        for path, frames in zip(old, ("2", "3")):
            subprocess.run([SMALL_PROJECT_TOOL, "write", path, "voxels", "16", "16", "16", "frames", frames],
                           check=True, timeout=120)
        originals = []
        for path in old:
            with open(path, "rb") as f:
                originals.append(f.read())
        user = self.read_only_program_folder()
        old = [os.path.join(self.r.program_dir, os.path.basename(p)) for p in old]
        for run, answer in (("first", 0), ("second", 1)):
            with self.subTest(run):
                self.own_frame_report(run)
                offers = len(OFFERED.findall(self.r.log_text()))
                offer = self.start_with_the_offer([], f"old_recovery_{run}_offer")
                self.assertEqual(len(OFFERED.findall(self.r.log_text())), offers + 1, self.r.log_text()[-3000:])
                self.click(*self.offer_button(offer, answer))
                answered = self.settled_shot(f"old_recovery_{run}_answered")
                if answer == 0:
                    # The recovered work is unsaved: the quit asks, answered "Don't Save".
                    code, err = self.quit_answering(answered, DONT_SAVE)
                    self.assertEqual(code, 0, err[-3000:])
                else:
                    self.stop()
        self.own_frame_report("third")
        offers = len(OFFERED.findall(self.r.log_text()))
        self.start_with_the_offer([], "old_recovery_third")
        self.stop()
        self.assertEqual(len(OFFERED.findall(self.r.log_text())), offers, "a settled recovery file was offered again")
        self.assertEqual([n for n in os.listdir(user) if n.endswith(".fumo-recover")], [])
        for path, original in zip(old, originals):
            with open(path, "rb") as f:
                self.assertTrue(f.read() == original, f"{path} changed")

    def test_where_no_folder_can_be_written_the_window_says_so_once(self):
        """Neither the program folder nor the user's data folder can be written: the window says
        so in a box once at the start (its button where the recovery offer's Load is), the
        program runs on, and after the box is answered a quit ends it with code 0, nothing
        written to either folder."""
        user = self.read_only_program_folder()
        os.makedirs(user, exist_ok=True)
        self.bind_read_only(user, user)
        small = os.path.join(self.r.root, "small.fumo")
        subprocess.run([SMALL_PROJECT_TOOL, "write", small, "voxels", "32", "32", "32", "frames", "4"], check=True,
                       timeout=120)
        self.proc = self.r.start([small, "--nosplash"])
        self.wait_for_window()
        told = self.settled_shot("nothing_kept")
        # The box's button: the bright blue below the middle of the window.
        ox, oy = self.origin[0], self.origin[1]
        blue = [(x, y) for y in range(oy + 450, oy + 800, 2) for x in range(ox + 700, ox + 1250, 2)
                if (lambda p: p[2] > 180 and p[0] < 60 and 90 < p[1] < 150)(told.px(x, y))]
        self.assertTrue(blue, "no box was shown")
        button = (sum(x for x, _ in blue) // len(blue) - ox, sum(y for _, y in blue) // len(blue) - oy)
        box = (button[0] - 300, button[1] - 120, button[0] + 60, button[1] + 20)
        answered = self.click_and_shot(button, "nothing_kept_answered")
        self.assertNotEqual(told.colours(*self.box(box)), answered.colours(*self.box(box)), "the box stayed")
        # Once: an edit and a while later no box comes again.
        self.edit_by_randomizing("nothing_kept_")
        again = self.settled_shot("nothing_kept_later")
        self.assertEqual(again.colours(*self.box(box)), answered.colours(*self.box(box)), "the box came again")
        code, err = self.quit_answering(again, DONT_SAVE)
        self.assertEqual(code, 0, err[-3000:])
        self.assertIn("can be written: this run keeps no settings and no recovery file", err)
        self.assertEqual(sorted(os.listdir(user)), [])
        self.assertEqual(sorted(os.listdir(self.r.program_dir)), ["config.ini", "fumoraxy"])


if __name__ == "__main__":
    app_test.main()
