#!/usr/bin/env python3
"""The console of a command-line export, read through a pipe as a script or a log would: first
the project that runs, then a line per exported frame and one summary line per export node that
counts what the run wrote (not what else is in its folder), all on standard output and nothing
else there; warnings on standard error; no Debug, Info or Error lines (the day's log file keeps
the Debug and Info ones), and a bad output folder's or project's reason with exit code 1. A
post-export command that names a window command is not run.

The program runs by its path from another current folder, with the renderer's shader files that
the build places beside it, or with none at all."""
import glob
import os
import re
import shutil
import socket
import subprocess
import threading
import time
import unittest

import app_test
from app_test import App_Case, PROGRAM, assert_in_order
from load_error_test import header_edited

SMALL_PROJECT_TOOL = os.environ.get("FUMORAXY_SMALL_PROJECT_TOOL", "")
FRAMES = 4

# The estimate appears once a frame has been timed.
FRAME_LINE = re.compile(r"frame (\d+)/(\d+)  (\d+)%  elapsed (\S+)(?:  remaining (\S+))?")
SUMMARY_LINE = re.compile(
    r"Export: VDB  (\d+) frames, (\d+) files, \d+(?:\.\d)? [kMGT]?B \((\d+) bytes\) in \d\S* into (.+)")
# A logger line of a level the console does not carry.
QUIET_LINE = re.compile(r"^\[(?:\x1b\[\d+m)?(DEBUG|INFO |ERROR)", re.M)


class Console_Test(App_Case):
    def setUp(self):
        super().setUp()
        # An Import node whose file is missing: a warning that goes on.
        self.missing_mesh = os.path.join(self.r.root, "gone.obj")
        self.project = os.path.join(self.r.root, "small.fumo")
        subprocess.run([SMALL_PROJECT_TOOL, "write", self.project, "voxels", "32", "32", "64", "frames", str(FRAMES),
                        "import", self.missing_mesh], check=True, timeout=120)

    def place_shader_files(self):
        """The shader files beside the program in the build, beside the run's program, as
        scripts/run copies them; the run's current folder (self.r.root) has none."""
        build = os.path.dirname(PROGRAM)
        files = glob.glob(os.path.join(build, "*.glsl"))
        self.assertTrue(files, f"no shader files beside {PROGRAM}")
        for path in files:
            shutil.copy2(path, self.r.program_dir)
        shutil.copytree(os.path.join(build, "shaders"), os.path.join(self.r.program_dir, "shaders"))

    def write_config(self, entries):
        with open(os.path.join(self.r.program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write("[General]\nversion = 1.2.3\n" + entries)

    def assert_quiet(self, r):
        for name, text in (("stdout", r.stdout), ("stderr", r.stderr)):
            self.assertIsNone(QUIET_LINE.search(text), f"a Debug, Info or Error line on {name}:\n{text[-4000:]}")

    def test_progress_and_summary_of_an_export_through_a_pipe(self):
        self.place_shader_files()
        out = os.path.join(self.r.root, "out")
        # Files of others in the node's folder, which the run neither writes nor counts: notes,
        # and a frame past the run's of another run, both changed after the run's start as if
        # written while it runs.
        folder = os.path.join(out, "ExportVdb_0")
        os.makedirs(folder)
        foreign = {"README.txt": b"notes\n" * 1000, "output_00099.vdb": b"another run's frame"}
        later = time.time() + 24 * 3600
        for name, data in foreign.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
            os.utime(os.path.join(folder, name), (later, later))
        r = self.r.run([self.project, "--export-vdb", out, "--nosplash"], timeout=900)
        self.assertEqual(r.returncode, 0, r.stdout[-4000:] + r.stderr[-4000:])
        self.assert_quiet(r)
        lines = r.stdout.splitlines()
        # The project first; then only frame and summary lines: the warning is on stderr.
        self.assertEqual(lines[0], f"Exporting the project '{self.project}'", r.stdout)
        for line in lines[1:]:
            self.assertTrue(FRAME_LINE.fullmatch(line) or SUMMARY_LINE.fullmatch(line), f"{line!r} on stdout")
        warning = rf"(?m)^\[WARN : .*Import node .*: no such file '{re.escape(self.missing_mesh)}'"
        self.assertRegex(r.stderr, warning)
        self.assertNotRegex(r.stdout, warning)
        # Each frame line stands alone: no carriage return, no terminal control.
        self.assertNotIn("\r", r.stdout)
        self.assertNotIn("\x1b", r.stdout)
        frames = [FRAME_LINE.fullmatch(line) for line in lines]
        frames = [m for m in frames if m]
        self.assertEqual([int(m[1]) for m in frames], list(range(1, FRAMES + 1)), r.stdout)
        self.assertEqual({int(m[2]) for m in frames}, {FRAMES})
        self.assertEqual([int(m[3]) for m in frames], [100 * k // FRAMES for k in range(1, FRAMES + 1)])
        self.assertEqual(frames[-1][5], "0.0s")
        # An estimate, where there is one, in the console's duration format.
        for m in frames:
            if m[5] is not None:
                self.assertRegex(m[5], r"^(\d+\.\ds|\d+m\d\ds|\d+h\d\dm\d\ds)$", m[0])
        # One summary line, after the last frame line, with what the folder holds.
        summaries = [(k, SUMMARY_LINE.fullmatch(line)) for k, line in enumerate(lines)]
        summaries = [(k, m) for k, m in summaries if m]
        self.assertEqual(len(summaries), 1, r.stdout)
        k, m = summaries[0]
        self.assertGreater(k, lines.index(frames[-1][0]))
        self.assertEqual(os.path.normpath(m[4]), folder)
        names = sorted(set(os.listdir(folder)) - set(foreign))
        self.assertEqual(names, [f"output_{k:05d}.vdb" for k in range(FRAMES)])
        for name, data in foreign.items():
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(f.read(), data)
        self.assertEqual((int(m[1]), int(m[2]), int(m[3])),
                         (FRAMES, FRAMES, sum(os.path.getsize(os.path.join(folder, n)) for n in names)))
        # The log file keeps all of it, in the layout "[LEVEL: /file.cpp:line] text"; the shader
        # files were found beside the program, though the current folder has none, so no
        # program was built from its built-in text for want of them.
        log = self.r.log_text()
        beside = self.r.program_dir
        assert_in_order(self, log, [("DEBUG", "Initialized KLF in "), ("INFO", "Version: 1.2.3"),
                                    ("INFO", f"Timestamp [{beside}/placeholder_vs.glsl, {beside}/placeholder_fs.glsl] "
                                             "changed, but content the same."),
                                    ("INFO", f"Timestamp [{beside}/shaders/overlay_move_vs.glsl, "
                                             f"{beside}/shaders/overlay_move_fs.glsl] changed, but content the same."),
                                    ("INFO", f"Exporting the project '{self.project}'"),
                                    ("INFO", "Command-line export finished")])
        self.assertRegex(log, r"(?m)^\[INFO : /startup\.cpp:\d+\] Version: 1\.2\.3$")
        self.assertNotIn("No shader files", log)
        self.assertNotIn("cannot be read", log)
        self.assertNotIn("ERROR", log)

    def test_an_export_without_a_display(self):
        """No X display at all: the export runs on an off-screen context; a compile worker whose
        context cannot be made current is said once for the build, not once per worker."""
        out = os.path.join(self.r.root, "out")
        r = self.r.run([self.project, "--export-vdb", out, "--nosplash"], timeout=900, display=False)
        self.assertEqual(r.returncode, 0, r.stdout[-4000:] + r.stderr[-4000:])
        self.assertEqual(len(os.listdir(os.path.join(out, "ExportVdb_0"))), FRAMES)
        workers = re.findall(r"(?m)^\[WARN : .*shader compile worker.*$", r.stderr)
        self.assertLessEqual(len(workers), 1, r.stderr[-4000:])
        self.assert_quiet(r)

    def test_a_network_cache_that_cannot_be_made_names_its_file_and_why(self):
        """The program's home folder on a read-only file system (a private mount namespace): the
        program starts without the network cache, and the warning names the archive by its own
        path and gives the system's reason."""
        if subprocess.run(["unshare", "-m", "true"], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("no private mount namespace here (the test needs to mount a read-only folder)")
        folder = os.path.join(self.r.home, ".local", "share", "Korvane", "fumoraxy")
        os.makedirs(folder)
        archive = os.path.join(folder, "net-cache.zip")
        expected = f"No network cache: cannot open or create {archive}: Read-only file system"
        # The mount is made inside the namespace, with the logs' folder (the log of a home where
        # none can be made is another matter), and the program is exec'd in its place.
        script = 'mount -t tmpfs -o size=1m tmpfs "$1" && mkdir "$1/logs" && mount -o remount,ro "$1" && shift && exec "$@"'
        proc = subprocess.Popen(["unshare", "-m", "sh", "-c", script, "sh", folder, self.r.program, "--nosplash"],
                                env=self.r.env(), cwd=self.r.root, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        lines = []
        seen = threading.Event()

        def read():
            for line in proc.stderr:
                lines.append(line)
                if expected in line:
                    seen.set()

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        seen.wait(timeout=120)
        proc.terminate()
        proc.wait(timeout=120)
        reader.join(timeout=60)
        text = "".join(lines)
        self.assertTrue(seen.is_set(), text[-4000:])
        self.assertNotIn("home://net-cache.zip", text)

    def test_a_bad_output_folder_says_why_on_the_console(self):
        """Also the project each command line exports, named before the folder is refused, and a
        program without shader files anywhere: one Info line in the log, no error."""
        a_file = os.path.join(self.r.root, "a_file")
        with open(a_file, "w") as f:
            f.write("x")
        not_a_folder = f"'{a_file}' exists and is not a folder"
        cases = [
            # arguments, config.ini's [General] entries, the project line, the reason on stderr
            ([self.project], "", f"Exporting the project '{self.project}'", not_a_folder),
            ([], "", "Exporting the built-in default project", not_a_folder),
            (["--empty"], "", "Exporting an empty project (--empty)", "nothing to export"),
            ([], f"autoload = {self.project}\n",
             f"Exporting the project '{self.project}' (the autoload entry of config.ini)", not_a_folder),
            ([], f"template_project = {self.project}\n",
             f"Exporting the template project '{self.project}' (the template_project entry of config.ini)",
             not_a_folder),
            # The option typed wins over the configured project.
            (["--empty"], f"autoload = {self.project}\n", "Exporting an empty project (--empty)", "nothing to export"),
            # The project argument wins over the configured one.
            ([self.project], "autoload = /nowhere/else.fumo\n", f"Exporting the project '{self.project}'",
             not_a_folder),
        ]
        for args, entries, project_line, reason in cases:
            with self.subTest(args=args, config=entries):
                self.write_config(entries)
                log_before = len(self.r.log_text())
                r = self.r.run([*args, "--export-vdb", a_file, "--nosplash"], timeout=600)
                self.assertEqual(r.returncode, 1, r.stdout[-4000:] + r.stderr[-4000:])
                self.assertIn(reason, r.stderr)
                self.assertIsNone(re.search(r"^\[(DEBUG|INFO )", r.stdout + r.stderr, re.M), r.stdout + r.stderr)
                self.assertEqual(r.stdout.splitlines(), [project_line], r.stdout)
                log = self.r.log_text()[log_before:]
                self.assertEqual(log.count("No shader files in "), 1, log)
                self.assertRegex(log, rf"(?m)^\[INFO : .*\] No shader files in {re.escape(self.r.program_dir)}/? or "
                                      r"the current folder \(looked for placeholder_vs\.glsl\): the render programs "
                                      r"are built from their built-in texts$")
                self.assertNotIn("cannot be read", log)
                self.assertNotIn("Timestamp", log)

    def test_a_configured_project_that_cannot_be_opened_exports_nothing(self):
        """The template project and the autoload project of config.ini, each missing or no
        project: the run names the path and where it came from, and exits with 1 before its
        output folder is made."""
        notes = os.path.join(self.r.root, "notes.fumo")
        with open(notes, "w") as f:
            f.write("not a project\n")
        missing = os.path.join(self.r.root, "gone.fumo")
        template = "the template project '{}' (the template_project entry of config.ini) cannot be opened{}"
        cases = [
            # config.ini's [General] entry, the reason on stderr
            (f"template_project = {missing}\n", template.format(missing, ": No such file or directory")),
            (f"template_project = {notes}\n", template.format(notes, "")),
            (f"autoload = {missing}\n",
             f"the project '{missing}' (the autoload entry of config.ini) cannot be opened: No such file or directory"),
        ]
        out = os.path.join(self.r.root, "out")
        for entries, reason in cases:
            with self.subTest(config=entries):
                shutil.rmtree(out, ignore_errors=True)
                self.write_config(entries)
                r = self.r.run(["--export-vdb", out, "--nosplash"], timeout=600)
                self.assertEqual(r.returncode, 1, r.stdout[-4000:] + r.stderr[-4000:])
                self.assertEqual(r.stderr.count(reason + "; nothing is exported"), 1, r.stderr[-4000:])
                self.assertEqual(r.stdout, "")
                self.assertFalse(os.path.exists(out))

    def test_a_project_refused_on_the_command_line_says_what_to_do_there(self):
        """What the load says on standard error names the file as the user finds it and what a
        user of the command line can act on: no button or preferences window of the window's
        wording, the config.ini entry the path came from, a folder or a socket for what it is."""
        with open(self.project, "rb") as f:
            good = f.read()
        earlier = os.path.join(self.r.root, "earlier.fumo")
        with open(earlier, "wb") as f:
            f.write(header_edited(good, version=0x00000600))
        folder = os.path.join(self.r.root, "folder.fumo")
        os.makedirs(folder)
        sock_path = os.path.join(self.r.root, "socket.fumo")
        bound = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        bound.bind(sock_path)
        self.addCleanup(bound.close)
        missing = os.path.join(self.r.root, "gone.fumo")
        cases = [
            # arguments, config.ini's [General] entries, said on stderr, not said there
            ([earlier], "", f"Open '{earlier}' in the old version of Fumoraxy (the old_fumoraxy_path entry of "
                            "config.ini can name its program).", "button"),
            ([earlier], f"old_fumoraxy_path = {PROGRAM}\n",
             f"Open '{earlier}' in the old version of Fumoraxy, '{PROGRAM}' (the old_fumoraxy_path entry of "
             "config.ini).", "button"),
            ([folder], "", f"Error: {folder} is a folder", "could not be read"),
            ([sock_path], "", f"Error: {sock_path} is not a regular file", "could not be read"),
            ([], f"template_project = {missing}\n",
             f"Template Project: The template project could not be loaded.: '{missing}' (the template_project entry "
             "of config.ini): the file does not exist", "preferences"),
        ]
        out = os.path.join(self.r.root, "out")
        for args, entries, said, unsaid in cases:
            with self.subTest(args=args, config=entries):
                self.write_config(entries)
                r = self.r.run([*args, "--export-vdb", out, "--nosplash"], timeout=600)
                self.assertEqual(r.returncode, 1, r.stdout[-4000:] + r.stderr[-4000:])
                self.assertEqual(r.stderr.count(said), 1, r.stderr[-4000:])
                self.assertNotIn(unsaid, r.stderr)
                self.assertFalse(os.path.exists(out))

    def test_a_post_export_command_of_a_command_line_export(self):
        """A command naming a window command ("$...") is not run, and a warning says so once; the
        run ends with the export's own result. (It used to open the window's save dialog, zenity
        here, on a display nobody sees, and the run never ended.) A plain command is started; one
        that cannot be started is a warning too, not an error of a run that succeeded."""
        self.assertIsNotNone(shutil.which("zenity"), "zenity, which the window's file dialogs run, is not installed")
        marker = os.path.join(self.r.root, "the command ran")
        missing = os.path.join(self.r.root, "no-such-tool")
        cases = [
            # the command, the warning it gives, whether it leaves the marker
            ("$project-save-as", "The post-export command $project-save-as names a window command and was not run",
             False),
            (subprocess.list2cmdline(["/usr/bin/touch", marker]), None, True),
            (subprocess.list2cmdline([missing, marker]), f"The post-export command {missing} could not be started",
             False),
        ]
        for k, (command, warning, runs) in enumerate(cases):
            with self.subTest(command=command):
                self.write_config(f"post_export_command = {command}\n")
                out = os.path.join(self.r.root, f"out_{k}")
                proc = self.proc = self.r.start([self.project, "--export-vdb", out, "--nosplash"])
                err = []
                drain = threading.Thread(target=lambda: err.append(proc.stderr.read()))
                drain.start()
                read = []
                for line in proc.stdout:
                    read.append(line)
                    if SUMMARY_LINE.fullmatch(line.rstrip("\n")):
                        break
                self.assertTrue(read and SUMMARY_LINE.fullmatch(read[-1].rstrip("\n")),
                                "the run ended without its summary:\n" + "".join(read)[-4000:])
                try:
                    proc.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    self.fail("the run did not end within a minute of its summary")
                self.r.outputs.append("".join(read) + proc.stdout.read())
                drain.join()
                proc.stdout.close()
                proc.stderr.close()
                self.assertEqual(proc.returncode, 0, err[0][-4000:])
                self.assertIsNone(QUIET_LINE.search(err[0]), err[0][-4000:])
                said = re.findall(r"(?m)^\[WARN : [^]]*\] The post-export command .*$", err[0])
                self.assertEqual(len(said), 1 if warning else 0, err[0][-4000:])
                if warning:
                    self.assertIn(warning, said[0])
                if runs:
                    # Started detached: it may end after the program.
                    end = time.time() + 60
                    while not os.path.exists(marker) and time.time() < end:
                        time.sleep(0.1)
                    self.assertTrue(os.path.exists(marker), "the plain command was not run")


if __name__ == "__main__":
    app_test.main()
