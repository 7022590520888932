# trendora_add_plugin(NAME SOURCES...): a plug-in library as the host loads it: NAME.so in the
# build's host folder, linked against pluginsdk alone, exporting only the entry contract.
function(trendora_add_plugin name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE trendora_frame pluginsdk)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${TRENDORA_PLUGIN_DIR}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN OFF
    LINK_DEPENDS "${PROJECT_SOURCE_DIR}/frame/plugin.version")
  target_link_options(${name} PRIVATE "LINKER:--version-script=${PROJECT_SOURCE_DIR}/frame/plugin.version"
                      "LINKER:-z,defs")
endfunction()
