#!/usr/bin/env bash
# make test: configure and build the three trees, run every test (host
# tests natively, both Windows trees' tests under Wine), print CTest's
# summaries.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs=$(nproc)

scripts/configure.sh || exit 1
cmake --build build/host -j"$jobs" || exit 1
cmake --build build/win -j"$jobs" || exit 1
cmake --build build/win32 -j"$jobs" || exit 1

# One Windows tree's suite in its own prefix, with one persistent Wine
# server for the whole run, stopped at the end.
windows_suite() {
  local tree="$1" arch="$2"
  (
    export PW_WINE_ARCH="$arch"
    source scripts/wine-env.sh
    pw_wine_start
    trap pw_wine_stop EXIT
    ctest --test-dir "$tree" --output-on-failure -j"$jobs"
  )
}

status=0
echo "== host tests (native, ASan/UBSan)"
ctest --test-dir build/host --output-on-failure -j"$jobs" || status=1

# The two Windows suites run side by side: much of the 64-bit suite's time
# goes to the desktop test waiting on the screen, which leaves room for the
# 32-bit suite. Its output is shown once it has finished.
win32_log="$(mktemp)"
trap 'rm -f "$win32_log"' EXIT
windows_suite build/win32 win32 >"$win32_log" 2>&1 &
win32_suite=$!
echo "== Windows tests (Wine, 64-bit)"
windows_suite build/win win64 || status=1
wait "$win32_suite" || status=1
echo "== Windows tests (Wine, 32-bit)"
cat "$win32_log"
exit $status
