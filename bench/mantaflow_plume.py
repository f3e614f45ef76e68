# The CPU peer of the simulation step benchmark: Blender's Mantaflow gas solver bakes a rising
# plume comparable to the benchmark's (a cube domain of RES³ voxels, a sphere inflow of smoke
# near its floor, 30 frames) and prints the bake time and the time per simulated frame.
#
#   blender -b --factory-startup --python bench/mantaflow_plume.py -- RES [FRAMES]
#
# The cache goes to a temporary folder that is removed afterwards.
import shutil
import sys
import tempfile
import time

import bpy

args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
res = int(args[0]) if args else 64
frames = int(args[1]) if len(args) > 1 else 30

scene = bpy.context.scene
for obj in list(scene.objects):
    bpy.data.objects.remove(obj, do_unlink=True)
scene.frame_start = 1
scene.frame_end = frames

# The inflow, made before the domain (a domain evaluated before any flow exists fails in
# this version): a small sphere near the floor emitting smoke.
bpy.ops.mesh.primitive_uv_sphere_add(radius=0.15, location=(0.0, 0.0, 0.3))
emitter = bpy.context.active_object
flow = emitter.modifiers.new("Fluid", "FLUID")
flow.fluid_type = "FLOW"
flow.flow_settings.flow_type = "SMOKE"
flow.flow_settings.flow_behavior = "INFLOW"

# The domain: a 2 m cube, smoke only, the cache in a folder of our own.
bpy.ops.mesh.primitive_cube_add(size=2.0, location=(0.0, 0.0, 1.0))
domain = bpy.context.active_object
mod = domain.modifiers.new("Fluid", "FLUID")
mod.fluid_type = "DOMAIN"
settings = mod.domain_settings
settings.domain_type = "GAS"
settings.resolution_max = res
settings.use_adaptive_domain = False
settings.use_noise = False
settings.cache_type = "ALL"
settings.cache_frame_start = 1
settings.cache_frame_end = frames
cache = tempfile.mkdtemp(prefix="mantaflow_plume_")
settings.cache_directory = cache

bpy.context.view_layer.objects.active = domain
domain.select_set(True)
start = time.perf_counter()
with bpy.context.temp_override(object=domain, active_object=domain, selected_objects=[domain]):
    result = bpy.ops.fluid.bake_all()
elapsed = time.perf_counter() - start
shutil.rmtree(cache, ignore_errors=True)
if result != {"FINISHED"}:
    print(f"mantaflow bake failed: {result}")
    sys.exit(1)
print(f"mantaflow res={res} frames={frames} bake_s={elapsed:.3f} per_frame_ms={elapsed / frames * 1000.0:.1f}")
