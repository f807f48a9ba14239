# Where `cmake --install` puts the toolkit (any prefix; DESTDIR is honoured by CMake itself).
#
# On Linux, the usual tree under the prefix:
#   bin/                          wmill, swconv, texcopy, kbdhost
#   lib/cyrtools/                 KBDXLAT.so with KBDXLAT.def, and libwin16.so, the simulated
#                                 Windows 3.1 that kbdhost and KBDXLAT share
#   share/man/man1/               the manual pages
#   share/doc/cyrtools/           README.md, wmill.doc, the examples
#   share/cyrtools/               translit-1251.dic, the shipped dictionary
# Each program finds its libraries through a RUNPATH relative to itself, so the installed tree
# can be moved whole.
#
# On Windows, one flat folder (what the zip holds): the programs, KBDXLAT.dll, the dictionary,
# README.txt and wmill.doc with CR LF line ends; the 64-bit zip also holds x86\ with the 32-bit
# companion of the hosts, kbdhost.exe and its KBDXLAT.dll.

# The folders of the installed tree, relative to the prefix.
set(CYR_INSTALL_BIN bin)
set(CYR_INSTALL_LIBRARIES lib/cyrtools)
set(CYR_INSTALL_MAN share/man/man1)
set(CYR_INSTALL_DOC share/doc/cyrtools)
set(CYR_INSTALL_DATA share/cyrtools)

# The shipped files besides the programs.
set(CYR_DICTIONARY ${PROJECT_SOURCE_DIR}/examples/translit-1251.dic)
set(CYR_EXAMPLES
    ${PROJECT_SOURCE_DIR}/examples/PRIMER.TXT
    ${PROJECT_SOURCE_DIR}/examples/escaped.txt
    ${PROJECT_SOURCE_DIR}/examples/sample-1251.txt
    ${PROJECT_SOURCE_DIR}/examples/translit-1251.dic
    ${PROJECT_SOURCE_DIR}/examples/translit-1251.utf8.txt)

if(WIN32)
  # Everything the Windows zip holds, in these lists: a new program or file joins here.
  set(CYR_WINDOWS_TARGETS wmill swconv texcopy kbdhost kbdtray KBDXLAT)
  set(CYR_WINDOWS_EXAMPLES
      ${PROJECT_SOURCE_DIR}/examples/PRIMER.TXT
      ${PROJECT_SOURCE_DIR}/examples/escaped.txt
      ${PROJECT_SOURCE_DIR}/examples/sample-1251.txt)
  # KBDXLAT.dll's import library is for programs linked against it, which the zip has none of.
  install(TARGETS ${CYR_WINDOWS_TARGETS}
          RUNTIME DESTINATION .
          ARCHIVE DESTINATION lib COMPONENT development EXCLUDE_FROM_ALL)
  if(CYR_COMPANION_FILES)
    # The 64-bit hosts' companion for the 32-bit programs, in a folder of its own.
    install(PROGRAMS ${CYR_COMPANION_FILES} DESTINATION x86)
  endif()
  install(FILES ${CYR_DICTIONARY} DESTINATION .)
  install(FILES ${CYR_WINDOWS_EXAMPLES} DESTINATION examples)
  # Text files for Windows: LF line ends become CR LF, made at build time.
  set(CYR_WINDOWS_TEXTS
      "${PROJECT_SOURCE_DIR}/README.md=README.txt"
      "${PROJECT_SOURCE_DIR}/doc/wmill.doc=wmill.doc")
  set(windowsTexts)
  foreach(entry IN LISTS CYR_WINDOWS_TEXTS)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 source)
    list(GET entry 1 name)
    set(output ${PROJECT_BINARY_DIR}/windows-texts/${name})
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${output}
              -P ${PROJECT_SOURCE_DIR}/cmake/CrLf.cmake
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/CrLf.cmake
      COMMENT "Writing ${name} with CR LF line ends"
      VERBATIM)
    list(APPEND windowsTexts ${output})
  endforeach()
  add_custom_target(windows_texts ALL DEPENDS ${windowsTexts})
  install(FILES ${windowsTexts} DESTINATION .)
  return()
endif()

install(TARGETS wmill swconv texcopy kbdhost RUNTIME DESTINATION ${CYR_INSTALL_BIN})
install(TARGETS KBDXLAT win16
        LIBRARY DESTINATION ${CYR_INSTALL_LIBRARIES}
        RUNTIME DESTINATION ${CYR_INSTALL_LIBRARIES})
install(FILES ${PROJECT_SOURCE_DIR}/kbdxlat/kbdxlat.def
        DESTINATION ${CYR_INSTALL_LIBRARIES} RENAME KBDXLAT.def)

# kbdhost finds libwin16.so and KBDXLAT.so in lib/cyrtools from its own folder; KBDXLAT finds
# libwin16.so beside itself. In the build tree the paths are relative to the binaries as well.
set_target_properties(kbdhost PROPERTIES
  INSTALL_RPATH "$ORIGIN/../${CYR_INSTALL_LIBRARIES}"
  BUILD_RPATH_USE_ORIGIN ON)
set_target_properties(KBDXLAT PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_RPATH_USE_ORIGIN ON)

install(FILES ${CYR_DICTIONARY} DESTINATION ${CYR_INSTALL_DATA})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/doc/wmill.doc
              ${PROJECT_SOURCE_DIR}/doc/copyright ${CYR_CHANGELOG_COMPRESSED}
        DESTINATION ${CYR_INSTALL_DOC})
install(FILES ${CYR_EXAMPLES} DESTINATION ${CYR_INSTALL_DOC}/examples)
install(FILES ${CYR_MANUAL_PAGES_COMPRESSED} DESTINATION ${CYR_INSTALL_MAN})
