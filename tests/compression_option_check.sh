#!/usr/bin/env bash
# Checks what VORLIX_COMPRESSION makes of a configure run with one of the
# four compression libraries hidden from CMake (CMAKE_DISABLE_FIND_PACKAGE_X):
# ON, and a package build, which takes ON by default, stop at configure time
# and name the library missing; AUTO goes on with a CMake warning that names
# it; OFF goes on with no warning; any other value is refused.
#
#   tests/compression_option_check.sh CMAKE SOURCE_DIR
set -uo pipefail
cmake=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/script_util.sh
. "$(dirname "$0")/script_util.sh"

# The libraries as CMake's find_package names them, and as the configure
# error must name them.
libraries=(
  "ZLIB|zlib (Debian package zlib1g-dev)"
  "BZip2|libbz2 (Debian package libbz2-dev)"
  "LibLZMA|liblzma (Debian package liblzma-dev)"
  "zstd|libzstd (Debian package libzstd-dev)"
)

# Configures the tree into a folder of its own with the arguments given;
# sets $status, $output and $flat, the output with each run of spaces and
# line ends as one space (CMake folds long messages).
configure() {
  local build=$work/build-$RANDOM$RANDOM
  status=0
  output=$("$cmake" -S "$source" -B "$build" -DBUILD_TESTING=OFF "$@" 2>&1) || status=$?
  flat=$(tr -s '[:space:]' ' ' <<<"$output")
  rm -rf "$build"
}

for entry in "${libraries[@]}"; do
  package=${entry%%|*}
  name=${entry#*|}
  hide=-DCMAKE_DISABLE_FIND_PACKAGE_$package=ON
  for mode in -DVORLIX_COMPRESSION=ON -DVORLIX_DEBIAN_PACKAGE=ON; do
    configure "$mode" "$hide"
    if [ "$status" -eq 0 ]; then
      fail "$mode with $package hidden: configure went through"
    elif ! grep -qF "VORLIX_COMPRESSION is ON, but not found: $name" <<<"$flat"; then
      fail "$mode with $package hidden: the error does not name $name: $(grep -A3 'CMake Error' <<<"$output")"
    else
      echo "$mode, $package hidden: stops, naming $name"
    fi
  done
  configure -DVORLIX_COMPRESSION=AUTO "$hide"
  if [ "$status" -ne 0 ]; then
    fail "AUTO with $package hidden: configure failed: $(grep -A3 'CMake Error' <<<"$output")"
  elif ! grep -q '^CMake Warning' <<<"$output" ||
       ! grep -qF "compressed logs not supported in this build, not found: $name" <<<"$flat"; then
    fail "AUTO with $package hidden: no warning naming $name"
  else
    echo "AUTO, $package hidden: goes on with a warning naming $name"
  fi
done

configure -DVORLIX_COMPRESSION=OFF
if [ "$status" -ne 0 ]; then
  fail "OFF: configure failed: $(grep -A3 'CMake Error' <<<"$output")"
elif grep -q '^CMake Warning' <<<"$output" ||
     ! grep -qF 'compressed logs: not read (VORLIX_COMPRESSION=OFF)' <<<"$output"; then
  fail "OFF: a warning, or no line saying that compressed logs are not read"
else
  echo "OFF: goes on without the libraries and without a warning"
fi

configure -DVORLIX_COMPRESSION=ON
if [ "$status" -ne 0 ] ||
   ! grep -qF 'compressed logs: gzip, bzip2, xz and zstd are read' <<<"$output"; then
  fail "ON with every library here: $(grep -A3 'CMake Error' <<<"$output")"
else
  echo "ON, every library here: reads the four formats"
fi

configure -DVORLIX_COMPRESSION=MAYBE
if [ "$status" -eq 0 ] || ! grep -qF "give ON, OFF or AUTO" <<<"$flat"; then
  fail "VORLIX_COMPRESSION=MAYBE was not refused"
else
  echo "MAYBE: refused"
fi

end_if_failed "VORLIX_COMPRESSION"
echo "VORLIX_COMPRESSION: every check passed"
