# The SDK library's ABI against its baseline, or the baseline made anew.
#   cmake -DMODE=check|baseline -DABIDIFF=... -DABIDW=... -DLIBRARY=libpluginsdk.so -DHEADERS=dir
#         -DBASELINE=file.abi -P TrendoraAbiCheck.cmake
# The public set is what the plug-in headers in HEADERS declare; the host's table and the library's
# inside are private, so changing them is no ABI change. A function added passes; a change to anything
# that exists fails with abidiff's report and what to do about it.
#   cmake -DMODE=exports -DNM=nm -DLIBRARY=libpluginsdk.so -P TrendoraAbiCheck.cmake
# checks that the library exports the SDK's classes and its link call alone.
cmake_minimum_required(VERSION 3.25)

if(MODE STREQUAL "exports")
  execute_process(COMMAND "${NM}" -D --defined-only -C "${LIBRARY}" RESULT_VARIABLE result OUTPUT_VARIABLE listing)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(public "(ActorWrapper|BallWrapper|WheelWrapper|ArrayWrapper<WheelWrapper>|VehicleSimWrapper|VehicleWrapper|\
CarWrapper|ServerWrapper|GameWrapper|CanvasWrapper|CVarWrapper|CVarManagerWrapper)::")
  set(count 0)
  set(strays "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES " A PLUGINSDK_[0-9]+$")
      continue()
    endif()
    math(EXPR count "${count} + 1")
    if(NOT line MATCHES "^[0-9a-f]+ [TW] (${public}|trendora_pluginsdk_link@)")
      string(APPEND strays "\n  ${line}")
    endif()
  endforeach()
  if(strays)
    message(FATAL_ERROR "${LIBRARY} exports more than the plug-in headers declare:${strays}\nMark only the SDK's \
public classes with PLUGINSDK_API, and keep host/pluginsdk/pluginsdk.version to them.")
  endif()
  message(STATUS "${LIBRARY} exports ${count} symbols, the SDK's classes and its link call alone")
  return()
endif()

if(MODE STREQUAL "baseline")
  execute_process(COMMAND "${ABIDW}" --headers-dir "${HEADERS}" --drop-private-types --no-corpus-path
                          --out-file "${BASELINE}" "${LIBRARY}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "abidw could not read ${LIBRARY} (exit ${result})")
  endif()
  message(STATUS "wrote the ABI baseline ${BASELINE}: commit it with the change that made it")
  return()
endif()

if(NOT ABIDIFF)
  message(FATAL_ERROR "abidiff not found: ./trendora setup installs it (Debian package abigail-tools)")
endif()
if(NOT EXISTS "${BASELINE}")
  message(FATAL_ERROR "no ABI baseline at ${BASELINE}: make one with "
                      "cmake --build --preset dev --target sdk-abi-baseline")
endif()
execute_process(COMMAND "${ABIDIFF}" --hd2 "${HEADERS}" --drop-private-types --no-added-syms "${BASELINE}" "${LIBRARY}"
                RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
# abidiff's exit status is a set of bits: 1 error, 2 usage, 4 an ABI change, 8 an incompatible one.
if(result EQUAL 0)
  message(STATUS "libpluginsdk.so keeps the ABI of ${BASELINE}")
  return()
endif()
math(EXPR error "${result} & 3")
if(NOT error EQUAL 0)
  message(FATAL_ERROR "abidiff failed (exit ${result}):\n${report}")
endif()
# Added functions are not reported (--no-added-syms): what remains is a change to something plug-ins
# built before already call, a type's size or layout among them. abidiff calls such a change
# "incompatible" only when it is sure; either kind fails here.
message(FATAL_ERROR "${report}\nlibpluginsdk.so no longer keeps the ABI that plug-ins built against the baseline \
use (${BASELINE}): they may fail to load or misbehave without a rebuild. If the change is meant: bump \
TRENDORA_SDK_ABI in host/CMakeLists.txt (the library's SONAME), then make the baseline anew with \
`cmake --build --preset dev --target sdk-abi-baseline` and commit it.")
