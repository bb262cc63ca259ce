// The few services that platform-free modules need from the operating
// system. Each platform supplies one implementation file: host_win.cpp under
// Windows, host_posix.cpp for native builds used by sanitizer tests, fuzzing
// and benchmarks.
#pragma once

#include <stdint.h>

// Executes a breakpoint trap when a debugger is attached; otherwise nothing.
void host_trap_if_debugged(void);

// An id of the calling thread, never 0, unique among the running threads.
uintptr_t host_current_thread(void);

// Converts count bytes of ANSI (code page 1252) text for the console into
// destination: on Windows to the console's OEM code page, elsewhere
// unchanged. Answers the number of bytes stored, 0 when the conversion
// yields nothing or does not fit in capacity bytes.
int host_console_encode(const char *text, int count, char *destination, int capacity);

// Writes bytes unchanged to the process's standard output.
void host_stdout_write(const char *bytes, int count);
// What the C library's standard output in text mode writes for a line
// feed: CR LF under Windows, the line feed alone elsewhere.
const char *host_text_line_end(void);

// Files for the platform-free modules. A host_file is the platform's file
// handle (a Windows HANDLE, a POSIX descriptor) carried as an integer.
typedef intptr_t host_file;
constexpr host_file HOST_FILE_INVALID = -1;

// Full path of the running program, zero-terminated. Returns its length, or
// 0 when it cannot be had or does not fit in capacity bytes.
uint32_t host_module_path(char *buffer, uint32_t capacity);

// Creates a file that must not exist yet, for reading and writing, shared
// with nobody. On failure returns HOST_FILE_INVALID and sets *exists to 1
// when the name is taken, 0 for any other reason.
host_file host_file_create_new(const char *path, int *exists);
void host_file_close(host_file file);
// 1 when the file was deleted.
int host_file_delete(const char *path);
// Size in bytes, or -1 when it cannot be had.
int64_t host_file_size(host_file file);
// Moves the file position to offset from the start; returns the position
// reached, or -1.
int64_t host_file_seek(host_file file, uint32_t offset);
// Moves the file position to the end of the file; returns the position
// reached, which is the file's size, or -1.
int64_t host_file_seek_end(host_file file);
// 1 when all count bytes were written.
int host_file_write(host_file file, const void *bytes, uint32_t count);
// Reads up to count bytes; 1 on success (with *got bytes, fewer at the end
// of the file), 0 on failure.
int host_file_read(host_file file, void *destination, uint32_t count, uint32_t *got);
// The error code of the calling thread's last failed platform call.
uint32_t host_last_error(void);

// Converts one UTF-16 unit (surrogates are not paired) to the ANSI code page
// with no flags and no default character given, so a character the code page
// lacks comes out as its default character ("?") or a best-fit byte. Native
// builds use a built-in table of code page 1252 that gives what Windows
// gives. Returns the number of bytes written, 0 when nothing was written.
int host_utf16_to_ansi(uint16_t unit, char *destination, int capacity);

// Opens an existing file for reading; others may read it at the same time.
// HOST_FILE_INVALID when it cannot be opened.
host_file host_file_open_read(const char *path);
// Milliseconds since an arbitrary start; wraps around.
uint32_t host_tick_count(void);
// Dispatches the calling thread's pending paint messages and takes nothing
// else from its queue, so a long synchronous job keeps its windows painted.
// Nothing to do in native builds.
void host_dispatch_paint_messages(void);
// Shows the wait cursor (busy 1) or the standard arrow (busy 0). Nothing to
// do in native builds.
void host_show_wait_cursor(int busy);
