# ravelin_test(<folder>/<Name>Test <library>...)
#
# Adds the test source tests/<folder>/<Name>Test.cpp as its own executable,
# linked with the given libraries and GoogleTest, and registers its cases
# with CTest. One line per test file.
function(ravelin_test path)
  get_filename_component(name ${path} NAME)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/${path}.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN} ravelin_testsupport GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
