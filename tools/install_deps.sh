#!/usr/bin/env bash
# Installs the Debian packages that a task needs, when any is missing. Safe
# to run again: it does nothing when all are there.
#
#   tools/install_deps.sh example   building vorlix and running the example
#   tools/install_deps.sh all       that, and everything the tests need
#
# `all` also adds the architectures arm64 and armhf to dpkg and installs
# their cross compilers and their own C, C++ and compression libraries as
# multiarch packages (zlib1g-dev:arm64 and the rest), which the arm
# packages, the cross suites and the ARMv6 check build with.
# tools/cross_test.sh and tools/make_packages.sh install what they need
# themselves as well, s390x's included.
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
# The arm targets' packages, each installed as PACKAGE:ARCH.
target_architectures=(arm64 armhf)
target=(libc6 libstdc++6 libgcc-s1 zlib1g-dev libbz2-dev liblzma-dev libzstd-dev)
cross=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf googletest)
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
case ${1:-all} in
  example) packages=("${example[@]}") ;;
  all)
    packages=("${example[@]}" "${tests[@]}" "${cross[@]}")
    for arch in "${target_architectures[@]}"; do
      if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        echo "adding the architecture $arch to dpkg"
        "${sudo_cmd[@]}" dpkg --add-architecture "$arch"
      fi
      packages+=("${target[@]/%/:$arch}")
    done
    ;;
  *) echo "usage: install_deps.sh example|all" >&2; exit 2 ;;
esac
# A package installed for several architectures is asked for as the
# machine's own (zlib1g-dev beside zlib1g-dev:arm64).
native=$(dpkg --print-architecture)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || dpkg -s "$package:$native" >/dev/null 2>&1 ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
