# The SDK's reference: HTML pages built by Doxygen from the headers `cmake --install` gives a
# plug-in author (frame/include and graphs/include), with the settings-page format, in
# BUILD/docs/html (`cmake --build --preset dev --target docs`). Any Doxygen warning, an
# undocumented public member among them, fails the target; the test `docs` builds it.
find_package(Doxygen QUIET)
set(TRENDORA_DOCS_OUTPUT "${PROJECT_BINARY_DIR}/docs")
configure_file("${PROJECT_SOURCE_DIR}/docs/Doxyfile.in" "${TRENDORA_DOCS_OUTPUT}/Doxyfile" @ONLY)
if(DOXYGEN_FOUND)
  add_custom_target(docs
    COMMAND Doxygen::doxygen "${TRENDORA_DOCS_OUTPUT}/Doxyfile"
    COMMAND "${CMAKE_COMMAND}" -E echo "docs: ${TRENDORA_DOCS_OUTPUT}/html/index.html"
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "Reference docs (Doxygen)" VERBATIM)
else()
  add_custom_target(docs
    COMMAND "${CMAKE_COMMAND}" -E echo "docs: doxygen not found; install the Debian package doxygen (./trendora setup)"
    COMMAND "${CMAKE_COMMAND}" -E false VERBATIM)
endif()
