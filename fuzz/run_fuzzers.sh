#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 20)
# from a copy of its seed corpus. Fails when any target finds an input that
# breaks a property; the input is left in build/fuzz/findings/<target>/.
#
#   [VORLIX_JOBS=N] fuzz/run_fuzzers.sh [SECONDS]   (N build jobs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/jobs.sh"
set_jobs
seconds=${1:-20}
build="$root/build/fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLIX_FUZZ=ON -DBUILD_TESTING=OFF \
  -DVORLIX_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
status=0
for target in day_number number_mask fields line_reader log_ranges whole_run decompress; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  cp "$root/fuzz/corpus/$target/"* "$corpus/"
  # Inputs once found faulty are run first, as regression cases.
  if [ -d "$root/fuzz/regressions/$target" ]; then
    "$build/${target}_fuzz" "$root/fuzz/regressions/$target/"* || status=1
  fi
  echo "== $target: $seconds s"
  if ! "$build/${target}_fuzz" -max_total_time="$seconds" -max_len=4096 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" \
      2> "$build/$target.log"; then
    status=1
    echo "   FAILED: see $build/$target.log and $findings/"
  fi
  grep -E "stat::number_of_executed_units|^Done|DONE" "$build/$target.log" | tail -2 | sed 's/^/   /'
done
exit $status
