#!/usr/bin/env python3
"""A benchmark row's figure held against its goal, in one form for every
benchmark, so that make bench can list every goal together at its end.

  verdict.py ROW RUN VALUE OP GOAL [UNIT]

ROW names the row ("fetch text/plain 10 MB, to its floor"), RUN says how it
ran ("pinned", "free", or "-" where pinning means nothing), VALUE is the
measured figure as it should be shown, OP is "<=" or ">=", GOAL the figure
the row is held to and UNIT what both are in ("x", "ms", "bytes"). Prints
one line ending in "met" or "missed" and, when the environment names a file
in BENCH_SUMMARY, appends the same line to it. A missed goal is a finding,
not a failure of the benchmark: the exit status is 0 either way.

Python benchmarks can import it and call verdict() with the same values.
"""
import os
import sys

OPERATORS = {"<=": lambda value, goal: value <= goal, ">=": lambda value, goal: value >= goal}


def verdict(row, run, value, op, goal, unit=""):
    met = OPERATORS[op](float(value), float(goal))
    suffix = " " + unit if unit else ""
    line = "%-44s %-6s %14s   goal %s %s%s   %s" % (row, run, "%s%s" % (value, suffix), op, goal, suffix,
                                                 "met" if met else "missed")
    print(line, flush=True)
    summary = os.environ.get("BENCH_SUMMARY")
    if summary:
        with open(summary, "a") as out:
            out.write(line + "\n")
    return met


if __name__ == "__main__":
    if len(sys.argv) not in (6, 7) or sys.argv[4] not in OPERATORS:
        sys.exit(__doc__)
    verdict(*sys.argv[1:])
