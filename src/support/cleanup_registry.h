// Files that a run made and must not leave behind when a signal ends it:
// the temporary bulletin (the work file has no name). Their names are kept
// in fixed arrays, so that a signal handler may read them and remove the
// files with nothing but async-signal-safe calls.
#ifndef VORLIX_SUPPORT_CLEANUP_REGISTRY_H_
#define VORLIX_SUPPORT_CLEANUP_REGISTRY_H_

#include <csignal>
#include <cstddef>
#include <string_view>

namespace vorlix {

// The slots of the registry, one for each kind of file a run makes.
enum CleanupSlot : int {
  CleanupTemporaryBulletin = 0,
  CleanupSlotCount = 1,
};

// The signals that end a run after it has cleaned up: those that a user, a
// shell, a timer or a limit (SIGXCPU) sends to end a process. SIGPIPE and
// SIGXFSZ are ignored instead, so that the write fails; a fault of the
// program itself (SIGSEGV) and SIGKILL end it as they would.
inline constexpr int kStopSignals[] = {SIGINT,
                                       SIGTERM,
                                       SIGHUP,
                                       SIGQUIT,
                                       SIGUSR1,
                                       SIGUSR2,
                                       SIGALRM,
                                       SIGXCPU,
                                       SIGVTALRM,
                                       SIGPROF};

// Records `path` in `slot` as a file to remove if the run is stopped.
// A path that does not fit the slot (PATH_MAX with its NUL) is not
// recorded. Returns whether it was.
bool RegisterCleanup(CleanupSlot slot, std::string_view path);

// Records the file `name` in the folder `folderFd`, which stays open while
// the slot is armed, as RegisterCleanup records a path.
bool RegisterCleanupAt(CleanupSlot slot, int folderFd, std::string_view name);

// Empties `slot`, once its file is gone or belongs to the bulletin.
void ForgetCleanup(CleanupSlot slot);

// Removes the file of every slot that holds one and empties it. Uses only
// async-signal-safe calls, for a signal handler.
void RunCleanups();

// Holds off the stop signals (kStopSignals) in the calling thread for its
// scope, so that a stop cannot fall between making a file and recording
// it: a signal that comes meanwhile is taken at the end of the scope.
class StopSignalsHeldOff {
 public:
  StopSignalsHeldOff();
  ~StopSignalsHeldOff();
  StopSignalsHeldOff(const StopSignalsHeldOff&) = delete;
  StopSignalsHeldOff& operator=(const StopSignalsHeldOff&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_CLEANUP_REGISTRY_H_
