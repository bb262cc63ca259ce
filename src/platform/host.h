// The few services that platform-free modules need from the operating
// system. Each platform supplies one implementation file: host_win.cpp under
// Windows, host_posix.cpp for native builds used by sanitizer tests, fuzzing
// and benchmarks.
#pragma once

#include <stdint.h>

// Executes a breakpoint trap when a debugger is attached; otherwise nothing.
void host_trap_if_debugged(void);

// Writes ANSI (code page 1252) text to the console. On Windows the text is
// converted to the console's OEM code page; returns 0 when a conversion
// yields nothing and nothing was written, 1 otherwise.
int host_console_write_ansi(const char *text, int count);

// Writes bytes unchanged to the process's standard output.
void host_stdout_write(const char *bytes, int count);
