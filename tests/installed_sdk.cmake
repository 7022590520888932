# The SDK as the tests install it, in a folder of the test's own. Included by the tests' scripts.
# - trendora_install_build(BUILD_DIR PREFIX MANIFEST): `cmake --install` into PREFIX. cmake --install
#   writes BUILD_DIR/install_manifest.txt, which the build's uninstall target reads for the last
#   install its user made: that file is put back as it was, and the test's copy kept at MANIFEST.
#   The tests that call this hold the CTest lock trendora_install_manifest.
# - trendora_deb_root(BUILD_DIR WORK_DIR ROOT_VAR DEB_VAR): the build's Debian package (cpack -G DEB)
#   unpacked into WORK_DIR/root, as dpkg would install it there; the package's path in DEB_VAR.

function(trendora_run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

function(trendora_install_build build_dir prefix manifest)
  set(users "${build_dir}/install_manifest.txt")
  set(kept "${manifest}.build")
  get_filename_component(folder "${manifest}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(REMOVE "${kept}")
  if(EXISTS "${users}")
    file(RENAME "${users}" "${kept}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${build_dir}" --prefix "${prefix}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(EXISTS "${users}")
    file(RENAME "${users}" "${manifest}")
  endif()
  if(EXISTS "${kept}")
    file(RENAME "${kept}" "${users}")
  endif()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "install failed (${result}):\n${out}\n${err}")
  endif()
endfunction()

function(trendora_deb_root build_dir work_dir root_var deb_var)
  trendora_run_step("cpack" "${CMAKE_CPACK_COMMAND}" -G DEB --config "${build_dir}/CPackConfig.cmake" -B "${work_dir}/cpack")
  file(GLOB deb "${work_dir}/cpack/*.deb")
  list(LENGTH deb count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made ${count} packages, not one: ${deb}")
  endif()
  trendora_run_step("dpkg -x" dpkg-deb -x "${deb}" "${work_dir}/root")
  set(${root_var} "${work_dir}/root" PARENT_SCOPE)
  set(${deb_var} "${deb}" PARENT_SCOPE)
endfunction()
