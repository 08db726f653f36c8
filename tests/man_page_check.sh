#!/usr/bin/env bash
# Checks the manual page: groff and man render it without a single warning,
# it names every exit code of the program, and it quotes every outcome
# message exactly as the program shows it.
#
#   man_page_check.sh SOURCE_DIR
set -euo pipefail
root=$1
page=$root/man/vorlix.1
codes_header=$root/src/settings/outcome.h
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

renderers=("groff -man -ww -z" "groff -man -ww -z -Tutf8" "man --warnings=w -l")

# Runs renderer number `index` of the list above on `file`.
run_renderer() {
  local index=$1 file=$2
  case $index in
    0) groff -man -ww -z "$file" ;;
    1) groff -man -ww -z -Tutf8 "$file" ;;
    2) LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$file" ;;
  esac
}

# Returns 0 when renderer `index` takes `file` in silence: exit code 0 and
# not one byte on standard error. Leaves what it said in $work/err.
renders_quietly() {
  local status=0
  run_renderer "$1" "$2" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] && [ ! -s "$work/err" ]
}

# The renderers have to notice a broken page, or their silence on the real
# one would prove nothing: an unknown macro and an unknown escape.
printf '.XY\n' >"$work/macro.txt"
printf 'A \\q escape\n' >"$work/escape.txt"
for fault in macro escape; do
  broken=$work/broken_$fault.1
  sed "/^\.SH DESCRIPTION\$/r $work/$fault.txt" "$page" >"$broken"
  for index in "${!renderers[@]}"; do
    if renders_quietly "$index" "$broken"; then
      fail "'${renderers[$index]}' says nothing about a page with a bad $fault"
    fi
  done
done

for index in "${!renderers[@]}"; do
  if ! renders_quietly "$index" "$page"; then
    fail "'${renderers[$index]}' complains:"
    cat "$work/err"
  fi
done

LC_ALL=C MANWIDTH=80 man -l "$page" >"$work/page.txt" 2>/dev/null
sed 's/^ *//' "$work/page.txt" >"$work/lines.txt"
sed -n '/^EXIT STATUS$/,/^[A-Z][A-Z ]*$/p' "$work/page.txt" |
  sed '1d;$d' >"$work/exit_status.txt"
[ -s "$work/exit_status.txt" ] || fail "the page has no EXIT STATUS section"

# Every outcome message stands on a line of its own, byte for byte, and its
# dashes are written \- in the source: a plain "-" is a hyphen, which some
# renderers show as another character than the one the program writes.
grep -A1 'Message =' "$codes_header" | grep -o '"[^"]*"' | tr -d '"' \
  >"$work/messages.txt"
declared=$(grep -c 'Message =' "$codes_header")
[ "$(wc -l <"$work/messages.txt")" -eq "$declared" ] ||
  fail "read $(wc -l <"$work/messages.txt") of $declared messages in $codes_header"
while IFS= read -r message; do
  grep -qxF -- "$message" "$work/lines.txt" ||
    fail "the page does not quote the message '$message'"
  grep -qF -- "${message//-/\\-}" "$page" ||
    fail "the source of the page does not write '$message' with \\-"
done <"$work/messages.txt"

# Every exit code has its entry in EXIT STATUS.
sed -n 's/^ *Exit[A-Za-z]* = \([0-9]*\),.*/\1/p' "$codes_header" >"$work/codes.txt"
[ -s "$work/codes.txt" ] || fail "found no exit codes in $codes_header"
while read -r code; do
  grep -qE "^ +$code +[A-Z]" "$work/exit_status.txt" ||
    fail "EXIT STATUS has no entry for code $code"
done <"$work/codes.txt"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the manual page failed"
  exit 1
fi
echo "manual page: no warnings, $declared messages and $(wc -l <"$work/codes.txt") exit codes documented"
