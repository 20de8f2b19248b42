# ravelin_test(<folder>/<Name>Test <library>... [WITHOUT_STARTUP])
#
# Adds the test source tests/<folder>/<Name>Test.cpp as its own executable,
# linked with the given libraries and GoogleTest, and registers its cases
# with CTest. One line per test file.
#
# The test program's main (tests/support/TestMain.cpp) starts the modules
# it links before the first case, as the programs' mains do; with
# WITHOUT_STARTUP it starts none, and the cases start what they need.
#
# Every case runs under a time limit of its own, so that a case that hangs
# (a server that never answers, a wait that is never woken) fails alone and
# the rest of the run goes on. The sanitizer build runs several times
# slower and gets more.
#
# A parameterised case is named by its row ("Suite/Fixture.Case/rowName"),
# never by the printed bytes of its parameter, so that the names are the
# same in every build.
if(RAVELIN_SANITIZE)
  set(RAVELIN_TEST_TIMEOUT 600 CACHE STRING "Seconds a test case may run before it fails")
else()
  set(RAVELIN_TEST_TIMEOUT 300 CACHE STRING "Seconds a test case may run before it fails")
endif()

# ravelin_module_level(<variable> <library>...): how far up the layers the
# libraries reach, for tests/support/StartModules.h: 0 the platform only,
# 1 the foundation library's core (xml/ too), 2 the whole foundation
# library, 3 the logging module or anything above it, 4 the mail module
# (with the logging module).
function(ravelin_module_level variable)
  set(level 0)
  foreach(library ${ARGN})
    if(library MATCHES "^(mail|mail_testsupport)$")
      set(candidate 4)
    elseif(library MATCHES "^(ravelin::debug|debug|import|calc|ui)$")
      set(candidate 3)
    elseif(library STREQUAL "basis")
      set(candidate 2)
    elseif(library MATCHES "^(basis_core|xml)$")
      set(candidate 1)
    else()
      set(candidate 0)
    endif()
    if(candidate GREATER level)
      set(level ${candidate})
    endif()
  endforeach()
  set(${variable} ${level} PARENT_SCOPE)
endfunction()

function(ravelin_test path)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WITHOUT_STARTUP" "" "")
  get_filename_component(name ${path} NAME)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/${path}.cpp ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} ravelin_testsupport GTest::gtest)
  if(arg_WITHOUT_STARTUP)
    set(level 0)
  else()
    ravelin_module_level(level ${arg_UNPARSED_ARGUMENTS})
  endif()
  target_compile_definitions(${name} PRIVATE RAVELIN_MODULES=${level})
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${RAVELIN_TEST_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()
