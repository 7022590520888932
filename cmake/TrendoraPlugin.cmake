# trendora_add_plugin(NAME [OUTPUT_DIRECTORY DIR] SOURCES...): a plug-in library as the host loads
# it: NAME.so in the build's host folder (or DIR), linked against pluginsdk alone, exporting only
# the entry contract.
function(trendora_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT_DIRECTORY" "")
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY "${TRENDORA_PLUGIN_DIR}")
  endif()
  add_library(${name} MODULE ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE Trendora::frame Trendora::pluginsdk)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN OFF
    LINK_DEPENDS "${PROJECT_SOURCE_DIR}/frame/plugin.version")
  target_link_options(${name} PRIVATE "LINKER:--version-script=${PROJECT_SOURCE_DIR}/frame/plugin.version")
  # A missing symbol fails the build, not the load. (clang's sanitizer runtimes live in the
  # program, so a sanitized clang plug-in leaves their symbols to it.)
  if(NOT (TRENDORA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${name} PRIVATE "LINKER:-z,defs")
  endif()
endfunction()
