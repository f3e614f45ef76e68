# The CPU peer of the simulation step benchmark: Blender's Mantaflow gas solver bakes the plume of
# the benchmark without vorticity or diffusion (simulator_step_bench's BM_PlumeStep; a new
# node's settings, BM_DefaultStep, add both) and prints the time per solver step.
#
#   blender -b --factory-startup --python bench/mantaflow_plume.py -- RES [FRAMES] [SKIP]
#
# The same problem as the benchmark's plume: a cube domain of RES³ voxels, 4 m wide, with a
# smoke inflow sphere of a tenth of the domain's width in radius at a fifth of its height, on
# its axis, and 60 frames per second (the benchmark's step is 1/60 s). The solver takes exactly
# one step per frame (timesteps_min = timesteps_max = 1, no adaptive steps), and the steps are
# counted to prove it: the script wraps the solver's own step function once the bake has made
# it. Only the fluid data is baked (`bake_data`), into a temporary folder removed afterwards.
# The first SKIP frames (default 2: the solver's allocation and set-up run in the first) are
# left out; the time per step is the time of the later frames over their counted steps.
#
# Prints one line: res, frames, the steps counted per frame (min and max), the steps timed and
# ms_per_step. Exits with 1 when the bake fails, no step was counted or a frame took other than
# one step.
import gc
import shutil
import sys
import tempfile
import time
import types

import bpy

args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
res = int(args[0]) if args else 64
frames = int(args[1]) if len(args) > 1 else 30
skip = int(args[2]) if len(args) > 2 else 2
if frames <= skip + 1:
    print(f"mantaflow: {frames} frames leave nothing to time after skipping {skip}")
    sys.exit(1)

DOMAIN_M = 4.0

scene = bpy.context.scene
for obj in list(scene.objects):
    bpy.data.objects.remove(obj, do_unlink=True)
scene.frame_start = 1
scene.frame_end = frames
scene.render.fps = 60
scene.render.fps_base = 1.0

# The inflow, made before the domain (a domain evaluated before any flow exists fails in this
# version).
bpy.ops.mesh.primitive_uv_sphere_add(radius=DOMAIN_M / 10, location=(0.0, 0.0, DOMAIN_M * 0.2))
emitter = bpy.context.active_object
flow = emitter.modifiers.new("Fluid", "FLUID")
flow.fluid_type = "FLOW"
flow.flow_settings.flow_type = "SMOKE"
flow.flow_settings.flow_behavior = "INFLOW"

# The domain: smoke only, one solver step per frame, the cache in a folder of our own.
bpy.ops.mesh.primitive_cube_add(size=DOMAIN_M, location=(0.0, 0.0, DOMAIN_M / 2))
domain = bpy.context.active_object
mod = domain.modifiers.new("Fluid", "FLUID")
mod.fluid_type = "DOMAIN"
settings = mod.domain_settings
settings.domain_type = "GAS"
settings.resolution_max = res
settings.use_adaptive_domain = False
settings.use_noise = False
settings.use_adaptive_timesteps = False
# No vorticity confinement, as in BM_PlumeStep (the gas solver has no heat diffusion to turn off).
settings.vorticity = 0.0
settings.timesteps_min = 1
settings.timesteps_max = 1
settings.time_scale = 1.0
settings.cache_type = "MODULAR"
settings.cache_frame_start = 1
settings.cache_frame_end = frames
cache = tempfile.mkdtemp(prefix="mantaflow_plume_")
settings.cache_directory = cache

# The step counter. The solver's scripts define `smoke_adaptive_step_<id>` when the bake starts
# the solver, and the bake calls it once per step; every frame change before a frame's steps
# wraps the newest such function (found through the garbage collector: the scripts run in their
# own namespace) and records the count and the clock.
steps = [0]
marks = []  # (frame, steps so far, clock)


def wrap_step_functions():
    for obj in gc.get_objects():
        if type(obj) is not types.FunctionType or not obj.__name__.startswith("smoke_adaptive_step_"):
            continue
        name = obj.__name__
        namespace = obj.__globals__
        current = namespace.get(name)
        if current is None or getattr(current, "counts_steps", False):
            continue

        def counted(*a, _step=current, **k):
            steps[0] += 1
            return _step(*a, **k)

        counted.counts_steps = True
        namespace[name] = counted


def on_frame(scene_, *rest):
    wrap_step_functions()
    marks.append((scene_.frame_current, steps[0], time.perf_counter()))


bpy.app.handlers.frame_change_pre.append(on_frame)
bpy.context.view_layer.objects.active = domain
domain.select_set(True)
with bpy.context.temp_override(object=domain, active_object=domain, selected_objects=[domain]):
    result = bpy.ops.fluid.bake_data()
end = time.perf_counter()
bpy.app.handlers.frame_change_pre.remove(on_frame)
shutil.rmtree(cache, ignore_errors=True)
if result != {"FINISHED"}:
    print(f"mantaflow bake failed: {result}")
    sys.exit(1)

# Steps per frame from the marks (the last frame's steps end at the bake's end).
marks.append((None, steps[0], end))
per_frame = {}
for (frame, count, _), (_, next_count, _) in zip(marks, marks[1:]):
    if frame is not None:
        per_frame[frame] = per_frame.get(frame, 0) + next_count - count
timed = [m for m in marks if m[0] is not None and m[0] > skip]
if not timed:
    print(f"mantaflow: no frame after {skip} was seen")
    sys.exit(1)
first_frame, first_count, first_clock = timed[0]
timed_steps = steps[0] - first_count
counted = [per_frame[f] for f in sorted(per_frame) if f > skip]
if timed_steps <= 0:
    print("mantaflow: no solver step was counted (the step function was not found)")
    sys.exit(1)
ms = (end - first_clock) / timed_steps * 1000.0
print(f"mantaflow res={res} frames={frames} skipped={skip} steps_per_frame={min(counted)}..{max(counted)} "
      f"timed_steps={timed_steps} ms_per_step={ms:.1f}")
if min(counted) != 1 or max(counted) != 1:
    print("mantaflow: a frame took other than one solver step")
    sys.exit(1)
