#!/usr/bin/env bash
# make bench: an optimised native build of the platform-free modules and
# every benchmark under bench/, each run in turn. A benchmark is an
# executable named bench_* in its own folder under bench/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ ! -f build/bench/CMakeCache.txt ]; then
  cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DPW_BENCH=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
fi
cmake --build build/bench -j"$(nproc)"
status=0
for program in $(find build/bench/bench -maxdepth 2 -type f -name 'bench_*' -perm -u+x | sort); do
  echo "== $(basename "$program")"
  (cd "$(dirname "$program")" && "./$(basename "$program")") || status=1
done
exit $status
