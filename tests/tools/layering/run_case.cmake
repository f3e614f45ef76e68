# Configures a copy of the fixture tree for one case (the include case adds its header to the
# copy) and prints what the configure step said; fails when it failed.
file(REMOVE_RECURSE ${WORK})
file(COPY ${FIXTURE}/ DESTINATION ${WORK}/tree)
# The fixture's lists are kept as CMakeLists.in so that the real tree does not take them in.
file(GLOB_RECURSE lists ${WORK}/tree/*CMakeLists.in)
foreach(l ${lists})
  string(REGEX REPLACE "\\.in$" ".txt" txt ${l})
  file(RENAME ${l} ${txt})
endforeach()
if(CASE STREQUAL "upward_include")
  file(WRITE ${WORK}/tree/src/kio/reads_up.h "#pragma once\n#include \"fumoraxy2/a/app_a.h\"\n")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/tree -B ${WORK}/build -DCASE=${CASE}
                        -DLAYERING_MODULE=${LAYERING_MODULE}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
message("${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configure failed (${result})")
endif()
