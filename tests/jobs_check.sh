#!/usr/bin/env bash
# Checks tools/jobs.sh, the helper scripts' one rule for VORLIX_JOBS: a
# count is taken as it is, beyond the cap of the defaults too; unset or
# empty gives the number of processors, at most the cap; anything else
# ends the script with status 2 and a message naming the value.
#
#   tests/jobs_check.sh SOURCE_ROOT
set -uo pipefail
root=${1:?usage: jobs_check.sh SOURCE_ROOT}
processors=$(nproc)
failures=0
# Each case: VORLIX_JOBS (or "unset"), the cap given to set_jobs (or ""),
# and the jobs expected, or "refused".
cases=(
  "4||4"
  "12|8|12"
  "1|8|1"
  "unset||$processors"
  "unset|1|1"
  "||$processors"
  "abc||refused"
  "0||refused"
  "08||refused"
  "-3||refused"
  "4 ||refused"
  "2x|8|refused"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r value most expected <<<"$entry"
  if [ "$value" = unset ]; then
    setting=(env -u VORLIX_JOBS)
  else
    setting=(env "VORLIX_JOBS=$value")
  fi
  output=$("${setting[@]}" bash -c 'source "$1"; set_jobs $2; echo "jobs=$jobs"' \
           probe.sh "$root/tools/jobs.sh" "$most" 2>&1)
  status=$?
  if [ "$expected" = refused ]; then
    if [ $status -ne 2 ] ||
       [ "$output" != "probe.sh: VORLIX_JOBS must be a count of jobs, not '$value'" ]; then
      echo "FAIL: VORLIX_JOBS='$value': status $status, '$output'; expected a refusal"
      failures=$((failures + 1))
    fi
  elif [ $status -ne 0 ] || [ "$output" != "jobs=$expected" ]; then
    echo "FAIL: VORLIX_JOBS='$value', cap '$most': status $status, '$output'; expected $expected jobs"
    failures=$((failures + 1))
  fi
done
if [ $failures -ne 0 ]; then
  exit 1
fi
echo "tools/jobs.sh: ${#cases[@]} cases as expected"
