# The SDK as an author gets it: installs a build into a fresh prefix, builds the starter plug-in
# (docs/first-plugin) against it out of tree, sees a library without the exported record refused,
# and runs the starter in the installed host on a fresh home with the companion from the prefix:
# the graph is drawn, the pictures written, its cvar and command answer. Arguments: BUILD_DIR,
# WORK_DIR, SOURCE_DIR, GENERATOR, CXX_COMPILER, EXTRA_FLAGS (the build's sanitizer flags,
# space-separated), SANITIZE.
file(REMOVE_RECURSE "${WORK_DIR}")

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK_DIR}/prefix")
run_step("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
run_step("configure" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_PREFIX_PATH=${prefix}" "-DTRENDORA_SANITIZE=${SANITIZE}"
  "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_MODULE_LINKER_FLAGS=${EXTRA_FLAGS}")
run_step("build" "${CMAKE_COMMAND}" --build "${WORK_DIR}/build")

# A library without the exported record fails its build, and is not left behind.
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}/no_record" -B "${WORK_DIR}/no_record"
  -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_PREFIX_PATH=${prefix}"
  "-DTRENDORA_SANITIZE=${SANITIZE}" "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_MODULE_LINKER_FLAGS=${EXTRA_FLAGS}"
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}/no_record"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0 OR NOT "${out}${err}" MATCHES "`exports` is not defined as data of 64 bytes"
   OR EXISTS "${WORK_DIR}/no_record/NoRecord.so")
  message(FATAL_ERROR "a library without the exported record built (${result}):\n${out}\n${err}")
endif()

set(home "${WORK_DIR}/home")
file(MAKE_DIRECTORY "${home}/plugins")
file(GLOB companion "${prefix}/lib*/trendora/plugins/Trendora.so")
if(NOT companion)
  message(FATAL_ERROR "not installed: lib/trendora/plugins/Trendora.so")
endif()
file(COPY "${WORK_DIR}/build/FirstPlugin.so" ${companion} DESTINATION "${home}/plugins")

# Two seconds of freeplay: the graph from the start, then the command and a new colour. (The line
# holds semicolons, which a CMake list would split: execute_process gets it whole.)
execute_process(COMMAND "${prefix}/bin/trendora-host" --home "${home}" --strict --frames 120
  --exec "plugin load FirstPlugin" --exec "sleep 1000; firstplugin_reset; firstplugin_color 180; firstplugin_color"
  --png "${WORK_DIR}/png" --every 60 --record "${WORK_DIR}/frames.jsonl"
  RESULT_VARIABLE result OUTPUT_VARIABLE step_output ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed host failed (${result}):\n${step_output}\n${err}")
endif()
foreach(answer IN ITEMS "FirstPlugin: the graph starts over" "firstplugin_color = 180")
  string(FIND "${step_output}" "${answer}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the host did not answer \"${answer}\":\n${step_output}")
  endif()
endforeach()
foreach(png IN ITEMS frame-000000.png frame-000060.png)
  if(NOT EXISTS "${WORK_DIR}/png/${png}")
    message(FATAL_ERROR "no picture ${WORK_DIR}/png/${png}")
  endif()
endforeach()
# The last frame: the graph's title, and its line in the new colour.
file(STRINGS "${WORK_DIR}/frames.jsonl" frames)
list(GET frames -1 last)
foreach(call IN ITEMS [=[["DrawString","Ball Height"]=] [=[["SetColor",0.0,255.0,255.0,255.0]]=])
  string(FIND "${last}" "${call}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the last frame has no ${call}:\n${last}")
  endif()
endforeach()
message(STATUS "the starter plug-in builds against the installed SDK and draws in the installed host")
