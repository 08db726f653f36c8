#!/usr/bin/env bash
# Checks that the includes of src/ point down the layers only: the driver
# on top, then the stages (the bulletin above the tally, the scan beside
# them), the settings, and the support routines at the bottom; the viewer
# stands apart on the support routines. Tests beside the code keep to the
# layer of their folder, and they alone may use the reference file services
# of tests/reference. Prints each include that points elsewhere.
set -euo pipefail
root=${1:?usage: include_layers_check.sh SOURCE_ROOT}
declare -A allowed=(
  [driver]="driver bulletin tally scan settings support"
  [bulletin]="bulletin tally settings support"
  [tally]="tally settings support"
  [scan]="scan settings support"
  [settings]="settings support"
  [support]="support"
  [view]="view support"
)
check() {
  # The layer is the first folder below SOURCES: src/support/posix/ is of
  # the support layer.
  local file=$1 sources=$2 folder included target
  folder=${file#"$sources"/}
  folder=${folder%%/*}
  if [ -z "${allowed[$folder]+x}" ]; then
    echo "$file: a folder of src/ without a layer"
    return 1
  fi
  local status=0
  while IFS= read -r included; do
    target=${included%%/*}
    # The reference file services of tests/reference are for tests only.
    if [ "$target" = reference ] && [[ "$file" != *_test.cc ]]; then
      echo "$file: includes \"$included\", which only tests may use"
      status=1
      continue
    fi
    # A file of tests/ or of a library: not one of the layers.
    [ "$target" = "$included" ] || [ ! -d "$root/src/$target" ] && continue
    if ! [[ " ${allowed[$folder]} " == *" $target "* ]]; then
      echo "$file: includes \"$included\", above or beside the $folder layer"
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  return $status
}
status=0
while IFS= read -r file; do
  check "$file" "$root/src" || status=1
done < <(find "$root/src" -name "*.cc" -o -name "*.h" | sort)
# The check must catch a stage that reaches up: try it on one.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
mkdir -p "$probe/scan/deeper"
printf '#include "driver/screen.h"\n' >"$probe/scan/deeper/probe.cc"
if check "$probe/scan/deeper/probe.cc" "$probe" >/dev/null; then
  echo "the check let a scan file include driver/screen.h"
  status=1
fi
printf '#include "reference/file_open.h"\n' >"$probe/scan/uses.cc"
cp "$probe/scan/uses.cc" "$probe/scan/uses_test.cc"
if check "$probe/scan/uses.cc" "$probe" >/dev/null ||
    ! check "$probe/scan/uses_test.cc" "$probe" >/dev/null; then
  echo "the check did not keep the reference services to the tests"
  status=1
fi
[ $status -eq 0 ] && echo "includes point down the layers"
exit $status
