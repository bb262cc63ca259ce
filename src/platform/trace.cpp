// Formatting and fan-out of trace output. Output longer than the buffer is
// cut to its first 1023 characters.
#include "platform/trace.h"

#include "platform/debug.h"
#include "platform/host.h"

#include <stdio.h>

static trace_screen_writer trace_screen = nullptr;
static trace_screen_flush trace_screen_flusher = nullptr;

void trace_set_screen(trace_screen_writer writer)
{
    trace_screen = writer;
}

void trace_set_screen_flush(trace_screen_flush flush)
{
    trace_screen_flusher = flush;
}

void trace_flush_screen(void)
{
    if (trace_screen_flusher)
        trace_screen_flusher();
}

// Formats into the buffer and answers the number of characters it holds:
// longer output is cut to the buffer, a formatting error gives 0.
static int format_text(char *text, int size, const char *format, va_list arguments)
{
    int produced = vsnprintf(text, size_t(size), format, arguments);
    if (produced < 0)
        return 0;
    return produced < size ? produced : size - 1;
}

int trace_printf(const char *format, ...)
{
    char text[TRACE_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, format);
    int count = format_text(text, sizeof text, format, arguments);
    va_end(arguments);
    if (count <= 0)
        return count;
    if (!host_console_write_ansi(text, count))
        debug_break();
    if (trace_screen)
        trace_screen(text, count);
    return count;
}

int console_printf(const char *format, ...)
{
    char text[CONSOLE_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, format);
    int count = format_text(text, sizeof text, format, arguments);
    va_end(arguments);
    if (count > 0)
        host_stdout_write(text, count);
    return count;
}
