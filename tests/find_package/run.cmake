# Installs a build into a fresh prefix, checks what the graph library's package holds (and that
# the graph cvars' table, ours alone, is not installed), then configures and builds the consumer
# projects against it. Arguments: BUILD_DIR, WORK_DIR, SOURCE_DIR, GENERATOR, CXX_COMPILER,
# EXTRA_FLAGS (the build's sanitizer flags, space-separated), SANITIZE.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../installed_sdk.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")

set(prefix "${WORK_DIR}/prefix")
trendora_install_build("${BUILD_DIR}" "${prefix}" "${WORK_DIR}/install_manifest.txt")
foreach(installed include/BMGraphs.h include/pluginsdk/canvas.h lib*/libBMGraphs.a lib*/cmake/BMGraphs/BMGraphsConfig.cmake)
  file(GLOB found "${prefix}/${installed}")
  if(NOT found)
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
file(GLOB_RECURSE tables "${prefix}/*graph_cvars*")
if(tables)
  message(FATAL_ERROR "the graph cvars' table is installed: ${tables}")
endif()

trendora_run_step("configure" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_PREFIX_PATH=${prefix}" "-DTRENDORA_SANITIZE=${SANITIZE}"
  "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_MODULE_LINKER_FLAGS=${EXTRA_FLAGS}")
trendora_run_step("build" "${CMAKE_COMMAND}" --build "${WORK_DIR}/build")
message(STATUS "the installed BMGraphs package builds a consumer and a plug-in that calls only BMGraphs")
