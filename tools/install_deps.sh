#!/usr/bin/env bash
# Installs the Debian packages that a task needs, when any is missing. Safe
# to run again: it does nothing when all are there.
#
#   tools/install_deps.sh example   building vorlix and running the example
#   tools/install_deps.sh all       that, and everything the tests need
#
# The cross compilers and the target libraries for the cross builds and
# the arm packages are installed by tools/cross_test.sh and
# tools/make_packages.sh themselves.
set -euo pipefail
# Building the programs and running the example (under faketime).
example=(
  cmake
  ninja-build
  g++
  faketime
  zlib1g-dev
  libbz2-dev
  liblzma-dev
  libzstd-dev
  nlohmann-json3-dev
)
# The tests, the linters, the fuzzers and the packages' checks.
tests=(
  clang
  libgtest-dev
  libbenchmark-dev
  tmux
  clang-tidy
  cppcheck
  groff-base
  man-db
  python3
  chromium
  fonts-dejavu-core
  dpkg-dev
  file
  lintian
  qemu-user
  gzip
  bzip2
  xz-utils
  zstd
  logrotate
  systemd
  strace
)
case ${1:-all} in
  example) packages=("${example[@]}") ;;
  all) packages=("${example[@]}" "${tests[@]}") ;;
  *) echo "usage: install_deps.sh example|all" >&2; exit 2 ;;
esac
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
