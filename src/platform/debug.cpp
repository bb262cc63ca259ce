// Reporting half of debug_break; the platform supplies the debugger trap.
#include "platform/debug.h"
#include "platform/cstr_format.h"
#include "platform/host.h"
#include "platform/trace.h"

#include <atomic>
#include <stdio.h>

static std::atomic<uint32_t> break_count{0};

void debug_break_at(const char *file, int line)
{
    break_count.fetch_add(1, std::memory_order_relaxed);
    // Console output this thread holds back came before the report.
    trace_write_held();
    char report[1024];
    cstr_format(report, sizeof report, "debug_break: %s:%d\n", file, line);
    fputs(report, stderr);
    fflush(stderr);
    host_trap_if_debugged();
}

uint32_t debug_break_count(void)
{
    return break_count.load(std::memory_order_relaxed);
}

void debug_break_reset_count(void)
{
    break_count.store(0, std::memory_order_relaxed);
}
