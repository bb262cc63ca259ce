// The process-wide stock cursors, loaded once at start-up and kept for the
// whole run (never destroyed). They sit with the platform services so that
// views can use them without reaching up into the shell.
#pragma once

#include <windows.h>

extern HCURSOR cursor_wait;
extern HCURSOR cursor_size_ns;
extern HCURSOR cursor_size_we;
extern HCURSOR cursor_arrow;
extern HCURSOR cursor_ibeam;
extern HCURSOR cursor_no;

// Loads the six cursors in the order above.
void cursors_load(void);
