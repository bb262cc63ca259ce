// Windows host services for the platform-free modules.
#include "platform/host.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <atomic>

#include "platform/trace.h"

void host_trap_if_debugged(void)
{
    if (IsDebuggerPresent())
        DebugBreak();
}

uintptr_t host_current_thread(void)
{
    return GetCurrentThreadId();
}

void host_stdout_write(const char *bytes, int count)
{
    // Lines printed through stdio elsewhere must stay in order with ours.
    fflush(stdout);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, DWORD(count), &written, nullptr);
}

const char *host_text_line_end(void)
{
    return "\r\n";
}

// True when the ANSI and OEM code pages both give every byte below 0x80
// its own character, so the conversion leaves such bytes as they are.
static bool ascii_converts_to_itself(void)
{
    char ascii[128];
    for (int i = 0; i < 128; i++)
        ascii[i] = char(i);
    WCHAR wide[128];
    if (MultiByteToWideChar(CP_ACP, 0, ascii, 128, wide, 128) != 128)
        return false;
    for (int i = 0; i < 128; i++) {
        if (wide[i] != WCHAR(i))
            return false;
    }
    char oem[256];
    int bytes = WideCharToMultiByte(CP_OEMCP, 0, wide, 128, oem, sizeof oem, nullptr, nullptr);
    return bytes == 128 && memcmp(oem, ascii, 128) == 0;
}

// The code pages that do so (the single-byte ones, the double-byte ones
// whose lead bytes are all 0x80 or above, UTF-8) are the rule; the answer
// is measured at the first use rather than assumed.
static bool ascii_passes_unchanged(void)
{
    static std::atomic<int> answer{-1};  // -1 until measured
    int known = answer.load(std::memory_order_relaxed);
    if (known < 0) {
        known = ascii_converts_to_itself() ? 1 : 0;
        answer.store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

// Eight bytes at a time: a trace piece is up to 1023 of them.
static bool all_ascii(const char *text, int count)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t eight;
        memcpy(&eight, text + i, 8);
        if (eight & 0x8080808080808080ull)
            return false;
    }
    for (; i < count; i++) {
        if (uint8_t(text[i]) >= 0x80)
            return false;
    }
    return true;
}

int host_console_encode(const char *text, int count, char *destination, int capacity)
{
    // Most trace text is ASCII: it comes out of the two conversions as it
    // went in, so it is copied instead.
    if (count > 0 && count <= capacity && all_ascii(text, count) && ascii_passes_unchanged()) {
        memcpy(destination, text, size_t(count));
        return count;
    }
    WCHAR wide[TRACE_BUFFER_SIZE];
    int units = MultiByteToWideChar(CP_ACP, 0, text, count, wide, TRACE_BUFFER_SIZE);
    if (units <= 0)
        return 0;
    int bytes = WideCharToMultiByte(CP_OEMCP, 0, wide, units, destination, capacity, nullptr, nullptr);
    return bytes > 0 ? bytes : 0;
}

// Files. A HANDLE is carried as host_file; INVALID_HANDLE_VALUE is -1 in
// both.
uint32_t host_module_path(char *buffer, uint32_t capacity)
{
    if (!buffer || capacity == 0)
        return 0;
    DWORD length = GetModuleFileNameA(nullptr, buffer, capacity);
    // A path that fills the buffer was cut (and may lack its terminator).
    if (length == 0 || length >= capacity)
        return 0;
    buffer[length] = 0;
    return length;
}

host_file host_file_create_new(const char *path, int *exists)
{
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (exists) {
        DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        if (error)
            SetLastError(error);
    }
    return file == INVALID_HANDLE_VALUE ? HOST_FILE_INVALID : reinterpret_cast<host_file>(file);
}

void host_file_close(host_file file)
{
    if (file != HOST_FILE_INVALID)
        CloseHandle(reinterpret_cast<HANDLE>(file));
}

int host_file_delete(const char *path)
{
    return DeleteFileA(path) != 0;
}

int64_t host_file_size(host_file file)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(reinterpret_cast<HANDLE>(file), &size))
        return -1;
    return size.QuadPart;
}

int64_t host_file_seek(host_file file, uint32_t offset)
{
    LARGE_INTEGER distance, reached;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(reinterpret_cast<HANDLE>(file), distance, &reached, FILE_BEGIN))
        return -1;
    return reached.QuadPart;
}

int64_t host_file_seek_end(host_file file)
{
    LARGE_INTEGER distance, reached;
    distance.QuadPart = 0;
    if (!SetFilePointerEx(reinterpret_cast<HANDLE>(file), distance, &reached, FILE_END))
        return -1;
    return reached.QuadPart;
}

int host_file_write(host_file file, const void *bytes, uint32_t count)
{
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(file), bytes, count, &written, nullptr))
        return 0;
    return written == count;
}

int host_file_read(host_file file, void *destination, uint32_t count, uint32_t *got)
{
    DWORD read = 0;
    BOOL ok = ReadFile(reinterpret_cast<HANDLE>(file), destination, count, &read, nullptr);
    if (got)
        *got = read;
    return ok != 0;
}

uint32_t host_last_error(void)
{
    return GetLastError();
}

int host_utf16_to_ansi(uint16_t unit, char *destination, int capacity)
{
    // A capacity of 0 would ask for the needed size instead of converting.
    if (!destination || capacity <= 0)
        return 0;
    WCHAR wide = WCHAR(unit);
    int written = WideCharToMultiByte(CP_ACP, 0, &wide, 1, destination, capacity, nullptr, nullptr);
    return written > 0 ? written : 0;
}

host_file host_file_open_read(const char *path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    return file == INVALID_HANDLE_VALUE ? HOST_FILE_INVALID : reinterpret_cast<host_file>(file);
}

uint32_t host_tick_count(void)
{
    return GetTickCount();
}

void host_dispatch_paint_messages(void)
{
    // The trace screen holds its repaint requests back until the loop waits;
    // while a synchronous job keeps the loop from running, they go now.
    trace_flush_screen();
    // A window that does not validate its update region is offered the
    // paint again and again; a bounded number of rounds keeps that finite.
    MSG message;
    for (int round = 0; round < 64 && PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); round++)
        DispatchMessageA(&message);
}

void host_show_wait_cursor(int busy)
{
    // The stock cursors are shared: this is the same handle the program
    // loaded at start-up.
    SetCursor(LoadCursorA(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}
