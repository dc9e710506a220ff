# GoogleTest from the sources Debian's googletest package installs, built for
# whichever target this tree compiles for.
if(NOT EXISTS ${VYR_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found at ${VYR_GTEST_SOURCE}: run scripts/setup.sh")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${VYR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# The main of every test program (see the file for why it is our own).
add_library(vyr_gtest_main STATIC ${PROJECT_SOURCE_DIR}/tests/gtest_main.cpp)
target_link_libraries(vyr_gtest_main PUBLIC GTest::gtest vyr_flags)

# vyr_add_gtest(name SOURCES... LIBS...) builds one test program and lets CTest
# list its cases when the tests run (so discovery also works through Wine).
function(vyr_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;LOCK" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock vyr_gtest_main vyr_flags)
  # Tests may reach into any floor.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300)
  # LOCK names the resources that the cases must not share with other tests
  # running at the same time (a registry location the engine searches, say).
  # Set once the cases are known: a list does not pass through discovery.
  if(T_LOCK)
    set(locks ${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake)
    file(WRITE ${locks}
         "foreach(t IN LISTS ${name}_TESTS)\n"
         "  set_tests_properties(\"\${t}\" PROPERTIES RESOURCE_LOCK \"${T_LOCK}\")\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${locks})
  endif()
endfunction()
