# The floors of the tree, checked when the build is configured.
#
# Every package folder under src/ stands on a floor, and each floor is free to use the ones
# before it and nothing after. The foundation stands in the order of FUMO_FLOORS; the main line
# is core, kts, kio, klf, kse, kam, graph, the toolkit (kui), and the smaller packages stand where
# what they use puts them (gl on core alone, http below kio, which fetches through it, the scene
# records below context, the FBX bridge, and context below kam, which reads scenes through it).
# The product (src/fumoraxy2, its editors among it) stands above them all; every folder under src/kui is toolkit. A
# foundation library that links a library of a later floor (directly or through another library)
# or any of whose files, at any depth of its folder, includes a header of one fails the configure
# step, and so does any pair of libraries that depend on each other, and a library whose folder
# has no floor.
#
# A folder stands on the floor of the longest entry of FUMO_FLOORS that holds it (kam/abc on
# kam's). A file belongs to the package of the deepest folder above
# it with a CMakeLists.txt: src/graph/signal/signal.h is graph's, src/kui/renderer/kui_renderer.h
# is kui/renderer's, not kui's.
#
# The foundation's tests are held to the floor of the package they test, so that they build in
# a tree configured without the product (FUMO_PRODUCT=OFF).

set(FUMO_FLOORS core expr_lang gl plat ini kts http kio klf kse curve color_gradient kri
                fbx_records context kam graph kui)

# The floor of a folder relative to the source root: its index in FUMO_FLOORS, 100 for the
# product, -1 for a folder without a floor.
function(fumo_floor_of_dir dir out)
  set(floor -1)
  if(dir MATCHES "^src/fumoraxy2(/|$)")
    set(floor 100)
  else()
    # The longest entry that holds the folder.
    set(longest 0)
    set(index 0)
    foreach(entry ${FUMO_FLOORS})
      string(LENGTH "${entry}" length)
      if((dir STREQUAL "src/${entry}" OR dir MATCHES "^src/${entry}/") AND length GREATER longest)
        set(floor ${index})
        set(longest ${length})
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
  endif()
  set(${out} ${floor} PARENT_SCOPE)
endfunction()

function(fumo_collect_libraries dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY" OR type STREQUAL "INTERFACE_LIBRARY"
       OR type STREQUAL "EXECUTABLE")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s ${subdirs})
    fumo_collect_libraries(${s} sub)
    list(APPEND found ${sub})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(fumo_check_layering)
  fumo_collect_libraries(${CMAKE_SOURCE_DIR} all)
  set(libs)
  set(tests)
  foreach(t ${all})
    get_target_property(src ${t} SOURCE_DIR)
    get_target_property(type ${t} TYPE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    if(rel MATCHES "^src/" AND NOT type STREQUAL "EXECUTABLE")
      list(APPEND libs ${t})
      fumo_floor_of_dir(${rel} f)
      set(floor_${t} ${f})
      set(dir_${t} ${rel})
    elseif(rel MATCHES "^tests/" AND type STREQUAL "EXECUTABLE")
      # A test stands on the floor of the package it tests (tests/kio tests src/kio).
      string(REGEX REPLACE "^tests/" "src/" tested ${rel})
      fumo_floor_of_dir(${tested} f)
      if(f GREATER_EQUAL 0 AND f LESS 100)
        list(APPEND tests ${t})
        set(floor_${t} ${f})
        set(dir_${t} ${rel})
      endif()
    endif()
  endforeach()

  # Direct links among the tree's own libraries (and from the foundation's tests to them).
  foreach(t ${libs} ${tests})
    set(direct_${t})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    foreach(l ${links})
      if(l IN_LIST libs AND NOT l STREQUAL t)
        list(APPEND direct_${t} ${l})
      endif()
    endforeach()
  endforeach()

  # Everything each library reaches, and the faults.
  set(faults)
  foreach(t ${libs} ${tests})
    set(reach)
    set(queue ${direct_${t}})
    while(queue)
      list(POP_FRONT queue l)
      if(NOT l IN_LIST reach)
        list(APPEND reach ${l})
        list(APPEND queue ${direct_${l}})
      endif()
    endwhile()
    set(reach_${t} ${reach})
    if(floor_${t} GREATER_EQUAL 0 AND floor_${t} LESS 100)
      foreach(l ${reach})
        if(floor_${l} GREATER floor_${t})
          list(APPEND faults "${t} (${dir_${t}}) links ${l} (${dir_${l}}), a package above it")
        endif()
      endforeach()
    endif()
  endforeach()
  foreach(t ${libs})
    foreach(l ${direct_${t}})
      if(t IN_LIST reach_${l} AND t STRLESS l)
        list(APPEND faults "${t} and ${l} depend on each other")
      endif()
    endforeach()
  endforeach()

  # Every library under src/ stands on a floor.
  foreach(t ${libs})
    if(floor_${t} LESS 0)
      list(APPEND faults "${t} (${dir_${t}}) stands on no floor: give its folder a place in FUMO_FLOORS")
    endif()
  endforeach()

  # Includes: no file of a foundation library, at any depth of its folder, names a header of a
  # later floor. A nested folder with a list of its own is its own library's (and stays so when
  # the configuration leaves it out).
  foreach(t ${libs})
    set(f ${floor_${t}})
    if(f LESS 0 OR f GREATER_EQUAL 100 OR DEFINED scanned_${dir_${t}})
      continue()
    endif()
    set(scanned_${dir_${t}} TRUE)
    set(root ${CMAKE_SOURCE_DIR}/${dir_${t}})
    file(GLOB_RECURSE files ${root}/*.h ${root}/*.hpp ${root}/*.inl ${root}/*.cpp)
    foreach(file ${files})
      file(RELATIVE_PATH rel_file ${CMAKE_SOURCE_DIR} ${file})
      get_filename_component(owner ${rel_file} DIRECTORY)
      while(NOT EXISTS ${CMAKE_SOURCE_DIR}/${owner}/CMakeLists.txt AND owner MATCHES "/")
        get_filename_component(owner ${owner} DIRECTORY)
      endwhile()
      if(NOT owner STREQUAL dir_${t})
        continue()
      endif()
      file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
      foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
        get_filename_component(header_dir "src/${header}" DIRECTORY)
        if(NOT EXISTS ${CMAKE_SOURCE_DIR}/src/${header})
          continue()  # a generated header or one beside the source
        endif()
        fumo_floor_of_dir(${header_dir} hf)
        if(hf GREATER f)
          list(APPEND faults "${rel_file} includes ${header}, a package above it")
        endif()
      endforeach()
    endforeach()
  endforeach()

  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Package floors broken:\n  ${text}")
  endif()
endfunction()
