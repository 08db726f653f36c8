#!/usr/bin/env bash
# Draws docs/example-bulletin.png, the example bulletin as a caller sees it:
# compiles examples/HOTFILES.BBS (tools/run_example.sh), shows it with
# vorlix-view --colour, turns the UTF-8 back into code page 437 and renders
# the ANSI text with ansilove, which it installs with apt-get when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/jobs.sh"
set_jobs
if ! command -v ansilove >/dev/null 2>&1; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq ansilove
fi

"$root/tools/run_example.sh" >/dev/null
cmake --build "$root/build/release" -j "$jobs" --target vorlix-view >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# ansilove reads the bright colours in their older spelling: a bright
# foreground 9x as bold 1;3x, and a bright background 10x as blink 5;4x,
# which its iCE colour mode (-i) shows as a bright background.
"$root/build/release/vorlix-view" --colour "$root/examples/HOTFILES.BBS" |
  sed -E 's/\x1b\[0;9([0-7]);/\x1b[0;1;3\1;/g; s/(\x1b\[[0-9;]*);10([0-7])m/\1;5;4\2m/g' |
  iconv -f UTF-8 -t CP437 >"$work/bulletin.ans"
mkdir -p "$root/docs"
ansilove -q -i -t ans -o "$root/docs/example-bulletin.png" "$work/bulletin.ans"
echo "picture: docs/example-bulletin.png"
