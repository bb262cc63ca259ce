// Running log of what the system does. trace_printf writes to the console
// (in the console's code page) and, once a trace window registers its text
// screen, to that screen too. console_printf writes diagnostics to standard
// output only, bytes unchanged. Main thread only.
//
// A synchronous job that writes many traces in a row (the HTML view's text
// dump, a consumer storing one received piece) may hold the console output
// back: between trace_hold_begin and
// trace_hold_end what trace_printf, trace_text and the console calls write to
// standard output is collected and written with one call when the job ends
// or the collection is full. The screen still gets every call at once. The
// job must not print through the standard library, run a message loop, open
// a dialog or wait for another thread while it holds; debug_break writes
// the held output before its report.
//
// console_text_printf is console_printf for lines that read as the C
// library's print would write them: each line feed goes out as text-mode
// standard output writes it (CR LF under Windows). The temporary file's
// write line, once per 512-byte page, and the parser's internal-fault line
// use it: through the C library under Windows each such line was a write of
// its own into a pipe or a file, and into a character device (a terminal,
// or the null device) one write per character.
//
// These calls carry what the main thread reports, with two kinds of
// exception, each for a reason of its own:
// - worker threads print with the standard library (the resolver's line):
//   the trace also feeds the trace window, which only the main thread may
//   touch;
// - standard error carries only debug_break's report (from any thread) and
//   the HTTP layer's unknown connection-type line.
#pragma once

#include <stdarg.h>

enum { TRACE_BUFFER_SIZE = 1024, CONSOLE_BUFFER_SIZE = 4096 };

int trace_printf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

int console_printf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

int console_text_printf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Traces count bytes of text as they stand, as trace_printf("%s") would for
// them: up to the first zero byte, cut to the buffer; nothing for empty
// text. Answers the number of characters traced.
int trace_text(const char *text, int count);

// Holds console output back until the matching end (holds nest). Main
// thread only.
void trace_hold_begin(void);
void trace_hold_end(void);
// Writes what is held now, when the calling thread holds output; otherwise
// does nothing. Safe from any thread.
void trace_write_held(void);

// The trace window's text screen: receives every formatted trace text (the
// ANSI bytes, before any code-page conversion). Null when no trace window
// is registered. The screen may hold back its repaint requests; the flush
// function, when given, hands them on at once.
typedef void (*trace_screen_writer)(const char *text, int count);
void trace_set_screen(trace_screen_writer writer);
typedef void (*trace_screen_flush)(void);
void trace_set_screen_flush(trace_screen_flush flush);
// Hands on the screen's held-back repaint requests, for code about to
// dispatch paint messages while the message loop cannot run.
void trace_flush_screen(void);
