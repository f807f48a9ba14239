# cmake -DOBJDUMP=... -DLIBRARY=KBDXLAT.dll -P check_exports.cmake: fails unless the library
# exports exactly WEP @1, SETHOOKS @2, REMOVEHOOKS @3 and HOOKTHREAD @4 (the hook of one thread,
# for the 32-bit companion of a 64-bit host) under their plain names, and holds a section
# .shared marked shared, where the globals that every process sees live.
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump -p ${LIBRARY} failed")
endif()
if(NOT headers MATCHES "Ordinal Base[ \t]+1\n")
  message(FATAL_ERROR "the ordinals of ${LIBRARY} do not start at 1")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" table "${headers}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_@0-9]+" names "${table}")
list(SORT names)
set(expected "[   0] WEP;[   1] SETHOOKS;[   2] REMOVEHOOKS;[   3] HOOKTHREAD")
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports ${names}; expected (ordinal minus 1) ${expected}")
endif()
execute_process(COMMAND ${OBJDUMP} -h ${LIBRARY} OUTPUT_VARIABLE sections)
if(NOT sections MATCHES "\\.shared[^\n]*\n[^\n]*SHARED")
  message(FATAL_ERROR "${LIBRARY} has no section .shared marked shared")
endif()
message(STATUS "${LIBRARY}: WEP @1, SETHOOKS @2, REMOVEHOOKS @3, HOOKTHREAD @4; .shared is shared")
