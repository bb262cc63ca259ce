# Size of the Windows program. Included by the top-level CMakeLists.txt in
# every Windows tree (64- and 32-bit) once the subsystems have added their
# sources, so that the flags live here and nowhere else.
#
# Code away from the data paths (the shell, the view toolkit and the
# network driver, which wait on the window system and the sockets) is
# optimised for size; the parsers, the decoder, the documents, HTTP and the
# platform services, which the load and decode benchmarks time, keep -O2.
set(PW_SIZE_OPTIMISED_FOLDERS shell view net)

get_target_property(pw_library_sources pagewisp_lib SOURCES)
foreach(source ${pw_library_sources})
  foreach(folder ${PW_SIZE_OPTIMISED_FOLDERS})
    if(source MATCHES "/src/${folder}/")
      set_property(SOURCE ${source} TARGET_DIRECTORY pagewisp_lib APPEND PROPERTY COMPILE_OPTIONS -Os)
    endif()
  endforeach()
endforeach()
set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/shell/main.cpp TARGET_DIRECTORY pagewisp APPEND PROPERTY COMPILE_OPTIONS -Os)
