# cmake -DINPUT=prim_kinds.def -DOUTPUT=kui_kinds.glsl -P prim_kinds_glsl.cmake
# Writes the UI's primitive kinds as the shader module "kui_kinds": one KIND_name define each.
file(STRINGS ${INPUT} lines REGEX "^PRIM_KIND\\(")
set(text "#pragma QWZ name kui_kinds\n")
foreach(line ${lines})
  string(REGEX REPLACE "^PRIM_KIND\\(([A-Za-z_0-9]+), *([0-9]+),.*" "#define KIND_\\1 \\2u" define "${line}")
  string(APPEND text "${define}\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
