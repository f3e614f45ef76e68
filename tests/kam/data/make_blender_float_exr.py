# Makes blender_float.exr, a 32-bit float RGBA EXR file of an independent writer: run with
#   blender -b --factory-startup --python make_blender_float_exr.py
# from this folder (Blender 3.4, Debian's package). Pixel (x, y) of the 8 x 4 image, counted
# from the top row, holds R = x / 8, G = y / 4, B = 2.5 + x, A = 0.75 (values beyond 1 and
# not representable in half precision survive only in a float file).
import bpy
import os

W, H = 8, 4
image = bpy.data.images.new("float", width=W, height=H, alpha=True, float_buffer=True)
image.colorspace_settings.name = "Non-Color"
pixels = []
for row in range(H):  # Blender's rows run from the bottom
    y = H - 1 - row
    for x in range(W):
        pixels += [x / 8.0, y / 4.0, 2.5 + x + 1.0 / 3.0, 0.75]
image.pixels = pixels
image.filepath_raw = os.path.join(os.path.dirname(os.path.abspath(__file__)), "blender_float.exr")
image.file_format = "OPEN_EXR"
scene = bpy.context.scene
scene.render.image_settings.file_format = "OPEN_EXR"
scene.render.image_settings.color_depth = "32"
scene.render.image_settings.exr_codec = "ZIP"
image.save_render(image.filepath_raw, scene=scene)
