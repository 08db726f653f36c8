// Files a stopped run must not leave (the temporary bulletin), named in fixed
// arrays so that a signal handler removes them with async-signal-safe calls.
#ifndef VORLIX_SUPPORT_PROCESS_CLEANUP_REGISTRY_H_
#define VORLIX_SUPPORT_PROCESS_CLEANUP_REGISTRY_H_

#include <csignal>
#include <cstddef>
#include <string_view>

namespace vorlix {

// The slots of the registry, one for each kind of file a run makes.
enum CleanupSlot : int {
  CleanupTemporaryBulletin = 0,
  CleanupSlotCount = 1,
};

// The signals that end a run after its cleanup: a user's, a shell's, a timer's
// or a limit's (SIGXCPU); SIGPIPE and SIGXFSZ are ignored, so writes fail.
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

// Records the file `name` in the folder `folderFd`, which stays open while
// the slot is armed, to remove if the run is stopped; returns false,
// recording nothing, when it does not fit (PATH_MAX with its NUL).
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

#endif  // VORLIX_SUPPORT_PROCESS_CLEANUP_REGISTRY_H_
