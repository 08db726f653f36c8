#!/bin/sh
# Compiles the hot-files bulletin from a scheduled job (cron, a systemd
# timer) and appends one line on the outcome to a log file.
#
#   nightly.sh [DIRECTORY [CONFIG]]
#
# DIRECTORY holds the board's files (default: the current directory) and
# CONFIG is the configuration file (default: vorlix.cfg in DIRECTORY). The
# paths inside the configuration start from DIRECTORY, where vorlix runs.
# VORLIX names the program when it is not on PATH, and VORLIX_LOG the log
# file (default: vorlix.log in DIRECTORY); relative names of these two
# start from the directory the script is started in.
#
# Exits with 0 when the bulletin was written. Otherwise it exits with the
# program's own status (1 or 2: a fault in the configuration; 3: no
# download fell inside the date window, so the bulletin was not brought up
# to date; 4: nothing could be written, the old bulletin stays; 5: the
# configuration or the log could not be read) or with 125 when the program
# could not be run at all, so that the scheduler reports a fault. A fault
# is also written to standard error, which cron mails and systemd keeps in
# the journal; its log line ends with the program's own line on the cause,
# which names the file and the reason.
#
# The run's date is the system clock's. cron cannot wait for the clock to
# be set after boot; on a machine without a battery-backed clock (a
# Raspberry Pi) start this well after boot, or from the systemd service of
# examples/systemd, which waits for time-sync.target.
set -u

dir=${1:-.}
config=${2:-vorlix.cfg}
program=${VORLIX:-vorlix}
log=${VORLIX_LOG:-$dir/vorlix.log}

# Appends "DATE TIME CONFIG: TEXT" to the log; with "fault" first, also to
# standard error.
note() {
  if [ "$1" = fault ]; then
    shift
    echo "nightly.sh: $config: $*" >&2
  fi
  printf '%s %s: %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$config" "$*" >>"$log"
}

if [ ! -d "$dir" ]; then
  echo "nightly.sh: no directory $dir" >&2
  exit 125
fi
if ! program_path=$(command -v "$program"); then
  note fault "not run: no program $program"
  exit 125
fi
case $program_path in
  /*) ;;
  *) program_path=$PWD/$program_path ;;  # the run starts from DIRECTORY
esac

# The program says what went wrong in one line on standard error; its
# standard output holds nothing off a terminal but the usage text.
status=0
diagnostic=$( (cd "$dir" && exec "$program_path" "$config") 2>&1 >/dev/null) ||
  status=$?
diagnostic=$(printf '%s' "$diagnostic" | tr '\n' ' ' | sed 's/ *$//')
cause=${diagnostic:+: $diagnostic}
case $status in
  0) note "exit 0: bulletin written" ;;
  1) note fault "exit 1: configuration line 3 (the download log) is empty$cause" ;;
  2) note fault "exit 2: configuration line 5 (the header file) is empty$cause" ;;
  3) note fault "exit 3: no download inside the date window; the old bulletin stays$cause" ;;
  4) note fault "exit 4: the work file or the bulletin could not be written; the old bulletin stays$cause" ;;
  5) note fault "exit 5: the configuration or the log could not be read$cause" ;;
  *) note fault "exit $status: the run did not finish$cause" ;;
esac
exit "$status"
