# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once the Debian package's files are staged and before
# the package is made, with CPack's variables in scope.
#
# It does two things for the Debian package:
#  - The Depends field. CPack's own dependency search (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) also
#    adds postinst and postrm scripts that run ldconfig whenever a shared object lies in a
#    folder of /usr/lib, even a private one such as /usr/lib/cyrtools. The toolkit's libraries
#    are private and found through each binary's RUNPATH, so ldconfig has nothing to do for
#    them (lintian: maintscript-calls-ldconfig), and a postrm keeps a removed package in
#    dpkg's state "rc" until it is purged. So dpkg-shlibdeps is run here on the staged
#    binaries, as CPack would, and its answer becomes CPACK_DEBIAN_PACKAGE_DEPENDS; the
#    package then has no maintainer scripts at all.
#  - The DOS programs: the package must hold them, so a build of the dos preset must have been
#    made first (cmake/Install.cmake installs them only when it finds them).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# The staged tree: the files as they will lie under / once installed.
set(staged "${CPACK_TEMPORARY_DIRECTORY}")
if(NOT IS_DIRECTORY "${staged}${CPACK_PACKAGING_INSTALL_PREFIX}")
  message(FATAL_ERROR "cyrtools: no staged tree at ${staged}${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()

foreach(program SWCONV.COM TEXCOPY.COM)
  if(NOT EXISTS "${staged}${CPACK_PACKAGING_INSTALL_PREFIX}/share/cyrtools/dos/${program}")
    message(FATAL_ERROR
            "cyrtools: the Debian package needs the DOS program ${program}: build the DOS programs "
            "first (cmake --workflow --preset dos, into build-dos/), or name the folder that "
            "holds them with -DCYR_DOS_PROGRAMS=FOLDER")
  endif()
endforeach()

find_program(CYR_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(CYR_FILE file)
if(NOT CYR_DPKG_SHLIBDEPS OR NOT CYR_FILE)
  message(FATAL_ERROR "cyrtools: dpkg-shlibdeps and file are needed for the Debian package's "
                      "dependencies: apt-get install dpkg-dev file")
endif()

# Every ELF binary of the package that links shared libraries: the programs and the libraries.
file(GLOB_RECURSE stagedFiles LIST_DIRECTORIES false RELATIVE "${staged}" "${staged}/*")
set(binaries)
foreach(stagedFile IN LISTS stagedFiles)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${CYR_FILE} -b "./${stagedFile}"
                  WORKING_DIRECTORY "${staged}" RESULT_VARIABLE status OUTPUT_VARIABLE kind)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cyrtools: file ./${stagedFile} failed (status ${status})")
  endif()
  if(kind MATCHES "^ELF.*dynamically linked")
    list(APPEND binaries "./${stagedFile}")
  endif()
endforeach()
if(NOT binaries)
  message(FATAL_ERROR "cyrtools: the staged package holds no binary")
endif()

# dpkg-shlibdeps wants a debian/control beside it and a DEBIAN folder that marks the package's
# root, where it resolves $ORIGIN; both are made for this run and taken out again, so that the
# package does not hold them. The package's own libraries lie in its private folder (-l).
file(WRITE "${staged}/debian/control" "")
file(MAKE_DIRECTORY "${staged}/DEBIAN")
execute_process(
  COMMAND ${CYR_DPKG_SHLIBDEPS} -l${staged}${CPACK_PACKAGING_INSTALL_PREFIX}/lib/cyrtools -O
          ${binaries}
  WORKING_DIRECTORY "${staged}"
  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE complaints
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${staged}/debian" "${staged}/DEBIAN")
if(NOT status EQUAL 0 OR NOT said MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "cyrtools: dpkg-shlibdeps ${binaries} failed (status ${status}):\n"
                      "${said}\n${complaints}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
message(STATUS "cyrtools: the package depends on ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
