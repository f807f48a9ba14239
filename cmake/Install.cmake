# Where `cmake --install` puts the toolkit (any prefix; DESTDIR is honoured by CMake itself).
#
# On Linux, the usual tree under the prefix:
#   bin/                          wmill, swconv, texcopy, kbdhost
#   lib/cyrtools/                 KBDXLAT.so with KBDXLAT.def, and libwin16.so, the simulated
#                                 Windows 3.1 that kbdhost and KBDXLAT share
#   share/man/man1/               the manual pages
#   share/doc/cyrtools/           README.md, user-guide.txt, wmill.doc, the examples
#   share/cyrtools/               translit-1251.dic, the shipped dictionary, and beside it its
#                                 UTF-8 copy translit-1251.utf8.txt, which wmill names when a
#                                 UTF-8 text meets the code page table
#   share/cyrtools/dos/           SWCONV.COM and TEXCOPY.COM, the DOS programs, when a build of
#                                 the dos preset is there (CYR_DOS_PROGRAMS; the Debian package
#                                 requires them)
# Each program finds its libraries through a RUNPATH relative to itself, so the installed tree
# can be moved whole.
#
# On Windows, one flat folder (what the zip and the installer hold): the programs, KBDXLAT.dll,
# the dictionary and its UTF-8 copy, README.txt, wmill.doc and user-guide.txt with CR LF line ends, the examples,
# and dos\ with the DOS programs SWCONV.COM and TEXCOPY.COM of the dos preset's build; the
# 64-bit tree also holds x86\ with the 32-bit companion of the hosts, kbdhost.exe and its
# KBDXLAT.dll. The installer is made from this tree (cmake/WindowsInstaller.cmake).

# The folders of the installed tree, relative to the prefix.
set(CYR_INSTALL_BIN bin)
set(CYR_INSTALL_LIBRARIES lib/cyrtools)
set(CYR_INSTALL_MAN share/man/man1)
set(CYR_INSTALL_DOC share/doc/cyrtools)
set(CYR_INSTALL_DATA share/cyrtools)

# The shipped files besides the programs: the dictionary and its UTF-8 copy, side by side.
set(CYR_DICTIONARY ${PROJECT_SOURCE_DIR}/examples/translit-1251.dic
                   ${PROJECT_SOURCE_DIR}/examples/translit-1251.utf8.txt)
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
  # The DOS programs, built first with the dos preset (cmake --workflow --preset dos).
  set(CYR_DOS_PROGRAMS ${PROJECT_SOURCE_DIR}/build-dos/bin CACHE PATH
      "The folder of the DOS build's SWCONV.COM and TEXCOPY.COM, shipped in dos\\")
  set(CYR_DOS_FILES)
  if(EXISTS ${CYR_DOS_PROGRAMS}/SWCONV.COM AND EXISTS ${CYR_DOS_PROGRAMS}/TEXCOPY.COM)
    set(CYR_DOS_FILES ${CYR_DOS_PROGRAMS}/SWCONV.COM ${CYR_DOS_PROGRAMS}/TEXCOPY.COM)
    install(PROGRAMS ${CYR_DOS_FILES} DESTINATION dos)
  else()
    message(WARNING "The DOS programs are not in ${CYR_DOS_PROGRAMS}: the zip and the installer "
                    "have no dos\\ folder. Build them first (cmake --workflow --preset dos) or "
                    "set CYR_DOS_PROGRAMS, then configure again.")
  endif()
  # The user guide; a build without it yet ships a note in its place, made in the build folder.
  set(CYR_USER_GUIDE ${PROJECT_SOURCE_DIR}/doc/user-guide.txt)
  if(NOT EXISTS ${CYR_USER_GUIDE})
    set(CYR_USER_GUIDE ${PROJECT_BINARY_DIR}/user-guide-missing.txt)
    file(WRITE ${CYR_USER_GUIDE}
         "The user guide (doc/user-guide.txt) was not yet written when this build was made.\n")
    message(WARNING "doc/user-guide.txt is missing: the packages hold a note in its place")
  endif()
  # A guide added later configures the build again.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/doc)
  # Text files for Windows: LF line ends become CR LF, made at build time.
  set(CYR_WINDOWS_TEXTS
      "${PROJECT_SOURCE_DIR}/README.md=README.txt"
      "${PROJECT_SOURCE_DIR}/doc/wmill.doc=wmill.doc"
      "${CYR_USER_GUIDE}=user-guide.txt")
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
# The DOS programs come from a build of their own (another tool chain: the dos preset), made
# before this one is installed. They are installed when that build has made them; the Debian
# package checks that it holds them (cmake/DebianPackage.cmake). They are DOS files, not
# programs of this system, so they are installed as plain files.
set(CYR_DOS_PROGRAMS ${PROJECT_SOURCE_DIR}/build-dos/bin CACHE PATH
    "The folder of SWCONV.COM and TEXCOPY.COM (bin/ of a dos preset build), installed into share/cyrtools/dos")
set(CYR_INSTALL_DOS ${CYR_INSTALL_DATA}/dos)
install(FILES ${CYR_DOS_PROGRAMS}/SWCONV.COM ${CYR_DOS_PROGRAMS}/TEXCOPY.COM
        DESTINATION ${CYR_INSTALL_DOS} OPTIONAL)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/doc/user-guide.txt
              ${PROJECT_SOURCE_DIR}/doc/wmill.doc
              ${PROJECT_SOURCE_DIR}/doc/copyright ${CYR_CHANGELOG_COMPRESSED}
        DESTINATION ${CYR_INSTALL_DOC})
install(FILES ${CYR_EXAMPLES} DESTINATION ${CYR_INSTALL_DOC}/examples)
install(FILES ${CYR_MANUAL_PAGES_COMPRESSED} DESTINATION ${CYR_INSTALL_MAN})
