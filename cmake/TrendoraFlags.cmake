# Compiler and linker flags for this project's own targets: warnings (and -Werror) when Trendora is
# the top-level project; the sanitizers and the fuzzers' coverage when asked for. They are set
# target by target once every target is defined, never directory-wide, so a project that embeds
# ours keeps its own flags and gets none of ours.
set(TRENDORA_COMPILE_FLAGS "")
set(TRENDORA_LINK_FLAGS "")
if(PROJECT_IS_TOP_LEVEL)
  list(APPEND TRENDORA_COMPILE_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual -Wformat=2)
  if(TRENDORA_WERROR)
    list(APPEND TRENDORA_COMPILE_FLAGS -Werror)
  endif()
endif()
if(TRENDORA_FUZZ)
  # Coverage for everything the fuzzers reach, the plug-ins included; the fuzzers link the driver.
  set(TRENDORA_SANITIZE ON)
  list(APPEND TRENDORA_COMPILE_FLAGS -fsanitize=fuzzer-no-link)
endif()
if(TRENDORA_SANITIZE)
  # vptr checks are off: the plug-in base class is built into each plug-in library, so the host
  # calls through a virtual table whose type information it does not link.
  set(TRENDORA_SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize=vptr -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  list(APPEND TRENDORA_COMPILE_FLAGS ${TRENDORA_SANITIZER_FLAGS})
  list(APPEND TRENDORA_LINK_FLAGS ${TRENDORA_SANITIZER_FLAGS})
endif()

# Sets the flags above on every target built in `directory` and the folders below it.
function(trendora_apply_flags directory)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_compile_options(${target} PRIVATE ${TRENDORA_COMPILE_FLAGS})
      target_link_options(${target} PRIVATE ${TRENDORA_LINK_FLAGS})
    endif()
  endforeach()
  get_property(folders DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    trendora_apply_flags("${folder}")
  endforeach()
endfunction()
