#!/usr/bin/env bash
# Builds the Debian packages of vorlix for amd64, arm64 and armhf from this
# tree: a Release build of the two programs with Debian's build flags
# (dpkg-buildflags, hardening=+all) in build/package-ARCH, the arm ones
# with the cross toolchains of cmake/toolchains/, then cpack. The packages
# land in build/packages/ as vorlix_VERSION_ARCH.deb, and each build's
# compiler output in build/packages/logs/ARCH.log. Warnings are not made
# errors (VORLIX_WERROR stays off, as in a packager's build with a newer
# compiler); tests/package_check.sh fails on any warning in those logs.
#
#   [VORLIX_JOBS=N] tools/make_packages.sh [ARCH...]
#   (default: amd64 arm64 armhf; N build jobs, by default the number of
#   processors up to 8)
#
# Missing packages are installed with apt-get: the cross compilers, and the
# target's libraries as multiarch packages (dpkg --add-architecture ARCH,
# then zlib1g-dev:ARCH and the rest): the compression libraries, which
# every package is built with (VORLIX_COMPRESSION=ON), and for
# dpkg-shlibdeps, which takes the package dependencies from the libraries
# that the programs load, the C and C++ libraries.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/jobs.sh"
set_jobs 8
architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=(amd64 arm64 armhf)
out=$root/build/packages
mkdir -p "$out/logs"

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
updated=no

# Installs the Debian packages named when any is missing.
install_missing() {
  local missing=() package
  for package in "$@"; do
    # zlib1g-dev beside zlib1g-dev:arm64 is asked for as the machine's own.
    dpkg -s "$package" >/dev/null 2>&1 ||
      dpkg -s "$package:$(dpkg --print-architecture)" >/dev/null 2>&1 ||
      missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "installing: ${missing[*]}"
  if [ "$updated" = no ]; then
    "${sudo_cmd[@]}" apt-get update -qq
    updated=yes
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
}

# The target's packages that the cross builds link with and dpkg-shlibdeps
# reads, each installed as PACKAGE:ARCH; a library that the programs link
# with is added here as its -dev package.
target_packages=(libc6 libstdc++6 libgcc-s1 zlib1g-dev libbz2-dev liblzma-dev libzstd-dev)

native=$(dpkg --print-architecture)
install_missing cmake ninja-build g++ nlohmann-json3-dev dpkg-dev file \
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev
for arch in "${architectures[@]}"; do
  case $arch in
    amd64) triple=x86_64-linux-gnu ;;
    arm64) triple=aarch64-linux-gnu ;;
    armhf) triple=arm-linux-gnueabihf ;;
    *) echo "make_packages.sh: no toolchain for $arch" >&2; exit 2 ;;
  esac
  [ "$arch" = "$native" ] && continue
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "adding the architecture $arch to dpkg"
    "${sudo_cmd[@]}" dpkg --add-architecture "$arch"
    updated=no
  fi
  install_missing "g++-$triple" "${target_packages[@]/%/:$arch}"
done

for arch in "${architectures[@]}"; do
  echo "== package for $arch"
  build=$root/build/package-$arch
  log=$out/logs/$arch.log
  cross=()
  case $arch in
    arm64) cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake") ;;
    armhf) cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/arm-linux-gnueabihf.cmake") ;;
  esac
  [ "$arch" != "$native" ] || cross=()
  # Run from the source tree, so that -ffile-prefix-map names it as ".".
  flags=$(cd "$root" && DEB_HOST_ARCH=$arch DEB_BUILD_MAINT_OPTIONS=hardening=+all \
          dpkg-buildflags --export=sh)
  (
    eval "$flags"
    cd "$root"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_TESTING=OFF -DVORLIX_DEBIAN_PACKAGE=ON -DVORLIX_DEB_ARCH="$arch" \
      -DVORLIX_COMPRESSION=ON \
      -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
      "${cross[@]}"
    # Every source is compiled again, so that the log holds each warning.
    cmake --build "$build" --clean-first -j "$jobs"
  ) >"$log" 2>&1 || { cat "$log"; echo "make_packages.sh: the $arch build failed" >&2; exit 1; }
  rm -rf "$build/cpack"
  if ! (cd "$build" && DEB_HOST_ARCH=$arch cpack -G DEB -B "$build/cpack") >>"$log" 2>&1; then
    cat "$log"
    echo "make_packages.sh: cpack failed for $arch" >&2
    exit 1
  fi
  rm -f "$out"/vorlix_*_"$arch".deb
  for deb in "$build"/cpack/*.deb; do
    cp "$deb" "$out/"
    echo "$out/$(basename "$deb")"
  done
done
