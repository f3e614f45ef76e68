#!/usr/bin/env python3
"""Whole-program benchmarks of an optimised build, each run from a fresh copy of the program's
folder with a fresh HOME under its own Xvfb.

    bench/app_bench.py export PROGRAM [--project-tool TOOL --voxels X Y Z --frames N] [--repeat R]
    bench/app_bench.py startup PROGRAM [--repeat R]

export: with a shader cache shared by the runs, wall time and peak memory (the child's maximum resident set from wait4) of the measured
command-line export (--export-vdb), alternating with the floor (--export-particles: the same
project simulates the same frames and writes only the particle cache of its Particles output,
which is empty in the default project). Without --project-tool it exports the built-in default
project; with it, a smaller variant made by the default-project generator.

startup: time from the start to the first mapped frame of the main window, cold (Mesa's shader
cache off) and warm (a shader cache filled by a first run), with the programs' build time the
log reports. Prints the medians and the ratios.
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def start_xvfb():
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-dpi", "96",
                             "-nolisten", "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            pass_fds=(write_fd,))
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()
    if not number:
        proc.kill()
        raise RuntimeError("no Xvfb display could be started")
    return proc, f":{number}"


def fresh_folder(program):
    """A folder with a copy of the program and an empty HOME: (root, program copy, home)."""
    root = tempfile.mkdtemp(prefix="fumoraxy-bench-")
    program_dir = os.path.join(root, "program")
    home = os.path.join(root, "home")
    os.makedirs(program_dir)
    os.makedirs(home)
    copy = os.path.join(program_dir, "fumoraxy")
    shutil.copy2(program, copy)
    return root, copy, home


def run_once(program, mode, project, display, shader_cache):
    root, copy, home = fresh_folder(program)
    try:
        env = dict(os.environ, HOME=home, DISPLAY=display, MESA_SHADER_CACHE_DIR=shader_cache)
        env.pop("MESA_SHADER_CACHE_DISABLE", None)
        args = [copy] + ([project] if project else []) + [mode, os.path.join(root, "out"), "--nosplash"]
        start = time.monotonic()
        proc = subprocess.Popen(args, env=env, cwd=root, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        err = proc.stderr.read().decode(errors="replace")
        proc.stderr.close()
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            raise RuntimeError(f"{mode} exited with {code}: {err[-2000:]}")
        return wall, usage.ru_maxrss / 1024.0  # MiB
    finally:
        shutil.rmtree(root, ignore_errors=True)


def mapped(display, name):
    """Whether a window of that name is mapped on the display."""
    env = dict(os.environ, DISPLAY=display)
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=5)
    return bool(r.stdout.split())


def start_once(program, display, shader_cache):
    """Seconds to the first mapped frame, and the programs' build time the log reports (ms)."""
    root, copy, home = fresh_folder(program)
    try:
        env = dict(os.environ, HOME=home, DISPLAY=display)
        if shader_cache:
            env["MESA_SHADER_CACHE_DIR"] = shader_cache
            env.pop("MESA_SHADER_CACHE_DISABLE", None)
        else:
            env["MESA_SHADER_CACHE_DISABLE"] = "true"
        start = time.monotonic()
        proc = subprocess.Popen([copy, "--nosplash"], env=env, cwd=root, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            while not mapped(display, "Fumoraxy"):
                if proc.poll() is not None or time.monotonic() - start > 600:
                    raise RuntimeError("the main window never appeared")
                time.sleep(0.02)
            seconds = time.monotonic() - start
        finally:
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=120)
        build_ms = float("nan")
        logs = os.path.join(home, ".local", "share", "Korvane", "fumoraxy", "logs")
        for name in os.listdir(logs) if os.path.isdir(logs) else []:
            with open(os.path.join(logs, name), errors="replace") as f:
                m = re.search(r"Total processing time: \s*([0-9.]+) ms", f.read())
            if m:
                build_ms = float(m.group(1))
        return seconds, build_ms
    finally:
        shutil.rmtree(root, ignore_errors=True)


def measure(kinds, run, warm_up, repeat):
    """Under one Xvfb: warm_up(display), then each kind in turn, `repeat` times; kind -> results."""
    xvfb, display = start_xvfb()
    results = {kind: [] for kind in kinds}
    try:
        warm_up(display)
        for _ in range(repeat):
            for kind in kinds:
                results[kind].append(run(kind, display))
    finally:
        xvfb.terminate()
        xvfb.wait()
    return results


def print_table(title, columns, results, ratio):
    """The medians of each kind's results, then measured / floor for the kinds in `ratio`."""
    def med(kind, k):
        return statistics.median(r[k] for r in results[kind])

    print(title)
    print(f"{'':<44}" + "".join(f"{c:>14}" for c in columns))
    for kind in results:
        print(f"{kind:<44}" + "".join(f"{med(kind, k):>14.2f}" for k in range(len(columns))))
    measured, floor = ratio
    print(f"{'ratio ' + measured + ' / ' + floor:<44}" +
          "".join(f"{med(measured, k) / med(floor, k):>14.2f}" for k in range(len(columns))))


def bench_startup(a):
    cache = tempfile.mkdtemp(prefix="fumoraxy-bench-shaders-")
    try:
        results = measure(["cold", "warm"],
                          lambda kind, display: start_once(a.program, display, cache if kind == "warm" else None),
                          lambda display: start_once(a.program, display, cache), a.repeat)
    finally:
        shutil.rmtree(cache, ignore_errors=True)
    print_table(f"start-up to the first mapped frame, {a.repeat} runs each (medians)",
                ["to frame s", "programs ms"], results, ("warm", "cold"))


def bench_export(a):
    work = tempfile.mkdtemp(prefix="fumoraxy-bench-project-")
    try:
        project = None
        if a.project_tool:
            project = os.path.join(work, "bench.fumo")
            cmd = [a.project_tool, "write", project]
            if a.voxels:
                cmd += ["voxels", *a.voxels]
            if a.frames:
                cmd += ["frames", a.frames]
            subprocess.run(cmd, check=True)
        cache = os.path.join(work, "shaders")
        # The first run fills a shared Mesa shader cache, so neither side pays for compiling.
        results = measure(["--export-vdb", "--export-particles"],
                          lambda mode, display: run_once(a.program, mode, project, display, cache),
                          lambda display: run_once(a.program, "--export-particles", project, display, cache),
                          a.repeat)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    what = "default project" if not project else f"generated project voxels={a.voxels} frames={a.frames}"
    print_table(f"{what}, {a.repeat} runs each (medians)", ["wall s", "peak MiB"], results,
                ("--export-vdb", "--export-particles"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["export", "startup"])
    parser.add_argument("program")
    parser.add_argument("--project-tool")
    parser.add_argument("--voxels", nargs=3, default=None)
    parser.add_argument("--frames", default=None)
    parser.add_argument("--repeat", type=int, default=3)
    a = parser.parse_args()
    if a.what == "export":
        bench_export(a)
    else:
        bench_startup(a)
    return 0


if __name__ == "__main__":
    sys.exit(main())
