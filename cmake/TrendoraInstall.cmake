# What `cmake --install` puts in a prefix for plug-in authors: trendora-host (bin), the SDK library
# libpluginsdk.so, the headers a plug-in includes (frame/include), the frame as the static library
# libtrendora_frame.a, our plug-ins (lib/trendora/plugins: the companion Trendora, whose cvars place
# every BMGraphs graph, and TrendoraExamples), the CMake package TrendoraSDK with
# trendora_add_plugin, and the licence, README and docs (share/doc/trendora). BMGraphs installs its
# own package (graphs/), found beside it. The `uninstall` target removes what was installed; the
# `package` target (or cpack -G DEB) makes all of it a Debian package.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(TRENDORA_SDK_CONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/TrendoraSDK")

# The frame's objects as one static, position-independent library (in this build, plug-ins take
# the objects themselves).
add_library(trendora_frame_static STATIC $<TARGET_OBJECTS:trendora_frame>)
target_link_libraries(trendora_frame_static PUBLIC trendora_frame_headers pluginsdk)
set_target_properties(trendora_frame_static PROPERTIES OUTPUT_NAME trendora_frame EXPORT_NAME frame
  POSITION_INDEPENDENT_CODE ON)
set_target_properties(trendora_frame_headers PROPERTIES EXPORT_NAME frame_headers)

# The installed host finds the installed libpluginsdk.so and plug-ins relative to its own folder,
# wherever the prefix is.
file(RELATIVE_PATH host_to_libraries "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
set_target_properties(trendora-host PROPERTIES INSTALL_RPATH "$ORIGIN/${host_to_libraries}")
target_compile_definitions(trendora-host PRIVATE
  TRENDORA_PLUGINS_FROM_PROGRAM="${host_to_libraries}/trendora/plugins")
install(TARGETS trendora-host RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT TrendoraSDK)

install(TARGETS Trendora TrendoraExamples LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}/trendora/plugins"
  COMPONENT TrendoraSDK)

install(TARGETS pluginsdk trendora_frame_static trendora_frame_headers EXPORT TrendoraSDKTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT TrendoraSDK
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT TrendoraSDK
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/frame/include/" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
  COMPONENT TrendoraSDK)
install(EXPORT TrendoraSDKTargets NAMESPACE TrendoraSDK:: DESTINATION "${TRENDORA_SDK_CONFIG_DIR}"
  COMPONENT TrendoraSDK)
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/TrendoraSDKConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/TrendoraSDKConfig.cmake" INSTALL_DESTINATION "${TRENDORA_SDK_CONFIG_DIR}"
  PATH_VARS CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/TrendoraSDKConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/TrendoraSDKConfig.cmake" "${PROJECT_BINARY_DIR}/TrendoraSDKConfigVersion.cmake"
  "${CMAKE_CURRENT_LIST_DIR}/TrendoraPlugin.cmake" "${CMAKE_CURRENT_LIST_DIR}/TrendoraPluginCheck.cmake"
  "${PROJECT_SOURCE_DIR}/frame/plugin.version"
  DESTINATION "${TRENDORA_SDK_CONFIG_DIR}" COMPONENT TrendoraSDK)

# The licence (with the note on GNU Readline, which the host links), the README and its docs, in
# the places the README's links expect them.
set(TRENDORA_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/trendora")
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/NOTICE" "${PROJECT_SOURCE_DIR}/README.md"
  DESTINATION "${TRENDORA_DOC_DIR}" COMPONENT TrendoraSDK)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/" DESTINATION "${TRENDORA_DOC_DIR}/docs" COMPONENT TrendoraSDK)

# cmake --build --preset dev --target uninstall: removes the files the last `cmake --install` from
# this build folder wrote (install_manifest.txt).
add_custom_target(uninstall
  COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt"
          -P "${CMAKE_CURRENT_LIST_DIR}/TrendoraUninstall.cmake"
  COMMENT "Removing what was installed from this build folder" VERBATIM)

# The Debian package of the host and the SDK, trendora_VERSION_ARCH.deb: what `cmake --install` puts
# in a prefix, under /usr. Its Depends are those of the libraries the host and the plug-ins link, as
# dpkg-shlibdeps finds them; libpluginsdk is the package's own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trendora)
set(CPACK_PACKAGE_VENDOR "the Trendora developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "development host and plug-in SDK for live graphs of game values")
set(CPACK_PACKAGE_DESCRIPTION "trendora-host loads Trendora's graph plug-ins (and your own) without the \
game: console, cvars, a simulated freeplay session or a recorded match, frames drawn as pictures, \
video or live in a browser, and a validator. The SDK builds plug-ins for it: headers, the pluginsdk \
library, the graph library BMGraphs and the CMake package TrendoraSDK (trendora_add_plugin).")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_VENDOR}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_STRIP_FILES ON)  # the programs and shared libraries, as Debian ships them
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "usr/${CMAKE_INSTALL_LIBDIR}")  # in the package's tree
# A plug-in is built with a C++ compiler and CMake (trendora_add_plugin).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "g++, cmake (>= 3.25)")
# The build's record of the last `cmake --install` (for uninstall) outlives the package's making.
set(CPACK_TRENDORA_BUILD_DIR "${PROJECT_BINARY_DIR}")
foreach(phase IN ITEMS keep restore)
  file(WRITE "${PROJECT_BINARY_DIR}/cpack-${phase}-manifest.cmake"
    "set(phase ${phase})\ninclude(\"${CMAKE_CURRENT_LIST_DIR}/TrendoraPackageManifest.cmake\")\n")
endforeach()
set(CPACK_INSTALL_SCRIPTS "${PROJECT_BINARY_DIR}/cpack-keep-manifest.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_BINARY_DIR}/cpack-restore-manifest.cmake")
include(CPack)
