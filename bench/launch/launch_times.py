#!/usr/bin/env python3
"""Times how long Windows programs take under Wine from process start to a
given first line on their standard output.

  launch_times.py RUNS CPU LINE PROGRAM [LINE PROGRAM ...]

Runs the programs in turn, RUNS times each, alternating so that a change in
the machine's load falls on all alike, pinned to CPU with taskset (all CPUs
when CPU is ""), and prints one line per program, in the order given:
"<median ms> <min ms> <max ms>". A program still running once its line came
is ended (a start-up measurement needs nothing after that line).
"""
import os
import signal
import statistics
import subprocess
import sys
import time

LIMIT_S = 30


def time_to_line(command, line):
    """Milliseconds from the start of the command to the line on its output."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL, start_new_session=True)
    elapsed = None
    try:
        deadline = start + LIMIT_S
        for raw in process.stdout:
            if raw.rstrip(b"\r\n") == line:
                elapsed = (time.perf_counter() - start) * 1000
                break
            if time.perf_counter() > deadline:
                break
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        process.stdout.close()
    if elapsed is None:
        sys.exit("no line %r from %s" % (line.decode(), " ".join(command)))
    return elapsed


def main():
    runs = int(sys.argv[1])
    pin = ["taskset", "-c", sys.argv[2]] if sys.argv[2] else []
    arguments = sys.argv[3:]
    programs = [(arguments[index].encode(), arguments[index + 1]) for index in range(0, len(arguments) - 1, 2)]
    times = [[] for _ in programs]
    for _ in range(runs):
        for index, (line, program) in enumerate(programs):
            times[index].append(time_to_line(pin + ["wine", program], line))
    for series in times:
        print("%.1f %.1f %.1f" % (statistics.median(series), min(series), max(series)))


if __name__ == "__main__":
    main()
