// Pinning a benchmark to the CPU that the rest of the machine leaves most
// idle, for the native benchmarks that give pinned figures beside free ones.
// Linux only (/proc/stat, sched_setaffinity).
#pragma once

#include <sched.h>
#include <stdio.h>
#include <unistd.h>

#include <vector>

namespace bench {

struct cpu_times {
    unsigned long long total = 0;
    unsigned long long idle = 0;
};

// Per-CPU times from /proc/stat, indexed by CPU number.
inline std::vector<cpu_times> read_cpu_times()
{
    std::vector<cpu_times> times;
    FILE *stat = fopen("/proc/stat", "r");
    if (!stat)
        return times;
    char line[512];
    while (fgets(line, sizeof line, stat)) {
        unsigned cpu;
        unsigned long long field[8] = {};
        if (sscanf(line, "cpu%u %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &field[0], &field[1], &field[2],
                   &field[3], &field[4], &field[5], &field[6], &field[7]) < 5)
            continue;
        if (cpu >= times.size())
            times.resize(cpu + 1);
        for (unsigned long long value : field)
            times[cpu].total += value;
        times[cpu].idle = field[3] + field[4];  // idle and waiting for I/O
    }
    fclose(stat);
    return times;
}

// The CPU among the allowed ones that was idle longest over one second, or
// -1 when that cannot be told.
inline int idlest_cpu(const cpu_set_t &allowed)
{
    std::vector<cpu_times> before = read_cpu_times();
    sleep(1);
    std::vector<cpu_times> after = read_cpu_times();
    int best = -1;
    double best_idle = -1;
    for (size_t cpu = 0; cpu < after.size() && cpu < before.size() && cpu < CPU_SETSIZE; cpu++) {
        unsigned long long total = after[cpu].total - before[cpu].total;
        if (!CPU_ISSET(cpu, &allowed) || total == 0)
            continue;
        double idle = double(after[cpu].idle - before[cpu].idle) / double(total);
        if (idle > best_idle) {
            best_idle = idle;
            best = int(cpu);
        }
    }
    return best;
}

inline void pin_to(int cpu)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
}

}  // namespace bench
