// The signals of a run: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM, SIGXCPU, SIGVTALRM and SIGPROF remove the files that the run
// made (see support/cleanup_registry.h), show the cursor again on a
// terminal and end the process by the same signal; SIGPIPE and SIGXFSZ are
// ignored, so that a closed standard output never ends a run and a write
// past the file-size limit fails as a write. A failed allocation, on any
// thread, removes the same files and ends the run with exit code 4 and one
// message.
#ifndef VORLIX_DRIVER_SIGNALS_H_
#define VORLIX_DRIVER_SIGNALS_H_

#include <string_view>

namespace vorlix {

// Installs the handlers of a run. `cursorFd` is the terminal to which the
// handler writes the escape that shows the cursor again, or -1 when the
// screen is not shown.
void InstallRunSignals(int cursorFd);

// Installs the handler of a failed allocation alone, before anything is
// allocated: the command line's words already take memory.
void InstallOutOfMemoryHandler();

// Names the files of the run for the message of a failed allocation, as
// the configuration gives them, their control bytes spelled out as in the
// diagnostic line: the work file's until MarkBulletinBegun(),
// the bulletin's after. A name longer than PATH_MAX is left out.
void NameRunFiles(std::string_view workFile, std::string_view bulletin);

// Marks that the bulletin is being written: a failed allocation from now
// on is the bulletin's.
void MarkBulletinBegun();

}  // namespace vorlix

#endif  // VORLIX_DRIVER_SIGNALS_H_
