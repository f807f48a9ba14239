# The Windows installer, cyrtools-VERSION-win32-setup.exe or -win64-setup.exe in the build
# folder, made with makensis (Debian's package nsis) as part of the build when makensis is
# there. Its files are the tree of the install rules (cmake/Install.cmake), installed into a
# folder of the build and stripped (cmake/WindowsStage.cmake), so the installer and the zip ship
# the same files. The script is platform/win32/resources/installer.nsi.in:
#   - installs into Program Files (the 64-bit one's into the 64-bit Program Files), for every
#     user of the machine, and registers its uninstaller with the system;
#   - Start-menu entries, in a folder cyrtools: kbdtray, the user guide, the uninstaller;
#   - a section, on unless unticked (or /NOAUTOSTART is given), that starts kbdtray at logon
#     (a value kbdtray of the machine's Run key);
#   - before it replaces or removes files, and in the uninstaller, it ends a running kbdtray or
#     kbdhost the way kbdhost --stop does (its window is told to close) and waits for its end;
#   - the uninstaller removes every file, folder, entry and registry value the installer made.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CYR_WINDOWS_KIND win64)
  set(CYR_WINDOWS_BITS 64)
else()
  set(CYR_WINDOWS_KIND win32)
  set(CYR_WINDOWS_BITS 32)
endif()
set(CYR_INSTALLER_NAME cyrtools-${PROJECT_VERSION}-${CYR_WINDOWS_KIND}-setup.exe)
set(CYR_INSTALLER ${PROJECT_BINARY_DIR}/${CYR_INSTALLER_NAME})

find_program(CYR_MAKENSIS makensis)
if(NOT CYR_MAKENSIS)
  message(STATUS "makensis not found: no Windows installer is made (apt-get install nsis)")
  return()
endif()

set(installerFolder ${PROJECT_BINARY_DIR}/installer)
set(CYR_INSTALLER_STAGE ${installerFolder}/stage)
set(CYR_INSTALLER_LISTS ${installerFolder}/lists)
set(installerScript ${installerFolder}/cyrtools.nsi)
set(CYR_RESOURCE_VERSION4
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
configure_file(${PROJECT_SOURCE_DIR}/platform/win32/resources/installer.nsi.in ${installerScript}
               @ONLY)

# What the install rules take from the build: every shipped target and file.
set(shipped wmill swconv texcopy kbdhost kbdtray KBDXLAT ${CYR_COMPANION_FILES} ${CYR_DOS_FILES}
            ${CYR_DICTIONARY} ${CYR_WINDOWS_EXAMPLES} ${windowsTexts})
add_custom_command(
  OUTPUT ${CYR_INSTALLER}
  COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DSTAGE=${CYR_INSTALLER_STAGE}
          -DLISTS=${CYR_INSTALLER_LISTS} -P ${PROJECT_SOURCE_DIR}/cmake/WindowsStage.cmake
  COMMAND ${CYR_MAKENSIS} -V2 ${installerScript}
  DEPENDS ${shipped} ${installerScript} ${PROJECT_SOURCE_DIR}/cmake/WindowsStage.cmake
  COMMENT "Making the installer ${CYR_INSTALLER_NAME}"
  VERBATIM)
add_custom_target(windows_installer ALL DEPENDS ${CYR_INSTALLER})
add_dependencies(windows_installer windows_texts)
if(TARGET kbdhost_companion)
  add_dependencies(windows_installer kbdhost_companion)
endif()
