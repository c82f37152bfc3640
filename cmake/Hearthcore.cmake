# hearth_library(NAME [LIBRARIES...])
# The static library hearth_NAME, from every source in and below the current folder.
function(hearth_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS *.cpp)
  add_library(hearth_${name} STATIC ${sources})
  target_link_libraries(hearth_${name} PUBLIC ${ARGN})
endfunction()

# hearth_standin(NAME [MODULE] SOURCES ... [LIBRARIES ...])
# A program, or with MODULE a shared object, that tests and the tour find through standins::builtFile.
function(hearth_standin name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "MODULE" "" "SOURCES;LIBRARIES")
  if(arg_MODULE)
    add_library(${name} MODULE ${arg_SOURCES})
  else()
    add_executable(${name} ${arg_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  add_dependencies(standin_programs ${name})
endfunction()
add_custom_target(standin_programs)

# hearth_tests(NAME [LIBRARIES...])
# The program NAME_tests, from every *Test.cpp in and below the current folder. CTest runs each test in a process
# of its own, under the label NAME.
function(hearth_tests name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS *Test.cpp)
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE hearth_test_support ${ARGN})
  add_dependencies(${name}_tests standin_programs)
  add_dependencies(tests ${name}_tests)
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
endfunction()
