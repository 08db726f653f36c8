# Sourced by the script tests. fake_clock sets `clock` to the words that
# run a command with the clock at "$1" (YYYY-MM-DD HH:MM:SS) through
# faketime. A faketime wrapper (or the date library it preloads, in a
# process of another user) that ends without cleaning up leaves a
# semaphore and shared memory named by its process id in /dev/shm, and a
# later wrapper that gets the same id refuses to start ("sem_open: File
# exists"); those of processes that no longer run are removed first.
fake_clock() {
  local leftover pid
  for leftover in /dev/shm/sem.faketime_sem_* /dev/shm/faketime_shm_*; do
    [ -e "$leftover" ] || continue
    pid=${leftover##*_}
    kill -0 "$pid" 2>/dev/null || rm -f "$leftover"
  done
  # shellcheck disable=SC2034 # read by the scripts that source this one
  clock=(faketime "$1")
}
