#!/usr/bin/env bash
# Checks the shipped systemd units with systemd-analyze verify: no error
# and no warning, and the service ordered after a synchronised clock and
# after the log rotation.
# Exits with 77 (skipped) where systemd-analyze is missing or cannot
# verify even a plain unit here.
#
#   systemd_units_check.sh PROGRAM SOURCE_DIR
set -euo pipefail
program=$1 root=$2
units=$root/examples/systemd

if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "SKIP: systemd-analyze is not installed"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The units name the manual page; man finds it here, as once installed.
mkdir -p "$work/man/man1"
cp "$root/man/vorlix.1" "$work/man/man1/"
export MANPATH=$work/man

# A plain unit first: where even that does not verify, this machine cannot
# tell anything about ours.
printf '[Unit]\nDescription=plain\n[Service]\nType=oneshot\nExecStart=/bin/true\n' \
  >"$work/plain.service"
if ! out=$(systemd-analyze verify "$work/plain.service" 2>&1) || [ -n "$out" ]; then
  echo "SKIP: systemd-analyze verify does not run here: $out"
  exit 77
fi

# The units as shipped, but for the program's path: the built program
# stands where the installed one would.
mkdir "$work/units"
cp "$units/vorlix.service" "$units/vorlix.timer" "$work/units/"
installed=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$units/vorlix.service")
sed -i "s|^ExecStart=$installed|ExecStart=$(readlink -f "$program")|" \
  "$work/units/vorlix.service"
failures=0
if ! out=$(systemd-analyze verify "$work/units/vorlix.service" \
             "$work/units/vorlix.timer" 2>&1) || [ -n "$out" ]; then
  echo "FAIL: systemd-analyze verify: $out"
  failures=$((failures + 1))
fi

# Both lines stand in the [Unit] section of the service.
unit_section=$(sed -n '/^\[Unit\]/,/^\[/p' "$units/vorlix.service")
for line in Wants=time-sync.target After=time-sync.target \
  After=logrotate.service; do
  if ! grep -qx "$line" <<<"$unit_section"; then
    echo "FAIL: vorlix.service has no $line in [Unit]"
    failures=$((failures + 1))
  fi
done
if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "the systemd units verify"
