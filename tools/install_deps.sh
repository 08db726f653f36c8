#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is
# missing. Safe to run again: it does nothing when all are there.
set -euo pipefail
packages=(cmake ninja-build g++ clang libgtest-dev libbenchmark-dev faketime tmux
          clang-tidy cppcheck groff-base man-db python3 chromium fonts-dejavu-core
          zlib1g-dev libbz2-dev liblzma-dev libzstd-dev
          gzip bzip2 xz-utils zstd logrotate)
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
