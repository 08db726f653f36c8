# Sourced by the helper scripts (bash) for the number of build, test or
# other jobs they run at once:
#
#   source "$root/tools/jobs.sh"
#   set_jobs [MOST]
#
# sets `jobs` to VORLIX_JOBS when it is set and not empty, else to the number of
# processors, at most MOST when that is given. A VORLIX_JOBS that is not a
# count of one or more ends the script with status 2.
set_jobs() {
  if [ -n "${VORLIX_JOBS:-}" ]; then
    case $VORLIX_JOBS in
      *[!0-9]* | 0*)
        echo "$(basename "$0"): VORLIX_JOBS must be a count of jobs, not '$VORLIX_JOBS'" >&2
        exit 2 ;;
    esac
    jobs=$VORLIX_JOBS
  else
    jobs=$(nproc)
    if [ -n "${1:-}" ] && [ "$jobs" -gt "$1" ]; then
      jobs=$1
    fi
  fi
}
