# cmake -DMANDOC=PROGRAM -DPAGE=PAGE -DTEXT=FILE [-DUPDATE=ON] -P plain_text.cmake: formats the
# manual page PAGE as plain text (mandoc -Tascii with cyrtools as the system named in the
# footer, bold and underlining overstrikes taken out)
# and fails unless FILE holds exactly that text; with UPDATE on, writes FILE instead.
if(NOT MANDOC)
  message(FATAL_ERROR "mandoc is needed to format ${PAGE}: apt-get install mandoc")
endif()
execute_process(COMMAND ${MANDOC} -Ios=cyrtools -Tascii ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE said TIMEOUT 30)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mandoc -Tascii ${PAGE} failed (status ${status}): ${said}")
endif()
# An overstrike is a character, a backspace and the character printed over it: keep the last.
string(ASCII 8 backspace)
string(REGEX REPLACE "[^\n]${backspace}" "" text "${text}")
if(UPDATE)
  file(WRITE ${TEXT} "${text}")
  return()
endif()
file(READ ${TEXT} kept)
if(NOT kept STREQUAL text)
  message(FATAL_ERROR "${TEXT} is not the current text of ${PAGE}; write it anew with\n"
                      "  cmake -DMANDOC=${MANDOC} -DPAGE=${PAGE} -DTEXT=${TEXT} -DUPDATE=ON "
                      "-P ${CMAKE_CURRENT_LIST_FILE}")
endif()
