# ravelin_test(<folder>/<Name>Test <library>...)
#
# Adds the test source tests/<folder>/<Name>Test.cpp as its own executable,
# linked with the given libraries and GoogleTest, and registers its cases
# with CTest. One line per test file.
#
# Every case runs under a time limit of its own, so that a case that hangs
# (a server that never answers, a wait that is never woken) fails alone and
# the rest of the run goes on. The sanitizer build runs several times
# slower and gets more.
if(RAVELIN_SANITIZE)
  set(RAVELIN_TEST_TIMEOUT 600 CACHE STRING "Seconds a test case may run before it fails")
else()
  set(RAVELIN_TEST_TIMEOUT 300 CACHE STRING "Seconds a test case may run before it fails")
endif()

function(ravelin_test path)
  get_filename_component(name ${path} NAME)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/${path}.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN} ravelin_testsupport GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${RAVELIN_TEST_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()
