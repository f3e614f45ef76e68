#!/usr/bin/env python3
"""Wall time and peak memory of a command-line export, beside a floor run of the same frames.

    bench/cli_export_bench.py PROGRAM [--project-tool TOOL --voxels X Y Z --frames N] [--repeat R]

Runs the program (an optimised build) from a fresh copy of its folder with a fresh HOME under
its own Xvfb, alternating the measured export (--export-vdb) with the floor (--export-particles:
the same project simulates the same frames and writes only the particle cache of its Particles
output, which is empty in the default project). Without --project-tool it exports the built-in
default project; with it, a smaller variant made by the default-project generator. Peak memory
is the child's maximum resident set from wait4. Prints the medians and the ratios.
"""
import argparse
import os
import shutil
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


def run_once(program, mode, project, display):
    root = tempfile.mkdtemp(prefix="fumoraxy-bench-")
    try:
        program_dir = os.path.join(root, "program")
        home = os.path.join(root, "home")
        os.makedirs(program_dir)
        os.makedirs(home)
        copy = os.path.join(program_dir, "fumoraxy")
        shutil.copy2(program, copy)
        env = dict(os.environ, HOME=home, DISPLAY=display)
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--project-tool")
    parser.add_argument("--voxels", nargs=3, default=None)
    parser.add_argument("--frames", default=None)
    parser.add_argument("--repeat", type=int, default=3)
    a = parser.parse_args()

    work = tempfile.mkdtemp(prefix="fumoraxy-bench-project-")
    project = None
    if a.project_tool:
        project = os.path.join(work, "bench.fumo")
        cmd = [a.project_tool, "write", project]
        if a.voxels:
            cmd += ["voxels", *a.voxels]
        if a.frames:
            cmd += ["frames", a.frames]
        subprocess.run(cmd, check=True)
    xvfb, display = start_xvfb()
    results = {"--export-vdb": [], "--export-particles": []}
    try:
        # A first run warms Mesa's shader cache, so neither side pays for compiling.
        run_once(a.program, "--export-particles", project, display)
        for _ in range(a.repeat):
            for mode in results:
                results[mode].append(run_once(a.program, mode, project, display))
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    def med(mode, k):
        return statistics.median(r[k] for r in results[mode])

    what = "default project" if not project else f"generated project voxels={a.voxels} frames={a.frames}"
    print(f"{what}, {a.repeat} runs each (medians)")
    print(f"{'run':<28}{'wall s':>10}{'peak MiB':>12}")
    for mode in results:
        print(f"{mode:<28}{med(mode, 0):>10.2f}{med(mode, 1):>12.1f}")
    print(f"{'ratio vdb / floor':<28}{med('--export-vdb', 0) / med('--export-particles', 0):>10.2f}"
          f"{med('--export-vdb', 1) / med('--export-particles', 1):>12.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
