#include "support/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <vector>

namespace vorlix {
namespace {

bool StopSignalsBlocked() {
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 &&
         sigismember(&mask, SIGHUP) == 1;
}

// Every piece of work runs once; the caller's thread takes the first and
// keeps taking the stop signals, and the threads it started hold them off.
TEST(RunOnThreads, RunsEachPieceOnceAndLeavesStopsToTheCaller) {
  for (const int count : {1, 2, 8}) {
    std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
    std::vector<std::atomic<bool>> blocked(static_cast<size_t>(count));
    RunOnThreads(count, [&](int k) {
      ++runs[static_cast<size_t>(k)];
      blocked[static_cast<size_t>(k)] = StopSignalsBlocked();
    });
    for (int k = 0; k < count; ++k) {
      EXPECT_EQ(1, runs[static_cast<size_t>(k)]) << count << " " << k;
      EXPECT_EQ(k != 0, blocked[static_cast<size_t>(k)]) << count << " " << k;
    }
    EXPECT_FALSE(StopSignalsBlocked()) << "the caller's mask afterwards";
  }
}

}  // namespace
}  // namespace vorlix
