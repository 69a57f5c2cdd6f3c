# One static library per folder of src/, linking only the modules it may use.
#
# A module's headers are reachable only through its own include folder in the
# build tree (build/modules/NAME/DIR/*.h, links to src/DIR/*.h), which CMake
# passes on to the modules that link it. An include of a module that is not
# below in the graph therefore fails to compile: the header is not found.
#
#   orvane_module(NAME ssh_wire DEPS core LIBS PkgConfig::LIBSSH)
#
# DIR is the folder under src/ (NAME by default); SOURCES adds generated files;
# EXCLUDE names sources of the folder that another target builds. LIBS are
# the module's own, linked PRIVATE: their include folders reach no other
# module. PUBLIC_LIBS are those whose types the module's headers show.
# The graph is written to build/modules/graph.txt for tools/check_modules.py,
# which the build runs (orvane_check_modules).
set(ORVANE_MODULE_ROOT ${CMAKE_BINARY_DIR}/modules)
file(REMOVE_RECURSE ${ORVANE_MODULE_ROOT})
set_property(GLOBAL PROPERTY ORVANE_MODULE_GRAPH "")

function(orvane_module)
  cmake_parse_arguments(M "" "NAME;DIR" "DEPS;LIBS;PUBLIC_LIBS;SOURCES;EXCLUDE" ${ARGN})
  if(NOT M_DIR)
    set(M_DIR ${M_NAME})
  endif()
  set(folder ${CMAKE_SOURCE_DIR}/src/${M_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
  foreach(excluded IN LISTS M_EXCLUDE)
    list(REMOVE_ITEM sources ${folder}/${excluded})
  endforeach()

  set(include_root ${ORVANE_MODULE_ROOT}/${M_NAME})
  file(MAKE_DIRECTORY ${include_root}/${M_DIR})
  foreach(header IN LISTS headers)
    get_filename_component(file_name ${header} NAME)
    file(CREATE_LINK ${header} ${include_root}/${M_DIR}/${file_name} SYMBOLIC)
  endforeach()

  add_library(orvane_${M_NAME} STATIC ${sources} ${M_SOURCES})
  target_include_directories(orvane_${M_NAME} PUBLIC ${include_root})
  list(TRANSFORM M_DEPS PREPEND orvane_ OUTPUT_VARIABLE dep_targets)
  target_link_libraries(orvane_${M_NAME} PUBLIC ${dep_targets} ${M_PUBLIC_LIBS} PRIVATE ${M_LIBS})

  string(REPLACE ";" " " deps_text "${M_DEPS}")
  set_property(GLOBAL APPEND PROPERTY ORVANE_MODULE_GRAPH "${M_NAME} ${M_DIR}: ${deps_text}")
endfunction()

# A target made of files of the modules' folders that is not a module itself
# (the executable): recorded in the graph with its files and what it links.
function(orvane_module_files name)
  cmake_parse_arguments(M "" "" "FILES;DEPS" ${ARGN})
  string(REPLACE ";" " " deps_text "${M_DEPS}")
  string(REPLACE ";" " " files_text "${M_FILES}")
  set_property(GLOBAL APPEND PROPERTY ORVANE_MODULE_GRAPH "${name} =${files_text}: ${deps_text}")
endfunction()

function(orvane_write_module_graph)
  get_property(graph GLOBAL PROPERTY ORVANE_MODULE_GRAPH)
  list(JOIN graph "\n" text)
  file(WRITE ${ORVANE_MODULE_ROOT}/graph.txt "${text}\n")
endfunction()

# The checker as a step of the build, so a change that breaks a layer fails
# it, including what the compiler lets through (a library's headers are on the
# system path, reachable from any module). It runs again only when a file of
# src/, the graph or the checker changes; TARGETS wait for it.
function(orvane_check_modules)
  cmake_parse_arguments(M "" "" "TARGETS" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.h
       ${CMAKE_SOURCE_DIR}/src/*.cpp)
  set(checker ${CMAKE_SOURCE_DIR}/tools/check_modules.py)
  set(stamp ${ORVANE_MODULE_ROOT}/checked.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${checker} --root ${CMAKE_SOURCE_DIR}
            --graph ${ORVANE_MODULE_ROOT}/graph.txt
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${checker} ${ORVANE_MODULE_ROOT}/graph.txt ${files}
    COMMENT "Checking the modules' layers"
    VERBATIM)
  add_custom_target(check_modules ALL DEPENDS ${stamp})
  foreach(target IN LISTS M_TARGETS)
    add_dependencies(${target} check_modules)
  endforeach()
endfunction()
