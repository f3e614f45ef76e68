#!/usr/bin/env python3
# The simulation step against its CPU peer, per solver step, on a quiet machine: alternating
# rounds of simulator_step_bench's plume without vorticity or diffusion (BM_PlumeStep, size/0),
# the problem Blender's Mantaflow bakes here (bench/mantaflow_plume.py: one solver step per
# frame, counted, with Mantaflow's vorticity and diffusion left at zero), the bake itself, and
# beside them the step of a new node's settings (BM_DefaultStep, size/0: the plume with the
# node's vorticity confinement and temperature diffusion) and the default project's frame
# (BM_ProjectStep, at the sizes it is registered for). Every run starts only when the 1-minute
# load is below --max-load (default 2); until then the script waits and prints the load. With
# --before a second step benchmark binary (an older build) runs its BM_DefaultStep in the same
# rounds. The order inside a round alternates from one round to the next. It prints one line
# per run as it goes and, per size, the median and the range of the rounds, and the peer's
# median over the plume's (the same problem).
#
#   source scripts/env.sh
#   tests/own_display.sh 640x480x24 python3 bench/step_peer_rounds.py \
#       build/rel/bench/simulator_step_bench [--rounds 3] [--sizes 64 96 128] [--frames 30]
#       [--max-load 2] [--max-wait SECONDS] [--before OLD_BENCH] [--no-peer] [--goals]
#
# --max-wait gives up (exit status 2) when the machine has not been quiet for that long before a
# run. --ignore-load runs at any load, to try the script out; its figures are not a measurement.
# --goals prints the goal ratios of every step run (step against the sum of its floors,
# advection, divergence, multigrid, ...).
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GOALS = ["step_vs_floors", "injection_vs_2copy", "advection_vs_sl2", "advection_vs_cubic", "divergence_vs_stencil",
         "multigrid_vs_stencil", "multigrid_vs_level_stencils", "colliders_vs_copy", "cpu_injection_vs_2copy",
         "cpu_divergence_vs_stencil", "cpu_gradient_vs_stencil", "cpu_multigrid_vs_level_stencils"]
# The peer's time per step over ours that the step should reach, per size.
PEER_GOALS = {96: 2.0, 128: 3.0}


class Gave_Up(Exception):
    pass


def load():
    return os.getloadavg()[0]


def wait_until_quiet(args, what):
    """Waits until the 1-minute load is below --max-load; returns the load then."""
    if args.ignore_load:
        return load()
    started = time.monotonic()
    next_note = 0.0
    while True:
        now = load()
        if now < args.max_load:
            return now
        waited = time.monotonic() - started
        if args.max_wait is not None and waited >= args.max_wait:
            raise Gave_Up(f"gave up before {what}: the 1-minute load stayed at or above {args.max_load} for "
                          f"{waited:.0f} s (now {now:.2f}); no quiet figure was taken")
        if waited >= next_note:
            print(f"waiting for a quiet machine before {what}: 1-minute load {now:.2f} (need < {args.max_load}), "
                  f"waited {waited:.0f} s", flush=True)
            next_note = waited + 60
        time.sleep(10)


# The step benchmarks by side: (benchmark, its time counter).
STEPS = {"plume": ("BM_PlumeStep", "step_ms"), "new node": ("BM_DefaultStep", "step_ms"),
         "project": ("BM_ProjectStep", "frame_ms"), "before": ("BM_DefaultStep", "step_ms")}


def run_step(binary, name, n):
    """The counters of benchmark `name` at n³ (the size/0 form where it has one), or None when
    the binary has no such run."""
    with tempfile.TemporaryDirectory(prefix="step_peer_rounds_") as folder:
        path = os.path.join(folder, "out.json")
        cmd = [binary, f"--benchmark_filter=^{name}/{n}(/0)?(/[a-z]|$)", f"--benchmark_out={path}",
               "--benchmark_out_format=json"]
        subprocess.run(cmd, check=True, capture_output=True, text=True)
        with open(path) as f:
            out = json.load(f)
    runs = [b for b in out["benchmarks"] if int(b["name"].split("/")[1]) == n]
    if not runs:
        return None
    if runs[0].get("error_occurred"):
        raise RuntimeError(f"{binary}: {runs[0]['name']}: {runs[0].get('error_message')}")
    return runs[0]


def run_peer(blender, res, frames):
    """Mantaflow's ms per solver step at res³ and the line the script printed."""
    cmd = [blender, "-b", "--factory-startup", "--python", os.path.join(HERE, "mantaflow_plume.py"), "--",
           str(res), str(frames)]
    proc = subprocess.run(cmd, capture_output=True, text=True)
    lines = [l for l in proc.stdout.splitlines() if l.startswith("mantaflow")]
    m = re.search(r"ms_per_step=([0-9.]+)", proc.stdout)
    if proc.returncode != 0 or not m:
        raise RuntimeError("the Mantaflow bake failed:\n" + "\n".join(lines or proc.stdout.splitlines()[-20:]))
    return float(m.group(1)), lines[0]


def summary(values):
    return f"{statistics.median(values):.1f} ({min(values):.1f}–{max(values):.1f})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bench", help="simulator_step_bench of the build to measure")
    ap.add_argument("--before", help="simulator_step_bench of an older build, its BM_DefaultStep measured in the same rounds")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--sizes", type=int, nargs="+", default=[64, 96, 128])
    ap.add_argument("--frames", type=int, default=30, help="frames of each Mantaflow bake (one step each)")
    ap.add_argument("--max-load", type=float, default=2.0, help="start a run only below this 1-minute load")
    ap.add_argument("--max-wait", type=float, default=None,
                    help="give up after waiting this many seconds for a quiet machine before a run")
    ap.add_argument("--ignore-load", action="store_true",
                    help="run at any load (to try the script out: the figures are not a measurement)")
    ap.add_argument("--goals", action="store_true", help="print the step's goal ratios of every run")
    ap.add_argument("--no-peer", action="store_true", help="leave Blender out (before/after rounds only)")
    ap.add_argument("--blender", default=shutil.which("blender") or "blender")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("the step benchmark needs an X display: run this under tests/own_display.sh")
    if args.ignore_load:
        print("--ignore-load: runs start at any load; these figures are not a quiet measurement", flush=True)
    builds = [("plume", args.bench), ("new node", args.bench), ("project", args.bench)] + (
        [("before", args.before)] if args.before else [])
    sides = [name for name, _ in builds] + ([] if args.no_peer else ["peer"])

    # rows[(side, n)] = list of (ms per step, load at the start, load at the end, counters)
    rows = {}
    try:
        for r in range(args.rounds):
            order = list(sides) if r % 2 == 0 else list(reversed(sides))
            for n in args.sizes:
                for side in order:
                    what = f"round {r + 1} {side} {n}^3"
                    start_load = wait_until_quiet(args, what)
                    if side == "peer":
                        ms, line = run_peer(args.blender, n, args.frames)
                        counters, detail = {}, line
                    else:
                        name, counter = STEPS[side]
                        counters = run_step(dict(builds)[side], name, n)
                        if counters is None:
                            print(f"{what}: {name} has no run at {n}^3", flush=True)
                            continue
                        ms = counters[counter]
                        detail = " ".join(f"{g}={counters[g]:.2f}" for g in GOALS if args.goals and g in counters)
                    end_load = load()
                    rows.setdefault((side, n), []).append((ms, start_load, end_load, counters))
                    print(f"{what}: {ms:.1f} ms per step (load {start_load:.2f} -> {end_load:.2f}) {detail}",
                          flush=True)
    except Gave_Up as e:
        print(e, flush=True)
        sys.exit(2)

    print()
    print("ms per solver step (the project: per frame), median of the rounds (range)")
    print("| size | " + " | ".join(sides) + " | peer / plume | goal | load |")
    print("|---" * (len(sides) + 4) + "|")
    for n in args.sizes:
        cells, loads = [], []
        for side in sides:
            got = rows.get((side, n), [])
            cells.append(summary([g[0] for g in got]) if got else "—")
            loads += [l for g in got for l in (g[1], g[2])]
        ours = [g[0] for g in rows.get(("plume", n), [])]
        peer = [g[0] for g in rows.get(("peer", n), [])]
        ratio = f"{statistics.median(peer) / statistics.median(ours):.2f}" if ours and peer else "—"
        goal = f"≥ {PEER_GOALS[n]:.0f}" if n in PEER_GOALS else "—"
        span = f"{min(loads):.2f}–{max(loads):.2f}" if loads else "—"
        print(f"| {n}³ | " + " | ".join(cells) + f" | {ratio} | {goal} | {span} |")
    if args.goals:
        print()
        print("| goal ratio | size | " + " | ".join(name for name, _ in builds) + " |")
        print("|---|---|" + "---|" * len(builds))
        for g in GOALS:
            for n in args.sizes:
                cells = []
                for name, _ in builds:
                    got = [c[3][g] for c in rows.get((name, n), []) if g in c[3]]
                    cells.append(" / ".join(f"{v:.2f}" for v in got) or "—")
                print(f"| {g} | {n}³ | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
