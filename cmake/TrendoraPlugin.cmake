# trendora_add_plugin(NAME [OUTPUT_DIRECTORY DIR] SOURCES...): a plug-in library as the host loads
# it: NAME.so (no "lib" prefix) linked against pluginsdk alone, exporting only the entry contract
# (the version script plugin.version), hidden visibility, no symbol left undefined, and its exported
# record checked once it is linked. One definition for this project's plug-ins and for those built
# against the installed TrendoraSDK package (there it comes with the package).
# - The library goes to DIR, else to TRENDORA_PLUGIN_DIR when set (this project: the build's host
#   folder), else where CMake puts libraries.
# - TRENDORA_SANITIZE with clang: the sanitizer runtimes live in the host program, so the plug-in
#   leaves their symbols to it.
function(trendora_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT_DIRECTORY" "")
  # From the package: its imported targets, the version script beside this file. In this
  # project's build: its own targets and frame/plugin.version.
  if(TARGET TrendoraSDK::pluginsdk)
    set(sdk TrendoraSDK::frame TrendoraSDK::pluginsdk)
    set(version_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/plugin.version")
  else()
    set(sdk Trendora::frame Trendora::pluginsdk)
    set(version_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../frame/plugin.version")
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY AND TRENDORA_PLUGIN_DIR)
    set(ARG_OUTPUT_DIRECTORY "${TRENDORA_PLUGIN_DIR}")
  endif()
  add_library(${name} MODULE ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${sdk})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN OFF
    LINK_DEPENDS "${version_script}")
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}")
  endif()
  target_link_options(${name} PRIVATE "LINKER:--version-script=${version_script}")
  # A missing symbol fails the build, not the load.
  if(NOT (TRENDORA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${name} PRIVATE "LINKER:-z,defs")
  endif()
  # The record the host loads the library by, checked in the linked file (TrendoraPluginCheck.cmake).
  set(nm "${CMAKE_NM}")
  if(NOT nm)
    set(nm nm)
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DPLUGIN=$<TARGET_FILE:${name}>" "-DNM=${nm}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TrendoraPluginCheck.cmake"
    VERBATIM)
endfunction()
