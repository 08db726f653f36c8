#!/usr/bin/env bash
# Runs examples/nightly.sh, the script for scheduled runs, with the real
# program on copies of the example board, and checks for each outcome of
# the program the script's exit code, its log line, what it tells standard
# error and what became of the bulletin.
#
# Then, on boards of another user's (nobody), it runs the script and the
# README's crontab and web page lines as root and as that user: what they
# write belongs to the board's account, a link that account puts at the
# log never gets root's rights, and no file of root's appears in the
# board's folder.
#
#   nightly_check.sh PROGRAM SOURCE_DIR [VIEW_PROGRAM]
set -euo pipefail
program=$1 root=$2 view=${3:-}
# The crontab lines run the programs from other folders.
[[ $program == /* ]] || program=$PWD/$program
[[ -z $view || $view == /* ]] || view=$PWD/$view
script=$root/examples/nightly.sh
golden=$root/tests/golden/example.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=tests/fake_clock.sh
. "$(dirname "$0")/fake_clock.sh"

# shellcheck source=tests/script_util.sh
. "$(dirname "$0")/script_util.sh"
# Each failed check names the case that the variable label holds.
declare -n fail_context=label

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
# run: the golden one, or still the old one. `unlogged` is empty when the
# line goes to vorlix.log, otherwise the reason the script gives for not
# writing it. In `text` and `unlogged`, @DIR@ stands for the board's
# directory.
# label|date|config|program|line 3|line 5|line 7|exit|bulletin|text|unlogged
cases=(
  "written|2026-12-01|vorlix.cfg|built|download.log|header.txt||0|golden|exit 0: bulletin written"
  "nothing in the window|2027-12-01|vorlix.cfg|built|download.log|header.txt||3|old|exit 3: no download inside the date window; the old bulletin stays: vorlix: ERROR - No files found in date range. (download.log: 419 download entries, none within the 180-day window; 419 dated before 06-04-2027)"
  "no log|2026-12-01|vorlix.cfg|built|absent.log|header.txt||5|old|exit 5: the configuration or the log could not be read: vorlix: ERROR - DOWNLOAD.TXT file could not be read. (absent.log in @DIR@: No such file or directory)"
  "line 3 empty|2026-12-01|vorlix.cfg|built||header.txt||1|old|exit 1: configuration line 3 (the download log) is empty: vorlix: ERROR - DOWNLOAD.TXT path not specified."
  "line 5 empty|2026-12-01|vorlix.cfg|built|download.log|||2|old|exit 2: configuration line 5 (the header file) is empty: vorlix: ERROR - HEADER FILE path not specified."
  "work file in a missing folder|2026-12-01|vorlix.cfg|built|download.log|header.txt|absent/|4|old|exit 4: the work file or the bulletin could not be written; the old bulletin stays: vorlix: ERROR - TEMP file could not be written. (absent/TMPHOT\$\$.\$\$\$ in @DIR@: No such file or directory)"
  "no configuration file|2026-12-01|other.cfg|built|download.log|header.txt||5|old|exit 5: the configuration or the log could not be read: vorlix: other.cfg in @DIR@: No such file or directory|the configuration's owner cannot be told (cannot read the owner of @DIR@/other.cfg)"
  "no program|2026-12-01|vorlix.cfg|/absent/vorlix|download.log|header.txt||125|old|not run: no program /absent/vorlix"
)

number=0
for entry in "${cases[@]}"; do
  IFS='|' read -r label date config run log header prefix code bulletin text unlogged <<<"$entry"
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
  unlogged=${unlogged//@DIR@/$board}

  fake_clock "$date 09:00:00"
  status=0
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    VORLIX=$run "${clock[@]}" sh "$script" "$board" "$config" \
    </dev/null >"$work/out" 2>"$work/err" || status=$?

  [ "$status" -eq "$code" ] || fail "the script exited with $status, not $code"
  [ ! -s "$work/out" ] || fail "standard output got: $(cat -v "$work/out")"
  expected_err=
  if [ "$code" -ne 0 ]; then
    expected_err="nightly.sh: $config: $text"
  fi
  if [ -n "$unlogged" ]; then
    expected_err+=$'\n'"nightly.sh: $config: not logged in $board/vorlix.log: $unlogged"
  fi
  [ "$(cat "$work/err")" = "$expected_err" ] ||
    fail "standard error got: $(cat "$work/err")"
  # One line, stamped with the run's date and time, or none.
  logged=$(cat "$board/vorlix.log" 2>/dev/null || echo "<no log>")
  if [ -n "$unlogged" ]; then
    [ "$logged" = "<no log>" ] || fail "the log holds '$logged'"
  elif ! [[ $logged =~ ^$date\ 09:00:[0-5][0-9]\ (.*)$ ]] ||
    [ "${BASH_REMATCH[1]}" != "$config: $text" ]; then
    fail "the log holds '$logged', not '$date 09:00:SS $config: $text'"
  fi
  case $bulletin in
    golden) cmp -s "$golden" "$board/HOTFILES.BBS" || fail "the bulletin differs from $golden" ;;
    old) [ "$(cat "$board/HOTFILES.BBS")" = OLD ] || fail "the old bulletin was not kept" ;;
  esac
done


# Runs the command as root, or as nobody when the first argument is
# "nobody", with the program's date fixed and standard output and error
# in $work/out and $work/err; sets `status`.
run_as() {
  local who=$1
  shift
  local -a as=()
  if [ "$who" = nobody ]; then
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  fi
  fake_clock "2026-12-01 09:00:00"
  status=0
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    VORLIX=$program VORLIX_VIEW=$view "${clock[@]}" \
    "${as[@]}" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
}

# Fails unless no file of root's but those named lies in the folder.
no_root_files() {
  local folder=$1 found
  shift
  found=$(find "$folder" -user root "${@/#/! -path }" -print 2>/dev/null |
    grep -v -x -F "$folder" || true)
  [ -z "$found" ] || fail "files of root's in $folder: $found"
}

# Makes a board of nobody's: its folder and files nobody's, the previous
# bulletin "OLD", and a root-only file beside it as a link's target.
nobody_board() {
  local board=$1
  mkdir "$board" "$board.www"
  cp "$root/examples/download.log" "$root/examples/header.txt" "$board/"
  write_config "$board/vorlix.cfg" download.log HOTFILES.BBS header.txt ''
  printf 'OLD' >"$board/HOTFILES.BBS"
  chown -R nobody:nogroup "$board" "$board.www"
}

if [ "$(id -u)" -ne 0 ] || ! id nobody >/dev/null 2>&1; then
  echo "SKIP: the boards of another user's need root and a user nobody"
elif [ -z "$view" ]; then
  echo "SKIP: no vorlix-view given for the web page"
else
  chmod 755 "$work"
  mkdir -m 700 "$work/private"
  printf 'root only\n' >"$work/private/secret"
  chmod 600 "$work/private/secret"
  cp "$work/private/secret" "$work/secret.before"

  # The README's crontab lines and the web page's line, run as written
  # with the board's and the programs' paths put in; the script from the
  # tree stands for the installed one.
  readme_lines=()
  while IFS= read -r line; do
    readme_lines+=("$line")
  done < <(sed -n -e 's/^    30 7 \* \* \*  //p' \
    -e '/^    VORLIX_PAGE=.*nightly\.sh/s/^    //p' "$root/README.md")
  [ "${#readme_lines[@]}" -ge 3 ] ||
    { label=README; fail "found ${#readme_lines[@]} crontab and page lines"; }

  for who in root nobody; do
    board=$work/board-$who
    nobody_board "$board"
    runs=0
    for line in "${readme_lines[@]}"; do
      label="README line as $who: $line"
      if [[ $line == *timedatectl* ]] &&
        [ "$(timedatectl show -p NTPSynchronized --value 2>/dev/null)" != yes ]; then
        echo "SKIP: $label: the clock is not synchronised here"
        continue
      fi
      command=${line//\/usr\/share\/doc\/vorlix\/examples\/nightly.sh/$script}
      command=${command//\/usr\/local\/bin\/vorlix/$program}
      command=${command//\/var\/www\/board/$board.www}
      command=${command//\/srv\/bbs/$board}
      run_as "$who" sh -c "$command"
      [ "$status" -eq 0 ] || fail "exited with $status: $(cat "$work/err")"
      [ ! -s "$work/err" ] || fail "standard error got: $(cat "$work/err")"
      cmp -s "$golden" "$board/HOTFILES.BBS" || fail "the bulletin differs from $golden"
      if [[ $line == *nightly.sh* ]]; then
        runs=$((runs + 1))
      fi
      if [[ $line == *VORLIX_PAGE=* ]]; then
        "$view" --html --title 'Hot files' "$golden" >"$work/page"
        cmp -s "$work/page" "$board.www/hot.html" || fail "the page differs"
        [ "$(stat -c %U "$board.www/hot.html")" = nobody ] ||
          fail "the page is not nobody's"
      fi
      no_root_files "$board"
      no_root_files "$board.www"
    done
    label="the log of the README lines as $who"
    [ "$(stat -c %U "$board/vorlix.log" 2>/dev/null)" = nobody ] ||
      fail "vorlix.log is not nobody's"
    [ "$(grep -c 'vorlix.cfg: exit 0: bulletin written$' "$board/vorlix.log")" -eq "$runs" ] ||
      fail "the log holds: $(cat "$board/vorlix.log")"
    number=$((number + 1))

    # The board's account makes vorlix.log a link to a root-only file: the
    # line is not written, and the file is as it was.
    label="vorlix.log a link to a root-only file, as $who"
    board=$work/link-$who
    nobody_board "$board"
    ln -s "$work/private/secret" "$board/vorlix.log"
    chown -h nobody:nogroup "$board/vorlix.log"
    run_as "$who" sh "$script" "$board"
    [ "$status" -eq 0 ] || fail "exited with $status: $(cat "$work/err")"
    expected="nightly.sh: vorlix.cfg: exit 0: bulletin written"$'\n'"nightly.sh: vorlix.cfg: not logged in $board/vorlix.log: cannot be written as user nobody"
    [ "$(cat "$work/err")" = "$expected" ] ||
      fail "standard error got: $(cat "$work/err")"
    cmp -s "$work/secret.before" "$work/private/secret" ||
      fail "the root-only file changed"
    cmp -s "$golden" "$board/HOTFILES.BBS" || fail "the bulletin differs from $golden"
    no_root_files "$board"
    number=$((number + 1))
  done

  # Where the script cannot tell the owner, or would write as root where
  # another user may write, it writes nothing and says why.
  # label|setup|exit|the reason on the second line of standard error
  refusals=(
    "a configuration of root's in a folder of nobody's|root-config|5|the configuration's owner cannot be told (@DIR@/vorlix.cfg: refusal1 belongs to user nobody)"
    "an owner with no account|no-account||the configuration's owner cannot be told (@DIR@/vorlix.cfg: owned by uid 4242, which has no account)"
    "a log of root's in a folder that others may write|public-log|0|@WORK@/public is writable by another user"
  )
  mkdir -m 1777 "$work/public"
  k=0
  for entry in "${refusals[@]}"; do
    IFS='|' read -r label setup code reason <<<"$entry"
    k=$((k + 1))
    board=$work/refusal$k
    log=$board/vorlix.log
    case $setup in
      root-config)
        nobody_board "$board"
        chown root:root "$board/vorlix.cfg"
        ln -s "$work/private/secret" "$log"
        chown -h nobody:nogroup "$log"
        ;;
      no-account)
        nobody_board "$board"
        chown -R root:root "$board"
        chown 4242 "$board/vorlix.cfg"
        ;;
      public-log)
        nobody_board "$board"
        chown -R root:root "$board"
        log=$work/public/vorlix.log
        ;;
    esac
    reason=${reason//@DIR@/$board}
    reason=${reason//@WORK@/$work}
    run_as root env VORLIX_LOG="$log" sh "$script" "$board"
    [ -z "$code" ] || [ "$status" -eq "$code" ] || fail "exited with $status, not $code"
    second=$(sed -n 2p "$work/err")
    [ "$second" = "nightly.sh: vorlix.cfg: not logged in $log: $reason" ] ||
      fail "standard error got: $(cat "$work/err")"
    [ "$(sed -n 1p "$work/err")" != "" ] || fail "no line on the outcome"
    cmp -s "$work/secret.before" "$work/private/secret" ||
      fail "the root-only file changed"
    [ ! -e "$work/public/vorlix.log" ] || fail "a log was made in $work/public"
    if [ "$setup" = root-config ]; then
      no_root_files "$board" "$board/vorlix.cfg"
    fi
    number=$((number + 1))
  done
fi

end_if_failed "nightly.sh"
echo "nightly.sh: all $number outcomes logged and reported as expected"
