#!/usr/bin/env bash
# Start-up time under Wine: from the start of the process to the trace
# window's first line ("Debugging window.") on Page Wisp's standard output,
# beside pagewisp-minimal-window (one window class, one shown window, one
# line) in the same Wine server. The two run alternately, LAUNCH_BENCH_RUNS
# times each (12), first with the Wine server and both programs pinned to
# the idlest CPU (stable figures), then unpinned. Goal: Page Wisp's median
# within 20 ms of the minimal program's.
set -euo pipefail
source_root="@PROJECT_SOURCE_DIR@"
source "$source_root/bench/wine_bench.sh"
runs="${LAUNCH_BENCH_RUNS:-12}"
goal_ms=20

bench_build_windows pagewisp pagewisp-minimal-window
program="$bench_win/pagewisp.exe"
minimal="$bench_win/pagewisp-minimal-window.exe"

cpu="${LAUNCH_BENCH_CPU:-$(bench_idlest_cpu)}"
echo "median of $runs alternating runs, ms from process start to the first line; pinned: the Wine server and the programs on CPU $cpu"
printf '%-8s %11s %11s %11s %7s\n' cpu minimal_ms pagewisp_ms difference goal
for pin in "$cpu" ""; do
  bench_wine_server "$pin"
  # One start of each first, so that neither pays for files read cold.
  figures="$(python3 "$source_root/bench/launch/launch_times.py" 1 "$pin" \
               "Minimal window." "$minimal" "Debugging window." "$program" >/dev/null &&
             python3 "$source_root/bench/launch/launch_times.py" "$runs" "$pin" \
               "Minimal window." "$minimal" "Debugging window." "$program")"
  minimal_ms="$(sed -n 1p <<<"$figures" | cut -d' ' -f1)"
  program_ms="$(sed -n 2p <<<"$figures" | cut -d' ' -f1)"
  difference="$(awk -v a="$program_ms" -v b="$minimal_ms" 'BEGIN { printf "%+.1f", a - b }')"
  label=free run=free
  [ -n "$pin" ] && label="cpu $pin" run=pinned
  printf '%-8s %11s %11s %11s %7s\n' "$label" "$minimal_ms" "$program_ms" "$difference" "<= +$goal_ms"
  python3 "$source_root/bench/verdict.py" "start-up beside a minimal window program" "$run" \
          "$difference" "<=" "+$goal_ms" ms
done
bench_wine_server_stop
