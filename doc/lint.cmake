# cmake -DMANDOC=PROGRAM "-DPAGES=PAGE;..." -P lint.cmake: fails unless mandoc's lint finds
# nothing to say (no error, warning or style message) about any page. The one message let
# through is that a page named in SEE ALSO is not among the system's installed pages: the
# toolkit's own pages are not installed where the tests run.
if(NOT MANDOC)
  message(FATAL_ERROR "mandoc is needed to check the manual pages: apt-get install mandoc")
endif()
set(failed FALSE)
foreach(page IN LISTS PAGES)
  execute_process(COMMAND ${MANDOC} -Tlint ${page}
                  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said TIMEOUT 30)
  string(REGEX REPLACE "[^\n]*: STYLE: referenced manual not found: Xr [^\n]*\n" "" said
         "${said}")
  # Status 0 is a clean page and 1 a page with style messages alone; 2 and above are warnings
  # or worse.
  if(status GREATER 1 OR NOT status MATCHES "^[0-9]+$" OR NOT said STREQUAL "")
    message("${page}: mandoc -Tlint (status ${status}):\n${said}")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the manual pages are not lint clean")
endif()
