# cmake -DOBJDUMP=... -DOBJECTS="a.obj;b.obj" -P check_read_only.cmake: fails when one of the
# objects holds writable data. KBDXLAT.dll moves the data of its hook source into the section
# that every process shares; an object linked in beside it must hold none, or that data would be
# each process's own while the library counts it as the one copy.
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${OBJDUMP} -h ${object} OUTPUT_VARIABLE sections RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objdump -h ${object} failed")
  endif()
  # Each section is a line "index name size ..." and a line of its flags.
  string(REGEX MATCHALL "[0-9]+ +[^ \n]+ +[0-9a-f]+[^\n]*\n[^\n]*" entries "${sections}")
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "^[0-9]+ +([^ \n]+) +([0-9a-f]+)" head "${entry}")
    set(name "${CMAKE_MATCH_1}")
    set(size "${CMAKE_MATCH_2}")
    if(size MATCHES "^0+$" OR entry MATCHES "READONLY" OR NOT entry MATCHES "ALLOC")
      continue()
    endif()
    message(FATAL_ERROR "${object}: section ${name} holds 0x${size} bytes of writable data")
  endforeach()
endforeach()
message(STATUS "no writable data in ${OBJECTS}")
