#!/usr/bin/env bash
# Checks that the project's own code builds for an ARMv6 Raspberry Pi (a
# Pi 1, Zero or Zero W), as the README's native build on Raspberry Pi OS
# makes it: every object of the programs, compiled by the armhf cross
# compiler with that system's flags (-march=armv6+fp -marm -mfpu=vfp
# -mfloat-abi=hard), must be ARMv6 code (readelf -A: Tag_CPU_arch v6) with
# no Thumb-2 and no NEON, and the scan must take the portable examiner
# (no x86 examiner among the objects), and the programs must link.
# Debian's own armhf start files and
# libraries are ARMv7, so the programs linked here do not run on a Pi 1;
# the objects are what a native build there compiles. Skipped, with a
# message and status 77, where the cross compiler or the target's
# compression libraries are not installed.
#
#   [VORLIX_JOBS=N] tests/armv6_objects_check.sh SOURCE_DIR
set -uo pipefail
source=$1
source "$source/tools/jobs.sh"
set_jobs
flags='-march=armv6+fp -marm -mfpu=vfp -mfloat-abi=hard'
if ! command -v arm-linux-gnueabihf-g++ >/dev/null; then
  echo "SKIPPED: no arm-linux-gnueabihf-g++ (package g++-arm-linux-gnueabihf)"
  exit 77
fi
for package in zlib1g-dev libbz2-dev liblzma-dev libzstd-dev; do
  if ! dpkg -s "$package:armhf" >/dev/null 2>&1; then
    echo "SKIPPED: $package:armhf is not installed (tools/install_deps.sh all)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
if ! cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
       -DBUILD_TESTING=OFF -DVORLIX_COMPRESSION=ON -DVORLIX_WERROR=ON \
       -DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchains/arm-linux-gnueabihf.cmake" \
       -DCMAKE_CXX_FLAGS="$flags" >"$work/configure.log" 2>&1 ||
   ! cmake --build "$build" -j "$jobs" >"$work/build.log" 2>&1; then
  cat "$work/configure.log" "$work/build.log" 2>/dev/null | tail -40
  echo "FAIL: the build with $flags failed"
  exit 1
fi

# shellcheck source=tests/script_util.sh
. "$(dirname "$0")/script_util.sh"
mapfile -t objects < <(find "$build/CMakeFiles" -name '*.o' | LC_ALL=C sort)
[ ${#objects[@]} -ge 20 ] || fail "only ${#objects[@]} objects were built"
for object in "${objects[@]}"; do
  name=${object#"$build/CMakeFiles/"}
  attributes=$(readelf -A "$object" 2>&1)
  grep -qE '^ *Tag_CPU_arch: v6$' <<<"$attributes" ||
    fail "$name: $(grep -E 'Tag_CPU_arch:' <<<"$attributes" || echo 'no Tag_CPU_arch')"
  grep -q 'Thumb-2' <<<"$attributes" && fail "$name: Thumb-2 code"
  grep -qE 'Tag_Advanced_SIMD_arch|Tag_FP_arch: VFPv[34]' <<<"$attributes" &&
    fail "$name: $(grep -E 'Tag_Advanced_SIMD_arch|Tag_FP_arch' <<<"$attributes")"
  case $name in
    *short_lines_sse2* | *short_lines_avx2*) fail "$name: an x86 examiner in an ARM build" ;;
  esac
done
# 64-bit atomics are library calls on ARMv6: the build must have found
# that and linked libatomic, or the programs above would not have linked.
if nm -u "${objects[@]}" 2>/dev/null | grep -qE ' __atomic_' &&
   ! grep -q -- '-latomic' "$build/build.ninja"; then
  fail "objects call libatomic's routines, and the programs do not link it"
fi
example=$(readelf -A "${objects[0]}" | grep -E 'Tag_(CPU_arch|ARM_ISA_use|THUMB_ISA_use|FP_arch):' |
          sed 's/^ *//' | tr '\n' ';' | sed 's/;$//; s/;/; /g')
end_if_failed "the ARMv6 objects"
echo "${#objects[@]} objects built with $flags: each Tag_CPU_arch v6, no Thumb-2, no NEON"
echo "  (${objects[0]#"$build/CMakeFiles/"}: $example)"
