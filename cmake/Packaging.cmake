# The packages, made by CPack from the install rules (cmake/Install.cmake):
#   cpack --config build/CPackConfig.cmake                 a Debian package, cyrtools_VERSION_ARCH.deb
#   cpack --config build-win32/CPackConfig.cmake           the Windows zip, cyrtools-VERSION-win32.zip
#                                                          (-win64 from a 64-bit Windows build)
# Both take their version from project(cyrtools VERSION ...).
set(CPACK_PACKAGE_NAME cyrtools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the cyrtools developers")
set(CPACK_PACKAGE_CONTACT "cyrtools developers <cyrtools@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  # One folder with everything the install rules put in the flat Windows tree.
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME "cyrtools-${PROJECT_VERSION}-win64")
  else()
    set(CPACK_PACKAGE_FILE_NAME "cyrtools-${PROJECT_VERSION}-win32")
  endif()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  # Every program's and the library's resources, and the installer (beside the zip).
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsResources.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsInstaller.cmake)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The extended description below the summary line (CPack puts the blank in front of each line).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Four separate command-line programs for Russian text kept in old 8-bit files:
wmill rewrites a text file through a dictionary of string replacements (a
transliteration table from code page 1251 to Latin letters is shipped),
swconv turns a code page 866 text file into SW 3.0 input with Unicode
escapes, kbdhost runs the clipboard hook library KBDXLAT, which turns those
escapes back into code page 1251 letters, and texcopy copies a text file into
output.tex with its lines cut to 100 characters.")
# The dependencies come from the binaries: cmake/DebianPackage.cmake runs dpkg-shlibdeps on the
# staged tree (it finds libwin16.so, the package's own, through the RUNPATH) and checks that the
# DOS programs are there. CPack's own search stays off, since it would add scripts that run
# ldconfig for the private libraries: the package has no maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianPackage.cmake)
include(CPack)
