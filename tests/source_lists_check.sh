#!/usr/bin/env bash
# Checks that CMakeLists.txt names every C++ source file of src/, tests/,
# bench/ and fuzz/ in its explicit lists, so that a new file, a test above
# all, cannot be left out of the build unnoticed. A name in a comment does
# not count. Prints each file that no list names.
#
#   tests/source_lists_check.sh SOURCE_ROOT
set -euo pipefail
root=${1:?usage: source_lists_check.sh SOURCE_ROOT}
check() {
  local tree=$1 word file status=0
  local -A named=()
  # The words of CMakeLists.txt outside comments, split at blanks, quotes
  # and parentheses.
  while read -r word; do
    [ -n "$word" ] && named[$word]=1
  done < <(sed 's/#.*//' "$tree/CMakeLists.txt" | tr -s ' \t"()' '\n\n\n\n\n')
  while read -r file; do
    if [ -z "${named[$file]+x}" ]; then
      echo "$file: in no source list of CMakeLists.txt"
      status=1
    fi
  done < <(cd "$tree" && find src tests bench fuzz -name '*.cc' 2>/dev/null | LC_ALL=C sort)
  return $status
}
status=0
check "$root" || status=1
# The check must catch a file that is named only in a comment.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
mkdir -p "$probe/src/scan"
touch "$probe/src/scan/listed.cc" "$probe/src/scan/forgotten.cc"
printf 'add_library(probe STATIC src/scan/listed.cc)\n# src/scan/forgotten.cc\n' \
  >"$probe/CMakeLists.txt"
if report=$(check "$probe") || ! grep -q '^src/scan/forgotten.cc:' <<<"$report"; then
  echo "the check did not report src/scan/forgotten.cc, named only in a comment"
  status=1
fi
if [ $status -eq 0 ]; then
  echo "CMakeLists.txt names every source file"
fi
exit $status
