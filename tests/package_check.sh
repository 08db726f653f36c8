#!/usr/bin/env bash
# Checks the Debian packages that tools/make_packages.sh wrote:
# - each of amd64, arm64 and armhf: its control fields, the files it holds
#   with their modes and contents, programs of its architecture that need
#   no newer C library than the package depends on, and, extracted, the
#   programs running the shipped example (arm ones under qemu-user) to the
#   golden bulletin, and on a rotated board whose parts are plain, .gz,
#   .bz2, .xz and .zst files to the bulletin of the amd64 program; Depends
#   naming the C and C++ libraries and the four compression libraries;
#   --help saying that the build reads compressed logs; maintainer
#   scripts only in armhf, whose preinst refuses an ARMv6 processor
#   (tests/armhf_preinst_check.sh);
# - the amd64 package installed with dpkg --root into a scratch root whose
#   package database holds the libraries it depends on: vorlix --version
#   and the shipped example work from the installed files, the installed
#   manual pages read, and dpkg -r leaves no file of it behind; a root
#   whose C library is too old gets dpkg's refusal instead;
# - lintian over the three: no error, and no warning but those listed in
#   expected_warnings below (and in the README); installed when missing,
#   and skipped with a message where it cannot be installed;
# - the compiler output of the package builds holds no warning.
#
#   tests/package_check.sh [PACKAGE_DIR]   (default: build/packages)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
packages=${1:-$root/build/packages}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=tests/fake_clock.sh
. "$(dirname "$0")/fake_clock.sh"
fake_clock "2026-12-01 09:00:00"

# shellcheck source=tests/script_util.sh
. "$(dirname "$0")/script_util.sh"

# Lintian warnings that stay, each with its reason in the README's
# packaging section; any other warning, and every error, fails.
expected_warnings=()

# The version of project() in CMakeLists.txt, which the packages are named
# by and the programs' title line must show.
version=$(sed -n 's/^project(vorlix VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
if [ -z "$version" ]; then
  echo "FAIL: no project(vorlix VERSION ...) line in $root/CMakeLists.txt"
  exit 1
fi
title="VORLIX v $version"
golden=$root/tests/golden/example.txt
expected_files='usr/bin/vorlix 755
usr/bin/vorlix-view 755
usr/lib/systemd/system/vorlix.service 644
usr/lib/systemd/system/vorlix.timer 644
usr/share/doc/vorlix/changelog.gz 644
usr/share/doc/vorlix/copyright 644
usr/share/doc/vorlix/examples/download.log 644
usr/share/doc/vorlix/examples/header.txt 644
usr/share/doc/vorlix/examples/nightly.sh 755
usr/share/doc/vorlix/examples/vorlix.cfg 644
usr/share/man/man1/vorlix-view.1.gz 644
usr/share/man/man1/vorlix.1.gz 644'

# The highest GLIBC_x.y version that the ELF file $1 needs.
glibc_needed() {
  readelf -V -W "$1" 2>/dev/null | grep -oE 'Name: GLIBC_[0-9.]+' |
    sed 's/Name: GLIBC_//' | sort -V | tail -1
}

# Checks the files of the package tree $1 (extracted or installed) against
# the source tree.
check_tree() {
  local tree=$1 label=$2 name
  for name in vorlix.cfg download.log header.txt nightly.sh; do
    cmp -s "$root/examples/$name" "$tree/usr/share/doc/vorlix/examples/$name" ||
      fail "$label: examples/$name differs from the source's"
  done
  for name in vorlix vorlix-view; do
    if ! gzip -dc "$tree/usr/share/man/man1/$name.1.gz" 2>/dev/null |
         cmp -s - "$root/man/$name.1"; then
      fail "$label: $name.1.gz is not the gzipped manual page"
    fi
  done
  gzip -dc "$tree/usr/share/doc/vorlix/changelog.gz" 2>/dev/null |
    cmp -s - "$root/cmake/debian/changelog" ||
    fail "$label: changelog.gz is not the gzipped cmake/debian/changelog"
  head -1 "$root/cmake/debian/changelog" | grep -q "^vorlix ($version) " ||
    fail "the first entry of cmake/debian/changelog is not for version $version"
  cmp -s "$root/cmake/debian/copyright" "$tree/usr/share/doc/vorlix/copyright" ||
    fail "$label: the copyright file differs from cmake/debian/copyright"
  cmp -s "$root/examples/systemd/vorlix.timer" "$tree/usr/lib/systemd/system/vorlix.timer" ||
    fail "$label: vorlix.timer differs from examples/systemd/vorlix.timer"
  # The service as in examples/systemd, but for the program's place.
  local service=$tree/usr/lib/systemd/system/vorlix.service
  grep -qx 'ExecStart=/usr/bin/vorlix vorlix.cfg' "$service" ||
    fail "$label: vorlix.service does not start /usr/bin/vorlix"
  diff <(grep -v '^ExecStart=' "$root/examples/systemd/vorlix.service") \
       <(grep -v '^ExecStart=' "$service") >/dev/null ||
    fail "$label: vorlix.service differs from examples/systemd/vorlix.service beyond ExecStart"
}

# Runs the shipped example from the package tree $1 as on the last day of
# its log, through the shipped nightly.sh and by hand, with the words of
# the emulator after $2; the bulletin must be the golden one.
check_example() {
  local tree=$1 label=$2 board status
  shift 2
  local -a emulator=("$@")
  board=$work/board-$label
  rm -rf "$board"
  mkdir "$board"
  cp "$tree/usr/share/doc/vorlix/examples/"* "$board/"
  # nightly.sh runs $VORLIX by path; a wrapper puts the emulator in front.
  local program=$tree/usr/bin/vorlix
  if [ ${#emulator[@]} -gt 0 ]; then
    program=$work/vorlix-$label
    printf '#!/bin/sh\nexec %s %s "$@"\n' "${emulator[*]}" "$tree/usr/bin/vorlix" >"$program"
    chmod +x "$program"
  fi
  status=0
  (cd "$board" && VORLIX=$program VORLIX_LOG=$board/nightly.log \
    timeout 120 "${clock[@]}" sh ./nightly.sh . vorlix.cfg \
    </dev/null >"$work/nightly.out" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "$label: the shipped nightly.sh ended with $status: $(cat "$work/nightly.out")"
  grep -q 'vorlix.cfg: exit 0: bulletin written$' "$board/nightly.log" 2>/dev/null ||
    fail "$label: nightly.sh logged no written bulletin"
  cmp -s "$golden" "$board/HOTFILES.BBS" ||
    fail "$label: the example's bulletin differs from $golden"
  rm -f "$board/HOTFILES.BBS"
  status=0
  (cd "$board" && timeout 120 "${clock[@]}" \
    "${emulator[@]}" "$tree/usr/bin/vorlix" vorlix.cfg </dev/null >"$work/run.out" 2>&1) ||
    status=$?
  [ "$status" -eq 0 ] || fail "$label: vorlix vorlix.cfg ended with $status: $(cat "$work/run.out")"
  cmp -s "$golden" "$board/HOTFILES.BBS" ||
    fail "$label: the bulletin of vorlix vorlix.cfg differs from $golden"
  if ! timeout 60 "${emulator[@]}" "$tree/usr/bin/vorlix-view" --plain "$board/HOTFILES.BBS" \
       >"$work/view.txt" 2>&1 || ! grep -q 'DOOM2.ZIP' "$work/view.txt"; then
    fail "$label: vorlix-view --plain does not show the bulletin: $(head -3 "$work/view.txt")"
  fi
}

# The last line of --help in a build that reads compressed logs.
reads_compressed='This build reads logs compressed with gzip, bzip2, xz and zstd.'

# A rotated board: the example's log cut into six parts, the older ones
# compressed as logrotate leaves them, and read through "download.log*".
rotated=$work/rotated
mkdir "$rotated"
cp "$root/examples/header.txt" "$rotated/"
sed '3s/.*/download.log*/' "$root/examples/vorlix.cfg" >"$rotated/vorlix.cfg"
split -n l/6 -d -a 1 "$root/examples/download.log" "$rotated/part."
mv "$rotated/part.0" "$rotated/download.log"
mv "$rotated/part.1" "$rotated/download.log.1"
gzip -9n <"$rotated/part.2" >"$rotated/download.log.2.gz"
bzip2 -9 <"$rotated/part.3" >"$rotated/download.log.3.bz2"
xz -6 <"$rotated/part.4" >"$rotated/download.log.4.xz"
zstd -q -19 <"$rotated/part.5" >"$rotated/download.log.5.zst"
rm -f "$rotated"/part.*
rotated_bulletin=

# Runs the program of the package tree $1 on the rotated board, with the
# emulator after $2; its bulletin must be the amd64 program's, byte for
# byte, and that of the example's log in one file (the golden one).
check_rotated() {
  local tree=$1 label=$2 board status
  shift 2
  board=$work/rotated-$label
  rm -rf "$board"
  cp -r "$rotated" "$board"
  status=0
  (cd "$board" && timeout 120 "${clock[@]}" \
    "$@" "$tree/usr/bin/vorlix" vorlix.cfg </dev/null >"$work/rotated.out" 2>&1) ||
    status=$?
  if [ "$status" -ne 0 ]; then
    fail "$label: the rotated board ended with $status: $(cat "$work/rotated.out")"
    return
  fi
  if [ "$label" = amd64 ]; then
    rotated_bulletin=$board/HOTFILES.BBS
    cmp -s "$golden" "$rotated_bulletin" ||
      fail "amd64: the rotated board's bulletin differs from $golden"
  elif [ -z "$rotated_bulletin" ]; then
    fail "$label: no amd64 bulletin of the rotated board to compare with"
  elif ! cmp "$rotated_bulletin" "$board/HOTFILES.BBS"; then
    fail "$label: the rotated board's bulletin differs from the amd64 one"
  else
    echo "$label: the rotated board (.gz, .bz2, .xz, .zst) gives the amd64 bulletin"
  fi
}

# ---- Each package on its own.
for arch in amd64 arm64 armhf; do
  deb=$packages/vorlix_${version}_$arch.deb
  echo "== $deb"
  if [ ! -f "$deb" ]; then
    fail "no package $deb (tools/make_packages.sh writes it)"
    continue
  fi
  # The target's libraries are installed for its own architecture
  # (make_packages.sh adds it), so the emulator is given no prefix ("-L /"):
  # with one, qemu-user would take the prefix for "/" itself, and a root
  # run's walk of its paths from "/" would meet the prefix.
  case $arch in
    amd64) machine="Advanced Micro Devices X86-64" emulator=() ;;
    arm64) machine=AArch64
           emulator=(qemu-aarch64 -L / -U LD_PRELOAD) ;;
    armhf) machine=ARM
           emulator=(qemu-arm -L / -U LD_PRELOAD) ;;
  esac
  if ! dpkg-deb --info "$deb" >"$work/info" 2>&1; then
    fail "$arch: dpkg-deb --info fails: $(cat "$work/info")"
    continue
  fi
  for field in "Package: vorlix" "Version: $version" "Architecture: $arch" \
               "Section: utils" "Priority: optional"; do
    grep -qx " $field" "$work/info" || fail "$arch: the control file has no '$field'"
  done
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libc6 libstdc++6 libgcc-s1; do
    [[ ", $depends," == *", $library (>= "* ]] ||
      fail "$arch: Depends ($depends) names no lowest version of $library"
  done
  # The compression libraries; libbz2's shlibs file gives no version.
  for library in zlib1g libbz2-1.0 liblzma5 libzstd1; do
    [[ ", $depends," == *", $library "[\(]* || ", $depends," == *", $library,"* ]] ||
      fail "$arch: Depends ($depends) does not name $library"
  done
  libc=$(sed -nE 's/.*libc6 \(>= ([0-9.]+)\).*/\1/p' <<<"$depends")
  # The armhf package alone has a maintainer script: its preinst, which
  # refuses an ARMv6 processor.
  scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t |
            grep -E '(conffiles|[pr](re|ost)(inst|rm))$' | sed 's|^\./||' | tr '\n' ' ')
  expected_scripts=
  [ "$arch" != armhf ] || expected_scripts='preinst '
  if [ -n "$(dpkg-deb -f "$deb" Conffiles 2>/dev/null)" ] ||
     [ "$scripts" != "$expected_scripts" ]; then
    fail "$arch: the package has the configuration files or maintainer scripts '$scripts', not '$expected_scripts'"
  fi
  if [ "$arch" = armhf ]; then
    mkdir "$work/control-$arch"
    dpkg-deb -e "$deb" "$work/control-$arch"
    preinst=$work/control-$arch/preinst
    cmp -s "$root/cmake/debian/armhf/preinst" "$preinst" ||
      fail "armhf: the preinst differs from cmake/debian/armhf/preinst"
    [ "$(stat -c %a "$preinst" 2>/dev/null)" = 755 ] ||
      fail "armhf: the preinst's mode is $(stat -c %a "$preinst"), not 755"
    bash "$root/tests/armhf_preinst_check.sh" "$root" "$preinst" >"$work/preinst.out" 2>&1 ||
      fail "armhf: the packaged preinst: $(grep -E 'FAIL' "$work/preinst.out")"
    dpkg-deb -f "$deb" Description | grep -qF 'needs an ARMv7 processor or later' ||
      fail "armhf: the description does not say that it needs ARMv7"
  fi

  if ! dpkg-deb --contents "$deb" >"$work/contents" 2>&1; then
    fail "$arch: dpkg-deb --contents fails: $(cat "$work/contents")"
    continue
  fi
  # "-rwxr-xr-x root/root 298000 2026-12-25 21:04 ./usr/bin/vorlix"
  actual=$(awk '$1 !~ /^d/ {
      mode = 0
      for (i = 2; i <= 10; i++) {
        mode = mode * 2 + (substr($1, i, 1) != "-")
      }
      sub(/^\.\//, "", $6)
      printf "%s %o %s\n", $6, mode, $2
    }' "$work/contents" | LC_ALL=C sort)
  expected=$(sed 's|$| root/root|' <<<"$expected_files" | LC_ALL=C sort)
  if [ "$actual" != "$expected" ]; then
    fail "$arch: the package holds other files (path, mode, owner) than expected:"
    diff <(echo "$expected") <(echo "$actual") | sed 's/^/  /'
  fi
  if awk '$1 ~ /^d/ && $2 != "root/root"' "$work/contents" | grep -q .; then
    fail "$arch: a folder of the package is not root's"
  fi

  tree=$work/tree-$arch
  mkdir "$tree"
  dpkg-deb -x "$deb" "$tree" || { fail "$arch: dpkg-deb -x fails"; continue; }
  check_tree "$tree" "$arch"
  for program in vorlix vorlix-view; do
    file=$tree/usr/bin/$program
    readelf -h "$file" 2>/dev/null | grep -q "Machine: *$machine\$" ||
      fail "$arch: $program is not a program for $machine"
    readelf -S -W "$file" 2>/dev/null | grep -qE '\] \.(symtab|comment) ' &&
      fail "$arch: $program is not stripped"
    needed=$(glibc_needed "$file")
    if [ -z "$needed" ] || [ -z "$libc" ] ||
       [ "$(printf '%s\n%s\n' "$needed" "$libc" | sort -V | tail -1)" != "$libc" ]; then
      fail "$arch: $program needs GLIBC_$needed, the package depends on libc6 (>= $libc)"
    else
      echo "$arch: $program needs GLIBC_$needed; Depends: libc6 (>= $libc)"
    fi
  done
  if [ "$arch" != amd64 ] && ! command -v "${emulator[0]}" >/dev/null; then
    fail "$arch: no ${emulator[0]} to run the programs (package qemu-user)"
    continue
  fi
  # Into a pipe the title line ends in LF alone.
  output=$(timeout 60 "${emulator[@]}" "$tree/usr/bin/vorlix" --version 2>&1)
  [ "$output" = "$title" ] ||
    fail "$arch: vorlix --version shows '$(cat -v <<<"$output")', not '$title'"
  check_example "$tree" "$arch" "${emulator[@]}"
  help=$(timeout 60 "${emulator[@]}" "$tree/usr/bin/vorlix" --help 2>&1)
  [ "$(tail -1 <<<"$help")" = "$reads_compressed" ] ||
    fail "$arch: vorlix --help ends with '$(tail -1 <<<"$help")', not that it reads compressed logs"
  check_rotated "$tree" "$arch" "${emulator[@]}"
done

# ---- The amd64 package installed into scratch roots.
deb=$packages/vorlix_${version}_amd64.deb
if [ -f "$deb" ]; then
  echo "== dpkg --root: install, use and remove $deb"
  # A root with a package database that records the packages named, at
  # the versions given, as installed (and nothing in its tree).
  make_root() {
    local dir=$1
    shift
    mkdir -p "$dir/var/lib/dpkg/info" "$dir/var/lib/dpkg/updates" "$dir/var/lib/dpkg/triggers"
    : >"$dir/var/lib/dpkg/available"
    : >"$dir/var/lib/dpkg/status"
    while [ $# -gt 1 ]; do
      : >"$dir/var/lib/dpkg/info/$1:amd64.list"
      printf 'Package: %s\nStatus: install ok installed\nPriority: optional\nArchitecture: amd64\nMulti-Arch: same\nVersion: %s\nMaintainer: none\nDescription: entry of the scratch root\n\n' \
        "$1" "$2" >>"$dir/var/lib/dpkg/status"
      shift 2
    done
  }
  have() { dpkg-query -W -f='${Version}' "$1:amd64" 2>/dev/null; }

  # A root like Debian 11's: its C library, 2.31, is older than the
  # programs need; dpkg leaves the package unconfigured and names it.
  old=$work/old-root
  make_root "$old" libc6 2.31-13+deb11u11 libgcc-s1 10.2.1-6 libstdc++6 10.2.1-6
  status=0
  dpkg --root="$old" -i "$deb" >"$work/old.out" 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "dpkg -i on a root with libc6 2.31 went through"
  grep -q "vorlix depends on libc6 (>= [0-9.]*); however:" "$work/old.out" &&
    grep -qE "Version of libc6(:amd64)? on system is 2\.31-13\+deb11u11\.$" "$work/old.out" ||
    fail "dpkg did not name the libc6 that is too old: $(cat "$work/old.out")"
  state=$(dpkg-query --admindir="$old/var/lib/dpkg" -W -f='${db:Status-Abbrev}' vorlix 2>/dev/null)
  [ "${state:1:1}" != i ] || fail "on a root with libc6 2.31 vorlix is installed ($state)"

  # A root with this machine's libraries.
  scratch=$work/root
  # Every package that the package depends on, at this machine's version.
  installed=()
  while read -r needed; do
    [ -n "$needed" ] && installed+=("$needed" "$(have "$needed")")
  done < <(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -E 's/^ *([^ (]+).*/\1/')
  make_root "$scratch" "${installed[@]}"
  if ! dpkg --root="$scratch" -i "$deb" >"$work/install.out" 2>&1; then
    fail "dpkg --root -i failed: $(cat "$work/install.out")"
  else
    state=$(dpkg-query --admindir="$scratch/var/lib/dpkg" -W -f='${db:Status-Abbrev}' vorlix)
    [ "$state" = "ii " ] || fail "after dpkg -i vorlix is '$state', not installed"
    dpkg --root="$scratch" -L vorlix >"$work/listed" || fail "dpkg -L vorlix failed"
    # Every file of the package is in place, as dpkg lists it.
    while read -r path; do
      [ "$path" = "/." ] && continue
      [ -e "$scratch$path" ] || fail "dpkg -L lists $path, which is not installed"
    done <"$work/listed"
    for path in /usr/bin/vorlix /usr/bin/vorlix-view /usr/share/man/man1/vorlix.1.gz \
                /usr/lib/systemd/system/vorlix.service /usr/lib/systemd/system/vorlix.timer \
                /usr/share/doc/vorlix/copyright /usr/share/doc/vorlix/examples/vorlix.cfg; do
      grep -qx "$path" "$work/listed" || fail "dpkg -L does not list $path"
    done
    check_tree "$scratch" installed
    output=$("$scratch/usr/bin/vorlix" --version 2>&1)
    [ "$output" = "$title" ] ||
      fail "the installed vorlix --version shows '$(cat -v <<<"$output")'"
    check_example "$scratch" installed
    for name in vorlix vorlix-view; do
      page=$scratch/usr/share/man/man1/$name.1.gz
      LC_ALL=C MANWIDTH=80 MANPAGER=cat man -l "$page" >"$work/page.txt" 2>/dev/null &&
        grep -qx 'EXIT STATUS' "$work/page.txt" ||
        fail "man -l $page shows no EXIT STATUS section"
      found=$(MANPATH=$scratch/usr/share/man man -w "$name" 2>&1) || true
      [ "$found" = "$page" ] || fail "man -w $name gives '$found', not $page"
    done
    # No unit is enabled: nothing links to them from a .wants folder.
    if find "$scratch" -path '*.wants/*' | grep -q .; then
      fail "the package enables a unit: $(find "$scratch" -path '*.wants/*')"
    fi

    if ! dpkg --root="$scratch" -r vorlix >"$work/remove.out" 2>&1; then
      fail "dpkg --root -r failed: $(cat "$work/remove.out")"
    fi
    while read -r path; do
      [ "$path" = "/." ] && continue
      { [ -e "$scratch$path" ] || [ -L "$scratch$path" ]; } &&
        fail "after dpkg -r, $path is still there"
    done <"$work/listed"
    left=$(cd "$scratch" && find . -mindepth 1 -not -path './var' -not -path './var/lib' \
           -not -path './var/lib/dpkg' -not -path './var/lib/dpkg/*')
    [ -z "$left" ] || fail "after dpkg -r the root holds: $left"
    state=$(dpkg-query --admindir="$scratch/var/lib/dpkg" -W -f='${db:Status-Abbrev}' vorlix 2>/dev/null)
    # With no configuration files nothing of it stays: dpkg forgets it.
    [ -z "$state" ] || [ "${state:1:1}" = n ] || fail "after dpkg -r vorlix is '$state', not removed"
    echo "installed $(grep -vc '^/\.$' "$work/listed") paths, ran the example, removed them all"
  fi
fi

# ---- lintian.
echo "== lintian"
if ! command -v lintian >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "installing: lintian"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq lintian     </dev/null >"$work/apt.log" 2>&1 || cat "$work/apt.log"
fi
if ! command -v lintian >/dev/null; then
  echo "SKIPPED: lintian cannot be installed here"
else
  debs=("$packages"/vorlix_"${version}"_{amd64,arm64,armhf}.deb)
  lintian --display-info --display-experimental --pedantic --tag-display-limit 0 "${debs[@]}" >"$work/lintian" 2>&1
  grep -v '^running with root privileges' "$work/lintian"
  while read -r line; do
    tag=$(awk '{print $3}' <<<"$line")
    case $line in
      E:*) fail "lintian error: $line" ;;
      W:*)
        allowed=no
        for expected in "${expected_warnings[@]}"; do
          [ "$tag" = "$expected" ] && allowed=yes
        done
        [ "$allowed" = yes ] || fail "lintian warning not listed in the README: $line"
        ;;
    esac
  done < <(grep -E '^[EW]: ' "$work/lintian")
fi

# ---- The package builds' compiler output.
echo "== compiler warnings of the package builds"
for arch in amd64 arm64 armhf; do
  log=$packages/logs/$arch.log
  if [ ! -f "$log" ]; then
    fail "no build log $log"
    continue
  fi
  compiled=$(grep -c 'Building CXX object' "$log")
  [ "$compiled" -gt 0 ] || fail "$log shows no compiled source"
  if grep -q 'warning:' "$log"; then
    fail "the $arch package build warns:"
    grep 'warning:' "$log" | head -20
  fi
  echo "$arch: $compiled sources compiled, no warning"
done

end_if_failed "the packages"
echo "the packages of vorlix $version for amd64, arm64 and armhf pass"
