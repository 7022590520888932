# Installs the BMGraphs component of a build into a fresh prefix, then configures and builds the
# consumer project against it. Arguments: BUILD_DIR, WORK_DIR, SOURCE_DIR, GENERATOR,
# CXX_COMPILER, PLUGINSDK_FILE, EXTRA_FLAGS (the build's sanitizer flags, space-separated).
file(REMOVE_RECURSE "${WORK_DIR}")

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
endfunction()

run_step("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix" --component BMGraphs)
foreach(installed include/BMGraphs.h include/pluginsdk/canvas.h lib*/libBMGraphs.a lib*/cmake/BMGraphs/BMGraphsConfig.cmake)
  file(GLOB found "${WORK_DIR}/prefix/${installed}")
  if(NOT found)
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
run_step("configure" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix" "-DPLUGINSDK_FILE=${PLUGINSDK_FILE}"
  "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_MODULE_LINKER_FLAGS=${EXTRA_FLAGS}")
run_step("build" "${CMAKE_COMMAND}" --build "${WORK_DIR}/build")
message(STATUS "the installed BMGraphs package builds a consumer")
