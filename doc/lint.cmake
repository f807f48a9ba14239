# cmake -DMANDOC=PROGRAM -DMAKEWHATIS=PROGRAM "-DPAGES=PAGE;..." -DSCRATCH=FOLDER -P lint.cmake:
# fails unless mandoc's lint finds nothing to say (no error, warning or style message) about
# any page.
#
# A cross-reference (Xr) is looked up in a manual tree of the pages' own, made in SCRATCH (a
# folder of the build tree, made anew and removed at the end) with its own mandoc.db: never in
# the machine's installed manuals, whose database may be outdated or may hold other versions of
# these very pages. -W style keeps every message of -T lint's -W all but the base system's
# conventions, which only apply to other systems, and makes mandoc search the tree given with
# -M instead of the base system's folder. The one message let through is a reference to a page
# outside that tree (a system page, which the tests do not look for).
cmake_minimum_required(VERSION 3.25)
if(NOT MANDOC)
  message(FATAL_ERROR "mandoc is needed to check the manual pages: apt-get install mandoc")
endif()
if(NOT MAKEWHATIS)
  message(FATAL_ERROR "makewhatis (of mandoc) is needed to check the manual pages: "
                      "apt-get install mandoc")
endif()
if(NOT SCRATCH)
  message(FATAL_ERROR "lint.cmake needs -DSCRATCH=FOLDER, a folder of the build tree")
endif()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/man1)
foreach(page IN LISTS PAGES)
  file(COPY ${page} DESTINATION ${SCRATCH}/man1)
endforeach()
execute_process(COMMAND ${MAKEWHATIS} ${SCRATCH}
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said TIMEOUT 30)
if(NOT status EQUAL 0)
  file(REMOVE_RECURSE ${SCRATCH})
  message(FATAL_ERROR "makewhatis ${SCRATCH} failed (status ${status}): ${said}")
endif()

set(failed FALSE)
foreach(page IN LISTS PAGES)
  execute_process(COMMAND ${MANDOC} -Tlint -W style -M ${SCRATCH} ${page}
                  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said TIMEOUT 30)
  string(REGEX REPLACE "[^\n]*: STYLE: referenced manual not found: Xr [^\n]*\n" "" kept
         "${said}")
  # Status 0 is a clean page and 1 a page with style messages alone; 2 and above are warnings
  # or worse.
  if(status GREATER 1 OR NOT status MATCHES "^[0-9]+$" OR NOT kept STREQUAL "")
    message("${page}: mandoc -Tlint -W style (status ${status}):\n${kept}")
    set(failed TRUE)
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
if(failed)
  message(FATAL_ERROR "the manual pages are not lint clean")
endif()
