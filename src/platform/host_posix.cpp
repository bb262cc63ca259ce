// Native (non-Windows) host services for the platform-free modules. The
// console is taken to speak the same single-byte text as the program, so
// trace text is written unchanged.
#include "platform/host.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static bool debugger_attached(void)
{
    FILE *status = fopen("/proc/self/status", "r");
    if (!status)
        return false;
    char line[256];
    bool attached = false;
    while (fgets(line, sizeof line, status)) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            attached = atol(line + 10) != 0;
            break;
        }
    }
    fclose(status);
    return attached;
}

void host_trap_if_debugged(void)
{
    if (debugger_attached())
        raise(SIGTRAP);
}

void host_stdout_write(const char *bytes, int count)
{
    // Lines printed through stdio elsewhere must stay in order with ours.
    fflush(stdout);
    while (count > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, size_t(count));
        if (written <= 0)
            return;
        bytes += written;
        count -= int(written);
    }
}

int host_console_write_ansi(const char *text, int count)
{
    host_stdout_write(text, count);
    return 1;
}
