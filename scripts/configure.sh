#!/usr/bin/env bash
# Configures the three build trees once; later runs only rebuild.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# PW_BUILD_DIR lets several people build side by side in one checkout.
top="${PW_BUILD_DIR:-build}"
if [ ! -f "$top/host"/CMakeCache.txt ]; then
  cmake -S . -B "$top/host" -DCMAKE_BUILD_TYPE=Debug -DPW_SANITIZE=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
fi
if [ ! -f "$top/win"/CMakeCache.txt ]; then
  cmake -S . -B "$top/win" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
fi
# The same program for 32-bit Windows.
if [ ! -f "$top/win32"/CMakeCache.txt ]; then
  cmake -S . -B "$top/win32" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake"
fi
