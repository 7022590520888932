# The SDK as an author gets it: installed from a build into a prefix of its own (cmake --install),
# or with DEB the build's Debian package unpacked into a root of its own (prefix ROOT/usr). Builds
# the starter plug-in (docs/first-plugin) against it out of tree, sees a library without the
# exported record refused, and runs the starter in the installed host, which takes the companion
# from the installed plug-ins: the graph is drawn, the pictures written, its cvar and command
# answer. The home is one given with --home, or with DEB the user's own ($XDG_DATA_HOME/trendora,
# else ~/.local/share/trendora). Without DEB, the install is then undone (the uninstall target's
# script). Arguments: BUILD_DIR, WORK_DIR, SOURCE_DIR, GENERATOR, CXX_COMPILER, EXTRA_FLAGS (the
# build's sanitizer flags, space-separated), SANITIZE, DEB, SDK_ABI (libpluginsdk.so's ABI version).
# Without DEB, the starter built here is also kept in the build folder (one per ABI version) and
# that kept library is loaded, as it was built, in the build's own host: the first run keeps it,
# and every later run shows that a plug-in built before keeps working in a host rebuilt since,
# whatever changed inside it.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../installed_sdk.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")

if(DEB)
  trendora_deb_root("${BUILD_DIR}" "${WORK_DIR}" root deb)
  set(prefix "${root}/usr")
  # Depends from the libraries the host links, as dpkg-shlibdeps found them.
  trendora_run_step("dpkg-deb -f" dpkg-deb -f "${deb}" Depends)
  string(REGEX REPLACE " *\\([^)]*\\)" "" packages "${step_output}")  # "libc6 (>= 2.35), zlib1g" -> "libc6, zlib1g"
  string(REGEX REPLACE "[ \n]*,[ \n]*" ";" packages "${packages}")
  string(STRIP "${packages}" packages)
  foreach(library IN ITEMS libc6 libstdc++6 libreadline8 libcairo2)
    if(NOT library IN_LIST packages)
      message(FATAL_ERROR "the package does not depend on ${library}: Depends: ${step_output}")
    endif()
  endforeach()
else()
  set(prefix "${WORK_DIR}/prefix")
  trendora_install_build("${BUILD_DIR}" "${prefix}" "${WORK_DIR}/install_manifest.txt")
endif()
foreach(installed IN ITEMS share/doc/trendora/LICENSE share/doc/trendora/NOTICE share/doc/trendora/README.md
                           share/doc/trendora/docs/line.png share/doc/trendora/docs/first-plugin/FirstPlugin.cpp)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

trendora_run_step("configure" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_PREFIX_PATH=${prefix}" "-DTRENDORA_SANITIZE=${SANITIZE}"
  "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_MODULE_LINKER_FLAGS=${EXTRA_FLAGS}")
trendora_run_step("build" "${CMAKE_COMMAND}" --build "${WORK_DIR}/build")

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

# The home holds the starter alone: the companion comes from the installed plug-ins.
set(host_env "${CMAKE_COMMAND}" -E env "HOME=${WORK_DIR}/user")
if(DEB)
  set(home "${WORK_DIR}/data/trendora")
  list(APPEND host_env "XDG_DATA_HOME=${WORK_DIR}/data")
  set(home_option "")
else()
  set(home "${WORK_DIR}/home")
  set(home_option --home "${home}")
endif()
file(MAKE_DIRECTORY "${home}/plugins")
file(COPY "${WORK_DIR}/build/FirstPlugin.so" DESTINATION "${home}/plugins")
file(GLOB companion "${prefix}/lib*/trendora/plugins/Trendora.so")
if(NOT companion)
  message(FATAL_ERROR "not installed: lib/trendora/plugins/Trendora.so")
endif()
get_filename_component(installed_plugins "${companion}" DIRECTORY)

# Two seconds of freeplay: the graph from the start, then the command and a new colour. (The line
# holds semicolons, which a CMake list would split: execute_process gets it whole.)
execute_process(COMMAND ${host_env} "${prefix}/bin/trendora-host" ${home_option} --strict --frames 120
  --exec "plugin load FirstPlugin" --exec "sleep 1000; firstplugin_reset; firstplugin_color 180; firstplugin_color"
  --exec "sleep 1000; plugin list"
  --png "${WORK_DIR}/png" --every 60 --record "${WORK_DIR}/frames.jsonl"
  RESULT_VARIABLE result OUTPUT_VARIABLE step_output ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed host failed (${result}):\n${step_output}\n${err}")
endif()
foreach(answer IN ITEMS "FirstPlugin: the graph starts over" "firstplugin_color = 180"
                        "plugin load looks in ${home}/plugins, then ${installed_plugins}\n")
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

if(DEB)
  # Without XDG_DATA_HOME, the user's home is ~/.local/share/trendora.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=XDG_DATA_HOME "HOME=${WORK_DIR}/user"
    "${prefix}/bin/trendora-host" --frames 0 --exec "plugin list"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}" "plugin load looks in ${WORK_DIR}/user/.local/share/trendora/plugins, then" at)
  if(NOT result EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "the installed host's home is not ~/.local/share/trendora (${result}):\n${out}\n${err}")
  endif()
else()
  set(kept "${BUILD_DIR}/kept-plugins/abi-${SDK_ABI}/FirstPlugin.so")
  if(NOT EXISTS "${kept}")
    file(COPY "${WORK_DIR}/build/FirstPlugin.so" DESTINATION "${BUILD_DIR}/kept-plugins/abi-${SDK_ABI}")
  endif()
  file(TIMESTAMP "${kept}" kept_since "%Y-%m-%d %H:%M:%S")
  file(MAKE_DIRECTORY "${WORK_DIR}/kept-home/plugins")
  file(COPY "${kept}" "${BUILD_DIR}/home/plugins/Trendora.so" DESTINATION "${WORK_DIR}/kept-home/plugins")
  execute_process(COMMAND "${BUILD_DIR}/trendora-host" --home "${WORK_DIR}/kept-home" --strict --frames 60
    --exec "plugin load FirstPlugin" --record "${WORK_DIR}/kept-frames.jsonl"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(STRINGS "${WORK_DIR}/kept-frames.jsonl" frames)
  list(GET frames -1 last)
  string(FIND "${last}" [=[["DrawString","Ball Height"]=] at)
  if(NOT result EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "the starter kept since ${kept_since} (${kept}) no longer runs in this build's host "
                        "(${result}): libpluginsdk.so broke its ABI without a new SONAME?\n${out}\n${err}")
  endif()
  message(STATUS "the starter kept since ${kept_since} draws in this build's host")

  # The uninstall target's script removes every installed file, and the folders that are ours.
  trendora_run_step("uninstall" "${CMAKE_COMMAND}" "-DMANIFEST=${WORK_DIR}/install_manifest.txt"
    -P "${CMAKE_CURRENT_LIST_DIR}/../../cmake/TrendoraUninstall.cmake")
  file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${prefix}" "${prefix}/*")
  list(FILTER left INCLUDE REGEX "trendora|pluginsdk|TrendoraSDK|BMGraphs|\\.(so|a|h|cmake)$")
  if(left)
    message(FATAL_ERROR "uninstall left: ${left}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${WORK_DIR}/none/install_manifest.txt"
    -P "${CMAKE_CURRENT_LIST_DIR}/../../cmake/TrendoraUninstall.cmake"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")  # as CMake wrapped it
  if(result EQUAL 0 OR NOT err MATCHES "nothing to uninstall: [^ ]*/none/install_manifest.txt does not exist")
    message(FATAL_ERROR "uninstall without a manifest (${result}):\n${out}\n${err}")
  endif()
endif()
message(STATUS "the starter plug-in builds against the installed SDK and draws in the installed host")
