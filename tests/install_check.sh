#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses what was installed: the
# program compiles the example board's bulletin, byte for byte the golden
# one, and man shows the manual pages of the program and of the viewer, by
# their paths and by their names; then the uninstall target removes them.
#
#   install_check.sh CMAKE BUILD_DIR SOURCE_DIR BINDIR MANDIR
#
# BINDIR and MANDIR are the install directories relative to the prefix. In
# a cross build VORLIX_EMULATOR holds the words, joined by commas, that run
# a program of the target ("qemu-arm,-L,/usr/arm-linux-gnueabihf").
set -euo pipefail
cmake=$1 build=$2 root=$3 bindir=$4 mandir=$5
IFS=, read -ra emulator <<<"${VORLIX_EMULATOR:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=tests/fake_clock.sh
. "$(dirname "$0")/fake_clock.sh"
fake_clock "2026-12-01 09:00:00"

# shellcheck source=tests/script_util.sh
. "$(dirname "$0")/script_util.sh"

prefix=$work/prefix
if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install did not go through"
  exit 1
fi
program=$prefix/$bindir/vorlix
viewer=$prefix/$bindir/vorlix-view
page=$prefix/$mandir/man1/vorlix.1
viewer_page=$prefix/$mandir/man1/vorlix-view.1
for file in "$program" "$viewer"; do
  if [ ! -f "$file" ] || [ ! -x "$file" ]; then
    fail "no program at $file"
  fi
done
cmp -s "$root/man/vorlix.1" "$page" || fail "no copy of the manual page at $page"
cmp -s "$root/man/vorlix-view.1" "$viewer_page" ||
  fail "no copy of the viewer's manual page at $viewer_page"

# The example board, copied so that the run never writes into the source
# tree, and run as on 1 December 2026, the last day of its log.
board=$work/board
mkdir "$board"
inputs=(vorlix.cfg download.log header.txt)
for name in "${inputs[@]}"; do
  cp "$root/examples/$name" "$board/"
done
status=0
# The sanitizers' runtime must come first among the loaded libraries, which
# the date library that faketime preloads breaks; only that check is off.
(cd "$board" &&
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    "${clock[@]}" "${emulator[@]}" "$program" vorlix.cfg \
    </dev/null >"$work/output" 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "the installed program exited with $status"
[ ! -s "$work/output" ] || fail "with no terminal the program wrote: $(cat -v "$work/output")"
golden=$root/tests/golden/example.txt
if [ ! -f "$board/HOTFILES.BBS" ]; then
  fail "no bulletin HOTFILES.BBS was written"
elif ! cmp "$golden" "$board/HOTFILES.BBS"; then
  fail "the bulletin differs from $golden"
fi
for name in "${inputs[@]}"; do
  cmp -s "$root/examples/$name" "$board/$name" || fail "the run changed $name"
done
# Neither the work file nor a temporary bulletin stays behind.
expected=$(printf '%s\n' HOTFILES.BBS "${inputs[@]}" | LC_ALL=C sort | tr '\n' ' ')
actual=$(find "$board" -mindepth 1 -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')
[ "$actual" = "$expected" ] ||
  fail "after the run the board holds: $actual; expected: $expected"

# The installed viewer shows the bulletin as text: the colour codes taken
# out, code page 437 in UTF-8, one LF a line.
if [ -f "$board/HOTFILES.BBS" ]; then
  LC_ALL=C sed 's/@X[0-9A-Fa-f][0-9A-Fa-f]//g' "$golden" | tr -d '\r' |
    iconv -f CP437 -t UTF-8 >"$work/expected_view.txt"
  if ! "${emulator[@]}" "$viewer" --plain "$board/HOTFILES.BBS" >"$work/view.txt" 2>&1; then
    fail "the installed vorlix-view failed: $(cat "$work/view.txt")"
  elif ! cmp -s "$work/expected_view.txt" "$work/view.txt"; then
    fail "vorlix-view --plain shows other text than the bulletin holds"
  fi
fi

# The installed pages, as an operator reads them.
for name in vorlix vorlix-view; do
  installed=$prefix/$mandir/man1/$name.1
  if ! LC_ALL=C MANWIDTH=80 MANPAGER=cat man -l "$installed" >"$work/page.txt" 2>"$work/man.err"; then
    fail "man -l $installed failed: $(cat "$work/man.err")"
  fi
  [ -s "$work/page.txt" ] || fail "man -l $installed shows nothing"
  grep -qx 'EXIT STATUS' "$work/page.txt" || fail "man -l $installed shows no EXIT STATUS section"
  found=$(MANPATH=$prefix/$mandir man -w "$name" 2>&1) || true
  [ "$found" = "$installed" ] || fail "man -w $name under the prefix gives '$found', not $installed"
done

# The uninstall target removes every file that the install manifest lists
# and nothing else: a file of someone else's beside them stays, and so does
# the file that a listed path now links to.
manifest=$build/install_manifest.txt
if [ ! -s "$manifest" ]; then
  fail "cmake --install wrote no $manifest"
else
  echo "someone else's" >"$prefix/$bindir/other"
  echo "outside" >"$work/outside"
  ln -sf "$work/outside" "$viewer"
  if ! "$cmake" --build "$build" --target uninstall >"$work/uninstall.log" 2>&1; then
    fail "the uninstall target failed: $(cat "$work/uninstall.log")"
  fi
  while read -r path; do
    { [ -e "$path" ] || [ -L "$path" ]; } && fail "after uninstall, $path is still there"
  done <"$manifest"
  [ -f "$prefix/$bindir/other" ] || fail "uninstall removed a file it did not install"
  [ "$(cat "$work/outside" 2>/dev/null)" = outside ] ||
    fail "uninstall removed the file that an installed path linked to"
  rm -f "$prefix/$bindir/other"
  left=$(find "$prefix" -mindepth 1 -not -type d)
  [ -z "$left" ] || fail "after uninstall the prefix holds: $left"
  # A second run finds nothing to remove and goes through.
  "$cmake" --build "$build" --target uninstall >"$work/uninstall.log" 2>&1 ||
    fail "a second uninstall failed: $(cat "$work/uninstall.log")"
fi

end_if_failed "the installed files"
echo "installed under $prefix: $bindir/vorlix, $bindir/vorlix-view, $mandir/man1/vorlix.1 and $mandir/man1/vorlix-view.1 work, and uninstall removes them"
