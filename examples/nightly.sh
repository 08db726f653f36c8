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
# Exits with 0 when the bulletin is up to date: written now, or kept as it
# was because no download fell inside the date window. Otherwise it exits
# with the program's own status (1 or 2: a fault in the configuration; 4:
# nothing could be written, the old bulletin stays) or with 125 when the
# program could not be run at all, so that the scheduler reports a fault.
# A fault is also written to standard error, which cron mails and systemd
# keeps in the journal.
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
case $config in
  /*) config_path=$config ;;
  *) config_path=$dir/$config ;;
esac
# vorlix takes a missing configuration file for a call without one: it
# shows its usage and exits with 0, and nothing would tell of the fault.
if [ ! -f "$config_path" ]; then
  note fault "not run: no configuration file $config_path"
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

status=0
(cd "$dir" && exec "$program_path" "$config") || status=$?
case $status in
  0) note "exit 0: bulletin written" ;;
  3) note "exit 3: no download inside the date window (or no log); the old bulletin stays" ;;
  1) note fault "exit 1: configuration line 3 (the download log) is empty" ;;
  2) note fault "exit 2: configuration line 5 (the header file) is empty" ;;
  4) note fault "exit 4: the work file or the bulletin could not be written; the old bulletin stays" ;;
  *) note fault "exit $status: the run did not finish" ;;
esac
case $status in
  0 | 3) exit 0 ;;
  *) exit "$status" ;;
esac
