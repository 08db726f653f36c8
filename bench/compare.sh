#!/usr/bin/env bash
# Times a whole vorlix run against two yardsticks on the same warm log:
#   wc -l          one plain pass over the file, the floor for any reader;
#   awk pipeline   what an operator would write without vorlix:
#                  awk (marker, date window, exclusions) | sort | uniq -c |
#                  sort -rn | head -30.
# For each workload the three are run in turn, --runs times, and the
# medians, the ratios and the program's peak resident memory are printed.
# The workloads:
#   W1  a big board: 10,000,000 lines, 5,000 names of Zipf-like popularity;
#       also timed on one core (taskset -c 0) as W1/1;
#   W2  a CD-ROM board: 2,000,000 lines, 400,000 names, all equally popular;
#   W3  a crafted log: 200,000 names in the order that drives the name sort
#       of the earlier tally to its worst case, counts in organ-pipe order.
#   W4  W1's 10,000,000 lines as rotation leaves them: a live file, a .1
#       and ten gzip parts, read through the pattern download.log*, timed
#       against zcat -f of the same files to /dev/null (decompression is
#       the floor); W4z the same with zstd parts against zstdcat -f.
# For each workload the bulletin of one scan thread (VORLIX_THREADS=1) must
# be byte for byte that of the default thread count, and W4's that of W1's
# log in one file.
#
#   bench/compare.sh [--workloads "W1 W2 W3 W4"] [--runs 7] [--seed 1]
#                    [--program PATH]
# --program times another build of vorlix (an earlier commit, say) on the
# same logs in place of the one built here. VORLIX_JOBS=N sets the jobs of
# the build and of compressing W4's parts (the default is the number of
# processors); the timed runs take the program's own thread count.
set -euo pipefail
export LC_ALL=C  # byte-wise sort and awk, and "." in EPOCHREALTIME

workloads="W1 W2 W3 W4"
runs=7
seed=1
names=5000  # of the log that checks the awk pipeline
program=
while [ $# -gt 0 ]; do
  case $1 in
    --workloads) workloads=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    *) echo "usage: $0 [--workloads \"W1 W2 W3\"] [--runs R] [--seed S]" \
         "[--program PATH]" >&2
       exit 2 ;;
  esac
done

# The log covers the 400 days up to the run date; the window of 12 months
# (360 days) takes in 90% of it. Two-digit years are read as 19xx by the
# program, and all dates lie in 2025-2026, so the calendars agree.
run_date=2026-12-01
log_days=400
months=12
cutoff_key=$(date -d "$run_date - $((months * 30)) days" +%y%m%d)

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/jobs.sh"
set_jobs
build=$root/build/bench
echo "building Release into $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVORLIX_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target vorlix generate_log >/dev/null
vorlix=${program:-$build/vorlix}
generate=$build/generate_log

if [ ! -x /usr/bin/time ]; then
  echo "installing GNU time for the memory figure"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y -qq time >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vorlix_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The largest log (W1: 10,000,000 lines of about 53 bytes), sort's spill
# files and the work file of an earlier build timed with --program (12
# bytes for each accepted line; this build writes none) must fit.
largest=10000000
need_kb=$(((largest * 100 + 100000000) / 1024))
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kb" -lt "$need_kb" ]; then
  echo "need $((need_kb / 1024)) MB free in $work, have $((free_kb / 1024)) MB" >&2
  exit 1
fi

# Writes the configuration for `log` to $work/run.cfg: CR LF lines, then
# the end-of-file mark, since the last counted line is never read.
write_config() {
  local log=$1
  shift
  {
    printf 'VORLIX benchmark\r\nnot used\r\n'
    printf '%s\r\n' "$log" "$work/HOTFILES.BBS" "$work/header.txt" "$months" \
      "$work/" "$@"
    printf '\032'
  } >"$work/run.cfg"
}
printf 'BENCHMARK BOARD - HOT FILES\r\n\r\n' >"$work/header.txt"

# Runs the program, through any command words given (taskset -c 0, env ...).
run_program() {
  rm -f "$work/HOTFILES.BBS"
  local status=0
  "$@" faketime "$run_date 12:00:00" /usr/bin/time -f %M -o "$work/rss" \
    "$vorlix" "$work/run.cfg" >/dev/null || status=$?
  if [ "$status" -ne 0 ] || [ ! -s "$work/HOTFILES.BBS" ]; then
    echo "vorlix exited with $status (bulletin: $work/HOTFILES.BBS)" >&2
    exit 1
  fi
}

# The operator's pipeline. head leaves early, so the sort before it may die
# of SIGPIPE; every other stage must succeed.
run_awk() {
  local log=$1 excludes=$2
  set +o pipefail
  awk -F, -v cutoff="$cutoff_key" -v excludes="$excludes" '
    BEGIN { n = split(excludes, list, "|"); for (i = 1; i <= n; i++) skip[list[i]] = 1 }
    index($0, "(D)") {
      key = substr($3, length($3) - 1, 2) substr($3, 1, 2) substr($3, 4, 2)
      if (key < cutoff || ($5 in skip)) next
      print substr($5, 1, 12)
    }' "$log" | sort | uniq -c | sort -rn | head -30 >"$work/awk.out"
  local status=("${PIPESTATUS[@]}")
  set -o pipefail
  if [ "${status[0]}" -ne 0 ] || [ "${status[1]}" -ne 0 ] ||
     [ "${status[2]}" -ne 0 ] || [ "${status[4]}" -ne 0 ]; then
    echo "awk pipeline failed: ${status[*]}" >&2
    exit 1
  fi
}

# Prints the counts of the bulletin, rank 1 first, one a line.
bulletin_counts() {
  grep -ao '@X0A[ 0-9]\{3\}@X07.@X0E.\{12\}@X07.@X0F[ 0-9]\{4\}' \
    "$work/HOTFILES.BBS" |
    sed 's/^@X0A\(...\).*@X0F\(....\)$/\1 \2/' | sort -n | awk '{ print $2 }'
}

# Elapsed microseconds of a command, in the global `elapsed`.
timed() {
  local start=${EPOCHREALTIME/./}
  "$@"
  elapsed=$((${EPOCHREALTIME/./} - start))
}

median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 }
    END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }

# Excludes two names that are not in the log, as a board would, and the
# first file downloaded in it, which is likely to be a popular one.
excludes_of() {
  local first
  first=$(awk -F, 'index($0, "(D)") { print $5; exit }' "$1")
  printf '%s\n' ALLFILES.TXT NEWFILES.TXT "$first"
}

# A log small enough that every count of the top 30 shows exactly in the
# bulletin (counts from 10,000 up are shown in thousands or millions, " 12k",
# which the comparison cannot match) tells whether the pipeline counts what
# the program counts: the same window, the same names.
check_agreement() {
  local log=$work/check.log
  "$generate" --lines 8000 --seed "$seed" --names "$names" \
    --end "$run_date" --days "$log_days" "$log"
  mapfile -t excludes < <(excludes_of "$log")
  write_config "$log" "${excludes[@]}"
  run_program
  run_awk "$log" "$(IFS='|'; echo "${excludes[*]}")"
  if ! diff <(bulletin_counts) <(awk '{ print $1 }' "$work/awk.out") >/dev/null; then
    echo "the awk pipeline and vorlix disagree on $log:" >&2
    diff <(bulletin_counts) <(awk '{ print $1 }' "$work/awk.out") >&2 || true
    exit 1
  fi
  echo "check: vorlix and the awk pipeline give the same top-30 counts"
  rm -f "$log"
}

# Writes the log of workload $1 to $2.
generate_workload() {
  case $1 in
    W1) "$generate" --lines 10000000 --seed "$seed" --names 5000 \
          --end "$run_date" --days "$log_days" "$2" ;;
    W2) "$generate" --lines 2000000 --seed "$seed" --names 400000 --skew 0 \
          --end "$run_date" --days "$log_days" "$2" ;;
    W3) "$generate" --crafted 200000 --pipe 3 --seed "$seed" \
          --end "$run_date" "$2" ;;
    *) echo "unknown workload $1" >&2; exit 2 ;;
  esac
}

# Times the program (run through the command words given), wc -l and the
# awk pipeline on $log, --runs times, and adds a line to the report.
measure() {
  local label=$1
  shift
  local program_times=() wc_times=() awk_times=() rss_kb=() r
  for ((r = 1; r <= runs; r++)); do
    timed run_program "$@"
    program_times+=("$elapsed")
    rss_kb+=("$(cat "$work/rss")")
    timed wc -l "$log" >/dev/null
    wc_times+=("$elapsed")
    timed run_awk "$log" "$(IFS='|'; echo "${excludes[*]}")"
    awk_times+=("$elapsed")
  done
  local p w a peak
  p=$(median "${program_times[@]}")
  w=$(median "${wc_times[@]}")
  a=$(median "${awk_times[@]}")
  peak=$(printf '%s\n' "${rss_kb[@]}" | sort -n | tail -1)
  report+=("$(awk -v label="$label" -v lines="$lines" -v mb="$mb" -v p="$p" \
    -v w="$w" -v a="$a" -v kb="$peak" 'BEGIN {
    printf "%-6s %9s %6s %9.3f %9.3f %9.3f %9.2f %9.4f %8s %8.1f MB\n",
      label, lines, mb, p / 1e6, w / 1e6, a / 1e6, p / w, p / a,
      sprintf("(1/%.1f)", a / p), kb / 1024 }')")
}

# Splits the log $1 into the files rotation would leave in the folder $2,
# oldest lines in the highest number: download.log.11 to .2 compressed
# with the tool $3 (gzip or zstd), then download.log.1 and download.log.
rotate_log() {
  local log=$1 dir=$2 tool=$3 k
  rm -rf "$dir"
  mkdir -p "$dir"
  split -n l/12 -d -a 2 "$log" "$dir/part."
  for k in $(seq 0 11); do
    mv "$dir/part.$(printf %02d "$k")" "$dir/download.log.$((11 - k))"
  done
  mv "$dir/download.log.0" "$dir/download.log"
  case $tool in
    gzip) seq 2 11 | xargs -P "$jobs" -I{} gzip -6 "$dir/download.log.{}" ;;
    zstd) seq 2 11 | xargs -P "$jobs" -I{} zstd -q --rm "$dir/download.log.{}" ;;
  esac
}

# Times the program on the rotated files of $1 and the tool's own reader
# ($2: zcat or zstdcat) on the same files, --runs times, and adds a line to
# the rotated report.
measure_rotated() {
  local label=$1 reader=$2 dir=$3
  local program_times=() reader_times=() rss_kb=() r files
  files=("$dir"/download.log*)
  for ((r = 1; r <= runs; r++)); do
    timed run_program
    program_times+=("$elapsed")
    rss_kb+=("$(cat "$work/rss")")
    timed "$reader" -f "${files[@]}" >/dev/null
    reader_times+=("$elapsed")
  done
  local p z peak mb
  p=$(median "${program_times[@]}")
  z=$(median "${reader_times[@]}")
  peak=$(printf '%s\n' "${rss_kb[@]}" | sort -n | tail -1)
  mb=$(($(du -cb "${files[@]}" | tail -1 | cut -f1) / 1000000))
  rotated_report+=("$(awk -v label="$label" -v reader="$reader" -v mb="$mb" \
    -v p="$p" -v z="$z" -v kb="$peak" 'BEGIN {
    printf "%-6s %4d files %6s %9.3f %9.3f %-8s %9.2f %8.1f MB\n",
      label, 12, mb, p / 1e6, z / 1e6, reader, p / z, kb / 1024 }')")
  if awk -v p="$p" -v z="$z" 'BEGIN { exit !(p > z / 2) }'; then
    echo "$label: vorlix took more than half the time of $reader -f" >&2
  fi
}

# W4 and W4z: W1's log rotated, the bulletin checked against the one file's.
run_rotated() {
  local log=$work/download.log dir=$work/rotated tool reader label
  timed generate_workload W1 "$log"
  lines=$(wc -l <"$log")
  mapfile -t excludes < <(excludes_of "$log")
  write_config "$log" "${excludes[@]}"
  run_program
  cp "$work/HOTFILES.BBS" "$work/one_file.BBS"
  for tool in gzip zstd; do
    label=W4; reader=zcat
    if [ "$tool" = zstd ]; then label=W4z; reader=zstdcat; fi
    rotate_log "$log" "$dir" "$tool"
    write_config "$dir/download.log*" "${excludes[@]}"
    cat "$dir"/download.log* >/dev/null  # warm the page cache
    run_program env VORLIX_THREADS=1
    cp "$work/HOTFILES.BBS" "$work/one_thread.BBS"
    run_program
    if ! cmp -s "$work/HOTFILES.BBS" "$work/one_file.BBS" ||
       ! cmp -s "$work/one_thread.BBS" "$work/one_file.BBS"; then
      echo "$label: the bulletin of the rotated files differs from the one file's" >&2
      exit 1
    fi
    measure_rotated "$label" "$reader" "$dir"
  done
  rm -rf "$dir" "$log"
}

check_agreement
echo "cores: $(nproc); awk: $(readlink -f "$(command -v awk)"); runs: $runs"
echo "program: $vorlix"
report=()
rotated_report=()
for workload in $workloads; do
  if [ "$workload" = W4 ]; then
    run_rotated
    continue
  fi
  log=$work/download.log
  timed generate_workload "$workload" "$log"
  lines=$(wc -l <"$log")
  mb=$(($(stat -c %s "$log") / 1000000))
  echo "$workload: generated $lines lines ($mb MB) in $(seconds "$elapsed") s"
  mapfile -t excludes < <(excludes_of "$log")
  write_config "$log" "${excludes[@]}"
  cat "$log" >/dev/null  # warm the page cache

  # One scan thread and the default count must write the same bulletin.
  run_program env VORLIX_THREADS=1
  cp "$work/HOTFILES.BBS" "$work/one_thread.BBS"
  run_program
  if ! cmp -s "$work/HOTFILES.BBS" "$work/one_thread.BBS"; then
    echo "$workload: the bulletins of one thread and of all differ" >&2
    exit 1
  fi

  measure "$workload"
  if [ "$workload" = W1 ]; then
    measure W1/1 taskset -c 0
  fi
  rm -f "$log"
done

echo
echo "medians of $runs runs, seconds; peak RSS is the largest of the runs;"
echo "W1/1 is W1 on one core (taskset -c 0)"
printf '%-6s %9s %6s %9s %9s %9s %9s %9s %8s %11s\n' load lines MB vorlix \
  "wc -l" awk vorlix/wc vorlix/awk "" "peak RSS"
printf '%s\n' "${report[@]}"
if [ ${#rotated_report[@]} -gt 0 ]; then
  echo
  echo "W4: W1 as a live file, a .1 and ten gzip parts (W4z: zstd parts),"
  echo "against the format's own reader of the same files to /dev/null"
  printf '%-6s %10s %6s %9s %9s %-8s %9s %11s\n' load "" MB vorlix reader "" \
    vorlix/rdr "peak RSS"
  printf '%s\n' "${rotated_report[@]}"
fi
