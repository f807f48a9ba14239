# The resources of every Windows program and library (included by Packaging.cmake, once every
# target exists): version information (product cyrtools, the version of
# project(cyrtools VERSION ...), a description per file), a manifest (programs: run as the
# invoker, aware of each monitor's resolution, common controls 6; the library: common controls
# 6), and the programs' icon. kbdtray.exe also carries its two tray icons (kbdtray.rc).
#
# The icons are drawn by platform/win32/resources/make_icons.py into the build folder when the
# build is configured; a change of the script configures again.
set(CYR_RESOURCES ${PROJECT_SOURCE_DIR}/platform/win32/resources)
set(CYR_ICON_FOLDER ${PROJECT_BINARY_DIR}/icons)

find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(FATAL_ERROR "Python 3 draws the Windows programs' icons: install it (apt-get install "
                      "python3)")
endif()
execute_process(COMMAND ${Python3_EXECUTABLE} ${CYR_RESOURCES}/make_icons.py ${CYR_ICON_FOLDER}
                RESULT_VARIABLE iconsResult)
if(NOT iconsResult EQUAL 0)
  message(FATAL_ERROR "make_icons.py could not write the icons into ${CYR_ICON_FOLDER}")
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CYR_RESOURCES}/make_icons.py)

# cyr_windows_resources(TARGET DESCRIPTION [SCRIPT]): writes TARGET's resource script and
# manifest into the build folder and compiles them into it. DESCRIPTION is the file's
# description in its version information (no double quotes). SCRIPT, a resource script of the
# target's own, is included in the written one: the images of all the icons of one file must be
# numbered in one script, or two scripts would both give their first image the number 1.
function(cyr_windows_resources target description)
  set(CYR_RESOURCE_OWN_SCRIPT "")
  if(ARGC GREATER 2)
    set(CYR_RESOURCE_OWN_SCRIPT "#include \"${ARGV2}\"")
  endif()
  get_target_property(type ${target} TYPE)
  set(CYR_RESOURCE_NAME ${target})
  set(CYR_RESOURCE_DESCRIPTION "${description}")
  set(CYR_RESOURCE_VERSION4
      "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(CYR_RESOURCE_VERSION_COMMAS
      "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(folder ${PROJECT_BINARY_DIR}/resources/${target})
  if(type STREQUAL "EXECUTABLE")
    set(CYR_RESOURCE_FILE ${target}.exe)
    set(CYR_RESOURCE_FILE_TYPE VFT_APP)
    # Number 1 is the manifest the system reads when it starts a program, and the first icon
    # is the one the shell shows for the file.
    set(CYR_RESOURCE_MANIFEST_ID 1)
    set(CYR_RESOURCE_ICON_LINE "1 ICON \"${CYR_ICON_FOLDER}/cyrtools.ico\"")
    set(manifestTemplate ${CYR_RESOURCES}/program.manifest.in)
  else()
    set(CYR_RESOURCE_FILE ${target}.dll)
    set(CYR_RESOURCE_FILE_TYPE VFT_DLL)
    # Number 2 is the manifest the system reads when it loads a library.
    set(CYR_RESOURCE_MANIFEST_ID 2)
    set(CYR_RESOURCE_ICON_LINE "")
    set(manifestTemplate ${CYR_RESOURCES}/library.manifest.in)
  endif()
  set(CYR_RESOURCE_MANIFEST ${folder}/${CYR_RESOURCE_FILE}.manifest)
  configure_file(${manifestTemplate} ${CYR_RESOURCE_MANIFEST} @ONLY)
  configure_file(${CYR_RESOURCES}/version.rc.in ${folder}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${folder}/${target}.rc)
endfunction()

# Every shipped file with its description.
cyr_windows_resources(wmill "wmill: rewrites a text file through a dictionary of replacements")
cyr_windows_resources(swconv
                      "swconv: a code page 866 or UTF-8 text as SW 3.0 input with Unicode escapes")
cyr_windows_resources(texcopy "texcopy: copies a text into output.tex, lines cut to 100 characters")
cyr_windows_resources(kbdhost "kbdhost: the command-line host of KBDXLAT")
cyr_windows_resources(kbdtray "kbdtray: the notification-area host of KBDXLAT"
                      ${CYR_RESOURCES}/kbdtray.rc)
cyr_windows_resources(KBDXLAT
                      "KBDXLAT: turns SW Unicode escapes on the clipboard into Russian letters")
# The tray icons' numbers (kbdtray_icons.h) for the program, and their files for its script.
target_include_directories(kbdtray PRIVATE ${CYR_RESOURCES} ${CYR_ICON_FOLDER})
