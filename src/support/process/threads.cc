#include "support/process/threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/process/cleanup_registry.h"

namespace vorlix {
namespace {

// Returns the value of the environment variable `name` as a count, or -1
// when it is not set or not all digits.
int64_t EnvironmentCount(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') {
    return -1;
  }
  int64_t value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9' || value > (int64_t{1} << 40)) {
      return -1;
    }
    value = value * 10 + (*text - '0');
  }
  return value;
}

int AvailableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
    return CPU_COUNT(&cores);
  }
  const unsigned reported = std::thread::hardware_concurrency();
  return reported == 0 ? 1 : static_cast<int>(reported);
}

// What a started thread runs: piece `k` of `work`.
struct Piece {
  const std::function<void(int)>* work = nullptr;
  int k = 0;
};

void* RunPiece(void* argument) {
  const Piece& piece = *static_cast<const Piece*>(argument);
  (*piece.work)(piece.k);
  return nullptr;
}

}  // namespace

int UsableThreads() {
  const int64_t asked = EnvironmentCount("VORLIX_THREADS");
  const int64_t count = asked >= 1 ? asked : AvailableCores();
  return static_cast<int>(std::clamp<int64_t>(count, 1, kMostThreads));
}

int64_t ThreadMinBytes(int64_t standard) {
  const int64_t set = EnvironmentCount("VORLIX_THREAD_MIN_BYTES");
  return set >= 0 ? set : standard;
}

void RunOnThreads(int count, const std::function<void(int)>& work) {
  const size_t pieces = static_cast<size_t>(std::max(count, 1));
  std::vector<Piece> arguments(pieces);
  std::vector<pthread_t> threads(pieces);
  std::vector<char> started(pieces, 0);
  {
    // The threads start with the stop signals held off and keep them so:
    // a stop always reaches the thread that started them, whose handler
    // cleans up and ends the process, never a thread that is ending.
    const StopSignalsHeldOff heldOff;
    for (size_t k = 1; k < pieces; ++k) {
      arguments[k] = {&work, static_cast<int>(k)};
      if (pthread_create(&threads[k], nullptr, RunPiece, &arguments[k]) == 0) {
        started[k] = 1;
      }
    }
  }
  work(0);
  // A piece whose thread could not start (no room for its stack, a limit
  // on the threads of a user) runs here after the first: the same work,
  // on fewer threads.
  for (size_t k = 1; k < pieces; ++k) {
    if (started[k] == 0) {
      work(static_cast<int>(k));
    }
  }
  for (size_t k = 1; k < pieces; ++k) {
    if (started[k] != 0) {
      pthread_join(threads[k], nullptr);
    }
  }
}

}  // namespace vorlix
