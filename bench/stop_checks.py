#!/usr/bin/env python3
"""Stops of real runs of an optimised program, timed from outside (run under a display, with
scripts/env.sh sourced; GEN is fumoraxy2_default_project_gen, CHAIN fbx_chain_gen, SHAPE
fbx_shape_gen):
  cold PROGRAM GEN CPU      eight cold starts (fresh HOME, driver cache off) of a 256^3 command-line
                            export pinned to processor CPU, each signalled at a moment of its first
                            frames: the seconds to its end, its exit code, whether the stop's
                            deadline ended it, and the log's lines after "Exiting ..."
  abc PROGRAM GEN           an export whose Import node reads an Alembic mesh of a 100 x 100 grid
                            declaring 1,000,000 samples that alternate two stored position arrays,
                            signalled 8 s in (topology stored per sample; ABC_CONSTANT_TOPOLOGY=1:
                            constant)
  unused PROGRAM GEN CHAIN SHAPE [GRID]
                            the run's time of an export without an Import node, and with one that
                            nothing uses reading a still grid of GRID x GRID points in quads (1500
                            unless given; its mesh's read alone, no animation: seconds) or a
                            skinned 200-joint chain over 999,999 frames (kept as its keys); with
                            the log's last step of the grid's read
  frames PROGRAM            the built-in default project's VDB export at its own settings, signalled
                            at moments inside its frames (after K files reached the disk, plus a
                            delay): the seconds to its end, its exit code, whether the deadline
                            ended it, the frames left on the disk and any temporary file left
"""
import datetime
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "tools"))
import ogawa_make  # noqa: E402


class Run:
    def __init__(self, program):
        self.root = tempfile.mkdtemp(prefix="stopcheck-")
        self.home = os.path.join(self.root, "home")
        os.makedirs(os.path.join(self.root, "program"))
        os.makedirs(self.home)
        self.program = os.path.join(self.root, "program", "fumoraxy")
        shutil.copy2(program, self.program)

    def log(self):
        p = os.path.join(self.home, ".local/share/Korvane/fumoraxy/logs", datetime.date.today().strftime("%Y-%m-%d.log"))
        try:
            with open(p, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def start(self, args, env_extra=None, prefix=()):
        env = dict(os.environ, HOME=self.home)
        env.update(env_extra or {})
        self.err = open(os.path.join(self.root, "stderr"), "w")
        return subprocess.Popen([*prefix, self.program, *args], env=env, cwd=self.root, stdout=subprocess.DEVNULL,
                                stderr=self.err)

    def stderr(self):
        with open(os.path.join(self.root, "stderr"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def wait_log(run, proc, text, limit=900):
    end = time.time() + limit
    while text not in run.log() and proc.poll() is None and time.time() < end:
        time.sleep(0.01)
    return text in run.log()


def stop_and_time(run, proc):
    proc.send_signal(signal.SIGTERM)
    sent = time.monotonic()
    try:
        proc.wait(timeout=120)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return None
    return time.monotonic() - sent


def stop_after(run, proc, delay, began):
    """Signals the run `delay` s from now: the seconds from `began` (a time.monotonic()) to the
    signal, the seconds from it to the run's end (None when it hung) and the run's log."""
    time.sleep(delay)
    at = time.monotonic() - began
    took = stop_and_time(run, proc)
    return at, took, run.log()


def after_exiting(log):
    lines = log.splitlines()
    if not lines or "Exiting ..." not in log:
        return "no Exiting line"
    i = max(k for k, l in enumerate(lines) if l.endswith("] Exiting ..."))
    return lines[i + 1:]


def cold(program, gen, cpu):
    # Signalled during the program build and at moments of the first frames, where the driver
    # builds variants inside dispatches.
    moments = [("Total processing time", d) for d in (2.5, 3.0, 3.5, 4.0, 5.0, 6.0, 8.0, 10.0)]
    for what, delay in moments:
        run = Run(program)
        try:
            project = os.path.join(run.root, "p.fumo")
            subprocess.run([gen, "write", project, "voxels", "256", "256", "256"], check=True)
            proc = run.start([project, "--export-vdb", os.path.join(run.root, "out"), "--nosplash"],
                             {"MESA_SHADER_CACHE_DISABLE": "true"}, prefix=("taskset", "-c", str(cpu)))
            began = time.monotonic()
            if not wait_log(run, proc, what):
                print(f"cold {what}+{delay}: never got there, exit {proc.poll()}")
                continue
            at, took, log = stop_after(run, proc, delay, began)
            print(f"cold signal {at:.1f} s in ({what.strip()} + {delay} s): ended "
                  f"{'HUNG' if took is None else f'{took:.2f} s'} after, exit {proc.returncode}, "
                  f"deadline {'yes' if 'A stop waited' in log else 'no'}, after Exiting: {after_exiting(log)}, "
                  f"load {os.getloadavg()[0]:.1f}", flush=True)
        finally:
            run.close()


def abc(program, gen, seconds=8.0):
    run = Run(program)
    try:
        mesh = os.path.join(run.root, "grid.abc")
        ogawa_make.alternating_grid_mesh(mesh, 100, 1000000, os.environ.get("ABC_CONSTANT_TOPOLOGY") == "1")
        print(f"abc file {os.path.getsize(mesh)} bytes", flush=True)
        project = os.path.join(run.root, "p.fumo")
        subprocess.run([gen, "write", project, "voxels", "32", "32", "32", "frames", "2", "linked-import", mesh], check=True)
        proc = run.start([project, "--export-vdb", os.path.join(run.root, "out"), "--nosplash"])
        began = time.monotonic()
        while time.monotonic() - began < seconds and proc.poll() is None:
            time.sleep(0.01)
        if proc.poll() is not None:
            print(f"abc: ended by itself {time.monotonic() - began:.1f} s in, exit {proc.returncode}")
            return
        took = stop_and_time(run, proc)
        log = run.log()
        print(f"abc: SIGTERM {seconds} s in: ended {'HUNG' if took is None else f'{took:.2f} s'} after, exit "
              f"{proc.returncode}, read stopped: {'the read was stopped' in log}, waiting: "
              f"{'The export waits for Import node' in log}, after Exiting: {after_exiting(log)}, "
              f"load {os.getloadavg()[0]:.1f}", flush=True)
    finally:
        run.close()


# The bridge's words as a mesh's read goes on, in their order.
MESH_READ_STEPS = ("Triangulating mesh", "Generating normals for mesh", "Detected 1 meshes", "polygons")


def unused(program, gen, chain_gen, shape_gen, grid=1500):
    for label, tool in (("without", None), (f"unused {grid} x {grid} grid", [shape_gen, str(grid), "2", "0"]),
                        ("unused skinned", [chain_gen, "200", "999999"])):
        run = Run(program)
        try:
            project = os.path.join(run.root, "p.fumo")
            extra = []
            if tool:
                fbx = os.path.join(run.root, "model.fbx")
                subprocess.run([tool[0], fbx, *tool[1:]], check=True)
                extra = ["import", fbx]
            subprocess.run([gen, "write", project, "voxels", "32", "32", "64", "frames", "2", *extra], check=True)
            began = time.monotonic()
            proc = run.start([project, "--export-vdb", os.path.join(run.root, "out"), "--nosplash"])
            proc.wait(timeout=900)
            took = time.monotonic() - began
            log = run.log()
            abandoned = f", read abandoned: {'the read was stopped' in log or '] Import stopped' in log}" if tool else ""
            if tool and tool[0] == shape_gen:
                reached = [s for s in MESH_READ_STEPS if s in log]
                abandoned += f", file {os.path.getsize(fbx)} bytes, the read's last step: {reached[-1] if reached else 'its document'}"
            print(f"unused: {label}: the run took {took:.2f} s, exit {proc.returncode}{abandoned}, "
                  f"load {os.getloadavg()[0]:.1f}", flush=True)
        finally:
            run.close()


def vdb_files(out):
    names = []
    for root, _, files in os.walk(out):
        names += [os.path.join(root, f) for f in files]
    return sorted(n for n in names if n.endswith(".vdb")), [n for n in names if n.endswith(".tmp")]


def frames(program):
    shaders = os.path.dirname(os.path.abspath(program))
    for files_before, delay in ((0, 0.0), (1, 0.0), (1, 0.3), (1, 0.6), (2, 0.15), (2, 0.45), (3, 0.3)):
        run = Run(program)
        try:
            for f in os.listdir(shaders):
                if f.endswith(".glsl"):
                    shutil.copy2(os.path.join(shaders, f), os.path.join(run.root, "program"))
            shutil.copytree(os.path.join(shaders, "shaders"), os.path.join(run.root, "program", "shaders"))
            out = os.path.join(run.root, "out")
            proc = run.start(["--export-vdb", out, "--nosplash"])
            began = time.monotonic()
            stamps = []
            while proc.poll() is None and time.monotonic() - began < 900:
                done, _ = vdb_files(out)
                while len(stamps) < len(done):
                    stamps.append(time.monotonic() - began)
                if len(done) >= files_before and (files_before > 0 or "Total processing time" in run.log()):
                    break
                time.sleep(0.005)
            if proc.poll() is not None:
                print(f"frames: ended by itself, exit {proc.returncode}")
                continue
            at, took, log = stop_after(run, proc, delay, began)
            done, tmp = vdb_files(out)
            gaps = [f"{b - a:.2f}" for a, b in zip(stamps, stamps[1:])]
            print(f"frames: signal {at:.2f} s in ({files_before} files + {delay} s; files at {[f'{t:.2f}' for t in stamps]}, "
                  f"gaps {gaps}): ended {'HUNG' if took is None else f'{took:.2f} s'} after, exit {proc.returncode}, "
                  f"deadline {'yes' if 'A stop waited' in log else 'no'}, frames on disk {len(done)}, temporaries {len(tmp)}, "
                  f"load {os.getloadavg()[0]:.1f}", flush=True)
        finally:
            run.close()


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "cold":
        cold(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif what == "abc":
        abc(sys.argv[2], sys.argv[3])
    elif what == "frames":
        frames(sys.argv[2])
    elif what == "unused":
        unused(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], *(int(g) for g in sys.argv[6:7]))
