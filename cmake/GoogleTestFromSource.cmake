# GoogleTest built from the sources that Debian's googletest package installs, for a cross build
# whose tool chain has no GoogleTest of its own. Gives GTest::gtest and GTest::gtest_main as
# find_package(GTest) does.
set(CYR_GTEST_SOURCE /usr/src/googletest/googletest
    CACHE PATH "GoogleTest's sources (the folder holding its CMakeLists.txt)")
if(NOT EXISTS ${CYR_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources are not in ${CYR_GTEST_SOURCE}: install the "
                      "googletest package or set CYR_GTEST_SOURCE")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # Windows threads, not a pthread emulation
add_subdirectory(${CYR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
if(NOT TARGET GTest::gtest_main)  # GoogleTest 1.11 and later name them so themselves
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
