#!/usr/bin/env bash
# The real program with GIFs whose headers declare 65535 x 65535 and
# 30000 x 30000 pixels of one colour, opened through Open URL, served in
# 4 KB pieces and as a file (program_test's huge-GIF test, which prints one
# figure line per run): the longest a message round trip to the frame waited
# while the file loaded and painted, and the time from the close request to
# the end of the program, after the load and in the middle of it. Pinned:
# the Wine server, the test and the program on one CPU; then free.
# Goals: every round trip within 0.25 s; every exit within 1 s.
set -euo pipefail
source_root="@PROJECT_SOURCE_DIR@"
source "$source_root/bench/wine_bench.sh"
cpu="${GIF_BOMB_BENCH_CPU:-$(bench_idlest_cpu)}"

bench_build_windows pagewisp program_test
tests="$bench_win/tests/shell"

echo "pinned: the Wine server, the test and the program on CPU $cpu"
printf '%-48s %-6s %12s %6s %8s %6s\n' run cpu unanswered goal exit_s goal
for pin in "$cpu" ""; do
  bench_wine_server "$pin"
  run=(wine)
  [ -n "$pin" ] && run=(taskset -c "$pin" wine)
  (cd "$tests" && "${run[@]}" ./program_test.exe --gtest_filter='*HugeDeclaredGif*' 2>/dev/null | tr -d '\r') |
    python3 -c '
import re, sys
cpu = sys.argv[1]
seen = 0
for line in sys.stdin:
    m = re.match(r"\[  figure  \] (.*): longest unanswered ([0-9.]+) s, exit ([0-9.]+) s", line)
    if not m:
        continue
    seen += 1
    name, unanswered, exit_s = m.group(1), float(m.group(2)), float(m.group(3))
    print("%-48s %-6s %12.3f %6s %8.3f %6s" % (name, cpu, unanswered, "met" if unanswered <= 0.25 else "missed",
                                              exit_s, "met" if exit_s <= 1 else "missed"))
if not seen:
    sys.exit("program_test gave no figures")
' "${pin:-free}"
done
bench_wine_server_stop
