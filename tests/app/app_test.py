#!/usr/bin/env python3
"""Black-box tests of the fumoraxy program.

Every run copies the program into a fresh folder, gives it a fresh HOME and its own Xvfb server
at 1920x1080x24 and 96 dpi, and is killed when it runs past its time limit (a hang is a failure).
"""
import datetime
import glob
import json
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from unittest import mock

PROGRAM = os.environ.get("FUMORAXY_PROGRAM", "")
XVFB_SCREEN, XVFB_DPI = "1920x1080x24", "96"
OWN_DISPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "own_display.sh")


# What the asset package prints at its end for every read whose owner never gave it up.
LEAK_REPORT = re.compile(r"^Leaked \d+ assets$", re.M)
# The log line of a fatal error: the program then shows a box and waits for it to be closed.
FATAL_ERROR = re.compile(r"^\[FATAL[^\]]*\] (.*(?:\n[^\[].*)*)", re.M)
# What the toolkit logs when a widget names an icon the icon set does not have.
MISSING_ICON = re.compile(r'KUI: there is no icon "([^"]*)"')


def holds_open(pid, path):
    """Whether the process has the file open."""
    folder = f"/proc/{pid}/fd"
    try:
        names = os.listdir(folder)
    except OSError:
        return False
    for name in names:
        try:
            if os.readlink(os.path.join(folder, name)) == path:
                return True
        except OSError:
            continue
    return False


class Program(subprocess.Popen):
    """A started program whose standard output is kept in `outputs` as it is read."""

    def __init__(self, outputs, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.outputs = outputs

    def communicate(self, *args, **kwargs):
        out, err = super().communicate(*args, **kwargs)
        self.outputs.append(out or "")
        return out, err


# A command-line export's line for each frame it has written, on standard output.
FRAME_LINE = re.compile(r"frame (\d+)/(\d+)  .*")


class Run:
    """A program folder, a HOME and an Xvfb display for one run."""

    def __init__(self):
        # The standard output of every run of the program, as far as it was read.
        self.outputs = []
        self.root = tempfile.mkdtemp(prefix="fumoraxy-app-")
        self.program_dir = os.path.join(self.root, "program")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.program_dir)
        os.makedirs(self.home)
        self.program = os.path.join(self.program_dir, "fumoraxy")
        # A hard link where the file system allows it: the sanitizer program is hundreds of
        # megabytes, and a run that is killed leaves its folder behind.
        try:
            os.link(PROGRAM, self.program)
        except OSError:
            shutil.copy2(PROGRAM, self.program)
        self.xvfb = None
        self.display = None

    def env(self, display=True):
        env = dict(os.environ)
        env["HOME"] = self.home
        # The program's loop reports its frames here (see frame_report).
        env["FUMORAXY_FRAME_REPORT"] = self.frame_report_path()
        env.pop("XDG_DATA_HOME", None)
        env.pop("WAYLAND_DISPLAY", None)
        if display:
            env["DISPLAY"] = self.start_display()
        else:
            env.pop("DISPLAY", None)
        return env

    def start_display(self):
        if self.display:
            return self.display
        # The shared script starts the server (Xvfb picks a free display itself, so tests that
        # run at the same time never share one) and holds it while its command runs: here a
        # command that says the display and waits for its input to close.
        proc = subprocess.Popen([OWN_DISPLAY, "-dpi", XVFB_DPI, XVFB_SCREEN, "sh", "-c", 'echo "$DISPLAY"; exec cat >/dev/null'],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        display = proc.stdout.readline().strip()
        if not display:
            proc.kill()
            _, err = proc.communicate()
            raise RuntimeError("no Xvfb display could be started: " + err)
        self.xvfb = proc
        self.display = display
        return self.display

    def frame_report_path(self):
        return os.path.join(self.root, "frame_report")

    def report_fields(self):
        """The frame report's numbers: the frames presented and the settle requests answered
        (see Window_Case.settled); zeros before the window exists."""
        try:
            with open(self.frame_report_path(), encoding="ascii") as f:
                fields = [int(v) for v in f.read().split()]
        except (OSError, ValueError):
            fields = []
        return (fields + [0, 0])[:2]

    def frame_report(self):
        """The frames the running program has presented, as it last reported them; 0 before its
        window exists."""
        return self.report_fields()[0]

    def settled_report(self):
        """The settle requests the running program has answered."""
        return self.report_fields()[1]

    def log_dir(self):
        return os.path.join(self.home, ".local", "share", "Korvane", "fumoraxy", "logs")

    def log_text(self):
        name = datetime.date.today().strftime("%Y-%m-%d.log")
        path = os.path.join(self.log_dir(), name)
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def run(self, args, timeout, display=True):
        r = subprocess.run([self.program, *args], env=self.env(display), cwd=self.root,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout)
        self.outputs.append(r.stdout)
        return r

    def start(self, args, display=True, prefix=()):
        return Program(self.outputs, [*prefix, self.program, *args], env=self.env(display), cwd=self.root,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def leak_reports(self):
        """The asset package's reports of reads never given up in the runs so far (each from its
        first line to the end of that run's output)."""
        return [out[m.start():] for out in self.outputs if (m := LEAK_REPORT.search(out))]

    def close(self):
        if self.xvfb:
            # Its input closed, the script ends and takes the server with it.
            self.xvfb.stdin.close()
            try:
                self.xvfb.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
            self.xvfb.stdout.close()
            self.xvfb.stderr.close()
        shutil.rmtree(self.root, ignore_errors=True)


# How long a program may take to show its window before the test calls it hung. Only a guard:
# a test waits for the window for as long as the program runs (a loaded machine can take
# minutes to start the sanitizer build), and stops waiting at once when it ends.
HANG_SECONDS = 600


def signal_and_time(proc, sig=signal.SIGTERM):
    """Sends the signal to the process and waits for its end (HANG_SECONDS only guards the
    wait): its standard output and error, and the seconds from the signal to its end."""
    proc.send_signal(sig)
    sent = time.monotonic()
    out, err = proc.communicate(timeout=HANG_SECONDS)
    return out, err, time.monotonic() - sent


def wait_until_stopped(pid, timeout=HANG_SECONDS):
    """Back once every thread of the process is stopped by a stop signal (or the process has
    ended); SIGSTOP stops the threads as each next runs, not by the time kill() returns."""
    end = time.time() + timeout
    while True:
        states = []
        for path in glob.glob(f"/proc/{pid}/task/*/stat"):
            try:
                with open(path, encoding="ascii", errors="replace") as f:
                    states.append(f.read().rsplit(")", 1)[1].split()[0])
            except OSError:
                pass
        if all(s in "TtZX" for s in states) or time.time() > end:
            return
        time.sleep(0.001)


def signal_during_and_time(proc, during, sig=signal.SIGTERM):
    """Sends the signal at a moment when `during()` (a look at the process from outside, such as
    whether it holds a file open) is true, and waits for the process's end: the process is stopped
    (SIGSTOP) while `during()` is asked and the signal sent, then let go, so that nothing it does
    comes between what was seen and the signal. Its standard output and error, the seconds from
    the moment it went on (the signal's first moment) to its end, and what `during()` answered."""
    os.kill(proc.pid, signal.SIGSTOP)
    try:
        wait_until_stopped(proc.pid)
        held = during()
        proc.send_signal(sig)
    finally:
        os.kill(proc.pid, signal.SIGCONT)
    went_on = time.monotonic()
    out, err = proc.communicate(timeout=HANG_SECONDS)
    return out, err, time.monotonic() - went_on, held


def wait_for_held_read(proc, pause, timeout=HANG_SECONDS):
    """Whether the preloaded fault library holds a read of the process `proc`, started with
    FUMO_FS_PAUSE=`pause`: it writes `pause`.ready once it holds one. Waits for that file until
    it is there, `proc` has ended, or the hang guard `timeout` has passed."""
    end = time.time() + timeout
    while not os.path.exists(pause + ".ready") and proc.poll() is None and time.time() < end:
        time.sleep(0.02)
    return os.path.exists(pause + ".ready")


def find_window(display, name, timeout=HANG_SECONDS, proc=None):
    """The id of the window with the name (of the process `proc` when given, by the window's
    process id), or None once `proc` has ended or after the hang guard `timeout`. The search is
    asked again until then: the window's name is set as it is made, but a search that races the
    program's start can come back empty or be cut short by a busy server."""
    end = time.time() + timeout
    env = dict(os.environ, DISPLAY=display)
    while True:
        ended = proc is not None and proc.poll() is not None
        args = ["xdotool", "search", "--name", f"^{name}$"]
        if proc is not None:
            args[2:2] = ["--all", "--pid", str(proc.pid)]
        r = subprocess.run(["timeout", "60", *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           text=True)
        ids = r.stdout.split()
        if ids:
            return ids[0]
        # A program that ended before this search can have made no window since.
        if ended or time.time() > end:
            return None
        time.sleep(0.2)


def wait_until_viewable(display, wid, proc, timeout=HANG_SECONDS):
    """The window's map state once it is viewable, or the last one seen when the program ended
    or the hang guard passed."""
    end = time.time() + timeout
    while True:
        ended = proc.poll() is not None
        state = window_info(display, wid)["Map State"]
        if state == "IsViewable" or ended or time.time() > end:
            return state
        time.sleep(0.2)


def window_info(display, wid):
    env = dict(os.environ, DISPLAY=display)
    r = subprocess.run(["xwininfo", "-id", wid], env=env, stdout=subprocess.PIPE, text=True, timeout=10)
    info = {}
    for key in ("Width", "Height", "Map State"):
        m = re.search(rf"^\s*{key}:\s*(\S+)", r.stdout, re.M)
        info[key] = m.group(1) if m else None
    return info


def viewable_windows(display):
    """The ids of the root window's children that are mapped (viewable)."""
    env = dict(os.environ, DISPLAY=display)
    r = subprocess.run(["xwininfo", "-root", "-children"], env=env, stdout=subprocess.PIPE, text=True, timeout=10)
    ids = re.findall(r"(?m)^\s+(0x[0-9a-f]+)", r.stdout)
    return {wid for wid in ids if window_info(display, wid)["Map State"] == "IsViewable"}


def window_focus(display):
    """The id of the window that has the keyboard focus; "none" when xdotool finds none."""
    r = subprocess.run(["xdotool", "getwindowfocus"], env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True, timeout=20)
    return r.stdout.strip() if r.returncode == 0 else "none"


def wait_for_log(run, text, timeout):
    end = time.time() + timeout
    while time.time() < end:
        if text in run.log_text():
            return True
        time.sleep(0.2)
    return False


def log_line(level, text):
    """A pattern for one log line: "[LEVEL: file:line] text"."""
    return re.compile(r"^\[" + re.escape(level) + r"\s*: [^\]]*\] " + re.escape(text), re.M)


# The working copy of a writable zip mount: "<archive>.<pid>-<sequence>-<random>.tmp" (and a
# removal's rewrite of it, "....tmp.tmp"); ".pending" is what earlier versions named it.
WORKING_COPY = re.compile(r".*\.zip(\.\d+-\d+-[0-9a-f]+\.tmp(\.tmp)?|\.pending)$")


def pending_files(home):
    """The working copies of writable zip mounts left anywhere under a HOME: a run that ends its
    mounts merges each into its archive and removes it."""
    return sorted(os.path.relpath(os.path.join(d, n), home)
                  for d, _, names in os.walk(home) for n in names if WORKING_COPY.fullmatch(n))


def network_cache(home):
    return os.path.join(home, ".local", "share", "Korvane", "fumoraxy", "net-cache.zip")


def assert_in_order(test, log, lines):
    """Each (level, text) starts a line of the log, in this order."""
    pos = 0
    for level, text in lines:
        m = log_line(level, text).search(log, pos)
        test.assertIsNotNone(m, f"missing or out of order: {level} {text!r}")
        pos = m.end()


# The most memory a program started by a test may have held at once (its peak resident set, in
# KiB). The sanitizer build stays under 3 GiB on every test; a run past the limit grows without a
# cause (or the sanitizer's settings let freed memory pile up) and, with several tests at once,
# gets the machine's programs killed for want of memory.
PEAK_RSS_LIMIT_KIB = 4 << 20


def children_peak_rss_kib():
    """The largest peak resident set of the processes this one has started and waited for."""
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss


def peak_rss_fault(before):
    """What is wrong when a program waited for since `before` (children_peak_rss_kib then) held more
    than the limit; None otherwise. The figure only grows, so a test is blamed only for a new peak."""
    peak = children_peak_rss_kib()
    if peak > before and peak > PEAK_RSS_LIMIT_KIB:
        return f"a program held {peak / (1 << 20):.1f} GiB at its peak (the limit is {PEAK_RSS_LIMIT_KIB >> 20} GiB)"
    return None


class App_Case(unittest.TestCase):
    def setUp(self):
        self.peak_rss_before = children_peak_rss_kib()
        self.r = Run()

    def tearDown(self):
        # A program a test started and left running is ended before its folder goes.
        proc = getattr(self, "proc", None)
        if proc and proc.poll() is None:
            proc.kill()
            try:
                proc.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                # Killed, but its output is held open by a child: the box a fatal error shows is
                # a process of its own (SDL's), which outlives the program.
                proc.wait()
                for pipe in (proc.stdout, proc.stderr):
                    pipe.close()
        leaks = self.r.leak_reports()
        missing_icons = sorted(set(MISSING_ICON.findall(self.r.log_text())))
        self.r.close()
        # Every program the test started has been waited for by now.
        self.assertIsNone(peak_rss_fault(self.peak_rss_before))
        # Whatever the test looked at, no run of it may end with a read nobody gave up.
        self.assertEqual(leaks, [], "a run ended with assets still held")
        # A widget asked for an icon by a name the icon set lacks: drawn without it (an icon
        # name passed where another argument belongs shows up here too).
        self.assertEqual(missing_icons, [], "a widget asked for an icon that does not exist")

    # Starts the program and waits until its window is mapped (the loop runs from then on).
    def start_mapped(self, args=("--nosplash",), prefix=()):
        proc = self.r.start(list(args), prefix=prefix)
        try:
            wid = self.window_of(proc)
            # The state seen last, not asked again: the caller goes on from the moment it was shown.
            self.assertEqual(wait_until_viewable(self.r.display, wid, proc), "IsViewable")
        except BaseException:
            proc.kill()
            proc.communicate()
            raise
        return proc, wid

    def window_of(self, proc):
        """The id of the program's main window once it exists. When it never does, the test fails
        with whether the program had ended (and its code) or still ran (it is then asked to end,
        so that its buffered output comes out), and the end of its output."""
        wid = find_window(self.r.display, "Fumoraxy", proc=proc)
        if wid is None:
            running = proc.poll() is None
            if running:
                proc.terminate()
            try:
                out, err = proc.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
                out, err = proc.communicate()
            state = "still ran" if running else f"had ended with code {proc.returncode}"
            windows = subprocess.run(["xdotool", "search", "--name", "."], env=dict(os.environ, DISPLAY=self.r.display),
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60).stdout
            self.fail(f"the main window never appeared; the program {state} and had presented "
                      f"{self.r.frame_report()} frames; the display's named windows: {windows.split()}; "
                      f"the end of its output:\n"
                      f"{(out or '')[-2000:]}\n{(err or '')[-2000:]}")
        return wid

    # Ends a started program with `stop` (given the process and its window) and waits for it:
    # the limit only catches a hang, since a frame of an export on a busy machine is slow.
    def end_run(self, proc, wid, stop):
        try:
            stop(proc, wid)
            out, err = proc.communicate(timeout=300)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        return proc.returncode, err

    def wait_for_frame_line(self, proc):
        """Reads a command-line export's standard output up to its first frame line (by then the
        run holds its folders and is writing); what it read."""
        lines = []
        for line in proc.stdout:
            lines.append(line)
            if FRAME_LINE.fullmatch(line.rstrip("\n")):
                return "".join(lines)
        self.fail("the run ended before its first frame: " + "".join(lines))

    # Starts the program, waits for its loop, then ends it with SIGTERM.
    def start_and_terminate(self, args=("--nosplash",), prefix=()):
        proc, wid = self.start_mapped(args, prefix)
        info = window_info(self.r.display, wid)
        code, err = self.end_run(proc, wid, lambda p, w: p.send_signal(signal.SIGTERM))
        return code, info, err


# The main window as the window tests see it: its size, strip and status bar at scale 1, and the
# helpers that drive it through X.
SHOTS = os.environ.get("FUMORAXY_SHOTS", "")
WINDOW_W, WINDOW_H = 1700, 900
STRIP_H, STATUS_H = 38, 24
# Where the menu titles sit in the strip at scale 1 (x of each title's middle).
MENU_X = {"File": 85, "Edit": 122, "Simulation": 181, "Settings": 253, "Help": 307}
# Menu rows are 26 pixels high below the strip; the unsaved-changes prompt sits in the middle.
MENU_ROW_Y = [STRIP_H + 13 + 26 * i for i in range(12)]
# File > Export..., below three rows, a separator, three rows, a separator and Import...
FILE_EXPORT_ROW = (MENU_X["File"] + 20, 245)
DONT_SAVE, CANCEL, SAVE = (684, 522), (868, 522), (1016, 522)
# Window pixels at scale 1 once the Simulation node is active: its title in the graph, the Domain
# tab's first voxel-count box, the row of "Current Size", the row where "Apply New Resolution"
# appears below the requested size, and that button.
SIMULATION_TITLE, VOXELS_X = (1150, 127), (1175, 712)
CURRENT_SIZE, APPLY_ROW, APPLY_BUTTON = (1120, 672, 1450, 690), (1110, 820, 1400, 845), (1182, 832)
# The viewport header's Export tab and the viewport panel's body (window pixels, default layout).
EXPORT_TAB = (148, 51)
VIEWPORT_BODY = (10, 70, 830, 430)


def write_flipbook_page(path):
    """An 8-bit flipbook page of 8 x 8 cells of 256 pixels, blue on the left to red on the right, so
    that every column of cells has its own colour (the small project's own export is still
    transparent at this size)."""
    subprocess.run(["convert", "-size", "2048x2048", "gradient:red-blue", "-rotate", "90", "-alpha", "on", "-depth", "8", path],
                   check=True, timeout=120)


def poll(shoot, done, timeout=60, every=0.5):
    """Screenshots (shoot()) until done(shot) holds or the timeout passes; the last one."""
    end = time.time() + timeout
    shot = shoot()
    while not done(shot) and time.time() < end:
        time.sleep(every)
        shot = shoot()
    return shot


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
        env = dict(os.environ, DISPLAY=display)
        # The pixels straight from the server, 8 bits a channel; a PNG is written only to be kept.
        # The limit only catches a hang: on a machine loaded many times over its cores, reading
        # the root window has taken over a minute.
        ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=env, stdout=subprocess.PIPE,
                             check=True, timeout=HANG_SECONDS).stdout
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        self.w, self.h = int(m.group(1)), int(m.group(2))
        self.data = ppm[m.end():]
        if SHOTS:
            subprocess.run(["convert", "ppm:-", os.path.join(SHOTS, f"fumoraxy_{name}.png")], input=ppm, check=True,
                           timeout=60)

    def px(self, x, y):
        i = 3 * (y * self.w + x)
        return tuple(self.data[i:i + 3])

    def colours(self, x0, y0, x1, y1):
        """The set of (r, g, b) in the box, as px gives them; a row's pixels are taken at once."""
        found = set()
        for y in range(y0, y1):
            row = self.data[3 * (y * self.w + x0):3 * (y * self.w + x1)]
            found.update(zip(row[0::3], row[1::3], row[2::3]))
        return found


def sky_pixels(shot, box):
    """The pixels of the scene's blue sky in the box (every second one each way): panels and
    the graph's canvas are grey."""
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1, 2) for x in range(x0, x1, 2)
               if (lambda p: p[2] > 120 and p[2] - p[0] > 40)(shot.px(x, y)))


class Window_Case(App_Case):
    """Starts the program on a small project and drives its main window through X."""

    def open_window(self, args=(), config="", shortcuts="", project_options=("frames", "4"), project=None):
        """The small project (the tool's options after its voxel count) opened in the program, or
        the project file given."""
        if project is None:
            project = os.path.join(self.r.root, "small.fumo")
            subprocess.run([SMALL_PROJECT_TOOL, "write", project, "voxels", "32", "32", "32", *project_options],
                           check=True, timeout=120)
        self.write_config(config, shortcuts)
        self.proc = self.r.start([project, "--nosplash", *args])
        wid = self.wait_for_window()
        # Back once the first frames have drawn the project's panels.
        self.settled(what="the window was shown")
        return wid

    def start_logged(self, args, env):
        """The program with `args`, its standard error in a file (read while it runs)."""
        # The sanitizer's leak check at the exit is the test build's own cost, not the run's end.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        self.err_path = os.path.join(self.r.root, "stderr")
        err_file = open(self.err_path, "w", encoding="utf-8")
        self.addCleanup(err_file.close)
        self.proc = Program(self.r.outputs, [self.r.program, *args], env=env, cwd=self.r.root,
                            stdout=subprocess.PIPE, stderr=err_file, text=True)

    def stderr_text(self):
        """What the run of start_logged wrote to its standard error so far."""
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for(self, what, done):
        """Until done() is true, while the run of start_logged goes on."""
        end = time.time() + HANG_SECONDS
        while not done():
            self.assertIsNone(self.proc.poll(), f"the program ended before {what}: {self.stderr_text()[-3000:]}")
            self.assertLess(time.time(), end, f"never {what}")
            time.sleep(0.01)

    def write_config(self, config="", shortcuts=""):
        """The program's config.ini: a known version (no release notes at start) and no playback,
        so that frames come with input, then the lines given."""
        with open(os.path.join(self.r.program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write("[General]\nversion = 1.2.3\nplay_on_load = false\n" + config)
            if shortcuts:
                f.write("[Shortcuts]\n" + shortcuts)

    def wait_for_window(self):
        """The main window's id once it is shown; sets self.wid and self.origin."""
        wid = self.window_of(self.proc)
        self.assertEqual(wait_until_viewable(self.r.display, wid, self.proc), "IsViewable")
        self.wid = wid
        self.origin = window_origin(self.r.display, wid)
        return wid

    def box(self, b):
        """A box in window pixels as root-window pixels."""
        ox, oy = self.origin[0], self.origin[1]
        return (ox + b[0], oy + b[1], ox + b[2], oy + b[3])

    def request_voxel_count(self, name):
        """Shows the Simulation node's parameters once the window has drawn its panels, then types
        64 as the X voxel count until "Apply New Resolution" appears. The shots with the
        parameters shown and with the request; screenshots are named after `name`."""
        ox, oy = self.origin[0], self.origin[1]
        current, apply_row = self.box(CURRENT_SIZE), self.box(APPLY_ROW)
        base = self.shot(f"{name}_empty")
        shown = self.click_and_shot(SIMULATION_TITLE, f"{name}_simulation")
        self.assertNotEqual(shown.colours(*current), base.colours(*current), "no Current Size row")
        self.click(*VOXELS_X)
        self.key("ctrl+a")
        self.type_text("64")
        self.key("Return")
        requested = self.settled_shot(f"{name}_requested")
        self.assertNotEqual(requested.colours(*apply_row), shown.colours(*apply_row), "no Apply New Resolution button")
        return shown, requested

    def send(self, *args, timeout=300):
        """One xdotool action, then back once the program has taken it and drawn the result.
        xdotool returns after the X server has handled the input, so the events are on their way
        to the program by then; the loop iteration under way may have missed them, the next one
        takes them (the program takes one button event a frame, which the separate actions here
        never exceed), and the one after that draws what the widgets made of them.
        So: three frames presented after the action. It returns at once when the program has
        ended (the input may have ended it: the caller looks at how); a program that draws no
        frame for the limit fails the test. A move to where the pointer already is makes no event
        (the program, idle, would draw no frame for it): it is not sent."""
        if args[0] == "mousemove" and self.pointer() == (int(args[1]), int(args[2])):
            return
        xdo(self.r.display, *args)
        self.frames_after(3, timeout, f"xdotool {' '.join(args)}")

    def send_within_one_frame(self, *args, timeout=300):
        """One xdotool action whose events all reach the program in one frame, then back as from
        send. xdotool spaces a sequence's strokes 12 ms apart, longer than a frame of a small
        window takes, so the program is stopped while they are sent: they wait in its connection
        to the X server, and the frame after it goes on takes them together."""
        os.kill(self.proc.pid, signal.SIGSTOP)
        try:
            xdo(self.r.display, *args)
        finally:
            os.kill(self.proc.pid, signal.SIGCONT)
        self.frames_after(3, timeout, f"xdotool {' '.join(args)}")

    def frames_after(self, count, timeout=300, what="the last input"):
        """Back once the program has presented `count` more frames than it has so far (or has
        ended); a program that draws no frame for the limit fails the test."""
        start = self.r.frame_report()
        end = time.time() + timeout
        checked = time.time()
        while True:
            done = self.r.frame_report()
            if done >= start + count or self.proc.poll() is not None:
                return
            if time.time() > end:
                self.fail(f"the program drew no frame for {timeout} s after {what}")
            checked = self.fail_on_fatal_error(checked, what)
            time.sleep(0.02)

    def fail_on_fatal_error(self, checked, what):
        """Fails the test when the program has logged a fatal error (its box waits for an answer
        nobody gives, so it would draw no frame again); the log is read once a second. The time
        of the last reading."""
        if time.time() - checked < 1:
            return checked
        m = FATAL_ERROR.search(self.r.log_text())
        if m:
            self.fail(f"the program stopped on a fatal error after {what}: {m.group(1)}")
        return time.time()

    def pointer(self):
        """The pointer's position on the screen."""
        r = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=dict(os.environ, DISPLAY=self.r.display),
                           stdout=subprocess.PIPE, text=True, check=True, timeout=20)
        v = dict(line.split("=", 1) for line in r.stdout.split())
        return int(v["X"]), int(v["Y"])

    # Every action returns once the program has taken it and drawn the result (see send).
    def click(self, x, y):
        """A left click at (x, y) in window pixels: moved there, pressed, released."""
        ox, oy = self.origin[0], self.origin[1]
        self.send("mousemove", str(ox + x), str(oy + y))
        self.send("mousedown", "1")
        self.send("mouseup", "1")

    def press_and_move(self, start, end):
        """The left button pressed at `start` and the mouse moved to `end` in ten steps, still held
        (window pixels)."""
        ox, oy = self.origin[0], self.origin[1]
        self.send("mousemove", str(ox + start[0]), str(oy + start[1]))
        self.send("mousedown", "1")
        for i in range(1, 11):
            x = start[0] + (end[0] - start[0]) * i // 10
            y = start[1] + (end[1] - start[1]) * i // 10
            self.send("mousemove", str(ox + x), str(oy + y))

    def type_text(self, text):
        """The text typed with the pointer over the window, a key stroke at a time, each taken
        and drawn before the next (see send)."""
        self.send("mousemove", str(self.origin[0] + WINDOW_W // 2), str(self.origin[1] + 300))
        for c in text:
            self.send("type", c)

    def key(self, stroke):
        # Without a window manager the keyboard follows the pointer: keep it over the window.
        self.send("mousemove", str(self.origin[0] + WINDOW_W // 2), str(self.origin[1] + 300))
        self.send("key", stroke)

    def clipboard(self):
        r = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=dict(os.environ, DISPLAY=self.r.display),
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=10)
        return r.stdout

    def copy_text(self, timeout=30):
        """One Ctrl+C, and the clipboard's text once it differs from what it held before (nothing,
        or an earlier copy's text). The key is never pressed again, so a lost one fails."""
        earlier = self.clipboard()
        self.key("ctrl+c")
        return poll(self.clipboard, lambda text: text != earlier, timeout)

    def running_after(self, seconds):
        try:
            self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return True
        return False

    def shot(self, name):
        return Shot(self.r.display, name)

    def settled(self, timeout=300, what="the last input"):
        """Back once the program has settled: asked with SIGUSR1, it answers in its frame report
        after two frames that began after the request, without input and without work pending
        that would change the picture (a render, an export, thumbnails loading, a playing
        project: while one plays it never answers). What the screen shows then stays until the
        next input. It returns at once when the program has ended; one that does not answer
        within the limit fails the test."""
        if self.proc.poll() is not None:
            return
        start = self.r.settled_report()
        self.proc.send_signal(signal.SIGUSR1)
        end = time.time() + timeout
        checked = time.time()
        while self.r.settled_report() <= start and self.proc.poll() is None:
            if time.time() > end:
                self.fail(f"the program did not settle within {timeout} s after {what}")
            checked = self.fail_on_fatal_error(checked, what)
            time.sleep(0.02)

    def settled_shot(self, name, timeout=300):
        """A screenshot once the program has settled (see settled)."""
        self.settled(timeout, name)
        return self.shot(name)

    def shot_when(self, holds, name, timeout=30):
        """A screenshot once `holds(shot)` is true, or the last one after the timeout: for what
        the program does not count as its own work (a playing project's picture)."""
        return poll(lambda: self.shot(name), holds, timeout, every=1)

    # Every action returns once the program has taken it and drawn the result (see send); an
    # action is never made again: one whose effect does not show is a fault.
    def act_and_shot(self, act, name):
        """Acts once, then a screenshot once the program has settled."""
        act()
        return self.settled_shot(name)

    def click_and_shot(self, point, name):
        return self.act_and_shot(lambda: self.click(*point), name)

    def save_by_ctrl_s(self, path):
        """Ctrl+S, returning once the file at `path` was written and the program settled."""
        before = os.stat(path).st_mtime_ns
        # The clock of the file system ticks coarser than a frame on some drives.
        time.sleep(0.05)
        self.key("ctrl+s")
        end = time.time() + 120
        while os.stat(path).st_mtime_ns == before and time.time() < end:
            time.sleep(0.1)
        self.settled(what="ctrl+s")
        self.assertNotEqual(os.stat(path).st_mtime_ns, before, "Ctrl+S wrote nothing")

    def prompt_buttons(self):
        """The unsaved-changes prompt's row of buttons (root pixels)."""
        ox, oy = self.origin[0], self.origin[1]
        return (ox + DONT_SAVE[0] - 60, oy + DONT_SAVE[1] - 12, ox + CANCEL[0] + 60, oy + CANCEL[1] + 12)

    def edit_by_randomizing(self, prefix):
        """The project edited: "Randomize Parameters" from the command palette draws new values
        for the randomised seeds; the screenshot before the edit. The project is marked edited
        once the palette has closed."""
        buttons = self.prompt_buttons()
        closed = self.shot(prefix + "before_edit")
        palette = self.act_and_shot(lambda: self.key("ctrl+Return"), prefix + "palette")
        self.assertNotEqual(palette.colours(*buttons), closed.colours(*buttons), "the palette did not open")
        self.type_text("randomize")
        self.key("Return")
        self.settled_shot(prefix + "randomized")
        return closed

    def ask_to_quit(self, name, closed):
        """Ctrl+Q on an edited project: the screenshot once the prompt shows (or the program
        ended)."""
        self.key("ctrl+q")
        return self.settled_shot(name)

    def quit_answering(self, closed, answer=DONT_SAVE, timeout=300, press=True):
        """Ctrl+Q (unless the prompt already shows: press False), the prompt answered once with
        `answer` when it shows (None: no prompt is looked for), and the program's end waited
        for (the timeout is a hang guard). The exit code and the standard error."""
        buttons = self.prompt_buttons()
        if press:
            self.key("ctrl+q")
        # The prompt shows, or the program ends, before it settles.
        self.settled(timeout, "ctrl+q")
        if answer is not None and self.proc.poll() is None:
            if self.shot("quit_prompt").colours(*buttons) != closed.colours(*buttons):
                self.click(*answer)
        if self.running_after(timeout):
            self.proc.terminate()
        out, err = self.proc.communicate(timeout=120)
        return self.proc.returncode, err

    def quit_and_read_config(self):
        closed = self.shot("before_quit")
        # A test that edited the project answers the prompt once it shows; on a loaded machine
        # it can take longer than a few frames to appear.
        code, err = self.quit_answering(closed)
        self.assertEqual(code, 0, err[-3000:])
        with open(os.path.join(self.r.program_dir, "config.ini"), encoding="utf-8") as f:
            return f.read()


class Startup_Test(App_Case):
    def test_start_up_lines_in_order(self):
        # Under taskset with four of the CPUs this process may use: the pool starts a worker for
        # each of them, not one per online processor.
        cpus = sorted(os.sched_getaffinity(0))[:4]
        code, _, err = self.start_and_terminate(prefix=("taskset", "-c", ",".join(map(str, cpus))))
        self.assertEqual(code, 0, err)
        log = self.r.log_text()
        nproc = len(cpus)
        # The banner is the first line, logged before the logger started.
        self.assertTrue(log.startswith("[INFO : "), log[:200])
        self.assertIn("|_|    \\___/|_|  |_|\\___/|_| \\_\\/_/   \\_\\/_/\\_\\  |_|", log.split("Initialized KTS")[0])
        assert_in_order(self, log, [
            ("INFO", f"Task pool workers: {nproc} ({os.cpu_count()} online processors, {nproc} in the CPU affinity mask, "),
            ("DEBUG", f"Initialized KTS (with {nproc} threads) in "),
            ("INFO", "Detected path EXE = " + self.r.program_dir + "\n"),
            ("INFO", "Detected path CWD = " + self.r.root + "\n"),
            ("INFO", "Detected path HOME = " + os.path.join(self.r.home, ".local", "share") + "\n"),
            ("DEBUG", "Initialized KIO in "),
            ("DEBUG", "Initialized KLF in "),
            ("DEBUG", "Initialized KAM in "),
            ("INFO", "Version: 1.2.3\n"),
            # No GL_NVX_gpu_memory_info and no DRM card under Mesa's software driver.
            ("INFO", 'GPU monitor: "null"'),
            ("INFO", "Could not detect device."),
            ("INFO", "Spawning: " + os.path.join(self.r.program_dir, "fumoraxy-updater") + " /quickcheck /justcheck"),
            ("INFO", "Exiting ..."),
        ])


    def test_no_session_bus_is_launched_and_children_see_the_given_environment(self):
        # With no session bus to reach, the window's libraries must not launch one: libdbus forks
        # dbus-launch from inside the window's start-up, while this program's threads run, and
        # that child could hang with the program's output. A stand-in dbus-launch on PATH notes
        # any launch; the stand-in updater (which a window run starts) notes its environment.
        bin_dir = os.path.join(self.r.root, "bin")
        os.makedirs(bin_dir)
        launched = os.path.join(self.r.root, "bus_launched")
        seen = os.path.join(self.r.root, "updater_environment")
        write_script(os.path.join(bin_dir, "dbus-launch"), f'#!/bin/sh\necho "$@" >> "{launched}"\nexit 1\n')
        write_script(os.path.join(self.r.program_dir, "fumoraxy-updater"), f'#!/bin/sh\nenv > "{seen}"\n')
        for given in (None, "unix:path=" + os.path.join(self.r.root, "no_bus")):
            if os.path.exists(launched):
                os.remove(launched)
            with self.subTest(bus_address=given), mock.patch.dict(os.environ):
                os.environ["PATH"] = bin_dir + os.pathsep + os.environ["PATH"]
                os.environ.pop("XDG_RUNTIME_DIR", None)
                os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
                if given:
                    os.environ["DBUS_SESSION_BUS_ADDRESS"] = given
                code, _, err = self.start_and_terminate()
                self.assertEqual(code, 0, err)
                self.assertFalse(os.path.exists(launched), "a session bus was launched")
                with open(seen, encoding="utf-8") as f:
                    addresses = [line for line in f.read().splitlines() if line.startswith("DBUS_SESSION_BUS_ADDRESS=")]
                self.assertEqual(addresses, [f"DBUS_SESSION_BUS_ADDRESS={given}"] if given else [])
                os.remove(seen)


def write_script(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, 0o755)


WM_CLOSE = os.environ.get("FUMORAXY_WM_CLOSE", "")


class Shutdown_Test(App_Case):
    def check_orderly_end(self, code, err):
        self.assertEqual(code, 0, err)
        log = self.r.log_text()
        assert_in_order(self, log, [("INFO", "Version: 1.2.3"), ("INFO", "Exiting ...")])
        self.assertFalse(os.path.exists(os.path.join(self.r.program_dir, "recovery.fumo-recover")))
        # The preferences are written at the orderly end, beside the program.
        with open(os.path.join(self.r.program_dir, "config.ini"), encoding="utf-8") as f:
            sections = [line.strip() for line in f if line.startswith("[")]
        for section in ("[General]", "[UI]", "[Window]", "[Viewport]"):
            self.assertIn(section, sections)

    def test_sigterm_ends_in_order_with_exit_0(self):
        code, _, err = self.start_and_terminate()
        self.check_orderly_end(code, err)

    def test_window_close_ends_in_order_with_exit_0(self):
        proc, wid = self.start_mapped()
        env = dict(os.environ, DISPLAY=self.r.display)
        code, err = self.end_run(proc, wid, lambda p, w: subprocess.run([WM_CLOSE, w], env=env, check=True, timeout=30))
        self.check_orderly_end(code, err)

    def start_and_terminate_while_compiling(self, args):
        """Starts the program with a cold driver cache (its program cache is new with the fresh
        HOME), sends SIGTERM once the log says the simulator's programs are being built, and waits
        for the end. The exit code, the standard error, the seconds from the signal to the end,
        and how many of how many programs were built when the build stopped (None when it did
        not say it stopped)."""
        env = self.r.env()
        env["MESA_SHADER_CACHE_DISABLE"] = "true"
        proc = self.proc = subprocess.Popen([self.r.program, *args], env=env, cwd=self.r.root,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        building = log_line("INFO", "Building ")
        end = time.time() + HANG_SECONDS
        while not building.search(self.r.log_text()):
            self.assertIsNone(proc.poll(), "the program ended before its programs were built")
            self.assertLess(time.time(), end, "the program never started building its programs")
            time.sleep(0.1)
        self.assertNotIn("Total processing time", self.r.log_text(), "the build had ended before the signal")
        proc.send_signal(signal.SIGTERM)
        sent = time.time()
        # A hang guard only: the stop itself is shown by the build's own count below.
        _, err = proc.communicate(timeout=HANG_SECONDS)
        seconds = time.time() - sent
        m = re.search(r"The program build was stopped with (\d+) of (\d+) programs built", self.r.log_text())
        return proc.returncode, err, seconds, (int(m.group(1)), int(m.group(2))) if m else None

    def test_sigterm_while_the_programs_compile_ends_the_run_soon_and_in_order(self):
        """The simulator's programs take many seconds to build on a cold driver cache. A signal
        that comes meanwhile stops the build once the programs compiling are done, and the run
        ends within 2 s as one ended from its loop: exit 0 and an orderly end in a window run, a
        failure in a command-line export, which never began; or, where those compiles outlast
        the stop's deadline, as the deadline ends it, with the same exit codes."""
        out = os.path.join(self.r.root, "out")
        for args, code in ((["--nosplash"], 0), (["--export-vdb", out, "--nosplash"], 1)):
            with self.subTest(args=args):
                code_seen, err, seconds, built = self.start_and_terminate_while_compiling(args)
                print(f"{args}: ended {seconds:.1f} s after the signal, {built} programs built, "
                      f"load {os.getloadavg()[0]:.1f}", file=sys.stderr)
                self.assertEqual(code_seen, code, err[-4000:])
                log = self.r.log_text()
                self.assertNotIn("Total processing time", log)
                self.assertLess(seconds, 2.0, log[-4000:])
                if "A stop waited" in log:
                    # The compiles in hand outlasted the stop's deadline, which ended the run.
                    assert_in_order(self, log, [("INFO", "Version: 1.2.3"), ("INFO", "Building "),
                                                ("INFO", "A stop waited 0.75 s for a program build"),
                                                ("INFO", "Exiting ...")])
                    if code == 1:
                        self.assertEqual(err.count("The command-line export was stopped before it ended"), 1,
                                         err[-4000:])
                    self.r.close()
                    self.r = Run()
                    continue
                self.assertIsNotNone(built, "the build did not stop")
                self.assertLess(built[0], built[1])
                lines = [("INFO", "Version: 1.2.3"), ("INFO", "Building "), ("INFO", "The program build was stopped"),
                         ("INFO", "Start-up ended by a termination signal")]
                if code == 0:
                    assert_in_order(self, log, lines + [("INFO", "Exiting ...")])
                    self.check_orderly_end(code_seen, err)
                else:
                    self.assertEqual(err.count("The command-line export was stopped before it ended"), 1, err[-4000:])
                    assert_in_order(self, log, lines + [("ERROR", "The command-line export was stopped"),
                                                        ("INFO", "Exiting ...")])
                    self.assertFalse(os.path.exists(out))
            self.r.close()
            self.r = Run()

    def test_sigterm_during_a_command_line_export_is_a_failure(self):
        # The default project exports 64 frames: far more than the time to the first frame.
        # It shows no window: its first frame line says that its loop runs.
        out = os.path.join(self.r.root, "out")
        proc = self.r.start(["--export-vdb", out, "--nosplash"])
        self.proc = proc
        self.wait_for_frame_line(proc)
        code, err = self.end_run(proc, None, lambda p, w: p.send_signal(signal.SIGTERM))
        self.assertEqual(code, 1, err)
        self.assertEqual(err.count("The command-line export was stopped before it ended"), 1, err[-4000:])
        assert_in_order(self, self.r.log_text(), [("ERROR", "The command-line export was stopped"), ("INFO", "Exiting ...")])


class Window_Test(App_Case):
    def test_title_size_and_shown_after_the_first_frame(self):
        code, info, err = self.start_and_terminate()
        self.assertEqual(code, 0, err)
        self.assertEqual((info["Width"], info["Height"]), ("1700", "900"))


class Resetting_Display:
    """A display name whose connections of the numbers in `resets` (1 the first) are reset at
    once, as a busy X server can reset one made just after another client's ended; the others are
    passed on to `display`'s server. It listens on the abstract socket of an unused display
    number, which X clients try first."""

    def __init__(self, display, resets):
        self.resets = resets
        import socket
        import threading
        self.socket, self.threading = socket, threading
        self.target = "/tmp/.X11-unix/X" + display.lstrip(":").split(".")[0]
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        for number in random.sample(range(20000, 60000), 50):
            try:
                self.listener.bind("\0/tmp/.X11-unix/X%d" % number)
                break
            except OSError:
                continue
        self.name = ":%d" % number
        self.listener.listen(16)
        self.connections = 0
        self.failure = None  # why the relay stopped passing connections on, when it did
        threading.Thread(target=self.serve, daemon=True).start()

    def connect_upstream(self, timeout=30):
        """A connection to the server for a client: the server itself can reset one made just
        after another client's ended, which would show as a fault of the program. One found
        closed (readable before anything was sent) 50 ms after it was made is made again, for up
        to `timeout` seconds; then the relay has failed, and says why in `failure`."""
        import select
        end = time.time() + timeout
        while time.time() < end:
            server = self.socket.socket(self.socket.AF_UNIX, self.socket.SOCK_STREAM)
            try:
                server.connect(self.target)
                time.sleep(0.05)
                if not select.select([server], [], [], 0)[0]:
                    return server
            except OSError:
                pass
            server.close()
            time.sleep(0.05)
        self.failure = f"the X server at {self.target} kept no connection open for {timeout} s"
        return None

    def serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            self.connections += 1
            if self.connections in self.resets:
                client.close()
                continue
            server = self.connect_upstream()
            if server is None:
                client.close()
                return
            for a, b in ((client, server), (server, client)):
                self.threading.Thread(target=self.pump, args=(a, b), daemon=True).start()

    @staticmethod
    def pump(a, b):
        try:
            while data := a.recv(65536):
                b.sendall(data)
        except OSError:
            pass
        for s in (a, b):
            try:
                s.shutdown(2)
            except OSError:
                pass

    def close(self):
        self.listener.close()


class Display_Reset_Test(App_Case):
    def test_a_reset_connection_is_tried_again(self):
        # The program's first connection is its desktop session's, the second SDL's. Either one
        # reset: the session would fall back to none, and SDL to its windowless driver, so that
        # the window would never come up on the display.
        for reset, given_up in ((1, "Falling back to the null session"), (2, "Without the X display")):
            with self.subTest(reset=reset):
                env = self.r.env()
                relay = Resetting_Display(env["DISPLAY"], {reset})
                try:
                    env["DISPLAY"] = relay.name
                    proc = Program(self.r.outputs, [self.r.program, "--nosplash"], env=env, cwd=self.r.root,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    try:
                        wid = self.window_of(proc)
                        self.assertEqual(wait_until_viewable(self.r.display, wid, proc), "IsViewable")
                        # A reset that comes before the program's first write would otherwise end
                        # it with SIGPIPE: the program ignores the signal.
                        with open(f"/proc/{proc.pid}/status") as f:
                            ignored = int(re.search(r"(?m)^SigIgn:\s*([0-9a-f]+)", f.read()).group(1), 16)
                        self.assertTrue(ignored >> (signal.SIGPIPE - 1) & 1, "SIGPIPE is not ignored")
                    except BaseException:
                        proc.kill()
                        proc.communicate()
                        self.assertIsNone(relay.failure)
                        raise
                    code, err = self.end_run(proc, wid, lambda p, w: p.send_signal(signal.SIGTERM))
                finally:
                    relay.close()
                self.assertIsNone(relay.failure)
                log = self.r.log_text()
                os.remove(os.path.join(self.r.log_dir(), os.listdir(self.r.log_dir())[0]))
                self.assertEqual(code, 0, err[-3000:])
                tried = log_line("WARN", f"The X display {relay.name} could not be reached")
                self.assertTrue(tried.search(log), log[-3000:])
                self.assertNotIn(given_up, log)


def cpu_seconds(pid):
    """User plus system CPU time of a process, from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Idle_Test(App_Case):
    def test_idle_costs_almost_no_cpu_and_the_pointer_wakes_it(self):
        proc, wid = self.start_mapped()
        try:
            # Past the quiet period without input (5 s) the loop waits for events. Idling is the
            # first 5 s in which the program presents no frame: a slow frame can still be under way
            # when the quiet period ends, and its present shows it.
            end = time.time() + HANG_SECONDS
            while True:
                frames, before = self.r.frame_report(), cpu_seconds(proc.pid)
                time.sleep(5)
                idle = cpu_seconds(proc.pid) - before
                if self.r.frame_report() == frames:
                    break
                self.assertIsNone(proc.poll(), "the program ended while it should idle")
                self.assertLess(time.time(), end, f"the program still drew frames {HANG_SECONDS} s after it was shown")
            self.assertLess(idle / 5, 0.05, f"{idle:.3f} s of CPU in 5 s of idling")
            # Pointer motion over the window brings the frames back.
            env = dict(os.environ, DISPLAY=self.r.display)
            for k in range(20):
                subprocess.run(["xdotool", "mousemove", str(400 + 10 * k), str(300 + 5 * k)], env=env, timeout=10)
            end = time.time() + HANG_SECONDS
            while self.r.frame_report() == frames and proc.poll() is None and time.time() < end:
                time.sleep(0.1)
            self.assertGreater(self.r.frame_report(), frames, "no frame after the pointer moved over the window")
        finally:
            code, err = self.end_run(proc, wid, lambda p, w: p.send_signal(signal.SIGTERM))
        self.assertEqual(code, 0, err)


class Bad_Run_Test(App_Case):
    def test_bad_command_lines(self):
        out = os.path.join(self.r.root, "out")
        cases = [
            # arguments, a display, exit code, text on stderr
            (["--export-vdb"], True, 2, "--export-vdb needs an output folder"),
            (["--nosplash", "--export"], True, 2, "--export needs an output folder"),
            # The option after the mode is not taken as the folder.
            (["--export-vdb", "--nosplash"], True, 2, "--export-vdb needs an output folder after it, not the option"),
        ]
        for args, display, code, text in cases:
            with self.subTest(args=args, display=display):
                r = self.r.run(args, timeout=300, display=display)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(text, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.r.program_dir, "config.ini")))
                # Nothing beside the run's folders but the frame report the harness asks for.
                made = sorted(n for n in os.listdir(self.r.root) if n != "frame_report")
                self.assertEqual(made, ["home", "program"])
                # A refused run ends its mounts too: the network cache is committed. A command
                # line refused before anything starts (exit 2) never mounts it at all.
                self.assertEqual(pending_files(self.r.home), [])
                if code != 2:
                    self.assertTrue(os.path.isfile(network_cache(self.r.home)))

    def test_help_and_unknown_options_are_answered_before_anything_starts(self):
        """The usage, a mistyped mode, an unknown option in a window run or an export, a second
        mode: answered at once, before the window, the logger or the simulator start (no log
        folder is made), with a display or without. The time limit is a hang guard: such a run
        used to open the window and wait for ever."""
        out = os.path.join(self.r.root, "out")
        usage = "usage: fumoraxy [project.fumo]"
        cases = [
            # arguments, exit code, text on stdout, text on stderr
            (["--help"], 0, usage, None),
            (["shot.fumo", "-h", "--nosplash"], 0, usage, None),
            (["shot.fumo", "--exprot-vdb", out], 2, None, "fumoraxy: unknown option '--exprot-vdb'"),
            # A mode nobody knows is an unknown option too, with its folder or without.
            (["--empty", "--exporter", out, "--nosplash"], 2, None, "fumoraxy: unknown option '--exporter'"),
            (["shot.fumo", "--export-images"], 2, None, "fumoraxy: unknown option '--export-images'"),
            (["--nosplash", "--no-such-option"], 2, None, "fumoraxy: unknown option '--no-such-option'"),
            (["shot.fumo", "--export-vdb", out, "-x"], 2, None, "fumoraxy: unknown option '-x'"),
            (["shot.fumo", "--export-vdb", "A", "--export-image", "B"], 2, None,
             "fumoraxy: a second export mode '--export-image' after --export-vdb"),
            (["shot.fumo", "--convert-to-read-only"], 2, None, "--convert-to-read-only must be the first argument"),
            (["--nosplash", "--empty"], 2, None, "--empty must be the first argument"),
        ]
        for args, code, on_stdout, on_stderr in cases:
            for display in (True, False):
                with self.subTest(args=args, display=display):
                    r = self.r.run(args, timeout=60, display=display)
                    self.assertEqual(r.returncode, code, r.stdout[-2000:] + r.stderr[-2000:])
                    if on_stdout:
                        self.assertTrue(r.stdout.startswith(on_stdout), r.stdout)
                        self.assertEqual(r.stderr, "")
                    else:
                        self.assertEqual(r.stdout, "")
                        self.assertEqual(r.stderr.count(on_stderr), 1, r.stderr)
                        self.assertIn(usage, r.stderr)
                    # The usage names the modes, the options and the exit codes.
                    text = r.stdout + r.stderr
                    for word in ("--export-all", "--export-image", "--export-vdb", "--export-particles", "--nosplash",
                                 "--empty", "--convert-to-read-only", "--help", "Exit codes:", "\n  70 "):
                        self.assertIn(word, text)
                    self.assertFalse(os.path.exists(self.r.log_dir()), os.listdir(self.r.home))
                    made = sorted(n for n in os.listdir(self.r.root) if n != "frame_report")
                    self.assertEqual(made, ["home", "program"])

    def test_a_fatal_start_up_error_ends_an_unwatched_run_with_70(self):
        """A fatal error at start-up in a run nobody watches ends it with the fatal exit code and
        the reason on the standard error, without waiting for a message box to be closed: the
        viewport program does not compile (shader files in the current folder take the place of
        the built-in ones) in a command-line export, and in a window run whose display nobody
        serves, where the program's window still comes up through the platform's fallback but no
        message box can be shown."""
        for name in ("placeholder_vs.glsl", "placeholder_fs.glsl"):
            with open(os.path.join(self.r.root, name), "w", encoding="ascii") as f:
                f.write("#version 450 core\nthis is not a shader;\n")
        out = os.path.join(self.r.root, "out")
        for args, display in ((["--empty", "--export-vdb", out, "--nosplash"], None), (["--nosplash"], ":4095")):
            with self.subTest(args=args, display=display):
                env = self.r.env()
                if display:
                    env["DISPLAY"] = display
                # The limit is a hang guard: the start-up compiles the simulator's programs first.
                r = subprocess.run([self.r.program, *args], env=env, cwd=self.r.root, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, timeout=HANG_SECONDS)
                self.assertEqual(r.returncode, 70, r.stderr[-4000:])
                self.assertIn("Fatal Error", r.stderr)
                self.assertIn("the viewport program could not be built", r.stderr)
                self.assertRegex(self.r.log_text(), r"(?m)^\[FATAL.*A fatal error occurred:")


    def test_a_signal_closes_the_fatal_error_box_and_every_process_of_it(self):
        """A window run whose OpenGL 4.5 context cannot be made shows the fatal-error box, in a
        process of its own (SDL's). SIGTERM while it waits ends the run with the fatal exit code
        within 2 s, and no process of the box stays; SIGKILL of the program takes the box with
        it too."""
        for sig in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=sig.name):
                env = self.r.env()
                env["MESA_GL_VERSION_OVERRIDE"] = "3.3"
                proc = self.proc = subprocess.Popen([self.r.program, "--nosplash"], env=env, cwd=self.r.root,
                                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                end = time.time() + HANG_SECONDS
                boxes = []
                while not boxes:
                    self.assertIsNone(proc.poll(), "the run ended without showing its box")
                    self.assertLess(time.time(), end, "no box was shown")
                    time.sleep(0.1)
                    boxes = child_processes(proc.pid)
                # The box names the cause a user can act on and what the driver offers (3.3
                # here), not where in the program it was raised.
                log = self.r.log_text()
                box = re.search(r"A fatal error occurred:\n(.*?)(?=\n\[|\Z)", log, re.S)
                self.assertIsNotNone(box, log[-3000:])
                self.assertIn("needs a graphics driver that provides it", box.group(1))
                self.assertRegex(box.group(1), r"the driver offers OpenGL 3\.3\b")
                self.assertNotRegex(box.group(1), r"\.cpp:\d", box.group(1))
                _, err, seconds = signal_and_time(proc, sig)
                self.assertLess(seconds, 2.0, err[-4000:])
                self.assertEqual(proc.returncode, 70 if sig == signal.SIGTERM else -signal.SIGKILL, err[-4000:])
                # The kernel ends the box's processes as the program goes; a moment's grace for it.
                gone = time.time() + 2.0
                while any(process_alive(b) for b in boxes) and time.time() < gone:
                    time.sleep(0.05)
                left = [b for b in boxes if process_alive(b)]
                for b in left:
                    os.kill(b, signal.SIGKILL)
                self.assertEqual(left, [], "a process of the box outlived the program")

    def test_the_fatal_error_box_shows_whole_and_closing_it_ends_the_run(self):
        """The fatal-error box of a driver without OpenGL 4.5 is a window on the display (SDL's
        own X11 box: no window manager is needed), its long words wrapped so that it lies inside
        the screen; Return answers its Ok and the run ends in those words with the fatal exit
        code, no trap."""
        env = self.r.env()
        env["MESA_GL_VERSION_OVERRIDE"] = "3.3"
        proc = self.proc = subprocess.Popen([self.r.program, "--nosplash"], env=env, cwd=self.r.root,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # The box's window belongs to a process SDL forks, which names no process id on it, and
        # its name is a UTF-8 property that xdotool's search does not read: xwininfo finds it.
        end = time.time() + HANG_SECONDS
        wid = None
        while wid is None:
            self.assertIsNone(proc.poll(), "the run ended without showing its box")
            self.assertLess(time.time(), end, "no box was shown")
            time.sleep(0.1)
            r = subprocess.run(["xwininfo", "-name", "Fatal Error"], env=dict(os.environ, DISPLAY=self.r.display),
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=60)
            m = re.search(r"Window id: (0x[0-9a-f]+)", r.stdout)
            wid = m.group(1) if m else None
        self.assertEqual(wait_until_viewable(self.r.display, wid, proc), "IsViewable")
        x, y, w, h = window_origin(self.r.display, wid)
        screen_w, screen_h = (int(v) for v in XVFB_SCREEN.split("x")[:2])
        self.assertTrue(0 <= x and x + w <= screen_w and 0 <= y and y + h <= screen_h,
                        f"the box at {x},{y} ({w} x {h}) reaches past the {screen_w} x {screen_h} screen")
        Shot(self.r.display, "fatal_error_box")
        xdo(self.r.display, "windowfocus", wid)
        xdo(self.r.display, "key", "Return")
        _, err = proc.communicate(timeout=HANG_SECONDS)
        self.assertEqual(proc.returncode, 70, err[-4000:])
        self.assertIn("needs a graphics driver that provides it", err)


def child_processes(pid):
    """The ids of the process's children, of any of its threads."""
    found = []
    for path in glob.glob(f"/proc/{pid}/task/*/children"):
        try:
            with open(path, encoding="ascii") as f:
                found += [int(n) for n in f.read().split()]
        except OSError:
            pass
    return found


def process_alive(pid):
    """Whether the process runs (a zombie, ended and not yet reaped, does not)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


SMALL_PROJECT_TOOL = os.environ.get("FUMORAXY_SMALL_PROJECT_TOOL", "")
SMALL_FRAMES = 3


def vdb_files(folder):
    return sorted(f for f in os.listdir(folder) if re.fullmatch(r"output_\d{5}\.vdb", f))


ABC_DUMP = os.environ.get("FUMORAXY_ABC_DUMP", "")
# The project's own Ogawa checker, written apart from the program's archive code.
OGAWA_DUMP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "ogawa_dump.py")
IMAGE_FRAMES = 16  # enough for the smoke to show in the first flipbook row


def tool(args, timeout=120):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout)


def png_files(folder):
    return sorted(f for f in os.listdir(folder) if f.endswith(".png"))


def alpha_maximum(path, x, y, w, h):
    """The largest alpha in a rectangle of an image, 0 to 1, as ImageMagick reads it."""
    r = tool(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-alpha", "extract", "-format",
              "%[fx:maxima]", "info:"])
    return float(r.stdout)


def vdb_active_voxels(path):
    """Grid name -> active voxel count, read with OpenVDB's own Python module."""
    code = ("import sys, pyopenvdb\n"
            "for g in pyopenvdb.readAll(sys.argv[1])[0]: print(g.name, g.activeVoxelCount())")
    r = subprocess.run(["/usr/bin/python3", "-c", code, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, timeout=120, check=True)
    return {name: int(n) for name, n in (line.split() for line in r.stdout.splitlines())}


class Export_Test(Window_Case):
    def small_project(self, frames=None, options=()):
        path = os.path.join(self.r.root, "small.fumo")
        subprocess.run([SMALL_PROJECT_TOOL, "write", path, "voxels", "32", "32", "64", "frames",
                        str(frames or SMALL_FRAMES), *options],
                       check=True, timeout=120)
        return path

    def check_png(self, path, size):
        p = tool(["pngcheck", path])
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertEqual(tool(["identify", "-format", "%wx%h", path]).stdout, size)

    def check_particle_cache(self, path):
        p = tool([ABC_DUMP, path])
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("archive frozen=1", p.stdout)
        self.assertIn("object /particles/particles\n", p.stdout)
        for prop in ("P array Float32x3", ".velocities array Float32x3", ".pointIds array Uint64x1"):
            self.assertRegex(p.stdout, rf"property /particles/particles/\.geom/{re.escape(prop)} samples=1 ")

    def test_export_image_of_the_small_project(self):
        """On a display where another window has the keyboard focus, as an artist's would: the
        run (its splash and release notes not asked away) maps no window and leaves the focus
        where it was from start to end; what it shows is its console. The release notes would be
        due, as config.ini names no version, and a maximised window is asked for."""
        project = self.small_project(IMAGE_FRAMES)
        out = os.path.join(self.r.root, "out")
        with open(os.path.join(self.r.program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write("[General]\nmaximized = true\n")
        display = self.r.start_display()
        env = dict(os.environ, DISPLAY=display)
        # Two xev clients report what the run does to the display, event by event (xev writes
        # each as it comes): one on the root window every map of a window on the screen, one
        # that holds the focus its own FocusIn and FocusOut.
        screen_log = open(os.path.join(self.r.root, "xev_root"), "w+", encoding="utf-8")
        holder_log = open(os.path.join(self.r.root, "xev_holder"), "w+", encoding="utf-8")
        watchers = [subprocess.Popen(["xev", "-root", "-event", "substructure"], env=env, stdout=screen_log,
                                     stderr=subprocess.DEVNULL)]
        try:
            watchers.append(subprocess.Popen(["xev", "-name", "focus-holder", "-event", "focus", "-event", "structure"],
                                             env=env, stdout=holder_log, stderr=subprocess.DEVNULL))
            # xev names no process id on its window: found by its name alone.
            wid = find_window(display, "focus-holder", timeout=60)
            self.assertIsNotNone(wid, "the focus holder has no window")
            self.assertEqual(wait_until_viewable(display, wid, watchers[1]), "IsViewable")
            holder = int(wid)

            def events(log, start=0):
                """The xev events written to the log from byte `start`: (name, the window they
                are about), in order."""
                log.flush()
                with open(log.name, encoding="utf-8") as f:
                    f.seek(start)
                    text = f.read()
                found = []
                for block in text.split("\n\n"):
                    m = re.match(r"\s*(\w+) event,", block)
                    # The last window named: the one mapped or moved in a report on the root
                    # window (after the root itself), the holder in its own reports.
                    about = re.findall(r"\bwindow (0x[0-9a-f]+)", block)
                    if m:
                        found.append((m.group(1), int(about[-1], 16) if about else None))
                return found

            def moved(log, start, where):
                """The holder moved to `where`, then back once the log shows that (its ConfigureNotify)
                after byte `start`; moved again until it does: the root's watcher may not yet be
                taking events when it is first asked."""
                for x in range(where, where + 200, 10):
                    xdo(display, "windowmove", "--sync", wid, str(x), str(x))
                    end = time.time() + 5
                    while time.time() < end:
                        if ("ConfigureNotify", holder) in events(log, start):
                            return
                        time.sleep(0.05)
                self.fail("xev reported no move of the focus holder")
            moved(screen_log, 0, 20)
            xdo(display, "windowfocus", "--sync", wid)
            end = time.time() + 30
            while ("FocusIn", holder) not in events(holder_log) and time.time() < end:
                time.sleep(0.05)
            self.assertIn(("FocusIn", holder), events(holder_log), "the focus holder never had the focus")
            focus = window_focus(display)
            mapped = viewable_windows(display)
            screen_start, holder_start = os.path.getsize(screen_log.name), os.path.getsize(holder_log.name)
            proc = self.r.start([project, "--export-image", out])
            try:
                stdout, err = proc.communicate(timeout=900)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.communicate()
            # A move made after the run is reported after all that the run did, in each log.
            moved(screen_log, screen_start, 300)
            moved(holder_log, holder_start, 600)
            during = events(screen_log, screen_start)
            during = during[:during.index(("ConfigureNotify", holder))]
            self.assertEqual([e for e in during if e[0] == "MapNotify"], [], "the run mapped a window")
            focus_events = [e[0] for e in events(holder_log, holder_start)]
            self.assertNotIn("FocusOut", focus_events[:focus_events.index("ConfigureNotify")], "the run took the focus")
            self.assertEqual(viewable_windows(display), mapped)
            self.assertEqual(window_focus(display), focus)
        finally:
            for w in watchers:
                w.kill()
                w.wait()
            screen_log.close()
            holder_log.close()
        self.assertEqual(proc.returncode, 0, err[-4000:])
        frames = [int(m[1]) for m in re.finditer(r"(?m)^frame (\d+)/%d  " % IMAGE_FRAMES, stdout)]
        self.assertEqual(frames, list(range(1, IMAGE_FRAMES + 1)), stdout[-4000:])
        self.assertEqual(sorted(os.listdir(out)), ["ExportImage_0"])
        # The default project's Render node makes one 2048-pixel flipbook page of 8 x 8 cells.
        # One page for all frames: its name has no frame token.
        self.assertEqual(png_files(os.path.join(out, "ExportImage_0")), ["output.png"])
        page = os.path.join(out, "ExportImage_0", "output.png")
        self.check_png(page, "2048x2048")
        # The smoke grows over the first row of cells: nothing in the first, some in the eighth.
        first, eighth = alpha_maximum(page, 0, 0, 256, 256), alpha_maximum(page, 7 * 256, 0, 256, 256)
        self.assertGreater(eighth, first)

    def test_export_of_every_kind(self):
        project = self.small_project()
        out = os.path.join(self.r.root, "out")
        r = self.r.run([project, "--export", out, "--nosplash"], timeout=900)
        self.assertEqual(r.returncode, 0, r.stderr[-4000:])
        # Folders numbered over the three kinds in the graph's order.
        self.assertEqual(sorted(os.listdir(out)), ["ExportImage_0", "ExportParticles_1", "ExportVdb_2"])
        for name in png_files(os.path.join(out, "ExportImage_0")):
            self.check_png(os.path.join(out, "ExportImage_0", name), "2048x2048")
        vdbs = vdb_files(os.path.join(out, "ExportVdb_2"))
        self.assertEqual(len(vdbs), SMALL_FRAMES)
        counts = []
        for name in vdbs:
            path = os.path.join(out, "ExportVdb_2", name)
            p = tool(["vdb_print", "-l", path])
            self.assertEqual(p.returncode, 0, f"{name}: {p.stderr}")
            grids = vdb_active_voxels(path)
            self.assertEqual(sorted(grids), ["density", "flames"])
            counts.append(grids["density"])
        self.assertGreater(counts[-1], counts[0], counts)
        caches = sorted(f for f in os.listdir(os.path.join(out, "ExportParticles_1")) if f.endswith(".abc"))
        self.assertEqual(caches, [f"output_{k:05d}.abc" for k in range(SMALL_FRAMES)])
        for name in caches:
            self.check_particle_cache(os.path.join(out, "ExportParticles_1", name))
        self.assertEqual(sorted(os.listdir(self.r.program_dir)), ["fumoraxy"])

    def test_the_export_preview_gives_its_read_up_at_the_end(self):
        # A window run whose Export tab shows a flipbook page where the Render node writes it
        # ("$(projectdir)/$(project)", "$(project)_$(safename)"), ended in order: the preview's
        # read is given up before the asset package stops.
        folder = os.path.join(self.r.root, "small")
        os.makedirs(folder)
        write_flipbook_page(os.path.join(folder, "small_render_all.png"))
        self.open_window()
        body = self.box(VIEWPORT_BODY)

        def red_pixels(shot):
            # The page's right column of cells; the scene and the panels have nothing so red.
            pixels = (shot.px(x, y) for y in range(body[1], body[3], 2) for x in range(body[0], body[2], 2))
            return sum(1 for r, g, b in pixels if r > 200 and g < 60 and b < 60)
        scene = self.settled_shot("scene_tab")
        self.assertLess(red_pixels(scene), 100)
        preview = self.click_and_shot(EXPORT_TAB, "export_preview")
        self.assertGreaterEqual(red_pixels(preview), 1000, "the page was not shown")
        self.proc.send_signal(signal.SIGTERM)
        _, err = self.proc.communicate(timeout=300)
        self.assertEqual(self.proc.returncode, 0, err[-4000:])
        self.assertEqual(self.r.leak_reports(), [])
        assert_in_order(self, self.r.log_text(), [("INFO", "Version: 1.2.3"), ("INFO", "Exiting ...")])

    def quit_during_an_export(self, name, edited, close=None):
        """Ctrl+Q (or `close`, given the window) while an export from the window runs (the frames
        slowed to 0.3 s, so that it lasts): kept, the quit waits for the export's end and then
        goes its usual way. The shot of the unedited window, and the VDB files written when the
        program ended or asked."""
        frames = 24
        project = self.small_project(frames)
        self.open_window(config="debug_sleep = 0.3\n", project=project)
        closed = self.edit_by_randomizing(name + "_") if edited else self.shot(name + "_before")
        self.click(MENU_X["File"], STRIP_H // 2)
        self.click(*FILE_EXPORT_ROW)
        exporting = self.shot(name + "_exporting")
        centre = self.box((WINDOW_W // 2 - 100, WINDOW_H // 2 - 40, WINDOW_W // 2 + 100, WINDOW_H // 2 + 40))
        self.assertNotEqual(exporting.colours(*centre), closed.colours(*centre),
                            "no progress window:\n" + self.r.log_text()[-3000:])
        if close:
            close(self.wid)
            self.frames_after(3, what="the close")
        else:
            self.key("ctrl+q")
        self.kept_shot = self.shot(name + "_quit_kept")
        # The nodes write beside the project, into "$(projectdir)/$(project)".
        out = os.path.join(self.r.root, "small")

        def volumes():
            return len([n for n in os.listdir(out) if n.endswith(".vdb")]) if os.path.isdir(out) else 0
        written = volumes()
        self.assertIsNone(self.proc.poll(), "the program ended in the middle of the export")
        self.assertLess(written, frames, "the export ended before the quit: the test shows nothing")

        # The export's frames are work: the program settles once it has ended, and asks or quits.
        self.settled(timeout=600, what="the export and ctrl+q")
        return closed, volumes(), frames

    def test_ctrl_q_during_an_export_quits_once_it_has_ended(self):
        _, written, frames = self.quit_during_an_export("export_quit", edited=False)
        self.assertFalse(self.running_after(120), "the program still runs after the export: the quit was lost")
        _, err = self.proc.communicate(timeout=120)
        self.assertEqual(self.proc.returncode, 0, err[-3000:])
        self.assertEqual(written, frames, "the quit cut the export short")

    def answer_the_question_about_the_edit(self, name, closed):
        """The program still runs, asking about the unsaved edit; answered, it quits cleanly."""
        self.assertIsNone(self.proc.poll(), "the program quit without asking about the edit")
        asked = self.shot(f"{name}_prompt")
        self.assertNotEqual(asked.colours(*self.prompt_buttons()), closed.colours(*self.prompt_buttons()),
                            "no question about the unsaved changes")
        code, err = self.quit_answering(closed, press=False)
        self.assertEqual(code, 0, err[-3000:])

    def test_ctrl_q_during_an_export_of_an_edited_project_asks_once_it_has_ended(self):
        closed, written, frames = self.quit_during_an_export("export_quit_edited", edited=True)
        self.assertEqual(written, frames, "the quit cut the export short")
        self.answer_the_question_about_the_edit("export_quit_edited", closed)

    def test_a_window_manager_close_during_an_export_of_an_edited_project_asks_once_it_has_ended(self):
        """The close of the window manager (a WM_DELETE_WINDOW message) is kept as Ctrl+Q is: the
        question about the edit opens only once the export has ended, never under its progress
        window where its buttons could not be reached."""
        def close(wid):
            subprocess.run([WM_CLOSE, wid], env=dict(os.environ, DISPLAY=self.r.display), check=True, timeout=30)
        closed, written, frames = self.quit_during_an_export("export_wm_close_edited", edited=True, close=close)
        # The question is wider than the progress window: its Save button would stick out right
        # of it, in the accent colour.
        kept = self.kept_shot
        save_edge = self.box((SAVE[0] + 45, SAVE[1] - 10, SAVE[0] + 85, SAVE[1] + 10))
        accent = [p for p in kept.colours(*save_edge) if p[2] > 150 and p[2] - p[0] > 60]
        self.assertEqual(accent, [], "a question opened under the progress window")
        self.assertEqual(written, frames, "the close cut the export short")
        self.answer_the_question_about_the_edit("export_wm_close_edited", closed)

    def test_export_vdb_of_the_small_project(self):
        project = self.small_project()
        # Created by the run; "#" and ":" are ordinary characters of a folder, and path
        # variables are expanded ("small" is the project's name).
        out = os.path.join(self.r.root, "out", "take#1:$(project)")
        marker = os.path.join(self.r.program_dir, ".export_sentinel")
        with open(marker, "w") as f:
            f.write("")
        r = self.r.run([project, "--export-vdb", out, "--nosplash"], timeout=900)
        self.assertEqual(r.returncode, 0, r.stderr[-4000:])
        self.assertEqual(os.listdir(os.path.join(self.r.root, "out")), ["take#1:small"])
        out = os.path.join(self.r.root, "out", "take#1:small")
        self.assertEqual(sorted(os.listdir(out)), ["ExportVdb_0"])
        files = vdb_files(os.path.join(out, "ExportVdb_0"))
        self.assertEqual(len(files), SMALL_FRAMES, files)
        for name in files:
            path = os.path.join(out, "ExportVdb_0", name)
            p = subprocess.run(["vdb_print", "-l", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, timeout=60)
            self.assertEqual(p.returncode, 0, f"{name}: {p.stderr}")
        # The marker file is only ever deleted; the run leaves no configuration or recovery file.
        self.assertFalse(os.path.exists(marker))
        self.assertEqual(sorted(os.listdir(self.r.program_dir)), ["fumoraxy"])
        assert_in_order(self, self.r.log_text(), [("INFO", "Version: 1.2.3"), ("INFO", "Command-line export finished")])
        # The run ended the network cache's mount: its working copy became the archive.
        self.assertEqual(pending_files(self.r.home), [])
        self.assertTrue(os.path.isfile(network_cache(self.r.home)))

    def test_bad_export_runs_on_a_project(self):
        project = self.small_project()
        a_file = os.path.join(self.r.root, "a_file")
        with open(a_file, "w") as f:
            f.write("x")
        cases = [
            # arguments, exit code, text on stderr
            ([project, "--export-vdb", a_file, "--nosplash"], 1, f"'{a_file}' exists and is not a folder"),
            ([project, "--export-vdb", os.path.join(a_file, "sub"), "--nosplash"], 1, "cannot be created"),
            # Refused when the export starts, after the folder was made: the run takes it away.
            ([project, "--export-vdb", os.path.join(self.r.root, "out", "a?b"), "--nosplash"], 1,
             "invalid filepath"),
        ]
        for args, code, text in cases:
            with self.subTest(args=args[1:]):
                r = self.r.run(args, timeout=600)
                self.assertEqual(r.returncode, code, r.stderr[-4000:])
                # Said once: the log's console line is the terminal's copy.
                self.assertEqual(r.stderr.count(text), 1, r.stderr[-4000:])
                self.assertFalse(os.path.exists(os.path.join(self.r.root, "out")))
                # A refused run ends its mounts.
                self.assertEqual(pending_files(self.r.home), [])

    def test_a_project_that_cannot_be_used_exports_nothing(self):
        project = self.small_project()
        with open(project, "rb") as f:
            good = f.read()
        root = self.r.root

        def written(name, data):
            path = os.path.join(root, name)
            with open(path, "wb") as f:
                f.write(data)
            return path
        os.makedirs(os.path.join(root, "folder.fumo"))
        os.makedirs(os.path.join(root, "shots"))
        cases = [
            # the project argument, exit code, text on stderr
            (os.path.join(root, "missing.fumo"), 1, "cannot be opened: No such file or directory"),
            (written("empty.fumo", b""), 1, "cannot be opened"),
            (written("truncated.fumo", good[:len(good) // 2]), 1, "cannot be opened"),
            (written("random.fumo", random.Random(52).randbytes(4096)), 1, "cannot be opened"),
            (written("notes.fumo", b"not a project\n"), 1, "cannot be opened"),
            (os.path.join(root, "folder.fumo"), 1, "cannot be opened"),
            # Neither an option nor a project file: a bad command line.
            (written("small.FUMO", good), 2, "is neither an option nor a project file ending in \".fumo\""),
            (os.path.join(root, "shots"), 2, "is neither an option nor a project file"),
            (os.path.join(root, "small.fum"), 2, "is neither an option nor a project file"),
        ]
        out = os.path.join(root, "out")
        for arg, code, text in cases:
            with self.subTest(project=os.path.basename(arg)):
                r = self.r.run([arg, "--export-vdb", out, "--nosplash"], timeout=300)
                self.assertEqual(r.returncode, code, r.stderr[-4000:])
                self.assertEqual(r.stderr.count(f"'{arg}' {text}"), 1, r.stderr[-4000:])
                self.assertFalse(os.path.exists(out))
                self.assertNotIn("Command-line export finished", self.r.log_text())
                self.assertEqual(pending_files(self.r.home), [])

    def test_single_file_cache_warnings_and_no_overwrite(self):
        missing_mesh = os.path.join(self.r.root, "gone.obj")
        project = self.small_project(options=("import", missing_mesh, "single-file"))
        out = os.path.join(self.r.root, "out")
        args = [project, "--export-particles", out, "--nosplash"]
        r = self.r.run(args, timeout=900)
        self.assertEqual(r.returncode, 0, r.stderr[-4000:])
        # The console's standard error shows what the run did without.
        self.assertRegex(r.stderr, rf"Import node .*: no such file '{re.escape(missing_mesh)}'")
        self.assertEqual(os.listdir(out), ["ExportParticles_0"])
        # One archive for all frames: its name has no frame token.
        self.assertEqual(os.listdir(os.path.join(out, "ExportParticles_0")), ["output.abc"])
        cache = os.path.join(out, "ExportParticles_0", "output.abc")
        d = tool([sys.executable, OGAWA_DUMP, "--writer", "--particles", cache])
        self.assertEqual(d.returncode, 0, d.stderr)
        systems = json.loads(d.stdout)["particles"]
        self.assertEqual(len(systems), 1, list(systems))
        frames = next(iter(systems.values()))
        self.assertEqual(len(frames), SMALL_FRAMES)
        self.assertTrue(all(f["positions"] is not None for f in frames))
        with open(cache, "rb") as f:
            before = f.read()
        # A second run into the same folder: nobody is there to allow the overwrite.
        r = self.r.run(args, timeout=900)
        self.assertEqual(r.returncode, 1, r.stderr[-4000:])
        self.assertIn("Files will be overwritten", r.stderr)
        with open(cache, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(os.listdir(os.path.join(out, "ExportParticles_0")), ["output.abc"])

    def test_an_earlier_runs_later_frame_is_not_overwritten(self):
        # Only a later frame of an earlier run is there (not its first): the run still refuses,
        # naming that file, and writes nothing; also when the window's overwrite question was
        # turned off in its preferences ("Disable Warning" writes the entry).
        project = self.small_project()
        out = os.path.join(self.r.root, "out")
        earlier = os.path.join(out, "ExportVdb_0", f"output_{SMALL_FRAMES - 1:05d}.vdb")
        os.makedirs(os.path.dirname(earlier))
        with open(earlier, "w") as f:
            f.write("an earlier frame")
        for entries in ("", "export_warn_on_overwrite = false\n"):
            with self.subTest(config=entries):
                with open(os.path.join(self.r.program_dir, "config.ini"), "w", encoding="utf-8") as f:
                    f.write("[General]\nversion = 1.2.3\n" + entries)
                r = self.r.run([project, "--export-vdb", out, "--nosplash"], timeout=900)
                self.assertEqual(r.returncode, 1, r.stderr[-4000:])
                self.assertIn(f"Files will be overwritten: Export will result in files being overwritten: {earlier} "
                              "already exists; nothing was exported: export into a new or empty folder, or move the "
                              "earlier export away", r.stderr)
                self.assertEqual(os.listdir(os.path.dirname(earlier)), [os.path.basename(earlier)])
                with open(earlier) as f:
                    self.assertEqual(f.read(), "an earlier frame")

    def check_whole_frames(self, out):
        """Every file under its final name in the export folders reads completely; a frame cut by
        a kill stands under a temporary name only. Returns the number of whole frame files."""
        whole = 0
        for folder, _, names in os.walk(out):
            for name in names:
                path = os.path.join(folder, name)
                if name.endswith(".tmp"):
                    continue
                with self.subTest(path=path):
                    if name.endswith(".vdb"):
                        p = tool(["vdb_print", "-l", path])
                        self.assertEqual(p.returncode, 0, p.stderr)
                    elif name.endswith(".abc"):
                        self.check_particle_cache(path)
                    elif name.endswith(".png"):
                        p = tool(["pngcheck", path])
                        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
                    else:
                        self.fail(f"an unexpected file {name}")
                    whole += 1
        return whole

    def test_a_killed_export_leaves_only_whole_frames(self):
        project = self.small_project(24)
        out = os.path.join(self.r.root, "out")
        proc = self.r.start([project, "--export", out, "--nosplash"])
        try:
            # Killed as soon as the second VDB frame is on its way: the first frame file stands.
            vdb = os.path.join(out, "ExportVdb_2")
            end = time.time() + 600
            while proc.poll() is None and time.time() < end:
                if os.path.isdir(vdb) and len(vdb_files(vdb)) >= 1:
                    break
                time.sleep(0.02)
            self.assertIsNone(proc.poll(), "the export ended before it could be killed")
            proc.kill()
            proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.assertGreaterEqual(self.check_whole_frames(out), 1)

    def test_a_full_disk_names_the_file_and_the_reason(self):
        """A file size limit stands in for a full disk: a VDB frame cannot be written, or the
        single-file particle cache grows past the limit and is lost with the frames it held.
        The summary counts only what stays on the disk."""
        out = os.path.join(self.r.root, "out")

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit_kib * 1024, resource.RLIM_INFINITY))

        cases = [
            # the project's options and frames, the mode, the node's folder, its file names, the
            # limit in KiB, its summary's label
            ((), SMALL_FRAMES, "--export-vdb", "ExportVdb_0", r"output_\d{5}\.vdb", 16, "Export: VDB"),
            (("particles", "single-file"), 24, "--export-particles", "ExportParticles_0", r"output\.abc", 48,
             "Export: Particles"),
        ]
        for options, frames, mode, folder, names, limit_kib, label in cases:
            with self.subTest(mode=mode):
                shutil.rmtree(out, ignore_errors=True)
                project = self.small_project(frames, options)
                r = subprocess.run([self.r.program, project, mode, out, "--nosplash"], env=self.r.env(),
                                   cwd=self.r.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   timeout=900, preexec_fn=limit)
                self.r.outputs.append(r.stdout)
                self.assertEqual(r.returncode, 1, r.stderr[-4000:])
                # The first frames are nearly empty and may fit; the first file that does not is
                # named.
                m = re.search(rf"Could not write ({re.escape(os.path.join(out, folder))}/{names}): File too large",
                              r.stderr)
                self.assertIsNotNone(m, r.stderr[-4000:])
                if mode == "--export-particles":
                    # The node is named once, by its type when it has no label of its own.
                    self.assertIn(f'Export node "{label}": its particles could not be written: {m.group(0)}',
                                  r.stderr)
                # (The log file stops at the same limit, so the console is what tells here.)
                self.assertFalse(os.path.exists(m.group(1)))
                whole = self.check_whole_frames(out)
                # The frames and files of the summary are the whole files left.
                s = re.search(rf"(?m)^{label}  (\d+)(?: of \d+)? frames, (\d+) files, ", r.stdout)
                self.assertIsNotNone(s, r.stdout[-4000:])
                self.assertEqual((int(s[1]), int(s[2])), (whole, whole), r.stdout[-4000:])

    def test_a_file_size_limit_fails_the_write_not_the_run(self):
        """A scheduler's file-size limit (ulimit -f) with SIGXFSZ left at its default action, as a
        job gets it: the write past the limit fails with "File too large", as on a full disk; the
        run names the file, ends with 1 after its summary, and leaves no temporary file."""
        out = os.path.join(self.r.root, "out")
        project = self.small_project(8, ("particles", "single-file"))
        limit_bytes = 512 * 1024

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit_bytes, resource.RLIM_INFINITY))

        # The limit as set here ends a program that does nothing about the signal.
        probe = subprocess.run(["sh", "-c", f'grep SigIgn /proc/self/status; exec head -c {2 * limit_bytes} /dev/zero '
                                            f'> "{os.path.join(self.r.root, "probe")}"'],
                               stdout=subprocess.PIPE, text=True, timeout=60, preexec_fn=limit)
        ignored = int(re.search(r"SigIgn:\s*([0-9a-f]+)", probe.stdout).group(1), 16)
        self.assertFalse(ignored >> (signal.SIGXFSZ - 1) & 1, "SIGXFSZ is ignored in the child")
        self.assertEqual(probe.returncode, -signal.SIGXFSZ)

        r = subprocess.run([self.r.program, project, "--export-all", out, "--nosplash"], env=self.r.env(),
                           cwd=self.r.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=900,
                           preexec_fn=limit)
        self.r.outputs.append(r.stdout)
        self.assertEqual(r.returncode, 1, r.stderr[-4000:])
        m = re.search(rf"Could not write ({re.escape(out)}/[^:]+): File too large", r.stderr)
        self.assertIsNotNone(m, r.stderr[-4000:])
        self.assertFalse(os.path.exists(m.group(1)))
        self.assertRegex(r.stdout, r"(?m)^Export: .*  \d+(?: of \d+)? frames, \d+ files, ")
        left = [os.path.join(d, n) for d, _, names in os.walk(out) for n in names if n.endswith(".tmp")]
        self.assertEqual(left, [])
        self.assertEqual(pending_files(self.r.home), [])

    def test_convert_to_read_only(self):
        # A project behind a link, with its own permission bits; a missing file; a text file.
        real = os.path.join(self.r.root, "real")
        os.makedirs(real)
        target = os.path.join(real, "small.fumo")
        os.rename(self.small_project(), target)
        os.chmod(target, 0o600)
        with open(target, "rb") as f:
            before = f.read()
        link = os.path.join(self.r.root, "link.fumo")
        os.symlink(target, link)
        missing = os.path.join(self.r.root, "missing.fumo")
        text = os.path.join(self.r.root, "text.fumo")
        with open(text, "w") as f:
            f.write("not a project")

        r = self.r.run(["--convert-to-read-only", link, missing, text], timeout=600)
        self.assertEqual(r.returncode, 1, r.stderr[-4000:])
        log = self.r.log_text()
        for path in (missing, text):
            self.assertRegex(log, log_line("ERROR", f"Could not convert {path}: the project cannot be loaded"))
            self.assertEqual(r.stderr.count(f"Could not convert {path}:"), 1, r.stderr[-4000:])
        # The link's target was converted in place: the link stays, and so do the bits.
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.readlink(link), target)
        with open(target, "rb") as f:
            self.assertNotEqual(f.read(), before)
        self.assertEqual(os.stat(target).st_mode & 0o777, 0o600)
        self.assertEqual(sorted(os.listdir(real)), ["small.fumo"])

        # Every file converted: exit 0.
        r = self.r.run(["--convert-to-read-only", target], timeout=600)
        self.assertEqual(r.returncode, 0, r.stderr[-4000:])
        self.assertEqual(pending_files(self.r.home), [])
        self.assertTrue(os.path.isfile(network_cache(self.r.home)))

    def test_a_project_whose_load_leaves_out_a_part_is_not_converted(self):
        """A project whose records lose a part on load (the fuzzer's old project: a pin-driven
        parameter's record among 306 zeroed ones that belong to no node, and with it the link into
        that pin) is not saved without it: the conversion names the link, leaves the file as it
        was and exits 1, beside a project it converts. It converted in place with exit 0 and
        "Converted project", and its saved file had 20 of its 21 links."""
        corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus",
                              "project_reader_fuzz")
        damaged = os.path.join(self.r.root, "damaged.fumo")
        shutil.copyfile(os.path.join(corpus, "migrated_rate_below_its_bounds.fumo"), damaged)
        with open(damaged, "rb") as f:
            before = f.read()
        good = self.small_project()
        r = self.r.run(["--convert-to-read-only", damaged, good], timeout=600)
        self.assertEqual(r.returncode, 1, r.stderr[-4000:])
        line = f"Could not convert {damaged}: its load leaves out parts of the project, so it is left as it was: "
        self.assertEqual(r.stderr.count(line), 1, r.stderr[-4000:])
        self.assertIn('the link from "Color" of the Node_Color_Gradient node ', r.stderr)
        self.assertRegex(r.stderr, r'to "Fire color" of the Node_Shading node \d+: the Node_Shading node \d+ has no '
                                   r'input "Fire color"')
        self.assertNotIn(f"Converted project ({damaged})", r.stderr)
        self.assertIn(f"Converted project ({good})", self.r.log_text())
        with open(damaged, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_a_converted_project_converts_to_the_same_bytes(self):
        """A project converted and converted again is the same file. (The fuzzer's old project
        whose migrated rate lies below its bounds also loses a link on load, so its conversion
        is refused: its saves are held to their fixed point by the project round-trip test.)"""
        sources = [self.small_project()]
        firsts, seconds = [], []
        for i, source in enumerate(sources):
            firsts.append(os.path.join(self.r.root, f"first_{i}.fumo"))
            seconds.append(os.path.join(self.r.root, f"second_{i}.fumo"))
            shutil.copyfile(source, firsts[-1])

        def convert(paths):
            # Bytes: the reader's log lines quote the old project's damaged names as they are.
            r = subprocess.run([self.r.program, "--convert-to-read-only", *paths], env=self.r.env(), cwd=self.r.root,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
            self.r.outputs.append(r.stdout.decode(errors="replace"))
            self.assertEqual(r.returncode, 0, r.stderr[-4000:])

        convert(firsts)
        for first, second in zip(firsts, seconds):
            shutil.copyfile(first, second)
        convert(seconds)
        for source, first, second in zip(sources, firsts, seconds):
            with self.subTest(project=os.path.basename(source)):
                with open(first, "rb") as a, open(second, "rb") as b:
                    self.assertTrue(a.read() == b.read(), f"{first} and {second} differ")

    def test_a_project_with_a_damaged_header_is_refused_and_kept(self):
        """One flipped bit in the header (the hash does not cover it) refuses the project: the
        header's check value refuses any, the tags offset that lands on the end of another pool
        string too (it used to open with other tags and be saved so); a header written before it
        had a check value (0 there) is refused by its slot checks, with the damaged part named.
        Nothing is converted or exported, the file stays as it was."""
        with open(self.small_project(), "rb") as f:
            plain = f.read()
        notes = os.path.join(self.r.root, "notes.txt")
        with open(notes, "w") as f:
            f.write("Notes of the shot")
        jpeg = os.path.join(self.r.root, "thumbnail.jpg")
        self.assertEqual(tool(["convert", "-size", "16x16", "xc:orange", jpeg]).returncode, 0)
        tagged = os.path.join(self.r.root, "tagged.fumo")
        os.rename(self.small_project(options=("tags", "smoke fire test", "notes", notes, "variations", "2",
                                               "thumbnail", jpeg)), tagged)
        with open(tagged, "rb") as f:
            with_tags = f.read()
        unchecked = bytearray(plain)
        unchecked[8:12] = bytes(4)
        checked = "the project's header does not match its check value"
        cases = [
            # the header, byte, bit, the damaged part named
            (with_tags, 112, 5, checked),  # the tags offset
            (with_tags, 16, 0, checked),  # total_size
            (with_tags, 24, 3, checked),  # the hash
            (with_tags, 9, 6, checked),  # the check value itself
            (bytes(unchecked), 35, 7, "the project's node table reaches past its end"),  # the nodes count's high bit
            (bytes(unchecked), 67, 7, "the project's link table reaches past its end"),  # the links count's high bit
            (bytes(unchecked), 69, 3, "the project's group table does not begin where the link table ends"),
            (bytes(unchecked), 88, 2, "the project's settings table does not end where its header says"),
        ]
        paths = []
        for i, (good, byte, bit, _) in enumerate(cases):
            flipped = bytearray(good)
            flipped[byte] ^= 1 << bit
            path = os.path.join(self.r.root, f"flipped{i}.fumo")
            with open(path, "wb") as f:
                f.write(flipped)
            paths.append((path, bytes(flipped)))

        def unchanged():
            for path, data in paths:
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), data, path)

        r = self.r.run(["--convert-to-read-only", *[p for p, _ in paths]], timeout=600)
        self.assertEqual(r.returncode, 1, r.stderr[-4000:])
        for (path, _), (_, _, _, damage) in zip(paths, cases):
            self.assertIn(f"Could not convert {path}: the project cannot be loaded: {damage}: the file is damaged",
                          r.stderr)
        self.assertNotIn("Converted project", self.r.log_text())
        unchanged()
        out = os.path.join(self.r.root, "out")
        r = self.r.run([paths[0][0], "--export-vdb", out, "--nosplash"], timeout=600)
        self.assertEqual(r.returncode, 1, r.stderr[-4000:])
        self.assertIn(f"{cases[0][3]}: the file is damaged", r.stderr)
        self.assertIn(f"'{paths[0][0]}' cannot be opened", r.stderr)
        self.assertFalse(os.path.exists(out))
        self.assertNotIn("Command-line export finished", self.r.log_text())
        unchanged()
        self.assertEqual(pending_files(self.r.home), [])
        # Unflipped, the project with tags converts.
        r = self.r.run(["--convert-to-read-only", tagged], timeout=600)
        self.assertEqual(r.returncode, 0, r.stderr[-4000:])

    def test_a_path_that_is_not_a_regular_file_is_refused_at_once(self):
        """A named pipe as the project, without a writer (its open would wait for one) or with a
        writer that never writes (a read would wait for bytes), or as an Import node's mesh: the
        project is refused at once with the reason, the mesh imports nothing, and nothing waits on
        the pipe. The time limits only guard against a hang."""
        pipe = os.path.join(self.r.root, "pipe.fumo")
        held = os.path.join(self.r.root, "held.fumo")
        mesh = os.path.join(self.r.root, "pipe.obj")
        for path in (pipe, held, mesh):
            os.mkfifo(path)
        holder = os.open(held, os.O_RDWR | os.O_NONBLOCK)
        out = os.path.join(self.r.root, "out")
        try:
            for path in (pipe, held):
                with self.subTest(project=os.path.basename(path)):
                    r = self.r.run(["--convert-to-read-only", path], timeout=120)
                    self.assertEqual(r.returncode, 1, r.stderr[-4000:])
                    self.assertIn(f"Could not convert {path}: the project cannot be loaded: {path} is not a regular "
                                  "file", r.stderr)
                    r = self.r.run([path, "--export-vdb", out, "--nosplash"], timeout=120)
                    self.assertEqual(r.returncode, 1, r.stderr[-4000:])
                    self.assertIn(f"{path} is not a regular file", r.stderr)
                    self.assertIn(f"'{path}' cannot be opened", r.stderr)
                    self.assertFalse(os.path.exists(out))
            project = self.small_project(options=("import", mesh))
            r = self.r.run([project, "--export-vdb", out, "--nosplash"], timeout=900)
            self.assertEqual(r.returncode, 0, r.stderr[-4000:])
            self.assertRegex(r.stderr, rf"Import node .*: cannot read the file '{re.escape(mesh)}'")
            self.assertRegex(self.r.log_text(), rf"Could not read {re.escape(mesh)}: {re.escape(mesh)} is not a regular file")
        finally:
            os.close(holder)


def main():
    """Runs the calling file's tests. FUMORAXY_TEST_SHARD=i/n runs every n-th of them in name
    order from the i-th on (i counts from 0), so one long file can run as several test entries
    side by side; test names on the command line run as unittest runs them."""
    if not PROGRAM or not os.path.exists(PROGRAM):
        print("FUMORAXY_PROGRAM does not name the program", file=sys.stderr)
        sys.exit(1)
    shard = os.environ.get("FUMORAXY_TEST_SHARD", "")
    if not shard or len(sys.argv) > 1:
        unittest.main(module="__main__")
        return
    i, n = (int(x) for x in shard.split("/"))

    def each(suite):
        for t in suite:
            if isinstance(t, unittest.TestSuite):
                yield from each(t)
            else:
                yield t
    tests = sorted(each(unittest.defaultTestLoader.loadTestsFromModule(sys.modules["__main__"])),
                   key=lambda t: t.id())
    picked = unittest.TestSuite(t for k, t in enumerate(tests) if k % n == i)
    print(f"shard {i}/{n}: {picked.countTestCases()} of {len(tests)} tests", file=sys.stderr)
    result = unittest.TextTestRunner(verbosity=2).run(picked)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    if not PROGRAM or not os.path.exists(PROGRAM):
        print("FUMORAXY_PROGRAM does not name the program", file=sys.stderr)
        sys.exit(1)
    names = sys.argv[1:]
    suite = unittest.TestSuite()
    loader = unittest.TestLoader()
    for name in names or ["Startup_Test", "Shutdown_Test", "Window_Test", "Idle_Test", "Bad_Run_Test", "Export_Test"]:
        suite.addTests(loader.loadTestsFromTestCase(globals()[name]))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
