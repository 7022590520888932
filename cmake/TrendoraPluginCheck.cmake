# Checks a linked plug-in library as the host will look at it: its dynamic symbol table (nm -D -S
# --defined-only) must define `exports` as data of 64 bytes (the PluginExportRecord) and the
# functions `getPlugin` and `deleteMe`. A library that fails is removed, so the build fails and the
# next one links it again. Arguments: PLUGIN (the library), NM (the nm program).
execute_process(COMMAND "${NM}" -D -S --defined-only "${PLUGIN}"
  RESULT_VARIABLE result OUTPUT_VARIABLE symbols ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  file(REMOVE "${PLUGIN}")
  message(FATAL_ERROR "${PLUGIN}: ${NM} could not read its symbols: ${error}")
endif()

set(faults "")
# A line: address, size, type letter, name ("0000000000004d20 0000000000000040 D exports"). The
# record is 64 bytes; clang's AddressSanitizer counts the red zone it puts after a global in the
# symbol's size, so more is accepted (the record's layout itself is checked when it is compiled).
set(record_size 0)
if(symbols MATCHES "(^|\n)[0-9a-fA-F]+ ([0-9a-fA-F]+) [DdRr] exports(\n|$)")
  math(EXPR record_size "0x${CMAKE_MATCH_2}")
endif()
if(record_size LESS 64)
  list(APPEND faults "`exports` is not defined as data of 64 bytes (TRENDORA_PLUGIN defines it)")
endif()
foreach(function IN ITEMS getPlugin deleteMe)
  if(NOT symbols MATCHES "(^|\n)[0-9a-fA-F]+ [0-9a-fA-F]+ [Tt] ${function}(\n|$)")
    list(APPEND faults "`${function}` is not defined as a function (TRENDORA_PLUGIN defines it)")
  endif()
endforeach()
if(faults)
  file(REMOVE "${PLUGIN}")
  list(JOIN faults "\n  " faults)
  message(FATAL_ERROR "${PLUGIN} cannot be loaded by the host:\n  ${faults}")
endif()
