#!/bin/sh
# Compiles the hot-files bulletin from a scheduled job (cron, a systemd
# timer), appends one line on the outcome to a log file and, when asked,
# publishes the bulletin as a web page.
#
#   nightly.sh [DIRECTORY [CONFIG]]
#
# DIRECTORY holds the board's files (default: the current directory) and
# CONFIG is the configuration file (default: vorlix.cfg in DIRECTORY). The
# paths inside the configuration start from DIRECTORY, where vorlix runs.
# VORLIX names the program when it is not on PATH, and VORLIX_LOG the log
# file (default: vorlix.log in DIRECTORY); relative names of these two
# start from the directory the script is started in. VORLIX_PAGE names a
# web page to write from the bulletin after a run that wrote it: the
# bulletin VORLIX_BULLETIN (default: HOTFILES.BBS in DIRECTORY) through
# vorlix-view --html (VORLIX_VIEW names that program, VORLIX_PAGE_TITLE the
# page's title, default "Hot files").
#
# The log and the page are written as the user who owns the configuration,
# the user the run acts as, whether the script runs as root (from root's
# crontab) or as that user (the board's own crontab, the systemd unit's
# User=): started by root, the script writes them through
# setpriv --reuid=OWNER --regid=GROUP --init-groups, so that a link the
# board's account puts at vorlix.log gets that account's rights, never
# root's, and every file the script makes belongs to the board's account.
# The owner counts only when every folder and link on the configuration's
# path belongs to root or to that user and a folder that others may write
# is sticky (the rule the run itself applies); where that cannot be told
# (no such file, a link of another user's on the way, an owner with no
# account), the outcome goes to standard error only. A configuration of
# root's keeps root writing only where no other user can write: a log or
# page in a folder that another user may write, or below one that is not
# sticky, is left alone, and the outcome goes to standard error only.
#
# Exits with 0 when the bulletin was written (and the page, when asked
# for). Otherwise it exits with the program's own status (1 or 2: a fault
# in the configuration; 3: no download fell inside the date window, so the
# bulletin was not brought up to date; 4: nothing could be written, the
# old bulletin stays; 5: the configuration or the log could not be read)
# or with 125 when the program could not be run at all or the page could
# not be written, so that the scheduler reports a fault. A fault is also
# written to standard error, which cron mails and systemd keeps in the
# journal; its log line ends with the program's own line on the cause,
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
page=${VORLIX_PAGE:-}
bulletin=${VORLIX_BULLETIN:-HOTFILES.BBS}
view=${VORLIX_VIEW:-vorlix-view}
title=${VORLIX_PAGE_TITLE:-Hot files}

# Prints PATH as an absolute path, from the current directory.
absolute() {
  case $1 in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$PWD/$1" ;;
  esac
}

# Looks at every folder and link on the way to PATH (namei -l), the file at
# the end included, and succeeds when each belongs to root or to USER and
# every folder that its group or others may write is sticky; with OWN
# set, the last one may not be writable by anyone else at all. Otherwise
# prints the reason and fails.
trusted_path() {
  if ! listing=$(LC_ALL=C namei -l -- "$1" 2>/dev/null); then
    echo "no such file or folder on the way to $1"
    return 1
  fi
  # Each line after the first: "drwxrwxrwt root root tmp"; a link's line
  # is followed by those of its target.
  why=$(printf '%s\n' "$listing" | awk -v user="$2" -v own="${3:-}" '
    NR == 1 || why != "" { next }
    {
      name = $4
      for (k = 5; k <= NF; ++k) name = name " " $k
      writable = $1 ~ /^d/ && (substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w")
      if ($2 != "root" && $2 != user) why = "belongs to user " $2
      else if (writable && substr($1, 10, 1) !~ /[tT]/)
        why = "is writable by another user"
      where = name
      at = NR
      lastWritable = writable
    }
    END {
      if (why == "" && own != "" && lastWritable)
        why = "is writable by another user"
      # The file or folder at the end is named by the path itself.
      if (why != "") printf "%s%s", at == NR ? "" : ": " where, " " why
    }')
  if [ -n "$why" ]; then
    echo "$1$why"
    return 1
  fi
}

# Sets `owner` and `group` to the user who owns the configuration and that
# user's group, or `unknown` to why they cannot be told.
find_owner() {
  owner='' group='' unknown=''
  if ! config_path=$(cd "$dir" && absolute "$config"); then
    unknown="cannot enter $dir"
  elif ! owner=$(stat -L -c %U -- "$config_path" 2>/dev/null); then
    unknown="cannot read the owner of $config_path"
  elif [ "$owner" = UNKNOWN ] || ! group=$(id -g -- "$owner" 2>/dev/null); then
    unknown="$config_path: owned by uid $(stat -L -c %u -- "$config_path"), which has no account"
  elif ! unknown=$(trusted_path "$config_path" "$owner"); then
    :
  else
    unknown=
  fi
  if [ -n "$unknown" ]; then
    owner='' group=''
  fi
}

# Runs the command as the configuration's owner: through setpriv when the
# script runs as root and the owner is another user, as itself otherwise.
as_owner() {
  if [ "$(id -u)" -eq 0 ] && [ "$owner" != root ]; then
    setpriv --reuid="$owner" --regid="$group" --init-groups -- "$@"
  else
    "$@"
  fi
}

# Succeeds when the script may write the file PATH as the owner: always
# as another user, whom the kernel holds to that user's rights; as root
# only where no other user can write (see trusted_path with OWN).
may_write() {
  if [ "$(id -u)" -ne 0 ]; then
    return 0
  fi
  if [ "$owner" != root ]; then
    command -v setpriv >/dev/null ||
      { echo "no setpriv to write as user $owner"; return 1; }
    return 0
  fi
  trusted_path "$(dirname -- "$1")" root own
}

# Prints the user the script writes as.
writer() {
  if [ "$(id -u)" -eq 0 ]; then
    echo "$owner"
  else
    id -un
  fi
}

# Appends "DATE TIME CONFIG: TEXT" to the log as the owner; with "fault"
# first, writes it to standard error too. When the log cannot be written
# the line goes to standard error, with the reason.
note() {
  fault=
  if [ "$1" = fault ]; then
    fault=yes
    shift
  fi
  line="$(date '+%Y-%m-%d %H:%M:%S') $config: $*"
  reason=
  # shellcheck disable=SC2016 # the inner shell expands its arguments
  if [ -n "$unknown" ]; then
    reason="the configuration's owner cannot be told ($unknown)"
  elif ! reason=$(may_write "$log"); then
    :
  elif ! as_owner sh -c 'printf "%s\n" "$1" >>"$2"' sh "$line" "$log" \
    2>/dev/null; then
    reason="cannot be written as user $(writer)"
  fi
  if [ -n "$fault" ] || [ -n "$reason" ]; then
    echo "nightly.sh: $config: $*" >&2
  fi
  if [ -n "$reason" ]; then
    echo "nightly.sh: $config: not logged in $log: $reason" >&2
  fi
}

# Writes the page as the owner, through a new file beside it that is
# renamed over it, so that a web server serves the old page or the new
# one, whole. Prints the reason when it cannot.
publish_page() {
  if [ -n "$unknown" ]; then
    echo "the configuration's owner cannot be told ($unknown)"
    return 1
  fi
  may_write "$page" || return 1
  # shellcheck disable=SC2016 # the inner shell expands its arguments
  as_owner sh -c '
    cd "$1" || exit 1
    temporary=$(mktemp -- "$4.XXXXXX") || exit 1
    if "$2" --html --title "$5" -- "$3" >"$temporary" &&
      chmod 644 -- "$temporary" && mv -f -- "$temporary" "$4"; then
      exit 0
    fi
    rm -f -- "$temporary"
    exit 1' sh "$dir_path" "$view_path" "$bulletin" "$page" "$title" \
    >/dev/null 2>&1 || {
    echo "cannot be written as user $(writer)"
    return 1
  }
}

if [ ! -d "$dir" ]; then
  echo "nightly.sh: no directory $dir" >&2
  exit 125
fi
log=$(absolute "$log")
dir_path=$(cd "$dir" && pwd)
find_owner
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
if [ "$status" -eq 0 ] && [ -n "$page" ]; then
  page=$(absolute "$page")
  if ! view_path=$(command -v "$view"); then
    note fault "page not written: no program $view"
    exit 125
  fi
  case $view_path in
    /*) ;;
    *) view_path=$PWD/$view_path ;;
  esac
  if ! why=$(publish_page); then
    note fault "page not written: $page${why:+: $why}"
    exit 125
  fi
fi
exit "$status"
