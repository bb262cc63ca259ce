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

# The program's own code throws no exception and asks for no type at run
# time, so it carries no exception tables, unwind tables or type
# information (about 9 KB). The tests, which link the same library, keep
# both for their own code. A fault in the program is still reported as an
# unhandled fault, as before.
set(PW_NO_EXCEPTION_TABLES -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables)
target_compile_options(pagewisp_lib PRIVATE ${PW_NO_EXCEPTION_TABLES})
target_compile_options(pagewisp PRIVATE ${PW_NO_EXCEPTION_TABLES})

# Every function in a section of its own, so that the link drops the ones
# the program never reaches. Not every object: with -fdata-sections the
# MinGW linker places the zeroed data (about 69 KB) in the file's
# initialised data.
target_compile_options(pagewisp_lib PRIVATE -ffunction-sections)
target_compile_options(pagewisp PRIVATE -ffunction-sections)
target_link_options(pagewisp PRIVATE -Wl,--gc-sections)
