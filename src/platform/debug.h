// The assertion hook for programming errors. A misuse reports one line on
// standard error naming the place, traps into a debugger only when one is
// attached, and then the caller carries on: every misuse a function reports
// has an outcome its own comment gives, so a report never leaves the program
// in an undefined state. It never answers malformed input: that is handled
// by result codes and defensive branches.
#pragma once

#include <stdint.h>

void debug_break_at(const char *file, int line);

// Number of reports since the start of the program (or since the last reset);
// tests use it to assert that a misuse was reported, or that none was.
uint32_t debug_break_count(void);
void debug_break_reset_count(void);

#define debug_break() debug_break_at(__FILE__, __LINE__)
