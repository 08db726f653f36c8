#!/usr/bin/env bash
# Builds vorlix and vorlix-view and compiles the example bulletin from
# examples/, writing it to examples/HOTFILES.BBS.
#
#   [VORLIX_JOBS=N] tools/run_example.sh   (N build jobs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/jobs.sh"
set_jobs
"$root/tools/install_deps.sh" example
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build/release" -j "$jobs" --target vorlix vorlix-view
cd "$root/examples"
# The example log ends on 1 December 2026; run as on that day so that the
# window of the configuration takes it in.
status=0
faketime '2026-12-01 09:00:00' "$root/build/release/vorlix" vorlix.cfg || status=$?
echo
echo "exit code: $status; bulletin: examples/HOTFILES.BBS"
echo "as callers see it: build/release/vorlix-view examples/HOTFILES.BBS"
exit $status
