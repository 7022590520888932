# CPack installs into its staging folder with the build's own install script, which ends by writing
# the build folder's install_manifest.txt: the record of the last `cmake --install`, which the
# uninstall target reads. Run by CPack before its staging install (phase keep) and after it (phase
# restore), this keeps that record as it was. Variables: phase, CPACK_TRENDORA_BUILD_DIR.
cmake_minimum_required(VERSION 3.25)
set(record "${CPACK_TRENDORA_BUILD_DIR}/install_manifest.txt")
set(kept "${CPACK_TRENDORA_BUILD_DIR}/install_manifest.txt.kept-by-cpack")
set(none "${CPACK_TRENDORA_BUILD_DIR}/install_manifest.txt.none-before-cpack")
if(phase STREQUAL "keep")
  file(REMOVE "${kept}" "${none}")
  if(EXISTS "${record}")
    file(COPY_FILE "${record}" "${kept}")
  else()
    file(TOUCH "${none}")
  endif()
elseif(EXISTS "${kept}")
  file(RENAME "${kept}" "${record}")
elseif(EXISTS "${none}")
  file(REMOVE "${record}" "${none}")
endif()
