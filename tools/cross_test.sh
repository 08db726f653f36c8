#!/usr/bin/env bash
# Builds vorlix with Debian's cross compilers and runs the suite under
# qemu-user, for 64-bit ARM (aarch64), 32-bit ARM with hard float (armhf)
# and 64-bit big-endian s390x: the goldens byte for byte show what sizes
# and byte order change. GoogleTest is built from Debian's sources with the
# cross compiler. A target whose packages cannot be installed here is
# reported as SKIPPED; a failed build or test fails the script.
#
#   tools/cross_test.sh [TRIPLE...]   (default: all three)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
triples=("$@")
[ ${#triples[@]} -gt 0 ] ||
  triples=(aarch64-linux-gnu arm-linux-gnueabihf s390x-linux-gnu)

# Tests left out under emulation, each with its reason:
# - ConcurrentRuns.*: they fork the program from several threads at once,
#   and qemu-user can deadlock a child forked while other emulated threads
#   run (seen on s390x); the x86-64 suites run them.
# - OutOfMemory.OnSeveralThreadsAtOnceGivesOneMessage: a forked child whose
#   eight emulated threads fail allocations at once hung under qemu-user
#   until it was killed (seen on aarch64); the x86-64 suites run it.
excluded='^(ConcurrentRuns\.|OutOfMemory\.OnSeveralThreadsAtOnceGivesOneMessage$)'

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
  if ! install_missing "g++-$triple" qemu-user googletest nlohmann-json3-dev ||
     ! command -v "$triple-g++" >/dev/null; then
    echo "SKIPPED: the cross compiler or qemu-user for $triple cannot be installed here"
    summary+=("$triple: SKIPPED (toolchain not installable)")
    continue
  fi
  # The programs run on the target's own C library and C++ runtime,
  # installed for its architecture beside the machine's, so that qemu-user
  # needs no prefix: with one it would take the prefix for "/" itself, and
  # a root run's walk of its paths from "/" would meet the prefix.
  case $triple in
    aarch64-linux-gnu) arch=arm64 ;;
    arm-linux-gnueabihf) arch=armhf ;;
    s390x-linux-gnu) arch=s390x ;;
    *) arch=unknown ;;
  esac
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    "${sudo_cmd[@]}" dpkg --add-architecture "$arch" && updated=no
  fi
  # Where it cannot be (the mirror's version for the target differs from
  # the machine's), the emulator takes the cross compiler's libraries as its
  # prefix, and the suite runs as nobody: its configurations are then
  # nobody's, so no run walks its paths from "/", and the tests that need
  # root skip, each saying so.
  prefix=/
  runner=()
  if ! install_missing "libc6:$arch" "libstdc++6:$arch" "libgcc-s1:$arch"; then
    prefix=/usr/$triple
    runner=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    echo "the runtime for $arch cannot be installed beside the machine's:" \
         "the suite runs under the prefix $prefix as nobody"
  fi
  start=$SECONDS
  log=$build.ctest.log
  if cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVORLIX_GTEST_FROM_SOURCE=ON \
       -DVORLIX_QEMU_PREFIX="$prefix" >/dev/null &&
     cmake --build "$build" -j "$jobs" &&
     { [ ${#runner[@]} -eq 0 ] || chown -R nobody:nogroup "$build"; } &&
     "${runner[@]}" ctest --test-dir "$build" --output-on-failure -j "$jobs" \
       --timeout 300 -E "$excluded" 2>&1 | tee "$log"; then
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
