#!/usr/bin/env bash
# make bench: an optimised native build of the platform-free modules and
# every benchmark under bench/, each run in turn. A benchmark is an
# executable named bench_* in its own folder under bench/. Each row held to
# a goal is also written through bench/verdict.py into a summary, which is
# printed at the end: every goal, pinned and free, with "met" or "missed".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ ! -f build/bench/CMakeCache.txt ]; then
  cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DPW_BENCH=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
fi
cmake --build build/bench -j"$(nproc)"
status=0
BENCH_SUMMARY="$(mktemp)"
export BENCH_SUMMARY
trap 'rm -f "$BENCH_SUMMARY"' EXIT
for program in $(find build/bench/bench -maxdepth 2 -type f -name 'bench_*' -perm -u+x | sort); do
  echo "== $(basename "$program")"
  (cd "$(dirname "$program")" && "./$(basename "$program")") || status=1
done
echo "== goals"
cat "$BENCH_SUMMARY"
exit $status
