# Configures a copy of the fixture tree for one case and prints what the configure step said;
# fails when it failed.
file(REMOVE_RECURSE ${WORK})
file(COPY ${FIXTURE}/ DESTINATION ${WORK}/tree)
# The fixture's lists are kept as CMakeLists.in so that the real tree does not take them in.
file(GLOB_RECURSE lists ${WORK}/tree/*CMakeLists.in)
foreach(l ${lists})
  string(REGEX REPLACE "\\.in$" ".txt" txt ${l})
  file(RENAME ${l} ${txt})
endforeach()
# The include cases add their files to the copy: at a package folder's top, in a plain subfolder
# of one, in a package off the main line, one naming a package off the main line that stands
# above it; written with angle brackets, climbing with "../", in C and in .cc files, in a folder
# of no package or of a package without a floor, in a foundation package's tests; and include
# cycles, between two product folders (the lower library's header naming one of the library
# that links it) and between two files.
set(up "#include \"fumoraxy2/a/app_a.h\"\n")
set(tree ${WORK}/tree)
if(CASE STREQUAL "upward_include")
  file(WRITE ${tree}/src/kio/reads_up.h "#pragma once\n${up}")
elseif(CASE STREQUAL "nested_include")
  file(WRITE ${tree}/src/kio/deep/reads_up.h "#pragma once\n${up}")
elseif(CASE STREQUAL "small_package_include")
  file(WRITE ${tree}/src/kri/label.cpp "${up}")
elseif(CASE STREQUAL "floor_order_include")
  file(WRITE ${tree}/src/kri/kri.h "#pragma once\n")
  file(WRITE ${tree}/src/kio/reads_kri.h "#pragma once\n#include \"kri/kri.h\"\n")
elseif(CASE STREQUAL "angle_include")
  file(WRITE ${tree}/src/kio/reads_angle.h "#pragma once\n#include <fumoraxy2/a/app_a.h>\n")
elseif(CASE STREQUAL "relative_include")
  file(WRITE ${tree}/src/kio/deep/reads_relative.h "#pragma once\n#include \"../../fumoraxy2/a/app_a.h\"\n")
elseif(CASE STREQUAL "c_source")
  file(WRITE ${tree}/src/kio/reads_up.c "${up}")
elseif(CASE STREQUAL "cc_source")
  file(WRITE ${tree}/src/kri/label.cc "${up}")
elseif(CASE STREQUAL "no_package")
  file(WRITE ${tree}/src/loose/reads_up.h "#pragma once\n${up}")
elseif(CASE STREQUAL "no_floor_files")
  file(WRITE ${tree}/src/tool/CMakeLists.txt "# a program of its own, no library\n")
  file(WRITE ${tree}/src/tool/main.cpp "${up}")
elseif(CASE STREQUAL "test_include")
  file(WRITE ${tree}/tests/kio/CMakeLists.txt "# kio's tests\n")
  file(WRITE ${tree}/tests/kio/reads_up_test.cpp "${up}")
elseif(CASE STREQUAL "folder_cycle")
  file(WRITE ${tree}/src/fumoraxy2/a/reads_b.h "#pragma once\n#include \"fumoraxy2/b/app_b.h\"\n")
  file(WRITE ${tree}/src/fumoraxy2/b/app_b.h "#pragma once\n${up}")
elseif(CASE STREQUAL "file_cycle")
  file(WRITE ${tree}/src/kio/kio.h "#pragma once\n#include \"kio/part.h\"\n")
  file(WRITE ${tree}/src/kio/part.h "#pragma once\n#include \"kio/kio.h\"\n")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/tree -B ${WORK}/build -DCASE=${CASE}
                        -DLAYERING_MODULE=${LAYERING_MODULE}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
message("${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configure failed (${result})")
endif()
