// The signals of a run: SIGINT, SIGTERM and SIGHUP remove the files that
// the run made (see support/cleanup_registry.h), show the cursor again on
// a terminal and end the process by the same signal; SIGPIPE is ignored,
// so that a closed standard output never ends a run.
#ifndef VORLIX_DRIVER_SIGNALS_H_
#define VORLIX_DRIVER_SIGNALS_H_

namespace vorlix {

// Installs the handlers of a run. `cursorFd` is the terminal to which the
// handler writes the escape that shows the cursor again, or -1 when the
// screen is not shown.
void InstallRunSignals(int cursorFd);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_SIGNALS_H_
