// Formatting and fan-out of trace output. Output longer than the buffer is
// cut to its first 1023 characters.
#include "platform/trace.h"

#include "platform/cstr_format.h"
#include "platform/debug.h"
#include "platform/host.h"

#include <string.h>

#include <atomic>

static trace_screen_writer trace_screen = nullptr;
static trace_screen_flush trace_screen_flusher = nullptr;

// Console output held back by trace_hold_begin. Only the holding thread
// touches the buffer and the depth; the holder's id lets debug_break on
// any other thread leave them alone.
enum { TRACE_HOLD_SIZE = 64 * 1024 };
static char held[TRACE_HOLD_SIZE];
static int held_count = 0;
static int hold_depth = 0;
static std::atomic<uintptr_t> holder{0};  // 0 while nothing is held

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

static void write_out_held(void)
{
    if (held_count == 0)
        return;
    int count = held_count;
    held_count = 0;
    host_stdout_write(held, count);
}

void trace_hold_begin(void)
{
    if (hold_depth++ == 0)
        holder.store(host_current_thread(), std::memory_order_relaxed);
}

void trace_hold_end(void)
{
    if (hold_depth <= 0) {
        debug_break();
        return;
    }
    if (--hold_depth == 0) {
        holder.store(0, std::memory_order_relaxed);
        write_out_held();
    }
}

void trace_write_held(void)
{
    if (holder.load(std::memory_order_relaxed) == host_current_thread())
        write_out_held();
}

// Where the next count bytes of console output go: the end of the held
// output (written out first when it lacks room), or null when nothing is
// held and they are to be written at once.
static char *held_room(int count)
{
    if (hold_depth == 0)
        return nullptr;
    if (TRACE_HOLD_SIZE - held_count < count)
        write_out_held();
    return held + held_count;
}

// Writes trace text to the console in its code page; 0 when the conversion
// gave nothing and nothing was written.
static int console_write_trace(const char *text, int count)
{
    char *room = held_room(TRACE_BUFFER_SIZE);
    if (room) {
        int bytes = host_console_encode(text, count, room, TRACE_BUFFER_SIZE);
        held_count += bytes > 0 ? bytes : 0;
        return bytes > 0;
    }
    char encoded[TRACE_BUFFER_SIZE];
    int bytes = host_console_encode(text, count, encoded, sizeof encoded);
    if (bytes <= 0)
        return 0;
    host_stdout_write(encoded, bytes);
    return 1;
}

static void trace_out(const char *text, int count)
{
    if (!console_write_trace(text, count))
        debug_break();
    if (trace_screen)
        trace_screen(text, count);
}

// Formats into the buffer and answers the number of characters it holds:
// longer output is cut to the buffer, a formatting error gives 0.
static int format_text(char *text, int size, const char *format, va_list arguments)
{
    int produced = cstr_vformat(text, size_t(size), format, arguments);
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
    if (count > 0)
        trace_out(text, count);
    return count;
}

// The number of bytes before the first zero byte among count, looking at
// eight at a time (the C library's search goes byte by byte under Wine).
static int length_before_zero(const char *text, int count)
{
    int at = 0;
    for (; at + 8 <= count; at += 8) {
        uint64_t eight;
        memcpy(&eight, text + at, 8);
        if ((eight - 0x0101010101010101ull) & ~eight & 0x8080808080808080ull)
            break;  // a zero byte among these eight
    }
    while (at < count && text[at] != 0)
        at++;
    return at;
}

int trace_text(const char *text, int count)
{
    if (!text || count <= 0)
        return 0;
    count = length_before_zero(text, count);
    if (count > TRACE_BUFFER_SIZE - 1)
        count = TRACE_BUFFER_SIZE - 1;
    if (count > 0)
        trace_out(text, count);
    return count;
}

// Console output that takes no conversion: held, or written at once.
static void console_write(const char *bytes, int count)
{
    if (char *room = held_room(count)) {
        memcpy(room, bytes, size_t(count));
        held_count += count;
    } else {
        host_stdout_write(bytes, count);
    }
}

int console_printf(const char *format, ...)
{
    char text[CONSOLE_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, format);
    int count = format_text(text, sizeof text, format, arguments);
    va_end(arguments);
    if (count > 0)
        console_write(text, count);
    return count;
}

int console_text_printf(const char *format, ...)
{
    char text[CONSOLE_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, format);
    int count = format_text(text, sizeof text, format, arguments);
    va_end(arguments);
    if (count <= 0)
        return count;
    const char *line_end = host_text_line_end();
    size_t line_end_length = strlen(line_end);
    char lines[2 * CONSOLE_BUFFER_SIZE];  // room for two bytes per line feed
    int length = 0;
    for (int i = 0; i < count; i++) {
        if (text[i] == '\n') {
            memcpy(lines + length, line_end, line_end_length);
            length += int(line_end_length);
        } else {
            lines[length++] = text[i];
        }
    }
    console_write(lines, length);
    return count;
}
