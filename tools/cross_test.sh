#!/usr/bin/env bash
# Builds vorlix with Debian's cross compilers and runs the suite under
# qemu-user, for 64-bit ARM (aarch64), 32-bit ARM with hard float (armhf)
# and 64-bit big-endian s390x: the goldens byte for byte show what sizes
# and byte order change. GoogleTest is built from Debian's sources with the
# cross compiler. A target whose packages cannot be installed here is
# reported as SKIPPED; a failed build or test fails the script.
#
#   [VORLIX_JOBS=N] tools/cross_test.sh [TRIPLE...]   (default: all three)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${VORLIX_JOBS:-$(nproc)}
triples=("$@")
[ ${#triples[@]} -gt 0 ] ||
  triples=(aarch64-linux-gnu arm-linux-gnueabihf s390x-linux-gnu)

# Tests left out under emulation, each with its reason:
# - ConcurrentRuns.*: they fork the program from several threads at once,
#   and qemu-user can deadlock a child forked while other emulated threads
#   run (seen on s390x and armhf); the x86-64 suites run them.
excluded='^ConcurrentRuns\.'

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
updated=no

# Installs the Debian packages named when any is missing; returns non-zero
# when they cannot be had.
install_missing() {
  local missing=() package
  for package in "$@"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "installing: ${missing[*]}"
  if [ "$updated" = no ]; then
    "${sudo_cmd[@]}" apt-get update -qq || return 1
    updated=yes
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
    "${missing[@]}" >/dev/null
}

summary=()
failed=0
for triple in "${triples[@]}"; do
  toolchain=$root/cmake/toolchains/$triple.cmake
  build=$root/build/cross-$triple
  echo "== cross build for $triple, tests under qemu-user"
  if [ ! -f "$toolchain" ]; then
    echo "no toolchain file $toolchain"
    summary+=("$triple: FAILED (no toolchain file)")
    failed=1
    continue
  fi
  if ! install_missing "g++-$triple" qemu-user googletest ||
     ! command -v "$triple-g++" >/dev/null; then
    echo "SKIPPED: the cross compiler or qemu-user for $triple cannot be installed here"
    summary+=("$triple: SKIPPED (toolchain not installable)")
    continue
  fi
  start=$SECONDS
  log=$build.ctest.log
  if cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVORLIX_GTEST_FROM_SOURCE=ON >/dev/null &&
     cmake --build "$build" -j "$jobs" &&
     ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 \
       -E "$excluded" 2>&1 | tee "$log"; then
    outcome=passed
  else
    outcome=FAILED
    failed=1
  fi
  count=$(grep -oE 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" 2>/dev/null |
          grep -oE '[0-9]+$' || echo 0)
  skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .*\(Skipped\)$' "$log" 2>/dev/null || true)
  summary+=("$triple: $outcome, $count tests ($skipped of them skipped), $((SECONDS - start)) s")
done
echo "== cross targets"
printf '  %s\n' "${summary[@]}"
exit "$failed"
