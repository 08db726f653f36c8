#!/usr/bin/env bash
# Runs examples/nightly.sh, the script for scheduled runs, with the real
# program on copies of the example board, and checks for each outcome of
# the program the script's exit code, its log line, what it tells standard
# error and what became of the bulletin.
#
#   nightly_check.sh PROGRAM SOURCE_DIR
set -euo pipefail
program=$1 root=$2
script=$root/examples/nightly.sh
golden=$root/tests/golden/example.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $label: $*"
  failures=$((failures + 1))
}

# Writes the example's configuration with lines 3, 4, 5 and 7 as given,
# lines ending in CR LF and an end-of-file mark after the last.
write_config() {
  local file=$1 log=$2 bulletin=$3 header=$4 prefix=$5
  printf '%s\r\n' 'VORLIX configuration' '' "$log" "$bulletin" "$header" 6 \
    "$prefix" ALLFILES.TXT NEWFILES.TXT BBSLIST.TXT >"$file"
  printf '\032' >>"$file"
}

# Each case runs in a board that holds the example's log and header and a
# previous bulletin "OLD". `bulletin` is what HOTFILES.BBS holds after the
# run: the golden one, or still the old one. In `text`, @DIR@ stands for the
# board's directory.
# label|date|config|program|line 3|line 5|line 7|exit|bulletin|text
cases=(
  "written|2026-12-01|vorlix.cfg|built|download.log|header.txt||0|golden|exit 0: bulletin written"
  "nothing in the window|2027-12-01|vorlix.cfg|built|download.log|header.txt||3|old|exit 3: no download inside the date window; the old bulletin stays: vorlix: ERROR - No files found in date range. (download.log: 419 download entries, none within the 180-day window; 419 dated before 06-04-2027)"
  "no log|2026-12-01|vorlix.cfg|built|absent.log|header.txt||5|old|exit 5: the configuration or the log could not be read: vorlix: ERROR - DOWNLOAD.TXT file could not be read. (absent.log in @DIR@: No such file or directory)"
  "line 3 empty|2026-12-01|vorlix.cfg|built||header.txt||1|old|exit 1: configuration line 3 (the download log) is empty: vorlix: ERROR - DOWNLOAD.TXT path not specified."
  "line 5 empty|2026-12-01|vorlix.cfg|built|download.log|||2|old|exit 2: configuration line 5 (the header file) is empty: vorlix: ERROR - HEADER FILE path not specified."
  "work file in a missing folder|2026-12-01|vorlix.cfg|built|download.log|header.txt|absent/|4|old|exit 4: the work file or the bulletin could not be written; the old bulletin stays: vorlix: ERROR - TEMP file could not be written. (absent/TMPHOT\$\$.\$\$\$ in @DIR@: No such file or directory)"
  "no configuration file|2026-12-01|other.cfg|built|download.log|header.txt||5|old|exit 5: the configuration or the log could not be read: vorlix: other.cfg in @DIR@: No such file or directory"
  "no program|2026-12-01|vorlix.cfg|/absent/vorlix|download.log|header.txt||125|old|not run: no program /absent/vorlix"
)

number=0
for entry in "${cases[@]}"; do
  IFS='|' read -r label date config run log header prefix code bulletin text <<<"$entry"
  number=$((number + 1))
  board=$work/board$number
  mkdir "$board"
  cp "$root/examples/download.log" "$root/examples/header.txt" "$board/"
  write_config "$board/vorlix.cfg" "$log" HOTFILES.BBS "$header" "$prefix"
  printf 'OLD' >"$board/HOTFILES.BBS"
  if [ "$run" = built ]; then
    run=$program
  fi
  text=${text//@DIR@/$board}

  status=0
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    VORLIX=$run faketime "$date 09:00:00" sh "$script" "$board" "$config" \
    </dev/null >"$work/out" 2>"$work/err" || status=$?

  [ "$status" -eq "$code" ] || fail "the script exited with $status, not $code"
  [ ! -s "$work/out" ] || fail "standard output got: $(cat -v "$work/out")"
  if [ "$code" -eq 0 ]; then
    [ ! -s "$work/err" ] || fail "standard error got: $(cat "$work/err")"
  else
    [ "$(cat "$work/err")" = "nightly.sh: $config: $text" ] ||
      fail "standard error got: $(cat "$work/err")"
  fi
  # One line, stamped with the run's date and time.
  logged=$(cat "$board/vorlix.log" 2>/dev/null || echo "<no log>")
  if ! [[ $logged =~ ^$date\ 09:00:[0-5][0-9]\ (.*)$ ]] ||
    [ "${BASH_REMATCH[1]}" != "$config: $text" ]; then
    fail "the log holds '$logged', not '$date 09:00:SS $config: $text'"
  fi
  case $bulletin in
    golden) cmp -s "$golden" "$board/HOTFILES.BBS" || fail "the bulletin differs from $golden" ;;
    old) [ "$(cat "$board/HOTFILES.BBS")" = OLD ] || fail "the old bulletin was not kept" ;;
  esac
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of nightly.sh failed"
  exit 1
fi
echo "nightly.sh: all $number outcomes logged and reported as expected"
