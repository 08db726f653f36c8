#!/usr/bin/env bash
# Checks the armhf package's preinst: it refuses to install or upgrade on
# an ARMv6 processor, which uname -m names "armv6l" and /proc/cpuinfo's
# model name "(v6l)", with a message that points to the README's section
# on building for a Raspberry Pi, and lets every other processor through.
# uname is faked by a script first on PATH; /proc/cpuinfo by a file mounted
# over it in a mount namespace of its own, which is skipped with a message
# where unshare cannot make one.
#
#   tests/armhf_preinst_check.sh SOURCE_DIR [PREINST]
#   (default: SOURCE_DIR/cmake/debian/armhf/preinst)
set -uo pipefail
source=$1
preinst=${2:-$source/cmake/debian/armhf/preinst}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/script_util.sh
. "$(dirname "$0")/script_util.sh"
section='Building for a Raspberry Pi'
grep -qE "^#+ $section\$" "$source/README.md" ||
  fail "the README has no section '$section' for the message to point to"

# Runs the preinst with the argument $2 under a uname -m of $1; sets
# $status and $errors.
run_preinst() {
  mkdir -p "$work/bin"
  printf '#!/bin/sh\n[ "$1" = -m ] && echo %s\n' "$1" >"$work/bin/uname"
  chmod +x "$work/bin/uname"
  status=0
  errors=$(PATH=$work/bin:$PATH sh "$preinst" "$2" 2>&1 >/dev/null) || status=$?
}

refused() {
  local label=$1
  if [ "$status" -eq 0 ]; then
    fail "$label: the preinst let the package install"
  elif ! grep -qF 'needs an ARMv7 processor or later' <<<"$errors" ||
       ! grep -qF "\"Building
for a Raspberry Pi\" of the README" <<<"$errors"; then
    fail "$label: the message does not say why or point to the README: $errors"
  else
    echo "$label: refused"
  fi
}

accepted() {
  local label=$1
  if [ "$status" -ne 0 ] || [ -n "$errors" ]; then
    fail "$label: ended with $status: $errors"
  else
    echo "$label: accepted"
  fi
}

# uname -m, the preinst's argument, and whether it must refuse.
cases=(
  "armv6l install refuse"
  "armv6l upgrade refuse"
  "armv6l abort-upgrade accept"
  "armv7l install accept"
  "armv7l upgrade accept"
  "armv8l install accept"
  "aarch64 install accept"
)
for entry in "${cases[@]}"; do
  read -r machine argument expected <<<"$entry"
  run_preinst "$machine" "$argument"
  if [ "$expected" = refuse ]; then
    refused "uname -m $machine, preinst $argument"
  else
    accepted "uname -m $machine, preinst $argument"
  fi
done

# A Pi 1 whose kernel reports armv7l (a kernel built for both) still says
# "(v6l)" in /proc/cpuinfo.
if unshare -m true 2>/dev/null; then
  pi1='processor	: 0
model name	: ARMv6-compatible processor rev 7 (v6l)
BogoMIPS	: 697.95
Features	: half thumb fastmult vfp edsp java tls
CPU architecture: 7'
  pi3='processor	: 0
model name	: ARMv7 Processor rev 4 (v7l)
BogoMIPS	: 38.40
Features	: half thumb fastmult vfp edsp neon vfpv3 tls vfpv4 idiva idivt vfpd32 lpae evtstrm crc32
CPU architecture: 7'
  for board in pi1 pi3; do
    printf '%s\n' "${!board}" >"$work/cpuinfo-$board"
    mkdir -p "$work/bin"
    printf '#!/bin/sh\n[ "$1" = -m ] && echo armv7l\n' >"$work/bin/uname"
    chmod +x "$work/bin/uname"
    status=0
    errors=$(PATH=$work/bin:$PATH unshare -m sh -c \
             'mount --bind "$1" /proc/cpuinfo && exec sh "$2" install' \
             sh "$work/cpuinfo-$board" "$preinst" 2>&1 >/dev/null) || status=$?
    if [ "$board" = pi1 ]; then
      refused "uname -m armv7l, /proc/cpuinfo of a Pi 1"
    else
      accepted "uname -m armv7l, /proc/cpuinfo of a Pi 3"
    fi
  done
else
  echo "SKIPPED: the /proc/cpuinfo cases: unshare cannot make a mount namespace here"
fi

end_if_failed "the armhf preinst"
echo "the armhf preinst refuses ARMv6 and accepts the rest"
