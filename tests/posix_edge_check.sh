#!/usr/bin/env bash
# Checks that support/posix is the only code of the programs that calls the
# file system or reads errno: every other file takes the results that
# support/posix returns. Tests, and the file services kept for them in
# tests/, may call the system directly. Prints each call found elsewhere.
#
#   tests/posix_edge_check.sh SOURCE_ROOT
set -euo pipefail
root=${1:?usage: posix_edge_check.sh SOURCE_ROOT}
# The calls on files, folders and descriptors, and errno itself. A word
# followed by "(" after a blank, "(", "!", "=" or "::" is a call.
calls='open|openat|creat|read|pread|readv|write|pwrite|writev|close|lseek|fstat|fstatat|stat|lstat|statx|rename|renameat|renameat2|unlink|unlinkat|link|linkat|symlink|symlinkat|readlink|readlinkat|mkdir|mkdirat|rmdir|opendir|fdopendir|readdir|closedir|fsync|fdatasync|ftruncate|truncate|fcntl|dup|dup2|dup3|access|faccessat|chmod|fchmod|fchown|fopen|fdopen|statvfs|fstatvfs'
pattern="(^|[[:space:](!=&|,;])(::)?($calls)[[:space:]]*\\(|\\berrno\\b"
check() {
  local sources=$1
  # Comments are not code: drop // to the end of a line before looking.
  find "$sources" \( -name '*.cc' -o -name '*.h' \) ! -name '*_test.cc' \
      ! -path "$sources/support/posix/*" | LC_ALL=C sort |
    while IFS= read -r file; do
      sed 's#//.*##' "$file" | grep -nE "$pattern" |
        sed "s#^#${file#"$sources"/}:#" || true
    done
}
found=$(check "$root/src")
status=0
if [ -n "$found" ]; then
  printf '%s\n' "$found"
  echo "system calls or errno outside support/posix: $(printf '%s\n' "$found" | wc -l)"
  status=1
fi
# The check must catch a call and errno, and leave a comment alone.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
mkdir -p "$probe/scan" "$probe/support/posix"
printf 'int f() { return ::fstat(1, nullptr); }\n' >"$probe/scan/a.cc"
printf 'int g() { return errno; }\n' >"$probe/scan/b.h"
printf '// read(fd) is made in support/posix\nint h();\n' >"$probe/scan/c.cc"
printf 'int i() { return read(0, 0, 0); }\n' >"$probe/support/posix/d.cc"
if [ "$(check "$probe" | cut -d: -f1 | tr '\n' ' ')" != "scan/a.cc scan/b.h " ]; then
  echo "the check did not find exactly the probe's call and errno"
  status=1
fi
[ $status -eq 0 ] && echo "only support/posix calls the file system"
exit $status
