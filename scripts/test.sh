#!/usr/bin/env bash
# make test: configure and build both trees, run every test (host tests
# natively, Windows tests under Wine), print CTest's summary.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs=$(nproc)

scripts/configure.sh || exit 1
cmake --build build/host -j"$jobs" || exit 1
cmake --build build/win -j"$jobs" || exit 1

source scripts/wine-env.sh
pw_wine_start
trap pw_wine_stop EXIT

status=0
echo "== host tests (native, ASan/UBSan)"
ctest --test-dir build/host --output-on-failure -j"$jobs" || status=1
echo "== Windows tests (Wine)"
ctest --test-dir build/win --output-on-failure -j"$jobs" || status=1
exit $status
