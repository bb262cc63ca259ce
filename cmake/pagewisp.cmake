# Helpers shared by the subsystem and test folders.

# pw_sources(PORTABLE files... WIN files...)
# Adds sources to pagewisp_lib. PORTABLE files include no platform header and
# are built in every tree; WIN files only in the Windows tree.
function(pw_sources)
  cmake_parse_arguments(ARG "" "" "PORTABLE;WIN" ${ARGN})
  if(ARG_PORTABLE)
    target_sources(pagewisp_lib PRIVATE ${ARG_PORTABLE})
  endif()
  if(WIN32 AND ARG_WIN)
    target_sources(pagewisp_lib PRIVATE ${ARG_WIN})
  endif()
endfunction()

# Files that the resource scripts compile in. windres reads them, but no
# dependency scanner sees them: pw_resource_depends(rc-files...) makes the
# scripts' objects rebuild when one of them changes.
file(GLOB PW_RESOURCE_INPUTS CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/resources/*.ico ${PROJECT_SOURCE_DIR}/resources/sprites/*.gif)
function(pw_resource_depends)
  set_source_files_properties(${ARGN} PROPERTIES OBJECT_DEPENDS "${PW_RESOURCE_INPUTS}")
endfunction()

# pw_test(name [WIN_ONLY] [NETWORK] [TIMEOUT s] SOURCES files... [RESOURCES rc-files...])
# A GoogleTest executable registered with CTest. Portable tests run in the
# host tree natively and in the Windows tree under Wine; WIN_ONLY tests run
# only under Wine. The test runs in its own build folder. NETWORK tests
# connect and so share the one capture file c:/pagewisp.txt: CTest runs
# them one at a time.
function(pw_test name)
  cmake_parse_arguments(ARG "WIN_ONLY;NETWORK" "TIMEOUT" "SOURCES;RESOURCES;LIBS" ${ARGN})
  if(ARG_WIN_ONLY AND NOT WIN32)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(WIN32 AND ARG_RESOURCES)
    target_sources(${name} PRIVATE ${ARG_RESOURCES})
    pw_resource_depends(${ARG_RESOURCES})
  endif()
  target_link_libraries(${name} PRIVATE pagewisp_lib GTest::gtest GTest::gtest_main ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_NETWORK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK capture_file)
  endif()
endfunction()

# Adds every immediate subfolder of the current folder that has a
# CMakeLists.txt, so each subsystem keeps its tests, tools, benchmarks and
# fuzz targets in a folder of its own.
function(pw_add_subfolders)
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# pw_fuzz_target(name sources...): a libFuzzer executable fuzz_<name>.
function(pw_fuzz_target name)
  add_executable(fuzz_${name} ${ARGN})
  target_link_libraries(fuzz_${name} PRIVATE pagewisp_lib)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()
