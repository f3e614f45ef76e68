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
# The include cases add their file to the copy: at a package folder's top, in a plain subfolder
# of one, in a package off the main line, and one naming a package off the main line that stands
# above it.
set(up "#include \"fumoraxy2/a/app_a.h\"\n")
if(CASE STREQUAL "upward_include")
  file(WRITE ${WORK}/tree/src/kio/reads_up.h "#pragma once\n${up}")
elseif(CASE STREQUAL "nested_include")
  file(WRITE ${WORK}/tree/src/kio/deep/reads_up.h "#pragma once\n${up}")
elseif(CASE STREQUAL "small_package_include")
  file(WRITE ${WORK}/tree/src/kri/label.cpp "${up}")
elseif(CASE STREQUAL "floor_order_include")
  file(WRITE ${WORK}/tree/src/kri/kri.h "#pragma once\n")
  file(WRITE ${WORK}/tree/src/kio/reads_kri.h "#pragma once\n#include \"kri/kri.h\"\n")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/tree -B ${WORK}/build -DCASE=${CASE}
                        -DLAYERING_MODULE=${LAYERING_MODULE}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
message("${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configure failed (${result})")
endif()
