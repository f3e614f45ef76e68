# Makes blender_scene.obj, the OBJ test file of a real exporter: run with
#   blender -b --factory-startup --python make_blender_scene.py
# from this folder (Blender 3.4, Debian's package). The scene: a cube, a UV sphere of 8
# segments and 4 rings moved and rotated, and a triangulated plane; exported with normals,
# texture coordinates and one object line per mesh.
import bpy
import math
import os

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.mesh.primitive_cube_add(size=2.0, location=(0.0, 0.0, 0.0))
bpy.context.active_object.name = "Cube"
bpy.ops.mesh.primitive_uv_sphere_add(segments=8, ring_count=4, radius=1.0, location=(3.0, 1.0, -2.0),
                                     rotation=(0.0, 0.0, math.radians(30.0)))
bpy.context.active_object.name = "Sphere"
bpy.ops.mesh.primitive_plane_add(size=4.0, location=(0.0, 0.0, -3.0))
bpy.context.active_object.name = "Floor"
floor = bpy.context.active_object
mod = floor.modifiers.new("tri", "TRIANGULATE")

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "blender_scene.obj")
bpy.ops.wm.obj_export(filepath=out, export_selected_objects=False, apply_modifiers=True, export_uv=True,
                      export_normals=True, export_materials=False, export_triangulated_mesh=False)
