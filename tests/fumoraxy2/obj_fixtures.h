// OBJ texts of the Import-node tests.
#pragma once

// Two objects: a triangle and a quad (two triangles once read).
inline const char *two_objects_obj = R"(o Tri
v 0 0 0
v 1 0 0
v 0 1 0
f 1 2 3
o Quad
v 0 0 1
v 2 0 1
v 2 2 1
v 0 2 1
f 4 5 6 7
)";
