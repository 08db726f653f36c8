#!/usr/bin/env bash
# Builds vorlix and runs every test twice: in a normal build, and in a build
# with the address and undefined-behaviour sanitizers; once more in a build
# that uses the portable scan paths; then the linters, each fuzz target for
# a few seconds, and the cross builds for aarch64, armhf and s390x under
# qemu-user (tools/cross_test.sh); last the Debian packages, built
# (tools/make_packages.sh) and checked, installed and removed
# (tests/package_check.sh), and the Release builds with g++ and clang++,
# which must not warn (tests/release_build_check.sh). Any failure fails.
# Its own builds are made with VORLIX_WERROR=ON.
#
#   [VORLIX_JOBS=N] tools/run_tests.sh   (N build and test jobs, by default
#                                         the number of processors)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/jobs.sh"
set_jobs
"$root/tools/install_deps.sh" all
# A faketime wrapper killed by a signal leaves a semaphore and shared memory
# named by its process id, and a later wrapper with the same id refuses to
# start; those of processes that no longer run are removed first.
for leftover in /dev/shm/sem.faketime_sem_* /dev/shm/faketime_shm_*; do
  [ -e "$leftover" ] || continue
  pid=${leftover##*_}
  if ! kill -0 "$pid" 2>/dev/null; then
    rm -f "$leftover"
  fi
done
run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DVORLIX_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}
echo "== normal build"
run_suite "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== sanitized build"
run_suite "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DVORLIX_SANITIZE=ON
echo "== portable build: the scan paths of the targets without x86 vectors"
run_suite "$root/build/portable" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLIX_PORTABLE=ON
echo "== clang-tidy and cppcheck"
"$root/tools/lint.sh"
echo "== fuzz targets, a few seconds each"
"$root/fuzz/run_fuzzers.sh" "${VORLIX_FUZZ_SECONDS:-10}"
echo "== cross builds, tests under qemu-user"
"$root/tools/cross_test.sh"
echo "== Debian packages: built, checked, installed and removed"
"$root/tools/make_packages.sh"
"$root/tests/package_check.sh"
echo "== Release builds with g++ and clang++, free of warnings"
"$root/tests/release_build_check.sh"
