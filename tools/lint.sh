#!/usr/bin/env bash
# Runs clang-tidy (with the repository's .clang-tidy) and cppcheck on the
# program's sources in src/, unit tests left out, and exits non-zero on any
# finding of either. Installs the tools with apt-get when they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/jobs.sh"
set_jobs
"$root/tools/install_deps.sh"

build="$root/build/lint"
cmake -S "$root" -B "$build" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
mapfile -t sources < <(cd "$root" && find src -name "*.cc" | sort | grep -Ev '_(test|fuzz)\.cc$')

# clang-tidy: one process per file, each writing its findings to a file of
# its own so that the reports do not interleave.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
tidy_status=0
printf '%s\n' "${sources[@]}" |
  xargs -P "$jobs" -I{} sh -c \
    'clang-tidy -p "$1" --quiet "$2" >"$3/$(echo "$2" | tr / _).log" 2>&1' \
    _ "$build" "$root/{}" "$out" ||
  tidy_status=$?
# A header's finding comes once from every file that includes it.
grep -hvE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$out"/*.log || true
if [ "$tidy_status" -ne 0 ] || grep -qE ': (warning|error): ' "$out"/*.log; then
  echo "clang-tidy: findings in src/:"
  grep -hE ': (warning|error): ' "$out"/*.log | sort -u
  tidy_status=1
fi

cppcheck_status=0
(cd "$root" && cppcheck --enable=warning,style,performance,portability \
  --inconclusive --library=posix --std=c++20 --language=c++ -I src \
  --suppress-xml=tools/cppcheck_suppressions.xml \
  --error-exitcode=1 --quiet \
  --template='{file}:{line}:{column}: {severity}: {message} [{id}]' \
  "${sources[@]}") || cppcheck_status=$?
if [ "$cppcheck_status" -ne 0 ]; then
  echo "cppcheck: findings in src/"
fi

if [ "$tidy_status" -ne 0 ] || [ "$cppcheck_status" -ne 0 ]; then
  exit 1
fi
echo "lint: clang-tidy and cppcheck found nothing in ${#sources[@]} files"
