// Windows host services for the platform-free modules.
#include "platform/host.h"

#include <windows.h>

#include <stdio.h>

#include "platform/trace.h"

void host_trap_if_debugged(void)
{
    if (IsDebuggerPresent())
        DebugBreak();
}

void host_stdout_write(const char *bytes, int count)
{
    // Lines printed through stdio elsewhere must stay in order with ours.
    fflush(stdout);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, DWORD(count), &written, nullptr);
}

int host_console_write_ansi(const char *text, int count)
{
    WCHAR wide[TRACE_BUFFER_SIZE];
    char oem[TRACE_BUFFER_SIZE];
    int units = MultiByteToWideChar(CP_ACP, 0, text, count, wide, TRACE_BUFFER_SIZE);
    if (units <= 0)
        return 0;
    int bytes = WideCharToMultiByte(CP_OEMCP, 0, wide, units, oem, TRACE_BUFFER_SIZE, nullptr, nullptr);
    if (bytes <= 0)
        return 0;
    host_stdout_write(oem, bytes);
    return 1;
}
