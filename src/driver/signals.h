// A run's signals: the ending ones remove its files (cleanup_registry), show
// the cursor and re-raise; SIGPIPE and SIGXFSZ are ignored (writes fail).
#ifndef VORLIX_DRIVER_SIGNALS_H_
#define VORLIX_DRIVER_SIGNALS_H_

#include <string_view>

namespace vorlix {

// Installs them; `cursorFd` is the terminal to show the cursor on, or -1.
void InstallRunSignals(int cursorFd);

// Installs first the handler of a failed allocation: clean up, exit 4.
void InstallOutOfMemoryHandler();

// Names the file that message blames: the work file, the bulletin once begun.
void NameRunFiles(std::string_view workFile, std::string_view bulletin);
void MarkBulletinBegun();

}  // namespace vorlix

#endif  // VORLIX_DRIVER_SIGNALS_H_
