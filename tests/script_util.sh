# shellcheck shell=bash
# Sourced by the script tests. `fail` reports a failed check on a line of
# its own, "FAIL: " and its words, and counts it in `failures`; a script
# that names its cases sets `fail_context` (or makes it a reference to its
# own label variable, declare -n), and each line then names the case first.
# `end_if_failed WHAT` ends the script with status 1 and the count where a
# check failed, and returns otherwise.
failures=0
fail() {
  echo "FAIL: ${fail_context:+$fail_context: }$*"
  failures=$((failures + 1))
}
end_if_failed() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) of $1 failed"
    exit 1
  fi
}
