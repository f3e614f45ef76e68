#!/usr/bin/env python3
# Interleaved rounds of the simulation step benchmark and its CPU peer, so that both see the
# same load: each round runs simulator_step_bench's new-node step (BM_DefaultStep, faster
# passes) at every size, then Blender's Mantaflow plume (bench/mantaflow_plume.py) at the same
# sizes, and with --before a second step benchmark binary (an older build) the same way. The
# order inside a round alternates from one round to the next. It prints one line per run as it
# goes and a table of the time per simulated frame at the end (one step of the benchmark's
# plume is one frame at 1/60 s).
#
#   source scripts/env.sh
#   xvfb-run -a -s "-screen 0 640x480x24" python3 bench/step_peer_rounds.py \
#       build/rel/bench/simulator_step_bench [--before OLD_BENCH] [--rounds 3] [--sizes 96 128]
#       [--goals] [--frames 30]
#
# --goals also runs 64³ and reads the goal ratios of every run (step against the sum of its
# floors, injection, advection, multigrid, collider preparation).
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GOALS = ["step_vs_floors", "injection_vs_2copy", "advection_vs_cubic", "multigrid_vs_stencil",
         "colliders_vs_copy"]


def load():
    return os.getloadavg()[0]


def run_step(binary, sizes):
    """Per size: the step's counters, from one run of the benchmark over every size."""
    sizes_re = "|".join(str(s) for s in sizes)
    with tempfile.TemporaryDirectory(prefix="step_peer_rounds_") as folder:
        path = os.path.join(folder, "out.json")
        cmd = [binary, f"--benchmark_filter=^BM_DefaultStep/({sizes_re})/0/", f"--benchmark_out={path}",
               "--benchmark_out_format=json"]
        subprocess.run(cmd, check=True, capture_output=True, text=True)
        with open(path) as f:
            out = json.load(f)
    result = {}
    for b in out["benchmarks"]:
        if b.get("error_occurred"):
            raise RuntimeError(f"{binary}: {b['name']}: {b.get('error_message')}")
        n = int(b["name"].split("/")[1])
        result[n] = b
    return result


def run_peer(blender, res, frames):
    cmd = [blender, "-b", "--factory-startup", "--python", os.path.join(HERE, "mantaflow_plume.py"), "--",
           str(res), str(frames)]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    m = re.search(r"per_frame_ms=([0-9.]+)", out)
    if not m:
        raise RuntimeError(f"no bake time in Blender's output:\n{out[-2000:]}")
    return float(m.group(1))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bench", help="simulator_step_bench of the build to measure")
    ap.add_argument("--before", help="simulator_step_bench of an older build, measured in the same rounds")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--sizes", type=int, nargs="+", default=[96, 128])
    ap.add_argument("--frames", type=int, default=30)
    ap.add_argument("--goals", action="store_true", help="add 64³ and print the goal ratios")
    ap.add_argument("--no-peer", action="store_true", help="leave Blender out (before/after rounds only)")
    ap.add_argument("--blender", default=shutil.which("blender") or "blender")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("the step benchmark needs an X display: run this under xvfb-run")
    step_sizes = sorted(set(args.sizes + ([64] if args.goals else [])))
    builds = [("after", args.bench)] + ([("before", args.before)] if args.before else [])

    # rows[(what, n)] = list of (per-frame ms, load, counters)
    rows = {}
    for r in range(args.rounds):
        runs = [(name, binary) for name, binary in builds]
        if not args.no_peer:
            runs.append(("peer", None))
        if r % 2 == 1:
            runs.reverse()
        for name, binary in runs:
            if name == "peer":
                for n in args.sizes:
                    before_load = load()
                    ms = run_peer(args.blender, n, args.frames)
                    rows.setdefault((name, n), []).append((ms, before_load, {}))
                    print(f"round {r + 1} peer {n}^3: {ms:.1f} ms/frame (load {before_load:.1f})", flush=True)
            else:
                before_load = load()
                for n, b in run_step(binary, step_sizes).items():
                    rows.setdefault((name, n), []).append((b["step_ms"], before_load, b))
                    goals = " ".join(f"{g}={b[g]:.2f}" for g in GOALS if g in b)
                    print(f"round {r + 1} {name} {n}^3: {b['step_ms']:.1f} ms/step (load {before_load:.1f}) {goals}",
                          flush=True)

    names = [name for name, _ in builds] + ([] if args.no_peer else ["peer"])
    print()
    print("| size | " + " | ".join(f"{name} ms per frame" for name in names) + " | load |")
    print("|---" * (len(names) + 2) + "|")
    for n in step_sizes:
        cells = []
        loads = []
        for name in names:
            got = rows.get((name, n), [])
            cells.append(" / ".join(f"{ms:.0f}" for ms, _, _ in got) or "—")
            loads += [l for _, l, _ in got]
        span = f"{min(loads):.0f}–{max(loads):.0f}" if loads else "—"
        print(f"| {n}³ | " + " | ".join(cells) + f" | {span} |")
    if not args.no_peer:
        print()
        for n in args.sizes:
            ours = [ms for ms, _, _ in rows.get(("after", n), [])]
            peer = [ms for ms, _, _ in rows.get(("peer", n), [])]
            if ours and peer:
                print(f"{n}³: peer / ours per frame, median of rounds {statistics.median(peer) / statistics.median(ours):.2f}")
    if args.goals:
        print()
        print("| goal ratio | size | " + " | ".join(name for name, _ in builds) + " |")
        print("|---|---|" + "---|" * len(builds))
        for g in GOALS:
            for n in step_sizes:
                cells = []
                for name, _ in builds:
                    got = [c[g] for _, _, c in rows.get((name, n), []) if g in c]
                    cells.append(" / ".join(f"{v:.2f}" for v in got) or "—")
                print(f"| {g} | {n}³ | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
