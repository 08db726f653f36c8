#include "support/threads.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/cleanup_registry.h"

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
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(std::max(count, 1)));
  {
    // The threads start with the stop signals held off and keep them so:
    // a stop always reaches the thread that started them, whose handler
    // cleans up and ends the process, never a thread that is ending.
    const StopSignalsHeldOff heldOff;
    for (int k = 1; k < count; ++k) {
      threads.emplace_back(work, k);
    }
  }
  work(0);
  for (std::thread& thread : threads) {
    thread.join();
  }
}

}  // namespace vorlix
