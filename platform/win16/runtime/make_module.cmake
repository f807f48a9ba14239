# cmake -DELF=... -DDEFINITION=... -DOUTPUT=... -DWORK=... -DNE_WRITE=... -DOBJCOPY=... -DNM=...
#       -P make_module.cmake
# Makes the NE file OUTPUT of the 16-bit link ELF (link script ne.ld): its code and data
# segments as flat binaries, its symbols as nm lists them, and the size of its data segment in
# memory (up to __bss_end, the end of the module's own stack) go to the NE writer with the
# module definition. Every step's failure stops the build with the step's own message.
foreach(variable ELF DEFINITION OUTPUT WORK NE_WRITE OBJCOPY NM)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make_module.cmake: -D${variable}=... is missing")
  endif()
endforeach()

file(MAKE_DIRECTORY ${WORK})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}\nfailed (${result}): ${errors}")
  endif()
endfunction()

run(${OBJCOPY} -O binary --only-section=.text ${ELF} ${WORK}/code.bin)
run(${OBJCOPY} -O binary --only-section=.data ${ELF} ${WORK}/data.bin)
execute_process(COMMAND ${NM} --defined-only -P ${ELF} OUTPUT_FILE ${WORK}/symbols.txt
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} ${ELF} failed (${result}): ${errors}")
endif()

file(STRINGS ${WORK}/symbols.txt bssEnd REGEX "^__bss_end [A-Za-z] ")
if(NOT bssEnd MATCHES "^__bss_end [A-Za-z] ([0-9a-fA-F]+)")
  message(FATAL_ERROR "${ELF}: no symbol __bss_end (is it linked with ne.ld?)")
endif()
math(EXPR dataSize "0x${CMAKE_MATCH_1}")

run(${NE_WRITE} --def ${DEFINITION} --code ${WORK}/code.bin --data ${WORK}/data.bin
    --symbols ${WORK}/symbols.txt --data-size ${dataSize} --out ${OUTPUT})
