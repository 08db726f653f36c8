#include "driver/signals.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <new>

#include "settings/outcome.h"
#include "support/process/cleanup_registry.h"
#include "support/text/control_bytes.h"
#include "support/posix/posix.h"
#include "bulletin/bulletin.h"

namespace vorlix {
namespace {

volatile std::sig_atomic_t cursorTerminal = -1;

// The files named in the message of a failed allocation, kept in fixed
// arrays: the handler must not allocate.
char workFileName[PATH_MAX] = {};
char bulletinName[PATH_MAX] = {};
// The system's words for ENOMEM, copied while memory is still there: the
// handler may not call strerror, which can allocate.
char outOfMemoryWords[128] = {};
bool bulletinBegun = false;

// Set by the first thread that ends the run, by a signal or a failed
// allocation; any other that comes after it waits for the end that the
// first brings, so that there is one clean-up and one message.
std::atomic<int> ending{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only use a lock-free atomic");

// Returns in the first thread that ends the run; any later one waits here
// for the end that the first brings.
void ClaimTheEnd() {
  if (ending.exchange(1) == 0) {
    return;
  }
  for (;;) {
    pause();
  }
}

void WriteAll(int fd, const char* bytes, size_t size) {
  (void)posix::WriteAll(fd, {bytes, size});
}

void WriteText(int fd, const char* text) { WriteAll(fd, text, strlen(text)); }

void ShowCursorAgain() {
  if (cursorTerminal >= 0) {
    WriteText(cursorTerminal, "\x1b[?25h");
  }
}

// Empties `set` and puts the signals that stop a run in it.
void AddStopSignals(sigset_t& set) {
  sigemptyset(&set);
  for (const int stop : kStopSignals) {
    sigaddset(&set, stop);
  }
}

void CopyName(std::string_view name, char (&to)[PATH_MAX]) {
  const size_t size = name.size() < PATH_MAX ? name.size() : 0;
  std::memcpy(to, name.data(), size);
  to[size] = '\0';
}

// Ends the run whose allocation failed as a failed write of the file being
// made: "vorlix: ERROR - TEMP file could not be written. (TMPHOT$$.$$$:
// Cannot allocate memory)", with nothing left behind.
void OutOfMemory() {
  // A stop that came now would wait in its handler for this very thread.
  sigset_t stops;
  AddStopSignals(stops);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  ClaimTheEnd();
  RunCleanups();
  ShowCursorAgain();
  const char* const name = bulletinBegun ? bulletinName : workFileName;
  const int fd = cursorTerminal >= 0 ? cursorTerminal : STDERR_FILENO;
  WriteText(fd, cursorTerminal >= 0 ? "\r\n" : "vorlix: ");
  const std::string_view message =
      bulletinBegun ? kBulletinWriteFailedMessage : kTempWriteFailedMessage;
  WriteAll(fd, message.data(), message.size());
  if (name[0] != '\0') {
    const char* const parts[] = {" (", name, ": ", outOfMemoryWords, ")"};
    for (const char* part : parts) {
      WriteText(fd, part);
    }
  }
  WriteText(fd, cursorTerminal >= 0 ? "\r\n" : "\n");
  _exit(ExitWriteFailed);
}

// Cleans up, then lets the signal end the process as it would have, so
// that the caller sees the status of that signal (128 + n in a shell).
// A signal that would dump the process's memory (SIGQUIT, SIGXCPU) leaves
// no core file of the board's data behind either.
void StopRun(int signalNumber) {
  ClaimTheEnd();
  RunCleanups();
  ShowCursorAgain();
  const rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signalNumber);
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  (void)raise(signalNumber);  // the default action ends the process here
}

}  // namespace

void InstallRunSignals(int cursorFd) {
  cursorTerminal = cursorFd;
  struct sigaction action = {};
  action.sa_handler = StopRun;
  AddStopSignals(action.sa_mask);  // one clean-up at a time
  for (const int stop : kStopSignals) {
    sigaction(stop, &action, nullptr);
  }
  (void)std::signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit fails with EFBIG, which the run
  // reports as any failed write, instead of ending the process unseen.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  InstallOutOfMemoryHandler();
}

void InstallOutOfMemoryHandler() {
  const std::string_view words = posix::ErrorText(ENOMEM);
  const size_t size = std::min(words.size(), sizeof outOfMemoryWords - 1);
  words.copy(outOfMemoryWords, size);
  outOfMemoryWords[size] = '\0';
  std::set_new_handler(OutOfMemory);
}

void NameRunFiles(std::string_view workFile, std::string_view bulletin) {
  // Kept as the line shows them, since the handler cannot allocate.
  CopyName(EscapeControlBytes(workFile), workFileName);
  CopyName(EscapeControlBytes(bulletin), bulletinName);
}

void MarkBulletinBegun() { bulletinBegun = true; }

}  // namespace vorlix
