#include "driver/signals.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "support/cleanup_registry.h"

namespace vorlix {
namespace {

volatile std::sig_atomic_t cursorTerminal = -1;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Cleans up, then lets the signal end the process as it would have, so
// that the caller sees the status of that signal (128 + n in a shell).
void StopRun(int signalNumber) {
  RunCleanups();
  if (cursorTerminal >= 0) {
    static constexpr char kShowCursor[] = "\x1b[?25h";
    ssize_t written;
    do {
      written = write(cursorTerminal, kShowCursor, sizeof kShowCursor - 1);
    } while (written < 0 && errno == EINTR);
  }
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signalNumber);
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);  // not reached: the default action ends it
}

}  // namespace

void InstallRunSignals(int cursorFd) {
  cursorTerminal = cursorFd;
  struct sigaction action = {};
  action.sa_handler = StopRun;
  sigemptyset(&action.sa_mask);
  for (const int stop : kStopSignals) {
    sigaddset(&action.sa_mask, stop);  // one clean-up at a time
  }
  for (const int stop : kStopSignals) {
    sigaction(stop, &action, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace vorlix
