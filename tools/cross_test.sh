#!/usr/bin/env bash
# Builds vorlix with Debian's cross compilers and runs the suite under
# qemu-user, for 64-bit ARM (aarch64), 32-bit ARM with hard float (armhf)
# and 64-bit big-endian s390x: the goldens byte for byte show what sizes
# and byte order change. GoogleTest is built from Debian's sources with the
# cross compiler. A target whose packages cannot be installed here is
# reported as SKIPPED; a failed build or test fails the script.
#
# Each target is built with its own Debian compression libraries, installed
# as a foreign architecture (zlib1g-dev:arm64 and the rest), and with
# VORLIX_COMPRESSION=ON, so that no compressed-log test is skipped for want
# of them. Where they cannot be installed beside this machine's packages
# (s390x, whose C library in the mirror is of another version than the
# machine's), the target is built without them and its compressed-log
# tests skip; the summary says so. After the armhf suite the objects are
# built for an ARMv6 Pi as well (tests/armv6_objects_check.sh).
#
#   [VORLIX_JOBS=N] tools/cross_test.sh [TRIPLE...]   (default: all three)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/jobs.sh"
set_jobs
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
    # zlib1g-dev beside zlib1g-dev:arm64 is asked for as the machine's own.
    dpkg -s "$package" >/dev/null 2>&1 ||
      dpkg -s "$package:$(dpkg --print-architecture)" >/dev/null 2>&1 ||
      missing+=("$package")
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

# Installs the compression libraries of the Debian architecture $1 as
# multiarch packages, adding the architecture to dpkg first; returns
# non-zero, leaving dpkg as it was, when they cannot be installed.
install_target_libraries() {
  local arch=$1 added=no package
  local packages=(zlib1g-dev libbz2-dev liblzma-dev libzstd-dev)
  local missing=()
  for package in "${packages[@]}"; do
    dpkg -s "$package:$arch" >/dev/null 2>&1 || missing+=("$package:$arch")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    "${sudo_cmd[@]}" dpkg --add-architecture "$arch" || return 1
    added=yes
    updated=no
  fi
  if install_missing "${missing[@]}"; then
    return 0
  fi
  if [ "$added" = yes ]; then
    "${sudo_cmd[@]}" dpkg --remove-architecture "$arch" || true
  fi
  return 1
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
  case $triple in
    aarch64-linux-gnu) arch=arm64 ;;
    arm-linux-gnueabihf) arch=armhf ;;
    s390x-linux-gnu) arch=s390x ;;
    *) arch=unknown ;;
  esac
  compression=ON
  note=
  if ! install_target_libraries "$arch"; then
    compression=AUTO
    note="; compressed-log tests skipped: the $arch compression libraries cannot be installed beside this machine's packages"
    echo "NOTE: zlib1g-dev:$arch and the others cannot be installed here; built without compressed logs"
  fi
  start=$SECONDS
  log=$build.ctest.log
  if cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVORLIX_GTEST_FROM_SOURCE=ON \
       -DVORLIX_COMPRESSION="$compression" -DVORLIX_WERROR=ON >/dev/null &&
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
  summary+=("$triple: $outcome, $count tests ($skipped of them skipped), $((SECONDS - start)) s$note")
  if [ "$triple" = arm-linux-gnueabihf ]; then
    echo "== objects for an ARMv6 Raspberry Pi"
    status=0
    VORLIX_JOBS=$jobs bash "$root/tests/armv6_objects_check.sh" "$root" || status=$?
    case $status in
      0) summary+=("ARMv6 objects: passed") ;;
      77) summary+=("ARMv6 objects: SKIPPED") ;;
      *) summary+=("ARMv6 objects: FAILED"); failed=1 ;;
    esac
  fi
done
echo "== cross targets"
printf '  %s\n' "${summary[@]}"
exit "$failed"
