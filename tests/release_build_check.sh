#!/usr/bin/env bash
# Builds the whole tree, the programs, the tests and the benchmarks, in
# Release with g++ and with clang++, every source compiled anew, and fails
# when the compilers' or CMake's output holds a warning. The builds use
# VORLIX_WERROR=ON, so this catches what -Werror lets through: a warning
# kept by -Wno-error=..., or one from a file built without the project's
# flags.
#
#   [VORLIX_JOBS=N] tests/release_build_check.sh
#   (builds in build/release-g++ and build/release-clang++; N jobs, by
#   default the number of processors up to 8)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/jobs.sh"
set_jobs 8
failures=0
for compiler in g++ clang++; do
  build=$root/build/release-$compiler
  log=$build.log
  echo "== Release build with $compiler"
  if ! command -v "$compiler" >/dev/null; then
    echo "FAIL: no $compiler"
    failures=$((failures + 1))
    continue
  fi
  if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DCMAKE_CXX_COMPILER="$compiler" -DVORLIX_BENCH=ON -DVORLIX_WERROR=ON &&
         cmake --build "$build" --clean-first -j "$jobs"; } >"$log" 2>&1; then
    cat "$log"
    echo "FAIL: the Release build with $compiler failed"
    failures=$((failures + 1))
    continue
  fi
  compiled=$(grep -c 'Building CXX object' "$log")
  if [ "$compiled" -eq 0 ]; then
    echo "FAIL: the Release build with $compiler compiled nothing"
    failures=$((failures + 1))
  elif grep -qiE 'warning:|CMake Warning' "$log"; then
    grep -iE -A3 'warning:|CMake Warning' "$log" | head -40
    echo "FAIL: the Release build with $compiler warns (log: $log)"
    failures=$((failures + 1))
  else
    echo "$compiler: $compiled sources compiled in Release, no warning"
  fi
done
[ "$failures" -eq 0 ] || exit 1
