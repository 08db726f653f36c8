#include "support/process/cleanup_registry.h"

#include <fcntl.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include "support/posix/posix.h"

namespace vorlix {
namespace {

// A slot is in use while `armed` is set; the name is written before it is
// set and read only while it is, so that a handler never reads half a name.
struct Slot {
  char path[PATH_MAX] = {};
  int folder = AT_FDCWD;  // the folder that `path` is relative to
  volatile std::sig_atomic_t armed = 0;
};

Slot slots[CleanupSlotCount];

}  // namespace

bool RegisterCleanupAt(CleanupSlot slot, int folderFd, std::string_view name) {
  Slot& entry = slots[slot];
  entry.armed = 0;
  if (name.empty() || name.size() >= sizeof entry.path ||
      name.find('\0') != std::string_view::npos) {
    return false;
  }
  std::memcpy(entry.path, name.data(), name.size());
  entry.path[name.size()] = '\0';
  entry.folder = folderFd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  entry.armed = 1;
  return true;
}

void ForgetCleanup(CleanupSlot slot) {
  slots[slot].armed = 0;
}

void RunCleanups() {
  for (Slot& entry : slots) {
    if (entry.armed != 0) {
      (void)posix::UnlinkAtSignalSafe(entry.folder, entry.path);
      entry.armed = 0;
    }
  }
}

StopSignalsHeldOff::StopSignalsHeldOff() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int stop : kStopSignals) {
    sigaddset(&stops, stop);
  }
  pthread_sigmask(SIG_BLOCK, &stops, &previous_);
}

StopSignalsHeldOff::~StopSignalsHeldOff() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace vorlix
