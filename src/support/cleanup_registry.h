// Files that a run made and must not leave behind when a signal ends it:
// the work file and the temporary bulletin. Their names are kept in fixed
// arrays, so that a signal handler may read them and remove the files with
// nothing but async-signal-safe calls.
#ifndef VORLIX_SUPPORT_CLEANUP_REGISTRY_H_
#define VORLIX_SUPPORT_CLEANUP_REGISTRY_H_

#include <csignal>
#include <cstddef>
#include <string_view>

namespace vorlix {

// The slots of the registry, one for each kind of file a run makes.
enum CleanupSlot : int {
  CleanupWorkFile = 0,
  CleanupTemporaryBulletin = 1,
  CleanupSlotCount = 2,
};

// Records `path` in `slot` as a file to remove if the run is stopped.
// A path that does not fit the slot (PATH_MAX with its NUL) is not
// recorded. Returns whether it was.
bool RegisterCleanup(CleanupSlot slot, std::string_view path);

// Empties `slot`, once its file is gone or belongs to the bulletin.
void ForgetCleanup(CleanupSlot slot);

// Removes the file of every slot that holds one and empties it. Uses only
// async-signal-safe calls, for a signal handler.
void RunCleanups();

// Holds off SIGINT, SIGTERM and SIGHUP in the calling thread for its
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
