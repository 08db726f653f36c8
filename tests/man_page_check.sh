#!/usr/bin/env bash
# Checks the manual pages of vorlix and vorlix-view: groff and man render
# each without a single warning; vorlix.1 names every exit code of the
# program and quotes every outcome message exactly as the program shows it;
# vorlix-view.1 names every exit code, option and message of the viewer.
#
#   man_page_check.sh SOURCE_DIR
set -euo pipefail
root=$1
page=$root/man/vorlix.1
viewer_page=$root/man/vorlix-view.1
pages=("$page" "$viewer_page")
codes_header=$root/src/settings/outcome.h
viewer_main=$root/src/view/main.cc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=tests/script_util.sh
. "$(dirname "$0")/script_util.sh"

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
for checked in "${pages[@]}"; do
  for fault in macro escape; do
    broken=$work/broken_$fault.1
    sed "/^\.SH DESCRIPTION\$/r $work/$fault.txt" "$checked" >"$broken"
    if cmp -s "$checked" "$broken"; then
      fail "$checked has no DESCRIPTION heading to put a bad $fault under"
    fi
    for index in "${!renderers[@]}"; do
      if renders_quietly "$index" "$broken"; then
        fail "'${renderers[$index]}' says nothing about $checked with a bad $fault"
      fi
    done
  done

  for index in "${!renderers[@]}"; do
    if ! renders_quietly "$index" "$checked"; then
      fail "'${renderers[$index]}' complains about $checked:"
      cat "$work/err"
    fi
  done
done

# Prints the lines of section $1 of the rendered page $2, the headings left
# out.
section() {
  sed -n "/^$1\$/,/^[A-Z][A-Z ]*\$/p" "$2" | sed '1d;$d'
}

# Checks that each message of the file $1 stands on a line of its own in the
# rendered page $2, byte for byte, and that its dashes are written \- in the
# page's source $3: a plain "-" is a hyphen, which some renderers show as
# another character than the one the program writes.
check_messages() {
  while IFS= read -r message; do
    grep -qxF -- "$message" "$2" ||
      fail "$3 does not quote the message '$message'"
    grep -qF -- "${message//-/\\-}" "$3" ||
      fail "the source of $3 does not write '$message' with \\-"
  done <"$1"
}

# Checks that every code of the enum ExitCode in the source $1 has its entry
# in the EXIT STATUS section $2 ("0   The bulletin was shown").
check_exit_codes() {
  sed -n 's/^ *Exit[A-Za-z]* = \([0-9]*\),.*/\1/p' "$1" >"$work/codes.txt"
  [ -s "$work/codes.txt" ] || fail "found no exit codes in $1"
  while read -r code; do
    grep -qE "^ +$code +[A-Z]" "$2" ||
      fail "EXIT STATUS of the page for $1 has no entry for code $code"
  done <"$work/codes.txt"
}

LC_ALL=C MANWIDTH=80 man -l "$page" >"$work/page.txt" 2>/dev/null
sed 's/^ *//' "$work/page.txt" >"$work/lines.txt"
section 'EXIT STATUS' "$work/page.txt" >"$work/exit_status.txt"
[ -s "$work/exit_status.txt" ] || fail "the page has no EXIT STATUS section"

# Every outcome message, as the program shows it.
grep -A1 'Message =' "$codes_header" | grep -o '"[^"]*"' | tr -d '"' \
  >"$work/messages.txt"
declared=$(grep -c 'Message =' "$codes_header")
[ "$(wc -l <"$work/messages.txt")" -eq "$declared" ] ||
  fail "read $(wc -l <"$work/messages.txt") of $declared messages in $codes_header"
check_messages "$work/messages.txt" "$work/lines.txt" "$page"

# Every exit code has its entry in EXIT STATUS.
check_exit_codes "$codes_header" "$work/exit_status.txt"
program_codes=$(wc -l <"$work/codes.txt")

# The viewer's page: every exit code, every option of the usage text with
# its entry in OPTIONS, and every message the viewer writes.
LC_ALL=C MANWIDTH=80 man -l "$viewer_page" >"$work/viewer.txt" 2>/dev/null
sed 's/^ *//' "$work/viewer.txt" >"$work/viewer_lines.txt"
section 'EXIT STATUS' "$work/viewer.txt" >"$work/viewer_exit_status.txt"
[ -s "$work/viewer_exit_status.txt" ] || fail "$viewer_page has no EXIT STATUS section"
check_exit_codes "$viewer_main" "$work/viewer_exit_status.txt"
viewer_codes=$(wc -l <"$work/codes.txt")

section OPTIONS "$work/viewer.txt" >"$work/viewer_options.txt"
# "  --title TEXT  the web page's title" gives --title; "  -h, --help" both.
sed -n 's/^ *"  \(-.*\)$/\1/p' "$viewer_main" | sed 's/   *.*//' |
  grep -oE -- '-{1,2}[a-z]+' >"$work/viewer_options_used.txt" || true
[ "$(wc -l <"$work/viewer_options_used.txt")" -ge 5 ] ||
  fail "read only $(wc -l <"$work/viewer_options_used.txt") options from the usage text in $viewer_main"
while IFS= read -r option; do
  grep -qE -- "^       (-[a-z]+, )?$option( |,|\$)" "$work/viewer_options.txt" ||
    fail "OPTIONS of $viewer_page has no entry for $option"
done <"$work/viewer_options_used.txt"

# The messages with no part filled in, Fail("..."), and the reasons that a
# bulletin cannot be read.
grep -o 'Fail("[^"]*")' "$viewer_main" | sed 's/^Fail("/vorlix-view: /; s/")$//' \
  >"$work/viewer_messages.txt"
sed -n '/^std::string_view FileErrorText/,/^}/p' "$viewer_main" |
  grep -o 'return "[^"]*"' | sed 's/^return "//; s/"$//' >>"$work/viewer_messages.txt"
grep -o 'reason = "[^"]*"' "$viewer_main" | sed 's/^reason = "//; s/"$//' \
  >>"$work/viewer_messages.txt"
[ "$(wc -l <"$work/viewer_messages.txt")" -ge 10 ] ||
  fail "read only $(wc -l <"$work/viewer_messages.txt") messages and reasons from $viewer_main"
check_messages "$work/viewer_messages.txt" "$work/viewer_lines.txt" "$viewer_page"
section 'SEE ALSO' "$work/viewer.txt" | grep -qF 'vorlix(1)' ||
  fail "SEE ALSO of $viewer_page does not name vorlix(1)"

end_if_failed "the manual pages"
echo "manual pages: no warnings; vorlix.1: $declared messages and $program_codes exit codes documented;" \
  "vorlix-view.1: $(wc -l <"$work/viewer_options_used.txt") options," \
  "$(wc -l <"$work/viewer_messages.txt") messages and $viewer_codes exit codes"
