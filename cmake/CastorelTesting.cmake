# GoogleTest for both builds, from the Debian googletest sources.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# castorel_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [WORKING_DIRECTORY dir])
# Natively every test case becomes a CTest test; on Windows each executable is one CTest test,
# run through Wine by the cross-compiling emulator.
function(castorel_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT;WORKING_DIRECTORY" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "windows;${T_LABELS}")
  else()
    # This CMake drops the escaping of list-valued discovered properties, so the labels travel as
    # one joined label; ctest -L matches by regular expression, so -L e2e still selects it.
    string(REPLACE ";" ":" joined_labels "native;${T_LABELS}")
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${T_WORKING_DIRECTORY}
      DISCOVERY_MODE PRE_TEST
      # A test that forgets to name its own history folder still never writes the user's.
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${joined_labels}"
                 ENVIRONMENT "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state")
  endif()
endfunction()
