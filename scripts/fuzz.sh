#!/usr/bin/env bash
# make fuzz: builds every libFuzzer target under fuzz/ with clang and runs
# each for FUZZ_SECONDS (default 60) on its seed corpus. A target is an
# executable named fuzz_NAME built from fuzz/NAME/; its seeds are in
# fuzz/NAME/corpus. Inputs that crash or hang are copied into
# fuzz/NAME/regressions, which the normal test run replays.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${FUZZ_SECONDS:-60}"
only="${FUZZ_TARGET:-}"
if [ ! -f build/fuzz/CMakeCache.txt ]; then
  cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPW_FUZZ=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ || exit 1
fi
cmake --build build/fuzz -j"$(nproc)" || exit 1

status=0
for folder in fuzz/*/; do
  name="$(basename "$folder")"
  [ -n "$only" ] && [ "$only" != "$name" ] && continue
  program="build/fuzz/fuzz/$name/fuzz_$name"
  [ -x "$program" ] || continue
  work="build/fuzz/work/$name"
  mkdir -p "$work/corpus" "$work/artifacts" "$folder/regressions"
  echo "== fuzz_$name for ${seconds}s"
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
             -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
             "$work/corpus" "$folder/corpus" 2>&1 | tail -n 30 || status=1
  for found in "$work"/artifacts/*; do
    [ -f "$found" ] || continue
    cp "$found" "$folder/regressions/"
    echo "new regression input: $folder/regressions/$(basename "$found")"
    status=1
  done
  rm -f "$work"/artifacts/*
done
exit $status
